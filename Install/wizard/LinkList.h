// The link list of the network printer page: a report list with check boxes
// whose cells can hold addresses; activating a link cell opens its address
// with the shell and marks it visited.
//
// `LinkList` is the network page's `CListCtrlLink`: cells keyed "row x column" with link or plain
// items, one-click activation opening the address through `ShellExecuteW` and marking it visited,
// the column under the cursor with the list scrolled.
#pragma once

#include <map>
#include <string>

#include "platform/mfc/afxcmn.h"

// The look of a kind of cell.
class CLinkProperties {
public:
    virtual ~CLinkProperties() = default;
    int m_bUnderline = 1;
    COLORREF m_crNormal = RGB(0, 0, 255);
    COLORREF m_crVisited = RGB(128, 0, 128);
    HCURSOR m_hCursor = nullptr;
};

class CLinkItem {
public:
    virtual ~CLinkItem() = default;
    std::u16string GetUrl() const { return m_strUrl; }
    int m_bVisited = 0;
    std::u16string m_strUrl;
    CLinkProperties* m_pProps = nullptr;
};

class CListCtrlLink : public CListCtrl {
public:
    CListCtrlLink() = default;
    ~CListCtrlLink() override;

    // Once the list exists: report view, one-click activation, full-row
    // select and check boxes, item 0 selected and focused, the fonts.
    void InitLinkList();
    // A row whose first column holds a plain item; -1 when the item cannot
    // be made.
    int InsertItemWithLink(int row, LPCWSTR text);
    // The cell's text and an item: a link with a non-empty address, else
    // plain.  The text's result, or 0 when the item cannot be made.
    BOOL SetItemTextWithLink(int row, int column, LPCWSTR text, LPCWSTR address);
    CLinkItem* GetLinkItem(int row, int column) const;
    // Stores the item for the cell; the item it replaces is freed.
    void SetLinkItem(int row, int column, CLinkItem* item);
    // The item of the row in the column under the cursor; nullptr when the
    // cursor is outside the list.
    CLinkItem* HitTestLink(int row) const;
    // The cell's text colour and font for the owner's custom drawing.
    COLORREF LinkColour(const CLinkItem* item) const;
    CFont* LinkFont(const CLinkItem* item);

    CLinkProperties m_linkProps;
    CLinkProperties m_plainProps;
    POINT m_ptOrigin{};
    std::map<std::u16string, CLinkItem*> m_mapLinks;
    CFont m_fontLink;
    CFont m_fontPlain;

protected:
    void CreateLinkFont(const CLinkProperties& props, CFont& font);
    void OnItemActivate(NMHDR* pNMHDR, LRESULT* pResult);
    DECLARE_MESSAGE_MAP()
};

// The map key of a cell: "row x column".
std::u16string LinkCellKey(int row, int column);
