// TrueType download (the font half of the tx module): the bounded TrueType
// table reader, the cmap lookup, the outline font header, the outline glyphs
// and the bitmap font header.  Every offset and length read from a font is
// checked against its table and the file; a malformed font fails its
// download before anything of the failing piece is written.
#pragma once

#include "platform/win32.h"

struct _PDEV;
typedef struct _PDEV PDEV;

// A font file in memory (TrueType or TrueType collection).
typedef struct _TTFILE {
    const BYTE* pb;
    DWORD cb;
} TTFILE;

// A table of a face, inside the file.
typedef struct _TTVIEW {
    const BYTE* pb;
    DWORD cb;
} TTVIEW;

// Composite glyphs nest at most this deep.
#define TX_MAX_COMPONENT_DEPTH 8
// One glyph with all its components: at most this many pieces and bytes
// (far above any real font's; a glyph over them is not sent).
#define TX_MAX_GLYPH_PIECES 512
#define TX_MAX_GLYPH_BYTES (4u << 20)
// The search of a collection's faces by name examines at most this many
// faces and name records in all; a collection that needs more is refused.
#define TX_MAX_COLLECTION_FACES 256
#define TX_MAX_COLLECTION_RECORDS 16384
// The face "found" in a refused collection: no face of it can be opened.
#define TX_COLLECTION_REFUSED 0xFFFFFFFFu
// A font header block carries at most this many bytes (FontHeaderLength is 16-bit).
#define TX_MAX_HEADER_BLOCK 0xFFFF

#define TT_TAG(a, b, c, d) \
    ((static_cast<DWORD>(a) << 24) | (static_cast<DWORD>(b) << 16) | (static_cast<DWORD>(c) << 8) | static_cast<DWORD>(d))

// The table with tag (0: the face's 12-byte offset table) of the face
// (0: the last face of a collection; n: its n-th face).  Without out the
// table's length; with out, the bytes copied from offset on (at most max).
// 0 for an unknown tag, an absent table or one that does not lie inside the
// file.
DWORD Tx_ReadTtTable(const TTFILE* file, DWORD tag, DWORD offset, void* out, DWORD max, DWORD face);
// The same table as a view into the file; FALSE as above.
BOOL Tx_TableView(const TTFILE* file, DWORD tag, DWORD face, TTVIEW* view);
// The face of a collection whose name records carry faceName: its number
// (1-based), 0 when none does or the file is no collection, or
// TX_COLLECTION_REFUSED when the collection holds more faces or name records
// than the search examines.
DWORD Tx_FindCollectionFace(const TTFILE* file, LPCSTR faceName);

// The cmap subtable chosen for a face (the first Windows record, else the
// last one) and its encoding id.
typedef struct _TTCMAP {
    TTVIEW sub;         // from the subtable's start to the end of cmap
    WORD wFormat;
    WORD wEncoding;
} TTCMAP;
BOOL Tx_SelectCmap(const TTVIEW* cmap, TTCMAP* out);
// Glyph of code in a format-4 subtable (0 = none).
WORD Tx_CmapLookup(const TTVIEW* sub, WORD code, WORD encodingId, LPCSTR faceName);
// Glyph of code through the chosen subtable (format 4, else a byte array).
WORD Tx_CmapGlyph(const TTCMAP* cmap, WORD code, LPCSTR faceName);

// What the outline download needs of a face, every table a checked view.
typedef struct _TTFACE {
    TTFILE file;
    DWORD face;
    TTVIEW loca, glyf, hmtx, hhea;
    TTCMAP cmap;
    SHORT indexToLocFormat;
    WORD numGlyphs;
} TTFACE;
BOOL Tx_OpenFace(const TTFILE* file, DWORD face, TTFACE* out);
// Advance width and left side bearing of a glyph (0 where the font has none).
void Tx_GlyphMetrics(const TTFACE* face, WORD glyph, SHORT* lsb, WORD* advance);
// The glyf bytes of a glyph: FALSE when its loca entries or its range are
// outside the tables; an empty glyph gives a length of 0.
BOOL Tx_GlyphRange(const TTFACE* face, WORD glyph, DWORD* offset, DWORD* length);

// The outline font header: FontName "%dTT" + name, FontFormat 0, the
// header blocks (none above 65535 bytes).  Gives indexToLocFormat and the
// glyph count as user data.  FALSE (nothing written) for a font whose
// tables cannot be read.
BOOL Tx_WriteTrueTypeHeaderFile(PDEV* pdev, const TTFILE* file, DWORD face, BYTE userData[4], WORD* glyphCount,
                                LPCSTR faceName, WORD fontId);
// One glyph under code, then its components (code 0xFFFF) up to the depth
// limit.  FALSE (nothing written) for a glyph that cannot be read whole.
BOOL Tx_WriteTrueTypeGlyph(PDEV* pdev, const TTFACE* face, WORD glyph, WORD code, int depth, SHORT lsb,
                           WORD advance);

// The characters a string asks to download.
typedef struct _TTCHARS {
    const WCHAR* pwc;   // characters (glyph indices with glyphIndex)
    DWORD count;
    BOOL glyphIndex;
    BOOL dbcs;
} TTCHARS;
#define TX_DOWNLOAD_FAILED 0
#define TX_DOWNLOAD_DONE 1
#define TX_DOWNLOAD_FULL 2
// Sends the characters of chars not yet sent in font fontId: 1 done, 2 font
// full (code 511 was assigned), 0 failure.  sent gets the characters sent.
int Tx_DownloadChars(PDEV* pdev, const TTFACE* face, LPCSTR faceName, WORD fontId, const TTCHARS* chars,
                     DWORD* sent);

// The bitmap font header ("%dBM" name, 600 x (1 + resolution index) dpi).
void Tx_WriteBitmapFontHeader(PDEV* pdev, LPCSTR faceName, WORD fontId, int resolutionIndex);

// Driver-side wrappers on the font object.
BOOL Tx_WriteTrueTypeHeader(PDEV* pdev, FONTOBJ* pfo, BYTE userData[4], WORD* glyphCount, LPCSTR faceName,
                            WORD fontId);
int Tx_DownloadTrueTypeFont(PDEV* pdev, LPCSTR faceName, WORD fontId, SHORT indexToLocFormat, WORD glyphCount,
                            DWORD* sent, FONTOBJ* pfo, STROBJ* pstro);
void Tx_SelectCollectionFace(PDEV* pdev, FONTOBJ* pfo);
