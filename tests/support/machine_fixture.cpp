/*
 * Gives each test a simulated machine in its own folder under the temporary build folder, along
 * with helpers that act on it. MachineTest::SetUp builds the folder name from the suite, the test
 * name and the process id, creates the machine from settings_, and resets the UI, message-box,
 * trace and last-error state. TearDown removes the folder only when the test passed. A global
 * environment keeps a scratch machine for the whole run, and SpoolerThatWillNotStart redefines the
 * spooler service for one scope.
 */
#include "machine_fixture.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "driver_setup.h"
#include "platform/windows/uidriver.h"

namespace {

// Tests without a machine of their own still run on one: a scratch machine
// for the whole test program, under the build folder, removed at the end.
// (The stand-in makes no machine behind a program's back.)
class ScratchMachine : public ::testing::Environment {
public:
    void SetUp() override {
        root_ = std::string(QM_TEST_TMP) + "/scratch." + std::to_string(::getpid());
        ASSERT_TRUE(winsim::Machine_Create(root_)) << root_;
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

private:
    std::string root_;
};

// Registered during static initialization, so the scratch machine exists before any test runs;
// gtest takes ownership of the environment object.
[[maybe_unused]] ::testing::Environment* const g_scratchMachine =
    ::testing::AddGlobalTestEnvironment(new ScratchMachine);

}  // namespace

void MachineTest::SetUp() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Parameterized test names contain '/', which would otherwise turn the folder name into a
    // nested path.
    for (char& c : name)
        if (c == '/') c = '_';
    // The process id keeps two test programs running the same test from sharing one folder.
    root_ = std::string(QM_TEST_TMP) + "/" + name + "." + std::to_string(::getpid());
    winsim::Clock_SetVirtual(false);  // a fixture's settings may give the machine a virtual clock
    std::string why;
    ASSERT_TRUE(winsim::Machine_Create(root_, settings_, &why)) << why;
    winsim::Ui_Reset();
    winsim::MessageBox_Clear();
    winsim::Trace_Clear();
    SetLastError(0);
}

void MachineTest::TearDown() {
    winsim::Ui_Reset();
    // A failed test's folder is left in place so that its machine can be examined.
    if (!HasFailure()) {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
}

std::string MachineTest::Host(const std::u16string& winPath) const {
    std::string h;
    DWORD err = 0;
    // A failed mapping is reported with its error code, and h is returned in whatever state
    // MapPath left it.
    EXPECT_TRUE(winsim::MapPath(winPath, h, &err)) << err;
    return h;
}

void MachineTest::PlacePrintProcessorFile(const std::u16string& file) const {
    std::ofstream(Host(winsim::KnownFolder_System() + u"\\spool\\prtprocs\\x64\\" + file), std::ios::binary)
        << "print processor";
}

void MachineTest::InstallDriver() {
    std::string why;
    ASSERT_TRUE(winsim::InstallBuiltDriver(QM_DRIVER_BUILD_DIR, kQueue, u"USB001", &why)) << why;
}

SpoolerThatWillNotStart::SpoolerThatWillNotStart() {
    for (const winsim::ServiceDefinition& s : winsim::Services_List())
        if (s.name == "Spooler") spooler_ = s;
    EXPECT_EQ(spooler_.name, "Spooler") << "the machine defines no spooler service";
    // Only a copy gets the start error; the original definition stays in spooler_ for Restore.
    winsim::ServiceDefinition broken = spooler_;
    broken.startError = ERROR_SERVICE_DISABLED;
    broken_ = winsim::Services_Define(broken);
    EXPECT_TRUE(broken_);
}

void SpoolerThatWillNotStart::Restore() {
    // The definition is put back only if redefining it succeeded. Clearing broken_ makes any later
    // call do nothing, including the destructor's call after an explicit Restore.
    if (broken_) {
        EXPECT_TRUE(winsim::Services_Define(spooler_));
    }
    broken_ = false;
}

std::string ReadHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The strings are taken by value so that the pointers stored in di stay valid for the whole call,
// and data() gives the non-const pointers the structure's fields require.
BOOL AddDriverRecord(std::u16string name, std::u16string environment, std::u16string driver, std::u16string data,
                     std::u16string config, std::u16string dependents) {
    DRIVER_INFO_3W di{};
    di.cVersion = 3;
    di.pName = name.data();
    di.pEnvironment = environment.data();
    di.pDriverPath = driver.data();
    di.pDataFile = data.data();
    di.pConfigFile = config.data();
    // An empty dependents string is passed as a null pointer instead of an empty list.
    di.pDependentFiles = dependents.empty() ? nullptr : dependents.data();
    return AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di));
}
