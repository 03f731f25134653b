// A machine with the package's multifunction USB printer plugged in and one
// virtual clock for every program on it, on which the package's Wizard64 and
// the installed uninstaller run as processes of the machine played by UI
// scripts.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "round_trip_fixture.h"
#include "support/patience.h"

namespace setup_program_run {

// Every program's trace on the machine at `root`, from the machine's start.
inline std::string Trace(const std::string& root) { return ReadHostFile(root + "/trace.log"); }

// The text's lines, each once.
inline std::set<std::string> Lines(const std::string& text) {
    std::set<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.insert(l);
    return out;
}

// The host state of a process ('T' stopped, 'Z' ended, 0 gone), once it is
// stopped or ended: the stand-in stops a program at trace lines when asked to.
// A tracing stop ('t') is not one of those: the sanitizer build's leak check
// holds every thread of a program that way while it ends.
inline char StoppedOrEnded(DWORD pid) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 2 >= stat.size()) return 0;
        const char state = stat[close + 2];
        if (state == 'T' || state == 'Z' || state == 'X') return state;
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(kHangMs)) return 0;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

constexpr char16_t kUninstallerFolder[] = u"C:\\Windows\\System32\\Vorna\\QM-L740\\Uninst";
// Delete all; Finish once the finished page shows; no restart.  The boxes
// before it (what was kept, what stays) are answered as they come.
constexpr char kRemoveAll[] = "click 1\nwaitfor 1048 120000\nclick 1\nmsgbox cancel\nmsgbox cancel\nmsgbox cancel\n";

class SetupProgramRun : public RoundTripBase {
protected:
    void SetUp() override {
        RoundTripBase::SetUp();
        MachineSettings& m = Machine_Settings();
        m.usbPrinters = {{"USB\\VID_3A1F&PID_0740", "QM740P0001", 1, "USBPRINT\\VornaQM-L740P7E1A", ""}};
        m.virtualClock = true;  // every program's pauses pass on the machine's one clock
        ASSERT_TRUE(Machine_SaveSettings());
        ASSERT_TRUE(Machine_PlaceSystemPrograms(QM_SYSTEM_PROGRAM));
        // The self-delete batch waits for the uninstaller's process to end
        // before it deletes the program, however slow the exit (the
        // sanitizer build's leak check, a loaded machine).
        setenv("QM_BATCH_WAITS_FOR_PROGRAM", "1", 1);
    }
    void TearDown() override {
        unsetenv("QM_BATCH_WAITS_FOR_PROGRAM");
        RoundTripBase::TearDown();
    }
    static std::string InstallScript() { return ReadHostFile(std::string(QM_SOURCE_DIR) + "/scripts/install-usb.ui"); }
    static std::u16string Uninstaller() { return std::u16string(kUninstallerFolder) + u"\\Uninst.exe"; }
    bool Installed() const {
        return Exists(Uninstaller()) && Exists(std::u16string(kUninstallerFolder) + u"\\SetupCFG.xml");
    }
    // Waits until every self-delete batch a removal started has ended (they
    // end within moments; kHangMs only takes a hung one for hung).  The
    // files named in `others` (file names) are other programs' and stay.
    void WaitForBatches(const std::set<std::string>& others = {}) {
        WCHAR t[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, t);
        auto batches = [&] {
            std::error_code ec;
            for (auto& e : std::filesystem::directory_iterator(Host(t), ec))
                if (e.path().extension() == ".bat" && !others.count(e.path().filename().string())) return true;
            return false;
        };
        const auto start = std::chrono::steady_clock::now();
        while (batches() && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kHangMs))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(batches());
    }
    // What plain installs and removals change on this kind of fresh machine
    // (two round trips: the device marks each install and removal set),
    // through the fixture's own install and removal; taken once per process
    // on a machine of its own, after which the test goes on on a fresh one.
    const std::set<std::string>& PlainChangesOf(const std::function<DWORD()>& install,
                                                const std::function<DWORD()>& uninstall) {
        static std::set<std::string> changes = [&] {
            const std::string before = Listing();
            std::set<std::string> lines;
            for (int round = 0; round < 2; ++round) {
                EXPECT_EQ(install(), 0u);
                EXPECT_EQ(uninstall(), 0u);
                EXPECT_FALSE(Exists(Uninstaller()));
                for (const std::string& l : Lines(ListingChanges(before, Listing()))) lines.insert(l);
            }
            TearDown();
            SetUp();
            return lines;
        }();
        return changes;
    }
    // The machine changed since `before` only as the plain installs and
    // removals that made `plain` (its listing's changes) change it: nothing
    // of the product is left that a plain removal takes, nothing of others
    // is gone.
    // `at` says where the check stands, for a failure's message.
    void ExpectOnlyPlainChanges(const std::string& before, const std::set<std::string>& plain,
                                const std::string& at = "") {
        for (const std::string& l : Lines(ListingChanges(before, Listing()))) {
            // A present device's re-install mark, which installs and removals
            // set and the system's device handling clears, is neither the
            // product's nor another program's.
            if (l == "+ \"ConfigFlags\"=dword:00000020") continue;
            EXPECT_TRUE(plain.count(l)) << at << (at.empty() ? "" : ": ") << l;
        }
    }
};

}  // namespace setup_program_run
