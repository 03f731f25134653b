// Document events of the UI plug-in and the status-monitor notice.
#pragma once

#include "platform/win32.h"

// The status monitor: a program in the system directory, started hidden with
// the switch "-VQ2094", whose window has the class below.  Its file name is
// this plug-in's choice and is kept here only.
inline constexpr WCHAR kStatusMonitorProgram[] = u"QM-L740sm.exe";
inline constexpr WCHAR kStatusMonitorClass[] = u"StatusMonitor PCL6";
// Posted at the start of a job, before the queue's name is sent.
inline constexpr UINT WM_STATUSMONITOR_STARTDOC = WM_USER + 20;
// The queue's name travels in 260 UTF-16 cells (520 bytes).
inline constexpr size_t kStatusMonitorNameCells = 260;
// The longest wait for the monitor to take the name.
inline constexpr UINT kStatusMonitorTimeoutMs = 2000;

// The program's full path and the system directory (MAX_PATH cells each).
bool StatusMonitor_ProgramPath(WCHAR* path, WCHAR* directory);
// Starts the status monitor and, when it started, waits 500 ms.
void StatusMonitor_Launch();

DRVEXPORT int DrvDocumentEvent(HANDLE hPrinter, HDC hdc, int iEsc, ULONG cbIn, PVOID pvIn, ULONG cbOut, PVOID pvOut);
