// Engine bitmaps (SURFOBJ of 1 to 32 bits per pixel, top-down or bottom-up)
// and the engine services that draw what a driver hands back: the blt
// simulations and the gradient fill.
#pragma once

#include "winddi.h"

#define BMF_NOZEROINIT 0x0002
#define BMF_DONTCACHE 0x0004
#define BMF_USERMEM 0x0008
#define BMF_KMSECTION 0x0010
#define BMF_NOTSYSMEM 0x0020

#define GRADIENT_FILL_RECT_H 0x00000000
#define GRADIENT_FILL_RECT_V 0x00000001
#define GRADIENT_FILL_TRIANGLE 0x00000002

extern "C" {
// A bitmap of sizl pixels in iFormat (BMF_1BPP .. BMF_32BPP).  lWidth is the
// byte width of a scan line (0: the 4-byte aligned width).  pvBits, when
// given, is used in place (the caller keeps it); else the engine allocates
// zeroed bits.  BMF_TOPDOWN in fl makes the first scan line the top one.
WINAPI_EXPORT HBITMAP EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl, PVOID pvBits);
WINAPI_EXPORT SURFOBJ* EngLockSurface(HSURF hsurf);
WINAPI_EXPORT void EngUnlockSurface(SURFOBJ* pso);
WINAPI_EXPORT BOOL EngEraseSurface(SURFOBJ* pso, RECTL* prcl, ULONG iColor);
WINAPI_EXPORT BOOL EngBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                             RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
                             ROP4 rop4);
WINAPI_EXPORT BOOL EngCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                               POINTL* pptlSrc);
WINAPI_EXPORT BOOL EngStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                                 COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc,
                                 POINTL* pptlMask, ULONG iMode);
WINAPI_EXPORT BOOL EngTransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                                     RECTL* prclSrc, ULONG iTransColor, ULONG ulReserved);
WINAPI_EXPORT BOOL EngGradientFill(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex, ULONG nVertex,
                                   PVOID pMesh, ULONG nMesh, RECTL* prclExtents, POINTL* pptlDitherOrg,
                                   ULONG ulMode);
}

namespace winsim {
class GdiDriver;
// Bits per pixel of a bitmap format (0 for others).
WINAPI_EXPORT int Bitmap_Bits(ULONG iFormat);
// The 4-byte aligned byte width of a scan line.
WINAPI_EXPORT LONG Bitmap_Stride(LONG width, ULONG iFormat);
WINAPI_EXPORT size_t Engine_LiveBitmaps();
// The driver whose hooks a simulation on a device surface calls back (the
// DC calls set it around each hook call, as the engine knows its driver).
WINAPI_EXPORT void Engine_SetCallbackDriver(const GdiDriver* driver);
// Deletes an engine bitmap; false when hsurf is none.
bool Internal_DeleteBitmap(HSURF hsurf);
}  // namespace winsim
