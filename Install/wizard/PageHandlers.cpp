/*
 * Implements what the wizard pages share: a message filter that swallows Enter, Esc, Space and
 * listed keys before dialog handling, a colour handler that paints the page's current pixels
 * behind static controls, a stretched background painter, and the transparent static text with its
 * tooltip relay. Pages reach these from their own PreTranslateMessage, OnCtlColor and OnEraseBkgnd
 * handlers.
 */
#include "Install/wizard/PageHandlers.h"

#include <algorithm>

namespace {
bool IsKeyboardOrMouse(UINT message) {
    return (message >= WM_KEYDOWN && message <= 0x0109) || (message >= WM_MOUSEMOVE && message <= 0x020E);
}
}  // namespace

// Example: a WM_KEYDOWN with wParam 37 is dropped when the set holds 37, while a message outside
// both ranges passes even with the same wParam.
BOOL PageFilterDrops(const MSG* m, std::initializer_list<WPARAM> set) {
    if (m->message == WM_KEYDOWN && (m->wParam == VK_RETURN || m->wParam == VK_ESCAPE || m->wParam == VK_SPACE))
        return TRUE;
    if (m->lParam == 0x2000) return TRUE;
    if (IsKeyboardOrMouse(m->message) && std::find(set.begin(), set.end(), m->wParam) != set.end()) return TRUE;
    return FALSE;
}

BOOL SharedPageFilter(CDialog* page, MSG* m) {
    // The call is qualified to CDialog so it does not dispatch back to the page's own override,
    // which for CWizardPage calls this function again.
    return PageFilterDrops(m, kSharedFilterSet) ? TRUE : page->CDialog::PreTranslateMessage(m);
}

HBRUSH SharedPageCtlColor(CWnd* page, CDC* dc, CWnd* control, UINT type, HBRUSH defaultBrush) {
    if (type != CTLCOLOR_STATIC || !control || !dc) return defaultBrush;
    dc->SetBkMode(TRANSPARENT);
    RECT r;
    control->GetWindowRect(&r);
    page->ScreenToClient(&r);
    CClientDC pageDc(page);
    // The page's pixels under the control, as they are on screen now, go to the control's origin;
    // the hollow brush then keeps them from being painted over.
    dc->BitBlt(0, 0, r.right - r.left, r.bottom - r.top, &pageDc, r.left, r.top, SRCCOPY);
    return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
}

BOOL PaintPageBackground(CWnd* page, CDC* dc, CBitmap& background) {
    BITMAP bm{};
    // With no DC or bitmap nothing is painted, yet TRUE still tells Windows the background is
    // handled.
    if (!dc || !background.GetSafeHandle() || !background.GetBitmap(&bm)) return TRUE;
    RECT client;
    page->GetClientRect(&client);
    CDC mem;
    mem.CreateCompatibleDC(dc);
    HGDIOBJ old = mem.SelectObject(&background);
    dc->StretchBlt(0, 0, client.right, client.bottom, &mem, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
    mem.SelectObject(old);
    return TRUE;
}

BEGIN_MESSAGE_MAP(CStaticTrans, CStatic)
    ON_WM_CTLCOLOR_REFLECT()
    ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

CStaticTrans::~CStaticTrans() { m_backBrush.DeleteObject(); }

HBRUSH CStaticTrans::CtlColor(CDC* dc, UINT) {
    m_backBrush.DeleteObject();
    // The all-ones colour means no background colour; any other value gets a fresh solid brush,
    // the previous one having been deleted above.
    if (m_crBackColor == 0xFFFFFFFF) {
        dc->SetBkMode(TRANSPARENT);
        return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    }
    m_backBrush.CreateSolidBrush(m_crBackColor);
    dc->SetBkColor(m_crBackColor);
    return m_backBrush;
}

void CStaticTrans::OnMouseMove(UINT nFlags, CPoint point) {
    if (m_tipCtrl.m_hWnd) {
        MSG m{};
        m.hwnd = m_hWnd;
        m.message = WM_MOUSEMOVE;
        m.wParam = nFlags;
        m.lParam = MAKELPARAM(static_cast<WORD>(point.x), static_cast<WORD>(point.y));
        m.pt = point;
        m_tipCtrl.RelayEvent(&m);
    }
    Default();
}
