// A picture of a window for people: the window and its children drawn
// plainly (frames, texts, check marks, selections, pictures) into a PNG file.
// Tests assert states, never these pixels.
#include <png.h>

#include <algorithm>
#include <cstdio>

#include "../base/text.h"
#include "internal.h"
#include "resource_access.h"
#include "uidriver.h"

namespace winsim {
namespace {

using ui::Kind;
using ui::WindowPtr;
using ui::ListViewData;
using ui::ListViewRow;

// 5 x 7 glyphs of the printable ASCII characters, one byte per column, the
// lowest bit the top row.
const unsigned char kFont[95][5] = {
    {0x00, 0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x5F, 0x00, 0x00}, {0x00, 0x07, 0x00, 0x07, 0x00},
    {0x14, 0x7F, 0x14, 0x7F, 0x14}, {0x24, 0x2A, 0x7F, 0x2A, 0x12}, {0x23, 0x13, 0x08, 0x64, 0x62},
    {0x36, 0x49, 0x56, 0x20, 0x50}, {0x00, 0x05, 0x03, 0x00, 0x00}, {0x00, 0x1C, 0x22, 0x41, 0x00},
    {0x00, 0x41, 0x22, 0x1C, 0x00}, {0x2A, 0x1C, 0x7F, 0x1C, 0x2A}, {0x08, 0x08, 0x3E, 0x08, 0x08},
    {0x00, 0x50, 0x30, 0x00, 0x00}, {0x08, 0x08, 0x08, 0x08, 0x08}, {0x00, 0x60, 0x60, 0x00, 0x00},
    {0x20, 0x10, 0x08, 0x04, 0x02}, {0x3E, 0x51, 0x49, 0x45, 0x3E}, {0x00, 0x42, 0x7F, 0x40, 0x00},
    {0x72, 0x49, 0x49, 0x49, 0x46}, {0x21, 0x41, 0x49, 0x4D, 0x33}, {0x18, 0x14, 0x12, 0x7F, 0x10},
    {0x27, 0x45, 0x45, 0x45, 0x39}, {0x3C, 0x4A, 0x49, 0x49, 0x31}, {0x41, 0x21, 0x11, 0x09, 0x07},
    {0x36, 0x49, 0x49, 0x49, 0x36}, {0x46, 0x49, 0x49, 0x29, 0x1E}, {0x00, 0x00, 0x14, 0x00, 0x00},
    {0x00, 0x40, 0x34, 0x00, 0x00}, {0x00, 0x08, 0x14, 0x22, 0x41}, {0x14, 0x14, 0x14, 0x14, 0x14},
    {0x00, 0x41, 0x22, 0x14, 0x08}, {0x02, 0x01, 0x59, 0x09, 0x06}, {0x3E, 0x41, 0x5D, 0x59, 0x4E},
    {0x7C, 0x12, 0x11, 0x12, 0x7C}, {0x7F, 0x49, 0x49, 0x49, 0x36}, {0x3E, 0x41, 0x41, 0x41, 0x22},
    {0x7F, 0x41, 0x41, 0x41, 0x3E}, {0x7F, 0x49, 0x49, 0x49, 0x41}, {0x7F, 0x09, 0x09, 0x09, 0x01},
    {0x3E, 0x41, 0x41, 0x51, 0x73}, {0x7F, 0x08, 0x08, 0x08, 0x7F}, {0x00, 0x41, 0x7F, 0x41, 0x00},
    {0x20, 0x40, 0x41, 0x3F, 0x01}, {0x7F, 0x08, 0x14, 0x22, 0x41}, {0x7F, 0x40, 0x40, 0x40, 0x40},
    {0x7F, 0x02, 0x1C, 0x02, 0x7F}, {0x7F, 0x04, 0x08, 0x10, 0x7F}, {0x3E, 0x41, 0x41, 0x41, 0x3E},
    {0x7F, 0x09, 0x09, 0x09, 0x06}, {0x3E, 0x41, 0x51, 0x21, 0x5E}, {0x7F, 0x09, 0x19, 0x29, 0x46},
    {0x26, 0x49, 0x49, 0x49, 0x32}, {0x03, 0x01, 0x7F, 0x01, 0x03}, {0x3F, 0x40, 0x40, 0x40, 0x3F},
    {0x1F, 0x20, 0x40, 0x20, 0x1F}, {0x3F, 0x40, 0x38, 0x40, 0x3F}, {0x63, 0x14, 0x08, 0x14, 0x63},
    {0x03, 0x04, 0x78, 0x04, 0x03}, {0x61, 0x59, 0x49, 0x4D, 0x43}, {0x00, 0x7F, 0x41, 0x41, 0x41},
    {0x02, 0x04, 0x08, 0x10, 0x20}, {0x00, 0x41, 0x41, 0x41, 0x7F}, {0x04, 0x02, 0x01, 0x02, 0x04},
    {0x40, 0x40, 0x40, 0x40, 0x40}, {0x00, 0x01, 0x02, 0x04, 0x00}, {0x20, 0x54, 0x54, 0x78, 0x40},
    {0x7F, 0x28, 0x44, 0x44, 0x38}, {0x38, 0x44, 0x44, 0x44, 0x28}, {0x38, 0x44, 0x44, 0x28, 0x7F},
    {0x38, 0x54, 0x54, 0x54, 0x18}, {0x00, 0x08, 0x7E, 0x09, 0x02}, {0x0C, 0x52, 0x52, 0x52, 0x3E},
    {0x7F, 0x08, 0x04, 0x04, 0x78}, {0x00, 0x44, 0x7D, 0x40, 0x00}, {0x20, 0x40, 0x40, 0x3D, 0x00},
    {0x7F, 0x10, 0x28, 0x44, 0x00}, {0x00, 0x41, 0x7F, 0x40, 0x00}, {0x7C, 0x04, 0x78, 0x04, 0x78},
    {0x7C, 0x08, 0x04, 0x04, 0x78}, {0x38, 0x44, 0x44, 0x44, 0x38}, {0x7C, 0x14, 0x14, 0x14, 0x08},
    {0x08, 0x14, 0x14, 0x18, 0x7C}, {0x7C, 0x08, 0x04, 0x04, 0x08}, {0x48, 0x54, 0x54, 0x54, 0x24},
    {0x04, 0x04, 0x3F, 0x44, 0x24}, {0x3C, 0x40, 0x40, 0x20, 0x7C}, {0x1C, 0x20, 0x40, 0x20, 0x1C},
    {0x3C, 0x40, 0x30, 0x40, 0x3C}, {0x44, 0x28, 0x10, 0x28, 0x44}, {0x0C, 0x50, 0x50, 0x50, 0x3C},
    {0x44, 0x64, 0x54, 0x4C, 0x44}, {0x00, 0x08, 0x36, 0x41, 0x00}, {0x00, 0x00, 0x7F, 0x00, 0x00},
    {0x00, 0x41, 0x36, 0x08, 0x00}, {0x08, 0x04, 0x08, 0x10, 0x08},
};
constexpr int kCharW = 6, kCharH = 8;

constexpr DWORD kFace = 0xF0F0F0, kWhite = 0xFFFFFF, kBlack = 0x000000, kShadow = 0xA0A0A0, kGrey = 0x6D6D6D,
                kDisabledText = 0xA0A0A0, kHighlight = 0x3070D0, kTab = 0xE0E0E0;

class Canvas {
public:
    Canvas(int w, int h) : w_(std::max(w, 1)), h_(std::max(h, 1)), px_(static_cast<size_t>(w_ * h_), kFace) {
        clip_ = {0, 0, w_, h_};
    }
    void SetClip(RECT r) {
        clip_ = {std::max<LONG>(r.left, 0), std::max<LONG>(r.top, 0), std::min<LONG>(r.right, w_),
                 std::min<LONG>(r.bottom, h_)};
    }
    RECT Clip() const { return clip_; }
    void Pixel(int x, int y, DWORD c) {
        if (x < clip_.left || y < clip_.top || x >= clip_.right || y >= clip_.bottom) return;
        px_[static_cast<size_t>(y * w_ + x)] = c;
    }
    void Fill(RECT r, DWORD c) {
        for (LONG y = r.top; y < r.bottom; ++y)
            for (LONG x = r.left; x < r.right; ++x) Pixel(x, y, c);
    }
    void Frame(RECT r, DWORD c) {
        for (LONG x = r.left; x < r.right; ++x) Pixel(x, r.top, c), Pixel(x, r.bottom - 1, c);
        for (LONG y = r.top; y < r.bottom; ++y) Pixel(r.left, y, c), Pixel(r.right - 1, y, c);
    }
    static int TextWidth(const std::u16string& s) { return static_cast<int>(s.size()) * kCharW; }
    void Text(int x, int y, const std::u16string& s, DWORD c) {
        for (char16_t ch : s) {
            if (ch >= 0x20 && ch <= 0x7E) {
                const unsigned char* g = kFont[ch - 0x20];
                for (int col = 0; col < 5; ++col)
                    for (int row = 0; row < 7; ++row)
                        if (g[col] & (1 << row)) Pixel(x + col, y + row, c);
            } else {
                Frame({x, y, x + 5, y + 7}, c);
            }
            x += kCharW;
        }
    }
    // Text placed in a rectangle: 0 left, 1 centre, 2 right; vertically centred.
    void TextIn(RECT r, const std::u16string& s, DWORD c, int align) {
        int tw = TextWidth(s);
        int x = align == 1 ? (r.left + r.right - tw) / 2 : align == 2 ? r.right - tw - 2 : r.left + 2;
        Text(x, (r.top + r.bottom - kCharH) / 2 + 1, s, c);
    }
    bool WritePng(const std::string& path) const {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return false;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png ? png_create_info_struct(png) : nullptr;
        if (!png || !info || setjmp(png_jmpbuf(png))) {
            png_destroy_write_struct(&png, &info);
            std::fclose(f);
            return false;
        }
        png_init_io(png, f);
        png_set_IHDR(png, info, static_cast<png_uint_32>(w_), static_cast<png_uint_32>(h_), 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        std::vector<png_byte> row(static_cast<size_t>(w_) * 3);
        for (int y = 0; y < h_; ++y) {
            for (int x = 0; x < w_; ++x) {
                DWORD c = px_[static_cast<size_t>(y * w_ + x)];
                row[static_cast<size_t>(x) * 3] = static_cast<png_byte>((c >> 16) & 0xFF);
                row[static_cast<size_t>(x) * 3 + 1] = static_cast<png_byte>((c >> 8) & 0xFF);
                row[static_cast<size_t>(x) * 3 + 2] = static_cast<png_byte>(c & 0xFF);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        return std::fclose(f) == 0;
    }

private:
    int w_, h_;
    std::vector<DWORD> px_;
    RECT clip_;
};

void DrawImage(Canvas& c, RECT r, HANDLE image) {
    const ImageObject* img = Image_FromHandle(image);
    if (!img) return;
    for (LONG y = 0; y < img->height; ++y)
        for (LONG x = 0; x < img->width; ++x) {
            size_t i = static_cast<size_t>(y * img->width + x);
            if (i < img->transparent.size() && img->transparent[i]) continue;
            if (i < img->pixels.size()) c.Pixel(r.left + x, r.top + y, img->pixels[i] & 0xFFFFFF);
        }
}

void Raised(Canvas& c, RECT r) {
    c.Fill(r, kFace);
    c.Frame(r, kShadow);
    c.Fill({r.left, r.top, r.right - 1, r.top + 1}, kWhite);
    c.Fill({r.left, r.top, r.left + 1, r.bottom - 1}, kWhite);
}

void Sunken(Canvas& c, RECT r, DWORD fill) {
    c.Fill(r, fill);
    c.Frame(r, kShadow);
}

// The tick of a checked check box.
void CheckMark(Canvas& c, RECT box, DWORD ink) {
    for (int i = 0; i < 6; ++i) {
        c.Pixel(box.left + 3 + i, box.bottom - 4 - (i < 2 ? 2 - i : i - 2), ink);
        c.Pixel(box.left + 3 + i, box.bottom - 5 - (i < 2 ? 2 - i : i - 2), ink);
    }
}

void DrawWindow(Canvas& c, HWND h, POINT origin);

void DrawChildren(Canvas& c, const WindowPtr& w, POINT origin) {
    RECT saved = c.Clip();
    for (HWND k : w->children) {
        c.SetClip(saved);
        DrawWindow(c, k, origin);
    }
    c.SetClip(saved);
}

void DrawSheetFrame(Canvas& c, HWND h, RECT r) {
    int n = SheetHost_PageCount(h), cur = SheetHost_Current(h);
    int x = r.left + 8;
    for (int i = 0; i < n; ++i) {
        std::u16string t = SheetHost_PageTitle(h, i);
        int tw = Canvas::TextWidth(t) + 14;
        RECT tab{x, r.top + 8 + (i == cur ? 0 : 2), x + tw, r.top + 8 + 24};
        c.Fill(tab, i == cur ? kFace : kTab);
        c.Frame(tab, kShadow);
        c.TextIn(tab, t, kBlack, 1);
        x += tw;
    }
    RECT page{r.left + 8, r.top + 31, r.right - 8, r.bottom - 40};
    c.Frame(page, kShadow);
    const char16_t* names[] = {u"OK", u"Cancel", u"Apply", u"Help"};
    int bx = r.right - 8 - 4 * 78;
    for (int i = 0; i < 4; ++i) {
        RECT b{bx + i * 78, r.bottom - 32, bx + i * 78 + 72, r.bottom - 9};
        Raised(c, b);
        bool grey = i == 2 && !SheetHost_ApplyEnabled(h);
        c.TextIn(b, names[i], grey ? kDisabledText : kBlack, 1);
    }
}

void DrawWindow(Canvas& c, HWND h, POINT origin) {
    WindowPtr w = ui::FindQuiet(h);
    if (!w || !(w->style & WS_VISIBLE) || w->kind == Kind::Tooltip) return;
    RECT r{origin.x + w->rect.left, origin.y + w->rect.top, origin.x + w->rect.right, origin.y + w->rect.bottom};
    bool disabled = (w->style & WS_DISABLED) != 0;
    DWORD ink = disabled ? kDisabledText : kBlack;
    c.SetClip({std::max(r.left, c.Clip().left), std::max(r.top, c.Clip().top), std::min(r.right, c.Clip().right),
               std::min(r.bottom, c.Clip().bottom)});
    std::u16string text = Ui_Text(h);
    if (lstrcmpiW(w->className.c_str(), u"SysLink") == 0) text = ui::SysLinkDisplayText(text);
    // What the window's owner drew into it is shown as drawn.
    if (w->surface && w->surface->painted && w->kind != Kind::Dialog && w->kind != Kind::Sheet) {
        for (LONG y = 0; y < w->surface->height; ++y)
            for (LONG x = 0; x < w->surface->width; ++x)
                c.Pixel(r.left + x, r.top + y, w->surface->px[static_cast<size_t>(y * w->surface->width + x)]);
        if (w->kind != Kind::ComboBox) return;
    }
    switch (w->kind) {
    case Kind::Sheet:
        c.Fill(r, kFace);
        DrawSheetFrame(c, h, r);
        DrawChildren(c, w, {r.left, r.top});
        return;
    case Kind::Dialog:
    case Kind::Generic:
        c.Fill(r, kFace);
        // A dialog that painted its background shows it under its controls.
        if (w->kind == Kind::Dialog && w->surface && w->surface->painted)
            for (LONG y = 0; y < w->surface->height; ++y)
                for (LONG x = 0; x < w->surface->width; ++x)
                    c.Pixel(r.left + x, r.top + y, w->surface->px[static_cast<size_t>(y * w->surface->width + x)]);
        DrawChildren(c, w, {r.left, r.top});
        return;
    case Kind::Button:
        switch (w->style & BS_TYPEMASK) {
        case BS_GROUPBOX: {
            c.Frame({r.left, r.top + 4, r.right, r.bottom}, kShadow);
            int tw = Canvas::TextWidth(text);
            c.Fill({r.left + 6, r.top, r.left + 10 + tw, r.top + kCharH + 1}, kFace);
            c.Text(r.left + 8, r.top, text, ink);
            break;
        }
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
        case BS_3STATE:
        case BS_AUTO3STATE:
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON: {
            bool radio = (w->style & BS_TYPEMASK) == BS_RADIOBUTTON || (w->style & BS_TYPEMASK) == BS_AUTORADIOBUTTON;
            int cy = (r.top + r.bottom) / 2;
            RECT box{r.left, cy - 6, r.left + 12, cy + 6};
            if (radio) {
                // A ring, filled in the middle when checked.
                for (int y = 0; y < 12; ++y)
                    for (int x = 0; x < 12; ++x) {
                        int d = (2 * x - 11) * (2 * x - 11) + (2 * y - 11) * (2 * y - 11);
                        if (d <= 121) c.Pixel(box.left + x, box.top + y, d >= 81 ? kShadow : disabled ? kFace : kWhite);
                        if (d <= 25 && w->check == BST_CHECKED) c.Pixel(box.left + x, box.top + y, ink);
                    }
            } else {
                Sunken(c, box, disabled ? kFace : kWhite);
            }
            if (w->check == BST_CHECKED) {
                if (!radio) CheckMark(c, box, ink);
            } else if (w->check == BST_INDETERMINATE) {
                c.Fill({box.left + 3, box.top + 3, box.right - 3, box.bottom - 3}, kShadow);
            }
            c.TextIn({r.left + 16, r.top, r.right, r.bottom}, text, ink, 0);
            break;
        }
        default:
            Raised(c, r);
            if (w->image) DrawImage(c, {r.left + 2, r.top + 2, r.right, r.bottom}, w->image);
            else c.TextIn(r, text, ink, 1);
            break;
        }
        break;
    case Kind::Edit:
        Sunken(c, r, (disabled || (w->style & ES_READONLY)) ? kFace : kWhite);
        c.TextIn({r.left + 1, r.top, r.right - 1, r.bottom}, (w->style & ES_PASSWORD) ? std::u16string(text.size(), u'*')
                                                                                    : text,
                 ink, (w->style & ES_RIGHT) ? 2 : (w->style & ES_CENTER) ? 1 : 0);
        break;
    case Kind::Static: {
        DWORD type = w->style & SS_TYPEMASK;
        if (w->image) DrawImage(c, r, w->image);
        else if (type == SS_ETCHEDHORZ) c.Fill({r.left, r.top, r.right, r.top + 1}, kShadow);
        else if (type == SS_BLACKFRAME || type == SS_GRAYFRAME || type == SS_ETCHEDFRAME) c.Frame(r, kShadow);
        else if (type == SS_BLACKRECT || type == SS_GRAYRECT) c.Fill(r, kShadow);
        else if (type == SS_OWNERDRAW) c.Frame(r, kShadow);
        else if (type <= SS_RIGHT || type == SS_SIMPLE || type == SS_LEFTNOWORDWRAP)
            c.Text(type == SS_CENTER ? (r.left + r.right - Canvas::TextWidth(text)) / 2
                   : type == SS_RIGHT ? r.right - Canvas::TextWidth(text)
                                      : r.left,
                   r.top + 2, text, ink);
        break;
    }
    case Kind::ComboBox: {
        RECT field{r.left, r.top, r.right, std::min<LONG>(r.bottom, r.top + 21)};
        Sunken(c, field, disabled ? kFace : kWhite);
        RECT arrow{field.right - 17, field.top + 1, field.right - 1, field.bottom - 1};
        Raised(c, arrow);
        c.TextIn(arrow, u"v", ink, 1);
        c.TextIn({field.left + 1, field.top, arrow.left, field.bottom}, text, ink, 0);
        break;
    }
    case Kind::ListBox: {
        Sunken(c, r, disabled ? kFace : kWhite);
        LONG y = r.top + 1;
        for (int i = w->topIndex; i < static_cast<int>(w->items.size()) && y < r.bottom - 1; ++i) {
            RECT row{r.left + 1, y, r.right - 1, y + static_cast<LONG>(w->itemHeight)};
            bool sel = i == w->cursel;
            if (sel) c.Fill(row, kHighlight);
            std::u16string t = w->items[static_cast<size_t>(i)].text;
            if (t.empty() && !(w->style & LBS_HASSTRINGS) && (w->style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)))
                t = u"(item " + Widen(std::to_string(i)) + u")";
            c.TextIn(row, t, sel ? kWhite : ink, 0);
            y += static_cast<LONG>(w->itemHeight);
        }
        break;
    }
    case Kind::Progress: {
        Sunken(c, r, kFace);
        long long span = static_cast<long long>(w->pbHigh) - w->pbLow;
        if (span > 0) {
            RECT bar{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
            bar.right = bar.left + static_cast<LONG>((bar.right - bar.left) * (w->pbPos - w->pbLow) / span);
            if (bar.right > bar.left) c.Fill(bar, kHighlight);
        }
        break;
    }
    case Kind::ListView: {
        Sunken(c, r, disabled ? kFace : kWhite);
        if (!w->listView) break;
        const ListViewData& d = *w->listView;
        const RECT inner{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
        const LONG header = (w->style & LVS_NOCOLUMNHEADER) ? 0 : QM_LV_HEADER_HEIGHT;
        const bool boxes = (d.exStyle & LVS_EX_CHECKBOXES) != 0;
        std::vector<LONG> starts;
        LONG x = inner.left - d.scrollX;
        for (size_t i = 0; i < d.widths.size(); ++i) {
            RECT head{std::max(x, inner.left), inner.top, std::min<LONG>(x + d.widths[i], inner.right), inner.top + header};
            if (header && head.right > head.left) {
                Raised(c, head);
                c.TextIn({x + 4, head.top, head.right, head.bottom}, d.headers[i], ink, 0);
            }
            starts.push_back(x);
            x += d.widths[i];
        }
        LONG y = inner.top + header;
        for (size_t i = static_cast<size_t>(std::max(0, d.topIndex)); i < d.rows.size(); ++i, y += QM_LV_ROW_HEIGHT) {
            if (y + QM_LV_ROW_HEIGHT > inner.bottom) break;
            const ListViewRow& row = d.rows[i];
            const bool sel = (row.state & LVIS_SELECTED) != 0;
            if (sel) c.Fill({inner.left, y, inner.right, y + QM_LV_ROW_HEIGHT}, kHighlight);
            for (size_t col = 0; col < row.texts.size() && col < starts.size(); ++col) {
                LONG left = starts[col] + 4;
                if (col == 0 && boxes) {
                    RECT box{starts[0] + 2, y + 2, starts[0] + 14, y + 14};
                    if (box.left >= inner.left) {
                        Sunken(c, box, kWhite);
                        if ((row.state & LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2)) CheckMark(c, box, ink);
                    }
                    left = starts[0] + QM_LV_CHECKBOX_WIDTH + 2;
                }
                c.TextIn({std::max(left, inner.left), y, std::min<LONG>(starts[col] + d.widths[col], inner.right),
                          y + QM_LV_ROW_HEIGHT},
                         row.texts[col], sel ? kWhite : ink, 0);
            }
        }
        break;
    }
    case Kind::UpDown: {
        LONG mid = (r.top + r.bottom) / 2;
        RECT up{r.left, r.top, r.right, mid}, down{r.left, mid, r.right, r.bottom};
        Raised(c, up);
        Raised(c, down);
        c.TextIn(up, u"^", ink, 1);
        c.TextIn(down, u"v", ink, 1);
        break;
    }
    default:
        c.Frame(r, kGrey);
        c.TextIn(r, w->className, kGrey, 1);
        break;
    }
}

}  // namespace

bool Ui_Snapshot(HWND h, const std::string& path) {
    WindowPtr w = ui::FindQuiet(h);
    if (!w) return false;
    int width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
    Canvas c(width, height);
    // Draw as if visible, at the picture's origin.
    DWORD style = w->style;
    w->style |= WS_VISIBLE;
    DrawWindow(c, h, {-w->rect.left, -w->rect.top});
    if (WindowPtr again = ui::FindQuiet(h)) again->style = style;
    return c.WritePng(path);
}

}  // namespace winsim
