// The install wizard's pages and the licence box in the package's English,
// French and Arabic language libraries, measured with the dialog font the
// window pictures draw with: no label, button, check box, radio button or
// group box title is wider than its control.
#include "Install/wizard/LicenceCompletePages.h"
#include "frame_fixture.h"
#include "support/text_fit.h"

using namespace winsim;

namespace {

class WizardTextFitTest : public FrameTest {};

TEST_F(WizardTextFitTest, EveryPageTextFitsItsControl) {
    WriteFile(u"C:\\Pkg\\Licence\\licence_en.txt", "Terms of use");
    for (const char16_t* language : {u"English", u"French", u"Arabic"}) {
        const std::string lang = Narrow(language);
        Run(
            [&](CDlg_MainManage& frame, HWND h) {
                ExpectTextsFit(h, lang + " selection page");
                Dialog_Script([&](HWND box) {
                    ExpectTextsFit(box, lang + " licence box");
                    ::SendMessageW(box, WM_CLOSE, 0, 0);
                });
                frame.ShowLicence();
                frame.ShowSearchPage();
                ExpectTextsFit(h, lang + " search page");
                frame.ShowNetPrintersPage();
                ExpectTextsFit(h, lang + " network printers page");
                wcscpy_s16(frame.m_szModel, 260, u"Vorna QM-L740P Series PCL6");
                frame.m_nStep = WIZARD_STEP_COMPLETE;
                frame.ShowCompletePage();
                ExpectTextsFit(h, lang + " completion page");
                ::SendMessageW(h, WM_CLOSE, 0, 0);
            },
            language);
        Dialog_Clear();
    }
    // The USB-only model's page.
    UsbPrinterDevice* printer = UsbPrinter_Plug(kUsbOnlyUsb, u"U", 2);
    ASSERT_TRUE(printer);
    for (const char16_t* language : {u"English", u"French", u"Arabic"}) {
        const std::string lang = Narrow(language);
        Run([&](CDlg_MainManage&, HWND h) { ExpectTextsFit(h, lang + " USB-only page"); }, language);
    }
}

}  // namespace
