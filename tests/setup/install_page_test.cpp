// The install progress page in the wizard: it runs the engine on its worker
// threads, follows the posted progress, joins and closes both threads and
// hands over to the completion page, or ends the wizard when the
// preparation failed.
#include <filesystem>

#include "Install/wizard/InstallFrame.h"
#include "Install/common/SetupExit.h"
#include "Install/wizard/InstallPage.h"
#include "Install/wizard/LicenceCompletePages.h"
#include "Install/app/SetupStartup.h"
#include "install_steps.h"
#include "platform/windows/uidriver.h"
#include "setup_fixture.h"
#include "support/patience.h"

using namespace winsim;

namespace {

namespace fs = std::filesystem;

class InstallPageTest : public SetupTest {
protected:
    void SetUp() override {
        SetupTest::SetUp();
        fs::copy(QM_SETUP_PACKAGE, Host(u"C:\\Pkg"), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::copy_file(std::string(QM_SOURCE_DIR) + "/Install/SetupCFG.xml", Host(u"C:\\Pkg\\SetupCFG.xml"),
                      fs::copy_options::overwrite_existing);
        ASSERT_TRUE(RegisterFrameClass(kSetupModeInstall));
        threads_ = Handle_CountKind("thread");
        Clock_SetVirtual(true);  // the closer's rounds take no real time
    }
    void TearDown() override {
        CDlg_Install::SetEngineSteps(nullptr);
        Clock_SetVirtual(false);
        Ui_Reset();
        UnregisterClassW(SetupWindowClass(kSetupModeInstall), AfxGetInstanceHandle());
        SetupTest::TearDown();
    }
    size_t threads_ = 0;
};

TEST_F(InstallPageTest, EngineProgressEndsOnTheCompletionPage) {
    std::vector<std::u16string> seen;  // what the engine read of the frame
    CDlg_Install::SetEngineSteps([&] {
        InstallSteps s = QuietInstallSteps();
        s.writeUninstallEntry = [&](const WCHAR* model) { seen.push_back(model); };
        s.createStartMenuShortcuts = [&](const WCHAR*, const WCHAR* programFiles, const WCHAR* language) {
            seen.push_back(programFiles);
            seen.push_back(language);
            return 0;
        };
        return s;
    });
    CDlg_MainManage frame(nullptr, u"French");
    Dialog_Script([&](HWND) {
        wcscpy_s16(frame.m_szModel, 260, u"QM-L740U");
        frame.m_nStep = WIZARD_STEP_INSTALL;
        frame.ShowInstallPage();
        CDlg_Install* page = frame.m_pInstallDlg;
        ASSERT_NE(page, nullptr);
        HWND pageWindow = page->GetSafeHwnd();
        EXPECT_EQ(Ui_Text(GetDlgItem(pageWindow, IDC_INSTALL_TIP_BOX)), u"Remarque :");
        ASSERT_TRUE(Ui_PumpUntil([&] { return frame.m_nStep == WIZARD_STEP_COMPLETE; }, kHangMs));
        ControlState bar = Ui_State(GetDlgItem(pageWindow, IDC_INSTALL_PROGRESS));
        EXPECT_EQ(bar.rangeLow, 0);
        EXPECT_EQ(bar.rangeHigh, 100);
        EXPECT_EQ(bar.step, 1);
        EXPECT_EQ(bar.pos, 100);
        EXPECT_FALSE(IsWindowVisible(pageWindow));
        EXPECT_EQ(page->m_hInstallThread, nullptr);  // joined and closed
        EXPECT_EQ(page->m_hCloserThread, nullptr);
        EXPECT_EQ(Handle_CountKind("thread"), threads_);
        ASSERT_NE(frame.m_pCompleteDlg, nullptr);
        EXPECT_TRUE(IsWindowVisible(frame.m_pCompleteDlg->GetSafeHwnd()));
        frame.EndDialog(IDOK);
    });
    frame.DoModal();
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"QM-L740U", frame.m_szProgramFiles, u"French"}));
}

// A failed install ends the wizard on its own thread, once the workers have
// ended, with the failed exit code: no exit from a worker while the frame
// runs, no completion page.
TEST_F(InstallPageTest, AFailedInstallEndsTheWizardWithTheFailedCode) {
    CDlg_Install::SetEngineSteps([] {
        InstallSteps s = QuietInstallSteps();
        s.prepareInstallFiles = [](InstallContext&) { return 0; };
        return s;
    });
    Process_SetExitHook([](UINT code) { throw ExitCalled{code}; });
    SetupExit_Set(kSetupExitDone);
    CDlg_MainManage frame(nullptr, u"English");
    Dialog_Script([&](HWND) {
        frame.m_nStep = WIZARD_STEP_INSTALL;
        frame.ShowInstallPage();
        // The page ends the frame once its workers have ended.
        Ui_PumpUntil([&] { return !IsWindow(frame.GetSafeHwnd()) || SetupExit_Code() == kSetupExitFailed; }, kHangMs);
    });
    EXPECT_EQ(frame.DoModal(), IDCANCEL);
    EXPECT_EQ(frame.m_pCompleteDlg, nullptr);  // no completion page
    EXPECT_EQ(frame.m_nStep, WIZARD_STEP_INSTALL);
    EXPECT_EQ(Handle_CountKind("thread"), threads_);
    EXPECT_EQ(SetupExit_Code(), kSetupExitFailed);
    SetupExit_Set(kSetupExitDone);
}

}  // namespace
