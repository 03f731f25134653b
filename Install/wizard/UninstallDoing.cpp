#include "Install/wizard/UninstallDoing.h"

#include "Install/common/ConfigPaths.h"
#include "Install/engine/DriverInstall.h"
#include "Install/engine/InstallFailure.h"
#include "Install/engine/InstallRecord.h"
#include "Install/removal/RemovalFiles.h"
#include "Install/removal/RemovalSteps.h"
#include "Install/removal/SelfDelete.h"
#include "Install/common/SetupConfig.h"
#include "Install/common/SetupExit.h"
#include "Install/common/SetupText.h"
#include "Install/common/SpoolerService.h"
#include "Install/common/Trace.h"
#include "platform/base/text.h"
#include "Install/wizard/UninstallPages.h"

#define IDC_UNINSTALL_PROGRESS 1027
#define IDC_UNINSTALL_TEXT 1047
#define IDB_UNINSTALL_PAGE 147

BEGIN_MESSAGE_MAP(CDlg_UinstallDoing, CWizardPage)
ON_MESSAGE(WM_UNINSTALL_NOTIFY, OnUninstallNotify)
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CDlg_UinstallDoing::CDlg_UinstallDoing(UninstallNav* frame)
    : CWizardPage(IDD_UNINSTALL_DOING, frame), m_pFrame(frame) {}

CDlg_UinstallDoing::~CDlg_UinstallDoing() { m_bmpBack.DeleteObject(); }

void CDlg_UinstallDoing::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_UNINSTALL_PROGRESS, m_ctlProgress);
    DDX_Control(pDX, IDC_UNINSTALL_TEXT, m_ctlText);
}

void CDlg_UinstallDoing::LoadPageBitmap() { LoadUninstallPageBitmaps(m_pFrame, m_bmpBack, IDB_UNINSTALL_PAGE, {}); }

BOOL CDlg_UinstallDoing::OnInitDialog() {
    CDialog::OnInitDialog();
    LoadPageBitmap();
    const ControlText texts[] = {{&m_ctlText, 310}};
    SetControlTexts(texts, 1);
    m_ctlProgress.SendMessage(PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    m_ctlProgress.SendMessage(PBM_SETSTEP, 1, 0);
    m_ctlProgress.SendMessage(PBM_SETPOS, 0, 0);
    m_hWorkerThread = CreateThread(nullptr, 0, &CDlg_UinstallDoing::UninstallThreadProc, this, 0, nullptr);
    return TRUE;
}

LRESULT CDlg_UinstallDoing::OnUninstallNotify(WPARAM wParam, LPARAM lParam) {
    if (wParam == UNINSTALL_PROGRESS) {
        m_ctlProgress.SendMessage(PBM_SETPOS, static_cast<WPARAM>(static_cast<int>(lParam)), 0);
    } else if (wParam == UNINSTALL_DONE) {
        m_pFrame->m_nRemovalResult = static_cast<int>(lParam);
        SetupExit_Set(lParam == 1                 ? kSetupExitDone
                      : lParam == 2               ? kSetupExitStays
                      : lParam == kRemovalRefused ? kSetupExitRefused
                                                  : kSetupExitFailed);
        ShowWindow(SW_HIDE);
        m_pFrame->m_nState = UNINSTALL_STATE_DONE;
        m_pFrame->ShowUninstallCompletePage();
    }
    return 0;
}

void CDlg_UinstallDoing::PostProgress(int percent) {
    ::PostMessageW(m_hWnd, WM_UNINSTALL_NOTIFY, UNINSTALL_PROGRESS, percent);
}

RemovalContext CDlg_UinstallDoing::MakeRemovalContext() {
    RemovalContext context;
    if (m_pFrame) context.models = m_pFrame->m_vecModels;
    context.postProgress = [this](int percent) { PostProgress(percent); };
    return context;
}

namespace {

// The string `id` with `detail` in place of its "%1", in a message box of
// the wizard's language.
void ShowMessage(UINT id, const std::u16string& detail, UINT type, const WCHAR* language) {
    MessageBoxW(nullptr, FilledResString(id, u"%1", detail).c_str(), g_szHeadline, MessageBoxTypeFor(type, language));
}

// The items in the string `id`'s box: the first ones by name, then how many
// more (all of them in the trace, after `lead`).
void ShowItems(UINT id, const std::vector<std::u16string>& items, const std::u16string& lead, UINT type,
               const WCHAR* language) {
    ShowMessage(id, ListedItems(items, lead), type, language);
}

// Whether the spooler runs, started first when found stopped; when it
// cannot be, the person is told why and nothing is removed.
bool SpoolerRuns(const WCHAR* language) {
    const DWORD why = StartSpoolerIfStopped(u"removal");
    if (!why) return true;
    Trace(u"removal refused: the spooler does not run: " + SystemReason(why));
    ShowMessage(334, SystemReasonWithin(why), MB_ICONERROR, language);
    return false;
}

}  // namespace

DWORD WINAPI CDlg_UinstallDoing::UninstallThreadProc(LPVOID param) {
    auto* page = static_cast<CDlg_UinstallDoing*>(param);
    UninstallNav* frame = page->m_pFrame;
    const int result = frame->m_bRemoveAll
                           ? page->RunUninstallSequence()
                           : page->RemoveOnePrinter(frame->m_strPrinterName, frame->m_nDriverUsers, frame->m_strDriverName);
    ::PostMessageW(page->m_hWnd, WM_UNINSTALL_NOTIFY, UNINSTALL_DONE, result);
    return 0;
}

int CDlg_UinstallDoing::RunUninstallSequence() {
    // A configuration whose folders or paths are refused removes nothing.
    const WCHAR* language = m_pFrame ? m_pFrame->m_szLanguage : u"";
    // The removal works through a running spooler (one that an ended
    // removal left stopped is started first); without one nothing is removed.
    if (!SpoolerRuns(language)) return kRemovalRefused;
    if (!ConfirmConfiguredPaths(nullptr, language)) return 0;
    // The install record proves what is the product's; it is read once here
    // and kept to the end (the Finish page included).  Without a readable
    // one nothing is removed, and the person is told why.
    InstallRecord_Load();
    if (!InstallRecord_Present()) {
        const std::u16string problem = InstallRecord_Problem();
        Trace(u"removal refused: " + problem);
        // A record that is there but cannot be read is never replaced, so
        // installing again would not end the refusal: the person restores or
        // mends it.  Without one, an install makes a new one.
        ShowMessage(InstallRecord_Unreadable() ? kRecordUnreadableRemovalString : 316, problem, MB_ICONERROR, language);
        return 0;
    }
    for (const std::u16string& line : InstallRecord_RefusedLines()) Trace(u"removal: record line kept out: " + line);
    PostProgress(5);
    m_context = MakeRemovalContext();
    // Each deletion drops its claim from the record at once: a removal ended
    // anywhere leaves no claim on what it deleted.  Once the record cannot
    // be written, nothing more is deleted by it.
    const std::u16string own = GetProgramFolder();
    RemoveDriversAndFiles(m_context);
    PostProgress(80);
    if (InstallRecord_Rewrite()) {
        RemoveProductRegistration();
        InstallRecord_Rewrite();
        Sleep(2000);
        DeleteUiDataFile();
        DeleteFaxDataFile();
        Sleep(2000);
        MarkModelDevicesForReinstall();
        RemoveEmptyRecordedFolders();
        // What the configured names did not reach, the record still proves.
        InstallRecord_RemoveRest(own);
        InstallRecord_Rewrite();
    }
    // The uninstaller's folders that no record proves stay when it goes.
    InstallRecord_KeepUnclaimedOwnLevels(own);
    ReportKeptItems(language);
    const int result = ReportWhatStays(own, language);
    PostProgress(100);
    Sleep(200);
    return result;
}

int CDlg_UinstallDoing::ReportWhatStays(const std::u16string& own, const WCHAR* language) {
    // The machine is checked against the record: success only when every
    // thing it lists is gone.
    std::vector<std::u16string> left = InstallRecord_Remaining(own);
    const std::vector<std::u16string> holders = InstallRecord_DriverHolders();
    left.insert(left.begin(), holders.begin(), holders.end());
    // An entry the record does not list cannot go, so neither can the
    // uninstaller it names: the record does not prove this install's things.
    std::vector<std::u16string> unlisted;
    for (const ModelRecord& m : m_context.models) {
        const std::u16string key = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + std::u16string(m.szModel);
        HKEY k = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) continue;
        RegCloseKey(k);
        if (!InstallRecord_OwnsNamed(u"key", u"HKLM\\" + key)) unlisted.push_back(u"key HKLM\\" + key);
    }
    left.insert(left.end(), unlisted.begin(), unlisted.end());
    // The uninstaller goes last, through its batch: one that cannot be
    // written would leave it without its record.
    if (!CanWriteSelfDeleteBatch(InstallRecord_OwnFolders(own), InstallRecord_OwnFiles(own))) {
        Trace(u"removal: the self-delete batch cannot be written for " + own);
        left.push_back(u"folder " + own);
    }
    if (left.empty() && !InstallRecord_RewriteError()) return 1;
    const DWORD writeError = InstallRecord_RewriteError();
    if (writeError) left.push_back(u"file " + own + kInstallRecordName);
    ShowItems(321, left, u"removal: stays (could not be removed): ", MB_ICONWARNING, language);
    // Why, for the finished page: a queue of others on the driver, the
    // record that could not be saved (the system's reason, and a remedy for
    // it: room on a full disk, else a record that can be written), what the
    // record does not list or does not prove; else each of a copy the
    // install did not finish and things in use, in a sentence of its own.
    std::u16string why;
    bool copying = false, unproven = false, inUse = false;
    InstallRecord_StayReasons(copying, unproven, inUse);
    if (!holders.empty()) {
        auto joined = [](const std::vector<std::u16string>& names) {
            std::u16string list;
            for (const std::u16string& n : names) list += (list.empty() ? u"" : u", ") + n;
            return list;
        };
        const std::vector<std::u16string> driverQueues = InstallRecord_HoldingQueues(),
                                          processorQueues = InstallRecord_ProcessorQueues();
        if (!driverQueues.empty()) why = FilledResString(331, u"", joined(driverQueues));
        if (!processorQueues.empty())
            why += (why.empty() ? u"" : u" ") + FilledResString(kQueueUsesProcessorString, u"", joined(processorQueues));
    } else if (writeError) {
        const bool full = writeError == ERROR_DISK_FULL || writeError == ERROR_HANDLE_DISK_FULL;
        why = FilledResString(full ? 332 : 450, u"", SystemReasonWithin(writeError));
    } else if (!unlisted.empty() || unproven) {
        why = FilledResString(347, u"", u"");
    } else {
        if (copying) why = FilledResString(350, u"", u"");
        if (inUse || !copying) why += (why.empty() ? u"" : u" ") + FilledResString(333, u"", u"");
    }
    // Once the record could not be saved, nothing more was deleted: the
    // driver may be mostly in place.
    const std::u16string said = FilledResString(!holders.empty() || !writeError ? 330 : 451, u"", why);
    if (m_pFrame) m_pFrame->m_strStaysReason = said;
    Trace(u"removal: finished with what stays: " + said);
    return 2;
}

void CDlg_UinstallDoing::ReportKeptItems(const WCHAR* language) {
    // What the record does not list, then what was kept for a reason of its
    // own, given with each item.
    const std::vector<std::u16string> kept = InstallRecord_KeptItems();
    if (!kept.empty()) ShowItems(319, kept, u"removal: kept (not made by the install): ", MB_ICONINFORMATION, language);
    const std::vector<std::u16string> reasoned = InstallRecord_KeptWithReasons();
    if (!reasoned.empty()) ShowItems(452, reasoned, u"removal: kept (for its reason): ", MB_ICONINFORMATION, language);
}

int CDlg_UinstallDoing::RemoveOnePrinter(std::u16string printerName, int driverUsers, std::u16string driverName) {
    const WCHAR* language = m_pFrame ? m_pFrame->m_szLanguage : u"";
    // The queue goes through a running spooler, as a full removal does.
    if (!SpoolerRuns(language)) return kRemovalRefused;
    PostProgress(5);
    OutputDebugStringW((u"The Prt Name : " + printerName).c_str());
    OutputDebugStringW((u"The Drv Name : " + driverName).c_str());
    PrintUiDeleteQueue(printerName);
    PostProgress(20);
    // The spooler's own deletion decides: printui has usually removed the
    // queue already, and then the open fails.
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (OpenPrinterW(printerName.data(), &printer, &defaults)) DeletePrinter(printer);
    ClosePrinter(printer);
    // Done only once the queue is gone: one the spooler keeps is named,
    // and the removal ends as failed.
    HANDLE still = nullptr;
    const bool stays = OpenPrinterW(printerName.data(), &still, nullptr) || GetLastError() != ERROR_INVALID_PRINTER_NAME;
    ClosePrinter(still);
    PostProgress(50);
    Sleep(200);
    for (const ModelRecord& model : m_pFrame->m_vecModels) {
        MarkDevicesOfModel(model);
        Sleep(80);
    }
    if (driverUsers == 1 && std::u16string(g_szMultiFuncType) == u"1") RemoveUsbPrintDevices(driverName.c_str());
    PostProgress(80);
    Sleep(200);
    PostProgress(100);
    Sleep(200);
    if (!stays) return 1;
    ShowItems(321, {u"queue " + printerName}, u"removal: stays (could not be removed): ", MB_ICONWARNING, language);
    return 0;
}

void CDlg_UinstallDoing::MarkDevicesOfModel(const ModelRecord& model) {
    WCHAR flag[1024] = {};
    GetConfigTextByAttr(u"/SERTUP_INFO/DEVICEFLAG/Flag", model.szModel, flag, 1024);
    OutputDebugStringW((std::u16string(u"--- my Uninstall model :") + flag).c_str());
    if (!flag[0]) return;
    MarkDevicesForReinstall(flag);
    MarkDevicesForReinstall((std::u16string(flag) + u"_Fax").c_str());
}

void CDlg_UinstallDoing::MarkModelDevicesForReinstall() {
    for (const ModelRecord& model : m_pFrame->m_vecModels) MarkDevicesOfModel(model);
}

void CDlg_UinstallDoing::RemoveProductRegistration() {
    Trace(u"removal step RemoveProductRegistration");
    RemoveProductRegistrationOf(m_pFrame->m_vecModels, m_szProgramsFolder);
}
