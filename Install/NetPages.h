// The network search page (step 4) and the network printer page (step 5).
#pragma once

#include "Install/SetupFrames.h"

class CDlg_SearchNetPrint : public CDialog {
public:
    explicit CDlg_SearchNetPrint(CDlg_MainManage* frame) : CDialog(IDD_SEARCH_NET_PRINT, frame), m_pFrame(frame) {}

    CDlg_MainManage* m_pFrame;
};

class CDlg_NetPrintInfo : public CDialog {
public:
    explicit CDlg_NetPrintInfo(CDlg_MainManage* frame) : CDialog(IDD_NET_PRINT_INFO, frame), m_pFrame(frame) {}

    CDlg_MainManage* m_pFrame;
};
