// The install engine: the page's progress model, the sequence's steps and
// posts per system and mode, its exits, the device marks, the product keys
// and the closer of the found-new-hardware wizard.
#include <string>
#include <vector>

#include "Install/engine/InstallFailure.h"
#include "Install/engine/InstallFiles.h"
#include "Install/engine/InstallSequence.h"
#include "Install/engine/RegistryEntries.h"
#include "deploy_fixture.h"
#include "platform/windows/uidriver.h"

namespace {

using Names = std::vector<std::string>;

// Ticks alone raise the position in shrinking steps: the first seven give 3 each (21), after the
// jump to 30 each gives 2 up to 60, and past 60 each gives 1 until 95. Milestone returns true only
// when it raises the position: 30 from 21 does, 20 from 40 and 95 at 95 do not. Only the milestone
// 100 goes past the timer's ceiling of 95, and later ticks leave 100 as it is.
TEST(InstallProgressModel, CreepsToNinetyFiveAndOnlyGrows) {
    InstallProgress p;
    struct Step {
        int ticks;      // timer ticks first
        LPARAM milestone;  // then this milestone (-1: none)
        // The value Milestone must return for this step.
        bool moves;
        // The position expected once the step's ticks and milestone are done.
        int position;
    } steps[] = {
        {7, -1, false, 21},  {0, 30, true, 30},   {5, 20, false, 40},  // below the crept position: ignored
        {10, -1, false, 60}, {1, -1, false, 61}, {34, -1, false, 95}, {10, -1, false, 95},  // the timer stops at 95
        {0, 95, false, 95},  {0, 100, true, 100}, {3, -1, false, 100},
    };
    for (const Step& s : steps) {
        for (int i = 0; i < s.ticks; ++i) p.Tick();
        if (s.milestone >= 0) {
            EXPECT_EQ(p.Milestone(s.milestone), s.moves) << s.milestone;
        }
        EXPECT_EQ(p.position, s.position);
    }
    // A model that only ticks reaches 61 after 27 ticks and stops at 95 after 61, the same points
    // the milestone path reached.
    InstallProgress fresh;
    for (int i = 0; i < 27; ++i) fresh.Tick();
    EXPECT_EQ(fresh.position, 61);
    for (int i = 27; i < 61; ++i) fresh.Tick();
    EXPECT_EQ(fresh.position, 95);
}

// The setup document of every Sequence test. There is one INF, queue names for two models and a
// fax name only for QM-L740P. Both models have device texts. The product folder is \Vorna\QM-L740,
// and the uninstaller folder is Uninst, where the install record is written.
const char* kSequenceDoc = R"(<?xml version="1.0" encoding="utf-8"?>
<SERTUP_INFO>
  <INF><Infinpackage ID="PRINTER">Driver\QML740P.inf</Infinpackage></INF>
  <PriName><PriModel ID="QM-L740P">Vorna QM-L740P Series PCL6</PriModel><PriModel ID="QM-L740U">Vorna QM-L740U Series PCL6</PriModel></PriName>
  <FaxName><FaxModel ID="QM-L740P">Vorna QM-L740P Fax</FaxModel></FaxName>
  <DEVICEFLAG><Flag ID="QM-L740P">USBPRINT\VornaQM-L740P7E1A</Flag><Flag ID="QM-L740U">USBPRINT\VornaQM-L740U5C2B</Flag></DEVICEFLAG>
  <CreateFolder><Folder><Dir>\Vorna</Dir><Dir>\QM-L740</Dir></Folder><uisname>Uninst</uisname></CreateFolder>
</SERTUP_INFO>
)";

class Sequence : public DeployTest {
protected:
    void SetUp() override {
        DeployTest::SetUp();
        LoadDoc(kSequenceDoc);
        page_.model = u"QM-L740P";
        // QM-NOFLAG has no device text and no queue name in the document, so it is skipped when
        // devices are marked and when keys are written.
        page_.models = {u"QM-L740P", u"QM-NOFLAG", u"QM-L740U"};
        page_.language = u"French";
        // An empty multifunction type keeps ensureImagingService out of the sequence, which is why
        // most expected call lists start with isPrinterInfPresent.
        g_szMultiFuncType[0] = 0;
        // The headline is the caption of the missing-INF box.
        wcscpy_s16(g_szHeadline, 1024, u"Vorna QM-L740 Series");
    }
    void TearDown() override {
        // These globals outlive the fixture, so they are cleared for the tests that follow.
        g_szMultiFuncType[0] = 0;
        g_szHeadline[0] = 0;
        DeployTest::TearDown();
    }
    // OS ids of the system checks: 7 XP, 9 Vista, 11 Windows 7, 13 Server 2008 R2, 19 Windows 10, 0 unknown.
    static void SetOs(int id) {
        // Only the version fields are set. An id not in the table leaves the machine's previous
        // settings in place.
        auto& s = winsim::Machine_Settings();
        struct V {
            int id;
            DWORD major, minor, type;
        } table[] = {{7, 5, 1, 1}, {9, 6, 0, 1}, {11, 6, 1, 1}, {13, 6, 1, 3}, {19, 10, 0, 1}, {0, 11, 0, 1}};
        for (const V& v : table)
            if (v.id == id) {
                s.osMajor = v.major;
                s.osMinor = v.minor;
                s.productType = v.type;
            }
    }
    // Every step recorded by name (marks with their text); the checks pass,
    // the preparation gives prepareResult.
    InstallSteps Recorder(int prepareResult = 1) {
        InstallSteps s;
        // Builds a step that only appends its name to calls_, for the steps that take an
        // InstallContext and return nothing.
        auto step = [this](const char* name) { return [this, name](InstallContext&) { calls_.push_back(name); }; };
        // Returns imaging_, so a test can make the imaging check fail by setting it to 0.
        s.ensureImagingService = [this] { calls_.push_back("ensureImagingService"); return imaging_; };
        s.isPrinterInfPresent = [this] { calls_.push_back("isPrinterInfPresent"); return infPresent_; };
        s.prepareInstallFiles = [this, prepareResult](InstallContext&) {
            calls_.push_back("prepareInstallFiles");
            return prepareResult;
        };
        s.writePrinterRegistry = step("writePrinterRegistry");
        s.installScannerByPnp = step("installScannerByPnp");
        s.installScannerByDifx = step("installScannerByDifx");
        s.installPushScanMonitor = step("installPushScanMonitor");
        s.preinstallPrinterPackages = step("preinstallPrinterPackages");
        s.installUsbDriverPackages = step("installUsbDriverPackages");
        s.installPrinterQueue = step("installPrinterQueue");
        s.installEwsDevice = step("installEwsDevice");
        s.installFaxByDifx = step("installFaxByDifx");
        s.installFaxByPnp = step("installFaxByPnp");
        s.installFaxQueue = step("installFaxQueue");
        // Each mark is recorded with its device text, so the tests can check which models were
        // marked and in what order.
        s.markDevicesForReinstall = [this](const WCHAR* t) { calls_.push_back("mark " + winsim::Narrow(t)); };
        s.setDefaultInstalledPrinter = step("setDefaultInstalledPrinter");
        s.writeUninstallEntry = [this](const WCHAR* m) { calls_.push_back("writeUninstallEntry " + winsim::Narrow(m)); };
        s.createStartMenuShortcuts = [this](const WCHAR* m, const WCHAR* pf, const WCHAR* l) {
            calls_.push_back("createStartMenuShortcuts " + winsim::Narrow(m) + "|" + winsim::Narrow(pf) + "|" +
                             winsim::Narrow(l));
            // The shortcut step reports 0 here. None of the tests checks what the sequence does
            // with that value.
            return 0;
        };
        s.startPostInstallPrograms = [this] { calls_.push_back("startPostInstallPrograms"); };
        // Sleeps are recorded instead of waited, so the pauses in the sequence show up as "sleep
        // 100" and "sleep 150".
        s.sleep = [this](DWORD ms) { calls_.push_back("sleep " + std::to_string(ms)); };
        return s;
    }
    Names calls_;
    // Both checks pass unless a test changes these.
    int imaging_ = 1, infPresent_ = 1;
};

TEST_F(Sequence, StepsPostsAndMarksPerSystemAndMode) {
    // Only the models other than the selected one are marked, each by its device text and again
    // with "_Fax". QM-NOFLAG is absent because it has no text.
    const Names kOthersMarked = {"mark USBPRINT\\VornaQM-L740U5C2B", "mark USBPRINT\\VornaQM-L740U5C2B_Fax"};
    // On the network branch of the package-install systems, the selected model is marked as well,
    // in the order the document lists them.
    const Names kAllMarked = {"mark USBPRINT\\VornaQM-L740P7E1A", "mark USBPRINT\\VornaQM-L740P7E1A_Fax",
                              "mark USBPRINT\\VornaQM-L740U5C2B", "mark USBPRINT\\VornaQM-L740U5C2B_Fax"};
    struct Case {
        int os;
        int mode;
        Names branch;
        const Names* marks;
    } cases[] = {
        {7, INSTALL_MODE_USB, {"installScannerByPnp", "installPushScanMonitor", "installEwsDevice", "installPrinterQueue", "installFaxByPnp"}, &kOthersMarked},
        {7, INSTALL_MODE_NETWORK, {"installScannerByPnp", "installPushScanMonitor", "installEwsDevice", "installPrinterQueue", "installFaxQueue"}, &kOthersMarked},
        {9, INSTALL_MODE_NETWORK, {"installScannerByPnp", "installPushScanMonitor", "installEwsDevice", "installPrinterQueue", "installFaxQueue"}, &kOthersMarked},
        {13, INSTALL_MODE_USB, {"installScannerByPnp", "installPushScanMonitor", "installEwsDevice", "installPrinterQueue", "installFaxByPnp"}, &kOthersMarked},
        {11, INSTALL_MODE_USB, {"installScannerByDifx", "installPushScanMonitor", "preinstallPrinterPackages", "installUsbDriverPackages", "installFaxByDifx"}, &kOthersMarked},
        {11, INSTALL_MODE_NETWORK, {"installScannerByDifx", "installPushScanMonitor", "preinstallPrinterPackages", "installPrinterQueue", "installEwsDevice", "installFaxQueue"}, &kAllMarked},
        {19, INSTALL_MODE_USB, {"installScannerByDifx", "installPushScanMonitor", "preinstallPrinterPackages", "installUsbDriverPackages", "installFaxByDifx"}, &kOthersMarked},
        {19, INSTALL_MODE_NETWORK, {"installScannerByDifx", "installPushScanMonitor", "preinstallPrinterPackages", "installPrinterQueue", "installEwsDevice", "installFaxQueue"}, &kAllMarked},
        {0, INSTALL_MODE_USB, {"installScannerByDifx", "installPushScanMonitor", "preinstallPrinterPackages", "installUsbDriverPackages", "installFaxByDifx"}, &kOthersMarked},
        {0, INSTALL_MODE_NETWORK, {"installScannerByDifx", "installPushScanMonitor", "preinstallPrinterPackages", "installPrinterQueue", "installEwsDevice", "installFaxQueue"}, &kAllMarked},
    };
    for (const Case& c : cases) {
        SetOs(c.os);
        page_.installMode = c.mode;
        calls_.clear();
        posts_.clear();
        // 1 is a finished install.
        EXPECT_EQ(RunInstallSequence(page_, Recorder()), 1);
        // Every system and mode shares the same head of the sequence, and the branch follows it.
        Names want = {"isPrinterInfPresent", "prepareInstallFiles", "writePrinterRegistry"};
        want.insert(want.end(), c.branch.begin(), c.branch.end());
        want.push_back("sleep 100");
        want.insert(want.end(), c.marks->begin(), c.marks->end());
        // The uninstall entry and the shortcuts use the selected model. The shortcuts also get the
        // program files folder and the page's language.
        for (const char* tail : {"setDefaultInstalledPrinter", "writeUninstallEntry QM-L740P",
                                 "createStartMenuShortcuts QM-L740P|C:\\Program Files|French",
                                 "startPostInstallPrograms", "sleep 150"})
            want.push_back(tail);
        EXPECT_EQ(calls_, want) << "os " << c.os << " mode " << c.mode;
        // The page gets the milestones 3, 30, 95 and 100, then INSTALL_DONE with 0 for success.
        EXPECT_EQ(posts_, (std::vector<std::pair<WPARAM, LPARAM>>{{INSTALL_PROGRESS, 3}, {INSTALL_PROGRESS, 30},
                                                                  {INSTALL_PROGRESS, 95}, {INSTALL_PROGRESS, 100},
                                                                  {INSTALL_DONE, 0}}));
        // Driver-package install is chosen for exactly the systems that take the DIFx branch:
        // Windows 7, Windows 10 and the unknown id 0.
        EXPECT_EQ(UseDriverPackageInstall(), c.os == 11 || c.os == 19 || c.os == 0 ? 1 : 0) << c.os;
    }
    // A model without a device text is only traced, and the install still succeeds.
    EXPECT_TRUE(TraceHas("no device text for model QM-NOFLAG"));
}

// The checks before anything is made tell the person why and end the
// install as failed on the page's thread (no exit from the engine's).
TEST_F(Sequence, ChecksAtTheStartEndTheInstallAsFailed) {
    struct Case {
        const char* name;
        bool multifunction;
        int imaging, inf;
        std::u16string language;
        Names calls;
        std::u16string text, caption;
        UINT style;
    } cases[] = {
        {"imaging service", true, 0, 1, u"Arabic", {"ensureImagingService"},
         u"为了不影响您使用扫描功能，请在安装“桌面体验”功能，并开启WIA服务后再安装扫描仪驱动。",
         u"Halvik K4783-K4837-K4873 Series", MB_OK | MB_RIGHT | MB_RTLREADING},
        {"missing INF", false, 0, 0, u"English", {"isPrinterInfPresent"}, u"QML740P.inf不存在", u"Vorna QM-L740 Series",
         MB_ICONWARNING},
        {"missing INF, multifunction", true, 1, 0, u"Hebrew", {"ensureImagingService", "isPrinterInfPresent"},
         u"QML740P.inf不存在", u"Vorna QM-L740 Series", MB_ICONWARNING | MB_RIGHT | MB_RTLREADING},
    };
    for (const Case& c : cases) {
        wcscpy_s16(g_szMultiFuncType, 256, c.multifunction ? u"1" : u"0");
        imaging_ = c.imaging;
        infPresent_ = c.inf;
        page_.language = c.language;
        // A made-up window handle, used only to check that the box's owner is the page's window.
        page_.hwnd = reinterpret_cast<HWND>(0x4321);
        calls_.clear();
        posts_.clear();
        winsim::MessageBox_Clear();
        // 0 is a failed install. The sequence stops at the check that failed, as the calls show.
        EXPECT_EQ(RunInstallSequence(page_, Recorder()), 0) << c.name;
        EXPECT_EQ(calls_, c.calls) << c.name;
        // A failed check still ends the page: after the first milestone, INSTALL_DONE is posted
        // with 1.
        EXPECT_EQ(posts_, (std::vector<std::pair<WPARAM, LPARAM>>{{INSTALL_PROGRESS, 3}, {INSTALL_DONE, 1}})) << c.name;
        auto boxes = winsim::MessageBox_Records();
        ASSERT_EQ(boxes.size(), 1u) << c.name;
        EXPECT_EQ(boxes[0].text, c.text) << c.name;
        EXPECT_EQ(boxes[0].caption, c.caption) << c.name;
        EXPECT_EQ(boxes[0].style, c.style) << c.name;
        EXPECT_EQ(boxes[0].owner, page_.hwnd) << c.name;
    }
}

// A failed install without a working uninstaller takes back what it
// placed, each claim of what went dropped from the record; what it cannot
// take back (a file another program holds open) is named, stays claimed by
// the record (done again) and keeps the record.
TEST_F(Sequence, ATakeBackThatLeavesAFileNamesItAndKeepsItsClaim) {
    // The product folder is Program Files joined with the document's Dir entries. The file made is
    // held open, and gone sits in the Tools subfolder.
    const std::u16string folder = u"C:\\Program Files\\Vorna\\QM-L740", made = folder + u"\\kept.dat",
                         tools = folder + u"\\Tools", gone = tools + u"\\gone.dat";
    WriteFile(u"C:\\Pkg\\kept.dat", "data");
    HANDLE held = INVALID_HANDLE_VALUE;
    InstallSteps steps = Recorder();
    steps.prepareInstallFiles = [&](InstallContext&) {
        CreateFolderPath(folder);
        EXPECT_TRUE(CopyFileWithRetry(u"C:\\Pkg\\kept.dat", made));
        EnsureFolder(tools);
        EXPECT_TRUE(CopyFileWithRetry(u"C:\\Pkg\\kept.dat", gone));
        // With FILE_SHARE_READ alone, the open handle does not allow deleting, so the take-back
        // cannot remove made.
        held = CreateFileW(made.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(held, INVALID_HANDLE_VALUE);
        // Marks the install as failed, and returning 0 fails the preparation, which starts the
        // take-back.
        InstallFailure_Note(u"a later copy", ERROR_DISK_FULL);
        return 0;
    };
    winsim::MessageBox_Clear();
    EXPECT_EQ(RunInstallSequence(page_, steps), 0);
    // The handle is held until the sequence has returned, so it is open for the whole take-back.
    CloseHandle(held);
    EXPECT_EQ(posts_.back(), (std::pair<WPARAM, LPARAM>{INSTALL_DONE, 1}));
    EXPECT_TRUE(Exists(made));
    EXPECT_TRUE(TraceHas("install: stays after the take-back: file " + winsim::Narrow(made)));
    const auto boxes = winsim::MessageBox_Records();
    ASSERT_FALSE(boxes.empty());
    // The box names its kind in the strings' language (the program's own
    // table here: "文件", a file).
    EXPECT_NE(boxes.back().text.find(u"\n文件 " + made), std::u16string::npos) << winsim::Narrow(boxes.back().text);
    // The record lives in the uninstaller folder: System32 joined with the document's folder and
    // uisname.
    const std::string record = Read(u"C:\\Windows\\System32\\Vorna\\QM-L740\\Uninst\\InstallRecord.txt");
    // The claim carries the file's size and the SHA-256 of its bytes, done.
    EXPECT_NE(record.find("\nfile=4:3a6eb0790f39ac87c94f3856b2dd2c5d110e6811602261a9a923d3bb23adc8b7 " +
                          winsim::Narrow(made) + "\r\n"),
              std::string::npos)
        << record;
    // The file that was not held, and the folder that held it, are both removed, and neither keeps
    // a claim in the record.
    EXPECT_FALSE(Exists(gone));
    EXPECT_FALSE(Exists(tools));
    for (const std::u16string& went : {gone, tools})
        EXPECT_EQ(record.find(" " + winsim::Narrow(went) + "\r\n"), std::string::npos) << record;
}

// An install whose last record write fails ends as failed, its uninstaller
// in place; the box of its end (what it left to another program) shows once.
TEST_F(Sequence, ALastRecordWriteThatFailsShowsTheEndsBoxesOnce) {
    std::string doc = kSequenceDoc;
    const std::string name = "<uisname>Uninst</uisname>";
    // Naming an uninstaller executable in the document lets the install count its uninstaller as
    // working once that file is copied.
    doc.insert(doc.find(name) + name.size(), "<uisexe>Uninst.exe</uisexe>");
    LoadDoc(doc);
    const std::u16string uninst = u"C:\\Windows\\System32\\Vorna\\QM-L740\\Uninst";
    InstallSteps steps = Recorder();
    steps.prepareInstallFiles = [&](InstallContext&) {
        // Both uninstaller files are in place before the later failure.
        EXPECT_TRUE(CopyFileWithRetry(u"C:\\Pkg\\own.dll", uninst + u"\\SetupCFG.xml"));
        EXPECT_TRUE(CopyFileWithRetry(u"C:\\Pkg\\own.dll", uninst + u"\\Uninst.exe"));
        return 1;
    };
    // Another program's start-up value of the product's name.
    HKEY run = nullptr;
    // The Run value is made before the install, so it belongs to another program.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &run, nullptr),
              ERROR_SUCCESS);
    const std::u16string other = u"other.exe";
    RegSetValueExW(run, u"VornaMonitor", 0, REG_SZ, reinterpret_cast<const BYTE*>(other.c_str()),
                   static_cast<DWORD>((other.size() + 1) * 2));
    RegCloseKey(run);
    // Runs after everything else in the sequence, so the failure comes at the last record write.
    steps.startPostInstallPrograms = [&] {
        // Ours is not written; then the record can no longer be written.
        SetRunValue(u"VornaMonitor", u"\"C:\\mine.exe\"");
        // A directory at the path of the record's temporary file keeps the new record from being
        // written.
        std::filesystem::create_directories(Host(uninst + u"\\InstallRecord.txt.new"));
    };
    winsim::MessageBox_Clear();
    EXPECT_EQ(RunInstallSequence(page_, steps), 0);
    EXPECT_EQ(posts_.back(), (std::pair<WPARAM, LPARAM>{INSTALL_DONE, 1}));
    size_t leftBoxes = 0;
    // (Its kind in the program's own table: "启动项", a start-up value.)
    for (const auto& box : winsim::MessageBox_Records()) leftBoxes += box.text.find(u"启动项 VornaMonitor") != std::u16string::npos;
    // The start-up value left to the other program is named in exactly one box, not once per
    // failure path.
    EXPECT_EQ(leftBoxes, 1u);
    // Removes the blocking directory so it does not reach later tests.
    std::filesystem::remove_all(Host(uninst + u"\\InstallRecord.txt.new"));
}

TEST_F(Sequence, FailedPreparationStillEndsThePage) {
    // A preparation that returns 0 stops the sequence before the registry step. The page still
    // gets INSTALL_DONE with 1.
    EXPECT_EQ(RunInstallSequence(page_, Recorder(0)), 0);
    EXPECT_EQ(calls_, (Names{"isPrinterInfPresent", "prepareInstallFiles"}));
    EXPECT_EQ(posts_, (std::vector<std::pair<WPARAM, LPARAM>>{{INSTALL_PROGRESS, 3}, {INSTALL_DONE, 1}}));
}

// HKLM values of a product key ("" when missing).
std::u16string KeyValue(const std::u16string& key, const char16_t* name) {
    HKEY h = nullptr;
    // Returns "<no key>" when the key cannot be opened and "<no value>" when the value cannot be
    // read, so tests can tell the two apart.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return u"<no key>";
    WCHAR data[512] = {};
    // cb is counted in bytes, so it covers the whole 512-character buffer. The zeroed buffer ends
    // a shorter string.
    DWORD cb = sizeof data, type = 0;
    LONG r = RegQueryValueExW(h, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &cb);
    RegCloseKey(h);
    return r == ERROR_SUCCESS ? std::u16string(data) : u"<no value>";
}

TEST_F(Sequence, ProductKeysPerQueueWithTheAddressOfTheFirstPrinter) {
    page_.langSuffix = u"fr";
    struct Case {
        std::u16string model, address;
        bool faxKey;
    } cases[] = {
        {u"QM-L740P", u"", true},             // USB: no printer chosen, an empty address
        {u"QM-L740U", u"192.0.2.7", false},   // no fax name for the model: no fax key
    };
    for (const Case& c : cases) {
        // The fax key is deleted first, so the second case shows that nothing writes it for
        // QM-L740U.
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"Software\\Vorna QM-L740P Fax");
        page_.model = c.model;
        page_.firstAddress = c.address;
        WritePrinterRegistry(page_);
        // Both queue keys get the address of the first chosen printer, the page's language and the
        // suffix, whichever model is selected.
        for (const char16_t* queue : {u"Software\\Vorna QM-L740P Series PCL6", u"Software\\Vorna QM-L740U Series PCL6"}) {
            EXPECT_EQ(KeyValue(queue, u"IP"), c.address);
            EXPECT_EQ(KeyValue(queue, u"Language"), u"French");
            EXPECT_EQ(KeyValue(queue, u"Suffix"), u"fr");
        }
        // Only QM-L740P has a fax name in the document, so only that case writes a fax key.
        EXPECT_EQ(KeyValue(u"Software\\Vorna QM-L740P Fax", u"IP"), c.faxKey ? c.address : u"<no key>");
    }
    // QM-NOFLAG has no queue name, so no key is made under its bare name either.
    EXPECT_EQ(KeyValue(u"Software\\QM-NOFLAG", u"IP"), u"<no key>");
}

// A top-level window that counts the WM_CLOSE it gets and stays open.
int g_closes = 0;
LRESULT CALLBACK CountingProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    // WM_CLOSE is counted and swallowed. DefWindowProcW never sees it, so the window stays open
    // and can be found again.
    if (msg == WM_CLOSE) {
        ++g_closes;
        return 0;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

TEST_F(Sequence, CloserLooksOnlyForAMultifunctionModelInTheDisplayLanguage) {
    // With the virtual clock, the closer's waits pass instantly, and the elapsed ticks count its
    // rounds.
    winsim::Clock_SetVirtual(true);
    WNDCLASSW wc{};
    wc.lpfnWndProc = CountingProc;
    wc.lpszClassName = u"closer test";
    RegisterClassW(&wc);
    struct Case {
        const char16_t* type;
        LANGID display;
        const char16_t* title;
        int closes;
    } cases[] = {
        {u"0", 0x0409, u"Found New Hardware Wizard", 0},
        {u"1", 0x0409, u"Found New Hardware Wizard", 2},
        {u"1", 0x0419, u"Мастер установки нового оборудования", 2},
        {u"1", 0x0804, u"找到新的硬件向导", 2},
        {u"1", 0x0419, u"Found New Hardware Wizard", 0},  // Russian Windows: the English title is not sought
    };
    for (const Case& c : cases) {
        wcscpy_s16(g_szMultiFuncType, 256, c.type);
        winsim::Machine_Settings().userUiLangId = c.display;
        // The page's language is English in every case, so only the display language decides which
        // title is sought.
        page_.language = u"English";  // the wizard's own language plays no part
        HWND w = CreateWindowExW(0, u"closer test", c.title, WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                 nullptr);
        ASSERT_NE(w, nullptr);
        g_closes = 0;
        // Records the start time so the rounds can be counted from the elapsed ticks.
        ULONGLONG start = GetTickCount64();
        EXPECT_EQ(CloseHardwareWizard(), c.closes) << winsim::Narrow(c.title);
        EXPECT_EQ(g_closes, c.closes);
        // Two closes take two rounds; without a window the 50 rounds run out.
        ULONGLONG rounds = (GetTickCount64() - start) / 150;
        // Type "0" returns without a round. Otherwise there is one round per close, or all 50
        // rounds when nothing matched.
        EXPECT_EQ(rounds, c.type[0] == u'0' ? 0u : c.closes ? 2u : 50u) << winsim::Narrow(c.title);
        // The window is destroyed here, because its procedure never lets WM_CLOSE destroy it.
        DestroyWindow(w);
    }
    UnregisterClassW(u"closer test", nullptr);
    winsim::Clock_SetVirtual(false);
}

}  // namespace
