// The list view in report view: rows and cells, states, geometry with
// scrolling, and what a click and a double click tell the parent.
#include <gtest/gtest.h>

#include <vector>

#include "platform/windows/commctrl.h"
#include "platform/windows/uidriver.h"
#include "platform/win32.h"
#include "support/dialog_template.h"

namespace {

using namespace winsim;

constexpr int kList = 40;
std::vector<std::pair<UINT, int>> g_notes;  // code, item
bool g_recordDrawing = false;

INT_PTR CALLBACK ParentProc(HWND, UINT msg, WPARAM, LPARAM lp) {
    if (msg == WM_NOTIFY) {
        auto* hdr = reinterpret_cast<NMHDR*>(lp);
        if (hdr->code == NM_CLICK || hdr->code == NM_DBLCLK || hdr->code == LVN_ITEMACTIVATE)
            g_notes.push_back({hdr->code, reinterpret_cast<NMITEMACTIVATE*>(lp)->iItem});
        if (hdr->code == NM_CUSTOMDRAW && g_recordDrawing) {
            auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(lp);
            g_notes.push_back({cd->nmcd.dwDrawStage, static_cast<int>(cd->nmcd.dwItemSpec)});
        }
        return TRUE;
    }
    return msg == WM_INITDIALOG;
}

class ListViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        Ui_Reset();
        g_notes.clear();
        g_recordDrawing = false;
        tmpl_ = TemplateBuilder(WS_POPUP | WS_VISIBLE, 200, 100)
                    .Control(u"SysListView32", kList, LVS_REPORT | LVS_SINGLESEL, 0, 0, 100, 60, u"")
                    .Build();
        dlg_ = CreateDialogIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(tmpl_.data()), nullptr, ParentProc, 0);
        ASSERT_NE(dlg_, nullptr);
        list_ = GetDlgItem(dlg_, kList);
        for (int c = 0; c < 2; ++c) {
            LVCOLUMNW col{};
            col.mask = LVCF_WIDTH | LVCF_TEXT;
            col.cx = 100;
            col.pszText = const_cast<LPWSTR>(u"h");
            ASSERT_EQ(SendMessageW(list_, LVM_INSERTCOLUMNW, c, reinterpret_cast<LPARAM>(&col)), c);
        }
        for (const char16_t* t : {u"b", u"a", u"c"}) Insert(t, 9);  // appended past the end
        Insert(u"first", 0);
    }
    void TearDown() override { Ui_Reset(); }
    void Insert(const char16_t* text, int at) {
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = at;
        item.pszText = const_cast<LPWSTR>(text);
        SendMessageW(list_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    std::u16string Text(int row, int column) {
        WCHAR buf[64] = {};
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = buf;
        item.cchTextMax = 64;
        SendMessageW(list_, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
        return buf;
    }
    RECT Rect(UINT message, int row, LONG first) {
        RECT r{first, first, 0, 0};
        EXPECT_TRUE(SendMessageW(list_, message, row, reinterpret_cast<LPARAM>(&r)));
        return r;
    }
    POINT Screen(LONG x, LONG y) {
        POINT p{x, y};
        ClientToScreen(list_, &p);
        return p;
    }
    std::vector<BYTE> tmpl_;
    HWND dlg_ = nullptr, list_ = nullptr;
};

TEST_F(ListViewTest, RowsCellsAndStates) {
    EXPECT_EQ(SendMessageW(list_, LVM_GETITEMCOUNT, 0, 0), 4);
    EXPECT_EQ(Text(0, 0), u"first");
    EXPECT_EQ(Text(3, 0), u"c");
    LVITEMW sub{};
    sub.iSubItem = 1;
    sub.pszText = const_cast<LPWSTR>(u"second column");
    EXPECT_TRUE(SendMessageW(list_, LVM_SETITEMTEXTW, 2, reinterpret_cast<LPARAM>(&sub)));
    EXPECT_EQ(Text(2, 1), u"second column");
    sub.iSubItem = 2;  // no such column
    EXPECT_FALSE(SendMessageW(list_, LVM_SETITEMTEXTW, 2, reinterpret_cast<LPARAM>(&sub)));

    // Single selection: selecting one row takes it from the other.
    LVITEMW state{};
    state.state = state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list_, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&state));
    SendMessageW(list_, LVM_SETITEMSTATE, 3, reinterpret_cast<LPARAM>(&state));
    EXPECT_EQ(SendMessageW(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 3);
    EXPECT_EQ(SendMessageW(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), 3);
    EXPECT_EQ(SendMessageW(list_, LVM_GETITEMSTATE, 1, LVIS_SELECTED), 0);

    // Check boxes: every row starts unchecked; a click on the box toggles it.
    SendMessageW(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
    EXPECT_EQ(SendMessageW(list_, LVM_GETITEMSTATE, 0, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(1));
    RECT row = Rect(LVM_GETITEMRECT, 2, LVIR_BOUNDS);
    POINT box = Screen(row.left + 4, row.top + 4);
    Ui_Mouse(WM_LBUTTONDOWN, box);
    Ui_Mouse(WM_LBUTTONUP, box);
    EXPECT_EQ(SendMessageW(list_, LVM_GETITEMSTATE, 2, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(2));
    EXPECT_EQ(SendMessageW(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 2);
    EXPECT_TRUE(SendMessageW(list_, LVM_DELETEITEM, 0, 0));
    EXPECT_EQ(Text(0, 0), u"b");
}

TEST_F(ListViewTest, GeometryFollowsTheScroll) {
    // 100 dialog units are 150 pixels: two columns of 100 overflow by 50.
    RECT row = Rect(LVM_GETITEMRECT, 1, LVIR_BOUNDS);
    EXPECT_EQ(row.left, 0);
    EXPECT_EQ(row.right, 200);
    EXPECT_EQ(row.top, QM_LV_HEADER_HEIGHT + QM_LV_ROW_HEIGHT);
    EXPECT_EQ(row.bottom - row.top, QM_LV_ROW_HEIGHT);
    RECT whole = Rect(LVM_GETSUBITEMRECT, 1, 0);  // sub-item 0 is the whole row
    EXPECT_EQ(whole.right, 200);
    RECT second = Rect(LVM_GETSUBITEMRECT, 1, 1);
    EXPECT_EQ(second.left, 100);

    EXPECT_TRUE(SendMessageW(list_, LVM_SCROLL, 80, 2 * QM_LV_ROW_HEIGHT));
    EXPECT_EQ(SendMessageW(list_, LVM_GETTOPINDEX, 0, 0), 2);
    POINT p{};
    SendMessageW(list_, LVM_GETITEMPOSITION, 2, reinterpret_cast<LPARAM>(&p));
    EXPECT_EQ(p.x, -50);  // clamped to the overflow
    EXPECT_EQ(p.y, QM_LV_HEADER_HEIGHT);
    LVHITTESTINFO hit{};
    hit.pt = POINT{60, QM_LV_HEADER_HEIGHT + 2};
    EXPECT_EQ(SendMessageW(list_, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 2);
    EXPECT_EQ(hit.iSubItem, 1);
}

TEST_F(ListViewTest, ClicksActivationAndCustomDrawing) {
    RECT row = Rect(LVM_GETITEMRECT, 1, LVIR_BOUNDS);
    POINT at = Screen(row.left + 30, row.top + 5);
    // Without one-click activation a single click only clicks; a double
    // click activates.
    Ui_Mouse(WM_LBUTTONDOWN, at);
    Ui_Mouse(WM_LBUTTONUP, at);
    Ui_Mouse(WM_LBUTTONDBLCLK, at);
    Ui_Mouse(WM_LBUTTONUP, at);
    std::vector<std::pair<UINT, int>> expected = {{NM_CLICK, 1}, {NM_DBLCLK, 1}, {LVN_ITEMACTIVATE, 1}};
    EXPECT_EQ(g_notes, expected);
    g_notes.clear();
    SendMessageW(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_ONECLICKACTIVATE, LVS_EX_ONECLICKACTIVATE);
    Ui_Mouse(WM_LBUTTONDOWN, at);
    expected = {{NM_CLICK, 1}, {LVN_ITEMACTIVATE, 1}};
    EXPECT_EQ(g_notes, expected);
    // A parent answering the first stage with CDRF_DODEFAULT is asked nothing more.
    g_notes.clear();
    g_recordDrawing = true;
    Ui_Paint(list_);
    expected = {{CDDS_PREPAINT, 0}};
    EXPECT_EQ(g_notes, expected);
}

TEST_F(ListViewTest, SelectedCountEmptySpaceAndRowSelection) {
    // Ui_Select clicks the row's label: the row is selected, its check box
    // stays as it was, and the parent hears NM_CLICK.
    SendMessageW(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
    EXPECT_EQ(SendMessageW(list_, LVM_GETSELECTEDCOUNT, 0, 0), 0);
    ASSERT_TRUE(Ui_Select(list_, 2));
    EXPECT_EQ(SendMessageW(list_, LVM_GETSELECTEDCOUNT, 0, 0), 1);
    EXPECT_EQ(SendMessageW(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 2);
    EXPECT_EQ(SendMessageW(list_, LVM_GETITEMSTATE, 2, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(1));
    std::vector<std::pair<UINT, int>> expected = {{NM_CLICK, 2}};
    EXPECT_EQ(g_notes, expected);

    // A click below the last row clears the selection and tells the parent.
    g_notes.clear();
    RECT last = Rect(LVM_GETITEMRECT, 3, LVIR_BOUNDS);
    POINT below = Screen(last.left + 30, last.bottom + 2);
    Ui_Mouse(WM_LBUTTONDOWN, below);
    Ui_Mouse(WM_LBUTTONUP, below);
    EXPECT_EQ(SendMessageW(list_, LVM_GETSELECTEDCOUNT, 0, 0), 0);
    expected = {{NM_CLICK, -1}};
    EXPECT_EQ(g_notes, expected);

    // Rows scrolled out of sight and rows that do not exist cannot be chosen.
    SendMessageW(list_, LVM_SCROLL, 0, 2 * QM_LV_ROW_HEIGHT);
    EXPECT_FALSE(Ui_Select(list_, 0));
    EXPECT_FALSE(Ui_Select(list_, 4));
    ASSERT_TRUE(Ui_Select(list_, 3));
    EXPECT_EQ(SendMessageW(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 3);
}

}  // namespace
