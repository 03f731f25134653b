// Font queries: device-font metrics and advance widths.  The driver reports
// no device fonts, so GDI does not call these; they answer as for an empty
// device-font table.
#include "pcl6/gdi/nt/quryfont.h"

#include <cstdint>

#include "pcl6/gdi/nt/enable.h"
#include "pcl6/gdi/nt/fontdata.h"
#include "pcl6/gdi/util.h"

namespace {

// Width of a glyph in the device font's width table; the driver has no
// device fonts, so there is none.
LONG DeviceFontWidth(PDEV*, FONTOBJ*, HGLYPH) { return 0; }

}  // namespace

#define QFAW_GETWIDTHS 0
#define QFAW_GETEASYWIDTHS 1

PIFIMETRICS DrvQueryFont(DHPDEV dhpdev, ULONG_PTR, ULONG iFace, ULONG_PTR*)
{
    PDEV* pdev = reinterpret_cast<PDEV*>(dhpdev);
    if (!JobCtrl_CheckPdev(pdev, 0, CHECK_FONT)) return nullptr;
    const ULONG count = pdev->cDeviceFonts1 + pdev->cDeviceFonts2;
    if (iFace < 1 || iFace > count || !pdev->pDeviceFonts) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return static_cast<PIFIMETRICS*>(pdev->pDeviceFonts)[iFace - 1];
}

BOOL DrvQueryAdvanceWidths(DHPDEV dhpdev, FONTOBJ* pfo, ULONG iMode, HGLYPH* phg, PVOID pvWidths, ULONG cGlyphs)
{
    PDEV* pdev = reinterpret_cast<PDEV*>(dhpdev);
    if (!JobCtrl_CheckPdev(pdev, 0, CHECK_FONT)) return FALSE;
    if (iMode != QFAW_GETWIDTHS && iMode != QFAW_GETEASYWIDTHS) {
        Util_Trace("Invalid iMode: %d\n", static_cast<int>(iMode));
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (cGlyphs == 0) return TRUE;
    XFORMOBJ* xo = pfo ? FONTOBJ_pxoGetXform(pfo) : nullptr;
    if (!xo || !pvWidths || !phg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // (4096, 0) in 28.4 device units gives the scale L of the widths.
    POINTL in{4096, 0}, out{};
    XFORMOBJ_bApplyXform(xo, XF_LTOL, 1, &in, &out);
    const int64_t length = Math_Hypot(out.x * 16, out.y * 16);
    USHORT* widths = static_cast<USHORT*>(pvWidths);
    for (ULONG i = 0; i < cGlyphs; ++i) {
        const int64_t w = ((length * DeviceFontWidth(pdev, pfo, phg[i])) >> 12) + 8;
        widths[i] = static_cast<USHORT>(w & ~int64_t{0xF});
    }
    return TRUE;
}
