/*
 * Paints and drives an owner-drawn push button, check box or radio button from skin bitmaps.
 * PreSubclassWindow reads the button kind from the style before making the control owner-drawn.
 * The mouse handlers track hover through leave tracking, the held button and its pushed look, and
 * each change invalidates the control so DrawItem repaints it. The check state lives in
 * m_bCheckState, behind BM_SETCHECK and BM_GETCHECK, and a radio button that becomes checked posts
 * WM_SKIN_RADIO_UNCHECK to the rest of its group. DrawItem picks a skin for the state and hands it
 * to DrawMaskedBitmap, which copies, stretches or tiles it, through the mask skin when there is
 * one.
 */
#include "Install/wizard/SkinButton.h"

#include <algorithm>

// BM_SETCHECK and BM_GETCHECK are taken by the class itself, so the check state is m_bCheckState
// and not the control's own.
BEGIN_MESSAGE_MAP(CxSkinButton, CButton)
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_MOUSEMOVE()
    ON_WM_KILLFOCUS()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_KEYDOWN()
    ON_MESSAGE(WM_MOUSELEAVE, OnMouseLeave)
    ON_MESSAGE(WM_SKIN_RADIO_UNCHECK, OnRadioUncheck)
    ON_MESSAGE(BM_SETCHECK, OnBmSetCheck)
    ON_MESSAGE(BM_GETCHECK, OnBmGetCheck)
END_MESSAGE_MAP()

CxSkinButton::CxSkinButton() : m_crCaption(GetSysColor(COLOR_BTNTEXT)) {}

CxSkinButton::~CxSkinButton() {
    m_skinFocused.DeleteObject();
    m_skinHover.DeleteObject();
    m_skinMask.DeleteObject();
    m_skinDisabled.DeleteObject();
    m_skinPressed.DeleteObject();
    m_skinNormal.DeleteObject();
}

void CxSkinButton::LoadButtonBitmaps() {
    for (CBitmap* b : {&m_skinNormal, &m_skinPressed, &m_skinDisabled, &m_skinMask, &m_skinHover, &m_skinFocused})
        b->DeleteObject();
    m_skinNormal.LoadBitmap(IDB_SKIN_NORMAL);
    m_skinPressed.LoadBitmap(IDB_SKIN_PRESSED);
    m_skinHover.LoadBitmap(IDB_SKIN_HOVER);
    m_skinDisabled.LoadBitmap(IDB_SKIN_DISABLED);
    m_bEdge = 0;
    m_nFocusInset = 0;
    m_nStretchMode = 1;
}

// The kind is read before BS_OWNERDRAW is added. That style shares the low type bits, so once it
// is ORed in, 3 and 9 both read as 0xB and the kind could no longer be told.
void CxSkinButton::PreSubclassWindow() {
    const DWORD style = GetStyle() & 0xFFFF;
    // Auto check box (3) becomes kind 2 and auto radio button (9) becomes kind 4; any other style
    // becomes a push button.
    if ((style & 3) == 3) m_nButtonKind = 2;
    else if ((style & 9) == 9) m_nButtonKind = 4;
    else m_nButtonKind = 0;
    CButton::PreSubclassWindow();
    ModifyStyle(0, BS_OWNERDRAW);
}

BOOL CxSkinButton::PreTranslateMessage(MSG* m) {
    // Enter and every key release never reach the button.
    return (m->message == WM_KEYDOWN && m->wParam == VK_RETURN) || m->message == WM_KEYUP;
}

LRESULT CxSkinButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // No key presses, and the second press of a double click is dropped.
    if (message == WM_KEYDOWN || message == WM_KEYUP || message == WM_LBUTTONDBLCLK) return 1;
    return CButton::WindowProc(message, wParam, lParam);
}

void CxSkinButton::RelayToTip(UINT message, UINT nFlags, CPoint point) {
    if (!m_toolTipCtrl.m_hWnd) return;
    MSG m{};
    m.hwnd = m_hWnd;
    m.message = message;
    m.wParam = nFlags;
    // The WORD casts keep negative coordinates as 16-bit two's complement, so x = -3 is packed as
    // 0xFFFD.
    m.lParam = MAKELPARAM(static_cast<WORD>(point.x), static_cast<WORD>(point.y));
    m.pt = point;
    m_toolTipCtrl.RelayEvent(&m);
}

void CxSkinButton::OnMouseMove(UINT nFlags, CPoint point) {
    RelayToTip(WM_MOUSEMOVE, nFlags, point);
    // While held with the capture, the pushed look follows the cursor. A window lying over the
    // button counts as outside it, because WindowFromPoint returns that window instead.
    if (m_bLeftHeld && GetCapture() == m_hWnd) {
        POINT screen = point;
        ::ClientToScreen(m_hWnd, &screen);
        const bool over = WindowFromPoint(screen) == m_hWnd;
        const bool pushed = (GetState() & BST_PUSHED) != 0;
        if (over != pushed) {
            SetState(over);
            Invalidate(TRUE);
        }
    } else if (!m_bHovering) {
        TRACKMOUSEEVENT t{sizeof(TRACKMOUSEEVENT), TME_LEAVE, m_hWnd, 0};
        if (TrackMouseEvent(&t)) {
            m_bHovering = 1;
            Invalidate(TRUE);
        }
    }
    Default();
}

void CxSkinButton::OnLButtonDown(UINT nFlags, CPoint point) {
    RelayToTip(WM_LBUTTONDOWN, nFlags, point);
    if (m_bHovering) {
        // A press cancels leave tracking, dropping the hover look; from then on the held look is
        // shown.
        TRACKMOUSEEVENT t{sizeof(TRACKMOUSEEVENT), TME_CANCEL | TME_LEAVE, m_hWnd, 0};
        if (TrackMouseEvent(&t)) m_bHovering = 0;
    }
    Default();
    // Set only after Default, which lets the base button take the press and the capture.
    m_bLeftHeld = 1;
}

void CxSkinButton::OnLButtonUp(UINT nFlags, CPoint point) {
    // A check box toggles and a radio button checks, but only when the button is released inside
    // the window rectangle. For example, a checked box released inside is sent BM_SETCHECK 0.
    if (m_nButtonKind == 2 || m_nButtonKind == 4) {
        POINT screen = point;
        ::ClientToScreen(m_hWnd, &screen);
        RECT r;
        GetWindowRect(&r);
        if (CRect(r).PtInRect(screen))
            SendMessage(BM_SETCHECK, m_nButtonKind == 2 ? !m_bCheckState : BST_CHECKED, 0);
    }
    RelayToTip(WM_LBUTTONUP, nFlags, point);
    m_bLeftHeld = 0;
    Default();
}

// Losing the focus while holding the capture gives the capture up and ends the hold.
void CxSkinButton::OnKillFocus(CWnd*) {
    if (GetCapture() == m_hWnd) {
        ReleaseCapture();
        m_bLeftHeld = 0;
    }
    Default();
}

// Leave tracking fires only once, so clearing m_bHovering lets the next move over the button
// request it again.
LRESULT CxSkinButton::OnMouseLeave(WPARAM, LPARAM) {
    m_bHovering = 0;
    Invalidate(TRUE);
    return 0;
}

LRESULT CxSkinButton::OnRadioUncheck(WPARAM, LPARAM) {
    if (m_bCheckState) {
        m_bCheckState = 0;
        Invalidate(TRUE);
    }
    return 0;
}

LRESULT CxSkinButton::OnBmSetCheck(WPARAM wParam, LPARAM) {
    m_bCheckState = wParam != 0;
    // A push button never keeps a check.
    if (m_nButtonKind == 0) m_bCheckState = 0;
    if (m_nButtonKind == 4 && m_bCheckState) {
        HWND parent = ::GetParent(m_hWnd);
        // Walks the group from this button until it comes back to it or the walk returns null. The
        // unchecks are posted, so they run only after this handler has returned.
        for (HWND h = GetNextDlgGroupItem(parent, m_hWnd, FALSE); h && h != m_hWnd;
             h = GetNextDlgGroupItem(parent, h, FALSE))
            ::PostMessageW(h, WM_SKIN_RADIO_UNCHECK, 0, 0);
    }
    Invalidate(TRUE);
    return 0;
}

void CxSkinButton::DrawItem(LPDRAWITEMSTRUCT dis) {
    // While held, the pushed state follows the cursor; a change repaints.
    POINT cursor;
    if (m_bLeftHeld && GetCapture() == m_hWnd && GetCursorPos(&cursor)) {
        const bool over = WindowFromPoint(cursor) == m_hWnd;
        const bool pushed = (GetState() & BST_PUSHED) != 0;
        if (over && !pushed) {
            SetState(TRUE);
            return;
        }
        if (!over && pushed) {
            SetState(FALSE);
            return;
        }
    }
    CDC* dc = CDC::FromHandle(dis->hDC);
    CRect rect(dis->rcItem);
    std::u16string caption = GetWindowText();
    CRect text(rect);
    // The caption is inset by the focus inset plus 2 on each side; with an inset of 0, the text is
    // 2 pixels in from both edges.
    text.left += m_nFocusInset + 2;
    text.right -= m_nFocusInset + 2;
    dc->SetBkMode(TRANSPARENT);
    const UINT format = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
    if (dis->itemState & ODS_DISABLED) {
        if (m_skinDisabled.GetSafeHandle()) DrawMaskedBitmap(this, dc, m_skinDisabled, rect, m_nStretchMode);
        else dc->FillSolidRect(&rect, GetSysColor(COLOR_BTNFACE));
        if (m_bEdge) DrawEdge(dc->m_hDC, &rect, EDGE_RAISED, BF_RECT);
        // Etched caption: first drawn in the highlight colour, then drawn again one pixel up and
        // left in grey.
        dc->SetTextColor(GetSysColor(COLOR_BTNHIGHLIGHT));
        DrawTextW(dc->m_hDC, caption.c_str(), -1, &text, format);
        text.OffsetRect(-1, -1);
        dc->SetTextColor(GetSysColor(COLOR_GRAYTEXT));
        DrawTextW(dc->m_hDC, caption.c_str(), -1, &text, format);
        return;
    }
    // A selected or checked button uses the pressed skin, and its caption moves one pixel right
    // and down.
    if ((dis->itemState & ODS_SELECTED) || m_bCheckState) {
        if (m_skinPressed.GetSafeHandle()) DrawMaskedBitmap(this, dc, m_skinPressed, rect, m_nStretchMode);
        else dc->FillSolidRect(&rect, GetSysColor(COLOR_BTNFACE));
        text.OffsetRect(1, 1);
        if (m_bEdge) DrawEdge(dc->m_hDC, &rect, EDGE_SUNKEN, BF_RECT);
    } else {
        // Without a normal skin the face colour is used. Otherwise the hover skin wins while
        // hovering, then the focus skin when focused, else the normal skin.
        if (!m_skinNormal.GetSafeHandle()) dc->FillSolidRect(&rect, GetSysColor(COLOR_BTNFACE));
        else if (m_bHovering && m_skinHover.GetSafeHandle()) DrawMaskedBitmap(this, dc, m_skinHover, rect, m_nStretchMode);
        else if ((dis->itemState & ODS_FOCUS) && m_skinFocused.GetSafeHandle())
            DrawMaskedBitmap(this, dc, m_skinFocused, rect, m_nStretchMode);
        else DrawMaskedBitmap(this, dc, m_skinNormal, rect, m_nStretchMode);
        if (m_bEdge) DrawEdge(dc->m_hDC, &rect, EDGE_RAISED, BF_RECT);
    }
    // LoadButtonBitmaps sets the inset to 0, so those buttons draw no focus rectangle.
    if ((dis->itemState & ODS_FOCUS) && m_nFocusInset > 0) {
        CRect focus(rect);
        focus.DeflateRect(m_nFocusInset, m_nFocusInset);
        DrawFocusRect(dc->m_hDC, &focus);
    }
    dc->SetTextColor(m_crCaption);
    DrawTextW(dc->m_hDC, caption.c_str(), -1, &text, format);
}

void DrawMaskedBitmap(CxSkinButton* button, CDC* dc, CBitmap& bitmap, const RECT& r, short mode) {
    // Tiling is decided before the null check and never uses the mask; TileBitmap makes its own
    // check.
    if (mode == 2) {
        TileBitmap(dc, bitmap, r);
        return;
    }
    if (!bitmap.GetSafeHandle()) return;
    BITMAP bm{};
    bitmap.GetBitmap(&bm);
    const int w = r.right - r.left, h = r.bottom - r.top;
    CDC src;
    src.CreateCompatibleDC(dc);
    HGDIOBJ oldSrc = src.SelectObject(&bitmap);
    // In mode 1 the whole source is scaled to w by h, using the skin's size for the mask as well.
    // In mode 0 the top-left w by h is copied.
    auto put = [&](CDC* to, int x, int y, CDC* from, DWORD rop) {
        if (mode == 1) to->StretchBlt(x, y, w, h, from, 0, 0, bm.bmWidth, bm.bmHeight, rop);
        else to->BitBlt(x, y, w, h, from, 0, 0, rop);
    };
    if (button && button->m_skinMask.GetSafeHandle()) {
        // Work copy of what the button shows: skin XOR, mask AND, skin XOR,
        // so white mask pixels keep the background and black ones show the skin.
        CDC work;
        work.CreateCompatibleDC(dc);
        CBitmap workBitmap;
        workBitmap.CreateCompatibleBitmap(dc, w, h);
        HGDIOBJ oldWork = work.SelectObject(&workBitmap);
        // The work copy starts as the pixels already under the rectangle, which the white parts of
        // the mask leave showing.
        work.BitBlt(0, 0, w, h, dc, r.left, r.top, SRCCOPY);
        CDC mask;
        mask.CreateCompatibleDC(dc);
        HGDIOBJ oldMask = mask.SelectObject(&button->m_skinMask);
        put(&work, 0, 0, &src, SRCINVERT);
        put(&work, 0, 0, &mask, SRCAND);
        put(&work, 0, 0, &src, SRCINVERT);
        dc->BitBlt(r.left, r.top, w, h, &work, 0, 0, SRCCOPY);
        // The original bitmaps are selected back into the DCs before they and workBitmap are
        // destroyed at the end of the scope.
        mask.SelectObject(oldMask);
        work.SelectObject(oldWork);
    } else {
        put(dc, r.left, r.top, &src, SRCCOPY);
    }
    src.SelectObject(oldSrc);
}

void TileBitmap(CDC* dc, CBitmap& bitmap, const RECT& r) {
    if (!bitmap.GetSafeHandle()) return;
    BITMAP bm{};
    bitmap.GetBitmap(&bm);
    // A zero-size bitmap would never advance the loops, so it is refused here.
    if (bm.bmWidth <= 0 || bm.bmHeight <= 0) return;
    CDC src;
    src.CreateCompatibleDC(dc);
    HGDIOBJ old = src.SelectObject(&bitmap);
    // A 10-pixel-wide bitmap over a width of 25 is copied at x = 0, 10 and 20, and the last copy
    // is cut to 5 pixels.
    for (LONG y = r.top; y < r.bottom; y += bm.bmHeight)
        for (LONG x = r.left; x < r.right; x += bm.bmWidth)
            dc->BitBlt(x, y, std::min<LONG>(bm.bmWidth, r.right - x), std::min<LONG>(bm.bmHeight, r.bottom - y), &src, 0,
                       0, SRCCOPY);
    src.SelectObject(old);
}
