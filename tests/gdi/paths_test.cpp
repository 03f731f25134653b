// The path hooks and the path writer: point classes and runs, clamping,
// closing, line attributes, raster operations, fill modes, the clip of the
// drawing hooks, and degenerate input that must write nothing.
#include <gtest/gtest.h>

#include "draw_fixture.h"
#include "pcl6/gdi/gx.h"
#include "pcl6/gdi/nt/brush.h"
#include "pcl6/gdi/nt/paths.h"
#include "pcl6/gdi/nt/pclxlnt.h"

namespace {

using winsim::Brush_CreateSolid;
using winsim::Brush_Delete;
using winsim::Clip_Create;
using winsim::Clip_Delete;

// Only elWidth.l is set; the other fields are value-initialized, so fl carries no flags and the
// width is read as an integer. Tests set fl, the style array or elWidth.e on the copy they get
// back.
LINEATTRS Cosmetic(LONG width = 1) {
    LINEATTRS la{};
    la.elWidth.l = width;
    return la;
}

// The helpers build a PATHOBJ with MakePath and pass it to one drawing hook on the fixture's
// surface. They free the brush and the path before returning, so every call leaves no objects
// behind. The hook's BOOL is handed back so that refusals can be checked; the written output is
// then read with Decode, Listing or Take.
class PathsTest : public DrawTest {
protected:
    // Strokes a path of figures with a black cosmetic pen.
    BOOL Stroke(const std::vector<Fig>& figures, MIX mix = R2_COPYPEN | (R2_COPYPEN << 8), CLIPOBJ* pco = nullptr,
                LINEATTRS la = Cosmetic()) {
        PATHOBJ* ppo = MakePath(figures);
        BRUSHOBJ* pen = Brush_CreateSolid(0);
        // The mix holds the foreground ROP2 in its low byte and the background ROP2 in the next
        // byte, as the default R2_COPYPEN | (R2_COPYPEN << 8) shows.
        BOOL ok = DrvStrokePath(&surface, ppo, pco, nullptr, pen, nullptr, &la, mix);
        Brush_Delete(pen);
        EngDeletePath(ppo);
        return ok;
    }
    // The fill is always a solid blue brush with a copy-pen mix. options is FP_ALTERNATEMODE or
    // FP_WINDINGMODE, which FillModesAndPenOfAFill shows being written as eEvenOdd or
    // eNonZeroWinding.
    BOOL Fill(const std::vector<Fig>& figures, FLONG options, CLIPOBJ* pco = nullptr) {
        PATHOBJ* ppo = MakePath(figures);
        BRUSHOBJ* brush = Brush_CreateSolid(RGB(0, 0, 255));
        BOOL ok = DrvFillPath(&surface, ppo, pco, brush, nullptr, R2_COPYPEN | (R2_COPYPEN << 8), options);
        Brush_Delete(brush);
        EngDeletePath(ppo);
        return ok;
    }
    // The operators of the last path written, from its NewPath on.
    std::vector<const pxl::Operator*> PathOps(const pxl::Job& job) {
        // Every NewPath clears what has been gathered, so only the operators from the last NewPath
        // to the end of the job remain, including a PaintPath after it. A job without NewPath is
        // returned whole. The pointers point into job.ops, so job must outlive the result.
        std::vector<const pxl::Operator*> out;
        for (const auto& op : job.ops) {
            if (op.name == "NewPath") out.clear();
            out.push_back(&op);
        }
        return out;
    }
};

// The point runs of a path: (operator, point type, points) in order.
struct PointRun {
    // Name of the operator that carries the run.
    std::string op;
    // Value of its PointType attribute.
    int pointType;
    // Value of its NumberOfPoints attribute.
    int points;
    // The defaulted equality lets EXPECT_EQ compare whole vectors of runs, and operator<< below
    // prints a run as op/type/points in failure messages.
    bool operator==(const PointRun&) const = default;
};
std::ostream& operator<<(std::ostream& os, const PointRun& r) {
    return os << r.op << "/" << r.pointType << "/" << r.points;
}

std::vector<PointRun> Runs(const pxl::Job& job) {
    // Only operators that carry both NumberOfPoints and PointType are taken, in job order; all
    // other operators are skipped.
    std::vector<PointRun> runs;
    for (const auto& op : job.ops) {
        const pxl::Attribute* n = op.Find("NumberOfPoints");
        const pxl::Attribute* t = op.Find("PointType");
        if (!n || !t) continue;
        runs.push_back({op.name, static_cast<int>(t->value.Int()), static_cast<int>(n->value.Int())});
        // A run's embedded data must hold exactly its points: 2 bytes per point for PointType 1
        // and 4 for any other type. So 3 points of type 1 need 6 bytes, and 3 of type 3 need 12.
        EXPECT_EQ(op.data.size(), static_cast<size_t>(n->value.Int() * (t->value.Int() == 1 ? 2 : 4))) << op.name;
    }
    return runs;
}

// Signed 16-bit pairs of a run's data.
std::vector<std::pair<int, int>> Pairs16(const pxl::Operator& op) {
    std::vector<std::pair<int, int>> out;
    // Each point is two little-endian signed 16-bit values, 4 bytes in all; a tail shorter than 4
    // bytes is dropped. For example FF 7F 64 00 gives (32767, 100), and 01 80 gives -32767.
    for (size_t i = 0; i + 3 < op.data.size(); i += 4)
        out.push_back({static_cast<int16_t>(op.data[i] | op.data[i + 1] << 8),
                       static_cast<int16_t>(op.data[i + 2] | op.data[i + 3] << 8)});
    return out;
}

TEST_F(PathsTest, PointsAreWrittenInRunsOfTheirClass) {
    struct Case {
        const char* name;
        std::vector<Fig> figures;
        std::vector<PointRun> runs;
    };
    std::vector<POINTL> longLine{{10, 10}};
    // 3201 points: a start point and 3200 steps that move y by 1 and x by +5 or -5 in turn. The
    // 3200 relative points must come out as runs of 1500, 1500 and 200.
    for (int i = 1; i <= 3200; ++i) longLine.push_back({10 + (i % 2) * 5, 10 + i});
    // The first point of a figure becomes the cursor, so four points give a run of three. In these
    // cases a single step too large for the short class makes a run of its own. A point past 32767
    // turns the whole figure into one absolute LinePath, while a step past the 16-bit range
    // affects only the points up to it.
    const Case cases[] = {
        {"steps of 5 pixels", {{{{100, 100}, {105, 100}, {110, 100}, {110, 105}}}}, {{"LineRelPath", 1, 3}}},
        {"a 200-pixel step in short ones",
         {{{{100, 100}, {105, 100}, {110, 100}, {310, 100}, {315, 100}}}},
         {{"LineRelPath", 1, 2}, {"LineRelPath", 3, 1}, {"LineRelPath", 1, 1}}},
        {"a point beyond 32767 pixels", {{{{100, 100}, {105, 100}, {40000, 100}, {110, 100}}}}, {{"LinePath", 3, 3}}},
        {"a step beyond the 16-bit range",
         {{{{-20000, 100}, {20000, 100}, {20005, 100}}}},
         {{"LinePath", 3, 1}, {"LineRelPath", 1, 1}}},
        {"short Béziers", {{{{100, 100}, {110, 90}, {120, 90}, {130, 100}}, false, true}}, {{"BezierRelPath", 1, 3}}},
        {"a long Bézier", {{{{100, 100}, {300, 90}, {400, 90}, {500, 100}}, false, true}}, {{"BezierRelPath", 3, 3}}},
        {"runs of at most 1500 points",
         {{longLine}},
         {{"LineRelPath", 1, 1500}, {"LineRelPath", 1, 1500}, {"LineRelPath", 1, 200}}},
    };
    for (const Case& c : cases) {
        // All cases share the fixture's job; Decode is read after each stroke.
        ASSERT_TRUE(Stroke(c.figures)) << c.name;
        EXPECT_EQ(Runs(Decode()), c.runs) << c.name;
    }
}

TEST_F(PathsTest, CoordinatesBeyondTheRangeAreClampedNotWrapped) {
    // Lines and Béziers alike: absolute points at the limit of the 16-bit range.
    ASSERT_TRUE(Stroke({{{{100, 100}, {50000, 100}, {50000, -40000}, {100, 200}}}}));
    pxl::Job lines = Decode();
    ASSERT_EQ(lines.OpsNamed("LinePath").size(), 1u);
    EXPECT_EQ(Pairs16(*lines.OpsNamed("LinePath")[0]),
              (std::vector<std::pair<int, int>>{{32767, 100}, {32767, -32767}, {100, 200}}));
    // The second Fig field is false and the third is true, as in the Bézier cases above. The one
    // absolute BezierPath holds the two control points and the end, with 40000 clamped to 32767.
    ASSERT_TRUE(Stroke({{{{100, 100}, {200, 200}, {40000, 300}, {300, 100}}, false, true}}));
    pxl::Job curves = Decode();
    ASSERT_EQ(curves.OpsNamed("BezierPath").size(), 1u);
    EXPECT_EQ(Pairs16(*curves.OpsNamed("BezierPath")[0]),
              (std::vector<std::pair<int, int>>{{200, 200}, {32767, 300}, {300, 100}}));
}

TEST_F(PathsTest, SubpathsStartAtTheirCursorAndClosedOnesClose) {
    // Two figures: a closed square and an open two-point line. Only the closed one must get a
    // CloseSubPath, and each figure starts with its own SetCursor.
    ASSERT_TRUE(Fill({{{{100, 100}, {200, 100}, {200, 200}, {100, 200}}, true}, {{{300, 300}, {310, 310}}}},
                     FP_ALTERNATEMODE));
    pxl::Job job = Decode();
    std::vector<std::string> names;
    for (const auto* op : PathOps(job)) names.push_back(op->name);
    EXPECT_EQ(names, (std::vector<std::string>{"NewPath", "SetCursor", "LineRelPath", "CloseSubPath", "SetCursor",
                                               "LineRelPath", "PaintPath"}));
    auto cursors = job.OpsNamed("SetCursor");
    ASSERT_EQ(cursors.size(), 2u);
    // Int(0) is the first component, x, of the second figure's start point.
    EXPECT_EQ(cursors[1]->Find("Point")->value.Int(0), 300);
}

TEST_F(PathsTest, CosmeticLineAttributes) {
    LINEATTRS zero = Cosmetic(0);
    ASSERT_TRUE(Stroke({{{{100, 100}, {200, 100}}}}, R2_COPYPEN | R2_COPYPEN << 8, nullptr, zero));
    // A cosmetic width of 0 is written as a pen width of 1.
    EXPECT_NE(Listing().find("SetPenWidth PenWidth=1\n"), std::string::npos);

    FLOAT_LONG style[2];
    style[0].l = 3;
    style[1].l = 1;
    LINEATTRS dashed = Cosmetic();
    dashed.fl = LA_STYLED;
    dashed.cstyle = 2;
    dashed.pstyle = style;
    ASSERT_TRUE(Stroke({{{{100, 100}, {200, 100}}}}, R2_COPYPEN | R2_COPYPEN << 8, nullptr, dashed));
    // A style of 3, 1 is written as 36 12, which is 12 written units per style unit in this job.
    EXPECT_NE(Listing().find("SetLineDash LineDashStyle=[36 12]\n"), std::string::npos);
    // The same dash again is written again (the width step made it solid).
    ASSERT_TRUE(Stroke({{{{100, 100}, {200, 100}}}}, R2_COPYPEN | R2_COPYPEN << 8, nullptr, dashed));
    std::string again = Listing();
    EXPECT_NE(again.find("SetLineDash SolidLine=0\n"), std::string::npos);
    EXPECT_NE(again.find("SetLineDash LineDashStyle=[36 12]\n"), std::string::npos);

    // A new monochrome job with a different second argument. The same style then comes out as 72
    // 24, 24 units per style unit, and elStyleState 2 becomes DashOffset 48 (2 x 24).
    Job(DMCOLOR_MONOCHROME, 1);
    dashed.elStyleState.l = 2;
    ASSERT_TRUE(Stroke({{{{100, 100}, {200, 100}}}}, R2_COPYPEN | R2_COPYPEN << 8, nullptr, dashed));
    EXPECT_NE(Listing().find("SetLineDash LineDashStyle=[72 24] DashOffset=48\n"), std::string::npos);

    LINEATTRS wide = Cosmetic();
    wide.fl = LA_GEOMETRIC;
    wide.elWidth.e = 5;
    // A geometric pen is refused: the hook returns FALSE and nothing is written.
    EXPECT_FALSE(Stroke({{{{100, 100}, {200, 100}}}}, R2_COPYPEN | R2_COPYPEN << 8, nullptr, wide));
    EXPECT_TRUE(Take().empty());
}

TEST_F(PathsTest, MixesOfAStroke) {
    struct Case {
        MIX mix;
        const char* expected;  // in the listing; nullptr: nothing written
    };
    // Copy pen gives ROP3 240 with an opaque source. A no-op foreground writes nothing at all. A
    // no-op background keeps ROP3 240 but makes the source transparent. XOR gives ROP3 90.
    const Case cases[] = {
        {R2_COPYPEN | R2_COPYPEN << 8, "SetROP ROP3=240\nSetSourceTxMode TxMode=eOpaque\n"},
        {R2_NOP | R2_COPYPEN << 8, nullptr},
        {R2_COPYPEN | R2_NOP << 8, "SetROP ROP3=240\nSetSourceTxMode TxMode=eTransparent\n"},
        {R2_XORPEN | R2_COPYPEN << 8, "SetROP ROP3=90\n"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Stroke({{{{100, 100}, {200, 100}}}}, c.mix)) << c.mix;
        if (!c.expected) {
            EXPECT_TRUE(Take().empty()) << c.mix;
            continue;
        }
        EXPECT_NE(Listing().find(c.expected), std::string::npos) << c.mix;
        // Each case that writes is followed by a new page before the next case runs.
        NextPage();
    }
}

TEST_F(PathsTest, AnInvertingStrokeIsDrawnWithRop7FAndABlackPen) {
    // A colour job, so the pen is written as an RGBColor rather than a grey level.
    Job(DMCOLOR_COLOR);
    PATHOBJ* ppo = MakePath({{{{100, 100}, {200, 100}}}});
    BRUSHOBJ* red = Brush_CreateSolid(RGB(255, 0, 0));
    LINEATTRS la = Cosmetic();
    ASSERT_TRUE(DrvStrokePath(&surface, ppo, nullptr, nullptr, red, nullptr, &la, R2_NOT | R2_COPYPEN << 8));
    std::string listing = Listing();
    // R2_NOT is drawn as ROP3 127 with a black pen, whatever the brush colour is, here red.
    EXPECT_NE(listing.find("SetROP ROP3=127\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("SetPenSource RGBColor=[0 0 0]\n"), std::string::npos) << listing;
    Brush_Delete(red);
    EngDeletePath(ppo);
}

TEST_F(PathsTest, FillModesAndPenOfAFill) {
    Job(DMCOLOR_COLOR);
    ASSERT_TRUE(Fill({{{{100, 100}, {200, 100}, {150, 200}}, true}}, FP_ALTERNATEMODE));
    std::string evenOdd = Listing();
    // Expect this order: fill mode, then no pen for a pure fill, then colour space, then the brush
    // colour.
    EXPECT_NE(evenOdd.find("SetFillMode FillMode=eEvenOdd\nSetPenSource NullPen=0\nSetColorSpace ColorSpace=eRGB\n"
                            "SetBrushSource RGBColor=[0 0 255]\n"),
              std::string::npos)
        << evenOdd;
    ASSERT_TRUE(Fill({{{{100, 100}, {200, 100}, {150, 200}}, true}}, FP_WINDINGMODE));
    EXPECT_NE(Listing().find("SetFillMode FillMode=eNonZeroWinding\n"), std::string::npos);
}

TEST_F(PathsTest, StrokeAndFillSelectsPenAndBrush) {
    PATHOBJ* ppo = MakePath({{{{100, 100}, {200, 100}, {150, 200}}, true}});
    BRUSHOBJ* pen = Brush_CreateSolid(RGB(255, 0, 0));
    BRUSHOBJ* brush = Brush_CreateSolid(RGB(0, 255, 0));
    LINEATTRS la = Cosmetic(3);
    // One call draws both: the red pen and width 3 for the stroke, the green brush and winding
    // mode for the fill.
    ASSERT_TRUE(DrvStrokeAndFillPath(&surface, ppo, nullptr, nullptr, pen, &la, brush, nullptr,
                                     R2_COPYPEN | R2_COPYPEN << 8, FP_WINDINGMODE));
    std::string listing = Listing();
    EXPECT_NE(listing.find("SetPenWidth PenWidth=3\n"), std::string::npos);
    // A monochrome job: pure red is grey 74 x 255 >> 8.
    EXPECT_NE(listing.find("SetPenSource GrayLevel=73\nSetBrushSource GrayLevel=154\n"), std::string::npos) << listing;
    // Stroke and fill share one path: the closed figure's CloseSubPath is followed directly by a
    // single PaintPath.
    EXPECT_NE(listing.find("CloseSubPath\nPaintPath\n"), std::string::npos);
    la.fl = LA_GEOMETRIC;
    // A geometric pen makes the whole stroke-and-fill call fail, with nothing written. The same
    // path object is passed again after the earlier successful call.
    EXPECT_FALSE(DrvStrokeAndFillPath(&surface, ppo, nullptr, nullptr, pen, &la, brush, nullptr,
                                      R2_COPYPEN | R2_COPYPEN << 8, FP_WINDINGMODE));
    EXPECT_TRUE(Take().empty());
    Brush_Delete(pen);
    Brush_Delete(brush);
    EngDeletePath(ppo);
}

TEST_F(PathsTest, DegenerateInputWritesNothing) {
    // The rectangle's left equals its right, so the clip covers no pixel. emptyClip has no
    // rectangles at all.
    CLIPOBJ* zeroWidth = Clip_Create({RECTL{300, 300, 300, 900}}, 0);
    CLIPOBJ* emptyClip = Clip_Create({}, 0);
    struct Case {
        const char* name;
        std::vector<Fig> figures;
        CLIPOBJ* pco;
    };
    // Every case must return TRUE from both hooks and still write nothing: no path, a lone cursor
    // point, coordinates far past the 16-bit range, a line wholly off the page, or a clip with no
    // area.
    const Case cases[] = {
        {"empty path", {}, nullptr},
        {"a single point", {{{{100, 100}}}}, nullptr},
        {"huge coordinates", {{{{-100000000, 5}, {-90000000, 50000000}, {-80000000, 5}}, true}}, nullptr},
        {"far beyond the page", {{{{60000, 60000}, {70000, 70000}}}}, nullptr},
        {"a zero-width clip", {{{{100, 100}, {900, 900}}}}, zeroWidth},
        {"an empty clip", {{{{100, 100}, {900, 900}}}}, emptyClip},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(Stroke(c.figures, R2_COPYPEN | R2_COPYPEN << 8, c.pco)) << c.name;
        EXPECT_TRUE(Fill(c.figures, FP_WINDINGMODE, c.pco)) << c.name;
        // Take returns what the two hooks wrote; an empty result means neither wrote anything.
        EXPECT_TRUE(Take().empty()) << c.name;
    }
    Clip_Delete(zeroWidth);
    Clip_Delete(emptyClip);
}

TEST_F(PathsTest, HooksOutsideAPageFailAndWriteNothing) {
    // With the page flag cleared, both hooks fail.
    pdev->dwJobFlags &= ~JF_IN_PAGE;
    EXPECT_FALSE(Stroke({{{{100, 100}, {200, 100}}}}));
    EXPECT_FALSE(Fill({{{{100, 100}, {200, 100}, {200, 200}}}}, FP_WINDINGMODE));
    // A page that is marked aborted also makes the stroke fail.
    pdev->dwJobFlags |= JF_IN_PAGE | JF_ABORTED;
    EXPECT_FALSE(Stroke({{{{100, 100}, {200, 100}}}}));
    pdev->dwJobFlags &= ~JF_ABORTED;
    pdev->job.rmJob.dmPrivate.dwDebugFlags &= ~DRAWDBG_PATHS;  // path drawing switched off
    // With the paths debug flag cleared, the stroke reports success but writes nothing.
    EXPECT_TRUE(Stroke({{{{100, 100}, {200, 100}}}}));
    EXPECT_TRUE(Take().empty());
    SURFOBJ foreign{};
    PATHOBJ* ppo = MakePath({{{{100, 100}, {200, 100}}}});
    // A zero-initialized SURFOBJ that is not the fixture's surface makes DrvFillPath fail, even
    // though a null brush is passed.
    EXPECT_FALSE(DrvFillPath(&foreign, ppo, nullptr, nullptr, nullptr, R2_COPYPEN, FP_WINDINGMODE));
    EngDeletePath(ppo);
}

// A separate suite name for clip tests; it reuses the PathsTest helpers.
class ClipTest : public PathsTest {};

TEST_F(ClipTest, RectangleClips) {
    RECTL target{100, 100, 200, 200};
    // A clip rectangle that holds the drawing: the page.
    CLIPOBJ* holds = Clip_Create({RECTL{50, 50, 500, 500}}, 7);
    // When the clip rectangle contains the whole target, the clip written is the full printable
    // page.
    TextOut_SetClip(pdev, holds, nullptr, &target);
    const PAPERGEOMETRY& g = pdev->geometry;
    // The printable page starts at (0,0); its size is the paper size minus the left/right and
    // top/bottom margins of pdev->geometry.
    std::string page = "RectanglePath BoundingBox=(0,0," + std::to_string(g.width - g.left - g.right) + "," +
                       std::to_string(g.height - g.top - g.bottom) + ")\n";
    EXPECT_NE(Listing().find(page), std::string::npos);
    // One that cuts it: the rectangle.
    CLIPOBJ* cuts = Clip_Create({RECTL{150, 50, 500, 500}}, 8);
    // Once the clip cuts into the target, the clip rectangle itself is written.
    TextOut_SetClip(pdev, cuts, nullptr, &target);
    EXPECT_NE(Listing().find("RectanglePath BoundingBox=(150,50,500,500)\n"), std::string::npos);
    // While a text watermark is drawn the current clip stays.
    pdev->dwJobFlags |= JF_WATERMARK;
    CLIPOBJ* trivial = Clip_Create({}, 0, true);
    // While JF_WATERMARK is set, even a new clip object writes nothing; the flag is cleared again
    // before cleanup.
    TextOut_SetClip(pdev, trivial, nullptr, nullptr);
    EXPECT_TRUE(Take().empty());
    pdev->dwJobFlags &= ~JF_WATERMARK;
    Clip_Delete(trivial);
    Clip_Delete(holds);
    Clip_Delete(cuts);
}

TEST_F(ClipTest, AComplexClipIsItsPathOncePerPage) {
    // Two separate rectangles with id 42, drawn through by a diagonal stroke.
    CLIPOBJ* two = Clip_Create({RECTL{100, 100, 300, 200}, RECTL{400, 100, 600, 300}}, 42);
    ASSERT_TRUE(Stroke({{{{0, 0}, {1000, 1000}}}}, R2_COPYPEN | R2_COPYPEN << 8, two));
    pxl::Job first = Decode();
    std::string listing = pxl::Listing(first);
    // The complex clip is written as an even-odd path that starts at the first rectangle's corner.
    // Each rectangle is its own closed subpath, which is why two CloseSubPath operators are
    // expected. The path is then made the clip with SetClipReplace.
    EXPECT_NE(listing.find("SetClipMode ClipMode=eEvenOdd\nNewPath\nSetCursor Point=(100,100)\n"), std::string::npos)
        << listing;
    EXPECT_EQ(first.OpsNamed("CloseSubPath").size(), 2u);
    EXPECT_NE(listing.find("SetClipReplace ClipRegion=eInterior\n"), std::string::npos);
    // The same clip object again: no clip written.
    ASSERT_TRUE(Stroke({{{{0, 0}, {1000, 900}}}}, R2_COPYPEN | R2_COPYPEN << 8, two));
    // Only the clip is checked here; the stroke itself is still written.
    EXPECT_TRUE(Decode().OpsNamed("SetClipReplace").empty());
    // A clip rectangle in between, then the complex clip again: rewritten.
    CLIPOBJ* rect = Clip_Create({RECTL{0, 0, 50, 50}}, 43);
    ASSERT_TRUE(Stroke({{{{0, 0}, {10, 10}}}}, R2_COPYPEN | R2_COPYPEN << 8, rect));
    // The rectangle stroke's output is discarded, so only the next stroke is decoded.
    Take();
    ASSERT_TRUE(Stroke({{{{0, 0}, {1000, 900}}}}, R2_COPYPEN | R2_COPYPEN << 8, two));
    EXPECT_EQ(Decode().OpsNamed("SetClipReplace").size(), 1u);
    // A new page starts with the page clip: rewritten.
    NextPage();
    ASSERT_TRUE(Stroke({{{{0, 0}, {1000, 900}}}}, R2_COPYPEN | R2_COPYPEN << 8, two));
    // After NextPage the page clip is current again, so the same clip object is written once more.
    EXPECT_EQ(Decode().OpsNamed("SetClipReplace").size(), 1u);
    Clip_Delete(two);
    Clip_Delete(rect);
}

}  // namespace
