// The list view control ("SysListView32") as far as report views with text
// items need it: columns, items with sub-item texts, the selected and
// focused states, and a click that selects the row under the mouse (or
// clears the selection on empty space) and tells the parent with NM_CLICK.
// Rows are kRowHeight pixels below a header of kHeaderHeight.
#include <algorithm>
#include <map>
#include <mutex>

#include "internal.h"

namespace winsim::ui {

namespace {

std::mutex g_mutex;
std::map<HWND, ListViewData> g_lists;

ListViewData& Data(HWND h) { return g_lists[h]; }

void SetText(ListViewData& d, size_t row, int sub, const WCHAR* text) {
    if (row >= d.rows.size() || sub < 0 || sub > 255) return;
    auto& texts = d.rows[row].texts;
    if (texts.size() <= static_cast<size_t>(sub)) texts.resize(static_cast<size_t>(sub) + 1);
    texts[static_cast<size_t>(sub)] = text ? text : u"";
}

LRESULT Notify(HWND h, UINT code, int item, POINT at) {
    NMITEMACTIVATE n{};
    n.hdr.hwndFrom = h;
    n.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(h));
    n.hdr.code = code;
    n.iItem = item;
    n.ptAction = at;
    return SendMessageW(GetParent(h), WM_NOTIFY, n.hdr.idFrom, reinterpret_cast<LPARAM>(&n));
}

}  // namespace

bool ListView_Snapshot(HWND h, ListViewData& out) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_lists.find(h);
    if (it == g_lists.end()) return false;
    out = it->second;
    return true;
}

LRESULT CALLBACK ListViewProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    std::unique_lock<std::mutex> lock(g_mutex);
    ListViewData& d = Data(h);
    switch (msg) {
    case WM_DESTROY:
        g_lists.erase(h);
        return 0;
    case LVM_GETITEMCOUNT:
        return static_cast<LRESULT>(d.rows.size());
    case LVM_INSERTCOLUMNW: {
        const auto* c = reinterpret_cast<const LVCOLUMNW*>(lp);
        if (!c) return -1;
        size_t at = std::min(static_cast<size_t>(wp), d.columns.size());
        ListViewColumn col;
        if ((c->mask & LVCF_TEXT) && c->pszText) col.title = c->pszText;
        if (c->mask & LVCF_WIDTH) col.width = c->cx;
        if (c->mask & LVCF_FMT) col.format = c->fmt;
        d.columns.insert(d.columns.begin() + static_cast<std::ptrdiff_t>(at), col);
        return static_cast<LRESULT>(at);
    }
    case LVM_INSERTITEMW: {
        const auto* it = reinterpret_cast<const LVITEMW*>(lp);
        if (!it || it->iItem < 0 || it->iSubItem != 0) return -1;
        size_t at = std::min(static_cast<size_t>(it->iItem), d.rows.size());
        ListViewRow r;
        r.texts.push_back((it->mask & LVIF_TEXT) && it->pszText ? std::u16string(it->pszText) : std::u16string());
        if (it->mask & LVIF_STATE) r.state = it->state & it->stateMask;
        if (it->mask & LVIF_PARAM) r.param = it->lParam;
        d.rows.insert(d.rows.begin() + static_cast<std::ptrdiff_t>(at), r);
        return static_cast<LRESULT>(at);
    }
    case LVM_SETITEMTEXTW: {
        const auto* it = reinterpret_cast<const LVITEMW*>(lp);
        if (!it || wp >= d.rows.size()) return FALSE;
        SetText(d, wp, it->iSubItem, it->pszText);
        return TRUE;
    }
    case LVM_GETITEMTEXTW: {
        auto* it = reinterpret_cast<LVITEMW*>(lp);
        if (!it || !it->pszText || it->cchTextMax <= 0) return 0;
        std::u16string t;
        if (wp < d.rows.size() && it->iSubItem >= 0 && static_cast<size_t>(it->iSubItem) < d.rows[wp].texts.size())
            t = d.rows[wp].texts[static_cast<size_t>(it->iSubItem)];
        size_t n = std::min(t.size(), static_cast<size_t>(it->cchTextMax - 1));
        std::copy(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(n), it->pszText);
        it->pszText[n] = 0;
        return static_cast<LRESULT>(n);
    }
    case LVM_SETITEMSTATE: {
        const auto* it = reinterpret_cast<const LVITEMW*>(lp);
        if (!it) return FALSE;
        const bool all = static_cast<int>(wp) == -1;
        if (!all && wp >= d.rows.size()) return FALSE;
        for (size_t i = all ? 0 : wp; i < (all ? d.rows.size() : wp + 1); ++i) {
            UINT& s = d.rows[i].state;
            if ((it->stateMask & LVIS_FOCUSED) && (it->state & LVIS_FOCUSED))
                for (auto& other : d.rows) other.state &= ~static_cast<UINT>(LVIS_FOCUSED);
            s = (s & ~it->stateMask) | (it->state & it->stateMask);
        }
        return TRUE;
    }
    case LVM_GETITEMSTATE:
        return wp < d.rows.size() ? static_cast<LRESULT>(d.rows[wp].state & static_cast<UINT>(lp)) : 0;
    case LVM_GETSELECTEDCOUNT: {
        LRESULT n = 0;
        for (const auto& r : d.rows) n += (r.state & LVIS_SELECTED) ? 1 : 0;
        return n;
    }
    case LVM_GETNEXTITEM: {
        const int start = static_cast<int>(wp);
        const UINT want = static_cast<UINT>(lp) & (LVNI_SELECTED | LVNI_FOCUSED);
        for (int i = start + 1; i < static_cast<int>(d.rows.size()); ++i)
            if ((d.rows[static_cast<size_t>(i)].state & want) == want) return i;
        return -1;
    }
    case LVM_GETITEMRECT: {
        auto* r = reinterpret_cast<RECT*>(lp);
        if (!r || wp >= d.rows.size()) return FALSE;
        RECT client{};
        lock.unlock();
        GetClientRect(h, &client);
        r->left = 0;
        r->right = client.right;
        r->top = kListHeaderHeight + static_cast<LONG>(wp) * kListRowHeight;
        r->bottom = r->top + kListRowHeight;
        return TRUE;
    }
    case LVM_DELETEALLITEMS:
        d.rows.clear();
        return TRUE;
    case WM_LBUTTONDOWN: {
        POINT at{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
        int row = at.y < kListHeaderHeight ? -1 : (at.y - kListHeaderHeight) / kListRowHeight;
        if (row >= static_cast<int>(d.rows.size())) row = -1;
        for (size_t i = 0; i < d.rows.size(); ++i) {
            UINT& s = d.rows[i].state;
            s &= ~static_cast<UINT>(LVIS_SELECTED);
            if (static_cast<int>(i) == row) s |= LVIS_SELECTED | LVIS_FOCUSED;
            else if (row >= 0) s &= ~static_cast<UINT>(LVIS_FOCUSED);
        }
        lock.unlock();
        SetFocus(h);
        Notify(h, NM_CLICK, row, at);
        return 0;
    }
    default:
        lock.unlock();
        return DefWindowProcW(h, msg, wp, lp);
    }
}

}  // namespace winsim::ui
