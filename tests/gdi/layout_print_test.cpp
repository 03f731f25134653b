// N-up, scaled and fitted documents printed as an application prints them:
// the layout set in the UI plug-in's DEVMODE (or injected into the render
// settings), the spooled job decoded, and the cells and scales read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "pcl6/gdi/pdev.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/engine.h"
#include "print_fixture.h"
#include "ui/ui/devmode.h"

namespace {

// One cell transform of a sheet: the origin, angle and scale written for a page.
struct Cell {
    double x, y, angle, sx, sy;
};
struct Sheet {
    bool landscape = false;
    std::string media;
    std::vector<Cell> cells;
    int rectangles = 0;  // painted paths (frames)
};

std::vector<Sheet> Sheets(const pxl::Job& job) {
    std::vector<Sheet> sheets;
    Cell pending{};
    for (const pxl::Operator& op : job.ops) {
        if (op.name == "BeginPage") {
            Sheet s;
            if (const pxl::Attribute* o = op.Find("Orientation")) s.landscape = (o->value.Int() & 1) == 1;
            if (const pxl::Attribute* m = op.Find("MediaSize")) s.media = m->value.Text();
            sheets.push_back(s);
        } else if (sheets.empty()) {
            continue;
        } else if (op.name == "SetPageOrigin") {
            pending = Cell{};
            const pxl::Attribute* a = op.Find("PageOrigin");
            pending.x = a->value.Real(0), pending.y = a->value.Real(1);
        } else if (op.name == "SetPageRotation") {
            pending.angle = op.Find("PageAngle")->value.Real();
        } else if (op.name == "SetPageScale") {
            const pxl::Attribute* a = op.Find("PageScale");
            pending.sx = a->value.Real(0), pending.sy = a->value.Real(1);
            // Frames and crop marks are drawn unscaled after the page's own cell.
            if (pending.sx != 1.0 || sheets.back().cells.empty())
                sheets.back().cells.push_back(pending);
        } else if (op.name == "PaintPath") {
            ++sheets.back().rectangles;
        }
    }
    return sheets;
}

// Sheet size in 600-dpi dots for the media name.
void SheetSize(const Sheet& s, double* w, double* h) {
    *w = s.media == "A4" ? 4960 : 5100;
    *h = s.media == "A4" ? 7016 : 6600;
    if (s.landscape) std::swap(*w, *h);
}

class LayoutPrint : public PrintFixture {
protected:
    UIPRIVDEVMODE* Private() { return reinterpret_cast<UIPRIVDEVMODE*>(devmode_.data() + sizeof(DEVMODEW)); }
    DEVMODEW* Public() { return reinterpret_cast<DEVMODEW*>(devmode_.data()); }
    void Layout(int nup, int pageOrder, bool frames, SHORT orientation) {
        Private()->MultipleUp = static_cast<SHORT>(nup);
        Private()->PageOrder = static_cast<SHORT>(pageOrder);
        Private()->PageBorder = frames ? 1 : 0;
        Public()->dmOrientation = orientation;
        Public()->dmFields |= DM_ORIENTATION;
    }
    HDC Open() {
        if (hdc_) DeleteDC(hdc_);
        hdc_ = CreateDCW(u"WINSPOOL", kQueue, nullptr, Public());
        EXPECT_NE(hdc_, nullptr);
        return hdc_;
    }
    PDEV* Pdev() { return reinterpret_cast<PDEV*>(winsim::Dc_Device(hdc_)->Pdev()); }
    // Prints pages pages, each drawn by draw (nothing when empty).
    pxl::Job Print(int pages, const std::function<void(HDC)>& draw = {}) {
        DOCINFOW di{sizeof(DOCINFOW), u"Layout test", nullptr, nullptr, 0};
        job_ = StartDocW(hdc_, &di);
        EXPECT_GT(job_, 0);
        for (int i = 0; i < pages; ++i) {
            EXPECT_GT(StartPage(hdc_), 0);
            if (draw) draw(hdc_);
            EXPECT_GT(EndPage(hdc_), 0);
        }
        EXPECT_GT(EndDoc(hdc_), 0);
        return SpooledJob(job_);
    }
    // The cells of every sheet lie on the sheet's printable area without
    // overlapping, each holding the page's printable area at its scale.
    void ExpectTiledSheets(const pxl::Job& job, int nup, int pages) {
        const std::vector<Sheet> sheets = Sheets(job);
        ASSERT_EQ(static_cast<int>(sheets.size()), (pages + nup - 1) / nup) << pxl::Listing(job);
        const double pw = GetDeviceCaps(hdc_, HORZRES), ph = GetDeviceCaps(hdc_, VERTRES);
        int placed = 0;
        for (const Sheet& s : sheets) {
            double w, h;
            SheetSize(s, &w, &h);
            // Eight portrait pages per sheet centre the whole paper in its
            // column, which takes a few dots of the margin.
            const double slack = nup == 8 && pw < ph ? 10 : 1;
            for (size_t i = 0; i < s.cells.size(); ++i) {
                const Cell& a = s.cells[i];
                EXPECT_EQ(a.angle, 0);
                EXPECT_LT(a.sx, 1.0);
                EXPECT_GE(a.x, 96 - slack);
                EXPECT_GE(a.y, 96 - 1);
                EXPECT_LE(a.x + pw * a.sx, w - 96 + slack) << i;
                EXPECT_LE(a.y + ph * a.sy, h - 96 + 1) << i;
                for (size_t j = 0; j < i; ++j) {
                    const Cell& b = s.cells[j];
                    const bool apart = a.x + pw * a.sx <= b.x + 1 || b.x + pw * b.sx <= a.x + 1 ||
                                       a.y + ph * a.sy <= b.y + 1 || b.y + ph * b.sy <= a.y + 1;
                    EXPECT_TRUE(apart) << "cells " << j + 1 << " and " << i + 1;
                }
            }
            placed += static_cast<int>(s.cells.size());
        }
        EXPECT_EQ(placed, pages);
    }
};

TEST_F(LayoutPrint, NupSheetsTileInEveryOrderAndOrientation) {
    for (int nup : {2, 4, 8, 16})
        for (SHORT orientation : {SHORT(DMORIENT_PORTRAIT), SHORT(DMORIENT_LANDSCAPE)}) {
            // The layout page's orders: 0 and 1 for two pages, 2 to 5 for more.
            std::vector<int> orders = nup == 2 ? std::vector<int>{0, 1} : std::vector<int>{2, 3, 4, 5};
            for (int order : orders)
                for (bool frames : {false, true}) {
                    if (frames && order != orders.front()) continue;
                    SCOPED_TRACE(std::to_string(nup) + "-up, orientation " + std::to_string(orientation) +
                                 ", order " + std::to_string(order) + (frames ? ", frames" : ""));
                    Layout(nup, order, frames, orientation);
                    Open();
                    const pxl::Job job = Print(nup + 1);
                    ExpectTiledSheets(job, nup, nup + 1);
                    const std::vector<Sheet> sheets = Sheets(job);
                    // Square grids keep the page's orientation, the others turn the sheet.
                    const bool square = nup == 4 || nup == 16;
                    const bool landscape = (orientation == DMORIENT_LANDSCAPE) == square;
                    for (const Sheet& s : sheets) EXPECT_EQ(s.landscape, landscape);
                    // One frame per page.
                    EXPECT_EQ(sheets[0].rectangles, frames ? nup : 0);
                }
        }
}

TEST_F(LayoutPrint, ThirtyTwoUpThroughInjectedRenderSettings) {
    Open();
    Pdev()->rmMaster.dmPrivate.bNupNum = 32;
    const pxl::Job job = Print(40);
    ExpectTiledSheets(job, 32, 40);
}

// A square of one logical inch drawn one inch in: printed at the chosen size
// and at the chosen distance from the page origin.
TEST_F(LayoutPrint, ScaledAndFittedPagesPlaceASquareAtItsSize) {
    struct Case {
        const char* what;
        int percent;   // 0: not scaled
        SHORT fitTo;   // render FtoPaper, 0 none
        double expected;  // printed inch in dots
    } cases[] = {
        {"25 %", 25, 0, 150}, {"50 %", 50, 0, 300}, {"100 %", 100, 0, 600},
        {"150 %", 150, 0, 900}, {"400 %", 400, 0, 2400}, {"fit to A5", 0, DMPAPER_A5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Layout(1, 0, false, DMORIENT_PORTRAIT);
        if (c.percent) {
            // The UI stores a scale in both places.
            Public()->dmScale = static_cast<short>(c.percent);
            Public()->dmFields |= DM_SCALE;
            Private()->ScalePercent = static_cast<SHORT>(c.percent);
        }
        Open();
        double expected = c.expected;
        if (c.fitTo) {
            RENDERPRIVDEVMODE& p = Pdev()->rmMaster.dmPrivate;
            p.FtoPaper = c.fitTo;
            p.ISFSet = 0;
            // The A5 page's printable area over the document's, in its tighter direction.
            const PAPERGEOMETRY& g = Pdev()->geometry;
            expected = 600 * std::min((3496.0 - 192) / (g.width - 192), (4960.0 - 192) / (g.height - 192));
        }
        const int inch = GetDeviceCaps(hdc_, LOGPIXELSX);
        const pxl::Job job = Print(1, [inch](HDC hdc) { PatBlt(hdc, inch, inch, inch, inch, BLACKNESS); });
        const std::vector<Sheet> sheets = Sheets(job);
        ASSERT_EQ(sheets.size(), 1u);
        ASSERT_FALSE(sheets[0].cells.empty());
        const Cell& cell = sheets[0].cells[0];
        EXPECT_EQ(cell.x, 96);
        EXPECT_EQ(cell.y, 96);
        EXPECT_NEAR(cell.sx * inch, expected, 1.0) << pxl::Listing(job);
        EXPECT_NEAR(cell.sy * inch, expected, 1.0);
        // The square's own box is one logical inch.
        const std::string box = "BoundingBox=(" + std::to_string(inch) + "," + std::to_string(inch) + "," +
                                std::to_string(2 * inch);
        EXPECT_NE(pxl::Listing(job).find(box), std::string::npos) << pxl::Listing(job);
        if (c.fitTo) {
            EXPECT_EQ(sheets[0].media, "A5");
        }
    }
}

// Posters: each page is enlarged n times and printed as n x n sheets, each
// showing the next piece of the page, with crop marks when asked.
TEST_F(LayoutPrint, PosterTilesStepOverThePage) {
    for (DWORD type : {0u, 1u, 2u})
        for (BYTE crop : {0, 1}) {
            const int n = 2 + static_cast<int>(type);
            SCOPED_TRACE(std::to_string(n) + " x " + std::to_string(n) + (crop ? " with crop marks" : ""));
            Layout(1, 0, false, DMORIENT_PORTRAIT);
            Private()->MultipleUp = 22;  // the poster the layout page offers
            Open();
            RENDERPRIVDEVMODE& p = Pdev()->rmMaster.dmPrivate;
            ASSERT_EQ(p.bPosterPrint, 1);
            p.wPosterType = type;
            p.bCropMarks = crop;
            const PAPERGEOMETRY g = Pdev()->geometry;
            const pxl::Job job = Print(2, [](HDC hdc) { PatBlt(hdc, 10, 10, 20, 20, BLACKNESS); });
            const std::vector<Sheet> sheets = Sheets(job);
            ASSERT_EQ(static_cast<int>(sheets.size()), 2 * n * n) << pxl::Listing(job);
            for (int k = 0; k < 2 * n * n; ++k) {
                const int tile = k % (n * n), i = tile / n, j = tile % n;
                ASSERT_FALSE(sheets[k].cells.empty()) << k;
                const Cell& c = sheets[k].cells[0];
                EXPECT_EQ(c.x, 96 - (g.width - 192) * j) << k;
                EXPECT_EQ(c.y, 96 - (g.height - 192) * i) << k;
                EXPECT_FLOAT_EQ(c.sx, static_cast<float>(n));
            }
            const size_t lines = job.OpsNamed("LinePath").size();
            EXPECT_EQ(lines, crop ? 12u * 2 * n * n : 0u);
            if (crop) {
                // The first mark starts 5 dots in from the tile's left edge and is 240 dots long.
                const std::string listing = pxl::Listing(job);
                const std::string y2 = std::to_string(g.height - 197);
                EXPECT_NE(listing.find("SetCursor Point=(5," + y2 + ")"), std::string::npos) << listing;
                EXPECT_NE(listing.find("LinePath EndPoint=(245," + y2 + ")"), std::string::npos);
            }
        }
}

// Collated copies in reverse order through the application's settings.
TEST_F(LayoutPrint, ReversedCollatedCopiesReplayTheStore) {
    Private()->ReverseOrder = 1;
    Public()->dmCopies = 3;
    Public()->dmCollate = DMCOLLATE_TRUE;
    Public()->dmFields |= DM_COPIES | DM_COLLATE;
    Open();
    int page = 0;
    const pxl::Job job = Print(3, [&page](HDC hdc) {
        ++page;
        PatBlt(hdc, 100 * page, 100, 50, 50, BLACKNESS);
    });
    std::string order;
    for (const pxl::Operator& op : job.ops)
        if (op.name == "RectanglePath") {
            const pxl::Attribute* box = op.Find("BoundingBox");
            if (box && box->value.Real(1) == 100) order += std::to_string(static_cast<int>(box->value.Real(0)) / 100);
        }
    EXPECT_EQ(order, "321321321") << pxl::Listing(job);
    for (const pxl::Operator* end : job.OpsNamed("EndPage")) EXPECT_EQ(end->Find("PageCopies")->value.Int(), 1);
}

}  // namespace
