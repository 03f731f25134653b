/*
 * Implements the Windows text API on top of portable code. MultiByteToWideChar and
 * WideCharToMultiByte convert between UTF-16 and UTF-8, code page 1252 (a Latin-1 table with a
 * 32-entry patch) or code page 936 (through iconv), with the pseudo code pages resolved from the
 * selected machine's settings. One template formatter, FormatCore, parses printf-style directives
 * for both narrow and wide output and serves the wsprintf, swprintf16, snprintfA and
 * winsim::Format families, which differ only in how they copy or bound the result. The rest are
 * null-tolerant lstr* functions, 16-bit wide string helpers with a small case table, and winsim
 * UTF-8 and case utilities.
 */
#include "text.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include <iconv.h>

#include "../kernel/kernel.h"
#include "../machine/machine.h"

namespace {

// Windows-1252 for 0x80..0x9F; the rest of the page is Latin-1.
const char16_t kCp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// Bytes below 0x80 and from 0xA0 up keep their value as the code point; only 0x80..0x9F go through
// the table, where unassigned slots give U+FFFD.
char16_t AnsiToWide(unsigned char c) {
    if (c >= 0x80 && c < 0xA0) return kCp1252High[c - 0x80];
    return c;
}

// Reverse of AnsiToWide by linear search of the table; 0xFFFD is excluded so the replacement
// character never maps back to a byte. False tells the caller to substitute its default character.
bool WideToAnsi(char16_t w, char& out) {
    if (w < 0x80 || (w >= 0xA0 && w <= 0xFF)) {
        out = static_cast<char>(w);
        return true;
    }
    for (int i = 0; i < 32; ++i) {
        if (kCp1252High[i] == w && w != 0xFFFD) {
            out = static_cast<char>(0x80 + i);
            return true;
        }
    }
    return false;
}

// The code page CP_ACP, CP_OEMCP and CP_THREAD_ACP stand for: the machine's
// setting (1252 without a machine).
UINT AnsiCodePage() {
    return winsim::Machine_Selected() ? winsim::Machine_Settings().ansiCodePage : 1252;
}

// CP_UTF8 is tested by callers before this, so only the three ANSI aliases are rewritten; any
// other number passes through and is then matched against 1252 and 936.
UINT ResolveCodePage(UINT cp) {
    return cp == CP_ACP || cp == CP_OEMCP || cp == CP_THREAD_ACP ? AnsiCodePage() : cp;
}

// Double-byte code page 936 through iconv: each character that does not
// convert becomes `bad` and the conversion goes on after it.
bool DoubleByteToWide(const char* src, size_t n, std::u16string& out) {
    iconv_t cd = iconv_open("UTF-16LE", "CP936");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    char* in = const_cast<char*>(src);
    size_t left = n;
    while (left > 0) {
        char16_t buf[256];
        char* o = reinterpret_cast<char*>(buf);
        size_t room = sizeof buf;
        // Converts into a 512-byte buffer; E2BIG only means the buffer filled, so the loop appends
        // what was produced and calls again from where iconv stopped.
        size_t r = iconv(cd, &in, &left, &o, &room);
        out.append(buf, (sizeof buf - room) / sizeof(char16_t));
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            // An invalid or cut lead byte: one '?' for it.
            out += u'?';
            ++in;
            --left;
        }
    }
    iconv_close(cd);
    return true;
}

// Converts one character at a time so that a failure replaces only that character with defChar. A
// high surrogate followed by another unit is passed as a two-unit pair.
bool WideToDoubleByte(const char16_t* src, size_t n, char defChar, std::string& out, bool& usedDefault) {
    iconv_t cd = iconv_open("CP936", "UTF-16LE");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    for (size_t i = 0; i < n; ++i) {
        size_t units = (src[i] >= 0xD800 && src[i] < 0xDC00 && i + 1 < n) ? 2 : 1;
        char* in = reinterpret_cast<char*>(const_cast<char16_t*>(src + i));
        size_t left = units * sizeof(char16_t);
        char buf[8];
        char* o = buf;
        size_t room = sizeof buf;
        if (iconv(cd, &in, &left, &o, &room) == static_cast<size_t>(-1)) {
            out += defChar;
            usedDefault = true;
            // Resets iconv's shift state after a failure so the next character starts clean.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        } else {
            out.append(buf, sizeof buf - room);
        }
        // Skips the second unit of a surrogate pair that was just converted.
        i += units - 1;
    }
    iconv_close(cd);
    return true;
}

// Picks 1 to 4 bytes by code point range. Example: U+20AC is below 0x10000, giving E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes UTF-8; returns false on an invalid sequence (which becomes U+FFFD).
bool DecodeUtf8(const unsigned char* s, size_t n, std::u16string& out) {
    bool ok = true;
    size_t i = 0;
    while (i < n) {
        // The lead byte fixes the sequence length and supplies its payload bits; a stray
        // continuation byte or a byte 0xF8 and up gives U+FFFD and moves on one byte.
        unsigned char c = s[i];
        char32_t cp;
        size_t len;
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            len = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            len = 3;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            len = 4;
        } else {
            out += u'\xFFFD';
            ok = false;
            ++i;
            continue;
        }
        // A sequence cut off by the end of input gives one U+FFFD and ends decoding.
        if (i + len > n) {
            out += u'\xFFFD';
            ok = false;
            break;
        }
        bool good = true;
        for (size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) {
                good = false;
                break;
            }
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Rejects overlong forms, values past U+10FFFF and encoded surrogates. Only the lead byte
        // is skipped, so decoding resynchronises on the bytes after it.
        if (!good || (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF)) {
            out += u'\xFFFD';
            ok = false;
            ++i;
            continue;
        }
        // Example: U+1F600 minus 0x10000 is 0xF600, which splits into D83D and DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += len;
    }
    return ok;
}

std::string EncodeUtf8(const char16_t* s, size_t n) {
    std::string out;
    out.reserve(n);  // a byte at least for each unit
    for (size_t i = 0; i < n; ++i) {
        char32_t cp = s[i];
        // A high surrogate joins its following low surrogate; an unpaired surrogate of either kind
        // is written as U+FFFD (EF BF BD).
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

// ---- formatting -----------------------------------------------------------

template <typename Out>
void PutNarrowString(Out& out, const char* s, int precision);
template <typename Out>
void PutWideString(Out& out, const char16_t* s, int precision);

// Narrow text into wide output is widened through code page 1252; a non-negative precision caps
// the number of characters taken.
template <>
void PutNarrowString(std::u16string& out, const char* s, int precision) {
    for (int i = 0; s[i] && (precision < 0 || i < precision); ++i) out += AnsiToWide(static_cast<unsigned char>(s[i]));
}
template <>
void PutNarrowString(std::string& out, const char* s, int precision) {
    for (int i = 0; s[i] && (precision < 0 || i < precision); ++i) out += s[i];
}
template <>
void PutWideString(std::u16string& out, const char16_t* s, int precision) {
    for (int i = 0; s[i] && (precision < 0 || i < precision); ++i) out += s[i];
}
// Characters that code page 1252 lacks become '?'.
template <>
void PutWideString(std::string& out, const char16_t* s, int precision) {
    for (int i = 0; s[i] && (precision < 0 || i < precision); ++i) {
        char c;
        out += WideToAnsi(s[i], c) ? c : '?';
    }
}

// Left justification always pads with trailing spaces. Zero fill is inserted after the sign or 0x
// prefix. Example: "-42" at width 5 becomes "-0042", not "00-42".
template <typename Str>
void Pad(Str& body, int width, bool left, typename Str::value_type fill, size_t signPrefix) {
    if (width <= 0 || body.size() >= static_cast<size_t>(width)) return;
    size_t n = static_cast<size_t>(width) - body.size();
    if (left) {
        body.append(n, static_cast<typename Str::value_type>(' '));
    } else if (fill == static_cast<typename Str::value_type>('0')) {
        body.insert(signPrefix, n, fill);
    } else {
        body.insert(0, n, fill);
    }
}

// Walks fmt once, taking flags, width, precision and a size prefix for each directive, then reads
// exactly one va_arg per directive (two more for '*' width or precision). wideFunction decides
// whether an unprefixed %s or %c means wide text; %S and %C mean the opposite.
template <typename Str, typename FmtChar>
Str FormatCore(const FmtChar* fmt, va_list args, bool wideFunction) {
    using C = typename Str::value_type;
    Str out;
    if (!fmt) return out;
    for (const FmtChar* p = fmt; *p; ++p) {
        if (*p != '%') {
            if constexpr (sizeof(FmtChar) == sizeof(C)) {
                out += static_cast<C>(*p);
            } else {
                out += static_cast<C>(*p);
            }
            continue;
        }
        ++p;
        // A lone '%' at the end of fmt ends formatting without output.
        if (!*p) break;
        if (*p == '%') {
            out += static_cast<C>('%');
            continue;
        }
        bool left = false, plus = false, space = false, alt = false, zero = false;
        // Flags may come in any order and repeat.
        for (;; ++p) {
            if (*p == '-') left = true;
            else if (*p == '+') plus = true;
            else if (*p == ' ') space = true;
            else if (*p == '#') alt = true;
            else if (*p == '0') zero = true;
            else break;
        }
        int width = 0;
        // A '*' width comes from the arguments; a negative value means left-justify at its
        // absolute width.
        if (*p == '*') {
            width = va_arg(args, int);
            if (width < 0) {
                left = true;
                width = -width;
            }
            ++p;
        } else {
            while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
        }
        // -1 means no precision; a '.' with no digits means precision 0.
        int precision = -1;
        if (*p == '.') {
            ++p;
            precision = 0;
            if (*p == '*') {
                precision = va_arg(args, int);
                ++p;
            } else {
                while (*p >= '0' && *p <= '9') precision = precision * 10 + (*p++ - '0');
            }
        }
        enum { kNone, kShort, kLong, kLongLong, kSize, kWide } size = kNone;
        if (*p == 'h') {
            size = kShort;
            ++p;
        } else if (*p == 'l') {
            ++p;
            if (*p == 'l') {
                size = kLongLong;
                ++p;
            } else {
                size = kLong;
            }
        } else if (*p == 'w') {
            size = kWide;
            ++p;
        } else if (*p == 'z') {
            size = kSize;
            ++p;
        } else if (*p == 'I') {
            if (p[1] == '6' && p[2] == '4') {
                size = kLongLong;
                p += 3;
            } else if (p[1] == '3' && p[2] == '2') {
                size = kNone;
                p += 3;
            } else {
                size = kSize;
                ++p;
            }
        }
        // A format that ends inside a directive stops output there.
        FmtChar conv = *p;
        if (!conv) break;
        Str body;
        size_t signPrefix = 0;
        switch (conv) {
            case 'd':
            case 'i': {
                long long v;
                if (size == kLongLong) v = va_arg(args, long long);
                else if (size == kSize) v = va_arg(args, long long);
                else v = va_arg(args, int);
                if (size == kShort) v = static_cast<short>(v);
                if (size == kLong) v = static_cast<int>(v);  // LONG is 32-bit
                // The magnitude is taken in unsigned arithmetic so the most negative value negates
                // without overflow.
                unsigned long long mag = v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
                std::string digits = std::to_string(mag);
                // Any precision disables the '0' flag and pads the digits instead. Example: %.3d
                // of 7 gives "007", and %.0d of 0 prints nothing.
                if (precision >= 0) {
                    zero = false;
                    if (digits.size() < static_cast<size_t>(precision)) digits.insert(0, precision - digits.size(), '0');
                    if (precision == 0 && mag == 0) digits.clear();
                }
                if (v < 0) body += static_cast<C>('-');
                else if (plus) body += static_cast<C>('+');
                else if (space) body += static_cast<C>(' ');
                // The sign length lets Pad put zeros after it. Example: %+05d of 42 gives "+0042".
                signPrefix = body.size();
                for (char c : digits) body += static_cast<C>(c);
                Pad(body, width, left, static_cast<C>(zero && !left ? '0' : ' '), signPrefix);
                break;
            }
            case 'u':
            case 'x':
            case 'X':
            case 'o': {
                unsigned long long v;
                if (size == kLongLong || size == kSize) v = va_arg(args, unsigned long long);
                else v = va_arg(args, unsigned int);
                if (size == kShort) v = static_cast<unsigned short>(v);
                int base = conv == 'u' ? 10 : conv == 'o' ? 8 : 16;
                const char* digitsOf = conv == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
                std::string digits;
                unsigned long long t = v;
                do {
                    digits.insert(digits.begin(), digitsOf[t % base]);
                    t /= base;
                } while (t);
                if (precision >= 0) {
                    zero = false;
                    if (digits.size() < static_cast<size_t>(precision)) digits.insert(0, precision - digits.size(), '0');
                    if (precision == 0 && v == 0) digits.clear();
                }
                // The hex prefix is added only for non-zero values and goes before signPrefix, so
                // %#06x of 255 gives "0x00ff". Octal gains a leading 0 unless it already has one.
                if (alt && v != 0 && base == 16) {
                    body += static_cast<C>('0');
                    body += static_cast<C>(conv == 'X' ? 'X' : 'x');
                } else if (alt && base == 8 && (digits.empty() || digits[0] != '0')) {
                    digits.insert(digits.begin(), '0');
                }
                signPrefix = body.size();
                for (char c : digits) body += static_cast<C>(c);
                Pad(body, width, left, static_cast<C>(zero && !left ? '0' : ' '), signPrefix);
                break;
            }
            case 'p': {
                void* v = va_arg(args, void*);
                char buf[32];
                // Always 16 uppercase zero-padded hex digits; of the flags, only width and '-'
                // apply.
                std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(v)));
                for (char* c = buf; *c; ++c) body += static_cast<C>(*c);
                Pad(body, width, left, static_cast<C>(' '), 0);
                break;
            }
            case 'c':
            case 'C': {
                int v = va_arg(args, int);
                // The same wide/narrow rule as %s; a NUL character adds nothing to the output.
                bool wideArg = conv == 'c' ? (size == kShort ? false : size == kLong || size == kWide || wideFunction)
                                           : (size == kShort ? false : size == kLong || size == kWide || !wideFunction);
                if (wideArg) {
                    char16_t s[2] = {static_cast<char16_t>(v), 0};
                    if (s[0]) PutWideString(body, s, -1);
                } else {
                    char s[2] = {static_cast<char>(v), 0};
                    if (s[0]) PutNarrowString(body, s, -1);
                }
                Pad(body, width, left, static_cast<C>(' '), 0);
                break;
            }
            case 's':
            case 'S': {
                bool wideArg = conv == 's' ? (size == kShort ? false : size == kLong || size == kWide || wideFunction)
                                           : (size == kShort ? false : size == kLong || size == kWide || !wideFunction);
                if (wideArg) {
                    const char16_t* s = va_arg(args, const char16_t*);
                    // A null pointer prints "(null)", still cut by the precision.
                    if (s) PutWideString(body, s, precision);
                    else PutNarrowString(body, "(null)", precision);
                } else {
                    const char* s = va_arg(args, const char*);
                    PutNarrowString(body, s ? s : "(null)", precision);
                }
                Pad(body, width, left, static_cast<C>(' '), 0);
                break;
            }
            case 'f':
            case 'e':
            case 'g':
            case 'E':
            case 'G': {
                // Floating conversions rebuild a C pattern from the parsed flags, width and
                // precision and hand it to snprintf. Padding is already in the pattern, so Pad is
                // not called, and the text is bounded by the 512-byte buffer.
                double v = va_arg(args, double);
                char pattern[32];
                int k = 0;
                pattern[k++] = '%';
                if (left) pattern[k++] = '-';
                if (plus) pattern[k++] = '+';
                if (space) pattern[k++] = ' ';
                if (alt) pattern[k++] = '#';
                if (zero) pattern[k++] = '0';
                pattern[k] = 0;
                std::string s = pattern;
                if (width) s += std::to_string(width);
                if (precision >= 0) s += "." + std::to_string(precision);
                s += static_cast<char>(conv);
                char buf[512];
                std::snprintf(buf, sizeof buf, s.c_str(), v);
                for (char* c = buf; *c; ++c) body += static_cast<C>(*c);
                break;
            }
            default:
                // Unknown conversion: copy it as it stands.
                body += static_cast<C>('%');
                body += static_cast<C>(conv);
                break;
        }
        out += body;
    }
    return out;
}

// Returns the length when the text fits with its NUL. Otherwise it writes cap-1 units plus a NUL
// and returns -1, as it also does for a null or zero-sized buffer.
template <typename C>
int CopyOut(const std::basic_string<C>& s, C* out, size_t cap) {
    if (!out || cap == 0) return -1;
    if (s.size() < cap) {
        std::memcpy(out, s.data(), s.size() * sizeof(C));
        out[s.size()] = 0;
        return static_cast<int>(s.size());
    }
    std::memcpy(out, s.data(), (cap - 1) * sizeof(C));
    out[cap - 1] = 0;
    return -1;
}

}  // namespace

extern "C" {

UINT GetACP(void) { return AnsiCodePage(); }

// A negative cb includes the terminating NUL in both the count and the output. cch 0 only returns
// the number of units needed.
int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR src, int cb, LPWSTR dst, int cch) {
    if (!src || cb == 0 || cch < 0 || (cch > 0 && !dst)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t n = cb < 0 ? std::strlen(src) + 1 : static_cast<size_t>(cb);
    std::u16string w;
    if (CodePage == CP_UTF8) {
        // Invalid UTF-8 fails only with MB_ERR_INVALID_CHARS; otherwise the U+FFFD substitutes are
        // kept and counted.
        if (!DecodeUtf8(reinterpret_cast<const unsigned char*>(src), n, w) && (dwFlags & MB_ERR_INVALID_CHARS)) {
            SetLastError(1113);  // ERROR_NO_UNICODE_TRANSLATION
            return 0;
        }
    } else if (ResolveCodePage(CodePage) == 1252) {
        for (size_t i = 0; i < n; ++i) w += AnsiToWide(static_cast<unsigned char>(src[i]));
    } else if (ResolveCodePage(CodePage) == 936) {
        if (!DoubleByteToWide(src, n, w)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (cch == 0) return static_cast<int>(w.size());
    // A too-small buffer still receives its first cch units, but the call reports failure.
    if (w.size() > static_cast<size_t>(cch)) {
        std::memcpy(dst, w.data(), cch * sizeof(WCHAR));
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(dst, w.data(), w.size() * sizeof(WCHAR));
    return static_cast<int>(w.size());
}

// dwFlags is ignored. defChar ('?' when null) applies to 1252 and 936; UTF-8 output never sets
// usedDefault.
int WideCharToMultiByte(UINT CodePage, DWORD, LPCWSTR src, int cch, LPSTR dst, int cb, LPCSTR defChar,
                        LPBOOL usedDefault) {
    if (!src || cch == 0 || cb < 0 || (cb > 0 && !dst)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A negative cch includes the terminator, so the returned size counts its byte.
    size_t n = cch < 0 ? wcslen16(src) + 1 : static_cast<size_t>(cch);
    std::string s;
    if (usedDefault) *usedDefault = FALSE;
    if (CodePage == CP_UTF8) {
        s = EncodeUtf8(src, n);
    } else if (ResolveCodePage(CodePage) == 936) {
        bool used = false;
        if (!WideToDoubleByte(src, n, defChar ? *defChar : '?', s, used)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        if (usedDefault) *usedDefault = used ? TRUE : FALSE;
    } else if (ResolveCodePage(CodePage) == 1252) {
        char d = defChar ? *defChar : '?';
        for (size_t i = 0; i < n; ++i) {
            char c;
            if (!WideToAnsi(src[i], c)) {
                c = d;
                if (usedDefault) *usedDefault = TRUE;
            }
            s += c;
        }
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (cb == 0) return static_cast<int>(s.size());
    if (s.size() > static_cast<size_t>(cb)) {
        std::memcpy(dst, s.data(), cb);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(dst, s.data(), s.size());
    return static_cast<int>(s.size());
}

// Null strings count as length 0 here and compare as empty strings below.
int lstrlenW(LPCWSTR s) { return s ? static_cast<int>(wcslen16(s)) : 0; }
int lstrlenA(LPCSTR s) { return s ? static_cast<int>(std::strlen(s)) : 0; }
LPWSTR lstrcpyW(LPWSTR d, LPCWSTR s) {
    if (!d || !s) return nullptr;
    size_t n = wcslen16(s);
    // memmove keeps an overlapping copy intact.
    std::memmove(d, s, (n + 1) * sizeof(WCHAR));
    return d;
}
// n counts the terminator. Example: n 4 with "hello" gives "hel".
LPWSTR lstrcpynW(LPWSTR d, LPCWSTR s, int n) {
    if (!d || !s || n <= 0) return d;
    int i = 0;
    for (; i < n - 1 && s[i]; ++i) d[i] = s[i];
    d[i] = 0;
    return d;
}
LPWSTR lstrcatW(LPWSTR d, LPCWSTR s) {
    if (!d || !s) return nullptr;
    lstrcpyW(d + wcslen16(d), s);
    return d;
}
int lstrcmpW(LPCWSTR a, LPCWSTR b) { return wcscmp16(a ? a : u"", b ? b : u""); }
int lstrcmpiW(LPCWSTR a, LPCWSTR b) { return wcsicmp16(a ? a : u"", b ? b : u""); }
int lstrcmpA(LPCSTR a, LPCSTR b) { return std::strcmp(a ? a : "", b ? b : ""); }
int lstrcmpiA(LPCSTR a, LPCSTR b) { return strcasecmp(a ? a : "", b ? b : ""); }

// The output buffer is taken to hold 1024 units; longer text is cut and 1023 is returned.
int wvsprintfW(LPWSTR out, LPCWSTR fmt, va_list args) {
    std::u16string s = FormatCore<std::u16string>(fmt, args, true);
    int r = CopyOut(s, out, 1024);
    return r < 0 ? 1023 : r;
}
int wsprintfW(LPWSTR out, LPCWSTR fmt, ...) {
    va_list a;
    va_start(a, fmt);
    int r = wvsprintfW(out, fmt, a);
    va_end(a);
    return r;
}
int wvsprintfA(LPSTR out, LPCSTR fmt, va_list args) {
    std::string s = FormatCore<std::string>(fmt, args, false);
    int r = CopyOut(s, out, 1024);
    return r < 0 ? 1023 : r;
}
int wsprintfA(LPSTR out, LPCSTR fmt, ...) {
    va_list a;
    va_start(a, fmt);
    int r = wvsprintfA(out, fmt, a);
    va_end(a);
    return r;
}

}  // extern "C"

// Null gives 0.
size_t wcslen16(const WCHAR* s) {
    size_t n = 0;
    if (s)
        while (s[n]) ++n;
    return n;
}
// Compares raw 16-bit units, so order is by code unit, not by locale.
int wcscmp16(const WCHAR* a, const WCHAR* b) {
    for (;; ++a, ++b) {
        if (*a != *b) return *a < *b ? -1 : 1;
        if (!*a) return 0;
    }
}
// Covers ASCII, Latin-1 (except 0xF7), Greek without final sigma, Cyrillic both blocks, and Latin
// Extended-A, where odd codes are lowercase. Example: 0xE9 becomes 0xC9. Other characters are
// returned unchanged.
WCHAR towupper16(WCHAR c) {
    if (c >= 'a' && c <= 'z') return static_cast<WCHAR>(c - 32);
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<WCHAR>(c - 32);
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<WCHAR>(c - 32);  // Greek
    if (c >= 0x430 && c <= 0x44F) return static_cast<WCHAR>(c - 32);                // Cyrillic
    if (c >= 0x450 && c <= 0x45F) return static_cast<WCHAR>(c - 80);
    if (c >= 0x100 && c <= 0x17F && (c & 1) && c != 0x131 && c != 0x149 && c != 0x17F) return static_cast<WCHAR>(c - 1);
    return c;
}
// Inverse mapping of towupper16, over the same ranges with uppercase as the input.
WCHAR towlower16(WCHAR c) {
    if (c >= 'A' && c <= 'Z') return static_cast<WCHAR>(c + 32);
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<WCHAR>(c + 32);
    if (c >= 0x391 && c <= 0x3A9) return static_cast<WCHAR>(c + 32);
    if (c >= 0x410 && c <= 0x42F) return static_cast<WCHAR>(c + 32);
    if (c >= 0x400 && c <= 0x40F) return static_cast<WCHAR>(c + 80);
    if (c >= 0x100 && c <= 0x17F && !(c & 1) && c != 0x130 && c != 0x138) return static_cast<WCHAR>(c + 1);
    return c;
}
// Orders by uppercase forms, so letters sort after characters between 'Z' and 'a' such as '_'.
int wcsicmp16(const WCHAR* a, const WCHAR* b) {
    for (;; ++a, ++b) {
        WCHAR x = towupper16(*a), y = towupper16(*b);
        if (x != y) return x < y ? -1 : 1;
        if (!x) return 0;
    }
}
// Stops after n units or at a shared NUL, whichever comes first.
int wcsnicmp16(const WCHAR* a, const WCHAR* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        WCHAR x = towupper16(a[i]), y = towupper16(b[i]);
        if (x != y) return x < y ? -1 : 1;
        if (!x) return 0;
    }
    return 0;
}
int wcsncmp16(const WCHAR* a, const WCHAR* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
        if (!a[i]) return 0;
    }
    return 0;
}
// Searching for 0 returns the terminator's address.
const WCHAR* wcschr16(const WCHAR* s, WCHAR c) {
    for (;; ++s) {
        if (*s == c) return s;
        if (!*s) return nullptr;
    }
}
// Keeps the last match; a search for 0 likewise ends on the terminator.
const WCHAR* wcsrchr16(const WCHAR* s, WCHAR c) {
    const WCHAR* r = nullptr;
    for (;; ++s) {
        if (*s == c) r = s;
        if (!*s) return r;
    }
}
// An empty sub matches at s; otherwise each position is tried with wcsncmp16.
const WCHAR* wcsstr16(const WCHAR* s, const WCHAR* sub) {
    size_t n = wcslen16(sub);
    if (!n) return s;
    for (; *s; ++s)
        if (wcsncmp16(s, sub, n) == 0) return s;
    return nullptr;
}
// SIZE_MAX as the count means copying up to the source's NUL.
int wcscpy_s16(WCHAR* d, size_t cap, const WCHAR* s) { return wcsncpy_s16(d, cap, s, static_cast<size_t>(-1)); }
// Null destination or zero cap gives EINVAL; a null source empties the destination. Example: cap 4
// with "hello" leaves "hel" and returns ERANGE.
int wcsncpy_s16(WCHAR* d, size_t cap, const WCHAR* s, size_t n) {
    if (!d || cap == 0) return EINVAL;
    if (!s) {
        d[0] = 0;
        return EINVAL;
    }
    size_t i = 0;
    for (; i < n && s[i]; ++i) {
        if (i + 1 >= cap) {
            d[i] = 0;
            return ERANGE;
        }
        d[i] = s[i];
    }
    d[i] = 0;
    return 0;
}
// Looks for the end only within cap; an unterminated destination is cut at cap-1 and ERANGE is
// returned.
int wcscat_s16(WCHAR* d, size_t cap, const WCHAR* s) {
    if (!d || cap == 0) return EINVAL;
    size_t n = 0;
    while (n < cap && d[n]) ++n;
    if (n >= cap) {
        d[cap - 1] = 0;
        return ERANGE;
    }
    return wcscpy_s16(d + n, cap - n, s);
}
// Unlike wvsprintfW, the bound is the caller's cap, and truncation returns -1.
int vswprintf16(WCHAR* out, size_t cap, const WCHAR* fmt, va_list args) {
    return CopyOut(FormatCore<std::u16string>(fmt, args, true), out, cap);
}
int swprintf16(WCHAR* out, size_t cap, const WCHAR* fmt, ...) {
    va_list a;
    va_start(a, fmt);
    int r = vswprintf16(out, cap, fmt, a);
    va_end(a);
    return r;
}
int vsnprintfA(char* out, size_t cap, const char* fmt, va_list args) {
    return CopyOut(FormatCore<std::string>(fmt, args, false), out, cap);
}
int snprintfA(char* out, size_t cap, const char* fmt, ...) {
    va_list a;
    va_start(a, fmt);
    int r = vsnprintfA(out, cap, fmt, a);
    va_end(a);
    return r;
}
// Copies the leading ASCII letters, digits and signs to a narrow buffer for strtol, then maps
// strtol's stop back to the wide text. Example: " 42x" stops at the 'x'. With no digits, end is s
// itself, before the skipped blanks.
long wcstol16(const WCHAR* s, WCHAR** end, int base) {
    std::string n;
    const WCHAR* p = s;
    while (*p == ' ' || *p == '\t') ++p;
    const WCHAR* start = p;
    while (*p && *p < 128 && (std::isalnum(static_cast<int>(*p)) || *p == '-' || *p == '+')) n += static_cast<char>(*p++);
    char* e = nullptr;
    long v = std::strtol(n.c_str(), &e, base);
    if (end) *end = const_cast<WCHAR*>(e == n.c_str() ? s : start + (e - n.c_str()));
    return v;
}
// Same scheme as wcstol16, also accepting '.', with strtod doing the parsing.
double wcstod16(const WCHAR* s, WCHAR** end) {
    std::string n;
    const WCHAR* p = s;
    while (*p == ' ' || *p == '\t') ++p;
    const WCHAR* start = p;
    while (*p && *p < 128 && (std::isalnum(static_cast<int>(*p)) || *p == '-' || *p == '+' || *p == '.')) n += static_cast<char>(*p++);
    char* e = nullptr;
    double v = std::strtod(n.c_str(), &e);
    if (end) *end = const_cast<WCHAR*>(e == n.c_str() ? s : start + (e - n.c_str()));
    return v;
}
// Null gives 0, with base 10.
int _wtoi16(const WCHAR* s) { return s ? static_cast<int>(wcstol16(s, nullptr, 10)) : 0; }

namespace winsim {
// Invalid UTF-8 is not reported; it shows up as U+FFFD in the result.
std::u16string Widen(std::string_view utf8) {
    std::u16string w;
    DecodeUtf8(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size(), w);
    return w;
}
std::string Narrow(std::u16string_view utf16) { return EncodeUtf8(utf16.data(), utf16.size()); }
// Converts unit by unit through towupper16, so surrogate pairs pass through unchanged.
std::u16string ToUpper(std::u16string_view s) {
    std::u16string r(s);
    for (auto& c : r) c = towupper16(c);
    return r;
}
std::u16string ToLower(std::u16string_view s) {
    std::u16string r(s);
    for (auto& c : r) c = towlower16(c);
    return r;
}
// Different lengths never match; otherwise units compare by their towupper16 forms.
bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (towupper16(a[i]) != towupper16(b[i])) return false;
    return true;
}
// The result is unbounded, unlike the 1024-unit wsprintfW.
std::u16string Format(const WCHAR* fmt, ...) {
    va_list a;
    va_start(a, fmt);
    std::u16string s = FormatCore<std::u16string>(fmt, a, true);
    va_end(a);
    return s;
}
std::string FormatA(const char* fmt, ...) {
    va_list a;
    va_start(a, fmt);
    std::string s = FormatCore<std::string>(fmt, a, false);
    va_end(a);
    return s;
}
}  // namespace winsim
