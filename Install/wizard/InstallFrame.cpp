/*
 * The install wizard frame. Construction reads the configuration, picks the language and loads its
 * resource libraries. OnInitDialog runs the start-up check and shows a first page chosen by the
 * USB printers found. Pages are created lazily and shown one at a time, each show first setting
 * whether Close is allowed; callers set m_nStep, which closing, device changes, the wireless
 * tool's message and resizing all consult. The frame also shows the licence, opens the guide,
 * checks INFs and disk space before installing, and can relaunch itself in another language.
 */
#include "Install/wizard/InstallFrame.h"

#include <cstdio>

#include "Install/common/BuildVariant.h"
#include "Install/wizard/InstallPage.h"
#include "Install/wizard/LicenceCompletePages.h"
#include "Install/wizard/NetPages.h"
#include "Install/wizard/PageHandlers.h"
#include "Install/wizard/SelectPages.h"
#include "Install/common/SetupConfig.h"
#include "Install/common/SetupExit.h"
#include "Install/common/SetupLock.h"
#include "Install/common/SystemChecks.h"
#include "Install/discovery/UsbDetect.h"
#include "Install/wizard/WifiPages.h"
#include "platform/mfc/afxcmn.h"
#include "platform/shell/execute.h"
#include "platform/shell/shell.h"

namespace {

// The page is created only while its pointer is null, so later shows reuse the same window. The
// frame owns the object and deletes it in its destructor.
template <class Page>
Page* CreatePageOnce(Page*& page, CDlg_MainManage* frame, UINT templateId) {
    if (!page) {
        page = new Page(frame);
        page->Create(templateId, frame);
    }
    return page;
}

}  // namespace

CDlg_MainManage::CDlg_MainManage(CWnd* parent, const WCHAR* languageKey) : InstallNav(IDD_INSTALL_FRAME, parent) {
    // An unreadable configuration ends the process here, before any language or page exists.
    if (!TryLoadSetupConfig()) FailWithoutConfiguration();
    LoadHeadlineText();
    LoadMultiFuncType();
    LoadLanguageList();
    // ChooseLanguage tests keys against the list loaded just above. The language library loaded
    // next depends on its choice.
    ChooseLanguage(languageKey);
    LoadLanguageDll();
    FillLanguageDisplayNames();
    m_hIcon = LoadIconW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(IDR_MAINFRAME));
}

CDlg_MainManage::~CDlg_MainManage() {
    // Releases the lock that the start-up check took.
    SetupLock_Release();
    delete m_pOnlyUsbDlg;
    delete m_pInstallForAllDlg;
    delete m_pSearchDlg;
    delete m_pPrinterListDlg;
    delete m_pCompleteDlg;
    delete m_pInstallDlg;
    delete m_pAgreementDlg;
    delete m_pAskWifiDlg;
    delete m_pWificonfigDlg;
    // The MFC resource handle is reset first if it points at a library about to be freed.
    if (AfxGetResourceHandle() == m_hLangDll || AfxGetResourceHandle() == m_hBitmapDll) AfxSetResourceHandle(nullptr);
    if (m_hLangDll) FreeLibrary(m_hLangDll);
    if (m_hBitmapDll) FreeLibrary(m_hBitmapDll);
}

BEGIN_MESSAGE_MAP(CDlg_MainManage, CDialog)
ON_WM_CLOSE()
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_WM_DEVICECHANGE()
AFX_MSG_ENTRY(WM_EXITSIZEMOVE, 0, 0, 0, self->OnExitSizeMove())
END_MESSAGE_MAP()

BOOL CDlg_MainManage::OnInitDialog() {
    CDialog::OnInitDialog();
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
    // On refusal the dialog closes at once, and the check has already left the refused exit code.
    if (!CheckRunPrerequisites()) {
        OnOK();
        return TRUE;
    }
    SetWindowText(g_szHeadline);
    SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, m_szProgramFiles);
    ShowFirstPage();
    LoadLanguageSuffix();
    SetForegroundWindow(m_hWnd);
    // Setting topmost and clearing it again brings the frame to the front once without leaving it
    // topmost.
    SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetWindowPos(m_hWnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    return TRUE;
}

// Strings 172 and 170 are this frame's administrator and bitness refusal texts.
int CDlg_MainManage::CheckRunPrerequisites() { return CheckFrameRunPrerequisites(m_hWnd, 172, 170, m_szLanguage); }

void CDlg_MainManage::SetCloseForStep(int step) {
    UINT state;
    switch (step) {
        case WIZARD_STEP_SELECT:
        case WIZARD_STEP_NET_PRINTERS:
        case WIZARD_STEP_COMPLETE: state = MF_ENABLED; break;
        case WIZARD_STEP_WIFI_CONFIG:
        case WIZARD_STEP_SEARCH:
        case WIZARD_STEP_INSTALL: state = MF_GRAYED; break;
        // Steps not listed, such as the USB-only page or the wireless question, leave Close as it
        // was.
        default: return;
    }
    if (CMenu* menu = GetSystemMenu(FALSE)) menu->EnableMenuItem(SC_CLOSE, MF_BYCOMMAND | state);
}

void CDlg_MainManage::ShowFirstPage() {
    std::vector<UsbPrinterRecord> printers;
    FindUsbPrinterPorts(printers);
    std::vector<ConfigEntry> entries;
    GetConfigPathList(u"/SERTUP_INFO/MODEL/Model_Info", "type", entries);
    AppendModelRecords(entries, m_vecModels);
    // The USB-only page is chosen only for exactly one USB printer whose model is USB-only. Its
    // model and port are copied, at most 199 characters each.
    if (printers.size() == 1 && IsUsbOnlyModel(printers[0].szModel, m_vecModels)) {
        m_nStep = WIZARD_STEP_USB_ONLY;
        ShowPageInHost(CreatePageOnce(m_pOnlyUsbDlg, this, IDD_ONLY_USB));
        wcsncpy_s16(m_szModel, 260, printers[0].szModel, 199);
        wcsncpy_s16(m_szUsbPort, 260, printers[0].szPort, 199);
        return;
    }
    m_nStep = WIZARD_STEP_SELECT;
    ShowSelectPage();
    // With no printers found, there is nothing to preselect.
    if (printers.empty()) return;
    // A model is preselected only if every printer found reports the same one. Two printers of
    // model A preselect A; models A and B preselect nothing.
    for (const UsbPrinterRecord& p : printers)
        if (std::u16string_view(p.szModel) != printers[0].szModel) return;
    m_pInstallForAllDlg->SelectModel(printers[0].szModel);
    wcsncpy_s16(m_szUsbPort, 260, printers[0].szPort, 199);
}

void CDlg_MainManage::ShowSelectPage() {
    SetCloseForStep(WIZARD_STEP_SELECT);
    ShowPageInHost(CreatePageOnce(m_pInstallForAllDlg, this, IDD_INSTALL_FOR_ALL));
}

void CDlg_MainManage::ShowAskWifiPage() {
    SetCloseForStep(WIZARD_STEP_ASK_WIFI);
    ShowPageInHost(CreatePageOnce(m_pAskWifiDlg, this, IDD_ASK_WIFI));
}

void CDlg_MainManage::ShowWifiConfigPage() {
    SetCloseForStep(WIZARD_STEP_WIFI_CONFIG);
    // The wireless set-up page is destroyed and recreated on each show, so it always starts from
    // its template.
    if (m_pWificonfigDlg) {
        m_pWificonfigDlg->DestroyWindow();
        delete m_pWificonfigDlg;
        m_pWificonfigDlg = nullptr;
    }
    ShowPageInHost(CreatePageOnce(m_pWificonfigDlg, this, IDD_WIFI_CONFIG));
}

void CDlg_MainManage::ShowSearchPage() {
    SetCloseForStep(WIZARD_STEP_SEARCH);
    ShowPageInHost(CreatePageOnce(m_pSearchDlg, this, IDD_SEARCH_NET_PRINT));
}

void CDlg_MainManage::ShowNetPrintersPage() {
    SetCloseForStep(WIZARD_STEP_NET_PRINTERS);
    ShowPageInHost(CreatePageOnce(m_pPrinterListDlg, this, IDD_NET_PRINT_INFO));
}

void CDlg_MainManage::ShowInstallPage() {
    SetCloseForStep(WIZARD_STEP_INSTALL);
    ShowPageInHost(CreatePageOnce(m_pInstallDlg, this, IDD_INSTALL));
}

void CDlg_MainManage::ShowCompletePage() {
    SetCloseForStep(WIZARD_STEP_COMPLETE);
    ShowPageInHost(CreatePageOnce(m_pCompleteDlg, this, IDD_INSTALL_COMPLETE));
}

void CDlg_MainManage::OnClose() {
    // During search and install, a close request is ignored without any message.
    if (m_nStep == WIZARD_STEP_SEARCH || m_nStep == WIZARD_STEP_INSTALL) {
        OutputDebugStringW(u"now cannot exit");
        return;
    }
    // At completion the frame closes without asking. Elsewhere string 157 asks, and Cancel keeps
    // the wizard open.
    if (m_nStep != WIZARD_STEP_COMPLETE && ShowResStringBox(m_hWnd, 157, MB_OKCANCEL, m_szLanguage) == IDCANCEL)
        return;
    EndDialog(IDCANCEL);
}

void CDlg_MainManage::OnPaint() { PaintFrame(this, m_hIcon); }

HCURSOR CDlg_MainManage::OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(m_hIcon); }

BOOL CDlg_MainManage::PreTranslateMessage(MSG* pMsg) {
    // The wireless tool's message comes from another program: it counts only
    // while the wizard waits for the tool at step 2.
    if (pMsg->message == WM_WIFI_TOOL_DONE && m_pAskWifiDlg && m_nStep == WIZARD_STEP_ASK_WIFI) {
        m_pAskWifiDlg->ShowWindow(SW_HIDE);
        m_nInstallMode = INSTALL_MODE_NETWORK;
        m_nStep = WIZARD_STEP_SEARCH;
        ShowSearchPage();
    }
    // Messages the shared filter drops are reported as handled, so the dialog never sees them.
    if (PageFilterDrops(pMsg, kSharedFilterSet)) return TRUE;
    return CDialog::PreTranslateMessage(pMsg);
}

BOOL CDlg_MainManage::OnDeviceChange(UINT nEventType, DWORD_PTR) {
    char trace[64];
    std::snprintf(trace, sizeof trace, "nEventType %x", nEventType);
    OutputDebugStringA(trace);
    // Only a device-node change while the selection page is visible leads to a rescan; everything
    // else is just acknowledged.
    if (nEventType != DBT_DEVNODES_CHANGED || m_nStep != WIZARD_STEP_SELECT || !m_pInstallForAllDlg ||
        !::IsWindowVisible(m_pInstallForAllDlg->GetSafeHwnd()))
        return TRUE;
    std::vector<UsbPrinterRecord> printers;
    FindUsbPrinterPorts(printers);
    if (printers.empty()) {
        ::EnableWindow(::GetDlgItem(m_pInstallForAllDlg->GetSafeHwnd(), IDC_MODEL_COMBO), TRUE);
        return TRUE;
    }
    // The first printer found wins here, unlike ShowFirstPage, which needs every printer to agree.
    m_pInstallForAllDlg->SelectModel(printers[0].szModel);
    wcsncpy_s16(m_szUsbPort, 260, printers[0].szPort, 199);
    return TRUE;
}

void CDlg_MainManage::OnExitSizeMove() {
    Default();
    OutputDebugStringW(u"OnExitSizeMove");
    // Only on the network printers page, and only when the frame's client size differs from the
    // page's, is the frame resized. The frame's border is added to the page size, as in
    // ShowPageInHostWindow.
    if (m_nStep != WIZARD_STEP_NET_PRINTERS || !m_pPrinterListDlg) return;
    RECT frame{}, page{};
    ::GetClientRect(m_hWnd, &frame);
    ::GetClientRect(m_pPrinterListDlg->GetSafeHwnd(), &page);
    if (frame.right - frame.left == page.right - page.left && frame.bottom - frame.top == page.bottom - page.top)
        return;
    RECT outer{};
    ::GetWindowRect(m_hWnd, &outer);
    SetWindowPos(m_hWnd, nullptr, 0, 0, (outer.right - outer.left) - (frame.right - frame.left) + page.right - page.left,
                 (outer.bottom - outer.top) - (frame.bottom - frame.top) + page.bottom - page.top,
                 SWP_NOMOVE | SWP_NOZORDER);
}

void CDlg_MainManage::OpenUserGuide() {
    std::u16string folder = GetProgramFolder();
    const WCHAR* key = m_szLanguage;
    // With the English key and a UI language of 0x040D, the guide is looked up under the key
    // Israel.
    if (std::u16string_view(m_szLanguage) == u"English" && GetUserDefaultUILanguage() == 0x040D) key = u"Israel";
    WCHAR doc[1024] = {};
    GetConfigTextByAttr(u"/SERTUP_INFO/MANUAL/source_doc", key, doc, 1024);
    WCHAR path[512] = {};
    if (!JoinConfigPath(folder, doc, path, 512)) path[0] = 0;
    OutputDebugStringW(u"用户指南文件路径：");
    OutputDebugStringW(path);
    // A missing entry, a failed join or a nonexistent file all lead to warning 174.
    if (!doc[0] || !path[0] || GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) {
        ShowResStringBox(m_hWnd, 174, MB_OK | MB_ICONWARNING, m_szLanguage);
        return;
    }
    HINSTANCE r = ShellExecuteW(m_hWnd, u"open", path, nullptr, nullptr, SW_SHOWMAXIMIZED);
    // ShellExecuteW signals failure with a value of 32 or less, which leads to string 175.
    if (reinterpret_cast<INT_PTR>(r) <= 32) ShowResStringBox(m_hWnd, 175, MB_OK, m_szLanguage);
}

void CDlg_MainManage::ShowLicence() {
    std::u16string folder = GetProgramFolder();
    WCHAR file[1024] = {};
    GetConfigTextByAttr(u"/SERTUP_INFO/LICENCE/source_txt", m_szLanguage, file, 1024);
    // A language the package has no licence for shows the English one: the
    // link always opens the licence.
    if (!file[0]) GetConfigTextByAttr(u"/SERTUP_INFO/LICENCE/source_txt", u"English", file, 1024);
    WCHAR path[1024] = {};
    if (!file[0] || !JoinConfigPath(folder, file, path, 1024)) return;
    // The buffer matches ReadLicenceText's 20000-character capacity and is cut back at the first
    // null afterwards.
    std::u16string text(20000, u'\0');
    // Any non-zero result leaves the licence box unshown.
    if (ReadLicenceText(path, text.data()) != 0) return;
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    // The agreement box is created once and reused, shown modally each time.
    if (!m_pAgreementDlg) m_pAgreementDlg = new CDlg_Agreement(this);
    m_pAgreementDlg->m_strLicenceText = text;
    m_pAgreementDlg->DoModal();
}

int ReadLicenceText(const WCHAR* path, WCHAR* buffer) {
    constexpr size_t kCapacity = 20000;
    if (!buffer) return 2;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 2;
    DWORD size = GetFileSize(file, nullptr);
    // An error size is treated as empty, which gives an empty text and result 0.
    if (size == 0xFFFFFFFF) size = 0;
    std::vector<BYTE> bytes(size);
    DWORD read = 0;
    if (size) ReadFile(file, bytes.data(), size, &read, nullptr);
    CloseHandle(file);
    // Only the bytes actually read are kept, so a short or failed read yields a shorter text and
    // still returns 0.
    bytes.resize(read);
    size_t n = 0;
    // After the FF FE mark the bytes are copied as UTF-16, and an odd trailing byte is dropped: 7
    // bytes give (7-2)/2 = 2 characters.
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        size_t units = (bytes.size() - 2) / 2;
        // The cap of 19999 leaves room for the terminator.
        n = units < kCapacity - 1 ? units : kCapacity - 1;
        std::memcpy(buffer, bytes.data() + 2, n * sizeof(WCHAR));
    } else if (!bytes.empty()) {
        // The converted length ends the text, whatever the byte count.
        int len = MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<LPCSTR>(bytes.data()), static_cast<int>(bytes.size()),
                                      nullptr, 0);
        std::vector<WCHAR> wide(len > 0 ? len : 0);
        if (len > 0)
            MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<LPCSTR>(bytes.data()), static_cast<int>(bytes.size()),
                                wide.data(), len);
        n = wide.size() < kCapacity - 1 ? wide.size() : kCapacity - 1;
        std::memcpy(buffer, wide.data(), n * sizeof(WCHAR));
    }
    // The terminator lands at n, at most index 19999, and an empty file gives an empty string.
    buffer[n] = 0;
    return 0;
}

int CheckFreeDiskSpace(const WCHAR* path, WCHAR* drive) {
    // A null or empty path fails with 3 and leaves drive untouched.
    if (!path || !path[0]) return 3;
    // Only the first 511 characters are considered.
    std::u16string_view p(path, std::min<size_t>(std::char_traits<char16_t>::length(path), 511));
    WCHAR d[3] = {};
    // Without a letter and colon, the drive stays empty and the root below is a lone backslash.
    if (p.size() >= 2 && p[1] == u':') {
        d[0] = p[0];
        d[1] = u':';
    }
    if (drive) wcscpy_s16(drive, 3, d);
    std::u16string root = std::u16string(d) + u"\\";
    ULARGE_INTEGER available{}, total{}, freeBytes{};
    // A failed query counts as enough space.
    if (!GetDiskFreeSpaceExW(root.c_str(), &available, &total, &freeBytes)) return 0;
    // 209715200 bytes is 200 MiB, so a drive with 150 MiB free gives 3.
    return freeBytes.QuadPart >= 209715200ull ? 0 : 3;
}

int CDlg_MainManage::CheckWindowsDriveSpace() {
    WCHAR windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    WCHAR drive[3] = {};
    // A refusal changes nothing: the wizard, closed now, ends with the
    // refused code; one that passes later goes on as asked.
    if (CheckFreeDiskSpace(windows, drive) == 0) {
        SetupExit_Set(kSetupExitDone);
        return 1;
    }
    // String 181 tells the user that there is not enough space.
    ShowResStringBox(m_hWnd, 181, MB_OK, m_szLanguage);
    SetupExit_Set(kSetupExitRefused);
    return 0;
}

namespace {

// The INF's file name followed by string 201, then the end of the program.
[[noreturn]] void ReportMissingInf(CDlg_MainManage* frame, const WCHAR* inf) {
    std::u16string_view text(inf);
    size_t slash = text.rfind(u'\\');
    // Only the file name after the last backslash is shown, followed by string 201: ...\drv\a.inf
    // shows a.inf.
    std::u16string message(slash == std::u16string_view::npos ? text : text.substr(slash + 1));
    WCHAR missing[1024] = {};
    LoadResString(201, missing);
    message += missing;
    ShowStringBox(frame->GetSafeHwnd(), message.c_str(), MB_OK | MB_ICONWARNING, frame->m_szLanguage);
    // The process ends with code 1 directly, not through the setup exit codes.
    ExitProcess(1);
}

}  // namespace

int CheckBeforeInstall(CDlg_MainManage* frame) {
    if (!IsPrinterInfPresent()) {
        WCHAR inf[1024] = {};
        GetConfigTextByAttr(u"/SERTUP_INFO/INF/Infinpackage", u"PRINTER", inf, 1024);
        ReportMissingInf(frame, inf);
    }
    // A scanner INF is required only when the multifunction type is the string 1.
    if (!IsScannerInfPresent(frame->m_szModel) && std::u16string_view(g_szMultiFuncType) == u"1") {
        WCHAR inf[1024] = {};
        GetConfigTextByAttr(u"/SERTUP_INFO/SCINF/InfPath", frame->m_szModel, inf, 1024);
        ReportMissingInf(frame, inf);
    }
    return frame->CheckWindowsDriveSpace();
}

int CDlg_MainManage::CheckBeforeInstall() { return ::CheckBeforeInstall(this); }

void CDlg_MainManage::ChooseLanguage(const WCHAR* commandLineKey) {
    auto listed = [&](const std::u16string& key) {
        for (const LanguageEntry& e : m_vecLanguages)
            if (e.key == key) return true;
        return false;
    };
    // A command-line key is taken as given, even when it is not listed, and it does not lock the
    // language.
    if (commandLineKey && *commandLineKey) {
        wcsncpy_s16(m_szLanguage, 256, commandLineKey, 255);
        return;
    }
    WCHAR stored[128] = {};
    // A stored setting read with result 0 is used, and it locks the language.
    if (ReadLanguageSetting(stored) == 0) {
        wcsncpy_s16(m_szLanguage, 256, stored, 255);
        m_bLanguageLocked = 1;
        return;
    }
    WCHAR ui[128] = {};
    GetUiLanguageName(ui);
    // The order is: the UI language if listed, else English if listed or if the list is empty,
    // else the first listed key.
    if (listed(ui)) wcsncpy_s16(m_szLanguage, 256, ui, 255);
    else if (listed(u"English") || m_vecLanguages.empty()) wcscpy_s16(m_szLanguage, 256, u"English");
    else wcsncpy_s16(m_szLanguage, 256, m_vecLanguages.front().key.c_str(), 255);
    // An installed model printer locks even a language chosen automatically.
    if (IsModelPrinterInstalled()) m_bLanguageLocked = 1;
}

void CDlg_MainManage::LoadLanguageList() {
    m_vecLanguages.clear();
    std::vector<ConfigEntry> entries;
    GetConfigPathList(u"SERTUP_INFO/DLL_SETUP/source_dll", "ID", entries);
    std::u16string folder = GetProgramFolder();
    for (const ConfigEntry& e : entries) {
        std::u16string path;
        // Only entries whose library file exists are listed, with key and display name starting
        // equal.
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
    // Right-to-left languages use no bitmap library, and that counts as success.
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
    // Both libraries are freed before reloading. Without the reset of the resource handle first,
    // MFC would keep a handle to a freed module.
    if (AfxGetResourceHandle() == m_hLangDll || AfxGetResourceHandle() == m_hBitmapDll) AfxSetResourceHandle(nullptr);
    if (m_hLangDll) FreeLibrary(m_hLangDll);
    if (m_hBitmapDll) FreeLibrary(m_hBitmapDll);
    m_hLangDll = m_hBitmapDll = nullptr;
    // If the bitmap library fails, the language library is never tried.
    if (!LoadBitmapDll()) return 0;
    if (path.empty()) return 0;
    m_hLangDll = LoadLibraryW(path.c_str());
    if (!m_hLangDll) return 0;
    OutputDebugStringW((u"language library " + path).c_str());
    // From here on, MFC resources come from the language library.
    AfxSetResourceHandle(m_hLangDll);
    return 1;
}

void CDlg_MainManage::LoadLanguageSuffix() {
    WCHAR suffix[256] = {};
    GetConfigTextByAttr(u"/SERTUP_INFO/SUFFIX/suffixName", m_szLanguage, suffix, 256);
    // Without a configured suffix, the built-in suffix for the language is used.
    wcsncpy_s16(m_szLangSuffix, 256, suffix[0] ? suffix : BuiltinLanguageSuffix(m_szLanguage), 255);
}

int CDlg_MainManage::RelaunchWithLanguage(const WCHAR* key) {
    // A relaunch is allowed only with a non-empty key at steps 0 and 1.
    if (!key || !*key || (m_nStep != 0 && m_nStep != 1)) return 0;
    // Quotes and control characters are refused because the key goes inside a quoted argument.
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
    // Both handles are closed at once. The frame then ends with OnOK and returns 1 whether or not
    // the process started.
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    OnOK();
    return 1;
}

// A null page passes a null handle, which ShowPageInHostWindow ignores.
void CDlg_MainManage::ShowPageInHost(CWnd* page) { ShowPageInHostWindow(m_hWnd, page ? page->GetSafeHwnd() : nullptr); }
