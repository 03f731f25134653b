// Text state of the PCL XL stream: the font selection and the cached
// character state, the conversion of characters to the current font's codes,
// the removal of downloaded fonts, and the text-extraction log.
#include "pcl6/gdi/tx.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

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
// The same runs found from marks of the row: bit k of the pairs is set when
// row[k] == row[k + 1]; a stretch of three or more equal bytes begins at k
// when pairs k and k + 1 are set and pair k - 1 is not.  Every such start
// begins a run whatever came before it, so the row falls into pieces coded
// one after another: the equal stretch at a start as repeats of up to 128,
// then the bytes up to the next start, in which no three are equal, as
// literals of up to 128 (a pair where one of them would begin is a repeat of
// two instead).  The starts are listed a few hundred at a time, and a piece
// whose literal fits in one run is written without a branch.
#define QM_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt")))

constexpr DWORD kStackRow = 32768;  // rows up to this long keep their pairs on the stack
constexpr DWORD kListWords = 16;    // words of marks whose starts are listed at a time
// At most one start in three places, and room for the unconditional writes.
constexpr DWORD kListRoom = kListWords * 22 + 4;

// Words of pair marks of a row, with room to read 8 bytes from any place.
inline DWORD PairWords(DWORD length) { return length / 64 + 3; }

QM_AVX2 void RowPairs(const BYTE* row, DWORD length, uint64_t* pair) {
    const DWORD pairs = length - 1;  // places k with k + 1 in the row
    DWORD k = 0;
    for (; pairs - k >= 64; k += 64) {  // row[k + 64] is still within the row
        const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + k));
        const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + k + 1));
        const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + k + 32));
        const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + k + 33));
        const uint64_t low = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a0, b0)));
        const uint64_t high = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a1, b1)));
        pair[k / 64] = low | high << 32;
    }
    uint64_t last = 0;
    for (DWORD t = k; t < pairs; ++t) last |= static_cast<uint64_t>(row[t] == row[t + 1]) << (t - k);
    pair[k / 64] = last;
    pair[k / 64 + 1] = pair[k / 64 + 2] = 0;
}

// Clear bits below the lowest set one; 64 for none.
QM_AVX2 inline DWORD Zeros(uint64_t v) { return static_cast<DWORD>(_tzcnt_u64(v)); }

QM_AVX2 inline bool PairAt(const uint64_t* pair, DWORD k) { return (pair[k / 64] >> (k % 64)) & 1; }

// Equal bytes from k on: 56 marks at a time from any place.
QM_AVX2 inline DWORD EqualFrom(const uint64_t* pair, DWORD k) {
    DWORD run = 1;
    for (;; k += 56, run += 56) {
        uint64_t w;
        std::memcpy(&w, reinterpret_cast<const BYTE*>(pair) + k / 8, 8);
        const DWORD t = Zeros(~(w >> (k % 8)));
        if (t < 56) return run + t;
    }
}

// Lists the starts of words [word, word + kListWords) of the marks (the end
// of the row the last); returns how many.
QM_AVX2 DWORD ListStarts(const uint64_t* pair, DWORD length, DWORD word, DWORD* list) {
    const DWORD last = length / 64;  // the word that holds the end of the row
    const DWORD stop = std::min(word + kListWords, last + 1);
    DWORD listed = 0;
    for (DWORD w = word; w < stop; ++w) {
        const uint64_t p = pair[w], before = w ? pair[w - 1] : 0;
        uint64_t starts = p & ((p >> 1) | (pair[w + 1] << 63)) & ~((p << 1) | (before >> 63));
        if (w == last) starts |= 1ull << (length % 64);
        const DWORD count = static_cast<DWORD>(std::popcount(starts));
        DWORD* to = list + listed;
        // Four places written whatever the count (a word rarely holds more),
        // the ones past it written over by the next word.
#pragma GCC unroll 4
        for (DWORD k = 0; k < 4; ++k) {
            to[k] = w * 64 + Zeros(starts);
            starts &= starts - 1;
        }
        for (DWORD k = 4; k < count; ++k) {
            to[k] = w * 64 + Zeros(starts);
            starts &= starts - 1;
        }
        listed += count;
    }
    return listed;
}

QM_AVX2 inline void Copy128(BYTE* to, const BYTE* from) {
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to) + k,
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from) + k));
}

// The output of a row so far.
struct RleOut {
    BYTE* out;
    const BYTE* row;
    DWORD length;
    DWORD bound;

    QM_AVX2 DWORD Repeat(DWORD o, DWORD at, DWORD n) const {
        out[o] = static_cast<BYTE>(1 - static_cast<int>(n));
        out[o + 1] = row[at];
        return o + 2;
    }

    QM_AVX2 DWORD Literal(DWORD o, DWORD at, DWORD n) const {
        out[o] = static_cast<BYTE>(n - 1);
        if (length - at >= 128 && bound - o >= 129)
            Copy128(out + o + 1, row + at);  // what lies past the literal is written over next
        else
            std::memcpy(out + o + 1, row + at, n);
        return o + n + 1;
    }

    // The bytes [from, to), in which no three equal bytes follow each other.
    QM_AVX2 DWORD Between(DWORD o, const uint64_t* pair, DWORD from, DWORD to) const {
        while (from < to) {
            if (PairAt(pair, from)) {  // never the last byte before `to`, which differs from the byte at `to`
                o = Repeat(o, from, 2);
                from += 2;
                continue;
            }
            const DWORD n = std::min(to - from, 128u);
            o = Literal(o, from, n);
            from += n;
        }
        return o;
    }

    // The equal stretch at `at`, `n` bytes long; `at` becomes where the rest
    // of the row starts: a single byte left over opens a literal.
    QM_AVX2 DWORD Stretch(DWORD o, DWORD& at, DWORD n) const {
        for (; n > 128; n -= 128, at += 128) o = Repeat(o, at, 128);
        if (n == 1) return o;
        at += n;
        return Repeat(o, at - n, n);
    }
};

QM_AVX2 DWORD CodeMarkedRow(const RleOut c, const uint64_t* pair) {
    DWORD list[kListRoom];  // the listed starts, the end of the row the last
    DWORD listed = 0, taken = 0, word = 0;
    DWORD o = 0, from = 0;  // from: where the bytes not yet coded start
    for (;;) {
        while (taken == listed) {
            listed = ListStarts(pair, c.length, word, list);
            taken = 0;
            word += kListWords;
        }
        const DWORD to = list[taken++];
        // The bytes up to the start as they mostly are: an optional repeat of
        // two, then a literal of what is left (written but not counted when
        // nothing is), without a branch.
        const DWORD two = static_cast<DWORD>(PairAt(pair, from) & (to - from >= 2)) * 2;
        const DWORD at = from + two;
        if (to - from <= 128 && c.length - from >= 130 && c.bound - o >= 131 && !(PairAt(pair, at) && at < to)) {
            c.out[o] = 0xFF;
            c.out[o + 1] = c.row[from];
            o += two;
            const DWORD n = to - at;
            c.out[o] = static_cast<BYTE>(n - 1);
            Copy128(c.out + o + 1, c.row + at);
            o += n + (n != 0);
        } else {
            o = c.Between(o, pair, from, to);
        }
        if (to == c.length) return o;
        from = to;
        o = c.Stretch(o, from, EqualFrom(pair, to));
    }
}

QM_AVX2 DWORD CompressRleMarks(BYTE* out, const BYTE* row, DWORD length) {
    uint64_t stackPairs[PairWords(kStackRow)];
    std::unique_ptr<uint64_t[]> heapPairs;
    uint64_t* pair = stackPairs;
    if (length > kStackRow) {
        heapPairs.reset(new (std::nothrow) uint64_t[PairWords(length)]);
        if (!heapPairs) return CompressRlePlain(out, row, length);
        pair = heapPairs.get();
    }
    RowPairs(row, length, pair);
    return CodeMarkedRow(RleOut{out, row, length, Tx_RleBound(length)}, pair);
}

bool HaveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                             __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
    return have;
}
#endif

}  // namespace

BOOL Tx_RleCoderAvailable(int coder) {
    if (coder == TX_RLE_PORTABLE) return TRUE;
#if defined(__x86_64__)
    if (coder == TX_RLE_VECTOR) return HaveAvx2();
#endif
    return FALSE;
}

DWORD Tx_CompressRleWith(int coder, BYTE* out, const BYTE* row, DWORD length) {
    if (!Tx_RleCoderAvailable(coder)) return 0;
#if defined(__x86_64__)
    if (coder == TX_RLE_VECTOR && length >= 2) return CompressRleMarks(out, row, length);
#endif
    return CompressRlePlain(out, row, length);
}

DWORD Tx_CompressRle(PDEV*, BYTE* out, const BYTE* row, DWORD length) {
    return Tx_CompressRleWith(Tx_RleCoderAvailable(TX_RLE_VECTOR) ? TX_RLE_VECTOR : TX_RLE_PORTABLE, out, row, length);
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
