// The list view control in report view.  Rows are QM_LV_ROW_HEIGHT pixels
// below a QM_LV_HEADER_HEIGHT header; columns sit side by side from the
// left edge, moved left by the horizontal scroll.  Clicks select and focus
// the row, or clear the selection on empty space, and notify the parent
// (NM_CLICK; LVN_ITEMACTIVATE at once with one-click activation, else on a
// double click); a click on the check box of column 0 toggles it.  Painting
// asks the parent for custom drawing per item and sub-item and draws each
// visible cell's text.
#include <algorithm>

#include "../gdi/dcstate.h"
#include "../gdi/fontobj.h"
#include "internal.h"
#include "listview.h"

namespace winsim::ui {

namespace {

// Creates the data on first use, so every message finds an object, even before any column exists.
ListViewData& Data(const WindowPtr& w) {
    if (!w->listView) w->listView = std::make_shared<ListViewData>();
    return *w->listView;
}

// With LVS_NOCOLUMNHEADER, rows begin at the top edge.
LONG HeaderHeight(const WindowPtr& w) { return (w->style & LVS_NOCOLUMNHEADER) ? 0 : QM_LV_HEADER_HEIGHT; }

// The width of a full row: the sum of all column widths.
int TotalWidth(const ListViewData& d) {
    int t = 0;
    for (int c : d.widths) t += c;
    return t;
}

// Bounds of row i (any index: rows above the top lie above the header).
RECT RowRect(const WindowPtr& w, const ListViewData& d, int i) {
    // Row i lies (i - topIndex) row heights below the header. With topIndex 3, row 5 starts two
    // rows down, and row 1 starts above the header.
    LONG top = HeaderHeight(w) + (i - d.topIndex) * QM_LV_ROW_HEIGHT;
    return RECT{-d.scrollX, top, TotalWidth(d) - d.scrollX, top + QM_LV_ROW_HEIGHT};
}

RECT CellRect(const WindowPtr& w, const ListViewData& d, int i, int column) {
    RECT r = RowRect(w, d, i);
    LONG left = -d.scrollX;
    // The left edge is the sum of the earlier columns' widths minus the scroll. A column past the
    // last gets zero width at the row's right end.
    for (int c = 0; c < column && c < static_cast<int>(d.widths.size()); ++c) left += d.widths[c];
    r.left = left;
    r.right = left + (column < static_cast<int>(d.widths.size()) ? d.widths[column] : 0);
    return r;
}

bool Valid(const ListViewData& d, int i) { return i >= 0 && i < static_cast<int>(d.rows.size()); }

// Rows may hold fewer texts than there are columns. This grows the row with empty strings so that
// column exists.
std::u16string& Text(ListViewRow& row, int column) {
    if (static_cast<int>(row.texts.size()) <= column) row.texts.resize(column + 1);
    return row.texts[column];
}

// Fills the header and sends WM_NOTIFY with the control's id. Returns the parent's answer, or 0
// when the control has no parent.
LRESULT NotifyParent(HWND h, const WindowPtr& w, NMHDR* hdr, UINT code) {
    hdr->hwndFrom = h;
    hdr->idFrom = static_cast<UINT_PTR>(w->id);
    hdr->code = code;
    return w->parent ? SendMessageW(w->parent, WM_NOTIFY, static_cast<WPARAM>(w->id), reinterpret_cast<LPARAM>(hdr)) : 0;
}

void SetState(HWND h, const WindowPtr& w, ListViewData& d, int i, UINT state, UINT mask) {
    // Selecting or focusing one row of a single-selection list (and focusing
    // in any list) takes the state from the others.
    UINT exclusive = LVIS_FOCUSED | ((w->style & LVS_SINGLESEL) ? LVIS_SELECTED : 0);
    for (int j = 0; j < static_cast<int>(d.rows.size()); ++j)
        if (j != i && (state & mask & exclusive)) d.rows[j].state &= ~(state & mask & exclusive);
    ListViewRow& row = d.rows[i];
    UINT old = row.state;
    // Only bits in mask change. For example, old 0x3, mask 0x1 and state 0 give 0x2.
    row.state = (row.state & ~mask) | (state & mask);
    // The parent hears of row i only when its state really changed.
    if (old != row.state) {
        NMLISTVIEW nm{};
        nm.iItem = i;
        nm.uNewState = row.state;
        nm.uOldState = old;
        nm.uChanged = LVIF_STATE;
        NotifyParent(h, w, &nm.hdr, LVN_ITEMCHANGED);
    }
    // Marked dirty even when nothing changed.
    w->dirty = true;
}

void SetStateAll(HWND h, const WindowPtr& w, ListViewData& d, int i, UINT state, UINT mask) {
    // Any negative index applies the state to every row in turn, each with its own notification.
    // An invalid non-negative index does nothing.
    if (i >= 0) {
        if (Valid(d, i)) SetState(h, w, d, i, state, mask);
        return;
    }
    for (int j = 0; j < static_cast<int>(d.rows.size()); ++j) SetState(h, w, d, j, state, mask);
}

// The row and column under a client point; -1 for none.
void HitTest(const WindowPtr& w, const ListViewData& d, POINT p, LVHITTESTINFO* info) {
    info->iItem = -1;
    info->iSubItem = 0;
    info->flags = LVHT_NOWHERE;
    // A point in the header, below the last row, or right of the last column leaves iItem at -1
    // with LVHT_NOWHERE.
    if (p.y < HeaderHeight(w)) return;
    int i = d.topIndex + (p.y - HeaderHeight(w)) / QM_LV_ROW_HEIGHT;
    if (!Valid(d, i)) return;
    LONG left = -d.scrollX;
    for (int c = 0; c < static_cast<int>(d.widths.size()); ++c) {
        if (p.x >= left && p.x < left + d.widths[c]) {
            info->iItem = i;
            info->iSubItem = c;
            // The check-box zone is the first QM_LV_CHECKBOX_WIDTH pixels of column 0, and only
            // when LVS_EX_CHECKBOXES is on.
            bool box = c == 0 && (d.exStyle & LVS_EX_CHECKBOXES) && p.x < left + QM_LV_CHECKBOX_WIDTH;
            info->flags = box ? LVHT_ONITEMSTATEICON : LVHT_ONITEMLABEL;
            return;
        }
        left += d.widths[c];
    }
}

void Click(HWND h, const WindowPtr& w, ListViewData& d, LPARAM lp, bool twice) {
    // lParam carries client coordinates as signed 16-bit words, so points left of or above the
    // control stay negative.
    POINT p{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
    SetFocus(h);
    LVHITTESTINFO hit{};
    HitTest(w, d, p, &hit);
    if (hit.iItem >= 0) {
        if (hit.flags == LVHT_ONITEMSTATEICON && !twice) {
            // State image 2 means checked and 1 unchecked, the same image InsertItem gives new
            // rows. Only a single press toggles, so the press before a double click toggles the
            // box once.
            UINT checked = (d.rows[hit.iItem].state & LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2);
            SetState(h, w, d, hit.iItem, INDEXTOSTATEIMAGEMASK(checked ? 1 : 2), LVIS_STATEIMAGEMASK);
        }
        // A plain click selects the clicked row only.
        for (int j = 0; j < static_cast<int>(d.rows.size()); ++j)
            if (j != hit.iItem && (d.rows[j].state & LVIS_SELECTED)) SetState(h, w, d, j, 0, LVIS_SELECTED);
        // Focus follows the selection, and SetState's exclusivity takes focus from every other
        // row.
        SetState(h, w, d, hit.iItem, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    } else if (!twice) {
        // A click on empty space clears the selection.
        for (int j = 0; j < static_cast<int>(d.rows.size()); ++j)
            if (d.rows[j].state & LVIS_SELECTED) SetState(h, w, d, j, 0, LVIS_SELECTED);
    }
    NMITEMACTIVATE nm{};
    nm.iItem = hit.iItem;
    nm.iSubItem = hit.iSubItem;
    nm.ptAction = p;
    // NM_CLICK or NM_DBLCLK goes to the parent even when no row was hit; iItem is then -1.
    NotifyParent(h, w, &nm.hdr, twice ? NM_DBLCLK : NM_CLICK);
    // Stops when the parent destroyed the control while handling the notification, or when no row
    // was hit.
    if (!FindQuiet(h) || hit.iItem < 0) return;
    // With LVS_EX_ONECLICKACTIVATE a single click activates and a double click doesn't; without it
    // only the double click activates.
    bool activate = twice ? !(d.exStyle & LVS_EX_ONECLICKACTIVATE) : (d.exStyle & LVS_EX_ONECLICKACTIVATE) != 0;
    if (activate) {
        NMITEMACTIVATE act{};
        act.iItem = hit.iItem;
        act.iSubItem = hit.iSubItem;
        act.ptAction = p;
        act.uNewState = d.rows[hit.iItem].state;
        NotifyParent(h, w, &act.hdr, LVN_ITEMACTIVATE);
    }
}

LRESULT InsertItem(HWND h, const WindowPtr& w, ListViewData& d, const LVITEMW* item) {
    // Only sub-item 0 can be inserted. A sub-item other than 0 returns -1.
    if (!item || item->iSubItem != 0) return -1;
    // The position is clamped: -5 inserts at the top and an index past the end appends. The index
    // actually used is returned.
    int i = std::clamp(item->iItem, 0, static_cast<int>(d.rows.size()));
    ListViewRow row;
    if ((item->mask & LVIF_TEXT) && item->pszText) Text(row, 0) = item->pszText;
    if (item->mask & LVIF_PARAM) row.param = item->lParam;
    // The state is stored directly, so inserting sends no LVN_ITEMCHANGED and applies no
    // exclusivity.
    if (item->mask & LVIF_STATE) row.state = item->state & item->stateMask;
    // With check boxes on, a row without a state image starts unchecked (image 1).
    if ((d.exStyle & LVS_EX_CHECKBOXES) && !(row.state & LVIS_STATEIMAGEMASK)) row.state |= INDEXTOSTATEIMAGEMASK(1);
    d.rows.insert(d.rows.begin() + i, row);
    (void)h;
    w->dirty = true;
    return i;
}

BOOL SetItem(HWND h, const WindowPtr& w, ListViewData& d, const LVITEMW* item) {
    // The sub-item must name an existing column, or be 0 when there are no columns yet.
    if (!item || !Valid(d, item->iItem) || item->iSubItem < 0 || item->iSubItem >= std::max<int>(1, d.widths.size()))
        return FALSE;
    ListViewRow& row = d.rows[item->iItem];
    // Text can be set for any sub-item; a null pszText stores an empty string.
    if (item->mask & LVIF_TEXT) Text(row, item->iSubItem) = item->pszText ? item->pszText : u"";
    if (item->iSubItem == 0 && (item->mask & LVIF_PARAM)) row.param = item->lParam;
    // param and state change only through sub-item 0. State goes through SetState, so exclusivity
    // and LVN_ITEMCHANGED apply.
    if (item->iSubItem == 0 && (item->mask & LVIF_STATE)) SetState(h, w, d, item->iItem, item->state, item->stateMask);
    w->dirty = true;
    return TRUE;
}

LRESULT GetItemText(const ListViewData& d, int i, LVITEMW* item) {
    if (!item || !Valid(d, i) || !item->pszText || item->cchTextMax <= 0) return 0;
    const std::vector<std::u16string>& texts = d.rows[i].texts;
    std::u16string t = item->iSubItem >= 0 && item->iSubItem < static_cast<int>(texts.size()) ? texts[item->iSubItem] : u"";
    // Copies at most cchTextMax - 1 characters plus a terminator and returns the count copied. For
    // example, "Hello" with cchTextMax 3 gives "He" and 2. A missing sub-item gives an empty
    // string.
    size_t n = std::min<size_t>(t.size(), static_cast<size_t>(item->cchTextMax - 1));
    std::copy_n(t.data(), n, item->pszText);
    item->pszText[n] = 0;
    return static_cast<LRESULT>(n);
}

void ClampScroll(const WindowPtr& w, ListViewData& d) {
    const int clientW = w->rect.right - w->rect.left;
    // scrollX stays within 0..(row width - client width), and is 0 when the columns fit. Example:
    // columns totalling 300 in a 200-wide client allow at most 100.
    d.scrollX = std::clamp(d.scrollX, 0, std::max(0, TotalWidth(d) - clientW));
    // topIndex stays on an existing row, or 0 when there are none.
    d.topIndex = std::clamp(d.topIndex, 0, std::max(0, static_cast<int>(d.rows.size()) - 1));
}

}  // namespace

LRESULT CALLBACK ListViewProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    WindowPtr w = FindQuiet(h);
    if (!w) return 0;
    ListViewData& d = Data(w);
    switch (msg) {
    case LVM_INSERTCOLUMNW: {
        auto* col = reinterpret_cast<const LVCOLUMNW*>(lp);
        if (!col) return -1;
        // wp is the wanted position, clamped to 0..column count. Without LVCF_WIDTH the column is
        // 50 wide.
        int c = std::clamp(static_cast<int>(wp), 0, static_cast<int>(d.widths.size()));
        d.widths.insert(d.widths.begin() + c, (col->mask & LVCF_WIDTH) ? col->cx : 50);
        d.headers.insert(d.headers.begin() + c, (col->mask & LVCF_TEXT) && col->pszText ? col->pszText : u"");
        // Rows holding texts past the new position get an empty text inserted, so their later
        // texts stay with their columns.
        for (ListViewRow& row : d.rows)
            if (static_cast<int>(row.texts.size()) > c) row.texts.insert(row.texts.begin() + c, u"");
        return c;
    }
    case LVM_DELETECOLUMN: {
        int c = static_cast<int>(wp);
        if (c < 0 || c >= static_cast<int>(d.widths.size())) return FALSE;
        d.widths.erase(d.widths.begin() + c);
        d.headers.erase(d.headers.begin() + c);
        for (ListViewRow& row : d.rows)
            if (static_cast<int>(row.texts.size()) > c) row.texts.erase(row.texts.begin() + c);
        return TRUE;
    }
    case LVM_GETCOLUMNWIDTH:
        // 0 for a column that doesn't exist.
        return static_cast<int>(wp) >= 0 && static_cast<int>(wp) < static_cast<int>(d.widths.size()) ? d.widths[wp] : 0;
    case LVM_SETCOLUMNWIDTH:
        if (static_cast<int>(wp) < 0 || static_cast<int>(wp) >= static_cast<int>(d.widths.size())) return FALSE;
        // The new width is the low word of lp read as signed. The scroll is clamped again because
        // the row width changed.
        d.widths[wp] = static_cast<short>(LOWORD(lp));
        ClampScroll(w, d);
        return TRUE;
    case LVM_GETITEMCOUNT: return static_cast<LRESULT>(d.rows.size());
    case LVM_INSERTITEMW: return InsertItem(h, w, d, reinterpret_cast<const LVITEMW*>(lp));
    case LVM_SETITEMW: return SetItem(h, w, d, reinterpret_cast<const LVITEMW*>(lp));
    case LVM_SETITEMTEXTW: {
        auto* item = reinterpret_cast<const LVITEMW*>(lp);
        if (!item) return FALSE;
        // The row comes from wp and only the text from the struct, so a copy with those fields
        // overridden goes through SetItem.
        LVITEMW copy = *item;
        copy.iItem = static_cast<int>(wp);
        copy.mask = LVIF_TEXT;
        return SetItem(h, w, d, &copy);
    }
    case LVM_GETITEMTEXTW: return GetItemText(d, static_cast<int>(wp), reinterpret_cast<LVITEMW*>(lp));
    case LVM_GETITEMW: {
        auto* item = reinterpret_cast<LVITEMW*>(lp);
        if (!item || !Valid(d, item->iItem)) return FALSE;
        if (item->mask & LVIF_TEXT) GetItemText(d, item->iItem, item);
        if (item->mask & LVIF_PARAM) item->lParam = d.rows[item->iItem].param;
        if (item->mask & LVIF_STATE) item->state = d.rows[item->iItem].state & item->stateMask;
        return TRUE;
    }
    case LVM_DELETEITEM:
        if (!Valid(d, static_cast<int>(wp))) return FALSE;
        d.rows.erase(d.rows.begin() + static_cast<int>(wp));
        ClampScroll(w, d);
        w->dirty = true;
        return TRUE;
    case LVM_DELETEALLITEMS:
        d.rows.clear();
        // Only the vertical position resets; scrollX is kept.
        d.topIndex = 0;
        w->dirty = true;
        return TRUE;
    case LVM_SETITEMSTATE: {
        auto* item = reinterpret_cast<const LVITEMW*>(lp);
        // wp -1 (or any negative value) sets the state on every row; otherwise it must name an
        // existing row.
        if (!item || (static_cast<int>(wp) >= 0 && !Valid(d, static_cast<int>(wp)))) return FALSE;
        SetStateAll(h, w, d, static_cast<int>(wp), item->state, item->stateMask);
        return TRUE;
    }
    case LVM_GETITEMSTATE:
        // lp is the mask of the state bits wanted.
        return Valid(d, static_cast<int>(wp)) ? (d.rows[wp].state & static_cast<UINT>(lp)) : 0;
    case LVM_GETSELECTEDCOUNT:
        return std::count_if(d.rows.begin(), d.rows.end(), [](const ListViewRow& r) { return (r.state & LVIS_SELECTED) != 0; });
    case LVM_GETNEXTITEM: {
        UINT flags = LOWORD(lp);
        // The search starts after wp, so -1 starts at row 0, and it never wraps. A row matches
        // when it holds every one of LVNI_FOCUSED and LVNI_SELECTED asked for; with neither flag,
        // the next row matches.
        for (int i = static_cast<int>(wp) + 1; i < static_cast<int>(d.rows.size()); ++i) {
            UINT need = flags & (LVNI_FOCUSED | LVNI_SELECTED);
            if ((d.rows[i].state & need) == need) return i;
        }
        return -1;
    }
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        DWORD old = d.exStyle;
        // wp is the mask of bits to change, and 0 lets lp replace every bit. The old extended
        // style is returned.
        DWORD mask = wp ? static_cast<DWORD>(wp) : 0xFFFFFFFF;
        d.exStyle = (d.exStyle & ~mask) | (static_cast<DWORD>(lp) & mask);
        // Turning check boxes on gives existing rows without a state image the unchecked image, as
        // inserted rows get.
        if ((d.exStyle & LVS_EX_CHECKBOXES) && !(old & LVS_EX_CHECKBOXES))
            for (ListViewRow& row : d.rows)
                if (!(row.state & LVIS_STATEIMAGEMASK)) row.state |= INDEXTOSTATEIMAGEMASK(1);
        w->dirty = true;
        return old;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE: return d.exStyle;
    case LVM_GETTOPINDEX: return d.topIndex;
    case LVM_GETCOUNTPERPAGE:
        // Counts only whole rows that fit under the header; a partly visible row isn't counted.
        return std::max<LONG>(0, (w->rect.bottom - w->rect.top - HeaderHeight(w)) / QM_LV_ROW_HEIGHT);
    case LVM_GETITEMRECT: {
        auto* r = reinterpret_cast<RECT*>(lp);
        if (!r || !Valid(d, static_cast<int>(wp))) return FALSE;
        // The caller puts the LVIR_ code in left. Every code answers the row; LVIR_LABEL takes its
        // left edge from column 0.
        int code = r->left;
        *r = RowRect(w, d, static_cast<int>(wp));
        if (code == LVIR_LABEL) r->left = CellRect(w, d, static_cast<int>(wp), 0).left;
        return TRUE;
    }
    case LVM_GETSUBITEMRECT: {
        auto* r = reinterpret_cast<RECT*>(lp);
        // The sub-item index arrives in top, as the message defines, and must name an existing
        // column.
        if (!r || !Valid(d, static_cast<int>(wp)) || r->top < 0 || r->top >= static_cast<int>(d.widths.size()))
            return FALSE;
        // Sub-item 0 answers the whole row, as Windows does.
        *r = r->top == 0 ? RowRect(w, d, static_cast<int>(wp)) : CellRect(w, d, static_cast<int>(wp), r->top);
        return TRUE;
    }
    case LVM_GETITEMPOSITION: {
        auto* p = reinterpret_cast<POINT*>(lp);
        if (!p || !Valid(d, static_cast<int>(wp))) return FALSE;
        RECT r = RowRect(w, d, static_cast<int>(wp));
        *p = POINT{r.left, r.top};
        return TRUE;
    }
    case LVM_SCROLL:
        d.scrollX += static_cast<int>(static_cast<INT_PTR>(wp));
        // wp is in pixels across. lp is in pixels down and becomes whole rows, dropping any
        // remainder, so a move shorter than one row leaves topIndex unchanged.
        d.topIndex += static_cast<int>(static_cast<INT_PTR>(lp)) / QM_LV_ROW_HEIGHT;
        ClampScroll(w, d);
        w->dirty = true;
        return TRUE;
    case LVM_HITTEST:
    case LVM_SUBITEMHITTEST: {
        auto* info = reinterpret_cast<LVHITTESTINFO*>(lp);
        if (!info) return -1;
        HitTest(w, d, info->pt, info);
        // Both messages answer the same way: the row hit, or -1; info also gets the column and the
        // flags.
        return info->iItem;
    }
    case WM_LBUTTONDOWN: Click(h, w, d, lp, false); return 0;
    case WM_LBUTTONDBLCLK: Click(h, w, d, lp, true); return 0;
    default: return DefWindowProcW(h, msg, wp, lp);
    }
}

void ListViewPaint(HWND h, HDC dc) {
    WindowPtr w = FindQuiet(h);
    if (!w) return;
    ListViewData& d = Data(w);
    NMLVCUSTOMDRAW cd{};
    cd.nmcd.dwDrawStage = CDDS_PREPAINT;
    cd.nmcd.hdc = dc;
    cd.nmcd.rc = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    // The parent's answer to the whole-control pre-paint decides whether per-item notifications
    // follow.
    const LRESULT pre = NotifyParent(h, w, &cd.nmcd.hdr, NM_CUSTOMDRAW);
    const LONG bottom = w->rect.bottom - w->rect.top;
    // Paints from topIndex until a row starts at or below the client bottom.
    for (int i = d.topIndex; i < static_cast<int>(d.rows.size()); ++i) {
        // The parent's notifications may destroy the control or remove rows, so both are checked
        // again after each.
        if (!FindQuiet(h)) return;
        RECT row = RowRect(w, d, i);
        if (row.top >= bottom) break;
        LRESULT item = CDRF_DODEFAULT;
        if (pre & CDRF_NOTIFYITEMDRAW) {
            cd = NMLVCUSTOMDRAW{};
            cd.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
            cd.nmcd.hdc = dc;
            cd.nmcd.rc = row;
            cd.nmcd.dwItemSpec = static_cast<DWORD_PTR>(i);
            cd.nmcd.lItemlParam = d.rows[i].param;
            cd.clrText = CLR_DEFAULT;
            cd.clrTextBk = CLR_DEFAULT;
            item = NotifyParent(h, w, &cd.nmcd.hdr, NM_CUSTOMDRAW);
            // CDRF_SKIPDEFAULT for an item skips every cell of that row.
            if (item & CDRF_SKIPDEFAULT) continue;
        }
        for (int c = 0; c < static_cast<int>(d.widths.size()); ++c) {
            if (!FindQuiet(h) || !Valid(d, i)) return;
            COLORREF colour = GetSysColor(COLOR_WINDOWTEXT);
            // Each cell starts from the control's own font: a font the parent
            // chose for one cell (CDRF_NEWFONT) is not kept for the next.
            if (w->font) SelectObject(dc, w->font);
            if (item & CDRF_NOTIFYSUBITEMDRAW) {
                cd = NMLVCUSTOMDRAW{};
                cd.nmcd.dwDrawStage = CDDS_ITEMPREPAINT | CDDS_SUBITEM;
                cd.nmcd.hdc = dc;
                cd.nmcd.rc = CellRect(w, d, i, c);
                cd.nmcd.dwItemSpec = static_cast<DWORD_PTR>(i);
                cd.nmcd.lItemlParam = d.rows[i].param;
                cd.iSubItem = c;
                cd.clrText = CLR_DEFAULT;
                cd.clrTextBk = CLR_DEFAULT;
                LRESULT sub = NotifyParent(h, w, &cd.nmcd.hdr, NM_CUSTOMDRAW);
                // CDRF_SKIPDEFAULT for a sub-item skips only that cell.
                if (sub & CDRF_SKIPDEFAULT) continue;
                if (cd.clrText != CLR_DEFAULT) colour = cd.clrText;
            } else if (item != CDRF_DODEFAULT && cd.clrText != CLR_DEFAULT) {
                colour = cd.clrText;
            }
            if (!Valid(d, i)) return;
            RECT cell = CellRect(w, d, i, c);
            // Text in column 0 starts past the check box.
            if (c == 0 && (d.exStyle & LVS_EX_CHECKBOXES)) cell.left += QM_LV_CHECKBOX_WIDTH;
            std::u16string text = c < static_cast<int>(d.rows[i].texts.size()) ? d.rows[i].texts[c] : u"";
            SetTextColor(dc, colour);
            SetBkMode(dc, TRANSPARENT);
            // Kept for the window's picture, which draws the control itself.
            ListViewRow& drawn = d.rows[i];
            // looks grows as cells are painted. It takes the colour, and the underline of the font
            // selected at draw time, so a font the parent chose through CDRF_NEWFONT is reflected.
            if (drawn.looks.size() <= static_cast<size_t>(c)) drawn.looks.resize(static_cast<size_t>(c) + 1);
            LOGFONTW lf{};
            const DcState* state = Dc_State(dc);
            drawn.looks[static_cast<size_t>(c)] = {colour, state && state->font && Font_LogFont(state->font, &lf) &&
                                                              lf.lfUnderline};
            // Drawn through DrawTextW, so every painted cell also lands in the draw records.
            DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &cell, DT_LEFT | DT_SINGLELINE | DT_VCENTER);
        }
    }
}

}  // namespace winsim::ui
