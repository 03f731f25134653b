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

class InstallListing : public PackageTest, public ::testing::WithParamInterface<InstallScenario> {};

TEST_P(InstallListing, MachineEqualsTheReviewedListing) {
    const InstallScenario& s = GetParam();
    ASSERT_NO_FATAL_FAILURE(UseSystem(s));
    ASSERT_NO_FATAL_FAILURE(ChooseConnection(s));

    ASSERT_EQ(RunInstallSequence(page_), 1);
    EXPECT_EQ(posts_.back(), (std::pair<WPARAM, LPARAM>{INSTALL_DONE, 0}));
    EXPECT_TRUE(MessageBox_Records().empty());
    // The completion page's Finish records the installed version.
    WriteUpdateToolVersion(page_.model.c_str());
    EXPECT_TRUE(qmtest::MatchesGolden(std::string("setup/golden/") + s.name + ".txt", InstalledListing()));
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, InstallListing,
    ::testing::Values(InstallScenario{"win10-network-hnet", 10, 0, 1, INSTALL_MODE_NETWORK},
                      InstallScenario{"win10-network-package-monitor", 10, 0, 1, INSTALL_MODE_NETWORK, false, false, "2"},
                      InstallScenario{"vista-network", 6, 0, 1, INSTALL_MODE_NETWORK},
                      InstallScenario{"win10-usb", 10, 0, 1, INSTALL_MODE_USB},
                      InstallScenario{"server2008r2-usb", 6, 1, 3, INSTALL_MODE_USB},
                      InstallScenario{"win10-32bit-setup-usb", 10, 0, 1, INSTALL_MODE_USB, false, true},
                      InstallScenario{"win10-usb-multifunction", 10, 0, 1, INSTALL_MODE_USB, true},
                      InstallScenario{"server2008r2-usb-multifunction", 6, 1, 3, INSTALL_MODE_USB, true}),
    ScenarioTestName);

}  // namespace
