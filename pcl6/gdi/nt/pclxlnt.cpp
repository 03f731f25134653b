// The PCL XL clip of the drawing hooks.
#include "pcl6/gdi/nt/pclxlnt.h"

#include "pcl6/gdi/nt/paths.h"
#include "pcl6/gdi/pclxl.h"
#include "pcl6/gdi/pdev.h"

namespace {

// While an overlay part is recorded or a text watermark is drawn, the clip
// the drawing set up stays.
bool KeepClip(PDEV* pdev) {
    if (pdev->dwJobFlags & JF_OVERLAY_PART) return true;
    return (pdev->dwJobFlags & JF_WATERMARK) && !pdev->job.rmJob.dmPrivate.wmData.wmImage;
}

void SetRect(PDEV* pdev, const RECTL* rect) { Gx_SetClipRect(pdev, rect); }

bool Inside(const RECTL& in, const RECTL& out) {
    return in.left >= out.left && in.top >= out.top && in.right <= out.right && in.bottom <= out.bottom;
}

}  // namespace

void TextOut_SetClip(PDEV* pdev, CLIPOBJ* pco, const RECTL* rect, const RECTL* target) {
    if (!pco) {
        SetRect(pdev, rect);
        return;
    }
    switch (pco->iDComplexity) {
    case DC_TRIVIAL:
        if (!KeepClip(pdev)) SetRect(pdev, nullptr);
        return;
    case DC_RECT:
        if (target && Inside(*target, pco->rclBounds)) SetRect(pdev, nullptr);
        else if (!KeepClip(pdev)) SetRect(pdev, &pco->rclBounds);
        return;
    default: break;
    }
    GXSTATE& gx = pdev->job.gx;
    // The clip path is still the printer's clip on this page.
    if (gx.bClipKind == GX_CLIP_PATH && pco->iUniq != 0 && gx.ulClipUniq == pco->iUniq &&
        pdev->job.path.nClipPage == pdev->job.counters.nPage)
        return;
    PATHOBJ* ppo = CLIPOBJ_ppoGetPath(pco);
    if (!ppo) {
        Gx_ReportError(pdev, "pclxlnt", __LINE__);
        return;
    }
    Gx_SetClipMode(pdev, 1);  // even-odd
    BOOL written;
    if (Paths_WritePath(pdev, ppo, &written)) {
        Spool_Write(pdev, g_PclxlClipReplace, sizeof g_PclxlClipReplace);
        gx.bClipKind = GX_CLIP_PATH;
        gx.ulClipUniq = pco->iUniq;
        pdev->job.path.nClipPage = pdev->job.counters.nPage;
    } else {
        Gx_ReportError(pdev, "pclxlnt", __LINE__);
    }
    EngDeletePath(ppo);
}
