/*
 * Keeps one heap CLinkItem per cell in m_mapLinks, keyed by LinkCellKey's "row x column" text, and
 * uses it to colour, underline and open cells. InitLinkList needs the list window to exist, since
 * it reads item 0's position and the list font. The insert and set-text calls then attach items,
 * the owner's custom draw asks LinkColour and LinkFont, and OnItemActivate opens a cell's address.
 * The list owns every stored item: replacing a cell's item or destroying the list frees it.
 */
#include "Install/wizard/LinkList.h"

#include <new>

#include "platform/shell/execute.h"

std::u16string LinkCellKey(int row, int column) {
    // For row 3, column 1 the key is "3 x 1"; the narrow digits are widened one char at a time
    // into UTF-16.
    std::string key = std::to_string(row) + " x " + std::to_string(column);
    return std::u16string(key.begin(), key.end());
}

BEGIN_MESSAGE_MAP(CListCtrlLink, CListCtrl)
ON_NOTIFY_REFLECT(LVN_ITEMACTIVATE, OnItemActivate)
END_MESSAGE_MAP()

CListCtrlLink::~CListCtrlLink() {
    // Every stored item was made with new, so the map owns them all.
    for (auto& [key, item] : m_mapLinks) delete item;
    m_mapLinks.clear();
    m_fontLink.DeleteObject();
    m_fontPlain.DeleteObject();
}

void CListCtrlLink::InitLinkList() {
    HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    // Item 0's position now serves as the unscrolled origin; HitTestLink compares later positions
    // against it to find how far the list has scrolled.
    GetItemPosition(0, &m_ptOrigin);
    DWORD style = static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_STYLE));
    ::SetWindowLongW(m_hWnd, GWL_STYLE, static_cast<LONG>((style & ~static_cast<DWORD>(LVS_SMALLICON)) | LVS_REPORT));
    ::SendMessageW(m_hWnd, LVM_SETEXTENDEDLISTVIEWSTYLE, 0xFFFFFFFF,
                   LVS_EX_ONECLICKACTIVATE | LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES);
    SetFocus();
    SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    // Plain cells get no underline, black for both normal and visited, and the arrow cursor; link
    // cells keep the class defaults of underline, blue and purple.
    m_plainProps.m_bUnderline = 0;
    m_plainProps.m_crNormal = 0;
    m_plainProps.m_crVisited = 0;
    m_plainProps.m_hCursor = arrow;
    CreateLinkFont(m_linkProps, m_fontLink);
    CreateLinkFont(m_plainProps, m_fontPlain);
}

void CListCtrlLink::CreateLinkFont(const CLinkProperties& props, CFont& font) {
    // A font that already exists is kept, so a second InitLinkList call replaces neither font.
    if (font.GetSafeHandle()) return;
    LOGFONTW lf{};
    HFONT own = reinterpret_cast<HFONT>(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0));
    // A list font that cannot be read gives way to the dialog font.
    if (!own || !::GetObjectW(own, sizeof lf, &lf)) ::GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
    // The underline is the only difference between the two fonts.
    lf.lfUnderline = props.m_bUnderline ? 1 : 0;
    font.CreateFontIndirect(&lf);
}

int CListCtrlLink::InsertItemWithLink(int row, LPCWSTR text) {
    // nothrow, so a failed allocation returns -1 before any row is inserted.
    auto* item = new (std::nothrow) CLinkItem;
    if (!item) return -1;
    int index = InsertItem(row, text);
    item->m_pProps = &m_plainProps;
    // Uses the index InsertItem returned rather than row, since the list decides where the item
    // lands.
    SetLinkItem(index, 0, item);
    return index;
}

BOOL CListCtrlLink::SetItemTextWithLink(int row, int column, LPCWSTR text, LPCWSTR address) {
    auto* item = new (std::nothrow) CLinkItem;
    if (!item) return 0;
    BOOL result = SetItemText(row, column, text);
    // A null or empty address gives a plain cell, like the one InsertItemWithLink makes.
    if (address && *address) {
        item->m_strUrl = address;
        item->m_pProps = &m_linkProps;
    } else {
        item->m_pProps = &m_plainProps;
    }
    SetLinkItem(row, column, item);
    return result;
}

CLinkItem* CListCtrlLink::GetLinkItem(int row, int column) const {
    auto it = m_mapLinks.find(LinkCellKey(row, column));
    return it == m_mapLinks.end() ? nullptr : it->second;
}

void CListCtrlLink::SetLinkItem(int row, int column, CLinkItem* item) {
    // operator[] makes an empty slot for a new cell. Deleting a null slot does nothing, and
    // storing the same pointer again does not free it.
    CLinkItem*& slot = m_mapLinks[LinkCellKey(row, column)];
    if (slot != item) delete slot;
    slot = item;
}

CLinkItem* CListCtrlLink::HitTestLink(int row) const {
    POINT cursor{};
    ::GetCursorPos(&cursor);
    RECT wr{};
    ::GetWindowRect(m_hWnd, &wr);
    // Both points are in screen coordinates, from GetCursorPos and GetWindowRect.
    if (cursor.x < wr.left || cursor.x >= wr.right || cursor.y < wr.top || cursor.y >= wr.bottom) return nullptr;
    POINT now{};
    GetItemPosition(0, &now);
    // Item 0's shift from its origin is the horizontal scroll. For example, with origin x 0,
    // current x -50 and window left 100, the first column starts at screen x 50.
    LONG edge = wr.left + (now.x - m_ptOrigin.x);
    int column = 0;
    // Adds column widths until the edge passes the cursor. With widths 170 and 90, a start of 50
    // and the cursor at 300, the edge is 220 after column 0 and 310 after column 1, so the answer
    // is column 1. The loop stops at 100 columns.
    for (; column < 100; ++column) {
        edge += GetColumnWidth(column);
        if (edge > cursor.x) break;
    }
    return GetLinkItem(row, column);
}

COLORREF CListCtrlLink::LinkColour(const CLinkItem* item) const {
    // A null item, or one without properties, takes the plain look; only an item with m_bVisited
    // set takes the visited colour.
    const CLinkProperties& p = item && item->m_pProps ? *item->m_pProps : m_plainProps;
    return item && item->m_bVisited ? p.m_crVisited : p.m_crNormal;
}

CFont* CListCtrlLink::LinkFont(const CLinkItem* item) {
    // A null item, one without properties, or one whose properties underline gets the link font.
    if (!item || !item->m_pProps || item->m_pProps->m_bUnderline) return &m_fontLink;
    return &m_fontPlain;
}

void CListCtrlLink::OnItemActivate(NMHDR* pNMHDR, LRESULT* pResult) {
    auto* nm = reinterpret_cast<NMITEMACTIVATE*>(pNMHDR);
    // Activations that only report a state change are answered with 0 and open nothing.
    if (nm->uChanged == LVIF_STATE) {
        *pResult = 0;
        return;
    }
    int row = -1;
    // Finds the row by comparing the activation's y with each row's bounds from the top index
    // down; the column comes from iSubItem instead.
    for (int i = GetTopIndex(); i < GetItemCount(); ++i) {
        RECT r{};
        GetItemRect(i, &r, LVIR_BOUNDS);
        if (nm->ptAction.y >= r.top && nm->ptAction.y <= r.bottom) {
            row = i;
            break;
        }
    }
    if (row >= 0) {
        CLinkItem* item = GetLinkItem(row, nm->iSubItem);
        // Plain cells have an empty address and open nothing. A link opens with the shell's
        // default action and from then on draws in the visited colour.
        if (item && !item->m_strUrl.empty()) {
            ShellExecuteW(m_hWnd, nullptr, item->m_strUrl.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
            item->m_bVisited = 1;
        }
    }
    *pResult = 1;
}
