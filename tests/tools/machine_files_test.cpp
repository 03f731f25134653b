// What the machine's programs do with the machine's own files when they go
// wrong: a job writer that ends while the spooler looks at it, a disk that
// fills while the driver's files are copied onto the machine, and a registry
// file that is not a registry.  The tools run as processes on machines of
// the test's own.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver_setup.h"
#include "support/small_disk.h"
#include "platform/win32.h"
#include "support/patience.h"

namespace machine_files {

using qmtest::OnSmallDisk;
using qmtest::ResizeDisk;
using qmtest::SmallDiskOutcome;
using qmtest::UsedBytes;

namespace fs = std::filesystem;

const std::string kPrintTool = std::string(QM_TOOLS_DIR) + "/qm-print";
const std::string kMachineTool = std::string(QM_TOOLS_DIR) + "/winsim-machine";
const std::string kSnapshotTool = std::string(QM_TOOLS_DIR) + "/qm-snapshot";

struct ToolRun {
    int status = -1;     // exit status, or 128 + signal
    std::string output;  // standard output and error together
};

// Runs a program, without QM_MACHINE_ROOT, and collects what it printed.
ToolRun RunTool(const std::vector<std::string>& args) {
    ToolRun r;
    int out[2];
    if (pipe(out) != 0) return r;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(out[0]);
        close(out[1]);
        unsetenv("QM_MACHINE_ROOT");
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    char buf[4096];
    for (ssize_t n;;) {
        // A program silent for longer than any run takes is hung: it is
        // ended, and the test says so.
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(kHangMs)) == 0) {
            kill(pid, SIGKILL);
            r.output += "\n(the program hung and was ended)";
            break;
        }
        if ((n = read(out[0], buf, sizeof buf)) == 0) break;
        if (n > 0) r.output.append(buf, static_cast<size_t>(n));
        else if (errno != EINTR) break;
    }
    close(out[0]);
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return r;
}

std::string FileText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteText(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

// The files under a folder whose names hold `part`.
std::vector<std::string> FilesNamed(const fs::path& dir, const std::string& part) {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->path().filename().string().find(part) != std::string::npos) found.push_back(it->path().string());
    return found;
}

class MachineFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::path(QM_TEST_TMP) / (std::string("machine-files.") + info->name() + "." + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        if (!HasFailure()) {
            std::error_code ec;
            fs::remove_all(dir_, ec);
        }
    }
    fs::path dir_;
};

// ---- a job writer that ends while the spooler looks ----

pid_t g_writer = 0;

// Ends the writer between the spooler's open of its /proc entry and the
// read: the read then fails (ESRCH), as when the process ends by itself.
void EndWriter(long pid) {
    if (pid != g_writer) return;
    kill(g_writer, SIGKILL);
    while (waitpid(g_writer, nullptr, 0) < 0 && errno == EINTR) {
    }
}

TEST_F(MachineFilesTest, AJobWhoseWriterEndsWhileTheSpoolerLooksIsListedAsAborted) {
    ASSERT_TRUE(winsim::Machine_Create((dir_ / "machine").string()));
    g_writer = fork();
    ASSERT_GE(g_writer, 0);
    if (g_writer == 0) {
        for (;;) pause();
    }
    // The writer's start time as the spooler keeps it (field 22 of its stat).
    const std::string stat = FileText("/proc/" + std::to_string(g_writer) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string start;
    for (int i = 3; i <= 22; ++i) fields >> start;
    const fs::path spool = dir_ / "machine" / "spool";
    WriteText(spool / "7.job", "");
    WriteText(spool / "7.info", "printer=Q\ndocument=d\nstatus=printing\nbytes=0\nwriter=" + std::to_string(g_writer) +
                                    "\nwriterstart=" + start + "\n");
    std::vector<winsim::SpoolJob> jobs = winsim::Spooler_Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].status, "printing");  // the writer lives

    winsim::Spooler_SetWriterProbeHook(EndWriter);
    try {
        jobs = winsim::Spooler_Jobs();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "the spooler's look at the writer threw: " << e.what();
        jobs.clear();
    }
    winsim::Spooler_SetWriterProbeHook(nullptr);
    if (kill(g_writer, 0) == 0) EndWriter(g_writer);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].status, "aborted");
    // And once it is gone for good.
    jobs = winsim::Spooler_Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].status, "aborted");
}

// A record of a job being written whose writer's start time is missing: a
// writer that is gone leaves the job aborted, and purge takes it off; a
// process that has the writer's id may be the writer, and its job stays.
TEST_F(MachineFilesTest, AJobRecordWithoutTheWritersStartIsAbortedOnlyWhenTheWriterIsGone) {
    const std::string root = (dir_ / "machine").string();
    ASSERT_TRUE(winsim::Machine_Create(root));
    const pid_t gone = fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) _exit(0);
    while (waitpid(gone, nullptr, 0) < 0 && errno == EINTR) {
    }
    const fs::path spool = fs::path(root) / "spool";
    struct Case {
        int id;
        pid_t writer;
        const char* status;
    };
    const Case cases[] = {{7, gone, "aborted"}, {8, getpid(), "printing"}};
    for (const Case& c : cases) {
        WriteText(spool / (std::to_string(c.id) + ".job"), "bytes");
        WriteText(spool / (std::to_string(c.id) + ".info"),
                  "printer=Q\ndocument=d\nstatus=printing\nbytes=0\nwriter=" + std::to_string(c.writer) +
                      "\nwriterstart=\n");
    }
    std::vector<winsim::SpoolJob> jobs = winsim::Spooler_Jobs();
    ASSERT_EQ(jobs.size(), 2u);
    for (size_t i = 0; i < jobs.size(); ++i) EXPECT_EQ(jobs[i].status, cases[i].status) << "job " << jobs[i].id;
    const ToolRun purge = RunTool({kMachineTool, "purge", root});
    EXPECT_EQ(purge.output, "purged 1 job; 1 job is still being written\n");
    jobs = winsim::Spooler_Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].id, 8u);
    EXPECT_TRUE(fs::exists(spool / "8.job"));
    EXPECT_FALSE(fs::exists(spool / "7.job"));
}

// ---- a disk that fills ----

unsigned long long BuiltSize(const char16_t* file) {
    std::error_code ec;
    const auto n = fs::file_size(fs::path(QM_DRIVER_BUILD_DIR) / winsim::Narrow(file), ec);
    return ec ? 0 : static_cast<unsigned long long>(n);
}

TEST_F(MachineFilesTest, ADiskThatFillsWhileTheDriverIsCopiedLeavesNoPartFileAndSaysWhy) {
    // On a machine without the driver, the disk is made to hold the UI
    // plug-in and half the graphics plug-in more: the copy fails part-way.
    const unsigned long long room = BuiltSize(winsim::kUiFile) + BuiltSize(winsim::kRenderFile) / 2;
    ASSERT_GT(room, 0u);
    struct Case {
        const char* name;
        std::function<ToolRun(const std::string& root)> run;
    };
    const std::string out = (dir_ / "job.pxl").string();
    const Case cases[] = {
        {"qm-print --create", [&](const std::string& root) { return RunTool({kPrintTool, "--root", root, "--create", "--out", out}); }},
        {"winsim-machine create --force",
         [&](const std::string& root) { return RunTool({kMachineTool, "create", "--force", root}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path disk = dir_ / "disk";
        fs::create_directories(disk);
        SmallDiskOutcome o = OnSmallDisk(disk, 256ull << 20, [&] {
            const std::string root = (disk / "machine").string();
            ToolRun made = RunTool({kMachineTool, "create", "--no-driver", root});
            if (made.status != 0) return "could not make the machine: " + made.output;
            if (!ResizeDisk(disk, UsedBytes(disk) + room)) return std::string("could not resize the disk: ") + std::strerror(errno);
            ToolRun r = c.run(root);
            std::string report = "status " + std::to_string(r.status) + "\n" + r.output;
            for (const std::string& f : FilesNamed(disk, ".new")) report += "left: " + f + "\n";
            return report;
        });
        if (o.what == SmallDiskOutcome::kNoDisk) GTEST_SKIP() << "no small disk of the test's own: " << o.report;
        ASSERT_EQ(o.what, SmallDiskOutcome::kRan) << o.report;
        EXPECT_EQ(o.report.rfind("status 1\n", 0), 0u) << o.report;
        EXPECT_NE(o.report.find("No space left on device"), std::string::npos) << o.report;
        EXPECT_EQ(o.report.find("left: "), std::string::npos) << o.report;
        EXPECT_FALSE(fs::exists(out));
    }
}

// ---- a registry file that is not a registry ----

// Every program that uses the machine stops with 1, names the registry file
// and the reason, and says that nothing on the machine was changed; no job
// is written.
void ExpectEveryProgramRefuses(const std::string& root, const fs::path& file, const std::string& reason,
                               const fs::path& job) {
    const std::vector<std::vector<std::string>> programs = {
        {kMachineTool, "dump", root},
        {kMachineTool, "registry", root},
        {kMachineTool, "jobs", root},
        {kMachineTool, "plug-mfp", root},
        {kPrintTool, "--root", root, "--out", job.string()},
        {kPrintTool, "--root", root, "--create", "--printer", "Another", "--out", job.string()},
    };
    for (const std::vector<std::string>& p : programs) {
        ToolRun r = RunTool(p);
        EXPECT_EQ(r.status, 1) << p[1] << "\n" << r.output;
        EXPECT_NE(r.output.find(reason), std::string::npos) << p[1] << "\n" << r.output;
        EXPECT_NE(r.output.find(file.string()), std::string::npos) << p[1] << "\n" << r.output;
        EXPECT_NE(r.output.find("nothing on the machine was changed"), std::string::npos) << p[1] << "\n" << r.output;
    }
    EXPECT_FALSE(fs::exists(job));
}

TEST_F(MachineFilesTest, ARegistryFileThatIsNotARegistryIsRefusedByEveryProgramAndNeverWrittenOver) {
    const std::string root = (dir_ / "machine").string();
    ASSERT_EQ(RunTool({kMachineTool, "create", root}).status, 0);
    const fs::path file = fs::path(root) / "registry.reg";
    const std::string good = FileText(file);
    ASSERT_EQ(good.rfind("Windows Registry Editor Version 5.00\n", 0), 0u);
    // Line 4 of the export, replaced.
    std::string damagedLine = good;
    {
        size_t at = 0;
        for (int line = 1; line < 4; ++line) at = damagedLine.find('\n', at) + 1;
        damagedLine.replace(at, damagedLine.find('\n', at) - at, "this is no registry line");
    }
    struct Case {
        const char* name;
        std::string text;
        std::string reason;  // as the programs say it
    };
    const Case cases[] = {
        {"not an export", "[settings]\nname=value\n", "registry.reg: line 1: not a registry export"},
        {"empty", "", "registry.reg: line 1: not a registry export"},
        {"a damaged line", damagedLine, "registry.reg: line 4: neither a key nor a value"},
        {"cut in a value", good + "\n[HKEY_USERS\\x]\n\"a\"=hex:01,02,\\\n",
         "registry.reg: line " + std::to_string(std::count(good.begin(), good.end(), '\n') + 3) +
             ": a value's data goes on past the end of the file"},
        {"a value before any key", "Windows Registry Editor Version 5.00\n\n\"a\"=dword:00000001\n",
         "registry.reg: line 3: a value before the first key"},
        {"a dword of seven digits", "Windows Registry Editor Version 5.00\n\n[HKEY_USERS\\x]\n\"a\"=dword:0000001\n",
         "registry.reg: line 4: a dword value that is not eight hexadecimal digits"},
        // Names no call could open the key or read the value by.
        {"a NUL byte in a key's name", good + "\n[HKEY_USERS\\a" + std::string(1, '\0') + "b]\n",
         "registry.reg: line " + std::to_string(std::count(good.begin(), good.end(), '\n') + 2) +
             ": a key's name holds a NUL character"},
        {"an escaped NUL in a key's name", "Windows Registry Editor Version 5.00\n\n[\"HKEY_USERS\\\\a\\u0000b\"]\n",
         "registry.reg: line 3: a key's name holds a NUL character"},
        {"an escaped NUL in a value's name",
         "Windows Registry Editor Version 5.00\n\n[HKEY_USERS\\x]\n\"a\\u0000b\"=dword:00000001\n",
         "registry.reg: line 4: a value's name holds a NUL character"},
        {"a key below HKEY_CLASSES_ROOT", "Windows Registry Editor Version 5.00\n\n[HKEY_CLASSES_ROOT\\.txt]\n",
         "registry.reg: line 3: a key below HKEY_CLASSES_ROOT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(file, c.text);
        ExpectEveryProgramRefuses(root, file, c.reason, dir_ / "job.pxl");
        EXPECT_EQ(FileText(file), c.text);
    }
    // The calls themselves, as any program on the machine makes them: each
    // fails as on a damaged hive, and nothing is written.
    WriteText(file, damagedLine);
    ASSERT_TRUE(winsim::Machine_Use(root));
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ, &key), ERROR_BADDB);
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_BADDB);
    EXPECT_EQ(RegSetValueExW(HKEY_CURRENT_USER, u"v", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"x"), 4), ERROR_BADDB);
    EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, u"Software"), ERROR_BADDB);
    EXPECT_EQ(winsim::Registry_Export(), "");
    EXPECT_EQ(FileText(file), damagedLine);
    // A file that cannot be read at all (a folder in its place).
    fs::remove(file);
    fs::create_directory(file);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ, &key), ERROR_REGISTRY_IO_FAILED);
    EXPECT_NE(winsim::Registry_Problem().find("registry.reg: Is a directory"), std::string::npos)
        << winsim::Registry_Problem();
    // Mended, it is the machine's registry again.
    fs::remove(file);
    WriteText(file, good);
    EXPECT_EQ(winsim::Registry_Problem(), "");
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(RunTool({kMachineTool, "dump", root}).status, 0);
}

// What lies under a folder, each entry with its kind and a regular file's
// bytes: what "left as it was" compares.  Nothing but a regular file is
// opened (a named pipe would wait for a writer).
std::map<std::string, std::string> Listing(const fs::path& dir) {
    std::map<std::string, std::string> entries;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::file_status st = it->symlink_status(ec);
        const std::string name = fs::relative(it->path(), dir, ec).string();
        if (fs::is_regular_file(st)) entries[name] = "file " + FileText(it->path());
        else entries[name] = "kind " + std::to_string(static_cast<int>(st.type()));
    }
    return entries;
}

// Stops the test program with its own message when the work in its scope
// has not ended after kHangMs (a program waiting on a named pipe forever).
class HangGuard {
public:
    explicit HangGuard(std::string what) : what_(std::move(what)), thread_([this] {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!ended_.wait_for(lock, std::chrono::milliseconds(kHangMs), [this] { return done_; })) {
            std::fprintf(stderr, "hung: %s\n", what_.c_str());
            std::_Exit(1);
        }
    }) {}
    ~HangGuard() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        ended_.notify_all();
        thread_.join();
    }

private:
    std::string what_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread thread_;
};

// A machine whose registry file was moved away, or that holds a named pipe
// in its place: every program refuses it at once, says which file and that
// nothing was changed, and changes nothing; every registry call fails as on
// a damaged hive; only making the machine afresh mends it.
TEST_F(MachineFilesTest, AMachineWithoutItsRegistryFileOrWithAPipeInItsPlaceIsRefused) {
    const std::string root = (dir_ / "machine").string();
    ASSERT_EQ(RunTool({kMachineTool, "create", root}).status, 0);
    const fs::path file = fs::path(root) / "registry.reg";
    struct Case {
        const char* name;
        std::function<bool()> make;
        std::string reason;
        LONG error;
    };
    const Case cases[] = {
        {"moved away", [&] { return std::rename(file.c_str(), (dir_ / "registry.moved").c_str()) == 0; },
         "registry.reg: the file is missing", ERROR_BADDB},
        {"a named pipe", [&] { return fs::remove(file) && mkfifo(file.c_str(), 0644) == 0; },
         "registry.reg: not a regular file (a named pipe)", ERROR_REGISTRY_IO_FAILED},
    };
    HangGuard guard("a program waited on the named pipe in place of the machine's registry file");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.make());
        const std::map<std::string, std::string> before = Listing(root);
        ExpectEveryProgramRefuses(root, file, c.reason, dir_ / "job.pxl");
        // The calls themselves, as any program on the machine makes them.
        ASSERT_TRUE(winsim::Machine_Use(root));
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ, &key), c.error);
        EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  c.error);
        EXPECT_EQ(RegSetValueExW(HKEY_CURRENT_USER, u"v", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"x"), 4), c.error);
        EXPECT_EQ(winsim::Registry_Export(), "");
        EXPECT_NE(winsim::Registry_Problem().find(c.reason), std::string::npos) << winsim::Registry_Problem();
        EXPECT_EQ(Listing(root), before);
        // Making the machine afresh takes --force, as over any machine.
        ToolRun plain = RunTool({kMachineTool, "create", root});
        EXPECT_EQ(plain.status, 1) << plain.output;
        EXPECT_NE(plain.output.find("add --force"), std::string::npos) << plain.output;
        EXPECT_EQ(Listing(root), before);
        ToolRun forced = RunTool({kMachineTool, "create", "--force", root});
        ASSERT_EQ(forced.status, 0) << forced.output;
        EXPECT_EQ(RunTool({kMachineTool, "dump", root}).status, 0);
        ASSERT_TRUE(winsim::Machine_Use(root));
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ, &key), ERROR_SUCCESS);
        RegCloseKey(key);
    }
}

// The pictures of qm-snapshot on a disk that fills while they are written:
// each one that does not fit is said with the system's reason and leaves no
// file (nor its temporary); those written are whole; the tool ends with 1.
TEST_F(MachineFilesTest, QmSnapshotOnADiskThatFillsSaysWhyAndLeavesNoPartPicture) {
    const fs::path disk = dir_ / "disk";
    fs::create_directories(disk);
    SmallDiskOutcome o = OnSmallDisk(disk, 256ull << 20, [&] {
        const std::string snap = (disk / "snap").string();
        ToolRun first = RunTool({kSnapshotTool, "--out", snap});
        if (first.status != 0) return "the first run failed: " + first.output;
        // The pictures' room is taken away, all but half of it.
        unsigned long long pictures = 0;
        for (const std::string& png : FilesNamed(snap, ".png")) {
            pictures += fs::file_size(png);
            fs::remove(png);
        }
        if (!ResizeDisk(disk, UsedBytes(disk) + pictures / 2))
            return std::string("could not resize the disk: ") + std::strerror(errno);
        ToolRun r = RunTool({kSnapshotTool, "--out", snap, "--force"});
        std::string report = "status " + std::to_string(r.status) + "\n" + r.output;
        for (const std::string& f : FilesNamed(snap, ".png")) {
            const std::string bytes = FileText(f);
            // A whole PNG ends with its IEND chunk.
            if (bytes.size() < 12 || bytes.compare(bytes.size() - 8, 4, "IEND") != 0) report += "part picture: " + f + "\n";
            else report += "whole picture\n";
        }
        for (const std::string& f : FilesNamed(snap, ".tmp")) report += "left: " + f + "\n";
        return report;
    });
    if (o.what == SmallDiskOutcome::kNoDisk) GTEST_SKIP() << "no small disk of the test's own: " << o.report;
    ASSERT_EQ(o.what, SmallDiskOutcome::kRan) << o.report;
    EXPECT_EQ(o.report.rfind("status 1\n", 0), 0u) << o.report;
    EXPECT_NE(o.report.find(".png: No space left on device\n"), std::string::npos) << o.report;
    EXPECT_NE(o.report.find("whole picture\n"), std::string::npos) << o.report;
    EXPECT_EQ(o.report.find("part picture: "), std::string::npos) << o.report;
    EXPECT_EQ(o.report.find("left: "), std::string::npos) << o.report;
    EXPECT_EQ(o.report.find("libpng"), std::string::npos) << o.report;
}

// A folder on a read-only file system: each tool that would make a machine
// or pictures there names the folder with the system's reason, ends with 1
// and makes nothing.
TEST_F(MachineFilesTest, AReadOnlyFolderIsNamedWithTheSystemsReasonByEveryTool) {
    const fs::path disk = dir_ / "disk";
    fs::create_directories(disk);
    SmallDiskOutcome o = OnSmallDisk(disk, 1ull << 20, [&] {
        if (mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return std::string("remount read-only: ") + std::strerror(errno);
        const std::string d = disk.string();
        const std::vector<std::vector<std::string>> runs = {
            {kSnapshotTool, "--out", d},
            {kSnapshotTool, "--out", d + "/pictures"},
            {kMachineTool, "create", d},
            {kPrintTool, "--root", d, "--create", "--out", (dir_ / "o.pxl").string()},
        };
        std::string report;
        for (const std::vector<std::string>& run : runs) {
            const ToolRun r = RunTool(run);
            report += run[0].substr(run[0].rfind('/') + 1) + " " + run[2] + ": status " + std::to_string(r.status) +
                      ": " + r.output;
        }
        std::error_code ec;
        if (!fs::is_empty(disk, ec)) report += "something was made\n";
        return report;
    });
    if (o.what == SmallDiskOutcome::kNoDisk) GTEST_SKIP() << "no small disk of the test's own: " << o.report;
    ASSERT_EQ(o.what, SmallDiskOutcome::kRan) << o.report;
    const std::string d = disk.string();
    for (const std::string& said :
         {"qm-snapshot " + d + ": status 1: qm-snapshot: cannot write in " + d + ": Read-only file system\n",
          "qm-snapshot " + d + "/pictures: status 1: qm-snapshot: cannot make " + d + "/pictures: Read-only file system\n",
          "winsim-machine " + d + ": status 1: winsim-machine: cannot make a machine at " + d + ": Read-only file system\n",
          "qm-print " + d + ": status 1: qm-print: cannot make a machine at " + d + ": Read-only file system\n"})
        EXPECT_NE(o.report.find(said), std::string::npos) << said << "\nreport:\n" << o.report;
    EXPECT_EQ(o.report.find("something was made"), std::string::npos) << o.report;
    EXPECT_FALSE(fs::exists(dir_ / "o.pxl"));
}

// qm-snapshot on disks too small for its run, from 11 to 14 MB in steps of
// half a megabyte, and with a quarter, a half and three quarters of its
// pictures' room taken from what a whole run needs: whichever write the disk
// refuses (the machine, the driver, a picture, while a dialog is open or
// not), the tool says it with the system's reason and ends with 1, never by
// a signal, and leaves no part of a picture.  (A disk that holds the whole
// run, as the larger sizes may in a build of smaller programs, gives every
// picture whole.)  The runs go side by side, each on a disk of its own.
TEST_F(MachineFilesTest, QmSnapshotOnSmallDisksEndsWithItsReasonAtEverySize) {
    const fs::path disk = dir_ / "disk";
    fs::create_directories(disk);
    SmallDiskOutcome o = OnSmallDisk(disk, 256ull << 20, [&] {
        // What a whole run needs.
        const std::string whole = (disk / "whole" / "snap").string();
        ToolRun first = RunTool({kSnapshotTool, "--out", whole});
        if (first.status != 0) return "the whole run failed: " + first.output;
        unsigned long long pictures = 0;
        for (const std::string& png : FilesNamed(whole, ".png")) pictures += fs::file_size(png);
        const unsigned long long need = UsedBytes(disk);
        fs::remove_all(disk / "whole");
        std::vector<std::pair<unsigned long long, bool>> sizes;  // bytes, whether the run must fail
        for (unsigned long long halves = 22; halves <= 28; ++halves) sizes.push_back({halves << 19, false});
        for (unsigned long long quarters = 1; quarters <= 3; ++quarters)
            sizes.push_back({need - pictures * quarters / 4, true});
        struct Run {
            unsigned long long bytes;
            bool fails;
            fs::path root;
            pid_t pid = -1;
        };
        std::vector<Run> runs;
        for (const auto& [bytes, fails] : sizes) {
            Run r{bytes, fails, disk / ("s" + std::to_string(runs.size()))};
            fs::create_directories(r.root);
            if (mount("tmpfs", r.root.c_str(), "tmpfs", 0, ("size=" + std::to_string(r.bytes)).c_str()) != 0)
                return std::string("mount -t tmpfs: ") + std::strerror(errno);
            const std::string out = (dir_ / (r.root.filename().string() + ".out")).string();
            const std::string snap = (r.root / "snap").string();
            r.pid = fork();
            if (r.pid == 0) {
                const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (fd < 0) _exit(127);
                dup2(fd, 1);
                dup2(fd, 2);
                unsetenv("QM_MACHINE_ROOT");
                execl(kSnapshotTool.c_str(), kSnapshotTool.c_str(), "--out", snap.c_str(), static_cast<char*>(nullptr));
                _exit(127);
            }
            runs.push_back(r);
        }
        std::string report;
        for (const Run& r : runs) {
            int st = 0;
            while (waitpid(r.pid, &st, 0) < 0 && errno == EINTR) {
            }
            report += "size " + std::to_string(r.bytes) + (r.fails ? " (fails)" : "") + ": ";
            report += WIFEXITED(st) ? "status " + std::to_string(WEXITSTATUS(st)) : "signal " + std::to_string(WTERMSIG(st));
            report += "\n" + FileText(dir_ / (r.root.filename().string() + ".out"));
            for (const std::string& f : FilesNamed(r.root / "snap", ".png")) {
                const std::string bytes = FileText(f);
                if (bytes.size() < 12 || bytes.compare(bytes.size() - 8, 4, "IEND") != 0) report += "part picture: " + f + "\n";
            }
            for (const std::string& f : FilesNamed(r.root, ".tmp")) report += "left: " + f + "\n";
            report += "end\n";
        }
        return report;
    });
    if (o.what == SmallDiskOutcome::kNoDisk) GTEST_SKIP() << "no small disk of the test's own: " << o.report;
    ASSERT_EQ(o.what, SmallDiskOutcome::kRan) << o.report;
    std::istringstream lines(o.report);
    int runs = 0;
    std::string run;
    for (std::string line; std::getline(lines, line);) {
        run += line + "\n";
        if (line != "end") continue;
        ++runs;
        SCOPED_TRACE(run);
        EXPECT_EQ(run.find("part picture: "), std::string::npos);
        EXPECT_EQ(run.find("left: "), std::string::npos);
        if (run.find("(fails)") == std::string::npos && run.find(": status 0\n") != std::string::npos &&
            run.find("qm-snapshot: ") == std::string::npos)
            EXPECT_NE(run.find("\n14 pictures in "), std::string::npos);  // the disk held the whole run
        else {
            EXPECT_NE(run.find(": status 1\n"), std::string::npos);
            EXPECT_NE(run.find("qm-snapshot: "), std::string::npos);
            EXPECT_NE(run.find(": No space left on device\n"), std::string::npos);
        }
        run.clear();
    }
    EXPECT_EQ(runs, 10) << o.report;
}

// A watermark bitmap that the disk cannot take is said as every other
// write says it, and nothing of it stays on the machine.
TEST_F(MachineFilesTest, AWatermarkBitmapOnAFullDiskSaysNoSpaceLeft) {
    const fs::path disk = dir_ / "disk";
    fs::create_directories(disk);
    // A 24-bit bitmap of 400 x 400 pixels: 480 KB.
    std::string bmp = "BM";
    auto le = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) bmp += static_cast<char>(v >> (8 * i));
    };
    le(54 + 480000, 4), le(0, 4), le(54, 4), le(40, 4), le(400, 4), le(400, 4), le(1, 2), le(24, 2), le(0, 4);
    le(480000, 4), le(2835, 4), le(2835, 4), le(0, 4), le(0, 4);
    bmp += std::string(480000, '\x80');
    WriteText(dir_ / "mark.bmp", bmp);
    const std::string out = (dir_ / "job.pxl").string();
    SmallDiskOutcome o = OnSmallDisk(disk, 256ull << 20, [&] {
        const std::string root = (disk / "machine").string();
        ToolRun made = RunTool({kMachineTool, "create", root});
        if (made.status != 0) return "could not make the machine: " + made.output;
        if (!ResizeDisk(disk, UsedBytes(disk) + (128u << 10)))
            return std::string("could not resize the disk: ") + std::strerror(errno);
        ToolRun r = RunTool({kPrintTool, "--root", root, "--watermark-image", (dir_ / "mark.bmp").string(), "--out", out});
        std::string report = "status " + std::to_string(r.status) + "\n" + r.output;
        for (const std::string& f : FilesNamed(disk / "machine" / "drives", "mark")) report += "left: " + f + "\n";
        return report;
    });
    if (o.what == SmallDiskOutcome::kNoDisk) GTEST_SKIP() << "no small disk of the test's own: " << o.report;
    ASSERT_EQ(o.what, SmallDiskOutcome::kRan) << o.report;
    EXPECT_EQ(o.report.rfind("status 1\n", 0), 0u) << o.report;
    EXPECT_NE(o.report.find("onto the machine: No space left on device\n"), std::string::npos) << o.report;
    EXPECT_EQ(o.report.find("left: "), std::string::npos) << o.report;
    EXPECT_FALSE(fs::exists(out));
}

}  // namespace machine_files
