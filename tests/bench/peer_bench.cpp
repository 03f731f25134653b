// peer_bench: the printing tool against Ghostscript's pxlmono device, side by
// side on the same pixels from the same kind of input.  Makes A4 pages at
// 600 dpi the size of the printable area (so that the tool prints them one
// to one and Ghostscript is given the same area: the same pixels on both
// sides) — a photograph (24-bit, 20 pages), a grey gradient (8-bit, 20
// pages) and a 1-bit text scan (100 pages), each page distinct — as PNG and
// as binary PNM files.  Ghostscript reads the PNG pages through a PDF that
// embeds each page's PNG data unchanged (FlateDecode with the PNG
// predictors), and the PNM pages through PostScript that reads each file's
// pixels past its header.
//
// Each row runs the tool and Ghostscript as a pair, N times (default 5),
// alternating which goes first, on the cores this program may run on (pin it
// with taskset), and prints the medians of the pairs' wall and processor
// time ratios (tool / peer, with the range of the wall ratios), the medians
// of the times, job bytes and the largest resident set of each.  The load of
// the machine is printed before and after.
//
//   peer_bench --tool build/tools/qm-print [--gs gs] [--runs N] [--keep DIR]
#include <png.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_pages.h"
#include "pclxl/pclxl_decoder.h"

namespace fs = std::filesystem;

namespace {

constexpr LONG kPageWidth = 4960, kPageHeight = 7016;  // A4 at 600 dpi
LONG g_width = 0, g_height = 0;                        // the printable area: the pages' size

struct Kind {
    const char* name;
    const char* file;  // base name
    int bits;          // 24, 8 or 1
    int pages;
    void (*row)(BYTE*, LONG, LONG, int);  // a row of page N, as drawn for the benchmarks
    const char* ext;   // of the PNM file
};
const Kind kKinds[] = {
    {"24-bit photograph", "photo", 24, 20, bench::PhotoPageRow, ".ppm"},
    {"8-bit grey gradient", "gradient", 8, 20, bench::GradientPageRow, ".pgm"},
    {"1-bit text scan", "scan", 1, 100, bench::ScanPageRow, ".pbm"},
};

// Page N's files: base-NNN.ppm and the like.
fs::path PageFile(const fs::path& dir, const Kind& k, int page, const char* ext) {
    char n[8];
    std::snprintf(n, sizeof n, "-%03d", page);
    return dir / (std::string(k.file) + n + ext);
}

size_t RowBytes(int bits) { return bits == 1 ? (g_width + 7) / 8 : static_cast<size_t>(g_width) * bits / 8; }

// One row of a page in PNM order (RGB; grey; 1-bit with set bits black).
void PnmRow(const Kind& k, int page, LONG y, std::vector<BYTE>& row) {
    k.row(row.data(), y, g_width, page);
    if (k.bits == 24) {
        for (LONG x = 0; x < g_width; ++x) std::swap(row[3 * x], row[3 * x + 2]);
    } else if (k.bits == 1) {
        for (BYTE& b : row) b = static_cast<BYTE>(~b);
        if (g_width % 8) row.back() &= static_cast<BYTE>(0xFF << (8 - g_width % 8));
    }
}

std::string PnmHeader(const Kind& k) {
    const char* magic = k.bits == 24 ? "P6" : k.bits == 8 ? "P5" : "P4";
    return std::string(magic) + "\n" + std::to_string(g_width) + " " + std::to_string(g_height) + "\n" +
           (k.bits == 1 ? "" : "255\n");
}

bool WritePnm(const Kind& k, int page, const fs::path& path) {
    std::ofstream out(path, std::ios::binary);
    std::string h = PnmHeader(k);
    out.write(h.data(), static_cast<std::streamsize>(h.size()));
    std::vector<BYTE> row(RowBytes(k.bits));
    for (LONG y = 0; y < g_height; ++y) {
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
    png_set_IHDR(png, info, static_cast<png_uint_32>(g_width), static_cast<png_uint_32>(g_height), k.bits == 1 ? 1 : 8,
                 k.bits == 24 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<BYTE> row(RowBytes(k.bits));
    for (LONG y = 0; y < g_height; ++y) {
        PnmRow(k, page, y, row);
        if (k.bits == 1)  // PNG grey: set bits white
            for (BYTE& b : row) b = static_cast<BYTE>(~b);
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

// Where a page's picture lies on the sheet, in points from the bottom left:
// the printable area's size, in the middle of the sheet.
struct Placement {
    double x, y, w, h;
};
Placement Placed() {
    const double w = g_width * 72.0 / 600, h = g_height * 72.0 / 600;
    const double pw = kPageWidth * 72.0 / 600, ph = kPageHeight * 72.0 / 600;
    return {(pw - w) / 2, (ph - h) / 2, w, h};
}

// The PostScript that draws each PNM file's pixels, one page a file.
bool WritePs(const Kind& k, const std::vector<fs::path>& pnms, const fs::path& path) {
    std::ofstream out(path);
    const char* space = k.bits == 24 ? "/DeviceRGB" : "/DeviceGray";
    const char* decode = k.bits == 24 ? "[0 1 0 1 0 1]" : k.bits == 8 ? "[0 1]" : "[1 0]";
    const Placement p = Placed();
    out << "%!PS-Adobe-3.0\n"
        << "<< /PageSize [" << kPageWidth * 72.0 / 600 << " " << kPageHeight * 72.0 / 600 << "] >> setpagedevice\n"
        << "[";
    for (const fs::path& pnm : pnms) out << " (" << pnm.string() << ")";
    out << " ] {\n"
        << "  (r) file /f exch def\n"
        << "  f " << PnmHeader(k).size() << " string readstring pop pop\n"
        << "  gsave " << p.x << " " << p.y << " translate " << p.w << " " << p.h << " scale " << space
        << " setcolorspace\n"
        << "  << /ImageType 1 /Width " << g_width << " /Height " << g_height << " /BitsPerComponent "
        << (k.bits == 1 ? 1 : 8) << " /Decode " << decode << " /ImageMatrix [" << g_width << " 0 0 -" << g_height
        << " 0 " << g_height << "] /DataSource f >> image\n"
        << "  grestore showpage f closefile\n"
        << "} forall\n";
    out.close();
    return static_cast<bool>(out);
}

// A PNG file's compressed pixels: its IDAT chunks' data, joined.
bool PngData(const fs::path& png, std::string& data) {
    std::ifstream in(png, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto be32 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
               static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
               static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
               static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
    };
    data.clear();
    for (size_t at = 8; at + 12 <= bytes.size();) {
        const uint32_t length = be32(at);
        if (at + 12 + length > bytes.size()) return false;
        if (bytes.compare(at + 4, 4, "IDAT") == 0) data.append(bytes, at + 8, length);
        at += 12 + length;
    }
    return !data.empty();
}

// A PDF of the PNG pages, each page's picture the PNG file's own compressed
// data: FlateDecode with the PNG predictors reads it as it is.
bool WritePdf(const Kind& k, const std::vector<fs::path>& pngs, const fs::path& path) {
    std::ofstream out(path, std::ios::binary);
    std::vector<std::streamoff> offsets;  // object N at offsets[N - 1]
    auto object = [&](const std::string& body) {
        offsets.push_back(out.tellp());
        out << offsets.size() << " 0 obj\n" << body << "\nendobj\n";
    };
    const size_t pages = pngs.size();
    // 1: catalogue, 2: pages, then per page: page, contents, picture.
    out << "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    object("<< /Type /Catalog /Pages 2 0 R >>");
    std::ostringstream kids;
    for (size_t i = 0; i < pages; ++i) kids << (3 + 3 * i) << " 0 R ";
    object("<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids.str() + "] >>");
    const Placement p = Placed();
    const int colours = k.bits == 24 ? 3 : 1, depth = k.bits == 1 ? 1 : 8;
    for (size_t i = 0; i < pages; ++i) {
        const size_t page = 3 + 3 * i;
        std::ostringstream media;
        media << "[0 0 " << kPageWidth * 72.0 / 600 << " " << kPageHeight * 72.0 / 600 << "]";
        object("<< /Type /Page /Parent 2 0 R /MediaBox " + media.str() + " /Resources << /XObject << /P " +
               std::to_string(page + 2) + " 0 R >> >> /Contents " + std::to_string(page + 1) + " 0 R >>");
        std::ostringstream draw;
        draw << "q " << p.w << " 0 0 " << p.h << " " << p.x << " " << p.y << " cm /P Do Q";
        object("<< /Length " + std::to_string(draw.str().size()) + " >>\nstream\n" + draw.str() + "\nendstream");
        std::string data;
        if (!PngData(pngs[i], data)) return false;
        std::ostringstream head;
        head << "<< /Type /XObject /Subtype /Image /Width " << g_width << " /Height " << g_height
             << " /ColorSpace " << (colours == 3 ? "/DeviceRGB" : "/DeviceGray") << " /BitsPerComponent " << depth
             << " /Filter /FlateDecode /DecodeParms << /Predictor 15 /Colors " << colours << " /BitsPerComponent "
             << depth << " /Columns " << g_width << " >> /Length " << data.size() << " >>\nstream\n";
        offsets.push_back(out.tellp());
        out << offsets.size() << " 0 obj\n" << head.str();
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        out << "\nendstream\nendobj\n";
    }
    const std::streamoff xref = out.tellp();
    out << "xref\n0 " << offsets.size() + 1 << "\n0000000000 65535 f \n";
    for (std::streamoff o : offsets) {
        char line[24];
        std::snprintf(line, sizeof line, "%010lld 00000 n \n", static_cast<long long>(o));
        out << line;
    }
    out << "trailer\n<< /Size " << offsets.size() + 1 << " /Root 1 0 R >>\nstartxref\n" << xref << "\n%%EOF\n";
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

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The runs of one row: tool and peer as pairs.
struct Pairs {
    std::vector<double> toolWall, toolCpu, peerWall, peerCpu, wallRatio, cpuRatio;
    double toolPeak = 0, peerPeak = 0;
    uintmax_t toolBytes = 0, peerBytes = 0;
    bool failed = false;
    void Add(const Measured& tool, const Measured& peer) {
        toolWall.push_back(tool.seconds);
        toolCpu.push_back(tool.cpu);
        peerWall.push_back(peer.seconds);
        peerCpu.push_back(peer.cpu);
        wallRatio.push_back(tool.seconds / peer.seconds);
        cpuRatio.push_back(tool.cpu / peer.cpu);
        toolPeak = std::max(toolPeak, tool.peakMiB);
        peerPeak = std::max(peerPeak, peer.peakMiB);
        toolBytes = tool.bytes;
        peerBytes = peer.bytes;
        failed = failed || tool.status != 0 || peer.status != 0;
    }
};

void PrintLine(const std::string& name, const Pairs& p) {
    const auto [lo, hi] = std::minmax_element(p.wallRatio.begin(), p.wallRatio.end());
    std::printf("| %-30s | %5.2fx | %5.2f-%5.2f | %5.2fx | %7.2f s | %7.2f s | %7.2f s | %7.2f s | %7.2f / %7.2f MB | "
                "%6.1f / %6.1f MiB |%s\n",
                name.c_str(), Median(p.wallRatio), *lo, *hi, Median(p.cpuRatio), Median(p.toolWall), Median(p.peerWall),
                Median(p.toolCpu), Median(p.peerCpu), p.toolBytes / 1e6, p.peerBytes / 1e6, p.toolPeak, p.peerPeak,
                p.failed ? " (a run failed)" : "");
    std::fflush(stdout);
}

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

std::string CoresAllowed() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return "?";
    std::string list;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set)) list += (list.empty() ? "" : ",") + std::to_string(c);
    return list + " (" + std::to_string(CPU_COUNT(&set)) + " cores)";
}

// The printable area, from where the tool puts a picture as wide as the
// sheet and one as tall: each fills the area in one direction.
bool PrintableArea(const std::function<std::vector<std::string>(std::vector<std::string>)>& toolArgs,
                   const fs::path& dir, const fs::path& toolOut) {
    LONG size[2] = {0, 0};
    for (int tall = 0; tall < 2; ++tall) {
        const fs::path probe = dir / (tall ? "probe-tall.pgm" : "probe-wide.pgm");
        const LONG w = tall ? 1 : kPageWidth, h = tall ? kPageHeight : 1;
        std::ofstream(probe, std::ios::binary)
            << "P5\n" << w << " " << h << "\n255\n" << std::string(static_cast<size_t>(w * h), '\x80');
        if (RunOnce(toolArgs({probe.string()}), toolOut).status != 0) return false;
        std::ifstream in(toolOut, std::ios::binary);
        std::vector<uint8_t> job((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The images' extent: each is drawn at the cursor set before it.
        const pxl::Job decoded = pxl::Decode(job);
        long low = -1, high = -1, cursor = 0;
        for (const pxl::Operator& op : decoded.ops) {
            if (op.name == "SetCursor") {
                if (const pxl::Attribute* a = op.Find("Point")) cursor = static_cast<long>(a->value.Int(tall));
            } else if (op.name == "BeginImage") {
                if (const pxl::Attribute* a = op.Find("DestinationSize")) {
                    const long end = cursor + static_cast<long>(a->value.Int(tall));
                    low = low < 0 ? cursor : std::min(low, cursor);
                    high = std::max(high, end);
                }
            }
        }
        size[tall] = low < 0 ? 0 : static_cast<LONG>(high - low);
    }
    g_width = size[0];
    g_height = size[1];
    return g_width > 0 && g_height > 0 && g_width <= kPageWidth && g_height <= kPageHeight;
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
    const fs::path root = dir / "machine";
    const fs::path toolOut = dir / "tool.pxl", peerOut = dir / "peer.pxl";
    auto toolArgs = [&](std::vector<std::string> pictures) {
        std::vector<std::string> a = {tool, "--root", root.string(), "--create", "--paper", "A4", "--out",
                                      toolOut.string()};
        a.insert(a.end(), pictures.begin(), pictures.end());
        return a;
    };
    auto peerArgs = [&](const fs::path& input) {
        return std::vector<std::string>{gs,  "-q", "-dNOSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pxlmono", "-r600",
                                        "-sOutputFile=" + peerOut.string(), input.string()};
    };
    if (!PrintableArea(toolArgs, dir, toolOut)) {
        std::fprintf(stderr, "peer_bench: %s does not print the probe pictures\n", tool.c_str());
        return 1;
    }
    std::printf("Making the pages (A4 at 600 dpi, %ld x %ld pixels: the printable area) in %s\n",
                static_cast<long>(g_width), static_cast<long>(g_height), dir.c_str());
    // A page file is written under another name and renamed when whole, so
    // that a run cut short leaves no half page for --keep to take up; the
    // pages' size is in their folder's name.
    const fs::path pagesDir = dir / ("pages-" + std::to_string(g_width) + "x" + std::to_string(g_height));
    fs::create_directories(pagesDir);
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
    auto pages = [&](const Kind& k, const char* ext) {
        std::vector<fs::path> files;
        for (int page = 0; page < k.pages; ++page) files.push_back(PageFile(pagesDir, k, page, ext));
        return files;
    };
    for (const Kind& k : kKinds) {
        for (int page = 0; page < k.pages; ++page) {
            if (!make(PageFile(pagesDir, k, page, k.ext), [&](const fs::path& p) { return WritePnm(k, page, p); }) ||
                !make(PageFile(pagesDir, k, page, ".png"), [&](const fs::path& p) { return WritePng(k, page, p); }))
                return 1;
        }
        if (!make(pagesDir / (std::string(k.file) + "-pnm.ps"),
                  [&](const fs::path& p) { return WritePs(k, pages(k, k.ext), p); }) ||
            !make(pagesDir / (std::string(k.file) + "-png.pdf"),
                  [&](const fs::path& p) { return WritePdf(k, pages(k, ".png"), p); }))
            return 1;
    }
    // One run of each to warm the caches (and a check that Ghostscript is there).
    const Kind& scan = kKinds[2];
    if (RunOnce(peerArgs(pagesDir / "scan-png.pdf"), peerOut).status != 0) {
        std::fprintf(stderr, "peer_bench: %s does not run (install Debian's ghostscript)\n", gs.c_str());
        return 1;
    }
    RunOnce(toolArgs({PageFile(pagesDir, scan, 0, ".png").string()}), toolOut);

    std::printf("On cores %s; load average before: %s\n", CoresAllowed().c_str(), LoadAverage().c_str());
    std::printf("%d pairs of runs a row (tool and peer one after the other, the first of the pair alternating).\n"
                "Ratios tool / peer: the median of the pairs' ratios (wall: with their range); times: medians;\n"
                "processor time is user + system of all threads; peak memory: the largest resident set.\n\n",
                runs);
    std::printf("| %-30s | %6s | %-11s | %6s | %9s | %9s | %9s | %9s | %-25s | %-25s |\n", "pages", "wall", "wall range",
                "cpu", "tool", "peer", "tool cpu", "peer cpu", "job bytes (tool / peer)", "peak memory (tool / peer)");
    std::printf("|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|\n", std::string(32, '-').c_str(), std::string(8, '-').c_str(),
                std::string(13, '-').c_str(), std::string(8, '-').c_str(), std::string(11, '-').c_str(),
                std::string(11, '-').c_str(), std::string(11, '-').c_str(), std::string(11, '-').c_str(),
                std::string(27, '-').c_str(), std::string(27, '-').c_str());
    for (const Kind& k : kKinds) {
        for (int png = 1; png >= 0; --png) {
            std::vector<std::string> files;
            for (const fs::path& f : pages(k, png ? ".png" : k.ext)) files.push_back(f.string());
            const fs::path peerInput = pagesDir / (std::string(k.file) + (png ? "-png.pdf" : "-pnm.ps"));
            Pairs pairs;
            for (int r = 0; r < runs; ++r) {
                Measured tool1, peer1;
                if (r % 2 == 0) {
                    tool1 = RunOnce(toolArgs(files), toolOut);
                    peer1 = RunOnce(peerArgs(peerInput), peerOut);
                } else {
                    peer1 = RunOnce(peerArgs(peerInput), peerOut);
                    tool1 = RunOnce(toolArgs(files), toolOut);
                }
                pairs.Add(tool1, peer1);
            }
            PrintLine(std::string(k.name) + " x" + std::to_string(k.pages) + (png ? " (PNG)" : " (PNM)"), pairs);
        }
    }
    std::printf("\nLoad average after: %s\n", LoadAverage().c_str());
    if (keep.empty()) {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    return 0;
}
