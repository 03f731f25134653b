// Colour of the drawing hooks: the prologue every drawing hook opens with,
// palettes of indexed images and patterns, and the classification of GDI's
// colour translations.
#pragma once

#include "platform/win32.h"

struct _PDEV;
typedef struct _PDEV PDEV;

// Bits of dwDebugFlags that let a hook kind draw (clear: the hook returns
// TRUE without output).
#define DRAWDBG_PATHS 0x04
#define DRAWDBG_BLTS 0x08

// Results of NtColor_BeginDrawing.
#define DRAW_FAIL 0  // the hook returns FALSE
#define DRAW_GO 1    // the hook draws
#define DRAW_SKIP 2  // the hook returns TRUE without output

// The drawing-hook prologue: the PDEV behind pso (in *ppdev), an open page,
// the object kind (GX_KIND_*), a valid PDEV with an open job that is not
// aborted, and the hook's debug bit and the debug drawing window.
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

// An indexed colour space with its palette of 2, 16 or 256 entries (by
// depth code): one grey byte an entry on a monochrome job, three bytes
// R, G, B on a colour job.  The colour space is then recorded as a palette
// space.
void Brush_WritePalette(PDEV* pdev, const BYTE* entries, int depthCode);

// ---- Image rows and palettes ------------------------------------------------
// TRUE for a colour job (24-bit RGB output), FALSE for monochrome (8-bit grey).
BOOL NtColor_IsColorJob(const PDEV* pdev);
// Grey of an R, G, B triple: (R x 74 + G x 155 + B x 27) >> 8.
inline BYTE NtColor_Grey(BYTE r, BYTE g, BYTE b) { return static_cast<BYTE>((r * 74 + g * 155 + b * 27) >> 8); }
// Translates pixels of a 16-, 24- or 32-bit source row into out by kind
// (XLATE_*): one grey byte a pixel (monochrome job) or R, G, B bytes (colour
// job), through the job's colour adjustment.  A 16-bit row without pxlo is
// read as 5-5-5.
void NtColor_TranslateRow(PDEV* pdev, const BYTE* row, BYTE* out, XLATEOBJ* pxlo, int kind, int sourceBits,
                          LONG pixels);
// The palette of a 1-, 4- or 8-bit source from pxlo's table (FALSE and
// nothing written without one); for deeper sources the plain colour space.
BOOL NtColor_SetImagePalette(PDEV* pdev, ULONG format, XLATEOBJ* pxlo);

// ---- In detail ----
// Drawing hooks of the graphics plug-in: each opens with `NtColor_BeginDrawing` (page open, object
// kind, job, debug bits); paths go out through `Paths_WritePath` as relative point runs (signed
// bytes where they fit), the clip through `TextOut_SetClip` (page, rectangle, or the clip object's
// path, not rewritten while its `iUniq` stays on the page), pen and brush sources through
// `Brush_Select` (colours through the graphics state, hatches and bitmaps as temporary raster
// patterns; a hatch drawn with a transparent background gets white gaps, which the printer's
// transparent pattern mode leaves unpainted). Downloaded fonts keep each character code for the
// life of the font (a removed font's glyph block goes only to a font that has none with room); a
// composite glyph whose pieces or bytes pass a bound far above real fonts', and a collection with
// more faces or name records than the face search examines, are not downloaded and the text falls
// back to bitmap glyphs. A path that cannot show (no segment, off the page, outside its clip)
// writes nothing.
