// The licence box and the completion page of step 7.
#pragma once

#include <string>

#include "Install/wizard/PageHandlers.h"
#include "Install/wizard/InstallNav.h"
#include "Install/wizard/SkinButton.h"

#define IDC_LICENCE_TEXT_LABEL 1014
#define IDC_LICENCE_EDIT 1015
#define IDC_LICENCE_BACK 1016
#define IDC_COMPLETE_TEXT 1043

class CDlg_Agreement : public CWizardPage {
public:
    // Whoever opens the box sets m_strLicenceText before showing it; OnInitDialog copies the text
    // into the edit.
    explicit CDlg_Agreement(InstallNav* frame) : CWizardPage(IDD_AGREEMENT, frame), m_pFrame(frame) {}

    std::u16string m_strLicenceText;
    CEdit m_edtLicence;
    CxSkinButton m_btnBack;
    CStaticTrans m_ctlText;
    InstallNav* m_pFrame;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void LoadPageBitmaps();
    // Mapped to the back button, which ends the licence box with IDOK.
    void OnBnClickedClose() { EndDialog(IDOK); }
    DECLARE_MESSAGE_MAP()
};

class CDlg_InstallComplete : public CWizardPage {
public:
    // Its OnInitDialog starts a 3-second timer. That timer's one tick writes the update tool's
    // version and then ends the whole wizard through the frame's OnOK.
    explicit CDlg_InstallComplete(InstallNav* frame) : CWizardPage(IDD_INSTALL_COMPLETE, frame), m_pFrame(frame) {}

    InstallNav* m_pFrame;
    UINT_PTR m_nTimerId = 0;
    CStaticTrans m_ctlText;

protected:
    void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, IDC_COMPLETE_TEXT, m_ctlText); }
    BOOL OnInitDialog() override;
    void LoadPageBitmap();
    void OnTimer(UINT_PTR nIDEvent);
    DECLARE_MESSAGE_MAP()
};
