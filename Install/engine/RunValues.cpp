/*
 * Reads one string value of the machine's Run key and gives its text without the trailing
 * terminators.
 */
#include "Install/engine/RunValues.h"

#include <algorithm>

#include "platform/win32.h"

bool ReadRunValue(const std::u16string& name, std::u16string& text) {
    text.clear();
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    // The longest command the product writes (1023 characters) and its end.
    WCHAR held[1025] = {};
    // The size leaves the last character for a terminator, so a value over 2048 bytes fails with
    // ERROR_MORE_DATA and gives false.
    DWORD type = 0, size = sizeof held - sizeof(WCHAR);
    const LONG status = RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(held), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ) return false;
    // For example, 1023 characters plus the terminator is 2048 bytes, which gives 1024 characters;
    // the trailing zero is then dropped.
    text.assign(held, std::min<size_t>(size / sizeof(WCHAR), 1024));
    while (!text.empty() && text.back() == u'\0') text.pop_back();
    return true;
}
