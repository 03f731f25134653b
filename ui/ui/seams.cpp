/*
 * Calls the plugged-in text and custom-paper providers through their pointers. When no provider is
 * set or a call fails, each call answers 0 with an emptied buffer, and falls back to a visible
 * "missing" text when a string can't be loaded.
 */
#include "ui/ui/seams.h"

LoadStringByIdFn g_pfnLoadStringById = nullptr;
CustomPaperFindByIdFn g_pfnCustomPaperFindById = nullptr;

int Seam_LoadString(TextLibrary library, UINT id, WCHAR* buf, int cap) {
    if (!buf || cap <= 0) return 0;
    buf[0] = 0;
    if (!g_pfnLoadStringById) return 0;
    int n = g_pfnLoadStringById(library, id, buf, cap);
    if (n <= 0) {
        buf[0] = 0;
        return 0;
    }
    // A provider's length is trusted only up to cap-1: with cap 10 and n 15, n becomes 9 and
    // buf[9] ends the text.
    if (n >= cap) n = cap - 1;
    buf[n] = 0;
    return n;
}

int Seam_CustomPaperFindById(LONG paperCode, CustomPaperEntry* out) {
    if (!out || !g_pfnCustomPaperFindById) return 0;
    return g_pfnCustomPaperFindById(paperCode, out) ? 1 : 0;
}

int Seam_LoadStringOrFallback(TextLibrary library, UINT id, WCHAR* buf, int cap) {
    int n = Seam_LoadString(library, id, buf, cap);
    if (n > 0 || !buf || cap <= 0) return n;
    return Seam_WriteMissingText(id, buf, cap);
}

int Seam_WriteMissingText(UINT id, WCHAR* buf, int cap) {
    if (!buf || cap <= 0) return 0;
    WCHAR text[100];
    int len = swprintf16(text, 100, u"id:%d missing!", static_cast<int>(id));
    if (len < 0 || len >= cap) {
        buf[0] = 0;
        return 0;
    }
    wcscpy_s16(buf, static_cast<size_t>(cap), text);
    return len;
}
