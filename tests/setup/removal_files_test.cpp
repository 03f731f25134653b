// The file and folder side of a full removal: the package's files and
// install folders go in every place and profile, degenerate configurations
// remove nothing, and what lies beside the package stays.
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "Install/removal/RemovalFiles.h"
#include "setup_fixture.h"

namespace {

// Exercises the removal routines that delete the package's files and folders on a simulated
// Windows machine, each driven by a setup document that LoadDoc reads. The fixture adds a second
// user profile in the registry and seeds files both inside and beside each install folder.
// RemoveAllFolders replays every folder removal of a full removal in order: application data,
// profiles, the driver store, the Windows folder, Program Files, product registration, then the
// uninstaller's folder. Each test then checks, file by file or against a whole-drive snapshot,
// that the package's items went and everything beside them stayed.
const char kDocHead[] = R"(<?xml version="1.0" encoding="utf-8"?>
<SERTUP_INFO>
  <MODEL><Model_Info type="3">QM-L740P</Model_Info><Model_Info type="1">QM-L740U</Model_Info></MODEL>
  <manufacturer><Print_INF>Kelmorra</Print_INF></manufacturer>
  <PriName>
    <PriModel ID="QM-L740P">Vorna QM-L740P Series PCL6</PriModel>
    <PriModel ID="QM-L740U">Vorna QM-L740U Series PCL6</PriModel>
  </PriName>
  <Program>
    <Dst><x64 ID="TOOLS">\Vorna\QM-L740\Tools\</x64><x32 ID="TOOLS">\Vorna\QM-L740\Tools32\</x32></Dst>
    <sourcefile ID="TOOLS">Tools\%Systembit%\StatusMon.exe</sourcefile>
    <sourcefile ID="TOOLS">Tools\Missing.exe</sourcefile>
  </Program>
  <COPYFILES>
    <W7STYLE><Common ID="SYS32">\Windows\System32</Common><x64 ID="DRV64">\Windows\System32\spool\drivers\x64</x64></W7STYLE>
    <sourcefile w7="SYS32">x64\System32\vornalm.dll</sourcefile>
    <sourcefile w7="SYS32">x32\System32\vornalm.dll</sourcefile>
    <sourcefile w7="SYS32">x64\System32\vornatcp.dll</sourcefile>
    <sourcefile w7="DRV64">x64\Driver\QM-L740dr.dll</sourcefile>
  </COPYFILES>
  <FaxName><FaxModel ID="QM-L740P">Vorna QM-L740P Fax</FaxModel></FaxName>
  <PONEMENT><tcpmonitor>Standard TCP/IP Port</tcpmonitor><lmmonitor>Vorna Language Monitor</lmmonitor></PONEMENT>
  <TwainFile>
    <sourcefile>%Systembit%\Twain\vornads.ds</sourcefile>
    <sourcefile>%Systembit%\Twain\vornads.dat</sourcefile>
    <sourcefile>vornads.ini</sourcefile>
    <DstName ID="QM-L740P">\Windows\twain_32\Vorna P\</DstName>
    <DstName ID="QM-L740U">\Windows\twain_32\Vorna U\</DstName>
  </TwainFile>
  <STOREXP><Store_Info ID="QM-L740P">\3\QM-L740</Store_Info></STOREXP>
)";

// Completes kDocHead, which leaves the root element open, with a CreateFolder block, so a test can
// vary only the install folder steps (dirs, by default a two-level path) and the data-file names
// (rest) while every other section stays fixed.
std::string Doc(const std::string& dirs = R"(<Dir>\Vorna</Dir><Dir>\QM-L740</Dir>)",
                const std::string& rest = "<uidat>k7184settings.dat</uidat><faxdat>vornafax.dat</faxdat>") {
    return kDocHead + std::string("<CreateFolder><Folder>") + dirs + "</Folder>" + rest +
           "</CreateFolder></SERTUP_INFO>";
}

// Security identifier of the second profile; SetUp creates its ProfileList entry so the
// profile-wide removal has a second user whose folders it is expected to reach.
const std::u16string kOtherSid = u"S-1-5-21-1004336348-1177238915-682003330-1002";
// The profile list the removal walks; the first test makes opening it for writing fail, to show
// that the removal only reads it.
const std::u16string kProfiles = u"Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";

// Each test starts from SetupTest's simulated machine with the full document loaded and a second
// profile at C:\Users\Other; programs_ and appData_ cache the known folders that the seeded paths
// are built from.
class RemovalFiles : public SetupTest {
protected:
    void SetUp() override {
        SetupTest::SetUp();
        LoadDoc(Doc());
        // A second user, with folders of its own.
        HKEY key = nullptr;
        // The profile key must exist before any removal runs, so a refusal from the simulated
        // registry stops SetUp at once.
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (kProfiles + u"\\" + kOtherSid).c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const std::u16string image = u"C:\\Users\\Other";
        // The size is in bytes and counts the terminating null: the 14-character path is written
        // as (14 + 1) * 2 = 30 bytes.
        RegSetValueExW(key, u"ProfileImagePath", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(image.c_str()),
                       static_cast<DWORD>((image.size() + 1) * sizeof(WCHAR)));
        RegCloseKey(key);
        // Resolved once, so the seeds, the install record and the checks all use the same folders.
        programs_ = winsim::KnownFolder_CommonPrograms();
        appData_ = winsim::KnownFolder_AppData();
    }
    void TearDown() override {
        // Injected registry failures are cleared before the base teardown, so a failure a test
        // injected cannot reach cleanup or the next test.
        winsim::Registry_ClearFailures();
        SetupTest::TearDown();
    }
    // Each seeded file holds one byte; only its presence matters.
    void Put(const std::u16string& path) { WriteFile(path, "x"); }
    // Host maps a simulated path onto the host file system, so existence is checked on the real
    // disk.
    bool Exists(const std::u16string& path) const { return std::filesystem::exists(Host(path)); }
    // Every file and folder of drive C, as host paths below the drive.
    std::set<std::string> Snapshot() const {
        std::set<std::string> all;
        const std::filesystem::path drive = Host(u"C:\\");
        // Relative paths make the snapshots taken before and after a removal comparable as plain
        // string sets; any entry added or removed makes them differ.
        for (const auto& e : std::filesystem::recursive_directory_iterator(drive))
            all.insert(std::filesystem::relative(e.path(), drive).string());
        return all;
    }
    // The package's install folders in every place, each with a neighbour.
    void SeedInstallFolders() {
        // Each install-folder copy is paired with a neighbour whose name shares its parent or a
        // prefix of its first-level name, so a removal that matched by prefix, or took a parent
        // that is not the package's, would be caught.
        for (const std::u16string& p :
             {appData_ + u"\\Vorna\\QM-L740\\settings.dat", appData_ + u"\\Vorna\\Sibling\\keep.dat",
              std::u16string(u"C:\\Users\\Other\\AppData\\Roaming\\Vorna\\QM-L740\\x.dat"),
              std::u16string(u"C:\\Users\\Other\\AppData\\Roaming\\Keep\\keep.dat"),
              std::u16string(u"C:\\Windows\\Vorna\\QM-L740\\a.dat"), std::u16string(u"C:\\Windows\\VornaSibling\\keep.dat"),
              std::u16string(u"C:\\Windows\\System32\\Vorna\\QM-L740\\Uninst\\Uninst.exe"),
              std::u16string(u"C:\\Windows\\System32\\Vorna2\\keep.dat"),
              std::u16string(u"C:\\Program Files\\Vorna\\QM-L740\\Tools\\StatusMon.exe"),
              std::u16string(u"C:\\Program Files\\Vorna\\Other\\keep.dat"),
              programs_ + u"\\Vorna\\QM-L740P\\Help.lnk", programs_ + u"\\Vorna\\QM-L740U\\Help.lnk",
              programs_ + u"\\Other\\keep.lnk"})
            Put(p);
    }
    // Every folder removal of a full removal, in the sequences' order.
    void RemoveAllFolders() {
        // One MAX_PATH buffer is reused; each lookup overwrites it before the next removal reads
        // it.
        WCHAR buf[MAX_PATH];
        RemoveInstallFolderBelow(appData_.c_str());
        // Expected to reach the second profile's roaming folder as well as the current user's.
        RemoveProfileFolders();
        DWORD needed = 0;
        // The driver store step runs only when the driver directory lookup succeeds; sizeof buf
        // gives the buffer size in bytes, as that call takes it.
        if (GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(buf), sizeof buf, &needed))
            RemoveStoreItems(buf);
        GetWindowsDirectoryW(buf, MAX_PATH);
        RemoveInstallFolderBelow(buf);
        SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, buf);
        RemoveInstallFolderBelow(buf);
        std::vector<ModelRecord> models(2);
        // Zeroing leaves every field except the model name empty, so only the two model names
        // drive the registration removal.
        std::memset(models.data(), 0, models.size() * sizeof(ModelRecord));
        wcscpy_s16(models[0].szModel, 256, u"QM-L740P");
        wcscpy_s16(models[1].szModel, 256, u"QM-L740U");
        WCHAR programs[512] = {};
        // The virtual clock lets the registration phase's wait pass without real time.
        winsim::Clock_SetVirtual(true);
        RemoveProductRegistrationOf(models, programs);
        // The uninstaller's folder goes at the wizard's Finish.
        GetSystemDirectoryW(buf, MAX_PATH);
        // Run last, after every other step, with the system folder's copy of the install folder
        // and the system folder itself.
        RemoveProductFolder(std::u16string(buf) + u"\\Vorna\\QM-L740", buf);
    }
    // The all-users Programs folder and the application data folder, as the simulated machine
    // resolves them.
    std::u16string programs_, appData_;
};

TEST_F(RemovalFiles, InstallFoldersGoInEveryPlaceAndProfileAndTheirNeighboursStay) {
    SeedInstallFolders();
    // The folders the install made, as its record beside the program lists them.
    std::string record;
    // Under appData_ only the second-level folder is recorded, because its parent also holds a
    // sibling; under the other profile, the Windows folder, the system folder and Programs, both
    // levels are recorded, so those parents are expected to go whole.
    for (const std::u16string& f :
         {appData_ + u"\\Vorna\\QM-L740", std::u16string(u"C:\\Users\\Other\\AppData\\Roaming\\Vorna"),
          std::u16string(u"C:\\Users\\Other\\AppData\\Roaming\\Vorna\\QM-L740"), std::u16string(u"C:\\Windows\\Vorna"),
          std::u16string(u"C:\\Windows\\Vorna\\QM-L740"), std::u16string(u"C:\\Windows\\System32\\Vorna"),
          std::u16string(u"C:\\Windows\\System32\\Vorna\\QM-L740"),
          std::u16string(u"C:\\Program Files\\Vorna\\QM-L740"), programs_ + u"\\Vorna",
          programs_ + u"\\Vorna\\QM-L740P", programs_ + u"\\Vorna\\QM-L740U"})
        record += "folder " + winsim::Narrow(f) + "\r\n";
    // And what it put in them: a folder tree goes through the record.
    for (const std::u16string& f :
         {std::u16string(u"C:\\Windows\\System32\\Vorna\\QM-L740\\Uninst"),
          std::u16string(u"C:\\Program Files\\Vorna\\QM-L740\\Tools")})
        record += "folder " + winsim::Narrow(f) + "\r\n";
    for (const std::u16string& f :
         {appData_ + u"\\Vorna\\QM-L740\\settings.dat",
          std::u16string(u"C:\\Users\\Other\\AppData\\Roaming\\Vorna\\QM-L740\\x.dat"),
          std::u16string(u"C:\\Windows\\Vorna\\QM-L740\\a.dat"),
          std::u16string(u"C:\\Windows\\System32\\Vorna\\QM-L740\\Uninst\\Uninst.exe"),
          std::u16string(u"C:\\Program Files\\Vorna\\QM-L740\\Tools\\StatusMon.exe"),
          programs_ + u"\\Vorna\\QM-L740P\\Help.lnk", programs_ + u"\\Vorna\\QM-L740U\\Help.lnk"})
        record += "file " + winsim::Narrow(f) + "\r\n";
    // The record is written beside the program under kInstallRecordName and then loaded, so the
    // removal can check each folder it takes against it.
    WriteFile(GetProgramFolder() + kInstallRecordName, record);
    InstallRecord_Load();
    ASSERT_TRUE(InstallRecord_Present());
    // The profile list is only read.
    winsim::Registry_InjectFailure(winsim::RegistryOp::OpenWrite, u"HKEY_LOCAL_MACHINE\\" + kProfiles);
    RemoveAllFolders();
    // A recorded first-level folder is expected to go whole; where only the second level is
    // recorded, only that folder goes.
    for (const std::u16string& gone :
         {appData_ + u"\\Vorna\\QM-L740", std::u16string(u"C:\\Users\\Other\\AppData\\Roaming\\Vorna"),
          std::u16string(u"C:\\Windows\\Vorna"), std::u16string(u"C:\\Windows\\System32\\Vorna"),
          std::u16string(u"C:\\Program Files\\Vorna\\QM-L740"), programs_ + u"\\Vorna"})
        EXPECT_FALSE(Exists(gone)) << winsim::Narrow(gone);
    for (const std::u16string& kept :
         {appData_ + u"\\Vorna\\Sibling\\keep.dat", std::u16string(u"C:\\Users\\Other\\AppData\\Roaming\\Keep\\keep.dat"),
          std::u16string(u"C:\\Windows\\VornaSibling\\keep.dat"), std::u16string(u"C:\\Windows\\System32\\Vorna2\\keep.dat"),
          std::u16string(u"C:\\Program Files\\Vorna\\Other\\keep.dat"), programs_ + u"\\Other\\keep.lnk"})
        EXPECT_TRUE(Exists(kept)) << winsim::Narrow(kept);
    // The other profile's roaming folder is not in the record and must survive the removal of its
    // recorded child.
    EXPECT_TRUE(Exists(u"C:\\Users\\Other\\AppData\\Roaming"));
}

// Folder steps that are the root, climb with '..', are absolute, repeat the root, hold spaced dots
// or a wildcard, or run past any path buffer must all leave the set of files and folders on drive
// C unchanged, even with the install folders seeded.
TEST_F(RemovalFiles, DegenerateInstallFolderStepsRemoveNothing) {
    // 600 characters, well past MAX_PATH (260), so joining the step to any base overflows a path
    // of that size.
    const std::string tooLong = "<Dir>\\" + std::string(600, 'L') + "</Dir>";
    for (const std::string& dirs :
         {std::string(R"(<Dir>\</Dir>)"), std::string(R"(<Dir>\..</Dir>)"), std::string(R"(<Dir>\Vorna</Dir><Dir>\..</Dir>)"),
          std::string(R"(<Dir>\Vorna\..\..</Dir>)"), std::string(R"(<Dir>\..\Windows</Dir>)"),
          std::string(R"(<Dir>\</Dir><Dir>\</Dir>)"), std::string(R"(<Dir>C:\Windows</Dir>)"),
          std::string(R"(<Dir>\. .</Dir>)"), std::string(R"(<Dir>\*</Dir>)"), tooLong}) {
        // Each round reloads the document; seeds from an earlier round remain, and Put simply
        // rewrites them.
        LoadDoc(Doc(dirs));
        SeedInstallFolders();
        const std::set<std::string> before = Snapshot();
        RemoveAllFolders();
        EXPECT_EQ(Snapshot(), before) << dirs;
    }
}

// Only the item \3\QM-L740 removes its folder. The first level alone, a bare name, a trailing
// separator, '.' or '..' parts, the root and an empty item remove nothing, and the sibling file
// under \3 must stay in every case.
TEST_F(RemovalFiles, StoreItemsMustLieStrictlyBelowTheDriverFolder) {
    WCHAR buf[MAX_PATH];
    DWORD needed = 0;
    // The driver directory of the default environment at level 1; its path is the base of every
    // seeded store file.
    ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(buf), sizeof buf, &needed));
    const std::u16string drivers = buf;
    struct Case {
        const char* item;
        bool removes;
    } cases[] = {{R"(\3\QM-L740)", true}, {R"(\3)", false},       {"3", false},        {R"(\3\)", false},
                 {R"(\..\x64\3)", false},  {R"(\.\3)", false},     {R"(\)", false},      {"", false}};
    for (const Case& c : cases) {
        // Reseeded in each round, because the one removing case deletes the folder.
        Put(drivers + u"\\3\\QM-L740\\QM-L740dr.dll");
        Put(drivers + u"\\3\\Other.dll");
        // A minimal document holding only the store entry, so nothing else in it can steer the
        // removal.
        LoadDoc(std::string("<SERTUP_INFO><STOREXP><Store_Info ID=\"QM-L740P\">") + c.item +
                "</Store_Info></STOREXP></SERTUP_INFO>");
        RemoveStoreItems(drivers.c_str());
        EXPECT_EQ(Exists(drivers + u"\\3\\QM-L740"), !c.removes) << c.item;
        EXPECT_TRUE(Exists(drivers + u"\\3\\Other.dll")) << c.item;
    }
}

// Files the document lists go from each place it names them; unlisted files in the same folders
// stay.
TEST_F(RemovalFiles, PackageFilesGoAndTheFilesBesideThemStay) {
    const std::u16string sys = u"C:\\Windows\\System32\\";
    for (const std::u16string& p :
         {sys + u"vornalm.dll", sys + u"vornatcp.dll", sys + u"keep.dll",
          std::u16string(u"C:\\Windows\\twain_32\\Vorna P\\vornads.ds"), std::u16string(u"C:\\Windows\\twain_32\\Vorna P\\vornads.dat"),
          std::u16string(u"C:\\Windows\\twain_32\\Vorna U\\vornads.ini"), std::u16string(u"C:\\Windows\\twain_32\\Vorna U\\other.ds"),
          std::u16string(u"C:\\Program Files\\Vorna\\QM-L740\\Tools\\StatusMon.exe"),
          std::u16string(u"C:\\Program Files\\Vorna\\QM-L740\\Tools\\keep.exe"), appData_ + u"\\k7184settings.dat",
          appData_ + u"\\vornafax.dat", appData_ + u"\\keep.dat"})
        Put(p);
    // Read-only, yet DeleteUiDataFile is still expected to delete it and return 1.
    SetFileAttributesW((appData_ + u"\\k7184settings.dat").c_str(), FILE_ATTRIBUTE_READONLY);
    winsim::Clock_SetVirtual(true);
    // The document's COPYFILES, TwainFile and Program sections list what these calls are expected
    // to take: the TWAIN files go from both model folders wherever each was seeded, and the tool
    // that was never seeded does not stop the rest.
    DeleteComponentFiles();
    DeleteTwainFiles();
    DeleteProgramFiles();
    // Returns 1 when the file was found and deleted; the repeated call below returns 0 because the
    // file is already gone.
    EXPECT_EQ(DeleteUiDataFile(), 1);
    EXPECT_EQ(DeleteFaxDataFile(), 1);
    EXPECT_EQ(DeleteUiDataFile(), 0);  // already gone
    for (const std::u16string& gone :
         {sys + u"vornalm.dll", sys + u"vornatcp.dll", std::u16string(u"C:\\Windows\\twain_32\\Vorna P\\vornads.ds"),
          std::u16string(u"C:\\Windows\\twain_32\\Vorna P\\vornads.dat"), std::u16string(u"C:\\Windows\\twain_32\\Vorna U\\vornads.ini"),
          std::u16string(u"C:\\Program Files\\Vorna\\QM-L740\\Tools\\StatusMon.exe"), appData_ + u"\\k7184settings.dat",
          appData_ + u"\\vornafax.dat"})
        EXPECT_FALSE(Exists(gone)) << winsim::Narrow(gone);
    for (const std::u16string& kept :
         {sys + u"keep.dll", std::u16string(u"C:\\Windows\\twain_32\\Vorna U\\other.ds"),
          std::u16string(u"C:\\Program Files\\Vorna\\QM-L740\\Tools\\keep.exe"), appData_ + u"\\keep.dat"})
        EXPECT_TRUE(Exists(kept)) << winsim::Narrow(kept);
}

// Data-file names that climb out with '..', are absolute, are empty or name a network share must
// return 0 and leave the files they point at.
TEST_F(RemovalFiles, DataFileNamesThatLeaveApplicationDataDeleteNothing) {
    Put(u"C:\\Users\\User\\AppData\\keep.dat");
    Put(u"C:\\Windows\\System32\\keep.dll");
    for (const char* rest : {"<uidat>..\\keep.dat</uidat><faxdat>C:\\Windows\\System32\\keep.dll</faxdat>",
                             "<uidat></uidat><faxdat>\\\\server\\share\\x.dat</faxdat>"}) {
        LoadDoc(Doc(R"(<Dir>\Vorna</Dir>)", rest));
        EXPECT_EQ(DeleteUiDataFile(), 0) << rest;
        EXPECT_EQ(DeleteFaxDataFile(), 0) << rest;
    }
    EXPECT_TRUE(Exists(u"C:\\Users\\User\\AppData\\keep.dat"));
    EXPECT_TRUE(Exists(u"C:\\Windows\\System32\\keep.dll"));
}

// Only oem*.inf files whose manufacturer section holds the model line exactly, case included, go,
// together with their .PNF file; this holds on both OS major versions tried.
TEST_F(RemovalFiles, OemInfCopiesGoByTheirExactModelLine) {
    const std::u16string inf = u"C:\\Windows\\INF\\";
    for (DWORD major : {10u, 5u}) {
        winsim::Machine_Settings().osMajor = major;
        winsim::Machine_Settings().osMinor = 0;
        const std::string line = "Vorna QM-L740P Series PCL6 = QML740P-LINE\r\n";
        WriteFile(inf + u"oem1.inf", "[Version]\r\nClass=Printer\r\n[Kelmorra]\r\n" + line);
        WriteFile(inf + u"oem1.PNF", "pnf");
        WriteFile(inf + u"oem2.inf", "[Kelmorra]\r\n" + line);
        WriteFile(inf + u"oem3.inf", "[Kelmorra]\r\nVorna QM-L740P Series PCL6 = qml740p-line\r\n");
        WriteFile(inf + u"oem4.inf", "[Acme]\r\nAcme = x\r\n");
        WriteFile(inf + u"keep.inf", "[Kelmorra]\r\n" + line);
        // The INF folder's attributes must be the same after the removal as before it.
        const DWORD folderAttributes = GetFileAttributesW(u"C:\\Windows\\INF");
        EXPECT_EQ(RemoveOemInfFiles(u"Vorna QM-L740P Series PCL6", u""), 0);  // an empty line: no target
        EXPECT_TRUE(Exists(inf + u"oem1.inf"));
        // Returns 0. keep.inf stays although its line matches, because its name lacks the oem
        // prefix, and oem3.inf stays because its line differs only in case.
        EXPECT_EQ(RemoveOemInfFiles(u"Vorna QM-L740P Series PCL6", u"QML740P-LINE"), 0);
        for (const char16_t* gone : {u"oem1.inf", u"oem1.PNF", u"oem2.inf"}) EXPECT_FALSE(Exists(inf + gone)) << major;
        for (const char16_t* kept : {u"oem3.inf", u"oem4.inf", u"keep.inf"}) EXPECT_TRUE(Exists(inf + kept)) << major;
        EXPECT_EQ(GetFileAttributesW(u"C:\\Windows\\INF"), folderAttributes);
        // oem3 and oem4 are deleted by hand, so after both rounds no oem*.inf file is left for the
        // final call.
        for (const char16_t* f : {u"oem3.inf", u"oem4.inf"}) DeleteFileW((inf + f).c_str());
    }
    EXPECT_EQ(RemoveOemInfFiles(u"Vorna QM-L740P Series PCL6", u"QML740P-LINE"), 3);  // no oem*.inf left
}

// DeleteSpoolerComponentFiles is expected to stop a running spooler, delete the language monitor's
// files, drop its monitor entry and start the spooler again, all within a bounded virtual time. A
// stopped spooler is only started, a start-pending one is left alone, and a stop that never ends
// still loses the monitor entry but keeps the files.
TEST_F(RemovalFiles, SpoolerCasesAreBoundedAndAStoppedSpoolerIsStartedAgain) {
    const std::u16string lm = u"C:\\Windows\\System32\\vornalm.dll";
    const std::u16string driverFile = u"C:\\Windows\\System32\\spool\\drivers\\x64\\QM-L740dr.dll";
    const std::u16string monitors = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\";
    // A monitor counts as present while its key under Print\Monitors can be opened for reading.
    auto monitorExists = [&](const char16_t* name) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (monitors + name).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
        RegCloseKey(key);
        return true;
    };
    // stopTimeMs is how long the simulated stop takes, with -1 for never ending, and waitHint is
    // the hint the service reports. calls lists the expected service calls in order, where control
    // code 1 is SERVICE_CONTROL_STOP.
    struct Case {
        const char* what;
        DWORD state;
        long long stopTimeMs;
        DWORD waitHint;
        bool filesGo, monitorGoes;
        std::vector<std::string> calls;
    } cases[] = {
        {"running, stop pending, wait hint 0", SERVICE_RUNNING, 2000, 0, true, true,
         {"control Spooler 1", "start Spooler"}},
        {"running, a wait hint far too long", SERVICE_RUNNING, 3000, 600000, true, true,
         {"control Spooler 1", "start Spooler"}},
        {"already stopped", SERVICE_STOPPED, 0, 0, false, false, {"start Spooler"}},
        {"start pending", SERVICE_START_PENDING, 0, 0, false, false, {}},
        // The start is refused while the stop is still pending.
        {"stop never ends", SERVICE_RUNNING, -1, 1000, false, true, {"control Spooler 1"}},
    };
    winsim::Clock_SetVirtual(true);
    for (const Case& c : cases) {
        // The spooler's definition is found by a case-insensitive name match, then reset to
        // running so the monitor can be added before the case's state is applied.
        winsim::ServiceDefinition spooler;
        for (const auto& s : winsim::Services_List())
            if (lstrcmpiW(winsim::Widen(s.name).c_str(), u"spooler") == 0) spooler = s;
        ASSERT_FALSE(spooler.name.empty());
        spooler.state = SERVICE_RUNNING;
        spooler.stopTimeMs = 0;
        ASSERT_TRUE(winsim::Services_Define(spooler));
        Put(lm);
        Put(driverFile);
        // The monitor is added only when an earlier round removed it.
        if (!monitorExists(u"Vorna Language Monitor")) {
            MONITOR_INFO_2W info = {const_cast<LPWSTR>(u"Vorna Language Monitor"), nullptr, const_cast<LPWSTR>(u"vornalm.dll")};
            ASSERT_TRUE(AddMonitorW(nullptr, 2, reinterpret_cast<BYTE*>(&info))) << c.what;
        }
        spooler.state = c.state;
        spooler.stopTimeMs = c.stopTimeMs;
        // A start time of -1 keeps a start-pending spooler pending for good.
        spooler.startTimeMs = c.state == SERVICE_START_PENDING ? -1 : 0;
        spooler.waitHint = c.waitHint;
        ASSERT_TRUE(winsim::Services_Define(spooler));
        winsim::Services_ClearCalls();
        const ULONGLONG start = GetTickCount64();

        DeleteSpoolerComponentFiles();

        // Even with a 600000 ms wait hint, the whole call must take under 130000 ms of virtual
        // time.
        EXPECT_LT(GetTickCount64() - start, 130000u) << c.what;
        EXPECT_EQ(Exists(lm), !c.filesGo) << c.what;
        EXPECT_EQ(Exists(driverFile), !c.filesGo) << c.what;
        EXPECT_EQ(monitorExists(u"Vorna Language Monitor"), !c.monitorGoes) << c.what;
        EXPECT_TRUE(monitorExists(u"Standard TCP/IP Port")) << c.what;  // the system's own
        EXPECT_EQ(winsim::Services_Calls(), c.calls) << c.what;
        // Skipped when the spooler stays start pending or its stop never ends; in every other case
        // it must be running again.
        if (c.state != SERVICE_START_PENDING && c.stopTimeMs >= 0) {
            EXPECT_EQ(winsim::Services_State(spooler.name), static_cast<DWORD>(SERVICE_RUNNING)) << c.what;
        }
        // Every service handle opened must be closed, including when the start is refused.
        EXPECT_EQ(winsim::Services_OpenHandleCount(), 0u) << c.what;
    }
}

}  // namespace
