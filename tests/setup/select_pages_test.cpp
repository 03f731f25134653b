// The selection page, the USB-only page, the licence box and the completion
// page inside the wizard: options per model type, the agree box, Install per
// connection, the language combo, the licence link and the timed end.
#include <fstream>

#include "Install/wizard/InstallPage.h"
#include "Install/wizard/LicenceCompletePages.h"
#include "Install/wizard/NetPages.h"
#include "Install/wizard/WifiPages.h"
#include "frame_fixture.h"
#include "platform/registry/registry.h"

using namespace winsim;

namespace {

// Fixture for the wizard's select, USB-only, licence and completion pages. It writes both INF
// files that Install checks for, and its TearDown undoes the registry failures and exit hook that
// single tests set, so no later test inherits them.
class SelectPagesTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        // The package's INF files are present, so Install goes on.
        WriteFile(u"C:\\Pkg\\QML740P.inf", "[Version]\r\n");
        // Both INF files must exist for Install to go on;
        // MissingInfEndsTheProgramBeforeAnythingChanges deletes the first one to make Install end
        // the program.
        WriteFile(u"C:\\Pkg\\Scanner\\x64\\QML740S.inf", "[Version]\r\n");
    }
    void TearDown() override {
        // Clears the failure injected by the completion test, and the exit hook that throws
        // ExitCalled, before the base fixture tears the machine down.
        Registry_ClearFailures();
        Process_SetExitHook(nullptr);
        FrameTest::TearDown();
    }
    // Replaces the configured models of the package's configuration.
    void SetModels(const std::string& models) {
        std::string path = Host(u"C:\\Pkg\\SetupCFG.xml");
        std::ifstream in(path);
        std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Finds the first <MODEL> and the first </MODEL> after it, so the replacement covers one
        // block only.
        const size_t open = xml.find("<MODEL>"), close = xml.find("</MODEL>", open);
        ASSERT_NE(open, std::string::npos);
        ASSERT_NE(close, std::string::npos);
        // The 8 is the length of "</MODEL>", so the span includes the closing tag; with open at
        // 100 and close at 150, 58 characters from 100 become the new block.
        xml.replace(open, close + 8 - open, "<MODEL>" + models + "</MODEL>");
        WriteFile(u"C:\\Pkg\\SetupCFG.xml", xml);
    }
    static HWND Item(CDialog* page, int id) { return ::GetDlgItem(page->GetSafeHwnd(), id); }
    // Reads WS_VISIBLE from the control's own style, so it reports the control's flag even while
    // its page is hidden.
    static bool Shown(CDialog* page, int id) { return (::GetWindowLongW(Item(page, id), GWL_STYLE) & WS_VISIBLE) != 0; }
    // Sends the notification a control sends its parent: the id in the low word, the code in the
    // high word and the control's handle as lParam.
    static void Command(CDialog* page, int id, WORD code) {
        ::SendMessageW(page->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(Item(page, id)));
    }
    // CB_SETCURSEL sent by a program raises no CBN_SELCHANGE, so the helper sends the notification
    // itself to make the page react as it would to a user's choice.
    static void ChooseModel(CDlg_InstallForAll* page, int index) {
        ::SendMessageW(Item(page, IDC_MODEL_COMBO), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        Command(page, IDC_MODEL_COMBO, CBN_SELCHANGE);
    }
};

TEST_F(SelectPagesTest, OptionsFollowTheModelType) {
    // The model list mixes all four types, a name whose type has no other model, and one name
    // listed twice with two different types.
    SetModels(R"(<Model_Info type="1">M-usb</Model_Info><Model_Info type="2">M-wired</Model_Info>)"
              R"(<Model_Info type="4">M-wireless</Model_Info><Model_Info type="3">M-other</Model_Info>)"
              R"(<Model_Info type="3">M-twice</Model_Info><Model_Info type="2">M-twice</Model_Info>)");
    Run([&](CDlg_MainManage& frame, HWND) {
        CDlg_InstallForAll* page = frame.m_pInstallForAllDlg;
        ASSERT_TRUE(page);
        // The cases read type 1 as USB only, type 2 as wired, type 4 as wireless and type 3 as
        // both. Index 4, the repeated name, expects the wired-only outcome, although that name is
        // listed first with type 3. An unlisted name shows both, and the last case returns to
        // index 0 to check that the options hide again.
        struct Case {
            int index;  // -1: a model name that is not in the list
            bool wired, wireless;
        } cases[] = {{1, true, false}, {2, false, true}, {0, false, false}, {3, true, true},
                     {4, true, false}, {-1, true, true}, {0, false, false}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.index);
            ::CheckRadioButton(page->GetSafeHwnd(), IDC_RADIO_USB, IDC_RADIO_WIRELESS, IDC_RADIO_WIRELESS);
            if (c.index >= 0) ChooseModel(page, c.index);
            else page->SelectModel(u"Unlisted");
            EXPECT_TRUE(Shown(page, IDC_RADIO_USB));
            EXPECT_TRUE(Shown(page, IDC_TEXT_USB));
            EXPECT_EQ(Shown(page, IDC_RADIO_WIRED), c.wired);
            EXPECT_EQ(Shown(page, IDC_TEXT_WIRED), c.wired);
            EXPECT_EQ(Shown(page, IDC_RADIO_WIRELESS), c.wireless);
            EXPECT_EQ(Shown(page, IDC_TEXT_WIRELESS), c.wireless);
            // The one-key option and every picture control stay hidden for every model type.
            for (int hidden : {IDC_RADIO_ONE_KEY, IDC_TEXT_ONE_KEY, IDC_PICTURE_USB, IDC_PICTURE_WIRED,
                               IDC_PICTURE_WIRELESS, IDC_PICTURE_ONE_KEY})
                EXPECT_FALSE(Shown(page, hidden)) << hidden;
            EXPECT_EQ(::SendMessageW(Item(page, IDC_RADIO_USB), BM_GETCHECK, 0, 0), BST_CHECKED);
            EXPECT_EQ(::SendMessageW(Item(page, IDC_RADIO_WIRELESS), BM_GETCHECK, 0, 0), BST_UNCHECKED);
        }
        // The texts of the page come from the language library.
        WCHAR text[256] = {};
        ::GetWindowTextW(Item(page, IDC_RADIO_USB), text, 256);
        // The radio's caption must equal the text that the fixture's String returns for id 225.
        EXPECT_EQ(std::u16string(text), String(225));
        // The agree box enables and disables Install.
        HWND agree = Item(page, IDC_AGREE);
        // The agree box starts checked. The first click unchecks it and disables Install, and the
        // second click enables Install again.
        EXPECT_EQ(::SendMessageW(agree, BM_GETCHECK, 0, 0), BST_CHECKED);
        Ui_MouseClick(agree);
        EXPECT_FALSE(::IsWindowEnabled(Item(page, IDC_INSTALL)));
        Ui_MouseClick(agree);
        EXPECT_TRUE(::IsWindowEnabled(Item(page, IDC_INSTALL)));
    });
}

TEST_F(SelectPagesTest, PageShowsItsPictureFromTheBitmapLibrary) {
    Run([&](CDlg_MainManage& frame, HWND) {
        ASSERT_TRUE(frame.m_bUseBitmapDll);
        CBitmap picture;
        AfxSetResourceHandle(frame.m_hBitmapDll);
        ASSERT_TRUE(picture.LoadBitmap(148));
        AfxSetResourceHandle(frame.m_hLangDll);
        HDC mem = CreateCompatibleDC(nullptr);
        // The bitmap has to be selected into a memory DC for GetPixel to read it. The old object
        // goes back before DeleteDC so that the bitmap is not left selected.
        HGDIOBJ old = SelectObject(mem, picture.GetSafeHandle());
        const COLORREF corner = GetPixel(mem, 0, 0) & 0xFFFFFF;
        SelectObject(mem, old);
        DeleteDC(mem);
        HDC dc = GetDC(frame.m_pInstallForAllDlg->GetSafeHwnd());
        // Both colours are masked to their low 24 bits before they are compared.
        EXPECT_EQ(GetPixel(dc, 0, 0) & 0xFFFFFF, corner);  // painted when first shown
        ReleaseDC(frame.m_pInstallForAllDlg->GetSafeHwnd(), dc);
    });
}

TEST_F(SelectPagesTest, InstallPerConnection) {
    struct Case {
        const char* name;
        int radio;
        bool plugged;
        int answer;  // to question 197; 0: none asked
        int step, mode, found;
        // Every case runs in English except the Arabic one, which checks that the question box
        // gets the right-to-left style flags.
        const WCHAR* language = u"English";
    } cases[] = {
        {"USB, printer connected", IDC_RADIO_USB, true, 0, WIZARD_STEP_INSTALL, INSTALL_MODE_USB, 1},
        {"USB, none, No", IDC_RADIO_USB, false, IDNO, WIZARD_STEP_SELECT, INSTALL_MODE_USB, 0},
        {"USB, none, Yes", IDC_RADIO_USB, false, IDYES, WIZARD_STEP_INSTALL, INSTALL_MODE_USB, 0},
        {"USB, none, No, Arabic", IDC_RADIO_USB, false, IDNO, WIZARD_STEP_SELECT, INSTALL_MODE_USB, 0, u"Arabic"},
        {"wired", IDC_RADIO_WIRED, false, 0, WIZARD_STEP_SEARCH, INSTALL_MODE_NETWORK, 0},
        {"wireless", IDC_RADIO_WIRELESS, true, 0, WIZARD_STEP_ASK_WIFI, INSTALL_MODE_NETWORK, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.plugged) {
            ASSERT_TRUE(UsbPrinter_Plug(kPrinterUsb, u"A", 1));
        }
        MessageBox_Clear();
        // The reply is scripted only when a question is expected. Without a question the recorded
        // boxes must stay empty.
        if (c.answer) MessageBox_Script({c.answer});
        Trace_Clear();
        Run(
            [&](CDlg_MainManage& frame, HWND) {
                CDlg_InstallForAll* page = frame.m_pInstallForAllDlg;
                ChooseModel(page, 0);  // QM-L740P
                Ui_MouseClick(Item(page, c.radio));
                Command(page, IDC_INSTALL, BN_CLICKED);
                EXPECT_EQ(std::u16string(frame.m_szModel), u"Vorna QM-L740P Series PCL6");
                EXPECT_EQ(frame.m_nStep, c.step);
                EXPECT_EQ(frame.m_nInstallMode, c.mode);
                EXPECT_EQ(frame.m_bUsbPrinterFound, c.found);
                // The select page must be hidden unless Install left the wizard on the select
                // step. For example, the USB case with no printer and answer No stays on it.
                EXPECT_EQ(page->IsWindowVisible() != FALSE, c.step == WIZARD_STEP_SELECT);
                const std::vector<MessageBoxRecord> boxes = MessageBox_Records();
                ASSERT_EQ(boxes.size(), c.answer ? 1u : 0u);
                if (c.answer) {
                    EXPECT_EQ(boxes[0].text, String(197));
                    EXPECT_EQ(boxes[0].caption, String(156));
                    EXPECT_EQ(boxes[0].owner, page->GetSafeHwnd());
                    // For the Arabic case the expected style is MB_YESNO with MB_RTLREADING and
                    // MB_RIGHT. Every other language expects plain MB_YESNO.
                    UINT rtl = std::u16string_view(c.language) == u"Arabic" ? MB_RTLREADING | MB_RIGHT : 0;
                    EXPECT_EQ(boxes[0].style, static_cast<UINT>(MB_YESNO | rtl));
                }
                if (c.step == WIZARD_STEP_INSTALL) {
                    EXPECT_TRUE(frame.m_pInstallDlg && frame.m_pInstallDlg->IsWindowVisible());
                }
                if (c.step == WIZARD_STEP_SEARCH) {
                    EXPECT_TRUE(frame.m_pSearchDlg && frame.m_pSearchDlg->IsWindowVisible());
                    const std::vector<std::string> trace = Trace_Lines();
                    // The wired case must reach the search page and leave the "Checking the
                    // network" trace line.
                    EXPECT_NE(std::find(trace.begin(), trace.end(), "Checking the network"), trace.end());
                }
                if (c.step == WIZARD_STEP_ASK_WIFI) {
                    // The step-2 page is made once and shown again on the way back.
                    Dlg_AskShowWIFI* ask = frame.m_pAskWifiDlg;
                    ASSERT_TRUE(ask && ask->IsWindowVisible());
                    // Goes back from the Wi-Fi question to the select page and presses Install
                    // again. The frame must reuse the same Dlg_AskShowWIFI object and show it
                    // again.
                    ask->ShowWindow(SW_HIDE);
                    frame.m_nStep = WIZARD_STEP_SELECT;
                    frame.ShowSelectPage();
                    page->ShowWindow(SW_SHOW);
                    Command(page, IDC_INSTALL, BN_CLICKED);
                    EXPECT_EQ(frame.m_pAskWifiDlg, ask);
                    EXPECT_TRUE(ask->IsWindowVisible());
                }
            },
            c.language);
        UsbPrinter_DetachAll();
    }
}

TEST_F(SelectPagesTest, MissingInfEndsTheProgramBeforeAnythingChanges) {
    std::filesystem::remove(Host(u"C:\\Pkg\\QML740P.inf"));
    Process_SetExitHook([](UINT code) { throw ExitCalled{code}; });
    Run([&](CDlg_MainManage& frame, HWND) {
        UINT code = 0;
        try {
            Command(frame.m_pInstallForAllDlg, IDC_INSTALL, BN_CLICKED);
        } catch (const ExitCalled& e) {
            code = e.code;
        }
        EXPECT_EQ(code, 1u);
        // The step, the missing install page and the still-visible select page show that nothing
        // moved on before the exit.
        EXPECT_EQ(frame.m_nStep, WIZARD_STEP_SELECT);
        EXPECT_EQ(frame.m_pInstallDlg, nullptr);
        EXPECT_TRUE(frame.m_pInstallForAllDlg->IsWindowVisible());
    });
}

TEST_F(SelectPagesTest, UsbOnlyPageInstallsWithAndWithoutItsPrinter) {
    // The first run starts with the USB-only printer plugged in, so Install finds it and asks
    // nothing.
    UsbPrinterDevice* printer = UsbPrinter_Plug(kUsbOnlyUsb, u"U", 2);
    ASSERT_TRUE(printer);
    Run([&](CDlg_MainManage& frame, HWND) {
        ASSERT_TRUE(frame.m_pOnlyUsbDlg);
        Command(frame.m_pOnlyUsbDlg, IDC_INSTALL, BN_CLICKED);
        EXPECT_EQ(frame.m_nStep, WIZARD_STEP_INSTALL);
        EXPECT_EQ(frame.m_bUsbPrinterFound, 1);
        EXPECT_FALSE(frame.m_pOnlyUsbDlg->IsWindowVisible());
        EXPECT_TRUE(MessageBox_Records().empty());
    });
    // The No reply is scripted before the second run, and the printer is pulled inside it just
    // before Install. The question then keeps the wizard on the USB-only step with its page
    // showing.
    MessageBox_Script({IDNO});
    Run([&](CDlg_MainManage& frame, HWND) {
        ASSERT_TRUE(UsbPrinter_Unplug(printer));  // gone before Install
        Command(frame.m_pOnlyUsbDlg, IDC_INSTALL, BN_CLICKED);
        EXPECT_EQ(frame.m_nStep, WIZARD_STEP_USB_ONLY);
        ASSERT_EQ(MessageBox_Records().size(), 1u);
        EXPECT_EQ(MessageBox_Records()[0].text, String(197));
        EXPECT_TRUE(frame.m_pOnlyUsbDlg->IsWindowVisible());
    });
}

TEST_F(SelectPagesTest, LanguageCombo) {
    Run([&](CDlg_MainManage& frame, HWND h) {
        CDlg_InstallForAll* page = frame.m_pInstallForAllDlg;
        HWND combo = Item(page, IDC_LANGUAGE_COMBO);
        ASSERT_EQ(::SendMessageW(combo, CB_GETCOUNT, 0, 0), 3);
        const int current = static_cast<int>(::SendMessageW(combo, CB_GETCURSEL, 0, 0));
        ASSERT_GE(current, 0);
        EXPECT_EQ(frame.m_vecLanguages[static_cast<size_t>(current)].key, u"English");
        // Sending CBN_SELCHANGE with the current entry still selected must leave the wizard
        // running.
        Command(page, IDC_LANGUAGE_COMBO, CBN_SELCHANGE);  // the current entry: nothing
        EXPECT_FALSE(Ui_DialogEnded(h));
        ::SendMessageW(combo, CB_SETCURSEL, current == 0 ? 1 : 0, 0);
        Command(page, IDC_LANGUAGE_COMBO, CBN_SELCHANGE);  // another: this wizard ends for the new one
        EXPECT_TRUE(Ui_DialogEnded(h));
        // The combo stays enabled while the language is not locked.
        EXPECT_TRUE(::IsWindowEnabled(combo));
    });
    // A locked language disables the combo.
    Run([&](CDlg_MainManage& frame, HWND) {
        frame.m_bLanguageLocked = 1;
        // The flag is set after the frame has made its pages, so a fresh USB-only page is created
        // to see the locked combo. It is destroyed and deleted again inside the same run.
        auto* fresh = new COnlyUsbInsatllDlg(&frame);
        ASSERT_TRUE(fresh->Create(IDD_ONLY_USB, &frame));
        EXPECT_FALSE(::IsWindowEnabled(Item(fresh, IDC_LANGUAGE_COMBO)));
        fresh->DestroyWindow();
        delete fresh;
    });
}

// The link opens the licence of the wizard's language; where the package has
// none for it, the English one.
TEST_F(SelectPagesTest, LicenceLinkOpensTheEnglishLicenceWhereALanguageHasNone) {
    WriteFile(u"C:\\Pkg\\Licence\\licence_en.txt", "Terms of use");
    WriteFile(u"C:\\Pkg\\Licence\\licence_fr.txt", "Conditions d'utilisation");
    {
        const std::string path = Host(u"C:\\Pkg\\SetupCFG.xml");
        std::ifstream in(path);
        std::string cfg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Removing the Arabic source_txt entry leaves Arabic with no licence. The file is written
        // back in binary mode, so the rest of the text keeps its bytes.
        const std::string arabic = "<source_txt ID=\"Arabic\">Licence\\licence_ar.txt</source_txt>";
        const size_t at = cfg.find(arabic);
        ASSERT_NE(at, std::string::npos);
        std::ofstream(path, std::ios::binary) << cfg.erase(at, arabic.size());
    }
    // Each pair is a wizard language and the licence text expected in the box. French has its own
    // file; Arabic and English both get the English one.
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"French", u"Conditions d'utilisation"},
        {u"Arabic", u"Terms of use"},
        {u"English", u"Terms of use"},
    };
    for (const auto& [language, licence] : cases) {
        std::u16string edit;
        Run(
            [&](CDlg_MainManage& frame, HWND h) {
                // The script runs when the licence box opens. It copies the edit's text and clicks
                // Back, so the text is captured before the link's click returns.
                Dialog_Script([&](HWND box) {
                    WCHAR text[256] = {};
                    ::GetWindowTextW(::GetDlgItem(box, IDC_LICENCE_EDIT), text, 256);
                    edit = text;
                    Ui_MouseClick(::GetDlgItem(box, IDC_LICENCE_BACK));
                });
                Ui_MouseClick(Item(frame.m_pInstallForAllDlg, IDC_LICENCE_LINK));
                ::SendMessageW(h, WM_CLOSE, 0, 0);
            },
            language);
        EXPECT_EQ(edit, licence) << Narrow(language);
        // Clears the script and the dialog records so that the next language starts without them.
        Dialog_Clear();
    }
}

TEST_F(SelectPagesTest, LicenceLinkShowsTheBox) {
    WriteFile(u"C:\\Pkg\\Licence\\licence_en.txt", "Terms of use");
    Run([&](CDlg_MainManage& frame, HWND) {
        CDlg_InstallForAll* page = frame.m_pInstallForAllDlg;
        std::u16string edit, caption;
        bool open = false;
        Dialog_Script([&](HWND box) {
            WCHAR text[256] = {};
            ::GetWindowTextW(::GetDlgItem(box, IDC_LICENCE_EDIT), text, 256);
            edit = text;
            ::GetWindowTextW(box, text, 256);
            caption = text;
            // Enter and Esc are sent to the Back button first. The box must still be open
            // afterwards, and only the click on Back closes it.
            Ui_Key(::GetDlgItem(box, IDC_LICENCE_BACK), VK_RETURN);
            Ui_Key(::GetDlgItem(box, IDC_LICENCE_BACK), VK_ESCAPE);
            open = !Ui_DialogEnded(box);
            Ui_MouseClick(::GetDlgItem(box, IDC_LICENCE_BACK));
        });
        Ui_MouseClick(Item(page, IDC_LICENCE_LINK));
        EXPECT_EQ(edit, u"Terms of use");
        EXPECT_EQ(caption, String(156));
        EXPECT_TRUE(open);  // Enter and Esc did nothing
        ASSERT_FALSE(Dialog_Records().empty());
        EXPECT_EQ(Dialog_Records().back().templateId, IDD_AGREEMENT);
        EXPECT_EQ(Dialog_Records().back().result, IDOK);
        // The close box ends it with Cancel.
        Dialog_Script([&](HWND box) { ::SendMessageW(box, WM_CLOSE, 0, 0); });
        frame.ShowLicence();
        EXPECT_EQ(Dialog_Records().back().result, IDCANCEL);
    });
}

TEST_F(SelectPagesTest, CompletionPageEndsTheWizardThreeSecondsLater) {
    const WCHAR* key = u"Software\\Kelmorra\\Vorna QM-L740P Series PCL6";
    // Reads CurrentVersion under the product's key, telling a missing key apart from a missing
    // value. The size passed in is in bytes: 64 WCHARs give 128.
    auto version = [&]() -> std::u16string {
        WCHAR value[64] = {};
        DWORD size = sizeof value;
        HKEY k = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return u"(no key)";
        LONG r = RegQueryValueExW(k, u"CurrentVersion", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
        RegCloseKey(k);
        return r == ERROR_SUCCESS ? std::u16string(value) : u"(no value)";
    };
    for (bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "failing write" : "write");
        // The second pass makes SetValue on that key fail. The key is still created, so the read
        // then returns "(no value)".
        if (failing) Registry_InjectFailure(RegistryOp::SetValue, std::u16string(u"HKEY_CURRENT_USER\\") + key);
        Clock_SetVirtual(true);
        Run([&](CDlg_MainManage& frame, HWND h) {
            wcscpy_s16(frame.m_szModel, 260, u"Vorna QM-L740P Series PCL6");
            frame.m_nStep = WIZARD_STEP_COMPLETE;
            frame.ShowCompletePage();
            // At 2999 virtual milliseconds the wizard is still open and nothing is written. One
            // more millisecond, reaching 3000, ends it and writes the value.
            Ui_AdvanceClock(2999);
            EXPECT_FALSE(Ui_DialogEnded(h));
            EXPECT_EQ(version(), u"(no key)");
            Ui_AdvanceClock(1);
            EXPECT_TRUE(Ui_DialogEnded(h));  // a failing write still ends it
            EXPECT_EQ(version(), failing ? u"(no value)" : u"1.0.2.15");
            RegDeleteKeyW(HKEY_CURRENT_USER, key);
            // The key is deleted and the clock is moved on another 6000 milliseconds, so a second
            // write would have created the key again.
            Ui_AdvanceClock(6000);
            EXPECT_EQ(version(), u"(no key)");  // written once only
        });
        // Restores the real clock and clears the injected failure after each pass, so neither one
        // carries past its own pass.
        Clock_SetVirtual(false);
        Registry_ClearFailures();
    }
}

}  // namespace
