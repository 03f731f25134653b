// The install wizard's frame, CDlg_MainManage: it loads the configuration,
// the headline and the multifunction type when it is constructed, holds what
// the pages, the network search and the install engine share, and walks its
// pages through the steps.  Here also the page templates and steps, and the
// helpers both wizards' frames share (the uninstall wizard's frame is in
// UninstallFrame.h).
//
// The install wizard (`Install/wizard/InstallFrame`): `CDlg_MainManage` holds what the pages, the
// search and the engine share (`ModelRecord` and `UsbPrinterRecord` in `UsbDetect.h`,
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
#include "platform/mfc/afxwin.h"

#define IDR_MAINFRAME 128
#define IDD_INSTALL_FRAME 138
#define IDD_UNINSTALL_FRAME 141
#define IDD_ASK_WIFI 154
// Templates of the install wizard's pages and of the licence box.
#define IDD_ONLY_USB 102
#define IDD_INSTALL_FOR_ALL 129
#define IDD_AGREEMENT 130
#define IDD_SEARCH_NET_PRINT 131
#define IDD_NET_PRINT_INFO 132
#define IDD_INSTALL 133
#define IDD_INSTALL_COMPLETE 134
#define IDD_WIFI_CONFIG 155

// The install wizard's steps (CDlg_MainManage::m_nStep).
enum WizardStep : int {
    WIZARD_STEP_USB_ONLY = 0,
    WIZARD_STEP_SELECT = 1,
    WIZARD_STEP_ASK_WIFI = 2,
    WIZARD_STEP_WIFI_CONFIG = 3,
    WIZARD_STEP_SEARCH = 4,
    WIZARD_STEP_NET_PRINTERS = 5,
    WIZARD_STEP_INSTALL = 6,
    WIZARD_STEP_COMPLETE = 7,
};
// CDlg_MainManage::m_nInstallMode: INSTALL_MODE_USB or INSTALL_MODE_NETWORK (InstallContext.h).
// Posted to the frame by the wireless configuration program when it is done.
inline constexpr UINT WM_WIFI_TOOL_DONE = 0x41B;

// One network printer chosen for installation.
struct SelectedPrinterRecord {
    WCHAR szQueueName[256];  // queue to create
    WCHAR szAddress[256];    // IPv4/IPv6 text or host name, as the port uses it
    WCHAR szPortName[256];   // "HNET" and three digits in discovery mode "1", else empty
};
static_assert(sizeof(SelectedPrinterRecord) == 1536);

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
// network search and the install engine share.
class CDlg_MainManage : public CDialog {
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
    int RelaunchWithLanguage(const WCHAR* languageKey);
    // Sizes this frame to the page's client size and shows the page at its origin.
    void ShowPageInHost(CWnd* page);

    // Show functions: the system menu's Close as the step wants it, the page
    // created on first use (the wireless set-up page anew each time), then
    // shown in the frame.  The caller sets m_nStep.
    void ShowFirstPage();
    void ShowSelectPage();
    void ShowWifiConfigPage();
    void ShowSearchPage();
    void ShowNetPrintersPage();
    void ShowInstallPage();
    void ShowCompletePage();

    void OpenUserGuide();
    void ShowLicence();
    // Fills m_vecFoundPrinters with the printers of m_szModel on the
    // network (on the pages' worker threads; Install/wizard/NetPages.cpp).
    void SearchNetworkPrinters();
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
    std::vector<ModelRecord> m_vecModels;
    int m_nStep = WIZARD_STEP_SELECT;
    WCHAR m_szLanguage[256] = {};
    WCHAR m_szLangSuffix[256] = {};
    WCHAR m_szProgramFiles[260] = {};
    WCHAR m_szModel[260] = {};
    WCHAR m_szUsbPort[260] = {};
    int m_bPcWifiConnected = 0;
    int m_nInstallMode = INSTALL_MODE_USB;
    int m_bUsbPrinterFound = 0;
    std::vector<NetPrinterRecord> m_vecFoundPrinters;
    std::vector<SelectedPrinterRecord> m_vecSelectedPrinters;
    HMODULE m_hLangDll = nullptr;
    HMODULE m_hBitmapDll = nullptr;
    int m_bUseBitmapDll = 0;
    std::vector<LanguageEntry> m_vecLanguages;
    BYTE m_bLanguageLocked = 0;

    BOOL PreTranslateMessage(MSG* pMsg) override;
    // Ends the wizard's modal loop (the completion page's timer).
    using CDialog::OnOK;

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

// Shared by both frames.
void ShowPageInHostWindow(HWND host, HWND page);
// The start-up check (administrator, NT platform, and in the 32-bit build a
// 64-bit Windows) with the frame's own refusal texts; 1 when it may run.
int CheckFrameRunPrerequisites(HWND owner, UINT adminText, UINT bitnessText, const WCHAR* language);
// The frames' painting: the icon centred while minimised, else the default.
void PaintFrame(CWnd* frame, HICON icon);
