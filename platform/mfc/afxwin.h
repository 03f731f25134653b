// A small MFC-like application framework of our own over the window layer:
// the application object and its entry, windows with message maps (commands,
// notifications and the colour, drawing and notification requests reflected
// back to the control that caused them), subclassing, the pre-translation
// walk, dialogs (modal and modeless child pages) with data exchange, thin
// wrappers of the standard controls and GDI objects, and the framework's
// resource module with its string lookup.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "../base/wintypes.h"
#include "../gdi/bitmaps.h"
#include "../gdi/dc.h"
#include "../gdi/dcstate.h"
#include "../gdi/draw.h"
#include "../gdi/fontobj.h"
#include "../gdi/raster.h"
#include "../kernel/kernel.h"
#include "../resources/resources.h"
#include "../windows/commctrl.h"
#include "../windows/user.h"

class CWnd;
class CDC;
class CMenu;

// The program's module, and the module the framework looks resources up in
// first (the program until a library is made current).
WINAPI_EXPORT HINSTANCE AfxGetInstanceHandle();
WINAPI_EXPORT HINSTANCE AfxGetResourceHandle();
WINAPI_EXPORT void AfxSetResourceHandle(HINSTANCE hInstResource);
// A string by number: the current resource module first, then the program.
// Returns its length, or 0 (buffer untouched) when no module holds it.
WINAPI_EXPORT int AfxLoadString(UINT nID, LPWSTR lpszBuf, UINT nMaxBuf);
WINAPI_EXPORT BOOL AfxRegisterClass(WNDCLASSW* lpWndClass);

// ---- small value types ----
class CPoint : public POINT {
public:
    CPoint() : POINT{0, 0} {}
    CPoint(int x_, int y_) : POINT{x_, y_} {}
    explicit CPoint(LPARAM lp)
        : POINT{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))} {}
};
class CSize : public SIZE {
public:
    CSize() : SIZE{0, 0} {}
    CSize(int cx_, int cy_) : SIZE{cx_, cy_} {}
};
class CRect : public RECT {
public:
    CRect() : RECT{0, 0, 0, 0} {}
    CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
    CRect(const RECT& r) : RECT(r) {}  // NOLINT: converts as MFC's does
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    BOOL PtInRect(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    void OffsetRect(int dx, int dy) { left += dx, right += dx, top += dy, bottom += dy; }
    void DeflateRect(int dx, int dy) { left += dx, right -= dx, top += dy, bottom -= dy; }
    operator LPRECT() { return this; }
    operator const RECT*() const { return this; }
};

// ---- message maps ----
class CCmdTarget;
// A handler thunk: false when the entry does not apply after all (a
// reflected colour request answered with no brush).
using AFX_PMSG = bool (*)(CCmdTarget* target, WPARAM wParam, LPARAM lParam, LRESULT* result);
struct AFX_MSGMAP_ENTRY {
    UINT nMessage;  // the message, WM_COMMAND/WM_NOTIFY with code and ids, or a reflected one
    UINT nCode;
    UINT nID;
    UINT nLastID;
    AFX_PMSG pfn;
};
struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// Reflected messages: the parent sends the control WM_REFLECT_BASE + the
// message before handling it itself.  WM_CTLCOLOR stands for every
// WM_CTLCOLOR* request.
#define WM_CTLCOLOR 0x0019
// The control type of a colour request (its message less WM_CTLCOLORMSGBOX).
#define CTLCOLOR_MSGBOX 0
#define CTLCOLOR_EDIT 1
#define CTLCOLOR_LISTBOX 2
#define CTLCOLOR_BTN 3
#define CTLCOLOR_DLG 4
#define CTLCOLOR_SCROLLBAR 5
#define CTLCOLOR_STATIC 6
#define WM_REFLECT_BASE 0xBC00

class WINAPI_EXPORT CCmdTarget {
public:
    CCmdTarget() = default;
    virtual ~CCmdTarget();
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;

    virtual const AFX_MSGMAP* GetMessageMap() const;
    static const AFX_MSGMAP* GetThisMessageMap();
    // Runs the first entry of the map chain (most derived first) that
    // matches; false when none handled the message.
    bool DispatchMap(UINT message, UINT code, UINT id, WPARAM wParam, LPARAM lParam, LRESULT* result);
};

#define DECLARE_MESSAGE_MAP()                       \
protected:                                          \
    static const AFX_MSGMAP* GetThisMessageMap();   \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                       \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                                \
        using ThisClass [[maybe_unused]] = theClass;                                  \
        using TheBaseClass = baseClass;                                               \
        static const AFX_MSGMAP_ENTRY entries[] = {
#define END_MESSAGE_MAP()                                                              \
    {0, 0, 0, 0, nullptr}};                                                            \
    static const AFX_MSGMAP map = {&TheBaseClass::GetThisMessageMap, &entries[0]}; \
    return &map;                                                                       \
    }

#define AFX_MSG_ENTRY(msg, code, id, last, ...)                                                           \
    {msg, code, id, last, [](CCmdTarget* target_, WPARAM wParam, LPARAM lParam, LRESULT* pResult) -> bool { \
         ThisClass* self = static_cast<ThisClass*>(target_);                                             \
         (void)self, (void)wParam, (void)lParam, (void)pResult;                                           \
         __VA_ARGS__;                                                                                     \
         return true;                                                                                     \
     }},

#define ON_MESSAGE(msg, fn) AFX_MSG_ENTRY(msg, 0, 0, 0, *pResult = self->fn(wParam, lParam))
#define ON_COMMAND(id, fn) AFX_MSG_ENTRY(WM_COMMAND, 0, id, id, self->fn())
#define ON_CONTROL(code, id, fn) AFX_MSG_ENTRY(WM_COMMAND, code, id, id, self->fn())
#define ON_BN_CLICKED(id, fn) ON_CONTROL(BN_CLICKED, id, fn)
#define ON_EN_CHANGE(id, fn) ON_CONTROL(EN_CHANGE, id, fn)
#define ON_CBN_SELCHANGE(id, fn) ON_CONTROL(CBN_SELCHANGE, id, fn)
#define ON_LBN_SELCHANGE(id, fn) ON_CONTROL(LBN_SELCHANGE, id, fn)
#define ON_CONTROL_REFLECT(code, fn) AFX_MSG_ENTRY(WM_REFLECT_BASE + WM_COMMAND, code, 0, 0, self->fn())
#define ON_BN_CLICKED_REFLECT(fn) ON_CONTROL_REFLECT(BN_CLICKED, fn)
#define ON_NOTIFY(code, id, fn) \
    AFX_MSG_ENTRY(WM_NOTIFY, static_cast<UINT>(code), id, id, self->fn(reinterpret_cast<NMHDR*>(lParam), pResult))
#define ON_NOTIFY_REFLECT(code, fn)                                 \
    AFX_MSG_ENTRY(WM_REFLECT_BASE + WM_NOTIFY, static_cast<UINT>(code), 0, 0, \
                  self->fn(reinterpret_cast<NMHDR*>(lParam), pResult))
#define ON_WM_CTLCOLOR()                                                                                  \
    AFX_MSG_ENTRY(WM_CTLCOLOR, 0, 0, 0,                                                                   \
                  *pResult = reinterpret_cast<LRESULT>(self->OnCtlColor(                                  \
                      CDC::FromHandle(reinterpret_cast<HDC>(wParam)), CWnd::FromHandle(reinterpret_cast<HWND>(lParam)), \
                      static_cast<UINT>(*pResult))))
// A reflected colour request answered with no brush goes on to the parent.
#define ON_WM_CTLCOLOR_REFLECT()                                                                              \
    {WM_REFLECT_BASE + WM_CTLCOLOR, 0, 0, 0,                                                                  \
     [](CCmdTarget* target_, WPARAM wParam, LPARAM, LRESULT* pResult) -> bool {                              \
         HBRUSH b = static_cast<ThisClass*>(target_)->CtlColor(CDC::FromHandle(reinterpret_cast<HDC>(wParam)), \
                                                                static_cast<UINT>(*pResult));                  \
         *pResult = reinterpret_cast<LRESULT>(b);                                                             \
         return b != nullptr;                                                                                 \
     }},
#define ON_WM_DRAWITEM() \
    AFX_MSG_ENTRY(WM_DRAWITEM, 0, 0, 0, self->OnDrawItem(static_cast<int>(wParam), reinterpret_cast<LPDRAWITEMSTRUCT>(lParam)))
#define ON_WM_ERASEBKGND() \
    AFX_MSG_ENTRY(WM_ERASEBKGND, 0, 0, 0, *pResult = self->OnEraseBkgnd(CDC::FromHandle(reinterpret_cast<HDC>(wParam))))
#define ON_WM_PAINT() AFX_MSG_ENTRY(WM_PAINT, 0, 0, 0, self->OnPaint())
#define ON_WM_TIMER() AFX_MSG_ENTRY(WM_TIMER, 0, 0, 0, self->OnTimer(static_cast<UINT_PTR>(wParam)))
#define ON_WM_SHOWWINDOW() \
    AFX_MSG_ENTRY(WM_SHOWWINDOW, 0, 0, 0, self->OnShowWindow(static_cast<BOOL>(wParam), static_cast<UINT>(lParam)))
#define ON_WM_CLOSE() AFX_MSG_ENTRY(WM_CLOSE, 0, 0, 0, self->OnClose())
#define ON_WM_DESTROY() AFX_MSG_ENTRY(WM_DESTROY, 0, 0, 0, self->OnDestroy())
#define ON_WM_SYSCOMMAND() AFX_MSG_ENTRY(WM_SYSCOMMAND, 0, 0, 0, self->OnSysCommand(static_cast<UINT>(wParam), lParam))
#define ON_WM_QUERYDRAGICON() \
    AFX_MSG_ENTRY(WM_QUERYDRAGICON, 0, 0, 0, *pResult = reinterpret_cast<LRESULT>(self->OnQueryDragIcon()))
#define ON_WM_DEVICECHANGE() \
    AFX_MSG_ENTRY(WM_DEVICECHANGE, 0, 0, 0, *pResult = self->OnDeviceChange(static_cast<UINT>(wParam), static_cast<DWORD_PTR>(lParam)))
#define ON_WM_MOUSEMOVE() AFX_MSG_ENTRY(WM_MOUSEMOVE, 0, 0, 0, self->OnMouseMove(static_cast<UINT>(wParam), CPoint(lParam)))
#define ON_WM_LBUTTONDOWN() \
    AFX_MSG_ENTRY(WM_LBUTTONDOWN, 0, 0, 0, self->OnLButtonDown(static_cast<UINT>(wParam), CPoint(lParam)))
#define ON_WM_LBUTTONUP() AFX_MSG_ENTRY(WM_LBUTTONUP, 0, 0, 0, self->OnLButtonUp(static_cast<UINT>(wParam), CPoint(lParam)))
#define ON_WM_LBUTTONDBLCLK() \
    AFX_MSG_ENTRY(WM_LBUTTONDBLCLK, 0, 0, 0, self->OnLButtonDblClk(static_cast<UINT>(wParam), CPoint(lParam)))
#define ON_WM_MOUSELEAVE() AFX_MSG_ENTRY(WM_MOUSELEAVE, 0, 0, 0, self->OnMouseLeave())
#define ON_WM_KEYDOWN()                                                                                    \
    AFX_MSG_ENTRY(WM_KEYDOWN, 0, 0, 0,                                                                     \
                  self->OnKeyDown(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam)))
#define ON_WM_KILLFOCUS() \
    AFX_MSG_ENTRY(WM_KILLFOCUS, 0, 0, 0, self->OnKillFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam))))
#define ON_WM_SETFOCUS() \
    AFX_MSG_ENTRY(WM_SETFOCUS, 0, 0, 0, self->OnSetFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam))))

// ---- GDI objects and device contexts ----
class WINAPI_EXPORT CGdiObject {
public:
    CGdiObject() = default;
    virtual ~CGdiObject();
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;
    HGDIOBJ GetSafeHandle() const { return m_hObject; }
    BOOL Attach(HGDIOBJ h);
    HGDIOBJ Detach();
    BOOL DeleteObject();  // frees the object (FALSE when there is none)
    HGDIOBJ m_hObject = nullptr;
};
class WINAPI_EXPORT CBitmap : public CGdiObject {
public:
    // From the current resource module (AfxGetResourceHandle).
    BOOL LoadBitmap(UINT nIDResource);
    BOOL CreateCompatibleBitmap(CDC* pDC, int cx, int cy);
    int GetBitmap(BITMAP* pBitmap) const { return ::GetObjectW(m_hObject, sizeof(BITMAP), pBitmap); }
    operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }
};
class WINAPI_EXPORT CBrush : public CGdiObject {
public:
    BOOL CreateSolidBrush(COLORREF color) { return Attach(::CreateSolidBrush(color)); }
    operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }
};
class WINAPI_EXPORT CPen : public CGdiObject {
public:
    BOOL CreatePen(int style, int width, COLORREF color) { return Attach(::CreatePen(style, width, color)); }
    operator HPEN() const { return static_cast<HPEN>(m_hObject); }
};
class WINAPI_EXPORT CFont : public CGdiObject {
public:
    BOOL CreateFontIndirect(const LOGFONTW* lf) { return Attach(::CreateFontIndirectW(lf)); }
    int GetLogFont(LOGFONTW* lf) const { return ::GetObjectW(m_hObject, sizeof(LOGFONTW), lf); }
    operator HFONT() const { return static_cast<HFONT>(m_hObject); }
};

class WINAPI_EXPORT CDC {
public:
    CDC() = default;
    virtual ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;
    // A wrapper of a DC the caller owns (kept by the framework, never freed).
    static CDC* FromHandle(HDC hDC);
    HDC GetSafeHdc() const { return m_hDC; }
    operator HDC() const { return m_hDC; }
    BOOL Attach(HDC hDC);
    HDC Detach();
    BOOL CreateCompatibleDC(CDC* pDC);
    BOOL DeleteDC();
    HGDIOBJ SelectObject(CGdiObject* obj) { return ::SelectObject(m_hDC, obj ? obj->m_hObject : nullptr); }
    HGDIOBJ SelectObject(HGDIOBJ h) { return ::SelectObject(m_hDC, h); }
    HGDIOBJ SelectStockObject(int index) { return ::SelectObject(m_hDC, ::GetStockObject(index)); }
    int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
    COLORREF SetTextColor(COLORREF c) { return ::SetTextColor(m_hDC, c); }
    COLORREF SetBkColor(COLORREF c) { return ::SetBkColor(m_hDC, c); }
    int SetStretchBltMode(int mode) { return ::SetStretchBltMode(m_hDC, mode); }
    BOOL BitBlt(int x, int y, int cx, int cy, CDC* src, int xSrc, int ySrc, DWORD rop) {
        return ::BitBlt(m_hDC, x, y, cx, cy, src ? src->m_hDC : nullptr, xSrc, ySrc, rop);
    }
    BOOL StretchBlt(int x, int y, int cx, int cy, CDC* src, int xSrc, int ySrc, int cxSrc, int cySrc, DWORD rop) {
        return ::StretchBlt(m_hDC, x, y, cx, cy, src ? src->m_hDC : nullptr, xSrc, ySrc, cxSrc, cySrc, rop);
    }
    void FillRect(const RECT* r, CBrush* brush) { ::FillRect(m_hDC, r, brush ? static_cast<HBRUSH>(brush->m_hObject) : nullptr); }
    void FillSolidRect(const RECT* r, COLORREF color);
    BOOL TextOut(int x, int y, const std::u16string& text) {
        return ::TextOutW(m_hDC, x, y, text.c_str(), static_cast<int>(text.size()));
    }
    int SaveDC() { return ::SaveDC(m_hDC); }
    BOOL RestoreDC(int saved) { return ::RestoreDC(m_hDC, saved); }
    HDC m_hDC = nullptr;

protected:
    bool m_owned = false;  // made by CreateCompatibleDC: freed with the object
};
// The client area of a window for drawing (GetDC/ReleaseDC).
class WINAPI_EXPORT CClientDC : public CDC {
public:
    explicit CClientDC(CWnd* pWnd);
    ~CClientDC() override;

protected:
    HWND m_hWnd;
};
// The DC of a WM_PAINT handler.
class WINAPI_EXPORT CPaintDC : public CClientDC {
public:
    explicit CPaintDC(CWnd* pWnd) : CClientDC(pWnd) {}
};

// ---- windows ----
class CDataExchange;

class WINAPI_EXPORT CWnd : public CCmdTarget {
public:
    CWnd() = default;
    // A window still attached is given back its own procedure; one the
    // object created (CreateEx, Create of a page) is destroyed.
    ~CWnd() override;

    // The object of a window: the one attached to it, else a temporary one
    // the framework keeps (nullptr for no window).
    static CWnd* FromHandle(HWND hWnd);
    static CWnd* FromHandlePermanent(HWND hWnd);
    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }

    BOOL Attach(HWND hWnd);
    HWND Detach();
    // Routes the window's messages through this object (its old procedure
    // becomes the default processing); PreSubclassWindow runs first.
    BOOL SubclassWindow(HWND hWnd);
    BOOL SubclassDlgItem(UINT nID, CWnd* pParent);
    HWND UnsubclassWindow();
    BOOL CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect,
                  CWnd* pParent, UINT nID);
    virtual BOOL DestroyWindow();

    // Thin calls on the window.
    BOOL SetWindowText(LPCWSTR text) { return ::SetWindowTextW(m_hWnd, text); }
    std::u16string GetWindowText() const;
    BOOL ShowWindow(int cmd) { return ::ShowWindow(m_hWnd, cmd); }
    BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
    BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    CWnd* GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
    int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
    CWnd* GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
    CWnd* SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
    LRESULT SendMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0) { return ::SendMessageW(m_hWnd, msg, wp, lp); }
    BOOL PostMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0) { return ::PostMessageW(m_hWnd, msg, wp, lp); }
    // The system menu's object (afxcmn.h), nullptr without one.
    CMenu* GetSystemMenu(BOOL bRevert) const;
    void GetClientRect(LPRECT r) const { ::GetClientRect(m_hWnd, r); }
    void GetWindowRect(LPRECT r) const { ::GetWindowRect(m_hWnd, r); }
    void ScreenToClient(LPRECT r) const;
    void ClientToScreen(LPPOINT p) const { ::ClientToScreen(m_hWnd, p); }
    BOOL MoveWindow(int x, int y, int cx, int cy, BOOL repaint = TRUE) { return ::MoveWindow(m_hWnd, x, y, cx, cy, repaint); }
    void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
    DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongPtrW(m_hWnd, GWL_STYLE)); }
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc) { return ::SetTimer(m_hWnd, id, elapse, proc); }
    BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
    CDC* GetDC();
    int ReleaseDC(CDC* pDC);
    // Exchanges the data of the window's controls with its members: from the
    // controls (TRUE) or into them (FALSE).  FALSE when a value was refused.
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    // The window procedure of the object: the message map, else Default.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    // A message the parent reflects back (WM_COMMAND, WM_NOTIFY, colour and
    // drawing requests); true when this control handled it.
    virtual bool OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    // Default processing of the current message.
    LRESULT Default();

    HWND m_hWnd = nullptr;

protected:
    virtual void PreSubclassWindow() {}
    virtual void DoDataExchange(CDataExchange*) {}
    virtual void PostNcDestroy() {}
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    // Sends the current message to the control that caused it.
    bool ReflectLastMsg(HWND hWndChild, LRESULT* pResult);

    // Default handlers (each Default(); colour and drawing reflect first).
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    void OnDrawItem(int nIDCtl, LPDRAWITEMSTRUCT lpDIS);
    BOOL OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
    void OnPaint() { Default(); }
    void OnTimer(UINT_PTR) { Default(); }
    void OnClose() { Default(); }
    void OnDestroy() { Default(); }
    void OnSysCommand(UINT, LPARAM) { Default(); }
    void OnMouseMove(UINT, CPoint) { Default(); }
    void OnLButtonDown(UINT, CPoint) { Default(); }
    void OnLButtonUp(UINT, CPoint) { Default(); }
    void OnLButtonDblClk(UINT, CPoint) { Default(); }
    void OnMouseLeave() { Default(); }
    void OnKeyDown(UINT, UINT, UINT) { Default(); }
    void OnKillFocus(CWnd*) { Default(); }
    void OnSetFocus(CWnd*) { Default(); }
    BOOL OnDeviceChange(UINT, DWORD_PTR) { return static_cast<BOOL>(Default()); }
    HCURSOR OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(Default()); }

    WNDPROC m_pfnSuper = nullptr;  // the procedure this object replaced
    bool m_bCreated = false;       // the object made the window

    DECLARE_MESSAGE_MAP()

    friend LRESULT CALLBACK AfxWndProc(HWND, UINT, WPARAM, LPARAM);
    friend class CDialog;
};

WINAPI_EXPORT LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
// The message being processed on this thread (for Default).
WINAPI_EXPORT const MSG* AfxGetCurrentMessage();

// ---- dialogs and data exchange ----
class WINAPI_EXPORT CDataExchange {
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate) : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}
    // The control of the id (nullptr, and the exchange fails, when missing).
    HWND PrepareCtrl(int nIDC);
    void Fail() { m_bFailed = true; }
    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
    bool m_bFailed = false;
};
// Subclasses the control into the object the first time.
WINAPI_EXPORT void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
// The group of radio buttons that starts at nIDC: the index of the checked
// one (-1 for none), or checks the value-th and unchecks the others.
WINAPI_EXPORT void DDX_Radio(CDataExchange* pDX, int nIDC, int& value);
WINAPI_EXPORT void DDX_Text(CDataExchange* pDX, int nIDC, std::u16string& value);
// A whole number; text that is not one fails the exchange with a message.
WINAPI_EXPORT void DDX_Text(CDataExchange* pDX, int nIDC, int& value);

class WINAPI_EXPORT CDialog : public CWnd {
public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    // Runs the dialog modally from the current resource module's template.
    virtual INT_PTR DoModal();
    // Creates the dialog modeless (a child page when the template says so).
    BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    void EndDialog(int nResult) { ::EndDialog(m_hWnd, nResult); }
    BOOL PreTranslateMessage(MSG* pMsg) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    // Base: the data exchange into the controls (UpdateData(FALSE)).
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    // Any other message before the message map; true when handled.
    virtual bool OnMessage(UINT, WPARAM, LPARAM, INT_PTR*) { return false; }

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;

    DECLARE_MESSAGE_MAP()

private:
    static INT_PTR CALLBACK DialogProc(HWND, UINT, WPARAM, LPARAM);
    void HandleOK() { OnOK(); }
    void HandleCancel() { OnCancel(); }
};

// ---- controls ----
class WINAPI_EXPORT CButton : public CWnd {
public:
    int GetCheck() const { return static_cast<int>(::SendMessageW(m_hWnd, BM_GETCHECK, 0, 0)); }
    void SetCheck(int check) { ::SendMessageW(m_hWnd, BM_SETCHECK, static_cast<WPARAM>(check), 0); }
    UINT GetState() const { return static_cast<UINT>(::SendMessageW(m_hWnd, BM_GETSTATE, 0, 0)); }
    void SetState(BOOL pushed) { ::SendMessageW(m_hWnd, BM_SETSTATE, pushed, 0); }
    UINT GetButtonStyle() const { return GetStyle() & 0xFF; }
    // Owner-drawn buttons draw themselves from the reflected WM_DRAWITEM.
    virtual void DrawItem(LPDRAWITEMSTRUCT) {}
    bool OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
};
class WINAPI_EXPORT CStatic : public CWnd {
public:
    HBITMAP SetBitmap(HBITMAP bmp) {
        return reinterpret_cast<HBITMAP>(::SendMessageW(m_hWnd, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bmp)));
    }
    HBITMAP GetBitmap() const { return reinterpret_cast<HBITMAP>(::SendMessageW(m_hWnd, STM_GETIMAGE, IMAGE_BITMAP, 0)); }
    virtual void DrawItem(LPDRAWITEMSTRUCT) {}
    bool OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
};
class WINAPI_EXPORT CEdit : public CWnd {
public:
    void SetLimitText(UINT n) { ::SendMessageW(m_hWnd, EM_LIMITTEXT, n, 0); }
    void SetSel(int start, int end) { ::SendMessageW(m_hWnd, EM_SETSEL, static_cast<WPARAM>(start), end); }
};
class WINAPI_EXPORT CComboBox : public CWnd {
public:
    int AddString(LPCWSTR s) { return static_cast<int>(::SendMessageW(m_hWnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s))); }
    int GetCount() const { return static_cast<int>(::SendMessageW(m_hWnd, CB_GETCOUNT, 0, 0)); }
    int GetCurSel() const { return static_cast<int>(::SendMessageW(m_hWnd, CB_GETCURSEL, 0, 0)); }
    int SetCurSel(int i) { return static_cast<int>(::SendMessageW(m_hWnd, CB_SETCURSEL, static_cast<WPARAM>(i), 0)); }
    void ResetContent() { ::SendMessageW(m_hWnd, CB_RESETCONTENT, 0, 0); }
    std::u16string GetLBText(int i) const;
    DWORD_PTR GetItemData(int i) const { return static_cast<DWORD_PTR>(::SendMessageW(m_hWnd, CB_GETITEMDATA, static_cast<WPARAM>(i), 0)); }
    int SetItemData(int i, DWORD_PTR d) {
        return static_cast<int>(::SendMessageW(m_hWnd, CB_SETITEMDATA, static_cast<WPARAM>(i), static_cast<LPARAM>(d)));
    }
};
class WINAPI_EXPORT CListBox : public CWnd {
public:
    int AddString(LPCWSTR s) { return static_cast<int>(::SendMessageW(m_hWnd, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s))); }
    int GetCount() const { return static_cast<int>(::SendMessageW(m_hWnd, LB_GETCOUNT, 0, 0)); }
    int GetCurSel() const { return static_cast<int>(::SendMessageW(m_hWnd, LB_GETCURSEL, 0, 0)); }
    int SetCurSel(int i) { return static_cast<int>(::SendMessageW(m_hWnd, LB_SETCURSEL, static_cast<WPARAM>(i), 0)); }
    void ResetContent() { ::SendMessageW(m_hWnd, LB_RESETCONTENT, 0, 0); }
};
class WINAPI_EXPORT CSpinButtonCtrl : public CWnd {
public:
    void SetRange(int lower, int upper) { ::SendMessageW(m_hWnd, UDM_SETRANGE32, static_cast<WPARAM>(lower), upper); }
    int SetPos(int pos) { return static_cast<int>(::SendMessageW(m_hWnd, UDM_SETPOS32, 0, pos)); }
    int GetPos() const { return static_cast<int>(::SendMessageW(m_hWnd, UDM_GETPOS32, 0, 0)); }
};
class WINAPI_EXPORT CProgressCtrl : public CWnd {
public:
    void SetRange(short lower, short upper) {
        ::SendMessageW(m_hWnd, PBM_SETRANGE, 0, MAKELPARAM(static_cast<WORD>(lower), static_cast<WORD>(upper)));
    }
    void SetRange32(int lower, int upper) { ::SendMessageW(m_hWnd, PBM_SETRANGE32, static_cast<WPARAM>(lower), upper); }
    void GetRange(int& lower, int& upper) const {
        PBRANGE r{};
        ::SendMessageW(m_hWnd, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&r));
        lower = r.iLow;
        upper = r.iHigh;
    }
    int SetPos(int pos) { return static_cast<int>(::SendMessageW(m_hWnd, PBM_SETPOS, static_cast<WPARAM>(pos), 0)); }
    int GetPos() const { return static_cast<int>(::SendMessageW(m_hWnd, PBM_GETPOS, 0, 0)); }
    int OffsetPos(int delta) { return static_cast<int>(::SendMessageW(m_hWnd, PBM_DELTAPOS, static_cast<WPARAM>(delta), 0)); }
    int SetStep(int step) { return static_cast<int>(::SendMessageW(m_hWnd, PBM_SETSTEP, static_cast<WPARAM>(step), 0)); }
    int StepIt() { return static_cast<int>(::SendMessageW(m_hWnd, PBM_STEPIT, 0, 0)); }
};

// ---- the application ----
class WINAPI_EXPORT CWinApp : public CCmdTarget {
public:
    explicit CWinApp(LPCWSTR lpszAppName = nullptr);
    ~CWinApp() override;

    virtual BOOL InitInstance() { return TRUE; }
    // The process exit code.
    virtual int ExitInstance() { return 0; }

    CWnd* m_pMainWnd = nullptr;
    std::u16string m_strAppName;
};

WINAPI_EXPORT CWinApp* AfxGetApp();
// The framework's entry: InitInstance; when it returns FALSE the program ends
// with ExitInstance's code (there is no application message loop here).
WINAPI_EXPORT int AfxWinMain();
// The framework's pre-translation walk for a message a loop took: from its
// window up through parents and owners to the main window, each object's
// PreTranslateMessage, then the main window's when the walk missed it; TRUE
// drops the message.  The window layer's loops call it for every message.
WINAPI_EXPORT BOOL AfxPreTranslateMessage(MSG* pMsg);

// A tooltip control object; the setup program never gives it a window, so
// its relays go nowhere.
class WINAPI_EXPORT CToolTipCtrl : public CWnd {
public:
    void RelayEvent(MSG* pMsg) {
        if (m_hWnd) ::SendMessageW(m_hWnd, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(pMsg));
    }
};

// ---- In detail ----
// `mfc/` — a small application framework of our own in MFC's shape: `CWinApp` and `AfxWinMain`
// (InitInstance, ExitInstance's exit code), `CCmdTarget` message maps (`BEGIN_MESSAGE_MAP`,
// `ON_COMMAND`, `ON_BN_CLICKED`, `ON_NOTIFY`, `ON_MESSAGE`, `ON_WM_*`; most derived map first, then
// the bases), `CWnd` (attached objects by handle, temporary ones from `FromHandle`,
// `SubclassWindow`/`SubclassDlgItem` with the replaced procedure as default processing,
// `Default()`), reflection (a parent sends `WM_COMMAND`, `WM_NOTIFY`, `WM_CTLCOLOR*` and
// `WM_DRAWITEM` back to the control's object first: `ON_CONTROL_REFLECT`, `ON_NOTIFY_REFLECT`,
// `ON_WM_CTLCOLOR_REFLECT`, `CButton::DrawItem`; what the control handles never reaches the
// parent's map), `CDialog` (modal from the current resource module's template, modeless `Create`
// for child pages; the dialog is subclassed at `WM_INITDIALOG`, so the dialog manager is its
// default processing), `UpdateData` with `DDX_Control`, `DDX_Radio`, `DDX_Text`, wrappers of the
// standard controls and of GDI objects and DCs, `AfxSetResourceHandle` and `AfxLoadString` (the
// current resource module first, then the program), `AfxRegisterClass`. `AfxPreTranslateMessage` is
// the pre-translation walk (from the message's window up through parents and owners to the main
// window, then the main window); the window layer's loops call it, as their pre-dispatch hook, for
// every message they take, posted ones and key input too, before the dialog manager's keys (Enter,
// Esc, Space, Alt+F4).
