// Starts a program of the machine in use by its command line and waits for it
// to end, and for every program it started on the machine (a removal's
// self-delete batch), however long it takes.
#pragma once

#include <string>

#include "platform/win32.h"

namespace qmtest {

// The program's exit code; 9999 when it could not be started.
inline DWORD StartAndWait(std::u16string commandLine) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return 9999;
    WaitForSingleObject(pi.hProcess, INFINITE);
    winsim::Process_WaitMachinePrograms(winsim::Machine_Root(), pi.dwProcessId);
    DWORD code = 9998;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return code;
}

}  // namespace qmtest
