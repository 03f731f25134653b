// Fonts as GDI hands them to a printer driver: FONTOBJ with its IFIMETRICS,
// font file, glyph bitmaps and outlines and font transform; STROBJ with its
// glyph positions; the engine's code-page services.  The fonts are real
// TrueType files read through FreeType.
#pragma once

#include <string>
#include <vector>

#include "winddi.h"

typedef SHORT FWORD;

typedef struct _PANOSE {
    BYTE bFamilyType, bSerifStyle, bWeight, bProportion, bContrast, bStrokeVariation, bArmStyle, bLetterform,
        bMidline, bXHeight;
} PANOSE;

typedef struct _IFIMETRICS {
    ULONG cjThis;
    ULONG cjIfiExtra;
    LONG_PTR dpwszFamilyName;  // offsets from the start of the structure
    LONG_PTR dpwszStyleName;
    LONG_PTR dpwszFaceName;
    LONG_PTR dpwszUniqueName;
    LONG_PTR dpFontSim;
    LONG lEmbedId;
    LONG lItalicAngle;
    LONG lCharBias;
    LONG_PTR dpCharSets;
    BYTE jWinCharSet;
    BYTE jWinPitchAndFamily;
    USHORT usWinWeight;
    ULONG flInfo;
    USHORT fsSelection;
    USHORT fsType;
    FWORD fwdUnitsPerEm;
    FWORD fwdLowestPPEm;
    FWORD fwdWinAscender;
    FWORD fwdWinDescender;
    FWORD fwdMacAscender;
    FWORD fwdMacDescender;
    FWORD fwdMacLineGap;
    FWORD fwdTypoAscender;
    FWORD fwdTypoDescender;
    FWORD fwdTypoLineGap;
    FWORD fwdAveCharWidth;
    FWORD fwdMaxCharInc;
    FWORD fwdCapHeight;
    FWORD fwdXHeight;
    FWORD fwdSubscriptXSize;
    FWORD fwdSubscriptYSize;
    FWORD fwdSubscriptXOffset;
    FWORD fwdSubscriptYOffset;
    FWORD fwdSuperscriptXSize;
    FWORD fwdSuperscriptYSize;
    FWORD fwdSuperscriptXOffset;
    FWORD fwdSuperscriptYOffset;
    FWORD fwdUnderscoreSize;
    FWORD fwdUnderscorePosition;
    FWORD fwdStrikeoutSize;
    FWORD fwdStrikeoutPosition;
    BYTE chFirstChar;
    BYTE chLastChar;
    BYTE chDefaultChar;
    BYTE chBreakChar;
    WCHAR wcFirstChar;
    WCHAR wcLastChar;
    WCHAR wcDefaultChar;
    WCHAR wcBreakChar;
    POINTL ptlBaseline;
    POINTL ptlAspect;
    POINTL ptlCaret;
    RECTL rclFontBox;
    BYTE achVendId[4];
    ULONG cKerningPairs;
    ULONG ulPanoseCulture;
    PANOSE panose;
    PVOID Align;
} IFIMETRICS;

// fsSelection bits.
#define FM_SEL_ITALIC 0x0001
#define FM_SEL_BOLD 0x0020
#define FM_SEL_REGULAR 0x0040

// FONTOBJ flFontType.
#define FO_TYPE_RASTER 0x1
#define FO_TYPE_DEVICE 0x2
#define FO_TYPE_TRUETYPE 0x4
#define FO_TYPE_OPENTYPE 0x8
#define FO_SIM_BOLD 0x00002000
#define FO_SIM_ITALIC 0x00004000
#define FO_EM_HEIGHT 0x00008000
#define FO_VERT_FACE 0x00800000
#define FO_DBCS_FONT 0x01000000

// FONTOBJ_cGetGlyphs modes and DrvGetGlyphMode answers.
#define FO_HGLYPHS 0L
#define FO_GLYPHBITS 1L
#define FO_PATHOBJ 2L

// STROBJ flAccel.
#define SO_FLAG_DEFAULT_PLACEMENT 0x00000001
#define SO_HORIZONTAL 0x00000002
#define SO_VERTICAL 0x00000004
#define SO_REVERSED 0x00000008
#define SO_ZERO_BEARINGS 0x00000010
#define SO_GLYPHINDEX_TEXTOUT 0x00000100

typedef struct _GLYPHBITS {
    POINTL ptlOrigin;  // of the bitmap's top-left pixel, relative to the glyph's origin
    SIZEL sizlBitmap;
    BYTE aj[1];        // rows of (cx + 7) / 8 bytes, high bit first
} GLYPHBITS;

typedef struct _POINTQF {
    LONG x[2];
    LONG y[2];
} POINTQF;

typedef struct _GLYPHDATA {
    GLYPHDEF gdf;
    HGLYPH hg;
    FIX fxD;  // advance, 28.4
    FIX fxA;
    FIX fxAB;
    FIX fxInkTop;
    FIX fxInkBottom;
    RECTL rclInk;
    POINTQF ptqD;
} GLYPHDATA;

typedef struct _FLOATOBJ_XFORM {
    FLOATL eM11, eM12, eM21, eM22, eDx, eDy;
} FLOATOBJ_XFORM;

#define DDI_ERROR 0xFFFFFFFFu

// Text alignment and ExtTextOut options of the DC calls.
#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004
#define ETO_GLYPH_INDEX 0x0010
#define ETO_RTLREADING 0x0080
#define ETO_IGNORELANGUAGE 0x1000

#define FW_NORMAL 400
#define FW_BOLD 700
#define DEFAULT_CHARSET 1
#define OUT_DEFAULT_PRECIS 0
#define FF_DONTCARE 0x00
#define FF_ROMAN 0x10
#define FF_SWISS 0x20
#define FF_MODERN 0x30
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2

extern "C" {
WINAPI_EXPORT PVOID FONTOBJ_pvTrueTypeFontFile(FONTOBJ* pfo, ULONG* pcjFile);
WINAPI_EXPORT IFIMETRICS* FONTOBJ_pifi(FONTOBJ* pfo);
WINAPI_EXPORT XFORMOBJ* FONTOBJ_pxoGetXform(FONTOBJ* pfo);
WINAPI_EXPORT ULONG FONTOBJ_cGetAllGlyphHandles(FONTOBJ* pfo, HGLYPH* phg);
WINAPI_EXPORT ULONG FONTOBJ_cGetGlyphs(FONTOBJ* pfo, ULONG iMode, ULONG cGlyph, HGLYPH* phg, PVOID* ppvGlyph);
WINAPI_EXPORT ULONG XFORMOBJ_iGetFloatObjXform(XFORMOBJ* pxo, FLOATOBJ_XFORM* pxfo);
WINAPI_EXPORT void STROBJ_vEnumStart(STROBJ* pstro);
WINAPI_EXPORT BOOL STROBJ_bEnum(STROBJ* pstro, ULONG* pc, PGLYPHPOS* ppgpos);
WINAPI_EXPORT BOOL STROBJ_bEnumPositionsOnly(STROBJ* pstro, ULONG* pc, PGLYPHPOS* ppgpos);
WINAPI_EXPORT DWORD STROBJ_dwGetCodePage(STROBJ* pstro);
WINAPI_EXPORT USHORT EngGetCurrentCodePage(PUSHORT OemCodePage, PUSHORT AnsiCodePage);
WINAPI_EXPORT void EngUnicodeToMultiByteN(LPSTR MultiByteString, ULONG MaxBytesInMultiByteString,
                                          PULONG BytesInMultiByteString, LPWSTR UnicodeString,
                                          ULONG BytesInUnicodeString);
}

#define ANSI_CHARSET 0
#define SYMBOL_CHARSET 2
#define OUT_DEVICE_PRECIS 5
#define OUT_TT_ONLY_PRECIS 7
#define RASTER_FONTTYPE 0x0001
#define DEVICE_FONTTYPE 0x0002
#define TRUETYPE_FONTTYPE 0x0004

typedef struct tagTEXTMETRICW {
    LONG tmHeight, tmAscent, tmDescent, tmInternalLeading, tmExternalLeading, tmAveCharWidth, tmMaxCharWidth,
        tmWeight, tmOverhang, tmDigitizedAspectX, tmDigitizedAspectY;
    WCHAR tmFirstChar, tmLastChar, tmDefaultChar, tmBreakChar;
    BYTE tmItalic, tmUnderlined, tmStruckOut, tmPitchAndFamily, tmCharSet;
} TEXTMETRICW, *LPTEXTMETRICW;
typedef struct tagNEWTEXTMETRICW {
    TEXTMETRICW tm;  // the same fields, in the same order, as TEXTMETRICW
    DWORD ntmFlags;
    UINT ntmSizeEM, ntmCellHeight, ntmAvgWidth;
} NEWTEXTMETRICW;
typedef struct tagFONTSIGNATURE {
    DWORD fsUsb[4];
    DWORD fsCsb[2];
} FONTSIGNATURE;
typedef struct tagNEWTEXTMETRICEXW {
    NEWTEXTMETRICW ntmTm;
    FONTSIGNATURE ntmFontSig;
} NEWTEXTMETRICEXW;
typedef struct tagENUMLOGFONTEXW {
    LOGFONTW elfLogFont;
    WCHAR elfFullName[64];
    WCHAR elfStyle[32];
    WCHAR elfScript[32];
} ENUMLOGFONTEXW;
static_assert(sizeof(TEXTMETRICW) == 60);
static_assert(sizeof(NEWTEXTMETRICEXW) == 100);
static_assert(sizeof(ENUMLOGFONTEXW) == 348);
typedef int(CALLBACK* FONTENUMPROCW)(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM);

// Fonts and text on a DC.
extern "C" {
// The font families the stand-in knows, as TrueType fonts of the Western
// character set (the faces that map to its own files: Arial, Times New
// Roman, Courier New), then on a printer DC the device fonts its driver
// reports (DEVINFO cFonts, DrvQueryFont) as DEVICE_FONTTYPE: one call per
// family, or only those of the LOGFONT's face and character set
// (DEFAULT_CHARSET: any).  The callback gets an
// ENUMLOGFONTEXW and a NEWTEXTMETRICEXW; its 0 stops the walk.  The result is
// the callback's last answer (1 when it was not called).
WINAPI_EXPORT int EnumFontFamiliesExW(HDC hdc, LPLOGFONTW lpLogfont, FONTENUMPROCW lpProc, LPARAM lParam,
                                      DWORD dwFlags);
// Fonts added from a file (a Windows path) are enumerated after the
// stand-in's own families, each family once, and a family whose font
// supports a Far East code page (932, 936, 949, 950) also as its
// vertical-writing family, its name preceded by "@".  The result is the
// number of fonts the file holds, 0 (nothing added) when it can't be read.
WINAPI_EXPORT int AddFontResourceExW(LPCWSTR name, DWORD fl, PVOID res);
WINAPI_EXPORT int AddFontResourceW(LPCWSTR lpFileName);
WINAPI_EXPORT BOOL RemoveFontResourceW(LPCWSTR lpFileName);
WINAPI_EXPORT HFONT CreateFontIndirectW(const LOGFONTW* lplf);
WINAPI_EXPORT BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR lpString, int c);
WINAPI_EXPORT BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* lprect, LPCWSTR lpString, UINT c,
                               const INT* lpDx);
WINAPI_EXPORT BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR lpString, int c, LPSIZE psizl);
}

namespace winsim {

// A font object as GDI realises it for a printer DC: the font file, its face
// and the transform from font units (em) to device dots.  Glyph handles are
// glyph indices of the font.
struct FontRealization;
// The families of a font file (one entry a font of the file): the family
// name and whether the font supports a Far East code page.  Empty when the
// file can't be read as fonts.
struct FontFileFamily {
    std::u16string family;
    bool farEast = false;
};
WINAPI_EXPORT std::vector<FontFileFamily> Font_FileFamilies(const std::string& hostPath);
// The file the stand-in uses for a face name (Arial -> Liberation Sans ...).
WINAPI_EXPORT std::string Font_FileForFace(const std::u16string& face, bool bold, bool italic);
// A realised font: the file at path (or, with bytes, these bytes as the
// font file), the character height in device dots, the escapement in tenths
// of a degree, and the simulations GDI would add.  NULL when the font cannot
// be read.
WINAPI_EXPORT FONTOBJ* Font_Realize(const std::string& path, LONG height, LONG escapement, FLONG simulations,
                                    const std::u16string& faceName = u"");
WINAPI_EXPORT FONTOBJ* Font_RealizeBytes(const std::string& bytes, LONG height, LONG escapement,
                                         const std::u16string& faceName);
WINAPI_EXPORT void Font_Release(FONTOBJ* pfo);
// Glyph index of a character (0 when the font has none).
WINAPI_EXPORT HGLYPH Font_GlyphOf(FONTOBJ* pfo, WCHAR ch);
// Advance of a glyph in device dots along the baseline (before rotation).
WINAPI_EXPORT LONG Font_Advance(FONTOBJ* pfo, HGLYPH hg);
WINAPI_EXPORT LONG Font_Live();
// The LOGFONTW of a font object (GetObjectW); false for another handle.
bool Font_LogFont(HGDIOBJ h, LOGFONTW* out);
// A glyph's outline as GDI puts it into a path: closed contours of line
// points in 28.4 device units relative to the glyph's origin (y down), in
// the font's size and escapement.  False when the glyph has no outline.
WINAPI_EXPORT bool Font_GlyphOutline(FONTOBJ* pfo, HGLYPH hg, std::vector<std::vector<POINTFIX>>& contours);

// A string object over the characters text at the origin (device dots):
// glyph handles and positions as GDI computes them from the font's advances
// (or from dx when given).  With batch 0 the positions are in pgp; with a
// batch size, pgp is NULL and the positions come from STROBJ_bEnum in
// batches of that size.
WINAPI_EXPORT STROBJ* Str_Create(FONTOBJ* pfo, const std::u16string& text, POINTL origin, const INT* dx = nullptr,
                                 ULONG batch = 0, FLONG accel = 0);
WINAPI_EXPORT void Str_Release(STROBJ* pstro);

}  // namespace winsim

// ---- In detail ----
// `gdi/fontobj`, `gdi/dc_text` — fonts as GDI hands them to a printer driver, read from real
// TrueType files through FreeType: `FONTOBJ` (the file's bytes, `IFIMETRICS`, glyph handles, glyph
// bitmaps, the font transform) and `STROBJ` (glyph positions from the font's advances, in one array
// or enumerated in batches); `CreateFontIndirectW`, `TextOutW`, `ExtTextOutW` and
// `GetTextExtentPoint32W` on a printer DC become `DrvTextOut` calls; `TextOutW` and `ExtTextOutW`
// put right-to-left runs (Hebrew, Arabic) in display order with GNU FriBidi, as the system does,
// unless `ETO_GLYPH_INDEX` or `ETO_IGNORELANGUAGE` is given. Face names map to installed files:
// "Arial", "Times New Roman", "Courier New" to Liberation Sans, Serif and Mono, every other face to
// DejaVu Sans; the three mapped faces report Windows' full names ("Arial Bold").
