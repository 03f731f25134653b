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
    // Prints pages pages, page p marked by a square at (100 p, 100).
    pxl::Job PrintMarked(int pages) {
        int page = 0;
        return Print(pages, [&page](HDC hdc) {
            ++page;
            PatBlt(hdc, 100 * page, 100, 50, 50, BLACKNESS);
        });
    }
    // The marked pages on each printed side (BeginPage), in drawing order.
    static std::vector<std::vector<int>> MarksPerSide(const pxl::Job& job) {
        std::vector<std::vector<int>> sides;
        for (const pxl::Operator& op : job.ops) {
            if (op.name == "BeginPage") sides.emplace_back();
            if (op.name != "RectanglePath" || sides.empty()) continue;
            const pxl::Attribute* box = op.Find("BoundingBox");
            if (box && box->value.Real(1) == 100) sides.back().push_back(static_cast<int>(box->value.Real(0)) / 100);
        }
        return sides;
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

// Frames are drawn on the sheet itself, at the margins, unturned and
// unscaled: each page's frame is its cell of the sheet's printable area
// (sheet less 96 dots a side) inset by 20 dots, and its clip is the frame
// grown by one dot, whole even where the sheet lies turned against the page.
TEST_F(LayoutPrint, FramesAreWholeOnTurnedSheets) {
    struct Case {
        int nup;
        SHORT orientation;
        int columns, rows;  // of the sheet, across then down
    };
    const Case cases[] = {
        {2, DMORIENT_PORTRAIT, 2, 1},  {2, DMORIENT_LANDSCAPE, 1, 2}, {8, DMORIENT_PORTRAIT, 4, 2},
        {8, DMORIENT_LANDSCAPE, 2, 4}, {4, DMORIENT_PORTRAIT, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.nup) + "-up, orientation " + std::to_string(c.orientation));
        Layout(c.nup, c.nup == 2 ? 0 : 2, true, c.orientation);
        Open();
        const pxl::Job job = Print(c.nup);
        const std::vector<Sheet> sheets = Sheets(job);
        ASSERT_EQ(sheets.size(), 1u);
        double w, h;
        SheetSize(sheets[0], &w, &h);
        const long cw = (static_cast<long>(w) - 192) / c.columns, ch = (static_cast<long>(h) - 192) / c.rows;
        // The frames: painted rectangles after a clip, in page order.
        std::vector<std::vector<double>> frames, clips;
        std::vector<double> box, clip;
        for (const pxl::Operator& op : job.ops) {
            if (op.name == "RectanglePath") {
                const pxl::Attribute* b = op.Find("BoundingBox");
                box = {b->value.Real(0), b->value.Real(1), b->value.Real(2), b->value.Real(3)};
            } else if (op.name == "SetClipReplace") {
                clip = box;
            } else if (op.name == "PaintPath") {
                frames.push_back(box);
                clips.push_back(clip);
            }
        }
        ASSERT_EQ(frames.size(), static_cast<size_t>(c.nup)) << pxl::Listing(job);
        for (int i = 0; i < c.nup; ++i) {
            const long col = i % c.columns, row = i / c.columns;
            const std::vector<double> cell = {double(cw * col + 20), double(ch * row + 20), double(cw * (col + 1) - 20),
                                              double(ch * (row + 1) - 20)};
            EXPECT_EQ(frames[i], cell) << "page " << i + 1;
            EXPECT_EQ(clips[i], (std::vector<double>{cell[0] - 1, cell[1] - 1, cell[2] + 1, cell[3] + 1}))
                << "page " << i + 1;
        }
    }
}

// Collated copies on both sides: each copy starts on a sheet of its own, so a
// copy of three pages is two sheets, the second with a blank back.
TEST_F(LayoutPrint, CollatedDuplexCopiesOfOddPagesStartOnANewSheet) {
    for (bool reverse : {false, true}) {
        SCOPED_TRACE(reverse ? "reverse" : "in order");
        Private()->ReverseOrder = reverse ? 1 : 0;
        Public()->dmCopies = 3;
        Public()->dmCollate = DMCOLLATE_TRUE;
        Public()->dmDuplex = DMDUP_VERTICAL;
        Public()->dmFields |= DM_COPIES | DM_COLLATE | DM_DUPLEX;
        Open();
        const pxl::Job job = PrintMarked(3);
        const std::vector<std::vector<int>> marks = MarksPerSide(job);
        // Sides as the printer puts them on sheets: a side named front starts
        // a sheet, one named back turns it, an unnamed one alternates.
        std::vector<std::vector<int>> sheets;
        size_t side = 0;
        for (const pxl::Operator* begin : job.OpsNamed("BeginPage")) {
            const int page = marks[side].empty() ? 0 : marks[side].front();
            ++side;
            const pxl::Attribute* named = begin->Find("DuplexPageSide");
            const bool back = named ? named->value.Int() == 1 : !sheets.empty() && sheets.back().size() == 1;
            if (back) {
                ASSERT_FALSE(sheets.empty());
                ASSERT_EQ(sheets.back().size(), 1u);
                sheets.back().push_back(page);
            } else {
                sheets.push_back({page});
            }
        }
        using V = std::vector<std::vector<int>>;
        const V copy = reverse ? V{{3, 2}, {1, 0}} : V{{1, 2}, {3, 0}};
        V expected;
        for (int i = 0; i < 3; ++i) expected.insert(expected.end(), copy.begin(), copy.end());
        expected.back().pop_back();  // the last copy's last sheet needs no blank back sent
        EXPECT_EQ(sheets, expected) << pxl::Listing(job);
    }
}

// A reset DC between the pages of an N-up job changes its logical pages, not
// its sheet: a page turned against the job's first is placed turned in its
// cell, and a page of another size is scaled again into the same cell.
TEST_F(LayoutPrint, ResetDcInAnNupJobKeepsTheSheetAndTurnsOrScalesTheCell) {
    struct Case {
        short paper, orientation, newPaper, newOrientation;
        Cell second;  // page 2: cell 2 of four, across then down
    };
    // Letter 5100 x 6600, A4 4960 x 7016 dots; margins 96.  Letter portrait
    // pages at half size; page 2 landscape turned by 90 degrees into cell 2,
    // whose top right corner it takes: (96 + 4908 / 2, 96 + 6408 / 2).  A4
    // sheet with Letter pages: min(6824 / (2 x 6408), 4768 / (2 x 4908)).
    const double a4Letter = std::min(6824.0 / (2 * 6408), 4768.0 / (2 * 4908));
    const Case cases[] = {
        {DMPAPER_LETTER, DMORIENT_PORTRAIT, DMPAPER_LETTER, DMORIENT_LANDSCAPE, Cell{2550, 3300, 90, 0.5, 0.5}},
        {DMPAPER_A4, DMORIENT_PORTRAIT, DMPAPER_LETTER, DMORIENT_PORTRAIT,
         Cell{96 + 4768 / 2, 96, 0, a4Letter, a4Letter}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.paper) + " to " + std::to_string(c.newPaper) + ", orientation " +
                     std::to_string(c.orientation) + " to " + std::to_string(c.newOrientation));
        Layout(4, 2, false, c.orientation);
        Public()->dmPaperSize = c.paper;
        Public()->dmFields |= DM_PAPERSIZE;
        Open();
        DOCINFOW di{sizeof(DOCINFOW), u"Reset test", nullptr, nullptr, 0};
        job_ = StartDocW(hdc_, &di);
        ASSERT_GT(job_, 0);
        for (int i = 1; i <= 4; ++i) {
            if (i == 2) {
                Public()->dmPaperSize = c.newPaper;
                Public()->dmOrientation = c.newOrientation;
                ASSERT_EQ(ResetDCW(hdc_, Public()), hdc_);
            }
            ASSERT_GT(StartPage(hdc_), 0);
            ASSERT_GT(EndPage(hdc_), 0);
        }
        ASSERT_GT(EndDoc(hdc_), 0);
        const pxl::Job job = SpooledJob(job_);
        const std::vector<Sheet> sheets = Sheets(job);
        ASSERT_EQ(sheets.size(), 1u) << pxl::Listing(job);
        EXPECT_EQ(sheets[0].media, c.paper == DMPAPER_A4 ? "A4" : "LETTER");
        ASSERT_EQ(sheets[0].cells.size(), 4u) << pxl::Listing(job);
        const Cell& got = sheets[0].cells[1];
        EXPECT_EQ(got.angle, c.second.angle);
        EXPECT_NEAR(got.x, c.second.x, 1);
        EXPECT_NEAR(got.y, c.second.y, 1);
        EXPECT_NEAR(got.sx, c.second.sx, 1e-4);
        EXPECT_NEAR(got.sy, c.second.sy, 1e-4);
    }
}

// A poster in two passes: every tile is a side of its own, paired into
// sheets as the pages are (fronts the odd sides), the backs from the last
// sheet to the first, then the fronts.  Two Letter pages as 2 x 2 posters:
// eight tiles, tile t of page p side 4(p - 1) + t + 1, at
// (96 - 4908 j, 96 - 6408 i) for row i and column j of the tile.
TEST_F(LayoutPrint, PosterInTwoPassesTilesEveryPage) {
    Layout(1, 0, false, DMORIENT_PORTRAIT);
    Private()->MultipleUp = 22;  // the poster the layout page offers
    Open();
    RENDERPRIVDEVMODE& p = Pdev()->rmMaster.dmPrivate;
    ASSERT_EQ(p.bPosterPrint, 1);
    p.wPosterType = 0;
    p.bDocumentStyle = RDM_STYLE_TWO_PASS_LONG_EDGE;
    const pxl::Job job = PrintMarked(2);
    const std::vector<Sheet> sheets = Sheets(job);
    ASSERT_EQ(sheets.size(), 8u) << pxl::Listing(job);
    std::vector<int> pages;  // the page on each side, in the order the sides are sent
    for (const std::vector<int>& marks : MarksPerSide(job)) pages.insert(pages.end(), marks.begin(), marks.end());
    const std::vector<int> sides = {8, 6, 4, 2, 1, 3, 5, 7};
    ASSERT_EQ(pages.size(), sides.size()) << pxl::Listing(job);
    for (size_t k = 0; k < sides.size(); ++k) {
        const int side = sides[k] - 1, tile = side % 4, i = tile / 2, j = tile % 2;
        EXPECT_EQ(pages[k], side / 4 + 1) << k;
        ASSERT_FALSE(sheets[k].cells.empty()) << k;
        EXPECT_EQ(sheets[k].cells[0].x, 96 - 4908 * j) << k;
        EXPECT_EQ(sheets[k].cells[0].y, 96 - 6408 * i) << k;
    }
}

// Two-pass duplex of single pages: the fronts are printed turned by 180
// degrees (re-fed, they come out the same way up as the backs).  A change of
// paper after a lone front starts a new sheet, so the page after it is a
// front again: A4, A4, Letter, A4 pairs as (1, 2), (3, -), (4, -).
TEST_F(LayoutPrint, TwoPassFrontsFollowTheSheetsAcrossAPaperChange) {
    Layout(1, 0, false, DMORIENT_PORTRAIT);
    Public()->dmPaperSize = DMPAPER_A4;
    Public()->dmFields |= DM_PAPERSIZE;
    Open();
    // Two-pass duplex is set in the render settings, again after each reset.
    auto twoPass = [this] {
        Pdev()->rmMaster.dmPrivate.bDocumentStyle = RDM_STYLE_TWO_PASS_LONG_EDGE;
        Pdev()->job.rmJob.dmPrivate.bDocumentStyle = RDM_STYLE_TWO_PASS_LONG_EDGE;
    };
    twoPass();
    DOCINFOW di{sizeof(DOCINFOW), u"Two passes", nullptr, nullptr, 0};
    job_ = StartDocW(hdc_, &di);
    ASSERT_GT(job_, 0);
    const short papers[] = {DMPAPER_A4, DMPAPER_A4, DMPAPER_LETTER, DMPAPER_A4};
    for (int i = 1; i <= 4; ++i) {
        if (i > 1 && papers[i - 1] != papers[i - 2]) {
            Public()->dmPaperSize = papers[i - 1];
            ASSERT_EQ(ResetDCW(hdc_, Public()), hdc_);
            twoPass();
        }
        ASSERT_GT(StartPage(hdc_), 0);
        PatBlt(hdc_, 100 * i, 100, 50, 50, BLACKNESS);
        ASSERT_GT(EndPage(hdc_), 0);
    }
    ASSERT_GT(EndDoc(hdc_), 0);
    const pxl::Job job = SpooledJob(job_);
    // The page on each side and its orientation (2: portrait turned by 180).
    const std::vector<std::vector<int>> marks = MarksPerSide(job);
    std::vector<std::pair<int, int>> sides;
    for (const pxl::Operator* begin : job.OpsNamed("BeginPage")) {
        const std::vector<int>& on = marks[sides.size()];
        sides.emplace_back(on.empty() ? 0 : on.front(), static_cast<int>(begin->Find("Orientation")->value.Int()));
    }
    // Backs last to first (blank backs for the lone fronts 4 and 3), then the fronts.
    const std::vector<std::pair<int, int>> expected = {{0, 2}, {0, 2}, {2, 0}, {1, 2}, {3, 2}, {4, 2}};
    EXPECT_EQ(sides, expected) << pxl::Listing(job);
}

// Two-pass duplex of four pages a sheet: the fronts (sheets 1 and 3) turn by
// 180 degrees against the backs, as one-up fronts do, so that re-fed they
// come out the same way up: the whole side turns (its page head's
// Orientation), its cells placed as on a back; each sheet holds its four
// pages.
TEST_F(LayoutPrint, TwoPassNupFrontsTurnAgainstTheBacks) {
    Layout(4, 2, false, DMORIENT_PORTRAIT);
    Open();
    Pdev()->rmMaster.dmPrivate.bDocumentStyle = RDM_STYLE_TWO_PASS_LONG_EDGE;
    const pxl::Job job = PrintMarked(16);
    const std::vector<Sheet> sheets = Sheets(job);
    ASSERT_EQ(sheets.size(), 4u) << pxl::Listing(job);
    const std::vector<std::vector<int>> pages = MarksPerSide(job);
    // Backs last to first, then the fronts.
    const std::vector<int> order = {4, 2, 1, 3};
    for (size_t k = 0; k < 4; ++k) {
        const int sheet = order[k];
        const int first = 4 * (sheet - 1) + 1;
        EXPECT_EQ(pages[k], (std::vector<int>{first, first + 1, first + 2, first + 3})) << "sheet " << sheet;
        ASSERT_EQ(sheets[k].cells.size(), 4u);
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(sheets[k].cells[i].angle, 0) << "sheet " << sheet;
            EXPECT_EQ(sheets[k].cells[i].x, sheets[0].cells[i].x) << "sheet " << sheet;
            EXPECT_EQ(sheets[k].cells[i].y, sheets[0].cells[i].y) << "sheet " << sheet;
        }
        EXPECT_EQ(job.OpsNamed("BeginPage")[k]->Find("Orientation")->value.Int(), sheet % 2 == 1 ? 2 : 0)
            << "sheet " << sheet;
    }
}

}  // namespace
