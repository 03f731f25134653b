// Programs found and ended by name, and the restart after a removal.
#include "Install/removal/Processes.h"
#include "support/machine_fixture.h"

namespace {

using winsim::ProcessEntry;

class Processes : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        // Counts the open handles of kind "process" before the test, so TearDown can find one that
        // IsProcessRunning or KillProcessByName left open.
        handles_ = winsim::Handle_CountKind("process");
    }
    void TearDown() override {
        EXPECT_EQ(winsim::Handle_CountKind("process"), handles_);  // every handle closed
        MachineTest::TearDown();
    }
    // Ids of the processes ended so far, in the order they were terminated.
    static std::vector<DWORD> Ended() {
        std::vector<DWORD> ids;
        for (auto& t : winsim::Process_Terminations()) ids.push_back(t.id);
        return ids;
    }
    size_t handles_ = 0;
};

TEST_F(Processes, InstancesEndOnePerCallMatchedByBaseNameWithoutCase) {
    winsim::Process_Add({300, u"C:\\Windows\\explorer.exe"});
    winsim::Process_Add({301, u"C:\\Program Files\\Vendor\\PushScan.exe"});
    winsim::Process_Add({302, u"D:\\Other\\pushscan.EXE"});

    // IsProcessRunning returns 0 when a process matches and 3 when none does; a full path never
    // matches, since only base names are compared, without case.
    EXPECT_EQ(IsProcessRunning(u"PUSHSCAN.exe"), 0);
    EXPECT_EQ(IsProcessRunning(u"C:\\Program Files\\Vendor\\PushScan.exe"), 3);  // only base names match
    KillProcessByName(u"C:\\Program Files\\Vendor\\PushScan.exe");
    EXPECT_TRUE(Ended().empty());

    // Each call ends one matching instance: 301 first, then 302, and a third call finds none and
    // ends nothing.
    KillProcessByName(u"pushscan.exe");
    EXPECT_EQ(Ended(), (std::vector<DWORD>{301}));
    EXPECT_EQ(IsProcessRunning(u"pushscan.exe"), 0);
    KillProcessByName(u"pushscan.exe");
    EXPECT_EQ(Ended(), (std::vector<DWORD>{301, 302}));
    EXPECT_EQ(IsProcessRunning(u"pushscan.exe"), 3);
    KillProcessByName(u"pushscan.exe");
    EXPECT_EQ(Ended().size(), 2u);
}

TEST_F(Processes, AMatchAfterTheFirst256ProcessesIsSeen) {
    // 300 other entries come before the match, so it lies past the first 256 listed.
    for (DWORD id = 1000; id < 1300; ++id) winsim::Process_Add({id, u"C:\\Windows\\System32\\svchost.exe"});
    winsim::Process_Add({5000, u"C:\\Tools\\WifiTool.exe"});
    EXPECT_EQ(IsProcessRunning(u"wifitool.exe"), 0);
    KillProcessByName(u"wifitool.exe");
    EXPECT_EQ(Ended(), (std::vector<DWORD>{5000}));
}

TEST_F(Processes, ProcessesThatRefuseOpeningOrEndingArePassedOver) {
    winsim::Process_Add({400, u"C:\\Admin\\Monitor.exe", /*openable=*/false});
    // A process that cannot be opened counts as not running, while one that opens but refuses
    // termination counts as running yet is not ended.
    EXPECT_EQ(IsProcessRunning(u"monitor.exe"), 3);
    KillProcessByName(u"monitor.exe");
    winsim::Process_Add({401, u"C:\\Admin\\Guard.exe", true, /*terminable=*/false});
    EXPECT_EQ(IsProcessRunning(u"guard.exe"), 0);
    KillProcessByName(u"guard.exe");
    EXPECT_TRUE(Ended().empty());
    EXPECT_EQ(winsim::Process_List().size(), 3u);
}

TEST_F(Processes, RestartAsksWithTheShutdownPrivilegeAndKeepsUnsavedWork) {
    const size_t tokens = winsim::Handle_CountKind("token");
    RebootSystem();
    // An unchanged token count shows that the token opened to enable the shutdown privilege was
    // closed again.
    EXPECT_EQ(winsim::Handle_CountKind("token"), tokens);
    auto records = winsim::Shutdown_Records();
    ASSERT_EQ(records.size(), 1u);
    // EWX_FORCEIFHUNG forces only programs that stop responding, so others can still ask to save
    // their work.
    EXPECT_EQ(records[0].flags, static_cast<UINT>(EWX_REBOOT | EWX_FORCEIFHUNG));
    EXPECT_EQ(records[0].reason, 0u);
    EXPECT_TRUE(records[0].shutdownPrivilegeEnabled);
    EXPECT_TRUE(records[0].accepted);
}

}  // namespace
