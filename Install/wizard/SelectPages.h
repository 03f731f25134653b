// The selection page of step 1 (language, model, connection, licence and
// Install) and the USB-only page of step 0 (language, links and Install).
#pragma once

#include "Install/wizard/PageHandlers.h"
#include "Install/wizard/InstallNav.h"
#include "Install/wizard/SkinButton.h"
#include "platform/mfc/afxcmn.h"

// Control identifiers for the two selection pages; each of the four connections has a radio
// button, a text and a picture identifier.
#define IDC_LANGUAGE_COMBO 1000
#define IDC_AGREE 1003
#define IDC_LICENCE_LINK_USB 1004
#define IDC_INSTALL 1005
#define IDC_GUIDE_LINK 1008
#define IDC_MODEL_COMBO 1010
#define IDC_RADIO_USB 1011
#define IDC_RADIO_WIRED 1012
#define IDC_RADIO_WIRELESS 1013
#define IDC_RADIO_ONE_KEY 1014
#define IDC_TEXT_WIRELESS 1032
#define IDC_TEXT_WIRED 1033
#define IDC_TEXT_USB 1034
#define IDC_PICTURE_USB 1036
#define IDC_PICTURE_WIRED 1037
#define IDC_PICTURE_WIRELESS 1038
#define IDC_LICENCE_LINK 1042
#define IDC_TEXT_ONE_KEY 1043
#define IDC_PICTURE_ONE_KEY 1044

// The USB-only page, built from the IDD_ONLY_USB template with the wizard frame as its parent
// window; m_pFrame keeps that same frame so the page can reach the wizard.
class COnlyUsbInsatllDlg : public CDialog {
public:
    explicit COnlyUsbInsatllDlg(InstallNav* frame) : CDialog(IDD_ONLY_USB, frame), m_pFrame(frame) {}

    InstallNav* m_pFrame;
    CComboBox m_cmbLanguage;
    CButton m_chkAgree;
    CxSkinButton m_btnInstall;
    CStaticTrans m_ctlLanguageLabel;
    CLinkCtrl m_lnkGuide, m_lnkLicence;
    CBitmap m_bmpBack;
    // Starts at -1, the value a combo box reports (CB_ERR) when nothing is selected.
    int m_nLanguageIndex = -1;

    BOOL PreTranslateMessage(MSG* pMsg) override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnBnClickedInstall();
    void OnBnClickedAgree();
    void OnNMClickUserGuide(NMHDR*, LRESULT* pResult);
    void OnNMClickLicence(NMHDR*, LRESULT* pResult);
    void OnCbnSelchangeLanguage();
    BOOL OnEraseBkgnd(CDC* pDC);
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()
};

// The full selection page, built from the IDD_INSTALL_FOR_ALL template with the wizard frame as
// its parent window, which m_pFrame also keeps.
class CDlg_InstallForAll : public CDialog {
public:
    explicit CDlg_InstallForAll(InstallNav* frame) : CDialog(IDD_INSTALL_FOR_ALL, frame), m_pFrame(frame) {}

    // Selects the first model entry that begins with the name (case-blind)
    // and shows the connections the model offers; a null name does nothing.
    void SelectModel(const WCHAR* model);
    // The options the selected model offers, the USB option checked.
    void UpdateConnectionOptions();

    InstallNav* m_pFrame;
    CStaticTrans m_ctlLanguageLabel, m_ctlPrinterLabel, m_ctlMethodLabel;
    CComboBox m_cmbLanguage, m_cmbModel;
    // The pictures, the radio buttons and the texts are each declared in the order USB, one-key,
    // wired, wireless, the same order as the values 0 to 3 of m_nConnection.
    CStatic m_picUsb, m_picOneKey, m_picWired, m_picWireless;
    CButton m_rdoUsb, m_rdoOneKey, m_rdoWired, m_rdoWireless;
    CStaticTrans m_ctlUsbText;
    // Unlike the other three connection texts, the one-key text is a plain CStatic rather than a
    // CStaticTrans.
    CStatic m_ctlOneKeyText;
    CStaticTrans m_ctlWiredText, m_ctlWirelessText;
    CLinkCtrl m_lnkGuide, m_lnkLicence;
    CButton m_chkAgree;
    CxSkinButton m_btnInstall;
    int m_nConnection = 0;  // 0 USB, 1 one-key wireless, 2 wired, 3 wireless
    int m_nLanguageIndex = -1;
    // Starts at 0, the first entry of the model combo box.
    int m_nModelIndex = 0;
    int m_bCaptureBackground = 0;
    CDC m_dcBackground;
    CBitmap m_bmpCapture;
    // One bitmap for the page background and one for each connection picture; m_bmpCapture and
    // m_dcBackground are separate from these.
    CBitmap m_bmpBack, m_bmpUsb, m_bmpWired, m_bmpWireless, m_bmpOneKey;

    BOOL PreTranslateMessage(MSG* pMsg) override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void LoadPageBitmaps();
    void InitSelections();
    void SetPageTexts();
    void OnBnClickedInstall();
    void OnBnClickedAgree();
    void OnCbnSelchangeModel();
    void OnCbnSelchangeLanguage();
    void OnNMClickUserGuide(NMHDR*, LRESULT* pResult);
    void OnNMClickLicence(NMHDR*, LRESULT* pResult);
    BOOL OnEraseBkgnd(CDC* pDC);
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()
};
