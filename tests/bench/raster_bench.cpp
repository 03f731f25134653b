// raster_bench: figures of the image writer for three full A4 pages at
// 600 dpi (a 24-bit photograph, a 1-bit text scan, an 8-bit grey gradient):
// the median milliseconds a page over several runs, the output bytes a page,
// the ratio of that time to a plain copy of the same source bytes measured in
// the same run, and the memory the raster path holds.
//
//   raster_bench [--runs N] [--page 1-4]
//
// Pages go through the writer as DrvCopyBits hands them over: the engine
// bitmap of the page, its colour translation, the job's output buffer (whose
// bytes are counted and dropped).  The job prints in grey as the product's
// settings do; the photograph is measured once more on a colour job.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_pages.h"
#include "pcl6/gdi/nt/bitblt.h"
#include "pcl6/gdi/pdev.h"
#include "platform/win32.h"

namespace {

using Clock = std::chrono::steady_clock;

// The output route: counts the bytes the buffer writes out.
struct CountingRoute : winsim::HandleObject {
    size_t bytes = 0;
    const char* Kind() const override { return "bench-count"; }
    BOOL Write(LPCVOID, DWORD length, LPDWORD done) override {
        bytes += length;
        if (done) *done = length;
        return TRUE;
    }
};

CountingRoute* g_route = nullptr;

PDEV* NewPdev(bool colour) {
    static HANDLE route = nullptr;
    if (!route) {
        g_route = new CountingRoute;
        route = winsim::Handle_Register(g_route);
    }
    auto* pdev = new PDEV();
    pdev->geometry = PAPERGEOMETRY{4960, 7016, 96, 96, 96, 96};  // A4 at 600 dpi
    pdev->orientation = DMORIENT_PORTRAIT;
    pdev->job.placement.geometry = pdev->geometry;
    pdev->job.placement.kx = pdev->job.placement.ky = 1;
    pdev->job.placement.dCellScale = pdev->job.placement.dBookletScale = 1;
    RENDERDEVMODE& rm = pdev->job.rmJob;
    rm.dmPublic.dmColor = colour ? DMCOLOR_COLOR : DMCOLOR_MONOCHROME;
    rm.dmPrivate.dwRenderOptions = 0x8C;
    rm.dmPrivate.dwImageScalePercentX = rm.dmPrivate.dwImageScalePercentY = 100;
    rm.dmPrivate.dwImageRatioLimit = 100;
    rm.dmPrivate.bNupNum = 1;
    pdev->job.spool.cbBuffer = SPOOL_BUFFER_SIZE;
    pdev->job.spool.dwFlags = SPF_TEMPFILE;
    pdev->job.spool.hTempFile = route;
    return pdev;
}

struct Page {
    const char* name;
    ULONG format;
    std::function<void(BYTE* row, LONG y, LONG width)> fill;
    std::vector<ULONG> palette;  // indexed formats
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double PeakRssMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0;
}

struct Result {
    double ms, copyMs;
    size_t bytes;
    size_t peak;
    LONG rowBytes;
};

Result Measure(const Page& page, bool colour, int runs) {
    const LONG width = 4960 - 192, height = 7016 - 192;  // the printable page
    HSURF h = reinterpret_cast<HSURF>(
        EngCreateBitmap(SIZEL{width, height}, 0, page.format, BMF_TOPDOWN, nullptr));
    SURFOBJ* so = EngLockSurface(h);
    for (LONG y = 0; y < height; ++y) page.fill(static_cast<BYTE*>(so->pvScan0) + static_cast<size_t>(y) * so->lDelta, y, width);
    winsim::XlateObject xlate = page.palette.empty() ? winsim::XlateObject::SwapRedBlue()
                                                     : winsim::XlateObject::Table(page.palette);
    std::vector<BYTE> copy(so->cjBits);
    std::vector<double> times, copies;
    Result r{};
    r.rowBytes = so->lDelta;
    for (int i = 0; i < runs; ++i) {
        // The plain copy of the same bytes, in the same run.
        auto c0 = Clock::now();
        std::memcpy(copy.data(), so->pvBits, so->cjBits);
        auto c1 = Clock::now();
        copies.push_back(std::chrono::duration<double, std::milli>(c1 - c0).count());

        PDEV* pdev = NewPdev(colour);
        const size_t before = g_route->bytes;
        POINTL at{0, 0};
        RECTL dest{0, 0, width, height};
        auto t0 = Clock::now();
        BitBlt_Dispatch(pdev, nullptr, so, width, height, &at, &dest, xlate.Get());
        Spool_Flush(pdev);
        auto t1 = Clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        r.bytes = g_route->bytes - before;
        r.peak = std::max(r.peak, pdev->job.blt.cbPeak);
        if (pdev->job.blt.cbInUse) std::fprintf(stderr, "%s: %zu bytes left in use\n", page.name, pdev->job.blt.cbInUse);
        delete pdev;
    }
    volatile BYTE keep = copy[copy.size() / 2];
    (void)keep;
    EngUnlockSurface(so);
    EngDeleteSurface(h);
    r.ms = Median(times);
    r.copyMs = Median(copies);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 7, only = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--runs" && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else if (std::string(argv[i]) == "--page" && i + 1 < argc) {
            only = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: raster_bench [--runs N] [--page 1-4]\n");
            return 2;
        }
    }
    if (runs < 1) runs = 1;
    // A machine of its own in a temporary folder, removed at the end.
    char rootTemplate[] = "/tmp/raster_bench.XXXXXX";
    if (!mkdtemp(rootTemplate) || !winsim::Machine_Create(std::string(rootTemplate) + "/machine")) {
        std::fprintf(stderr, "raster_bench: cannot make a machine in a temporary folder\n");
        return 1;
    }
    struct RemoveRoot {
        std::string dir;
        ~RemoveRoot() {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    } removeRoot{rootTemplate};
    std::vector<ULONG> bw = {0x000000, 0xFFFFFF}, greys;
    for (ULONG i = 0; i < 256; ++i) greys.push_back(i * 0x010101);
    const Page pages[] = {
        {"24-bit photograph", BMF_24BPP, bench::PhotoRow, {}},
        {"1-bit text scan", BMF_1BPP, bench::ScanRow, bw},
        {"8-bit grey gradient", BMF_8BPP, bench::GradientRow, greys},
    };
    std::printf("A4 at 600 dpi, 4768 x 6824 pixels a page, median of %d runs\n", runs);
    std::printf("%-32s %10s %12s %10s %8s %12s\n", "page", "ms/page", "bytes/page", "copy ms", "ratio",
                "raster peak");
    struct Line {
        const Page* page;
        bool colour;
    } lines[] = {{&pages[0], false}, {&pages[1], false}, {&pages[2], false}, {&pages[0], true}};
    int number = 0;
    for (const Line& l : lines) {
        if (only && ++number != only) continue;
        Result r = Measure(*l.page, l.colour, runs);
        std::string name = std::string(l.page->name) + (l.colour ? " (colour job)" : " (grey job)");
        std::printf("%-32s %10.1f %12zu %10.2f %7.1fx %7zu B = %.1f rows\n", name.c_str(), r.ms, r.bytes, r.copyMs,
                    r.ms / r.copyMs, r.peak, static_cast<double>(r.peak) / r.rowBytes);
    }
    std::printf("peak resident memory of the process: %.1f MB (the page bitmaps and their copies included)\n",
                PeakRssMb());
    return 0;
}
