// The install record on the path a person takes: the package's Wizard64 and
// the installed uninstaller, each a process of the machine played by a UI
// script, with other programs' and a person's things made between the runs.
// The record claims only what the install made, and claims it before making
// it (an install killed anywhere leaves everything it made removable); a
// removal rewrites it as it deletes (one ended early leaves no claim on what
// it deleted); a removal that cannot remove everything keeps the uninstaller
// and its record and says what stays.
#include <signal.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "Install/common/SetupConfig.h"
#include "Install/removal/SelfDelete.h"
#include "setup_program_run.h"
#include "support/patience.h"
#include "support/program_run.h"
#include "support/small_disk.h"

namespace {

namespace fs = std::filesystem;

constexpr char16_t kRunKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr char16_t kPrograms[] = u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs";

using setup_program_run::kRemoveAll;
using setup_program_run::Lines;
using setup_program_run::StoppedOrEnded;
using setup_program_run::Trace;
// The uninstaller's folder.
constexpr const char16_t* kUninstaller = setup_program_run::kUninstallerFolder;

class RecordRun : public setup_program_run::SetupProgramRun {
protected:
    // Runs the command line as a program of the machine with the UI script,
    // ended right after its debug line `killAfter` when one is given; its
    // exit code (137: killed).
    // `killAfter` may name the stand-in's other kill point instead:
    // "create:TEXT#N" ends the program right after it opened a file for
    // writing whose path holds TEXT.
    DWORD Run(const std::u16string& commandLine, const std::string& script, const std::string& killAfter = "") {
        const std::string file = root_ + "/run.ui";
        std::ofstream(file) << script;
        setenv("QM_UI_SCRIPT", file.c_str(), 1);
        if (killAfter.rfind("create:", 0) == 0) setenv("QM_KILL_AFTER_CREATE", killAfter.c_str() + 7, 1);
        else if (!killAfter.empty()) setenv("QM_KILL_AFTER_TRACE", killAfter.c_str(), 1);
        const DWORD code = qmtest::StartAndWait(commandLine);
        unsetenv("QM_UI_SCRIPT");
        unsetenv("QM_KILL_AFTER_TRACE");
        unsetenv("QM_KILL_AFTER_CREATE");
        if (code == 9999) return code;
        EXPECT_TRUE(Machine_Use(root_));
        return code;
    }
    DWORD Install(const std::string& killAfter = "") {
        return Run(u"\"C:\\Pkg\\Wizard64.exe\" -install", InstallScript(), killAfter);
    }
    static std::u16string RecordPath() { return std::u16string(kUninstaller) + u"\\InstallRecord.txt"; }
    // The installed uninstaller with the script; the batch it started (a
    // full removal's Finish) has ended before this returns.
    DWORD Uninstall(const std::string& script = kRemoveAll, const std::string& killAfter = "",
                    const std::u16string& program = Uninstaller()) {
        const DWORD code = Run(u"\"" + program + u"\" -uninstall", script, killAfter);
        WaitForBatches();
        EXPECT_TRUE(Machine_Use(root_));
        return code;
    }
    // The record's lines, as "<kind> <path>".
    std::vector<std::string> RecordLines(const std::u16string& record = RecordPath()) const {
        std::vector<std::string> lines;
        std::istringstream in(Read(record));
        for (std::string l; std::getline(in, l);) {
            if (!l.empty() && l.back() == '\r') l.pop_back();
            if (!l.empty()) lines.push_back(l);
        }
        return lines;
    }
    // Whether what a record line names is on the machine now.  A line under
    // way ("making ..." or "deleting ...") claims nothing: its call may or
    // may not have run, so whatever is there is right; its kind must still
    // be one a record holds.
    bool There(const std::string& written) const {
        std::string line = written;
        bool underWay = false;
        for (const std::string word : {"making ", "deleting "})
            if (line.rfind(word, 0) == 0) {
                line.erase(0, word.size());
                underWay = true;
            }
        const size_t space = line.find(' ');
        // "<kind>=<identity>" when the line carries what identifies its thing.
        const std::string kind = line.substr(0, std::min(space, line.find('=')));
        const std::u16string name = Widen(line.substr(space + 1));
        auto key = [](HKEY root, const std::u16string& path) {
            HKEY k = nullptr;
            if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
            RegCloseKey(k);
            return true;
        };
        if (underWay) {
            for (const char* known : {"file", "folder", "key", "runvalue", "oeminf", "queue", "monitor", "driver", "classkey"})
                if (kind == known) return true;
            ADD_FAILURE() << "unknown line " << written;
            return false;
        }
        if (kind == "file" || kind == "folder") return Exists(name);
        if (kind == "key")
            return key(name.rfind(u"HKCU", 0) == 0 ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, name.substr(5));
        if (kind == "runvalue") {
            HKEY k = nullptr;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
            const bool found = RegQueryValueExW(k, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
            RegCloseKey(k);
            return found;
        }
        if (kind == "oeminf") return Exists(u"C:\\Windows\\inf\\" + name);
        const std::u16string print = u"SYSTEM\\CurrentControlSet\\Control\\Print\\";
        if (kind == "queue") return key(HKEY_LOCAL_MACHINE, print + u"Printers\\" + name);
        if (kind == "monitor") return key(HKEY_LOCAL_MACHINE, print + u"Monitors\\" + name);
        if (kind == "driver") {
            const size_t cut = name.find(u'\\');
            return key(HKEY_LOCAL_MACHINE, print + u"Environments\\" + name.substr(0, cut) + u"\\Drivers\\Version-3" +
                                               name.substr(cut));
        }
        if (kind == "classkey") return key(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Class\\" + name);
        ADD_FAILURE() << "unknown line " << line;
        return false;
    }
    // Every line of the record names something there.
    void ExpectRecordTrue(const std::u16string& record = RecordPath()) {
        const std::vector<std::string> lines = RecordLines(record);
        EXPECT_FALSE(lines.empty());
        for (const std::string& l : lines) EXPECT_TRUE(There(l)) << l;
    }
    const std::set<std::string>& PlainChanges() {
        return PlainChangesOf([this] { return Install(); }, [this] { return Uninstall(); });
    }
    // The trace's lines of what a removal left, for a failure's message.
    std::string Stays() const {
        std::string out;
        std::istringstream in(Trace(root_));
        for (std::string l; std::getline(in, l);)
            if (l.find("removal: stays") != std::string::npos || l.find("not written") != std::string::npos)
                out += l + "\n";
        return out;
    }
    static void SetValue(HKEY root, const std::u16string& path, const std::u16string& name, const std::u16string& value) {
        HKEY k = nullptr;
        ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
        RegSetValueExW(k, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * 2));
        RegCloseKey(k);
    }
    static std::u16string Value(HKEY root, const std::u16string& path, const std::u16string& name) {
        HKEY k = nullptr;
        if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return u"(no key)";
        WCHAR text[1024] = {};
        DWORD cb = sizeof text - 2;
        const LONG status = RegQueryValueExW(k, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(text), &cb);
        RegCloseKey(k);
        return status == ERROR_SUCCESS ? text : u"(no value)";
    }
    // Edits the installed configuration's folder list (or the package's,
    // before the install).
    void UseFolderList(const std::u16string& config, const std::string& dirs) {
        std::string cfg = Read(config);
        const std::string element = "<Dir>\\Vorna</Dir><Dir>\\QM-L740</Dir>";
        const size_t at = cfg.find(element);
        ASSERT_NE(at, std::string::npos);
        WriteFile(config, cfg.replace(at, element.size(), dirs));
    }
};

// After a plain install every record line names something there; a person's
// and other programs' things made later where nothing of the install is
// (the maker's folders and keys, the other model's Start-menu folder) are
// kept by the removal, and so is an empty TWAIN folder of another maker that
// a line added to the record names.
TEST_F(RecordRun, ThePlainRecordNamesOnlyWhatTheInstallMade) {
    WriteFile(u"C:\\Windows\\twain_32\\Acme Scanner\\acme.ds", "acme");
    ASSERT_EQ(Install(), 0u);
    ExpectRecordTrue();
    fs::remove(Host(u"C:\\Windows\\twain_32\\Acme Scanner\\acme.ds"));
    WriteFile(RecordPath(), Read(RecordPath()) + "folder C:\\Windows\\twain_32\\Acme Scanner\r\n");
    const std::u16string mine[] = {
        u"C:\\Windows\\Vorna\\QM-L740\\notes.txt",
        u"C:\\Users\\User\\AppData\\Roaming\\Vorna\\QM-L740\\notes.txt",
        std::u16string(kPrograms) + u"\\Vorna\\Vorna QM-L740U Series PCL6\\Other.lnk",
    };
    for (const std::u16string& f : mine) WriteFile(f, "mine");
    SetValue(HKEY_CURRENT_USER, u"Software\\Vorna", u"Other", u"1");
    SetValue(HKEY_CURRENT_USER, u"Software\\Vorna\\Other Product", u"Setting", u"2");
    SetValue(HKEY_CURRENT_USER, u"Software\\Kelmorra\\Other Product", u"CurrentVersion", u"3");

    ASSERT_EQ(Uninstall(), 0u);
    EXPECT_FALSE(Exists(Uninstaller())) << Stays();
    for (const std::u16string& f : mine) EXPECT_EQ(Read(f), "mine") << Narrow(f);
    EXPECT_TRUE(IsFolder(u"C:\\Windows\\twain_32\\Acme Scanner"));
    EXPECT_EQ(Value(HKEY_CURRENT_USER, u"Software\\Vorna", u"Other"), u"1");
    EXPECT_EQ(Value(HKEY_CURRENT_USER, u"Software\\Vorna\\Other Product", u"Setting"), u"2");
    EXPECT_EQ(Value(HKEY_CURRENT_USER, u"Software\\Kelmorra\\Other Product", u"CurrentVersion"), u"3");
    // The product's own update-tool key went by its configured name.
    EXPECT_EQ(Value(HKEY_CURRENT_USER, u"Software\\Kelmorra\\Vorna QM-L740P Series PCL6", u"CurrentVersion"),
              u"(no key)");
}

// A removal that ran but ended without Finish: its finished page closed by
// the window's Close, or the uninstaller killed after its deletions.  Other
// programs then make things under the product's names; neither the leftover
// uninstaller run again nor a new install and its removal takes them.
struct Interrupted {
    const char* name;
    const char* script;      // the first removal
    const char* killAfter;   // "": not killed
    bool reinstall;          // then install again and remove; else run the leftover uninstaller
};
void PrintTo(const Interrupted& r, std::ostream* os) { *os << r.name; }
const Interrupted kInterrupted[] = {
    {"closed_then_leftover", "click 1\nwaitfor 1048 120000\nclose\n", "", false},
    {"closed_then_reinstall", "click 1\nwaitfor 1048 120000\nclose\n", "", true},
    {"killed_then_leftover", "click 1\nwaitfor 1048 120000\n", "removal step DeleteFaxDataFile", false},
    {"killed_then_reinstall", "click 1\nwaitfor 1048 120000\n", "removal step DeleteFaxDataFile", true},
    // Inside the registration step: the machine keys and the Start-menu
    // folder of the first model are gone, the second model's not yet.
    {"killed_in_registration_then_leftover", "click 1\nwaitfor 1048 120000\n",
     "***Delete Vorna QM-L740U Series PCL6 returun is 18***", false},
    {"killed_in_registration_then_reinstall", "click 1\nwaitfor 1048 120000\n",
     "***Delete Vorna QM-L740U Series PCL6 returun is 18***", true},
};
class InterruptedRemoval : public RecordRun, public ::testing::WithParamInterface<Interrupted> {};

TEST_P(InterruptedRemoval, LeavesNoClaimOnWhatItDeleted) {
    const Interrupted& row = GetParam();
    ASSERT_EQ(Install(), 0u);
    const DWORD code = Uninstall(row.script, row.killAfter);
    EXPECT_EQ(code, row.killAfter[0] ? 137u : 0u);
    ASSERT_TRUE(Exists(Uninstaller()));
    // What is left of the record names only what is there.
    ExpectRecordTrue();

    // Another program's things under the product's names.
    const std::u16string file = u"C:\\Program Files\\Vorna\\QM-L740\\other.txt";
    const std::u16string link = std::u16string(kPrograms) + u"\\Vorna\\Vorna QM-L740P Series PCL6\\Other.lnk";
    WriteFile(file, "other");
    WriteFile(link, "other");
    SetValue(HKEY_LOCAL_MACHINE, u"Software\\Vorna QM-L740P Series PCL6", u"Other", u"1");
    SetValue(HKEY_LOCAL_MACHINE, kRunKey, u"VornaPushMonitor", u"other.exe");

    if (row.reinstall) {
        ASSERT_EQ(Install(), 0u);
    }
    ASSERT_EQ(Uninstall(), 0u);
    EXPECT_FALSE(Exists(Uninstaller())) << Stays();
    EXPECT_EQ(Read(file), "other");
    EXPECT_EQ(Read(link), "other");
    EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, u"Software\\Vorna QM-L740P Series PCL6", u"Other"), u"1");
    EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, kRunKey, u"VornaPushMonitor"), u"other.exe");
}

INSTANTIATE_TEST_SUITE_P(Rows, InterruptedRemoval, ::testing::ValuesIn(kInterrupted),
                         [](const ::testing::TestParamInfo<Interrupted>& info) { return std::string(info.param.name); });

// The install killed right after a line of its trace, from its first copies
// to the default printer: everything it made is removable (straight away by
// the uninstaller it left, and by a new install's removal), and nothing of
// others is touched.
struct KillPoint {
    const char* name;
    const char* line;
};
void PrintTo(const KillPoint& k, std::ostream* os) { *os << k.name; }
const KillPoint kKillPoints[] = {
    {"copies_begin", "Ready Copy files to Program..."},
    {"program_file", "files is coping....#2"},
    {"browser_control", "DllRegisterServer: C:\\Windows\\System32\\webctl.ocx"},
    {"product_keys", "***write fax in regedit"},
    {"scanner", "Scanner\\x64\\QML740S.inf"},
    {"push_scan", "pPushScanRegister in"},
    {"push_monitor", "DllRegisterServer: C:\\Windows\\System32\\PushScanReg.dll"},
    {"printer_package", "INF:C:\\Program Files\\Vorna\\QM-L740\\QML740P.inf"},
    {"fax_package", "INF:C:\\Program Files\\Vorna\\QM-L740\\Driver\\QML740F.inf"},
    {"web_services_package", "INF:C:\\Program Files\\Vorna\\QM-L740\\Driver\\QML740EWS.inf"},
    {"device_marks", "--- my model usbprint in doInstall:"},
    {"default_printer", "====要设置的打印机名=="},
};
class KilledInstall : public RecordRun, public ::testing::WithParamInterface<KillPoint> {};

TEST_P(KilledInstall, LeavesEverythingItMadeRemovable) {
    const std::set<std::string> plain = PlainChanges();
    const std::string before = Listing();
    ASSERT_EQ(Install(GetParam().line), 137u) << "the line was never traced";
    if (Installed()) {
        Uninstall();
        ExpectOnlyPlainChanges(before, plain);
    }
    ASSERT_EQ(Install(), 0u);
    ASSERT_EQ(Uninstall(), 0u);
    EXPECT_FALSE(Exists(Uninstaller())) << Stays();
    ExpectOnlyPlainChanges(before, plain);
}

INSTANTIATE_TEST_SUITE_P(Points, KilledInstall, ::testing::ValuesIn(kKillPoints),
                         [](const ::testing::TestParamInfo<KillPoint>& info) { return std::string(info.param.name); });

// The folder list edited: in the installed configuration after the install,
// or in the package's before it.  The removal either takes the product whole
// (its uninstaller too) or keeps the uninstaller with its record and tells
// the person what stays and why; it never touches others' things.
struct FolderEdit {
    const char* name;
    const char* dirs;
    bool inPackage;       // the install used it; else the installed configuration was edited
    bool removedWhole;
    const char* told;     // in the message box: why the uninstaller stays
    const char16_t* own;  // the uninstaller's folder the install made
};
void PrintTo(const FolderEdit& e, std::ostream* os) { *os << e.name; }
const FolderEdit kFolderEdits[] = {
    {"step_added", "<Dir>\\Vorna</Dir><Dir>\\QM-L740</Dir><Dir>\\OtherVendor</Dir>", false, true, "", kUninstaller},
    {"step_added_first", "<Dir>\\OtherVendor</Dir><Dir>\\Vorna</Dir><Dir>\\QM-L740</Dir>", false, true, "",
     kUninstaller},
    {"first_step_renamed", "<Dir>\\Acme</Dir><Dir>\\QM-L740</Dir>", false, true, "", kUninstaller},
    {"step_dropped", "<Dir>\\Vorna</Dir>", false, true, "", kUninstaller},
    {"other_case", "<Dir>\\VORNA</Dir><Dir>\\qm-l740</Dir>", false, true, "", kUninstaller},
    {"refused_step", "<Dir>\\Vorna</Dir><Dir>\\..</Dir>", false, false, "Nothing was changed.", kUninstaller},
    {"common_files", "<Dir>\\Common Files</Dir>", true, false,
     "could not remove everything: these items of the driver stay", u"C:\\Windows\\System32\\Common Files\\Uninst"},
    {"ansi_unheld", "<Dir>\\Vorna</Dir><Dir>\\QM\u2024L740</Dir>", true, false,
     "could not remove everything: these items of the driver stay",
     u"C:\\Windows\\System32\\Vorna\\QM\u2024L740\\Uninst"},
};
class EditedFolderList : public RecordRun, public ::testing::WithParamInterface<FolderEdit> {};

TEST_P(EditedFolderList, RemovesTheProductWholeOrKeepsTheUninstallerAndSaysWhy) {
    const FolderEdit& row = GetParam();
    const std::set<std::string> plain = PlainChanges();
    const std::string before = Listing();
    if (row.inPackage) UseFolderList(u"C:\\Pkg\\SetupCFG.xml", row.dirs);
    ASSERT_EQ(Install(), 0u);
    const std::u16string own = row.own, program = own + u"\\Uninst.exe";
    ASSERT_TRUE(Exists(program));
    if (!row.inPackage) UseFolderList(own + u"\\SetupCFG.xml", row.dirs);
    const size_t traced = Trace(root_).size();
    // Exit code: 0 removed whole, 1 refused list (nothing removed), 2 what stays.
    const DWORD code = Uninstall(kRemoveAll, "", program);
    EXPECT_EQ(code, row.removedWhole ? 0u : std::string(row.told) == "Nothing was changed." ? 1u : 2u);
    const std::string trace = Trace(root_).substr(traced);
    if (row.removedWhole) {
        EXPECT_FALSE(Exists(own)) << trace;
        ExpectOnlyPlainChanges(before, plain);
        return;
    }
    // Kept for what stays, with a record that names only what is there.
    EXPECT_TRUE(Exists(program));
    ExpectRecordTrue(own + u"\\InstallRecord.txt");
    const size_t box = trace.find("ui: message box");
    EXPECT_NE(box, std::string::npos) << trace;
    EXPECT_NE(trace.find(row.told, box), std::string::npos) << trace;
    // Nothing of others went.
    for (const std::string& l : Lines(ListingChanges(before, Listing()))) {
        if (l.rfind("- ", 0) == 0) {
            EXPECT_TRUE(plain.count(l)) << l;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Lists, EditedFolderList, ::testing::ValuesIn(kFolderEdits),
                         [](const ::testing::TestParamInfo<FolderEdit>& info) { return std::string(info.param.name); });

// Another program's start-up value of the configured name: the install keeps
// it, writes none of its own and says so; the removal keeps it too.
TEST_F(RecordRun, AnotherProgramsRunValueIsNeverOverwritten) {
    SetValue(HKEY_LOCAL_MACHINE, kRunKey, u"VornaPushMonitor", u"other.exe");
    ASSERT_EQ(Install(), 0u);
    EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, kRunKey, u"VornaPushMonitor"), u"other.exe");
    const std::string trace = Trace(root_);
    EXPECT_NE(trace.find("install: another program's, kept and ours not written: runvalue VornaPushMonitor"),
              std::string::npos);
    EXPECT_NE(trace.find("start-up entries belong to other software"), std::string::npos) << trace;
    ExpectRecordTrue();
    ASSERT_EQ(Uninstall(), 0u);
    EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, kRunKey, u"VornaPushMonitor"), u"other.exe");
}


// Another program's subkey in the product's machine key, and a product
// value in it whose deletion the registry cannot save: the key stays, and
// the removal says it stays as what remains of the product (its value still
// in it), not as kept for the other program alone: it ends with what stays
// (exit code 2) and keeps its uninstaller.  Once the registry can be written
// again, the uninstaller left takes the value, and the key stays for the
// other program's subkey, named so.
TEST_F(RecordRun, AProductKeyKeptForAnotherProgramsSubkeyWithAValueLeftSaysSo) {
    ASSERT_EQ(Install(), 0u);
    std::u16string key;
    for (const std::string& l : RecordLines()) {
        const std::string mark = " HKLM\\Software\\";
        const size_t at = l.find(mark);
        if (l.rfind("key=", 0) == 0 && at != std::string::npos && l.find("\\", at + mark.size()) == std::string::npos)
            key = Widen(l.substr(at + 6));
    }
    ASSERT_FALSE(key.empty()) << "no product key of the machine on the record";
    ASSERT_NE(Value(HKEY_LOCAL_MACHINE, key, u"Language"), u"(no value)") << Narrow(key);
    SetValue(HKEY_LOCAL_MACHINE, key + u"\\OtherSub", u"Version", u"another program's");
    const std::string held = "key HKLM\\" + Narrow(key) + " (another program's key is in it: it stays)";

    setenv("QM_REGISTRY_SAVE_FAILS", ("HKEY_LOCAL_MACHINE\\" + Narrow(key) + "|Language").c_str(), 1);
    size_t traced = Trace(root_).size();
    const DWORD code = Uninstall();
    unsetenv("QM_REGISTRY_SAVE_FAILS");
    std::string trace = Trace(root_).substr(traced);
    EXPECT_EQ(code, 2u) << Stays();
    EXPECT_NE(Value(HKEY_LOCAL_MACHINE, key, u"Language"), u"(no value)");
    EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, key + u"\\OtherSub", u"Version"), u"another program's");
    EXPECT_TRUE(Exists(Uninstaller()));
    EXPECT_EQ(trace.find(held), std::string::npos) << "kept as another program's alone, a value of the product in it";
    const size_t box = trace.find("ui: message box");
    ASSERT_NE(box, std::string::npos) << trace;
    // Named among what stays, with no other reason, and the finished page
    // says why such things stay.
    EXPECT_NE(trace.find("\nkey HKLM\\" + Narrow(key) + " -> ", box), std::string::npos)
        << "the key not named as staying:\n" << trace.substr(box);
    EXPECT_NE(trace.find("they may be in use. Close the programs that use them. Then uninstall again.", box),
              std::string::npos)
        << trace.substr(box);

    traced = Trace(root_).size();
    EXPECT_EQ(Uninstall(), 0u) << Stays();
    trace = Trace(root_).substr(traced);
    EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, key, u"Language"), u"(no value)");
    EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, key + u"\\OtherSub", u"Version"), u"another program's");
    EXPECT_NE(trace.find(held), std::string::npos) << trace;
    EXPECT_FALSE(Exists(Uninstaller()));
}

// The full removal stopped right after each of its trace lines, as a kill
// there would leave the machine: the record on the disk is whole and every
// line of it that is done names something there, so nothing the removal
// deleted is still claimed.  (Its worker thread may have marked a line as
// being deleted when another thread's trace line stops it.)
TEST_F(RecordRun, ARemovalEndedAfterAnyTraceLineLeavesNoClaimOnWhatItDeleted) {
    ASSERT_EQ(Install(), 0u);
    const std::string script = root_ + "/run.ui";
    std::ofstream(script) << kRemoveAll;
    setenv("QM_UI_SCRIPT", script.c_str(), 1);
    setenv("QM_STOP_AT_TRACE", "1", 1);
    std::u16string command = u"\"" + Uninstaller() + u"\" -uninstall";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    unsetenv("QM_STOP_AT_TRACE");
    unsetenv("QM_UI_SCRIPT");
    ASSERT_TRUE(started);
    int line = 0;
    while (StoppedOrEnded(pi.dwProcessId) == 'T') {
        ++line;
        if (Exists(RecordPath())) {
            std::string last = Trace(root_);
            last.pop_back();
            last = last.substr(last.rfind('\n') + 1);
            const std::vector<std::string> lines = RecordLines();
            EXPECT_FALSE(lines.empty()) << "after trace line " << line << " " << last;
            for (const std::string& l : lines) EXPECT_TRUE(There(l)) << "after trace line " << line << " " << last << ": " << l;
        }
        kill(static_cast<pid_t>(pi.dwProcessId), SIGCONT);
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 9998;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    // The removal's self-delete batch outlives it: it ends before the
    // machine is taken away, so that nothing it starts makes the machine's
    // folder again.
    WaitForBatches();
    EXPECT_EQ(code, 0u);
    EXPECT_GT(line, 0) << "the removal never stopped at a trace line";
}

// A person's queue on the product's driver: the driver stays whole and the
// queue still prints; the removal names the queue in what stays, says so on
// its finished page and keeps its uninstaller; once the person deleted the
// queue, removing again takes everything.
TEST_F(RecordRun, APersonsQueueOnTheDriverKeepsTheDriverAndTheUninstaller) {
    const std::set<std::string> plain = PlainChanges();
    const std::string before = Listing();
    ASSERT_EQ(Install(), 0u);
    std::u16string queue = u"My Office Queue", port = u"LPT1:", driver = u"Vorna QM-L740P Series PCL6";
    PRINTER_INFO_2W info{};
    info.pPrinterName = queue.data();
    info.pPortName = port.data();
    info.pDriverName = driver.data();
    info.pPrintProcessor = const_cast<LPWSTR>(u"WinPrint");
    HANDLE added = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    ASSERT_NE(added, nullptr);
    ClosePrinter(added);

    const size_t traced = Trace(root_).size();
    EXPECT_EQ(Uninstall(), 2u);
    const std::string trace = Trace(root_).substr(traced);
    EXPECT_TRUE(Exists(Uninstaller()));
    ExpectRecordTrue();
    EXPECT_NE(trace.find("removal: stays (could not be removed): queue My Office Queue (prints with the driver Windows "
                         "x64\\Vorna QM-L740P Series PCL6)"),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find("removal: finished with what stays: The driver was removed, except the items listed before, "
                         "which stay: the printer queue My Office Queue prints with the driver."),
              std::string::npos)
        << trace;
    // The queue prints.
    const std::string job = root_ + "-office.pcl";
    const std::string command = "env -u QM_MACHINE_ROOT " + std::string(QM_TOOLS_DIR) + "/qm-print --root '" + root_ +
                                "' --printer 'My Office Queue' --out '" + job + "' 2>&1";
    FILE* tool = popen(command.c_str(), "r");
    ASSERT_NE(tool, nullptr);
    std::string said;
    char buf[512];
    for (size_t n; (n = fread(buf, 1, sizeof buf, tool)) > 0;) said.append(buf, n);
    EXPECT_EQ(pclose(tool), 0) << said;
    EXPECT_GT(fs::file_size(job), 0u);
    fs::remove(job);
    EXPECT_TRUE(Machine_Use(root_));

    // The person deletes the queue; removing again finishes the job.
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(queue.data(), &printer, &all));
    EXPECT_TRUE(DeletePrinter(printer));
    ClosePrinter(printer);
    ASSERT_EQ(Uninstall(), 0u);
    EXPECT_FALSE(Exists(Uninstaller())) << Stays();
    ExpectOnlyPlainChanges(before, plain);
}

// A record write ended between its open and its write, in the install and
// in the removal: the last whole record stays (readable), and the product
// stays removable.
TEST_F(RecordRun, ARecordWriteEndedBeforeItsWriteLeavesTheLastWholeRecord) {
    const std::set<std::string> plain = PlainChanges();
    const std::string before = Listing();
    ASSERT_EQ(Install("create:InstallRecord.txt#20"), 137u) << "the record was written fewer times";
    ExpectRecordTrue();
    ASSERT_EQ(Install(), 0u);
    ASSERT_EQ(Uninstall(kRemoveAll, "create:InstallRecord.txt#3"), 137u) << "the record was written fewer times";
    EXPECT_FALSE(RecordLines().empty());
    const size_t traced = Trace(root_).size();
    ASSERT_EQ(Uninstall(), 0u);
    EXPECT_EQ(Trace(root_).find("install record", traced), std::string::npos) << Trace(root_).substr(traced);
    EXPECT_FALSE(Exists(Uninstaller())) << Stays();
    ExpectOnlyPlainChanges(before, plain);
}

// A full disk during the removal (a small disk of the test's own holding
// the machine, with a little room or none): the removal either takes
// everything the record lists or ends without its success, keeping its
// uninstaller and a readable record; once there is room again, removing
// again takes everything.
TEST_F(RecordRun, AFullDiskDuringTheRemovalNeverEndsInSuccessWithThingsLeft) {
    const std::set<std::string> plain = PlainChanges();
    const std::string before = Listing();
    ASSERT_EQ(Install(), 0u);
    const std::string staged = root_ + ".installed";
    fs::copy(root_, staged, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    // What a run changed beyond a plain install and removal, one line each.
    auto unplain = [&] {
        std::string out;
        for (const std::string& l : Lines(ListingChanges(before, Listing())))
            if (!plain.count(l)) out += "  " + l + "\n";
        return out;
    };
    for (const unsigned long long room : {0ull, 16ull << 10, 256ull << 10}) {
        SCOPED_TRACE("room " + std::to_string(room));
        const qmtest::SmallDiskOutcome o = qmtest::OnSmallDisk(root_, 1ull << 30, [&]() -> std::string {
            std::error_code ec;
            fs::copy(staged, root_, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
            if (ec) return "could not place the machine: " + ec.message();
            if (!Machine_Use(root_)) return "the machine cannot be used";
            if (!qmtest::ResizeDisk(root_, qmtest::UsedBytes(root_) + room))
                return std::string("could not resize the disk: ") + std::strerror(errno);
            std::string report;
            const DWORD code = Uninstall();
            if (!Exists(Uninstaller())) {
                const std::string left = unplain();
                if (!left.empty()) report += "the removal ended in success (exit " + std::to_string(code) + ") with:\n" + left;
            } else if (RecordLines().empty()) {
                report += "the uninstaller stays without a readable record\n";
            }
            if (!qmtest::ResizeDisk(root_, 1ull << 30)) return report + "could not give the disk room again";
            if (Exists(Uninstaller())) {
                Uninstall();
                if (Exists(Uninstaller())) report += "with room again the uninstaller still stays:\n" + Stays();
                const std::string left = unplain();
                if (!left.empty()) report += "with room again the removal left:\n" + left;
            }
            return report;
        });
        if (o.what == qmtest::SmallDiskOutcome::kNoDisk) GTEST_SKIP() << "no small disk of the test's own: " << o.report;
        ASSERT_EQ(o.what, qmtest::SmallDiskOutcome::kRan) << o.report;
        EXPECT_EQ(o.report, "");
    }
    fs::remove_all(staged);
}

// A record an install cannot read (its CR LF ends made LF, as an editor may
// do; a folder in its place, which cannot be opened as a file): a new
// install changes nothing, names the file and why (in the wizard's
// language), and exits with the failed code; once the record is restored,
// the uninstaller takes everything.
TEST_F(RecordRun, AnInstallOverAnUnreadableRecordChangesNothing) {
    const std::set<std::string> plain = PlainChanges();
    const std::string before = Listing();
    ASSERT_EQ(Install(), 0u);
    const std::string good = Read(RecordPath());
    std::string lf = good;
    for (size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.erase(at, 1);
    const std::string named = "install refused: the install record " + Narrow(RecordPath()) + " cannot be read (";
    // Why, in English and French: a file that cannot be opened by Windows'
    // text of the error (a folder cannot be opened as a file: access denied).
    const struct {
        const char* name;
        std::function<void()> spoil;
        const char *english, *french;
    } spoilt[] = {
        {"line ends made LF", [&] { WriteFile(RecordPath(), lf); }, "(its last line is not ended by CR LF)",
         "(sa dernière ligne ne se termine pas par CR LF)"},
        {"a folder in its place",
         [&] {
             fs::remove(Host(RecordPath()));
             fs::create_directory(Host(RecordPath()));
         },
         "(it cannot be opened: Access is denied)", "(il ne peut pas être ouvert : Accès refusé)"},
    };
    for (const auto& [name, spoil, english, french] : spoilt) {
        SCOPED_TRACE(name);
        spoil();
        const std::string spoiltListing = Listing();
        const size_t traced = Trace(root_).size();
        EXPECT_EQ(Install(), 1u);
        const std::string trace = Trace(root_).substr(traced);
        EXPECT_NE(trace.find(named), std::string::npos) << trace;
        EXPECT_NE(trace.find("ui: message box"), std::string::npos) << trace;
        EXPECT_NE(trace.find(named.substr(0, named.size() - 1) + english), std::string::npos) << trace;
        // In French, the person reads why in French.
        std::string script = InstallScript();
        script.erase(script.find("select 1000 "), script.find('\n', script.find("select 1000 ")) -
                                                     script.find("select 1000 "));
        const size_t again = Trace(root_).size();
        EXPECT_EQ(Run(u"\"C:\\Pkg\\Wizard64.exe\" -install -Languange French", script), 1u);
        const std::string said = Trace(root_).substr(again);
        EXPECT_NE(said.find("le journal d'installation " + Narrow(RecordPath()) + " est illisible " + french),
                  std::string::npos)
            << said;
        EXPECT_EQ(said.find("cannot be read"), std::string::npos) << said;
        EXPECT_EQ(ListingChanges(spoiltListing, Listing()), "");
        fs::remove_all(Host(RecordPath()));
        WriteFile(RecordPath(), good);
    }
    ASSERT_EQ(Uninstall(), 0u);
    EXPECT_FALSE(Exists(Uninstaller())) << Stays();
    ExpectOnlyPlainChanges(before, plain);
}

// A record damaged after the install (its lines ended by LF alone, as an
// editor may leave them; a line garbled): the removal and the install each
// refuse it and give the same remedy, one that does not send the person from
// one to the other.  Followed as the box says (each line ended with CR LF;
// the damaged line deleted and what it named removed by hand), the
// uninstaller run again takes everything the record proves and ends 0.
TEST_F(RecordRun, ADamagedRecordsRemedyFollowedEndsTheRemoval) {
    const std::set<std::string> plain = PlainChanges();
    const std::string before = Listing();
    ASSERT_EQ(Install(), 0u);
    const std::string good = Read(RecordPath());
    // A file of the install in its own folder, whose line the person deletes.
    size_t line = 0;
    while (line < good.size() && !(good.compare(line, 5, "file=") == 0 &&
                                   good.substr(line, good.find("\r\n", line) - line).find(" C:\\Program Files\\") !=
                                       std::string::npos))
        line = good.find("\r\n", line) + 2;
    ASSERT_LT(line, good.size());
    const size_t lineEnd = good.find("\r\n", line) + 2;
    const std::string fileLine = good.substr(line, lineEnd - line);
    const std::u16string named = Widen(fileLine.substr(fileLine.find(' ') + 1, fileLine.size() - 2 - fileLine.find(' ') - 1));
    ASSERT_TRUE(Exists(named)) << fileLine;
    std::string lf = good;
    for (size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.erase(at, 1);
    std::string garbled = good;
    garbled.replace(line, 4, "fi#e");
    struct Form {
        const char* name;
        std::string bytes;
        std::function<void()> mend;  // what the box says to do
        std::string mended;          // the record after it
    } forms[] = {
        {"line ends made LF", lf,
         [&] {
             std::string crlf;
             for (char c : Read(RecordPath())) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
             WriteFile(RecordPath(), crlf);
         },
         good},
        {"a line garbled", garbled,
         [&] {
             std::string r = Read(RecordPath());
             r.erase(r.find("fi#e"), fileLine.size());
             WriteFile(RecordPath(), r);
             ASSERT_TRUE(fs::remove(Host(named)));
         },
         good.substr(0, line) + good.substr(lineEnd)},
    };
    const std::string remedy = "Restore the file from a backup, or mend it: end each line with CR LF and delete each "
                               "damaged line";
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        WriteFile(RecordPath(), f.bytes);
        const std::string spoilt = Listing();
        for (const auto& [run, then] : {std::pair<std::function<DWORD()>, const char*>{[&] { return Uninstall(); },
                                                                                       "Then uninstall again."},
                                        {[&] { return Install(); }, "Then install again."}}) {
            const size_t traced = Trace(root_).size();
            EXPECT_EQ(run(), 1u);
            const std::string said = Trace(root_).substr(traced);
            EXPECT_NE(said.find(remedy), std::string::npos) << said;
            EXPECT_NE(said.find(then), std::string::npos) << said;
            EXPECT_EQ(said.find("Install the driver again"), std::string::npos) << said;
            EXPECT_EQ(ListingChanges(spoilt, Listing()), "");
            EXPECT_EQ(Read(RecordPath()), f.bytes);
        }
        f.mend();
        ASSERT_EQ(Read(RecordPath()), f.mended);
    }
    // The last form's mended record: what it no longer names was removed by
    // hand; the rest goes with the removal.
    EXPECT_EQ(Uninstall(), 0u) << Stays();
    EXPECT_FALSE(Exists(Uninstaller())) << Stays();
    ExpectOnlyPlainChanges(before, plain);
}

// Another program's file at the record's new file's name, made before the
// install in the uninstaller's folder: the install keeps its bytes, fails
// (the failed code) and changes nothing.
TEST_F(RecordRun, AnotherProgramsFileAtTheRecordsNewNameIsKept) {
    const std::set<std::string> plain = PlainChanges();
    const std::u16string other = RecordPath() + u".new";
    WriteFile(other, "other");
    const std::string placed = Listing();
    EXPECT_EQ(Install(), 1u);
    EXPECT_EQ(Read(other), "other");
    // Only the plugged printer's devices, which the system finds when a
    // program first runs on the machine, are new.
    ExpectOnlyPlainChanges(placed, plain);
}

// A reinstall over a missing record (deleted): the install names what it
// found in place, which its new record does not claim (no file the lost
// record listed); the removal keeps that, ends in result 2 (exit code 2)
// naming it, and keeps the uninstaller together with its Programs and
// Features entry.
TEST_F(RecordRun, AReinstallOverAMissingRecordKeepsTheUninstallerWithItsEntry) {
    const std::u16string entry = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vorna QM-L740P Series PCL6";
    ASSERT_EQ(Install(), 0u);
    // The files the lost record listed, each found in place by the reinstall
    // (the record's own file aside).
    std::set<std::string> found;
    for (const std::string& l : RecordLines())
        if (l.rfind("file", 0) == 0 && l.find("\\InstallRecord.txt") == std::string::npos)
            found.insert(l.substr(l.find(' ') + 1));
    ASSERT_FALSE(found.empty());
    ASSERT_TRUE(fs::remove(Host(RecordPath())));
    size_t traced = Trace(root_).size();
    ASSERT_EQ(Install(), 0u);
    std::string trace = Trace(root_).substr(traced);
    for (const std::string& l : RecordLines()) {
        const std::string name = l.substr(l.find(' ') + 1);
        EXPECT_EQ(found.count(name), 0u) << "claimed though found in place: " << l;
    }
    EXPECT_NE(trace.find("install: found in place without a record, not claimed: folder C:\\Program Files\\Vorna\\QM-L740"),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find("install: found in place without a record, not claimed: queue "), std::string::npos) << trace;
    // Its Programs and Features entry too: the uninstaller stays with it,
    // as the box says, which names each kind in words.
    EXPECT_NE(trace.find("install: found in place without a record, not claimed: key HKLM\\" + Narrow(entry)),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find("and it stays in place with them. Remove them by hand:"), std::string::npos) << trace;
    EXPECT_NE(trace.find("\nstart-up value VornaPushMonitor"), std::string::npos) << trace;
    // The product's own start-up values are found in place too, never
    // called another program's.
    EXPECT_NE(trace.find("install: found in place without a record, not claimed: runvalue VornaPushMonitor"),
              std::string::npos)
        << trace;
    EXPECT_EQ(trace.find("install: another program's"), std::string::npos) << trace;
    traced = Trace(root_).size();
    EXPECT_EQ(Uninstall(), 2u);
    trace = Trace(root_).substr(traced);
    EXPECT_NE(trace.find("removal: kept (not made by the install): "), std::string::npos) << trace;
    EXPECT_NE(trace.find("removal: finished with what stays: "), std::string::npos) << trace;
    EXPECT_TRUE(Exists(Uninstaller()));
    EXPECT_NE(Value(HKEY_LOCAL_MACHINE, entry, u"UninstallString"), u"(no key)");
    for (const std::string& name : found) EXPECT_TRUE(Exists(Widen(name))) << "found in place, yet removed: " << name;
}

// The self-delete batch given an uninstaller folder that holds another
// program's file: it removes only empty folders, so the file and its folder
// stay (the stand-in's cmd.exe runs it as written).
// A person's file put into the uninstaller's folder after the install stays
// with the folder; everything the record lists there goes.
TEST_F(RecordRun, APersonsFileInTheUninstallersFolderStaysWithIt) {
    ASSERT_EQ(Install(), 0u);
    const std::u16string mine = std::u16string(kUninstaller) + u"\\notes.txt";
    WriteFile(mine, "mine");
    // A file of the product's made read-only goes all the same.
    const std::u16string config = std::u16string(kUninstaller) + u"\\SetupCFG.xml";
    ASSERT_TRUE(SetFileAttributesW(config.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(Uninstall(), 0u) << Stays();
    EXPECT_EQ(Read(mine), "mine");
    EXPECT_FALSE(Exists(Uninstaller()));
    EXPECT_FALSE(Exists(RecordPath()));
    EXPECT_FALSE(Exists(config));
}

// A self-delete batch ended before it deleted the uninstaller, or after it
// and before its folders went, leaves them; an install and a removal then
// either take them or name them.
TEST_F(RecordRun, FoldersAnEndedBatchLeftAreTakenOrNamed) {
    for (const bool programLeft : {false, true}) {
        SCOPED_TRACE(programLeft ? "the uninstaller left" : "empty folders left");
        ASSERT_EQ(Install(), 0u);
        ASSERT_EQ(Uninstall(), 0u);
        ASSERT_TRUE(CreateDirectoryW(u"C:\\Windows\\System32\\Vorna", nullptr));
        ASSERT_TRUE(CreateDirectoryW(u"C:\\Windows\\System32\\Vorna\\QM-L740", nullptr));
        ASSERT_TRUE(CreateDirectoryW(kUninstaller, nullptr));
        if (programLeft) {
            ASSERT_TRUE(CopyFileW(u"C:\\Pkg\\x64\\Uninst.exe", Uninstaller().c_str(), TRUE));
        }
        ASSERT_EQ(Install(), 0u);
        const size_t traced = Trace(root_).size();
        Uninstall();
        const std::string trace = Trace(root_).substr(traced);
        for (const char16_t* level :
             {u"C:\\Windows\\System32\\Vorna", u"C:\\Windows\\System32\\Vorna\\QM-L740", kUninstaller}) {
            if (Exists(level)) {
                EXPECT_NE(trace.find("kept: folder " + Narrow(level) + " ("), std::string::npos) << Narrow(level) << "\n"
                                                                                                << trace;
            }
        }
        for (const char16_t* level : {kUninstaller, u"C:\\Windows\\System32\\Vorna\\QM-L740", u"C:\\Windows\\System32\\Vorna"})
            RemoveDirectoryW(level);
        if (HasFailure()) break;
    }
}

TEST_F(RecordRun, TheSelfDeleteBatchKeepsAFolderHoldingAnotherProgramsFile) {
    const std::u16string folder = u"C:\\Program Files\\Acme\\Uninst", empty = u"C:\\Program Files\\Acme\\Empty";
    WriteFile(folder + u"\\acme.txt", "acme");
    ASSERT_TRUE(CreateDirectoryW(empty.c_str(), nullptr));
    // The batch is claimed in the record beside the running program first.
    WriteFile(GetProgramFolder() + u"InstallRecord.txt", "folder " + Narrow(empty) + "\r\n");
    const std::u16string batch = PrepareSelfDeleteBatch({empty, folder});
    ASSERT_FALSE(batch.empty());
    const std::string text = Read(batch);
    EXPECT_NE(text.find("rmdir \"C:\\Program Files\\Acme\\Uninst\"\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("/s"), std::string::npos) << text;
    EXPECT_EQ(qmtest::StartAndWait(u"cmd.exe /c \"" + batch + u"\""), 0u);
    EXPECT_TRUE(Machine_Use(root_));
    EXPECT_EQ(Read(folder + u"\\acme.txt"), "acme");
    EXPECT_FALSE(Exists(empty));
    EXPECT_FALSE(Exists(batch));
}

}  // namespace
