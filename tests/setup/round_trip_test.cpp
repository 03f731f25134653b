// Install and remove again: a machine with other makers' and other products'
// things on it, a full installation by the setup engine from the whole
// package, then a full removal by the installed uninstaller's sequence and
// its Finish.  The machine afterwards must equal the machine before except
// for the reviewed leftovers in tests/setup/golden/round-trip-<scenario>.txt
// ("+" lines the removal leaves, "-" lines it changed); everything that
// belongs to others is untouched, byte for byte.  QM_UPDATE_GOLDEN=1
// rewrites the listings.
#include "Install/engine/RegistryEntries.h"
#include "Install/wizard/UninstallFrame.h"
#include "round_trip_fixture.h"
#include "support/golden.h"


namespace {

class RoundTrip : public RoundTripBase, public ::testing::WithParamInterface<InstallScenario> {};

TEST_P(RoundTrip, RemovalLeavesOnlyTheReviewedLeftovers) {
    const InstallScenario& s = GetParam();
    ASSERT_NO_FATAL_FAILURE(UseSystem(s));
    MachineSettings& m = Machine_Settings();
    const std::string setupExe = m.exeName;
    PlaceDecoys();
    Clock_SetVirtual(true);
    const std::string before = Listing();

    // The installation, as the selection and network pages leave the frame.
    ASSERT_NO_FATAL_FAILURE(ChooseConnection(s));
    // The wizard installs in the language it shows: English here.
    HMODULE english = LoadLibraryW(s.machine32 ? u"C:\\Pkg\\Lang\\x32\\SetupENU.dll" : u"C:\\Pkg\\Lang\\x64\\SetupENU.dll");
    ASSERT_NE(english, nullptr);
    AfxSetResourceHandle(english);
    ASSERT_EQ(RunInstallSequence(page_), 1);
    AfxSetResourceHandle(texts_);
    FreeLibrary(english);
    // The completion page's Finish records the installed version; the
    // removal takes the key again.
    WriteUpdateToolVersion(page_.model.c_str());
    const std::string versionKey = "[HKEY_CURRENT_USER\\Software\\Kelmorra\\" + Narrow(page_.model) + "]";
    ASSERT_NE(Listing().find(versionKey), std::string::npos);
    ASSERT_NE(Listing(), before);

    // The removal, by the installed uninstaller with its own configuration.
    m.exeName = "C:\\Windows\\System32\\Vorna\\QM-L740\\Uninst\\Uninst.exe";
    ASSERT_TRUE(Exists(u"C:\\Windows\\System32\\Vorna\\QM-L740\\Uninst\\SetupCFG.xml"));
    {
        CDlg_UnistallMainManage frame(nullptr);
        ASSERT_FALSE(frame.m_vecModels.empty());
        frame.m_bRemoveAll = 1;
        CDlg_UinstallDoing page(&frame);
        EXPECT_EQ(page.RunUninstallSequence(), 1);
        // Finish: the uninstaller's folder with the record goes last.
        frame.RemoveLeftoverFolders();
        RemoveAsTheSelfDeleteBatchDoes();
    }
    m.exeName = setupExe;
    const std::string after = Listing();
    EXPECT_EQ(after.find(versionKey), std::string::npos);

    // Lines gone or added, in listing order.
    const std::string changes = ListingChanges(before, after);
    EXPECT_TRUE(qmtest::MatchesGolden(std::string("setup/golden/round-trip-") + s.name + ".txt", changes));

    // Others' things, byte for byte and still there.
    for (const auto& [path, bytes] : DecoyFiles(DriverDir())) EXPECT_EQ(Read(path), bytes) << Narrow(path);
    EXPECT_TRUE(Device_Exists(u"USB\\VID_046D&PID_C31C\\KB1"));
    EXPECT_TRUE(Device_Exists(u"USB\\VID_04B8&PID_0005\\EP1"));
    HANDLE h = nullptr;
    std::u16string queue = u"Vorna QM-L740P Series PCL6 (Acme copy)";
    EXPECT_TRUE(OpenPrinterW(queue.data(), &h, nullptr));
    ClosePrinter(h);
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, RoundTrip,
    ::testing::Values(InstallScenario{"win10-usb", 10, 0, 1, INSTALL_MODE_USB},
                      InstallScenario{"win10-network-hnet", 10, 0, 1, INSTALL_MODE_NETWORK},
                      InstallScenario{"win10-network-package-monitor", 10, 0, 1, INSTALL_MODE_NETWORK, false, false, "2"},
                      InstallScenario{"vista-network", 6, 0, 1, INSTALL_MODE_NETWORK},
                      InstallScenario{"win10-32bit-setup-usb", 10, 0, 1, INSTALL_MODE_USB, false, true},
                      InstallScenario{"win7-multifunction-usb", 6, 1, 1, INSTALL_MODE_USB, true},
                      InstallScenario{"server2008r2-usb", 6, 1, 3, INSTALL_MODE_USB}),
    ScenarioTestName);

}  // namespace
