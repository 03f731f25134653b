// An application's road: its DEVMODE from DocumentPropertiesW (sized, then
// filled), a feature changed by name, the settings checked by the driver and
// edited in the printing preferences, and a page printed with the result.
#include <memory>

#include "platform/windows/uidriver.h"
#include "support/machine_fixture.h"
#include "ui/ui/sheet.h"

using namespace winsim;

namespace {

class DocumentPropertiesTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        InstallDriver();
        ASSERT_TRUE(OpenPrinterW(queue_.data(), &printer_, nullptr));
    }
    void TearDown() override {
        if (printer_) ClosePrinter(printer_);
        MachineTest::TearDown();
    }
    LONG Properties(UIDEVMODE* out, UIDEVMODE* in, DWORD mode) {
        return DocumentPropertiesW(nullptr, printer_, queue_.data(), out ? &out->dmPublic : nullptr,
                                   in ? &in->dmPublic : nullptr, mode);
    }
    std::u16string queue_ = kQueue;
    HANDLE printer_ = nullptr;
};

TEST_F(DocumentPropertiesTest, AnApplicationGetsChangesAndPrintsItsSettings) {
    ASSERT_EQ(Properties(nullptr, nullptr, 0), static_cast<LONG>(sizeof(UIDEVMODE)));
    UIDEVMODE dm{};
    ASSERT_EQ(Properties(&dm, nullptr, DM_OUT_BUFFER), IDOK);
    EXPECT_EQ(dm.dmPrivate.Signature, kPrivSignature);
    EXPECT_EQ(dm.dmPublic.dmDriverExtra, sizeof(UIPRIVDEVMODE));

    // Two pages per sheet, by the feature's name.
    auto ctx = std::make_unique<SheetContext>();
    ctx->devmode = dm;
    ctx->pPublic = &ctx->devmode.dmPublic;
    ctx->pPrivate = &ctx->devmode.dmPrivate;
    Devmode_BuildFeatureTable(ctx.get());
    SHORT twoUp = 2;
    ASSERT_EQ(Devmode_SetFeature(ctx.get(), "MultipleUp", &twoUp, sizeof twoUp), S_OK);
    dm = ctx->devmode;

    // The driver takes it in and gives it back checked.
    UIDEVMODE checked{};
    ASSERT_EQ(Properties(&checked, &dm, DM_IN_BUFFER | DM_OUT_BUFFER), IDOK);
    EXPECT_EQ(checked.dmPrivate.MultipleUp, 2);

    // The user sets 4 copies in the printing preferences and presses OK.
    SheetHost_Script([](HWND sheet) {
        HWND page = SheetHost_Page(sheet, 0);
        auto* c = reinterpret_cast<SheetContext*>(GetWindowLongPtrW(page, DWLP_USER));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->pPrivate->MultipleUp, 2);
        Ui_Type(GetDlgItem(page, 1019), u"4");
        EXPECT_TRUE(SheetHost_Ok(sheet));
    });
    UIDEVMODE chosen{};
    ASSERT_EQ(Properties(&chosen, &checked, DM_IN_BUFFER | DM_IN_PROMPT | DM_OUT_BUFFER), IDOK);
    EXPECT_EQ(chosen.dmPublic.dmCopies, 4);
    EXPECT_EQ(chosen.dmPrivate.MultipleUp, 2);
    // Cancelled preferences leave the caller's buffer alone.
    UIDEVMODE untouched{};
    EXPECT_EQ(Properties(&untouched, &checked, DM_IN_BUFFER | DM_IN_PROMPT | DM_OUT_BUFFER), IDCANCEL);
    EXPECT_EQ(untouched.dmPrivate.Signature, 0u);

    // Printing with the settings.
    HDC dc = CreateDCW(u"WINSPOOL", queue_.c_str(), nullptr, &chosen.dmPublic);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 600);
    DOCINFOW di{sizeof di, u"Settings test", nullptr, nullptr, 0};
    EXPECT_GT(StartDocW(dc, &di), 0);
    EXPECT_GT(StartPage(dc), 0);
    EXPECT_GT(EndPage(dc), 0);
    EXPECT_GT(EndDoc(dc), 0);
    DeleteDC(dc);
    auto jobs = Spooler_Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    std::string bytes;
    EXPECT_TRUE(Spooler_JobBytes(jobs[0].id, bytes));
    EXPECT_FALSE(bytes.empty());
}

TEST_F(DocumentPropertiesTest, PrinterPropertiesOpenTheDevicePages) {
    int pages = 0;
    SheetHost_Script([&](HWND sheet) {
        pages = SheetHost_PageCount(sheet);
        SheetHost_Ok(sheet);
    });
    EXPECT_TRUE(PrinterPropertiesW(nullptr, printer_));
    EXPECT_EQ(pages, 2);
    EXPECT_EQ(DocumentPropertiesW(nullptr, nullptr, const_cast<LPWSTR>(u"No such queue"), nullptr, nullptr, 0), -1);
}

}  // namespace
