// The basic page through the headless sheet: favourites saved, overwritten,
// deleted and chosen; the changed-settings name across pages and at apply;
// the copies check on leaving; two-sided printing refused for papers, media,
// poster printing and reverse order, with the warning texts, icons and
// tooltips.
#include <cstring>

#include "pages_fixture.h"
#include "ui/ui/watermarklist.h"

using namespace winsim;

namespace {

constexpr int kFavorites = 1009, kSave = 1181, kDelete = 1182, kCopies = 1019, kSpin = 1020, kCollate = 1008,
              kReverse = 1394, kSimplex = 1240, kLongEdge = 1125, kShortEdge = 1241, kRes1200 = 1243,
              kDefaults = 1064, kIconDuplex = 1447, kIconReverse = 1448;

int StoredFavorites() { return FavoritesStore().Count(); }

class BasicPageTest : public PagesTest {};

// A machine whose locale takes A4 paper.
class A4BasicPageTest : public PagesTest {
protected:
    void SetUp() override {
        settings_.countryCode = 49;
        PagesTest::SetUp();
    }
};

TEST_F(BasicPageTest, OpensWithTheDefaultFavouriteAndSeedsAnEmptyStore) {
    ASSERT_NE(Open(), nullptr);
    HWND page = Page(0);
    EXPECT_EQ(Text(page, kFavorites), u"Default Settings");
    EXPECT_EQ(State(page, kFavorites).items, std::vector<std::u16string>{u"Default Settings"});
    EXPECT_EQ(State(page, kFavorites).limit, 16);
    EXPECT_EQ(StoredFavorites(), 1);
    EXPECT_FALSE(State(page, kSave).enabled);
    EXPECT_FALSE(State(page, kDelete).enabled);  // the first item is current
    EXPECT_EQ(Text(page, kCopies), u"1");
    EXPECT_EQ(Text(page, 1018), u"Copies:");
    EXPECT_EQ(Text(page, 1398), u"2-Sided Printing");
    EXPECT_NE(State(page, kIconDuplex).image, nullptr);
    EXPECT_FALSE(State(page, kIconDuplex).visible);
}

TEST_F(A4BasicPageTest, DefaultNameOnAnotherPaperOpensAsChanged) {
    UIDEVMODE in{};
    DefaultSettings(&in);
    in.dmPublic.dmPaperSize = DMPAPER_LETTER;
    ASSERT_NE(Open(&in.dmPublic), nullptr);
    EXPECT_EQ(Text(Page(0), kFavorites), u"Untitled");
    EXPECT_EQ(std::u16string(Ctx()->pPrivate->FavoriteName), u"Untitled");
}

TEST_F(BasicPageTest, FavouritesSaveOverwriteChooseAndDelete) {
    ASSERT_NE(Open(), nullptr);
    HWND page = Page(0);
    // Copies 3, then a new name: Save becomes usable.
    Ui_Type(Item(page, kCopies), u"3");
    Ui_Focus(Item(page, kCollate));
    EXPECT_EQ(Ctx()->pPublic->dmCopies, 3);
    EXPECT_EQ(Text(page, kFavorites), u"Untitled");
    Ui_Type(Item(page, kFavorites), u"Draft");
    EXPECT_TRUE(State(page, kSave).enabled);
    EXPECT_FALSE(State(page, kDelete).enabled);
    ASSERT_TRUE(Ui_ClickId(page, kSave));
    EXPECT_EQ(StoredFavorites(), 2);
    EXPECT_EQ(State(page, kFavorites).items, (std::vector<std::u16string>{u"Default Settings", u"Draft"}));
    EXPECT_EQ(State(page, kFavorites).selection, 1);
    EXPECT_FALSE(State(page, kSave).enabled);
    EXPECT_TRUE(State(page, kDelete).enabled);
    EXPECT_TRUE(SheetHost_IsChanged(sheet_, 0));

    // A second favourite, then Draft saved again over itself: the question,
    // and on Yes the name moves to the end of the list.
    Ui_Type(Item(page, kFavorites), u"Proof");
    Ui_ClickId(page, kSave);
    Ui_Type(Item(page, kFavorites), u"Draft");
    MessageBox_Script({IDYES});
    Boxes();
    Ui_ClickId(page, kSave);
    std::vector<std::u16string> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], S(2063));
    EXPECT_EQ(State(page, kFavorites).items,
              (std::vector<std::u16string>{u"Default Settings", u"Proof", u"Draft"}));
    EXPECT_EQ(StoredFavorites(), 3);

    // Choosing the default brings its settings back; choosing Draft its own.
    Ui_Select(Item(page, kFavorites), 0);
    EXPECT_EQ(Ctx()->pPublic->dmCopies, 1);
    EXPECT_EQ(Text(page, kCopies), u"1");
    EXPECT_EQ(std::u16string(Ctx()->pPrivate->FavoriteName), u"Default Settings");
    Ui_Select(Item(page, kFavorites), 2);
    EXPECT_EQ(Ctx()->pPublic->dmCopies, 3);
    EXPECT_TRUE(State(page, kDelete).enabled);

    // Delete removes the favourite named in the box, whatever is selected.
    SendMessageW(Item(page, kFavorites), CB_SETCURSEL, 1, 0);  // Proof selected ...
    SetWindowTextW(Item(page, kFavorites), u"Draft");          // ... Draft in the box
    ASSERT_TRUE(Ui_ClickId(page, kDelete));
    EXPECT_EQ(State(page, kFavorites).items, (std::vector<std::u16string>{u"Default Settings", u"Proof"}));
    EXPECT_EQ(StoredFavorites(), 2);
    EXPECT_EQ(FavoritesStore().Load(u"Draft", nullptr, 0), 0);
    EXPECT_EQ(FavoritesStore().Load(u"Proof", nullptr, 0), 1);
}

TEST_F(BasicPageTest, StoreLimitsAndDeleteGuards) {
    ASSERT_NE(Open(), nullptr);
    HWND page = Page(0);
    Boxes();
    // The default alone can't be deleted.
    SetWindowTextW(Item(page, kFavorites), u"Default Settings");
    EnableWindow(Item(page, kDelete), TRUE);
    Ui_ClickId(page, kDelete);
    std::vector<MessageBoxRecord> records = MessageBox_Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].text, u"The default settings can not be deleted");
    EXPECT_EQ(records[0].caption, u"Error");
    MessageBox_Clear();
    // Sixteen favourites fill the store: a seventeenth is refused, an
    // existing one may still be replaced.
    for (int i = 1; i < 16; ++i) {
        std::u16string name = u"Fav" + std::u16string(1, static_cast<char16_t>(u'A' + i));
        Ui_Type(Item(page, kFavorites), name);
        Ui_ClickId(page, kSave);
    }
    EXPECT_EQ(StoredFavorites(), 16);
    Ui_Type(Item(page, kFavorites), u"Seventeen");
    Ui_ClickId(page, kSave);
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{S(2061)});
    EXPECT_EQ(StoredFavorites(), 16);
    MessageBox_Script({IDYES});
    Ui_Type(Item(page, kFavorites), u"FavB");
    Ui_ClickId(page, kSave);
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{S(2063)});
    EXPECT_EQ(StoredFavorites(), 16);
    // Save with a blank name.
    SetWindowTextW(Item(page, kFavorites), u"  ");
    EnableWindow(Item(page, kSave), TRUE);
    Ui_ClickId(page, kSave);
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{S(2062)});
}

TEST_F(BasicPageTest, TypedNamesAreCleanedAndReservedNamesCantBeSaved) {
    ASSERT_NE(Open(), nullptr);
    HWND page = Page(0);
    Ui_Type(Item(page, kFavorites), u"a<b>c");
    EXPECT_EQ(Text(page, kFavorites), u"abc");
    for (const char16_t* reserved : {u"Untitled", u"Factory Settings"}) {
        Ui_Type(Item(page, kFavorites), reserved);
        EXPECT_FALSE(State(page, kSave).enabled) << std::string(reserved, reserved + 3);
    }
}

TEST_F(BasicPageTest, EveryBasicChangeMarksTheSettingsChanged) {
    struct Case {
        const char* what;
        std::function<void(HWND)> act;
    };
    const Case cases[] = {
        {"spin", [](HWND p) { Ui_Spin(Item(p, kSpin), true); }},
        {"collate", [](HWND p) { Ui_ClickId(p, kCollate); }},
        {"reverse",
         [](HWND p) {
             reinterpret_cast<SheetContext*>(GetWindowLongPtrW(p, DWLP_USER))->pPublic->dmDuplex = DMDUP_SIMPLEX;
             EnableWindow(Item(p, kReverse), TRUE);
             Ui_ClickId(p, kReverse);
         }},
        {"duplex", [](HWND p) { Ui_ClickId(p, kShortEdge); }},
        {"resolution", [](HWND p) { Ui_ClickId(p, kRes1200); }},
    };
    for (const Case& c : cases) {
        ASSERT_NE(Open(), nullptr);
        HWND page = Page(0);
        Ui_Type(Item(page, kFavorites), u"Mine");
        ASSERT_TRUE(State(page, kSave).enabled);
        c.act(page);
        EXPECT_EQ(Text(page, kFavorites), u"Untitled") << c.what;
        EXPECT_EQ(std::u16string(Ctx()->pPrivate->FavoriteName), u"Untitled") << c.what;
        EXPECT_FALSE(State(page, kSave).enabled) << c.what;
        EXPECT_FALSE(State(page, kDelete).enabled) << c.what;
        SheetHost_Cancel(sheet_);
    }
}

TEST_F(BasicPageTest, ChangesElsewhereAreFoundOnReturnAndAtApply) {
    ASSERT_NE(Open(), nullptr);
    HWND page = Page(0);
    ASSERT_EQ(Text(page, kFavorites), u"Default Settings");
    // The layout page changes a tracked setting; coming back marks the name.
    Page(2);
    Ctx()->pPrivate->MultipleUp = 4;
    Page(0);
    EXPECT_EQ(Text(page, kFavorites), u"Untitled");

    // Back on the default favourite, a tracked change made while the basic
    // page is showing is found when the sheet applies.
    Ui_Select(Item(page, kFavorites), 0);
    ASSERT_EQ(std::u16string(Ctx()->pPrivate->FavoriteName), u"Default Settings");
    Ctx()->pPrivate->Mirror = 1;
    ASSERT_TRUE(SheetHost_Apply(sheet_));
    EXPECT_EQ(std::u16string(Ctx()->pPrivate->FavoriteName), u"Untitled");
    EXPECT_EQ(std::u16string(out_.dmPrivate.FavoriteName), u"Untitled");
    // An untracked field is no change.
    Ui_Select(Item(page, kFavorites), 0);
    Ctx()->pPrivate->BookletPrint = 1;
    ASSERT_TRUE(SheetHost_Apply(sheet_));
    EXPECT_EQ(std::u16string(Ctx()->pPrivate->FavoriteName), u"Default Settings");
}

TEST_F(BasicPageTest, CopiesAreCheckedOnLeavingThePage) {
    ASSERT_NE(Open(), nullptr);
    HWND page = Page(0);
    Boxes();
    // Emptied: warning 2001, the page stays and shows the stored number.
    SetWindowTextW(Item(page, kCopies), u"");
    EXPECT_FALSE(SheetHost_SelectPage(sheet_, 1));
    EXPECT_EQ(SheetHost_Current(sheet_), 0);
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{S(2001)});
    EXPECT_EQ(Text(page, kCopies), u"1");
    // 0: the stored number comes back and the page may be left.
    SetWindowTextW(Item(page, kCopies), u"0");
    EXPECT_TRUE(SheetHost_SelectPage(sheet_, 1));
    EXPECT_EQ(Text(page, kCopies), u"1");
    EXPECT_TRUE(Boxes().empty());
    // A valid number typed and the page left at once is taken.
    Page(0);
    SetWindowTextW(Item(page, kCopies), u"12");
    EXPECT_TRUE(SheetHost_SelectPage(sheet_, 1));
    EXPECT_EQ(Ctx()->pPublic->dmCopies, 12);
}

TEST_F(BasicPageTest, TwoSidedPrintingRefusals) {
    ASSERT_NE(Open(), nullptr);
    HWND page = Page(0);
    SheetContext* ctx = Ctx();
    Ui_ClickId(page, kSimplex);
    Boxes();
    // B5 does not take long-edge printing: the paper warning, simplex stays.
    ctx->pPublic->dmPaperSize = DMPAPER_B5;
    Ui_ClickId(page, kLongEdge);
    std::vector<std::u16string> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], S(5003) + S(5001) + u"B5 (JIS) (182 x 257 mm)" + S(5002) + u"\n" + S(5041));
    EXPECT_EQ(ctx->pPublic->dmDuplex, DMDUP_SIMPLEX);
    EXPECT_EQ(State(page, kSimplex).checked, BST_CHECKED);
    EXPECT_EQ(State(page, kLongEdge).checked, BST_UNCHECKED);
    // Poster printing: its own warning.
    ctx->pPublic->dmPaperSize = DMPAPER_LETTER;
    ctx->pPrivate->MultipleUp = 22;
    Ui_ClickId(page, kLongEdge);
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{S(5032)});
    EXPECT_EQ(ctx->pPublic->dmDuplex, DMDUP_SIMPLEX);
    // Transparencies: the media becomes plain; reverse order goes.
    ctx->pPrivate->MultipleUp = 1;
    ctx->pPublic->dmMediaType = DMMEDIA_TRANSPARENCY;
    Ui_ClickId(page, kLongEdge);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(ctx->pPublic->dmDuplex, DMDUP_VERTICAL);
    EXPECT_EQ(ctx->pPublic->dmMediaType, static_cast<DWORD>(DMMEDIA_STANDARD));
    EXPECT_FALSE(State(page, kReverse).enabled);
    EXPECT_TRUE(State(page, kIconReverse).visible);
    EXPECT_EQ(Ui_TooltipText(Item(page, kIconReverse)), S(5039));
    EXPECT_EQ(PaperPage_GetController(ctx)->mediaEnabled, 0);
    // Simplex again: reverse order may be chosen; turning it on disables the
    // duplex buttons and the icon tells why.
    Ui_ClickId(page, kSimplex);
    EXPECT_TRUE(State(page, kReverse).enabled);
    EXPECT_FALSE(State(page, kIconReverse).visible);
    Ui_ClickId(page, kReverse);
    EXPECT_EQ(ctx->pPrivate->ReverseOrder, 1);
    EXPECT_FALSE(State(page, kLongEdge).enabled);
    EXPECT_TRUE(State(page, kIconDuplex).visible);
    EXPECT_EQ(Ui_TooltipText(Item(page, kIconDuplex)), S(5040));
    // With a second reason the parts are joined by string 408.
    ctx->pPublic->dmMediaType = 257;
    EXPECT_EQ(Ui_TooltipText(Item(page, kIconDuplex)), S(5031) + S(408) + S(5040));
    Ui_ClickId(page, kReverse);
    ctx->pPublic->dmMediaType = DMMEDIA_STANDARD;
    Ui_ClickId(page, kReverse);
    Ui_ClickId(page, kReverse);
    EXPECT_TRUE(State(page, kLongEdge).enabled);
    EXPECT_FALSE(State(page, kIconDuplex).visible);
}

TEST_F(BasicPageTest, DefaultsTakeTheDefaultFavouritesBasicSettings) {
    ASSERT_NE(Open(), nullptr);
    HWND page = Page(0);
    Ui_Type(Item(page, kCopies), u"7");
    Ui_ClickId(page, kCollate);
    Ui_ClickId(page, kRes1200);
    Ui_ClickId(page, kShortEdge);
    Ctx()->pPrivate->MultipleUp = 4;  // not a basic setting: stays
    Ui_ClickId(page, kDefaults);
    SheetContext* ctx = Ctx();
    const SheetContext* def = Sheet_DefaultContext();
    EXPECT_EQ(ctx->pPublic->dmCopies, def->pPublic->dmCopies);
    EXPECT_EQ(ctx->pPublic->dmCollate, def->pPublic->dmCollate);
    EXPECT_EQ(ctx->pPublic->dmPrintQuality, def->pPublic->dmPrintQuality);
    EXPECT_EQ(ctx->pPublic->dmDuplex, def->pPublic->dmDuplex);
    EXPECT_EQ(ctx->pPrivate->MultipleUp, 4);
    EXPECT_EQ(Text(page, kCopies), u"1");
    // The box showed Untitled, so the settings stay marked as changed.
    EXPECT_EQ(std::u16string(ctx->pPrivate->FavoriteName), u"Untitled");
}

TEST_F(BasicPageTest, FavouriteArrivingInSettingsJoinsTheListOnlyWhenSound) {
    struct Case {
        const char16_t* name;
        bool joins;
    };
    for (const Case& c : {Case{u"Office", true}, Case{u"bad.name", false}}) {
        UIDEVMODE in{};
        DefaultSettings(&in);
        wcscpy_s16(in.dmPrivate.FavoriteName, 256, c.name);
        ASSERT_NE(Open(&in.dmPublic), nullptr);
        EXPECT_EQ(FavoritesStore().Load(c.name, nullptr, 0), c.joins ? 1 : 0);
        EXPECT_EQ(Text(Page(0), kFavorites), c.joins ? std::u16string(c.name) : u"Untitled");
        SheetHost_Cancel(sheet_);
    }
    // A full store takes no more.
    SheetContext scratch{};
    scratch.pPrivate = &scratch.devmode.dmPrivate;
    scratch.pPublic = &scratch.devmode.dmPublic;
    Devmode_SetPrivateDefaults(scratch.pPrivate);
    for (int i = StoredFavorites(); i < 16; ++i)
        ASSERT_EQ(FavoritesStore().Save((u"F" + std::u16string(1, static_cast<char16_t>(u'a' + i))).c_str(), &scratch,
                                        0),
                  1);
    UIDEVMODE in{};
    DefaultSettings(&in);
    wcscpy_s16(in.dmPrivate.FavoriteName, 256, u"Another");
    ASSERT_NE(Open(&in.dmPublic), nullptr);
    EXPECT_EQ(StoredFavorites(), 16);
}

// A favourite saved with a watermark the user deleted afterwards comes back
// with the watermark list's first record; one whose watermark is still listed
// keeps it.  Checked on the context, as OK would print it without the
// watermark page ever being opened.
TEST_F(BasicPageTest, ChosenFavouriteDropsADeletedWatermark) {
    WatermarkRecord mine = Watermark_BuiltIn(1);
    mine.sId = 5;
    std::memset(mine.szName, 0, sizeof mine.szName);
    std::memcpy(mine.szName, u"Mine", 8);
    ASSERT_TRUE(WatermarkList_Save(mine));
    SheetContext scratch{};
    scratch.pPrivate = &scratch.devmode.dmPrivate;
    scratch.pPublic = &scratch.devmode.dmPublic;
    Devmode_SetPrivateDefaults(scratch.pPrivate);
    scratch.pPrivate->WatermarkData = mine;
    ASSERT_EQ(FavoritesStore().Save(u"Marked", &scratch, 0), 1);
    scratch.pPrivate->WatermarkData = Watermark_BuiltIn(2);
    ASSERT_EQ(FavoritesStore().Save(u"Stamped", &scratch, 0), 1);
    WatermarkStore store;
    ASSERT_TRUE(store.Open());
    ASSERT_TRUE(store.Delete(u"Mine"));

    ASSERT_NE(Open(), nullptr);
    HWND page = Page(0);
    const std::vector<std::u16string> items = State(page, kFavorites).items;
    const auto at = [&](const char16_t* name) {
        return static_cast<int>(std::find(items.begin(), items.end(), name) - items.begin());
    };
    ASSERT_LT(at(u"Marked"), static_cast<int>(items.size()));
    Ui_Select(Item(page, kFavorites), at(u"Marked"));
    EXPECT_EQ(std::u16string(Ctx()->pPrivate->FavoriteName), u"Marked");
    EXPECT_EQ(Ctx()->pPrivate->WatermarkData.sId, 0);
    EXPECT_EQ(std::u16string(Ctx()->pPrivate->WatermarkData.szName), u"[No Watermark]");
    Ui_Select(Item(page, kFavorites), at(u"Stamped"));
    EXPECT_EQ(Ctx()->pPrivate->WatermarkData.sId, 2);
    EXPECT_EQ(std::u16string(Ctx()->pPrivate->WatermarkData.szName), u"Watermark");
}

TEST_F(BasicPageTest, ReadOnlySheetDisablesAllButDelete) {
    ASSERT_NE(Open(nullptr, DM_NOPERMISSION), nullptr);
    HWND page = Page(0);
    ShowWindow(page, SW_HIDE);
    ShowWindow(page, SW_SHOW);
    for (int id : {kSave, 1018, kCollate, 1028, 1255, kFavorites, kDefaults})
        if (Item(page, id)) {
            EXPECT_FALSE(State(page, id).enabled) << id;
        }
    EXPECT_TRUE(State(page, kDelete).enabled);
}

TEST_F(BasicPageTest, PicturesAreDrawnFromTheLanguageLibrary) {
    ASSERT_NE(Open(), nullptr);
    HWND page = Page(0);
    Ui_Paint(page);
    // The collation picture: bitmap 425 while neither collate nor reverse
    // order is set, centred in the control.
    HBITMAP expected = LoadBitmapW(g_hLangLib, MAKEINTRESOURCEW(425));
    ASSERT_NE(expected, nullptr);
    BITMAP bm{};
    GetObjectW(expected, sizeof bm, &bm);
    HWND picture = Item(page, 1176);
    RECT rc{};
    GetClientRect(picture, &rc);
    HDC dc = GetDC(picture);
    HDC memory = CreateCompatibleDC(nullptr);
    SelectObject(memory, expected);
    const int ox = (rc.right - bm.bmWidth) / 2, oy = (rc.bottom - bm.bmHeight) / 2;
    int same = 0, total = 0;
    for (int y = 0; y < bm.bmHeight; y += 3)
        for (int x = 0; x < bm.bmWidth; x += 3) {
            ++total;
            same += GetPixel(dc, ox + x, oy + y) == GetPixel(memory, x, y);
        }
    EXPECT_EQ(same, total);
    DeleteDC(memory);
    ReleaseDC(picture, dc);
    DeleteObject(expected);
}

}  // namespace
