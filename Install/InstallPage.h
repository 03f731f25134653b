// The install progress page of step 6.
#pragma once

#include "Install/SetupFrames.h"

class CDlg_Install : public CDialog {
public:
    explicit CDlg_Install(CDlg_MainManage* frame) : CDialog(IDD_INSTALL, frame), m_pFrame(frame) {}

    CDlg_MainManage* m_pFrame;
};
