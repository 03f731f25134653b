// Text output and font substitution: the text hook, the mode decision
// (resident, outline or bitmap font), the text operators with their spacing,
// and the user's font-substitution file.
#pragma once

#include "platform/win32.h"

struct _PDEV;
typedef struct _PDEV PDEV;
struct _FONTSUBSTRECORD;

// The text-output state of the PDEV's job area.
typedef struct _TEXTOUTSTATE {
    LONG lCharSize;         // character size of the last text
    BYTE bPitchFamily;      // pitch and family of the last TrueType face
    WORD wCodeFontId;       // font whose cache maps the codes (outline mode)
} TEXTOUTSTATE;

// The font-substitution files: the one the property page writes, and the
// older name that is read when it is missing.
#define FONTSUBST_FOLDER u"\\Halvik\\hv8q4"
#define FONTSUBST_FILE u"QM-L740font.dat"
#define FONTSUBST_FILE_OLD u"hv8q4font.dat"

// Text modes.
#define TEXTMODE_RESIDENT 0
#define TEXTMODE_OUTLINE 1
#define TEXTMODE_BITMAP 2
#define TEXTMODE_SKIP 3  // no font could be had: the glyphs are not written

// Resident fonts have ids from here on (10000 + row).
#define TEXTOUT_RESIDENT_ID 10000

BOOL DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix);

// Reads the user's font-substitution file into a table allocated with
// EngAllocMem (DrvDisablePDEV frees it); TRUE when a file was read.
BOOL FontSubst_ReadFile(struct _FONTSUBSTRECORD** records, DWORD* count);
// The same from a given path (the file is outside input: the count is
// bounded by the file's size and every face name ends inside its record).
BOOL FontSubst_ReadPath(LPCWSTR path, struct _FONTSUBSTRECORD** records, DWORD* count);

// Selects the mode and the font of a string and downloads what it needs;
// FALSE for a font type the driver does not handle.  The mode is given back.
BOOL TextOut_DrawString(PDEV* pdev, FONTOBJ* pfo, STROBJ* pstro, LONG escapement, int* mode);
// 0, or 10000 + the row of the font's substitute with its PCL XL name
// (17 bytes) and symbol set.
LONG TextOut_FindSubstitute(PDEV* pdev, FONTOBJ* pfo, LPSTR pclName, DWORD* symbolSet);
// TextData, spacing and Text for count glyphs (chunks of 1500).  next is the
// glyph that follows the last one (its position ends the last advance), or
// NULL at the end of the string.
BOOL TextOut_WriteText(PDEV* pdev, FONTOBJ* pfo, ULONG count, const GLYPHPOS* glyphs, const WCHAR* chars,
                       STROBJ* pstro, LONG escapement, const GLYPHPOS* next);
// Checks the resident font names at document start: traces when one holds
// a tab.
void TextOut_CheckResidentNames(PDEV* pdev);
