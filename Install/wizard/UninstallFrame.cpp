#include "Install/wizard/UninstallFrame.h"

#include "Install/common/SetupExit.h"
#include "Install/common/SetupLock.h"

#include "Install/common/BuildVariant.h"
#include "Install/common/ConfigPaths.h"
#include "Install/common/FolderRemoval.h"
#include "Install/engine/InstallRecord.h"
#include "Install/wizard/PageHandlers.h"
#include "Install/common/SetupConfig.h"
#include "Install/common/SetupText.h"
#include "Install/common/Trace.h"
#include "Install/wizard/FrameHelpers.h"
#include "Install/wizard/UninstallDoing.h"
#include "Install/wizard/UninstallPages.h"

#ifndef WM_SETICON
#define WM_SETICON 0x0080
#endif

BEGIN_MESSAGE_MAP(CDlg_UnistallMainManage, CDialog)
ON_WM_CLOSE()
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
END_MESSAGE_MAP()

CDlg_UnistallMainManage::CDlg_UnistallMainManage(CWnd* parent) : UninstallNav(IDD_UNINSTALL_FRAME, parent) {
    m_hIcon = LoadIconW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(IDR_MAINFRAME));
    // The setup lock before the configuration: a removal's batch that still
    // deletes this uninstaller's files holds it, and may have deleted the
    // configuration already.  Refused then, the program says that another
    // setup program runs; with the configuration read, the start-up check
    // says it in the wizard's language.
    const DWORD lockError = SetupLock_Take() ? ERROR_SUCCESS : GetLastError();
    if (!TryLoadSetupConfig()) {
        if (lockError == ERROR_ALREADY_EXISTS || lockError == ERROR_ACCESS_DENIED) {
            RefuseBeforeConfiguration(kAnotherSetupProgramString, MB_ICONINFORMATION);
            ExitProcess(kSetupExitRefused);
        }
        FailWithoutConfiguration();
    }
    LoadHeadlineText();
    LoadMultiFuncType();
    LoadModelList();
    LoadUninstallLanguageDll();
}

CDlg_UnistallMainManage::~CDlg_UnistallMainManage() {
    // A wizard ended while the removal still ran (the dialog manager's own
    // end) must not free what the worker reads: it is waited for first.
    if (m_pDoingDlg && m_pDoingDlg->m_hWorkerThread) {
        WaitForSingleObject(m_pDoingDlg->m_hWorkerThread, INFINITE);
        CloseHandle(m_pDoingDlg->m_hWorkerThread);
        m_pDoingDlg->m_hWorkerThread = nullptr;
    }
    delete m_pUninstallDlg;
    delete m_pDoingDlg;
    delete m_pCompleteDlg;
    if (AfxGetResourceHandle() == m_hLangDll || AfxGetResourceHandle() == m_hBitmapDll) AfxSetResourceHandle(nullptr);
    if (m_hLangDll) FreeLibrary(m_hLangDll);
    if (m_hBitmapDll) FreeLibrary(m_hBitmapDll);
}

BOOL CDlg_UnistallMainManage::PreTranslateMessage(MSG* pMsg) {
    if (PageFilterDrops(pMsg, kSharedFilterSet)) return TRUE;
    return CDialog::PreTranslateMessage(pMsg);
}

void CDlg_UnistallMainManage::LoadModelList() {
    m_vecModels.clear();
    std::vector<ConfigEntry> entries;
    GetConfigNodeList(u"/SERTUP_INFO/MODEL/Model_Info", "type", entries);
    AppendModelRecords(entries, m_vecModels);
}

int CDlg_UnistallMainManage::LoadUninstallLanguageDll() {
    std::vector<ConfigEntry> entries;
    GetConfigNodeList(u"/SERTUP_INFO/DLL_UNSETUP/source_dll", "ID", entries);
    const std::u16string folder = GetProgramFolder();
    if (folder.empty()) return 0;
    for (const ConfigEntry& e : entries) {
        std::u16string text = e.szText;
        std::u16string name = text.substr(text.find_last_of(u'\\') == std::u16string::npos ? 0 : text.find_last_of(u'\\') + 1);
        std::u16string path;
        if (name.empty() || !JoinConfigPath(folder, name, path, 512)) continue;
        if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
        // The first library present is the one: a failed load ends the search.
        m_hLangDll = LoadLibraryW(path.c_str());
        if (!m_hLangDll) return 0;
        OutputDebugStringW((u"language library " + path).c_str());
        AfxSetResourceHandle(m_hLangDll);
        if (e.szAttr[0]) wcsncpy_s16(m_szLanguage, 256, e.szAttr, 127);
        LoadBitmapDll();
        return 1;
    }
    return 0;
}

int CDlg_UnistallMainManage::LoadBitmapDll() {
    if (IsRightToLeftLanguage(m_szLanguage)) {
        m_bUseBitmapDll = 0;
        return 1;
    }
    m_bUseBitmapDll = 1;
    const std::u16string folder = GetProgramFolder();
    if (folder.empty()) return 0;
    m_hBitmapDll = LoadLibraryW((folder + CurrentBuild().bitmapDll).c_str());
    return m_hBitmapDll ? 1 : 0;
}

int CDlg_UnistallMainManage::CheckRunPrerequisites() { return CheckFrameRunPrerequisites(m_hWnd, 308, 301, m_szLanguage); }

BOOL CDlg_UnistallMainManage::OnInitDialog() {
    CDialog::OnInitDialog();
    if (!CheckRunPrerequisites()) {
        OnOK();
        return TRUE;
    }
    SetWindowText(g_szHeadline);
    SendMessage(WM_SETICON, 1, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessage(WM_SETICON, 0, reinterpret_cast<LPARAM>(m_hIcon));
    m_nState = UNINSTALL_STATE_START;
    ShowStartPage();
    return TRUE;
}

void CDlg_UnistallMainManage::ShowStartPage() {
    if (!m_pUninstallDlg) {
        m_pUninstallDlg = new CDlg_Unistall(this);
        m_pUninstallDlg->Create(IDD_UNINSTALL_START, this);
    }
    ShowPageInHost(m_pUninstallDlg);
}

void CDlg_UnistallMainManage::ShowUninstallProgressPage() {
    if (CMenu* menu = GetSystemMenu(FALSE)) menu->EnableMenuItem(SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    if (!m_pDoingDlg) {
        m_pDoingDlg = new CDlg_UinstallDoing(this);
        m_pDoingDlg->Create(IDD_UNINSTALL_DOING, this);
    }
    ShowPageInHost(m_pDoingDlg);
}

void CDlg_UnistallMainManage::ShowUninstallCompletePage() {
    if (CMenu* menu = GetSystemMenu(FALSE)) menu->EnableMenuItem(SC_CLOSE, MF_BYCOMMAND | MF_ENABLED);
    if (!m_pCompleteDlg) {
        m_pCompleteDlg = new Cdlg_UnistallComplete(this);
        m_pCompleteDlg->Create(IDD_UNINSTALL_COMPLETE, this);
    }
    ShowPageInHost(m_pCompleteDlg);
}

void CDlg_UnistallMainManage::OnClose() {
    if (m_nState == UNINSTALL_STATE_START) {
        if (ShowResStringBox(m_hWnd, 309, MB_OKCANCEL, m_szLanguage) == IDOK) EndDialog(IDCANCEL);
        return;
    }
    if (m_nState == UNINSTALL_STATE_RUNNING) return;
    EndDialog(IDOK);
    // An uninstaller whose batch did not start stays, with its record: the
    // removal did not take everything.
    if (m_bDeleteSelf == 1 && !StartSelfDeleteBatch(m_strBatch)) SetupExit_Set(kSetupExitStays);
}

void CDlg_UnistallMainManage::RemoveLeftoverFolders() {
    if (m_hLangDll) {
        // The program's own resources serve from now on; the page texts
        // still needed were copied before.
        if (AfxGetResourceHandle() == m_hLangDll) AfxSetResourceHandle(nullptr);
        FreeLibrary(m_hLangDll);
        m_hLangDll = nullptr;
    }
    // The bitmap library lies in the folder that goes too: the pages hold
    // their pictures already, and a loaded library's file cannot be deleted.
    if (m_hBitmapDll) {
        if (AfxGetResourceHandle() == m_hBitmapDll) AfxSetResourceHandle(nullptr);
        FreeLibrary(m_hBitmapDll);
        m_hBitmapDll = nullptr;
        m_bUseBitmapDll = 0;
    }
    WCHAR system[MAX_PATH] = {};
    if (!GetSystemDirectoryW(system, MAX_PATH)) return;
    // The same checked steps the install built the uninstaller's folder
    // from; a refused list removes nothing.
    std::u16string folder;
    if (!JoinInstallFolder(system, folder)) return;
    InstallRecord_LoadOnce();
    // The uninstaller's own folder, where the record lies, as far as the
    // record proves it and the folders above it the product's (the
    // configured steps may have been edited since the install).
    std::u16string own = GetProgramFolder();
    while (!own.empty() && own.back() == u'\\') own.pop_back();
    // Only what the record lists in them goes, each folder once empty: a
    // person's file put there later stays, and so does its folder.  The
    // uninstaller's own folder keeps its files for the batch, which deletes
    // them after the program: a removal ended before then runs again whole.
    RemoveProductFolder(folder, system, false, own);
}
