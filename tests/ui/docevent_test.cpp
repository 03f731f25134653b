// Document events: the result table, the status-monitor notice (a stand-in
// monitor window records what it receives) and its start when missing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/driver_setup.h"
#include "support/machine_fixture.h"
#include "ui/ui/docevent.h"
#include "platform/win32.h"

using namespace winsim;

namespace {

// One message the monitor window handled; for WM_COPYDATA the bytes are copied out of the
// COPYDATASTRUCT, so tests can read them after the handler has returned.
struct Received {
    UINT message;
    std::vector<BYTE> data;  // WM_COPYDATA's bytes
    ULONG_PTR dwData;
};
// Global because MonitorProc is a free window procedure with no pointer to the test; SetUp clears
// it, so each test starts with no messages.
std::vector<Received> g_received;

// Records only the start-doc notice and WM_COPYDATA. The notice is recorded and then still goes to
// DefWindowProcW, while WM_COPYDATA returns TRUE to report the data as taken.
LRESULT CALLBACK MonitorProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_STATUSMONITOR_STARTDOC) g_received.push_back({msg, {}, 0});
    if (msg == WM_COPYDATA) {
        const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lp);
        const BYTE* p = static_cast<const BYTE*>(cds->lpData);
        g_received.push_back({msg, std::vector<BYTE>(p, p + cds->cbData), cds->dwData});
        return TRUE;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

class DocEventTest : public MachineTest {
protected:
    // Turns on the virtual clock so that a wait for a hung window adds to GetTickCount64 without
    // real delay, then registers the monitor class that OpenMonitor's windows are made from.
    void SetUp() override {
        MachineTest::SetUp();
        InstallDriver();
        g_received.clear();
        Shell_ClearRequests();
        Clock_SetVirtual(true);
        WNDCLASSW wc{};
        wc.lpfnWndProc = MonitorProc;
        wc.lpszClassName = kStatusMonitorClass;
        RegisterClassW(&wc);
    }
    // Destroys the window before unregistering its class, and registers the program again with no
    // handler so that a start callback set by a test does not outlive it.
    void TearDown() override {
        if (monitor_) DestroyWindow(monitor_);
        UnregisterClassW(kStatusMonitorClass, nullptr);
        WCHAR path[MAX_PATH], dir[MAX_PATH];
        if (StatusMonitor_ProgramPath(path, dir)) Shell_RegisterProgram(Narrow(path), nullptr);
        Shell_ClearRequests();
        Clock_SetVirtual(false);
        MachineTest::TearDown();
    }
    // A zero-sized window without a parent; it takes sent messages at once, while posted ones wait
    // for Pump.
    void OpenMonitor() { monitor_ = CreateWindowExW(0, kStatusMonitorClass, u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr); }
    // A job of two blank pages on the queue; its id.
    int PrintJob(const char16_t* queue = kQueue) {
        // EXPECT rather than ASSERT, because the helper returns a value; a failed DC gives job 0,
        // which callers reject with ASSERT_GT.
        HDC hdc = CreateDCW(u"WINSPOOL", queue, nullptr, nullptr);
        EXPECT_NE(hdc, nullptr);
        if (!hdc) return 0;
        DOCINFOW di{sizeof(DOCINFOW), u"Notice", nullptr, nullptr, 0};
        // StartDocW's result is the job id that tests pass to the spooler.
        int job = StartDocW(hdc, &di);
        for (int i = 0; i < 2; ++i) {
            StartPage(hdc);
            EndPage(hdc);
        }
        EndDoc(hdc);
        DeleteDC(hdc);
        return job;
    }
    // Drains the thread's queue, which is the only way the posted start-doc notice reaches
    // MonitorProc.
    void Pump() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    }
    int Count(UINT msg) const {
        int n = 0;
        // The comparison adds 1 for each match and 0 otherwise.
        for (const Received& r : g_received) n += r.message == msg;
        return n;
    }
    HWND monitor_ = nullptr;
};

// Calls the driver with a null printer and DC for every event. CREATEDCPRE, STARTDOC, STARTPAGE,
// ENDPAGE and STARTDOCPOST expect 1, every other listed event expects 0, and the unlisted numbers
// 14 and -1 also give 0.
TEST_F(DocEventTest, ResultTable) {
    const struct {
        int event;
        int result;
    } cases[] = {
        {DOCUMENTEVENT_CREATEDCPRE, 1}, {DOCUMENTEVENT_CREATEDCPOST, 0}, {DOCUMENTEVENT_RESETDCPRE, 0},
        {DOCUMENTEVENT_RESETDCPOST, 0}, {DOCUMENTEVENT_STARTDOC, 1},     {DOCUMENTEVENT_STARTPAGE, 1},
        {DOCUMENTEVENT_ENDPAGE, 1},     {DOCUMENTEVENT_ENDDOC, 0},       {DOCUMENTEVENT_ABORTDOC, 0},
        {DOCUMENTEVENT_DELETEDC, 0},    {DOCUMENTEVENT_ESCAPE, 0},       {DOCUMENTEVENT_ENDDOCPOST, 0},
        {DOCUMENTEVENT_STARTDOCPOST, 1}, {14, 0},                        {-1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DrvDocumentEvent(nullptr, nullptr, c.event, 0, nullptr, 0, nullptr), c.result) << c.event;
    }
}

// With a window present, one job brings exactly one posted notice and one WM_COPYDATA, and no
// program start.
TEST_F(DocEventTest, RunningMonitorGetsOnePostAndTheQueueNamePerJob) {
    OpenMonitor();
    ASSERT_NE(monitor_, nullptr);
    ASSERT_GT(PrintJob(), 0);
    Pump();
    EXPECT_EQ(Count(WM_STATUSMONITOR_STARTDOC), 1);
    ASSERT_EQ(Count(WM_COPYDATA), 1);
    // The name travels in 520 bytes, zeros after it (it is sent, so it
    // arrives before the posted message is taken from the queue).
    const Received& copy = g_received[0].message == WM_COPYDATA ? g_received[0] : g_received[1];
    ASSERT_EQ(copy.data.size(), 520u);
    EXPECT_EQ(copy.dwData, 0u);
    std::u16string name(reinterpret_cast<const char16_t*>(copy.data.data()), 260);
    EXPECT_EQ(name.substr(0, name.find(u'\0')), std::u16string(kQueue));
    // From kQueue's length onward, no unit may be non-zero.
    EXPECT_EQ(name.find_first_not_of(u'\0', std::u16string(kQueue).size()), std::u16string::npos);
    EXPECT_TRUE(Shell_Requests().empty());  // nothing started
}

// With the class registered but no window, one hidden start request is made for the program in the
// system directory, with the system directory as its working directory. No handler is registered,
// so nothing starts, Pump delivers nothing, and the current directory must end as it began.
TEST_F(DocEventTest, MissingMonitorIsStartedOnceAndPrintingGoesOn) {
    WCHAR before[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, before);
    ASSERT_GT(PrintJob(), 0);
    std::vector<ShellRequest> r = Shell_Requests();
    ASSERT_EQ(r.size(), 1u);
    WCHAR system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    EXPECT_EQ(r[0].file, Narrow(system) + "\\" + Narrow(kStatusMonitorProgram));
    EXPECT_EQ(r[0].parameters, "-VQ2094");
    EXPECT_EQ(r[0].directory, Narrow(system));
    EXPECT_EQ(r[0].verb, "");
    EXPECT_EQ(r[0].show, SW_HIDE);
    EXPECT_FALSE(r[0].started);
    WCHAR after[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, after);
    EXPECT_EQ(std::u16string(after), std::u16string(before));
    Pump();
    EXPECT_TRUE(g_received.empty());
}

// The registered handler opens the window when the start is requested, so the first job's notice
// is delivered anyway. The second job finds the window, so the request count stays 1 while the
// copy count rises to 2.
TEST_F(DocEventTest, StartedMonitorReceivesTheNotice) {
    WCHAR path[MAX_PATH], dir[MAX_PATH];
    ASSERT_TRUE(StatusMonitor_ProgramPath(path, dir));
    // The program makes its window when it starts.
    Shell_RegisterProgram(Narrow(path), [this](const ShellRequest&) { OpenMonitor(); });
    ASSERT_GT(PrintJob(), 0);
    Pump();
    EXPECT_EQ(Shell_Requests().size(), 1u);
    EXPECT_EQ(Count(WM_STATUSMONITOR_STARTDOC), 1);
    EXPECT_EQ(Count(WM_COPYDATA), 1);
    // A second job finds the window: nothing more is started.
    ASSERT_GT(PrintJob(), 0);
    Pump();
    EXPECT_EQ(Shell_Requests().size(), 1u);
    EXPECT_EQ(Count(WM_COPYDATA), 2);
}

// A hung window must not block the job. Its bytes still reach the spooler, the virtual time spent
// is at most 100 ms above kStatusMonitorTimeoutMs, and no copy is recorded.
TEST_F(DocEventTest, HungMonitorDoesNotStopThePrinting) {
    OpenMonitor();
    Window_SetHung(monitor_, true);
    const ULONGLONG start = GetTickCount64();
    const int job = PrintJob();
    ASSERT_GT(job, 0);
    std::string bytes;
    EXPECT_TRUE(Spooler_JobBytes(static_cast<DWORD>(job), bytes));
    EXPECT_FALSE(bytes.empty());
    // The wait is bounded (the virtual clock counts it).
    EXPECT_LE(GetTickCount64() - start, 100u + kStatusMonitorTimeoutMs);
    Pump();
    EXPECT_EQ(Count(WM_COPYDATA), 0);
    // Clears the hang before TearDown destroys the window.
    Window_SetHung(monitor_, false);
}

}  // namespace
