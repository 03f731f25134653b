// The wireless LAN library stand-in and StringFromGUID2.
#include <gtest/gtest.h>

#include "support/machine_fixture.h"

namespace {

// Fixture for the wireless LAN tests. TearDown clears the failures injected through Wlan_FailCall
// before the base teardown runs, so a failure set by one test cannot reach the next.
class WlanApiTest : public MachineTest {
protected:
    void TearDown() override {
        winsim::Wlan_ClearFailures();
        MachineTest::TearDown();
    }
};

TEST_F(WlanApiTest, StringFromGuid2) {
    const GUID g = {0x6B29FC40, 0xCA47, 0x1067, {0xB3, 0x1D, 0x00, 0xDD, 0x01, 0x06, 0x62, 0xDA}};
    WCHAR buf[39];
    // A braced GUID is 1+8+1+4+1+4+1+4+1+12+1 = 38 characters, so with its terminating null it
    // needs 39 WCHARs. The call returns that count, and it returns 0 when given 38.
    EXPECT_EQ(StringFromGUID2(g, buf, 39), 39);
    // The first two bytes of Data4 form the fourth group, B31D, and the other six bytes form the
    // last group.
    EXPECT_EQ(std::u16string(buf), u"{6B29FC40-CA47-1067-B31D-00DD010662DA}");
    EXPECT_EQ(StringFromGUID2(g, buf, 38), 0);
}

TEST_F(WlanApiTest, LibraryFollowsTheWirelessService) {
    // The library loads only while the wireless service is on in the machine settings.
    EXPECT_EQ(LoadLibraryW(u"wlanapi.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    winsim::Machine_Settings().wlanService = true;
    // wlanMissingEntry names one export that the loaded library lacks. Looking it up fails with
    // ERROR_PROC_NOT_FOUND, while the other exports still resolve.
    winsim::Machine_Settings().wlanMissingEntry = "WlanGetProfile";
    HMODULE h = LoadLibraryW(u"wlanapi.dll");
    ASSERT_NE(h, nullptr);
    EXPECT_NE(GetProcAddress(h, "WlanOpenHandle"), nullptr);
    EXPECT_EQ(GetProcAddress(h, "WlanGetProfile"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    FreeLibrary(h);
}

TEST_F(WlanApiTest, InterfacesProfilesAndHandles) {
    winsim::MachineSettings& s = winsim::Machine_Settings();
    s.wlanService = true;
    // The '|' in the first description checks that text survives the save and reload unchanged.
    // The second interface has no profile name.
    s.wlanInterfaces = {{"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}", "Adapter | one", 1, 4, "HomeNet"},
                        {"{11111111-2222-3333-4444-555555555555}", "Adapter two", 4, 0, ""}};
    // The interfaces survive the settings file.
    ASSERT_TRUE(winsim::Machine_SaveSettings());
    // s is read again after Machine_Use, so the checks below see the settings reloaded from the
    // file just saved.
    ASSERT_TRUE(winsim::Machine_Use(root_));
    ASSERT_EQ(s.wlanInterfaces.size(), 2u);
    EXPECT_EQ(s.wlanInterfaces[0].description, "Adapter | one");
    EXPECT_EQ(s.wlanInterfaces[0].profileName, "HomeNet");
    EXPECT_EQ(s.wlanInterfaces[0].connectionMode, 4);

    HMODULE h = LoadLibraryW(u"wlanapi.dll");
    ASSERT_NE(h, nullptr);
    auto open = reinterpret_cast<PFN_WlanOpenHandle>(GetProcAddress(h, "WlanOpenHandle"));
    auto close = reinterpret_cast<PFN_WlanCloseHandle>(GetProcAddress(h, "WlanCloseHandle"));
    auto enumerate = reinterpret_cast<PFN_WlanEnumInterfaces>(GetProcAddress(h, "WlanEnumInterfaces"));
    auto query = reinterpret_cast<PFN_WlanQueryInterface>(GetProcAddress(h, "WlanQueryInterface"));
    auto profile = reinterpret_cast<PFN_WlanGetProfile>(GetProcAddress(h, "WlanGetProfile"));
    auto freeMem = reinterpret_cast<PFN_WlanFreeMemory>(GetProcAddress(h, "WlanFreeMemory"));
    ASSERT_TRUE(open && close && enumerate && query && profile && freeMem);

    HANDLE client = nullptr;
    DWORD version = 0;
    // Only client version 2 is accepted, and it is written back through version. Wlan_OpenHandles
    // counts the client handles not yet closed.
    EXPECT_EQ(open(3, nullptr, &version, &client), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    ASSERT_EQ(open(2, nullptr, &version, &client), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(version, 2u);
    EXPECT_EQ(winsim::Wlan_OpenHandles(), 1u);

    PWLAN_INTERFACE_INFO_LIST list = nullptr;
    ASSERT_EQ(enumerate(client, nullptr, &list), static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_EQ(list->dwNumberOfItems, 2u);
    EXPECT_EQ(std::u16string(list->InterfaceInfo[1].strInterfaceDescription), u"Adapter two");
    // The interface without a profile is reported as disconnected, and querying its current
    // connection fails with ERROR_INVALID_STATE.
    EXPECT_EQ(list->InterfaceInfo[1].isState, wlan_interface_state_disconnected);

    DWORD size = 0;
    PVOID data = nullptr;
    EXPECT_EQ(query(client, &list->InterfaceInfo[1].InterfaceGuid, wlan_intf_opcode_current_connection, nullptr, &size,
                    &data, nullptr),
              static_cast<DWORD>(ERROR_INVALID_STATE));
    // On success, data points to a single library allocation whose size is returned in size. It
    // must be released through WlanFreeMemory.
    ASSERT_EQ(query(client, &list->InterfaceInfo[0].InterfaceGuid, wlan_intf_opcode_current_connection, nullptr, &size,
                    &data, nullptr),
              static_cast<DWORD>(ERROR_SUCCESS));
    const auto* attrs = static_cast<const WLAN_CONNECTION_ATTRIBUTES*>(data);
    EXPECT_EQ(size, sizeof(WLAN_CONNECTION_ATTRIBUTES));
    EXPECT_EQ(std::u16string(attrs->strProfileName), u"HomeNet");
    EXPECT_EQ(attrs->wlanConnectionMode, wlan_connection_mode_auto);
    freeMem(data);

    LPWSTR xml = nullptr;
    // Only the profile named in the interface's settings is found.
    EXPECT_EQ(profile(client, &list->InterfaceInfo[0].InterfaceGuid, u"Other", nullptr, &xml, nullptr, nullptr),
              static_cast<DWORD>(ERROR_NOT_FOUND));
    ASSERT_EQ(profile(client, &list->InterfaceInfo[0].InterfaceGuid, u"HomeNet", nullptr, &xml, nullptr, nullptr),
              static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_NE(std::u16string(xml).find(u"<name>HomeNet</name>"), std::u16string::npos);
    freeMem(xml);

    // Injected failures: once, then the call works again.
    winsim::Wlan_FailCall("WlanEnumInterfaces", ERROR_NOT_ENOUGH_MEMORY, 1);
    PWLAN_INTERFACE_INFO_LIST second = nullptr;
    // The count of 1 given to Wlan_FailCall fails only the next call, so the retry succeeds.
    EXPECT_EQ(enumerate(client, nullptr, &second), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    ASSERT_EQ(enumerate(client, nullptr, &second), static_cast<DWORD>(ERROR_SUCCESS));
    // Both lists are still outstanding, so the count is 2. The failed call added no allocation,
    // and each freeMem takes one away.
    EXPECT_EQ(winsim::Wlan_LiveAllocations(), 2u);
    freeMem(second);
    freeMem(list);
    EXPECT_EQ(winsim::Wlan_LiveAllocations(), 0u);

    EXPECT_EQ(close(client, nullptr), static_cast<DWORD>(ERROR_SUCCESS));
    // A handle that is already closed is rejected with ERROR_INVALID_HANDLE.
    EXPECT_EQ(close(client, nullptr), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(winsim::Wlan_OpenHandles(), 0u);
    FreeLibrary(h);
}

}  // namespace
