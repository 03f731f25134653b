// The wireless set-up pages: the question of step 2 (configure the printer's
// wireless network, or go on to the network search) and the page of step 3,
// which runs the wireless configuration program, reads its 88-byte answer
// from a pipe and looks for the printer at the address the answer gives.
//
// The wireless set-up pages (`Install/wizard/WifiPages`, templates 154 and 155): the question of
// step 2 (`Dlg_AskShowWIFI`) goes to the search on "no"; on "yes" it starts the wireless
// configuration program (mode 0), hides the frame and waits for it, the program's
// `WM_WIFI_TOOL_DONE` then taking the wizard to the search. The page of step 3 (`Dlg_Wificonfig`,
// made anew on each entry) starts the program (mode 1) through a tool session of its own
// (`WifiToolSession`, which holds the program's process and the pipe's read end, as the question page's
// own session does for step 2): the command line quotes the program, model, language and mode by Windows'
// argument rules (at most 1023 characters), standard input is the null device and only the pipe's
// write end reaches the program; the setup closes its own copy at once, so the program's end ends
// the output. The read thread takes the output while the program runs and for a short grace after
// it ends (`Wifi_Timing`), and accepts exactly 88 bytes (`WifiToolResult`) whose address, read
// within its field, parses as the kind `bIpv4` names (`CheckWifiToolResult`); anything else (no
// start, nothing, too little or too much, a bad address) posts `WIFI_NOTIFY_READ_ERROR`, on which
// the page joins its threads, closes the program's handles, shows message 249 and returns to step
// 1. A good answer is followed, after the 5-second pause, by the find thread (created suspended): a
// failure status shows its message (1: 258, 3: 250, 4: 251, 5: 252, 6: 260, others 249; the bar
// stands still while it is open), else up to three searches 3 s apart (`SearchNetPrinterV4` or `V6`
// through injectable `SearchOps`) for a found record at the same address (`SameIpAddress`); the
// chosen record's port address is the printer's network name when `IsValidHostName` takes it, else
// the found address, with an HNET port in SNMP mode. Three misses ask once to search again; the
// second round's misses end in 258 and step 1. The find thread's caption changes are posted to the
// page (`WM_WIFI_CAPTIONS`), as the window layer serves a window on its own thread. The package's
// `Wifi\x64\WifiSetup.exe` and `Wifi\x32\WifiSetup.exe` are the project's stand-in (`qm-wifi-tool`,
// `Install/wifitool`): it appends its command line to `WifiSetup.args` beside itself and answers as
// `WifiSetup.test` there asks (the answer, nothing, a short or long one, a failure exit, a child
// holding its output, the message to the wizard).
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "Install/engine/InstallContext.h"
#include "Install/discovery/NetDiscovery.h"
#include "Install/wizard/PageHandlers.h"
#include "Install/wizard/InstallNav.h"
#include "Install/wizard/SkinButton.h"
#include "platform/mfc/afxcmn.h"

#define IDC_WIFI_BACK 1055
#define IDC_WIFI_NEXT 1056
#define IDC_WIFI_CANCEL 1057
#define IDC_WIFI_YES 1058
#define IDC_WIFI_NO 1059
#define IDC_WIFI_QUESTION 1060
#define IDC_WIFI_PROGRESS 1028
#define IDC_WIFI_TIP_BOX 1045
#define IDC_WIFI_TIP_TEXT 1062
#define IDB_ASK_WIFI_BACK 153
#define IDB_WIFI_CONFIG_BACK 147
#define WIFI_TIMER_ID 1

// WM_WORKER_NOTIFY's wParam on the wireless set-up page.
enum WifiNotify : WPARAM {
    WIFI_NOTIFY_FOUND = 0,        // the printer was found and chosen
    WIFI_NOTIFY_RESULT_READ = 1,  // the program ended and its answer was read
    WIFI_NOTIFY_FAILED = 2,       // the program reported a failure, or the user gave up
    WIFI_NOTIFY_READ_ERROR = 3,   // no usable answer: not started, nothing, too short or long, bad address
    WIFI_NOTIFY_NOT_FOUND = 4,    // three searches did not find the printer
};
// Posted by the find thread to the page: set the box title (wParam) and the
// text (lParam) from these string numbers.
inline constexpr UINT WM_WIFI_CAPTIONS = WM_APP + 0x106;

// The wireless configuration program's answer on its standard output:
// 88 bytes, little-endian, ANSI texts.
struct WifiToolResult {
    LONG nStatus;     // 0 success; otherwise the failure shown by ShowWifiErrorMessage
    LONG bIpv4;       // not 0: the printer is at szIpv4, else at szIpv6
    CHAR szIpv4[16];  // dotted IPv4 address
    CHAR szIpv6[64];  // IPv6 address
};
static_assert(sizeof(WifiToolResult) == 88);

// 1 when the answer is usable: a status other than 0, or status 0 with an
// address of the kind bIpv4 names within its field.  address receives that
// address (UTF-16).
int CheckWifiToolResult(const WifiToolResult& result, std::u16string& address);
// The program's command line: the program and each argument in quotation
// marks, by Windows' argument rules (a quote or trailing backslashes inside
// an argument cannot end it); "" when longer than 1023 characters.
std::u16string BuildWifiToolCommandLine(const std::u16string& program, const std::u16string& model,
                                        const std::u16string& language, int mode);

// Pauses of the pages (milliseconds); the defaults are the product's, tests
// shorten the real-time ones.  Sleep and the timer run on the kernel's clock.
struct WifiTiming {
    DWORD timer = 1000;        // progress bar step
    DWORD resultPause = 5000;  // between the answer and the search
    DWORD searchPause = 3000;  // between searches
    DWORD answerGrace = 2000;  // real time: after the program ends, for the rest of its output
    DWORD pollMs = 20;         // real time: between looks at the pipe and the program
};
WifiTiming& Wifi_Timing();
// The searches the page runs (DefaultSearchOps when never set); tests inject.
void Wifi_SetSearchOps(std::function<SearchOps()> make);

// One start of the wireless configuration program: its process and thread
// handles and the read end of the pipe its standard output goes into.
// Closing the session (or its end) closes them all; the program is left to
// end by itself.
class WifiToolSession {
public:
    WifiToolSession() = default;
    ~WifiToolSession() { Close(); }
    WifiToolSession(const WifiToolSession&) = delete;
    WifiToolSession& operator=(const WifiToolSession&) = delete;

    // Starts the program (mode 0 from step 2, 1 from step 3) for the frame's
    // model and language, with its output into a new pipe; 1 when it started.
    // The handles of an earlier start are closed first.
    int Launch(const InstallNav& frame, int mode);
    // Closes the program's process, thread and pipe handles.
    void Close();
    // Closes the pipe's read end only: a program writing into it then gets a
    // closed pipe rather than waiting for a reader.
    void CloseOutput();
    HANDLE Output() const { return m_hPipeRead; }
    HANDLE Process() const { return m_processInfo.hProcess; }

private:
    HANDLE m_hPipeRead = nullptr;
    PROCESS_INFORMATION m_processInfo{};
};

class Dlg_AskShowWIFI : public CWizardPage {
public:
    // The frame, when pParent is one.
    explicit Dlg_AskShowWIFI(CWnd* pParent = nullptr);
    ~Dlg_AskShowWIFI() override;

    // Starts the wireless configuration program from step 2 (mode 0) in the
    // page's own session; 1 when it started.
    int LaunchWifiConfigTool(int mode);

    int m_nWifiChoice = 0;  // 0 yes, 1 no
    WifiToolSession m_tool;
    InstallNav* m_pFrame = nullptr;
    CStaticTrans m_ctlQuestion;
    CButton m_rdoYes, m_rdoNo;
    CxSkinButton m_btnBack, m_btnNext, m_btnCancel;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnBnClickedBack();
    void OnBnClickedNext();
    void OnBnClickedCancel();
    DECLARE_MESSAGE_MAP()
};

class Dlg_Wificonfig : public CWizardPage {
public:
    explicit Dlg_Wificonfig(InstallNav* frame);
    // This page keeps the dialog's own keys: it has no shared filter.
    BOOL PreTranslateMessage(MSG* pMsg) override { return CDialog::PreTranslateMessage(pMsg); }
    // Waits for the page's threads (a suspended find thread is let go to end).
    ~Dlg_Wificonfig() override;

    int FindPrinterByAddress();
    int ShowWifiErrorMessage();
    int AskRetryWifiSearch();
    static DWORD WINAPI ReadThreadProc(LPVOID page);
    static DWORD WINAPI FindThreadProc(LPVOID page);
    LRESULT OnWorkerNotify(WPARAM wParam, LPARAM lParam);

    InstallNav* m_pFrame;
    int m_bRetried = 0;
    std::atomic<int> m_bProgressActive{1};
    int m_nProgress = 0;
    std::vector<NetPrinterRecord> m_vecFound;
    WifiToolResult m_toolResult{};
    std::u16string m_reportedAddress;  // the answer's address, checked by the read thread
    HANDLE m_hReadThread = nullptr;
    HANDLE m_hFindThread = nullptr;
    UINT_PTR m_nTimerId = 0;
    CProgressCtrl m_ctlProgress;
    CStatic m_ctlTipBox, m_ctlTipText;
    // The program started by this page, and its output (closed with the
    // page, once its threads have ended).
    WifiToolSession m_tool;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnTimer(UINT_PTR nIDEvent);
    void OnShowWindow(BOOL bShow, UINT nStatus);
    LRESULT OnCaptions(WPARAM boxText, LPARAM text);
    DECLARE_MESSAGE_MAP()

private:
    void StopTimer();
    // Joins and closes a worker that has posted its last message.
    static void JoinThread(HANDLE& thread);
    // Back to the selection page after a failure.
    void ReturnToSelection();
    void FailWith249();
    std::atomic<bool> m_bClosing{false};
    bool m_bStarted = false;
};
