// The two wizard frames and the wireless question page, as far as start-up
// needs them: the frames load the configuration, the headline and the
// multifunction type when they are constructed.
#pragma once

#include <string>

#include <vector>

#include "Install/SetupText.h"
#include "platform/mfc/afxwin.h"

#define IDR_MAINFRAME 128
#define IDD_INSTALL_FRAME 138
#define IDD_UNINSTALL_FRAME 141
#define IDD_ASK_WIFI 154

class CDlg_MainManage : public CDialog {
public:
    CDlg_MainManage(CWnd* pParent, const WCHAR* languageKey);
    ~CDlg_MainManage() override;

    // Language operations.
    void LoadLanguageList();
    void FillLanguageDisplayNames();
    int LoadLanguageDll();
    int LoadBitmapDll();
    void LoadLanguageSuffix();
    // Starts the program again in another language (steps 0 and 1 only) and
    // ends this wizard; 1 when it relaunched.
    int RelaunchWithLanguage(const WCHAR* languageKey);
    // Sizes this frame to the page's client size and shows the page at its origin.
    void ShowPageInHost(CWnd* page);

    WCHAR m_szLanguage[256] = {};
    WCHAR m_szLangSuffix[256] = {};
    std::vector<LanguageEntry> m_vecLanguages;
    BYTE m_bLanguageLocked = 0;
    HMODULE m_hLangDll = nullptr;
    HMODULE m_hBitmapDll = nullptr;
    int m_bUseBitmapDll = 0;
    int m_nStep = 0;
    HICON m_hIcon = nullptr;

protected:
    BOOL OnInitDialog() override;

private:
    void ChooseLanguage(const WCHAR* commandLineKey);
};

// Shared by both frames.
void ShowPageInHostWindow(HWND host, HWND page);

class Dlg_AskShowWIFI : public CDialog {
public:
    explicit Dlg_AskShowWIFI(CWnd* pParent = nullptr) : CDialog(IDD_ASK_WIFI, pParent) {}
};
