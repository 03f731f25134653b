// The engine's drawing objects as a driver reads them: path records, clip
// enumeration and clip paths, brushes realised once, transforms, and the
// rectangle regions of the DC layer.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/gdi/draw.h"
#include "platform/gdi/engobj.h"
#include "platform/win32.h"

namespace {

using winsim::FixPoint;

// One enumerated record with its own copy of the flags and points, so the results can be checked
// after enumeration has ended.
struct Record {
    FLONG flags;
    std::vector<POINTFIX> points;
};

// Restarts enumeration, then collects records until PATHOBJ_bEnum returns FALSE. The do-while
// keeps the record delivered with FALSE too, since that is the last one.
std::vector<Record> Records(PATHOBJ* ppo) {
    std::vector<Record> out;
    PATHDATA pd;
    PATHOBJ_vEnumStart(ppo);
    BOOL more;
    do {
        more = PATHOBJ_bEnum(ppo, &pd);
        out.push_back({pd.flags, std::vector<POINTFIX>(pd.pptfx, pd.pptfx + pd.count)});
    } while (more);
    return out;
}

// The first figure is a move, two lines, one Bézier and a close. It comes out as one record of the
// start point plus lines and one record of the three Bézier points, which carries the end and
// close flags. The second figure, a move and one line, fits in one record that both begins and
// ends the subpath.
TEST(EnginePath, RecordsFollowTheFiguresAndTheirKinds) {
    PATHOBJ* ppo = EngCreatePath();
    POINTFIX lines[] = {FixPoint(10, 0), FixPoint(10, 10)};
    POINTFIX curve[] = {FixPoint(5, 20), FixPoint(0, 20), FixPoint(0, 10)};
    ASSERT_TRUE(PATHOBJ_bMoveTo(ppo, FixPoint(0, 0)));
    ASSERT_TRUE(PATHOBJ_bPolyLineTo(ppo, lines, 2));
    ASSERT_TRUE(PATHOBJ_bPolyBezierTo(ppo, curve, 3));
    ASSERT_TRUE(PATHOBJ_bCloseFigure(ppo));
    ASSERT_TRUE(PATHOBJ_bMoveTo(ppo, FixPoint(100, 100)));
    ASSERT_TRUE(PATHOBJ_bPolyLineTo(ppo, lines, 1));
    // A refused call adds nothing: three records remain, not four.
    EXPECT_FALSE(PATHOBJ_bPolyBezierTo(ppo, curve, 2));  // Béziers come in threes
    std::vector<Record> r = Records(ppo);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].flags, static_cast<FLONG>(PD_BEGINSUBPATH | PD_RESETSTYLE));
    EXPECT_EQ(r[0].points.size(), 3u);  // the start point and the lines
    EXPECT_EQ(r[1].flags, static_cast<FLONG>(PD_BEZIERS | PD_ENDSUBPATH | PD_CLOSEFIGURE));
    EXPECT_EQ(r[1].points.size(), 3u);
    EXPECT_EQ(r[2].flags, static_cast<FLONG>(PD_BEGINSUBPATH | PD_RESETSTYLE | PD_ENDSUBPATH));
    // FixPoint stores whole units times 16, so 100 reads back as 1600.
    EXPECT_EQ(r[2].points[0].x, 100 * 16);
    EXPECT_TRUE(ppo->fl & PO_BEZIERS);
    RECTFX bounds;
    // The bounds take in the moveto at (100,100), which gives the right and bottom edges of 1600,
    // and the origin, which gives the left edge of 0.
    PATHOBJ_vGetBounds(ppo, &bounds);
    EXPECT_EQ(bounds.xLeft, 0);
    EXPECT_EQ(bounds.xRight, 100 * 16);
    EXPECT_EQ(bounds.yBottom, 100 * 16);
    EngDeletePath(ppo);
    EXPECT_EQ(winsim::Engine_LivePaths(), 0u);
}

// The start point and nine line points are 10 points; with a limit of 4 they split into 4, 4 and
// 2. The nine Bézier points split into 3, 3 and 3, because a record of 4 would break a triple.
TEST(EnginePath, TheRecordLimitCutsRunsAndKeepsBezierTriples) {
    PATHOBJ* ppo = EngCreatePath();
    std::vector<POINTFIX> pts;
    for (int i = 1; i <= 9; ++i) pts.push_back(FixPoint(i, i));
    PATHOBJ_bMoveTo(ppo, FixPoint(0, 0));
    PATHOBJ_bPolyLineTo(ppo, pts.data(), 9);
    PATHOBJ_bPolyBezierTo(ppo, pts.data(), 9);
    winsim::Path_SetRecordLimit(ppo, 4);
    std::vector<size_t> sizes;
    for (const Record& r : Records(ppo)) sizes.push_back(r.points.size());
    EXPECT_EQ(sizes, (std::vector<size_t>{4, 4, 2, 3, 3, 3}));
    EngDeletePath(ppo);
}

// An empty list with true as the third argument gives a trivial clip with no path; one rectangle
// gives DC_RECT; three give DC_COMPLEX, with bounds that reach the rightmost edge, 30.
TEST(EngineClip, ComplexityEnumerationAndPath) {
    CLIPOBJ* none = winsim::Clip_Create({}, 0, true);
    EXPECT_EQ(none->iDComplexity, DC_TRIVIAL);
    EXPECT_EQ(CLIPOBJ_ppoGetPath(none), nullptr);
    CLIPOBJ* one = winsim::Clip_Create({RECTL{1, 2, 3, 4}}, 5);
    EXPECT_EQ(one->iDComplexity, DC_RECT);
    std::vector<RECTL> rects{{0, 0, 10, 10}, {20, 0, 30, 10}, {0, 20, 10, 30}};
    CLIPOBJ* three = winsim::Clip_Create(rects, 6);
    EXPECT_EQ(three->iDComplexity, DC_COMPLEX);
    EXPECT_EQ(three->rclBounds.right, 30);
    EXPECT_EQ(CLIPOBJ_cEnumStart(three, TRUE, CT_RECTANGLES, CD_ANY, 0), 3u);
    // Laid out like an ENUMRECTS with room for two rectangles, so the three rectangles need two
    // calls. The first call fills two and returns TRUE because one remains; the second gives the
    // third rectangle (top 20) and returns FALSE.
    struct {
        ULONG c;
        RECTL arcl[2];
    } buf;
    EXPECT_TRUE(CLIPOBJ_bEnum(three, sizeof buf, reinterpret_cast<ULONG*>(&buf)));
    EXPECT_EQ(buf.c, 2u);
    EXPECT_FALSE(CLIPOBJ_bEnum(three, sizeof buf, reinterpret_cast<ULONG*>(&buf)));
    EXPECT_EQ(buf.c, 1u);
    EXPECT_EQ(buf.arcl[0].top, 20);
    // The clip path holds one closed figure per rectangle and belongs to the caller, who deletes
    // it with EngDeletePath.
    PATHOBJ* ppo = CLIPOBJ_ppoGetPath(three);
    ASSERT_NE(ppo, nullptr);
    int closed = 0;
    for (const Record& r : Records(ppo)) closed += (r.flags & PD_CLOSEFIGURE) ? 1 : 0;
    EXPECT_EQ(closed, 3);
    EngDeletePath(ppo);
    for (CLIPOBJ* c : {none, one, three}) winsim::Clip_Delete(c);
    // Each call to Clip_NewUniq gives a value different from the one before.
    EXPECT_NE(winsim::Clip_NewUniq(), winsim::Clip_NewUniq());
}

// g_realized counts calls to the realise callback; g_realizeResult sets what the callback returns,
// so the test can drive both success and failure.
int g_realized = 0;
BOOL g_realizeResult = TRUE;

// Checks that the engine passes the hatch index, an 8-pixel-wide pattern bitmap and a translate
// object mapping index 0 to white and 1 to the brush's blue. It allocates and marks a 4-byte
// realisation even when it is about to return FALSE.
BOOL CountingRealize(BRUSHOBJ* pbo, SURFOBJ*, SURFOBJ* pattern, SURFOBJ*, XLATEOBJ* pxlo, ULONG iHatch) {
    ++g_realized;
    EXPECT_EQ(iHatch, static_cast<ULONG>(HS_CROSS));
    EXPECT_EQ(pattern->sizlBitmap.cx, 8);
    // The two colours of a hatch: the background, then the hatch.
    EXPECT_EQ(XLATEOBJ_iXlate(pxlo, 0), RGB(255, 255, 255));
    EXPECT_EQ(XLATEOBJ_iXlate(pxlo, 1), RGB(0, 0, 255));
    auto* p = static_cast<ULONG*>(BRUSHOBJ_pvAllocRbrush(pbo, 4));
    if (p) *p = 0x1234;
    return g_realizeResult;
}

// Each pass asks for the realisation twice and expects one callback, so the result is kept: a
// pointer on success, null on failure, and a failed realisation is not retried. A pattern brush
// has no solid colour (0xFFFFFFFF). A solid brush reports its colour and has no realisation.
TEST(EngineBrush, APatternIsRealisedOnceAndAFailureIsKept) {
    auto pattern = std::make_shared<winsim::BrushPattern>();
    pattern->iHatch = HS_CROSS;
    pattern->foreground = RGB(0, 0, 255);
    g_realized = 0;
    for (BOOL result : {TRUE, FALSE}) {
        g_realizeResult = result;
        BRUSHOBJ* pbo = winsim::Brush_CreatePattern(pattern, &CountingRealize, nullptr);
        EXPECT_EQ(pbo->iSolidColor, 0xFFFFFFFFu);
        void* first = BRUSHOBJ_pvGetRbrush(pbo);
        EXPECT_EQ(BRUSHOBJ_pvGetRbrush(pbo), first);
        EXPECT_EQ(first != nullptr, result == TRUE);
        if (first) {
            EXPECT_EQ(*static_cast<ULONG*>(first), 0x1234u);
        }
        EXPECT_EQ(winsim::Brush_RealizeCount(pbo), 1);
        winsim::Brush_Delete(pbo);
    }
    BRUSHOBJ* solid = winsim::Brush_CreateSolid(RGB(1, 2, 3));
    EXPECT_EQ(BRUSHOBJ_ulGetBrushColor(solid), RGB(1, 2, 3));
    EXPECT_EQ(BRUSHOBJ_pvGetRbrush(solid), nullptr);
    winsim::Brush_Delete(solid);
}

// Passing null for the matrix only classifies the transform. The scale (2,3) maps (10,10) to
// (20,30), and XF_INV_LTOL maps it back.
TEST(EngineXform, KindsAndPoints) {
    XFORMOBJ* id = winsim::Xform_Create(XFORML{1, 0, 0, 1, 0, 0});
    XFORMOBJ* scale = winsim::Xform_Create(XFORML{2, 0, 0, 3, 0, 0});
    EXPECT_EQ(XFORMOBJ_iGetXform(id, nullptr), static_cast<ULONG>(GX_IDENTITY));
    EXPECT_EQ(XFORMOBJ_iGetXform(scale, nullptr), static_cast<ULONG>(GX_SCALE));
    POINTL in{10, 10}, out{};
    ASSERT_TRUE(XFORMOBJ_bApplyXform(scale, XF_LTOL, 1, &in, &out));
    EXPECT_EQ(out.x, 20);
    EXPECT_EQ(out.y, 30);
    ASSERT_TRUE(XFORMOBJ_bApplyXform(scale, XF_INV_LTOL, 1, &out, &in));
    EXPECT_EQ(in.x, 10);
    winsim::Xform_Delete(id);
    winsim::Xform_Delete(scale);
}

// a is (0,0)-(20,20) and b is (10,10)-(30,30), overlapping in (10,10)-(20,20). OR and XOR give L
// shapes boxed by (0,0)-(30,30); AND gives the overlap alone, a simple region; DIFF leaves a's L
// shape, still boxed by (0,0)-(20,20). Each case checks the left and bottom edges.
TEST(Regions, CombinationsGiveDisjointRectangles) {
    struct Case {
        int mode;
        int kind;
        RECT box;
    };
    const Case cases[] = {
        {RGN_OR, COMPLEXREGION, {0, 0, 30, 30}},
        {RGN_AND, SIMPLEREGION, {10, 10, 20, 20}},
        {RGN_DIFF, COMPLEXREGION, {0, 0, 20, 20}},
        {RGN_XOR, COMPLEXREGION, {0, 0, 30, 30}},
    };
    for (const Case& c : cases) {
        HRGN a = CreateRectRgn(0, 0, 20, 20);
        HRGN b = CreateRectRgn(10, 10, 30, 30);
        HRGN d = CreateRectRgn(0, 0, 0, 0);
        EXPECT_EQ(CombineRgn(d, a, b, c.mode), c.kind) << c.mode;
        RECT box;
        EXPECT_EQ(GetRgnBox(d, &box), c.kind);
        EXPECT_EQ(box.left, c.box.left) << c.mode;
        EXPECT_EQ(box.bottom, c.box.bottom) << c.mode;
        for (HRGN r : {a, b, d}) DeleteObject(r);
    }
    // A rectangle of zero width is empty.
    HRGN empty = CreateRectRgn(5, 5, 5, 50);
    RECT box;
    EXPECT_EQ(GetRgnBox(empty, &box), NULLREGION);
    DeleteObject(empty);
    // Null handles make CombineRgn fail with ERROR.
    EXPECT_EQ(CombineRgn(nullptr, nullptr, nullptr, RGN_OR), ERROR);
}

TEST(Pens, StylesAndStockObjects) {
    EXPECT_NE(GetStockObject(BLACK_PEN), nullptr);
    EXPECT_NE(GetStockObject(NULL_BRUSH), nullptr);
    // DeleteObject on a stock object reports success, yet the next GetStockObject still returns
    // one.
    EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH)));  // stock objects stay
    EXPECT_NE(GetStockObject(WHITE_BRUSH), nullptr);
    // Pen style 99, hatch style 6 and a null DIB pattern are each refused with a null handle.
    EXPECT_EQ(CreatePen(99, 1, 0), nullptr);
    LOGBRUSH lb{BS_SOLID, 0, 0};
    const DWORD style[] = {2, 2};
    EXPECT_EQ(ExtCreatePen(PS_COSMETIC | PS_USERSTYLE, 3, &lb, 2, style), nullptr);  // cosmetic pens are 1 wide
    HPEN user = ExtCreatePen(PS_COSMETIC | PS_USERSTYLE, 1, &lb, 2, style);
    EXPECT_NE(user, nullptr);
    EXPECT_EQ(CreateHatchBrush(6, 0), nullptr);
    EXPECT_EQ(CreateDIBPatternBrushPt(nullptr, DIB_RGB_COLORS), nullptr);
    DeleteObject(user);
}

}  // namespace
