// The watermark page: the list (built-in and the user's watermarks, sorted by
// id), choosing and deleting, the enabling rules, first page only, the
// TrueType download group, the lock, the overlay name and the preview shown.
#include <cstdlib>
#include <cstring>
#include <tuple>

#include "pages_fixture.h"
#include "print_blank.h"
#include "ui/ui/watermarklist.h"

using namespace winsim;

namespace {

constexpr int kWmList = 1145, kWmEdit = 1182, kDelete = 1066, kFirstPage = 1195, kDefaults = 1064, kOverlay = 1199,
              kDownload = 1454, kDeviceFont = 1455, kAsBitmap = 1394;

class WatermarkPageTest : public PagesTest {
protected:
    HWND Watermark() { return Page(3); }
    static WatermarkRecord Mine(SHORT id, const char16_t* name) {
        WatermarkRecord r = Watermark_BuiltIn(1);
        r.sId = id;
        std::memset(r.szName, 0, sizeof r.szName);
        std::memset(r.szText, 0, sizeof r.szText);
        for (size_t i = 0; name[i]; ++i) r.szName[i] = r.szText[i] = name[i];
        return r;
    }
};

TEST_F(WatermarkPageTest, ListChoiceAndEnabling) {
    ASSERT_EQ(WatermarkList_Load().size(), 3u);
    ASSERT_TRUE(WatermarkList_Save(Mine(9, u"Nine")));
    ASSERT_TRUE(WatermarkList_Save(Mine(4, u"Four")));
    ASSERT_NE(Open(), nullptr);
    HWND page = Watermark();
    ASSERT_NE(page, nullptr);
    ControlState list = State(page, kWmList);
    ASSERT_EQ(list.items.size(), 5u);
    EXPECT_EQ(list.items[0], S(146));  // the localised "[No Watermark]"
    EXPECT_EQ(list.items[1], u"Confidential");
    EXPECT_EQ(list.items[3], u"Four");  // sorted by id
    EXPECT_EQ(list.items[4], u"Nine");
    EXPECT_EQ(list.itemData[4], 9);
    EXPECT_EQ(list.selection, 0);
    EXPECT_FALSE(State(page, kWmEdit).enabled);
    EXPECT_FALSE(State(page, kDelete).enabled);
    EXPECT_FALSE(State(page, kFirstPage).enabled);

    // A built-in watermark is chosen, never edited or deleted.
    ASSERT_TRUE(Ui_Select(Item(page, kWmList), 1));
    EXPECT_FALSE(State(page, kWmEdit).enabled);
    EXPECT_FALSE(State(page, kDelete).enabled);
    EXPECT_TRUE(State(page, kFirstPage).enabled);
    Ui_ClickId(page, kFirstPage);
    // The user's own: all three.
    ASSERT_TRUE(Ui_Select(Item(page, kWmList), 4));
    EXPECT_TRUE(State(page, kWmEdit).enabled);
    EXPECT_TRUE(State(page, kDelete).enabled);
    ASSERT_TRUE(SheetHost_Ok(sheet_));
    EXPECT_EQ(std::u16string(out_.dmPrivate.WatermarkData.szName), u"Nine");
    EXPECT_EQ(out_.dmPrivate.WatermarkData.sId, 9);
    EXPECT_EQ(out_.dmPrivate.FirstPageOnly, 1);

    // Reopened with those settings, the page selects the same entry.
    UIDEVMODE settings = out_;
    ASSERT_NE(Open(&settings.dmPublic), nullptr);
    EXPECT_EQ(State(Watermark(), kWmList).selection, 4);
    EXPECT_EQ(State(Watermark(), kFirstPage).checked, BST_CHECKED);
}

TEST_F(WatermarkPageTest, DeletingSelectsNoWatermark) {
    ASSERT_EQ(WatermarkList_Load().size(), 3u);
    ASSERT_TRUE(WatermarkList_Save(Mine(5, u"Mine")));
    ASSERT_NE(Open(), nullptr);
    HWND page = Watermark();
    ASSERT_TRUE(Ui_Select(Item(page, kWmList), 3));
    Ui_ClickId(page, kDelete);
    ControlState list = State(page, kWmList);
    EXPECT_EQ(list.items.size(), 3u);
    EXPECT_EQ(list.selection, 0);
    EXPECT_FALSE(State(page, kWmEdit).enabled);
    EXPECT_FALSE(State(page, kDelete).enabled);
    EXPECT_EQ(WatermarkList_Load().size(), 3u);
    ASSERT_TRUE(SheetHost_Ok(sheet_));
    EXPECT_EQ(out_.dmPrivate.WatermarkData.sId, 0);
    EXPECT_EQ(out_.dmPrivate.WatermarkData.sKind, 0);
}

// The two previews take the size their pictures are drawn for when the page
// opens, centred vertically on the preview frame 1192 and set against its
// left edge (its right edge for a right-to-left language).
TEST_F(WatermarkPageTest, PreviewsSitOnTheirFrame) {
    const auto rectOf = [](HWND page, int id) {
        RECT r{};
        GetWindowRect(GetDlgItem(page, id), &r);
        MapWindowPoints(nullptr, page, reinterpret_cast<LPPOINT>(&r), 2);
        return r;
    };
    for (const bool rtl : {false, true}) {
        ASSERT_NE(Open(), nullptr);
        Lang_RightToLeft = rtl;  // the language the opening page asks for
        HWND page = Watermark();
        const RECT frame = rectOf(page, 1192);
        ASSERT_GT(frame.bottom - frame.top, 0);
        for (const auto& [id, width, height] : {std::tuple{1193, 117, 163}, std::tuple{1350, 155, 119}}) {
            const RECT r = rectOf(page, id);
            EXPECT_EQ(r.right - r.left, width) << id;
            EXPECT_EQ(r.bottom - r.top, height) << id;
            EXPECT_LE(std::abs((r.top + r.bottom) - (frame.top + frame.bottom)), 1) << id;
            if (rtl) {
                EXPECT_EQ(r.right, frame.right) << id;
            } else {
                EXPECT_EQ(r.left, frame.left) << id;
            }
        }
        SheetHost_Cancel(sheet_);
        Lang_RightToLeft = false;
    }
}

TEST_F(WatermarkPageTest, DownloadGroupDefaultsAndOverlayName) {
    UIDEVMODE settings{};
    DefaultSettings(&settings);
    const std::u16string overlay = u"form.v2.ovl";
    std::memcpy(settings.dmPrivate.OverlayFileName, overlay.c_str(), (overlay.size() + 1) * sizeof(WCHAR));
    settings.dmPrivate.WatermarkData = Watermark_BuiltIn(2);
    ASSERT_NE(Open(&settings.dmPublic), nullptr);
    HWND page = Watermark();
    EXPECT_EQ(Text(page, kOverlay), u"form.v2");
    EXPECT_EQ(State(page, kWmList).selection, 2);
    Ui_ClickId(page, kDeviceFont);
    EXPECT_FALSE(State(page, kAsBitmap).enabled);
    Ui_ClickId(page, kDownload);
    EXPECT_TRUE(State(page, kAsBitmap).enabled);
    Ui_ClickId(page, kAsBitmap);
    Ui_ClickId(page, kDefaults);
    EXPECT_EQ(State(page, kWmList).selection, 0);
    EXPECT_EQ(State(page, kDownload).checked, BST_CHECKED);
    EXPECT_EQ(State(page, kAsBitmap).checked, BST_UNCHECKED);
    ASSERT_TRUE(SheetHost_Ok(sheet_));
    EXPECT_EQ(out_.dmPrivate.TrueTypeDownload, 1u);
    EXPECT_EQ(out_.dmPrivate.TrueTypeAsBitmap, 0u);
    EXPECT_EQ(out_.dmPrivate.WatermarkData.sId, 0);
}

TEST_F(WatermarkPageTest, LockDisablesEverythingAndLandscapeShowsItsPreview) {
    UIDEVMODE settings{};
    DefaultSettings(&settings);
    settings.dmPrivate.WatermarkPageLock = 1;
    settings.dmPublic.dmOrientation = DMORIENT_LANDSCAPE;
    ASSERT_NE(Open(&settings.dmPublic), nullptr);
    HWND page = Watermark();
    for (int id : {kWmList, kWmEdit, kDelete, 1185, 1186, kFirstPage, kDefaults, kDownload}) {
        EXPECT_FALSE(State(page, id).enabled) << id;
    }
    EXPECT_EQ(State(page, kWmList).selection, -1);
    EXPECT_TRUE(State(page, 1350).visible);
    EXPECT_FALSE(State(page, 1193).visible);
}

TEST_F(WatermarkPageTest, ChosenWatermarkIsPrinted) {
    ASSERT_NE(Open(), nullptr);
    ASSERT_TRUE(Ui_Select(Item(Watermark(), kWmList), 2));  // "Watermark"
    ASSERT_TRUE(SheetHost_Ok(sheet_));
    pxl::Job decoded = PrintBlankPages(kQueue, &out_.dmPublic);
    int patterns = 0;
    for (const pxl::Raster& r : decoded.rasters) patterns += r.kind == "pattern" && r.width == 16;
    EXPECT_EQ(patterns, 1) << pxl::Listing(decoded);
}

}  // namespace
