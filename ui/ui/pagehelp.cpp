// Helpers shared by the property pages.
#include "pagehelp.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int Res_LoadString(HMODULE library, UINT id, WCHAR* buffer, int capacity) {
    if (!buffer || capacity <= 0) return 0;
    buffer[0] = 0;
    if (library) {
        int n = LoadStringW(library, id, buffer, capacity);
        if (n > 0) return n;
    }
    WCHAR fallback[100];
    int n = swprintf16(fallback, 100, u"id:%d missing!", static_cast<int>(id));
    if (n < 0 || n + 1 > capacity) {
        buffer[0] = 0;
        return 0;
    }
    std::memcpy(buffer, fallback, (static_cast<size_t>(n) + 1) * sizeof(WCHAR));
    return n;
}

bool DebugTrace(const char* format, ...) {
    if (!format) return false;
    size_t chars = 1024;
    bool fitted = false;
    char* text = nullptr;
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (attempt) chars *= 2;
        std::free(text);
        text = static_cast<char*>(std::malloc(chars + 1));
        if (!text) return false;
        va_list args;
        va_start(args, format);
        int n = std::vsnprintf(text, chars + 1, format, args);
        va_end(args);
        if (n >= 0 && static_cast<size_t>(n) <= chars) {
            fitted = true;
            break;
        }
    }
    OutputDebugStringA(text);
    std::free(text);
    return fitted;
}
