#include "sample_document.h"

#include <algorithm>
#include <vector>

namespace {

// The pages of the sample document.  Each page is started and ended even
// when nothing is drawn on it, so every one of them prints a sheet; the
// drawing calls add their content to these pages as the driver learns them.
bool CoverPage(HDC) { return true; }
bool BodyPage(HDC) { return true; }
bool ClosingPage(HDC) { return true; }

// A page of pictures: a photograph-like colour gradient, a 1-bit area like a
// scanned page of text, and a mirrored copy of the photograph at half size.
bool ImagePage(HDC hdc) {
    const LONG w = 1200, h = 800;
    std::vector<BYTE> photo(static_cast<size_t>(w) * 3 * h);
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x) {
            BYTE* p = photo.data() + (static_cast<size_t>(h - 1 - y) * w + x) * 3;  // bottom-up rows
            const double dx = x - w * 0.6, dy = y - h * 0.4;
            const double glow = 255.0 / (1.0 + (dx * dx + dy * dy) / 90000.0);
            p[0] = static_cast<BYTE>(80 + 175 * y / h);                    // blue: sky towards the bottom
            p[1] = static_cast<BYTE>(std::min(255.0, 40 + glow * 0.8));    // green
            p[2] = static_cast<BYTE>(std::min(255.0, 60 + glow + x / 12));  // red
        }
    BITMAPINFO photoInfo{};
    photoInfo.bmiHeader = {sizeof(BITMAPINFOHEADER), w, h, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    if (StretchDIBits(hdc, 300, 300, w, h, 0, 0, w, h, photo.data(), &photoInfo, DIB_RGB_COLORS, SRCCOPY) != h)
        return false;

    // Lines of "words": dark blocks of varying width with ragged edges.
    const LONG tw = 3200, th = 1200, stride = tw / 8;
    std::vector<BYTE> scan(static_cast<size_t>(stride) * th, 0xFF);
    unsigned seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    for (LONG line = 0; line * 100 + 60 < th; ++line)
        for (LONG x = 40; x < tw - 40;) {
            const LONG word = 60 + static_cast<LONG>(next() % 300);
            for (LONG y = line * 100 + 30; y < line * 100 + 70; ++y)
                for (LONG i = x; i < std::min(x + word, tw - 40); ++i)
                    if (next() % 8)  // ink with a few specks missing
                        scan[static_cast<size_t>(y) * stride + i / 8] &= static_cast<BYTE>(~(0x80 >> (i % 8)));
            x += word + 30 + static_cast<LONG>(next() % 30);
        }
    std::vector<BYTE> scanInfo(sizeof(BITMAPINFOHEADER) + 2 * sizeof(RGBQUAD));
    auto* si = reinterpret_cast<BITMAPINFO*>(scanInfo.data());
    si->bmiHeader = {sizeof(BITMAPINFOHEADER), tw, -th, 1, 1, BI_RGB, 0, 0, 0, 2, 0};
    si->bmiColors[0] = RGBQUAD{0, 0, 0, 0};
    reinterpret_cast<RGBQUAD*>(scanInfo.data() + sizeof(BITMAPINFOHEADER))[1] = RGBQUAD{255, 255, 255, 0};
    if (StretchDIBits(hdc, 300, 1300, tw, th, 0, 0, tw, th, scan.data(), si, DIB_RGB_COLORS, SRCCOPY) != th)
        return false;

    // The photograph again, mirrored and at half size.
    return StretchDIBits(hdc, 2000 + w / 2, 2700, -w / 2, h / 2, 0, 0, w, h, photo.data(), &photoInfo,
                         DIB_RGB_COLORS, SRCCOPY) == h;
}

}  // namespace

int DrawSampleDocument(HDC hdc) {
    using PageFn = bool (*)(HDC);
    const PageFn pages[] = {CoverPage, BodyPage, ImagePage, ClosingPage};
    int n = 0;
    for (PageFn page : pages) {
        if (StartPage(hdc) <= 0) return -1;
        bool ok = page(hdc);
        if (EndPage(hdc) <= 0 || !ok) return -1;
        ++n;
    }
    return n;
}
