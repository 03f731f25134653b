// peer_bench: the printing tool against Ghostscript's pxlmono device, side by
// side on the same uncompressed pixels.  Makes full A4 pages at 600 dpi (a
// photograph, a grey gradient, a 1-bit text scan) as PNM files, and the same
// bytes as a PostScript image for Ghostscript (the PostScript reads the PNM
// file itself past its header); prints each with both, alternating, several
// runs, and prints one table: median times, their ratio, the spread of the
// runs, job bytes and peak memory of the whole process.  Also a document of
// 20 distinct pages of each kind (the same pixel count on each page, the same
// pixels for both), and the tool on the same pages as PNG.
//
//   peer_bench --tool build/tools/qm-print [--gs gs] [--runs N] [--keep DIR]
//
// On a machine busy with other work the wall times vary with the load; the
// processor times and their ratio are the steadier figures.
#include <png.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_pages.h"

namespace fs = std::filesystem;

namespace {

constexpr LONG kWidth = 4960, kHeight = 7016;  // A4 at 600 dpi
constexpr int kLongPages = 20;

struct Kind {
    const char* name;
    const char* file;  // base name
    int bits;          // 24, 8 or 1
    void (*row)(BYTE*, LONG, LONG, int);  // a row of page N, as drawn for the benchmarks
    const char* ext;   // of the PNM file
};
const Kind kKinds[] = {
    {"24-bit photograph", "photo", 24, bench::PhotoPageRow, ".ppm"},
    {"8-bit grey gradient", "gradient", 8, bench::GradientPageRow, ".pgm"},
    {"1-bit text scan", "scan", 1, bench::ScanPageRow, ".pbm"},
};

// Page N's files: base-NN.ppm and the like.
fs::path PageFile(const fs::path& dir, const Kind& k, int page, const char* ext) {
    char n[8];
    std::snprintf(n, sizeof n, "-%02d", page);
    return dir / (std::string(k.file) + n + ext);
}

size_t RowBytes(int bits) { return bits == 1 ? (kWidth + 7) / 8 : static_cast<size_t>(kWidth) * bits / 8; }

// One row of a page in PNM order (RGB; grey; 1-bit with set bits black).
void PnmRow(const Kind& k, int page, LONG y, std::vector<BYTE>& row) {
    k.row(row.data(), y, kWidth, page);
    if (k.bits == 24) {
        for (LONG x = 0; x < kWidth; ++x) std::swap(row[3 * x], row[3 * x + 2]);
    } else if (k.bits == 1) {
        for (BYTE& b : row) b = static_cast<BYTE>(~b);
        if (kWidth % 8) row.back() &= static_cast<BYTE>(0xFF << (8 - kWidth % 8));
    }
}

std::string PnmHeader(const Kind& k) {
    const char* magic = k.bits == 24 ? "P6" : k.bits == 8 ? "P5" : "P4";
    return std::string(magic) + "\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n" +
           (k.bits == 1 ? "" : "255\n");
}

bool WritePnm(const Kind& k, int page, const fs::path& path) {
    std::ofstream out(path, std::ios::binary);
    std::string h = PnmHeader(k);
    out.write(h.data(), static_cast<std::streamsize>(h.size()));
    std::vector<BYTE> row(RowBytes(k.bits));
    for (LONG y = 0; y < kHeight; ++y) {
        PnmRow(k, page, y, row);
        out.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size()));
    }
    out.close();
    return static_cast<bool>(out);
}

bool WritePng(const Kind& k, int page, const fs::path& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, kWidth, kHeight, k.bits == 1 ? 1 : 8, k.bits == 24 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<BYTE> row(RowBytes(k.bits));
    for (LONG y = 0; y < kHeight; ++y) {
        PnmRow(k, page, y, row);
        if (k.bits == 1)  // PNG grey: set bits white
            for (BYTE& b : row) b = static_cast<BYTE>(~b);
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

// The PostScript that draws each PNM file's pixels over a whole A4 page, one
// page a file.
bool WritePs(const Kind& k, const std::vector<fs::path>& pnms, const fs::path& path) {
    std::ofstream out(path);
    const char* space = k.bits == 24 ? "/DeviceRGB" : "/DeviceGray";
    const char* decode = k.bits == 24 ? "[0 1 0 1 0 1]" : k.bits == 8 ? "[0 1]" : "[1 0]";
    out << "%!PS-Adobe-3.0\n"
        << "<< /PageSize [595.2756 841.8898] >> setpagedevice\n"
        << "[";
    for (const fs::path& pnm : pnms) out << " (" << pnm.string() << ")";
    out << " ] {\n"
        << "  (r) file /f exch def\n"
        << "  f " << PnmHeader(k).size() << " string readstring pop pop\n"
        << "  gsave 595.2756 841.8898 scale " << space << " setcolorspace\n"
        << "  << /ImageType 1 /Width " << kWidth << " /Height " << kHeight
        << " /BitsPerComponent " << (k.bits == 1 ? 1 : 8) << " /Decode " << decode << " /ImageMatrix [" << kWidth
        << " 0 0 -" << kHeight << " 0 " << kHeight << "] /DataSource f >> image\n"
        << "  grestore showpage f closefile\n"
        << "} forall\n";
    out.close();
    return static_cast<bool>(out);
}

struct Measured {
    double seconds = 0;
    double cpu = 0;  // user + system
    double peakMiB = 0;
    uintmax_t bytes = 0;
    int status = 0;
};

Measured RunOnce(const std::vector<std::string>& args, const fs::path& output) {
    Measured m;
    std::error_code ec;
    fs::remove(output, ec);
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 1);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int st = 0;
    rusage use{};
    wait4(pid, &st, 0, &use);
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    m.peakMiB = use.ru_maxrss / 1024.0;
    m.cpu = use.ru_utime.tv_sec + use.ru_utime.tv_usec / 1e6 + use.ru_stime.tv_sec + use.ru_stime.tv_usec / 1e6;
    m.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    m.bytes = fs::file_size(output, ec);
    return m;
}

struct Side {
    std::vector<double> seconds, cpu, peak;
    uintmax_t bytes = 0;
    bool failed = false;
    void Add(const Measured& m) {
        seconds.push_back(m.seconds);
        cpu.push_back(m.cpu);
        peak.push_back(m.peakMiB);
        bytes = m.bytes;
        failed = failed || m.status != 0;
    }
    double MedianSeconds() const { return Median(seconds); }
    double MedianCpu() const { return Median(cpu); }
    double MaxPeak() const { return peak.empty() ? 0 : *std::max_element(peak.begin(), peak.end()); }
    // (largest - smallest) / median of the processor times.
    double CpuSpread() const {
        if (cpu.empty() || MedianCpu() <= 0) return 0;
        const auto [lo, hi] = std::minmax_element(cpu.begin(), cpu.end());
        return (*hi - *lo) / MedianCpu();
    }
    static double Median(std::vector<double> v) {
        if (v.empty()) return 0;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
};

void PrintLine(const std::string& name, const Side& tool, const Side* peer) {
    std::printf("| %-30s | %6.3f s | %6.3f s | ", name.c_str(), tool.MedianSeconds(), tool.MedianCpu());
    if (peer)
        std::printf("%6.3f s | %6.3f s | %5.2fx | %5.2fx | %5.1f%% / %5.1f%% | %7.2f / %7.2f MB | %6.1f / %6.1f MiB |",
                    peer->MedianSeconds(), peer->MedianCpu(), tool.MedianSeconds() / peer->MedianSeconds(),
                    tool.MedianCpu() / peer->MedianCpu(), 100 * tool.CpuSpread(), 100 * peer->CpuSpread(),
                    tool.bytes / 1e6, peer->bytes / 1e6, tool.MaxPeak(), peer->MaxPeak());
    else
        std::printf("%8s | %8s | %6s | %6s | %5.1f%% / %6s | %7.2f / %7s MB | %6.1f / %6s MiB |", "-", "-", "-", "-",
                    100 * tool.CpuSpread(), "-", tool.bytes / 1e6, "-", tool.MaxPeak(), "-");
    if (tool.failed || (peer && peer->failed)) std::printf(" (a run failed)");
    std::printf("\n");
    std::fflush(stdout);
}

int Usage() {
    std::fprintf(stderr, "usage: peer_bench --tool QM-PRINT [--gs GS] [--runs N] [--keep DIR]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string tool, gs = "gs", keep;
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--tool" && i + 1 < argc) tool = fs::absolute(argv[++i]).string();
        else if (a == "--gs" && i + 1 < argc) gs = argv[++i];
        else if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--keep" && i + 1 < argc) keep = argv[++i];
        else return Usage();
    }
    if (tool.empty()) return Usage();
    fs::path dir;
    if (keep.empty()) {
        char tmpl[] = "/tmp/peer_bench.XXXXXX";
        if (!mkdtemp(tmpl)) return 1;
        dir = tmpl;
    } else {
        dir = fs::absolute(keep);
        fs::create_directories(dir);
    }
    std::printf("Making the pages (A4, %ld x %ld pixels at 600 dpi, %d of each kind) in %s\n", static_cast<long>(kWidth),
                static_cast<long>(kHeight), kLongPages, dir.c_str());
    // A page file is written under another name and renamed when whole, so
    // that a run cut short leaves no half page for --keep to take up.
    auto make = [](const fs::path& path, const std::function<bool(const fs::path&)>& write) {
        if (fs::exists(path)) return true;
        fs::path part = path;
        part += ".part";
        std::error_code ec;
        if (!write(part)) {
            fs::remove(part, ec);
            std::fprintf(stderr, "peer_bench: cannot write %s\n", part.c_str());
            return false;
        }
        fs::rename(part, path, ec);
        return !ec;
    };
    for (const Kind& k : kKinds) {
        std::vector<fs::path> pnms;
        for (int page = 0; page < kLongPages; ++page) {
            pnms.push_back(PageFile(dir, k, page, k.ext));
            if (!make(pnms.back(), [&](const fs::path& p) { return WritePnm(k, page, p); }) ||
                !make(PageFile(dir, k, page, ".png"), [&](const fs::path& p) { return WritePng(k, page, p); }))
                return 1;
        }
        if (!WritePs(k, {pnms[0]}, dir / (std::string(k.file) + ".ps")) ||
            !WritePs(k, pnms, dir / (std::string(k.file) + "-" + std::to_string(kLongPages) + ".ps")))
            return 1;
    }
    const fs::path root = dir / "machine";
    const fs::path toolOut = dir / "tool.pxl", peerOut = dir / "peer.pxl";
    auto toolArgs = [&](std::vector<std::string> pictures) {
        std::vector<std::string> a = {tool, "--root", root.string(), "--create", "--paper", "A4", "--out",
                                      toolOut.string()};
        a.insert(a.end(), pictures.begin(), pictures.end());
        return a;
    };
    auto peerArgs = [&](const fs::path& ps) {
        return std::vector<std::string>{gs,  "-q", "-dNOSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pxlmono", "-r600",
                                        "-sOutputFile=" + peerOut.string(), ps.string()};
    };
    auto pages = [&](const Kind& k, int count, const char* ext) {
        std::vector<std::string> files;
        for (int page = 0; page < count; ++page) files.push_back(PageFile(dir, k, page, ext).string());
        return files;
    };
    // One run of each to warm the caches and make the machine (and a check
    // that Ghostscript is there).
    if (RunOnce(peerArgs(dir / "scan.ps"), peerOut).status != 0) {
        std::fprintf(stderr, "peer_bench: %s does not run (install Debian's ghostscript)\n", gs.c_str());
        return 1;
    }
    RunOnce(toolArgs(pages(kKinds[2], 1, kKinds[2].ext)), toolOut);
    RunOnce(peerArgs(dir / "scan.ps"), peerOut);

    std::printf("Medians of %d alternating runs of the whole process: wall time, processor time (user + system),\n"
                "their ratios (tool / peer), the spread of the processor times ((largest - smallest) / median),\n"
                "job bytes and the largest resident set.  The %d-page rows print %d distinct pages.\n\n",
                runs, kLongPages, kLongPages);
    std::printf("| %-30s | %8s | %8s | %8s | %8s | %6s | %6s | %-15s | %-25s | %-23s |\n", "page", "tool", "tool cpu", "peer",
                "peer cpu", "wall", "cpu", "cpu spread", "job bytes (tool / peer)", "peak memory (tool / peer)");
    std::printf("|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|\n", std::string(32, '-').c_str(), std::string(10, '-').c_str(),
                std::string(10, '-').c_str(), std::string(10, '-').c_str(), std::string(10, '-').c_str(),
                std::string(8, '-').c_str(), std::string(8, '-').c_str(), std::string(17, '-').c_str(),
                std::string(27, '-').c_str(), std::string(25, '-').c_str());
    for (const Kind& k : kKinds) {
        const fs::path ps1 = dir / (std::string(k.file) + ".ps");
        const fs::path psLong = dir / (std::string(k.file) + "-" + std::to_string(kLongPages) + ".ps");
        Side tool1, peer1, png1, tool20, peer20, png20;
        for (int r = 0; r < runs; ++r) {
            tool1.Add(RunOnce(toolArgs(pages(k, 1, k.ext)), toolOut));
            peer1.Add(RunOnce(peerArgs(ps1), peerOut));
            png1.Add(RunOnce(toolArgs(pages(k, 1, ".png")), toolOut));
        }
        PrintLine(std::string(k.name) + " (PNM)", tool1, &peer1);
        PrintLine(std::string(k.name) + " (PNG)", png1, nullptr);
        for (int r = 0; r < runs; ++r) {
            tool20.Add(RunOnce(toolArgs(pages(k, kLongPages, k.ext)), toolOut));
            peer20.Add(RunOnce(peerArgs(psLong), peerOut));
            png20.Add(RunOnce(toolArgs(pages(k, kLongPages, ".png")), toolOut));
        }
        PrintLine(std::string(k.name) + " x" + std::to_string(kLongPages) + " (PNM)", tool20, &peer20);
        PrintLine(std::string(k.name) + " x" + std::to_string(kLongPages) + " (PNG)", png20, nullptr);
        std::printf("| %s: peak memory of %d pages / 1 page: tool %.2fx, peer %.2fx; tool's processor time PNG / PNM: "
                    "1 page %.2fx, %d pages %.2fx\n",
                    k.name, kLongPages, tool20.MaxPeak() / tool1.MaxPeak(), peer20.MaxPeak() / peer1.MaxPeak(),
                    png1.MedianCpu() / tool1.MedianCpu(), kLongPages, png20.MedianCpu() / tool20.MedianCpu());
    }
    if (keep.empty()) {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    return 0;
}
