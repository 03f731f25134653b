// The install wizard's frame as its pages see it: the page templates, the
// steps, what the pages share with the frame and the calls that take the
// wizard from page to page.  The frame (CDlg_MainManage, InstallFrame.h)
// implements it and creates the pages; the pages include only this header,
// so they never reach the frame's own file.
#pragma once

#include <vector>

#include "Install/common/SetupText.h"
#include "Install/discovery/NetDiscovery.h"
#include "Install/discovery/UsbDetect.h"
#include "Install/engine/InstallContext.h"
#include "platform/mfc/afxwin.h"

// Templates of the install wizard's pages and of the licence box.
#define IDD_ONLY_USB 102
#define IDD_INSTALL_FOR_ALL 129
#define IDD_AGREEMENT 130
#define IDD_SEARCH_NET_PRINT 131
#define IDD_NET_PRINT_INFO 132
#define IDD_INSTALL 133
#define IDD_INSTALL_COMPLETE 134
#define IDD_ASK_WIFI 154
#define IDD_WIFI_CONFIG 155

// The install wizard's steps (InstallNav::m_nStep).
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
// InstallNav::m_nInstallMode: INSTALL_MODE_USB or INSTALL_MODE_NETWORK (InstallContext.h).

// One network printer chosen for installation.
struct SelectedPrinterRecord {
    WCHAR szQueueName[256];  // queue to create
    WCHAR szAddress[256];    // IPv4/IPv6 text or host name, as the port uses it
    WCHAR szPortName[256];   // "HNET" and three digits in discovery mode "1", else empty
};
static_assert(sizeof(SelectedPrinterRecord) == 1536);

class InstallNav : public CDialog {
public:
    // Sizes the frame to the page's client size and shows the page at its origin.
    virtual void ShowPageInHost(CWnd* page) = 0;
    // Show functions: the system menu's Close as the step wants it, the page
    // created on first use (the wireless set-up page anew each time), then
    // shown in the frame.  The caller sets m_nStep.
    virtual void ShowSelectPage() = 0;
    virtual void ShowAskWifiPage() = 0;
    virtual void ShowWifiConfigPage() = 0;
    virtual void ShowSearchPage() = 0;
    virtual void ShowNetPrintersPage() = 0;
    virtual void ShowInstallPage() = 0;
    virtual void ShowCompletePage() = 0;

    virtual void OpenUserGuide() = 0;
    virtual void ShowLicence() = 0;
    // Starts the program again in another language (steps 0 and 1 only) and
    // ends this wizard; 1 when it relaunched.
    virtual int RelaunchWithLanguage(const WCHAR* languageKey) = 0;
    // The checks before an installation starts (1: go on); see the frame's
    // CheckBeforeInstall.
    virtual int CheckBeforeInstall() = 0;
    // Fills m_vecFoundPrinters with the printers of m_szModel on the
    // network (on the pages' worker threads; Install/wizard/NetPages.cpp).
    void SearchNetworkPrinters();
    // Ends the wizard's modal loop (the completion page's timer).
    using CDialog::OnOK;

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

protected:
    InstallNav(UINT templateId, CWnd* parent) : CDialog(templateId, parent) {}
};
