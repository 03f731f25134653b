// The two wizard frames and the wireless question page, as far as start-up
// needs them: the frames load the configuration, the headline and the
// multifunction type when they are constructed.
#pragma once

#include <string>

#include "platform/mfc/afxwin.h"

#define IDR_MAINFRAME 128
#define IDD_INSTALL_FRAME 138
#define IDD_UNINSTALL_FRAME 141
#define IDD_ASK_WIFI 154

class CDlg_MainManage : public CDialog {
public:
    CDlg_MainManage(CWnd* pParent, const WCHAR* languageKey);
    ~CDlg_MainManage() override;

    WCHAR m_szLanguage[256] = {};
    HICON m_hIcon = nullptr;

protected:
    BOOL OnInitDialog() override;
};

class CDlg_UnistallMainManage : public CDialog {
public:
    explicit CDlg_UnistallMainManage(CWnd* pParent);

    HICON m_hIcon = nullptr;

protected:
    BOOL OnInitDialog() override;
};

class Dlg_AskShowWIFI : public CDialog {
public:
    explicit Dlg_AskShowWIFI(CWnd* pParent = nullptr) : CDialog(IDD_ASK_WIFI, pParent) {}
};
