// Version information of module files: the RT_VERSION resource (id 1) a
// module carries, read from its file without loading it, and the lookups in
// it.  The block is the VS_VERSIONINFO tree: each node a length, a value
// length, a type (1 text, 0 binary), a NUL-terminated key and its value, then
// its children, each part starting on a 4-byte boundary.
#pragma once

#include "../base/winerror.h"
#include "../base/wintypes.h"

typedef struct tagVS_FIXEDFILEINFO {
    DWORD dwSignature;  // 0xFEEF04BD
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
} VS_FIXEDFILEINFO;
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

#define VS_FFI_SIGNATURE 0xFEEF04BDL

extern "C" {
// The size of the file's version block; 0 with ERROR_FILE_NOT_FOUND (no such
// file) or ERROR_RESOURCE_DATA_NOT_FOUND / ERROR_RESOURCE_TYPE_NOT_FOUND (no
// version resource).  *lpdwHandle is set to 0.
WINAPI_EXPORT DWORD GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, LPDWORD lpdwHandle);
// Copies up to dwLen bytes of the version block.
WINAPI_EXPORT BOOL GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData);
// "\" gives the VS_FIXEDFILEINFO, "\VarFileInfo\Translation" the language and
// code-page pairs (bytes), "\StringFileInfo\<lang><cp>\<name>" a text (its
// length in characters with the terminator).  Keys match without regard to
// case.  FALSE for a path the block does not hold or a damaged block.
WINAPI_EXPORT BOOL VerQueryValueW(LPCVOID pBlock, LPCWSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen);
}

// ---- In detail ----
// `version/` — `GetFileVersionInfoSizeW`, `GetFileVersionInfoW` and `VerQueryValueW` over the
// RT_VERSION resource a module file carries (a resource library, or a program or module with its
// resources appended as the setup program's are); the resource compiler writes it from a
// `VERSIONINFO` block. `CopyFileExW` (files) records its flags (`Files_CopyExCalls`).
// `HKEY_CLASSES_ROOT` (registry) is a view: a key is the user's (HKCU\Software\Classes) when the
// user has it, else the machine's (HKLM\Software\Classes). The package's self-registering modules
// (`platform/kernel/regserver.cpp`: the browser control and the push-scan library) record each
// `DllRegisterServer` call and answer a scripted result (`Registration_*`, kernel). `ShellExecuteW`
// on a local .exe enters it in the process table (`Process_Enter`), where the removal finds and
// ends it.
