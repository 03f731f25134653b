// Line art printed as an application draws it: pens, brushes, shapes, paths
// and clip regions on a printer DC become the driver's path hooks, and the
// spooled job carries their paths, clips, sources and patterns.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <filesystem>

#include "driver_setup.h"
#include "pcl6/gdi/pdev.h"
#include "pclxl/pclxl_decoder.h"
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
        std::string listing;
        bool in = false;
        for (const pxl::Operator& op : decoded.ops) {
            if (op.name == "EndPage") break;
            if (in) listing += pxl::FormatOperator(op) + "\n";
            if (op.name == "SetColorSpace" && !in) in = true;  // the page's default colour space ends its set-up
        }
        return listing;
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
    EXPECT_NE(page.find("SetCursor Point=(100,305)\n"), std::string::npos);
    // An inverting line: ROP3 0x7F with a black pen.
    EXPECT_NE(page.find("SetROP ROP3=127\n"), std::string::npos);
    // R2_NOP draws nothing: the last path starts at (100,500).
    EXPECT_EQ(page.find("SetCursor Point=(1000,500)"), std::string::npos);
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
