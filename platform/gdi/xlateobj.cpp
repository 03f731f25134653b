/*
 * Builds XLATEOBJ records for four colour translations and carries out the translation for a
 * driver. Each factory sets the embedded XLATEOBJ's flags and source type. XLATEOBJ_iXlate then
 * picks its branch from those fields in a fixed order: trivial flag, table flag, bit-field source,
 * BGR source. A factory must therefore set exactly the fields its branch tests. Table and
 * bit-field objects keep their entries in the object's own vector, and pulXlate points into it.
 */
#include "xlateobj.h"

#include "../kernel/kernel.h"

namespace winsim {

XlateObject XlateObject::Identity() {
    XlateObject x;
    x.xo_.flXlate = XO_TRIVIAL;
    x.xo_.iSrcType = PAL_RGB;
    x.xo_.iDstType = PAL_RGB;
    return x;
}

// flXlate stays zero, so iXlate passes the flag tests and reaches the PAL_BGR branch: 0x00112233
// comes out as 0x00332211.
XlateObject XlateObject::SwapRedBlue() {
    XlateObject x;
    x.xo_.iSrcType = PAL_BGR;
    x.xo_.iDstType = PAL_RGB;
    return x;
}

XlateObject XlateObject::Table(const std::vector<ULONG>& colours) {
    XlateObject x;
    x.xo_.flXlate = XO_TABLE;
    x.xo_.iSrcType = PAL_INDEXED;
    x.xo_.iDstType = PAL_RGB;
    x.data_ = colours;
    x.xo_.cEntries = static_cast<ULONG>(colours.size());
    // pulXlate is pointed into data_, and the copy constructor points it again for a copy, so
    // whether the return copies or not, the result refers to its own vector.
    x.Fix();
    return x;
}

XlateObject XlateObject::BitFields(ULONG red, ULONG green, ULONG blue) {
    XlateObject x;
    x.xo_.iSrcType = PAL_BITFIELDS;
    x.xo_.iDstType = PAL_RGB;
    x.data_ = {red, green, blue};
    x.Fix();
    return x;
}

}  // namespace winsim

namespace {

// The 8-bit value of the field mask selects in pixel.
ULONG Field(ULONG pixel, ULONG mask) {
    // A zero mask returns 0 here; the shift search below only ends on a set bit.
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    ULONG max = mask >> shift;
    // Scales the field to 0..255. For mask 0x7C00 the shift is 10 and max is 31, so pixel 0x7FFF
    // gives 31*255/31 = 255 and 0x4000 gives 16*255/31 = 131.
    return ((pixel & mask) >> shift) * 255 / max;
}

}  // namespace

extern "C" {

ULONG XLATEOBJ_iXlate(XLATEOBJ* pxlo, ULONG iColor) {
    if (!pxlo) return iColor;
    if (pxlo->flXlate & XO_TRIVIAL) return iColor & 0x00FFFFFF;
    if (pxlo->flXlate & XO_TABLE) return iColor < pxlo->cEntries && pxlo->pulXlate ? pxlo->pulXlate[iColor] : 0;
    if (pxlo->iSrcType == PAL_BITFIELDS && pxlo->pulXlate) {
        const ULONG* m = pxlo->pulXlate;
        // Red goes to the low byte, green to the second and blue to the third, as in a COLORREF.
        return Field(iColor, m[0]) | Field(iColor, m[1]) << 8 | Field(iColor, m[2]) << 16;
    }
    if (pxlo->iSrcType == PAL_BGR)
        return (iColor & 0xFF) << 16 | (iColor & 0xFF00) | (iColor >> 16 & 0xFF);
    return iColor;
}

ULONG XLATEOBJ_cGetPalette(XLATEOBJ* pxlo, ULONG iPal, ULONG cPal, ULONG* pPal) {
    if (!pxlo || iPal < XO_SRCPALETTE || iPal > XO_DESTDCPALETTE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Only an indexed source has a palette of its own to give.
    if (iPal != XO_SRCPALETTE || !(pxlo->flXlate & XO_TABLE)) return 0;
    // With no buffer the caller gets the table length to size one.
    if (!pPal) return pxlo->cEntries;
    ULONG n = cPal < pxlo->cEntries ? cPal : pxlo->cEntries;
    for (ULONG i = 0; i < n; ++i) pPal[i] = pxlo->pulXlate[i];
    return n;
}

}  // extern "C"
