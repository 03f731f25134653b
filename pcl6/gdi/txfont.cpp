// TrueType download: table reader, cmap lookup, outline and bitmap headers,
// outline glyphs.
#include "pcl6/gdi/txfont.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "pcl6/gdi/fontcach.h"
#include "pcl6/gdi/pclxl.h"
#include "pcl6/gdi/pdev.h"
#include "pcl6/gdi/util.h"

namespace {

// The tags the reader knows.
constexpr DWORD kKnownTags[21] = {
    TT_TAG('c', 'v', 't', ' '), TT_TAG('f', 'p', 'g', 'm'), TT_TAG('h', 'e', 'a', 'd'), TT_TAG('h', 'h', 'e', 'a'),
    TT_TAG('h', 'm', 't', 'x'), TT_TAG('m', 'a', 'x', 'p'), TT_TAG('p', 'r', 'e', 'p'), TT_TAG('c', 'm', 'a', 'p'),
    TT_TAG('g', 'l', 'y', 'f'), TT_TAG('l', 'o', 'c', 'a'), TT_TAG('n', 'a', 'm', 'e'), TT_TAG('p', 'o', 's', 't'),
    TT_TAG('O', 'S', '/', '2'), TT_TAG('h', 'd', 'm', 'x'), TT_TAG('k', 'e', 'r', 'n'), TT_TAG('L', 'T', 'S', 'H'),
    TT_TAG('V', 'D', 'M', 'X'), TT_TAG('g', 'd', 'i', 'r'), TT_TAG('P', 'C', 'L', 'T'), TT_TAG('v', 'm', 't', 'x'),
    TT_TAG('v', 'h', 'e', 'a'),
};

// The six tables of the outline font header, in their order.
constexpr DWORD kHeaderTags[6] = {
    TT_TAG('c', 'v', 't', ' '), TT_TAG('f', 'p', 'g', 'm'), TT_TAG('g', 'd', 'i', 'r'),
    TT_TAG('h', 'e', 'a', 'd'), TT_TAG('m', 'a', 'x', 'p'), TT_TAG('p', 'r', 'e', 'p'),
};

constexpr DWORD kTtcf = TT_TAG('t', 't', 'c', 'f');

// Big-endian reads inside a view; out-of-range reads give false.
bool U16(const BYTE* p, size_t size, size_t at, WORD* v)
{
    if (at > size || size - at < 2) return false;
    *v = static_cast<WORD>((p[at] << 8) | p[at + 1]);
    return true;
}

bool U32(const BYTE* p, size_t size, size_t at, DWORD* v)
{
    if (at > size || size - at < 4) return false;
    *v = (static_cast<DWORD>(p[at]) << 24) | (static_cast<DWORD>(p[at + 1]) << 16) |
         (static_cast<DWORD>(p[at + 2]) << 8) | p[at + 3];
    return true;
}

WORD U16Or0(const TTVIEW& v, size_t at)
{
    WORD w = 0;
    U16(v.pb, v.cb, at, &w);
    return w;
}

bool IsKnownTag(DWORD tag)
{
    for (DWORD t : kKnownTags)
        if (t == tag) return true;
    return false;
}

// Offset of the face's offset table in the file.
bool FaceOffset(const TTFILE* f, DWORD face, DWORD* offset)
{
    if (!f || !f->pb) return false;
    DWORD version = 0;
    if (!U32(f->pb, f->cb, 0, &version)) return false;
    if (version != kTtcf) {
        *offset = 0;
        return f->cb >= 12;
    }
    DWORD count = 0;
    if (!U32(f->pb, f->cb, 8, &count) || count == 0) return false;
    DWORD index = face == 0 ? count - 1 : face - 1;
    if (index >= count) return false;
    if (!U32(f->pb, f->cb, 12 + static_cast<size_t>(index) * 4, offset)) return false;
    return *offset <= f->cb && f->cb - *offset >= 12;
}

bool EqualsAscii(LPCSTR a, LPCSTR b) { return a && b && std::strcmp(a, b) == 0; }

// A piece of glyph output: header and data of one ReadChar.
struct GlyphPiece {
    WORD code;
    BYTE header[10];
    const BYTE* data;
    DWORD length;
};

void PutBe16(BYTE* p, WORD v)
{
    p[0] = static_cast<BYTE>(v >> 8);
    p[1] = static_cast<BYTE>(v);
}

void PutBe32(BYTE* p, DWORD v)
{
    p[0] = static_cast<BYTE>(v >> 24);
    p[1] = static_cast<BYTE>(v >> 16);
    p[2] = static_cast<BYTE>(v >> 8);
    p[3] = static_cast<BYTE>(v);
}

void ClassOneHeader(BYTE* h, DWORD dataLength, SHORT lsb, WORD advance, WORD glyph)
{
    h[0] = 1;
    h[1] = 1;
    PutBe16(h + 2, static_cast<WORD>(dataLength + 8));
    PutBe16(h + 4, static_cast<WORD>(lsb));
    PutBe16(h + 6, advance);
    PutBe16(h + 8, glyph);
}

// The glyph and its components, depth first, as pieces; false when any of
// them cannot be read whole or the nesting is too deep.
bool CollectGlyph(const TTFACE* face, WORD glyph, WORD code, int depth, SHORT lsb, WORD advance,
                  std::vector<GlyphPiece>& out, uint64_t& bytes)
{
    if (depth > TX_MAX_COMPONENT_DEPTH) return false;
    DWORD offset = 0, length = 0;
    if (!Tx_GlyphRange(face, glyph, &offset, &length)) return false;
    // Components may repeat one another: the pieces and bytes of the whole
    // glyph are bounded, not only its depth.
    bytes += static_cast<uint64_t>(length) + 10;
    if (out.size() >= TX_MAX_GLYPH_PIECES || bytes > TX_MAX_GLYPH_BYTES) return false;
    GlyphPiece piece{code, {}, face->glyf.pb + offset, length};
    if (length == 0) {
        ClassOneHeader(piece.header, 0, 0, 0, glyph);
        out.push_back(piece);
        return true;
    }
    // Glyph data plus its 10-byte header must fit the 16-bit size field.
    if (length > 0xFFFF - 8 || length < 10) return false;
    ClassOneHeader(piece.header, length, lsb, advance, glyph);
    out.push_back(piece);
    const BYTE* g = piece.data;
    SHORT contours = static_cast<SHORT>((g[0] << 8) | g[1]);
    if (contours >= 0) return true;
    // Composite: 4 bytes of flags and glyph, the arguments, the scale.
    size_t at = 10;
    for (;;) {
        WORD flags = 0, component = 0;
        if (!U16(g, length, at, &flags) || !U16(g, length, at + 2, &component)) return false;
        size_t step = 4 + ((flags & 0x0001) ? 4 : 2);
        if (flags & 0x0008) step += 2;
        else if (flags & 0x0040) step += 4;
        else if (flags & 0x0080) step += 8;
        if (length - at < step) return false;
        SHORT clsb = 0;
        WORD cadvance = 0;
        Tx_GlyphMetrics(face, component, &clsb, &cadvance);
        if (!CollectGlyph(face, component, 0xFFFF, depth + 1, clsb, cadvance, out, bytes)) return false;
        at += step;
        if (!(flags & 0x0020)) break;
    }
    return true;
}

void WriteCharData(PDEV* pdev, WORD code, const BYTE* header, DWORD headerLength, const BYTE* data, DWORD length)
{
    DWORD size = headerLength + length;
    Pclxl_WriteAttr(pdev, code, PXA_CharCode, PXS_UINT16);
    Pclxl_WriteAttr(pdev, static_cast<LONG>(size), PXA_CharDataSize, size > 0xFFFF ? PXS_UINT32 : PXS_UINT16);
    Pclxl_WriteOp(pdev, PXO_ReadChar);
    Pclxl_WriteDataLength(pdev, size);
    Spool_Write(pdev, header, headerLength);
    if (length) Spool_Write(pdev, data, length);
}

// One ReadFontHeader block per piece of at most 65535 bytes.
void WriteHeaderBlocks(PDEV* pdev, const BYTE* bytes, DWORD length)
{
    while (length) {
        DWORD n = length > TX_MAX_HEADER_BLOCK ? TX_MAX_HEADER_BLOCK : length;
        Pclxl_WriteAttr(pdev, static_cast<LONG>(n), PXA_FontHeaderLength, PXS_UINT16);
        Pclxl_WriteOp(pdev, PXO_ReadFontHeader);
        Pclxl_WriteDataLength(pdev, n);
        Spool_Write(pdev, bytes, n);
        bytes += n;
        length -= n;
    }
}

}  // namespace

BOOL Tx_TableView(const TTFILE* file, DWORD tag, DWORD face, TTVIEW* view)
{
    *view = TTVIEW{};
    DWORD base = 0;
    if (!FaceOffset(file, face, &base)) return FALSE;
    if (tag == 0) {
        *view = TTVIEW{file->pb + base, 12};
        return TRUE;
    }
    if (!IsKnownTag(tag)) return FALSE;
    WORD tables = 0;
    if (!U16(file->pb, file->cb, static_cast<size_t>(base) + 4, &tables)) return FALSE;
    for (WORD i = 0; i < tables; ++i) {
        size_t record = static_cast<size_t>(base) + 12 + 16u * i;
        DWORD t = 0, offset = 0, length = 0;
        if (!U32(file->pb, file->cb, record, &t) || !U32(file->pb, file->cb, record + 8, &offset) ||
            !U32(file->pb, file->cb, record + 12, &length))
            return FALSE;
        if (t != tag) continue;
        if (offset > file->cb || file->cb - offset < length) return FALSE;
        *view = TTVIEW{file->pb + offset, length};
        return TRUE;
    }
    return FALSE;
}

DWORD Tx_ReadTtTable(const TTFILE* file, DWORD tag, DWORD offset, void* out, DWORD max, DWORD face)
{
    TTVIEW v;
    if (!Tx_TableView(file, tag, face, &v)) return 0;
    if (!out) return v.cb;
    if (offset >= v.cb) return 0;
    DWORD n = v.cb - offset < max ? v.cb - offset : max;
    std::memcpy(out, v.pb + offset, n);
    return n;
}

DWORD Tx_FindCollectionFace(const TTFILE* file, LPCSTR faceName)
{
    DWORD version = 0, count = 0;
    if (!file || !faceName || !U32(file->pb, file->cb, 0, &version) || version != kTtcf) return 0;
    if (!U32(file->pb, file->cb, 8, &count)) return 0;
    // More faces than any real collection: refused before any is read.
    if (count > TX_MAX_COLLECTION_FACES) return TX_COLLECTION_REFUSED;
    size_t nameLength = std::strlen(faceName);
    bool special = EqualsAscii(faceName, "MS Gothic") || EqualsAscii(faceName, "MS Mincho");
    size_t budget = TX_MAX_COLLECTION_RECORDS;
    for (DWORD face = 1; face <= count; ++face) {
        TTVIEW b;
        if (!Tx_TableView(file, TT_TAG('n', 'a', 'm', 'e'), face, &b)) continue;
        size_t n = 0, base = 0;
        if (U16Or0(b, 0) == 0 || special) {
            WORD platform = 0;
            while (n <= budget && U16(b.pb, b.cb, 6 + 12 * n, &platform) && platform < 4 && 6 + 12 * (n + 1) <= b.cb)
                ++n;
            base = 12 * n + 6;
        } else {
            n = U16Or0(b, 2);
            base = static_cast<size_t>(U16Or0(b, 4)) + 6;
        }
        if (n > budget) return TX_COLLECTION_REFUSED;
        budget -= n;
        for (size_t k = 0; k < n; ++k) {
            WORD length = 0, offset = 0;
            if (!U16(b.pb, b.cb, 14 + 12 * k, &length) || !U16(b.pb, b.cb, 16 + 12 * k, &offset)) break;
            size_t chars = length / 2 > 144 ? 144 : length / 2;
            size_t start = base + offset;
            if (start > b.cb || b.cb - start < chars * 2) break;
            char narrow[145] = {};
            for (size_t i = 0; i < chars; ++i) {
                WORD ch = static_cast<WORD>((b.pb[start + 2 * i] << 8) | b.pb[start + 2 * i + 1]);
                narrow[i] = ch < 0x80 ? static_cast<char>(ch) : '?';
            }
            if (chars >= nameLength && nameLength && std::memcmp(narrow, faceName, nameLength) == 0) return face;
        }
    }
    return 0;
}

BOOL Tx_SelectCmap(const TTVIEW* cmap, TTCMAP* out)
{
    *out = TTCMAP{};
    WORD tables = 0;
    if (!U16(cmap->pb, cmap->cb, 2, &tables) || (tables & 0x8000) || tables == 0) return FALSE;
    long chosen = -1;
    for (WORD i = 0; i < tables; ++i) {
        WORD platform = 0;
        if (!U16(cmap->pb, cmap->cb, 4 + 8u * i, &platform)) return FALSE;
        chosen = i;
        if (platform == 3) break;
    }
    size_t record = 4 + 8u * static_cast<size_t>(chosen);
    WORD encoding = 0;
    DWORD offset = 0;
    if (!U16(cmap->pb, cmap->cb, record + 2, &encoding) || !U32(cmap->pb, cmap->cb, record + 4, &offset)) return FALSE;
    if (offset > cmap->cb || cmap->cb - offset < 6) return FALSE;
    out->sub = TTVIEW{cmap->pb + offset, cmap->cb - offset};
    out->wFormat = U16Or0(out->sub, 0);
    out->wEncoding = encoding;
    return TRUE;
}

WORD Tx_CmapLookup(const TTVIEW* sub, WORD code, WORD encodingId, LPCSTR faceName)
{
    const TTVIEW& v = *sub;
    WORD segX2 = 0;
    if (!U16(v.pb, v.cb, 6, &segX2) || segX2 < 2) return 0;
    const size_t segs = segX2 / 2;
    const size_t ends = 14, starts = 16 + segX2, deltas = 16 + 2u * segX2, ranges = 16 + 3u * segX2;
    if (v.cb < ranges + segX2) return 0;
    const WORD received = code;
    const WORD e = U16Or0(v, ends);
    const bool unicode = encodingId == 1;
    bool converted = false;
    if (code >= 256 && e >= 256 && (code >> 8) != (e >> 8)) {
        WCHAR wc = code;
        char mb[2] = {};
        ULONG got = 0;
        EngUnicodeToMultiByteN(mb, 2, &got, reinterpret_cast<LPWSTR>(&wc), sizeof wc);
        if (!unicode) {
            code = got >= 2 ? static_cast<WORD>((static_cast<BYTE>(mb[0]) << 8) | static_cast<BYTE>(mb[1]))
                            : static_cast<WORD>(static_cast<BYTE>(mb[0]));
        }
        static const char* const kSymbolFaces[] = {"Symbol",      "Tera Special", "Webdings",
                                                   "Wingdings",   "Wingdings 2",  "Wingdings 3",
                                                   "MS Reference Specialty"};
        converted = unicode;
        for (const char* f : kSymbolFaces) converted = converted || EqualsAscii(faceName, f);
    }
    if (code == 0) return 0;
    // Symbol fonts keep their glyphs at 0xF020-0xF0FF: a single-byte code
    // takes the high byte of the first segment.
    if (!converted && code < 256 && !EqualsAscii(faceName, "MingLiU")) code = static_cast<WORD>((e & 0xFF00) | code);
    size_t seg = e == 0 ? 1 : 0;
    while (seg < segs && U16Or0(v, ends + 2 * seg) < code) ++seg;
    if (seg >= segs) return 0;
    const WORD end = U16Or0(v, ends + 2 * seg);
    const WORD start = U16Or0(v, starts + 2 * seg);
    if ((end == 0xFFFF && start == 0xFFFF) || start > code) {
        if (unicode && e == 0x0101 && received < 255) return static_cast<WORD>(received + 1);
        if (EqualsAscii(faceName, "Lucida Sans Demibold Italic") && received == 183) return 195;
        return 0;
    }
    if (e == 0x0101 && unicode && received < 255) return static_cast<WORD>(received + 1);
    const WORD delta = U16Or0(v, deltas + 2 * seg);
    const WORD range = U16Or0(v, ranges + 2 * seg);
    if (range == 0) return static_cast<WORD>(code + delta);
    size_t at = ranges + 2 * seg + range + 2 * static_cast<size_t>(code - start);
    WORD glyph = 0;
    if (!U16(v.pb, v.cb, at, &glyph)) return 0;
    if (glyph != 0 && delta != 0) glyph = static_cast<WORD>(glyph + delta);
    return glyph;
}

WORD Tx_CmapGlyph(const TTCMAP* cmap, WORD code, LPCSTR faceName)
{
    if (cmap->wFormat == 4) return Tx_CmapLookup(&cmap->sub, code, cmap->wEncoding, faceName);
    if (code > 0xFF || static_cast<size_t>(6) + code >= cmap->sub.cb) return 0;
    return cmap->sub.pb[6 + code];
}

BOOL Tx_OpenFace(const TTFILE* file, DWORD face, TTFACE* out)
{
    *out = TTFACE{};
    out->file = *file;
    out->face = face;
    TTVIEW head, maxp, cmap;
    if (!Tx_TableView(file, TT_TAG('h', 'e', 'a', 'd'), face, &head) || head.cb < 54) return FALSE;
    if (!Tx_TableView(file, TT_TAG('m', 'a', 'x', 'p'), face, &maxp) || maxp.cb < 6) return FALSE;
    if (!Tx_TableView(file, TT_TAG('l', 'o', 'c', 'a'), face, &out->loca)) return FALSE;
    if (!Tx_TableView(file, TT_TAG('g', 'l', 'y', 'f'), face, &out->glyf)) return FALSE;
    if (!Tx_TableView(file, TT_TAG('c', 'm', 'a', 'p'), face, &cmap) || !Tx_SelectCmap(&cmap, &out->cmap))
        return FALSE;
    Tx_TableView(file, TT_TAG('h', 'm', 't', 'x'), face, &out->hmtx);
    Tx_TableView(file, TT_TAG('h', 'h', 'e', 'a'), face, &out->hhea);
    out->indexToLocFormat = static_cast<SHORT>(U16Or0(head, 50));
    out->numGlyphs = U16Or0(maxp, 4);
    return TRUE;
}

void Tx_GlyphMetrics(const TTFACE* face, WORD glyph, SHORT* lsb, WORD* advance)
{
    *lsb = 0;
    *advance = 0;
    const TTVIEW& m = face->hmtx;
    const int64_t n = face->numGlyphs, h = m.cb, g = glyph;
    const bool hasHhea = face->hhea.cb >= 36;
    int64_t longs = hasHhea ? U16Or0(face->hhea, 34) : h / 4;
    if (longs > h / 4) longs = h / 4;
    const WORD maxAdvance = hasHhea ? U16Or0(face->hhea, 10) : 0;
    const bool bearingsOnly =
        h <= 2 * n + 8 || (2 * n <= h && h < 4 * n - 100 && h - 2 * n <= longs && hasHhea && U16Or0(face->hhea, 14) == 0);
    auto longMetric = [&](int64_t i) {
        *advance = U16Or0(m, static_cast<size_t>(4 * i));
        *lsb = static_cast<SHORT>(U16Or0(m, static_cast<size_t>(4 * i + 2)));
    };
    if (bearingsOnly) {
        if (h > 2 * n + 6 && g < (h - 2 * n) / 4) {
            longMetric(g);
            return;
        }
        *advance = g == 0 ? U16Or0(m, 0) : maxAdvance;
        int64_t array = h <= 2 * n + 8 ? 6 : h - 2 * n;
        *lsb = static_cast<SHORT>(U16Or0(m, static_cast<size_t>(array + 2 * g)));
        return;
    }
    if (longs <= 0) return;
    if (g < longs) {
        longMetric(g);
        return;
    }
    *advance = U16Or0(m, static_cast<size_t>(4 * (longs - 1)));
    *lsb = static_cast<SHORT>(U16Or0(m, static_cast<size_t>(4 * longs + 2 * (g - longs))));
}

BOOL Tx_GlyphRange(const TTFACE* face, WORD glyph, DWORD* offset, DWORD* length)
{
    *offset = *length = 0;
    DWORD a = 0, b = 0;
    if (face->indexToLocFormat == 0) {
        WORD s0 = 0, s1 = 0;
        if (!U16(face->loca.pb, face->loca.cb, 2u * glyph, &s0) || !U16(face->loca.pb, face->loca.cb, 2u * glyph + 2, &s1))
            return FALSE;
        a = 2u * s0;
        b = 2u * s1;
    } else {
        if (!U32(face->loca.pb, face->loca.cb, 4u * glyph, &a) || !U32(face->loca.pb, face->loca.cb, 4u * glyph + 4, &b))
            return FALSE;
    }
    if (b < a || b > face->glyf.cb) return FALSE;
    *offset = a;
    *length = b - a;
    return TRUE;
}

BOOL Tx_WriteTrueTypeHeaderFile(PDEV* pdev, const TTFILE* file, DWORD face, BYTE userData[4], WORD* glyphCount,
                                LPCSTR faceName, WORD fontId)
{
    TTVIEW tables[6];
    uint64_t total = 0;
    for (int i = 0; i < 6; ++i) {
        if (!Tx_TableView(file, kHeaderTags[i], face, &tables[i])) tables[i] = TTVIEW{};
        total += (static_cast<uint64_t>(tables[i].cb) + 3) & ~uint64_t{3};
    }
    TTVIEW head = tables[3], maxp = tables[4], offsetTable, os2;
    if (head.cb < 54 || maxp.cb < 6 || !Tx_TableView(file, 0, face, &offsetTable)) return FALSE;
    // The GT segment's size is a u32.
    if (total > 0xFFFFFFFFull - 12 - 96) return FALSE;
    // The user data keeps indexToLocFormat as stored and the glyph count.
    SHORT locFormat = static_cast<SHORT>(U16Or0(head, 50));
    WORD glyphs = U16Or0(maxp, 4);
    std::memcpy(userData, &locFormat, 2);
    std::memcpy(userData + 2, &glyphs, 2);
    *glyphCount = glyphs;
    bool hasOs2 = Tx_TableView(file, TT_TAG('O', 'S', '/', '2'), face, &os2) && (os2.cb == 78 || os2.cb == 86);

    std::vector<BYTE> header(8 + 6 + 12 + 96);
    BYTE* p = header.data();
    p[0] = 0;
    p[1] = 0;
    PutBe16(p + 2, 2);
    p[4] = 1;
    p[5] = 0;
    PutBe16(p + 6, hasOs2 ? 1000 : 0xF002);
    p += 8;
    p[0] = 'G';
    p[1] = 'T';
    PutBe32(p + 2, static_cast<DWORD>(12 + 96 + total));
    p += 6;
    std::memcpy(p, offsetTable.pb, 12);
    PutBe32(p, kTtcf);
    PutBe16(p + 4, 6);
    PutBe16(p + 6, 16 * 2 * 2);
    PutBe16(p + 8, 2);
    PutBe16(p + 10, 32);
    p += 12;
    DWORD at = 12 + 96;
    for (int i = 0; i < 6; ++i, p += 16) {
        DWORD rounded = (tables[i].cb + 3) & ~3u;
        PutBe32(p, kHeaderTags[i]);
        PutBe32(p + 4, 0);
        PutBe32(p + 8, rounded ? at : 0);
        PutBe32(p + 12, rounded);
        at += rounded;
    }

    if (!Pclxl_WriteFontName(pdev, faceName, fontId, PXFN_PREFIX)) return FALSE;
    Pclxl_WriteAttr(pdev, 0, PXA_FontFormat, PXS_UBYTE);
    Pclxl_WriteOp(pdev, PXO_BeginFontHeader);
    WriteHeaderBlocks(pdev, header.data(), 8);
    WriteHeaderBlocks(pdev, header.data() + 8, 6);
    WriteHeaderBlocks(pdev, header.data() + 14, 12);
    WriteHeaderBlocks(pdev, header.data() + 26, 96);
    static const BYTE kPad[3] = {};
    for (const TTVIEW& t : tables) {
        if (!t.cb) continue;
        DWORD pad = ((t.cb + 3) & ~3u) - t.cb;
        if (pad == 0) {
            WriteHeaderBlocks(pdev, t.pb, t.cb);
            continue;
        }
        // The padded table: its body, then the last bytes with the padding.
        DWORD tail = t.cb % 4;
        WriteHeaderBlocks(pdev, t.pb, t.cb - tail);
        BYTE last[4] = {};
        std::memcpy(last, t.pb + t.cb - tail, tail);
        std::memcpy(last + tail, kPad, pad);
        WriteHeaderBlocks(pdev, last, 4);
    }
    static const BYTE kGc[12] = {'G', 'C', 0, 0, 0, 6, 0, 0, 0xFF, 0xFF, 0, 0};
    static const BYTE kEnd[6] = {0xFF, 0xFF, 0, 0, 0, 0};
    WriteHeaderBlocks(pdev, kGc, sizeof kGc);
    WriteHeaderBlocks(pdev, kEnd, sizeof kEnd);
    Pclxl_WriteOp(pdev, PXO_EndFontHeader);
    return TRUE;
}

BOOL Tx_WriteTrueTypeGlyph(PDEV* pdev, const TTFACE* face, WORD glyph, WORD code, int depth, SHORT lsb,
                           WORD advance)
{
    std::vector<GlyphPiece> pieces;
    uint64_t bytes = 0;
    if (!CollectGlyph(face, glyph, code, depth, lsb, advance, pieces, bytes)) return FALSE;
    for (const GlyphPiece& piece : pieces) WriteCharData(pdev, piece.code, piece.header, 10, piece.data, piece.length);
    return TRUE;
}

int Tx_DownloadChars(PDEV* pdev, const TTFACE* face, LPCSTR faceName, WORD fontId, const TTCHARS* chars,
                     DWORD* sent)
{
    *sent = 0;
    bool begun = false;
    int result = TX_DOWNLOAD_DONE;
    BYTE highBytes[256] = {};
    int highCount = 0;
    for (DWORD i = 0; i < chars->count; ++i) {
        WORD ch = chars->pwc[i];
        WORD code = chars->glyphIndex ? static_cast<WORD>(ch + 0x8000) : ch;
        WORD lookup = ch;
        WORD spaceCode = code;
        if (chars->dbcs && !chars->glyphIndex) {
            if (face->cmap.wEncoding == 2) {
                char mb[2] = {};
                WCHAR wc = ch;
                int n = EngWideCharToMultiByte(932, reinterpret_cast<LPWSTR>(&wc), sizeof wc, mb, 2);
                lookup = n == 2 ? static_cast<WORD>((static_cast<BYTE>(mb[0]) << 8) | static_cast<BYTE>(mb[1]))
                                : static_cast<WORD>(static_cast<BYTE>(mb[0]));
            } else if (ch >> 8) {
                BYTE hi = static_cast<BYTE>(ch >> 8);
                if (!highBytes[hi] && highCount < 0x7F) highBytes[hi] = static_cast<BYTE>(++highCount);
                spaceCode = static_cast<WORD>(((0x80 + highBytes[hi]) << 8) | (ch & 0xFF));
            }
        }
        if (FontCach_IsCharDown(pdev, fontId, code)) continue;
        bool space = spaceCode == 32 && !chars->glyphIndex && !EqualsAscii(faceName, "Palatino Linotype");
        WORD glyph = chars->glyphIndex ? ch : Tx_CmapGlyph(&face->cmap, lookup, faceName);
        // The glyph is read whole before a code is given to it: its bytes
        // count in the cache, and one that cannot be read takes no code.
        std::vector<GlyphPiece> pieces;
        uint64_t bytes = 0;  // at most TX_MAX_GLYPH_BYTES once collected
        SHORT lsb = 0;
        WORD advance = 0;
        if (!space) {
            Tx_GlyphMetrics(face, glyph, &lsb, &advance);
            if (!CollectGlyph(face, glyph, 0, 0, lsb, advance, pieces, bytes)) {
                result = TX_DOWNLOAD_FAILED;
                break;
            }
        }
        LONG assigned = FontCach_SetCharDown(pdev, fontId, code, static_cast<LONG>(bytes ? bytes : 10));
        if (assigned <= 0) {
            result = FontCach_GetGlyphCount(pdev, fontId) >= FONTCACH_FULL_CODE ? TX_DOWNLOAD_FULL : TX_DOWNLOAD_FAILED;
            break;
        }
        if (!begun) {
            Pclxl_WriteFontName(pdev, faceName, fontId, PXFN_PREFIX);
            Pclxl_WriteOp(pdev, PXO_BeginChar);
            begun = true;
        }
        if (space) {
            static const BYTE kEmpty[10] = {1, 1, 0, 8, 0, 0, 0, 0, 0, 3};
            WriteCharData(pdev, static_cast<WORD>(assigned), kEmpty, 10, nullptr, 0);
        } else {
            Tx_WriteTrueTypeGlyph(pdev, face, glyph, static_cast<WORD>(assigned), 0, lsb, advance);
        }
        ++*sent;
        if (assigned >= FONTCACH_FULL_CODE) {
            result = TX_DOWNLOAD_FULL;
            break;
        }
    }
    if (begun) Pclxl_WriteOp(pdev, PXO_EndChar);
    return result;
}

void Tx_WriteBitmapFontHeader(PDEV* pdev, LPCSTR faceName, WORD fontId, int resolutionIndex)
{
    WORD dpi = static_cast<WORD>(600 * (1 + resolutionIndex));
    BYTE header[18] = {0, 0, 0, 2, 254, 0, 0x03, 0xE8, 'B', 'R', 0, 0, 0, 4};
    PutBe16(header + 14, dpi);
    PutBe16(header + 16, dpi);
    static const BYTE kEnd[6] = {0xFF, 0xFF, 0, 0, 0, 0};
    Pclxl_WriteFontName(pdev, faceName, fontId, PXFN_PREFIX | PXFN_BITMAP);
    Pclxl_WriteAttr(pdev, 0, PXA_FontFormat, PXS_UBYTE);
    Pclxl_WriteOp(pdev, PXO_BeginFontHeader);
    WriteHeaderBlocks(pdev, header, sizeof header);
    WriteHeaderBlocks(pdev, kEnd, sizeof kEnd);
    Pclxl_WriteOp(pdev, PXO_EndFontHeader);
}

namespace {

bool FileOf(FONTOBJ* pfo, TTFILE* file)
{
    ULONG size = 0;
    const BYTE* bytes = static_cast<const BYTE*>(FONTOBJ_pvTrueTypeFontFile(pfo, &size));
    *file = TTFILE{bytes, size};
    return bytes && size;
}

}  // namespace

void Tx_SelectCollectionFace(PDEV* pdev, FONTOBJ* pfo)
{
    pdev->job.fontCache.dwCollectionFace = 0;
    TTFILE file;
    IFIMETRICS* ifi = FONTOBJ_pifi(pfo);
    if (!FileOf(pfo, &file) || !ifi) return;
    char name[64] = {};
    const WCHAR* face = reinterpret_cast<const WCHAR*>(reinterpret_cast<const BYTE*>(ifi) + ifi->dpwszFaceName);
    WideCharToMultiByte(CP_ACP, 0, face, -1, name, sizeof name - 1, nullptr, nullptr);
    pdev->job.fontCache.dwCollectionFace = Tx_FindCollectionFace(&file, name);
}

BOOL Tx_WriteTrueTypeHeader(PDEV* pdev, FONTOBJ* pfo, BYTE userData[4], WORD* glyphCount, LPCSTR faceName,
                            WORD fontId)
{
    TTFILE file;
    if (!FileOf(pfo, &file)) return FALSE;
    return Tx_WriteTrueTypeHeaderFile(pdev, &file, pdev->job.fontCache.dwCollectionFace, userData, glyphCount,
                                      faceName, fontId);
}

int Tx_DownloadTrueTypeFont(PDEV* pdev, LPCSTR faceName, WORD fontId, SHORT, WORD, DWORD* sent, FONTOBJ* pfo,
                            STROBJ* pstro)
{
    *sent = 0;
    TTFILE file;
    TTFACE face;
    if (!FileOf(pfo, &file) || !Tx_OpenFace(&file, pdev->job.fontCache.dwCollectionFace, &face))
        return TX_DOWNLOAD_FAILED;
    if (!pstro->pwszOrg) return TX_DOWNLOAD_FAILED;
    TTCHARS chars{pstro->pwszOrg, pstro->cGlyphs, (pstro->flAccel & SO_GLYPHINDEX_TEXTOUT) != 0,
                  (pfo->flFontType & FO_DBCS_FONT) != 0};
    return Tx_DownloadChars(pdev, &face, faceName, fontId, &chars, sent);
}
