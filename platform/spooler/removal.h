// Taking drivers, monitors and print processors off the spooler:
// DeletePrinterDriverExW, DeleteMonitorW and DeletePrintProcessorW.
#pragma once

#include "../base/wintypes.h"

#define DPD_DELETE_UNUSED_FILES 0x00000001
#define DPD_DELETE_SPECIFIC_VERSION 0x00000002
#define DPD_DELETE_ALL_FILES 0x00000004

#ifndef ERROR_PRINT_MONITOR_IN_USE
#define ERROR_PRINT_MONITOR_IN_USE 3008L
#endif

extern "C" {
// Removes the driver of the environment (the machine's own when none is
// given).  ERROR_PRINTER_DRIVER_IN_USE while a queue uses it,
// ERROR_UNKNOWN_PRINTER_DRIVER for a driver that is not there (or not of
// the version asked for with DPD_DELETE_SPECIFIC_VERSION; only version 3
// exists).  DPD_DELETE_UNUSED_FILES deletes the driver's files from the
// version folder that no other driver of the environment names;
// DPD_DELETE_ALL_FILES deletes them all and fails, changing nothing, when
// another driver names one of them.
WINAPI_EXPORT BOOL DeletePrinterDriverExW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pDriverName, DWORD dwDeleteFlag,
                                          DWORD dwVersionFlag);
// Removes the monitor and the ports it owns.  ERROR_UNKNOWN_PRINT_MONITOR
// for a monitor that is not installed, ERROR_PRINT_MONITOR_IN_USE while a
// queue prints to one of its ports.  The monitor's file stays.
WINAPI_EXPORT BOOL DeleteMonitorW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pMonitorName);
// Removes the print processor of the environment (the machine's own when
// none is given): ERROR_UNKNOWN_PRINTPROCESSOR for one that is not
// installed, ERROR_CAN_NOT_COMPLETE while a queue uses it.  Its file stays
// in the print-processor folder (the spooler no longer holds it).
WINAPI_EXPORT BOOL DeletePrintProcessorW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pPrintProcessorName);
}

// ---- In detail ----
// `spooler/removal` — `DeletePrinterDriverExW` (refused while a queue uses the driver;
// `DPD_DELETE_UNUSED_FILES` deletes the files no other driver names) and `DeleteMonitorW` (refused
// while a queue prints to one of its ports; its other ports go with it); deleting the default
// printer's queue makes the first queue left the default. The spooler follows its service "spooler"
// (`services/`): while it is not running every spooler call but `ClosePrinter`, the default-printer
// calls and the job's data calls on an open handle fails with `RPC_S_SERVER_UNAVAILABLE`, and while
// it runs the files of its monitors and print processors are in use (`DeleteFileW` gives
// `ERROR_SHARING_VIOLATION`, through `Files_SetInUseCheck`).
