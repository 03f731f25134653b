// Bitmaps on a printer DC: DIBs, DIB sections, memory DCs and the blt calls,
// played on the driver's blt hooks as GDI does.
#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "../kernel/kernel.h"
#include "../resources/resources.h"
#include "bitmaps.h"
#include "dc.h"
#include "dcstate.h"
#include "engine.h"
#include "surfobj.h"
#include "xlateobj.h"
#include "raster.h"
#include "fontobj.h"

namespace winsim {
namespace {

// A bitmap object: an engine bitmap and what translates its pixels.
struct BitmapObj : GdiObject {
    BitmapObj() : GdiObject(GdiKind::Bitmap) {}
    ~BitmapObj() override {
        if (surf) Internal_DeleteBitmap(surf);
    }
    HSURF surf = nullptr;
    SURFOBJ* so = nullptr;
    std::vector<ULONG> colours;  // COLORREFs of an indexed bitmap
    ULONG masks[3] = {0x7C00, 0x03E0, 0x001F};  // 16-bit layout
    std::vector<BYTE> bits;      // the bits, unless a DIB section's own
};

std::recursive_mutex g_mutex;
std::map<HDC, HDC> g_memoryDcs;  // memory DC -> the DC it was made for
ULONG_PTR g_nextDc = 0x38000;

ULONG FormatOfBits(int bits) {
    switch (bits) {
        case 1: return BMF_1BPP;
        case 4: return BMF_4BPP;
        case 8: return BMF_8BPP;
        case 16: return BMF_16BPP;
        case 24: return BMF_24BPP;
        case 32: return BMF_32BPP;
        default: return 0;
    }
}

// The source of a blt: an engine bitmap and its translation to the
// device's RGB palette.
struct Source {
    SURFOBJ* so = nullptr;
    std::optional<XlateObject> xlate;
    HSURF temporary = nullptr;  // a DIB wrapped for one call
    Source() = default;
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;
    ~Source() {
        if (temporary) Internal_DeleteBitmap(temporary);
    }
    XLATEOBJ* Xlate() { return xlate ? xlate->Get() : nullptr; }
};

void SetTranslation(Source& src, ULONG format, const std::vector<ULONG>& colours, const ULONG* masks) {
    if (format <= BMF_8BPP)
        src.xlate = XlateObject::Table(colours);
    else if (format == BMF_16BPP)
        src.xlate = XlateObject::BitFields(masks[0], masks[1], masks[2]);
    else
        src.xlate = XlateObject::SwapRedBlue();  // DIB pixels are B, G, R
}

// Colour table and bit-field masks of a BITMAPINFO.  False for a header
// this stand-in does not take.
bool ReadInfo(const BITMAPINFO* bmi, UINT usage, ULONG* format, std::vector<ULONG>* colours, ULONG* masks) {
    if (!bmi || bmi->bmiHeader.biSize < sizeof(BITMAPINFOHEADER) || bmi->bmiHeader.biWidth <= 0 ||
        bmi->bmiHeader.biHeight == 0 || bmi->bmiHeader.biPlanes != 1 || usage != DIB_RGB_COLORS)
        return false;
    const BITMAPINFOHEADER& h = bmi->bmiHeader;
    *format = FormatOfBits(h.biBitCount);
    if (!*format) return false;
    const BYTE* after = reinterpret_cast<const BYTE*>(bmi) + h.biSize;
    if (h.biCompression == BI_BITFIELDS) {
        if (h.biBitCount != 16 && h.biBitCount != 32) return false;
        std::memcpy(masks, after, 3 * sizeof(ULONG));
    } else if (h.biCompression != BI_RGB) {
        return false;
    }
    if (h.biBitCount <= 8) {
        const ULONG count = h.biClrUsed ? std::min<ULONG>(h.biClrUsed, 1u << h.biBitCount) : 1u << h.biBitCount;
        const auto* q = reinterpret_cast<const RGBQUAD*>(after);
        colours->clear();
        for (ULONG i = 0; i < count; ++i) colours->push_back(RGB(q[i].rgbRed, q[i].rgbGreen, q[i].rgbBlue));
    }
    return true;
}

// A DIB of the caller's wrapped as an engine bitmap for one call.
bool WrapDib(Source& src, const void* bits, const BITMAPINFO* bmi, UINT usage) {
    ULONG format;
    std::vector<ULONG> colours;
    ULONG masks[3] = {0x7C00, 0x03E0, 0x001F};
    if (!bits || !ReadInfo(bmi, usage, &format, &colours, masks)) return false;
    const BITMAPINFOHEADER& h = bmi->bmiHeader;
    const bool topDown = h.biHeight < 0;
    const LONG height = topDown ? -h.biHeight : h.biHeight;
    src.temporary = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{h.biWidth, height}, 0, format,
                                                            topDown ? BMF_TOPDOWN : 0, const_cast<void*>(bits)));
    if (!src.temporary) return false;
    src.so = EngLockSurface(src.temporary);
    if (h.biCompression == BI_RGB && h.biBitCount == 32) {
        src.xlate = XlateObject::SwapRedBlue();
    } else if (h.biBitCount == 32) {
        src.xlate = XlateObject::SwapRedBlue();  // masks other than 8-8-8 are not taken apart
    } else {
        SetTranslation(src, format, colours, masks);
    }
    return true;
}

DWORD FromColorRef(ULONG c) { return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF); }

int Channel(ULONG v, ULONG mask) {
    if (!mask) return 0;
    int shift = 0;
    while (!(mask & 1)) mask >>= 1, ++shift;
    ULONG x = (v >> shift) & mask;
    return static_cast<int>(x * 255 / mask);
}

// A caller's DIB read pixel by pixel (rows as stored: the first row is the
// bottom one of a bottom-up DIB, which get turns round).
bool DibPixels(const void* bits, const BITMAPINFO* bmi, UINT usage, RasterPixels* out) {
    ULONG format;
    auto colours = std::make_shared<std::vector<ULONG>>();
    ULONG masks[3] = {0x7C00, 0x03E0, 0x001F};
    if (!bits || !ReadInfo(bmi, usage, &format, colours.get(), masks)) return false;
    const BITMAPINFOHEADER& h = bmi->bmiHeader;
    const LONG width = h.biWidth, height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    const bool topDown = h.biHeight < 0;
    const LONG stride = Bitmap_Stride(width, format);
    const auto* base = static_cast<const BYTE*>(bits);
    const int bpp = h.biBitCount;
    out->width = width;
    out->height = height;
    out->get = [=](LONG x, LONG y) -> DWORD {
        const BYTE* r = base + static_cast<ptrdiff_t>(topDown ? y : height - 1 - y) * stride;
        ULONG index;
        switch (bpp) {
            case 1: index = (r[x / 8] >> (7 - x % 8)) & 1; break;
            case 4: index = (r[x / 2] >> (x % 2 ? 0 : 4)) & 0xF; break;
            case 8: index = r[x]; break;
            case 16: {
                ULONG v = static_cast<ULONG>(r[2 * x] | r[2 * x + 1] << 8);
                return static_cast<DWORD>(Channel(v, masks[0]) << 16 | Channel(v, masks[1]) << 8 |
                                          Channel(v, masks[2]));
            }
            case 24: return static_cast<DWORD>(r[3 * x + 2] << 16 | r[3 * x + 1] << 8 | r[3 * x]);
            default: return static_cast<DWORD>(r[4 * x + 2] << 16 | r[4 * x + 1] << 8 | r[4 * x]);
        }
        return index < colours->size() ? FromColorRef((*colours)[index]) : 0;
    };
    return true;
}

BitmapObj* SelectedBitmap(HDC hdc) {
    DcState* s = Dc_State(hdc);
    return s ? static_cast<BitmapObj*>(GdiObj_Lookup(s->bitmap, GdiKind::Bitmap)) : nullptr;
}

// The source of a memory DC: the bitmap selected into it.
bool MemorySource(Source& src, HDC hdc) {
    BitmapObj* b = Dc_IsMemory(hdc) ? SelectedBitmap(hdc) : nullptr;
    if (!b || !b->so) return false;
    src.so = b->so;
    SetTranslation(src, b->so->iBitmapFormat, b->colours, b->masks);
    return true;
}

POINTL ToDevice(HDC hdc, int x, int y) {
    const DcState* s = Dc_State(hdc);
    if (!s) return POINTL{x, y};
    long long dx = x, dy = y;
    Dc_LogicalToDevice(s, dx, dy);
    return POINTL{static_cast<LONG>(dx), static_cast<LONG>(dy)};
}

// The destination rectangle in device pixels as given (a negative size
// turns it round, which mirrors or flips the drawing).
RECTL DestRect(HDC hdc, int x, int y, int cx, int cy) {
    const POINTL a = ToDevice(hdc, x, y), b = ToDevice(hdc, x + cx, y + cy);
    return RECTL{a.x, a.y, b.x, b.y};
}

RECTL Ordered(const RECTL& r) {
    return RECTL{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                 std::max(r.top, r.bottom)};
}

BYTE Rop3(DWORD rop) { return static_cast<BYTE>(rop >> 16); }
bool RopUsesSource(BYTE rop) { return ((rop >> 2) ^ rop) & 0x33; }
bool RopUsesPattern(BYTE rop) { return ((rop >> 4) ^ rop) & 0x0F; }

// A hook call on a printer DC with the engine knowing its driver.
template <typename Fn>
BOOL OnDevice(HDC hdc, const RECTL& dest, bool withBrush, Fn call) {
    GdiDevice* dev = Dc_Device(hdc);
    if (!dev) return FALSE;
    Engine_SetCallbackDriver(&dev->Driver());
    BOOL ok = Dc_DrawWithClip(hdc, Ordered(dest), withBrush,
                              [&](SURFOBJ* so, CLIPOBJ* pco, BRUSHOBJ* pbo) { return call(dev->Driver(), so, pco, pbo); });
    Engine_SetCallbackDriver(nullptr);
    return ok;
}

// A blt of src (rectangle at/size) into dest by the hook GDI picks.
BOOL Blt(HDC hdc, Source& src, const RECTL& dest, POINTL at, LONG srcWidth, LONG srcHeight, DWORD rop,
         bool preferCopy) {
    const BYTE rop3 = Rop3(rop);
    const LONG cx = dest.right - dest.left, cy = dest.bottom - dest.top;
    const bool sameSize = cx == srcWidth && cy == srcHeight;
    return OnDevice(hdc, dest, RopUsesPattern(rop3),
                    [&](const GdiDriver& drv, SURFOBJ* so, CLIPOBJ* pco, BRUSHOBJ* pbo) -> BOOL {
                        RECTL d = dest;
                        if (sameSize && preferCopy && rop3 == 0xCC) {
                            if (auto f = drv.Fn<PFN_DrvCopyBits>(INDEX_DrvCopyBits))
                                return f(so, src.so, pco, src.Xlate(), &d, &at);
                        }
                        if (sameSize) {
                            POINTL origin{0, 0};
                            if (auto f = drv.Fn<PFN_DrvBitBlt>(INDEX_DrvBitBlt))
                                return f(so, src.so, nullptr, pco, src.Xlate(), &d, &at, nullptr, pbo, &origin,
                                         rop3 | static_cast<ROP4>(rop3) << 8);
                            return TRUE;
                        }
                        RECTL s{at.x, at.y, at.x + srcWidth, at.y + srcHeight};
                        POINTL ht{0, 0};
                        if (auto f = drv.Fn<PFN_DrvStretchBlt>(INDEX_DrvStretchBlt))
                            return f(so, src.so, nullptr, pco, src.Xlate(), nullptr, &ht, &d, &s, nullptr, COLORONCOLOR);
                        return TRUE;
                    });
}

}  // namespace

bool Dc_IsMemory(HDC hdc) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return g_memoryDcs.count(hdc) != 0;
}

bool Internal_DeleteMemoryDc(HDC hdc) {
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        if (!g_memoryDcs.erase(hdc)) return false;
    }
    Internal_DropDcState(hdc);
    return true;
}

HDC Dc_MemoryOwner(HDC hdc) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    auto it = g_memoryDcs.find(hdc);
    return it == g_memoryDcs.end() ? nullptr : it->second;
}

namespace {

// Reads and writes an engine bitmap's pixels through its own format.
bool PixelsOfSurface(BitmapObj* b, RasterPixels* out) {
    SURFOBJ* so = b->so;
    if (!so) return false;
    out->width = so->sizlBitmap.cx;
    out->height = so->sizlBitmap.cy;
    const ULONG format = so->iBitmapFormat;
    auto row = [so](LONG y) { return static_cast<BYTE*>(so->pvScan0) + static_cast<ptrdiff_t>(y) * so->lDelta; };
    out->get = [b, format, row](LONG x, LONG y) -> DWORD {
        const BYTE* r = row(y);
        ULONG index;
        switch (format) {
            case BMF_1BPP: index = (r[x / 8] >> (7 - x % 8)) & 1; break;
            case BMF_4BPP: index = (r[x / 2] >> (x % 2 ? 0 : 4)) & 0xF; break;
            case BMF_8BPP: index = r[x]; break;
            case BMF_16BPP: {
                ULONG v = static_cast<ULONG>(r[2 * x] | r[2 * x + 1] << 8);
                return static_cast<DWORD>(Channel(v, b->masks[0]) << 16 | Channel(v, b->masks[1]) << 8 |
                                          Channel(v, b->masks[2]));
            }
            case BMF_24BPP: return static_cast<DWORD>(r[3 * x + 2] << 16 | r[3 * x + 1] << 8 | r[3 * x]);
            default: {
                DWORD v;
                std::memcpy(&v, r + 4 * x, 4);
                return v & 0xFFFFFF;
            }
        }
        return index < b->colours.size() ? FromColorRef(b->colours[index]) : 0;
    };
    out->set = [b, format, row](LONG x, LONG y, DWORD rgb) {
        BYTE* r = row(y);
        switch (format) {
            case BMF_24BPP:
                r[3 * x] = static_cast<BYTE>(rgb), r[3 * x + 1] = static_cast<BYTE>(rgb >> 8),
                r[3 * x + 2] = static_cast<BYTE>(rgb >> 16);
                return;
            case BMF_32BPP: {
                DWORD v = rgb & 0xFFFFFF;
                std::memcpy(r + 4 * x, &v, 4);
                return;
            }
            case BMF_1BPP:
            case BMF_4BPP:
            case BMF_8BPP: {
                // The nearest colour of the table.
                ULONG best = 0;
                long bestDistance = -1;
                for (ULONG i = 0; i < b->colours.size(); ++i) {
                    DWORD c = FromColorRef(b->colours[i]);
                    long d = 0;
                    for (int sh = 0; sh < 24; sh += 8) {
                        long e = static_cast<long>((c >> sh) & 0xFF) - static_cast<long>((rgb >> sh) & 0xFF);
                        d += e * e;
                    }
                    if (bestDistance < 0 || d < bestDistance) best = i, bestDistance = d;
                }
                if (format == BMF_8BPP) r[x] = static_cast<BYTE>(best);
                else if (format == BMF_4BPP)
                    r[x / 2] = static_cast<BYTE>(x % 2 ? (r[x / 2] & 0xF0) | best : (r[x / 2] & 0x0F) | best << 4);
                else
                    r[x / 8] = static_cast<BYTE>(best ? r[x / 8] | (0x80 >> (x % 8)) : r[x / 8] & ~(0x80 >> (x % 8)));
                return;
            }
            default:
                return;  // 16-bit targets are not drawn on
        }
    };
    return true;
}

bool PixelsOfImage(const ImageObject* img, RasterPixels* out) {
    auto* m = const_cast<ImageObject*>(img);  // a selected resource picture may be drawn on
    out->width = m->width;
    out->height = m->height;
    out->get = [m](LONG x, LONG y) -> DWORD { return m->pixels[static_cast<size_t>(y * m->width + x)] & 0xFFFFFF; };
    out->set = [m](LONG x, LONG y, DWORD rgb) { m->pixels[static_cast<size_t>(y * m->width + x)] = rgb & 0xFFFFFF; };
    return m->pixels.size() >= static_cast<size_t>(m->width) * static_cast<size_t>(m->height);
}

}  // namespace

bool Raster_OfBitmap(HGDIOBJ bitmap, RasterPixels* out) {
    if (!out) return false;
    *out = RasterPixels{};
    if (auto* b = static_cast<BitmapObj*>(GdiObj_Lookup(bitmap, GdiKind::Bitmap))) return PixelsOfSurface(b, out);
    const ImageObject* img = Image_FromHandle(bitmap);
    return img && !img->isIcon && PixelsOfImage(img, out);
}

bool Raster_OfMemoryDc(HDC hdc, RasterPixels* out) {
    if (!Dc_IsMemory(hdc)) return false;
    DcState* s = Dc_State(hdc);
    return s && s->bitmap && Raster_OfBitmap(s->bitmap, out);
}

}  // namespace winsim

using namespace winsim;

extern "C" {

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* pbmi, UINT usage, VOID** ppvBits, HANDLE hSection, DWORD) {
    ULONG format;
    auto b = std::make_unique<BitmapObj>();
    if (ppvBits) *ppvBits = nullptr;
    if (hSection || !ReadInfo(pbmi, usage, &format, &b->colours, b->masks)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const BITMAPINFOHEADER& h = pbmi->bmiHeader;
    const bool topDown = h.biHeight < 0;
    const LONG height = topDown ? -h.biHeight : h.biHeight;
    b->surf = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{h.biWidth, height}, 0, format,
                                                      topDown ? BMF_TOPDOWN : 0, nullptr));
    if (!b->surf) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    b->so = EngLockSurface(b->surf);
    if (ppvBits) *ppvBits = b->so->pvBits;
    return static_cast<HBITMAP>(GdiObj_Register(b.release()));
}

HBITMAP CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount, const VOID* lpBits) {
    const ULONG format = FormatOfBits(static_cast<int>(nBitCount));
    if (nWidth <= 0 || nHeight <= 0 || nPlanes != 1 || !format) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto b = std::make_unique<BitmapObj>();
    // Device-dependent bitmaps have rows of whole 16-bit words.
    const LONG stride = ((nWidth * static_cast<LONG>(nBitCount) + 15) / 16) * 2;
    const LONG engineStride = Bitmap_Stride(nWidth, format);
    b->surf = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{nWidth, nHeight}, 0, format, BMF_TOPDOWN, nullptr));
    if (!b->surf) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    b->so = EngLockSurface(b->surf);
    if (lpBits)
        for (LONG y = 0; y < nHeight; ++y)
            std::memcpy(static_cast<BYTE*>(b->so->pvBits) + static_cast<size_t>(y) * engineStride,
                        static_cast<const BYTE*>(lpBits) + static_cast<size_t>(y) * stride,
                        static_cast<size_t>(std::min(stride, engineStride)));
    if (nBitCount == 1) b->colours = {RGB(0, 0, 0), RGB(255, 255, 255)};
    if (nBitCount == 4 || nBitCount == 8)
        for (UINT i = 0; i < (1u << nBitCount); ++i) b->colours.push_back(RGB(i * 255 / ((1u << nBitCount) - 1),
                                                                               i * 255 / ((1u << nBitCount) - 1),
                                                                               i * 255 / ((1u << nBitCount) - 1)));
    return static_cast<HBITMAP>(GdiObj_Register(b.release()));
}

int GetObjectW(HANDLE h, int c, LPVOID pv) {
    if (LOGFONTW lf{}; Font_LogFont(h, &lf)) {
        if (!pv) return sizeof lf;
        if (c < static_cast<int>(sizeof lf)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        std::memcpy(pv, &lf, sizeof lf);
        return sizeof lf;
    }
    BITMAP bm{};
    if (auto* b = static_cast<BitmapObj*>(GdiObj_Lookup(h, GdiKind::Bitmap))) {
        const SURFOBJ* so = b->so;
        bm.bmWidth = so->sizlBitmap.cx;
        bm.bmHeight = so->sizlBitmap.cy;
        bm.bmWidthBytes = so->lDelta < 0 ? -so->lDelta : so->lDelta;
        bm.bmPlanes = 1;
        bm.bmBitsPixel = static_cast<WORD>(Bitmap_Bits(so->iBitmapFormat));
        bm.bmBits = so->pvBits;
    } else if (const ImageObject* img = Image_FromHandle(h); img && !img->isIcon) {
        bm.bmWidth = img->width;
        bm.bmHeight = img->height;
        bm.bmWidthBytes = img->width * 4;
        bm.bmPlanes = 1;
        bm.bmBitsPixel = 32;
    } else {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (!pv) return sizeof bm;
    if (c < static_cast<int>(sizeof bm)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::memcpy(pv, &bm, sizeof bm);
    return sizeof bm;
}

HDC CreateCompatibleDC(HDC hdc) {
    if (hdc && !Dc_Device(hdc) && !Dc_IsMemory(hdc) && !Dc_IsDisplay(hdc)) return nullptr;
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    HDC mem = reinterpret_cast<HDC>(g_nextDc);
    g_nextDc += 4;
    g_memoryDcs[mem] = hdc;
    return mem;
}

int SetStretchBltMode(HDC hdc, int mode) {
    DcState* s = Dc_State(hdc);
    if (!s || mode < BLACKONWHITE || mode > HALFTONE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int old = s->stretchBltMode;
    s->stretchBltMode = mode;
    return old;
}

BOOL BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop) {
    if (!RopUsesSource(Rop3(rop))) return PatBlt(hdc, x, y, cx, cy, rop);
    if (Raster_IsTarget(hdc)) {
        RasterPixels src;
        if (!Raster_OfDc(hdcSrc, &src)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        return Raster_Blt(hdc, x, y, cx, cy, src, x1, y1, cx, cy, rop);
    }
    Source src;
    if (!Dc_Device(hdc) || !MemorySource(src, hdcSrc)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (cx <= 0 || cy <= 0) return TRUE;
    return Blt(hdc, src, DestRect(hdc, x, y, cx, cy), POINTL{x1, y1}, cx, cy, rop, false);
}

BOOL StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc, int ySrc, int wSrc,
                int hSrc, DWORD rop) {
    if (!RopUsesSource(Rop3(rop))) return PatBlt(hdcDest, xDest, yDest, wDest, hDest, rop);
    if (Raster_IsTarget(hdcDest)) {
        RasterPixels pixels;
        if (!Raster_OfDc(hdcSrc, &pixels)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        return Raster_Blt(hdcDest, xDest, yDest, wDest, hDest, pixels, xSrc, ySrc, wSrc, hSrc, rop);
    }
    Source src;
    if (!Dc_Device(hdcDest) || !MemorySource(src, hdcSrc)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!wDest || !hDest || !wSrc || !hSrc) return TRUE;
    // A negative source size turns the drawing round as a negative
    // destination size does.
    if (wSrc < 0) xDest += wDest, wDest = -wDest, xSrc += wSrc, wSrc = -wSrc;
    if (hSrc < 0) yDest += hDest, hDest = -hDest, ySrc += hSrc, hSrc = -hSrc;
    return Blt(hdcDest, src, DestRect(hdcDest, xDest, yDest, wDest, hDest), POINTL{xSrc, ySrc}, wSrc, hSrc, rop,
               false);
}

int StretchDIBits(HDC hdc, int xDest, int yDest, int DestWidth, int DestHeight, int xSrc, int ySrc, int SrcWidth,
                  int SrcHeight, const VOID* lpBits, const BITMAPINFO* lpbmi, UINT iUsage, DWORD rop) {
    if (Raster_IsTarget(hdc)) {
        RasterPixels pixels;
        if (!DibPixels(lpBits, lpbmi, iUsage, &pixels) || SrcWidth <= 0 || SrcHeight <= 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        // The source origin of a bottom-up DIB is its lower-left corner.
        const int top = lpbmi->bmiHeader.biHeight > 0 ? pixels.height - ySrc - SrcHeight : ySrc;
        return Raster_Blt(hdc, xDest, yDest, DestWidth, DestHeight, pixels, xSrc, top, SrcWidth, SrcHeight, rop)
                   ? SrcHeight
                   : 0;
    }
    Source src;
    if (!Dc_Device(hdc)) return 0;
    if (!WrapDib(src, lpBits, lpbmi, iUsage) || SrcWidth <= 0 || SrcHeight <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!DestWidth || !DestHeight) return SrcHeight;
    // The source origin of a bottom-up DIB is its lower-left corner.
    const LONG height = src.so->sizlBitmap.cy;
    const LONG top = lpbmi->bmiHeader.biHeight > 0 ? height - ySrc - SrcHeight : ySrc;
    const RECTL dest = DestRect(hdc, xDest, yDest, DestWidth, DestHeight);
    BOOL ok = OnDevice(hdc, dest, RopUsesPattern(Rop3(rop)),
                       [&](const GdiDriver& drv, SURFOBJ* so, CLIPOBJ* pco, BRUSHOBJ*) -> BOOL {
                           RECTL d = dest, s{xSrc, top, xSrc + SrcWidth, top + SrcHeight};
                           POINTL ht{0, 0};
                           auto f = drv.Fn<PFN_DrvStretchBlt>(INDEX_DrvStretchBlt);
                           return f ? f(so, src.so, nullptr, pco, src.Xlate(), nullptr, &ht, &d, &s, nullptr,
                                        COLORONCOLOR)
                                    : TRUE;
                       });
    return ok ? SrcHeight : 0;
}

int SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD w, DWORD h, int xSrc, int ySrc, UINT StartScan,
                      UINT cLines, const VOID* lpvBits, const BITMAPINFO* lpbmi, UINT ColorUse) {
    if (Raster_IsTarget(hdc)) {
        RasterPixels pixels;
        if (StartScan != 0 || !lpbmi || cLines < static_cast<UINT>(std::abs(lpbmi->bmiHeader.biHeight)) ||
            !DibPixels(lpvBits, lpbmi, ColorUse, &pixels)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        const int top = lpbmi->bmiHeader.biHeight > 0 ? pixels.height - ySrc - static_cast<int>(h) : ySrc;
        return Raster_Blt(hdc, xDest, yDest, static_cast<int>(w), static_cast<int>(h), pixels, xSrc, top,
                          static_cast<int>(w), static_cast<int>(h), SRCCOPY)
                   ? static_cast<int>(cLines)
                   : 0;
    }
    Source src;
    if (!Dc_Device(hdc)) return 0;
    // The bits hold the whole DIB (scan lines 0 to cLines).
    if (StartScan != 0 || !lpbmi || cLines < static_cast<UINT>(std::abs(lpbmi->bmiHeader.biHeight)) ||
        !WrapDib(src, lpvBits, lpbmi, ColorUse)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const LONG height = src.so->sizlBitmap.cy;
    const LONG top = lpbmi->bmiHeader.biHeight > 0 ? height - ySrc - static_cast<LONG>(h) : ySrc;
    const RECTL dest = DestRect(hdc, xDest, yDest, static_cast<int>(w), static_cast<int>(h));
    BOOL ok = Blt(hdc, src, dest, POINTL{xSrc, top}, static_cast<LONG>(w), static_cast<LONG>(h), SRCCOPY, true);
    return ok ? static_cast<int>(cLines) : 0;
}

BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
    if (Raster_IsTarget(hdc)) return Raster_PatBlt(hdc, x, y, w, h, rop);
    if (!Dc_Device(hdc)) return FALSE;
    const BYTE rop3 = Rop3(rop);
    if (RopUsesSource(rop3)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const RECTL dest = Ordered(DestRect(hdc, x, y, w, h));
    if (dest.left == dest.right || dest.top == dest.bottom) return TRUE;
    return OnDevice(hdc, dest, RopUsesPattern(rop3), [&](const GdiDriver& drv, SURFOBJ* so, CLIPOBJ* pco, BRUSHOBJ* pbo) {
        RECTL d = dest;
        POINTL origin{0, 0};
        auto f = drv.Fn<PFN_DrvBitBlt>(INDEX_DrvBitBlt);
        return f ? f(so, nullptr, nullptr, pco, nullptr, &d, nullptr, nullptr, pbo, &origin,
                     rop3 | static_cast<ROP4>(rop3) << 8)
                 : TRUE;
    });
}

int FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr) {
    if (!lprc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!GdiObj_Lookup(hbr, GdiKind::Brush)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    HGDIOBJ old = SelectObject(hDC, hbr);
    if (!old) return 0;
    const BOOL ok = PatBlt(hDC, lprc->left, lprc->top, lprc->right - lprc->left, lprc->bottom - lprc->top, PATCOPY);
    SelectObject(hDC, old);
    return ok;
}

BOOL TransparentBlt(HDC hdcDest, int xoriginDest, int yoriginDest, int wDest, int hDest, HDC hdcSrc, int xoriginSrc,
                    int yoriginSrc, int wSrc, int hSrc, UINT crTransparent) {
    Source src;
    if (!Dc_Device(hdcDest) || !MemorySource(src, hdcSrc)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (wDest <= 0 || hDest <= 0 || wSrc <= 0 || hSrc <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The transparent colour in the source's own pixel form.
    ULONG trans = crTransparent;
    const ULONG format = src.so->iBitmapFormat;
    if (format == BMF_24BPP || format == BMF_32BPP) {
        trans = (crTransparent & 0xFF) << 16 | (crTransparent & 0xFF00) | (crTransparent >> 16 & 0xFF);
    } else if (format <= BMF_8BPP) {
        const XLATEOBJ* x = src.Xlate();
        trans = 0xFFFFFFFF;
        for (ULONG i = 0; x && i < x->cEntries; ++i)
            if ((x->pulXlate[i] & 0xFFFFFF) == (crTransparent & 0xFFFFFF)) {
                trans = i;
                break;
            }
    }
    const RECTL dest = DestRect(hdcDest, xoriginDest, yoriginDest, wDest, hDest);
    return OnDevice(hdcDest, dest, false, [&](const GdiDriver& drv, SURFOBJ* so, CLIPOBJ* pco, BRUSHOBJ*) {
        RECTL d = dest, s{xoriginSrc, yoriginSrc, xoriginSrc + wSrc, yoriginSrc + hSrc};
        auto f = drv.Fn<PFN_DrvTransparentBlt>(INDEX_DrvTransparentBlt);
        return f ? f(so, src.so, pco, src.Xlate(), &d, &s, trans, 0) : TRUE;
    });
}

BOOL GradientFill(HDC hdc, PTRIVERTEX pVertex, ULONG nVertex, PVOID pMesh, ULONG nMesh, ULONG ulMode) {
    if (!Dc_Device(hdc)) return FALSE;
    if (!pVertex || !pMesh || !nVertex || ulMode > GRADIENT_FILL_TRIANGLE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Vertices in device pixels and the extents they span.
    std::vector<TRIVERTEX> v(pVertex, pVertex + nVertex);
    RECTL ext{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    for (TRIVERTEX& t : v) {
        const POINTL p = ToDevice(hdc, t.x, t.y);
        t.x = p.x, t.y = p.y;
        ext.left = std::min(ext.left, p.x), ext.top = std::min(ext.top, p.y);
        ext.right = std::max(ext.right, p.x), ext.bottom = std::max(ext.bottom, p.y);
    }
    if (ext.left >= ext.right || ext.top >= ext.bottom) return TRUE;
    return OnDevice(hdc, ext, false, [&](const GdiDriver& drv, SURFOBJ* so, CLIPOBJ* pco, BRUSHOBJ*) {
        RECTL e = ext;
        POINTL dither{0, 0};
        auto f = drv.Fn<PFN_DrvGradientFill>(INDEX_DrvGradientFill);
        return f ? f(so, pco, nullptr, v.data(), nVertex, pMesh, nMesh, &e, &dither, ulMode) : TRUE;
    });
}

}  // extern "C"
