// One page per sheet: the job page geometry, the page scale factors and the
// page origin of job control's sheet placement.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "pcl6/gdi/nt/enable.h"
#include "pcl6/gdi/pclxl.h"
#include "pcl6/gdi/pdev.h"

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

TEST(SheetPlacement, OneUpLetterPageSitsOneMarginIn) {
    for (BYTE resolution : {0, 1}) {
        auto pdev = Device(DMPAPER_LETTER);
        pdev->rmMaster.dmPrivate.bResolutionIndex = resolution;
        Enable_InstallDevMode(pdev.get(), &pdev->rmMaster);
        PlaceFirstPage(pdev.get());
        const SHORT m = 96 * (1 + resolution);
        SHORT x = 0, y = 0;
        EXPECT_EQ(JobCtrl_PlaceNupCell(pdev.get(), &x, &y, 1), 0);
        EXPECT_EQ(x, m);
        EXPECT_EQ(y, m);
        const JOBPLACEMENT& pl = pdev->job.placement;
        EXPECT_EQ(pl.rcPrintable.right, pdev->geometry.width - 2 * m);
        EXPECT_EQ(pl.rcPrintable.bottom, pdev->geometry.height - 2 * m);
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

// A paper the printer cannot feed prints on the locale's paper, scaled to fit.
TEST(SheetPlacement, UnfeedablePaperPrintsOnTheLocalePaperScaledToFit) {
    const SHORT a3 = 8;
    ASSERT_FALSE(XModel_IsPrintablePaper(a3));
    auto pdev = Device(a3);
    PlaceFirstPage(pdev.get());
    const JOBPLACEMENT& pl = pdev->job.placement;
    const int locale = XModel_LocalePaper();
    EXPECT_EQ(pl.nSubstPaper, locale);
    PAPERGEOMETRY expected;
    XModel_GetPaperGeometry(&expected, &pdev->rmMaster, locale, 0);
    EXPECT_EQ(pl.geometry.width, expected.width);
    EXPECT_EQ(pl.geometry.height, expected.height);
    const double d = 192;
    const double fit = std::min((expected.width - d) / (pdev->geometry.width - d),
                                (expected.height - d) / (pdev->geometry.height - d));
    EXPECT_DOUBLE_EQ(pl.kx, fit);
    EXPECT_LT(pl.kx, 1.0);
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
