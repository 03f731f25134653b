// The watermark and the overlay form belong to the logical page: in every
// layout (one page per sheet, N-up cells, booklet halves, poster tiles, with
// copies and duplex) they are drawn in the page's own placement.  And the
// two sides of a booklet sheet fold into a readable booklet on either
// binding edge.  Jobs printed as an application prints them, decoded, and
// every drawing placed on its sheet by following the page transforms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "pcl6/gdi/pdev.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/engine.h"
#include "placed_pages.h"
#include "print_fixture.h"
#include "ui/ui/devmode.h"

namespace {

constexpr double kMargin = 96;  // 600 dpi
constexpr int kFormMark = 90;    // the form's square, at (40, 40) as the pages' are
using placed::kMarkAt;
using placed::kPageMark;

using placed::Box;
using placed::Near;
using placed::OnSheet;
using placed::PlacedPage;
using placed::PrintedSide;

std::vector<PrintedSide> Sides(const pxl::Job& job) { return placed::Sides(job, kPageMark, kFormMark); }

// The "Confidential" watermark of the driver's list: large, turned by 45
// degrees, centred, so that it reaches the page's edges.
WatermarkRecord Confidential() {
    WatermarkRecord r{};
    r.sId = 1;
    r.sKind = 1;
    const std::u16string text = u"Confidential", face = u"Arial";
    std::copy(text.begin(), text.end(), r.szName);
    std::copy(text.begin(), text.end(), r.szText);
    std::copy(face.begin(), face.end(), r.szFace);
    r.sSize = 114;
    r.sAngle = 45;
    r.sPosition = 5;
    r.sHorzPercent = 50;
    r.sVertPercent = 50;
    r.sGreyLevel = 1;
    r.sGreyFrame = 1;
    r.sReserved802 = 1;
    return r;
}

struct Layout {
    const char* name;
    SHORT orientation;
    int nup;               // 1, 2, 4; 22 a poster
    bool booklet;
    short copies;
    short duplex;          // DMDUP_*
    bool twoPass;          // two passes, the fronts turned; else the DEVMODE's duplex
    SHORT scale = 0;       // percent, one page per sheet
};

class PageLayers : public placed::MarkedPagesPrint {
protected:
    static void Form(RENDERPRIVDEVMODE& p, BYTE mode) {
        const std::u16string name = u"layers";
        std::memset(p.szFormsFolder, 0, sizeof p.szFormsFolder);
        std::copy(name.begin(), name.end(), p.szFormsFolder);
        p.bOverlay = mode;
    }
    // Records the form: one page in orientation, its square at (40, 40).
    void RecordForm(SHORT orientation) {
        const std::vector<unsigned char> saved = devmode_;
        Public()->dmOrientation = orientation;
        Public()->dmFields |= DM_ORIENTATION;
        Private()->MultipleUp = 1;
        Private()->ScalePercent = 0;
        Public()->dmScale = 100;
        hdc_ = CreateDCW(u"WINSPOOL", kQueue, nullptr, Public());
        ASSERT_NE(hdc_, nullptr);
        Form(Pdev()->rmMaster.dmPrivate, 2);
        DOCINFOW di{sizeof(DOCINFOW), u"Form", nullptr, nullptr, 0};
        job_ = StartDocW(hdc_, &di);
        ASSERT_GT(job_, 0);
        StartPage(hdc_);
        PatBlt(hdc_, kMarkAt, kMarkAt, kFormMark, kFormMark, BLACKNESS);
        EndPage(hdc_);
        EndDoc(hdc_);
        DeleteDC(hdc_);
        hdc_ = nullptr;
        devmode_ = saved;
    }
    void Set(const Layout& c) {
        Public()->dmOrientation = c.orientation;
        Public()->dmCopies = c.copies;
        Public()->dmCollate = DMCOLLATE_TRUE;
        Public()->dmDuplex = c.duplex;
        Public()->dmFields |= DM_ORIENTATION | DM_COPIES | DM_COLLATE | DM_DUPLEX;
        Private()->MultipleUp = static_cast<SHORT>(c.nup);
        Private()->ScalePercent = c.scale;
        Public()->dmScale = c.scale ? c.scale : 100;
        Public()->dmFields |= DM_SCALE;
    }
};

// Letter, 600 dpi: the logical page's printable area in its own space.
void PrintableArea(SHORT orientation, double* w, double* h) {
    *w = 5100 - 2 * kMargin;
    *h = 6600 - 2 * kMargin;
    if (orientation == DMORIENT_LANDSCAPE) std::swap(*w, *h);
}

TEST_F(PageLayers, TheWatermarkAndTheFormFollowEachLogicalPageInEveryLayout) {
    const Layout layouts[] = {
        {"1-up portrait, two collated copies, long edge", DMORIENT_PORTRAIT, 1, false, 2, DMDUP_VERTICAL, false},
        {"1-up landscape, short edge", DMORIENT_LANDSCAPE, 1, false, 1, DMDUP_HORIZONTAL, false},
        {"1-up portrait at half size, long edge", DMORIENT_PORTRAIT, 1, false, 1, DMDUP_VERTICAL, false, 50},
        {"1-up landscape at 150 percent, two passes", DMORIENT_LANDSCAPE, 1, false, 1, DMDUP_SIMPLEX, true, 150},
        {"2-up portrait, two collated copies", DMORIENT_PORTRAIT, 2, false, 2, DMDUP_VERTICAL, false},
        {"2-up landscape, two passes", DMORIENT_LANDSCAPE, 2, false, 1, DMDUP_SIMPLEX, true},
        {"4-up portrait, short edge", DMORIENT_PORTRAIT, 4, false, 1, DMDUP_HORIZONTAL, false},
        {"4-up landscape, two collated copies", DMORIENT_LANDSCAPE, 4, false, 2, DMDUP_VERTICAL, false},
        {"booklet portrait, two copies, long edge", DMORIENT_PORTRAIT, 1, true, 2, DMDUP_VERTICAL, false},
        {"booklet portrait, short edge", DMORIENT_PORTRAIT, 1, true, 1, DMDUP_HORIZONTAL, false},
        {"booklet landscape, long edge", DMORIENT_LANDSCAPE, 1, true, 1, DMDUP_VERTICAL, false},
        {"booklet landscape, two passes", DMORIENT_LANDSCAPE, 1, true, 1, DMDUP_SIMPLEX, true},
        {"poster portrait", DMORIENT_PORTRAIT, 22, false, 1, DMDUP_SIMPLEX, false},
        {"poster landscape, two passes, two copies", DMORIENT_LANDSCAPE, 22, false, 2, DMDUP_SIMPLEX, true},
    };
    const int pages = 4;
    for (const Layout& c : layouts) {
        SCOPED_TRACE(c.name);
        RecordForm(c.orientation);
        Set(c);
        Private()->WatermarkData = Confidential();
        const pxl::Job job = Print(pages, [&c](RENDERPRIVDEVMODE& p) {
            Form(p, 1);
            if (c.booklet) p.bBookletPrint = 1;
            if (c.twoPass) p.bDocumentStyle = RDM_STYLE_TWO_PASS_LONG_EDGE;
        });
        double w, h;
        PrintableArea(c.orientation, &w, &h);
        std::map<int, int> printed;
        for (const PrintedSide& side : Sides(job))
            for (const PlacedPage& p : side.pages) {
                SCOPED_TRACE("page " + std::to_string(p.page));
                ++printed[p.page];
                // The form's square lies where the page would draw it, at the
                // page's scale and turn: under the page, not over the sheet.
                if (!p.form) ADD_FAILURE() << "no form under the page";
                else EXPECT_TRUE(Near(p.formBox, OnSheet(p.m, kMarkAt, kMarkAt, kMarkAt + kFormMark, kMarkAt + kFormMark), 2));
                // The watermark's clip is the page's printable area as placed.
                if (!p.clip) ADD_FAILURE() << "no clip in the page's space";
                else EXPECT_TRUE(Near(p.clipBox, OnSheet(p.m, 0, 0, w, h), 2));
            }
        // Every page, once per copy (a poster once per tile).
        const int each = c.copies * (c.nup == 22 ? 4 : 1);
        for (int page = 1; page <= pages; ++page) EXPECT_EQ(printed[page], each) << "page " << page;
        EXPECT_EQ(printed.size(), static_cast<size_t>(pages));
    }
}

// A booklet sheet is folded across its long edge, so the reader turns it
// about the fold, a line parallel to its short edge.  A duplexer binding on
// the short edge turns the sheet about that line: what it prints on the back
// is what the reader sees.  Binding on the long edge turns it about the other
// axis: the reader sees the printed back turned by 180 degrees.  In the
// reader's view every page is upright and, behind each page of a front, lies
// the page next to it in the book (2 behind 1, 7 behind 8, ...).
TEST_F(PageLayers, BothBindingsFoldIntoAReadableBooklet) {
    const int pages = 8;
    for (SHORT orientation : {DMORIENT_PORTRAIT, DMORIENT_LANDSCAPE})
        for (short duplex : {DMDUP_VERTICAL, DMDUP_HORIZONTAL}) {
            SCOPED_TRACE(std::string(orientation == DMORIENT_PORTRAIT ? "portrait" : "landscape") +
                         (duplex == DMDUP_VERTICAL ? ", long edge" : ", short edge"));
            Set(Layout{"", orientation, 1, true, 1, duplex, 0});
            const pxl::Job job = Print(pages, [](RENDERPRIVDEVMODE& p) { p.bBookletPrint = 1; });
            const std::vector<PrintedSide> sides = Sides(job);
            ASSERT_EQ(sides.size(), 4u) << pxl::Listing(job);
            double w, h;
            PrintableArea(orientation, &w, &h);
            for (size_t sheet = 0; sheet < 2; ++sheet) {
                const PrintedSide& front = sides[2 * sheet];
                const PrintedSide& back = sides[2 * sheet + 1];
                ASSERT_EQ(front.pages.size(), 2u);
                ASSERT_EQ(back.pages.size(), 2u);
                // The sheet: Letter, lying as its side's page head says.
                const double sw = front.landscape ? 6600 : 5100, sh = front.landscape ? 5100 : 6600;
                const bool foldAcrossX = sw > sh;  // the fold runs down the middle
                const int upright = front.pages[0].m.Angle();
                EXPECT_EQ(front.pages[1].m.Angle(), upright);
                for (const PlacedPage& f : front.pages) {
                    SCOPED_TRACE("front page " + std::to_string(f.page));
                    const Box fb = OnSheet(f.m, 0, 0, w, h);
                    // The page behind it in the book, as the reader sees it.
                    const int behind = f.page % 2 ? f.page + 1 : f.page - 1;
                    const PlacedPage* b = nullptr;
                    for (const PlacedPage& p : back.pages)
                        if (p.page == behind) b = &p;
                    ASSERT_NE(b, nullptr) << pxl::Listing(job);
                    Box seen = OnSheet(b->m, 0, 0, w, h);
                    int angle = b->m.Angle();
                    if (duplex == DMDUP_VERTICAL) {
                        seen = Box{sw - seen.r, sh - seen.b, sw - seen.l, sh - seen.t};
                        angle = (angle + 180) % 360;
                    }
                    EXPECT_EQ(angle, upright) << pxl::Listing(job);
                    // Turning the sheet about the fold takes the front's half
                    // to the other half, as far from the fold.
                    if (foldAcrossX)
                        EXPECT_NEAR(seen.Cx(), sw - fb.Cx(), 2);
                    else
                        EXPECT_NEAR(seen.Cy(), sh - fb.Cy(), 2);
                }
            }
        }
}

}  // namespace
