// Printer data, queue upgrade, printer and driver events, and small path,
// text and system-version helpers shared with the pages.
#pragma once

#include "platform/win32.h"

// Printer-data value names: a size value (REG_DWORD) and a data value
// (REG_BINARY) per row.  Row 2's names are followed by the user's name.
struct PrinterDataName {
    const WCHAR* sizeValue;
    const WCHAR* dataValue;
};
extern const PrinterDataName PrinterDataNames[5];
inline constexpr int kPrinterDataRecord = 0;
inline constexpr int kPrinterDataPrivateDevmode = 2;

// The "PrinterData" record: u16 version, u16 size, 4 reserved bytes.
inline constexpr WORD kPrinterDataVersion = 0x600;
inline constexpr DWORD kPrinterDataSize = 8;
// Stored values are outside input: a size value above this is refused
// before anything is allocated.
inline constexpr DWORD kPrinterDataMaxSize = 0x10000;

inline constexpr WCHAR kPrintProcessorName[] = u"Vorna QM-L740P PCL6 Processor";
inline constexpr WCHAR kXpsPipeName[] = u"\\\\.\\pipe\\xpsnamedpipe";
inline constexpr WCHAR kDuplexPipeName[] = u"\\\\.\\pipe\\duplexnamedpipe";
// Open attempts on a busy pipe before the notice is given up.
inline constexpr int kPipeOpenTries = 3;
inline constexpr DWORD kPipeWaitMs = 20000;

// Makes sure the queue's "PrinterData" record is current.
BOOL Upgrade_EnsurePrinterData(HANDLE hPrinter);
// A copy of a row's data value (free it with LocalFree), its length in
// *size; NULL when the size value is missing, 0 or too large, or the data
// can't be read.
BYTE* Registry_GetPrinterData(HANDLE hPrinter, DWORD* size, int index);
// Writes row 0: "PrinterDataSize" = 8 and "PrinterData" = the 8 bytes.
BOOL Registry_SetPrinterData(HANDLE hPrinter, const BYTE* record);
// Makes the plug-in's print processor the queue's; closes the printer.
void Printer_SetPrintProcessor(HANDLE hPrinter);

// Send "Close" to the named pipes' servers; failures are silent.
void Pipe_SendCloseXps();
void Pipe_SendCloseDuplex();

// Cuts a path after its last "\" or "/" (none: empty).
void Path_StripFileName(WCHAR* path);
// The text in the OEM code page, cut to the output's capacity and terminated.
void Str_ToNarrow(char* out, size_t capacity, const WCHAR* text);
// 0 unless Windows' major version is 6; 1 for 6.0, 2 for 6.1 and later.
int Os_GetVistaLevel();

DRVEXPORT BOOL DrvUpgradePrinter(DWORD Level, LPBYTE pDriverUpgradeInfo);
DRVEXPORT BOOL DrvPrinterEvent(LPWSTR pPrinterName, INT DriverEvent, DWORD Flags, LPARAM lParam);
DRVEXPORT BOOL DrvDriverEvent(DWORD dwDriverEvent, DWORD dwLevel, LPBYTE pDriverInfo, LPARAM lParam);
