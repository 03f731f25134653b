// The install progress page of step 6: it starts the install engine and the
// found-new-hardware wizard closer on worker threads, shows a hint and a
// creeping progress bar, and hands over to the completion page when the
// engine is done.
//
// The install page `CDlg_Install` (`Install/wizard/InstallPage`, template 133) copies what the
// engine needs of the frame into an `InstallContext` (`Install/engine/InstallContext.h`) and starts
// two threads: the engine (`RunInstallSequence`, `Install/engine/InstallSequence`) and the closer
// of the system's found-new-hardware wizard (`CloseHardwareWizard`: twice for a multifunction
// model, the title of the Windows display language, 50 rounds of 150 ms, stopped when the page
// goes). The engine posts `WM_WORKER_NOTIFY` (0x603) milestones; the page's bar (`InstallProgress`)
// creeps on a 4.5-second timer up to 95 and only grows. On `INSTALL_DONE` the page kills its timer,
// joins and closes both threads and shows the completion page; with lParam 1 (the install failed
// at any step, the person told why) it ends the wizard with the failed exit code instead. The sequence calls its steps through `InstallSteps`
// (`DefaultInstallSteps()` binds the real ones; tests record them, `CDlg_Install::SetEngineSteps`
// sets them for every page). The driver, scanner, TWAIN, fax, browser-control, push-scan,
// web-server device and post-install steps are described in their headers in engine/.
#pragma once

#include <atomic>
#include <functional>

#include "Install/engine/InstallContext.h"
#include "Install/engine/InstallSequence.h"
#include "Install/wizard/PageHandlers.h"
#include "Install/wizard/InstallNav.h"

#define IDC_INSTALL_PROGRESS 1028
#define IDC_INSTALL_TIP_TEXT 1044
#define IDC_INSTALL_TIP_BOX 1045
#define IDB_INSTALL_BACK 147
#define INSTALL_TIMER_ID 1
#define INSTALL_TIMER_MS 4500

class CDlg_Install : public CWizardPage {
public:
    explicit CDlg_Install(InstallNav* frame);
    ~CDlg_Install() override;

    LRESULT OnWorkerNotify(WPARAM wParam, LPARAM lParam);
    void OnTimer(UINT_PTR nIDEvent);
    void LoadPageBitmap();
    // Thread routines; the parameter is the page.
    static DWORD WINAPI InstallThreadProc(LPVOID page);
    static DWORD WINAPI CloseHardwareWizardThreadProc(LPVOID page);
    int RunInstallSequence();
    // The steps the engine of every page runs (DefaultInstallSteps when
    // nullptr); tests that show the page without installing set quiet ones.
    static void SetEngineSteps(std::function<InstallSteps()> make);

    InstallNav* m_pFrame;
    HANDLE m_hInstallThread = nullptr;
    HANDLE m_hCloserThread = nullptr;
    CProgressCtrl m_ctlProgress;
    CStatic m_ctlTipBox;
    CStaticTrans m_ctlTipText;
    UINT_PTR m_nTimerId = 0;
    InstallProgress m_progress;  // the bar's position (only grows)
    // What the engine reads of the frame, taken when the page starts; the
    // driver-store entry points live in m_context.driver.entryPoints.
    InstallContext m_context;
    // Set when the page goes away: the closer stops looking.
    std::atomic<bool> m_bClosing{false};

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    DECLARE_MESSAGE_MAP()

private:
    void TakeFrameState();
    void JoinWorkers();
};
