// Brushes and patterns: realisation, pen and brush sources, hatches, the mix
// table and the colour adjustment.
#include "pcl6/gdi/nt/brush.h"

#include <cstddef>
#include <cstring>

#include "pcl6/gdi/nt/enable.h"
#include "pcl6/gdi/nt/ntcolor.h"
#include "pcl6/gdi/pclxl.h"
#include "pcl6/gdi/pdev.h"
#include "pcl6/gdi/util.h"

namespace {

// Rows of the six hatch styles; bit 7 is the leftmost pixel, a 0 bit takes
// palette entry 1 (the hatch), a 1 bit entry 0.
const BYTE kHatchRows[6][8] = {
    {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // horizontal
    {0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F},  // vertical
    {0x3F, 0x9F, 0xCF, 0xE7, 0xF3, 0xF9, 0xFC, 0x7E},  // forward diagonal
    {0xFC, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3F, 0x7E},  // backward diagonal
    {0x00, 0x00, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F},  // cross
    {0x27, 0x8F, 0x8F, 0x27, 0x72, 0xF8, 0xF8, 0x72},  // diagonal cross
};

// Indexed by the low four bits of a MIX through Brush_MixToRop3; each of the sixteen entries is
// the ROP3 byte sent for that mix.
const BYTE kMixRop3[16] = {0xFF, 0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A,
                           0x5F, 0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA};

// Documents whose patterns are drawn without their origin (presentations
// that rely on the printer's own pattern alignment).
const char16_t* const kNoOriginDocuments[2] = {u"Quarterly Review", u"Product Launch"};

// The colour-adjustment library and its entry points (process-wide).
typedef void (*PFN_ColorAdjustmentN)(BYTE* rgb, DWORD count, LONG a, LONG b, LONG c);
// The entry points are kept as FARPROC and cast to these types only at the call, in
// Brush_AdjustColor and Brush_AdjustGray.
typedef BYTE (*PFN_GrayAdjustmentTRC)(BYTE grey, DWORD count, LONG zero, LONG a, LONG b, LONG c);
// The module and its entry points, indexed in the order of kColorDllEntries; an entry the library
// lacks stays null, and the adjustment that needs it is then skipped.
struct ColorDll {
    HMODULE module = nullptr;
    FARPROC entries[6] = {};
};
// Set only by ColorDll_Load and never cleared while the process runs; a null module makes
// Brush_AdjustActive return FALSE.
ColorDll g_colorDll;
// The library is released with the driver module that holds its handle, so
// that loading the driver again does not pile up references to it.
struct ColorDllRelease {
    // Runs during static destruction, when the driver module is unloaded.
    ~ColorDllRelease() {
        if (g_colorDll.module) FreeLibrary(g_colorDll.module);
    }
} g_colorDllRelease;
// The position of each name is its index into ColorDll::entries, so kColorAdjustmentN and
// kGrayAdjustmentTRC must follow this order.
const char* const kColorDllEntries[6] = {"ColorAdjustmentN", "GrayAdjustmentN", "GrayAdjustmentTRC",
                                         "StartRGBProfile",  "ApplyRGBProfile", "EndRGBProfile"};
enum { kColorAdjustmentN = 0, kGrayAdjustmentTRC = 2 };

// Decides the palette layout of a realised brush: four bytes an entry on a colour job, one grey
// byte on a monochrome job.
bool ColourJob(PDEV* pdev) { return pdev->job.rmJob.dmPublic.dmColor == DMCOLOR_COLOR; }

// While an overlay part or a watermark is being drawn, neither colour nor grey adjustment is
// applied.
bool AdjustSuspended(PDEV* pdev) { return (pdev->dwJobFlags & (JF_OVERLAY_PART | JF_WATERMARK)) != 0; }

// True only when all n values lie in -100..100 and at least one is nonzero: {0,0,0} gives false,
// {5,0,0} true, {5,101,0} false.
bool InRange(const signed char* v, int n) {
    bool any = false;
    for (int i = 0; i < n; ++i) {
        if (v[i] < -100 || v[i] > 100) return false;
        any = any || v[i] != 0;
    }
    return any;
}

// The three percentages that apply to the current object kind, or none.
const signed char* ColourPercentages(PDEV* pdev) {
    const RENDERPRIVDEVMODE& p = pdev->job.rmJob.dmPrivate;
    // With bColorAdjust set to 1, the fourth triple (bytes 9 to 11) applies to every object kind.
    if (p.bColorAdjust == 1) return InRange(p.aColorAdjust + 9, 3) ? p.aColorAdjust + 9 : nullptr;
    // Otherwise a single value out of range in the first nine bytes turns the adjustment off for
    // every kind.
    for (int i = 0; i < 9; ++i)
        if (p.aColorAdjust[i] < -100 || p.aColorAdjust[i] > 100) return nullptr;
    BYTE kind = pdev->job.gx.bObjectKind;
    if (kind > GX_KIND_IMAGE) return nullptr;
    // Each object kind has its own triple: kind 0 reads bytes 0 to 2, kind 1 bytes 3 to 5, kind 2
    // bytes 6 to 8.
    const signed char* v = p.aColorAdjust + 3 * kind;
    return (v[0] || v[1] || v[2]) ? v : nullptr;
}

// Grey settings of the adjustment group: the mode (i32 at 2920), the three
// values (the first three signed bytes at 2949) and the enable byte (2927).
bool GreyAdjustWanted(PDEV* pdev) {
    const RENDERPRIVDEVMODE& p = pdev->job.rmJob.dmPrivate;
    // The enable byte alone is enough; without it a nonzero mode asks for an adjustment, except
    // mode 1 with all three values zero.
    if (p.bColor2927 != 0) return true;
    if (p.lColor2920 == 0) return false;
    return !(p.lColor2920 == 1 && !p.aColorGamma[0] && !p.aColorGamma[1] && !p.aColorGamma[2]);
}

// Bytes of one stored row.
ULONG RowBytes(LONG width, ULONG bits) { return ((static_cast<ULONG>(width) * bits + 7) / 8 + 3) & ~3u; }

// Matches when the text two characters past the first '-' in the document name begins with a
// listed name, ignoring ASCII case: "Viewer - quarterly review 2" matches the first entry.
bool DocumentWithoutOrigin(PDEV* pdev) {
    const WCHAR* name = pdev->szDocName;
    size_t n = 0;
    while (n < 1024 && name[n]) ++n;
    size_t i = 0;
    while (i < n && name[i] != u'-') ++i;
    // Without a dash, or with the dash as the last character, there is no match.
    if (i + 2 > n) return false;
    const WCHAR* rest = name + i + 2;
    for (const char16_t* doc : kNoOriginDocuments) {
        size_t k = 0;
        // Stops at the end of either string; only reaching the end of the listed name counts as a
        // match, so a shorter rest fails.
        while (doc[k] && rest[k]) {
            WCHAR a = rest[k], b = doc[k];
            // Only ASCII lower-case letters are folded, by subtracting 32.
            if (a >= u'a' && a <= u'z') a = static_cast<WCHAR>(a - 32);
            if (b >= u'a' && b <= u'z') b = static_cast<WCHAR>(b - 32);
            if (a != b) break;
            ++k;
        }
        if (!doc[k]) return true;
    }
    return false;
}

}  // namespace

// Bits above the low four are ignored.
BYTE Brush_MixToRop3(MIX mix) { return kMixRop3[mix & 0xF]; }

BOOL ColorDll_Load(void) {
    // Once loaded, the library is not loaded again, so the process holds one reference to it.
    if (g_colorDll.module) return TRUE;
    WCHAR path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameW(g_hEnableModule, path, MAX_PATH);
    // A count of MAX_PATH means the module path was cut off.
    if (n == 0 || n >= MAX_PATH) return FALSE;
    // The library name is appended to what this leaves of the driver module's path.
    Util_TrimFileName(path, 0);
    static const char16_t kName[] = u"lqm7r2cips.DLL";
    size_t used = 0;
    while (path[used]) ++used;
    // The name's size includes its terminator, which the copy below also writes.
    if (used + sizeof kName / sizeof kName[0] > MAX_PATH) return FALSE;
    std::memcpy(path + used, kName, sizeof kName);
    HMODULE module = LoadLibraryW(path);
    if (!module) return FALSE;
    g_colorDll.module = module;
    // A missing entry point stays null; loading still succeeds.
    for (int i = 0; i < 6; ++i) g_colorDll.entries[i] = GetProcAddress(module, kColorDllEntries[i]);
    return TRUE;
}

BOOL Brush_AdjustActive(PDEV* pdev) {
    // A job asks for an adjustment when either colour percentages or a grey adjustment apply;
    // neither counts without the library.
    return g_colorDll.module && (ColourPercentages(pdev) != nullptr || GreyAdjustWanted(pdev));
}

void Brush_AdjustColor(PDEV* pdev, BYTE* r, BYTE* g, BYTE* b) {
    if (AdjustSuspended(pdev)) return;
    // A null entry point means the library lacks the function; the colour is then left as it is.
    auto fn = reinterpret_cast<PFN_ColorAdjustmentN>(g_colorDll.entries[kColorAdjustmentN]);
    if (!fn) return;
    const signed char* v = ColourPercentages(pdev);
    if (!v) return;
    // A single pixel, red first, is passed to the library with the three percentages of the
    // current object kind.
    BYTE rgb[3] = {*r, *g, *b};
    fn(rgb, 1, v[0], v[1], v[2]);
    *r = rgb[0], *g = rgb[1], *b = rgb[2];
}

// Unlike the colour path, this reads the three gamma bytes directly rather than through a range
// check.
void Brush_AdjustGray(PDEV* pdev, BYTE* grey) {
    if (AdjustSuspended(pdev) || !GreyAdjustWanted(pdev)) return;
    auto fn = reinterpret_cast<PFN_GrayAdjustmentTRC>(g_colorDll.entries[kGrayAdjustmentTRC]);
    if (!fn) return;
    const signed char* v = pdev->job.rmJob.dmPrivate.aColorGamma;
    *grey = fn(*grey, 1, 0, v[0], v[1], v[2]);
}

// Allocates one record: the header, then cy rows of cjRow bytes, then the palette at the next
// 4-byte boundary. An 8x8 1bpp pattern gives RowBytes 4, cjBits 32 and offPalette = offsetof(bits)
// + 32, rounded up to 4.
BOOL DrvRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ*, XLATEOBJ* pxlo,
                     ULONG iHatch) {
    PDEV* pdev = Enable_PdevOf(psoTarget);
    // An invalid PDEV, an aborted job or a missing brush object makes the realisation fail.
    if (!JobCtrl_CheckPdev(pdev, 1, CHECK_BRUSH) || JobCtrl_IsAborted(pdev) || !pbo) return FALSE;
    bool colour = ColourJob(pdev);
    // The translation table counts only when XO_TABLE is set and the table is present and
    // non-empty.
    bool table = pxlo && (pxlo->flXlate & XO_TABLE) && pxlo->pulXlate && pxlo->cEntries;
    ULONG entries = 0, bits = 0, format = 0;
    LONG cx = 0, cy = 0;
    // A hatch needs two entries, the background and the hatch; it stores no bits (row stays 0),
    // and its rows come from kHatchRows when Brush_DefineHatch runs.
    if (iHatch < HS_DDI_MAX) {
        if (!table || pxlo->cEntries < 2) {
            Gx_ReportError(pdev, "brush", __LINE__);
            return FALSE;
        }
        entries = colour ? pxlo->cEntries : 2;
        cx = cy = 8;
    } else {
        // The 0x7FFF limit keeps row * cy within a ULONG: RowBytes(32767, 24) is 98304, and 98304
        // * 32767 is about 3.2e9.
        if (!psoPattern || !psoPattern->pvScan0 || psoPattern->sizlBitmap.cx <= 0 || psoPattern->sizlBitmap.cy <= 0 ||
            psoPattern->sizlBitmap.cx > 0x7FFF || psoPattern->sizlBitmap.cy > 0x7FFF) {
            Gx_ReportError(pdev, "brush", __LINE__);
            return FALSE;
        }
        format = psoPattern->iBitmapFormat;
        switch (format) {
        case BMF_1BPP: bits = 1; break;
        case BMF_4BPP: bits = 4; break;
        case BMF_8BPP: bits = 8; break;
        case BMF_16BPP:
        case BMF_24BPP:
        // Direct-colour sources are stored as 24-bit RGB on a colour job and as 8-bit grey on a
        // monochrome job.
        case BMF_32BPP: bits = colour ? 24 : 8; break;
        default: Gx_ReportError(pdev, "brush", __LINE__); return FALSE;
        }
        cx = psoPattern->sizlBitmap.cx;
        cy = psoPattern->sizlBitmap.cy;
        entries = table ? pxlo->cEntries : 0;
        if (entries > 256) entries = 256;
    }
    ULONG row = bits ? RowBytes(cx, bits) : 0;
    ULONG cjBits = row * static_cast<ULONG>(cy);
    ULONG offPalette = static_cast<ULONG>((offsetof(REALBRUSH, bits) + cjBits + 3) & ~size_t{3});
    ULONG size = offPalette + entries * (colour ? 4 : 1);
    // The memory belongs to the engine and stays attached to pbo; it is not freed here.
    auto* rb = static_cast<REALBRUSH*>(BRUSHOBJ_pvAllocRbrush(pbo, size));
    if (!rb) {
        Gx_ReportError(pdev, "brush", __LINE__);
        return FALSE;
    }
    rb->cx = cx, rb->cy = cy, rb->iHatch = iHatch, rb->cEntries = entries, rb->offPalette = offPalette;
    rb->cjRow = row, rb->cjBits = cjBits;
    BYTE* palette = reinterpret_cast<BYTE*>(rb) + offPalette;
    for (ULONG i = 0; i < entries; ++i) {
        // A colour job keeps each translation entry as it is; a monochrome job keeps only its
        // grey.
        ULONG e = pxlo->pulXlate[i];
        if (colour) std::memcpy(palette + 4 * i, &e, 4);
        else palette[i] = Brush_GreyOf(e);
    }
    if (iHatch < HS_DDI_MAX) {
        rb->iFormat = BMF_1BPP;
        return TRUE;
    }
    // The rows, top row first.
    const BYTE* scan0 = static_cast<const BYTE*>(psoPattern->pvScan0);
    LONG delta = psoPattern->lDelta;
    int kind = NtColor_ClassifyXlate(pxlo, format);
    // Indexed formats (1, 4 and 8 bpp) keep their own format; all others are stored as 24-bit
    // colour or 8-bit grey.
    bool indexed = bits <= 8 && format <= BMF_8BPP;
    rb->iFormat = indexed ? format : (bits == 24 ? BMF_24BPP : BMF_8BPP);
    for (LONG y = 0; y < cy; ++y) {
        const BYTE* src = scan0 + static_cast<ptrdiff_t>(y) * delta;
        BYTE* dst = rb->bits + static_cast<size_t>(y) * row;
        // Indices are copied unchanged unless the job is monochrome with an 8bpp source and no
        // table; only that case, and the direct formats, go pixel by pixel.
        if (indexed && (table || format != BMF_8BPP || colour)) {
            // Only the pixel bytes of the row are copied; the padding up to cjRow is not written.
            std::memcpy(dst, src, (static_cast<ULONG>(cx) * bits + 7) / 8);
            continue;
        }
        for (LONG x = 0; x < cx; ++x) {
            BYTE r, g, b;
            switch (format) {
            case BMF_8BPP: {
                ULONG c = pxlo ? XLATEOBJ_iXlate(pxlo, src[x]) : src[x];
                // The translated value is read as a COLORREF, red in the low byte.
                r = static_cast<BYTE>(c), g = static_cast<BYTE>(c >> 8), b = static_cast<BYTE>(c >> 16);
                break;
            }
            case BMF_16BPP:
            case BMF_32BPP: {
                ULONG pixel = 0;
                // 16- and 32-bit pixels are read through memcpy, so the source needs no alignment.
                std::memcpy(&pixel, src + x * (format == BMF_16BPP ? 2 : 4), format == BMF_16BPP ? 2 : 4);
                ULONG c = pxlo ? XLATEOBJ_iXlate(pxlo, pixel) : pixel;
                r = static_cast<BYTE>(c), g = static_cast<BYTE>(c >> 8), b = static_cast<BYTE>(c >> 16);
                break;
            }
            default:  // 24 bits
                r = src[3 * x], g = src[3 * x + 1], b = src[3 * x + 2];
                // For XLATE_SWAP on a colour job, the first and third bytes of each 24-bit source
                // pixel trade places.
                if (colour && kind == XLATE_SWAP) {
                    BYTE t = r;
                    r = b, b = t;
                }
                break;
            }
            if (colour) {
                Brush_AdjustColor(pdev, &r, &g, &b);
                dst[3 * x] = r, dst[3 * x + 1] = g, dst[3 * x + 2] = b;
            } else {
                // The weights sum to 256, so white stays white: (255 * 256) >> 8 = 255; they match
                // Brush_GreyOf.
                dst[x] = static_cast<BYTE>((r * 74 + g * 155 + b * 27) >> 8);
            }
        }
    }
    return TRUE;
}

// A colour job sends the hatch as 64 pixels of 3 bytes (192 bytes); a monochrome job sends a
// two-entry grey palette and eight 4-byte rows.
LONG Brush_DefineHatch(PDEV* pdev, REALBRUSH* rb) {
    const BYTE* palette = reinterpret_cast<const BYTE*>(rb) + rb->offPalette;
    // An iHatch of 6 or more falls back to the first style.
    const BYTE* hatch = &kHatchRows[rb->iHatch < 6 ? rb->iHatch : 0][0];
    // Entry 0 is the background between the hatch lines.  When the drawing
    // leaves the background alone, the gaps go out white: a transparent
    // pattern drops only its white pixels, so they stay unpainted.
    const bool clearGaps = pdev->job.gx.lPatternTx == GX_TX_TRANSPARENT;
    if (ColourJob(pdev)) {
        Gx_SetColorSpace(pdev, 0);
        Pclxl_BeginRastPattern(pdev, 0, 2, 8, 8, 32, 32, BRUSH_PATTERN_ID, 0);
        ULONG e0, e1;
        std::memcpy(&e0, palette, 4);
        std::memcpy(&e1, palette + 4, 4);
        // White in COLORREF layout.
        if (clearGaps) e0 = 0xFFFFFF;
        BYTE data[192];
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                // Bit 7 is the leftmost pixel: a set bit takes the background e0, a clear bit the
                // hatch e1.
                ULONG e = (hatch[y] & (0x80 >> x)) ? e0 : e1;
                BYTE* p = data + 3 * (8 * y + x);
                // Stored red first, from the low byte of the entry.
                p[0] = static_cast<BYTE>(e), p[1] = static_cast<BYTE>(e >> 8), p[2] = static_cast<BYTE>(e >> 16);
            }
        Pclxl_ReadRastPattern(pdev, 8);
        Spool_Write(pdev, g_PclxlLength192, sizeof g_PclxlLength192);
        Spool_Write(pdev, data, sizeof data);
    } else {
        // The grey palette lists the hatch first, so a 0 bit in a row draws the hatch and a 1 bit
        // the background, which is 255 when the gaps are cleared.
        const BYTE entries[2] = {palette[1], clearGaps ? BYTE{255} : palette[0]};
        Brush_WritePalette(pdev, entries, PALETTE_DEPTH_1BIT);
        // The pattern's size doubles when the resolution index is nonzero.
        WORD size = pdev->job.rmJob.dmPrivate.bResolutionIndex ? 64 : 32;
        Pclxl_BeginRastPattern(pdev, 1, 0, 8, 8, size, size, BRUSH_PATTERN_ID, 0);
        // Each row: the style's row byte and the next three bytes of the table
        // (zeros past its end); only the first byte is drawn.
        const BYTE* all = &kHatchRows[0][0];
        size_t at = static_cast<size_t>(hatch - all);
        BYTE data[32];
        for (size_t y = 0; y < 8; ++y)
            for (size_t k = 0; k < 4; ++k) {
                // Style 5 starts at byte 40; row 7 with k 3 gives 50, past the table's 48 bytes,
                // so 0 is written.
                size_t i = at + y + k;
                data[4 * y + k] = i < sizeof kHatchRows ? all[i] : 0;
            }
        Spool_Write(pdev, g_PclxlPatternRows32, sizeof g_PclxlPatternRows32);
        Spool_Write(pdev, data, sizeof data);
    }
    Pclxl_WriteOp(pdev, PXO_EndRastPattern);
    // Every hatch is defined under the same id.
    return BRUSH_PATTERN_ID;
}

void Brush_SelectPattern(PDEV* pdev, REALBRUSH* rb, POINTL* origin, int penOrBrush) {
    LONG id = rb->iHatch >= HS_DDI_MAX ? NtColor_DefineBitmapPattern(pdev, rb) : Brush_DefineHatch(pdev, rb);
    // An id of 0 (a bitmap format with no pattern form) selects nothing and leaves the graphics
    // state as it was.
    if (id == 0) return;
    Pclxl_WriteAttr(pdev, id, PXA_PatternSelectID, PXS_SINT16);
    // A zero origin is not sent, nor any origin for the listed documents.
    if (origin && (origin->x || origin->y) && !DocumentWithoutOrigin(pdev))
        Pclxl_WriteAttrXY(pdev, origin->x, origin->y, PXA_PatternOrigin, PXS_SINT16_XY);
    Pclxl_WriteOp(pdev, penOrBrush == BRUSH_FOR_BRUSH ? PXO_SetBrushSource : PXO_SetPenSource);
    // The graphics state records a pattern source: the next colour is sent.
    GXSTATE& gx = pdev->job.gx;
    // Setting the recorded colour to -1 makes it match no real colour, so the next solid colour is
    // sent again.
    if (penOrBrush == BRUSH_FOR_BRUSH) {
        gx.lBrushState = BRUSH_STATE_PATTERN;
        gx.lBrushColor = -1;
    } else {
        gx.lPenColor = -1;
        // A null pen style recorded earlier is replaced by -1, so it matches no recorded style.
        if (gx.sPenStyle == PS_NULL) gx.sPenStyle = -1;
    }
}

BOOL Brush_Select(PDEV* pdev, BRUSHOBJ* pbo, POINTL* origin, int penOrBrush) {
    if (!pbo) {
        if (penOrBrush == BRUSH_FOR_BRUSH) Gx_SetNullBrush(pdev);
        else Gx_SetNullPen(pdev);
        return TRUE;
    }
    COLORREF colour = pbo->iSolidColor;
    // 0xFFFFFFFF means the brush is not solid and must have been realised by DrvRealizeBrush.
    if (colour == 0xFFFFFFFF) {
        auto* rb = static_cast<REALBRUSH*>(BRUSHOBJ_pvGetRbrush(pbo));
        if (!rb) return FALSE;
        if (rb->iHatch != BRUSH_HATCH_SOLID) {
            Brush_SelectPattern(pdev, rb, origin, penOrBrush);
            return TRUE;
        }
        // A brush realised as a plain colour: its palette entry 1 (or 0).
        const BYTE* palette = reinterpret_cast<const BYTE*>(rb) + rb->offPalette;
        // With two or more entries, entry 1 is used, as for a hatch, where entry 1 is the hatch
        // colour.
        ULONG index = rb->cEntries > 1 ? 1 : 0;
        // A brush realised without entries is drawn black.
        if (rb->cEntries == 0) colour = 0;
        else if (ColourJob(pdev)) std::memcpy(&colour, palette + 4 * index, 4);
        else colour = RGB(palette[index], palette[index], palette[index]);
    }
    // Only the 24 RGB bits are kept.
    colour &= 0xFFFFFF;
    if (penOrBrush == BRUSH_FOR_PEN) {
        if (!ColourJob(pdev) && pdev->job.path.bAlternateLine) {
            // An alternate-style line is drawn in a lighter grey.
            BYTE grey = static_cast<BYTE>((Brush_GreyOf(colour) + 255) >> 2);
            colour = RGB(grey, grey, grey);
        }
        Gx_SetPenColor(pdev, colour);
    } else {
        Gx_SetBrushColor(pdev, colour);
    }
    return TRUE;
}
