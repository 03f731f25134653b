#include "sample_document.h"

#include <algorithm>
#include <vector>
#include <string>

using winsim::Widen;

namespace {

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

// One line of text in a face at a size (points), weight, slant and angle
// (tenths of a degree); the font is selected only while the line is drawn.
bool TextLine(HDC hdc, int x, int y, const char16_t* face, int points, bool bold, bool italic, int angle,
              const std::u16string& text)
{
    LOGFONTW lf{};
    lf.lfHeight = -points * GetDeviceCaps(hdc, LOGPIXELSY) / 72;
    lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = italic ? 1 : 0;
    lf.lfEscapement = angle;
    lf.lfOrientation = angle;
    for (size_t i = 0; face[i] && i < 31; ++i) lf.lfFaceName[i] = face[i];
    HFONT font = CreateFontIndirectW(&lf);
    if (!font) return false;
    HGDIOBJ old = SelectObject(hdc, font);
    BOOL ok = TextOutW(hdc, x, y, text.c_str(), static_cast<int>(text.size()));
    SelectObject(hdc, old);
    DeleteObject(font);
    return ok != FALSE;
}

// The first page: the document's title, the settings the job prints with,
// and a frame one inch inside the printable area with its size written in it.
bool CoverPage(HDC hdc, const std::vector<std::u16string>& settings) {
    const int dpi = GetDeviceCaps(hdc, LOGPIXELSX);
    const int w = GetDeviceCaps(hdc, HORZRES), h = GetDeviceCaps(hdc, VERTRES);
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, RGB(0, 0, 0));
    bool ok = TextLine(hdc, dpi * 3 / 2, dpi * 3 / 2, u"Arial", 28, true, false, 0, u"QM sample document");
    int y = dpi * 5 / 2;
    for (const std::u16string& line : settings) {
        ok = TextLine(hdc, dpi * 3 / 2, y, u"Arial", 14, false, false, 0, line) && ok;
        y += dpi / 3;
    }
    y += dpi / 3;
    ok = TextLine(hdc, dpi * 3 / 2, y, u"Arial", 12, false, false, 0,
                  u"Then: text in several faces, line art, pictures.") && ok;
    // The frame, drawn with a 3-dot pen and an empty inside.
    HGDIOBJ oldBrush = SelectObject(hdc, GetStockObject(NULL_BRUSH));
    HPEN pen = CreatePen(PS_SOLID, 3, RGB(0, 0, 0));
    HGDIOBJ oldPen = SelectObject(hdc, pen);
    ok = Rectangle(hdc, dpi, dpi, w - dpi, h - dpi) != FALSE && ok;
    SelectObject(hdc, oldPen);
    SelectObject(hdc, oldBrush);
    DeleteObject(pen);
    const std::u16string size = u"This frame lies one inch inside the printable area of " +
                                Widen(std::to_string(w)) + u" x " + Widen(std::to_string(h)) + u" dots.";
    return TextLine(hdc, dpi * 3 / 2, h - dpi * 3 / 2, u"Arial", 10, false, true, 0, size) && ok;
}

// Text: several faces and sizes, bold and italic, rotated lines, Latin and
// non-Latin characters, and text over a filled background.  Arial text
// prints with the printer's own Arial when the user's font-substitution
// table maps "Arial" to it; the other faces are downloaded.
bool TextPage(HDC hdc)
{
    const int dpi = GetDeviceCaps(hdc, LOGPIXELSX);
    const int left = dpi, line = dpi / 3;
    int y = dpi;
    bool ok = true;
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, RGB(0, 0, 0));
    struct Line {
        const char16_t* face;
        int points;
        bool bold, italic;
        const char16_t* text;
    };
    const Line lines[] = {
        {u"Arial", 12, false, false, u"Arial 12: The quick brown fox jumps over the lazy dog."},
        {u"Arial", 18, true, false, u"Arial Bold 18: substitution table face"},
        {u"Times New Roman", 14, false, true, u"Times New Roman Italic 14: \u00c9l\u00e8ve, na\u00efve, \u00fcber"},
        {u"Times New Roman", 24, true, true, u"Times Bold Italic 24"},
        {u"Courier New", 10, false, false, u"Courier New 10: fixed pitch 0123456789"},
        {u"DejaVu Sans", 16, false, false, u"\u0417\u0434\u0440\u0430\u0432\u0441\u0442\u0432\u0443\u0439 \u03ba\u03cc\u03c3\u03bc\u03b5 \u05e9\u05dc\u05d5\u05dd"},
        {u"DejaVu Sans", 8, false, false, u"Small print, 8 points."},
    };
    for (const Line& l : lines) {
        ok = TextLine(hdc, left, y, l.face, l.points, l.bold, l.italic, 0, l.text) && ok;
        y += line;
    }
    // Rotated text: up the page and slanted.
    ok = TextLine(hdc, left / 2, 8 * dpi, u"Arial", 14, false, false, 900, u"Rotated 90 degrees") && ok;
    ok = TextLine(hdc, 3 * dpi, 8 * dpi, u"Times New Roman", 14, false, false, 300, u"Rotated 30 degrees") && ok;
    // Text over a filled background.
    RECT box = {left, 5 * dpi, left + 4 * dpi, 5 * dpi + dpi / 2};
    SetBkColor(hdc, RGB(200, 220, 255));
    LOGFONTW lf{};
    lf.lfHeight = -20 * dpi / 72;
    const char16_t face[] = u"Arial";
    std::copy(face, face + 6, lf.lfFaceName);
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(hdc, font);
    const std::u16string onImage = u"Text on a background";
    ok = ExtTextOutW(hdc, left + dpi / 8, 5 * dpi + dpi / 8, ETO_OPAQUE, &box, onImage.c_str(),
                     static_cast<UINT>(onImage.size()), nullptr) && ok;
    SelectObject(hdc, old);
    DeleteObject(font);
    return ok;
}

// Selects obj, runs draw, restores the previous object and deletes obj.
template <typename F>
bool With(HDC hdc, HGDIOBJ obj, F draw) {
    if (!obj) return false;
    HGDIOBJ old = SelectObject(hdc, obj);
    bool ok = draw();
    SelectObject(hdc, old);
    DeleteObject(obj);
    return ok;
}

// Line art: strokes of several widths and dash styles, shapes filled with the
// six hatches and a pattern brush, curves, a path, and a drawing clipped to
// two rectangles.
bool LineArtPage(HDC hdc) {
    bool ok = true;
    // Strokes: widths 1 to 24 dots, then the dash styles and a user style.
    const int widths[] = {1, 3, 6, 12, 24};
    for (int i = 0; i < 5; ++i) {
        ok &= With(hdc, CreatePen(PS_SOLID, widths[i], RGB(0, 0, 0)), [&] {
            MoveToEx(hdc, 300, 300 + 100 * i, nullptr);
            return LineTo(hdc, 2100, 300 + 100 * i) != FALSE;
        });
    }
    const int styles[] = {PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT};
    for (int i = 0; i < 4; ++i) {
        ok &= With(hdc, CreatePen(styles[i], 1, RGB(0, 0, 160)), [&] {
            MoveToEx(hdc, 2500, 300 + 100 * i, nullptr);
            return LineTo(hdc, 4300, 300 + 100 * i) != FALSE;
        });
    }
    LOGBRUSH red{BS_SOLID, RGB(200, 0, 0), 0};
    const DWORD user[] = {6, 2, 1, 2};
    ok &= With(hdc, ExtCreatePen(PS_COSMETIC | PS_USERSTYLE, 1, &red, 4, user), [&] {
        MoveToEx(hdc, 2500, 700, nullptr);
        return LineTo(hdc, 4300, 700) != FALSE;
    });
    ok &= With(hdc, CreatePen(PS_DASH, 8, RGB(0, 120, 0)), [&] {
        MoveToEx(hdc, 2500, 800, nullptr);
        return LineTo(hdc, 4300, 800) != FALSE;
    });

    // The six hatches over a tinted band: the band shows through their gaps
    // (a transparent background leaves them unpainted).  Then a pattern
    // brush of an 8 x 8 checker bitmap.
    ok &= With(hdc, CreateSolidBrush(RGB(255, 220, 160)), [&] {
        const RECT band{250, 1250, 4150, 1500};
        return FillRect(hdc, &band, static_cast<HBRUSH>(GetCurrentObject(hdc, OBJ_BRUSH))) != 0;
    });
    SetBkMode(hdc, TRANSPARENT);
    for (int h = HS_HORIZONTAL; h <= HS_DIAGCROSS; ++h) {
        int x = 300 + 650 * h;
        ok &= With(hdc, CreateHatchBrush(h, RGB(0, 0, 200)),
                   [&] { return Rectangle(hdc, x, 1100, x + 550, 1650) != FALSE; });
    }
    SetBkMode(hdc, OPAQUE);
    struct {
        BITMAPINFOHEADER h;
        RGBQUAD colours[2];
        DWORD rows[8];
    } dib{};
    dib.h.biSize = sizeof dib.h;
    dib.h.biWidth = 8;
    dib.h.biHeight = 8;
    dib.h.biPlanes = 1;
    dib.h.biBitCount = 1;
    dib.colours[0] = RGBQUAD{0, 0, 0, 0};
    dib.colours[1] = RGBQUAD{0, 200, 255, 0};
    for (int y = 0; y < 8; ++y) dib.rows[y] = (y / 2) % 2 ? 0x33 : 0xCC;
    ok &= With(hdc, CreateDIBPatternBrushPt(&dib, DIB_RGB_COLORS), [&] {
        const POINT star[] = {{800, 1800}, {1100, 2700}, {350, 2150}, {1250, 2150}, {500, 2700}};
        SetPolyFillMode(hdc, WINDING);
        bool drawn = Polygon(hdc, star, 5) != FALSE;
        SetPolyFillMode(hdc, ALTERNATE);
        return drawn && Rectangle(hdc, 1500, 1800, 2300, 2700) != FALSE;
    });

    // Curves: a Bézier wave, an ellipse and a filled path with a curve.
    ok &= With(hdc, CreatePen(PS_SOLID, 1, RGB(120, 0, 120)), [&] {
        const POINT wave[] = {{2600, 2300}, {2900, 1700}, {3200, 2900}, {3500, 2300},
                              {3800, 1700}, {4100, 2900}, {4400, 2300}};
        return PolyBezier(hdc, wave, 7) != FALSE;
    });
    ok &= With(hdc, CreateSolidBrush(RGB(255, 230, 120)), [&] { return Ellipse(hdc, 300, 3000, 1500, 3800) != FALSE; });
    ok &= With(hdc, CreateHatchBrush(HS_DIAGCROSS, RGB(0, 100, 0)), [&] {
        BeginPath(hdc);
        MoveToEx(hdc, 1800, 3800, nullptr);
        LineTo(hdc, 1800, 3200);
        const POINT arc[] = {{2100, 2800}, {2700, 2800}, {3000, 3200}};
        PolyBezierTo(hdc, arc, 3);
        LineTo(hdc, 3000, 3800);
        CloseFigure(hdc);
        EndPath(hdc);
        return StrokeAndFillPath(hdc) != FALSE;
    });

    // A drawing clipped to two rectangles: a filled ellipse and a fan of lines.
    HRGN clip = CreateRectRgn(600, 4200, 2000, 5200);
    HRGN second = CreateRectRgn(2400, 4600, 4200, 5800);
    CombineRgn(clip, clip, second, RGN_OR);
    SelectClipRgn(hdc, clip);
    ok &= With(hdc, CreateSolidBrush(RGB(180, 220, 255)), [&] { return Ellipse(hdc, 300, 4000, 4500, 6200) != FALSE; });
    for (int i = 0; i <= 12; ++i) {
        MoveToEx(hdc, 2400, 4000, nullptr);
        ok &= LineTo(hdc, 300 + 350 * i, 6200) != FALSE;
    }
    SelectClipRgn(hdc, nullptr);
    DeleteObject(second);
    DeleteObject(clip);
    return ok;
}

}  // namespace

int DrawSampleDocument(HDC hdc, const std::vector<std::u16string>& settings) {
    using PageFn = bool (*)(HDC);
    const PageFn pages[] = {nullptr, TextPage, LineArtPage, ImagePage};
    int n = 0;
    for (PageFn page : pages) {
        if (StartPage(hdc) <= 0) return -1;
        bool ok = page ? page(hdc) : CoverPage(hdc, settings);
        if (EndPage(hdc) <= 0 || !ok) return -1;
        ++n;
    }
    return n;
}
