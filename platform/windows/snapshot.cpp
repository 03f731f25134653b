// A picture of a window for people: the window and its children drawn
// plainly (frames, texts, check marks, selections, pictures) into a PNG file.
// Tests assert states, never these pixels.
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include "../base/text.h"
#include "../machine/internal.h"
#include "dialogtext.h"
#include "internal.h"
#include "resource_access.h"
#include "uidriver.h"

namespace winsim {
namespace {

using ui::Kind;
using ui::WindowPtr;
using ui::ListViewData;
using ui::ListViewRow;

// Room a control takes besides its text: a check box's or radio button's box
// with the gap after it, the space before a text in its rectangle, a push
// button's edges, a group box's title inset from each end of its frame.
constexpr int kCheckTextLeft = 16, kTextPad = 2, kButtonEdges = 6, kGroupTitleLeft = 8;

// A COLORREF (0x00BBGGRR) as the picture's 0xRRGGBB.
constexpr DWORD Rgb(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

// Colours in the canvas's own 0xRRGGBB form.
constexpr DWORD kFace = 0xF0F0F0, kWhite = 0xFFFFFF, kBlack = 0x000000, kShadow = 0xA0A0A0, kGrey = 0x6D6D6D,
                kDisabledText = 0xA0A0A0, kHighlight = 0x3070D0, kTab = 0xE0E0E0;

// A picture of w_ by h_ pixels held row by row, each pixel 0xRRGGBB, starting in the face colour;
// sizes below 1 become 1. Every write goes through the clip rectangle, which SetClip keeps within
// the picture.
class Canvas {
public:
    Canvas(int w, int h) : w_(std::max(w, 1)), h_(std::max(h, 1)), px_(static_cast<size_t>(w_ * h_), kFace) {
        clip_ = {0, 0, w_, h_};
    }
    // Intersected with the picture's bounds only, not with the previous clip; callers that nest,
    // such as DrawWindow and clipTo, intersect first. A rectangle whose edges cross draws nothing.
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
    // A one-pixel outline inside r: the right and bottom lines sit at r.right - 1 and r.bottom -
    // 1.
    void Frame(RECT r, DWORD c) {
        for (LONG x = r.left; x < r.right; ++x) Pixel(x, r.top, c), Pixel(x, r.bottom - 1, c);
        for (LONG y = r.top; y < r.bottom; ++y) Pixel(r.left, y, c), Pixel(r.right - 1, y, c);
    }
    static int TextWidth(const std::u16string& s) { return DialogText_Width(s); }
    static int LineHeight() { return std::max(DialogText_Metrics().height, 1); }
    // A pixel of ink over what is there, by its coverage (0..255).
    void Blend(int x, int y, DWORD c, int coverage) {
        if (x < clip_.left || y < clip_.top || x >= clip_.right || y >= clip_.bottom) return;
        DWORD& p = px_[static_cast<size_t>(y * w_ + x)];
        DWORD out = 0;
        // Blue, green and red in turn, as shifts 0, 8 and 16.
        for (int shift = 0; shift <= 16; shift += 8) {
            const int under = static_cast<int>((p >> shift) & 0xFF), ink = static_cast<int>((c >> shift) & 0xFF);
            // A rounded mix per channel: a channel of 0xF0 under black ink at coverage 128 gives
            // (240*127 + 0 + 127) / 255 = 120.
            out |= static_cast<DWORD>((under * (255 - coverage) + ink * coverage + 127) / 255) << shift;
        }
        p = out;
    }
    // One line of text with its top-left corner at (x, y); rtl reads it right
    // to left.
    // Pixels within one of the spans (from x) take the colour other.
    void Text(int x, int y, const std::u16string& s, DWORD c, bool rtl = false,
              const std::vector<std::pair<int, int>>& spans = {}, DWORD other = 0) {
        // The context the text drawer hands back to the callback, which captures nothing so it can
        // pass as a plain function pointer; spans are offsets from x.
        struct Ink {
            Canvas* canvas;
            DWORD colour, other;
            int x;
            const std::vector<std::pair<int, int>>* spans;
        } ink{this, c, other, x, &spans};
        DialogText_Draw(s, x, y, rtl,
                        [](void* context, int px, int py, int coverage) {
                            auto* i = static_cast<Ink*>(context);
                            DWORD colour = i->colour;
                            for (const auto& [left, right] : *i->spans)
                                if (px >= i->x + left && px < i->x + right) colour = i->other;
                            i->canvas->Blend(px, py, colour, coverage);
                        },
                        &ink);
    }
    // A text's underline from x, width pixels long, for a line whose top is y.
    void Underline(int x, int y, int width, DWORD c) {
        // A one-pixel line a row below the baseline, whose row is y plus the ascent.
        Fill({x, y + DialogText_Metrics().ascent + 1, x + width, y + DialogText_Metrics().ascent + 2}, c);
    }
    // Text placed in a rectangle: 0 left, 1 centre, 2 right; vertically centred.
    void TextIn(RECT r, const std::u16string& s, DWORD c, int align, bool rtl = false, bool underline = false) {
        int tw = TextWidth(s);
        // For r from 10 to 110 and a 40-pixel text: centred gives x = 40, right gives 110-40-2 =
        // 68, left gives 12.
        int x = align == 1 ? (r.left + r.right - tw) / 2 : align == 2 ? r.right - tw - kTextPad : r.left + kTextPad;
        const int y = (r.top + r.bottom - LineHeight()) / 2;
        Text(x, y, s, c, rtl);
        if (underline && !s.empty()) Underline(x, y, tw, c);
    }
    // The picture as PNG, into memory (false, *why set, when libpng fails),
    // then into the file, written whole.
    bool WritePng(const std::string& path, std::string* why) const {
        std::string bytes;
        // One row of three bytes a pixel, reused for every row.
        std::vector<png_byte> row(static_cast<size_t>(w_) * 3);
        PngOut out{&bytes, {}, {}};
        if (!EncodePng(out, w_, h_, px_.data(), row.data())) {
            if (why) *why = std::string("cannot make the picture: ") + out.message;
            return false;
        }
        if (!WriteFileAtomically(path, bytes)) {
            // Only a failure to write the file takes its reason from errno.
            if (why) *why = std::strerror(errno);
            return false;
        }
        return true;
    }

private:
    // libpng leaves by longjmp on an error: the encoding runs in a function
    // whose frames hold no C++ object that a jump would skip, writing into
    // memory through a callback that throws nothing.
    struct PngOut {
        std::string* bytes;
        char message[160];
        // Set by setjmp in EncodePng; OnError jumps back to it.
        std::jmp_buf jump;
    };
    // Copies the message, cut to 159 characters, and jumps back into EncodePng, which then returns
    // false.
    static void OnError(png_structp png, png_const_charp message) {
        auto* out = static_cast<PngOut*>(png_get_error_ptr(png));
        std::snprintf(out->message, sizeof out->message, "%s", message);
        std::longjmp(out->jump, 1);
    }
    static void OnWarning(png_structp, png_const_charp) {}
    // The bad_alloc is caught here, so no exception crosses libpng's C frames; the failure goes
    // out through png_error instead.
    static void OnWrite(png_structp png, png_bytep data, size_t size) {
        auto* out = static_cast<PngOut*>(png_get_io_ptr(png));
        bool stored = true;
        try {
            out->bytes->append(reinterpret_cast<const char*>(data), size);
        } catch (const std::bad_alloc&) {
            stored = false;
        }
        if (!stored) png_error(png, "not enough memory");
    }
    static void OnFlush(png_structp) {}
    // 8-bit RGB without interlacing, each 0xRRGGBB pixel split into red, green and blue bytes.
    static bool EncodePng(PngOut& out, int w, int h, const DWORD* px, png_byte* row) {
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &out, OnError, OnWarning);
        if (!png) {
            std::snprintf(out.message, sizeof out.message, "not enough memory");
            return false;
        }
        png_infop info = png_create_info_struct(png);
        if (!info) {
            std::snprintf(out.message, sizeof out.message, "not enough memory");
            png_destroy_write_struct(&png, nullptr);
            return false;
        }
        // Nonzero when OnError jumped back here; the structures are freed and the encoding fails.
        if (setjmp(out.jump)) {
            png_destroy_write_struct(&png, &info);
            return false;
        }
        png_set_write_fn(png, &out, OnWrite, OnFlush);
        png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const DWORD c = px[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
                row[static_cast<size_t>(x) * 3] = static_cast<png_byte>((c >> 16) & 0xFF);
                row[static_cast<size_t>(x) * 3 + 1] = static_cast<png_byte>((c >> 8) & 0xFF);
                row[static_cast<size_t>(x) * 3 + 2] = static_cast<png_byte>(c & 0xFF);
            }
            png_write_row(png, row);
        }
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        return true;
    }

    int w_, h_;
    std::vector<DWORD> px_;
    RECT clip_;
};

// Drawn from r's top-left at its own size, limited only by the canvas's clip and not by r. Pixels
// marked transparent are skipped and the top byte of each pixel is dropped; both vectors are
// bounds-checked per pixel.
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

// Face fill and a grey outline, then white lines over the top and left edges, each stopping a
// pixel short of the far corner.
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
    // Two pixels high in each of six columns: the offset from the bottom runs 2, 1, 0, 1, 2, 3, so
    // the tick falls two rows and rises three.
    for (int i = 0; i < 6; ++i) {
        c.Pixel(box.left + 3 + i, box.bottom - 4 - (i < 2 ? 2 - i : i - 2), ink);
        c.Pixel(box.left + 3 + i, box.bottom - 5 - (i < 2 ? 2 - i : i - 2), ink);
    }
}

// A system icon as message boxes show it, in a 32-pixel square: a red disc
// with a white cross (IDI_HAND), a blue one with a white question mark
// (IDI_QUESTION) or "i" (IDI_ASTERISK), a yellow triangle with a black "!"
// (IDI_EXCLAMATION).
void SystemIcon(Canvas& c, RECT r, int icon) {
    constexpr DWORD kRed = 0xD82C2C, kBlue = 0x1F6FC5, kYellow = 0xF5C242;
    // The mark is drawn in a square of the shorter side, starting at r's top-left.
    const int side = std::min<int>(r.right - r.left, r.bottom - r.top);
    const double mid = (side - 1) / 2.0, radius = side / 2.0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const double dx = x - mid, dy = y - mid;
            bool inside, mark;
            DWORD colour, ink = kWhite;
            if (icon == 32515) {
                // The triangle: its point at the top, its base at the bottom.
                inside = y >= 2 && std::abs(dx) <= (y - 2) * 0.58 + 0.5;
                // The bar and dot rows are fixed numbers sized for a 32-pixel square.
                const bool bar = std::abs(dx) <= 1.5 && y >= 10 && y <= 21, dot = std::abs(dx) <= 1.5 && y >= 24 && y <= 27;
                mark = bar || dot;
                colour = kYellow;
                ink = kBlack;
            } else {
                inside = dx * dx + dy * dy <= radius * radius;
                colour = icon == 32513 ? kRed : kBlue;
                if (icon == 32513) {
                    // The cross: two strokes along the diagonals.
                    mark = std::abs(std::abs(dx) - std::abs(dy)) <= 2.0 && std::abs(dx) <= 8 && std::abs(dy) <= 8;
                } else if (icon == 32516) {
                    // The dot from row 7 to 10 and the stem from row 13 to 24.
                    mark = std::abs(dx) <= 1.5 && ((y >= 7 && y <= 10) || (y >= 13 && y <= 24));
                } else {
                    mark = false;
                }
            }
            // Pixels outside the disc or triangle are left as they were; any icon value not
            // handled above gives a plain blue disc.
            if (inside) c.Pixel(r.left + x, r.top + y, mark ? ink : colour);
        }
    // 32514 gets a blue disc with no mark drawn, and its "?" is written over it as centred text.
    if (icon == 32514) c.TextIn({r.left, r.top, r.left + side, r.top + side}, u"?", kWhite, 1);
}

// Where a window's children go: the origin of its client area, its width,
// and whether it is laid out right to left (WS_EX_LAYOUTRTL, which its
// children inherit), so that they are placed from its right edge.
struct Client {
    POINT origin;
    LONG width;
    bool mirrored;
};

void DrawWindow(Canvas& c, HWND h, const Client& parent);

// Each child starts from the parent's clip, so one child's narrowing does not reach its siblings;
// children are drawn in list order, later ones over earlier ones.
void DrawChildren(Canvas& c, const WindowPtr& w, const Client& client) {
    RECT saved = c.Clip();
    for (HWND k : w->children) {
        c.SetClip(saved);
        DrawWindow(c, k, client);
    }
    c.SetClip(saved);
}

// A static control's text from its top edge, in the lines of StaticLines.
void StaticText(Canvas& c, RECT r, const std::u16string& text, DWORD ink, int align, bool rtl, bool wrap) {
    // Lines are stacked from the top edge with no vertical centring; the third line starts at
    // r.top + 2 * LineHeight.
    const std::vector<std::u16string> lines = DialogText_Lines(text, r.right - r.left, wrap);
    const int height = Canvas::LineHeight();
    for (size_t n = 0; n < lines.size(); ++n) {
        const int tw = Canvas::TextWidth(lines[n]);
        const int x = align == 1 ? static_cast<int>(r.left + r.right - tw) / 2 : align == 2 ? r.right - tw : r.left;
        c.Text(x, r.top + static_cast<int>(n) * height, lines[n], ink, rtl);
    }
}

// The text cut to the width with "..." at its end, as a list view shows a
// cell's text that its column is too narrow for.
std::u16string Ellipsised(const std::u16string& text, int width) {
    // Drops one character at a time until the text with "..." fits; if none fits, only "..." is
    // returned.
    if (Canvas::TextWidth(text) <= width) return text;
    std::u16string cut = text;
    while (!cut.empty() && Canvas::TextWidth(cut + u"...") > width) cut.pop_back();
    return cut + u"...";
}

// Left (0) and right (2) alignment change places in a mirrored control.
int Aligned(int align, bool mirrored) { return mirrored && align != 1 ? 2 - align : align; }

// A link control's one line: its links in the link colour and underlined,
// as the control draws them, the rest in the text colour.
void LinkText(Canvas& c, RECT r, const std::u16string& markup, DWORD ink, int align, bool rtl, bool disabled) {
    // The link spans are found by character offsets into the joined plain text. A disabled control
    // gets no link colour and no underline; the text is always one line at the top edge.
    const std::vector<ui::SysLinkPiece> pieces = ui::SysLinkPieces(markup);
    std::u16string text;
    for (const ui::SysLinkPiece& p : pieces) text += p.text;
    const int tw = Canvas::TextWidth(text);
    const int x = align == 2 ? r.right - tw : r.left, y = r.top;
    std::vector<std::pair<int, int>> spans;
    if (!disabled) {
        size_t at = 0;
        for (const ui::SysLinkPiece& p : pieces) {
            if (p.link)
                for (const std::pair<int, int>& span : DialogText_Spans(text, rtl, at, at + p.text.size()))
                    spans.push_back(span);
            at += p.text.size();
        }
    }
    // The system's hot-light COLORREF turned into the picture's 0xRRGGBB form.
    const DWORD link = Rgb(GetSysColor(COLOR_HOTLIGHT));
    c.Text(x, y, text, ink, rtl, spans, link);
    for (const auto& [left, right] : spans) c.Underline(x + left, y, right - left, link);
}

// Each tab is its text width plus 14 pixels, and the current one starts 2 pixels higher in the
// face colour. Four 72-pixel buttons are placed 78 apart, ending 8 from the right: a right edge at
// 420 puts them at 100, 178, 256 and 334. Apply is greyed while the sheet has nothing to apply,
// and Help is always drawn.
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

void DrawWindow(Canvas& c, HWND h, const Client& parent) {
    WindowPtr w = ui::FindQuiet(h);
    // A window without WS_VISIBLE is skipped along with all its children, and a tooltip is never
    // drawn.
    if (!w || !(w->style & WS_VISIBLE) || w->kind == Kind::Tooltip) return;
    const POINT origin = parent.origin;
    RECT r{origin.x + w->rect.left, origin.y + w->rect.top, origin.x + w->rect.right, origin.y + w->rect.bottom};
    // Placed from the parent's right edge: in a 200-pixel client, a child spanning 10 to 60 lands
    // at 140 to 190.
    if (parent.mirrored) {
        r.left = origin.x + parent.width - w->rect.right;
        r.right = origin.x + parent.width - w->rect.left;
    }
    // Mirroring passes down to the children; WS_EX_RTLREADING alone reverses the reading order but
    // not the placement.
    const bool mirrored = parent.mirrored || (w->exStyle & WS_EX_LAYOUTRTL) != 0;
    const bool rtl = mirrored || (w->exStyle & WS_EX_RTLREADING) != 0;
    const Client client{{r.left, r.top}, r.right - r.left, mirrored};
    bool disabled = (w->style & WS_DISABLED) != 0;
    DWORD ink = disabled ? kDisabledText : kBlack;
    // Drawing is limited to the window's rectangle within what the parent allowed.
    c.SetClip({std::max(r.left, c.Clip().left), std::max(r.top, c.Clip().top), std::min(r.right, c.Clip().right),
               std::min(r.bottom, c.Clip().bottom)});
    std::u16string text = Ui_Text(h);
    // SysLink markup is stripped, and buttons and statics without SS_NOPREFIX lose their &
    // prefixes.
    if (lstrcmpiW(w->className.c_str(), u"SysLink") == 0) text = ui::SysLinkDisplayText(text);
    else if (w->kind == Kind::Button || (w->kind == Kind::Static && !(w->style & SS_NOPREFIX)))
        text = DialogText_WithoutPrefix(text);
    // What the window's owner drew into it is shown as drawn.
    // (A list view draws itself: its owner only chose colours and fonts,
    // which the picture takes from the control's last painting.)
    if (w->surface && w->surface->painted && w->kind != Kind::Dialog && w->kind != Kind::Sheet &&
        w->kind != Kind::ListView) {
        for (LONG y = 0; y < w->surface->height; ++y)
            for (LONG x = 0; x < w->surface->width; ++x)
                c.Pixel(r.left + x, r.top + y, w->surface->px[static_cast<size_t>(y * w->surface->width + x)]);
        // What the owner painted replaces the drawing, except for a combo box, whose field is
        // drawn over it below.
        if (w->kind != Kind::ComboBox) return;
    }
    switch (w->kind) {
    case Kind::Sheet:
        c.Fill(r, kFace);
        // The frame comes first, so the pages paint over the page outline.
        DrawSheetFrame(c, h, r);
        DrawChildren(c, w, client);
        return;
    case Kind::Dialog:
    case Kind::Generic:
        c.Fill(r, kFace);
        // A dialog that painted its background shows it under its controls.
        if (w->kind == Kind::Dialog && w->surface && w->surface->painted)
            for (LONG y = 0; y < w->surface->height; ++y)
                for (LONG x = 0; x < w->surface->width; ++x)
                    c.Pixel(r.left + x, r.top + y, w->surface->px[static_cast<size_t>(y * w->surface->width + x)]);
        DrawChildren(c, w, client);
        return;
    case Kind::Button:
        switch (w->style & BS_TYPEMASK) {
        case BS_GROUPBOX: {
            const int line = Canvas::LineHeight();
            // The frame starts half a line down so the title sits across its top line; the title
            // gets a face-coloured backing 2 pixels wider on each side that cuts the line.
            c.Frame({r.left, r.top + line / 2, r.right, r.bottom}, kShadow);
            int tw = Canvas::TextWidth(text);
            const int tx = mirrored ? r.right - kGroupTitleLeft - tw : r.left + kGroupTitleLeft;
            if (!text.empty()) c.Fill({tx - 2, r.top, tx + tw + 2, r.top + line}, kFace);
            c.Text(tx, r.top, text, ink, rtl);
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
            // A 12-pixel box centred on the height, at the left edge or, mirrored, at the right.
            RECT box{r.left, cy - 6, r.left + 12, cy + 6};
            if (mirrored) box = {r.right - 12, cy - 6, r.right, cy + 6};
            if (radio) {
                // A ring, filled in the middle when checked.
                for (int y = 0; y < 12; ++y)
                    for (int x = 0; x < 12; ++x) {
                        // d is four times the squared distance from the centre (5.5, 5.5): the
                        // ring is 81 <= d <= 121, radii 4.5 to 5.5, and the checked dot is d <=
                        // 25, radius 2.5.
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
                // An indeterminate box shows a grey square inset 3 pixels.
                c.Fill({box.left + 3, box.top + 3, box.right - 3, box.bottom - 3}, kShadow);
            }
            // The text leaves kCheckTextLeft pixels for the box, on the side where the box is.
            if (mirrored) c.TextIn({r.left, r.top, r.right - kCheckTextLeft, r.bottom}, text, ink, 2, rtl);
            else c.TextIn({r.left + kCheckTextLeft, r.top, r.right, r.bottom}, text, ink, 0, rtl);
            break;
        }
        default:
            Raised(c, r);
            // A button with an image shows the image, inset 2, instead of its text.
            if (w->image) DrawImage(c, {r.left + 2, r.top + 2, r.right, r.bottom}, w->image);
            else c.TextIn(r, text, ink, 1, rtl);
            break;
        }
        break;
    case Kind::Edit:
        Sunken(c, r, (disabled || (w->style & ES_READONLY)) ? kFace : kWhite);
        // A password edit shows one '*' a character.
        c.TextIn({r.left + 1, r.top, r.right - 1, r.bottom}, (w->style & ES_PASSWORD) ? std::u16string(text.size(), u'*')
                                                                                    : text,
                 ink, Aligned((w->style & ES_RIGHT) ? 2 : (w->style & ES_CENTER) ? 1 : 0, mirrored), rtl);
        break;
    case Kind::Static: {
        DWORD type = w->style & SS_TYPEMASK;
        // The first matching case wins: an image, then a system icon, then the rectangle and frame
        // types; the plain text types 0 to SS_RIGHT come last.
        if (w->image) DrawImage(c, r, w->image);
        else if (type == SS_ICON && w->systemIcon) SystemIcon(c, r, w->systemIcon);
        else if (type == SS_WHITERECT) c.Fill(r, kWhite);
        else if (type == SS_ETCHEDHORZ) c.Fill({r.left, r.top, r.right, r.top + 1}, kShadow);
        else if (type == SS_BLACKFRAME || type == SS_GRAYFRAME || type == SS_ETCHEDFRAME) c.Frame(r, kShadow);
        else if (type == SS_BLACKRECT || type == SS_GRAYRECT) c.Fill(r, kShadow);
        else if (type == SS_OWNERDRAW) c.Frame(r, kShadow);
        else if (lstrcmpiW(w->className.c_str(), u"SysLink") == 0)
            LinkText(c, r, Ui_Text(h), ink, Aligned(0, mirrored), rtl, disabled);
        else if (type <= SS_RIGHT || type == SS_SIMPLE || type == SS_LEFTNOWORDWRAP) {
            const int align = Aligned(type == SS_CENTER ? 1 : type == SS_RIGHT ? 2 : 0, mirrored);
            StaticText(c, r, text, ink, align, rtl, type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT);
        }
        break;
    }
    case Kind::ComboBox: {
        // Only the closed field, at most 21 pixels high, is drawn; no list below it.
        RECT field{r.left, r.top, r.right, std::min<LONG>(r.bottom, r.top + 21)};
        Sunken(c, field, disabled ? kFace : kWhite);
        RECT arrow{field.right - 17, field.top + 1, field.right - 1, field.bottom - 1};
        if (mirrored) arrow = {field.left + 1, field.top + 1, field.left + 17, field.bottom - 1};
        Raised(c, arrow);
        c.TextIn(arrow, u"v", ink, 1);
        if (mirrored) c.TextIn({arrow.right, field.top, field.right - 1, field.bottom}, text, ink, 2, rtl);
        else c.TextIn({field.left + 1, field.top, arrow.left, field.bottom}, text, ink, 0, rtl);
        break;
    }
    case Kind::ListBox: {
        Sunken(c, r, disabled ? kFace : kWhite);
        LONG y = r.top + 1;
        // Rows start at topIndex and stop once a row would begin at the inner bottom; a last row
        // that runs past it is cut by the clip. An owner-drawn box without strings shows "(item
        // N)" for an empty text.
        for (int i = w->topIndex; i < static_cast<int>(w->items.size()) && y < r.bottom - 1; ++i) {
            RECT row{r.left + 1, y, r.right - 1, y + static_cast<LONG>(w->itemHeight)};
            bool sel = i == w->cursel;
            if (sel) c.Fill(row, kHighlight);
            std::u16string t = w->items[static_cast<size_t>(i)].text;
            if (t.empty() && !(w->style & LBS_HASSTRINGS) && (w->style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)))
                t = u"(item " + Widen(std::to_string(i)) + u")";
            c.TextIn(row, t, sel ? kWhite : ink, Aligned(0, mirrored), rtl);
            y += static_cast<LONG>(w->itemHeight);
        }
        break;
    }
    case Kind::Progress: {
        Sunken(c, r, kFace);
        // In long long so high minus low cannot overflow; a range of zero or less draws no bar.
        long long span = static_cast<long long>(w->pbHigh) - w->pbLow;
        if (span > 0) {
            // A mirrored bar fills from its right edge.
            RECT bar{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
            // With range 0..100, position 25 and a 96-pixel bar, 96*25/100 = 24 pixels are filled.
            const LONG filled = static_cast<LONG>((bar.right - bar.left) * (w->pbPos - w->pbLow) / span);
            if (mirrored) bar.left = bar.right - filled;
            else bar.right = bar.left + filled;
            if (bar.right > bar.left) c.Fill(bar, kHighlight);
        }
        break;
    }
    case Kind::ListView: {
        Sunken(c, r, disabled ? kFace : kWhite);
        if (!w->listView) break;
        const ListViewData& d = *w->listView;
        const RECT inner{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
        // No header band with LVS_NOCOLUMNHEADER.
        const LONG header = (w->style & LVS_NOCOLUMNHEADER) ? 0 : QM_LV_HEADER_HEIGHT;
        const bool boxes = (d.exStyle & LVS_EX_CHECKBOXES) != 0;
        // Columns are laid out from the left edge, and from the right one in
        // a mirrored list: each rectangle is placed, then turned round.
        auto placed = [&](RECT q) {
            if (!mirrored) return q;
            // Reflected across inner: for inner 0..200, a rectangle 10..60 becomes 140..190.
            return RECT{inner.left + inner.right - q.right, q.top, inner.left + inner.right - q.left, q.bottom};
        };
        // Narrows the clip to q within the current one and returns the old clip for the caller to
        // restore.
        auto clipTo = [&](RECT q) {
            const RECT saved = c.Clip();
            c.SetClip({std::max(q.left, saved.left), std::max(q.top, saved.top), std::min(q.right, saved.right),
                       std::min(q.bottom, saved.bottom)});
            return saved;
        };
        std::vector<LONG> starts;
        // Columns start scrollX left of the inner edge. starts keeps the unclipped left edges,
        // while the header rectangles are cut to inner.
        LONG x = inner.left - d.scrollX;
        for (size_t i = 0; i < d.widths.size(); ++i) {
            RECT head{std::max(x, inner.left), inner.top, std::min<LONG>(x + d.widths[i], inner.right), inner.top + header};
            if (header && head.right > head.left) {
                Raised(c, placed(head));
                const RECT saved = clipTo(placed(head));
                c.TextIn(placed({x + 4, head.top, head.right, head.bottom}),
                         Ellipsised(d.headers[i], head.right - x - 4 - 2 * kTextPad), ink, Aligned(0, mirrored), rtl);
                c.SetClip(saved);
            }
            starts.push_back(x);
            x += d.widths[i];
        }
        LONG y = inner.top + header;
        // Rows from topIndex, with a negative one taken as 0; drawing stops at the first row that
        // would not fit whole.
        for (size_t i = static_cast<size_t>(std::max(0, d.topIndex)); i < d.rows.size(); ++i, y += QM_LV_ROW_HEIGHT) {
            if (y + QM_LV_ROW_HEIGHT > inner.bottom) break;
            const ListViewRow& row = d.rows[i];
            const bool sel = (row.state & LVIS_SELECTED) != 0;
            if (sel) c.Fill({inner.left, y, inner.right, y + QM_LV_ROW_HEIGHT}, kHighlight);
            // A row's texts beyond the known columns are not drawn.
            for (size_t col = 0; col < row.texts.size() && col < starts.size(); ++col) {
                LONG left = starts[col] + 4;
                if (col == 0 && boxes) {
                    // A 12-pixel box 2 pixels into the first column, skipped once scrolling puts
                    // it left of the inner edge; state image 2 shows it ticked.
                    RECT box{starts[0] + 2, y + 2, starts[0] + 14, y + 14};
                    if (box.left >= inner.left) {
                        Sunken(c, placed(box), kWhite);
                        if ((row.state & LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2)) CheckMark(c, placed(box), ink);
                    }
                    // The first column's text starts after the check box's width.
                    left = starts[0] + QM_LV_CHECKBOX_WIDTH + 2;
                }
                // A text wider than its column ends in "..." within it.
                const RECT cell{std::max(left, inner.left), y,
                                std::min<LONG>(starts[col] + d.widths[col], inner.right), y + QM_LV_ROW_HEIGHT};
                if (cell.right <= cell.left) continue;
                const RECT saved = clipTo(placed(cell));
                DWORD cellInk = sel ? kWhite : ink;
                bool underline = false;
                if (col < row.looks.size()) {
                    // A cell's own colour applies only when the row is not selected and the
                    // control not disabled; selected rows keep white.
                    if (!sel && !disabled) cellInk = Rgb(row.looks[col].colour);
                    underline = row.looks[col].underline;
                }
                c.TextIn(placed(cell), Ellipsised(row.texts[col], cell.right - cell.left - 2 * kTextPad), cellInk,
                         Aligned(0, mirrored), rtl, underline);
                c.SetClip(saved);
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

namespace {

// needed is the width the text takes, or -1 for no width check, and each entry holds the id, text,
// needed and available sizes. A tall static whose wrapped lines fit the width but not the height
// is reported with the line total and the height, marked true. A hidden window and all its
// children are skipped, and an empty text is never reported.
void CollectOverflows(HWND h, std::vector<TextOverflow>& out) {
    WindowPtr w = ui::FindQuiet(h);
    if (!w || !(w->style & WS_VISIBLE)) return;
    const int width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
    std::u16string text = Ui_Text(h);
    int needed = -1;
    if (lstrcmpiW(w->className.c_str(), u"SysLink") == 0) {
        // A link's text without its markup, on one line while the control
        // is lower than two.
        text = ui::SysLinkDisplayText(text);
        // A link is checked only while it is lower than two lines.
        if (height < 2 * Canvas::LineHeight()) needed = Canvas::TextWidth(text);
    } else if (w->kind == Kind::Button && !w->image) {
        text = DialogText_WithoutPrefix(text);
        const int tw = Canvas::TextWidth(text);
        switch (w->style & BS_TYPEMASK) {
        case BS_GROUPBOX: needed = tw + 2 * kGroupTitleLeft; break;
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
        case BS_3STATE:
        case BS_AUTO3STATE:
        case BS_RADIOBUTTON:
        // A 50-pixel text beside a box needs 16 + 2 + 50 = 68 pixels.
        case BS_AUTORADIOBUTTON: needed = kCheckTextLeft + kTextPad + tw; break;
        case BS_PUSHBUTTON:
        case BS_DEFPUSHBUTTON: needed = tw + kButtonEdges; break;
        // An owner-drawn button (a skin button) centres its caption on one
        // line between margins of its own.
        case BS_OWNERDRAW: needed = tw + 2 * kTextPad; break;
        default: break;
        }
    } else if (w->kind == Kind::Static && !w->image) {
        const DWORD type = w->style & SS_TYPEMASK;
        if (type <= SS_RIGHT || type == SS_SIMPLE || type == SS_LEFTNOWORDWRAP) {
            if (!(w->style & SS_NOPREFIX)) text = DialogText_WithoutPrefix(text);
            if (height < 2 * Canvas::LineHeight()) {
                needed = Canvas::TextWidth(text);
            } else {
                // A taller static: its lines, wrapped as the picture draws
                // them, each within its width and all within its height.
                const bool wrap = type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT;
                const std::vector<std::u16string> lines = DialogText_Lines(text, width, wrap);
                for (const std::u16string& line : lines) needed = std::max(needed, Canvas::TextWidth(line));
                const int tall = static_cast<int>(lines.size()) * Canvas::LineHeight();
                // needed is reset to -1 so the same static is not also reported for width; a line
                // wider than the width is reported as a width overflow instead.
                if (needed <= width && tall > height && !text.empty()) {
                    out.push_back({static_cast<int>(w->id), text, tall, height, true});
                    needed = -1;
                }
            }
        }
    }
    if (needed > width && !text.empty()) out.push_back({static_cast<int>(w->id), text, needed, width});
    for (HWND k : w->children) CollectOverflows(k, out);
}

}  // namespace

// Starts at the window's children, so the window's own caption is never checked; entries come
// depth-first in child order.
std::vector<TextOverflow> Ui_TextOverflows(HWND h) {
    std::vector<TextOverflow> out;
    if (WindowPtr w = ui::FindQuiet(h))
        for (HWND k : w->children) CollectOverflows(k, out);
    return out;
}

bool Ui_Snapshot(HWND h, const std::string& path, std::string* why) {
    WindowPtr w = ui::FindQuiet(h);
    if (!w) {
        if (why) *why = "there is no such window";
        return false;
    }
    int width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
    // The picture has the window's own size, and the window is drawn at its top-left by offsetting
    // with minus its rect origin.
    Canvas c(width, height);
    // Draw as if visible, at the picture's origin.
    DWORD style = w->style;
    // Set for the drawing only, so a hidden window can still be pictured; its children still need
    // their own WS_VISIBLE.
    w->style |= WS_VISIBLE;
    DrawWindow(c, h, Client{{-w->rect.left, -w->rect.top}, 0, false});
    // The old style is put back before the file is written, so a failed write leaves it unchanged.
    if (WindowPtr again = ui::FindQuiet(h)) again->style = style;
    return c.WritePng(path, why);
}

}  // namespace winsim
