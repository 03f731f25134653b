#include "Install/wizard/LicenceCompletePages.h"

#include "Install/common/SetupExit.h"
#include "Install/engine/InstallFailure.h"
#include "Install/engine/RegistryEntries.h"

namespace {

// Page pictures come from the bitmap library when the frame uses one; the
// language library is the resource module afterwards.
void LoadFromPictureLibrary(InstallNav* frame, CBitmap& background, UINT id, CxSkinButton* skinned) {
    if (frame->m_bUseBitmapDll) AfxSetResourceHandle(frame->m_hBitmapDll);
    if (skinned) skinned->LoadButtonBitmaps();
    background.DeleteObject();
    background.LoadBitmap(id);
    AfxSetResourceHandle(frame->m_hLangDll);
}

}  // namespace

BEGIN_MESSAGE_MAP(CDlg_Agreement, CWizardPage)
    ON_BN_CLICKED(IDC_LICENCE_BACK, OnBnClickedClose)
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

void CDlg_Agreement::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, IDC_LICENCE_EDIT, m_edtLicence);
    DDX_Control(dx, IDC_LICENCE_BACK, m_btnBack);
    DDX_Control(dx, IDC_LICENCE_TEXT_LABEL, m_ctlText);
}

void CDlg_Agreement::LoadPageBitmaps() { LoadFromPictureLibrary(m_pFrame, m_bmpBack, 531, &m_btnBack); }

BOOL CDlg_Agreement::OnInitDialog() {
    CDialog::OnInitDialog();
    LoadPageBitmaps();
    const ControlText texts[] = {{this, 156}, {&m_btnBack, 237}, {&m_ctlText, 178}};
    SetControlTexts(texts, static_cast<int>(std::size(texts)));
    m_edtLicence.SetWindowText(m_strLicenceText.c_str());
    return TRUE;
}

BEGIN_MESSAGE_MAP(CDlg_InstallComplete, CWizardPage)
    ON_WM_TIMER()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

void CDlg_InstallComplete::LoadPageBitmap() { LoadFromPictureLibrary(m_pFrame, m_bmpBack, 147, nullptr); }

BOOL CDlg_InstallComplete::OnInitDialog() {
    CDialog::OnInitDialog();
    LoadPageBitmap();
    m_nTimerId = SetTimer(1, 3000, nullptr);
    return TRUE;
}

void CDlg_InstallComplete::OnTimer(UINT_PTR) {
    Default();
    KillTimer(m_nTimerId);
    WriteUpdateToolVersion(m_pFrame->m_szModel);
    // The version key is the install's last write: one that fails ends the
    // program as failed, never as done.
    if (InstallFailed()) SetupExit_Set(kSetupExitFailed);
    m_pFrame->OnOK();
}
