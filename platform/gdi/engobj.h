// The engine's drawing objects as a driver's hooks receive them: paths,
// clip objects, brushes, transforms and colour translations.  The DC layer
// builds them for each drawing call; tests build them directly.
#pragma once

#include <memory>
#include <vector>

#include "winddi.h"

namespace winsim {

// ---- Paths ---------------------------------------------------------------
// A path as the engine keeps it: figures of line and Bézier segments in 28.4
// fixed point.  PATHOBJ_bEnum hands out one record per run of segments of
// one kind; a record never holds more than the record limit of points
// (0: no limit; Bézier records are cut at multiples of 3).
WINAPI_EXPORT void Path_SetRecordLimit(PATHOBJ* ppo, ULONG maxPoints);
WINAPI_EXPORT size_t Engine_LivePaths();
inline POINTFIX FixPoint(LONG x, LONG y) { return POINTFIX{x * 16, y * 16}; }

// ---- Clip objects --------------------------------------------------------
// A clip object over a set of disjoint rectangles (device pixels, right and
// bottom exclusive).  No rectangle: trivial when trivial is set, else an
// empty DC_RECT clip; one rectangle: DC_RECT; more: DC_COMPLEX.  iUniq is
// the region's identity (0: none).
WINAPI_EXPORT CLIPOBJ* Clip_Create(const std::vector<RECTL>& rects, ULONG iUniq, bool trivial = false);
WINAPI_EXPORT void Clip_Delete(CLIPOBJ* pco);
// A fresh non-zero region identity.
WINAPI_EXPORT ULONG Clip_NewUniq();

// ---- Brushes -------------------------------------------------------------
// What the engine keeps of a brush that is not a plain colour, for the
// driver's DrvRealizeBrush: a hatch style (0..5) with its two colours, or a
// pattern bitmap with its colour table.
struct BrushPattern {
    ULONG iHatch = 0;                // 0..5 hatch styles, HS_API_MAX for a bitmap
    COLORREF foreground = 0;         // hatch colour
    COLORREF background = 0xFFFFFF;  // hatch background
    ULONG format = 0;                // BMF_* of the bitmap
    SIZEL size{};
    LONG lDelta = 0;                 // negative for a bottom-up bitmap
    std::vector<BYTE> bits;          // rows of the bitmap, first row first in memory
    std::vector<ULONG> colours;      // the bitmap's colour table as COLORREFs
};
#define HS_API_MAX 12

// A brush object for a hook call.  A solid colour needs no driver; a pattern
// is realised once through realize (the driver's DrvRealizeBrush) with
// target as the target surface, when the driver first asks for it.
WINAPI_EXPORT BRUSHOBJ* Brush_CreateSolid(COLORREF colour);
WINAPI_EXPORT BRUSHOBJ* Brush_CreatePattern(std::shared_ptr<const BrushPattern> pattern,
                                            PFN_DrvRealizeBrush realize, SURFOBJ* target);
WINAPI_EXPORT void Brush_Delete(BRUSHOBJ* pbo);
// DrvRealizeBrush calls made through this brush object.
WINAPI_EXPORT int Brush_RealizeCount(BRUSHOBJ* pbo);
// The realisation of pbo, kept for another brush object of the same brush
// (as the engine keeps a realised brush across calls), or adopted from one.
struct RealizedBrush;
WINAPI_EXPORT std::shared_ptr<RealizedBrush> Brush_TakeRealization(BRUSHOBJ* pbo);
WINAPI_EXPORT void Brush_GiveRealization(BRUSHOBJ* pbo, std::shared_ptr<RealizedBrush> r);

// ---- Transforms and translations -----------------------------------------
// A linear transform (the translation of m is not kept).
WINAPI_EXPORT XFORMOBJ* Xform_Create(const XFORML& m);
WINAPI_EXPORT void Xform_Delete(XFORMOBJ* pxo);
// A translation from a source palette to the device's RGB palette: a table
// of COLORREFs (XO_TABLE), or a rule for direct sources: identity, or the
// exchange of red and blue (BGR bitmaps).
enum class XlateRule { Table, Identity, SwapRedBlue };
WINAPI_EXPORT XLATEOBJ* Xlate_Create(XlateRule rule, const std::vector<ULONG>& table = {});
WINAPI_EXPORT void Xlate_Delete(XLATEOBJ* pxlo);

}  // namespace winsim

// ---- In detail ----
// `gdi/` line art — `engobj` holds the engine objects a driver reads (`PATHOBJ` in 28.4 with record
// splitting, `CLIPOBJ` over disjoint rectangles with `iUniq` and `CLIPOBJ_ppoGetPath`, `BRUSHOBJ`
// realised once through `DrvRealizeBrush`, `XFORMOBJ`, colour translations); `draw` holds pens,
// brushes (solid, the six hatches, DIB patterns), rectangle regions and the DC's lines, shapes,
// paths and clip regions, each drawing played on
// `DrvStrokePath`/`DrvFillPath`/`DrvStrokeAndFillPath` as GDI does (pens wider than one dot are
// geometric: the driver refuses them and the engine fills the widened outline, with the pen's end
// caps and joins, round for the wide pens of `CreatePen`; a hatch's gaps take the DC's background
// colour; an empty clip draws nothing). A new DC starts with the stock black pen, white brush and
// system font selected.
