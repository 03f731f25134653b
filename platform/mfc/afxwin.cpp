/*
 * Implements the framework declared in afxwin.h. AfxWndProc finds the object attached to a window
 * in a mutex-guarded handle map, records the message in a per-thread slot (saved and restored
 * around nested sends), and calls WindowProc. WindowProc first reflects commands, notifications
 * and colour and draw requests to the child's object through OnChildNotify, then searches the
 * message-map chain with DispatchMap, and falls back to the replaced window procedure. Dialogs are
 * created with the object as their init parameter and are subclassed at WM_INITDIALOG. The
 * pre-translation walk is installed as the window layer's hook on the first successful Attach and
 * again in AfxWinMain. GDI and DC wrappers own their handles only when they created or attached
 * them.
 */
#include "afxwin.h"
#include "afxcmn.h"

#include <atomic>
#include <mutex>

#include "../windows/uidriver.h"

namespace {
// The current resource module; null means the program's own module.
std::atomic<HINSTANCE> g_resource{nullptr};
// Set by each CWinApp constructor, so the last one built wins.
CWinApp* g_app = nullptr;

// Objects attached to windows, and the temporary ones FromHandle made for
// windows and DCs nobody attached (kept until the process ends).
std::recursive_mutex g_mapMutex;
// Handle to attached object, not owned; Attach and Detach keep it consistent.
std::map<HWND, CWnd*> g_permanent;
std::map<HWND, std::unique_ptr<CWnd>> g_tempWnds;
// Wrappers from CDC::FromHandle; ReleaseDC erases the one for its handle.
std::map<HDC, std::unique_ptr<CDC>> g_tempDcs;
// The message AfxWndProc or DialogProc is handling on this thread; Default and ReflectLastMsg read
// it instead of taking parameters.
thread_local MSG t_current{};

// Returns true so that Attach can run it once, through a static local.
bool InstallWalk() {
    winsim::Ui_SetPreDispatchHook([](MSG* m) { return AfxPreTranslateMessage(m) != FALSE; });
    return true;
}

// The WM_CTLCOLOR* codes are contiguous, so msg - WM_CTLCOLORMSGBOX is the CTLCOLOR_* type; for
// example WM_CTLCOLORSTATIC gives 6, CTLCOLOR_STATIC.
bool IsCtlColor(UINT msg) { return msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC; }
}  // namespace

HINSTANCE AfxGetInstanceHandle() { return GetModuleHandleW(nullptr); }
HINSTANCE AfxGetResourceHandle() {
    HINSTANCE h = g_resource.load();
    return h ? h : AfxGetInstanceHandle();
}
void AfxSetResourceHandle(HINSTANCE h) { g_resource.store(h); }

// A null buffer or a cap of 0 returns 0 before anything is written; the cap check keeps buf[k]
// from landing at index -1.
int AfxLoadString(UINT id, LPWSTR buf, UINT cap) {
    if (!buf || cap == 0) return 0;
    // Without a resource module set, both handles are the program, so it is simply tried twice.
    for (HINSTANCE h : {AfxGetResourceHandle(), AfxGetInstanceHandle()}) {
        const WCHAR* text = nullptr;
        // With a zero buffer size, LoadStringW stores a pointer to the resource's own text and
        // returns its length, so nothing is copied yet.
        int n = LoadStringW(h, id, reinterpret_cast<LPWSTR>(&text), 0);
        if (n > 0 && text) {
            // Keeps room for the terminator: n=10, cap=4 copies 3 characters and returns 3, not
            // 10.
            int k = n < static_cast<int>(cap) ? n : static_cast<int>(cap) - 1;
            for (int i = 0; i < k; ++i) buf[i] = text[i];
            buf[k] = 0;
            return k;
        }
    }
    return 0;
}

BOOL AfxRegisterClass(WNDCLASSW* wc) {
    WNDCLASSW existing;
    // A class already registered for that module counts as success, so registering it again does
    // not fail.
    if (GetClassInfoW(wc->hInstance, wc->lpszClassName, &existing)) return TRUE;
    return RegisterClassW(wc) != 0;
}

// ---- message maps ----
CCmdTarget::~CCmdTarget() = default;

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    // The root map: no entries and no base, which ends every chain.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}
const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

// For WM_COMMAND and WM_NOTIFY an entry must match the message, the code and the id range;
// reflected ones match the message and code only; others match the message alone. A click from
// control 1001 (BN_CLICKED in HIWORD) matches ON_BN_CLICKED(1001, ...), i.e. {WM_COMMAND,
// BN_CLICKED, 1001, 1001}.
bool CCmdTarget::DispatchMap(UINT message, UINT code, UINT id, WPARAM wp, LPARAM lp, LRESULT* result) {
    const bool withIds = message == WM_COMMAND || message == WM_NOTIFY;
    const bool withCode = withIds || message == WM_REFLECT_BASE + WM_COMMAND || message == WM_REFLECT_BASE + WM_NOTIFY;
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfn; ++e) {
            if (e->nMessage != message) continue;
            if (withCode && e->nCode != code) continue;
            if (withIds && (id < e->nID || id > e->nLastID)) continue;
            // An entry returning false (a reflected colour request with no brush) lets the search
            // go on to later entries and base maps.
            if (e->pfn(this, wp, lp, result)) return true;
        }
        if (!map->pfnGetBaseMap) break;
    }
    return false;
}

// ---- windows ----
BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
    ON_WM_CTLCOLOR()
    ON_WM_DRAWITEM()
END_MESSAGE_MAP()

CWnd::~CWnd() {
    if (!m_hWnd) return;
    HWND h = m_hWnd;
    bool created = m_bCreated;
    // The old procedure is put back only while AfxWndProc is still installed, so a procedure set
    // later by other code stays.
    if (m_pfnSuper && reinterpret_cast<WNDPROC>(GetWindowLongPtrW(h, GWLP_WNDPROC)) == &AfxWndProc)
        SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    Detach();
    // Only windows this object created are destroyed. Detaching first means their destruction
    // messages find no object in AfxWndProc.
    if (created && IsWindow(h)) ::DestroyWindow(h);
}

CWnd* CWnd::FromHandlePermanent(HWND h) {
    std::lock_guard<std::recursive_mutex> lock(g_mapMutex);
    auto it = g_permanent.find(h);
    return it == g_permanent.end() ? nullptr : it->second;
}

// An attached object wins; otherwise one owned wrapper per handle is reused. It is not in
// g_permanent, so AfxWndProc never routes messages to it.
CWnd* CWnd::FromHandle(HWND h) {
    if (!h) return nullptr;
    if (CWnd* w = FromHandlePermanent(h)) return w;
    std::lock_guard<std::recursive_mutex> lock(g_mapMutex);
    auto& slot = g_tempWnds[h];
    if (!slot) {
        slot = std::make_unique<CWnd>();
        slot->m_hWnd = h;
    }
    return slot.get();
}

BOOL CWnd::Attach(HWND h) {
    // Fails for a null handle, an object already holding a window, or a handle another object
    // holds.
    if (!h || m_hWnd) return FALSE;
    std::lock_guard<std::recursive_mutex> lock(g_mapMutex);
    if (g_permanent.count(h)) return FALSE;
    g_permanent[h] = this;
    m_hWnd = h;
    static const bool walk = InstallWalk();
    (void)walk;
    return TRUE;
}

HWND CWnd::Detach() {
    HWND h = m_hWnd;
    std::lock_guard<std::recursive_mutex> lock(g_mapMutex);
    if (h) {
        auto it = g_permanent.find(h);
        // Erases only this object's own entry, so detaching cannot unmap a handle another object
        // took.
        if (it != g_permanent.end() && it->second == this) g_permanent.erase(it);
    }
    m_hWnd = nullptr;
    return h;
}

BOOL CWnd::SubclassWindow(HWND h) {
    // Attaching before the procedure swap means messages sent right after it find the object.
    // PreSubclassWindow sees m_hWnd but the old procedure.
    if (!IsWindow(h) || !Attach(h)) return FALSE;
    PreSubclassWindow();
    auto old = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
    // If AfxWndProc was already the procedure, m_pfnSuper is left alone, so DefWindowProc cannot
    // call back into AfxWndProc.
    if (old != &AfxWndProc) m_pfnSuper = old;
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
    HWND c = parent ? ::GetDlgItem(parent->m_hWnd, static_cast<int>(id)) : nullptr;
    return c ? SubclassWindow(c) : FALSE;
}

HWND CWnd::UnsubclassWindow() {
    if (!m_hWnd) return nullptr;
    if (m_pfnSuper) SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = nullptr;
    return Detach();
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& r, CWnd* parent,
                    UINT id) {
    // The rect becomes position and size: {10,20,110,70} gives 100x50 at (10,20). The id travels
    // as the child window's menu handle.
    HWND h = CreateWindowExW(exStyle, className, windowName, style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                             parent ? parent->m_hWnd : nullptr,
                             reinterpret_cast<HMENU>(static_cast<ULONG_PTR>(id)), AfxGetInstanceHandle(), nullptr);
    if (!h || !SubclassWindow(h)) return FALSE;
    m_bCreated = true;
    return TRUE;
}

BOOL CWnd::DestroyWindow() {
    if (!m_hWnd) return FALSE;
    HWND h = m_hWnd;
    BOOL ok = ::DestroyWindow(h);
    // WM_NCDESTROY in AfxWndProc normally detached already; this covers windows whose procedure no
    // longer reaches it.
    if (m_hWnd == h) Detach();  // WM_NCDESTROY normally detaches
    return ok;
}

std::u16string CWnd::GetWindowText() const {
    // The length is asked first and one more is allocated for the terminator. The string is cut to
    // what was actually copied, and a failure gives an empty string.
    int n = GetWindowTextLengthW(m_hWnd);
    std::u16string s(static_cast<size_t>(n) + 1, u'\0');
    n = GetWindowTextW(m_hWnd, s.data(), n + 1);
    s.resize(static_cast<size_t>(n > 0 ? n : 0));
    return s;
}

void CWnd::ScreenToClient(LPRECT r) const {
    POINT a{r->left, r->top}, b{r->right, r->bottom};
    ::ScreenToClient(m_hWnd, &a);
    ::ScreenToClient(m_hWnd, &b);
    *r = {a.x, a.y, b.x, b.y};
}

// The flags argument is ignored. Removing 0 and adding a bit already set leaves the style equal,
// so it returns FALSE and writes nothing.
BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT) {
    DWORD style = GetStyle();
    DWORD now = (style & ~remove) | add;
    if (now == style) return FALSE;
    SetWindowLongPtrW(m_hWnd, GWL_STYLE, static_cast<LONG_PTR>(now));
    return TRUE;
}

// The wrapper is shared through the temporary DC map until ReleaseDC.
CDC* CWnd::GetDC() {
    HDC dc = ::GetDC(m_hWnd);
    return dc ? CDC::FromHandle(dc) : nullptr;
}

int CWnd::ReleaseDC(CDC* dc) {
    if (!dc) return 0;
    HDC h = dc->m_hDC;
    int r = ::ReleaseDC(m_hWnd, h);
    std::lock_guard<std::recursive_mutex> lock(g_mapMutex);
    // After this the pointer GetDC returned is gone, and a later DC with the same handle value
    // gets a fresh wrapper.
    g_tempDcs.erase(h);
    return r;
}

BOOL CWnd::UpdateData(BOOL save) {
    // Every DDX call in DoDataExchange runs even after one fails; any failure makes the result
    // FALSE.
    CDataExchange dx(this, save);
    DoDataExchange(&dx);
    return dx.m_bFailed ? FALSE : TRUE;
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

LRESULT CWnd::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) {
    // For dialogs and subclassed controls this is the replaced procedure, e.g. the dialog
    // manager's.
    if (m_pfnSuper) return CallWindowProcW(m_pfnSuper, m_hWnd, msg, wp, lp);
    return DefWindowProcW(m_hWnd, msg, wp, lp);
}

LRESULT CWnd::Default() {
    // Outside AfxWndProc or DialogProc this is a zeroed message.
    const MSG& m = t_current;
    return DefWindowProc(m.message, m.wParam, m.lParam);
}

LRESULT CWnd::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
    LRESULT r = 0;
    if (!OnWndMsg(msg, wp, lp, &r)) r = DefWindowProc(msg, wp, lp);
    return r;
}

bool CWnd::OnWndMsg(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
    if (msg == WM_COMMAND) {
        // A control's notification goes back to the control first.
        HWND from = reinterpret_cast<HWND>(lp);
        // When the control's object handles its own notification, the parent's map never sees it.
        if (from && ReflectLastMsg(from, result)) return true;
        *result = 0;
        return DispatchMap(WM_COMMAND, HIWORD(wp), LOWORD(wp), wp, lp, result);
    }
    if (msg == WM_NOTIFY) {
        auto* nm = reinterpret_cast<NMHDR*>(lp);
        // A null NMHDR is left unhandled and goes to the default procedure.
        if (!nm) return false;
        if (nm->hwndFrom && ReflectLastMsg(nm->hwndFrom, result)) return true;
        *result = 0;
        return DispatchMap(WM_NOTIFY, nm->code, static_cast<UINT>(nm->idFrom), wp, lp, result);
    }
    if (IsCtlColor(msg)) {
        *result = static_cast<LRESULT>(msg - WM_CTLCOLORMSGBOX);  // the control type for the handler
        return DispatchMap(WM_CTLCOLOR, 0, 0, wp, lp, result);
    }
    *result = 0;
    return DispatchMap(msg, 0, 0, wp, lp, result);
}

bool CWnd::ReflectLastMsg(HWND child, LRESULT* result) {
    // Only attached objects get reflections. A window that is its own source is skipped so one map
    // does not run the message twice.
    CWnd* w = FromHandlePermanent(child);
    if (!w || w == this) return false;
    const MSG& m = t_current;
    return w->OnChildNotify(m.message, m.wParam, m.lParam, result);
}

bool CWnd::OnChildNotify(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
    if (msg == WM_COMMAND) {
        *result = 0;
        // Reflected commands match by code only; the id is 0.
        return DispatchMap(WM_REFLECT_BASE + WM_COMMAND, HIWORD(wp), 0, wp, lp, result);
    }
    if (msg == WM_NOTIFY) {
        auto* nm = reinterpret_cast<NMHDR*>(lp);
        *result = 0;
        return nm && DispatchMap(WM_REFLECT_BASE + WM_NOTIFY, nm->code, 0, wp, lp, result);
    }
    if (IsCtlColor(msg)) {
        *result = static_cast<LRESULT>(msg - WM_CTLCOLORMSGBOX);
        return DispatchMap(WM_REFLECT_BASE + WM_CTLCOLOR, 0, 0, wp, lp, result);
    }
    *result = 0;
    return DispatchMap(WM_REFLECT_BASE + msg, 0, 0, wp, lp, result);
}

HBRUSH CWnd::OnCtlColor(CDC*, CWnd* control, UINT) {
    LRESULT r = 0;
    // A reflected CtlColor returning no brush makes its entry return false, so the parent's
    // default brush is used.
    if (control && ReflectLastMsg(control->m_hWnd, &r)) return reinterpret_cast<HBRUSH>(r);
    return reinterpret_cast<HBRUSH>(Default());
}

void CWnd::OnDrawItem(int, LPDRAWITEMSTRUCT dis) {
    LRESULT r = 0;
    if (dis && ReflectLastMsg(dis->hwndItem, &r)) return;
    Default();
}

const MSG* AfxGetCurrentMessage() { return &t_current; }

LRESULT CALLBACK AfxWndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    CWnd* w = CWnd::FromHandlePermanent(h);
    if (!w) return DefWindowProcW(h, msg, wp, lp);
    // Saved and restored so nested sends during WindowProc leave the outer message intact for
    // Default.
    MSG saved = t_current;
    t_current = MSG{};
    t_current.hwnd = h;
    t_current.message = msg;
    t_current.wParam = wp;
    t_current.lParam = lp;
    LRESULT r = w->WindowProc(msg, wp, lp);
    t_current = saved;
    // Runs only if the object is still attached to this handle. PostNcDestroy comes last, after
    // the object has let go of the window.
    if (msg == WM_NCDESTROY && CWnd::FromHandlePermanent(h) == w) {
        w->Detach();
        w->m_pfnSuper = nullptr;
        w->PostNcDestroy();
    }
    return r;
}

// ---- the pre-translation walk ----
BOOL AfxPreTranslateMessage(MSG* m) {
    if (!m || !m->hwnd) return FALSE;
    CWinApp* app = AfxGetApp();
    // GetParent gives the owner for top-level windows, so the walk climbs through owners as well.
    HWND stop = app && app->m_pMainWnd ? app->m_pMainWnd->m_hWnd : nullptr;
    bool sawMain = false;
    for (HWND h = m->hwnd; h && IsWindow(h); h = GetParent(h)) {
        // The first object whose PreTranslateMessage returns TRUE stops the walk and drops the
        // message.
        if (CWnd* w = CWnd::FromHandlePermanent(h); w && w->PreTranslateMessage(m)) return TRUE;
        if (h == stop) {
            sawMain = true;
            break;
        }
    }
    // A message whose chain never reached the main window (e.g. an unowned popup) still gives the
    // main window a turn.
    if (stop && !sawMain)
        if (CWnd* mainWnd = CWnd::FromHandlePermanent(stop); mainWnd && mainWnd->PreTranslateMessage(m)) return TRUE;
    return FALSE;
}

// ---- dialogs ----
BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, HandleOK)
    ON_COMMAND(IDCANCEL, HandleCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT id, CWnd* parent) : m_nIDTemplate(id), m_pParentWnd(parent) {}

INT_PTR CDialog::DoModal() {
    // The object goes in as the init parameter for DialogProc, which subclasses the dialog at
    // WM_INITDIALOG.
    INT_PTR r = DialogBoxParamW(AfxGetResourceHandle(), MAKEINTRESOURCEW(m_nIDTemplate),
                                m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr, &CDialog::DialogProc,
                                reinterpret_cast<LPARAM>(this));
    // Drops a mapping left when the dialog ends without WM_NCDESTROY reaching AfxWndProc.
    if (m_hWnd) Detach();
    return r;
}

BOOL CDialog::Create(UINT id, CWnd* parent) {
    m_nIDTemplate = id;
    // A null parent keeps the one given to the constructor.
    if (parent) m_pParentWnd = parent;
    HWND h = CreateDialogParamW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id),
                                m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr, &CDialog::DialogProc,
                                reinterpret_cast<LPARAM>(this));
    if (!h) return FALSE;
    // Marks the window as this object's, so the destructor destroys it.
    m_bCreated = true;
    return TRUE;
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    // A refused value leaves the dialog open.
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

BOOL CDialog::PreTranslateMessage(MSG*) { return FALSE; }

LRESULT CDialog::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
    INT_PTR handled = 0;
    // OnMessage's value is the message's result and bypasses the message map.
    if (OnMessage(msg, wp, lp, &handled)) return handled;
    return CWnd::WindowProc(msg, wp, lp);
}

INT_PTR CALLBACK CDialog::DialogProc(HWND h, UINT msg, WPARAM, LPARAM lp) {
    // Messages before WM_INITDIALOG reach only the dialog manager; from here on, messages go
    // through AfxWndProc first.
    if (msg != WM_INITDIALOG) return FALSE;
    // From here on the dialog's messages go through the object; the dialog
    // manager is its default processing.
    auto* self = reinterpret_cast<CDialog*>(lp);
    if (!self->SubclassWindow(h)) return FALSE;
    // wParam is left zero; Default inside OnInitDialog uses this message.
    MSG saved = t_current;
    t_current = MSG{};
    t_current.hwnd = h;
    t_current.message = msg;
    t_current.lParam = lp;
    BOOL r = self->OnInitDialog();
    t_current = saved;
    // The dialog manager gets OnInitDialog's value; TRUE lets it set the focus.
    return r;
}

// ---- data exchange ----
HWND CDataExchange::PrepareCtrl(int id) {
    HWND c = m_pDlgWnd ? ::GetDlgItem(m_pDlgWnd->m_hWnd, id) : nullptr;
    if (!c) Fail();
    return c;
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
    // Already attached objects are skipped, so repeated UpdateData calls do not subclass again.
    if (control.m_hWnd) return;
    HWND c = dx->PrepareCtrl(id);
    if (c && !control.SubclassWindow(c)) dx->Fail();
}

namespace {
bool IsRadio(HWND h) {
    DWORD type = static_cast<DWORD>(GetWindowLongPtrW(h, GWL_STYLE)) & BS_TYPEMASK;
    return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
}
}  // namespace

void DDX_Radio(CDataExchange* dx, int id, int& value) {
    HWND first = dx->PrepareCtrl(id);
    if (!first) return;
    // A save with no button checked leaves -1.
    if (dx->m_bSaveAndValidate) value = -1;
    int index = 0;
    // Walks siblings in Z-order until the next WS_GROUP control. Non-radio controls take no index:
    // radios A, B, a static, then radio C give 0, 1, 2.
    for (HWND h = first; h; h = GetWindow(h, GW_HWNDNEXT)) {
        if (h != first && (GetWindowLongPtrW(h, GWL_STYLE) & WS_GROUP)) break;
        if (!IsRadio(h)) continue;
        if (dx->m_bSaveAndValidate) {
            // If several are checked, the last one's index is kept.
            if (SendMessageW(h, BM_GETCHECK, 0, 0) == BST_CHECKED) value = index;
        } else {
            SendMessageW(h, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
        }
        ++index;
    }
}

void DDX_Text(CDataExchange* dx, int id, std::u16string& value) {
    HWND c = dx->PrepareCtrl(id);
    if (!c) return;
    // The window may get a temporary wrapper just to read its text.
    if (dx->m_bSaveAndValidate) value = CWnd::FromHandle(c)->GetWindowText();
    else SetWindowTextW(c, value.c_str());
}

void DDX_Text(CDataExchange* dx, int id, int& value) {
    HWND c = dx->PrepareCtrl(id);
    if (!c) return;
    if (!dx->m_bSaveAndValidate) {
        // Written as signed.
        SetDlgItemInt(dx->m_pDlgWnd->m_hWnd, id, static_cast<UINT>(value), TRUE);
        return;
    }
    BOOL ok = FALSE;
    int v = static_cast<int>(GetDlgItemInt(dx->m_pDlgWnd->m_hWnd, id, &ok, TRUE));
    // A refused value is left unchanged, and focus goes to the control for the user to retry.
    if (!ok) {
        MessageBoxW(dx->m_pDlgWnd->m_hWnd, u"Please enter an integer.", nullptr, MB_OK | MB_ICONEXCLAMATION);
        SetFocus(c);
        dx->Fail();
        return;
    }
    value = v;
}

// ---- controls ----
bool CButton::OnChildNotify(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
    // The button draws itself and reports TRUE, so the parent's OnDrawItem falls no further. Other
    // messages take the base reflection path.
    if (msg == WM_DRAWITEM) {
        DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lp));
        *result = TRUE;
        return true;
    }
    return CWnd::OnChildNotify(msg, wp, lp, result);
}

bool CStatic::OnChildNotify(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
    if (msg == WM_DRAWITEM) {
        DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lp));
        *result = TRUE;
        return true;
    }
    return CWnd::OnChildNotify(msg, wp, lp, result);
}

std::u16string CComboBox::GetLBText(int i) const {
    LRESULT n = ::SendMessageW(m_hWnd, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
    // CB_ERR is negative, so a bad index gives an empty string.
    if (n < 0) return {};
    std::u16string s(static_cast<size_t>(n) + 1, u'\0');
    n = ::SendMessageW(m_hWnd, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s.data()));
    s.resize(static_cast<size_t>(n > 0 ? n : 0));
    return s;
}

// ---- GDI objects and DCs ----
CGdiObject::~CGdiObject() { DeleteObject(); }

BOOL CGdiObject::Attach(HGDIOBJ h) {
    if (!h) return FALSE;
    // A null handle returns FALSE and keeps the current object, so a failed LoadBitmap leaves the
    // old bitmap. Otherwise the old object is freed first.
    DeleteObject();
    m_hObject = h;
    return TRUE;
}

// The caller takes over the handle; the destructor will not free it.
HGDIOBJ CGdiObject::Detach() {
    HGDIOBJ h = m_hObject;
    m_hObject = nullptr;
    return h;
}

BOOL CGdiObject::DeleteObject() {
    if (!m_hObject) return FALSE;
    BOOL ok = ::DeleteObject(m_hObject);
    m_hObject = nullptr;
    return ok;
}

BOOL CBitmap::LoadBitmap(UINT id) { return Attach(::LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id))); }

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int cx, int cy) {
    return Attach(::CreateCompatibleBitmap(dc ? dc->m_hDC : nullptr, cx, cy));
}

CDC::~CDC() {
    // Wrappers from FromHandle or Attach are never owned, so their DCs are left to their owners.
    if (m_owned) DeleteDC();
}

CDC* CDC::FromHandle(HDC h) {
    if (!h) return nullptr;
    std::lock_guard<std::recursive_mutex> lock(g_mapMutex);
    auto& slot = g_tempDcs[h];
    if (!slot) {
        slot = std::make_unique<CDC>();
        slot->m_hDC = h;
    }
    return slot.get();
}

BOOL CDC::Attach(HDC h) {
    // m_owned stays false, so an attached DC is never deleted by this object.
    if (!h || m_hDC) return FALSE;
    m_hDC = h;
    return TRUE;
}

HDC CDC::Detach() {
    HDC h = m_hDC;
    m_hDC = nullptr;
    m_owned = false;
    return h;
}

BOOL CDC::CreateCompatibleDC(CDC* dc) {
    if (m_hDC) return FALSE;
    // A null dc makes a DC compatible with the screen.
    m_hDC = ::CreateCompatibleDC(dc ? dc->m_hDC : nullptr);
    m_owned = m_hDC != nullptr;
    return m_owned ? TRUE : FALSE;
}

BOOL CDC::DeleteDC() {
    if (!m_hDC) return FALSE;
    BOOL ok = ::DeleteDC(m_hDC);
    m_hDC = nullptr;
    m_owned = false;
    return ok;
}

void CDC::FillSolidRect(const RECT* r, COLORREF color) {
    // A brush is made and deleted for each call.
    HBRUSH b = ::CreateSolidBrush(color);
    ::FillRect(m_hDC, r, b);
    ::DeleteObject(b);
}

// A null window gives the screen's DC.
CClientDC::CClientDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) { m_hDC = ::GetDC(m_hWnd); }
CClientDC::~CClientDC() {
    if (m_hDC) ::ReleaseDC(m_hWnd, m_hDC);
    // Cleared so the CDC destructor sees no handle.
    m_hDC = nullptr;
}

// ---- the application ----
CWinApp::CWinApp(LPCWSTR name) {
    if (name) m_strAppName = name;
    g_app = this;
}
CWinApp::~CWinApp() {
    // Cleared only when this object is still the registered one.
    if (g_app == this) g_app = nullptr;
}

CWinApp* AfxGetApp() { return g_app; }

int AfxWinMain() {
    CWinApp* app = AfxGetApp();
    // With no application object, the exit code is -1.
    if (!app) return -1;
    InstallWalk();
    // The result of InitInstance is not checked; ExitInstance runs either way and gives the exit
    // code.
    app->InitInstance();
    return app->ExitInstance();
}

CMenu* CWnd::GetSystemMenu(BOOL bRevert) const { return CMenu::FromHandle(::GetSystemMenu(m_hWnd, bRevert)); }

// Entries are never erased and std::map nodes do not move, so returned pointers stay valid. A
// separate mutex keeps this apart from g_mapMutex.
CMenu* CMenu::FromHandle(HMENU h) {
    if (!h) return nullptr;
    static std::mutex lock;
    static std::map<HMENU, CMenu> objects;
    std::lock_guard<std::mutex> guard(lock);
    CMenu& m = objects[h];
    m.m_hMenu = h;
    return &m;
}
