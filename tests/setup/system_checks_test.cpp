/*
 * Drives the OS-version, administrator and 64-bit checks through the simulated machine's settings.
 * Each test fills those settings case by case, calls the check and compares its result, and for
 * the version lookup also the ID it writes out. The settings are shared, so each case overwrites
 * whatever the previous one left. The version test also reads the trace lines the lookup writes.
 */
#include "Install/common/SystemChecks.h"
#include "setup_fixture.h"

namespace {

// One row per machine: the first five values and failure go into the settings, id is the ID
// expected back and result the return value; "5.2 without the extended record" (failure 1) still
// gives ID 8 with result 0, while "both queries fail" (failure 2) gives result 2 and ID 0.
struct OsCase {
    const char* name;
    DWORD platform, major, minor, type;
    bool r2;
    int failure;
    UINT id;
    int result;
};

TEST_F(SetupTest, OsVersionIdTable) {
    const OsCase cases[] = {
        {"Windows 2000", 2, 5, 0, 1, false, 0, 0, 0},
        {"Windows 98", 1, 4, 10, 0, false, 0, 0, 0},
        {"XP", 2, 5, 1, 1, false, 0, 7, 0},
        {"XP on a server type", 2, 5, 1, 3, false, 0, 7, 0},
        {"Server 2003", 2, 5, 2, 3, false, 0, 8, 0},
        {"Server 2003 domain controller", 2, 5, 2, 2, false, 0, 8, 0},
        {"Server 2003 R2", 2, 5, 2, 3, true, 0, 12, 0},
        {"XP x64", 2, 5, 2, 1, true, 0, 14, 0},
        {"5.2 without the extended record", 2, 5, 2, 1, false, 1, 8, 0},
        {"Vista", 2, 6, 0, 1, false, 0, 9, 0},
        {"Server 2008", 2, 6, 0, 3, false, 0, 10, 0},
        {"6.0 without the extended record", 2, 6, 0, 1, false, 1, 0, 0},
        {"Windows 7", 2, 6, 1, 1, false, 0, 11, 0},
        {"Server 2008 R2", 2, 6, 1, 3, false, 0, 13, 0},
        {"Windows 8", 2, 6, 2, 1, false, 0, 15, 0},
        {"Server 2012", 2, 6, 2, 3, false, 0, 16, 0},
        {"Windows 8.1", 2, 6, 3, 1, false, 0, 17, 0},
        {"Server 2012 R2", 2, 6, 3, 3, false, 0, 18, 0},
        {"Server 2012 R2 domain controller", 2, 6, 3, 2, false, 0, 18, 0},
        {"Windows 10", 2, 10, 0, 1, false, 0, 19, 0},
        {"Windows 11", 2, 10, 0, 1, false, 0, 19, 0},
        {"Server 2016", 2, 10, 0, 3, false, 0, 20, 0},
        {"Server 2019", 2, 10, 0, 3, false, 0, 20, 0},
        {"Server 2022", 2, 10, 0, 3, false, 0, 20, 0},
        {"unknown 6.4", 2, 6, 4, 1, false, 0, 0, 0},
        {"both queries fail", 2, 10, 0, 1, false, 2, 0, 2},
    };
    for (const OsCase& c : cases) {
        auto& s = winsim::Machine_Settings();
        s.platformId = c.platform;
        s.osMajor = c.major;
        s.osMinor = c.minor;
        s.productType = c.type;
        s.serverR2 = c.r2;
        s.versionQueryFailure = c.failure;
        // Windows 10 and 11 share ID 19, and Server 2016, 2019 and 2022 share ID 20, so the build
        // number set here must not change the ID.
        s.osBuild = std::string(c.name) == "Windows 11" ? 22631 : std::string(c.name) == "Server 2022" ? 20348 : 17763;
        // Starting from 99 shows that the lookup writes the ID even for unknown versions and
        // failures, where it writes 0.
        UINT id = 99;
        EXPECT_EQ(GetOsVersionId(&id), c.result) << c.name;
        EXPECT_EQ(id, c.id) << c.name;
    }
    // The trace keeps every case's lines, so the first two come from the first row, Windows 2000
    // (platform 2, version 5.0), which returns 0.
    auto lines = winsim::Trace_Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], " ======= 系统ID =======");
    EXPECT_EQ(lines[1], " ==== 返回：0 ,  OS PlatformID：2, OS MaxID：5 , OS MinID：0 =====");
}

// Membership decides the result even when the group is deny-only, and a token that cannot be
// opened counts as not an administrator.
TEST_F(SetupTest, IsUserAdminByToken) {
    struct Case {
        const char* name;
        bool isAdmin, enabled, openFails;
        int expected;
    } cases[] = {
        {"enabled", true, true, false, 1},
        {"deny-only", true, false, false, 1},
        {"absent", false, true, false, 0},
        {"token cannot be opened", true, true, true, 0},
    };
    for (const Case& c : cases) {
        auto& s = winsim::Machine_Settings();
        s.isAdmin = c.isAdmin;
        s.adminEnabled = c.enabled;
        s.tokenOpenFails = c.openFails;
        EXPECT_EQ(IsUserAdmin(), c.expected) << c.name;
    }
}

TEST_F(SetupTest, IsOs64BitByArchitecture) {
    struct Case {
        WORD arch;
        bool exported;
        int expected;
    } cases[] = {{9, true, 1}, {6, true, 1}, {0, true, 0}, {12, true, 0}, {9, false, 0}};
    for (const Case& c : cases) {
        auto& s = winsim::Machine_Settings();
        s.processorArchitecture = c.arch;
        s.nativeSystemInfo = c.exported;
        EXPECT_EQ(IsOs64Bit(), c.expected) << c.arch << " " << c.exported;
    }
    // Without the module itself.
    winsim::Machine_Settings().nativeSystemInfo = true;
    // The last case left architecture 9, so the answer goes from 0 with kernel32 missing back to 1
    // once it is present again.
    winsim::Module_SetMissing(u"kernel32.dll", true);
    EXPECT_EQ(IsOs64Bit(), 0);
    winsim::Module_SetMissing(u"kernel32.dll", false);
    EXPECT_EQ(IsOs64Bit(), 1);
}

}  // namespace
