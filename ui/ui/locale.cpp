/*
 * Reads the user's country code from the locale as wide text, converts it to an OEM code page
 * string, parses it as a decimal number and picks A4 unless the number is one of the listed Letter
 * codes.
 */
#include <cstdlib>
#include <memory>
#include <new>

#include "ui/ui/locale.h"

BOOL Locale_UsesA4Paper() {
    // Each Win32 call runs twice: first with no buffer to learn the size including the terminator,
    // then to fill a buffer of that size. Any failure returns FALSE.
    int cch = GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, nullptr, 0);
    if (cch <= 0) return FALSE;
    std::unique_ptr<WCHAR[]> wide(new (std::nothrow) WCHAR[cch]);
    if (!wide || GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, wide.get(), cch) <= 0) return FALSE;
    int cb = WideCharToMultiByte(CP_OEMCP, 0, wide.get(), -1, nullptr, 0, nullptr, nullptr);
    if (cb <= 0) return FALSE;
    std::unique_ptr<char[]> narrow(new (std::nothrow) char[cb]);
    if (!narrow || WideCharToMultiByte(CP_OEMCP, 0, wide.get(), -1, narrow.get(), cb, nullptr, nullptr) <= 0)
        return FALSE;
    long country = std::strtol(narrow.get(), nullptr, 10);
    if (country == 1 || country == 2 || (country >= 50 && country <= 59) || (country >= 500 && country <= 599))
        return FALSE;
    return TRUE;
}
