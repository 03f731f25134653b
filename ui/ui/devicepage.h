// The device settings page of the printer properties (sleep time of a USB
// printer, installed trays, driver version, font substitution) and the
// About page.
#pragma once

#include <string>

#include "platform/win32.h"

struct SheetContext;

// The maker's web site, opened by the link of both pages.
inline constexpr char kMakerWebAddress[] = "https://www.vorna.com/";

// The installed-trays record as printer data.
#pragma pack(push, 1)
struct TrayInstallRecord {
    DWORD tray1Installed;  // position in list 5084
    DWORD tray2Installed;  // position in list 5085
    DWORD tray1Paper;      // position in list 5080
    DWORD tray2Paper;      // position in list 5081
    WORD reserved[2];
};
#pragma pack(pop)
static_assert(sizeof(TrayInstallRecord) == 20);

// The USB status and sleep query.
inline constexpr DWORD kUsbReplyCells = 256;
inline constexpr BYTE kPrinterReady1 = 2, kPrinterReady2 = 4;
inline constexpr BYTE kSleepReply480 = 254;

// The driver version from the installed oem*.inf of this driver (the text
// after DriverVer's first comma), at most 127 characters; empty when none.
void DevicePage_ShowDriverVersion(WCHAR* out /* 128 cells */);
// The queue's port (up to 129 characters) and driver (up to 31); empty when
// the printer can't be opened or read.
void DevicePage_GetPortAndDriver(const WCHAR* queue, WCHAR* port /* 130 */, WCHAR* driver /* 32 */);
// The device path of the USB printer behind a "USB%03d" port; empty when none.
void DevicePage_FindUsbDevicePath(const WCHAR* port, WCHAR* path /* 260 */);
// Opens the USB printer behind the port and asks its state and sleep time:
// the number of reply bytes (0: no answer).
DWORD DevicePage_QueryUsb(const WCHAR* port, BYTE reply[kUsbReplyCells], DWORD waitMs);
// The printer's sleep time in minutes: its answer (254: 480), else the stored
// "SleepTime", else 1.
int DevicePage_ReadSleepTime(HANDLE hPrinter, const WCHAR* queue);
// Sends the sleep command to the USB printer of the queue's port.
void DevicePage_SetSleepTime(const WCHAR* queue, int minutes);
// True when the port's monitor is a network one ("TCP" or "WSD" in its name);
// *known false when the spooler lists no ports.
bool DevicePage_IsNetworkPort(const WCHAR* port, bool* known);

INT_PTR CALLBACK DevicePageProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK AboutPageProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);

// ---- In detail ----
// The device sheet's two pages (`ui/ui/devicepage`): the device settings page reads the USB printer
// behind the queue's "USB%03d" port (the `SetupDi*` interface whose "Port Number" gives that name),
// shows and sets its sleep time (status query, then the PJL switch, the 16-byte sleep command and
// the universal exit, only for a local queue and an administrator, and never through a TCP/IP or
// WSD port), keeps the optional trays as the 20-byte "TrayInstall" printer data, and shows the
// driver version from the installed `oem*.inf`. The About page shows the same version and the web
// link. The font substitution dialog (`ui/ui/fontdialog`, `ui/ui/fontsubst`) lists the TrueType
// fonts of the Windows fonts folder (names read from their `name` tables with every offset and
// count bounded by the file) with the printer font of the same name, and on OK writes
// `QM-L740font.dat` beside the settings file through a new file put in place of the old, so that a
// failed write keeps the stored table; the graphics plug-in reads the same file. Its printer-font
// names are the graphics plug-in's own table (`pcl6/gdi/nt/fontdata.cpp` is compiled into both
// plug-ins). The device page's Apply writes the list again only when the dialog loaded it and ended
// with OK.
