// Colour translation of image rows and the palette of indexed images.
#include "pcl6/gdi/nt/ntcolor.h"

#include <cstring>

#include "pcl6/gdi/nt/raster_pending.h"
#include "pcl6/gdi/pdev.h"

#define NTCOLOR_SPACE_GRAY 1
#define NTCOLOR_SPACE_RGB 2

BOOL NtColor_IsColorJob(const PDEV* pdev) { return pdev->job.rmJob.dmPublic.dmColor == DMCOLOR_COLOR; }

int NtColor_ClassifyXlate(XLATEOBJ* pxlo, ULONG format) {
    switch (format) {
        case BMF_16BPP: return NTCOLOR_TRANSLATE;
        case BMF_24BPP:
        case BMF_32BPP: break;
        default: return NTCOLOR_NONE;
    }
    // Without a translation object the pixels are the device's own colours.
    if (!pxlo) return NTCOLOR_IDENTITY;
    const ULONG r = XLATEOBJ_iXlate(pxlo, 0xFF), g = XLATEOBJ_iXlate(pxlo, 0xFF00);
    const ULONG b = XLATEOBJ_iXlate(pxlo, 0xFF0000), a = XLATEOBJ_iXlate(pxlo, 0xFF000000);
    if (g == 0xFF00 && a == 0) {
        if (r == 0xFF && b == 0xFF0000) return NTCOLOR_IDENTITY;
        if (r == 0xFF0000 && b == 0xFF) return NTCOLOR_SWAP;
    }
    return NTCOLOR_TRANSLATE;
}

namespace {

// A 5-5-5 pixel (no translation object) as a COLORREF.
ULONG Expand555(ULONG p) {
    const ULONG r = (p >> 10) & 31, g = (p >> 5) & 31, b = p & 31;
    return (r * 255 / 31) | (g * 255 / 31) << 8 | (b * 255 / 31) << 16;
}

// One pixel's R, G, B bytes in rgb.
inline void PixelRgb(const BYTE* p, XLATEOBJ* pxlo, int kind, int bits, BYTE* rgb) {
    if (bits == 16 || (bits == 32 && kind == NTCOLOR_TRANSLATE)) {
        const ULONG v = bits == 16 ? ULONG(p[0] | p[1] << 8) : ULONG(p[0] | p[1] << 8 | p[2] << 16 | ULONG(p[3]) << 24);
        const ULONG c = bits == 16 && !pxlo ? Expand555(v) : XLATEOBJ_iXlate(pxlo, v);
        rgb[0] = static_cast<BYTE>(c);
        rgb[1] = static_cast<BYTE>(c >> 8);
        rgb[2] = static_cast<BYTE>(c >> 16);
    } else if (kind == NTCOLOR_TRANSLATE) {  // 24 bits in their own order
        rgb[0] = p[0];
        rgb[1] = p[1];
        rgb[2] = p[2];
    } else {  // identity and swap: bytes B, G, R
        rgb[0] = p[2];
        rgb[1] = p[1];
        rgb[2] = p[0];
    }
}

}  // namespace

void NtColor_TranslateRow(PDEV* pdev, const BYTE* row, BYTE* out, XLATEOBJ* pxlo, int kind, int sourceBits,
                          LONG pixels) {
    const int step = sourceBits / 8;
    const bool colour = NtColor_IsColorJob(pdev);
    const bool adjust = Brush_AdjustActive(pdev);
    const bool direct = (kind == NTCOLOR_IDENTITY || kind == NTCOLOR_SWAP) && sourceBits >= 24 && !adjust;
    if (direct && colour) {
        for (LONG i = 0; i < pixels; ++i, row += step, out += 3) {
            out[0] = row[2];
            out[1] = row[1];
            out[2] = row[0];
        }
        return;
    }
    if (direct) {
        for (LONG i = 0; i < pixels; ++i, row += step) *out++ = NtColor_Grey(row[2], row[1], row[0]);
        return;
    }
    BYTE rgb[3];
    for (LONG i = 0; i < pixels; ++i, row += step) {
        PixelRgb(row, pxlo, kind, sourceBits, rgb);
        if (colour) {
            if (adjust) Brush_AdjustColor(pdev, rgb);
            std::memcpy(out, rgb, 3);
            out += 3;
        } else {
            BYTE grey = NtColor_Grey(rgb[0], rgb[1], rgb[2]);
            *out++ = adjust ? Brush_AdjustGray(pdev, grey) : grey;
        }
    }
}

BOOL NtColor_SetImagePalette(PDEV* pdev, ULONG format, XLATEOBJ* pxlo) {
    const bool colour = NtColor_IsColorJob(pdev);
    int entries, depthCode;
    switch (format) {
        case BMF_1BPP: entries = 2, depthCode = 2; break;
        case BMF_4BPP: entries = 16, depthCode = 1; break;
        case BMF_8BPP: entries = 256, depthCode = 0; break;
        default:
            Gx_SetColorSpace(pdev, colour ? NTCOLOR_SPACE_RGB : NTCOLOR_SPACE_GRAY);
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
            if (adjust) Brush_AdjustColor(pdev, rgb);
            std::memcpy(palette + 3 * i, rgb, 3);
        } else {
            const BYTE grey = NtColor_Grey(rgb[0], rgb[1], rgb[2]);
            palette[i] = adjust ? Brush_AdjustGray(pdev, grey) : grey;
        }
    }
    Brush_WritePalette(pdev, palette, depthCode);
    return TRUE;
}
