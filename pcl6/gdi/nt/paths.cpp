// Vector paths: the path hooks, the path writer and the cosmetic line
// attributes.
#include "pcl6/gdi/nt/paths.h"

#include <cstring>

#include "pcl6/gdi/nt/brush.h"
#include "pcl6/gdi/nt/enable.h"
#include "pcl6/gdi/nt/ntcolor.h"
#include "pcl6/gdi/nt/pclxlnt.h"
#include "pcl6/gdi/pclxl.h"
#include "pcl6/gdi/pdev.h"
#include "pcl6/gdi/util.h"

namespace {

// Largest magnitude a written coordinate or step may have: Pixel clamps to ±32767, and ClassOf
// sends any step beyond it to an absolute run.
constexpr LONG kMaxCoordinate = 32767;
// Bit of Pclxl_DebugFlags that turns on the frame DebugOutline draws around a rectangular clip.
constexpr BYTE kDebugOutline = 0x40;

// A 28.4 coordinate as a device pixel (rounded towards minus infinity),
// clamped to the 16-bit range.
LONG Pixel(FIX v) {
    // The arithmetic shift drops the four fraction bits, so -8 (minus one half) becomes -1 and 40
    // (2.5) becomes 2.
    LONG p = v >> 4;
    return p < -kMaxCoordinate ? -kMaxCoordinate : p > kMaxCoordinate ? kMaxCoordinate : p;
}
// True when the pixel of the 28.4 value falls outside -32766..32767, so a value whose pixel is
// -32767 already counts as outside.
bool Outside(FIX v) { return v < -0x7FFE0 || v >= 0x80000; }

// Ordered from narrowest to widest so that WriteBeziers can take the widest class of a curve's
// three points with >.
enum PointClass { kByteStep, kWordStep, kAbsolute };

// Points collected into runs of one class, written when the class changes or
// the scratch area is full.
class RunWriter {
public:
    // Points go straight into the PDEV's abPoints scratch area, which holds PATHS_MAX_POINTS
    // points of 4 bytes.
    RunWriter(PDEV* pdev, bool bezier) : pdev_(pdev), bezier_(bezier), buf_(pdev->job.path.abPoints) {}
    // Writing the last run on destruction sends a caller's final points to the spool when its
    // writer leaves scope.
    ~RunWriter() { Flush(); }

    // Room for n more points of class c in the current run (flushing first
    // when needed).
    void Reserve(PointClass c, DWORD n) {
        // A run holds one class only, because the operator's PointType covers all of its points;
        // flushing when count_ + n would pass PATHS_MAX_POINTS keeps the run within abPoints.
        if (count_ && (c != class_ || count_ + n > PATHS_MAX_POINTS)) Flush();
        class_ = c;
    }
    void Add(LONG x, LONG y) {
        // Byte steps take 2 bytes a point, while word steps and absolute points take 4, with each
        // coordinate stored low byte first.
        BYTE* p = buf_ + count_ * (class_ == kByteStep ? 2 : 4);
        if (class_ == kByteStep) {
            p[0] = static_cast<BYTE>(x), p[1] = static_cast<BYTE>(y);
        } else {
            p[0] = static_cast<BYTE>(x), p[1] = static_cast<BYTE>(x >> 8);
            p[2] = static_cast<BYTE>(y), p[3] = static_cast<BYTE>(y >> 8);
        }
        ++count_;
    }
    void Flush() {
        if (!count_) return;
        // Absolute runs use the plain path operators and step runs the relative ones; the writer's
        // bezier_ flag chooses between line and curve.
        BYTE op = class_ == kAbsolute ? (bezier_ ? PXO_BezierPath : PXO_LinePath)
                                      : (bezier_ ? PXO_BezierRelPath : PXO_LineRelPath);
        // Only byte steps are sent as PXE_eSByte; word steps and absolute points share
        // PXE_eSInt16.
        Paths_WritePoints(pdev_, count_, class_ == kByteStep ? PXE_eSByte : PXE_eSInt16, op, buf_);
        count_ = 0;
    }

private:
    PDEV* pdev_;
    bool bezier_;
    BYTE* buf_;
    DWORD count_ = 0;
    PointClass class_ = kByteStep;
};

// Example: a step of (100, -128) is a byte step, (200, 0) is a word step and (40000, 0) is
// absolute.
PointClass ClassOf(LONG dx, LONG dy) {
    if (dx < -kMaxCoordinate || dx > kMaxCoordinate || dy < -kMaxCoordinate || dy > kMaxCoordinate) return kAbsolute;
    if (dx >= -128 && dx <= 127 && dy >= -128 && dy <= 127) return kByteStep;
    return kWordStep;
}

// Writes n line points as steps from cur, or as absolute points, and leaves cur at the last
// point's pixel for the next record.
void WriteLines(PDEV* pdev, const POINTFIX* pts, ULONG n, POINTL& cur) {
    RunWriter w(pdev, false);
    // Points are taken in blocks of PATHS_MAX_POINTS, and any out-of-range point in a block makes
    // the whole block absolute.
    for (ULONG start = 0; start < n; start += PATHS_MAX_POINTS) {
        // Example with n = 3200: the blocks are 0..1500, 1500..3000 and 3000..3200.
        ULONG end = n - start < PATHS_MAX_POINTS ? n : start + PATHS_MAX_POINTS;
        bool absolute = false;
        for (ULONG i = start; i < end && !absolute; ++i) absolute = Outside(pts[i].x) || Outside(pts[i].y);
        for (ULONG i = start; i < end; ++i) {
            POINTL p{Pixel(pts[i].x), Pixel(pts[i].y)};
            // Steps are measured between clamped pixels, so the running sum of steps stays at the
            // pixel cur holds.
            PointClass c = absolute ? kAbsolute : ClassOf(p.x - cur.x, p.y - cur.y);
            w.Reserve(c, 1);
            if (c == kAbsolute) w.Add(p.x, p.y);
            else w.Add(p.x - cur.x, p.y - cur.y);
            // cur moves even after an absolute point, so the next step is taken from this point's
            // pixel.
            cur = p;
        }
    }
}

// Each curve is three points; a remainder of one or two points is not written, and Paths_WritePath
// refuses such counts before calling here.
void WriteBeziers(PDEV* pdev, const POINTFIX* pts, ULONG n, POINTL& cur) {
    RunWriter w(pdev, true);
    for (ULONG i = 0; i + 2 < n; i += 3) {
        POINTL p[3];
        // The curve's class is the class of its widest point, because all three points go into one
        // run.
        PointClass c = kByteStep;
        for (int k = 0; k < 3; ++k) {
            p[k] = POINTL{Pixel(pts[i + k].x), Pixel(pts[i + k].y)};
            // Steps from the start of the curve; a point beyond the 16-bit
            // range is clamped like a line's point, never wrapped.
            bool outside = Outside(pts[i + k].x) || Outside(pts[i + k].y);
            PointClass pc = outside ? kAbsolute : ClassOf(p[k].x - cur.x, p[k].y - cur.y);
            if (pc > c) c = pc;
        }
        w.Reserve(c, 3);
        for (int k = 0; k < 3; ++k) {
            // All three steps are measured from cur at the curve's start, not from the previous
            // control point.
            if (c == kAbsolute) w.Add(p[k].x, p[k].y);
            else w.Add(p[k].x - cur.x, p[k].y - cur.y);
        }
        // The curve's end point becomes cur for the next curve.
        cur = p[2];
    }
}

// The PDEV's PCL XL bounds of a path: left and top floored, right and bottom
// by the hook's rule.
RECTL BoundsOf(PATHOBJ* ppo, bool stroke) {
    RECTFX b;
    PATHOBJ_vGetBounds(ppo, &b);
    // Example: an xLeft of 0x35 (3.3125) gives a left of 3.
    RECTL r{b.xLeft >> 4, b.yTop >> 4, 0, 0};
    if (stroke) {
        // The edge is widened to 64 bits before one pixel is added, so a right edge near LONG's
        // limit cannot overflow; 0x35 gives (53 + 16) >> 4 = 4.
        r.right = static_cast<LONG>((static_cast<LONGLONG>(b.xRight) + 16) >> 4);
        r.bottom = static_cast<LONG>((static_cast<LONGLONG>(b.yBottom) + 16) >> 4);
    } else {
        // Here the pixel of the edge plus one is computed in 32 bits; 0x35 gives 3 + 1 = 4.
        r.right = (b.xRight >> 4) + 1;
        r.bottom = (b.yBottom >> 4) + 1;
    }
    return r;
}

// Whether drawing the path can show anything: it has a segment, and its
// bounds (with room for the widest cosmetic pen) meet the printable page and
// the clip.  Nothing is written for a path that cannot.
bool Visible(PDEV* pdev, PATHOBJ* ppo, CLIPOBJ* pco, const RECTL& bounds) {
    bool segment = false;
    PATHDATA pd;
    PATHOBJ_vEnumStart(ppo);
    BOOL more;
    // Enumeration stops at the first record with a point beyond a subpath's starting point, so a
    // lone move-to does not count as a segment.
    do {
        more = PATHOBJ_bEnum(ppo, &pd);
        ULONG skip = (pd.flags & PD_BEGINSUBPATH) ? 1 : 0;
        if (pd.count > skip) segment = true;
    } while (more && !segment);
    if (!segment) return false;
    const PAPERGEOMETRY& g = pdev->geometry;
    const LONG slack = 256;
    // The 64-bit sums keep the slack from overflowing bounds near LONG's limits; the page test
    // uses the printable size, which is width and height less both margins.
    LONGLONG l = static_cast<LONGLONG>(bounds.left) - slack, t = static_cast<LONGLONG>(bounds.top) - slack;
    LONGLONG r = static_cast<LONGLONG>(bounds.right) + slack, b = static_cast<LONGLONG>(bounds.bottom) + slack;
    if (r <= 0 || b <= 0 || l >= g.width - g.left - g.right || t >= g.height - g.top - g.bottom) return false;
    // A trivial clip adds no test; otherwise the clip's bounding rectangle must be nonempty and
    // must meet the widened bounds.
    if (pco && pco->iDComplexity != DC_TRIVIAL) {
        const RECTL& c = pco->rclBounds;
        if (c.right <= c.left || c.bottom <= c.top) return false;
        if (r <= c.left || b <= c.top || l >= c.right || t >= c.bottom) return false;
    }
    return true;
}

// Reports the failure, sets ERROR_INVALID_PARAMETER and returns FALSE, so the fill hooks can
// return its result directly.
BOOL ReportPathFailure(PDEV* pdev) {
    Gx_ReportError(pdev, "paths", __LINE__);
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

// The frame is drawn only for a rectangular clip and only when the debug flag bit is set.
void DebugOutline(PDEV* pdev, CLIPOBJ* pco) {
    if (pco && pco->iDComplexity == DC_RECT && (Pclxl_DebugFlags(pdev) & kDebugOutline))
        Gx_DrawDebugFrame(pdev, 6, &pco->rclBounds);
}

// The mix's second byte decides transparency: a value of 11 there gives transparent, and any other
// value gives opaque.
LONG TxOfMix(MIX mix) { return ((mix >> 8) & 0xFF) == 11 ? GX_TX_TRANSPARENT : GX_TX_OPAQUE; }

}  // namespace

// The point count is written as UINT16, and callers pass at most PATHS_MAX_POINTS.
void Paths_WritePoints(PDEV* pdev, DWORD count, BYTE pointType, BYTE op, const BYTE* points) {
    DWORD bytes = count * (pointType == PXE_eSByte ? 2 : 4);
    Pclxl_WriteAttr(pdev, static_cast<LONG>(count), PXA_NumberOfPoints, PXS_UINT16);
    Pclxl_WriteAttr(pdev, pointType, PXA_PointType, PXS_UBYTE);
    Pclxl_WriteOp(pdev, op);
    Pclxl_WriteDataLength(pdev, bytes);
    Spool_Write(pdev, points, bytes);
}

BOOL Paths_WritePath(PDEV* pdev, PATHOBJ* ppo, BOOL* written) {
    *written = FALSE;
    Pclxl_NewPath(pdev);
    // cur is the pixel of the last written point, and start is the subpath's first point, to which
    // cur returns after a close.
    POINTL cur{0, 0}, start{0, 0};
    PATHDATA pd;
    PATHOBJ_vEnumStart(ppo);
    BOOL more;
    do {
        more = PATHOBJ_bEnum(ppo, &pd);
        const POINTFIX* pts = pd.pptfx;
        // A record without a point array is treated as having no points.
        ULONG n = pts ? pd.count : 0;
        if ((pd.flags & PD_BEGINSUBPATH) && n > 0) {
            // The first point of a new subpath only moves the cursor and is not a segment.
            start = cur = POINTL{Pixel(pts[0].x), Pixel(pts[0].y)};
            Pclxl_SetCursor(pdev, cur.x, cur.y);
            ++pts, --n;
        }
        if (pd.flags & PD_BEZIERS) {
            // The check runs after the move-to is taken off, so a record that starts a subpath
            // needs 1 + 3k points; the NewPath already written stays in the spool.
            if (n % 3) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return FALSE;
            }
            WriteBeziers(pdev, pts, n, cur);
        } else {
            WriteLines(pdev, pts, n, cur);
        }
        // *written is set only when some point beyond a move-to was written.
        if (n) *written = TRUE;
        // A subpath is closed only when both flags are set on the same record.
        if ((pd.flags & (PD_ENDSUBPATH | PD_CLOSEFIGURE)) == (PD_ENDSUBPATH | PD_CLOSEFIGURE)) {
            Pclxl_WriteOp(pdev, PXO_CloseSubPath);
            cur = start;
        }
    } while (more);
    return TRUE;
}

// Leaves an empty dash with no offset, so a second call finds nothing to free.
void Paths_FreeDash(PDEV* pdev) {
    if (pdev->job.path.pDash) GlobalFree(pdev->job.path.pDash);
    pdev->job.path.pDash = nullptr;
    pdev->job.path.cDash = 0;
    pdev->job.path.lDashOffset = 0;
}

void Paths_WriteLineDash(PDEV* pdev) {
    PATHBUFFER& p = pdev->job.path;
    bool small = true;
    // The byte-array form is used only when every element is below 256; otherwise each element
    // goes as two bytes, low byte first.
    for (DWORD i = 0; i < p.cDash; ++i) small = small && p.pDash[i] < 256;
    // If the array header is not written, nothing else of the dash is written.
    if (!Pclxl_WriteArrayHeader(pdev, small ? PXT_UByteArray : PXT_SInt16Array, p.cDash)) return;
    BYTE chunk[256];
    DWORD used = 0;
    for (DWORD i = 0; i < p.cDash; ++i) {
        chunk[used++] = static_cast<BYTE>(p.pDash[i]);
        if (!small) chunk[used++] = static_cast<BYTE>(p.pDash[i] >> 8);
        // The chunk is written when fewer than two bytes remain in it or at the last element, so
        // one more two-byte element always fits.
        if (used + 2 > sizeof chunk || i + 1 == p.cDash) {
            Spool_Write(pdev, chunk, used);
            used = 0;
        }
    }
    // The array just written is then tagged as the LineDashStyle attribute.
    const BYTE id[2] = {PXT_AttrUByte, PXA_LineDashStyle};
    Spool_Write(pdev, id, sizeof id);
    // A zero offset is left out.
    if (p.lDashOffset != 0) Pclxl_WriteAttr(pdev, p.lDashOffset, PXA_DashOffset, PXS_SINT16);
    Pclxl_WriteOp(pdev, PXO_SetLineDash);
    Gx_SetPenStyle(pdev, 7);  // the dash kind becomes custom
}

BOOL Paths_SetLineAttributes(PDEV* pdev, LINEATTRS* pla) {
    // Geometric lines and a missing LINEATTRS are refused, which makes the hooks return FALSE.
    if (!pla || (pla->fl & LA_GEOMETRIC)) return FALSE;
    // Only the low byte of the width is used, and zero becomes 1; for example, 0x103 gives 3.
    LONG width = pla->elWidth.l & 0xFF;
    Gx_SetPenWidth(pdev, width ? width : 1);
    pdev->job.path.bAlternateLine = (pla->fl & LA_ALTERNATE) ? 1 : 0;
    // Alternate lines and lines without a style array get pen style 0, and the stored dash stays
    // in place.
    if ((pla->fl & LA_ALTERNATE) || !pla->pstyle || pla->cstyle == 0) {
        Gx_SetPenStyle(pdev, 0);
        return TRUE;
    }
    if (pla->cstyle > 0xFFFF) {
        Gx_ReportError(pdev, "paths", __LINE__);
        return FALSE;
    }
    // The style unit grows with the resolution index: index 0 gives 12 pixels and index 1 gives
    // 24.
    LONG unit = PATHS_DASH_UNIT * (1 + pdev->job.rmJob.dmPrivate.bResolutionIndex);
    auto* dash = static_cast<WORD*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, pla->cstyle * sizeof(WORD)));
    if (!dash) {
        Gx_ReportError(pdev, "paths", __LINE__);
        return FALSE;
    }
    // Example with a unit of 24: element 3 becomes 72 pixels, and element 2000 (48000) is held at
    // 0x7FFF.
    for (ULONG i = 0; i < pla->cstyle; ++i) {
        // Elements longer than the dash format holds are kept at its limit.
        LONG v = (pla->pstyle[i].l & 0xFFFF) * unit;
        dash[i] = static_cast<WORD>(v > 0x7FFF ? 0x7FFF : v);
    }
    // The old dash is freed only after the new one is built, so a failed allocation keeps the old
    // dash.
    Paths_FreeDash(pdev);
    pdev->job.path.pDash = dash;
    pdev->job.path.cDash = pla->cstyle;
    // The style state is scaled by the same unit and clamped to ±0x7FFF for the SINT16 DashOffset
    // attribute.
    LONGLONG offset = static_cast<LONGLONG>(pla->elStyleState.l) * unit;
    pdev->job.path.lDashOffset = static_cast<LONG>(offset > 0x7FFF ? 0x7FFF : offset < -0x7FFF ? -0x7FFF : offset);
    // The dash is written at once, so the stored and written dash match.
    Paths_WriteLineDash(pdev);
    return TRUE;
}

BOOL DrvStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ*, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                   LINEATTRS* plineattrs, MIX mix) {
    PDEV* pdev;
    int go = NtColor_BeginDrawing(pso, GX_KIND_GRAPHICS, DRAWDBG_PATHS, CHECK_PATH, &pdev);
    // Any result other than DRAW_GO ends the hook: DRAW_SKIP returns TRUE, and anything else
    // returns FALSE.
    if (go != DRAW_GO) return go == DRAW_SKIP;
    if (!ppo) return FALSE;
    BYTE rop = Brush_MixToRop3(mix);
    // Rop3 0xAA leaves the destination unchanged, so nothing is drawn.
    if (rop == 0xAA) return TRUE;
    if (plineattrs && (plineattrs->fl & LA_GEOMETRIC)) return FALSE;
    RECTL bounds = BoundsOf(ppo, true);
    if (!Visible(pdev, ppo, pco, bounds)) return TRUE;
    BRUSHOBJ black{};
    if (rop == 0x55) {
        // Inverting the destination: drawn with a black pen.
        rop = 0x7F;
        // A pen whose solid colour is already 0 is kept; any other pen, or none, is replaced by a
        // zero-initialised BRUSHOBJ, whose iSolidColor is 0.
        if (!pbo || pbo->iSolidColor != 0) pbo = &black;
    }
    if (!Paths_SetLineAttributes(pdev, plineattrs)) return FALSE;
    LONG tx = TxOfMix(mix);
    Gx_SetRop(pdev, rop, tx, tx, 3);
    // The stroke selects a pen and a null brush, so the path is outlined but not filled.
    Brush_Select(pdev, pbo, pptlBrushOrg, BRUSH_FOR_PEN);
    Gx_SetNullBrush(pdev);
    // The bounds serve as both the rectangle and the target, so a clip rectangle that holds the
    // whole path is not written.
    TextOut_SetClip(pdev, pco, &bounds, &bounds);
    BOOL written;
    if (!Paths_WritePath(pdev, ppo, &written)) {
        Gx_ReportError(pdev, "paths", __LINE__);
        return FALSE;
    }
    // PaintPath is written only when the path had a segment.
    if (written) Pclxl_WriteOp(pdev, PXO_PaintPath);
    else Util_Trace("test3\n");
    DebugOutline(pdev, pco);
    return TRUE;
}

BOOL DrvFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                 FLONG flOptions) {
    PDEV* pdev;
    int go = NtColor_BeginDrawing(pso, GX_KIND_GRAPHICS, DRAWDBG_PATHS, CHECK_PATH, &pdev);
    if (go != DRAW_GO) return go == DRAW_SKIP;
    if (!ppo) return FALSE;
    RECTL bounds = BoundsOf(ppo, false);
    if (!Visible(pdev, ppo, pco, bounds)) return TRUE;
    TextOut_SetClip(pdev, pco, &bounds, &bounds);
    LONG tx = TxOfMix(mix);
    Gx_SetRop(pdev, Brush_MixToRop3(mix), tx, tx, 3);
    // 0 selects the winding rule and 1 selects alternate (even-odd) filling.
    Gx_SetFillMode(pdev, (flOptions & FP_WINDINGMODE) ? 0 : 1);
    // A null pen means only the interior is painted.
    Gx_SetNullPen(pdev);
    Brush_Select(pdev, pbo, pptlBrushOrg, BRUSH_FOR_BRUSH);
    BOOL written;
    if (!Paths_WritePath(pdev, ppo, &written)) return ReportPathFailure(pdev);
    // Unlike the stroke hook, this writes PaintPath even when no segment was written.
    Pclxl_WriteOp(pdev, PXO_PaintPath);
    DebugOutline(pdev, pco);
    return TRUE;
}

BOOL DrvStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ*, BRUSHOBJ* pboStroke,
                          LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                          FLONG flOptions) {
    PDEV* pdev;
    int go = NtColor_BeginDrawing(pso, GX_KIND_GRAPHICS, DRAWDBG_PATHS, CHECK_PATH, &pdev);
    if (go != DRAW_GO) return go == DRAW_SKIP;
    if (!ppo) return FALSE;
    if (plineattrs && (plineattrs->fl & LA_GEOMETRIC)) return FALSE;
    RECTL bounds = BoundsOf(ppo, false);
    if (!Visible(pdev, ppo, pco, bounds)) return TRUE;
    if (!Paths_SetLineAttributes(pdev, plineattrs)) return FALSE;
    LONG tx = TxOfMix(mixFill);
    // The rop and transparency come from the fill mix only.
    Gx_SetRop(pdev, Brush_MixToRop3(mixFill), tx, tx, 3);
    Gx_SetFillMode(pdev, (flOptions & FP_WINDINGMODE) ? 0 : 1);
    Brush_Select(pdev, pboStroke, pptlBrushOrg, BRUSH_FOR_PEN);
    // Both pen and brush are selected, so the single PaintPath strokes and fills.
    Brush_Select(pdev, pboFill, pptlBrushOrg, BRUSH_FOR_BRUSH);
    TextOut_SetClip(pdev, pco, &bounds, &bounds);
    BOOL written;
    if (!Paths_WritePath(pdev, ppo, &written)) return ReportPathFailure(pdev);
    Pclxl_WriteOp(pdev, PXO_PaintPath);
    DebugOutline(pdev, pco);
    return TRUE;
}
