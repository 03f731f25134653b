// qm-print run as a process with inputs a careless or unlucky person gives
// it: an --out that is one of the run's inputs or the machine's own file, a
// watermark bitmap with a name outside ASCII, pictures that are no files, a
// picture replaced or damaged while it waits to be read, and a watermark
// list whose entries the driver leaves out.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pclxl/pclxl_decoder.h"
#include "platform/win32.h"
#include "support/patience.h"
#include "tool_run.h"

namespace {

namespace fs = std::filesystem;
using namespace toolrun;

// A small binary PGM: a grey ramp.
std::string Pgm(int width, int height) {
    std::string s = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (int i = 0; i < width * height; ++i) s += static_cast<char>(i * 7);
    return s;
}

// A 24-bit bottom-up bitmap file of width x height, a colour ramp.
std::string Bmp(int width, int height) {
    const uint32_t row = (static_cast<uint32_t>(width) * 3 + 3) / 4 * 4, pixels = row * static_cast<uint32_t>(height);
    auto le = [](uint32_t v, int bytes) {
        std::string s;
        for (int i = 0; i < bytes; ++i) s += static_cast<char>(v >> (8 * i));
        return s;
    };
    std::string s = "BM" + le(54 + pixels, 4) + le(0, 4) + le(54, 4);
    s += le(40, 4) + le(static_cast<uint32_t>(width), 4) + le(static_cast<uint32_t>(height), 4) + le(1, 2) + le(24, 2) +
         le(0, 4) + le(pixels, 4) + le(2835, 4) + le(2835, 4) + le(0, 4) + le(0, 4);
    for (int y = 0; y < height; ++y)
        for (uint32_t x = 0; x < row; ++x) s += static_cast<char>(x * 5 + static_cast<uint32_t>(y) * 3);
    return s;
}

void Write(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

std::string Joined(const std::vector<std::string>& args) {
    std::string line;
    for (const std::string& a : args) line += " " + a;
    return line;
}

// --out naming one of the run's inputs, under any name, is refused with 2
// before anything is done: the picture and the bitmap stay as they were.
TEST_F(ToolsTest, AnOutThatIsOneOfTheRunsInputsIsRefusedAndNothingChanges) {
    const std::string root = MadeMachine();
    const std::string d = dir_.string();
    Write(dir_ / "photo.pgm", Pgm(40, 30));
    Write(dir_ / "mark.bmp", Bmp(16, 8));
    fs::create_directories(dir_ / "sub");
    fs::create_symlink(dir_ / "photo.pgm", dir_ / "link.pgm");
    fs::create_hard_link(dir_ / "photo.pgm", dir_ / "sub" / "same.pgm");
    fs::create_hard_link(dir_ / "mark.bmp", dir_ / "mark-too.pxl");
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const Case cases[] = {
        {{"--out", d + "/photo.pgm", d + "/photo.pgm"}, "it is the picture " + d + "/photo.pgm, which this run prints"},
        {{"--out", "photo.pgm", "--png", d + "/sub/../photo.pgm"}, "it is the picture"},
        {{"--out", d + "/link.pgm", "photo.pgm"}, "it is the picture photo.pgm"},
        {{"--out", d + "/sub/same.pgm", "link.pgm"}, "it is the picture link.pgm"},
        {{"--out", d + "/second.pxl", "--out", d + "/photo.pgm", d + "/photo.pgm"}, "it is the picture"},
        {{"--out", d + "/mark.bmp", "--watermark-image", d + "/mark.bmp"}, "it is the bitmap " + d + "/mark.bmp"},
        {{"--out", d + "/mark-too.pxl", "--watermark-image", "mark.bmp"}, "it is the bitmap mark.bmp of --watermark-image"},
    };
    const auto before = Snapshot(dir_);
    for (const Case& c : cases) {
        std::vector<std::string> args = {kPrint, "--root", root};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Outcome r = Exec(args, d);
        EXPECT_EQ(r.status, 2) << Joined(c.args) << ": " << r.output;
        EXPECT_NE(r.output.find("cannot write "), std::string::npos) << Joined(c.args) << ": " << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << Joined(c.args) << ": " << r.output;
    }
    EXPECT_TRUE(Snapshot(dir_) == before) << "a refused run changed the folder or the machine";
    ASSERT_TRUE(winsim::Machine_Use(root));
    EXPECT_TRUE(winsim::Spooler_Jobs().empty());
}

// --out naming the program's own files (the program, the built graphics
// plug-in that --create copies onto a machine), under any name, is refused
// with 2: they stay as they were, and the next run prints.
TEST_F(ToolsTest, AnOutThatIsOneOfTheProgramsOwnFilesIsRefused) {
    const std::string root = MadeMachine();
    const std::string d = dir_.string();
    const std::string plugin = std::string(QM_DRIVER_BUILD_DIR) + "/" + winsim::Narrow(winsim::kRenderFile);
    fs::create_symlink(plugin, dir_ / "plugin-link.pxl");
    struct Case {
        std::string out;
        std::string says;
    };
    const Case cases[] = {
        {kPrint, "it is this program, one of this program's own files"},
        {plugin, "it is the built driver's file " + plugin + " (--create copies it onto a machine)"},
        {d + "/plugin-link.pxl", "it is the built driver's file " + plugin},
    };
    auto stamp = [](const std::string& f) {
        struct stat st {};
        stat(f.c_str(), &st);
        return std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_nsec) +
               ":" + std::to_string(st.st_mtim.tv_sec);
    };
    const std::string programBefore = stamp(kPrint), pluginBefore = stamp(plugin);
    for (const Case& c : cases) {
        Outcome r = Exec({kPrint, "--root", root, "--out", c.out}, d);
        EXPECT_EQ(r.status, 2) << c.out << ": " << r.output;
        EXPECT_NE(r.output.find("cannot write " + c.out + ": " + c.says), std::string::npos) << r.output;
    }
    EXPECT_EQ(stamp(kPrint), programBefore);
    EXPECT_EQ(stamp(plugin), pluginBefore);
    Outcome r = Exec({kPrint, "--root", root, "--create", "--out", d + "/after.pxl"}, d);
    EXPECT_EQ(r.status, 0) << r.output;
}

// A picture named outside ASCII names the job: its PJL job name is
// printable ASCII, and the project's own reader takes the job.
TEST_F(ToolsTest, AJobFromAPictureNamedOutsideAsciiReadsBack) {
    const std::string root = MadeMachine();
    const std::string name = "Gr\xC3\xBC\xC3\x9F" "e \xE5\x86\x99\xE7\x9C\x9F \xC3\xBC.png";
    Write(dir_ / name, PngFile(40, 30, 8, 0, false, [](uint32_t x, uint32_t y, int) { return (x + y) % 256; }));
    const std::string out = (dir_ / "job.pxl").string();
    Outcome r = Exec({kPrint, "--root", root, "--out", out, (dir_ / name).string()}, dir_.string());
    ASSERT_EQ(r.status, 0) << r.output;
    Outcome dump = Exec({kDump, out});
    EXPECT_EQ(dump.status, 0) << dump.output;
    pxl::Job job = pxl::Decode(FileBytes(out));
    EXPECT_TRUE(job.Ok()) << job.ErrorText();
    EXPECT_NE(std::find(job.pjl.begin(), job.pjl.end(), "@PJL JOB NAME=\"Gr??e ?? ?.png\""), job.pjl.end());
}

// --out into the machine's folder, or onto one of its files under another
// name, is refused with 2: the machine stays as it was and prints after.
TEST_F(ToolsTest, AnOutIntoTheMachineIsRefusedAndTheMachineStaysWhole) {
    const std::string root = MadeMachine();
    const std::string d = dir_.string();
    fs::create_directory_symlink(root, dir_ / "machine-link");
    fs::create_hard_link(fs::path(root) / "registry.reg", dir_ / "registry-copy.pxl");
    fs::create_directories(dir_ / "empty");
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const Case cases[] = {
        {{"--root", root, "--out", root + "/registry.reg"}, "it lies in the machine's folder"},
        {{"--root", root, "--out", root + "/machine.ini"}, "it lies in the machine's folder"},
        {{"--root", root, "--out", root + "/spool/job.pxl"}, "it lies in the machine's folder"},
        {{"--root", root, "--out", root + "/new.pxl"}, "it lies in the machine's folder"},
        {{"--root", root, "--out", d + "/machine-link/registry.reg"}, "it lies in the machine's folder"},
        {{"--root", d + "/machine-link", "--out", root + "/registry.reg"}, "it lies in the machine's folder"},
        {{"--root", root, "--out", d + "/registry-copy.pxl"}, "it is the machine's file " + root + "/registry.reg"},
        // A machine yet to be made in an empty folder: the job would lie in it.
        {{"--root", d + "/empty", "--create", "--out", d + "/empty/job.pxl"}, "it lies in the machine's folder"},
    };
    const auto before = Snapshot(dir_);
    for (const Case& c : cases) {
        std::vector<std::string> args = {kPrint};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Outcome r = Exec(args, d);
        EXPECT_EQ(r.status, 2) << Joined(c.args) << ": " << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << Joined(c.args) << ": " << r.output;
        EXPECT_NE(r.output.find("choose a file outside"), std::string::npos) << Joined(c.args) << ": " << r.output;
    }
    EXPECT_TRUE(Snapshot(dir_) == before) << "a refused run changed the folder or the machine";
    Outcome r = Exec({kPrint, "--root", root, "--out", d + "/after.pxl"}, d);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(pxl::Decode(FileBytes(dir_ / "after.pxl")).Ok());
}

// The bitmap's file name is text: a name outside ASCII names the watermark
// as it is written, cut to the 32 characters a watermark's name holds.
TEST_F(ToolsTest, AWatermarkBitmapNamedOutsideAsciiKeepsItsName) {
    const std::string root = MadeMachine();
    const std::string d = dir_.string();
    struct Case {
        std::string file;   // UTF-8
        std::string shown;  // the watermark's name, UTF-8
    };
    const Case cases[] = {
        {"wm \xC3\xBC.bmp", "wm \xC3\xBC.bmp"},
        // 33 characters: "Größe " (6), 24 "é", ".bmp" gives 34; cut to 32.
        {"Gr\xC3\xB6\xC3\x9F" "e " + [] {
             std::string s;
             for (int i = 0; i < 24; ++i) s += "\xC3\xA9";
             return s;
         }() + ".bmp",
         "Gr\xC3\xB6\xC3\x9F" "e " + [] {
             std::string s;
             for (int i = 0; i < 24; ++i) s += "\xC3\xA9";
             return s;
         }() + ".b"},
        // A character outside the basic plane (two UTF-16 units) is not split.
        {std::string(31, 'a') + "\xF0\x9F\x96\xA8.bmp", std::string(31, 'a')},
    };
    for (const Case& c : cases) {
        Write(dir_ / c.file, Bmp(16, 8));
        Outcome r = Exec({kPrint, "--root", root, "--watermark-image", d + "/" + c.file, "--out", d + "/w.pxl"}, d);
        ASSERT_EQ(r.status, 0) << c.file << ": " << r.output;
        EXPECT_NE(r.output.find("watermark \"" + c.shown + "\" (image C:\\Users\\Public\\Pictures\\" + c.file + ")"),
                  std::string::npos)
            << c.file << ": " << r.output;
        std::string placed;
        DWORD err = 0;
        ASSERT_TRUE(winsim::Machine_Use(root));
        ASSERT_TRUE(winsim::MapPath(u"C:\\Users\\Public\\Pictures\\" + winsim::Widen(c.file), placed, &err));
        EXPECT_TRUE(fs::exists(placed)) << placed;
    }
}

// The bitmap is staged on the machine under a name of the run's own: a file
// that already has the name the run would take (here made by the shell the
// run then becomes, so it has the run's process id) is a person's, and is
// neither written into nor removed; the run stages under another name and
// leaves no staged copy behind.
TEST_F(ToolsTest, AWatermarkBitmapIsStagedBesideAFileOfItsNameLeavingThatFile) {
    const std::string root = MadeMachine();
    const std::string d = dir_.string();
    Write(dir_ / "mark.bmp", Bmp(16, 8));
    const fs::path pictures = fs::path(root) / "drives/c/Users/Public/Pictures";
    fs::create_directories(pictures);
    Outcome r = Exec({"/bin/sh", "-c", "printf mine > \"$0/mark.part$$.bmp\" && exec \"$@\"", pictures.string(), kPrint,
                      "--root", root, "--watermark-image", d + "/mark.bmp", "--out", d + "/w.pxl"},
                     d);
    EXPECT_EQ(r.status, 0) << r.output;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(pictures)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 2u) << r.output;
    EXPECT_EQ(names[0], "mark.bmp");
    EXPECT_EQ(names[1].rfind("mark.part", 0), 0u) << names[1];
    EXPECT_EQ(ReadText(pictures / names[1]), "mine") << "the person's file was changed";
    EXPECT_EQ(ReadText(pictures / "mark.bmp"), Bmp(16, 8));
}

// Every bad value of --watermark-image ends the run with 2, as every other
// bad value does; pictures are files, and a pipe, a FIFO or a device is
// refused at once, said so, without waiting for a writer.
TEST_F(ToolsTest, BadWatermarkBitmapsAndPicturesThatAreNoFilesAreRefusedWithTwo) {
    const std::string root = MadeMachine();
    const std::string d = dir_.string();
    fs::create_directories(dir_ / "folder.bmp");
    Write(dir_ / "mark.png", Bmp(16, 8));
    Write(dir_ / "broken.bmp", "BM and nothing a bitmap holds");
    Write(dir_ / "photo.pgm", Pgm(40, 30));
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const Case cases[] = {
        {{"--watermark-image", d + "/none.bmp"}, "cannot be read: No such file or directory"},
        {{"--watermark-image", d + "/mark.png"}, "the file name must end in .bmp"},
        {{"--watermark-image", d + "/folder.bmp"}, "it is a folder"},
        {{"--watermark-image", d + "/broken.bmp"}, "not a bitmap the driver prints"},
        {{"/dev/zero"}, "cannot print /dev/zero: it is not a file; pictures are read from files only"},
        {{"--caps", "--overlay-record", "form"}, "--caps and --overlay-record cannot be combined"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {kPrint, "--root", root, "--out", d + "/o.pxl"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Outcome r = Exec(args, d);
        EXPECT_EQ(r.status, 2) << Joined(c.args) << ": " << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << Joined(c.args) << ": " << r.output;
    }
    EXPECT_FALSE(fs::exists(dir_ / "o.pxl"));
    EXPECT_FALSE(fs::exists(dir_ / "form.dfd"));

    // A picture from a pipe (a FIFO that a writer holds the picture in), and
    // a FIFO no program writes into: both are refused at once.
    const fs::path fifo = dir_ / "picture.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << strerror(errno);
    for (bool writer : {true, false}) {
        const fs::path log = dir_ / "fifo.log";
        FILE* f = std::fopen(log.c_str(), "w");
        ASSERT_NE(f, nullptr);
        const int held = writer ? open(fifo.c_str(), O_RDWR | O_CLOEXEC) : -1;
        if (writer) {
            const std::string bytes = Pgm(40, 30);
            ASSERT_EQ(write(held, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        }
        const pid_t pid = Start({kPrint, "--root", root, "--out", d + "/o.pxl", fifo.string()}, d, fileno(f));
        std::fclose(f);
        const int status = WaitGivingAWriter(pid, fifo);
        if (held >= 0) close(held);
        const std::string said = ReadText(log);
        EXPECT_EQ(status, 2) << (writer ? "a pipe: " : "no writer: ") << said;
        EXPECT_NE(said.find("cannot print " + fifo.string() + ": it is a pipe; pictures are read from files only"),
                  std::string::npos)
            << said;
    }
    EXPECT_FALSE(fs::exists(dir_ / "o.pxl"));
}

// A job written over a file keeps the file's permissions, on the same file
// system (a link to the spooled job) and on another (a copy).
TEST_F(ToolsTest, AJobWrittenOverAFileKeepsItsPermissions) {
    const std::string root = MadeMachine();
    std::vector<fs::path> outs = {dir_ / "private.pxl"};
    struct stat here {}, shm {};
    const bool other = stat(dir_.c_str(), &here) == 0 && stat("/dev/shm", &shm) == 0 && here.st_dev != shm.st_dev &&
                       access("/dev/shm", W_OK) == 0;
    if (other) outs.push_back(fs::path("/dev/shm") / ("qm-private." + std::to_string(getpid()) + ".pxl"));
    for (const fs::path& out : outs) {
        for (mode_t mode : {mode_t{0600}, mode_t{0640}}) {
            Write(out, "an earlier job");
            ASSERT_EQ(chmod(out.c_str(), mode), 0);
            Outcome r = Exec({kPrint, "--root", root, "--out", out.string()}, dir_.string());
            ASSERT_EQ(r.status, 0) << r.output;
            struct stat st {};
            ASSERT_EQ(stat(out.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, mode) << out;
            EXPECT_TRUE(pxl::Decode(FileBytes(out)).Ok()) << out;
        }
        if (out.string().rfind("/dev/shm/", 0) == 0) fs::remove(out);
    }
    if (!other) GTEST_SKIP() << "no other writable file system at /dev/shm: only the same file system was tried";
}

// Waits until a file of the watched folder is held open: more opens than
// closes of its name seen.  False at a hang.
bool HeldOpen(int watch, const std::string& name) {
    int held = 0;
    pollfd p{watch, POLLIN, 0};
    while (held <= 0 && poll(&p, 1, static_cast<int>(kHangMs)) > 0) {
        alignas(inotify_event) char buf[4096];
        const ssize_t n = read(watch, buf, sizeof buf);
        for (ssize_t i = 0; i < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + i);
            if (e->len && name == e->name) held += (e->mask & IN_OPEN) ? 1 : (e->mask & IN_CLOSE) ? -1 : 0;
            i += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
    return held > 0;
}

// A transparent picture replaced by a taller one after it was opened (while
// an earlier page prints and it waits, read ahead) prints as the file that
// was opened: its rows are read from that file, never from the name again
// (which the sanitizer build shows as a write past the picture's memory).
// The run stops in the first page's writing until the picture is replaced.
TEST_F(ToolsTest, APictureReplacedAfterItsHeaderWasReadPrintsAsTheFileOpened) {
    if (CoresAllowed() < 2) GTEST_SKIP() << "one core: nothing is read ahead, so no picture waits open while another prints";
    const std::string root = MadeMachine();
    const fs::path first = dir_ / "first.pgm", work = dir_ / "work.png", other = dir_ / "other" / "work.png";
    WriteNoisePicture(first, 3000);
    auto sample = [](uint32_t x, uint32_t y, int ch) { return ch == 3 ? (x + y) % 256 : (x * 3 + y * 5 + ch * 70) % 256; };
    Write(work, PngFile(40, 30, 8, 6, false, sample));
    fs::create_directories(other.parent_path());
    Write(other, PngFile(40, 3000, 8, 6, false, sample));
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0) << strerror(errno);
    ASSERT_GE(inotify_add_watch(watch, dir_.c_str(), IN_OPEN | IN_CLOSE), 0) << strerror(errno);
    const fs::path log = dir_ / "run.log", out = dir_ / "job.pxl";
    FILE* f = std::fopen(log.c_str(), "w");
    ASSERT_NE(f, nullptr);
    PausedRun run;
    const pid_t pid = run.Start({kPrint, "--root", root, "--out", out.string(), first.string(), work.string()},
                                dir_.string(), fileno(f), "WritePrinter#3");
    std::fclose(f);
    // Stopped in the first page; the second page's picture, opened to be
    // read ahead, waits open: then it is replaced.
    const bool stopped = run.Reached();
    const bool held = stopped && HeldOpen(watch, "work.png");
    close(watch);
    if (held) {
        EXPECT_EQ(rename(other.c_str(), work.c_str()), 0) << strerror(errno);
    }
    run.Go();
    const int status = Wait(pid);
    const std::string said = ReadText(log);
    ASSERT_TRUE(stopped && held) << "the run did not stop in its first page with the picture open:\n" << said;
    ASSERT_EQ(status, 0) << said;
    EXPECT_NE(said.find("2 pages drawn"), std::string::npos) << said;
    // The second page's picture is the 40 x 30 one opened, in one band.
    pxl::Job job = pxl::Decode(FileBytes(out));
    ASSERT_TRUE(job.Ok()) << job.ErrorText();
    int small = 0;
    for (const pxl::Operator* image : job.OpsNamed("BeginImage")) {
        const pxl::Attribute* width = image->Find("SourceWidth");
        const pxl::Attribute* height = image->Find("SourceHeight");
        ASSERT_TRUE(width && height);
        if (width->value.Int() == 40) {
            ++small;
            EXPECT_EQ(height->value.Int(), 30) << "rows of the replacing picture were printed";
        }
    }
    EXPECT_EQ(small, 1);
}

// A damaged picture read ahead on another core fails the run with the
// reader's own reason, the same as read on one core (the damage lies in its
// third band: the reader finds it while the first bands are drawn).
TEST_F(ToolsTest, ADamagedPictureReadAheadGivesTheReadersReason) {
    const std::string root = MadeMachine();
    const fs::path damaged = dir_ / "damaged.png";
    auto sample = [](uint32_t x, uint32_t y, int) { return (x * 7 + y * 3) % 256; };
    Write(damaged, PngFile(2000, 1000, 8, 0, false, sample, 0, 600));
    if (CoresAllowed() < 2) std::printf("note: one core only: nothing is read ahead, only the run on one core is tried\n");
    for (bool oneCore : {false, true}) {
        if (!oneCore && CoresAllowed() < 2) continue;
        Outcome r = Exec({kPrint, "--root", root, "--out", (dir_ / "job.pxl").string(), damaged.string()}, dir_.string(),
                         oneCore);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find("cannot print " + damaged.string() + ": bad adaptive filter value"), std::string::npos)
            << (oneCore ? "one core: " : "read ahead: ") << r.output;
        EXPECT_FALSE(fs::exists(dir_ / "job.pxl"));
    }
}

// A watermark whose name, text, face and file fill their fields without a NUL.
std::string FilledWatermark(SHORT id) {
    WatermarkRecord r{};
    r.sId = id;
    r.sKind = 1;
    std::fill(std::begin(r.szName), std::end(r.szName), u'N');
    std::fill(std::begin(r.szText), std::end(r.szText), u'T');
    std::fill(std::begin(r.szFace), std::end(r.szFace), u'F');
    std::fill(std::begin(r.szFile), std::end(r.szFile), u'P');
    r.sSize = 72;
    r.sPosition = 5;
    r.sGreyLevel = 1;
    return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}

// The tool numbers the watermark list as the driver shows it: an entry whose
// name is longer than a watermark's 32 characters is left out, a NUL in a
// header ends what the driver reads of the file, and a text that fills its
// field is cut at the field's last cell (a name of 32 characters, a text of 64).
TEST_F(ToolsTest, TheWatermarkListIsNumberedAsTheDriverShowsIt) {
    const std::string root = MadeMachine();
    const std::string d = dir_.string();
    ASSERT_TRUE(winsim::Machine_Use(root));
    const fs::path file = UsersSettingsFile();
    ASSERT_FALSE(file.empty());
    const std::string longName(33, 'L');
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> entries;  // the names --watermark 0, 1, ... print
    };
    const Case cases[] = {
        {"a name of 33 characters",
         SettingsFile({SettingsObject("Kept", "binary", TextWatermark(0, u"Kept", u"KEPT")),
                       SettingsObject(longName, "binary", TextWatermark(5, winsim::Widen(longName).substr(0, 32), u"LONG")),
                       SettingsObject("Draft", "binary", TextWatermark(7, u"Draft", u"DRAFT"))}),
         {"Kept", "Draft"}},
        {"a NUL in a name",
         SettingsFile({SettingsObject("Kept", "binary", TextWatermark(0, u"Kept", u"KEPT")),
                       SettingsObject(std::string("Dr\0aft", 6), "binary", TextWatermark(7, u"Dr", u"DRAFT")),
                       SettingsObject("Later", "binary", TextWatermark(8, u"Later", u"LATER"))}),
         {"Kept"}},
        {"texts that fill their fields, in the last entry",
         SettingsFile({SettingsObject("Kept", "binary", TextWatermark(0, u"Kept", u"KEPT")),
                       SettingsObject("Filled", "binary", FilledWatermark(9))}),
         {"Kept", std::string(32, 'N') + "\" (text \"" + std::string(64, 'T')}},
    };
    for (const Case& c : cases) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
        for (size_t n = 0; n <= c.entries.size(); ++n) {
            Outcome r = Exec({kPrint, "--root", root, "--watermark", std::to_string(n), "--out", d + "/w.pxl"});
            if (n < c.entries.size()) {
                EXPECT_EQ(r.status, 0) << c.what << ", entry " << n << ": " << r.output;
                EXPECT_NE(r.output.find("watermark \"" + c.entries[n] + "\""), std::string::npos)
                    << c.what << ", entry " << n << ": " << r.output;
            } else {
                EXPECT_EQ(r.status, 2) << c.what << ", entry " << n << ": " << r.output;
                EXPECT_NE(r.output.find("the watermark list has the entries 0 to " + std::to_string(n - 1)),
                          std::string::npos)
                    << c.what << ": " << r.output;
            }
        }
        EXPECT_EQ(ReadText(file), c.bytes) << c.what << ": the tool wrote the settings file";
    }
}

// A list in which every id a watermark may have is taken (32 entries, the
// most the list reads, ids 3 to 32 and two of them twice): the watermark page
// adds no watermark to it, and a bitmap watermark takes no id of another;
// nothing is placed on the machine.
TEST_F(ToolsTest, ABitmapWatermarkOnAListWithEveryIdTakenIsNotPrinted) {
    const std::string root = MadeMachine();
    const std::string d = dir_.string();
    ASSERT_TRUE(winsim::Machine_Use(root));
    const fs::path file = UsersSettingsFile();
    ASSERT_FALSE(file.empty());
    std::vector<std::string> entries;
    for (int i = 0; i < kWatermarkListMax; ++i) {
        const std::string name = "W" + std::to_string(i);
        const SHORT id = static_cast<SHORT>(i < 30 ? 3 + i : 3 + (i - 30));
        entries.push_back(SettingsObject(name, "binary", TextWatermark(id, winsim::Widen(name), u"T")));
    }
    const std::string bytes = SettingsFile(entries);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    Write(dir_ / "mark.bmp", Bmp(16, 8));
    Outcome r = Exec({kPrint, "--root", root, "--watermark-image", d + "/mark.bmp", "--out", d + "/w.pxl"}, d);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("the watermark list is full"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(dir_ / "w.pxl"));
    std::string pictures;
    DWORD err = 0;
    ASSERT_TRUE(winsim::MapPath(u"C:\\Users\\Public\\Pictures", pictures, &err));
    EXPECT_FALSE(fs::exists(fs::path(pictures) / "mark.bmp"));
    EXPECT_EQ(ReadText(file), bytes);
}

}  // namespace
