// The network pages in the wizard with a scripted search: the search page
// on the virtual clock, the list of found printers (links, the host-name
// box), typed addresses, the records handed to the install engine with
// their port names, Refresh and its firewall hint, Back, Exit and the keys.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "Install/wizard/NetPages.h"
#include "frame_fixture.h"
#include "platform/files/files.h"
#include "platform/spooler/ports.h"
#include "support/patience.h"

using namespace winsim;

namespace {

NetPrinterRecord Found(const char16_t* name, const char16_t* address, const char16_t* printerName) {
    NetPrinterRecord r{};
    wcsncpy_s16(r.szName, 256, name, 255);
    wcsncpy_s16(r.szAddress, 256, address, 255);
    wcsncpy_s16(r.szPrinterName, 256, printerName, 255);
    return r;
}

class NetPagesTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        threads_ = Handle_CountKind("thread");
    }
    // The search finds these printers (of the searched model) and counts its runs.
    void SearchFinds(std::vector<NetPrinterRecord> v4) {
        SetNetworkSearchOps([this, v4] {
            SearchOps ops = QuietSearchOps();
            ops.searchV4 = [this, v4](std::vector<NetPrinterRecord>& found, const WCHAR*, const WCHAR*) {
                ++searches_;
                found = v4;
            };
            return ops;
        });
    }
    // The configured discovery mode.
    void SetNetType(const char* type) {
        const std::string path = Host(u"C:\\Pkg\\SetupCFG.xml");
        std::stringstream text;
        text << std::ifstream(path).rdbuf();
        std::string xml = text.str();
        const std::string from = "<Nettype>1</Nettype>";
        ASSERT_NE(xml.find(from), std::string::npos);
        xml.replace(xml.find(from), from.size(), std::string("<Nettype>") + type + "</Nettype>");
        std::ofstream(path, std::ios::trunc) << xml;
    }
    // Shows the printer page for these found printers.
    static CDlg_NetPrintInfo* ShowList(CDlg_MainManage& frame, std::vector<NetPrinterRecord> found) {
        // The selection page goes, as its Install does.
        if (frame.m_pInstallForAllDlg) frame.m_pInstallForAllDlg->ShowWindow(SW_HIDE);
        wcscpy_s16(frame.m_szModel, 260, u"Vorna QM-L740P Series PCL6");
        frame.m_vecFoundPrinters = std::move(found);
        frame.m_nStep = WIZARD_STEP_NET_PRINTERS;
        frame.ShowNetPrintersPage();
        Ui_Pump();
        return frame.m_pPrinterListDlg;
    }
    static HWND Item(CDialog* page, int id) { return ::GetDlgItem(page->GetSafeHwnd(), id); }
    static bool Enabled(CDialog* page, int id) { return Ui_State(Item(page, id)).enabled; }
    // A person's click on a row's check box.
    static void ClickCheckBox(CDlg_NetPrintInfo* page, int row) {
        RECT r{};
        r.left = LVIR_BOUNDS;
        ASSERT_TRUE(::SendMessageW(page->m_list.GetSafeHwnd(), LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&r)));
        POINT p{r.left + QM_LV_CHECKBOX_WIDTH / 2, (r.top + r.bottom) / 2};
        ::ClientToScreen(page->m_list.GetSafeHwnd(), &p);
        ASSERT_TRUE(Ui_Mouse(WM_LBUTTONDOWN, p));
        ASSERT_TRUE(Ui_Mouse(WM_LBUTTONUP, p));
        Ui_Pump();
    }
    static std::vector<std::u16string> Selected(const CDlg_MainManage& frame) {
        std::vector<std::u16string> out;
        for (const SelectedPrinterRecord& r : frame.m_vecSelectedPrinters)
            out.push_back(std::u16string(r.szQueueName) + u"|" + r.szAddress + u"|" + r.szPortName);
        return out;
    }
    // A script for the refresh box: it ends by itself once its search is done.
    static void RefreshBoxWaits() {
        Dialog_Script([](HWND box) { EXPECT_TRUE(Ui_PumpUntil([&] { return Ui_DialogEnded(box); }, kHangMs)); });
    }
    size_t threads_ = 0;
    std::atomic<int> searches_{0};
};

using Rows = std::vector<std::u16string>;

TEST_F(NetPagesTest, SearchPageMovesOnAfterItsPauseAndTheSearch) {
    SearchFinds({Found(u"Vorna QM-L740P Series PCL6", u"192.0.2.10", u"office"), Found(u"Vorna QM-L740P Series PCL6", u"192.0.2.11", u"")});
    Run([&](CDlg_MainManage& frame, HWND h) {
        wcscpy_s16(frame.m_szModel, 260, u"Vorna QM-L740P Series PCL6");
        frame.m_nStep = WIZARD_STEP_SEARCH;
        const ULONGLONG start = GetTickCount64();
        frame.ShowSearchPage();
        CDlg_SearchNetPrint* page = frame.m_pSearchDlg;
        ASSERT_NE(page, nullptr);
        HWND pageWindow = page->GetSafeHwnd();
        EXPECT_EQ(Ui_Text(Item(page, IDC_SEARCH_TEXT)), String(186));
        const ControlState bar = Ui_State(Item(page, IDC_SEARCH_PROGRESS));
        EXPECT_EQ(bar.rangeLow, 0);
        EXPECT_EQ(bar.rangeHigh, 100);
        EXPECT_EQ(bar.step, 1);
        ASSERT_TRUE(Ui_PumpUntil([&] { return frame.m_nStep == WIZARD_STEP_NET_PRINTERS; }, kHangMs));
        EXPECT_GE(GetTickCount64() - start, 6000u);
        EXPECT_EQ(searches_.load(), 1);
        EXPECT_FALSE(::IsWindowVisible(pageWindow));
        EXPECT_TRUE(::IsWindowVisible(h));
        EXPECT_EQ(page->m_hSearchThread, nullptr);  // joined and closed
        EXPECT_EQ(Handle_CountKind("thread"), threads_);
        ASSERT_NE(frame.m_pPrinterListDlg, nullptr);
        EXPECT_TRUE(frame.m_pPrinterListDlg->IsWindowVisible());
        // Queue names from the configured printer name and one counter.
        const CListCtrlLink& list = frame.m_pPrinterListDlg->m_list;
        ASSERT_EQ(list.GetItemCount(), 2);
        EXPECT_EQ(list.GetItemText(0, 0), u"Vorna QM-L740P Series PCL6 0000");
        EXPECT_EQ(list.GetItemText(1, 0), u"Vorna QM-L740P Series PCL6 0001");
        // The bar keeps moving while the page is hidden: 10 a second, back
        // to 0 after 100.
        Ui_AdvanceClock(0);  // the ticks due during the search
        for (int i = 0; i < 12; ++i) {
            const int expected = (page->m_nProgress + 10) % 110;
            Ui_AdvanceClock(1000);
            EXPECT_EQ(Ui_State(Item(page, IDC_SEARCH_PROGRESS)).pos, expected);
        }
        // A worker message of another kind is not the end of a search.
        frame.m_nStep = WIZARD_STEP_SEARCH;
        ::PostMessageW(pageWindow, WM_WORKER_NOTIFY, 1, 0);
        Ui_Pump();
        EXPECT_EQ(frame.m_nStep, WIZARD_STEP_SEARCH);
        frame.m_nStep = WIZARD_STEP_NET_PRINTERS;
    });
}

// Shown again while its search runs, the page keeps that one search.
TEST_F(NetPagesTest, ShownAgainDuringASearch) {
    std::atomic<bool> release{false};
    SetNetworkSearchOps([&] {
        SearchOps ops = QuietSearchOps();
        ops.searchV4 = [&](std::vector<NetPrinterRecord>& found, const WCHAR*, const WCHAR*) {
            ++searches_;
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            found.clear();
        };
        return ops;
    });
    Run([&](CDlg_MainManage& frame, HWND) {
        wcscpy_s16(frame.m_szModel, 260, u"Vorna QM-L740P Series PCL6");
        frame.m_nStep = WIZARD_STEP_SEARCH;
        frame.ShowSearchPage();
        ASSERT_TRUE(Ui_PumpUntil([&] { return searches_ == 1; }, kHangMs));
        frame.m_pSearchDlg->ShowWindow(SW_HIDE);
        frame.ShowSearchPage();
        Ui_Pump();
        EXPECT_EQ(searches_.load(), 1);
        EXPECT_EQ(frame.m_nStep, WIZARD_STEP_SEARCH);
        release = true;
        ASSERT_TRUE(Ui_PumpUntil([&] { return frame.m_nStep == WIZARD_STEP_NET_PRINTERS; }, kHangMs));
        EXPECT_EQ(searches_.load(), 1);
    });
    EXPECT_EQ(Handle_CountKind("thread"), threads_);
}

TEST_F(NetPagesTest, NothingFoundThenRefreshShowsTheFirewallHint) {
    struct Case {
        const char16_t* library;
        const char16_t* language;  // the frame's language key at the refresh
        bool rightToLeft;
    } cases[] = {{u"English", u"English", false}, {u"Arabic", u"Arabic", true}, {u"English", u"Hebrew", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.language, c.language + std::char_traits<char16_t>::length(c.language)));
        MessageBox_Clear();
        Dialog_Clear();
        searches_ = 0;
        SearchFinds({});
        Run([&](CDlg_MainManage& frame, HWND) {
            wcscpy_s16(frame.m_szModel, 260, u"Vorna QM-L740P Series PCL6");
            frame.m_nStep = WIZARD_STEP_SEARCH;
            frame.ShowSearchPage();
            ASSERT_TRUE(Ui_PumpUntil([&] { return frame.m_nStep == WIZARD_STEP_NET_PRINTERS; }, kHangMs));
            CDlg_NetPrintInfo* page = frame.m_pPrinterListDlg;
            ASSERT_NE(page, nullptr);
            EXPECT_EQ(page->m_list.GetItemCount(), 0);
            EXPECT_FALSE(Enabled(page, IDC_NET_NEXT));
            EXPECT_TRUE(MessageBox_Records().empty());  // no hint before a refresh
            wcscpy_s16(frame.m_szLanguage, 256, c.language);
            RefreshBoxWaits();
            ASSERT_TRUE(Ui_Click(Item(page, IDC_NET_REFRESH)));
            EXPECT_EQ(searches_.load(), 2);
            ASSERT_EQ(Dialog_Records().size(), 1u);
            EXPECT_EQ(Dialog_Records()[0].templateId, IDD_REFRESH_BOX);
            EXPECT_EQ(Dialog_Records()[0].result, IDOK);
            EXPECT_EQ(page->m_dlgFresh.m_hRefreshThread, nullptr);
            const auto boxes = MessageBox_Records();
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, String(247));
            EXPECT_EQ(boxes[0].caption, String(156));
            EXPECT_EQ(boxes[0].style & 0xF, static_cast<UINT>(MB_OK));
            EXPECT_EQ((boxes[0].style & (MB_RTLREADING | MB_RIGHT)) != 0, c.rightToLeft);
            EXPECT_EQ(boxes[0].owner, page->GetSafeHwnd());
            EXPECT_FALSE(Enabled(page, IDC_NET_NEXT));
        }, c.library);
        EXPECT_EQ(Handle_CountKind("thread"), threads_);
    }
}

TEST_F(NetPagesTest, RefreshThatFindsPrintersShowsNoHint) {
    SearchFinds({Found(u"Vorna QM-L740P Series PCL6", u"192.0.2.10", u"office")});
    Run([&](CDlg_MainManage& frame, HWND) {
        CDlg_NetPrintInfo* page = ShowList(frame, {});
        ASSERT_NE(page, nullptr);
        RefreshBoxWaits();
        ASSERT_TRUE(Ui_Click(Item(page, IDC_NET_REFRESH)));
        EXPECT_EQ(page->m_list.GetItemCount(), 1);
        EXPECT_TRUE(page->m_list.GetCheck(0));
        EXPECT_TRUE(Enabled(page, IDC_NET_NEXT));
        EXPECT_TRUE(MessageBox_Records().empty());
    });
}

TEST_F(NetPagesTest, ListFillingAndTheHostNameBox) {
    Run([&](CDlg_MainManage& frame, HWND) {
        CDlg_NetPrintInfo* page = ShowList(frame, {Found(u"Q 0000", u"192.0.2.10", u"office"),
                                                   Found(u"Q 0001", u"2001:db8::10", u"v6")});
        ASSERT_NE(page, nullptr);
        CListCtrlLink& list = page->m_list;
        // Columns: name (the room the other two leave, so that they span
        // the list), address (a link to the printer's web page unless IPv6),
        // printer name (plain).
        RECT client{};
        ::GetClientRect(list.GetSafeHwnd(), &client);
        EXPECT_EQ(list.GetColumnWidth(0), client.right - 90 - 95);
        EXPECT_GT(list.GetColumnWidth(0), 170);
        EXPECT_EQ(list.GetColumnWidth(1), 90);
        EXPECT_EQ(list.GetColumnWidth(2), 95);
        ASSERT_EQ(list.GetItemCount(), 2);
        EXPECT_EQ(list.GetItemText(0, 1), u"192.0.2.10");
        ASSERT_NE(list.GetLinkItem(0, 1), nullptr);
        EXPECT_EQ(list.GetLinkItem(0, 1)->GetUrl(), u"http://192.0.2.10");
        EXPECT_EQ(list.GetLinkItem(0, 1)->m_pProps, &list.m_linkProps);
        ASSERT_NE(list.GetLinkItem(1, 1), nullptr);
        EXPECT_EQ(list.GetLinkItem(1, 1)->GetUrl(), u"");
        EXPECT_EQ(list.GetLinkItem(1, 1)->m_pProps, &list.m_plainProps);
        ASSERT_NE(list.GetLinkItem(0, 2), nullptr);
        EXPECT_EQ(list.GetLinkItem(0, 2)->m_pProps, &list.m_plainProps);
        EXPECT_EQ(list.GetItemText(1, 2), u"v6");
        // The first row ticked, the box ticked for an IPv4 first printer with a name.
        EXPECT_TRUE(list.GetCheck(0));
        EXPECT_FALSE(list.GetCheck(1));
        EXPECT_TRUE(Enabled(page, IDC_NET_NEXT));
        ControlState box = Ui_State(Item(page, IDC_NET_BY_HOST_NAME));
        EXPECT_TRUE(box.visible);
        EXPECT_EQ(box.checked, BST_CHECKED);
        EXPECT_EQ(box.text, String(246));
        // Drawn: link cells in the link colour.
        Ui_ClearDrawRecords();
        Ui_Paint(list.GetSafeHwnd());
        bool linkDrawn = false;
        for (const DrawRecord& d : Ui_DrawRecords())
            if (d.what == "text" && d.text == u"192.0.2.10") linkDrawn = d.color == list.m_linkProps.m_crNormal;
        EXPECT_TRUE(linkDrawn);

        // An IPv6 first printer: the box shows, not ticked.
        page->ShowWindow(SW_HIDE);
        ShowList(frame, {Found(u"Q 0000", u"2001:db8::10", u"v6")});
        box = Ui_State(Item(page, IDC_NET_BY_HOST_NAME));
        EXPECT_TRUE(box.visible);
        EXPECT_EQ(box.checked, BST_UNCHECKED);
        // A first printer without a name hides the box for the rest of the run.
        page->ShowWindow(SW_HIDE);
        ShowList(frame, {Found(u"Q 0000", u"192.0.2.10", u"")});
        EXPECT_FALSE(Ui_State(Item(page, IDC_NET_BY_HOST_NAME)).visible);
        page->ShowWindow(SW_HIDE);
        ShowList(frame, {Found(u"Q 0000", u"192.0.2.10", u"office")});
        EXPECT_FALSE(Ui_State(Item(page, IDC_NET_BY_HOST_NAME)).visible);
        // Nothing found: the box cleared, Next off.
        page->ShowWindow(SW_HIDE);
        ShowList(frame, {});
        EXPECT_EQ(page->m_bByHostName, 0);
        EXPECT_EQ(Ui_State(Item(page, IDC_NET_BY_HOST_NAME)).checked, BST_UNCHECKED);
        EXPECT_FALSE(Enabled(page, IDC_NET_NEXT));
    });
}

TEST_F(NetPagesTest, TypedAddresses) {
    struct Case {
        const char16_t* text;
        bool next;
    } cases[] = {
        {u"192.168.1.20", true},   {u"192.168.01.20", false}, {u"0.1.2.3", false},   {u"255.255.255.255", false},
        {u"1.2.3.256", false},     {u"1.2.3", false},         {u"PRN-OFFICE", true}, {u"12345", false},
        {u"fe80::1", true},        {u"2001:db8::1.2.3.4", true}, {u"PRN_OFFICE", false},
        {u"ABCDEFGHIJKLMNOP", false},  // 16 characters: too long for a name
        {u"1234567890123456", false},  // 16 digits: neither
        {u"", false},
    };
    Run([&](CDlg_MainManage& frame, HWND) {
        CDlg_NetPrintInfo* page = ShowList(frame, {Found(u"Q 0000", u"192.0.2.10", u"office")});
        ASSERT_NE(page, nullptr);
        HWND edit = Item(page, IDC_NET_ADDRESS);
        EXPECT_FALSE(Ui_State(edit).enabled);
        ASSERT_TRUE(Ui_Click(Item(page, IDC_NET_RADIO_ADDRESS)));
        EXPECT_EQ(page->m_nSource, 1);
        EXPECT_TRUE(Ui_State(edit).enabled);
        EXPECT_FALSE(Enabled(page, IDC_NET_LIST));
        EXPECT_FALSE(Enabled(page, IDC_NET_REFRESH));
        EXPECT_FALSE(Enabled(page, IDC_NET_BY_HOST_NAME));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
            ::SetWindowTextW(edit, c.text);
            Ui_Pump();
            EXPECT_EQ(Enabled(page, IDC_NET_NEXT), c.next);
        }
        // The 49th character is refused.
        const std::u16string long48(48, u'a');
        ASSERT_TRUE(Ui_Type(edit, long48 + u"b"));
        EXPECT_EQ(Ui_Text(edit), long48);
        EXPECT_EQ(Ui_State(edit).limit, NET_ADDRESS_LIMIT);
        // Back in list mode Next follows the ticks again.
        ASSERT_TRUE(Ui_Click(Item(page, IDC_NET_RADIO_FOUND)));
        EXPECT_FALSE(Ui_State(edit).enabled);
        EXPECT_TRUE(Enabled(page, IDC_NET_NEXT));
    });
}

// Next in both modes, in discovery mode "1" (numbered HNET ports) and the
// others; the installation page takes over at step 6.
TEST_F(NetPagesTest, RecordsMadeByNext) {
    const std::vector<NetPrinterRecord> three = {Found(u"Q 0000", u"192.0.2.10", u"office-a"),
                                                 Found(u"Q 0001", u"192.0.2.11", u"bad;name"),
                                                 Found(u"Q 0002", u"192.0.2.12", u"office-c.example")};
    struct Case {
        const char* name;
        const char* netType;
        std::vector<std::u16string> tcpPorts;  // Standard TCP/IP ports already there
        std::vector<int> ticked;
        bool byHostName;
        Rows expected;  // after an earlier record "Old|192.0.2.1|"
    } cases[] = {
        {"rows 0 and 2, next port 3", "1", {u"HNET001", u"HNET002"}, {0, 2}, false,
         {u"Old|192.0.2.1|", u"Q 0000|192.0.2.10|HNET003", u"Q 0002|192.0.2.12|HNET005"}},
        {"first row unticked", "1", {u"HNET001", u"HNET002"}, {1, 2}, false,
         {u"Old|192.0.2.1|", u"Q 0001|192.0.2.11|HNET004", u"Q 0002|192.0.2.12|HNET005"}},
        {"numbers past 999", "1", {u"HNET998"}, {0, 2}, false,
         {u"Old|192.0.2.1|", u"Q 0000|192.0.2.10|HNET999", u"Q 0002|192.0.2.12|HNET1001"}},
        // Host names only where the printer's name is one.
        {"by host name", "1", {}, {0, 1, 2}, true,
         {u"Old|192.0.2.1|", u"Q 0000|office-a|HNET001", u"Q 0001|192.0.2.11|HNET002",
          u"Q 0002|office-c.example|HNET003"}},
        {"SLP mode: no port names", "2", {u"HNET001"}, {0, 2}, false,
         {u"Old|192.0.2.1|", u"Q 0000|192.0.2.10|", u"Q 0002|192.0.2.12|"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetNetType(c.netType);
        for (const std::u16string& p : c.tcpPorts) ASSERT_TRUE(Spooler_AddPort(p, kTcpPortMonitor));
        Run([&](CDlg_MainManage& frame, HWND) {
            SelectedPrinterRecord old{};
            wcscpy_s16(old.szQueueName, 256, u"Old");
            wcscpy_s16(old.szAddress, 256, u"192.0.2.1");
            frame.m_vecSelectedPrinters = {old};
            CDlg_NetPrintInfo* page = ShowList(frame, three);
            ASSERT_NE(page, nullptr);
            ::SendMessageW(Item(page, IDC_NET_BY_HOST_NAME), BM_SETCHECK, c.byHostName ? BST_CHECKED : BST_UNCHECKED, 0);
            page->m_list.SetCheck(0, FALSE);
            for (int row : c.ticked) page->m_list.SetCheck(row, TRUE);
            ASSERT_TRUE(Ui_Click(Item(page, IDC_NET_NEXT)));
            EXPECT_EQ(Selected(frame), c.expected);
            EXPECT_FALSE(page->IsWindowVisible());
            // The install page took over (its quiet engine may be done already).
            EXPECT_NE(frame.m_pInstallDlg, nullptr);
            EXPECT_GE(frame.m_nStep, WIZARD_STEP_INSTALL);
        });
        for (const std::u16string& p : c.tcpPorts) Spooler_DeletePort(p);
    }
}

TEST_F(NetPagesTest, TypedAddressReplacesTheSelection) {
    struct Case {
        const char* netType;
        const char16_t* port;
    } cases[] = {{"1", u"HNET008"}, {"2", u""}};
    ASSERT_TRUE(Spooler_AddPort(u"HNET007", kTcpPortMonitor));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.netType);
        SetNetType(c.netType);
        Run([&](CDlg_MainManage& frame, HWND) {
            frame.m_vecSelectedPrinters.resize(2);
            CDlg_NetPrintInfo* page = ShowList(frame, {Found(u"Q 0000", u"192.0.2.10", u"office")});
            ASSERT_NE(page, nullptr);
            ASSERT_TRUE(Ui_Click(Item(page, IDC_NET_RADIO_ADDRESS)));
            ASSERT_TRUE(Ui_Type(Item(page, IDC_NET_ADDRESS), u"PRN-OFFICE"));
            ASSERT_TRUE(Ui_Click(Item(page, IDC_NET_NEXT)));
            EXPECT_EQ(Selected(frame), (Rows{u"Vorna QM-L740P Series PCL6 0000|PRN-OFFICE|" + std::u16string(c.port)}));
            EXPECT_GE(frame.m_nStep, WIZARD_STEP_INSTALL);
        });
    }
}

TEST_F(NetPagesTest, PortListThatCannotBeReadKeepsThePage) {
    Spooler_InjectEnumPortsFailure(2);
    Run([&](CDlg_MainManage& frame, HWND) {
        CDlg_NetPrintInfo* page = ShowList(frame, {Found(u"Q 0000", u"192.0.2.10", u"office")});
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(Ui_Click(Item(page, IDC_NET_NEXT)));
        EXPECT_TRUE(frame.m_vecSelectedPrinters.empty());
        EXPECT_EQ(frame.m_nStep, WIZARD_STEP_NET_PRINTERS);
        EXPECT_TRUE(page->IsWindowVisible());
    });
}

TEST_F(NetPagesTest, TickingFollowsNextAtTheNextDrawing) {
    Run([&](CDlg_MainManage& frame, HWND) {
        CDlg_NetPrintInfo* page = ShowList(frame, {Found(u"Q 0000", u"192.0.2.10", u"a"),
                                                   Found(u"Q 0001", u"192.0.2.11", u"b")});
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(Enabled(page, IDC_NET_NEXT));
        ClickCheckBox(page, 0);  // the last tick gone
        EXPECT_FALSE(page->m_list.GetCheck(0));
        EXPECT_FALSE(Enabled(page, IDC_NET_NEXT));
        ClickCheckBox(page, 1);
        EXPECT_TRUE(page->m_list.GetCheck(1));
        EXPECT_TRUE(Enabled(page, IDC_NET_NEXT));
        ASSERT_TRUE(Ui_Click(Item(page, IDC_NET_NEXT)));
        EXPECT_EQ(Selected(frame), (Rows{u"Q 0001|b|HNET002"}));  // numbered by its row
    });
}

TEST_F(NetPagesTest, BackExitAndKeys) {
    Run([&](CDlg_MainManage& frame, HWND h) {
        CDlg_NetPrintInfo* page = ShowList(frame, {Found(u"Q 0000", u"192.0.2.10", u"a"),
                                                   Found(u"Q 0001", u"192.0.2.11", u"b")});
        ASSERT_NE(page, nullptr);
        // Enter, Esc, Space and the arrows do nothing on the page.
        ::SetFocus(page->m_list.GetSafeHwnd());
        for (UINT vk : {UINT{VK_RETURN}, UINT{VK_ESCAPE}, UINT{VK_SPACE}, 37u, 38u, 39u, 40u}) {  // and the arrows
            SCOPED_TRACE(vk);
            Ui_Key(nullptr, vk);
            EXPECT_EQ(frame.m_nStep, WIZARD_STEP_NET_PRINTERS);
            EXPECT_TRUE(page->IsWindowVisible());
            EXPECT_FALSE(Ui_DialogEnded(h));
            EXPECT_TRUE(page->m_list.GetCheck(0));
            EXPECT_FALSE(page->m_list.GetCheck(1));
        }
        EXPECT_TRUE(MessageBox_Records().empty());
        // Exit asks the frame to close: it asks first (Cancel keeps it).
        MessageBox_Script({IDCANCEL});
        ASSERT_TRUE(Ui_Click(Item(page, IDC_NET_EXIT)));
        ASSERT_EQ(MessageBox_Records().size(), 1u);
        EXPECT_EQ(MessageBox_Records()[0].text, String(157));
        EXPECT_FALSE(Ui_DialogEnded(h));
        ASSERT_TRUE(Ui_Click(Item(page, IDC_NET_BACK)));
        EXPECT_EQ(frame.m_nStep, WIZARD_STEP_SELECT);
        EXPECT_FALSE(page->IsWindowVisible());
        EXPECT_TRUE(frame.m_pInstallForAllDlg->IsWindowVisible());
        EXPECT_TRUE(frame.m_vecSelectedPrinters.empty());
    });
}

}  // namespace
