// Two-sided layouts as a person holding the printed sheets reads them.  Jobs
// are printed as an application prints them (qm-print's settings: the
// layout in the application's DEVMODE, two passes and booklets in the render
// settings of the printer DC), decoded, cut into sides, the sides laid on
// sheets as the printer lays them, and every logical page followed onto its
// face of the paper.  The reader then holds each sheet so that the front's
// pages stand upright, reads them, turns the sheet over and reads the back.
//
// The paper: Letter at 600 dpi, 5100 x 6600 dots, seen from either face as a
// portrait sheet; a face's view of the back is the one seen after turning
// the sheet over about its long edge.
//
// How a side lands on a face:
// - Orientation: a landscape page head lies across the portrait sheet (the
//   way it turns does not matter, both faces turn alike), a reversed one is
//   turned by 180 degrees.
// - A duplex unit binding on the long edge prints the back so that it stands
//   as the front does when the sheet is turned about its long edge; binding
//   on the short edge, when turned about its short edge: 180 degrees apart.
//   DuplexPageSide=eFrontMediaSide starts a new sheet; a side without it
//   goes on the back of a sheet whose back is free.
// - Two passes: the backs are printed first, last sheet first, then the
//   person turns the printed stack over end to end and feeds it again, so
//   that the sheet printed last comes first and the edge that left the
//   printer last goes in first: the fronts are printed turned by 180 degrees
//   against a short-edge duplex unit's, as one page per sheet does to bind
//   on the long edge.
// - The reader turns a sheet over about its long edge, or about its short
//   edge when it is bound there; a booklet's sheet is folded across its
//   middle, parallel to the short edge, and turned over about the fold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "placed_pages.h"

namespace two_sided {

using placed::Box;
using placed::PlacedPage;
using placed::PrintedSide;

constexpr double kW = 5100, kH = 6600;  // Letter, 600 dpi
constexpr double kMargin = 96;

enum class Binding { Long, Short, Manual, OneSided };

// A logical page on a face of the paper, in that face's view: its printable
// area and the turn of its x axis, counter-clockwise, 0 when upright.
struct FacePage {
    int page = 0;
    Box box;
    int angle = 0;
};

// A point of a side's page space on its face: the page head's Orientation,
// and 180 degrees more where the side is printed turned against its face's
// view.
void OnFace(int orientation, bool turned, double u, double v, double* x, double* y) {
    switch (orientation & 3) {
    case 1: *x = v, *y = kH - u; break;
    case 2: *x = kW - u, *y = kH - v; break;
    case 3: *x = kW - v, *y = u; break;
    default: *x = u, *y = v; break;
    }
    if (turned) *x = kW - *x, *y = kH - *y;
}

std::vector<FacePage> Face(const PrintedSide* side, bool turned, bool landscapePages) {
    std::vector<FacePage> out;
    if (!side) return out;
    // The printable area of a logical page in its own space.
    const double w = (landscapePages ? kH : kW) - 2 * kMargin, h = (landscapePages ? kW : kH) - 2 * kMargin;
    for (const PlacedPage& p : side->pages) {
        FacePage f;
        f.page = p.page;
        const double corners[4][2] = {{0, 0}, {w, 0}, {0, h}, {w, h}};
        for (int i = 0; i < 4; ++i) {
            double sx, sy, x, y;
            p.m.Apply(corners[i][0], corners[i][1], &sx, &sy);
            OnFace(side->orientation, turned, sx, sy, &x, &y);
            if (i == 0) f.box = Box{x, y, x, y};
            f.box.l = std::min(f.box.l, x), f.box.r = std::max(f.box.r, x);
            f.box.t = std::min(f.box.t, y), f.box.b = std::max(f.box.b, y);
        }
        double x0, y0, x1, y1, sx, sy;
        p.m.Apply(0, 0, &sx, &sy);
        OnFace(side->orientation, turned, sx, sy, &x0, &y0);
        p.m.Apply(1000, 0, &sx, &sy);
        OnFace(side->orientation, turned, sx, sy, &x1, &y1);
        const int deg = static_cast<int>(std::lround(std::atan2(y0 - y1, x1 - x0) * 180 / M_PI));
        f.angle = (deg % 360 + 360) % 360;
        out.push_back(f);
    }
    return out;
}

// What the reader sees of a face held turned clockwise by turn degrees
// (a multiple of 90), cut into the cells of the layout: each page by its
// number, "." for an empty cell, "@angle" after a page that does not stand
// upright, "!" after one that leaves its cell, "+" between pages sharing one.
// A poster tile shows a part of its enlarged page: the number is followed by
// the part, "tl" (top left), "tr", "bl" or "br".
std::string Read(const std::vector<FacePage>& pages, int turn, int columns, int rows, bool poster) {
    std::vector<std::string> cells(static_cast<size_t>(columns * rows), ".");
    const int quarters = ((turn % 360 + 360) % 360) / 90;
    for (const FacePage& p : pages) {
        double w = kW, h = kH;
        Box b = p.box;
        for (int q = 0; q < quarters; ++q) {
            b = Box{h - b.b, b.l, h - b.t, b.r};
            std::swap(w, h);
        }
        const double cw = w / columns, ch = h / rows;
        const int col = std::clamp(static_cast<int>(b.Cx() / cw), 0, columns - 1);
        const int row = std::clamp(static_cast<int>(b.Cy() / ch), 0, rows - 1);
        std::string mark = std::to_string(p.page);
        // The sheet's middle lies in the part of the page it shows.
        if (poster) mark += std::string(h / 2 < b.Cy() ? "t" : "b") + (w / 2 < b.Cx() ? "l" : "r");
        const int angle = ((p.angle - turn) % 360 + 360) % 360;
        if (angle != 0) mark += "@" + std::to_string(angle);
        if (!poster && (b.l < col * cw - 2 || b.r > (col + 1) * cw + 2 || b.t < row * ch - 2 || b.b > (row + 1) * ch + 2))
            mark += "!";
        std::string& cell = cells[static_cast<size_t>(row * columns + col)];
        cell = cell == "." ? mark : cell + "+" + mark;
    }
    std::string out;
    for (int r = 0; r < rows; ++r) {
        if (r) out += "/";
        for (int c = 0; c < columns; ++c) out += (c ? " " : "") + cells[static_cast<size_t>(r * columns + c)];
    }
    return out;
}

// The grid of a face as written in the expectations: rows split by "/",
// cells by spaces.
void GridOf(const std::string& face, int* columns, int* rows) {
    *rows = 1 + static_cast<int>(std::count(face.begin(), face.end(), '/'));
    const std::string first = face.substr(0, face.find('/'));
    *columns = 1 + static_cast<int>(std::count(first.begin(), first.end(), ' '));
}

// A sheet of paper: the sides on its two faces (none for an empty face).
struct Sheet {
    const PrintedSide* front = nullptr;
    const PrintedSide* back = nullptr;
};

struct Row {
    const char* name;
    Binding binding;
    int nup;  // pages per sheet; 22 a poster
    bool booklet;
    int pages;
    short copies;
    bool collate;
    std::vector<std::string> sheets;  // one copy, "front|back", as read
    SHORT orientation = DMORIENT_PORTRAIT;
    bool reverse = false;
};

class TwoSided : public placed::MarkedPagesPrint {
protected:
    // Sets the layout as qm-print does: the public fields and the layout
    // page's features in the application's DEVMODE.
    void Set(const Row& c) {
        DEVMODEW* d = Public();
        d->dmOrientation = c.orientation;
        d->dmCopies = c.copies;
        d->dmCollate = c.collate ? DMCOLLATE_TRUE : DMCOLLATE_FALSE;
        // Two passes keep the driver's long edge, except for a poster,
        // whose tiles are one side each.
        const bool poster = c.nup == 22;
        d->dmDuplex = c.binding == Binding::Short                                      ? DMDUP_HORIZONTAL
                      : c.binding == Binding::Long || (c.binding == Binding::Manual && !poster) ? DMDUP_VERTICAL
                                                                                                : DMDUP_SIMPLEX;
        d->dmFields |= DM_ORIENTATION | DM_COPIES | DM_COLLATE | DM_DUPLEX;
        UIPRIVDEVMODE* p = Private();
        p->MultipleUp = static_cast<SHORT>(c.nup);
        p->PageOrder = static_cast<SHORT>(c.nup == 2 ? 0 : c.nup > 2 && c.nup < 22 ? 2 : p->PageOrder);
        p->ReverseOrder = c.reverse ? 1 : 0;
    }
};

// The sides as the printer lays them on sheets; a side the printer repeats
// (PageCopies) is printed that many times in a row.
std::vector<Sheet> LayOnSheets(const std::vector<PrintedSide>& printed, Binding binding, std::string* problems) {
    std::vector<const PrintedSide*> sides;
    for (const PrintedSide& s : printed)
        for (int i = 0; i < std::max(1, s.copies); ++i) sides.push_back(&s);
    std::vector<Sheet> sheets;
    if (binding == Binding::OneSided) {
        for (const PrintedSide* s : sides) sheets.push_back(Sheet{s, nullptr});
    } else if (binding == Binding::Manual) {
        // The first half is the backs, last sheet first; the second the
        // fronts, first sheet first.
        if (sides.size() % 2) *problems += "an odd number of sides in two passes; ";
        const size_t half = sides.size() / 2;
        for (size_t j = 0; j < half; ++j) sheets.push_back(Sheet{sides[half + j], sides[half - 1 - j]});
    } else {
        for (const PrintedSide* s : sides) {
            const bool front = s->duplexSide == 0;
            const bool back = s->duplexSide == 1;
            if (back && (sheets.empty() || sheets.back().back)) *problems += "a back side where a front is due; ";
            if (front || sheets.empty() || sheets.back().back) sheets.push_back(Sheet{s, nullptr});
            else sheets.back().back = s;
        }
    }
    return sheets;
}

TEST_F(TwoSided, EverySheetReadsInOrderWithItsPagesUprightOnBothFaces) {
    using B = Binding;
    const std::vector<std::string> booklet8 = {"8 1|2 7", "6 3|4 5"};
    const std::vector<std::string> booklet5 = {". 1|2 .", ". 3|4 5"};
    const Row rows[] = {
        // Two passes, one to four pages per sheet, odd and even page counts.
        {"1-up, 3 pages, two passes", B::Manual, 1, false, 3, 1, true, {"1|2", "3|."}},
        {"1-up, 4 pages, two passes", B::Manual, 1, false, 4, 1, true, {"1|2", "3|4"}},
        {"2-up, 3 pages, two passes", B::Manual, 2, false, 3, 1, true, {"1 2|3 ."}},
        {"2-up, 5 pages, two passes", B::Manual, 2, false, 5, 1, true, {"1 2|3 4", "5 .|. ."}},
        {"2-up, 6 pages, two passes", B::Manual, 2, false, 6, 1, true, {"1 2|3 4", "5 6|. ."}},
        {"poster, 2 pages, two passes", B::Manual, 22, false, 2, 1, true, {"1tl|1tr", "1bl|1br", "2tl|2tr", "2bl|2br"}},
        {"2-up landscape, 3 pages, two passes", B::Manual, 2, false, 3, 1, true, {"1/2|3/."}, DMORIENT_LANDSCAPE},
        {"4-up, 5 pages, two passes", B::Manual, 4, false, 5, 1, true, {"1 2/3 4|5 ./. ."}},
        {"4-up, 8 pages, two passes", B::Manual, 4, false, 8, 1, true, {"1 2/3 4|5 6/7 8"}},
        // Copies in two passes: collated, whole copies; not collated, each
        // sheet repeated.
        {"1-up, 3 pages, two passes, 2 collated copies", B::Manual, 1, false, 3, 2, true, {"1|2", "3|."}},
        {"1-up, 3 pages, two passes, 2 copies", B::Manual, 1, false, 3, 2, false, {"1|2", "3|."}},
        {"2-up, 3 pages, two passes, 2 collated copies", B::Manual, 2, false, 3, 2, true, {"1 2|3 ."}},
        // The duplex unit: collated copies start on a sheet of their own.
        {"1-up, 1 page, long edge, 2 collated copies", B::Long, 1, false, 1, 2, true, {"1|."}},
        {"1-up, 3 pages, long edge, 2 collated copies", B::Long, 1, false, 3, 2, true, {"1|2", "3|."}},
        {"1-up, 3 pages, short edge, 2 collated copies", B::Short, 1, false, 3, 2, true, {"1|2", "3|."}},
        {"2-up, 3 pages, long edge, 2 collated copies", B::Long, 2, false, 3, 2, true, {"1 2|3 ."}},
        {"4-up, 5 pages, short edge", B::Short, 4, false, 5, 1, true, {"1 2/3 4|5 ./. ."}},
        // Booklets in every binding, folded.
        {"booklet, 8 pages, long edge", B::Long, 1, true, 8, 1, true, booklet8},
        {"booklet, 8 pages, short edge", B::Short, 1, true, 8, 1, true, booklet8},
        {"booklet, 8 pages, two passes", B::Manual, 1, true, 8, 1, true, booklet8},
        {"booklet, 5 pages, long edge", B::Long, 1, true, 5, 1, true, booklet5},
        {"booklet, 5 pages, short edge", B::Short, 1, true, 5, 1, true, booklet5},
        {"booklet, 5 pages, two passes", B::Manual, 1, true, 5, 1, true, booklet5},
        {"booklet, 5 pages, long edge, 2 copies", B::Long, 1, true, 5, 2, false, booklet5},
        {"booklet, 8 pages, two passes, 2 collated copies", B::Manual, 1, true, 8, 2, true, booklet8},
        // One side to a sheet: reversed pages.
        {"1-up, 3 pages, one side, reversed", B::OneSided, 1, false, 3, 1, true, {"3|.", "2|.", "1|."}, DMORIENT_PORTRAIT, true},
        {"2-up, 3 pages, one side, reversed", B::OneSided, 2, false, 3, 1, true, {"3 .|. .", "1 2|. ."}, DMORIENT_PORTRAIT, true},
    };
    for (const Row& c : rows) {
        SCOPED_TRACE(c.name);
        Set(c);
        const pxl::Job job = Print(c.pages, [&c](RENDERPRIVDEVMODE& p) {
            if (c.binding == Binding::Manual) p.bDocumentStyle = RDM_STYLE_TWO_PASS_LONG_EDGE;
            if (c.booklet) p.bBookletPrint = 1;
        });
        const std::vector<PrintedSide> sides = placed::Sides(job);
        std::string problems;
        const std::vector<Sheet> sheets = LayOnSheets(sides, c.binding, &problems);
        EXPECT_EQ(problems, "") << pxl::Listing(job);

        // The sheets the reader should hold: one copy's, for every copy (not
        // collated, each sheet repeated; a booklet's copies are whole).
        std::vector<std::string> want;
        const bool whole = c.collate || c.booklet;
        for (int k = 0; k < (whole ? c.copies : 1); ++k)
            for (const std::string& s : c.sheets)
                for (int r = 0; r < (whole ? 1 : c.copies); ++r) want.push_back(s);

        const bool landscapePages = c.orientation == DMORIENT_LANDSCAPE;
        const bool backTurned = c.binding == Binding::Manual || c.binding == Binding::Short;
        const bool readerTurnsShort = c.booklet || c.binding == Binding::Short;
        std::vector<std::string> got;
        for (const Sheet& sheet : sheets) {
            int columns, rows;
            GridOf(want.empty() ? "." : want[0].substr(0, want[0].find('|')), &columns, &rows);
            const std::vector<FacePage> front = Face(sheet.front, false, landscapePages);
            const std::vector<FacePage> back = Face(sheet.back, backTurned, landscapePages);
            // Held so that the front's first page stands upright.
            const int turn = front.empty() ? 0 : front[0].angle;
            const bool poster = c.nup == 22;
            got.push_back(Read(front, turn, columns, rows, poster) + "|" +
                          Read(back, turn + (readerTurnsShort ? 180 : 0), columns, rows, poster));
        }
        EXPECT_EQ(got, want);

        // Only a side that must start a new sheet names its side: the first
        // of each copy, on the duplex unit.  Two passes and one side name
        // none.
        const bool unit = c.binding == Binding::Long || c.binding == Binding::Short;
        const size_t perCopy = 2 * c.sheets.size();
        for (size_t i = 0; i < sides.size(); ++i) {
            SCOPED_TRACE("side " + std::to_string(i + 1));
            const bool starts = unit && (whole ? i % perCopy == 0 : i == 0);
            EXPECT_EQ(sides[i].duplexSide, starts ? 0 : -1);
            // The binding on the sheet as the head lies: the long edge of a
            // portrait sheet is vertical.
            const bool portraitSheet = (sides[i].orientation & 1) == 0;
            const int mode = (c.binding == Binding::Long) == portraitSheet ? 1 : 0;
            EXPECT_EQ(sides[i].duplexMode, starts ? mode : -1);
        }
    }
}

}  // namespace two_sided
