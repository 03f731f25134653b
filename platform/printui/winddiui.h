// The printer driver user-interface interface: records the spooler passes to
// a driver's UI plug-in, and the plug-in's exported entry points.
#pragma once

#include "../base/devmode.h"
#include "../base/wintypes.h"

// DevQueryPrintEx: may this job print on this printer?
typedef struct _DEVQUERYPRINT_INFO {
    WORD cbSize;         // size of this record
    WORD Level;          // 1
    HANDLE hPrinter;
    DEVMODEW* pDevMode;  // the job's DEVMODE
    LPWSTR pszErrorStr;  // a reason when the job can't print
    DWORD cchErrorStr;   // capacity of pszErrorStr in characters
    DWORD cchNeeded;     // characters the reason needs
} DEVQUERYPRINT_INFO, *PDEVQUERYPRINT_INFO;
static_assert(sizeof(DEVQUERYPRINT_INFO) == 40);

// Entry points that the spooler resolves by name.
typedef BOOL (*PFN_DrvConvertDevMode)(LPWSTR pPrinterName, PDEVMODEW pdmIn, PDEVMODEW pdmOut, PLONG pcbNeeded,
                                      DWORD fMode);
typedef BOOL (*PFN_DevQueryPrintEx)(PDEVQUERYPRINT_INFO pDQPInfo);
