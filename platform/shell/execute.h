// ShellExecuteA and ShellExecuteW: the stand-in starts nothing; it records
// each request (web links, documents) for the tests to read.
#pragma once

#include <string>
#include <vector>

#include "../base/wintypes.h"

extern "C" {
// Recorded; the result is 42 (above 32: success), or SE_ERR_NOASSOC (31)
// when no file is given.
WINAPI_EXPORT HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters,
                                      LPCSTR lpDirectory, INT nShowCmd);
WINAPI_EXPORT HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters,
                                      LPCWSTR lpDirectory, INT nShowCmd);
}

#define SE_ERR_NOASSOC 31

namespace winsim {

struct ShellRequest {
    std::string verb, file, parameters, directory;  // UTF-8; "" for none
    int show = 0;
    bool wide = false;  // ShellExecuteW
};
WINAPI_EXPORT std::vector<ShellRequest> Shell_Requests();
WINAPI_EXPORT void Shell_ClearRequests();

}  // namespace winsim
