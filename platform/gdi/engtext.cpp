// Code-page conversion of the engine: the machine's ANSI page through
// WideCharToMultiByte, every other Windows code page through iconv.
#include "engtext.h"

#include <errno.h>
#include <iconv.h>

#include <cstdio>

#include "../base/text.h"

namespace {

// One character into page cd: its bytes in out (at most 4), or 0 when the
// page has no such character.
size_t ConvertOne(iconv_t cd, char16_t c, char* out)
{
    char in[2] = {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    char* inp = in;
    size_t inLeft = sizeof in;
    char* outp = out;
    size_t outLeft = 4;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1)) return 0;
    return 4 - outLeft;
}

}  // namespace

INT EngWideCharToMultiByte(UINT CodePage, LPWSTR WideCharString, INT BytesInWideCharString, LPSTR MultiByteString,
                           INT BytesInMultiByteString)
{
    if (!WideCharString || !MultiByteString || BytesInWideCharString < 0 || BytesInMultiByteString < 0) return -1;
    int chars = BytesInWideCharString / 2;
    if (CodePage == CP_ACP || CodePage == 1252) {
        if (chars == 0) return 0;
        int n = WideCharToMultiByte(CP_ACP, 0, WideCharString, chars, MultiByteString, BytesInMultiByteString,
                                    nullptr, nullptr);
        return n > 0 ? n : -1;
    }
    char name[16];
    std::snprintf(name, sizeof name, "CP%u", CodePage);
    iconv_t cd = iconv_open(name, "UTF-16LE");
    if (cd == reinterpret_cast<iconv_t>(-1)) return -1;
    int written = 0;
    for (int i = 0; i < chars; ++i) {
        char bytes[4];
        size_t n = ConvertOne(cd, WideCharString[i], bytes);
        if (n == 0) {
            bytes[0] = '?';
            n = 1;
        }
        if (written + static_cast<int>(n) > BytesInMultiByteString) break;
        for (size_t k = 0; k < n; ++k) MultiByteString[written++] = bytes[k];
    }
    iconv_close(cd);
    return written;
}
