// The process table, privileges and the recorded shutdown of the stand-in.
#include <vector>

#include "support/machine_fixture.h"

namespace {

using winsim::ProcessEntry;

class ProcessTable : public MachineTest {};

// Ten entries with ids 100 to 109 are added after the host process, which makes eleven in the
// table. The test reads the table first through a four-slot buffer and then through a 64-slot one.
TEST_F(ProcessTable, EnumerationFollowsTheBufferAndTableOrder) {
    // Each id gets a path whose file name carries its last digit, so ids 100 to 109 become p0.exe
    // to p9.exe.
    for (DWORD id = 100; id < 110; ++id) winsim::Process_Add({id, u"C:\\Apps\\p" + std::u16string(1, u'0' + id % 10) + u".exe"});
    std::vector<DWORD> ids(4);
    DWORD got = 0;
    // The size is given in bytes, not in entries: 4 * sizeof(DWORD) is 16 bytes, which is room for
    // four ids.
    ASSERT_TRUE(EnumProcesses(ids.data(), 4 * sizeof(DWORD), &got));
    EXPECT_EQ(got, 4 * sizeof(DWORD));  // full: the caller cannot tell whether more follow
    // The host process comes first, and the added entries follow in the order they were added.
    EXPECT_EQ(ids[0], GetCurrentProcessId());
    EXPECT_EQ(ids[1], 100u);
    ids.assign(64, 0);
    // With 64 slots all 11 ids fit: the host plus 100 to 109. So got is 44 bytes, and ids[10] is
    // the last one added, 109.
    ASSERT_TRUE(EnumProcesses(ids.data(), 64 * sizeof(DWORD), &got));
    EXPECT_EQ(got, 11 * sizeof(DWORD));
    EXPECT_EQ(ids[10], 109u);
}

// Entries 201 and 202 pass their two extra flags in opposite order. The test shows that 201 cannot
// be opened at all, and that 202 opens for ending but cannot be ended.
TEST_F(ProcessTable, OpenNameAndTerminateWithTheirAccessRights) {
    winsim::Process_Add({200, u"C:\\Program Files\\Vendor\\Monitor.EXE"});
    winsim::Process_Add({201, u"guarded.exe", false, true});
    winsim::Process_Add({202, u"C:\\Windows\\System32\\pinned.exe", true, false});
    // The process handles are counted first, so the end can check that every OpenProcess here was
    // matched by a CloseHandle, including the ones whose later calls failed.
    const size_t before = winsim::Handle_CountKind("process");

    // Id 0 fails as a bad parameter, the unknown id 999 only yields null, and 201 fails with
    // access denied.
    EXPECT_EQ(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, 999), nullptr);
    EXPECT_EQ(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, 201), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    HANDLE h = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, 200);
    ASSERT_NE(h, nullptr);
    HMODULE mod = nullptr;
    DWORD needed = 0;
    // This gives room for one HMODULE. needed comes back as the size of exactly one handle, so the
    // main module is the only one reported.
    ASSERT_TRUE(EnumProcessModules(h, &mod, sizeof mod, &needed));
    EXPECT_EQ(needed, sizeof(HMODULE));
    WCHAR name[1024];
    // The result is the number of characters copied without the terminator: "Monitor.EXE" is 11.
    EXPECT_EQ(GetModuleBaseNameW(h, mod, name, 1024), 11u);
    EXPECT_EQ(std::u16string(name), u"Monitor.EXE");
    // A five-character buffer holds four characters plus the terminator, so the name is cut to
    // "Moni" and 4 is returned.
    EXPECT_EQ(GetModuleBaseNameW(h, mod, name, 5), 4u);
    EXPECT_EQ(std::u16string(name), u"Moni");
    EXPECT_FALSE(TerminateProcess(h, 0));  // not opened for ending
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseHandle(h);

    // This handle is opened for ending only, so module enumeration fails on it while
    // TerminateProcess succeeds.
    h = OpenProcess(PROCESS_TERMINATE, FALSE, 200);
    EXPECT_FALSE(EnumProcessModules(h, &mod, sizeof mod, &needed));
    // Exit code 7 is recorded. A second call on the same handle fails because the entry is already
    // gone from the table.
    ASSERT_TRUE(TerminateProcess(h, 7));
    EXPECT_FALSE(TerminateProcess(h, 7));  // already gone
    CloseHandle(h);
    // 202 can be opened with PROCESS_TERMINATE and still cannot be ended.
    h = OpenProcess(PROCESS_TERMINATE, FALSE, 202);
    EXPECT_FALSE(TerminateProcess(h, 0));
    CloseHandle(h);
    h = OpenProcess(PROCESS_TERMINATE, FALSE, GetCurrentProcessId());
    EXPECT_FALSE(TerminateProcess(h, 0));  // the host program is never ended
    CloseHandle(h);

    EXPECT_EQ(winsim::Handle_CountKind("process"), before);
    // Only the ending of 200 leaves a record; the refused attempts on 200, 202 and the host leave
    // none.
    auto ended = winsim::Process_Terminations();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].id, 200u);
    EXPECT_EQ(ended[0].exitCode, 7u);
    // The ended entry is also gone from the listing.
    for (const ProcessEntry& e : winsim::Process_List()) EXPECT_NE(e.id, 200u);
}

class Shutdown : public MachineTest {};

// ExitWindowsEx is called once before the shutdown privilege is enabled and once after. Both
// attempts are recorded, and only the second is accepted.
TEST_F(Shutdown, RestartNeedsTheEnabledPrivilegeAndIsOnlyRecorded) {
    // Without the enabled privilege the call fails, but it still becomes records[0].
    EXPECT_FALSE(ExitWindowsEx(EWX_REBOOT, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRIVILEGE_NOT_HELD));

    HANDLE token = nullptr;
    // TOKEN_QUERY alone lacks TOKEN_ADJUST_PRIVILEGES, so the adjustment below is refused.
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    TOKEN_PRIVILEGES tp{};
    tp.PrivilegeCount = 1;
    ASSERT_TRUE(LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &tp.Privileges[0].Luid));
    EXPECT_EQ(tp.Privileges[0].Luid.LowPart, 19u);
    tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    EXPECT_FALSE(AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr));  // no adjust right
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseHandle(token);

    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
    // tp is reused after the refusal. Only one privilege change is recorded at the end, so the
    // refused call changed nothing.
    ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr));
    // AdjustTokenPrivileges sets the last error even when it succeeds. ERROR_SUCCESS means every
    // requested privilege was assigned, unlike ERROR_NOT_ALL_ASSIGNED in FilteredAdmin.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    CloseHandle(token);
    EXPECT_TRUE(winsim::Security_PrivilegeEnabled(SE_SHUTDOWN_NAME));
    EXPECT_TRUE(ExitWindowsEx(EWX_REBOOT | EWX_FORCEIFHUNG, 0x80020003));

    LUID luid;
    // An unknown privilege name fails with ERROR_NO_SUCH_PRIVILEGE and adds no shutdown record.
    EXPECT_FALSE(LookupPrivilegeValueW(nullptr, u"SeNoSuchPrivilege", &luid));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_SUCH_PRIVILEGE));

    auto records = winsim::Shutdown_Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_FALSE(records[0].accepted);
    EXPECT_FALSE(records[0].shutdownPrivilegeEnabled);
    // The accepted record keeps the flags and the reason exactly as they were passed.
    EXPECT_EQ(records[1].flags, static_cast<UINT>(EWX_REBOOT | EWX_FORCEIFHUNG));
    EXPECT_EQ(records[1].reason, 0x80020003u);
    EXPECT_TRUE(records[1].shutdownPrivilegeEnabled);
    EXPECT_EQ(winsim::Security_PrivilegeChanges().size(), 1u);
}

class FilteredAdmin : public MachineTest {
protected:
    // adminEnabled is cleared before MachineTest::SetUp is called, not after it.
    void SetUp() override {
        settings_.adminEnabled = false;
        MachineTest::SetUp();
    }
};

// The debug privilege is not in this token. AdjustTokenPrivileges still returns TRUE but sets
// ERROR_NOT_ALL_ASSIGNED, so a caller must check GetLastError and not only the result.
TEST_F(FilteredAdmin, PrivilegesOutsideTheTokenAreNotAssigned) {
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token));
    TOKEN_PRIVILEGES tp{};
    tp.PrivilegeCount = 1;
    ASSERT_TRUE(LookupPrivilegeValueW(u"", SE_DEBUG_NAME, &tp.Privileges[0].Luid));
    tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    EXPECT_TRUE(AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ALL_ASSIGNED));
    EXPECT_FALSE(winsim::Security_PrivilegeEnabled(SE_DEBUG_NAME));
    CloseHandle(token);
}

}  // namespace
