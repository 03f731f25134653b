/*
 * Converts GUIDs to and from their 38-character braced text form. StringFromGUID2 writes the text,
 * with its terminator, as wide characters. GuidFromText reads the same layout back from a UTF-16
 * string.
 */
#include "ole/objbase.h"

#include <cstdio>

#include "base/text.h"

int StringFromGUID2(REFGUID g, LPOLESTR out, int cchMax) {
    // The text is 38 characters, which are 32 hex digits, 4 hyphens and 2 braces, plus the
    // terminator, so a buffer under 39 gets 0 and nothing is written.
    if (!out || cchMax < 39) return 0;
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned>(g.Data1),
                  g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7]);
    // Copies the terminating NUL from snprintf as well, so the count returned includes it.
    for (int i = 0; i < 39; ++i) out[i] = static_cast<WCHAR>(static_cast<unsigned char>(buf[i]));
    return 39;
}

namespace winsim {
bool GuidFromText(const std::u16string& text, GUID& out) {
    std::string s = Narrow(text);
    unsigned d1, d2, d3, b[8];
    // The length check rejects trailing text, and sscanf must fill all 11 fields.
    if (s.size() != 38 || std::sscanf(s.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &d1, &d2, &d3, &b[0], &b[1],
                                      &b[2], &b[3], &b[4], &b[5], &b[6], &b[7]) != 11)
        return false;
    out.Data1 = d1;
    out.Data2 = static_cast<WORD>(d2);
    out.Data3 = static_cast<WORD>(d3);
    for (int i = 0; i < 8; ++i) out.Data4[i] = static_cast<BYTE>(b[i]);
    return true;
}
}  // namespace winsim
