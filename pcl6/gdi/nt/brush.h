// Brushes and patterns: the brush hook, the pen and brush sources, hatch and
// bitmap patterns, the mix table and the colour adjustment.
#pragma once

#include "platform/win32.h"

struct _PDEV;
typedef struct _PDEV PDEV;

// The hatch index of a brush realised as a plain colour.
#define BRUSH_HATCH_SOLID 6
// The graphics state's brush source after a pattern brush.
#define BRUSH_STATE_PATTERN 2

// A realised brush (memory of the engine, BRUSHOBJ_pvAllocRbrush): the
// header, the bits (rows padded to 4 bytes, top row first), the palette
// (one grey byte an entry on a monochrome job, the 32-bit translation entry
// on a colour job).
typedef struct _REALBRUSH {
    LONG cx;            // pattern size
    LONG cy;
    ULONG iFormat;      // BMF_* of the stored bits
    ULONG cEntries;     // palette entries
    ULONG offPalette;   // from the start of the record
    ULONG iHatch;       // as GDI passed it: 0..5 hatch styles
    ULONG cjRow;        // bytes of one stored row
    ULONG cjBits;       // bytes of the stored rows
    BYTE bits[1];
} REALBRUSH;

// Pen or brush for Brush_Select.
#define BRUSH_FOR_PEN 0
#define BRUSH_FOR_BRUSH 1

// The id every pattern is defined and selected with (temporary).
#define BRUSH_PATTERN_ID (-32767)

BOOL DrvRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ* psoMask, XLATEOBJ* pxlo,
                     ULONG iHatch);

// The pen or brush source of the next drawing: null without a brush object,
// a pattern, or a colour.  FALSE only when a pattern brush has no realised
// brush.
BOOL Brush_Select(PDEV* pdev, BRUSHOBJ* pbo, POINTL* origin, int penOrBrush);
// Defines the realised brush's pattern and selects it as pen or brush.
void Brush_SelectPattern(PDEV* pdev, REALBRUSH* rb, POINTL* origin, int penOrBrush);
// The hatch pattern of rb; returns the pattern id.
LONG Brush_DefineHatch(PDEV* pdev, REALBRUSH* rb);
// ROP3 of a binary raster operation (mix and 0xF).
BYTE Brush_MixToRop3(MIX mix);
// The colour adjustment of the job's settings, in place (nothing without the
// colour-adjustment library, while an overlay part or a watermark is drawn,
// or when no setting asks for it).
void Brush_AdjustColor(PDEV* pdev, BYTE* r, BYTE* g, BYTE* b);
void Brush_AdjustGray(PDEV* pdev, BYTE* grey);
// TRUE when any colour-adjustment setting asks for an adjustment.
BOOL Brush_AdjustActive(PDEV* pdev);
// Binds the colour-adjustment library beside the driver (once per process);
// TRUE when it is loaded.
BOOL ColorDll_Load(void);

// The grey of a COLORREF (red in the low byte).
inline BYTE Brush_GreyOf(COLORREF c)
{
    return static_cast<BYTE>(((c & 0xFF) * 74 + ((c >> 8) & 0xFF) * 155 + ((c >> 16) & 0xFF) * 27) >> 8);
}

// The bitmap pattern of rb; returns the pattern id (0 for a format that has
// no pattern form).
LONG NtColor_DefineBitmapPattern(PDEV* pdev, REALBRUSH* rb);
