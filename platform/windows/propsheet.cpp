// The common property-sheet host of printer drivers: the sheet frame, the
// host callback (CPSFUNC_*), the PROPSHEETUI reasons, pages created on first
// activation, the page notifications in Windows order, apply, cancel and the
// changed state, and the release of every page before the sheet function
// hears REASON_DESTROY.
#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>

#include "../base/text.h"
#include "../kernel/kernel.h"
#include "internal.h"
#include "resource_access.h"
#include "uidriver.h"

namespace winsim::ui {

// One page the sheet function added. hwnd stays null until the page is first selected.
// createFailed makes a failed creation stick, so later selections return at once without calling
// PSPCB_CREATE or loading the template again.
struct Page {
    PROPSHEETPAGEW psp{};  // the host's copy, handed to the page in WM_INITDIALOG
    std::u16string title;
    HWND hwnd = nullptr;
    // Set through PSM_CHANGED and cleared through PSM_UNCHANGED; a full Apply pass clears it on
    // every page.
    bool changed = false;
    bool createFailed = false;
};

// The state of one sheet, kept in g_sheets under its frame handle and in the frame window's sheet
// field. Every public call finds it by the frame handle. The entry stays in the map after End, so
// the result and counts can still be read once the sheet has closed; only ResetSheets removes it.
struct SheetData {
    HWND hwnd = nullptr;
    PFNPROPSHEETUI pfn = nullptr;
    LPARAM lParam = 0;
    PROPSHEETUI_INFO info{};
    std::vector<std::unique_ptr<Page>> pages;
    // Index of the page on view; -1 until the first Select succeeds.
    int current = -1;
    // What CPSFUNC_SET_RESULT stored; CPSUI_CANCEL if the sheet function never sets it.
    LONG_PTR result = CPSUI_CANCEL;
    std::u16string title;
    bool open = false;
    // Set once by End. It stops End from running twice, for instance when destroying the frame
    // reaches SheetDestroyed, and it makes further CPSFUNC_ADD_PROPSHEETPAGEW calls fail.
    bool ending = false;
    bool applyEnabled = false;
    bool cancelToClose = false;
    // Copied from g_refuseFrom when the sheet opens. With n >= 0, adding a page fails once n pages
    // exist: with 2, the third call gets ERROR_NOT_ENOUGH_MEMORY. -1 sets no limit.
    int refuseFrom = -1;
};

namespace {

// Guards g_sheets, g_events and g_refuseFrom. It is held only around map and vector access and
// never while a page or sheet callback runs, because those callbacks call back into functions that
// take it.
std::mutex g_mutex;
std::map<HWND, std::shared_ptr<SheetData>> g_sheets;
// The ordered log of the callbacks and reasons the host delivered, each with a page index or -1;
// SheetHost_Events returns a copy.
std::vector<SheetHostEvent> g_events;
int g_refuseFrom = -1;

// The margin around the page area, the tab strip above the pages and the button strip below them,
// in pixels; Layout sizes the frame from them.
constexpr int kMargin = 8;
constexpr int kTabHeight = 24;
constexpr int kButtonRow = 40;

// Returns a shared owner, so the data stays alive for the caller even if End or ResetSheets runs
// meanwhile; null for a handle that is not a sheet frame.
std::shared_ptr<SheetData> Sheet(HWND h) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_sheets.find(h);
    return it == g_sheets.end() ? nullptr : it->second;
}

void Event(const char* what, int page = -1) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_events.push_back(SheetHostEvent{what, page});
}

// Sends WM_NOTIFY with a PSHNOTIFY whose hwndFrom is the frame and returns what SendMessageW
// gives. For PSN_KILLACTIVE and PSN_QUERYCANCEL, callers treat nonzero as a refusal.
LRESULT NotifyPage(const std::shared_ptr<SheetData>& s, HWND page, UINT code, LPARAM lParam) {
    PSHNOTIFY n{};
    n.hdr.hwndFrom = s->hwnd;
    n.hdr.idFrom = 0;
    n.hdr.code = code;
    n.lParam = lParam;
    return SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
}

// Only a page with PSP_USECALLBACK and a callback is called and logged. Otherwise *result keeps
// its value, so CreatePage's default of 1 stands.
void CallPageCallback(const std::shared_ptr<SheetData>& s, size_t i, UINT msg, const char* what, UINT* result) {
    Page& p = *s->pages[i];
    if (!(p.psp.dwFlags & PSP_USECALLBACK) || !p.psp.pfnCallback) return;
    Event(what, static_cast<int>(i));
    UINT r = p.psp.pfnCallback(nullptr, msg, &p.psp);
    if (result) *result = r;
}

// Sizes the frame to the largest created page plus margins, at least 320 by 200, then moves each
// page to (8, 32) keeping its size. For example, pages of 300x250 and 280x260 give 300+16=316,
// raised to 320, by 260+8+24+40=332. Pages not yet created do not count, so the frame can grow as
// later pages are created.
void Layout(const std::shared_ptr<SheetData>& s) {
    int w = 0, h = 0;
    for (auto& p : s->pages) {
        WindowPtr pw = FindQuiet(p->hwnd);
        if (!pw) continue;
        w = std::max<int>(w, pw->rect.right - pw->rect.left);
        h = std::max<int>(h, pw->rect.bottom - pw->rect.top);
    }
    if (WindowPtr f = FindQuiet(s->hwnd)) {
        LONG width = std::max(w + 2 * kMargin, 320), height = std::max(h + kMargin + kTabHeight + kButtonRow, 200);
        f->rect.right = f->rect.left + width;
        f->rect.bottom = f->rect.top + height;
    }
    for (auto& p : s->pages)
        if (WindowPtr pw = FindQuiet(p->hwnd)) {
            LONG pwid = pw->rect.right - pw->rect.left, phei = pw->rect.bottom - pw->rect.top;
            pw->rect = {kMargin, kMargin + kTabHeight, kMargin + pwid, kMargin + kTabHeight + phei};
        }
}

// True at once for a page already created, and false at once for one that failed before. A
// PSPCB_CREATE callback returning 0 counts as a failure. The template comes from memory with
// PSP_DLGINDIRECT and from the module's resources otherwise.
bool CreatePage(const std::shared_ptr<SheetData>& s, size_t i) {
    Page& p = *s->pages[i];
    if (p.hwnd) return true;
    if (p.createFailed) return false;
    UINT ok = 1;
    CallPageCallback(s, i, PSPCB_CREATE, "CREATE", &ok);
    DialogTemplate t;
    bool got = ok && ((p.psp.dwFlags & PSP_DLGINDIRECT) ? ParseTemplate(p.psp.pResource, SIZE_MAX / 2, t)
                                                         : LoadTemplate(p.psp.hInstance, p.psp.pszTemplate, t));
    if (!got) {
        p.createFailed = true;
        return false;
    }
    // Turns the dialog into a hidden, enabled child of the frame: the popup, caption, system-menu,
    // visible and disabled bits are dropped, and Select shows it.
    t.style = (t.style & ~static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | WS_DISABLED)) |
              WS_CHILD | DS_CONTROL;
    t.exStyle |= WS_EX_CONTROLPARENT;
    // The lParam is the host's copy of the page, so WM_INITDIALOG sees it with the full dwSize and
    // a null pszTitle rather than the caller's structure.
    HWND page = CreateDialogFromTemplate(p.psp.hInstance, t, s->hwnd, p.psp.pfnDlgProc,
                                         reinterpret_cast<LPARAM>(&p.psp));
    if (!page) {
        p.createFailed = true;
        return false;
    }
    p.hwnd = page;
    Layout(s);
    return true;
}

int IndexOf(const std::shared_ptr<SheetData>& s, HWND page) {
    for (size_t i = 0; i < s->pages.size(); ++i)
        if (s->pages[i]->hwnd == page) return static_cast<int>(i);
    return -1;
}

// Fails if the sheet is closed or the index is out of range, and returns true without notifying
// when the page is already current. An old page may veto with PSN_KILLACTIVE before anything
// changes. If creation then fails, current stays as it was although the old page already got
// PSN_KILLACTIVE.
bool Select(const std::shared_ptr<SheetData>& s, int index, bool killCurrent) {
    if (!s->open || index < 0 || index >= static_cast<int>(s->pages.size())) return false;
    if (index == s->current) return true;
    HWND old = s->current >= 0 ? s->pages[static_cast<size_t>(s->current)]->hwnd : nullptr;
    if (old && killCurrent && NotifyPage(s, old, PSN_KILLACTIVE, 0) != 0) return false;
    if (!CreatePage(s, static_cast<size_t>(index))) return false;
    HWND page = s->pages[static_cast<size_t>(index)]->hwnd;
    // Set before PSN_SETACTIVE, so a page asking for PSM_GETCURRENTPAGEHWND while it activates
    // gets itself.
    s->current = index;
    NotifyPage(s, page, PSN_SETACTIVE, 0);
    // The old page is hidden only after the new one has been activated, and then the new one is
    // shown.
    if (old && FindQuiet(old)) ShowWindow(old, SW_HIDE);
    if (FindQuiet(page)) ShowWindow(page, SW_SHOW);
    Ui_Pump();
    return true;
}

// The current page may veto with PSN_KILLACTIVE. Then each created page gets PSN_APPLY in index
// order, with lParam TRUE for OK; pages never created get none. PSNRET_INVALID brings the refusing
// page into view without a PSN_KILLACTIVE to the current one, while PSNRET_INVALID_NOCHANGEPAGE
// leaves the view alone. Only a pass that no page refuses clears the changed flags and the Apply
// state.
bool Apply(const std::shared_ptr<SheetData>& s, bool ok) {
    if (!s->open) return false;
    HWND cur = s->current >= 0 ? s->pages[static_cast<size_t>(s->current)]->hwnd : nullptr;
    if (cur && NotifyPage(s, cur, PSN_KILLACTIVE, 0) != 0) return false;
    for (size_t i = 0; i < s->pages.size(); ++i) {
        HWND page = s->pages[i]->hwnd;
        if (!page || !FindQuiet(page)) continue;
        LRESULT r = NotifyPage(s, page, PSN_APPLY, ok ? TRUE : FALSE);
        if (r == PSNRET_INVALID || r == PSNRET_INVALID_NOCHANGEPAGE) {
            if (r == PSNRET_INVALID) Select(s, static_cast<int>(i), false);
            Ui_Pump();
            return false;
        }
    }
    for (auto& p : s->pages) p->changed = false;
    s->applyEnabled = false;
    Ui_Pump();
    return true;
}

// Ends a sheet: page windows destroyed, every page released, then
// REASON_DESTROY; the frame goes last.
void End(const std::shared_ptr<SheetData>& s, bool ok) {
    if (s->ending) return;
    s->ending = true;
    // Cleared first so that Select, Apply, Cancel, Help and SendSetResult all refuse during the
    // teardown.
    s->open = false;
    for (auto& p : s->pages)
        if (p->hwnd && FindQuiet(p->hwnd)) DestroyWindow(p->hwnd);
    // RELEASE goes to every page, created or not, matching the ADDREF each one got when it was
    // added.
    for (size_t i = 0; i < s->pages.size(); ++i) CallPageCallback(s, i, PSPCB_RELEASE, "RELEASE", nullptr);
    Event("DESTROY");
    s->info.Reason = PROPSHEETUI_REASON_DESTROY;
    // The lParam is 1 when the sheet ended through OK and 0 otherwise.
    s->pfn(&s->info, ok ? 1 : 0);
    // Destroying the frame reaches SheetDestroyed, which finds ending set and does nothing.
    if (FindQuiet(s->hwnd)) DestroyWindow(s->hwnd);
}

// h is the frame handle the sheet function got as hComPropSheet; an unknown handle gives
// ERROR_INVALID_HANDLE and 0.
LONG_PTR CALLBACK HostCallback(HANDLE h, UINT fn, LPARAM p1, LPARAM p2) {
    auto s = Sheet(static_cast<HWND>(h));
    if (!s) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    switch (fn) {
    case CPSFUNC_ADD_PROPSHEETPAGEW: {
        auto* psp = reinterpret_cast<const PROPSHEETPAGEW*>(p1);
        if (!psp || psp->dwSize < PROPSHEETPAGEW_V1_SIZE || s->ending) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        if (s->refuseFrom >= 0 && static_cast<int>(s->pages.size()) >= s->refuseFrom) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        auto page = std::make_unique<Page>();
        // At most dwSize bytes are copied, so a shorter V1 structure leaves the later fields zero
        // from Page's value-initialised psp; dwSize is then set to the full size.
        std::memcpy(&page->psp, psp, std::min<size_t>(psp->dwSize, sizeof(PROPSHEETPAGEW)));
        page->psp.dwSize = sizeof(PROPSHEETPAGEW);
        if ((psp->dwFlags & PSP_USETITLE) && psp->pszTitle) {
            if (IS_INTRESOURCE(psp->pszTitle)) {
                WCHAR buf[256];
                // A numeric title is loaded as a string resource of at most 255 characters; if
                // nothing loads, the title stays empty.
                if (LoadStringW(psp->hInstance, static_cast<UINT>(reinterpret_cast<ULONG_PTR>(psp->pszTitle)), buf,
                                256) > 0)
                    page->title = buf;
            } else {
                page->title = psp->pszTitle;
            }
        }
        page->psp.pszTitle = nullptr;  // the title is kept as text
        s->pages.push_back(std::move(page));
        size_t i = s->pages.size() - 1;
        CallPageCallback(s, i, PSPCB_ADDREF, "ADDREF", nullptr);
        // Nonzero, so it reads as success: 0x5000 plus the index, e.g. 0x5002 for the third page.
        return static_cast<LONG_PTR>(0x5000 + i);
    }
    case CPSFUNC_SET_RESULT:
        Event("CPSFUNC_SET_RESULT");
        // The result travels in p2; p1 is not read.
        s->result = p2;
        return 1;
    case CPSFUNC_GET_PAGECOUNT:
        return static_cast<LONG_PTR>(s->pages.size());
    // Accepted without effect: the page shown first is the first one that creates.
    case CPSFUNC_SET_HSTARTPAGE:
        return 1;
    default:
        (void)p2;
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
}

}  // namespace

// Handles the messages pages send their sheet; a handle that is not a sheet frame gets default
// handling.
LRESULT CALLBACK SheetProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    auto s = Sheet(h);
    if (!s) return DefWindowProcW(h, msg, wp, lp);
    switch (msg) {
    case PSM_CHANGED: {
        // wp is the page's window. A handle that is no page still turns Apply on.
        int i = IndexOf(s, reinterpret_cast<HWND>(wp));
        if (i >= 0) s->pages[static_cast<size_t>(i)]->changed = true;
        s->applyEnabled = true;
        return 0;
    }
    case PSM_UNCHANGED: {
        int i = IndexOf(s, reinterpret_cast<HWND>(wp));
        if (i >= 0) s->pages[static_cast<size_t>(i)]->changed = false;
        // Apply stays enabled while any page is still marked changed.
        s->applyEnabled = std::any_of(s->pages.begin(), s->pages.end(), [](auto& p) { return p->changed; });
        return 0;
    }
    case PSM_SETCURSEL:
        // wp is the page index; the current page may refuse with PSN_KILLACTIVE.
        return Select(s, static_cast<int>(wp), true) ? TRUE : FALSE;
    case PSM_GETCURRENTPAGEHWND:
        return s->current >= 0 ? reinterpret_cast<LRESULT>(s->pages[static_cast<size_t>(s->current)]->hwnd) : 0;
    case PSM_INDEXTOHWND:
        // wp is unsigned, so only the upper bound needs a check; a page not yet created gives
        // null.
        return wp < s->pages.size() ? reinterpret_cast<LRESULT>(s->pages[wp]->hwnd) : 0;
    case PSM_HWNDTOINDEX:
        return IndexOf(s, reinterpret_cast<HWND>(wp));
    // Pages are asked in index order, and the first nonzero answer is returned without asking the
    // pages after it.
    case PSM_QUERYSIBLINGS:
        for (auto& p : s->pages)
            if (p->hwnd && FindQuiet(p->hwnd))
                if (LRESULT r = SendMessageW(p->hwnd, PSM_QUERYSIBLINGS, wp, lp)) return r;
        return 0;
    case PSM_CANCELTOCLOSE:
        s->cancelToClose = true;
        return 0;
    case PSM_APPLY:
        // An Apply the page asked for passes FALSE as lParam, as the Apply button does.
        return Apply(s, false) ? TRUE : FALSE;
    case PSM_PRESSBUTTON:
        switch (wp) {
        case PSBTN_OK: SheetHost_Ok(h); break;
        case PSBTN_CANCEL: SheetHost_Cancel(h); break;
        case PSBTN_APPLYNOW: SheetHost_Apply(h); break;
        case PSBTN_HELP: SheetHost_Help(h); break;
        default: break;
        }
        return 0;
    case PSM_SETTITLEW:
        // Only a text pointer is kept, for SheetHost_Title; a resource id is ignored, and the
        // frame's window text stays as set at open.
        if (lp && !IS_INTRESOURCE(lp)) s->title = reinterpret_cast<LPCWSTR>(lp);
        return 0;
    case PSM_GETTABCONTROL:
    case PSM_RESTARTWINDOWS:
    case PSM_REBOOTSYSTEM:
        return 0;
    case WM_COMMAND:
        if (LOWORD(wp) == IDOK) SheetHost_Ok(h);
        else if (LOWORD(wp) == IDCANCEL) SheetHost_Cancel(h);
        return 0;
    case WM_HELP:
        return TRUE;
    default:
        return DefWindowProcW(h, msg, wp, lp);
    }
}

// A frame destroyed from outside ends the sheet as cancelled; no PSN_QUERYCANCEL or PSN_RESET is
// sent.
void SheetDestroyed(HWND h) {
    auto s = Sheet(h);
    if (s && !s->ending) End(s, false);
}

// The open sheets are collected under the lock but ended outside it: End runs page callbacks and
// the sheet function, which can reach HostCallback and so Sheet, and std::mutex cannot be locked
// twice by one thread.
void ResetSheets() {
    std::vector<std::shared_ptr<SheetData>> open;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        for (auto& [h, s] : g_sheets)
            if (!s->ending) open.push_back(s);
    }
    for (auto& s : open) End(s, false);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_sheets.clear();
    g_events.clear();
    g_refuseFrom = -1;
    Scripts_Clear(ScriptKind::Sheet);
}

}  // namespace winsim::ui

using namespace winsim;
using namespace winsim::ui;

namespace winsim {

// The sheet function gets PROPSHEETUI_REASON_INIT and adds its pages through HostCallback. Then it
// gets GET_INFO_HEADER for the title. The first page that creates is selected, and the frame is
// shown and pumped.
HWND SheetHost_Open(PFNPROPSHEETUI pfn, LPARAM lParam, HWND owner, LONG* initResult) {
    // -1 when the sheet function is never called.
    if (initResult) *initResult = -1;
    if (!pfn) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HWND frame = CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, u"#qm_propsheet", u"",
                                 WS_POPUP | WS_CAPTION | WS_SYSMENU, 100, 100, 420, 460, owner, nullptr, nullptr,
                                 nullptr);
    if (!frame) return nullptr;
    auto s = std::make_shared<SheetData>();
    s->hwnd = frame;
    s->pfn = pfn;
    s->lParam = lParam;
    s->open = true;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        s->refuseFrom = g_refuseFrom;
        g_sheets[frame] = s;
    }
    // Links the frame window to its sheet data.
    if (WindowPtr f = FindQuiet(frame)) f->sheet = s;
    s->info.cbSize = sizeof(PROPSHEETUI_INFO);
    s->info.Version = PROPSHEETUI_INFO_VERSION;
    s->info.Reason = PROPSHEETUI_REASON_INIT;
    s->info.hComPropSheet = frame;
    s->info.pfnComPropSheet = HostCallback;
    s->info.lParamInit = lParam;
    Event("INIT");
    LONG r = pfn(&s->info, lParam);
    if (initResult) *initResult = r;
    // A sheet function that returns a positive value but adds no page still fails; *initResult
    // keeps what it returned. End releases any pages and delivers REASON_DESTROY.
    if (r <= 0 || s->pages.empty()) {
        End(s, false);
        return nullptr;
    }
    PROPSHEETUI_INFO_HEADER hdr{};
    hdr.cbSize = sizeof(hdr);
    hdr.hWndParent = owner;
    s->info.Reason = PROPSHEETUI_REASON_GET_INFO_HEADER;
    Event("GET_INFO_HEADER");
    // The title is taken only when GET_INFO_HEADER returns a positive value with pTitle set;
    // PSUIHDRF_PROPTITLE appends " Properties".
    if (pfn(&s->info, reinterpret_cast<LPARAM>(&hdr)) > 0 && hdr.pTitle) {
        s->title = hdr.pTitle;
        if (hdr.Flags & PSUIHDRF_PROPTITLE) s->title += u" Properties";
    }
    SetWindowTextW(frame, s->title.c_str());
    // Pages whose creation fails are passed over; if none creates, the sheet still opens with
    // current at -1.
    for (int i = 0; i < static_cast<int>(s->pages.size()); ++i)
        if (Select(s, i, false)) break;
    ShowWindow(frame, SW_SHOW);
    Ui_Pump();
    return frame;
}

int SheetHost_PageCount(HWND sheet) {
    auto s = Sheet(sheet);
    return s ? static_cast<int>(s->pages.size()) : 0;
}

std::u16string SheetHost_PageTitle(HWND sheet, int index) {
    auto s = Sheet(sheet);
    if (!s || index < 0 || index >= static_cast<int>(s->pages.size())) return {};
    return s->pages[static_cast<size_t>(index)]->title;
}

std::u16string SheetHost_Title(HWND sheet) {
    auto s = Sheet(sheet);
    return s ? s->title : std::u16string();
}

HWND SheetHost_Page(HWND sheet, int index) {
    auto s = Sheet(sheet);
    if (!s || index < 0 || index >= static_cast<int>(s->pages.size())) return nullptr;
    HWND h = s->pages[static_cast<size_t>(index)]->hwnd;
    // Null both for a page not yet created and for one whose window is gone.
    return FindQuiet(h) ? h : nullptr;
}

int SheetHost_Current(HWND sheet) {
    auto s = Sheet(sheet);
    return s ? s->current : -1;
}

bool SheetHost_SelectPage(HWND sheet, int index) {
    auto s = Sheet(sheet);
    return s && Select(s, index, true);
}

bool SheetHost_Apply(HWND sheet) {
    auto s = Sheet(sheet);
    return s && Apply(s, false);
}

// The sheet ends with ok only when no page refuses the Apply; otherwise it stays open and false is
// returned.
bool SheetHost_Ok(HWND sheet) {
    auto s = Sheet(sheet);
    if (!s || !Apply(s, true)) return false;
    End(s, true);
    return true;
}

// Only the current page is asked through PSN_QUERYCANCEL, and nonzero keeps the sheet open. Each
// created page then gets PSN_RESET with FALSE before the sheet ends as cancelled.
bool SheetHost_Cancel(HWND sheet) {
    auto s = Sheet(sheet);
    if (!s || !s->open) return false;
    HWND cur = s->current >= 0 ? s->pages[static_cast<size_t>(s->current)]->hwnd : nullptr;
    if (cur && NotifyPage(s, cur, PSN_QUERYCANCEL, 0) != 0) return false;
    for (auto& p : s->pages)
        if (p->hwnd && FindQuiet(p->hwnd)) NotifyPage(s, p->hwnd, PSN_RESET, FALSE);
    End(s, false);
    return true;
}

// Only the current page is told, and only when it set PSP_HASHELP.
bool SheetHost_Help(HWND sheet) {
    auto s = Sheet(sheet);
    if (!s || !s->open || s->current < 0) return false;
    Page& p = *s->pages[static_cast<size_t>(s->current)];
    if (!(p.psp.dwFlags & PSP_HASHELP)) return false;
    NotifyPage(s, p.hwnd, PSN_HELP, 0);
    Ui_Pump();
    return true;
}

// -1 when the sheet is unknown or closed; otherwise whatever the sheet function returns for
// REASON_SET_RESULT, with hSetResult being the frame.
LONG SheetHost_SendSetResult(HWND sheet, LRESULT result) {
    auto s = Sheet(sheet);
    if (!s || !s->open) return -1;
    SETRESULT_INFO sri{};
    sri.cbSize = sizeof(sri);
    sri.hSetResult = sheet;
    sri.Result = result;
    s->info.Reason = PROPSHEETUI_REASON_SET_RESULT;
    Event("SET_RESULT");
    return s->pfn(&s->info, reinterpret_cast<LPARAM>(&sri));
}

bool SheetHost_IsChanged(HWND sheet, int index) {
    auto s = Sheet(sheet);
    return s && index >= 0 && index < static_cast<int>(s->pages.size()) &&
           s->pages[static_cast<size_t>(index)]->changed;
}

bool SheetHost_ApplyEnabled(HWND sheet) {
    auto s = Sheet(sheet);
    return s && s->applyEnabled;
}

LONG_PTR SheetHost_Result(HWND sheet) {
    auto s = Sheet(sheet);
    return s ? s->result : CPSUI_CANCEL;
}

bool SheetHost_IsOpen(HWND sheet) {
    auto s = Sheet(sheet);
    return s && s->open;
}

// Applies to sheets opened afterwards; -1 lifts the limit, and ResetSheets restores -1.
void SheetHost_RefusePagesFrom(int n) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_refuseFrom = n;
}

void SheetHost_Script(std::function<void(HWND)> script) { ui::Scripts_Push(ui::ScriptKind::Sheet, std::move(script)); }

std::vector<SheetHostEvent> SheetHost_Events() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_events;
}

void SheetHost_ClearEvents() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_events.clear();
}

}  // namespace winsim

extern "C" {

// Runs a sheet to the end: it opens the sheet, plays the queued sheet script, pumps, then cancels
// whatever is still open. It returns 1 even for a cancelled sheet, and ERR_CPSUI_GETLASTERROR only
// when the sheet never opened. *pResult holds CPSUI_CANCEL until the stored result is read.
LONG CommonPropertySheetUIW(HWND owner, PFNPROPSHEETUI pfn, LPARAM lParam, LPDWORD pResult) {
    if (pResult) *pResult = CPSUI_CANCEL;
    HWND sheet = SheetHost_Open(pfn, lParam, owner, nullptr);
    if (!sheet) return ERR_CPSUI_GETLASTERROR;
    std::function<void(HWND)> script = ui::Scripts_Take(ui::ScriptKind::Sheet);
    if (script) ui::Scripts_Run(script, sheet);
    Ui_Pump();
    if (SheetHost_IsOpen(sheet) && !SheetHost_Cancel(sheet)) {
        // A page that keeps refusing to be cancelled: the sheet closes anyway.
        if (auto s = Sheet(sheet)) End(s, false);
    }
    // Read after End; the sheet's entry is still in g_sheets, so the stored result is found.
    if (pResult) *pResult = static_cast<DWORD>(SheetHost_Result(sheet));
    return 1;
}

// Only the structure's size is checked.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* icc) {
    return (icc && icc->dwSize == sizeof(INITCOMMONCONTROLSEX)) ? TRUE : FALSE;
}

void InitCommonControls(void) {}

struct _PSP {
    PROPSHEETPAGEW psp;
};

// A heap copy of at most dwSize bytes, given PSPCB_ADDREF; DestroyPropertySheetPage gives
// PSPCB_RELEASE and frees it.
HPROPSHEETPAGE CreatePropertySheetPageW(LPCPROPSHEETPAGEW psp) {
    if (!psp || psp->dwSize < PROPSHEETPAGEW_V1_SIZE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* p = new _PSP{};
    std::memcpy(&p->psp, psp, std::min<size_t>(psp->dwSize, sizeof(PROPSHEETPAGEW)));
    if ((p->psp.dwFlags & PSP_USECALLBACK) && p->psp.pfnCallback) p->psp.pfnCallback(nullptr, PSPCB_ADDREF, &p->psp);
    return p;
}

BOOL DestroyPropertySheetPage(HPROPSHEETPAGE page) {
    if (!page) return FALSE;
    if ((page->psp.dwFlags & PSP_USECALLBACK) && page->psp.pfnCallback)
        page->psp.pfnCallback(nullptr, PSPCB_RELEASE, &page->psp);
    delete page;
    return TRUE;
}

}  // extern "C"
