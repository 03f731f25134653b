// The graphics-state writers: the bytes of each setter read back by the
// tests' PCL XL reader, the caches (a repeat writes nothing, a page reset
// makes every cache miss once), the colour rules and the error report.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "state_fixture.h"

namespace {

// Checks the graphics-state writers by their listings as decoded by the tests' PCL XL reader, and
// by raw bytes for a few: each cached setter writes only when its value changes, and a page reset
// makes each cache miss once. The colour rules cover colour and grey jobs, palette spaces, null
// sources and the all-black setting, along with pen styles, modes, clip rectangles, raster
// operations, debug frames and helpers. The fixture gives a colour A4 portrait job; Write returns
// the listing of what a call sends, Raw its bytes, and Reported the last error report. Unknown
// inputs are checked through the file and line the report names.
const COLORREF kGrey128 = RGB(128, 128, 128);

class GxState : public StateTest {
protected:
    void SetUp() override
    {
        StateTest::SetUp();
        // Job sets the colour setting in both the job and master devmodes, so every writer sees
        // the same one.
        Job(DMCOLOR_COLOR);
        pdev->rmMaster.dmPublic.dmPaperSize = DMPAPER_A4;
        pdev->rmMaster.dmPublic.dmOrientation = DMORIENT_PORTRAIT;
    }

    // A colour (DMCOLOR_COLOR) or grey (DMCOLOR_MONOCHROME) job.
    void Job(short dmColor)
    {
        pdev->job.rmJob.dmPublic.dmColor = dmColor;
        pdev->rmMaster.dmPublic.dmColor = dmColor;
    }
};

// One cached setter: a label for the trace, the call to make and the listing its first call must
// give.
struct SetterCase {
    const char* name;
    std::function<void(PDEV*)> call;
    const char* listing;  // the first call's output after a page reset
};

// One call of every cached setter, as a page's first drawing would make it.
std::vector<SetterCase> CachedSetters()
{
    // The rectangle is captured by value, so the lambda still holds it after CachedSetters
    // returns.
    RECTL clip = {100, 200, 300, 400};
    return {
        {"colour space", [](PDEV* p) { Gx_SetColorSpace(p, GX_SPACE_DEFAULT); },
         "SetColorSpace ColorSpace=eRGB\n"},
        {"brush colour", [](PDEV* p) { Gx_SetBrushColor(p, RGB(1, 2, 3)); },
         "SetColorSpace ColorSpace=eRGB\nSetBrushSource RGBColor=[1 2 3]\n"},
        {"pen colour", [](PDEV* p) { Gx_SetPenColor(p, RGB(1, 2, 3)); },
         "SetColorSpace ColorSpace=eRGB\nSetPenSource RGBColor=[1 2 3]\n"},
        {"null brush", [](PDEV* p) { Gx_SetNullBrush(p); }, "SetBrushSource NullBrush=0\n"},
        {"null pen", [](PDEV* p) { Gx_SetNullPen(p); }, "SetPenSource NullPen=0\n"},
        {"pen style", [](PDEV* p) { Gx_SetPenStyle(p, PS_DASH); }, "SetLineDash LineDashStyle=[60 30]\n"},
        {"pen width", [](PDEV* p) { Gx_SetPenWidth(p, 1); }, "SetLineDash SolidLine=0\nSetPenWidth PenWidth=1\n"},
        {"fill mode", [](PDEV* p) { Gx_SetFillMode(p, 1); }, "SetFillMode FillMode=eEvenOdd\n"},
        {"clip mode", [](PDEV* p) { Gx_SetClipMode(p, 0); }, "SetClipMode ClipMode=eNonZeroWinding\n"},
        {"clip rectangle", [clip](PDEV* p) { Gx_SetClipRect(p, &clip); },
         "NewPath\nRectanglePath BoundingBox=(100,200,300,400)\nSetClipReplace ClipRegion=eInterior\n"},
        {"raster operation", [](PDEV* p) { Gx_SetRop(p, 0, GX_TX_OPAQUE, GX_TX_TRANSPARENT, 1); },
         "SetROP ROP3=0\nSetSourceTxMode TxMode=eOpaque\nSetPatternTxMode TxMode=eTransparent\n"},
        {"character angle", [](PDEV* p) { Gx_SetCharAngle(p, 0); }, "SetCharAngle CharAngle=0\n"},
        {"character scale", [](PDEV* p) { Gx_SetCharScale(p, 0.5, 0); }, "SetCharScale CharScale=(0.5,1)\n"},
        {"unit character scale", [](PDEV* p) { Gx_SetCharScale(p, 1.0, 1); }, "SetCharScale CharScale=(1,1)\n"},
        {"character shear", [](PDEV* p) { Tx_SetCharShear(p, 0, 0); }, "SetCharShear CharShear=(0,0)\n"},
        {"bold value", [](PDEV* p) { Tx_SetCharBoldValue(p, 0); }, "SetCharBoldValue CharBoldValue=0\n"},
    };
}

TEST_F(GxState, EverySetterWritesOnceAndAgainAfterThePageReset)
{
    for (const SetterCase& c : CachedSetters()) {
        SCOPED_TRACE(c.name);
        // Running SetUp again gives each case fresh state, so earlier cases leave nothing in the
        // caches.
        SetUp();
        EXPECT_EQ(Write(c.call), c.listing);
        EXPECT_EQ(Write(c.call), "");
        // A printer starts every page from its defaults, whatever the last
        // page sent, so each cache must miss once.
        Gx_ResetPageState(pdev);
        Tx_ResetPageState(pdev);
        EXPECT_EQ(Write(c.call), c.listing);
        EXPECT_EQ(Write(c.call), "");
        // No case may report an error on its way.
        EXPECT_EQ(Reported(), "");
    }
}

TEST_F(GxState, ColourAndGreySourcesAreExactBytes)
{
    EXPECT_EQ(Raw([](PDEV* p) { Gx_SetBrushColor(p, 0x00332211); }),
              Bytes({0xC0, 0x02, 0xF8, 0x03, 0x6A, 0xC8, 0xC1, 0x03, 0x00, 0x11, 0x22, 0x33, 0xF8, 0x0B, 0x63}));
    Job(DMCOLOR_MONOCHROME);
    // The reset makes the grey space miss, so the pen colour's bytes include it.
    Gx_ResetPageState(pdev);
    // Pure red in grey is 255 x 74 / 256.
    EXPECT_EQ(Raw([](PDEV* p) { Gx_SetPenColor(p, RGB(255, 0, 0)); }),
              Bytes({0xC0, 0x01, 0xF8, 0x03, 0x6A, 0xC0, 73, 0xF8, 0x09, 0x79}));
}

TEST_F(GxState, ColourSpaceRules)
{
    Job(DMCOLOR_MONOCHROME);
    // On a grey job the default space is written once and then answered from the cache with 0.
    EXPECT_EQ(Gx_SetColorSpace(pdev, GX_SPACE_DEFAULT), 1);
    EXPECT_EQ(Gx_SetColorSpace(pdev, GX_SPACE_DEFAULT), 0);
    // An explicit grey or RGB space is always written.
    EXPECT_EQ(Write([](PDEV* p) { EXPECT_EQ(Gx_SetColorSpace(p, GX_SPACE_GRAY), 1); }),
              "SetColorSpace ColorSpace=eGray\n");
    EXPECT_EQ(Raw([](PDEV* p) { Gx_SetColorSpace(p, GX_SPACE_GRAY); }), Bytes({0xC0, 0x01, 0xF8, 0x03, 0x6A}));
    // A palette space gets only its PaletteData id and SetColorSpace; the
    // plain space is written again afterwards.
    for (LONG palette : {6, 22, 70, 134}) {
        EXPECT_EQ(Raw([palette](PDEV* p) { EXPECT_EQ(Gx_SetColorSpace(p, palette), 1); }),
                  Bytes({0xF8, 0x06, 0x6A}));
        EXPECT_EQ(pdev->job.gx.lColorSpace, palette);
    }
    // After a palette, the default space counts as a change and is written again.
    EXPECT_EQ(Gx_SetColorSpace(pdev, GX_SPACE_DEFAULT), 1);
    EXPECT_EQ(Reported(), "");
    // Space 5 is not accepted: nothing is written, 0 is returned and an error is reported.
    EXPECT_EQ(Raw([](PDEV* p) { EXPECT_EQ(Gx_SetColorSpace(p, 5), 0); }), Bytes());
    EXPECT_EQ(Reported(), "File:gx Line:495\n");
}

TEST_F(GxState, NullBrushAndPenForceTheNextColour)
{
    Gx_SetBrushColor(pdev, RGB(9, 9, 9));
    // A null brush leaves the colour cache stale, so the same grey 9 colour is sent again.
    Gx_SetNullBrush(pdev);
    EXPECT_EQ(Write([](PDEV* p) { Gx_SetBrushColor(p, RGB(9, 9, 9)); }), "SetBrushSource RGBColor=[9 9 9]\n");
    Gx_SetPenColor(pdev, RGB(9, 9, 9));
    Gx_SetNullPen(pdev);
    // A second null pen is cached like any other setter.
    EXPECT_EQ(Write([](PDEV* p) { Gx_SetNullPen(p); }), "");
    EXPECT_EQ(Write([](PDEV* p) { Gx_SetPenColor(p, RGB(9, 9, 9)); }), "SetPenSource RGBColor=[9 9 9]\n");
    // A pattern brush (another brush state) forces the colour too.
    pdev->job.gx.lBrushState = 2;
    EXPECT_EQ(Write([](PDEV* p) { Gx_SetBrushColor(p, RGB(9, 9, 9)); }), "SetBrushSource RGBColor=[9 9 9]\n");
}

TEST_F(GxState, ColourSpaceChangeForcesBothColours)
{
    Gx_SetBrushColor(pdev, RGB(9, 9, 9));
    Gx_SetPenColor(pdev, RGB(9, 9, 9));
    Gx_SetColorSpace(pdev, GX_SPACE_PALETTE_A);
    // After a palette space the pen colour needs the RGB space written again before its source.
    EXPECT_EQ(Write([](PDEV* p) { Gx_SetPenColor(p, RGB(9, 9, 9)); }),
              "SetColorSpace ColorSpace=eRGB\nSetPenSource RGBColor=[9 9 9]\n");
    EXPECT_EQ(Write([](PDEV* p) { Gx_SetBrushColor(p, RGB(9, 9, 9)); }), "");
}

TEST_F(GxState, AllBlackRuleOnGreyJobs)
{
    Job(DMCOLOR_MONOCHROME);
    pdev->job.rmJob.dmPrivate.bColor2948 = 1;  // all black: text
    GXSTATE& gx = pdev->job.gx;
    gx.bObjectKind = GX_KIND_TEXT;
    // Setting 1 turns text black, so grey 128 is sent as level 0.
    EXPECT_EQ(Write([](PDEV* p) { Gx_SetBrushColor(p, kGrey128); }),
              "SetColorSpace ColorSpace=eGray\nSetBrushSource GrayLevel=0\n");
    gx.bObjectKind = GX_KIND_IMAGE;
    // Images keep their grey under setting 1, and the space is already grey, so only the source is
    // written.
    EXPECT_EQ(Write([](PDEV* p) { Gx_SetBrushColor(p, kGrey128); }), "SetBrushSource GrayLevel=128\n");
    // Back to text with the same request: the printer holds 128, the text
    // must still be black.
    gx.bObjectKind = GX_KIND_TEXT;
    EXPECT_EQ(Write([](PDEV* p) { Gx_SetBrushColor(p, kGrey128); }), "SetBrushSource GrayLevel=0\n");
    EXPECT_EQ(Write([](PDEV* p) { Gx_SetBrushColor(p, kGrey128); }), "");
    // The cache keeps the request, not the level written.
    EXPECT_EQ(gx.lBrushColor, static_cast<LONG>(kGrey128));

    // Inside a watermark or an overlay part the grey stays.
    pdev->dwJobFlags |= JF_WATERMARK;
    EXPECT_EQ(Write([](PDEV* p) { Gx_SetPenColor(p, kGrey128); }), "SetPenSource GrayLevel=128\n");
    pdev->dwJobFlags = 0;
    Gx_SetRop(pdev, 0, 10, 10, 2);
    pdev->dwJobFlags = JF_OVERLAY_PART;
    EXPECT_EQ(Write([](PDEV* p) { Gx_SetBrushColor(p, kGrey128); }), "SetBrushSource GrayLevel=128\n");
    pdev->dwJobFlags = 0;

    // One case of the all-black rule: the setting, the object kind, the colour asked and the level
    // expected.
    struct Row {
        BYTE setting, kind;
        COLORREF colour;
        int level;
    } rows[] = {
        {2, GX_KIND_GRAPHICS, kGrey128, 0}, {2, GX_KIND_TEXT, kGrey128, 128}, {3, GX_KIND_TEXT, kGrey128, 0},
        {3, GX_KIND_GRAPHICS, kGrey128, 0}, {3, GX_KIND_IMAGE, kGrey128, 128}, {0, GX_KIND_TEXT, kGrey128, 128},
        {3, GX_KIND_TEXT, RGB(255, 255, 255), 255},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "setting " << int(r.setting) << " kind " << int(r.kind));
        // Each row starts a fresh page, so both the grey space and the source are written.
        Gx_ResetPageState(pdev);
        pdev->job.rmJob.dmPrivate.bColor2948 = r.setting;
        gx.bObjectKind = r.kind;
        EXPECT_EQ(Write([&](PDEV* p) { Gx_SetBrushColor(p, r.colour); }),
                  "SetColorSpace ColorSpace=eGray\nSetBrushSource GrayLevel=" + std::to_string(r.level) + "\n");
    }
}

TEST_F(GxState, UnknownColourSettingIsReportedAndWritesNothing)
{
    // The job's space is unknown too (reported first); the last report wins
    // outside a job.
    Job(3);
    EXPECT_EQ(Raw([](PDEV* p) { Gx_SetBrushColor(p, 0); }), Bytes());
    EXPECT_EQ(Reported(), "File:gx Line:445\n");
    EXPECT_EQ(Raw([](PDEV* p) { Gx_SetPenColor(p, 0); }), Bytes());
    EXPECT_EQ(Reported(), "File:gx Line:245\n");
}

TEST_F(GxState, ColourModeOnlyOnColourJobs)
{
    // Colour mode 0 is not cached: both calls write the vendor extension.
    EXPECT_EQ(Write([](PDEV* p) {
                  Gx_SetColorMode(p, 0);
                  Gx_SetColorMode(p, 0);
              }),
              "VendorUnique VUExtension=1752178690 VUAttr1=0\nVendorUnique VUExtension=1752178690 VUAttr1=0\n");
    // Mode 2 writes nothing but is still stored.
    EXPECT_EQ(Write([](PDEV* p) { Gx_SetColorMode(p, 2); }), "");
    EXPECT_EQ(pdev->job.gx.lColorMode, 2);
    // Mode 4 is refused with a report.
    Gx_SetColorMode(pdev, 4);
    EXPECT_EQ(Reported(), "File:gx Line:47\n");
    ClearReport();
    Job(DMCOLOR_MONOCHROME);
    // Grey jobs never write a colour mode.
    EXPECT_EQ(Write([](PDEV* p) { Gx_SetColorMode(p, 0); }), "");
}

TEST_F(GxState, PenStylesAtBothResolutions)
{
    // One pen style at one resolution index and the listing it should give.
    struct Row {
        LONG style;
        BYTE resolution;
        const char* listing;
    } rows[] = {
        {PS_SOLID, 0, "SetLineDash SolidLine=0\n"},
        {PS_DASH, 0, "SetLineDash LineDashStyle=[60 30]\n"},
        {PS_DOT, 0, "SetLineDash LineDashStyle=[15 30]\n"},
        {PS_DASHDOT, 0, "SetLineDash LineDashStyle=[15 30 60 30]\n"},
        {PS_DASHDOTDOT, 0, "SetLineDash LineDashStyle=[60 30 15 30 15 30]\n"},
        {PS_DASHDOTDOT, 1, "SetLineDash LineDashStyle=[120 60 30 60 30 60]\n"},
        {PS_INSIDEFRAME, 0, ""},
        {PS_USERSTYLE, 0, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.style);
        Gx_ResetPageState(pdev);
        // Resolution index 1 doubles every dash length: [60 30 15 30 15 30] becomes [120 60 30 60
        // 30 60].
        pdev->job.rmJob.dmPrivate.bResolutionIndex = r.resolution;
        int wrote = -1;
        EXPECT_EQ(Write([&](PDEV* p) { wrote = Gx_SetPenStyle(p, r.style); }), r.listing);
        // The setter returns 1 only when it wrote something, so inside-frame and user styles
        // return 0.
        EXPECT_EQ(wrote, *r.listing ? 1 : 0);
        // Repeating the style is answered from the cache with 0.
        EXPECT_EQ(Gx_SetPenStyle(pdev, r.style), 0);
    }
    pdev->job.rmJob.dmPrivate.bResolutionIndex = 1;
    EXPECT_EQ(Raw([](PDEV* p) { Gx_SetPenStyle(p, PS_DASH); }),
              Bytes({0xC8, 0xC0, 0x02, 120, 60, 0xF8, 0x4A, 0x70}));
    EXPECT_EQ(Reported(), "");
    // A null pen style writes nothing and is reported as an error.
    EXPECT_EQ(Raw([](PDEV* p) { EXPECT_EQ(Gx_SetPenStyle(p, PS_NULL), 0); }), Bytes());
    EXPECT_EQ(Reported(), "File:gx Line:151\n");
}

TEST_F(GxState, PenWidthAfterADashedPenStartsWithASolidLine)
{
    Gx_SetPenWidth(pdev, 4);
    Gx_SetPenStyle(pdev, PS_DASH);
    // A dashed style leaves the printer dashed, so repeating width 4 still writes a solid line
    // before the width.
    EXPECT_EQ(Write([](PDEV* p) { Gx_SetPenWidth(p, 4); }), "SetLineDash SolidLine=0\nSetPenWidth PenWidth=4\n");
    // Once the line is solid, a new width writes only the width.
    EXPECT_EQ(Write([](PDEV* p) { Gx_SetPenWidth(p, 5); }), "SetPenWidth PenWidth=5\n");
}

TEST_F(GxState, ModesAreWrittenAsZeroOrOne)
{
    EXPECT_EQ(Write([](PDEV* p) {
                  // Any non-zero fill mode counts as even-odd, so 7 and 1 give one operator and 0
                  // gives another.
                  Gx_SetFillMode(p, 7);
                  Gx_SetFillMode(p, 1);
                  Gx_SetFillMode(p, 0);
                  // Clip modes 2 and 1 are both even-odd, so only the first is written.
                  Gx_SetClipMode(p, 2);
                  Gx_SetClipMode(p, 1);
              }),
              "SetFillMode FillMode=eEvenOdd\nSetFillMode FillMode=eNonZeroWinding\nSetClipMode ClipMode=eEvenOdd\n");
}

TEST_F(GxState, ClipRectangleIsCutToThePrintableArea)
{
    // A4 at 600 dpi: 4960 x 7008 dots less a 96-dot margin on each side.
    RECTL inside = {2734, 100, 3000, 200};
    // The right margin moves in to 4960 - 96 = 4864, so the rectangle keeps 3000 as its right
    // edge.
    EXPECT_EQ(Write([&](PDEV* p) { Gx_SetClipRect(p, &inside); }),
              "NewPath\nRectanglePath BoundingBox=(2733,100,3000,200)\nSetClipReplace ClipRegion=eInterior\n");
    RECTL outside = {6000, 100, 7000, 200};
    // A rectangle wholly off the page is cut to an empty one but still written, so the clip
    // replaces the old one.
    EXPECT_EQ(Write([&](PDEV* p) { Gx_SetClipRect(p, &outside); }),
              "NewPath\nRectanglePath BoundingBox=(0,0,0,0)\nSetClipReplace ClipRegion=eInterior\n");
    RECTL big = {-50, -50, 90000, 90000};
    std::string page = Write([&](PDEV* p) { Gx_SetClipRect(p, &big); });
    // The whole page gives 4960 - 2 x 96 = 4768 by 7008 - 2 x 96 = 6816.
    EXPECT_EQ(page, "NewPath\nRectanglePath BoundingBox=(0,0,4768,6816)\nSetClipReplace ClipRegion=eInterior\n");
    // A null rectangle while the rectangle clip is current writes nothing.
    EXPECT_EQ(Write([](PDEV* p) { Gx_SetClipRect(p, nullptr); }), "");

    // A path clip on the printer: the same rectangle is written again.
    pdev->job.gx.bClipKind = GX_CLIP_PATH;
    EXPECT_EQ(Write([](PDEV* p) { Gx_SetClipRect(p, nullptr); }), page);
    // Writing the rectangle again makes the rectangle clip current once more.
    EXPECT_EQ(pdev->job.gx.bClipKind, GX_CLIP_RECT);

    // With clipping suppressed the rectangle is only remembered.
    pdev->job.gx.bSuppressClip = 1;
    pdev->job.gx.bClipKind = GX_CLIP_PATH;
    EXPECT_EQ(Write([&](PDEV* p) { Gx_SetClipRect(p, &inside); }), "");
    // The remembered rectangle is the cut one, so its left edge is 2733.
    EXPECT_EQ(pdev->job.gx.clipRect[0], 2733);
    EXPECT_EQ(pdev->job.gx.bClipKind, GX_CLIP_RECT);

    // A path clip does not outlive the page.
    pdev->job.gx.bClipKind = GX_CLIP_PATH;
    pdev->job.gx.ulClipUniq = 77;
    Gx_ResetPageState(pdev);
    EXPECT_EQ(pdev->job.gx.bClipKind, GX_CLIP_RECT);
    EXPECT_EQ(pdev->job.gx.ulClipUniq, 0u);
    // The suppress setting outlives the page reset, unlike the path clip.
    EXPECT_EQ(pdev->job.gx.bSuppressClip, 1);
}

TEST_F(GxState, RopTransparencyAndColourMode)
{
    EXPECT_EQ(Raw([](PDEV* p) { Gx_SetRop(p, 0xCC, GX_TX_TRANSPARENT, GX_TX_OPAQUE, 0); }),
              Bytes({0xC0, 0xCC, 0xF8, 0x2C, 0x7B, 0xC0, 0x01, 0xF8, 0x2D, 0x7C, 0xC0, 0x00, 0xF8, 0x2D, 0x78,
                     0xC2, 0x02, 0x20, 0x70, 0x68, 0xF8, 0x91, 0xC0, 0x00, 0xF8, 0x93, 0x46}));
    // Repeating the same raster operation and modes writes nothing.
    EXPECT_EQ(Write([](PDEV* p) { Gx_SetRop(p, 0xCC, GX_TX_TRANSPARENT, GX_TX_OPAQUE, 3); }), "");
    // Only the source mode changed, so only its operator is written.
    EXPECT_EQ(Write([](PDEV* p) { Gx_SetRop(p, 0xCC, GX_TX_OPAQUE, GX_TX_OPAQUE, 3); }),
              "SetSourceTxMode TxMode=eOpaque\n");
    // An unknown transparency is reported and sent as transparent.
    EXPECT_EQ(Write([](PDEV* p) { Gx_SetRop(p, 0xCC, GX_TX_OPAQUE, 11, 3); }),
              "SetPatternTxMode TxMode=eTransparent\n");
    EXPECT_EQ(Reported(), "File:gx Line:627\n");
    ClearReport();
    // An unknown source transparency is reported the same way.
    Gx_SetRop(pdev, 0xCC, 12, GX_TX_TRANSPARENT, 3);
    EXPECT_EQ(Reported(), "File:gx Line:616\n");
}

TEST_F(GxState, WatermarkAndOverlayRops)
{
    pdev->dwJobFlags = JF_WATERMARK;
    // Inside a watermark colour mode 1 replaces the caller's 0xCC with 240.
    EXPECT_EQ(Write([](PDEV* p) { Gx_SetRop(p, 0xCC, GX_TX_OPAQUE, GX_TX_OPAQUE, 1); }),
              "SetROP ROP3=240\nSetSourceTxMode TxMode=eOpaque\nSetPatternTxMode TxMode=eOpaque\n");
    // Colour modes 0 and 2 keep the caller's rop.
    EXPECT_EQ(Write([](PDEV* p) { Gx_SetRop(p, 0xCC, GX_TX_OPAQUE, GX_TX_OPAQUE, 2); }), "SetROP ROP3=204\n");

    // See-through: calls alternate 0xA0 and 0xFA with both modes transparent.
    pdev->job.rmJob.dmPrivate.wmData.wmSeeThrough = 1;
    std::vector<std::string> out;
    for (int i = 0; i < 5; ++i) out.push_back(Write([](PDEV* p) { Gx_SetRop(p, 0xCC, 10, 10, 3); }));
    const std::string a0 = "SetROP ROP3=160\nSetSourceTxMode TxMode=eOpaque\nSetPatternTxMode TxMode=eOpaque\n";
    const std::string fa =
        "SetROP ROP3=250\nSetSourceTxMode TxMode=eTransparent\nSetPatternTxMode TxMode=eTransparent\n";
    // The alternation's phase is not fixed by the test, so the first output decides which value
    // counts as even.
    size_t first = out[0].find("ROP3=160") != std::string::npos ? 0 : 1;
    for (size_t i = 0; i < out.size(); ++i) {
        SCOPED_TRACE(i);
        bool even = (i + first) % 2 == 0;
        // Only the raster operation of the first output is compared, since the modes it writes
        // depend on what was cached before.
        if (i == 0) EXPECT_EQ(out[i].substr(0, 15), even ? "SetROP ROP3=160" : "SetROP ROP3=250");
        else EXPECT_EQ(out[i], even ? a0 : fa);
    }

    pdev->dwJobFlags = 0;
    Gx_SetRop(pdev, 0, 10, 10, 2);
    pdev->dwJobFlags = JF_OVERLAY_PART;
    EXPECT_EQ(Write([](PDEV* p) { Gx_SetRop(p, 0xCC, 10, 10, 1); }), "SetROP ROP3=204\n");
    EXPECT_EQ(Write([](PDEV* p) { Gx_SetRop(p, 0xCC, 10, 10, 3); }), "SetROP ROP3=240\n");
}

TEST_F(GxState, FillRectangleAndDebugFrame)
{
    RECTL r = {10, 20, 110, 220};
    // A filled rectangle moves the cursor to its top-left corner, builds the path and paints it.
    EXPECT_EQ(Write([&](PDEV* p) { Gx_FillRectangle(p, &r); }),
              "SetCursor Point=(10,20)\nNewPath\nRectanglePath BoundingBox=(10,20,110,220)\nPaintPath\n");
    // Without debug flags no debug frame is drawn.
    EXPECT_EQ(Write([&](PDEV* p) { Gx_DrawDebugFrame(p, 4, &r); }), "");

    pdev->job.rmJob.dmPrivate.dwDebugFlags = 0x10 | 0x8;
    // With these debug flags the frame sets its own raster operation, null brush, solid pen,
    // colour and width before painting.
    EXPECT_EQ(Write([&](PDEV* p) { Gx_DrawDebugFrame(p, 4, &r); }),
              "SetROP ROP3=252\nSetSourceTxMode TxMode=eOpaque\nSetPatternTxMode TxMode=eOpaque\n"
              "SetBrushSource NullBrush=0\nSetLineDash SolidLine=0\nSetColorSpace ColorSpace=eRGB\n"
              "SetPenSource RGBColor=[0 0 255]\nSetPenWidth PenWidth=2\n"
              "SetCursor Point=(10,20)\nNewPath\nRectanglePath BoundingBox=(10,20,110,220)\nPaintPath\n");
    // The frame leaves colour mode 3 behind.
    EXPECT_EQ(pdev->job.gx.lColorMode, 3);
    EXPECT_EQ(Reported(), "");
    // Kind 3 draws a grey frame and also reports an error.
    std::string grey = Write([&](PDEV* p) { Gx_DrawDebugFrame(p, 3, &r); });
    EXPECT_NE(grey.find("SetPenSource RGBColor=[128 128 128]\n"), std::string::npos) << grey;
    EXPECT_EQ(Reported(), "File:gx Line:777\n");
}

TEST_F(GxState, DebugRangeSkipsCallsOutsideItsWindow)
{
    // Either limit 0: nothing is skipped or counted.
    pdev->job.rmJob.dmPrivate.wDebugFirst = 10;
    // With only the first limit set, nothing is skipped and no calls are counted.
    EXPECT_EQ(Gx_SkipByDebugRange(pdev), 0);
    EXPECT_EQ(pdev->job.gx.lDebugCalls, 0);

    pdev->job.rmJob.dmPrivate.wDebugLast = 20;
    for (int page = 0; page < 2; ++page) {
        // Each page restarts the count, so both pages skip calls 1 to 9 and 21 to 25.
        Gx_ResetPageState(pdev);
        for (int call = 1; call <= 25; ++call)
            EXPECT_EQ(Gx_SkipByDebugRange(pdev), call < 10 || call > 20 ? 1 : 0) << "call " << call;
    }
}

TEST_F(GxState, ErrorReportKeepsTheFirstOfASheetInAJob)
{
    Gx_ReportError(pdev, "gx", 1);
    Gx_ReportError(pdev, "c:\\src\\pclxl.cpp", 2);
    EXPECT_EQ(Reported(), "File:pclxl.cpp Line:2\n");  // outside a job the last wins

    pdev->dwJobFlags = JF_JOB_OPEN;
    // Inside a job the first report of the sheet is kept and later ones are dropped.
    Gx_ReportError(pdev, "spool", 4000);
    Gx_ReportError(pdev, "tx", 389);
    EXPECT_EQ(Reported(), "File:spool Line:4000\n");
    // The kept report sets JF_ERROR_REPORTED, which is what holds back the later ones.
    EXPECT_TRUE(pdev->dwJobFlags & JF_ERROR_REPORTED);
    // A new sheet clears the mark.
    pdev->dwJobFlags &= ~JF_ERROR_REPORTED;
    Gx_ReportError(pdev, "tx", 389);
    EXPECT_EQ(Reported(), "File:tx Line:389\n");
    // A report never disturbs the stream.
    EXPECT_TRUE(CapturedBytes().empty());
}

TEST_F(GxState, PixelHelpers)
{
    BYTE rgb[7] = {1, 2, 3, 4, 5, 6, 7};
    // Six bytes are two pixels swapped in place; the seventh byte is left as it was.
    Gx_SwapRedBlue(pdev, rgb, rgb, 6);
    EXPECT_EQ(Bytes(rgb, rgb + 7), Bytes({3, 2, 1, 6, 5, 4, 7}));
    EXPECT_EQ(Reported(), "");
    BYTE out[7] = {};
    Gx_SwapRedBlue(pdev, out, rgb, 7);  // cut to whole pixels
    // Swapping the swapped bytes back gives 1 to 6, and the seventh output byte keeps its zero.
    EXPECT_EQ(Bytes(out, out + 7), Bytes({1, 2, 3, 4, 5, 6, 0}));
    EXPECT_EQ(Reported(), "File:gx Line:922\n");

    // 33 pixels wide: 8 bytes a row.
    BYTE bits[24];
    for (int i = 0; i < 24; ++i) bits[i] = static_cast<BYTE>(i);
    // Flips three rows top to bottom: row 0 gets the old row 2 and row 2 the old row 0, while the
    // middle row stays.
    Gx_FlipRows(bits, 33, 3);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(bits[i], 16 + i);
        EXPECT_EQ(bits[8 + i], 8 + i);
        EXPECT_EQ(bits[16 + i], i);
    }
}

}  // namespace
