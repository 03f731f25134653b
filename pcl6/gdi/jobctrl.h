// Job control: the document and page hooks, the job's life in the PDEV and
// the placement of logical pages on sheets.
#pragma once

#include "pcl6/intrface/xmodel.h"
#include "platform/win32.h"

struct _PDEV;
typedef struct _PDEV PDEV;

// The job page geometry and sheet-placement state of the PDEV's job area.
typedef struct _JOBPLACEMENT {
    PAPERGEOMETRY geometry;  // the job's page geometry
} JOBPLACEMENT;

#define JOB_CALL_COUNTERS 17

// The job's counters: per-page call counters (traces only, zeroed at each
// sheet start) and the logical-page counters.
typedef struct _JOBCOUNTERS {
    DWORD adwCalls[JOB_CALL_COUNTERS];
    SHORT nPage;   // logical pages started in this job
    SHORT nCell;   // logical pages on the current sheet; 0 between sheets
    SHORT nSheet;  // sheets begun in this job
} JOBCOUNTERS;

BOOL DrvStartDoc(SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId);
BOOL DrvStartPage(SURFOBJ* pso);
BOOL DrvSendPage(SURFOBJ* pso);
BOOL DrvEndDoc(SURFOBJ* pso, FLONG fl);

// Carries the job part of old over to new when a DC is reset: 1, or 0 when
// old has no valid orientation.
int JobCtrl_ResetPdev(PDEV* pdevNew, PDEV* pdevOld);
