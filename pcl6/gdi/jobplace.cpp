// Sheet placement: the job page, the page scale, the N-up layout and the
// origin, rotation and scale of each logical page on its sheet; booklet
// cells, overlay-part positions and the binding offsets.
#include "pcl6/gdi/jobctrl.h"
#include "pcl6/gdi/jobshared.h"

#include <cstring>
#include <initializer_list>
#include <type_traits>
#include <utility>

#include "pcl6/gdi/fontcach.h"
#include "pcl6/gdi/gx.h"
#include "pcl6/gdi/nt/enable.h"
#include "pcl6/gdi/nt/paths.h"
#include "pcl6/gdi/nt/textout.h"
#include "pcl6/gdi/pclxl.h"
#include "pcl6/gdi/pdev.h"
#include "pcl6/gdi/spool.h"
#include "pcl6/gdi/tx.h"
#include "pcl6/intrface/drvesc.h"

namespace {

// Columns x rows of an N-up number: the larger number first.
void NupGrid(int nup, LONG* large, LONG* small) {
    // Maps an N-up count to its grid, larger side first: 8 gives 4 by 2 and 32 gives 8 by 4. Any
    // other value, such as 0, 1 or 6, gives 1 by 1, which the callers read as one page per sheet.
    switch (nup) {
    case 2: *large = 2, *small = 1; break;
    case 4: *large = 2, *small = 2; break;
    case 8: *large = 4, *small = 2; break;
    case 16: *large = 4, *small = 4; break;
    case 32: *large = 8, *small = 4; break;
    default: *large = 1, *small = 1; break;
    }
}

}  // namespace

// ---- Sheet placement ----

namespace {

// Extents are computed in 32 or 64 bits; a device coordinate is clamped only
// where it is written as a 16-bit value.
SHORT Clamp16(LONG v) {
    // Clamps symmetrically to plus or minus XMODEL_MAX_COORDINATE, so the result always fits a
    // SHORT when that bound does; a value of exactly the bound passes through unchanged.
    return static_cast<SHORT>(v < -XMODEL_MAX_COORDINATE ? -XMODEL_MAX_COORDINATE
                              : v > XMODEL_MAX_COORDINATE ? XMODEL_MAX_COORDINATE : v);
}

// int() of a product that may not fit: truncated toward zero, held in 32 bits.
LONG Trunc(double v) {
    // NaN is the only value that is not equal to itself; it becomes 0 rather than reaching the
    // cast, where its result would be undefined.
    if (!(v == v)) return 0;
    // Saturates at plus or minus 2147483647, keeping the range symmetric, so a product such as 3e9
    // becomes 2147483647 instead of overflowing the cast.
    if (v > 2147483647.0) return 2147483647;
    if (v < -2147483647.0) return -2147483647;
    // The cast truncates toward zero: 2.7 gives 2 and -2.7 gives -2.
    return static_cast<LONG>(v);
}

// Resolution multiplier applied to settings that are stored per resolution unit: index 0 gives 1
// and index 1 gives 2, so a stored shift of 10 becomes 20 dots at index 1.
int Res(const RENDERDEVMODE& rm) { return 1 + rm.dmPrivate.bResolutionIndex; }

// A ratio of two extents; a degenerate extent (zero or below) gives none.
bool Ratio(double num, double den, double* out) {
    // The negated comparisons also reject NaN, because every comparison with NaN is false.
    if (!(den > 0) || !(num > 0)) return false;
    const double v = num / den;
    // Bounds the quotient as well: 1000 / 0.0001 = 1e7 is refused, which stops a near-zero extent
    // from producing a huge scale.
    if (!(v > 0) || v > 1e6) return false;
    *out = v;
    return true;
}

// Returns b when the two are equal or when either is NaN.
double Min(double a, double b) { return a < b ? a : b; }

// Paper width and height, then its left, top, right and bottom margins, all in device dots.
struct Extents {
    LONG w, h, l, t, r, b;
};

Extents ExtentsOf(const PAPERGEOMETRY& g) { return Extents{g.width, g.height, g.left, g.top, g.right, g.bottom}; }

// The sheet index of the current page (pages counted from 1).
int SheetIndex(const PDEV* pdev, int perSheet) {
    // A per-sheet count of zero or below counts as 1, and a page number of zero or below counts as
    // page 1. With 4 pages per sheet, page 9 gives (9 - 1) / 4 = 2, the third sheet.
    const int n = perSheet > 0 ? perSheet : 1;
    const int page = pdev->job.counters.nPage > 0 ? pdev->job.counters.nPage : 1;
    return (page - 1) / n;
}

// Both readings treat a stored count of zero as 1-up. MasterNup reads the master settings and
// JobNup reads the job's settings; after JobCtrl_InitJobGeometry these can differ for a form
// recording.
int MasterNup(const PDEV* pdev) { return pdev->rmMaster.dmPrivate.bNupNum > 0 ? pdev->rmMaster.dmPrivate.bNupNum : 1; }
int JobNup(const PDEV* pdev) { return JobCtrl_JobPriv(pdev).bNupNum > 0 ? JobCtrl_JobPriv(pdev).bNupNum : 1; }

// True only for 2, 4, 8, 16 and 32, the counts NupGrid knows.
bool GridIsNup(int nup) {
    LONG large, small;
    NupGrid(nup, &large, &small);
    return large * small > 1;
}

// The image-shift amount of the current page in device dots (A), and the
// move beyond one margin (s = A - m, 0 when A is not above m).
LONG ShiftAmount(const PDEV* pdev, bool back) {
    // Picks the back or front stored amount and scales it by Res. For example, wShiftBack 15 at
    // resolution index 1 gives 30 dots.
    const RENDERPRIVDEVMODE& p = JobCtrl_JobPriv(pdev);
    return static_cast<LONG>(back ? p.wShiftBack : p.wShiftFront) * Res(pdev->job.rmJob);
}
bool OnBackAmount(const PDEV* pdev) {
    // The back amount applies only to two-sided styles and only on odd sheet indices (the second,
    // fourth and later sheets), counting sheets by the master N-up.
    return RdmStyle_TwoSided(JobCtrl_JobPriv(pdev).bDocumentStyle) && SheetIndex(pdev, MasterNup(pdev)) % 2 == 1;
}
LONG ShiftMove(const PDEV* pdev, LONG amount) {
    // Only the part of the shift beyond one margin moves the image. With A = 120 and m = 100 the
    // move is 20; with A = 80 it is 0.
    const LONG m = JobCtrl_Margin(pdev->job.rmJob);
    return amount > m ? amount - m : 0;
}
LONG CurrentShift(const PDEV* pdev) { return ShiftMove(pdev, ShiftAmount(pdev, OnBackAmount(pdev))); }

// An image shift that makes room by reducing the page: the shift-mode byte,
// a move beyond the margin, and either no scaling or an N-up grid.
bool ShiftReducesScale(const PDEV* pdev, LONG move, bool nup) {
    const RENDERPRIVDEVMODE& p = JobCtrl_JobPriv(pdev);
    // Any move needs a shift side, the shift-mode byte and a positive move. Without a scale ratio
    // (ISFSet not 1), it also needs SRatio at exactly 100; with a scale ratio, it needs an N-up
    // grid.
    if (p.wShiftSide == 0 || !p.bShiftMode || move <= 0) return false;
    return (p.ISFSet != 1 && p.SRatio == 100) || (p.ISFSet == 1 && nup);
}

// Sides 1 to 4 form one group and 5 to 8 the other. Callers compare this with the orientation to
// decide whether the move comes off the width or the height.
bool SideAcrossFirst(int side) { return side >= 1 && side <= 4; }

// Pairs 1 with 4, 2 with 3, 5 with 8 and 6 with 7. Applying it twice returns the original side, so
// two mirrorings cancel, and any other value is left as is.
int MirrorSide(int side) {
    switch (side) {
    case 1: return 4;
    case 4: return 1;
    case 2: return 3;
    case 3: return 2;
    case 5: return 8;
    case 8: return 5;
    case 6: return 7;
    case 7: return 6;
    default: return side;
    }
}

// Linear membership test over the small literal side sets that SpreadX and SpreadY pass.
bool SideIn(int side, std::initializer_list<int> set) {
    for (int v : set)
        if (v == side) return true;
    return false;
}

// The job page as at job open: the paper actually printed, before the N-up
// layout turns it.  It comes from the job's settings: a reset DC changes the
// logical pages of an N-up or booklet job, not its sheets.
void JobPageGeometry(PDEV* pdev, PAPERGEOMETRY* g) {
    // Takes the job's settings, not rmMaster, so the sheet stays fixed while a reset DC changes
    // only the logical page.
    const RENDERDEVMODE& job = pdev->job.rmJob;
    const SHORT fit = job.dmPrivate.FtoPaper;
    // With no fit-to-paper and a paper the model cannot print, the locale's paper is used in its
    // place. JobCtrl_InitJobGeometry records that substitution under the same condition.
    if (fit == 0 && !XModel_IsPrintablePaper(job.dmPublic.dmPaperSize))
        XModel_GetPaperGeometry(g, &job, XModel_LocalePaper(), 0);
    else
        JobCtrl_GetPaperGeometry(&job, g);
    // With a fit-to-paper size set, that paper's geometry replaces whatever the branch above
    // produced; the final argument 1 differs from the 0 used by JobCtrl_GetPaperGeometry.
    if (fit != 0) XModel_GetPaperGeometry(g, &job, fit, 1);
}

// The N-up layout of one scale computation.
struct NupLayout {
    // Scale applied to each logical page in its cell; 1.0 means unscaled.
    double scale = 1.0;
    LONG columns = 1, rows = 1;
    // Orientation the job page takes for this layout. It starts as the device orientation and
    // changes for a turned sheet or a forced sheet orientation.
    SHORT jobOrientation = 0;
    // Set to 1 when a forced sheet orientation turns the grid against the page; CellTermsOf and
    // JobCtrl_PlaceNupCell then swap their axes.
    LONG turnedGrid = 0;
    // True for non-square grids, where the sheet lies turned against the logical pages, as in 2-up
    // on a portrait page.
    bool sheetTurned = false;
};

// The cell scale, grid and sheet orientation for an image-shift move
// (0 without one).  A degenerate paper or cell prints one page per sheet
// unscaled.
NupLayout NupScale(PDEV* pdev, LONG move) {
    // The cell scale is the smaller ratio of the sheet's printable extents to the grid of document
    // pages laid out across it, with the pairing of extents chosen by grid shape, start
    // orientation and forced sheet orientation.
    const RENDERDEVMODE& job = pdev->job.rmJob;
    const RENDERPRIVDEVMODE& p = job.dmPrivate;
    const JOBPLACEMENT& pl = pdev->job.placement;
    NupLayout out;
    out.jobOrientation = static_cast<SHORT>(pdev->orientation);
    const int r = Res(job);
    // d is two margins, one on each side, subtracted from every extent below.
    const double d = 2.0 * JobCtrl_Margin(job);

    PAPERGEOMETRY doc;
    JobCtrl_GetPaperGeometry(&pdev->rmMaster, &doc);
    double pw = doc.width, ph = doc.height;
    // The document paper is read in its own orientation and turned when the device orientation
    // differs from the job's dmOrientation.
    if (pdev->orientation != job.dmPublic.dmOrientation) std::swap(pw, ph);
    double dw = pw - d, dh = ph - d;
    // A fit-to-paper size that differs from the job paper, with no scale ratio, scales the
    // document extents by the page scale.
    if (p.FtoPaper != 0 && p.ISFSet != 1 && p.FtoPaper != job.dmPublic.dmPaperSize) {
        dw *= pl.kx;
        dh *= pl.ky;
    }
    LONG n, k;
    NupGrid(p.bNupNum, &n, &k);
    // A 1 by 1 grid returns the defaults: scale 1.0, one cell, and the device orientation.
    if (n * k == 1) return out;
    // Flag 0x4 widens each document extent by (n + 4) * r * 12 dots, which lowers the scale. For a
    // 4 by 2 grid at r = 1 this adds 96 dots to each extent.
    if (p.bNupFlags & 0x4) {
        dw += static_cast<double>(n + 4) * r * 12;
        dh += static_cast<double>(n + 4) * r * 12;
    }
    PAPERGEOMETRY page;
    JobPageGeometry(pdev, &page);
    // a is the sheet's printable height and b its printable width, both before any turn.
    double a = page.height - d, b = page.width - d;
    if (ShiftReducesScale(pdev, move, true)) {
        // The image-shift move is taken from the width or the height, depending on the side group
        // and the start orientation.
        const bool fromB = SideAcrossFirst(p.wShiftSide) == (pl.nStartOrientation == DMORIENT_LANDSCAPE);
        (fromB ? b : a) -= move;
    }
    const int P = pdev->orientation;
    const int S = pl.nStartOrientation ? pl.nStartOrientation : P;
    const BYTE forced = p.bSheetOrientation;
    double scale = 0;
    bool ok = true;
    // Returns the smaller of two ratios. If either ratio is degenerate, it records the failure in
    // ok and returns a placeholder, so the whole layout falls back at the end.
    auto min2 = [&](double n1, double d1, double n2, double d2) {
        double x, y;
        if (!Ratio(n1, d1, &x) || !Ratio(n2, d2, &y)) {
            ok = false;
            return 1.0;
        }
        return Min(x, y);
    };
    // In a square grid the sheet keeps its orientation. Example for 4-up: a = 6000, b = 4000, dh =
    // 6000 and dw = 4000 give min(6000 / 12000, 4000 / 8000) = 0.5.
    if (n == k) {
        scale = min2(a, dh * n, b, dw * k);
        // A forced sheet orientation sets the job orientation. When the device orientation is the
        // other one, the grid is turned and the extents are paired crosswise.
        if (forced == 1) {
            out.jobOrientation = DMORIENT_PORTRAIT;
            if (P == DMORIENT_LANDSCAPE) scale = min2(b, n * dw, a, dh * k), out.turnedGrid = 1;
        } else if (forced == 2) {
            out.jobOrientation = DMORIENT_LANDSCAPE;
            if (P == DMORIENT_PORTRAIT) scale = min2(b, n * dw, a, dh * k), out.turnedGrid = 1;
        }
    } else {
        // In a non-square grid the sheet lies across the pages, so the job orientation flips
        // between 1 and 2 (3 - P).
        out.sheetTurned = true;
        out.jobOrientation = static_cast<SHORT>(3 - P);
        // s1 and s2 are the two ways of laying the grid on the sheet. Example for 2-up (n = 2, k =
        // 1, a = 6000, b = 4000, dh = 6000, dw = 4000): s1 = min(1.5, 0.333) = 0.333 and s2 =
        // min(0.75, 0.667) = 0.667. A portrait start picks s2.
        const double s1 = min2(a, dw * k, b, dh * n);
        const double s2 = min2(a, n * dw, b, dh * k);
        scale = S == DMORIENT_PORTRAIT ? s2 : s1;
        if (forced == 2) {
            out.jobOrientation = DMORIENT_PORTRAIT;
            if (P == DMORIENT_PORTRAIT) scale = min2(b, dh * k, a, n * dw), out.turnedGrid = 1;
        } else if (forced == 1) {
            out.jobOrientation = DMORIENT_LANDSCAPE;
            if (P == DMORIENT_LANDSCAPE) {
                scale = min2(b, dh * n, a, dw * k), out.turnedGrid = 1;
                std::swap(n, k);
            }
        }
        // Unless the grid was turned or the start was landscape, the larger count becomes the
        // columns. For 2-up from a portrait start this gives 2 columns by 1 row.
        if (!out.turnedGrid && S != DMORIENT_LANDSCAPE) std::swap(n, k);
    }
    // Any degenerate ratio makes the whole layout 1-up and unscaled in the device orientation,
    // dropping any forced orientation.
    if (!ok) return NupLayout{1.0, 1, 1, static_cast<SHORT>(P), 0, false};
    out.scale = scale;
    out.columns = k;
    out.rows = n;
    return out;
}

// The cell scales of the current, front and back sides.
void SetCellScales(PDEV* pdev, double front) {
    JOBPLACEMENT& pl = pdev->job.placement;
    const RENDERPRIVDEVMODE& p = JobCtrl_JobPriv(pdev);
    // The current cell scale starts as the front scale. The back scale stays 1.0 unless the
    // two-sided front and back shift amounts differ, in which case the layout is recomputed with
    // the back side's move.
    pl.dCellScale = pl.dFrontScale = front;
    pl.dBackScale = 1.0;
    if (RdmStyle_TwoSided(p.bDocumentStyle) && p.wShiftSide != 0 && p.wShiftFront != p.wShiftBack)
        pl.dBackScale = NupScale(pdev, ShiftMove(pdev, ShiftAmount(pdev, true))).scale;
}

// The document paper of a placement: its extents, turned with the page when
// an N-up or booklet job was started in the other orientation.
Extents DocumentPaper(PDEV* pdev) {
    // Reads the master paper, not the job's, so the extents follow the document's page after a
    // reset DC.
    PAPERGEOMETRY g;
    JobCtrl_GetPaperGeometry(&pdev->rmMaster, &g);
    Extents e = ExtentsOf(g);
    const JOBPLACEMENT& pl = pdev->job.placement;
    const bool nupOrBooklet = JobCtrl_CellsPerSheet(pdev) > 1 || JobCtrl_JobPriv(pdev).bBookletPrint;
    // The extents are turned only when a start orientation was recorded, it differs from the
    // current one, and the job is N-up or a booklet.
    if (pl.nStartOrientation && pl.nStartOrientation != pdev->orientation && nupOrBooklet) {
        std::swap(e.w, e.h);
        std::swap(e.l, e.t);
        std::swap(e.r, e.b);
    }
    return e;
}

// The margin surpluses and printable extents of a cell: the document paper's
// extents, scaled by the page scale when scaleExtents asks, and its margins
// beyond one default margin at the page and cell scale.
struct CellTerms {
    LONG wd, hd, lx, ly, rx, ry;
    double t;
};

// The margin surplus is scaled twice, by the page scale and then by the cell scale. Example: left
// margin 150, default margin 100, kx = 1 and cell scale 0.5 give lx = 25.
CellTerms CellTermsOf(PDEV* pdev, bool scaleExtents) {
    const JOBPLACEMENT& pl = pdev->job.placement;
    const RENDERPRIVDEVMODE& p = JobCtrl_JobPriv(pdev);
    const LONG m = JobCtrl_Margin(pdev->rmMaster);
    const Extents e = DocumentPaper(pdev);
    CellTerms c{};
    c.wd = e.w - e.l - e.r;
    c.hd = e.h - e.t - e.b;
    c.t = 1.0;
    // With a scale ratio set, the extents stay unscaled and the page scale enters only through t,
    // capped at 1 so it can only shrink.
    if (p.ISFSet == 1) {
        c.t = Min(pl.kx, 1.0);
    } else if (scaleExtents) {
        c.wd = Trunc(c.wd * pl.kx);
        c.hd = Trunc(c.hd * pl.ky);
    }
    const double s = pl.dCellScale;
    c.lx = Trunc((e.l - m) * pl.kx * s);
    c.ly = Trunc((e.t - m) * pl.ky * s);
    c.rx = Trunc((e.r - m) * pl.kx * s);
    c.ry = Trunc((e.b - m) * pl.ky * s);
    // A turned grid exchanges the axes so that the terms match the page as it lies in its cell.
    if (pl.bTurnedGrid) {
        std::swap(c.lx, c.ly);
        std::swap(c.rx, c.ry);
        std::swap(c.wd, c.hd);
    }
    return c;
}

// Column and row of the current cell.
void CurrentCell(PDEV* pdev, int* column, int* row) {
    const JOBPLACEMENT& pl = pdev->job.placement;
    // A cell counter of zero or below means the first cell. Devmod2_NupCellOrder takes a
    // zero-based index.
    const int cell = pdev->job.counters.nCell > 0 ? pdev->job.counters.nCell : 1;
    Devmod2_NupCellOrder(JobCtrl_JobPriv(pdev).bNupPageOrder, pl.nJobOrientation, cell - 1, pl.nColumns, pl.nRows, column,
                         row);
}

// The shift of a whole page spread over the columns (x) or rows (y).
LONG SpreadX(LONG dx, int side, bool mode, bool mirror, int c, int n) {
    // Without shift mode each cell moves by the whole shift. The side sets 1, 3, 7 and 8 move it
    // negatively.
    if (!mode) return SideIn(side, {1, 3, 7, 8}) ? -dx : dx;
    // With shift mode the shift is spread over the columns by integer division. For dx = 300, n =
    // 3 and side 2 without mirror, column 0 moves 300 and column 2 moves 100; for side 1, column 1
    // moves -(300 * 1 / 3) = -100.
    if (SideIn(side, {1, 3, 7, 8})) return mirror ? dx * (c - n + 1) / n : -(dx * c / n);
    return mirror ? dx * (c + 1) / n : dx * (n - c) / n;
}
LONG SpreadY(LONG dy, int side, bool mode, bool mirror, int w, int k) {
    // The same scheme over rows, using the side sets 2, 4, 7 and 8 for the sign without shift mode
    // and 1, 3, 5 and 6 for the spread with it.
    if (!mode) return SideIn(side, {2, 4, 7, 8}) ? -dy : dy;
    if (SideIn(side, {1, 3, 5, 6})) return mirror ? dy * (w + 1) / k : dy * (k - w) / k;
    return mirror ? dy * (w - k + 1) / k : -(dy * w / k);
}

// Writes one rectangle as a path: NewPath, BoundingBox, RectanglePath, PaintPath.
void PaintRectangle(PDEV* pdev, const RECTL& r) {
    // The operators go out in this order: a new path, its bounding box, the rectangle path, then
    // the paint. Each coordinate is clamped to 16 bits.
    Pclxl_NewPath(pdev);
    RECTL box = {Clamp16(r.left), Clamp16(r.top), Clamp16(r.right), Clamp16(r.bottom)};
    Pclxl_WriteBoundingBox(pdev, &box);
    Pclxl_WriteOp(pdev, PXO_RectanglePath);
    Pclxl_WriteOp(pdev, PXO_PaintPath);
}

// Clips what is drawn on the sheet itself (origin at the margins, unturned,
// unscaled) to r grown by grow, within the sheet's printable area: the sheet
// may lie turned against the logical pages.
void ClipTo(PDEV* pdev, const RECTL& r, LONG grow) {
    // The grown rectangle is clamped, then Gx_SetClipRectWithin limits it to the sheet's printable
    // area measured from the margins of the placement geometry.
    RECTL clip = {Clamp16(r.left - grow), Clamp16(r.top - grow), Clamp16(r.right + grow), Clamp16(r.bottom + grow)};
    const PAPERGEOMETRY& g = pdev->job.placement.geometry;
    const LONG m = JobCtrl_Margin(pdev->rmMaster);
    const RECTL sheet = {0, 0, Clamp16(g.width - 2 * m), Clamp16(g.height - 2 * m)};
    Gx_SetClipRectWithin(pdev, &clip, &sheet);
}

}  // namespace

void JobCtrl_GetPaperGeometry(const RENDERDEVMODE* rm, PAPERGEOMETRY* out) {
    // Reads the paper named by the settings' own dmPaperSize, with the final argument 0, unlike
    // the fit-paper read in JobPageGeometry.
    XModel_GetPaperGeometry(out, rm, rm->dmPublic.dmPaperSize, 0);
}

void JobCtrl_InitJobGeometry(PDEV* pdev) {
    RENDERDEVMODE& job = pdev->job.rmJob;
    JOBPLACEMENT& pl = pdev->job.placement;
    // The job settings start as a copy of the master settings. Every later function that reads
    // rmJob depends on this copy being made first.
    job = pdev->rmMaster;
    if (job.dmPrivate.bOverlay == 2) {
        // Recording a form prints nothing and keeps the document's first page
        // as it is drawn: no poster tiles, booklet halves, reversed order or
        // two-pass duplex, which would replay other pages or send blocks of
        // their own to the printer.
        RENDERPRIVDEVMODE& p = job.dmPrivate;
        p.bPosterPrint = 0;
        p.bBookletPrint = 0;
        p.bReversePages = 0;
        if (RdmStyle_TwoPass(p.bDocumentStyle)) p.bDocumentStyle = RDM_STYLE_SIMPLEX;
    }
    // Records the orientation at job open. JobCtrl_ComputeScaling and JobCtrl_ComputeBookletScale
    // may replace it later.
    pl.nJobOrientation = pdev->orientation;
    const SHORT fit = job.dmPrivate.FtoPaper;
    pl.nSubstPaper = 0;
    // Uses the same condition as JobPageGeometry. The substitute paper code is what
    // JobCtrl_ComputePageScale tests to force a fit factor and what JobCtrl_GetSheetInfo reports.
    if (fit == 0 && !XModel_IsPrintablePaper(job.dmPublic.dmPaperSize))
        pl.nSubstPaper = static_cast<SHORT>(XModel_LocalePaper());
    JobPageGeometry(pdev, &pl.geometry);
}

void JobCtrl_SetPrintableRect(PDEV* pdev) {
    PAPERGEOMETRY g;
    JobCtrl_GetPaperGeometry(&pdev->rmMaster, &g);
    const int m = JobCtrl_Margin(pdev->rmMaster);
    // The printable rectangle starts at the margin origin and spans the master paper less two
    // margins, clamped to 16 bits.
    pdev->job.placement.rcPrintable = RECT16{0, 0, Clamp16(g.width - 2 * m), Clamp16(g.height - 2 * m)};
}

double JobCtrl_ComputeFitFactor(PDEV* pdev) {
    const JOBPLACEMENT& pl = pdev->job.placement;
    PAPERGEOMETRY doc;
    JobCtrl_GetPaperGeometry(&pdev->rmMaster, &doc);
    double pw = doc.width, ph = doc.height;
    // The document paper is turned when the job orientation and the device orientation differ, so
    // that the widths are compared with each other.
    if (pl.nJobOrientation != pdev->orientation) std::swap(pw, ph);
    const double d = 2.0 * JobCtrl_Margin(pdev->rmMaster);
    // A paper no larger than its margins has no printable area to fit.
    double fx, fy;
    if (!Ratio(pl.geometry.width - d, pw - d, &fx) || !Ratio(pl.geometry.height - d, ph - d, &fy)) return 1.0;
    // The smaller ratio keeps the whole page on the target paper. Example: target printable 4000
    // by 6000 and document printable 5000 by 7000 give min(0.8, 0.857) = 0.8.
    return Min(fx, fy);
}

void JobCtrl_ComputePageScale(PDEV* pdev) {
    const RENDERDEVMODE& rm = pdev->job.rmJob;
    const RENDERPRIVDEVMODE& p = rm.dmPrivate;
    JOBPLACEMENT& pl = pdev->job.placement;
    // N-up grids and booklets get their scale from NupScale and JobCtrl_ComputeBookletScale, so
    // the page scale stays 1 for them.
    if (GridIsNup(p.bNupNum) || p.bBookletPrint) {
        pl.kx = pl.ky = 1.0;
        return;
    }
    pl.kx = pl.ky = 1.0;
    // Scale ratio SRatio is a percentage: 75 gives 0.75. A ratio of 0 or below is ignored.
    if (p.ISFSet == 1 && p.SRatio > 0) pl.kx = pl.ky = p.SRatio / 100.0;
    // The fit factor replaces the scale ratio when a substitute paper is in use, even with ISFSet
    // 1. A differing fit-to-paper size uses it only without a scale ratio.
    if ((p.FtoPaper != 0 && p.FtoPaper != rm.dmPublic.dmPaperSize && p.ISFSet != 1) || pl.nSubstPaper != 0)
        pl.kx = pl.ky = JobCtrl_ComputeFitFactor(pdev);
    if (p.bPosterPrint) {
        double factor = 1.0;
        // Poster types 0, 1 and 2 multiply the page scale by 2, 3 and 4. Any other type, or a
        // scale ratio set, leaves the factor at 1.
        if (p.ISFSet != 1 && p.wPosterType <= 2) factor = 2.0 + p.wPosterType;
        pl.kx *= factor;
        pl.ky *= factor;
    }
}

void JobCtrl_ComputeScaling(PDEV* pdev) {
    JOBPLACEMENT& pl = pdev->job.placement;
    // The layout is computed with the front side's shift move; SetCellScales derives the back
    // scale separately.
    const NupLayout layout = NupScale(pdev, ShiftMove(pdev, ShiftAmount(pdev, false)));
    pl.nColumns = layout.columns;
    pl.nRows = layout.rows;
    pl.bTurnedGrid = layout.turnedGrid;
    // A single cell resets all three scales to 1 and leaves the job orientation and the geometry
    // untouched.
    if (layout.columns * layout.rows == 1) {
        pl.dCellScale = pl.dFrontScale = pl.dBackScale = 1.0;
        return;
    }
    pl.nJobOrientation = layout.jobOrientation;
    // The job page takes the sheet's orientation.
    if (layout.sheetTurned || layout.turnedGrid) {
        // A square sheet is never swapped. Otherwise the width, the height and each margin pair
        // are exchanged together, so the geometry stays consistent.
        const bool wide = pl.geometry.width > pl.geometry.height;
        const bool wantWide = pl.nJobOrientation == DMORIENT_LANDSCAPE;
        if (wide != wantWide && pl.geometry.width != pl.geometry.height) {
            std::swap(pl.geometry.width, pl.geometry.height);
            std::swap(pl.geometry.left, pl.geometry.top);
            std::swap(pl.geometry.right, pl.geometry.bottom);
        }
    }
    SetCellScales(pdev, layout.scale);
}

void JobCtrl_RecomputeNup(PDEV* pdev) {
    // Recomputes only the scales, for a grid already laid out; the grid, the job orientation and
    // the geometry are left as they are.
    if (JobCtrl_CellsPerSheet(pdev) == 1) return;
    const NupLayout layout = NupScale(pdev, ShiftMove(pdev, ShiftAmount(pdev, false)));
    SetCellScales(pdev, layout.columns * layout.rows > 1 ? layout.scale : 1.0);
}

int JobCtrl_CellsPerSheet(const PDEV* pdev) {
    const JOBPLACEMENT& pl = pdev->job.placement;
    const LONG cells = pl.nColumns * pl.nRows;
    // A product of zero or below, from an unset grid, counts as one cell.
    return cells > 1 ? static_cast<int>(cells) : 1;
}

// Returns the cell's angle (0, 90, 180 or 270) and writes its origin. The origin is built from the
// cell position, any 2-up or 8-up centring, the turn's move, then the alignment, print-position
// and image-shift offsets.
int JobCtrl_PlaceNupCell(PDEV* pdev, SHORT* outX, SHORT* outY, int cell) {
    const RENDERDEVMODE& master = pdev->rmMaster;
    const RENDERPRIVDEVMODE& jp = JobCtrl_JobPriv(pdev);
    JOBPLACEMENT& pl = pdev->job.placement;
    const LONG m = JobCtrl_Margin(master);
    const int r = Res(master);
    const int cells = JobCtrl_CellsPerSheet(pdev);
    const double s = pl.dCellScale;
    const CellTerms ct = CellTermsOf(pdev, true);
    // The page starts one margin in from the sheet corner, plus its scaled margin surplus.
    LONG x = m + ct.lx, y = m + ct.ly;
    int angle = 0;
    bool placed = false;
    LONG preX = x, preY = y;  // before the turn's move

    // Cell 0 or a single-cell layout skips placement, so the angle stays 0 and nCellAngle is not
    // written.
    if (cell != 0 && cells > 1) {
        placed = true;
        int col = 0, row = 0;
        Devmod2_NupCellOrder(jp.bNupPageOrder, pl.nJobOrientation, cell - 1, pl.nColumns, pl.nRows, &col, &row);
        const LONG W = pl.geometry.width, H = pl.geometry.height;
        // Each column gets an equal integer share of the printable width. With W = 5000, m = 100
        // and 2 columns, column 1 starts 2400 further in.
        x += (W - 2 * m) / pl.nColumns * col;
        y += (H - 2 * m) / pl.nRows * row;
        // Flag 0x4 moves every cell by 6 * r dots on both axes.
        if (jp.bNupFlags & 0x4) {
            x += 6 * r;
            y += 6 * r;
        }
        // 2-up centring. With W = 4000 and H = 6000, ww = 4000 * 4000 / 6000 = 2666, which is
        // below H / 2 = 3000, so y moves by (3000 - 2666) / 2 = 167.
        if (cells == 2 && W > 0 && H > 0) {
            if (W < H) {
                const LONG ww = Trunc(static_cast<double>(W) * W / H);
                if (ww < H / 2) y += (H / 2 - ww) / 2;
            } else {
                const LONG hh = Trunc(static_cast<double>(H) * H / W);
                if (hh < W / 2) x += (W / 2 - hh) / 2;
            }
        }
        // 8-up on a portrait device moves x by half the difference between a quarter of the width
        // and the height scaled by the cell scale.
        if (cells == 8 && pdev->orientation == DMORIENT_PORTRAIT) x += Trunc((W * 0.25 - H * s) * 0.5);
        // The origin before the turn's move. The rotated image-shift path starts from this point.
        preX = x;
        preY = y;

        // The cell's angle and the move that keeps a turned cell in place.
        const int P = pdev->orientation, S = pl.nStartOrientation ? pl.nStartOrientation : P;
        const int J = pl.nJobOrientation;
        const int need = Pclxl_NeedsRotate180(pdev);
        // e is true when the device's 180-degree turn matches the placement's rotate switch.
        const bool e = need == pl.bRotate;
        const int q = SheetIndex(pdev, cells);
        const bool frontsTurned = RdmStyle_FrontsTurned(jp.bDocumentStyle);
        // The move that keeps a quarter-turned page in its cell: the scaled printable extent, less
        // the near surplus and plus the far one.
        const LONG m90 = Trunc(ct.hd * s * ct.t) - ct.ly + ct.ry;
        const LONG m270 = Trunc(ct.wd * s * ct.t) - ct.lx + ct.rx;
        const bool PS = P == DMORIENT_PORTRAIT || P == DMORIENT_LANDSCAPE;
        // An unturned grid turns a cell only when the device orientation has left the start
        // orientation and the job orientation is 1 or 2. The mirror switch and e then pick 90 or
        // 270.
        if (!pl.bTurnedGrid) {
            if (P != S && (J == 1 || J == 2)) {
                const bool same = e == (pl.bMirror != 0);
                if ((P == DMORIENT_PORTRAIT) == same) angle = 90, y += m90;
                else angle = 270, x += m270;
            }
        } else if (P == S) {
            // With a turned grid in the start orientation, cond picks between 90 and 270. It
            // depends on e, and, when fronts are turned, on the sheet parity.
            const bool cond = !e && (!frontsTurned || q % 2 == 1);
            const LONG m270b = Trunc(ct.wd * s * ct.t) + ct.lx - ct.rx;
            if (P == DMORIENT_PORTRAIT) {
                if (cond) angle = 90, y += m90;
                else angle = 270, x += m270b;
            } else {
                if (cond) angle = 270, x += m270b;
                else angle = 90, y += m90;
            }
        } else if (PS) {
            // With a turned grid after an orientation change, the cell turns 180 when the negation
            // of e differs from whether this is a turned front on an even sheet index.
            if ((!e) != (frontsTurned && q % 2 == 0)) {
                angle = 180;
                x += m270;
                y += m90;
            }
        }
        pl.nCellAngle = static_cast<SHORT>(angle);
    }

    // Binding offsets.
    if (MasterNup(pdev) < 2) {
        // A master 1-up job clears the stored last offsets and keeps the origin unchanged.
        JobCtrl_OneUpOffsets(pdev, x, y, &x, &y);
    } else {
        LONG ax = 0, ay = 0;
        // Alignment moves both the current origin and the pre-turn origin, so the rotated shift
        // below starts from an aligned point.
        JobCtrl_AlignOffsets(pdev, &ax, &ay);
        x += ax, y += ay;
        preX += ax, preY += ay;
    }
    LONG px = 0, py = 0;
    const RENDERPRIVDEVMODE& mp = master.dmPrivate;
    // The print position applies only when its switch is on and an offset is nonzero. Its negation
    // is kept in the last-offset fields.
    if (mp.bPrintPosition && (mp.lPositionX != 0 || mp.lPositionY != 0)) {
        JobCtrl_PositionOffsets(pdev, &px, &py);
        x += px, y += py;
        pl.xLastOffset = -px;
        pl.yLastOffset = -py;
    }
    if (jp.wShiftSide != 0) {
        if (JobNup(pdev) < 2) {
            LONG sx = 0, sy = 0;
            JobCtrl_ShiftOffsets(pdev, &sx, &sy);
            x += sx, y += sy;
        } else if (!placed || angle == 0) {
            if (placed) JobCtrl_CellShiftOffsets(pdev, &x, &y);
        } else {
            LONG rx = preX, ry = preY;
            JobCtrl_RotatedShiftOffsets(pdev, &rx, &ry, angle);
            // Each nonzero rotated result replaces that coordinate, with the print position added
            // again, since the pre-turn point did not include it.
            if (rx != 0) x = rx + px;
            if (ry != 0) y = ry + py;
        }
    }
    *outX = Clamp16(x);
    *outY = Clamp16(y);
    return angle;
}

// Clears the stored offsets and passes x and y through unchanged; the output pointers may be the
// input locations.
void JobCtrl_OneUpOffsets(PDEV* pdev, LONG x, LONG y, LONG* outX, LONG* outY) {
    pdev->job.placement.xLastOffset = 0;
    pdev->job.placement.yLastOffset = 0;
    *outX = x;
    *outY = y;
}

int JobCtrl_NeedsRotate180For(PDEV* pdev, int orientation) {
    // bRotate180 value 1 turns landscape pages only, 2 portrait pages only and 3 every page. Any
    // other value never turns a page.
    switch (JobCtrl_JobPriv(pdev).bRotate180) {
    case 1: return orientation == DMORIENT_LANDSCAPE;
    case 2: return orientation == DMORIENT_PORTRAIT;
    case 3: return 1;
    default: return 0;
    }
}

void JobCtrl_DrawNupBorders(PDEV* pdev, int kind, int cell) {
    const JOBPLACEMENT& pl = pdev->job.placement;
    const RENDERPRIVDEVMODE& p = JobCtrl_JobPriv(pdev);
    const LONG m = JobCtrl_Margin(pdev->rmMaster);
    const int r = Res(pdev->rmMaster);
    // Kind 2 outlines the current cell, kind 3 draws the whole grid, and any other kind is
    // reported as an error and draws nothing.
    if (kind == 2) {
        int col = 0, row = 0;
        // Cell 0 is outlined as the first cell.
        Devmod2_NupCellOrder(p.bNupPageOrder, pl.nJobOrientation, cell > 0 ? cell - 1 : 0, pl.nColumns, pl.nRows,
                             &col, &row);
        LONG availW = pl.geometry.width - 2 * m, availH = pl.geometry.height - 2 * m;
        const LONG move = CurrentShift(pdev);
        // The printable area loses the current image-shift move on one axis, chosen as in
        // NupScale, before it is split into cells.
        if (p.bShiftMode && p.wShiftSide != 0 && move > 0) {
            const bool fromW = SideAcrossFirst(p.wShiftSide) == (pl.nJobOrientation == DMORIENT_LANDSCAPE);
            (fromW ? availW : availH) -= move;
        }
        // A grid count of zero or below divides by 1.
        const LONG width = availW / (pl.nColumns > 0 ? pl.nColumns : 1);
        const LONG height = availH / (pl.nRows > 0 ? pl.nRows : 1);
        LONG sx = 0, sy = 0, px = 0, py = 0;
        JobCtrl_ShiftOffsets(pdev, &sx, &sy);
        if (pdev->rmMaster.dmPrivate.bPrintPosition) JobCtrl_PositionOffsets(pdev, &px, &py);
        // The cell rectangle moves with the image shift and, when its switch is on, the print
        // position. It is clamped only when it is written.
        RECTL rc = {width * col + sx + px, height * row + sy + py, width * (col + 1) + sx + px,
                    height * (row + 1) + sy + py};
        LONG inset = 16;
        // The border is inset 16 dots, plus 2 * r + 2 in a multi-cell layout. At r = 2 the inset
        // is 22 dots on each side.
        if (JobCtrl_CellsPerSheet(pdev) > 1) inset += 2 * r + 2;
        rc.left += inset, rc.top += inset, rc.right -= inset, rc.bottom -= inset;
        Gx_SetPenStyle(pdev, PS_SOLID);
        Gx_SetPenWidth(pdev, 3);
        Gx_SetPenColor(pdev, 0);
        Gx_SetNullBrush(pdev);
        // Solid 3-dot black pen with no brush, so only the outline is painted.
        Gx_SetRop(pdev, 0xF0, GX_TX_OPAQUE, GX_TX_OPAQUE, GX_COLORMODE_WRITE);
        // The clip grows by r beyond the rectangle so that the pen's edge is not cut.
        ClipTo(pdev, rc, r);
        PaintRectangle(pdev, rc);
    } else if (kind == 3) {
        const PAPERGEOMETRY& g = pl.geometry;
        // The grid covers the placement's printable extents, inset by 1 dot on each side.
        RECTL rc = {1, 1, g.width - g.left - g.right - 1, g.height - g.top - g.bottom - 1};
        JobCtrl_DrawCellGrid(pdev, &rc, pl.nColumns, pl.nRows, 2, 0);
    } else {
        Gx_ReportError(pdev, "jobctrl", __LINE__);
    }
}

void JobCtrl_DrawCellGrid(PDEV* pdev, const RECTL* rect, LONG columns, LONG rows, LONG penWidth, DWORD flags) {
    // A null rectangle or a grid with no columns or rows draws nothing and sets no pen.
    if (!rect || columns < 1 || rows < 1) return;
    Gx_SetPenStyle(pdev, PS_SOLID);
    Gx_SetPenWidth(pdev, penWidth);
    // Flag 0x10 selects a white pen instead of black.
    Gx_SetPenColor(pdev, (flags & 0x10) ? 0xFFFFFF : 0);
    if (flags & 0x1) {
        // Flag 0x1 fills the cells; 0x2, 0x4 and 0x8 pick the fill colour in that order of
        // precedence, and white is the default.
        const COLORREF colour = (flags & 0x2) ? 0xC8C8FF : (flags & 0x4) ? 0x96FAC8 : (flags & 0x8) ? 0xC8C8C8 : 0xFFFFFF;
        Gx_SetBrushColor(pdev, colour);
    } else {
        Gx_SetNullBrush(pdev);
    }
    Gx_SetRop(pdev, 0xF0, GX_TX_OPAQUE, GX_TX_OPAQUE, GX_COLORMODE_WRITE);
    // The clip grows by r times half the pen width, using integer halving: a pen of 3 grows it by
    // r and a pen of 1 not at all.
    ClipTo(pdev, *rect, Res(pdev->rmMaster) * (penWidth / 2));
    // Integer cell sizes. A 1000-dot-wide rectangle in 3 columns gives 333-dot cells, which end at
    // 999.
    const LONG w = (rect->right - rect->left) / columns, h = (rect->bottom - rect->top) / rows;
    for (LONG row = 0; row < rows; ++row)
        for (LONG col = 0; col < columns; ++col) {
            RECTL cellRect = {rect->left + col * w, rect->top + row * h, rect->left + (col + 1) * w,
                              rect->top + (row + 1) * h};
            PaintRectangle(pdev, cellRect);
        }
}

// ---- Booklet cells ----

void JobCtrl_ComputeBookletScale(PDEV* pdev, int rotate, const PAPERGEOMETRY* geometry) {
    JOBPLACEMENT& pl = pdev->job.placement;
    // The booklet scale is reset to 1.0 first, so a job that is not a booklet keeps an unscaled
    // value.
    pl.dBookletScale = 1.0;
    const RENDERDEVMODE& job = pdev->job.rmJob;
    const RENDERPRIVDEVMODE& p = job.dmPrivate;
    if (!p.bBookletPrint) return;
    PAPERGEOMETRY doc;
    // The caller's geometry, when given, replaces the master paper, as for a page of another size
    // in JobCtrl_PlaceBookletCell.
    if (geometry) doc = *geometry;
    else JobCtrl_GetPaperGeometry(&pdev->rmMaster, &doc);
    double dw = doc.width, dh = doc.height;
    if (pdev->orientation != job.dmPublic.dmOrientation) std::swap(dw, dh);
    const double d = 192.0 * Res(job);
    // The gutter counts twice, once per half, and only when both lBooklet1864 and lBooklet1868 are
    // nonzero.
    const double g = (p.lBooklet1864 != 0 && p.lBooklet1868 != 0) ? 2.0 * p.dwBookletGutter : 0.0;
    PAPERGEOMETRY page = pl.geometry;
    // With rotate set, the job page is read afresh and its width and height are exchanged in the
    // terms below, because the sheet turns.
    if (rotate) JobPageGeometry(pdev, &page);
    const double l1 = rotate ? page.width : page.height;
    const double l2 = rotate ? page.height : page.width;
    double s1, s2;
    bool ok;
    if (pdev->orientation == DMORIENT_PORTRAIT) {
        // A portrait device places two pages side by side, halving the width term. Example at r =
        // 1 (d = 192), page height 4992, page width 7392, dh = 7392, dw = 4992 and no gutter:
        // min(4800 / 7200, 7200 / 9600) = 0.667.
        ok = Ratio(l1 - d, dh - d, &s1) && Ratio(l2 - d - g, 2 * (dw - d), &s2);
        pl.nBookletColumns = 2, pl.nBookletRows = 1;
    } else {
        ok = Ratio(l1 - d - g, 2 * (dh - d), &s1) && Ratio(l2 - d, dw - d, &s2);
        pl.nBookletColumns = 1, pl.nBookletRows = 2;
    }
    // A paper too small for its margins prints its pages unscaled.
    pl.dBookletScale = ok ? Min(s1, s2) : 1.0;
    if (rotate) {
        // The job orientation flips between 1 and 2, and the placement geometry takes the turned
        // job page.
        pl.nJobOrientation = static_cast<SHORT>(3 - pdev->orientation);
        pl.geometry = page;
        std::swap(pl.geometry.width, pl.geometry.height);
        std::swap(pl.geometry.left, pl.geometry.top);
        std::swap(pl.geometry.right, pl.geometry.bottom);
    }
}

void JobCtrl_BookletShift(PDEV* pdev, LONG* dx, LONG* dy, int a, int b, int sideKind, const PAPERGEOMETRY* geometry,
                          LONG record) {
    *dx = *dy = 0;
    const JOBPLACEMENT& pl = pdev->job.placement;
    const RENDERPRIVDEVMODE& p = JobCtrl_JobPriv(pdev);
    // c is the alignment code; below, 1 moves across, 2 moves down, 3 moves both and 4 moves
    // halfway on both.
    int c = p.wAlignment;
    const LONG w = (p.lBooklet1864 != 0 && p.lBooklet1868 != 0) ? static_cast<LONG>(p.dwBookletGutter) : 0;
    // The record's parity decides which page of a pair this is for the exchange below.
    const bool even = record % 2 == 0;
    auto swapAcross = [&] {
        if (c == 0) c = 1;
        else if (c == 1) c = 0;
        else if (c == 2) c = 3;
        else if (c == 3) c = 2;
    };
    const LONG order = p.lBooklet1856;
    // For booklet orders 0 and 1, one-pass styles exchange the alignment across, 0 with 1 and 2
    // with 3, on alternate records; the two orders differ in which parity exchanges.
    if (order == 0 || order == 1) {
        if (!RdmStyle_TwoPass(p.bDocumentStyle)) {
            const bool exchange = order == 1 ? ((sideKind && even) || (!sideKind && !even))
                                             : ((sideKind && !even) || (!sideKind && even));
            if (exchange) swapAcross();
        }
        // A sideKind of 0 also exchanges 0 with 2 and 1 with 3.
        if (!sideKind) {
            if (c == 0) c = 2;
            else if (c == 2) c = 0;
            else if (c == 1) c = 3;
            else if (c == 3) c = 1;
        }
    }
    // Alignment 0 or above 4, a zero grid factor, or no geometry leaves both offsets at 0.
    if (c < 1 || c > 4 || a == 0 || b == 0 || !geometry) return;
    double wr = geometry->width, hr = geometry->height;
    const bool wide = pl.geometry.width > pl.geometry.height;
    // The page extents are turned to lie the same way as the sheet.
    if ((wide && wr < hr) || (!wide && wr > hr)) std::swap(wr, hr);
    LONG W = pl.geometry.width, H = pl.geometry.height;
    // The sheet loses twice the gutter along the axis of its two halves.
    if (pl.nJobOrientation != DMORIENT_PORTRAIT) W -= 2 * w;
    else H -= 2 * w;
    const double d = 192.0 * Res(pdev->job.rmJob);
    const double C = pl.dBookletScale;
    // The slack is the sheet's extent less the scaled pages that sit along it. Example: W - d =
    // 7200, hr - d = 3000, a = 2 and C = 1 give 1200; alignment 4 then gives dx = 1200 / 4 = 300.
    const LONG across = Trunc((W - d) - (hr - d) * a * C);
    const LONG down = Trunc((H - d) - (wr - d) * b * C);
    switch (c) {
    case 1: *dx = across / a; break;
    case 2: *dy = down / b; break;
    case 3: *dx = across / a, *dy = down / b; break;
    case 4: *dx = across / (2 * a), *dy = down / (2 * b); break;
    default: break;
    }
}

int JobCtrl_PlaceBookletCell(PDEV* pdev, SHORT* outX, SHORT* outY, int cell, LONG record, int sideKind) {
    JOBPLACEMENT& pl = pdev->job.placement;
    const RENDERDEVMODE& job = pdev->job.rmJob;
    const RENDERPRIVDEVMODE& p = job.dmPrivate;
    const SPOOLSTATE& sp = pdev->job.spool;
    const LONG m = JobCtrl_Margin(job);
    PAGERECORD rec{};
    // A record outside the spool store falls back to the device's current geometry and
    // orientation.
    if (sp.pRecords && record >= 0 && record < sp.cRecords) rec = sp.pRecords[record];
    else rec.geometry = pdev->geometry, rec.bOrientation = static_cast<BYTE>(pdev->orientation);
    const int S = pl.nStartOrientation ? pl.nStartOrientation : pdev->orientation;
    const int recOrient = rec.bOrientation;

    // The stored page's geometry, turned into the orientation the job started
    // in when the page lies the other way.
    PAPERGEOMETRY g = rec.geometry;
    // wr and hr are the page's printable extents, and they are turned with the page.
    LONG wr = g.width - g.left - g.right, hr = g.height - g.top - g.bottom;
    if (recOrient != S) {
        std::swap(g.width, g.height);
        std::swap(g.left, g.top);
        std::swap(wr, hr);
    }
    // The rotate switch: the page's own 180-degree turn (the bRotate180 rule)
    // on a side of the sheet's second list, the opposite on the other side.
    const int n = JobCtrl_NeedsRotate180For(pdev, recOrient);
    // Example: a page that needs its own turn (n nonzero) on a side with sideKind nonzero gives
    // bRotate 1; the same page with sideKind 0 gives 0.
    pl.bRotate = (n != 0) == (sideKind != 0) ? 1 : 0;
    // The scale terms of a turned page's move: with a scale ratio set, the
    // page scale where it shrinks the page; otherwise the printable extents
    // take the page scale.
    double tx = 1.0, ty = 1.0;
    if (p.ISFSet == 1) {
        tx = Min(pl.kx, 1.0);
        ty = Min(pl.ky, 1.0);
    } else {
        wr = Trunc(wr * pl.kx);
        hr = Trunc(hr * pl.ky);
    }
    // A page of another size than the last placed one rescales the booklet.
    if (pl.bGeometryChanged) {
        // A last record below 0 means no page has been placed, so the booklet is rescaled. A
        // recorded index at or beyond cRecords leaves differs false.
        bool differs = pl.nLastBookletRecord < 0;
        if (!differs && sp.pRecords && pl.nLastBookletRecord < sp.cRecords) {
            const PAGERECORD& last = sp.pRecords[pl.nLastBookletRecord];
            SHORT w = rec.geometry.width, h = rec.geometry.height;
            if (rec.bOrientation != last.bOrientation) std::swap(w, h);
            // The sizes are compared in the last record's orientation, so a page that is only
            // turned is not treated as a new size.
            differs = w != last.geometry.width || h != last.geometry.height;
        }
        // The rescale uses the page's own geometry with rotate 0, so the grid and the placement
        // geometry keep their orientation.
        if (differs) JobCtrl_ComputeBookletScale(pdev, 0, &g);
        pl.nLastBookletRecord = record;
    }
    const double C = pl.dBookletScale;
    // The page's origin one margin in from the sheet's corner, its margins
    // beyond that at the booklet scale; the cell moves it into its half.
    LONG x = m + Trunc((g.left - m) * pl.kx * C);
    // Like the N-up origin, but with the margin surplus scaled by the page scale and the booklet
    // scale.
    LONG y = m + Trunc((g.top - m) * pl.ky * C);
    int angle = 0;
    // The cell and its angle; col and row say which half of the sheet the
    // cell takes, after the booklet order.  A turned page moves by its scaled
    // extent so that it stays in its half.
    int col = 0, row = 0;
    // Reads the master's booklet switch, so a form recording, whose job copy has it cleared, still
    // places its cells.
    if (cell > 0 && pdev->rmMaster.dmPrivate.bBookletPrint) {
        const int i = cell - 1;
        const LONG cols = pl.nBookletColumns > 0 ? pl.nBookletColumns : 1;
        const LONG rows = pl.nBookletRows > 0 ? pl.nBookletRows : 1;
        const int gmax = static_cast<int>(cols > rows ? cols : rows);
        if (cols * rows == 2) {
            // For two cells, order 0 runs left to right and order 1 right to left: with gmax = 2,
            // i = 0 gives column 1 under order 1. Other orders keep 0, 0.
            if (p.lBooklet1856 == 0) col = i % gmax, row = i / gmax;
            else if (p.lBooklet1856 == 1) col = gmax - 1 - i % gmax, row = i / gmax;
            // A portrait job stacks its halves, so the column and row exchange.
            if (pl.nJobOrientation == DMORIENT_PORTRAIT) std::swap(col, row);
        } else if (p.lBooklet1856 == 0) {
            col = i % gmax, row = i / gmax;
        } else if (p.lBooklet1856 == 1) {
            // The four-cell order 1 table; indices outside 0 to 3 keep cell 0, 0.
            static const int kCells[4][2] = {{1, 0}, {0, 0}, {1, 1}, {0, 1}};
            if (i >= 0 && i < 4) col = kCells[i][0], row = kCells[i][1];
        }
        x += (pl.geometry.width - 2 * m) / cols * col;
        y += (pl.geometry.height - 2 * m) / rows * row;
        // The scaled extents that a turned page moves by to stay inside its half.
        const LONG moveX = Trunc(wr * C * tx), moveY = Trunc(hr * C * ty);
        const int J = pl.nJobOrientation;
        if (J == 1 || J == 2) {
            // A rotated page in the start orientation turns 180 and moves by both extents.
            if (pl.bRotate && recOrient == S) {
                angle = 180, x += moveX, y += moveY;
            } else if (pl.bRotate) {
                if (recOrient == DMORIENT_PORTRAIT) {
                    angle = 90, y += moveY;
                    // With J equal to 1, a 90-degree page also moves by the difference between its
                    // scaled right and top margin surpluses.
                    if (J == 1) y += Trunc((g.right - m) * pl.kx * C) - Trunc((g.top - m) * pl.ky * C);
                } else {
                    angle = 270, x += moveX;
                }
            } else if (cols * rows >= 2 && recOrient != S) {
                if (J == 1) angle = 270, x += moveX;
                else angle = 90, y += moveY;
            }
        }
        pl.nCellAngle = static_cast<SHORT>(angle);
    }
    // Alignment of the page in its half.
    LONG dx = 0, dy = 0;
    // The grid factors follow the start orientation: 1 across by 2 down for landscape and 2 across
    // by 1 down otherwise.
    if (S == DMORIENT_LANDSCAPE) JobCtrl_BookletShift(pdev, &dx, &dy, 1, 2, sideKind, &g, record);
    else JobCtrl_BookletShift(pdev, &dx, &dy, 2, 1, sideKind, &g, record);
    x += dx, y += dy;
    // The gutter widens the fold.
    const RENDERPRIVDEVMODE& mp = pdev->rmMaster.dmPrivate;
    // The gutter applies only when both the master and the job set lBooklet1864 and a nonzero
    // gutter.
    if (mp.lBooklet1864 && mp.dwBookletGutter && p.lBooklet1864 && p.dwBookletGutter) {
        const LONG G = static_cast<LONG>(p.dwBookletGutter);
        // The gutter acts along the axis of the halves: x for a single row and y for a single
        // column.
        const LONG gx = pl.nBookletRows == 1 ? G : 0, gy = pl.nBookletColumns == 1 ? G : 0;
        // The half past the fold moves away from it, the other toward the edge.
        if (cell > 0 && (col == 1 || row == 1)) {
            x += gx, y += gy;
        } else if (!mp.lBooklet1868) {
            x -= gx, y -= gy;
        }
    }
    // The binding edge.  The sheet is folded across its long edge and the
    // reader turns it about the fold, a line parallel to its short edge.  A
    // duplexer binding on the long edge turns the sheet about the other axis:
    // the reader sees the printed back turned by 180 degrees, so its pages are
    // printed turned in their halves (above).  Binding on the short edge
    // turns the sheet about the fold's own direction: the reader sees the back
    // as printed, which is that back turned by 180 degrees about the sheet's
    // centre, upright and with its halves exchanged.  Two passes bind as the
    // short edge does, whichever edge the job names: between them the
    // printed stack is turned over end to end, about a line parallel to the
    // short edge.  The long-edge two-pass style reads as the long edge only
    // by turning its fronts, and a booklet's fronts are not turned.
    const bool shortEdge = RdmStyle_ShortEdge(p.bDocumentStyle) || RdmStyle_TwoPass(p.bDocumentStyle);
    if (cell > 0 && sideKind == 0 && shortEdge && pdev->rmMaster.dmPrivate.bBookletPrint) {
        // The origin is reflected through the sheet: with a width of 7392, x = 300 becomes 7092.
        // Both the angle and the rotate switch flip to match.
        x = pl.geometry.width - x;
        y = pl.geometry.height - y;
        angle = (angle + 180) % 360;
        pl.nCellAngle = static_cast<SHORT>(angle);
        pl.bRotate = !pl.bRotate;
    }
    *outX = Clamp16(x);
    *outY = Clamp16(y);
    return angle;
}

// ---- Overlay parts ----

int JobCtrl_PlaceOverlayPart(PDEV* pdev, const OVERLAYPLACEMENT* part, LONG* outX, LONG* outY, int angle) {
    const JOBPLACEMENT& pl = pdev->job.placement;
    const LONG m = JobCtrl_Margin(pdev->job.rmJob);
    // A null part has zero size and slot 0.
    const LONG w = part ? part->width : 0, h = part ? part->height : 0;
    const LONG slot = part ? part->slot : 0;
    const LONG W = pl.geometry.width, H = pl.geometry.height;
    // The page as seen turned by the angle.
    const bool across = angle == 90 || angle == 270;
    const LONG vw = across ? H : W, vh = across ? W : H;
    LONG ox = m, oy = m;
    // A slot outside 0 to OVERLAY_PART_SLOTS - 1 is placed as slot 0. Slots not listed keep the
    // top-left corner at the margins.
    switch (slot >= 0 && slot < OVERLAY_PART_SLOTS ? slot : 0) {
    // Top-centre ignores the margin: with vw = 5000 and w = 1000, ox = 2000.
    case OVERLAY_POS_TOP_CENTRE: ox = (vw - w) / 2; break;
    case OVERLAY_POS_TOP_RIGHT: ox = vw - w - m; break;
    case OVERLAY_POS_BOTTOM_LEFT: oy = vh - h - m; break;
    case OVERLAY_POS_BOTTOM_CENTRE: ox = (vw - w) / 2, oy = vh - h - m; break;
    case OVERLAY_POS_BOTTOM_RIGHT: ox = vw - w - m, oy = vh - h - m; break;
    default: break;
    }
    switch (angle) {
    // Maps the position on the turned page back onto the sheet. With W = 5000, H = 7000 and ox =
    // oy = 100, angle 180 gives (4900, 6900) and angle 90 gives (100, 6900).
    case 90: *outX = oy, *outY = H - ox; break;
    case 180: *outX = W - ox, *outY = H - oy; break;
    case 270: *outX = W - oy, *outY = ox; break;
    default: *outX = ox, *outY = oy; break;
    }
    return angle;
}

int JobCtrl_PlaceOverlayPartOnPage(PDEV* pdev, const OVERLAYPLACEMENT* part, LONG* outX, LONG* outY, RECTL* clip) {
    const JOBPLACEMENT& pl = pdev->job.placement;
    const RENDERPRIVDEVMODE& p = JobCtrl_JobPriv(pdev);
    const JOBCOUNTERS& c = pdev->job.counters;
    const int style = p.bDocumentStyle;
    const bool frontsTurned = RdmStyle_FrontsTurned(style);
    const bool oddSheet = c.nSheet % 2 == 1;
    const int S = pl.nStartOrientation ? pl.nStartOrientation : pdev->orientation;
    int angle = 0;
    if (p.bBookletPrint) {
        // Booklets turn parts on even page counts unless the style is two-pass.
        if (!RdmStyle_TwoPass(style) && c.nPage % 2 == 0) angle = 180;
    } else if (JobCtrl_CellsPerSheet(pdev) > 1) {
        // N-up sheets turn parts when the cell rotate switch and bRotate180 are set (on odd sheets
        // only for turned fronts), on even sheets with turned fronts and no rotate, and for the
        // long-edge style when the start orientation needs a turn.
        if (pl.bRotate && p.bRotate180 && (!frontsTurned || oddSheet)) angle = 180;
        else if (!pl.bRotate && frontsTurned && !oddSheet) angle = 180;
        else if (!pl.bRotate && style == RDM_STYLE_LONG_EDGE && JobCtrl_NeedsRotate180For(pdev, S)) angle = 180;
    }
    JobCtrl_PlaceOverlayPart(pdev, part, outX, outY, angle);
    if (clip) {
        const LONG m = JobCtrl_Margin(pdev->job.rmJob);
        const LONG w = part ? part->width : 0, h = part ? part->height : 0;
        const LONG cw = pl.geometry.width - 2 * m, ch = pl.geometry.height - 2 * m;
        *clip = RECTL{0, 0, cw > w ? cw : w, ch > h ? ch : h};
    }
    return angle;
}

void JobCtrl_GetSheetInfo(PDEV* pdev, SHEETINFO* info) {
    const JOBPLACEMENT& pl = pdev->job.placement;
    const JOBCOUNTERS& c = pdev->job.counters;
    *info = SHEETINFO{};
    info->nPaperCode = pl.nSubstPaper;
    // An unset job orientation reports the device orientation.
    info->nOrientation = pl.nJobOrientation ? pl.nJobOrientation : pdev->orientation;
    // A 1-up page turns as a whole.  N-up cells turn on their own, and the
    // front of a two-pass sheet bound on the long edge (the mirror switch)
    // is its whole side turned by 180 degrees, cells and all: placed as its
    // back is, turned by its page head.
    info->bRotate180 = JobCtrl_CellsPerSheet(pdev) == 1 ? pl.bRotate : pl.bMirror;
    info->nSheet = c.nSheet;
    info->nPage = c.nPage;
    info->geometry = pl.geometry;
}

void Pclxl_GetScaleTerms(PDEV* pdev, double* k, double* ax, double* ay, double* s) {
    const JOBPLACEMENT& pl = pdev->job.placement;
    *k = pl.dBookletScale;
    *ax = pl.kx;
    *ay = pl.ky;
    *s = pl.dCellScale;
}

// ---- Binding offsets: image shift, print position, alignment ----

int JobCtrl_ShiftSide(PDEV* pdev) {
    const JOBPLACEMENT& pl = pdev->job.placement;
    const RENDERPRIVDEVMODE& p = JobCtrl_JobPriv(pdev);
    int side = p.wShiftSide;
    // Side 0 and negative sides give 0, and sides above 8 are returned unchanged, with no
    // mirroring.
    if (side < 1 || side > 8) return side < 0 ? 0 : side;
    // bTurn and the back side each mirror the side. When both apply they cancel, because
    // MirrorSide undoes itself.
    if (pl.bTurn) side = MirrorSide(side);
    if (RdmStyle_TwoSided(p.bDocumentStyle)) {
        // A 1-up job's back is an even page; an N-up job's back is an odd sheet index.
        const bool back = JobNup(pdev) < 2 ? pdev->job.counters.nPage % 2 == 0
                                           : SheetIndex(pdev, MasterNup(pdev)) % 2 == 1;
        if (back) side = MirrorSide(side);
    }
    return side;
}

void JobCtrl_ShiftOffsets(PDEV* pdev, LONG* x, LONG* y) {
    *x = *y = 0;
    const RENDERPRIVDEVMODE& p = JobCtrl_JobPriv(pdev);
    const int side = JobCtrl_ShiftSide(pdev);
    if (side < 1 || side > 8) return;
    const LONG s = CurrentShift(pdev);
    if (s <= 0) return;
    const int J = pdev->job.placement.nJobOrientation;
    const bool nupSheet = JobNup(pdev) > 1;
    // back is the offset for the sides that move against the shift. An N-up job moves them by s.
    LONG back = s;
    if (!nupSheet) {
        // The fit factor becomes a whole percentage: 0.8 gives 80. Without fit-to-paper it counts
        // as 100.
        const int fit = p.FtoPaper ? Trunc(100.0 * JobCtrl_ComputeFitFactor(pdev)) : 100;
        // A 1-up job moves those sides by -s when shift mode is off, or when a scale ratio is set
        // and the scale or fit is not exactly 100. Otherwise it does not move them, since the
        // scale has already made room.
        back = (!p.bShiftMode || (p.ISFSet == 1 && !(p.SRatio == 100 && fit == 100))) ? -s : 0;
    }
    const int q = SheetIndex(pdev, MasterNup(pdev));
    switch (side) {
    case 1:
    case 3:
        if (J == 1) *y = s;
        else *x = back;
        break;
    case 2:
        if (J == 1) *y = back;
        else if (!(!nupSheet && q % 2 == 1 && RdmStyle_DuplexUnit(p.bDocumentStyle))) *x = s;
        break;
    case 4:
        if (J == 1) *y = back;
        else *x = s;
        break;
    case 5:
    case 6:
        if (J == 1) *x = s;
        else *y = s;
        break;
    default:  // 7, 8
        if (J == 1) *x = back;
        else *y = back;
        break;
    }
}

void JobCtrl_CellShiftOffsets(PDEV* pdev, LONG* x, LONG* y) {
    LONG dx = 0, dy = 0;
    JobCtrl_ShiftOffsets(pdev, &dx, &dy);
    // No shift leaves x and y untouched.
    if (dx == 0 && dy == 0) return;
    const JOBPLACEMENT& pl = pdev->job.placement;
    const int side = JobCtrl_ShiftSide(pdev);
    const bool mode = JobCtrl_JobPriv(pdev).bShiftMode != 0, mirror = pl.bMirror != 0;
    int c = 0, w = 0;
    CurrentCell(pdev, &c, &w);
    const int n = pl.nColumns > 0 ? pl.nColumns : 1, k = pl.nRows > 0 ? pl.nRows : 1;
    // Each axis spreads only its own nonzero shift over the current cell's column or row.
    if (dx) *x += SpreadX(dx, side, mode, mirror, c, n);
    if (dy) *y += SpreadY(dy, side, mode, mirror, w, k);
}

void JobCtrl_ComputeShiftScale(PDEV* pdev, double* xFactor, double* yFactor) {
    *xFactor = *yFactor = 1.0;
    const RENDERDEVMODE& job = pdev->job.rmJob;
    const RENDERPRIVDEVMODE& p = job.dmPrivate;
    const JOBPLACEMENT& pl = pdev->job.placement;
    // Applies only to a 1-up job with a shift side, shift mode on, no scale ratio and SRatio 100;
    // otherwise both factors stay 1.
    if (JobNup(pdev) > 1 || p.wShiftSide == 0 || !p.bShiftMode || p.ISFSet == 1 || p.SRatio != 100) return;
    const LONG A = ShiftAmount(pdev, OnBackAmount(pdev));
    if (A == 0) return;
    const double W = pl.geometry.width, H = pl.geometry.height, d = 2.0 * JobCtrl_Margin(job);
    PAPERGEOMETRY doc;
    JobCtrl_GetPaperGeometry(&job, &doc);
    double dxp = doc.width, dyp = doc.height;
    // The document paper is turned when the job orientation differs from the job's dmOrientation.
    if (pl.nJobOrientation != job.dmPublic.dmOrientation) std::swap(dxp, dyp);
    const double sp = ShiftMove(pdev, A);
    const int side = JobCtrl_ShiftSide(pdev);
    if (side < 1 || side > 8) return;
    const bool landscape = pl.nJobOrientation == DMORIENT_LANDSCAPE;
    const bool acrossWidth = SideAcrossFirst(side) == landscape;
    double page, doc1;
    if (acrossWidth) {
        if (!Ratio(W - d - sp, H - d, &page) || !Ratio(dxp - d, dyp - d, &doc1)) return;
        // The page narrows only when the shifted aspect falls below the document's, compared in
        // units of 1/10000. Example: W - d = 4800, H - d = 6800 and sp = 200 give 6764 against
        // 7058, so xFactor = 4600 / 4800 = 0.958.
        if (Trunc(page * 10000) < Trunc(doc1 * 10000) && W - d > 0) *xFactor = (W - d - sp) / (W - d);
    } else {
        if (!Ratio(H - d - sp, W - d, &page) || !Ratio(dyp - d, dxp - d, &doc1)) return;
        if (Trunc(page * 10000) < Trunc(doc1 * 10000) && H - d > 0) *yFactor = (H - d - sp) / (H - d);
    }
}

void JobCtrl_RotatedShiftOffsets(PDEV* pdev, LONG* x, LONG* y, int angle) {
    LONG dx = 0, dy = 0;
    JobCtrl_ShiftOffsets(pdev, &dx, &dy);
    if (dx == 0 && dy == 0) {
        *x = *y = 0;
        return;
    }
    // Any other angle leaves x and y as given.
    if (angle != 90 && angle != 180 && angle != 270) return;
    const JOBPLACEMENT& pl = pdev->job.placement;
    const RENDERPRIVDEVMODE& p = JobCtrl_JobPriv(pdev);
    // Unscaled extents: the shift factors below apply the page scale themselves.
    CellTerms ct = CellTermsOf(pdev, false);
    const int S = pl.nStartOrientation ? pl.nStartOrientation : pdev->orientation;
    // An unturned grid in the start orientation exchanges the margin surpluses at quarter turns,
    // to match the turned page.
    if (!pl.bTurnedGrid && pdev->orientation == S && (angle == 90 || angle == 270)) {
        std::swap(ct.lx, ct.ly);
        std::swap(ct.rx, ct.ry);
    }
    double xf, yf;
    JobCtrl_ComputeShiftScale(pdev, &xf, &yf);
    // Shift mode scales both axes by the smaller factor, which keeps the page's proportions.
    if (p.bShiftMode) xf = yf = Min(xf, yf);
    if (p.ISFSet == 1) {
        xf *= Min(pl.kx, 1.0);
        yf *= Min(pl.ky, 1.0);
    }
    const double s = pl.dCellScale;
    const int side = JobCtrl_ShiftSide(pdev);
    const bool mode = p.bShiftMode != 0, mirror = pl.bMirror != 0;
    int c = 0, w = 0;
    CurrentCell(pdev, &c, &w);
    const int n = pl.nColumns > 0 ? pl.nColumns : 1, k = pl.nRows > 0 ? pl.nRows : 1;
    const double X = ct.wd, Y = ct.hd;
    if (dx) {
        // A shift on x moves the turned page by its scaled extent, less the near surplus and plus
        // the far one, on the axes the angle affects. The spread then adds the shift itself.
        if (angle == 90 || angle == 180) *y += Trunc(xf * s * Y) - ct.ly + ct.ry;
        if (angle == 180 || angle == 270) *x += Trunc(yf * s * X) - ct.lx + ct.rx;
        // At 180 degrees, without shift mode, with mirror on and on a side outside 1, 3, 7 and 8,
        // column 0 moves by dx / n instead of the spread.
        if (angle == 180 && !SideIn(side, {1, 3, 7, 8}) && !mode && mirror && c == 0) *x += dx / n;
        else *x += SpreadX(dx, side, mode, mirror, c, n);
    }
    if (dy) {
        if (angle == 90 || angle == 180) *y += Trunc(yf * s * Y) - ct.ly + ct.ry;
        if (angle == 180) *x += Trunc(xf * s * X) - ct.lx + ct.rx;
        if (angle == 270) *x += Trunc(yf * s * X) - ct.lx + ct.rx;
        // At 180 degrees on sides 2, 4, 7 and 8 with an unturned grid, the y shift is (w - 1) * dy
        // / k in shift mode and dy otherwise, instead of the spread.
        if (angle == 180 && SideIn(side, {2, 4, 7, 8}) && !pl.bTurnedGrid) *y += mode ? (w - 1) * dy / k : dy;
        else *y += SpreadY(dy, side, mode, mirror, w, k);
    }
}

void JobCtrl_PositionOffsets(PDEV* pdev, LONG* x, LONG* y) {
    const JOBPLACEMENT& pl = pdev->job.placement;
    const RENDERPRIVDEVMODE& p = JobCtrl_JobPriv(pdev);
    // The y position is negated on reading, so a positive lPositionY moves the page up.
    LONG px = p.lPositionX, py = -p.lPositionY;
    const int style = p.bDocumentStyle;
    const int S = pl.nStartOrientation ? pl.nStartOrientation : pdev->orientation;
    if (MasterNup(pdev) < 2) {
        // A device 180-degree turn reverses both axes.
        if (Pclxl_NeedsRotate180(pdev) == 1) px = -px, py = -py;
        if (pdev->job.counters.nPage % 2 == 0) {
            // Two-sided even pages reverse one axis: y when short-edge binding matches a portrait
            // start, and x otherwise. Long edge from a portrait start reverses x.
            const bool yAxis = RdmStyle_ShortEdge(style) == (S == DMORIENT_PORTRAIT);
            if (RdmStyle_TwoSided(style)) (yAxis ? py : px) = -(yAxis ? py : px);
        }
        if (pdev->orientation != S) {
            const LONG ox = px, oy = py;
            // A quarter turn maps the offset: on a portrait device (30, -10) becomes (-10, -30).
            if (pdev->orientation == DMORIENT_PORTRAIT) px = oy, py = -ox;
            else px = -oy, py = ox;
        }
    } else {
        // N-up counts sheets, with zero or below counting as the first sheet.
        const int sheet = pdev->job.counters.nSheet > 0 ? pdev->job.counters.nSheet : 1;
        if (sheet % 2 == 0 && RdmStyle_TwoSided(style)) {
            const bool yAxis = RdmStyle_ShortEdge(style) == (pl.nJobOrientation == DMORIENT_PORTRAIT);
            (yAxis ? py : px) = -(yAxis ? py : px);
        }
        // The rotate switch without mirror reverses both axes. So does the mirror switch on odd
        // sheets when the start orientation needs a turn.
        if ((pl.bRotate && !pl.bMirror) || (pl.bMirror && sheet % 2 == 1 && JobCtrl_NeedsRotate180For(pdev, S)))
            px = -px, py = -py;
    }
    *x = px;
    *y = py;
}

void JobCtrl_AlignOffsets(PDEV* pdev, LONG* x, LONG* y) {
    *x = *y = 0;
    const JOBPLACEMENT& pl = pdev->job.placement;
    const RENDERDEVMODE& job = pdev->job.rmJob;
    const RENDERPRIVDEVMODE& p = job.dmPrivate;
    // Applies only when the job is 1-up but the master is N-up.
    if (!(JobNup(pdev) < 2 && MasterNup(pdev) >= 2)) return;
    int a = p.wAlignment;
    const bool qOdd = SheetIndex(pdev, JobNup(pdev)) % 2 == 1;
    const int style = p.bDocumentStyle;
    // The alignment exchanges diagonally, 0 with 3 and 1 with 2, for long-edge odd sheets without
    // bTurn. With bTurn it exchanges except on the long-edge style's odd sheets.
    if ((!pl.bTurn && RdmStyle_LongEdge(style) && qOdd) || (pl.bTurn && !(style == RDM_STYLE_LONG_EDGE && qOdd))) {
        if (a == 0) a = 3;
        else if (a == 3) a = 0;
        else if (a == 1) a = 2;
        else if (a == 2) a = 1;
    }
    if (a == 0) return;
    const LONG W0 = pl.geometry.width, H0 = pl.geometry.height;
    LONG ex = pdev->geometry.width, ey = pdev->geometry.height;
    const bool landscapePage = W0 > H0;
    // The device page is turned to lie like the sheet; a non-square grid then turns it again,
    // because its pages lie across the sheet.
    if ((landscapePage && ex < ey) || (!landscapePage && ex > ey)) std::swap(ex, ey);
    const bool square = pl.nColumns == pl.nRows;
    if (!square) std::swap(ex, ey);
    const int r = Res(job);
    const LONG g = pl.nColumns > pl.nRows ? pl.nColumns : pl.nRows;
    LONG f = 0;
    // Flag 0x4 widens each page by 12 * r dots per grid step, with 5 extra steps for square grids.
    if (p.bNupFlags & 0x4) f = square ? (g + 5) * r * 12 : g * r * 12;
    LONG W = W0, H = H0;
    const LONG move = CurrentShift(pdev);
    // Room made by the image shift is taken off the width or the height before the slack is
    // measured.
    if (ShiftReducesScale(pdev, move, JobCtrl_CellsPerSheet(pdev) > 1)) {
        const bool fromW = SideAcrossFirst(p.wShiftSide) == (pl.nJobOrientation == DMORIENT_LANDSCAPE);
        (fromW ? W : H) -= move;
    }
    const LONG m = JobCtrl_Margin(job);
    const LONG k = pl.nColumns > 0 ? pl.nColumns : 1, n = pl.nRows > 0 ? pl.nRows : 1;
    const double c = pl.dCellScale;
    // The slack is the printable extent less the scaled pages placed along it; alignment 4 takes
    // half a cell's share to centre the page.
    const LONG across = Trunc((W - 2 * m) - static_cast<double>(ex + f - 2 * m) * k * c);
    const LONG down = Trunc((H - 2 * m) - static_cast<double>(ey + f - 2 * m) * n * c);
    switch (a) {
    case 1: *x = across / k; break;
    case 2: *y = down / n; break;
    case 3: *x = across / k, *y = down / n; break;
    case 4: *x = across / (2 * k), *y = down / (2 * n); break;
    default: break;
    }
}
