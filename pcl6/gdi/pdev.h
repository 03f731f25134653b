// The PDEV: one per printer DC.  Its groups follow the order of the device's
// life: settings and geometry from enable time, engine handles, per-job
// handles and flags, then the job area that every job open clears.
#pragma once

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

#define PDEV_ERROR_TEXT 104  // "File:%s Line:%d\n" with a bare module name

// The part of the PDEV that is cleared at every job open.  The modules of the
// job's life add their state here, before the signature.
typedef struct _PDEVJOB {
    CHAR szErrorText[PDEV_ERROR_TEXT];  // the kept error report
    RENDERDEVMODE rmJob;                // the job's working settings
    PAPERGEOMETRY jobGeometry;          // the job's page geometry
    DWORD dwTraceOnce;                  // once-only trace flags
    DWORD dwSignature;                  // PDEV_SIGNATURE
    LONG lTwoPassGroups;                // two-pass group count
} PDEVJOB;

typedef struct _PDEV {
    SHORT orientation;              // 1 portrait, 2 landscape
    RENDERDEVMODE rmMaster;         // defaults merged with the DC's DEVMODE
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
    void* pFontSubst;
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
