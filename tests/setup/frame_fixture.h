// The install wizard on a copy of the package (configuration, language and
// bitmap libraries) in C:\\Pkg, run modally with a script.
#pragma once

#include <filesystem>
#include <functional>

#include "Install/wizard/InstallPage.h"
#include "Install/wizard/NetPages.h"
#include "Install/wizard/SelectPages.h"
#include "Install/wizard/InstallFrame.h"
#include "Install/app/SetupStartup.h"
#include "platform/devices/usbprint.h"
#include "platform/shell/execute.h"
#include "platform/windows/uidriver.h"
#include "install_steps.h"
#include "setup_fixture.h"

// A network search that finds nothing and sends nothing.
inline SearchOps QuietSearchOps() {
    SearchOps ops;
    ops.searchV4 = [](std::vector<NetPrinterRecord>& found, const WCHAR*, const WCHAR*) { found.clear(); };
    ops.searchV6 = [](std::vector<NetPrinterRecord>& found, const WCHAR*) { found.clear(); };
    ops.firstAdapterIPv6Only = [] { return 0; };
    ops.localAddress = [] { return std::u16string(u"192.0.2.1"); };
    ops.ping = [](const WCHAR*) { return false; };
    return ops;
}

inline constexpr char16_t kPrinterUsb[] = u"USB\\VID_3A1F&PID_0740";  // QM-L740P
inline constexpr char16_t kUsbOnlyUsb[] = u"USB\\VID_3A1F&PID_0741";  // QM-L740U, USB only

class FrameTest : public SetupTest {
protected:
    void SetUp() override {
        SetupTest::SetUp();
        std::filesystem::copy(QM_SETUP_PACKAGE, Host(u"C:\\Pkg"), std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(std::string(QM_SOURCE_DIR) + "/Install/SetupCFG.xml", Host(u"C:\\Pkg\\SetupCFG.xml"),
                      std::filesystem::copy_options::overwrite_existing);
        ASSERT_TRUE(RegisterFrameClass(kSetupModeInstall));
        CDlg_Install::SetEngineSteps(QuietInstallSteps);  // showing the install page installs nothing
        SetNetworkSearchOps(QuietSearchOps);               // nor does the search page search
        // The pages' pauses and timers run on the machine's clock, which
        // moves only as they wait: no test waits for them in real time.
        winsim::Machine_Settings().virtualClock = true;
        ASSERT_TRUE(winsim::Machine_SaveSettings());
    }
    void TearDown() override {
        CDlg_Install::SetEngineSteps(nullptr);
        SetNetworkSearchOps(nullptr);
        winsim::UsbPrinter_DetachAll();
        winsim::Shell_ClearRequests();
        winsim::Ui_Reset();
        UnregisterClassW(SetupWindowClass(kSetupModeInstall), AfxGetInstanceHandle());
        SetupTest::TearDown();
    }
    // Runs a new wizard modally in a language; the script runs once it shows
    // its first page.  Returns the modal result.
    INT_PTR Run(const std::function<void(CDlg_MainManage&, HWND)>& script, const WCHAR* language = u"English") {
        CDlg_MainManage frame(nullptr, language);
        winsim::Dialog_Script([&](HWND h) { script(frame, h); });
        return frame.DoModal();
    }
    static std::u16string String(UINT id) {
        WCHAR text[1024] = {};
        LoadResString(id, text);
        return text;
    }
    static std::u16string ComboSelection(CDlg_MainManage& frame) {
        HWND combo = ::GetDlgItem(frame.m_pInstallForAllDlg->GetSafeHwnd(), IDC_MODEL_COMBO);
        LRESULT sel = ::SendMessageW(combo, CB_GETCURSEL, 0, 0);
        if (sel < 0) return u"(none)";
        WCHAR text[260] = {};
        ::SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(text));
        return text;
    }
};

