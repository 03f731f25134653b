// Brushes and patterns: the brush hook.
#include "pcl6/gdi/nt/brush.h"

#include "pcl6/gdi/nt/enable.h"

BOOL DrvRealizeBrush(BRUSHOBJ*, SURFOBJ* psoTarget, SURFOBJ*, SURFOBJ*, XLATEOBJ*, ULONG) {
    return JobCtrl_CheckPdev(Enable_PdevOf(psoTarget), 0, CHECK_BRUSH) ? TRUE : FALSE;
}

// The colour-adjustment library is not bound in this build: colours pass
// unchanged.
void Brush_AdjustColor(PDEV*, BYTE*, BYTE*, BYTE*) {}

void Brush_AdjustGray(PDEV*, BYTE*) {}
