// The MFC-like layer on a test dialog: data exchange, message maps with
// reflected requests, subclassing, the pre-translation walk, a modeless child
// page; and the window layer's key input and bounded pump under it.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/mfc/afxwin.h"
#include "platform/windows/uidriver.h"
#include "platform/windows/uiscript.h"
#include "support/dialog_template.h"
#include "support/machine_fixture.h"
#include "support/reslib_builder.h"
#include "support/patience.h"

namespace {

using namespace winsim;

constexpr int kRadioA = 1001, kRadioB = 1002, kRadioC = 1003, kText = 1020, kNumber = 1021, kSkin = 1030,
              kLabel = 1040, kPageEdit = 2001, kPageGo = 2002;
constexpr UINT kPrivate = WM_APP + 7;

std::vector<std::string> g_log;

class CTestButton : public CButton {
public:
    void DrawItem(LPDRAWITEMSTRUCT) override { g_log.push_back("button draws"); }
    BOOL PreTranslateMessage(MSG* m) override {
        if (m->message == WM_KEYDOWN && m->wParam == VK_RETURN) {
            g_log.push_back("button drops Enter");
            return TRUE;
        }
        return FALSE;
    }
    void OnReflectedClick() { g_log.push_back("button reflected click"); }
    void OnReflectedNotify(NMHDR*, LRESULT* r) {
        g_log.push_back("button reflected notify");
        *r = 5;
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CTestButton, CButton)
    ON_CONTROL_REFLECT(BN_CLICKED, OnReflectedClick)
    ON_NOTIFY_REFLECT(NM_CLICK, OnReflectedNotify)
END_MESSAGE_MAP()

class CTestStatic : public CStatic {
public:
    HBRUSH CtlColor(CDC* dc, UINT type) {
        g_log.push_back("label colour " + std::to_string(type));
        dc->SetBkMode(TRANSPARENT);
        return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CTestStatic, CStatic)
    ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

class CTestPage : public CDialog {
public:
    CTestPage() : CDialog(101) {}
    BOOL PreTranslateMessage(MSG* m) override {
        if (m->message == kPrivate || m->message == WM_KEYDOWN) g_log.push_back("page sees " + std::to_string(m->message));
        return FALSE;
    }
    void OnGo() { g_log.push_back("page go"); }
    LRESULT OnPrivate(WPARAM wp, LPARAM) {
        g_log.push_back("page handles " + std::to_string(wp));
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CTestPage, CDialog)
    ON_BN_CLICKED(kPageGo, OnGo)
    ON_MESSAGE(kPrivate, OnPrivate)
END_MESSAGE_MAP()

class CTestDialog : public CDialog {
public:
    CTestDialog() : CDialog(100) {}
    CTestButton m_skin;
    CTestStatic m_label;
    CTestPage m_page;
    int m_radio = 1;
    std::u16string m_text = u"hello";
    int m_number = 7;

protected:
    void DoDataExchange(CDataExchange* dx) override {
        DDX_Control(dx, kSkin, m_skin);
        DDX_Control(dx, kLabel, m_label);
        DDX_Radio(dx, kRadioA, m_radio);
        DDX_Text(dx, kText, m_text);
        DDX_Text(dx, kNumber, m_number);
    }
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        m_page.Create(101, this);
        return TRUE;
    }
    BOOL PreTranslateMessage(MSG* m) override {
        if (m->message == kPrivate || m->message == WM_KEYDOWN) g_log.push_back("dialog sees " + std::to_string(m->message));
        if (m->message == WM_KEYDOWN && m->wParam == VK_ESCAPE) return TRUE;
        return CDialog::PreTranslateMessage(m);
    }
    HBRUSH OnCtlColor(CDC* dc, CWnd* w, UINT type) {
        HBRUSH b = CWnd::OnCtlColor(dc, w, type);
        g_log.push_back(b == GetStockObject(NULL_BRUSH) ? "dialog keeps the reflected brush" : "dialog default colour");
        return b;
    }
    void OnSkin() { g_log.push_back("dialog click"); }
    void OnCancel() override {
        g_log.push_back("cancel");
        CDialog::OnCancel();
    }
    void OnNotifyClick(NMHDR* n, LRESULT* r) {
        g_log.push_back("dialog notify " + std::to_string(static_cast<int>(n->code)));
        *r = 9;
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CTestDialog, CDialog)
    ON_WM_CTLCOLOR()
    ON_BN_CLICKED(kSkin, OnSkin)
    ON_NOTIFY(NM_CLICK, kSkin, OnNotifyClick)
    ON_NOTIFY(NM_DBLCLK, kSkin, OnNotifyClick)
END_MESSAGE_MAP()

class MfcTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        g_log.clear();
        std::vector<BYTE> dialog = TemplateBuilder(WS_POPUP | WS_CAPTION | WS_VISIBLE, 220, 160, u"Test")
                                       .Control(u"Button", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 10, 130, 50, 14, u"OK")
                                       .Control(u"Button", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 70, 130, 50, 14, u"Cancel")
                                       .Control(u"Button", kRadioA, BS_AUTORADIOBUTTON | WS_GROUP, 10, 10, 50, 10, u"A")
                                       .Control(u"Button", kRadioB, BS_AUTORADIOBUTTON, 10, 22, 50, 10, u"B")
                                       .Control(u"Button", kRadioC, BS_AUTORADIOBUTTON, 10, 34, 50, 10, u"C")
                                       .Control(u"Edit", kText, WS_GROUP | WS_TABSTOP, 70, 10, 80, 12)
                                       .Control(u"Edit", kNumber, WS_TABSTOP, 70, 26, 80, 12)
                                       .Control(u"Button", kSkin, BS_OWNERDRAW, 70, 42, 50, 14, u"Skin")
                                       .Control(u"Static", kLabel, 0, 10, 60, 80, 10, u"Label")
                                       .Build();
        std::vector<BYTE> page = TemplateBuilder(WS_CHILD | WS_VISIBLE | DS_CONTROL, 100, 40)
                                     .Control(u"Edit", kPageEdit, WS_TABSTOP, 5, 5, 60, 12)
                                     .Control(u"Button", kPageGo, BS_PUSHBUTTON | WS_TABSTOP, 5, 20, 40, 14, u"Go")
                                     .Build();
        ASSERT_TRUE(ResLibBuilder().Dialog(100, dialog).Dialog(101, page).String(500, u"from the library")
                        .Write(Host(u"C:\\ui.dll")));
        lib_ = LoadLibraryW(u"C:\\ui.dll");
        ASSERT_NE(lib_, nullptr);
        AfxSetResourceHandle(lib_);
    }
    void TearDown() override {
        Ui_Reset();
        AfxSetResourceHandle(nullptr);
        if (lib_) FreeLibrary(lib_);
        MessageBox_Clear();
        MachineTest::TearDown();
    }
    // Runs the test dialog modally with a script; returns its result.
    INT_PTR Run(CTestDialog& dlg, std::function<void(HWND)> script) {
        Dialog_Script(std::move(script));
        return dlg.DoModal();
    }
    bool Logged(const std::string& line) const { return std::find(g_log.begin(), g_log.end(), line) != g_log.end(); }
    HMODULE lib_ = nullptr;
};

TEST_F(MfcTest, DataExchangeFillsTheControlsAndReadsThemBack) {
    CTestDialog dlg;
    INT_PTR r = Run(dlg, [&](HWND h) {
        EXPECT_EQ(IsDlgButtonChecked(h, kRadioB), BST_CHECKED);
        EXPECT_EQ(IsDlgButtonChecked(h, kRadioA), BST_UNCHECKED);
        EXPECT_EQ(Ui_Text(GetDlgItem(h, kText)), u"hello");
        EXPECT_EQ(Ui_Text(GetDlgItem(h, kNumber)), u"7");
        // The controls named by DDX_Control route through their objects.
        EXPECT_EQ(dlg.m_skin.m_hWnd, GetDlgItem(h, kSkin));
        EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(GetDlgItem(h, kSkin), GWLP_WNDPROC)), &AfxWndProc);
        Ui_Click(GetDlgItem(h, kRadioC));
        Ui_Type(GetDlgItem(h, kText), u"world");
        Ui_Type(GetDlgItem(h, kNumber), u"-42");
        Ui_ClickId(h, IDOK);
    });
    EXPECT_EQ(r, IDOK);
    EXPECT_EQ(dlg.m_radio, 2);
    EXPECT_EQ(dlg.m_text, u"world");
    EXPECT_EQ(dlg.m_number, -42);
    // The windows are gone and the objects let go of them.
    EXPECT_EQ(dlg.m_hWnd, nullptr);
    EXPECT_EQ(dlg.m_skin.m_hWnd, nullptr);
    EXPECT_EQ(dlg.m_page.m_hWnd, nullptr);
}

TEST_F(MfcTest, RefusedNumberKeepsTheDialogOpenAndNoRadioMeansMinusOne) {
    CTestDialog dlg;
    dlg.m_radio = -1;
    INT_PTR r = Run(dlg, [&](HWND h) {
        for (int id : {kRadioA, kRadioB, kRadioC}) EXPECT_EQ(IsDlgButtonChecked(h, id), BST_UNCHECKED) << id;
        Ui_Type(GetDlgItem(h, kNumber), u"4x2");
        Ui_ClickId(h, IDOK);
        EXPECT_TRUE(IsWindow(h));
        ASSERT_EQ(MessageBox_Records().size(), 1u);
        EXPECT_EQ(MessageBox_Records()[0].text, u"Please enter an integer.");
        EXPECT_EQ(GetFocus(), GetDlgItem(h, kNumber));
        EXPECT_TRUE(dlg.UpdateData(FALSE));
        EXPECT_EQ(Ui_Text(GetDlgItem(h, kNumber)), u"7");  // the member kept its value
        EXPECT_TRUE(dlg.UpdateData(TRUE));
        EXPECT_EQ(dlg.m_radio, -1);
        Ui_ClickId(h, IDCANCEL);
    });
    EXPECT_EQ(r, IDCANCEL);
}

TEST_F(MfcTest, ReflectedRequestsReachTheControlFirst) {
    CTestDialog dlg;
    Run(dlg, [&](HWND h) {
        // Colour: the label's reflected handler answers; the dialog's own
        // handler sees that answer through its default processing.
        HDC dc = GetDC(h);
        LRESULT b = SendMessageW(h, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(GetDlgItem(h, kLabel)));
        EXPECT_EQ(reinterpret_cast<HGDIOBJ>(b), GetStockObject(NULL_BRUSH));
        EXPECT_TRUE(Logged("label colour " + std::to_string(CTLCOLOR_STATIC)));
        EXPECT_TRUE(Logged("dialog keeps the reflected brush"));
        g_log.clear();
        SendMessageW(h, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(GetDlgItem(h, kRadioA)));
        EXPECT_EQ(g_log, std::vector<std::string>{"dialog default colour"});
        ReleaseDC(h, dc);
        // Drawing: the owner-drawn button draws itself.
        g_log.clear();
        Ui_Paint(h);
        EXPECT_TRUE(Logged("button draws"));
        // A click the button handles by reflection never reaches the dialog.
        g_log.clear();
        Ui_Click(GetDlgItem(h, kSkin));
        EXPECT_EQ(g_log, std::vector<std::string>{"button reflected click"});
        // Notifications: a reflected code stays with the control, another
        // one goes to the dialog's map.
        for (UINT code : {static_cast<UINT>(NM_CLICK), static_cast<UINT>(NM_DBLCLK)}) {
            g_log.clear();
            NMHDR n{GetDlgItem(h, kSkin), static_cast<UINT_PTR>(kSkin), code};
            SendMessageW(h, WM_NOTIFY, kSkin, reinterpret_cast<LPARAM>(&n));
            EXPECT_EQ(g_log.size(), 1u);
        }
        EXPECT_TRUE(Logged("dialog notify " + std::to_string(static_cast<int>(NM_DBLCLK))));
    });
    EXPECT_FALSE(Logged("dialog notify " + std::to_string(static_cast<int>(NM_CLICK))));
}

TEST_F(MfcTest, PreTranslationWalksFromTheTargetUpForKeysAndPosts) {
    CWinApp app;
    CTestDialog dlg;
    app.m_pMainWnd = &dlg;
    INT_PTR r = Run(dlg, [&](HWND h) {
        HWND pageEdit = GetDlgItem(dlg.m_page.m_hWnd, kPageEdit);
        ASSERT_NE(pageEdit, nullptr);
        EXPECT_EQ(GetParent(dlg.m_page.m_hWnd), h);
        // Esc in the page's edit: the page, then the dialog, which drops it.
        g_log.clear();
        Ui_Key(pageEdit, VK_ESCAPE);
        const std::string down = std::to_string(WM_KEYDOWN);
        EXPECT_EQ(g_log, (std::vector<std::string>{"page sees " + down, "dialog sees " + down}));
        EXPECT_TRUE(IsWindow(h));
        // Enter on the skin button: the button drops it before anyone else.
        g_log.clear();
        Ui_Key(GetDlgItem(h, kSkin), VK_RETURN);
        EXPECT_EQ(g_log, std::vector<std::string>{"button drops Enter"});
        EXPECT_TRUE(IsWindow(h));
        // A posted message takes the same walk, then reaches its window.
        g_log.clear();
        PostMessageW(dlg.m_page.m_hWnd, kPrivate, 3, 0);
        Ui_Pump();
        const std::string priv = std::to_string(kPrivate);
        EXPECT_EQ(g_log, (std::vector<std::string>{"page sees " + priv, "dialog sees " + priv, "page handles 3"}));
        // The page's own command map.
        g_log.clear();
        Ui_Click(GetDlgItem(dlg.m_page.m_hWnd, kPageGo));
        EXPECT_TRUE(Logged("page go"));
        // Enter that nobody drops is the dialog manager's default button.
        Ui_Key(GetDlgItem(h, kText), VK_RETURN);
    });
    EXPECT_EQ(r, IDOK);
}

TEST_F(MfcTest, SubclassingAndLettingGo) {
    HWND w = CreateWindowExW(0, u"Button", u"b", WS_VISIBLE | BS_PUSHBUTTON, 0, 0, 50, 20, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    WNDPROC original = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(w, GWLP_WNDPROC));
    {
        CButton a, b;
        ASSERT_TRUE(a.SubclassWindow(w));
        EXPECT_FALSE(b.SubclassWindow(w));  // one object per window
        EXPECT_EQ(CWnd::FromHandlePermanent(w), &a);
        a.SetCheck(BST_CHECKED);  // default processing is the old procedure
        EXPECT_EQ(a.GetCheck(), BST_UNCHECKED);  // a push button has no check
        EXPECT_EQ(a.GetWindowText(), u"b");
    }
    // The object's end gave the window back its procedure; it lives on.
    EXPECT_TRUE(IsWindow(w));
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(w, GWLP_WNDPROC)), original);
    EXPECT_EQ(CWnd::FromHandlePermanent(w), nullptr);
    CWnd* temp = CWnd::FromHandle(w);
    EXPECT_EQ(temp->m_hWnd, w);
    EXPECT_EQ(CWnd::FromHandle(w), temp);
    CButton c;
    ASSERT_TRUE(c.SubclassWindow(w));
    EXPECT_EQ(c.UnsubclassWindow(), w);
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(w, GWLP_WNDPROC)), original);
    DestroyWindow(w);
}

TEST_F(MfcTest, StringsComeFromTheCurrentModuleThenTheProgram) {
    WCHAR buf[64] = {};
    EXPECT_EQ(AfxLoadString(500, buf, 64), 16);
    EXPECT_EQ(std::u16string(buf), u"from the library");
    EXPECT_EQ(AfxLoadString(500, buf, 5), 4);  // cut to the buffer
    EXPECT_EQ(std::u16string(buf), u"from");
    buf[0] = u'x';
    EXPECT_EQ(AfxLoadString(501, buf, 64), 0);
    EXPECT_EQ(buf[0], u'x');
    AfxSetResourceHandle(nullptr);
    EXPECT_EQ(AfxGetResourceHandle(), AfxGetInstanceHandle());
    EXPECT_EQ(AfxLoadString(500, buf, 64), 0);  // the test program has no strings
}

TEST_F(MfcTest, BoundedPumpWaitsForAnotherThreadsPost) {
    HWND w = CreateWindowExW(0, u"Static", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    struct Counter : CWnd {
        int posts = 0;
        LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override {
            if (msg == kPrivate) ++posts;
            return CWnd::WindowProc(msg, wp, lp);
        }
    } counter;
    ASSERT_TRUE(counter.SubclassWindow(w));
    std::thread worker([w] { PostMessageW(w, kPrivate, 0, 0); });
    EXPECT_TRUE(Ui_PumpUntil([&] { return counter.posts == 1; }, kHangMs));
    worker.join();
    // Nothing more arrives: the wait ends on its bound.
    EXPECT_FALSE(Ui_PumpUntil([&] { return counter.posts == 2; }, 30));
    counter.UnsubclassWindow();
    DestroyWindow(w);
}

TEST_F(MfcTest, ScriptAnswersMessageBoxesInOrder) {
    std::string script = root_ + "/ui-script";
    std::ofstream(script) << "# answers\nmsgbox no\nclick 1\nmsgbox 2\n  msgbox yes  # last\n";
    setenv("QM_UI_SCRIPT", script.c_str(), 1);
    MessageBox_Clear();
    EXPECT_EQ(MessageBoxW(nullptr, u"a", u"t", MB_YESNO), IDNO);
    EXPECT_EQ(MessageBoxW(nullptr, u"b", u"t", MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(MessageBoxW(nullptr, u"c", u"t", MB_YESNO), IDYES);
    EXPECT_EQ(MessageBoxW(nullptr, u"d", u"t", MB_OK), IDOK);  // beyond the script: the default
    unsetenv("QM_UI_SCRIPT");
    MessageBox_Clear();
}

// The lines the windows play and what each asks; a wait is never negative
// and at most a day, however large the number written.
TEST(UiScript, LinesAndActions) {
    std::istringstream script("  click 1 # Next\r\n\n# comment\nmsgbox yes\n\ttype 2  two  words \t\r\nclose");
    EXPECT_EQ(ui::Script_Lines(script), (std::vector<std::string>{"click 1", "type 2  two  words", "close"}));
    struct Case {
        const char* line;
        int id, index;
        const char16_t* text;
        UINT vk;
        bool alt;
        long ms;
    } cases[] = {
        {"click 1001", 1001, -1, u"", 0, false, 0},
        {"click next", 0, -1, u"", 0, false, 0},
        {"type 2  two  words", 2, -1, u" two  words", 0, false, 0},
        {"select 1052 3", 1052, 3, u"", 0, false, 0},
        {"key 0x0D alt", 0, -1, u"", 13, true, 0},
        {"key 27", 0, -1, u"", 27, false, 0},
        {"wait 250", 0, -1, u"", 0, false, 250},
        {"wait -5", 0, -1, u"", 0, false, 0},
        {"wait 90000000000", 0, -1, u"", 0, false, ui::kScriptLongestWait},
        {"wait 99999999999999999999999", 0, -1, u"", 0, false, ui::kScriptLongestWait},
        {"waitfor 1048 120000", 1048, -1, u"", 0, false, 120000},
        {"waitfor 1048 9223372036854775807", 1048, -1, u"", 0, false, ui::kScriptLongestWait},
    };
    for (const Case& c : cases) {
        const ui::ScriptAction a = ui::Script_Parse(c.line);
        EXPECT_EQ(a.verb, std::string(c.line).substr(0, std::string(c.line).find(' '))) << c.line;
        EXPECT_EQ(a.id, c.id) << c.line;
        EXPECT_EQ(a.index, c.index) << c.line;
        EXPECT_EQ(a.text, c.text) << c.line;
        EXPECT_EQ(a.vk, c.vk) << c.line;
        EXPECT_EQ(a.alt, c.alt) << c.line;
        EXPECT_EQ(a.ms, c.ms) << c.line;
    }
}

}  // namespace

namespace {

TEST_F(MfcTest, AltF4FollowsTheSystemMenusClose) {
    CTestDialog dlg;
    INT_PTR r = Run(dlg, [&](HWND h) {
        EXPECT_EQ(Ui_SystemMenuState(h, SC_CLOSE), -1);  // never asked for
        HMENU menu = GetSystemMenu(h, FALSE);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED), static_cast<UINT>(MF_ENABLED));
        EXPECT_EQ(Ui_SystemMenuState(h, SC_CLOSE), MF_GRAYED);
        EXPECT_EQ(EnableMenuItem(menu, 0x1234, MF_GRAYED), static_cast<UINT>(-1));
        g_log.clear();
        Ui_Key(GetDlgItem(h, kText), VK_F4, true);
        EXPECT_FALSE(Logged("cancel"));
        EXPECT_EQ(EnableMenuItem(menu, SC_CLOSE, MF_ENABLED), static_cast<UINT>(MF_GRAYED));
        Ui_Key(GetDlgItem(h, kText), VK_F4, true);
        EXPECT_TRUE(Logged("cancel"));
    });
    EXPECT_EQ(r, IDCANCEL);
    EXPECT_EQ(Dialog_Records().back().result, IDCANCEL);
}

}  // namespace

TEST_F(MfcTest, ProgressControlObjectDrivesItsBar) {
    HWND w = CreateWindowExW(0, PROGRESS_CLASSW, u"", WS_POPUP, 0, 0, 100, 10, nullptr, nullptr, nullptr, nullptr);
    CProgressCtrl bar;
    ASSERT_TRUE(bar.SubclassWindow(w));
    bar.SetRange(0, 100);
    EXPECT_EQ(bar.SetStep(1), 10);
    EXPECT_EQ(bar.SetPos(30), 0);
    EXPECT_EQ(bar.StepIt(), 30);
    EXPECT_EQ(bar.OffsetPos(-40), 31);
    EXPECT_EQ(bar.GetPos(), 0);
    bar.SetRange32(-10, 5000);
    int lo = 0, hi = 0;
    bar.GetRange(lo, hi);
    EXPECT_EQ(lo, -10);
    EXPECT_EQ(hi, 5000);
    winsim::ControlState s = winsim::Ui_State(w);
    EXPECT_EQ(s.step, 1);
    EXPECT_EQ(s.pos, 0);
    bar.UnsubclassWindow();
    DestroyWindow(w);
}
