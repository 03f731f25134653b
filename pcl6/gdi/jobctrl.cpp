// Job control: the document and page hooks and the job's life in the PDEV.
#include "pcl6/gdi/jobctrl.h"

#include <cstring>

#include "pcl6/gdi/nt/enable.h"
#include "pcl6/gdi/pdev.h"

BOOL DrvStartDoc(SURFOBJ* pso, LPWSTR, DWORD) {
    return JobCtrl_CheckPdev(Enable_PdevOf(pso), 0, CHECK_STARTDOC) ? TRUE : FALSE;
}

BOOL DrvStartPage(SURFOBJ* pso) {
    return JobCtrl_CheckPdev(Enable_PdevOf(pso), 0, CHECK_STARTPAGE) ? TRUE : FALSE;
}

BOOL DrvSendPage(SURFOBJ* pso) {
    return JobCtrl_CheckPdev(Enable_PdevOf(pso), 0, CHECK_SENDPAGE) ? TRUE : FALSE;
}

BOOL DrvEndDoc(SURFOBJ* pso, FLONG) {
    return JobCtrl_CheckPdev(Enable_PdevOf(pso), 0, CHECK_ENDDOC) ? TRUE : FALSE;
}

int JobCtrl_ResetPdev(PDEV* pdevNew, PDEV* pdevOld) {
    if (pdevOld->orientation != DMORIENT_PORTRAIT && pdevOld->orientation != DMORIENT_LANDSCAPE) return 0;
    if (pdevNew == pdevOld) return 1;
    // Settings the open job cannot absorb end it in the old PDEV's terms.
    if (pdevOld->hJob && !pdevNew->hJob) {
        const RENDERDEVMODE& o = pdevOld->rmMaster;
        const RENDERDEVMODE& n = pdevNew->rmMaster;
        bool changed = o.dmPrivate.bNupNum != n.dmPrivate.bNupNum ||
                       o.dmPrivate.bBookletSheets != n.dmPrivate.bBookletSheets ||
                       o.dmPublic.dmCopies != n.dmPublic.dmCopies || JobCtrl_CompareDevMode(&o, &n) == 1;
        if (o.dmPrivate.bNupNum == 1 && o.dmPublic.dmCollate != n.dmPublic.dmCollate) changed = true;
        if (changed) pdevOld->dwJobFlags |= JF_RESET_CHANGED;
    }
    std::memcpy(reinterpret_cast<BYTE*>(pdevNew) + PDEV_JOBPART_OFFSET,
                reinterpret_cast<const BYTE*>(pdevOld) + PDEV_JOBPART_OFFSET, PDEV_JOBPART_SIZE);
    pdevNew->rmMaster.dmPrivate.dwJobId = pdevOld->rmMaster.dmPrivate.dwJobId;
    return 1;
}
