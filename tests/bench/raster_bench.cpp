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
#include <functional>
#include <string>
#include <vector>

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

// A photograph: smooth light with fine grain, as a scanned or camera picture.
void PhotoRow(BYTE* row, LONG y, LONG width) {
    unsigned seed = 2166136261u ^ static_cast<unsigned>(y);
    for (LONG x = 0; x < width; ++x) {
        seed = seed * 1664525u + 1013904223u;
        const int grain = static_cast<int>(seed >> 29) - 4;
        const double dx = x - width * 0.6, dy = y - 3000.0;
        const double glow = 180.0 / (1.0 + (dx * dx + dy * dy) / 4.0e6);
        row[3 * x] = static_cast<BYTE>(std::clamp(60 + y / 40 + grain, 0, 255));
        row[3 * x + 1] = static_cast<BYTE>(std::clamp(static_cast<int>(50 + glow * 0.7) + grain, 0, 255));
        row[3 * x + 2] = static_cast<BYTE>(std::clamp(static_cast<int>(70 + glow) + x / 40 + grain, 0, 255));
    }
}

// A scanned page of text: lines of letters made of stems and bars, with the
// ragged stroke edges of a scan, on white.
void ScanRow(BYTE* row, LONG y, LONG width) {
    std::memset(row, 0xFF, static_cast<size_t>(width + 7) / 8);
    const LONG line = y / 100, inLine = y % 100;
    if (inLine < 30 || inLine >= 72 || y < 200 || y > 6600) return;
    const LONG v = inLine - 30;  // 0..41 within the letters
    auto ink = [&](LONG from, LONG to) {
        for (LONG i = std::max<LONG>(from, 0); i < std::min(to, width); ++i)
            row[i / 8] &= static_cast<BYTE>(~(0x80 >> (i % 8)));
    };
    unsigned seed = 977u * static_cast<unsigned>(line) + 1;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    unsigned edge = 2654435761u * static_cast<unsigned>(y);
    auto jitter = [&edge] { return edge = edge * 1664525u + 1013904223u, static_cast<LONG>(edge >> 30) - 1; };
    for (LONG x = 200; x < width - 300;) {
        const LONG letters = 2 + static_cast<LONG>(next() % 7);
        for (LONG l = 0; l < letters; ++l) {
            const LONG w = 24 + static_cast<LONG>(next() % 16);
            const unsigned shape = next();
            if (shape & 1) ink(x + jitter(), x + 6 + jitter());                     // left stem
            if (shape & 2) ink(x + w - 6 + jitter(), x + w + jitter());             // right stem
            if ((shape & 4) && v < 7) ink(x + jitter(), x + w + jitter());          // top bar
            if ((shape & 8) && v >= 17 && v < 24) ink(x + jitter(), x + w + jitter());  // middle bar
            if ((shape & 16) && v >= 35) ink(x + jitter(), x + w + jitter());       // bottom bar
            x += w + 8;
        }
        x += 30;
    }
}

// An 8-bit grey gradient from black at the top left to white at the bottom right.
void GradientRow(BYTE* row, LONG y, LONG width) {
    for (LONG x = 0; x < width; ++x) row[x] = static_cast<BYTE>((x * 255 / width + y * 255 / 6824) / 2);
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
    std::vector<ULONG> bw = {0x000000, 0xFFFFFF}, greys;
    for (ULONG i = 0; i < 256; ++i) greys.push_back(i * 0x010101);
    const Page pages[] = {
        {"24-bit photograph", BMF_24BPP, PhotoRow, {}},
        {"1-bit text scan", BMF_1BPP, ScanRow, bw},
        {"8-bit grey gradient", BMF_8BPP, GradientRow, greys},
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
