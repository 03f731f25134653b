// Graphics state of the PCL XL stream and the driver's error report.
#pragma once

#include "platform/win32.h"

struct _PDEV;
typedef struct _PDEV PDEV;

// Transparency modes of the setters (not the PCL XL values).
#define GX_TX_OPAQUE 10
#define GX_TX_TRANSPARENT 20

// Colour-space codes of Gx_SetColorSpace and of the cache.
#define GX_SPACE_DEFAULT 0  // the job's own: grey or RGB by dmColor
#define GX_SPACE_GRAY 1
#define GX_SPACE_RGB 2
// Palette spaces: the caller wrote ColorSpace, PaletteDepth and the palette
// itself; the setter adds the PaletteData id and SetColorSpace.
#define GX_SPACE_PALETTE_A 6
#define GX_SPACE_PALETTE_B 22
#define GX_SPACE_PALETTE_C 70
#define GX_SPACE_PALETTE_D 134

// Brush source states of the cache.
#define GX_BRUSH_COLOR 0  // a colour brush was sent
#define GX_BRUSH_NULL 1   // the null brush was sent; other values: patterns and paths

// Object kinds the drawing hooks set before drawing.
#define GX_KIND_TEXT 0
#define GX_KIND_GRAPHICS 1
#define GX_KIND_IMAGE 2

// Kinds of the current clip.
#define GX_CLIP_RECT 0
#define GX_CLIP_PATH 1

// Colour modes of Gx_SetColorMode / Gx_SetRop.
#define GX_COLORMODE_WRITE 0  // writes the colour VendorUnique
#define GX_COLORMODE_MAX 3

// The graphics-state cache of the PDEV's job area: the last value each
// setter sent.  Gx_ResetPageState gives every field a value that no request
// matches, so that the first setter call of a page writes.  Writers that
// change the printer's state past the setters update or reset the field
// concerned (a palette space is recorded in lColorSpace, a path clip in
// bClipKind and ulClipUniq).
typedef struct _GXSTATE {
    LONG lColorSpace;        // last ColorSpace code sent (GX_SPACE_*), 0 none
    LONG lBrushState;        // GX_BRUSH_* or a pattern/path state
    LONG lBrushColor;        // last requested brush colour sent; -1 none or null brush
    LONG lPenColor;          // last requested pen colour sent; -1 none or null pen
    DWORD dwBrushContext;    // object kind and drawing flags of the last brush colour
    DWORD dwPenContext;      // the same for the pen colour
    SHORT sPenStyle;         // PS_* sent last; PS_NULL after a null pen; -1 none
    LONG lPenWidth;          // last PenWidth sent
    LONG lFillMode;          // last FillMode value sent (0 or 1); -1 none
    LONG lClipMode;          // last ClipMode value sent (0 or 1); -1 none
    SHORT clipRect[4];       // last clip rectangle sent: left, top, right, bottom
    WORD wClipValid;         // clipRect holds what the printer has
    LONG lRop;               // last ROP3 sent (0 to 255); -1 none
    LONG lSourceTx;          // last source transparency (10 or 20); -1 none
    LONG lPatternTx;         // last pattern transparency (10 or 20); -1 none
    LONG lColorMode;         // last colour mode of Gx_SetColorMode
    LONG lDebugCalls;        // drawing calls counted by Gx_SkipByDebugRange on this page
    BYTE bClipKind;          // GX_CLIP_*: the printer's current clip
    ULONG ulClipUniq;        // iUniq of the clip object of a path clip, 0 none
    // Drawing context, set by the hooks and job control (kept across pages).
    BYTE bObjectKind;        // GX_KIND_*: what is being drawn
    BYTE bSuppressClip;      // job control: clip rectangles are remembered, not written
} GXSTATE;

// Gives every cache of the graphics state a value that no request matches
// (job control calls it at each page start, and writers that bypassed the
// cache may call it); the drawing context stays.  The printer's clip is the
// page again, so the path-clip marker is cleared too.
void Gx_ResetPageState(PDEV* pdev);

// Keeps "File:%s Line:%d\n" with the bare module name in the PDEV's error
// text: while a job is open only the first report of a sheet is kept, outside
// a job the last report wins.  Never stops the job.
void Gx_ReportError(PDEV* pdev, LPCSTR module, int line);

// The cached writers of the graphics state; each writes only what differs
// from the last value sent on the page.
// Returns 1 when it wrote.
int Gx_SetColorSpace(PDEV* pdev, LONG space);
void Gx_SetColorMode(PDEV* pdev, LONG mode);
void Gx_SetNullBrush(PDEV* pdev);
void Gx_SetNullPen(PDEV* pdev);
// colour is a COLORREF (red in the low byte); a grey job sends its grey level.
void Gx_SetBrushColor(PDEV* pdev, COLORREF colour);
void Gx_SetPenColor(PDEV* pdev, COLORREF colour);
// Returns 1 when it wrote.
int Gx_SetPenStyle(PDEV* pdev, LONG style);
void Gx_SetPenWidth(PDEV* pdev, LONG width);
void Gx_SetFillMode(PDEV* pdev, LONG mode);
void Gx_SetClipMode(PDEV* pdev, LONG mode);
// rect NULL: the printable rectangle of the page.
void Gx_SetClipRect(PDEV* pdev, const RECTL* rect);
// The same within another printable area than the logical page's: the sheet's,
// for what is drawn on the sheet itself (N-up frames).
void Gx_SetClipRectWithin(PDEV* pdev, const RECTL* rect, const RECTL* printable);
void Gx_SetRop(PDEV* pdev, BYTE rop, LONG sourceTx, LONG patternTx, LONG colourMode);
// A watermark drawing begins: its see-through alternation starts again, so
// that every page's watermark is drawn the same way.
void Gx_BeginWatermark(PDEV* pdev);
// Paints rect with the current brush and pen.
void Gx_FillRectangle(PDEV* pdev, const RECTL* rect);
// Debugging aids: the drawing-call window (1: skip this drawing call) and
// coloured frames (kind 4 text, 5 blits, 6 paths: bit kind of dwDebugFlags).
int Gx_SkipByDebugRange(PDEV* pdev);
void Gx_DrawDebugFrame(PDEV* pdev, int kind, const RECTL* rect);
// Pixel helpers: red and blue of 3-byte pixels exchanged (in place allowed);
// a 1-bit bitmap turned upside down in place.
void Gx_SwapRedBlue(PDEV* pdev, BYTE* destination, const BYTE* source, DWORD length);
void Gx_FlipRows(BYTE* bits, LONG width, LONG height);

// Character state kept with the graphics state (the text setters are in tx.h).
// Returns 1 when it wrote.
int Gx_SetCharAngle(PDEV* pdev, LONG angle);
// unit non-zero selects the unit scale (1, 1); else (|xScale|, 1.0).
void Gx_SetCharScale(PDEV* pdev, double xScale, int unit);

