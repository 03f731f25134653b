// The wireless set-up page of step 3.
#pragma once

#include "Install/SetupFrames.h"

class Dlg_Wificonfig : public CDialog {
public:
    explicit Dlg_Wificonfig(CDlg_MainManage* frame) : CDialog(IDD_WIFI_CONFIG, frame), m_pFrame(frame) {}

    CDlg_MainManage* m_pFrame;
};
