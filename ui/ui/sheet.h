// The per-sheet context of the property sheets and the entry points that
// open the printing preferences and the printer properties.
#pragma once

#include "ui/ui/devmode.h"

inline constexpr int kPageTitleCells = 258;
inline constexpr int kMaxSheetPages = 4;
inline constexpr DWORD kUiDevmodeSize = sizeof(UIDEVMODE);  // 5080

struct SheetContext {
    HANDLE hComPropSheet;                   // the host's handle
    DOCUMENTPROPERTYHEADER* pDPHdr;          // document sheet only
    UIDEVMODE devmode;                      // the sheet's copy of the settings
    LONG_PTR (*pfnComPropSheet)(HANDLE, UINT, LPARAM, LPARAM);  // the host's callback
    UIPRIVDEVMODE* pPrivate;                // &devmode.dmPrivate
    DEVMODEW* pPublic;                      // &devmode.dmPublic
    HANDLE hPrinter;
    FEATUREENTRY features[kFeatureSlots];
    LONG activePage;                        // 1 basic, 2 paper, 3 layout, 4 watermark
    WCHAR driverName[260];
    LONG applied;
    LONG deviceSheet;
    LONG readOnly;
    HMODULE hResDll;                        // the context's own language library
    // The page titles of this sheet (the host keeps pointers to them while
    // the sheet is open).
    WCHAR pageTitles[kMaxSheetPages][kPageTitleCells];
};

// Active-page codes of the document pages.
inline constexpr LONG kActiveBasic = 1;
inline constexpr LONG kActivePaper = 2;
inline constexpr LONG kActiveLayout = 3;
inline constexpr LONG kActiveWatermark = 4;

// Template ids of the pages and modal dialogs in the language library.
inline constexpr WORD kTemplateBasic = 111;
inline constexpr WORD kTemplatePaper = 693;
inline constexpr WORD kTemplateLayout = 626;
inline constexpr WORD kTemplateWatermark = 645;
inline constexpr WORD kTemplateDevice = 651;
inline constexpr WORD kTemplateAbout = 5086;

// A page of a sheet: its template, title string and dialog procedure.
struct PageRecord {
    WORD templateId;
    DWORD titleId;
    DLGPROC proc;
};
// The document pages and the device pages, in order.
const PageRecord* Sheet_DocumentPages(int* count);
const PageRecord* Sheet_DevicePages(int* count);
// Where the page modules plug in: the dialog procedure of a page template.
// Until one is registered, a page runs Page_GenericProc.  False for an
// unknown template.
bool Sheet_RegisterPageProc(WORD templateId, DLGPROC proc);
// A page without its own procedure: it keeps the context, records the active
// document page, applies the sheet on PSN_APPLY, clears the applied flag on
// PSN_RESET and disables its controls in a read-only sheet.
INT_PTR CALLBACK Page_GenericProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);
// Called by Sheet_Apply before anything else so that the basic page's
// favourite tracking settles; set by the basic page.
typedef void (*SheetApplySettleFn)(SheetContext* ctx);
extern SheetApplySettleFn g_pfnSheetApplySettle;

DRVEXPORT LONG DrvDocumentPropertySheets(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam);
DRVEXPORT LONG DrvDevicePropertySheets(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam);

// DocumentProperties without a sheet.
LONG Sheet_DocumentPropertiesNoUi(DOCUMENTPROPERTYHEADER* header);
// A new context for the printer (heap, zeroed) with the defaults, the
// queue's default settings and then the caller's merged in; nullptr on any
// failure (nothing is left allocated then).
SheetContext* Sheet_CreateContext(HANDLE hPrinter, const DEVMODEW* in);
// Frees the context's language library and the context.
void Sheet_FreeContext(SheetContext* ctx);
void Sheet_InitDefaults(SheetContext* ctx);
// The release callback of a sheet's first page.
UINT CALLBACK Sheet_PageCallback(HWND hwnd, UINT msg, PROPSHEETPAGEW* page);
// Applies the sheet: window is the page answering PSN_APPLY, or nullptr.
BOOL Sheet_Apply(HWND window, SheetContext* ctx);
// Frees the calling thread's page objects of this sheet (slots 0 to 4).
void Sheet_FreeThreadControllers(const SheetContext* ctx);
// The most recently initialised context's copy (the factory defaults of the
// basic page), or nullptr.
const SheetContext* Sheet_DefaultContext();
HANDLE ActCtx_CreateFromResourceDll();
int Page_ShowHelp(HWND hwnd, DWORD helpId);
// One row of a page's help table: a control and the topic its WM_HELP opens.
struct HelpRow {
    int control;
    DWORD helpId;
};
// Opens the topic of the control that asked for help, when the table names it.
void Page_ShowHelpFor(HWND hwnd, const HELPINFO* info, const HelpRow* rows, size_t count);
template <size_t N>
void Page_ShowHelpFor(HWND hwnd, const HELPINFO* info, const HelpRow (&rows)[N]) {
    Page_ShowHelpFor(hwnd, info, rows, N);
}
// GetPrinterW level 2 into a heap copy (free with LocalFree), or nullptr.
PRINTER_INFO_2W* Registry_GetHL(HANDLE hPrinter);
BOOL Process_IsHost(const WCHAR* fileName);
void User_GetName(WCHAR out[32]);
