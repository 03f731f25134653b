/*
 * Runs the wireless set-up of steps 2 and 3 of the install wizard. Each page starts the
 * configuration program through its own WifiToolSession, which quotes the command line, hands the
 * program only the write end of a pipe and keeps the read end and the process handles. On step 2
 * the page waits for the program with the frame hidden. On step 3 a read thread collects the
 * 88-byte answer and a find thread, created suspended, searches for the printer at the answer's
 * address. Both threads report only by posting WM_WORKER_NOTIFY or WM_WIFI_CAPTIONS, and
 * OnWorkerNotify joins each thread, resumes or restarts the find thread, and moves the frame to
 * the next page.
 */
#include "Install/wizard/WifiPages.h"

#include <cstring>

#include "Install/common/BuildVariant.h"
#include "Install/removal/Processes.h"
#include "Install/common/QueueNames.h"
#include "Install/common/SetupConfig.h"
#include "Install/common/SetupText.h"
#include "Install/engine/TcpPorts.h"
#include "platform/winsock/winsock2.h"

namespace {

// Empty until Wifi_SetSearchOps is called, and FindPrinterByAddress then falls back to
// DefaultSearchOps.
std::function<SearchOps()> g_makeSearchOps;

// A message box of the wireless pages: string id, the product title as its
// caption, right to left for Arabic and Hebrew.
int WifiBox(HWND owner, const WCHAR* language, UINT id, UINT type) {
    // Both buffers hold 1024 characters, so a longer resource string is cut to fit.
    WCHAR text[1024] = {}, title[1024] = {};
    LoadResString(id, text);
    LoadResString(156, title);
    return MessageBoxW(owner, text, title, MessageBoxTypeFor(type, language));
}

// One argument in quotation marks as CommandLineToArgvW reads it back:
// backslashes before a quote (and before the closing quote) are doubled and
// a quote inside is escaped.
void AppendQuoted(std::u16string& line, const std::u16string& arg) {
    line += u'"';
    size_t slashes = 0;
    for (char16_t c : arg) {
        if (c == u'\\') {
            ++slashes;
            continue;
        }
        if (c == u'"') {
            line.append(slashes * 2 + 1, u'\\');
        } else {
            line.append(slashes, u'\\');
        }
        slashes = 0;
        line += c;
    }
    line.append(slashes * 2, u'\\');
    line += u'"';
}

// Null-safe and it clears the handle, so Close can run any number of times (Launch, the
// destructor, the failure paths) without closing a handle twice.
void CloseAndClear(HANDLE& h) {
    if (h) CloseHandle(h);
    h = nullptr;
}

}  // namespace

// One instance for the whole process, shared by both pages, so a change to it reaches every later
// pause.
WifiTiming& Wifi_Timing() {
    static WifiTiming timing;
    return timing;
}

void Wifi_SetSearchOps(std::function<SearchOps()> make) { g_makeSearchOps = std::move(make); }

int CheckWifiToolResult(const WifiToolResult& result, std::u16string& address) {
    // Cleared first, so a failure status or a refused answer leaves no address from an earlier
    // call.
    address.clear();
    // A failure status counts as usable here, and ShowWifiErrorMessage reports it later.
    if (result.nStatus != 0) return 1;
    const CHAR* field = result.bIpv4 ? result.szIpv4 : result.szIpv6;
    const size_t size = result.bIpv4 ? sizeof result.szIpv4 : sizeof result.szIpv6;
    // strnlen stops at the field's size. For example, 16 non-zero bytes in szIpv4 give length 16
    // == size, and the field is refused as unterminated.
    const size_t length = strnlen(field, size);
    if (length == 0 || length == size) return 0;  // empty, or not ended within its field
    BYTE bytes[16];
    // The address must parse as the family bIpv4 names, so IPv6 text in an IPv4 answer is refused.
    if (inet_pton(result.bIpv4 ? AF_INET : AF_INET6, std::string(field, length).c_str(), bytes) != 1) return 0;
    WCHAR wide[64] = {};
    int n = MultiByteToWideChar(CP_ACP, 0, field, static_cast<int>(length), wide, 63);
    if (n <= 0) return 0;
    address.assign(wide, static_cast<size_t>(n));
    return 1;
}

std::u16string BuildWifiToolCommandLine(const std::u16string& program, const std::u16string& model,
                                        const std::u16string& language, int mode) {
    // The program's own name ends at the next quote, whatever precedes it.
    if (program.empty() || program.find(u'"') != std::u16string::npos) return u"";
    // The program is wrapped in plain quotes without escaping, which is why a quote in it was
    // refused above. The mode is passed as decimal text, so mode 1 gives "prog" "model" "lang"
    // "1".
    std::u16string line = u"\"" + program + u"\"";
    for (const std::u16string& arg : {model, language, winsim::Widen(std::to_string(mode))}) {
        line += u' ';
        AppendQuoted(line, arg);
    }
    return line.size() <= 1023 ? line : u"";
}

// ---- the program's session ----

void WifiToolSession::Close() {
    // The pipe is closed before the process handles. None of these closes ends the program.
    CloseAndClear(m_hPipeRead);
    CloseAndClear(m_processInfo.hProcess);
    CloseAndClear(m_processInfo.hThread);
}

void WifiToolSession::CloseOutput() { CloseAndClear(m_hPipeRead); }

int WifiToolSession::Launch(const InstallNav& frame, int mode) {
    // A second Launch on the same session would otherwise leak the earlier start's handles.
    Close();  // an earlier start's handles
    WCHAR relative[1024] = {};
    GetConfigText(u"/SERTUP_INFO/CreateFolder/wifiexe", relative, 1024);
    std::u16string program;
    if (!relative[0] || !JoinConfigPath(GetProgramFolder(), ReplaceSystemBit(relative), program)) return 0;
    std::u16string line = BuildWifiToolCommandLine(program, frame.m_szModel, frame.m_szLanguage, mode);
    if (line.empty()) {
        OutputDebugStringW(u"wireless tool command line refused");
        return 0;
    }
    // Only the pipe's write end goes to the program (its standard output);
    // its input is the null device.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE pipeWrite = nullptr;
    // On failure the read end is reset so that Close does not act on whatever CreatePipe left in
    // it.
    if (!CreatePipe(&m_hPipeRead, &pipeWrite, &inherit, 0)) {
        m_hPipeRead = nullptr;
        return 0;
    }
    // The read end is made non-inheritable. The setup's copy is then the only reader, so
    // CloseOutput really leaves the program writing into a closed pipe.
    SetHandleInformation(m_hPipeRead, HANDLE_FLAG_INHERIT, 0);
    // The null device is opened inheritable, so it can become the program's standard input. If
    // opening it fails, the program starts with no input handle.
    HANDLE input = CreateFileW(u"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                               nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = input != INVALID_HANDLE_VALUE ? input : nullptr;
    si.hStdOutput = pipeWrite;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    // bInheritHandles is TRUE so the pipe's write end and the null device reach the program. The
    // read end does not, because its inherit flag was cleared above.
    const BOOL started =
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &m_processInfo);
    // The program holds its own copy by now, so the setup's handle to the null device is no longer
    // needed.
    if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
    // The program's copy is the only writer left: its end ends the output.
    CloseAndClear(pipeWrite);
    if (!started) {
        // Cleared before Close, so Close does not touch handles that CreateProcessW never filled
        // in.
        m_processInfo = PROCESS_INFORMATION{};
        Close();
        return 0;
    }
    return 1;
}

// ---- step 2: the question ----

BEGIN_MESSAGE_MAP(Dlg_AskShowWIFI, CWizardPage)
ON_BN_CLICKED(IDC_WIFI_BACK, OnBnClickedBack)
ON_BN_CLICKED(IDC_WIFI_NEXT, OnBnClickedNext)
ON_BN_CLICKED(IDC_WIFI_CANCEL, OnBnClickedCancel)
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

Dlg_AskShowWIFI::Dlg_AskShowWIFI(CWnd* pParent)
    : CWizardPage(IDD_ASK_WIFI, pParent), m_pFrame(dynamic_cast<InstallNav*>(pParent)) {}

// The background bitmap is released with the page, because OnInitDialog loads it into a CBitmap
// the page owns.
Dlg_AskShowWIFI::~Dlg_AskShowWIFI() { m_bmpBack.DeleteObject(); }

void Dlg_AskShowWIFI::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_WIFI_QUESTION, m_ctlQuestion);
    DDX_Control(pDX, IDC_WIFI_YES, m_rdoYes);
    DDX_Control(pDX, IDC_WIFI_NO, m_rdoNo);
    DDX_Control(pDX, IDC_WIFI_BACK, m_btnBack);
    DDX_Control(pDX, IDC_WIFI_NEXT, m_btnNext);
    DDX_Control(pDX, IDC_WIFI_CANCEL, m_btnCancel);
    // The radio group starts at the yes button, so yes gives m_nWifiChoice 0 and no gives 1.
    DDX_Radio(pDX, IDC_WIFI_YES, m_nWifiChoice);
}

BOOL Dlg_AskShowWIFI::OnInitDialog() {
    CDialog::OnInitDialog();
    if (m_pFrame) {
        // Bitmaps come from the bitmap library when the frame uses one. Resources then switch back
        // to the language library, so later string loads find their texts.
        if (m_pFrame->m_bUseBitmapDll) AfxSetResourceHandle(m_pFrame->m_hBitmapDll);
        m_bmpBack.DeleteObject();
        m_bmpBack.LoadBitmap(IDB_ASK_WIFI_BACK);
        for (CxSkinButton* b : {&m_btnBack, &m_btnNext, &m_btnCancel}) b->LoadButtonBitmaps();
        AfxSetResourceHandle(m_pFrame->m_hLangDll);
    }
    m_ctlQuestion.m_crTextColor = 0;
    m_ctlQuestion.m_crBackColor = 0xFFFFFFFF;
    const ControlText texts[] = {{&m_btnBack, 159},     {&m_btnNext, 158}, {&m_btnCancel, 160},
                                 {&m_ctlQuestion, 312}, {&m_rdoYes, 313},  {&m_rdoNo, 314}};
    // The count, 6, must match the entries in texts.
    SetControlTexts(texts, 6);
    return TRUE;
}

// Without a frame there is no model or language to pass, so nothing starts.
int Dlg_AskShowWIFI::LaunchWifiConfigTool(int mode) { return m_pFrame ? m_tool.Launch(*m_pFrame, mode) : 0; }

void Dlg_AskShowWIFI::OnBnClickedNext() {
    UpdateData(TRUE);
    if (!m_pFrame) return;
    // Choice 1 is "no": the wizard goes straight to the network search without running the
    // program.
    if (m_nWifiChoice == 1) {
        ShowWindow(SW_HIDE);
        m_pFrame->m_nStep = WIZARD_STEP_SEARCH;
        m_pFrame->ShowSearchPage();
        return;
    }
    if (!LaunchWifiConfigTool(0)) return;  // the frame stays as it is
    // Nothing reads the answer here: a program writing into the pipe gets a
    // closed pipe rather than waiting for a reader.
    m_tool.CloseOutput();
    m_pFrame->ShowWindow(SW_HIDE);
    // The wait has no time limit and runs on the window's thread, so the wizard handles no
    // messages until the program ends.
    WaitForSingleObject(m_tool.Process(), INFINITE);
    m_pFrame->ShowWindow(SW_SHOW);
    ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    m_tool.Close();
}

void Dlg_AskShowWIFI::OnBnClickedBack() {
    if (!m_pFrame) return;
    ShowWindow(SW_HIDE);
    m_pFrame->m_nStep = WIZARD_STEP_SELECT;
    m_pFrame->ShowSelectPage();
}

void Dlg_AskShowWIFI::OnBnClickedCancel() {
    if (m_pFrame) m_pFrame->PostMessage(WM_CLOSE, 0, 0);
}

// ---- step 3: the wireless set-up ----

BEGIN_MESSAGE_MAP(Dlg_Wificonfig, CWizardPage)
ON_WM_CTLCOLOR()
ON_WM_ERASEBKGND()
ON_WM_TIMER()
ON_WM_SHOWWINDOW()
ON_MESSAGE(WM_WORKER_NOTIFY, OnWorkerNotify)
ON_MESSAGE(WM_WIFI_CAPTIONS, OnCaptions)
END_MESSAGE_MAP()

Dlg_Wificonfig::Dlg_Wificonfig(InstallNav* frame) : CWizardPage(IDD_WIFI_CONFIG, frame), m_pFrame(frame) {}

Dlg_Wificonfig::~Dlg_Wificonfig() {
    m_bClosing = true;
    // m_bClosing is set first, so a find thread released here sees it at its first check and
    // returns without touching the page.
    if (m_hFindThread) ResumeThread(m_hFindThread);  // a suspended one sees the page closing and ends
    JoinThread(m_hFindThread);
    // Both threads are joined before the page's members, including m_tool, are destroyed, because
    // the threads read them.
    JoinThread(m_hReadThread);
    m_bmpBack.DeleteObject();
}

void Dlg_Wificonfig::JoinThread(HANDLE& thread) {
    // The wait has no time limit, so this is only called once the thread has posted its last
    // message or been told to close.
    if (!thread) return;
    WaitForSingleObject(thread, INFINITE);
    CloseAndClear(thread);
}

void Dlg_Wificonfig::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_WIFI_PROGRESS, m_ctlProgress);
    DDX_Control(pDX, IDC_WIFI_TIP_BOX, m_ctlTipBox);
    DDX_Control(pDX, IDC_WIFI_TIP_TEXT, m_ctlTipText);
}

BOOL Dlg_Wificonfig::OnInitDialog() {
    CDialog::OnInitDialog();
    const ControlText texts[] = {{&m_ctlTipBox, 206}, {&m_ctlTipText, 255}};
    SetControlTexts(texts, 2);
    if (m_pFrame->m_bUseBitmapDll) AfxSetResourceHandle(m_pFrame->m_hBitmapDll);
    m_bmpBack.DeleteObject();
    m_bmpBack.LoadBitmap(IDB_WIFI_CONFIG_BACK);
    AfxSetResourceHandle(m_pFrame->m_hLangDll);
    // The timer only moves the bar while m_bProgressActive is set. Its period comes from
    // Wifi_Timing, which tests may shorten.
    m_nTimerId = SetTimer(WIFI_TIMER_ID, Wifi_Timing().timer, nullptr);
    m_ctlProgress.SetRange(0, 100);
    m_ctlProgress.SetStep(1);
    WCHAR program[260] = {};
    GetConfigTextByAttr(u"/SERTUP_INFO/STOPPROCESS/files", u"Wi-Fi", program, 260);
    // A copy of the program that is still running is ended before this page starts its own.
    if (program[0]) KillProcessByName(program);
    // Zeroed so that an unread answer has status 0 and bIpv4 0.
    std::memset(&m_toolResult, 0, sizeof m_toolResult);
    return TRUE;
}

void Dlg_Wificonfig::OnShowWindow(BOOL bShow, UINT) {
    // Default lets the dialog handle the show first. m_bStarted then limits the program and
    // threads to the first time the page is shown.
    Default();
    if (!bShow || m_bStarted) return;
    m_bStarted = true;
    m_ctlProgress.SetPos(0);
    if (!m_tool.Launch(*m_pFrame, 1)) {
        // Launch failing is reported as a read error, the same as a missing answer, so the page
        // shows message 249 and returns to step 1.
        PostMessage(WM_WORKER_NOTIFY, WIFI_NOTIFY_READ_ERROR, 0);
    } else {
        m_hReadThread = CreateThread(nullptr, 0, ReadThreadProc, this, 0, nullptr);
        if (!m_hReadThread) PostMessage(WM_WORKER_NOTIFY, WIFI_NOTIFY_READ_ERROR, 0);
    }
    // The find thread is created even when the launch failed. The posted notice is only handled
    // after this function returns, when m_hFindThread exists, so FailWith249 can release and join
    // it.
    m_hFindThread = CreateThread(nullptr, 0, FindThreadProc, this, CREATE_SUSPENDED, nullptr);
}

void Dlg_Wificonfig::OnTimer(UINT_PTR) {
    if (!m_bProgressActive) return;
    m_nProgress += 5;
    // The bar wraps: after 20 ticks m_nProgress is 100 and the bar shows 100, and at 105 it shows
    // 0 again, so one round takes 21 ticks (21 s with the default timer).
    m_ctlProgress.SetPos(m_nProgress % 105);
}

LRESULT Dlg_Wificonfig::OnCaptions(WPARAM boxText, LPARAM text) {
    const ControlText texts[] = {{&m_ctlTipBox, static_cast<UINT>(boxText)}, {&m_ctlTipText, static_cast<UINT>(text)}};
    SetControlTexts(texts, 2);
    return 0;
}

// Reads the program's output while it runs (so that no amount of it can
// block the program) and, once the program has ended, for a short while
// more; the answer is exactly 88 bytes.
DWORD WINAPI Dlg_Wificonfig::ReadThreadProc(LPVOID param) {
    auto* page = static_cast<Dlg_Wificonfig*>(param);
    // The handles are copied once. Launch has already filled them before this thread was created.
    if (!page) return 1;
    const WifiTiming& timing = Wifi_Timing();
    HANDLE pipe = page->m_tool.Output();
    HANDLE process = page->m_tool.Process();
    std::string answer;
    size_t total = 0;
    bool ended = false, failed = false;
    // Takes what waits in the pipe; true at its end.
    auto drain = [&] {
        for (;;) {
            DWORD waiting = 0;
            // PeekNamedPipe tells how much is waiting, so ReadFile never blocks on an empty pipe
            // and the loop can still see m_bClosing and the program's end. A broken pipe means
            // every writer has gone, which is the normal end and not a failure.
            if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr)) {
                failed = GetLastError() != ERROR_BROKEN_PIPE;
                return true;
            }
            if (waiting == 0) return false;
            char buf[4096];
            DWORD got = 0;
            if (!ReadFile(pipe, buf, waiting < sizeof buf ? waiting : sizeof buf, &got, nullptr)) {
                failed = GetLastError() != ERROR_BROKEN_PIPE;
                return true;
            }
            total += got;
            // Only the first 88 bytes are kept, but total counts everything. An output of 89 bytes
            // therefore still fails the size check below.
            if (answer.size() < sizeof(WifiToolResult))
                answer.append(buf, std::min<size_t>(got, sizeof(WifiToolResult) - answer.size()));
        }
    };
    while (!page->m_bClosing && !ended) {
        ended = drain();
        // The wait doubles as the pause between looks at the pipe. A program that has ended breaks
        // out so the grace loop can collect what it wrote last.
        if (!ended && WaitForSingleObject(process, timing.pollMs) == WAIT_OBJECT_0) break;
    }
    // The program has ended: the rest of its output, for a short while.
    for (DWORD waited = 0; !page->m_bClosing && !ended && waited < timing.answerGrace; waited += timing.pollMs) {
        ended = drain();
        if (!ended) Sleep(timing.pollMs);
    }
    // m_bClosing is checked before anything is posted or stored, because the page may already be
    // going away.
    if (page->m_bClosing) return 0;
    WifiToolResult result{};
    std::u16string address;
    if (failed || total != sizeof result) {
        OutputDebugStringA(("wireless tool answer of " + std::to_string(total) + " bytes refused").c_str());
        page->PostMessage(WM_WORKER_NOTIFY, WIFI_NOTIFY_READ_ERROR, 0);
        return 0;
    }
    std::memcpy(&result, answer.data(), sizeof result);
    if (!CheckWifiToolResult(result, address)) {
        OutputDebugStringW(u"wireless tool answer without a valid address");
        page->PostMessage(WM_WORKER_NOTIFY, WIFI_NOTIFY_READ_ERROR, 0);
        return 0;
    }
    // Both fields are written before the notice is posted, so the window thread reads them only
    // after this thread is done with them.
    page->m_toolResult = result;
    page->m_reportedAddress = address;
    OutputDebugStringW(u"***Read File success***");
    page->PostMessage(WM_WORKER_NOTIFY, WIFI_NOTIFY_RESULT_READ, 0);
    return 0;
}

DWORD WINAPI Dlg_Wificonfig::FindThreadProc(LPVOID param) {
    auto* page = static_cast<Dlg_Wificonfig*>(param);
    if (!page || page->m_bClosing) return 1;
    HWND window = page->m_hWnd;
    // Posted rather than set directly: the page's controls belong to the window's thread, and this
    // one only posts to it.
    PostMessageW(window, WM_WIFI_CAPTIONS, 206, 256);
    // An error status is shown from this thread, and the bar stops before the box appears.
    if (!page->ShowWifiErrorMessage()) {
        PostMessageW(window, WM_WORKER_NOTIFY, WIFI_NOTIFY_FAILED, 0);
        return 0;
    }
    OutputDebugStringW(u"***Get IP successed***");
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Checked before each search, so a page that is closing or failing releases this thread
        // between searches.
        if (page->m_bClosing) return 1;
        if (page->FindPrinterByAddress()) {
            PostMessageW(window, WM_WORKER_NOTIFY, WIFI_NOTIFY_FOUND, 0);
            return 0;
        }
        // The pause also follows the third miss, before the not-found notice is posted.
        Sleep(Wifi_Timing().searchPause);
        PostMessageW(window, WM_WIFI_CAPTIONS, 206, 257);
    }
    PostMessageW(window, WM_WORKER_NOTIFY, WIFI_NOTIFY_NOT_FOUND, 0);
    return 0;
}

int Dlg_Wificonfig::ShowWifiErrorMessage() {
    UINT text;
    // Status 2 and any value not listed fall to message 249.
    switch (m_toolResult.nStatus) {
        case 0: return 1;
        case 1: text = 258; break;
        case 3: text = 250; break;
        case 4: text = 251; break;
        case 5: text = 252; break;
        case 6: text = 260; break;
        default: text = 249; break;
    }
    m_bProgressActive = 0;
    WifiBox(m_hWnd, m_pFrame->m_szLanguage, text, MB_OK);
    return 0;
}

int Dlg_Wificonfig::FindPrinterByAddress() {
    OutputDebugStringW(u"***GetHostnameByIP***");
    m_vecFound.clear();
    const std::u16string mode = ReadDiscoveryMode(m_pFrame->m_szModel);
    // The factory is read on every search, so ops injected by tests take effect on the next
    // search.
    const SearchOps ops = g_makeSearchOps ? g_makeSearchOps() : DefaultSearchOps();
    if (m_toolResult.bIpv4)
        ops.searchV4(m_vecFound, m_pFrame->m_szModel, mode.c_str());
    else
        ops.searchV6(m_vecFound, m_pFrame->m_szModel);
    SelectedPrinterRecord selected{};
    // When the model's discovery mode is "1", the record gets the next free HNET port number.
    // Otherwise its port name stays empty.
    if (mode == u"1") wcsncpy_s16(selected.szPortName, 256, NextTcpPortNumber(u"HNET").c_str(), 255);
    OutputDebugStringW(u"***Finish Search IP***");
    OutputDebugStringW(m_reportedAddress.c_str());
    for (const NetPrinterRecord& found : m_vecFound) {
        OutputDebugStringW(u"***IP***");
        OutputDebugStringW(found.szAddress);
        // Only the first record whose address equals the reported one is chosen. Any others are
        // ignored.
        if (!SameIpAddress(found.szAddress, m_reportedAddress.c_str())) continue;
        // The port follows the printer by its name when the name is a host
        // name; otherwise (and in SNMP mode, which finds no names) by address.
        const WCHAR* address = IsValidHostName(found.szPrinterName) ? found.szPrinterName : found.szAddress;
        wcsncpy_s16(selected.szAddress, 256, address, 255);
        OutputDebugStringW(u"***net printer ip address***");
        OutputDebugStringW(selected.szAddress);
        int counter = 0;
        // The counter starts at 0 for each choice and goes to MakeUniquePrinterName to make the
        // queue name unique.
        wcsncpy_s16(selected.szQueueName, 256, MakeUniquePrinterName(found.szName, counter).c_str(), 255);
        OutputDebugStringW(u"***net printer name***");
        OutputDebugStringW(selected.szQueueName);
        // The choice is added to the frame's list, which the install page reads after
        // WIFI_NOTIFY_FOUND.
        m_pFrame->m_vecSelectedPrinters.push_back(selected);
        return 1;
    }
    return 0;
}

int Dlg_Wificonfig::AskRetryWifiSearch() {
    m_bProgressActive = 0;
    // Only one repeat round is offered, and m_bRetried is set by OnWorkerNotify when the user
    // accepts it.
    if (m_bRetried) {
        WifiBox(m_hWnd, m_pFrame->m_szLanguage, 258, MB_OK);
        PostMessage(WM_WORKER_NOTIFY, WIFI_NOTIFY_FAILED, 0);
        return 0;
    }
    // Any answer other than OK, including closing the box, counts as giving up.
    if (WifiBox(m_hWnd, m_pFrame->m_szLanguage, 259, MB_OKCANCEL) == IDOK) return 1;
    PostMessage(WM_WORKER_NOTIFY, WIFI_NOTIFY_FAILED, 0);
    return 0;
}

void Dlg_Wificonfig::StopTimer() {
    // A zero id means no timer, so calling this twice has no effect.
    if (m_nTimerId) KillTimer(m_nTimerId);
    m_nTimerId = 0;
}

void Dlg_Wificonfig::ReturnToSelection() {
    StopTimer();
    OutputDebugStringW(u"***Fail config and return***");
    ShowWindow(SW_HIDE);
    m_pFrame->m_nStep = WIZARD_STEP_SELECT;
    m_pFrame->ShowSelectPage();
}

// No usable answer: the program's handles and the waiting find thread go,
// message 249, and back to the selection.
void Dlg_Wificonfig::FailWith249() {
    // The read thread is joined before m_tool is closed, because that thread reads the session's
    // handles.
    JoinThread(m_hReadThread);
    m_tool.Close();
    m_bClosing = true;
    // A suspended find thread sees m_bClosing at its first check and returns 1 without searching.
    if (m_hFindThread) ResumeThread(m_hFindThread);
    JoinThread(m_hFindThread);
    // Cleared again because the page itself stays open. Only the destructor's own setting means
    // the page is closing.
    m_bClosing = false;
    StopTimer();
    m_bProgressActive = 0;
    WifiBox(m_hWnd, m_pFrame->m_szLanguage, 249, MB_OK);
    ReturnToSelection();
}

LRESULT Dlg_Wificonfig::OnWorkerNotify(WPARAM wParam, LPARAM) {
    switch (wParam) {
        case WIFI_NOTIFY_FOUND:
            // The find thread posted this as its last action, so the join is short. Only then is
            // the page hidden and the install page shown.
            JoinThread(m_hFindThread);
            StopTimer();
            ShowWindow(SW_HIDE);
            OutputDebugStringW(u"***Finish config***");
            m_pFrame->m_nStep = WIZARD_STEP_INSTALL;
            m_pFrame->ShowInstallPage();
            break;
        case WIFI_NOTIFY_RESULT_READ:
            JoinThread(m_hReadThread);
            // The answer is in m_toolResult, so the program's handles are no longer needed.
            m_tool.Close();
            OutputDebugStringW(u"***Resume GetHostname***");
            // The pause runs on the window's thread, so the page handles no messages until it
            // ends.
            Sleep(Wifi_Timing().resultPause);
            // The find thread starts only here, which guarantees it reads a complete m_toolResult.
            if (m_hFindThread) ResumeThread(m_hFindThread);
            break;
        case WIFI_NOTIFY_FAILED:
            JoinThread(m_hFindThread);
            ReturnToSelection();
            break;
        case WIFI_NOTIFY_READ_ERROR: FailWith249(); break;
        case WIFI_NOTIFY_NOT_FOUND:
            JoinThread(m_hFindThread);
            if (AskRetryWifiSearch()) {
                m_bProgressActive = 1;
                m_bRetried = 1;
                // The new find thread starts running at once. m_toolResult still holds the checked
                // answer, so it searches again without rerunning the program.
                m_hFindThread = CreateThread(nullptr, 0, FindThreadProc, this, 0, nullptr);
            }
            break;
        default: break;
    }
    return 0;
}
