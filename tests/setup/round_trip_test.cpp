// Install and remove again: a machine with other makers' and other products'
// things on it, a full installation by the setup engine from the whole
// package, then a full removal by the installed uninstaller's sequence and
// its Finish.  The machine afterwards must equal the machine before except
// for the reviewed leftovers in tests/setup/golden/round-trip-<scenario>.txt
// ("+" lines the removal leaves, "-" lines it changed); everything that
// belongs to others is untouched, byte for byte.  QM_UPDATE_GOLDEN=1
// rewrites the listings.
#include "Install/engine/RegistryEntries.h"
#include "round_trip_fixture.h"
#include "support/golden.h"


namespace {

struct Scenario {
    const char* name;
    DWORD osMajor, osMinor, productType;
    int mode;                     // INSTALL_MODE_USB or INSTALL_MODE_NETWORK
    bool multifunction = false;   // the multifunction printer plugged instead of a plain one
    bool machine32 = false;       // a 32-bit machine running `setup`
    const char* netType = "1";    // the package's network type: "1" HNET ports, "2" its own port monitor
};
// Test names and ctest's list show the scenario's name, not its bytes.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

class RoundTrip : public RoundTripBase, public ::testing::WithParamInterface<Scenario> {};

TEST_P(RoundTrip, RemovalLeavesOnlyTheReviewedLeftovers) {
    const Scenario& s = GetParam();
    MachineSettings& m = Machine_Settings();
    m.osMajor = s.osMajor;
    m.osMinor = s.osMinor;
    m.productType = s.productType;
    if (s.machine32) UseMachine32();
    const std::string setupExe = m.exeName;
    ASSERT_TRUE(Machine_SaveSettings());
    if (std::string(s.netType) != "1") UseNetType(s.netType);
    PlaceDecoys();
    Clock_SetVirtual(true);
    const std::string before = Listing();

    // The installation, as the selection and network pages leave the frame.
    page_.installMode = page_.driver.installMode = s.mode;
    if (s.mode == INSTALL_MODE_USB) {
        if (s.multifunction) ASSERT_NE(UsbPrinter_PlugMultifunction(Multifunction_QmL740P(), u"SER1", 1), nullptr);
        else ASSERT_NE(UsbPrinter_Plug(u"USB\\VID_3A1F&PID_0740", u"SER1", 1, u"USBPRINT\\VornaQM-L740P7E1A"), nullptr);
        page_.driver.usbPrinterFound = 1;
        page_.driver.usbPort = u"USB001";
    } else {
        page_.driver.selectedPrinters = {{u"Vorna QM-L740P Office", u"192.168.1.20", u"HNET001"}};
        page_.firstAddress = u"192.168.1.20";
    }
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
    ::testing::Values(Scenario{"win10-usb", 10, 0, 1, INSTALL_MODE_USB},
                      Scenario{"win10-network-hnet", 10, 0, 1, INSTALL_MODE_NETWORK},
                      Scenario{"win10-network-package-monitor", 10, 0, 1, INSTALL_MODE_NETWORK, false, false, "2"},
                      Scenario{"vista-network", 6, 0, 1, INSTALL_MODE_NETWORK},
                      Scenario{"win10-32bit-setup-usb", 10, 0, 1, INSTALL_MODE_USB, false, true},
                      Scenario{"win7-multifunction-usb", 6, 1, 1, INSTALL_MODE_USB, true},
                      Scenario{"server2008r2-usb", 6, 1, 3, INSTALL_MODE_USB}),
    [](const ::testing::TestParamInfo<Scenario>& info) {
        std::string name = info.param.name;
        for (char& c : name)
            if (c == '-') c = '_';
        return name;
    });

}  // namespace
