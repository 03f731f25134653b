// Bitmaps printed as an application prints them: the DC's bitmap calls reach
// the driver's blt hooks through the GDI stand-in, and the spooled job
// decodes to the images drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "pcl6/gdi/pdev.h"
#include "pclxl/pclxl_decoder.h"
#include "platform/gdi/bitmaps.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/engine.h"
#include "platform/gdi/engobj.h"
#include "print_fixture.h"

namespace {

class RasterPrint : public PrintFixture {
protected:
    // The product's settings always print in grey; a colour job is made by
    // setting the job's colour mode once the job is open.
    HDC Open(bool colour)
    {
        // Builds the DC from the fixture's DEVMODE bytes, so every test starts from the same grey
        // product settings.
        hdc_ = CreateDCW(u"WINSPOOL", kQueue, nullptr, reinterpret_cast<DEVMODEW*>(devmode_.data()));
        EXPECT_NE(hdc_, nullptr);
        auto* pdev = reinterpret_cast<PDEV*>(winsim::Dc_Surface(hdc_)->dhpdev);
        pdev->rmMaster.dmPublic.dmColor = colour ? DMCOLOR_COLOR : DMCOLOR_MONOCHROME;
        DOCINFOW di{sizeof(DOCINFOW), u"Raster test", nullptr, nullptr, 0};
        job_ = StartDocW(hdc_, &di);
        EXPECT_GT(job_, 0);
        EXPECT_EQ(pdev->job.rmJob.dmPublic.dmColor, pdev->rmMaster.dmPublic.dmColor);
        EXPECT_GT(StartPage(hdc_), 0);
        return hdc_;
    }
    // Must follow Open: it ends the page and document on hdc_ and decodes the job spooled under
    // job_.
    pxl::Job Finish()
    {
        EXPECT_GT(EndPage(hdc_), 0);
        EXPECT_GT(EndDoc(hdc_), 0);
        return SpooledJob(job_);
    }
};

// A 24-bit bottom-up DIB: pixel (x, y) of the picture (top row y = 0).
struct Dib24 {
    BITMAPINFO info{};
    std::vector<BYTE> bits;
    LONG w, h;
    // Packs R, G and B from the coordinates so that every pixel is checkable; x=30, y=20 gives
    // R=270%256=14, G=260%256=4, B=50, which is 0x0E0432.
    static ULONG Colour(LONG x, LONG y) { return ULONG(x * 9 % 256) << 16 | ULONG(y * 13 % 256) << 8 | ((x + y) % 256); }
    Dib24(LONG width, LONG height) : w(width), h(height)
    {
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, h, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
        // Rows are padded to a multiple of 4 bytes: width 40 gives 120 bytes, and width 5 gives
        // (15+3)/4*4=16.
        const LONG stride = (w * 3 + 3) / 4 * 4;
        bits.assign(static_cast<size_t>(stride) * h, 0);
        for (LONG y = 0; y < h; ++y)
            for (LONG x = 0; x < w; ++x) {
                // The positive height makes the DIB bottom-up, so picture row y is stored at row
                // h-1-y.
                BYTE* p = bits.data() + static_cast<size_t>(h - 1 - y) * stride + 3 * x;
                const ULONG c = Colour(x, y);
                p[0] = BYTE(c), p[1] = BYTE(c >> 8), p[2] = BYTE(c >> 16);  // B, G, R
            }
    }
};

// Decoded raster rows hold R, G, B per pixel, the reverse of the DIB's order, so the result
// compares directly with Dib24::Colour; it assumes 3 bytes per pixel.
ULONG Rgb(const pxl::Raster& r, LONG x, LONG y)
{
    const auto& row = r.rows[y];
    return ULONG(row[3 * x]) << 16 | row[3 * x + 1] << 8 | row[3 * x + 2];
}

TEST_F(RasterPrint, StretchDIBitsPrintsThePictureAndItsMirror)
{
    HDC hdc = Open(true);
    Dib24 dib(40, 30);
    // StretchDIBits reports the scan lines drawn, here all 30.
    ASSERT_EQ(StretchDIBits(hdc, 100, 100, 40, 30, 0, 0, 40, 30, dib.bits.data(), &dib.info, DIB_RGB_COLORS, SRCCOPY),
              30);
    // A negative destination width anchored at the right edge (340) mirrors the picture, so column
    // x of the second raster holds source column 39-x.
    ASSERT_EQ(StretchDIBits(hdc, 300 + 40, 100, -40, 30, 0, 0, 40, 30, dib.bits.data(), &dib.info, DIB_RGB_COLORS,
                            SRCCOPY),
              30);
    pxl::Job job = Finish();
    ASSERT_EQ(job.rasters.size(), 2u);
    for (LONG y = 0; y < 30; ++y)
        for (LONG x = 0; x < 40; ++x) {
            ASSERT_EQ(Rgb(job.rasters[0], x, y), Dib24::Colour(x, y)) << x << "," << y;
            ASSERT_EQ(Rgb(job.rasters[1], x, y), Dib24::Colour(39 - x, y)) << x << "," << y;
        }
    // Every ReadImage in the colour job must use CompressMode 3.
    for (const pxl::Operator* op : job.OpsNamed("ReadImage"))
        EXPECT_EQ(op->Find("CompressMode")->value.Int(), 3) << "colour photographs go as delta rows";
}

TEST_F(RasterPrint, MemoryDcBitmapsOfEveryDepth)
{
    HDC hdc = Open(false);
    HDC mem = CreateCompatibleDC(hdc);
    ASSERT_NE(mem, nullptr);
    // Source depth against the depth sent in the grey job: up to 8 bits is kept, and deeper
    // sources arrive as 8 bits.
    struct {
        WORD bits;
        int expectedBits;
    } cases[] = {{1, 1}, {4, 4}, {8, 8}, {16, 8}, {24, 8}, {32, 8}};
    for (const auto& c : cases) {
        std::vector<BYTE> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
        auto* bmi = reinterpret_cast<BITMAPINFO*>(info.data());
        // The negative height makes a top-down 16 x 8 section.
        bmi->bmiHeader = {sizeof(BITMAPINFOHEADER), 16, -8, 1, c.bits, BI_RGB, 0, 0, 0, 0, 0};
        auto* q = reinterpret_cast<RGBQUAD*>(info.data() + sizeof(BITMAPINFOHEADER));
        // A 256-entry grey ramp fills the colour table for every palette depth.
        for (int i = 0; i < 256; ++i) q[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
        void* bits = nullptr;
        HBITMAP bm = CreateDIBSection(hdc, bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_NE(bm, nullptr);
        ASSERT_NE(bits, nullptr);
        BITMAP desc{};
        // The returned bmWidthBytes sizes the memset over all 8 rows, whatever the depth's
        // padding.
        ASSERT_EQ(GetObjectW(bm, sizeof desc, &desc), static_cast<int>(sizeof desc));
        std::memset(bits, 0xFF, static_cast<size_t>(desc.bmWidthBytes) * 8);  // white
        HGDIOBJ old = SelectObject(mem, bm);
        // Each depth is drawn on its own band at y = 10+20*bits, so the 32-bit case lands at
        // y=650.
        EXPECT_TRUE(BitBlt(hdc, 10, 10 + 20 * c.bits, 16, 8, mem, 0, 0, SRCCOPY));
        // The old bitmap goes back into mem before bm is deleted.
        SelectObject(mem, old);
        DeleteObject(bm);
    }
    DeleteDC(mem);
    pxl::Job job = Finish();
    // One raster per case, in case order, which the index i relies on.
    ASSERT_EQ(job.rasters.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(job.rasters[i].bitsPerPixel, cases[i].expectedBits) << cases[i].bits;
        EXPECT_EQ(job.rasters[i].width, 16);
        // Only the direct-colour depths are checked for white, at row 3, column 5.
        if (cases[i].bits > 8) {
            EXPECT_EQ(job.rasters[i].rows[3][5], 0xFF) << "white stays white in grey";
        }
    }
}

TEST_F(RasterPrint, PatBltTransparentBltAndGradients)
{
    HDC hdc = Open(true);
    // The BLACKNESS fill is what the RectanglePath check below looks for.
    EXPECT_TRUE(PatBlt(hdc, 50, 50, 100, 20, BLACKNESS));

    // A 32-bit bitmap whose magenta pixels are transparent.
    BITMAPINFO bmi{};
    // An 8 x 4 top-down 32-bit section, which is 32 pixels in all.
    bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), 8, -4, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bm = CreateDIBSection(hdc, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bm, nullptr);
    auto* px = static_cast<ULONG*>(bits);
    // Pixel indices 0, 3 and 6 of row 0 are magenta, which the mask check below relies on.
    for (int i = 0; i < 32; ++i) px[i] = (i % 3 == 0) ? 0xFF00FF : 0x123456;
    HDC mem = CreateCompatibleDC(hdc);
    SelectObject(mem, bm);
    EXPECT_TRUE(TransparentBlt(hdc, 200, 200, 8, 4, mem, 0, 0, 8, 4, RGB(255, 0, 255)));
    DeleteDC(mem);
    EXPECT_TRUE(DeleteObject(bm));

    // Red, green and blue corners over an 80-pixel span; that span gives the gradient raster's
    // width of 80.
    TRIVERTEX v[3] = {{400, 400, 0xFF00, 0, 0, 0}, {480, 400, 0, 0xFF00, 0, 0}, {400, 480, 0, 0, 0xFF00, 0}};
    GRADIENT_TRIANGLE t{0, 1, 2};
    EXPECT_TRUE(GradientFill(hdc, v, 3, &t, 1, GRADIENT_FILL_TRIANGLE));

    pxl::Job job = Finish();
    EXPECT_GE(job.OpsNamed("RectanglePath").size(), 1u);
    // The mask (1 bit, opaque where drawn), the image with the transparent
    // pixels white, and the gradient's bitmap.
    ASSERT_EQ(job.rasters.size(), 3u);
    const pxl::Raster& mask = job.rasters[0];
    EXPECT_EQ(mask.bitsPerPixel, 1);
    // Mask bits are read most significant first: pixels 0, 3 and 6 must be 0, and the others 1.
    for (int i = 0; i < 8; ++i) EXPECT_EQ((mask.rows[0][0] >> (7 - i)) & 1, i % 3 == 0 ? 0 : 1) << i;
    EXPECT_EQ(Rgb(job.rasters[1], 0, 0), 0xFFFFFFu);
    EXPECT_EQ(Rgb(job.rasters[1], 1, 0), 0x123456u);
    std::vector<int64_t> rops;
    // 0x88 is the source-AND-destination ROP3 and 0xEE the source-OR-destination one; both must
    // appear among the ROPs set.
    for (const pxl::Operator* op : job.OpsNamed("SetROP")) rops.push_back(op->Find("ROP3")->value.Int());
    EXPECT_NE(std::find(rops.begin(), rops.end(), 0xEE), rops.end());
    EXPECT_NE(std::find(rops.begin(), rops.end(), 0x88), rops.end());
    EXPECT_EQ(job.rasters[2].width, 80);
    bool transparentSource = false;
    for (const pxl::Operator* op : job.OpsNamed("SetSourceTxMode"))
        if (op->attrs[0].value.Int() == 1) transparentSource = true;
    EXPECT_TRUE(transparentSource) << "the triangle's bitmap goes with a transparent source";
}

TEST_F(RasterPrint, BltHooksDrawNothingBetweenPages)
{
    HDC hdc = Open(false);
    // Ends the open page, so the blt calls below fall between pages.
    ASSERT_GT(EndPage(hdc), 0);
    Dib24 dib(8, 8);
    SURFOBJ* so = winsim::Dc_Surface(hdc);
    auto* pdev = reinterpret_cast<PDEV*>(so->dhpdev);
    const WORD before = pdev->job.spool.cbBuffered;
    // With no page open, no scan line is drawn and 0 is returned.
    EXPECT_EQ(StretchDIBits(hdc, 0, 0, 8, 8, 0, 0, 8, 8, dib.bits.data(), &dib.info, DIB_RGB_COLORS, SRCCOPY), 0);
    HDC mem = CreateCompatibleDC(hdc);
    void* bits = nullptr;
    HBITMAP bm = CreateDIBSection(hdc, &dib.info, DIB_RGB_COLORS, &bits, nullptr, 0);
    SelectObject(mem, bm);
    EXPECT_FALSE(TransparentBlt(hdc, 0, 0, 8, 8, mem, 0, 0, 8, 8, RGB(1, 2, 3)));
    DeleteDC(mem);
    EXPECT_TRUE(DeleteObject(bm));
    EXPECT_EQ(pdev->job.spool.cbBuffered, before);
    EXPECT_GT(StartPage(hdc), 0);
    pxl::Job job = Finish();
    EXPECT_TRUE(job.rasters.empty());
}

TEST_F(RasterPrint, BitBltRasterOperations)
{
    HDC hdc = Open(false);
    // Calls the driver's DrvBitBlt hook directly, bypassing the GDI layer's own checks.
    auto bitBlt = winsim::Dc_Device(hdc)->Driver().Fn<PFN_DrvBitBlt>(INDEX_DrvBitBlt);
    SURFOBJ* so = winsim::Dc_Surface(hdc);
    PDEV* pdev = reinterpret_cast<PDEV*>(so->dhpdev);
    BRUSHOBJ* grey = winsim::Brush_CreateSolid(RGB(128, 128, 128));
    POINTL origin{0, 0};
    // In a ROP4 the low byte is the foreground ROP3 and the high byte the background one; 0xAAF0
    // pairs 0xF0 (the brush) with 0xAA (destination kept), which is sent as 0xF0 with transparent
    // modes.
    struct Case {
        ROP4 rop4;
        bool brush;
        int rop3;        // the ROP3 sent (-1: nothing drawn)
        bool transparent;
    } cases[] = {
        {0x0000, false, 0x00, false},  // black
        {0xFFFF, false, 0xFF, false},  // white
        {0x5555, false, 0x55, false},  // inverted
        {0xF0F0, true, 0xF0, false},   // the brush
        {0xAAF0, true, 0xF0, true},    // the brush where a mask would let it through
        {0xF0F0, false, -1, false},    // a brush operation without a brush draws nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rop4);
        RECTL r{100, 100, 300, 200};
        // Flushing before the snapshot makes the decoded fragment hold only this blt's output.
        Spool_Flush(pdev);
        std::string start;
        winsim::Spooler_JobBytes(static_cast<DWORD>(job_), start);
        EXPECT_TRUE(bitBlt(so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, c.brush ? grey : nullptr,
                           &origin, c.rop4));
        Spool_Flush(pdev);
        std::string after;
        winsim::Spooler_JobBytes(static_cast<DWORD>(job_), after);
        // Decodes only the bytes appended since the snapshot.
        pxl::Job piece = pxl::DecodeFragment(std::vector<uint8_t>(after.begin() + start.size(), after.end()));
        if (c.rop3 < 0) {
            EXPECT_TRUE(piece.OpsNamed("PaintPath").empty());
            continue;
        }
        ASSERT_EQ(piece.OpsNamed("PaintPath").size(), 1u) << pxl::Listing(piece);
        // The graphics state the blt left behind shows the ROP and modes actually set.
        EXPECT_EQ(pdev->job.gx.lRop, c.rop3);
        EXPECT_EQ(pdev->job.gx.lSourceTx, c.transparent ? GX_TX_TRANSPARENT : GX_TX_OPAQUE);
        EXPECT_EQ(pdev->job.gx.lPatternTx, c.transparent ? GX_TX_TRANSPARENT : GX_TX_OPAQUE);
        EXPECT_EQ(pdev->job.gx.bObjectKind, GX_KIND_GRAPHICS);
    }
    // A rectangle given bottom to top is turned round and reported.
    RECTL upside{100, 400, 300, 300};
    // The rectangle's top (400) lies below its bottom (300).
    EXPECT_TRUE(bitBlt(so, nullptr, nullptr, nullptr, nullptr, &upside, nullptr, nullptr, nullptr, &origin, 0x0000));
    // The driver's error text must mention bitblt.
    EXPECT_NE(std::string(pdev->job.szErrorText).find("bitblt"), std::string::npos);
    winsim::Brush_Delete(grey);
    // The decoded job is discarded; the call only closes the page and document.
    Finish();
}

}  // namespace
