// The paper model: page size and margins in device dots for a paper code and
// an orientation, the papers the plug-in knows and feeds, and the locale's
// default paper.
#pragma once

#include "platform/win32.h"

struct _RENDERDEVMODE;

// Six values in device dots; a PDEV and a job keep their page geometry in
// this form.
typedef struct _PAPERGEOMETRY {
    SHORT width;
    SHORT height;
    SHORT left;
    SHORT top;
    SHORT right;
    SHORT bottom;
} PAPERGEOMETRY;
static_assert(sizeof(PAPERGEOMETRY) == 12);

// One row of the paper model, portrait, 600-dpi dots.
typedef struct _PAPERROW {
    SHORT code;
    SHORT width;
    SHORT height;
} PAPERROW;

#define XMODEL_FULL_ROWS 44
#define XMODEL_PRINTABLE_ROWS 37
#define XMODEL_MARGIN 96          // every paper's margins, 600-dpi dots
#define XMODEL_MAX_COORDINATE 32767  // the largest device coordinate a page may use

extern const PAPERROW g_XModelPapers[XMODEL_FULL_ROWS];
extern const SHORT g_XModelPrintable[XMODEL_PRINTABLE_ROWS];

// Fills out with the page size and margins of paperCode for rm's orientation
// and resolution; flag non-zero keeps the model's margins for a paper other
// than rm's own.  A code that neither table holds (and an unusable custom
// entry) gives the locale's default paper.  Values are clamped to
// XMODEL_MAX_COORDINATE.  Returns the last value written (the bottom margin).
int XModel_GetPaperGeometry(PAPERGEOMETRY* out, const struct _RENDERDEVMODE* rm, int paperCode, int flag);
// 1 for the custom codes and every code of the full table.
int XModel_IsKnownPaper(int code);
// 1 for the custom codes and every code of the printable table.
int XModel_IsPrintablePaper(int code);
// Row of code in the full table, -1 when it has none (first row wins).
int XModel_FullRow(int code);
// Row of code in the printable table, -1 when it has none.
int XModel_PrintableRow(int code);
// The locale's default paper: 9 (A4) in an A4 region, else 1 (Letter).
int XModel_LocalePaper(void);
// 1 unless the user's country code is 1, 2, 50 to 59 or 500 to 599 (or
// cannot be read).
int Devmod2_IsA4Region(void);
// A size in 600-dpi dots as tenths of a millimetre (x 254 / 600 + 0.5).
SHORT XModel_DotsToTenthMm(int dots600);
