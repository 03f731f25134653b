// The Start-menu and desktop links of an installation.
#include <filesystem>
#include <string>

#include "Install/engine/Shortcuts.h"
#include "platform/mfc/afxwin.h"
#include "setup_fixture.h"

namespace {

const char kDoc[] = R"(<?xml version="1.0" encoding="utf-8"?>
<SERTUP_INFO>
  <MODEL>
    <Model_Info type="3">QM-L740P</Model_Info>
    <Model_Info type="1">QM-L740U</Model_Info>
    <Model_Info type="2">QM-L740N</Model_Info>
    <Model_Info type="4">QM-L740W</Model_Info>
  </MODEL>
  <CreateFolder>
    <Folder><Dir>\Vorna</Dir><Dir>\QM-L740</Dir></Folder>
    <uisname>Uninst</uisname>
    <uisexe>%Systembit%\Uninst.exe</uisexe>
    <wifiexe>Wifi\%Systembit%\WifiSetup.exe</wifiexe>
    <appexe>\Scan\VornaScan.exe</appexe>
    <pushexe>\Scan\PushScan.exe</pushexe>
  </CreateFolder>
  <CALLWIFI><CallInfo>-usb</CallInfo></CALLWIFI>
  <PRTCHMFILE>
    <source_chm ID="English">QM-L740_en.chm</source_chm>
    <source_chm ID="French">QM-L740_fr.chm</source_chm>
  </PRTCHMFILE>
</SERTUP_INFO>
)";

// The expected Start-menu folder joins three parts: the common Programs folder, the first Dir of
// the document and the model name. The first Dir "\Vorna" brings its own leading separator, hence
// the doubled backslash; the second Dir is not part of the menu path.
const std::u16string kMenu = u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\\\Vorna\\QM-L740P";
// Targets below Program Files use every Dir of the Folder element in order ("\Vorna", then
// "\QM-L740"), with a closing separator so the file parts of appexe and pushexe can follow.
const std::u16string kChain = u"C:\\Program Files\\Vorna\\QM-L740\\";
// Link file names the tests look for, each with a leading separator so it can be appended to a
// menu folder; the tests below call them the help, uninstall, wireless, push-scan and scan links.
const std::u16string kHelp = u"\\帮助文件.lnk", kUninstall = u"\\卸载.lnk", kWifi = u"\\无线网络配置工具.lnk",
                     kPush = u"\\哈维克推扫管理器.lnk", kScan = u"\\哈维克扫描应用软件.lnk";

class Shortcuts : public SetupTest {
protected:
    void SetUp() override {
        SetupTest::SetUp();
        LoadDoc(kDoc);
        // The program's own string table, as the running program finds it.
        ASSERT_TRUE(std::filesystem::copy_file(QM_SETUP_RESOURCES, Host(u"C:\\Pkg\\own.dll")));
        // The copy is loaded from the package folder and made the resource handle, so link
        // descriptions come from its string table; TearDown clears the handle before it frees the
        // library.
        texts_ = LoadLibraryW(u"C:\\Pkg\\own.dll");
        ASSERT_NE(texts_, nullptr);
        AfxSetResourceHandle(texts_);
    }
    void TearDown() override {
        AfxSetResourceHandle(nullptr);
        if (texts_) FreeLibrary(texts_);
        // Injected failures and changed shell folders are reset so they cannot reach the next
        // test. The count check then proves that every link object made during the test was
        // released, failure paths included.
        winsim::ShellLink_ClearFailures();
        winsim::Shell_ResetFolders();
        EXPECT_EQ(winsim::ShellLink_LiveObjects(), 0u);
        SetupTest::TearDown();
    }
    // Reads a written link and reports the path if it cannot be read; in that case the
    // default-built data is returned, so the field checks that follow fail as well.
    static winsim::ShellLinkData Link(const std::u16string& path) {
        winsim::ShellLinkData d;
        EXPECT_TRUE(winsim::ShellLink_Read(path, d)) << winsim::Narrow(path);
        return d;
    }
    static bool Exists(const std::u16string& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
    HMODULE texts_ = nullptr;
};

// The package holds the help file and the uninstaller, so one run for the type-3 model gives all
// five links with their targets, arguments, descriptions and show commands.
TEST_F(Shortcuts, StartMenuFolderWithItsFiveLinks) {
    // The document names the English help file with other letter case; the link target keeps the
    // name as it is found in the package folder.
    WriteFile(u"C:\\Pkg\\qm-l740_EN.chm", "help");
    // "%Systembit%" in uisexe resolves to x64 here, so this is where the uninstaller is looked
    // for.
    WriteFile(u"C:\\Pkg\\x64\\Uninst.exe", "program");
    ASSERT_EQ(CreateStartMenuShortcuts(u"QM-L740P", u"C:\\Program Files", u"English"), 0);

    auto help = Link(kMenu + kHelp);
    // The help target is the found file name in the "3" folder below the x64 driver folder.
    EXPECT_EQ(help.target, u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\qm-l740_EN.chm");
    EXPECT_EQ(help.description, u"帮助文件可以为您提供关于Halvik K4783-K4837-K4873系列打印机的所有信息");
    EXPECT_EQ(help.showCommand, SW_SHOW);
    auto uninstall = Link(kMenu + kUninstall);
    // The uninstall target is built under the system folder from both Dirs, the uisname folder and
    // the file name; it gets "-uninstall" because the file exists in the package.
    EXPECT_EQ(uninstall.target, u"C:\\Windows\\System32\\Vorna\\QM-L740\\Uninst\\Uninst.exe");
    EXPECT_EQ(uninstall.arguments, u"-uninstall");
    EXPECT_EQ(uninstall.description, u"卸载您的Halvik K4783-K4837-K4873打印机驱动");
    EXPECT_EQ(uninstall.showCommand, SW_SHOW);
    auto wifi = Link(kMenu + kWifi);
    EXPECT_EQ(wifi.target, kChain + u"Wifi\\x64\\WifiSetup.exe");
    // Each CallInfo value and the language are put in quotes, and each is preceded by a space,
    // which gives the leading blank.
    EXPECT_EQ(wifi.arguments, u" \"-usb\" \"English\"");
    EXPECT_EQ(wifi.description, u"");
    EXPECT_EQ(wifi.showCommand, SW_SHOW);
    auto push = Link(kMenu + kPush);
    EXPECT_EQ(push.target, kChain + u"Scan\\PushScan.exe");
    EXPECT_EQ(push.description, u"为您提供推扫设置");
    EXPECT_EQ(push.showCommand, SW_SHOWNORMAL);  // not set
    auto scan = Link(kMenu + kScan);
    EXPECT_EQ(scan.target, kChain + u"Scan\\VornaScan.exe");
    // The scan program's only argument is the model name in quotes.
    EXPECT_EQ(scan.arguments, u"\"QM-L740P\"");
    // The description is the two quote characters themselves, not an empty string.
    EXPECT_EQ(scan.description, u"\"\"");
    // The package's folders below Program Files were made for the targets.
    EXPECT_TRUE(Exists(u"C:\\Program Files\\Vorna\\QM-L740"));

    // A second run overwrites the links.
    EXPECT_EQ(CreateStartMenuShortcuts(u"QM-L740P", u"C:\\Program Files", u"English"), 0);
}

// Types 3 and 4 get the wireless link; the first test's model is type 3. Types 1 and 2, and a
// model missing from MODEL, get no wireless link, while the scan link is made for every model.
TEST_F(Shortcuts, WirelessLinkOnlyForWirelessTypesWithArgumentsOnlyFromCallInfo) {
    const struct {
        const char16_t* model;
        bool link;
    } cases[] = {{u"QM-L740U", false}, {u"QM-L740N", false}, {u"QM-L740W", true}, {u"QM-L740X", false}};
    for (auto& c : cases) {
        ASSERT_EQ(CreateStartMenuShortcuts(c.model, u"C:\\Program Files", u"English"), 0);
        const std::u16string menu = u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Vorna\\" + std::u16string(c.model);
        EXPECT_EQ(Exists(menu + kWifi), c.link) << winsim::Narrow(c.model);
        EXPECT_TRUE(Exists(menu + kScan));
    }
    // A reduced document with one Dir and an empty CallInfo. The wireless target is then Program
    // Files, "\Vorna" and the bare file name, and no arguments are added.
    LoadDoc(R"(<SERTUP_INFO><MODEL><Model_Info type="4">QM-L740W</Model_Info></MODEL><CreateFolder>
      <Folder><Dir>\Vorna</Dir></Folder><uisname>Uninst</uisname><wifiexe>Wifi.exe</wifiexe><appexe>a.exe</appexe><pushexe>p.exe</pushexe>
      </CreateFolder><CALLWIFI><CallInfo></CallInfo></CALLWIFI></SERTUP_INFO>)");
    ASSERT_EQ(CreateStartMenuShortcuts(u"QM-L740W", u"C:\\Program Files", u"English"), 0);
    auto wifi = Link(u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Vorna\\QM-L740W" + kWifi);
    EXPECT_EQ(wifi.target, u"C:\\Program Files\\Vorna\\Wifi.exe");
    EXPECT_EQ(wifi.arguments, u"");
}

// Neither the help file nor the uninstaller is in the package, and German has no source_chm entry.
// The help link then points at the driver folder itself, and the uninstall link at its folder with
// no arguments.
TEST_F(Shortcuts, HelpAndUninstallLinksWithoutTheirFiles) {
    ASSERT_EQ(CreateStartMenuShortcuts(u"QM-L740P", u"C:\\Program Files", u"German"), 0);
    EXPECT_EQ(Link(kMenu + kHelp).target, u"C:\\Windows\\System32\\spool\\drivers\\x64");
    auto uninstall = Link(kMenu + kUninstall);
    EXPECT_EQ(uninstall.target, u"C:\\Windows\\System32\\Vorna\\QM-L740\\Uninst\\");
    EXPECT_EQ(uninstall.arguments, u"");
}

// Result 3 reports a missing link, and the links made before it are kept.
TEST_F(Shortcuts, ResultThreeAndWhatStaysMade) {
    // No push-scan program: neither of the last two links.
    LoadDoc(R"(<SERTUP_INFO><CreateFolder><Folder><Dir>\Vorna</Dir></Folder><uisname>Uninst</uisname><appexe>a.exe</appexe></CreateFolder></SERTUP_INFO>)");
    const std::u16string menu = u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\\\Vorna\\M";
    // The push-scan link comes before the scan link; without pushexe the run returns 3 after the
    // uninstall link is already written.
    EXPECT_EQ(CreateStartMenuShortcuts(u"M", u"C:\\Program Files", u"English"), 3);
    EXPECT_TRUE(Exists(menu + kUninstall));
    EXPECT_FALSE(Exists(menu + kPush));
    EXPECT_FALSE(Exists(menu + kScan));
    // No scan application: the push-scan link only.
    LoadDoc(R"(<SERTUP_INFO><CreateFolder><Folder><Dir>\Vorna</Dir></Folder><uisname>Uninst</uisname><pushexe>p.exe</pushexe></CreateFolder></SERTUP_INFO>)");
    // Without appexe the push-scan link is still written before the run returns 3.
    EXPECT_EQ(CreateStartMenuShortcuts(u"M", u"C:\\Program Files", u"English"), 3);
    EXPECT_TRUE(Exists(menu + kPush));
    EXPECT_FALSE(Exists(menu + kScan));
}

// Every injected failure except the failing save ends the run with 3.
TEST_F(Shortcuts, InjectedLinkFailures) {
    using winsim::ShellLinkStep;
    // The second link object cannot be made: the help link stays, nothing after it.
    winsim::ShellLink_InjectFailure(ShellLinkStep::Create, E_OUTOFMEMORY, 1);
    // The count starts at zero, so the failure hits the uninstall link's object after the help
    // link is complete.
    EXPECT_EQ(CreateStartMenuShortcuts(u"QM-L740P", u"C:\\Program Files", u"English"), 3);
    EXPECT_TRUE(Exists(kMenu + kHelp));
    EXPECT_FALSE(Exists(kMenu + kUninstall));
    winsim::ShellLink_ClearFailures();
    // The help link is removed so that the next run shows whether it gets made at all.
    DeleteFileW((kMenu + kHelp).c_str());
    // With no count given, the failure takes the first query, the help link's, so no link is
    // written.
    winsim::ShellLink_InjectFailure(ShellLinkStep::QueryPersistFile, E_NOINTERFACE);
    EXPECT_EQ(CreateStartMenuShortcuts(u"QM-L740P", u"C:\\Program Files", u"English"), 3);
    EXPECT_FALSE(Exists(kMenu + kHelp));
    // A failing save is passed over.  Each link is saved twice: its bytes
    // first (for its claim), then in its place; the help and uninstall links
    // are made.
    winsim::ShellLink_ClearFailures();
    // Counting from zero at two saves per link, save 4 is the third link's first save. The first
    // four saves complete the help and uninstall links, and the result stays 0 although later
    // links are missing.
    winsim::ShellLink_InjectFailure(ShellLinkStep::Save, E_ACCESSDENIED, 4);
    EXPECT_EQ(CreateStartMenuShortcuts(u"QM-L740P", u"C:\\Program Files", u"English"), 0);
    EXPECT_TRUE(Exists(kMenu + kUninstall));
    EXPECT_FALSE(Exists(kMenu + kPush));
}

// Without the Shell Folders key the common Programs folder cannot be found, so the run returns 3
// and creates no folder there.
TEST_F(Shortcuts, NoShellFolderKeyMakesNothing) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer", 0,
                            KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    RegDeleteTreeW(key, u"Shell Folders");
    RegCloseKey(key);
    EXPECT_EQ(CreateStartMenuShortcuts(u"QM-L740P", u"C:\\Program Files", u"English"), 3);
    EXPECT_FALSE(Exists(u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Vorna"));
}

class ShortcutsWindowsOnD : public Shortcuts {
protected:
    void SetUp() override {
        // The system drive is set before the base SetUp, so the simulated machine is built with
        // Windows on D.
        settings_.systemDrive = 'D';
        Shortcuts::SetUp();
    }
};

// The registry still names the Programs folder on C, yet the links and targets go to the Windows
// drive, and nothing is created on C.
TEST_F(ShortcutsWindowsOnD, LinksGoToTheWindowsDriveWhenTheRegistryNamesC) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                            0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    const std::u16string onC = u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs";
    // The size counts the terminating NUL, at two bytes per UTF-16 unit.
    RegSetValueExW(key, u"Common Programs", 0, REG_SZ, reinterpret_cast<const BYTE*>(onC.c_str()),
                   static_cast<DWORD>((onC.size() + 1) * 2));
    RegCloseKey(key);
    ASSERT_EQ(CreateStartMenuShortcuts(u"QM-L740P", u"D:\\Program Files", u"English"), 0);
    const std::u16string menu = u"D:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Vorna\\QM-L740P";
    EXPECT_EQ(Link(menu + kHelp).target, u"D:\\Windows\\System32\\spool\\drivers\\x64");
    EXPECT_EQ(Link(menu + kScan).target, u"D:\\Program Files\\Vorna\\QM-L740\\Scan\\VornaScan.exe");
    EXPECT_FALSE(Exists(u"C:\\ProgramData"));
}

// The desktop link's name joins the given name and the model with a space. It points at the scan
// program inside the given folder, starts in that folder and passes the model in quotes.
TEST_F(Shortcuts, DesktopLinkOfTheScanApplication) {
    const std::u16string folder = kChain + u"Scan\\";
    ASSERT_TRUE(CreateDesktopShortcut(u"哈维克扫描应用软件", folder.c_str(), u"QM-L740P"));
    auto scan = Link(u"C:\\Users\\User\\Desktop\\哈维克扫描应用软件 QM-L740P.lnk");
    EXPECT_EQ(scan.target, folder + u"VornaScan.exe");
    EXPECT_EQ(scan.workingDirectory, folder);
    EXPECT_EQ(scan.arguments, u"\"QM-L740P\"");

    using winsim::ShellLinkStep;
    const struct {
        ShellLinkStep step;
        HRESULT hr;
    } failures[] = {{ShellLinkStep::CoInitialize, E_UNEXPECTED},
                    {ShellLinkStep::Create, E_OUTOFMEMORY},
                    {ShellLinkStep::QueryPersistFile, E_NOINTERFACE},
                    {ShellLinkStep::Save, E_ACCESSDENIED}};
    // A failure at any step of making a link, from COM start-up to the save, makes the call return
    // false; the failure is cleared after each case.
    for (auto& f : failures) {
        winsim::ShellLink_InjectFailure(f.step, f.hr);
        EXPECT_FALSE(CreateDesktopShortcut(u"Scan", folder.c_str(), u"M"));
        winsim::ShellLink_ClearFailures();
    }
    // When the desktop folder cannot be looked up, the call fails and writes no link.
    winsim::Shell_SetFolderFailure(CSIDL_DESKTOPDIRECTORY);
    EXPECT_FALSE(CreateDesktopShortcut(u"Scan", folder.c_str(), u"M"));
    EXPECT_FALSE(Exists(u"C:\\Users\\User\\Desktop\\Scan M.lnk"));
}

}  // namespace
