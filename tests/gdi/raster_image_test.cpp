// The image writer: sources of every format become images that the tests'
// own PCL XL reader decodes to the expected pixels and geometry.
#include <gtest/gtest.h>

#include <cstdint>

#include <functional>
#include <random>

#include "pcl6/gdi/nt/bitblt.h"
#include "pcl6/gdi/nt/ntcolor.h"
#include "pcl6/gdi/pdev.h"
#include "pclxl/pclxl_decoder.h"
#include "pclxl_device_double.h"

namespace {

using winsim::XlateObject;

// An engine bitmap filled by a pixel function (value in the format's own
// encoding), deleted with the test.
class Bitmap {
public:
    // Creates the bitmap, locks it for its SURFOBJ and stores each pixel in the format's packing:
    // 1-bit with the most significant bit first, 4-bit with the high nibble first, deeper formats
    // as bits / 8 little-endian bytes.
    Bitmap(ULONG format, LONG width, LONG height, bool topDown, const std::function<ULONG(LONG, LONG)>& pixel)
    {
        h_ = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{width, height}, 0, format, topDown ? BMF_TOPDOWN : 0,
                                                     nullptr));
        so_ = EngLockSurface(h_);
        const int bits = winsim::Bitmap_Bits(format);
        for (LONG y = 0; y < height; ++y) {
            // Row y is found through pvScan0 and lDelta in both orientations, so pixel(x, y) is
            // the same pixel in a top-down or a bottom-up bitmap, and the expected output can
            // ignore topDown.
            BYTE* row = static_cast<BYTE*>(so_->pvScan0) + static_cast<ptrdiff_t>(y) * so_->lDelta;
            for (LONG x = 0; x < width; ++x) {
                ULONG v = pixel(x, y);
                // 1- and 4-bit pixels are ORed into their byte, so they come out right only where
                // that byte started at zero.
                if (bits == 1)
                    row[x / 8] |= static_cast<BYTE>((v & 1) << (7 - x % 8));
                else if (bits == 4)
                    row[x / 2] |= static_cast<BYTE>((v & 15) << (x % 2 ? 0 : 4));
                else
                    for (int b = 0; b < bits / 8; ++b) row[x * bits / 8 + b] = static_cast<BYTE>(v >> (8 * b));
            }
        }
    }
    // Unlocks before deleting, the reverse of the constructor's order.
    ~Bitmap()
    {
        EngUnlockSurface(so_);
        EngDeleteSurface(h_);
    }
    SURFOBJ* so() const { return so_; }

private:
    HSURF h_;
    SURFOBJ* so_;
};

class RasterImage : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetDevice();
        PDEV* p = TestPdev();
        // Page 4960 x 7016 in portrait, a monochrome job, 100 % scales, a 100 % ratio limit and
        // one page per sheet; tests change these fields before they write.
        p->geometry = PAPERGEOMETRY{4960, 7016, 96, 96, 96, 96};
        p->orientation = DMORIENT_PORTRAIT;
        RENDERDEVMODE& rm = p->job.rmJob;
        rm.dmPublic.dmColor = DMCOLOR_MONOCHROME;
        rm.dmPrivate.dwRenderOptions = 0x8C;
        rm.dmPrivate.dwImageScalePercentX = 100;
        rm.dmPrivate.dwImageScalePercentY = 100;
        rm.dmPrivate.dwImageRatioLimit = 100;
        rm.dmPrivate.bNupNum = 1;
    }
    // cbInUse counts the image writer's working memory still held, which has to be zero after each
    // test.
    void TearDown() override { EXPECT_EQ(TestPdev()->job.blt.cbInUse, 0u) << "image memory left in use"; }

    static void SetColour(bool colour)
    {
        TestPdev()->job.rmJob.dmPublic.dmColor = colour ? DMCOLOR_COLOR : DMCOLOR_MONOCHROME;
    }

    // Writes the image and reads it back; the colour space an RGB device
    // image needs comes first.
    static pxl::Job Write(SURFOBJ* so, LONG w, LONG h, POINTL at, RECTL dest, XLATEOBJ* xlo, BOOL ok = TRUE)
    {
        // The first call drains output left from earlier writes, so only this image's bytes are
        // decoded.
        CapturedBytes();
        g_device.out.clear();
        // ok is the result BitBlt_Dispatch must return; the captured bytes are decoded either way.
        EXPECT_EQ(BitBlt_Dispatch(TestPdev(), nullptr, so, w, h, &at, &dest, xlo), ok);
        // The prefix is the SetColorSpace the reader sees before the image, 2 for a colour job and
        // 1 otherwise; spaces() below subtracts it when counting the driver's own.
        const Bytes space = {0xC0, static_cast<uint8_t>(NtColor_IsColorJob(TestPdev()) ? 2 : 1), 0xF8, 0x03, 0x6A};
        pxl::Job job = pxl::DecodeFragment(Cat({space, CapturedBytes()}));
        EXPECT_TRUE(job.Ok()) << job.ErrorText();
        return job;
    }

    // One CompressMode for each ReadImage block, in stream order.
    static std::vector<int> Modes(const pxl::Job& job)
    {
        std::vector<int> modes;
        for (const pxl::Operator* op : job.OpsNamed("ReadImage"))
            modes.push_back(static_cast<int>(op->Find("CompressMode")->value.Int()));
        return modes;
    }
};

// Reads output pixel x of a decoded row as an index, a grey or 0xRRGGBB.
ULONG Pixel(const pxl::Raster& r, LONG x, LONG y)
{
    // A row holds its pixels most significant bit first at 1 bit, high nibble first at 4 bits, one
    // byte at 8 bits and R, G, B bytes otherwise, which the default case packs as 0xRRGGBB.
    const auto& row = r.rows[y];
    switch (r.bitsPerPixel) {
    case 1: return (row[x / 8] >> (7 - x % 8)) & 1;
    case 4: return x % 2 ? row[x / 2] & 15 : row[x / 2] >> 4;
    case 8: return row[x];
    default: return ULONG(row[3 * x]) << 16 | row[3 * x + 1] << 8 | row[3 * x + 2];
    }
}

// The grey level a monochrome job is expected to write for a direct-colour pixel.
ULONG Grey(ULONG rgb) { return NtColor_Grey(BYTE(rgb >> 16), BYTE(rgb >> 8), BYTE(rgb)); }

struct FormatCase {
    const char* name;
    ULONG format;
    std::function<ULONG(LONG, LONG)> pixel;     // source pixel (format's encoding)
    // Builds the translation object passed along with the source.
    std::function<XlateObject()> xlate;
    std::function<ULONG(ULONG)> expectedRgb;    // source pixel to 0xRRGGBB; null for indices
};

std::vector<FormatCase> FormatCases()
{
    // mix makes each value depend on both coordinates, so a window read at the wrong offset or in
    // the wrong row order shows up as wrong pixels.
    auto mix = [](LONG x, LONG y) { return static_cast<ULONG>(x * 37 + y * 101 + (x * y) % 13); };
    // five widens a 5-bit channel to 8 bits: 31 becomes 255 and 16 becomes 131.
    auto five = [](ULONG v) { return v * 255 / 31; };
    // The indexed cases have no expectedRgb, because their output keeps the source index whatever
    // the table holds; multiplying by 2654435761 scatters the direct cases' values over the
    // format's range.
    return {
        {"1 bit", BMF_1BPP, [=](LONG x, LONG y) { return mix(x, y) % 3 == 0; },
         [] { return XlateObject::Table({0x000000, 0xFFFFFF}); }, nullptr},
        {"4 bit", BMF_4BPP, [=](LONG x, LONG y) { return mix(x, y) % 16; },
         [] { return XlateObject::Table(std::vector<ULONG>(16, 0x808080)); }, nullptr},
        {"8 bit", BMF_8BPP, [=](LONG x, LONG y) { return mix(x, y) % 256; },
         [] { return XlateObject::Table(std::vector<ULONG>(256, 0x102030)); }, nullptr},
        {"16 bit 5-5-5", BMF_16BPP, [=](LONG x, LONG y) { return mix(x, y) * 2654435761u % 32768; },
         [] { return XlateObject::BitFields(0x7C00, 0x03E0, 0x001F); },
         [=](ULONG v) { return five(v >> 10 & 31) << 16 | five(v >> 5 & 31) << 8 | five(v & 31); }},
        {"24 bit identity", BMF_24BPP, [=](LONG x, LONG y) { return mix(x, y) * 2654435761u % 0x1000000; },
         [] { return XlateObject::Identity(); }, [](ULONG v) { return v; }},
        {"32 bit swap", BMF_32BPP, [=](LONG x, LONG y) { return mix(x, y) * 2654435761u; },
         [] { return XlateObject::SwapRedBlue(); }, [](ULONG v) { return v & 0xFFFFFF; }},
    };
}

TEST_F(RasterImage, EachSourceFormatAtOneToOne)
{
    // A 50 x 17 window at (3, 2) of a 61 x 23 source goes to a 50 x 17 destination, so nothing is
    // scaled and output (x, y) is source (x + 3, y + 2).
    const LONG W = 61, H = 23, srcX = 3, srcY = 2, w = 50, h = 17;
    for (const FormatCase& c : FormatCases())
        for (bool colour : {false, true})
            for (bool topDown : {true, false}) {
                SCOPED_TRACE(std::string(c.name) + (colour ? " colour" : " mono") + (topDown ? " top-down" : " bottom-up"));
                SetColour(colour);
                Bitmap bm(c.format, W, H, topDown, c.pixel);
                XlateObject xo = c.xlate();
                pxl::Job job = Write(bm.so(), w, h, {srcX, srcY}, {100, 200, 100 + w, 200 + h}, xo.Get());
                ASSERT_EQ(job.rasters.size(), 1u);
                const pxl::Raster& r = job.rasters[0];
                ASSERT_EQ(r.width, w);
                ASSERT_EQ(r.height, h);
                const bool indexed = !c.expectedRgb;
                // Indexed sources keep their depth; direct ones become 24-bit RGB in a colour job
                // and 8-bit grey otherwise.
                EXPECT_EQ(r.bitsPerPixel, indexed ? winsim::Bitmap_Bits(c.format) : colour ? 24 : 8);
                int wrong = 0;
                for (LONG y = 0; y < h; ++y)
                    for (LONG x = 0; x < w; ++x) {
                        ULONG source = c.pixel(srcX + x, srcY + y);
                        ULONG expected = indexed ? source : colour ? c.expectedRgb(source) : Grey(c.expectedRgb(source));
                        // Every wrong pixel fails the test, but only the first three are reported.
                        if (Pixel(r, x, y) != expected && wrong++ < 3)
                            ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << Pixel(r, x, y)
                                          << " expected " << expected;
                    }
                const auto* begin = job.OpsNamed("BeginImage")[0];
                EXPECT_EQ(begin->Find("DestinationSize")->value.Int(0), w);
                const std::vector<int> modes = Modes(job);
                // Direct-colour sources in a colour job start with delta-row blocks (3), and every
                // other case with run-length blocks (1).
                EXPECT_EQ(modes.front(), colour && !indexed ? 3 : 1) << "delta rows for colour photographs";
            }
}

TEST_F(RasterImage, PaletteOfIndexedSourcesAndRefusedFormats)
{
    Bitmap bm(BMF_8BPP, 8, 2, true, [](LONG x, LONG) { return ULONG(x); });
    // Without a table the palette is not written, the image still is.
    pxl::Job job = Write(bm.so(), 8, 2, {0, 0}, {0, 0, 8, 2}, nullptr);
    EXPECT_EQ(job.rasters.size(), 1u);

    // A copy of the surface that claims BMF_8RLE: BitBlt_WriteImage has to return FALSE for it and
    // write no bytes.
    SURFOBJ odd = *bm.so();
    odd.iBitmapFormat = BMF_8RLE;
    CapturedBytes();
    g_device.out.clear();
    POINTL at{0, 0};
    RECTL dest{0, 0, 8, 2};
    EXPECT_FALSE(BitBlt_WriteImage(TestPdev(), &odd, 8, 2, &at, &dest, nullptr, FALSE, FALSE));
    EXPECT_TRUE(CapturedBytes().empty());
}

TEST_F(RasterImage, MirroredAndFlippedDestinations)
{
    for (ULONG format : {ULONG(BMF_1BPP), ULONG(BMF_4BPP), ULONG(BMF_24BPP)})
        for (bool colour : {false, true}) {
            SetColour(colour);
            const LONG w = 21, h = 9;
            // 1-bit pixels take bit 1 of 7x + 3y, 4-bit pixels its low nibble and 24-bit pixels a
            // multiple of 0x10305 of it.
            auto pixel = [&](LONG x, LONG y) {
                ULONG v = static_cast<ULONG>(x * 7 + y * 3);
                return format == BMF_1BPP ? (v / 2) & 1 : format == BMF_4BPP ? v % 16 : v * 0x10305;
            };
            Bitmap bm(format, w, h, false, pixel);
            XlateObject xo = format == BMF_24BPP ? XlateObject::Identity() : XlateObject::Table({0, 0xFFFFFF});
            pxl::Job plain = Write(bm.so(), w, h, {0, 0}, {10, 10, 10 + w, 10 + h}, xo.Get());
            // A left edge past the right edge asks for a mirrored image; a top edge past the
            // bottom edge asks for a flipped one.
            pxl::Job mirrored = Write(bm.so(), w, h, {0, 0}, {10 + w, 10, 10, 10 + h}, xo.Get());
            pxl::Job flipped = Write(bm.so(), w, h, {0, 0}, {10, 10 + h, 10 + w, 10}, xo.Get());
            ASSERT_EQ(mirrored.rasters.size(), 1u);
            ASSERT_EQ(flipped.rasters.size(), 1u);
            const auto& p = plain.rasters[0];
            for (LONG y = 0; y < h; ++y)
                for (LONG x = 0; x < w; ++x) {
                    // Column x of the mirror must be column w - 1 - x of the plain image, and row
                    // y of the flip row h - 1 - y.
                    ASSERT_EQ(Pixel(mirrored.rasters[0], x, y), Pixel(p, w - 1 - x, y)) << format << " " << x << "," << y;
                    ASSERT_EQ(Pixel(flipped.rasters[0], x, y), Pixel(p, x, h - 1 - y)) << format << " " << x << "," << y;
                }
            // Both still land on the well-ordered rectangle.
            EXPECT_EQ(mirrored.OpsNamed("SetCursor").back()->Find("Point")->value.Int(0), 10);
            EXPECT_EQ(flipped.OpsNamed("SetCursor").back()->Find("Point")->value.Int(1), 10);
        }
}

TEST_F(RasterImage, ThePlainColourSpaceIsWrittenOnlyWhenAnotherIsCurrent)
{
    // The device keeps its current colour space from one Write to the next within a test, so each
    // expectation below depends on the write before it.
    Bitmap deep(BMF_24BPP, 8, 4, false, [](LONG x, LONG y) { return ULONG(x * 30 + y) * 0x10101u; });
    Bitmap indexed(BMF_1BPP, 8, 4, false, [](LONG x, LONG) { return ULONG(x & 1); });
    XlateObject identity = XlateObject::Identity();
    XlateObject table = XlateObject::Table({0, 0xFFFFFF});
    // Operators written by the driver (the first is the reader's own).
    auto spaces = [](const pxl::Job& job) { return job.OpsNamed("SetColorSpace").size() - 1; };
    for (bool colour : {false, true}) {
        SetColour(colour);
        // A deep image writes its space once; the same image again finds that space current; an
        // indexed image writes the space for its palette; the next deep image writes the plain
        // space again.
        EXPECT_EQ(spaces(Write(deep.so(), 8, 4, {0, 0}, {0, 0, 8, 4}, identity.Get())), 1u) << colour;
        EXPECT_EQ(spaces(Write(deep.so(), 8, 4, {0, 0}, {0, 10, 8, 14}, identity.Get())), 0u) << "already current";
        EXPECT_EQ(spaces(Write(indexed.so(), 8, 4, {0, 0}, {0, 20, 8, 24}, table.Get())), 1u) << "a palette";
        // The colour pass also expects a space at its first deep image, coming after the grey pass
        // ended with the plain space current.
        EXPECT_EQ(spaces(Write(deep.so(), 8, 4, {0, 0}, {0, 30, 8, 34}, identity.Get())), 1u) << "after a palette";
    }
}

TEST_F(RasterImage, LargerThanDestinationIsReducedToIt)
{
    // A 3:1 reduction that takes source (3x, 3y) for output (x, y) reads (x + 7y) % 251 from this
    // pixel function.
    const LONG S = 3000;
    Bitmap bm(BMF_8BPP, S, S, true, [](LONG x, LONG y) { return ULONG((x / 3 + y / 3 * 7) % 251); });
    XlateObject xo = XlateObject::Table(std::vector<ULONG>(256, 0));
    pxl::Job job = Write(bm.so(), S, S, {0, 0}, {0, 0, 1000, 1000}, xo.Get());
    ASSERT_EQ(job.rasters.size(), 1u);
    const auto& r = job.rasters[0];
    EXPECT_EQ(r.width, 1000);
    EXPECT_EQ(r.height, 1000);
    for (LONG y : {0, 1, 500, 998})
        for (LONG x : {0, 1, 333, 998}) EXPECT_EQ(Pixel(r, x, y), ULONG((x + y * 7) % 251)) << x << "," << y;
    // Output pixel 999 of 1000 has to come from source pixel 2999, the last one.
    EXPECT_EQ(Pixel(r, 999, 999), ULONG((999 + 999 * 7) % 251)) << "the last row and pixel are the source's last";
    // The reduced image is still sent in more than one ReadImage block.
    EXPECT_GT(job.OpsNamed("ReadImage").size(), 1u);
}

TEST_F(RasterImage, AlwaysReduceBitKeepsAPercentageAndNeverEnlarges)
{
    TestPdev()->job.rmJob.dmPrivate.dwRenderOptions = BLT_RO_ALWAYS_REDUCE;
    TestPdev()->job.rmJob.dmPrivate.dwImageScalePercentX = 50;
    TestPdev()->job.rmJob.dmPrivate.dwImageScalePercentY = 400;
    Bitmap bm(BMF_8BPP, 200, 100, true, [](LONG x, LONG) { return ULONG(x); });
    pxl::Job job = Write(bm.so(), 200, 100, {0, 0}, {0, 0, 400, 100}, nullptr);
    ASSERT_EQ(job.rasters.size(), 1u);
    // 50 % of 200 columns gives 100 even though the destination is 400 wide; 400 % of 100 rows
    // would be 400 and is held to 100.
    EXPECT_EQ(job.rasters[0].width, 100);
    EXPECT_EQ(job.rasters[0].height, 100) << "400 % of the rows is held to the rows there are";
}

TEST_F(RasterImage, BadlyCompressingImagesAreReducedByThePercentages)
{
    RENDERDEVMODE& rm = TestPdev()->job.rmJob;
    rm.dmPrivate.dwRenderOptions = BLT_RO_REDUCE_BAD_RLE;
    rm.dmPrivate.dwImageScalePercentX = rm.dmPrivate.dwImageScalePercentY = 50;
    // With a 90 % limit, random bytes code to more than the limit and a constant row to far less.
    rm.dmPrivate.dwImageRatioLimit = 90;
    std::mt19937 rng(3);
    // The noise is drawn once, so the pixel function returns the same value for each pixel on
    // every call.
    std::vector<ULONG> noise(600 * 40);
    for (auto& n : noise) n = rng() & 0xFF;
    Bitmap noisy(BMF_8BPP, 600, 40, true, [&](LONG x, LONG y) { return noise[y * 600 + x]; });
    pxl::Job job = Write(noisy.so(), 600, 40, {0, 0}, {0, 0, 600, 40}, nullptr);
    ASSERT_EQ(job.rasters.size(), 1u);
    EXPECT_EQ(job.rasters[0].width, 300) << "noise codes to more than the 90 % limit";
    EXPECT_EQ(job.rasters[0].height, 40) << "40 rows are fewer than a tenth of the page";

    Bitmap flat(BMF_8BPP, 600, 40, true, [](LONG, LONG) { return ULONG(7); });
    job = Write(flat.so(), 600, 40, {0, 0}, {0, 0, 600, 40}, nullptr);
    EXPECT_EQ(job.rasters[0].width, 600) << "a flat image compresses well and is kept";
}

TEST_F(RasterImage, VeryWideColourPhotographsAreThinned)
{
    SetColour(true);
    const LONG w = 14000, h = 10;  // 42000-byte rows: a 126000-byte work buffer
    // Red holds x % 251, green y and blue x / 251, so each output pixel must equal the source
    // value at (3x, 3y), as the loop below checks.
    Bitmap bm(BMF_24BPP, w, h, true, [](LONG x, LONG y) { return ULONG(x % 251) << 16 | ULONG(y) << 8 | (x / 251); });
    XlateObject xo = XlateObject::SwapRedBlue();
    pxl::Job job = Write(bm.so(), w, h, {0, 0}, {0, 0, w, h}, xo.Get());
    ASSERT_EQ(job.rasters.size(), 1u);
    const auto& r = job.rasters[0];
    // Every third pixel is kept in each direction: 14000 columns become 4667 and 10 rows become 4.
    EXPECT_EQ(r.width, (w + 2) / 3);
    EXPECT_EQ(r.height, (h + 2) / 3);
    for (LONG y = 0; y < r.height; ++y)
        for (LONG x : {LONG(0), LONG(1), LONG(2000), LONG(r.width - 1)})
            EXPECT_EQ(Pixel(r, x, y), ULONG(3 * x % 251) << 16 | ULONG(3 * y) << 8 | (3 * x / 251)) << x << "," << y;
    // DestinationSize stays the full width; only the data is thinned.
    EXPECT_EQ(job.OpsNamed("BeginImage")[0]->Find("DestinationSize")->value.Int(0), w);
}

TEST_F(RasterImage, MultiBlockDeltaRowImage)
{
    SetColour(true);
    const LONG w = 700, h = 300;  // 2100-byte rows: several 12000-byte blocks
    std::mt19937 rng(5);
    std::vector<ULONG> noise(w * h);
    // Three pixels in four are 0x336699, so each row differs only sparsely from the one before.
    for (auto& n : noise) n = rng() % 4 == 0 ? rng() & 0xFFFFFF : 0x336699;
    Bitmap bm(BMF_24BPP, w, h, false, [&](LONG x, LONG y) { return noise[y * w + x]; });
    XlateObject xo = XlateObject::Identity();
    pxl::Job job = Write(bm.so(), w, h, {0, 0}, {0, 0, w, h}, xo.Get());
    ASSERT_EQ(job.rasters.size(), 1u);
    const auto modes = Modes(job);
    // More than three blocks, and every one of them delta-row.
    EXPECT_GT(modes.size(), 3u);
    for (int m : modes) EXPECT_EQ(m, 3);
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x) ASSERT_EQ(Pixel(job.rasters[0], x, y), noise[y * w + x]) << x << "," << y;
    // The raster path keeps no more than a block and a few rows.
    EXPECT_LT(TestPdev()->job.blt.cbPeak, 12000u + 6 * 2100u);
}

TEST_F(RasterImage, IncompressibleRowGoesOutRawAlone)
{
    // 1-bit rows of 16 bytes: 16 bytes without runs code to 17, 110 %.
    const LONG w = 128, h = 5;
    std::vector<ULONG> bits(w);
    for (LONG x = 0; x < w; ++x) bits[x] = (0x5A3C96E1u >> (x % 32) ^ x / 32) & 1;
    // Only row 2 carries the pattern; the zero rows around it compress well.
    Bitmap bm(BMF_1BPP, w, h, true, [&](LONG x, LONG y) { return y == 2 ? bits[x] : ULONG(0); });
    XlateObject xo = XlateObject::Table({0, 0xFFFFFF});
    pxl::Job job = Write(bm.so(), w, h, {0, 0}, {0, 0, w, h}, xo.Get());
    auto reads = job.OpsNamed("ReadImage");
    ASSERT_EQ(reads.size(), 3u);
    // Rows 0 to 1 and 3 to 4 go out run-length coded; row 2, which would grow, goes alone
    // uncompressed in mode 0 as its 16 raw bytes.
    EXPECT_EQ(Modes(job), (std::vector<int>{1, 0, 1}));
    EXPECT_EQ(reads[1]->Find("StartLine")->value.Int(), 2);
    EXPECT_EQ(reads[1]->Find("BlockHeight")->value.Int(), 1);
    EXPECT_EQ(reads[1]->data.size(), 16u);
    for (LONG x = 0; x < w; ++x) ASSERT_EQ(Pixel(job.rasters[0], x, 2), bits[x]);
}

TEST_F(RasterImage, NupSheetSendsTheCellSize)
{
    TestPdev()->job.rmJob.dmPrivate.bNupNum = 4;
    // Four pages per sheet with a last scale term of 0.5 turn 2000 x 1000 into 1000 x 500.
    SetScaleTerms(1, 1, 1, 0.5);
    Bitmap bm(BMF_8BPP, 2000, 1000, true, [](LONG x, LONG) { return ULONG(x % 256); });
    pxl::Job job = Write(bm.so(), 2000, 1000, {0, 0}, {0, 0, 2000, 1000}, nullptr);
    ASSERT_EQ(job.rasters.size(), 1u);
    EXPECT_EQ(job.rasters[0].width, 1000);
    EXPECT_EQ(job.rasters[0].height, 500);
}

TEST_F(RasterImage, ReductionMarkerReadsBack)
{
    // With the marker bit set, the reduced image brings text into the stream; the rest of the test
    // reads that text and the state written for it.
    TestPdev()->job.rmJob.dmPrivate.dwRenderOptions = BLT_RO_ALWAYS_REDUCE | BLT_RO_MARKER;
    TestPdev()->job.rmJob.dmPrivate.dwImageScalePercentX = 50;
    // A grey job whose last text was rotated, slanted and bold.
    TestPdev()->job.rmJob.dmPublic.dmColor = DMCOLOR_MONOCHROME;
    TestPdev()->job.tx.lCharAngle = 90;
    TestPdev()->job.tx.dCharShearX = 0.3;
    TestPdev()->job.tx.dBoldValue = 0.015;
    Bitmap bm(BMF_8BPP, 100, 100, true, [](LONG x, LONG) { return ULONG(x); });
    pxl::Job job = Write(bm.so(), 100, 100, {0, 0}, {0, 0, 100, 100}, nullptr);
    ASSERT_EQ(job.OpsNamed("Text").size(), 1u);
    EXPECT_EQ(job.OpsNamed("Text")[0]->Find("TextData")->value.Text(), "999%");
    EXPECT_TRUE(job.OpsNamed("PushGS").empty());
    EXPECT_TRUE(job.OpsNamed("PopGS").empty());
    // Red and blue as grey levels: (R x 74 + G x 155 + B x 27) / 256.
    std::vector<int64_t> pens, brushes;
    for (const pxl::Operator* op : job.OpsNamed("SetPenSource"))
        if (const pxl::Attribute* a = op->Find("GrayLevel")) pens.push_back(a->value.Int());
    for (const pxl::Operator* op : job.OpsNamed("SetBrushSource"))
        if (const pxl::Attribute* a = op->Find("GrayLevel")) brushes.push_back(a->value.Int());
    // 73 is red's grey (255 x 74 / 256 = 73.7) and 26 is blue's (255 x 27 / 256 = 26.9), both
    // truncated.
    EXPECT_EQ(pens, (std::vector<int64_t>{73, 26}));
    EXPECT_EQ(brushes, std::vector<int64_t>{26});
    for (const pxl::Operator* op : job.OpsNamed("SetColorSpace"))
        EXPECT_EQ(op->Find("ColorSpace")->value.Int(), 1) << "grey";
    // Upright, plain text in the printer's Courier.
    ASSERT_EQ(job.OpsNamed("SetCharAngle").size(), 1u);
    // The rotation, shear and bold left in job.tx are each set back to 0 once for the marker.
    EXPECT_EQ(job.OpsNamed("SetCharAngle")[0]->Find("CharAngle")->value.Real(), 0);
    ASSERT_EQ(job.OpsNamed("SetCharShear").size(), 1u);
    EXPECT_EQ(job.OpsNamed("SetCharShear")[0]->Find("CharShear")->value.Real(0), 0);
    ASSERT_EQ(job.OpsNamed("SetCharBoldValue").size(), 1u);
    EXPECT_EQ(job.OpsNamed("SetCharBoldValue")[0]->Find("CharBoldValue")->value.Real(), 0);
    ASSERT_EQ(job.OpsNamed("SetFont").size(), 1u);
    const pxl::Operator* font = job.OpsNamed("SetFont")[0];
    // The font name is padded with spaces to 16 characters.
    EXPECT_EQ(font->Find("FontName")->value.Text(), "Courier         ");
    EXPECT_EQ(font->Find("SymbolSet")->value.Int(), 629);
    EXPECT_EQ(font->Find("CharSize")->value.elem, pxl::Elem::Real32);
    EXPECT_EQ(font->Find("CharSize")->value.Real(), 25) << "min(100, 100 / 4)";
}

TEST(RasterRows, MirrorAndResampleAtEachDepth)
{
    // 1 bit: 1 0 1 1 0 0 0 1 0 1
    const BYTE oneBit[4] = {0xB1, 0x40, 0, 0};
    BYTE out[8] = {};
    // Mirroring 10 one-bit pixels reverses all of them, including the two in the second byte.
    BitBlt_MirrorRow(nullptr, oneBit, out, 10, 1);
    EXPECT_EQ(out[0], 0xA3);  // 1 0 1 0 0 0 1 1
    EXPECT_EQ(out[1], 0x40);  // 0 1
    BitBlt_ResampleRow(nullptr, oneBit, out, 1, 10, 4);  // pixels 0, 2, 5, last
    EXPECT_EQ(out[0], 0xD0);                             // 1 1 0 1
    const BYTE nibbles[4] = {0x12, 0x34, 0x50, 0};
    // Five 4-bit pixels 1 to 5 reverse to 5 4 3 2 1, and the last nibble is zero.
    BitBlt_MirrorRow(nullptr, nibbles, out, 5, 4);
    EXPECT_EQ(out[0], 0x54);
    EXPECT_EQ(out[1], 0x32);
    EXPECT_EQ(out[2], 0x10);
    const BYTE rgb[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0};
    // Three RGB pixels become two: pixel 0 and the last pixel, 2; bytes 6 and 7 keep the zeros out
    // started with.
    BitBlt_ResampleRow(nullptr, rgb, out, 24, 3, 2);
    EXPECT_EQ((std::vector<BYTE>(out, out + 8)), (std::vector<BYTE>{1, 2, 3, 7, 8, 9, 0, 0}));
}

// Every output pixel k of a resampled row is source pixel
// floor(k x source / out), the last one the last source pixel, and the row is
// zero past its pixels: checked pixel by pixel for reductions of every kind,
// enlargements and widths that end inside a byte or a word.
TEST(RasterRows, ResampledRowsTakeTheirPixelsAtEveryWidthAndDepth)
{
    uint32_t seed = 12345;
    // Bytes are taken from bits 16 to 23 of a linear congruential state.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, static_cast<BYTE>(seed >> 16); };
    // Source and output widths: reductions by small and large factors, enlargements such as 5 to
    // 13 and 1000 to 3000, and one-pixel outputs.
    const std::pair<LONG, LONG> widths[] = {{4960, 4768}, {4960, 4960 / 2 + 3}, {4960, 1650}, {4961, 4767}, {100, 97},
                                            {33, 32},     {64, 31},           {7, 5},       {300, 299}, {5, 13},
                                            {1000, 3000}, {1, 1},             {40, 1}};
    for (int bits : {1, 8, 24, 32})
        for (const auto& [u, n] : widths) {
            // The source has 8 spare bytes and out has 4 guard bytes of 0xEE, so a write past the
            // output row shows in out[outBytes].
            std::vector<BYTE> row(BitBlt_RowBytes(u, bits) + 8);
            for (BYTE& b : row) b = next();
            const DWORD outBytes = BitBlt_RowBytes(n, bits);
            std::vector<BYTE> out(outBytes + 4, 0xEE);
            // Twice: the second row of an image reuses what the first worked out.
            for (int pass = 0; pass < 2; ++pass) {
                BitBlt_ResampleRow(nullptr, row.data(), out.data(), bits, u, n);
                // want starts at zero, so the unused bits at the end of a 1-bit row also have to
                // be zero.
                std::vector<BYTE> want(outBytes, 0);
                for (LONG k = 0; k < n; ++k) {
                    // Source index floor(k x u / n), worked out in 64 bits; the last output pixel
                    // always takes u - 1.
                    const LONG src = k == n - 1 ? u - 1 : static_cast<LONG>(static_cast<int64_t>(k) * u / n);
                    if (bits == 1) {
                        if (row[src >> 3] & (0x80 >> (src & 7))) want[k >> 3] |= static_cast<BYTE>(0x80 >> (k & 7));
                    } else {
                        for (int c = 0; c < bits / 8; ++c) want[k * (bits / 8) + c] = row[src * (bits / 8) + c];
                    }
                }
                ASSERT_EQ(std::vector<BYTE>(out.begin(), out.begin() + outBytes), want)
                    << bits << " bits, " << u << " to " << n;
                ASSERT_EQ(out[outBytes], 0xEE) << "written past the row";
            }
        }
}

TEST(RasterColour, BitFieldTranslationsAndGrey)
{
    XlateObject fields = XlateObject::BitFields(0xF800, 0x07E0, 0x001F);
    // The red mask 0xF800 maps to 0xFF and the green mask 0x07E0 to 0xFF00, so red lands in the
    // low byte.
    EXPECT_EQ(XLATEOBJ_iXlate(fields.Get(), 0xF800), 0xFFu);
    EXPECT_EQ(XLATEOBJ_iXlate(fields.Get(), 0x07E0), 0xFF00u);
    EXPECT_EQ(NtColor_ClassifyXlate(fields.Get(), BMF_16BPP), XLATE_TRANSLATE);
    // Pure red gives 73 and white 255, the weights 74 + 155 + 27 adding up to 256.
    EXPECT_EQ(NtColor_Grey(255, 0, 0), 73) << "red";
    EXPECT_EQ(NtColor_Grey(255, 255, 255), 255);
}

TEST(RasterColour, GreyOfDirectRowsAtEveryWidth)
{
    // 24- and 32-bit rows (B, G, R in memory) of every width up to a few
    // hundred pixels and a full page: each grey as the weights give it, and
    // nothing written past the row.
    PDEV pdev{};
    // Only dmColor is set on a zeroed PDEV; the test expects one grey byte per pixel from this
    // monochrome job.
    pdev.job.rmJob.dmPublic.dmColor = DMCOLOR_MONOCHROME;
    std::mt19937 rng(24);
    std::vector<LONG> widths;
    // Every width from 0 to 200, then a page-wide row of 4768.
    for (LONG w = 0; w <= 200; ++w) widths.push_back(w);
    widths.push_back(4768);
    for (int bits : {24, 32})
        for (int kind : {XLATE_IDENTITY, XLATE_SWAP})
            for (LONG w : widths) {
                const size_t step = bits / 8;
                std::vector<BYTE> row(w * step);
                for (BYTE& b : row) b = static_cast<BYTE>(rng());
                // 40 guard bytes of 0xEE after the w grey bytes catch writes past the row.
                std::vector<BYTE> out(w + 40, 0xEE);
                NtColor_TranslateRow(&pdev, row.data(), out.data(), nullptr, kind, bits, w);
                for (LONG x = 0; x < w; ++x) {
                    const BYTE* p = row.data() + x * step;
                    // Memory holds B, G, R, so the expected grey takes p[2] as red for both
                    // translation kinds.
                    ASSERT_EQ(out[x], NtColor_Grey(p[2], p[1], p[0])) << bits << " bits, width " << w << ", pixel " << x;
                }
                ASSERT_EQ(std::vector<BYTE>(out.begin() + w, out.end()), std::vector<BYTE>(40, 0xEE))
                    << bits << " bits, width " << w << ": written past the row";
            }
}

}  // namespace
