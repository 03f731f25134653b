// Shell folders: the special folders of the current user and of the machine.
#pragma once

#include <string>

#include "../base/winerror.h"
#include "../base/wintypes.h"

#define CSIDL_DESKTOP 0x0000
#define CSIDL_PERSONAL 0x0005
#define CSIDL_DESKTOPDIRECTORY 0x0010
#define CSIDL_APPDATA 0x001a
#define CSIDL_LOCAL_APPDATA 0x001c
#define CSIDL_WINDOWS 0x0024
#define CSIDL_SYSTEM 0x0025
#define CSIDL_PROGRAM_FILES 0x0026
#define CSIDL_PROGRAM_FILESX86 0x002a
#define CSIDL_COMMON_APPDATA 0x0023
#define CSIDL_COMMON_DOCUMENTS 0x002e
#define CSIDL_FLAG_CREATE 0x8000
#define CSIDL_FLAG_DONT_VERIFY 0x4000
#define CSIDL_FLAG_MASK 0xff00

#define SHGFP_TYPE_CURRENT 0
#define SHGFP_TYPE_DEFAULT 1

extern "C" {
// Fills pszPath (MAX_PATH characters) with the folder, without a trailing
// backslash.  A folder that does not exist gives
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) unless CSIDL_FLAG_CREATE (creates
// it) or CSIDL_FLAG_DONT_VERIFY is given; an unknown CSIDL gives E_INVALIDARG.
WINAPI_EXPORT HRESULT SHGetFolderPathW(HWND hwnd, int csidl, HANDLE hToken, DWORD dwFlags, LPWSTR pszPath);
WINAPI_EXPORT BOOL SHGetSpecialFolderPathW(HWND hwnd, LPWSTR pszPath, int csidl, BOOL fCreate);
}

namespace winsim {
// Stand-in control for tests: make a folder (csidl without flags) fail with
// `hr`, or answer `path` instead of the machine's folder.  Shell_ResetFolders
// drops every rule (Machine_Create does not).
WINAPI_EXPORT void Shell_SetFolderFailure(int csidl, HRESULT hr = E_FAIL);
WINAPI_EXPORT void Shell_SetFolderPath(int csidl, const std::u16string& path);
WINAPI_EXPORT void Shell_ResetFolders();
}  // namespace winsim

// ---- In detail ----
// `shell/` — special folders (`SHGetFolderPathW`, `SHGetSpecialFolderPathW` with the `CSIDL_*`
// values the programs use) mapped to the machine's known folders; a folder can be made to fail or
// point elsewhere for a test (`Shell_SetFolderFailure`, `Shell_SetFolderPath`).
