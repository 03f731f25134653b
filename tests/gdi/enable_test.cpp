// The graphics plug-in as GDI sees it: loaded by its Windows path, its hooks
// bound, PDEVs enabled from the UI plug-in's DEVMODEs, surfaces and resets.
#include <cstddef>
#include <cstring>
#include <functional>
#include <vector>

#include "enable_fixture.h"
#include "tools/driver_setup.h"

namespace {

// Each engine version either fails with ERROR_BAD_DRIVER_LEVEL or loads and reports the expected
// driver version; an engine newer than NT5 still gets NT5 back.
TEST_F(EnableTest, EngineVersionsGetTheDriverVersionAndTheHookTable) {
    const struct {
        ULONG engine;
        bool loads;
        ULONG driver;
    } cases[] = {
        {0x1FFFF, false, 0},
        {DDI_DRIVER_VERSION_NT4, true, DDI_DRIVER_VERSION_NT4},
        {DDI_DRIVER_VERSION_NT5, true, DDI_DRIVER_VERSION_NT5},
        {DDI_DRIVER_VERSION_NT5_01, true, DDI_DRIVER_VERSION_NT5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.engine);
        winsim::GdiDriver drv;
        // Cleared so the error checked below can only come from this load.
        SetLastError(0);
        EXPECT_EQ(drv.Load(DriverPath(), c.engine), c.loads);
        if (!c.loads) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_DRIVER_LEVEL));
            continue;
        }
        EXPECT_EQ(drv.DriverVersion(), c.driver);
        // The hook table must list exactly these iFunc indices in this order, each with a non-null
        // function.
        const ULONG order[ENABLE_HOOK_COUNT] = {0,  7,  1,  2,  3,  4,  18, 20, 19, 68, 74, 23, 26,
                                                32, 14, 15, 16, 12, 33, 35, 24, 25, 34, 37, 53, 76};
        ASSERT_EQ(drv.Hooks().size(), static_cast<size_t>(ENABLE_HOOK_COUNT));
        for (size_t i = 0; i < ENABLE_HOOK_COUNT; ++i) {
            EXPECT_EQ(drv.Hooks()[i].iFunc, order[i]) << i;
            EXPECT_NE(drv.Hooks()[i].pfn, nullptr) << i;
        }
    }

    // A DRVENABLEDATA shorter than the engine's own is refused as well.
    HMODULE m = LoadLibraryW(DriverPath().c_str());
    ASSERT_NE(m, nullptr);
    auto enable = reinterpret_cast<PFN_DrvEnableDriver>(GetProcAddress(m, "DrvEnableDriver"));
    ASSERT_NE(enable, nullptr);
    DRVENABLEDATA ded{};
    SetLastError(0);
    // One byte shorter than DRVENABLEDATA.
    EXPECT_FALSE(enable(DDI_DRIVER_VERSION_NT5, sizeof ded - 1, &ded));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_DRIVER_LEVEL));
    // A refused call leaves the hook count at zero.
    EXPECT_EQ(ded.c, 0u);
    FreeLibrary(m);
}

TEST_F(EnableTest, QueryDriverInfoAnswersUserModeInFourBytes) {
    HMODULE m = LoadLibraryW(DriverPath().c_str());
    ASSERT_NE(m, nullptr);
    auto query = reinterpret_cast<PFN_DrvQueryDriverInfo>(GetProcAddress(m, "DrvQueryDriverInfo"));
    ASSERT_NE(query, nullptr);

    // Filled with a marker so any write into a too-small buffer would show.
    BYTE buffer[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    DWORD needed = 0;
    SetLastError(0);
    // Three bytes is too few: the call fails with ERROR_INSUFFICIENT_BUFFER, still reports 4
    // needed and leaves the buffer untouched.
    EXPECT_FALSE(query(DRVQUERY_USERMODE, buffer, 3, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(needed, 4u);
    EXPECT_EQ(buffer[0], 0xEE);

    needed = 0;
    // A null buffer also fails but reports the size, so a caller can ask for the size first.
    EXPECT_FALSE(query(DRVQUERY_USERMODE, nullptr, 4, &needed));
    EXPECT_EQ(needed, 4u);

    ASSERT_TRUE(query(DRVQUERY_USERMODE, buffer, 4, &needed));
    DWORD value;
    std::memcpy(&value, buffer, 4);
    // User mode is answered as a DWORD of 1.
    EXPECT_EQ(value, 1u);

    SetLastError(0);
    // Any other query index is an invalid parameter.
    EXPECT_FALSE(query(2, buffer, 4, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    FreeLibrary(m);
}

TEST_F(EnableTest, DefaultsGiveTheLetterCapabilitiesAndSurface) {
    winsim::GdiDriver drv;
    ASSERT_TRUE(drv.Load(DriverPath()));
    UIDEVMODE dm = UiDefaults();
    ASSERT_EQ(dm.dmPublic.dmPaperSize, DMPAPER_LETTER);
    {
        winsim::GdiDevice dc(drv);
        ASSERT_TRUE(dc.Enable(&dm.dmPublic, kQueue, printer_));
        const GDIINFO& gi = dc.GdiInfo();
        EXPECT_EQ(gi.ulVersion, 0x400u);
        EXPECT_EQ(gi.ulTechnology, static_cast<ULONG>(DT_RASPRINTER));
        // Printable size is the physical size less a 96-dot margin on each side: 5100 − 192 = 4908
        // and 6600 − 192 = 6408.
        EXPECT_EQ(gi.ulHorzRes, 4908u);
        EXPECT_EQ(gi.ulVertRes, 6408u);
        EXPECT_EQ(gi.ulHorzSize, 207u);  // 4908 dots at 600 dpi in whole millimetres
        EXPECT_EQ(gi.ulVertSize, 271u);
        EXPECT_EQ(gi.ulLogPixelsX, 600u);
        EXPECT_EQ(gi.ulLogPixelsY, 600u);
        EXPECT_EQ(gi.cBitsPixel, 24u);
        EXPECT_EQ(gi.cPlanes, 1u);
        EXPECT_EQ(gi.ulNumColors, 16u);
        EXPECT_EQ(gi.flTextCaps, 0x19F7u);
        EXPECT_EQ(gi.ulAspectX, 600u);
        // The diagonal aspect is √(600² + 600²) ≈ 848.5, truncated to 848.
        EXPECT_EQ(gi.ulAspectXY, 848u);
        EXPECT_EQ(gi.denStyleStep, 12);
        EXPECT_EQ(gi.ptlPhysOffset.x, 96);
        EXPECT_EQ(gi.ptlPhysOffset.y, 96);
        EXPECT_EQ(gi.szlPhysSize.cx, 5100);
        EXPECT_EQ(gi.szlPhysSize.cy, 6600);
        EXPECT_EQ(gi.ciDevice.Red.x, 6380);
        EXPECT_EQ(gi.ciDevice.AlignmentWhite.y, 3290);
        EXPECT_EQ(gi.ciDevice.BlueGamma, 12500);
        EXPECT_EQ(gi.ciDevice.MagentaInCyanDye, 585);
        EXPECT_EQ(gi.ciDevice.MagentaInYellowDye, 10000);
        EXPECT_EQ(gi.ulHTPatternSize, 7u);
        EXPECT_EQ(gi.ulHTOutputFormat, 6u);
        EXPECT_EQ(gi.flHTFlags, 2u);
        EXPECT_EQ(gi.flShadeBlend, 0x30u);

        const DEVINFO& di = dc.DevInfo();
        EXPECT_EQ(di.flGraphicsCaps, 0x211Fu);
        for (const LOGFONTW* lf : {&di.lfDefaultFont, &di.lfAnsiVarFont, &di.lfAnsiFixFont}) {
            EXPECT_EQ(lf->lfHeight, -79);
            EXPECT_EQ(lf->lfWeight, 400);
            EXPECT_EQ(lf->lfPitchAndFamily, 0x31);
            EXPECT_EQ(std::u16string(lf->lfFaceName), u"Arial");  // the UI's face byte 0
        }
        EXPECT_EQ(di.cFonts, 0u);
        EXPECT_EQ(di.iDitherFormat, static_cast<ULONG>(BMF_24BPP));
        // One default palette exists per enabled device.
        EXPECT_NE(di.hpalDefault, nullptr);
        EXPECT_EQ(winsim::Engine_LivePalettes(), 1u);

        winsim::SurfaceInfo info;
        ASSERT_TRUE(winsim::Engine_GetSurfaceInfo(dc.Surface(), &info));
        EXPECT_EQ(info.size.cx, 4908);
        EXPECT_EQ(info.size.cy, 6408);
        EXPECT_EQ(info.format, static_cast<ULONG>(BMF_24BPP));
        EXPECT_EQ(info.hooks, 0x284EBu);
        EXPECT_EQ(info.hdev, dc.Hdev());
        // The engine's surface object points back at this PDEV.
        EXPECT_EQ(dc.SurfaceObject()->dhpdev, dc.Pdev());

        const PDEV* pdev = PdevOf(dc.Pdev());
        EXPECT_EQ(pdev->hPrinter, printer_);
        EXPECT_EQ(pdev->hdev, dc.Hdev());
        EXPECT_EQ(pdev->orientation, DMORIENT_PORTRAIT);
        EXPECT_EQ(std::u16string(pdev->pDataFile), winsim::KnownFolder_DriverDir() + u"\\" + winsim::kDataFile);
        // The signature marks a PDEV this driver made; EveryHookRefusesAForeignOrDamagedPdev shows
        // hooks refusing one without it.
        EXPECT_EQ(pdev->job.dwSignature, PDEV_SIGNATURE);

        // Half scale halves the logical resolution, not the device's.
        dm.dmPublic.dmScale = 50;
        dm.dmPublic.dmFields |= DM_SCALE;
        ASSERT_TRUE(dc.Reset(&dm.dmPublic));
        EXPECT_EQ(dc.GdiInfo().ulLogPixelsX, 300u);
        EXPECT_EQ(dc.GdiInfo().ulLogPixelsY, 300u);
        EXPECT_EQ(dc.GdiInfo().ulHorzRes, 4908u);
        EXPECT_EQ(dc.GdiInfo().ulAspectX, 600u);
        // After the reset exactly one surface and one palette are alive, so the old PDEV's were
        // released.
        EXPECT_EQ(winsim::Engine_LiveSurfaces(), 1u);
        EXPECT_EQ(winsim::Engine_LivePalettes(), 1u);
    }
    // Leaving the block destroyed the device; nothing of it may remain.
    EXPECT_EQ(LiveEngineObjects(), 0u);
}

TEST_F(EnableTest, CapabilitiesFollowTheSettings) {
    winsim::GdiDriver drv;
    ASSERT_TRUE(drv.Load(DriverPath()));
    const struct {
        const char* name;
        std::function<void(UIDEVMODE&)> change;
        std::function<void(const GDIINFO&, const DEVINFO&)> check;
    } cases[] = {
        {"A4 landscape",
         [](UIDEVMODE& d) {
             d.dmPublic.dmPaperSize = DMPAPER_A4;
             d.dmPublic.dmOrientation = DMORIENT_LANDSCAPE;
         },
         [](const GDIINFO& gi, const DEVINFO&) {
             // A4 landscape at 600 dpi is 7008 × 4960 physical dots, and each printable side is
             // 192 dots smaller.
             EXPECT_EQ(gi.szlPhysSize.cx, 7008);
             EXPECT_EQ(gi.szlPhysSize.cy, 4960);
             EXPECT_EQ(gi.ulHorzRes, 7008u - 192);
             EXPECT_EQ(gi.ulVertRes, 4960u - 192);
         }},
        {"text watermark", [](UIDEVMODE& d) { d.dmPrivate.WatermarkData.sKind = 1; },
         [](const GDIINFO&, const DEVINFO& di) { EXPECT_EQ(di.flGraphicsCaps, 0x11Fu); }},
        {"Courier 9.5 pt",
         [](UIDEVMODE& d) {
             d.dmPrivate.DeviceFontFace = 1;
             d.dmPrivate.DeviceFontSize = 95;
         },
         [](const GDIINFO&, const DEVINFO& di) {
             // The height is the point size at 600 dpi: 9.5 × 600 / 72 ≈ 79.2 gives −79, while 12
             // pt gives exactly −100 below.
             EXPECT_EQ(di.lfDefaultFont.lfHeight, -79);
             EXPECT_EQ(std::u16string(di.lfDefaultFont.lfFaceName), u"Courier");
         }},
        {"unknown face: the render defaults stand",
         [](UIDEVMODE& d) { d.dmPrivate.DeviceFontFace = 2; },
         [](const GDIINFO&, const DEVINFO& di) {
             // With face index 2 the fonts come out as Courier at −79, not the UI default of
             // Arial.
             EXPECT_EQ(di.lfDefaultFont.lfHeight, -79);
             EXPECT_EQ(std::u16string(di.lfAnsiVarFont.lfFaceName), u"Courier");
         }},
        {"Arial 12 pt",
         [](UIDEVMODE& d) {
             d.dmPrivate.DeviceFontFace = 0;
             d.dmPrivate.DeviceFontSize = 120;
         },
         [](const GDIINFO&, const DEVINFO& di) {
             EXPECT_EQ(di.lfDefaultFont.lfHeight, -100);
             EXPECT_EQ(std::u16string(di.lfAnsiFixFont.lfFaceName), u"Arial");
         }},
    };
    // Each case starts from fresh defaults and a fresh device, so no change carries over; the
    // device is destroyed at the end of each iteration.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UIDEVMODE dm = UiDefaults();
        c.change(dm);
        winsim::GdiDevice dc(drv);
        ASSERT_TRUE(dc.Enable(&dm.dmPublic, kQueue, printer_));
        c.check(dc.GdiInfo(), dc.DevInfo());
    }
    EXPECT_EQ(LiveEngineObjects(), 0u);
}

TEST_F(EnableTest, CapabilitiesAreWrittenOnlyAsFarAsTheEngineAsked) {
    winsim::GdiDriver drv;
    ASSERT_TRUE(drv.Load(DriverPath()));
    auto enable = drv.Fn<PFN_DrvEnablePDEV>(INDEX_DrvEnablePDEV);
    auto disable = drv.Fn<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV);
    UIDEVMODE dm = UiDefaults();
    // Buffers larger than the structures, filled with 0xEE, so any byte written past what the
    // engine asked for is visible.
    std::vector<BYTE> caps(sizeof(GDIINFO) + 8, 0xEE);
    std::vector<BYTE> info(sizeof(DEVINFO) + 8, 0xEE);
    HSURF patterns[4];
    std::memset(patterns, 0xEE, sizeof patterns);
    std::u16string name = kQueue;
    // Only 8 bytes of GDIINFO, 12 of DEVINFO and 3 pattern slots are offered.
    DHPDEV p = enable(&dm.dmPublic, nullptr, 3, patterns, 8, reinterpret_cast<ULONG*>(caps.data()), 12,
                      reinterpret_cast<DEVINFO*>(info.data()), nullptr, name.data(), printer_);
    ASSERT_NE(p, nullptr);
    ULONG version;
    std::memcpy(&version, caps.data(), 4);
    EXPECT_EQ(version, 0x400u);
    // Byte 8 of caps and byte 12 of info lie just beyond the sizes given and must stay untouched.
    EXPECT_EQ(caps[8], 0xEE);
    EXPECT_EQ(info[12], 0xEE);
    // Slots 0 to 2 lie within the count of 3 and are written as null.
    EXPECT_EQ(patterns[0], nullptr);
    EXPECT_EQ(patterns[2], nullptr);
    EXPECT_NE(patterns[3], nullptr);  // only the count the engine gave
    disable(p);
    EXPECT_EQ(LiveEngineObjects(), 0u);
}

TEST_F(EnableTest, EveryFailedEnableReturnsNullAndFreesAll) {
    winsim::GdiDriver drv;
    ASSERT_TRUE(drv.Load(DriverPath()));
    // A driver whose information lost its data file.
    auto dropDataFile = [] {
        // Deleting the Data File value under the driver's registry entry leaves the driver's
        // information without a data file.
        std::u16string key = std::u16string(u"SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\") +
                             winsim::kPrintEnvironment + u"\\Drivers\\Version-3\\" + winsim::kDriverName;
        HKEY h = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_ALL_ACCESS, &h), ERROR_SUCCESS);
        EXPECT_EQ(RegDeleteValueW(h, u"Data File"), ERROR_SUCCESS);
        RegCloseKey(h);
    };
    const struct {
        const char* name;
        std::function<void(UIDEVMODE&, HANDLE&)> arrange;
    } cases[] = {
        {"no printer handle", [](UIDEVMODE&, HANDLE& printer) { printer = nullptr; }},
        {"no device name", [](UIDEVMODE& d, HANDLE&) { d.dmPublic.dmDeviceName[0] = 0; }},
        {"no palette", [](UIDEVMODE&, HANDLE&) { winsim::Engine_FailNext("EngCreatePalette"); }},
        {"no memory for the PDEV", [](UIDEVMODE&, HANDLE&) { winsim::Engine_FailNext("EngAllocMem"); }},
        {"no surface", [](UIDEVMODE&, HANDLE&) { winsim::Engine_FailNext("EngCreateDeviceSurface"); }},
        {"surface not associated", [](UIDEVMODE&, HANDLE&) { winsim::Engine_FailNext("EngAssociateSurface"); }},
        {"no data file", [&](UIDEVMODE&, HANDLE&) { dropDataFile(); }},
    };
    // Each case arranges one failure; enabling must then fail and leave no surface, palette or
    // allocation behind, whichever step failed. The data-file case comes last because its registry
    // change is not undone within this test.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UIDEVMODE dm = UiDefaults();
        HANDLE printer = printer_;
        c.arrange(dm, printer);
        winsim::GdiDevice dc(drv);
        EXPECT_FALSE(dc.Enable(&dm.dmPublic, kQueue, printer));
        EXPECT_FALSE(dc.Enabled());
        EXPECT_EQ(winsim::Engine_LiveSurfaces(), 0u);
        EXPECT_EQ(winsim::Engine_LivePalettes(), 0u);
        EXPECT_EQ(winsim::Engine_LiveAllocations(), 0u);
        // Clears any armed failure the enable did not use, so it cannot hit the next case.
        winsim::Engine_ClearFailures();
    }
}

TEST_F(EnableTest, WithoutADevmodeOrWithAShortOneTheDefaultsStand) {
    winsim::GdiDriver drv;
    ASSERT_TRUE(drv.Load(DriverPath()));
    UIDEVMODE dm = UiDefaults();
    dm.dmPublic.dmDriverExtra = 0;  // the public part alone
    // A duplex setting that takes effect only if the public part is read.
    dm.dmPublic.dmDuplex = DMDUP_VERTICAL;
    // Enabled once with no DEVMODE and once with the public part alone; both must succeed with the
    // private defaults.
    for (const DEVMODEW* in : {static_cast<const DEVMODEW*>(nullptr), static_cast<const DEVMODEW*>(&dm.dmPublic)}) {
        winsim::GdiDevice dc(drv);
        ASSERT_TRUE(dc.Enable(in, kQueue, printer_));
        const PDEV* pdev = PdevOf(dc.Pdev());
        EXPECT_EQ(dc.DevInfo().lfDefaultFont.lfHeight, -79);
        EXPECT_EQ(pdev->rmMaster.dmPrivate.bNupNum, 1);
        EXPECT_EQ(pdev->rmMaster.dmPrivate.SRatio, 100);
        // With the public DEVMODE, vertical duplex becomes the long-edge style; with none, the
        // simplex default stands.
        EXPECT_EQ(pdev->rmMaster.dmPrivate.bDocumentStyle, in ? RDM_STYLE_LONG_EDGE : RDM_STYLE_SIMPLEX);
        // Either way the device name comes from the queue name.
        EXPECT_EQ(std::u16string(pdev->rmMaster.dmPublic.dmDeviceName), kQueue);
    }
    EXPECT_EQ(LiveEngineObjects(), 0u);
}

// Calls one hook with the surface (or PDEV) under test; the result as a number.
struct HookCall {
    // The INDEX_ value used to look up the hook with drv.Hook.
    ULONG index;
    bool succeedsOnALiveDevice;  // the hook's answer for a real PDEV is not 0
    std::function<LONG_PTR(PFN, SURFOBJ*, DHPDEV, DHPDEV)> call;  // (hook, surface, pdev, a live pdev)
};

// Casts a hook table entry to the hook's own signature.
template <typename F>
F As(PFN f) {
    return reinterpret_cast<F>(f);
}

std::vector<HookCall> EveryHook() {
    // Each lambda that uses r captures it by copy and is mutable because the hooks take a
    // non-const RECTL*. pt and bo are static because the lambdas use their addresses after
    // EveryHook returns.
    RECTL r{0, 0, 10, 10};
    static POINTL pt{};
    static BRUSHOBJ bo{};
    return {
        {INDEX_DrvResetPDEV, true,
         [](PFN f, SURFOBJ*, DHPDEV p, DHPDEV live) {
             // Reset is tried in both directions, so the result is non-zero only if both PDEVs are
             // accepted; with either one foreign it is 0.
             return LONG_PTR(As<PFN_DrvResetPDEV>(f)(p, live) && As<PFN_DrvResetPDEV>(f)(live, p));
         }},
        {INDEX_DrvCompletePDEV, false,
         [](PFN f, SURFOBJ*, DHPDEV p, DHPDEV) {
             // The hook returns nothing, so 0 is reported; a refused call must leave the HDEV
             // unset, which the test checks on the live PDEV at the end.
             As<PFN_DrvCompletePDEV>(f)(p, reinterpret_cast<HDEV>(0x1234));
             return LONG_PTR(0);
         }},
        {INDEX_DrvEnableSurface, false,
         [](PFN f, SURFOBJ*, DHPDEV p, DHPDEV) { return reinterpret_cast<LONG_PTR>(As<PFN_DrvEnableSurface>(f)(p)); }},
        {INDEX_DrvDisableSurface, false,
         [](PFN f, SURFOBJ*, DHPDEV p, DHPDEV) {
             As<PFN_DrvDisableSurface>(f)(p);
             return LONG_PTR(0);
         }},
        {INDEX_DrvDisablePDEV, false,
         [](PFN f, SURFOBJ*, DHPDEV p, DHPDEV) {
             As<PFN_DrvDisablePDEV>(f)(p);
             return LONG_PTR(0);
         }},
        // Outside a page the drawing hooks refuse.
        {INDEX_DrvBitBlt, false,
         [r](PFN f, SURFOBJ* so, DHPDEV, DHPDEV) mutable {
             return LONG_PTR(As<PFN_DrvBitBlt>(f)(so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, &bo,
                                                  &pt, 0xF0F0));
         }},
        {INDEX_DrvStretchBlt, false,
         [r](PFN f, SURFOBJ* so, DHPDEV, DHPDEV) mutable {
             return LONG_PTR(As<PFN_DrvStretchBlt>(f)(so, so, nullptr, nullptr, nullptr, nullptr, &pt, &r, &r, nullptr,
                                                      3));
         }},
        {INDEX_DrvCopyBits, false,
         [r](PFN f, SURFOBJ* so, DHPDEV, DHPDEV) mutable {
             return LONG_PTR(As<PFN_DrvCopyBits>(f)(so, so, nullptr, nullptr, &r, &pt));
         }},
        {INDEX_DrvGradientFill, false,
         [r](PFN f, SURFOBJ* so, DHPDEV, DHPDEV) mutable {
             return LONG_PTR(As<PFN_DrvGradientFill>(f)(so, nullptr, nullptr, nullptr, 0, nullptr, 0, &r, &pt, 0));
         }},
        {INDEX_DrvTransparentBlt, false,
         [r](PFN f, SURFOBJ* so, DHPDEV, DHPDEV) mutable {
             return LONG_PTR(As<PFN_DrvTransparentBlt>(f)(so, so, nullptr, nullptr, &r, &r, 0, 0));
         }},
        // Without a string and a font object the text hook fails.
        {INDEX_DrvTextOut, false,
         [](PFN f, SURFOBJ* so, DHPDEV, DHPDEV) {
             return LONG_PTR(As<PFN_DrvTextOut>(f)(so, nullptr, nullptr, nullptr, nullptr, nullptr, &bo, &bo, &pt,
                                                   0x0D0D));
         }},
        {INDEX_DrvQueryFont, false,
         [](PFN f, SURFOBJ*, DHPDEV p, DHPDEV) {
             ULONG_PTR id = 0;
             return reinterpret_cast<LONG_PTR>(As<PFN_DrvQueryFont>(f)(p, 0, 1, &id));
         }},
        // No job is open before DrvStartDoc: the page hooks refuse.
        {INDEX_DrvSendPage, false,
         [](PFN f, SURFOBJ* so, DHPDEV, DHPDEV) { return LONG_PTR(As<PFN_DrvSendPage>(f)(so)); }},
        {INDEX_DrvStrokePath, false,  // draws only inside a page
         [](PFN f, SURFOBJ* so, DHPDEV, DHPDEV) {
             return LONG_PTR(As<PFN_DrvStrokePath>(f)(so, nullptr, nullptr, nullptr, &bo, &pt, nullptr, 0x0D0D));
         }},
        {INDEX_DrvFillPath, false,  // draws only inside a page
         [](PFN f, SURFOBJ* so, DHPDEV, DHPDEV) {
             return LONG_PTR(As<PFN_DrvFillPath>(f)(so, nullptr, nullptr, &bo, &pt, 0x0D0D, 0));
         }},
        {INDEX_DrvStrokeAndFillPath, false,  // draws only inside a page
         [](PFN f, SURFOBJ* so, DHPDEV, DHPDEV) {
             return LONG_PTR(
                 As<PFN_DrvStrokeAndFillPath>(f)(so, nullptr, nullptr, nullptr, &bo, nullptr, &bo, &pt, 0x0D0D, 0));
         }},
        {INDEX_DrvRealizeBrush, false,  // realises only inside a job
         [](PFN f, SURFOBJ* so, DHPDEV, DHPDEV) {
             return LONG_PTR(As<PFN_DrvRealizeBrush>(f)(&bo, so, nullptr, nullptr, nullptr, 0));
         }},
        {INDEX_DrvStartPage, false,
         [](PFN f, SURFOBJ* so, DHPDEV, DHPDEV) { return LONG_PTR(As<PFN_DrvStartPage>(f)(so)); }},
        {INDEX_DrvStartDoc, true,
         [](PFN f, SURFOBJ* so, DHPDEV, DHPDEV) {
             std::u16string doc = u"Doc";
             // The third argument is the job id DrvStartDoc receives.
             return LONG_PTR(As<PFN_DrvStartDoc>(f)(so, doc.data(), 7));
         }},
        {INDEX_DrvEscape, false,
         [](PFN f, SURFOBJ* so, DHPDEV, DHPDEV) {
             DWORD in = 8, out = 0;
             return LONG_PTR(As<PFN_DrvEscape>(f)(so, 8, sizeof in, &in, sizeof out, &out));
         }},
        {INDEX_DrvDrawEscape, false,
         [r](PFN f, SURFOBJ* so, DHPDEV, DHPDEV) mutable {
             DWORD in = 8;
             return LONG_PTR(As<PFN_DrvDrawEscape>(f)(so, 8, nullptr, &r, sizeof in, &in));
         }},
        {INDEX_DrvEndDoc, true,
         [](PFN f, SURFOBJ* so, DHPDEV, DHPDEV) { return LONG_PTR(As<PFN_DrvEndDoc>(f)(so, 0)); }},
        {INDEX_DrvGetGlyphMode, true,
         [](PFN f, SURFOBJ*, DHPDEV p, DHPDEV) { return LONG_PTR(As<PFN_DrvGetGlyphMode>(f)(p, nullptr)); }},
        {INDEX_DrvQueryAdvanceWidths, true,
         [](PFN f, SURFOBJ*, DHPDEV p, DHPDEV) {
             return LONG_PTR(As<PFN_DrvQueryAdvanceWidths>(f)(p, nullptr, 0, nullptr, nullptr, 0));
         }},
        {INDEX_DrvQueryDeviceSupport, true,
         [](PFN f, SURFOBJ* so, DHPDEV, DHPDEV) {
             // Marker bytes show whether the output buffer is touched.
             BYTE out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
             BOOL ok = As<PFN_DrvQueryDeviceSupport>(f)(so, nullptr, nullptr, QDS_CHECKJPEGFORMAT, 0, nullptr,
                                                         sizeof out, out);
             EXPECT_EQ(out[0], 0xEE);  // never written
             return LONG_PTR(ok);
         }},
    };
}

TEST_F(EnableTest, EveryHookRefusesAForeignOrDamagedPdev) {
    winsim::GdiDriver drv;
    ASSERT_TRUE(drv.Load(DriverPath()));
    UIDEVMODE dm = UiDefaults();
    winsim::GdiDevice dc(drv);
    ASSERT_TRUE(dc.Enable(&dm.dmPublic, kQueue, printer_));
    PDEV* live = PdevOf(dc.Pdev());
    const std::vector<HookCall> hooks = EveryHook();
    ASSERT_EQ(hooks.size(), static_cast<size_t>(ENABLE_HOOK_COUNT - 1));  // all but DrvEnablePDEV

    // The same bytes at another address, signature and all, are not a PDEV
    // this driver made; neither is NULL, nor a live PDEV without its signature.
    std::vector<BYTE> copy(reinterpret_cast<BYTE*>(live), reinterpret_cast<BYTE*>(live) + sizeof(PDEV));
    // Kept to prove afterwards that no hook wrote into the copy.
    const std::vector<BYTE> before = copy;
    // No hook may create or free engine objects for a refused PDEV, so the count must match at the
    // end.
    const size_t objects = LiveEngineObjects();
    const DHPDEV foreign = reinterpret_cast<DHPDEV>(copy.data());
    for (const HookCall& h : hooks) {
        SCOPED_TRACE(h.index);
        PFN f = drv.Hook(h.index);
        ASSERT_NE(f, nullptr);
        // A copy of the live surface object whose dhpdev is swapped, so the real one is never
        // altered.
        SURFOBJ so = *dc.SurfaceObject();
        so.dhpdev = foreign;
        // Three refusals are expected: the copied PDEV, a surface with a null dhpdev, and no
        // surface at all. The live PDEV goes in as the second PDEV for hooks such as Reset that
        // take two.
        EXPECT_EQ(h.call(f, &so, foreign, dc.Pdev()), 0);
        so.dhpdev = nullptr;
        EXPECT_EQ(h.call(f, &so, nullptr, dc.Pdev()), 0);
        EXPECT_EQ(h.call(f, nullptr, nullptr, dc.Pdev()), 0);

        // The live PDEV with a cleared signature counts as damaged; the signature is restored
        // before the success check.
        live->job.dwSignature = 0;
        EXPECT_EQ(h.call(f, dc.SurfaceObject(), dc.Pdev(), dc.Pdev()), 0);
        live->job.dwSignature = PDEV_SIGNATURE;
        // The live device itself gets the hook's answer.
        if (h.succeedsOnALiveDevice) {
            // Only hooks marked succeedsOnALiveDevice are checked for a non-zero answer.
            EXPECT_NE(h.call(f, dc.SurfaceObject(), dc.Pdev(), dc.Pdev()), 0);
        }
    }
    EXPECT_EQ(copy, before);
    EXPECT_EQ(LiveEngineObjects(), objects);
    EXPECT_EQ(live->hdev, dc.Hdev());
}

TEST_F(EnableTest, AResetCarriesTheOpenJobOver) {
    winsim::GdiDriver drv;
    ASSERT_TRUE(drv.Load(DriverPath()));
    UIDEVMODE dm = UiDefaults();
    winsim::GdiDevice dc(drv);
    ASSERT_TRUE(dc.Enable(&dm.dmPublic, kQueue, printer_));
    // An open job in the old PDEV.
    PDEV* old = PdevOf(dc.Pdev());
    // State an open job would have, so the hand-over to the new PDEV can be checked field by
    // field.
    old->hJob = old->hJobCopy = old->hJobSlot = printer_;
    wcscpy_s16(old->szDocName, 1024, u"Report");
    old->dwJobFlags = JF_JOB_OPEN;
    old->dwJobId = 42;
    old->rmMaster.dmPrivate.dwJobId = 42;
    old->job.counters.nPage = 3;

    // Paper alone: the job goes on.
    dm.dmPublic.dmPaperSize = DMPAPER_A4;
    ASSERT_TRUE(dc.Reset(&dm.dmPublic));
    PDEV* next = PdevOf(dc.Pdev());
    EXPECT_EQ(next->hJob, printer_);
    EXPECT_EQ(std::u16string(next->szDocName), u"Report");
    EXPECT_EQ(next->dwJobFlags, static_cast<DWORD>(JF_JOB_OPEN));
    EXPECT_EQ(next->dwJobId, 42u);
    EXPECT_EQ(next->rmMaster.dmPrivate.dwJobId, 42u);
    EXPECT_EQ(next->job.counters.nPage, 3);
    EXPECT_EQ(next->job.dwSignature, PDEV_SIGNATURE);
    EXPECT_EQ(next->rmMaster.dmPublic.dmPaperSize, DMPAPER_A4);
    // The new PDEV holds the surface the device now reports.
    EXPECT_EQ(next->hsurf, dc.Surface());

    // Another copy count is more than the open job can absorb.
    dm.dmPublic.dmCopies = 3;
    ASSERT_TRUE(dc.Reset(&dm.dmPublic));
    // The reset still succeeds, but it marks the change for job control with JF_RESET_CHANGED.
    EXPECT_TRUE(PdevOf(dc.Pdev())->dwJobFlags & JF_RESET_CHANGED);
    // Still one surface and one palette after two resets.
    EXPECT_EQ(winsim::Engine_LiveSurfaces(), 1u);
    EXPECT_EQ(winsim::Engine_LivePalettes(), 1u);
}

}  // namespace

namespace {

TEST_F(EnableTest, APrinterDcShowsTheDeviceCapabilities) {
    // A DC made through the full engine path instead of the linked-in objects; its caps mirror the
    // GDIINFO checked above.
    HDC dc = CreateDCW(nullptr, kQueue, nullptr, nullptr);
    ASSERT_NE(dc, nullptr) << GetLastError();
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 4908);
    EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 6408);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 600);
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALWIDTH), 5100);
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALOFFSETX), 96);
    UIDEVMODE dm = UiDefaults();
    dm.dmPublic.dmOrientation = DMORIENT_LANDSCAPE;
    ASSERT_EQ(ResetDCW(dc, &dm.dmPublic), dc);
    // Landscape swaps the printable sizes, so HORZRES becomes the former VERTRES of 6408.
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 6408);
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_EQ(LiveEngineObjects(), 0u);
}

TEST_F(EnableTest, ADevmodeWhoseSizeEndsInsideItsHeaderIsRefused) {
    HDC dc = CreateDCW(nullptr, kQueue, nullptr, nullptr);
    ASSERT_NE(dc, nullptr) << GetLastError();
    // Each of 0, 68 and 75 stops short of the end of dmFields, where the buffer ends.
    for (WORD size : {WORD{0}, WORD{68}, WORD{75}}) {
        // As long as the application's buffer: the header and not a byte more.
        std::vector<BYTE> bytes(offsetof(DEVMODEW, dmFields) + sizeof(DWORD));
        auto* dm = reinterpret_cast<DEVMODEW*>(bytes.data());
        dm->dmSize = size;
        dm->dmSpecVersion = DM_SPECVERSION;
        SetLastError(0);
        EXPECT_EQ(CreateDCW(nullptr, kQueue, nullptr, dm), nullptr) << size;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        SetLastError(0);
        // The same DEVMODE must be refused by ResetDCW on a working DC as well.
        EXPECT_EQ(ResetDCW(dc, dm), nullptr) << size;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 4908) << "the DC keeps its settings";
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_EQ(LiveEngineObjects(), 0u);
}

}  // namespace

namespace {

TEST_F(EnableTest, HooksThatNeedAJobWantItsHandle) {
    // The plug-in's objects linked in: their own list of live PDEVs.
    DHPDEV p = EnableLinkedPdev();
    ASSERT_NE(p, nullptr);
    PDEV* pdev = PdevOf(p);
    // With 0 as the second argument a live PDEV passes. With 1 it fails until hJob is set, and
    // that failure is recorded once through PDEV_TRACED_NO_JOB.
    EXPECT_EQ(JobCtrl_CheckPdev(pdev, 0, CHECK_STARTPAGE), 1);
    EXPECT_EQ(JobCtrl_CheckPdev(pdev, 1, CHECK_STARTPAGE), 0);
    EXPECT_TRUE(pdev->job.dwTraceOnce & PDEV_TRACED_NO_JOB);
    pdev->hJob = printer_;
    EXPECT_EQ(JobCtrl_CheckPdev(pdev, 1, CHECK_STARTPAGE), 1);
    // Once disabled, the PDEV is no longer in the plug-in's live list, so the check below must
    // refuse the pointer.
    DrvDisablePDEV(p);
    EXPECT_EQ(JobCtrl_CheckPdev(pdev, 0, CHECK_QUIET), 0);  // gone, and never read again
    EXPECT_EQ(LiveEngineObjects(), 0u);
}

}  // namespace
