// The network search page (step 4), the network printer page (step 5) and
// the small box the printer page shows while it searches again.  The search
// itself runs on worker threads; the pages read the frame's list of found
// printers only after the thread's done message.
//
// The network pages (`Install/wizard/NetPages`, templates 131, 132 and 143 in `lang/page_net.rcs`):
// the search page `CDlg_SearchNetPrint` (step 4) starts a worker thread each time it is shown that
// pauses six seconds (in slices, so a page going away does not wait), runs the frame's
// `SearchNetworkPrinters` (`SearchNetworkPrintersFor` over `DefaultSearchOps`, or the operations
// tests set with `SetNetworkSearchOps`) and posts `WM_WORKER_NOTIFY`; the page joins the thread and
// shows the printer page. Its bar moves 10 a second and wraps after 100. The printer page
// `CDlg_NetPrintInfo` (step 5) lists the found printers in the link list (an IPv4 address links to
// the printer's web page), ticks the first, offers "install by host name" ticked for a named IPv4
// first printer and hides it for good after an unnamed one; Next follows the ticks at each drawing
// of the list, or the typed address (`TypedAddressAcceptable`, 48 characters). Next appends a
// record per ticked row (the printer's name is its address only when it is a valid host name, else
// the found address) or replaces the selection by the typed address; in discovery mode "1" the
// ports are numbered once from `NextTcpPortNumber` plus the row index (`NumberedPortName`, four
// digits past 999), and a port list that cannot be read keeps the page. Refresh runs the search
// again in the modal box `CDlg_Fresh`, which ends only when its search is done, then shows the
// firewall hint (right to left for Arabic and Hebrew) while the list stays empty.
// `scripts/setup-run.sh --net` runs the program beside two test printers in network namespaces
// (`qm-netns-printers`).
#pragma once

#include <atomic>
#include <functional>
#include <initializer_list>
#include <string>

#include "Install/engine/InstallContext.h"
#include "Install/wizard/LinkList.h"
#include "Install/discovery/NetDiscovery.h"
#include "Install/wizard/PageHandlers.h"
#include "Install/wizard/InstallNav.h"
#include "Install/wizard/SkinButton.h"
#include "platform/mfc/afxcmn.h"

#define IDD_REFRESH_BOX 143
#define IDB_SEARCH_BACK 147
#define IDB_NET_PRINTERS_BACK 153

// Search page.
#define IDC_SEARCH_PROGRESS 1017
#define IDC_SEARCH_TEXT 1018
#define SEARCH_TIMER_ID 1
#define SEARCH_TIMER_MS 1000
#define SEARCH_PAUSE_MS 6000
// Network printer page.
#define IDC_NET_BACK 1019
#define IDC_NET_NEXT 1020
#define IDC_NET_EXIT 1021
#define IDC_NET_REFRESH 1022
#define IDC_NET_LIST 1026
#define IDC_NET_RADIO_FOUND 1029
#define IDC_NET_RADIO_ADDRESS 1030
#define IDC_NET_BY_HOST_NAME 1053
#define IDC_NET_ADDRESS 1054
#define NET_ADDRESS_LIMIT 48
// Refresh box.
#define IDC_REFRESH_TEXT 1018

inline constexpr WPARAM SEARCH_NOTIFY_DONE = 0;
inline constexpr UINT WM_REFRESH_DONE = 0xB41;
// The network printer page's own filter set (the arrow keys instead of the
// shared set's 45, 109 and 115).
inline constexpr std::initializer_list<WPARAM> kNetPageFilterSet = {3, 32, 37, 38, 39, 40};

// The operations every search of the wizard uses (DefaultSearchOps when
// nullptr); tests set scripted ones.
void SetNetworkSearchOps(std::function<SearchOps()> make);

// How a typed address decides Next: true for a dotted IPv4 address (no
// leading zeros, first number 1 to 255; not 255.255.255.255), a name of 1 to
// 15 letters, digits and hyphens that is not all digits, or an IPv6 address.
bool TypedAddressAcceptable(const std::u16string& text);

// The port names of ticked rows in found-list mode: the prefix and the
// number of `next` (NextTcpPortNumber's result) plus the row index, at least
// three digits; empty when next holds no number.
std::u16string NumberedPortName(const std::u16string& prefix, const std::u16string& next, int row);

class CDlg_SearchNetPrint : public CWizardPage {
public:
    explicit CDlg_SearchNetPrint(InstallNav* frame);
    ~CDlg_SearchNetPrint() override;

    static DWORD WINAPI SearchThreadProc(LPVOID page);
    LRESULT OnSearchDone(WPARAM wParam, LPARAM lParam);
    void OnTimer(UINT_PTR nIDEvent);

    InstallNav* m_pFrame;
    HANDLE m_hSearchThread = nullptr;
    UINT_PTR m_nTimerId = 0;
    int m_nProgress = 0;
    // Set when the page goes away: a search still in its pause gives up.
    std::atomic<bool> m_bClosing{false};
    CProgressCtrl m_ctlProgress;
    CStaticTrans m_ctlText;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnShowWindow(BOOL bShow, UINT nStatus);
    DECLARE_MESSAGE_MAP()

private:
    void JoinSearch();
};

// The modal box of a refresh: it searches on its own thread and ends when
// the search is done (Enter and Esc do not end it earlier).
class CDlg_Fresh : public CDialog {
public:
    explicit CDlg_Fresh(InstallNav* frame);
    ~CDlg_Fresh() override;

    static DWORD WINAPI RefreshThreadProc(LPVOID box);
    LRESULT OnRefreshDone(WPARAM wParam, LPARAM lParam);
    // Waits for a search the box left running (a box ended from outside).
    void JoinRefresh();

    InstallNav* m_pFrame;
    HANDLE m_hRefreshThread = nullptr;

protected:
    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    DECLARE_MESSAGE_MAP()
};

class CDlg_NetPrintInfo : public CDialog {
public:
    explicit CDlg_NetPrintInfo(InstallNav* frame);
    ~CDlg_NetPrintInfo() override;

    void FillPrinterList();
    void UpdateSourceControls();
    void ShowFirewallHint();

    InstallNav* m_pFrame;
    int m_nSource = 0;  // 0 found list, 1 typed address
    int m_bByHostName = 0;
    int m_bDrawReady = 0;
    CDlg_Fresh m_dlgFresh;
    CListCtrlLink m_list;
    CButton m_rdoFound, m_rdoAddress, m_chkByHostName;
    CEdit m_edtAddress;
    CxSkinButton m_btnRefresh, m_btnNext, m_btnBack, m_btnExit;
    CBitmap m_bmpBack;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL OnInitDialog() override;
    void OnBnClickedExit();
    void OnBnClickedNext();
    void OnBnClickedBack();
    void OnBnClickedSourceRadio();
    void OnBnClickedRefresh();
    void OnNMCustomdrawList(NMHDR* pNMHDR, LRESULT* pResult);
    void OnShowWindow(BOOL bShow, UINT nStatus);
    BOOL OnEraseBkgnd(CDC* pDC);
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    void OnEnChangeAddress();
    DECLARE_MESSAGE_MAP()

private:
    bool AnyRowTicked() const;
    // The records of found-list mode; false (nothing added) when no port
    // name can be made.
    bool AppendTickedRows(const std::u16string& mode);
};
