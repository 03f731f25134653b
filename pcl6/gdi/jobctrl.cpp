// Job control: the document and page hooks, the job's life in the PDEV and
// the placement of logical pages on sheets.
#include "pcl6/gdi/jobctrl.h"

#include <cstring>
#include <type_traits>
#include <utility>

#include "pcl6/gdi/fontcach.h"
#include "pcl6/gdi/gx.h"
#include "pcl6/gdi/nt/enable.h"
#include "pcl6/gdi/nt/textout.h"
#include "pcl6/gdi/pclxl.h"
#include "pcl6/gdi/pdev.h"
#include "pcl6/gdi/spool.h"
#include "pcl6/gdi/tx.h"

static_assert(std::is_trivially_copyable_v<PDEVJOB>, "the job area is cleared and moved as bytes");

namespace {

const RENDERPRIVDEVMODE& JobPriv(const PDEV* pdev) { return pdev->job.rmJob.dmPrivate; }

// One default margin in device dots.
int Margin(const RENDERDEVMODE& rm) { return 96 * (1 + rm.dmPrivate.bResolutionIndex); }

bool IsPortraitOrLandscape(int orientation) {
    return orientation == DMORIENT_PORTRAIT || orientation == DMORIENT_LANDSCAPE;
}

// Columns x rows of an N-up number: the larger number first.
void NupGrid(int nup, LONG* large, LONG* small) {
    switch (nup) {
    case 2: *large = 2, *small = 1; break;
    case 4: *large = 2, *small = 2; break;
    case 8: *large = 4, *small = 2; break;
    case 16: *large = 4, *small = 4; break;
    case 32: *large = 8, *small = 4; break;
    default: *large = 1, *small = 1; break;
    }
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
    const BYTE savedStyle = mode ? JobPriv(pdev).bDocumentStyle : before.bSavedDocStyle;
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
    return TRUE;
}

BOOL DrvStartPage(SURFOBJ* pso) {
    PDEV* pdev = Enable_PdevOf(pso);
    if (!JobCtrl_CheckPdev(pdev, 1, CHECK_STARTPAGE)) return FALSE;
    if (pdev->dwJobFlags & JF_ABORTED) return FALSE;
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
    JobCtrl_EndJob(pdev, mode);
    JOBCOUNTERS& c = pdev->job.counters;
    c.nPage = 0;
    pdev->job.rmJob.dmPrivate.bDocumentStyle = c.bSavedDocStyle;
    c.dwEndTick = GetTickCount();
    TraceTimes(c);
    return TRUE;
}

// ---- The job's life ----

LONG_PTR JobCtrl_OpenJob(PDEV* pdev, LPCWSTR docName, HANDLE hPrinter, int mode) {
    const RENDERPRIVDEVMODE& previous = JobPriv(pdev);
    if (previous.dwDebugFlags & 0x80) DumpUISetting(&pdev->job.rmJob, previous.szDumpPath);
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

    if (JobPriv(pdevNew).bNupNum < 2 && !JobPriv(pdevNew).bBookletPrint) {
        JobCtrl_InitJobGeometry(pdevNew);
    } else {
        JOBPLACEMENT& p = pdevNew->job.placement;
        p.nStartOrientation = pdevNew->orientation;
        p.startGeometry = pdevNew->geometry;
        if (JobPriv(pdevNew).bBookletPrint) JobCtrl_ComputeBookletScale(pdevNew, 1, nullptr);
    }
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

    const RENDERPRIVDEVMODE& job = JobPriv(pdev);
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
        if (job.bDocumentStyle != 0 && job.wShiftSide != 0 && job.wShiftFront != job.wShiftBack) {
            const int nup = job.bNupNum > 0 ? job.bNupNum : 1;
            pl.dCellScale = ((c.nPage - 1) / nup) % 2 ? pl.dBackScale : pl.dFrontScale;
        }
        JobCtrl_ComputePageScale(pdev);
        JobCtrl_SetPrintableRect(pdev);
        SHORT width = pdev->geometry.width, height = pdev->geometry.height;
        if (pdev->orientation != pl.nStartOrientation) std::swap(width, height);
        if (width != pl.startGeometry.width || height != pl.startGeometry.height) pl.bGeometryChanged = 1;
        if (pl.bGeometryChanged && job.bBookletPrint) JobCtrl_ComputeBookletScale(pdev, 0, nullptr);
    }

    // The page's 180-degree turn and duplex side.
    const bool twoPass = job.bDocumentStyle > 2;
    if (c.nPage == 1 || cells == 1 || (twoPass && c.nCell == 1)) {
        const int turn = Pclxl_NeedsRotate180(pdev);
        pl.bRotate = pl.bTurn = turn;
        pl.bMirror = 0;
        if (job.bDocumentStyle == 4) {
            const bool front = cells == 1 ? (c.nPage % 2) == 1 : ((c.nPage - 1) / cells) % 2 == 0;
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
        if (JobPriv(pdev).bDocumentStyle < 3) {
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
    Gx_SetColorSpace(pdev, 0);
    return result;
}

void JobCtrl_SendPage(PDEV* pdev) {
    // A page that was never started (an aborted job refuses it) has nothing to end.
    if (!(pdev->dwJobFlags & JF_PAGE_STARTED)) return;
    JobCtrl_BeginPage(pdev);
    pdev->dwJobFlags &= ~(JF_PAGE_STARTED | JF_PAGE_BEGUN);
    const int cells = JobCtrl_CellsPerSheet(pdev);
    if (cells == 1 || pdev->job.counters.nCell % cells == 0) JobCtrl_EndSheet(pdev);
    Spool_Flush(pdev);
}

void JobCtrl_EndSheet(PDEV* pdev) {
    if (SheetsAreStored(pdev)) {
        PurgeFonts(pdev);
        FontCach_ResetIds(pdev, 100);
    }
    Spool_EndPageRecord(pdev, FALSE);
    const DEVMODEW& dm = pdev->job.rmJob.dmPublic;
    // Collated copies come from the replay of the page store.
    int copies = dm.dmCopies;
    if (copies > 1 && dm.dmCollate == DMCOLLATE_TRUE) copies = 1;
    Pclxl_EndPage(pdev, static_cast<WORD>(copies));
    pdev->job.counters.nCell = 0;
    Spool_EndPageRecord(pdev, TRUE);
}

int JobCtrl_EndJob(PDEV* pdev, int mode) {
    (void)mode;  // both modes end the job the same way
    JOBCOUNTERS& c = pdev->job.counters;
    if (JobPriv(pdev).dwDebugFlags & (0x100 | 0x800)) Tx_LogClose(pdev, pdev->job.tx.hTextLog);
    // The job header holds bytes, or the replay writes it: the session needs its end.
    const bool pending = Spool_JobHeaderLength(pdev) != 0 || (pdev->dwJobFlags & JF_SESSION_STARTED) ||
                         JobPriv(pdev).bDocumentStyle > 2;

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
        if (JobPriv(pdev).bOverlay == 2) Spool_WriteOverlayHeader(pdev);
    }
    // Replays what was stored, then closes and deletes the page store; a
    // document without a stored sheet is no failure.
    const BOOL replayed = Spool_FlushStore(pdev);
    (void)replayed;

    // The job is closed whatever the store did, so the DC's next document
    // opens a new one.
    pdev->dwJobFlags = 0;
    pdev->hJob = nullptr;
    pdev->hJobCopy = nullptr;
    Devmod2_FreeBlockChain(&pdev->pObjectChain);
    return 1;
}

// ---- Sheet placement ----

void JobCtrl_GetPaperGeometry(const RENDERDEVMODE* rm, PAPERGEOMETRY* out) {
    XModel_GetPaperGeometry(out, rm, rm->dmPublic.dmPaperSize, 0);
}

void JobCtrl_InitJobGeometry(PDEV* pdev) {
    RENDERDEVMODE& job = pdev->job.rmJob;
    JOBPLACEMENT& pl = pdev->job.placement;
    job = pdev->rmMaster;
    pl.nJobOrientation = pdev->orientation;
    const SHORT fit = job.dmPrivate.FtoPaper;
    if (fit == 0 && !XModel_IsPrintablePaper(job.dmPublic.dmPaperSize)) {
        pl.nSubstPaper = static_cast<SHORT>(XModel_LocalePaper());
        XModel_GetPaperGeometry(&pl.geometry, &job, pl.nSubstPaper, 0);
    } else {
        pl.nSubstPaper = 0;
        JobCtrl_GetPaperGeometry(&pdev->rmMaster, &pl.geometry);
    }
    if (fit != 0) XModel_GetPaperGeometry(&pl.geometry, &job, fit, 1);
}

void JobCtrl_SetPrintableRect(PDEV* pdev) {
    PAPERGEOMETRY g;
    JobCtrl_GetPaperGeometry(&pdev->rmMaster, &g);
    const int m = Margin(pdev->rmMaster);
    pdev->job.placement.rcPrintable = RECT16{0, 0, static_cast<SHORT>(g.width - 2 * m),
                                             static_cast<SHORT>(g.height - 2 * m)};
}

double JobCtrl_ComputeFitFactor(PDEV* pdev) {
    const JOBPLACEMENT& pl = pdev->job.placement;
    PAPERGEOMETRY doc;
    JobCtrl_GetPaperGeometry(&pdev->rmMaster, &doc);
    double pw = doc.width, ph = doc.height;
    if (pl.nJobOrientation != pdev->orientation) std::swap(pw, ph);
    const double d = 2.0 * Margin(pdev->rmMaster);
    // A paper no larger than its margins has no printable area to fit.
    if (pw <= d || ph <= d) return 1.0;
    const double fx = (pl.geometry.width - d) / (pw - d);
    const double fy = (pl.geometry.height - d) / (ph - d);
    const double f = fx < fy ? fx : fy;
    return f > 0 ? f : 1.0;
}

void JobCtrl_ComputePageScale(PDEV* pdev) {
    const RENDERDEVMODE& rm = pdev->job.rmJob;
    const RENDERPRIVDEVMODE& p = rm.dmPrivate;
    JOBPLACEMENT& pl = pdev->job.placement;
    LONG large, small;
    NupGrid(p.bNupNum, &large, &small);
    if (large * small > 1 || p.bBookletPrint) {
        pl.kx = pl.ky = 1.0;
        return;
    }
    pl.kx = pl.ky = p.ISFSet == 1 ? p.SRatio / 100.0 : 1.0;
    if ((p.FtoPaper != 0 && p.FtoPaper != rm.dmPublic.dmPaperSize && p.ISFSet != 1) || pl.nSubstPaper != 0)
        pl.kx = pl.ky = JobCtrl_ComputeFitFactor(pdev);
    if (p.bPosterPrint) {
        double factor = 1.0;
        if (p.ISFSet != 1 && p.wPosterType <= 2) factor = 2.0 + p.wPosterType;
        pl.kx *= factor;
        pl.ky *= factor;
    }
}

void JobCtrl_ComputeScaling(PDEV* pdev) {
    // One page per sheet.  The N-up grids and their cell scale come with the
    // N-up placement; until then every page gets a sheet of its own.
    JOBPLACEMENT& pl = pdev->job.placement;
    pl.nColumns = pl.nRows = 1;
    pl.bTurnedGrid = 0;
    pl.dCellScale = pl.dFrontScale = pl.dBackScale = 1.0;
}

int JobCtrl_CellsPerSheet(const PDEV* pdev) {
    const JOBPLACEMENT& pl = pdev->job.placement;
    const LONG cells = pl.nColumns * pl.nRows;
    return cells > 1 ? static_cast<int>(cells) : 1;
}

int JobCtrl_PlaceNupCell(PDEV* pdev, SHORT* outX, SHORT* outY, int cell) {
    (void)cell;  // the cells of N-up sheets come with the N-up placement
    const RENDERDEVMODE& master = pdev->rmMaster;
    JOBPLACEMENT& pl = pdev->job.placement;
    const int m = Margin(master);
    PAPERGEOMETRY g;
    JobCtrl_GetPaperGeometry(&master, &g);
    const double s = pl.dCellScale;
    const LONG lx = static_cast<LONG>((g.left - m) * pl.kx * s);
    const LONG ly = static_cast<LONG>((g.top - m) * pl.ky * s);
    LONG x = m + lx, y = m + ly;
    if (pl.bTurnedGrid) x = m + ly, y = m + lx;

    if (master.dmPrivate.bNupNum < 2) {
        JobCtrl_OneUpOffsets(pdev, x, y, &x, &y);
    } else {
        LONG ax = 0, ay = 0;
        JobCtrl_AlignOffsets(pdev, &ax, &ay);
        x += ax;
        y += ay;
    }
    const RENDERPRIVDEVMODE& mp = master.dmPrivate;
    if (mp.bPrintPosition && (mp.lPositionX != 0 || mp.lPositionY != 0)) {
        LONG px = 0, py = 0;
        JobCtrl_PositionOffsets(pdev, &px, &py);
        x += px;
        y += py;
        pl.xLastOffset = -px;
        pl.yLastOffset = -py;
    }
    if (mp.wShiftSide != 0) {
        LONG sx = 0, sy = 0;
        JobCtrl_ShiftOffsets(pdev, &sx, &sy);
        if (sx) x += sx;
        if (sy) y += sy;
    }
    // Device coordinates of a page are 16-bit.
    auto clamp = [](LONG v) {
        return static_cast<SHORT>(v < -XMODEL_MAX_COORDINATE ? -XMODEL_MAX_COORDINATE
                                  : v > XMODEL_MAX_COORDINATE ? XMODEL_MAX_COORDINATE : v);
    };
    *outX = clamp(x);
    *outY = clamp(y);
    return 0;
}

void JobCtrl_OneUpOffsets(PDEV* pdev, LONG x, LONG y, LONG* outX, LONG* outY) {
    pdev->job.placement.xLastOffset = 0;
    pdev->job.placement.yLastOffset = 0;
    *outX = x;
    *outY = y;
}

int JobCtrl_NeedsRotate180For(PDEV* pdev, int orientation) {
    switch (JobPriv(pdev).bRotate180) {
    case 1: return orientation == DMORIENT_LANDSCAPE;
    case 2: return orientation == DMORIENT_PORTRAIT;
    case 3: return 1;
    default: return 0;
    }
}

void JobCtrl_ComputeBookletScale(PDEV* pdev, int, const PAPERGEOMETRY*) {
    // Booklet sheets are laid out by the booklet imposition.
    pdev->job.placement.dBookletScale = 1.0;
}

void JobCtrl_GetSheetInfo(PDEV* pdev, SHEETINFO* info) {
    const JOBPLACEMENT& pl = pdev->job.placement;
    const JOBCOUNTERS& c = pdev->job.counters;
    *info = SHEETINFO{};
    info->nPaperCode = pl.nSubstPaper;
    info->nOrientation = pl.nJobOrientation ? pl.nJobOrientation : pdev->orientation;
    // A 1-up page turns as a whole; N-up cells turn on their own.
    info->bRotate180 = JobCtrl_CellsPerSheet(pdev) == 1 ? pl.bRotate : 0;
    info->nSheet = c.nSheet;
    info->nPage = c.nPage;
    info->geometry = pl.geometry;
}

void Pclxl_GetScaleTerms(PDEV* pdev, double* k, double* ax, double* ay, double* s) {
    const JOBPLACEMENT& pl = pdev->job.placement;
    *k = pl.dBookletScale;
    *ax = pl.kx;
    *ay = pl.ky;
    *s = pl.dCellScale;
}

// ---- Binding offsets ----
// Image shift, print position and alignment move nothing in this build.

void JobCtrl_ShiftOffsets(PDEV*, LONG* x, LONG* y) { *x = *y = 0; }
void JobCtrl_PositionOffsets(PDEV*, LONG* x, LONG* y) { *x = *y = 0; }
void JobCtrl_AlignOffsets(PDEV*, LONG* x, LONG* y) { *x = *y = 0; }
