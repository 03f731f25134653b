// What the text hook needs of the clip and brush writers.  Until those
// modules define them, textdeps.cpp holds stand-ins (weak definitions): the
// clip is left as it is and a brush is selected by its solid colour.
#pragma once

#include "platform/win32.h"

struct _PDEV;
typedef struct _PDEV PDEV;

// Writes the clip of pco (or rect when there is none) for drawing target.
void TextOut_SetClip(PDEV* pdev, CLIPOBJ* pco, const RECTL* rect, const RECTL* target);
// Selects pbo as the brush (brush 1) or the pen (brush 0); FALSE when a
// realised brush cannot be had.
BOOL Brush_Select(PDEV* pdev, BRUSHOBJ* pbo, POINTL* origin, int brush);
// The ROP3 of a GDI mix (its low four bits).
BYTE Brush_MixToRop3(MIX mix);
