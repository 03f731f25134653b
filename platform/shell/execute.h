// ShellExecuteA and ShellExecuteW: the stand-in records each request (web
// links, documents, programs) for the tests to read.  A program a test has
// registered runs (its function is called); "open" on a local .bat or .cmd
// file starts the machine's System32\cmd.exe on it, not waiting for it (when
// the machine has one: Machine_PlaceSystemPrograms); "open" on a local .exe
// file of the machine enters it in the process table (Process_Enter), where
// the programs that end processes by name find it; nothing else is started.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "../base/wintypes.h"

extern "C" {
// Recorded; the result is 42 (above 32: success), SE_ERR_NOASSOC (31) when
// no file is given, or SE_ERR_FNF (2) when the file is a local absolute path
// ("C:\...") that names no file of the machine and no registered program.
WINAPI_EXPORT HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters,
                                      LPCSTR lpDirectory, INT nShowCmd);
WINAPI_EXPORT HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters,
                                      LPCWSTR lpDirectory, INT nShowCmd);
}

#define SE_ERR_FNF 2
#define SE_ERR_NOASSOC 31

namespace winsim {

struct ShellRequest {
    std::string verb, file, parameters, directory;  // UTF-8; "" for none
    int show = 0;
    bool wide = false;  // ShellExecuteW
    bool started = false;  // a registered program ran
    HWND owner = nullptr;  // the window given as owner
    DWORD processId = 0;   // the process-table entry of a started .exe, else 0
};
WINAPI_EXPORT std::vector<ShellRequest> Shell_Requests();
WINAPI_EXPORT void Shell_ClearRequests();

// A program that runs when ShellExecute names it by its Windows path (any
// case): run gets the request, on the caller's thread, before the call
// returns.  An empty function removes the registration.
using ShellProgram = std::function<void(const ShellRequest&)>;
WINAPI_EXPORT void Shell_RegisterProgram(const std::string& windowsPath, ShellProgram run);

}  // namespace winsim
