// Raster images: the blt hooks and the gradient fill.
#include "pcl6/gdi/nt/bitblt.h"

#include "pcl6/gdi/nt/enable.h"

namespace {
BOOL CheckTarget(SURFOBJ* pso) { return JobCtrl_CheckPdev(Enable_PdevOf(pso), 0, CHECK_BLT) ? TRUE : FALSE; }
}  // namespace

BOOL DrvBitBlt(SURFOBJ* psoTrg, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, POINTL*, BRUSHOBJ*, POINTL*,
               ROP4) {
    return CheckTarget(psoTrg);
}

BOOL DrvStretchBlt(SURFOBJ* psoDest, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*, RECTL*,
                   RECTL*, POINTL*, ULONG) {
    return CheckTarget(psoDest);
}

BOOL DrvCopyBits(SURFOBJ* psoDest, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*) { return CheckTarget(psoDest); }

BOOL DrvTransparentBlt(SURFOBJ* psoDst, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, RECTL*, ULONG, ULONG) {
    return CheckTarget(psoDst);
}

BOOL DrvGradientFill(SURFOBJ* psoDest, CLIPOBJ*, XLATEOBJ*, TRIVERTEX*, ULONG, PVOID, ULONG, RECTL*, POINTL*, ULONG) {
    return CheckTarget(psoDest);
}
