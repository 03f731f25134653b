// The skin button, the transparent static and the shared page handlers on a
// test page: what lands in the controls' pictures, the recorded drawing, the
// mouse and keys through the queue.
#include "Install/wizard/PageHandlers.h"
#include "Install/wizard/SkinButton.h"
#include "platform/windows/uidriver.h"
#include "setup_fixture.h"
#include "support/dialog_template.h"
#include "support/reslib_builder.h"

namespace {

using namespace winsim;

// Control IDs as the template below uses them. WS_GROUP starts a group at the first radio, again
// at kOtherGroup and again at the check box, so radios 1 to 3 form one group.
constexpr int kSkin = 1, kBare = 2, kRadio1 = 11, kRadio2 = 12, kRadio3 = 13, kOtherGroup = 14, kCheck = 15,
              kLabel = 20;
// Each state picture and the background has its own solid colour, so one pixel read tells which
// picture was painted; kLeft and kRight fill the two halves of the tile picture.
const COLORREF kNormal = RGB(200, 0, 0), kPressed = RGB(0, 200, 0), kHover = RGB(0, 0, 200),
               kDisabled = RGB(100, 100, 100), kBack = RGB(10, 120, 30), kLeft = RGB(250, 250, 0),
               kRight = RGB(0, 250, 250);

// A bottom-up 24-bit DIB as RT_BITMAP holds it.
std::vector<BYTE> Dib(int w, int h, const std::function<COLORREF(int, int)>& colour) {
    std::vector<BYTE> d;
    // The header holds its size of 40, the width, a positive height (which makes the rows
    // bottom-up), one plane and 24 bits. The six zero DWORDs are compression, image size, both
    // resolutions and both colour counts.
    PutLe32(d, 40);
    PutLe32(d, static_cast<DWORD>(w));
    PutLe32(d, static_cast<DWORD>(h));
    PutLe16(d, 1);
    PutLe16(d, 24);
    for (int i = 0; i < 6; ++i) PutLe32(d, 0);
    // Rows are stored from the bottom, so y runs from h-1 down to 0, with each pixel as blue,
    // green, red.
    for (int y = h - 1; y >= 0; --y) {
        // Each row is padded to a multiple of four bytes. A 4-pixel row is 12 bytes, so the
        // pictures used here need no padding.
        size_t row = d.size();
        for (int x = 0; x < w; ++x) {
            COLORREF c = colour(x, y);
            d.push_back(GetBValue(c));
            d.push_back(GetGValue(c));
            d.push_back(GetRValue(c));
        }
        while ((d.size() - row) % 4) d.push_back(0);
    }
    return d;
}
std::vector<BYTE> Solid(COLORREF c) {
    return Dib(4, 4, [c](int, int) { return c; });
}

// A page built from dialog template 300 whose members are bound to their controls by
// DoDataExchange. m_clicks counts BN_CLICKED from the skin button, and m_private keeps the wParam
// of WM_APP + 3.
class CSkinPage : public CDialog {
public:
    CSkinPage() : CDialog(300) {}
    CxSkinButton m_skin, m_bare, m_radio1, m_radio2, m_radio3, m_other, m_check;
    CStaticTrans m_label;
    CBitmap m_bmpBack;
    int m_clicks = 0;
    int m_private = -1;

protected:
    void DoDataExchange(CDataExchange* dx) override {
        DDX_Control(dx, kSkin, m_skin);
        DDX_Control(dx, kBare, m_bare);
        DDX_Control(dx, kRadio1, m_radio1);
        DDX_Control(dx, kRadio2, m_radio2);
        DDX_Control(dx, kRadio3, m_radio3);
        DDX_Control(dx, kOtherGroup, m_other);
        DDX_Control(dx, kCheck, m_check);
        DDX_Control(dx, kLabel, m_label);
    }
    BOOL OnInitDialog() override {
        // The base call runs the data exchange, so the controls are subclassed before the state
        // pictures are loaded; only m_skin gets them, and m_bare stays bare.
        CDialog::OnInitDialog();
        m_skin.LoadButtonBitmaps();
        // Resource 148 is the page background that OnEraseBkgnd paints.
        m_bmpBack.LoadBitmap(148);
        return TRUE;
    }
    // Each message the page's loop handles passes the shared filter first, and the filter may drop
    // it.
    BOOL PreTranslateMessage(MSG* m) override { return SharedPageFilter(this, m); }
    HBRUSH OnCtlColor(CDC* dc, CWnd* w, UINT type) {
        // The default brush is passed in so the shared handler can return it for requests it
        // leaves alone.
        return SharedPageCtlColor(this, dc, w, type, CWnd::OnCtlColor(dc, w, type));
    }
    BOOL OnEraseBkgnd(CDC* dc) { return PaintPageBackground(this, dc, m_bmpBack); }
    void OnSkin() { ++m_clicks; }
    LRESULT OnPrivate(WPARAM wp, LPARAM) {
        m_private = static_cast<int>(wp);
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CSkinPage, CDialog)
    ON_WM_CTLCOLOR()
    ON_WM_ERASEBKGND()
    ON_BN_CLICKED(kSkin, OnSkin)
    ON_MESSAGE(WM_APP + 3, OnPrivate)
END_MESSAGE_MAP()

class SkinTest : public SetupTest {
protected:
    void SetUp() override {
        SetupTest::SetUp();
        std::vector<BYTE> tmpl =
            TemplateBuilder(WS_POPUP | WS_VISIBLE, 240, 120)
                .Control(u"Button", kSkin, BS_PUSHBUTTON | WS_TABSTOP, 10, 10, 60, 20, u"Skin")
                .Control(u"Button", kBare, BS_PUSHBUTTON | WS_TABSTOP, 80, 10, 60, 20, u"Bare")
                .Control(u"Button", kRadio1, BS_AUTORADIOBUTTON | WS_GROUP, 10, 40, 40, 12, u"1")
                .Control(u"Button", kRadio2, BS_AUTORADIOBUTTON, 10, 54, 40, 12, u"2")
                .Control(u"Button", kRadio3, BS_AUTORADIOBUTTON, 10, 68, 40, 12, u"3")
                .Control(u"Button", kOtherGroup, BS_AUTORADIOBUTTON | WS_GROUP, 10, 82, 40, 12, u"4")
                .Control(u"Button", kCheck, BS_AUTOCHECKBOX | WS_GROUP, 60, 82, 40, 12, u"c")
                .Control(u"Static", kLabel, WS_GROUP, 80, 40, 60, 12, u"Label")
                .Build();
        // The library holds the template, the four state pictures 149 to 152, the background 148
        // and the two-colour tile 160. It is written to the host file behind the simulated path
        // and then loaded.
        ASSERT_TRUE(ResLibBuilder()
                        .Dialog(300, tmpl)
                        .Raw(resfile::kRtBitmap, 149, Solid(kNormal))
                        .Raw(resfile::kRtBitmap, 150, Solid(kPressed))
                        .Raw(resfile::kRtBitmap, 151, Solid(kHover))
                        .Raw(resfile::kRtBitmap, 152, Solid(kDisabled))
                        .Raw(resfile::kRtBitmap, 148, Solid(kBack))
                        .Raw(resfile::kRtBitmap, 160, Dib(4, 4, [](int x, int) { return x < 2 ? kLeft : kRight; }))
                        .Write(Host(u"C:\\Pkg\\skins.dll")));
        lib_ = LoadLibraryW(u"C:\\Pkg\\skins.dll");
        ASSERT_NE(lib_, nullptr);
        AfxSetResourceHandle(lib_);
        // The page is created modeless and painted once; clearing the draw records afterwards
        // leaves each test only its own drawing.
        ASSERT_TRUE(page_.Create(300));
        Ui_Paint(page_.m_hWnd);
        Ui_ClearDrawRecords();
    }
    void TearDown() override {
        // The page is destroyed before the library holding its pictures is freed.
        page_.DestroyWindow();
        Ui_Reset();
        AfxSetResourceHandle(nullptr);
        if (lib_) FreeLibrary(lib_);
        SetupTest::TearDown();
    }
    // The colour the control's picture shows near its top-left corner.
    COLORREF Pixel(CWnd& w, int x = 3, int y = 3) {
        HDC dc = GetDC(w.m_hWnd);
        COLORREF c = GetPixel(dc, x, y);
        ReleaseDC(w.m_hWnd, dc);
        // The top byte of the COLORREF is masked off so results compare equal to RGB values.
        return c & 0xFFFFFF;
    }
    // A point of the page outside every control.
    POINT Outside() {
        POINT p{5, 170};
        // Client coordinates become screen coordinates for Ui_Mouse.
        ClientToScreen(page_.m_hWnd, &p);
        return p;
    }
    HMODULE lib_ = nullptr;
    CSkinPage page_;
};

// Hovering shows the hover picture and leaving shows normal. While the button is held it shows
// pressed only with the pointer over it, and a click counts only when the release falls on the
// button.
TEST_F(SkinTest, SkinFollowsTheMouseAndClicksOnlyOnRelease) {
    CxSkinButton& b = page_.m_skin;
    EXPECT_TRUE(b.GetStyle() & BS_OWNERDRAW);
    EXPECT_EQ(Pixel(b), kNormal);
    POINT centre = Ui_CenterOf(b.m_hWnd);
    Ui_Mouse(WM_MOUSEMOVE, centre);
    EXPECT_EQ(b.m_bHovering, 1);
    EXPECT_EQ(Pixel(b), kHover);
    Ui_Mouse(WM_MOUSEMOVE, Outside());  // leave
    EXPECT_EQ(b.m_bHovering, 0);
    EXPECT_EQ(Pixel(b), kNormal);
    // Press, drag off and release there: back to normal, no click.
    Ui_Mouse(WM_MOUSEMOVE, centre);
    Ui_Mouse(WM_LBUTTONDOWN, centre);
    EXPECT_EQ(b.m_bLeftHeld, 1);
    EXPECT_EQ(Pixel(b), kPressed);
    Ui_Mouse(WM_MOUSEMOVE, Outside());
    EXPECT_EQ(Pixel(b), kNormal);
    Ui_Mouse(WM_MOUSEMOVE, centre);
    EXPECT_EQ(Pixel(b), kPressed);
    Ui_Mouse(WM_MOUSEMOVE, Outside());
    Ui_Mouse(WM_LBUTTONUP, Outside());
    EXPECT_EQ(page_.m_clicks, 0);
    EXPECT_EQ(b.m_bLeftHeld, 0);
    // A click, then a double click that clicks once.
    Ui_MouseClick(b.m_hWnd);
    EXPECT_EQ(page_.m_clicks, 1);
    // A double click adds a single click, taking the count from 1 to 2.
    Ui_MouseClick(b.m_hWnd, true);
    EXPECT_EQ(page_.m_clicks, 2);
}

// Space, Enter and Escape reach the focused button, yet none of them clicks it or closes the page.
TEST_F(SkinTest, KeysDoNothing) {
    CxSkinButton& b = page_.m_skin;
    b.SetFocus();
    for (UINT vk : {VK_SPACE, VK_RETURN, VK_ESCAPE}) Ui_Key(b.m_hWnd, vk);
    EXPECT_EQ(page_.m_clicks, 0);
    EXPECT_TRUE(IsWindow(page_.m_hWnd));
    EXPECT_EQ(Pixel(b), kNormal);
}

// A button without state pictures is drawn in the system face colour. Disabled, its caption is
// drawn twice with a transparent background: first in highlight, then in grey one pixel up and to
// the left.
TEST_F(SkinTest, WithoutSkinsAndDisabled) {
    CxSkinButton& bare = page_.m_bare;
    EXPECT_EQ(Pixel(bare, 10, 10), GetSysColor(COLOR_BTNFACE));
    Ui_ClearDrawRecords();
    bare.EnableWindow(FALSE);
    Ui_Pump();
    std::vector<DrawRecord> texts;
    for (const DrawRecord& r : Ui_DrawRecords())
        if (r.window == bare.m_hWnd && r.what == "text") texts.push_back(r);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].text, u"Bare");
    EXPECT_EQ(texts[0].color, GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(texts[1].color, GetSysColor(COLOR_GRAYTEXT));
    EXPECT_EQ(texts[1].rect.left, texts[0].rect.left - 1);
    EXPECT_EQ(texts[1].rect.top, texts[0].rect.top - 1);
    EXPECT_TRUE(texts[0].transparent);
    // The skinned button shows its disabled skin.
    page_.m_skin.EnableWindow(FALSE);
    Ui_Pump();
    EXPECT_EQ(Pixel(page_.m_skin), kDisabled);
}

// The kind follows the button style: 4 for the auto radio, 2 for the auto check box, 0 for the
// push button.
TEST_F(SkinTest, RadioKindUnchecksItsGroupOnlyAndPushKindHasNoCheck) {
    EXPECT_EQ(page_.m_radio1.m_nButtonKind, 4);
    EXPECT_EQ(page_.m_check.m_nButtonKind, 2);
    EXPECT_EQ(page_.m_skin.m_nButtonKind, 0);
    page_.m_radio2.m_bCheckState = 1;
    page_.m_other.m_bCheckState = 1;
    // Unchecking the group's other radios is posted, so it happens only when the queue is pumped,
    // and the radio in the other group keeps its check.
    page_.m_radio1.SetCheck(BST_CHECKED);
    EXPECT_EQ(page_.m_radio2.m_bCheckState, 1);  // posted: after the current message
    Ui_Pump();
    EXPECT_EQ(page_.m_radio1.GetCheck(), 1);
    EXPECT_EQ(page_.m_radio2.m_bCheckState, 0);
    EXPECT_EQ(page_.m_other.m_bCheckState, 1);
    // A check box toggles on release over it.
    Ui_MouseClick(page_.m_check.m_hWnd);
    EXPECT_EQ(page_.m_check.GetCheck(), 1);
    Ui_MouseClick(page_.m_check.m_hWnd);
    EXPECT_EQ(page_.m_check.GetCheck(), 0);
    // The push kind ignores SetCheck and stays unchecked.
    page_.m_skin.SetCheck(BST_CHECKED);
    EXPECT_EQ(page_.m_skin.GetCheck(), 0);
}

// Mode 2 repeats the 4x4 tile from the top-left corner, and mode 1 stretches it over the whole
// client area.
TEST_F(SkinTest, TileRepeatsAndStretchScales) {
    CxSkinButton& b = page_.m_skin;
    RECT client;
    b.GetClientRect(&client);
    b.m_skinNormal.DeleteObject();
    ASSERT_TRUE(b.m_skinNormal.LoadBitmap(160));  // 4x4: two columns of each colour
    b.m_nStretchMode = 2;
    Ui_Paint(b.m_hWnd);
    // Traced: x 0 and 1 fall in the left columns and 2 and 3 in the right ones; x 4 is 0 mod 4, so
    // left, and x 6 is 2 mod 4, so right.
    EXPECT_EQ(Pixel(b, 0, 0), kLeft);
    EXPECT_EQ(Pixel(b, 2, 0), kRight);
    EXPECT_EQ(Pixel(b, 4, 5), kLeft);
    EXPECT_EQ(Pixel(b, 6, 9), kRight);
    EXPECT_EQ(client.right % 4, 2);  // the last column is cut after its left half
    // The width is 2 more than a multiple of 4, so the last pixel column is 1 mod 4 and shows
    // kLeft.
    EXPECT_EQ(Pixel(b, client.right - 1, client.bottom - 1), kLeft);
    b.m_nStretchMode = 1;
    Ui_Paint(b.m_hWnd);
    // Stretched, the left half of the client area shows the left colour and the right half the
    // right one, so the quarter and three-quarter points differ.
    EXPECT_EQ(Pixel(b, client.right / 4, 3), kLeft);
    EXPECT_EQ(Pixel(b, client.right * 3 / 4, 3), kRight);
}

// Each case says whether PageFilterDrops drops the message with the shared list and with a list of
// the test's own. Enter and Escape key-downs, a mouse move with wParam 3 and WM_APP + 3 with
// lParam 0x2000 are dropped under either list. Key-ups and WM_APP + 3 with lParam 0 pass both.
TEST_F(SkinTest, FilterTable) {
    const std::initializer_list<WPARAM> own = {3, 32, 37, 38, 39, 40};
    struct Case {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        bool shared, own;
    } cases[] = {
        {WM_KEYDOWN, VK_RETURN, 1, true, true},
        {WM_KEYDOWN, VK_ESCAPE, 1, true, true},
        {WM_KEYDOWN, VK_SPACE, 1, true, true},
        {WM_SYSKEYDOWN, VK_F4, 0x20000001, true, false},  // Alt+F4
        {WM_KEYUP, VK_RETURN, 1, false, false},
        {WM_KEYDOWN, 37, 1, false, true},                 // left arrow
        {WM_KEYDOWN, 45, 1, true, false},
        {WM_MOUSEMOVE, 3, 0x00100010, true, true},        // both buttons held
        {WM_MOUSEMOVE, 1, 0x00100010, false, false},
        {WM_APP + 3, 5, 0x2000, true, true},               // lParam 0x2000, any message
        {WM_APP + 3, 3, 0, false, false},                  // a worker's notification keeps going
        {WM_USER + 0x100, 109, 0, false, false},
    };
    for (const Case& c : cases) {
        MSG m{};
        m.message = c.message;
        m.wParam = c.wParam;
        m.lParam = c.lParam;
        // Both lists drop Space. Only the shared list drops key 45 and Alt+F4, and only the own
        // list drops the left arrow.
        EXPECT_EQ(PageFilterDrops(&m, kSharedFilterSet) != FALSE, c.shared) << c.message << " " << c.wParam;
        EXPECT_EQ(PageFilterDrops(&m, own) != FALSE, c.own) << c.message << " " << c.wParam;
    }
    // Through the page's walk: a private message with wParam 3 reaches it,
    // Enter does not close it.
    page_.PostMessage(WM_APP + 3, 3, 0);
    Ui_Pump();
    EXPECT_EQ(page_.m_private, 3);
    Ui_Key(page_.m_bare.m_hWnd, VK_RETURN);
    EXPECT_TRUE(IsWindow(page_.m_hWnd));
}

// Erasing paints the background picture over the page; the label does not show it until its colour
// request is answered.
TEST_F(SkinTest, TransparentLabelShowsThePagePicture) {
    HDC pageDc = GetDC(page_.m_hWnd);
    page_.SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(pageDc), 0);
    ReleaseDC(page_.m_hWnd, pageDc);
    EXPECT_EQ(Pixel(page_, 100, 100), kBack);
    EXPECT_NE(Pixel(page_.m_label), kBack);
    // For the static label and a radio button alike, the page answers WM_CTLCOLORSTATIC with the
    // null stock brush and a transparent background mode, after which the control shows the page
    // background.
    for (CWnd* control : {static_cast<CWnd*>(&page_.m_label), static_cast<CWnd*>(&page_.m_radio3)}) {
        HDC dc = GetDC(control->m_hWnd);
        LRESULT brush = page_.SendMessage(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                          reinterpret_cast<LPARAM>(control->m_hWnd));
        EXPECT_EQ(reinterpret_cast<HGDIOBJ>(brush), GetStockObject(NULL_BRUSH));
        EXPECT_EQ(Dc_State(dc)->bkMode, TRANSPARENT);
        ReleaseDC(control->m_hWnd, dc);
        EXPECT_EQ(Pixel(*control, 1, 1), kBack);
    }
    // Other requests keep the default answer.
    HDC dc = GetDC(page_.m_hWnd);
    // An edit colour request keeps the default answer, which here is 0.
    EXPECT_EQ(page_.SendMessage(WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(page_.m_bare.m_hWnd)), 0);
    ReleaseDC(page_.m_hWnd, dc);
}

}  // namespace
