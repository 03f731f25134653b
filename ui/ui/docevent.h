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

// ---- In detail ----
// Document events (`ui/ui/docevent`, `ui/ui/watermark`): GDI calls the UI plug-in's
// `DrvDocumentEvent` at the standard points. At the start of a document the status monitor hears of
// the job: the window of class "StatusMonitor PCL6" gets a posted `WM_USER + 20` and then the
// queue's name in a 520-byte `WM_COPYDATA`, sent with a time-out so that a hung monitor cannot hold
// up the application. When the window is missing, the monitor program is started once:
// `QM-L740sm.exe` in the system directory (the name is ours, kept only in `docevent.h`), by its
// full path, hidden, with "-VQ2094" and the system directory as its working directory (the
// application's current directory is left alone); a start that fails is not waited for. At each
// page end the plug-in asks the graphics plug-in for the job's `WMARKDATA` and the sheet's
// orientation, and when there is a watermark draws it between `DRVESC_BEGINWATERMARK` and
// `DRVESC_ENDWATERMARK`: text goes into a path (the stand-in adds the glyphs' outlines) filled with
// a 16 x 16 one-bit grey pattern brush, in the grid cell or free position of the block, turned by
// its angle with the margin the angle gives (escapements 0 and 1800 keep the plain margin); an
// image is stretched centred at 96 dots per inch times its scale on an A4-long page, cut to the
// page. The image path comes from a DEVMODE and is outside input: `Watermark_ImagePathAcceptable`
// takes only a local absolute path to a regular ".BMP" file whose headers give a bitmap within
// 10000 dots a side and 40 million pixels (all sizes in 64 bits); anything else prints the page
// without it. The tile and frame modes, which no DEVMODE of this system asks for, are drawn as
// well, shortening over-wide text to three characters at least and drawing nothing for a box of no
// size. The watermark list (`ui/ui/watermarklist`) gives the records of the settings file's
// watermark store, seeding the three built-in ones into an empty store; its re-sort by id
// (`WatermarkStore::Rewrite`) and the replacement of an edited record
// (`WatermarkStore::ReplaceById`) are each one write of the settings file, so a failed write leaves
// the old list, and new ids stay within the 0 to 32 that the DEVMODE accepts. The watermark page
// (`ui/ui/watermarkpage`) shows the list sorted by id (built-in names localised), selects the job's
// watermark, lets the user's own ones (ids above 2) be deleted, and keeps first page only and the
// TrueType download group; the pages share their `WM_INITDIALOG`/`WM_NOTIFY` handling
// (`Page_CommonMessage`) and their help tables' lookup (`Page_ShowHelpFor`). New text, New image,
// Edit and a double click open the text and image watermark dialogs (`ui/ui/watermarkdlg`,
// templates 646 and 647) on one process-wide working record; OK stores it in the list and in
// "WatermarkData" (a store of 16, or one without a free id, refuses with message 2057 before a
// dialog opens). A new text watermark is named after its text, with "~1", "~2"... when another
// watermark has that name. Both dialogs and the page draw the record with
// `WatermarkPreview_OnDrawItem` into a memory bitmap: text in the grey of its level, turned, framed
// and placed as the record says; an image in grey at its paper size, loaded only after
// `Watermark_ImagePathAcceptable`, the same check the printing makes (Browse and OK refuse a path
// it refuses). The page also shows the device font face (Arial or Courier) and size (tenths of a
// point shown as "9.5").
