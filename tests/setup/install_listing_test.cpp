// The installation engine on fresh machines, one per kind of system and
// connection, from the whole package: the machine it leaves (files, links,
// devices, ports, queues, registry with the spooler's monitors, processors,
// drivers and the driver database, and the version key the completion page
// writes) must equal the reviewed listing in
// tests/setup/golden/<scenario>.txt.  QM_UPDATE_GOLDEN=1 rewrites them.
#include "Install/engine/RegistryEntries.h"
#include "support/golden.h"
#include "package_fixture.h"

using namespace winsim;

namespace {

struct Scenario {
    const char* name;  // the listing: setup/golden/<name>.txt
    DWORD osMajor, osMinor, productType;
    bool machine32;    // a 32-bit machine running `setup`
    int mode;          // INSTALL_MODE_USB (a printer plugged) or INSTALL_MODE_NETWORK
    const char* netType;  // the package's network type: "1" HNET ports, "2" its own port monitor
    bool multifunction = false;  // USB: the multifunction printer (scanner, fax, web services) plugged
};
// Test names and ctest's list show the scenario's name, not its bytes.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

class InstallListing : public PackageTest, public ::testing::WithParamInterface<Scenario> {};

TEST_P(InstallListing, MachineEqualsTheReviewedListing) {
    const Scenario& s = GetParam();
    MachineSettings& m = Machine_Settings();
    m.osMajor = s.osMajor;
    m.osMinor = s.osMinor;
    m.productType = s.productType;
    if (s.machine32) UseMachine32();
    ASSERT_TRUE(Machine_SaveSettings());
    if (std::string(s.netType) != "1") UseNetType(s.netType);
    // What the selection and network pages leave in the frame.
    page_.installMode = page_.driver.installMode = s.mode;
    if (s.mode == INSTALL_MODE_USB) {
        if (s.multifunction) {
            ASSERT_NE(UsbPrinter_PlugMultifunction(Multifunction_QmL740P(), u"SER1", 1), nullptr);
        } else {
            ASSERT_NE(UsbPrinter_Plug(u"USB\\VID_3A1F&PID_0740", u"SER1", 1, u"USBPRINT\\VornaQM-L740P7E1A"), nullptr);
        }
        page_.driver.usbPrinterFound = 1;
        page_.driver.usbPort = u"USB001";
    } else {
        page_.driver.selectedPrinters = {{u"Vorna QM-L740P Office", u"192.168.1.20", u"HNET001"}};
        page_.firstAddress = u"192.168.1.20";
    }

    ASSERT_EQ(RunInstallSequence(page_), 1);
    EXPECT_EQ(posts_.back(), (std::pair<WPARAM, LPARAM>{INSTALL_DONE, 0}));
    EXPECT_TRUE(MessageBox_Records().empty());
    // The completion page's Finish records the installed version.
    WriteUpdateToolVersion(page_.model.c_str());
    EXPECT_TRUE(qmtest::MatchesGolden(std::string("setup/golden/") + s.name + ".txt", InstalledListing()));
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, InstallListing,
    ::testing::Values(Scenario{"win10-network-hnet", 10, 0, 1, false, INSTALL_MODE_NETWORK, "1"},
                      Scenario{"win10-network-package-monitor", 10, 0, 1, false, INSTALL_MODE_NETWORK, "2"},
                      Scenario{"vista-network", 6, 0, 1, false, INSTALL_MODE_NETWORK, "1"},
                      Scenario{"win10-usb", 10, 0, 1, false, INSTALL_MODE_USB, "1"},
                      Scenario{"server2008r2-usb", 6, 1, 3, false, INSTALL_MODE_USB, "1"},
                      Scenario{"win10-32bit-setup-usb", 10, 0, 1, true, INSTALL_MODE_USB, "1"},
                      Scenario{"win10-usb-multifunction", 10, 0, 1, false, INSTALL_MODE_USB, "1", true},
                      Scenario{"server2008r2-usb-multifunction", 6, 1, 3, false, INSTALL_MODE_USB, "1", true}),
    [](const ::testing::TestParamInfo<Scenario>& info) {
        std::string name = info.param.name;
        for (char& c : name)
            if (c == '-') c = '_';
        return name;
    });

}  // namespace
