// Vector paths and clipping: the path hooks, the path writer and the line
// attributes.
#pragma once

#include "platform/win32.h"

struct _PDEV;
typedef struct _PDEV PDEV;

#define PATHS_MAX_POINTS 1500  // points of one run of the scratch area
#define PATHS_DASH_UNIT 12     // device pixels of a style unit at 600 dpi

// Path state of the PDEV's job area: the point scratch area, the custom dash
// and what the printer's clip is.
typedef struct _PATHBUFFER {
    BYTE abPoints[PATHS_MAX_POINTS * 4];  // a run of points as written
    WORD* pDash;                          // custom dash elements (GlobalAlloc)
    DWORD cDash;
    LONG lDashOffset;
    BYTE bAlternateLine;                  // the current line is of the alternate style
    BYTE reserved[3];
    SHORT nClipPage;                      // logical page the last clip path was written on
} PATHBUFFER;

BOOL DrvStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                   LINEATTRS* plineattrs, MIX mix);
BOOL DrvFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                 FLONG flOptions);
BOOL DrvStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                          LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                          FLONG flOptions);

// NewPath and the path's subpaths; *written tells whether any segment was
// written.  FALSE (ERROR_INVALID_PARAMETER) for a Bézier record whose point
// count is not a multiple of 3.
BOOL Paths_WritePath(PDEV* pdev, PATHOBJ* ppo, BOOL* written);
// NumberOfPoints, PointType, the operator and the points (count x 2 bytes
// for PointType 1, count x 4 for PointType 3).
void Paths_WritePoints(PDEV* pdev, DWORD count, BYTE pointType, BYTE op, const BYTE* points);
// Pen width and dash of a cosmetic line; FALSE for a geometric line (or a
// dash that cannot be kept).
BOOL Paths_SetLineAttributes(PDEV* pdev, LINEATTRS* pla);
// The stored custom dash.
void Paths_WriteLineDash(PDEV* pdev);
// Frees the stored dash (job end).
void Paths_FreeDash(PDEV* pdev);
