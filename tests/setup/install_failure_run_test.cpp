// The install on the path a person takes when something goes wrong: the
// package's Wizard64 and the installed uninstaller, each a process of the
// machine played by a UI script.  The install ended after lines of its
// trace, on a disk that fills at several points, on a machine whose registry
// is refused, and next to another setup program: it never says it finished
// unless everything is in place, and afterwards one removal takes the
// product and nothing of others.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "setup_program_run.h"
#include "support/patience.h"
#include "support/program_run.h"
#include "support/small_disk.h"

namespace install_failure_run {

namespace fs = std::filesystem;

// What the script traces once the wizard shows its completion page, and
// what the wizard says when it refuses to run beside another setup program.
constexpr char kCompleted[] = "ui: waitfor 1043 120000\nui: snapshot";
constexpr char kOtherSetupRuns[] = "Another setup program is running on this computer.";

using setup_program_run::kRemoveAll;
using setup_program_run::Lines;
using setup_program_run::StoppedOrEnded;
using setup_program_run::Trace;
using setup_program_run::kUninstallerFolder;

// The step of the record's line of `kind` naming `path` ("" done, "making",
// "deleting"), whatever identity it carries; "none" when no line names it.
std::string StepOf(const std::string& record, const std::string& kind, const std::string& path) {
    for (const std::string& line : Lines(record)) {
        std::string rest = line;
        if (!rest.empty() && rest.back() == '\r') rest.pop_back();
        std::string step;
        for (const char* word : {"making ", "deleting "})
            if (rest.rfind(word, 0) == 0) {
                step = std::string(word, std::strlen(word) - 1);
                rest.erase(0, std::strlen(word));
            }
        if (rest.rfind(kind, 0) != 0 || rest.size() <= kind.size()) continue;
        const size_t blank = rest.find(' ', kind.size());
        const char after = rest[kind.size()];
        if ((after == ' ' || after == '=') && blank != std::string::npos && rest.substr(blank + 1) == path) return step;
    }
    return "none";
}

// The stand-in's variables for one program (name, value).
using Env = std::vector<std::pair<std::string, std::string>>;

// A program started and not yet waited for.
struct Started {
    HANDLE process = nullptr;
    DWORD pid = 0;
};

class FailureRun : public setup_program_run::SetupProgramRun {
protected:
    // A person adds queues (name, port) printing with the product's driver.
    static void AddPersonsQueues(const std::vector<std::pair<std::u16string, std::u16string>>& queues) {
        for (const auto& [name, port] : queues) {
            std::u16string n = name, p = port, driver = u"Vorna QM-L740P Series PCL6", processor = u"winprint";
            PRINTER_INFO_2W pi{};
            pi.pPrinterName = n.data();
            pi.pPortName = p.data();
            pi.pDriverName = driver.data();
            pi.pPrintProcessor = processor.data();
            HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
            ASSERT_NE(h, nullptr) << Narrow(name) << ": " << GetLastError();
            ClosePrinter(h);
        }
    }
    // After the install: its record names the device's queue and none of
    // the person's; the removal keeps the person's (and the driver they
    // print with), ending with what stays.
    void ExpectPersonsQueuesKept(const std::vector<std::pair<std::u16string, std::u16string>>& queues) {
        const std::string record = ReadHostFile(Host(std::u16string(kUninstallerFolder) + u"\\InstallRecord.txt"));
        EXPECT_NE(record.find(" Vorna QM-L740P Series PCL6\r\n"), std::string::npos) << record;
        EXPECT_EQ(record.find("Person"), std::string::npos) << record;
        EXPECT_EQ(Uninstall(), 2u);
        for (const auto& [name, port] : queues) {
            HANDLE h = nullptr;
            std::u16string n = name;
            EXPECT_TRUE(OpenPrinterW(n.data(), &h, nullptr)) << Narrow(name) << " deleted";
            if (h) ClosePrinter(h);
        }
    }

    static std::u16string InstallLine() { return u"\"C:\\Pkg\\Wizard64.exe\" -install"; }
    static std::u16string UninstallLine() { return u"\"" + Uninstaller() + u"\" -uninstall"; }
    // Starts the command line as a program of the machine with the UI script
    // and the variables `env` set for it alone.
    Started Start(const std::u16string& commandLine, const std::string& script, const Env& env = {}) {
        static int n = 0;
        const std::string file = root_ + "/run" + std::to_string(++n) + ".ui";
        std::ofstream(file) << script;
        setenv("QM_UI_SCRIPT", file.c_str(), 1);
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        std::u16string line = commandLine;
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
        unsetenv("QM_UI_SCRIPT");
        for (const auto& [name, value] : env) unsetenv(name.c_str());
        EXPECT_TRUE(started);
        if (!started) return {};
        CloseHandle(pi.hThread);
        return {pi.hProcess, pi.dwProcessId};
    }
    // Its exit code (137: killed), once it and any self-delete batch ended.
    DWORD Finish(const Started& program) {
        if (!program.process) return 9999;
        WaitForSingleObject(program.process, INFINITE);
        Process_WaitMachinePrograms(Machine_Root(), program.pid);
        DWORD code = 9998;
        GetExitCodeProcess(program.process, &code);
        CloseHandle(program.process);
        WaitForBatches();
        EXPECT_TRUE(Machine_Use(root_));
        return code;
    }
    DWORD Run(const std::u16string& line, const std::string& script, const Env& env = {}) {
        return Finish(Start(line, script, env));
    }
    DWORD Install(const Env& env = {}) { return Run(InstallLine(), InstallScript(), env); }
    // An install in the language given on its command line (the script
    // leaves the wizard's language as it is).
    DWORD InstallIn(const std::u16string& language, const Env& env = {}) {
        std::string script = InstallScript();
        const size_t at = script.find("select 1000 ");
        if (at != std::string::npos) script.erase(at, script.find('\n', at) - at);
        return Run(InstallLine() + u" -Languange " + language, script, env);
    }
    DWORD Uninstall() { return Run(UninstallLine(), kRemoveAll); }
    const std::set<std::string>& PlainChanges() {
        return PlainChangesOf([this] { return Install(); }, [this] { return Uninstall(); });
    }
    // The rest of each line of `trace` after `mark`, in order.
    static std::vector<std::string> Named(const std::string& trace, const std::string& mark) {
        std::vector<std::string> named;
        for (size_t at = trace.find(mark); at != std::string::npos; at = trace.find(mark, at + 1)) {
            const size_t from = at + mark.size();
            named.push_back(trace.substr(from, trace.find('\n', from) - from));
        }
        return named;
    }
    // The whole text of each message box the trace shows ("ui: message box
    // "CAPTION": TEXT -> ANSWER", its text over one line or more).
    static std::vector<std::string> BoxTexts(const std::string& trace) {
        std::vector<std::string> texts;
        const std::string mark = "ui: message box ";
        for (size_t at = trace.find(mark); at != std::string::npos; at = trace.find(mark, at + 1)) {
            const size_t from = at + mark.size(), end = trace.find(" -> ", from);
            texts.push_back(trace.substr(from, end == std::string::npos ? std::string::npos : end - from));
        }
        return texts;
    }
    static std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
    // One removal takes what is there (the leftover uninstaller's, when there
    // is one; else an install's and its removal's): the machine is as before
    // but for what a plain round trip changes.
    // Whether the record has the uninstaller's program under way and the
    // file there is not as long as the copy's source.
    bool UninstallerCutOff() const {
        std::istringstream record(ReadHostFile(Host(std::u16string(kUninstallerFolder) + u"\\InstallRecord.txt")));
        const std::string program = Narrow(Uninstaller());
        for (std::string line; std::getline(record, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const std::string making = "making file=";
            if (line.rfind(making, 0) != 0 || line.size() < program.size() ||
                line.compare(line.size() - program.size(), program.size(), program) != 0)
                continue;
            std::error_code ec;
            const auto size = std::filesystem::file_size(Host(Uninstaller()), ec);
            return !ec && std::to_string(size) != line.substr(making.size(), line.find(':') - making.size());
        }
        return false;
    }
    void ExpectRemovable(const std::string& before) {
        std::error_code ec;
        if (!Installed()) {
            const size_t traced = Trace(root_).size();
            DWORD code = Install();
            // An install ended between its first record's new file and the
            // move over the record leaves that file, which nothing proves
            // the install's: the next install keeps it, names it and fails;
            // the person deletes it and installs again.
            if (code == 1) {
                const std::string trace = Trace(root_).substr(traced);
                const std::vector<std::string> file =
                    Named(trace, "install refused: a file no record claims is at the install record's new file: ");
                ASSERT_FALSE(file.empty()) << trace;
                std::filesystem::remove(Host(Wide(file.front())), ec);
                code = Install();
            }
            ASSERT_EQ(code, 0u);
        }
        // An install ended while it copied the uninstaller's own program
        // leaves one that cannot start (its copy cut off: the record says it
        // was under way): the person installs again, which copies it whole.
        if (UninstallerCutOff()) {
            ASSERT_EQ(Install(), 0u);
        }
        const size_t traced = Trace(root_).size();
        DWORD code = Uninstall();
        // An install ended between a claim's write and its thing, or between
        // its thing and the claim's done write, leaves the thing unproven:
        // the removal keeps it, names it and ends with result 2, the rest
        // removed; the person deletes what it names (queues, drivers,
        // start-up values, keys, files, then folders, deepest first, each
        // once empty) and removes again.  One of the uninstaller's own files
        // among them leaves an uninstaller that cannot run (exit 1): the
        // person deletes its folder.
        if (code == 2) {
            const std::string trace = Trace(root_).substr(traced);
            std::map<std::string, std::vector<std::u16string>> unproven;  // kind: things
            bool own = false;
            for (const std::string& line : Named(trace, "install record line unproven (making): ")) {
                const size_t space = line.find(' '), end = line.rfind(": kept");
                ASSERT_NE(end, std::string::npos);
                const std::string kind = line.substr(0, space), thing = line.substr(space + 1, end - space - 1);
                const bool known = kind == "file" || kind == "folder" || kind == "queue" || kind == "driver" ||
                                   kind == "runvalue" || (kind == "key" && thing.rfind("HKLM\\", 0) == 0);
                ASSERT_TRUE(known) << "a " << kind << " kept unproven:\n" << trace;
                unproven[kind].push_back(Wide(thing));
                own = own || Wide(thing).rfind(kUninstallerFolder, 0) == 0;
            }
            ASSERT_FALSE(unproven.empty()) << "result 2 without an unproven thing named:\n" << trace;
            for (std::u16string q : unproven["queue"]) {
                HANDLE printer = nullptr;
                PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
                ASSERT_TRUE(OpenPrinterW(q.data(), &printer, &all));
                EXPECT_TRUE(DeletePrinter(printer));
                ClosePrinter(printer);
            }
            for (const std::u16string& d : unproven["driver"]) {  // "<environment>\<name>"
                std::u16string environment = d.substr(0, d.find(u'\\')), name = d.substr(d.find(u'\\') + 1);
                EXPECT_TRUE(DeletePrinterDriverExW(nullptr, environment.data(), name.data(), DPD_DELETE_UNUSED_FILES, 0))
                    << GetLastError();
            }
            for (const std::u16string& v : unproven["runvalue"]) {
                HKEY run = nullptr;
                ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0,
                                        KEY_ALL_ACCESS, &run),
                          ERROR_SUCCESS);
                EXPECT_EQ(RegDeleteValueW(run, v.c_str()), ERROR_SUCCESS);
                RegCloseKey(run);
            }
            for (const std::u16string& k : unproven["key"])
                EXPECT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, k.substr(5).c_str()), ERROR_SUCCESS);
            for (const std::u16string& f : unproven["file"]) std::filesystem::remove(Host(f), ec);
            std::vector<std::u16string>& folders = unproven["folder"];
            std::sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
            for (const std::u16string& f : folders) std::filesystem::remove(Host(f), ec);
            code = Uninstall();
            if (own && code == 1) {
                std::filesystem::remove_all(Host(u"C:\\Windows\\System32\\Vorna"), ec);
                code = 0;
            }
        }
        EXPECT_EQ(code, 0u);
        EXPECT_FALSE(Exists(Uninstaller()));
        // An install ended after it made folders of the uninstaller's chain
        // and before its record's first write leaves them unproven: the
        // removals keep them and name them, and the person deletes them.
        for (const std::string& folder : Named(Trace(root_).substr(traced), "removal: kept: folder "))
            std::filesystem::remove(Host(Wide(folder.substr(0, folder.find(" (")))), ec);
        ExpectOnlyPlainChanges(before, PlainChanges());
    }
    // A removal killed by the fault seam `at` (QM_FAULT_AT) with a claim
    // under way; the leftover uninstaller, run again, finishes the removal
    // (exit 0; with `identityShown`, having found a thing under way to be
    // the product's by its identity), and the machine is as a plain removal
    // leaves it.
    void ExpectKilledRemovalFinished(const std::string& at, const std::string& before,
                                     const std::set<std::string>& plain, bool identityShown) {
        SCOPED_TRACE(at);
        const size_t traced = Trace(root_).size();
        ASSERT_EQ(Run(UninstallLine(), kRemoveAll, {{"QM_FAULT_AT", at}}), 137u);
        const std::string record = ReadHostFile(Host(std::u16string(kUninstallerFolder) + u"\\InstallRecord.txt"));
        EXPECT_NE(record.find("\ndeleting "), std::string::npos) << "no claim under way: " << record;
        EXPECT_EQ(Uninstall(), 0u) << Trace(root_).substr(traced);
        if (identityShown) {
            EXPECT_NE(Trace(root_).find(") shows its identity, the product's: ", traced), std::string::npos);
        }
        EXPECT_FALSE(Exists(Uninstaller()));
        ExpectOnlyPlainChanges(before, plain, at);
    }
};

// ---- the install ended after lines of its trace ----

// The install killed right after lines of its own trace spread over the
// whole run (the N-th line it writes; its helper programs' lines are not
// its own), and at its first folder and its record's first write (the
// folders its record goes in are made before the record can be), and right
// after it made a folder it had claimed as being made: each kill
// is reached, and whatever it made stays removable by the uninstaller it
// left, or by an install and its removal.
TEST_F(FailureRun, AnInstallEndedAfterItsTraceLinesStaysRemovable) {
    (void)PlainChanges();
    const std::string before = Listing();
    // A plain install stopped after each of its own lines, to count them.
    const Started counted = Start(InstallLine(), InstallScript(), {{"QM_STOP_AT_TRACE", "1"}});
    ASSERT_NE(counted.process, nullptr);
    int lines = 0;
    for (char state; (state = StoppedOrEnded(counted.pid)) == 'T';) {
        ++lines;
        kill(static_cast<pid_t>(counted.pid), SIGCONT);
    }
    ASSERT_EQ(Finish(counted), 0u);
    ASSERT_EQ(Uninstall(), 0u);
    ASSERT_GT(lines, 20);
    Env kills = {{"QM_FAULT_AT", "System32\\Vorna#1=killafter"},
                 {"QM_FAULT_AT", "InstallRecord.txt#1=kill"},
                 {"QM_FAULT_AT", "Program Files\\Vorna#1=killafter"},
                 {"QM_FAULT_AT", "Uninst\\Uninst.exe#1=killmid"}};
    // Eight points up to eight ninths of the run: the last lines' number
    // may vary with the helper threads.
    for (int i = 1; i <= 8; ++i) kills.push_back({"QM_KILL_AFTER_TRACE", "#" + std::to_string(lines * i / 9)});
    for (const auto& kill : kills) {
        const size_t traced = Trace(root_).size();
        const DWORD code = Install({kill});
        std::string last = Trace(root_).substr(traced);
        if (!last.empty()) last.pop_back();
        SCOPED_TRACE("killed at " + kill.first + "=" + kill.second + ", after: " + last.substr(last.rfind('\n') + 1));
        EXPECT_EQ(code, 137u);
        ExpectRemovable(before);
        if (HasFatalFailure()) return;
    }
}

// An install that fails before its uninstaller is in place (the disk full
// from the uninstaller's copy on) takes back what it placed.  Killed right
// after the take-back's delete of a file (the claim not yet settled), its
// record holds no done claim on that file (another program's file made
// there later is never the product's), and what is left stays removable.
TEST_F(FailureRun, AnInstallKilledDuringItsTakeBackLeavesNoClaimOnWhatWent) {
    (void)PlainChanges();
    const std::string before = Listing();
    // The bitmap library beside the uninstaller's configuration, placed
    // before the uninstaller.
    const std::u16string gone = std::u16string(kUninstallerFolder) + u"\\Qelpix64.dll";
    const size_t traced = Trace(root_).size();
    const DWORD code =
        Install({{"QM_FAULT_AT", "Uninst.exe#1=full"}, {"QM_KILL_AFTER_DELETE", Narrow(gone)}});
    const std::string trace = Trace(root_).substr(traced);
    EXPECT_EQ(code, 137u) << trace;
    EXPECT_EQ(trace.find("install taken back: " + Narrow(gone)), std::string::npos) << trace;  // killed before
    EXPECT_FALSE(Exists(gone));
    const std::string record = ReadHostFile(Host(std::u16string(kUninstallerFolder) + u"\\InstallRecord.txt"));
    EXPECT_EQ(StepOf(record, "file", Narrow(gone)), "deleting") << record;
    ExpectRemovable(before);
}

// A record that cannot be saved during the removal: a disk that fills at
// its first write (that write and every later one fail as a full disk:
// error 112 from the first, never a write fault), or a device that fails
// that write.  Nothing more is deleted, and the person reads, in the
// wizard's language, what is true: no box calls the product's things
// another program's, the box of what stays names each thing once (the
// product's INF copies too), and the finished page gives Windows' text of
// the error and the remedy that ends it.  The uninstaller left behind then
// removes the rest.
TEST_F(FailureRun, ARecordThatCannotBeSavedIsSaidAsItIs) {
    (void)PlainChanges();
    const std::string before = Listing();
    const struct {
        const char16_t* language;
        const char* fault;
        const char* said;      // the finished page
        const char* stays;     // the box of what stays
        const char* notMade;   // the box of what the record does not list
    } cases[] = {
        {u"English", "full",
         "The items listed before stay: the install record could not be saved (There is not enough space on the "
         "disk), so nothing more was deleted. Make room on the disk. Then uninstall again.",
         "these items of the driver stay", "may belong to other software"},
        {u"French", "full",
         "Les éléments indiqués restent : le journal d'installation n'a pu être enregistré (Espace insuffisant sur le "
         "disque) : plus rien n'a été supprimé. Libérez de l'espace sur le disque. Puis désinstallez à nouveau.",
         "ces éléments du pilote restent", "peuvent appartenir à un autre logiciel"},
        {u"Arabic", "full",
         "تبقى العناصر المذكورة سابقًا: تعذّر حفظ سجل التثبيت (لا توجد مساحة كافية على القرص)، لذلك لم يُحذف أي شيء آخر. "
         "أفرغ مساحة على القرص. ثم أعد إلغاء التثبيت.",
         "تبقى عناصر برنامج التشغيل هذه", "فقد تكون تابعة لبرامج أخرى"},
        {u"English", "EIO",
         "The items listed before stay: the install record could not be saved (The system cannot write to the "
         "specified device), so nothing more was deleted. Make sure that its file can be written. Then uninstall "
         "again.",
         "these items of the driver stay", "may belong to other software"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.language) + " " + c.fault);
        ASSERT_EQ(InstallIn(c.language), 0u);
        const size_t traced = Trace(root_).size();
        EXPECT_EQ(Run(UninstallLine(), kRemoveAll, {{"QM_FAULT_AT", std::string("InstallRecord.txt#1=") + c.fault}}),
                  2u);
        const std::string trace = Trace(root_).substr(traced);
        ASSERT_FALSE(Named(trace, "install record not written: ").empty()) << trace;
        const std::vector<std::string> finished = Named(trace, "removal: finished with what stays: ");
        ASSERT_EQ(finished.size(), 1u) << trace;
        EXPECT_EQ(finished.front(), c.said);
        const std::vector<std::string> boxes = BoxTexts(trace);
        ASSERT_EQ(boxes.size(), 1u) << trace;
        EXPECT_NE(boxes.front().find(c.stays), std::string::npos) << boxes.front();
        EXPECT_EQ(boxes.front().find(c.notMade), std::string::npos) << boxes.front();
        const std::vector<std::string> stays = Named(trace, "removal: stays (could not be removed): ");
        EXPECT_EQ(std::set<std::string>(stays.begin(), stays.end()).size(), stays.size()) << trace;
        EXPECT_NE(std::find_if(stays.begin(), stays.end(), [](const std::string& s) { return s.rfind("oeminf ", 0) == 0; }),
                  stays.end())
            << trace;
        ExpectRemovable(before);
        if (HasFatalFailure()) return;
    }
}

// ---- a removal or an install killed between a claim under way and its call ----

// A removal killed right after its record marked claims as being deleted
// and around a deleting call (inside the driver-store package removal, just
// before the package's INF copy goes; inside a folder tree, right after its
// files and then a folder of it went): the leftover
// uninstaller, run again, finds each thing under way that shows the identity
// its claim carries to be the product's, finishes the removal (exit 0), and
// the machine is as a plain removal leaves it.
TEST_F(FailureRun, ARemovalKilledAroundADeletingCallIsFinishedByItsUninstaller) {
    const std::set<std::string>& plain = PlainChanges();
    const std::string before = Listing();
    for (const char* at : {
             "\\inf\\oem#1=kill",
             "QM-L740\\Driver\\x32#20=killafter",  // its 19 files, then the folder
         }) {
        ASSERT_EQ(Install(), 0u);
        ExpectKilledRemovalFinished(at, before, plain, true);
        if (HasFailure()) return;
    }
}

// A removal killed inside the spooler's deletion of the driver (right after
// its first, middle and last file went) and inside the driver store's
// deletion of a package (after its first file, a middle one, and the last
// package folder): the spooler and the driver store finish what the call
// began when the leftover uninstaller runs it again, and nothing of the
// driver's files or the packages' folders is left.
TEST_F(FailureRun, ARemovalKilledInsideADriverOrPackageDeletionIsFinishedByItsUninstaller) {
    const std::set<std::string>& plain = PlainChanges();
    const std::string before = Listing();
    const std::u16string folders[] = {u"C:\\Windows\\System32\\spool\\drivers\\x64\\3",
                                      u"C:\\Windows\\System32\\DriverStore\\FileRepository"};
    for (const std::u16string& folder : folders) {
        // The files and folders below it that a plain removal deletes.
        auto below = [&] {
            std::set<std::string> paths;
            std::error_code ec;
            for (auto it = fs::recursive_directory_iterator(Host(folder), ec); !ec && it != fs::end(it);
                 it.increment(ec))
                paths.insert(it->path().string());
            return paths;
        };
        ASSERT_EQ(Install(), 0u);
        const std::set<std::string> installed = below();
        ASSERT_EQ(Uninstall(), 0u);
        const std::set<std::string> kept = below();
        const int deleted = static_cast<int>(installed.size()) -
                            static_cast<int>(std::count_if(installed.begin(), installed.end(),
                                                           [&](const std::string& p) { return kept.count(p) > 0; }));
        ASSERT_GT(deleted, 2) << Narrow(folder);
        for (int n : {1, (deleted + 1) / 2, deleted}) {
            const std::string at = Narrow(folder.substr(folder.find(u"\\", 3))) + "\\#" + std::to_string(n) + "=killafter";
            ASSERT_EQ(Install(), 0u);
            ExpectKilledRemovalFinished(at, before, plain, false);
            if (HasFailure()) return;
        }
    }
}

// Another program makes its own file at a name the removal was deleting
// when it was killed (right after the file's delete: one the removal deletes
// by itself, and one inside the product's folder tree), and a person puts a
// file beside it: the leftover uninstaller keeps both, with every folder
// above them, names the other program's with that reason, and still
// finishes.
TEST_F(FailureRun, AnotherProgramsFileAtANameBeingDeletedIsKeptAndNamed) {
    const std::pair<const char*, std::string> kills[] = {
        {"QM_FAULT_AT", "Driver\\x32\\difxapi.dll#1=killafter"},
        {"QM_KILL_AFTER_DELETE", "Tools\\StatusMon.exe#1"},
    };
    for (const auto& [seam, at] : kills) {
        SCOPED_TRACE(at);
        const std::u16string file =
            u"C:\\Program Files\\Vorna\\QM-L740\\" + Wide(at.substr(0, at.find('#')));
        ASSERT_EQ(Install(), 0u);
        ASSERT_TRUE(Exists(file));
        ASSERT_EQ(Run(UninstallLine(), kRemoveAll, {{seam, at}}), 137u);
        ASSERT_FALSE(Exists(file));
        WriteFile(file, "another program's");
        const std::u16string beside = file.substr(0, file.rfind(u'\\')) + u"\\notes.txt";
        WriteFile(beside, "a person's");
        const size_t traced = Trace(root_).size();
        EXPECT_EQ(Uninstall(), 0u);
        EXPECT_EQ(ReadHostFile(Host(file)), "another program's");
        EXPECT_EQ(ReadHostFile(Host(beside)), "a person's");
        EXPECT_NE(Trace(root_).find("removal: kept: file " + Narrow(file) +
                                        " (another program made it after the removal began: it stays)",
                                    traced),
                  std::string::npos)
            << Trace(root_).substr(traced);
        EXPECT_FALSE(Exists(Uninstaller()));
        std::error_code ec;
        fs::remove_all(Host(u"C:\\Program Files\\Vorna"), ec);
    }
}

// The removal killed inside the driver store's removal of a package, right
// before its INF copy goes; another program then puts its own files at the
// INF copies' names the record has as being deleted.  The leftover
// uninstaller names them as staying and hands no package to the system that
// would take one of them: every one is there afterwards, and the package
// kept for it is named in the person's language with that reason, never as
// a thing the install did not make.
TEST_F(FailureRun, AnotherProgramsFilesAtINFCopyNamesBeingDeletedAreKept) {
    const struct {
        const char16_t* language;
        const char* lead;     // the box of what was kept, each for its reason
        const char* kind;     // the package's kind word
        const char* package;  // the package's reason, up to its INF copy's name
        const char* notMade;  // the box of what the record does not list
    } languages[] = {
        {u"English", "These items were not removed, each for the reason given with it:", "driver package",
         "(another program's file is at the name of its INF copy: the package stays with it: INF copy oem",
         "may belong to other software"},
        {u"French", "Ces éléments n'ont pas été supprimés, chacun pour la raison indiquée :", "paquet de pilote",
         "(le fichier d'un autre programme porte le nom de sa copie INF : le paquet reste avec lui: copie INF oem",
         "peuvent appartenir à un autre logiciel"},
        {u"Arabic", "لم تتم إزالة هذه العناصر، ولكل منها السبب المذكور معه:", "حزمة برنامج التشغيل",
         "(ملف برنامج آخر يحمل اسم نسخة INF الخاصة به: تبقى الحزمة معه: نسخة INF oem", "فقد تكون تابعة لبرامج أخرى"},
    };
    for (const auto& l : languages) {
        SCOPED_TRACE(Narrow(l.language));
        ASSERT_EQ(InstallIn(l.language), 0u);
        ASSERT_EQ(Run(UninstallLine(), kRemoveAll, {{"QM_FAULT_AT", "\\inf\\oem#1=kill"}}), 137u);
        const std::string record = ReadHostFile(Host(std::u16string(kUninstallerFolder) + u"\\InstallRecord.txt"));
        std::vector<std::u16string> others;
        for (const auto& e : fs::directory_iterator(Host(u"C:\\Windows\\inf"))) {
            const std::string name = e.path().filename().string();
            if (name.rfind("oem", 0) != 0 || StepOf(record, "oeminf", name) != "deleting") continue;
            others.push_back(u"C:\\Windows\\inf\\" + Wide(name));
            WriteFile(others.back(), "another program's " + name);
        }
        ASSERT_FALSE(others.empty()) << record;
        const size_t traced = Trace(root_).size();
        const DWORD code = Uninstall();
        const std::string trace = Trace(root_).substr(traced);
        EXPECT_LT(code, 3u) << trace;
        for (const std::u16string& f : others) {
            const std::string name = Narrow(f.substr(f.rfind(u'\\') + 1));
            EXPECT_EQ(ReadHostFile(Host(f)), "another program's " + name);
            EXPECT_NE(trace.find("removal: kept: oeminf " + name), std::string::npos) << trace;
        }
        const std::vector<std::string> boxes = BoxTexts(trace);
        const auto box = std::find_if(boxes.begin(), boxes.end(),
                                      [&](const std::string& b) { return b.find(l.package) != std::string::npos; });
        ASSERT_NE(box, boxes.end()) << trace;
        EXPECT_NE(box->find(l.lead), std::string::npos) << *box;
        EXPECT_NE(box->find("\n" + std::string(l.kind) + " C:\\Windows\\System32\\DriverStore\\"), std::string::npos)
            << *box;
        EXPECT_EQ(box->find(l.notMade), std::string::npos) << *box;
        // A fresh machine for the next language: this one keeps the package.
        TearDown();
        SetUp();
    }
}

// An install ended right before its record's first write leaves the
// uninstaller's folders, which no record proves.  The install run again
// names the uninstaller's folder as found in place and says what is true of
// it in the wizard's language: uninstalling will not remove it, and once
// uninstalled the person removes it (never that the uninstaller stays with
// it: it goes).  The removal keeps each level, empty, with its true reason
// and that remedy, which, followed, leaves the machine as a plain install
// and removal do.
TEST_F(FailureRun, FoldersAnInstallEndedBeforeItsRecordLeftAreNamedAsTheyAre) {
    const std::set<std::string>& plain = PlainChanges();
    const std::string before = Listing();
    const struct {
        const char16_t* language;
        const char* found;      // the install's box of what it found in place
        const char* staysWith;  // what that box must not say
        const char* folder;     // the kind word
        const char* reason;     // of each level the removal keeps
        const char* notMade;    // the box of what the record does not list
    } languages[] = {
        {u"English",
         "The driver's install record was missing, so these items found in place are not listed in the new one, and "
         "uninstalling the driver will not remove them. Once it is uninstalled, remove them by hand if no other "
         "program uses them:",
         "it stays in place with them", "folder",
         "(it was there before the installation began, so the install record does not list it: delete it once the "
         "uninstallation has finished, if no other program uses it)",
         "may belong to other software"},
        {u"French",
         "Le journal d'installation du pilote manquait : ces éléments trouvés en place ne figurent pas dans le "
         "nouveau, et la désinstallation du pilote ne les supprimera pas. Une fois le pilote désinstallé, "
         "supprimez-les à la main si aucun autre programme ne les utilise :",
         "reste en place avec eux", "dossier",
         "(il existait avant le début de l'installation ; le journal d'installation ne le mentionne donc pas : "
         "supprimez-le une fois la désinstallation terminée, si aucun autre programme ne l'utilise)",
         "peuvent appartenir à un autre logiciel"},
        {u"Arabic",
         "كان سجل تثبيت برنامج التشغيل مفقودًا، لذلك لا تظهر هذه العناصر الموجودة في السجل الجديد، ولن يزيلها إلغاء "
         "تثبيت برنامج التشغيل. بعد إلغاء تثبيته، أزلها يدويًا إذا لم يكن أي برنامج آخر يستخدمها:",
         "ويبقى في مكانه معها", "مجلد",
         "(كان موجودًا قبل بدء التثبيت، لذلك لا يذكره سجل التثبيت: احذفه بعد انتهاء إلغاء التثبيت إذا لم يكن أي برنامج "
         "آخر يستخدمه)",
         "فقد تكون تابعة لبرامج أخرى"},
    };
    const std::u16string levels[] = {kUninstallerFolder, u"C:\\Windows\\System32\\Vorna\\QM-L740",
                                     u"C:\\Windows\\System32\\Vorna"};
    for (const auto& l : languages) {
        SCOPED_TRACE(Narrow(l.language));
        ASSERT_EQ(InstallIn(l.language, {{"QM_FAULT_AT", "InstallRecord.txt#1=kill"}}), 137u);
        ASSERT_TRUE(Exists(kUninstallerFolder));
        size_t traced = Trace(root_).size();
        ASSERT_EQ(InstallIn(l.language), 0u);
        std::string trace = Trace(root_).substr(traced);
        std::vector<std::string> boxes = BoxTexts(trace);
        ASSERT_EQ(boxes.size(), 1u) << trace;
        EXPECT_NE(boxes.front().find(l.found), std::string::npos) << boxes.front();
        EXPECT_NE(boxes.front().find("\n" + std::string(l.folder) + " " + Narrow(kUninstallerFolder)), std::string::npos)
            << boxes.front();
        EXPECT_EQ(boxes.front().find(l.staysWith), std::string::npos) << boxes.front();
        traced = Trace(root_).size();
        EXPECT_EQ(Uninstall(), 0u);
        EXPECT_FALSE(Exists(Uninstaller()));
        trace = Trace(root_).substr(traced);
        boxes = BoxTexts(trace);
        for (const std::u16string& level : levels) {
            const std::string line = "\n" + std::string(l.folder) + " " + Narrow(level) + " " + l.reason;
            EXPECT_TRUE(std::any_of(boxes.begin(), boxes.end(),
                                    [&](const std::string& b) { return b.find(line) != std::string::npos; }))
                << line << "\n" << trace;
        }
        for (const std::string& b : boxes) EXPECT_EQ(b.find(l.notMade), std::string::npos) << b;
        // The remedy: each level, empty now, deleted.
        for (const std::u16string& level : levels) EXPECT_TRUE(RemoveDirectoryW(level.c_str())) << Narrow(level);
        ExpectOnlyPlainChanges(before, plain, Narrow(l.language));
        if (HasFailure()) return;
    }
}

// Another program makes its own file at a name the removal was deleting
// when it was killed: the leftover uninstaller keeps it, names it with that
// reason in the person's language (in its trace and, with its kind, in its
// message box), and still finishes.
TEST_F(FailureRun, AnotherProgramsFileAtANameBeingDeletedIsNamedInThePersonsLanguage) {
    const struct {
        const char16_t* language;
        std::string kind, reason;
    } languages[] = {
        {u"English", "file", "(another program made it after the removal began: it stays)"},
        {u"French", "fichier", "(un autre programme l'a créé après le début de la désinstallation : il reste en place)"},
        {u"Arabic", "ملف", "(أنشأه برنامج آخر بعد بدء إلغاء التثبيت: يبقى في مكانه)"},
    };
    for (const auto& l : languages) {
        SCOPED_TRACE(Narrow(l.language));
        ASSERT_EQ(InstallIn(l.language), 0u);
        const std::u16string file = u"C:\\Program Files\\Vorna\\QM-L740\\Driver\\x32\\difxapi.dll";
        ASSERT_TRUE(Exists(file));
        ASSERT_EQ(Run(UninstallLine(), kRemoveAll, {{"QM_FAULT_AT", "Driver\\x32\\difxapi.dll#1=killafter"}}), 137u);
        ASSERT_FALSE(Exists(file));
        WriteFile(file, "another program's");
        const size_t traced = Trace(root_).size();
        EXPECT_EQ(Uninstall(), 0u);
        EXPECT_EQ(ReadHostFile(Host(file)), "another program's");
        const std::string trace = Trace(root_).substr(traced);
        EXPECT_NE(trace.find("removal: kept: file " + Narrow(file) + " " + l.reason),
                  std::string::npos)
            << trace;
        // (The folders an earlier language's removal kept for that file are
        // found in place by this install, and named in a box of their own.)
        const std::vector<std::string> boxes = BoxTexts(trace);
        const std::string line = "\n" + l.kind + " " + Narrow(file) + " " + l.reason;
        EXPECT_TRUE(std::any_of(boxes.begin(), boxes.end(),
                                [&](const std::string& b) { return b.find(line) != std::string::npos; }))
            << line << "\n" << trace;
        EXPECT_FALSE(Exists(Uninstaller()));
        std::error_code ec;
        std::filesystem::remove(Host(file), ec);
        if (HasFailure()) return;
    }
}

// An install killed inside a copy leaves part of the file under its name:
// the uninstaller it left keeps that part and says why and what helps
// (result 2); installing again writes the whole copy over it and proves
// it, and the removal then takes everything.
TEST_F(FailureRun, AnInstallKilledInsideACopyIsFinishedByInstallingAgain) {
    const std::set<std::string>& plain = PlainChanges();
    const std::string before = Listing();
    const std::u16string part = u"C:\\Program Files\\Vorna\\QM-L740\\Tools\\StatusMon.exe";
    ASSERT_EQ(Install({{"QM_FAULT_AT", "Tools\\StatusMon.exe#1=killmid"}}), 137u);
    ASSERT_TRUE(Exists(part));
    size_t traced = Trace(root_).size();
    EXPECT_EQ(Uninstall(), 2u);
    const std::string trace = Trace(root_).substr(traced);
    EXPECT_TRUE(Exists(part));
    EXPECT_NE(trace.find("removal: stays (could not be removed): file " + Narrow(part) +
                         " (it was being copied when the installation stopped: install again, then uninstall)"),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find("removal: finished with what stays: The driver was removed, except the items listed before, "
                         "which stay: some of them were being copied when the installation stopped. Install the "
                         "driver again first. Then uninstall again."),
              std::string::npos)
        << trace;
    EXPECT_EQ(trace.find("may be in use"), std::string::npos) << trace;
    traced = Trace(root_).size();
    EXPECT_EQ(Install(), 0u);
    EXPECT_NE(Trace(root_).find("install: record line under way, claimed again by a whole copy: file " + Narrow(part),
                                traced),
              std::string::npos);
    EXPECT_EQ(Uninstall(), 0u);
    EXPECT_FALSE(Exists(Uninstaller()));
    ExpectOnlyPlainChanges(before, plain);
}

// Another program makes its key and start-up values while the install runs
// (one under the name the product's own start-up value has), and publishes
// its driver package's INF to the system's INF store: the install's
// record does not claim them, the install does not write over them, and the
// removal keeps them and finishes.
TEST_F(FailureRun, AnotherProgramsThingsMadeWhileTheInstallRunsAreNotClaimed) {
    const Started install = Start(InstallLine(), InstallScript(), {{"QM_STOP_AFTER_TRACE", "files is coping....#2"}});
    ASSERT_NE(install.process, nullptr);
    ASSERT_EQ(StoppedOrEnded(install.pid), 'T');
    auto set = [](const std::u16string& key, const std::u16string& name, const std::u16string& value) {
        HKEY k = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(k, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * 2));
        RegCloseKey(k);
    };
    auto value = [](const std::u16string& key, const std::u16string& name) {
        WCHAR text[256] = {};
        DWORD size = sizeof text - 2;
        HKEY k = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return std::u16string();
        RegQueryValueExW(k, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
        RegCloseKey(k);
        return std::u16string(text);
    };
    const std::u16string run = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    set(u"Software\\OtherVendor", u"Version", u"1");
    set(run, u"OtherTray", u"other.exe");
    set(run, u"VornaPushMonitor", u"other.exe");
    // Another program's driver package, published to the system's INF store.
    const std::string otherInf =
        "[Version]\r\nClass=Printer\r\nClassGuid={4D36E979-E325-11CE-BFC1-08002BE10318}\r\n"
        "[Manufacturer]\r\nAcme=M,NTamd64\r\n[M.NTamd64]\r\n\"Acme Laser 5\"=S,USBPRINT\\AcmeLaser5\r\n"
        "[S]\r\nDriverFile=acme-dr.dll\r\nConfigFile=acme-ui.dll\r\n";
    WriteFile(u"C:\\Acme\\acme.inf", otherInf);
    WCHAR published[MAX_PATH] = {};
    PWSTR copy = nullptr;
    ASSERT_TRUE(SetupCopyOEMInfW(u"C:\\Acme\\acme.inf", nullptr, SPOST_PATH, 0, published, MAX_PATH, nullptr, &copy))
        << GetLastError();
    const std::u16string copyName = copy;
    kill(static_cast<pid_t>(install.pid), SIGCONT);
    ASSERT_EQ(Finish(install), 0u);
    const std::string record = ReadHostFile(Host(std::u16string(kUninstallerFolder) + u"\\InstallRecord.txt"));
    EXPECT_EQ(record.find(" " + Narrow(copyName) + "\r\n"), std::string::npos) << record;
    EXPECT_EQ(record.find("OtherVendor"), std::string::npos) << record;
    EXPECT_EQ(record.find("OtherTray"), std::string::npos) << record;
    EXPECT_EQ(record.find("VornaPushMonitor"), std::string::npos) << record;
    EXPECT_EQ(value(run, u"VornaPushMonitor"), u"other.exe");
    EXPECT_EQ(Uninstall(), 0u);
    EXPECT_EQ(value(u"Software\\OtherVendor", u"Version"), u"1");
    EXPECT_EQ(value(run, u"OtherTray"), u"other.exe");
    EXPECT_EQ(value(run, u"VornaPushMonitor"), u"other.exe");
    EXPECT_EQ(ReadHostFile(Host(std::u16string(published))), otherInf) << Narrow(copyName);
    EXPECT_FALSE(Exists(Uninstaller()));
}

// Another program makes its subkey in the printer's product key before the
// install writes its values there (the install held as it registers the
// browser control): the key is that program's, and the install claims each
// value and subkey it writes in it.  The removal takes those, and the key's
// copy in the registry's 32-bit view, which the other program never
// touched: only that program's subkey stays, with the key above it, named
// as kept.
TEST_F(FailureRun, TheProductsValuesInAKeyAnotherProgramMadeFirstAreTaken) {
    const std::set<std::string>& plain = PlainChanges();
    const std::string before = Listing();
    const Started install =
        Start(InstallLine(), InstallScript(), {{"QM_STOP_AFTER_TRACE", "DllRegisterServer: C:\\Windows\\System32\\webctl.ocx"}});
    ASSERT_NE(install.process, nullptr);
    ASSERT_EQ(StoppedOrEnded(install.pid), 'T');
    const std::u16string product = u"Software\\Vorna QM-L740P Series PCL6", others = product + u"\\OtherProgram";
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, others.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::u16string setting = u"theirs";
    if (key) {
        RegSetValueExW(key, u"Setting", 0, REG_SZ, reinterpret_cast<const BYTE*>(setting.c_str()),
                       static_cast<DWORD>((setting.size() + 1) * 2));
        RegCloseKey(key);
    }
    kill(static_cast<pid_t>(install.pid), SIGCONT);
    ASSERT_EQ(Finish(install), 0u);
    // The product's values and subkeys were written in the key.
    auto counts = [](const std::u16string& path, DWORD& subkeys, DWORD& values) {
        HKEY k = nullptr;
        subkeys = values = 0;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
        RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                         nullptr);
        RegCloseKey(k);
        return true;
    };
    DWORD subkeys = 0, values = 0;
    ASSERT_TRUE(counts(product, subkeys, values));
    EXPECT_EQ(subkeys, 4u);
    EXPECT_EQ(values, 8u);
    const std::u16string twin = u"SOFTWARE\\Wow6432Node\\Vorna QM-L740P Series PCL6";
    ASSERT_TRUE(counts(twin, subkeys, values));

    const size_t from = Trace(root_).size();
    EXPECT_EQ(Uninstall(), 0u);
    const std::string trace = Trace(root_).substr(from);
    EXPECT_FALSE(Installed());
    // Only the other program's subkey, and the key above it, stay.
    ASSERT_TRUE(counts(product, subkeys, values)) << trace;
    EXPECT_EQ(subkeys, 1u);
    EXPECT_EQ(values, 0u);
    ASSERT_TRUE(counts(others, subkeys, values));
    EXPECT_EQ(values, 1u);
    EXPECT_FALSE(counts(twin, subkeys, values));
    EXPECT_NE(trace.find("removal: not made by the install, kept: key HKLM\\Software\\Vorna QM-L740P Series PCL6"),
              std::string::npos)
        << trace;
    // With the other program's key gone, the machine is as after a plain
    // install and removal.
    ASSERT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, product.c_str()), ERROR_SUCCESS);
    ExpectOnlyPlainChanges(before, plain);
}

// A person adds queues printing with the product's driver while the install
// runs, once the driver is in place: one on the plugged-in printer's USB
// port, one on LPT1:.  Only the queue Plug and Play made for the device
// during the install's own call is the install's: the record names neither
// of the person's, and the removal keeps both (with the driver they print
// with, ending with what stays).
TEST_F(FailureRun, APersonsQueuesAddedWhileTheInstallRunsAreNeverClaimed) {
    // Held once the printer's package is on the device, before the fax's.
    const Started install = Start(InstallLine(), InstallScript(), {{"QM_STOP_AFTER_TRACE", "QML740F.inf#2"}});
    ASSERT_NE(install.process, nullptr);
    ASSERT_EQ(StoppedOrEnded(install.pid), 'T');
    const std::vector<std::pair<std::u16string, std::u16string>> queues = {{u"Person USB", u"USB001"},
                                                                          {u"Person LPT", u"LPT1:"}};
    AddPersonsQueues(queues);
    kill(static_cast<pid_t>(install.pid), SIGCONT);
    ASSERT_EQ(Finish(install), 0u);
    ExpectPersonsQueuesKept(queues);
}

// The same inside the install's device call, held as Plug and Play has
// added the driver and not yet made the device's queue: a person's queue
// with the driver, new since the call began, on the device's own port or
// another, is not the one the call made for the device, which Plug and Play
// names after the driver.  The removal takes Plug and Play's queue and keeps
// the person's.
TEST_F(FailureRun, APersonsQueueAddedDuringTheDeviceCallIsNeverClaimed) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    fcntl(ends[1], F_SETFD, 0);  // the install's end stays open in it
    const Started install = Start(InstallLine(), InstallScript(),
                                  {{"QM_PAUSE_AT", "PlugAndPlayQueue"}, {"QM_PAUSE_FD", std::to_string(ends[1])}});
    close(ends[1]);
    ASSERT_NE(install.process, nullptr);
    pollfd held{ends[0], POLLIN, 0};
    char line[64];
    const bool reached = poll(&held, 1, static_cast<int>(kHangMs)) > 0 && read(ends[0], line, sizeof line) > 0;
    const std::vector<std::pair<std::u16string, std::u16string>> queues = {{u"Person USB", u"USB001"},
                                                                          {u"Person LPT", u"LPT1:"}};
    if (reached) AddPersonsQueues(queues);
    send(ends[0], "g", 1, MSG_NOSIGNAL);
    close(ends[0]);
    ASSERT_TRUE(reached) << "the install never bound the printer";
    ASSERT_EQ(Finish(install), 0u);
    ExpectPersonsQueuesKept(queues);
    HANDLE h = nullptr;
    std::u16string device = u"Vorna QM-L740P Series PCL6";
    EXPECT_FALSE(OpenPrinterW(device.data(), &h, nullptr)) << "Plug and Play's queue kept";
    if (h) ClosePrinter(h);
}

// An install of a newer package (one of its files changed) killed right
// after the copy that wrote the new file over the old, then its removal
// killed as it was about to delete that file: the record's claim carries
// the new file's identity, so the uninstaller run again finds the file the
// product's, removes it and finishes, leaving the machine as a plain
// removal does.
TEST_F(FailureRun, AnUpgradeKilledRightAfterAnOverwritingCopyIsRemovable) {
    const std::set<std::string>& plain = PlainChanges();
    const std::string before = Listing();
    // A program's file, the browser control and a monitor library among
    // the system's files.
    const std::pair<const char16_t*, const char16_t*> files[] = {
        {u"C:\\Pkg\\Tools\\x64\\StatusMonRes.dll", u"C:\\Program Files\\Vorna\\QM-L740\\Tools\\StatusMonRes.dll"},
        {u"C:\\Pkg\\Plugin\\x64\\webctl.ocx", u"C:\\Windows\\System32\\webctl.ocx"},
        {u"C:\\Pkg\\x64\\System32\\vornalm.dll", u"C:\\Windows\\System32\\vornalm.dll"},
    };
    for (const auto& [source, file] : files) {
        SCOPED_TRACE(Narrow(file));
        ASSERT_EQ(Install(), 0u);
        ASSERT_TRUE(Exists(file));
        WriteFile(source, Read(source) + "a newer build");
        ASSERT_EQ(Install({{"QM_FAULT_AT", Narrow(file) + "#1=killafter"}}), 137u);
        ASSERT_EQ(Read(file), Read(source)) << "killed before the copy over the old file";
        // The removal ended too, as it was about to delete the file: run
        // again, it finishes.
        ASSERT_EQ(Run(UninstallLine(), kRemoveAll, {{"QM_FAULT_AT", Narrow(file) + "#1=kill"}}), 137u);
        EXPECT_EQ(Uninstall(), 0u);
        EXPECT_FALSE(Exists(file));
        EXPECT_FALSE(Exists(Uninstaller()));
        ExpectOnlyPlainChanges(before, plain);
        if (HasFailure()) return;
    }
}

// An install over a record written before lines carried identities, which
// does not list the browser control the install placed: the control found
// in place with the package's own bytes is claimed again, and the removal
// takes it with the rest.
TEST_F(FailureRun, AFileFoundInPlaceWithThePackagesBytesIsTheProducts) {
    const std::set<std::string>& plain = PlainChanges();
    const std::string before = Listing();
    ASSERT_EQ(Install(), 0u);
    const std::u16string control = u"C:\\Windows\\System32\\webctl.ocx";
    ASSERT_TRUE(Exists(control));
    const std::u16string recordFile = std::u16string(kUninstallerFolder) + u"\\InstallRecord.txt";
    std::string record;
    std::istringstream lines(Read(recordFile));
    for (std::string line; std::getline(lines, line);) {
        if (line.find("webctl.ocx") != std::string::npos) continue;
        const size_t equals = line.find('='), blank = line.find(' ', line.find(' ') + 1);
        if (equals < line.find(' ') || (line.rfind("making ", 0) == 0 && equals < blank))
            line.erase(equals, line.find(' ', equals) - equals);
        record += line + "\n";
    }
    WriteFile(recordFile, record);
    ASSERT_EQ(Read(recordFile).find('='), std::string::npos);
    ASSERT_EQ(Install(), 0u);
    EXPECT_EQ(Uninstall(), 0u);
    EXPECT_FALSE(Exists(control));
    EXPECT_FALSE(Exists(Uninstaller()));
    ExpectOnlyPlainChanges(before, plain);
}

// A copy to a new file killed midway leaves its part under the file's own
// name, where the record's claim names it, and nothing under another name.
TEST_F(FailureRun, ACopyKilledMidwayLeavesItsPartWhereTheClaimNamesIt) {
    (void)PlainChanges();
    const std::u16string file = std::u16string(kUninstallerFolder) + u"\\SetupCFG.xml";
    EXPECT_EQ(Install({{"QM_FAULT_AT", Narrow(file) + "#1=killmid"}}), 137u);
    EXPECT_TRUE(Exists(file));
    const std::string record = ReadHostFile(Host(std::u16string(kUninstallerFolder) + u"\\InstallRecord.txt"));
    EXPECT_EQ(StepOf(record, "file", Narrow(file)), "making") << record;
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(Host(kUninstallerFolder))) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"InstallRecord.txt", "SetupCFG.xml"}));
}

// ---- a registry the system refuses ----

// Every registry call fails with ERROR_BADDB: the install ends with the
// system's reason, never with its completion page or exit code 0; once the
// registry is back, what it placed is removable.
TEST_F(FailureRun, ARefusedRegistryEndsTheInstallWithTheSystemsReason) {
    (void)PlainChanges();
    const std::string before = Listing();
    const std::string registry = root_ + "/registry.reg", good = ReadHostFile(registry);
    std::ofstream(registry, std::ios::trunc) << "[settings]\nname=value\n";
    const size_t traced = Trace(root_).size();
    const Started install = Start(InstallLine(), InstallScript());
    ASSERT_NE(install.process, nullptr);
    WaitForSingleObject(install.process, INFINITE);
    DWORD code = 9998;
    GetExitCodeProcess(install.process, &code);
    CloseHandle(install.process);
    std::ofstream(registry, std::ios::trunc | std::ios::binary) << good;
    ASSERT_TRUE(Machine_Use(root_));
    const std::string trace = Trace(root_).substr(traced);
    EXPECT_EQ(code, 1u) << trace;
    EXPECT_NE(trace.find("The installation failed: The configuration registry database is corrupt."),
              std::string::npos)
        << trace;
    EXPECT_EQ(trace.find(kCompleted), std::string::npos);
    ExpectRemovable(before);
}

// A package folder the install cannot copy (gone from the package): the
// install ends on the wizard's thread with "The installation failed:" and
// the system's reason, the failed code and no completion page, never by a
// signal; what it placed stays removable.
TEST_F(FailureRun, AnUncopyablePackageFolderEndsTheInstallWithItsReason) {
    (void)PlainChanges();
    const std::string before = Listing();
    fs::remove_all(Host(u"C:\\Pkg\\Wifi"));
    const size_t traced = Trace(root_).size();
    const DWORD code = Install();
    const std::string trace = Trace(root_).substr(traced);
    EXPECT_EQ(code, 1u) << trace;
    EXPECT_NE(trace.find("The installation failed: The system cannot find the file specified."), std::string::npos)
        << trace;
    EXPECT_EQ(trace.find(kCompleted), std::string::npos) << trace;
    ExpectRemovable(before);
}

// ---- a disk that fills ----

// The bytes the files below `dir` take, each rounded up to a page.
unsigned long long TreeBytes(const fs::path& dir) {
    unsigned long long total = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file(ec)) total += (it->file_size(ec) + 4095) / 4096 * 4096;
    }
    return total;
}

// On a disk of the test's own (a tmpfs in a mount namespace of a child
// process) that has room for a part of what the install places, the install
// ends without its completion page, with the failed code and the full disk
// as its reason; once there is room again, one removal takes the product.
TEST_F(FailureRun, ADiskThatFillsDuringTheInstallNeverEndsInSuccess) {
    (void)PlainChanges();
    const std::string before = Listing();
    // What a plain install places, measured on this machine.
    const unsigned long long was = TreeBytes(root_);
    ASSERT_EQ(Install(), 0u);
    const unsigned long long grows = TreeBytes(root_) - was;
    ASSERT_EQ(Uninstall(), 0u);
    ASSERT_GT(grows, 1u << 20);
    const fs::path disk = root_ + ".disk";
    fs::create_directories(disk);
    // The mount point goes with the test, whatever its end (the disks were
    // mounted in the children's namespaces only).
    struct RemoveAtEnd {
        fs::path folder;
        ~RemoveAtEnd() {
            std::error_code ec;
            fs::remove(folder, ec);
        }
    } removeDisk{disk};
    for (const int percent : {0, 5, 30, 60, 90}) {
        SCOPED_TRACE("room for " + std::to_string(percent) + "% of the install");
        const qmtest::SmallDiskOutcome o = qmtest::OnSmallDisk(disk, 4ull << 30, [&]() -> std::string {
            const std::string original = root_;
            root_ = (disk / "machine").string();
            std::error_code ec;
            fs::copy(original, root_, fs::copy_options::recursive, ec);
            if (ec) return "could not place the machine: " + ec.message();
            if (!Machine_Use(root_)) return "the machine cannot be used";
            // The trace goes on beside the disk: a full disk must not cut it.
            const std::string traceFile = original + ".trace-" + std::to_string(percent);
            fs::copy_file(root_ + "/trace.log", traceFile, fs::copy_options::overwrite_existing, ec);
            fs::remove(root_ + "/trace.log", ec);
            fs::create_symlink(traceFile, root_ + "/trace.log", ec);
            if (ec) return "could not place the trace beside the disk: " + ec.message();
            if (!qmtest::ResizeDisk(disk, qmtest::UsedBytes(disk) + grows * percent / 100 + 4096))
                return std::string("could not resize the disk: ") + std::strerror(errno);
            const size_t traced = Trace(root_).size();
            const DWORD code = Install();
            const std::string trace = Trace(root_).substr(traced);
            // Failed, with the full disk as the reason the person reads.
            EXPECT_EQ(code, 1u) << trace;
            EXPECT_EQ(trace.find(kCompleted), std::string::npos) << trace;
            // (A full disk met while the system installs the driver on the
            // plugged printer's device shows only as no queue made.)
            EXPECT_TRUE(trace.find("The installation failed: There is not enough space on the disk.") != std::string::npos ||
                        trace.find("The installation failed: The printer queue could not be created.") != std::string::npos)
                << trace;
            if (!qmtest::ResizeDisk(disk, 4ull << 30)) return "could not give the disk room again";
            ExpectRemovable(before);
            std::fflush(stdout);
            if (HasFailure()) return "the failures are printed above (the trace: " + traceFile + ")";
            fs::remove(traceFile, ec);  // the test's own file, beside the machines of the tests
            return "";
        });
        if (o.what == qmtest::SmallDiskOutcome::kNoDisk) GTEST_SKIP() << "no small disk of the test's own: " << o.report;
        ASSERT_EQ(o.what, qmtest::SmallDiskOutcome::kRan) << o.report;
        EXPECT_EQ(o.report, "");
    }
    ASSERT_TRUE(Machine_Use(root_));
}

// ---- two setup programs at once ----

// The first program held mid-work (stopped right after a line of its own
// trace, or, after a full removal, its self-delete batch held running while
// the uninstaller's file stays in use), and the second started then.
struct Overlap {
    const char* name;
    bool firstRemoves, secondRemoves;
    const char* heldAfter;  // the first's trace line; "": its batch held
    bool told;              // the second says that another setup program runs (else: another copy of its own mode)
};
void PrintTo(const Overlap& o, std::ostream* os) { *os << o.name; }
const Overlap kOverlaps[] = {
    {"install_during_removal", true, false, "removal step DeleteFaxDataFile", true},
    {"install_while_the_batch_runs", true, false, "", true},
    {"removal_during_install", false, true, "files is coping....#2", true},
    {"two_installs", false, false, "Ready Copy files to Program...", false},
    {"two_removals", true, true, "removal step RemoveProductRegistration", false},
};
class SetupOverlap : public FailureRun, public ::testing::WithParamInterface<Overlap> {};

// The second program is refused (the refused code, the message when it is
// of the other mode); the first, let go, finishes; one removal then takes
// everything and nothing of others goes.
TEST_P(SetupOverlap, TheSecondIsRefusedWhileTheFirstRunsAndOneRemovalTakesEverything) {
    const Overlap& row = GetParam();
    (void)PlainChanges();
    const std::string before = Listing();
    if (row.firstRemoves) {
        ASSERT_EQ(Install(), 0u);
    }
    auto start = [&](bool removes, const Env& env = {}) {
        return removes ? Start(UninstallLine(), kRemoveAll, env) : Start(InstallLine(), InstallScript(), env);
    };
    Started first;
    int hold = -1;
    if (row.heldAfter[0]) {
        first = start(row.firstRemoves, {{"QM_STOP_AFTER_TRACE", row.heldAfter}});
        ASSERT_NE(first.process, nullptr);
        ASSERT_EQ(StoppedOrEnded(first.pid), 'T') << "the first program never traced " << row.heldAfter;
    } else {
        std::string program;
        DWORD error = 0;
        ASSERT_TRUE(MapPath(Uninstaller(), program, &error));
        hold = Process_HoldImage(program);
        ASSERT_GE(hold, 0);
        first = start(true);
        ASSERT_NE(first.process, nullptr);
        WaitForSingleObject(first.process, INFINITE);  // the uninstaller ended; its batch waits for its file
        ASSERT_TRUE(Exists(Uninstaller()));
    }
    const size_t traced = Trace(root_).size();
    const Started second = start(row.secondRemoves);
    ASSERT_NE(second.process, nullptr);
    WaitForSingleObject(second.process, INFINITE);
    DWORD code = 9998;
    GetExitCodeProcess(second.process, &code);
    CloseHandle(second.process);
    const std::string trace = Trace(root_).substr(traced);
    EXPECT_EQ(code, 3u) << trace;
    const size_t told = trace.find(kOtherSetupRuns);
    if (row.told) {
        EXPECT_NE(told, std::string::npos) << trace;
    }

    if (row.heldAfter[0]) kill(static_cast<pid_t>(first.pid), SIGCONT);
    else Process_ReleaseImage(hold);
    EXPECT_EQ(Finish(first), 0u);
    // What is there is whole: the product with its uninstaller, or none of it.
    if (Installed()) {
        EXPECT_EQ(Uninstall(), 0u);
    }
    EXPECT_FALSE(Exists(Uninstaller()));
    ExpectOnlyPlainChanges(before, PlainChanges());
}

INSTANTIATE_TEST_SUITE_P(Rows, SetupOverlap, ::testing::ValuesIn(kOverlaps),
                         [](const ::testing::TestParamInfo<Overlap>& info) { return std::string(info.param.name); });

}  // namespace install_failure_run
