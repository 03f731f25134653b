// Raster images: the blt hooks, the gradient fill and the image writer.
#include "pcl6/gdi/nt/bitblt.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "pcl6/gdi/nt/enable.h"
#include "pcl6/gdi/nt/ntcolor.h"
#include "pcl6/gdi/nt/brush.h"
#include "pcl6/gdi/nt/pclxlnt.h"
#include "pcl6/gdi/pclxl.h"
#include "pcl6/gdi/pdev.h"
#include "pcl6/gdi/tx.h"
#include "pcl6/gdi/util.h"

namespace {

constexpr DWORD kBlockBytes = 12000;  // compressed rows kept before a ReadImage
constexpr LONG kNoEstimate = 999;

// ---- Device values the writer reads ----------------------------------------

const RENDERDEVMODE& Job(const PDEV* pdev) { return pdev->job.rmJob; }

LONG PageWidth(const PDEV* pdev) {
    const PAPERGEOMETRY& g = pdev->geometry;
    return g.width - g.left - g.right;
}
LONG PageHeight(const PDEV* pdev) {
    const PAPERGEOMETRY& g = pdev->geometry;
    return g.height - g.top - g.bottom;
}
// The job's page size (the device page until job control has placed one).
LONG JobPageWidth(const PDEV* pdev) {
    const PAPERGEOMETRY& g = pdev->job.placement.geometry;
    return g.width ? g.width : PageWidth(pdev);
}
LONG JobPageHeight(const PDEV* pdev) {
    const PAPERGEOMETRY& g = pdev->job.placement.geometry;
    return g.height ? g.height : PageHeight(pdev);
}
// Columns of the N-up grid.
int NupColumns(const PDEV* pdev) { return pdev->job.placement.nColumns; }
bool WatermarkPlacing(const PDEV* pdev) {
    return Job(pdev).dmPrivate.wmData.wmTile != 0 && (pdev->dwJobFlags & JF_WATERMARK);
}

LONG Round(double v) { return static_cast<LONG>(std::floor(v + 0.5)); }

// ---- Source rows -------------------------------------------------------------

// Where the rows of an image are and how they become output rows.
struct Source {
    PDEV* pdev;
    const BYTE* first;  // row 0 of the image at the source point's byte
    LONG delta;         // from one image row to the next
    DWORD readable;     // bytes of a row readable from the source point
    int bits;           // source bits per pixel
    int shift;          // bit offset of the source point in its byte
    int outBits;        // output bits per pixel
    LONG width;         // pixels of a source row
    XLATEOBJ* pxlo;
    int kind;           // NtColorXlateKind
    DWORD outBytes;     // output row bytes for width pixels
    BYTE* slot;         // a row slot of outBytes bytes
};

const BYTE* RawRow(const Source& s, LONG row) { return s.first + static_cast<ptrdiff_t>(row) * s.delta; }

// Row at output depth: shifted or translated into the slot, or the source
// row in place when it can be read whole.
const BYTE* OutputRow(const Source& s, LONG row) {
    const BYTE* p = RawRow(s, row);
    if (s.kind != XLATE_NONE) {
        NtColor_TranslateRow(s.pdev, p, s.slot, s.pxlo, s.kind, s.bits, s.width);
        const DWORD used = static_cast<DWORD>(s.width) * (s.outBits / 8);
        std::memset(s.slot + used, 0, s.outBytes - used);
        return s.slot;
    }
    const DWORD used = static_cast<DWORD>((static_cast<int64_t>(s.width) * s.bits + 7) / 8);
    if (s.shift) {
        const int f = s.shift;
        for (DWORD k = 0; k < used; ++k) {
            const BYTE next = k + 1 < s.readable ? p[k + 1] : 0;
            s.slot[k] = static_cast<BYTE>((p[k] << f) | (next >> (8 - f)));
        }
    } else if (s.readable >= s.outBytes) {
        return p;
    } else {
        std::memcpy(s.slot, p, used);
    }
    // Bits past the last pixel and the padding are zero.
    const int tail = static_cast<int>((static_cast<int64_t>(s.width) * s.bits) % 8);
    if (tail) s.slot[used - 1] &= static_cast<BYTE>(0xFF << (8 - tail));
    std::memset(s.slot + used, 0, s.outBytes - used);
    return s.slot;
}

const BYTE* SampleRow(void* context, LONG row) { return OutputRow(*static_cast<Source*>(context), row); }

// ---- Pixel helpers at output depth -----------------------------------------------

inline unsigned GetPixel(const BYTE* row, LONG i, int bits) {
    if (bits == 1) return (row[i >> 3] >> (7 - (i & 7))) & 1;
    return (i & 1) ? row[i >> 1] & 15 : row[i >> 1] >> 4;
}
inline void PutPixel(BYTE* row, LONG i, int bits, unsigned v) {
    if (bits == 1) {
        if (v) row[i >> 3] |= static_cast<BYTE>(0x80 >> (i & 7));
    } else {
        row[i >> 1] |= static_cast<BYTE>((i & 1) ? v : v << 4);
    }
}

}  // namespace

// ---- Counted allocator -----------------------------------------------------------

void* BitBlt_Alloc(PDEV* pdev, size_t length) {
    void* p = Util_Alloc(length);
    if (p) {
        BLTSTATE& b = pdev->job.blt;
        b.cbInUse += length;
        b.cbPeak = std::max(b.cbPeak, b.cbInUse);
    }
    return p;
}

void BitBlt_Free(PDEV* pdev, void* block) {
    if (!block) return;
    BLTSTATE& b = pdev->job.blt;
    const size_t length = Util_AllocSize(block);
    b.cbInUse = b.cbInUse >= length ? b.cbInUse - length : 0;
    Util_Free(block);
}

// ---- Row helpers -------------------------------------------------------------------

DWORD BitBlt_RowBytes(LONG pixels, int bits) {
    return static_cast<DWORD>(((static_cast<int64_t>(pixels) * bits + 7) / 8 + 3) / 4 * 4);
}

void BitBlt_MirrorRow(PDEV*, const BYTE* row, BYTE* out, LONG pixels, int bits) {
    const DWORD rowBytes = BitBlt_RowBytes(pixels, bits);
    if (bits >= 8) {
        const int step = bits / 8;
        for (LONG i = 0; i < pixels; ++i) std::memcpy(out + i * step, row + (pixels - 1 - i) * step, step);
        const DWORD used = static_cast<DWORD>(pixels) * step;
        std::memset(out + used, 0, rowBytes - used);
        return;
    }
    std::memset(out, 0, rowBytes);
    for (LONG i = 0; i < pixels; ++i) PutPixel(out, i, bits, GetPixel(row, pixels - 1 - i, bits));
}

namespace {

// Source pixel of output pixel k: floor(k x sourcePixels / outPixels), found
// by steps; the last output pixel takes the last source pixel.
template <typename Copy>
void EachPick(LONG sourcePixels, LONG outPixels, Copy copy) {
    const LONG whole = outPixels ? sourcePixels / outPixels : 0, part = outPixels ? sourcePixels % outPixels : 0;
    LONG from = 0, acc = 0;
    for (LONG k = 0; k + 1 < outPixels; ++k) {
        copy(k, from);
        from += whole;
        acc += part;
        if (acc >= outPixels) {
            acc -= outPixels;
            ++from;
        }
    }
    if (outPixels > 0) copy(outPixels - 1, sourcePixels - 1);
}

// The picks of a row as runs of neighbouring source pixels: output pixels
// [out, out + length) take source pixels [source, source + length).  A
// reduced image keeps long runs, so a row is copied a run at a time.  Every
// row of an image has the same widths: the runs are made once per image.
struct ResampleRun {
    LONG out, source, length;
};
// For 1-bit rows, each 32-pixel word of the output as the source bits it
// takes out of 64 bits read from byte `source` (most significant first).
struct ResampleWord {
    DWORD source;
    uint64_t mask;
};
struct ResamplePlan {
    LONG sourcePixels = -1, outPixels = -1;
    std::vector<ResampleRun> runs;
    std::vector<ResampleWord> words;  // empty when a word's pixels do not fit 64 bits
};

const ResamplePlan& PlanFor(LONG sourcePixels, LONG outPixels) {
    thread_local ResamplePlan plan;
    if (plan.sourcePixels == sourcePixels && plan.outPixels == outPixels) return plan;
    plan.sourcePixels = sourcePixels;
    plan.outPixels = outPixels;
    plan.runs.clear();
    EachPick(sourcePixels, outPixels, [](LONG k, LONG src) {
        if (!plan.runs.empty()) {
            ResampleRun& r = plan.runs.back();
            if (r.out + r.length == k && r.source + r.length == src) {
                ++r.length;
                return;
            }
        }
        plan.runs.push_back({k, src, 1});
    });
    // The 1-bit words: picks that rise and lie within 64 bits of a byte.
    plan.words.clear();
    std::vector<LONG> picks(static_cast<size_t>(outPixels > 0 ? outPixels : 0));
    EachPick(sourcePixels, outPixels, [&picks](LONG k, LONG src) { picks[static_cast<size_t>(k)] = src; });
    for (LONG k0 = 0; k0 < outPixels; k0 += 32) {
        const LONG k1 = std::min<LONG>(outPixels, k0 + 32);
        const LONG base = picks[static_cast<size_t>(k0)] & ~7L;
        uint64_t mask = 0;
        for (LONG k = k0; k < k1; ++k) {
            const LONG at = picks[static_cast<size_t>(k)] - base;
            if (at < 0 || at >= 64 || (k > k0 && picks[static_cast<size_t>(k)] <= picks[static_cast<size_t>(k - 1)])) {
                plan.words.clear();
                return plan;
            }
            mask |= uint64_t{1} << (63 - at);
        }
        plan.words.push_back({static_cast<DWORD>(base >> 3), mask});
    }
    return plan;
}

// 64 bits of a 1-bit row from the byte holding bit, most significant first;
// bytes past the row's read as 0.
inline uint64_t LoadBits(const BYTE* row, LONG bit, DWORD rowBytes) {
    const DWORD at = static_cast<DWORD>(bit) >> 3;
    uint64_t v = 0;
    if (at + 8 <= rowBytes) {
        std::memcpy(&v, row + at, 8);
        return __builtin_bswap64(v);
    }
    for (DWORD i = 0; i < 8; ++i) v = v << 8 | (at + i < rowBytes ? row[at + i] : 0u);
    return v;
}

#if defined(__x86_64__)
// A 1-bit row made a 32-pixel word at a time: the word's source bits are
// gathered by the processor's bit extraction.
__attribute__((target("bmi2"))) void GatherBitWords(const ResamplePlan& plan, const BYTE* row, BYTE* out) {
    const DWORD rowBytes = static_cast<DWORD>((plan.sourcePixels + 7) / 8);
    LONG left = plan.outPixels;
    for (const ResampleWord& w : plan.words) {
        uint32_t word = static_cast<uint32_t>(_pext_u64(LoadBits(row, static_cast<LONG>(w.source) * 8, rowBytes), w.mask));
        if (left < 32) word <<= 32 - left;
        out[0] = static_cast<BYTE>(word >> 24), out[1] = static_cast<BYTE>(word >> 16);
        out[2] = static_cast<BYTE>(word >> 8), out[3] = static_cast<BYTE>(word);
        out += 4;
        left -= 32;
    }
}
bool HaveBitGather() {
    static const bool have = __builtin_cpu_supports("bmi2");
    return have;
}
#endif

// A 1-bit row copied a run at a time, up to 32 bits per step.
void CopyBitRuns(const ResamplePlan& plan, const BYTE* row, BYTE* out, DWORD outBytes) {
    const DWORD rowBytes = static_cast<DWORD>((plan.sourcePixels + 7) / 8);
    uint64_t acc = 0;
    int held = 0;
    BYTE* o = out;
    for (const ResampleRun& r : plan.runs) {
        LONG at = r.source, left = r.length;
        while (left > 0) {
            const int take = left < 32 ? static_cast<int>(left) : 32;
            const uint64_t bits = (LoadBits(row, at, rowBytes) << (at & 7)) >> (64 - take);
            acc = acc << take | bits;
            held += take;
            if (held >= 32) {
                held -= 32;
                const uint32_t word = static_cast<uint32_t>(acc >> held);
                o[0] = static_cast<BYTE>(word >> 24), o[1] = static_cast<BYTE>(word >> 16);
                o[2] = static_cast<BYTE>(word >> 8), o[3] = static_cast<BYTE>(word);
                o += 4;
            }
            at += take;
            left -= take;
        }
    }
    for (; held >= 8; held -= 8) *o++ = static_cast<BYTE>(acc >> (held - 8));
    if (held > 0) *o++ = static_cast<BYTE>(acc << (8 - held));
    std::memset(o, 0, static_cast<size_t>(out + outBytes - o));
}

}  // namespace

void BitBlt_ResampleRow(PDEV*, const BYTE* row, BYTE* out, int bits, LONG sourcePixels, LONG outPixels) {
    const DWORD rowBytes = BitBlt_RowBytes(outPixels, bits);
    const int step = bits / 8;
    if ((bits == 1 || bits == 8 || bits == 24 || bits == 32) && outPixels > 0) {
        const ResamplePlan& plan = PlanFor(sourcePixels, outPixels);
        // Runs pay off when they are long, as in a reduction.
        if (plan.runs.size() * 4 <= static_cast<size_t>(outPixels)) {
            if (bits == 1) {
#if defined(__x86_64__)
                // The words fill the row to its 4-byte end.
                if (!plan.words.empty() && HaveBitGather()) {
                    GatherBitWords(plan, row, out);
                    return;
                }
#endif
                CopyBitRuns(plan, row, out, rowBytes);
                return;
            }
            for (const ResampleRun& r : plan.runs)
                std::memcpy(out + static_cast<size_t>(r.out) * step, row + static_cast<size_t>(r.source) * step,
                            static_cast<size_t>(r.length) * step);
            const DWORD used = static_cast<DWORD>(outPixels) * step;
            std::memset(out + used, 0, rowBytes - used);
            return;
        }
    }
    if (bits < 8) std::memset(out, 0, rowBytes);
    auto each = [&](auto copy) { EachPick(sourcePixels, outPixels, copy); };
    switch (bits) {
    case 1: {
        // Eight output pixels gathered into a byte before it is stored.
        unsigned byte = 0;
        each([&](LONG k, LONG src) {
            byte = byte << 1 | ((row[src >> 3] >> (7 - (src & 7))) & 1u);
            if ((k & 7) == 7) out[k >> 3] = static_cast<BYTE>(byte), byte = 0;
        });
        if (outPixels & 7) out[outPixels >> 3] = static_cast<BYTE>(byte << (8 - (outPixels & 7)));
        break;
    }
    case 8:
        each([&](LONG k, LONG src) { out[k] = row[src]; });
        break;
    case 24:
        each([&](LONG k, LONG src) {
            BYTE* o = out + k * 3;
            const BYTE* i = row + src * 3;
            o[0] = i[0];
            o[1] = i[1];
            o[2] = i[2];
        });
        break;
    default:
        if (bits >= 8)
            each([&](LONG k, LONG src) { std::memcpy(out + k * step, row + src * step, step); });
        else
            each([&](LONG k, LONG src) { PutPixel(out, k, bits, GetPixel(row, src, bits)); });
    }
    if (bits >= 8) {
        const DWORD used = static_cast<DWORD>(outPixels) * step;
        std::memset(out + used, 0, rowBytes - used);
    }
}

LONG BitBlt_EstimateRleRatio(PDEV* pdev, BltRowFn rowAt, void* context, LONG rows, DWORD rowBytes, BYTE* scratch) {
    if (!rowBytes) return 0;
    DWORD total = 0;
    double at = 0;
    const double step = rows / 5.0;
    for (int i = 0; i < 5; ++i, at += step) {
        LONG row = std::min(static_cast<LONG>(at), rows - 1);
        total += Tx_CompressRle(pdev, scratch, rowAt(context, row), rowBytes);
    }
    return static_cast<LONG>(static_cast<uint64_t>(total) * 100 / (5 * static_cast<uint64_t>(rowBytes)));
}

void BitBlt_DrawReductionMarker(PDEV* pdev, LONG x, LONG y, LONG width, LONG height, DWORD, LONG percent) {
    // Everything goes through the graphics state, so that its caches stay
    // true to the page and colours take the job's colour space.
    RECTL box{x, y, x + width, y + height};
    Gx_SetClipRect(pdev, &box);
    // The frame: a red solid line of width 4, no brush.
    Gx_SetRop(pdev, 0xF0, GX_TX_OPAQUE, GX_TX_OPAQUE, 3);
    Gx_SetNullBrush(pdev);
    Gx_SetPenStyle(pdev, PS_SOLID);
    Gx_SetPenWidth(pdev, 4);
    Gx_SetPenColor(pdev, RGB(255, 0, 0));
    Gx_FillRectangle(pdev, &box);
    if (width < 20 || height < 20) return;
    // The diagonals in blue, width 5.
    Gx_SetPenWidth(pdev, 5);
    Gx_SetPenColor(pdev, RGB(0, 0, 255));
    Pclxl_NewPath(pdev);
    const POINTL down{box.right, box.bottom}, up{box.left, box.bottom};
    Pclxl_SetCursor(pdev, box.left, box.top);
    Pclxl_WriteLinePath(pdev, &down, 1, PXO_LinePath);
    Pclxl_SetCursor(pdev, box.right, box.top);
    Pclxl_WriteLinePath(pdev, &up, 1, PXO_LinePath);
    Pclxl_WriteOp(pdev, PXO_PaintPath);
    // The label "%d%%" in the printer's Courier, upright and plain, in blue.
    char label[16];
    std::snprintf(label, sizeof label, "%d%%", static_cast<int>(percent));
    const LONG length = static_cast<LONG>(std::strlen(label));
    const LONG h = std::max<LONG>(std::min(height, width / length), 20);
    Gx_SetRop(pdev, 0xFC, GX_TX_OPAQUE, GX_TX_OPAQUE, 1);
    Gx_SetCharAngle(pdev, 0);
    Tx_SetCharShear(pdev, 0, 0);
    Tx_SetCharBoldValue(pdev, 0);
    Gx_SetCharScale(pdev, 1.0, 1);
    Gx_SetBrushColor(pdev, RGB(0, 0, 255));
    Tx_SetFont(pdev, "Courier         ", 0, static_cast<FLOAT>(h), 629, 0);
    Pclxl_SetCursor(pdev, x + (width - length * h) / 2, y + (height - h) / 2 + h * 8 / 10);
    Pclxl_WriteArrayHeader(pdev, PXT_UByteArray, static_cast<DWORD>(length));
    Spool_Write(pdev, label, static_cast<DWORD>(length));
    Pclxl_WriteOp(pdev, PXT_AttrUByte);
    Pclxl_WriteOp(pdev, PXA_TextData);
    Pclxl_WriteArrayHeader(pdev, PXT_UInt16Array, static_cast<DWORD>(length));
    for (LONG i = 0; i < length; ++i) {
        const BYTE w[2] = {static_cast<BYTE>(h), static_cast<BYTE>(h >> 8)};
        Spool_Write(pdev, w, 2);
    }
    Pclxl_WriteOp(pdev, PXT_AttrUByte);
    Pclxl_WriteOp(pdev, PXA_XSpacingData);
    Pclxl_WriteOp(pdev, PXO_Text);
}

// ---- The image writer ----------------------------------------------------------------

namespace {

// Pending compressed rows of the image and the ReadImage blocks they make.
struct Blocks {
    PDEV* pdev;
    BYTE* area;
    DWORD areaBytes;
    DWORD used = 0;
    WORD rows = 0;
    DWORD sent = 0;
    BYTE mode = PXE_eRLECompression;

    void Flush() {
        if (!rows) return;
        Pclxl_ReadImage(pdev, static_cast<WORD>(sent), rows, mode, used);
        Spool_Write(pdev, area, used);
        sent += rows;
        rows = 0;
        used = 0;
    }
    void Raw(const BYTE* row, DWORD length) {
        Flush();
        Pclxl_ReadImage(pdev, static_cast<WORD>(sent), 1, PXE_eNoCompression, length);
        Spool_Write(pdev, row, length);
        ++sent;
    }
};

// One direction of the reduction rules: the count kept of size source
// pixels drawn into dest.
LONG Reduce(LONG size, LONG dest, bool forced, bool candidate, DWORD options, LONG percent, LONG estimate,
            LONG limit) {
    if (!(options & BLT_RO_ALWAYS_REDUCE) && !candidate) return size;
    LONG kept = size;
    if (forced)
        kept = dest;
    else if (options & BLT_RO_REDUCE_TO_DEST)
        kept = size == dest ? size : dest;
    else if (options & BLT_RO_ALWAYS_REDUCE)
        kept = static_cast<LONG>(static_cast<int64_t>(std::min(size, dest)) * percent / 100);
    else if ((options & BLT_RO_REDUCE_BAD_RLE) && estimate >= limit)
        kept = static_cast<LONG>(static_cast<int64_t>(dest) * percent / 100);
    // A reduction never sends more pixels than the source has.
    return std::clamp<LONG>(kept, 1, size);
}

// Every third pixel of every third row of a 24-bit source, into a block
// of the counted allocator: (width + 2) / 3 by (height + 2) / 3 pixels.
BYTE* ThinSource(PDEV* pdev, const Source& s, LONG height, LONG* width3, LONG* height3, LONG* stride) {
    *width3 = (s.width + 2) / 3;
    *height3 = (height + 2) / 3;
    *stride = static_cast<LONG>(BitBlt_RowBytes(*width3, 24));
    BYTE* copy = static_cast<BYTE*>(BitBlt_Alloc(pdev, static_cast<size_t>(*stride) * *height3));
    if (!copy) return nullptr;
    for (LONG r = 0; r < *height3; ++r) {
        const BYTE* from = RawRow(s, r * 3);
        BYTE* to = copy + static_cast<size_t>(r) * *stride;
        for (LONG i = 0; i < *width3; ++i) std::memcpy(to + 3 * i, from + 9 * i, 3);
    }
    return copy;
}

}  // namespace

BOOL BitBlt_WriteImage(PDEV* pdev, SURFOBJ* pso, LONG u, LONG h, const POINTL* source, const RECTL* dest,
                       XLATEOBJ* pxlo, BOOL bottomUp, BOOL mirrored) {
    // Bits per source pixel, and how the image is sent: indexed at the
    // source's depth, or direct pixels as 8-bit grey or 24-bit colour.
    int bits, outBits;
    BYTE mapping = 1, depth;
    const bool colour = NtColor_IsColorJob(pdev);
    switch (pso ? pso->iBitmapFormat : 0) {
        case BMF_1BPP: bits = 1, outBits = 1, depth = 0; break;
        case BMF_4BPP: bits = 4, outBits = 4, depth = 1; break;
        case BMF_8BPP: bits = 8, outBits = 8, depth = 2; break;
        case BMF_16BPP: bits = 16, outBits = colour ? 24 : 8, mapping = 0, depth = 2; break;
        case BMF_24BPP: bits = 24, outBits = colour ? 24 : 8, mapping = 0, depth = 2; break;
        case BMF_32BPP: bits = 32, outBits = colour ? 24 : 8, mapping = 0, depth = 2; break;
        default: return FALSE;
    }
    if (u <= 0 || h <= 0 || !source || !dest || !pso->pvScan0) return FALSE;
    const LONG x = dest->left, y = dest->top;
    const LONG d = dest->right - dest->left, g = dest->bottom - dest->top;
    if (d <= 0 || g <= 0) return TRUE;
    if (d > 0xFFFF || g > 0xFFFF) return FALSE;

    Source src{};
    src.pdev = pdev;
    src.bits = bits;
    src.outBits = outBits;
    src.width = u;
    src.pxlo = pxlo;
    src.kind = NtColor_ClassifyXlate(pxlo, pso->iBitmapFormat);
    // Without a translation the pixels of a direct source are the device's
    // own colours (16-bit ones as 5-5-5).
    if (!pxlo && bits >= 16) src.kind = bits == 16 ? XLATE_TRANSLATE : XLATE_IDENTITY;
    const int64_t bitOffset = static_cast<int64_t>(source->x) * bits;
    src.shift = bits < 8 ? static_cast<int>(bitOffset % 8) : 0;
    const LONG firstRow = bottomUp ? source->y + h - 1 : source->y;
    src.first = static_cast<const BYTE*>(pso->pvScan0) + static_cast<ptrdiff_t>(firstRow) * pso->lDelta +
                bitOffset / 8;
    src.delta = bottomUp ? -pso->lDelta : pso->lDelta;
    const LONG stride = pso->lDelta < 0 ? -pso->lDelta : pso->lDelta;
    src.readable = static_cast<DWORD>(stride - bitOffset / 8);
    const DWORD v = BitBlt_RowBytes(u, outBits);
    src.outBytes = v;

    // The work buffer: the block area, then two row slots.  The area always
    // holds the worst a compressor can make of one row.
    const DWORD worst = std::max(Tx_RleBound(v), Tx_DeltaRowBound(v));
    DWORD rowsKept, areaBytes;
    if (static_cast<uint64_t>(h) * v < kBlockBytes)
        rowsKept = static_cast<DWORD>(h), areaBytes = static_cast<DWORD>(h) * v;
    else if (v >= kBlockBytes)
        rowsKept = 1, areaBytes = v;
    else
        rowsKept = kBlockBytes / v, areaBytes = kBlockBytes;
    BYTE* work = nullptr;
    while (rowsKept > 0) {
        areaBytes = std::max(areaBytes, worst);
        work = static_cast<BYTE*>(BitBlt_Alloc(pdev, static_cast<size_t>(areaBytes) + 2 * v));
        if (work) break;
        // Fewer rows kept per block.
        rowsKept /= 4;
        areaBytes = rowsKept * v;
    }
    if (!work) return FALSE;
    BYTE* const slotS = work + areaBytes;
    BYTE* const slotU = slotS + v;
    src.slot = slotS;
    const DWORD bufferBytes = areaBytes + 2 * v;

    // How well the rows compress, estimated from a sample of them: for a large
    // unscaled image when the settings reduce badly compressing images, and
    // for every image of a PDF document.
    const RENDERDEVMODE& rm = Job(pdev);
    const DWORD options = rm.dmPrivate.dwRenderOptions;
    const bool pdf = (pdev->dwJobFlags & JF_PDF_DOCUMENT) != 0;
    LONG estimate = kNoEstimate;
    if (((options & BLT_RO_REDUCE_BAD_RLE) && u == d && h == g &&
         (u >= PageWidth(pdev) / 10 || h >= PageHeight(pdev) / 10)) ||
        pdf)
        estimate = BitBlt_EstimateRleRatio(pdev, SampleRow, &src, h, v, work);

    // Landscape PDF pages: wide images that compress badly are reduced.
    bool forced = false;
    LONG limit = rm.dmPrivate.dwImageRatioLimit;
    if (pdf && pdev->orientation == DMORIENT_LANDSCAPE && u >= (2 * PageWidth(pdev)) / 3 && estimate >= 70) {
        forced = true;
        limit = estimate - 1;
    }

    // The palette of an indexed image, or the colour space of a direct one.
    NtColor_SetImagePalette(pdev, pso->iBitmapFormat, pxlo);

    // The rows and the pixels per row to send: fewer than the source has
    // where the settings reduce the image, and in an N-up cell no more than
    // the cell shows.
    const bool candidateY = forced || h > g ||
                            ((options & BLT_RO_REDUCE_BAD_RLE) && h >= PageHeight(pdev) / 10 && estimate >= limit && h == g);
    LONG rows = Reduce(h, g, forced, candidateY, options, rm.dmPrivate.dwImageScalePercentY, estimate, limit);
    const bool candidateX = forced || u > d ||
                            ((options & BLT_RO_REDUCE_BAD_RLE) && u >= PageWidth(pdev) / 10 && estimate >= limit && u == d);
    LONG n = Reduce(u, d, forced, candidateX, options, rm.dmPrivate.dwImageScalePercentX, estimate, limit);
    bool reducedX = n != u;
    double k = 1, ax = 1, ay = 1, s = 1;
    Pclxl_GetScaleTerms(pdev, &k, &ax, &ay, &s);
    const bool nup = rm.dmPrivate.bNupNum >= 2;
    if (!reducedX && nup) {
        const LONG cellWidth = static_cast<LONG>(d * s + 0.5), cellRows = static_cast<LONG>(g * s + 0.5);
        if (u >= cellWidth) n = std::max<LONG>(cellWidth, 1);
        if (rows >= cellRows) rows = std::max<LONG>(cellRows, 1);
    }
    // A large image on a page of its own is sent no larger than it prints.
    if (!reducedX && !nup && n >= JobPageWidth(pdev) / 2 && rows >= JobPageHeight(pdev) / 2) {
        const bool powerPoint = Util_HostAppDiffers(u"POWERPNT.EXE") == 0;
        const bool larger = powerPoint ? (n >= d && rows >= g) : (n > d && rows > g);
        if (larger) {
            auto fit = [](LONG size, LONG destSize, double factor) {
                if (factor < 1) return Round(destSize * factor);
                if (size > destSize) return destSize;
                return Round(0.7 * destSize);
            };
            n = std::clamp<LONG>(fit(n, d, ax), 1, u);
            rows = std::clamp<LONG>(fit(rows, g, ay), 1, h);
            reducedX = true;
        }
    }
    const bool reduced = n != u || rows != h || reducedX;
    if (n > 0xFFFF || rows > 0xFFFF) {
        BitBlt_Free(pdev, work);
        return FALSE;
    }

    // Very large colour photographs, the pieces of a tiled watermark and
    // large images on a sheet of several columns are thinned to every third
    // pixel of every third row.
    BYTE* thinned = nullptr;
    if (colour && bits == 24 && !mirrored && !reduced &&
        (bufferBytes > 90000 || WatermarkPlacing(pdev) || (NupColumns(pdev) > 1 && u > 1000 && h > 1000))) {
        LONG u3, h3, stride3;
        thinned = ThinSource(pdev, src, h, &u3, &h3, &stride3);
        if (thinned) {
            src.first = thinned;
            src.delta = stride3;
            src.readable = static_cast<DWORD>(stride3);
            src.width = u3;
            src.outBytes = BitBlt_RowBytes(u3, outBits);
            u = u3;
            h = h3;
            n = u3;
            rows = h3;
        }
    }
    const double rowStep = static_cast<double>(h) / rows;
    const DWORD q = BitBlt_RowBytes(n, outBits);

    // Where the image goes, its size there and the size of what is sent.
    Pclxl_BeginImage(pdev, mapping, depth, x, y, static_cast<WORD>(d), static_cast<WORD>(g), static_cast<WORD>(n),
                     static_cast<WORD>(rows));

    // The rows, each converted, mirrored or resampled as needed, compressed
    // (delta rows for colour, else RLE) and gathered into blocks.
    BYTE* seed = nullptr;
    if (colour && bits > 8 && rm.dmPrivate.bOverlay != 2 && q <= TX_DELTA_MAX_ROW)
        seed = static_cast<BYTE*>(BitBlt_Alloc(pdev, q));
    Blocks blocks{pdev, work, areaBytes, 0, 0, 0,
                  static_cast<BYTE>(seed ? PXE_eDeltaRowCompression : PXE_eRLECompression)};
    const DWORD bound = seed ? Tx_DeltaRowBound(q) : Tx_RleBound(q);
    // A row reduced in width: the kept source pixels are picked first and
    // only they are converted.
    BYTE* picked = nullptr;
    if (n < u && !mirrored && src.kind != XLATE_NONE && src.bits >= 8)
        picked = static_cast<BYTE*>(BitBlt_Alloc(pdev, BitBlt_RowBytes(n, src.bits)));
    for (LONG i = 0; i < rows; ++i) {
        const LONG from = i == rows - 1 ? h - 1 : static_cast<LONG>(i * rowStep);
        const BYTE* row;
        if (picked) {
            BitBlt_ResampleRow(pdev, RawRow(src, from), picked, src.bits, u, n);
            NtColor_TranslateRow(pdev, picked, slotS, src.pxlo, src.kind, src.bits, n);
            const DWORD used = static_cast<DWORD>(n) * (outBits / 8);
            std::memset(slotS + used, 0, q - used);
            row = slotS;
        } else {
            row = OutputRow(src, from);
        }
        if (mirrored) {
            BYTE* to = row == slotU ? slotS : slotU;
            BitBlt_MirrorRow(pdev, row, to, u, outBits);
            row = to;
        }
        if (n != u && !picked) {
            BYTE* to = row == slotU ? slotS : slotU;
            BitBlt_ResampleRow(pdev, row, to, outBits, u, n);
            row = to;
        }
        if (blocks.used + bound > blocks.areaBytes || blocks.rows == 0xFFFF) blocks.Flush();
        BYTE* at = blocks.area + blocks.used;
        DWORD length;
        if (seed) {
            length = Tx_CompressDeltaRow(at, row, q, seed);
        } else {
            length = Tx_CompressRle(pdev, at, row, q);
            if (q > 10 && length >= q * 11 / 10) {
                // Rows that do not compress go out alone and raw.
                blocks.Raw(row, q);
                continue;
            }
        }
        blocks.used += length;
        ++blocks.rows;
        if (blocks.used >= blocks.areaBytes) blocks.Flush();
    }
    // The last block, then the end of the image.
    blocks.Flush();
    BitBlt_Free(pdev, thinned);
    BitBlt_Free(pdev, picked);
    BitBlt_Free(pdev, seed);
    Pclxl_WriteOp(pdev, PXO_EndImage);
    BitBlt_Free(pdev, work);

    // A reduced image is marked when the settings ask for it.
    if (reduced && (options & BLT_RO_MARKER) && (options & (BLT_RO_ALWAYS_REDUCE | BLT_RO_REDUCE_BAD_RLE)))
        BitBlt_DrawReductionMarker(pdev, x, y, d, g, options, estimate);
    return TRUE;
}

BOOL BitBlt_Dispatch(PDEV* pdev, CLIPOBJ* pco, SURFOBJ* pso, LONG width, LONG height, const POINTL* source,
                     const RECTL* dest, XLATEOBJ* pxlo) {
    if (!pso || !dest) return FALSE;
    POINTL at = source ? *source : POINTL{0, 0};
    if (at.x < 0) {
        width += at.x;
        at.x = 0;
    }
    if (at.y < 0) {
        height += at.y;
        at.y = 0;
    }
    RECTL d = *dest;
    BOOL mirrored = FALSE, bottomUp = FALSE;
    if (d.right < d.left) {
        std::swap(d.left, d.right);
        mirrored = TRUE;
    }
    if (d.bottom < d.top) {
        std::swap(d.top, d.bottom);
        bottomUp = TRUE;
    }
    if (!WatermarkPlacing(pdev)) TextOut_SetClip(pdev, pco, &d, &d);
    width = std::min(width, pso->sizlBitmap.cx - at.x);
    height = std::min(height, pso->sizlBitmap.cy - at.y);
    if (width <= 0 || height <= 0) return TRUE;
    return BitBlt_WriteImage(pdev, pso, width, height, &at, &d, pxlo, bottomUp, mirrored);
}

// ---- The hooks ---------------------------------------------------------------------------

namespace {

// The drawing-hook prologue of the blt hooks: the PDEV of the surface when
// the hook is to draw; else NULL with the hook's result in *result.
PDEV* BltPrologue(SURFOBJ* pso, BOOL* result) {
    PDEV* pdev = nullptr;
    const int go = NtColor_BeginDrawing(pso, GX_KIND_IMAGE, DRAWDBG_BLTS, CHECK_BLT, &pdev);
    *result = go == DRAW_SKIP ? TRUE : FALSE;
    return go == DRAW_GO ? pdev : nullptr;
}

void TraceFormat(const SURFOBJ* psoSrc) {
    if (psoSrc && (psoSrc->iBitmapFormat == BMF_JPEG || psoSrc->iBitmapFormat == BMF_PNG))
        Util_Trace("We are tracing this code, call !\n");
}

// A rectangle painted with the current brush through the clip.
void PaintRectangle(PDEV* pdev, CLIPOBJ* pco, const RECTL* rect) {
    Gx_SetFillMode(pdev, WINDING);
    TextOut_SetClip(pdev, pco, rect, rect);
    Pclxl_NewPath(pdev);
    Pclxl_WriteBoundingBox(pdev, rect);
    Pclxl_WriteOp(pdev, PXO_RectanglePath);
    Pclxl_WriteOp(pdev, PXO_PaintPath);
}

bool UsesSource(BYTE rop) { return rop % 80 > 15 || rop % 5 != 0; }
bool UsesPattern(BYTE rop) { return rop % 17 != 0; }

void OutlineClip(PDEV* pdev, CLIPOBJ* pco) {
    if (pco && pco->iDComplexity == DC_RECT && (Job(pdev).dmPrivate.dwDebugFlags & BLT_DEBUG_CLIP_FRAME))
        Gx_DrawDebugFrame(pdev, 0, &pco->rclBounds);
}

}  // namespace

BOOL DrvBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
               POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
    if (psoMask) return EngBitBlt(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
    BOOL result;
    PDEV* pdev = BltPrologue(psoTrg, &result);
    if (!pdev) return result;
    if (!prclTrg) return FALSE;
    TraceFormat(psoSrc);
    RECTL dest = *prclTrg;
    if (dest.bottom < dest.top) {
        std::swap(dest.top, dest.bottom);
        Util_Trace("It happens\n");
        Gx_ReportError(pdev, "bitblt", __LINE__);
    }
    RECTL page{0, 0, PageWidth(pdev), PageHeight(pdev)};
    RECTL clipped{std::max(std::min(dest.left, dest.right), page.left), std::max(dest.top, page.top),
                  std::min(std::max(dest.left, dest.right), page.right), std::min(dest.bottom, page.bottom)};
    if (clipped.left >= clipped.right || clipped.top >= clipped.bottom) return TRUE;

    // The foreground operation; a background that leaves the destination
    // alone (0xAA) makes source and pattern transparent.
    const BYTE rop = static_cast<BYTE>(rop4);
    const BYTE background = static_cast<BYTE>(rop4 >> 8);
    const LONG tx = background == 0xAA && rop != 0xAA ? GX_TX_TRANSPARENT : GX_TX_OPAQUE;
    if (rop == 0x00 || rop == 0xFF || rop == 0x55) {
        pdev->job.gx.bObjectKind = GX_KIND_GRAPHICS;
        Gx_SetRop(pdev, rop, tx, tx, 3);
        Gx_SetNullPen(pdev);
        Gx_SetBrushColor(pdev, rop == 0xFF ? RGB(255, 255, 255) : RGB(0, 0, 0));
        PaintRectangle(pdev, pco, &clipped);
        return TRUE;
    }
    if (UsesSource(rop)) {
        if (!psoSrc) return FALSE;
        Gx_SetRop(pdev, rop, GX_TX_OPAQUE, GX_TX_OPAQUE, 2);
        if (UsesPattern(rop)) Brush_Select(pdev, pbo, pptlBrush, BRUSH_FOR_BRUSH);
        const LONG width = dest.right - dest.left, height = dest.bottom - dest.top;
        return BitBlt_Dispatch(pdev, pco, psoSrc, width < 0 ? -width : width, height, pptlSrc, &dest, pxlo);
    }
    if (!pbo) return TRUE;
    pdev->job.gx.bObjectKind = GX_KIND_GRAPHICS;
    Gx_SetRop(pdev, rop, tx, tx, 3);
    Gx_SetNullPen(pdev);
    if (Brush_Select(pdev, pbo, pptlBrush, BRUSH_FOR_BRUSH)) PaintRectangle(pdev, pco, &clipped);
    return TRUE;
}

BOOL DrvCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest, POINTL* pptlSrc) {
    if (!psoSrc || !psoDest || !prclDest) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!JobCtrl_CheckPdev(Enable_PdevOf(psoDest), 0, CHECK_QUIET)) return FALSE;
    if (psoSrc->iType != STYPE_BITMAP) return EngEraseSurface(psoDest, prclDest, 0x00FFFFFF);
    if (psoDest->iType != STYPE_DEVICE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    BOOL result;
    PDEV* pdev = BltPrologue(psoDest, &result);
    if (!pdev) return result;
    TraceFormat(psoSrc);
    LONG sourceTx = GX_TX_OPAQUE;
    if (pdev->job.blt.bPendingTx == BLT_PENDING_TRANSPARENT) {
        sourceTx = GX_TX_TRANSPARENT;
        pdev->job.blt.bPendingTx = 0;
    }
    Gx_SetRop(pdev, 0xCC, sourceTx, GX_TX_OPAQUE, 2);
    const LONG width = prclDest->right - prclDest->left, height = prclDest->bottom - prclDest->top;
    BOOL ok = BitBlt_Dispatch(pdev, pco, psoSrc, width < 0 ? -width : width, height < 0 ? -height : height, pptlSrc,
                              prclDest, pxlo);
    if (ok) OutlineClip(pdev, pco);
    return ok;
}

BOOL DrvStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                   COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                   ULONG iMode) {
    BOOL result;
    PDEV* pdev = BltPrologue(psoDest, &result);
    if (!pdev) return result;
    if (pca) {
        EngStretchBlt(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask, iMode);
        return TRUE;
    }
    if (!psoSrc || !prclDest || !prclSrc) return FALSE;
    TraceFormat(psoSrc);
    Gx_SetRop(pdev, 0xCC, GX_TX_OPAQUE, GX_TX_OPAQUE, 2);
    const LONG width = prclSrc->right - prclSrc->left, height = prclSrc->bottom - prclSrc->top;
    const POINTL at{prclSrc->left, prclSrc->top};
    BOOL ok = BitBlt_Dispatch(pdev, pco, psoSrc, width, height, &at, prclDest, pxlo);
    if (ok) OutlineClip(pdev, pco);
    return ok;
}

BOOL DrvTransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                       RECTL* prclSrc, ULONG iTransColor, ULONG ulReserved) {
    BOOL result;
    PDEV* pdev = BltPrologue(psoDst, &result);
    if (!pdev) return result;
    if (!psoSrc || !prclDst || !prclSrc || !psoSrc->pvScan0) return FALSE;
    if (psoSrc->iBitmapFormat != BMF_24BPP && psoSrc->iBitmapFormat != BMF_32BPP)
        return EngTransparentBlt(psoDst, psoSrc, pco, pxlo, prclDst, prclSrc, iTransColor, ulReserved);
    const int step = psoSrc->iBitmapFormat == BMF_24BPP ? 3 : 4;
    const LONG w = psoSrc->sizlBitmap.cx, h = psoSrc->sizlBitmap.cy;
    const LONG stride = psoSrc->lDelta < 0 ? -psoSrc->lDelta : psoSrc->lDelta;
    const LONG maskStride = static_cast<LONG>(BitBlt_RowBytes(w, 1));
    BYTE* mask = static_cast<BYTE*>(BitBlt_Alloc(pdev, static_cast<size_t>(maskStride) * h));
    BYTE* copy = static_cast<BYTE*>(BitBlt_Alloc(pdev, static_cast<size_t>(stride) * h));
    if (!mask || !copy) {
        BitBlt_Free(pdev, mask);
        BitBlt_Free(pdev, copy);
        return FALSE;
    }
    // Mask bit 1 where the pixel is drawn; transparent pixels of the copy
    // become white.  Both keep the source's row order.
    const bool topDown = psoSrc->lDelta >= 0;
    const ULONG colourMask = step == 3 ? 0xFFFFFF : 0xFFFFFFFF;
    for (LONG r = 0; r < h; ++r) {
        const BYTE* from = static_cast<const BYTE*>(psoSrc->pvScan0) + static_cast<ptrdiff_t>(r) * psoSrc->lDelta;
        const LONG memoryRow = topDown ? r : h - 1 - r;
        BYTE* to = copy + static_cast<size_t>(memoryRow) * stride;
        BYTE* bitsRow = mask + static_cast<size_t>(memoryRow) * maskStride;
        std::memcpy(to, from, static_cast<size_t>(w) * step);
        for (LONG i = 0; i < w; ++i) {
            ULONG pixel = 0;
            std::memcpy(&pixel, from + i * step, step);
            if ((pixel & colourMask) != (iTransColor & colourMask))
                bitsRow[i >> 3] |= static_cast<BYTE>(0x80 >> (i & 7));
            else
                std::memset(to + i * step, 0xFF, step);
        }
    }
    auto view = [&](BYTE* base, LONG rowBytes, ULONG format) {
        SURFOBJ so = *psoSrc;
        so.pvBits = base;
        so.pvScan0 = topDown ? base : base + static_cast<size_t>(h - 1) * rowBytes;
        so.lDelta = topDown ? rowBytes : -rowBytes;
        so.iBitmapFormat = format;
        so.iType = STYPE_BITMAP;
        return so;
    };
    SURFOBJ maskSo = view(mask, maskStride, BMF_1BPP);
    SURFOBJ copySo = view(copy, stride, psoSrc->iBitmapFormat);
    ULONG blackWhite[2] = {0x000000, 0xFFFFFF};
    XLATEOBJ maskXlate{};
    maskXlate.flXlate = XO_TABLE;
    maskXlate.iSrcType = PAL_INDEXED;
    maskXlate.iDstType = PAL_RGB;
    maskXlate.cEntries = 2;
    maskXlate.pulXlate = blackWhite;
    const LONG width = prclSrc->right - prclSrc->left, height = prclSrc->bottom - prclSrc->top;
    const POINTL at{prclSrc->left, prclSrc->top};
    // Pass 1 whitens the opaque area, pass 2 draws the image into it.
    Gx_SetRop(pdev, 0xEE, GX_TX_OPAQUE, GX_TX_OPAQUE, 2);
    BOOL ok = BitBlt_Dispatch(pdev, pco, &maskSo, width, height, &at, prclDst, &maskXlate);
    if (ok) {
        Gx_SetRop(pdev, 0x88, GX_TX_OPAQUE, GX_TX_OPAQUE, 2);
        ok = BitBlt_Dispatch(pdev, pco, &copySo, width, height, &at, prclDst, pxlo);
    }
    BitBlt_Free(pdev, mask);
    BitBlt_Free(pdev, copy);
    return ok;
}

BOOL DrvGradientFill(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex, ULONG nVertex, PVOID pMesh,
                     ULONG nMesh, RECTL* prclExtents, POINTL* pptlDitherOrg, ULONG ulMode) {
    BOOL result;
    PDEV* pdev = BltPrologue(psoDest, &result);
    if (!pdev) return result;
    // The engine renders the gradient and copies it with the next
    // DrvCopyBits: a triangle's bitmap goes there with a transparent source.
    if (ulMode == GRADIENT_FILL_TRIANGLE) pdev->job.blt.bPendingTx = BLT_PENDING_TRANSPARENT;
    EngGradientFill(psoDest, pco, pxlo, pVertex, nVertex, pMesh, nMesh, prclExtents, pptlDitherOrg, ulMode);
    return TRUE;
}
