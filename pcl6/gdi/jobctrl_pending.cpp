// Weak, neutral stand-ins for what job control calls in modules not yet in
// this build (see jobctrl_pending.h).  Without an output path nothing is
// written, and every job ends as an empty one.
#include "pcl6/gdi/jobctrl_pending.h"

#include "pcl6/gdi/gx.h"

#define PENDING __attribute__((weak))

PENDING BOOL Spool_Flush(PDEV*) { return 0; }
PENDING void Spool_DiscardBuffer(PDEV*) {}
PENDING void Spool_EndJobHeader(PDEV*) {}
PENDING void Spool_EndPageRecord(PDEV*, BOOL) {}
PENDING void Spool_CountPageBegin(PDEV*) {}
PENDING void Spool_OpenJobFiles(PDEV*) {}
PENDING BOOL Spool_FlushStore(PDEV*) { return 0; }
PENDING void Spool_WriteOverlayHeader(PDEV*) {}

PENDING int Pclxl_StartJob(PDEV*) { return 1; }
PENDING void Pclxl_BeginPage(PDEV*) {}
PENDING void Pclxl_EndPage(PDEV*, int) {}
PENDING void Pclxl_CloseDataSource(PDEV*) {}
PENDING void Pclxl_EndSession(PDEV*) {}
PENDING int Pclxl_NeedsRotate180(PDEV*) { return 0; }

PENDING int Gx_SetColorSpace(PDEV*, LONG) { return 0; }

PENDING void TextOut_CheckResidentNames(PDEV*) {}
PENDING void Tx_PurgeFonts(PDEV*) {}
PENDING void Pclxl_ResetFontCache(PDEV*) {}
PENDING void FontCach_ResetIds(PDEV*, int) {}
