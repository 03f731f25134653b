// Raster images: the blt hooks, the gradient fill and the image writer.
#pragma once

#include <cstddef>

#include "platform/win32.h"

struct _PDEV;
typedef struct _PDEV PDEV;

// The pending transparency a triangle gradient leaves for the next copy.
#define BLT_PENDING_TRANSPARENT 20

// Image-reduction bits of dwRenderOptions.
#define BLT_RO_REDUCE_TO_DEST 0x08  // an image larger than its destination is sent at the destination size
#define BLT_RO_ALWAYS_REDUCE 0x10   // always reduce by the percentages
#define BLT_RO_REDUCE_BAD_RLE 0x20  // reduce by the percentages when the image compresses badly
#define BLT_RO_MARKER 0x40          // draw the reduction marker over every reduced image

// Debug bit of dwDebugFlags: outline a rectangular clip after a copy.
#define BLT_DEBUG_CLIP_FRAME 0x20

// The blt state of the PDEV's job area (the object kind is the graphics
// state's).
typedef struct _BLTSTATE {
    BYTE bPendingTx;   // BLT_PENDING_TRANSPARENT until the next DrvCopyBits
    size_t cbInUse;    // bytes of the counted allocator in use
    size_t cbPeak;     // the most bytes in use at once since the job opened
} BLTSTATE;

BOOL DrvBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
               POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4);
BOOL DrvStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                   COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                   ULONG iMode);
BOOL DrvCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest, POINTL* pptlSrc);
BOOL DrvTransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                       RECTL* prclSrc, ULONG iTransColor, ULONG ulReserved);
BOOL DrvGradientFill(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex, ULONG nVertex, PVOID pMesh,
                     ULONG nMesh, RECTL* prclExtents, POINTL* pptlDitherOrg, ULONG ulMode);

// The PDEV's counted allocator: zero-filled blocks whose bytes the PDEV
// counts while they are in use.
void* BitBlt_Alloc(PDEV* pdev, size_t length);
void BitBlt_Free(PDEV* pdev, void* block);

// Normalises the destination (right-to-left mirrors, bottom-to-top flips),
// drops negative source offsets, writes the clip, clamps the image to the
// source surface and writes it.
BOOL BitBlt_Dispatch(PDEV* pdev, CLIPOBJ* pco, SURFOBJ* pso, LONG width, LONG height, const POINTL* source,
                     const RECTL* dest, XLATEOBJ* pxlo);
// Writes width x height pixels of pso from source into dest (well ordered)
// as one PCL XL image.  FALSE, with nothing written, for a source format
// it cannot send or when no work buffer can be had.
BOOL BitBlt_WriteImage(PDEV* pdev, SURFOBJ* pso, LONG width, LONG height, const POINTL* source, const RECTL* dest,
                       XLATEOBJ* pxlo, BOOL bottomUp, BOOL mirrored);

// Bytes of an output row: pixels x bits, padded to a multiple of 4.
DWORD BitBlt_RowBytes(LONG pixels, int bits);
// Reverses the pixel order of one row at output depth (1, 4, 8 or 24 bits).
void BitBlt_MirrorRow(PDEV* pdev, const BYTE* row, BYTE* out, LONG pixels, int bits);
// Output pixel k (below outPixels - 1) takes source pixel k x sourcePixels /
// outPixels; the last takes the last.  Rows at output depth; out is padded
// with zeros to its row bytes.
void BitBlt_ResampleRow(PDEV* pdev, const BYTE* row, BYTE* out, int bits, LONG sourcePixels, LONG outPixels);
// The estimated RLE size of five sample rows of the image, in percent of
// their raw size.  rowAt gives sample row i (0..4) at output depth.
typedef const BYTE* (*BltRowFn)(void* context, LONG row);
LONG BitBlt_EstimateRleRatio(PDEV* pdev, BltRowFn rowAt, void* context, LONG rows, DWORD rowBytes, BYTE* scratch);
// Frame, diagonals and the "%d%%" label over a reduced image.
void BitBlt_DrawReductionMarker(PDEV* pdev, LONG x, LONG y, LONG width, LONG height, DWORD flags, LONG percent);

// ---- In detail ----
// Images (`pcl6/gdi/nt/bitblt`, `ntcolor`): a row reduced in width is copied a run of kept source
// pixels at a time (the runs are worked out once per image and width pair); a 1-bit row is gathered
// 32 output pixels at a time with the processor's bit extraction where it has BMI2, else run by
// run; 24-bit rows are turned grey 32 pixels at a time with AVX2 shuffles and byte multiply-adds
// where the processor has it (the weights split in two halves that cannot overflow 16 bits), else
// in the loop the compiler vectorises. The run-length coder (`pcl6/gdi/tx`) marks the row's equal
// neighbours 64 bytes at a time with AVX2 where the processor has it; every start of three or more
// equal bytes begins a run whatever came before it, so the row falls into pieces between such
// starts, listed from the marks a few hundred at a time: the equal stretch goes out as repeats, and
// the bytes up to the next start (no three of them equal) as an optional repeat of two and a
// literal, written with one 128-byte copy and no branch when they fit one run. Without AVX2 (and
// for tests that compare the two, `Tx_CompressRleWith`) it scans eight bytes at a time. Every path
// writes the same bytes: pixel k of a reduced row is source pixel floor(k x source / out), the last
// the last one.
