// The wireless connection check against the machine's wireless interfaces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Install/discovery/WlanCheck.h"
#include "support/machine_fixture.h"

namespace {

// The office adapter is disconnected and has an empty profile, so the check has to pass over it to
// reach a connected one.
const winsim::WlanInterfaceSetting kOffice{"{6B29FC40-CA47-1067-B31D-00DD010662DA}", "Office adapter",
                                           wlan_interface_state_disconnected, 0, ""};
// The home adapter is connected with profile HomeNet, which is the answer most cases expect.
const winsim::WlanInterfaceSetting kHome{"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}", "Home adapter",
                                         wlan_interface_state_connected, 0, "HomeNet"};
// This adapter is connected and its profile holds non-ASCII letters, so the UTF-16 profile must
// come back exactly as set.
const winsim::WlanInterfaceSetting kCafe{"{11111111-2222-3333-4444-555555555555}", "Café adapter",
                                         wlan_interface_state_connected, 1, "Café-Gäste"};

// True when any trace line holds text as a substring, so cases within one test clear the trace
// first; otherwise an earlier case's lines could satisfy a later check.
bool Traced(const std::string& text) {
    for (const std::string& l : winsim::Trace_Lines()) {
        if (l.find(text) != std::string::npos) return true;
    }
    return false;
}

class WlanCheckTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        winsim::Trace_Clear();
        // The module count is taken after the machine is set up, so Query can demand that each
        // check ends with exactly as many loaded modules as it started with.
        modules_ = winsim::Module_LoadedCount();
    }
    void TearDown() override {
        // Failures injected with Wlan_FailCall are dropped before the machine is torn down, so
        // none carries into the next test.
        winsim::Wlan_ClearFailures();
        MachineTest::TearDown();
    }
    void WithInterfaces(const std::vector<winsim::WlanInterfaceSetting>& ifs) {
        // Turns the wireless service on and replaces the whole interface list; an empty list is
        // allowed.
        winsim::Machine_Settings().wlanService = true;
        winsim::Machine_Settings().wlanInterfaces = ifs;
    }
    // One check; afterwards nothing of the library may be left behind: no
    // client handle, no memory block, no loaded module.
    std::u16string Query() {
        // Standard output is captured because the check prints its interface listing and its
        // errors there; out_ keeps the text for the test to search.
        testing::internal::CaptureStdout();
        std::u16string r = QueryConnectedWlanProfile();
        out_ = testing::internal::GetCapturedStdout();
        EXPECT_EQ(winsim::Wlan_OpenHandles(), 0u);
        EXPECT_EQ(winsim::Wlan_LiveAllocations(), 0u);
        EXPECT_EQ(g_hWlanDll, nullptr);
        EXPECT_EQ(winsim::Module_LoadedCount(), modules_);
        return r;
    }
    size_t modules_ = 0;
    std::string out_;
};

// No interfaces are set up here, and the trace shows that the wlanapi.dll load returned NULL; this
// must give an empty profile and no message box.
TEST_F(WlanCheckTest, WithoutTheLibraryTheAnswerIsEmptyAndNothingIsShown) {
    EXPECT_EQ(Query(), u"");
    EXPECT_TRUE(Traced("LoadLibrary(wlanapi.dll) = NULL"));
    EXPECT_TRUE(winsim::MessageBox_Records().empty());
}

TEST_F(WlanCheckTest, FirstConnectedInterfaceGivesTheProfile) {
    struct Case {
        const char* name;
        std::vector<winsim::WlanInterfaceSetting> ifs;
        std::u16string expected;
    };
    const std::vector<Case> cases = {
        {"second of two connected", {kOffice, kHome}, u"HomeNet"},
        {"first of two connected wins", {kCafe, kHome}, u"Café-Gäste"},
        {"none connected", {kOffice}, u""},
        {"no interface", {}, u""},
    };
    // Each case clears the trace and replaces the interfaces. The printed "Num Entries" count must
    // equal the number of interfaces, zero included, and the profile line is traced only when a
    // profile is found.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        winsim::Trace_Clear();
        WithInterfaces(c.ifs);
        EXPECT_EQ(Query(), c.expected);
        EXPECT_NE(out_.find("Num Entries: " + std::to_string(c.ifs.size()) + "\n"), std::string::npos);
        EXPECT_EQ(Traced("Profile name used: "), !c.expected.empty());
    }
}

TEST_F(WlanCheckTest, ListingNamesEachInterface) {
    WithInterfaces({kOffice, kHome});
    EXPECT_EQ(Query(), u"HomeNet");
    EXPECT_NE(out_.find("{6B29FC40-CA47-1067-B31D-00DD010662DA}"), std::string::npos);
    EXPECT_NE(out_.find("Home adapter"), std::string::npos);
    EXPECT_NE(out_.find("Not connected\n"), std::string::npos);
    EXPECT_NE(out_.find("HomeNet"), std::string::npos);
    EXPECT_TRUE(Traced("HomeNet"));
}

TEST_F(WlanCheckTest, FailingQueryGoesOnToTheNextConnectedInterface) {
    WithInterfaces({kCafe, kOffice, kHome});
    // Only the first WlanQueryInterface call fails, with 87, and it hits the connected café
    // adapter; the check must still go on and reach the home adapter.
    winsim::Wlan_FailCall("WlanQueryInterface", ERROR_INVALID_PARAMETER, 1);
    EXPECT_EQ(Query(), u"HomeNet");
    EXPECT_NE(out_.find("WlanQueryInterface failed with error: 87\n"), std::string::npos);
}

TEST_F(WlanCheckTest, MissingEntryPointFailsEveryCallAndRecovers) {
    WithInterfaces({kHome});
    winsim::Machine_Settings().wlanMissingEntry = "WlanQueryInterface";
    // Two calls in a row show that a failed load leaves behind no handle or module that would
    // change the next attempt.
    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(call);
        winsim::Trace_Clear();
        EXPECT_EQ(Query(), u"");
        EXPECT_TRUE(Traced("GetProcAddress(g_hWlanDll, WlanOpenHandle) = NULL"));
    }
    // The library is loaded afresh on the next call.
    winsim::Machine_Settings().wlanMissingEntry.clear();
    EXPECT_EQ(Query(), u"HomeNet");
}

TEST_F(WlanCheckTest, EveryFailureGivesAnEmptyAnswerAndClosesTheClient) {
    struct Case {
        const char* entry;
        DWORD error;
        const char* printed;
    };
    const std::vector<Case> cases = {
        {"WlanOpenHandle", ERROR_SERVICE_NOT_ACTIVE, "WlanOpenHandle failed with error: 1062\n"},
        {"WlanEnumInterfaces", ERROR_NOT_ENOUGH_MEMORY, "WlanEnumInterfaces failed with error: 8\n"},
        {"WlanQueryInterface", ERROR_INVALID_STATE, "WlanQueryInterface failed with error: 5023\n"},
    };
    WithInterfaces({kOffice, kHome, kCafe});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // With -1 the entry fails on every call, not just once. Failures are cleared after each
        // case, so only one entry point fails at a time. Query's own checks show the client is
        // closed after each failure, and the last query shows the machine recovers.
        winsim::Wlan_FailCall(c.entry, c.error, -1);
        EXPECT_EQ(Query(), u"");
        EXPECT_NE(out_.find(c.printed), std::string::npos);
        winsim::Wlan_ClearFailures();
    }
    EXPECT_EQ(Query(), u"HomeNet");
}

}  // namespace
