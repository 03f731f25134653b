// The whole installation of the multifunction model when Windows takes none
// of the driver packages: no queue is made, and the run ends as a failure
// that leaves the machine removable.
#include <filesystem>

#include "package_fixture.h"

using namespace winsim;

namespace {

namespace fs = std::filesystem;

class MultifunctionRun : public PackageTest {
protected:
    void TearDown() override {
        UsbPrinter_DetachAll();
        PackageTest::TearDown();
    }
    // The INF store and the driver store are files, not folders: every
    // staging, INF copy and Plug and Play update fails.
    void BreakThePackageStores() {
        for (const char16_t* folder : {u"C:\\Windows\\INF", u"C:\\Windows\\System32\\DriverStore"}) {
            fs::remove_all(Host(folder));
            WriteFile(folder, "not a folder");
        }
    }
};

struct Route {
    const char* name;
    DWORD major, minor, productType;
};
// Test names and ctest's list show the route's name, not its bytes.
void PrintTo(const Route& r, std::ostream* os) { *os << r.name; }

class MultifunctionRoutes : public MultifunctionRun, public ::testing::WithParamInterface<Route> {};

// Each route on a machine of its own: the browser control a first run loads
// stays loaded in this process, and Windows keeps a loaded module's file.
TEST_P(MultifunctionRoutes, EveryPackageCallFailingEndsAsARemovableFailure) {
    const Route& r = GetParam();
    SCOPED_TRACE(r.name);
    Machine_Settings().osMajor = r.major;
    Machine_Settings().osMinor = r.minor;
    Machine_Settings().productType = r.productType;
    ASSERT_NE(UsbPrinter_PlugMultifunction(Multifunction_QmL740P(), u"SER1", 1), nullptr);
    page_.driver.usbPrinterFound = 1;
    page_.driver.usbPort = u"USB001";
    BreakThePackageStores();
    posts_.clear();
    // The failed package calls (or no queue made) end the run as failed,
    // with no completion page; the uninstaller's entry keeps what it placed
    // removable.
    ASSERT_EQ(RunInstallSequence(page_), 0);
    EXPECT_EQ(posts_.back(), (std::pair<WPARAM, LPARAM>{INSTALL_DONE, 1}));
    ASSERT_EQ(MessageBox_Records().size(), 1u);
    // In the wizard's language: here the program's own (Chinese) texts,
    // "The installation failed:" with the uninstaller named.
    EXPECT_EQ(MessageBox_Records()[0].text.rfind(u"安装失败：", 0), 0u) << Narrow(MessageBox_Records()[0].text);
    EXPECT_NE(MessageBox_Records()[0].text.find(u"Uninst.exe"), std::u16string::npos);
    EXPECT_TRUE(DriverStore_Packages().empty());
    EXPECT_EQ(Services_OpenHandleCount(), 0u);
    EXPECT_TRUE(Exists(u"C:\\Windows\\System32\\Vorna\\QM-L740\\Uninst\\SetupCFG.xml"));
    HKEY entry = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                            (std::u16string(u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + kModelP).c_str(),
                            0, KEY_READ, &entry),
              ERROR_SUCCESS);
    RegCloseKey(entry);
}

INSTANTIATE_TEST_SUITE_P(Routes, MultifunctionRoutes,
                         ::testing::Values(Route{"driver store (Windows 10)", 10, 0, 1},
                                           Route{"classic (Server 2008 R2)", 6, 1, 3}),
                         [](const ::testing::TestParamInfo<Route>& info) {
                             return info.index == 0 ? std::string("DriverStore") : std::string("Classic");
                         });

}  // namespace
