// The font-substitution record and its targets: the per-user file of records
// that the UI plug-in's font substitution dialog writes and the graphics
// plug-in reads when a job starts, and the table of the printer's fonts a
// record may name (row 0 "Soft Fonts": download the font).  Both plug-ins
// include this header.
#pragma once

#include "pcl6/intrface/fieldtext.h"
#include "platform/win32.h"

#pragma pack(push, 1)
// One record of the font-substitution file (1026 bytes).
typedef struct _FONTSUBSTRECORD {
    // 256 two-byte cells take the record's first 512 bytes. The fieldtext.h helpers bound a read
    // at the field's end, so Field_Text still yields at most 256 characters if a record holds no
    // NUL.
    WCHAR szFaceName[256];  // NUL-terminated full name of a TrueType font
    // Indexes g_SubstTargets directly: 0 is the "Soft Fonts" row (download the TrueType font), and
    // 1 to 93 name a printer font. For example, 7 selects "Arial Bold", whose PCL XL name is
    // "Arial         Bd". With packing 1 the field sits at byte 512, right after the name.
    SHORT sSubstitute;      // 0: download; 1 to 93: a row of the target table
    // Fills the record out from byte 514 to 1026 (512 + 2 + 512). Packing 1 keeps the compiler
    // from padding the record after the SHORT.
    BYTE reserved[512];
} FONTSUBSTRECORD;
#pragma pack(pop)
// The UI plug-in writes these records to the per-user file and the graphics plug-in reads them
// back, so both must agree on the size. A layout change breaks the build here instead of shifting
// every record after the first.
static_assert(sizeof(FONTSUBSTRECORD) == 1026);

// A row of the substitution-target table (304 bytes).
typedef struct _SUBSTTARGET {
    // 100 two-byte cells, bytes 0 to 199, holding the name shown to the user. The longest names in
    // the table stay well under the 100 cells.
    WCHAR szDisplayName[100];
    // Bytes 200 to 216. Every initializer string is exactly 16 characters, with names padded on
    // the right or blanks placed inside, so its terminating NUL lands in cell 17.
    CHAR szPclName[17];     // 16 bytes padded with blanks, then a NUL
    // Brings dwSymbolSet to byte 300 (200 + 17 + 83). Each row initializes it with {}, which
    // zero-fills all 83 bytes.
    BYTE pad[83];
    // The symbol set sent with the font. Most rows use FONTDATA_SYMSET_UNICODE, while the Zapf
    // Dingbats, Symbol PS, Symbol TT and Wingdings rows carry values of their own.
    DWORD dwSymbolSet;
} SUBSTTARGET;
// SUBSTTARGET is declared after the pack pop, so it uses natural alignment. Its DWORD already
// falls on a 4-byte boundary at 300, and this assert confirms that no padding was added, keeping
// the row at 300 + 4 = 304 bytes.
static_assert(sizeof(SUBSTTARGET) == 304);

// The initializer lists exactly 94 rows, indices 0 to 93, which is the range sSubstitute may hold.
// A longer list would fail to compile, and a shorter one would leave zeroed rows at the end.
#define FONTDATA_TARGETS 94
// A PCL symbol-set id packs its number times 32 plus the letter's position in the alphabet. So 18N
// gives 18 × 32 + 14 = 590.
#define FONTDATA_SYMSET_UNICODE 590  // 18N

// Display name, PCL XL name (blank-padded) and symbol set of each target.
inline constexpr SUBSTTARGET g_SubstTargets[FONTDATA_TARGETS] = {
    {u"Soft Fonts", "Soft Fonts      ", {}, FONTDATA_SYMSET_UNICODE},
    {u"Albertus Extra Bold", "Albertus      Xb", {}, FONTDATA_SYMSET_UNICODE},
    {u"Albertus Medium", "Albertus      Md", {}, FONTDATA_SYMSET_UNICODE},
    {u"Antique Olive", "AntiqOlive      ", {}, FONTDATA_SYMSET_UNICODE},
    {u"Antique Olive Bold", "AntiqOlive    Bd", {}, FONTDATA_SYMSET_UNICODE},
    {u"Antique Olive Italic", "AntiqOlive    It", {}, FONTDATA_SYMSET_UNICODE},
    {u"Arial", "Arial           ", {}, FONTDATA_SYMSET_UNICODE},
    {u"Arial Bold", "Arial         Bd", {}, FONTDATA_SYMSET_UNICODE},
    {u"Arial Bold Italic", "Arial       BdIt", {}, FONTDATA_SYMSET_UNICODE},
    {u"Arial Italic", "Arial         It", {}, FONTDATA_SYMSET_UNICODE},
    {u"CG Omega", "CG Omega        ", {}, FONTDATA_SYMSET_UNICODE},
    {u"CG Omega Bold", "CG Omega      Bd", {}, FONTDATA_SYMSET_UNICODE},
    {u"CG Omega Bold Italic", "CG Omega    BdIt", {}, FONTDATA_SYMSET_UNICODE},
    {u"CG Omega Italic", "CG Omega      It", {}, FONTDATA_SYMSET_UNICODE},
    {u"CG Times", "CG Times        ", {}, FONTDATA_SYMSET_UNICODE},
    {u"CG Times Bold", "CG Times      Bd", {}, FONTDATA_SYMSET_UNICODE},
    {u"CG Times Bold Italic", "CG Times    BdIt", {}, FONTDATA_SYMSET_UNICODE},
    {u"CG Times Italic", "CG Times      It", {}, FONTDATA_SYMSET_UNICODE},
    {u"Clarendon Condencsed", "Clarendon   CdBd", {}, FONTDATA_SYMSET_UNICODE},
    {u"Coronet", "Coronet         ", {}, FONTDATA_SYMSET_UNICODE},
    {u"Courier", "Courier         ", {}, FONTDATA_SYMSET_UNICODE},
    {u"Courier Bold", "Courier       Bd", {}, FONTDATA_SYMSET_UNICODE},
    {u"Courier Bold Italic", "Courier     BdIt", {}, FONTDATA_SYMSET_UNICODE},
    {u"Courier Italic", "Courier       It", {}, FONTDATA_SYMSET_UNICODE},
    {u"CourierPS", "CourierPS       ", {}, FONTDATA_SYMSET_UNICODE},
    {u"CourierPS Bold", "CourierPS     Bd", {}, FONTDATA_SYMSET_UNICODE},
    {u"CourierPS Bold Oblique", "CourierPS   BdOb", {}, FONTDATA_SYMSET_UNICODE},
    {u"CourierPS Oblique", "CourierPS     Ob", {}, FONTDATA_SYMSET_UNICODE},
    {u"Garamond", "Garamond Antiqua", {}, FONTDATA_SYMSET_UNICODE},
    {u"Garamond Bold", "Garamond     Hlb", {}, FONTDATA_SYMSET_UNICODE},
    {u"Garamond Bold Italic", "Garamond KrsvHlb", {}, FONTDATA_SYMSET_UNICODE},
    {u"Garamond Italic", "Garamond    Krsv", {}, FONTDATA_SYMSET_UNICODE},
    {u"Helvetica", "Helvetica       ", {}, FONTDATA_SYMSET_UNICODE},
    {u"Helvetica Bold", "Helvetica     Bd", {}, FONTDATA_SYMSET_UNICODE},
    {u"Helvetica Bold Oblique", "Helvetica   BdOb", {}, FONTDATA_SYMSET_UNICODE},
    {u"Helvetica Narrow", "Helvetica     Nr", {}, FONTDATA_SYMSET_UNICODE},
    {u"Helvetica Narrow Bold", "Helvetica   NrBd", {}, FONTDATA_SYMSET_UNICODE},
    {u"Helvetica Narrow Bold Oblique", "Helvetica NrBdOb", {}, FONTDATA_SYMSET_UNICODE},
    {u"Helvetica Narrow Oblique", "Helvetica   NrOb", {}, FONTDATA_SYMSET_UNICODE},
    {u"Helvetica Oblique", "Helvetica     Ob", {}, FONTDATA_SYMSET_UNICODE},
    {u"HP David", "David           ", {}, FONTDATA_SYMSET_UNICODE},
    {u"HP David Bold", "David         Bd", {}, FONTDATA_SYMSET_UNICODE},
    {u"HP Miryam", "Malka           ", {}, FONTDATA_SYMSET_UNICODE},
    {u"HP Miryam Bold", "Malka         Bd", {}, FONTDATA_SYMSET_UNICODE},
    {u"HP Miryam Italic", "Malka         It", {}, FONTDATA_SYMSET_UNICODE},
    {u"HP Narkis Tam", "Naamit          ", {}, FONTDATA_SYMSET_UNICODE},
    {u"HP Narkis Tam Bold", "Naamit        Bd", {}, FONTDATA_SYMSET_UNICODE},
    {u"ITC Avant Garde Gothic Book", "Geometric711    ", {}, FONTDATA_SYMSET_UNICODE},
    {u"ITC Avant Garde Gothic Book Oblique", "Geometric711  Ob", {}, FONTDATA_SYMSET_UNICODE},
    {u"ITC Avant Garde Gothic Demi", "Geometric711  Bd", {}, FONTDATA_SYMSET_UNICODE},
    {u"ITC Avant Garde Gothic Demi Oblique", "Geometric711BdOb", {}, FONTDATA_SYMSET_UNICODE},
    {u"ITC Bookman Demi", "Revival711    Bd", {}, FONTDATA_SYMSET_UNICODE},
    {u"ITC Bookman Demi Italic", "Revival711  BdIt", {}, FONTDATA_SYMSET_UNICODE},
    {u"ITC Bookman Light", "Revival711    Lt", {}, FONTDATA_SYMSET_UNICODE},
    {u"ITC Bookman light Italic", "Revival711  LtIt", {}, FONTDATA_SYMSET_UNICODE},
    {u"ITC Zapf Chancery Medium Italic", "ZapfChanceryMdIt", {}, FONTDATA_SYMSET_UNICODE},
    {u"ITC Zapf Dingbats", "ZapfDingbats    ", {}, 460},
    {u"Koufi", "Koufi           ", {}, FONTDATA_SYMSET_UNICODE},
    {u"Koufi Bold", "Koufi         Bd", {}, FONTDATA_SYMSET_UNICODE},
    {u"Letter Gothic", "LetterGothic    ", {}, FONTDATA_SYMSET_UNICODE},
    {u"Letter Gothic Bold", "LetterGothic  Bd", {}, FONTDATA_SYMSET_UNICODE},
    {u"Letter Gothic Italic", "LetterGothic  It", {}, FONTDATA_SYMSET_UNICODE},
    {u"Marigold", "Marigold        ", {}, FONTDATA_SYMSET_UNICODE},
    {u"Naskh", "Naskh           ", {}, FONTDATA_SYMSET_UNICODE},
    {u"Naskh Bold", "Naskh         Bd", {}, FONTDATA_SYMSET_UNICODE},
    {u"New Century Schoolbook Bold", "NwCentSchlbk  Bd", {}, FONTDATA_SYMSET_UNICODE},
    {u"New Century Schoolbook Bold Italic", "NwCentSchlbkBdIt", {}, FONTDATA_SYMSET_UNICODE},
    {u"New Century Schoolbook Italic", "NwCentSchlbk  It", {}, FONTDATA_SYMSET_UNICODE},
    {u"New Century Schoolbook Roman", "NwCentSchlbk Rmn", {}, FONTDATA_SYMSET_UNICODE},
    {u"Palatino Bold", "Palatino      Bd", {}, FONTDATA_SYMSET_UNICODE},
    {u"Palatino Bold Italic", "Palatino    BdIt", {}, FONTDATA_SYMSET_UNICODE},
    {u"Palatino Italic", "Palatino      It", {}, FONTDATA_SYMSET_UNICODE},
    {u"Palatino Roman", "Palatino     Rmn", {}, FONTDATA_SYMSET_UNICODE},
    {u"Ryadh", "Ryadh           ", {}, FONTDATA_SYMSET_UNICODE},
    {u"Ryadh Bold", "Ryadh         Bd", {}, FONTDATA_SYMSET_UNICODE},
    {u"Symbol PS", "SymbolPS        ", {}, 621},
    {u"Symbol TT", "Symbol          ", {}, 621},
    {u"Times Bold", "Times         Bd", {}, FONTDATA_SYMSET_UNICODE},
    {u"Times Bold Italic", "Times       BdIt", {}, FONTDATA_SYMSET_UNICODE},
    {u"Times Italic", "Times         It", {}, FONTDATA_SYMSET_UNICODE},
    {u"Times New Roman", "TimesNewRmn     ", {}, FONTDATA_SYMSET_UNICODE},
    {u"Times New Roman Bold", "TimesNewRmn   Bd", {}, FONTDATA_SYMSET_UNICODE},
    {u"Times New Roman Bold Italic", "TimesNewRmn BdIt", {}, FONTDATA_SYMSET_UNICODE},
    {u"Times New Roman Italic", "TimesNewRmn   It", {}, FONTDATA_SYMSET_UNICODE},
    {u"Times Roman", "Times        Rmn", {}, FONTDATA_SYMSET_UNICODE},
    {u"Univers Bold", "Univers       Bd", {}, FONTDATA_SYMSET_UNICODE},
    {u"Univers Bold Italic", "Univers     BdIt", {}, FONTDATA_SYMSET_UNICODE},
    {u"Univers Condensed", "Univers     CdMd", {}, FONTDATA_SYMSET_UNICODE},
    {u"Univers Condensed Bold", "Univers     CdBd", {}, FONTDATA_SYMSET_UNICODE},
    {u"Univers Condensed Bold Italic", "Univers   CdBdIt", {}, FONTDATA_SYMSET_UNICODE},
    {u"Univers Condensed Italic", "Univers   CdMdIt", {}, FONTDATA_SYMSET_UNICODE},
    {u"Univers Medium", "Univers       Md", {}, FONTDATA_SYMSET_UNICODE},
    {u"Univers Medium Italic", "Univers     MdIt", {}, FONTDATA_SYMSET_UNICODE},
    {u"Wingdings", "Wingdings       ", {}, 18540},
};
