// Line art printed as an application draws it: pens, brushes, shapes, paths
// and clip regions on a printer DC become the driver's path hooks, and the
// spooled job carries their paths, clips, sources and patterns.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include <filesystem>

#include "driver_setup.h"
#include "pcl6/gdi/pdev.h"
#include "pclxl/pclxl_decoder.h"
#include "platform/gdi/bitmaps.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/draw.h"
#include "support/machine_fixture.h"

namespace {

class DcDraw : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        InstallDriver();
        devmode_ = winsim::DriverDefaultDevmode(kQueue);
        ASSERT_GE(devmode_.size(), sizeof(DEVMODEW));
    }

    // Prints one page drawn by draw; the listing of the page's content
    // (after its set-up, before EndPage).  A decoder error fails the test.
    std::string Page(const std::function<void(HDC)>& draw) {
        std::string listing;
        for (const pxl::Operator& op : PageOps(draw)) listing += pxl::FormatOperator(op) + "\n";
        return listing;
    }
    // The operators of that page content.
    std::vector<pxl::Operator> PageOps(const std::function<void(HDC)>& draw) {
        HDC hdc = CreateDCW(u"WINSPOOL", kQueue, nullptr, reinterpret_cast<DEVMODEW*>(devmode_.data()));
        EXPECT_NE(hdc, nullptr);
        if (!hdc) return {};
        DOCINFOW di{sizeof(DOCINFOW), u"Line art", nullptr, nullptr, 0};
        int job = StartDocW(hdc, &di);
        EXPECT_GT(job, 0);
        EXPECT_GT(StartPage(hdc), 0);
        draw(hdc);
        EXPECT_GT(EndPage(hdc), 0);
        EXPECT_GT(EndDoc(hdc), 0);
        DeleteDC(hdc);
        std::string bytes;
        EXPECT_TRUE(winsim::Spooler_JobBytes(static_cast<DWORD>(job), bytes));
        pxl::Job decoded = pxl::Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        EXPECT_TRUE(decoded.Ok()) << decoded.ErrorText();
        std::vector<pxl::Operator> ops;
        bool in = false;
        for (const pxl::Operator& op : decoded.ops) {
            if (op.name == "EndPage") break;
            if (in) ops.push_back(op);
            if (op.name == "SetColorSpace" && !in) in = true;  // the page's default colour space ends its set-up
        }
        return ops;
    }
    static size_t Count(const std::string& listing, const std::string& text) {
        size_t n = 0;
        for (size_t at = listing.find(text); at != std::string::npos; at = listing.find(text, at + 1)) ++n;
        return n;
    }

    std::vector<BYTE> devmode_;
};

TEST_F(DcDraw, LinesAndShapesWithTheDcPenAndBrush) {
    std::string page = Page([](HDC hdc) {
        MoveToEx(hdc, 100, 100, nullptr);
        EXPECT_TRUE(LineTo(hdc, 105, 110));
        EXPECT_TRUE(LineTo(hdc, 300, 110));  // from the current position
        SelectObject(hdc, GetStockObject(GRAY_BRUSH));
        EXPECT_TRUE(Rectangle(hdc, 500, 500, 600, 700));
        SelectObject(hdc, GetStockObject(NULL_PEN));
        const POINT tri[] = {{800, 800}, {900, 800}, {850, 900}};
        EXPECT_TRUE(Polygon(hdc, tri, 3));
        EXPECT_FALSE(Polyline(hdc, tri, 1));
    });
    EXPECT_NE(page.find("SetCursor Point=(100,100)\nLineRelPath NumberOfPoints=1 PointType=eSByte"), std::string::npos)
        << page;
    EXPECT_NE(page.find("SetCursor Point=(105,110)\nLineRelPath NumberOfPoints=1 PointType=eSInt16"),
              std::string::npos);
    // The rectangle: stroke and fill in one path, closed; right and bottom inside.
    EXPECT_NE(page.find("SetCursor Point=(500,500)\n"), std::string::npos);
    // The rectangle sets the alternate rule; the triangle is filled only.
    EXPECT_NE(page.find("SetFillMode FillMode=eEvenOdd\nSetBrushSource GrayLevel=128\n"), std::string::npos) << page;
    EXPECT_NE(page.find("SetPenSource NullPen=0\nNewPath\nSetCursor Point=(800,800)\n"), std::string::npos);
    EXPECT_EQ(Count(page, "CloseSubPath"), 2u);
}

TEST_F(DcDraw, PensOfSeveralWidthsStylesAndMixes) {
    std::string page = Page([](HDC hdc) {
        HPEN dash = CreatePen(PS_DASH, 1, 0);
        HPEN wide = CreatePen(PS_SOLID, 10, 0);
        SelectObject(hdc, dash);
        MoveToEx(hdc, 100, 100, nullptr);
        LineTo(hdc, 1000, 100);
        SelectObject(hdc, wide);
        MoveToEx(hdc, 100, 300, nullptr);
        LineTo(hdc, 1000, 300);
        SelectObject(hdc, GetStockObject(BLACK_PEN));
        SetROP2(hdc, R2_NOT);
        MoveToEx(hdc, 100, 500, nullptr);
        LineTo(hdc, 1000, 500);
        SetROP2(hdc, R2_NOP);
        LineTo(hdc, 1000, 900);
        DeleteObject(dash);
        DeleteObject(wide);
    });
    EXPECT_NE(page.find("SetLineDash LineDashStyle=[36 12]\n"), std::string::npos) << page;
    // A wide line is widened by the engine and filled with the winding rule.
    EXPECT_NE(page.find("SetFillMode FillMode=eNonZeroWinding\nSetPenSource NullPen=0\nSetBrushSource GrayLevel=0\n"),
              std::string::npos)
        << page;
    // An inverting line: ROP3 0x7F with a black pen.
    EXPECT_NE(page.find("SetROP ROP3=127\n"), std::string::npos);
    // R2_NOP draws nothing: the last path starts at (100,500).
    EXPECT_EQ(page.find("SetCursor Point=(1000,500)"), std::string::npos);
}

// The shapes a page paints: for each PaintPath, the points its path passes
// through (line points, and the end point of each Bézier curve) and its
// number of curves.
struct Painted {
    std::vector<std::pair<int, int>> points;
    int curves = 0;
    int Min(bool y) const {
        int m = INT32_MAX;
        for (auto [px, py] : points) m = std::min(m, y ? py : px);
        return m;
    }
    int Max(bool y) const {
        int m = INT32_MIN;
        for (auto [px, py] : points) m = std::max(m, y ? py : px);
        return m;
    }
    bool Has(int x, int y) const {
        return std::find(points.begin(), points.end(), std::make_pair(x, y)) != points.end();
    }
};

std::vector<Painted> PaintedPaths(const std::vector<pxl::Operator>& ops) {
    std::vector<Painted> out;
    Painted cur;
    int x = 0, y = 0;
    for (const pxl::Operator& op : ops) {
        if (op.name == "NewPath") cur = Painted{};
        if (op.name == "SetCursor") {
            x = static_cast<int>(op.Find("Point")->value.Int(0));
            y = static_cast<int>(op.Find("Point")->value.Int(1));
            cur.points.push_back({x, y});
        }
        const bool line = op.name == "LineRelPath" || op.name == "LinePath";
        const bool curve = op.name == "BezierRelPath" || op.name == "BezierPath";
        if (line || curve) {
            const bool relative = op.name.find("Rel") != std::string::npos;
            const bool bytes = op.Find("PointType")->value.Int() == 1;  // eSByte
            const size_t n = static_cast<size_t>(op.Find("NumberOfPoints")->value.Int());
            const size_t step = bytes ? 2 : 4;
            int startX = x, startY = y;
            for (size_t i = 0; i < n && (i + 1) * step <= op.data.size(); ++i) {
                const uint8_t* p = op.data.data() + i * step;
                int px = bytes ? static_cast<int8_t>(p[0]) : static_cast<int16_t>(p[0] | p[1] << 8);
                int py = bytes ? static_cast<int8_t>(p[1]) : static_cast<int16_t>(p[2] | p[3] << 8);
                if (relative) {
                    // Lines step from the previous point, a curve's points from its start.
                    px += line ? x : startX;
                    py += line ? y : startY;
                }
                if (line || i % 3 == 2) {
                    x = px, y = py;
                    cur.points.push_back({x, y});
                    if (curve) {
                        ++cur.curves;
                        startX = x, startY = y;
                    }
                }
            }
        }
        if (op.name == "PaintPath") out.push_back(cur);
    }
    return out;
}

TEST_F(DcDraw, WidePensEndAndJoinAsTheyAsk) {
    // A corner from (1000,1000) right to (2000,1000), then down to (2000,2000),
    // with pens 20 dots wide.
    LOGBRUSH black{BS_SOLID, 0, 0};
    const struct {
        const char* name;
        std::function<HPEN()> pen;
        int left, top, right;  // of the painted outline
        int curves;            // round ends and joins are curves
        bool miterCorner;      // the outer corner (2010,990) is a point of the outline
    } cases[] = {
        {"CreatePen", [] { return CreatePen(PS_SOLID, 20, 0); }, 990, 990, 2010, 12, false},
        {"flat, miter", [&] { return ExtCreatePen(PS_GEOMETRIC | PS_ENDCAP_FLAT | PS_JOIN_MITER, 20, &black, 0, nullptr); },
         1000, 990, 2010, 0, true},
        {"square, bevel",
         [&] { return ExtCreatePen(PS_GEOMETRIC | PS_ENDCAP_SQUARE | PS_JOIN_BEVEL, 20, &black, 0, nullptr); }, 990,
         990, 2010, 0, false},
        {"round, round", [&] { return ExtCreatePen(PS_GEOMETRIC, 20, &black, 0, nullptr); }, 990, 990, 2010, 12,
         false},
    };
    for (const auto& c : cases) {
        std::vector<pxl::Operator> ops = PageOps([&](HDC hdc) {
            HPEN pen = c.pen();
            ASSERT_NE(pen, nullptr);
            HGDIOBJ old = SelectObject(hdc, pen);
            const POINT corner[] = {{1000, 1000}, {2000, 1000}, {2000, 2000}};
            EXPECT_TRUE(Polyline(hdc, corner, 3));
            SelectObject(hdc, old);
            DeleteObject(pen);
        });
        std::vector<Painted> painted = PaintedPaths(ops);
        ASSERT_EQ(painted.size(), 1u) << c.name;
        const Painted& p = painted[0];
        EXPECT_EQ(p.Min(false), c.left) << c.name;
        EXPECT_EQ(p.Min(true), c.top) << c.name;
        EXPECT_EQ(p.Max(false), c.right) << c.name;
        EXPECT_EQ(p.Max(true), c.left == 1000 ? 2000 : 2010) << c.name << ": the end at the bottom";
        EXPECT_EQ(p.curves, c.curves) << c.name;
        EXPECT_EQ(p.Has(2010, 990), c.miterCorner) << c.name;
    }
}

TEST_F(DcDraw, HatchAndPatternBrushes) {
    std::string page = Page([](HDC hdc) {
        HBRUSH hatch = CreateHatchBrush(HS_BDIAGONAL, RGB(0, 0, 0));
        SelectObject(hdc, hatch);
        SelectObject(hdc, GetStockObject(NULL_PEN));
        Rectangle(hdc, 100, 100, 500, 500);
        Rectangle(hdc, 600, 100, 900, 500);
        struct {
            BITMAPINFOHEADER h;
            RGBQUAD colours[2];
            DWORD rows[16];
        } dib{};
        dib.h = BITMAPINFOHEADER{sizeof dib.h, 16, 16, 1, 1, BI_RGB, 0, 0, 0, 0, 0};
        dib.colours[1] = RGBQUAD{255, 255, 255, 0};
        for (DWORD& row : dib.rows) row = 0x00FF;
        HBRUSH pattern = CreateDIBPatternBrushPt(&dib, DIB_RGB_COLORS);
        SelectObject(hdc, pattern);
        Rectangle(hdc, 100, 600, 500, 900);
        SelectObject(hdc, GetStockObject(WHITE_BRUSH));
        DeleteObject(hatch);
        DeleteObject(pattern);
    });
    EXPECT_EQ(Count(page, "BeginRastPattern"), 3u) << page;
    EXPECT_EQ(Count(page, "SetBrushSource PatternSelectID=-32767\n"), 3u);
    EXPECT_NE(page.find("DestinationSize=(32,32)"), std::string::npos);
    EXPECT_NE(page.find("SourceWidth=16 SourceHeight=16 DestinationSize=(64,64)"), std::string::npos);
    EXPECT_NE(page.find("PaletteData=[0 255]"), std::string::npos);
}

TEST_F(DcDraw, HatchGapsTakeTheBackgroundOnlyWhenItIsOpaque) {
    // A black hatch over a grey background colour, drawn opaque and then
    // transparent.  The gaps of the opaque one are grey; GDI leaves the
    // gaps of the transparent one untouched, and a transparent pattern
    // drops only white, so its background entry is white.
    std::string page = Page([](HDC hdc) {
        HBRUSH hatch = CreateHatchBrush(HS_CROSS, RGB(0, 0, 0));
        SelectObject(hdc, hatch);
        SelectObject(hdc, GetStockObject(NULL_PEN));
        SetBkColor(hdc, RGB(128, 128, 128));
        SetBkMode(hdc, OPAQUE);
        Rectangle(hdc, 100, 100, 500, 500);
        SetBkMode(hdc, TRANSPARENT);
        Rectangle(hdc, 600, 100, 900, 500);
        SelectObject(hdc, GetStockObject(WHITE_BRUSH));
        DeleteObject(hatch);
    });
    // The palette lists the hatch's entry first, then the background's.
    const size_t opaque = page.find("PaletteData=[0 128]");
    const size_t transparent = page.find("PaletteData=[0 255]");
    ASSERT_NE(opaque, std::string::npos) << page;
    ASSERT_NE(transparent, std::string::npos) << page;
    EXPECT_LT(opaque, transparent);
    EXPECT_LT(page.find("SetPatternTxMode TxMode=eTransparent"), transparent) << page;
}

TEST_F(DcDraw, BrushRasterOperationsFillWithTheBrushAndNoPen) {
    std::string page = Page([](HDC hdc) {
        EXPECT_TRUE(PatBlt(hdc, 100, 100, 200, 200, BLACKNESS));
        HBRUSH grey = CreateSolidBrush(RGB(200, 200, 200));
        HGDIOBJ old = SelectObject(hdc, grey);
        EXPECT_TRUE(PatBlt(hdc, 400, 100, 200, 200, PATCOPY));
        SelectObject(hdc, old);
        HBRUSH dark = CreateSolidBrush(RGB(100, 100, 100));
        const RECT box{700, 100, 900, 300};
        EXPECT_TRUE(FillRect(hdc, &box, dark));
        // A later fill without a pen shows no outline.
        SelectObject(hdc, GetStockObject(NULL_PEN));
        SelectObject(hdc, GetStockObject(BLACK_BRUSH));
        EXPECT_TRUE(Rectangle(hdc, 100, 500, 300, 700));
        DeleteObject(grey);
        DeleteObject(dark);
    });
    // Each rectangle is filled by the brush it was drawn with.
    std::vector<std::string> brushes;
    std::string brush;
    for (size_t at = 0, end; (end = page.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = page.substr(at, end - at);
        if (line.rfind("SetBrushSource ", 0) == 0) brush = line;
        if (line.rfind("SetPenSource ", 0) == 0) {
            EXPECT_EQ(line, "SetPenSource NullPen=0") << page;
        }
        if (line.rfind("PaintPath", 0) == 0) brushes.push_back(brush);
    }
    EXPECT_EQ(brushes, (std::vector<std::string>{"SetBrushSource GrayLevel=0", "SetBrushSource GrayLevel=200",
                                                 "SetBrushSource GrayLevel=100", "SetBrushSource GrayLevel=0"}))
        << page;
    EXPECT_NE(page.find("SetPenSource NullPen=0"), std::string::npos);
}

TEST_F(DcDraw, PathsAndClipRegions) {
    std::string page = Page([](HDC hdc) {
        BeginPath(hdc);
        MoveToEx(hdc, 100, 100, nullptr);
        LineTo(hdc, 400, 100);
        const POINT curve[] = {{500, 200}, {500, 300}, {400, 400}};
        PolyBezierTo(hdc, curve, 3);
        CloseFigure(hdc);
        EndPath(hdc);
        EXPECT_TRUE(StrokeAndFillPath(hdc));
        EXPECT_FALSE(FillPath(hdc));  // the path was used up

        HRGN a = CreateRectRgn(1000, 1000, 1500, 1500);
        HRGN b = CreateRectRgn(2000, 1000, 2500, 1500);
        CombineRgn(a, a, b, RGN_OR);
        SelectClipRgn(hdc, a);
        Ellipse(hdc, 900, 900, 2600, 1600);
        Ellipse(hdc, 950, 950, 2550, 1550);  // the same clip: not written again
        SelectClipRgn(hdc, a);               // selected anew: written again
        Ellipse(hdc, 900, 900, 2600, 1600);
        IntersectClipRect(hdc, 0, 0, 0, 3000);  // nothing left to draw in
        EXPECT_TRUE(Ellipse(hdc, 900, 900, 2600, 1600));
        SelectClipRgn(hdc, nullptr);
        DeleteObject(a);
        DeleteObject(b);
    });
    EXPECT_NE(page.find("SetCursor Point=(100,100)\nLineRelPath NumberOfPoints=1 PointType=eSInt16 [data 4 bytes]\n"
                        "BezierRelPath NumberOfPoints=3 PointType=eSInt16 [data 12 bytes]\nCloseSubPath\nPaintPath\n"),
              std::string::npos)
        << page;
    EXPECT_EQ(Count(page, "SetClipMode ClipMode=eEvenOdd\n"), 1u);  // cached by the graphics state
    EXPECT_EQ(Count(page, "SetClipReplace ClipRegion=eInterior\n"), 3u);  // the page, then the region twice
    EXPECT_EQ(Count(page, "BezierRelPath NumberOfPoints=12"), 3u);
}

TEST_F(DcDraw, TheColourLibraryBesideTheDriverAdjustsOnlyWhenAsked) {
    const std::u16string library = winsim::KnownFolder_DriverDir() + u"\\lqm7r2cips.DLL";
    std::error_code ec;
    ASSERT_TRUE(std::filesystem::copy_file(QM_COLORDLL_STUB, Host(library),
                                           std::filesystem::copy_options::overwrite_existing, ec))
        << ec.message();
    auto drawGrey = [](HDC hdc) {
        HBRUSH grey = CreateSolidBrush(RGB(100, 100, 100));
        SelectObject(hdc, grey);
        Rectangle(hdc, 100, 100, 200, 200);
        SelectObject(hdc, GetStockObject(WHITE_BRUSH));
        DeleteObject(grey);
    };
    // No adjustment asked for: the library is bound but never called.
    std::string plain = Page(drawGrey);
    EXPECT_NE(plain.find("SetBrushSource GrayLevel=100\n"), std::string::npos) << plain;
    HMODULE stub = LoadLibraryW(library.c_str());
    ASSERT_NE(stub, nullptr);
    auto calls = reinterpret_cast<int (*)(int)>(GetProcAddress(stub, "StubCalls"));
    ASSERT_NE(calls, nullptr);
    EXPECT_EQ(calls(0) + calls(1), 0);
    // Mode 1 with a percentage of 10 and a grey value of 5.
    std::string adjusted = Page([&](HDC hdc) {
        RENDERPRIVDEVMODE& p = reinterpret_cast<PDEV*>(winsim::Dc_Device(hdc)->Pdev())->job.rmJob.dmPrivate;
        p.bColorAdjust = 1;
        p.aColorAdjust[9] = 10;
        p.bColor2927 = 1;
        p.aColorGamma[0] = 5;
        drawGrey(hdc);
    });
    EXPECT_NE(adjusted.find("SetBrushSource GrayLevel=115\n"), std::string::npos) << adjusted;
    EXPECT_GE(calls(0), 1);
    EXPECT_GE(calls(1), 1);
    FreeLibrary(stub);
}

}  // namespace
