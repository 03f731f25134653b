// Line art on a printer DC: pens, brushes, lines, shapes, paths and clip
// regions.  Each drawing call becomes the driver's path hooks as GDI makes
// them: a PATHOBJ in 28.4 device coordinates, the clip object of the DC's
// clip region, brush objects for the pen and the brush (patterns realised by
// the driver), the pen's line attributes and the mix of the DC's ROP2 and
// background mode.
#pragma once

#include "../base/wintypes.h"
#include "../resources/resources.h"
#include "dcstate.h"
#include "pens.h"
#include "winddi.h"

// Pen types, end caps and joins.
#define PS_ENDCAP_ROUND 0x00000000
#define PS_ENDCAP_SQUARE 0x00000100
#define PS_ENDCAP_FLAT 0x00000200
#define PS_ENDCAP_MASK 0x00000F00
#define PS_JOIN_ROUND 0x00000000
#define PS_JOIN_BEVEL 0x00001000
#define PS_JOIN_MITER 0x00002000
#define PS_JOIN_MASK 0x0000F000
#define PS_COSMETIC 0x00000000
#define PS_GEOMETRIC 0x00010000
#define PS_TYPE_MASK 0x000F0000

// Brush styles and hatches.
#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL
#define BS_HATCHED 2
#define BS_PATTERN 3
#define BS_DIBPATTERN 5
#define BS_DIBPATTERNPT 6
#define HS_HORIZONTAL 0
#define HS_VERTICAL 1
#define HS_FDIAGONAL 2
#define HS_BDIAGONAL 3
#define HS_CROSS 4
#define HS_DIAGCROSS 5
#define DIB_RGB_COLORS 0

// Region results and combinations.
#define ERROR 0
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
#define RGN_DIFF 4
#define RGN_COPY 5

typedef struct tagLOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    ULONG_PTR lbHatch;
} LOGBRUSH, *PLOGBRUSH, *LPLOGBRUSH;

typedef struct tagRGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
} RGBQUAD;

extern "C" {
WINAPI_EXPORT HPEN CreatePen(int iStyle, int cWidth, COLORREF color);
WINAPI_EXPORT HPEN ExtCreatePen(DWORD iPenStyle, DWORD cWidth, const LOGBRUSH* plbrush, DWORD cStyle,
                                const DWORD* pstyle);
WINAPI_EXPORT HBRUSH CreateSolidBrush(COLORREF color);
WINAPI_EXPORT HBRUSH CreateHatchBrush(int iHatch, COLORREF color);
// A brush of a packed DIB: a BITMAPINFOHEADER, its colour table and the rows
// (1, 4, 8, 24 or 32 bits per pixel, uncompressed).
WINAPI_EXPORT HBRUSH CreateDIBPatternBrushPt(const void* lpPackedDIB, UINT iUsage);
WINAPI_EXPORT HBRUSH CreateBrushIndirect(const LOGBRUSH* plbrush);
// A brush of a bitmap's pixels (a copy); a one-bit bitmap draws its 0 bits in
// the DC's text colour and its 1 bits in its background colour.
WINAPI_EXPORT HBRUSH CreatePatternBrush(HBITMAP hbm);

WINAPI_EXPORT BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT lppt);
WINAPI_EXPORT BOOL LineTo(HDC hdc, int x, int y);
WINAPI_EXPORT BOOL Polyline(HDC hdc, const POINT* apt, int cpt);
WINAPI_EXPORT BOOL PolylineTo(HDC hdc, const POINT* apt, DWORD cpt);
WINAPI_EXPORT BOOL Polygon(HDC hdc, const POINT* apt, int cpt);
WINAPI_EXPORT BOOL PolyPolygon(HDC hdc, const POINT* apt, const INT* asz, int csz);
WINAPI_EXPORT BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
WINAPI_EXPORT BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom);
WINAPI_EXPORT BOOL PolyBezier(HDC hdc, const POINT* apt, DWORD cpt);
WINAPI_EXPORT BOOL PolyBezierTo(HDC hdc, const POINT* apt, DWORD cpt);

WINAPI_EXPORT BOOL BeginPath(HDC hdc);
WINAPI_EXPORT BOOL EndPath(HDC hdc);
WINAPI_EXPORT BOOL AbortPath(HDC hdc);
WINAPI_EXPORT BOOL CloseFigure(HDC hdc);
WINAPI_EXPORT BOOL StrokePath(HDC hdc);
WINAPI_EXPORT BOOL FillPath(HDC hdc);
WINAPI_EXPORT BOOL StrokeAndFillPath(HDC hdc);

WINAPI_EXPORT HRGN CreateRectRgn(int x1, int y1, int x2, int y2);
WINAPI_EXPORT HRGN CreateRectRgnIndirect(const RECT* lprect);
WINAPI_EXPORT int GetRgnBox(HRGN hrgn, LPRECT lprect);
WINAPI_EXPORT int CombineRgn(HRGN hrgnDst, HRGN hrgnSrc1, HRGN hrgnSrc2, int iMode);
WINAPI_EXPORT int SelectClipRgn(HDC hdc, HRGN hrgn);
WINAPI_EXPORT int ExtSelectClipRgn(HDC hdc, HRGN hrgn, int mode);
WINAPI_EXPORT int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);
WINAPI_EXPORT int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom);
WINAPI_EXPORT int GetClipBox(HDC hdc, LPRECT lprect);
}

namespace winsim {
// Adds closed contours (28.4 device points) to the DC's path while one is
// recorded, as text drawn into a path adds its glyph outlines; false (and
// nothing added) when no path is being recorded.
WINAPI_EXPORT bool Dc_AddPathContours(HDC hdc, const std::vector<std::vector<POINTFIX>>& contours);
// Fills closed contours (28.4 device points, non-zero winding) in the colour
// on a raster DC (display or memory DC), inside its clip region.
void Raster_FillOutlines(HDC hdc, const std::vector<std::vector<POINTFIX>>& contours, COLORREF colour);
}  // namespace winsim
