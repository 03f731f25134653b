// The engine side of a graphics driver: binding hooks and a DC's life, checked
// against a small recording driver.
#include <string>
#include <vector>

#include "support/machine_fixture.h"

namespace {

// Each fake driver entry point appends its name here as it runs. SetUp clears it, so a test
// compares the whole list against the order it expects the engine to call the driver in.
std::vector<std::string> g_calls;
// Counts live PDEVs: a successful FakeEnablePDEV adds one and FakeDisablePDEV takes one away. Zero
// at the end of a test shows the engine disabled every PDEV it enabled, failed paths included.
int g_pdevs = 0;

// Per-PDEV state of the fake driver. hdev is filled in by FakeCompletePDEV and surface by
// FakeEnableSurface, so FakeEnableSurface depends on CompletePDEV having run first: it hands hdev
// to EngAssociateSurface.
struct FakePdev {
    HDEV hdev;
    HSURF surface;
};

// Logs dmCopies (0 when no DEVMODE is given) so the expected call list shows which DEVMODE each
// PDEV came from. dmCopies 99 is refused by returning null before the count goes up. The first
// ULONG of the caps buffer is set only if the buffer has room for it, and the test reads it back
// as GdiInfo().ulVersion.
DHPDEV FakeEnablePDEV(DEVMODEW* dm, LPWSTR, ULONG, HSURF*, ULONG cjCaps, ULONG* caps, ULONG, DEVINFO*, HDEV, LPWSTR,
                      HANDLE) {
    g_calls.push_back("EnablePDEV " + std::to_string(dm ? dm->dmCopies : 0));
    if (dm && dm->dmCopies == 99) return nullptr;
    if (cjCaps >= sizeof(ULONG)) caps[0] = 0x400;
    ++g_pdevs;
    return reinterpret_cast<DHPDEV>(new FakePdev{});
}
void FakeCompletePDEV(DHPDEV p, HDEV h) {
    g_calls.push_back("CompletePDEV");
    // Keeps the engine's HDEV so that the later EnableSurface can associate its surface with this
    // device.
    reinterpret_cast<FakePdev*>(p)->hdev = h;
}
// Accepts every old/new pair. The expected list shows the engine calls it only after the new PDEV
// is complete and before the old PDEV's surface is taken down.
BOOL FakeResetPDEV(DHPDEV, DHPDEV) {
    g_calls.push_back("ResetPDEV");
    return TRUE;
}
void FakeDisablePDEV(DHPDEV p) {
    g_calls.push_back("DisablePDEV");
    --g_pdevs;
    delete reinterpret_cast<FakePdev*>(p);
}
HSURF FakeEnableSurface(DHPDEV p) {
    g_calls.push_back("EnableSurface");
    auto* pd = reinterpret_cast<FakePdev*>(p);
    // The surface's dhsurf is the PDEV pointer and its size is 4908 x 6408 at 24 bpp; the test
    // checks the width through Engine_GetSurfaceInfo.
    pd->surface = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(p), SIZEL{4908, 6408}, BMF_24BPP);
    // If association fails, the surface is deleted and null is returned, so no surface outlives a
    // failed enable. AFailedSurfaceDisablesThePdev forces this path and checks that the
    // live-surface count is zero.
    if (pd->surface && !EngAssociateSurface(pd->surface, pd->hdev, HOOK_BITBLT | HOOK_TEXTOUT)) {
        EngDeleteSurface(pd->surface);
        pd->surface = nullptr;
    }
    return pd->surface;
}
void FakeDisableSurface(DHPDEV p) {
    g_calls.push_back("DisableSurface");
    // Deletes the surface FakeEnableSurface made; Engine_LiveSurfaces returning 0 at the end of a
    // test depends on this pairing.
    EngDeleteSurface(reinterpret_cast<FakePdev*>(p)->surface);
}

// The table handed to the engine, which finds each hook by its INDEX_ value; every entry is cast
// to the generic PFN.
DRVFN g_fns[] = {{INDEX_DrvEnablePDEV, reinterpret_cast<PFN>(&FakeEnablePDEV)},
                 {INDEX_DrvCompletePDEV, reinterpret_cast<PFN>(&FakeCompletePDEV)},
                 {INDEX_DrvResetPDEV, reinterpret_cast<PFN>(&FakeResetPDEV)},
                 {INDEX_DrvDisablePDEV, reinterpret_cast<PFN>(&FakeDisablePDEV)},
                 {INDEX_DrvEnableSurface, reinterpret_cast<PFN>(&FakeEnableSurface)},
                 {INDEX_DrvDisableSurface, reinterpret_cast<PFN>(&FakeDisableSurface)}};

// Refuses an engine version below NT4, or a DRVENABLEDATA smaller than the struct, by setting
// ERROR_BAD_DRIVER_LEVEL and returning FALSE. Otherwise it reports NT5 and the six-entry table.
BOOL FakeEnableDriver(ULONG version, ULONG cj, DRVENABLEDATA* ded) {
    if (version < DDI_DRIVER_VERSION_NT4 || cj < sizeof(DRVENABLEDATA)) {
        SetLastError(ERROR_BAD_DRIVER_LEVEL);
        return FALSE;
    }
    ded->iDriverVersion = DDI_DRIVER_VERSION_NT5;
    ded->c = sizeof g_fns / sizeof g_fns[0];
    ded->pdrvfn = g_fns;
    return TRUE;
}

class EngineTest : public MachineTest {
protected:
    // Base setup runs first, then the call log is cleared. fakedrv.dll is registered as a builtin
    // module whose only export is DrvEnableDriver, so GdiDriver::Load reaches the fake without a
    // file on disk.
    void SetUp() override {
        MachineTest::SetUp();
        g_calls.clear();
        winsim::Module_RegisterBuiltin(u"fakedrv.dll",
                                       {{"DrvEnableDriver", reinterpret_cast<FARPROC>(&FakeEnableDriver)}});
    }
    void TearDown() override {
        winsim::Module_UnregisterBuiltin(u"fakedrv.dll");
        // Clears any Engine_FailNext a test armed but did not use up, so it cannot make a later
        // test fail.
        winsim::Engine_ClearFailures();
        MachineTest::TearDown();
    }
    // Only dmSize and dmCopies are set. dmCopies serves as a tag the fake driver logs, and the
    // value 99 makes it refuse the PDEV.
    static DEVMODEW Devmode(short copies) {
        DEVMODEW dm{};
        dm.dmSize = sizeof dm;
        dm.dmCopies = copies;
        return dm;
    }
};

TEST_F(EngineTest, RunsTheDcLifeInGdiOrder) {
    winsim::GdiDriver drv;
    // Load with 0x1FFFF as its second argument is turned down by FakeEnableDriver's version check,
    // and the last error that check set reaches the caller.
    EXPECT_FALSE(drv.Load(u"fakedrv.dll", 0x1FFFF));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_DRIVER_LEVEL));
    ASSERT_TRUE(drv.Load(u"fakedrv.dll"));
    EXPECT_EQ(drv.DriverVersion(), static_cast<ULONG>(DDI_DRIVER_VERSION_NT5));
    {
        winsim::GdiDevice dc(drv);
        DEVMODEW dm = Devmode(1);
        ASSERT_TRUE(dc.Enable(&dm, u"Queue", nullptr));
        EXPECT_EQ(dc.GdiInfo().ulVersion, 0x400u);
        winsim::SurfaceInfo info;
        ASSERT_TRUE(winsim::Engine_GetSurfaceInfo(dc.Surface(), &info));
        EXPECT_EQ(info.size.cx, 4908);
        EXPECT_EQ(info.hooks, static_cast<FLONG>(HOOK_BITBLT | HOOK_TEXTOUT));
        // The engine's surface object points at the current driver PDEV; after a Reset it must
        // point at the new one.
        EXPECT_EQ(dc.SurfaceObject()->dhpdev, dc.Pdev());
        dm = Devmode(2);
        ASSERT_TRUE(dc.Reset(&dm));
        EXPECT_EQ(dc.SurfaceObject()->dhpdev, dc.Pdev());
        // A DEVMODE the driver refuses leaves the old PDEV in place.
        dm = Devmode(99);
        EXPECT_FALSE(dc.Reset(&dm));
        // The failed reset left the old PDEV and surface working.
        EXPECT_TRUE(dc.Enabled());
    }
    // Enable gives the first three calls. Reset(2) builds and completes the new PDEV, calls
    // ResetPDEV, takes down the old surface and PDEV, then enables the new surface. Reset(99)
    // stops at EnablePDEV. Leaving the scope destroys dc, which ends with DisableSurface and
    // DisablePDEV.
    std::vector<std::string> expected = {"EnablePDEV 1",   "CompletePDEV", "EnableSurface", "EnablePDEV 2",
                                         "CompletePDEV",   "ResetPDEV",    "DisableSurface", "DisablePDEV",
                                         "EnableSurface",  "EnablePDEV 99", "DisableSurface", "DisablePDEV"};
    EXPECT_EQ(g_calls, expected);
    EXPECT_EQ(g_pdevs, 0);
    EXPECT_EQ(winsim::Engine_LiveSurfaces(), 0u);
}

// EngAssociateSurface is made to fail once, so FakeEnableSurface returns null. Enable must then
// report failure and disable the PDEV it had already enabled, which brings g_pdevs back to 0.
TEST_F(EngineTest, AFailedSurfaceDisablesThePdev) {
    winsim::GdiDriver drv;
    ASSERT_TRUE(drv.Load(u"fakedrv.dll"));
    winsim::GdiDevice dc(drv);
    DEVMODEW dm = Devmode(1);
    winsim::Engine_FailNext("EngAssociateSurface");
    EXPECT_FALSE(dc.Enable(&dm, u"Queue", nullptr));
    EXPECT_FALSE(dc.Enabled());
    EXPECT_EQ(g_pdevs, 0);
    EXPECT_EQ(winsim::Engine_LiveSurfaces(), 0u);
}

}  // namespace
