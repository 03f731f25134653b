// Calls the raster path makes into the brush and path modules.  Until those
// modules define them, raster_pending.cpp gives weak stand-ins that write
// nothing (and adjust nothing), so that images can be written and checked.
#pragma once

#include "platform/win32.h"

struct _PDEV;
typedef struct _PDEV PDEV;

// Writes the clip of pco (or the rectangle when pco is trivial).
void TextOut_SetClip(PDEV* pdev, CLIPOBJ* pco, const RECTL* rect);
// Selects the brush (penOrBrush 0) or pen (1) of pbo; FALSE when it cannot.
BOOL Brush_Select(PDEV* pdev, BRUSHOBJ* pbo, POINTL* origin, int penOrBrush);
// An indexed colour space with its palette: entries of one grey byte
// (monochrome) or three R, G, B bytes (colour); depthCode 2 = 2 entries,
// 1 = 16, 0 = 256.
void Brush_WritePalette(PDEV* pdev, const BYTE* entries, int depthCode);
// TRUE when the job's colour or grey adjustment is active.
BOOL Brush_AdjustActive(PDEV* pdev);
// The job's colour adjustment of one R, G, B triple, in place.
void Brush_AdjustColor(PDEV* pdev, BYTE* rgb);
// The job's grey adjustment of one grey value.
BYTE Brush_AdjustGray(PDEV* pdev, BYTE grey);
