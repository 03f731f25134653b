// Between the two halves of job control (jobctrl.cpp, the job's life;
// jobplace.cpp, sheet placement): the job's own private settings (those it
// was opened with) and one default margin of a settings record in device dots.
#pragma once

#include "pcl6/gdi/pdev.h"

const RENDERPRIVDEVMODE& JobCtrl_JobPriv(const PDEV* pdev);
int JobCtrl_Margin(const RENDERDEVMODE& rm);
