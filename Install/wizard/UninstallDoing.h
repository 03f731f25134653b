// The uninstall wizard's progress page and the two removal sequences it runs
// on its worker thread: the whole package, or one print queue.
#pragma once

#include <string>

#include "Install/removal/RemovalContext.h"
#include "Install/removal/RemovalSteps.h"
#include "Install/wizard/PageHandlers.h"
#include "Install/wizard/UninstallNav.h"

// Posted by the worker to the page.
#define WM_UNINSTALL_NOTIFY 0x847
#define UNINSTALL_PROGRESS 0x121  // lParam: the percentage reached
#define UNINSTALL_DONE 0x212  // lParam: the removal's result
// The result of a removal refused before anything changed (the spooler does
// not run and cannot be started): the refused exit code.
constexpr int kRemovalRefused = 3;

class CDlg_UinstallDoing : public CWizardPage {
public:
    explicit CDlg_UinstallDoing(UninstallNav* pFrame);
    ~CDlg_UinstallDoing() override;

    void LoadPageBitmap();
    static DWORD WINAPI UninstallThreadProc(LPVOID page);
    // The full removal; 1.
    int RunUninstallSequence();
    // The removal of one queue; the names are the callee's own copies.  1.
    int RemoveOnePrinter(std::u16string printerName, int driverUsers, std::u16string driverName);
    // Re-install marks on the devices of every configured model.
    void MarkModelDevicesForReinstall();
    // The product's keys, the uninstall entry and the Run values.
    void RemoveProductRegistration();
    // Posts a milestone to the page.
    void PostProgress(int percent);
    // The frame's models and the page's progress posts, for the removal steps.
    RemovalContext MakeRemovalContext();

    HANDLE m_hWorkerThread = nullptr;
    UninstallNav* m_pFrame;
    CProgressCtrl m_ctlProgress;
    WCHAR m_szProgramsFolder[512] = {};
    CStaticTrans m_ctlText;
    // What the full removal reads of the page and its frame, built when it starts.
    RemovalContext m_context;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    LRESULT OnUninstallNotify(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    // One model's two marks (its device enumerator, and the fax one).
    void MarkDevicesOfModel(const ModelRecord& model);
    // Tells the person what the removal kept because the install record
    // does not show the install made it (nothing when it kept nothing).
    void ReportKeptItems(const WCHAR* language);
    // Tells the person what of the product the removal could not remove
    // (its uninstaller included, when its batch cannot be written, or when
    // the record does not list its Programs and Features entry): 2 when something stays (the
    // uninstaller, its record and its Programs and Features entry stay for
    // it), else 1.
    int ReportWhatStays(const std::u16string& own, const WCHAR* language);
};
