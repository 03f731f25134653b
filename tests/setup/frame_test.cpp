// The install wizard frame on the package's configuration and language
// libraries: its first page, steps, closing, the wireless tool's message,
// the keyboard filter, the start-up and pre-install checks, the user guide
// and the licence.
#include <functional>

#include "Install/wizard/InstallPage.h"
#include "Install/wizard/LicenceCompletePages.h"
#include "Install/wizard/NetPages.h"
#include "Install/wizard/SelectPages.h"
#include "Install/wizard/InstallFrame.h"
#include "Install/app/SetupStartup.h"
#include "Install/wizard/WifiPages.h"
#include "frame_fixture.h"
#include "Install/common/SetupExit.h"
#include "platform/shell/execute.h"

using namespace winsim;

namespace {

namespace fs = std::filesystem;
// 200 MiB, which is 200 × 1024 × 1024 = 209715200 bytes. The free-space check below passes at
// exactly this value and fails one byte under it.
constexpr ULONGLONG k200MiB = 209715200ull;

TEST_F(FrameTest, FirstPageFollowsTheConnectedPrinters) {
    // plugged lists the USB IDs attached before the wizard starts. An empty model, port or
    // selection means that value is expected to stay empty.
    struct Case {
        const char* name;
        std::vector<const char16_t*> plugged;
        int step;
        std::u16string model, port, selection;
    } cases[] = {
        {"one USB-only printer", {kUsbOnlyUsb}, WIZARD_STEP_USB_ONLY, u"Vorna QM-L740U Series PCL6", u"USB001", u""},
        {"two of that model", {kUsbOnlyUsb, kUsbOnlyUsb}, WIZARD_STEP_SELECT, u"", u"USB001", u"Vorna QM-L740U Series PCL6"},
        {"one other model", {kPrinterUsb}, WIZARD_STEP_SELECT, u"", u"USB001", u"Vorna QM-L740P Series PCL6"},
        // The selection page's own first entry stays selected.
        {"two models", {kUsbOnlyUsb, kPrinterUsb}, WIZARD_STEP_SELECT, u"", u"", u"Vorna QM-L740P Series PCL6"},
        {"none", {}, WIZARD_STEP_SELECT, u"", u"", u"Vorna QM-L740P Series PCL6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Ports are numbered from 1, and each device's serial is "S" followed by its port digit.
        // For example, the second printer is plugged as "S2" at port 2. This only works while
        // fewer than ten printers are plugged.
        DWORD port = 1;
        for (const char16_t* id : c.plugged) {
            ASSERT_TRUE(UsbPrinter_Plug(id, u"S" + std::u16string(1, static_cast<char16_t>(u'0' + port)), port));
            ++port;
        }
        Run([&](CDlg_MainManage& frame, HWND h) {
            EXPECT_EQ(frame.m_nStep, c.step);
            EXPECT_EQ(std::u16string(frame.m_szModel), c.model);
            EXPECT_EQ(std::u16string(frame.m_szUsbPort), c.port);
            // The package configuration lists two models, and the second is the USB-only one with
            // type "1". This holds whichever printers are plugged.
            ASSERT_EQ(frame.m_vecModels.size(), 2u);
            EXPECT_EQ(std::u16string(frame.m_vecModels[1].szType), u"1");
            EXPECT_EQ(std::u16string(frame.m_vecModels[1].szModel), u"Vorna QM-L740U Series PCL6");
            // The USB-only page and the selection page are never both built. The USB-only case
            // must leave the selection page null.
            if (c.step == WIZARD_STEP_USB_ONLY) {
                ASSERT_TRUE(frame.m_pOnlyUsbDlg);
                EXPECT_TRUE(::IsWindowVisible(frame.m_pOnlyUsbDlg->GetSafeHwnd()));
                EXPECT_EQ(frame.m_pInstallForAllDlg, nullptr);
            } else {
                ASSERT_TRUE(frame.m_pInstallForAllDlg);
                EXPECT_EQ(ComboSelection(frame), c.selection);
            }
            // The frame takes the page's size and the headline as title.
            RECT fc{}, pc{};
            ::GetClientRect(h, &fc);
            // Whichever page is the first one, the frame's client area must match that page's
            // client size exactly.
            HWND page = c.step == WIZARD_STEP_USB_ONLY ? frame.m_pOnlyUsbDlg->GetSafeHwnd()
                                                        : frame.m_pInstallForAllDlg->GetSafeHwnd();
            ::GetClientRect(page, &pc);
            EXPECT_EQ(fc.right, pc.right);
            EXPECT_EQ(fc.bottom, pc.bottom);
            WCHAR title[256] = {};
            ::GetWindowTextW(h, title, 256);
            EXPECT_EQ(std::u16string(title), std::u16string(g_szHeadline));
        });
        // Detaching between cases makes each case start with no printers attached.
        UsbPrinter_DetachAll();
    }
}

TEST_F(FrameTest, PluggingFollowedOnlyOnTheSelectionPage) {
    Run([&](CDlg_MainManage& frame, HWND) {
        HWND combo = ::GetDlgItem(frame.m_pInstallForAllDlg->GetSafeHwnd(), IDC_MODEL_COMBO);
        ::EnableWindow(combo, FALSE);
        // Port 3 is expected to show up in the frame as "USB003".
        UsbPrinterDevice* p = UsbPrinter_Plug(kPrinterUsb, u"A", 3);
        ASSERT_TRUE(p);
        Ui_Pump();
        EXPECT_EQ(ComboSelection(frame), u"Vorna QM-L740P Series PCL6");
        EXPECT_EQ(std::u16string(frame.m_szUsbPort), u"USB003");
        // While a known printer is attached the combo stays disabled, so the user cannot override
        // the detected model.
        EXPECT_FALSE(::IsWindowEnabled(combo));
        ASSERT_TRUE(UsbPrinter_Unplug(p));
        Ui_Pump();
        EXPECT_TRUE(::IsWindowEnabled(combo));  // none left: the user chooses
        // Unplugging re-enables the combo but keeps the last port.
        EXPECT_EQ(std::u16string(frame.m_szUsbPort), u"USB003");

        // At another step the same changes are ignored.
        ::EnableWindow(combo, FALSE);
        // The step is set directly, without showing another page, so the only difference from the
        // checks above is the step value.
        frame.m_nStep = WIZARD_STEP_NET_PRINTERS;
        ASSERT_TRUE(UsbPrinter_Plug(kUsbOnlyUsb, u"B", 5));
        Ui_Pump();
        EXPECT_EQ(ComboSelection(frame), u"Vorna QM-L740P Series PCL6");
        EXPECT_EQ(std::u16string(frame.m_szUsbPort), u"USB003");
        UsbPrinter_DetachAll();
        Ui_Pump();
        // The detach at this step is ignored as well, so the combo stays disabled this time.
        EXPECT_FALSE(::IsWindowEnabled(combo));
    });
    const std::vector<std::string> trace = Trace_Lines();
    // The frame must have written at least one trace line reading exactly "nEventType 7" while
    // printers were plugged and unplugged.
    EXPECT_NE(std::find(trace.begin(), trace.end(), "nEventType 7"), trace.end());
}

TEST_F(FrameTest, ClosePerStep) {
    struct Case {
        int step;
        // ends tells whether WM_CLOSE ended the modal loop. Steps 4 and 6 ignore the close without
        // asking, and step 7 closes without asking.
        int answer;  // 0: no question expected
        bool ends;
    } cases[] = {
        {0, IDOK, true}, {0, IDCANCEL, false}, {1, IDOK, true}, {1, IDCANCEL, false}, {2, IDOK, true},
        {2, IDCANCEL, false}, {3, IDOK, true}, {3, IDCANCEL, false}, {4, 0, false}, {5, IDOK, true},
        {5, IDCANCEL, false}, {6, 0, false}, {7, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "step " << c.step << " answer " << c.answer);
        MessageBox_Clear();
        // The scripted answer is what the simulator gives to the confirmation box. With no script,
        // any box that did appear would be caught by the size check below.
        if (c.answer) MessageBox_Script({c.answer});
        Run([&](CDlg_MainManage& frame, HWND h) {
            frame.m_nStep = c.step;
            ::SendMessageW(h, WM_CLOSE, 0, 0);
            EXPECT_EQ(Ui_DialogEnded(h), c.ends);
            const std::vector<MessageBoxRecord> boxes = MessageBox_Records();
            ASSERT_EQ(boxes.size(), c.answer ? 1u : 0u);
            if (c.answer) {
                // The question and caption are resource strings 157 and 156, and the box offers OK
                // and Cancel.
                EXPECT_EQ(boxes[0].text, String(157));
                EXPECT_EQ(boxes[0].caption, String(156));
                EXPECT_EQ(boxes[0].style, static_cast<UINT>(MB_OKCANCEL));
            }
        });
    }
    // Right to left for Arabic.
    MessageBox_Clear();
    // The Arabic frame starts at its default step, which asks the same question, and the box gains
    // the right-to-left reading and right-alignment flags.
    Run([&](CDlg_MainManage&, HWND h) { ::SendMessageW(h, WM_CLOSE, 0, 0); }, u"Arabic");
    ASSERT_EQ(MessageBox_Records().size(), 1u);
    EXPECT_EQ(MessageBox_Records()[0].style, static_cast<UINT>(MB_OKCANCEL | MB_RTLREADING | MB_RIGHT));
}

TEST_F(FrameTest, SystemMenuCloseFollowsTheStep) {
    // Step 0 leaves the system menu as it was.
    ASSERT_TRUE(UsbPrinter_Plug(kUsbOnlyUsb, u"A", 1));
    Run([&](CDlg_MainManage& frame, HWND h) {
        EXPECT_EQ(frame.m_nStep, WIZARD_STEP_USB_ONLY);
        // With a USB-only printer attached the wizard opens at step 0, and the close item reports
        // -1 there.
        EXPECT_EQ(Ui_SystemMenuState(h, SC_CLOSE), -1);
    });
    UsbPrinter_DetachAll();
    Run([&](CDlg_MainManage& frame, HWND h) {
        EXPECT_EQ(Ui_SystemMenuState(h, SC_CLOSE), MF_ENABLED);
        // Each show function sets the close item by itself. The search, wireless setup and install
        // pages grey it out, and the other pages enable it.
        struct Show {
            void (CDlg_MainManage::*show)();
            int state;
        } shows[] = {
            {&CDlg_MainManage::ShowSearchPage, MF_GRAYED},       {&CDlg_MainManage::ShowNetPrintersPage, MF_ENABLED},
            {&CDlg_MainManage::ShowWifiConfigPage, MF_GRAYED},   {&CDlg_MainManage::ShowSelectPage, MF_ENABLED},
            {&CDlg_MainManage::ShowInstallPage, MF_GRAYED},      {&CDlg_MainManage::ShowCompletePage, MF_ENABLED},
        };
        for (const Show& s : shows) {
            (frame.*s.show)();
            EXPECT_EQ(Ui_SystemMenuState(h, SC_CLOSE), s.state);
        }
        // The step-3 page is made anew each time; the others once.
        Dlg_Wificonfig* first = frame.m_pWificonfigDlg;
        CDlg_SearchNetPrint* search = frame.m_pSearchDlg;
        HWND firstWindow = first->GetSafeHwnd();
        frame.ShowWifiConfigPage();
        frame.ShowSearchPage();
        // The earlier wireless page window has been destroyed and a new one now exists, while the
        // search page pointer is unchanged.
        EXPECT_FALSE(::IsWindow(firstWindow));
        EXPECT_TRUE(::IsWindow(frame.m_pWificonfigDlg->GetSafeHwnd()));
        EXPECT_EQ(frame.m_pSearchDlg, search);
        // Only the step set earlier counts, because the show functions do not change m_nStep.
        EXPECT_EQ(frame.m_nStep, WIZARD_STEP_SELECT);  // show functions leave the step alone
    });
}

TEST_F(FrameTest, WirelessToolMessageCountsOnlyAtStepTwo) {
    struct Case {
        int step;
        bool page;
        bool acts;
    } cases[] = {
        {WIZARD_STEP_ASK_WIFI, false, false}, {WIZARD_STEP_ASK_WIFI, true, true}, {WIZARD_STEP_SELECT, true, false},
        {WIZARD_STEP_NET_PRINTERS, true, false}, {WIZARD_STEP_INSTALL, true, false},
    };
    // The search page is looked at while its pause runs: on the real clock.
    winsim::Machine_Settings().virtualClock = false;
    ASSERT_TRUE(winsim::Machine_SaveSettings());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "step " << c.step << " page " << c.page);
        Run([&](CDlg_MainManage& frame, HWND h) {
            if (c.page) {
                // Only these cases build and show the ask-wireless page by hand. Without it the
                // message is ignored even at the right step.
                frame.m_pAskWifiDlg = new Dlg_AskShowWIFI(&frame);
                ASSERT_TRUE(frame.m_pAskWifiDlg->Create(IDD_ASK_WIFI, &frame));
                frame.ShowPageInHost(frame.m_pAskWifiDlg);
            }
            frame.m_nStep = c.step;
            ::PostMessageW(h, WM_WIFI_TOOL_DONE, 0, 0);
            Ui_Pump();
            // Only step ASK_WIFI with the page shown acts on the message. It moves to the search
            // step, switches to network install mode and builds the search page, whose close item
            // is then grey.
            EXPECT_EQ(frame.m_nStep, c.acts ? WIZARD_STEP_SEARCH : c.step);
            EXPECT_EQ(frame.m_nInstallMode, c.acts ? INSTALL_MODE_NETWORK : INSTALL_MODE_USB);
            EXPECT_EQ(frame.m_pSearchDlg != nullptr, c.acts);
            if (c.acts) {
                EXPECT_TRUE(::IsWindowVisible(frame.m_pSearchDlg->GetSafeHwnd()));
                EXPECT_FALSE(::IsWindowVisible(frame.m_pAskWifiDlg->GetSafeHwnd()));
                EXPECT_EQ(Ui_SystemMenuState(h, SC_CLOSE), MF_GRAYED);
            }
        });
    }
}

TEST_F(FrameTest, KeyboardFilter) {
    Run([&](CDlg_MainManage& frame, HWND h) {
        HWND page = frame.m_pInstallForAllDlg->GetSafeHwnd();
        struct Case {
            UINT message;
            WPARAM wParam;
            LPARAM lParam;
            BOOL dropped;
        } cases[] = {
            {WM_KEYDOWN, VK_RETURN, 0, TRUE},  {WM_KEYDOWN, VK_ESCAPE, 0, TRUE},  {WM_KEYDOWN, VK_SPACE, 0, TRUE},
            {WM_KEYUP, VK_RETURN, 0, FALSE},   {WM_SYSKEYDOWN, VK_F4, 0, TRUE},   {WM_KEYDOWN, 'A', 0, FALSE},
            {WM_KEYDOWN, 'A', 0x2000, TRUE},   {WM_USER + 5, 0, 0x2000, TRUE},    {WM_MOUSEMOVE, 3, 0, TRUE},
            {WM_KEYDOWN, 45 /* Insert */, 0, TRUE},  {WM_KEYDOWN, 37 /* left */, 0, FALSE},   {WM_USER + 3, 3, 0, FALSE},
            {WM_KEYDOWN, 109 /* keypad minus */, 0, TRUE},
        };
        for (const Case& c : cases) {
            // Each message is aimed at the selection page and passed straight to the frame's
            // filter. A TRUE result means the filter eats it.
            MSG m{page, c.message, c.wParam, c.lParam, 0, {}};
            EXPECT_EQ(frame.PreTranslateMessage(&m), c.dropped) << std::hex << c.message << " " << c.wParam;
        }
        // Through the queue: Enter, Esc and Alt+F4 leave the wizard open.
        Ui_Key(page, VK_RETURN);
        Ui_Key(page, VK_ESCAPE);
        Ui_Key(page, VK_F4, true);
        EXPECT_FALSE(Ui_DialogEnded(h));
        EXPECT_TRUE(MessageBox_Records().empty());
    });
}

class FramePrerequisiteTest : public FrameTest {};

TEST_F(FramePrerequisiteTest, RunPrerequisites) {
    struct Case {
        const char* name;
        std::function<void(MachineSettings&)> machine;
        bool build32;
        const WCHAR* language;
        int result;
        UINT string;  // 0: no box
        UINT style;
    } cases[] = {
        {"no administrator", [](MachineSettings& s) { s.isAdmin = false; }, false, u"English", 0, 172, MB_OK},
        {"no administrator, Arabic", [](MachineSettings& s) { s.isAdmin = false; }, false, u"Arabic", 0, 172,
         MB_OK | MB_RTLREADING | MB_RIGHT},
        {"not NT, Arabic", [](MachineSettings& s) { s.platformId = 1; }, false, u"Arabic", 0, 168, MB_OK},
        {"32-bit build on 64-bit", [](MachineSettings&) {}, true, u"English", 0, 170, MB_OK},
        {"32-bit build on 64-bit, Hebrew", [](MachineSettings&) {}, true, u"Hebrew", 0, 170,
         MB_OK | MB_RTLREADING | MB_RIGHT},
        {"32-bit build on 32-bit",
         [](MachineSettings& s) {
             s.is64Bit = false;
             s.processorArchitecture = 0;
         },
         true, u"English", 1, 0, 0},
        {"64-bit build", [](MachineSettings&) {}, false, u"English", 1, 0, 0},
    };
    // The machine settings are saved once and restored before each case, so a case's change, such
    // as dropping admin rights, does not leak into the next.
    const MachineSettings saved = Machine_Settings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine_Settings() = saved;
        c.machine(Machine_Settings());
        SetBuildVariant(c.build32 ? kBuild32 : kBuild64);
        MessageBox_Clear();
        CDlg_MainManage frame(nullptr, c.language);
        // A check result of 0 means refused with one box, and 1 means passed with no box. The
        // not-NT box keeps plain MB_OK even in Arabic, while the admin and 32-bit boxes add
        // right-to-left flags for Arabic and Hebrew.
        EXPECT_EQ(frame.CheckRunPrerequisites(), c.result);
        const std::vector<MessageBoxRecord> boxes = MessageBox_Records();
        ASSERT_EQ(boxes.size(), c.string ? 1u : 0u);
        if (c.string) {
            EXPECT_EQ(boxes[0].text, String(c.string));
            EXPECT_EQ(boxes[0].caption, String(156));
            EXPECT_EQ(boxes[0].style, c.style);
        }
    }
    Machine_Settings() = saved;
    SetBuildVariant(kBuild64);
    // A failed check ends the wizard at start-up.
    Machine_Settings().isAdmin = false;
    MessageBox_Clear();
    CDlg_MainManage frame(nullptr, u"English");
    EXPECT_EQ(frame.DoModal(), IDOK);
    EXPECT_EQ(frame.m_pInstallForAllDlg, nullptr);
    Machine_Settings() = saved;
}

TEST_F(FramePrerequisiteTest, FreeSpaceAndBeforeInstall) {
    // The drive buffer starts out as "xx", so every case proves that the function writes "C:" into
    // it.
    WCHAR drive[3] = u"xx";
    struct Case {
        ULONGLONG free;
        bool fails;
        int result;
    } cases[] = {{k200MiB - 1, false, 3}, {k200MiB, false, 0}, {0, true, 0}};
    for (const Case& c : cases) {
        Machine_Settings().freeBytes['C'] = c.free;
        Machine_Settings().diskFreeQueryFails = c.fails;
        EXPECT_EQ(CheckFreeDiskSpace(u"C:\\Windows\\System32", drive), c.result) << c.free;
        EXPECT_EQ(std::u16string(drive), u"C:");
    }
    Machine_Settings().diskFreeQueryFails = false;
    // An empty path also returns 3.
    EXPECT_EQ(CheckFreeDiskSpace(u"", drive), 3);

    // The pre-install check: a missing INF ends the program with code 1.
    Process_SetExitHook([](UINT code) { throw ExitCalled{code}; });
    CDlg_MainManage frame(nullptr, u"English");
    wcscpy_s16(frame.m_szModel, 260, u"Vorna QM-L740P Series PCL6");
    auto exitCode = [&]() -> int {
        try {
            CheckBeforeInstall(&frame);
        } catch (const ExitCalled& e) {
            return static_cast<int>(e.code);
        }
        return -1;
    };
    MessageBox_Clear();
    EXPECT_EQ(exitCode(), 1);
    ASSERT_EQ(MessageBox_Records().size(), 1u);
    // The box text is the INF name the model needs, followed by string 201.
    EXPECT_EQ(MessageBox_Records()[0].text, u"QML740P.inf" + String(201));
    EXPECT_EQ(MessageBox_Records()[0].style, static_cast<UINT>(MB_OK | MB_ICONWARNING));

    WriteFile(u"C:\\Pkg\\QML740P.inf", "[Version]\r\n");
    // A multifunction type of "1" also needs a scanner INF. It is absent, so the check still exits
    // with 1, now naming that file.
    wcscpy_s16(g_szMultiFuncType, 256, u"1");
    MessageBox_Clear();
    EXPECT_EQ(exitCode(), 1);  // the multifunction model's scanner INF is missing
    ASSERT_EQ(MessageBox_Records().size(), 1u);
    EXPECT_EQ(MessageBox_Records()[0].text, u"QML740S.inf" + String(201));

    wcscpy_s16(g_szMultiFuncType, 256, u"0");  // not multifunction: no error
    MessageBox_Clear();
    Machine_Settings().freeBytes['C'] = k200MiB;
    // With both requirements met and enough space, the check returns 1 and leaves the exit code at
    // 0.
    EXPECT_EQ(CheckBeforeInstall(&frame), 1);
    EXPECT_TRUE(MessageBox_Records().empty());
    EXPECT_EQ(SetupExit_Code(), 0);
    Machine_Settings().freeBytes['C'] = k200MiB - 1;
    // One byte short of the limit, the check returns 0 and shows string 181. It also records exit
    // code 3, which a later pass resets to 0.
    EXPECT_EQ(CheckBeforeInstall(&frame), 0);
    ASSERT_EQ(MessageBox_Records().size(), 1u);
    EXPECT_EQ(MessageBox_Records()[0].text, String(181));
    EXPECT_EQ(MessageBox_Records()[0].caption, String(156));
    // Refused: the wizard closed now ends with the refused code, not a cancel's.
    EXPECT_EQ(SetupExit_Code(), 3);
    Machine_Settings().freeBytes['C'] = k200MiB;
    EXPECT_EQ(CheckBeforeInstall(&frame), 1);
    EXPECT_EQ(SetupExit_Code(), 0);
}

TEST_F(FrameTest, UserGuideOfTheLanguage) {
    struct Case {
        const WCHAR* language;
        LANGID ui;
        const char16_t* file;
    } cases[] = {
        {u"English", 0x040D, u"C:\\Pkg\\Manual\\guide_he.pdf"},
        {u"English", 0x0409, u"C:\\Pkg\\Manual\\guide_en.pdf"},
    };
    for (const Case& c : cases) {
        Machine_Settings().userUiLangId = c.ui;
        CDlg_MainManage frame(nullptr, c.language);
        MessageBox_Clear();
        Shell_ClearRequests();
        // The guide file is not on disk yet, so string 174 is shown as a warning and no shell
        // request is made.
        frame.OpenUserGuide();  // not there yet
        ASSERT_EQ(MessageBox_Records().size(), 1u);
        EXPECT_EQ(MessageBox_Records()[0].text, String(174));
        EXPECT_EQ(MessageBox_Records()[0].style, static_cast<UINT>(MB_OK | MB_ICONWARNING));
        EXPECT_TRUE(Shell_Requests().empty());

        WriteFile(c.file, "%PDF");
        MessageBox_Clear();
        frame.OpenUserGuide();
        EXPECT_TRUE(MessageBox_Records().empty());
        ASSERT_EQ(Shell_Requests().size(), 1u);
        EXPECT_EQ(Shell_Requests()[0].verb, "open");
        EXPECT_EQ(Shell_Requests()[0].file, Narrow(c.file));
        // Once the file exists, it is opened with the "open" verb in a maximised window.
        EXPECT_EQ(Shell_Requests()[0].show, SW_SHOWMAXIMIZED);
    }
}

TEST_F(FrameTest, LicenceText) {
    // The buffer holds 20000 characters. It is filled with '#' before each case, so a missing
    // terminator or stray text would show in the comparison.
    WCHAR buffer[20000];
    struct Case {
        const char* name;
        std::string bytes;
        UINT codePage;
        std::u16string text;
    } cases[] = {
        {"UTF-16 with mark", std::string("\xFF\xFEO\0K\0", 6), 1252, u"OK"},
        {"UTF-16 without mark reads as ANSI", std::string("O\0K\0", 4), 1252, u"O"},
        {"Windows-1252", "caf\xE9 \x80", 1252, u"caf\u00E9 \u20AC"},
        {"double-byte ANSI ends at the converted length", "\xD6\xD0\xCE\xC4", 936, u"\u4E2D\u6587"},
        {"empty", "", 1252, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine_Settings().ansiCodePage = c.codePage;
        WriteFile(u"C:\\Pkg\\l.txt", c.bytes);
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        EXPECT_EQ(ReadLicenceText(u"C:\\Pkg\\l.txt", buffer), 0);
        EXPECT_EQ(std::u16string(buffer), c.text);
    }
    Machine_Settings().ansiCodePage = 1252;
    // An over-long licence is cut to the buffer: 19999 characters.
    WriteFile(u"C:\\Pkg\\l.txt", std::string(25000, 'a'));
    EXPECT_EQ(ReadLicenceText(u"C:\\Pkg\\l.txt", buffer), 0);
    EXPECT_EQ(std::u16string(buffer), std::u16string(19999, u'a'));
    std::string wide = "\xFF\xFE";
    for (int i = 0; i < 25000; ++i) wide += std::string("b\0", 2);
    WriteFile(u"C:\\Pkg\\l.txt", wide);
    EXPECT_EQ(ReadLicenceText(u"C:\\Pkg\\l.txt", buffer), 0);
    EXPECT_EQ(std::u16string(buffer), std::u16string(19999, u'b'));
    // A missing file and a null buffer both give 2.
    EXPECT_EQ(ReadLicenceText(u"C:\\Pkg\\missing.txt", buffer), 2);
    EXPECT_EQ(ReadLicenceText(u"C:\\Pkg\\l.txt", nullptr), 2);

    // The licence link shows the configured file of the language in the box.
    CDlg_MainManage frame(nullptr, u"English");
    Dialog_Clear();
    // There is no English licence file yet, so no dialog is opened.
    frame.ShowLicence();  // no file: nothing
    EXPECT_TRUE(Dialog_Records().empty());
    WriteFile(u"C:\\Pkg\\Licence\\licence_en.txt", "Terms");
    std::u16string shown;
    // The script runs while the agreement box is modal, which is the only time its text can be
    // read.
    Dialog_Script([&](HWND) { shown = frame.m_pAgreementDlg->m_strLicenceText; });
    frame.ShowLicence();
    ASSERT_EQ(Dialog_Records().size(), 1u);
    EXPECT_EQ(Dialog_Records()[0].templateId, IDD_AGREEMENT);
    EXPECT_EQ(shown, u"Terms");
    EXPECT_TRUE(MessageBox_Records().empty());
}

TEST_F(FrameTest, MinimisedFrameDrawsItsIconAndRestores) {
    // The program's own resources hold the icon.
    fs::copy_file(QM_SETUP_RESOURCES, Host(u"C:\\Pkg\\own.dll"), fs::copy_options::overwrite_existing);
    HMODULE own = LoadLibraryW(u"C:\\Pkg\\own.dll");
    ASSERT_TRUE(own);
    Run([&](CDlg_MainManage& frame, HWND h) {
        frame.m_hIcon = LoadIconW(own, MAKEINTRESOURCEW(IDR_MAINFRAME));
        ASSERT_TRUE(frame.m_hIcon);
        Ui_ClearDrawRecords();
        ::ShowWindow(h, SW_MINIMIZE);
        ASSERT_TRUE(::IsIconic(h));
        RECT rc{};
        ::GetClientRect(h, &rc);
        std::vector<DrawRecord> records = Ui_DrawRecords();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].what, "icon");
        EXPECT_EQ(records[0].window, h);
        // The 32-pixel icon is centred in the client area, rounded up. For example, a client width
        // of 160 gives (160 − 32 + 1) / 2 = 64.
        EXPECT_EQ(records[0].rect.left, (rc.right - 32 + 1) / 2);
        EXPECT_EQ(records[0].rect.top, (rc.bottom - 32 + 1) / 2);
        Ui_ClearDrawRecords();
        ::ShowWindow(h, SW_RESTORE);
        EXPECT_FALSE(::IsIconic(h));
        EXPECT_TRUE(Ui_DrawRecords().empty());
        // Restoring draws nothing, and dragging asks the frame for the same icon.
        EXPECT_EQ(reinterpret_cast<HICON>(::SendMessageW(h, WM_QUERYDRAGICON, 0, 0)), frame.m_hIcon);
    });
    FreeLibrary(own);
}

TEST_F(FrameTest, EndOfMoveFitsThePrinterListPage) {
    Run([&](CDlg_MainManage& frame, HWND h) {
        frame.m_nStep = WIZARD_STEP_NET_PRINTERS;
        frame.ShowNetPrintersPage();
        HWND page = frame.m_pPrinterListDlg->GetSafeHwnd();
        RECT before{};
        ::GetWindowRect(h, &before);
        ::SetWindowPos(h, nullptr, 0, 0, 200, 150, SWP_NOMOVE | SWP_NOZORDER);
        ::SendMessageW(h, WM_EXITSIZEMOVE, 0, 0);
        RECT fc{}, pc{}, after{};
        ::GetClientRect(h, &fc);
        ::GetClientRect(page, &pc);
        ::GetWindowRect(h, &after);
        // On the printer list step, the end of the move gives the frame the page's client size
        // back and keeps its top-left corner.
        EXPECT_EQ(fc.right, pc.right);
        EXPECT_EQ(fc.bottom, pc.bottom);
        EXPECT_EQ(after.left, before.left);  // not moved
        EXPECT_EQ(after.top, before.top);
        // At another step the frame keeps the size it was given.
        frame.m_nStep = WIZARD_STEP_SELECT;
        ::SetWindowPos(h, nullptr, 0, 0, 200, 150, SWP_NOMOVE | SWP_NOZORDER);
        ::SendMessageW(h, WM_EXITSIZEMOVE, 0, 0);
        ::GetWindowRect(h, &after);
        // On the selection step, the end of the move leaves the width of 200 as it was set.
        EXPECT_EQ(after.right - after.left, 200);
    });
}

}  // namespace
