// Initialization files (INI and INF): GetPrivateProfileStringW.
#pragma once

#include "../base/wintypes.h"

extern "C" {
// The value of key in section of the file (a bare file name is looked for in
// the Windows folder).  Sections and keys are matched without case; the value
// is trimmed and loses one pair of enclosing quotes.  A missing file,
// section or key gives the default (an empty text for none).  With no
// section: the section names, with no key: the section's key names, each
// ended by a NUL and the list by a second NUL.  The text is cut to nSize
// characters with its NUL (nSize - 1 returned; nSize - 2 for lists).  Files
// are UTF-16 with a byte-order mark, or ANSI.
WINAPI_EXPORT DWORD GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault,
                                             LPWSTR lpReturnedString, DWORD nSize, LPCWSTR lpFileName);
}

// ---- In detail ----
// `profile/` — `GetPrivateProfileStringW` over INI and INF files (UTF-16 with a byte-order mark or
// ANSI; a bare file name is in the Windows folder). `shell/execute` —
// `ShellExecuteA`/`ShellExecuteW` are recorded (`Shell_Requests`) and start nothing but the
// programs a test registers (`Shell_RegisterProgram`: a function run for that Windows path); a
// local absolute path that names no file fails with `SE_ERR_FNF`.
