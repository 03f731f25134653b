// The page-end watermark.  The graphics plug-in hands back the job's
// watermark (WMARKDATA) through a private escape; the text is written into a
// path and filled with a grey pattern brush, an image is stretched onto the
// page, both between the BEGIN and END watermark escapes.
#include "watermark.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "lang.h"

namespace {

constexpr double kPi = 3.14159;
// The widest or tallest text a tile may hold, device units.
constexpr LONG kTileTextLimit = 24000;

// Rows of the five grey patterns, two bytes each.
struct GreyPattern {
    // The colour that a watermark's wmColorRef must match in its low 24 bits for this pattern to
    // be chosen.
    DWORD grey;
    // Sixteen rows of two bytes each, in the word-aligned layout that CreateBitmap expects for a
    // 16 x 16 one-bit bitmap.
    BYTE rows[32];
};
const GreyPattern kGreyPatterns[] = {
    {0xC6C6C6, {0xF7, 0xF7, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x7E, 0x7F, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xE7, 0xE7,
                0xF7, 0xF7, 0xFF, 0xFF, 0xFF, 0xFF, 0x7E, 0x7E, 0x7F, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xE7, 0xE7}},
    {0xA1A1A1, {0xE3, 0xE3, 0xFF, 0xFF, 0xFF, 0xFF, 0x3E, 0x3E, 0x3E, 0x3E, 0xFF, 0xFF, 0xFF, 0xFF, 0xE3, 0xE3,
                0xE3, 0xE3, 0xFF, 0xFF, 0xFF, 0xFF, 0x3E, 0x3E, 0x3E, 0x3E, 0xFF, 0xFF, 0xFF, 0xFF, 0xE3, 0xE3}},
    {0x7C7C7C, {0xC3, 0xC3, 0xC3, 0xC3, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0xC3, 0xC3, 0xC3, 0xC3,
                0xC3, 0xC3, 0xC3, 0xC3, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x1C, 0x3C, 0xC3, 0xC3, 0xC3, 0xC3}},
    {0x575757, {0x1C, 0x1C, 0x00, 0x00, 0x00, 0x00, 0xC1, 0xC1, 0xC1, 0xC1, 0x00, 0x00, 0x00, 0x00, 0x1C, 0x1C,
                0x1C, 0x1C, 0x00, 0x00, 0x00, 0x00, 0xC1, 0xC1, 0xC1, 0xC1, 0x00, 0x00, 0x00, 0x00, 0x1C, 0x1C}},
    {0x323232, {0x08, 0x08, 0x00, 0x00, 0x00, 0x00, 0x80, 0x81, 0x80, 0x80, 0x00, 0x00, 0x00, 0x00, 0x18, 0x18,
                0x08, 0x08, 0x00, 0x00, 0x00, 0x00, 0x81, 0x81, 0x80, 0x80, 0x00, 0x00, 0x00, 0x00, 0x18, 0x18}},
};

// Compares the last four characters with ".BMP". Only 'a'..'z' are folded to upper case, so both
// "x.bmp" and "x.Bmp" pass, and a path shorter than four characters fails.
bool EndsWithBmp(const WCHAR* path, size_t n) {
    if (n < 4) return false;
    const WCHAR* e = path + n - 4;
    auto up = [](WCHAR c) { return c >= u'a' && c <= u'z' ? static_cast<WCHAR>(c - 32) : c; };
    return e[0] == u'.' && up(e[1]) == u'B' && up(e[2]) == u'M' && up(e[3]) == u'P';
}

// The top byte is widened to DWORD before the shift, so that shifting it by 24 never runs into the
// sign bit of an int.
DWORD Le32(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24); }
WORD Le16(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

// The bitmap headers of the file are sane: "BM", a known info header, a size
// within the limits, a known depth and compression, pixels inside the file.
bool BitmapHeaderSane(const WCHAR* path) {
    // The handle is closed straight after the read and the size query, so every later return
    // leaves no handle open.
    HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BYTE head[54] = {};
    DWORD got = 0;
    const BOOL read = ReadFile(h, head, sizeof head, &got, nullptr);
    const DWORD size = GetFileSize(h, nullptr);
    CloseHandle(h);
    // Needs all 54 bytes: the 14-byte file header followed by the 40-byte BITMAPINFOHEADER. A file
    // that is shorter, or that does not start with "BM", is refused.
    if (!read || got != sizeof head || head[0] != 'B' || head[1] != 'M') return false;
    // Standard BMP offsets: 10 is the pixel offset, 14 the info header size, 18 and 22 the width
    // and height, 26 the planes, 28 the bit depth and 30 the compression.
    const DWORD offBits = Le32(head + 10), infoSize = Le32(head + 14);
    const LONG width = static_cast<LONG>(Le32(head + 18)), height = static_cast<LONG>(Le32(head + 22));
    const WORD planes = Le16(head + 26), bits = Le16(head + 28);
    const DWORD compression = Le32(head + 30);
    if (infoSize < 40 || infoSize > 124 || planes != 1) return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    if (compression > BI_BITFIELDS) return false;
    // A negative height marks a top-down bitmap, so its magnitude is used. The product is taken in
    // 64 bits, so an area such as 40000 x 40000 cannot wrap before it is compared with the pixel
    // limit.
    const long long w = width, hh = height < 0 ? -static_cast<long long>(height) : height;
    if (w <= 0 || hh <= 0 || w > kWatermarkImageMaxSide || hh > kWatermarkImageMaxSide ||
        w * hh > kWatermarkImageMaxPixels)
        return false;
    // The pixels must start after both headers and before the end of the file. INVALID_FILE_SIZE
    // (0xFFFFFFFF) is refused explicitly, because it would otherwise pass the final comparison.
    return offBits >= 14 + infoSize && size != 0xFFFFFFFF && offBits < size;
}

// One grid cell (1..9) of a box of w x h on a page with margin b: its top left.
POINT CellOrigin(int position, LONG pageW, LONG pageH, LONG w, LONG h, LONG b) {
    // Positions count left to right, then top to bottom. Position 6 gives col 2 and row 1, so the
    // box sits at the right margin and is centred vertically.
    const int col = (position - 1) % 3, row = (position - 1) / 3;
    POINT p;
    p.x = col == 0 ? b : col == 1 ? (pageW - w) / 2 : pageW - b - w;
    p.y = row == 0 ? b : row == 1 ? (pageH - h) / 2 : pageH - b - h;
    return p;
}

void Place(HDC hdc, const WMARKDATA& wm, const WATERMARKPLACEMENT& wp) {
    // A tiled watermark sends its piece placement to the graphics plug-in. An untiled one sends
    // the same escape with no data.
    if (wm.wmTile)
        ExtEscape(hdc, DRVESC_PLACEWATERMARK, sizeof wp, reinterpret_cast<LPCSTR>(&wp), 0, nullptr);
    else
        ExtEscape(hdc, DRVESC_PLACEWATERMARK, 0, nullptr, 0, nullptr);
}

// The offsets are the piece's column and row times the piece size, so column 2 with pieceW 1500
// gives an hOffset of 3000.
WATERMARKPLACEMENT PiecePlacement(LONG column, LONG row, LONG pieceW, LONG pieceH) {
    WATERMARKPLACEMENT wp{};
    wp.column = column;
    wp.row = row;
    wp.hOffset = column * pieceW;
    wp.vOffset = row * pieceH;
    return wp;
}

// The mapping with y drawn as the page's own rows, and its restoring.
struct MappingScope {
    // The mode, origins and extents that were in force before, kept so that the destructor can put
    // them back.
    HDC hdc;
    int mode;
    POINT wo{}, vo{};
    SIZE we{}, ve{};
    // The window extent and the viewport extent are set to the same values, so one logical unit
    // stays one device unit.
    MappingScope(HDC dc, const RECT& page) : hdc(dc) {
        mode = SetMapMode(hdc, MM_ANISOTROPIC);
        SetWindowOrgEx(hdc, 0, 0, &wo);
        SetViewportOrgEx(hdc, 0, 0, &vo);
        SetWindowExtEx(hdc, page.right, -page.bottom, &we);
        SetViewportExtEx(hdc, page.right, -page.bottom, &ve);
    }
    // Restores in the reverse order of the constructor. A mode of 0 means SetMapMode failed, and
    // then the mode is not set back.
    ~MappingScope() {
        SetWindowExtEx(hdc, we.cx, we.cy, nullptr);
        SetViewportExtEx(hdc, ve.cx, ve.cy, nullptr);
        SetWindowOrgEx(hdc, wo.x, wo.y, nullptr);
        SetViewportOrgEx(hdc, vo.x, vo.y, nullptr);
        if (mode) SetMapMode(hdc, mode);
    }
};

// Records the charset of the first face that is enumerated. Returning 0 stops EnumFontFamiliesExW
// after that face.
int CALLBACK CharsetOfFace(const LOGFONTW* lf, const TEXTMETRICW*, DWORD, LPARAM out) {
    *reinterpret_cast<BYTE*>(out) = lf->lfCharSet;
    return 0;
}

// Text drawn into a path and filled with the pattern brush.
void FillText(HDC hdc, int x, int y, const WCHAR* text, int n, HBRUSH brush) {
    // WINDING fills every enclosed part of the glyph outlines, including overlapping strokes.
    const int oldFill = SetPolyFillMode(hdc, WINDING);
    BeginPath(hdc);
    if (Lang_RightToLeft)
        ExtTextOutW(hdc, x, y, ETO_RTLREADING, nullptr, text, static_cast<UINT>(n), nullptr);
    else
        TextOutW(hdc, x, y, text, n);
    EndPath(hdc);
    // The pattern brush is selected only for FillPath and then swapped back, so the caller's brush
    // is left unchanged.
    HGDIOBJ oldBrush = SelectObject(hdc, brush);
    FillPath(hdc);
    SelectObject(hdc, oldBrush);
    SetPolyFillMode(hdc, oldFill);
}

// The four corners of the text box (w x h at the origin) turned by the
// escapement, and the offset of their top left from the origin.
void TurnedBox(LONG w, LONG h, double sine, double cosine, POINT corners[4], POINT* topLeft) {
    // The corners are listed in order round the box, so Polygon can use them later as a closed
    // outline.
    corners[0] = POINT{0, 0};
    corners[1] = POINT{w, 0};
    corners[2] = POINT{w, h};
    corners[3] = POINT{0, h};
    // The corners are rotated about the text's reference point. Their minimum x and y give the
    // offset that moves the turned box so that its bounding box starts at the drawing point.
    Rect_Rotate(corners, POINT{0, 0}, sine, cosine);
    topLeft->x = std::min({corners[0].x, corners[1].x, corners[2].x, corners[3].x});
    topLeft->y = std::min({corners[0].y, corners[1].y, corners[2].y, corners[3].y});
}

// The frame round a tile piece: a ring or the turned box widened by the margin.
void Watermark_DrawRing(HDC hdc, const RECT& box) {
    const LONG w = box.right - box.left, h = box.bottom - box.top;
    // The ring's thickness is one fortieth of the shorter side, with at least 1. For a 900 x 900
    // box that is 22.
    const LONG inset = std::max<LONG>(1, std::min(w, h) / 40);
    Ellipse(hdc, box.left, box.top, box.right, box.bottom);
    Ellipse(hdc, box.left + inset, box.top + inset, box.right - inset, box.bottom - inset);
}

void Watermark_OutlineRect(POINT corners[4], POINT centre, LONG margin) {
    for (int i = 0; i < 4; ++i) {
        // Each corner is pushed away from the centre on both axes. A corner lying exactly on the
        // centre line moves by +margin.
        corners[i].x += corners[i].x < centre.x ? -margin : margin;
        corners[i].y += corners[i].y < centre.y ? -margin : margin;
    }
}

}  // namespace

bool Watermark_ImagePathAcceptable(const WCHAR* path) {
    if (!path) return false;
    size_t n = 0;
    while (n < 260 && path[n]) ++n;
    // The scan stops at 260 characters, so a path of 260 or more characters, or an empty one, is
    // refused.
    if (n == 0 || n >= 260) return false;
    // "C:\" and nothing that starts another root, climbs or names a stream.
    const WCHAR d = path[0];
    // Requires a drive letter, a colon and a backslash, which rules out UNC, device and relative
    // paths.
    if (!((d >= u'A' && d <= u'Z') || (d >= u'a' && d <= u'z')) || path[1] != u':' || path[2] != u'\\') return false;
    // The check starts at index 2, so the drive colon at index 1 is allowed, while any later
    // colon, such as a stream name, is refused.
    for (size_t i = 2; i < n; ++i) {
        if (path[i] == u':' || path[i] == u'/' || path[i] < 0x20 || path[i] == u'*' || path[i] == u'?') return false;
        if (path[i] == u'\\' && path[i - 1] == u'\\') return false;
        // A backslash followed by two dots (a "\.." segment) is refused.
        if (path[i] == u'.' && path[i - 1] == u'\\' && i + 1 < n && path[i + 1] == u'.') return false;
    }
    if (!EndsWithBmp(path, n)) return false;
    // Directories and reparse points are refused before the file is opened.
    const DWORD attrs = GetFileAttributesW(path);
    if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return false;
    return BitmapHeaderSane(path);
}

HBITMAP Watermark_LoadImage(const WCHAR* path) {
    if (!Watermark_ImagePathAcceptable(path)) return nullptr;
    return static_cast<HBITMAP>(LoadImageW(nullptr, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_DEFAULTSIZE));
}

// An unlisted size such as 60 points uses 9.7.
double Watermark_SizeFactor(int points) {
    switch (points) {
        case 36: return 8.5;
        case 44: return 9.6;
        case 54: return 9.2;
        case 72: return 9.1;
        case 88: return 9.4;
        default: return 9.7;
    }
}

LONG Watermark_Escapement(int angle) {
    // Folds negative and large angles into 0..359 first: -90 becomes 270, which gives 2700, and
    // 450 becomes 90, which gives 900.
    const int a = ((angle % 360) + 360) % 360;
    return static_cast<LONG>(a * 10 % 3600);
}

const BYTE* Watermark_GreyPattern(DWORD grey) {
    for (const GreyPattern& p : kGreyPatterns)
        if (p.grey == (grey & 0xFFFFFF)) return p.rows;
    // Index 2 is the middle entry of the five.
    return kGreyPatterns[2].rows;
}

void Str_CopyFrom1(WCHAR* out, const WCHAR* text, int count) {
    int i = 0;
    // Copying stops early at a NUL in text, and out always ends with a terminating zero. A count
    // of n - 2 keeps characters 1..n-2, which drops both the first and the last character.
    for (; i < count && text[i + 1]; ++i) out[i] = text[i + 1];
    out[i] = 0;
}

void Rect_Rotate(POINT corners[4], POINT centre, double sine, double cosine) {
    for (int i = 0; i < 4; ++i) {
        // The offsets from the centre are turned and rounded to the nearest unit, and the result
        // is placed back round the centre.
        const double x = corners[i].x - centre.x, y = corners[i].y - centre.y;
        corners[i].x = centre.x + static_cast<LONG>(std::lround(x * cosine + y * sine));
        corners[i].y = centre.y + static_cast<LONG>(std::lround(-x * sine + y * cosine));
    }
}

HFONT Watermark_CreateFont(HDC hdc, const WCHAR* face, int sizeValue, int style, LONG escapement) {
    LOGFONTW lf{};
    size_t n = 0;
    // At most 31 characters are copied. The zero-initialised LOGFONTW supplies the terminator in
    // the 32nd slot.
    for (; n < 31 && face[n]; ++n) lf.lfFaceName[n] = face[n];
    lf.lfCharSet = DEFAULT_CHARSET;
    BYTE charset = DEFAULT_CHARSET;
    EnumFontFamiliesExW(hdc, &lf, CharsetOfFace, reinterpret_cast<LPARAM>(&charset), 0);
    // The size value is in tenths of a point. For example, 655 at 600 dots per inch gives
    // round(5458.3) = 5458 dots, and dividing by 10 gives a height of -545.
    const long long dots = std::llround(static_cast<double>(sizeValue) * GetDeviceCaps(hdc, LOGPIXELSY) / 72.0);
    lf.lfHeight = -static_cast<LONG>(dots / 10);
    lf.lfCharSet = charset;
    lf.lfWeight = (style & 1) ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = (style & 2) ? 1 : 0;
    lf.lfUnderline = (style & 4) ? 1 : 0;
    lf.lfStrikeOut = (style & 8) ? 1 : 0;
    lf.lfEscapement = lf.lfOrientation = escapement;
    lf.lfOutPrecision = OUT_TT_ONLY_PRECIS;
    return CreateFontIndirectW(&lf);
}

void Watermark_FitImageRect(RECT* dest, RECT* src, const WMARKDATA& wm) {
    const long long w = dest->right - dest->left, h = dest->bottom - dest->top;
    const long long iw = src->right - src->left, ih = src->bottom - src->top;
    // An A4 page (2970 tenths of a millimetre long) shows the image at 96
    // dots per inch times the scale.
    const long long longer = std::max(w, h), scale = wm.wmFontSize;
    // For a 960-pixel-wide image at scale 100 on a page 7016 dots long, this gives 6000 dots,
    // which is 10 inches at 600 dots per inch (960 / 96).
    const long long sw = longer * iw * 254 * scale / (96LL * 2970 * 100);
    const long long sh = longer * ih * 254 * scale / (96LL * 2970 * 100);
    if (sw <= 0 || sh <= 0 || iw <= 0 || ih <= 0 || w <= 0 || h <= 0) {
        *dest = RECT{0, 0, 0, 0};
        *src = RECT{0, 0, 0, 0};
        return;
    }
    // The scaled image is centred on the page before it is clipped. With a page 4960 wide and sw
    // 6000, dl is -520 and dr is 5480.
    long long dl = dest->left + (w - sw) / 2, dt = dest->top + (h - sh) / 2, dr = dl + sw, db = dt + sh;
    long long sl = src->left, st = src->top, sr = src->right, sb = src->bottom;
    // Cut what sticks out of the page, the source in proportion.
    if (dl < dest->left) {
        // The cut in the source is in proportion to the cut on the page. In the example above, 520
        // * 960 / 6000 gives 83 source pixels cut from the left, and the same amount comes off the
        // right.
        sl += (dest->left - dl) * iw / sw;
        dl = dest->left;
    }
    if (dr > dest->right) {
        sr -= (dr - dest->right) * iw / sw;
        dr = dest->right;
    }
    if (dt < dest->top) {
        st += (dest->top - dt) * ih / sh;
        dt = dest->top;
    }
    if (db > dest->bottom) {
        sb -= (db - dest->bottom) * ih / sh;
        db = dest->bottom;
    }
    *dest = RECT{static_cast<LONG>(dl), static_cast<LONG>(dt), static_cast<LONG>(dr), static_cast<LONG>(db)};
    *src = RECT{static_cast<LONG>(sl), static_cast<LONG>(st), static_cast<LONG>(sr), static_cast<LONG>(sb)};
}

int Watermark_DrawImage(HDC hdc, const RECT& page, const WMARKDATA& wm) {
    // wmFontSize holds the image scale. A scale of 0 or 1 draws nothing and still counts as done.
    if (wm.wmFontSize <= 1) return 1;
    WCHAR path[257] = {};
    std::memcpy(path, wm.wmText2, sizeof wm.wmText2);
    HBITMAP bmp = Watermark_LoadImage(path);
    // This is the only case that returns 0. Every other early exit returns 1.
    if (!bmp) return 0;
    BITMAP bm{};
    GetObjectW(bmp, sizeof bm, &bm);
    const long long iw = bm.bmWidth, ih = bm.bmHeight < 0 ? -static_cast<long long>(bm.bmHeight) : bm.bmHeight;
    // The loaded bitmap is checked against the size limits again, independently of the header
    // check.
    if (iw <= 0 || ih <= 0 || iw > kWatermarkImageMaxSide || ih > kWatermarkImageMaxSide ||
        iw * ih > kWatermarkImageMaxPixels) {
        DeleteObject(bmp);
        return 1;
    }
    // Rows of 24-bit pixels, bottom-up, each rounded up to four bytes.
    const long long stride = (iw * 3 + 3) / 4 * 4;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = static_cast<LONG>(iw);
    info.bmiHeader.biHeight = static_cast<LONG>(ih);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    // Each row is padded to four bytes: a width of 5 gives 15 bytes, rounded up to 16.
    BYTE* bits = static_cast<BYTE*>(LocalAlloc(LPTR, static_cast<SIZE_T>(stride * ih)));
    if (!bits) {
        DeleteObject(bmp);
        return 1;
    }
    // A positive biHeight asks GetDIBits for bottom-up 24-bit rows in the buffer, whatever format
    // the loaded bitmap has.
    GetDIBits(hdc, bmp, 0, static_cast<UINT>(ih), bits, &info, DIB_RGB_COLORS);
    // A see-through watermark is ANDed onto the page, so white pixels leave what is beneath them
    // unchanged.
    const DWORD rop = wm.wmSeeThrough ? SRCAND : SRCCOPY;
    RECT dest = page, src{0, 0, static_cast<LONG>(iw), static_cast<LONG>(ih)};
    if (wm.wmTile) {
        // Copies of the scaled size over the page.
        const long long longer = std::max<long long>(page.right - page.left, page.bottom - page.top);
        const long long sw = longer * iw * 254 * wm.wmFontSize / (96LL * 2970 * 100);
        const long long sh = longer * ih * 254 * wm.wmFontSize / (96LL * 2970 * 100);
        if (sw > 0 && sh > 0) {
            // Adds one more copy in each direction to cover the remainder. A width of 4960 with sw
            // 1200 gives 5 columns.
            const long long cols = (page.right - page.left) / sw + 1, rows = (page.bottom - page.top) / sh + 1;
            // When a single copy covers the page both ways, it is drawn once at the top left with
            // a zeroed placement.
            if (cols * rows == 1) {
                const WATERMARKPLACEMENT zero{};
                ExtEscape(hdc, DRVESC_PLACEWATERMARK, sizeof zero, reinterpret_cast<LPCSTR>(&zero), 0, nullptr);
                const POINT at = CellOrigin(1, page.right, page.bottom, static_cast<LONG>(sw), static_cast<LONG>(sh), 0);
                StretchDIBits(hdc, at.x, at.y, static_cast<int>(sw), static_cast<int>(sh), 0, 0, static_cast<int>(iw),
                              static_cast<int>(ih), bits, &info, DIB_RGB_COLORS, rop);
            } else {
                for (long long r = 0; r < rows; ++r)
                    for (long long c = 0; c < cols; ++c) {
                        const WATERMARKPLACEMENT wp = PiecePlacement(static_cast<LONG>(c), static_cast<LONG>(r),
                                                                     static_cast<LONG>(sw), static_cast<LONG>(sh));
                        ExtEscape(hdc, DRVESC_PLACEWATERMARK, sizeof wp, reinterpret_cast<LPCSTR>(&wp), 0, nullptr);
                        // Each copy is drawn at 0, 0. Its column, row and offsets reach the
                        // graphics plug-in through the placement escape sent just before it.
                        StretchDIBits(hdc, 0, 0, static_cast<int>(sw), static_cast<int>(sh), 0, 0,
                                      static_cast<int>(iw), static_cast<int>(ih), bits, &info, DIB_RGB_COLORS, rop);
                    }
            }
        }
    } else if (wm.wmPosition >= 1 && wm.wmPosition <= 9) {
        // An untiled image whose position is outside 1..9 is not drawn, and the function still
        // returns 1.
        Watermark_FitImageRect(&dest, &src, wm);
        const LONG dw = dest.right - dest.left, dh = dest.bottom - dest.top;
        if (dw > 0 && dh > 0 && src.right > src.left && src.bottom > src.top) {
            const POINT at = CellOrigin(wm.wmPosition, page.right, page.bottom, dw, dh, 0);
            // The source rectangle counts rows from the top; the DIB is bottom-up.
            StretchDIBits(hdc, at.x, at.y, dw, dh, src.left, static_cast<int>(ih) - src.bottom, src.right - src.left,
                          src.bottom - src.top, bits, &info, DIB_RGB_COLORS, rop);
        }
    }
    // The pixel buffer and the bitmap are freed on every path that gets past the allocation.
    LocalFree(bits);
    DeleteObject(bmp);
    return 1;
}

void Watermark_DrawText(HDC hdc, const RECT& page, const WMARKDATA& wm, int orientation, double scale) {
    // Created first, so the caller's mapping is restored on both returns, including the one from
    // the image branch.
    MappingScope mapping(hdc, page);
    if (wm.wmImage) {
        Watermark_DrawImage(hdc, page, wm);
        return;
    }
    const LONG pageW = page.right - page.left, pageH = page.bottom - page.top;
    const int oldBk = SetBkMode(hdc, TRANSPARENT);
    const UINT oldAlign = SetTextAlign(hdc, TA_LEFT | TA_TOP);
    // For example, 36 points gives 36 * 8.5 = 306. A scale of 0 is treated as no scaling.
    double sizeValue = wm.wmFontSize * Watermark_SizeFactor(wm.wmFontSize);
    if (scale != 0) sizeValue *= scale;
    const LONG escapement = Watermark_Escapement(wm.wmAngle);
    WCHAR face[33] = {};
    std::memcpy(face, wm.wmTypeFace, sizeof wm.wmTypeFace);
    // The face name is cut to 31 characters.
    face[31] = 0;
    HFONT font = Watermark_CreateFont(hdc, face, static_cast<int>(sizeValue),
                                      (wm.wmBold ? 1 : 0) | (wm.wmItalic ? 2 : 0), escapement);
    HGDIOBJ oldFont = SelectObject(hdc, font);
    const COLORREF oldBkColour = SetBkColor(hdc, 0xFFFFFF);
    const COLORREF oldColour = SetTextColor(hdc, wm.wmColorRef);
    WCHAR text[256] = {};
    int n = 0;
    for (; n < 255 && wm.wmText2[n]; ++n) text[n] = wm.wmText2[n];
    SIZE box{};
    GetTextExtentPoint32W(hdc, text, n, &box);
    if (wm.wmTile) {
        // Shortened from both ends while too wide, to three characters at least.
        bool shortened = false;
        // Each pass drops the first and the last character: "WATERMARK" (9) becomes "ATERMAR" (7).
        // The text is measured again after each cut.
        while (box.cx > kTileTextLimit && n > 3) {
            WCHAR cut[256];
            Str_CopyFrom1(cut, text, n - 2);
            std::memcpy(text, cut, sizeof cut);
            n -= 2;
            shortened = true;
            GetTextExtentPoint32W(hdc, text, n, &box);
        }
        // When orientation is 1 and the text was shortened, one more character comes off the
        // front.
        if (shortened && orientation == 1 && n > 3) {
            WCHAR cut[256];
            Str_CopyFrom1(cut, text, n - 1);
            std::memcpy(text, cut, sizeof cut);
            --n;
            GetTextExtentPoint32W(hdc, text, n, &box);
        }
    }
    // Italic text is widened by one fourteenth, or by one hundredth when it is wider than nine
    // pages. A width of 1400 becomes 1500.
    if (wm.wmItalic) {
        const LONG divisor = box.cx > 9LL * pageW ? 100 : 14;
        box.cx += box.cx / divisor;
        box.cy += box.cy / divisor;
    }
    const double radians = escapement * kPi / 1800.0;
    const double sine = std::sin(radians), cosine = std::cos(radians);
    // The size of the bounding box of the turned text. At escapement 450, a 1000 x 200 box gives
    // about 848 x 848.
    const LONG turnedW = static_cast<LONG>(std::fabs(cosine) * box.cx + std::fabs(sine) * box.cy);
    const LONG turnedH = static_cast<LONG>(std::fabs(sine) * box.cx + std::fabs(cosine) * box.cy);
    // Integer division of the font size: 72 points gives 50, and anything below 72 gives 25.
    LONG margin = std::max<LONG>(25, 25 * (wm.wmFontSize / 36));
    // The margin grows with the turn; escapements 0 and 1800 leave it as it is.
    if ((escapement >= 450 && escapement <= 899) || (escapement >= 2701 && escapement <= 3150)) {
        // At escapement 450 the margin is divided by |cos|, so 50 becomes 70. Elsewhere it is
        // divided by |sin|, so escapement 300 turns 50 into 100. Where sin is near zero the margin
        // is left unchanged.
        if (std::fabs(cosine) > 1e-6) margin = static_cast<LONG>(margin / std::fabs(cosine));
    } else if (escapement != 900 && escapement != 2700) {
        if (std::fabs(sine) > 1e-6) margin = static_cast<LONG>(margin / std::fabs(sine));
    }
    // The grey pattern is chosen from the text colour. Pattern, brush and font are all deleted at
    // the end.
    HBITMAP pattern = CreateBitmap(16, 16, 1, 1, Watermark_GreyPattern(wm.wmColorRef));
    HBRUSH brush = CreatePatternBrush(pattern);
    POINT corners[4], topLeft{};
    // topLeft is subtracted from every drawing point, so the turned text's bounding box starts
    // exactly at the chosen point.
    TurnedBox(box.cx, box.cy, sine, cosine, corners, &topLeft);
    if (n > 0 && box.cx > 0 && box.cy > 0 && turnedW > 0 && turnedH > 0 && brush) {
        if (!wm.wmTile) {
            POINT at{};
            if (wm.wmPosition >= 1 && wm.wmPosition <= 9) {
                at = CellOrigin(wm.wmPosition, pageW, pageH, turnedW, turnedH, margin);
            } else {
                at = CellOrigin(5, pageW, pageH, turnedW, turnedH, margin);
                // wmPosX and wmPosY are percentages, with 50 as the centre. A wmPosX of 75 on a
                // page 4960 wide moves the text right by 1240.
                at.x += static_cast<LONG>((static_cast<long long>(wm.wmPosX) - 50) * pageW / 100);
                at.y += static_cast<LONG>((static_cast<long long>(wm.wmPosY) - 50) * (pageH - turnedH) / 100);
            }
            Place(hdc, wm, WATERMARKPLACEMENT{});
            FillText(hdc, page.left + at.x - topLeft.x, page.top + at.y - topLeft.y, text, n, brush);
        } else {
            // The box widened by its frame, spaced by twice the margin.
            LONG frameW = turnedW, frameH = turnedH;
            if (wm.wmFrameType == 1) {
                const LONG side = std::max(turnedW, turnedH);
                // A ring is a square that grows by a share of the longer side depending on the
                // text length: a quarter for one character, a third for two, a sixth for three and
                // an eighth for more. A side of 800 with five characters gives 900.
                const LONG part = n == 1 ? 4 : n == 2 ? 3 : n == 3 ? 6 : 8;
                frameW = frameH = side + side / part;
            } else if (wm.wmFrameType == 2) {
                frameW = turnedW + turnedW / 5;
                frameH = turnedH + turnedH / 5;
            }
            const LONG pieceW = frameW + 2 * margin, pieceH = frameH + 2 * margin;
            // A grid of pieces with one extra column and one extra row. Each piece is the frame
            // plus a margin on every side.
            const LONG cols = pageW / pieceW + 1, rows = pageH / pieceH + 1;
            HGDIOBJ oldPenBrush = nullptr;
            for (LONG r = 0; r < rows; ++r)
                for (LONG c = 0; c < cols; ++c) {
                    const WATERMARKPLACEMENT wp = PiecePlacement(c, r, pieceW, pieceH);
                    Place(hdc, wm, wp);
                    // Within its piece: the text centred in the frame's box.
                    const LONG x = margin + (frameW - turnedW) / 2 - topLeft.x;
                    // The same offset is used in every piece. The placement sent for the piece
                    // carries its column, row and offsets.
                    const LONG y = margin + (frameH - turnedH) / 2 - topLeft.y;
                    FillText(hdc, x, y, text, n, brush);
                    if (wm.wmFrameType == 1 || wm.wmFrameType == 2) {
                        // The placement is sent again before the frame, so the frame is drawn in
                        // the same piece as the text.
                        Place(hdc, wm, wp);
                        // With NULL_BRUSH selected, the ellipses and the polygon are drawn as
                        // outlines only, so the two ellipses form a ring.
                        oldPenBrush = SelectObject(hdc, GetStockObject(NULL_BRUSH));
                        if (wm.wmFrameType == 1) {
                            Watermark_DrawRing(hdc, RECT{margin, margin, margin + frameW, margin + frameH});
                        } else {
                            POINT frame[4];
                            std::copy(corners, corners + 4, frame);
                            // The turned corners are moved to where the text was drawn, then
                            // pushed outward from the frame centre by a tenth of the turned width.
                            for (POINT& p : frame) p.x += x, p.y += y;
                            Watermark_OutlineRect(frame, POINT{margin + frameW / 2, margin + frameH / 2},
                                                  std::max<LONG>(1, turnedW / 10));
                            Polygon(hdc, frame, 4);
                        }
                        SelectObject(hdc, oldPenBrush);
                    }
                }
        }
    }
    // Restores the text state in reverse order. The font is deselected before it is deleted.
    SetTextColor(hdc, oldColour);
    SetBkColor(hdc, oldBkColour);
    SelectObject(hdc, oldFont);
    SetTextAlign(hdc, oldAlign);
    SetBkMode(hdc, oldBk);
    if (font) DeleteObject(font);
    if (brush) DeleteObject(brush);
    if (pattern) DeleteObject(pattern);
}

void Watermark_DrawPage(HDC hdc) {
    const RECT page{0, 0, GetDeviceCaps(hdc, HORZRES), GetDeviceCaps(hdc, VERTRES)};
    WMARKDATA wm{};
    // wm is zero-initialised, so when the escape fills nothing, wmIndex stays 0.
    ExtEscape(hdc, DRVESC_GETWATERMARK, 0, nullptr, sizeof wm, reinterpret_cast<LPSTR>(&wm));
    DWORD orientation = 0;
    ExtEscape(hdc, DRVESC_GETORIENTATION, 0, nullptr, sizeof orientation, reinterpret_cast<LPSTR>(&orientation));
    // A wmIndex of 0 means no watermark. The function returns before BEGIN, so no BEGIN and END
    // pair is sent for the page.
    if (wm.wmIndex == 0) return;
    ExtEscape(hdc, DRVESC_BEGINWATERMARK, 0, nullptr, 0, nullptr);
    Watermark_DrawText(hdc, page, wm, static_cast<int>(orientation), 1.0);
    ExtEscape(hdc, DRVESC_ENDWATERMARK, 0, nullptr, 0, nullptr);
}
