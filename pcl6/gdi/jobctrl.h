// Job control: the document and page hooks, the job's life in the PDEV
// (jobctrl.cpp) and the placement of logical pages on sheets (jobplace.cpp).
#pragma once

#include "pcl6/gdi/util.h"
#include "pcl6/intrface/xmodel.h"
#include "platform/win32.h"

struct _PDEV;
typedef struct _PDEV PDEV;
struct _RENDERDEVMODE;

// The job page geometry and sheet-placement state of the PDEV's job area.
typedef struct _JOBPLACEMENT {
    PAPERGEOMETRY geometry;       // the job's page geometry
    SHORT nSubstPaper;            // 0, or the locale paper printed for a paper the printer cannot feed
    RECT16 rcPrintable;           // 0, 0, paper width - 2m, paper height - 2m of the master paper
    SHORT nStartOrientation;      // the PDEV orientation at the first page (and after a reset)
    PAPERGEOMETRY startGeometry;  // the PDEV page geometry at the first page
    SHORT nJobOrientation;        // orientation of the sheet
    double kx, ky;                // page scale factors
    LONG nColumns, nRows;         // the N-up grid
    LONG bTurnedGrid;             // a forced sheet orientation turned the grid
    LONG bRotate;                 // the page is turned by 180 degrees
    LONG bMirror;                 // front side of a two-pass job whose fronts are turned
    LONG bTurn;                   // the shift side is mirrored
    double dCellScale, dFrontScale, dBackScale;  // current, front-side and back-side cell scale
    SHORT nCellAngle;             // angle given to the last cell
    LONG nBookletColumns, nBookletRows;
    double dBookletScale;
    LONG bGeometryChanged;        // the PDEV page size left the starting one
    // Kept with the job rather than the process: the negated print-position
    // offsets of the last placement, and the last booklet record placed.
    LONG xLastOffset, yLastOffset;
    LONG nLastBookletRecord;      // -1 before any
    // One-up two-pass duplex: sides of the current run of one paper (a front
    // when even) and the paper of the last page, as the replay pairs them.
    LONG nPassSide;
    SHORT nPassPaper;
} JOBPLACEMENT;

#define JOB_CALL_COUNTERS 17

// The job's counters: per-page call counters (traces only, zeroed at each
// sheet start), the logical-page counters and the document's timing and
// saved values.  They live in the job part, so a reset DC carries them and
// two DCs of one process never share them.
typedef struct _JOBCOUNTERS {
    DWORD adwCalls[JOB_CALL_COUNTERS];
    SHORT nPage;   // logical pages started in this job
    SHORT nCell;   // logical pages on the current sheet; 0 between sheets
    SHORT nSheet;  // sheets begun in this job
    DWORD dwStartTick;     // tick count at the document start
    DWORD dwEndTick;       // tick count at the document end
    DWORD dwRenderTime;    // nothing sets it (traces only)
    BYTE bSavedDocStyle;   // job settings' document style saved at the document start
    SHORT nSavedCollate;   // master dmCollate saved at the document start
} JOBCOUNTERS;

BOOL DrvStartDoc(SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId);
BOOL DrvStartPage(SURFOBJ* pso);
BOOL DrvSendPage(SURFOBJ* pso);
BOOL DrvEndDoc(SURFOBJ* pso, FLONG fl);

// Modes of JobCtrl_OpenJob and JobCtrl_EndJob.
#define JOBCTRL_OPEN_NEW 0x2  // a new job: take the printer handle and clear the job flags
#define JOBCTRL_END_ABORT 2
#define JOBCTRL_END_NORMAL 3

// Opens the job in pdev: clears the job area and opens the routes.  Returns
// the job handle, or -2 when mode has JOBCTRL_OPEN_NEW and hPrinter is NULL.
LONG_PTR JobCtrl_OpenJob(PDEV* pdev, LPCWSTR docName, HANDLE hPrinter, int mode);
// Carries the job part of old over to new when a DC is reset: 1, or 0 when
// old has no valid orientation.  Afterwards old owns no job.
int JobCtrl_ResetPdev(PDEV* pdevNew, PDEV* pdevOld);
// Starts a logical page (counters, placement) and begins its output.
int JobCtrl_StartPage(PDEV* pdev);
// Begins the page's output: the job header once, the sheet's start, the cell.
int JobCtrl_BeginPage(PDEV* pdev);
// Ends a logical page; a full sheet is ended.
void JobCtrl_SendPage(PDEV* pdev);
// Ends the current sheet with its EndPage.
void JobCtrl_EndSheet(PDEV* pdev);
// Copies made by replaying the page store (collated copies, and copies of a
// booklet, which are whole booklets), so each sheet is sent for one copy.
BOOL JobCtrl_CopiesReplayed(const PDEV* pdev);
// Makes every cached graphics- and text-state value miss once.
void JobCtrl_ResetPageState(PDEV* pdev);
// Ends the job: a pending page, the session, the page store.  The job is
// closed whatever happens; 0 when it ended aborted (by the application, a
// failed write or a page store that could not be read back).
int JobCtrl_EndJob(PDEV* pdev, int mode);

// ---- Sheet placement ----
// Copies the master settings into the job settings and computes the job
// page geometry.
void JobCtrl_InitJobGeometry(PDEV* pdev);
void JobCtrl_SetPrintableRect(PDEV* pdev);
// The paper model for rm's own paper and orientation.
void JobCtrl_GetPaperGeometry(const struct _RENDERDEVMODE* rm, PAPERGEOMETRY* out);
double JobCtrl_ComputeFitFactor(PDEV* pdev);
void JobCtrl_ComputePageScale(PDEV* pdev);
// The N-up layout: grid, sheet orientation and cell scale.
void JobCtrl_ComputeScaling(PDEV* pdev);
// The cell scales again, grid, sheet orientation and job page kept.
void JobCtrl_RecomputeNup(PDEV* pdev);
// Logical pages per sheet (columns x rows of the grid, at least 1).
int JobCtrl_CellsPerSheet(const PDEV* pdev);
// The origin of cell (1-based; 0 gives the page origin alone); result the angle.
int JobCtrl_PlaceNupCell(PDEV* pdev, SHORT* x, SHORT* y, int cell);
// Passes a 1-up origin through and clears the kept placement offsets.
void JobCtrl_OneUpOffsets(PDEV* pdev, LONG x, LONG y, LONG* outX, LONG* outY);
// The 180-degree rule of bRotate180 for a given orientation.
int JobCtrl_NeedsRotate180For(PDEV* pdev, int orientation);
// Frames: kind 2 the frame of one cell, kind 3 the grid of the whole sheet.
void JobCtrl_DrawNupBorders(PDEV* pdev, int kind, int cell);
void JobCtrl_DrawCellGrid(PDEV* pdev, const RECTL* rect, LONG columns, LONG rows, LONG penWidth, DWORD flags);

// ---- Booklet cells ----
// The booklet scale (1 unless the job is a booklet); geometry NULL takes the
// master paper.  With rotate the sheet turns.
void JobCtrl_ComputeBookletScale(PDEV* pdev, int rotate, const PAPERGEOMETRY* geometry);
// The origin of stored page record in booklet cell 1 or 2 (0: origin alone);
// result the angle.
int JobCtrl_PlaceBookletCell(PDEV* pdev, SHORT* x, SHORT* y, int cell, LONG record, int sideKind);
// The alignment of a booklet page in its half.
void JobCtrl_BookletShift(PDEV* pdev, LONG* dx, LONG* dy, int a, int b, int sideKind, const PAPERGEOMETRY* geometry,
                          LONG record);

// ---- Overlay parts ----
struct _OVERLAYPLACEMENT;
// The origin of an overlay part at its position on the job page seen turned
// by angle (0, 90, 180, 270); result the angle.
int JobCtrl_PlaceOverlayPart(PDEV* pdev, const struct _OVERLAYPLACEMENT* part, LONG* x, LONG* y, int angle);
// The part's origin on the current page, and a clip (relative to the origin)
// over the printable area, at least the part's size; result the angle.
int JobCtrl_PlaceOverlayPartOnPage(PDEV* pdev, const struct _OVERLAYPLACEMENT* part, LONG* x, LONG* y, RECTL* clip);

// ---- Binding offsets (image shift, print position, alignment) ----
// The image-shift side of the current page (0 none).
int JobCtrl_ShiftSide(PDEV* pdev);
// The shift of a whole page.
void JobCtrl_ShiftOffsets(PDEV* pdev, LONG* x, LONG* y);
// Adds the shift of the current N-up cell at angle 0.
void JobCtrl_CellShiftOffsets(PDEV* pdev, LONG* x, LONG* y);
// Recomputes x and y (as before the turn's move) of a turned N-up cell.
void JobCtrl_RotatedShiftOffsets(PDEV* pdev, LONG* x, LONG* y, int angle);
// The shrink factors of a shifted 1-up page.
void JobCtrl_ComputeShiftScale(PDEV* pdev, double* xFactor, double* yFactor);
void JobCtrl_PositionOffsets(PDEV* pdev, LONG* x, LONG* y);
void JobCtrl_AlignOffsets(PDEV* pdev, LONG* x, LONG* y);

// ---- In detail ----
// Sheet placement (`pcl6/gdi/jobplace`): at the first page job control computes the job page (the
// paper printed, a locale substitute or the fit-to-paper target), the page scale factors (scale
// ratio, fit factor, poster enlargement) and the N-up layout (grid, sheet orientation: non-square
// grids turn the sheet, the cell scale that fits the page's printable area into a cell); each page
// start places its cell (`JobCtrl_PlaceNupCell`: origin, cell order, angle for pages turned against
// the job's start or forced sheet orientations, then the binding offsets: image shift, print
// position and alignment) and writes it as `SetPageOrigin`, `SetPageRotation` and `SetPageScale`.
// Frames are drawn at each page end on the unscaled sheet. Extents are computed in 32 or 64 bits
// and clamped where written as 16-bit values; a paper or cell without printable extent prints one
// page per sheet unscaled. The booklet cells and the overlay-part positions are computed here for
// the replay and the escapes. The placement offsets and the last booklet record live in the
// `PDEV`'s job part. The logical resolution (`GDIINFO`) carries `dmScale` only beyond the scale
// that the page scale already applies, so a page prints at the chosen size. The private escape
// codes and their payloads are in `pcl6/intrface/drvesc.h`, which both plug-ins include.
