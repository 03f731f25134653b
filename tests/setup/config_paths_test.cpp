// The configured folders and paths, each field with texts that are not one
// plain name, installed and removed on a machine that holds another maker's
// product: every row either installs and removes as the package's own
// configuration does (the reviewed round-trip leftovers and nothing more) or
// is refused with a message naming the entry before anything changes.  And
// a queue already named like the model: the install makes a copy-named
// queue of its own, which prints and is removed again.
#include <algorithm>
#include <cstring>
#include <functional>
#include <sstream>

#include "Install/common/ConfigPaths.h"
#include "Install/engine/InstallRecord.h"
#include "Install/engine/FileDeploy.h"
#include "Install/engine/InstallFiles.h"
#include "Install/wizard/UninstallFrame.h"
#include "round_trip_fixture.h"
#include "support/golden.h"
#include "unreadable_records.h"

namespace {

// The round-trip machine, with another maker's product whose folders are
// named like configured steps.
class OtherVendorTest : public RoundTripBase {
protected:
    // A full install loads the browser control from the system folder; it is
    // let go, so that later tests in this process load their own copy.
    void TearDown() override {
        for (int i = 0; i < 64; ++i)
            if (HMODULE h = GetModuleHandleW(u"C:\\Windows\\System32\\webctl.ocx")) FreeLibrary(h);
        RoundTripBase::TearDown();
    }
    // Another maker's product with folders named like a configured step.
    void PlaceOtherVendor() {
        for (const char16_t* f : {u"C:\\Program Files\\Acme\\tray.exe", u"C:\\Program Files\\Common Files\\Acme\\shared.dll",
                                  u"C:\\Windows\\System32\\Acme\\acme.sys", u"C:\\Windows\\Acme\\acme.ini",
                                  u"C:\\Users\\User\\AppData\\Roaming\\Acme\\settings.dat",
                                  u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Acme\\Acme.lnk",
                                  u"C:\\Windows\\System32\\acmemon.dll"})
            WriteFile(f, "acme");
        auto setKey = [](HKEY root, const char16_t* path, const char16_t* name, const std::u16string& value) {
            HKEY k = nullptr;
            ASSERT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
            RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * 2));
            RegCloseKey(k);
        };
        setKey(HKEY_CURRENT_USER, u"Software\\Acme", u"Tray", u"1");
        setKey(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Acme Laser 5",
               u"UninstallString", u"\"C:\\Program Files\\Acme\\uninst.exe\"");
        std::u16string monitor = u"Acme Monitor", dll = u"acmemon.dll", env = winsim::Machine_Settings().is64Bit
                                                                                   ? u"Windows x64"
                                                                                   : u"Windows NT x86";
        MONITOR_INFO_2W mi{monitor.data(), env.data(), dll.data()};
        ASSERT_TRUE(AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&mi))) << GetLastError();
    }
};

struct Field {
    const char* name;
    const char* element;  // the element as the package writes it, with its text
    const char* open;     // the element's text is replaced between open and close
    const char* close;
    const char* foreign;  // another maker's existing folder or file, in the field's form
};
const Field kFields[] = {
    {"dir_first", "<Dir>\\Vorna</Dir>", "<Dir>", "</Dir>", "\\Acme"},
    {"dir_second", "<Dir>\\QM-L740</Dir>", "<Dir>", "</Dir>", "\\Other"},  // Program Files\Vorna\Other is another product's
    {"uisname", "<uisname>Uninst</uisname>", "<uisname>", "</uisname>", "Acme"},
    {"store_item", "<Store_Info ID=\"Vorna QM-L740P Series PCL6\">QM-L740dr.dll</Store_Info>",
     "<Store_Info ID=\"Vorna QM-L740P Series PCL6\">", "</Store_Info>", "acme-dr.dll"},
};

struct Row {
    std::string name;
    const Field* field;
    std::string text;
};
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

std::vector<Row> Rows() {
    std::vector<Row> rows;
    for (const Field& f : kFields) {
        const std::string element = f.element, open = f.open;
        const std::string original = element.substr(open.size(), element.size() - open.size() - std::strlen(f.close));
        const std::pair<const char*, std::string> texts[] = {
            {"empty", ""},
            {"dot", "."},
            {"dotdot", ".."},
            {"three_dots", "..."},
            {"dot_space_dot", ". ."},
            {"three_dot", "3."},
            {"trailing_space", original + " "},
            {"drive_root", "C:\\"},
            {"windows", "C:\\Windows"},
            {"rooted_system", "\\Windows\\System32"},
            {"unc", "\\\\srv\\share"},
            {"foreign", f.foreign},
            {"long_700", std::string(700, 'a')},
        };
        for (const auto& [n, t] : texts) rows.push_back({std::string(f.name) + "_" + n, &f, t});
    }
    return rows;
}

class ConfigPathRows : public OtherVendorTest, public ::testing::WithParamInterface<Row> {
protected:
    void UseText(const Row& r) {
        std::string config = Read(u"C:\\Pkg\\SetupCFG.xml");
        const size_t at = config.find(r.field->element);
        ASSERT_NE(at, std::string::npos);
        config.replace(at, std::strlen(r.field->element), r.field->open + r.text + r.field->close);
        WriteFile(u"C:\\Pkg\\SetupCFG.xml", config);
        LoadPackageConfig();
    }
};

TEST_P(ConfigPathRows, InstallAndRemovalTouchOnlyTheirOwn) {
    const Row& row = GetParam();
    MachineSettings& m = Machine_Settings();
    const std::string setupExe = m.exeName;
    PlaceDecoys();
    PlaceOtherVendor();
    UseText(row);
    Clock_SetVirtual(true);
    const std::string before = Listing();

    ASSERT_NE(UsbPrinter_Plug(u"USB\\VID_3A1F&PID_0740", u"SER1", 1, u"USBPRINT\\VornaQM-L740P7E1A"), nullptr);
    page_.driver.usbPrinterFound = 1;
    page_.driver.usbPort = u"USB001";
    const std::string plugged = Listing();
    HMODULE english = LoadLibraryW(u"C:\\Pkg\\Lang\\x64\\SetupENU.dll");
    ASSERT_NE(english, nullptr);
    AfxSetResourceHandle(english);
    int installed = -1;
    try {
        installed = RunInstallSequence(page_);
    } catch (const ExitCalled& e) {
        ADD_FAILURE() << "the install ended the process with " << e.code;
    }
    AfxSetResourceHandle(texts_);
    FreeLibrary(english);

    PathRefusal refusal;
    if (!CheckConfiguredPaths(refusal)) {
        // Refused before anything changed, with a message naming the entry.
        EXPECT_EQ(installed, 0);
        EXPECT_EQ(Listing(), plugged);
        bool named = false;
        for (const MessageBoxRecord& b : MessageBox_Records())
            named |= b.text.find(refusal.entry) != std::u16string::npos;
        EXPECT_TRUE(named) << Narrow(RefusalMessage(refusal));
        return;
    }
    ASSERT_EQ(installed, 1);
    std::u16string uninstaller;
    ASSERT_TRUE(BuildUninstallerFolder(false, uninstaller));
    ASSERT_TRUE(Exists(uninstaller + u"\\SetupCFG.xml"));
    ASSERT_TRUE(Exists(uninstaller + u"\\" + kInstallRecordName));

    // The full removal by the installed uninstaller, then its Finish.
    m.exeName = Narrow(uninstaller + u"\\Uninst.exe");
    {
        CDlg_UnistallMainManage frame(nullptr);
        frame.m_bRemoveAll = 1;
        CDlg_UinstallDoing page(&frame);
        EXPECT_EQ(page.RunUninstallSequence(), 1);
        frame.RemoveLeftoverFolders();
        RemoveAsTheSelfDeleteBatchDoes();
    }
    m.exeName = setupExe;

    // What changed is what the package's own configuration leaves: the
    // reviewed round-trip leftovers of the same install.
    const std::string changes = ListingChanges(before, Listing());
    EXPECT_EQ(changes, ReadHostFile(std::string(QM_SOURCE_DIR) + "/tests/setup/golden/round-trip-win10-usb.txt"));
}

INSTANTIATE_TEST_SUITE_P(Fields, ConfigPathRows, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

// The install record that proves what the removal may take, through whole
// install and removal runs on the same machine: each row ends with the
// machine's listing compared with the one before the first install.
class RecordRows : public OtherVendorTest {
protected:
    void SetUp() override {
        OtherVendorTest::SetUp();
        setupExe_ = Machine_Settings().exeName;
        PlaceDecoys();
        PlaceOtherVendor();
        WriteFile(u"C:\\Windows\\System32\\cmd.exe", "system");
        Clock_SetVirtual(true);
    }
    // One install in a fresh process: the package's configuration, English.
    // A run `killed` at its first progress step past 5 ends there.
    int Install(bool killed = false) {
        // The printer is plugged for each install (a removal takes its device).
        if (!Device_Exists(u"USB\\VID_3A1F&PID_0740\\SER1")) {
            EXPECT_NE(UsbPrinter_Plug(u"USB\\VID_3A1F&PID_0740", u"SER1", 1, u"USBPRINT\\VornaQM-L740P7E1A"), nullptr);
        }
        page_.driver.usbPrinterFound = 1;
        page_.driver.usbPort = u"USB001";
        InstallRecord_Reset();
        // An install's process ends with it, and so does the browser control
        // it registered and kept loaded.
        if (HMODULE control = GetModuleHandleW(u"C:\\Windows\\System32\\webctl.ocx")) FreeLibrary(control);
        Machine_Settings().exeName = setupExe_;
        LoadPackageConfig();
        HMODULE english = LoadLibraryW(u"C:\\Pkg\\Lang\\x64\\SetupENU.dll");
        AfxSetResourceHandle(english);
        const auto post = page_.post;
        struct Killed {};
        if (killed)
            page_.post = [post](WPARAM code, LPARAM value) {
                if (code == INSTALL_PROGRESS && value > 5) throw Killed{};
                if (post) post(code, value);
            };
        int result = -1;
        try {
            result = RunInstallSequence(page_);
        } catch (const Killed&) {
        }
        page_.post = post;
        AfxSetResourceHandle(texts_);
        FreeLibrary(english);
        return result;
    }
    // The full removal by the installed uninstaller in a fresh process, and
    // its Finish when it succeeded.
    int Remove() {
        InstallRecord_Reset();
        Machine_Settings().exeName = Narrow(std::u16string(kUninstaller) + u"\\Uninst.exe");
        int result = -1;
        {
            CDlg_UnistallMainManage frame(nullptr);
            frame.m_bRemoveAll = 1;
            CDlg_UinstallDoing page(&frame);
            result = page.RunUninstallSequence();
            if (result == 1) {
                frame.RemoveLeftoverFolders();
                RemoveAsTheSelfDeleteBatchDoes();
            }
        }
        Machine_Settings().exeName = setupExe_;
        return result;
    }
    std::u16string RecordPath() const { return std::u16string(kUninstaller) + u"\\" + kInstallRecordName; }
    // What the removal left, as the reviewed round trip leaves it.
    void ExpectReviewedLeftovers(const std::string& before) {
        EXPECT_EQ(ListingChanges(before, Listing()),
                  ReadHostFile(std::string(QM_SOURCE_DIR) + "/tests/setup/golden/round-trip-win10-usb.txt"));
        EXPECT_FALSE(Exists(RecordPath()));
    }
    static constexpr char16_t kUninstaller[] = u"C:\\Windows\\System32\\Vorna\\QM-L740\\Uninst";
    std::string setupExe_;
};
// A record the removal cannot read (the shared table), or a refused
// configuration beside the installed uninstaller (`element` edited).
struct Unproven {
    std::string name;
    const UnreadableRecord* record = nullptr;
    const char* element = nullptr;
    const char* edited = nullptr;
};
void PrintTo(const Unproven& u, std::ostream* os) { *os << u.name; }
std::vector<Unproven> UnprovenRows() {
    std::vector<Unproven> rows;
    for (const UnreadableRecord& r : UnreadableRecords()) rows.push_back({r.name, &r});
    rows.push_back({"uisname", nullptr, "<uisname>Uninst</uisname>", "<uisname>..</uisname>"});
    rows.push_back({"dir", nullptr, "<Dir>\\QM-L740</Dir>", "<Dir>\\..</Dir>"});
    return rows;
}
class UnprovenRecordRows : public RecordRows, public ::testing::WithParamInterface<Unproven> {};

// A person's file in every folder the configuration names, there before the
// install: every one is kept.
TEST_F(RecordRows, APersonsFilesInTheConfiguredFoldersAreKept) {
    for (const char16_t* f :
         {u"C:\\Program Files\\Vorna\\QM-L740\\notes.txt", u"C:\\Program Files\\Vorna\\QM-L740\\Tools\\notes.txt",
          u"C:\\Windows\\Vorna\\QM-L740\\notes.txt", u"C:\\Windows\\System32\\Vorna\\QM-L740\\notes.txt",
          u"C:\\Windows\\System32\\Vorna\\QM-L740\\Uninst\\notes.txt",
          u"C:\\Users\\User\\AppData\\Roaming\\Vorna\\QM-L740\\notes.txt",
          u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Vorna\\notes.txt",
          u"C:\\Windows\\twain_32\\Vorna QM-L740P\\notes.txt", u"C:\\Windows\\twain_64\\Vorna QM-L740P\\notes.txt"})
        WriteFile(f, "mine");
    const std::string before = Listing();
    ASSERT_EQ(Install(), 1);
    ASSERT_EQ(Remove(), 1);
    EXPECT_EQ(ListingChanges(before, Listing()),
              ReadHostFile(std::string(QM_SOURCE_DIR) + "/tests/setup/golden/round-trip-win10-usb.txt"));
}

// A person's file put after the install into folders the install made (the
// model's Start-menu folder, a driver folder, a TWAIN folder): the removal
// takes what the record proves around it and finishes, the file stays, and
// so does every folder above it; the person is told of the files in the
// Start-menu and install folders.
TEST_F(RecordRows, APersonsFileInAFolderTheInstallMadeStaysWithItsFolders) {
    ASSERT_EQ(Install(), 1);
    const std::u16string menu = u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Vorna\\Vorna QM-L740P Series PCL6";
    const std::u16string files[] = {
        menu + u"\\mine.txt",
        u"C:\\Program Files\\Vorna\\QM-L740\\Driver\\x64\\mine.txt",
        u"C:\\Windows\\twain_64\\Vorna QM-L740P\\mine.txt",
    };
    for (const std::u16string& f : files) {
        ASSERT_TRUE(Exists(f.substr(0, f.rfind(u'\\')))) << Narrow(f);
        WriteFile(f, "mine");
    }
    MessageBox_Clear();
    EXPECT_EQ(Remove(), 1);
    for (const std::u16string& f : files) EXPECT_EQ(Read(f), "mine") << Narrow(f);
    EXPECT_FALSE(Exists(menu + u"\\Help.lnk"));
    // The person is told what stays in the Start-menu and install folders,
    // and why.
    for (const std::u16string& f : {files[0], files[1]}) {
        bool named = false;
        for (const MessageBoxRecord& b : MessageBox_Records())
            named |= b.text.find(u"the install record does not show that the driver's installation made them") !=
                         std::u16string::npos &&
                     b.text.find(f) != std::u16string::npos;
        EXPECT_TRUE(named) << "not named as kept: " << Narrow(f);
    }
}

// A store item below the driver folder that is a folder the install made (a
// component group copied into it): a person's file put there after the
// install stays, and so does the folder; it is named in the box of what the
// removal kept because the record does not show the install made it, and
// the removal finishes.  The package's file beside it goes.
TEST_F(RecordRows, APersonsFileInAStoreFolderStaysNamedWithItsFolder) {
    std::string config = Read(u"C:\\Pkg\\SetupCFG.xml");
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {">QM-L740dr.dll</Store_Info>", ">QM-L740</Store_Info>"},
             {"<x64 ID=\"DRV64\">",
              "<x64 ID=\"STORE64\">\\Windows\\System32\\spool\\drivers\\x64\\QM-L740</x64><x64 ID=\"DRV64\">"},
             {"<sourcefile w7=\"DRV64\"",
              "<sourcefile w7=\"STORE64\">x64\\Driver\\QM-L740.ini</sourcefile><sourcefile w7=\"DRV64\""}}) {
        const size_t at = config.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        config.replace(at, from.size(), to);
    }
    WriteFile(u"C:\\Pkg\\SetupCFG.xml", config);
    ASSERT_EQ(Install(), 1);
    const std::u16string store = u"C:\\Windows\\System32\\spool\\drivers\\x64\\QM-L740", mine = store + u"\\mine.txt";
    ASSERT_TRUE(Exists(store + u"\\QM-L740.ini"));
    WriteFile(mine, "mine");
    MessageBox_Clear();
    EXPECT_EQ(Remove(), 1);
    EXPECT_EQ(Read(mine), "mine");
    EXPECT_FALSE(Exists(store + u"\\QM-L740.ini"));
    EXPECT_FALSE(Exists(RecordPath()));
    bool named = false;
    for (const MessageBoxRecord& b : MessageBox_Records())
        named |= b.text.find(u"the install record does not show that the driver's installation made them") !=
                     std::u16string::npos &&
                 b.text.find(mine) != std::u16string::npos;
    EXPECT_TRUE(named) << "not named as kept: " << Narrow(mine);
}

// Two install and removal cycles, a folder of the person's made between
// them; and an install killed early, then installed again and removed.
TEST_F(RecordRows, RepeatedAndInterruptedInstallsLeaveOnlyTheReviewedLeftovers) {
    const std::string before = Listing();
    ASSERT_EQ(Install(), 1);
    ASSERT_EQ(Remove(), 1);
    ExpectReviewedLeftovers(before);
    const std::u16string mine = u"C:\\Program Files\\Vorna\\QM-L740\\Mine\\a.txt";
    WriteFile(mine, "mine");
    ASSERT_EQ(Install(), 1);
    ASSERT_EQ(Remove(), 1);
    EXPECT_EQ(Read(mine), "mine");
    std::filesystem::remove_all(Host(u"C:\\Program Files\\Vorna\\QM-L740"));
    ExpectReviewedLeftovers(before);

    EXPECT_EQ(Install(true), -1);
    ASSERT_TRUE(Exists(RecordPath()));
    ASSERT_EQ(Install(), 1);
    ASSERT_EQ(Remove(), 1);
    ExpectReviewedLeftovers(before);
}

// Lines added to the record that climb out of the product's folders, use
// forward slashes or name another maker's things: nothing of theirs goes.
TEST_F(RecordRows, TamperedRecordLinesTouchNothingOfOthers) {
    const std::string before = Listing();
    ASSERT_EQ(Install(), 1);
    const std::string record = Read(RecordPath());
    WriteFile(RecordPath(), record +
                                "file C:\\Windows\\System32\\Vorna\\QM-L740\\..\\..\\cmd.exe\r\n"
                                "file C:\\Windows\\System32\\Vorna\\QM-L740\\Uninst\\..\\..\\..\\acmemon.dll\r\n"
                                "file C:/Windows/System32/Vorna/QM-L740/../../acmemon.dll\r\n"
                                "folder C:\\Windows\\System32\r\n"
                                "folder C:\\Program Files\\Acme\r\n"
                                "folder C:\\Windows\\System32\\Vorna\\QM-L740\\.\\..\\..\\Acme\r\n"
                                "file C:\\Windows\\Acme\\acme.ini\r\n"
                                "key HKCU\\Software\\Acme\r\n");
    ASSERT_EQ(Remove(), 1);
    ExpectReviewedLeftovers(before);
}

// A record that cannot be read (missing, UTF-16, CR-only line ends, garbled,
// empty), or a refused configuration beside the installed uninstaller: the
// removal changes nothing; once the record or configuration is mended, the
// same uninstaller removes the product.
TEST_P(UnprovenRecordRows, RemovalChangesNothingUntilMended) {
    const Unproven& row = GetParam();
    const std::string before = Listing();
    ASSERT_EQ(Install(), 1);
    const std::string installed = Listing();
    const std::u16string config = std::u16string(kUninstaller) + u"\\SetupCFG.xml";
    const std::string record = Read(RecordPath()), cfg = Read(config);
    if (row.record && row.record->form) {
        WriteFile(RecordPath(), row.record->form(record));
    } else if (row.record) {
        std::filesystem::remove(Host(RecordPath()));
    } else {
        std::string edited = cfg;
        const size_t at = edited.find(row.element);
        ASSERT_NE(at, std::string::npos);
        edited.replace(at, std::strlen(row.element), row.edited);
        WriteFile(config, edited);
    }
    const std::string tampered = Listing();
    EXPECT_EQ(Remove(), 0);
    EXPECT_EQ(Listing(), tampered);
    EXPECT_TRUE(Exists(std::u16string(kUninstaller) + u"\\Uninst.exe"));

    WriteFile(RecordPath(), record);
    WriteFile(config, cfg);
    EXPECT_EQ(Listing(), installed);
    ASSERT_EQ(Remove(), 1);
    ExpectReviewedLeftovers(before);
}

INSTANTIATE_TEST_SUITE_P(Records, UnprovenRecordRows, ::testing::ValuesIn(UnprovenRows()),
                         [](const ::testing::TestParamInfo<Unproven>& info) { return info.param.name; });

// A configured name in the installed configuration changed to name another
// maker's thing after the install: its queue, driver and driver files, its
// scanner's imaging class key, its port monitor, its program's Run value,
// its INF copy that names the model alike.
// The removal takes nothing of it (every line of the machine before the
// install is still there), and its window names what it kept.
struct NameRow {
    const char* name;
    const char* element;  // as the installed configuration has it
    const char* edited;
    const char16_t* kept;  // in the removal's message (English: each kind in words)
    // The product's own thing the edited name no longer reaches: it stays,
    // and so do the uninstaller and its record, and the removal says so
    // (nullptr: the product goes whole).
    const char16_t* stays = nullptr;
};
void PrintTo(const NameRow& r, std::ostream* os) { *os << r.name; }
const NameRow kNameRows[] = {
    {"model", "<Model_Info type=\"3\">Vorna QM-L740P Series PCL6</Model_Info>",
     "<Model_Info type=\"3\">Acme Laser 5</Model_Info>", u"driver Windows x64\\Acme Laser 5",
     u"driver Windows x64\\Vorna QM-L740P Series PCL6"},
    {"scanner", "<Element ID=\"Vorna QM-L740P Series PCL6\">Vorna QM-L740P Scanner</Element>",
     "<Element ID=\"Vorna QM-L740P Series PCL6\">Acme Scanner</Element>",
     u"device class key {6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000"},
    {"tcpmonitor", "<tcpmonitor>Vorna TCP/IP Port</tcpmonitor>", "<tcpmonitor>Acme Monitor</tcpmonitor>",
     u"monitor Acme Monitor"},
    {"monitorkey", "<monitorkey>VornaPushMonitor</monitorkey>", "<monitorkey>AcmeTray</monitorkey>",
     u"start-up value AcmeTray", u"start-up value VornaPushMonitor"},
    {"startup", "<Process Param=\"-tray\">", "<Process Param=\"AcmeTray\">", u"start-up value AcmeTray",
     u"start-up value -tray"},
    {"inf_line", "<InfInfo><Inf_Data>Vorna QM-L740P Series PCL6</Inf_Data></InfInfo>",
     "<InfInfo><Inf_Data>Acme Laser 5</Inf_Data></InfInfo>", u"INF copy oem"},
};
class OtherNameRows : public RecordRows, public ::testing::WithParamInterface<NameRow> {
protected:
    // Another maker's imaging device key and printer device key, named by
    // their descriptions.
    static void PlaceOtherDeviceKeys() {
        for (const auto& [path, desc] :
             {std::pair{u"SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000",
                        u"Acme Scanner"},
              std::pair{u"SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E979-E325-11CE-BFC1-08002BE10318}\\0050",
                        u"Acme Laser 5"}}) {
            HKEY k = nullptr;
            ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
                      ERROR_SUCCESS);
            const std::u16string d = desc;
            RegSetValueExW(k, u"DriverDesc", 0, REG_SZ, reinterpret_cast<const BYTE*>(d.c_str()),
                           static_cast<DWORD>((d.size() + 1) * 2));
            RegCloseKey(k);
        }
    }
};

TEST_P(OtherNameRows, RemovalKeepsAnotherMakersThingOfTheConfiguredName) {
    const NameRow& row = GetParam();
    PlaceOtherDeviceKeys();
    const std::string before = Listing();
    ASSERT_EQ(Install(), 1);
    const std::u16string config = std::u16string(kUninstaller) + u"\\SetupCFG.xml";
    std::string cfg = Read(config);
    const size_t at = cfg.find(row.element);
    ASSERT_NE(at, std::string::npos) << row.element;
    WriteFile(config, cfg.replace(at, std::strlen(row.element), row.edited));
    MessageBox_Clear();
    ASSERT_EQ(Remove(), row.stays ? 2 : 1);
    EXPECT_EQ(Exists(std::u16string(kUninstaller) + u"\\Uninst.exe"), row.stays != nullptr);

    // Only what a plain round trip takes from the machine is gone.
    auto removed = [](const std::string& changes) {
        std::string out;
        std::istringstream in(changes);
        for (std::string l; std::getline(in, l);)
            if (l.rfind("- ", 0) == 0) out += l + "\n";
        return out;
    };
    EXPECT_EQ(removed(ListingChanges(before, Listing())),
              removed(ReadHostFile(std::string(QM_SOURCE_DIR) + "/tests/setup/golden/round-trip-win10-usb.txt")));
    bool told = false;
    for (const MessageBoxRecord& b : MessageBox_Records()) told |= b.text.find(row.kept) != std::u16string::npos;
    EXPECT_TRUE(told) << Narrow(row.kept);
    if (row.stays) {
        bool staying = false;
        for (const MessageBoxRecord& b : MessageBox_Records()) staying |= b.text.find(row.stays) != std::u16string::npos;
        EXPECT_TRUE(staying) << Narrow(row.stays);
    }
}

INSTANTIATE_TEST_SUITE_P(Names, OtherNameRows, ::testing::ValuesIn(kNameRows),
                         [](const ::testing::TestParamInfo<NameRow>& info) { return std::string(info.param.name); });

// Record lines that name things rather than paths are taken only in their
// plain form, of the kinds and places the product makes.
TEST_F(RecordRows, NamedLinesAreTakenOnlyAsPlainNamesWhereTheProductMakesThem) {
    const std::vector<std::pair<std::string, std::string>> taken = {
        {"queue", "Acme Laser Queue"},
        {"driver", "Windows x64\\Acme Laser 5"},
        {"monitor", "Standard TCP/IP Port"},
        {"classkey", "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0003"},
        {"runvalue", "AcmeTray"},
        {"oeminf", "oem12.inf"},
        {"key", "HKLM\\Software\\Acme"},
        {"key", "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Acme Laser 5"},
        {"key", "HKLM\\Software\\Wow6432Node\\Acme"},
        {"key", "HKLM\\Software\\Acme\\Printer"},
        {"value", "HKLM\\Software\\Acme\\IP TIME"},
        {"value", "HKLM\\Software\\Wow6432Node\\Acme\\Language"},
    };
    const std::vector<std::string> refused = {
        "queue \\\\srv\\Acme",
        "queue  Acme",
        "driver Windows NT x86\\Acme Laser 5",
        "driver Windows x64\\..\\Acme",
        "classkey {4D36E97D-E325-11CE-BFC1-08002BE10318}\\0000",
        "classkey {6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\..",
        "runvalue ",
        "oeminf ..\\System32\\cmd.exe",
        "oeminf acme.inf",
        "key HKLM\\Software\\Microsoft",
        "key HKLM\\Software\\Acme\\Tools",
        "key HKLM\\Software\\Wow6432Node\\Microsoft",
        "key HKLM\\Software\\Wow6432Node\\Acme\\Printer",
        "key HKLM\\System\\CurrentControlSet",
        "value HKLM\\Software\\Microsoft\\Language",
        "value HKLM\\Software\\Acme\\Printer\\Path",
        "value HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Acme Laser 5\\DisplayName",
        "value HKCU\\Software\\Vorna\\Language",
        "value HKLM\\Software\\..\\Language",
        "value HKLM\\Software\\Acme\\",
    };
    std::string record;
    for (const auto& [kind, name] : taken) record += kind + " " + name + "\r\n";
    for (const std::string& line : refused) record += line + "\r\n";
    WriteFile(RecordPath(), record);
    InstallRecord_Reset();
    Machine_Settings().exeName = Narrow(std::u16string(kUninstaller) + u"\\Uninst.exe");
    InstallRecord_Load();
    Machine_Settings().exeName = setupExe_;
    ASSERT_TRUE(InstallRecord_Present()) << Narrow(InstallRecord_Problem());
    for (const auto& [kind, name] : taken)
        EXPECT_TRUE(kind == "key" ? InstallRecord_Owns(Widen(name)) : InstallRecord_OwnsNamed(Widen(kind), Widen(name)))
            << kind << " " << name;
    const std::vector<std::u16string> out = InstallRecord_RefusedLines();
    for (const std::string& line : refused) {
        bool found = false;
        for (const std::u16string& r : out) found |= r.rfind(Widen(line) + u" (", 0) == 0;
        EXPECT_TRUE(found) << line;
    }
    EXPECT_EQ(out.size(), refused.size());
    EXPECT_FALSE(InstallRecord_OwnsNamed(u"driver", u"Windows NT x86\\Acme Laser 5"));
    EXPECT_FALSE(InstallRecord_Owns(u"HKLM\\Software\\Microsoft"));
}

// A line longer than any path the product builds (a megabyte, in the
// product's install folder) is damage: refused, named by its start only,
// and the removal still finishes.
TEST_F(RecordRows, ALineLongerThanAWindowsPathIsRefusedAsDamagedAndNamedBounded) {
    const std::string before = Listing();
    ASSERT_EQ(Install(), 1);
    const std::string damaged = "file C:\\Program Files\\Vorna\\" + std::string(1 << 20, 'a');
    WriteFile(RecordPath(), Read(RecordPath()) + damaged + "\r\n");
    MessageBox_Clear();
    EXPECT_EQ(Remove(), 1);
    const std::vector<std::u16string> refused = InstallRecord_RefusedLines();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_LT(refused[0].size(), 400u);
    EXPECT_EQ(refused[0].rfind(u"file C:\\Program Files\\Vorna\\aaa", 0), 0u) << Narrow(refused[0].substr(0, 80));
    EXPECT_NE(refused[0].find(u"(1048599 characters) (damaged: longer than a Windows path)"), std::u16string::npos)
        << Narrow(refused[0]);
    for (const MessageBoxRecord& b : MessageBox_Records()) EXPECT_LT(b.text.size(), 4000u);
    ExpectReviewedLeftovers(before);
}

// A machine key and what it holds, as text: each key of its tree, then each
// of its values (name, type, data); `values` gets each value's key and name.
using ValueNames = std::vector<std::pair<std::u16string, std::u16string>>;
std::string KeyTree(const std::u16string& path, ValueNames* values = nullptr) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "(no key)";
    std::string out = "[" + Narrow(path) + "]\n";
    std::vector<WCHAR> name(16384);
    for (DWORD i = 0;; ++i) {
        DWORD n = 16384, type = 0, size = 0;
        BYTE data[1024] = {};
        size = sizeof data;
        if (RegEnumValueW(key, i, name.data(), &n, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
        out += Narrow(std::u16string(name.data(), n)) + " " + std::to_string(type) + " " +
               std::string(reinterpret_cast<char*>(data), size) + "\n";
        if (values) values->emplace_back(path, std::u16string(name.data(), n));
    }
    std::vector<std::u16string> subkeys;
    for (DWORD i = 0;; ++i) {
        DWORD n = 16384;
        if (RegEnumKeyExW(key, i, name.data(), &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        subkeys.emplace_back(name.data(), n);
    }
    RegCloseKey(key);
    for (const std::u16string& sub : subkeys) out += KeyTree(path + u"\\" + sub, values);
    return out;
}

void MakeKey(const std::u16string& path) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(k);
}

void SetText(const std::u16string& path, const std::u16string& name, const std::u16string& text) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(k, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * 2)),
              ERROR_SUCCESS);
    RegCloseKey(k);
}

// The removal was ended right after its record marked the product's machine
// key as being deleted and its call took the key; another program then made
// its own key at that name.  Whatever that key holds (nothing, one value of
// a long name, only empty subkeys, the product's value names with other
// data), it stays whole and is named with why, and the removal finishes.
// The product's own key, unchanged since the mark, is proven and goes.
TEST_F(RecordRows, AKeyBeingDeletedGoesOnlyWhenItShowsTheTreeItsLineCarries) {
    const std::u16string path = u"Software\\" + std::u16string(kModelP);
    const std::string line = "key HKLM\\Software\\" + Narrow(kModelP);
    struct Form {
        const char* name;
        std::function<void(const ValueNames& product)> make;  // nullptr: the product's key stays as it was
    };
    const Form forms[] = {
        {"the product's", nullptr},
        {"bare", [&](const ValueNames&) { MakeKey(path); }},
        {"long value name", [&](const ValueNames&) { SetText(path, std::u16string(1024, u'n'), u"another program's"); }},
        {"empty subkeys", [&](const ValueNames&) { MakeKey(path + u"\\A"), MakeKey(path + u"\\B\\C"); }},
        {"the product's value names, other data",
         [&](const ValueNames& product) {
             for (const auto& [key, name] : product) SetText(key, name, u"another program's");
         }},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        ASSERT_EQ(Install(), 1);
        std::string marked;
        bool found = false;
        std::istringstream in(Read(RecordPath()));
        for (std::string l; std::getline(in, l);) {
            // "key=<identity> HKLM\Software\<model>", CR LF ended.
            if (l.rfind("key=", 0) == 0 && l.substr(l.find(' ') + 1) == line.substr(4) + "\r") {
                l = "deleting " + l;
                found = true;
            }
            marked += l + "\n";
        }
        ASSERT_TRUE(found) << marked;
        WriteFile(RecordPath(), marked);
        ValueNames product;
        KeyTree(path, &product);
        ASSERT_FALSE(product.empty());
        if (form.make) {
            ASSERT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str()), ERROR_SUCCESS);
            form.make(product);
        }
        const std::string made = KeyTree(path);
        MessageBox_Clear();
        EXPECT_EQ(Remove(), 1);
        if (!form.make) {
            EXPECT_EQ(KeyTree(path), "(no key)");
            continue;
        }
        EXPECT_EQ(KeyTree(path), made);
        bool named = false;
        for (const MessageBoxRecord& b : MessageBox_Records())
            named |= b.text.find(Widen(line) + u" (another program made it after the removal began: it stays)") !=
                     std::u16string::npos;
        EXPECT_TRUE(named);
        EXPECT_FALSE(Exists(std::u16string(kUninstaller) + u"\\Uninst.exe"));
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str());
    }
}

// Another program's subkey in the product's machine key: the product's own
// values and subkeys go, the key stays for it with the other's subkey whole,
// the window says why, and the removal finishes.
TEST_F(RecordRows, AnotherProgramsSubkeyInTheProductsKeyStaysWithTheKey) {
    const std::u16string path = u"Software\\" + std::u16string(kModelP);
    ASSERT_EQ(Install(), 1);
    SetText(path + u"\\OtherSub", u"Version", u"another program's");
    const std::string others = KeyTree(path + u"\\OtherSub");
    MessageBox_Clear();
    EXPECT_EQ(Remove(), 1);
    EXPECT_EQ(KeyTree(path), "[" + Narrow(path) + "]\n" + others);
    bool named = false;
    for (const MessageBoxRecord& b : MessageBox_Records())
        named |= b.text.find(u"key HKLM\\" + path + u" (another program's key is in it: it stays)") !=
                 std::u16string::npos;
    EXPECT_TRUE(named);
    EXPECT_FALSE(Exists(std::u16string(kUninstaller) + u"\\Uninst.exe"));
}

// Lines under way that carry no identity (written before lines carried
// one): the removal cannot tell whether their step happened, so what each
// names stays, named in the window with its step's reason in words, and the
// removal ends with what stays (result 2), the uninstaller kept.
TEST_F(RecordRows, ALineUnderWayWithoutIdentityIsKeptAndNamedWithItsStep) {
    ASSERT_EQ(Install(), 1);
    const struct {
        const char* step;
        const char16_t* why;  // the reason the window gives
    } steps[] = {
        {"deleting", u"(not proven the product's: the record says it was being deleted)"},
        {"making", u"(not proven the product's: the record says it was being made)"},
    };
    std::string record;
    std::vector<std::pair<std::u16string, std::string>> marked;  // each file and its bytes
    std::istringstream in(Read(RecordPath()));
    for (std::string l; std::getline(in, l);) {
        // "file=<identity> C:\Program Files\...", CR LF ended.
        if (marked.size() < std::size(steps) && l.rfind("file=", 0) == 0 &&
            l.find(" C:\\Program Files\\") != std::string::npos) {
            const std::string path = l.substr(l.find(' ') + 1, l.size() - l.find(' ') - 2);
            l = std::string(steps[marked.size()].step) + " file " + path + "\r";
            marked.emplace_back(Widen(path), Read(Widen(path)));
        }
        record += l + "\n";
    }
    ASSERT_EQ(marked.size(), std::size(steps)) << record;
    WriteFile(RecordPath(), record);
    MessageBox_Clear();
    EXPECT_EQ(Remove(), 2);
    for (size_t i = 0; i < marked.size(); ++i) {
        const auto& [path, bytes] = marked[i];
        EXPECT_EQ(Read(path), bytes) << Narrow(path);
        bool named = false;
        for (const MessageBoxRecord& b : MessageBox_Records())
            named |= b.text.find(u"file " + path + u" " + steps[i].why) != std::u16string::npos;
        EXPECT_TRUE(named) << steps[i].step << " " << Narrow(path);
    }
    EXPECT_TRUE(Exists(std::u16string(kUninstaller) + u"\\Uninst.exe"));
}

// An install never writes over a record it cannot read, even when called
// without its caller's check; a folder line that carries an identity reads
// (a folder is proven by what it holds).
TEST_F(RecordRows, TheRecordIsReadByItsOwnRulesAtTheInstallsStart) {
    const std::string before = Listing();
    ASSERT_EQ(Install(), 1);
    const std::string record = Read(RecordPath());
    std::string lf;
    for (char c : record)
        if (c != '\r') lf += c;
    WriteFile(RecordPath(), lf);
    InstallRecord_Reset();
    EXPECT_FALSE(InstallRecord_Begin());
    EXPECT_EQ(Read(RecordPath()), lf);

    const size_t folder = record.find("folder ");
    ASSERT_NE(folder, std::string::npos);
    WriteFile(RecordPath(), std::string(record).replace(folder, 7, "folder=12:ab "));
    ASSERT_EQ(Remove(), 1);
    ExpectReviewedLeftovers(before);
}

// Paths at the longest the product builds (1023 characters) are read and
// taken or refused by their place; one character more is damage, in a file,
// folder or key line alike.
TEST_F(RecordRows, APathOfTheLongestLengthIsTakenByPlaceAndOneMoreIsDamage) {
    const std::string before = Listing();
    ASSERT_EQ(Install(), 1);
    auto padded = [](const std::string& start, size_t length) { return start + std::string(length - start.size(), 'a'); };
    const struct {
        std::string path;
        const char16_t* refused;  // nullptr: taken
        const char* kind = "file";
    } rows[] = {
        {padded("C:\\Program Files\\Vorna\\QM-L740\\", 1023), nullptr},
        {padded("C:\\Program Files\\Acme\\", 1023), u"(not where the product puts its files)"},
        {padded("C:\\Program Files\\Vorna\\QM-L740\\", 1024), u"(damaged: longer than a Windows path)"},
        {padded("C:\\Program Files\\Vorna\\QM-L740\\", 1024), u"(damaged: longer than a Windows path)", "folder"},
        {padded("HKLM\\Software\\Vorna", 1024), u"(damaged: longer than a Windows path)", "key"},
    };
    std::string record = Read(RecordPath());
    for (const auto& row : rows) record += std::string(row.kind) + " " + row.path + "\r\n";
    WriteFile(RecordPath(), record);
    EXPECT_EQ(Remove(), 1);
    const std::vector<std::u16string> refused = InstallRecord_RefusedLines();
    for (const auto& row : rows) {
        // Named by its start and its length.
        const std::u16string start = Widen(row.kind) + u" " + Widen(row.path.substr(0, 200)),
                             length = u"(" + Widen(std::to_string(row.path.size())) + u" characters)";
        const auto named = std::find_if(refused.begin(), refused.end(), [&](const std::u16string& r) {
            return r.rfind(start, 0) == 0 && r.find(length) != std::u16string::npos;
        });
        ASSERT_EQ(named != refused.end(), row.refused != nullptr) << row.kind << " " << row.path.size();
        if (row.refused) {
            EXPECT_NE(named->find(row.refused), std::u16string::npos) << Narrow(*named);
        }
    }
    ExpectReviewedLeftovers(before);
}

// A record written before queues, drivers, monitors, device keys and Run
// values were listed still serves the removal: the product's files go, its
// queue and driver stay (nothing proves them its own) and the window says so.
TEST_F(RecordRows, AnEarlierRecordStillLoadsAndProvesNoQueueOrDriver) {
    ASSERT_EQ(Install(), 1);
    std::string earlier;
    std::istringstream in(Read(RecordPath()));
    for (std::string l; std::getline(in, l);) {
        // Lines then carried no identity ("<kind>=<identity> <path>" now).
        const size_t equals = l.find('='), space = l.find(' ');
        if (equals < space) l.erase(equals, space - equals);
        if (l.rfind("folder ", 0) == 0 || l.rfind("file ", 0) == 0 || l.rfind("key ", 0) == 0) earlier += l + "\n";
    }
    WriteFile(RecordPath(), earlier);
    MessageBox_Clear();
    ASSERT_EQ(Remove(), 1);
    EXPECT_FALSE(Exists(std::u16string(kUninstaller) + u"\\Uninst.exe"));
    HANDLE h = nullptr;
    std::u16string queue = kModelP;
    EXPECT_TRUE(OpenPrinterW(queue.data(), &h, nullptr));
    if (h) ClosePrinter(h);
    bool told = false;
    for (const MessageBoxRecord& b : MessageBox_Records())
        told |= b.text.find(u"queue " + queue) != std::u16string::npos &&
                b.text.find(u"driver Windows x64\\" + queue) != std::u16string::npos;
    EXPECT_TRUE(told);
}

// Another maker's queue already carries the model's name: the install makes
// "<name> (Copy 1)" on the printer's port, prints through it, and the removal
// takes it again; the other queue stays as it was.
TEST_F(OtherVendorTest, QueueNameTakenGetsACopyName) {
    Clock_SetVirtual(true);
    PlaceDecoys();  // with another maker's driver "Acme Laser 5"
    std::u16string acme = u"Acme Laser 5", port = u"LPT1:", taken = kModelP;
    PRINTER_INFO_2W pi{};
    pi.pPrinterName = taken.data();
    pi.pPortName = port.data();
    pi.pDriverName = acme.data();
    HANDLE other = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    ASSERT_NE(other, nullptr);
    ClosePrinter(other);

    ASSERT_NE(UsbPrinter_Plug(u"USB\\VID_3A1F&PID_0740", u"SER1", 1, u"USBPRINT\\VornaQM-L740P7E1A"), nullptr);
    page_.driver.usbPrinterFound = 1;
    page_.driver.usbPort = u"USB001";
    ASSERT_EQ(RunInstallSequence(page_), 1);

    const std::u16string copy = taken + u" (Copy 1)";
    auto info = [](std::u16string name) {
        HANDLE h = nullptr;
        std::pair<std::u16string, std::u16string> out;
        if (!OpenPrinterW(name.data(), &h, nullptr)) return out;
        DWORD needed = 0;
        GetPrinterW(h, 2, nullptr, 0, &needed);
        std::vector<BYTE> buf(needed);
        if (GetPrinterW(h, 2, buf.data(), needed, &needed)) {
            const auto* p = reinterpret_cast<const PRINTER_INFO_2W*>(buf.data());
            out = {p->pDriverName, p->pPortName};
        }
        ClosePrinter(h);
        return out;
    };
    EXPECT_EQ(info(copy), std::make_pair(std::u16string(kModelP), std::u16string(u"USB001")));
    EXPECT_EQ(info(taken), std::make_pair(acme, std::u16string(u"LPT1:")));
    // A job through the new queue.
    HANDLE h = nullptr;
    std::u16string q = copy;
    ASSERT_TRUE(OpenPrinterW(q.data(), &h, nullptr));
    std::u16string doc = u"page";
    DOC_INFO_1W di{doc.data(), nullptr, nullptr};
    EXPECT_NE(StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&di)), 0u);
    DWORD written = 0;
    EXPECT_TRUE(WritePrinter(h, const_cast<char*>("\x1B%-12345X"), 9, &written));
    EXPECT_TRUE(EndDocPrinter(h));
    ClosePrinter(h);

    Machine_Settings().exeName = "C:\\Windows\\System32\\Vorna\\QM-L740\\Uninst\\Uninst.exe";
    {
        CDlg_UnistallMainManage frame(nullptr);
        frame.m_bRemoveAll = 1;
        CDlg_UinstallDoing page(&frame);
        EXPECT_EQ(page.RunUninstallSequence(), 1);
    }
    EXPECT_EQ(info(copy).first, u"");
    EXPECT_EQ(info(taken), std::make_pair(acme, std::u16string(u"LPT1:")));
    Clock_SetVirtual(false);
}

// The printer's port already serves another queue, so no queue of the
// model is made: the run reports failure (no completion page) and leaves the
// uninstaller with its entry, so that what it placed can be removed.
TEST_F(OtherVendorTest, NoQueueMadeIsAFailure) {
    Clock_SetVirtual(true);
    PlaceDecoys();  // with another maker's driver "Acme Laser 5"
    std::u16string acme = u"Acme Laser 5", port = u"USB001", name = u"Acme on USB";
    ASSERT_NE(UsbPrinter_Plug(u"USB\\VID_3A1F&PID_0740", u"SER1", 1, u"USBPRINT\\VornaQM-L740P7E1A"), nullptr);
    PRINTER_INFO_2W pi{};
    pi.pPrinterName = name.data();
    pi.pPortName = port.data();
    pi.pDriverName = acme.data();
    HANDLE other = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    if (!other) GTEST_SKIP() << "the stand-in has no USB001 port before the install: " << GetLastError();
    ClosePrinter(other);
    page_.driver.usbPrinterFound = 1;
    page_.driver.usbPort = u"USB001";
    EXPECT_EQ(RunInstallSequence(page_), 0);
    bool failed = false;
    for (auto& [code, value] : posts_) failed |= code == INSTALL_DONE && value == 1;
    EXPECT_TRUE(failed);
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                            (std::u16string(u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + kModelP).c_str(),
                            0, KEY_READ, &key),
              ERROR_SUCCESS);
    if (key) RegCloseKey(key);
    EXPECT_TRUE(Exists(u"C:\\Windows\\System32\\Vorna\\QM-L740\\Uninst\\SetupCFG.xml"));
    Clock_SetVirtual(false);
}

}  // namespace
