// pxldump_bench: pxldump's peak resident memory on a job whose page is one
// long run of PushGS (saved graphics states that pile up, as in a broken job
// or one made to exhaust a reader), against a peer in the same run: a job of
// the same size whose page saves and restores in turn (PushGS, PopGS), so
// that nothing piles up.  Both are whole PCL XL jobs (PJL frame, stream
// header, session, one page).  For each size it runs pxldump on the two jobs
// N times (default 3), alternating which goes first, with the listing thrown
// away, and prints the largest resident set of each, their ratio, and the
// long run's peak against the job's size and over it.  It fails only when
// pxldump does not run as it should (the long run lists its errors and
// exits with 1, the peer exits with 0), never on a figure.
//
//   pxldump_bench [--pxldump build/tools/pxldump] [--mb 16,64] [--runs N]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A job as PCL XL frames one, around a page body: the universal exit and PJL
// entering PCL XL, the stream header (low byte first), BeginSession and
// OpenDataSource, BeginPage, the body, EndPage, CloseDataSource and
// EndSession, then the universal exit, the PJL end of job and the exit again.
std::string FramedJob(const std::string& body) {
    const std::string uel = "\x1B%-12345X";
    const std::string session("\xD1\x58\x02\x58\x02\xF8\x89"  // UnitsPerMeasure (600, 600)
                              "\xC0\x00\xF8\x86"              // Measure eInch
                              "\xC0\x00\xF8\x8F"              // ErrorReport eNoReporting
                              "\x41"                          // BeginSession
                              "\xC0\x00\xF8\x88"              // SourceType eDefaultDataSource
                              "\xC0\x01\xF8\x82"              // DataOrg eBinaryLowByteFirst
                              "\x48",                         // OpenDataSource
                              25);
    const std::string page("\xC0\x00\xF8\x28"  // Orientation ePortraitOrientation
                           "\xC0\x02\xF8\x25"  // MediaSize eA4Paper
                           "\x43",             // BeginPage
                           9);
    const std::string pageEnd("\xC1\x01\x00\xF8\x31\x44", 6);  // PageCopies 1, EndPage
    return uel + "@PJL ENTER LANGUAGE=PCLXL\r\n) HP-PCL XL;2;0;Comment pxldump_bench\n" + session + page + body +
           pageEnd + "\x49\x42" + uel + "@PJL EOJ\r\n" + uel;
}

bool WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    return static_cast<bool>(out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())).flush());
}

struct Measured {
    int status = -1;     // exit status, or 128 + signal
    double peakMiB = 0;  // largest resident set
};

// One run of pxldump on a job, its listing to /dev/null.
Measured Dump(const std::string& pxldump, const fs::path& job) {
    Measured m;
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null < 0 || dup2(null, 1) < 0) _exit(125);
        execl(pxldump.c_str(), pxldump.c_str(), job.c_str(), nullptr);
        _exit(127);
    }
    int st = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &st, 0, &usage) != pid) return m;
    m.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    m.peakMiB = usage.ru_maxrss / 1024.0;
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    std::string pxldump = QM_PXLDUMP;
    std::vector<size_t> sizes = {16, 64};
    int runs = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--pxldump" && i + 1 < argc) {
            pxldump = argv[++i];
        } else if (a == "--mb" && i + 1 < argc) {
            sizes.clear();
            for (const char* p = argv[++i]; *p;) {
                char* end = nullptr;
                const unsigned long mb = std::strtoul(p, &end, 10);
                if (end == p || mb == 0 || mb > 512) {
                    std::fprintf(stderr, "pxldump_bench: --mb takes sizes from 1 to 512, comma-separated\n");
                    return 2;
                }
                sizes.push_back(mb);
                p = *end == ',' ? end + 1 : end;
            }
        } else if (a == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: pxldump_bench [--pxldump PATH] [--mb 16,64] [--runs N]\n");
            return 2;
        }
    }
    char dirTemplate[] = "/tmp/pxldump_bench.XXXXXX";
    if (!mkdtemp(dirTemplate)) {
        std::fprintf(stderr, "pxldump_bench: cannot make a temporary folder: %s\n", std::strerror(errno));
        return 1;
    }
    struct RemoveDir {
        fs::path dir;
        ~RemoveDir() {
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    } removeDir{dirTemplate};

    std::printf("pxldump (%s), %d runs a job, the two jobs of a size in turn, the first alternating.\n"
                "Peak: the largest resident set of the runs.  Long run: one page of PushGS; peer: the same size of\n"
                "PushGS, PopGS pairs.\n\n",
                pxldump.c_str(), runs);
    std::printf("| %8s | %14s | %14s | %12s | %16s | %16s |\n", "job", "long run peak", "peer peak",
                "long / peer", "long / job size", "long - job size");
    std::printf("|----------|----------------|----------------|--------------|------------------|------------------|\n");
    bool failed = false;
    for (const size_t mb : sizes) {
        const size_t bodyBytes = mb << 20;
        std::string pairs;
        pairs.reserve(bodyBytes);
        for (size_t i = 0; i < bodyBytes / 2; ++i) pairs += "\x61\x60";  // PushGS, PopGS
        const fs::path longRun = removeDir.dir / "long-run.pxl", peer = removeDir.dir / "peer.pxl";
        if (!WriteFile(longRun, FramedJob(std::string(bodyBytes, '\x61'))) || !WriteFile(peer, FramedJob(pairs))) {
            std::fprintf(stderr, "pxldump_bench: cannot write the jobs in %s\n", removeDir.dir.c_str());
            return 1;
        }
        pairs.clear();
        pairs.shrink_to_fit();
        const double jobMiB = static_cast<double>(fs::file_size(longRun)) / (1 << 20);
        double longPeak = 0, peerPeak = 0;
        for (int r = 0; r < runs; ++r) {
            Measured l, p;
            if (r % 2 == 0) {
                l = Dump(pxldump, longRun);
                p = Dump(pxldump, peer);
            } else {
                p = Dump(pxldump, peer);
                l = Dump(pxldump, longRun);
            }
            // The long run's PushGS past the bound are errors (exit 1).
            if (l.status != 1 || p.status != 0) {
                std::fprintf(stderr, "pxldump_bench: pxldump exited with %d on the long run, %d on the peer\n",
                             l.status, p.status);
                failed = true;
            }
            longPeak = std::max(longPeak, l.peakMiB);
            peerPeak = std::max(peerPeak, p.peakMiB);
        }
        std::printf("| %5.1f MB | %10.1f MiB | %10.1f MiB | %11.2fx | %15.2fx | %12.1f MiB |\n", jobMiB * 1.048576,
                    longPeak, peerPeak, longPeak / peerPeak, longPeak / jobMiB, longPeak - jobMiB);
        std::fflush(stdout);
    }
    return failed ? 1 : 0;
}
