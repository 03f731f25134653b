// Raster drawing on display and memory DCs: what a window's owner-drawn
// controls paint through GetDC or WM_DRAWITEM, and the memory DCs and
// bitmaps they compose pictures in.  Pixels are 0x00RRGGBB.
//
// A display DC draws into its window's surface (kept by the window layer);
// a memory DC made for a display DC, another such memory DC or no DC draws
// into the bitmap selected into it.  Printer DCs and memory DCs made for
// them keep going to the driver.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "../base/wintypes.h"

namespace winsim {

struct RasterSurface {
    LONG width = 0;
    LONG height = 0;
    std::vector<DWORD> px;  // top row first
    bool painted = false;   // something was drawn into it
};

// A picture to read (and, when set is given, write).
struct RasterPixels {
    LONG width = 0;
    LONG height = 0;
    std::function<DWORD(LONG x, LONG y)> get;
    std::function<void(LONG x, LONG y, DWORD rgb)> set;
    std::function<void()> touched;  // called after a drawing wrote pixels
};

// Display DCs: the window layer binds each DC it hands out to the window's
// surface (none for the screen) and unbinds it on ReleaseDC.
WINAPI_EXPORT void Raster_BindDisplayDc(HDC hdc, std::shared_ptr<RasterSurface> surface);
WINAPI_EXPORT void Raster_UnbindDisplayDc(HDC hdc);
WINAPI_EXPORT bool Dc_IsDisplay(HDC hdc);
// Whether drawing on the DC is done here rather than by a printer driver.
WINAPI_EXPORT bool Raster_IsTarget(HDC hdc);

// The pixels of a bitmap (GDI bitmap or a loaded resource picture), of a
// DC (a display DC's surface, a memory DC's selected bitmap).
bool Raster_OfBitmap(HGDIOBJ bitmap, RasterPixels* out);
bool Raster_OfDc(HDC hdc, RasterPixels* out);
bool Raster_OfMemoryDc(HDC hdc, RasterPixels* out);
// The DC a memory DC was made for (nullptr for none or when not a memory DC).
HDC Dc_MemoryOwner(HDC hdc);

// The drawing calls on a raster DC (the GDI calls hand over to these).
BOOL Raster_Blt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, const RasterPixels& src, int xSrc, int ySrc,
                int wSrc, int hSrc, DWORD rop);
BOOL Raster_PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop);
BOOL Raster_Line(HDC hdc, POINT from, POINT to);
BOOL Raster_FillRectColour(HDC hdc, const RECT& r, COLORREF colour);
// Colours of the DC's pen and brush (false for a null pen or a brush that
// is not solid).
bool Dc_PenColour(HDC hdc, COLORREF* colour);
bool Dc_BrushColour(HDC hdc, COLORREF* colour);

}  // namespace winsim

extern "C" {
WINAPI_EXPORT HBITMAP CreateCompatibleBitmap(HDC hdc, int cx, int cy);
WINAPI_EXPORT COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color);
WINAPI_EXPORT COLORREF GetPixel(HDC hdc, int x, int y);
WINAPI_EXPORT BOOL DrawIconEx(HDC hdc, int xLeft, int yTop, HICON hIcon, int cxWidth, int cyWidth, UINT istepIfAniCur,
                              HBRUSH hbrFlickerFreeDraw, UINT diFlags);
}
#define DI_MASK 0x0001
#define DI_IMAGE 0x0002
#define DI_NORMAL 0x0003

// ---- In detail ----
// `gdi/raster` — raster drawing on display and memory DCs: a display DC (`GetDC`, or the one a
// `WM_DRAWITEM` carries) draws into its window's picture, kept with the window and begun in the
// dialog face colour; a memory DC made for a display DC, another such memory DC or no DC draws into
// the bitmap selected into it (a GDI bitmap, or a picture loaded from a resource or a .bmp file).
// `BitBlt`, `StretchBlt` (nearest pixel, negative extents mirror), `PatBlt`, `StretchDIBits`,
// `SetDIBitsToDevice`, `GetDIBits`, `CreateCompatibleBitmap` (32 bits per pixel), `FillRect`,
// `SetPixel`/`GetPixel`, `DrawIconEx` (the mask leaves pixels alone), 1-pixel pen lines,
// `Rectangle`/`Ellipse` (solid brush inside, 1-pixel outline), text (`ExtTextOutW` fills the glyph
// outlines in the text colour) and clip regions for shapes and text work there in software; a
// memory DC made for no DC answers `GetDeviceCaps` as the screen; printer DCs and memory DCs made
// for them keep going to the driver. `Ui_Snapshot` shows a window's picture where its owner drew
// one.
