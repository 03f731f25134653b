// A run ends when what it started has ended: scripts/setup-run.sh returns
// only once the programs the setup program started on the machine have
// ended, and winsim-machine replaces a machine only once no program runs on
// it, as scripts/page-pictures.sh replaces its machine right after each
// removal.
#include <sys/wait.h>

#include "tool_run.h"

namespace {

using namespace toolrun;

class MachineProgramsTest : public ToolsTest {
protected:
    // scripts/setup-run.sh on the machine at root, with this build's programs
    // and its pictures in the test's folder.
    std::vector<std::string> SetupRun(const std::string& root, std::vector<std::string> args) {
        setenv("QM_BUILD_DIR", fs::path(kTools).parent_path().c_str(), 1);
        setenv("QM_SETUP_RUN_BUILT", "1", 1);
        setenv("QM_SETUP_RUN_OUT", (dir_ / "out").c_str(), 1);
        std::vector<std::string> line = {"/bin/bash", std::string(QM_SOURCE_DIR) + "/scripts/setup-run.sh", "--machine",
                                         root};
        line.insert(line.end(), args.begin(), args.end());
        return line;
    }
    void TearDown() override {
        for (const char* v : {"QM_BUILD_DIR", "QM_SETUP_RUN_BUILT", "QM_SETUP_RUN_OUT"}) unsetenv(v);
        ToolsTest::TearDown();
    }
    static std::string Script(const char* name) { return std::string(QM_SOURCE_DIR) + "/scripts/" + name; }
};

// The removal's batch held at its start (it deletes the uninstaller once the
// uninstaller has ended): the machine replaced at once waits for it, and
// the batch deletes nothing in the new machine.
TEST_F(MachineProgramsTest, AMachineIsReplacedOnlyOnceTheRemovalsBatchHasEnded) {
    const std::string root = (dir_ / "machine").string();
    ASSERT_EQ(Exec({kMachine, "create", "--no-driver", "--virtual-clock", root}).status, 0);
    const Outcome install = Exec(SetupRun(root, {"--usb-printer", "QM-L740P", "--script", Script("install-usb.ui"),
                                                 "-install"}));
    ASSERT_EQ(install.status, 0) << install.output;

    const fs::path removalLog = dir_ / "removal.txt", createLog = dir_ / "create.txt";
    FILE* removalOut = std::fopen(removalLog.c_str(), "w");
    FILE* createOut = std::fopen(createLog.c_str(), "w");
    ASSERT_TRUE(removalOut && createOut);
    PausedRun removal;
    const pid_t removing =
        removal.Start(SetupRun(root, {"--script", Script("uninstall-all.ui"), "-uninstall"}), "", fileno(removalOut),
                      "cmd-batch");
    const bool held = removal.Reached();
    // As scripts/page-pictures.sh goes on: the next walk's machine at once.
    const pid_t creating = held ? Start({kMachine, "create", "--force", "--no-driver", root}, "", fileno(createOut)) : -1;
    int createStatus = -1;
    bool saidItWaits = false;
    const auto start = std::chrono::steady_clock::now();
    while (creating > 0 && !saidItWaits && createStatus < 0 &&
           std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kHangMs)) {
        saidItWaits = ReadText(createLog).find("waiting for them to end") != std::string::npos;
        int st = 0;
        if (waitpid(creating, &st, WNOHANG) == creating) createStatus = WIFEXITED(st) ? WEXITSTATUS(st) : 128;
        else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    removal.Go();
    if (createStatus < 0 && creating > 0) createStatus = Wait(creating);
    const int removalStatus = Wait(removing);
    std::fclose(removalOut);
    std::fclose(createOut);
    ASSERT_TRUE(held) << ReadText(removalLog);
    EXPECT_EQ(removalStatus, 0) << ReadText(removalLog);
    // The run's trace ends with the batch's end.
    EXPECT_NE(ReadText(removalLog).find("cmd: ended"), std::string::npos) << ReadText(removalLog);
    const std::string created = ReadText(createLog);
    EXPECT_TRUE(saidItWaits) << created;
    EXPECT_NE(created.find("C:\\Windows\\System32\\cmd.exe (process "), std::string::npos) << created;
    EXPECT_EQ(createStatus, 0) << created;
    // The new machine is whole, and the old batch never ran in it.
    EXPECT_TRUE(fs::exists(fs::path(root) / "machine.ini"));
    EXPECT_TRUE(fs::exists(fs::path(root) / "drives/c/Windows/System32/cmd.exe"));
    EXPECT_EQ(ReadText(fs::path(root) / "trace.log").find("cmd:"), std::string::npos);
}

}  // namespace
