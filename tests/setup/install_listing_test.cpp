// The installation engine on fresh machines, one per kind of system and
// connection, from the whole package: the machine it leaves (files, links,
// devices, ports, queues, registry with the spooler's monitors, processors,
// drivers and the driver database) must equal the reviewed listing in
// tests/setup/golden/<scenario>.txt.  QM_UPDATE_GOLDEN=1 rewrites them.
#include <sstream>

#include "support/golden.h"
#include "machine_listing.h"
#include "package_fixture.h"

using namespace winsim;

namespace {

// A machine's stable listing without the package folder C:\Pkg (the same in
// every scenario: it is what was copied there before the run), and with the
// product keys' install tick count shown as "<ticks>".
std::string InstalledListing() {
    std::istringstream in(MachineListing({.stable = true}));
    std::string out;
    const std::string ticks = "\"IP TIME\"=\"";
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("C:\\Pkg", 0) == 0) continue;
        if (line.rfind(ticks, 0) == 0 && line.size() > ticks.size() + 1) line = ticks + "<ticks>\"";
        out += line + "\n";
    }
    return out;
}

struct Scenario {
    const char* name;  // the listing: setup/golden/<name>.txt
    DWORD osMajor, osMinor, productType;
    bool machine32;    // a 32-bit machine running `setup`
    int mode;          // INSTALL_MODE_USB (a printer plugged) or INSTALL_MODE_NETWORK
    const char* netType;  // the package's network type: "1" HNET ports, "2" its own port monitor
};

class InstallListing : public PackageTest, public ::testing::WithParamInterface<Scenario> {};

TEST_P(InstallListing, MachineEqualsTheReviewedListing) {
    const Scenario& s = GetParam();
    MachineSettings& m = Machine_Settings();
    m.osMajor = s.osMajor;
    m.osMinor = s.osMinor;
    m.productType = s.productType;
    if (s.machine32) {
        m.is64Bit = false;
        m.processorArchitecture = 0;
        m.exeName = "C:\\Pkg\\setup.exe";
        SetBuildVariant(kBuild32);
    }
    ASSERT_TRUE(Machine_SaveSettings());
    if (std::string(s.netType) != "1") {
        std::string config = Read(u"C:\\Pkg\\SetupCFG.xml");
        const std::string from = "<Nettype>1</Nettype>";
        ASSERT_NE(config.find(from), std::string::npos);
        config.replace(config.find(from), from.size(), std::string("<Nettype>") + s.netType + "</Nettype>");
        WriteFile(u"C:\\Pkg\\SetupCFG.xml", config);
        LoadPackageConfig();
    }
    // What the selection and network pages leave in the frame.
    page_.installMode = page_.driver.installMode = s.mode;
    if (s.mode == INSTALL_MODE_USB) {
        ASSERT_NE(UsbPrinter_Plug(u"USB\\VID_3A1F&PID_0740", u"SER1", 1, u"USBPRINT\\VornaQM-L740P7E1A"), nullptr);
        page_.driver.usbPrinterFound = 1;
        page_.driver.usbPort = u"USB001";
    } else {
        page_.driver.selectedPrinters = {{u"Vorna QM-L740P Office", u"192.168.1.20", u"HNET001"}};
        page_.firstAddress = u"192.168.1.20";
    }

    ASSERT_EQ(RunInstallSequence(page_), 1);
    EXPECT_EQ(posts_.back(), (std::pair<WPARAM, LPARAM>{INSTALL_DONE, 0}));
    EXPECT_TRUE(MessageBox_Records().empty());
    EXPECT_TRUE(qmtest::MatchesGolden(std::string("setup/golden/") + s.name + ".txt", InstalledListing()));
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, InstallListing,
    ::testing::Values(Scenario{"win10-network-hnet", 10, 0, 1, false, INSTALL_MODE_NETWORK, "1"},
                      Scenario{"win10-network-package-monitor", 10, 0, 1, false, INSTALL_MODE_NETWORK, "2"},
                      Scenario{"vista-network", 6, 0, 1, false, INSTALL_MODE_NETWORK, "1"},
                      Scenario{"win10-usb", 10, 0, 1, false, INSTALL_MODE_USB, "1"},
                      Scenario{"server2008r2-usb", 6, 1, 3, false, INSTALL_MODE_USB, "1"},
                      Scenario{"win10-32bit-setup-usb", 10, 0, 1, true, INSTALL_MODE_USB, "1"}),
    [](const ::testing::TestParamInfo<Scenario>& info) {
        std::string name = info.param.name;
        for (char& c : name)
            if (c == '-') c = '_';
        return name;
    });

}  // namespace
