// The owner-drawn bitmap button of the wizard pages: paints itself from the
// skins of the current resource module, lights up under the mouse, follows
// the mouse while held, and ignores the keyboard.
//
// `CxSkinButton` is painted from the skins 149-152 of the current resource module; the hover
// comes through leave tracking, and the pushed look follows the mouse while it is held.
#pragma once

#include "platform/mfc/afxwin.h"

// Posted to the other radio-kind buttons of a group when one becomes checked.
#define WM_SKIN_RADIO_UNCHECK (WM_USER + 0x100)

#define IDB_SKIN_NORMAL 149
#define IDB_SKIN_PRESSED 150
#define IDB_SKIN_HOVER 151
#define IDB_SKIN_DISABLED 152

class CxSkinButton : public CButton {
public:
    CxSkinButton();
    ~CxSkinButton() override;

    // Frees the six skins and loads 149 to 152 from the current resource
    // module; no edge, no focus inset, stretched.
    void LoadButtonBitmaps();
    BOOL PreTranslateMessage(MSG* pMsg) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void DrawItem(LPDRAWITEMSTRUCT lpDIS) override;

    BYTE m_bCheckState = 0;
    int m_nButtonKind = 0;  // 0 push button, 2 check box, 4 radio button
    BYTE m_bHovering = 0;
    BYTE m_bLeftHeld = 0;
    CToolTipCtrl m_toolTipCtrl;
    CBitmap m_skinNormal, m_skinPressed, m_skinDisabled, m_skinMask, m_skinHover, m_skinFocused;
    short m_nFocusInset = 0;
    COLORREF m_crCaption;
    int m_bEdge = 1;
    short m_nStretchMode = 1;  // 0 copy, 1 stretch, 2 tile

protected:
    void PreSubclassWindow() override;
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    void OnLButtonDown(UINT nFlags, CPoint point);
    void OnLButtonUp(UINT nFlags, CPoint point);
    void OnMouseMove(UINT nFlags, CPoint point);
    void OnKillFocus(CWnd* pNewWnd);
    LRESULT OnMouseLeave(WPARAM, LPARAM);
    LRESULT OnRadioUncheck(WPARAM, LPARAM);
    LRESULT OnBmSetCheck(WPARAM wParam, LPARAM);
    LRESULT OnBmGetCheck(WPARAM, LPARAM) { return m_bCheckState; }
    // Named by the map; WindowProc takes these messages first.
    void OnLButtonDblClk(UINT, CPoint) {}
    void OnKeyDown(UINT, UINT, UINT) {}

    DECLARE_MESSAGE_MAP()

private:
    void RelayToTip(UINT message, UINT nFlags, CPoint point);
};

// Draws a skin into the rectangle: tiled (mode 2), stretched (1) or copied
// at its own size (0); through the button's mask skin when it has one.
void DrawMaskedBitmap(CxSkinButton* button, CDC* pDC, CBitmap& bitmap, const RECT& rect, short stretchMode);
// Repeats the bitmap over the rectangle from its top-left corner, cutting
// the last column and row.
void TileBitmap(CDC* pDC, CBitmap& bitmap, const RECT& rect);
