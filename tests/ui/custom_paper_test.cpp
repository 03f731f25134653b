// The custom paper size dialog run modally from the paper page: sizes typed,
// saved, replaced, chosen and deleted, with the store's records and the
// sheet's three paper fields checked after OK, Cancel and Delete; and a
// custom paper printed at its size.
#include "pages_fixture.h"
#include "print_blank.h"

using namespace winsim;

namespace {

// Control ids in the custom paper dialog. Ids used on the pages themselves, such as 1407 and 1240,
// appear inline.
constexpr int kNames = 1009, kWidth = 1358, kLength = 1442, kMillimetres = 1110, kInches = 1111, kPaperSave = 1421,
              kPaperDelete = 1417, kPaperDefaults = 1064;

class CustomPaperTest : public PagesTest {
protected:
    // Opens the dialog from the paper page and runs the script in it.
    void RunDialog(std::function<void(HWND)> script) {
        // The script is registered before the click, because clicking 1407 on the paper page
        // starts the modal dialog that runs it.
        Dialog_Script(std::move(script));
        ASSERT_TRUE(Ui_ClickId(Page(1), 1407));
    }
    // Loads up to 16 stored entries, enough for the full store in ReservedNamesAndAFullStore.
    static std::vector<CustomPaperEntry> Stored() {
        CustomPaperEntry e[16];
        int n = CustomPaper_LoadAll(e, 16);
        return std::vector<CustomPaperEntry>(e, e + n);
    }
    static void Type(HWND dlg, int id, const char16_t* text) {
        Ui_Type(GetDlgItem(dlg, id), text);
        // Moving the focus to the names box makes the edit check its value on leaving. The clamps
        // to 217.0 and 90.0 show only after this.
        Ui_Focus(GetDlgItem(dlg, kNames));  // leave the edit
    }
};

class A4CustomPaperTest : public CustomPaperTest {
protected:
    void SetUp() override {
        // The country code is set before the base SetUp, so the machine starts in an A4,
        // millimetre locale.
        settings_.countryCode = 49;
        CustomPaperTest::SetUp();
    }
};

TEST_F(A4CustomPaperTest, EmptyStoreShowsA4AndLimitsTheSizes) {
    ASSERT_NE(Open(), nullptr);
    RunDialog([&](HWND d) {
        EXPECT_EQ(Text(d, kWidth), u"210.0");
        EXPECT_EQ(Text(d, kLength), u"297.0");
        EXPECT_EQ(Text(d, kNames), u"Untitled");
        EXPECT_FALSE(State(d, kPaperSave).enabled);
        EXPECT_FALSE(State(d, kPaperDelete).enabled);
        EXPECT_EQ(State(d, kMillimetres).checked, BST_CHECKED);
        // 500 is above the 217 mm maximum and 50 below the 90 mm minimum, so leaving the edit
        // clamps them.
        Type(d, kWidth, u"500");
        EXPECT_EQ(Text(d, kWidth), u"217.0");
        Type(d, kWidth, u"50");
        EXPECT_EQ(Text(d, kWidth), u"90.0");
        // Defaults: the largest size of the unit.
        Ui_ClickId(d, kPaperDefaults);
        EXPECT_EQ(Text(d, kWidth), u"217.0");
        EXPECT_EQ(Text(d, kLength), u"401.5");
        // Switching to inches shows 401.5 mm as "15.80"; 401.5 / 25.4 is 15.807.
        Ui_ClickId(d, kInches);
        EXPECT_EQ(Text(d, kLength), u"15.80");
        Ui_ClickId(d, IDCANCEL);
    });
    // Cancel saves nothing, so the store is still empty.
    EXPECT_TRUE(Stored().empty());
}

TEST_F(CustomPaperTest, InchLocaleShowsA4InInches) {
    ASSERT_NE(Open(), nullptr);
    RunDialog([&](HWND d) {
        // Without a country code set, the dialog starts in inches and shows A4 as 8.27 x 11.69.
        EXPECT_EQ(Text(d, kWidth), u"8.27");
        EXPECT_EQ(Text(d, kLength), u"11.69");
        EXPECT_EQ(State(d, kInches).checked, BST_CHECKED);
        Ui_ClickId(d, IDCANCEL);
    });
}

TEST_F(A4CustomPaperTest, SaveReplaceChooseDeleteAndCancel) {
    ASSERT_NE(Open(), nullptr);
    Ui_ClickId(Page(0), 1240);  // simplex
    SheetContext* ctx = Ctx();
    const SHORT openSize = ctx->pPublic->dmPaperSize;
    // A new size saved and kept with OK.
    RunDialog([&](HWND d) {
        Type(d, kWidth, u"100");
        Type(d, kLength, u"200");
        Ui_Type(GetDlgItem(d, kNames), u"Card");
        EXPECT_TRUE(State(d, kPaperSave).enabled);
        // OK saves Card as the first custom code, 288. The dots follow 600 per inch: 100 / 25.4 x
        // 600 is 2362 and 200 mm is 4724. The sheet takes the size in tenths of a millimetre, 1000
        // x 2000.
        Ui_ClickId(d, IDOK);
    });
    std::vector<CustomPaperEntry> stored = Stored();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(std::u16string(stored[0].szName), u"Card");
    EXPECT_EQ(stored[0].lPaperId, 288);
    EXPECT_EQ(stored[0].lUnit, 1);
    EXPECT_EQ(stored[0].wWidthDots, 2362);   // 100 mm
    EXPECT_EQ(stored[0].wLengthDots, 4724);  // 200 mm
    EXPECT_EQ(ctx->pPublic->dmPaperSize, 288);
    EXPECT_EQ(ctx->pPublic->dmPaperWidth, 1000);
    EXPECT_EQ(ctx->pPublic->dmPaperLength, 2000);
    // The paper list holds it now.
    EXPECT_EQ(State(Page(1), 1404).items.size(), 30u);

    // A second size, then Card replaced under its name: question 5010, the
    // id stays.
    RunDialog([&](HWND d) {
        Type(d, kWidth, u"120");
        Ui_Type(GetDlgItem(d, kNames), u"Label");
        Ui_ClickId(d, kPaperSave);
        Type(d, kWidth, u"150");
        Ui_Type(GetDlgItem(d, kNames), u"Card");
        MessageBox_Script({IDYES});
        // Calling Boxes() here empties the box record, so the check after the save sees only the
        // replace question.
        Boxes();
        Ui_ClickId(d, kPaperSave);
        EXPECT_EQ(Boxes(), std::vector<std::u16string>{S(5010)});
        Ui_ClickId(d, IDOK);
    });
    stored = Stored();
    ASSERT_EQ(stored.size(), 2u);
    for (const CustomPaperEntry& e : stored)
        if (std::u16string(e.szName) == u"Card") {
            EXPECT_EQ(e.lPaperId, 288);
            EXPECT_EQ(e.wWidthDots, 3543);  // 150 mm
        } else {
            EXPECT_EQ(e.lPaperId, 289);
        }
    ASSERT_EQ(ctx->pPublic->dmPaperSize, 288);

    // Choosing Label then Cancel: the three fields come back.
    const SHORT w = ctx->pPublic->dmPaperWidth, l = ctx->pPublic->dmPaperLength;
    RunDialog([&](HWND d) {
        Ui_SelectText(GetDlgItem(d, kNames), u"Label");
        EXPECT_EQ(ctx->pPublic->dmPaperSize, 289);
        Ui_ClickId(d, IDCANCEL);
    });
    EXPECT_EQ(ctx->pPublic->dmPaperSize, 288);
    EXPECT_EQ(ctx->pPublic->dmPaperWidth, w);
    EXPECT_EQ(ctx->pPublic->dmPaperLength, l);

    // Deleting an unrelated size and cancelling keeps the paper as it was.
    RunDialog([&](HWND d) {
        Ui_SelectText(GetDlgItem(d, kNames), u"Label");
        Ui_ClickId(d, kPaperDelete);
        Ui_ClickId(d, IDCANCEL);
    });
    EXPECT_EQ(Stored().size(), 1u);
    EXPECT_EQ(ctx->pPublic->dmPaperSize, 288);
    EXPECT_EQ(ctx->pPublic->dmPaperWidth, w);

    // Deleting the size in use, the last one: the locale's paper; Cancel
    // then gives A4 for millimetres.
    RunDialog([&](HWND d) {
        ASSERT_EQ(Text(d, kNames), u"Card");
        Ui_ClickId(d, kPaperDelete);
        EXPECT_EQ(ctx->pPublic->dmPaperSize, DMPAPER_A4);
        EXPECT_EQ(Text(d, kWidth), u"210.0");
        Ui_ClickId(d, IDCANCEL);
    });
    EXPECT_TRUE(Stored().empty());
    EXPECT_EQ(ctx->pPublic->dmPaperSize, DMPAPER_A4);
    (void)openSize;
}

TEST_F(A4CustomPaperTest, ReservedNamesAndAFullStore) {
    // Fills the store to 16 entries, Pa to Pp with ids 288 to 303, each saved through its own
    // store opened anew.
    for (int i = 0; i < 16; ++i) {
        CustomPaperEntry e{};
        e.wWidthDots = 3000;
        e.wLengthDots = 4000;
        std::u16string name = u"P" + std::u16string(1, static_cast<char16_t>(u'a' + i));
        wcscpy_s16(e.szName, 25, name.c_str());
        e.lPaperId = 288 + i;
        e.lUnit = 1;
        e.fWidthDots = 3000;
        e.fLengthDots = 4000;
        CustomPaperStore store;
        ASSERT_EQ(store.Open(), 1);
        ASSERT_EQ(store.Save(name.c_str(), &e, 0), 1);
    }
    ASSERT_NE(Open(), nullptr);
    RunDialog([&](HWND d) {
        // "Letter " with a trailing blank counts as a name that cannot be saved, so Save stays
        // disabled.
        Ui_Type(GetDlgItem(d, kNames), u"Letter ");
        EXPECT_FALSE(State(d, kPaperSave).enabled);
        Ui_Type(GetDlgItem(d, kNames), u"Seventeenth");
        ASSERT_TRUE(State(d, kPaperSave).enabled);
        Boxes();
        // With the store full, saving shows message 5008 and stores nothing: the count stays at
        // 16.
        Ui_ClickId(d, kPaperSave);
        EXPECT_EQ(Boxes(), std::vector<std::u16string>{S(5008)});
        Ui_ClickId(d, IDCANCEL);
    });
    EXPECT_EQ(Stored().size(), 16u);
}

TEST_F(A4CustomPaperTest, ADialogThatCouldNotOpenChangesNothing) {
    ASSERT_NE(Open(), nullptr);
    Page(1);
    SheetContext* ctx = Ctx();
    const SHORT size = ctx->pPublic->dmPaperSize, width = ctx->pPublic->dmPaperWidth;
    // Making the app-data folder lookup fail stops the dialog from opening its store. Clicking
    // Defaults and Cancel must then leave the sheet's paper unchanged, and one error box is shown.
    Shell_SetFolderFailure(CSIDL_APPDATA);
    Boxes();
    RunDialog([&](HWND d) {
        Ui_ClickId(d, kPaperDefaults);
        Ui_ClickId(d, IDCANCEL);
    });
    // Folders are reset before the checks so the failure does not leak into later steps.
    Shell_ResetFolders();
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{u"Initialize paper error."});
    EXPECT_EQ(ctx->pPublic->dmPaperSize, size);
    EXPECT_EQ(ctx->pPublic->dmPaperWidth, width);
}

TEST_F(A4CustomPaperTest, DecimalCommaLanguagesTypeAComma) {
    Lang_DecimalComma = true;
    ASSERT_NE(Open(), nullptr);
    RunDialog([&](HWND d) {
        // In comma mode the width shows "210,0". A dot typed into the width is not kept, but a
        // comma is.
        EXPECT_EQ(Text(d, kWidth), u"210,0");
        Ui_Type(GetDlgItem(d, kWidth), u"100.5");
        EXPECT_NE(Text(d, kWidth), u"100.5");
        Ui_Type(GetDlgItem(d, kWidth), u"100,5");
        EXPECT_EQ(Text(d, kWidth), u"100,5");
        Ui_ClickId(d, IDCANCEL);
    });
}

TEST_F(A4CustomPaperTest, ACustomPaperPrintsAtItsSize) {
    ASSERT_NE(Open(), nullptr);
    Ui_ClickId(Page(0), 1240);
    RunDialog([&](HWND d) {
        Type(d, kWidth, u"150");
        Type(d, kLength, u"250");
        Ui_Type(GetDlgItem(d, kNames), u"Flyer");
        Ui_ClickId(d, IDOK);
    });
    ASSERT_TRUE(SheetHost_Ok(sheet_));
    ASSERT_EQ(out_.dmPublic.dmPaperSize, 288);
    // Prints blank pages with the sheet's devmode and decodes the job. The first BeginPage must
    // carry the custom size.
    pxl::Job decoded = PrintBlankPages(kQueue, &out_.dmPublic);
    ASSERT_TRUE(decoded.Ok());
    std::vector<const pxl::Operator*> begins = decoded.OpsNamed("BeginPage");
    ASSERT_FALSE(begins.empty());
    const std::string op = pxl::FormatOperator(*begins[0]);
    // 150 x 250 mm in tenths of a millimetre.
    EXPECT_NE(op.find("CustomMediaSize"), std::string::npos) << op;
    EXPECT_NE(op.find("1500"), std::string::npos) << op;
    EXPECT_NE(op.find("2500"), std::string::npos) << op;
}

}  // namespace
