#include "surfobj.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "../kernel/kernel.h"
#include "engine.h"
#include "xlateobj.h"

namespace winsim {
namespace {

struct Bitmap {
    SURFOBJ so{};
    std::vector<BYTE> owned;  // the bits, unless the caller gave its own
};

// Kept until the process ends, so that objects deleted during exit still
// find them.
std::recursive_mutex& g_mutex = *new std::recursive_mutex;
std::map<HSURF, std::unique_ptr<Bitmap>>& g_bitmaps = *new std::map<HSURF, std::unique_ptr<Bitmap>>;
ULONG_PTR g_next = 0x70000;
ULONG g_uniq = 0x1000;
thread_local const GdiDriver* t_driver = nullptr;

// Reads pixel x of a scan line as a 0x00RRGGBB value (direct formats) or an
// index (indexed formats).
ULONG ReadPixel(const SURFOBJ* so, LONG x, LONG y) {
    const BYTE* row = static_cast<const BYTE*>(so->pvScan0) + static_cast<ptrdiff_t>(y) * so->lDelta;
    switch (so->iBitmapFormat) {
        case BMF_1BPP: return (row[x >> 3] >> (7 - (x & 7))) & 1;
        case BMF_4BPP: return (x & 1) ? row[x >> 1] & 15 : row[x >> 1] >> 4;
        case BMF_8BPP: return row[x];
        case BMF_16BPP: return row[2 * x] | row[2 * x + 1] << 8;
        case BMF_24BPP: return row[3 * x] | row[3 * x + 1] << 8 | static_cast<ULONG>(row[3 * x + 2]) << 16;
        case BMF_32BPP: {
            ULONG v;
            std::memcpy(&v, row + 4 * x, 4);
            return v;
        }
        default: return 0;
    }
}

// A new 32-bit top-down engine bitmap.
SURFOBJ* NewBitmap32(LONG cx, LONG cy, HSURF* h) {
    *h = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{cx, cy}, 0, BMF_32BPP, BMF_TOPDOWN, nullptr));
    return *h ? EngLockSurface(*h) : nullptr;
}

void FreeBitmap(SURFOBJ* so, HSURF h) {
    if (so) EngUnlockSurface(so);
    if (h) Internal_DeleteBitmap(h);
}

// Hands a rendered 32-bit bitmap to the driver's DrvCopyBits, as the engine
// does after simulating a drawing call on a device surface.
BOOL CopyToDevice(SURFOBJ* dest, SURFOBJ* bits, CLIPOBJ* pco, const RECTL& where) {
    if (!t_driver) return TRUE;
    auto copy = t_driver->Fn<PFN_DrvCopyBits>(INDEX_DrvCopyBits);
    if (!copy) return TRUE;
    RECTL r = where;
    POINTL origin{0, 0};
    return copy(dest, bits, pco, nullptr, &r, &origin);
}

}  // namespace

int Bitmap_Bits(ULONG iFormat) {
    static const int kBits[] = {0, 1, 4, 8, 16, 24, 32};
    return iFormat >= BMF_1BPP && iFormat <= BMF_32BPP ? kBits[iFormat] : 0;
}

LONG Bitmap_Stride(LONG width, ULONG iFormat) {
    return static_cast<LONG>(((static_cast<int64_t>(width) * Bitmap_Bits(iFormat) + 31) / 32) * 4);
}

size_t Engine_LiveBitmaps() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return g_bitmaps.size();
}

void Engine_SetCallbackDriver(const GdiDriver* driver) { t_driver = driver; }

bool Internal_DeleteBitmap(HSURF hsurf) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return g_bitmaps.erase(hsurf) != 0;
}

}  // namespace winsim

using namespace winsim;

extern "C" {

HBITMAP EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl, PVOID pvBits) {
    const int bits = Bitmap_Bits(iFormat);
    const LONG minStride = bits ? Bitmap_Stride(sizl.cx, iFormat) : 0;
    if (!bits || sizl.cx <= 0 || sizl.cy <= 0 || (lWidth && lWidth < (sizl.cx * bits + 7) / 8) ||
        static_cast<int64_t>(lWidth ? lWidth : minStride) * sizl.cy > (int64_t{1} << 31)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const LONG stride = lWidth ? lWidth : minStride;
    auto b = std::make_unique<Bitmap>();
    BYTE* base = static_cast<BYTE*>(pvBits);
    const size_t size = static_cast<size_t>(stride) * sizl.cy;
    if (!base) {
        b->owned.assign(size, 0);
        base = b->owned.data();
    }
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    HSURF h = reinterpret_cast<HSURF>(g_next);
    g_next += 4;
    SURFOBJ& so = b->so;
    so.hsurf = h;
    so.sizlBitmap = sizl;
    so.cjBits = static_cast<ULONG>(size);
    so.pvBits = base;
    const bool topDown = (fl & BMF_TOPDOWN) != 0;
    so.pvScan0 = topDown ? base : base + static_cast<size_t>(stride) * (sizl.cy - 1);
    so.lDelta = topDown ? stride : -stride;
    so.iUniq = g_uniq++;
    so.iBitmapFormat = iFormat;
    so.iType = STYPE_BITMAP;
    so.fjBitmap = topDown ? BMF_TOPDOWN : 0;
    g_bitmaps[h] = std::move(b);
    return reinterpret_cast<HBITMAP>(h);
}

SURFOBJ* EngLockSurface(HSURF hsurf) {
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        auto it = g_bitmaps.find(hsurf);
        if (it != g_bitmaps.end()) return &it->second->so;
    }
    return Engine_SurfaceObject(hsurf);
}

void EngUnlockSurface(SURFOBJ*) {}

BOOL EngEraseSurface(SURFOBJ* pso, RECTL* prcl, ULONG iColor) {
    if (!pso || !prcl) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (pso->iType != STYPE_BITMAP || pso->iBitmapFormat != BMF_32BPP) return TRUE;
    for (LONG y = std::max<LONG>(prcl->top, 0); y < std::min<LONG>(prcl->bottom, pso->sizlBitmap.cy); ++y) {
        ULONG* row = reinterpret_cast<ULONG*>(static_cast<BYTE*>(pso->pvScan0) + static_cast<ptrdiff_t>(y) * pso->lDelta);
        for (LONG x = std::max<LONG>(prcl->left, 0); x < std::min<LONG>(prcl->right, pso->sizlBitmap.cx); ++x) row[x] = iColor;
    }
    return TRUE;
}

BOOL EngBitBlt(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, POINTL*, BRUSHOBJ*, POINTL*, ROP4) {
    return TRUE;
}

BOOL EngCopyBits(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*) {
    return TRUE;
}

BOOL EngStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ*, CLIPOBJ* pco, XLATEOBJ* pxlo, COLORADJUSTMENT*,
                   POINTL*, RECTL* prclDest, RECTL* prclSrc, POINTL*, ULONG) {
    if (!psoDest || !psoSrc || !prclDest || !prclSrc) return FALSE;
    // Resample the source into a device-sized 32-bit bitmap and copy that.
    RECTL d = *prclDest;
    if (d.right < d.left) std::swap(d.left, d.right);
    if (d.bottom < d.top) std::swap(d.top, d.bottom);
    const LONG cx = d.right - d.left, cy = d.bottom - d.top;
    const LONG sw = prclSrc->right - prclSrc->left, sh = prclSrc->bottom - prclSrc->top;
    if (cx <= 0 || cy <= 0 || sw == 0 || sh == 0) return TRUE;
    HSURF h = nullptr;
    SURFOBJ* tmp = NewBitmap32(cx, cy, &h);
    if (!tmp) return FALSE;
    const bool flipX = (prclDest->right < prclDest->left) != (sw < 0);
    const bool flipY = (prclDest->bottom < prclDest->top) != (sh < 0);
    const LONG aw = sw < 0 ? -sw : sw, ah = sh < 0 ? -sh : sh;
    const LONG sx0 = std::min(prclSrc->left, prclSrc->right), sy0 = std::min(prclSrc->top, prclSrc->bottom);
    for (LONG y = 0; y < cy; ++y) {
        LONG sy = sy0 + static_cast<LONG>(static_cast<int64_t>(flipY ? cy - 1 - y : y) * ah / cy);
        ULONG* row = reinterpret_cast<ULONG*>(static_cast<BYTE*>(tmp->pvScan0) + static_cast<ptrdiff_t>(y) * tmp->lDelta);
        for (LONG x = 0; x < cx; ++x) {
            LONG sx = sx0 + static_cast<LONG>(static_cast<int64_t>(flipX ? cx - 1 - x : x) * aw / cx);
            ULONG c = XLATEOBJ_iXlate(pxlo, ReadPixel(psoSrc, sx, sy));
            // COLORREF (red low) to a 32-bit BGR pixel (blue low).
            row[x] = (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
        }
    }
    BOOL ok = CopyToDevice(psoDest, tmp, pco, d);
    FreeBitmap(tmp, h);
    return ok;
}

BOOL EngTransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                       RECTL* prclSrc, ULONG iTransColor, ULONG ulReserved) {
    if (!psoDst || !psoSrc || !prclDst || !prclSrc) return FALSE;
    // Bring the source to 32 bits and let the driver draw that: a pixel is
    // transparent when its source value equals iTransColor.
    const LONG w = psoSrc->sizlBitmap.cx, hgt = psoSrc->sizlBitmap.cy;
    HSURF h = nullptr;
    SURFOBJ* tmp = NewBitmap32(w, hgt, &h);
    if (!tmp) return FALSE;
    const ULONG marker = 0x00FFFFFE;  // stands for the transparent pixels
    for (LONG y = 0; y < hgt; ++y) {
        ULONG* row = reinterpret_cast<ULONG*>(static_cast<BYTE*>(tmp->pvScan0) + static_cast<ptrdiff_t>(y) * tmp->lDelta);
        for (LONG x = 0; x < w; ++x) {
            ULONG v = ReadPixel(psoSrc, x, y);
            if (v == iTransColor) {
                row[x] = marker;
                continue;
            }
            ULONG c = XLATEOBJ_iXlate(pxlo, v);
            ULONG px = (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
            row[x] = px == marker ? 0x00FFFFFF : px;
        }
    }
    BOOL ok = TRUE;
    if (t_driver)
        if (auto f = t_driver->Fn<PFN_DrvTransparentBlt>(INDEX_DrvTransparentBlt))
            ok = f(psoDst, tmp, pco, nullptr, prclDst, prclSrc, marker, ulReserved);
    FreeBitmap(tmp, h);
    return ok;
}

BOOL EngGradientFill(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ*, TRIVERTEX* pVertex, ULONG nVertex, PVOID pMesh,
                     ULONG nMesh, RECTL* prclExtents, POINTL*, ULONG ulMode) {
    if (!psoDest || !pVertex || !pMesh || !prclExtents) return FALSE;
    const RECTL e = *prclExtents;
    const LONG cx = e.right - e.left, cy = e.bottom - e.top;
    if (cx <= 0 || cy <= 0) return TRUE;
    HSURF h = nullptr;
    SURFOBJ* tmp = NewBitmap32(cx, cy, &h);
    if (!tmp) return FALSE;
    // White where nothing is filled, as the page under it.
    RECTL all{0, 0, cx, cy};
    EngEraseSurface(tmp, &all, 0x00FFFFFF);
    auto put = [&](LONG x, LONG y, double r, double g, double b) {
        if (x < 0 || y < 0 || x >= cx || y >= cy) return;
        ULONG* row = reinterpret_cast<ULONG*>(static_cast<BYTE*>(tmp->pvScan0) + static_cast<ptrdiff_t>(y) * tmp->lDelta);
        row[x] = static_cast<ULONG>(r / 256) << 16 | static_cast<ULONG>(g / 256) << 8 | static_cast<ULONG>(b / 256);
    };
    for (ULONG m = 0; m < nMesh; ++m) {
        if (ulMode == GRADIENT_FILL_TRIANGLE) {
            const GRADIENT_TRIANGLE& t = static_cast<GRADIENT_TRIANGLE*>(pMesh)[m];
            if (t.Vertex1 >= nVertex || t.Vertex2 >= nVertex || t.Vertex3 >= nVertex) continue;
            const TRIVERTEX &a = pVertex[t.Vertex1], &b = pVertex[t.Vertex2], &c = pVertex[t.Vertex3];
            const double den = static_cast<double>(b.y - c.y) * (a.x - c.x) + static_cast<double>(c.x - b.x) * (a.y - c.y);
            if (den == 0) continue;
            for (LONG y = 0; y < cy; ++y)
                for (LONG x = 0; x < cx; ++x) {
                    const double px = x + e.left + 0.5, py = y + e.top + 0.5;
                    const double l1 = ((b.y - c.y) * (px - c.x) + (c.x - b.x) * (py - c.y)) / den;
                    const double l2 = ((c.y - a.y) * (px - c.x) + (a.x - c.x) * (py - c.y)) / den;
                    const double l3 = 1 - l1 - l2;
                    if (l1 < 0 || l2 < 0 || l3 < 0) continue;
                    put(x, y, l1 * a.Red + l2 * b.Red + l3 * c.Red, l1 * a.Green + l2 * b.Green + l3 * c.Green,
                        l1 * a.Blue + l2 * b.Blue + l3 * c.Blue);
                }
        } else {
            const GRADIENT_RECT& r = static_cast<GRADIENT_RECT*>(pMesh)[m];
            if (r.UpperLeft >= nVertex || r.LowerRight >= nVertex) continue;
            const TRIVERTEX &a = pVertex[r.UpperLeft], &b = pVertex[r.LowerRight];
            const LONG x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x), y0 = std::min(a.y, b.y), y1 = std::max(a.y, b.y);
            for (LONG y = y0; y < y1; ++y)
                for (LONG x = x0; x < x1; ++x) {
                    const double f = ulMode == GRADIENT_FILL_RECT_H ? (x1 - x0 > 1 ? double(x - x0) / (x1 - x0 - 1) : 0)
                                                                   : (y1 - y0 > 1 ? double(y - y0) / (y1 - y0 - 1) : 0);
                    put(x - e.left, y - e.top, a.Red + f * (b.Red - a.Red), a.Green + f * (b.Green - a.Green),
                        a.Blue + f * (b.Blue - a.Blue));
                }
        }
    }
    BOOL ok = CopyToDevice(psoDest, tmp, pco, e);
    FreeBitmap(tmp, h);
    return ok;
}

}  // extern "C"
