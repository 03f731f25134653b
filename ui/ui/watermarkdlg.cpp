// The text watermark dialog (646), the image watermark dialog (647), the
// preview both draw, and the font families of the face list.
#include "watermarkdlg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "controls.h"
#include "lang.h"
#include "pageframe.h"
#include "pagehelp.h"
#include "pages.h"
#include "papercaps.h"
#include "sheet.h"
#include "watermark.h"
#include "watermarklist.h"

namespace {

// Zero-fills all `cells` of `out`, then copies at most `max` characters and never more than `cells
// - 1`. It stops at a null `text` or at the text's terminator, so the result is always terminated.
// Example: cells 32 and max 31 with a 40-character text keep the first 31 characters. With cells
// 0, nothing is written at all.
void CopyText(WCHAR* out, size_t cells, const WCHAR* text, size_t max) {
    std::memset(out, 0, cells * sizeof(WCHAR));
    for (size_t i = 0; i < max && i + 1 < cells && text && text[i]; ++i) out[i] = text[i];
}
// The default `max` of N - 1 fills the whole field but its last cell, which CopyText keeps as the
// terminator.
template <size_t N>
void SetField(WCHAR (&field)[N], const WCHAR* text, size_t max = N - 1) {
    CopyText(field, N, text, max);
}

// Falls back to built-in record 0 when there are no settings or the "WatermarkData" feature can't
// be read. Either way the record goes through WatermarkRecord_EndTexts before it is returned.
WatermarkRecord CurrentRecord(SheetContext* ctx) {
    WatermarkRecord r{};
    if (!ctx || FAILED(Devmode_GetFeature(ctx, "WatermarkData", &r, sizeof r))) r = Watermark_BuiltIn(0);
    WatermarkRecord_EndTexts(r);
    return r;
}

// Portrait is the answer whenever there are no settings or the public orientation field can't be
// read.
int Orientation(SheetContext* ctx) {
    SHORT o = 0;
    return ctx && SUCCEEDED(Devmode_GetPublicField(ctx, DM_ORIENTATION, &o)) ? o : DMORIENT_PORTRAIT;
}

void Enable(HWND dlg, int id, bool on) { EnableWindow(GetDlgItem(dlg, id), on ? TRUE : FALSE); }

// Control ids that both dialog templates use: the two orientation previews, the name edit and the
// help button.
constexpr int kPortraitPreview = 1193, kLandscapePreview = 1350, kName = 1173, kHelpButton = 1112;

// Shows the preview of the orientation and returns its id.
int ShowPreview(HWND dlg, SheetContext* ctx) {
    const bool portrait = Orientation(ctx) == DMORIENT_PORTRAIT;
    ShowWindow(GetDlgItem(dlg, kPortraitPreview), portrait ? SW_SHOW : SW_HIDE);
    ShowWindow(GetDlgItem(dlg, kLandscapePreview), portrait ? SW_HIDE : SW_SHOW);
    // In portrait the hidden landscape control is also disabled; nothing here re-enables the
    // portrait one.
    if (portrait) Enable(dlg, kLandscapePreview, false);
    return portrait ? kPortraitPreview : kLandscapePreview;
}

// Each table row pairs a control id with a string id in `lib`. A row is skipped when the dialog
// has no such control or the string loads empty, and that control keeps its template text.
void SetTexts(HWND dlg, HMODULE lib, const int (*table)[2], size_t n) {
    WCHAR text[512];
    for (size_t i = 0; i < n; ++i)
        if (GetDlgItem(dlg, table[i][0]) && LoadStringW(lib, static_cast<UINT>(table[i][1]), text, 512) > 0)
            SetDlgItemTextW(dlg, table[i][0], text);
}

// A message box of the dialog's language library.
int Box(HWND dlg, const WatermarkDialogParams* params, UINT textId, UINT captionId, UINT style, bool plain = false) {
    // `lib` is nullptr when the parameters carry no settings. `plain` picks LoadStringW; otherwise
    // both strings go through Res_LoadString.
    HMODULE lib = params && params->context ? params->context->hResDll : nullptr;
    WCHAR text[520] = {}, caption[520] = {};
    if (plain) {
        LoadStringW(lib, textId, text, 520);
        LoadStringW(lib, captionId, caption, 520);
    } else {
        Res_LoadString(lib, textId, text, 520);
        Res_LoadString(lib, captionId, caption, 520);
    }
    return Lang_MessageBox(dlg, text, caption, style);
}

// `out[0]` is cleared first, so a failed GetWindowTextW still leaves an empty, terminated string
// to trim.
void Trimmed(HWND control, WCHAR* out /* 261 cells */) {
    out[0] = 0;
    GetWindowTextW(control, out, 261);
    Text_TrimSpaces(out);
}

// OkSettings calls this and refuses a watermark whenever the layout field equals 22.
bool Poster(const SheetContext* ctx) { return ctx && ctx->pPrivate->MultipleUp == 22; }

// The process-wide working record the two modal dialogs share.
WatermarkRecord g_working{};

// Invalidating with erase makes the preview control repaint, which reaches the dialog procedure as
// WM_DRAWITEM.
void Redraw(HWND dlg, int preview) { InvalidateRect(GetDlgItem(dlg, preview), nullptr, TRUE); }

void DrawPicture(HWND dlg, const DRAWITEMSTRUCT* item, const WatermarkDialogParams* params, UINT bitmap) {
    HMODULE lib = params && params->context ? params->context->hResDll : nullptr;
    // Paints the bitmap resource over the whole item rectangle on a white background.
    Page_DrawBitmap(item->hDC, lib, bitmap, item->rcItem, false, RGB(255, 255, 255));
    (void)dlg;
}

// ============================== preview ==================================

// The centre of a box of the size placed in grid cell 1..9 of the rectangle.
POINT GridCentre(const RECT& r, int position, LONG bw, LONG bh, LONG margin) {
    // Position 1..9 reads row by row: 1 is top left, 5 the centre, 9 bottom right. The middle
    // column and row stay at the rectangle's centre. The outer ones put the box's edge `margin`
    // inside the rectangle's edge. Example: position 3 in a rectangle from 0 to 200, box width 40,
    // margin 1 gives x = 200 - 1 - 20 = 179.
    const int col = (position - 1) % 3, row = (position - 1) / 3;
    const LONG w = r.right - r.left, h = r.bottom - r.top;
    POINT c{r.left + w / 2, r.top + h / 2};
    if (col == 0) c.x = r.left + margin + bw / 2;
    if (col == 2) c.x = r.right - margin - bw / 2;
    if (row == 0) c.y = r.top + margin + bh / 2;
    if (row == 2) c.y = r.bottom - margin - bh / 2;
    return c;
}

// Centres of the copies: a tile covers the rectangle, else one placed copy.
std::vector<POINT> Centres(const RECT& r, const WatermarkRecord& rec, LONG bw, LONG bh, LONG margin) {
    std::vector<POINT> out;
    if (rec.sTile) {
        // A tile's step is the box plus a margin on each side, and never under 8 pixels, so a tiny
        // box can't produce an endless number of copies.
        const LONG stepX = std::max<LONG>(bw + margin * 2, 8), stepY = std::max<LONG>(bh + margin * 2, 8);
        // The first centre sits half a step inside the top left corner. A row or column is added
        // while its cell's leading edge is still inside, so the last copies may hang over the
        // edge. Example: width 100 and step 32 give centres 16, 48, 80 and 112.
        for (LONG y = r.top + stepY / 2; y - stepY / 2 < r.bottom; y += stepY)
            for (LONG x = r.left + stepX / 2; x - stepX / 2 < r.right; x += stepX) out.push_back(POINT{x, y});
        return out;
    }
    if (rec.sPosition >= 1 && rec.sPosition <= 9) {
        out.push_back(GridCentre(r, rec.sPosition, bw, bh, margin));
    } else {
        const LONG w = r.right - r.left, h = r.bottom - r.top;
        // Only position 10 uses the record's percentages; any other value outside 1..9 is treated
        // as 50/50, the centre.
        const int hp = rec.sPosition == 10 ? rec.sHorzPercent : 50, vp = rec.sPosition == 10 ? rec.sVertPercent : 50;
        // The horizontal offset scales with the full width, the vertical one with the height less
        // the box. Example: width 200 and 75 % place x at left + 100 + 50.
        out.push_back(POINT{r.left + w / 2 + (hp - 50) * w / 100, r.top + h / 2 + (vp - 50) * (h - bh) / 100});
    }
    return out;
}

int HeightValue(HDC dc, int size) {
    // Sizes under 25 get a fixed height: 20 for size 12, 33 for any other.
    if (size < 25) return size == 12 ? 20 : 33;
    // Larger sizes are scaled by a factor picked by size and by the device's horizontal dpi, which
    // is held at 1 or more so the division can't be by zero. Example: size 72 at 96 dpi gives 1.38
    // * 95 / 96 * 72 = 98.3, so 98.
    const double f = size == 36 ? 1.17 : size == 54 ? 1.31 : size > 199 ? 1.41 : 1.38;
    const int dpi = std::max(1, GetDeviceCaps(dc, LOGPIXELSX));
    return static_cast<int>(f * 95 / dpi * size);
}

}  // namespace

WatermarkRecord Watermark_TextTemplate() {
    // The starting record of a new text watermark. Position 5 is the value the dialog's centre
    // radio stands for, and both percentages start at 50.
    WatermarkRecord r{};
    r.sId = 3;
    r.sKind = 1;
    SetField(r.szName, u"<New>");
    SetField(r.szText, u"<New>");
    SetField(r.szFace, u"Arial");
    r.sSize = 72;
    r.sGreyFrame = 1;
    r.sPosition = 5;
    r.sReserved802 = 1;
    r.sHorzPercent = r.sVertPercent = 50;
    r.sGreyLevel = 1;
    return r;
}

WatermarkRecord Watermark_ImageTemplate() {
    // The starting record of a new image watermark: kind 2, shown at 100 % scale at position 5,
    // with no file yet.
    WatermarkRecord r{};
    r.sId = 1;
    r.sKind = 2;
    SetField(r.szName, u"<New>");
    r.sSize = 72;
    r.sGreyFrame = 1;
    r.sImageScale = 100;
    r.sPosition = 5;
    r.sReserved802 = 1;
    r.sGreyLevel = 1;
    return r;
}

COLORREF WatermarkPreview_TextColour(int greyLevel) {
    // Grey levels 0 to 3 run from the lightest grey to the darkest. Any other level draws in
    // black.
    switch (greyLevel) {
        case 0: return 0xC0C0C0;
        case 1: return 0x909090;
        case 2: return 0x606060;
        case 3: return 0x303030;
        default: return 0;
    }
}

HFONT WatermarkPreview_CreateFont(HDC dc, const WatermarkRecord& r) {
    // Bit 1 of the style asks for bold and bit 2 for italic. An empty face falls back to Arial.
    // The height comes from HeightValue and the escapement from the record's angle.
    const int style = (r.sBold ? 1 : 0) | (r.sItalic ? 2 : 0);
    return Watermark_CreateFont(dc, r.szFace[0] ? r.szFace : u"Arial", HeightValue(dc, r.sSize), style,
                                Watermark_Escapement(r.sAngle));
}

// The record is taken by value, so greying its frame colour below never touches the dialog's
// working record.
void WatermarkPreview_OnDrawItem(const DRAWITEMSTRUCT* item, int orientation, int, WatermarkRecord record) {
    (void)orientation;  // the control's own shape is the page's
    if (!item || !item->hDC) return;
    const RECT& rc = item->rcItem;
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    // A control of 8 pixels or less on either side is left unpainted.
    if (w <= 8 || h <= 8) return;
    HDC memory = CreateCompatibleDC(item->hDC);
    HBITMAP bitmap = memory ? CreateCompatibleBitmap(item->hDC, w, h) : nullptr;
    if (!bitmap) {
        if (memory) DeleteDC(memory);
        return;
    }
    HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
    // Drawing happens in an off-screen bitmap that starts as a copy of the control's current
    // pixels, then goes back in one BitBlt so the preview doesn't flicker. If the DC or bitmap
    // can't be made, nothing is drawn.
    BitBlt(memory, 0, 0, w, h, item->hDC, rc.left, rc.top, SRCCOPY);
    HBRUSH frame = CreateSolidBrush(0x646464);
    // A one-pixel frame on all four edges, then a white interior inset by 2, so the pixel ring
    // between them keeps the copied background.
    const RECT edges[4] = {{0, 0, w, 1}, {0, h - 1, w, h}, {0, 0, 1, h}, {w - 1, 0, w, h}};
    for (const RECT& edge : edges) FillRect(memory, &edge, frame);
    DeleteObject(frame);
    RECT inside{2, 2, w - 2, h - 2};
    FillRect(memory, &inside, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    const DWORD c = record.dwFrameColor;
    // The frame colour becomes the grey of its channels' plain average. Example: 0x0000FF gives
    // (255 + 0 + 0) / 3 = 85, so RGB(85, 85, 85).
    const BYTE grey = static_cast<BYTE>(((c & 0xFF) + (c >> 8 & 0xFF) + (c >> 16 & 0xFF)) / 3);
    record.dwFrameColor = RGB(grey, grey, grey);
    // The watermark is drawn 4 pixels inside the control.
    RECT drawn{4, 4, w - 4, h - 4};
    WatermarkPreview_Draw(memory, drawn, record);
    // The memory DC's bitmap is selected out again before it and the DC are deleted.
    BitBlt(item->hDC, rc.left, rc.top, w, h, memory, 0, 0, SRCCOPY);
    SelectObject(memory, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(memory);
}

void WatermarkPreview_Draw(HDC dc, const RECT& rect, const WatermarkRecord& record) {
    // Kind 0 draws nothing, and kind 2 goes to the image drawing. Every other kind is drawn as
    // text.
    if (record.sKind == 0) return;
    if (record.sKind == 2) {
        WatermarkPreview_DrawImage(dc, rect, record);
        return;
    }
    // SaveDC and the RestoreDC at the end keep the mapping mode, clip, colours and alignment set
    // here off the caller's DC.
    const int saved = SaveDC(dc);
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowOrgEx(dc, 0, 0, nullptr);
    SetViewportOrgEx(dc, 0, 0, nullptr);
    // Window and viewport get the same extents, so one logical unit stays one device pixel.
    SetWindowExtEx(dc, rect.right, -rect.bottom, nullptr);
    SetViewportExtEx(dc, rect.right, -rect.bottom, nullptr);
    // Drawing is clipped 3 pixels inside the rectangle.
    IntersectClipRect(dc, rect.left + 3, rect.top + 3, rect.right - 3, rect.bottom - 3);

    // The text, its long forms shortened to their middle.
    WCHAR text[65] = {};
    CopyText(text, 65, record.szText, 64);
    size_t n = wcslen16(text);
    const int size = record.sSize;
    // Very large sizes show only the middle of a long text: above 900 a text over 20 characters
    // keeps 20, and above 200 a text over 64 keeps 32. Otherwise all `n` characters are kept.
    const size_t keep = size > 900 && n > 20 ? 20 : size > 200 && n > 64 ? 32 : n;
    if (keep < n) {
        // memmove because source and target overlap. Example: n = 30 and keep = 20 start at (30 -
        // 20) / 2 = 5, so characters 5 to 24 are kept.
        std::memmove(text, text + (n - keep) / 2, keep * sizeof(WCHAR));
        text[keep] = 0;
        n = keep;
    }
    HFONT font = WatermarkPreview_CreateFont(dc, record);
    HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
    const COLORREF textColour = WatermarkPreview_TextColour(record.sGreyLevel);
    SetTextColor(dc, textColour);
    SetBkMode(dc, TRANSPARENT);
    SetTextAlign(dc, TA_LEFT | TA_TOP);

    SIZE extent{};
    GetTextExtentPoint32W(dc, text, static_cast<int>(n), &extent);
    const LONG rw = rect.right - rect.left;
    // An italic text over size 24 is widened by 1/14 of its width, or only by 1/100 when it is
    // wider than nine times the rectangle. Example: 140 pixels grow to 150.
    if (record.sItalic && size > 24) extent.cx += extent.cx > 9 * rw ? extent.cx / 100 : extent.cx / 14;
    // The escapement is in tenths of a degree, hence the division by 1800 to get radians.
    const double angle = Watermark_Escapement(record.sAngle) * M_PI / 1800.0;
    const double sine = std::sin(angle), cosine = std::cos(angle);
    // `bw` and `bh` bound the turned text. Example: an extent of 100 x 20 turned by 90 degrees
    // gives bw 20 and bh 100.
    const LONG bw = static_cast<LONG>(std::lround(std::fabs(extent.cx * cosine) + std::fabs(extent.cy * sine)));
    const LONG bh = static_cast<LONG>(std::lround(std::fabs(extent.cx * sine) + std::fabs(extent.cy * cosine)));
    // The margin is 1 % of the size, at least 1 pixel.
    const LONG margin = std::max(1, size / 100);

    HPEN pen = nullptr;
    // Frame style 1 is a circle and 2 a rectangle; any other value draws no frame and selects no
    // pen. The pen is 1 pixel wide up to size 100 and size / 100 beyond. It takes the text colour
    // when sGreyFrame is set, else the frame colour.
    if (record.sFrame == 1 || record.sFrame == 2)
        pen = CreatePen(PS_SOLID, size <= 100 ? 1 : size / 100, record.sGreyFrame ? textColour : record.dwFrameColor);
    HGDIOBJ oldPen = pen ? SelectObject(dc, pen) : nullptr;
    // The hollow brush keeps the frame shapes from filling over the text and the background.
    HGDIOBJ oldBrush = pen ? SelectObject(dc, GetStockObject(HOLLOW_BRUSH)) : nullptr;
    for (POINT c : Centres(rect, record, bw, bh, margin)) {
        if (record.sFrame == 1) {
            // The circle's side starts from the box's larger side and grows more for short texts:
            // a quarter for one character, a third for two, a sixth for three, an eighth
            // otherwise. Example: bw 80, bh 30 and five characters give 80 + 10 = 90.
            LONG side = std::max(bw, bh);
            side += n == 1 ? side / 4 : n == 2 ? side / 3 : n == 3 ? side / 6 : side / 8;
            Ellipse(dc, c.x - side / 2, c.y - side / 2, c.x + side / 2, c.y + side / 2);
        } else if (record.sFrame == 2) {
            // The rectangle frame is the box enlarged by one fifth on each axis, centred on the
            // copy.
            const LONG fw = bw * 6 / 5, fh = bh * 6 / 5;
            Rectangle(dc, c.x - fw / 2, c.y - fh / 2, c.x + fw / 2, c.y + fh / 2);
        }
        // The text's top left corner turned about the centre.
        const double x = -extent.cx / 2.0, y = -extent.cy / 2.0;
        // With TA_TOP | TA_LEFT the text starts at its corner and turns about it. Turning the
        // corner's offset from the centre by the same angle puts the text's middle on `c`.
        // Example: at angle 0, ox = c.x - extent.cx / 2.
        const LONG ox = c.x + static_cast<LONG>(std::lround(x * cosine + y * sine));
        const LONG oy = c.y + static_cast<LONG>(std::lround(-x * sine + y * cosine));
        RECT clip{rect.left + 3, rect.top + 3, rect.right - 3, rect.bottom - 3};
        // Each copy is clipped to the same 3-pixel inset as the DC. RTL reading order is used when
        // the language is right to left.
        ExtTextOutW(dc, ox, oy, ETO_CLIPPED | (Lang_RightToLeft ? ETO_RTLREADING : 0), &clip, text,
                    static_cast<UINT>(n), nullptr);
    }
    // Pen, brush and font are selected out before being deleted; a GDI object still selected into
    // a DC can't be deleted.
    if (oldBrush) SelectObject(dc, oldBrush);
    if (oldPen) SelectObject(dc, oldPen);
    if (pen) DeleteObject(pen);
    if (oldFont) SelectObject(dc, oldFont);
    if (font) DeleteObject(font);
    RestoreDC(dc, saved);
}

void WatermarkPreview_DrawImage(HDC dc, const RECT& rect, const WatermarkRecord& record) {
    // A scale under 2 % draws nothing.
    if (record.sImageScale < 2) return;
    WCHAR path[260];
    // The path is copied into its own terminated buffer of at most 259 characters before the image
    // is loaded.
    CopyText(path, 260, record.szFile, 259);
    HBITMAP image = Watermark_LoadImage(path);
    if (!image) return;
    BITMAP bm{};
    GetObjectW(image, sizeof bm, &bm);
    const LONG iw = bm.bmWidth, ih = bm.bmHeight;
    // An image with no pixels is freed and draws nothing.
    if (iw <= 0 || ih <= 0) {
        DeleteObject(image);
        return;
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = iw;
    info.bmiHeader.biHeight = ih;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    // Rows of a 24-bit DIB are padded to 4 bytes. Example: width 10 gives 30 bytes, rounded up to
    // a stride of 32.
    const size_t stride = (static_cast<size_t>(iw) * 3 + 3) & ~size_t{3};
    std::vector<BYTE> bits(stride * static_cast<size_t>(ih));
    HDC screen = GetDC(nullptr);
    // The bitmap is read out as a 24-bit bottom-up DIB in `bits`; it can be freed at once since
    // only the copy is drawn. No rows read means nothing is drawn.
    const int rows = GetDIBits(screen, image, 0, static_cast<UINT>(ih), bits.data(), &info, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    DeleteObject(image);
    if (rows <= 0) return;
    BYTE light[256];
    // A gamma of 0.3125 lightens mid tones and keeps 0 and 255. Example: 128 becomes 255 *
    // 0.502^0.3125 = 205.
    for (int v = 0; v < 256; ++v) light[v] = static_cast<BYTE>(255.0 * std::pow(v / 255.0, 0.3125));
    for (LONG y = 0; y < ih; ++y) {
        BYTE* p = bits.data() + stride * static_cast<size_t>(y);
        for (LONG x = 0; x < iw; ++x, p += 3) {
            // The three weights sum to 256, so white stays 255. Each pixel is set to one grey
            // value, lightened by the table when sGreyFrame is set.
            BYTE g = static_cast<BYTE>((74 * p[0] + 155 * p[1] + 27 * p[2]) / 256);
            if (record.sGreyFrame) g = light[g];
            p[0] = p[1] = p[2] = g;
        }
    }
    // Sized as on paper: the larger page side stands for 297 mm.
    const LONG rw = rect.right - rect.left, rh = rect.bottom - rect.top;
    const long long side = std::max(rw, rh);
    // The image's pixels are read at 96 per inch, turned into tenths of a millimetre, taken as a
    // share of 2970 and then of the larger side, times the scale. Example: side 300, width 96 and
    // scale 100 give 300 * 96 * 254 * 100 / (96 * 2970 * 100) = 25 pixels.
    const LONG dw = static_cast<LONG>(side * iw * 254 * record.sImageScale / (96LL * 2970 * 100));
    const LONG dh = static_cast<LONG>(side * ih * 254 * record.sImageScale / (96LL * 2970 * 100));
    if (dw <= 0 || dh <= 0) return;
    // With sGreyFrame set the grey image is ANDed with what lies below, so white parts leave the
    // page showing. Otherwise it is copied over.
    const DWORD rop = record.sGreyFrame ? SRCAND : SRCCOPY;
    std::vector<POINT> corners;
    // A tile repeats the image from the top left corner in steps of its own size; clipping cuts
    // the last row and column. Positions 1..9 use the grid with no margin. Any other position puts
    // the top left corner a third of the way in on each axis.
    if (record.sTile) {
        for (LONG y = rect.top; y < rect.bottom; y += dh)
            for (LONG x = rect.left; x < rect.right; x += dw) corners.push_back(POINT{x, y});
    } else if (record.sPosition >= 1 && record.sPosition <= 9) {
        const POINT c = GridCentre(rect, record.sPosition, dw, dh, 0);
        corners.push_back(POINT{c.x - dw / 2, c.y - dh / 2});
    } else {
        corners.push_back(POINT{rect.left + rw / 3, rect.top + rh / 3});
    }
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, rect.left, rect.top, rect.right, rect.bottom);
    for (POINT at : corners)
        StretchDIBits(dc, at.x, at.y, dw, dh, 0, 0, iw, ih, bits.data(), &info, DIB_RGB_COLORS, rop);
    RestoreDC(dc, saved);
}

// ============================== font families ============================

namespace {

struct FamilyWalk {
    // Used in two passes: with `out` null the callback only counts, then it fills an array of
    // `capacity` entries, advancing `count`.
    FontFamily* out;  // nullptr while counting
    int capacity;
    int count;
};

int CALLBACK FontFamilyEnumProc(const LOGFONTW* lf, const TEXTMETRICW*, DWORD type, LPARAM lParam) {
    auto* walk = reinterpret_cast<FamilyWalk*>(lParam);
    // Only TrueType and device fonts are kept, and fonts without a face name are skipped;
    // returning 1 goes on with the enumeration.
    int code = (type & TRUETYPE_FONTTYPE) ? kFontTypeTrueType : (type & DEVICE_FONTTYPE) ? kFontTypeDevice : 0;
    if (!code || !lf->lfFaceName[0]) return 1;
    // The same face is listed once per charset. Duplicates are dropped only in the filling pass,
    // so the first pass may count more than get filled.
    for (int i = 0; walk->out && i < walk->count; ++i)
        if (wcscmp16(walk->out[i].name, lf->lfFaceName) == 0) return 1;
    if (!walk->out) {
        ++walk->count;
        return 1;
    }
    // Returning 0 ends the enumeration once the array is full.
    if (walk->count >= walk->capacity) return 0;
    FontFamily& f = walk->out[walk->count++];
    // The name keeps at most 31 characters.
    SetField(f.name, lf->lfFaceName, 31);
    f.type = code;
    f.charset = lf->lfCharSet;
    return 1;
}

// Process-wide cache of the families, owned here and freed only by Fonts_FreeProcessFamilies.
FontFamily* g_families = nullptr;
int g_familyCount = 0;

}  // namespace

int Fonts_EnumFamilies(HDC dc, FontFamily** out) {
    *out = nullptr;
    LOGFONTW lf{};
    lf.lfCharSet = DEFAULT_CHARSET;
    FamilyWalk walk{nullptr, 0, 0};
    EnumFontFamiliesExW(dc, &lf, FontFamilyEnumProc, reinterpret_cast<LPARAM>(&walk), 0);
    if (walk.count == 0) return 0;
    // Value-initialised so every name starts empty. The second pass resets `count` and fills at
    // most the number the first pass counted.
    walk.out = new (std::nothrow) FontFamily[static_cast<size_t>(walk.count)]();
    if (!walk.out) return 0;
    walk.capacity = walk.count;
    walk.count = 0;
    EnumFontFamiliesExW(dc, &lf, FontFamilyEnumProc, reinterpret_cast<LPARAM>(&walk), 0);
    *out = walk.out;
    // The number actually filled; duplicate faces make it at most the first count.
    return walk.count;
}

const FontFamily* Fonts_ProcessFamilies(HWND combo, int* count) {
    // The families are enumerated once through the combo's DC. A failed GetDC or an empty result
    // leaves the cache null, so the next call tries again.
    if (!g_families) {
        HDC dc = GetDC(combo);
        if (dc) {
            g_familyCount = Fonts_EnumFamilies(dc, &g_families);
            ReleaseDC(combo, dc);
        }
    }
    *count = g_familyCount;
    return g_families;
}

void Fonts_FreeProcessFamilies() {
    delete[] g_families;
    g_families = nullptr;
    g_familyCount = 0;
}

void Fonts_FillWatermarkFaceCombo(HWND combo, const WCHAR* face) {
    int count = 0;
    const FontFamily* families = Fonts_ProcessFamilies(combo, &count);
    std::vector<const WCHAR*> names;
    for (int i = 0; i < count; ++i)
        if (families[i].type == kFontTypeTrueType) names.push_back(families[i].name);
    std::sort(names.begin(), names.end(), [](const WCHAR* a, const WCHAR* b) { return wcscmp16(a, b) < 0; });
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    for (const WCHAR* name : names) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    const WCHAR* wanted = face;
    // With no face given, five listed system language ids ask for one fixed face name; for any
    // other language nothing is asked for.
    if (!face || !face[0]) {
        const LANGID lang = GetSystemDefaultLangID();
        if (lang == 1028 || lang == 2052 || lang == 3076 || lang == 4100 || lang == 5124) wanted = u"微软雅黑";
    }
    LRESULT at = wanted && wanted[0] ? SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                    reinterpret_cast<LPARAM>(wanted))
                                     : CB_ERR;
    // A face that is missing, or not in the list, selects the first entry instead.
    SendMessageW(combo, CB_SETCURSEL, at == CB_ERR ? 0 : static_cast<WPARAM>(at), 0);
}

int Bitmap_CheckFile(const WCHAR* path) {
    // Returns 0 for a bitmap and 1 for no bitmap: a null path, a file that won't open, an empty
    // file or another header. It returns 2 for a file over 31,457,280 bytes (30 MiB) or whose size
    // can't be read.
    HANDLE f = path ? CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr)
                    : INVALID_HANDLE_VALUE;
    // A file that can't be opened is no bitmap either.
    if (f == INVALID_HANDLE_VALUE) return 1;
    const DWORD size = GetFileSize(f, nullptr);
    int result;
    if (size == 0) {
        result = 1;
    } else if (size == 0xFFFFFFFFu || size > 0x1E00000) {
        result = 2;
    } else {
        BYTE head[2] = {};
        DWORD got = 0;
        const bool read = ReadFile(f, head, 2, &got, nullptr) != FALSE;
        // A bitmap is recognised by its first two bytes being 'B' and 'M'.
        result = !read || got == 0 || (got == 2 && head[0] == 'B' && head[1] == 'M') ? 0 : 1;
    }
    CloseHandle(f);
    return result;
}

// ============================== the two dialogs ==========================

namespace {

// Control ids of the text dialog; kCentre and kFree are the two position radios, and kAngleUpDown
// is the angle's up-down control.
constexpr int kText = 1218, kAngle = 1228, kAngleUpDown = 1229, kHorizontal = 1237, kHorizontalSpin = 1238,
              kVertical = 1239, kVerticalSpin = 1245, kCentre = 1240, kFree = 1125, kFace = 1009, kSize = 1010,
              kGrey = 1393, kBold = 1243, kItalic = 1244, kColour = 1176;

struct TextController {
    // Points at g_working while a dialog is open; `dialog` names the window this controller
    // serves.
    WatermarkRecord* record = nullptr;
    bool isNew = true;
    HWND dialog = nullptr;
    IntegerEdit horizontal, vertical, angle;
    IntegerSpin horizontalSpin, verticalSpin, angleSpin;
    TextEdit name, text;
    ComboBox size, grey;
    RadioGroup position;
    GroupButton centre, free;
    // Either preview id, chosen by ShowPreview from the orientation.
    int preview = kPortraitPreview;
    // Fonts made for the bold and italic checkboxes, owned here, replaced on each opening and
    // deleted on WM_DESTROY.
    HFONT boldFont = nullptr, boldItalicFont = nullptr;
    // The last name the name edit accepted, restored when a change is refused.
    WCHAR lastName[100] = {};
};

TextController* TextWatermarkDlg_InitController() {
    // The controller lives in a thread slot. The dialog procedure fetches it anew for each message
    // and checks that it belongs to the window.
    return ThreadSlot_Controller<TextController>(kSlotTextWatermarkDialog, nullptr);
}

WatermarkDialogParams* ParamsOf(HWND dlg) {
    // The parameters WM_INITDIALOG stored in the window's user data, or null before that.
    return reinterpret_cast<WatermarkDialogParams*>(GetWindowLongPtrW(dlg, DWLP_USER));
}

bool Same(const WCHAR* a, const WCHAR* b) { return wcscmp16(a, b) == 0; }
// A record's field and a text: the field read no further than its end.
template <size_t N>
bool FieldEquals(const WCHAR (&field)[N], const WCHAR* text) {
    // Compares the field's text, read no further than its end, with `text`.
    return Field_Text(field) == text;
}

void TextWatermarkDlg_FillSizeList(TextController* c, HMODULE lib) {
    // Item data holds each entry's value, and that is what a selection writes into the record. Ten
    // size strings from ids 243 on pair with these ten sizes, after a fixed "12".
    static const int kSizes[] = {24, 36, 44, 54, 72, 88, 114, 140, 200, 288};
    HWND list = c->size.control;
    SendMessageW(list, CB_RESETCONTENT, 0, 0);
    LRESULT at = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"12"));
    SendMessageW(list, CB_SETITEMDATA, static_cast<WPARAM>(at), 12);
    for (int i = 0; i < 10; ++i) {
        WCHAR text[64];
        Res_LoadString(lib, static_cast<UINT>(243 + i), text, 64);
        at = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        SendMessageW(list, CB_SETITEMDATA, static_cast<WPARAM>(at), kSizes[i]);
    }
    HWND greys = c->grey.control;
    SendMessageW(greys, CB_RESETCONTENT, 0, 0);
    // Five grey strings from ids 413 on carry levels 0 to 4 as item data.
    for (int i = 0; i < 5; ++i) {
        WCHAR text[64];
        Res_LoadString(lib, static_cast<UINT>(413 + i), text, 64);
        at = SendMessageW(greys, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        SendMessageW(greys, CB_SETITEMDATA, static_cast<WPARAM>(at), i);
    }
}

void TextWatermarkDlg_ShowRecord(TextController* c) {
    const WatermarkRecord& r = *c->record;
    // Position 5 selects the centre radio; any other position selects the free one.
    c->position.Select(r.sPosition == 5 ? kCentre : kFree);
    // Both combos are selected by the item data equal to the record's size and grey level, not by
    // list order.
    SendMessageW(c->size.control, CB_SETCURSEL, static_cast<WPARAM>(ComboBox_FindItemData(&c->size, r.sSize)), 0);
    SendMessageW(c->grey.control, CB_SETCURSEL, static_cast<WPARAM>(ComboBox_FindItemData(&c->grey, r.sGreyLevel)),
                 0);
    IntegerEdit_SetValue(&c->horizontal, r.sHorzPercent);
    IntegerEdit_SetValue(&c->vertical, r.sVertPercent);
}

void TextWatermarkDlg_BindControls(TextController* c, HWND dlg, HMODULE lib) {
    // A new record takes the next free id from the list at once.
    if (c->isNew) c->record->sId = WatermarkList_NextId();
    for (IntegerEdit* e : {&c->horizontal, &c->vertical}) {
        // Bounds just beyond 0 and 100 let both ends pass the float range check. At most three
        // digits and no sign.
        e->range.minimum = -0.001f;
        e->range.maximum = 100.001f;
        e->decimals = 0;
        e->maxLength = 3;
        e->isSigned = false;
        e->lastAccepted[0] = 0;
    }
    c->horizontal.Attach(dlg, kHorizontal);
    c->vertical.Attach(dlg, kVertical);
    c->angle.Attach(dlg, kAngle);
    // The angle takes a sign and runs from -90 to 90, again with a small tolerance.
    c->angle.range.minimum = -90.0001f;
    c->angle.range.maximum = 90.0001f;
    c->angle.decimals = 0;
    c->angle.maxLength = 3;
    c->angle.isSigned = true;
    c->angle.lastAccepted[0] = 0;
    c->horizontalSpin.Attach(dlg, kHorizontalSpin);
    c->verticalSpin.Attach(dlg, kVerticalSpin);
    c->horizontalSpin.Bind(&c->horizontal);
    c->verticalSpin.Bind(&c->vertical);
    // Only the angle spin gets no window of its own.
    c->angleSpin.Bind(&c->angle);  // stepped from the notifications of 1229
    c->name.Attach(dlg, kName);
    c->name.maxLength = 64;
    c->text.Attach(dlg, kText);
    c->text.maxLength = 60;
    c->size.Attach(dlg, kSize);
    c->grey.Attach(dlg, kGrey);
    SendMessageW(c->size.control, CB_LIMITTEXT, 0, 0);
    SendMessageW(c->grey.control, CB_LIMITTEXT, 0, 0);
    // The group and its buttons are reset before being attached, so members from a former opening
    // don't pile up in the group.
    c->position = RadioGroup{};
    c->centre = GroupButton{};
    c->free = GroupButton{};
    c->position.Attach(dlg, kCentre);
    c->centre.Attach(dlg, kCentre);
    c->free.Attach(dlg, kFree);
    // The free radio is given the percentage edits and their spins.
    c->position.Add(&c->centre);
    c->position.Add(&c->free);
    c->free.Add(&c->horizontal);
    c->free.Add(&c->vertical);
    c->free.Add(&c->horizontalSpin);
    c->free.Add(&c->verticalSpin);
    // The lists are filled before ShowRecord so it can select by item data.
    TextWatermarkDlg_FillSizeList(c, lib);
    // The name edit stays disabled; OnTextChange derives the name from the text.
    c->name.Enable(false);
    TextWatermarkDlg_ShowRecord(c);
}

// The name a text gets: the text itself, or "text~n" when another watermark
// has that name (an edited watermark keeps its name while its text stays).
void TextWatermarkDlg_MakeUniqueName(const WatermarkRecord& working, bool isNew, const WCHAR* text, WCHAR out[32]) {
    const std::vector<WatermarkRecord> list = WatermarkList_Load();
    for (const WatermarkRecord& e : list) {
        // When editing, the record's own stored entry keeps its stored name as long as its text is
        // unchanged, and it is never a clash.
        if (!isNew && e.sId == working.sId) {
            if (FieldEquals(e.szText, text)) {
                CopyText(out, 32, e.szName, 31);
                return;
            }
            continue;
        }
        if (!FieldEquals(e.szName, text)) continue;
        // A clash tries "text~1" up to "text~31", each capped at 31 characters. The list is loaded
        // again for each try, and the first candidate no other record uses is taken. Example:
        // "Draft" taken gives "Draft~1", and if that is taken too, "Draft~2".
        for (int n = 1; n <= 31; ++n) {
            char16_t candidate[64];
            char narrow[16];
            std::snprintf(narrow, sizeof narrow, "~%d", n);
            CopyText(candidate, 64, text, 60);
            size_t len = wcslen16(candidate);
            for (const char* p = narrow; *p && len < 63; ++p) candidate[len++] = static_cast<char16_t>(*p);
            candidate[std::min<size_t>(len, 31)] = 0;
            const std::vector<WatermarkRecord> again = WatermarkList_Load();
            const WatermarkRecord* first = nullptr;
            for (const WatermarkRecord& o : again)
                if (FieldEquals(o.szName, candidate)) {
                    first = &o;
                    break;
                }
            // A candidate that only the edited record itself uses also counts as free.
            if (!first || (!isNew && first->sId == working.sId)) {
                CopyText(out, 32, candidate, 31);
                return;
            }
        }
    }
    // With no clash the text itself, cut to 31 characters, is the name.
    CopyText(out, 32, text, 31);
}

// Each keystroke stores the trimmed text and derives a unique name from it. The name is shown in
// the disabled name edit, OK is enabled and the preview is redrawn.
void TextWatermarkDlg_OnTextChange(TextController* c) {
    HWND dlg = c->dialog;
    WCHAR text[261];
    Trimmed(c->text.control, text);
    Enable(dlg, IDOK, true);
    SetField(c->record->szText, text, 64);
    WCHAR name[32];
    TextWatermarkDlg_MakeUniqueName(*c->record, c->isNew, text, name);
    SetField(c->record->szName, name, 32);
    SetWindowTextW(c->name.control, name);
    Redraw(dlg, c->preview);
}

void TextWatermarkDlg_OnTextKillFocus(TextController* c) {
    // When focus moves to Cancel, the text is left as it is so closing doesn't rewrite the record.
    if (GetFocus() == GetDlgItem(c->dialog, IDCANCEL)) return;
    WCHAR text[261];
    Trimmed(c->text.control, text);
    // An emptied text falls back to "<New>" in both the record and the edit.
    if (!text[0]) {
        SetField(c->record->szText, u"<New>");
        SetWindowTextW(c->text.control, u"<New>");
        return;
    }
    // A text that passes validation is stored, at most 31 characters, and the preview is redrawn.
    if (c->text.Validate() == 1) {
        SetField(c->record->szText, text, 31);
        Redraw(c->dialog, c->preview);
    }
}

void TextWatermarkDlg_OnNameChange(TextController* c) {
    WCHAR name[261];
    name[0] = 0;
    GetWindowTextW(c->name.control, name, 261);
    char narrow[257] = {};
    // The length is measured in bytes of the ANSI code page. A failed conversion or more than 64
    // bytes, terminator excluded, puts back the last accepted name. Example: 40 double-byte
    // characters take 80 bytes and are refused.
    const int bytes = WideCharToMultiByte(CP_ACP, 0, name, -1, narrow, 256, nullptr, nullptr);
    if (bytes == 0 || bytes - 1 > 64) SetWindowTextW(c->name.control, c->lastName);
    else CopyText(c->lastName, 100, name, 99);
}

void TextWatermarkDlg_OnNameKillFocus(TextController* c) {
    // Only a name that passes validation is stored, trimmed and at most 31 characters.
    if (c->name.Validate() != 1) return;
    WCHAR name[261];
    Trimmed(c->name.control, name);
    SetField(c->record->szName, name, 31);
}

void StorePosition(TextController* c, IntegerEdit* edit, SHORT* field) {
    WCHAR t[261];
    t[0] = 0;
    GetWindowTextW(edit->control, t, 261);
    int v = 0;
    // Text that doesn't parse counts as 0. The value is then held to 0..100 and written back, so
    // the edit always shows what is stored.
    if (IntegerEdit_GetValue(edit, &v, t) != 1) v = 0;
    v = std::clamp(v, 0, 100);
    IntegerEdit_SetValue(edit, v);
    // The preview is redrawn only when the stored percentage really changes.
    if (*field != v) {
        *field = static_cast<SHORT>(v);
        Redraw(c->dialog, c->preview);
    }
}

void TextWatermarkDlg_OnPositionRadio(TextController* c, int id) {
    WatermarkRecord& r = *c->record;
    c->position.Select(id);
    // Centre forces position 5 and resets both percentages to 50. Free sets position 10, the value
    // whose percentages Centres uses, and keeps the present ones.
    if (id == kCentre) {
        r.sPosition = 5;
        r.sHorzPercent = r.sVertPercent = 50;
    } else {
        r.sPosition = 10;
    }
    IntegerEdit_SetValue(&c->horizontal, r.sHorzPercent);
    IntegerEdit_SetValue(&c->vertical, r.sVertPercent);
    // The percentage edits and spins are enabled only for the free position.
    for (int control : {kHorizontal, kVertical, kHorizontalSpin, kVerticalSpin}) Enable(c->dialog, control, id == kFree);
    Redraw(c->dialog, c->preview);
}

void StoreAngle(TextController* c, int v) {
    // The stored angle is held to -90..90 whatever was parsed.
    c->record->sAngle = static_cast<SHORT>(std::clamp(v, -90, 90));
    Redraw(c->dialog, c->preview);
}

void TextWatermarkDlg_OnAngleChange(TextController* c) {
    WCHAR t[261];
    t[0] = 0;
    GetWindowTextW(c->angle.control, t, 261);
    // An empty edit is left alone so the user can clear it while typing.
    if (!t[0]) return;
    int v = 0;
    WCHAR copy[261];
    // The parser gets a copy, so the text as typed stays for the comparisons below.
    std::memcpy(copy, t, sizeof copy);
    // A non-zero number is stored. "0" and a lone "-" store 0, the minus being a negative number
    // still being typed. Repeated minuses fall back to one with the caret after it. Any other text
    // empties the edit.
    if (IntegerEdit_GetValue(&c->angle, &v, copy) == 1 && v != 0) {
        StoreAngle(c, v);
    } else if (Same(t, u"0") || Same(t, u"-")) {
        StoreAngle(c, 0);
    } else if (Same(t, u"--") || Same(t, u"---")) {
        SetWindowTextW(c->angle.control, u"-");
        SendMessageW(c->angle.control, EM_SETSEL, 1, 1);
        StoreAngle(c, 0);
    } else {
        SetWindowTextW(c->angle.control, u"");
    }
}

void TextWatermarkDlg_OnAngleKillFocus(TextController* c) {
    WCHAR t[261];
    t[0] = 0;
    GetWindowTextW(c->angle.control, t, 261);
    Text_TrimSpaces(t);
    // An empty edit stores -90, and text that doesn't parse stores 0. Either way the value is held
    // to -90..90 and written back.
    int v = -90;
    if (t[0] && IntegerEdit_GetValue(&c->angle, &v, t) != 1) v = 0;
    v = std::clamp(v, -90, 90);
    c->record->sAngle = static_cast<SHORT>(v);
    IntegerEdit_SetValue(&c->angle, v);
    Redraw(c->dialog, c->preview);
}

void TextWatermarkDlg_OnColour(TextController* c) {
    COLORREF custom[16];
    // The custom colours start white except the first, which shows the present frame colour. A
    // cancelled picker leaves the record unchanged.
    for (COLORREF& colour : custom) colour = 0xFFFFFF;
    custom[0] = c->record->dwFrameColor;
    CHOOSECOLORW cc{};
    cc.lStructSize = sizeof cc;
    cc.hwndOwner = c->dialog;
    cc.rgbResult = c->record->dwFrameColor;
    cc.lpCustColors = custom;
    cc.Flags = CC_RGBINIT | CC_FULLOPEN;
    if (ChooseColorW(&cc)) c->record->dwFrameColor = cc.rgbResult;
}

bool TextWatermarkDlg_IsNameTaken(const TextController* c, const std::vector<WatermarkRecord>& list,
                                  const WCHAR* name) {
    // For a new watermark any entry with the name counts. When editing, only an entry with a
    // different id counts.
    for (const WatermarkRecord& e : list)
        if (FieldEquals(e.szName, name) && (c->isNew || e.sId != c->record->sId)) return true;
    return false;
}

// What OK in either watermark dialog starts with: the settings the record
// goes into.  Without settings, or while poster printing leaves no room for
// a watermark (warnPoster says so when texts are loaded), the dialog ends
// and the result is nullptr.
SheetContext* OkSettings(HWND dlg, const WatermarkDialogParams* params, void (*warnPoster)(HWND, const SheetContext*)) {
    // Poster printing shows the given warning only when a resource library is loaded, and ends the
    // dialog either way.
    SheetContext* ctx = params ? params->context : nullptr;
    if (ctx && Poster(ctx)) {
        if (ctx->hResDll) warnPoster(dlg, ctx);
        ctx = nullptr;
    }
    if (!ctx) EndDialog(dlg, 1);
    return ctx;
}

// The record becomes the settings' watermark and the dialog ends.
void UseWatermark(HWND dlg, SheetContext* ctx, const WatermarkRecord& r) {
    Devmode_SetFeature(ctx, "WatermarkData", &r, sizeof r);
    EndDialog(dlg, 1);
}

// OK checks, in order: settings are usable, the name isn't the reserved string, and the name isn't
// taken by another watermark. The last two keep the dialog open with focus on the name.
void TextWatermarkDlg_OnOk(TextController* c) {
    HWND dlg = c->dialog;
    WatermarkDialogParams* params = ParamsOf(dlg);
    SheetContext* ctx = OkSettings(dlg, params, PaperCaps_WarnWatermarkPoster);
    if (!ctx) return;
    const std::vector<WatermarkRecord> list = WatermarkList_Load();
    WCHAR name[261];
    Trimmed(c->name.control, name);
    if (Res_IsNamedLikeString5025(name, params)) {
        UiMessage m{dlg, 2040};
        Ui_WarningFromParams(&m);
        SetFocus(c->name.control);
        return;
    }
    if (TextWatermarkDlg_IsNameTaken(c, list, name)) {
        Box(dlg, params, 2040, 2070, MB_ICONERROR);
        SetFocus(c->name.control);
        return;
    }
    // A new record is saved under its id, taking a fresh one if it has none. An edited record
    // replaces its stored entry.
    if (c->isNew) {
        if (c->record->sId < 0) c->record->sId = WatermarkList_NextId();
        if (c->record->sId < 0 || !WatermarkList_Save(*c->record)) Box(dlg, params, 2057, 2070, MB_ICONERROR);
    } else {
        WatermarkList_Replace(*c->record);
    }
    UseWatermark(dlg, ctx, *c->record);
}

HFONT LabelFont(HWND control, bool italic) {
    HDC dc = GetDC(control);
    // 96 dpi is assumed when the control gives no DC.
    const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc) ReleaseDC(control, dc);
    LOGFONTW lf{};
    // A negative height asks for character height. Example: 96 dpi gives -12 * 96 / 88 = -13.
    lf.lfHeight = -12 * dpi / 88;
    lf.lfWeight = FW_BOLD;
    lf.lfItalic = italic ? 1 : 0;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfPitchAndFamily = FF_ROMAN;
    SetField(lf.lfFaceName, u"MS Shell Dlg(8)");
    return CreateFontIndirectW(&lf);
}

void TextWatermarkDlg_OnInitDialog(HWND dlg, WatermarkDialogParams* params) {
    // The parameters are stored first, so later messages find them even if setup stops below.
    SetWindowLongPtrW(dlg, DWLP_USER, reinterpret_cast<LONG_PTR>(params));
    TextController* c = TextWatermarkDlg_InitController();
    if (!c || !params || !params->context) return;
    SheetContext* ctx = params->context;
    HMODULE lib = ctx->hResDll;
    c->dialog = dlg;
    c->isNew = !params->edit;
    WCHAR caption[512];
    // String 225 captions a new watermark and 227 an edited one.
    if (LoadStringW(lib, c->isNew ? 225 : 227, caption, 512) > 0) SetWindowTextW(dlg, caption);
    static const int kTexts[][2] = {{1153, 1153}, {1166, 1154}, {1220, 1156}, {1221, 1157}, {1219, 1226},
                                    {1230, 1168}, {1214, 1229}, {IDOK, 175},  {IDCANCEL, 176}, {kHelpButton, 1041},
                                    {1430, 4047}, {1431, 4048}, {1432, 4049}, {kCentre, 4050}, {1433, 4049},
                                    {kFree, 4051}, {1451, 409}};
    SetTexts(dlg, lib, kTexts, std::size(kTexts));
    // g_working is reset on every opening: the template for a new watermark, the settings' current
    // record when editing.
    g_working = c->isNew ? Watermark_TextTemplate() : CurrentRecord(ctx);
    c->record = &g_working;
    c->lastName[0] = 0;
    // BindControls needs `record` set, since it gives a new record its id and shows the record in
    // the controls.
    TextWatermarkDlg_BindControls(c, dlg, lib);
    c->preview = ShowPreview(dlg, ctx);
    // The edits' text limits are set after binding, then filled from the working record.
    SendMessageW(c->name.control, EM_LIMITTEXT, 34, 0);
    SetWindowTextW(c->name.control, g_working.szName);
    SendMessageW(c->text.control, EM_LIMITTEXT, 28, 0);
    WCHAR text[65];
    CopyText(text, 65, g_working.szText, 64);
    SetWindowTextW(c->text.control, text);
    WCHAR face[32];
    CopyText(face, 32, g_working.szFace, 31);
    Fonts_FillWatermarkFaceCombo(GetDlgItem(dlg, kFace), face);
    SendMessageW(c->angle.control, EM_LIMITTEXT, 3, 0);
    IntegerEdit_SetValue(&c->angle, g_working.sAngle);
    // UDM_SETRANGE takes the maximum in the low word and the minimum in the high one, so the
    // up-down runs from -90 to 90.
    SendDlgItemMessageW(dlg, kAngleUpDown, UDM_SETRANGE, 0, MAKELPARAM(90, -90));
    SendDlgItemMessageW(dlg, kAngleUpDown, UDM_SETPOS, 0, MAKELPARAM(g_working.sAngle, 0));
    const bool centred = g_working.sPosition == 5;
    CheckDlgButton(dlg, centred ? kCentre : kFree, BST_CHECKED);
    CheckDlgButton(dlg, centred ? kFree : kCentre, BST_UNCHECKED);
    // The percentage controls are enabled only when the position isn't the centre.
    for (int control : {kHorizontal, kVertical, kHorizontalSpin, kVerticalSpin}) Enable(dlg, control, !centred);
    CheckDlgButton(dlg, kBold, g_working.sBold ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dlg, kItalic, g_working.sItalic ? BST_CHECKED : BST_UNCHECKED);
    // Focus goes to the text with all of it selected, so typing replaces it.
    SetFocus(c->text.control);
    SendMessageW(c->text.control, EM_SETSEL, 0, -1);
    // The controller outlives the window, so fonts left from a former opening are deleted before
    // new ones are made.
    if (c->boldFont) DeleteObject(c->boldFont);
    if (c->boldItalicFont) DeleteObject(c->boldItalicFont);
    c->boldFont = LabelFont(GetDlgItem(dlg, kBold), false);
    c->boldItalicFont = LabelFont(GetDlgItem(dlg, kBold), true);
    SendDlgItemMessageW(dlg, kBold, WM_SETFONT, reinterpret_cast<WPARAM>(c->boldFont), FALSE);
    SendDlgItemMessageW(dlg, kItalic, WM_SETFONT, reinterpret_cast<WPARAM>(c->boldItalicFont), FALSE);
}

void TextWatermarkDlg_OnCommand(TextController* c, int id, int code) {
    HWND dlg = c->dialog;
    WatermarkRecord& r = *c->record;
    const WatermarkDialogParams* params = ParamsOf(dlg);
    switch (id) {
        // Cases that return skip the redraw at the end. Their handlers either redraw themselves or
        // change nothing shown.
        case kText:
            if (code == EN_CHANGE) TextWatermarkDlg_OnTextChange(c);
            else if (code == EN_KILLFOCUS) TextWatermarkDlg_OnTextKillFocus(c);
            return;
        case kName:
            if (code == EN_CHANGE) TextWatermarkDlg_OnNameChange(c);
            else if (code == EN_KILLFOCUS) TextWatermarkDlg_OnNameKillFocus(c);
            return;
        case kHorizontal:
        case kVertical: {
            IntegerEdit* edit = id == kHorizontal ? &c->horizontal : &c->vertical;
            // While typing, the percentage is only checked. It is stored and clamped when the edit
            // loses focus.
            if (code == EN_CHANGE) IntegerEdit_CheckTyping(edit);
            else if (code == EN_KILLFOCUS) StorePosition(c, edit, id == kHorizontal ? &r.sHorzPercent : &r.sVertPercent);
            return;
        }
        case kCentre:
        case kFree:
            if (code == BN_CLICKED) TextWatermarkDlg_OnPositionRadio(c, id);
            return;
        case kAngle:
            if (code == EN_CHANGE) TextWatermarkDlg_OnAngleChange(c);
            else if (code == EN_KILLFOCUS) TextWatermarkDlg_OnAngleKillFocus(c);
            return;
        case kSize:
        case kGrey:
        case kFace: {
            if (code != CBN_SELCHANGE) return;
            HWND combo = GetDlgItem(dlg, id);
            const LRESULT at = SendMessageW(combo, CB_GETCURSEL, 0, 0);
            if (at < 0) return;
            // Size and grey store the chosen item's data. The face stores the chosen entry's text,
            // at most 31 characters.
            const LRESULT data = SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(at), 0);
            if (id == kSize) r.sSize = static_cast<SHORT>(data);
            if (id == kGrey) r.sGreyLevel = static_cast<SHORT>(data);
            if (id == kFace) {
                WCHAR face[261] = {};
                SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(face));
                SetField(r.szFace, face, 31);
                r.sReserved802 = 1;
            }
            break;
        }
        case kBold: r.sBold = IsDlgButtonChecked(dlg, kBold) == BST_CHECKED ? 1 : 0; break;
        case kItalic: r.sItalic = IsDlgButtonChecked(dlg, kItalic) == BST_CHECKED ? 1 : 0; break;
        case kColour: TextWatermarkDlg_OnColour(c); break;
        case kHelpButton: Page_ShowHelp(dlg, c->isNew ? 4300 : 4100); return;
        case IDCANCEL: EndDialog(dlg, 0); return;
        case IDOK:
            // The text is committed as on leaving its edit before OK's checks, so what was typed
            // is what gets stored.
            TextWatermarkDlg_OnTextKillFocus(c);
            TextWatermarkDlg_OnOk(c);
            return;
        default: return;
    }
    (void)params;
    Redraw(dlg, c->preview);
}

void TextWatermarkDlg_OnSpin(TextController* c, int id, const NMUPDOWN* nm) {
    WatermarkRecord& r = *c->record;
    int v = 0;
    WCHAR t[261];
    if (id == kAngleUpDown) {
        // The angle steps when the up-down's delta is positive; the percentage spins step when it
        // is negative. A step that isn't taken leaves the record and preview alone.
        if (!c->angleSpin.Step(nm->iDelta > 0)) return;
        t[0] = 0;
        GetWindowTextW(c->angle.control, t, 261);
        // The stored value is read back from the edit after the step, not computed from the delta.
        if (IntegerEdit_GetValue(&c->angle, &v, t) == 1) r.sAngle = static_cast<SHORT>(v);
    } else {
        IntegerSpin* spin = id == kHorizontalSpin ? &c->horizontalSpin : &c->verticalSpin;
        if (!spin->Step(nm->iDelta < 0)) return;
        t[0] = 0;
        GetWindowTextW(spin->edit->control, t, 261);
        if (IntegerEdit_GetValue(spin->edit, &v, t) == 1)
            (id == kHorizontalSpin ? r.sHorzPercent : r.sVertPercent) = static_cast<SHORT>(v);
    }
    Redraw(c->dialog, c->preview);
}

void OnHelp(HWND dlg, const HELPINFO* info, const HelpRow* rowsNew, const HelpRow* rowsEdit, size_t n) {
    const WatermarkDialogParams* params = ParamsOf(dlg);
    // The row table is picked by whether the dialog edits a watermark. The first row with the
    // clicked control's id gives the help topic. A control not listed shows nothing.
    const HelpRow* rows = params && params->edit ? rowsEdit : rowsNew;
    for (size_t i = 0; i < n; ++i)
        if (rows[i].control == info->iCtrlId) {
            Page_ShowHelp(dlg, static_cast<DWORD>(rows[i].helpId));
            return;
        }
}

}  // namespace

INT_PTR CALLBACK TextWatermarkDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_INITDIALOG) {
        TextWatermarkDlg_OnInitDialog(hDlg, reinterpret_cast<WatermarkDialogParams*>(lParam));
        // Returning 0 from WM_INITDIALOG keeps the focus set during setup instead of the dialog's
        // default.
        return 0;
    }
    TextController* c = TextWatermarkDlg_InitController();
    // Messages are handled only when the thread's controller serves this window and has a record.
    // Otherwise OK and Cancel still close the dialog.
    const bool mine = c && c->dialog == hDlg && c->record;
    switch (msg) {
        case WM_COMMAND:
            if (mine) TextWatermarkDlg_OnCommand(c, LOWORD(wParam), HIWORD(wParam));
            else if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(hDlg, 0);
            return 0;
        case WM_NOTIFY: {
            auto* hdr = reinterpret_cast<NMHDR*>(lParam);
            // Only the three up-downs' position changes are handled; returning 0 lets each change
            // go ahead.
            if (mine && hdr && hdr->code == UDN_DELTAPOS &&
                (hdr->idFrom == kAngleUpDown || hdr->idFrom == kHorizontalSpin || hdr->idFrom == kVerticalSpin))
                TextWatermarkDlg_OnSpin(c, static_cast<int>(hdr->idFrom), reinterpret_cast<NMUPDOWN*>(hdr));
            return 0;
        }
        case WM_DRAWITEM: {
            auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            if (!mine || !item) return 0;
            const WatermarkDialogParams* params = ParamsOf(hDlg);
            // The preview draws the working record. The three other owner-drawn controls show
            // fixed bitmap resources.
            if (static_cast<int>(item->CtlID) == c->preview)
                WatermarkPreview_OnDrawItem(item, Orientation(params ? params->context : nullptr), 0, *c->record);
            else if (item->CtlID == 1417) DrawPicture(hDlg, item, params, 4053);
            else if (item->CtlID == 1418) DrawPicture(hDlg, item, params, 4054);
            else if (item->CtlID == 1434) DrawPicture(hDlg, item, params, 4052);
            return 0;
        }
        case WM_HELP: {
            // The two help tables run in parallel, so the length of either one serves both.
            static const HelpRow kNew[] = {{kName, 1190}, {kText, 1191},  {kAngle, 1192},  {kCentre, 1193},
                                           {kFree, 1193}, {kHorizontal, 1193}, {kVertical, 1193}, {kSize, 1194},
                                           {kBold, 1194}, {kItalic, 1194}, {kFace, 1194}, {kGrey, 1194}};
            static const HelpRow kEdit[] = {{kName, 5001}, {kText, 5002},  {kAngle, 5003},  {kCentre, 5004},
                                            {kFree, 5004}, {kHorizontal, 5004}, {kVertical, 5004}, {kSize, 5005},
                                            {kBold, 5005}, {kItalic, 5005}, {kFace, 5005}, {kGrey, 5005}};
            if (lParam) OnHelp(hDlg, reinterpret_cast<const HELPINFO*>(lParam), kNew, kEdit, std::size(kNew));
            return 0;
        }
        case WM_DESTROY:
            if (mine) {
                // The label fonts are freed and the controller is detached, so a message after
                // destruction is no longer handled as this dialog's.
                if (c->boldFont) DeleteObject(c->boldFont);
                if (c->boldItalicFont) DeleteObject(c->boldItalicFont);
                c->boldFont = c->boldItalicFont = nullptr;
                c->dialog = nullptr;
            }
            return 0;
        default: return 0;
    }
}

// ----------------------------- image dialog ------------------------------

namespace {

// Control ids of the image dialog: the path edit, its browse button and the lighten checkbox.
constexpr int kFile = 1207, kBrowse = 1208, kLight = 1209;

struct ImageController {
    WatermarkRecord* record = nullptr;
    // The last valid name, put back when the name edit gets an invalid one.
    WCHAR lastName[260] = {};
    HWND dialog = nullptr;
    TextField file;
    TextField name;
    int preview = kPortraitPreview;
};

ImageController* ImageWatermarkDlg_GetController() {
    // The controller lives in its own thread slot, apart from the text dialog's, while both share
    // g_working.
    return ThreadSlot_Controller<ImageController>(kSlotImageWatermarkDialog, nullptr);
}

void ImageWatermarkDlg_OnInitDialog(HWND dlg, WatermarkDialogParams* params) {
    SetWindowLongPtrW(dlg, DWLP_USER, reinterpret_cast<LONG_PTR>(params));
    ImageController* c = ImageWatermarkDlg_GetController();
    if (!c || !params || !params->context) return;
    SheetContext* ctx = params->context;
    c->dialog = dlg;
    c->file.Attach(dlg, kFile);
    c->name.Attach(dlg, kName);
    // The path edit is disabled, so a path comes only from browsing.
    c->file.Enable(false);
    c->record = &g_working;
    static const int kTexts[][2] = {{1165, 1153}, {1206, 1160}, {kBrowse, 1161}, {kLight, 1158},
                                    {IDOK, 175},  {IDCANCEL, 176}, {kHelpButton, 1041}};
    SetTexts(dlg, ctx->hResDll, kTexts, std::size(kTexts));
    c->preview = ShowPreview(dlg, ctx);
    // As in the text dialog, g_working is replaced on each opening, here by the current record
    // when editing or the image template.
    g_working = params->edit ? CurrentRecord(ctx) : Watermark_ImageTemplate();
    WCHAR text[261];
    CopyText(text, 261, g_working.szName, 32);
    SendMessageW(c->name.control, EM_LIMITTEXT, 16, 0);
    // A name the edit refuses ("<New>") leaves it empty, not a former opening's name.
    c->lastName[0] = 0;
    SetWindowTextW(c->name.control, text);
    SendMessageW(c->file.control, EM_LIMITTEXT, 260, 0);
    CopyText(text, 261, g_working.szFile, 259);
    SetWindowTextW(c->file.control, text);
    // The checkbox shows sGreyFrame, which the image preview uses to lighten the image and AND it
    // over the page.
    CheckDlgButton(dlg, kLight, g_working.sGreyFrame ? BST_CHECKED : BST_UNCHECKED);
}

void ImageWatermarkDlg_OnNameChange(ImageController* c) {
    WCHAR name[261];
    Trimmed(c->name.control, name);
    // An empty name keeps the focus in the edit, and a valid one is remembered. An invalid one
    // puts back the last valid name.
    if (!name[0]) {
        SetFocus(c->name.control);
    } else if (Name_IsValid(name)) {
        CopyText(c->lastName, 260, name, 259);
    } else {
        SetWindowTextW(c->name.control, c->lastName);
        SetFocus(c->name.control);
    }
}

void ImageWatermarkDlg_OnBrowse(ImageController* c) {
    WCHAR windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    WCHAR path[256] = {};
    // The browse starts from the first two characters of the Windows directory, its drive part.
    path[0] = windows[0];
    path[1] = windows[0] ? windows[1] : 0;
    static const WCHAR kFilter[] = u"bitmap file (*.bmp)\0*.bmp\0";
    if (!File_BrowseOpen(c->dialog, 0, path, kFilter)) return;
    // Only a bitmap the preview and the printing may open is taken.
    if (Bitmap_CheckFile(path) != 0 || !Watermark_ImagePathAcceptable(path)) return;
    SetWindowTextW(c->file.control, path);
    SetField(c->record->szFile, path, 259);
    Redraw(c->dialog, c->preview);
}

// Returns 1 for a usable name, -2 for an empty one, -1 for the reserved string and -3 for a name
// another watermark has. When editing, the record's own entry doesn't count.
int ImageWatermarkDlg_CheckName(const ImageController* c, bool isNew, const WatermarkDialogParams* params) {
    WCHAR name[261];
    Trimmed(c->name.control, name);
    if (!name[0]) return -2;
    if (Res_IsNamedLikeString5025(name, params)) return -1;
    for (const WatermarkRecord& e : WatermarkList_Load())
        if (FieldEquals(e.szName, name) && (isNew || e.sId != c->record->sId)) return -3;
    return 1;
}

int ImageWatermarkDlg_CheckFile(const ImageController* c) {
    WCHAR path[261];
    Trimmed(c->file.control, path);
    WCHAR upper[261];
    // An upper-case copy lets ".bmp" be matched in any case.
    std::memcpy(upper, path, sizeof upper);
    for (WCHAR& ch : upper)
        if (ch >= u'a' && ch <= u'z') ch = static_cast<WCHAR>(ch - 32);
    const size_t n = wcslen16(upper);
    // The first ".BMP" found must end the path, else -5. Example: "C:\a.bmp.txt" gives -5. A path
    // with no ".BMP" at all passes this step.
    for (size_t i = 0; i + 4 <= n; ++i)
        if (upper[i] == u'.' && upper[i + 1] == u'B' && upper[i + 2] == u'M' && upper[i + 3] == u'P') {
            if (i + 4 != n) return -5;
            break;
        }
    // The path must start with a drive letter and colon followed by a slash or backslash, else -5.
    if (n < 3 || path[1] != u':' || !(path[2] == u'\\' || path[2] == u'/' || (n > 3 && path[3] == u'/'))) return -5;
    // The same check the printing makes before it opens the file.
    return Bitmap_IsValidFile(path) && Watermark_ImagePathAcceptable(path) ? 1 : -6;
}

// Empty and reserved names share one warning, as do the two file results. A taken name asks yes or
// no, and the box's answer is returned; any other result shows nothing and returns 0.
int ImageWatermarkDlg_ShowCheckMessage(HWND dlg, int result) {
    const WatermarkDialogParams* params = ParamsOf(dlg);
    if (result == -1 || result == -2) return Box(dlg, params, 2040, 2000, MB_ICONWARNING, true);
    if (result == -5 || result == -6) return Box(dlg, params, 2045, 2000, MB_ICONWARNING, true);
    if (result == -3) return Box(dlg, params, 5010, 2000, MB_ICONWARNING | MB_YESNO);
    return 0;
}

void ImageWatermarkDlg_OnOk(ImageController* c) {
    HWND dlg = c->dialog;
    WatermarkDialogParams* params = ParamsOf(dlg);
    SheetContext* ctx = OkSettings(dlg, params, [](HWND window, const SheetContext* settings) {
        PaperCaps_WarnPosterWatermark(window, 2, settings);
    });
    if (!ctx) return;
    const bool isNew = !params->edit;
    // A failed name check keeps the dialog open, except a taken name the user answers Yes to.
    const int nameCheck = ImageWatermarkDlg_CheckName(c, isNew, params);
    if (nameCheck < 0) {
        const int answer = ImageWatermarkDlg_ShowCheckMessage(dlg, nameCheck);
        if (nameCheck != -3 || answer != IDYES) {
            SetFocus(c->name.control);
            return;
        }
    }
    // A failed file check warns, moves focus to the path edit and keeps the dialog open.
    const int fileCheck = ImageWatermarkDlg_CheckFile(c);
    if (fileCheck < 0) {
        ImageWatermarkDlg_ShowCheckMessage(dlg, fileCheck);
        SetFocus(c->file.control);
        return;
    }
    WatermarkRecord& r = *c->record;
    // Kind, path and name are written into the working record only after both checks pass.
    r.sKind = 2;
    WCHAR text[261];
    Trimmed(c->file.control, text);
    SetField(r.szFile, text, 259);
    Trimmed(c->name.control, text);
    SetField(r.szName, text, 32);
    if (isNew) {
        // A new record needs a fresh id. Without one an error box shows and the dialog stays open.
        // A failed save also keeps it open, with no message.
        r.sId = WatermarkList_NextId();
        if (r.sId < 0) {
            Box(dlg, params, 2057, 2070, MB_ICONERROR);
            return;
        }
        if (!WatermarkList_Save(r)) return;
    } else {
        WatermarkList_Replace(r);
    }
    UseWatermark(dlg, ctx, r);
}

}  // namespace

INT_PTR CALLBACK ImageWatermarkDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_INITDIALOG) {
        ImageWatermarkDlg_OnInitDialog(hDlg, reinterpret_cast<WatermarkDialogParams*>(lParam));
        return 0;
    }
    ImageController* c = ImageWatermarkDlg_GetController();
    const bool mine = c && c->dialog == hDlg && c->record;
    // The parameters are fetched before the switch since help and drawing both need them.
    const WatermarkDialogParams* params = ParamsOf(hDlg);
    switch (msg) {
        case WM_COMMAND: {
            const int id = LOWORD(wParam), code = HIWORD(wParam);
            if (!mine) {
                if (id == IDOK || id == IDCANCEL) EndDialog(hDlg, 0);
                return 0;
            }
            switch (id) {
                case kBrowse: ImageWatermarkDlg_OnBrowse(c); break;
                case kLight:
                    c->record->sGreyFrame = IsDlgButtonChecked(hDlg, kLight) == BST_CHECKED ? 1 : 0;
                    Redraw(hDlg, c->preview);
                    break;
                case kCentre:
                    // The centre button sets position 5 only; no percentages are stored here.
                    c->record->sPosition = 5;
                    Redraw(hDlg, c->preview);
                    break;
                case kName:
                    if (code == EN_CHANGE) ImageWatermarkDlg_OnNameChange(c);
                    break;
                // Help topic 4200 serves editing and 4400 a new watermark.
                case kHelpButton: Page_ShowHelp(hDlg, params && params->edit ? 4200 : 4400); break;
                case IDCANCEL: EndDialog(hDlg, 0); break;
                case IDOK: ImageWatermarkDlg_OnOk(c); break;
                default: break;
            }
            return 0;
        }
        case WM_DRAWITEM: {
            auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            if (!mine || !item) return 0;
            if (static_cast<int>(item->CtlID) == c->preview)
                WatermarkPreview_OnDrawItem(item, Orientation(params ? params->context : nullptr), 0, *c->record);
            else if (item->CtlID == 1435) DrawPicture(hDlg, item, params, 4055);
            else if (item->CtlID == 1436) DrawPicture(hDlg, item, params, 4056);
            return 0;
        }
        case WM_HELP: {
            static const HelpRow kNew[] = {{kName, 1195}, {kFile, 1196}, {kBrowse, 1196}, {kLight, 1197}};
            static const HelpRow kEdit[] = {{kName, 5006}, {kFile, 5007}, {kBrowse, 5007}, {kLight, 5008}};
            if (lParam) OnHelp(hDlg, reinterpret_cast<const HELPINFO*>(lParam), kNew, kEdit, std::size(kNew));
            return 0;
        }
        case WM_DESTROY:
            // Detaching the controller makes later messages to this window fall through as not its
            // own.
            if (mine) c->dialog = nullptr;
            return 0;
        default: return 0;
    }
}

INT_PTR Watermark_RunDialog(HWND owner, SheetContext* ctx, bool edit, bool image) {
    // Without settings no dialog opens, and 0 is returned.
    if (!ctx) return 0;
    // `params` is on the stack, which holds because DialogBoxParamW is modal and returns only
    // after EndDialog. The result is the EndDialog value: 1 after OK or a refused poster case, 0
    // on Cancel.
    WatermarkDialogParams params{edit ? TRUE : FALSE, ctx};
    return DialogBoxParamW(ctx->hResDll, MAKEINTRESOURCEW(image ? kTemplateImageWatermark : kTemplateTextWatermark),
                           owner, image ? ImageWatermarkDlgProc : TextWatermarkDlgProc,
                           reinterpret_cast<LPARAM>(&params));
}
