// The install on the path a person takes when something goes wrong: the
// package's Wizard64 and the installed uninstaller, each a process of the
// machine played by a UI script.  The install ended after lines of its
// trace, on a disk that fills at several points, on a machine whose registry
// is refused, and next to another setup program: it never says it finished
// unless everything is in place, and afterwards one removal takes the
// product and nothing of others.
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "setup_program_run.h"
#include "support/patience.h"
#include "support/program_run.h"
#include "support/small_disk.h"

namespace install_failure_run {

namespace fs = std::filesystem;

// What the script traces once the wizard shows its completion page, and
// what the wizard says when it refuses to run beside another setup program.
constexpr char kCompleted[] = "ui: waitfor 1043 120000\nui: snapshot";
constexpr char kOtherSetupRuns[] = "Another setup program is running on this computer.";

using setup_program_run::kRemoveAll;
using setup_program_run::Lines;
using setup_program_run::Trace;
using setup_program_run::kUninstallerFolder;

class FailureRun : public setup_program_run::SetupProgramRun {
protected:
    static std::u16string InstallLine() { return u"\"C:\\Pkg\\Wizard64.exe\" -install"; }
    static std::u16string UninstallLine() { return u"\"" + Uninstaller() + u"\" -uninstall"; }
    // Starts the command line as a program of the machine with the UI script,
    // ended right after its debug line `killAfter` when one is given.
    HANDLE Start(const std::u16string& commandLine, const std::string& script, const std::string& killAfter = "") {
        static int n = 0;
        const std::string file = root_ + "/run" + std::to_string(++n) + ".ui";
        std::ofstream(file) << script;
        setenv("QM_UI_SCRIPT", file.c_str(), 1);
        if (!killAfter.empty()) setenv("QM_KILL_AFTER_TRACE", killAfter.c_str(), 1);
        std::u16string line = commandLine;
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
        unsetenv("QM_UI_SCRIPT");
        unsetenv("QM_KILL_AFTER_TRACE");
        EXPECT_TRUE(started);
        if (!started) return nullptr;
        CloseHandle(pi.hThread);
        return pi.hProcess;
    }
    // Its exit code (137: killed), once it and any self-delete batch ended.
    DWORD Finish(HANDLE process) {
        if (!process) return 9999;
        WaitForSingleObject(process, INFINITE);
        DWORD code = 9998;
        GetExitCodeProcess(process, &code);
        CloseHandle(process);
        WaitForBatches();
        EXPECT_TRUE(Machine_Use(root_));
        return code;
    }
    DWORD Run(const std::u16string& line, const std::string& script, const std::string& killAfter = "") {
        return Finish(Start(line, script, killAfter));
    }
    DWORD Install(const std::string& killAfter = "") { return Run(InstallLine(), InstallScript(), killAfter); }
    DWORD Uninstall() { return Run(UninstallLine(), kRemoveAll); }
    // What plain installs and removals change on this kind of fresh machine
    // (one round trip, or two: the device marks each install and removal
    // set), taken once per process on a machine of its own.
    const std::set<std::string>& PlainChanges() {
        static std::set<std::string> changes = [this] {
            const std::string before = Listing();
            std::set<std::string> lines;
            for (int round = 0; round < 2; ++round) {
                EXPECT_EQ(Install(), 0u);
                EXPECT_EQ(Uninstall(), 0u);
                EXPECT_FALSE(Exists(Uninstaller()));
                for (const std::string& l : Lines(ListingChanges(before, Listing()))) lines.insert(l);
            }
            TearDown();  // the test goes on on a fresh machine
            SetUp();
            return lines;
        }();
        return changes;
    }
    // One removal takes what is there (the leftover uninstaller's, when there
    // is one; else an install's and its removal's): the machine is as before
    // but for what a plain round trip changes.
    void ExpectRemovable(const std::string& before) {
        if (!Installed()) {
            ASSERT_EQ(Install(), 0u);
        }
        EXPECT_EQ(Uninstall(), 0u);
        EXPECT_FALSE(Exists(Uninstaller()));
        ExpectOnlyPlainChanges(before, PlainChanges());
    }
};

// ---- the install ended after lines of its trace ----

// The install killed after lines of its trace spread over the whole run
// (each line's text with its occurrence): whatever it made stays removable
// by the uninstaller it left, or by an install and its removal.
TEST_F(FailureRun, AnInstallEndedAfterItsTraceLinesStaysRemovable) {
    (void)PlainChanges();
    const std::string before = Listing();
    const size_t traced = Trace(root_).size();
    ASSERT_EQ(Install(), 0u);
    // The lines of a plain install, each as the kill point that ends the
    // program right after it: its text and the count of lines so far that
    // hold that text.
    std::vector<std::string> points;
    {
        std::vector<std::string> lines;
        std::istringstream in(Trace(root_).substr(traced));
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].empty() || lines[i].find('#') != std::string::npos) continue;
            int n = 0;
            for (size_t j = 0; j <= i; ++j) n += lines[j].find(lines[i]) != std::string::npos;
            points.push_back(lines[i] + "#" + std::to_string(n));
        }
    }
    ASSERT_EQ(Uninstall(), 0u);
    ASSERT_GT(points.size(), 20u);
    const size_t stride = points.size() / 8;
    for (size_t i = stride / 2; i < points.size(); i += stride) {
        SCOPED_TRACE(points[i]);
        const DWORD code = Install(points[i]);
        EXPECT_TRUE(code == 137u || code == 0u) << code;
        ExpectRemovable(before);
        if (HasFatalFailure()) return;
    }
}

// ---- a registry the system refuses ----

// Every registry call fails with ERROR_BADDB: the install ends with the
// system's reason, never with its completion page or exit code 0; once the
// registry is back, what it placed is removable.
TEST_F(FailureRun, ARefusedRegistryEndsTheInstallWithTheSystemsReason) {
    (void)PlainChanges();
    const std::string before = Listing();
    const std::string registry = root_ + "/registry.reg", good = ReadHostFile(registry);
    std::ofstream(registry, std::ios::trunc) << "[settings]\nname=value\n";
    const size_t traced = Trace(root_).size();
    HANDLE install = Start(InstallLine(), InstallScript());
    ASSERT_NE(install, nullptr);
    WaitForSingleObject(install, INFINITE);
    DWORD code = 9998;
    GetExitCodeProcess(install, &code);
    CloseHandle(install);
    std::ofstream(registry, std::ios::trunc | std::ios::binary) << good;
    ASSERT_TRUE(Machine_Use(root_));
    const std::string trace = Trace(root_).substr(traced);
    EXPECT_NE(code, 0u) << trace;
    EXPECT_NE(trace.find("The installation failed: The configuration registry database is corrupt."),
              std::string::npos)
        << trace;
    EXPECT_EQ(trace.find(kCompleted), std::string::npos);
    ExpectRemovable(before);
}

// ---- a disk that fills ----

// The bytes the files below `dir` take, each rounded up to a page.
unsigned long long TreeBytes(const fs::path& dir) {
    unsigned long long total = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file(ec)) total += (it->file_size(ec) + 4095) / 4096 * 4096;
    }
    return total;
}

// On a disk of the test's own (a tmpfs in a mount namespace of a child
// process) that has room for a part of what the install places, the install
// ends without its completion page and with a code other than 0; once there
// is room again, one removal takes the product.
TEST_F(FailureRun, ADiskThatFillsDuringTheInstallNeverEndsInSuccess) {
    (void)PlainChanges();
    const std::string before = Listing();
    // What a plain install places, measured on this machine.
    const unsigned long long was = TreeBytes(root_);
    ASSERT_EQ(Install(), 0u);
    const unsigned long long grows = TreeBytes(root_) - was;
    ASSERT_EQ(Uninstall(), 0u);
    ASSERT_GT(grows, 1u << 20);
    const fs::path disk = root_ + ".disk";
    fs::create_directories(disk);
    for (const int percent : {0, 5, 30, 60, 90}) {
        SCOPED_TRACE("room for " + std::to_string(percent) + "% of the install");
        const qmtest::SmallDiskOutcome o = qmtest::OnSmallDisk(disk, 4ull << 30, [&]() -> std::string {
            const std::string original = root_;
            root_ = (disk / "machine").string();
            std::error_code ec;
            fs::copy(original, root_, fs::copy_options::recursive, ec);
            if (ec) return "could not place the machine: " + ec.message();
            if (!Machine_Use(root_)) return "the machine cannot be used";
            if (!qmtest::ResizeDisk(disk, qmtest::UsedBytes(disk) + grows * percent / 100 + 4096))
                return std::string("could not resize the disk: ") + std::strerror(errno);
            const size_t traced = Trace(root_).size();
            const DWORD code = Install();
            const std::string trace = Trace(root_).substr(traced);
            EXPECT_NE(code, 0u) << trace;
            EXPECT_EQ(trace.find(kCompleted), std::string::npos) << trace;
            std::string line;
            for (std::istringstream in(trace); std::getline(in, line);)
                if (line.find("install failed") != std::string::npos || line.find("message box") != std::string::npos)
                    std::printf("%d%%: %s\n", percent, line.c_str());
            if (!qmtest::ResizeDisk(disk, 4ull << 30)) return "could not give the disk room again";
            ExpectRemovable(before);
            std::fflush(stdout);
            return HasFailure() ? "the failures are printed above" : "";
        });
        if (o.what == qmtest::SmallDiskOutcome::kNoDisk) GTEST_SKIP() << "no small disk of the test's own: " << o.report;
        ASSERT_EQ(o.what, qmtest::SmallDiskOutcome::kRan) << o.report;
        EXPECT_EQ(o.report, "");
    }
    ASSERT_TRUE(Machine_Use(root_));
}

// ---- two setup programs at once ----

struct Overlap {
    const char* name;
    bool firstRemoves, secondRemoves;
    int delayMs;             // real time between the starts; -1: once the first program ended (its batch may run)
    const char* batchSecond;  // the self-delete batch's second, in milliseconds
};
void PrintTo(const Overlap& o, std::ostream* os) { *os << o.name; }
const Overlap kOverlaps[] = {
    {"install_as_removal_starts", true, false, 0, "20"},
    {"install_during_removal", true, false, 300, "20"},
    {"install_while_the_batch_runs", true, false, -1, "500"},
    {"removal_as_install_starts", false, true, 0, "20"},
    {"removal_during_install", false, true, 300, "20"},
    {"two_installs", false, false, 0, "20"},
    {"two_removals", true, true, 0, "20"},
};
class SetupOverlap : public FailureRun, public ::testing::WithParamInterface<Overlap> {};

// The second program waits for the first or says that another setup program
// runs and changes nothing; afterwards one removal takes everything and
// nothing of others goes.
TEST_P(SetupOverlap, OneRunsTheOtherWaitsOrRefusesAndOneRemovalTakesEverything) {
    const Overlap& row = GetParam();
    (void)PlainChanges();
    const std::string before = Listing();
    if (row.firstRemoves || row.secondRemoves) {
        ASSERT_EQ(Install(), 0u);
    }
    setenv("QM_BATCH_SECOND_MS", row.batchSecond, 1);
    const size_t traced = Trace(root_).size();
    auto start = [&](bool removes) {
        return removes ? Start(UninstallLine(), kRemoveAll) : Start(InstallLine(), InstallScript());
    };
    HANDLE first = start(row.firstRemoves);
    if (row.delayMs < 0) WaitForSingleObject(first, INFINITE);
    else std::this_thread::sleep_for(std::chrono::milliseconds(row.delayMs));
    HANDLE second = start(row.secondRemoves);
    const DWORD codes[] = {Finish(first), Finish(second)};
    setenv("QM_BATCH_SECOND_MS", "20", 1);
    const std::string trace = Trace(root_).substr(traced);
    for (DWORD c : codes) EXPECT_EQ(c, 0u) << trace;
    // At most one was refused, with the message; a refused one changed nothing.
    const size_t refused = trace.find(kOtherSetupRuns);
    if (refused != std::string::npos) {
        EXPECT_EQ(trace.find(kOtherSetupRuns, refused + 1), std::string::npos) << trace;
    }
    // What is there is whole: the product with its uninstaller, or none of it.
    if (Installed()) {
        EXPECT_EQ(Uninstall(), 0u);
    }
    EXPECT_FALSE(Exists(Uninstaller()));
    ExpectOnlyPlainChanges(before, PlainChanges());
}

INSTANTIATE_TEST_SUITE_P(Rows, SetupOverlap, ::testing::ValuesIn(kOverlaps),
                         [](const ::testing::TestParamInfo<Overlap>& info) { return std::string(info.param.name); });

}  // namespace install_failure_run
