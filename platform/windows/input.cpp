// Mouse input at points (through the queue), the window under a point,
// mouse capture and leave tracking, dialog groups, the system menu, and the
// user32 drawing helpers (DrawTextW, DrawEdge, DrawFocusRect), which also
// keep a record of their calls for tests.
#include <algorithm>
#include <map>

#include "../gdi/bitmaps.h"
#include "../gdi/dcstate.h"
#include "../gdi/draw.h"
#include "../gdi/fontobj.h"
#include "../gdi/raster.h"
#include "../kernel/kernel.h"
#include "internal.h"
#include "uidriver.h"

namespace winsim::ui {
namespace {

// Guards the capture, leave tracking, held button, system menus and draw records below. Record
// reads the DC state before taking it and holds it only for the push.
std::mutex g_inputMutex;
// The window that gets mouse input wherever the point is. GetCapture forgets it once its window is
// gone.
HWND g_capture = nullptr;
HWND g_tracked = nullptr;  // TME_LEAVE requested for this window
// Set by a left press or double click and cleared by a left release in Ui_Mouse. It supplies
// MK_LBUTTON to every posted mouse message, so a move after a press reports the button as held.
bool g_leftHeld = false;
// A window appears here after its first GetSystemMenu. A window that is absent has never had its
// menu asked for.
std::map<HWND, std::map<UINT, UINT>> g_systemMenus;  // item states (MF_GRAYED...) per window
// DrawTextW, DrawEdge and DrawFocusRect each add one entry per call, and DrawIcon adds one when it
// succeeds. Ui_DrawRecords reads them; Ui_ClearDrawRecords and ResetInput empty them.
std::vector<DrawRecord> g_drawRecords;

// A system menu handle is the window handle plus this offset, and EnableMenuItem subtracts it to
// find the window again; no menu object is ever made.
constexpr ULONG_PTR kMenuBase = 0x5E000000;

// A window counts only when it and every ancestor reached through parent carry WS_VISIBLE. The
// walk ends at the first parent that no longer resolves.
bool Visible(const WindowPtr& w) {
    for (WindowPtr p = w; p; p = FindQuiet(p->parent))
        if (!(p->style & WS_VISIBLE)) return false;
    return true;
}

RECT ScreenRect(HWND h) {
    RECT r{};
    GetWindowRect(h, &r);
    return r;
}

// Half-open test: a point at x == r.right or y == r.bottom lies outside.
bool Contains(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// The deepest visible child under the point; children earlier in the list
// lie above later ones.
HWND Deepest(HWND h, POINT p) {
    WindowPtr w = FindQuiet(h);
    if (!w) return nullptr;
    // The first child in the list that is visible and contains the point wins, and the search goes
    // down into it. Children that no longer resolve are skipped.
    for (HWND c : w->children) {
        WindowPtr k = FindQuiet(c);
        if (k && (k->style & WS_VISIBLE) && Contains(ScreenRect(c), p)) return Deepest(c, p);
    }
    return h;
}

// Colour, transparency and underline come from the DC's state at the moment of the call. A DC
// without state leaves them at DrawRecord's defaults.
void Record(const char* what, HDC dc, const RECT& r, std::u16string text = u"") {
    DrawRecord rec;
    rec.what = what;
    rec.window = Display_Window(dc);
    rec.rect = r;
    rec.text = std::move(text);
    if (DcState* s = Dc_State(dc)) {
        rec.color = s->textColor;
        rec.transparent = s->bkMode == TRANSPARENT;
        LOGFONTW lf{};
        // True only when the DC has a font selected, its LOGFONTW can be read and lfUnderline is
        // set.
        rec.underline = s->font && Font_LogFont(s->font, &lf) && lf.lfUnderline;
    }
    std::lock_guard<std::mutex> lock(g_inputMutex);
    g_drawRecords.push_back(std::move(rec));
}

// Draws a one-pixel outline just inside r. The bottom and right strips are filled last, so they
// take the top-right and bottom-left corners. For example, with r {0,0,4,3} the top strip is
// {0,0,4,1} and the right strip is {3,0,4,3}.
void Frame(HDC dc, const RECT& r, COLORREF topLeft, COLORREF bottomRight) {
    RECT edges[4] = {{r.left, r.top, r.right, r.top + 1},
                     {r.left, r.top, r.left + 1, r.bottom},
                     {r.left, r.bottom - 1, r.right, r.bottom},
                     {r.right - 1, r.top, r.right, r.bottom}};
    for (int i = 0; i < 4; ++i) {
        // Each edge gets a brush of its own, deleted as soon as it has filled.
        HBRUSH b = CreateSolidBrush(i < 2 ? topLeft : bottomRight);
        FillRect(dc, &edges[i], b);
        DeleteObject(b);
    }
}

}  // namespace

// Returns the input state to empty: no capture, no tracked window, no held button, no system
// menus, no draw records.
void ResetInput() {
    std::lock_guard<std::mutex> lock(g_inputMutex);
    g_capture = nullptr;
    g_tracked = nullptr;
    g_leftHeld = false;
    g_systemMenus.clear();
    g_drawRecords.clear();
}

// False for a window whose system menu was never requested, or for an id it lacks. True when the
// stored state carries MF_GRAYED or MF_DISABLED.
bool SystemMenuItemGrayed(HWND h, UINT id) {
    std::lock_guard<std::mutex> lock(g_inputMutex);
    auto it = g_systemMenus.find(h);
    if (it == g_systemMenus.end()) return false;
    auto item = it->second.find(id);
    return item != it->second.end() && (item->second & (MF_GRAYED | MF_DISABLED));
}

}  // namespace winsim::ui

using namespace winsim;
using namespace winsim::ui;

extern "C" {

HWND WindowFromPoint(POINT p) {
    // The most recent visible top-level window under the point lies on top.
    std::vector<WindowPtr> all = AllWindows();
    // Larger handles are tried first. Only windows without a parent are candidates, and the first
    // visible one containing the point is searched for its deepest child.
    std::sort(all.begin(), all.end(), [](const WindowPtr& a, const WindowPtr& b) { return a->handle > b->handle; });
    for (const WindowPtr& w : all)
        if (!w->parent && Visible(w) && Contains(ScreenRect(w->handle), p)) return Deepest(w->handle, p);
    return nullptr;
}

// A handle that doesn't resolve clears the capture. The previous capture is returned either way.
HWND SetCapture(HWND h) {
    std::lock_guard<std::mutex> lock(g_inputMutex);
    HWND old = g_capture;
    g_capture = FindQuiet(h) ? h : nullptr;
    return old;
}

BOOL ReleaseCapture(void) {
    std::lock_guard<std::mutex> lock(g_inputMutex);
    g_capture = nullptr;
    return TRUE;
}

HWND GetCapture(void) {
    std::lock_guard<std::mutex> lock(g_inputMutex);
    // Drops a capture whose window was destroyed since SetCapture, so callers never receive a dead
    // handle.
    if (g_capture && !FindQuiet(g_capture)) g_capture = nullptr;
    return g_capture;
}

// Only TME_LEAVE is kept, and for one window at a time. A new request replaces the tracked window,
// and TME_CANCEL clears it only when it names that window. Other flags are accepted without
// effect.
BOOL TrackMouseEvent(LPTRACKMOUSEEVENT tme) {
    if (!tme || tme->cbSize != sizeof(TRACKMOUSEEVENT) || !FindQuiet(tme->hwndTrack)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(g_inputMutex);
    if (tme->dwFlags & TME_CANCEL) {
        if ((tme->dwFlags & TME_LEAVE) && g_tracked == tme->hwndTrack) g_tracked = nullptr;
        return TRUE;
    }
    if (tme->dwFlags & TME_LEAVE) g_tracked = tme->hwndTrack;
    return TRUE;
}

// Returns ctl itself when no other control of its group is visible and enabled. Returns null when
// the dialog or the control can't be found.
HWND GetNextDlgGroupItem(HWND dlg, HWND ctl, BOOL previous) {
    WindowPtr d = Find(dlg);
    if (!d) return nullptr;
    const std::vector<HWND>& kids = d->children;
    auto at = std::find(kids.begin(), kids.end(), ctl);
    if (at == kids.end()) return nullptr;
    // The group: from the last WS_GROUP at or before the control to the next one.
    size_t i = static_cast<size_t>(at - kids.begin());
    size_t start = i;
    // The walk stops at index 0 even without WS_GROUP there, so the first child always opens a
    // group.
    while (start > 0) {
        WindowPtr k = FindQuiet(kids[start]);
        if (k && (k->style & WS_GROUP)) break;
        --start;
    }
    // The walk begins past the control, so the control's own WS_GROUP doesn't close its group. end
    // is exclusive.
    size_t end = i + 1;
    while (end < kids.size()) {
        WindowPtr k = FindQuiet(kids[end]);
        if (k && (k->style & WS_GROUP)) break;
        ++end;
    }
    const size_t n = end - start;
    for (size_t step = 1; step < n; ++step) {
        // Cycles through the group starting beside the control. For example, with start 2, end 6
        // (n 4) and the control at 3, forward visits 4, 5, 2 and backward visits 2, 5, 4.
        size_t j = previous ? start + (i - start + n - step) % n : start + (i - start + step) % n;
        WindowPtr k = FindQuiet(kids[j]);
        if (k && (k->style & WS_VISIBLE) && !(k->style & WS_DISABLED)) return kids[j];
    }
    return ctl;
}

// The first call for a window, and every revert, fills its menu with the six standard commands
// enabled. A revert then returns null; otherwise the encoded handle is returned.
HMENU GetSystemMenu(HWND h, BOOL revert) {
    WindowPtr w = Find(h);
    if (!w) return nullptr;
    std::lock_guard<std::mutex> lock(g_inputMutex);
    auto& items = g_systemMenus[h];
    if (revert || items.empty()) {
        items.clear();
        for (UINT id : {SC_RESTORE, SC_MOVE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, SC_CLOSE}) items[id] = MF_ENABLED;
        if (revert) return nullptr;
    }
    return reinterpret_cast<HMENU>(kMenuBase + reinterpret_cast<ULONG_PTR>(h));
}

// Returns -1 for an unknown menu, for MF_BYPOSITION, or for an id not in the menu. Otherwise it
// keeps only the MF_GRAYED and MF_DISABLED bits of flags and returns the previous state.
UINT EnableMenuItem(HMENU menu, UINT id, UINT flags) {
    HWND h = reinterpret_cast<HWND>(reinterpret_cast<ULONG_PTR>(menu) - kMenuBase);
    std::lock_guard<std::mutex> lock(g_inputMutex);
    auto it = g_systemMenus.find(h);
    if (it == g_systemMenus.end() || (flags & MF_BYPOSITION)) return static_cast<UINT>(-1);
    auto item = it->second.find(id);
    if (item == it->second.end()) return static_cast<UINT>(-1);
    UINT old = item->second;
    item->second = flags & (MF_GRAYED | MF_DISABLED);
    return old;
}

// Always draws one line. A negative count means the text ends at its NUL. Only DT_CENTER,
// DT_RIGHT, and DT_VCENTER together with DT_SINGLELINE move the origin. The result is the text
// height. Example: a rect 100 wide and an extent of 40 give x = left + 30 under DT_CENTER.
int DrawTextW(HDC dc, LPCWSTR text, int count, LPRECT r, UINT format) {
    if (!dc || !text || !r) return 0;
    std::u16string s = count < 0 ? std::u16string(text) : std::u16string(text, static_cast<size_t>(count));
    Record("text", dc, *r, s);
    SIZE size{0, 0};
    GetTextExtentPoint32W(dc, s.c_str(), static_cast<int>(s.size()), &size);
    int x = r->left, y = r->top;
    if (format & DT_CENTER) x = r->left + (r->right - r->left - size.cx) / 2;
    else if (format & DT_RIGHT) x = r->right - size.cx;
    if ((format & DT_SINGLELINE) && (format & DT_VCENTER)) y = r->top + (r->bottom - r->top - size.cy) / 2;
    TextOutW(dc, x, y, s.c_str(), static_cast<int>(s.size()));
    return size.cy;
}

BOOL DrawEdge(HDC dc, LPRECT r, UINT edge, UINT flags) {
    if (!dc || !r) return FALSE;
    // Only the full BF_RECT case draws anything; partial border flags just record the call.
    Record(edge == EDGE_SUNKEN ? "edge sunken" : edge == EDGE_RAISED ? "edge raised" : "edge", dc, *r);
    if ((flags & BF_RECT) == BF_RECT) {
        bool sunken = edge == EDGE_SUNKEN;
        // EDGE_SUNKEN puts the shadow colour at top-left and the highlight at bottom-right; every
        // other edge value gets the reverse.
        Frame(dc, *r, sunken ? GetSysColor(COLOR_BTNSHADOW) : GetSysColor(COLOR_BTNHIGHLIGHT),
              sunken ? GetSysColor(COLOR_BTNHIGHLIGHT) : GetSysColor(COLOR_BTNSHADOW));
    }
    return TRUE;
}

BOOL DrawFocusRect(HDC dc, const RECT* r) {
    if (!dc || !r) return FALSE;
    Record("focus", dc, *r);
    // The focus outline is a solid black one-pixel frame.
    Frame(dc, *r, RGB(0, 0, 0), RGB(0, 0, 0));
    return TRUE;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
    const int cx = GetSystemMetrics(SM_CXICON), cy = GetSystemMetrics(SM_CYICON);
    // Drawn at the system icon size, and recorded only when DrawIconEx succeeds.
    if (!DrawIconEx(dc, x, y, icon, cx, cy, 0, nullptr, DI_NORMAL)) return FALSE;
    Record("icon", dc, RECT{x, y, x + cx, y + cy});
    return TRUE;
}

}  // extern "C"

namespace winsim {

POINT Ui_CenterOf(HWND h) {
    RECT r = ScreenRect(h);
    // Integer midpoint: left 10 and right 21 give x 15.
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// Returns false when no enabled target exists. The queue is pumped whether or not a message was
// posted.
bool Ui_Mouse(UINT message, POINT screen) {
    SetCursorPos(screen.x, screen.y);
    HWND under = WindowFromPoint(screen);
    HWND tracked;
    {
        std::lock_guard<std::mutex> lock(g_inputMutex);
        tracked = g_tracked;
        // Tracking is cleared under the lock before the post, so one TME_LEAVE request yields at
        // most one WM_MOUSELEAVE.
        if (tracked && tracked != under) g_tracked = nullptr;
    }
    // Leaving a tracked window: WM_MOUSELEAVE to it, once.
    if (tracked && tracked != under && FindQuiet(tracked)) PostMessageW(tracked, WM_MOUSELEAVE, 0, 0);
    HWND target = GetCapture();
    if (!target) target = under;
    // A disabled window's input goes to its parent.
    while (target && !IsWindowEnabled(target)) target = GetParent(target);
    // The climb reached a window without a parent, so the message is dropped.
    if (!target) {
        Ui_Pump();
        return false;
    }
    if (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK) g_leftHeld = true;
    if (message == WM_LBUTTONUP) g_leftHeld = false;
    POINT client = screen;
    ScreenToClient(target, &client);
    WPARAM keys = g_leftHeld ? MK_LBUTTON : 0;
    // Client coordinates are packed as 16-bit words; a receiver that reads them as signed shorts
    // recovers negative positions.
    PostMessageW(target, message, keys, MAKELPARAM(static_cast<WORD>(client.x), static_cast<WORD>(client.y)));
    Ui_Pump();
    return true;
}

bool Ui_MouseClick(HWND h, bool twice) {
    // Held for the whole click, so scripts queued before it live only as long as this action.
    ui::PersonAction action;
    POINT p = Ui_CenterOf(h);
    // Move, press and release at the centre, stopping at the first message that finds no target.
    // With twice, a double click and a second release follow.
    bool ok = Ui_Mouse(WM_MOUSEMOVE, p) && Ui_Mouse(WM_LBUTTONDOWN, p) && Ui_Mouse(WM_LBUTTONUP, p);
    if (ok && twice) ok = Ui_Mouse(WM_LBUTTONDBLCLK, p) && Ui_Mouse(WM_LBUTTONUP, p);
    return ok;
}

// -1 when the menu or the item is absent; otherwise the stored state bits.
int Ui_SystemMenuState(HWND h, UINT id) {
    std::lock_guard<std::mutex> lock(g_inputMutex);
    auto it = g_systemMenus.find(h);
    if (it == g_systemMenus.end()) return -1;
    auto item = it->second.find(id);
    return item == it->second.end() ? -1 : static_cast<int>(item->second);
}

std::vector<DrawRecord> Ui_DrawRecords() {
    std::lock_guard<std::mutex> lock(g_inputMutex);
    // Returns a copy, so callers can read it while drawing goes on.
    return g_drawRecords;
}

void Ui_ClearDrawRecords() {
    std::lock_guard<std::mutex> lock(g_inputMutex);
    g_drawRecords.clear();
}

}  // namespace winsim
