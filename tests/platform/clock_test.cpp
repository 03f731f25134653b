// The machine's clock, virtual: a timer fires at its due time and no earlier
// (an idle message loop moves the clock on to it), a wait times out once its
// time has passed on the clock while a thread ending ends it at once, the
// UI script's wait counts on the clock, and every process of a machine with
// a virtual clock shares that one clock.
//
// The waits here span an hour or more of the clock: one that waited for its
// time to pass for real would outlast any run of these tests, so comparing
// the real time taken with the clock's is a bound no load reaches.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/windows/uidriver.h"
#include "support/dialog_template.h"
#include "support/machine_fixture.h"

using namespace winsim;

namespace {

using Real = std::chrono::steady_clock;

double SecondsSince(Real::time_point begin) { return std::chrono::duration<double>(Real::now() - begin).count(); }

constexpr ULONGLONG kHour = 3600000;  // ms

// Less real time passed since begin than the clock moved (ms).
::testing::AssertionResult TookLessThanTheClock(Real::time_point begin, ULONGLONG clockMs) {
    const double real = SecondsSince(begin), clock = clockMs / 1000.0;
    if (real < clock) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << real << " s of real time for " << clock << " s of the clock";
}

class ClockTest : public MachineTest {
protected:
    void TearDown() override {
        Clock_SetVirtual(false);
        unsetenv("QM_UI_SCRIPT");
        MachineTest::TearDown();
    }
};

std::vector<std::pair<UINT_PTR, ULONGLONG>> g_fired;  // timer id, the clock when it fired

TEST_F(ClockTest, IdleMessageLoopFiresEachTimerAtItsDueTime) {
    Clock_SetVirtual(true, 5000);
    g_fired.clear();
    auto record = [](HWND, UINT, UINT_PTR id, DWORD) { g_fired.emplace_back(id, GetTickCount64()); };
    const UINT_PTR slow = SetTimer(nullptr, 0, 5 * kHour / 2, record);
    const UINT_PTR fast = SetTimer(nullptr, 0, kHour, record);
    const auto begin = Real::now();
    MSG m{};
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
        EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
        DispatchMessageW(&m);
    }
    // Each interval counts from the one taken.
    EXPECT_EQ(g_fired, (std::vector<std::pair<UINT_PTR, ULONGLONG>>{{fast, 5000 + kHour},
                                                                    {fast, 5000 + 2 * kHour},
                                                                    {slow, 5000 + 5 * kHour / 2},
                                                                    {fast, 5000 + 3 * kHour}}));
    EXPECT_TRUE(TookLessThanTheClock(begin, 3 * kHour));

    // A message posted meanwhile comes first, the clock unmoved.
    PostMessageW(nullptr, WM_APP, 0, 0);
    ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_APP));
    EXPECT_EQ(GetTickCount64(), 5000 + 3 * kHour);
    KillTimer(nullptr, slow);
    KillTimer(nullptr, fast);
}

DWORD WINAPI UntilReleased(LPVOID param) {
    auto* release = static_cast<std::atomic<bool>*>(param);
    while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 7;
}

TEST_F(ClockTest, WaitTimesOutOnTheClockAndEndsAtOnceWhenTheThreadEnds) {
    Clock_SetVirtual(true, 5000);
    std::atomic<bool> release{false};
    HANDLE thread = CreateThread(nullptr, 0, UntilReleased, &release, 0, nullptr);
    ASSERT_NE(thread, nullptr);

    // Another thread moves the clock to the wait's end: it times out then,
    // not an hour later, and the clock shows only the mover's hour.
    auto begin = Real::now();
    std::thread mover([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Clock_Advance(kHour);
    });
    EXPECT_EQ(WaitForSingleObject(thread, kHour), static_cast<DWORD>(WAIT_TIMEOUT));
    mover.join();
    EXPECT_TRUE(TookLessThanTheClock(begin, kHour));
    EXPECT_EQ(GetTickCount64(), 5000 + kHour);

    // With no one to move the clock, the wait's time passing for real ends
    // it, and the clock shows that time gone.
    EXPECT_EQ(WaitForSingleObject(thread, 100), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(GetTickCount64(), 5100 + kHour);
    EXPECT_EQ(WaitForSingleObject(thread, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(GetTickCount64(), 5100 + kHour);

    // The thread ending ends the wait, long before its hour; the clock stays.
    begin = Real::now();
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        release = true;
    });
    EXPECT_EQ(WaitForSingleObject(thread, kHour), static_cast<DWORD>(WAIT_OBJECT_0));
    releaser.join();
    EXPECT_TRUE(TookLessThanTheClock(begin, kHour));
    EXPECT_EQ(GetTickCount64(), 5100 + kHour);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 7u);
    CloseHandle(thread);
}

INT_PTR CALLBACK EndsAfterAnHour(HWND h, UINT msg, WPARAM, LPARAM) {
    if (msg == WM_INITDIALOG) {
        SetTimer(h, 1, kHour, nullptr);
        return TRUE;
    }
    if (msg == WM_TIMER) {
        g_fired.emplace_back(1, GetTickCount64());
        EndDialog(h, IDOK);
        return TRUE;
    }
    return FALSE;
}

TEST_F(ClockTest, ScriptWaitCountsOnTheClockUntilTheWindowCloses) {
    const std::vector<BYTE> t = TemplateBuilder(WS_POPUP | WS_CAPTION, 100, 50, u"Closes itself").Build();
    const std::string script = root_ + "/wait.ui";
    std::ofstream(script) << "wait 3599999\nwait 86400000\n";
    setenv("QM_UI_SCRIPT", script.c_str(), 1);
    Ui_Reset();
    Clock_SetVirtual(true, 5000);
    g_fired.clear();
    const auto begin = Real::now();
    // The first wait ends a moment before the timer is due; the second as
    // the timer ends the dialog, not a day later.
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(t.data()), nullptr,
                                      EndsAfterAnHour, 0),
              IDOK);
    EXPECT_EQ(g_fired, (std::vector<std::pair<UINT_PTR, ULONGLONG>>{{1, 5000 + kHour}}));
    EXPECT_EQ(GetTickCount64(), 5000 + kHour);
    EXPECT_TRUE(TookLessThanTheClock(begin, kHour));
    const std::vector<std::string> trace = Trace_Lines();
    EXPECT_NE(std::find(trace.begin(), trace.end(), "ui: wait 3599999"), trace.end());
    EXPECT_NE(std::find(trace.begin(), trace.end(), "ui: wait 86400000"), trace.end());
}

// Runs C:\Windows\System32\timeout.exe with the arguments; its exit code.
int Timeout(const std::u16string& arguments) {
    std::u16string line = u"timeout.exe " + arguments;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(u"C:\\Windows\\System32\\timeout.exe", line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &si, &pi))
        return -2;
    const int code = Process_Wait(pi.hProcess);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}

TEST_F(ClockTest, EveryProcessOfAMachineWithAVirtualClockSharesIt) {
    ASSERT_TRUE(Machine_PlaceSystemPrograms(QM_SYSTEM_PROGRAM));
    Machine_Settings().virtualClock = true;
    ASSERT_TRUE(Machine_SaveSettings());
    EXPECT_TRUE(Clock_IsVirtual());
    EXPECT_EQ(GetTickCount64(), 1000000u);  // where a machine's clock starts
    Sleep(500);

    // The program waits an hour on the machine's clock: this process sees it
    // pass, in far less real time.
    const auto begin = Real::now();
    EXPECT_EQ(Timeout(u"/t 3600 /nobreak"), 0);
    EXPECT_TRUE(TookLessThanTheClock(begin, kHour));
    EXPECT_EQ(GetTickCount64(), 1000500 + kHour);
    // Selected again (as a new process selects it), the clock goes on.
    ASSERT_TRUE(Machine_Use(root_));
    EXPECT_EQ(GetTickCount64(), 1000500 + kHour);
    // A command line it does not take changes nothing.
    for (const char16_t* bad : {u"", u"/t", u"/t x", u"/t 5 /q", u"/t 123456"}) {
        SCOPED_TRACE(Narrow(bad));
        EXPECT_EQ(Timeout(bad), 1);
    }
    EXPECT_EQ(GetTickCount64(), 1000500 + kHour);

    // The setting off: every process is back on the real clock.
    Machine_Settings().virtualClock = false;
    ASSERT_TRUE(Machine_SaveSettings());
    EXPECT_FALSE(Clock_IsVirtual());
    const ULONGLONG real = GetTickCount64();
    EXPECT_EQ(Timeout(u"/T 1"), 0);
    EXPECT_GE(GetTickCount64() - real, 1000u);
}

}  // namespace
