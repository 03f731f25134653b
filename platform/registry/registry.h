// The registry of the simulated machine, kept as <root>/registry.reg in
// regedit's export format (written after every change, re-read when another
// process changed it).  A change whose file cannot be written fails
// (ERROR_CANTWRITE) and is not made: the registry stays as the file holds it.  Key and value names match without regard to case and
// keep the case they were created with.  A file that is not a registry
// export, or cannot be read, is refused: every call fails as on a damaged
// hive and the file is never written over (Registry_Problem says why).  So
// is a machine whose file is missing (the file is made with the machine,
// never anew) or is not a regular file (a named pipe is not waited on).
#pragma once

#include <string>

#include "../base/winerror.h"
#include "../base/wintypes.h"

#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)((LONG)0x80000000))
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)((LONG)0x80000001))
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)((LONG)0x80000002))
#define HKEY_USERS ((HKEY)(ULONG_PTR)((LONG)0x80000003))

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_MULTI_SZ 7
#define REG_QWORD 11

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_WOW64_64KEY 0x0100
#define KEY_WOW64_32KEY 0x0200
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_EXECUTE 0x20019
#define KEY_ALL_ACCESS 0xF003F
#define REG_OPTION_NON_VOLATILE 0
#define REG_CREATED_NEW_KEY 1
#define REG_OPENED_EXISTING_KEY 2

typedef DWORD REGSAM;

extern "C" {
WINAPI_EXPORT LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
WINAPI_EXPORT LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                                   REGSAM samDesired, LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                                   LPDWORD lpdwDisposition);
WINAPI_EXPORT LONG RegCloseKey(HKEY hKey);
WINAPI_EXPORT LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                    LPBYTE lpData, LPDWORD lpcbData);
WINAPI_EXPORT LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                                  DWORD cbData);
WINAPI_EXPORT LONG RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);
// Refuses (ERROR_ACCESS_DENIED) a key that still has subkeys.
WINAPI_EXPORT LONG RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);
WINAPI_EXPORT LONG RegDeleteKeyExW(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired, DWORD Reserved);
WINAPI_EXPORT LONG RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey);
WINAPI_EXPORT LONG RegEnumKeyW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, DWORD cchName);
WINAPI_EXPORT LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                                 LPWSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime);
WINAPI_EXPORT LONG RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName,
                                 LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
WINAPI_EXPORT LONG RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                                    LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                                    LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                                    LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime);
}

namespace winsim {
// The whole registry as regedit would export it (UTF-8).
WINAPI_EXPORT std::string Registry_Export();
// Forgets the in-memory copy; the next call re-reads the file.
WINAPI_EXPORT void Registry_Reload();
// Why the machine's registry cannot be used, "" when it can: its file is not
// a registry export ("<file>: line N: what is wrong there") or cannot be read
// ("<file>: <the system's reason>").  Meanwhile every registry call fails with
// ERROR_BADDB (ERROR_REGISTRY_IO_FAILED for a file that cannot be read),
// Registry_Export gives "", and the file is never written; it is looked at
// again once it changes (a missing file is a fresh registry, as always).
WINAPI_EXPORT std::string Registry_Problem();

// Failure injection for tests: the operation on the key whose full path
// ("HKEY_LOCAL_MACHINE\Software\X", matched without regard to case) is given
// fails with `error` and changes nothing.  For RegistryOp::SetValue an
// empty `valueName` matches every value of the key, else only that value.
// RegCreateKeyExW fails for the key it would create or open; intermediate
// keys are not matched.  RegistryOp::Delete fails RegDeleteKeyW (and
// RegDeleteTreeW) on that key; RegistryOp::OpenWrite fails an open of the key
// that asks for any right to change it.  Rules stay until Registry_ClearFailures or until
// another machine is selected.
enum class RegistryOp { Create, Open, SetValue, Delete, OpenWrite };
WINAPI_EXPORT void Registry_InjectFailure(RegistryOp op, const std::u16string& keyPath,
                                          const std::u16string& valueName = u"", LONG error = ERROR_ACCESS_DENIED);
WINAPI_EXPORT void Registry_ClearFailures();
// The tests' seam for a registry file that cannot be written, read from the
// environment at a process's first save and taken out of the environment
// its children get: QM_REGISTRY_SAVE_FAILS=N refuses the process's N-th save
// and every later one (the file made unwritable at that moment);
// QM_REGISTRY_SAVE_FAILS=<full key path>[|<value name>] refuses every save
// of a change to that key (that value).  A refused save fails its call as
// a file that cannot be written does, and traces
// "winsim: registry save N refused (QM_REGISTRY_SAVE_FAILS)".
}  // namespace winsim

// ---- In detail ----
// `registry/` — the registry, saved after every change to `<root>/registry.reg` in regedit's export
// format and re-read when another process changed it (a process holds the file it read open, so a
// file at the path with that inode is the one it read, however alike in size and time a newer one is).  The file is read strictly: its first line is
// "Windows Registry Editor Version 5.00", and every other line is empty, a `;` comment, a key
// (`[ROOT\path]` under one of the four roots, or `["..."]` with escapes) or a value of a key
// (`@` or `"name"`, `=`, then `"text"`, `dword:` and eight hex digits, `hex:` or `hex(type):` and
// comma-separated bytes, continued with a trailing `\`).  Any other line makes the registry
// unusable rather than partly read: a registry taken for empty would be written over by the next
// change.  So does a name no call could open by that name (a key's or value's name holding a NUL
// character, a key stored below HKEY_CLASSES_ROOT, which only shows the two Classes keys), so that a
// walk that opens each name it enumerates finds each one.  `Machine_Create` writes the file (the base
// keys) before the machine's settings: a folder with its settings and no registry file, or with
// something else than a regular file in its place, is refused like a damaged one, never waited on
// and never made anew.
//
// Every change is made in memory and saved whole under the machine's "registry" lock; a save that fails
// (a full disk, a file that cannot be replaced) reads the file again, so the call fails with
// ERROR_CANTWRITE and nothing of the change is left in memory, as Windows' registry leaves a hive
// it cannot write.  Registry failure rules (`Registry_InjectFailure`: per key path and operation, create, open or set
// value), symbolic links as reparse points (`CreateSymbolicLinkW`; `RemoveDirectoryW` takes the
// link, never its target) and a machine whose Windows, Program Files, ProgramData and Users lie on
// another drive (`MachineSettings::systemDrive`) complete what the setup program needs.
