// The uninstall wizard's progress page and the two removal sequences it runs
// on its worker thread: the whole package, or one print queue.
#pragma once

#include <string>

#include "Install/wizard/PageHandlers.h"
#include "Install/wizard/UninstallFrame.h"

// Posted by the worker to the page.
#define WM_UNINSTALL_NOTIFY 0x847
#define UNINSTALL_PROGRESS 0x121  // lParam: the percentage reached
#define UNINSTALL_DONE 0x212

// Runs "rundll32.exe printui.dll,PrintUIEntry /dl /n "<queue>"" from the
// system folder and waits for it; a name holding a quote or a control
// character is never put on a command line (traced, nothing run).
void PrintUiDeleteQueue(const std::u16string& queue);

class CDlg_UinstallDoing : public CDialog {
public:
    explicit CDlg_UinstallDoing(CDlg_UnistallMainManage* pFrame);
    ~CDlg_UinstallDoing() override;

    BOOL PreTranslateMessage(MSG* pMsg) override;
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

    HANDLE m_hWorkerThread = nullptr;
    CDlg_UnistallMainManage* m_pFrame;
    CProgressCtrl m_ctlProgress;
    WCHAR m_szProgramsFolder[512] = {};
    CBitmap m_bmpBack;
    CStaticTrans m_ctlText;
    FARPROC m_pfnGetPackagePathByDifx = nullptr;
    FARPROC m_pfnUninstallPackageByDifx = nullptr;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    LRESULT OnUninstallNotify(WPARAM wParam, LPARAM lParam);
    BOOL OnEraseBkgnd(CDC* pDC);
    DECLARE_MESSAGE_MAP()

private:
    // One model's two marks (its device enumerator, and the fax one).
    void MarkDevicesOfModel(const ModelRecord& model);
};
