// Font data of the text path: the substitution-target table, the resident
// font table, the font-substitution record, and the fixed-point helpers for
// angles and lengths.
#pragma once

#include "platform/win32.h"

#pragma pack(push, 1)
// One record of the font-substitution file (1026 bytes).
typedef struct _FONTSUBSTRECORD {
    WCHAR szFaceName[256];  // NUL-terminated full name of a TrueType font
    SHORT sSubstitute;      // 0: download; 1 to 93: a row of the target table
    BYTE reserved[512];
} FONTSUBSTRECORD;
#pragma pack(pop)
static_assert(sizeof(FONTSUBSTRECORD) == 1026);

// A row of the substitution-target table (304 bytes).
typedef struct _SUBSTTARGET {
    WCHAR szDisplayName[100];
    CHAR szPclName[17];     // 16 bytes padded with blanks, then a NUL
    BYTE pad[83];
    DWORD dwSymbolSet;
} SUBSTTARGET;
static_assert(sizeof(SUBSTTARGET) == 304);

#define FONTDATA_TARGETS 94
#define FONTDATA_RESIDENT 46
#define FONTDATA_SYMSET_UNICODE 590  // 18N

// A row of the resident font table (24 bytes).
typedef struct _RESIDENTFONT {
    CHAR achName[16];  // blank-padded, no NUL
    DWORD dwReserved;
    DWORD dwSymbolSet;
} RESIDENTFONT;
static_assert(sizeof(RESIDENTFONT) == 24);

extern const SUBSTTARGET g_SubstTargets[FONTDATA_TARGETS];
extern const RESIDENTFONT g_ResidentFonts[FONTDATA_RESIDENT];

// Angle of (x, y) in tenths of a degree, 0 to 3599 (the zero vector: 0).
LONG Math_Atan2Tenths(LONG x, LONG y);
// value x cos(angle) and value x -sin(angle), angle in tenths of a degree.
LONG Math_MulCos(LONG angle, LONG value);
LONG Math_MulNegSin(LONG angle, LONG value);
// Integer length of (x, y).
LONG Math_Hypot(LONG x, LONG y);
