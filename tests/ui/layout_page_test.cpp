// The layout page through the headless sheet (pages per sheet and poster
// refusals, order lists, scaling, density, Defaults, read-only) and the
// preview drawing checked pixel by pixel.
#include "pages_fixture.h"

using namespace winsim;

namespace {

constexpr int kScale = 1025, kNup = 1044, kOrder = 1046, kBorder = 1393, kDensity = 1394, kPortrait = 1125,
              kLandscape = 1240, kToner = 1414, kRotate = 1415, kDefaults = 1064, kIconScale = 1452;

class LayoutPageTest : public PagesTest {
protected:
    HWND Layout() { return Page(2); }
    static void ChooseNup(HWND page, int value) {
        const int index[] = {1, 2, 4, 8, 16, 22};
        for (int i = 0; i < 6; ++i)
            if (index[i] == value) {
                ASSERT_TRUE(Ui_Select(Item(page, kNup), i));
            }
    }
};

TEST_F(LayoutPageTest, PagesPerSheetAndTheirOrderLists) {
    ASSERT_NE(Open(), nullptr);
    HWND page = Layout();
    SheetContext* ctx = Ctx();
    EXPECT_EQ(State(page, kNup).selection, 0);
    EXPECT_FALSE(State(page, kOrder).enabled);
    ChooseNup(page, 8);
    EXPECT_EQ(ctx->pPrivate->MultipleUp, 8);
    EXPECT_EQ(ctx->pPrivate->PageOrder, 2);
    EXPECT_TRUE(State(page, kOrder).enabled);
    EXPECT_FALSE(State(page, kScale).enabled);
    EXPECT_TRUE(State(page, kIconScale).visible);
    EXPECT_EQ(Ui_TooltipText(Item(page, kIconScale)), S(5043));
    EXPECT_EQ(std::u16string(ctx->pPrivate->FavoriteName), u"Untitled");
    // Two pages per sheet in landscape list 410 and 412; portrait rebuilds
    // the list with 154 and 155 and sets the order to 0.
    Ui_ClickId(page, kLandscape);
    ChooseNup(page, 2);
    EXPECT_EQ(State(page, kOrder).items, (std::vector<std::u16string>{S(410), S(412)}));
    Ui_Select(Item(page, kOrder), 1);
    EXPECT_EQ(ctx->pPrivate->PageOrder, 1);
    Ui_ClickId(page, kPortrait);
    EXPECT_EQ(ctx->pPublic->dmOrientation, DMORIENT_PORTRAIT);
    EXPECT_EQ(State(page, kOrder).items, (std::vector<std::u16string>{S(154), S(155)}));
    EXPECT_EQ(ctx->pPrivate->PageOrder, 0);
    // Border.
    Ui_Select(Item(page, kBorder), 1);
    EXPECT_EQ(ctx->pPrivate->PageBorder, 1);
}

// Pages per sheet changed on the basic page (by choosing a favourite) while
// the layout page was hidden: coming back lists the orders of the new count.
TEST_F(LayoutPageTest, OrderListFollowsAFavouriteChosenElsewhere) {
    constexpr int kFavorites = 1009, kSave = 1181;
    ASSERT_NE(Open(), nullptr);
    ChooseNup(Layout(), 2);
    const std::vector<std::u16string> twoUp{S(154), S(155)};
    ASSERT_EQ(State(Layout(), kOrder).items, twoUp);
    HWND basic = Page(0);
    Ui_Type(Item(basic, kFavorites), u"Two Up");
    ASSERT_TRUE(Ui_ClickId(basic, kSave));
    ASSERT_TRUE(Ui_Select(Item(basic, kFavorites), 0));  // the default: one page per sheet
    ASSERT_EQ(Ctx()->pPrivate->MultipleUp, 1);
    EXPECT_EQ(State(Layout(), kOrder).items.size(), 4u);

    basic = Page(0);
    ASSERT_TRUE(Ui_Select(Item(basic, kFavorites), 1));
    ASSERT_EQ(Ctx()->pPrivate->MultipleUp, 2);
    HWND page = Layout();
    EXPECT_EQ(State(page, kOrder).items, twoUp);
    EXPECT_EQ(State(page, kOrder).selection, 0);
    ASSERT_TRUE(Ui_Select(Item(page, kOrder), 1));
    EXPECT_EQ(Ctx()->pPrivate->PageOrder, 1);
}

TEST_F(LayoutPageTest, RefusedChoicesLeaveTheListShowingWhatIsStored) {
    ASSERT_NE(Open(), nullptr);
    HWND page = Layout();
    SheetContext* ctx = Ctx();
    Boxes();
    // Poster with two-sided printing (the default long edge): 5032, one page.
    ChooseNup(page, 22);
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{S(5032)});
    EXPECT_EQ(ctx->pPrivate->MultipleUp, 1);
    EXPECT_EQ(State(page, kNup).selection, 0);
    // Four pages per sheet stored; poster with a watermark: 2068, and the
    // list shows the stored four.
    ctx->pPublic->dmDuplex = DMDUP_SIMPLEX;
    ChooseNup(page, 4);
    ASSERT_EQ(ctx->pPrivate->MultipleUp, 4);
    ctx->pPrivate->WatermarkData.sId = 1;
    ChooseNup(page, 22);
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{S(2068)});
    EXPECT_EQ(ctx->pPrivate->MultipleUp, 4);
    EXPECT_EQ(State(page, kNup).selection, 2);
    ctx->pPrivate->WatermarkData.sId = 0;
    // Scaling 50: four pages refused with 5044, poster with 5045.
    ChooseNup(page, 1);
    Ui_Type(Item(page, kScale), u"50");
    Ui_Focus(Item(page, kNup));
    ASSERT_EQ(ctx->pPrivate->ScalePercent, 50);
    ChooseNup(page, 4);
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{S(5044)});
    EXPECT_EQ(ctx->pPrivate->MultipleUp, 1);
    EXPECT_EQ(State(page, kNup).selection, 0);
    ChooseNup(page, 22);
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{S(5045)});
}

TEST_F(LayoutPageTest, ScaleTonerDensityDefaultsAndLeaving) {
    ASSERT_NE(Open(), nullptr);
    HWND page = Layout();
    SheetContext* ctx = Ctx();
    Ui_Type(Item(page, kScale), u"5");
    Ui_Focus(Item(page, kNup));
    EXPECT_EQ(ctx->pPrivate->ScalePercent, 25);
    EXPECT_EQ(Text(page, kScale), u"25");
    // Toner saving: density 0 and locked; off: density 1.
    Ui_ClickId(page, kToner);
    EXPECT_EQ(ctx->pPrivate->TonerSavingMode, 1);
    EXPECT_EQ(ctx->pPrivate->Thickness, 0);
    EXPECT_FALSE(State(page, kDensity).enabled);
    Ui_ClickId(page, kToner);
    EXPECT_EQ(ctx->pPrivate->Thickness, 1);
    EXPECT_EQ(State(page, kDensity).selection, 1);
    Ui_Select(Item(page, kDensity), 2);
    EXPECT_EQ(ctx->pPrivate->Thickness, 2);
    Ui_ClickId(page, kRotate);
    EXPECT_EQ(ctx->pPrivate->Rotate180, 1);
    // The leave-page check with the scale flag: an empty edit or a scale
    // below 25 (typing "20" is still under way) keep the page.
    ctx->pPrivate->ScaleFlag = 2;
    for (const char16_t* text : {u"", u"20"}) {
        SetWindowTextW(Item(page, kScale), text);
        EXPECT_FALSE(SheetHost_SelectPage(sheet_, 0)) << std::string(text, text + std::char_traits<char16_t>::length(text));
        EXPECT_EQ(SheetHost_Current(sheet_), 2);
    }
    SetWindowTextW(Item(page, kScale), u"80");
    EXPECT_TRUE(SheetHost_SelectPage(sheet_, 0));
    EXPECT_EQ(ctx->pPrivate->ScaleRadio, 80);
    // Defaults.
    page = Layout();
    Ui_ClickId(page, kDefaults);
    EXPECT_EQ(ctx->pPrivate->MultipleUp, 1);
    EXPECT_EQ(ctx->pPrivate->ScalePercent, 100);
    EXPECT_EQ(ctx->pPrivate->Rotate180, 0);
    EXPECT_EQ(ctx->pPrivate->Thickness, 1);
    EXPECT_EQ(ctx->pPublic->dmOrientation, DMORIENT_PORTRAIT);
    EXPECT_EQ(Text(page, kScale), u"100");
}

TEST_F(LayoutPageTest, ReadOnlySheetDisablesTheListedControls) {
    ASSERT_NE(Open(nullptr, DM_NOPERMISSION), nullptr);
    HWND page = Layout();
    ShowWindow(page, SW_HIDE);
    ShowWindow(page, SW_SHOW);
    for (int id : {1015, 1043, 1047, 1044, 1025, 1064, 1443}) EXPECT_FALSE(State(page, id).enabled) << id;
    EXPECT_TRUE(State(page, kToner).enabled);
}

// ---- the preview drawing ----

class PreviewTest : public PagesTest {
protected:
    static constexpr int kW = 40, kH = 30;
    // A test picture: a white sheet with a black outline, a grey block at
    // the upper left and a dark red pixel.
    static HBITMAP Picture() {
        HDC dc = CreateCompatibleDC(nullptr);
        HBITMAP bm = CreateCompatibleBitmap(dc, kW, kH);
        HGDIOBJ old = SelectObject(dc, bm);
        PatBlt(dc, 0, 0, kW, kH, WHITENESS);
        HBRUSH grey = CreateSolidBrush(RGB(100, 100, 100));
        RECT block{8, 8, 14, 14};
        FillRect(dc, &block, grey);
        SetPixel(dc, 20, 20, RGB(120, 10, 10));
        SelectObject(dc, old);
        DeleteObject(grey);
        DeleteDC(dc);
        return bm;
    }
    // Draws the picture into a fresh memory bitmap; returns its DC.
    static HDC Draw(int density, bool turn, int scale, HBITMAP* target) {
        HDC dc = CreateCompatibleDC(nullptr);
        *target = CreateCompatibleBitmap(dc, kW, kH);
        SelectObject(dc, *target);
        HBITMAP picture = Picture();
        RECT r{0, 0, kW, kH};
        Preview_DrawPage(dc, picture, r, density, turn, scale);
        DeleteObject(picture);
        return dc;
    }
};

TEST_F(PreviewTest, LightenDarkenTurnAndScale) {
    struct Case {
        const char* what;
        int density;
        bool turn;
        int scale;
        POINT at;
        COLORREF expected;
    };
    const Case cases[] = {
        {"as drawn", 1, false, 100, {10, 10}, RGB(100, 100, 100)},
        {"lightened by 120", 0, false, 100, {10, 10}, RGB(220, 220, 220)},
        {"lightened, clamped", 0, false, 100, {20, 20}, RGB(240, 130, 130)},
        {"darkened by 40", 2, false, 100, {10, 10}, RGB(60, 60, 60)},
        {"darkened, clamped", 2, false, 100, {20, 20}, RGB(80, 0, 0)},
        {"white stays", 2, false, 100, {30, 5}, RGB(255, 255, 255)},
        {"turned", 1, true, 100, {kW - 1 - 10, kH - 1 - 10}, RGB(100, 100, 100)},
        {"turned away", 1, true, 100, {10, 10}, RGB(255, 255, 255)},
        {"half size", 1, false, 50, {5, 5}, RGB(100, 100, 100)},
        {"half size: outline", 1, false, 50, {kW - 1, kH / 2}, RGB(0, 0, 0)},
        {"half size: outline top", 1, false, 50, {kW / 2, 0}, RGB(0, 0, 0)},
        {"half size: rest white", 1, false, 50, {30, 20}, RGB(255, 255, 255)},
    };
    for (const Case& c : cases) {
        HBITMAP target;
        HDC dc = Draw(c.density, c.turn, c.scale, &target);
        EXPECT_EQ(GetPixel(dc, c.at.x, c.at.y), c.expected) << c.what;
        DeleteDC(dc);
        DeleteObject(target);
    }
}

TEST_F(LayoutPageTest, PreviewShowsTheTablesPicture) {
    ASSERT_NE(Open(), nullptr);
    HWND page = Layout();
    Ctx()->pPublic->dmDuplex = DMDUP_SIMPLEX;
    ChooseNup(page, 8);
    Ui_Paint(page);
    // Bitmap 831: eight pages per sheet, portrait, no border, the first order.
    HBITMAP expected = LoadBitmapW(g_hLangLib, MAKEINTRESOURCEW(831));
    ASSERT_NE(expected, nullptr);
    BITMAP bm{};
    GetObjectW(expected, sizeof bm, &bm);
    HDC memory = CreateCompatibleDC(nullptr);
    SelectObject(memory, expected);
    HWND preview = Item(page, 1067);
    HDC dc = GetDC(preview);
    int same = 0, total = 0;
    for (int y = 0; y < bm.bmHeight; y += 4)
        for (int x = 0; x < bm.bmWidth; x += 4) {
            ++total;
            same += GetPixel(dc, x, y) == GetPixel(memory, x, y);
        }
    EXPECT_EQ(same, total);
    // An order value outside the table is drawn with a column of the table.
    Ctx()->pPrivate->PageOrder = 99;
    Ui_Paint(page);
    EXPECT_NE(GetPixel(dc, 1, 1), CLR_INVALID);
    ReleaseDC(preview, dc);
    DeleteDC(memory);
    DeleteObject(expected);
}

}  // namespace
