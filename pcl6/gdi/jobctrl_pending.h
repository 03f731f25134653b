// What job control calls in modules that are not in this build yet.  Each
// body in jobctrl_pending.cpp is a weak, neutral stand-in: the module's own
// definition replaces it as soon as that module is linked in, and this file
// goes away once all of them are.
#pragma once

#include "platform/win32.h"

struct _PDEV;
typedef struct _PDEV PDEV;

// Output buffer, routes and page store.  Until they are linked in, a job
// writes nothing.
#define JOBCTRL_OUTPUT_PENDING 1
BOOL Spool_Flush(PDEV* pdev);
void Spool_DiscardBuffer(PDEV* pdev);
void Spool_EndJobHeader(PDEV* pdev);
void Spool_EndPageRecord(PDEV* pdev, BOOL close);
void Spool_CountPageBegin(PDEV* pdev);
void Spool_OpenJobFiles(PDEV* pdev);
BOOL Spool_FlushStore(PDEV* pdev);
void Spool_WriteOverlayHeader(PDEV* pdev);

// PJL wrapper, session and page operators.
int Pclxl_StartJob(PDEV* pdev);
void Pclxl_BeginPage(PDEV* pdev);
void Pclxl_EndPage(PDEV* pdev, int copies);
void Pclxl_CloseDataSource(PDEV* pdev);
void Pclxl_EndSession(PDEV* pdev);
int Pclxl_NeedsRotate180(PDEV* pdev);

// Text: resident names, downloaded fonts and the font cache.
void TextOut_CheckResidentNames(PDEV* pdev);
void Tx_PurgeFonts(PDEV* pdev);
void Pclxl_ResetFontCache(PDEV* pdev);
void FontCach_ResetIds(PDEV* pdev, int value);
