// Stand-ins for the clip and brush writers the text hook calls, and for the
// drawing-hook prologue; the modules that own them replace these.
#include "pcl6/gdi/nt/textdeps.h"

#include "pcl6/gdi/gx.h"
#include "pcl6/gdi/nt/enable.h"
#include "pcl6/gdi/nt/ntcolor.h"
#include "pcl6/gdi/pdev.h"

// Weak, so any non-weak definition linked into the driver replaces it. This one writes nothing, so
// the clip already current on the printer stays as it is.
__attribute__((weak)) void TextOut_SetClip(PDEV*, CLIPOBJ*, const RECTL*, const RECTL*) {}

// A nonzero brush sets the fill colour and 0 sets the pen colour, both from iSolidColor. A null
// pbo changes nothing and still counts as selected.
__attribute__((weak)) BOOL Brush_Select(PDEV* pdev, BRUSHOBJ* pbo, POINTL*, int brush)
{
    if (!pbo) return TRUE;
    if (brush) Gx_SetBrushColor(pdev, pbo->iSolidColor);
    else Gx_SetPenColor(pdev, pbo->iSolidColor);
    return TRUE;
}

__attribute__((weak)) BYTE Brush_MixToRop3(MIX mix)
{
    static const BYTE kRop[16] = {0xFF, 0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A,
                                  0x5F, 0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA};
    // Only the low four bits index the 16 entries, so every mix value lands on some entry: mix 13
    // reads kRop[13], and so does mix 29.
    return kRop[mix & 0xF];
}

__attribute__((weak)) int NtColor_BeginDrawing(SURFOBJ* pso, BYTE objectKind, DWORD debugBit, int checkCaller,
                                               PDEV** ppdev)
{
    PDEV* pdev = Enable_PdevOf(pso);
    *ppdev = pdev;
    if (!JobCtrl_CheckPdev(pdev, 1, checkCaller) || (pdev->dwJobFlags & JF_ABORTED)) return DRAW_FAIL;
    pdev->job.gx.bObjectKind = objectKind;
    if (!(pdev->job.rmJob.dmPrivate.dwDebugFlags & debugBit) || Gx_SkipByDebugRange(pdev)) return DRAW_SKIP;
    return DRAW_GO;
}
