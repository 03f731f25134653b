// Brushes: hatches and bitmap patterns realised once and defined as PCL XL
// patterns, their palettes and sizes, pen and brush sources, the mix table
// and the colour adjustment without its library.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>

#include "draw_fixture.h"
#include "pcl6/gdi/gx.h"
#include "pcl6/gdi/nt/brush.h"
#include "pcl6/gdi/nt/paths.h"

namespace {

using winsim::BrushPattern;

// Expected first byte of each of the eight pattern rows for hatch styles 0 to 5, indexed by style
// and then row; the monochrome test compares each entry with the first byte of the matching
// decoded raster row.
const BYTE kHatchRows[6][8] = {
    {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F},
    {0x3F, 0x9F, 0xCF, 0xE7, 0xF3, 0xF9, 0xFC, 0x7E}, {0xFC, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3F, 0x7E},
    {0x00, 0x00, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F}, {0x27, 0x8F, 0x8F, 0x27, 0x72, 0xF8, 0xF8, 0x72},
};

// Helpers over DrawTest that build hatch or bitmap pattern brushes realised on the fixture's
// surface, fill one fixed square with them, and pick single operators out of a decoded job.
class BrushTest : public DrawTest {
protected:
    // Realisation is given the driver's DrvRealizeBrush, so every brush here goes through the
    // driver's own realise path, with fore as the hatch colour and back as its background.
    BRUSHOBJ* Hatch(ULONG style, COLORREF fore, COLORREF back) {
        auto p = std::make_shared<BrushPattern>();
        p->iHatch = style;
        p->foreground = fore;
        p->background = back;
        return winsim::Brush_CreatePattern(p, &DrvRealizeBrush, &surface);
    }
    // A width x height bitmap of format with its colour table, top-down.
    BRUSHOBJ* Bitmap(ULONG format, LONG width, LONG height, std::vector<BYTE> bits, std::vector<ULONG> colours) {
        auto p = std::make_shared<BrushPattern>();
        p->iHatch = HS_API_MAX;
        // HS_API_MAX in place of a hatch style marks the pattern as a bitmap; DrvRealizeBrush is
        // called with the same value for bitmaps further down.
        p->format = format;
        p->size = SIZEL{width, height};
        // Bytes per row are the whole buffer divided by the height, so bits must hold exactly
        // height equal rows; the 16 x 16 test passes 64 bytes, which gives rows of 4.
        p->lDelta = static_cast<LONG>(bits.size() / height);
        p->bits = std::move(bits);
        p->colours = std::move(colours);
        return winsim::Brush_CreatePattern(p, &DrvRealizeBrush, &surface);
    }
    BOOL Fill(BRUSHOBJ* pbo, POINTL* origin = nullptr) {
        // Fills the square from (100,100) to (400,400) in winding mode, with R2_COPYPEN as both
        // the foreground mix in the low byte and the background mix in the high byte; the path is
        // deleted whatever the fill returns.
        PATHOBJ* ppo = MakePath({{{{100, 100}, {400, 100}, {400, 400}, {100, 400}}, true}});
        BOOL ok = DrvFillPath(&surface, ppo, nullptr, pbo, origin, R2_COPYPEN | R2_COPYPEN << 8, FP_WINDINGMODE);
        EngDeletePath(ppo);
        return ok;
    }
    // Expects exactly one operator of that name and returns nullptr when there is none, so callers
    // assert on the result before dereferencing it.
    static const pxl::Operator* Only(const pxl::Job& job, const char* name) {
        auto ops = job.OpsNamed(name);
        EXPECT_EQ(ops.size(), 1u) << name;
        return ops.empty() ? nullptr : ops[0];
    }
};

TEST_F(BrushTest, AColourHatchIsAnRgbPatternOfItsTwoColours) {
    Job(DMCOLOR_COLOR);
    BRUSHOBJ* pbo = Hatch(HS_HORIZONTAL, RGB(255, 0, 0), RGB(255, 255, 255));
    ASSERT_TRUE(Fill(pbo));
    pxl::Job job = Decode();
    const pxl::Operator* begin = Only(job, "BeginRastPattern");
    ASSERT_NE(begin, nullptr);
    // The hatch's 8 x 8 cell is drawn 32 dots square, four times its size, in the default
    // resolution.
    EXPECT_EQ(begin->Find("DestinationSize")->value.Int(0), 32);
    EXPECT_EQ(begin->Find("DestinationSize")->value.Int(1), 32);
    // SetBrushSource selects this same ID, as the listing check at the end of the test shows.
    EXPECT_EQ(begin->Find("PatternDefineID")->value.Int(), -32767);
    EXPECT_EQ(begin->Find("ColorMapping")->value.Int(), 0);  // direct
    ASSERT_EQ(job.rasters.size(), 1u);
    const pxl::Raster& r = job.rasters[0];
    EXPECT_EQ(r.bitsPerPixel, 24);
    ASSERT_EQ(r.rows.size(), 8u);
    for (size_t y = 0; y < 8; ++y) {
        // Rows 0 and 1 carry the red foreground and the other rows the white background; only the
        // first pixel's three bytes of each row are compared.
        BYTE want[3] = {255, static_cast<BYTE>(y < 2 ? 0 : 255), static_cast<BYTE>(y < 2 ? 0 : 255)};
        EXPECT_EQ(std::vector<BYTE>(r.rows[y].begin(), r.rows[y].begin() + 3), std::vector<BYTE>(want, want + 3)) << y;
    }
    EXPECT_NE(pxl::Listing(job).find("SetBrushSource PatternSelectID=-32767\n"), std::string::npos);
    winsim::Brush_Delete(pbo);
}

TEST_F(BrushTest, MonochromeHatchesAreOneBitPatternsWithATwoGreyPalette) {
    // Each resolution setting gets a fresh job; the second draws the same 8 x 8 cell 64 dots
    // square instead of 32.
    for (BYTE resolution : {0, 1}) {
        Job(DMCOLOR_MONOCHROME, resolution);
        for (ULONG style = 0; style < 6; ++style) {
            BRUSHOBJ* pbo = Hatch(style, RGB(0, 0, 0), RGB(255, 255, 255));
            ASSERT_TRUE(Fill(pbo)) << style;
            pxl::Job job = Decode();
            std::string listing = pxl::Listing(job);
            // Palette: the hatch's grey (entry 1) first, then the background's.
            EXPECT_NE(listing.find("SetColorSpace ColorSpace=eGray PaletteDepth=e8Bit PaletteData=[0 255]\n"),
                      std::string::npos)
                << listing;
            const pxl::Operator* begin = Only(job, "BeginRastPattern");
            ASSERT_NE(begin, nullptr);
            EXPECT_EQ(begin->Find("DestinationSize")->value.Int(0), resolution ? 64 : 32) << style;
            // ColorDepth 0 is the one-bit-per-pixel value, so each pixel indexes the two-entry
            // grey palette.
            EXPECT_EQ(begin->Find("ColorDepth")->value.Int(), 0) << style;
            ASSERT_EQ(job.rasters.size(), 1u);
            // Only the first byte of each decoded row is checked against the table; the rest of
            // the row is padding.
            for (size_t y = 0; y < 8; ++y) EXPECT_EQ(job.rasters[0].rows[y][0], kHatchRows[style][y]) << style << y;
            if (style == HS_DIAGCROSS) {
                // The last row's padding would lie past the table: zeros.
                EXPECT_EQ(job.rasters[0].rows[7], (std::vector<uint8_t>{0x72, 0, 0, 0}));
                EXPECT_EQ(job.rasters[0].rows[6], (std::vector<uint8_t>{0xF8, 0x72, 0, 0}));
            }
            winsim::Brush_Delete(pbo);
        }
    }
}

TEST_F(BrushTest, ABitmapPatternIsRealisedOnceAndDrawnFourTimesItsSize) {
    // 16 x 16, 1 bit, rows of 4 bytes: stripes of two colours.
    std::vector<BYTE> bits(16 * 4, 0);
    // Bytes 0 and 1 of each 4-byte row are set, 0x0F on even rows and 0xFF on odd rows; bytes 2
    // and 3 stay zero.
    for (int y = 0; y < 16; ++y) bits[4 * y] = bits[4 * y + 1] = y % 2 ? 0xFF : 0x0F;
    BRUSHOBJ* pbo = Bitmap(BMF_1BPP, 16, 16, bits, {RGB(0, 0, 0), RGB(255, 255, 255)});
    POINTL origin{3, 4};
    // Two fills with the same brush, the first with an origin of (3,4) and the second without one.
    ASSERT_TRUE(Fill(pbo, &origin));
    ASSERT_TRUE(Fill(pbo));
    // The second fill reuses the first realisation, so the brush is realised only once even though
    // a pattern is defined before each use.
    EXPECT_EQ(winsim::Brush_RealizeCount(pbo), 1);
    pxl::Job job = Decode();
    auto begins = job.OpsNamed("BeginRastPattern");
    ASSERT_EQ(begins.size(), 2u);  // a temporary pattern before each use
    // The 16-dot bitmap is drawn 64 dots square, four times its size.
    EXPECT_EQ(begins[0]->Find("DestinationSize")->value.Int(0), 64);
    EXPECT_EQ(begins[0]->Find("ColorMapping")->value.Int(), 1);  // indexed
    ASSERT_EQ(job.rasters.size(), 2u);
    // The raster keeps the bitmap's top-down row order: row 0 starts with 0x0F, and row 1's second
    // byte is 0xFF.
    EXPECT_EQ(job.rasters[0].rows[0][0], 0x0F);
    EXPECT_EQ(job.rasters[0].rows[1][1], 0xFF);
    std::string listing = pxl::Listing(job);
    // Only the fill that was given an origin sends PatternOrigin; the plain fill selects the same
    // ID without one.
    EXPECT_NE(listing.find("SetBrushSource PatternSelectID=-32767 PatternOrigin=(3,4)\n"), std::string::npos)
        << listing;
    EXPECT_NE(listing.find("SetBrushSource PatternSelectID=-32767\n"), std::string::npos);
    winsim::Brush_Delete(pbo);
}

TEST_F(BrushTest, PatternOriginIsLeftOutForTheListedDocuments) {
    const char16_t name[] = u"Microsoft PowerPoint - Quarterly Review.pptx";
    // The name is copied with its terminator into the PDEV's document name, which puts it among
    // the listed documents whose pattern origin is left out even though one is passed.
    std::copy(std::begin(name), std::end(name), pdev->szDocName);
    std::vector<BYTE> bits(8 * 4, 0x55);
    BRUSHOBJ* pbo = Bitmap(BMF_1BPP, 8, 8, bits, {RGB(0, 0, 0), RGB(255, 255, 255)});
    POINTL origin{3, 4};
    ASSERT_TRUE(Fill(pbo, &origin));
    EXPECT_EQ(Listing().find("PatternOrigin"), std::string::npos);
    winsim::Brush_Delete(pbo);
}

TEST_F(BrushTest, DeepPatternsBecomeRgbOrGrey) {
    // 2 x 1 pixels of a BGR bitmap: red, then blue.
    std::vector<BYTE> bits{0, 0, 255, 255, 0, 0, 0, 0};
    Job(DMCOLOR_COLOR);
    BRUSHOBJ* colour = Bitmap(BMF_24BPP, 2, 1, bits, {});
    ASSERT_TRUE(Fill(colour));
    pxl::Job rgb = Decode();
    ASSERT_EQ(rgb.rasters.size(), 1u);
    // The RGB pattern sends the pixels in R, G, B order: red, then blue.
    EXPECT_EQ(std::vector<BYTE>(rgb.rasters[0].rows[0].begin(), rgb.rasters[0].rows[0].begin() + 6),
              (std::vector<BYTE>{255, 0, 0, 0, 0, 255}));
    winsim::Brush_Delete(colour);

    Job(DMCOLOR_MONOCHROME);
    BRUSHOBJ* grey = Bitmap(BMF_24BPP, 2, 1, bits, {});
    ASSERT_TRUE(Fill(grey));
    pxl::Job mono = Decode();
    ASSERT_EQ(mono.rasters.size(), 1u);
    EXPECT_EQ(mono.rasters[0].bitsPerPixel, 8);
    // The bytes weighted 74, 155, 27 in stored order.
    EXPECT_EQ(mono.rasters[0].rows[0][0], (255 * 27) >> 8);
    EXPECT_EQ(mono.rasters[0].rows[0][1], (255 * 74) >> 8);
    EXPECT_EQ(Only(mono, "BeginRastPattern")->Find("ColorMapping")->value.Int(), 0);
    winsim::Brush_Delete(grey);
}

TEST_F(BrushTest, BrushesThatCannotBeRealised) {
    BRUSHOBJ* pbo = winsim::Brush_CreateSolid(0);
    // A one-entry translation table gives a hatch only one colour, and the driver refuses it.
    XLATEOBJ* one = winsim::Xlate_Create(winsim::XlateRule::Table, {0});
    EXPECT_FALSE(DrvRealizeBrush(pbo, &surface, nullptr, nullptr, one, HS_CROSS));  // a hatch needs two colours
    // The failure leaves an error text that begins with the source file name and a line marker;
    // rfind at position 0 checks that prefix.
    EXPECT_EQ(std::string(pdev->job.szErrorText).rfind("File:brush Line:", 0), 0u) << pdev->job.szErrorText;
    SURFOBJ rle{};
    BYTE bits[4] = {};
    rle.sizlBitmap = SIZEL{2, 2};
    rle.pvScan0 = bits;
    // A run-length encoded source bitmap is refused.
    rle.iBitmapFormat = BMF_8RLE;
    EXPECT_FALSE(DrvRealizeBrush(pbo, &surface, &rle, nullptr, one, HS_API_MAX));
    rle.iBitmapFormat = BMF_8BPP;
    // A width of 0x10000 is refused as well, even in a plain 8-bit format.
    rle.sizlBitmap = SIZEL{0x10000, 2};
    EXPECT_FALSE(DrvRealizeBrush(pbo, &surface, &rle, nullptr, one, HS_API_MAX));
    winsim::Xlate_Delete(one);
    winsim::Brush_Delete(pbo);
    // A pattern brush whose realisation fails draws nothing of the brush.
    BRUSHOBJ* bad = Bitmap(BMF_8RLE, 2, 2, std::vector<BYTE>(8), {});
    // After the failed realisation no realised brush is attached to the object, and selecting it
    // for a brush returns FALSE.
    EXPECT_EQ(BRUSHOBJ_pvGetRbrush(bad), nullptr);
    EXPECT_EQ(Brush_Select(pdev, bad, nullptr, BRUSH_FOR_BRUSH), FALSE);
    winsim::Brush_Delete(bad);
}

TEST_F(BrushTest, MixTableAndPenGreys) {
    // Each R2 mix maps to its ROP3 code: copy pen to pattern copy 0xF0, no-op to destination 0xAA,
    // white to 0xFF, black to 0x00 and invert to 0x55.
    EXPECT_EQ(Brush_MixToRop3(R2_COPYPEN), 0xF0);
    EXPECT_EQ(Brush_MixToRop3(R2_NOP), 0xAA);
    EXPECT_EQ(Brush_MixToRop3(R2_WHITE), 0xFF);
    EXPECT_EQ(Brush_MixToRop3(R2_BLACK), 0x00);
    EXPECT_EQ(Brush_MixToRop3(R2_NOT), 0x55);
    // An alternate-style line in a monochrome job: grey (g + 255) >> 2.
    Job(DMCOLOR_MONOCHROME);
    PATHOBJ* ppo = MakePath({{{{100, 100}, {200, 100}}}});
    BRUSHOBJ* pen = winsim::Brush_CreateSolid(RGB(128, 128, 128));
    LINEATTRS la{};
    la.fl = LA_ALTERNATE;
    ASSERT_TRUE(DrvStrokePath(&surface, ppo, nullptr, nullptr, pen, nullptr, &la, R2_COPYPEN | R2_COPYPEN << 8));
    // Worked number: grey 128 becomes (128 + 255) >> 2 = 95 for the alternate-style line, while
    // the plain line stroked next keeps 128.
    EXPECT_NE(Listing().find("SetPenSource GrayLevel=95\n"), std::string::npos);
    la.fl = 0;
    ASSERT_TRUE(DrvStrokePath(&surface, ppo, nullptr, nullptr, pen, nullptr, &la, R2_COPYPEN | R2_COPYPEN << 8));
    EXPECT_NE(Listing().find("SetPenSource GrayLevel=128\n"), std::string::npos);
    winsim::Brush_Delete(pen);
    EngDeletePath(ppo);
}

TEST_F(BrushTest, WithoutTheColourLibraryColoursStay) {
    // The colour library cannot be loaded here, so the adjustment switches set below have nothing
    // to act on; the values come back unchanged and the adjustment reports itself inactive.
    EXPECT_FALSE(ColorDll_Load());
    RENDERPRIVDEVMODE& p = pdev->job.rmJob.dmPrivate;
    p.bColorAdjust = 1;
    p.aColorAdjust[9] = 50;
    p.bColor2927 = 1;
    BYTE r = 10, g = 20, b = 30, grey = 40;
    Brush_AdjustColor(pdev, &r, &g, &b);
    Brush_AdjustGray(pdev, &grey);
    EXPECT_EQ((std::vector<BYTE>{r, g, b, grey}), (std::vector<BYTE>{10, 20, 30, 40}));
    EXPECT_FALSE(Brush_AdjustActive(pdev));
}

}  // namespace
