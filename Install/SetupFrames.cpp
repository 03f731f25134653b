#include "Install/SetupFrames.h"

#include "Install/BuildVariant.h"
#include "Install/SetupConfig.h"
#include "Install/UsbDetect.h"

CDlg_MainManage::CDlg_MainManage(CWnd* parent, const WCHAR* languageKey) : CDialog(IDD_INSTALL_FRAME, parent) {
    LoadSetupConfig();
    LoadHeadlineText();
    LoadMultiFuncType();
    LoadLanguageList();
    ChooseLanguage(languageKey);
    LoadLanguageDll();
    FillLanguageDisplayNames();
    m_hIcon = LoadIconW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(IDR_MAINFRAME));
}

CDlg_MainManage::~CDlg_MainManage() {
    if (AfxGetResourceHandle() == m_hLangDll || AfxGetResourceHandle() == m_hBitmapDll) AfxSetResourceHandle(nullptr);
    if (m_hLangDll) FreeLibrary(m_hLangDll);
    if (m_hBitmapDll) FreeLibrary(m_hBitmapDll);
}

BOOL CDlg_MainManage::OnInitDialog() {
    LoadLanguageSuffix();
    SetWindowText(g_szHeadline);
    return TRUE;
}

void CDlg_MainManage::ChooseLanguage(const WCHAR* commandLineKey) {
    auto listed = [&](const std::u16string& key) {
        for (const LanguageEntry& e : m_vecLanguages)
            if (e.key == key) return true;
        return false;
    };
    if (commandLineKey && *commandLineKey) {
        wcsncpy_s16(m_szLanguage, 256, commandLineKey, 255);
        return;
    }
    WCHAR stored[128] = {};
    if (ReadLanguageSetting(stored) == 0) {
        wcsncpy_s16(m_szLanguage, 256, stored, 255);
        m_bLanguageLocked = 1;
        return;
    }
    WCHAR ui[128] = {};
    GetUiLanguageName(ui);
    if (listed(ui)) wcsncpy_s16(m_szLanguage, 256, ui, 255);
    else if (listed(u"English") || m_vecLanguages.empty()) wcscpy_s16(m_szLanguage, 256, u"English");
    else wcsncpy_s16(m_szLanguage, 256, m_vecLanguages.front().key.c_str(), 255);
    if (IsModelPrinterInstalled()) m_bLanguageLocked = 1;
}

void CDlg_MainManage::LoadLanguageList() {
    m_vecLanguages.clear();
    std::vector<ConfigEntry> entries;
    GetConfigPathList(u"SERTUP_INFO/DLL_SETUP/source_dll", "ID", entries);
    std::u16string folder = GetProgramFolder();
    for (const ConfigEntry& e : entries) {
        std::u16string path;
        if (folder.empty() || !JoinConfigPath(folder, ReplaceSystemBit(e.szText), path, 512)) continue;
        if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
        m_vecLanguages.push_back({e.szAttr, e.szAttr});
    }
}

void CDlg_MainManage::FillLanguageDisplayNames() {
    for (LanguageEntry& e : m_vecLanguages)
        if (const WCHAR* native = BuiltinLanguageName(e.key.c_str())) e.displayName = native;
}

int CDlg_MainManage::LoadBitmapDll() {
    if (IsRightToLeftLanguage(m_szLanguage)) {
        m_bUseBitmapDll = 0;
        return 1;
    }
    m_bUseBitmapDll = 1;
    std::u16string folder = GetProgramFolder();
    if (folder.empty()) return 0;
    m_hBitmapDll = LoadLibraryW((folder + CurrentBuild().bitmapDll).c_str());
    return m_hBitmapDll ? 1 : 0;
}

int CDlg_MainManage::LoadLanguageDll() {
    std::u16string path = GetLanguageDllPath(m_szLanguage);
    if (AfxGetResourceHandle() == m_hLangDll || AfxGetResourceHandle() == m_hBitmapDll) AfxSetResourceHandle(nullptr);
    if (m_hLangDll) FreeLibrary(m_hLangDll);
    if (m_hBitmapDll) FreeLibrary(m_hBitmapDll);
    m_hLangDll = m_hBitmapDll = nullptr;
    if (!LoadBitmapDll()) return 0;
    if (path.empty()) return 0;
    m_hLangDll = LoadLibraryW(path.c_str());
    if (!m_hLangDll) return 0;
    OutputDebugStringW((u"language library " + path).c_str());
    AfxSetResourceHandle(m_hLangDll);
    return 1;
}

void CDlg_MainManage::LoadLanguageSuffix() {
    WCHAR suffix[256] = {};
    GetConfigTextByAttr(u"/SERTUP_INFO/SUFFIX/suffixName", m_szLanguage, suffix, 256);
    wcsncpy_s16(m_szLangSuffix, 256, suffix[0] ? suffix : BuiltinLanguageSuffix(m_szLanguage), 255);
}

int CDlg_MainManage::RelaunchWithLanguage(const WCHAR* key) {
    if (!key || !*key || (m_nStep != 0 && m_nStep != 1)) return 0;
    for (const WCHAR* p = key; *p; ++p)
        if (*p == u'"' || *p < 0x20 || *p == 0x7F) return 0;
    WCHAR exe[1024] = {};
    GetModuleFileNameW(nullptr, exe, 1024);
    // The key goes in quotes, so a key with blanks stays one argument.
    std::u16string line = u"\"" + std::u16string(exe) + u"\" -install -Languange \"" + key + u"\" ";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_SHOW;
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    OnOK();
    return 1;
}

void ShowPageInHostWindow(HWND host, HWND page) {
    if (!host || !page) return;
    RECT pr{}, hr{}, hc{};
    GetWindowRect(page, &pr);
    GetWindowRect(host, &hr);
    GetClientRect(host, &hc);
    int frameW = (hr.right - hr.left) - (hc.right - hc.left);
    int frameH = (hr.bottom - hr.top) - (hc.bottom - hc.top);
    int w = pr.right - pr.left, h = pr.bottom - pr.top;
    SetWindowPos(host, nullptr, 0, 0, w + frameW, h + frameH, SWP_NOMOVE | SWP_NOZORDER);
    SetWindowPos(page, nullptr, 0, 0, w, h, SWP_NOZORDER);
    ShowWindow(page, SW_SHOW);
    SetFocus(page);
}

void CDlg_MainManage::ShowPageInHost(CWnd* page) { ShowPageInHostWindow(m_hWnd, page ? page->GetSafeHwnd() : nullptr); }
