// Brushes and patterns: the brush hook.
#pragma once

#include "platform/win32.h"

BOOL DrvRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ* psoMask, XLATEOBJ* pxlo,
                     ULONG iHatch);

struct _PDEV;
typedef struct _PDEV PDEV;

// Colour adjustment of the job's settings, in place (nothing changes while
// no adjustment is asked for).
void Brush_AdjustColor(PDEV* pdev, BYTE* red, BYTE* green, BYTE* blue);
void Brush_AdjustGray(PDEV* pdev, BYTE* gray);
