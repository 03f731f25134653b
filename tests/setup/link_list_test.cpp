// The link list on a test page that draws its cells as the network printer
// page does: link and plain cells, activation by one click through the
// queue, the shell's record of the opened address, the visited colour, the
// column under the cursor with the list scrolled.
#include "Install/wizard/LinkList.h"
#include "platform/shell/execute.h"
#include "platform/windows/uidriver.h"
#include "setup_fixture.h"
#include "support/dialog_template.h"
#include "support/reslib_builder.h"

namespace {

using namespace winsim;

constexpr int kList = 1050;
constexpr COLORREF kBlue = RGB(0, 0, 255), kPurple = RGB(128, 0, 128);

class CLinkPage : public CDialog {
public:
    CLinkPage() : CDialog(310) {}
    CListCtrlLink m_list;
    std::vector<DWORD> m_stages;
    int m_clicks = 0;

protected:
    void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, kList, m_list); }
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        m_list.InsertColumn(0, u"Name", LVCFMT_LEFT, 100);
        m_list.InsertColumn(1, u"Address", LVCFMT_LEFT, 120);
        m_list.InsertColumn(2, u"Port", LVCFMT_LEFT, 150);
        m_list.InitLinkList();
        return TRUE;
    }
    // The owner's drawing of link cells.
    void OnCustomDraw(NMHDR* nm, LRESULT* result) {
        auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(nm);
        m_stages.push_back(cd->nmcd.dwDrawStage);
        *result = CDRF_DODEFAULT;
        if (cd->nmcd.dwDrawStage == CDDS_PREPAINT || cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
            *result = CDRF_NOTIFYITEMDRAW;
        } else if (cd->nmcd.dwDrawStage == (CDDS_ITEMPREPAINT | CDDS_SUBITEM)) {
            CLinkItem* item = m_list.GetLinkItem(static_cast<int>(cd->nmcd.dwItemSpec), cd->iSubItem);
            if (item) {
                cd->clrText = m_list.LinkColour(item);
                SelectObject(cd->nmcd.hdc, m_list.LinkFont(item)->GetSafeHandle());
                *result = CDRF_NEWFONT;
            }
        }
    }
    void OnClick(NMHDR*, LRESULT*) { ++m_clicks; }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CLinkPage, CDialog)
    ON_NOTIFY(NM_CUSTOMDRAW, kList, OnCustomDraw)
    ON_NOTIFY(NM_CLICK, kList, OnClick)
END_MESSAGE_MAP()

class LinkListTest : public SetupTest {
protected:
    void SetUp() override {
        SetupTest::SetUp();
        std::vector<BYTE> tmpl = TemplateBuilder(WS_POPUP | WS_VISIBLE, 240, 120)
                                     .Control(u"SysListView32", kList, LVS_SMALLICON, 10, 10, 200, 90, u"")
                                     .Build();
        ASSERT_TRUE(ResLibBuilder().Dialog(310, tmpl).Write(Host(u"C:\\Pkg\\links.dll")));
        lib_ = LoadLibraryW(u"C:\\Pkg\\links.dll");
        ASSERT_NE(lib_, nullptr);
        AfxSetResourceHandle(lib_);
        ASSERT_TRUE(page_.Create(310));
        CListCtrlLink& l = page_.m_list;
        ASSERT_EQ(l.InsertItemWithLink(0, u"Office"), 0);
        ASSERT_TRUE(l.SetItemTextWithLink(0, 1, u"192.0.2.10", u"http://192.0.2.10/"));
        ASSERT_TRUE(l.SetItemTextWithLink(0, 2, u"HNET001", u""));
        ASSERT_EQ(l.InsertItemWithLink(1, u"Lab"), 1);
        ASSERT_TRUE(l.SetItemTextWithLink(1, 1, u"192.0.2.11", nullptr));
        Shell_ClearRequests();
    }
    void TearDown() override {
        page_.DestroyWindow();
        Ui_Reset();
        AfxSetResourceHandle(nullptr);
        if (lib_) FreeLibrary(lib_);
        SetupTest::TearDown();
    }
    // The screen point in the middle of a cell.
    POINT CellPoint(int row, int column) {
        RECT r{};
        page_.m_list.GetSubItemRect(row, column, LVIR_BOUNDS, r);
        if (column == 0) r.right = r.left + page_.m_list.GetColumnWidth(0);
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ::ClientToScreen(page_.m_list.m_hWnd, &p);
        return p;
    }
    void Click(int row, int column) {
        POINT p = CellPoint(row, column);
        Ui_Mouse(WM_MOUSEMOVE, p);
        Ui_Mouse(WM_LBUTTONDOWN, p);
        Ui_Mouse(WM_LBUTTONUP, p);
    }
    // How the list drew a cell's text when painted: its colour and font.
    DrawRecord Drawn(const std::u16string& text) {
        Ui_ClearDrawRecords();
        Ui_Paint(page_.m_list.m_hWnd);
        for (const DrawRecord& r : Ui_DrawRecords())
            if (r.text == text) return r;
        ADD_FAILURE() << "not drawn";
        DrawRecord none;
        none.color = 0xFFFFFFFF;
        return none;
    }
    COLORREF DrawnColour(const std::u16string& text) { return Drawn(text).color; }
    HMODULE lib_ = nullptr;
    CLinkPage page_;
};

TEST_F(LinkListTest, SetUpAsAReportListWithCheckBoxes) {
    CListCtrlLink& l = page_.m_list;
    EXPECT_EQ(::GetWindowLongW(l.m_hWnd, GWL_STYLE) & LVS_TYPEMASK, LVS_REPORT);
    EXPECT_EQ(l.GetExtendedStyle(),
              static_cast<DWORD>(LVS_EX_ONECLICKACTIVATE | LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES));
    EXPECT_EQ(::GetFocus(), l.m_hWnd);
    EXPECT_EQ(l.m_linkProps.m_bUnderline, 1);
    EXPECT_EQ(l.m_linkProps.m_crNormal, kBlue);
    EXPECT_EQ(l.m_linkProps.m_crVisited, kPurple);
    EXPECT_EQ(l.m_plainProps.m_bUnderline, 0);
    LOGFONTW link{}, plain{};
    ASSERT_TRUE(l.m_fontLink.GetLogFont(&link));
    ASSERT_TRUE(l.m_fontPlain.GetLogFont(&plain));
    EXPECT_EQ(link.lfUnderline, 1);
    EXPECT_EQ(plain.lfUnderline, 0);
    EXPECT_EQ(LinkCellKey(3, 1), u"3 x 1");
    // Cells: a link, an empty address and no address are plain alike.
    ASSERT_TRUE(l.GetLinkItem(0, 1));
    EXPECT_EQ(l.GetLinkItem(0, 1)->GetUrl(), u"http://192.0.2.10/");
    EXPECT_EQ(l.GetLinkItem(0, 1)->m_pProps, &l.m_linkProps);
    EXPECT_EQ(l.GetLinkItem(0, 2)->m_pProps, &l.m_plainProps);
    EXPECT_EQ(l.GetLinkItem(1, 1)->m_pProps, &l.m_plainProps);
    EXPECT_EQ(l.GetLinkItem(0, 0)->m_pProps, &l.m_plainProps);
    EXPECT_EQ(l.GetLinkItem(1, 2), nullptr);
    EXPECT_EQ(l.GetItemText(0, 1), u"192.0.2.10");
}

TEST_F(LinkListTest, OneClickOpensALinkCellAndMarksItVisited) {
    CListCtrlLink& l = page_.m_list;
    // Plain cells and cells without an item open nothing.
    Click(1, 1);
    Click(0, 2);
    Click(1, 2);
    EXPECT_TRUE(Shell_Requests().empty());
    EXPECT_EQ(page_.m_clicks, 3);
    EXPECT_EQ(l.GetNextItem(-1, LVNI_SELECTED), 1);
    EXPECT_EQ(l.GetNextItem(-1, LVNI_FOCUSED), 1);
    EXPECT_EQ(l.GetNextItem(1, LVNI_SELECTED), -1);

    EXPECT_EQ(DrawnColour(u"192.0.2.10"), kBlue);
    // Link cells are underlined, and the plain cells drawn after one are not.
    EXPECT_TRUE(Drawn(u"192.0.2.10").underline);
    EXPECT_FALSE(Drawn(u"HNET001").underline);
    EXPECT_FALSE(Drawn(u"192.0.2.11").underline);
    Click(0, 1);
    ASSERT_EQ(Shell_Requests().size(), 1u);
    const ShellRequest r = Shell_Requests()[0];
    EXPECT_EQ(r.file, "http://192.0.2.10/");
    EXPECT_EQ(r.verb, "");
    EXPECT_EQ(r.owner, l.m_hWnd);
    EXPECT_EQ(r.show, SW_SHOWNORMAL);
    EXPECT_EQ(l.GetLinkItem(0, 1)->m_bVisited, 1);
    EXPECT_EQ(DrawnColour(u"192.0.2.10"), kPurple);
    EXPECT_EQ(DrawnColour(u"HNET001"), RGB(0, 0, 0));
    // The owner was asked per item and per sub-item.
    EXPECT_NE(std::find(page_.m_stages.begin(), page_.m_stages.end(), static_cast<DWORD>(CDDS_ITEMPREPAINT | CDDS_SUBITEM)),
              page_.m_stages.end());

    // A new item for the cell takes the place of the visited one.
    ASSERT_TRUE(l.SetItemTextWithLink(0, 1, u"192.0.2.10", u"http://192.0.2.10/"));
    EXPECT_EQ(l.GetLinkItem(0, 1)->m_bVisited, 0);
    EXPECT_EQ(l.m_mapLinks.size(), 5u);
}

TEST_F(LinkListTest, ActivationRecordsThatOpenNothing) {
    CListCtrlLink& l = page_.m_list;
    POINT inCell = CellPoint(0, 1);
    ::ScreenToClient(l.m_hWnd, &inCell);
    struct Case {
        UINT changed;
        POINT at;
        int subItem;
        LRESULT result;
    } cases[] = {
        {LVIF_STATE, inCell, 1, 0},        // a state change, not an activation
        {0, POINT{inCell.x, 500}, 1, 1},  // below every row
        {0, inCell, 0, 1},                // the row's plain first cell
    };
    for (const Case& c : cases) {
        NMITEMACTIVATE nm{};
        nm.hdr.hwndFrom = l.m_hWnd;
        nm.hdr.idFrom = kList;
        nm.hdr.code = LVN_ITEMACTIVATE;
        nm.uChanged = c.changed;
        nm.ptAction = c.at;
        nm.iSubItem = c.subItem;
        EXPECT_EQ(::SendMessageW(page_.m_hWnd, WM_NOTIFY, kList, reinterpret_cast<LPARAM>(&nm)), c.result);
    }
    EXPECT_TRUE(Shell_Requests().empty());
    EXPECT_EQ(l.GetLinkItem(0, 1)->m_bVisited, 0);
}

TEST_F(LinkListTest, CellUnderTheCursorWithTheListScrolled) {
    CListCtrlLink& l = page_.m_list;
    RECT wr{};
    ::GetWindowRect(l.m_hWnd, &wr);
    ::SetCursorPos(wr.right + 5, wr.top + 30);
    EXPECT_EQ(l.HitTestLink(0), nullptr);  // outside the list
    ::SetCursorPos(wr.left + 200, wr.top + 30);  // column 1 (100 to 220)
    EXPECT_EQ(l.HitTestLink(0), l.GetLinkItem(0, 1));
    // Scrolled 60 pixels: the same screen point lies over column 2.
    ASSERT_TRUE(l.Scroll(SIZE{60, 0}));
    POINT p{};
    l.GetItemPosition(0, &p);
    EXPECT_EQ(p.x - l.m_ptOrigin.x, -60);
    EXPECT_EQ(l.HitTestLink(0), l.GetLinkItem(0, 2));
}

}  // namespace
