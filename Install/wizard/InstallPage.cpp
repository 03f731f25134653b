/*
 * Runs the install progress page: OnInitDialog loads the background, sets the tip texts and a 0 to
 * 100 bar, starts the creep timer and copies the frame's state into m_context, then starts the
 * hardware-wizard closer and the engine on their own threads. The engine reports through
 * WM_WORKER_NOTIFY posts, and OnWorkerNotify turns them into bar milestones and, on INSTALL_DONE,
 * into either the completion page or the end of the wizard. TakeFrameState must run before the
 * threads start, because the engine reads only m_context. JoinWorkers waits on both thread handles
 * and closes them, and it is called from the done message and from the destructor.
 */
#include "Install/wizard/InstallPage.h"

#include "Install/common/SetupExit.h"
#include "Install/common/SetupText.h"

BEGIN_MESSAGE_MAP(CDlg_Install, CWizardPage)
ON_MESSAGE(WM_WORKER_NOTIFY, OnWorkerNotify)
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
ON_WM_TIMER()
END_MESSAGE_MAP()

CDlg_Install::CDlg_Install(InstallNav* frame) : CWizardPage(IDD_INSTALL, frame), m_pFrame(frame) {}

namespace {
// Read each time an engine starts, so a SetEngineSteps call affects every page whose engine starts
// after it; empty means the real steps.
std::function<InstallSteps()> g_makeSteps;
}

void CDlg_Install::SetEngineSteps(std::function<InstallSteps()> make) { g_makeSteps = std::move(make); }

int CDlg_Install::RunInstallSequence() {
    // Runs on the install thread. TakeFrameState filled m_context on the UI thread before this
    // thread was created, so the engine starts with a full copy of the frame's state.
    return ::RunInstallSequence(m_context, g_makeSteps ? g_makeSteps() : DefaultInstallSteps());
}

// The workers read the page: it waits for them before it goes.
CDlg_Install::~CDlg_Install() {
    // Set before the join: the closer is given this flag's address and stops its rounds when it is
    // set, so the wait below is shorter.
    m_bClosing = true;
    // The wait is unbounded (INFINITE) for the engine as well as for the closer.
    JoinWorkers();
    m_bmpBack.DeleteObject();
}

void CDlg_Install::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_INSTALL_PROGRESS, m_ctlProgress);
    DDX_Control(pDX, IDC_INSTALL_TIP_BOX, m_ctlTipBox);
    DDX_Control(pDX, IDC_INSTALL_TIP_TEXT, m_ctlTipText);
}

void CDlg_Install::LoadPageBitmap() {
    // The handle points at the bitmap library only for the load; on both paths it ends on the
    // language library.
    if (m_pFrame->m_bUseBitmapDll) AfxSetResourceHandle(m_pFrame->m_hBitmapDll);
    m_bmpBack.DeleteObject();
    m_bmpBack.LoadBitmap(IDB_INSTALL_BACK);
    AfxSetResourceHandle(m_pFrame->m_hLangDll);
}

void CDlg_Install::TakeFrameState() {
    const InstallNav& f = *m_pFrame;
    InstallContext& c = m_context;
    c.hwnd = m_hWnd;
    c.language = f.m_szLanguage;
    c.langSuffix = f.m_szLangSuffix;
    c.programFiles = f.m_szProgramFiles;
    c.model = f.m_szModel;
    c.installMode = f.m_nInstallMode;
    // Cleared first, so calling this again does not append a second copy of the model list.
    c.models.clear();
    for (const ModelRecord& m : f.m_vecModels) c.models.push_back(m.szModel);
    // When no printer is selected, this is an empty string.
    c.firstAddress = f.m_vecSelectedPrinters.empty() ? u"" : f.m_vecSelectedPrinters.front().szAddress;
    DriverInstallPage& d = c.driver;
    d.programFiles = c.programFiles;
    d.model = c.model;
    d.installMode = c.installMode;
    d.usbPrinterFound = f.m_bUsbPrinterFound;
    d.usbPort = f.m_szUsbPort;
    d.selectedPrinters.clear();
    for (const SelectedPrinterRecord& p : f.m_vecSelectedPrinters)
        d.selectedPrinters.push_back({p.szQueueName, p.szAddress, p.szPortName});
    HWND page = m_hWnd;
    // The lambda captures the HWND by value, not the page, so progress from the engine thread goes
    // through the page's queue and is handled by OnWorkerNotify on the UI thread.
    d.postProgress = [page](int value) { PostMessageW(page, WM_WORKER_NOTIFY, INSTALL_PROGRESS, value); };
}

BOOL CDlg_Install::OnInitDialog() {
    CDialog::OnInitDialog();
    LoadPageBitmap();
    const ControlText texts[] = {{&m_ctlTipBox, 206}, {&m_ctlTipText, 207}};
    SetControlTexts(texts, 2);
    // The bar's scale is 0 to 100, and both the timer creep and the milestones set positions
    // within it.
    SendDlgItemMessageW(m_hWnd, IDC_INSTALL_PROGRESS, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    SendDlgItemMessageW(m_hWnd, IDC_INSTALL_PROGRESS, PBM_SETSTEP, 1, 0);
    SendDlgItemMessageW(m_hWnd, IDC_INSTALL_PROGRESS, PBM_SETPOS, 0, 0);
    // Fires every 4500 ms; the id is kept for the KillTimer call when the install is done.
    m_nTimerId = SetTimer(INSTALL_TIMER_ID, INSTALL_TIMER_MS, nullptr);
    // Must come before the CreateThread calls, because both threads use the page and the engine
    // reads m_context from its first step.
    TakeFrameState();
    // Each thread gets the page itself as its parameter. If CreateThread fails, the handle stays
    // null and JoinWorkers skips it.
    m_hCloserThread = CreateThread(nullptr, 0, CloseHardwareWizardThreadProc, this, 0, nullptr);
    m_hInstallThread = CreateThread(nullptr, 0, InstallThreadProc, this, 0, nullptr);
    return TRUE;
}

void CDlg_Install::OnTimer(UINT_PTR nIDEvent) {
    // Only the creep timer advances the position, but the bar is redrawn from m_progress on every
    // timer message.
    if (nIDEvent == INSTALL_TIMER_ID) m_progress.Tick();
    m_ctlProgress.SetPos(m_progress.position);
}

void CDlg_Install::JoinWorkers() {
    // Joins the engine first, then the closer. Each handle is closed and set to null, so a second
    // call (the done message, then the destructor) does nothing.
    for (HANDLE* h : {&m_hInstallThread, &m_hCloserThread}) {
        if (!*h) continue;
        WaitForSingleObject(*h, INFINITE);
        CloseHandle(*h);
        *h = nullptr;
    }
}

LRESULT CDlg_Install::OnWorkerNotify(WPARAM wParam, LPARAM lParam) {
    if (wParam == INSTALL_PROGRESS) {
        // Milestone decides whether lParam moves the bar, and the bar is set only when it does.
        if (m_progress.Milestone(lParam)) m_ctlProgress.SetPos(m_progress.position);
    } else if (wParam == INSTALL_DONE) {
        // Stops the creep; from here the bar does not move again on this page.
        KillTimer(m_nTimerId);
        // m_bClosing is not set here, so the closer is waited on until its own rounds end.
        JoinWorkers();
        if (lParam != 0) {
            // The install failed, at whichever step, and the person was told
            // why: no completion page (it would record the version as
            // installed); the wizard ends here, on its own thread, with the
            // failed code.
            OutputDebugStringW(lParam == kInstallRefused ? u"install ended as refused" : u"install ended as failed");
            // kInstallRefused maps to the refused exit code; any other non-zero lParam maps to the
            // failed one.
            SetupExit_Set(lParam == kInstallRefused ? kSetupExitRefused : kSetupExitFailed);
            m_pFrame->EndDialog(IDCANCEL);
            return 0;
        }
        // Copies back the USB port the engine settled on, at most 259 characters into the frame's
        // 260-character buffer, before the completion page is shown.
        wcsncpy_s16(m_pFrame->m_szUsbPort, 260, m_context.driver.usbPort.c_str(), 259);
        ShowWindow(SW_HIDE);
        m_pFrame->m_nStep = WIZARD_STEP_COMPLETE;
        m_pFrame->ShowCompletePage();
    }
    return 0;
}

DWORD WINAPI CDlg_Install::InstallThreadProc(LPVOID page) {
    // A null parameter ends the thread with 1 and runs nothing; otherwise the sequence's result is
    // dropped and the thread returns 0.
    if (!page) return 1;
    static_cast<CDlg_Install*>(page)->RunInstallSequence();
    return 0;
}

DWORD WINAPI CDlg_Install::CloseHardwareWizardThreadProc(LPVOID page) {
    if (!page) return 1;
    // The closer polls m_bClosing through its address, so the page must outlive this thread; the
    // destructor's join ensures that.
    CloseHardwareWizard(&static_cast<CDlg_Install*>(page)->m_bClosing);
    return 0;
}
