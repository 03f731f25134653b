// The property-sheet entry points: printing preferences (and plain
// DocumentProperties requests), printer properties, the sheet context and
// applying a sheet.
#include "sheet.h"

#include <cstring>
#include <memory>
#include <new>

#include "lang.h"
#include "pageframe.h"
#include "pagehelp.h"

// Sheet_Apply calls this first when it is set; it stays null until the basic page stores its hook,
// so an apply before then skips the settling step.
SheetApplySettleFn g_pfnSheetApplySettle = nullptr;

namespace {

// Template, title string id and dialog procedure of each document page, in tab order;
// Sheet_RegisterPageProc rewrites the proc fields in place, so these arrays are not const.
PageRecord g_documentPages[] = {
    {kTemplateBasic, 106, Page_GenericProc},
    {kTemplatePaper, 216, Page_GenericProc},
    {kTemplateLayout, 126, Page_GenericProc},
    {kTemplateWatermark, 142, Page_GenericProc},
};
// The printer-properties pages: ActiveCodeOf gives 0 for both templates, so they never set
// activePage.
PageRecord g_devicePages[] = {
    {kTemplateDevice, 274, Page_GenericProc},
    {kTemplateAbout, 275, Page_GenericProc},
};
// AddPages prepares pages into a stack array of kMaxSheetPages entries and stops at that count, so
// a longer document table would lose its last pages.
static_assert(sizeof g_documentPages / sizeof g_documentPages[0] <= kMaxSheetPages);

constexpr WORD kSheetIconId = 64082;
// Sheet_CreateContext compares this with the running executable's file name and skips merging the
// queue's default settings inside that process.
constexpr WCHAR kFilterPipelineHost[] = u"printfilterpipelinesvc.exe";

// The copy of the most recently initialised context, freed at unload.
std::unique_ptr<SheetContext> g_defaultContext;

// Maps a document template to the code Page_GenericProc records on PSN_SETACTIVE; any other
// template, such as kTemplateDevice, gives 0, and then no page is recorded.
LONG ActiveCodeOf(WORD templateId) {
    switch (templateId) {
    case kTemplateBasic: return kActiveBasic;
    case kTemplatePaper: return kActivePaper;
    case kTemplateLayout: return kActiveLayout;
    case kTemplateWatermark: return kActiveWatermark;
    default: return 0;
    }
}

// Loads the shared language library into g_hLangLib once per process, so later calls return true
// at once; a failed load leaves g_hLangLib unset and the next sheet tries again.
bool LoadGlobalLibrary() {
    if (g_hLangLib) return true;
    HMODULE lib = nullptr;
    if (Sheet_LoadResourceDll(&lib) != 0 || !lib) return false;
    g_hLangLib = lib;
    return true;
}

// The context is created once; on failure the flag stays false, so each AddPages call retries, and
// pages built in the meantime go without PSP_USEFUSIONCONTEXT.
void EnsureActivationContext() {
    if (g_bActCtxCreated) return;
    HANDLE h = ActCtx_CreateFromResourceDll();
    if (h != INVALID_HANDLE_VALUE) {
        g_hActCtx = h;
        g_bActCtxCreated = true;
    }
}

// Prepares the sheet's pages from a page table and hands them to the host,
// stopping at the first it refuses.  False when the library holds none of
// the table's templates.
bool AddPages(PROPSHEETUI_INFO* info, SheetContext* ctx, const PageRecord* table, int count) {
    PROPSHEETPAGEW pages[kMaxSheetPages];
    int prepared = 0;
    EnsureActivationContext();
    for (int i = 0; i < count && prepared < kMaxSheetPages; ++i) {
        const PageRecord& r = table[i];
        // A template missing from the library is skipped without using a slot, so pages and titles
        // stay packed; e.g. with Paper absent, Layout takes slot 1.
        if (!FindResourceW(g_hLangLib, MAKEINTRESOURCEW(r.templateId), RT_DIALOG)) continue;
        PROPSHEETPAGEW& p = pages[prepared];
        std::memset(&p, 0, sizeof p);
        p.dwSize = sizeof(PROPSHEETPAGEW);
        p.dwFlags = PSP_USEICONID | PSP_HASHELP;
        p.hInstance = g_hLangLib;
        p.pszTemplate = MAKEINTRESOURCEW(r.templateId);
        // The title is kept in the context and not on the stack, because the page outlives this
        // function.
        WCHAR* title = ctx->pageTitles[prepared];
        title[0] = 0;
        if (LoadStringW(g_hLangLib, r.titleId, title, kPageTitleCells) > 0) {  // at most 257 characters
            p.dwFlags |= PSP_USETITLE;
            p.pszTitle = title;
        }
        // A null proc in the table still yields a working page.
        p.pfnDlgProc = r.proc ? r.proc : Page_GenericProc;
        p.lParam = reinterpret_cast<LPARAM>(ctx);
        if (g_bActCtxCreated) {
            p.dwFlags |= PSP_USEFUSIONCONTEXT;
            p.hActCtx = g_hActCtx;
        }
        ++prepared;
    }
    if (prepared == 0) return false;
    // Only the first page gets the callback, so Sheet_PageCallback runs once per sheet, when that
    // page is released.
    pages[0].dwFlags |= PSP_USECALLBACK;
    pages[0].pfnCallback = Sheet_PageCallback;
    // Stored so that Sheet_Apply can later report CPSUI_OK to the host.
    ctx->hComPropSheet = info->hComPropSheet;
    ctx->pfnComPropSheet = info->pfnComPropSheet;
    // Pages go to the host in table order; a missing host callback or the first refusal stops the
    // adding, but the result is still true because at least one page was prepared.
    for (int i = 0; i < prepared; ++i)
        if (!info->pfnComPropSheet ||
            !info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_PROPSHEETPAGEW, reinterpret_cast<LPARAM>(&pages[i]),
                                   0))
            break;
    return true;
}

// INIT's end for both sheets: the pages go to the host and the context into
// the info; a context that is not handed over is freed here.
LONG StartSheet(PROPSHEETUI_INFO* info, SheetContext* ctx, const PageRecord* table, int count) {
    // Also covers a null ctx from a failed Sheet_CreateContext: freeing null does nothing and the
    // host gets -1.
    if (!LoadGlobalLibrary() || !ctx || !AddPages(info, ctx, table, count)) {
        Sheet_FreeContext(ctx);
        return -1;
    }
    // The host passes this back as UserData on every later reason, and the entry points read the
    // context from it.
    info->UserData = reinterpret_cast<ULONG_PTR>(ctx);
    info->Result = 0;
    return 1;
}

// Fills the sheet header with the printer name as the title and the library's icon; a null header
// in lParam gives -1.
LONG InfoHeader(LPARAM lParam, LPWSTR printerName) {
    auto* h = reinterpret_cast<PROPSHEETUI_INFO_HEADER*>(lParam);
    if (!h) return -1;
    h->Flags = PSUIHDRF_PROPTITLE;
    h->pTitle = printerName;
    h->hInst = g_hLangLib;
    h->IconID = kSheetIconId;
    return 1;
}

// Folds only the ASCII letters A to Z, and the strings match only when both end at the same point;
// e.g. "Ab" equals "aB" but not "ab ".
bool AsciiEqualsNoCase(const WCHAR* a, const WCHAR* b) {
    auto lower = [](WCHAR c) { return (c >= u'A' && c <= u'Z') ? static_cast<WCHAR>(c + 32) : c; };
    for (; *a && *b; ++a, ++b)
        if (lower(*a) != lower(*b)) return false;
    return *a == *b;
}

}  // namespace

const PageRecord* Sheet_DocumentPages(int* count) {
    if (count) *count = static_cast<int>(sizeof g_documentPages / sizeof g_documentPages[0]);
    return g_documentPages;
}

const PageRecord* Sheet_DevicePages(int* count) {
    if (count) *count = static_cast<int>(sizeof g_devicePages / sizeof g_devicePages[0]);
    return g_devicePages;
}

// Searches the document table first and then the device table, and sets the first page with that
// template; a null proc restores Page_GenericProc.
bool Sheet_RegisterPageProc(WORD templateId, DLGPROC proc) {
    for (PageRecord* table : {g_documentPages, g_devicePages}) {
        int n = table == g_documentPages ? static_cast<int>(sizeof g_documentPages / sizeof g_documentPages[0])
                                         : static_cast<int>(sizeof g_devicePages / sizeof g_devicePages[0]);
        for (int i = 0; i < n; ++i)
            if (table[i].templateId == templateId) {
                table[i].proc = proc ? proc : Page_GenericProc;
                return true;
            }
    }
    return false;
}

INT_PTR CALLBACK Page_GenericProc(HWND hDlg, UINT msg, WPARAM, LPARAM lParam) {
    // DWLP_USER is zero until WM_INITDIALOG stores the context, so WM_NOTIFY returns FALSE while
    // it is null.
    auto* ctx = reinterpret_cast<SheetContext*>(GetWindowLongPtrW(hDlg, DWLP_USER));
    switch (msg) {
    case WM_INITDIALOG: {
        auto* page = reinterpret_cast<PROPSHEETPAGEW*>(lParam);
        ctx = page ? reinterpret_cast<SheetContext*>(page->lParam) : nullptr;
        SetWindowLongPtrW(hDlg, DWLP_USER, reinterpret_cast<LONG_PTR>(ctx));
        // Which document page this is, from its template.
        if (page && IS_INTRESOURCE(page->pszTemplate))
            SetWindowLongPtrW(hDlg, GWLP_USERDATA,
                              ActiveCodeOf(static_cast<WORD>(reinterpret_cast<ULONG_PTR>(page->pszTemplate))));
        // In a read-only sheet (DM_NOPERMISSION in the caller's mode), every child control is
        // disabled once, when the page is created.
        if (ctx && ctx->readOnly)
            for (HWND c = GetWindow(hDlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) EnableWindow(c, FALSE);
        return TRUE;
    }
    case WM_NOTIFY: {
        auto* hdr = reinterpret_cast<NMHDR*>(lParam);
        if (!hdr || !ctx) return FALSE;
        switch (hdr->code) {
        case PSN_SETACTIVE: {
            LONG code = static_cast<LONG>(GetWindowLongPtrW(hDlg, GWLP_USERDATA));
            // Device pages, and templates whose code is 0, leave activePage as it is.
            if (!ctx->deviceSheet && code) ctx->activePage = code;
            SetWindowLongPtrW(hDlg, DWLP_MSGRESULT, 0);
            return TRUE;
        }
        case PSN_KILLACTIVE:
            SetWindowLongPtrW(hDlg, DWLP_MSGRESULT, FALSE);
            return TRUE;
        case PSN_APPLY:
            // Sheet_Apply itself stores PSNRET_NOERROR as this page's message result.
            Sheet_Apply(hDlg, ctx);
            return TRUE;
        case PSN_RESET:
            // Clearing the flag keeps Sheet_PageCallback from applying again when the sheet is
            // cancelled.
            ctx->applied = 0;
            SetWindowLongPtrW(hDlg, DWLP_MSGRESULT, 0);
            return TRUE;
        default:
            return FALSE;
        }
    }
    default:
        return FALSE;
    }
}

// Handles DocumentProperties without UI. If fMode is 0 or pdmOut is null, the call only asks for
// the size: cbOut and the return value are kUiDevmodeSize. Otherwise the settings are built from
// the queue and pdmIn and copied out when DM_UPDATE or DM_COPY is set; the return is 1 even when
// neither bit is set.
LONG Sheet_DocumentPropertiesNoUi(DOCUMENTPROPERTYHEADER* header) {
    if (!header) return 0;
    header->cbOut = kUiDevmodeSize;
    if (header->fMode == 0 || !header->pdmOut) return static_cast<LONG>(kUiDevmodeSize);
    SheetContext* ctx = Sheet_CreateContext(header->hPrinter, header->pdmIn);
    if (!ctx) return -1;
    if (header->fMode & (DM_UPDATE | DM_COPY)) Devmode_CopyOut(ctx->pPublic, header->pdmIn, header->pdmOut);
    Sheet_FreeContext(ctx);
    return 1;
}

DRVEXPORT LONG DrvDocumentPropertySheets(PPROPSHEETUI_INFO info, LPARAM lParam) {
    // Registers the common control classes on every call, including the no-UI path.
    INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), 0x3FFF};
    InitCommonControlsEx(&icc);
    // A null info marks a plain DocumentProperties call, whose header arrives in lParam.
    if (!info) return Sheet_DocumentPropertiesNoUi(reinterpret_cast<DOCUMENTPROPERTYHEADER*>(lParam));
    auto* header = reinterpret_cast<DOCUMENTPROPERTYHEADER*>(info->lParamInit);
    if (!header) return -1;
    SheetContext* ctx;
    // Only INIT creates a context; every other reason reuses the one that StartSheet stored in
    // UserData.
    if (info->Reason == PROPSHEETUI_REASON_INIT) {
        ctx = Sheet_CreateContext(header->hPrinter, header->pdmIn);
        if (ctx) ctx->deviceSheet = 0;
    } else {
        ctx = reinterpret_cast<SheetContext*>(info->UserData);
    }
    // Set again on every reason from the header's mode.
    if (ctx) ctx->readOnly = (header->fMode & DM_NOPERMISSION) ? 1 : 0;
    switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT: {
        int count = 0;
        const PageRecord* table = Sheet_DocumentPages(&count);
        // Kept so that Sheet_Apply can copy the settings into pdmOut.
        if (ctx) ctx->pDPHdr = header;
        return StartSheet(info, ctx, table, count);
    }
    case PROPSHEETUI_REASON_GET_INFO_HEADER:
        return InfoHeader(lParam, header->pszPrinterName);
    case PROPSHEETUI_REASON_DESTROY:
        // The thread's page objects are freed before the context they point to.
        Sheet_FreeThreadControllers(ctx);
        Sheet_FreeContext(ctx);
        info->UserData = 0;
        return 1;
    case PROPSHEETUI_REASON_SET_RESULT:
        // The sheet is applied before the host's result is copied into info.
        Sheet_Apply(nullptr, ctx);
        if (lParam) info->Result = static_cast<ULONG_PTR>(reinterpret_cast<SETRESULT_INFO*>(lParam)->Result);
        return 1;
    default:
        return -1;
    }
}

// Printer properties: the same reasons as the document sheet, but the context gets no caller
// DEVMODE, and applying never copies settings out.
DRVEXPORT LONG DrvDevicePropertySheets(PPROPSHEETUI_INFO info, LPARAM lParam) {
    if (!info) return -1;
    auto* header = reinterpret_cast<DEVICEPROPERTYHEADER*>(info->lParamInit);
    if (!header) return -1;
    SheetContext* ctx = reinterpret_cast<SheetContext*>(info->UserData);
    switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT: {
        ctx = Sheet_CreateContext(header->hPrinter, nullptr);
        if (!ctx) return -1;
        ctx->deviceSheet = 1;
        int count = 0;
        const PageRecord* table = Sheet_DevicePages(&count);
        return StartSheet(info, ctx, table, count);
    }
    case PROPSHEETUI_REASON_GET_INFO_HEADER:
        return InfoHeader(lParam, header->pszPrinterName);
    case PROPSHEETUI_REASON_DESTROY:
        // The device pages keep no per-thread page objects.
        Sheet_FreeContext(ctx);
        info->UserData = 0;
        return 1;
    case PROPSHEETUI_REASON_SET_RESULT:
        // The result is stored before the apply here, the reverse of the document sheet's order.
        if (lParam) info->Result = static_cast<ULONG_PTR>(reinterpret_cast<SETRESULT_INFO*>(lParam)->Result);
        Sheet_Apply(nullptr, ctx);
        return 1;
    default:
        return -1;
    }
}

// Settings are built in a fixed order: defaults, then the queue's DEVMODE, then the caller's, so
// each later merge overrides earlier values for the fields it carries.
SheetContext* Sheet_CreateContext(HANDLE hPrinter, const DEVMODEW* in) {
    auto* ctx = new (std::nothrow) SheetContext();
    if (!ctx) return nullptr;
    // Both pointers point into the context's own devmode, so any copy of the struct must set them
    // again.
    ctx->pPrivate = &ctx->devmode.dmPrivate;
    ctx->pPublic = &ctx->devmode.dmPublic;
    ctx->hPrinter = hPrinter;
    PRINTER_INFO_2W* info = Registry_GetHL(hPrinter);
    // The length check ensures the name and its terminator fit into the 260 cells of driverName.
    bool ok = info && info->pDriverName && wcslen16(info->pDriverName) + 1 <= 260;
    if (ok) {
        wcscpy_s16(ctx->driverName, 260, info->pDriverName);
        // Runs before the context's own language library is loaded below, so the default copy made
        // in it holds no library handle.
        Sheet_InitDefaults(ctx);
        ok = Sheet_LoadResourceDll(&ctx->hResDll) == 0 && ctx->hResDll;
    }
    if (ok) {
        // The queue's default settings, then the caller's, which win.
        if (info->pDevMode && !Process_IsHost(kFilterPipelineHost)) Devmode_Merge(&ctx->devmode, info->pDevMode);
        if (in) Devmode_Merge(&ctx->devmode, in);
        // If the favourite name is still empty after the merges, it gets string 202 from the
        // context's library, up to 256 cells.
        if (!ctx->pPrivate->FavoriteName[0]) Res_LoadString(ctx->hResDll, 202, ctx->pPrivate->FavoriteName, 256);
        std::memset(ctx->pPrivate->CustomPaperSize, 0, sizeof ctx->pPrivate->CustomPaperSize);
    }
    // The printer info from Registry_GetHL is freed on every path once it has been read.
    if (info) LocalFree(info);
    if (!ok) {
        // Also frees the library if it was loaded, so a failure leaves nothing allocated.
        Sheet_FreeContext(ctx);
        return nullptr;
    }
    return ctx;
}

void Sheet_FreeContext(SheetContext* ctx) {
    if (!ctx) return;
    if (ctx->hResDll) FreeLibrary(ctx->hResDll);
    delete ctx;
}

// Resets the feature table, the active page and the public fields; private defaults are written
// only when dmDriverExtra shows a private part of kUiPrivateSize.
void Sheet_InitDefaults(SheetContext* ctx) {
    if (!ctx) return;
    Devmode_BuildFeatureTable(ctx);
    ctx->activePage = 0;
    Devmode_SetPublicDefaults(ctx->pPublic, ctx->driverName);
    if (ctx->pPublic->dmDriverExtra == kUiPrivateSize) Devmode_SetPrivateDefaults(ctx->pPrivate);
    // The copy is allocated once and overwritten by each later context; if the allocation fails,
    // no copy is kept and the custom paper size is left alone.
    if (!g_defaultContext) g_defaultContext.reset(new (std::nothrow) SheetContext());
    if (g_defaultContext) {
        *g_defaultContext = *ctx;
        g_defaultContext->pPrivate = &g_defaultContext->devmode.dmPrivate;
        g_defaultContext->pPublic = &g_defaultContext->devmode.dmPublic;
        // The copy keeps the custom paper size, while the live context's is cleared.
        std::memset(ctx->pPrivate->CustomPaperSize, 0, sizeof ctx->pPrivate->CustomPaperSize);
    }
}

const SheetContext* Sheet_DefaultContext() { return g_defaultContext.get(); }

UINT CALLBACK Sheet_PageCallback(HWND hwnd, UINT msg, PROPSHEETPAGEW* page) {
    if (msg == PSPCB_CREATE) return 1;
    if (msg != PSPCB_RELEASE) return 0;
    auto* ctx = page ? reinterpret_cast<SheetContext*>(page->lParam) : nullptr;
    // If the sheet was applied, it is applied once more when its first page is released; PSN_RESET
    // clears the flag to stop this.
    if (ctx && ctx->applied) Sheet_Apply(hwnd, ctx);
    return 1;
}

// The steps run in order: settle the basic page's tracking, map an other two-sided duplex into the
// private duplex, mark the sheet applied, answer the page, then, for document sheets, copy out and
// report CPSUI_OK.
BOOL Sheet_Apply(HWND window, SheetContext* ctx) {
    if (!ctx) return FALSE;
    if (g_pfnSheetApplySettle) g_pfnSheetApplySettle(ctx);
    if (ctx->pPublic->dmDuplex == UI_DMDUP_OTHER_TWO_SIDED) ctx->pPrivate->Duplex = UI_DUPLEX_OTHER_TWO_SIDED;
    ctx->applied = 1;
    if (window) {
        SetLastError(0);
        // SetWindowLongPtrW returns the old value, so 0 alone does not mean failure, and clearing
        // the last error first tells the two apart; a real failure ends the apply here with TRUE,
        // before the parent is told and before any copy-out.
        if (!SetWindowLongPtrW(window, DWLP_MSGRESULT, PSNRET_NOERROR) && GetLastError() != 0) return TRUE;
        SendMessageW(GetParent(window), PSM_UNCHANGED, reinterpret_cast<WPARAM>(window), 0);
    }
    // Device sheets stop here: they have no pdmOut to fill and report no result.
    if (ctx->deviceSheet) return TRUE;
    DOCUMENTPROPERTYHEADER* header = ctx->pDPHdr;
    if (header && (header->fMode & (DM_UPDATE | DM_COPY)) && header->pdmOut)
        Devmode_CopyOut(ctx->pPublic, header->pdmIn, header->pdmOut);
    if (ctx->pfnComPropSheet) ctx->pfnComPropSheet(ctx->hComPropSheet, CPSFUNC_SET_RESULT, 0, CPSUI_OK);
    return TRUE;
}

void Sheet_FreeThreadControllers(const SheetContext* ctx) {
    if (ctx) ThreadSlots().FreeSheet(ctx);
}

// Gets the language library's path with a growing buffer of 260, then 520, then 1040 cells and so
// on, because a result equal to the buffer size means the path was cut off; after 10 tries, a
// failed allocation or a zero result, INVALID_HANDLE_VALUE is returned.
HANDLE ActCtx_CreateFromResourceDll() {
    DWORD cells = MAX_PATH;
    std::unique_ptr<WCHAR[]> path;
    for (int attempt = 0;; ++attempt) {
        if (attempt == 10) return INVALID_HANDLE_VALUE;
        path.reset(new (std::nothrow) WCHAR[cells]);
        if (!path) return INVALID_HANDLE_VALUE;
        DWORD n = GetModuleFileNameW(g_hLangLib, path.get(), cells);
        if (n == 0) return INVALID_HANDLE_VALUE;
        if (n < cells) break;
        cells *= 2;
    }
    ACTCTXW act{};
    act.cbSize = sizeof act;
    act.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    act.lpSource = path.get();
    act.lpResourceName = ISOLATIONAWARE_MANIFEST_RESOURCE_ID;
    return CreateActCtxW(&act);
}

// Opens the first row whose control matches the id in HELPINFO; a control not in the table opens
// nothing.
void Page_ShowHelpFor(HWND hwnd, const HELPINFO* info, const HelpRow* rows, size_t count) {
    if (!info) return;
    for (size_t i = 0; i < count; ++i)
        if (rows[i].control == info->iCtrlId) {
            Page_ShowHelp(hwnd, rows[i].helpId);
            return;
        }
}

// Joins the driver directory and the language's help file name; the directory may use MAX_PATH
// cells, which leaves kLangFileCells for the name, and the result is always 1.
int Page_ShowHelp(HWND hwnd, DWORD helpId) {
    WCHAR path[MAX_PATH + kLangFileCells] = {};
    DWORD needed = 0;
    GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(path), MAX_PATH * sizeof(WCHAR),
                               &needed);
    WCHAR help[kLangFileCells];
    Lang_GetHelpFileName(help);
    wcscat_s16(path, MAX_PATH + kLangFileCells, help);
    HtmlHelpW(hwnd, path, HH_HELP_CONTEXT, helpId);
    return 1;
}

// Two calls: the first only reports the size needed, and a zero size or a failed allocation stops
// there. The error traced is the second call's when a buffer existed, ERROR_NOT_ENOUGH_MEMORY when
// the allocation failed, and otherwise the first call's.
PRINTER_INFO_2W* Registry_GetHL(HANDLE hPrinter) {
    DWORD needed = 0;
    GetPrinterW(hPrinter, 2, nullptr, 0, &needed);
    BYTE* buffer = needed ? static_cast<BYTE*>(LocalAlloc(LPTR, needed)) : nullptr;
    if (!buffer || !GetPrinterW(hPrinter, 2, buffer, needed, &needed)) {
        DWORD error = buffer ? GetLastError() : (needed ? ERROR_NOT_ENOUGH_MEMORY : GetLastError());
        DebugTrace("Registry_GetHL fail, level:%d, error code is %d\n", 2, static_cast<int>(error));
        if (buffer) LocalFree(buffer);
        return nullptr;
    }
    return reinterpret_cast<PRINTER_INFO_2W*>(buffer);
}

// Compares only the file name, which is the text after the last backslash, slash or colon of this
// process's path; e.g. "C:\dir\Tool.EXE" gives "Tool.EXE", matched without regard to ASCII case.
BOOL Process_IsHost(const WCHAR* fileName) {
    if (!fileName) return FALSE;
    WCHAR path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    const WCHAR* name = path;
    for (const WCHAR* p = path; *p; ++p)
        if (*p == u'\\' || *p == u'/' || *p == u':') name = p + 1;
    return AsciiEqualsNoCase(name, fileName) ? TRUE : FALSE;
}

// The buffer is always terminated, and a failed lookup leaves it empty.
void User_GetName(WCHAR out[32]) {
    DWORD n = 32;
    if (!GetUserNameW(out, &n)) out[0] = 0;
    out[31] = 0;
}
