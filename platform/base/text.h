// UTF-16 text, code-page conversion and printf-style formatting.
//
// The ANSI code page (CP_ACP, CP_OEMCP) is the machine's setting: Windows-1252
// (characters outside it become '?', as with WC_DEFAULTCHAR) or the
// double-byte 936; both also by number.  CP_UTF8 is exact.  Formatting follows wsprintf: %s is the function's own
// width (wide in the W forms, narrow in the A forms), %S and %ls/%hs name the
// other explicitly; %d %i %u %x %X %c %p %%, flags '-', '0', '+', ' ', '#',
// widths and precisions, 'l', 'h', 'll' and 'I64' size prefixes.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

#include "wintypes.h"

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_THREAD_ACP 3
#define CP_UTF8 65001
#define MB_ERR_INVALID_CHARS 0x08
#define WC_NO_BEST_FIT_CHARS 0x400

extern "C" {
WINAPI_EXPORT int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                                      LPWSTR lpWideCharStr, int cchWideChar);
WINAPI_EXPORT int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                                      LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                                      LPBOOL lpUsedDefaultChar);

// The machine's ANSI code page.
WINAPI_EXPORT UINT GetACP(void);
WINAPI_EXPORT int lstrlenW(LPCWSTR s);
WINAPI_EXPORT int lstrlenA(LPCSTR s);
WINAPI_EXPORT LPWSTR lstrcpyW(LPWSTR d, LPCWSTR s);
WINAPI_EXPORT LPWSTR lstrcpynW(LPWSTR d, LPCWSTR s, int n);
WINAPI_EXPORT LPWSTR lstrcatW(LPWSTR d, LPCWSTR s);
WINAPI_EXPORT int lstrcmpW(LPCWSTR a, LPCWSTR b);
WINAPI_EXPORT int lstrcmpiW(LPCWSTR a, LPCWSTR b);
WINAPI_EXPORT int lstrcmpA(LPCSTR a, LPCSTR b);
WINAPI_EXPORT int lstrcmpiA(LPCSTR a, LPCSTR b);

// wsprintf family: the output is cut at 1024 characters including the
// terminator, as on Windows.  Returns the characters written.
WINAPI_EXPORT int wsprintfW(LPWSTR out, LPCWSTR fmt, ...);
WINAPI_EXPORT int wvsprintfW(LPWSTR out, LPCWSTR fmt, va_list args);
WINAPI_EXPORT int wsprintfA(LPSTR out, LPCSTR fmt, ...);
WINAPI_EXPORT int wvsprintfA(LPSTR out, LPCSTR fmt, va_list args);
}

// C-runtime style wide helpers (the product uses these names).
WINAPI_EXPORT size_t wcslen16(const WCHAR* s);
WINAPI_EXPORT int wcscmp16(const WCHAR* a, const WCHAR* b);
WINAPI_EXPORT int wcsicmp16(const WCHAR* a, const WCHAR* b);
WINAPI_EXPORT int wcsnicmp16(const WCHAR* a, const WCHAR* b, size_t n);
WINAPI_EXPORT int wcsncmp16(const WCHAR* a, const WCHAR* b, size_t n);
WINAPI_EXPORT const WCHAR* wcschr16(const WCHAR* s, WCHAR c);
WINAPI_EXPORT const WCHAR* wcsrchr16(const WCHAR* s, WCHAR c);
WINAPI_EXPORT const WCHAR* wcsstr16(const WCHAR* s, const WCHAR* sub);
// Bounded copy/append that always terminate when cap > 0; return 0 on success,
// ERANGE (34) when the text was cut.
WINAPI_EXPORT int wcscpy_s16(WCHAR* d, size_t cap, const WCHAR* s);
WINAPI_EXPORT int wcsncpy_s16(WCHAR* d, size_t cap, const WCHAR* s, size_t n);
WINAPI_EXPORT int wcscat_s16(WCHAR* d, size_t cap, const WCHAR* s);
WINAPI_EXPORT WCHAR towupper16(WCHAR c);
WINAPI_EXPORT WCHAR towlower16(WCHAR c);
// Bounded formatting: at most cap characters including the terminator; the
// output is always terminated when cap > 0.  Returns the length written, or -1
// when the text was cut (as _snwprintf_s with _TRUNCATE).
WINAPI_EXPORT int swprintf16(WCHAR* out, size_t cap, const WCHAR* fmt, ...);
WINAPI_EXPORT int vswprintf16(WCHAR* out, size_t cap, const WCHAR* fmt, va_list args);
WINAPI_EXPORT int snprintfA(char* out, size_t cap, const char* fmt, ...);
WINAPI_EXPORT int vsnprintfA(char* out, size_t cap, const char* fmt, va_list args);
WINAPI_EXPORT long wcstol16(const WCHAR* s, WCHAR** end, int base);
WINAPI_EXPORT double wcstod16(const WCHAR* s, WCHAR** end);
WINAPI_EXPORT int _wtoi16(const WCHAR* s);

// C++ conveniences for the stand-in, tools and tests.
namespace winsim {
WINAPI_EXPORT std::u16string Widen(std::string_view utf8);
WINAPI_EXPORT std::string Narrow(std::u16string_view utf16);  // to UTF-8
WINAPI_EXPORT std::u16string ToUpper(std::u16string_view s);
WINAPI_EXPORT std::u16string ToLower(std::u16string_view s);
WINAPI_EXPORT bool EqualsNoCase(std::u16string_view a, std::u16string_view b);
WINAPI_EXPORT std::u16string Format(const WCHAR* fmt, ...);
WINAPI_EXPORT std::string FormatA(const char* fmt, ...);
}  // namespace winsim
