/*
 * Runs the network part of the wizard. The search page runs a network search on a worker thread
 * and moves to the printer page once the thread posts that it is done. The refresh box reruns that
 * search as a modal box from the printer page. The printer page lists the found printers or takes
 * a typed address, and turns the choice into SelectedPrinterRecord entries before the install
 * step. Every search goes through InstallNav::SearchNetworkPrinters, which fills the frame's
 * m_vecFoundPrinters, so each window joins its thread before it reads that list or goes away.
 */
#include "Install/wizard/NetPages.h"

#include "Install/common/QueueNames.h"
#include "Install/common/SetupText.h"
#include "Install/engine/TcpPorts.h"

namespace {

// Read at each search; empty means DefaultSearchOps, so SetNetworkSearchOps changes the operations
// of every later search on every page.
std::function<SearchOps()> g_makeSearchOps;

// Page pictures and skins come from the bitmap library when the frame uses
// it; the language library is the resource module afterwards.
template <class Load>
void WithPageResources(InstallNav* frame, Load load) {
    if (frame->m_bUseBitmapDll) AfxSetResourceHandle(frame->m_hBitmapDll);
    load();
    AfxSetResourceHandle(frame->m_hLangDll);
}

void JoinThread(HANDLE& thread) {
    if (!thread) return;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    thread = nullptr;
}

bool AllDigits(const std::u16string& text, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
        if (text[i] < u'0' || text[i] > u'9') return false;
    // An empty range does not count as all digits: the loop finds nothing wrong, but to > from is
    // false.
    return to > from;
}

// One to three digits without a leading zero, at most 255; at least 1 when
// `first`.
bool DottedNumber(const std::u16string& text, size_t from, size_t to, bool first) {
    // "192" passes, while "01" and "256" fail; "0" fails only as the first part.
    const size_t n = to - from;
    if (n < 1 || n > 3 || !AllDigits(text, from, to)) return false;
    if (n > 1 && text[from] == u'0') return false;
    int value = 0;
    for (size_t i = from; i < to; ++i) value = value * 10 + (text[i] - u'0');
    return value <= 255 && (!first || value >= 1);
}

bool DottedIpv4(const std::u16string& text) {
    size_t start = 0;
    for (int part = 0; part < 4; ++part) {
        size_t dot = text.find(u'.', start);
        // The first three parts must be followed by a dot and the last by none. "1.2.3" fails at
        // part 2, which finds no dot, and "1.2.3.4.5" fails at part 3, which finds one.
        if ((part < 3) != (dot != std::u16string::npos)) return false;
        size_t end = part < 3 ? dot : text.size();
        if (!DottedNumber(text, start, end, part == 0)) return false;
        // The next part starts after the dot; after the last part, start passes the end, but the
        // loop is over by then.
        start = end + 1;
    }
    return true;
}

bool ShortName(const std::u16string& text) {
    // Only letters, digits and hyphens up to 15 characters pass, so any text with a dot fails
    // here.
    if (text.empty() || text.size() > 15) return false;
    for (char16_t c : text)
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-'))
            return false;
    return true;
}

}  // namespace

void SetNetworkSearchOps(std::function<SearchOps()> make) { g_makeSearchOps = std::move(make); }

// The search writes straight into the frame's list; each window reads that list only after its
// thread has posted and been joined.
void InstallNav::SearchNetworkPrinters() {
    SearchNetworkPrintersFor(m_szModel, m_vecFoundPrinters, g_makeSearchOps ? g_makeSearchOps() : DefaultSearchOps());
}

bool TypedAddressAcceptable(const std::u16string& text) {
    if (text.empty()) return false;
    // The checks run in order. Digit-only text of up to 15 characters, such as "3232235777", is
    // refused before ShortName could accept it as a name, and the broadcast address is refused
    // before DottedIpv4 would pass it.
    if (text.size() <= 15 && AllDigits(text, 0, text.size())) return false;
    if (text == u"255.255.255.255") return false;
    if (DottedIpv4(text) || ShortName(text)) return true;
    // Whatever is left must be an IPv6 address.
    return IsIpv6Address(text.c_str()) != 0;
}

std::u16string NumberedPortName(const std::u16string& prefix, const std::u16string& next, int row) {
    // The next port text must end in a digit, or no name is made. Otherwise TrailingNumber's value
    // plus row is printed with at least three digits: a next number of 4 and row 2 give "006".
    if (next.empty() || next.back() < u'0' || next.back() > u'9') return {};
    WCHAR digits[32];
    swprintf16(digits, 32, u"%.3lld", TrailingNumber(next) + row);
    return prefix + digits;
}

// ---- the search page ----

BEGIN_MESSAGE_MAP(CDlg_SearchNetPrint, CWizardPage)
    ON_WM_TIMER()
    ON_MESSAGE(WM_WORKER_NOTIFY, OnSearchDone)
    AFX_MSG_ENTRY(WM_SHOWWINDOW, 0, 0, 0, self->OnShowWindow(static_cast<BOOL>(wParam), static_cast<UINT>(lParam)))
    ON_WM_ERASEBKGND()
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CDlg_SearchNetPrint::CDlg_SearchNetPrint(InstallNav* frame)
    : CWizardPage(IDD_SEARCH_NET_PRINT, frame), m_pFrame(frame) {
    // Black text for the search label.
    m_ctlText.m_crTextColor = 0;
    m_ctlText.m_crBackColor = 0xFFFFFFFF;
}

// The search reads the frame: the page waits for it before it goes.
CDlg_SearchNetPrint::~CDlg_SearchNetPrint() {
    // Set before the join, so a thread still in its pause stops within one 100 ms slice; a search
    // already under way is waited for in full.
    m_bClosing = true;
    JoinSearch();
    m_bmpBack.DeleteObject();
}

void CDlg_SearchNetPrint::JoinSearch() { JoinThread(m_hSearchThread); }

void CDlg_SearchNetPrint::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_SEARCH_PROGRESS, m_ctlProgress);
    DDX_Control(pDX, IDC_SEARCH_TEXT, m_ctlText);
}

BOOL CDlg_SearchNetPrint::OnInitDialog() {
    CDialog::OnInitDialog();
    WithPageResources(m_pFrame, [&] {
        m_bmpBack.DeleteObject();
        m_bmpBack.LoadBitmap(IDB_SEARCH_BACK);
    });
    const ControlText texts[] = {{&m_ctlText, 186}};
    SetControlTexts(texts, 1);
    m_nTimerId = SetTimer(SEARCH_TIMER_ID, SEARCH_TIMER_MS, nullptr);
    m_ctlProgress.SetRange(0, 100);
    m_ctlProgress.SetStep(1);
    return TRUE;
}

void CDlg_SearchNetPrint::OnShowWindow(BOOL bShow, UINT) {
    if (!bShow) return;
    // Each showing puts the bar back at 0, although m_nProgress keeps counting from where it was.
    m_ctlProgress.SetPos(0);
    // A search still running from an earlier showing goes on and ends this
    // showing too: two searches would fill the one list at once.
    if (m_hSearchThread && WaitForSingleObject(m_hSearchThread, 0) == WAIT_TIMEOUT) return;
    // An earlier finished thread is joined and its handle closed before a new thread takes the
    // handle.
    JoinSearch();
    m_hSearchThread = CreateThread(nullptr, 0, SearchThreadProc, this, 0, nullptr);
}

DWORD WINAPI CDlg_SearchNetPrint::SearchThreadProc(LPVOID param) {
    auto* page = static_cast<CDlg_SearchNetPrint*>(param);
    if (!page) return 1;
    // The pause, in slices so that a page going away need not wait for it.
    for (DWORD waited = 0; waited < SEARCH_PAUSE_MS; waited += 100) {
        // Because the pause is checked in 100 ms slices, it is rounded up to whole slices.
        if (page->m_bClosing) return 0;
        Sleep(100);
    }
    // m_bClosing is not checked after the pause, so once the search has started it runs to its
    // end.
    page->m_pFrame->SearchNetworkPrinters();
    // The result is already in the frame's list; this message only tells the page that the thread
    // is done.
    PostMessageW(page->m_hWnd, WM_WORKER_NOTIFY, SEARCH_NOTIFY_DONE, 0);
    return 0;
}

// The bar runs 10, 20, ... 100, 0, 10, ... for as long as the page lives.
void CDlg_SearchNetPrint::OnTimer(UINT_PTR) {
    m_nProgress += 10;
    // m_nProgress keeps growing; the modulo shows 110 as 0 and 120 as 10.
    m_ctlProgress.SetPos(m_nProgress % 110);
}

LRESULT CDlg_SearchNetPrint::OnSearchDone(WPARAM wParam, LPARAM) {
    // Other codes on this message are ignored.
    if (wParam != SEARCH_NOTIFY_DONE) return 0;
    // Joined before the page hides, so the handle is closed and the next showing starts a fresh
    // search.
    JoinSearch();
    ShowWindow(SW_HIDE);
    m_pFrame->m_nStep = WIZARD_STEP_NET_PRINTERS;
    m_pFrame->ShowWindow(SW_HIDE);
    Sleep(1);
    m_pFrame->ShowWindow(SW_SHOW);
    m_pFrame->ShowNetPrintersPage();
    return 0;
}

// ---- the refresh box ----

BEGIN_MESSAGE_MAP(CDlg_Fresh, CDialog)
    ON_MESSAGE(WM_REFRESH_DONE, OnRefreshDone)
END_MESSAGE_MAP()

CDlg_Fresh::CDlg_Fresh(InstallNav* frame) : CDialog(IDD_REFRESH_BOX, frame), m_pFrame(frame) {}

// Waits for a refresh still running, because that thread reaches the frame through the box.
CDlg_Fresh::~CDlg_Fresh() { JoinRefresh(); }

void CDlg_Fresh::JoinRefresh() { JoinThread(m_hRefreshThread); }

BOOL CDlg_Fresh::PreTranslateMessage(MSG* pMsg) { return SharedPageFilter(this, pMsg); }

BOOL CDlg_Fresh::OnInitDialog() {
    CDialog::OnInitDialog();
    // The box's text in the wizard's language.
    WCHAR text[1024] = {};
    // The text is set only when the string loads; otherwise the template's text stays.
    if (LoadResString(186, text) > 0) SetDlgItemTextW(m_hWnd, IDC_REFRESH_TEXT, text);
    // The box is reused for every refresh, so the handle from an earlier run is closed before a
    // new thread is created.
    JoinRefresh();
    m_hRefreshThread = CreateThread(nullptr, 0, RefreshThreadProc, this, 0, nullptr);
    return TRUE;
}

DWORD WINAPI CDlg_Fresh::RefreshThreadProc(LPVOID param) {
    auto* box = static_cast<CDlg_Fresh*>(param);
    if (!box) return 1;
    box->m_pFrame->SearchNetworkPrinters();
    // Posts to the box's window; OnRefreshDone then joins the thread and closes the box.
    PostMessageW(box->m_hWnd, WM_REFRESH_DONE, 0, 0);
    return 0;
}

LRESULT CDlg_Fresh::OnRefreshDone(WPARAM, LPARAM) {
    // The thread has already posted, so the join returns once the thread has returned, and the
    // handle becomes null.
    JoinRefresh();
    CDialog::OnOK();
    return 0;
}

// The box ends only when its search is done.
void CDlg_Fresh::OnOK() {
    if (!m_hRefreshThread) CDialog::OnOK();
}

void CDlg_Fresh::OnCancel() {
    // Escape and the close command are held back in the same way while the thread handle is set.
    if (!m_hRefreshThread) CDialog::OnCancel();
}

// ---- the network printer page ----

BEGIN_MESSAGE_MAP(CDlg_NetPrintInfo, CDialog)
    ON_BN_CLICKED(IDC_NET_EXIT, OnBnClickedExit)
    ON_BN_CLICKED(IDC_NET_NEXT, OnBnClickedNext)
    ON_BN_CLICKED(IDC_NET_BACK, OnBnClickedBack)
    ON_BN_CLICKED(IDC_NET_RADIO_FOUND, OnBnClickedSourceRadio)
    ON_BN_CLICKED(IDC_NET_RADIO_ADDRESS, OnBnClickedSourceRadio)
    ON_BN_CLICKED(IDC_NET_REFRESH, OnBnClickedRefresh)
    ON_NOTIFY(NM_CUSTOMDRAW, IDC_NET_LIST, OnNMCustomdrawList)
    AFX_MSG_ENTRY(WM_SHOWWINDOW, 0, 0, 0, self->OnShowWindow(static_cast<BOOL>(wParam), static_cast<UINT>(lParam)))
    ON_WM_ERASEBKGND()
    ON_WM_CTLCOLOR()
    ON_EN_CHANGE(IDC_NET_ADDRESS, OnEnChangeAddress)
END_MESSAGE_MAP()

CDlg_NetPrintInfo::CDlg_NetPrintInfo(InstallNav* frame)
    : CDialog(IDD_NET_PRINT_INFO, frame), m_pFrame(frame), m_dlgFresh(frame) {}

CDlg_NetPrintInfo::~CDlg_NetPrintInfo() { m_bmpBack.DeleteObject(); }

void CDlg_NetPrintInfo::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_NET_LIST, m_list);
    DDX_Control(pDX, IDC_NET_RADIO_FOUND, m_rdoFound);
    DDX_Control(pDX, IDC_NET_RADIO_ADDRESS, m_rdoAddress);
    DDX_Control(pDX, IDC_NET_BY_HOST_NAME, m_chkByHostName);
    DDX_Control(pDX, IDC_NET_ADDRESS, m_edtAddress);
    DDX_Control(pDX, IDC_NET_REFRESH, m_btnRefresh);
    DDX_Control(pDX, IDC_NET_NEXT, m_btnNext);
    DDX_Control(pDX, IDC_NET_BACK, m_btnBack);
    DDX_Control(pDX, IDC_NET_EXIT, m_btnExit);
    // Radio index 0 selects the found list and 1 a typed address; m_nSource decides which controls
    // are enabled.
    DDX_Radio(pDX, IDC_NET_RADIO_FOUND, m_nSource);
    // The host-name check box is exchanged by hand in both directions.
    if (pDX->m_bSaveAndValidate) m_bByHostName = m_chkByHostName.GetCheck() == BST_CHECKED ? 1 : 0;
    else m_chkByHostName.SetCheck(m_bByHostName ? BST_CHECKED : BST_UNCHECKED);
}

BOOL CDlg_NetPrintInfo::PreTranslateMessage(MSG* pMsg) {
    // Messages that the shared filter drops for this page's set are swallowed before normal dialog
    // handling.
    if (PageFilterDrops(pMsg, kNetPageFilterSet)) return TRUE;
    return CDialog::PreTranslateMessage(pMsg);
}

BOOL CDlg_NetPrintInfo::OnInitDialog() {
    CDialog::OnInitDialog();
    WithPageResources(m_pFrame, [&] {
        m_bmpBack.DeleteObject();
        m_bmpBack.LoadBitmap(IDB_NET_PRINTERS_BACK);
        for (CxSkinButton* b : {&m_btnRefresh, &m_btnNext, &m_btnBack, &m_btnExit}) b->LoadButtonBitmaps();
    });
    const ControlText texts[] = {{&m_rdoFound, 189},  {&m_rdoAddress, 190}, {&m_btnRefresh, 191},
                                 {&m_btnBack, 159},   {&m_btnNext, 158},    {&m_btnExit, 160},
                                 {&m_chkByHostName, 246}};
    SetControlTexts(texts, static_cast<int>(std::size(texts)));
    // Each column's heading string id and starting width, for the name, address and printer name.
    const std::pair<UINT, int> columns[] = {{194, 170}, {195, 90}, {245, 95}};
    for (int c = 0; c < 3; ++c) {
        WCHAR heading[1024] = {};
        LoadResString(columns[c].first, heading);
        m_list.InsertColumn(c, heading, LVCFMT_LEFT, columns[c].second);
    }
    // The printer name takes the room the other columns leave, so that the
    // list's whole width is used.
    RECT client{};
    ::GetClientRect(m_list.GetSafeHwnd(), &client);
    // With a client width of 500, 500 - 90 - 95 = 315, which is wider than 170, so column 0
    // becomes 315; a narrower list keeps 170.
    const int rest = client.right - columns[1].second - columns[2].second;
    if (rest > columns[0].second) m_list.SetColumnWidth(0, rest);
    // Runs after the columns exist, since InitLinkList reads item 0's position and the list font.
    m_list.InitLinkList();
    // Custom draw is ignored until this is set.
    m_bDrawReady = 1;
    return TRUE;
}

void CDlg_NetPrintInfo::OnShowWindow(BOOL bShow, UINT) {
    if (!bShow) return;
    // Each showing starts with the found-list source selected.
    m_nSource = 0;
    UpdateData(FALSE);
    // The list is filled before UpdateSourceControls, so Next can be enabled from the new check
    // marks.
    FillPrinterList();
    UpdateSourceControls();
    m_edtAddress.SetWindowText(u"");
    m_bDrawReady = 1;
}

void CDlg_NetPrintInfo::FillPrinterList() {
    m_list.DeleteAllItems();
    const std::vector<NetPrinterRecord>& found = m_pFrame->m_vecFoundPrinters;
    for (size_t i = 0; i < found.size(); ++i) {
        const NetPrinterRecord& r = found[i];
        // Row i gets the name as a plain cell in column 0; a row that cannot be made is skipped.
        const int row = m_list.InsertItemWithLink(static_cast<int>(i), r.szName);
        if (row < 0) continue;
        if (IsIpv6Address(r.szAddress)) {
            m_list.SetItemTextWithLink(row, 1, r.szAddress, nullptr);
        } else {
            std::u16string url = u"http://" + std::u16string(r.szAddress);
            if (url.size() > 255) url.resize(255);
            m_list.SetItemTextWithLink(row, 1, r.szAddress, url.c_str());
        }
        m_list.SetItemTextWithLink(row, 2, r.szPrinterName, nullptr);
    }
    // The first record alone decides the host-name box for the whole list. With no printers it is
    // unchecked, it is hidden when the first printer sent no name, and otherwise it is checked
    // unless that printer's address is IPv6.
    if (found.empty()) {
        m_bByHostName = 0;
        m_chkByHostName.SetCheck(BST_UNCHECKED);
    } else if (found.front().szPrinterName[0] == 0) {
        m_chkByHostName.ShowWindow(SW_HIDE);
    } else {
        m_bByHostName = IsIpv6Address(found.front().szAddress) ? 0 : 1;
        m_chkByHostName.SetCheck(m_bByHostName ? BST_CHECKED : BST_UNCHECKED);
    }
    const int rows = m_list.GetItemCount();
    // The first row starts ticked, and Next is usable only when there is at least one row.
    if (rows > 0) m_list.SetCheck(0, TRUE);
    m_btnNext.EnableWindow(rows > 0);
}

bool CDlg_NetPrintInfo::AnyRowTicked() const {
    const int rows = m_list.GetItemCount();
    for (int i = 0; i < rows; ++i)
        if (m_list.GetCheck(i)) return true;
    return false;
}

void CDlg_NetPrintInfo::UpdateSourceControls() {
    // Reads the radio and the check box first, so the enabling below follows what the person
    // chose.
    UpdateData(TRUE);
    const bool list = m_nSource == 0;
    m_chkByHostName.EnableWindow(list);
    m_btnRefresh.EnableWindow(list);
    m_list.EnableWindow(list);
    m_edtAddress.EnableWindow(!list);
    // With the typed-address source, Next stays as the edit's change handler last set it.
    if (list) m_btnNext.EnableWindow(AnyRowTicked());
}

void CDlg_NetPrintInfo::OnBnClickedSourceRadio() { UpdateSourceControls(); }

void CDlg_NetPrintInfo::OnEnChangeAddress() {
    m_btnNext.EnableWindow(FALSE);
    // The limit is set on every change; the text is then read, and Next is enabled only for an
    // acceptable address.
    m_edtAddress.SetLimitText(NET_ADDRESS_LIMIT);
    const std::u16string text = m_edtAddress.GetWindowText();
    if (TypedAddressAcceptable(text)) m_btnNext.EnableWindow(TRUE);
}

void CDlg_NetPrintInfo::OnNMCustomdrawList(NMHDR* pNMHDR, LRESULT* pResult) {
    *pResult = CDRF_DODEFAULT;
    if (!m_bDrawReady || !pNMHDR) return;
    // Every list repaint recomputes Next from the ticks, which is how check-box changes reach the
    // button.
    if (m_nSource == 0) m_btnNext.EnableWindow(AnyRowTicked());
    auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(pNMHDR);
    const DWORD stage = cd->nmcd.dwDrawStage;
    // Asks for item and subitem notices, so each cell can get its own colour and font.
    if (stage == CDDS_PREPAINT || stage == CDDS_ITEMPREPAINT) {
        *pResult = CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYSUBITEMDRAW;
        if (stage == CDDS_ITEMPREPAINT && (cd->nmcd.uItemState & CDIS_HOT))
            m_list.HitTestLink(static_cast<int>(cd->nmcd.dwItemSpec));
        return;
    }
    // Only the per-cell stage is coloured; cells without an item keep the default look.
    if (stage != (CDDS_ITEMPREPAINT | CDDS_SUBITEM)) return;
    CLinkItem* item = m_list.GetLinkItem(static_cast<int>(cd->nmcd.dwItemSpec), cd->iSubItem);
    if (!item) return;
    cd->clrText = m_list.LinkColour(item);
    // The font is selected into the list's drawing context, and CDRF_NEWFONT tells the list that a
    // new font was chosen.
    if (CFont* font = m_list.LinkFont(item)) SelectObject(cd->nmcd.hdc, font->GetSafeHandle());
    *pResult = CDRF_NEWFONT;
}

void CDlg_NetPrintInfo::OnBnClickedRefresh() {
    // The rows are emptied before the box runs, because the box's search rewrites the frame list
    // they were filled from.
    m_list.DeleteAllItems();
    m_dlgFresh.DoModal();
    // Closes the box's thread handle whichever way the box ended.
    m_dlgFresh.JoinRefresh();
    FillPrinterList();
    // After a refresh that found nothing, a hint box with string 247 is shown.
    ShowFirewallHint();
}

void CDlg_NetPrintInfo::ShowFirewallHint() {
    if (m_list.GetItemCount() > 0) return;
    WCHAR text[1024] = {}, title[1024] = {};
    LoadResString(247, text);
    LoadResString(156, title);
    // The message box style follows the wizard's language.
    MessageBoxW(m_hWnd, text, title, MessageBoxTypeFor(MB_OK, m_pFrame->m_szLanguage));
}

bool CDlg_NetPrintInfo::AppendTickedRows(const std::u16string& mode) {
    const int rows = m_list.GetItemCount();
    std::u16string next;
    // Discovery mode "1" needs numbered ports, so the first name is checked before any row is
    // added. If it cannot be made, the click ends and no record is added.
    if (mode == u"1") {
        next = NextTcpPortNumber(u"HNET");
        if (NumberedPortName(u"HNET", next, 0).empty()) {
            OutputDebugStringW(u"no network port name can be made");
            return false;
        }
    }
    for (int i = 0; i < rows; ++i) {
        if (!m_list.GetCheck(i)) continue;
        SelectedPrinterRecord r{};
        // The name is read back from the row's first cell, up to 255 characters.
        wcsncpy_s16(r.szQueueName, 256, m_list.GetItemText(i, 0).c_str(), 255);
        // The printer's own name is taken as its address only when it is a
        // host name; anything else the network sent is not used as one.
        std::u16string address = m_list.GetItemText(i, 1);
        if (m_bByHostName) {
            const std::u16string name = m_list.GetItemText(i, 2);
            if (IsValidHostName(name.c_str())) address = name;
        }
        wcsncpy_s16(r.szAddress, 256, address.c_str(), 255);
        // Row index i, not a count of ticked rows, is added to the next number, so unticked rows
        // leave gaps: with a next number of 4 and rows 0 and 2 ticked, the names end in 004 and
        // 006. In other modes the port name stays empty from the zeroed record.
        if (mode == u"1") wcsncpy_s16(r.szPortName, 256, NumberedPortName(u"HNET", next, i).c_str(), 255);
        m_pFrame->m_vecSelectedPrinters.push_back(r);
    }
    return true;
}

void CDlg_NetPrintInfo::OnBnClickedNext() {
    UpdateData(TRUE);
    // The model's discovery mode decides whether port names are made.
    const std::u16string mode = ReadDiscoveryMode(m_pFrame->m_szModel);
    if (m_nSource == 1) {
        const std::u16string text = m_edtAddress.GetWindowText();
        std::u16string port;
        if (mode == u"1") {
            port = NextTcpPortNumber(u"HNET");
            // In mode "1", an empty next port ends the click with nothing chosen.
            if (port.empty()) {
                OutputDebugStringW(u"no network port name can be made");
                return;
            }
        }
        // A typed address replaces any earlier selection with one record, whose queue name
        // MakeUniquePrinterName makes from the model.
        m_pFrame->m_vecSelectedPrinters.clear();
        SelectedPrinterRecord r{};
        int counter = 0;
        wcsncpy_s16(r.szQueueName, 256, MakeUniquePrinterName(m_pFrame->m_szModel, counter).c_str(), 255);
        wcsncpy_s16(r.szAddress, 256, text.c_str(), 255);
        // Outside mode "1" the port is empty; in that mode it is the next port text itself, not a
        // NumberedPortName result.
        wcsncpy_s16(r.szPortName, 256, port.c_str(), 255);
        m_pFrame->m_vecSelectedPrinters.push_back(r);
    } else {
        // With an empty list, Next is disabled and the page stays.
        if (m_list.GetItemCount() == 0) {
            m_btnNext.EnableWindow(FALSE);
            return;
        }
        if (!AppendTickedRows(mode)) return;
    }
    // The install page takes the selection from the frame when it starts, so the records must be
    // complete before this.
    ShowWindow(SW_HIDE);
    m_pFrame->m_nStep = WIZARD_STEP_INSTALL;
    m_pFrame->ShowInstallPage();
}

void CDlg_NetPrintInfo::OnBnClickedBack() {
    ShowWindow(SW_HIDE);
    m_pFrame->m_nStep = WIZARD_STEP_SELECT;
    // Back goes to the select step, not to the search page.
    m_pFrame->ShowSelectPage();
}

// Posted, so the frame handles the close after this click has returned.
void CDlg_NetPrintInfo::OnBnClickedExit() { m_pFrame->PostMessage(WM_CLOSE); }

BOOL CDlg_NetPrintInfo::OnEraseBkgnd(CDC* pDC) { return PaintPageBackground(this, pDC, m_bmpBack); }

// The shared colouring, but the address edit keeps the default.
HBRUSH CDlg_NetPrintInfo::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    // The base brush is computed first, so the address edit can return it unchanged.
    HBRUSH brush = CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
    if (pWnd && pWnd->GetDlgCtrlID() == IDC_NET_ADDRESS) return brush;
    return SharedPageCtlColor(this, pDC, pWnd, nCtlColor, brush);
}
