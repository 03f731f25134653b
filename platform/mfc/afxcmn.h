// The list view control object (CListCtrl) and the menu object (CMenu).
#pragma once

#include <map>
#include <string>

#include "afxwin.h"
#include "../windows/listview.h"
#include "../windows/syslink.h"

// Sends the column description to the control; a width goes only when nWidth is 0 or more, so the
// default -1 leaves the width to the control. The result is whatever LVM_INSERTCOLUMNW returns.
class WINAPI_EXPORT CListCtrl : public CWnd {
public:
    int InsertColumn(int nCol, LPCWSTR heading, int nFormat = LVCFMT_LEFT, int nWidth = -1) {
        LVCOLUMNW c{};
        c.mask = LVCF_FMT | LVCF_TEXT | (nWidth >= 0 ? LVCF_WIDTH : 0);
        c.fmt = nFormat;
        c.cx = nWidth;
        c.pszText = const_cast<LPWSTR>(heading);
        return static_cast<int>(::SendMessageW(m_hWnd, LVM_INSERTCOLUMNW, static_cast<WPARAM>(nCol), reinterpret_cast<LPARAM>(&c)));
    }
    // Only the text is set (LVIF_TEXT). The result is the index LVM_INSERTITEMW returns, which may
    // differ from nItem.
    int InsertItem(int nItem, LPCWSTR text) {
        LVITEMW i{};
        i.mask = LVIF_TEXT;
        i.iItem = nItem;
        i.pszText = const_cast<LPWSTR>(text);
        return static_cast<int>(::SendMessageW(m_hWnd, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&i)));
    }
    // No mask is set: the item goes in wParam and only the sub-item and text are read from the
    // structure.
    BOOL SetItemText(int nItem, int nSubItem, LPCWSTR text) {
        LVITEMW i{};
        i.iSubItem = nSubItem;
        i.pszText = const_cast<LPWSTR>(text);
        return static_cast<BOOL>(::SendMessageW(m_hWnd, LVM_SETITEMTEXTW, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(&i)));
    }
    // The control is given a 1024-character buffer. The buffer starts zeroed, so the result is
    // empty when the control writes nothing, and it ends at the first zero the control leaves.
    std::u16string GetItemText(int nItem, int nSubItem) const {
        WCHAR buf[1024] = {};
        LVITEMW i{};
        i.iSubItem = nSubItem;
        i.pszText = buf;
        i.cchTextMax = 1024;
        ::SendMessageW(m_hWnd, LVM_GETITEMTEXTW, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(&i));
        return buf;
    }
    int GetItemCount() const { return static_cast<int>(::SendMessageW(m_hWnd, LVM_GETITEMCOUNT, 0, 0)); }
    BOOL DeleteItem(int nItem) { return static_cast<BOOL>(::SendMessageW(m_hWnd, LVM_DELETEITEM, static_cast<WPARAM>(nItem), 0)); }
    BOOL DeleteAllItems() { return static_cast<BOOL>(::SendMessageW(m_hWnd, LVM_DELETEALLITEMS, 0, 0)); }
    DWORD SetExtendedStyle(DWORD ex) {
        return static_cast<DWORD>(::SendMessageW(m_hWnd, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(ex)));
    }
    DWORD GetExtendedStyle() const { return static_cast<DWORD>(::SendMessageW(m_hWnd, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0)); }
    BOOL SetItemState(int nItem, UINT state, UINT mask) {
        LVITEMW i{};
        i.state = state;
        i.stateMask = mask;
        return static_cast<BOOL>(::SendMessageW(m_hWnd, LVM_SETITEMSTATE, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(&i)));
    }
    UINT GetItemState(int nItem, UINT mask) const {
        return static_cast<UINT>(::SendMessageW(m_hWnd, LVM_GETITEMSTATE, static_cast<WPARAM>(nItem), static_cast<LPARAM>(mask)));
    }
    // Checked is state image 2 and unchecked is 1. Only the LVIS_STATEIMAGEMASK bits change, so
    // selection and focus are kept.
    BOOL SetCheck(int nItem, BOOL check = TRUE) { return SetItemState(nItem, INDEXTOSTATEIMAGEMASK(check ? 2 : 1), LVIS_STATEIMAGEMASK); }
    // The state image index sits from bit 12 up. Only index 2 counts as checked; 1 (unchecked) and
    // 0 (no image) both give FALSE.
    BOOL GetCheck(int nItem) const { return (GetItemState(nItem, LVIS_STATEIMAGEMASK) >> 12) == 2; }
    UINT GetSelectedCount() const { return static_cast<UINT>(::SendMessageW(m_hWnd, LVM_GETSELECTEDCOUNT, 0, 0)); }
    int GetNextItem(int nItem, int flags) const {
        // The flags travel in the low word of lParam, and the item to start from travels in
        // wParam.
        return static_cast<int>(::SendMessageW(m_hWnd, LVM_GETNEXTITEM, static_cast<WPARAM>(nItem), MAKELPARAM(flags, 0)));
    }
    int GetTopIndex() const { return static_cast<int>(::SendMessageW(m_hWnd, LVM_GETTOPINDEX, 0, 0)); }
    // LVM_GETITEMRECT reads which part to measure from r->left and overwrites *r with the
    // rectangle, so r must not be null.
    BOOL GetItemRect(int nItem, LPRECT r, UINT code) const {
        r->left = static_cast<LONG>(code);
        return static_cast<BOOL>(::SendMessageW(m_hWnd, LVM_GETITEMRECT, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(r)));
    }
    // The sub-item goes in r.top and the area in r.left; the control replaces both with the
    // rectangle.
    BOOL GetSubItemRect(int nItem, int nSubItem, int area, RECT& r) const {
        r.top = nSubItem;
        r.left = area;
        return static_cast<BOOL>(::SendMessageW(m_hWnd, LVM_GETSUBITEMRECT, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(&r)));
    }
    BOOL GetItemPosition(int nItem, LPPOINT p) const {
        return static_cast<BOOL>(::SendMessageW(m_hWnd, LVM_GETITEMPOSITION, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(p)));
    }
    int GetColumnWidth(int nCol) const { return static_cast<int>(::SendMessageW(m_hWnd, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(nCol), 0)); }
    BOOL SetColumnWidth(int nCol, int cx) {
        // The width goes in the low word of lParam.
        return static_cast<BOOL>(::SendMessageW(m_hWnd, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(nCol), MAKELPARAM(cx, 0)));
    }
    // Horizontal amount in wParam, vertical in lParam.
    BOOL Scroll(SIZE size) {
        return static_cast<BOOL>(::SendMessageW(m_hWnd, LVM_SCROLL, static_cast<WPARAM>(size.cx), static_cast<LPARAM>(size.cy)));
    }
};

// A menu object over a menu handle; FromHandle keeps one object per handle
// for the life of the program.
class WINAPI_EXPORT CMenu {
public:
    // The menu this object stands for; FromHandle sets it on each lookup.
    HMENU m_hMenu = nullptr;
    // nullptr for a null handle. Otherwise the same object for the same handle each time, never
    // freed.
    static CMenu* FromHandle(HMENU h);
    HMENU GetSafeHmenu() const { return m_hMenu; }
    UINT EnableMenuItem(UINT nIDEnableItem, UINT nEnable) { return ::EnableMenuItem(m_hMenu, nIDEnableItem, nEnable); }
};

// The link control object.
class WINAPI_EXPORT CLinkCtrl : public CWnd {};
