// Graphics state of the PCL XL stream and the driver's error report.
#pragma once

#include "platform/win32.h"

struct _PDEV;
typedef struct _PDEV PDEV;

// The graphics-state cache of the PDEV's job area: the last value each
// setter sent, reset at every page start so that the next setter writes.
typedef struct _GXSTATE {
    DWORD reserved;
} GXSTATE;

// Keeps "File:%s Line:%d\n" with the bare module name in the PDEV's error
// text: while a job is open only the first report of a sheet is kept, outside
// a job the last report wins.  Never stops the job.
void Gx_ReportError(PDEV* pdev, LPCSTR module, int line);

// Transparency modes of the setters (not the PCL XL values).
#define GX_TX_OPAQUE 10
#define GX_TX_TRANSPARENT 20

// The cached writers of the graphics state; each writes only what differs
// from the last value sent on the page.
int Gx_SetColorSpace(PDEV* pdev, LONG space);
void Gx_SetColorMode(PDEV* pdev, LONG mode);
void Gx_SetNullBrush(PDEV* pdev);
void Gx_SetNullPen(PDEV* pdev);
void Gx_SetBrushColor(PDEV* pdev, COLORREF colour);
void Gx_SetPenColor(PDEV* pdev, COLORREF colour);
int Gx_SetPenStyle(PDEV* pdev, LONG style);
void Gx_SetPenWidth(PDEV* pdev, LONG width);
void Gx_SetFillMode(PDEV* pdev, LONG mode);
void Gx_SetClipMode(PDEV* pdev, LONG mode);
void Gx_SetClipRect(PDEV* pdev, const RECTL* rect);
void Gx_SetRop(PDEV* pdev, BYTE rop, LONG sourceTx, LONG patternTx, LONG colourMode);
void Gx_FillRectangle(PDEV* pdev, const RECTL* rect);
// Debugging aids: the drawing-call window and coloured frames.
int Gx_SkipByDebugRange(PDEV* pdev);
void Gx_DrawDebugFrame(PDEV* pdev, int kind, const RECTL* rect);
// Pixel helpers.
void Gx_SwapRedBlue(PDEV* pdev, BYTE* destination, const BYTE* source, DWORD length);
void Gx_FlipRows(BYTE* bits, LONG width, LONG height);
