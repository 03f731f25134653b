// The install progress page of step 6: it starts the install engine and the
// found-new-hardware wizard closer on worker threads, shows a hint and a
// creeping progress bar, and hands over to the completion page when the
// engine is done.
#pragma once

#include <atomic>
#include <functional>

#include "Install/engine/InstallContext.h"
#include "Install/engine/InstallSequence.h"
#include "Install/wizard/PageHandlers.h"
#include "Install/wizard/InstallFrame.h"

#define IDC_INSTALL_PROGRESS 1028
#define IDC_INSTALL_TIP_TEXT 1044
#define IDC_INSTALL_TIP_BOX 1045
#define IDB_INSTALL_BACK 147
#define INSTALL_TIMER_ID 1
#define INSTALL_TIMER_MS 4500

class CDlg_Install : public CWizardPage {
public:
    explicit CDlg_Install(CDlg_MainManage* frame);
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

    CDlg_MainManage* m_pFrame;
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
