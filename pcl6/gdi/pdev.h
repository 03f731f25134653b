// The PDEV: one per printer DC.  Its groups follow the order of the device's
// life: settings and geometry from enable time, engine handles, per-job
// handles and flags, then the job area that every job open clears.
#pragma once

#include <cstddef>

#include "pcl6/gdi/fontcach.h"
#include "pcl6/gdi/gx.h"
#include "pcl6/gdi/jobctrl.h"
#include "pcl6/gdi/nt/bitblt.h"
#include "pcl6/gdi/nt/escape.h"
#include "pcl6/gdi/nt/ntcolor.h"
#include "pcl6/gdi/nt/paths.h"
#include "pcl6/gdi/nt/textout.h"
#include "pcl6/gdi/spool.h"
#include "pcl6/gdi/tx.h"
#include "pcl6/intrface/devmod2.h"
#include "pcl6/intrface/xmodel.h"
#include "platform/win32.h"

#define PDEV_SIGNATURE 0x7A7A7A7Au

// Job flags.
#define JF_PAGE_STARTED 0x1u
#define JF_PAGE_BEGUN 0x2u
#define JF_JOB_OPEN 0x40u
#define JF_ABORTED 0x80u
#define JF_IN_PAGE 0x1000u
#define JF_WATERMARK 0x2000u
#define JF_ERROR_REPORTED 0x4000u
#define JF_SESSION_STARTED 0x8000u
#define JF_PDF_DOCUMENT 0x400000u
#define JF_RESET_CHANGED 0x800000u
#define JF_ENDING 0x2000000u
#define JF_OVERLAY_PART 0x8000000u
// Bytes of the job reached the printer: a job that fails after them ends its
// session there, so that the printer resets.
#define JF_PRINTER_SESSION 0x10000000u
// A write to the printer failed: nothing more is sent.
#define JF_PRINTER_FAILED 0x20000000u

#define PDEV_ERROR_TEXT 104  // "File:%s Line:%d\n" with a bare module name

// Once-only trace flags of the job area.
#define PDEV_TRACED_NO_JOB 0x1u  // "Job not opened!" traced since the last job open

// The part of the PDEV that is cleared at every job open.  Each module of the
// job's life keeps its state in its own group here, before the signature.
typedef struct _PDEVJOB {
    CHAR szErrorText[PDEV_ERROR_TEXT];  // the kept error report
    alignas(16) RENDERDEVMODE rmJob;    // the job's working settings
    JOBPLACEMENT placement;             // job page geometry and sheet placement
    FONTCACHE fontCache;                // fonts downloaded in this job
    SPOOLSTATE spool;                   // output buffer, routes, page store
    OVERLAYSTATE overlay;               // overlay form recording and parts
    WMARKSTATE watermark;               // watermark placement between the escapes
    JOBCOUNTERS counters;               // call and logical-page counters
    PATHBUFFER path;                    // the path point buffer
    GXSTATE gx;                         // graphics-state cache
    TXSTATE tx;                         // text-state cache
    BLTSTATE blt;                       // object kind, pending transparency, image memory
    TEXTOUTSTATE text;                  // text output: size, face and code font of the last text
    DWORD dwTraceOnce;                  // once-only trace flags (PDEV_TRACED_*)
    DWORD dwSignature;                  // PDEV_SIGNATURE
    LONG lTwoPassGroups;                // two-pass group count
} PDEVJOB;

// The settings records start on their own alignment, as in a block of their
// own, so that their fields can be read in place.
typedef struct _PDEV {
    SHORT orientation;              // 1 portrait, 2 landscape
    alignas(16) RENDERDEVMODE rmMaster;  // defaults merged with the DC's DEVMODE
    PAPERGEOMETRY geometry;         // page size and margins, device dots
    // Engine handles.
    HDEV hdev;
    HANDLE hPrinter;
    LPWSTR pDataFile;               // points into pDriverInfo
    void* pDriverInfo;              // the printer-driver information, level 2
    HSURF hsurf;
    HPALETTE hpalDefault;
    // Realised-object pools (reset at each document start).
    DEVMOD2BLOCK* pObjectChain;
    DWORD dwObjectCount;
    WORD wObjectCount;
    void* pObjectList1;
    void* pObjectList2;
    // Device fonts (never set) and font substitution.
    void* pDeviceFonts;
    DWORD cDeviceFonts1;
    DWORD cDeviceFonts2;
    struct _FONTSUBSTRECORD* pFontSubst;
    DWORD cFontSubst;
    // Job handles: the open job's spooler handle (non-zero exactly while a job
    // is open), a copy, and the slot of the job-handle escapes.
    HANDLE hJob;
    HANDLE hJobCopy;
    HANDLE hJobSlot;
    WCHAR szDocName[1024];
    DWORD dwJobFlags;               // JF_*
    DWORD dwJobId;
    PDEVJOB job;                    // cleared at every job open
} PDEV;

// The job part: from the job handles to the end.  A reset DC carries it from
// the old PDEV to the new one.
#define PDEV_JOBPART_OFFSET offsetof(PDEV, hJob)
#define PDEV_JOBPART_SIZE (sizeof(PDEV) - PDEV_JOBPART_OFFSET)
