// Colour of the drawing hooks: the prologue every drawing hook opens with,
// the per-job drawing state it keeps, palettes of indexed images and
// patterns, and the classification of GDI's colour translations.
#pragma once

#include "platform/win32.h"

struct _PDEV;
typedef struct _PDEV PDEV;

// Object kinds of the drawing hooks (the colour settings and the all-black
// rule read it).
#define OBJKIND_TEXT 0
#define OBJKIND_GRAPHICS 1
#define OBJKIND_IMAGE 2

// Bits of dwDebugFlags that let a hook kind draw (clear: the hook returns
// TRUE without output).
#define DRAWDBG_PATHS 0x04
#define DRAWDBG_BLTS 0x08

// The pending-transparency mark of a triangle gradient fill.
#define DRAW_PENDING_TRANSPARENT 20

// The drawing state of the PDEV's job area.
typedef struct _DRAWSTATE {
    BYTE bObjectKind;      // OBJKIND_* of the drawing under way
    BYTE bPendingTx;       // DRAW_PENDING_TRANSPARENT until the next DrvCopyBits
    BYTE bAlternateLine;   // the pen being selected draws an alternate-style line
    BYTE reserved;
} DRAWSTATE;

// Results of NtColor_BeginDrawing.
#define DRAW_FAIL 0  // the hook returns FALSE
#define DRAW_GO 1    // the hook draws
#define DRAW_SKIP 2  // the hook returns TRUE without output

// The drawing-hook prologue: the PDEV behind pso (in *ppdev), an open page,
// the object kind, a valid PDEV with an open job that is not aborted, and
// the hook's debug bit and the debug drawing window.
int NtColor_BeginDrawing(SURFOBJ* pso, BYTE objectKind, DWORD debugBit, int checkCaller, PDEV** ppdev);

// Colour translation kinds of NtColor_ClassifyXlate.
#define XLATE_NONE 0
#define XLATE_TRANSLATE 2
#define XLATE_SWAP 6
#define XLATE_IDENTITY 10

// How the pixels of a source of format iSrcFormat become R, G, B.
int NtColor_ClassifyXlate(XLATEOBJ* pxlo, ULONG iSrcFormat);

// Palette depth codes of Brush_WritePalette.
#define PALETTE_DEPTH_8BIT 0
#define PALETTE_DEPTH_4BIT 1
#define PALETTE_DEPTH_1BIT 2

// Colour-space codes the graphics state records after a palette: the
// palette's depth code selects one.
#define GX_SPACE_PALETTE_8BIT 6
#define GX_SPACE_PALETTE_4BIT 22
#define GX_SPACE_PALETTE_1BIT 70
#define GX_SPACE_PALETTE_SEETHROUGH 134

// An indexed colour space with its palette of 2, 16 or 256 entries (by
// depth code): one grey byte an entry on a monochrome job, three bytes
// R, G, B on a colour job.  The colour space is then recorded as a palette
// space.
void Brush_WritePalette(PDEV* pdev, const BYTE* entries, int depthCode);
