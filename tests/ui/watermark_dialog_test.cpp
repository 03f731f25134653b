// The text and image watermark dialogs opened from the watermark page and run
// from scripts: names made unique, angle and position edits, the lists, the
// colour dialog, the OK checks and what OK stores; the 16-record cap; a made
// watermark printed and found again after the sheet is reopened; and the
// preview's drawing of text and image records.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "pages_fixture.h"
#include "print_blank.h"
#include "ui/ui/watermarkdlg.h"
#include "ui/ui/watermarklist.h"

using namespace winsim;

namespace {

constexpr int kList = 1145, kEdit = 1182, kNewText = 1185, kNewImage = 1186;
constexpr int kName = 1173, kText = 1218, kAngle = 1228, kHorizontal = 1237, kVertical = 1239, kCentre = 1240,
              kFree = 1125, kSize = 1010, kGrey = 1393, kBold = 1243, kColour = 1176, kFile = 1207, kBrowse = 1208;

int IndexOfData(HWND combo, LONG_PTR data) {
    ControlState s = Ui_State(combo);
    for (size_t i = 0; i < s.itemData.size(); ++i)
        if (s.itemData[i] == data) return static_cast<int>(i);
    return -1;
}

const WatermarkRecord* Named(const std::vector<WatermarkRecord>& list, const std::u16string& name) {
    for (const WatermarkRecord& r : list)
        if (name == r.szName) return &r;
    return nullptr;
}

class WatermarkDialogTest : public PagesTest {
protected:
    HWND Watermark() { return Page(3); }
    // Clicks a page button that opens a dialog and runs the script in it.
    void RunDialog(int button, std::function<void(HWND)> script) {
        Dialog_Script(std::move(script));
        Ui_ClickId(Watermark(), button);
    }
    static void Type(HWND dlg, int id, const char16_t* text) {
        Ui_Type(GetDlgItem(dlg, id), text);
        Ui_Focus(GetDlgItem(dlg, kGrey));  // leave the edit
    }
    static WatermarkRecord Mine(SHORT id, const char16_t* name) {
        WatermarkRecord r = Watermark_TextTemplate();
        r.sId = id;
        std::memset(r.szName, 0, sizeof r.szName);
        std::memset(r.szText, 0, sizeof r.szText);
        for (size_t i = 0; name[i]; ++i) r.szName[i] = r.szText[i] = name[i];
        return r;
    }
    // A 24-bit bitmap of one colour in the public folder; its Windows path.
    std::u16string WriteBmp(const std::u16string& name, LONG w, LONG h, BYTE red, BYTE green, BYTE blue) {
        const std::u16string path = KnownFolder_Public() + u"\\" + name;
        const LONG stride = (w * 3 + 3) / 4 * 4;
        std::vector<BYTE> b(54 + static_cast<size_t>(stride * h), 0);
        auto put32 = [&](size_t at, DWORD v) { std::memcpy(&b[at], &v, 4); };
        b[0] = 'B', b[1] = 'M';
        put32(2, static_cast<DWORD>(b.size()));
        put32(10, 54);
        put32(14, 40);
        put32(18, static_cast<DWORD>(w));
        put32(22, static_cast<DWORD>(h));
        b[26] = 1;
        b[28] = 24;
        for (LONG y = 0; y < h; ++y)
            for (LONG x = 0; x < w; ++x) {
                BYTE* p = &b[54 + static_cast<size_t>(y * stride + x * 3)];
                p[0] = blue, p[1] = green, p[2] = red;
            }
        std::ofstream(Host(path), std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                           static_cast<std::streamsize>(b.size()));
        return path;
    }
};

TEST_F(WatermarkDialogTest, NewTextWatermarkIsNamedEditedStoredAndPrinted) {
    ASSERT_NE(Open(), nullptr);
    ColorDialog_Script({RGB(10, 20, 30)});
    RunDialog(kNewText, [&](HWND d) {
        EXPECT_EQ(Ui_Text(d), S(225));
        EXPECT_FALSE(State(d, kName).enabled);
        EXPECT_TRUE(State(d, kText).focused);
        EXPECT_EQ(Text(d, kText), u"<New>");
        EXPECT_EQ(State(d, kCentre).checked, BST_CHECKED);
        EXPECT_FALSE(State(d, kHorizontal).enabled);
        // The TrueType families sorted, the record's face chosen.
        ControlState faces = State(d, 1009);
        EXPECT_EQ(faces.items, (std::vector<std::u16string>{u"Arial", u"Courier New", u"Times New Roman"}));
        EXPECT_EQ(faces.selection, 0);
        EXPECT_EQ(State(d, kSize).items.front(), u"12");
        EXPECT_EQ(State(d, kSize).itemData.back(), 288);
        EXPECT_EQ(State(d, kSize).selection, IndexOfData(GetDlgItem(d, kSize), 72));
        EXPECT_EQ(State(d, kGrey).items.front(), S(413));
        EXPECT_EQ(State(d, kGrey).selection, 1);
        // The built-in "Confidential" takes that name.
        Ui_Type(GetDlgItem(d, kText), u"Confidential");
        EXPECT_EQ(Text(d, kName), u"Confidential~1");
        Type(d, kAngle, u"-95");
        EXPECT_EQ(Text(d, kAngle), u"-90");
        Ui_Select(GetDlgItem(d, kSize), IndexOfData(GetDlgItem(d, kSize), 36));
        Ui_Select(GetDlgItem(d, kGrey), 3);
        Ui_ClickId(d, kBold);
        Ui_ClickId(d, kColour);
        // The free position shows the stored positions and takes typed ones.
        Ui_ClickId(d, kFree);
        EXPECT_TRUE(State(d, kHorizontal).enabled);
        EXPECT_EQ(Text(d, kHorizontal), u"50");
        Type(d, kHorizontal, u"150");
        EXPECT_EQ(Text(d, kHorizontal), u"100");
        Ui_Spin(GetDlgItem(d, 1245), true);
        EXPECT_EQ(Text(d, kVertical), u"51");
        Ui_ClickId(d, IDOK);
    });
    ASSERT_EQ(Dialog_Records().size(), 1u);
    EXPECT_EQ(Dialog_Records()[0].templateId, 646);
    EXPECT_EQ(Dialog_Records()[0].result, 1);
    const std::vector<ColorDialogRecord> colours = ColorDialog_Records();
    ASSERT_EQ(colours.size(), 1u);
    EXPECT_EQ(colours[0].flags, static_cast<DWORD>(CC_RGBINIT | CC_FULLOPEN));
    EXPECT_EQ(colours[0].initial, 0u);
    EXPECT_EQ(colours[0].custom[0], 0u);
    EXPECT_EQ(colours[0].custom[15], 0xFFFFFFu);

    std::vector<WatermarkRecord> list = WatermarkList_Load();
    const WatermarkRecord* made = Named(list, u"Confidential~1");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->sId, 3);
    EXPECT_EQ(made->sKind, 1);
    EXPECT_EQ(std::u16string(made->szText), u"Confidential");
    EXPECT_EQ(made->sAngle, -90);
    EXPECT_EQ(made->sSize, 36);
    EXPECT_EQ(made->sGreyLevel, 3);
    EXPECT_EQ(made->sBold, 1);
    EXPECT_EQ(made->dwFrameColor, RGB(10, 20, 30));
    EXPECT_EQ(made->sPosition, 10);
    EXPECT_EQ(made->sHorzPercent, 100);
    EXPECT_EQ(made->sVertPercent, 51);
    ControlState page = State(Watermark(), kList);
    ASSERT_EQ(page.items.size(), 4u);
    EXPECT_EQ(page.selection, 3);
    EXPECT_TRUE(State(Watermark(), kEdit).enabled);
    EXPECT_TRUE(SheetHost_IsChanged(sheet_, 3));

    // Another one with the same text: ~2; Cancel stores nothing.
    RunDialog(kNewText, [&](HWND d) {
        Ui_Type(GetDlgItem(d, kText), u"Confidential");
        EXPECT_EQ(Text(d, kName), u"Confidential~2");
        Ui_ClickId(d, IDCANCEL);
    });
    EXPECT_EQ(WatermarkList_Load().size(), 4u);

    // Printed, and chosen again when the sheet opens with those settings.
    ASSERT_TRUE(SheetHost_Ok(sheet_));
    EXPECT_EQ(std::u16string(out_.dmPrivate.WatermarkData.szName), u"Confidential~1");
    pxl::Job decoded = PrintBlankPages(kQueue, &out_.dmPublic);
    int patterns = 0;
    for (const pxl::Raster& r : decoded.rasters) patterns += r.kind == "pattern" && r.width == 16;
    EXPECT_EQ(patterns, 1) << pxl::Listing(decoded);
    UIDEVMODE settings = out_;
    ASSERT_NE(Open(&settings.dmPublic), nullptr);
    page = State(Watermark(), kList);
    ASSERT_EQ(page.selection, 3);
    EXPECT_EQ(page.items[3], u"Confidential~1");
}

TEST_F(WatermarkDialogTest, AngleEditsAndPositionButtons) {
    ASSERT_NE(Open(), nullptr);
    struct Case {
        const char16_t* typed;
        const char16_t* whileTyping;
        const char16_t* left;
    };
    // -95 and 150 are held to the range when the edit is left; an empty edit
    // means -90; "--" turns into "-"; a letter empties the edit.
    const Case cases[] = {{u"-95", u"-95", u"-90"}, {u"150", u"150", u"90"}, {u"--", u"-", u"0"},
                          {u"x", u"", u"-90"},      {u"45", u"45", u"45"}};
    RunDialog(kNewText, [&](HWND d) {
        for (const Case& c : cases) {
            Ui_Type(GetDlgItem(d, kAngle), c.typed);
            EXPECT_EQ(Text(d, kAngle), c.whileTyping) << Narrow(c.typed);
            Ui_Focus(GetDlgItem(d, kGrey));
            EXPECT_EQ(Text(d, kAngle), c.left) << Narrow(c.typed);
        }
        Ui_Spin(GetDlgItem(d, 1229), true);
        EXPECT_EQ(Text(d, kAngle), u"46");
        // Free position, values typed, then the centre: 50 and 50, disabled.
        Ui_ClickId(d, kFree);
        Type(d, kHorizontal, u"20");
        Type(d, kVertical, u"70");
        Ui_ClickId(d, kCentre);
        EXPECT_EQ(Text(d, kHorizontal), u"50");
        EXPECT_EQ(Text(d, kVertical), u"50");
        for (int id : {kHorizontal, kVertical, 1238, 1245}) {
            EXPECT_FALSE(State(d, id).enabled) << id;
        }
        // An emptied text becomes "<New>" when the edit is left.
        Ui_Focus(GetDlgItem(d, kText));
        SetWindowTextW(GetDlgItem(d, kText), u"");
        Ui_Focus(GetDlgItem(d, kGrey));
        EXPECT_EQ(Text(d, kText), u"<New>");
        EXPECT_EQ(Text(d, kName), u"<New>");
        Ui_Type(GetDlgItem(d, kText), u"Tilted");
        Ui_ClickId(d, IDOK);
    });
    const std::vector<WatermarkRecord> list = WatermarkList_Load();
    const WatermarkRecord* made = Named(list, u"Tilted");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->sAngle, 46);
    EXPECT_EQ(made->sPosition, 5);
    EXPECT_EQ(made->sHorzPercent, 50);
    EXPECT_EQ(made->sVertPercent, 50);
}

TEST_F(WatermarkDialogTest, EditKeepsTheNameAndPosterPrintingStoresNothing) {
    ASSERT_EQ(WatermarkList_Load().size(), 3u);
    ASSERT_TRUE(WatermarkList_Save(Mine(5, u"Mine")));
    ASSERT_NE(Open(), nullptr);
    ASSERT_TRUE(Ui_Select(Item(Watermark(), kList), 3));
    RunDialog(kEdit, [&](HWND d) {
        EXPECT_EQ(Ui_Text(d), S(227));
        EXPECT_EQ(Text(d, kText), u"Mine");
        Ui_Type(GetDlgItem(d, kText), u"Minefield");
        EXPECT_EQ(Text(d, kName), u"Minefield");
        Ui_Type(GetDlgItem(d, kText), u"Mine");  // its own text again: its own name
        EXPECT_EQ(Text(d, kName), u"Mine");
        Ui_Type(GetDlgItem(d, kText), u"Draft");
        Ui_ClickId(d, IDOK);
    });
    std::vector<WatermarkRecord> list = WatermarkList_Load();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(Named(list, u"Mine"), nullptr);  // the old name went with the edit
    ASSERT_NE(Named(list, u"Draft"), nullptr);
    EXPECT_EQ(Named(list, u"Draft")->sId, 5);
    ControlState page = State(Watermark(), kList);
    ASSERT_EQ(page.selection, 3);
    EXPECT_EQ(page.items[3], u"Draft");

    // Double click on a built-in entry opens nothing; on the user's, the dialog.
    Dialog_Clear();
    Ui_DoubleClick(Item(Watermark(), kList), 1);
    EXPECT_TRUE(Dialog_Records().empty());
    Dialog_Script([](HWND d) { Ui_ClickId(d, IDCANCEL); });
    Ui_DoubleClick(Item(Watermark(), kList), 3);
    ASSERT_EQ(Dialog_Records().size(), 1u);
    EXPECT_EQ(Dialog_Records()[0].templateId, 646);

    // Poster printing: OK warns, closes, and keeps the list and the record.
    Ctx()->pPrivate->MultipleUp = 22;
    Boxes();
    RunDialog(kNewText, [&](HWND d) {
        Ui_Type(GetDlgItem(d, kText), u"Poster");
        Ui_ClickId(d, IDOK);
    });
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{S(2067)});
    EXPECT_EQ(Dialog_Records().back().result, 1);
    EXPECT_EQ(WatermarkList_Load().size(), 4u);
    EXPECT_EQ(std::u16string(Ctx()->pPrivate->WatermarkData.szName), u"Draft");
}

TEST_F(WatermarkDialogTest, SixteenWatermarksRefuseANewOne) {
    ASSERT_EQ(WatermarkList_Load().size(), 3u);
    for (SHORT id = 3; id < 16; ++id) {
        const std::u16string name = u"W" + std::u16string(1, static_cast<char16_t>(u'a' + id));
        ASSERT_TRUE(WatermarkList_Save(Mine(id, name.c_str())));
    }
    ASSERT_NE(Open(), nullptr);
    Boxes();
    for (int button : {kNewText, kNewImage}) Ui_ClickId(Watermark(), button);
    EXPECT_EQ(Boxes(), (std::vector<std::u16string>{S(2057), S(2057)}));
    EXPECT_TRUE(Dialog_Records().empty());
}

TEST_F(WatermarkDialogTest, ImageWatermarkChecksNameAndFile) {
    const std::u16string logo = WriteBmp(u"Logo.BMP", 8, 8, 255, 0, 0);
    const std::u16string empty = KnownFolder_Public() + u"\\Empty.bmp";
    std::ofstream(Host(empty)).close();
    ASSERT_NE(Open(), nullptr);
    Boxes();
    FileDialog_Script({empty, logo});
    RunDialog(kNewImage, [&](HWND d) {
        Ui_ClickId(d, kBrowse);
        EXPECT_EQ(Text(d, kFile), u"");  // an empty file is not taken
        Ui_ClickId(d, kBrowse);
        EXPECT_EQ(Text(d, kFile), logo);
        EXPECT_EQ(FileDialog_Records()[0].filter, u"bitmap file (*.bmp)|*.bmp");
        EXPECT_EQ(FileDialog_Records()[0].initialDir, u"C:");
        // Paths the printing would refuse: a share, ".BMP" before the end.
        for (const char16_t* bad : {u"\\\\server\\share\\Logo.bmp", u"C:\\a.bmp\\Logo.bmp"}) {
            SetWindowTextW(GetDlgItem(d, kFile), bad);
            Ui_Type(GetDlgItem(d, kName), u"Logo");
            Ui_ClickId(d, IDOK);
            EXPECT_EQ(Boxes(), std::vector<std::u16string>{S(2045)}) << Narrow(bad);
        }
        SetWindowTextW(GetDlgItem(d, kFile), logo.c_str());
        // An empty or reserved name.
        for (const std::u16string& bad : {std::u16string(), S(5025)}) {
            SetWindowTextW(GetDlgItem(d, kName), bad.c_str());
            Ui_ClickId(d, IDOK);
            EXPECT_EQ(Boxes(), std::vector<std::u16string>{S(2040)});
        }
        // A name in use: No keeps the dialog open, Yes replaces the entry.
        Ui_Type(GetDlgItem(d, kName), u"Watermark");
        MessageBox_Script({IDNO, IDYES});
        Ui_ClickId(d, IDOK);
        EXPECT_EQ(Boxes(), std::vector<std::u16string>{S(5010)});
        EXPECT_TRUE(IsWindow(d));
        Ui_ClickId(d, IDOK);
        EXPECT_EQ(Boxes(), std::vector<std::u16string>{S(5010)});
    });
    ASSERT_EQ(Dialog_Records().size(), 1u);
    EXPECT_EQ(Dialog_Records()[0].templateId, 647);
    EXPECT_EQ(Dialog_Records()[0].result, 1);
    std::vector<WatermarkRecord> list = WatermarkList_Load();
    ASSERT_EQ(list.size(), 3u);
    const WatermarkRecord* image = Named(list, u"Watermark");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->sKind, 2);
    EXPECT_EQ(image->sId, 3);
    EXPECT_EQ(std::u16string(image->szFile), logo);
    EXPECT_EQ(image->sImageScale, 100);
    EXPECT_EQ(Ctx()->pPrivate->WatermarkData.sKind, 2);
}

TEST_F(WatermarkDialogTest, DeviceFontLists) {
    UIDEVMODE settings{};
    DefaultSettings(&settings);
    settings.dmPrivate.DeviceFontSize = 95;
    settings.dmPrivate.DeviceFontFace = 1;
    ASSERT_NE(Open(&settings.dmPublic), nullptr);
    HWND page = Watermark();
    ControlState size = State(page, kSize);
    EXPECT_EQ(size.items, (std::vector<std::u16string>{u"8", u"9", u"9.5", u"10", u"10.5", u"11", u"12", u"14",
                                                       u"16"}));
    EXPECT_EQ(size.items[static_cast<size_t>(size.selection)], u"9.5");
    EXPECT_EQ(Text(page, 1009), u"Courier");
    ASSERT_TRUE(Ui_Select(Item(page, kSize), 6));
    ASSERT_TRUE(Ui_Select(Item(page, 1009), 0));
    ASSERT_TRUE(SheetHost_Ok(sheet_));
    EXPECT_EQ(out_.dmPrivate.DeviceFontSize, 120);
    EXPECT_EQ(out_.dmPrivate.DeviceFontFace, 0);
}

// ---- preview ----

class WatermarkPreviewTest : public WatermarkDialogTest {
protected:
    void SetUp() override {
        WatermarkDialogTest::SetUp();
        dc_ = CreateCompatibleDC(nullptr);
        bitmap_ = CreateCompatibleBitmap(dc_, kW, kH);
        SelectObject(dc_, bitmap_);
    }
    void TearDown() override {
        DeleteDC(dc_);
        DeleteObject(bitmap_);
        WatermarkDialogTest::TearDown();
    }
    void White() { PatBlt(dc_, 0, 0, kW, kH, WHITENESS); }
    int Count(RECT r, COLORREF c) {
        int n = 0;
        for (LONG y = r.top; y < r.bottom; ++y)
            for (LONG x = r.left; x < r.right; ++x) n += GetPixel(dc_, x, y) == c;
        return n;
    }
    static constexpr int kW = 200, kH = 150;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
};

TEST_F(WatermarkPreviewTest, TextRecordGreyPlacementAndFrame) {
    const RECT all{0, 0, kW, kH};
    WatermarkRecord r = Mine(3, u"WWW");
    r.sSize = 200;
    // Each grey level prints in its grey.
    for (int level = 0; level <= 4; ++level) {
        White();
        r.sGreyLevel = static_cast<SHORT>(level);
        WatermarkPreview_Draw(dc_, all, r);
        const COLORREF grey = level == 0 ? 0xC0C0C0 : level == 1 ? 0x909090 : level == 2 ? 0x606060
                                                     : level == 3 ? 0x303030 : 0;
        EXPECT_GT(Count(all, grey), 50) << level;
    }
    // Position 1 is the top left cell: nothing right of or below the middle.
    White();
    r.sSize = 54;
    r.sGreyLevel = 4;
    r.sPosition = 1;
    WatermarkPreview_Draw(dc_, all, r);
    EXPECT_GT(Count(RECT{0, 0, kW / 2, kH / 2}, 0), 10);
    EXPECT_EQ(Count(RECT{kW / 2, 0, kW, kH}, 0), 0);
    EXPECT_EQ(Count(RECT{0, kH / 2, kW, kH}, 0), 0);
    // Turned by 90 degrees the text stands: taller than wide.
    White();
    r.sPosition = 5;
    r.sAngle = 90;
    WatermarkPreview_Draw(dc_, all, r);
    LONG left = kW, right = 0, top = kH, bottom = 0;
    for (LONG y = 0; y < kH; ++y)
        for (LONG x = 0; x < kW; ++x)
            if (GetPixel(dc_, x, y) == 0) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    EXPECT_GT(bottom - top, 2 * (right - left));
    // Kind 0 draws nothing.
    White();
    r.sKind = 0;
    WatermarkPreview_Draw(dc_, all, r);
    EXPECT_EQ(Count(all, 0xFFFFFF), kW * kH);
}

TEST_F(WatermarkPreviewTest, DrawItemFramesAndGreysTheFrameColour) {
    WatermarkRecord r = Mine(3, u"X");
    r.sFrame = 2;  // a rectangle in the frame colour
    r.sGreyFrame = 0;
    r.dwFrameColor = RGB(30, 60, 90);
    DRAWITEMSTRUCT item{};
    item.hDC = dc_;
    item.rcItem = RECT{0, 0, kW, kH};
    White();
    WatermarkPreview_OnDrawItem(&item, 1, 0, r);
    EXPECT_EQ(GetPixel(dc_, 0, 0), RGB(100, 100, 100));
    EXPECT_EQ(GetPixel(dc_, kW - 1, kH - 1), RGB(100, 100, 100));
    EXPECT_EQ(GetPixel(dc_, 2, 2), RGB(255, 255, 255));
    EXPECT_GT(Count(RECT{4, 4, kW - 4, kH - 4}, RGB(60, 60, 60)), 20);  // (30 + 60 + 90) / 3
    EXPECT_EQ(Count(RECT{4, 4, kW - 4, kH - 4}, RGB(30, 60, 90)), 0);
}

TEST_F(WatermarkPreviewTest, ImageRecordPixels) {
    // Red turns (27 x 255) / 256 = 26; lightened 255 x (26 / 255) ^ 0.3125 = 124.
    const std::u16string red = WriteBmp(u"Red.BMP", 96, 96, 255, 0, 0);
    WatermarkRecord r = Watermark_ImageTemplate();
    for (size_t i = 0; i < red.size(); ++i) r.szFile[i] = red[i];
    r.sPosition = 1;
    const RECT all{0, 0, kW, kH};
    struct Case {
        SHORT light;
        COLORREF drawn;
    };
    for (Case c : {Case{1, RGB(124, 124, 124)}, Case{0, RGB(26, 26, 26)}}) {
        White();
        r.sGreyFrame = c.light;
        WatermarkPreview_Draw(dc_, all, r);
        // 200 x 96 x 254 x 100 / (96 x 2970 x 100) = 17 pixels a side.
        EXPECT_EQ(GetPixel(dc_, 1, 1), c.drawn) << c.light;
        EXPECT_EQ(GetPixel(dc_, 16, 16), c.drawn) << c.light;
        EXPECT_EQ(GetPixel(dc_, 18, 18), RGB(255, 255, 255)) << c.light;
    }
    // A scale below 2 or a refused path draws nothing.
    White();
    r.sImageScale = 1;
    WatermarkPreview_Draw(dc_, all, r);
    r.sImageScale = 100;
    const std::u16string share = u"\\\\server\\share\\Red.BMP";
    std::memset(r.szFile, 0, sizeof r.szFile);
    for (size_t i = 0; i < share.size(); ++i) r.szFile[i] = share[i];
    WatermarkPreview_Draw(dc_, all, r);
    EXPECT_EQ(Count(all, 0xFFFFFF), kW * kH);
}

TEST_F(WatermarkDialogTest, BitmapCheckFile) {
    const std::u16string dir = KnownFolder_Public() + u"\\";
    auto write = [&](const char16_t* name, const std::string& bytes) {
        std::ofstream(Host(dir + name), std::ios::binary) << bytes;
        return dir + name;
    };
    EXPECT_EQ(Bitmap_CheckFile(write(u"a.bmp", "BM....").c_str()), 0);
    EXPECT_EQ(Bitmap_CheckFile(write(u"b.bmp", "GIF89a").c_str()), 1);
    EXPECT_EQ(Bitmap_CheckFile(write(u"c.bmp", "").c_str()), 1);
    EXPECT_EQ(Bitmap_CheckFile((dir + u"missing.bmp").c_str()), 1);
    EXPECT_EQ(Bitmap_CheckFile(nullptr), 1);
    const std::u16string big = write(u"d.bmp", "BM");
    std::filesystem::resize_file(Host(big), 0x1E00001);  // sparse: 30 MiB and a byte
    EXPECT_EQ(Bitmap_CheckFile(big.c_str()), 2);
}

}  // namespace
