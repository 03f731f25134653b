#include "Install/SetupFrames.h"

#include "Install/SetupConfig.h"

CDlg_MainManage::CDlg_MainManage(CWnd* parent, const WCHAR* languageKey) : CDialog(IDD_INSTALL_FRAME, parent) {
    LoadSetupConfig();
    LoadHeadlineText();
    LoadMultiFuncType();
    if (languageKey) wcsncpy_s16(m_szLanguage, 256, languageKey, 255);
    m_hIcon = LoadIconW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(IDR_MAINFRAME));
}

CDlg_MainManage::~CDlg_MainManage() = default;

BOOL CDlg_MainManage::OnInitDialog() {
    SetWindowText(g_szHeadline);
    return TRUE;
}

CDlg_UnistallMainManage::CDlg_UnistallMainManage(CWnd* parent) : CDialog(IDD_UNINSTALL_FRAME, parent) {
    LoadSetupConfig();
    LoadHeadlineText();
    LoadMultiFuncType();
    m_hIcon = LoadIconW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(IDR_MAINFRAME));
}

BOOL CDlg_UnistallMainManage::OnInitDialog() {
    SetWindowText(g_szHeadline);
    return TRUE;
}
