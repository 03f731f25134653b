// The licence box and the completion page of step 7.
#pragma once

#include <string>

#include "Install/SetupFrames.h"

class CDlg_Agreement : public CDialog {
public:
    explicit CDlg_Agreement(CDlg_MainManage* frame) : CDialog(IDD_AGREEMENT, frame), m_pFrame(frame) {}

    CDlg_MainManage* m_pFrame;
    std::u16string m_strLicenceText;
};

class CDlg_InstallComplete : public CDialog {
public:
    explicit CDlg_InstallComplete(CDlg_MainManage* frame) : CDialog(IDD_INSTALL_COMPLETE, frame), m_pFrame(frame) {}

    CDlg_MainManage* m_pFrame;
};
