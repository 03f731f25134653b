// Raster drawing on display and memory DCs (see raster.h).
#include "raster.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "../kernel/kernel.h"
#include "../resources/resources.h"
#include "bitmaps.h"
#include "dc.h"
#include "dcstate.h"
#include "draw.h"
#include "../windows/user.h"

namespace winsim {
namespace {

std::recursive_mutex g_mutex;
std::map<HDC, std::shared_ptr<RasterSurface>> g_display;

DWORD FromColorRef(COLORREF c) { return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF); }
COLORREF ToColorRef(DWORD rgb) { return (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF); }

bool SurfacePixels(const std::shared_ptr<RasterSurface>& s, RasterPixels* out) {
    *out = RasterPixels{};
    if (!s) return true;  // the screen: nothing to read or keep
    out->width = s->width;
    out->height = s->height;
    RasterSurface* raw = s.get();
    out->get = [raw](LONG x, LONG y) { return raw->px[static_cast<size_t>(y * raw->width + x)]; };
    out->set = [raw](LONG x, LONG y, DWORD rgb) { raw->px[static_cast<size_t>(y * raw->width + x)] = rgb & 0xFFFFFF; };
    out->touched = [s] { s->painted = true; };
    return true;
}

// The device point of a logical one (MM_TEXT with the DC's origins).
POINT ToDevice(HDC hdc, int x, int y) {
    const DcState* s = Dc_State(hdc);
    if (!s) return POINT{x, y};
    long long dx = x, dy = y;
    Dc_LogicalToDevice(s, dx, dy);
    return POINT{static_cast<LONG>(dx), static_cast<LONG>(dy)};
}

DWORD Combine(DWORD d, DWORD s, BYTE rop3) {
    switch (rop3) {
        case 0x88: return d & s;         // SRCAND
        case 0xEE: return d | s;         // SRCPAINT
        case 0x66: return d ^ s;         // SRCINVERT
        case 0x33: return ~s & 0xFFFFFF; // NOTSRCCOPY
        case 0x44: return s & ~d & 0xFFFFFF;  // SRCERASE
        case 0xBB: return (~s & 0xFFFFFF) | d;  // MERGEPAINT
        default: return s;               // SRCCOPY and the rest
    }
}

}  // namespace

void Raster_BindDisplayDc(HDC hdc, std::shared_ptr<RasterSurface> surface) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_display[hdc] = std::move(surface);
}

void Raster_UnbindDisplayDc(HDC hdc) {
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        if (!g_display.erase(hdc)) return;
    }
    Internal_DropDcState(hdc);
}

bool Dc_IsDisplay(HDC hdc) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return g_display.count(hdc) != 0;
}

bool Raster_IsTarget(HDC hdc) {
    if (Dc_IsDisplay(hdc)) return true;
    for (int depth = 0; depth < 16 && Dc_IsMemory(hdc); ++depth) {
        HDC owner = Dc_MemoryOwner(hdc);
        if (!owner || Dc_IsDisplay(owner)) return true;
        if (Dc_Device(owner)) return false;
        hdc = owner;
    }
    return false;
}

bool Raster_OfDc(HDC hdc, RasterPixels* out) {
    if (!out) return false;
    std::shared_ptr<RasterSurface> surface;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        auto it = g_display.find(hdc);
        if (it != g_display.end()) surface = it->second;
        else surface = nullptr;
        if (it != g_display.end()) return SurfacePixels(surface, out);
    }
    return Raster_OfMemoryDc(hdc, out);
}

BOOL Raster_Blt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, const RasterPixels& src, int xSrc, int ySrc,
                int wSrc, int hSrc, DWORD rop) {
    RasterPixels dst;
    if (!Raster_OfDc(hdcDest, &dst)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!wDest || !hDest || !wSrc || !hSrc || !dst.set || !src.get) return TRUE;
    bool flipX = false, flipY = false;
    if (wSrc < 0) xSrc += wSrc, wSrc = -wSrc, flipX = !flipX;
    if (hSrc < 0) ySrc += hSrc, hSrc = -hSrc, flipY = !flipY;
    POINT o = ToDevice(hdcDest, xDest, yDest);
    xDest = o.x, yDest = o.y;
    // A negative destination extent runs from the given corner to the left
    // or up: the pixels covered are those just before it.
    if (wDest < 0) xDest += wDest + 1, wDest = -wDest, flipX = !flipX;
    if (hDest < 0) yDest += hDest + 1, hDest = -hDest, flipY = !flipY;
    const BYTE rop3 = static_cast<BYTE>(rop >> 16);
    // The source is read whole first: it may be the destination itself.
    const LONG sx0 = std::max<LONG>(xSrc, 0), sy0 = std::max<LONG>(ySrc, 0);
    const LONG sx1 = std::min<LONG>(xSrc + wSrc, src.width), sy1 = std::min<LONG>(ySrc + hSrc, src.height);
    if (sx0 >= sx1 || sy0 >= sy1) return TRUE;
    std::vector<DWORD> copy(static_cast<size_t>(sx1 - sx0) * static_cast<size_t>(sy1 - sy0));
    for (LONG y = sy0; y < sy1; ++y)
        for (LONG x = sx0; x < sx1; ++x) copy[static_cast<size_t>((y - sy0) * (sx1 - sx0) + (x - sx0))] = src.get(x, y);
    auto source = [&](LONG x, LONG y) { return copy[static_cast<size_t>((y - sy0) * (sx1 - sx0) + (x - sx0))]; };
    bool wrote = false;
    for (int j = 0; j < hDest; ++j) {
        const LONG ty = yDest + j;
        if (ty < 0 || ty >= dst.height) continue;
        int v = static_cast<int>(static_cast<long long>(j) * hSrc / hDest);
        if (flipY) v = hSrc - 1 - v;
        const LONG sy = ySrc + v;
        if (sy < 0 || sy >= src.height) continue;
        for (int i = 0; i < wDest; ++i) {
            const LONG tx = xDest + i;
            if (tx < 0 || tx >= dst.width) continue;
            int u = static_cast<int>(static_cast<long long>(i) * wSrc / wDest);
            if (flipX) u = wSrc - 1 - u;
            const LONG sx = xSrc + u;
            if (sx < sx0 || sx >= sx1 || sy < sy0 || sy >= sy1) continue;
            dst.set(tx, ty, Combine(dst.get(tx, ty), source(sx, sy), rop3));
            wrote = true;
        }
    }
    if (wrote && dst.touched) dst.touched();
    return TRUE;
}

BOOL Raster_FillRectColour(HDC hdc, const RECT& r, COLORREF colour) {
    RasterPixels dst;
    if (!Raster_OfDc(hdc, &dst)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!dst.set) return TRUE;
    POINT a = ToDevice(hdc, r.left, r.top), b = ToDevice(hdc, r.right, r.bottom);
    const DWORD rgb = FromColorRef(colour);
    bool wrote = false;
    for (LONG y = std::max<LONG>(a.y, 0); y < std::min<LONG>(b.y, dst.height); ++y)
        for (LONG x = std::max<LONG>(a.x, 0); x < std::min<LONG>(b.x, dst.width); ++x) dst.set(x, y, rgb), wrote = true;
    if (wrote && dst.touched) dst.touched();
    return TRUE;
}

BOOL Raster_PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
    if (w < 0) x += w, w = -w;
    if (h < 0) y += h, h = -h;
    const RECT r{x, y, x + w, y + h};
    switch (rop) {
        case WHITENESS: return Raster_FillRectColour(hdc, r, RGB(255, 255, 255));
        case BLACKNESS: return Raster_FillRectColour(hdc, r, RGB(0, 0, 0));
        case PATCOPY: {
            COLORREF c;
            return Dc_BrushColour(hdc, &c) ? Raster_FillRectColour(hdc, r, c) : TRUE;
        }
        case DSTINVERT: {
            RasterPixels dst;
            if (!Raster_OfDc(hdc, &dst)) return FALSE;
            if (!dst.set) return TRUE;
            POINT a = ToDevice(hdc, r.left, r.top);
            for (LONG yy = std::max<LONG>(a.y, 0); yy < std::min<LONG>(a.y + h, dst.height); ++yy)
                for (LONG xx = std::max<LONG>(a.x, 0); xx < std::min<LONG>(a.x + w, dst.width); ++xx)
                    dst.set(xx, yy, ~dst.get(xx, yy) & 0xFFFFFF);
            if (dst.touched) dst.touched();
            return TRUE;
        }
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
    }
}

BOOL Raster_Line(HDC hdc, POINT from, POINT to) {
    RasterPixels dst;
    if (!Raster_OfDc(hdc, &dst)) return FALSE;
    COLORREF c;
    if (!dst.set || !Dc_PenColour(hdc, &c)) return TRUE;
    const DWORD rgb = FromColorRef(c);
    POINT a = ToDevice(hdc, from.x, from.y), b = ToDevice(hdc, to.x, to.y);
    // Bresenham; the last point is not drawn, as GDI does.
    int dx = std::abs(b.x - a.x), sx = a.x < b.x ? 1 : -1;
    int dy = -std::abs(b.y - a.y), sy = a.y < b.y ? 1 : -1;
    int err = dx + dy;
    LONG x = a.x, y = a.y;
    bool wrote = false;
    while (x != b.x || y != b.y) {
        if (x >= 0 && y >= 0 && x < dst.width && y < dst.height) dst.set(x, y, rgb), wrote = true;
        int e2 = 2 * err;
        if (e2 >= dy) err += dy, x += sx;
        if (e2 <= dx) err += dx, y += sy;
    }
    if (wrote && dst.touched) dst.touched();
    return TRUE;
}

}  // namespace winsim

using namespace winsim;

extern "C" {

HBITMAP CreateCompatibleBitmap(HDC hdc, int cx, int cy) {
    if (cx <= 0 || cy <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    (void)hdc;  // every raster DC is 32 bits per pixel
    return CreateBitmap(cx, cy, 1, 32, nullptr);
}

int GetDIBits(HDC, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, LPBITMAPINFO lpbmi, UINT usage) {
    RasterPixels src;
    if (!lpbmi || lpbmi->bmiHeader.biSize < sizeof(BITMAPINFOHEADER) || usage != DIB_RGB_COLORS ||
        !Raster_OfBitmap(hbm, &src)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    BITMAPINFOHEADER& h = lpbmi->bmiHeader;
    if (!lpvBits && h.biBitCount == 0) {
        h.biWidth = src.width;
        h.biHeight = src.height;
        h.biPlanes = 1;
        h.biBitCount = 32;
        h.biCompression = BI_RGB;
        h.biSizeImage = static_cast<DWORD>(src.width * 4 * src.height);
        return 1;
    }
    if ((h.biBitCount != 24 && h.biBitCount != 32) || h.biCompression != BI_RGB) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!lpvBits) return static_cast<int>(std::min<LONG>(src.height, static_cast<LONG>(cLines)));
    const bool topDown = h.biHeight < 0;
    const LONG width = std::min<LONG>(h.biWidth, src.width);
    const LONG height = std::min<LONG>(topDown ? -h.biHeight : h.biHeight, src.height);
    const int bytes = h.biBitCount / 8;
    const LONG stride = ((h.biWidth * bytes) + 3) & ~3;
    auto* out = static_cast<BYTE*>(lpvBits);
    UINT copied = 0;
    // Scan line k counts from the bottom of a bottom-up DIB.
    for (UINT k = start; k < start + cLines && static_cast<LONG>(k) < height; ++k, ++copied) {
        const LONG y = topDown ? static_cast<LONG>(k) : height - 1 - static_cast<LONG>(k);
        BYTE* row = out + static_cast<ptrdiff_t>(k - start) * stride;
        for (LONG x = 0; x < width; ++x) {
            DWORD rgb = src.get(x, y);
            row[x * bytes] = static_cast<BYTE>(rgb);
            row[x * bytes + 1] = static_cast<BYTE>(rgb >> 8);
            row[x * bytes + 2] = static_cast<BYTE>(rgb >> 16);
            if (bytes == 4) row[x * bytes + 3] = 0;
        }
    }
    return static_cast<int>(copied);
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
    RECT r{x, y, x + 1, y + 1};
    if (!Raster_IsTarget(hdc) || !Raster_FillRectColour(hdc, r, color)) return CLR_INVALID;
    return color & 0xFFFFFF;
}

COLORREF GetPixel(HDC hdc, int x, int y) {
    RasterPixels p;
    if (!Raster_IsTarget(hdc) || !Raster_OfDc(hdc, &p) || !p.get) return CLR_INVALID;
    POINT d = ToDevice(hdc, x, y);
    if (d.x < 0 || d.y < 0 || d.x >= p.width || d.y >= p.height) return CLR_INVALID;
    return ToColorRef(p.get(d.x, d.y));
}

BOOL DrawIconEx(HDC hdc, int xLeft, int yTop, HICON hIcon, int cxWidth, int cyWidth, UINT, HBRUSH, UINT diFlags) {
    const ImageObject* icon = Image_FromHandle(hIcon);
    RasterPixels dst;
    if (!icon || !Raster_IsTarget(hdc) || !Raster_OfDc(hdc, &dst)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!dst.set || !(diFlags & DI_IMAGE)) return TRUE;
    const int w = cxWidth > 0 ? cxWidth : icon->width, h = cyWidth > 0 ? cyWidth : icon->height;
    POINT o = ToDevice(hdc, xLeft, yTop);
    bool wrote = false;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const LONG sx = i * icon->width / w, sy = j * icon->height / h;
            const size_t k = static_cast<size_t>(sy * icon->width + sx);
            if ((diFlags & DI_MASK) && k < icon->transparent.size() && icon->transparent[k]) continue;
            const LONG tx = o.x + i, ty = o.y + j;
            if (k >= icon->pixels.size() || tx < 0 || ty < 0 || tx >= dst.width || ty >= dst.height) continue;
            dst.set(tx, ty, icon->pixels[k] & 0xFFFFFF);
            wrote = true;
        }
    if (wrote && dst.touched) dst.touched();
    return TRUE;
}

}  // extern "C"
