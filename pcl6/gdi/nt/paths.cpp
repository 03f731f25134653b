// Vector paths and clipping: the path hooks.
#include "pcl6/gdi/nt/paths.h"

#include "pcl6/gdi/nt/enable.h"

BOOL DrvStrokePath(SURFOBJ* pso, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS*, MIX) {
    return JobCtrl_CheckPdev(Enable_PdevOf(pso), 0, CHECK_PATH) ? TRUE : FALSE;
}

BOOL DrvFillPath(SURFOBJ* pso, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG) {
    return JobCtrl_CheckPdev(Enable_PdevOf(pso), 0, CHECK_PATH) ? TRUE : FALSE;
}

BOOL DrvStrokeAndFillPath(SURFOBJ* pso, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, LINEATTRS*, BRUSHOBJ*, POINTL*, MIX,
                          FLONG) {
    return JobCtrl_CheckPdev(Enable_PdevOf(pso), 0, CHECK_PATH) ? TRUE : FALSE;
}
