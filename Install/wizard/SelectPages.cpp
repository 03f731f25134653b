/*
 * Runs the first wizard pages: one where the user picks language, printer model and connection
 * method, and a USB-only page with just language and licence. Both load their pictures through
 * WithPageResources, fill the language combo from the frame, and relaunch the frame when another
 * language is picked. Install first asks the frame's CheckBeforeInstall, then writes install mode
 * and step into the frame, hides the page and asks the frame to show the next one: the install
 * page for USB, otherwise the WLAN configuration, search or ask-WLAN page. The full page hides
 * connection radios a model's type rules out and resets the choice to USB on each model change.
 */
#include "Install/wizard/SelectPages.h"

#include <functional>

#include "Install/common/SetupConfig.h"
#include "Install/discovery/UsbDetect.h"
#include "Install/discovery/WlanCheck.h"

namespace {

// Loads page pictures from the bitmap library when the frame uses it; the
// language library is the resource module afterwards.
void WithPageResources(InstallNav* frame, const std::function<void()>& load) {
    // The resource handle ends on the language library whether or not the bitmap library was used,
    // so later string loads come from it.
    if (frame->m_bUseBitmapDll) AfxSetResourceHandle(frame->m_hBitmapDll);
    load();
    AfxSetResourceHandle(frame->m_hLangDll);
}

// The frame's languages by display name; the entry of the frame's language
// (exact key) selected, -1 for none; the combo disabled when locked.
void FillLanguageCombo(InstallNav* frame, CComboBox& combo, int& index) {
    OutputDebugStringW(frame->m_szLanguage);
    // Only the first entry whose key matches exactly is selected; with no match index stays -1,
    // SetCurSel(-1) leaves the combo empty, and RelaunchForSelection compares later picks against
    // that -1.
    index = -1;
    for (size_t i = 0; i < frame->m_vecLanguages.size(); ++i) {
        const LanguageEntry& e = frame->m_vecLanguages[i];
        combo.SendMessage(CB_INSERTSTRING, i, reinterpret_cast<LPARAM>(e.displayName.c_str()));
        if (index < 0 && e.key == frame->m_szLanguage) index = static_cast<int>(i);
    }
    combo.SetCurSel(index);
    // A locked language still shows in the combo but cannot be changed.
    if (frame->m_bLanguageLocked) combo.EnableWindow(FALSE);
}

// A box of the selection pages: string id titled with the product title,
// owned by the page, right to left for Arabic and Hebrew.
int PageBox(CDialog* page, InstallNav* frame, UINT id, UINT type) {
    WCHAR text[1024] = {}, title[1024] = {};
    LoadResString(id, text);
    // String 156 is the title of every box, whatever the text id.
    LoadResString(156, title);
    return MessageBoxW(page->GetSafeHwnd(), text, title, MessageBoxTypeFor(type, frame->m_szLanguage));
}

// The USB installation: with the model's printer connected at once, else
// after question 197 answered Yes.  False when the page stays.
bool GoOnWithUsb(CDialog* page, InstallNav* frame, bool connected) {
    // A connected model skips question 197; otherwise only a Yes answer goes on, and
    // m_bUsbPrinterFound records which of the two cases led here.
    if (!connected && PageBox(page, frame, 197, MB_YESNO) != IDYES) return false;
    frame->m_bUsbPrinterFound = connected ? 1 : 0;
    page->ShowWindow(SW_HIDE);
    frame->m_nInstallMode = INSTALL_MODE_USB;
    frame->m_nStep = WIZARD_STEP_INSTALL;
    frame->ShowInstallPage();
    return true;
}

bool ModelConnected(const WCHAR* model) {
    std::vector<UsbPrinterRecord> printers;
    FindUsbPrinterPorts(printers);
    // Every call enumerates the USB printers anew and needs an exact match of the model name.
    for (const UsbPrinterRecord& p : printers)
        if (std::u16string_view(p.szModel) == model) return true;
    return false;
}

void RelaunchForSelection(InstallNav* frame, CComboBox& combo, int& index) {
    int sel = combo.GetCurSel();
    // The stored index changes before the relaunch, and a selection outside the language list
    // (such as -1) is recorded without relaunching.
    if (sel == index) return;
    index = sel;
    if (sel >= 0 && static_cast<size_t>(sel) < frame->m_vecLanguages.size())
        frame->RelaunchWithLanguage(frame->m_vecLanguages[static_cast<size_t>(sel)].key.c_str());
}

}  // namespace

// ---- the selection page ----

BEGIN_MESSAGE_MAP(CDlg_InstallForAll, CDialog)
    ON_BN_CLICKED(IDC_INSTALL, OnBnClickedInstall)
    ON_NOTIFY(NM_CLICK, IDC_GUIDE_LINK, OnNMClickUserGuide)
    ON_CBN_SELCHANGE(IDC_MODEL_COMBO, OnCbnSelchangeModel)
    ON_CBN_SELCHANGE(IDC_LANGUAGE_COMBO, OnCbnSelchangeLanguage)
    ON_WM_ERASEBKGND()
    ON_NOTIFY(NM_CLICK, IDC_LICENCE_LINK, OnNMClickLicence)
    ON_WM_CTLCOLOR()
    ON_BN_CLICKED(IDC_AGREE, OnBnClickedAgree)
END_MESSAGE_MAP()

void CDlg_InstallForAll::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, 1039, m_ctlLanguageLabel);
    DDX_Control(dx, 1040, m_ctlPrinterLabel);
    DDX_Control(dx, 1041, m_ctlMethodLabel);
    DDX_Control(dx, IDC_LANGUAGE_COMBO, m_cmbLanguage);
    DDX_Control(dx, IDC_MODEL_COMBO, m_cmbModel);
    DDX_Control(dx, IDC_PICTURE_USB, m_picUsb);
    DDX_Control(dx, IDC_PICTURE_ONE_KEY, m_picOneKey);
    DDX_Control(dx, IDC_PICTURE_WIRED, m_picWired);
    DDX_Control(dx, IDC_PICTURE_WIRELESS, m_picWireless);
    DDX_Control(dx, IDC_RADIO_USB, m_rdoUsb);
    DDX_Control(dx, IDC_RADIO_ONE_KEY, m_rdoOneKey);
    DDX_Control(dx, IDC_RADIO_WIRED, m_rdoWired);
    DDX_Control(dx, IDC_RADIO_WIRELESS, m_rdoWireless);
    DDX_Control(dx, IDC_TEXT_USB, m_ctlUsbText);
    DDX_Control(dx, IDC_TEXT_ONE_KEY, m_ctlOneKeyText);
    DDX_Control(dx, IDC_TEXT_WIRED, m_ctlWiredText);
    DDX_Control(dx, IDC_TEXT_WIRELESS, m_ctlWirelessText);
    DDX_Control(dx, IDC_GUIDE_LINK, m_lnkGuide);
    DDX_Control(dx, IDC_LICENCE_LINK, m_lnkLicence);
    DDX_Control(dx, IDC_AGREE, m_chkAgree);
    DDX_Control(dx, IDC_INSTALL, m_btnInstall);
    // m_nConnection is the position of the ticked radio in the group that starts at IDC_RADIO_USB;
    // OnBnClickedInstall routes on it.
    DDX_Radio(dx, IDC_RADIO_USB, m_nConnection);
}

BOOL CDlg_InstallForAll::OnInitDialog() {
    // The base call runs DoDataExchange, so every control is bound before the bitmaps, combos and
    // texts below are set on it.
    CDialog::OnInitDialog();
    LoadPageBitmaps();
    InitSelections();
    SetPageTexts();
    // Set last, so the next static colour request captures the finished page once into memory.
    m_bCaptureBackground = 1;
    return TRUE;
}

void CDlg_InstallForAll::LoadPageBitmaps() {
    WithPageResources(m_pFrame, [&] {
        const std::pair<CBitmap*, std::pair<UINT, CStatic*>> pictures[] = {
            {&m_bmpUsb, {145, &m_picUsb}},
            {&m_bmpWired, {144, &m_picWired}},
            {&m_bmpWireless, {146, &m_picWireless}},
            {&m_bmpOneKey, {12010, &m_picOneKey}},
        };
        for (const auto& [bitmap, target] : pictures) {
            // Deleting first lets the load run again on an object that already holds a bitmap.
            bitmap->DeleteObject();
            bitmap->LoadBitmap(target.first);
            target.second->SetBitmap(*bitmap);
        }
        m_bmpBack.DeleteObject();
        m_bmpBack.LoadBitmap(148);
        m_btnInstall.LoadButtonBitmaps();
    });
}

void CDlg_InstallForAll::InitSelections() {
    FillLanguageCombo(m_pFrame, m_cmbLanguage, m_nLanguageIndex);
    for (size_t i = 0; i < m_pFrame->m_vecModels.size(); ++i)
        m_cmbModel.SendMessage(CB_INSERTSTRING, i, reinterpret_cast<LPARAM>(m_pFrame->m_vecModels[i].szModel));
    m_cmbModel.SetCurSel(0);
    // With no models GetCurSel gives -1, the value OnCbnSelchangeModel compares against.
    m_nModelIndex = m_cmbModel.GetCurSel();
    m_pFrame->m_bPcWifiConnected = QueryConnectedWlanProfile().empty() ? 0 : 1;
    UpdateConnectionOptions();
    // BM_SETCHECK sends no click notification, so the Install button's enabled state is not
    // recomputed here.
    m_chkAgree.SendMessage(BM_SETCHECK, BST_CHECKED);
}

void CDlg_InstallForAll::SetPageTexts() {
    const ControlText texts[] = {
        {&m_ctlLanguageLabel, 167}, {&m_ctlPrinterLabel, 163}, {&m_ctlMethodLabel, 224}, {&m_rdoUsb, 225},
        {&m_rdoOneKey, 254},        {&m_rdoWired, 227},        {&m_rdoWireless, 229},    {&m_ctlUsbText, 226},
        {&m_ctlOneKeyText, 253},    {&m_ctlWiredText, 228},    {&m_ctlWirelessText, 230}, {&m_lnkGuide, 184},
        {&m_lnkLicence, 179},       {&m_btnInstall, 165},
    };
    SetControlTexts(texts, static_cast<int>(std::size(texts)));
}

void CDlg_InstallForAll::SelectModel(const WCHAR* model) {
    if (!model) return;
    // A start index of -1 searches the whole list for an item beginning with the model name; when
    // none does the result is CB_ERR, the combo is cleared and m_nModelIndex becomes -1.
    int index = static_cast<int>(m_cmbModel.SendMessage(CB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(model)));
    m_nModelIndex = index;
    m_cmbModel.SetCurSel(index);
    UpdateConnectionOptions();
}

void CDlg_InstallForAll::UpdateConnectionOptions() {
    // Every model change puts the choice back on USB, which is always offered.
    m_nConnection = 0;
    int sel = m_cmbModel.GetCurSel();
    std::u16string model = sel >= 0 ? m_cmbModel.GetLBText(sel) : std::u16string();
    bool wired = true, wireless = true;
    // The first record named like the selected model with type "1", "2" or "4" ends the search:
    // "1" hides wired and wireless, "2" hides wireless, "4" hides wired; records of other types
    // are passed over. Example: a model of type "2" leaves only the USB and wired radios.
    for (const ModelRecord& m : m_pFrame->m_vecModels) {
        if (model != m.szModel) continue;
        std::u16string_view type(m.szType);
        if (type == u"1") {
            wired = wireless = false;
            break;
        }
        if (type == u"2") {
            wireless = false;
            break;
        }
        if (type == u"4") {
            wired = false;
            break;
        }
    }
    m_rdoUsb.ShowWindow(SW_SHOW);
    m_ctlUsbText.ShowWindow(SW_SHOW);
    m_rdoWired.ShowWindow(wired ? SW_SHOW : SW_HIDE);
    m_ctlWiredText.ShowWindow(wired ? SW_SHOW : SW_HIDE);
    m_rdoWireless.ShowWindow(wireless ? SW_SHOW : SW_HIDE);
    m_ctlWirelessText.ShowWindow(wireless ? SW_SHOW : SW_HIDE);
    // The pictures and the one-key radio and text are hidden whatever the model.
    for (CWnd* hidden : {static_cast<CWnd*>(&m_picUsb), static_cast<CWnd*>(&m_picWired),
                         static_cast<CWnd*>(&m_picWireless), static_cast<CWnd*>(&m_picOneKey),
                         static_cast<CWnd*>(&m_rdoOneKey), static_cast<CWnd*>(&m_ctlOneKeyText)})
        hidden->ShowWindow(SW_HIDE);
    // Pushes m_nConnection = 0 back into the radios so USB shows ticked.
    UpdateData(FALSE);
}

void CDlg_InstallForAll::OnCbnSelchangeModel() {
    int sel = m_cmbModel.GetCurSel();
    // A repeat of the current selection changes nothing, so the user's radio choice survives.
    if (sel == m_nModelIndex) return;
    m_nModelIndex = sel;
    UpdateConnectionOptions();
}

void CDlg_InstallForAll::OnCbnSelchangeLanguage() { RelaunchForSelection(m_pFrame, m_cmbLanguage, m_nLanguageIndex); }

void CDlg_InstallForAll::OnBnClickedAgree() { m_btnInstall.EnableWindow(m_chkAgree.GetCheck() == BST_CHECKED); }

void CDlg_InstallForAll::OnNMClickUserGuide(NMHDR*, LRESULT* result) {
    m_pFrame->OpenUserGuide();
    *result = 0;
}

void CDlg_InstallForAll::OnNMClickLicence(NMHDR*, LRESULT* result) {
    m_pFrame->ShowLicence();
    *result = 0;
}

void CDlg_InstallForAll::OnBnClickedInstall() {
    // Reads the ticked radio into m_nConnection before it is routed below.
    UpdateData(TRUE);
    // At most 199 characters of the combo text go into the frame's 260-character model buffer.
    wcsncpy_s16(m_pFrame->m_szModel, 260, m_cmbModel.GetWindowText().c_str(), 199);
    if (!m_pFrame->CheckBeforeInstall()) return;
    // Cleared before routing; only GoOnWithUsb sets it again.
    m_pFrame->m_bUsbPrinterFound = 0;
    // USB detection and the WLAN check are redone at each click, so a printer plugged in or a
    // network joined since the page opened counts.
    const bool connected = ModelConnected(m_pFrame->m_szModel);
    m_pFrame->m_bPcWifiConnected = QueryConnectedWlanProfile().empty() ? 0 : 1;
    switch (m_nConnection) {
    case 0: GoOnWithUsb(this, m_pFrame, connected); return;
    case 1:
        // This path needs the model on USB and the computer on a WLAN; either missing shows its
        // message box and keeps the page.
        if (!connected) {
            PageBox(this, m_pFrame, 250, MB_OK);
            return;
        }
        if (!m_pFrame->m_bPcWifiConnected) {
            PageBox(this, m_pFrame, 251, MB_OK);
            return;
        }
        ShowWindow(SW_HIDE);
        m_pFrame->m_nInstallMode = INSTALL_MODE_NETWORK;
        m_pFrame->m_nStep = WIZARD_STEP_WIFI_CONFIG;
        m_pFrame->ShowWifiConfigPage();
        return;
    case 2:
        OutputDebugStringW(u"Checking the network");
        ShowWindow(SW_HIDE);
        m_pFrame->m_nInstallMode = INSTALL_MODE_NETWORK;
        m_pFrame->m_nStep = WIZARD_STEP_SEARCH;
        m_pFrame->ShowSearchPage();
        return;
    default:
        ShowWindow(SW_HIDE);
        m_pFrame->m_nInstallMode = INSTALL_MODE_NETWORK;
        m_pFrame->m_nStep = WIZARD_STEP_ASK_WIFI;
        m_pFrame->ShowAskWifiPage();
        return;
    }
}

BOOL CDlg_InstallForAll::OnEraseBkgnd(CDC* dc) {
    // Unlike the USB-only page, the default erase runs before the picture is painted over it.
    Default();
    return PaintPageBackground(this, dc, m_bmpBack);
}

HBRUSH CDlg_InstallForAll::OnCtlColor(CDC* dc, CWnd* control, UINT type) {
    HBRUSH brush = CWnd::OnCtlColor(dc, control, type);
    // The language combo keeps the default colours; every other static gets the page's picture
    // behind it.
    if (type != CTLCOLOR_STATIC || !control || !dc || control->GetDlgCtrlID() == IDC_LANGUAGE_COMBO) return brush;
    dc->SetBkMode(TRANSPARENT);
    if (m_bCaptureBackground) {
        // The page's picture is read once; later requests copy from memory.
        RECT client{};
        GetClientRect(&client);
        CClientDC pageDc(this);
        if (!m_dcBackground.GetSafeHdc()) m_dcBackground.CreateCompatibleDC(&pageDc);
        m_bmpCapture.DeleteObject();
        // The capture covers the whole client area, so any control's rectangle can be read from it
        // later.
        m_bmpCapture.CreateCompatibleBitmap(&pageDc, client.right, client.bottom);
        m_dcBackground.SelectObject(&m_bmpCapture);
        m_dcBackground.BitBlt(0, 0, client.right, client.bottom, &pageDc, 0, 0, SRCCOPY);
        m_bCaptureBackground = 0;
    }
    RECT r{};
    control->GetWindowRect(&r);
    ScreenToClient(&r);
    // The control's rectangle in page coordinates picks the part of the capture copied to the
    // control's origin.
    dc->BitBlt(0, 0, r.right - r.left, r.bottom - r.top, &m_dcBackground, r.left, r.top, SRCCOPY);
    return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
}

BOOL CDlg_InstallForAll::PreTranslateMessage(MSG* m) {
    // This page drops more than the shared set: the arrow keys and 18 and 80 as well.
    if (PageFilterDrops(m, {3, 18, 32, 37, 38, 39, 40, 45, 80, 109, 115})) return TRUE;
    return CDialog::PreTranslateMessage(m);
}

// ---- the USB-only page ----

BEGIN_MESSAGE_MAP(COnlyUsbInsatllDlg, CDialog)
    ON_BN_CLICKED(IDC_INSTALL, OnBnClickedInstall)
    ON_BN_CLICKED(IDC_AGREE, OnBnClickedAgree)
    ON_NOTIFY(NM_CLICK, IDC_GUIDE_LINK, OnNMClickUserGuide)
    ON_NOTIFY(NM_CLICK, IDC_LICENCE_LINK_USB, OnNMClickLicence)
    ON_WM_ERASEBKGND()
    ON_WM_CTLCOLOR()
    ON_CBN_SELCHANGE(IDC_LANGUAGE_COMBO, OnCbnSelchangeLanguage)
END_MESSAGE_MAP()

void COnlyUsbInsatllDlg::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, IDC_LANGUAGE_COMBO, m_cmbLanguage);
    DDX_Control(dx, IDC_AGREE, m_chkAgree);
    DDX_Control(dx, IDC_INSTALL, m_btnInstall);
    DDX_Control(dx, 1001, m_ctlLanguageLabel);
    DDX_Control(dx, IDC_GUIDE_LINK, m_lnkGuide);
    DDX_Control(dx, IDC_LICENCE_LINK_USB, m_lnkLicence);
}

BOOL COnlyUsbInsatllDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    WithPageResources(m_pFrame, [&] {
        m_bmpBack.DeleteObject();
        m_bmpBack.LoadBitmap(147);
        m_btnInstall.LoadButtonBitmaps();
    });
    FillLanguageCombo(m_pFrame, m_cmbLanguage, m_nLanguageIndex);
    const ControlText texts[] = {{&m_ctlLanguageLabel, 167}, {&m_lnkGuide, 184}, {&m_lnkLicence, 179}, {&m_btnInstall, 165}};
    SetControlTexts(texts, static_cast<int>(std::size(texts)));
    m_chkAgree.SendMessage(BM_SETCHECK, BST_CHECKED);
    return TRUE;
}

void COnlyUsbInsatllDlg::OnBnClickedInstall() {
    // The model is whatever the frame already holds in m_szModel; this page does not write it.
    if (!m_pFrame->CheckBeforeInstall()) return;
    m_pFrame->m_bUsbPrinterFound = 0;
    GoOnWithUsb(this, m_pFrame, ModelConnected(m_pFrame->m_szModel));
}

void COnlyUsbInsatllDlg::OnBnClickedAgree() { m_btnInstall.EnableWindow(m_chkAgree.GetCheck() == BST_CHECKED); }

void COnlyUsbInsatllDlg::OnNMClickUserGuide(NMHDR*, LRESULT* result) {
    m_pFrame->OpenUserGuide();
    *result = 0;
}

void COnlyUsbInsatllDlg::OnNMClickLicence(NMHDR*, LRESULT* result) {
    m_pFrame->ShowLicence();
    *result = 0;
}

void COnlyUsbInsatllDlg::OnCbnSelchangeLanguage() { RelaunchForSelection(m_pFrame, m_cmbLanguage, m_nLanguageIndex); }

BOOL COnlyUsbInsatllDlg::OnEraseBkgnd(CDC* dc) { return PaintPageBackground(this, dc, m_bmpBack); }

HBRUSH COnlyUsbInsatllDlg::OnCtlColor(CDC* dc, CWnd* control, UINT type) {
    // The shared handler copies the live page pixels on each request instead of a one-time
    // capture.
    return SharedPageCtlColor(this, dc, control, type, CWnd::OnCtlColor(dc, control, type));
}

BOOL COnlyUsbInsatllDlg::PreTranslateMessage(MSG* m) {
    // The shared set plus the arrow keys.
    if (PageFilterDrops(m, {3, 32, 37, 38, 39, 40, 45, 109, 115})) return TRUE;
    return CDialog::PreTranslateMessage(m);
}
