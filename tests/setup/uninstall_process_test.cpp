// The installed uninstaller as a real process: started with "-uninstall"
// from its copy three folders below System32, played by a UI script, and
// gone from the disk after a full removal once its process has ended.
#include <chrono>
#include <cstdlib>
#include <thread>

#include "setup_program_run.h"
#include "support/patience.h"
#include "uninstall_fixture.h"

namespace {

namespace fs = std::filesystem;
using setup_program_run::Trace;

class UninstallProcess : public UninstallTest {
protected:
    void SetUp() override {
        UninstallTest::SetUp();
        WriteConfig();
        fs::copy_file(QM_WIZARD64, Host(program_), fs::copy_options::overwrite_existing);
        fs::copy_file(std::string(QM_SETUP_PACKAGE) + "/Lang/x64/SetupENU.dll", Host(std::u16string(kCopyFolder) + u"\\SetupENU.dll"));
        fs::copy_file(std::string(QM_SETUP_PACKAGE) + "/Qelpix64.dll", Host(std::u16string(kCopyFolder) + u"\\Qelpix64.dll"));
        ASSERT_TRUE(winsim::Machine_PlaceSystemPrograms(QM_SYSTEM_PROGRAM));
        setenv("QM_BATCH_WAITS_FOR_PROGRAM", "1", 1);
        // The uninstaller's pauses pass on the machine's clock, which it
        // shares with this process.
        winsim::Machine_Settings().virtualClock = true;
        ASSERT_TRUE(winsim::Machine_SaveSettings());
    }
    void TearDown() override {
        unsetenv("QM_BATCH_WAITS_FOR_PROGRAM");
        unsetenv("QM_UI_SCRIPT");
        UninstallTest::TearDown();
    }
    // Runs the uninstaller with a UI script; its exit code.
    int RunUninstaller(const std::string& script) {
        const std::string file = root_ + "/uninstall.ui";
        std::ofstream(file) << script;
        setenv("QM_UI_SCRIPT", file.c_str(), 1);
        std::u16string line = u"\"" + program_ + u"\" -uninstall";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (!CreateProcessW(program_.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
            return -2;
        const int code = winsim::Process_Wait(pi.hProcess);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        return code;
    }
    std::vector<std::string> Batches() {
        WCHAR t[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, t);
        std::vector<std::string> names;
        std::error_code ec;
        for (auto& e : fs::directory_iterator(Host(t), ec))
            if (e.path().extension() == ".bat") names.push_back(e.path().filename().string());
        return names;
    }
    static bool Eventually(const std::function<bool()>& cond) {
        for (unsigned i = 0; i < kHangMs / 10 && !cond(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return cond();
    }
    const std::u16string program_ = std::u16string(kCopyFolder) + u"\\Uninst.exe";
};

TEST_F(UninstallProcess, DeleteAllAndNoRestartLeaveNeitherProgramNorBatch) {
    // Delete all; Finish once the finished page shows (its text 1048).
    EXPECT_EQ(RunUninstaller("click 1\nwaitfor 1048 120000\nclick 1\nmsgbox cancel\n"), 0);
    const std::string trace = Trace(root_);
    EXPECT_NE(trace.find("delete PRT files over!"), std::string::npos);  // the first phase ran
    EXPECT_NE(trace.find("ui: click 1\n"), std::string::npos);
    EXPECT_EQ(trace.find("(not done)"), std::string::npos) << trace;
    // The batch waited for the process to end, deleted the program, then itself.
    EXPECT_TRUE(Eventually([&] { return !fs::exists(Host(program_)) && Batches().empty(); })) << Trace(root_);
    EXPECT_NE(Trace(root_).find("cmd: deleted " + winsim::Narrow(program_)), std::string::npos);
    // The rest of the uninstaller's folder went before.
    EXPECT_FALSE(fs::exists(Host(std::u16string(kCopyFolder) + u"\\SetupENU.dll")));
    EXPECT_FALSE(fs::exists(Host(std::u16string(kCopyFolder) + u"\\Qelpix64.dll")));  // freed before
}

TEST_F(UninstallProcess, DeleteOneKeepsTheProgramAndWritesNoBatch) {
    AddQueue(u"Lab", kDriverP);
    // The first row is the queue enumerated last.
    const std::u16string removed = EnumeratedQueues().back();
    EXPECT_EQ(RunUninstaller("select 1052 0\nclick 1051\nwaitfor 1048 60000\nclick 1\n"), 0);
    EXPECT_EQ(Trace(root_).find("(not done)"), std::string::npos) << Trace(root_);
    EXPECT_FALSE(QueueExists(removed));
    EXPECT_EQ(EnumeratedQueues().size(), 1u);
    EXPECT_NE(Trace(root_).find("rundll32: deleted " + winsim::Narrow(removed)), std::string::npos);
    EXPECT_TRUE(fs::exists(Host(program_)));
    EXPECT_TRUE(fs::exists(Host(std::u16string(kCopyFolder) + u"\\SetupENU.dll")));
    EXPECT_TRUE(Batches().empty());
}

}  // namespace
