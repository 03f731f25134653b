// The installation engine run with its real steps on a fresh Windows 10
// machine from the whole package: its progress, what it leaves, that a
// second run leaves the same bytes, and that the uninstall entry names the
// package's uninstaller copy in uninstall mode.  (That another product's
// things stay and that the entry, started, shows the uninstall wizard is the
// wizard's end-to-end run's to check: WizardRun.)
#include <filesystem>
#include <sstream>
#include <fstream>
#include <map>
#include <set>

#include "Install/engine/FlashControl.h"
#include "Install/app/SetupStartup.h"
#include "package_fixture.h"
#include "platform/base/text.h"
#include "support/sha256.h"

namespace {

namespace fs = std::filesystem;

class InstallRun : public PackageTest {
protected:
    void SetUp() override {
        PackageTest::SetUp();
        // The package's control registers its class, as a real one does.
        winsim::Registration_SetClass(u"webctl.ocx", kFlashClassId);
        // The install's pauses pass on the machine's virtual clock (the
        // wizard's end-to-end run keeps the real one).
        winsim::Machine_Settings().virtualClock = true;
        ASSERT_TRUE(winsim::Machine_SaveSettings());
    }
    // Every file with its bytes and every folder of drive C: but the package.
    std::map<std::string, std::string> Files() const {
        std::map<std::string, std::string> out;
        fs::path c = Host(u"C:\\");
        for (auto& e : fs::recursive_directory_iterator(c)) {
            std::string rel = fs::relative(e.path(), c).generic_string();
            if (rel.rfind("Pkg", 0) == 0) continue;
            out[rel] = e.is_directory() ? "<folder>" : ReadHostFile(e.path().string());
        }
        return out;
    }
};

TEST_F(InstallRun, WholePackageOnWindows10) {
    ASSERT_EQ(RunInstallSequence(page_), 1);
    EXPECT_EQ(posts_.back(), (std::pair<WPARAM, LPARAM>{INSTALL_DONE, 0}));
    EXPECT_EQ(Progress(), (std::vector<LPARAM>{3, 5, 10, 15, 25, 30, 95, 100}));
    EXPECT_TRUE(winsim::MessageBox_Records().empty());
    const auto after = Files();
    const std::string registry = winsim::Registry_Export();

    // What the package put in place (a sample of each kind).
    // (The printer INF's copy is left out: the Plug and Play step may take it away.)
    for (const char* item : {"Program Files/Vorna/QM-L740/qml740p.cat",
                             "Program Files/Vorna/QM-L740/QM-L740_en.chm", "Program Files/Vorna/QM-L740/Driver/QML740F.inf",
                             "Program Files/Vorna/QM-L740/Driver/x64/difxapi.dll", "Program Files/Vorna/QM-L740/Scan/PushMon.exe",
                             "Program Files/Vorna/QM-L740/Tools/StatusMon.exe", "Windows/System32/Vorna/QM-L740/Uninst/Uninst.exe",
                             "Windows/System32/Vorna/QM-L740/Uninst/uninst.ico", "Windows/System32/Vorna/QM-L740/Uninst/SetupENU.dll",
                             "Windows/System32/Vorna/QM-L740/Uninst/SetupCFG.xml", "Windows/System32/vornalm.dll",
                             "Windows/System32/spool/drivers/x64/QM-L740dr.dll", "Windows/System32/spool/drivers/x64/3/QM-L740_en.chm"})
        EXPECT_EQ(after.count(item), 1u) << item;
    EXPECT_EQ(after.at("Windows/System32/Vorna/QM-L740/Uninst/Uninst.exe"), ReadHostFile(Host(u"C:\\Pkg\\x64\\Uninst.exe")));
    EXPECT_EQ(after.count("Windows/System32/spool/drivers/W32X86/QM-L740dr.dll"), 0u);
    for (const char* text : {"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vorna QM-L740P Series PCL6]",
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vorna QM-L740P Fax]",
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vorna QM-L740U Series PCL6]"})
        EXPECT_NE(registry.find(text), std::string::npos) << text;

    // A second run leaves the same files, and a record of the same lines
    // (what identifies a key takes its values, such as the install's time,
    // as the run leaves them).
    posts_.clear();
    ASSERT_EQ(RunInstallSequence(page_), 1);
    auto again = Files(), first = after;
    const std::string record = "Windows/System32/Vorna/QM-L740/Uninst/InstallRecord.txt";
    auto lines = [](const std::string& text) {
        std::string out;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);) {
            const size_t equals = l.find('='), space = l.find(' ');
            if (equals < space) l.erase(equals, space - equals);
            out += l + "\n";
        }
        return out;
    };
    EXPECT_EQ(lines(again[record]), lines(first[record]));
    again.erase(record);
    first.erase(record);
    EXPECT_TRUE(again == first);

    // The uninstall entry's command line names the uninstaller copy in uninstall mode.
    HKEY entry = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vorna QM-L740P Series PCL6", 0,
                            KEY_READ, &entry),
              ERROR_SUCCESS);
    WCHAR command[1024] = {};
    DWORD cb = sizeof command;
    ASSERT_EQ(RegQueryValueExW(entry, u"UninstallString", nullptr, nullptr, reinterpret_cast<BYTE*>(command), &cb),
              ERROR_SUCCESS);
    RegCloseKey(entry);
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(command, &argc);
    ASSERT_NE(argv, nullptr);
    ASSERT_EQ(argc, 2);
    const std::u16string program = argv[0], mode = argv[1];
    LocalFree(argv);
    EXPECT_EQ(mode, u"-uninstall");
    EXPECT_EQ(ReadHostFile(Host(program)), ReadHostFile(Host(u"C:\\Pkg\\x64\\Uninst.exe")));
    StartupOptions options;
    ASSERT_TRUE(ParseStartupCommandLine(command, options));
    EXPECT_EQ(options.mode, kSetupModeUninstall);
}

// Each file the install places is read once for what identifies it: its
// source in the package, when it is claimed; the copy carries its source's
// identity and is not read back (the INF files, which the driver steps read
// themselves, aside), and a file the install makes itself (a shortcut) is
// read once it is made.  Every identity the record keeps is the file's size
// and the SHA-256 of its bytes.
TEST_F(InstallRun, EachPlacedFileIsReadOnceAndTheRecordNamesItsBytes) {
    winsim::Files_ClearReadOpens();
    ASSERT_EQ(RunInstallSequence(page_), 1);
    std::map<std::string, unsigned> opens;
    for (const auto& [path, n] : winsim::Files_ReadOpens()) {
        std::string p = winsim::Narrow(path);
        for (size_t at; (at = p.find("\\\\")) != std::string::npos;) p.erase(at, 1);
        opens[p] += n;
    }
    for (const auto& [path, n] : opens) {
        if (path.rfind("C:\\PKG\\", 0) == 0) {
            EXPECT_LE(n, 1u) << path;
        }
    }

    std::istringstream record(ReadHostFile(Host(u"C:\\Windows\\System32\\Vorna\\QM-L740\\Uninst\\InstallRecord.txt")));
    std::set<std::string> checked;
    for (std::string line; std::getline(record, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("file=", 0) != 0) continue;
        const size_t space = line.find(' ');
        const std::string id = line.substr(5, space - 5), path = line.substr(space + 1);
        const std::string bytes = ReadHostFile(Host(winsim::Widen(path)));
        EXPECT_EQ(id, qmtest::FileIdentityOf(bytes)) << path;
        std::string upper = path;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (!upper.ends_with(".INF")) {
            EXPECT_LE(opens[upper], upper.ends_with(".LNK") ? 1u : 0u) << path;
        }
        checked.insert(path);
    }
    for (const char* placed : {"C:\\Windows\\System32\\Vorna\\QM-L740\\Uninst\\Uninst.exe",
                               "C:\\Windows\\System32\\spool\\drivers\\x64\\QM-L740dr.dll"})
        EXPECT_EQ(checked.count(placed), 1u) << placed;
}

}  // namespace
