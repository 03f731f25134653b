// Job control: the document and page hooks and the job's life in the PDEV
// (the placement of logical pages on sheets is in jobplace.cpp).
#include "pcl6/gdi/jobctrl.h"
#include "pcl6/gdi/jobshared.h"

#include <cstring>
#include <initializer_list>
#include <type_traits>
#include <utility>

#include "pcl6/gdi/fontcach.h"
#include "pcl6/gdi/gx.h"
#include "pcl6/gdi/nt/enable.h"
#include "pcl6/gdi/nt/paths.h"
#include "pcl6/gdi/nt/textout.h"
#include "pcl6/gdi/pclxl.h"
#include "pcl6/gdi/pdev.h"
#include "pcl6/gdi/spool.h"
#include "pcl6/gdi/tx.h"
#include "pcl6/intrface/drvesc.h"

static_assert(std::is_trivially_copyable_v<PDEVJOB>, "the job area is cleared and moved as bytes");

namespace {

bool IsPortraitOrLandscape(int orientation) {
    return orientation == DMORIENT_PORTRAIT || orientation == DMORIENT_LANDSCAPE;
}

// Pages go through the page store (or an overlay form) and may be replayed
// or reordered, so each stored sheet must carry its own fonts.
bool SheetsAreStored(const PDEV* pdev) {
    return (pdev->job.spool.dwFlags & (SPF_STORE_FEATURES | SPF_OVERLAY_CREATE)) != 0;
}

void PurgeFonts(PDEV* pdev) {
    Tx_PurgeFonts(pdev);
    Pclxl_ResetFontCache(pdev);
}

// The job part of a PDEV without a job: zero, with the signature kept.
void ClearJobPart(PDEV* pdev) {
    std::memset(reinterpret_cast<BYTE*>(pdev) + PDEV_JOBPART_OFFSET, 0, PDEV_JOBPART_SIZE);
    pdev->job.dwSignature = PDEV_SIGNATURE;
}

// Collation asked for by a reset DC in the middle of a job: the stored
// sheets are replayed once per copy.  Sheets that already went to the
// printer cannot be replayed, so a job that is not storing its pages keeps
// printing them as they come.
void StartLateCollation(PDEV* pdev) {
    const DEVMODEW& dm = pdev->rmMaster.dmPublic;
    if (dm.dmCollate == pdev->job.counters.nSavedCollate || dm.dmCollate != DMCOLLATE_TRUE || dm.dmCopies <= 1)
        return;
    SPOOLSTATE& s = pdev->job.spool;
    if (!(s.dwFlags & SPF_TEMPFILE)) {
        Util_Trace("Could not create temp file :'%s'\n", "varqe");
        return;
    }
    s.dwFlags |= SPF_COLLATE;
}

void TraceTimes(const JOBCOUNTERS& c) {
    Util_Trace("Return to AP Time = %d, ", static_cast<int>(c.dwEndTick - c.dwRenderTime - c.dwStartTick));
    Util_Trace("Render Time = %ld, ", static_cast<long>(c.dwRenderTime));
    Util_Trace("Job Time = %ld\r\n", static_cast<long>(c.dwEndTick - c.dwStartTick));
}

}  // namespace

// ---- The document and page hooks ----

BOOL DrvStartDoc(SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId) {
    const DWORD start = GetTickCount();
    PDEV* pdev = Enable_PdevOf(pso);
    if (!JobCtrl_CheckPdev(pdev, 0, CHECK_STARTDOC)) return FALSE;

    // A job that a reset DC carried over goes on in this PDEV.
    if ((pdev->dwJobFlags & JF_JOB_OPEN) && !(pdev->dwJobFlags & JF_RESET_CHANGED)) {
        StartLateCollation(pdev);
        return TRUE;
    }

    // New pools of realised objects for the document.
    pdev->dwObjectCount = 0;
    pdev->wObjectCount = 0;
    pdev->rmMaster.dmPrivate.dwJobId = dwJobId;
    pdev->dwJobId = dwJobId;
    LPCWSTR name = pwszDocName ? pwszDocName : pdev->szDocName;
    // Settings that a reset DC brought in re-open the job in the same session:
    // what the job stored so far goes out first, and its fonts are removed,
    // since the job area starts afresh.
    const int mode = (pdev->dwJobFlags & JF_RESET_CHANGED) ? 0 : JOBCTRL_OPEN_NEW;
    if (mode == 0) {
        PurgeFonts(pdev);
        Spool_FlushStore(pdev);
    }
    // A re-opened job is still the same document: its start and the style
    // saved at its start stay.
    const JOBCOUNTERS before = pdev->job.counters;
    const BYTE savedStyle = mode ? JobCtrl_JobPriv(pdev).bDocumentStyle : before.bSavedDocStyle;
    const DWORD documentStart = mode ? start : before.dwStartTick;
    const SHORT savedCollate = pdev->rmMaster.dmPublic.dmCollate;
    if (JobCtrl_OpenJob(pdev, name, pdev->hPrinter, mode) == -2) return FALSE;
    // A re-opened job's header went out before: its header record stays empty.
    if (mode == 0 && (pdev->dwJobFlags & JF_SESSION_STARTED)) Spool_EndJobHeader(pdev);
    pdev->dwJobFlags &= ~JF_RESET_CHANGED;
    JOBCOUNTERS& c = pdev->job.counters;
    c.dwStartTick = documentStart;
    c.bSavedDocStyle = savedStyle;
    c.nSavedCollate = savedCollate;
    TextOut_CheckResidentNames(pdev);
    // A re-opened job whose stored pages could not all go out has failed.  A
    // new job whose overlay form cannot be read is open and aborted: its
    // pages and its end fail with the read's error.
    return (mode == 0 && (pdev->dwJobFlags & JF_ABORTED)) ? FALSE : TRUE;
}

BOOL DrvStartPage(SURFOBJ* pso) {
    PDEV* pdev = Enable_PdevOf(pso);
    if (!JobCtrl_CheckPdev(pdev, 1, CHECK_STARTPAGE)) return FALSE;
    if (pdev->dwJobFlags & JF_ABORTED) {
        // The error that stopped the job, when the job stopped itself.
        if (const DWORD error = pdev->job.spool.dwAbortError) SetLastError(error);
        return FALSE;
    }
    JobCtrl_StartPage(pdev);
    pdev->dwJobFlags |= JF_IN_PAGE;
    return TRUE;
}

BOOL DrvSendPage(SURFOBJ* pso) {
    PDEV* pdev = Enable_PdevOf(pso);
    if (!JobCtrl_CheckPdev(pdev, 1, CHECK_SENDPAGE)) return FALSE;
    JobCtrl_SendPage(pdev);
    pdev->dwJobFlags &= ~JF_IN_PAGE;
    return TRUE;
}

BOOL DrvEndDoc(SURFOBJ* pso, FLONG fl) {
    PDEV* pdev = Enable_PdevOf(pso);
    // Nothing is written into the PDEV before it is known to be ours.
    if (!JobCtrl_CheckPdev(pdev, 1, CHECK_ENDDOC)) return FALSE;
    int mode = JOBCTRL_END_NORMAL;
    if (fl == ED_ABORTDOC) {
        pdev->dwJobFlags |= JF_ABORTED;
        mode = JOBCTRL_END_ABORT;
    } else if (fl != 0) {
        Util_Trace("Error in DrvEndDoc\n");
        mode = JOBCTRL_END_ABORT;
    }
    if (!(pdev->dwJobFlags & JF_JOB_OPEN)) return TRUE;
    pdev->dwJobFlags |= JF_ENDING;
    const int whole = JobCtrl_EndJob(pdev, mode);
    JOBCOUNTERS& c = pdev->job.counters;
    c.nPage = 0;
    pdev->job.rmJob.dmPrivate.bDocumentStyle = c.bSavedDocStyle;
    c.dwEndTick = GetTickCount();
    TraceTimes(c);
    // A job that a failed write or an unreadable page store cut short ends
    // with the error that stopped it; one the application aborted ends as
    // asked.
    if (whole || fl == ED_ABORTDOC) return TRUE;
    if (const DWORD error = pdev->job.spool.dwAbortError) SetLastError(error);
    return FALSE;
}

// ---- The job's life ----

LONG_PTR JobCtrl_OpenJob(PDEV* pdev, LPCWSTR docName, HANDLE hPrinter, int mode) {
    const RENDERPRIVDEVMODE& previous = JobCtrl_JobPriv(pdev);
    if (previous.dwDebugFlags & 0x80) DumpUISetting(&pdev->job.rmJob, previous.szDumpPath);
    Paths_FreeDash(pdev);
    std::memset(&pdev->job, 0, sizeof pdev->job);
    pdev->job.dwSignature = PDEV_SIGNATURE;

    if (mode & JOBCTRL_OPEN_NEW) {
        if (!hPrinter) {
            Util_Trace("could not open a spooler page!\n");
            return -2;
        }
        pdev->hJob = pdev->hJobCopy = pdev->hJobSlot = hPrinter;
        pdev->dwJobFlags = 0;
        if (docName && docName != pdev->szDocName) {
            const size_t capacity = sizeof pdev->szDocName / sizeof pdev->szDocName[0];
            size_t n = 0;
            for (; n + 1 < capacity && docName[n]; ++n) pdev->szDocName[n] = docName[n];
            pdev->szDocName[n] = 0;
        }
    }

    pdev->dwJobFlags |= JF_JOB_OPEN;
    JobCtrl_InitJobGeometry(pdev);
    pdev->job.placement.nLastBookletRecord = -1;
    Spool_OpenJobFiles(pdev);
    FontCach_ResetIds(pdev, 100);

    if (docName) {
        const size_t n = wcslen16(docName);
        static const char16_t kPdf[] = u".PDF";
        if (n > 4 && std::memcmp(docName + n - 4, kPdf, 4 * sizeof(WCHAR)) == 0) pdev->dwJobFlags |= JF_PDF_DOCUMENT;
    }
    return reinterpret_cast<LONG_PTR>(pdev->hJob);
}

int JobCtrl_ResetPdev(PDEV* pdevNew, PDEV* pdevOld) {
    if (!IsPortraitOrLandscape(pdevOld->orientation)) return 0;
    if (pdevNew == pdevOld) return 1;
    const bool jobGoesOn = pdevOld->hJob && !pdevNew->hJob;
    bool changed = false;
    if (jobGoesOn) {
        const RENDERDEVMODE& o = pdevOld->rmMaster;
        const RENDERDEVMODE& n = pdevNew->rmMaster;
        changed = o.dmPrivate.bNupNum != n.dmPrivate.bNupNum ||
                  o.dmPrivate.bBookletSheets != n.dmPrivate.bBookletSheets ||
                  o.dmPublic.dmCopies != n.dmPublic.dmCopies || JobCtrl_CompareDevMode(&o, &n) == 1;
        if (o.dmPrivate.bNupNum < 2 && o.dmPublic.dmCollate != n.dmPublic.dmCollate) changed = true;
        if (changed) pdevOld->dwJobFlags |= JF_RESET_CHANGED;
    }
    // The job moves: the new PDEV owns its handles, files and records from
    // now on, and the old one, about to be disabled, owns none of them.
    std::memcpy(reinterpret_cast<BYTE*>(pdevNew) + PDEV_JOBPART_OFFSET,
                reinterpret_cast<const BYTE*>(pdevOld) + PDEV_JOBPART_OFFSET, PDEV_JOBPART_SIZE);
    ClearJobPart(pdevOld);
    pdevNew->rmMaster.dmPrivate.dwJobId = pdevOld->rmMaster.dmPrivate.dwJobId;
    if (!jobGoesOn || !(pdevNew->dwJobFlags & JF_JOB_OPEN) || changed) return 1;

    // N-up and booklet jobs keep their sheet, grid and starting page: the
    // next page compares its orientation and size with them, turns its cell
    // or scales it again (JobCtrl_StartPage).
    if (JobCtrl_JobPriv(pdevNew).bNupNum < 2 && !JobCtrl_JobPriv(pdevNew).bBookletPrint) JobCtrl_InitJobGeometry(pdevNew);
    JobCtrl_ComputePageScale(pdevNew);
    JobCtrl_SetPrintableRect(pdevNew);
    return 1;
}

int JobCtrl_StartPage(PDEV* pdev) {
    if (pdev->dwJobFlags & JF_PAGE_STARTED) return 1;
    pdev->dwJobFlags |= JF_PAGE_STARTED;
    JobCtrl_ResetPageState(pdev);
    JOBCOUNTERS& c = pdev->job.counters;
    JOBPLACEMENT& pl = pdev->job.placement;
    ++c.nPage;
    ++c.nCell;

    const RENDERPRIVDEVMODE& job = JobCtrl_JobPriv(pdev);
    const int cells = JobCtrl_CellsPerSheet(pdev);
    if (c.nPage == 1) {
        pl.nStartOrientation = pdev->orientation;
        pl.startGeometry = pdev->geometry;
        JobCtrl_InitJobGeometry(pdev);
        JobCtrl_ComputePageScale(pdev);
        JobCtrl_SetPrintableRect(pdev);
        JobCtrl_ComputeScaling(pdev);
        JobCtrl_ComputeBookletScale(pdev, 1, nullptr);
    } else {
        if (RdmStyle_TwoSided(job.bDocumentStyle) && job.wShiftSide != 0 && job.wShiftFront != job.wShiftBack) {
            const int nup = job.bNupNum > 0 ? job.bNupNum : 1;
            pl.dCellScale = ((c.nPage - 1) / nup) % 2 ? pl.dBackScale : pl.dFrontScale;
        }
        JobCtrl_ComputePageScale(pdev);
        JobCtrl_SetPrintableRect(pdev);
        SHORT width = pdev->geometry.width, height = pdev->geometry.height;
        if (pdev->orientation != pl.nStartOrientation) std::swap(width, height);
        if (width != pl.startGeometry.width || height != pl.startGeometry.height) pl.bGeometryChanged = 1;
        if (pl.bGeometryChanged) {
            if (cells > 1) JobCtrl_RecomputeNup(pdev);
            if (job.bBookletPrint) JobCtrl_ComputeBookletScale(pdev, 0, nullptr);
        }
    }

    // The page's 180-degree turn and duplex side.
    const bool twoPass = RdmStyle_TwoPass(job.bDocumentStyle);
    if (c.nPage == 1 || cells == 1 || (twoPass && c.nCell == 1)) {
        const int turn = Pclxl_NeedsRotate180(pdev);
        pl.bRotate = pl.bTurn = turn;
        pl.bMirror = 0;
        if (RdmStyle_FrontsTurned(job.bDocumentStyle)) {
            bool front = ((c.nPage - 1) / cells) % 2 == 0;
            if (cells == 1) {
                // The replay pairs the pages into sheets and starts a new
                // sheet when the paper changes after a lone front: the side
                // parity starts again with it.
                const SHORT paper = job.FtoPaper ? job.FtoPaper : pdev->job.rmJob.dmPublic.dmPaperSize;
                if (c.nPage > 1 && paper != pl.nPassPaper && pl.nPassSide % 2 == 1) pl.nPassSide = 0;
                front = pl.nPassSide % 2 == 0;
                ++pl.nPassSide;
                pl.nPassPaper = paper;
            }
            if (front) {
                pl.bRotate = !pl.bRotate;
                pl.bMirror = 1;
            }
        }
    }
    if (job.bBookletPrint) pl.bRotate = 0;

    if (c.nCell == 1) {
        ++c.nSheet;
        pdev->dwJobFlags &= ~JF_ERROR_REPORTED;
        std::memset(c.adwCalls, 0, sizeof c.adwCalls);
    }
    return JobCtrl_BeginPage(pdev);
}

void JobCtrl_ResetPageState(PDEV* pdev) {
    Gx_ResetPageState(pdev);
    Tx_ResetPageState(pdev);
}

int JobCtrl_BeginPage(PDEV* pdev) {
    if (pdev->dwJobFlags & JF_PAGE_BEGUN) return 1;
    pdev->dwJobFlags |= JF_PAGE_BEGUN;
    int result = 1;
    const JOBCOUNTERS& c = pdev->job.counters;
    if (c.nCell == 1) {
        if (!RdmStyle_TwoPass(JobCtrl_JobPriv(pdev).bDocumentStyle)) {
            result = Pclxl_StartJob(pdev);
        } else if (!(pdev->dwJobFlags & JF_SESSION_STARTED)) {
            // Two-pass duplex: the replay writes the job header.
            Spool_EndJobHeader(pdev);
            pdev->dwJobFlags |= JF_SESSION_STARTED;
        }
        Spool_CountPageBegin(pdev);
        Pclxl_BeginPage(pdev);
    }
    Pclxl_WriteOp(pdev, PXO_SetPageDefaultCTM);
    SHORT x = 0, y = 0;
    const int angle = JobCtrl_PlaceNupCell(pdev, &x, &y, c.nCell);
    if (c.nPage == 1) Spool_WriteOverlayHeader(pdev);
    Pclxl_SetPageOrigin(pdev, x, y);
    Pclxl_SetPageRotation(pdev, angle);
    Pclxl_SetPageScale(pdev, TRUE);
    if (JobCtrl_CellsPerSheet(pdev) > 1 && Spool_MergeOverlayInCell(pdev)) {
        // The form lies under the cell's page; the page is placed again.
        JobCtrl_ResetPageState(pdev);
        Pclxl_WriteOp(pdev, PXO_SetPageDefaultCTM);
        Pclxl_SetPageOrigin(pdev, x, y);
        Pclxl_SetPageRotation(pdev, angle);
        Pclxl_SetPageScale(pdev, TRUE);
    }
    Gx_SetColorSpace(pdev, 0);
    return result;
}

void JobCtrl_SendPage(PDEV* pdev) {
    // A page that was never started (an aborted job refuses it) has nothing to end.
    if (!(pdev->dwJobFlags & JF_PAGE_STARTED)) return;
    JobCtrl_BeginPage(pdev);
    pdev->dwJobFlags &= ~(JF_PAGE_STARTED | JF_PAGE_BEGUN);
    const int cells = JobCtrl_CellsPerSheet(pdev);
    if (cells > 1 && (JobCtrl_JobPriv(pdev).bNupFlags & 0x4)) {
        // The frames are drawn on the sheet itself, unturned and unscaled.
        const LONG m = JobCtrl_Margin(pdev->rmMaster);
        Pclxl_WriteOp(pdev, PXO_SetPageDefaultCTM);
        Pclxl_SetPageOrigin(pdev, m, m);
        Pclxl_SetPageRotation(pdev, 0);
        Pclxl_SetPageScale(pdev, FALSE);
        const int cell = pdev->job.counters.nCell;
        if (JobCtrl_JobPriv(pdev).wmData.wmTile) {
            for (int i = 1; i <= cell; ++i) JobCtrl_DrawNupBorders(pdev, 2, i);
        } else {
            JobCtrl_DrawNupBorders(pdev, 2, cell);
        }
    }
    if (cells == 1 || pdev->job.counters.nCell % cells == 0) JobCtrl_EndSheet(pdev);
    Spool_Flush(pdev);
}

void JobCtrl_EndSheet(PDEV* pdev) {
    if (SheetsAreStored(pdev)) {
        PurgeFonts(pdev);
        FontCach_ResetIds(pdev, 100);
    }
    Spool_EndPageRecord(pdev, FALSE);
    if (JobCtrl_CellsPerSheet(pdev) > 1 && (JobCtrl_JobPriv(pdev).bNupFlags & 0x8) && pdev->job.counters.nCell > 1)
        JobCtrl_DrawNupBorders(pdev, 3, 0);
    const DEVMODEW& dm = pdev->job.rmJob.dmPublic;
    // Collated copies and booklet copies come from the replay of the page store.
    const int copies = JobCtrl_CopiesReplayed(pdev) ? 1 : dm.dmCopies;
    Pclxl_EndPage(pdev, static_cast<WORD>(copies));
    pdev->job.counters.nCell = 0;
    Spool_EndPageRecord(pdev, TRUE);
}

BOOL JobCtrl_CopiesReplayed(const PDEV* pdev) {
    const DEVMODEW& dm = pdev->job.rmJob.dmPublic;
    if (dm.dmCopies <= 1) return FALSE;
    // A booklet whose store could not be made prints its pages as they come.
    return dm.dmCollate == DMCOLLATE_TRUE || (pdev->job.spool.dwFlags & SPF_BOOKLET) != 0;
}

int JobCtrl_EndJob(PDEV* pdev, int mode) {
    JOBCOUNTERS& c = pdev->job.counters;
    if (JobCtrl_JobPriv(pdev).dwDebugFlags & (0x100 | 0x800)) Tx_LogClose(pdev, pdev->job.tx.hTextLog);
    // The job header holds bytes, or the replay writes it: the session needs its end.
    const bool pending = Spool_JobHeaderLength(pdev) != 0 || (pdev->dwJobFlags & JF_SESSION_STARTED) ||
                         RdmStyle_TwoPass(JobCtrl_JobPriv(pdev).bDocumentStyle);

    // Only a page that was started and not sent is ended here.
    if (JobCtrl_CheckPdev(pdev, 1, CHECK_ENDJOB) && (pdev->dwJobFlags & JF_PAGE_STARTED)) {
        if (pdev->dwJobFlags & JF_PAGE_BEGUN) {
            JobCtrl_SendPage(pdev);
        } else {
            --c.nCell;
            pdev->dwJobFlags &= ~JF_PAGE_STARTED;
            Spool_DiscardBuffer(pdev);
        }
    }
    if (c.nCell != 0 && pending) JobCtrl_EndSheet(pdev);
    PurgeFonts(pdev);
    FontCach_ResetIds(pdev, 100);
    if (pending) {
        Pclxl_CloseDataSource(pdev);
        Pclxl_EndSession(pdev);
        if (JobCtrl_JobPriv(pdev).bOverlay == 2) Spool_WriteOverlayHeader(pdev);
    }
    // Replays what was stored, then closes and deletes the page store; a
    // document without a stored sheet is no failure.  A job that failed on
    // its own ends the session the printer has begun.
    Spool_FlushStore(pdev);
    const int whole = (pdev->dwJobFlags & JF_ABORTED) ? 0 : 1;
    if (mode == JOBCTRL_END_NORMAL) Spool_EndFailedSession(pdev);

    // The job is closed whatever the store did, so the DC's next document
    // opens a new one.
    pdev->dwJobFlags = 0;
    pdev->hJob = nullptr;
    pdev->hJobCopy = nullptr;
    Devmod2_FreeBlockChain(&pdev->pObjectChain);
    Paths_FreeDash(pdev);
    return whole;
}

const RENDERPRIVDEVMODE& JobCtrl_JobPriv(const PDEV* pdev) { return pdev->job.rmJob.dmPrivate; }

int JobCtrl_Margin(const RENDERDEVMODE& rm) { return 96 * (1 + rm.dmPrivate.bResolutionIndex); }
