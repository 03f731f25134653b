// DocumentProperties and PrinterProperties: the spooler asks the queue's UI
// plug-in (its configuration file), with the common property-sheet host when
// the user is to be prompted.
#pragma once

#include "../windows/compstui.h"

extern "C" {
// fMode 0 (or no output buffer): the size of the driver's DEVMODE.  With
// DM_IN_PROMPT the driver's sheet is shown modally (see
// winsim::SheetHost_Script) and the result is IDOK or IDCANCEL; otherwise IDOK.
// pDevModeInput is used with DM_IN_BUFFER.  Failure: a negative value.
WINAPI_EXPORT LONG DocumentPropertiesW(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName, PDEVMODEW pDevModeOutput,
                                       PDEVMODEW pDevModeInput, DWORD fMode);
// The printer-properties sheet of the queue's UI plug-in.
WINAPI_EXPORT BOOL PrinterPropertiesW(HWND hWnd, HANDLE hPrinter);
}

// ---- In detail ----
// `spooler/docprops` — `DocumentPropertiesW` and `PrinterPropertiesW`, which load the queue's UI
// plug-in and call `DrvDocumentPropertySheets`/`DrvDevicePropertySheets`, through the
// property-sheet host when the user is prompted.
