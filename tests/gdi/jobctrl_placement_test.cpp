// One page per sheet: the job page geometry, the page scale factors and the
// page origin of job control's sheet placement.
#include <gtest/gtest.h>

#include <memory>

#include "pcl6/gdi/nt/enable.h"
#include "pcl6/gdi/pclxl.h"
#include "pcl6/gdi/pdev.h"
#include "support/machine_fixture.h"

namespace {

// A PDEV with the default settings for one paper, as enable leaves it.
std::unique_ptr<PDEV> Device(SHORT paper, SHORT orientation = DMORIENT_PORTRAIT) {
    auto pdev = std::make_unique<PDEV>();
    RENDERDEVMODE rm;
    Devmod2_InitDevMode(&rm, nullptr);
    rm.dmPublic.dmPaperSize = paper;
    rm.dmPublic.dmOrientation = orientation;
    Enable_InstallDevMode(pdev.get(), &rm);
    return pdev;
}

// The placement a first page gets.
void PlaceFirstPage(PDEV* pdev) {
    JobCtrl_InitJobGeometry(pdev);
    JobCtrl_ComputePageScale(pdev);
    JobCtrl_SetPrintableRect(pdev);
    JobCtrl_ComputeScaling(pdev);
    JobCtrl_ComputeBookletScale(pdev, 1, nullptr);
}

// Letter is 8.5 x 11 in: 5100 x 6600 dots at 600 dpi, 10200 x 13200 at
// 1200, with a margin of 96 dots at 600 dpi (192 at 1200) on every side.
// The printable rectangle is the page less two margins each way:
//   600 dpi:  5100 - 2 x 96 = 4908,   6600 - 2 x 96 = 6408
//   1200 dpi: 10200 - 2 x 192 = 9816, 13200 - 2 x 192 = 12816
TEST(SheetPlacement, OneUpLetterPageSitsOneMarginIn) {
    const struct {
        BYTE resolution;
        SHORT margin, printableWidth, printableHeight;
    } rows[] = {{0, 96, 4908, 6408}, {1, 192, 9816, 12816}};
    for (const auto& r : rows) {
        SCOPED_TRACE(static_cast<int>(r.resolution));
        auto pdev = Device(DMPAPER_LETTER);
        pdev->rmMaster.dmPrivate.bResolutionIndex = r.resolution;
        Enable_InstallDevMode(pdev.get(), &pdev->rmMaster);
        PlaceFirstPage(pdev.get());
        SHORT x = 0, y = 0;
        EXPECT_EQ(JobCtrl_PlaceNupCell(pdev.get(), &x, &y, 1), 0);
        EXPECT_EQ(x, r.margin);
        EXPECT_EQ(y, r.margin);
        const JOBPLACEMENT& pl = pdev->job.placement;
        EXPECT_EQ(pl.rcPrintable.left, 0);
        EXPECT_EQ(pl.rcPrintable.top, 0);
        EXPECT_EQ(pl.rcPrintable.right, r.printableWidth);
        EXPECT_EQ(pl.rcPrintable.bottom, r.printableHeight);
        EXPECT_EQ(JobCtrl_CellsPerSheet(pdev.get()), 1);
        double k, ax, ay, s;
        Pclxl_GetScaleTerms(pdev.get(), &k, &ax, &ay, &s);
        EXPECT_EQ(k * ax * ay * s, 1.0);
    }
}

TEST(SheetPlacement, PageScaleFactors) {
    struct Case {
        const char* what;
        BYTE isfSet;
        SHORT ratio;
        BYTE poster;
        DWORD posterType;
        BYTE nup;
        double k;
    } cases[] = {
        {"no scaling", 0, 100, 0, 0, 1, 1.0},
        {"scale 50 %", 1, 50, 0, 0, 1, 0.5},
        {"scale 400 %", 1, 400, 0, 0, 1, 4.0},
        {"poster 2 x 2", 0, 100, 1, 0, 1, 2.0},
        {"poster 3 x 3", 0, 100, 1, 1, 1, 3.0},
        {"poster 4 x 4", 0, 100, 1, 2, 1, 4.0},
        {"poster of another type", 0, 100, 1, 7, 1, 1.0},
        {"poster with scaling", 1, 80, 1, 1, 1, 0.8},
        {"N-up pages keep their size", 1, 50, 0, 0, 4, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto pdev = Device(DMPAPER_A4);
        RENDERPRIVDEVMODE& p = pdev->rmMaster.dmPrivate;
        p.ISFSet = c.isfSet;
        p.SRatio = c.ratio;
        p.bPosterPrint = c.poster;
        p.wPosterType = c.posterType;
        p.bNupNum = c.nup;
        PlaceFirstPage(pdev.get());
        EXPECT_DOUBLE_EQ(pdev->job.placement.kx, c.k);
        EXPECT_DOUBLE_EQ(pdev->job.placement.ky, c.k);
    }
}

// A paper the printer cannot feed prints on the locale's paper, scaled to
// fit.  A3 (297 x 420 mm) is 7015 x 9921 dots at 600 dpi; the paper model's
// A4 is 4960 x 7008 and Letter (8.5 x 11 in) 5100 x 6600.  Less two margins
// of 96 dots each way, the fit is the smaller of the two sides' ratios:
//   A4:     min((4960 - 192) / (7015 - 192), (7008 - 192) / (9921 - 192))
//         = min(4768 / 6823, 6816 / 9729) = 4768 / 6823  (0.6988 < 0.7006)
//   Letter: min((5100 - 192) / 6823, (6600 - 192) / 9729)
//         = min(4908 / 6823, 6408 / 9729) = 6408 / 9729  (0.6586 < 0.7193)
class UnfeedablePaper : public MachineTest {};

TEST_F(UnfeedablePaper, PrintsOnTheLocalePaperScaledToFit) {
    const SHORT a3 = 8;
    ASSERT_FALSE(XModel_IsPrintablePaper(a3));
    const struct {
        const char* region;
        int country;
        SHORT paper, width, height;
        double fit;
    } rows[] = {
        {"A4 region", 44, DMPAPER_A4, 4960, 7008, 4768.0 / 6823.0},
        {"Letter region", 1, DMPAPER_LETTER, 5100, 6600, 6408.0 / 9729.0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.region);
        winsim::Machine_Settings().countryCode = r.country;
        auto pdev = Device(a3);
        PlaceFirstPage(pdev.get());
        const JOBPLACEMENT& pl = pdev->job.placement;
        EXPECT_EQ(pl.nSubstPaper, r.paper);
        EXPECT_EQ(pl.geometry.width, r.width);
        EXPECT_EQ(pl.geometry.height, r.height);
        EXPECT_DOUBLE_EQ(pl.kx, r.fit);
        EXPECT_DOUBLE_EQ(pl.ky, r.fit);
    }
}

TEST(SheetPlacement, TurnByHalfARotationPerOrientation) {
    auto pdev = Device(DMPAPER_A4);
    const struct {
        BYTE mode;
        int portrait, landscape;
    } rows[] = {{0, 0, 0}, {1, 0, 1}, {2, 1, 0}, {3, 1, 1}, {9, 0, 0}};
    for (const auto& r : rows) {
        pdev->job.rmJob.dmPrivate.bRotate180 = r.mode;
        EXPECT_EQ(JobCtrl_NeedsRotate180For(pdev.get(), DMORIENT_PORTRAIT), r.portrait) << int(r.mode);
        EXPECT_EQ(JobCtrl_NeedsRotate180For(pdev.get(), DMORIENT_LANDSCAPE), r.landscape) << int(r.mode);
    }
}

}  // namespace
