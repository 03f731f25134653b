// Weak stand-ins for the brush, path and graphics-state calls of the raster
// path: each module's own definition replaces its stand-in at link time.
#include "pcl6/gdi/nt/raster_pending.h"

#include "pcl6/gdi/gx.h"

#define QM_WEAK __attribute__((weak))

QM_WEAK void TextOut_SetClip(PDEV*, CLIPOBJ*, const RECTL*) {}
QM_WEAK BOOL Brush_Select(PDEV*, BRUSHOBJ* pbo, POINTL*, int) { return pbo ? TRUE : FALSE; }
QM_WEAK void Brush_WritePalette(PDEV*, const BYTE*, int) {}
QM_WEAK BOOL Brush_AdjustActive(PDEV*) { return FALSE; }
QM_WEAK void Brush_AdjustColor(PDEV*, BYTE*) {}
QM_WEAK BYTE Brush_AdjustGray(PDEV*, BYTE grey) { return grey; }

QM_WEAK int Gx_SetColorSpace(PDEV*, LONG) { return 0; }
QM_WEAK void Gx_SetColorMode(PDEV*, LONG) {}
QM_WEAK void Gx_SetNullBrush(PDEV*) {}
QM_WEAK void Gx_SetNullPen(PDEV*) {}
QM_WEAK void Gx_SetBrushColor(PDEV*, COLORREF) {}
QM_WEAK void Gx_SetPenColor(PDEV*, COLORREF) {}
QM_WEAK int Gx_SetPenStyle(PDEV*, LONG) { return 0; }
QM_WEAK void Gx_SetPenWidth(PDEV*, LONG) {}
QM_WEAK void Gx_SetFillMode(PDEV*, LONG) {}
QM_WEAK void Gx_SetRop(PDEV*, BYTE, LONG, LONG, LONG) {}
QM_WEAK int Gx_SkipByDebugRange(PDEV*) { return 0; }
QM_WEAK void Gx_DrawDebugFrame(PDEV*, int, const RECTL*) {}
