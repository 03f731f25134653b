/*
 * The uninstall wizard's start and finished pages and the checks that gate a removal. The start
 * page lists the local queues whose driver name begins with a configured model name. It stores the
 * person's choice in the frame: everything, or one queue with its driver and how many listed
 * queues share that driver. It refuses while a queue in scope has jobs or the scan software is
 * detected; otherwise it sets the frame's state to running and asks the frame for the progress
 * page. The finished page shows the removal's result, and its Finish prepares the self-delete
 * batch the frame starts on close.
 */
#include "Install/wizard/UninstallPages.h"

#include <cstdio>

#include "Install/engine/InstallPaths.h"
#include "Install/engine/InstallRecord.h"
#include "Install/removal/Processes.h"
#include "Install/common/SetupExit.h"
#include "Install/removal/SelfDelete.h"
#include "Install/common/SetupConfig.h"
#include "Install/common/SetupText.h"
#include "Install/common/Trace.h"

#define IDC_UNINSTALL_WELCOME 1046
#define IDC_UNINSTALL_COMPLETE_TEXT 1048
#define IDC_UNINSTALL_DELETE_ONE 1051
#define IDC_UNINSTALL_LIST 1052
#define IDB_UNINSTALL_START 531
#define IDB_UNINSTALL_PAGE 147

// Loads a page's background and button bitmaps from the bitmap library when the frame uses one,
// then points resources back at the language library so that later string loads come from it; with
// no language library the handle becomes null, which is the program's own resources.
void LoadUninstallPageBitmaps(UninstallNav* frame, CBitmap& background, UINT bitmapId,
                              std::initializer_list<CxSkinButton*> buttons) {
    if (frame->m_bUseBitmapDll) AfxSetResourceHandle(frame->m_hBitmapDll);
    background.DeleteObject();
    background.LoadBitmap(bitmapId);
    for (CxSkinButton* b : buttons) b->LoadButtonBitmaps();
    AfxSetResourceHandle(frame->m_hLangDll);
}

// Counts the jobs on a queue: 0 for a null or empty name, or a queue that cannot be opened; a
// longer name is cut to 255 characters.
int HasPendingJobs(const WCHAR* printerName) {
    WCHAR name[256] = {};
    if (!printerName) return 0;
    wcsncpy_s16(name, 256, printerName, 255);
    if (!name[0]) return 0;
    HANDLE printer = nullptr;
    if (!OpenPrinterW(name, &printer, nullptr)) return 0;
    int jobs = 0;
    DWORD needed = 0, returned = 0;
    // The call without a buffer only asks for the size; any other failure leaves the count at 0.
    if (!GetPrinterW(printer, 2, nullptr, 0, &needed) && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        std::vector<BYTE> info(needed);
        if (GetPrinterW(printer, 2, info.data(), needed, &needed)) {
            const DWORD count = reinterpret_cast<PRINTER_INFO_2W*>(info.data())->cJobs;
            needed = 0;
            // The cJobs value read above limits the enumeration, and returned from the filled call
            // becomes the count.
            if (!EnumJobsW(printer, 0, count, 2, nullptr, 0, &needed, &returned) &&
                GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
                std::vector<BYTE> list(needed, 0);
                if (EnumJobsW(printer, 0, count, 2, list.data(), needed, &needed, &returned))
                    jobs = static_cast<int>(returned);
            }
        }
    }
    ClosePrinter(printer);
    return jobs;
}

// Returns 3 when the configured mutex can be opened or exists but access is refused, and 0 when no
// name is configured or it cannot be found; callers compare the result with 3.
int IsScannerAppRunning() {
    WCHAR name[260] = {};
    GetConfigText(u"/SERTUP_INFO/CreateFolder/TwainMutex", name, 260);
    if (!name[0]) return 0;
    HANDLE h = OpenMutexW(SYNCHRONIZE, FALSE, name);
    if (h) {
        CloseHandle(h);
        return 3;
    }
    // A mutex the scan application made for other users still exists.
    return GetLastError() == ERROR_ACCESS_DENIED ? 3 : 0;
}

// ---- start page ----

BEGIN_MESSAGE_MAP(CDlg_Unistall, CDialog)
ON_BN_CLICKED(IDOK, OnBnClickedDeleteAll)
ON_BN_CLICKED(IDCANCEL, OnBnClickedExit)
ON_WM_ERASEBKGND()
ON_BN_CLICKED(IDC_UNINSTALL_DELETE_ONE, OnBnClickedDeleteOne)
ON_NOTIFY(NM_CLICK, IDC_UNINSTALL_LIST, OnNMClickList)
END_MESSAGE_MAP()

CDlg_Unistall::CDlg_Unistall(UninstallNav* frame) : CDialog(IDD_UNINSTALL_START, frame), m_pFrame(frame) {}

CDlg_Unistall::~CDlg_Unistall() { m_bmpBack.DeleteObject(); }

void CDlg_Unistall::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDOK, m_btnDeleteAll);
    DDX_Control(pDX, IDCANCEL, m_btnExit);
    DDX_Control(pDX, IDC_UNINSTALL_WELCOME, m_ctlWelcome);
    DDX_Control(pDX, IDC_UNINSTALL_LIST, m_listPrinters);
    DDX_Control(pDX, IDC_UNINSTALL_DELETE_ONE, m_btnDeleteOne);
}

BOOL CDlg_Unistall::PreTranslateMessage(MSG* pMsg) {
    // The shared set and the up and down arrows, which would move the list's
    // selection past the click handler.
    if (PageFilterDrops(pMsg, {3, 32, 45, 109, 115, 38, 40})) return TRUE;
    return CDialog::PreTranslateMessage(pMsg);
}

BOOL CDlg_Unistall::OnInitDialog() {
    CDialog::OnInitDialog();
    LoadPageBitmaps();
    const ControlText texts[] = {
        {&m_ctlWelcome, 239}, {&m_btnDeleteAll, 177}, {&m_btnDeleteOne, 176}, {&m_btnExit, 160}};
    SetControlTexts(texts, 4);
    InitListColumns();
    CollectInstalledPrinters();
    m_btnDeleteOne.EnableWindow(FALSE);
    FillPrinterList();
    return TRUE;
}

void CDlg_Unistall::LoadPageBitmaps() {
    LoadUninstallPageBitmaps(m_pFrame, m_bmpBack, IDB_UNINSTALL_START, {&m_btnDeleteAll, &m_btnExit, &m_btnDeleteOne});
}

BOOL CDlg_Unistall::OnEraseBkgnd(CDC* pDC) { return PaintPageBackground(this, pDC, m_bmpBack); }

// The list's headers are string resources, read from the language library that
// LoadUninstallPageBitmaps restored.
void CDlg_Unistall::InitListColumns() {
    m_listPrinters.ModifyStyle(LVS_TYPEMASK, LVS_REPORT);
    WCHAR title[1024] = {};
    LoadResString(194, title);
    m_listPrinters.InsertColumn(0, title, LVCFMT_LEFT, 210);
    LoadResString(235, title);
    m_listPrinters.InsertColumn(1, title, LVCFMT_LEFT, 140);
    // The port column reaches the list's right edge: the header spans the
    // whole list.
    RECT client{};
    ::GetClientRect(m_listPrinters.GetSafeHwnd(), &client);
    // For example, a client width of 400 gives the port column 190; a width of 300 would give only
    // 90, so it keeps 140.
    if (client.right - 210 > 140) m_listPrinters.SetColumnWidth(1, client.right - 210);
    m_listPrinters.SetFocus();
    m_listPrinters.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

// The spooler is asked twice, first for the size and then for the level-2 records; a failure of
// either call leaves the list empty.
void CDlg_Unistall::CollectInstalledPrinters() {
    DWORD needed = 0, returned = 0;
    if (EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &returned) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return;
    std::vector<BYTE> buffer(needed);
    if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &returned)) return;
    const auto* queues = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
    for (DWORD i = 0; i < returned; ++i) {
        const PRINTER_INFO_2W& q = queues[i];
        if (!q.pDriverName || !q.pPrinterName) continue;
        const std::u16string driver = q.pDriverName;
        for (const ModelRecord& model : m_pFrame->m_vecModels) {
            const std::u16string name = model.szModel;
            // A prefix match: driver "AB 100 PCL" matches model "AB 100", and an empty model name
            // matches every driver.
            if (driver.compare(0, name.size(), name) != 0) continue;
            OutputDebugStringW(driver.c_str());
            OutputDebugStringW(name.c_str());
            char length[64];
            std::snprintf(length, sizeof length, "\xe9\x95\xbf\xe5\xba\xa6\xe6\x98\xaf\xef\xbc\x9a%d", static_cast<int>(name.size()));
            OutputDebugStringW(winsim::Widen(length).c_str());
            HANDLE printer = nullptr;
            PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
            // Only queues that open with full access are listed, so a queue that refuses it never
            // appears on the page or in the job checks.
            if (OpenPrinterW(q.pPrinterName, &printer, &defaults)) {
                InstalledPrinterRecord r{};
                wcsncpy_s16(r.szPrinterName, 260, q.pPrinterName, 259);
                wcsncpy_s16(r.szPortName, 256, q.pPortName ? q.pPortName : u"", 255);
                wcsncpy_s16(r.szDriverName, 256, q.pDriverName, 255);
                m_vecPrinters.push_back(r);
            }
            ClosePrinter(printer);
            // One row per queue, under the first model that names its driver.
            break;
        }
    }
}

void CDlg_Unistall::FillPrinterList() {
    for (const InstalledPrinterRecord& r : m_vecPrinters) {
        // Each row is inserted at index 0, so the list shows the records in reverse order of
        // collection.
        m_listPrinters.InsertItem(0, r.szPrinterName);
        m_listPrinters.SetItemText(0, 1, r.szPortName);
    }
    // With fewer than two queues, removing one is not offered: the only route is Delete all.
    if (m_vecPrinters.size() < 2) m_btnDeleteOne.EnableWindow(FALSE);
}

void CDlg_Unistall::OnNMClickList(NMHDR*, LRESULT* pResult) {
    *pResult = 0;
    // Enabled only while more than one queue is listed and exactly one row is selected.
    m_btnDeleteOne.EnableWindow(m_vecPrinters.size() > 1 && m_listPrinters.GetSelectedCount() == 1);
}

void CDlg_Unistall::OnBnClickedExit() { m_pFrame->PostMessage(WM_CLOSE); }

void CDlg_Unistall::OnBnClickedDeleteAll() {
    m_pFrame->m_bRemoveAll = 1;
    StartUninstall();
}

void CDlg_Unistall::OnBnClickedDeleteOne() {
    m_pFrame->m_bRemoveAll = 0;
    const int row = m_listPrinters.GetNextItem(-1, LVNI_SELECTED);
    // No selected row leaves the queue name empty, so no driver is found below.
    m_pFrame->m_strPrinterName = row < 0 ? std::u16string() : m_listPrinters.GetItemText(row, 0);
    m_pFrame->m_strDriverName.clear();
    for (const InstalledPrinterRecord& r : m_vecPrinters)
        if (m_pFrame->m_strPrinterName == r.szPrinterName) {
            m_pFrame->m_strDriverName = r.szDriverName;
            break;
        }
    int users = 0;
    // Counts every listed queue on the chosen driver, the chosen one included: three queues, two
    // of them on driver D, with one of those chosen, give 2.
    for (const InstalledPrinterRecord& r : m_vecPrinters)
        if (m_pFrame->m_strDriverName == r.szDriverName) ++users;
    m_pFrame->m_nDriverUsers = users;
    StartUninstall();
}

int CDlg_Unistall::CheckQueuesIdle() {
    // A one-queue removal checks only the chosen queue; a full removal refuses if any listed queue
    // has a job.
    if (!m_pFrame->m_bRemoveAll) return HasPendingJobs(m_pFrame->m_strPrinterName.c_str()) > 0 ? 1 : 0;
    for (const InstalledPrinterRecord& r : m_vecPrinters)
        if (HasPendingJobs(r.szPrinterName) > 0) return 1;
    return 0;
}

void CDlg_Unistall::Refuse(UINT textId) {
    // Nothing changed: unless a later attempt runs, the program ends refused.
    SetupExit_Set(kSetupExitRefused);
    WCHAR caption[1024] = {}, text[1024] = {};
    LoadResString(textId, text);
    // String 156 is the caption that the Finish page's messages also use.
    LoadResString(156, caption);
    MessageBoxW(m_hWnd, text, caption, MessageBoxTypeFor(MB_OK, m_pFrame->m_szLanguage));
}

void CDlg_Unistall::StartUninstall() {
    if (CheckQueuesIdle()) {
        Refuse(302);
        return;
    }
    // The scanner checks apply only when the configured multifunction type is "1".
    if (std::u16string(g_szMultiFuncType) == u"1") {
        WCHAR push[260] = {};
        GetConfigText(u"/SERTUP_INFO/CreateFolder/pushexe", push, 260);
        std::u16string module = push;
        const size_t slash = module.find_last_of(u'\\');
        // Only the file name after the last backslash of the configured path is passed to the
        // process check.
        if (slash != std::u16string::npos) module = module.substr(slash + 1);
        OutputDebugStringW(module.c_str());
        // Refuses with text 244 when the mutex check gives 3, or when the configured program's
        // process check returns 0.
        if (IsScannerAppRunning() == 3 || (!module.empty() && IsProcessRunning(module.c_str()) == 0)) {
            Refuse(244);
            return;
        }
    }
    // The state becomes running before the progress page appears, so from then on the frame's
    // close handler ignores Close.
    ShowWindow(SW_HIDE);
    m_pFrame->m_nState = UNINSTALL_STATE_RUNNING;
    m_pFrame->ShowUninstallProgressPage();
}

// ---- finished page ----

BEGIN_MESSAGE_MAP(Cdlg_UnistallComplete, CWizardPage)
ON_BN_CLICKED(IDOK, OnBnClickedFinish)
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

Cdlg_UnistallComplete::Cdlg_UnistallComplete(UninstallNav* frame)
    : CWizardPage(IDD_UNINSTALL_COMPLETE, frame), m_pFrame(frame) {}

Cdlg_UnistallComplete::~Cdlg_UnistallComplete() { m_bmpBack.DeleteObject(); }

void Cdlg_UnistallComplete::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_UNINSTALL_COMPLETE_TEXT, m_ctlText);
    DDX_Control(pDX, IDOK, m_btnFinish);
}

BOOL Cdlg_UnistallComplete::OnInitDialog() {
    CDialog::OnInitDialog();
    LoadPageBitmaps();
    // A refused or failed removal says so; one that left something says
    // what was removed and why the rest stays; its Finish only closes.
    const ControlText texts[] = {{&m_ctlText, m_pFrame->m_nRemovalResult == 1 ? 311u : 317u}, {&m_btnFinish, 220}};
    SetControlTexts(texts, 2);
    if (m_pFrame->m_nRemovalResult == 2 && !m_pFrame->m_strStaysReason.empty())
        SetWindowTextW(m_ctlText.GetSafeHwnd(), m_pFrame->m_strStaysReason.c_str());
    // A full removal keeps the web-services device's package on purpose:
    // its page says so, and why, once nothing else stays.
    if (m_pFrame->m_bRemoveAll && m_pFrame->m_nRemovalResult == 1 && !KeptDevicePackageInfs().empty()) {
        WCHAR shown[1024] = {};
        GetWindowTextW(m_ctlText.GetSafeHwnd(), shown, 1024);
        const std::u16string kept = FilledResString(kDevicePackageStaysString, u"", u"");
        // The kept-package sentence is appended to the text already shown rather than replacing
        // it.
        if (!kept.empty()) SetWindowTextW(m_ctlText.GetSafeHwnd(), (std::u16string(shown) + u" " + kept).c_str());
    }
    return TRUE;
}

void Cdlg_UnistallComplete::LoadPageBitmaps() {
    LoadUninstallPageBitmaps(m_pFrame, m_bmpBack, IDB_UNINSTALL_PAGE, {&m_btnFinish});
}

void Cdlg_UnistallComplete::OnBnClickedFinish() {
    // The texts are copied first: the language library goes below.
    WCHAR caption[1024] = {}, question[1024] = {};
    LoadResString(156, caption);
    LoadResString(222, question);
    // A one-queue removal, or any result other than 1, closes without a batch, so the uninstaller
    // stays in place.
    if (m_pFrame->m_bRemoveAll == 0 || m_pFrame->m_nRemovalResult != 1) {
        m_pFrame->m_bDeleteSelf = 0;
        m_pFrame->PostMessage(WM_CLOSE);
        return;
    }
    // The batch is written last, right before the program ends and starts
    // it, so that an uninstaller ended before then leaves no batch behind;
    // without it the uninstaller and its record stay whole (the batch
    // deletes the files beside the program), and the person is told.
    std::u16string own = GetProgramFolder();
    while (!own.empty() && own.back() == u'\\') own.pop_back();
    const std::u16string stays = u"\nfolder " + own;
    // Filled here because FilledResString reads the language library, which RemoveLeftoverFolders
    // frees below.
    const std::u16string notWritten = FilledResString(321, u"%1", stays);
    InstallRecord_LoadOnce();
    // The record's own folders and files are read before RemoveLeftoverFolders runs, and they
    // become the batch's list of what to delete after the program ends.
    const std::vector<std::u16string> folders = InstallRecord_OwnFolders(own), files = InstallRecord_OwnFiles(own);
    m_pFrame->RemoveLeftoverFolders();
    m_pFrame->m_strBatch = PrepareSelfDeleteBatch(folders, files);
    // An empty batch path means none was written: the program exits with the stays code and the
    // frame does not delete itself.
    if (m_pFrame->m_strBatch.empty()) {
        Trace(u"removal: stays (could not be removed): " + stays.substr(1));
        MessageBoxW(m_hWnd, notWritten.c_str(), caption, MessageBoxTypeFor(MB_ICONWARNING, m_pFrame->m_szLanguage));
        SetupExit_Set(kSetupExitStays);
        m_pFrame->m_bDeleteSelf = 0;
        m_pFrame->PostMessage(WM_CLOSE);
        return;
    }
    // The flag tells the frame's close handler to start the batch; if that fails to start, the
    // exit code becomes stays.
    m_pFrame->m_bDeleteSelf = 1;
    m_pFrame->PostMessage(WM_CLOSE);
    // The restart question uses text copied before the library was freed; OK calls RebootSystem.
    if (MessageBoxW(m_hWnd, question, caption, MessageBoxTypeFor(MB_OKCANCEL, m_pFrame->m_szLanguage)) == IDOK)
        RebootSystem();
}
