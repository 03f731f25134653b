// Text state of the PCL XL stream: the font selection and the cached
// character state, the conversion of characters to the current font's codes,
// the removal of downloaded fonts, and the text-extraction log.
#include "pcl6/gdi/tx.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "pcl6/gdi/fontcach.h"
#include "pcl6/gdi/gx.h"
#include "pcl6/gdi/pclxl.h"
#include "pcl6/gdi/pdev.h"
#include "pcl6/gdi/util.h"

namespace {

// What a page reset leaves in the shear and bold caches.
constexpr double kNoCharValue = 1.2345;
// What a page reset leaves in the scale cache: requests are compared by their
// absolute value, so a negative value never matches.  The printer is back at
// the unit scale after BeginPage whatever the last page sent.
constexpr double kNoCharScale = -1.0;

TXSTATE& Tx(PDEV* pdev) { return pdev->job.tx; }

bool IsRealHandle(HANDLE file) { return file != nullptr && file != INVALID_HANDLE_VALUE; }

}  // namespace

void Tx_ResetPageState(PDEV* pdev)
{
    TXSTATE& tx = Tx(pdev);
    tx.wFontId = TX_NO_FONT;
    tx.fCharSize = TX_NO_CHAR_SIZE;
    tx.lCharAngle = -1;
    tx.dCharScale = kNoCharScale;
    tx.bUnitScale = 0;
    tx.dCharShearX = tx.dCharShearY = kNoCharValue;
    tx.dBoldValue = kNoCharValue;
    tx.wTextFlags = 0;
    tx.lCodePage = 0;
}

void Tx_SetFont(PDEV* pdev, LPCSTR name, LONG fontId, FLOAT size, WORD symbolSet, DWORD flags)
{
    TXSTATE& tx = Tx(pdev);
    tx.wFontId = static_cast<WORD>(fontId);
    tx.fCharSize = size;
    Pclxl_WriteFontName(pdev, name, fontId, flags);
    Pclxl_WriteReal32(pdev, std::fabs(size), PXA_CharSize);
    Pclxl_WriteAttr(pdev, symbolSet, PXA_SymbolSet, PXS_UINT16);
    Pclxl_WriteOp(pdev, PXO_SetFont);
}

void Tx_SetCharShear(PDEV* pdev, double x, double y)
{
    TXSTATE& tx = Tx(pdev);
    if (x == tx.dCharShearX && y == tx.dCharShearY) return;
    Pclxl_WriteReal32XY(pdev, static_cast<FLOAT>(x), static_cast<FLOAT>(y), PXA_CharShear);
    Pclxl_WriteOp(pdev, PXO_SetCharShear);
    tx.dCharShearX = x;
    tx.dCharShearY = y;
}

void Tx_SetCharBoldValue(PDEV* pdev, double value)
{
    TXSTATE& tx = Tx(pdev);
    if (value == tx.dBoldValue) return;
    Pclxl_WriteReal32(pdev, static_cast<FLOAT>(value), PXA_CharBoldValue);
    Pclxl_WriteOp(pdev, PXO_SetCharBoldValue);
    tx.dBoldValue = value;
}

void Tx_ToFontCode(PDEV* pdev, WCHAR wideChar, WORD* code)
{
    const TXSTATE& tx = Tx(pdev);
    WORD result;
    if (tx.wTextFlags & TXF_UNICODE) {
        result = static_cast<WORD>((wideChar << 8) | (wideChar >> 8));
    } else {
        WCHAR wide[1] = {wideChar};
        BYTE bytes[2] = {};
        int n = EngWideCharToMultiByte(static_cast<UINT>(tx.lCodePage), wide, sizeof wide,
                                       reinterpret_cast<LPSTR>(bytes), sizeof bytes);
        if (!(tx.wTextFlags & TXF_DOUBLE_BYTE)) {
            if (n != 1) Gx_ReportError(pdev, "tx", 389);
            result = n >= 1 ? bytes[0] : 0xFFFF;
        } else if (n == 1) {
            result = bytes[0];
        } else if (n == 2) {
            result = static_cast<WORD>(bytes[0] * 256 + bytes[1]);
        } else {
            Gx_ReportError(pdev, "tx", 381);
            result = 0xFFFF;
        }
    }
    *code = result == 0 ? 0xFFFF : result;
}

void Tx_PurgeFonts(PDEV* pdev)
{
    WORD id = 0;
    CHAR name[FONTCACH_NAME];
    while (FontCach_PickFont(pdev, &id, name, sizeof name)) {
        LONG key = 0, glyphBytes = 0;
        if (!FontCach_RemoveFont(pdev, id, &key, &glyphBytes)) break;
        Pclxl_RemoveFont(pdev, name, id, PXFN_PREFIX | (key < 0 ? PXFN_BITMAP : 0));
    }
}

void Pclxl_ResetFontCache(PDEV* pdev)
{
    FONTCACHE& cache = pdev->job.fontCache;
    for (FONTENTRY* font = cache.pFonts; font;) {
        FONTENTRY* next = font->pNext;
        Util_Free(font);
        font = next;
    }
    for (GLYPHBLOCK* block = cache.pBlocks; block;) {
        GLYPHBLOCK* next = block->pNext;
        Util_Free(block);
        block = next;
    }
    std::memset(&cache, 0, sizeof cache);
}

// ---- Text-extraction log ------------------------------------------------------

void Tx_LogWrite(PDEV*, HANDLE file, const BYTE* bytes, DWORD length)
{
    if (!IsRealHandle(file) || !bytes || length == 0) return;
    DWORD written = 0;
    WriteFile(file, bytes, length, &written, nullptr);
}

void Tx_LogLineBreak(PDEV* pdev, HANDLE file, LONG x, LONG y)
{
    TXSTATE& tx = Tx(pdev);
    if (tx.bLogHasLine) {
        double size = std::fabs(static_cast<double>(tx.fCharSize));
        double above = std::trunc(0.8 * size), below = std::trunc(0.2 * size);
        double moved = static_cast<double>(y) - static_cast<double>(tx.lLogLastY);
        if (-moved > above || moved > below) {
            static const BYTE kLineEnd[2] = {'\r', '\n'};
            Tx_LogWrite(pdev, file, kLineEnd, sizeof kLineEnd);
        }
    }
    tx.lLogLastX = x;
    tx.lLogLastY = y;
    tx.bLogHasLine = 1;
}

void Tx_LogClose(PDEV* pdev, HANDLE file)
{
    if (!IsRealHandle(file)) return;
    CloseHandle(file);
    if (Tx(pdev).hTextLog == file) Tx(pdev).hTextLog = nullptr;
}

// ---- Row compressors of raster images ------------------------------------

// Run-length coding: a repeat run of 2 bytes followed by a literal of 1
// turns 3 bytes into 4, the worst any row can do.
DWORD Tx_RleBound(DWORD length) { return length + (length + 2) / 3 + 1; }

// Delta rows: a command byte per 8 replaced bytes, one more byte per 255
// unchanged ones (at most one per 31 bytes) and the 2-byte count.
DWORD Tx_DeltaRowBound(DWORD length) { return 2 + length + (length + 7) / 8 + length / 31 + 1; }

namespace {

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

inline uint64_t Load8(const BYTE* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Index (0..7) of the lowest zero byte of v, or 8 when it has none.
inline DWORD FirstZeroByte(uint64_t v) {
    const uint64_t z = (v - kOnes) & ~v & kHighs;
    return z ? static_cast<DWORD>(__builtin_ctzll(z)) / 8 : 8;
}

}  // namespace

namespace {

// The coder a byte at a time (eight places at a time where it can).
DWORD CompressRlePlain(BYTE* out, const BYTE* row, DWORD length) {
    const DWORD bound = Tx_RleBound(length);
    DWORD o = 0, i = 0;
    while (i < length) {
        const DWORD end = length - i < 128 ? length : i + 128;
        if (i + 1 < length && row[i + 1] == row[i]) {
            // Repeat run: as long as the byte repeats, up to 128.
            DWORD j = i + 2;
            const uint64_t all = row[i] * kOnes;
            bool ended = false;
            while (!ended && end - j >= 8) {
                const uint64_t d = Load8(row + j) ^ all;  // the first non-zero byte ends the run
                if (d) {
                    j += static_cast<DWORD>(__builtin_ctzll(d)) / 8;
                    ended = true;
                } else {
                    j += 8;
                }
            }
            while (!ended && j < end && row[j] == row[i]) ++j;
            out[o++] = static_cast<BYTE>(1 - static_cast<int>(j - i));
            out[o++] = row[i];
            i = j;
            continue;
        }
        // Literal run: up to 128 bytes, ending before three equal bytes.
        // Eight places at a time: a zero byte of (b0 ^ b1) | (b1 ^ b2) marks
        // three equal bytes.
        DWORD j = i + 1;
        while (end - j >= 8 && length - j >= 10) {
            const uint64_t x = Load8(row + j), y = Load8(row + j + 1), z = Load8(row + j + 2);
            const DWORD k = FirstZeroByte((x ^ y) | (y ^ z));
            j += k;
            if (k < 8) break;
        }
        while (j < end && !(j + 2 < length && row[j] == row[j + 1] && row[j] == row[j + 2])) ++j;
        const DWORD n = j - i;
        out[o++] = static_cast<BYTE>(n - 1);
        if (n <= 8 && length - i >= 8 && o + 8 <= bound)
            std::memcpy(out + o, row + i, 8);  // a short literal as one word; the bytes past it are rewritten
        else
            std::memcpy(out + o, row + i, n);
        o += n;
        i = j;
    }
    return o;
}

#if defined(__x86_64__)
// The same runs found from marks of the row: bit k of `pair` is set when
// row[k] == row[k + 1], bit k of `triple` when row[k + 2] is equal too.  A run
// is then a bit search instead of a byte loop, and its bytes go out as one
// 128-byte copy whose tail the next run writes over.
constexpr DWORD kMarkWindow = 4096;              // row places one set of marks covers
constexpr DWORD kMarkWords = kMarkWindow / 64 + 4;  // and room to look 168 places past its end

// The marks of row places [base, base + count), zero after them.
__attribute__((target("avx2"))) void RowMarks(const BYTE* row, DWORD length, DWORD base, DWORD count,
                                               uint64_t* pair, uint64_t* triple) {
    std::memset(pair, 0, kMarkWords * 8);
    std::memset(triple, 0, kMarkWords * 8);
    // Pairs one place past the window, for the last triple.
    const DWORD pairs = std::min(count + 1, length - base - 1);
    const BYTE* p = row + base;
    DWORD k = 0;
    for (; pairs - k >= 32; k += 32) {  // p[k + 32] is still within the row
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k + 1));
        const uint32_t m = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, b)));
        pair[k / 64] |= static_cast<uint64_t>(m) << (k % 64);
    }
    for (; k < pairs; ++k)
        if (p[k] == p[k + 1]) pair[k / 64] |= 1ull << (k % 64);
    const DWORD words = (count + 63) / 64;
    for (DWORD w = 0; w < words; ++w) triple[w] = pair[w] & ((pair[w] >> 1) | (pair[w + 1] << 63));
    if (count % 64) {
        triple[words - 1] &= (1ull << (count % 64)) - 1;
        pair[words - 1] &= (1ull << (count % 64)) - 1;
    }
    pair[words] = 0;
}

// At least 56 marks from place `from`.
inline uint64_t MarksFrom(const uint64_t* marks, DWORD from) {
    uint64_t w;
    std::memcpy(&w, reinterpret_cast<const BYTE*>(marks) + from / 8, 8);
    return w >> (from % 8);
}

// Distance from `from` to the first set mark (the first clear one when
// `flip` is all ones); 168 when there is none so near.
inline DWORD NextMark(const uint64_t* marks, DWORD from, uint64_t flip) {
    constexpr uint64_t kStop = 1ull << 56;
    const DWORD k1 = static_cast<DWORD>(__builtin_ctzll(((MarksFrom(marks, from) ^ flip) & (kStop - 1)) | kStop));
    const DWORD k2 =
        56 + static_cast<DWORD>(__builtin_ctzll(((MarksFrom(marks, from + 56) ^ flip) & (kStop - 1)) | kStop));
    const DWORD k3 =
        112 + static_cast<DWORD>(__builtin_ctzll(((MarksFrom(marks, from + 112) ^ flip) & (kStop - 1)) | kStop));
    return k1 < 56 ? k1 : (k2 < 112 ? k2 : k3);
}

__attribute__((target("avx2"))) DWORD CompressRleMarks(BYTE* out, const BYTE* row, DWORD length) {
    uint64_t pair[kMarkWords], triple[kMarkWords];
    const DWORD bound = Tx_RleBound(length);
    DWORD o = 0, i = 0, base = 0, count = 0;
    while (i < length) {
        if (i + 128 > base + count && base + count < length) {
            base = i & ~7u;
            count = std::min(kMarkWindow, length - base);
            RowMarks(row, length, base, count, pair, triple);
        }
        const DWORD at = i - base;
        const DWORD end = length - i < 128 ? length : i + 128;
        const bool repeat = (pair[at / 64] >> (at % 64)) & 1;
        // A repeat lasts while the pairs go on; a literal stops before three equal bytes.
        const DWORD repeatEnd = std::min(end, i + 2 + NextMark(pair, at + 1, ~0ull));
        const DWORD literalEnd = std::min(end, i + 1 + NextMark(triple, at + 1, 0));
        const DWORD j = repeat ? repeatEnd : literalEnd;
        const DWORD n = j - i;
        if (length - i >= 128 && bound - o >= 129) {
            // The count and 128 bytes of the row; a repeat keeps only the first.
            out[o] = static_cast<BYTE>(repeat ? 1 - n : n - 1);
            for (int k = 0; k < 4; ++k)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o + 1) + k,
                                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i) + k));
            o += repeat ? 2 : n + 1;
        } else if (repeat) {
            out[o++] = static_cast<BYTE>(1 - n);
            out[o++] = row[i];
        } else {
            out[o++] = static_cast<BYTE>(n - 1);
            std::memcpy(out + o, row + i, n);
            o += n;
        }
        i = j;
    }
    return o;
}

bool HaveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#endif

}  // namespace

DWORD Tx_CompressRle(PDEV*, BYTE* out, const BYTE* row, DWORD length) {
#if defined(__x86_64__)
    if (length >= 2 && HaveAvx2()) return CompressRleMarks(out, row, length);
#endif
    return CompressRlePlain(out, row, length);
}

namespace {

// One replacement command: the count and offset byte, the offset's
// continuation bytes, then the replaced bytes.
BYTE* WriteDeltaRun(BYTE* o, DWORD offset, const BYTE* bytes, DWORD count) {
    *o++ = static_cast<BYTE>(((count - 1) << 5) | (offset < 31 ? offset : 31));
    if (offset >= 31) {
        DWORD rest = offset - 31;
        while (rest >= 255) {
            *o++ = 255;
            rest -= 255;
        }
        *o++ = static_cast<BYTE>(rest);
    }
    if (count == 8)
        std::memcpy(o, bytes, 8);  // the common full run, copied as one word
    else
        std::memcpy(o, bytes, count);
    return o + count;
}

}  // namespace

DWORD Tx_CompressDeltaRow(BYTE* out, const BYTE* row, DWORD length, BYTE* seed) {
    if (length > TX_DELTA_MAX_ROW) return 0;
    BYTE* o = out + 2;
    DWORD i = 0, runEnd = 0;  // runEnd: where the last run ended (offsets count from there)
    while (i < length) {
        // Unchanged bytes, eight at a time where they can be.
        while (length - i >= 8 && Load8(row + i) == Load8(seed + i)) i += 8;
        while (i < length && row[i] == seed[i]) ++i;
        if (i == length) break;
        // A run of changed bytes, at most 8; an unchanged byte or the row's
        // end closes it.
        DWORD n;
        if (length - i >= 8) {
            n = FirstZeroByte(Load8(row + i) ^ Load8(seed + i));  // the first unchanged byte ends it
        } else {
            n = 1;
            while (n < 8 && i + n < length && row[i + n] != seed[i + n]) ++n;
        }
        o = WriteDeltaRun(o, i - runEnd, row + i, n);
        if (n == 8)
            std::memcpy(seed + i, row + i, 8);
        else
            std::memcpy(seed + i, row + i, n);
        i += n;
        runEnd = i;
    }
    const DWORD count = static_cast<DWORD>(o - out - 2);
    out[0] = static_cast<BYTE>(count);
    out[1] = static_cast<BYTE>(count >> 8);
    return count + 2;
}
