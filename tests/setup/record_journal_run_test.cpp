// The install record as a journal, on the path a person takes: the package's
// Wizard64 and the installed uninstaller run as processes of the machine,
// ended or failed at a chosen system call of their record (the stand-in's
// QM_FAULT_AT), then another program makes its things at every name the
// record still lists, and the leftover uninstaller runs: none of them is
// lost.  And record lines naming files among the system's own that are not
// the product's are refused and kept.
#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "setup_program_run.h"
#include "support/program_run.h"
#include "support/sha256.h"

// A namespace of its own: the setup tests build as one program of few
// sources, and the other run tests have names of these kinds.
namespace record_journal_run {

namespace fs = std::filesystem;

using setup_program_run::kRemoveAll;
using setup_program_run::Trace;
constexpr const char16_t* kUninstaller = setup_program_run::kUninstallerFolder;
constexpr char16_t kPrint[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\";
constexpr char16_t kRunKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr char kOthers[] = "another program's";

// A record line: its step's word ("" when done), kind, what identifies its
// thing ("" when it carries nothing) and name.
struct RecordLine {
    std::string step, kind, id;
    std::u16string name;
};

class JournalRun : public setup_program_run::SetupProgramRun {
protected:
    // A case's machine and package, named before its seam and a '|'
    // ("vista|...": Windows Vista, whose driver goes in file by file;
    // "nettype2|...": the package's own port monitor), on every fresh
    // machine of the case's process; "remove|...": the killed install is
    // removed at once, not installed again first.
    void SetUp() override {
        SetupProgramRun::SetUp();
        const std::string variant = CaseVariant();
        if (variant == "vista") {
            Machine_Settings().osMajor = 6;
            Machine_Settings().osMinor = 0;
            ASSERT_TRUE(Machine_SaveSettings());
        } else if (variant == "nettype2") {
            UseNetType("2");
        } else if (variant != "remove") {
            ASSERT_EQ(variant, "") << "no such machine for a case";
        }
    }
    static std::string GivenCase() {
        const char* c = std::getenv("QM_JOURNAL_CASE");
        return c ? c : "";
    }
    static std::string CaseVariant() {
        const std::string c = GivenCase();
        const size_t bar = c.find('|');
        return bar == std::string::npos ? "" : c.substr(0, bar);
    }
    static std::string CaseSeam() {
        const std::string c = GivenCase();
        return c.substr(c.find('|') == std::string::npos ? 0 : c.find('|') + 1);
    }
    static std::u16string RecordPath() { return std::u16string(kUninstaller) + u"\\InstallRecord.txt"; }
    bool Exists(const std::u16string& path) const { return fs::exists(Host(path)); }

    // Runs a program of the machine with the UI script; `fault` is
    // QM_FAULT_AT for it ("" none).  Its exit code (137: killed).
    DWORD Run(const std::u16string& commandLine, const std::string& script, const std::string& fault) {
        const std::string file = root_ + "/run.ui";
        std::ofstream(file) << script;
        setenv("QM_UI_SCRIPT", file.c_str(), 1);
        if (!fault.empty()) setenv("QM_FAULT_AT", fault.c_str(), 1);
        const DWORD code = qmtest::StartAndWait(commandLine);
        unsetenv("QM_UI_SCRIPT");
        unsetenv("QM_FAULT_AT");
        EXPECT_TRUE(Machine_Use(root_));
        return code;
    }
    DWORD Install(const std::string& fault = "") {
        return Run(u"\"C:\\Pkg\\Wizard64.exe\" -install", network_ ? NetworkScript() : InstallScript(), fault);
    }
    // The wizard over the wired network, the printer's address typed.
    static std::string NetworkScript() {
        return ReadHostFile(std::string(QM_SOURCE_DIR) + "/scripts/install-network.ui");
    }
    // Why this process cannot have a network namespace of its own ("" when
    // it can), asked of a child so this process keeps its own.
    static std::string NetworkNamespaceRefusal() {
        int pipe[2];
        if (::pipe2(pipe, O_CLOEXEC) != 0) return std::string("pipe2: ") + std::strerror(errno);
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int error = ::unshare(CLONE_NEWNET) == 0 ? 0 : errno;
            (void)!::write(pipe[1], &error, sizeof error);
            ::_exit(0);
        }
        ::close(pipe[1]);
        int error = ECHILD;
        if (pid < 0 || ::read(pipe[0], &error, sizeof error) != sizeof error) error = pid < 0 ? errno : ECHILD;
        ::close(pipe[0]);
        if (pid > 0) ::waitpid(pid, nullptr, 0);
        return error ? std::string("unshare(CLONE_NEWNET): ") + std::strerror(error) : "";
    }
    DWORD Uninstall(const std::string& fault = "") {
        const size_t traced = Trace(root_).size();
        const DWORD code = Run(u"\"" + Uninstaller() + u"\" -uninstall", kRemoveAll, fault);
        // A removal killed before it started its batch leaves the batch
        // for the uninstaller run again: nothing runs to wait for.
        if (code != 137u || Trace(root_).find("cmd: cmd.exe /c", traced) != std::string::npos)
            WaitForBatches(othersBatches_);
        EXPECT_TRUE(Machine_Use(root_));
        return code;
    }

    std::vector<RecordLine> RecordLines() const {
        std::vector<RecordLine> lines;
        std::istringstream in(ReadHostFile(Host(RecordPath())));
        for (std::string l; std::getline(in, l);) {
            if (!l.empty() && l.back() == '\r') l.pop_back();
            if (l.empty()) continue;
            RecordLine line;
            for (const char* word : {"making ", "deleting "})
                if (l.rfind(word, 0) == 0) {
                    line.step = std::string(word, std::strlen(word) - 1);
                    l.erase(0, std::strlen(word));
                }
            const size_t space = l.find(' '), equals = l.find('=');
            line.kind = l.substr(0, std::min(space, equals));
            if (equals < space) line.id = l.substr(equals + 1, space - equals - 1);
            line.name = Widen(l.substr(space + 1));
            lines.push_back(line);
        }
        return lines;
    }

    // The registry key a named line stands for (HKLM), "" for files.
    static std::u16string KeyOf(const RecordLine& l) {
        const std::u16string print = kPrint;
        if (l.kind == "queue") return print + u"Printers\\" + l.name;
        if (l.kind == "monitor") return print + u"Monitors\\" + l.name;
        if (l.kind == "driver") {
            const size_t cut = l.name.find(u'\\');
            return print + u"Environments\\" + l.name.substr(0, cut) + u"\\Drivers\\Version-3" + l.name.substr(cut);
        }
        if (l.kind == "classkey") return u"SYSTEM\\CurrentControlSet\\Control\\Class\\" + l.name;
        if (l.kind == "processor") return print + u"Environments\\Windows x64\\Print Processors\\" + l.name;
        // A value's key: its name less the value's own, after the hive.
        if (l.kind == "value" && l.name.rfind(u"HKLM\\", 0) == 0) return l.name.substr(5, l.name.rfind(u'\\') - 5);
        if (l.kind == "key" && l.name.rfind(u"HKLM\\", 0) == 0) return l.name.substr(5);
        return u"";
    }
    static HKEY RootOf(const RecordLine& l) {
        return l.kind == "key" && l.name.rfind(u"HKCU\\", 0) == 0 ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    }
    static std::u16string KeyPath(const RecordLine& l) {
        return l.kind == "key" && l.name.rfind(u"HKCU\\", 0) == 0 ? l.name.substr(5) : KeyOf(l);
    }
    static std::u16string ValueIn(HKEY root, const std::u16string& key, const std::u16string& name) {
        HKEY k = nullptr;
        if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return u"(no key)";
        WCHAR text[512] = {};
        DWORD cb = sizeof text - 2;
        const LONG r = RegQueryValueExW(k, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(text), &cb);
        RegCloseKey(k);
        return r == ERROR_SUCCESS ? text : u"(no value)";
    }
    static void SetValueIn(HKEY root, const std::u16string& key, const std::u16string& name, const std::u16string& v) {
        HKEY k = nullptr;
        ASSERT_EQ(RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
        RegSetValueExW(k, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                       static_cast<DWORD>((v.size() + 1) * 2));
        RegCloseKey(k);
    }
    // Whether what the line names is on the machine.
    bool There(const RecordLine& l) const {
        if (l.kind == "file" || l.kind == "folder") return Exists(l.name);
        if (l.kind == "oeminf") return Exists(u"C:\\Windows\\inf\\" + l.name);
        if (l.kind == "runvalue") return ValueIn(HKEY_LOCAL_MACHINE, kRunKey, l.name) != u"(no value)" &&
                                         ValueIn(HKEY_LOCAL_MACHINE, kRunKey, l.name) != u"(no key)";
        if (l.kind == "value") {
            const std::u16string v = ValueIn(RootOf(l), KeyPath(l), l.name.substr(l.name.rfind(u'\\') + 1));
            return v != u"(no value)" && v != u"(no key)";
        }
        return ValueIn(RootOf(l), KeyPath(l), u"") != u"(no key)";
    }
    // Another program makes its own thing under the line's name: a file or
    // folder with its bytes, a key with its value, its Run value.  A queue
    // is one printing with the product's driver, as the removal looks for.
    void MakeOther(const RecordLine& l) {
        const std::u16string others = Widen(kOthers);
        if (l.kind == "file") return WriteFile(l.name, kOthers);
        if (l.kind == "folder") return WriteFile(l.name + u"\\other.txt", kOthers);
        if (l.kind == "oeminf") return WriteFile(u"C:\\Windows\\inf\\" + l.name, kOthers);
        if (l.kind == "runvalue") return SetValueIn(HKEY_LOCAL_MACHINE, kRunKey, l.name, others);
        if (l.kind == "value") return SetValueIn(RootOf(l), KeyPath(l), l.name.substr(l.name.rfind(u'\\') + 1), others);
        SetValueIn(RootOf(l), KeyPath(l), u"Other", others);
        if (l.kind == "queue") SetValueIn(RootOf(l), KeyPath(l), u"Printer Driver", u"Vorna QM-L740P Series PCL6");
    }
    // Whether another program's thing is still whole.
    bool OthersThere(const RecordLine& l) const {
        const std::u16string others = Widen(kOthers);
        if (l.kind == "file") return ReadHostFile(Host(l.name)) == kOthers;
        if (l.kind == "folder") return ReadHostFile(Host(l.name + u"\\other.txt")) == kOthers;
        if (l.kind == "oeminf") return ReadHostFile(Host(u"C:\\Windows\\inf\\" + l.name)) == kOthers;
        if (l.kind == "runvalue") return ValueIn(HKEY_LOCAL_MACHINE, kRunKey, l.name) == others;
        if (l.kind == "value") return ValueIn(RootOf(l), KeyPath(l), l.name.substr(l.name.rfind(u'\\') + 1)) == others;
        return ValueIn(RootOf(l), KeyPath(l), u"Other") == others;
    }
    static bool OnUninstallerChain(const RecordLine& l) {
        const std::u16string own = kUninstaller;
        return (l.kind == "file" || l.kind == "folder") &&
               (l.name.rfind(own, 0) == 0 || std::u16string(own).rfind(l.name + u"\\", 0) == 0);
    }

    // A copy of this machine as it is now, beside it.
    std::string KeepCopy(const std::string& suffix) {
        const std::string copy = root_ + suffix;
        fs::remove_all(copy);
        fs::copy(root_, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        copies_.push_back(copy);
        return copy;
    }
    void TearDown() override {
        for (const std::string& c : copies_) fs::remove_all(c);
        SetupProgramRun::TearDown();
    }

    // Runs each case as a process of this test program, all at once (a
    // case mostly waits on the machine's programs), each on a copy of the
    // machine kept in `machine`, through the test `worker`; a case that
    // fails fails this test with its output.
    void RunCases(const std::string& worker, const std::string& machine, const std::vector<std::string>& cases) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "GTEST_", 6) != 0) env.emplace_back(*e);
        const std::string filter = "--gtest_filter=JournalRun." + worker;
        std::vector<std::pair<pid_t, std::string>> running;
        for (size_t i = 0; i < cases.size(); ++i) {
            std::vector<std::string> mine = env;
            mine.push_back("QM_JOURNAL_CASE=" + cases[i]);
            mine.push_back("QM_JOURNAL_MACHINE=" + machine);
            std::vector<char*> envp;
            for (std::string& e : mine) envp.push_back(e.data());
            envp.push_back(nullptr);
            const std::string out = root_ + ".case" + std::to_string(i) + ".log";
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0) << out;
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::dup2(fd, 1);
                ::dup2(fd, 2);
                ::execle("/proc/self/exe", "setup_tests", filter.c_str(), static_cast<char*>(nullptr), envp.data());
                ::_exit(127);
            }
            ::close(fd);
            ASSERT_GT(pid, 0);
            running.emplace_back(pid, out);
        }
        for (size_t i = 0; i < running.size(); ++i) {
            int status = 0;
            ::waitpid(running[i].first, &status, 0);
            const std::string output = ReadHostFile(running[i].second);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0 && output.find("[  PASSED  ] 1 test") != std::string::npos)
                << "case " << cases[i] << ":\n" << output;
            fs::remove(running[i].second);
        }
    }
    // In a case's process: its case ("" when run otherwise), and the
    // machine it runs on taken from the copy it was given.
    std::string TakeCase() {
        const char* c = std::getenv("QM_JOURNAL_CASE");
        const char* machine = std::getenv("QM_JOURNAL_MACHINE");
        if (!c || !machine) return "";
        fs::remove_all(root_);
        root_ += ".case";
        fs::copy(machine, root_, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        EXPECT_TRUE(Machine_Use(root_));
        return c;
    }

    // After a program ended or failed at a record call: another program
    // makes its things at every name the record lists that is not there
    // (the product's own are left as they are), then the leftover
    // uninstaller runs.  None of the others' things is lost, and what is
    // under way on the record is deleted only when it shows the identity its
    // line carries.  `what` names the case.  The lines whose names got
    // another program's thing.
    std::vector<RecordLine> ExpectOthersKeptByLeftoverUninstaller(const std::string& what) {
        std::vector<RecordLine> made, underWay;
        for (const RecordLine& l : RecordLines()) {
            if (OnUninstallerChain(l)) continue;
            if (!There(l)) {
                MakeOther(l);
                made.push_back(l);
            } else if (!l.step.empty() && l.kind != "oeminf") {
                // (An INF copy goes with its driver package, which the
                // removal finds by the product's own INF, not by the record.)
                underWay.push_back(l);
            }
        }
        const size_t traced = Trace(root_).size();
        if (Exists(Uninstaller())) {
            const DWORD code = Uninstall();
            EXPECT_LT(code, 128u) << what << ": the leftover uninstaller died";
        }
        for (const RecordLine& l : made)
            EXPECT_TRUE(OthersThere(l)) << what << ": another program's " << l.kind << " " << Narrow(l.name) << " lost";
        // A line under way whose thing shows the identity it carries (a
        // folder: that holds only the record's things) is the product's and
        // goes; any other is kept and named.
        const std::string trace = Trace(root_).substr(traced);
        for (const RecordLine& l : underWay) {
            const std::string named = l.kind + " " + Narrow(l.name);
            const bool proven = trace.find(") shows its identity, the product's: " + named) != std::string::npos ||
                                (l.kind == "folder" &&
                                 trace.find(") holds only the record's things, the product's: " + Narrow(l.name)) !=
                                     std::string::npos);
            if (proven) continue;
            EXPECT_TRUE(There(l)) << what << ": " << l.step << " " << named << " deleted though unproven";
            EXPECT_NE(trace.find("unproven (" + l.step + "): " + named), std::string::npos)
                << what << ": not named: " << named;
        }
        return made;
    }

    // Runs `run` with the seam a case names: "call=" QM_KILL_AFTER_CALL,
    // "create=" QM_KILL_AFTER_CREATE, "delete=" QM_KILL_AFTER_DELETE,
    // "fault=" QM_FAULT_AT, "trace=" QM_KILL_AFTER_TRACE, "save="
    // QM_REGISTRY_SAVE_FAILS, each taking the rest of the case.
    static DWORD WithSeam(const std::string& c, const std::function<DWORD()>& run) {
        static const std::map<std::string, const char*> seams = {
            {"call", "QM_KILL_AFTER_CALL"}, {"create", "QM_KILL_AFTER_CREATE"}, {"delete", "QM_KILL_AFTER_DELETE"},
            {"fault", "QM_FAULT_AT"},       {"trace", "QM_KILL_AFTER_TRACE"},   {"save", "QM_REGISTRY_SAVE_FAILS"}};
        const size_t equals = c.find('=');
        const auto seam = seams.find(c.substr(0, equals));
        EXPECT_NE(seam, seams.end()) << c << ": no such seam";
        if (seam == seams.end()) return 9999;
        setenv(seam->second, c.substr(equals + 1).c_str(), 1);
        const DWORD code = run();
        unsetenv(seam->second);
        return code;
    }

    // On a fresh machine of its own, as the plain round trips: an install
    // run with the seam of case `c` (killed, or, unless `mustBeKilled`,
    // ended well when it never reached it), then installed again (or,
    // `installAgain` false, removed at once by the uninstaller it left) and
    // uninstalled, each ending well, the machine as plain installs and
    // removals of the same kind leave it.
    void KilledInstallFinished(const std::string& c, bool installAgain = true, bool mustBeKilled = true) {
        const std::set<std::string>& plain =
            PlainChangesOf([this] { return Install(); }, [this] { return Uninstall(); });
        const std::string before = Listing();
        const DWORD killed = WithSeam(c, [this] { return Install(); });
        if (mustBeKilled || killed != 0u) {
            ASSERT_EQ(killed, 137u) << c << ": the install never made that call";
        }
        if (installAgain) {
            // What the killed install left under way that shows the identity
            // its line carries (a file: its size and SHA-256; any other
            // thing: there, made by the call the install was killed after).
            std::vector<RecordLine> showing;
            for (const RecordLine& l : RecordLines())
                if (!l.step.empty() && l.kind != "folder" && !l.id.empty() && There(l) &&
                    (l.kind != "file" || qmtest::FileIdentityOf(ReadHostFile(Host(l.name))) == l.id))
                    showing.push_back(l);
            const size_t traced = Trace(root_).size();
            EXPECT_EQ(Install(), 0u) << c;
            // The install run again proves each the product's and takes it
            // as its own: its record lists it done.
            const std::string trace = Trace(root_).substr(traced);
            const std::vector<RecordLine> after = RecordLines();
            // An install that ended well leaves every line of its record done.
            for (const RecordLine& a : after)
                EXPECT_EQ(a.step, "") << c << ": under way after the install run again: " << a.kind << " "
                                      << Narrow(a.name);
            for (const RecordLine& l : showing) {
                const std::string named = l.kind + " " + Narrow(l.name);
                EXPECT_NE(trace.find(") shows its identity, the product's: " + named), std::string::npos)
                    << c << ": not proven by the install run again: " << named;
                for (const RecordLine& a : after)
                    if (a.kind == l.kind && a.name == l.name) {
                        EXPECT_EQ(a.step, "") << c << ": left under way by the install run again: " << named;
                    }
            }
        }
        EXPECT_EQ(Uninstall(), 0u) << c;
        EXPECT_FALSE(Exists(Uninstaller())) << c;
        ExpectOnlyPlainChanges(before, plain, c);
    }

    std::vector<std::string> copies_;
    std::set<std::string> othersBatches_;  // other programs' files named as batches, in the temporary folder
    bool network_ = false;                 // installs over the wired network
};

// Lines naming files among the system's own that the product does not put
// there by name are refused, named in the trace, and the files kept, in
// every such folder: the system folder, the driver folders, the fonts and
// help folders.
TEST_F(JournalRun, ALineOutsideTheProductsNamesIsRefusedInEveryFolder) {
    ASSERT_EQ(Install(), 0u);
    const std::u16string drivers = DriverDir();
    const std::u16string others[] = {
        u"C:\\Windows\\System32\\cmd.exe",        u"C:\\Windows\\System32\\othermon.dll",
        drivers + u"\\3\\OTHERDRV.DLL",           drivers + u"\\OTHERDRV.DLL",
        u"C:\\Windows\\Fonts\\other.ttf",         u"C:\\Windows\\Help\\other.chm",
        u"C:\\Windows\\System32\\spool\\drivers\\W32X86\\OTHERDRV.DLL",
    };
    std::string record = ReadHostFile(Host(RecordPath()));
    std::map<std::u16string, std::string> bytes;
    for (const std::u16string& path : others) {
        if (!Exists(path)) WriteFile(path, kOthers);
        bytes[path] = ReadHostFile(Host(path));
        record += "file " + Narrow(path) + "\r\n";
    }
    WriteFile(RecordPath(), record);
    Uninstall();
    const std::string trace = Trace(root_);
    for (const std::u16string& path : others) {
        EXPECT_EQ(ReadHostFile(Host(path)), bytes[path]) << Narrow(path);
        EXPECT_NE(trace.find("install record line not taken: file " + Narrow(path) + " ("), std::string::npos)
            << Narrow(path);
    }
}

// A removal killed at record calls spread over its steps (files, folder
// trees, queues, drivers, devices, packages, keys), before a write or right
// after one (between a claim marked and its deleting call), or failed at a
// write or a move (a full disk, a failing device): others' things made
// afterwards under the names the record still lists are kept by the
// leftover uninstaller, and so is what the record had under way unless it
// shows the identity its line carries.  Each
// record write is three calls: the new file's creation, its write, its move
// over the record.
TEST_F(JournalRun, ARemovalEndedAtARecordCallLosesNothingOfOthers) {
    ASSERT_EQ(Install(), 0u);
    RunCases("OneRemovalCase", KeepCopy(".installed"),
             {"#1=kill", "#150=killafter", "#8=ENOSPC", "#45=EIO"});
}

TEST_F(JournalRun, OneRemovalCase) {
    const std::string c = TakeCase();
    if (c.empty()) GTEST_SKIP() << "one case of ARemovalEndedAtARecordCallLosesNothingOfOthers, run by it";
    const DWORD code = Uninstall("InstallRecord.txt" + c);
    if (c.find("kill") != std::string::npos) {
        EXPECT_EQ(code, 137u) << "the record was written fewer times";
    } else {
        EXPECT_LT(code, 128u) << "the removal died after a failed record call";
        EXPECT_TRUE(Exists(Uninstaller())) << "a removal whose record could not be written finished";
    }
    ExpectOthersKeptByLeftoverUninstaller(c);
}

// An install ended between claims and their things (right after a claim's
// write) or between things and their "done", or whose record write or move
// failed: the failed one says so (exit code 1, never 0), and others'
// things made afterwards under the names the record lists are kept by the
// uninstaller the install left, and so is what it had under way unless it
// shows the identity its line carries.
TEST_F(JournalRun, AnInstallEndedAtARecordCallLeavesNoClaimOnOthersThings) {
    RunCases("OneInstallCase", KeepCopy(".fresh"),
             {"#160=kill", "#42=killafter", "#402=killafter", "#10=ENOSPC", "#302=EIO"});
}

TEST_F(JournalRun, OneInstallCase) {
    const std::string c = TakeCase();
    if (c.empty()) GTEST_SKIP() << "one case of AnInstallEndedAtARecordCallLeavesNoClaimOnOthersThings, run by it";
    const DWORD code = Install("InstallRecord.txt" + c);
    if (c.find("kill") != std::string::npos) EXPECT_EQ(code, 137u) << "the record was written fewer times";
    else EXPECT_EQ(code, 1u) << "an install whose record could not be written did not fail";
    ExpectOthersKeptByLeftoverUninstaller(c);
}

// An install killed right after the call that wrote a start-up value,
// before its claim was written done: the claim carries the text the call
// gave the value.  The leftover uninstaller removes it, and so does the
// removal after an install run again, each ending with nothing of the
// record left (exit 0); another program's value written at the name since
// (another text) is kept and named with why it stays.
TEST_F(JournalRun, AValueWrittenRightBeforeTheInstallWasKilledIsRemovable) {
    RunCases("OneWrittenThenKilledCase", KeepCopy(".fresh"), {"remove", "reinstall", "other"});
}

TEST_F(JournalRun, OneWrittenThenKilledCase) {
    const std::string then = TakeCase();
    if (then.empty()) GTEST_SKIP() << "one case of AValueWrittenRightBeforeTheInstallWasKilledIsRemovable, run by it";
    // The push-scan monitor's start-up value.
    setenv("QM_KILL_AFTER_CALL", "RegSetValueExW:VornaPushMonitor", 1);
    const DWORD killed = Install();
    unsetenv("QM_KILL_AFTER_CALL");
    ASSERT_EQ(killed, 137u) << "the install wrote no start-up value";
    RecordLine made;
    for (const RecordLine& l : RecordLines())
        if (l.kind == "runvalue" && l.step == "making" && There(l)) made = l;
    ASSERT_FALSE(made.name.empty()) << "no start-up value under way on the record";
    const std::string named = "runvalue " + Narrow(made.name);
    if (then == "other") {
        // The product's value went, and another program wrote its own.
        SetValueIn(HKEY_LOCAL_MACHINE, kRunKey, made.name, Widen(kOthers));
        const size_t traced = Trace(root_).size();
        EXPECT_EQ(Uninstall(), 2u) << named;
        EXPECT_TRUE(OthersThere(made)) << "another program's " << named << " lost";
        const std::string trace = Trace(root_).substr(traced);
        EXPECT_NE(trace.find("unproven (making): " + named), std::string::npos) << named << " not named";
        EXPECT_NE(trace.find(named + " (not proven the product's: it is not what the install was making)"),
                  std::string::npos)
            << named << " named without its reason";
        EXPECT_TRUE(Exists(Uninstaller())) << "the uninstaller went, though " << named << " stays";
        return;
    }
    if (then == "reinstall") {
        EXPECT_EQ(Install(), 0u);
    }
    EXPECT_EQ(Uninstall(), 0u) << named;
    EXPECT_FALSE(There(made)) << named << " left";
    EXPECT_FALSE(Exists(Uninstaller()));
}

// An install killed right after it copied a file, before its record was
// written again: the record lists the file, under way or done, with the
// identity of the copy's source, which the whole copy shows.  The leftover
// uninstaller removes it and ends well (exit 0).
TEST_F(JournalRun, AFileCopiedRightBeforeTheInstallWasKilledIsRemovable) {
    ASSERT_EQ(Install("vornalm.dll#1=killafter"), 137u) << "the install copied no vornalm.dll";
    RecordLine copied;
    for (const RecordLine& l : RecordLines())
        if (l.kind == "file" && l.name.size() > 12 && l.name.substr(l.name.size() - 12) == u"\\vornalm.dll") copied = l;
    ASSERT_FALSE(copied.name.empty()) << "the record does not list the copy";
    ASSERT_TRUE(There(copied));
    EXPECT_FALSE(copied.id.empty()) << "the copy's line carries no identity";
    EXPECT_EQ(Uninstall(), 0u);
    EXPECT_FALSE(There(copied)) << Narrow(copied.name) << " left";
    EXPECT_FALSE(Exists(Uninstaller()));
}

// A removal killed right after it deleted a file of the product deep in its
// folders (a Start-menu link, a tool, a TWAIN data source), then another
// program's file put at that name: the uninstaller run again keeps that
// file as it is, names it with why it stays, and keeps every folder above
// it (the product's own files beside it go); it finishes (exit 0) and goes.
TEST_F(JournalRun, AnotherProgramsFileNamedAsStayingKeepsEveryFolderAboveIt) {
    ASSERT_EQ(Install(), 0u);
    RunCases("OneStayingFileCase", KeepCopy(".installed"),
             {"Vorna QM-L740P Series PCL6\\Help.lnk", "QM-L740\\Tools\\StatusMon.exe", "twain_64\\Vorna QM-L740P\\vornads.ds"});
}

TEST_F(JournalRun, OneStayingFileCase) {
    const std::string c = TakeCase();
    if (c.empty()) GTEST_SKIP() << "one case of AnotherProgramsFileNamedAsStayingKeepsEveryFolderAboveIt, run by it";
    ASSERT_EQ(WithSeam("delete=" + c + "#1", [this] { return Uninstall(); }), 137u) << c << ": the removal deleted no such file";
    RecordLine gone;
    for (const RecordLine& l : RecordLines())
        if (l.kind == "file" && Narrow(l.name).find(c) != std::string::npos) gone = l;
    ASSERT_FALSE(gone.name.empty()) << c << ": the record no longer names the file";
    ASSERT_FALSE(There(gone)) << c;
    MakeOther(gone);
    const size_t traced = Trace(root_).size();
    EXPECT_EQ(Uninstall(), 0u) << c << "\n" << Trace(root_).substr(traced);
    EXPECT_TRUE(OthersThere(gone)) << c << ": another program's file lost";
    EXPECT_NE(Trace(root_).find("file " + Narrow(gone.name) + " (another program made it after the removal began: it stays)",
                                traced),
              std::string::npos)
        << c << ": not named with why it stays";
    // Its folders up to the first below a folder of the system's own.
    for (std::u16string folder = gone.name.substr(0, gone.name.rfind(u'\\'));; folder.resize(folder.rfind(u'\\'))) {
        const std::string shown = Narrow(folder);
        if (shown.rfind("C:\\Program Files\\", 0) != 0 && shown.rfind("C:\\Windows\\", 0) != 0 &&
            shown.rfind("C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\", 0) != 0)
            break;
        if (shown == "C:\\Program Files" || shown == "C:\\Windows" ||
            shown == "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs")
            break;
        EXPECT_TRUE(Exists(folder)) << c << ": " << shown << " went, holding another program's file";
    }
    EXPECT_FALSE(Exists(Uninstaller())) << c;
}

// An install killed right after it created its record's new file, before
// the first record was whole: no record claims that file.  The install run
// again keeps it and changes nothing (exit 1), naming the file in the box
// the person reads and saying to delete it, then install again; once the
// person deletes it, as the box says, installing and uninstalling end well.
TEST_F(JournalRun, AnUnclaimedFileAtTheRecordsNewFileIsKeptAndNamed) {
    const std::u16string newFile = RecordPath() + u".new";
    // Ended before its first write into the new file it created.
    ASSERT_EQ(Install("InstallRecord.txt.new#2=kill"), 137u) << "the install wrote no record";
    ASSERT_TRUE(Exists(newFile));
    ASSERT_FALSE(Exists(RecordPath()));
    WriteFile(newFile, kOthers);
    const size_t traced = Trace(root_).size();
    EXPECT_EQ(Install(), 1u);
    // The box the person reads names the file, says nothing changed, and
    // how to go on.
    const std::string trace = Trace(root_).substr(traced), mark = "ui: message box ";
    const size_t box = trace.find(mark);
    ASSERT_NE(box, std::string::npos) << "no message box:\n" << trace;
    const size_t text = trace.find("\": ", box) + 3;
    const std::string told = trace.substr(text, trace.find(" -> ", text) - text);
    for (const std::string& says :
         {"Nothing was changed: the file " + Narrow(newFile) + " is where the installation writes its install record",
          std::string("no install record shows that an installation made it. Delete it if no other program uses it, "
                      "then install again.")})
        EXPECT_NE(told.find(says), std::string::npos) << "the box does not say: " << says << "\nit says: " << told;
    EXPECT_EQ(trace.find(mark, box + mark.size()), std::string::npos) << "more than one box:\n" << trace;
    EXPECT_EQ(ReadHostFile(Host(newFile)), kOthers);
    EXPECT_FALSE(Exists(Uninstaller()));
    ASSERT_TRUE(DeleteFileW(newFile.c_str()));
    EXPECT_EQ(Install(), 0u);
    EXPECT_EQ(Uninstall(), 0u);
    EXPECT_FALSE(Exists(Uninstaller()));
}

// An install killed right after a call that made one of its things (a
// queue, a driver, the device's binding, a Start-menu link, a copied file),
// before the record said it was done: installing again proves what shows
// the identity its line carries and lists it done, and then uninstalling
// ends well too (exit 0); the machine is left as a plain install and
// removal leave it.
TEST_F(JournalRun, AnInstallKilledRightAfterACallIsFinishedByRunningAgain) {
    RunCases("OneKilledAfterCallCase", root_,
             {"call=AddPrinterW", "call=AddPrinterDriverW", "call=RegSetValueExW:Driver",
              "create=Uninstall.lnk#1", "fault=vornalm.dll#1=killafter"});
}

TEST_F(JournalRun, OneKilledAfterCallCase) {
    const char* given = std::getenv("QM_JOURNAL_CASE");
    if (!given) GTEST_SKIP() << "one case of AnInstallKilledRightAfterACallIsFinishedByRunningAgain, run by it";
    KilledInstallFinished(given);
}

// The same over the wired network, the wizard's search in a network
// namespace of its own (it reaches no real network and finds nothing; the
// person types the printer's address, scripts/install-network.ui): killed
// right after the call that made the fax's or the printer's queue (each on a
// port of its own), the fax driver, the printer's Standard TCP/IP port, the
// language monitor or the INF copy published to the system's store,
// installing again and then uninstalling both end well and leave the
// machine as plain network installs and removals do.  Killed
// inside the spooler's copy of the fax driver's file into the driver folder
// (a service's work on Windows, which a killed setup program does not stop),
// the uninstaller it left removes it at once as well: nothing of the cut
// call is left.
TEST_F(JournalRun, ANetworkInstallKilledRightAfterACallIsFinishedByRunningAgain) {
    const std::string refusal = NetworkNamespaceRefusal();
    if (!refusal.empty()) GTEST_SKIP() << "the wizard's search needs a network namespace of its own: " << refusal;
    RunCases("OneKilledNetworkCase", root_,
             {"call=AddPrinterW:Fax", "call=AddPrinterW:Series", "call=AddPrinterDriverW:Fax", "call=XcvDataW:AddPort",
              "call=AddMonitorW:Language", "call=AddPrintProcessorW", "call=SetupCopyOEMInfW",
              "remove|fault=spool\\drivers\\x64\\3\\vornafaxdr.dll#1=killmid"});
}

TEST_F(JournalRun, OneKilledNetworkCase) {
    const char* given = std::getenv("QM_JOURNAL_CASE");
    if (!given) GTEST_SKIP() << "one case of ANetworkInstallKilledRightAfterACallIsFinishedByRunningAgain, run by it";
    // This process and the programs it starts, alone on a network.
    ASSERT_EQ(::unshare(CLONE_NEWNET), 0) << std::strerror(errno);
    network_ = true;
    KilledInstallFinished(CaseSeam(), CaseVariant() != "remove");
}

// A network install killed right after a call that deleted a thing its
// record claimed (the printer's and the fax's INF in the install folder,
// each published to the system's INF store with its source deleted) or
// that made one (the queues, the fax's driver, the language monitor):
// another program's file or key made at each name the record still lists,
// the uninstaller the install left keeps it, and deletes what is under way
// only where it shows the identity its line carries.
TEST_F(JournalRun, ANetworkInstallKilledRightAfterACallLeavesNoClaimOnOthersThings) {
    const std::string refusal = NetworkNamespaceRefusal();
    if (!refusal.empty()) GTEST_SKIP() << "the wizard's search needs a network namespace of its own: " << refusal;
    // The package INFs' copies in the store are named as they were staged:
    // the scanner's oem0.inf, the printer's oem1.inf, the fax's oem2.inf.
    RunCases("OneKilledNetworkOthersCase", root_,
             {"call=SetupCopyOEMInfW:oem1.inf", "call=SetupCopyOEMInfW:oem2.inf", "call=AddPrinterW:Fax",
              "call=AddPrinterW:Series", "call=AddPrinterDriverW:Fax", "call=AddMonitorW:Language"});
}

TEST_F(JournalRun, OneKilledNetworkOthersCase) {
    const char* given = std::getenv("QM_JOURNAL_CASE");
    if (!given)
        GTEST_SKIP() << "one case of ANetworkInstallKilledRightAfterACallLeavesNoClaimOnOthersThings, run by it";
    const std::string c = given;
    ASSERT_EQ(::unshare(CLONE_NEWNET), 0) << std::strerror(errno);
    network_ = true;
    ASSERT_EQ(WithSeam(c, [this] { return Install(); }), 137u) << c << ": the install never made that call";
    const std::vector<RecordLine> planted = ExpectOthersKeptByLeftoverUninstaller(c);
    // The INF the call deleted is among the names another program took.
    if (c.find("SetupCopyOEMInfW") != std::string::npos) {
        const std::string inf = c.ends_with("oem1.inf") ? "\\QML740P.inf" : "\\Driver\\QML740F.inf";
        bool found = false;
        for (const RecordLine& l : planted) found = found || Narrow(l.name).ends_with(inf);
        EXPECT_TRUE(found) << c << ": the record names no " << inf;
    }
}

// A network install whose spooler cannot save what it adds (the registry
// file refuses the save of that key or value): the fax's driver, port and
// queue, the package's port monitor, the printer's Standard TCP/IP port, the
// language monitor and the print processor.  Each fails the install as
// over USB (exit code 1, the system's reason told, never the completion
// page), and the uninstaller it left removes what it made: the machine ends
// as plain network installs and removals leave it.
TEST_F(JournalRun, ANetworkInstallWhoseSpoolerCannotSaveFailsRemovably) {
    const std::string refusal = NetworkNamespaceRefusal();
    if (!refusal.empty()) GTEST_SKIP() << "the wizard's search needs a network namespace of its own: " << refusal;
    // Each case refuses a key's saves, or "<key>|<value>" a value's; it
    // starts with '|' (no machine variant), since a value follows a '|'.
    const std::string print = "|save=HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\";
    const std::string ports = "|save=HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports|";
    const std::string faxPort = print + "Monitors\\Vorna TCP/IP Port\\Ports\\IPP_192.0.2.40_1|";
    RunCases("OneRefusedNetworkSaveCase", root_,
             {print + "Environments\\Windows x64\\Drivers\\Version-3\\Vorna QM-L740P Fax",
              print + "Printers\\Vorna QM-L740P Fax 0000", print + "Monitors\\Vorna TCP/IP Port",
              ports + "IPP_192.0.2.40_1", faxPort + "ConfigurePort", faxPort + "SetConfigExData", ports + "HNET001",
              print + "Monitors\\Vorna Language Monitor",
              print + "Environments\\Windows x64\\Print Processors\\Vorna Print Processor"});
}

TEST_F(JournalRun, OneRefusedNetworkSaveCase) {
    const char* given = std::getenv("QM_JOURNAL_CASE");
    if (!given) GTEST_SKIP() << "one case of ANetworkInstallWhoseSpoolerCannotSaveFailsRemovably, run by it";
    const std::string c = CaseSeam();
    ASSERT_EQ(::unshare(CLONE_NEWNET), 0) << std::strerror(errno);
    network_ = true;
    const std::set<std::string>& plain = PlainChangesOf([this] { return Install(); }, [this] { return Uninstall(); });
    const std::string before = Listing();
    const size_t traced = Trace(root_).size();
    EXPECT_EQ(WithSeam(c, [this] { return Install(); }), 1u) << c;
    const std::string trace = Trace(root_).substr(traced);
    EXPECT_NE(trace.find("refused (QM_REGISTRY_SAVE_FAILS)"), std::string::npos) << c << ": no save was refused";
    EXPECT_NE(trace.find("install failed: The configuration registry key could not be written."), std::string::npos)
        << c << ": not told the system's reason\n" << trace;
    ASSERT_TRUE(Exists(Uninstaller())) << c;
    EXPECT_EQ(Uninstall(), 0u) << c;
    EXPECT_FALSE(Exists(Uninstaller())) << c;
    ExpectOnlyPlainChanges(before, plain, c);
}

// A network removal killed right after the spooler deleted the product's
// print processor, before the record said so: the uninstaller run again
// finishes (exit 0), its file going with the rest, and the machine is as a
// plain network install and removal leave it.
TEST_F(JournalRun, ANetworkRemovalKilledRightAfterACallIsFinishedByRunningAgain) {
    const std::string refusal = NetworkNamespaceRefusal();
    if (!refusal.empty()) GTEST_SKIP() << "the wizard's search needs a network namespace of its own: " << refusal;
    RunCases("OneKilledNetworkRemovalCase", root_, {"call=DeletePrintProcessorW"});
}

TEST_F(JournalRun, OneKilledNetworkRemovalCase) {
    const char* given = std::getenv("QM_JOURNAL_CASE");
    if (!given) GTEST_SKIP() << "one case of ANetworkRemovalKilledRightAfterACallIsFinishedByRunningAgain, run by it";
    ASSERT_EQ(::unshare(CLONE_NEWNET), 0) << std::strerror(errno);
    network_ = true;
    const std::string c = given;
    const std::set<std::string>& plain = PlainChangesOf([this] { return Install(); }, [this] { return Uninstall(); });
    const std::string before = Listing();
    ASSERT_EQ(Install(), 0u) << c;
    ASSERT_EQ(WithSeam(c, [this] { return Uninstall(); }), 137u) << c << ": the removal never made that call";
    EXPECT_TRUE(Exists(Uninstaller())) << c;
    EXPECT_EQ(Uninstall(), 0u) << c;
    EXPECT_FALSE(Exists(Uninstaller())) << c;
    ExpectOnlyPlainChanges(before, plain, c);
}

// An install killed while it makes a Start-menu link: right after it made a
// file in the temporary folder (where a link's bytes were once made to be
// claimed, never named by the record), with the link claimed and its bytes
// not yet at its name, or right after the link's file was opened for
// writing, still empty.  Installing again writes the link whole and lists
// it done, and then uninstalling ends well (exit 0): the machine is as a
// plain install and removal leave it.  An install that makes no such file
// is not killed at it, and ends well.
TEST_F(JournalRun, AnInstallKilledWhileItMakesALinkLeavesNothingBehind) {
    RunCases("OneKilledLinkCase", root_,
             {"create=\\Temp\\lnk#1", "fault=Uninstall.lnk#1=kill", "create=Uninstall.lnk#1"});
}

TEST_F(JournalRun, OneKilledLinkCase) {
    const char* given = std::getenv("QM_JOURNAL_CASE");
    if (!given) GTEST_SKIP() << "one case of AnInstallKilledWhileItMakesALinkLeavesNothingBehind, run by it";
    KilledInstallFinished(given, true, false);
}

// A removal killed at its last steps, while the uninstaller's own folder
// (its configuration, libraries and record) goes, or while it makes its
// self-delete batch (right after the batch's file is there, inside the
// calls that write it, right before the batch would start): running it
// again ends well (exit 0), and the machine is as a plain install and
// removal leave it, no self-delete batch left behind.  The uninstaller's
// own files go through its batch, after the program: a removal that no
// longer makes a call there is not killed at it, and ends well as it is.
TEST_F(JournalRun, ARemovalKilledWhileItsOwnFolderGoesIsFinishedByRunningAgain) {
    RunCases("OneKilledRemovalCase", root_,
             {"delete=Uninst\\SetupCFG.xml#1", "fault=Uninst\\Qelpix64.dll#1=kill", "delete=Uninst\\SetupENU.dll#1",
              "create=DelSelf#1", "fault=DelSelf#2=killmid", "trace=self-delete batch claimed",
              "fault=DelSelf#1=kill", "fault=DelSelf#1=killafter", "trace=Restart now?"});
}

TEST_F(JournalRun, OneKilledRemovalCase) {
    const char* given = std::getenv("QM_JOURNAL_CASE");
    if (!given) GTEST_SKIP() << "one case of ARemovalKilledWhileItsOwnFolderGoesIsFinishedByRunningAgain, run by it";
    const std::string c = given;
    const std::set<std::string>& plain = PlainChangesOf([this] { return Install(); }, [this] { return Uninstall(); });
    const std::string before = Listing();
    ASSERT_EQ(Install(), 0u) << c;
    const size_t traced = Trace(root_).size();
    const DWORD code = WithSeam(c, [this] { return Uninstall(); });
    if (code == 137u) {
        EXPECT_TRUE(Exists(Uninstaller())) << c << ": the killed removal left no uninstaller to run again";
        EXPECT_EQ(Uninstall(), 0u) << c << "\n" << Trace(root_).substr(traced);
    } else {
        EXPECT_EQ(code, 0u) << c;
    }
    EXPECT_FALSE(Exists(Uninstaller())) << c;
    ExpectOnlyPlainChanges(before, plain, c);
}

// A removal killed after it claimed its self-delete batch, before the batch
// was started (before its file was there, or right after), then another
// program's file put at the claimed name (other bytes): the uninstaller run
// again keeps that file as it is, names it with why it stays, finishes the
// removal (exit 0) and goes.
TEST_F(JournalRun, AnotherProgramsFileAtAClaimedBatchsNameStays) {
    ASSERT_EQ(Install(), 0u);
    RunCases("OneOthersBatchCase", KeepCopy(".installed"), {"fault=DelSelf#1=kill", "fault=DelSelf#1=killafter"});
}

TEST_F(JournalRun, OneOthersBatchCase) {
    const std::string c = TakeCase();
    if (c.empty()) GTEST_SKIP() << "one case of AnotherProgramsFileAtAClaimedBatchsNameStays, run by it";
    ASSERT_EQ(WithSeam(c, [this] { return Uninstall(); }), 137u) << c << ": the removal made no batch";
    RecordLine batch;
    for (const RecordLine& l : RecordLines())
        if (l.kind == "file" && l.step == "making" && Narrow(l.name).find("\\DelSelf") != std::string::npos) batch = l;
    ASSERT_FALSE(batch.name.empty()) << c << ": the record claims no batch";
    MakeOther(batch);
    othersBatches_.insert(Narrow(batch.name.substr(batch.name.rfind(u'\\') + 1)));
    const size_t traced = Trace(root_).size();
    EXPECT_EQ(Uninstall(), 0u) << c;
    EXPECT_TRUE(OthersThere(batch)) << c << ": another program's file at " << Narrow(batch.name) << " lost";
    EXPECT_NE(Trace(root_).find("file " + Narrow(batch.name) +
                                    " (another program made it after the removal began: it stays)", traced),
              std::string::npos)
        << c << ": not named with why it stays";
    EXPECT_FALSE(Exists(Uninstaller())) << c;
}

}  // namespace record_journal_run
