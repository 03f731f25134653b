// The printing preferences' pages and the dialogs they open, in the English,
// French and Arabic language libraries, measured with the dialog font the
// window pictures draw with: no label, button, check box, radio button or
// group box title is wider than its control.
#include <functional>

#include "pages_fixture.h"
#include "support/text_fit.h"

using namespace winsim;

namespace {

class TextFitTest : public PagesTest {
protected:
    static void SetLanguage(const char16_t* name) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Vorna QM-L740P Series PCL6", 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key, u"Language", 0, REG_SZ, reinterpret_cast<const BYTE*>(name),
                                 static_cast<DWORD>((std::u16string(name).size() + 1) * 2)),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    // Clicks a page button and measures the dialog it opens.
    void MeasureDialog(HWND page, int button, const std::string& where) {
        bool shown = false;
        Dialog_Script([&](HWND d) {
            shown = true;
            ExpectTextsFit(d, where);
            Ui_ClickId(d, IDCANCEL);
        });
        Ui_ClickId(page, button);
        EXPECT_TRUE(shown) << where;
    }
};

TEST_F(TextFitTest, EveryTextOfThePagesAndTheirDialogsFits) {
    for (const char16_t* language : {u"English", u"French", u"Arabic"}) {
        SetLanguage(language);
        ASSERT_NE(Open(), nullptr);
        const std::string lang = Narrow(language);
        // The pages with their first settings, then with the lists and
        // groups that other choices show.
        for (int i = 0; i < SheetHost_PageCount(sheet_); ++i)
            ExpectTextsFit(Page(i), lang + " page " + std::to_string(i));
        MeasureDialog(Page(1), 1407, lang + " custom paper dialog");
        MeasureDialog(Page(3), 1185, lang + " text watermark dialog");
        MeasureDialog(Page(3), 1186, lang + " image watermark dialog");
        SheetHost_Cancel(sheet_);
        Dialog_Clear();
    }
}

}  // namespace
