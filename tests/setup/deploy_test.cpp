// Install preparation and file deployment: folders, package folders, the
// INF, catalog and help files, program files, the uninstaller folder and the
// component groups, on small packages in C:\Pkg.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>

#include "Install/common/BuildVariant.h"
#include "Install/engine/FileDeploy.h"
#include "Install/engine/InstallFiles.h"
#include "Install/engine/UninstallerFiles.h"
#include "Install/engine/InstallFailure.h"
#include "Install/engine/InstallRecord.h"
#include "deploy_fixture.h"
#include "support/sha256.h"

namespace {

const char* kPackageDoc = R"(<?xml version="1.0" encoding="utf-8"?>
<SERTUP_INFO>
  <INF><Infinpackage ID="PRINTER">QML740P.inf</Infinpackage></INF>
  <CAT><catfile>qml740p.cat</catfile></CAT>
  <PRTCHMFILE><source_chm ID="English">help_en.chm</source_chm><source_chm ID="French">help_fr.chm</source_chm></PRTCHMFILE>
  <CreateFolder><Folder><Dir>\Vorna</Dir><Dir>\QM-L740</Dir></Folder><uisname>Uninst</uisname></CreateFolder>
  <FOLDER>
    <sourcefolder2temp>\Driver</sourcefolder2temp>
    <sourcefolder2temp>%Systembit%\Bits</sourcefolder2temp>
    <sourcefolder2temp>\Deep\Er</sourcefolder2temp>
  </FOLDER>
  <Program>
    <Dst><x64 ID="TOOLS">\Vorna\Tools\</x64><x32 ID="TOOLS32">\Vorna\Tools32</x32></Dst>
    <sourcefile ID="TOOLS">Tools\%Systembit%\statusmon.EXE</sourcefile>
    <sourcefile ID="TOOLS" b="TOOLS32">Tools\%Systembit%\Missing.dll</sourcefile>
    <sourcefile ID="TOOLS32">Tools\%Systembit%\StatusMon.exe</sourcefile>
  </Program>
</SERTUP_INFO>
)";

class Deploy : public DeployTest {
protected:
    void SetUp() override {
        DeployTest::SetUp();
        for (const char16_t* f : {u"C:\\Pkg\\QML740P.inf", u"C:\\Pkg\\qml740p.cat", u"C:\\Pkg\\help_en.chm",
                                  u"C:\\Pkg\\help_fr.chm", u"C:\\Pkg\\Driver\\a.txt",
                                  u"C:\\Pkg\\Driver\\Sub\\b.txt", u"C:\\Pkg\\Driver\\Sub\\Inner\\c.txt",
                                  u"C:\\Pkg\\x64\\Bits\\x64.bin", u"C:\\Pkg\\x32\\Bits\\x32.bin",
                                  u"C:\\Pkg\\Deep\\Er\\d.txt", u"C:\\Pkg\\Tools\\x64\\StatusMon.exe",
                                  u"C:\\Pkg\\Tools\\x32\\StatusMon.exe"})
            WriteFile(f, winsim::Narrow(f));
        std::filesystem::create_directories(Host(u"C:\\Pkg\\Driver\\Empty"));
        LoadDoc(kPackageDoc);
    }
};

TEST_F(Deploy, CreateFolderPathMakesEveryLevelWhateverTheSeparators) {
    for (const std::u16string path : {u"C:\\Cab\\Dir", u"C:\\Two\\\\Sep\\\\\\Here\\"}) CreateFolderPath(path);
    for (const char16_t* made : {u"C:\\Cab", u"C:\\Cab\\Dir", u"C:\\Two", u"C:\\Two\\Sep", u"C:\\Two\\Sep\\Here"})
        EXPECT_TRUE(IsFolder(made)) << winsim::Narrow(made);
}

TEST_F(Deploy, CopyOntoReadOnlyFileIsTriedTwiceAndLeavesItNormal) {
    WriteFile(u"C:\\Out\\file.txt", "old");
    ASSERT_TRUE(SetFileAttributesW(u"C:\\Out\\file.txt", FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(CopyFileWithRetry(u"C:\\Pkg\\help_en.chm", u"C:\\Out\\file.txt"));
    EXPECT_EQ(Read(u"C:\\Out\\file.txt"), "old");  // no third attempt after the reset
    EXPECT_FALSE(GetFileAttributesW(u"C:\\Out\\file.txt") & FILE_ATTRIBUTE_READONLY);
    // The failed copy is the install's failure: nothing more is copied.
    EXPECT_TRUE(InstallFailed());
    EXPECT_EQ(InstallFailure_Error(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(CopyFileWithRetry(u"C:\\Pkg\\help_en.chm", u"C:\\Out\\file.txt"));
    EXPECT_EQ(Read(u"C:\\Out\\file.txt"), "old");
    InstallFailure_Reset();
    EXPECT_TRUE(CopyFileWithRetry(u"C:\\Pkg\\help_en.chm", u"C:\\Out\\file.txt"));
    EXPECT_EQ(Read(u"C:\\Out\\file.txt"), "C:\\Pkg\\help_en.chm");
}

// Every file lands at its place relative to the top source, whether the top
// source is written with a closing backslash or without.
TEST_F(Deploy, PackageFolderKeepsItsLayoutWithOrWithoutAClosingSeparator) {
    const std::vector<std::string> want = {"Inner/", "Inner/c.txt", "b.txt"};
    for (const std::u16string source : {u"C:\\Pkg\\Driver\\Sub", u"C:\\Pkg\\Driver\\Sub\\"}) {
        SCOPED_TRACE(winsim::Narrow(source));
        std::filesystem::remove_all(Host(u"C:\\Dst"));
        std::filesystem::create_directories(Host(u"C:\\Dst"));
        EXPECT_EQ(CopyFolderTree(source, u"C:\\Dst", 2 * source.size() + 1), 0);
        EXPECT_EQ(Tree(u"C:\\Dst"), want);
        EXPECT_EQ(Read(u"C:\\Dst\\Inner\\c.txt"), "C:\\Pkg\\Driver\\Sub\\Inner\\c.txt");
    }
}

TEST_F(Deploy, InstallFolderFollowsTheDirEntries) {
    // One plain name per entry, as the file layer will use it; any other
    // list is refused and makes nothing.
    struct Case {
        const char* dirs;
        const char16_t* folder;  // nullptr: refused
    } cases[] = {
        {"<Dir>\\A</Dir><Dir>\\B</Dir>", u"C:\\Program Files\\A\\B"},
        {"<Dir>C</Dir><Dir>3. </Dir>", u"C:\\Program Files\\C\\3"},
        {"", nullptr},
        {"<Dir>C</Dir><Dir>D\\E</Dir>", nullptr},
        {"<Dir>\\A</Dir><Dir>\\...</Dir>", nullptr},
        {"<Dir>\\A</Dir><Dir>\\. .</Dir>", nullptr},
        {"<Dir>\\NUL</Dir>", nullptr},
    };
    for (const Case& c : cases) {
        LoadDoc(std::string("<SERTUP_INFO><CreateFolder><Folder>") + c.dirs + "</Folder></CreateFolder></SERTUP_INFO>");
        const auto before = Tree(u"C:\\Program Files");
        std::u16string folder = u"untouched";
        EXPECT_EQ(BuildInstallFolder(u"C:\\Program Files", true, folder), c.folder != nullptr) << c.dirs;
        if (!c.folder) {
            EXPECT_EQ(folder, u"untouched");
            EXPECT_EQ(Tree(u"C:\\Program Files"), before) << c.dirs;
            continue;
        }
        EXPECT_EQ(folder, c.folder);
        EXPECT_TRUE(IsFolder(c.folder)) << c.dirs;
    }
    EXPECT_TRUE(IsFolder(u"C:\\Program Files\\A"));
}

TEST_F(Deploy, PreparationLaysOutTheInstallFolderPerBuild) {
    for (const char16_t* f : {u"C:\\Pkg\\Qelpix64.dll", u"C:\\Pkg\\Qelpix32.dll"}) WriteFile(f, winsim::Narrow(f));
    for (const BuildVariant* build : {&kBuild64, &kBuild32}) {
        SetBuildVariant(*build);
        posts_.clear();
        std::filesystem::remove_all(Host(u"C:\\Program Files\\Vorna"));
        ASSERT_EQ(PrepareInstallFiles(page_), 1);
        EXPECT_EQ(Progress(), (std::vector<LPARAM>{5, 10, 15, 25}));
        const std::string bits = winsim::Narrow(build->systemBit);
        std::vector<std::string> want = {"Deep/", "Deep/Er/", "Deep/Er/d.txt", "Driver/", "Driver/Empty/",
                                         "Driver/Sub/", "Driver/Sub/Inner/", "Driver/Sub/Inner/c.txt",
                                         "Driver/Sub/b.txt", "Driver/a.txt", "QML740P.inf", "help_en.chm",
                                         "help_fr.chm", "qml740p.cat", bits + "/", bits + "/Bits/",
                                         bits + "/Bits/" + bits + ".bin"};
        std::sort(want.begin(), want.end());
        EXPECT_EQ(Tree(u"C:\\Program Files\\Vorna\\QM-L740"), want) << bits;
        EXPECT_EQ(Read(u"C:\\Program Files\\Vorna\\QM-L740\\Driver\\Sub\\Inner\\c.txt"), "C:\\Pkg\\Driver\\Sub\\Inner\\c.txt");
        // Program files: this build's group, found in any letter case, kept under the on-disk name.
        const std::u16string tools = build == &kBuild64 ? u"C:\\Program Files\\Vorna\\Tools" : u"C:\\Program Files\\Vorna\\Tools32";
        EXPECT_EQ(Tree(tools), std::vector<std::string>{"StatusMon.exe"}) << bits;
        EXPECT_EQ(Read(tools + u"\\StatusMon.exe"), "C:\\Pkg\\Tools\\" + bits + "\\StatusMon.exe");
        // The configuration beside the uninstaller, and the build's bitmap
        // library its pages load their pictures from.
        const std::u16string uninst = u"C:\\Windows\\System32\\Vorna\\QM-L740\\Uninst\\";
        EXPECT_EQ(Read(uninst + u"SetupCFG.xml"), kPackageDoc);
        EXPECT_EQ(Read(uninst + build->bitmapDll), "C:\\Pkg\\" + winsim::Narrow(build->bitmapDll));
    }
}

// A missing INF or package folder is the install's failure with the
// system's error (the INF's message names the file); the preparation stops
// and the program goes on, so that the sequence ends the install on the
// wizard's thread.
TEST_F(Deploy, MissingInfOrPackageFolderIsTheInstallsFailure) {
    struct Case {
        const char16_t* remove;
        std::u16string language;
        const char16_t* text;  // the message shown, or none
        UINT style;
        DWORD error;
    } cases[] = {
        {u"C:\\Pkg\\QML740P.inf", u"English", u"C:\\Pkg\\QML740P.inf不存在", MB_ICONWARNING, ERROR_FILE_NOT_FOUND},
        {u"C:\\Pkg\\QML740P.inf", u"Arabic", u"C:\\Pkg\\QML740P.inf不存在", MB_ICONWARNING | MB_RIGHT | MB_RTLREADING,
         ERROR_FILE_NOT_FOUND},
        {u"C:\\Pkg\\Deep", u"English", nullptr, 0, ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        winsim::MessageBox_Clear();
        InstallFailure_Reset();
        WriteFile(u"C:\\Pkg\\QML740P.inf", "inf");
        WriteFile(u"C:\\Pkg\\Deep\\Er\\d.txt", "d");
        std::filesystem::remove_all(Host(c.remove));
        page_.language = c.language;
        page_.hwnd = reinterpret_cast<HWND>(0x1234);
        EXPECT_EQ(PrepareInstallFiles(page_), 0) << winsim::Narrow(c.remove);
        EXPECT_TRUE(InstallFailed());
        EXPECT_EQ(InstallFailure_Error(), c.error) << winsim::Narrow(c.remove);
        auto boxes = winsim::MessageBox_Records();
        if (!c.text) {
            EXPECT_TRUE(boxes.empty());
            continue;
        }
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.text);
        EXPECT_EQ(boxes[0].caption, u"Halvik K4783-K4837-K4873 Series");
        EXPECT_EQ(boxes[0].style, c.style);
        EXPECT_EQ(boxes[0].owner, page_.hwnd);
    }
    InstallFailure_Reset();
}

TEST_F(Deploy, WithoutTheModuleHandleOnlyTheFirstStepsRun) {
    winsim::Module_SetOwnHandleFailure(true);
    EXPECT_EQ(CopyUninstallerFiles(u"English"), 3);
    EXPECT_FALSE(Exists(u"C:\\Windows\\System32\\Vorna"));
    EXPECT_EQ(PrepareInstallFiles(page_), 0);
    EXPECT_TRUE(Progress().empty());  // it ends at the uninstaller: nothing after it is made
    EXPECT_FALSE(Exists(u"C:\\Program Files\\Vorna\\QM-L740"));
    EXPECT_TRUE(winsim::MessageBox_Records().empty());
}

TEST_F(Deploy, RefusedAndOverlongTextsAreSkippedAndTraced) {
    WriteFile(u"C:\\Outside\\x.txt", "x");
    std::string doc = kPackageDoc;
    const std::string longName(300, 'n');
    doc.replace(doc.find("<sourcefolder2temp>\\Deep\\Er"),
                0, "<sourcefolder2temp>\\..\\Outside</sourcefolder2temp><sourcefolder2temp>\\" + longName +
                       "</sourcefolder2temp><sourcefolder2temp>C:\\Outside</sourcefolder2temp>");
    LoadDoc(doc);
    ASSERT_EQ(PrepareInstallFiles(page_), 1);
    EXPECT_FALSE(Exists(u"C:\\Program Files\\Vorna\\Outside"));
    EXPECT_FALSE(Exists(u"C:\\Program Files\\Vorna\\QM-L740\\Outside"));
    EXPECT_TRUE(TraceHas("config path refused (dot step)"));
    EXPECT_TRUE(TraceHas("config path refused (drive or colon)"));
    EXPECT_TRUE(TraceHas("config path refused (too long)"));
    EXPECT_TRUE(Exists(u"C:\\Program Files\\Vorna\\QM-L740\\Deep\\Er\\d.txt"));  // the entries after them still go
    EXPECT_TRUE(winsim::MessageBox_Records().empty());
}

const char* kUninstallerDoc = R"(<?xml version="1.0" encoding="utf-8"?>
<SERTUP_INFO>
  <CreateFolder><Folder><Dir>\Vorna</Dir><Dir>\QM-L740</Dir></Folder><uisname>Uninst</uisname><uisexe>%Systembit%\Uninst.exe</uisexe></CreateFolder>
  <ICON><iconfile>uninst.ico</iconfile></ICON>
  <DLL_UNSETUP>
    <source_dll ID="English">Lang\%Systembit%\SetupENU.dll</source_dll>
    <source_dll ID="French">Lang\%Systembit%\SetupFRA.dll</source_dll>
  </DLL_UNSETUP>
  <PRTCHMFILE><source_chm ID="English">help_en.chm</source_chm><source_chm ID="French">HELP_FR.CHM</source_chm></PRTCHMFILE>
  <COPYFILES>
    <W7STYLE>
      <Common ID="SYS">\Windows\System32</Common>
      <Common ID="SHARED">\Shared\W7</Common>
      <x64 ID="D64">Windows\System32\spool\drivers\x64</x64>
      <x32 ID="D32">\Windows\System32\spool\drivers\W32X86</x32>
    </W7STYLE>
    <XPSTYLE><Common ID="SYSXP">\Windows\System32</Common></XPSTYLE>
    <sourcefile w7="SYS" also="SHARED">%Systembit%\lm.dll</sourcefile>
    <sourcefile xp="SYSXP">xp\old.dll</sourcefile>
    <sourcefile w7="D64">x64\drv.dll</sourcefile>
    <sourcefile w7="D32">x32\drv.dll</sourcefile>
    <sourcefile w7="SYS">missing.dll</sourcefile>
  </COPYFILES>
</SERTUP_INFO>
)";

TEST_F(Deploy, UninstallerAndComponentFilesFollowLanguageStyleAndBuild) {
    for (const char16_t* f : {u"C:\\Pkg\\uninst.ico", u"C:\\Pkg\\x64\\Uninst.exe", u"C:\\Pkg\\x32\\Uninst.exe",
                              u"C:\\Pkg\\Lang\\x64\\SetupENU.dll", u"C:\\Pkg\\Lang\\x64\\SetupFRA.dll",
                              u"C:\\Pkg\\Lang\\x32\\SetupENU.dll", u"C:\\Pkg\\help_en.chm", u"C:\\Pkg\\Help_Fr.chm",
                              u"C:\\Pkg\\x64\\lm.dll", u"C:\\Pkg\\x32\\lm.dll", u"C:\\Pkg\\xp\\old.dll",
                              u"C:\\Pkg\\x64\\drv.dll", u"C:\\Pkg\\x32\\drv.dll"})
        WriteFile(f, winsim::Narrow(f));
    const std::u16string sys = u"C:\\Windows\\System32", uninst = sys + u"\\Vorna\\QM-L740\\Uninst";
    const std::u16string help = sys + u"\\spool\\drivers\\x64\\3";
    struct Case {
        const char* name;
        DWORD osMajor, osMinor;
        const BuildVariant* build;
        const char16_t* language;
        bool emptyUisname;
        std::vector<std::pair<std::u16string, std::string>> present;  // file and its source
        std::vector<std::u16string> absent;
    } cases[] = {
        {"Windows 10, English", 10, 0, &kBuild64, u"English", false,
         {{uninst + u"\\uninst.ico", "C:\\Pkg\\uninst.ico"},
          {uninst + u"\\Uninst.exe", "C:\\Pkg\\x64\\Uninst.exe"},
          {uninst + u"\\SetupENU.dll", "C:\\Pkg\\Lang\\x64\\SetupENU.dll"},
          {sys + u"\\lm.dll", "C:\\Pkg\\x64\\lm.dll"},
          {u"C:\\Shared\\W7\\lm.dll", "C:\\Pkg\\x64\\lm.dll"},  // one file, two groups
          {sys + u"\\spool\\drivers\\x64\\drv.dll", "C:\\Pkg\\x64\\drv.dll"},
          {help + u"\\help_en.chm", "C:\\Pkg\\help_en.chm"}},
         {uninst + u"\\SetupFRA.dll", sys + u"\\old.dll", sys + u"\\spool\\drivers\\W32X86\\drv.dll",
          help + u"\\Help_Fr.chm", sys + u"\\missing.dll"}},
        {"Windows XP, French", 5, 1, &kBuild64, u"French", false,
         {{uninst + u"\\SetupFRA.dll", "C:\\Pkg\\Lang\\x64\\SetupFRA.dll"},
          {sys + u"\\old.dll", "C:\\Pkg\\xp\\old.dll"},
          {help + u"\\Help_Fr.chm", "C:\\Pkg\\Help_Fr.chm"}},  // the on-disk name
         {uninst + u"\\SetupENU.dll", sys + u"\\lm.dll", u"C:\\Shared", help + u"\\help_en.chm"}},
        {"32-bit build", 10, 0, &kBuild32, u"English", false,
         {{uninst + u"\\Uninst.exe", "C:\\Pkg\\x32\\Uninst.exe"},
          {uninst + u"\\SetupENU.dll", "C:\\Pkg\\Lang\\x32\\SetupENU.dll"},
          {sys + u"\\lm.dll", "C:\\Pkg\\x32\\lm.dll"},
          {sys + u"\\spool\\drivers\\W32X86\\drv.dll", "C:\\Pkg\\x32\\drv.dll"}},
         {sys + u"\\spool\\drivers\\x64\\drv.dll"}},
        // No uninstaller folder of its own: no uninstaller is placed (it
        // would refuse to remove from there), the components still go.
        {"empty uisname", 10, 0, &kBuild64, u"English", true,
         {{sys + u"\\lm.dll", "C:\\Pkg\\x64\\lm.dll"}},
         {uninst, sys + u"\\Vorna\\QM-L740\\Uninst.exe"}},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(Host(sys + u"\\Vorna"));
        std::filesystem::remove_all(Host(u"C:\\Shared"));
        for (const char16_t* f : {u"\\lm.dll", u"\\old.dll", u"\\spool\\drivers\\x64\\drv.dll",
                                  u"\\spool\\drivers\\W32X86\\drv.dll", u"\\spool\\drivers\\x64\\3\\help_en.chm",
                                  u"\\spool\\drivers\\x64\\3\\Help_Fr.chm"})
            std::filesystem::remove(Host(sys + f));
        auto& s = winsim::Machine_Settings();
        s.osMajor = c.osMajor;
        s.osMinor = c.osMinor;
        SetBuildVariant(*c.build);
        std::string doc = kUninstallerDoc;
        if (c.emptyUisname) doc.replace(doc.find("Uninst</uisname>"), 6, "");
        LoadDoc(doc);
        EXPECT_EQ(CopyUninstallerFiles(c.language), 0) << c.name;
        for (auto& [file, source] : c.present) {
            EXPECT_TRUE(Exists(file)) << c.name << ": " << winsim::Narrow(file);
            if (Exists(file)) {
                EXPECT_EQ(Read(file), source) << c.name;
            }
        }
        for (const std::u16string& file : c.absent) EXPECT_FALSE(Exists(file)) << c.name << ": " << winsim::Narrow(file);
    }
}

// The record's identity of a file line ("" when it carries none).
std::string RecordedIdentity(const std::string& record, const std::string& path) {
    std::istringstream in(record);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t space = line.find(' ');
        if (line.rfind("file=", 0) == 0 && line.substr(space + 1) == path) return line.substr(5, space - 5);
    }
    return {};
}

// A copy carries its source's identity without being read again, but only
// while it stays as copied: one changed since (in size, or in its last write
// time with the same size) is read again by the install's last write, so the
// record never names bytes the file no longer holds.
TEST_F(Deploy, ACopyChangedBeforeTheLastWriteIsIdentifiedByItsNewBytes) {
    ASSERT_TRUE(InstallRecord_Begin());
    CreateFolderPath(u"C:\\Out");
    ASSERT_TRUE(CopyInstallFile(u"C:\\Pkg\\help_en.chm", u"C:\\Out\\kept.chm"));
    ASSERT_TRUE(CopyInstallFile(u"C:\\Pkg\\help_en.chm", u"C:\\Out\\longer.chm"));
    ASSERT_TRUE(CopyInstallFile(u"C:\\Pkg\\help_fr.chm", u"C:\\Out\\same.chm"));
    const std::string en = Read(u"C:\\Pkg\\help_en.chm");
    WriteFile(u"C:\\Out\\longer.chm", en + "!");
    std::string same = Read(u"C:\\Out\\same.chm");
    same[0] = 'X';
    WriteFile(u"C:\\Out\\same.chm", same);
    const auto host = Host(u"C:\\Out\\same.chm");
    std::filesystem::last_write_time(host, std::filesystem::last_write_time(host) + std::chrono::seconds(2));
    ASSERT_TRUE(InstallRecord_Finish());

    const std::string record = Read(u"C:\\Windows\\System32\\Vorna\\QM-L740\\Uninst\\InstallRecord.txt");
    const struct {
        const char* path;
        std::string bytes;
    } cases[] = {{"C:\\Out\\kept.chm", en}, {"C:\\Out\\longer.chm", en + "!"}, {"C:\\Out\\same.chm", same}};
    for (const auto& c : cases) {
        EXPECT_EQ(RecordedIdentity(record, c.path), qmtest::FileIdentityOf(c.bytes)) << c.path;
    }
}

// A copy whose bytes another program changed right after the copy, before
// the install said it was made (longer, or as long with another last write
// time): the claim is never done with its source's identity, neither as the
// install says it was made (as a kill right then leaves the record), nor at
// the record's next write, nor at its last; it names the bytes the file
// holds.
TEST_F(Deploy, ACopyChangedRightAfterItIsNotDoneWithItsSourcesIdentity) {
    ASSERT_TRUE(InstallRecord_Begin());
    CreateFolderPath(u"C:\\Out");
    const std::u16string source = u"C:\\Pkg\\help_en.chm";
    const std::string bytes = Read(source);
    const std::u16string record = u"C:\\Windows\\System32\\Vorna\\QM-L740\\Uninst\\InstallRecord.txt";
    const struct {
        const char16_t* copy;
        std::string changed;
    } cases[] = {{u"C:\\Out\\longer.chm", bytes + "!"}, {u"C:\\Out\\same.chm", "X" + bytes.substr(1)}};
    for (const auto& c : cases) {
        const std::string path = winsim::Narrow(c.copy);
        SCOPED_TRACE(path);
        ASSERT_TRUE(ClaimFileToMake(c.copy, source));
        ASSERT_TRUE(CopyFileW(source.c_str(), c.copy, FALSE));
        WriteFile(c.copy, c.changed);
        const auto host = Host(c.copy);
        std::filesystem::last_write_time(host, std::filesystem::last_write_time(host) + std::chrono::seconds(2));
        InstallRecord_Copied(c.copy);
        ASSERT_TRUE(InstallRecord_CopyMade(c.copy));
        // As the record stands then, and after its next write.
        for (const char* when : {"as the copy was said made", "at the next write"}) {
            if (std::string(when) == "at the next write") {
                ASSERT_TRUE(InstallRecord_Made());
            }
            const std::string done = RecordedIdentity(Read(record), path);
            if (!done.empty()) {
                EXPECT_EQ(done, qmtest::FileIdentityOf(c.changed)) << when;
            }
        }
    }
    ASSERT_TRUE(InstallRecord_Finish());
    for (const auto& c : cases)
        EXPECT_EQ(RecordedIdentity(Read(record), winsim::Narrow(c.copy)), qmtest::FileIdentityOf(c.changed))
            << winsim::Narrow(c.copy);
}

// A file the system's hashing fails on is claimed and written done without
// an identity, never with a digest of nothing or of part of its bytes; the
// install's last write, the hashing working again, identifies it.
TEST_F(Deploy, AFileTheSystemCannotHashCarriesNoIdentityUntilItCanBeHashed) {
    ASSERT_TRUE(InstallRecord_Begin());
    CreateFolderPath(u"C:\\Out");
    const std::u16string record = u"C:\\Windows\\System32\\Vorna\\QM-L740\\Uninst\\InstallRecord.txt";
    winsim::BCrypt_InjectFailure(STATUS_NO_MEMORY);
    const bool copied = CopyInstallFile(u"C:\\Pkg\\help_en.chm", u"C:\\Out\\unhashed.chm");
    const std::string written = Read(record);
    winsim::BCrypt_InjectFailure(STATUS_SUCCESS);
    ASSERT_TRUE(copied);
    EXPECT_NE(written.find("\nfile C:\\Out\\unhashed.chm\r\n"), std::string::npos) << written;
    ASSERT_TRUE(InstallRecord_Finish());
    EXPECT_EQ(RecordedIdentity(Read(record), "C:\\Out\\unhashed.chm"),
              qmtest::FileIdentityOf(Read(u"C:\\Pkg\\help_en.chm")));
}

}  // namespace
