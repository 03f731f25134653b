// The uninstall wizard: a modal frame run from the installed uninstaller
// copy.  It shows three pages in turn (start, progress, finished), holds what
// they and the removal share, loads its own language and bitmap libraries,
// and after a full removal deletes the program through a batch file that
// runs once the process has ended.
#pragma once

#include <string>
#include <vector>

#include "Install/removal/SelfDelete.h"
#include "Install/wizard/InstallFrame.h"
#include "Install/discovery/UsbDetect.h"

#define IDD_UNINSTALL_START 135
#define IDD_UNINSTALL_DOING 136
#define IDD_UNINSTALL_COMPLETE 137

enum UninstallState { UNINSTALL_STATE_START = 0, UNINSTALL_STATE_RUNNING = 1, UNINSTALL_STATE_DONE = 2 };

class CDlg_Unistall;
class CDlg_UinstallDoing;
class Cdlg_UnistallComplete;

class CDlg_UnistallMainManage : public CDialog {
public:
    explicit CDlg_UnistallMainManage(CWnd* pParent);
    ~CDlg_UnistallMainManage() override;

    // The shared key filter of the wizard's pages.
    BOOL PreTranslateMessage(MSG* pMsg) override;

    void ShowPageInHost(CWnd* page) { ShowPageInHostWindow(m_hWnd, page ? page->GetSafeHwnd() : nullptr); }
    // Greys Close, creates the progress page on first use and shows it.
    void ShowUninstallProgressPage();
    // Enables Close, creates the finished page on first use and shows it.
    void ShowUninstallCompletePage();
    // Administrator, NT platform and (32-bit build) bitness; 1 when the wizard
    // may run, else 0 after the reason was shown.
    int CheckRunPrerequisites();
    void LoadModelList();
    // 1 when a language library beside the program was loaded.
    int LoadUninstallLanguageDll();
    int LoadBitmapDll();
    // Frees the language library and removes the uninstaller's folder below
    // the system folder with the parents that became empty.
    void RemoveLeftoverFolders();

    HICON m_hIcon = nullptr;
    std::vector<ModelRecord> m_vecModels;
    int m_bUseBitmapDll = 0;
    WCHAR m_szLanguage[256] = {};
    int m_nState = UNINSTALL_STATE_START;
    Cdlg_UnistallComplete* m_pCompleteDlg = nullptr;
    CDlg_UinstallDoing* m_pDoingDlg = nullptr;
    CDlg_Unistall* m_pUninstallDlg = nullptr;
    int m_bDeleteSelf = 0;
    HMODULE m_hLangDll = nullptr;
    HMODULE m_hBitmapDll = nullptr;
    int m_bRemoveAll = 1;
    std::u16string m_strPrinterName;
    int m_nDriverUsers = 0;
    std::u16string m_strDriverName;

protected:
    BOOL OnInitDialog() override;
    void OnClose();
    void OnPaint() { PaintFrame(this, m_hIcon); }
    HCURSOR OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(m_hIcon); }
    DECLARE_MESSAGE_MAP()

private:
    void ShowStartPage();
};
