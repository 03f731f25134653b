// What the machine's programs do with the machine's own files when they go
// wrong: a job writer that ends while the spooler looks at it, a disk that
// fills while the driver's files are copied onto the machine, and a registry
// file that is not a registry.  The tools run as processes on machines of
// the test's own.
#include <gtest/gtest.h>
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
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "driver_setup.h"
#include "support/small_disk.h"
#include "platform/win32.h"

namespace machine_files {

using qmtest::OnSmallDisk;
using qmtest::ResizeDisk;
using qmtest::SmallDiskOutcome;
using qmtest::UsedBytes;

namespace fs = std::filesystem;

const std::string kPrintTool = std::string(QM_TOOLS_DIR) + "/qm-print";
const std::string kMachineTool = std::string(QM_TOOLS_DIR) + "/winsim-machine";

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
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) != 0;) {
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(file, c.text);
        const std::vector<std::vector<std::string>> programs = {
            {kMachineTool, "dump", root},
            {kMachineTool, "registry", root},
            {kMachineTool, "plug-mfp", root},
            {kPrintTool, "--root", root, "--out", (dir_ / "job.pxl").string()},
            {kPrintTool, "--root", root, "--create", "--printer", "Another", "--out", (dir_ / "job.pxl").string()},
        };
        for (const std::vector<std::string>& p : programs) {
            ToolRun r = RunTool(p);
            EXPECT_EQ(r.status, 1) << p[1] << "\n" << r.output;
            EXPECT_NE(r.output.find(c.reason), std::string::npos) << p[1] << "\n" << r.output;
            EXPECT_NE(r.output.find(file.string()), std::string::npos) << p[1] << "\n" << r.output;
        }
        EXPECT_EQ(FileText(file), c.text);
        EXPECT_FALSE(fs::exists(dir_ / "job.pxl"));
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

}  // namespace machine_files
