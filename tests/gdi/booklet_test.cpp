// Booklets: the order of pages on the printed sides, checked against the
// plain saddle-stitch rule, and booklet jobs printed as an application prints
// them, decoded side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "pcl6/gdi/pdev.h"
#include "pcl6/gdi/spool.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/engine.h"
#include "print_fixture.h"

namespace {

using Side = std::pair<long, long>;

std::vector<Side> Pairs(const std::vector<BOOKLETSIDE>& sides) {
    std::vector<Side> out;
    for (const BOOKLETSIDE& s : sides) out.emplace_back(s.cell1, s.cell2);
    return out;
}

// A booklet of q pages starting after page base, worked out as a folded
// stack: pages 1 and 2 (and the last one when three pages are left over a
// multiple of four) go on a leading sheet of their own; the rest is padded
// with blanks at the end to a multiple of four, and sheet j carries pages
// (P - 2j, 2j + 1) on its outer side and (P - 2j - 1, 2j + 2) on its inner one.
struct Booklet {
    std::vector<Side> leading;            // the leading sheet's two sides
    std::vector<Side> outer, inner;       // per sheet
};

Booklet Fold(long q, long base) {
    Booklet b;
    const long k = (q >= 4 && q % 4 != 0) ? 2 : 0;
    const long e = (q >= 4 && q % 4 == 3) ? 1 : 0;
    const long u = q - k - e;
    const long P = std::max(4L, (u + 3) / 4 * 4);
    auto page = [&](long local) { return local <= u ? base + k + local : 0; };
    if (k) {
        b.leading.push_back({0, base + 1});
        b.leading.push_back({e ? base + q : 0, base + 2});
    }
    for (long j = 0; j < P / 4; ++j) {
        b.outer.push_back({page(P - 2 * j), page(2 * j + 1)});
        b.inner.push_back({page(P - 2 * j - 1), page(2 * j + 2)});
    }
    return b;
}

std::vector<Side> Expected(long pages, long size, bool twoPass, long copies) {
    std::vector<Booklet> parts;
    for (long base = 0; base < pages; base += size) parts.push_back(Fold(std::min(size, pages - base), base));
    std::vector<Side> out;
    for (long c = 0; c < copies; ++c) {
        if (!twoPass) {
            for (const Booklet& b : parts) {
                out.insert(out.end(), b.leading.begin(), b.leading.end());
                for (size_t j = 0; j < b.outer.size(); ++j) {
                    out.push_back(b.outer[j]);
                    out.push_back(b.inner[j]);
                }
            }
        } else {
            for (auto b = parts.rbegin(); b != parts.rend(); ++b) {
                out.insert(out.end(), b->inner.rbegin(), b->inner.rend());
                if (!b->leading.empty()) out.push_back(b->leading[1]);
            }
        }
    }
    if (twoPass)
        for (long c = 0; c < copies; ++c)
            for (const Booklet& b : parts) {
                if (!b.leading.empty()) out.push_back(b.leading[0]);
                out.insert(out.end(), b.outer.begin(), b.outer.end());
            }
    return out;
}

TEST(BookletOrder, EveryDocumentSizeAndSubsetMatchesTheFoldedStack) {
    struct Subsets {
        int mode, sheets;
    };
    std::vector<Subsets> configs = {{0, 0}, {2, 0}, {3, 7}};
    for (int sheets = 0; sheets <= 50; ++sheets) configs.push_back({1, sheets});
    std::vector<BOOKLETSIDE> sides;
    for (long pages = 1; pages <= 300; ++pages)
        for (const Subsets& c : configs) {
            const long size = Spool_BookletSubsetSize(c.mode, c.sheets, pages);
            const long wanted = c.mode == 1 && c.sheets > 0 ? 4L * c.sheets : c.mode == 2 ? std::min(200L, pages) : pages;
            ASSERT_EQ(size, wanted) << pages << " pages, mode " << c.mode << ", " << c.sheets << " sheets";
            for (int twoPass : {0, 1}) {
                Spool_BookletSides(pages, size, twoPass, 1, sides);
                ASSERT_EQ(Pairs(sides), Expected(pages, size, twoPass, 1))
                    << pages << " pages, mode " << c.mode << ", " << c.sheets << " sheets, two passes " << twoPass;
                // The side kinds: second-list sides hold the outer pages.
                std::vector<int> seen(static_cast<size_t>(pages) + 1, 0);
                for (const BOOKLETSIDE& s : sides) {
                    if (s.cell1) ++seen[static_cast<size_t>(s.cell1)];
                    if (s.cell2) ++seen[static_cast<size_t>(s.cell2)];
                }
                for (long p = 1; p <= pages; ++p) {
                    ASSERT_EQ(seen[static_cast<size_t>(p)], 1) << "page " << p << " of " << pages;
                }
            }
        }
}

TEST(BookletOrder, TheDocumentedCasesAndCopies) {
    std::vector<BOOKLETSIDE> sides;
    Spool_BookletSides(8, 8, 0, 1, sides);
    EXPECT_EQ(Pairs(sides), (std::vector<Side>{{8, 1}, {7, 2}, {6, 3}, {5, 4}}));
    EXPECT_EQ(sides[0].kind, 1);
    EXPECT_EQ(sides[1].kind, 0);
    Spool_BookletSides(5, 5, 0, 1, sides);
    EXPECT_EQ(Pairs(sides), (std::vector<Side>{{0, 1}, {0, 2}, {0, 3}, {5, 4}}));
    Spool_BookletSides(7, 7, 0, 1, sides);
    EXPECT_EQ(Pairs(sides), (std::vector<Side>{{0, 1}, {7, 2}, {6, 3}, {5, 4}}));
    // Mode 1 with two sheets: booklets of 8, 8 and 4 pages; mode 2: 200, 200, 50.
    Spool_BookletSides(20, Spool_BookletSubsetSize(1, 2, 20), 0, 1, sides);
    EXPECT_EQ(sides.size(), 4u + 4u + 2u);
    EXPECT_EQ(Pairs(sides).back(), (Side{19, 18}));
    Spool_BookletSides(450, Spool_BookletSubsetSize(2, 0, 450), 0, 1, sides);
    EXPECT_EQ(sides.size(), 100u + 100u + 26u);
    EXPECT_EQ(Pairs(sides)[100], (Side{400, 201}));
    // Page numbers past 255 in one booklet.
    Spool_BookletSides(300, 300, 0, 1, sides);
    EXPECT_EQ(Pairs(sides).front(), (Side{300, 1}));
    // Copies: the whole booklet again; with two passes every back first.
    Spool_BookletSides(4, 4, 0, 2, sides);
    EXPECT_EQ(Pairs(sides), (std::vector<Side>{{4, 1}, {3, 2}, {4, 1}, {3, 2}}));
    Spool_BookletSides(8, 8, 1, 2, sides);
    EXPECT_EQ(Pairs(sides), Expected(8, 8, true, 2));
    EXPECT_EQ(Pairs(sides), (std::vector<Side>{{5, 4}, {7, 2}, {5, 4}, {7, 2}, {8, 1}, {6, 3}, {8, 1}, {6, 3}}));
}

// Each page draws a square whose side tells its number.
constexpr int kMarkBase = 20;

struct PrintedSide {
    std::vector<long> pages;    // page numbers of the squares, in order
    std::vector<double> angles; // the angle set for each half
    std::vector<std::pair<double, double>> origins;
};

std::vector<PrintedSide> Sides(const pxl::Job& job) {
    std::vector<PrintedSide> sides;
    bool inPage = false;
    for (const pxl::Operator& op : job.ops) {
        if (op.name == "BeginPage") {
            EXPECT_FALSE(inPage) << "a page begins inside a page at " << op.offset;
            sides.emplace_back();
            inPage = true;
        } else if (op.name == "EndPage") {
            inPage = false;
        } else if (!inPage) {
            continue;
        } else if (op.name == "SetPageOrigin") {
            const pxl::Attribute* a = op.Find("PageOrigin");
            sides.back().origins.emplace_back(a->value.Real(0), a->value.Real(1));
        } else if (op.name == "SetPageRotation") {
            sides.back().angles.push_back(op.Find("PageAngle")->value.Real());
        } else if (const pxl::Attribute* box = op.Find("BoundingBox")) {
            const long side = static_cast<long>(box->value.Real(2) - box->value.Real(0));
            // Clips cover the page; the squares are small.
            if (side >= kMarkBase && side < kMarkBase + 1000) sides.back().pages.push_back(side - kMarkBase);
        }
    }
    EXPECT_FALSE(inPage);
    return sides;
}

class BookletPrint : public PrintFixture {
protected:
    PDEV* Pdev() { return reinterpret_cast<PDEV*>(winsim::Dc_Device(hdc_)->Pdev()); }
    pxl::Job Print(int pages, RdmDocumentStyle style) {
        hdc_ = CreateDCW(u"WINSPOOL", kQueue, nullptr, reinterpret_cast<DEVMODEW*>(devmode_.data()));
        EXPECT_NE(hdc_, nullptr);
        RENDERPRIVDEVMODE& p = Pdev()->rmMaster.dmPrivate;
        p.bBookletPrint = 1;
        p.bBookletSubsets = 0;
        p.bDocumentStyle = style;
        if (settings_) settings_(p);
        DOCINFOW di{sizeof(DOCINFOW), u"Booklet", nullptr, nullptr, 0};
        job_ = StartDocW(hdc_, &di);
        EXPECT_GT(job_, 0);
        for (int i = 1; i <= pages; ++i) {
            EXPECT_GT(StartPage(hdc_), 0);
            PatBlt(hdc_, 50, 50, kMarkBase + i, kMarkBase + i, BLACKNESS);
            EXPECT_GT(EndPage(hdc_), 0);
        }
        EXPECT_GT(EndDoc(hdc_), 0);
        DeleteDC(hdc_);
        hdc_ = nullptr;
        return SpooledJob(job_);
    }
    // More render settings of the next jobs.
    std::function<void(RENDERPRIVDEVMODE&)> settings_;
    static std::vector<std::vector<long>> Pages(const std::vector<PrintedSide>& sides) {
        std::vector<std::vector<long>> out;
        for (const PrintedSide& s : sides) out.push_back(s.pages);
        return out;
    }
};

TEST_F(BookletPrint, SidesCarryTheirTwoPagesInTheirHalves) {
    using V = std::vector<std::vector<long>>;
    struct Case {
        int pages;
        RdmDocumentStyle style;
        V sides;
    };
    const Case cases[] = {
        {8, RDM_STYLE_LONG_EDGE, V{{8, 1}, {7, 2}, {6, 3}, {5, 4}}},
        {5, RDM_STYLE_LONG_EDGE, V{{1}, {2}, {3}, {5, 4}}},
        {7, RDM_STYLE_SIMPLEX, V{{1}, {7, 2}, {6, 3}, {5, 4}}},
        {8, RDM_STYLE_TWO_PASS_LONG_EDGE, V{{5, 4}, {7, 2}, {8, 1}, {6, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pages) + " pages, document style " + std::to_string(c.style));
        const pxl::Job job = Print(c.pages, c.style);
        const std::vector<PrintedSide> sides = Sides(job);
        EXPECT_EQ(Pages(sides), c.sides) << pxl::Listing(job);
        for (const PrintedSide& s : sides) {
            // One placement per half that holds a page, the halves apart.
            ASSERT_EQ(s.origins.size(), s.pages.size());
            ASSERT_EQ(s.angles.size(), s.pages.size());
            if (s.origins.size() == 2) {
                EXPECT_NE(s.origins[0], s.origins[1]);
            }
        }
    }
}

TEST_F(BookletPrint, ABookletOfMoreThan255PagesPrintsTheRightPages) {
    const int pages = 260;
    const std::vector<PrintedSide> sides = Sides(Print(pages, RDM_STYLE_LONG_EDGE));
    ASSERT_EQ(sides.size(), static_cast<size_t>(pages / 2));
    for (int j = 0; j < pages / 4; ++j) {
        EXPECT_EQ(sides[2 * j].pages, (std::vector<long>{pages - 2 * j, 2 * j + 1})) << j;
        EXPECT_EQ(sides[2 * j + 1].pages, (std::vector<long>{pages - 2 * j - 1, 2 * j + 2})) << j;
    }
}

// Copies of a booklet are whole booklets, collated or not: each side is sent
// once per copy, never repeated on the printer (which would put a side on
// both faces of a sheet).
TEST_F(BookletPrint, CopiesAreWholeBooklets) {
    using V = std::vector<std::vector<long>>;
    for (bool collate : {false, true}) {
        SCOPED_TRACE(collate ? "collated" : "not collated");
        DEVMODEW* dm = reinterpret_cast<DEVMODEW*>(devmode_.data());
        dm->dmCopies = 2;
        dm->dmCollate = collate ? DMCOLLATE_TRUE : DMCOLLATE_FALSE;
        dm->dmFields |= DM_COPIES | DM_COLLATE;
        const pxl::Job job = Print(8, RDM_STYLE_LONG_EDGE);
        const V booklet = {{8, 1}, {7, 2}, {6, 3}, {5, 4}};
        V expected = booklet;
        expected.insert(expected.end(), booklet.begin(), booklet.end());
        EXPECT_EQ(Pages(Sides(job)), expected) << pxl::Listing(job);
        for (const pxl::Operator* end : job.OpsNamed("EndPage")) EXPECT_EQ(end->Find("PageCopies")->value.Int(), 1);
        EXPECT_NE(std::find(job.pjl.begin(), job.pjl.end(), "@PJL SET COPIES=1"), job.pjl.end());
    }
}

// A gutter widens the fold: each half moves away from it by the gutter, in
// either booklet order.  Letter portrait pages on a landscape Letter sheet:
// halves at x = 96 and 96 + 6408 / 2 = 3300, pages 4908 x 6408 / (2 x 4908)
// = 3204 dots wide; with a 50-dot gutter the left half's page starts at 46
// and the right half's at 3350, on the sheet's second side too, whose pages
// are turned by 180 degrees (their origin is their right edge).  Order 1
// puts the side's first page in the right half.
TEST_F(BookletPrint, TheGutterWidensTheFoldInEitherOrder) {
    for (LONG order : {0, 1}) {
        SCOPED_TRACE("booklet order " + std::to_string(order));
        settings_ = [order](RENDERPRIVDEVMODE& p) {
            p.lBooklet1856 = order;
            p.lBooklet1864 = 1;
            p.lBooklet1868 = 0;
            p.dwBookletGutter = 50;
        };
        const pxl::Job job = Print(4, RDM_STYLE_LONG_EDGE);
        const std::vector<PrintedSide> sides = Sides(job);
        ASSERT_EQ(sides.size(), 2u) << pxl::Listing(job);
        EXPECT_EQ(Pages(sides), (std::vector<std::vector<long>>{{4, 1}, {3, 2}}));
        for (const PrintedSide& side : sides) {
            ASSERT_EQ(side.origins.size(), 2u);
            ASSERT_EQ(side.angles.size(), 2u);
            const double first = order == 0 ? 46 : 3350, second = order == 0 ? 3350 : 46;
            for (int cell = 0; cell < 2; ++cell) {
                const double left = side.origins[cell].first - (side.angles[cell] == 180 ? 3204 : 0);
                EXPECT_EQ(left, cell == 0 ? first : second) << "cell " << cell + 1 << "\n" << pxl::Listing(job);
            }
        }
    }
}

}  // namespace
