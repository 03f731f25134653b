// The machine's process table: the programs that run on the simulated
// machine, as the process-status calls list them.  The table holds the
// program that uses the stand-in (listed, never ended) and the entries that
// tests add; ending an entry only takes it out of the table -- the stand-in
// never acts on a host process.
#pragma once

#include <string>
#include <vector>

#include "../base/winerror.h"
#include "../base/wintypes.h"

#define PROCESS_TERMINATE 0x0001
#define PROCESS_VM_READ 0x0010
#define PROCESS_QUERY_INFORMATION 0x0400
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000
#ifndef SYNCHRONIZE
#define SYNCHRONIZE 0x00100000L
#endif
#define PROCESS_ALL_ACCESS 0x001FFFFF

extern "C" {
// Fills up to cb / 4 identifiers in table order; *lpcbNeeded receives the
// bytes written (a full buffer means the list may go on).
WINAPI_EXPORT BOOL EnumProcesses(DWORD* lpidProcess, DWORD cb, LPDWORD lpcbNeeded);
// ERROR_INVALID_PARAMETER for 0 or an identifier not in the table,
// ERROR_ACCESS_DENIED for a process that refuses opening.
WINAPI_EXPORT HANDLE OpenProcess(DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwProcessId);
// One module per process: its main program.  Needs PROCESS_QUERY_INFORMATION
// and PROCESS_VM_READ.
WINAPI_EXPORT BOOL EnumProcessModules(HANDLE hProcess, HMODULE* lphModule, DWORD cb, LPDWORD lpcbNeeded);
// Copies up to nSize - 1 characters of the module's file name (without its
// folder) and returns the count copied, 0 on failure.
WINAPI_EXPORT DWORD GetModuleBaseNameW(HANDLE hProcess, HMODULE hModule, LPWSTR lpBaseName, DWORD nSize);
// Needs PROCESS_TERMINATE; a process that refuses ending gives ERROR_ACCESS_DENIED.
WINAPI_EXPORT BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode);
}

namespace winsim {

struct ProcessEntry {
    DWORD id = 0;
    std::u16string mainModule;  // Windows path or bare name of its program
    bool openable = true;       // OpenProcess grants access
    bool terminable = true;     // TerminateProcess may end it
};
struct ProcessTermination {
    DWORD id;
    std::u16string mainModule;
    UINT exitCode;
};

// Adds (or replaces, by id) an entry at the end of the table.
WINAPI_EXPORT void Process_Add(const ProcessEntry& entry);
// Enters a program started on the machine (ShellExecuteW) with an id of its
// own, above every id in the table; returns the id.
WINAPI_EXPORT DWORD Process_Enter(const std::u16string& mainModule);
// The table as EnumProcesses lists it: the program itself first, then the
// added entries in their order.
WINAPI_EXPORT std::vector<ProcessEntry> Process_List();
// The processes ended through TerminateProcess, in order.
WINAPI_EXPORT std::vector<ProcessTermination> Process_Terminations();
// Empties the table of added entries and the record (also done when another
// machine is selected).
WINAPI_EXPORT void Process_Reset();

}  // namespace winsim

// ---- In detail ----
// `kernel/psapi` — the machine's process table (`EnumProcesses` limited by the caller's buffer,
// `OpenProcess` refused per process, `EnumProcessModules`, `GetModuleBaseNameW`,
// `TerminateProcess`): the running program and the entries tests add (`Process_Add`); ending an
// entry only takes it out of the table and records it, never a host process. `security/` also holds
// the privileges (`LookupPrivilegeValueW`, `AdjustTokenPrivileges` with `TOKEN_ADJUST_PRIVILEGES`,
// recorded), and `windows/shutdown` records `ExitWindowsEx` (flags, reason, whether the shutdown
// privilege was enabled) without acting on the host.
