// The paper model: geometry of every paper, custom sizes, margins and the
// locale's default paper.
#include <cstring>

#include "support/machine_fixture.h"
#include "pcl6/intrface/devmod2.h"
#include "pcl6/intrface/xmodel.h"

namespace {

// Papers whose sizes are known apart from the driver, portrait, in 600-dpi
// dots: inch sizes exactly, millimetre sizes x 600 / 25.4 truncated.
struct Paper {
    int code;
    const char* name;
    int width;
    int height;
};
const Paper kKnownSizes[] = {
    {1, "Letter, 8.5 x 11 in", 5100, 6600},
    {5, "Legal, 8.5 x 14 in", 5100, 8400},
    {7, "Executive, 7.25 x 10.5 in", 4350, 6300},
    {6, "Statement, 5.5 x 8.5 in", 3300, 5100},
    {14, "Folio, 8.5 x 13 in", 5100, 7800},
    {20, "Envelope #10, 4.125 x 9.5 in", 2475, 5700},
    {37, "Envelope Monarch, 3.875 x 7.5 in", 2325, 4500},
    {8, "A3, 297 x 420 mm", 7015, 9921},
    {11, "A5, 148 x 210 mm", 3496, 4960},
    {13, "JIS B5, 182 x 257 mm", 4299, 6070},
    {27, "Envelope DL, 110 x 220 mm", 2598, 5196},
    {28, "Envelope C5, 162 x 229 mm", 3826, 5409},
    {240, "Long paper, 210 x 1200 mm", 4960, 28346},
    // The model's A4 is 7 dots (0.3 mm) short of 297 mm.
    {9, "A4, 210 x 297 mm", 4960, 7008},
};

// The codes of the papers the driver's pages offer: every one prints.
const int kOfferedPapers[] = {1,  9,  5,  13, 37, 27,  28,  20,  11,  43,  250, 245, 252, 246, 70,
                              34, 7,  14, 243, 6, 31, 242, 241, 240, 276, 277, 278, 279, 280};

class XModelTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        rm_ = new RENDERDEVMODE();
        ASSERT_EQ(Devmod2_InitDevMode(rm_, u"QM-L740"), 1);
    }
    void TearDown() override {
        delete rm_;
        MachineTest::TearDown();
    }
    PAPERGEOMETRY Geometry(int code, int orientation, int resolution, int flag = 0) {
        rm_->dmPublic.dmOrientation = static_cast<SHORT>(orientation);
        rm_->dmPrivate.bResolutionIndex = static_cast<BYTE>(resolution);
        PAPERGEOMETRY g = {};
        int last = XModel_GetPaperGeometry(&g, rm_, code, flag);
        EXPECT_EQ(last, g.bottom);
        return g;
    }
    RENDERDEVMODE* rm_ = nullptr;
};

void ExpectMargins(const PAPERGEOMETRY& g, int left, int top, int right, int bottom) {
    EXPECT_EQ(g.left, left);
    EXPECT_EQ(g.top, top);
    EXPECT_EQ(g.right, right);
    EXPECT_EQ(g.bottom, bottom);
}

void ExpectGeometry(const PAPERGEOMETRY& g, long w, long h, long m, const char* what) {
    auto clamp = [](long v) { return v > 32767 ? 32767 : v; };
    EXPECT_EQ(g.width, clamp(w)) << what;
    EXPECT_EQ(g.height, clamp(h)) << what;
    EXPECT_EQ(g.left, m) << what;
    EXPECT_EQ(g.top, m) << what;
    EXPECT_EQ(g.right, m) << what;
    EXPECT_EQ(g.bottom, m) << what;
}

TEST_F(XModelTest, PapersOfKnownSize) {
    for (const Paper& p : kKnownSizes) {
        ExpectGeometry(Geometry(p.code, DMORIENT_PORTRAIT, 0), p.width, p.height, 96, p.name);
        ExpectGeometry(Geometry(p.code, DMORIENT_LANDSCAPE, 0), p.height, p.width, 96, p.name);
    }
}

TEST_F(XModelTest, EveryKnownPaperInBothOrientationsAtBothResolutions) {
    // Landscape is portrait turned, 1200 dpi doubles every value, the
    // margins are 96 dots at 600 dpi: for every paper of the model.
    int papers = 0;
    for (int code = -1; code < 288; ++code) {
        if (!XModel_IsKnownPaper(code)) continue;
        ++papers;
        const std::string what = "paper " + std::to_string(code);
        const PAPERGEOMETRY portrait = Geometry(code, DMORIENT_PORTRAIT, 0);
        EXPECT_GT(portrait.width, 0) << what;
        EXPECT_GT(portrait.height, portrait.width) << what;
        const long w = portrait.width, h = portrait.height;
        ExpectGeometry(Geometry(code, DMORIENT_LANDSCAPE, 0), h, w, 96, (what + " landscape").c_str());
        ExpectGeometry(Geometry(code, DMORIENT_PORTRAIT, 1), 2 * w, 2 * h, 192, (what + " 1200 dpi").c_str());
        ExpectGeometry(Geometry(code, DMORIENT_LANDSCAPE, 1), 2 * h, 2 * w, 192,
                       (what + " landscape 1200 dpi").c_str());
    }
    EXPECT_GT(papers, 0);
}

TEST_F(XModelTest, LetterAtBothResolutions) {
    ExpectGeometry(Geometry(1, 1, 0), 5100, 6600, 96, "portrait");
    ExpectGeometry(Geometry(1, 2, 0), 6600, 5100, 96, "landscape");
    ExpectGeometry(Geometry(1, 1, 1), 10200, 13200, 192, "1200 dpi");
}

TEST_F(XModelTest, PaperTooLargeFor16BitsAt1200DpiIsClamped) {
    // Long paper: 28346 dots high fits at 600 dpi, not at 1200.
    PAPERGEOMETRY g = Geometry(240, DMORIENT_PORTRAIT, 1);
    EXPECT_EQ(g.width, 9920);
    EXPECT_EQ(g.height, 32767);
    g = Geometry(240, DMORIENT_LANDSCAPE, 1);
    EXPECT_EQ(g.width, 32767);
    EXPECT_EQ(g.height, 9920);
}

TEST_F(XModelTest, OtherOrientationLeavesTheSizeAlone) {
    rm_->dmPublic.dmOrientation = 3;
    PAPERGEOMETRY g = {1234, 4321, 0, 0, 0, 0};
    XModel_GetPaperGeometry(&g, rm_, 1, 0);
    EXPECT_EQ(g.width, 1234);
    EXPECT_EQ(g.height, 4321);
    EXPECT_EQ(g.left, 96);
}

TEST_F(XModelTest, UnknownCodeGivesTheLocalePaper) {
    winsim::Machine_Settings().countryCode = 44;
    ExpectGeometry(Geometry(100, 1, 0), 4960, 7008, 96, "A4 region");
    ExpectGeometry(Geometry(308, 2, 1), 14016, 9920, 192, "A4 region landscape");
    winsim::Machine_Settings().countryCode = 1;
    ExpectGeometry(Geometry(100, 1, 0), 5100, 6600, 96, "Letter region");
    ExpectGeometry(Geometry(-5, 1, 0), 5100, 6600, 96, "negative code");
}

TEST_F(XModelTest, CustomSizes) {
    rm_->dmPrivate.aCustom[2].width = 3000;
    rm_->dmPrivate.aCustom[2].length = 4000;
    ExpectGeometry(Geometry(290, 1, 0), 3000, 4000, 96, "portrait");
    ExpectGeometry(Geometry(290, 2, 0), 4000, 3000, 96, "landscape");
    ExpectGeometry(Geometry(290, 1, 1), 6000, 8000, 192, "1200 dpi");

    // Margin entry 44 + 2 when the margin table is on; landscape turns it.
    rm_->dmPrivate.bUseMarginTable = 1;
    rm_->dmPrivate.aMargins[46] = {100, 200, 300, 400};
    ExpectMargins(Geometry(290, 1, 0), 100, 200, 300, 400);
    ExpectMargins(Geometry(290, 2, 0), 400, 100, 200, 300);

    // Codes past the table's 49 entries keep the model's margins.
    rm_->dmPrivate.aCustom[19] = {2000, 2500, {}};
    ExpectGeometry(Geometry(307, 1, 0), 2000, 2500, 96, "last custom code");

    // An entry without a size prints as the locale's paper.
    winsim::Machine_Settings().countryCode = 1;
    rm_->dmPrivate.bUseMarginTable = 0;
    ExpectGeometry(Geometry(288, 1, 0), 5100, 6600, 96, "empty custom entry");
}

TEST_F(XModelTest, MarginTableOfThePaperRow) {
    rm_->dmPublic.dmPaperSize = 1;
    rm_->dmPrivate.aMargins[12] = {10, 500, 1181, 96};  // Letter is row 12
    PAPERGEOMETRY g = Geometry(1, 1, 0);
    EXPECT_EQ(g.left, 96);  // below the minimum
    EXPECT_EQ(g.top, 96);   // table off
    rm_->dmPrivate.bUseMarginTable = 1;
    ExpectMargins(Geometry(1, 1, 1), 192, 1000, 2362, 192);
    ExpectMargins(Geometry(1, 2, 0), 96, 96, 500, 1181);
    // With the flag, a paper other than the settings' own keeps 96.
    g = Geometry(1, 1, 0, 1);
    EXPECT_EQ(g.top, 500);
    rm_->dmPrivate.aMargins[4] = {300, 300, 300, 300};  // A4, row 4
    EXPECT_EQ(Geometry(9, 1, 0, 1).top, 96);
    EXPECT_EQ(Geometry(9, 1, 0, 0).top, 300);
}

TEST(XModelTables, KnownAndPrintablePapers) {
    for (const Paper& p : kKnownSizes) EXPECT_TRUE(XModel_IsKnownPaper(p.code)) << p.name;
    for (int code : kOfferedPapers) EXPECT_TRUE(XModel_IsPrintablePaper(code)) << code;
    // Known but not fed: A3, A2 (66), A1 (142).
    for (int code : {8, 66, 142}) {
        EXPECT_TRUE(XModel_IsKnownPaper(code)) << code;
        EXPECT_FALSE(XModel_IsPrintablePaper(code)) << code;
    }
    EXPECT_TRUE(XModel_IsKnownPaper(9) && XModel_IsPrintablePaper(9));
    for (int code : {288, 300, 307}) EXPECT_TRUE(XModel_IsKnownPaper(code) && XModel_IsPrintablePaper(code));
    for (int code : {0, 2, 100, 287, 308, 1000}) {
        EXPECT_FALSE(XModel_IsKnownPaper(code)) << code;
        EXPECT_FALSE(XModel_IsPrintablePaper(code)) << code;
    }
    // What prints is known: 37 papers of the model and the 20 custom codes.
    int printable = 0;
    for (int code = -1; code < 400; ++code) {
        if (!XModel_IsPrintablePaper(code)) continue;
        ++printable;
        EXPECT_TRUE(XModel_IsKnownPaper(code)) << code;
    }
    EXPECT_EQ(printable, 37 + 20);
    // Rows: Japanese postcard (43) has two rows in the full table, the first
    // wins; the printable table starts with A4 and Letter is its eighth row.
    EXPECT_EQ(XModel_FullRow(43), 16);
    EXPECT_EQ(XModel_FullRow(1), 12);
    EXPECT_EQ(XModel_PrintableRow(9), 0);
    EXPECT_EQ(XModel_PrintableRow(1), 7);
    EXPECT_EQ(XModel_PrintableRow(149), 36);
    EXPECT_EQ(XModel_PrintableRow(8), -1);
}

class PaperLocaleTest : public MachineTest {};

TEST_F(PaperLocaleTest, CountryCodes) {
    const struct {
        int country;
        int a4;
    } cases[] = {{44, 1}, {49, 1}, {1, 0}, {2, 0}, {52, 0}, {50, 0}, {59, 0}, {60, 1}, {505, 0}, {500, 0},
                 {599, 0}, {499, 1}, {600, 1}, {86, 1}, {-1, 0}};
    for (const auto& c : cases) {
        winsim::Machine_Settings().countryCode = c.country;
        EXPECT_EQ(Devmod2_IsA4Region(), c.a4) << c.country;
        EXPECT_EQ(XModel_LocalePaper(), c.a4 ? 9 : 1) << c.country;
    }
}

}  // namespace
