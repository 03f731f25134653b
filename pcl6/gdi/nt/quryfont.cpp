// Font queries: device-font metrics and advance widths.
#include "pcl6/gdi/nt/quryfont.h"

#include "pcl6/gdi/nt/enable.h"

PIFIMETRICS DrvQueryFont(DHPDEV dhpdev, ULONG_PTR, ULONG, ULONG_PTR*) {
    JobCtrl_CheckPdev(reinterpret_cast<PDEV*>(dhpdev), 0, CHECK_FONT);
    return nullptr;
}

BOOL DrvQueryAdvanceWidths(DHPDEV dhpdev, FONTOBJ*, ULONG, HGLYPH*, PVOID, ULONG) {
    return JobCtrl_CheckPdev(reinterpret_cast<PDEV*>(dhpdev), 0, CHECK_FONT) ? TRUE : FALSE;
}
