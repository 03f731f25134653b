/*
 * Checks how the setup program starts. ParseStartupCommandLine turns the command line into a mode,
 * a relaunch-wait flag and a language, and InitInstance waits only when started with -install.
 * Uninstall mode runs only from an installed copy below the system folder. TakeInstanceMutex keeps
 * one instance per mode and waits a bounded time when asked to. The last test fixes how
 * CommandLineToArgvW splits lines.
 */
#include "Install/app/SetupApp.h"
#include "Install/app/SetupStartup.h"
#include "setup_fixture.h"

namespace {

// Switches compare without regard to case, and only "-install" sets the wait. A language is read
// only after "-Languange", spelled that way, so "-Language" is ignored.
TEST_F(SetupTest, CommandLineTable) {
    // 199 characters is the longest language value kept; at 200 the language stays empty.
    std::u16string longKey(199, u'k'), tooLong(200, u'k');
    struct Case {
        std::u16string line;
        SetupMode mode;
        bool wait;
        std::u16string language;
    } cases[] = {
        {u"\"C:\\Pkg\\Wizard64.exe\"", kSetupModeInstall, false, u""},
        {u"\"C:\\Pkg\\Wizard64.exe\" -install", kSetupModeInstall, true, u""},
        {u"\"C:\\Pkg\\Wizard64.exe\" -INSTALL", kSetupModeInstall, true, u""},
        {u"\"C:\\Pkg\\Wizard64.exe\" -Install -Languange French", kSetupModeInstall, true, u"French"},
        {u"\"C:\\Pkg\\Wizard64.exe\" -install -languange French", kSetupModeInstall, true, u"French"},
        {u"\"C:\\Pkg\\Wizard64.exe\" -install -Languange", kSetupModeInstall, true, u""},
        {u"\"C:\\Pkg\\Wizard64.exe\" -install -Language French", kSetupModeInstall, true, u""},
        {u"\"C:\\Pkg\\Wizard64.exe\" -install -Languange \"Simplified Chinese\" ", kSetupModeInstall, true,
         u"Simplified Chinese"},
        {u"\"C:\\Pkg\\Wizard64.exe\" -install -Languange " + longKey, kSetupModeInstall, true, longKey},
        {u"\"C:\\Pkg\\Wizard64.exe\" -install -Languange " + tooLong, kSetupModeInstall, true, u""},
        {u"\"C:\\Pkg\\Wizard64.exe\" -install -Languange \"a\\\"b\"", kSetupModeInstall, true, u""},
        {u"\"C:\\Pkg\\Wizard64.exe\" -uninstall", kSetupModeUninstall, false, u""},
        {u"\"C:\\Pkg\\Wizard64.exe\" -Uninstall", kSetupModeUninstall, false, u""},
        {u"\"C:\\Pkg\\Wizard64.exe\" /install", kSetupModeInstall, false, u""},
        {u"\"C:\\Pkg\\Wizard64.exe\" -x -uninstall", kSetupModeInstall, false, u""},
    };
    // Every line must parse. A missing value, a too-long value or a value with an escaped quote
    // leaves the language empty. "/install" is no switch, and the first argument alone decides, so
    // "-x -uninstall" stays an install with no wait.
    for (const Case& c : cases) {
        StartupOptions o;
        ASSERT_TRUE(ParseStartupCommandLine(c.line.c_str(), o)) << winsim::Narrow(c.line);
        EXPECT_EQ(o.mode, c.mode) << winsim::Narrow(c.line);
        EXPECT_EQ(o.relaunchWait, c.wait) << winsim::Narrow(c.line);
        EXPECT_EQ(std::u16string(o.szLanguage), c.language) << winsim::Narrow(c.line);
    }
}

// The configuration holds only a heading, so InitInstance returns false. Before that, only a start
// with -install waits 200 ms on the virtual clock, even when -Languange has no value.
TEST_F(SetupTest, InstallWaitsOnlyAfterInstallArgument) {
    WriteFile(u"C:\\Pkg\\SetupCFG.xml", "<SERTUP_INFO><Headingline><Content>T</Content></Headingline></SERTUP_INFO>");
    struct Case {
        const char16_t* line;
        ULONGLONG waited;
    } cases[] = {
        {u"\"C:\\Pkg\\Wizard64.exe\" -install", 200},
        {u"\"C:\\Pkg\\Wizard64.exe\" -install -Languange", 200},
        {u"\"C:\\Pkg\\Wizard64.exe\" -x", 0},
        {u"\"C:\\Pkg\\Wizard64.exe\" -uninstall", 0},
    };
    for (const Case& c : cases) {
        // The virtual clock is reset to 1000000 for each case, so the difference is the wait
        // alone.
        winsim::Clock_SetVirtual(true, 1000000);
        winsim::Process_SetCommandLine(c.line);
        CQuorvelApp app;
        EXPECT_FALSE(app.InitInstance());
        EXPECT_EQ(GetTickCount64() - 1000000, c.waited) << winsim::Narrow(c.line);
    }
    winsim::Clock_SetVirtual(false);
}

// An uninstaller copy counts only when its path, compared without regard to case, lies below the
// system folder inside one or more folders that end in an Uninst folder.
TEST_F(SetupTest, UninstallRunsOnlyFromAnInstalledFolderBelowTheSystemFolder) {
    WCHAR sys[260];
    GetSystemDirectoryW(sys, 260);
    std::u16string s = sys;
    // Every install-folder list (one step or more) and the uninstaller's folder.
    for (const char16_t* below : {u"\\Vorna\\Uninst\\Wizard64.exe", u"\\Vorna\\QM-L740\\Uninst\\Wizard64.exe",
                                  u"\\Vorna\\QM-L740\\Sub\\Uninst\\Wizard64.exe"}) {
        EXPECT_TRUE(IsInstalledUninstallerCopy((s + below).c_str())) << winsim::Narrow(below);
        EXPECT_TRUE(IsInstalledUninstallerCopy((winsim::ToUpper(s) + below).c_str())) << winsim::Narrow(below);
    }
    // The copy is refused when it sits directly in the system folder, has no Uninst folder, climbs
    // out with "..", or has a path that only begins with the system folder's name.
    EXPECT_FALSE(IsInstalledUninstallerCopy((s + u"\\Wizard64.exe").c_str()));
    EXPECT_FALSE(IsInstalledUninstallerCopy((s + u"\\Vorna\\Wizard64.exe").c_str()));
    EXPECT_FALSE(IsInstalledUninstallerCopy((s + u"\\Vorna\\..\\..\\Wizard64.exe").c_str()));
    EXPECT_FALSE(IsInstalledUninstallerCopy((s + u"drivers\\a\\Wizard64.exe").c_str()));
    EXPECT_FALSE(IsInstalledUninstallerCopy(u"C:\\Pkg\\Wizard64.exe"));

    // From the package folder, uninstall mode ends before any frame.
    winsim::Process_SetCommandLine(u"\"C:\\Pkg\\Wizard64.exe\" -uninstall");
    CQuorvelApp app;
    EXPECT_FALSE(app.InitInstance());
    EXPECT_FALSE(app.m_frameShown);
}

// Each mode has its own mutex. A second take of the same mode returns null and sets the flag, the
// other mode stays free, and closing the first handle frees its mode again.
TEST_F(SetupTest, InstanceMutexPerMode) {
    bool other = true;
    HANDLE ins = TakeInstanceMutex(kSetupModeInstall, false, &other);
    ASSERT_NE(ins, nullptr);
    EXPECT_FALSE(other);
    // A second start of the same mode sees the first.
    EXPECT_EQ(TakeInstanceMutex(kSetupModeInstall, false, &other), nullptr);
    EXPECT_TRUE(other);
    // The other mode is not blocked.
    HANDLE uni = TakeInstanceMutex(kSetupModeUninstall, false, &other);
    EXPECT_NE(uni, nullptr);
    EXPECT_FALSE(other);
    // Closing frees the name.
    CloseHandle(ins);
    HANDLE again = TakeInstanceMutex(kSetupModeInstall, false, &other);
    EXPECT_NE(again, nullptr);
    EXPECT_FALSE(other);
    CloseHandle(again);
    CloseHandle(uni);

    // A mutex that cannot be created lets the program run as the only one.
    winsim::Mutex_SetCreateFailure(true);
    // When the mutex cannot be created the result is null, but the flag stays false, so the caller
    // runs as if it were alone.
    EXPECT_EQ(TakeInstanceMutex(kSetupModeInstall, false, &other), nullptr);
    EXPECT_FALSE(other);
    winsim::Mutex_SetCreateFailure(false);
}

// Asked to wait, the second take of a held mode waits on the virtual clock for at least
// kRelaunchHandOverMs and less than 100 ms beyond it, then returns null with the flag set.
TEST_F(SetupTest, RelaunchWaitIsBoundedOnTheKernelClock) {
    winsim::Clock_SetVirtual(true, 5000);
    bool other = false;
    HANDLE first = TakeInstanceMutex(kSetupModeInstall, false, &other);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(TakeInstanceMutex(kSetupModeInstall, true, &other), nullptr);
    EXPECT_TRUE(other);
    EXPECT_GE(GetTickCount64() - 5000, kRelaunchHandOverMs);
    EXPECT_LT(GetTickCount64() - 5000, kRelaunchHandOverMs + 100);
    CloseHandle(first);
    winsim::Clock_SetVirtual(false);
}

TEST_F(SetupTest, CommandLineSplitting) {
    struct Case {
        const char16_t* line;
        std::vector<std::u16string> args;
    } cases[] = {
        {u"\"C:\\Program Files\\a.exe\" x y", {u"C:\\Program Files\\a.exe", u"x", u"y"}},
        {u"C:\\a\\b.exe  \"x y\"\tz", {u"C:\\a\\b.exe", u"x y", u"z"}},
        {u"a.exe a\\\\\\\"b c\\\\\"d e\" f\\g", {u"a.exe", u"a\\\"b", u"c\\d e", u"f\\g"}},
        {u"a.exe \"a\"\"b\" \"\"", {u"a.exe", u"a\"b", u""}},
        {u"\"C:\\x\\\" y", {u"C:\\x\\", u"y"}},
    };
    // In the third line, three backslashes before a quote give one backslash and a literal quote
    // (a\"b), and two before a quote give one backslash and open quoting (c\d e); backslashes not
    // before a quote stay as they are. Inside quotes a doubled quote gives one quote, and "" alone
    // gives an empty argument. In the fifth line the program name ends at the next quote, with its
    // backslashes untouched.
    for (const Case& c : cases) {
        int n = 0;
        LPWSTR* argv = CommandLineToArgvW(c.line, &n);
        ASSERT_NE(argv, nullptr);
        std::vector<std::u16string> got(argv, argv + n);
        EXPECT_EQ(got, c.args) << winsim::Narrow(c.line);
        LocalFree(argv);
    }
    int n = 0;
    // An empty line gives one argument, the path of the running program.
    LPWSTR* argv = CommandLineToArgvW(u"", &n);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(std::u16string(argv[0]), u"C:\\Pkg\\Wizard64.exe");
    LocalFree(argv);
}

}  // namespace
