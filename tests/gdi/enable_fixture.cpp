/*
 * Gives each test an installed driver, an open printer handle for the queue and the UI module
 * loaded from the driver directory; TearDown clears queued engine failures and releases both
 * before the machine is torn down. UiDefaults asks the UI module's DrvConvertDevMode for the
 * queue's default DEVMODE, and EnableLinkedPdev passes that DEVMODE to the linked-in DrvEnablePDEV
 * with this test's printer handle.
 */
#include "enable_fixture.h"

#include "tools/driver_setup.h"

void EnableTest::SetUp() {
    MachineTest::SetUp();
    InstallDriver();
    std::u16string queue = kQueue;
    ASSERT_TRUE(OpenPrinterW(queue.data(), &printer_, nullptr)) << GetLastError();
    std::u16string ui = winsim::KnownFolder_DriverDir() + u"\\" + winsim::kUiFile;
    ui_ = LoadLibraryW(ui.c_str());
    ASSERT_NE(ui_, nullptr) << GetLastError();
}

void EnableTest::TearDown() {
    // Cleared first so a failure armed with Engine_FailNext cannot outlive the test.
    winsim::Engine_ClearFailures();
    if (printer_) ClosePrinter(printer_);
    if (ui_) FreeLibrary(ui_);
    MachineTest::TearDown();
}

UIDEVMODE EnableTest::UiDefaults() {
    UIDEVMODE dm{};
    auto convert = reinterpret_cast<PFN_DrvConvertDevMode>(GetProcAddress(ui_, "DrvConvertDevMode"));
    EXPECT_NE(convert, nullptr);
    // Without the export the result is a zeroed DEVMODE, and the test has already failed.
    if (!convert) return dm;
    std::u16string queue = kQueue;
    // The size covers the whole UIDEVMODE, so the driver-private part after dmPublic is filled
    // too.
    LONG size = sizeof dm;
    EXPECT_TRUE(convert(queue.data(), nullptr, &dm.dmPublic, &size, CDM_DRIVER_DEFAULT)) << GetLastError();
    return dm;
}

DHPDEV EnableTest::EnableLinkedPdev() {
    UIDEVMODE dm = UiDefaults();
    std::u16string name = kQueue;
    GDIINFO gi{};
    DEVINFO di{};
    // No patterns are asked for and no HDEV is given; both capability buffers are offered at full
    // size.
    return DrvEnablePDEV(&dm.dmPublic, nullptr, 0, nullptr, sizeof gi, reinterpret_cast<ULONG*>(&gi), sizeof di, &di,
                         nullptr, name.data(), printer_);
}

std::u16string EnableTest::DriverPath() const {
    return winsim::KnownFolder_DriverDir() + u"\\" + winsim::kRenderFile;
}

size_t EnableTest::LiveEngineObjects() {
    return winsim::Engine_LiveSurfaces() + winsim::Engine_LivePalettes() + winsim::Engine_LiveAllocations();
}
