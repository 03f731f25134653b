// The paper page through the headless sheet: the paper, media, source and
// feed conflicts with their warnings, icons and tooltips; the custom paper
// texts of the paper list; the sources the installed trays give; and the
// capability table on its own.
#include <cstring>

#include "pages_fixture.h"
#include "ui/ui/papercaps.h"

using namespace winsim;

namespace {

constexpr int kPaper = 1404, kMedia = 1009, kSource = 1393, kFeed1 = 1240, kFeed2 = 1125, kDefaults = 1064,
              kIconMedia = 1446, kIconSource = 1450, kIconFeed = 1449;

class PaperPageTest : public PagesTest {
protected:
    // Index of the item holding that data.
    static int IndexOf(HWND page, int id, LONG_PTR data) {
        ControlState s = State(page, id);
        for (size_t i = 0; i < s.itemData.size(); ++i)
            if (s.itemData[i] == data) return static_cast<int>(i);
        return -1;
    }
    static LONG_PTR Selected(HWND page, int id) {
        ControlState s = State(page, id);
        return s.selection < 0 ? -1 : s.itemData[static_cast<size_t>(s.selection)];
    }
    static void Choose(HWND page, int id, LONG_PTR data) { ASSERT_TRUE(Ui_Select(Item(page, id), IndexOf(page, id, data))); }
    static void StoreCustomPaper(const char16_t* name, LONG id, WORD width, WORD length, LONG unit) {
        CustomPaperEntry e{};
        e.wWidthDots = width;
        e.wLengthDots = length;
        wcscpy_s16(e.szName, 25, name);
        e.lPaperId = id;
        e.lUnit = unit;
        e.fWidthDots = width;
        e.fLengthDots = length;
        CustomPaperStore store;
        ASSERT_EQ(store.Open(), 1);
        ASSERT_EQ(store.Save(name, &e, 0), 1);
    }
};

TEST(PaperCaps, DuplexConflictsAndSourceClasses) {
    PaperCapsIndex index;
    PaperCaps_BuildIndex(&index, nullptr);
    struct Case {
        int code, mode, conflict;
    };
    for (const Case& c : {Case{290, 2, 1}, Case{290, 1, -1}, Case{13, 5, 3}, Case{13, 2, 2}, Case{9, 2, -1},
                          Case{14, 3, -1}, Case{243, 2, -1}, Case{20, 2, 2}, Case{309, 2, -1}, Case{11, 1, -1}})
        EXPECT_EQ(PaperCaps_DuplexConflict(&index, c.code, c.mode), c.conflict) << c.code << " mode " << c.mode;
    EXPECT_EQ(PaperCaps_SourceClass(&index, 20), kSourcesManualOnly);
    EXPECT_EQ(PaperCaps_SourceClass(&index, 70), kSourcesNoOptionalTrays);
    EXPECT_EQ(PaperCaps_SourceClass(&index, 9), kSourcesAll);
    EXPECT_EQ(PaperCaps_SourceClass(&index, 300), kSourcesAll);
}

TEST_F(PaperPageTest, ListsAndDefaultState) {
    ASSERT_NE(Open(), nullptr);
    HWND page = Page(1);
    ControlState paper = State(page, kPaper);
    ASSERT_EQ(paper.items.size(), 29u);
    EXPECT_EQ(paper.items[0], u"Letter (8.5 x 11 in)");
    EXPECT_EQ(paper.itemData[28], 280);
    EXPECT_EQ(Selected(page, kPaper), DMPAPER_LETTER);
    EXPECT_EQ(State(page, kMedia).itemData, (std::vector<LONG_PTR>{1, 257, 258, 259, 263, 2, 264}));
    EXPECT_EQ(State(page, kSource).itemData, (std::vector<LONG_PTR>{0, 1, 2}));
    // Feed orientation only for A5.
    EXPECT_FALSE(State(page, kFeed1).enabled);
    EXPECT_TRUE(State(page, kIconFeed).visible);
    EXPECT_EQ(Ui_TooltipText(Item(page, kIconFeed)), S(2069));
    EXPECT_EQ(Ctx()->activePage, kActivePaper);
}

TEST_F(PaperPageTest, TrayInstallationGivesTheSources) {
    struct Case {
        DWORD first, second;
        std::vector<LONG_PTR> sources;
    };
    const Case cases[] = {
        {0, 0, {0, 1, 2}}, {1, 0, {0, 1, 2, 3}}, {0, 1, {0, 1, 2, 4}}, {1, 1, {0, 1, 2, 3, 4}}, {7, 0, {}},
    };
    for (const Case& c : cases) {
        SetTrays(c.first, c.second);
        ASSERT_NE(Open(), nullptr);
        EXPECT_EQ(State(Page(1), kSource).itemData, c.sources) << c.first << c.second;
        SheetHost_Cancel(sheet_);
    }
}

TEST_F(PaperPageTest, CustomPapersAreListedWithTheirSizes) {
    StoreCustomPaper(u"Card", 288, 5100, 6600, 2);
    StoreCustomPaper(u"Sheet", 289, 4960, 7015, 1);
    for (bool comma : {false, true}) {
        Lang_DecimalComma = comma;
        ASSERT_NE(Open(), nullptr);
        ControlState paper = State(Page(1), kPaper);
        ASSERT_EQ(paper.items.size(), 31u);
        EXPECT_EQ(paper.items[29], comma ? u"Card(8,50 \u00D7 11,00 in)" : u"Card(8.50 \u00D7 11.00 in)");
        EXPECT_EQ(paper.items[30], comma ? u"Sheet(210,0 \u00D7 297,0 mm)" : u"Sheet(210.0 \u00D7 297.0 mm)");
        EXPECT_EQ(paper.itemData[29], 288);
        EXPECT_EQ(paper.itemData[30], 289);
        SheetHost_Cancel(sheet_);
    }
}

TEST_F(PaperPageTest, ChoosingACustomPaperTakesItsSize) {
    StoreCustomPaper(u"Card", 290, 5100, 6600, 2);
    ASSERT_NE(Open(), nullptr);
    HWND basic = Page(0);
    Ui_ClickId(basic, 1240);  // simplex: custom papers refuse two-sided printing
    HWND page = Page(1);
    Choose(page, kPaper, 290);
    SheetContext* ctx = Ctx();
    EXPECT_EQ(ctx->pPublic->dmPaperSize, 290);
    EXPECT_EQ(ctx->pPublic->dmPaperWidth, 2159);   // 8.5 in
    EXPECT_EQ(ctx->pPublic->dmPaperLength, 2794);  // 11 in
    EXPECT_EQ(LastPaperCode, 290);
    EXPECT_EQ(std::u16string(ctx->pPrivate->FavoriteName), u"Untitled");
}

TEST_F(PaperPageTest, PaperConflictsWithTwoSidedPrintingAndSources) {
    SetTrays(1, 0);
    ASSERT_NE(Open(), nullptr);
    HWND basic = Page(0);
    Ui_ClickId(basic, 1125);  // long-edge
    HWND page = Page(1);
    SheetContext* ctx = Ctx();
    ASSERT_EQ(ctx->pPublic->dmDuplex, DMDUP_VERTICAL);
    Boxes();
    // B5 and an envelope are refused, naming the paper, and the list goes back.
    for (int code : {13, 27}) {
        Choose(page, kPaper, code);
        std::vector<std::u16string> boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1u) << code;
        const std::u16string name = code == 13 ? u"B5 (JIS) (182 x 257 mm)" : u"Envelope DL (110 x 220 mm)";
        EXPECT_EQ(boxes[0], S(5003) + S(5001) + name + S(5002) + u"\n" + S(5041));
        EXPECT_EQ(Selected(page, kPaper), DMPAPER_LETTER);
        EXPECT_EQ(ctx->pPublic->dmPaperSize, DMPAPER_LETTER);
    }
    // Folio and 243 are taken.
    Choose(page, kPaper, 14);
    EXPECT_EQ(ctx->pPublic->dmPaperSize, 14);
    Choose(page, kPaper, 243);
    EXPECT_EQ(ctx->pPublic->dmPaperSize, 243);
    EXPECT_TRUE(Boxes().empty());
    // The media list is locked while two-sided printing is set; were it
    // usable, transparencies would be refused and the list locked again.
    EXPECT_FALSE(State(page, kMedia).enabled);
    EXPECT_TRUE(State(page, kIconMedia).visible);
    EnableWindow(Item(page, kMedia), TRUE);
    Choose(page, kMedia, 2);
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{S(4076) + S(5001) + S(5003) + S(5002)});
    EXPECT_EQ(Selected(page, kMedia), 1);
    EXPECT_FALSE(State(page, kMedia).enabled);
    EXPECT_EQ(ctx->pPublic->dmMediaType, static_cast<DWORD>(DMMEDIA_STANDARD));
    // Thin paper (264) is taken and ends two-sided printing.
    EnableWindow(Item(page, kMedia), TRUE);
    Choose(page, kMedia, 264);
    EXPECT_EQ(ctx->pPublic->dmMediaType, 264u);
    EXPECT_EQ(ctx->pPublic->dmDuplex, DMDUP_SIMPLEX);
    EXPECT_TRUE(State(page, kSource).enabled);
    // A manual-feed-only paper picks the manual feed and locks the source.
    Choose(page, kPaper, 20);
    EXPECT_EQ(ctx->pPrivate->SourceTray, 1);
    EXPECT_EQ(ctx->pPublic->dmDefaultSource, 4);
    EXPECT_FALSE(State(page, kSource).enabled);
    EXPECT_TRUE(State(page, kIconSource).visible);
    EXPECT_EQ(Ui_TooltipText(Item(page, kIconSource)), S(5050));
    // Labels are fed by hand too: the tooltip gives both reasons.
    ctx->pPublic->dmMediaType = 263;
    EXPECT_EQ(Ui_TooltipText(Item(page, kIconSource)), S(5033) + S(408) + S(5050));
    ctx->pPublic->dmMediaType = 1;
    // Back to Letter, the optional tray 2, then A6: the tray warning, source 0.
    Choose(page, kPaper, DMPAPER_LETTER);
    EXPECT_TRUE(State(page, kSource).enabled);
    Choose(page, kSource, 3);
    EXPECT_EQ(ctx->pPrivate->SourceTray, 3);
    EXPECT_EQ(ctx->pPublic->dmDefaultSource, 257);
    Choose(page, kPaper, DMPAPER_A6);
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{S(5082) + S(5001) + u"A6 (105 x 148 mm)" + S(5002)});
    EXPECT_EQ(ctx->pPrivate->SourceTray, 0);
    EXPECT_EQ(Selected(page, kSource), 0);
    // A6 refuses the optional trays when chosen as source too.
    Choose(page, kSource, 3);
    EXPECT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(ctx->pPrivate->SourceTray, 0);
}

TEST_F(PaperPageTest, A5FeedOrientationAndTheOptionalTrays) {
    SetTrays(1, 1);
    ASSERT_NE(Open(), nullptr);
    Ui_ClickId(Page(0), 1240);  // simplex: A5 is printed on one side
    HWND page = Page(1);
    SheetContext* ctx = Ctx();
    Choose(page, kPaper, DMPAPER_A5);
    EXPECT_TRUE(State(page, kFeed1).enabled);
    EXPECT_FALSE(State(page, kIconFeed).visible);
    Boxes();
    // Feed 2, then an optional tray: 6006 and automatic.
    Ui_ClickId(page, kFeed2);
    EXPECT_EQ(ctx->pPrivate->FeedOrient, 2);
    Choose(page, kSource, 4);
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{S(6006)});
    EXPECT_EQ(ctx->pPrivate->SourceTray, 0);
    // The other order: a tray, then feed 2.
    Ui_ClickId(page, kFeed1);
    Choose(page, kSource, 3);
    EXPECT_EQ(ctx->pPrivate->SourceTray, 3);
    Ui_ClickId(page, kFeed2);
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{S(6006)});
    EXPECT_EQ(ctx->pPrivate->SourceTray, 0);
    EXPECT_EQ(Selected(page, kSource), 0);
    // Any other paper forces feed 1 and disables the buttons.
    Choose(page, kPaper, DMPAPER_LETTER);
    EXPECT_EQ(ctx->pPrivate->FeedOrient, 1);
    EXPECT_EQ(State(page, kFeed1).checked, BST_CHECKED);
    EXPECT_FALSE(State(page, kFeed2).enabled);
}

TEST_F(PaperPageTest, ReturningAfterDuplexFixesMediaAndPaper) {
    ASSERT_NE(Open(), nullptr);
    Ui_ClickId(Page(0), 1240);
    HWND page = Page(1);
    SheetContext* ctx = Ctx();
    Choose(page, kPaper, DMPAPER_B5);
    ASSERT_EQ(ctx->pPublic->dmPaperSize, DMPAPER_B5);
    EXPECT_EQ(BasicPage_GetController(ctx)->duplexAvailable, 0);  // B5 is printed on one side
    // Two-sided printing set elsewhere: the refresh goes back to the last
    // paper chosen before, naming B5.
    LastPaperCode = DMPAPER_A4;
    Page(0);
    ctx->pPublic->dmDuplex = DMDUP_VERTICAL;
    PaperPage_GetController(ctx)->mediaEnabled = 0;
    Boxes();
    Page(1);
    EXPECT_EQ(ctx->pPublic->dmPaperSize, DMPAPER_A4);
    std::vector<std::u16string> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(u"B5 (JIS)"), std::u16string::npos);
    EXPECT_FALSE(State(page, kMedia).enabled);
    EXPECT_TRUE(State(page, kIconMedia).visible);
    EXPECT_EQ(Ui_TooltipText(Item(page, kIconMedia)), S(5030));
}

TEST_F(PaperPageTest, DefaultsResetOnlyWhatDiffers) {
    ASSERT_NE(Open(), nullptr);
    Ui_ClickId(Page(0), 1240);
    HWND page = Page(1);
    SheetContext* ctx = Ctx();
    SheetHost_Apply(sheet_);
    ASSERT_FALSE(SheetHost_IsChanged(sheet_, 1));
    Ui_ClickId(page, kDefaults);
    EXPECT_FALSE(SheetHost_IsChanged(sheet_, 1));  // already the defaults
    Choose(page, kPaper, DMPAPER_A4);
    Choose(page, kMedia, 257);
    SheetHost_Apply(sheet_);
    Ui_ClickId(page, kDefaults);
    EXPECT_TRUE(SheetHost_IsChanged(sheet_, 1));
    EXPECT_EQ(ctx->pPublic->dmPaperSize, DMPAPER_LETTER);
    EXPECT_EQ(ctx->pPublic->dmMediaType, static_cast<DWORD>(DMMEDIA_STANDARD));
    EXPECT_EQ(ctx->pPrivate->SourceTray, 0);
    EXPECT_EQ(ctx->pPublic->dmDefaultSource, DMBIN_AUTO);
    EXPECT_EQ(Selected(page, kPaper), DMPAPER_LETTER);
    EXPECT_EQ(Selected(page, kMedia), 1);
}

}  // namespace
