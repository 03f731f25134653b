// Bitmaps on a printer DC: DIBs, DIB sections, memory DCs and the blt calls.
// Each call becomes the driver's blt hooks as GDI makes them: the source as
// an engine bitmap (SURFOBJ), a colour translation from its colour table or
// bit layout to the device's RGB palette, the clip object of the DC's clip
// region and, for pattern operations, a brush object of the DC's brush.
#pragma once

#include <functional>

#include "../base/wintypes.h"
#include "../resources/resources.h"
#include "draw.h"
#include "winddi.h"

#define BI_RGB 0
#define BI_RLE8 1
#define BI_RLE4 2
#define BI_BITFIELDS 3
#define DIB_PAL_COLORS 1

// Raster operations (ROP3 in bits 16-23).
#define SRCCOPY 0x00CC0020
#define SRCPAINT 0x00EE0086
#define SRCAND 0x008800C6
#define SRCINVERT 0x00660046
#define SRCERASE 0x00440328
#define NOTSRCCOPY 0x00330008
#define NOTSRCERASE 0x001100A6
#define MERGECOPY 0x00C000CA
#define MERGEPAINT 0x00BB0226
#define PATCOPY 0x00F00021
#define PATPAINT 0x00FB0A09
#define PATINVERT 0x005A0049
#define DSTINVERT 0x00550009
#define BLACKNESS 0x00000042
#define WHITENESS 0x00FF0062

#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4

// BITMAPINFOHEADER is declared with the resources.
typedef struct tagBITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
} BITMAPINFO, *PBITMAPINFO, *LPBITMAPINFO;

typedef struct tagBITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
} BITMAP, *PBITMAP, *LPBITMAP;

extern "C" {
// A DIB section: bits the caller writes through *ppvBits (1, 4, 8, 16, 24
// or 32 bits per pixel; BI_RGB or, for 16 and 32 bits, BI_BITFIELDS).
WINAPI_EXPORT HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, VOID** ppvBits, HANDLE hSection,
                                       DWORD offset);
// A device-independent bitmap of 1 or 32 bits per pixel (rows of words,
// top-down), the other depths as a DIB section of that depth.
WINAPI_EXPORT HBITMAP CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount, const VOID* lpBits);
WINAPI_EXPORT int GetObjectW(HANDLE h, int c, LPVOID pv);
WINAPI_EXPORT HDC CreateCompatibleDC(HDC hdc);
WINAPI_EXPORT int SetStretchBltMode(HDC hdc, int mode);

WINAPI_EXPORT BOOL BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop);
WINAPI_EXPORT BOOL StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc, int ySrc,
                              int wSrc, int hSrc, DWORD rop);
WINAPI_EXPORT int StretchDIBits(HDC hdc, int xDest, int yDest, int DestWidth, int DestHeight, int xSrc, int ySrc,
                                int SrcWidth, int SrcHeight, const VOID* lpBits, const BITMAPINFO* lpbmi,
                                UINT iUsage, DWORD rop);
WINAPI_EXPORT int SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD w, DWORD h, int xSrc, int ySrc,
                                    UINT StartScan, UINT cLines, const VOID* lpvBits, const BITMAPINFO* lpbmi,
                                    UINT ColorUse);
// Rows of a bitmap as a DIB of 24 or 32 bits per pixel (BI_RGB, bottom-up
// for a positive height); with no bits and biBitCount 0 only the header is
// filled.  Returns the rows copied.
WINAPI_EXPORT int GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, LPBITMAPINFO lpbmi,
                            UINT usage);
WINAPI_EXPORT BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop);
// Fills the rectangle (right and bottom edges excluded) with the brush, as
// PatBlt with PATCOPY and the brush selected.
WINAPI_EXPORT int FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr);
WINAPI_EXPORT BOOL TransparentBlt(HDC hdcDest, int xoriginDest, int yoriginDest, int wDest, int hDest, HDC hdcSrc,
                                  int xoriginSrc, int yoriginSrc, int wSrc, int hSrc, UINT crTransparent);
WINAPI_EXPORT BOOL GradientFill(HDC hdc, PTRIVERTEX pVertex, ULONG nVertex, PVOID pMesh, ULONG nMesh, ULONG ulMode);
}

namespace winsim {
// Defined with the line-art calls: draw gets the DC's surface, the clip
// object of its clip region for a drawing within bounds (device pixels) and,
// with withBrush, a brush object of the DC's brush, as the engine passes them
// to a hook.  TRUE without a call when nothing of the drawing can show.
WINAPI_EXPORT BOOL Dc_DrawWithClip(HDC hdc, const RECTL& bounds, bool withBrush,
                                   const std::function<BOOL(SURFOBJ*, CLIPOBJ*, BRUSHOBJ*)>& draw);
// 1 for a memory DC made by CreateCompatibleDC.
WINAPI_EXPORT bool Dc_IsMemory(HDC hdc);
// Deletes a memory DC; false when hdc is none.
bool Internal_DeleteMemoryDc(HDC hdc);
}  // namespace winsim

// ---- In detail ----
// `gdi/` bitmaps — engine bitmaps of 1 to 32 bits per pixel (`EngCreateBitmap`, top-down or
// bottom-up), colour translations (`XLATEOBJ_iXlate`: identity, red-blue exchange, tables, 16-bit
// bit fields), DIB sections and memory DCs, and `BitBlt`, `StretchBlt`, `StretchDIBits`,
// `SetDIBitsToDevice`, `PatBlt`, `FillRect`, `TransparentBlt`, `GradientFill` played on the
// driver's blt hooks; the engine's simulations (`EngStretchBlt`, `EngTransparentBlt`,
// `EngGradientFill`) render into a bitmap and hand it back through `DrvCopyBits` or
// `DrvTransparentBlt`.
