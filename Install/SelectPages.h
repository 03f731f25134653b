// The selection page of step 1 and the USB-only page of step 0.
#pragma once

#include "Install/SetupFrames.h"

#define IDC_MODEL_COMBO 1010

class COnlyUsbInsatllDlg : public CDialog {
public:
    explicit COnlyUsbInsatllDlg(CDlg_MainManage* frame) : CDialog(IDD_ONLY_USB, frame), m_pFrame(frame) {}

    CDlg_MainManage* m_pFrame;
};

class CDlg_InstallForAll : public CDialog {
public:
    explicit CDlg_InstallForAll(CDlg_MainManage* frame) : CDialog(IDD_INSTALL_FOR_ALL, frame), m_pFrame(frame) {}

    // Selects the first model entry that begins with the name (case-blind)
    // and shows the connections the model offers; a null name does nothing.
    void SelectModel(const WCHAR* model);
    void UpdateConnectionOptions() {}

    CDlg_MainManage* m_pFrame;
    int m_nModelIndex = 0;

protected:
    BOOL OnInitDialog() override;
};
