// Windows and their handles, window classes, messages (sent and posted),
// focus, timers and the window calls that read and change a window's state.
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <set>
#include <atomic>
#include <chrono>
#include <functional>

#include "../base/text.h"
#include "../kernel/kernel.h"
#include "dialogtext.h"
#include "../machine/machine.h"
#include "internal.h"
#include "uidriver.h"

namespace winsim::ui {
namespace {

struct ClassInfo {
    std::u16string name;
    WNDPROC proc = nullptr;
    int cbWndExtra = 0;
    HCURSOR cursor = nullptr;
    HICON icon = nullptr;
    HINSTANCE instance = nullptr;
    Kind kind = Kind::Generic;
    ATOM atom = 0;
};

std::recursive_mutex g_mutex;
std::map<HWND, WindowPtr> g_windows;
ULONG_PTR g_nextHandle = 0x10010;
std::map<std::u16string, ClassInfo> g_classes;  // by lower-case name
ATOM g_nextAtom = 0xC000;
thread_local HWND t_focus = nullptr;
thread_local HWND t_active = nullptr;
HCURSOR g_cursor = nullptr;
POINT g_cursorPos{0, 0};
std::set<HDC> g_displayDcs;
std::map<HDC, HWND> g_dcWindows;
ULONG_PTR g_nextDisplayDc = 0x7D0000;
int g_displayDpi = 96;

struct Posted {
    MSG msg;
    DWORD thread;
};
std::mutex g_queueMutex;
std::condition_variable g_queueCv;
std::deque<Posted> g_queue;

struct Timer {
    HWND hwnd;
    UINT_PTR id;
    UINT elapse;
    ULONGLONG due;
    TIMERPROC proc;
    DWORD thread;
};
std::vector<Timer> g_timers;
UINT_PTR g_nextTimerId = 0x7FFF0000;

void AddBuiltin(const char16_t* name, WNDPROC proc, Kind kind, int extra = 0) {
    ClassInfo c;
    c.name = name;
    c.proc = proc;
    c.kind = kind;
    c.cbWndExtra = extra;
    c.atom = g_nextAtom++;
    g_classes[ToLower(name)] = c;
}

void EnsureClasses() {
    if (!g_classes.empty()) return;
    AddBuiltin(u"#32770", DialogProc, Kind::Dialog, DLGWINDOWEXTRA);
    AddBuiltin(u"Button", ButtonProc, Kind::Button);
    AddBuiltin(u"Edit", EditProc, Kind::Edit);
    AddBuiltin(u"Static", StaticProc, Kind::Static);
    AddBuiltin(u"ComboBox", ComboProc, Kind::ComboBox);
    AddBuiltin(u"ListBox", ListProc, Kind::ListBox);
    AddBuiltin(u"msctls_updown32", UpDownProc, Kind::UpDown);
    AddBuiltin(u"tooltips_class32", TooltipProc, Kind::Tooltip);
    AddBuiltin(u"msctls_progress32", ProgressProc, Kind::Progress);
    AddBuiltin(u"SysListView32", ListViewProc, Kind::ListView);
    AddBuiltin(u"SysLink", SysLinkProc, Kind::Static);
    AddBuiltin(u"#qm_propsheet", SheetProc, Kind::Sheet);
}

const ClassInfo* FindClass(LPCWSTR name) {
    EnsureClasses();
    if (!name) return nullptr;
    if (IS_INTRESOURCE(name)) {
        ATOM a = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name));
        for (auto& [k, c] : g_classes)
            if (c.atom == a) return &c;
        return nullptr;
    }
    auto it = g_classes.find(ToLower(name));
    return it == g_classes.end() ? nullptr : &it->second;
}

HWND Root(HWND h) {
    WindowPtr w = FindQuiet(h);
    while (w && w->parent) {
        WindowPtr p = FindQuiet(w->parent);
        if (!p) break;
        w = p;
    }
    return w ? w->handle : nullptr;
}

bool IsAncestor(HWND ancestor, HWND h) {
    for (WindowPtr w = FindQuiet(h); w; w = FindQuiet(w->parent))
        if (w->handle == ancestor) return true;
    return false;
}

void Unlink(const WindowPtr& w) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (WindowPtr p = FindQuiet(w->parent)) {
        auto& c = p->children;
        c.erase(std::remove(c.begin(), c.end(), w->handle), c.end());
    }
    g_windows.erase(w->handle);
}

void DestroyTree(HWND h) {
    WindowPtr w = FindQuiet(h);
    if (!w || w->destroyed) return;
    // Owned windows go first, then the window itself (WM_DESTROY parent
    // first, children after), then WM_NCDESTROY.
    std::vector<HWND> owned;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        for (auto& [hh, o] : g_windows)
            if (o->owner == h && !o->destroyed) owned.push_back(hh);
    }
    for (HWND o : owned) DestroyTree(o);
    if (t_focus && IsAncestor(h, t_focus)) t_focus = nullptr;
    if (t_active == h) t_active = nullptr;
    SendMessageW(h, WM_DESTROY, 0, 0);
    std::vector<HWND> kids = w->children;
    for (HWND k : kids) DestroyTree(k);
    SendMessageW(h, WM_NCDESTROY, 0, 0);
    w->destroyed = true;
    DropTimersFor(h);
    DropMessagesFor(h);
    if (w->kind == Kind::Sheet) SheetDestroyed(h);
    if (!w->parent) Desktop_Withdraw(h);
    Unlink(w);
}

}  // namespace

WindowPtr FindQuiet(HWND h) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    auto it = g_windows.find(h);
    if (it == g_windows.end() || it->second->destroyed) return nullptr;
    return it->second;
}

WindowPtr Find(HWND h) {
    WindowPtr w = FindQuiet(h);
    if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return w;
}

std::vector<WindowPtr> AllWindows() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    std::vector<WindowPtr> out;
    for (auto& [h, w] : g_windows)
        if (!w->destroyed) out.push_back(w);
    return out;
}

void Notify(HWND control, UINT code) {
    WindowPtr w = FindQuiet(control);
    if (!w || !w->parent) return;
    SendMessageW(w->parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(w->id), code), reinterpret_cast<LPARAM>(control));
}

SIZE DialogBaseUnits() {
    const DialogTextMetrics& m = DialogText_Metrics();
    // Without a readable face, the units of "MS Shell Dlg" 8 pt on Windows.
    return m.averageWidth > 0 && m.height > 0 ? SIZE{m.averageWidth, m.height} : SIZE{6, 13};
}

RECT DialogUnitsToPixels(int x, int y, int cx, int cy) {
    // As Windows maps a template: each value on its own, rounded (MulDiv).
    const SIZE base = DialogBaseUnits();
    auto map = [](int v, LONG unit, int per) {
        const long long n = static_cast<long long>(v) * unit;
        return static_cast<LONG>(n >= 0 ? (n + per / 2) / per : -((-n + per / 2) / per));
    };
    RECT r;
    r.left = map(x, base.cx, 4);
    r.top = map(y, base.cy, 8);
    r.right = r.left + map(cx, base.cx, 4);
    r.bottom = r.top + map(cy, base.cy, 8);
    return r;
}

std::atomic<bool (*)(MSG*)> g_preDispatch{nullptr};

// The dialog manager's keys, for a key message that reached a window of a
// dialog: Enter is the default button (IDOK), Esc is Cancel, Space released
// over a push button clicks it, and Alt+F4 closes the top-level window.
bool DialogKey(const MSG& m) {
    if (m.message != WM_KEYDOWN && m.message != WM_KEYUP && m.message != WM_SYSKEYDOWN) return false;
    HWND root = Root(m.hwnd);
    WindowPtr top = FindQuiet(root);
    if (!top) return false;
    if (m.message == WM_SYSKEYDOWN) {
        if (m.wParam != VK_F4) return false;
        if (SystemMenuItemGrayed(root, SC_CLOSE)) return true;  // Close greyed: Alt+F4 does nothing
        SendMessageW(root, WM_SYSCOMMAND, SC_CLOSE, 0);
        return true;
    }
    if (top->kind != Kind::Dialog) return false;
    if (m.message == WM_KEYDOWN && (m.wParam == VK_RETURN || m.wParam == VK_ESCAPE)) {
        int id = m.wParam == VK_RETURN ? IDOK : IDCANCEL;
        HWND button = nullptr;
        for (HWND c : top->children)
            if (WindowPtr k = FindQuiet(c); k && k->id == id) button = c;
        SendMessageW(root, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
        return true;
    }
    if (m.message == WM_KEYUP && m.wParam == VK_SPACE) {
        WindowPtr w = FindQuiet(m.hwnd);
        if (w && w->kind == Kind::Button) {
            DWORD type = w->style & BS_TYPEMASK;
            if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type == BS_OWNERDRAW) {
                SendMessageW(m.hwnd, BM_CLICK, 0, 0);
                return true;
            }
        }
    }
    return false;
}

void PumpThread(DWORD thread) {
    for (int guard = 0; guard < 100000; ++guard) {
        MSG m;
        if (!PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) return;
        (void)thread;
        if (m.message == WM_QUIT) {
            // Leave WM_QUIT for a message loop of the program.
            PostQuitMessage(static_cast<int>(m.wParam));
            return;
        }
        // As the framework's loop: the pre-translation walk first, then the
        // dialog manager, then the window.
        if (auto hook = g_preDispatch.load(); hook && hook(&m)) continue;
        if (DialogKey(m)) continue;
        DispatchMessageW(&m);
    }
}

void DropMessagesFor(HWND h) {
    std::lock_guard<std::mutex> lock(g_queueMutex);
    g_queue.erase(std::remove_if(g_queue.begin(), g_queue.end(), [h](const Posted& p) { return p.msg.hwnd == h; }),
                  g_queue.end());
}

void DropTimersFor(HWND h) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_timers.erase(std::remove_if(g_timers.begin(), g_timers.end(), [h](const Timer& t) { return t.hwnd == h; }),
                   g_timers.end());
}

HWND Display_Window(HDC dc) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    auto it = g_dcWindows.find(dc);
    return it == g_dcWindows.end() ? nullptr : it->second;
}

void ResetQueues() {
    {
        std::lock_guard<std::mutex> lock(g_queueMutex);
        g_queue.clear();
    }
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_timers.clear();
}

}  // namespace winsim::ui

using namespace winsim;
using namespace winsim::ui;

extern "C" {

ATOM RegisterClassExW(const WNDCLASSEXW* wc) {
    if (!wc || wc->cbSize != sizeof(WNDCLASSEXW) || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) ||
        !wc->lpfnWndProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    EnsureClasses();
    std::u16string key = ToLower(wc->lpszClassName);
    if (g_classes.count(key)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    ClassInfo c;
    c.name = wc->lpszClassName;
    c.proc = wc->lpfnWndProc;
    c.cbWndExtra = std::max(0, wc->cbWndExtra);
    c.cursor = wc->hCursor;
    c.icon = wc->hIcon;
    c.instance = wc->hInstance;
    c.atom = g_nextAtom++;
    g_classes[key] = c;
    return c.atom;
}

BOOL GetClassInfoW(HINSTANCE, LPCWSTR name, LPWNDCLASSW out) {
    if (!name || !out || IS_INTRESOURCE(name)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    EnsureClasses();
    auto it = g_classes.find(ToLower(name));
    if (it == g_classes.end()) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    const ClassInfo& c = it->second;
    *out = WNDCLASSW{};
    out->lpfnWndProc = c.proc;
    out->cbWndExtra = c.cbWndExtra;
    out->hInstance = c.instance;
    out->hIcon = c.icon;
    out->hCursor = c.cursor;
    out->lpszClassName = c.name.c_str();
    return TRUE;
}

ATOM RegisterClassW(const WNDCLASSW* wc) {
    if (!wc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    WNDCLASSEXW ex{};
    ex.cbSize = sizeof(ex);
    ex.style = wc->style;
    ex.lpfnWndProc = wc->lpfnWndProc;
    ex.cbClsExtra = wc->cbClsExtra;
    ex.cbWndExtra = wc->cbWndExtra;
    ex.hInstance = wc->hInstance;
    ex.hIcon = wc->hIcon;
    ex.hCursor = wc->hCursor;
    ex.hbrBackground = wc->hbrBackground;
    ex.lpszMenuName = wc->lpszMenuName;
    ex.lpszClassName = wc->lpszClassName;
    return RegisterClassExW(&ex);
}

BOOL UnregisterClassW(LPCWSTR name, HINSTANCE) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    const ClassInfo* c = FindClass(name);
    if (!c || c->kind != Kind::Generic) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    for (auto& [h, w] : g_windows)
        if (!w->destroyed && EqualsNoCase(w->className, c->name)) {
            SetLastError(ERROR_CLASS_HAS_WINDOWS);
            return FALSE;
        }
    g_classes.erase(ToLower(c->name));
    return TRUE;
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int cx, int cy,
                     HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    ClassInfo cls;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        const ClassInfo* c = FindClass(className);
        if (!c) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        cls = *c;
    }
    if (parent && !FindQuiet(parent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if ((style & WS_CHILD) && !parent) {
        SetLastError(ERROR_TLW_WITH_WSCHILD);
        return nullptr;
    }
    auto w = std::make_shared<Window>();
    w->kind = cls.kind;
    w->className = cls.name;
    w->proc = cls.proc;
    w->style = style;
    w->exStyle = exStyle;
    w->instance = instance;
    w->threadId = GetCurrentThreadId();
    w->cursor = cls.cursor;
    w->extra.assign(static_cast<size_t>(cls.cbWndExtra), 0);
    if (style & WS_CHILD) {
        w->parent = parent;
        w->id = reinterpret_cast<LONG_PTR>(menu);
    } else {
        w->owner = parent ? Root(parent) : nullptr;
    }
    if (x == CW_USEDEFAULT) x = 0, y = 0;
    if (cx == CW_USEDEFAULT) cx = 100, cy = 100;
    w->rect = {x, y, x + std::max(0, cx), y + std::max(0, cy)};
    if (windowName && !IS_INTRESOURCE(windowName)) w->text = windowName;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        w->handle = reinterpret_cast<HWND>(g_nextHandle);
        g_nextHandle += 2;
        g_windows[w->handle] = w;
        if (WindowPtr p = FindQuiet(w->parent)) p->children.push_back(w->handle);
    }
    HWND h = w->handle;
    if (w->kind == Kind::Edit || w->kind == Kind::ComboBox) w->limit = 0x7FFE;
    if (w->kind == Kind::Button && (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) w->pushed = 0;
    CREATESTRUCTW cs{};
    cs.lpCreateParams = param;
    cs.hInstance = instance;
    cs.hMenu = menu;
    cs.hwndParent = parent;
    cs.cx = cx;
    cs.cy = cy;
    cs.x = x;
    cs.y = y;
    cs.style = static_cast<LONG>(style);
    cs.lpszName = windowName;
    cs.lpszClass = className;
    cs.dwExStyle = exStyle;
    if (!SendMessageW(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) ||
        SendMessageW(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyTree(h);
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    if (w->kind == Kind::UpDown && (style & UDS_AUTOBUDDY) && w->parent) {
        if (WindowPtr p = FindQuiet(w->parent)) {
            auto it = std::find(p->children.begin(), p->children.end(), h);
            if (it != p->children.begin()) w->buddy = *(it - 1);
        }
    }
    MeasureOwnerDrawn(h);
    if (!w->parent) Desktop_Publish(h);
    return h;
}

BOOL DestroyWindow(HWND h) {
    if (!Find(h)) return FALSE;
    DestroyTree(h);
    return TRUE;
}

BOOL IsWindow(HWND h) {
    if (Desktop_IsRemote(h)) {
        DWORD style;
        return Desktop_Style(h, &style) ? TRUE : FALSE;
    }
    return FindQuiet(h) ? TRUE : FALSE;
}

LRESULT DefWindowProcW(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    WindowPtr w = FindQuiet(h);
    if (!w) return 0;
    switch (msg) {
    case WM_NCCREATE:
        return TRUE;
    case WM_SETTEXT:
        w->text = lp ? reinterpret_cast<LPCWSTR>(lp) : u"";
        return TRUE;
    case WM_GETTEXT: {
        if (wp == 0 || !lp) return 0;
        auto* out = reinterpret_cast<LPWSTR>(lp);
        size_t n = std::min<size_t>(w->text.size(), wp - 1);
        std::memcpy(out, w->text.data(), n * sizeof(WCHAR));
        out[n] = 0;
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(w->text.size());
    case WM_SETFONT:
        w->font = reinterpret_cast<HFONT>(wp);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(w->font);
    case WM_CLOSE:
        DestroyWindow(h);
        return 0;
    case WM_SYSCOMMAND:
        if ((wp & 0xFFF0) == SC_CLOSE) SendMessageW(h, WM_CLOSE, 0, 0);
        else if ((wp & 0xFFF0) == SC_MINIMIZE) ShowWindow(h, SW_MINIMIZE);
        else if ((wp & 0xFFF0) == SC_RESTORE) ShowWindow(h, SW_RESTORE);
        return 0;
    case WM_HELP:
        // Goes up to the parent of a child window or the owner of a popup.
        if (w->parent) return SendMessageW(w->parent, msg, wp, lp);
        if (w->owner) return SendMessageW(w->owner, msg, wp, lp);
        return 0;
    case WM_SETCURSOR:
        if (w->cursor) SetCursor(w->cursor);
        return TRUE;
    default:
        return 0;
    }
}

LRESULT CallWindowProcW(WNDPROC proc, HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    return proc ? proc(h, msg, wp, lp) : 0;
}

LRESULT SendMessageW(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    WindowPtr w = Find(h);
    if (!w || !w->proc) return 0;
    if (msg == WM_COPYDATA) {
        // The receiver gets its own copy, valid for the call, as the system
        // copies it into the receiving process.
        const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lp);
        if (!cds) return 0;
        std::vector<BYTE> data;
        if (cds->lpData)
            data.assign(static_cast<const BYTE*>(cds->lpData), static_cast<const BYTE*>(cds->lpData) + cds->cbData);
        COPYDATASTRUCT copy{cds->dwData, cds->cbData, cds->lpData ? data.data() : nullptr};
        return w->proc(h, msg, wp, reinterpret_cast<LPARAM>(&copy));
    }
    return w->proc(h, msg, wp, lp);
}

LRESULT SendMessageTimeoutW(HWND h, UINT msg, WPARAM wp, LPARAM lp, UINT flags, UINT timeout, PDWORD_PTR result) {
    if (result) *result = 0;
    WindowPtr w = Find(h);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (w->hung) {
        if (!(flags & SMTO_ABORTIFHUNG)) Sleep(timeout);
        SetLastError(ERROR_TIMEOUT);
        return 0;
    }
    LRESULT r = SendMessageW(h, msg, wp, lp);
    if (result) *result = static_cast<DWORD_PTR>(r);
    return 1;
}

LRESULT SendDlgItemMessageW(HWND dlg, int id, UINT msg, WPARAM wp, LPARAM lp) {
    HWND c = GetDlgItem(dlg, id);
    return c ? SendMessageW(c, msg, wp, lp) : 0;
}

BOOL PostMessageW(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    DWORD thread = GetCurrentThreadId();
    if (h && Desktop_IsRemote(h)) return Desktop_Post(h, msg, wp, lp) ? TRUE : FALSE;
    if (h) {
        WindowPtr w = Find(h);
        if (!w) return FALSE;
        thread = w->threadId;
    }
    Posted p{};
    p.msg.hwnd = h;
    p.msg.message = msg;
    p.msg.wParam = wp;
    p.msg.lParam = lp;
    p.msg.time = GetTickCount();
    p.thread = thread;
    {
        std::lock_guard<std::mutex> lock(g_queueMutex);
        g_queue.push_back(p);
    }
    g_queueCv.notify_all();
    return TRUE;
}

void PostQuitMessage(int code) {
    Posted p{};
    p.msg.message = WM_QUIT;
    p.msg.wParam = static_cast<WPARAM>(code);
    p.thread = GetCurrentThreadId();
    {
        std::lock_guard<std::mutex> lock(g_queueMutex);
        g_queue.push_back(p);
    }
    g_queueCv.notify_all();
}

static bool TakeMessage(LPMSG out, HWND h, UINT lo, UINT hi, bool remove) {
    Desktop_Deliver();
    DWORD me = GetCurrentThreadId();
    std::lock_guard<std::mutex> lock(g_queueMutex);
    for (auto it = g_queue.begin(); it != g_queue.end(); ++it) {
        if (it->thread != me) continue;
        if (h && it->msg.hwnd != h) continue;
        if ((lo || hi) && (it->msg.message < lo || it->msg.message > hi)) continue;
        *out = it->msg;
        if (remove) g_queue.erase(it);
        return true;
    }
    return false;
}

// A due timer of this thread (of the window h, when one is given) as its
// WM_TIMER, as the queue hands it out when no posted message waits: timers
// come last.  Taking it counts the next interval from now.
static bool TakeTimer(LPMSG out, HWND h, UINT lo, UINT hi, bool remove) {
    if ((lo || hi) && (WM_TIMER < lo || WM_TIMER > hi)) return false;
    const DWORD me = GetCurrentThreadId();
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    const ULONGLONG now = GetTickCount64();
    Timer* best = nullptr;
    for (auto& t : g_timers)
        if (t.thread == me && t.due <= now && (!h || t.hwnd == h) && (!best || t.due < best->due)) best = &t;
    if (!best) return false;
    *out = MSG{};
    out->hwnd = best->hwnd;
    out->message = WM_TIMER;
    out->wParam = best->id;
    out->lParam = reinterpret_cast<LPARAM>(best->proc);
    out->time = GetTickCount();
    if (remove) best->due = now + best->elapse;
    return true;
}

BOOL PeekMessageW(LPMSG m, HWND h, UINT lo, UINT hi, UINT flags) {
    if (!m) return FALSE;
    const bool remove = (flags & PM_REMOVE) != 0;
    return TakeMessage(m, h, lo, hi, remove) || TakeTimer(m, h, lo, hi, remove) ? TRUE : FALSE;
}

BOOL GetMessageW(LPMSG m, HWND h, UINT lo, UINT hi) {
    if (!m) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    while (!TakeMessage(m, h, lo, hi, true) && !TakeTimer(m, h, lo, hi, true)) {
        {
            std::unique_lock<std::mutex> lock(g_queueMutex);
            g_queueCv.wait_for(lock, std::chrono::milliseconds(10));
        }
        IdleUntilNextTimer();
    }
    return m->message == WM_QUIT ? FALSE : TRUE;
}

LRESULT DispatchMessageW(const MSG* m) {
    if (!m) return 0;
    // A timer with its own routine (a thread timer too) calls it.
    if (m->message == WM_TIMER && m->lParam) {
        reinterpret_cast<TIMERPROC>(m->lParam)(m->hwnd, WM_TIMER, m->wParam, GetTickCount());
        return 0;
    }
    if (!m->hwnd) return 0;
    return SendMessageW(m->hwnd, m->message, m->wParam, m->lParam);
}

BOOL TranslateMessage(const MSG*) { return FALSE; }
BOOL IsDialogMessageW(HWND, LPMSG) { return FALSE; }

HWND GetDlgItem(HWND dlg, int id) {
    WindowPtr w = Find(dlg);
    if (!w) return nullptr;
    for (HWND c : w->children) {
        WindowPtr k = FindQuiet(c);
        if (k && static_cast<int>(k->id) == id) return c;
    }
    SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
    return nullptr;
}

int GetDlgCtrlID(HWND h) {
    WindowPtr w = Find(h);
    return w ? static_cast<int>(w->id) : 0;
}

HWND GetParent(HWND h) {
    WindowPtr w = Find(h);
    if (!w) return nullptr;
    return w->parent ? w->parent : w->owner;
}

HWND GetWindow(HWND h, UINT cmd) {
    WindowPtr w = Find(h);
    if (!w) return nullptr;
    if (cmd == GW_OWNER) return w->owner;
    if (cmd == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
    WindowPtr p = FindQuiet(w->parent);
    if (!p) return nullptr;
    auto& c = p->children;
    auto it = std::find(c.begin(), c.end(), h);
    switch (cmd) {
    case GW_HWNDFIRST:
        return c.front();
    case GW_HWNDLAST:
        return c.back();
    case GW_HWNDNEXT:
        return (it == c.end() || it + 1 == c.end()) ? nullptr : *(it + 1);
    case GW_HWNDPREV:
        return (it == c.begin() || it == c.end()) ? nullptr : *(it - 1);
    default:
        return nullptr;
    }
}

HWND FindWindowExW(HWND parent, HWND after, LPCWSTR cls, LPCWSTR title) {
    std::vector<WindowPtr> all = AllWindows();
    std::sort(all.begin(), all.end(),
              [](const WindowPtr& a, const WindowPtr& b) { return a->handle < b->handle; });
    bool passed = after == nullptr;
    for (auto& w : all) {
        if (w->parent != parent) continue;
        if (!passed) {
            passed = w->handle == after;
            continue;
        }
        if (cls) {
            if (IS_INTRESOURCE(cls)) {
                const ClassInfo* c = FindClass(cls);
                if (!c || !EqualsNoCase(c->name, w->className)) continue;
            } else if (!EqualsNoCase(cls, w->className)) {
                continue;
            }
        }
        if (title && w->text != title) continue;
        return w->handle;
    }
    return nullptr;
}

HWND FindWindowW(LPCWSTR cls, LPCWSTR title) {
    // This process's windows first, then those of the machine's other processes.
    if (HWND h = FindWindowExW(nullptr, nullptr, cls, title)) return h;
    return Desktop_Find(cls, title);
}

int GetClassNameW(HWND h, LPWSTR out, int max) {
    WindowPtr w = Find(h);
    if (!w || !out || max <= 0) return 0;
    int n = std::min<int>(static_cast<int>(w->className.size()), max - 1);
    std::memcpy(out, w->className.data(), static_cast<size_t>(n) * sizeof(WCHAR));
    out[n] = 0;
    return n;
}

DWORD GetWindowThreadProcessId(HWND h, LPDWORD pid) {
    if (DWORD other = Desktop_Process(h)) {
        if (pid) *pid = other;
        return 1;
    }
    WindowPtr w = Find(h);
    if (!w) return 0;
    if (pid) *pid = GetCurrentProcessId();
    return w->threadId;
}

BOOL SetWindowTextW(HWND h, LPCWSTR s) {
    if (!Find(h)) return FALSE;
    BOOL ok = SendMessageW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(s ? s : u"")) ? TRUE : FALSE;
    if (WindowPtr w = FindQuiet(h); w && !w->parent) Desktop_Publish(h);
    return ok;
}

int GetWindowTextW(HWND h, LPWSTR s, int max) {
    if (!s || max <= 0) return 0;
    s[0] = 0;
    if (!Find(h)) return 0;
    return static_cast<int>(SendMessageW(h, WM_GETTEXT, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(s)));
}

int GetWindowTextLengthW(HWND h) {
    if (!Find(h)) return 0;
    return static_cast<int>(SendMessageW(h, WM_GETTEXTLENGTH, 0, 0));
}

BOOL SetDlgItemTextW(HWND dlg, int id, LPCWSTR s) {
    HWND c = GetDlgItem(dlg, id);
    return c ? SetWindowTextW(c, s) : FALSE;
}

UINT GetDlgItemTextW(HWND dlg, int id, LPWSTR s, int max) {
    if (s && max > 0) s[0] = 0;
    HWND c = GetDlgItem(dlg, id);
    return c ? static_cast<UINT>(GetWindowTextW(c, s, max)) : 0;
}

BOOL SetDlgItemInt(HWND dlg, int id, UINT value, BOOL isSigned) {
    WCHAR buf[16];
    if (isSigned) swprintf16(buf, 16, u"%d", static_cast<int>(value));
    else swprintf16(buf, 16, u"%u", value);
    return SetDlgItemTextW(dlg, id, buf);
}

UINT GetDlgItemInt(HWND dlg, int id, BOOL* ok, BOOL isSigned) {
    if (ok) *ok = FALSE;
    WCHAR buf[64];
    if (!GetDlgItemTextW(dlg, id, buf, 64) && !GetDlgItem(dlg, id)) return 0;
    const WCHAR* p = buf;
    while (*p == u' ') ++p;
    bool neg = false;
    if (isSigned && *p == u'-') neg = true, ++p;
    if (*p < u'0' || *p > u'9') return 0;
    long long v = 0;
    while (*p >= u'0' && *p <= u'9') {
        v = v * 10 + (*p++ - u'0');
        if (v > 0xFFFFFFFFll) return 0;
    }
    while (*p == u' ') ++p;
    if (*p) return 0;
    if (isSigned && (neg ? -v < INT32_MIN : v > INT32_MAX)) return 0;
    if (ok) *ok = TRUE;
    return static_cast<UINT>(neg ? -v : v);
}

BOOL CheckDlgButton(HWND dlg, int id, UINT check) {
    HWND c = GetDlgItem(dlg, id);
    if (!c) return FALSE;
    SendMessageW(c, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dlg, int id) {
    HWND c = GetDlgItem(dlg, id);
    return c ? static_cast<UINT>(SendMessageW(c, BM_GETCHECK, 0, 0)) : 0;
}

BOOL CheckRadioButton(HWND dlg, int first, int last, int check) {
    WindowPtr d = Find(dlg);
    if (!d) return FALSE;
    std::vector<HWND> kids = d->children;
    for (HWND c : kids) {
        WindowPtr k = FindQuiet(c);
        if (!k || k->id < first || k->id > last) continue;
        SendMessageW(c, BM_SETCHECK, k->id == check ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    return TRUE;
}

BOOL EnableWindow(HWND h, BOOL enable) {
    WindowPtr w = Find(h);
    if (!w) return FALSE;
    BOOL wasDisabled = (w->style & WS_DISABLED) ? TRUE : FALSE;
    bool want = enable != FALSE;
    if (want == !wasDisabled) return wasDisabled;
    if (want) w->style &= ~static_cast<DWORD>(WS_DISABLED);
    else w->style |= WS_DISABLED;
    w->dirty = true;  // the enabled look changes
    if (!want && t_focus == h) {
        HWND old = t_focus;
        t_focus = nullptr;
        SendMessageW(old, WM_KILLFOCUS, 0, 0);
    }
    SendMessageW(h, WM_ENABLE, want ? TRUE : FALSE, 0);
    if (!w->parent) Desktop_Publish(h);
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND h) {
    WindowPtr w = Find(h);
    return (w && !(w->style & WS_DISABLED)) ? TRUE : FALSE;
}

BOOL ShowWindow(HWND h, int cmd) {
    if (Desktop_IsRemote(h)) {
        // Another process's window: that process carries it out.
        DWORD style = 0;
        if (!Desktop_Style(h, &style)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        Desktop_Show(h, cmd);
        return (style & WS_VISIBLE) ? TRUE : FALSE;
    }
    WindowPtr w = Find(h);
    if (!w) return FALSE;
    BOOL was = (w->style & WS_VISIBLE) ? TRUE : FALSE;
    const DWORD wasMinimised = w->style & WS_MINIMIZE;
    if (cmd == SW_MINIMIZE || cmd == SW_SHOWMINIMIZED || cmd == SW_SHOWMINNOACTIVE) w->style |= WS_MINIMIZE;
    else if (cmd == SW_RESTORE || cmd == SW_SHOWNORMAL) w->style &= ~static_cast<DWORD>(WS_MINIMIZE);
    bool show = cmd != SW_HIDE;
    if (show != (was != FALSE)) {
        SendMessageW(h, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
        if (show) w->style |= WS_VISIBLE;
        else w->style &= ~static_cast<DWORD>(WS_VISIBLE);
    }
    // Minimising or restoring a shown window repaints it (as its icon or
    // as itself).
    if (show && (w->style & WS_MINIMIZE) != wasMinimised) SendMessageW(h, WM_PAINT, 0, 0);
    // A minimised window is no longer the foreground window.
    if ((w->style & WS_MINIMIZE) && !wasMinimised && !w->parent && GetForegroundWindow() == h)
        Desktop_SetForeground(nullptr);
    if (!w->parent) Desktop_Publish(h);
    return was;
}

BOOL IsWindowVisible(HWND h) {
    if (Desktop_IsRemote(h)) {
        DWORD style = 0;
        return Desktop_Style(h, &style) && (style & WS_VISIBLE) ? TRUE : FALSE;
    }
    WindowPtr w = Find(h);
    if (!w) return FALSE;
    for (; w; w = FindQuiet(w->parent))
        if (!(w->style & WS_VISIBLE)) return FALSE;
    return TRUE;
}

HWND SetFocus(HWND h) {
    HWND old = t_focus;
    if (h && !Find(h)) return nullptr;
    if (h == old) return old;
    t_focus = h;
    if (old && FindQuiet(old)) SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(h), 0);
    if (h && t_focus == h && FindQuiet(h)) SendMessageW(h, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    if (h) t_active = Root(h);
    return old;
}

HWND GetFocus(void) {
    if (t_focus && !FindQuiet(t_focus)) t_focus = nullptr;
    return t_focus;
}

HWND GetActiveWindow(void) { return FindQuiet(t_active) ? t_active : nullptr; }

HWND SetActiveWindow(HWND h) {
    HWND old = GetActiveWindow();
    if (Find(h)) t_active = Root(h);
    return old;
}

BOOL SetForegroundWindow(HWND h) {
    if (Desktop_IsRemote(h)) {
        DWORD style;
        if (!Desktop_Style(h, &style)) return FALSE;
        Desktop_SetForeground(h);
        return TRUE;
    }
    if (!FindQuiet(h)) return FALSE;
    SetActiveWindow(h);
    Desktop_SetForeground(Root(h));
    return TRUE;
}

HWND GetForegroundWindow(void) { return Desktop_Foreground(); }

LONG_PTR SetWindowLongPtrW(HWND h, int index, LONG_PTR value) {
    WindowPtr w = Find(h);
    if (!w) return 0;
    LONG_PTR old = 0;
    bool dialog = w->kind == Kind::Dialog || w->kind == Kind::Sheet;
    switch (index) {
    case GWLP_WNDPROC:
        old = reinterpret_cast<LONG_PTR>(w->proc);
        w->proc = reinterpret_cast<WNDPROC>(value);
        return old;
    case GWLP_HINSTANCE:
        old = reinterpret_cast<LONG_PTR>(w->instance);
        w->instance = reinterpret_cast<HINSTANCE>(value);
        return old;
    case GWLP_ID:
        old = w->id;
        w->id = value;
        return old;
    case GWL_STYLE:
        old = static_cast<LONG_PTR>(w->style);
        w->style = static_cast<DWORD>(value);
        return old;
    case GWL_EXSTYLE:
        old = static_cast<LONG_PTR>(w->exStyle);
        w->exStyle = static_cast<DWORD>(value);
        return old;
    case GWLP_USERDATA:
        old = w->userData;
        w->userData = value;
        return old;
    default:
        break;
    }
    if (dialog && index == DWLP_MSGRESULT) {
        old = w->msgResult;
        w->msgResult = value;
        return old;
    }
    if (dialog && index == DWLP_DLGPROC) {
        old = reinterpret_cast<LONG_PTR>(w->dlgProc);
        w->dlgProc = reinterpret_cast<DLGPROC>(value);
        return old;
    }
    if (dialog && index == DWLP_USER) {
        old = w->dlgUser;
        w->dlgUser = value;
        return old;
    }
    if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
        std::memcpy(&old, w->extra.data() + index, sizeof(old));
        std::memcpy(w->extra.data() + index, &value, sizeof(value));
        return old;
    }
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
}

LONG_PTR GetWindowLongPtrW(HWND h, int index) {
    WindowPtr w = Find(h);
    if (!w) return 0;
    bool dialog = w->kind == Kind::Dialog || w->kind == Kind::Sheet;
    switch (index) {
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE:
        return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT:
        return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
    case GWLP_ID:
        return w->id;
    case GWL_STYLE:
        return static_cast<LONG_PTR>(static_cast<LONG>(w->style));
    case GWL_EXSTYLE:
        return static_cast<LONG_PTR>(static_cast<LONG>(w->exStyle));
    case GWLP_USERDATA:
        return w->userData;
    default:
        break;
    }
    if (dialog && index == DWLP_MSGRESULT) return w->msgResult;
    if (dialog && index == DWLP_DLGPROC) return reinterpret_cast<LONG_PTR>(w->dlgProc);
    if (dialog && index == DWLP_USER) return w->dlgUser;
    if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
        LONG_PTR v;
        std::memcpy(&v, w->extra.data() + index, sizeof(v));
        return v;
    }
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
}

LONG SetWindowLongW(HWND h, int index, LONG value) {
    return static_cast<LONG>(SetWindowLongPtrW(h, index, value));
}
LONG GetWindowLongW(HWND h, int index) { return static_cast<LONG>(GetWindowLongPtrW(h, index)); }

ULONG_PTR SetClassLongPtrW(HWND h, int index, LONG_PTR value) {
    WindowPtr w = Find(h);
    if (!w) return 0;
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    auto it = g_classes.find(ToLower(w->className));
    if (it == g_classes.end()) return 0;
    ULONG_PTR old = 0;
    if (index == GCLP_HCURSOR) {
        old = reinterpret_cast<ULONG_PTR>(it->second.cursor);
        it->second.cursor = reinterpret_cast<HCURSOR>(value);
        for (auto& [hh, o] : g_windows)
            if (EqualsNoCase(o->className, w->className)) o->cursor = it->second.cursor;
    } else if (index == GCLP_HICON) {
        old = reinterpret_cast<ULONG_PTR>(it->second.icon);
        it->second.icon = reinterpret_cast<HICON>(value);
    } else {
        SetLastError(ERROR_INVALID_INDEX);
    }
    return old;
}

DWORD SetClassLongW(HWND h, int index, LONG value) {
    return static_cast<DWORD>(SetClassLongPtrW(h, index, value));
}

ULONG_PTR GetClassLongPtrW(HWND h, int index) {
    WindowPtr w = Find(h);
    if (!w) return 0;
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    auto it = g_classes.find(ToLower(w->className));
    if (it == g_classes.end()) return 0;
    if (index == GCLP_HCURSOR) return reinterpret_cast<ULONG_PTR>(it->second.cursor);
    if (index == GCLP_HICON) return reinterpret_cast<ULONG_PTR>(it->second.icon);
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
}

static POINT Origin(HWND h) {
    POINT p{0, 0};
    for (WindowPtr w = FindQuiet(h); w; w = FindQuiet(w->parent)) {
        p.x += w->rect.left;
        p.y += w->rect.top;
    }
    return p;
}

BOOL GetWindowRect(HWND h, LPRECT r) {
    WindowPtr w = Find(h);
    if (!w || !r) return FALSE;
    POINT o = Origin(h);
    *r = {o.x, o.y, o.x + (w->rect.right - w->rect.left), o.y + (w->rect.bottom - w->rect.top)};
    return TRUE;
}

BOOL GetClientRect(HWND h, LPRECT r) {
    WindowPtr w = Find(h);
    if (!w || !r) return FALSE;
    *r = {0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    return TRUE;
}

BOOL MoveWindow(HWND h, int x, int y, int cx, int cy, BOOL) {
    WindowPtr w = Find(h);
    if (!w) return FALSE;
    w->rect = {x, y, x + std::max(0, cx), y + std::max(0, cy)};
    return TRUE;
}

BOOL SetWindowPos(HWND h, HWND after, int x, int y, int cx, int cy, UINT flags) {
    WindowPtr w = Find(h);
    if (!w) return FALSE;
    if (!(flags & SWP_NOMOVE)) {
        LONG width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
        w->rect = {x, y, x + width, y + height};
    }
    if (!(flags & SWP_NOSIZE)) {
        w->rect.right = w->rect.left + std::max(0, cx);
        w->rect.bottom = w->rect.top + std::max(0, cy);
    }
    if (!(flags & SWP_NOZORDER)) {
        if (after == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
        else if (after == HWND_NOTOPMOST) w->exStyle &= ~static_cast<DWORD>(WS_EX_TOPMOST);
    }
    if (flags & SWP_SHOWWINDOW) ShowWindow(h, SW_SHOWNA);
    if (flags & SWP_HIDEWINDOW) ShowWindow(h, SW_HIDE);
    return TRUE;
}

BOOL ScreenToClient(HWND h, LPPOINT p) {
    if (!Find(h) || !p) return FALSE;
    POINT o = Origin(h);
    p->x -= o.x;
    p->y -= o.y;
    return TRUE;
}

BOOL ClientToScreen(HWND h, LPPOINT p) {
    if (!Find(h) || !p) return FALSE;
    POINT o = Origin(h);
    p->x += o.x;
    p->y += o.y;
    return TRUE;
}

int MapWindowPoints(HWND from, HWND to, LPPOINT pts, UINT n) {
    POINT a = from ? Origin(from) : POINT{0, 0};
    POINT b = to ? Origin(to) : POINT{0, 0};
    LONG dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; pts && i < n; ++i) {
        pts[i].x += dx;
        pts[i].y += dy;
    }
    return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

BOOL InvalidateRect(HWND h, const RECT*, BOOL) {
    if (!h) {
        for (auto& w : AllWindows()) w->dirty = true;
        return TRUE;
    }
    WindowPtr w = Find(h);
    if (!w) return FALSE;
    w->dirty = true;
    return TRUE;
}

BOOL UpdateWindow(HWND h) {
    if (!Find(h)) return FALSE;
    PaintDirty(h);
    return TRUE;
}

static void MarkTree(HWND h) {
    WindowPtr w = FindQuiet(h);
    if (!w) return;
    w->dirty = true;
    for (HWND c : w->children) MarkTree(c);
}

BOOL RedrawWindow(HWND h, const RECT*, HRGN, UINT flags) {
    if (h && !Find(h)) return FALSE;
    if (flags & RDW_INVALIDATE) {
        if (!h) InvalidateRect(nullptr, nullptr, FALSE);
        else if (flags & RDW_ALLCHILDREN) MarkTree(h);
        else InvalidateRect(h, nullptr, FALSE);
    }
    if (flags & RDW_UPDATENOW) PaintDirty(h);
    return TRUE;
}

UINT_PTR SetTimer(HWND h, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    if (h && !Find(h)) return 0;
    if (elapse < 10) elapse = 10;
    if (elapse > 0x7FFFFFFF) elapse = 0x7FFFFFFF;
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (!h) id = g_nextTimerId++;
    for (auto& t : g_timers)
        if (t.hwnd == h && t.id == id) {
            t.elapse = elapse;
            t.due = GetTickCount64() + elapse;
            t.proc = proc;
            return h ? 1 : id;
        }
    g_timers.push_back(Timer{h, id, elapse, GetTickCount64() + elapse, proc, GetCurrentThreadId()});
    return h ? 1 : id;
}

BOOL KillTimer(HWND h, UINT_PTR id) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    for (auto it = g_timers.begin(); it != g_timers.end(); ++it)
        if (it->hwnd == h && it->id == id) {
            g_timers.erase(it);
            return TRUE;
        }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

HCURSOR SetCursor(HCURSOR c) {
    HCURSOR old = g_cursor;
    g_cursor = c;
    return old;
}

HCURSOR LoadCursorW(HINSTANCE inst, LPCWSTR name) {
    // System cursors are fixed handles; module cursors are not kept.
    if (!inst && IS_INTRESOURCE(name))
        return reinterpret_cast<HCURSOR>(0x60000 + reinterpret_cast<ULONG_PTR>(name));
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

BOOL GetCursorPos(LPPOINT p) {
    if (!p) return FALSE;
    *p = g_cursorPos;
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    g_cursorPos = {x, y};
    return TRUE;
}

BOOL MessageBeep(UINT) { return TRUE; }

DWORD GetSysColor(int index) {
    switch (index) {
    case COLOR_WINDOW:
        return RGB(255, 255, 255);
    case COLOR_WINDOWTEXT:
    case COLOR_BTNTEXT:
        return RGB(0, 0, 0);
    case COLOR_HIGHLIGHT:
        return RGB(0, 120, 215);
    case COLOR_HIGHLIGHTTEXT:
        return RGB(255, 255, 255);
    case COLOR_GRAYTEXT:
        return RGB(109, 109, 109);
    case COLOR_BTNSHADOW:
        return RGB(160, 160, 160);
    case COLOR_BTNHIGHLIGHT:
        return RGB(255, 255, 255);
    case COLOR_HOTLIGHT:  // links
        return RGB(0, 102, 204);
    case COLOR_BTNFACE:
    default:
        return RGB(240, 240, 240);
    }
}

HDC GetDC(HWND h) {
    WindowPtr w = h ? Find(h) : nullptr;
    if (h && !w) return nullptr;
    std::shared_ptr<RasterSurface> surface;
    if (w) {
        // The window's picture, the size of its client area, begun in the
        // dialog face colour and kept while the size stays.
        const LONG width = std::max<LONG>(w->rect.right - w->rect.left, 0);
        const LONG height = std::max<LONG>(w->rect.bottom - w->rect.top, 0);
        if (!w->surface || w->surface->width != width || w->surface->height != height) {
            w->surface = std::make_shared<RasterSurface>();
            w->surface->width = width;
            w->surface->height = height;
            w->surface->px.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0xF0F0F0);
        }
        surface = w->surface;
    }
    HDC dc;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        dc = reinterpret_cast<HDC>(g_nextDisplayDc);
        g_nextDisplayDc += 4;
        g_displayDcs.insert(dc);
        g_dcWindows[dc] = h;
    }
    Raster_BindDisplayDc(dc, surface);
    return dc;
}

HDC BeginPaint(HWND h, LPPAINTSTRUCT ps) {
    if (!ps) return nullptr;
    *ps = PAINTSTRUCT{};
    ps->hdc = GetDC(h);
    if (ps->hdc) GetClientRect(h, &ps->rcPaint);
    return ps->hdc;
}

BOOL EndPaint(HWND h, const PAINTSTRUCT* ps) {
    if (ps && ps->hdc) ReleaseDC(h, ps->hdc);
    return TRUE;
}

int ReleaseDC(HWND, HDC dc) {
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        if (!g_displayDcs.erase(dc)) return 0;
        g_dcWindows.erase(dc);
    }
    Raster_UnbindDisplayDc(dc);
    return 1;
}

}  // extern "C"

namespace winsim {

void Window_SetHung(HWND hwnd, bool hung) {
    if (WindowPtr w = Find(hwnd)) w->hung = hung;
}

void Ui_RunTimers() {
    DWORD me = GetCurrentThreadId();
    for (int guard = 0; guard < 10000; ++guard) {
        Timer fire{};
        bool found = false;
        {
            std::lock_guard<std::recursive_mutex> lock(g_mutex);
            ULONGLONG now = GetTickCount64();
            Timer* best = nullptr;
            for (auto& t : g_timers)
                if (t.thread == me && t.due <= now && (!best || t.due < best->due)) best = &t;
            if (best) {
                fire = *best;
                // Elapsed intervals are not queued up: one WM_TIMER, then the
                // next interval counts from now.
                best->due = now + best->elapse;
                found = true;
            }
        }
        if (!found) return;
        if (fire.proc) fire.proc(fire.hwnd, WM_TIMER, fire.id, GetTickCount());
        else if (fire.hwnd) SendMessageW(fire.hwnd, WM_TIMER, fire.id, 0);
        Ui_Pump();
    }
}

void Ui_AdvanceClock(ULONGLONG ms) {
    ULONGLONG target = GetTickCount64() + ms;
    DWORD me = GetCurrentThreadId();
    for (int guard = 0; guard < 100000; ++guard) {
        ULONGLONG next = target;
        {
            std::lock_guard<std::recursive_mutex> lock(g_mutex);
            for (auto& t : g_timers)
                if (t.thread == me && t.due < next) next = t.due;
        }
        ULONGLONG now = GetTickCount64();
        if (next > now) Clock_Advance(next - now);
        Ui_RunTimers();
        if (next >= target) break;
    }
    Ui_Pump();
}

void ui::IdleUntilNextTimer(ULONGLONG limit) {
    if (!Clock_IsVirtual()) return;
    const DWORD me = GetCurrentThreadId();
    ULONGLONG next = limit;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        for (auto& t : g_timers)
            if (t.thread == me && t.due < next) next = t.due;
    }
    if (next != ~0ULL) Clock_AdvanceTo(next);
}

void Ui_Pump() {
    PumpThread(GetCurrentThreadId());
    // An idle message loop paints what was invalidated.
    PaintDirty(nullptr);
}

PreDispatchHook Ui_SetPreDispatchHook(PreDispatchHook hook) { return g_preDispatch.exchange(hook); }

bool Ui_Key(HWND target, UINT vk, bool alt) {
    HWND to = target ? target : GetFocus();
    WindowPtr w = FindQuiet(to);
    if (!w || !IsWindowVisible(to) || !IsWindowEnabled(to)) return false;
    const LPARAM down = alt ? 0x20000001 : 1;
    const LPARAM up = alt ? static_cast<LPARAM>(0xE0000001u) : static_cast<LPARAM>(0xC0000001u);
    PostMessageW(to, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, down);
    PostMessageW(to, alt ? WM_SYSKEYUP : WM_KEYUP, vk, up);
    Ui_Pump();
    return true;
}

bool Ui_PumpUntil(const std::function<bool()>& done, DWORD maxMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs);
    const DWORD me = GetCurrentThreadId();
    for (;;) {
        Ui_Pump();
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        bool posted = false;
        {
            std::unique_lock<std::mutex> lock(g_queueMutex);
            posted = g_queueCv.wait_until(
                lock, std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(20)), [me] {
                    return std::any_of(g_queue.begin(), g_queue.end(), [me](const Posted& p) { return p.thread == me; });
                });
        }
        if (!posted) IdleUntilNextTimer();
    }
}

void Ui_Paint(HWND h) {
    MarkTree(h);
    PaintDirty(h);
}

int Display_DeviceCaps(HDC hdc, int index) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (!g_displayDcs.count(hdc)) return 0;
    switch (index) {
    case 2: return 1;                   // TECHNOLOGY: DT_RASDISPLAY
    case 8: return 1920;                // HORZRES
    case 10: return 1080;               // VERTRES
    case 12: return 32;                 // BITSPIXEL
    case 14: return 1;                  // PLANES
    case 88: case 90: return g_displayDpi;  // LOGPIXELSX, LOGPIXELSY
    default: return 0;
    }
}

void Display_SetDpi(int dpi) { g_displayDpi = dpi > 0 ? dpi : 96; }

size_t Display_LiveDcs() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return g_displayDcs.size();
}

size_t Ui_LiveWindows() { return AllWindows().size(); }

void Ui_Reset() {
    std::vector<WindowPtr> all = AllWindows();
    for (auto& w : all)
        if (!w->parent && !w->owner && FindQuiet(w->handle)) DestroyTree(w->handle);
    for (auto& w : AllWindows()) DestroyTree(w->handle);
    ResetQueues();
    ResetSheets();
    ResetDialogs();
    ResetRunner();
    ResetFileDialogs();
    ResetInput();
    t_focus = nullptr;
    t_active = nullptr;
    g_cursor = nullptr;
    g_cursorPos = {0, 0};
    g_displayDpi = 96;
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    for (auto it = g_classes.begin(); it != g_classes.end();)
        it = it->second.kind == Kind::Generic ? g_classes.erase(it) : std::next(it);
}

}  // namespace winsim

int GetSystemMetrics(int index) {
    switch (index) {
        case SM_CXSCREEN: return 1920;
        case SM_CYSCREEN: return 1080;
        case SM_CXICON: case SM_CYICON: return 32;
        case SM_CXSMICON: case SM_CYSMICON: return 16;
        case SM_SERVERR2: return winsim::Machine_Settings().serverR2 ? 1 : 0;
        default: return 0;
    }
}

BOOL IsIconic(HWND h) {
    if (Desktop_IsRemote(h)) {
        DWORD style = 0;
        return Desktop_Style(h, &style) && (style & WS_MINIMIZE) ? TRUE : FALSE;
    }
    WindowPtr w = FindQuiet(h);
    return w && (w->style & WS_MINIMIZE) ? TRUE : FALSE;
}

HWND GetLastActivePopup(HWND h) {
    if (Desktop_IsRemote(h)) return Desktop_LastActivePopup(h);
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    WindowPtr w = FindQuiet(h);
    if (!w) return nullptr;
    // The most recent visible, enabled window owned by h (a modal box), else h.
    HWND best = h;
    for (const auto& [handle, other] : g_windows) {
        if (other->destroyed || other->owner != h || handle == h) continue;
        if ((other->style & WS_VISIBLE) && !(other->style & WS_DISABLED)) best = handle;
    }
    return best;
}
