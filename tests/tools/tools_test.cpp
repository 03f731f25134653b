// The stand-in's programs as a person runs them: qm-print, winsim-machine,
// pxldump and the resource compiler, started as processes on a folder of the
// test's own.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/golden.h"
#include "pclxl/pclxl_decoder.h"
#include "platform/win32.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int status = -1;  // exit status, or 128 + signal
    std::string output;  // stdout and stderr together
};

// Runs a program with arguments in `cwd`, without QM_MACHINE_ROOT.
pid_t Start(const std::vector<std::string>& args, const std::string& cwd, int outFd) {
    pid_t pid = fork();
    if (pid == 0) {
        if (outFd >= 0) {
            dup2(outFd, 1);
            dup2(outFd, 2);
        }
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        unsetenv("QM_MACHINE_ROOT");
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

int Wait(pid_t pid) {
    int st = 0;
    if (waitpid(pid, &st, 0) != pid) return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

Outcome Exec(const std::vector<std::string>& args, const std::string& cwd = "") {
    Outcome r;
    std::string log = fs::temp_directory_path() / ("qm-tools-run." + std::to_string(getpid()));
    FILE* f = std::fopen(log.c_str(), "w+");
    if (!f) return r;
    r.status = Wait(Start(args, cwd, fileno(f)));
    std::fclose(f);
    std::ifstream in(log);
    std::ostringstream s;
    s << in.rdbuf();
    r.output = s.str();
    std::error_code ec;
    fs::remove(log, ec);
    return r;
}

const std::string kTools = QM_TOOLS_DIR;
const std::string kPrint = kTools + "/qm-print";
const std::string kMachine = kTools + "/winsim-machine";
const std::string kDump = QM_PXLDUMP;
const std::string kRescomp = QM_RESCOMP;

// Every file under a folder with its bytes: what "left as it was" compares.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::string rel = fs::relative(it->path(), dir, ec).string();
        if (it->is_directory(ec)) {
            files[rel + "/"] = "";
            continue;
        }
        std::ifstream in(it->path(), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        files[rel] = s.str();
    }
    return files;
}

std::vector<uint8_t> FileBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class ToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::path(QM_TEST_TMP) / (std::string("tools.") + info->name() + "." + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        if (!HasFailure()) {
            std::error_code ec;
            fs::remove_all(dir_, ec);
        }
    }
    // A machine with the driver installed, made by the tool.
    std::string MadeMachine() {
        std::string root = (dir_ / "machine").string();
        Outcome r = Exec({kMachine, "create", root});
        EXPECT_EQ(r.status, 0) << r.output;
        return root;
    }
    fs::path dir_;
};

TEST_F(ToolsTest, TwelvePrintingRunsAtOnceOnAFreshRootAllSucceedWithDistinctJobs) {
    // A fresh machine: no driver, no queue, no job; every run installs the
    // driver or finds it installed by another, then prints.
    const std::string root = (dir_ / "machine").string();
    ASSERT_TRUE(winsim::Machine_Create(root));
    constexpr int kRuns = 12;
    std::vector<pid_t> pids;
    std::vector<std::string> logs;
    for (int i = 0; i < kRuns; ++i) {
        logs.push_back((dir_ / ("run" + std::to_string(i) + ".log")).string());
        FILE* f = std::fopen(logs.back().c_str(), "w");
        ASSERT_NE(f, nullptr);
        pids.push_back(Start({kPrint, "--root", root, "--out", (dir_ / ("out" + std::to_string(i) + ".pxl")).string()},
                             "", fileno(f)));
        std::fclose(f);
    }
    for (int i = 0; i < kRuns; ++i) {
        std::ifstream in(logs[i]);
        std::ostringstream s;
        int status = Wait(pids[i]);
        s << in.rdbuf();
        EXPECT_EQ(status, 0) << "run " << i << ":\n" << s.str();
    }
    std::set<std::string> jobs;
    for (const auto& e : fs::directory_iterator(fs::path(root) / "spool"))
        if (e.path().extension() == ".job") jobs.insert(e.path().filename().string());
    EXPECT_EQ(jobs.size(), static_cast<size_t>(kRuns));
    std::set<std::vector<uint8_t>> outs;
    for (int i = 0; i < kRuns; ++i) {
        std::vector<uint8_t> bytes = FileBytes(dir_ / ("out" + std::to_string(i) + ".pxl"));
        pxl::Job job = pxl::Decode(bytes);
        EXPECT_TRUE(job.Ok()) << job.ErrorText();
        EXPECT_EQ(job.OpsNamed("BeginPage").size(), 4u) << "run " << i;
    }
    // Each job file holds its own job, whole.
    for (const std::string& name : jobs) {
        pxl::Job job = pxl::Decode(FileBytes(fs::path(root) / "spool" / name));
        EXPECT_TRUE(job.Ok()) << name << ": " << job.ErrorText();
    }
}

TEST_F(ToolsTest, BadInputsNameTheProblemFailAndLeaveTheMachineAsItWas) {
    const std::string root = MadeMachine();
    const std::string d = dir_.string();
    fs::create_directories(dir_ / "folder");
    std::ofstream(dir_ / "file.txt") << "not a machine";
    std::ofstream(dir_ / "bad.png") << "not a picture";
    std::ofstream(dir_ / "folder-bitmap.rcs") << "BITMAP 1 \".\"\n";
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const Case cases[] = {
        {{kPrint, "--root", root, "--paper", "B9"}, "--paper B9: the paper names are Letter, A4"},
        {{kPrint, "--root", root, "--copies", "5x"}, "--copies 5x: copies are a whole number from 1 to 999"},
        {{kPrint, "--root", root, "--copies", "0"}, "from 1 to 999"},
        {{kPrint, "--root", root, "--copies", "1000"}, "from 1 to 999"},
        {{kPrint, "--root", root, "--copies"}, "--copies needs a value"},
        {{kPrint, "--root", root, "--duplex", "none"}, "--duplex none: the values are long, short, off and manual"},
        {{kPrint, "--root", root, "--dpi", "300"}, "--dpi 300: the values are 600 and 1200"},
        {{kPrint, "--root", root, "--colour"}, "unknown option --colour"},
        {{kPrint, "--root", root, "--collate=yes"}, "--collate takes no value"},
        {{kPrint, "--root", root, "--watermark", "40"}, "--watermark 40: the entries are numbered 0 to 31"},
        {{kPrint, "--root", root, "--watermark", "1", "--watermark-image", d + "/file.txt"}, "cannot be combined"},
        {{kPrint, "--root", root, "--out", d + "/o.pxl", "--watermark-image", d + "/file.txt"}, "must end in .bmp"},
        {{kPrint, "--root", root, "--out", d + "/o.pxl", "--watermark-image", d + "/none.bmp"}, "cannot be read"},
        {{kPrint, "--root", root, "--overlay", "..\\forms\\x"}, "a form name is a file name of the forms folder"},
        {{kPrint, "--root", root, "--overlay", "a", "--overlay-record", "b"}, "give either --overlay or --overlay-record"},
        {{kPrint, "--root", root, "--out", d + "/missing/job.pxl"}, "does not exist"},
        {{kPrint, "--root", root, "--out", d + "/folder"}, "it is a folder"},
        {{kPrint, "--root", root, "--out", d + "/o.pxl", d + "/missing.png"}, "cannot print " + d + "/missing.png"},
        {{kPrint, "--root", root, "--out", d + "/o.pxl", d + "/bad.png"}, "cannot print " + d + "/bad.png"},
        {{kPrint, "--root", root, "--out", d + "/o.pxl", "--png", d + "/folder"}, "it is a folder"},
        {{kPrint, "--root", d + "/nothing", "--out", d + "/o.pxl"}, "add --create"},
        {{kPrint, "--root", d + "/file.txt", "--create", "--out", d + "/o.pxl"}, "is not a machine"},
        {{kMachine, "create", root}, "add --force"},
        {{kMachine, "create", d + "/file.txt"}, "is a file"},
        {{kMachine, "create", d + "/file.txt/sub"}, "cannot be made"},
        {{kMachine, "jobs", d + "/nothing"}, "no machine at"},
        {{kMachine, "erase", root}, "unknown command erase"},
        {{kMachine, "create", "--fast", root}, "unknown option --fast"},
        {{kDump, d + "/folder"}, "it is a folder"},
        {{kDump, d + "/missing.pxl"}, "cannot open"},
        {{kRescomp, d + "/folder-bitmap.rcs", "-o", d + "/out.dll"}, "it is a folder"},
    };
    const auto before = Snapshot(dir_);
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += " " + a;
        Outcome r = Exec(c.args, d);
        EXPECT_NE(r.status, 0) << line;
        EXPECT_LT(r.status, 128) << line << ": a crash\n" << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << line << "\nsaid: " << r.output;
        EXPECT_EQ(r.output.find("terminate called"), std::string::npos) << line;
    }
    EXPECT_TRUE(Snapshot(dir_) == before) << "a bad input changed the folder";
}

TEST_F(ToolsTest, HelpWorksWithoutAMachineAndNothingIsMadeBehindTheUsersBack) {
    const std::string d = dir_.string();
    Outcome help = Exec({kMachine, "--help"}, d);
    EXPECT_EQ(help.status, 0) << help.output;
    EXPECT_NE(help.output.find("create [--force]"), std::string::npos) << help.output;
    Outcome printHelp = Exec({kPrint, "--help"}, d);
    EXPECT_EQ(printHelp.status, 0) << printHelp.output;
    EXPECT_NE(printHelp.output.find("1 to 999"), std::string::npos) << printHelp.output;
    EXPECT_NE(printHelp.output.find("long|short|off"), std::string::npos) << printHelp.output;
    Outcome print = Exec({kPrint}, d);
    EXPECT_EQ(print.status, 1);
    EXPECT_NE(print.output.find("add --create"), std::string::npos) << print.output;
    EXPECT_TRUE(fs::is_empty(dir_)) << "a program made files in the current folder";
}

TEST_F(ToolsTest, OptionsReachTheJobAndTheSummaryCountsSidesSheetsAndCopies) {
    const std::string d = dir_.string();
    // A new root made on request, A4 named in another case, one side.
    Outcome r = Exec({kPrint, "--root", d + "/m", "--create", "--paper", "a4", "--duplex", "off", "--out", d + "/a.pxl"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("4 pages drawn; the job holds 4 sides (one side)"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("1 copy: 4 sides on 4 sheets"), std::string::npos) << r.output;
    pxl::Job job = pxl::Decode(FileBytes(dir_ / "a.pxl"));
    ASSERT_TRUE(job.Ok()) << job.ErrorText();
    auto pages = job.OpsNamed("BeginPage");
    ASSERT_EQ(pages.size(), 4u);
    for (const pxl::Operator* p : pages) {
        ASSERT_NE(p->Find("MediaSize"), nullptr);
        EXPECT_EQ(p->Find("MediaSize")->value.Text(), "A4");
        EXPECT_EQ(p->Find("DuplexPageMode"), nullptr);
    }
    EXPECT_NE(std::find(job.pjl.begin(), job.pjl.end(), "@PJL SET DUPLEX=OFF"), job.pjl.end());

    // Two copies, not collated, on both sides: the printer repeats each page.
    r = Exec({kPrint, "--root", d + "/m", "--copies", "2", "--duplex", "long", "--out", d + "/b.pxl"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("the job holds 4 sides (both sides)"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("2 copies, not collated (each page repeated): the printer prints 8 sides on 4 sheets"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("8 sheets"), std::string::npos) << r.output;
}

TEST_F(ToolsTest, WatermarkOfTheListIsOnEveryPage) {
    const std::string d = dir_.string();
    Outcome r = Exec({kPrint, "--root", d + "/m", "--create", "--watermark", "1", "--out", d + "/w.pxl"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("watermark \"Confidential\" (text \"Confidential\") at the end of every page"),
              std::string::npos)
        << r.output;
    // Every logical page holds the watermark's grey pattern (the built-in grey
    // level 1, 0xA1A1A1: first row E3 E3) and a path filled with it through
    // the see-through raster operation D AND P (0xA0): the pattern's dots
    // darken the page, its white lets the page show.  Cases: sheets of
    // single pages, landscape, two pages a sheet, collated copies.
    struct Case {
        std::vector<std::string> options;
        int sheets, perSheet;
    };
    const Case cases[] = {
        {{"--watermark", "1", "--duplex", "off"}, 4, 1},
        {{"--watermark", "1", "--orientation", "landscape"}, 4, 1},
        {{"--watermark", "1", "--nup", "2"}, 2, 2},
        {{"--watermark", "1", "--copies", "2", "--collate"}, 8, 1},
        {{"--watermark", "2", "--duplex", "off"}, 4, 1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {kPrint, "--root", d + "/m"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"--out", d + "/w.pxl"});
        SCOPED_TRACE(c.options[1] + " " + c.options[2]);
        r = Exec(args);
        ASSERT_EQ(r.status, 0) << r.output;
        pxl::Job job = pxl::Decode(FileBytes(dir_ / "w.pxl"));
        ASSERT_TRUE(job.Ok()) << job.ErrorText();
        size_t page = 0;
        int rop = -1;
        bool pending = false;
        std::vector<std::vector<int>> ropsOfSheet(static_cast<size_t>(c.sheets));
        for (const pxl::Item& item : job.items) {
            if (item.kind != pxl::Item::Op) continue;
            const pxl::Operator& op = job.ops[item.index];
            if (op.name == "BeginPage") ++page;
            if (op.name == "SetROP") rop = static_cast<int>(op.Find("ROP3")->value.Int());
            if (op.name == "BeginRastPattern" && op.Find("SourceWidth")->value.Int() == 16)
                for (const pxl::Raster& rs : job.rasters)
                    if (rs.offset == op.offset && rs.rows[0][0] == 0xE3 && rs.rows[0][1] == 0xE3) pending = true;
            if (op.name == "PaintPath" && pending) {
                pending = false;
                if (page >= 1 && page <= ropsOfSheet.size()) ropsOfSheet[page - 1].push_back(rop);
            }
        }
        EXPECT_EQ(page, static_cast<size_t>(c.sheets));
        for (size_t i = 0; i < ropsOfSheet.size(); ++i)
            EXPECT_EQ(ropsOfSheet[i], std::vector<int>(static_cast<size_t>(c.perSheet), 0xA0)) << "sheet " << i + 1;
    }
}

TEST_F(ToolsTest, BookletsAndOverlayFormsAreSetInTheRenderSettings) {
    const std::string d = dir_.string();
    // The sample's four pages as a booklet: two sides of one sheet.
    Outcome r = Exec({kPrint, "--root", d + "/m", "--create", "--booklet", "--out", d + "/b.pxl"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("the job holds 2 sides (both sides)"), std::string::npos) << r.output;
    // A form recorded prints nothing; merged, it lies under every page.
    r = Exec({kPrint, "--root", d + "/m", "--overlay-record", "head", "--out", d + "/r.pxl"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("recorded as the overlay form \"head\""), std::string::npos) << r.output;
    EXPECT_TRUE(FileBytes(dir_ / "r.pxl").empty());
    r = Exec({kPrint, "--root", d + "/m", "--duplex", "off", "--out", d + "/plain.pxl"});
    ASSERT_EQ(r.status, 0) << r.output;
    r = Exec({kPrint, "--root", d + "/m", "--duplex", "off", "--overlay", "head", "--out", d + "/o.pxl"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("the job holds 4 sides"), std::string::npos) << r.output;
    const pxl::Job plain = pxl::Decode(FileBytes(dir_ / "plain.pxl"));
    const pxl::Job merged = pxl::Decode(FileBytes(dir_ / "o.pxl"));
    ASSERT_TRUE(merged.Ok()) << merged.ErrorText();
    // Each page gains the form's page: one more page placement per page.
    EXPECT_EQ(merged.OpsNamed("SetPageOrigin").size(), plain.OpsNamed("SetPageOrigin").size() + 4);
}

}  // namespace

namespace {

TEST_F(ToolsTest, DumpListsDrivesFoldersAndFilesInAStableOrder) {
    const std::string root = MadeMachine();
    const fs::path c = fs::path(root) / "drives" / "c";
    // Made out of order, an empty folder among them.
    fs::create_directories(c / "Zeta");
    fs::create_directories(c / "Alpha" / "Empty");
    std::ofstream(c / "Alpha" / "b.txt") << "bb";
    std::ofstream(c / "Alpha" / "a.txt") << "a";
    Outcome first = Exec({kMachine, "dump", root});
    ASSERT_EQ(first.status, 0) << first.output;
    const std::string& out = first.output;
    for (const char* section : {"== drives\nC:\n", "== devices\n", "== print queues\n", "== registry\n"})
        EXPECT_NE(out.find(section), std::string::npos) << section;
    const size_t alpha = out.find("C:\\Alpha\\\n"), a = out.find("C:\\Alpha\\a.txt  (1 bytes)\n"),
                 b = out.find("C:\\Alpha\\b.txt  (2 bytes)\n"), empty = out.find("C:\\Alpha\\Empty\\\n"),
                 zeta = out.find("C:\\Zeta\\\n");
    for (size_t at : {alpha, a, b, empty, zeta}) ASSERT_NE(at, std::string::npos) << out;
    EXPECT_TRUE(alpha < a && a < b && b < empty && empty < zeta);
    // The same machine gives the same listing.
    Outcome second = Exec({kMachine, "dump", root});
    EXPECT_EQ(second.output, first.output);
    // The stable form leaves out the machine's folder and the sizes.
    Outcome stable = Exec({kMachine, "dump", "--stable", root});
    ASSERT_EQ(stable.status, 0) << stable.output;
    EXPECT_EQ(stable.output.find(root), std::string::npos);
    EXPECT_NE(stable.output.find("== machine\n"), std::string::npos);
    EXPECT_NE(stable.output.find("C:\\Alpha\\a.txt\nC:\\Alpha\\b.txt\n"), std::string::npos) << stable.output;
}

// The line diff a failed listing comparison shows.
TEST(LineDiff, ShowsChangedLinesWithContext) {
    struct Case {
        std::string expected, actual, diff;
    } cases[] = {
        {"a\nb\n", "a\nb\n", ""},
        {"a\nb\nc\n", "a\nx\nc\n", "@@ -1,3 +1,3 @@\n a\n-b\n+x\n c\n"},
        {"1\n2\n3\n4\n5\n6\n7\n8\n", "1\n2\n3\n4\n5\n6\n7\n8\n9\n", "@@ -6,3 +6,4 @@\n 6\n 7\n 8\n+9\n"},
        {"a\n", "", "@@ -1,1 +1,0 @@\n-a\n"},
        // Two changes far apart make two hunks.
        {"x\n1\n2\n3\n4\n5\n6\n7\n8\ny\n", "X\n1\n2\n3\n4\n5\n6\n7\n8\nY\n",
         "@@ -1,4 +1,4 @@\n-x\n+X\n 1\n 2\n 3\n@@ -7,4 +7,4 @@\n 6\n 7\n 8\n-y\n+Y\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(qmtest::LineDiff(c.expected, c.actual), c.diff) << c.actual;
    EXPECT_EQ(qmtest::LineDiff("a\n", "b\n", 2), "@@ -1,1 +1,1 @@\n-a\n... 1 more diff lines\n");
}

}  // namespace
