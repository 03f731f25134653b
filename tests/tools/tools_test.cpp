// The stand-in's programs as a person runs them: qm-print, winsim-machine,
// pxldump and the resource compiler, started as processes on a folder of the
// test's own.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Install/wizard/UninstallPages.h"
#include "driver_setup.h"
#include "tool_run.h"
#include "support/golden.h"
#include "pclxl/pclxl_decoder.h"
#include "platform/win32.h"
#include "support/patience.h"

namespace fs = std::filesystem;
using namespace toolrun;

namespace {

// The page store of the run printing on a machine (the driver's temp page
// file), or an empty path when there is none.
fs::path PageStoreOn(const std::string& root) {
    fs::path store;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (const std::string name = it->path().filename().string();
            name.rfind("var", 0) == 0 && it->path().extension() == ".tmp")
            store = it->path();
    return store;
}

TEST_F(ToolsTest, TwelvePrintingRunsAtOnceOnAFreshRootAllSucceedWithDistinctJobs) {
    // A fresh machine (no driver, no queue, no job), and an empty folder
    // with no machine at all: every run makes what is missing (--create) or
    // waits for another run making it and finds it made, then prints,
    // keeping its job in the spooler.
    for (bool machineMade : {true, false}) {
        SCOPED_TRACE(machineMade ? "a fresh machine" : "an empty folder");
        const fs::path here = dir_ / (machineMade ? "made" : "empty");
        const std::string root = (here / "machine").string();
        fs::create_directories(root);
        if (machineMade) {
            ASSERT_TRUE(winsim::Machine_Create(root));
        }
        constexpr int kRuns = 12;
        std::vector<pid_t> pids;
        std::vector<std::string> logs;
        for (int i = 0; i < kRuns; ++i) {
            logs.push_back((here / ("run" + std::to_string(i) + ".log")).string());
            FILE* f = std::fopen(logs.back().c_str(), "w");
            ASSERT_NE(f, nullptr);
            pids.push_back(Start({kPrint, "--root", root, "--create", "--keep-job", "--out",
                                  (here / ("out" + std::to_string(i) + ".pxl")).string()},
                                 "", fileno(f)));
            std::fclose(f);
        }
        for (int i = 0; i < kRuns; ++i) {
            const int status = Wait(pids[i]);
            EXPECT_EQ(status, 0) << "run " << i << ":\n" << ReadText(logs[i]);
        }
        std::set<std::string> jobs;
        for (const auto& e : fs::directory_iterator(fs::path(root) / "spool"))
            if (e.path().extension() == ".job") jobs.insert(e.path().filename().string());
        EXPECT_EQ(jobs.size(), static_cast<size_t>(kRuns));
        for (int i = 0; i < kRuns; ++i) {
            std::vector<uint8_t> bytes = FileBytes(here / ("out" + std::to_string(i) + ".pxl"));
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
}

// A run with --create that finds another making the machine in the folder
// (its folders made, its settings not yet) waits for it and prints on it.
TEST_F(ToolsTest, ACreateRunWaitsForTheMachineAnotherIsMaking) {
    const std::string root = (dir_ / "machine").string();
    fs::create_directories(root);
    const fs::path logA = dir_ / "a.log", logB = dir_ / "b.log";
    FILE* a = std::fopen(logA.c_str(), "w");
    FILE* b = std::fopen(logB.c_str(), "w");
    ASSERT_TRUE(a && b);
    PausedRun making, waiting;
    const pid_t pa = making.Start({kPrint, "--root", root, "--create", "--out", (dir_ / "a.pxl").string()}, "",
                                  fileno(a), "Machine_Create");
    const bool made = making.Reached();
    const pid_t pb = waiting.Start({kPrint, "--root", root, "--create", "--out", (dir_ / "b.pxl").string()}, "",
                                   fileno(b), "create-lock");
    std::fclose(a);
    std::fclose(b);
    const bool came = waiting.Reached();
    waiting.Go();
    making.Go();
    const int sa = Wait(pa), sb = Wait(pb);
    EXPECT_TRUE(made) << ReadText(logA);
    EXPECT_TRUE(came) << "the second run did not come to wait for the machine:\n" << ReadText(logB);
    EXPECT_EQ(sa, 0) << ReadText(logA);
    EXPECT_EQ(sb, 0) << ReadText(logB);
    for (const char* out : {"a.pxl", "b.pxl"}) EXPECT_TRUE(pxl::Decode(FileBytes(dir_ / out)).Ok()) << out;
}

// winsim-machine create on a new folder while another run is making a
// machine there (its folders made, its settings not yet): the second says it
// waits, and then finds the machine made, as it would after the first run.
TEST_F(ToolsTest, MachineCreateWaitsForTheMachineAnotherIsMaking) {
    const std::string root = (dir_ / "new" / "machine").string();
    const fs::path logA = dir_ / "a.log", logB = dir_ / "b.log";
    FILE* a = std::fopen(logA.c_str(), "w");
    FILE* b = std::fopen(logB.c_str(), "w");
    ASSERT_TRUE(a && b);
    PausedRun making, waiting;
    const pid_t pa = making.Start({kMachine, "create", "--no-driver", root}, "", fileno(a), "Machine_Create");
    const bool made = making.Reached();
    const pid_t pb = waiting.Start({kMachine, "create", "--no-driver", root}, "", fileno(b), "create-wait");
    std::fclose(a);
    std::fclose(b);
    const bool came = waiting.Reached();
    waiting.Go();
    making.Go();
    const int sa = Wait(pa), sb = Wait(pb);
    const std::string textB = ReadText(logB);
    EXPECT_TRUE(made) << ReadText(logA);
    EXPECT_TRUE(came) << "the second run did not wait for the machine being made:\n" << textB;
    EXPECT_EQ(sa, 0) << ReadText(logA);
    EXPECT_EQ(sb, 1) << textB;
    EXPECT_NE(textB.find("another program is making a machine at " + root + "; waiting"), std::string::npos) << textB;
    EXPECT_NE(textB.find("another program made a machine at " + root + " while this run waited"), std::string::npos)
        << textB;
    EXPECT_NE(textB.find("add --force"), std::string::npos) << textB;
    const Outcome dump = Exec({kMachine, "dump", "--stable", root});
    EXPECT_EQ(dump.status, 0) << dump.output;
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
        int code = 0;  // the documented exit code, 0 for any failure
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
        {{kPrint, "--root", "", "--out", d + "/o.pxl"}, "--root : an empty folder name", 2},
        // --out where --create is about to make the machine's folder, or a folder above it.
        {{kPrint, "--root", d + "/new", "--create", "--out", d + "/new"}, "which --create makes", 2},
        {{kPrint, "--root", d + "/new/sub", "--create", "--out", d + "/new"}, "--create makes it a folder", 2},
        {{kMachine, "create", root}, "add --force"},
        {{kMachine, "create", d + "/file.txt"}, "is a file"},
        {{kMachine, "create", d + "/file.txt/sub"}, "cannot be made"},
        {{kMachine, "jobs", d + "/nothing"}, "no machine at"},
        {{kMachine, "erase", root}, "unknown command erase"},
        {{kMachine, "create", "--fast", root}, "unknown option --fast"},
        {{kMachine, "create", ""}, "an empty machine root", 2},
        {{kSnapshot, "--out", d + "/file.txt"}, "qm-snapshot: " + d + "/file.txt is not a folder"},
        {{kSnapshot, "--out", d + "/a", "--out", d + "/b"}, "qm-snapshot: --out given twice"},
        {{kSnapshot, "--out", ""}, "qm-snapshot: --out '': an empty folder name", 2},
        // A machine's folder, or one inside a machine, is the machine's.
        {{kSnapshot, "--out", root}, root + ": it is the folder of a machine", 2},
        {{kSnapshot, "--out", root + "/drives/c"}, "lies in the machine at " + root, 2},
        {{kDump, d + "/folder"}, "it is a folder"},
        {{kDump, d + "/missing.pxl"}, "cannot open"},
        {{kDump, "/dev/zero"}, "cannot read /dev/zero: it is a device, not a file", 2},
        {{kRescomp, d + "/folder-bitmap.rcs", "-o", d + "/out.dll"}, "it is a folder"},
    };
    const auto before = Snapshot(dir_);
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += " " + a;
        Outcome r = Exec(c.args, d);
        EXPECT_NE(r.status, 0) << line;
        if (c.code) {
            EXPECT_EQ(r.status, c.code) << line << "\n" << r.output;
        }
        EXPECT_LT(r.status, 128) << line << ": a crash\n" << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << line << "\nsaid: " << r.output;
        EXPECT_EQ(r.output.find("terminate called"), std::string::npos) << line;
    }
    EXPECT_TRUE(Snapshot(dir_) == before) << "a bad input changed the folder";
    // A bad value exits with 2, an entry the watermark list lacks too.
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"--paper", "B9"}, {"--watermark", "40"}, {"--watermark", "5"}}) {
        std::vector<std::string> args = {kPrint, "--root", root, "--out", d + "/o.pxl"};
        args.insert(args.end(), bad.begin(), bad.end());
        Outcome r = Exec(args, d);
        EXPECT_EQ(r.status, 2) << bad[0] << " " << bad[1] << ": " << r.output;
    }
    Outcome entry = Exec({kPrint, "--root", root, "--out", d + "/o.pxl", "--watermark", "5"}, d);
    EXPECT_NE(entry.output.find("the watermark list has the entries 0 to 2"), std::string::npos) << entry.output;
    EXPECT_FALSE(fs::exists(dir_ / "o.pxl"));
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
    // Each help is read in a terminal: no line is wider than 100 characters.
    for (const Outcome* text : {&help, &printHelp}) {
        std::istringstream lines(text->output);
        for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 100u) << line;
    }
    Outcome snapshotHelp = Exec({kSnapshot, "--help"}, d);
    EXPECT_EQ(snapshotHelp.status, 0) << snapshotHelp.output;
    EXPECT_NE(snapshotHelp.output.find("usage: qm-snapshot"), std::string::npos) << snapshotHelp.output;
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

// The watermark list is the user's, as the driver's settings file holds it;
// the tool reads it and leaves the file as it was.
TEST_F(ToolsTest, WatermarkListIsTheOneTheUsersSettingsFileHolds) {
    const std::string root = MadeMachine();
    const std::string d = dir_.string();
    ASSERT_TRUE(winsim::Machine_Use(root));
    const fs::path file = UsersSettingsFile();
    ASSERT_FALSE(file.empty());
    // The user's list: a kept entry, one whose payload is no whole record
    // (passed over), and the user's own.
    const std::string stored = SettingsFile({SettingsObject("Kept", "binary", TextWatermark(0, u"Kept", u"KEPT")),
                                             SettingsObject("Broken", "binary", std::string(40, 'x')),
                                             SettingsObject("Draft", "binary", TextWatermark(7, u"Draft", u"DRAFT"))});
    std::ofstream(file, std::ios::binary) << stored;
    Outcome r = Exec({kPrint, "--root", root, "--watermark", "1", "--out", d + "/w.pxl"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("watermark \"Draft\" (text \"DRAFT\")"), std::string::npos) << r.output;
    r = Exec({kPrint, "--root", root, "--watermark", "2", "--out", d + "/w.pxl"});
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find("the watermark list has the entries 0 to 1"), std::string::npos) << r.output;
    EXPECT_EQ(ReadText(file), stored);
    // An empty list is the built-in one the driver's pages start with.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << SettingsFile({});
    r = Exec({kPrint, "--root", root, "--watermark", "2", "--out", d + "/w.pxl"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("watermark \"Watermark\" (text \"Watermark\")"), std::string::npos) << r.output;
    // A file that cannot be read is named, and nothing is printed.
    fs::remove(file);
    fs::create_directory(file);
    r = Exec({kPrint, "--root", root, "--watermark", "1", "--out", d + "/x.pxl"});
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("cannot read the watermark list in"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(dir_ / "x.pxl"));
}

TEST_F(ToolsTest, BookletsAndOverlayFormsAreSetInTheRenderSettings) {
    const std::string d = dir_.string();
    // The sample's four pages as a booklet: two sides of one sheet.
    Outcome r = Exec({kPrint, "--root", d + "/m", "--create", "--booklet", "--out", d + "/b.pxl"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("the job holds 2 sides (both sides)"), std::string::npos) << r.output;
    // A form recorded prints nothing and leaves the job file, named or the
    // default one, alone; merged, the form lies under every page.
    for (const std::vector<std::string>& out : std::vector<std::vector<std::string>>{{"--out", d + "/r.pxl"}, {}}) {
        const fs::path file = out.empty() ? dir_ / "sample.pxl" : fs::path(out[1]);
        std::ofstream(file) << "the user's job";
        std::vector<std::string> args = {kPrint, "--root", d + "/m", "--overlay-record", "head"};
        args.insert(args.end(), out.begin(), out.end());
        r = Exec(args, d);
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("as the overlay form \"head\""), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("nothing was printed"), std::string::npos) << r.output;
        EXPECT_EQ(ReadText(file), "the user's job") << file;
    }
    EXPECT_EQ(Exec({kMachine, "jobs", d + "/m"}).output, "== spooler jobs\n");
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
    // A malformed file beside it in the forms folder is named as one that
    // cannot be printed, not as missing; the pages print without it.
    fs::path recorded;
    for (const auto& e : fs::recursive_directory_iterator(d + "/m"))
        if (e.path().filename() == "head.dfd") recorded = e.path();
    ASSERT_FALSE(recorded.empty());
    std::ofstream(recorded.parent_path() / "broken.dfd") << "not a form";
    r = Exec({kPrint, "--root", d + "/m", "--overlay", "broken", "--out", d + "/x.pxl"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("warning: the overlay form \"broken\" in the driver's forms folder is not a form the "
                            "driver can print"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("there is no overlay form"), std::string::npos) << r.output;
}

// A 24-bit bitmap file of w x h pixels, all of one grey.
std::string Bitmap(int w, int h, uint8_t grey) {
    const uint32_t row = static_cast<uint32_t>((w * 3 + 3) / 4 * 4), size = 54 + row * static_cast<uint32_t>(h);
    std::string b(size, '\0');
    auto put = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
    };
    b[0] = 'B', b[1] = 'M';
    put(2, size, 4), put(10, 54, 4), put(14, 40, 4), put(18, static_cast<uint32_t>(w), 4);
    put(22, static_cast<uint32_t>(h), 4), put(26, 1, 2), put(28, 24, 2);
    for (uint32_t y = 0; y < static_cast<uint32_t>(h); ++y)
        for (int x = 0; x < w * 3; ++x) b[54 + y * row + x] = static_cast<char>(grey);
    return b;
}

// Files whose names hold ".part": what an interrupted or failed write leaves.
std::vector<std::string> PartFiles(const fs::path& dir) {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->path().filename().string().find(".part") != std::string::npos) found.push_back(it->path().string());
    return found;
}

// Every destructive case of the tools: each path --out may name, machines
// that are not the run's own, a refused watermark image over an accepted
// one.  Nothing but the job's own file changes, no temporary is left, and the
// machine still prints with no job left behind in its spooler.
TEST_F(ToolsTest, DestructiveCasesChangeNothingButTheJobsOwnFile) {
    const std::string root = MadeMachine();
    const fs::path user = dir_ / "user";
    fs::create_directories(user);
    std::ofstream(user / "old.pxl") << "the user's old file";
    fs::create_symlink("old.pxl", user / "link.pxl");
    fs::create_symlink("new.pxl", user / "dangling.pxl");
    fs::create_symlink("/proc/self/comm", user / "proc-link.pxl");
    ASSERT_EQ(mkfifo((user / "fifo").c_str(), 0600), 0);
    const bool root_user = geteuid() == 0;
    // A device node of its own (the host's null device's numbers), as root.
    if (root_user) {
        ASSERT_EQ(mknod((user / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    } else {
        std::printf("[ skipped ] the device node row needs root\n");
    }
    if (!root_user) {
        fs::create_directories(user / "locked");
        fs::permissions(user / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    } else {
        std::printf("[ skipped ] the unwritable folder row: root writes to any folder\n");
    }
    // The FIFO's reader.
    std::string fromFifo;
    std::thread reader([&] {
        int fd = open((user / "fifo").c_str(), O_RDONLY);
        char buf[65536];
        for (ssize_t n; fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0;) fromFifo.append(buf, static_cast<size_t>(n));
        if (fd >= 0) close(fd);
    });

    struct Case {
        const char* what;
        std::string out;
        std::string says;  // "" when the job is written
    };
    std::vector<Case> cases = {
        {"a symbolic link", (user / "link.pxl").string(), ""},
        {"a dangling symbolic link", (user / "dangling.pxl").string(), ""},
        {"a FIFO", (user / "fifo").string(), ""},
        {"a file of /proc", "/proc/self/comm", "the kernel's /proc or /sys file system"},
        {"a new file in /proc", "/proc/qm-job.pxl", "the kernel's /proc or /sys file system"},
        {"a link into /proc", (user / "proc-link.pxl").string(), "the kernel's /proc or /sys file system"},
        {"a folder", user.string(), "it is a folder"},
    };
    if (root_user) cases.push_back({"a device", (user / "null").string(), ""});
    if (!root_user) cases.push_back({"an unwritable folder", (user / "locked" / "job.pxl").string(), "cannot be written"});
    for (const Case& c : cases) {
        Outcome r = Exec({kPrint, "--root", root, "--duplex", "off", "--out", c.out});
        if (c.says.empty()) {
            EXPECT_EQ(r.status, 0) << c.what << ":\n" << r.output;
        } else {
            EXPECT_EQ(r.status, 2) << c.what << ":\n" << r.output;
            EXPECT_NE(r.output.find(c.says), std::string::npos) << c.what << ":\n" << r.output;
            EXPECT_EQ(r.output.find("printed"), std::string::npos) << c.what << ": refused only after printing";
        }
    }
    // Let a reader still waiting (the FIFO run failed) go.
    int release = open((user / "fifo").c_str(), O_WRONLY | O_NONBLOCK);
    if (release >= 0) close(release);
    reader.join();

    // Links lead to the file that is written; they stay links.
    EXPECT_TRUE(fs::is_symlink(user / "link.pxl"));
    EXPECT_EQ(fs::read_symlink(user / "link.pxl"), "old.pxl");
    EXPECT_TRUE(pxl::Decode(FileBytes(user / "old.pxl")).Ok());
    EXPECT_TRUE(fs::is_symlink(user / "dangling.pxl"));
    EXPECT_TRUE(pxl::Decode(FileBytes(user / "new.pxl")).Ok());
    // Special files keep their kind and get the job written into them.
    EXPECT_TRUE(fs::is_fifo(user / "fifo"));
    const pxl::Job viaFifo = pxl::Decode(std::vector<uint8_t>(fromFifo.begin(), fromFifo.end()));
    EXPECT_TRUE(viaFifo.Ok()) << viaFifo.ErrorText();
    EXPECT_EQ(viaFifo.OpsNamed("BeginPage").size(), 4u);
    if (root_user) {
        EXPECT_TRUE(fs::is_character_file(user / "null"));
    }
    EXPECT_TRUE(fs::is_symlink(user / "proc-link.pxl"));
    EXPECT_TRUE(PartFiles(dir_).empty()) << PartFiles(dir_)[0];
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(user)) names.insert(e.path().filename().string());
    std::set<std::string> expected = {"old.pxl", "link.pxl", "dangling.pxl", "new.pxl", "proc-link.pxl", "fifo"};
    if (root_user) expected.insert("null");
    else expected.insert("locked");
    EXPECT_EQ(names, expected);

    // Machines a run did not make: wiped only with --force.
    const fs::path snaps = dir_ / "snaps";
    ASSERT_EQ(Exec({kMachine, "create", (snaps / "machine").string()}).status, 0);
    std::ofstream(snaps / "machine" / "drives" / "c" / "letter.txt") << "a person's letter";
    const auto snapsBefore = Snapshot(snaps);
    Outcome r = Exec({kSnapshot, "--out", snaps.string()});
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("add --force"), std::string::npos) << r.output;
    Outcome again = Exec({kMachine, "create", "--no-driver", (snaps / "machine").string()});
    EXPECT_NE(again.output.find("add --force"), std::string::npos) << again.output;
    EXPECT_TRUE(Snapshot(snaps) == snapsBefore) << "a machine was wiped without --force";

    // A refused watermark image (no bitmap, or one wider than the driver
    // draws: 10000 pixels a side) leaves the accepted one of the same name as
    // it was; a different accepted one gets a name of its own.
    const fs::path pictures = fs::path(root) / "drives" / "c" / "Users" / "Public" / "Pictures";
    for (const char* folder : {"good", "bad", "wide", "other"}) fs::create_directories(user / folder);
    const std::string good = Bitmap(16, 16, 0x80), other = Bitmap(16, 16, 0x40);
    std::ofstream(user / "good" / "logo.bmp", std::ios::binary) << good;
    std::ofstream(user / "bad" / "logo.bmp", std::ios::binary) << "BM and nothing a bitmap needs";
    std::ofstream(user / "wide" / "logo.bmp", std::ios::binary) << Bitmap(10001, 1, 0x80);
    std::ofstream(user / "other" / "logo.bmp", std::ios::binary) << other;
    r = Exec({kPrint, "--root", root, "--watermark-image", (user / "good" / "logo.bmp").string(), "--out",
              (dir_ / "w1.pxl").string()});
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_EQ(ReadText(pictures / "logo.bmp"), good);
    const auto picturesBefore = Snapshot(pictures);
    for (const char* refused : {"bad", "wide"}) {
        r = Exec({kPrint, "--root", root, "--watermark-image", (user / refused / "logo.bmp").string(), "--out",
                  (dir_ / "w2.pxl").string()});
        EXPECT_EQ(r.status, 2) << refused << ": " << r.output;
        EXPECT_NE(r.output.find("not a bitmap the driver prints"), std::string::npos) << refused << ": " << r.output;
        EXPECT_TRUE(Snapshot(pictures) == picturesBefore) << refused << ": a refused bitmap changed the pictures folder";
        EXPECT_FALSE(fs::exists(dir_ / "w2.pxl")) << refused;
    }
    r = Exec({kPrint, "--root", root, "--watermark-image", (user / "other" / "logo.bmp").string(), "--out",
              (dir_ / "w3.pxl").string()});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("image C:\\Users\\Public\\Pictures\\logo (2).bmp"), std::string::npos) << r.output;
    EXPECT_EQ(ReadText(pictures / "logo.bmp"), good);
    EXPECT_EQ(ReadText(pictures / "logo (2).bmp"), other);

    // Delivered jobs leave the spooler, as printed jobs do.
    Outcome jobs = Exec({kMachine, "jobs", root});
    EXPECT_EQ(jobs.output, "== spooler jobs\n");
}

// The job a run is writing, once it holds some bytes (or the run ended),
// however long a loaded machine takes.
bool WaitForJobBytes(const fs::path& spool, pid_t pid) {
    for (;;) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(spool, ec))
            if (e.path().extension() == ".job" && fs::file_size(e.path(), ec) > 0) return true;
        int st = 0;
        if (waitpid(pid, &st, WNOHANG) == pid) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Ctrl-C or a termination mid-job aborts the job and removes what the run
// made for it; a job whose writer was killed outright is known as aborted.
// The uninstaller's check of the queue then finds it idle, and the machine
// prints again.
TEST_F(ToolsTest, InterruptedJobsAreAbortedAndTheUninstallerIsNotHeldUp) {
    const std::string root = MadeMachine();
    const fs::path picture = dir_ / "noise.pgm";
    WriteNoisePicture(picture, 4000);
    const fs::path spool = fs::path(root) / "spool";
    const std::u16string queue = u"Vorna QM-L740P Series PCL6";
    for (int sig : {SIGINT, SIGTERM, SIGKILL}) {
        SCOPED_TRACE(strsignal(sig));
        const fs::path out = dir_ / "interrupted.pxl", log = dir_ / "run.log";
        FILE* f = std::fopen(log.c_str(), "w");
        ASSERT_NE(f, nullptr);
        // Collated copies: the job is replayed at its end, long after the pages are drawn.
        pid_t pid = Start({kPrint, "--root", root, "--copies", "40", "--collate", "--out", out.string(), picture.string()},
                          dir_.string(), fileno(f));
        std::fclose(f);
        ASSERT_TRUE(WaitForJobBytes(spool, pid)) << "the run ended before it was interrupted:\n" << ReadText(log);
        kill(pid, sig);
        const int status = Wait(pid);
        EXPECT_EQ(status, 128 + sig) << ReadText(log);
        EXPECT_FALSE(fs::exists(out));
        EXPECT_TRUE(PartFiles(dir_).empty()) << PartFiles(dir_)[0];
        ASSERT_TRUE(winsim::Machine_Use(root));
        if (sig != SIGKILL) {
            EXPECT_NE(ReadText(log).find("interrupted"), std::string::npos) << ReadText(log);
            // Aborted as AbortDoc aborts it: nothing of it stays in the spooler.
            EXPECT_TRUE(winsim::Spooler_Jobs().empty()) << Exec({kMachine, "jobs", root}).output;
        } else {
            // The writer is gone: the job is aborted, then purged.
            const auto jobs = winsim::Spooler_Jobs();
            ASSERT_EQ(jobs.size(), 1u);
            EXPECT_EQ(jobs[0].status, "aborted");
            EXPECT_GT(jobs[0].bytes, 0u);
            EXPECT_EQ(HasPendingJobs(queue.c_str()), 0);
            Outcome purge = Exec({kMachine, "purge", root});
            EXPECT_EQ(purge.output, "purged 1 job\n");
        }
        EXPECT_EQ(HasPendingJobs(queue.c_str()), 0);
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(fs::path(root) / "drives", ec);
             it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (sig == SIGKILL) break;  // a killed run cannot tidy the driver's page store
            EXPECT_EQ(it->path().filename().string().rfind("varqe", 0), std::string::npos) << it->path();
        }
        EXPECT_TRUE(fs::is_empty(spool) || Exec({kMachine, "jobs", root}).output == "== spooler jobs\n");
    }
    Outcome r = Exec({kPrint, "--root", root, "--out", (dir_ / "after.pxl").string()});
    EXPECT_EQ(r.status, 0) << r.output;
}

// A job still being written is taken off by winsim-machine cancel; its
// writer is told so.
TEST_F(ToolsTest, CancelTakesAJobOffAndItsWriterIsToldSo) {
    const std::string root = MadeMachine();
    ASSERT_TRUE(winsim::Machine_Use(root));
    std::u16string q = u"Vorna QM-L740P Series PCL6", doc = u"report";
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterW(q.data(), &h, nullptr));
    DOC_INFO_1W di{doc.data(), nullptr, nullptr};
    const DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&di));
    ASSERT_NE(id, 0u);
    char bytes[16] = "page";
    DWORD written = 0;
    ASSERT_TRUE(WritePrinter(h, bytes, 4, &written));
    EXPECT_EQ(HasPendingJobs(q.c_str()), 1);
    Outcome r = Exec({kMachine, "cancel", std::to_string(id), root});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "cancelled job " + std::to_string(id) + " (printing, \"report\")\n");
    EXPECT_FALSE(WritePrinter(h, bytes, 4, &written));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINT_CANCELLED));
    EXPECT_FALSE(EndDocPrinter(h));
    EXPECT_TRUE(winsim::Spooler_Jobs().empty());
    EXPECT_EQ(HasPendingJobs(q.c_str()), 0);
    ClosePrinter(h);
    Outcome missing = Exec({kMachine, "cancel", std::to_string(id), root});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.output.find("no job " + std::to_string(id)), std::string::npos) << missing.output;
}

// winsim-machine cancel at each moment of qm-print's writing of the job:
// while the driver writes it (its first write, a later one), as the job is
// ended, once it is spooled and before it is read, and once it is read and
// before it takes its place.  The writer is told every time, the target is
// never written, and no record of the job comes back.
TEST_F(ToolsTest, AJobCancelledAtAnyMomentOfItsWritingIsReportedAsCancelled) {
    const std::string root = MadeMachine();
    const fs::path out = dir_ / "job.pxl";
    struct Case {
        const char* point;
        const char* status;  // the job's as the cancel finds it
    };
    const Case cases[] = {
        {"WritePrinter", "printing"}, {"WritePrinter#3", "printing"}, {"EndDocPrinter", "printing"},
        {"spooled", "printed"},       {"deliver", "printed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        const fs::path log = dir_ / "run.log";
        FILE* f = std::fopen(log.c_str(), "w");
        ASSERT_NE(f, nullptr);
        PausedRun run;
        const pid_t pid = run.Start({kPrint, "--root", root, "--out", out.string()}, dir_.string(), fileno(f), c.point);
        std::fclose(f);
        ASSERT_GT(pid, 0);
        const bool reached = run.Reached();
        ASSERT_TRUE(winsim::Machine_Use(root));
        const std::vector<winsim::SpoolJob> jobs = winsim::Spooler_Jobs();
        if (!reached || jobs.size() != 1u) {
            run.Go();
            Wait(pid);
            FAIL() << "the run did not stop with its job at " << c.point << ":\n" << ReadText(log);
        }
        const std::string id = std::to_string(jobs[0].id);
        const Outcome cancel = Exec({kMachine, "cancel", id, root});
        run.Go();
        const int status = Wait(pid);
        EXPECT_EQ(cancel.output, "cancelled job " + id + " (" + c.status + ", \"QM sample document\")\n");
        EXPECT_EQ(status, 1);
        EXPECT_EQ(ReadText(log), "qm-print: job " + id +
                                     " was cancelled: it was taken off the spooler while it was written; " +
                                     out.string() + " was not written\n");
        EXPECT_FALSE(fs::exists(out));
        EXPECT_TRUE(winsim::Spooler_Jobs().empty()) << Exec({kMachine, "jobs", root}).output;
    }
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir_)) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"machine", "run.log"})) << "a cancelled run left files behind";
}

// A qm-print run on root, with options and --keep-job, whose page store is
// damaged (by damage, given the store's path) when the run stops at its
// first WritePrinter, once the job header went out: whether it was damaged,
// how the run ended, what it said and its job's spooler record.
struct DamagedStoreRun {
    bool damaged = false;
    int status = -1;
    std::string said;
    std::vector<winsim::SpoolJob> jobs;
};
DamagedStoreRun PrintDamagingTheStore(const std::string& root, const std::vector<std::string>& options,
                                      const fs::path& out, const fs::path& dir,
                                      const std::function<bool(const fs::path&)>& damage) {
    DamagedStoreRun result;
    const fs::path log = dir / "run.log";
    FILE* f = std::fopen(log.c_str(), "w");
    if (!f) return result;
    std::vector<std::string> args = {kPrint, "--root", root, "--keep-job", "--out", out.string()};
    args.insert(args.end(), options.begin(), options.end());
    PausedRun run;
    const pid_t pid = run.Start(args, dir.string(), fileno(f), "WritePrinter");
    std::fclose(f);
    if (pid <= 0) return result;
    const fs::path store = run.Reached() ? PageStoreOn(root) : fs::path();
    result.damaged = !store.empty() && damage(store);
    run.Go();
    result.status = Wait(pid);
    result.said = ReadText(log);
    if (winsim::Machine_Use(root)) result.jobs = winsim::Spooler_Jobs();
    return result;
}

// The driver's page store cut short while qm-print's two-sided collated job
// is sent (the file cut once the job header went out): the run fails, the
// target is not written, the spooler lists the kept job aborted, and the job
// holds whole sheets only and ends its session and PJL job.
TEST_F(ToolsTest, APageStoreCutWhileTheJobIsSentLeavesWholeSheetsAndAnAbortedJob) {
    const fs::path out = dir_ / "job.pxl";
    const DamagedStoreRun run = PrintDamagingTheStore(
        MadeMachine(), {"--copies", "2", "--collate", "--duplex", "long"}, out, dir_, [](const fs::path& store) {
            std::error_code ec;
            const uintmax_t size = fs::file_size(store, ec);
            return size > 0 && ::truncate(store.c_str(), static_cast<off_t>(size * 2 / 3)) == 0;
        });
    ASSERT_TRUE(run.damaged) << "the run did not stop at its first WritePrinter with its page store:\n" << run.said;
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.said.find("qm-print: printing failed: the job could not be finished: a file ended before all of it "
                            "was read (error 38)"),
              std::string::npos)
        << run.said;
    EXPECT_FALSE(fs::exists(out));
    ASSERT_EQ(run.jobs.size(), 1u);
    EXPECT_EQ(run.jobs[0].status, "aborted");
    const std::string bytes = ReadText(run.jobs[0].hostFile);
    const pxl::Job job = pxl::Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    EXPECT_TRUE(job.Ok()) << job.ErrorText();
    const size_t sides = job.OpsNamed("EndPage").size();
    EXPECT_EQ(job.OpsNamed("BeginPage").size(), sides);
    EXPECT_EQ(sides % 2, 0u) << pxl::Listing(job);
    ASSERT_GE(job.ops.size(), 2u);
    EXPECT_EQ(job.ops.back().name, "EndSession");
    const std::string end = "\x1B%-12345X@PJL EOJ\r\n\x1B%-12345X";
    EXPECT_EQ(bytes.size() >= end.size() ? bytes.substr(bytes.size() - end.size()) : bytes, end);
}

// A booklet page that has lost its placement in the page store (its origin
// operator changed once the job is sent), whose only block-looking bytes
// are a placement block over its closing PageCopies and EndPage, cannot be
// placed: the run fails with the reason in the system's words, writes no
// target, and the spooler lists the job aborted.  Page 1 is the second half
// of the first side.
TEST_F(ToolsTest, ABookletPageWithoutItsPlacementFailsTheRunWithTheReasonInWords) {
    const fs::path out = dir_ / "job.pxl";
    auto damage = [](const fs::path& store) {
        std::string bytes = ReadText(store);
        const pxl::Job stored = pxl::Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        const std::vector<const pxl::Operator*> origins = stored.OpsNamed("SetPageOrigin");
        const std::vector<const pxl::Operator*> ends = stored.OpsNamed("EndPage");
        if (origins.empty() || ends.empty() || origins[0]->offset > ends[0]->offset) return false;
        // SetPageDefaultCTM in the origin operator's place; PageOrigin,
        // SetPageOrigin, PageAngle and SetPageRotation over the page's end.
        bytes[origins[0]->offset] = '\x74';
        const std::string block("\xD3\x60\x00\x60\x00\xF8\x2A\x75\xC3\x00\x00\xF8\x29\x76", 14);
        bytes.replace(ends[0]->offset + 1 - block.size(), block.size(), block);
        std::fstream file(store, std::ios::in | std::ios::out | std::ios::binary);
        return static_cast<bool>(file.write(bytes.data(), static_cast<std::streamsize>(bytes.size())).flush());
    };
    const DamagedStoreRun run = PrintDamagingTheStore(MadeMachine(), {"--booklet"}, out, dir_, damage);
    ASSERT_TRUE(run.damaged) << "the run did not stop at its first WritePrinter with its page store:\n" << run.said;
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(
        run.said.find("qm-print: printing failed: the job could not be finished: The data is invalid (error 13)\n"),
        std::string::npos)
        << run.said;
    EXPECT_FALSE(fs::exists(out));
    ASSERT_EQ(run.jobs.size(), 1u);
    EXPECT_EQ(run.jobs[0].status, "aborted");
}

// A job whose spooler record cannot be read when qm-print hands it on is not
// taken for cancelled: the run says the record cannot be read, fails, and
// does not write the target; the job stays in the spooler.
TEST_F(ToolsTest, AnUnreadableJobRecordIsReportedAsSuchNotAsACancel) {
    const std::string root = MadeMachine();
    const fs::path out = dir_ / "job.pxl";
    const fs::path log = dir_ / "run.log";
    FILE* f = std::fopen(log.c_str(), "w");
    ASSERT_NE(f, nullptr);
    PausedRun run;
    const pid_t pid = run.Start({kPrint, "--root", root, "--out", out.string()}, dir_.string(), fileno(f), "deliver");
    std::fclose(f);
    ASSERT_GT(pid, 0);
    const bool reached = run.Reached();
    ASSERT_TRUE(winsim::Machine_Use(root));
    const std::vector<winsim::SpoolJob> jobs = winsim::Spooler_Jobs();
    const std::string id = jobs.size() == 1u ? std::to_string(jobs[0].id) : "?";
    // A folder in the record's place: it is there, and cannot be read.
    const fs::path info = fs::path(root) / "spool" / (id + ".info");
    std::error_code ec;
    const bool replaced = reached && fs::remove(info, ec) && fs::create_directories(info / "x", ec);
    run.Go();
    const int status = Wait(pid);
    ASSERT_TRUE(replaced) << "the run did not stop with its job at deliver:\n" << ReadText(log);
    EXPECT_EQ(status, 1);
    const std::string said = ReadText(log);
    EXPECT_NE(said.find("qm-print: cannot write " + out.string() + ": the spooler's record of job " + id +
                        " cannot be read"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("cancelled"), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(fs::exists(fs::path(root) / "spool" / (id + ".job")));
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir_)) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"machine", "run.log"}));
}

// Option combinations the driver's pages forbid are refused with the
// conflict named, or set as the pages set them; the summary tells what the
// printer does.
TEST_F(ToolsTest, OptionsFollowTheDriversPagesAndTheSummaryTellsWhatThePrinterDoes) {
    const std::string d = dir_.string();
    ASSERT_EQ(Exec({kPrint, "--root", d + "/m", "--create", "--out", d + "/first.pxl"}).status, 0);
    struct Refused {
        std::vector<std::string> args;
        std::string says;
    };
    const Refused refused[] = {
        {{"--poster", "--duplex", "long"}, "--poster prints on one side only"},
        {{"--reverse", "--duplex", "short"}, "--reverse prints on one side only"},
        {{"--reverse", "--duplex", "manual"}, "cannot be combined with --duplex manual"},
        {{"--booklet", "--poster"}, "--booklet and --poster cannot be combined"},
        {{"--booklet", "--nup", "4"}, "--booklet and --nup cannot be combined"},
        {{"--paper", "A5", "--duplex", "long"}, "--paper A5 is printed on one side only"},
        // A booklet is folded: one-sided, reversed or scaled it cannot be.
        {{"--booklet", "--duplex", "off"}, "--booklet cannot be combined with --duplex off"},
        {{"--reverse", "--booklet"}, "--booklet and --reverse cannot be combined"},
        {{"--booklet", "--paper", "A5"}, "--paper A5 is printed on one side only: it cannot be combined with --booklet"},
        {{"--booklet", "--scale", "50"}, "--scale cannot be combined with --booklet"},
        {{"--nup", "2", "--scale", "50"}, "--scale cannot be combined with --nup"},
        {{"--poster", "--scale", "200"}, "--scale cannot be combined with --poster"},
        {{"--printer", "Nowhere"}, "no queue \"Nowhere\" on the machine: add --create"},
    };
    for (const Refused& c : refused) {
        std::vector<std::string> args = {kPrint, "--root", d + "/m", "--out", d + "/refused.pxl"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Outcome r = Exec(args);
        EXPECT_NE(r.status, 0) << c.says;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        EXPECT_FALSE(fs::exists(dir_ / "refused.pxl"));
    }
    struct Printed {
        std::vector<std::string> args;
        std::vector<std::string> says;
        const char* pjlDuplex;
    };
    std::ofstream(dir_ / "one.pbm", std::ios::binary) << "P4\n8 8\n" << std::string(8, '\x0f');
    const Printed printed[] = {
        // Poster tiles and reversed pages come one to a sheet.
        {{"--poster"}, {"(one side)"}, "@PJL SET DUPLEX=OFF"},
        {{"--reverse"}, {"the job holds 4 sides (one side)", "1 copy: 4 sides on 4 sheets"}, "@PJL SET DUPLEX=OFF"},
        // Papers printed on one side only.
        {{"--paper", "A5"}, {"(one side)"}, "@PJL SET DUPLEX=OFF"},
        {{"--paper", "Envelope DL"}, {"(one side)"}, "@PJL SET DUPLEX=OFF"},
        // Two passes: the backs and the fronts of two sheets.
        {{"--duplex", "manual"}, {"(both sides, in two passes", "1 copy: 4 sides on 2 sheets"}, nullptr},
        {{"--duplex", "off", d + "/one.pbm"}, {"1 page drawn; the job holds 1 side (one side)", "1 copy: 1 side on 1 sheet"},
         "@PJL SET DUPLEX=OFF"},
        // One page set for both sides: its back is blank, unless the
        // printer repeats the page there.
        {{d + "/one.pbm"}, {"the job holds 1 side (set for both sides; its back stays blank)", "1 copy: 1 side on 1 sheet"},
         nullptr},
        {{"--copies", "2", d + "/one.pbm"},
         {"the job holds 1 side (set for both sides)\n", "2 copies, not collated (each page repeated): the printer prints 2 sides on 1 sheet"},
         nullptr},
        // Poster tiles in two passes: each tile a side of its own.
        {{"--poster", "--duplex", "manual"}, {"the job holds 16 sides (both sides, in two passes", "16 sides on 8 sheets"},
         nullptr},
        // A booklet is printed on both sides, on the long edge unless asked.
        {{"--booklet"}, {"the job holds 2 sides (both sides)", "2 sides on 1 sheet"}, "@PJL SET BINDING=LONGEDGE"},
        {{"--booklet", "--duplex", "short"}, {"(both sides)"}, "@PJL SET BINDING=SHORTEDGE"},
        // In two passes it folds as on the short edge (tests/gdi/two_sided_test.cpp).
        {{"--booklet", "--duplex", "manual"}, {"the job holds 2 sides (both sides, in two passes", "2 sides on 1 sheet"},
         "@PJL SET DUPLEX=OFF"},
        // A scale of 100 is the page's own size, the one the layout page
        // keeps for N-up sheets and posters: taken with each layout.
        {{"--nup", "4", "--scale", "100"}, {"the job holds 1 side"}, nullptr},
        {{"--poster", "--scale", "100"}, {"(one side)"}, "@PJL SET DUPLEX=OFF"},
        {{"--booklet", "--scale", "100"}, {"the job holds 2 sides (both sides)"}, "@PJL SET BINDING=LONGEDGE"},
    };
    for (const Printed& c : printed) {
        std::vector<std::string> args = {kPrint, "--root", d + "/m", "--out", d + "/p.pxl"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Outcome r = Exec(args);
        ASSERT_EQ(r.status, 0) << c.args[0] << ":\n" << r.output;
        for (const std::string& text : c.says) EXPECT_NE(r.output.find(text), std::string::npos) << text << "\n" << r.output;
        const pxl::Job job = pxl::Decode(FileBytes(dir_ / "p.pxl"));
        ASSERT_TRUE(job.Ok()) << job.ErrorText();
        if (c.pjlDuplex) {
            EXPECT_NE(std::find(job.pjl.begin(), job.pjl.end(), c.pjlDuplex), job.pjl.end()) << c.args[0];
        }
    }
    // A missing overlay form is named; the pages print without it.
    Outcome form = Exec({kPrint, "--root", d + "/m", "--overlay", "nothing", "--out", d + "/o.pxl"});
    EXPECT_EQ(form.status, 0) << form.output;
    EXPECT_NE(form.output.find("warning: there is no overlay form \"nothing\""), std::string::npos) << form.output;
}

// The duplex unit takes Letter, A4, Legal, Folio and Oficio; every other
// paper of the driver's list is printed on one side only.
TEST_F(ToolsTest, OnlyTheDuplexUnitsPapersArePrintedOnBothSides) {
    const std::string root = MadeMachine();
    const std::set<std::string> twoSided = {"Letter", "A4", "Legal", "Folio", "Oficio"};
    const char* const papers[] = {"Letter", "A4", "Legal", "B5", "Envelope Monarch", "Envelope DL", "Envelope C5",
                                  "Envelope #10", "A5", "Japanese Postcard", "Big 16K", "16K", "Big 32K", "32K", "A6",
                                  "Envelope B5", "Executive", "Folio", "Oficio", "Statement", "Envelope C6",
                                  "Envelope ZL", "B6", "Long Paper", "Envelope Yougata 4", "Double Japanese Postcard",
                                  "Envelope Younaga 3", "Envelope Nagagata 3", "Envelope Yougata 2"};
    for (const char* paper : papers) {
        for (const char* binding : {"long", "short"}) {
            // --caps prints nothing: only the refusal is looked at.
            Outcome r = Exec({kPrint, "--root", root, "--paper", paper, "--duplex", binding, "--caps"});
            if (twoSided.count(paper)) {
                EXPECT_EQ(r.status, 0) << paper << " " << binding << "\n" << r.output;
            } else {
                EXPECT_EQ(r.status, 2) << paper << " " << binding << "\n" << r.output;
                EXPECT_NE(r.output.find(std::string("--paper ") + paper + " is printed on one side only"),
                          std::string::npos)
                    << r.output;
            }
        }
    }
}

// The queue: the one named, else the default printer when it uses this
// driver; none is added unless --create asks.
TEST_F(ToolsTest, PrinterChoosesTheQueueAndNoneIsAddedUnasked) {
    const std::string d = dir_.string(), root = d + "/m";
    ASSERT_EQ(Exec({kMachine, "create", "--no-driver", root}).status, 0);
    // Without a queue the run fails before it changes anything: no driver
    // files, no registry keys.
    const auto before = Snapshot(root);
    Outcome none = Exec({kPrint, "--root", root, "--out", d + "/a.pxl"});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.output.find("no queue on the machine prints with this driver"), std::string::npos) << none.output;
    const auto after = Snapshot(root);
    for (const auto& [name, bytes] : after)
        EXPECT_TRUE(before.count(name) && before.at(name) == bytes) << name << " was made or changed";
    Outcome made = Exec({kPrint, "--root", root, "--printer", "Office", "--create", "--out", d + "/a.pxl"});
    ASSERT_EQ(made.status, 0) << made.output;
    EXPECT_NE(made.output.find("on \"Office\""), std::string::npos) << made.output;
    // Office is the only queue of the driver: the default choice finds it.
    Outcome found = Exec({kPrint, "--root", root, "--out", d + "/b.pxl"});
    ASSERT_EQ(found.status, 0) << found.output;
    EXPECT_NE(found.output.find("on \"Office\""), std::string::npos) << found.output;
    ASSERT_EQ(Exec({kPrint, "--root", root, "--printer", "Lab", "--create", "--out", d + "/c.pxl"}).status, 0);
    ASSERT_TRUE(winsim::Machine_Use(root));
    ASSERT_TRUE(SetDefaultPrinterW(u"Lab"));
    Outcome byDefault = Exec({kPrint, "--root", root, "--out", d + "/d.pxl"});
    EXPECT_NE(byDefault.output.find("on \"Lab\""), std::string::npos) << byDefault.output;
    Outcome dump = Exec({kMachine, "dump", "--stable", root});
    EXPECT_EQ(dump.output.find("Vorna QM-L740P Series PCL6: "), std::string::npos) << "a queue was added unasked";
}

// Making a fresh machine over an old one deletes what the machine is made
// of and nothing else: a folder that holds a person's files beside the
// machine is refused, whichever tool asks, and left as it was.
TEST_F(ToolsTest, ReplacingAMachineDeletesOnlyTheMachinesOwnFiles) {
    const std::string root = MadeMachine();
    ASSERT_EQ(Exec({kPrint, "--root", root, "--keep-job", "--out", (dir_ / "a.pxl").string()}).status, 0);
    std::ofstream(fs::path(root) / "drives" / "c" / "letter.txt") << "a letter on the machine's drive";
    std::ofstream(fs::path(root) / "notes.txt") << "a person's notes";
    fs::create_directories(fs::path(root) / "photos");
    std::ofstream(fs::path(root) / "photos" / "cat.jpg") << "a photo";
    const auto before = Snapshot(dir_);
    Outcome machine = Exec({kMachine, "create", "--force", root});
    EXPECT_EQ(machine.status, 1) << machine.output;
    EXPECT_NE(machine.output.find("files that are not the machine's (notes.txt, photos)"), std::string::npos)
        << machine.output;
    EXPECT_NE(machine.output.find("nothing was removed"), std::string::npos) << machine.output;
    // qm-snapshot makes its machine in DIR/machine.
    Outcome snapshot = Exec({kSnapshot, "--force", "--out", dir_.string()});
    EXPECT_EQ(snapshot.status, 1) << snapshot.output;
    EXPECT_NE(snapshot.output.find("(notes.txt, photos)"), std::string::npos) << snapshot.output;
    EXPECT_FALSE(winsim::Machine_Create(root));
    EXPECT_TRUE(Snapshot(dir_) == before) << "a machine beside a person's files was wiped";

    // Once they are moved away, the machine is replaced, and the tool says
    // what went: its drives with their files, its registry, jobs and settings.
    fs::remove(fs::path(root) / "notes.txt");
    fs::remove_all(fs::path(root) / "photos");
    machine = Exec({kMachine, "create", "--force", root});
    ASSERT_EQ(machine.status, 0) << machine.output;
    EXPECT_NE(machine.output.find("deleted the machine that was at " + root +
                                  ": its drives with every file on them, its registry, its spooler's jobs and its settings"),
              std::string::npos)
        << machine.output;
    EXPECT_FALSE(fs::exists(fs::path(root) / "drives" / "c" / "letter.txt"));
    EXPECT_EQ(Exec({kMachine, "jobs", root}).output, "== spooler jobs\n");
    EXPECT_TRUE(fs::exists(dir_ / "a.pxl")) << "a file beside the machine went";
}

// pxldump takes a job as whole only up to its closing @PJL EOJ and universal
// exit: a job cut before either is listed with its error and exit 1.  It
// reads files only: a FIFO is refused at once, written to or not.
TEST_F(ToolsTest, PxldumpTakesOnlyAWholeJobFromAFile) {
    const std::string root = MadeMachine();
    const fs::path whole = dir_ / "whole.pxl";
    Outcome printed = Exec({kPrint, "--root", root, "--out", whole.string()}, dir_.string());
    ASSERT_EQ(printed.status, 0) << printed.output;
    const std::string job = ReadText(whole);
    const std::string uel = "\x1B%-12345X";
    const size_t eoj = job.rfind("@PJL EOJ\r\n");
    ASSERT_NE(eoj, std::string::npos);
    ASSERT_EQ(job.substr(eoj - uel.size(), uel.size()), uel);
    ASSERT_EQ(job.size(), eoj + 10 + uel.size()) << "the job ends with UEL, @PJL EOJ, UEL";
    struct Case {
        const char* name;
        size_t size;  // the job's first bytes
        int code;
        const char* says;
    };
    const Case cases[] = {
        {"whole", job.size(), 0, nullptr},
        {"cut before its @PJL EOJ", eoj, 1, "job ends without its @PJL EOJ"},
        {"cut inside its @PJL EOJ", eoj + 5, 1, "PJL line without its line end"},
        {"cut before the last universal exit", eoj + 10, 1, "job does not end with the universal exit"},
    };
    for (const Case& c : cases) {
        const fs::path file = dir_ / "cut.pxl";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << job.substr(0, c.size);
        Outcome r = Exec({kDump, file.string()});
        EXPECT_EQ(r.status, c.code) << c.name << ":\n" << r.output.substr(r.output.size() - std::min<size_t>(r.output.size(), 400));
        if (c.says) {
            EXPECT_NE(r.output.find(c.says), std::string::npos) << c.name;
        }
    }
    const fs::path fifo = dir_ / "job.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << strerror(errno);
    const fs::path log = dir_ / "fifo.log";
    FILE* f = std::fopen(log.c_str(), "w");
    ASSERT_NE(f, nullptr);
    const pid_t pid = Start({kDump, fifo.string()}, "", fileno(f));
    std::fclose(f);
    EXPECT_EQ(WaitGivingAWriter(pid, fifo), 2) << ReadText(log);
    EXPECT_NE(ReadText(log).find("cannot read " + fifo.string() + ": it is a FIFO or pipe, not a file"),
              std::string::npos)
        << ReadText(log);
}

// "--out -" and its names (/dev/stdout, /dev/fd/1, /proc/self/fd/1) write
// the job to standard output, a pipe to the program that takes it, and the
// summary to the error stream; a terminal is refused.
TEST_F(ToolsTest, JobGoesToStandardOutput) {
    const std::string root = MadeMachine();
    for (const char* out : {"-", "/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
        SCOPED_TRACE(out);
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        const fs::path log = dir_ / "stderr.log";
        const int err = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(err, 0);
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(pipeFds[1], 1);
            dup2(err, 2);
            close(pipeFds[0]);
            if (chdir(dir_.c_str()) != 0) _exit(126);
            execl(kPrint.c_str(), kPrint.c_str(), "--root", root.c_str(), "--duplex", "off", "--out", out, nullptr);
            _exit(127);
        }
        close(pipeFds[1]);
        close(err);
        std::vector<uint8_t> bytes;
        uint8_t buf[65536];
        for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
        close(pipeFds[0]);
        EXPECT_EQ(Wait(pid), 0) << ReadText(log);
        const pxl::Job job = pxl::Decode(bytes);
        EXPECT_TRUE(job.Ok()) << job.ErrorText() << "\n" << ReadText(log);
        EXPECT_EQ(job.OpsNamed("BeginPage").size(), 4u);
        EXPECT_NE(ReadText(log).find("the job holds 4 sides (one side)"), std::string::npos) << ReadText(log);
        EXPECT_EQ(std::vector<std::string>(), PartFiles(dir_));
        EXPECT_FALSE(fs::exists(dir_ / "-"));
    }
    // A terminal.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::printf("[ skipped ] the terminal row: no pseudo-terminal here\n");
        return;
    }
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    const fs::path log = dir_ / "tty.log";
    const int err = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(terminal, 1);
        dup2(err, 2);
        if (chdir(dir_.c_str()) != 0) _exit(126);
        execl(kPrint.c_str(), kPrint.c_str(), "--root", root.c_str(), "--out", "-", nullptr);
        _exit(127);
    }
    close(err);
    EXPECT_EQ(Wait(pid), 2);
    EXPECT_NE(ReadText(log).find("standard output is a terminal"), std::string::npos) << ReadText(log);
    close(terminal);
    close(master);
    EXPECT_EQ(Exec({kMachine, "jobs", root}).output, "== spooler jobs\n");
}

// A FIFO that no program reads yet: the run says it waits, and writes the
// job once a reader comes.
TEST_F(ToolsTest, AFifoWithoutAReaderIsWaitedForAndSaidSo) {
    const std::string root = MadeMachine();
    const fs::path fifo = dir_ / "fifo", log = dir_ / "run.log";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    FILE* f = std::fopen(log.c_str(), "w");
    ASSERT_NE(f, nullptr);
    const pid_t pid = Start({kPrint, "--root", root, "--out", fifo.string()}, dir_.string(), fileno(f));
    std::fclose(f);
    bool said = false;
    for (unsigned i = 0; i < kHangMs / 10 && !said; ++i) {
        said = ReadText(log).find("waiting for a program to read the FIFO " + fifo.string()) != std::string::npos;
        if (!said) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(said) << ReadText(log);
    std::string bytes;
    const int in = open(fifo.c_str(), O_RDONLY);
    ASSERT_GE(in, 0);
    char buf[65536];
    for (ssize_t n; (n = read(in, buf, sizeof buf)) > 0;) bytes.append(buf, static_cast<size_t>(n));
    close(in);
    EXPECT_EQ(Wait(pid), 0) << ReadText(log);
    const pxl::Job job = pxl::Decode(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    EXPECT_TRUE(job.Ok()) << job.ErrorText();
    EXPECT_EQ(job.OpsNamed("BeginPage").size(), 4u);
}

// A run killed outright while it copies the job to another file system
// leaves nothing in the target's folder.  The run is traced and killed as it
// is about to write its second block into the target's folder: the kill
// falls inside the copy however loaded the machine is.
TEST_F(ToolsTest, ARunKilledWhileCopyingToAnotherFileSystemLeavesNothing) {
    const std::string root = MadeMachine();
    const fs::path other = fs::path("/dev/shm") / ("qm-tools." + std::to_string(getpid()));
    struct stat machine {}, shm {};
    struct statvfs room {};
    if (stat(root.c_str(), &machine) != 0 || stat("/dev/shm", &shm) != 0 || machine.st_dev == shm.st_dev ||
        statvfs("/dev/shm", &room) != 0 || static_cast<uint64_t>(room.f_bavail) * room.f_frsize < (256u << 20)) {
        std::printf("[ skipped ] no other file system with room (/dev/shm) for the job\n");
        return;
    }
    fs::create_directories(other);
    struct Cleanup {
        fs::path dir;
        ~Cleanup() {
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    } cleanup{other};
    const fs::path picture = dir_ / "noise.pgm";
    WriteNoisePicture(picture, 4000);
    const fs::path log = dir_ / "run.log";
    FILE* f = std::fopen(log.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // Three collated copies: some 50 MB copied, in blocks.
    const std::vector<std::string> args = {kPrint, "--root", root, "--copies", "3", "--collate", "--out",
                                           (other / "job.pxl").string(), picture.string()};
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fileno(f), 1);
        dup2(fileno(f), 2);
        if (chdir(dir_.c_str()) != 0) _exit(126);
        unsetenv("QM_MACHINE_ROOT");
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(125);
        execv(argv[0], argv.data());  // stops at the start of the program
        _exit(127);
    }
    std::fclose(f);
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    if (WIFEXITED(st) && WEXITSTATUS(st) == 125) {
        std::printf("[ skipped ] this system refuses to trace a child (ptrace)\n");
        return;
    }
    ASSERT_TRUE(WIFSTOPPED(st)) << ReadText(log);
    ASSERT_EQ(ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL),
              0);
    // Each system call of the run's main thread stops it on its way in and out.
    int blocks = 0;
    for (int signal = 0; blocks < 2 && ptrace(PTRACE_SYSCALL, pid, nullptr, signal) == 0 &&
                         waitpid(pid, &st, 0) == pid && WIFSTOPPED(st);) {
        signal = 0;
        if (WSTOPSIG(st) != (SIGTRAP | 0x80)) {
            if (st >> 16 == 0) signal = WSTOPSIG(st);  // a signal for the run (not a new program): it gets it
            continue;
        }
        __ptrace_syscall_info call{};
        if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof call, &call) <= 0 || call.op != PTRACE_SYSCALL_INFO_ENTRY ||
            call.entry.nr != SYS_write)
            continue;
        std::error_code ec;
        const fs::path written = fs::path("/proc") / std::to_string(pid) / "fd" / std::to_string(call.entry.args[0]);
        if (fs::read_symlink(written, ec).string().rfind(other.string() + "/", 0) == 0 && ++blocks == 2)
            kill(pid, SIGKILL);
    }
    ASSERT_EQ(blocks, 2) << "the run ended before it wrote its second block into the target's folder:\n"
                         << ReadText(log);
    EXPECT_EQ(Wait(pid), 128 + SIGKILL);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(other)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>()) << "a killed run left files behind";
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

TEST_F(ToolsTest, AnInterlacedPngPrintsAsTheSamePictureNotInterlaced) {
    // Odd sizes leave some of Adam7's passes short or empty.
    struct Case {
        const char* name;
        int depth, colourType, paletteEntries;
        uint32_t width, height;
    } cases[] = {
        {"grey 1-bit", 1, 0, 0, 37, 21},   {"grey 4-bit", 4, 0, 0, 13, 11}, {"grey 8-bit", 8, 0, 0, 9, 7},
        {"grey 16-bit", 16, 0, 0, 13, 11}, {"RGB 8-bit", 8, 2, 0, 11, 6},   {"RGB 16-bit", 16, 2, 0, 10, 9},
        {"palette 4-bit", 4, 3, 16, 15, 5},
    };
    const std::string root = MadeMachine();
    for (const Case& c : cases) {
        auto sample = [&c](uint32_t x, uint32_t y, int ch) {
            const unsigned v = (x * 2654435761u ^ (y + 1) * 40503u ^ static_cast<unsigned>(ch) * 977u) >> 7;
            return c.colourType == 3 ? v % static_cast<unsigned>(c.paletteEntries) : v & ((1u << c.depth) - 1);
        };
        std::vector<uint8_t> jobs[2];
        for (int interlaced = 0; interlaced < 2; ++interlaced) {
            // The same file name: the job names its document after it.
            const fs::path folder = dir_ / (interlaced ? "adam7" : "plain");
            fs::create_directories(folder);
            std::ofstream(folder / "picture.png", std::ios::binary)
                << PngFile(c.width, c.height, c.depth, c.colourType, interlaced, sample, c.paletteEntries);
            Outcome r = Exec({kPrint, "--root", root, "--out", (folder / "job.pxl").string(),
                              (folder / "picture.png").string()});
            EXPECT_EQ(r.status, 0) << c.name << (interlaced ? " interlaced" : "") << ": " << r.output;
            jobs[interlaced] = FileBytes(folder / "job.pxl");
        }
        EXPECT_TRUE(pxl::Decode(jobs[0]).Ok()) << c.name;
        EXPECT_TRUE(jobs[0] == jobs[1]) << c.name << ": the interlaced picture printed otherwise";
    }
}

// The pictures of a job are read ahead on other cores: the job is the one a
// run on one core makes, page for page, whatever the mix of kinds, depths
// and sizes (several bands each; an interlaced PNG is read whole; a large
// picture read ahead stops at its share of rows and goes on when drawn).
TEST_F(ToolsTest, PicturesReadAheadPrintInOrderAsOnOneCore) {
    if (CoresAllowed() < 2) GTEST_SKIP() << "one core only: nothing is read ahead";
    const std::string root = MadeMachine();
    auto sample = [](uint32_t x, uint32_t y, int ch) { return (x * 7 + y * 13 + static_cast<unsigned>(ch) * 101) & 0xFF; };
    std::vector<std::string> pictures;
    auto add = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
        pictures.push_back((dir_ / name).string());
    };
    auto pnm = [](const char* magic, int w, int h, int maxval, size_t rowBytes) {
        std::string s = std::string(magic) + "\n" + std::to_string(w) + " " + std::to_string(h) + "\n" +
                        (maxval ? std::to_string(maxval) + "\n" : "");
        for (size_t i = 0; i < rowBytes * static_cast<size_t>(h); ++i) s += static_cast<char>((i * 2654435761u) >> 13);
        return s;
    };
    add("rgb.ppm", pnm("P6", 301, 700, 255, 301 * 3));
    add("large.png", PngFile(4800, 4800, 8, 0, false, sample));  // 23 MB of rows, more than its share
    add("grey.png", PngFile(333, 900, 8, 0, false, sample));
    add("text.pbm", pnm("P4", 1203, 600, 0, (1203 + 7) / 8));
    add("deep.pgm", pnm("P5", 250, 520, 1000, 250 * 2));
    add("adam7.png", PngFile(97, 530, 8, 2, true, sample));
    add("rgb.png", PngFile(410, 777, 8, 2, false, sample));
    add("grey.pgm", pnm("P5", 256, 1100, 255, 256));
    std::vector<uint8_t> jobs[2];
    for (int oneCore = 0; oneCore < 2; ++oneCore) {
        const fs::path out = dir_ / (oneCore ? "one-core.pxl" : "all-cores.pxl");
        std::vector<std::string> args = {kPrint, "--root", root, "--out", out.string()};
        args.insert(args.end(), pictures.begin(), pictures.end());
        Outcome r = Exec(args, dir_.string(), oneCore);
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("8 pages drawn"), std::string::npos) << r.output;
        jobs[oneCore] = FileBytes(out);
    }
    EXPECT_TRUE(pxl::Decode(jobs[0]).Ok());
    EXPECT_TRUE(jobs[0] == jobs[1]) << "the pictures read ahead printed otherwise";
}

// A picture cut short while the tool reads it is a clear error: the run
// fails with the reason, writes no --out and leaves no job in the spooler.
TEST_F(ToolsTest, APictureCutShortWhileReadIsAnErrorNotACrash) {
    const std::string root = MadeMachine();
    const fs::path picture = dir_ / "noise.pgm", out = dir_ / "cut.pxl", log = dir_ / "run.log";
    const int side = 6000;
    WriteNoisePicture(picture, side);
    FILE* f = std::fopen(log.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // Held as it reads its first rows, after the picture was checked whole.
    toolrun::PausedRun run;
    const pid_t pid = run.Start({kPrint, "--root", root, "--out", out.string(), picture.string()}, dir_.string(),
                                fileno(f), "picture-rows");
    std::fclose(f);
    ASSERT_GT(pid, 0);
    const bool held = run.Reached();
    const std::string header = "P5\n" + std::to_string(side) + " " + std::to_string(side) + "\n255\n";
    if (held) {
        EXPECT_EQ(truncate(picture.c_str(), static_cast<off_t>(header.size()) + side * 1000), 0) << strerror(errno);
    }
    run.Go();
    const int status = Wait(pid);
    const std::string said = ReadText(log);
    ASSERT_TRUE(held) << said;
    EXPECT_EQ(status, 1) << said;
    EXPECT_NE(said.find("cannot print " + picture.string() + ": "), std::string::npos) << said;
    EXPECT_NE(said.find("the file was cut short while it was read: it ends after 1000 of its 6000 rows"),
              std::string::npos)
        << said;
    EXPECT_FALSE(fs::exists(out));
    ASSERT_TRUE(winsim::Machine_Use(root));
    EXPECT_TRUE(winsim::Spooler_Jobs().empty()) << Exec({kMachine, "jobs", root}).output;
}

// A built file is copied when the installed one differs; the copy carries
// the source's time, and a file of the same size and time is left alone
// unread.  A file of the same size whose time differs is compared, and one
// with other bytes is replaced.
TEST_F(ToolsTest, BuiltFilesAreCopiedWhenTheyDifferAndKnownBySizeAndTime) {
    const fs::path src = dir_ / "built.dll", dst = dir_ / "installed.dll";
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
    auto write = [](const fs::path& p, const std::string& bytes, fs::file_time_type time) {
        std::ofstream(p, std::ios::binary) << bytes;
        fs::last_write_time(p, time);
    };
    auto inode = [](const fs::path& p) {
        struct stat st {};
        return stat(p.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
    };
    std::string why;
    write(src, "version 1", old);
    ASSERT_TRUE(winsim::InstallFileIfChanged(src.string(), dst.string(), &why)) << why;
    EXPECT_EQ(ReadText(dst), "version 1");
    EXPECT_EQ(fs::last_write_time(dst), old);
    // The same size and time: left alone.
    const ino_t first = inode(dst);
    ASSERT_TRUE(winsim::InstallFileIfChanged(src.string(), dst.string(), &why)) << why;
    EXPECT_EQ(inode(dst), first);
    // A rebuild of the same size with other bytes: replaced.
    write(src, "version 2", old + std::chrono::minutes(1));
    ASSERT_TRUE(winsim::InstallFileIfChanged(src.string(), dst.string(), &why)) << why;
    EXPECT_EQ(ReadText(dst), "version 2");
    // The same bytes at another time: compared, and left alone.
    const ino_t second = inode(dst);
    fs::last_write_time(src, old + std::chrono::minutes(2));
    ASSERT_TRUE(winsim::InstallFileIfChanged(src.string(), dst.string(), &why)) << why;
    EXPECT_EQ(inode(dst), second);
    EXPECT_EQ(ReadText(dst), "version 2");
}

}  // namespace
