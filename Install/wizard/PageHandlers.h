// What the wizard pages share: the keyboard filter, the colour handler that
// draws static controls over the page's picture, the background painting,
// the page base that answers with them, and the transparent static text
// control.
//
// The keyboard filter is `PageFilterDrops` with its sets; the colour handler copies the page's
// picture under a static control.
#pragma once

#include <initializer_list>

#include "platform/mfc/afxwin.h"

// The wParam set of the shared filter.
inline constexpr std::initializer_list<WPARAM> kSharedFilterSet = {3, 32, 45, 109, 115};

// TRUE when a page's filter drops the message: a key-down of Enter, Esc or
// Space; any message whose lParam is 0x2000; a keyboard or mouse message
// whose wParam is in the set.  Other messages (a worker's posted
// notification) are never dropped for their wParam.
BOOL PageFilterDrops(const MSG* pMsg, std::initializer_list<WPARAM> set);
// The shared filter, for the pages that name it in their PreTranslateMessage.
BOOL SharedPageFilter(CDialog* page, MSG* pMsg);
// The shared colour handler: the default answer first; for static controls
// (texts, check boxes, radio buttons) a transparent background, the page's
// current picture under the control copied into the control's DC, and the
// hollow brush.
HBRUSH SharedPageCtlColor(CWnd* page, CDC* pDC, CWnd* pWnd, UINT nCtlColor, HBRUSH defaultBrush);
// Stretches the whole background bitmap over the page's client area; TRUE.
BOOL PaintPageBackground(CWnd* page, CDC* pDC, CBitmap& background);

// A wizard page drawn over its picture: the shared keyboard filter, and the
// background painting and colour handler that a page answers with when its
// message map names ON_WM_ERASEBKGND and ON_WM_CTLCOLOR.
class CWizardPage : public CDialog {
public:
    CWizardPage(UINT nIDTemplate, CWnd* pParentWnd) : CDialog(nIDTemplate, pParentWnd) {}

    BOOL PreTranslateMessage(MSG* pMsg) override { return SharedPageFilter(this, pMsg); }
    BOOL OnEraseBkgnd(CDC* pDC) { return PaintPageBackground(this, pDC, m_bmpBack); }
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
        return SharedPageCtlColor(this, pDC, pWnd, nCtlColor, CDialog::OnCtlColor(pDC, pWnd, nCtlColor));
    }

    // The page's picture.
    CBitmap m_bmpBack;
};

// A static text drawn straight onto the page's picture.
class CStaticTrans : public CStatic {
public:
    CStaticTrans() = default;
    ~CStaticTrans() override;
    // The reflected colour request.
    HBRUSH CtlColor(CDC* pDC, UINT nCtlColor);

    COLORREF m_crTextColor = 0;
    COLORREF m_crBackColor = 0xFFFFFFFF;  // none: transparent
    CBrush m_backBrush;
    CToolTipCtrl m_tipCtrl;

protected:
    void OnMouseMove(UINT nFlags, CPoint point);
    DECLARE_MESSAGE_MAP()
};
