#include "sample_document.h"

namespace {

// The pages of the sample document.  Each page is started and ended even
// when nothing is drawn on it, so every one of them prints a sheet; the
// drawing calls add their content to these pages as the driver learns them.
bool CoverPage(HDC) { return true; }
bool BodyPage(HDC) { return true; }
bool ClosingPage(HDC) { return true; }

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

    // The six hatches, then a pattern brush of an 8 x 8 checker bitmap.
    for (int h = HS_HORIZONTAL; h <= HS_DIAGCROSS; ++h) {
        int x = 300 + 650 * h;
        ok &= With(hdc, CreateHatchBrush(h, RGB(0, 0, 200)),
                   [&] { return Rectangle(hdc, x, 1100, x + 550, 1650) != FALSE; });
    }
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

int DrawSampleDocument(HDC hdc) {
    using PageFn = bool (*)(HDC);
    const PageFn pages[] = {CoverPage, BodyPage, LineArtPage, ClosingPage};
    int n = 0;
    for (PageFn page : pages) {
        if (StartPage(hdc) <= 0) return -1;
        bool ok = page(hdc);
        if (EndPage(hdc) <= 0 || !ok) return -1;
        ++n;
    }
    return n;
}
