#include "pcl6/gdi/gx.h"

#include "pcl6/gdi/pdev.h"
#include "pcl6/gdi/util.h"

void Gx_ReportError(PDEV* pdev, LPCSTR module, int line) {
    if (!pdev) return;
    if (pdev->dwJobFlags & JF_JOB_OPEN) {
        if (pdev->dwJobFlags & JF_ERROR_REPORTED) return;
        pdev->dwJobFlags |= JF_ERROR_REPORTED;
    }
    snprintfA(pdev->job.szErrorText, sizeof pdev->job.szErrorText, "File:%s Line:%d\n",
              Util_SourceFileName(module), line);
    char docName[256] = {};
    WideCharToMultiByte(CP_ACP, 0, pdev->szDocName, -1, docName, sizeof docName, nullptr, nullptr);
    docName[sizeof docName - 1] = 0;
    Util_Trace("Doc:'%s'\nError in %s\n", docName, pdev->job.szErrorText);
}
