// Graphics state of the PCL XL stream and the driver's error report.
#pragma once

#include "pcl6/gdi/pdev.h"

// Keeps "File:%s Line:%d\n" with the bare module name in the PDEV's error
// text: while a job is open only the first report of a sheet is kept, outside
// a job the last report wins.  Never stops the job.
void Gx_ReportError(PDEV* pdev, LPCSTR module, int line);
