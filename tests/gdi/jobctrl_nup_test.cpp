// Sheet placement tables: N-up grids, cell orders, scales and origins,
// angles, booklet cells, overlay-part positions and the binding offsets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "pcl6/gdi/nt/enable.h"
#include "pcl6/gdi/pclxl.h"
#include "pcl6/gdi/pdev.h"
#include "pcl6/intrface/drvesc.h"

namespace {

std::unique_ptr<PDEV> Device(SHORT paper, SHORT orientation, void (*edit)(RENDERPRIVDEVMODE&) = nullptr) {
    auto pdev = std::make_unique<PDEV>();
    RENDERDEVMODE rm;
    Devmod2_InitDevMode(&rm, nullptr);
    rm.dmPublic.dmPaperSize = paper;
    rm.dmPublic.dmOrientation = orientation;
    rm.dmPrivate.ISFSet = 0;
    rm.dmPrivate.SRatio = 100;
    if (edit) edit(rm.dmPrivate);
    Enable_InstallDevMode(pdev.get(), &rm);
    return pdev;
}

// The placement of a job's first page, as job control computes it.
void FirstPage(PDEV* pdev) {
    JOBPLACEMENT& pl = pdev->job.placement;
    pl.nStartOrientation = pdev->orientation;
    pl.startGeometry = pdev->geometry;
    JobCtrl_InitJobGeometry(pdev);
    JobCtrl_ComputePageScale(pdev);
    JobCtrl_SetPrintableRect(pdev);
    JobCtrl_ComputeScaling(pdev);
    JobCtrl_ComputeBookletScale(pdev, 1, nullptr);
    pdev->job.counters.nPage = 1;
    pdev->job.counters.nCell = 1;
    pdev->job.counters.nSheet = 1;
}

std::string Cells(int order, int orientation, int columns, int rows) {
    std::string out;
    for (int i = 0; i < columns * rows; ++i) {
        int c = -1, r = -1;
        Devmod2_NupCellOrder(order, orientation, i, columns, rows, &c, &r);
        out += std::to_string(c) + std::to_string(r) + " ";
    }
    return out;
}

// Reading orders on a grid of 3 columns and 2 rows (column then row).
TEST(NupCells, OrdersRunAcrossDownAndBackwards) {
    const struct {
        int order;
        const char* cells;
    } rows[] = {
        {0, "00 10 20 01 11 21 "},  // across, then down
        {1, "00 01 10 11 20 21 "},  // down, then across
        {2, "20 10 00 21 11 01 "},  // right to left, then down
        {3, "20 21 10 11 00 01 "},  // down, then right to left
        {4, "01 11 21 00 10 20 "},  // across, bottom row first
        {5, "01 00 11 10 21 20 "},  // up, then across
        {6, "21 20 11 10 01 00 "},  // up, then right to left
        {7, "21 11 01 20 10 00 "},  // right to left, bottom row first
        {9, "00 00 00 00 00 00 "},
    };
    for (const auto& r : rows) EXPECT_EQ(Cells(r.order, DMORIENT_PORTRAIT, 3, 2), r.cells) << r.order;
    // Order 1 on two cells: right to left on a landscape sheet, bottom to top otherwise.
    EXPECT_EQ(Cells(1, DMORIENT_LANDSCAPE, 2, 1), Cells(2, DMORIENT_LANDSCAPE, 2, 1));
    EXPECT_EQ(Cells(1, DMORIENT_LANDSCAPE, 2, 1), "10 00 ");
    EXPECT_EQ(Cells(1, DMORIENT_PORTRAIT, 1, 2), "01 00 ");
    // A grid without cells gives the first cell.
    EXPECT_EQ(Cells(0, DMORIENT_PORTRAIT, 0, 0), "");
    int c = 7, r = 7;
    Devmod2_NupCellOrder(0, DMORIENT_PORTRAIT, 3, 0, 2, &c, &r);
    EXPECT_EQ(c + r, 0);
}

struct Rect {
    double l, t, r, b;
};

// Every cell of a sheet: its origin and the scaled printable page it holds
// lie on the sheet's printable area, and no two overlap.
void ExpectCellsTile(PDEV* pdev, const char* what) {
    SCOPED_TRACE(what);
    const JOBPLACEMENT& pl = pdev->job.placement;
    const int cells = JobCtrl_CellsPerSheet(pdev);
    const double m = 96, s = pl.dCellScale;
    const double dw = pdev->geometry.width - 2 * m, dh = pdev->geometry.height - 2 * m;
    std::vector<Rect> rects;
    for (int cell = 1; cell <= cells; ++cell) {
        pdev->job.counters.nCell = static_cast<SHORT>(cell);
        SHORT x = 0, y = 0;
        EXPECT_EQ(JobCtrl_PlaceNupCell(pdev, &x, &y, cell), 0);
        rects.push_back({double(x), double(y), x + dw * s, y + dh * s});
    }
    // Eight portrait pages per sheet centre the whole paper in its column,
    // which takes a few dots of the margin.
    const double slack = cells == 8 && pdev->orientation == DMORIENT_PORTRAIT ? 10 : 1;
    for (size_t i = 0; i < rects.size(); ++i) {
        const Rect& a = rects[i];
        EXPECT_GE(a.l, m - slack) << i;
        EXPECT_GE(a.t, m - 1) << i;
        EXPECT_LE(a.r, pl.geometry.width - m + slack) << i;
        EXPECT_LE(a.b, pl.geometry.height - m + 1) << i;
        for (size_t j = i + 1; j < rects.size(); ++j) {
            const Rect& b = rects[j];
            const bool apart = a.r <= b.l + 1 || b.r <= a.l + 1 || a.b <= b.t + 1 || b.b <= a.t + 1;
            EXPECT_TRUE(apart) << "cells " << i + 1 << " and " << j + 1;
        }
    }
}

// Grids, sheet orientation and cell scale: the page's printable area scaled
// to fit the largest cell of the sheet's printable area.
TEST(NupCells, GridsTurnTheSheetAndScaleThePageIntoItsCell) {
    const struct {
        int nup, columnsPortraitSheet, rowsPortraitSheet;
    } grids[] = {{2, 1, 2}, {4, 2, 2}, {8, 2, 4}, {16, 4, 4}, {32, 4, 8}};
    for (SHORT paper : {SHORT(DMPAPER_LETTER), SHORT(DMPAPER_A4)})
        for (SHORT orientation : {SHORT(DMORIENT_PORTRAIT), SHORT(DMORIENT_LANDSCAPE)})
            for (const auto& g : grids) {
                const std::string what = "paper " + std::to_string(paper) + " orientation " +
                                         std::to_string(orientation) + " " + std::to_string(g.nup) + "-up";
                SCOPED_TRACE(what);
                auto pdev = Device(paper, orientation);
                pdev->rmMaster.dmPrivate.bNupNum = static_cast<BYTE>(g.nup);
                FirstPage(pdev.get());
                const JOBPLACEMENT& pl = pdev->job.placement;
                const bool square = g.columnsPortraitSheet == g.rowsPortraitSheet;
                const int sheet = square ? orientation : 3 - orientation;
                EXPECT_EQ(pl.nJobOrientation, sheet);
                EXPECT_EQ(pl.geometry.width > pl.geometry.height, sheet == DMORIENT_LANDSCAPE);
                const LONG columns = sheet == DMORIENT_PORTRAIT ? g.columnsPortraitSheet : g.rowsPortraitSheet;
                const LONG rows = sheet == DMORIENT_PORTRAIT ? g.rowsPortraitSheet : g.columnsPortraitSheet;
                EXPECT_EQ(pl.nColumns, columns);
                EXPECT_EQ(pl.nRows, rows);
                const double cellW = (pl.geometry.width - 192.0) / columns, cellH = (pl.geometry.height - 192.0) / rows;
                const double fit = std::min(cellW / (pdev->geometry.width - 192.0), cellH / (pdev->geometry.height - 192.0));
                EXPECT_NEAR(pl.dCellScale, fit, 1e-9);
                EXPECT_DOUBLE_EQ(pl.kx, 1.0);
                for (BYTE order = 0; order < 8; ++order) {
                    pdev->job.rmJob.dmPrivate.bNupPageOrder = order;
                    ExpectCellsTile(pdev.get(), ("order " + std::to_string(order)).c_str());
                }
            }
}

TEST(NupCells, FourUpLetterCellsAndFrames) {
    auto pdev = Device(DMPAPER_LETTER, DMORIENT_PORTRAIT, [](RENDERPRIVDEVMODE& p) { p.bNupNum = 4; });
    FirstPage(pdev.get());
    EXPECT_DOUBLE_EQ(pdev->job.placement.dCellScale, 0.5);
    SHORT x = 0, y = 0;
    pdev->job.counters.nCell = 4;
    EXPECT_EQ(JobCtrl_PlaceNupCell(pdev.get(), &x, &y, 4), 0);
    EXPECT_EQ(x, 96 + 2454);
    EXPECT_EQ(y, 96 + 3204);
    // Cell 0: the page origin alone; the angle of the last cell stays.
    pdev->job.placement.nCellAngle = 270;
    EXPECT_EQ(JobCtrl_PlaceNupCell(pdev.get(), &x, &y, 0), 0);
    EXPECT_EQ(x, 96);
    EXPECT_EQ(y, 96);
    EXPECT_EQ(pdev->job.placement.nCellAngle, 270);
    // Frames take room from every cell and move the pages in by 6 dots.
    auto framed = Device(DMPAPER_LETTER, DMORIENT_PORTRAIT, [](RENDERPRIVDEVMODE& p) {
        p.bNupNum = 4;
        p.bNupFlags = 0x4;
    });
    FirstPage(framed.get());
    EXPECT_LT(framed->job.placement.dCellScale, 0.5);
    framed->job.counters.nCell = 1;
    EXPECT_EQ(JobCtrl_PlaceNupCell(framed.get(), &x, &y, 1), 0);
    EXPECT_EQ(x, 96 + 6);
    EXPECT_EQ(y, 96 + 6);
    ExpectCellsTile(framed.get(), "framed");
}

// A forced sheet orientation, a page turned against the job's start and the
// duplex switches give the cell its angle.
TEST(NupCells, AnglesOfTurnedCells) {
    // A job started in portrait; its page is now landscape (a reset DC).
    auto pdev = Device(DMPAPER_LETTER, DMORIENT_PORTRAIT, [](RENDERPRIVDEVMODE& p) { p.bNupNum = 4; });
    FirstPage(pdev.get());
    SHORT x0 = 0, y0 = 0;
    JobCtrl_PlaceNupCell(pdev.get(), &x0, &y0, 1);
    pdev->rmMaster.dmPublic.dmOrientation = DMORIENT_LANDSCAPE;
    Enable_InstallDevMode(pdev.get(), &pdev->rmMaster);
    JOBPLACEMENT& pl = pdev->job.placement;
    pl.bRotate = Pclxl_NeedsRotate180(pdev.get());
    pl.bMirror = 0;
    SHORT x = 0, y = 0;
    EXPECT_EQ(JobCtrl_PlaceNupCell(pdev.get(), &x, &y, 1), 90);
    EXPECT_EQ(pl.nCellAngle, 90);
    // The turned page moves down by its printable height, scaled.
    EXPECT_EQ(x, x0);
    EXPECT_EQ(y, y0 + static_cast<SHORT>(6408 * pl.dCellScale));
    // The mirror switch turns it the other way.
    pl.bMirror = 1;
    EXPECT_EQ(JobCtrl_PlaceNupCell(pdev.get(), &x, &y, 1), 270);
    EXPECT_EQ(x, x0 + static_cast<SHORT>(4908 * pl.dCellScale));

    // A landscape sheet forced for portrait pages turns the grid: cells at 270
    // degrees, or 90 when the rotate switch differs from the page's 180 rule.
    auto forced = Device(DMPAPER_LETTER, DMORIENT_PORTRAIT, [](RENDERPRIVDEVMODE& p) {
        p.bNupNum = 4;
        p.bSheetOrientation = 2;
    });
    FirstPage(forced.get());
    JOBPLACEMENT& fp = forced->job.placement;
    EXPECT_EQ(fp.bTurnedGrid, 1);
    EXPECT_EQ(fp.nJobOrientation, DMORIENT_LANDSCAPE);
    EXPECT_EQ(JobCtrl_PlaceNupCell(forced.get(), &x, &y, 1), 270);
    fp.bRotate = 1;
    EXPECT_EQ(JobCtrl_PlaceNupCell(forced.get(), &x, &y, 1), 90);
}

// A custom paper no larger than its margins prints one page per sheet unscaled.
TEST(NupCells, DegeneratePaperPrintsOnePagePerSheet) {
    auto pdev = Device(DMPAPER_LETTER, DMORIENT_PORTRAIT, [](RENDERPRIVDEVMODE& p) { p.bNupNum = 4; });
    pdev->geometry.width = pdev->geometry.height = 150;
    pdev->rmMaster.dmPublic.dmPaperSize = RDM_FIRST_CUSTOM_PAPER;
    pdev->rmMaster.dmPrivate.aCustom[0].width = 150;
    pdev->rmMaster.dmPrivate.aCustom[0].length = 150;
    FirstPage(pdev.get());
    const JOBPLACEMENT& pl = pdev->job.placement;
    EXPECT_EQ(JobCtrl_CellsPerSheet(pdev.get()), 1);
    EXPECT_DOUBLE_EQ(pl.dCellScale, 1.0);
    EXPECT_TRUE(std::isfinite(pl.kx));
    EXPECT_DOUBLE_EQ(JobCtrl_ComputeFitFactor(pdev.get()), 1.0);
}

TEST(Booklet, TwoPagesSideBySideOnATurnedSheet) {
    auto pdev = Device(DMPAPER_LETTER, DMORIENT_PORTRAIT, [](RENDERPRIVDEVMODE& p) { p.bBookletPrint = 1; });
    FirstPage(pdev.get());
    const JOBPLACEMENT& pl = pdev->job.placement;
    // Each half of the landscape sheet (6600 - 192) / 2 wide holds a page of 4908 x 6408.
    EXPECT_NEAR(pl.dBookletScale, std::min(3204.0 / 4908, 4908.0 / 6408), 1e-9);
    EXPECT_EQ(pl.nBookletColumns, 2);
    EXPECT_EQ(pl.nBookletRows, 1);
    EXPECT_EQ(pl.nJobOrientation, DMORIENT_LANDSCAPE);
    EXPECT_EQ(pl.geometry.width, 6600);
    EXPECT_DOUBLE_EQ(pl.kx, 1.0);
    // Order 0 puts cell 1 left; order 1 right.
    for (LONG order : {0, 1}) {
        pdev->job.rmJob.dmPrivate.lBooklet1856 = order;
        SHORT x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        EXPECT_EQ(JobCtrl_PlaceBookletCell(pdev.get(), &x1, &y1, 1, -1, 1), 0);
        EXPECT_EQ(JobCtrl_PlaceBookletCell(pdev.get(), &x2, &y2, 2, -1, 1), 0);
        EXPECT_EQ(y1, 96);
        EXPECT_EQ(y2, 96);
        EXPECT_EQ(order == 0 ? x1 : x2, 96) << order;
        EXPECT_EQ(order == 0 ? x2 : x1, 96 + 3204) << order;
    }
    // A gutter moves the two pages apart.
    pdev->rmMaster.dmPrivate.lBooklet1864 = pdev->job.rmJob.dmPrivate.lBooklet1864 = 1;
    pdev->rmMaster.dmPrivate.lBooklet1868 = pdev->job.rmJob.dmPrivate.lBooklet1868 = 0;
    pdev->rmMaster.dmPrivate.dwBookletGutter = pdev->job.rmJob.dmPrivate.dwBookletGutter = 50;
    pdev->job.rmJob.dmPrivate.lBooklet1856 = 0;
    SHORT x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    JobCtrl_PlaceBookletCell(pdev.get(), &x1, &y1, 1, -1, 1);
    JobCtrl_PlaceBookletCell(pdev.get(), &x2, &y2, 2, -1, 1);
    EXPECT_EQ(x1, 96 - 50);
    EXPECT_EQ(x2, 96 + 3204 + 50);
}

TEST(OverlayParts, SixPositionsAndTheirTurnedPlaces) {
    auto pdev = Device(DMPAPER_LETTER, DMORIENT_PORTRAIT);
    FirstPage(pdev.get());
    const LONG W = 5100, H = 6600, w = 1000, h = 500;
    const struct {
        LONG slot, x, y;
    } rows[] = {{0, 96, 96}, {1, 2050, 96}, {2, 4004, 96}, {3, 96, 6004}, {4, 2050, 6004}, {5, 4004, 6004},
                {6, 96, 96}, {1000, 96, 96}, {-1, 96, 96}};
    for (const auto& r : rows) {
        OVERLAYPLACEMENT part{r.slot, h, w};
        LONG x = 0, y = 0;
        EXPECT_EQ(JobCtrl_PlaceOverlayPart(pdev.get(), &part, &x, &y, 0), 0);
        EXPECT_EQ(x, r.x) << r.slot;
        EXPECT_EQ(y, r.y) << r.slot;
        // Turned by 180 degrees the part's top left is the opposite corner of
        // the place it takes on the upright page.
        EXPECT_EQ(JobCtrl_PlaceOverlayPart(pdev.get(), &part, &x, &y, 180), 180);
        EXPECT_EQ(W - x, r.slot >= 0 && r.slot <= 5 ? r.x : 96) << r.slot;
        EXPECT_EQ(H - y, r.slot >= 0 && r.slot <= 5 ? r.y : 96) << r.slot;
    }
    OVERLAYPLACEMENT topLeft{0, h, w};
    LONG x = 0, y = 0;
    JobCtrl_PlaceOverlayPart(pdev.get(), &topLeft, &x, &y, 90);
    EXPECT_EQ(x, 96);
    EXPECT_EQ(y, H - 96);
    JobCtrl_PlaceOverlayPart(pdev.get(), &topLeft, &x, &y, 270);
    EXPECT_EQ(x, W - 96);
    EXPECT_EQ(y, 96);
    RECTL clip{};
    OVERLAYPLACEMENT huge{0, 9000, 9000};
    EXPECT_EQ(JobCtrl_PlaceOverlayPartOnPage(pdev.get(), &huge, &x, &y, &clip), 0);
    EXPECT_EQ(clip.right, 9000);
    EXPECT_EQ(clip.bottom, 9000);
}

// ---- Binding offsets ----

std::unique_ptr<PDEV> Shifted(SHORT orientation, SHORT side, WORD front, BYTE style = RDM_STYLE_SIMPLEX,
                              BYTE mode = 0) {
    auto pdev = Device(DMPAPER_LETTER, orientation);
    RENDERPRIVDEVMODE& p = pdev->rmMaster.dmPrivate;
    p.wShiftSide = side;
    p.wShiftFront = front;
    p.wShiftBack = front;
    p.bDocumentStyle = style;
    p.bShiftMode = mode;
    FirstPage(pdev.get());
    return pdev;
}

TEST(BindingOffsets, ImageShift) {
    LONG x = 0, y = 0;
    // Side 5 on a 1-up portrait sheet moves right by the amount beyond the margin.
    auto five = Shifted(DMORIENT_PORTRAIT, 5, 200);
    JobCtrl_ShiftOffsets(five.get(), &x, &y);
    EXPECT_EQ(x, 104);
    EXPECT_EQ(y, 0);
    SHORT ox = 0, oy = 0;
    JobCtrl_PlaceNupCell(five.get(), &ox, &oy, 1);
    EXPECT_EQ(ox, 96 + 104);
    EXPECT_EQ(oy, 96);
    // An amount within the margin moves nothing.
    for (WORD amount : {0, 50, 96}) {
        auto small = Shifted(DMORIENT_PORTRAIT, 5, amount);
        JobCtrl_ShiftOffsets(small.get(), &x, &y);
        EXPECT_EQ(x + y, 0) << amount;
    }
    // Side 2 on the back of a landscape job the duplex unit prints (side 3 mirrored)
    // moves nothing; on the front it moves across.
    for (BYTE style : {RDM_STYLE_SHORT_EDGE, RDM_STYLE_LONG_EDGE}) {
        auto two = Shifted(DMORIENT_LANDSCAPE, 3, 200, style);
        two->job.counters.nPage = 2;
        EXPECT_EQ(JobCtrl_ShiftSide(two.get()), 2);
        JobCtrl_ShiftOffsets(two.get(), &x, &y);
        EXPECT_EQ(x, 0);
        EXPECT_EQ(y, 0);
        auto front = Shifted(DMORIENT_LANDSCAPE, 2, 200, style);
        JobCtrl_ShiftOffsets(front.get(), &x, &y);
        EXPECT_EQ(x, 104);
    }
    // Reducing the page: side 7 on a portrait sheet gets no offsets; its width shrinks
    // by the move when the page is narrower than the document.
    auto seven = Shifted(DMORIENT_PORTRAIT, 7, 200, RDM_STYLE_SIMPLEX, 1);
    JobCtrl_ShiftOffsets(seven.get(), &x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    double xf = 0, yf = 0;
    JobCtrl_ComputeShiftScale(seven.get(), &xf, &yf);
    EXPECT_DOUBLE_EQ(xf, (4908.0 - 104) / 4908);
    EXPECT_DOUBLE_EQ(yf, 1.0);
    // Without the shift-mode byte the other edge moves back instead.
    auto back = Shifted(DMORIENT_PORTRAIT, 7, 200, 0, 0);
    JobCtrl_ShiftOffsets(back.get(), &x, &y);
    EXPECT_EQ(x, -104);
    // The turn switch mirrors the side.
    five->job.placement.bTurn = 1;
    EXPECT_EQ(JobCtrl_ShiftSide(five.get()), 8);
}

TEST(BindingOffsets, ImageShiftOfNupCells) {
    auto pdev = Device(DMPAPER_LETTER, DMORIENT_PORTRAIT, [](RENDERPRIVDEVMODE& p) {
        p.bNupNum = 4;
        p.wShiftSide = 5;
        p.wShiftFront = p.wShiftBack = 296;
        p.bShiftMode = 0;
    });
    FirstPage(pdev.get());
    LONG dx = 0, dy = 0;
    JobCtrl_ShiftOffsets(pdev.get(), &dx, &dy);
    EXPECT_EQ(dx, 200);
    // Without reduction every cell moves by the whole shift.
    SHORT x = 0, y = 0;
    pdev->job.counters.nCell = 2;
    JobCtrl_PlaceNupCell(pdev.get(), &x, &y, 2);
    EXPECT_EQ(x, 96 + 2454 + 200);
    // Reducing: the grid shrinks and the columns share the shift.
    pdev->rmMaster.dmPrivate.bShiftMode = 1;
    FirstPage(pdev.get());
    EXPECT_LT(pdev->job.placement.dCellScale, 0.5);
    ExpectCellsTile(pdev.get(), "reduced");
}

TEST(BindingOffsets, PrintPositionAndAlignment) {
    auto pdev = Device(DMPAPER_LETTER, DMORIENT_PORTRAIT, [](RENDERPRIVDEVMODE& p) {
        p.bPrintPosition = 1;
        p.lPositionX = 100;
        p.lPositionY = 40;
        p.bDocumentStyle = RDM_STYLE_LONG_EDGE;
    });
    FirstPage(pdev.get());
    LONG x = 0, y = 0;
    JobCtrl_PositionOffsets(pdev.get(), &x, &y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, -40);
    SHORT ox = 0, oy = 0;
    JobCtrl_PlaceNupCell(pdev.get(), &ox, &oy, 1);
    EXPECT_EQ(ox, 196);
    EXPECT_EQ(pdev->job.placement.xLastOffset, -100);
    EXPECT_EQ(pdev->job.placement.yLastOffset, 40);
    pdev->job.counters.nPage = 2;  // the back side of a long-edge duplex
    JobCtrl_PositionOffsets(pdev.get(), &x, &y);
    EXPECT_EQ(x, -100);
    EXPECT_EQ(y, -40);

    // Alignment of a half-size page on a 1-up sheet of a job whose settings
    // became N-up: right-aligned (code 1) and centred (code 4).
    auto align = Device(DMPAPER_LETTER, DMORIENT_PORTRAIT);
    FirstPage(align.get());
    align->rmMaster.dmPrivate.bNupNum = 4;
    align->job.placement.dCellScale = 0.5;
    align->job.rmJob.dmPrivate.wAlignment = 1;
    JobCtrl_AlignOffsets(align.get(), &x, &y);
    EXPECT_EQ(x, 2454);
    EXPECT_EQ(y, 0);
    align->job.rmJob.dmPrivate.wAlignment = 4;
    JobCtrl_AlignOffsets(align.get(), &x, &y);
    EXPECT_EQ(x, 1227);
    EXPECT_EQ(y, 1602);
    align->rmMaster.dmPrivate.bNupNum = 1;
    JobCtrl_AlignOffsets(align.get(), &x, &y);
    EXPECT_EQ(x + y, 0);
}

}  // namespace
