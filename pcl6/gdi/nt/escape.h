// Private escapes, the drawing escape and the glyph mode.
#pragma once

#include "platform/win32.h"

struct _PDEV;
typedef struct _PDEV PDEV;

// The watermark placement state of the PDEV's job area, kept between the
// watermark escapes of a page.
typedef struct _WMARKSTATE {
    DWORD reserved;
} WMARKSTATE;

ULONG DrvEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut);
ULONG DrvDrawEscape(SURFOBJ* pso, ULONG iEsc, CLIPOBJ* pco, RECTL* prcl, ULONG cjIn, PVOID pvIn);
ULONG DrvGetGlyphMode(DHPDEV dhpdev, FONTOBJ* pfo);
// 1 for every escape this plug-in answers.
int Escape_IsSupported(ULONG code);

// ---- In detail ----
// Escapes (`pcl6/gdi/nt/escape`): `DrvEscape` checks every input and output size before it reads or
// writes (a short, long or absurd size gets the escape's failure answer); the job-handle escapes
// keep and answer the caller's handle but never write with it; a clip written by an escape makes
// the graphics-state clip cache miss; overlay-part slots outside 0 to 5 are ignored.
