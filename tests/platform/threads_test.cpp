// Kernel threads and waits: real threads behind thread handles, waits with
// and without a time-out on thread and process handles, exit codes and the
// handle table's counts by kind.
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>

#include "platform/kernel/process.h"
#include "script_program.h"
#include "support/machine_fixture.h"

namespace {

// Threads adds nothing to ScriptProgramTest, so these tests share its setup and its Program helper
// under a suite name of their own.
class Threads : public ScriptProgramTest {};

// Gate holds the routine at a point the test chooses: the routine records its thread id, blocks on
// opened until the test calls open.set_value, then sets passed. The shared future is taken from
// the promise when the Gate is built, so set_value may come before or after the routine starts
// waiting.
struct Gate {
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    std::atomic<DWORD> ranOn{0};
    std::atomic<bool> passed{false};  // the routine's last touch of the gate
};

// Runs on the created thread; its return value 42 becomes the thread's exit code, which the first
// test reads back through GetExitCodeThread.
DWORD WINAPI GatedRoutine(LPVOID p) {
    auto* g = static_cast<Gate*>(p);
    g->ranOn = GetCurrentThreadId();
    g->opened.wait();
    g->passed = true;
    return 42;
}

TEST_F(Threads, ThreadHandleSignalsWhenTheRoutineReturns) {
    // Counting before creating lets the test compare differences, so thread handles left open
    // elsewhere do not change the result.
    const size_t before = winsim::Handle_CountKind("thread");
    Gate gate;
    DWORD id = 0;
    HANDLE h = CreateThread(nullptr, 0, GatedRoutine, &gate, 0, &id);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(winsim::Handle_CountKind("thread"), before + 1);
    // The routine is parked on the gate, so a 20 ms wait has to time out and the exit code still
    // reads STILL_ACTIVE.
    EXPECT_EQ(WaitForSingleObject(h, 20), static_cast<DWORD>(WAIT_TIMEOUT));
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(h, &code));
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    // Opening the gate lets the routine return; until then the infinite wait below could not
    // finish.
    gate.open.set_value();
    EXPECT_EQ(WaitForSingleObject(h, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(h, 0), static_cast<DWORD>(WAIT_OBJECT_0));  // stays signalled
    EXPECT_EQ(gate.ranOn.load(), id);
    ASSERT_TRUE(GetExitCodeThread(h, &code));
    EXPECT_EQ(code, 42u);
    // Closing the only handle removes the thread's entry, so the count is back at its start and
    // the same handle value then fails as invalid.
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(winsim::Handle_CountKind("thread"), before);
    SetLastError(0);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(Threads, SuspendedThreadRunsOnlyAfterResumeAndClosingDoesNotStopIt) {
    Gate gate;
    // With CREATE_SUSPENDED the routine must not start, so ranOn is still 0 after the timed-out
    // wait.
    HANDLE h = CreateThread(nullptr, 0, GatedRoutine, &gate, CREATE_SUSPENDED, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(WaitForSingleObject(h, 20), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(gate.ranOn.load(), 0u);
    // ResumeThread answers the suspend count it found: 1 on the call that starts the thread, 0 on
    // a second call when it already runs.
    EXPECT_EQ(ResumeThread(h), 1u);
    EXPECT_EQ(ResumeThread(h), 0u);
    EXPECT_TRUE(CloseHandle(h));  // the thread goes on without its handle
    gate.open.set_value();
    // Without a handle to wait on, the gate must outlive the routine's use of it.
    while (!gate.passed.load()) Sleep(1);
}

TEST_F(Threads, BadArgumentsAndHandlesOfOtherKinds) {
    SetLastError(0);
    // A null start routine is refused with ERROR_INVALID_PARAMETER and gives no handle.
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    ASSERT_NE(mutex, nullptr);
    DWORD code = 0;
    SetLastError(0);
    // A mutex handle is valid but of another kind, which GetExitCodeThread reports as
    // ERROR_INVALID_HANDLE.
    EXPECT_FALSE(GetExitCodeThread(mutex, &code));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(GetExitCodeProcess(nullptr, &code));
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
    EXPECT_TRUE(CloseHandle(mutex));
}

TEST_F(Threads, ProcessAndItsThreadHandleSignalWhenTheProcessEnds) {
    // quick ends at once with exit code 3; slow replaces its shell with a 30 second sleep, so it
    // lives until killed.
    std::u16string quick = Program(u"three.exe", "exit 3");
    std::u16string slow = Program(u"slow.exe", "exec sleep 30");
    // Each CreateProcessW adds one process handle and one thread handle, hence the +2 checks after
    // the two launches.
    const size_t processes = winsim::Handle_CountKind("process"), threads = winsim::Handle_CountKind("thread");
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION a{}, b{};
    ASSERT_TRUE(CreateProcessW(quick.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &a));
    ASSERT_TRUE(CreateProcessW(slow.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &b));
    EXPECT_EQ(winsim::Handle_CountKind("process"), processes + 2);
    EXPECT_EQ(winsim::Handle_CountKind("thread"), threads + 2);

    // The primary thread handle is signalled when the process ends; by then the process handle
    // answers a zero time-out wait at once, and both report exit code 3.
    EXPECT_EQ(WaitForSingleObject(a.hThread, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(a.hProcess, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(a.hProcess, &code));
    EXPECT_EQ(code, 3u);
    ASSERT_TRUE(GetExitCodeThread(a.hThread, &code));
    EXPECT_EQ(code, 3u);

    // Still running after 30 ms, so the wait times out and the exit code reads STILL_ACTIVE.
    EXPECT_EQ(WaitForSingleObject(b.hProcess, 30), static_cast<DWORD>(WAIT_TIMEOUT));
    ASSERT_TRUE(GetExitCodeProcess(b.hProcess, &code));
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    ::kill(static_cast<pid_t>(b.dwProcessId), SIGKILL);
    // After SIGKILL on the host pid taken from dwProcessId, the infinite wait has to return
    // signalled rather than hang.
    EXPECT_EQ(WaitForSingleObject(b.hProcess, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));

    // Closing all four handles brings both kind counts back to the values taken before the
    // launches.
    for (HANDLE h : {a.hProcess, a.hThread, b.hProcess, b.hThread}) EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(winsim::Handle_CountKind("process"), processes);
    EXPECT_EQ(winsim::Handle_CountKind("thread"), threads);
}

}  // namespace
