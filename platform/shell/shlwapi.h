// Path helpers of the shell's light-weight utility library.  Buffers that a
// call writes hold MAX_PATH characters, as the real calls assume.
#pragma once

#include "../base/wintypes.h"

extern "C" {
// TRUE when the file or folder exists (FALSE for a null or empty path).
WINAPI_EXPORT BOOL PathFileExistsW(LPCWSTR pszPath);
// TRUE when the path is a folder with nothing in it; FALSE for a folder with
// entries, a file or a missing path.
WINAPI_EXPORT BOOL PathIsDirectoryEmptyW(LPCWSTR pszPath);
// Adds a "\" unless the path already ends in one (an empty path stays
// empty).  Returns the terminating NUL, or NULL when the result would not
// fit in MAX_PATH characters (the path is then unchanged).
WINAPI_EXPORT LPWSTR PathAddBackslashW(LPWSTR pszPath);
// Appends pszMore to the path with exactly one "\" between them, then removes
// "." and resolves ".." segments.  FALSE (path unchanged) for a null argument
// or when the result would not fit in MAX_PATH characters.
WINAPI_EXPORT BOOL PathAppendW(LPWSTR pszPath, LPCWSTR pszMore);
// Removes the last element and the "\" before it ("C:\a\b" -> "C:\a",
// "C:\a" -> "C:\", "a" -> ""); a root stays.  TRUE when something was removed.
WINAPI_EXPORT BOOL PathRemoveFileSpecW(LPWSTR pszPath);
}

// ---- In detail ----
// `shell/shlwapi` — `PathFileExistsW`, `PathIsDirectoryEmptyW`, `PathAddBackslashW`, `PathAppendW`
// (one backslash between the parts, "." and ".." resolved, never above the root) and
// `PathRemoveFileSpecW`, all within `MAX_PATH`.
