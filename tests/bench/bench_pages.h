// The benchmarks' test pages, drawn a row at a time: a photograph (24-bit,
// B G R), a scanned page of text (1-bit, set bits white) and a grey gradient
// (8-bit).  Rows of any width; the pages are laid out for A4 at 600 dpi.
// Each kind comes as distinct pages of one document (`page` 0, 1, ...), alike
// in content and compressibility but with their own bytes; page 0 is the
// single page.
#pragma once

#include <algorithm>
#include <cstring>

#include "platform/win32.h"

namespace bench {

// A photograph: smooth light with fine grain, as a scanned or camera picture.
// Later pages have their own grain and light placed elsewhere.
inline void PhotoPageRow(BYTE* row, LONG y, LONG width, int page) {
    unsigned seed = 2166136261u ^ static_cast<unsigned>(y) ^ (2654435769u * static_cast<unsigned>(page));
    const double cx = width * (0.6 - 0.02 * (page % 20)), cy = 3000.0 + 150.0 * (page % 20);
    for (LONG x = 0; x < width; ++x) {
        seed = seed * 1664525u + 1013904223u;
        const int grain = static_cast<int>(seed >> 29) - 4;
        const double dx = x - cx, dy = y - cy;
        const double glow = 180.0 / (1.0 + (dx * dx + dy * dy) / 4.0e6);
        row[3 * x] = static_cast<BYTE>(std::clamp(60 + y / 40 + grain, 0, 255));
        row[3 * x + 1] = static_cast<BYTE>(std::clamp(static_cast<int>(50 + glow * 0.7) + grain, 0, 255));
        row[3 * x + 2] = static_cast<BYTE>(std::clamp(static_cast<int>(70 + glow) + x / 40 + grain, 0, 255));
    }
}

inline void PhotoRow(BYTE* row, LONG y, LONG width) { PhotoPageRow(row, y, width, 0); }

// A scanned page of text: lines of letters made of stems and bars, with the
// ragged stroke edges of a scan, on white.
// Later pages have other letters.
inline void ScanPageRow(BYTE* row, LONG y, LONG width, int page) {
    std::memset(row, 0xFF, static_cast<size_t>(width + 7) / 8);
    const LONG line = y / 100, inLine = y % 100;
    if (inLine < 30 || inLine >= 72 || y < 200 || y > 6600) return;
    const LONG v = inLine - 30;  // 0..41 within the letters
    auto ink = [&](LONG from, LONG to) {
        for (LONG i = std::max<LONG>(from, 0); i < std::min(to, width); ++i)
            row[i / 8] &= static_cast<BYTE>(~(0x80 >> (i % 8)));
    };
    unsigned seed = 977u * static_cast<unsigned>(line) + 1 + 7919u * static_cast<unsigned>(page);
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

inline void ScanRow(BYTE* row, LONG y, LONG width) { ScanPageRow(row, y, width, 0); }

// An 8-bit grey gradient from black at the top left to white at the bottom
// right; later pages have their greys shifted, wrapping from white to black.
inline void GradientPageRow(BYTE* row, LONG y, LONG width, int page) {
    for (LONG x = 0; x < width; ++x)
        row[x] = static_cast<BYTE>((x * 255 / width + y * 255 / 6824) / 2 + 11 * page);
}
inline void GradientRow(BYTE* row, LONG y, LONG width) { GradientPageRow(row, y, width, 0); }

}  // namespace bench
