// Helpers of the tests that run the stand-in's programs as processes: a run
// and its outcome, a folder of the test's own with a machine made by the
// tool, and the files the tests hand the programs (settings files, pictures).
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "driver_setup.h"
#include "platform/win32.h"
#include "support/patience.h"
#include "support/settings_file.h"

namespace toolrun {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;  // exit status, or 128 + signal
    std::string output;  // stdout and stderr together
};

// The cores this process may run on.
inline int CoresAllowed() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

// Runs a program with arguments in `cwd`, without QM_MACHINE_ROOT; with
// `oneCore`, on one of the cores this process may run on only.
inline pid_t Start(const std::vector<std::string>& args, const std::string& cwd, int outFd, bool oneCore = false) {
    pid_t pid = fork();
    if (pid == 0) {
        if (oneCore) {
            cpu_set_t set, one;
            CPU_ZERO(&one);
            if (sched_getaffinity(0, sizeof set, &set) != 0) _exit(125);
            for (int c = 0; c < CPU_SETSIZE; ++c)
                if (CPU_ISSET(c, &set)) {
                    CPU_SET(c, &one);
                    break;
                }
            if (sched_setaffinity(0, sizeof one, &one) != 0) _exit(125);
        }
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

inline int Wait(pid_t pid) {
    int st = 0;
    if (waitpid(pid, &st, 0) != pid) return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

inline Outcome Exec(const std::vector<std::string>& args, const std::string& cwd = "", bool oneCore = false) {
    Outcome r;
    std::string log = fs::temp_directory_path() / ("qm-tools-run." + std::to_string(getpid()));
    FILE* f = std::fopen(log.c_str(), "w+");
    if (!f) return r;
    r.status = Wait(Start(args, cwd, fileno(f), oneCore));
    std::fclose(f);
    std::ifstream in(log);
    std::ostringstream s;
    s << in.rdbuf();
    r.output = s.str();
    std::error_code ec;
    fs::remove(log, ec);
    return r;
}

// Waits for a run that was handed a FIFO: while it has not ended, a writer
// opens the FIFO and closes it again, writing nothing, so that a run that
// waits for a writer ends too.  Its exit status, or 128 + signal.
inline int WaitGivingAWriter(pid_t pid, const fs::path& fifo) {
    for (;;) {
        int st = 0;
        if (waitpid(pid, &st, WNOHANG) == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        const int late = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (late >= 0) close(late);
        usleep(20000);
    }
}

// A run that stops at a named point of its work until let go on
// (QM_PAUSE_AT, QM_PAUSE_FD: platform/kernel/pause_point.h), so that a test
// acts at that very moment whatever the load.
class PausedRun {
public:
    PausedRun() = default;
    PausedRun(const PausedRun&) = delete;
    PausedRun& operator=(const PausedRun&) = delete;
    ~PausedRun() {
        if (control_ >= 0) close(control_);
    }
    // Starts the program, to stop the N-th time it passes the point ("NAME"
    // or "NAME#N").
    pid_t Start(const std::vector<std::string>& args, const std::string& cwd, int outFd, const std::string& point) {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return -1;
        fcntl(ends[1], F_SETFD, 0);  // the run's end stays open in it
        setenv("QM_PAUSE_AT", point.c_str(), 1);
        setenv("QM_PAUSE_FD", std::to_string(ends[1]).c_str(), 1);
        const pid_t pid = toolrun::Start(args, cwd, outFd);
        unsetenv("QM_PAUSE_AT");
        unsetenv("QM_PAUSE_FD");
        close(ends[1]);
        control_ = ends[0];
        return pid;
    }
    // Waits until the run stops at its point; false when it ended first (or
    // hangs).
    bool Reached() {
        pollfd p{control_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(kHangMs)) <= 0) return false;
        char line[128];
        return read(control_, line, sizeof line) > 0;
    }
    // Lets the run go on (a run that has ended is left alone).
    void Go() {
        if (send(control_, "g", 1, MSG_NOSIGNAL) != 1) {
        }
    }

private:
    int control_ = -1;
};

inline const std::string kTools = QM_TOOLS_DIR;
inline const std::string kPrint = kTools + "/qm-print";
inline const std::string kMachine = kTools + "/winsim-machine";
inline const std::string kSnapshot = kTools + "/qm-snapshot";
inline const std::string kDump = QM_PXLDUMP;
inline const std::string kRescomp = QM_RESCOMP;

// Every file under a folder with its bytes: what "left as it was" compares.
inline std::map<std::string, std::string> Snapshot(const fs::path& dir) {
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

inline std::vector<uint8_t> FileBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The user's settings file of the machine in use (its folder made), where
// the UI plug-in keeps the watermark list; "" when it cannot be placed.
inline fs::path UsersSettingsFile() {
    WCHAR appData[MAX_PATH] = {};
    if (!SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, appData))) return {};
    std::string folder;
    DWORD err = 0;
    if (!winsim::MapPath(std::u16string(appData) + u"\\Halvik\\hv8q4", folder, &err)) return {};
    fs::create_directories(folder);
    return fs::path(folder) / "k7184settings.dat";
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

using qmtest::SettingsFile;
using qmtest::SettingsObject;
using qmtest::TextWatermark;

// A picture large enough that a run prints for a while: grey noise that
// compresses badly, as a binary PGM.
inline void WriteNoisePicture(const fs::path& file, int side) {
    std::ofstream out(file, std::ios::binary);
    out << "P5\n" << side << " " << side << "\n255\n";
    std::string row(static_cast<size_t>(side), '\0');
    uint32_t seed = 12345;
    for (int y = 0; y < side; ++y) {
        for (char& c : row) {
            seed = seed * 1103515245u + 12345u;
            c = static_cast<char>(seed >> 24);
        }
        out << row;
    }
}

// A PNG file written here, byte by byte (stored deflate blocks, filter 0),
// so that a picture can be laid out plain or in the seven passes of Adam7.
// `sample(x, y, channel)` gives each sample at the file's depth.
// `badFilterRow` (not interlaced) gets a filter type PNG does not have.
inline std::string PngFile(uint32_t width, uint32_t height, int depth, int colourType, bool interlaced,
                           const std::function<unsigned(uint32_t, uint32_t, int)>& sample, int paletteEntries = 0,
                           long badFilterRow = -1) {
    auto crc32 = [](const std::string& bytes) {
        uint32_t c = 0xFFFFFFFFu;
        for (unsigned char b : bytes) {
            c ^= b;
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
        }
        return ~c;
    };
    auto be32 = [](uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    auto chunk = [&](const std::string& type, const std::string& data) {
        return be32(static_cast<uint32_t>(data.size())) + type + data + be32(crc32(type + data));
    };
    // Grey, RGB, palette, grey and alpha, RGB and alpha.
    const int channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
    // The scanlines of the sub-picture of every `xStep`-th pixel from x0, y0.
    std::string raw;
    auto scanlines = [&](uint32_t x0, uint32_t y0, uint32_t xStep, uint32_t yStep) {
        for (uint32_t y = y0; y < height; y += yStep) {
            if (x0 >= width) return;
            raw += static_cast<long>(y) == badFilterRow && yStep == 1 ? '\x05' : '\0';
            unsigned acc = 0, used = 0;
            for (uint32_t x = x0; x < width; x += xStep)
                for (int c = 0; c < channels; ++c) {
                    const unsigned v = sample(x, y, c);
                    if (depth == 16) {
                        raw += char(v >> 8);
                        raw += char(v);
                        continue;
                    }
                    acc = (acc << depth) | v;
                    used += static_cast<unsigned>(depth);
                    if (used == 8) raw += char(acc), acc = 0, used = 0;
                }
            if (used) raw += char(acc << (8 - used));
        }
    };
    if (interlaced) {
        const uint32_t x0[] = {0, 4, 0, 2, 0, 1, 0}, y0[] = {0, 0, 4, 0, 2, 0, 1};
        const uint32_t xs[] = {8, 8, 4, 4, 2, 2, 1}, ys[] = {8, 8, 8, 4, 4, 2, 2};
        for (int pass = 0; pass < 7; ++pass) scanlines(x0[pass], y0[pass], xs[pass], ys[pass]);
    } else {
        scanlines(0, 0, 1, 1);
    }
    std::string z = "\x78\x01";
    for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        z += char(at + n == raw.size() ? 1 : 0);
        z += {char(n), char(n >> 8), char(~n), char(~n >> 8)};
        z += raw.substr(at, n);
        if (raw.empty()) break;
    }
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) a = (a + c) % 65521, b = (b + a) % 65521;
    z += be32(b << 16 | a);
    std::string ihdr = be32(width) + be32(height);
    ihdr += {char(depth), char(colourType), 0, 0, char(interlaced ? 1 : 0)};
    std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr);
    if (paletteEntries) {
        std::string plte;
        for (int i = 0; i < paletteEntries; ++i) plte += {char(i * 37), char(255 - i * 11), char(i * i)};
        png += chunk("PLTE", plte);
    }
    return png + chunk("IDAT", z) + chunk("IEND", "");
}

}  // namespace toolrun
