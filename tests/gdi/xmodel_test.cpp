// The paper model: geometry of every paper, custom sizes, margins and the
// locale's default paper.
#include <cstring>

#include "support/machine_fixture.h"
#include "pcl6/intrface/devmod2.h"
#include "pcl6/intrface/xmodel.h"

namespace {

struct Paper {
    int code;
    int width;
    int height;
};

// The papers of the model, portrait, 600-dpi dots.
const Paper kPapers[] = {
    {142, 14031, 19866}, {66, 9921, 14031}, {8, 7015, 9921},   {79, 6071, 8598},   {9, 4960, 7008},
    {13, 4299, 6070},    {11, 3496, 4960},  {70, 2480, 3507},  {28, 3826, 5409},   {37, 2325, 4500},
    {20, 2475, 5700},    {27, 2598, 5196},  {1, 5100, 6600},   {5, 5100, 8400},    {14, 5100, 7800},
    {7, 4350, 6300},     {43, 2362, 3496},  {45, 6000, 6600},  {143, 6600, 9000},  {245, 4370, 6142},
    {250, 4606, 6378},   {246, 3071, 4370}, {252, 3189, 4606}, {243, 5102, 8000},  {241, 2953, 4157},
    {242, 2835, 5433},   {34, 4157, 5905},  {276, 2480, 5550}, {277, 3496, 4724},  {278, 2834, 5550},
    {279, 2834, 5550},   {280, 2692, 3826}, {240, 4960, 28346}, {6, 3300, 5100},   {43, 2362, 3496},
    {82, 3496, 4729},    {31, 2693, 3827},  {144, 2315, 3496}, {145, 2480, 5551},  {146, 2315, 4488},
    {147, 2835, 5551},   {150, 2835, 5551}, {148, 2126, 4843}, {149, 5102, 6543},
};
static_assert(sizeof kPapers / sizeof kPapers[0] == 44);

const int kPrintable[] = {9,  13,  11,  28,  37,  20,  27,  1,   5,   14,  7,   245, 250, 246, 252, 243, 241, 242, 34,
                          70, 276, 277, 278, 279, 280, 240, 6,   43,  82,  31,  144, 145, 146, 147, 150, 148, 149};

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

TEST_F(XModelTest, EveryPaperInBothOrientationsAtBothResolutions) {
    for (const Paper& p : kPapers) {
        for (int r = 0; r <= 1; ++r) {
            const long k = 1 + r;
            std::string what = "paper " + std::to_string(p.code) + " r " + std::to_string(r);
            ExpectGeometry(Geometry(p.code, DMORIENT_PORTRAIT, r), p.width * k, p.height * k, 96 * k,
                           (what + " portrait").c_str());
            ExpectGeometry(Geometry(p.code, DMORIENT_LANDSCAPE, r), p.height * k, p.width * k, 96 * k,
                           (what + " landscape").c_str());
        }
    }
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
    for (const Paper& p : kPapers) EXPECT_TRUE(XModel_IsKnownPaper(p.code)) << p.code;
    for (int code : kPrintable) EXPECT_TRUE(XModel_IsPrintablePaper(code)) << code;
    int printable = 0;
    for (int code = -1; code < 400; ++code) printable += XModel_IsPrintablePaper(code);
    EXPECT_EQ(printable, 37 + 20);
    EXPECT_TRUE(XModel_IsKnownPaper(8));
    EXPECT_FALSE(XModel_IsPrintablePaper(8));
    EXPECT_TRUE(XModel_IsKnownPaper(9) && XModel_IsPrintablePaper(9));
    for (int code : {288, 300, 307}) EXPECT_TRUE(XModel_IsKnownPaper(code) && XModel_IsPrintablePaper(code));
    for (int code : {0, 2, 100, 287, 308, 1000}) EXPECT_FALSE(XModel_IsKnownPaper(code)) << code;
    EXPECT_EQ(XModel_FullRow(43), 16);  // the first of its two rows
    for (int i = 0; i < 37; ++i) EXPECT_EQ(XModel_PrintableRow(kPrintable[i]), i);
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
