// The uninstall wizard's start page (the package's queues on the machine,
// Delete one, Delete all, Exit) and its finished page (Finish, the leftover
// folders and the restart question after a full removal).
#pragma once

#include <vector>

#include "Install/wizard/PageHandlers.h"
#include "Install/wizard/SkinButton.h"
#include "Install/wizard/UninstallNav.h"
#include "platform/mfc/afxcmn.h"

// A queue of a configured model found on the machine.
struct InstalledPrinterRecord {
    WCHAR szPrinterName[260];
    WCHAR szPortName[256];
    WCHAR szDriverName[256];
};
static_assert(sizeof(InstalledPrinterRecord) == 1544);

// The number of jobs in the queue; 0 also when it cannot be asked.
int HasPendingJobs(const WCHAR* printerName);
// 3 when the scan application's mutex exists, else 0.  The mutex is only
// opened, never created, so a starting scan application is not disturbed.
int IsScannerAppRunning();

class CDlg_Unistall : public CDialog {
public:
    explicit CDlg_Unistall(UninstallNav* pFrame);
    ~CDlg_Unistall() override;

    BOOL PreTranslateMessage(MSG* pMsg) override;
    void CollectInstalledPrinters();
    void FillPrinterList();
    void InitListColumns();
    void LoadPageBitmaps();
    void StartUninstall();
    // 1 when an affected queue holds jobs.
    int CheckQueuesIdle();

    UninstallNav* m_pFrame;
    CBitmap m_bmpBack;
    CxSkinButton m_btnDeleteAll;
    CxSkinButton m_btnExit;
    CxSkinButton m_btnDeleteOne;
    CStaticTrans m_ctlWelcome;
    CListCtrl m_listPrinters;
    std::vector<InstalledPrinterRecord> m_vecPrinters;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnBnClickedDeleteAll();
    void OnBnClickedExit();
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnBnClickedDeleteOne();
    void OnNMClickList(NMHDR* pNMHDR, LRESULT* pResult);
    DECLARE_MESSAGE_MAP()

private:
    // Shows a refusal (caption 156, OK, right to left for Arabic and Hebrew).
    void Refuse(UINT textId);
};

class Cdlg_UnistallComplete : public CWizardPage {
public:
    explicit Cdlg_UnistallComplete(UninstallNav* pFrame);
    ~Cdlg_UnistallComplete() override;

    void LoadPageBitmaps();

    UninstallNav* m_pFrame;
    CStaticTrans m_ctlText;
    CxSkinButton m_btnFinish;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnBnClickedFinish();
    DECLARE_MESSAGE_MAP()
};

// Loads a page's background and its buttons' skins from the bitmap library
// when the frame uses one, the language library otherwise; the language
// library is the resource module again afterwards.
void LoadUninstallPageBitmaps(UninstallNav* frame, CBitmap& background, UINT bitmapId,
                              std::initializer_list<CxSkinButton*> buttons);
