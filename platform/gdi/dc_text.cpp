// Text on a printer DC: fonts as GDI objects, and TextOutW / ExtTextOutW
// played on the driver's DrvTextOut with the font and string objects GDI
// would build.  On a window or memory DC the glyph outlines are filled into
// the picture.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "../base/text.h"
#include "../base/winerror.h"
#include "../kernel/kernel.h"
#include "../machine/machine.h"
#include "dc.h"
#include "dcstate.h"
#include "draw.h"
#include "engine.h"
#include "fontobj.h"
#include "raster.h"
#include "../windows/dialogtext.h"

#include <fribidi.h>


namespace winsim {
namespace {

// Fonts added with AddFontResourceExW, by the file's Windows path (lowered).
struct AddedFont {
    // Stored through Lowered, so RemoveFontResourceW matches a path ignoring the case of ASCII
    // letters only; it is the Windows path as the caller gave it, not the host path.
    std::u16string path;
    // What Font_FileFamilies reported for the file; its size is what AddFontResourceExW returns.
    std::vector<FontFileFamily> families;
};
// Guards g_addedFonts; AddFontResourceExW, RemoveFontResourceW and AddedFamilies each hold it
// while they touch the list.
std::mutex g_addedMutex;
std::vector<AddedFont> g_addedFonts;

// Lowers only units below 0x80, so non-ASCII letters must match exactly, e.g. u"C:\\Fonts\\A.TTF"
// becomes u"c:\\fonts\\a.ttf".
std::u16string Lowered(std::u16string s)
{
    for (char16_t& c : s)
        if (c < 0x80) c = static_cast<char16_t>(std::tolower(c));
    return s;
}

// The added families in the order added, each once; a Far East family's
// vertical-writing family ("@" and its name) follows it.
std::vector<std::u16string> AddedFamilies()
{
    // The lock is held for the whole walk so an add or remove on another thread cannot change the
    // list mid-copy.
    std::lock_guard<std::mutex> lock(g_addedMutex);
    std::vector<std::u16string> out;
    // Drops a name already present in any case of its ASCII letters and keeps the spelling seen
    // first, so "Foo" from one file and "FOO" from another give the single entry "Foo".
    auto add = [&out](const std::u16string& name) {
        for (const std::u16string& n : out)
            if (Lowered(n) == Lowered(name)) return;
        out.push_back(name);
    };
    for (const AddedFont& f : g_addedFonts)
        for (const FontFileFamily& family : f.families) {
            add(family.family);
            // The "@" name is pushed right after its family and is deduplicated the same way.
            if (family.farEast) add(u"@" + family.family);
        }
    return out;
}

// Whether the realised face lacks a character of the text (controls and
// spaces aside).
bool NeedsFallback(FONTOBJ* pfo, LPCWSTR text, UINT c)
{
    // Units up to 0x20 are skipped, and so are surrogate halves (0xD800 to 0xDFFF), which are not
    // looked up one by one; glyph 0 means the face has no glyph. A null text gives false.
    for (UINT i = 0; text && i < c; ++i)
        if (text[i] > 0x20 && !(text[i] >= 0xD800 && text[i] < 0xE000) && Font_GlyphOf(pfo, text[i]) == 0) return true;
    return false;
}

// A logical font and, once drawn with, its realisation for the device.
struct FontObject : GdiObject {
    // realized stays null until DcFont first draws with a non-stock font; the object owns it and
    // releases it when destroyed.
    explicit FontObject(const LOGFONTW& lf) : GdiObject(GdiKind::Font), logFont(lf) {}
    ~FontObject() override { Font_Release(realized); }
    LOGFONTW logFont;
    FONTOBJ* realized = nullptr;
};

// Copies up to the first null, or all of lfFaceName if it has none; an empty name becomes "Arial".
std::u16string FaceOf(const LOGFONTW& lf)
{
    std::u16string face;
    for (WCHAR c : lf.lfFaceName) {
        if (!c) break;
        face.push_back(c);
    }
    return face.empty() ? u"Arial" : face;
}

// The name GDI reports for the faces the stand-in maps to its own files:
// "Arial", "Arial Bold", "Arial Italic", "Arial Bold Italic".
std::u16string FullNameOf(const std::u16string& face, bool bold, bool italic)
{
    // Only the match is case-blind; the result keeps the caller's spelling, so "times new roman"
    // bold and italic gives "times new roman Bold Italic". Any other face gives an empty name.
    std::u16string lower;
    for (char16_t c : face) lower.push_back(c < 0x80 ? static_cast<char16_t>(std::tolower(c)) : c);
    if (lower != u"arial" && lower != u"times new roman" && lower != u"courier new") return u"";
    std::u16string name = face;
    if (bold) name += u" Bold";
    if (italic) name += u" Italic";
    return name;
}

FONTOBJ* Realize(const LOGFONTW& lf)
{
    // Weight 600 and above counts as bold, so 400 and 500 do not; any nonzero lfItalic is italic.
    const bool bold = lf.lfWeight >= 600, italic = lf.lfItalic != 0;
    const std::u16string face = FaceOf(lf);
    const std::string path = Font_FileForFace(face, bold, italic);
    const std::u16string full = FullNameOf(face, bold, italic);
    // A negative height is used as the em height by its absolute value; zero becomes an em of 100.
    LONG height = lf.lfHeight ? std::labs(lf.lfHeight) : 100;
    FONTOBJ* pfo = Font_Realize(path, height, lf.lfEscapement, 0, full);
    // A positive height first realises at that size only to read the metrics, then realises again
    // at the em that makes ascent plus descent equal it: height 20, 2048 units per em and a cell
    // of 2300 units give round(20 * 2048 / 2300) = 18. The first realisation is released before
    // the second; a cell of zero or less keeps the first.
    if (pfo && lf.lfHeight > 0) {
        // A positive height is the cell height: ascent plus descent.
        IFIMETRICS* ifi = FONTOBJ_pifi(pfo);
        LONG cell = ifi->fwdWinAscender + ifi->fwdWinDescender;
        if (cell > 0) {
            LONG em = static_cast<LONG>(std::lround(static_cast<double>(height) * ifi->fwdUnitsPerEm / cell));
            Font_Release(pfo);
            pfo = Font_Realize(path, em > 0 ? em : 1, lf.lfEscapement, 0, full);
        }
    }
    return pfo;
}

// The stock system font: no face of its own, 10 points on each device.
struct StockFont {
    // Runs at static initialisation. The system font has an all-zero LOGFONTW, so its face
    // resolves to "Arial"; DcFont does not realise stock objects but builds a 10-point font each
    // time.
    StockFont()
    {
        auto* font = new FontObject(LOGFONTW{});
        GdiObj_SetStock(SYSTEM_FONT, GdiObj_Register(font));
        // The dialog font: "MS Shell Dlg", 8 points at 96 dpi.
        LOGFONTW gui{};
        // Negative means em height: 8 points at 96 dpi is 8 * 96 / 72 = 10.67 pixels, rounded to
        // 11.
        gui.lfHeight = -11;
        gui.lfWeight = 400;
        const char16_t face[] = u"MS Shell Dlg";
        // The copy includes the literal's terminating null, 13 units in all, which fits the
        // 32-unit face array.
        std::copy(std::begin(face), std::end(face), gui.lfFaceName);
        GdiObj_SetStock(DEFAULT_GUI_FONT, GdiObj_Register(new FontObject(gui)));
    }
} g_stockFont;

// The DC's font realised (the stock font, or no font, at 10 points of the
// device; the caller releases that one).
FONTOBJ* DcFont(HDC hdc, bool* temporary)
{
    *temporary = false;
    // A null result makes ExtTextOutW fail with ERROR_INVALID_PARAMETER.
    DcState* state = Dc_State(hdc);
    if (!state) return nullptr;
    auto* font = static_cast<FontObject*>(GdiObj_Lookup(state->font, GdiKind::Font));
    // A non-stock font is realised once and cached in the object, so temporary stays false and the
    // caller must not release it.
    if (font && !font->stock) {
        if (!font->realized) font->realized = Realize(font->logFont);
        return font->realized;
    }
    LOGFONTW lf{};
    // Integer division: 600 dpi gives 6000 / 72 = 83 and 96 dpi gives 13; max keeps a zero
    // LOGPIXELSY at 1. Negative so Realize treats it as the em height.
    lf.lfHeight = -std::max(1, GetDeviceCaps(hdc, LOGPIXELSY) * 10 / 72);
    *temporary = true;
    return Realize(lf);
}

// The string in display order, as the system's language pack puts it before
// the driver sees it: right-to-left runs (Hebrew, Arabic) reversed by the
// Unicode bidirectional algorithm, their mirrored characters mirrored, the
// paragraph left-to-right unless rtl.  dx, when given, follows its
// characters.  Text without right-to-left characters is left alone.
std::u16string DisplayOrder(const std::u16string& text, bool rtl, std::vector<INT>* dx)
{
    // Code points with the UTF-16 units each came from.
    std::vector<FriBidiChar> chars;
    // first[k] is the index of the first UTF-16 unit of code point k. The closing entry of
    // text.size() makes first[k + 1] the end, so a surrogate pair carries both its dx entries.
    std::vector<size_t> first;
    for (size_t i = 0; i < text.size(); ++i) {
        first.push_back(i);
        char32_t c = text[i];
        // A high surrogate followed by a low one is combined, e.g. D83D DE00 gives 0x1F600; a lone
        // half passes through unchanged.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        chars.push_back(c);
    }
    first.push_back(text.size());
    // A right-to-left paragraph forces the pass even when every character is left-to-right.
    bool any = rtl;
    for (FriBidiChar c : chars) any = any || FRIBIDI_IS_RTL(fribidi_get_bidi_type(c));
    if (!any || chars.empty()) return text;
    const auto n = static_cast<FriBidiStrIndex>(chars.size());
    std::vector<FriBidiCharType> types(chars.size());
    std::vector<FriBidiBracketType> brackets(chars.size());
    std::vector<FriBidiLevel> levels(chars.size());
    std::vector<FriBidiStrIndex> map(chars.size());
    fribidi_get_bidi_types(chars.data(), n, types.data());
    fribidi_get_bracket_types(chars.data(), n, types.data(), brackets.data());
    FriBidiParType base = rtl ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
    // On failure the text is returned unchanged and dx is not touched.
    if (!fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &base, levels.data())) return text;
    // Mirroring swaps characters such as brackets at right-to-left levels before reordering, so
    // they still face the right way once reversed.
    fribidi_shape_mirroring(levels.data(), n, chars.data());
    // map starts as the identity; fribidi_reorder_line permutes it so map[v] is the logical index
    // of the code point shown at visual position v.
    for (FriBidiStrIndex i = 0; i < n; ++i) map[static_cast<size_t>(i)] = i;
    // FRIBIDI_FLAG_REORDER_NSM keeps nonspacing marks after their base within a reversed run.
    if (!fribidi_reorder_line(FRIBIDI_FLAG_REORDER_NSM, types.data(), n, 0, base, levels.data(), nullptr,
                              map.data()))
        return text;
    std::u16string out;
    std::vector<INT> widths;
    for (FriBidiStrIndex v = 0; v < n; ++v) {
        const auto l = static_cast<size_t>(map[static_cast<size_t>(v)]);
        const FriBidiChar c = chars[l];
        // Supplementary code points are re-encoded as surrogate pairs, so the output has as many
        // units as the input.
        if (c >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
        // Every unit's width goes with its code point, in the same order, keeping one dx entry per
        // output unit.
        if (dx)
            for (size_t u = first[l]; u < first[l + 1]; ++u) widths.push_back((*dx)[u]);
    }
    if (dx) *dx = std::move(widths);
    return out;
}

LONG EmHeight(FONTOBJ* pfo)
{
    // Transforms the vector (0, units per em) with the font's transform and takes its length, so a
    // rotated font gives the same em height as an unrotated one.
    POINTL in{0, FONTOBJ_pifi(pfo)->fwdUnitsPerEm}, out{};
    XFORMOBJ_bApplyXform(FONTOBJ_pxoGetXform(pfo), XF_LTOL, 1, &in, &out);
    return static_cast<LONG>(std::lround(std::hypot(out.x, out.y)));
}

LONG Scaled(FONTOBJ* pfo, LONG fontUnits)
{
    // Rounded font units times em height over units per em: an ascender of 1854 units with 2048
    // per em and an em height of 18 gives round(16.29) = 16.
    return static_cast<LONG>(std::lround(static_cast<double>(fontUnits) * EmHeight(pfo) /
                                         FONTOBJ_pifi(pfo)->fwdUnitsPerEm));
}

}  // namespace

bool Font_LogFont(HGDIOBJ h, LOGFONTW* out) {
    // Copies the LOGFONTW given at creation; false if the handle is not a font.
    auto* font = static_cast<FontObject*>(GdiObj_Lookup(h, GdiKind::Font));
    if (!font) return false;
    *out = font->logFont;
    return true;
}

}  // namespace winsim

using namespace winsim;

HFONT CreateFontIndirectW(const LOGFONTW* lplf)
{
    if (!lplf) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Copies *lplf; the font is realised only when first drawn with.
    return reinterpret_cast<HFONT>(GdiObj_Register(new FontObject(*lplf)));
}

BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR lpString, int c)
{
    // A negative count is refused; otherwise the text goes through ExtTextOutW with no options,
    // rectangle or widths.
    if (c < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return ExtTextOutW(hdc, x, y, 0, nullptr, lpString, static_cast<UINT>(c), nullptr);
}

BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* lprect, LPCWSTR lpString, UINT c, const INT* lpDx)
{
    GdiDevice* device = Dc_Device(hdc);
    SURFOBJ* surface = Dc_Surface(hdc);
    DcState* state = Dc_State(hdc);
    const bool raster = Raster_IsTarget(hdc);
    // A raster target needs no device or surface, any other DC needs both, and a nonzero count
    // needs a string.
    if ((!raster && (!device || !surface)) || !state || (c && !lpString)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    bool temporary = false;
    FONTOBJ* pfo = DcFont(hdc, &temporary);
    if (!pfo) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Null on a raster target, and also when the driver has no DrvTextOut, in which case the
    // printer path returns FALSE.
    auto hook = raster ? nullptr : device->Driver().Fn<PFN_DrvTextOut>(INDEX_DrvTextOut);
    IFIMETRICS* ifi = FONTOBJ_pifi(pfo);
    LOGFONTW lf{};
    // With no font object lf stays zero: no escapement, underline or strike-out.
    if (auto* font = static_cast<FontObject*>(GdiObj_Lookup(state->font, GdiKind::Font))) lf = font->logFont;
    // Escapement is in tenths of a degree, so 900 gives pi/2.
    const double angle = lf.lfEscapement * M_PI / 1800.0;
    // The reference point is the top of the character cell unless the DC
    // aligns on the baseline.
    long long ox = x, oy = y;
    // The point is converted to device space before the cell offset, which is in device units.
    Dc_LogicalToDevice(state, ox, oy);
    POINTL origin{static_cast<LONG>(ox), static_cast<LONG>(oy)};
    // TA_BASELINE shares a bit with TA_BOTTOM, hence the full-mask test. The shift moves the point
    // down by the ascent along the rotated direction: at escapement 0 only y grows, at 900 only x,
    // so origin is always the baseline from here on.
    if ((state->textAlign & TA_BASELINE) != TA_BASELINE) {
        const LONG ascent = Scaled(pfo, ifi->fwdWinAscender);
        origin.x += static_cast<LONG>(std::lround(ascent * std::sin(angle)));
        origin.y += static_cast<LONG>(std::lround(ascent * std::cos(angle)));
    }
    std::u16string text(lpString ? lpString : u"", c);
    std::vector<INT> dx;
    if (lpDx) dx.assign(lpDx, lpDx + c);
    // Glyph indices are not characters, and ETO_IGNORELANGUAGE asks for no reordering, so both
    // skip the bidi pass.
    if (!(options & (ETO_GLYPH_INDEX | ETO_IGNORELANGUAGE)))
        text = DisplayOrder(text, (options & ETO_RTLREADING) != 0, lpDx ? &dx : nullptr);
    // Every path below must call Str_Release and, for a temporary font, Font_Release before it
    // returns.
    STROBJ* pstro = Str_Create(pfo, text, origin, lpDx ? dx.data() : nullptr, 0,
                               (options & ETO_GLYPH_INDEX) ? SO_GLYPHINDEX_TEXTOUT : 0);
    // Only for raster targets, character text and escapement 0; the check and DialogText_Draw use
    // lpString in logical order, not the reordered text.
    if (raster && !(options & ETO_GLYPH_INDEX) && lf.lfEscapement == 0 && NeedsFallback(pfo, lpString, c)) {
        // A window or memory picture of text the face can't draw (Arabic,
        // characters of other scripts): the screen's dialog font with its
        // fallback faces, shaped and ordered, from the cell's top.
        if ((options & ETO_OPAQUE) && lprect) Raster_FillRectColour(hdc, *lprect, state->bkColor);
        struct Ink {
            HDC dc;
            COLORREF colour;
        } ink{hdc, state->textColor};
        // origin.y is the baseline, so the dialog font's ascent gives the top DialogText_Draw
        // expects.
        const int top = static_cast<int>(origin.y) - DialogText_Metrics().ascent;
        DialogText_Draw(std::u16string(lpString, c), static_cast<int>(origin.x), top,
                        (options & ETO_RTLREADING) != 0,
                        [](void* context, int px, int py, int coverage) {
                            // Each covered pixel is blended with what is under it; GetPixel
                            // returning CLR_INVALID means the pixel cannot be read, so it is left
                            // alone.
                            auto* i = static_cast<Ink*>(context);
                            const COLORREF under = GetPixel(i->dc, px, py);
                            if (under == CLR_INVALID) return;
                            auto mix = [&](int shift) {
                                const int a = static_cast<int>((under >> shift) & 0xFF),
                                          b = static_cast<int>((i->colour >> shift) & 0xFF);
                                // Per channel with rounding: under 255, text 0 and coverage 128
                                // give (255 * 127 + 127) / 255 = 127; coverage 255 gives the text
                                // colour.
                                return static_cast<COLORREF>((a * (255 - coverage) + b * coverage + 127) / 255) << shift;
                            };
                            SetPixel(i->dc, px, py, mix(0) | mix(8) | mix(16));
                        },
                        &ink);
        Str_Release(pstro);
        if (temporary) Font_Release(pfo);
        return TRUE;
    }
    if (raster) {
        // A window or memory picture: the background box, then the glyphs'
        // outlines filled in the text colour inside the clip region.
        if ((options & ETO_OPAQUE) && lprect) Raster_FillRectColour(hdc, *lprect, state->bkColor);
        ULONG count = 0;
        GLYPHPOS* pos = nullptr;
        STROBJ_vEnumStart(pstro);
        bool more = true;
        // All glyphs' contours are gathered and filled in one call rather than glyph by glyph.
        std::vector<std::vector<POINTFIX>> all, contours;
        while (more) {
            // Returns whether more batches follow; the batch it returns is still drawn before the
            // loop ends.
            more = STROBJ_bEnum(pstro, &count, &pos);
            for (ULONG i = 0; i < count; ++i) {
                if (!Font_GlyphOutline(pfo, pos[i].hg, contours)) continue;
                for (auto& contour : contours) {
                    // Glyph positions are whole pixels and POINTFIX is 28.4 fixed point, so 10
                    // becomes 160.
                    for (POINTFIX& p : contour) p.x += pos[i].ptl.x * 16, p.y += pos[i].ptl.y * 16;
                    all.push_back(std::move(contour));
                }
            }
        }
        Raster_FillOutlines(hdc, all, state->textColor);
        Str_Release(pstro);
        if (temporary) Font_Release(pfo);
        return TRUE;
    }
    // A call with no contours is used as the test for an open path; the text then goes into the
    // path and nothing is drawn.
    if (Dc_AddPathContours(hdc, {})) {
        // Into the open path: the glyphs' outlines at their positions.
        ULONG count = 0;
        GLYPHPOS* pos = nullptr;
        STROBJ_vEnumStart(pstro);
        bool more = true;
        std::vector<std::vector<POINTFIX>> contours;
        while (more) {
            more = STROBJ_bEnum(pstro, &count, &pos);
            for (ULONG i = 0; i < count; ++i) {
                if (!Font_GlyphOutline(pfo, pos[i].hg, contours)) continue;
                for (auto& c : contours)
                    for (POINTFIX& p : c) p.x += pos[i].ptl.x * 16, p.y += pos[i].ptl.y * 16;
                // Each glyph's contours are added as they are enumerated.
                Dc_AddPathContours(hdc, contours);
            }
        }
        Str_Release(pstro);
        if (temporary) Font_Release(pfo);
        return TRUE;
    }
    CLIPOBJ clip{};
    // A trivial clip of the whole surface.
    clip.iDComplexity = DC_TRIVIAL;
    clip.rclBounds = RECTL{0, 0, surface->sizlBitmap.cx, surface->sizlBitmap.cy};
    BRUSHOBJ fore{state->textColor, nullptr, 0};
    BRUSHOBJ back{state->bkColor, nullptr, 0};
    RECTL opaque{};
    RECTL* prclOpaque = nullptr;
    // An ETO_OPAQUE rectangle wins; otherwise an OPAQUE background mode fills the string's
    // background box, and an empty string fills nothing.
    if ((options & ETO_OPAQUE) && lprect) {
        opaque = RECTL{lprect->left, lprect->top, lprect->right, lprect->bottom};
        prclOpaque = &opaque;
    } else if (state->bkMode == OPAQUE && c) {
        opaque = pstro->rclBkGround;
        prclOpaque = &opaque;
    }
    // Underline and strike-out bars of horizontal text, ended by an empty rectangle.
    RECTL extra[3] = {};
    int bars = 0;
    if (lf.lfEscapement == 0 && c) {
        const RECTL& box = pstro->rclBkGround;
        // At least one pixel thick.
        LONG thickness = std::max<LONG>(1, Scaled(pfo, ifi->fwdUnderscoreSize));
        if (lf.lfUnderline) {
            // The position is subtracted from the baseline, so a negative one puts the bar below
            // it: a scaled position of -2 puts its top 2 pixels below.
            LONG top = origin.y - Scaled(pfo, ifi->fwdUnderscorePosition);
            extra[bars++] = RECTL{box.left, top, box.right, top + thickness};
        }
        if (lf.lfStrikeOut) {
            // A third of the scaled ascent above the baseline, integer division: 16 gives 5.
            LONG top = origin.y - Scaled(pfo, ifi->fwdWinAscender) / 3;
            extra[bars++] = RECTL{box.left, top, box.right, top + thickness};
        }
    }
    POINTL brushOrigin{0, 0};
    // The high byte is the background mix, the low byte the foreground: a transparent background
    // uses R2_NOP, the glyphs always copy.
    MIX mix = static_cast<MIX>(((state->bkMode == OPAQUE ? R2_COPYPEN : R2_NOP) << 8) | R2_COPYPEN);
    // The background brush is passed only with an opaque rectangle.
    BOOL ok = hook ? hook(surface, pstro, pfo, &clip, bars ? extra : nullptr, prclOpaque, &fore,
                          prclOpaque ? &back : nullptr, &brushOrigin, mix)
                   : FALSE;
    Str_Release(pstro);
    if (temporary) Font_Release(pfo);
    return ok;
}

BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR lpString, int c, LPSIZE psizl)
{
    // Raster targets need no device.
    if (!psizl || c < 0 || (c && !lpString) || (!Dc_Device(hdc) && !Raster_IsTarget(hdc))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    bool temporary = false;
    FONTOBJ* pfo = DcFont(hdc, &temporary);
    if (!pfo) return FALSE;
    LONG width = 0;
    // Text a window picture draws with the dialog font's fallback faces
    // (Arabic, other scripts the face lacks) is as wide as they draw it.
    if (Raster_IsTarget(hdc) && NeedsFallback(pfo, lpString, static_cast<UINT>(c)))
        width = DialogText_Width(std::u16string(lpString, static_cast<size_t>(c)));
    else
        for (int i = 0; i < c; ++i) width += Font_Advance(pfo, Font_GlyphOf(pfo, lpString[i]));
    IFIMETRICS* ifi = FONTOBJ_pifi(pfo);
    psizl->cx = width;
    // Height is the scaled ascent plus descent, the same for every string.
    psizl->cy = Scaled(pfo, ifi->fwdWinAscender + ifi->fwdWinDescender);
    if (temporary) Font_Release(pfo);
    return TRUE;
}

int AddFontResourceExW(LPCWSTR name, DWORD, PVOID)
{
    std::string host;
    DWORD err = 0;
    // MapPath's error is reported for a path it cannot map; a null name is an invalid parameter.
    if (!name || !MapPath(name, host, &err)) {
        SetLastError(name ? err : ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::vector<FontFileFamily> families = Font_FileFamilies(host);
    if (families.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    std::lock_guard<std::mutex> lock(g_addedMutex);
    // Adding a file again adds a second entry rather than replacing the first.
    g_addedFonts.push_back({Lowered(name), std::move(families)});
    return static_cast<int>(g_addedFonts.back().families.size());
}

// Same as AddFontResourceExW with no flags.
int AddFontResourceW(LPCWSTR lpFileName) { return AddFontResourceExW(lpFileName, 0, nullptr); }

// Removes only the first entry with the same lowered path, so a file added twice must be removed
// twice.
BOOL RemoveFontResourceW(LPCWSTR lpFileName)
{
    if (!lpFileName) return FALSE;
    std::lock_guard<std::mutex> lock(g_addedMutex);
    const std::u16string key = Lowered(lpFileName);
    for (auto it = g_addedFonts.begin(); it != g_addedFonts.end(); ++it)
        if (it->path == key) {
            g_addedFonts.erase(it);
            return TRUE;
        }
    return FALSE;
}

// Built-in families come first, then added families, then a printer's device fonts. A callback
// returning zero stops the enumeration; the result is the last callback's return, or 1 when
// nothing matched.
int EnumFontFamiliesExW(HDC hdc, LPLOGFONTW lpLogfont, FONTENUMPROCW lpProc, LPARAM lParam, DWORD)
{
    if (!hdc || !lpLogfont || !lpProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    static const char16_t* const kFamilies[] = {u"Arial", u"Courier New", u"Times New Roman"};
    std::u16string want = FaceOf(*lpLogfont);
    // FaceOf would give "Arial" for an empty name; clearing it makes an empty name match every
    // family.
    if (!lpLogfont->lfFaceName[0]) want.clear();
    auto lower = [](std::u16string s) {
        for (char16_t& c : s)
            if (c < 0x80) c = static_cast<char16_t>(std::tolower(c));
        return s;
    };
    int result = 1;
    for (const char16_t* family : kFamilies) {
        if (!want.empty() && lower(want) != lower(family)) continue;
        // Only DEFAULT_CHARSET and ANSI_CHARSET requests see these families, which all report
        // ANSI.
        if (lpLogfont->lfCharSet != DEFAULT_CHARSET && lpLogfont->lfCharSet != ANSI_CHARSET) continue;
        ENUMLOGFONTEXW elf{};
        NEWTEXTMETRICEXW ntm{};
        std::u16string name = family;
        std::copy(name.begin(), name.end(), elf.elfLogFont.lfFaceName);
        std::copy(name.begin(), name.end(), elf.elfFullName);
        const std::u16string style = u"Regular", script = u"Western";
        std::copy(style.begin(), style.end(), elf.elfStyle);
        std::copy(script.begin(), script.end(), elf.elfScript);
        elf.elfLogFont.lfCharSet = ANSI_CHARSET;
        elf.elfLogFont.lfWeight = FW_NORMAL;
        elf.elfLogFont.lfOutPrecision = OUT_TT_ONLY_PRECIS;
        const bool fixed = name == u"Courier New";
        // Courier New is fixed pitch and modern, Arial swiss, Times New Roman roman.
        elf.elfLogFont.lfPitchAndFamily = static_cast<BYTE>(fixed ? (FIXED_PITCH | FF_MODERN)
                                                                  : (VARIABLE_PITCH | (name == u"Arial" ? FF_SWISS : FF_ROMAN)));
        ntm.ntmTm.tm.tmCharSet = ANSI_CHARSET;
        ntm.ntmTm.tm.tmWeight = FW_NORMAL;
        ntm.ntmTm.tm.tmPitchAndFamily = elf.elfLogFont.lfPitchAndFamily;
        // Every enumerated TrueType family reports an em of 2048.
        ntm.ntmTm.ntmSizeEM = 2048;
        ntm.ntmFontSig.fsCsb[0] = 1;  // Latin 1
        result = lpProc(&elf.elfLogFont, &ntm.ntmTm.tm, TRUETYPE_FONTTYPE, lParam);
        if (!result) return result;
    }
    // Then the fonts added from files, a Far East family also turned ("@").
    for (const std::u16string& family : AddedFamilies()) {
        if (!want.empty() && lower(want) != lower(family)) continue;
        if (lpLogfont->lfCharSet != DEFAULT_CHARSET && lpLogfont->lfCharSet != ANSI_CHARSET) continue;
        ENUMLOGFONTEXW elf{};
        NEWTEXTMETRICEXW ntm{};
        // At most 31 units, so the zeroed 32nd unit of lfFaceName stays its terminator; the full
        // name keeps 63 of 64.
        std::copy(family.begin(), family.begin() + static_cast<long>(std::min<size_t>(family.size(), 31)),
                  elf.elfLogFont.lfFaceName);
        std::copy(family.begin(), family.begin() + static_cast<long>(std::min<size_t>(family.size(), 63)),
                  elf.elfFullName);
        elf.elfLogFont.lfCharSet = ANSI_CHARSET;
        elf.elfLogFont.lfWeight = FW_NORMAL;
        elf.elfLogFont.lfOutPrecision = OUT_TT_ONLY_PRECIS;
        ntm.ntmTm.tm.tmCharSet = ANSI_CHARSET;
        ntm.ntmTm.tm.tmWeight = FW_NORMAL;
        ntm.ntmTm.ntmSizeEM = 2048;
        result = lpProc(&elf.elfLogFont, &ntm.ntmTm.tm, TRUETYPE_FONTTYPE, lParam);
        if (!result) return result;
    }
    // A printer DC adds the device fonts its driver reports (DrvQueryFont).
    GdiDevice* device = Dc_Device(hdc);
    // Only an enabled device is queried; its faces are numbered 1 to cFonts.
    auto query = device && device->Enabled() ? device->Driver().Fn<PFN_DrvQueryFont>(INDEX_DrvQueryFont) : nullptr;
    const ULONG fonts = device ? device->DevInfo().cFonts : 0;
    for (ULONG face = 1; query && face <= fonts; ++face) {
        ULONG_PTR id = 0;
        const IFIMETRICS* ifi = query(device->Pdev(), 0, face, &id);
        if (!ifi || !ifi->dpwszFamilyName) continue;
        const std::u16string name(
            reinterpret_cast<const WCHAR*>(reinterpret_cast<const BYTE*>(ifi) + ifi->dpwszFamilyName));
        if (name.empty() || (!want.empty() && lower(want) != lower(name))) continue;
        // Device fonts are filtered by their own charset, not only ANSI.
        if (lpLogfont->lfCharSet != DEFAULT_CHARSET && lpLogfont->lfCharSet != ifi->jWinCharSet) continue;
        ENUMLOGFONTEXW elf{};
        NEWTEXTMETRICEXW ntm{};
        std::copy(name.begin(), name.begin() + std::min<size_t>(name.size(), 31),
                  elf.elfLogFont.lfFaceName);
        std::copy(name.begin(), name.begin() + std::min<size_t>(name.size(), 63), elf.elfFullName);
        elf.elfLogFont.lfCharSet = ifi->jWinCharSet;
        elf.elfLogFont.lfOutPrecision = OUT_DEVICE_PRECIS;
        ntm.ntmTm.tm.tmCharSet = ifi->jWinCharSet;
        result = lpProc(&elf.elfLogFont, &ntm.ntmTm.tm, DEVICE_FONTTYPE, lParam);
        // break ends the loop and returns the same result as the returns above.
        if (!result) break;
    }
    return result;
}
