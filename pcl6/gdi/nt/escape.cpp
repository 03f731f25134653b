// Private escapes, the drawing escape and the glyph mode.
#include "pcl6/gdi/nt/escape.h"

#include "pcl6/gdi/nt/enable.h"

ULONG DrvEscape(SURFOBJ* pso, ULONG, ULONG, PVOID, ULONG, PVOID) {
    JobCtrl_CheckPdev(Enable_PdevOf(pso), 0, CHECK_ESCAPE);
    return 0;
}

ULONG DrvDrawEscape(SURFOBJ* pso, ULONG, CLIPOBJ*, RECTL*, ULONG, PVOID) {
    JobCtrl_CheckPdev(Enable_PdevOf(pso), 0, CHECK_DRAWESCAPE);
    return 0;
}

ULONG DrvGetGlyphMode(DHPDEV dhpdev, FONTOBJ*) {
    return JobCtrl_CheckPdev(reinterpret_cast<PDEV*>(dhpdev), 0, CHECK_TEXT) ? 1 : 0;
}
