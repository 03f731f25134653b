// Graphics-state writers without their caches: every call writes.  The
// cached writers of the graphics-state module take their place when they are
// linked in (these definitions are weak).
#include "pcl6/gdi/gx.h"
#include "pcl6/gdi/pclxl.h"
#include "pcl6/gdi/pdev.h"

#define GX_WEAK __attribute__((weak))

namespace {
// A job counts as colour only when the job settings' dmColor is DMCOLOR_COLOR; any other value
// takes the grey path.
bool ColourJob(PDEV* pdev) { return pdev->job.rmJob.dmPublic.dmColor == DMCOLOR_COLOR; }
BYTE GreyOf(COLORREF c) {
    // The weights add up to 256, so the shift by 8 keeps the result within 0..255; pure red
    // (255,0,0) gives 255*74>>8 = 73.
    return static_cast<BYTE>((GetRValue(c) * 74 + GetGValue(c) * 155 + GetBValue(c) * 27) >> 8);
}
// The colour attribute is written first and the source operator right after it, so the operator
// takes that colour.
void WriteColour(PDEV* pdev, COLORREF c, BYTE sourceOp) {
    if (ColourJob(pdev)) Pclxl_WriteRgbColor(pdev, c);
    else Pclxl_WriteAttr(pdev, GreyOf(c), PXA_GrayLevel, PXS_UBYTE);
    Pclxl_WriteOp(pdev, sourceOp);
}
}  // namespace

GX_WEAK int Gx_SetColorSpace(PDEV* pdev, LONG space) {
    // For space 6 and above, a fixed byte sequence goes straight to the spool instead of a
    // colour-space attribute.
    if (space >= 6) {
        static const BYTE tail[] = {PXT_AttrUByte, PXA_PaletteData, PXO_SetColorSpace};
        Spool_Write(pdev, tail, sizeof tail);
        return 1;
    }
    // Space 0 lets the job choose: 2 for a colour job, 1 otherwise.
    if (space == 0) space = ColourJob(pdev) ? 2 : 1;
    Pclxl_WriteAttr(pdev, space, PXA_ColorSpace, PXS_UBYTE);
    Pclxl_WriteOp(pdev, PXO_SetColorSpace);
    return 1;
}
GX_WEAK void Gx_SetColorMode(PDEV*, LONG) {}
GX_WEAK void Gx_SetNullBrush(PDEV* pdev) {
    Pclxl_WriteAttr(pdev, 0, PXA_NullBrush, PXS_UBYTE);
    Pclxl_WriteOp(pdev, PXO_SetBrushSource);
}
GX_WEAK void Gx_SetNullPen(PDEV* pdev) {
    Pclxl_WriteAttr(pdev, 0, PXA_NullPen, PXS_UBYTE);
    Pclxl_WriteOp(pdev, PXO_SetPenSource);
}
// The colour space is written again before each colour, so a grey level never follows a colour
// space set for RGB, or the reverse.
GX_WEAK void Gx_SetBrushColor(PDEV* pdev, COLORREF colour) {
    Gx_SetColorSpace(pdev, 0);
    WriteColour(pdev, colour, PXO_SetBrushSource);
}
GX_WEAK void Gx_SetPenColor(PDEV* pdev, COLORREF colour) {
    Gx_SetColorSpace(pdev, 0);
    WriteColour(pdev, colour, PXO_SetPenSource);
}
GX_WEAK int Gx_SetPenStyle(PDEV* pdev, LONG style) {
    // Only style 0 is handled; any other style writes nothing and returns 0.
    if (style != 0) return 0;
    Pclxl_WriteAttr(pdev, 0, PXA_SolidLine, PXS_UBYTE);
    Pclxl_WriteOp(pdev, PXO_SetLineDash);
    return 1;
}
GX_WEAK void Gx_SetPenWidth(PDEV* pdev, LONG width) {
    // Each width change also resets the dash to solid.
    Gx_SetPenStyle(pdev, 0);
    Pclxl_WriteAttr(pdev, width, PXA_PenWidth, PXS_UINT16);
    Pclxl_WriteOp(pdev, PXO_SetPenWidth);
}
GX_WEAK void Gx_SetFillMode(PDEV* pdev, LONG mode) {
    // Any nonzero mode is written as 1.
    Pclxl_WriteAttr(pdev, mode ? 1 : 0, PXA_FillMode, PXS_UBYTE);
    Pclxl_WriteOp(pdev, PXO_SetFillMode);
}
GX_WEAK void Gx_SetClipMode(PDEV* pdev, LONG mode) {
    Pclxl_WriteAttr(pdev, mode ? 1 : 0, PXA_ClipMode, PXS_UBYTE);
    Pclxl_WriteOp(pdev, PXO_SetClipMode);
}
GX_WEAK void Gx_SetClipRect(PDEV* pdev, const RECTL* rect) {
    const PAPERGEOMETRY& g = pdev->geometry;
    // The page is the paper without its margins, from 0: width 100 with left 5 and right 5 gives
    // right 90.
    RECTL page{0, 0, g.width - g.left - g.right, g.height - g.top - g.bottom};
    RECTL r = rect ? *rect : page;
    r.left = r.left < page.left ? page.left : r.left;
    r.top = r.top < page.top ? page.top : r.top;
    r.right = r.right > page.right ? page.right : r.right;
    r.bottom = r.bottom > page.bottom ? page.bottom : r.bottom;
    // A rect that ends up empty after clamping becomes all zero; left 95 on a page with right 90
    // clamps right to 90, and 90 <= 95.
    if (r.right <= r.left || r.bottom <= r.top) r = RECTL{0, 0, 0, 0};
    Pclxl_SetClipRectangle(pdev, &r);
}
GX_WEAK void Gx_SetRop(PDEV* pdev, BYTE rop, LONG sourceTx, LONG patternTx, LONG) {
    Pclxl_WriteAttr(pdev, rop, PXA_ROP3, PXS_UBYTE);
    Pclxl_WriteOp(pdev, PXO_SetROP);
    // The last argument is ignored; only GX_TX_OPAQUE gives mode 0, any other value gives 1.
    Pclxl_WriteAttr(pdev, sourceTx == GX_TX_OPAQUE ? 0 : 1, PXA_TxMode, PXS_UBYTE);
    Pclxl_WriteOp(pdev, PXO_SetSourceTxMode);
    Pclxl_WriteAttr(pdev, patternTx == GX_TX_OPAQUE ? 0 : 1, PXA_TxMode, PXS_UBYTE);
    Pclxl_WriteOp(pdev, PXO_SetPatternTxMode);
}
// This check always returns 0, and the two hooks after it do nothing.
GX_WEAK int Gx_SkipByDebugRange(PDEV*) { return 0; }
GX_WEAK void Gx_DrawDebugFrame(PDEV*, int, const RECTL*) {}
GX_WEAK void Gx_NoteBypass(PDEV*, DWORD) {}
