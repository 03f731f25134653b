// The install wizard's frame, CDlg_MainManage: it loads the configuration,
// the headline and the multifunction type when it is constructed, holds what
// the pages, the network search and the install engine share, and walks its
// pages through the steps.  What it shares with the uninstall wizard's
// frame (UninstallFrame.h) is in FrameHelpers.h.
//
// The install wizard (`Install/wizard/InstallFrame`): `CDlg_MainManage` holds, in its base
// `InstallNav` (`InstallNav.h`, all its pages include), what the pages, the search and the engine
// share (`ModelRecord` and `UsbPrinterRecord` in `UsbDetect.h`,
// `NetPrinterRecord` in `NetDiscovery.h`, `SelectedPrinterRecord`, the steps `WIZARD_STEP_*`, the
// install modes) and shows one page at a time: its first page follows the connected USB printers
// (the USB-only page for exactly one printer of a USB-only model), every show function sets the
// system menu's Close for its step and makes its page once (the wireless set-up page anew each
// time), `OnClose` asks except at steps 4 and 6 (refused) and 7 (ends at once), the keyboard filter
// drops Enter, Esc, Space and the shared wParam set (keyboard and mouse messages only), and the
// wireless tool's private message counts only at step 2. `CheckRunPrerequisites`,
// `CheckBeforeInstall` (a missing INF ends the program with code 1), `CheckFreeDiskSpace` (200
// MiB), `ReadLicenceText` (UTF-16 with its mark, else the ANSI code page; cut to 19999 characters)
// and `OpenUserGuide` complete it. The pages live in files of their own: `SelectPages` (the
// selection page: language, model and connection options per model type, the agree box, Install per
// connection; the USB-only page), `LicenceCompletePages` (the licence box, the completion page that
// ends the wizard three seconds after it appears and records the package version), `NetPages` and
// `WifiPages` (the network and wireless pages), `InstallPage` (the install page);
// their templates are in `lang/pages.rcs` (the install page's in `lang/page_install.rcs`), shared
// by the language libraries and the program's own resources.
#pragma once

#include <string>
#include <vector>

#include "Install/common/SetupText.h"
#include "Install/discovery/NetDiscovery.h"
#include "Install/discovery/UsbDetect.h"
#include "Install/engine/InstallContext.h"
#include "Install/wizard/FrameHelpers.h"
#include "Install/wizard/InstallNav.h"
#include "platform/mfc/afxwin.h"

#define IDD_INSTALL_FRAME 138
// The pages' templates and the steps are in InstallNav.h.
// Posted to the frame by the wireless configuration program when it is done.
inline constexpr UINT WM_WIFI_TOOL_DONE = 0x41B;

class COnlyUsbInsatllDlg;
class CDlg_InstallForAll;
class CDlg_SearchNetPrint;
class CDlg_NetPrintInfo;
class CDlg_InstallComplete;
class CDlg_Install;
class CDlg_Agreement;
class Dlg_AskShowWIFI;
class Dlg_Wificonfig;

// The install wizard: hosts one page at a time and holds what the pages, the
// network search and the install engine share (the shared part in InstallNav).
class CDlg_MainManage : public InstallNav {
public:
    CDlg_MainManage(CWnd* pParent, const WCHAR* languageKey);
    ~CDlg_MainManage() override;

    // Language operations.
    void LoadLanguageList();
    void FillLanguageDisplayNames();
    int LoadLanguageDll();
    int LoadBitmapDll();
    void LoadLanguageSuffix();
    // Starts the program again in another language (steps 0 and 1 only) and
    // ends this wizard; 1 when it relaunched.
    int RelaunchWithLanguage(const WCHAR* languageKey) override;
    // Sizes this frame to the page's client size and shows the page at its origin.
    void ShowPageInHost(CWnd* page) override;

    // Show functions: the system menu's Close as the step wants it, the page
    // created on first use (the wireless set-up page anew each time), then
    // shown in the frame.  The caller sets m_nStep.
    void ShowFirstPage();
    void ShowSelectPage() override;
    void ShowAskWifiPage() override;
    void ShowWifiConfigPage() override;
    void ShowSearchPage() override;
    void ShowNetPrintersPage() override;
    void ShowInstallPage() override;
    void ShowCompletePage() override;

    void OpenUserGuide() override;
    void ShowLicence() override;
    // CheckBeforeInstall(this), below.
    int CheckBeforeInstall() override;
    // 1 when the Windows drive has enough free space, else 0 after a message.
    int CheckWindowsDriveSpace();
    // The start-up check: 1 when the wizard may run, 0 after showing why not.
    int CheckRunPrerequisites();

    HICON m_hIcon = nullptr;
    COnlyUsbInsatllDlg* m_pOnlyUsbDlg = nullptr;
    CDlg_InstallForAll* m_pInstallForAllDlg = nullptr;
    CDlg_SearchNetPrint* m_pSearchDlg = nullptr;
    CDlg_NetPrintInfo* m_pPrinterListDlg = nullptr;
    CDlg_InstallComplete* m_pCompleteDlg = nullptr;
    CDlg_Install* m_pInstallDlg = nullptr;
    CDlg_Agreement* m_pAgreementDlg = nullptr;
    Dlg_AskShowWIFI* m_pAskWifiDlg = nullptr;
    Dlg_Wificonfig* m_pWificonfigDlg = nullptr;

    BOOL PreTranslateMessage(MSG* pMsg) override;

protected:
    BOOL OnInitDialog() override;
    void OnClose();
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    BOOL OnDeviceChange(UINT nEventType, DWORD_PTR dwData);
    void OnExitSizeMove();
    DECLARE_MESSAGE_MAP()

private:
    void ChooseLanguage(const WCHAR* commandLineKey);
    // Sets the system menu's Close item as the current step wants it.
    void SetCloseForStep(int step);
};

// 0 when the licence file was read into buffer (20000 characters, cut to
// fit); 2 when buffer is null or the file cannot be opened.
int ReadLicenceText(const WCHAR* path, WCHAR* buffer);
// 0 when the path's drive has at least 200 MiB free (or cannot be asked);
// 3 when not, or for an empty path.  drive receives "C:".
int CheckFreeDiskSpace(const WCHAR* path, WCHAR* drive);
// The checks before an installation starts: a missing printer INF, or a
// missing scanner INF of a multifunction model, ends the process with code 1;
// otherwise the Windows drive's free space decides (1: go on).
int CheckBeforeInstall(CDlg_MainManage* frame);
