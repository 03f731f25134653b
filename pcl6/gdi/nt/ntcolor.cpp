// Colour of the drawing hooks: the prologue, palettes and bitmap patterns.
#include "pcl6/gdi/nt/ntcolor.h"

#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "pcl6/gdi/nt/brush.h"
#include "pcl6/gdi/nt/enable.h"
#include "pcl6/gdi/pclxl.h"
#include "pcl6/gdi/pdev.h"
#include "pcl6/gdi/util.h"

namespace {

bool ColourJob(PDEV* pdev) { return pdev->job.rmJob.dmPublic.dmColor == DMCOLOR_COLOR; }

bool SeeThroughMonoWatermark(PDEV* pdev) {
    return (pdev->dwJobFlags & JF_WATERMARK) && !ColourJob(pdev) && pdev->job.rmJob.dmPrivate.wmData.wmSeeThrough;
}

}  // namespace

int NtColor_BeginDrawing(SURFOBJ* pso, BYTE objectKind, DWORD debugBit, int checkCaller, PDEV** ppdev) {
    PDEV* pdev = Enable_PdevOf(pso);
    *ppdev = pdev;
    // The PDEV is checked before its flags are read.
    if (!JobCtrl_CheckPdev(pdev, 0, checkCaller)) return DRAW_FAIL;
    if (!(pdev->dwJobFlags & JF_IN_PAGE)) return DRAW_FAIL;
    pdev->job.gx.bObjectKind = objectKind;
    if (!JobCtrl_CheckPdev(pdev, 1, checkCaller) || JobCtrl_IsAborted(pdev)) return DRAW_FAIL;
    if (!(Pclxl_DebugFlags(pdev) & debugBit) || Gx_SkipByDebugRange(pdev)) return DRAW_SKIP;
    return DRAW_GO;
}

int NtColor_ClassifyXlate(XLATEOBJ* pxlo, ULONG iSrcFormat) {
    if (!pxlo) return XLATE_NONE;
    switch (iSrcFormat) {
    case BMF_1BPP:
    case BMF_4BPP:
    case BMF_8BPP: return XLATE_NONE;
    case BMF_16BPP: return XLATE_TRANSLATE;
    case BMF_24BPP:
    case BMF_32BPP: {
        ULONG r = XLATEOBJ_iXlate(pxlo, 0xFF), g = XLATEOBJ_iXlate(pxlo, 0xFF00);
        ULONG b = XLATEOBJ_iXlate(pxlo, 0xFF0000), a = XLATEOBJ_iXlate(pxlo, 0xFF000000);
        if (g == 0xFF00 && a == 0) {
            if (r == 0xFF && b == 0xFF0000) return XLATE_IDENTITY;
            if (r == 0xFF0000 && b == 0xFF) return XLATE_SWAP;
        }
        return XLATE_TRANSLATE;
    }
    default: return XLATE_NONE;
    }
}

void Brush_WritePalette(PDEV* pdev, const BYTE* entries, int depthCode) {
    DWORD count = depthCode == PALETTE_DEPTH_1BIT ? 2 : depthCode == PALETTE_DEPTH_4BIT ? 16 : 256;
    LONG space = depthCode == PALETTE_DEPTH_1BIT ? GX_SPACE_PALETTE_C
                 : depthCode == PALETTE_DEPTH_4BIT ? GX_SPACE_PALETTE_B : GX_SPACE_PALETTE_A;
    static const BYTE kBlackWhite[6] = {0, 0, 0, 0xFF, 0xFF, 0xFF};
    DWORD bytes = ColourJob(pdev) ? count * 3 : count;
    LONG colourSpace = ColourJob(pdev) ? 2 : 1;
    if (SeeThroughMonoWatermark(pdev)) {
        entries = kBlackWhite;
        bytes = sizeof kBlackWhite;
        colourSpace = 2;
        space = GX_SPACE_PALETTE_D;
    }
    Pclxl_WriteAttr(pdev, colourSpace, PXA_ColorSpace, PXS_UBYTE);
    Pclxl_WriteAttr(pdev, 2, PXA_PaletteDepth, PXS_UBYTE);  // 8 bits an entry
    const BYTE header[] = {PXT_UByteArray, PXT_UInt16, static_cast<BYTE>(bytes), static_cast<BYTE>(bytes >> 8)};
    Spool_Write(pdev, header, sizeof header);
    Spool_Write(pdev, entries, bytes);
    Gx_SetColorSpace(pdev, space);  // the PaletteData id and SetColorSpace
}

LONG NtColor_DefineBitmapPattern(PDEV* pdev, REALBRUSH* rb) {
    BYTE depth;
    int paletteDepth;
    switch (rb->iFormat) {
    case BMF_1BPP: depth = 0, paletteDepth = PALETTE_DEPTH_1BIT; break;
    case BMF_4BPP: depth = 1, paletteDepth = PALETTE_DEPTH_4BIT; break;
    case BMF_8BPP: depth = 2, paletteDepth = PALETTE_DEPTH_8BIT; break;
    case BMF_24BPP: depth = 2, paletteDepth = -1; break;
    default: Gx_ReportError(pdev, "ntcolor", __LINE__); return 0;
    }
    bool colour = ColourJob(pdev);
    bool palette = rb->cEntries != 0 && paletteDepth >= 0;
    if (palette) {
        DWORD count = paletteDepth == PALETTE_DEPTH_1BIT ? 2 : paletteDepth == PALETTE_DEPTH_4BIT ? 16 : 256;
        DWORD used = rb->cEntries < count ? rb->cEntries : count;
        std::vector<BYTE> entries(colour ? count * 3 : count, 0);
        const BYTE* stored = reinterpret_cast<const BYTE*>(rb) + rb->offPalette;
        for (DWORD i = 0; i < used; ++i) {
            if (!colour) {
                entries[i] = stored[i];
                continue;
            }
            ULONG e;
            std::memcpy(&e, stored + 4 * i, 4);
            BYTE r = static_cast<BYTE>(e), g = static_cast<BYTE>(e >> 8), b = static_cast<BYTE>(e >> 16);
            LONG sum = r * 74 + g * 155 + b * 27;
            if (sum != 0 && sum != 255 * 256) Brush_AdjustColor(pdev, &r, &g, &b);
            entries[3 * i] = r, entries[3 * i + 1] = g, entries[3 * i + 2] = b;
        }
        Brush_WritePalette(pdev, entries.data(), paletteDepth);
    } else {
        Gx_SetColorSpace(pdev, 0);
    }
    // Four device pixels a pattern pixel at 600 dpi; one while a watermark is
    // drawn at full scale.
    double k = 1, ax = 1, ay = 1, s = 1;
    Pclxl_GetScaleTerms(pdev, &k, &ax, &ay, &s);
    LONG yres = 600 * (1 + pdev->job.rmJob.dmPrivate.bResolutionIndex);
    LONG factor = ((pdev->dwJobFlags & JF_WATERMARK) && ax >= 1 && ay >= 1) ? 1 : 4;
    LONG dx = static_cast<LONG>(factor * rb->cx * (yres / 600.0));
    LONG dy = static_cast<LONG>(factor * rb->cy * (yres / 600.0));
    Pclxl_BeginRastPattern(pdev, palette ? 1 : 0, depth, static_cast<WORD>(rb->cx), static_cast<WORD>(rb->cy),
                           static_cast<WORD>(dx > 0xFFFF ? 0xFFFF : dx), static_cast<WORD>(dy > 0xFFFF ? 0xFFFF : dy),
                           BRUSH_PATTERN_ID, 0);
    Pclxl_ReadRastPattern(pdev, static_cast<WORD>(rb->cy));
    Pclxl_WriteDataLength(pdev, rb->cjBits);
    Spool_Write(pdev, rb->bits, rb->cjBits);
    Pclxl_WriteOp(pdev, PXO_EndRastPattern);
    return BRUSH_PATTERN_ID;
}

// ---- Image rows and palettes ------------------------------------------------

BOOL NtColor_IsColorJob(const PDEV* pdev) { return pdev->job.rmJob.dmPublic.dmColor == DMCOLOR_COLOR; }

namespace {

// A 5-5-5 pixel (no translation object) as a COLORREF.
ULONG Expand555(ULONG p) {
    const ULONG r = (p >> 10) & 31, g = (p >> 5) & 31, b = p & 31;
    return (r * 255 / 31) | (g * 255 / 31) << 8 | (b * 255 / 31) << 16;
}

// One pixel's R, G, B bytes in rgb.
inline void PixelRgb(const BYTE* p, XLATEOBJ* pxlo, int kind, int bits, BYTE* rgb) {
    if (bits == 16 || (bits == 32 && kind == XLATE_TRANSLATE)) {
        const ULONG v = bits == 16 ? ULONG(p[0] | p[1] << 8) : ULONG(p[0] | p[1] << 8 | p[2] << 16 | ULONG(p[3]) << 24);
        const ULONG c = bits == 16 && !pxlo ? Expand555(v) : XLATEOBJ_iXlate(pxlo, v);
        rgb[0] = static_cast<BYTE>(c);
        rgb[1] = static_cast<BYTE>(c >> 8);
        rgb[2] = static_cast<BYTE>(c >> 16);
    } else if (kind == XLATE_TRANSLATE) {  // 24 bits in their own order
        rgb[0] = p[0];
        rgb[1] = p[1];
        rgb[2] = p[2];
    } else {  // identity and swap: bytes B, G, R
        rgb[0] = p[2];
        rgb[1] = p[1];
        rgb[2] = p[0];
    }
}

// GCC builds the loop twice, plain and for AVX2, and picks one when loaded;
// clang cannot clone templates and vectorises the plain loop on its own.
#if defined(__clang__)
#define QM_VECTOR_CLONES
#else
#define QM_VECTOR_CLONES __attribute__((target_clones("avx2", "default"), optimize("tree-vectorize")))
#endif

// Grey of B, G, R pixels `step` bytes apart: the loop is kept free of
// aliasing and branches so that the compiler turns it into vector code (with
// AVX2 where the processor has it).
template <int Step>
QM_VECTOR_CLONES void GreyRow(
    const BYTE* __restrict row, BYTE* __restrict out, LONG pixels) {
    for (LONG i = 0; i < pixels; ++i) {
        const BYTE* p = row + static_cast<ptrdiff_t>(i) * Step;
        out[i] = static_cast<BYTE>((p[2] * 74 + p[1] * 155 + p[0] * 27) >> 8);
    }
}

#if defined(__x86_64__)
// Grey of 24-bit rows 32 pixels at a time.  A 16-byte load at every twelfth
// byte holds four whole pixels, shuffled into (B, G) and (G, R) byte pairs;
// their multiply-adds by (27, 101) and (54, 74) are the three weights in two
// halves that each stay below 2^15, so the unsigned sum is exact.  The last
// pixels, which such loads would read past, go through the loop above.
// Eight pixels from p: the two halves of pixels 0-3 and of 4-7 in the two lanes.
__attribute__((target("avx2"))) inline __m256i GreyHalves(const BYTE* p, __m256i pick, __m256i weights) {
    const __m256i v =
        _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 12), reinterpret_cast<const __m128i*>(p));
    return _mm256_maddubs_epi16(_mm256_shuffle_epi8(v, pick), weights);
}

__attribute__((target("avx2"))) void GreyRow24(const BYTE* row, BYTE* out, LONG pixels) {
    const __m256i pick = _mm256_setr_epi8(0, 1, 3, 4, 6, 7, 9, 10, 1, 2, 4, 5, 7, 8, 10, 11,  //
                                          0, 1, 3, 4, 6, 7, 9, 10, 1, 2, 4, 5, 7, 8, 10, 11);
    const __m256i weights = _mm256_setr_epi8(27, 101, 27, 101, 27, 101, 27, 101, 54, 74, 54, 74, 54, 74, 54, 74,  //
                                             27, 101, 27, 101, 27, 101, 27, 101, 54, 74, 54, 74, 54, 74, 54, 74);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    LONG i = 0;
    for (; pixels - i >= 34; i += 32) {  // the last load ends 4 bytes past the 32 pixels
        const BYTE* p = row + static_cast<ptrdiff_t>(i) * 3;
        const __m256i m0 = GreyHalves(p, pick, weights), m1 = GreyHalves(p + 24, pick, weights),
                      m2 = GreyHalves(p + 48, pick, weights), m3 = GreyHalves(p + 72, pick, weights);
        const __m256i s0 = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_unpacklo_epi64(m0, m1), _mm256_unpackhi_epi64(m0, m1)), 8);
        const __m256i s1 = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_unpacklo_epi64(m2, m3), _mm256_unpackhi_epi64(m2, m3)), 8);
        // Lanes hold pixels 0-3, 8-11, 16-19, 24-27 and 4-7, 12-15, 20-23, 28-31.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                            _mm256_permutevar8x32_epi32(_mm256_packus_epi16(s0, s1), order));
    }
    GreyRow<3>(row + static_cast<ptrdiff_t>(i) * 3, out + i, pixels - i);
}

bool HaveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#endif

}  // namespace

void NtColor_TranslateRow(PDEV* pdev, const BYTE* row, BYTE* out, XLATEOBJ* pxlo, int kind, int sourceBits,
                          LONG pixels) {
    const int step = sourceBits / 8;
    const bool colour = NtColor_IsColorJob(pdev);
    const bool adjust = Brush_AdjustActive(pdev);
    const bool direct = (kind == XLATE_IDENTITY || kind == XLATE_SWAP) && sourceBits >= 24 && !adjust;
    if (direct && colour) {
        for (LONG i = 0; i < pixels; ++i, row += step, out += 3) {
            out[0] = row[2];
            out[1] = row[1];
            out[2] = row[0];
        }
        return;
    }
    if (direct) {
#if defined(__x86_64__)
        if (step == 3 && HaveAvx2()) return GreyRow24(row, out, pixels);
#endif
        if (step == 3)
            GreyRow<3>(row, out, pixels);
        else
            GreyRow<4>(row, out, pixels);
        return;
    }
    BYTE rgb[3];
    for (LONG i = 0; i < pixels; ++i, row += step) {
        PixelRgb(row, pxlo, kind, sourceBits, rgb);
        if (colour) {
            if (adjust) Brush_AdjustColor(pdev, &rgb[0], &rgb[1], &rgb[2]);
            std::memcpy(out, rgb, 3);
            out += 3;
        } else {
            BYTE grey = NtColor_Grey(rgb[0], rgb[1], rgb[2]);
            if (adjust) Brush_AdjustGray(pdev, &grey);
            *out++ = grey;
        }
    }
}

BOOL NtColor_SetImagePalette(PDEV* pdev, ULONG format, XLATEOBJ* pxlo) {
    const bool colour = NtColor_IsColorJob(pdev);
    int entries, depthCode;
    switch (format) {
        case BMF_1BPP: entries = 2, depthCode = PALETTE_DEPTH_1BIT; break;
        case BMF_4BPP: entries = 16, depthCode = PALETTE_DEPTH_4BIT; break;
        case BMF_8BPP: entries = 256, depthCode = PALETTE_DEPTH_8BIT; break;
        default:
            // The job's plain colour space, written only when another is current.
            Gx_SetColorSpace(pdev, GX_SPACE_DEFAULT);
            return TRUE;
    }
    if (!pxlo || !(pxlo->flXlate & XO_TABLE) || !pxlo->cEntries || !pxlo->pulXlate) return FALSE;
    BYTE palette[256 * 3] = {};
    const bool adjust = Brush_AdjustActive(pdev);
    const int n = pxlo->cEntries < static_cast<ULONG>(entries) ? static_cast<int>(pxlo->cEntries) : entries;
    for (int i = 0; i < n; ++i) {
        const ULONG c = pxlo->pulXlate[i];
        BYTE rgb[3] = {static_cast<BYTE>(c), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c >> 16)};
        if (colour) {
            if (adjust) Brush_AdjustColor(pdev, &rgb[0], &rgb[1], &rgb[2]);
            std::memcpy(palette + 3 * i, rgb, 3);
        } else {
            BYTE grey = NtColor_Grey(rgb[0], rgb[1], rgb[2]);
            if (adjust) Brush_AdjustGray(pdev, &grey);
            palette[i] = grey;
        }
    }
    Brush_WritePalette(pdev, palette, depthCode);
    return TRUE;
}
