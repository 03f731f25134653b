// Process-level services: the command line and its splitting, the program's
// own path, and named mutexes shared by every process of a machine.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "../base/winerror.h"
#include "../base/wintypes.h"

#ifndef ERROR_NOT_OWNER
#define ERROR_NOT_OWNER 288L
#endif
#define MUTEX_ALL_ACCESS 0x1F0001
#define SYNCHRONIZE 0x00100000L

typedef struct _SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;

#define STARTF_USESHOWWINDOW 0x00000001
#define STARTF_USESTDHANDLES 0x00000100
typedef struct _STARTUPINFOW {
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop;
    LPWSTR lpTitle;
    DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput, hStdOutput, hStdError;
} STARTUPINFOW, *LPSTARTUPINFOW;
static_assert(sizeof(STARTUPINFOW) == 104);
#define CREATE_SUSPENDED 0x00000004
#define CREATE_NO_WINDOW 0x08000000
#define STACK_SIZE_PARAM_IS_A_RESERVATION 0x00010000
#define WAIT_OBJECT_0 0x00000000L
#define WAIT_TIMEOUT 258L
#define WAIT_FAILED 0xFFFFFFFF
#define STILL_ACTIVE 259
typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID lpThreadParameter);

typedef struct _PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
} PROCESS_INFORMATION, *LPPROCESS_INFORMATION;

extern "C" {
WINAPI_EXPORT LPWSTR GetCommandLineW(void);
// Starts a program of the machine as a real process on the same machine; its
// GetCommandLineW returns lpCommandLine exactly.  The program is
// lpApplicationName, or the command line's first argument.  With
// STARTF_USESTDHANDLES the child's standard input, output and error are the
// given handles when bInheritHandles is set and the handle is inheritable
// (else the null device); without it the child shares this process's
// streams.  With bInheritHandles every inheritable named mutex handle
// reaches the child too (the name lives while the child does); no other
// handle does.
WINAPI_EXPORT BOOL CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine,
                                  LPSECURITY_ATTRIBUTES lpProcessAttributes, LPSECURITY_ATTRIBUTES lpThreadAttributes,
                                  BOOL bInheritHandles, DWORD dwCreationFlags, LPVOID lpEnvironment,
                                  LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW lpStartupInfo,
                                  LPPROCESS_INFORMATION lpProcessInformation);
// Splits a command line by Windows' rules; the array and its strings are one
// LocalAlloc block (free it with LocalFree).  An empty line gives the
// program's path.
WINAPI_EXPORT LPWSTR* CommandLineToArgvW(LPCWSTR lpCmdLine, int* pNumArgs);

// Named mutexes live for the machine: a name exists while any process holds a
// handle to it, and is freed when the last handle closes or its process ends.
// A handle is inheritable when lpMutexAttributes says so (or after
// SetHandleInformation): a child started with handle inheritance holds it.
WINAPI_EXPORT HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCWSTR lpName);
WINAPI_EXPORT HANDLE OpenMutexW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
WINAPI_EXPORT BOOL ReleaseMutex(HANDLE hMutex);

// Threads are real threads of this process.  Closing a thread's handle does
// not end the thread; the handle of an ended thread stays signalled.
WINAPI_EXPORT HANDLE CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                                  LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter, DWORD dwCreationFlags,
                                  LPDWORD lpThreadId);
WINAPI_EXPORT DWORD ResumeThread(HANDLE hThread);
WINAPI_EXPORT BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);
WINAPI_EXPORT BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode);
// Thread and process handles are the waitable ones here (a process's thread
// handle is signalled when the process ends); any other handle gives
// WAIT_FAILED with ERROR_INVALID_HANDLE.  Time-outs are real milliseconds.
WINAPI_EXPORT DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
}

namespace winsim {
// The command line GetCommandLineW reports (default: the program's Windows
// path, quoted, followed by the host arguments).
WINAPI_EXPORT void Process_SetCommandLine(const std::u16string& line);
// When the running host program lies inside the machine, its Windows path
// becomes the program's path (GetModuleFileNameW(NULL)) for this process.
WINAPI_EXPORT bool Process_AdoptHostProgram();
// Whether a live process of the machine runs from this host file (its
// program adopted with Process_AdoptHostProgram): such a file cannot be
// deleted.
WINAPI_EXPORT bool Process_ImageInUse(const std::string& hostPath);
// For tests: keeps the host file in use as a live program's own would be
// (DeleteFileW refuses it) until Process_ReleaseImage; -1 when it cannot.
WINAPI_EXPORT int Process_HoldImage(const std::string& hostPath);
WINAPI_EXPORT void Process_ReleaseImage(int hold);
// Waits until no live process of the machine runs from this host file
// (however long that takes; at once when none does).
WINAPI_EXPORT void Process_WaitImageFree(const std::string& hostPath);
// A program running on a machine, as the machine's table of programs
// (<root>/images) holds it: every program CreateProcessW started there, and
// every program of the machine started from outside it.
struct MachineProgram {
    std::string entry;                   // its entry's host path
    std::string image;                   // its program's host path
    unsigned long pid = 0;               // 0 when not known
    std::vector<unsigned long> parents;  // the processes that started it, nearest first
};
// The programs running on the machine at the host folder `root` now.
WINAPI_EXPORT std::vector<MachineProgram> Process_MachinePrograms(const std::string& root);
// The programs named as a person reads them: "C:\Windows\System32\cmd.exe
// (process 1234), ...".
WINAPI_EXPORT std::string Process_MachineProgramsText(const std::string& root,
                                                      const std::vector<MachineProgram>& programs);
// Waits until no program runs on the machine at `root` that the process
// `startedBy` started, itself or through others (0: no program at all),
// however long that takes; `waiting` is called once with those it waits
// for, if any.  Whether it waited.
WINAPI_EXPORT bool Process_WaitMachinePrograms(
    const std::string& root, unsigned long startedBy = 0,
    const std::function<void(const std::vector<MachineProgram>&)>& waiting = {});
// Command lines CreateProcessW started in this process, in order.
WINAPI_EXPORT std::vector<std::u16string> Process_Started();
WINAPI_EXPORT void Process_ClearStarted();
// Waits for a process CreateProcessW started (its handle); its exit code, or
// -1.  Closing the handle does not wait.  (Open handles by kind, "thread" and
// "process" among them: Handle_CountKind in files.h.)
WINAPI_EXPORT int Process_Wait(HANDLE process);
// Makes the next CreateMutexW calls of this process fail (ERROR_ACCESS_DENIED);
// a process started with QM_MUTEX_CREATE_FAILS=1 fails them too, and one
// started with QM_MUTEX_CREATE_FAILS=<n> (n > 1) fails them with error n.
WINAPI_EXPORT void Mutex_SetCreateFailure(bool fail);
}  // namespace winsim

// ---- In detail ----
// `kernel/process` — `GetCommandLineW` and `CommandLineToArgvW` (Windows' splitting rules), the
// program's own path (`Process_AdoptHostProgram`: a program file that lies inside the machine is
// its own `GetModuleFileNameW(NULL)`), `ExitProcess` (a test may intercept it), and named mutexes
// shared by every process of a machine (`CreateMutexW`, `OpenMutexW`, `ReleaseMutex`): a name is a
// file under `<root>/mutexes/` held with a shared lock while any handle is open, so it is freed on
// close or when the process ends; an inheritable handle's lock goes with a child that
// `CreateProcessW` starts with handle inheritance, and lives until that child ends too. The
// machine's table of programs (`<root>/images`): each running program's entry, held locked for its
// life, made by `CreateProcessW` before the child starts (or by `Process_AdoptHostProgram` for a
// program started from outside the machine); `Process_MachinePrograms` lists them and
// `Process_WaitMachinePrograms` waits for those a process started. The builtin module "kernel32.dll" exports `GetNativeSystemInfo`;
// machine settings give the architecture, a non-NT platform, `SM_SERVERR2`, failing version queries
// and an unopenable token.
//
// `kernel/process` threads — `CreateThread` runs a real thread (`CREATE_SUSPENDED` waits for
// `ResumeThread`); `WaitForSingleObject` waits on thread and process handles with a time-out (on a
// virtual clock it ends once that clock has passed the time-out, or when the time-out has passed
// for real, the clock then moved to its end; a started process's thread handle is signalled when
// the process ends);
// `GetExitCodeThread` and `GetExitCodeProcess` answer `STILL_ACTIVE` until then. Closing a handle
// never ends what it names; `Handle_CountKind("thread")` and `("process")` count the open ones.
// `Module_SetOwnHandleFailure` makes `GetModuleHandleW(NULL)` fail for a test. The window layer's
// progress bar ("msctls_progress32": range, step, position clamped to the range, stepping past the
// top starts over) is read through `Ui_State` (`rangeLow`, `rangeHigh`, `pos`, `step`); MFC's
// `CProgressCtrl` wraps it.
