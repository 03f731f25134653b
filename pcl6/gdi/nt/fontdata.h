// Font data of the text path: the resident font table and the fixed-point
// helpers for angles and lengths (the font-substitution record and its
// targets are the settings interface's).
#pragma once

#include "pcl6/intrface/fontsubrec.h"
#include "platform/win32.h"

#define FONTDATA_RESIDENT 46

// A row of the resident font table (24 bytes).
typedef struct _RESIDENTFONT {
    CHAR achName[16];  // blank-padded, no NUL
    DWORD dwReserved;
    DWORD dwSymbolSet;
} RESIDENTFONT;
static_assert(sizeof(RESIDENTFONT) == 24);

extern const RESIDENTFONT g_ResidentFonts[FONTDATA_RESIDENT];

// Angle of (x, y) in tenths of a degree, 0 to 3599 (the zero vector: 0).
LONG Math_Atan2Tenths(LONG x, LONG y);
// value x cos(angle) and value x -sin(angle), angle in tenths of a degree.
LONG Math_MulCos(LONG angle, LONG value);
LONG Math_MulNegSin(LONG angle, LONG value);
// Integer length of (x, y).
LONG Math_Hypot(LONG x, LONG y);
