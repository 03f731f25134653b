// The install wizard's pages and boxes in the package's English, French and
// Arabic language libraries, measured with the dialog font the window
// pictures draw with: no label, button (the owner-drawn skin buttons too),
// check box, radio button or group box title is wider than its control, and
// no taller text's wrapped lines need more height than it has.  (The
// uninstall wizard's pages are measured in uninstall_test.cpp.)
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "Install/wizard/LicenceCompletePages.h"
#include "Install/wizard/NetPages.h"
#include "Install/wizard/WifiPages.h"
#include "frame_fixture.h"
#include "support/text_fit.h"
#include "support/patience.h"

using namespace winsim;

namespace {

class WizardTextFitTest : public FrameTest {};

// A step brings one page up in the frame (measured after it), or opens a box
// and measures it while it is open.
struct PageStep {
    const char* name;
    std::function<void(CDlg_MainManage&, const std::string& where)> show;
    bool modal = false;
};

// Holds a search until it is opened; open until closed.
class SearchGate {
public:
    void Close() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = false;
    }
    void Open() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    // False when it stayed closed for longer than any measuring takes.
    bool AwaitOpen() {
        std::unique_lock<std::mutex> lock(mutex_);
        return opened_.wait_for(lock, std::chrono::milliseconds(kHangMs), [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = true;
};

TEST_F(WizardTextFitTest, EveryPageTextFitsItsControl) {
    for (const char16_t* file : {u"licence_en.txt", u"licence_fr.txt", u"licence_ar.txt"})
        WriteFile(u"C:\\Pkg\\Licence\\" + std::u16string(file), "Terms of use");
    // The package's wireless program answers nothing (no search follows).
    WriteFile(u"C:\\Pkg\\Wifi\\x64\\WifiSetup.test", "answer=none\n");
    // The refresh box's search waits until the box was measured: the box
    // lets it go (kHangMs only guards against a box that never opens).
    SearchGate gate;
    SetNetworkSearchOps([&gate] {
        SearchOps ops = QuietSearchOps();
        ops.searchV4 = [&gate](std::vector<NetPrinterRecord>& found, const WCHAR*, const WCHAR*) {
            found.clear();
            EXPECT_TRUE(gate.AwaitOpen()) << "the refresh box did not let its search go";
        };
        return ops;
    });
    bool boxSeen = false;
    // The box is measured as it opens; close asks it to close then.
    auto box = [&](const std::string& where, bool close) {
        Dialog_Script([&boxSeen, &gate, where, close](HWND b) {
            boxSeen = true;
            ExpectTextsFit(b, where);
            gate.Open();
            if (close) ::SendMessageW(b, WM_CLOSE, 0, 0);
        });
    };
    const PageStep steps[] = {
        {"selection page", [](CDlg_MainManage&, const std::string&) {}},
        {"licence box",
         [&](CDlg_MainManage& frame, const std::string& where) {
             box(where, true);
             frame.ShowLicence();
         },
         true},
        {"wireless question page",
         [](CDlg_MainManage& frame, const std::string&) {
             frame.m_nStep = WIZARD_STEP_ASK_WIFI;
             frame.m_pAskWifiDlg = new Dlg_AskShowWIFI(&frame);
             ASSERT_TRUE(frame.m_pAskWifiDlg->Create(IDD_ASK_WIFI, &frame));
             frame.ShowPageInHost(frame.m_pAskWifiDlg);
         }},
        // Measured as it shows; its program then answers nothing, and the
        // wizard goes back to the selection page.
        {"wireless set-up page",
         [](CDlg_MainManage& frame, const std::string&) {
             frame.m_nStep = WIZARD_STEP_WIFI_CONFIG;
             frame.ShowWifiConfigPage();
         }},
        {"selection page again",
         [](CDlg_MainManage& frame, const std::string&) {
             ASSERT_TRUE(Ui_PumpUntil([&] { return frame.m_nStep != WIZARD_STEP_WIFI_CONFIG; }, kHangMs));
         }},
        {"search page", [](CDlg_MainManage& frame, const std::string&) { frame.ShowSearchPage(); }},
        {"network printers page", [](CDlg_MainManage& frame, const std::string&) { frame.ShowNetPrintersPage(); }},
        {"refresh box",
         [&](CDlg_MainManage& frame, const std::string& where) {
             gate.Close();
             box(where, false);  // it ends itself once its search is done
             ASSERT_TRUE(Ui_ClickId(frame.m_pPrinterListDlg->GetSafeHwnd(), IDC_NET_REFRESH));
         },
         true},
        {"install page",
         [](CDlg_MainManage& frame, const std::string&) {
             frame.m_nStep = WIZARD_STEP_INSTALL;
             frame.ShowInstallPage();
         }},
        {"completion page",
         [](CDlg_MainManage& frame, const std::string&) {
             frame.m_nStep = WIZARD_STEP_COMPLETE;
             frame.ShowCompletePage();
         }},
    };
    for (const char16_t* language : {u"English", u"French", u"Arabic"}) {
        const std::string lang = Narrow(language);
        Run(
            [&](CDlg_MainManage& frame, HWND h) {
                wcscpy_s16(frame.m_szModel, 260, u"Vorna QM-L740P Series PCL6");
                for (const PageStep& step : steps) {
                    const std::string where = lang + " " + step.name;
                    boxSeen = false;
                    step.show(frame, where);
                    if (step.modal) EXPECT_TRUE(boxSeen) << where << " did not open";
                    else ExpectTextsFit(h, where);
                }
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
