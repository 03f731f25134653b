// Font and string objects of the engine, backed by FreeType.
#include "fontobj.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_SFNT_NAMES_H

#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

#include "../base/text.h"

namespace winsim {

namespace {

std::mutex g_ftMutex;
FT_Library g_ft = nullptr;
std::atomic<ULONG> g_nextUniq{1};
std::atomic<LONG> g_live{0};

FT_Library Library()
{
    if (!g_ft) FT_Init_FreeType(&g_ft);
    return g_ft;
}

struct XformImpl {
    XFORMOBJ xo{};
    double m[4] = {1, 0, 0, 1};  // x' = x m0 + y m2, y' = x m1 + y m3
};

struct GlyphEntry {
    std::vector<BYTE> bits;  // GLYPHBITS
    GLYPHDATA data{};
};

}  // namespace

struct FontRealization {
    FONTOBJ fo{};  // first: the FONTOBJ pointer is the realization's
    std::string bytes;
    FT_Face face = nullptr;
    std::vector<BYTE> ifi;
    XformImpl xform;
    LONG height = 0;       // em height in device dots
    LONG escapement = 0;   // tenths of a degree
    std::map<HGLYPH, GlyphEntry> glyphs;
};

namespace {

FontRealization* Real(FONTOBJ* pfo) { return reinterpret_cast<FontRealization*>(pfo); }

std::u16string FullName(FT_Face face)
{
    FT_UInt count = FT_Get_Sfnt_Name_Count(face);
    std::u16string mac;
    for (FT_UInt i = 0; i < count; ++i) {
        FT_SfntName n;
        if (FT_Get_Sfnt_Name(face, i, &n) || n.name_id != 4) continue;
        if (n.platform_id == 3) {
            std::u16string s;
            for (FT_UInt k = 0; k + 1 < n.string_len; k += 2)
                s.push_back(static_cast<char16_t>((n.string[k] << 8) | n.string[k + 1]));
            return s;
        }
        if (n.platform_id == 1 && mac.empty())
            for (FT_UInt k = 0; k < n.string_len; ++k) mac.push_back(n.string[k]);
    }
    return mac;
}

void BuildIfi(FontRealization* r, const std::u16string& faceName)
{
    std::u16string family = u"Unknown", face = faceName, style = u"Regular";
    if (r->face) {
        if (r->face->family_name) family = Widen(r->face->family_name);
        if (r->face->style_name) style = Widen(r->face->style_name);
        if (face.empty()) face = FullName(r->face);
    }
    if (face.empty()) face = family;
    size_t strings = (family.size() + style.size() + 2 * face.size() + 4) * sizeof(WCHAR);
    r->ifi.assign(sizeof(IFIMETRICS) + strings, 0);
    IFIMETRICS* ifi = reinterpret_cast<IFIMETRICS*>(r->ifi.data());
    ifi->cjThis = static_cast<ULONG>(r->ifi.size());
    size_t at = sizeof(IFIMETRICS);
    auto put = [&](const std::u16string& s) {
        LONG_PTR offset = static_cast<LONG_PTR>(at);
        std::memcpy(r->ifi.data() + at, s.c_str(), (s.size() + 1) * sizeof(WCHAR));
        at += (s.size() + 1) * sizeof(WCHAR);
        return offset;
    };
    ifi->dpwszFamilyName = put(family);
    ifi->dpwszStyleName = put(style);
    ifi->dpwszFaceName = put(face);
    ifi->dpwszUniqueName = put(face);
    ifi->jWinCharSet = 0;
    ifi->fwdUnitsPerEm = 2048;
    ifi->jWinPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
    if (!r->face) return;
    FT_Face f = r->face;
    ifi->fwdUnitsPerEm = static_cast<FWORD>(f->units_per_EM);
    if (FT_IS_FIXED_WIDTH(f)) ifi->jWinPitchAndFamily = FIXED_PITCH | FF_MODERN;
    if (f->style_flags & FT_STYLE_FLAG_ITALIC) ifi->fsSelection |= FM_SEL_ITALIC;
    if (f->style_flags & FT_STYLE_FLAG_BOLD) ifi->fsSelection |= FM_SEL_BOLD;
    if (!ifi->fsSelection) ifi->fsSelection = FM_SEL_REGULAR;
    ifi->usWinWeight = (f->style_flags & FT_STYLE_FLAG_BOLD) ? FW_BOLD : FW_NORMAL;
    ifi->fwdWinAscender = static_cast<FWORD>(f->ascender);
    ifi->fwdWinDescender = static_cast<FWORD>(-f->descender);
    ifi->fwdUnderscoreSize = static_cast<FWORD>(f->underline_thickness);
    ifi->fwdUnderscorePosition = static_cast<FWORD>(f->underline_position);
    ifi->fwdMaxCharInc = static_cast<FWORD>(f->max_advance_width);
    ifi->rclFontBox = RECTL{static_cast<LONG>(f->bbox.xMin), static_cast<LONG>(f->bbox.yMax),
                            static_cast<LONG>(f->bbox.xMax), static_cast<LONG>(f->bbox.yMin)};
    ifi->wcFirstChar = 0x20;
    ifi->wcLastChar = 0xFFFD;
    ifi->wcDefaultChar = 0x20;
    ifi->wcBreakChar = 0x20;
}

// Sets the face's size and rotation for rendering (the caller holds the lock).
void PrepareFace(FontRealization* r)
{
    FT_Set_Char_Size(r->face, 0, static_cast<FT_F26Dot6>(r->height) * 64, 72, 72);
    double a = r->escapement * M_PI / 1800.0;
    double shear = (r->fo.flFontType & FO_SIM_ITALIC) ? 0.2 : 0.0;
    // Shear in glyph space, then rotation (FreeType's y points up).
    double c = std::cos(a), s = std::sin(a);
    FT_Matrix m;
    m.xx = static_cast<FT_Fixed>(c * 65536);
    m.xy = static_cast<FT_Fixed>((c * shear - s) * 65536);
    m.yx = static_cast<FT_Fixed>(s * 65536);
    m.yy = static_cast<FT_Fixed>((s * shear + c) * 65536);
    FT_Set_Transform(r->face, &m, nullptr);
}

FONTOBJ* Make(std::string bytes, LONG height, LONG escapement, FLONG simulations, const std::u16string& faceName)
{
    auto* r = new FontRealization();
    r->bytes = std::move(bytes);
    r->height = height > 0 ? height : 1;
    r->escapement = escapement;
    {
        std::lock_guard<std::mutex> lock(g_ftMutex);
        if (FT_New_Memory_Face(Library(), reinterpret_cast<const FT_Byte*>(r->bytes.data()),
                               static_cast<FT_Long>(r->bytes.size()), 0, &r->face))
            r->face = nullptr;
    }
    r->fo.iUniq = g_nextUniq++;
    r->fo.flFontType = FO_TYPE_TRUETYPE | (simulations & (FO_SIM_BOLD | FO_SIM_ITALIC));
    r->fo.sizLogResPpi = SIZE{600, 600};
    r->fo.ulStyleSize = static_cast<ULONG>(height);
    r->fo.iTTUniq = r->fo.iUniq;
    BuildIfi(r, faceName);
    IFIMETRICS* ifi = reinterpret_cast<IFIMETRICS*>(r->ifi.data());
    double scale = static_cast<double>(r->height) / ifi->fwdUnitsPerEm;
    double a = escapement * M_PI / 1800.0;
    r->xform.m[0] = scale * std::cos(a);
    r->xform.m[1] = -scale * std::sin(a);
    r->xform.m[2] = -scale * std::sin(a);
    r->xform.m[3] = -scale * std::cos(a);
    ++g_live;
    return &r->fo;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

const GlyphEntry* Render(FontRealization* r, HGLYPH hg)
{
    auto it = r->glyphs.find(hg);
    if (it != r->glyphs.end()) return &it->second;
    if (!r->face) return nullptr;
    GlyphEntry e;
    {
        std::lock_guard<std::mutex> lock(g_ftMutex);
        PrepareFace(r);
        if (FT_Load_Glyph(r->face, hg, FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP)) return nullptr;
        FT_GlyphSlot slot = r->face->glyph;
        if ((r->fo.flFontType & FO_SIM_BOLD) && slot->format == FT_GLYPH_FORMAT_OUTLINE)
            FT_Outline_Embolden(&slot->outline, r->height * 64 / 24);
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO)) return nullptr;
        const FT_Bitmap& b = slot->bitmap;
        LONG cx = static_cast<LONG>(b.width), cy = static_cast<LONG>(b.rows);
        POINTL origin{slot->bitmap_left, -slot->bitmap_top};
        if (cx == 0 || cy == 0) {
            cx = cy = 1;
            origin = POINTL{0, 0};
        }
        size_t rowBytes = static_cast<size_t>(cx + 7) / 8;
        e.bits.assign(offsetof(GLYPHBITS, aj) + rowBytes * cy + 1, 0);
        GLYPHBITS* gb = reinterpret_cast<GLYPHBITS*>(e.bits.data());
        gb->ptlOrigin = origin;
        gb->sizlBitmap = SIZEL{cx, cy};
        for (unsigned y = 0; y < b.rows; ++y)
            std::memcpy(gb->aj + y * rowBytes, b.buffer + static_cast<ptrdiff_t>(y) * b.pitch, rowBytes);
        e.data.hg = hg;
        e.data.fxD = static_cast<FIX>(slot->advance.x / 4);
        e.data.rclInk = RECTL{origin.x, origin.y, origin.x + cx, origin.y + cy};
    }
    auto& stored = r->glyphs[hg] = std::move(e);
    stored.data.gdf.pgb = reinterpret_cast<GLYPHBITS*>(stored.bits.data());
    return &stored;
}

struct StrImpl {
    STROBJ so{};  // first
    std::u16string text;
    std::vector<GLYPHPOS> pos;
    ULONG batch = 0;
    ULONG next = 0;
};

StrImpl* StrOf(STROBJ* s) { return reinterpret_cast<StrImpl*>(s); }

}  // namespace

std::vector<FontFileFamily> Font_FileFamilies(const std::string& hostPath)
{
    std::vector<FontFileFamily> out;
    std::lock_guard<std::mutex> lock(g_ftMutex);
    FT_Long count = 1;
    for (FT_Long i = 0; i < count; ++i) {
        FT_Face face = nullptr;
        if (FT_New_Face(Library(), hostPath.c_str(), i, &face) != 0) break;
        count = face->num_faces;
        FontFileFamily f;
        for (const char* c = face->family_name; c && *c; ++c) f.family.push_back(static_cast<unsigned char>(*c));
        if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)))
            f.farEast = (os2->ulCodePageRange1 & (0xFu << 17)) != 0;  // 932, 936, 949, 950
        FT_Done_Face(face);
        if (!f.family.empty()) out.push_back(std::move(f));
    }
    return out;
}

std::string Font_FileForFace(const std::u16string& face, bool bold, bool italic)
{
    const std::string dir = "/usr/share/fonts/truetype/";
    std::u16string f;
    for (char16_t c : face) f.push_back(c < 0x80 ? static_cast<char16_t>(std::tolower(c)) : c);
    const char* style = bold ? (italic ? "BoldItalic" : "Bold") : (italic ? "Italic" : "Regular");
    auto liberation = [&](const char* family) { return dir + "liberation2/Liberation" + family + "-" + style + ".ttf"; };
    if (f == u"arial") return liberation("Sans");
    if (f == u"times new roman") return liberation("Serif");
    if (f == u"courier new") return liberation("Mono");
    // The screen's dialog faces have Arial's proportions: the face the window
    // layer draws dialog text with (windows/dialogtext.cpp).
    if (f == u"ms shell dlg" || f == u"ms shell dlg 2" || f == u"microsoft sans serif" || f == u"ms sans serif" ||
        f == u"tahoma" || f == u"segoe ui")
        return liberation("Sans");
    const char* dv = bold ? (italic ? "-BoldOblique" : "-Bold") : (italic ? "-Oblique" : "");
    return dir + "dejavu/DejaVuSans" + dv + ".ttf";
}

FONTOBJ* Font_Realize(const std::string& path, LONG height, LONG escapement, FLONG simulations,
                      const std::u16string& faceName)
{
    std::string bytes = ReadFile(path);
    if (bytes.empty()) return nullptr;
    FONTOBJ* pfo = Make(std::move(bytes), height, escapement, simulations, faceName);
    if (!Real(pfo)->face) {
        Font_Release(pfo);
        return nullptr;
    }
    return pfo;
}

FONTOBJ* Font_RealizeBytes(const std::string& bytes, LONG height, LONG escapement, const std::u16string& faceName)
{
    return Make(bytes, height, escapement, 0, faceName);
}

void Font_Release(FONTOBJ* pfo)
{
    if (!pfo) return;
    FontRealization* r = Real(pfo);
    {
        std::lock_guard<std::mutex> lock(g_ftMutex);
        if (r->face) FT_Done_Face(r->face);
    }
    delete r;
    --g_live;
}

LONG Font_Live() { return g_live; }

namespace {
// Outline contours flattened into 28.4 points, y down.
struct OutlineSink {
    std::vector<std::vector<POINTFIX>>* contours;
    FT_Vector last{};
    static POINTFIX Fix(double x, double y) {
        return POINTFIX{static_cast<FIX>(std::lround(x / 4)), static_cast<FIX>(std::lround(-y / 4))};
    }
    void Line(double x, double y) { contours->back().push_back(Fix(x, y)); }
};
int MoveTo(const FT_Vector* to, void* user) {
    auto* k = static_cast<OutlineSink*>(user);
    k->contours->emplace_back();
    k->Line(to->x, to->y);
    k->last = *to;
    return 0;
}
int LineTo(const FT_Vector* to, void* user) {
    auto* k = static_cast<OutlineSink*>(user);
    k->Line(to->x, to->y);
    k->last = *to;
    return 0;
}
int ConicTo(const FT_Vector* c, const FT_Vector* to, void* user) {
    auto* k = static_cast<OutlineSink*>(user);
    const int steps = 8;
    for (int i = 1; i <= steps; ++i) {
        double t = static_cast<double>(i) / steps, u = 1 - t;
        k->Line(u * u * k->last.x + 2 * u * t * c->x + t * t * to->x, u * u * k->last.y + 2 * u * t * c->y + t * t * to->y);
    }
    k->last = *to;
    return 0;
}
int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto* k = static_cast<OutlineSink*>(user);
    const int steps = 12;
    for (int i = 1; i <= steps; ++i) {
        double t = static_cast<double>(i) / steps, u = 1 - t;
        k->Line(u * u * u * k->last.x + 3 * u * u * t * c1->x + 3 * u * t * t * c2->x + t * t * t * to->x,
                u * u * u * k->last.y + 3 * u * u * t * c1->y + 3 * u * t * t * c2->y + t * t * t * to->y);
    }
    k->last = *to;
    return 0;
}
}  // namespace

bool Font_GlyphOutline(FONTOBJ* pfo, HGLYPH hg, std::vector<std::vector<POINTFIX>>& contours)
{
    contours.clear();
    FontRealization* r = Real(pfo);
    if (!r || !r->face) return false;
    std::lock_guard<std::mutex> lock(g_ftMutex);
    PrepareFace(r);
    if (FT_Load_Glyph(r->face, hg, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING)) return false;
    FT_GlyphSlot slot = r->face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;
    if (r->fo.flFontType & FO_SIM_BOLD) FT_Outline_Embolden(&slot->outline, r->height * 64 / 24);
    FT_Outline_Funcs funcs{MoveTo, LineTo, ConicTo, CubicTo, 0, 0};
    OutlineSink sink{&contours, {}};
    return FT_Outline_Decompose(&slot->outline, &funcs, &sink) == 0;
}

HGLYPH Font_GlyphOf(FONTOBJ* pfo, WCHAR ch)
{
    FontRealization* r = Real(pfo);
    if (!r->face) return 0;
    std::lock_guard<std::mutex> lock(g_ftMutex);
    return FT_Get_Char_Index(r->face, ch);
}

LONG Font_Advance(FONTOBJ* pfo, HGLYPH hg)
{
    FontRealization* r = Real(pfo);
    if (!r->face) return 0;
    std::lock_guard<std::mutex> lock(g_ftMutex);
    FT_Set_Char_Size(r->face, 0, static_cast<FT_F26Dot6>(r->height) * 64, 72, 72);
    FT_Set_Transform(r->face, nullptr, nullptr);
    if (FT_Load_Glyph(r->face, hg, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP)) return 0;
    return static_cast<LONG>((r->face->glyph->advance.x + 32) >> 6);
}

STROBJ* Str_Create(FONTOBJ* pfo, const std::u16string& text, POINTL origin, const INT* dx, ULONG batch, FLONG accel)
{
    auto* s = new StrImpl();
    s->text = text;
    s->batch = batch;
    FontRealization* r = Real(pfo);
    double a = r->escapement * M_PI / 1800.0;
    double along = 0;
    bool glyphIndex = (accel & SO_GLYPHINDEX_TEXTOUT) != 0;
    LONG left = origin.x, right = origin.x;
    LONG firstAdvance = -1;
    bool equal = true;
    for (size_t i = 0; i < text.size(); ++i) {
        HGLYPH hg = glyphIndex ? text[i] : Font_GlyphOf(pfo, text[i]);
        GLYPHPOS gp{};
        gp.hg = hg;
        gp.ptl = POINTL{origin.x + static_cast<LONG>(std::lround(along * std::cos(a))),
                        origin.y - static_cast<LONG>(std::lround(along * std::sin(a)))};
        LONG advance = dx ? dx[i] : Font_Advance(pfo, hg);
        if (firstAdvance < 0) firstAdvance = advance;
        equal = equal && advance == firstAdvance;
        along += advance;
        s->pos.push_back(gp);
        left = std::min(left, gp.ptl.x);
        right = std::max(right, gp.ptl.x + advance);
    }
    s->so.cGlyphs = static_cast<ULONG>(text.size());
    s->so.flAccel = accel | (r->escapement == 0 ? SO_HORIZONTAL : 0);
    bool fixed = r->face && FT_IS_FIXED_WIDTH(r->face);
    s->so.ulCharInc = (fixed && equal && !dx && r->escapement == 0 && firstAdvance > 0) ? firstAdvance : 0;
    LONG ascent = r->height * 4 / 5;
    s->so.rclBkGround = RECTL{left, origin.y - ascent, right, origin.y + r->height - ascent};
    s->so.pgp = batch ? nullptr : s->pos.data();
    s->so.pwszOrg = s->text.data();
    return &s->so;
}

void Str_Release(STROBJ* pstro) { delete StrOf(pstro); }


}  // namespace winsim

using namespace winsim;

PVOID FONTOBJ_pvTrueTypeFontFile(FONTOBJ* pfo, ULONG* pcjFile)
{
    if (!pfo) return nullptr;
    FontRealization* r = reinterpret_cast<FontRealization*>(pfo);
    if (pcjFile) *pcjFile = static_cast<ULONG>(r->bytes.size());
    return r->bytes.empty() ? nullptr : r->bytes.data();
}

IFIMETRICS* FONTOBJ_pifi(FONTOBJ* pfo)
{
    return pfo ? reinterpret_cast<IFIMETRICS*>(reinterpret_cast<FontRealization*>(pfo)->ifi.data()) : nullptr;
}

XFORMOBJ* FONTOBJ_pxoGetXform(FONTOBJ* pfo)
{
    return pfo ? &reinterpret_cast<FontRealization*>(pfo)->xform.xo : nullptr;
}

ULONG FONTOBJ_cGetAllGlyphHandles(FONTOBJ* pfo, HGLYPH* phg)
{
    FontRealization* r = reinterpret_cast<FontRealization*>(pfo);
    if (!r || !r->face) return 0;
    ULONG n = static_cast<ULONG>(r->face->num_glyphs);
    if (phg)
        for (ULONG i = 0; i < n; ++i) phg[i] = i;
    return n;
}

ULONG FONTOBJ_cGetGlyphs(FONTOBJ* pfo, ULONG iMode, ULONG cGlyph, HGLYPH* phg, PVOID* ppvGlyph)
{
    if (!pfo || iMode != FO_GLYPHBITS || cGlyph != 1 || !phg || !ppvGlyph) return 0;
    const GlyphEntry* e = Render(reinterpret_cast<FontRealization*>(pfo), *phg);
    if (!e) return 0;
    *ppvGlyph = const_cast<GLYPHDATA*>(&e->data);
    return 1;
}

BOOL XFORMOBJ_bApplyXform(XFORMOBJ* pxo, ULONG iMode, ULONG cPoints, PVOID pvIn, PVOID pvOut)
{
    if (!pxo || !pvIn || !pvOut || (iMode != XF_LTOL && iMode != XF_INV_LTOL)) return FALSE;
    const double* m = reinterpret_cast<XformImpl*>(pxo)->m;
    double a = m[0], b = m[1], c = m[2], d = m[3];
    if (iMode == XF_INV_LTOL) {
        double det = a * d - b * c;
        if (det == 0) return FALSE;
        double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
        a = ia, b = ib, c = ic, d = id;
    }
    const POINTL* in = static_cast<const POINTL*>(pvIn);
    POINTL* out = static_cast<POINTL*>(pvOut);
    for (ULONG i = 0; i < cPoints; ++i) {
        double x = in[i].x, y = in[i].y;
        out[i] = POINTL{static_cast<LONG>(std::lround(x * a + y * c)), static_cast<LONG>(std::lround(x * b + y * d))};
    }
    return TRUE;
}

ULONG XFORMOBJ_iGetFloatObjXform(XFORMOBJ* pxo, FLOATOBJ_XFORM* pxfo)
{
    if (!pxo || !pxfo) return DDI_ERROR;
    const double* m = reinterpret_cast<XformImpl*>(pxo)->m;
    *pxfo = FLOATOBJ_XFORM{static_cast<FLOATL>(m[0]), static_cast<FLOATL>(m[1]), static_cast<FLOATL>(m[2]),
                           static_cast<FLOATL>(m[3]), 0, 0};
    return (m[1] == 0 && m[2] == 0) ? GX_SCALE : GX_GENERAL;
}

void STROBJ_vEnumStart(STROBJ* pstro)
{
    if (pstro) StrOf(pstro)->next = 0;
}

BOOL STROBJ_bEnum(STROBJ* pstro, ULONG* pc, PGLYPHPOS* ppgpos)
{
    StrImpl* s = StrOf(pstro);
    ULONG total = static_cast<ULONG>(s->pos.size());
    ULONG batch = s->batch ? s->batch : total;
    ULONG n = std::min(batch, total - std::min(s->next, total));
    *pc = n;
    *ppgpos = n ? s->pos.data() + s->next : nullptr;
    s->next += n;
    return s->next < total;
}

BOOL STROBJ_bEnumPositionsOnly(STROBJ* pstro, ULONG* pc, PGLYPHPOS* ppgpos) { return STROBJ_bEnum(pstro, pc, ppgpos); }

// Every string is made from Unicode text: none carries a code page of its own.
DWORD STROBJ_dwGetCodePage(STROBJ*) { return 0; }

USHORT EngGetCurrentCodePage(PUSHORT OemCodePage, PUSHORT AnsiCodePage)
{
    if (OemCodePage) *OemCodePage = 437;
    if (AnsiCodePage) *AnsiCodePage = 1252;
    return 1252;
}

void EngUnicodeToMultiByteN(LPSTR mb, ULONG maxBytes, PULONG bytesOut, LPWSTR wide, ULONG wideBytes)
{
    int n = WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(wideBytes / 2), mb, static_cast<int>(maxBytes),
                                nullptr, nullptr);
    if (bytesOut) *bytesOut = n > 0 ? static_cast<ULONG>(n) : 0;
}
