// The wireless set-up pages with the package's wireless configuration
// program started for real: its answer through the pipe, the status
// messages, the search for the printer at the reported address (injected),
// the retry question, the misbehaving programs and the question of step 2.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Install/common/QueueNames.h"
#include "Install/wizard/WifiPages.h"
#include "frame_fixture.h"
#include "support/patience.h"

using namespace winsim;

namespace {

namespace fs = std::filesystem;

NetPrinterRecord Found(const char16_t* address, const char16_t* printerName) {
    NetPrinterRecord r{};
    wcscpy_s16(r.szName, 256, u"QM-L740P");
    wcscpy_s16(r.szAddress, 256, address);
    wcscpy_s16(r.szPrinterName, 256, printerName);
    return r;
}

class WifiPagesTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        for (const char16_t* bits : {u"x64", u"x32"}) {
            const std::string tool = Host(u"C:\\Pkg\\Wifi\\" + std::u16string(bits) + u"\\WifiSetup.exe");
            fs::create_directories(fs::path(tool).parent_path());
            fs::copy_file(QM_WIFI_TOOL, tool, fs::copy_options::overwrite_existing);
        }
        saved_ = Wifi_Timing();
        Wifi_Timing().answerGrace = 300;
        Wifi_Timing().pollMs = 5;
        Wifi_SetSearchOps([this] {
            SearchOps ops;
            ops.searchV4 = [this](std::vector<NetPrinterRecord>& found, const WCHAR* model, const WCHAR* mode) {
                searches_.push_back(u"v4 " + std::u16string(model) + u" " + mode);
                found = answer_;
            };
            ops.searchV6 = [this](std::vector<NetPrinterRecord>& found, const WCHAR* model) {
                searches_.push_back(u"v6 " + std::u16string(model));
                found = answer_;
            };
            return ops;
        });
        for (const char* kind : {"thread", "process", "anonymous pipe", "file"}) counts_.push_back(Handle_CountKind(kind));
    }
    void TearDown() override {
        MessageBox_SetOpenHook(nullptr);
        Wifi_SetSearchOps(nullptr);
        Wifi_Timing() = saved_;
        FrameTest::TearDown();
    }
    void Program(const std::string& settings) { WriteFile(u"C:\\Pkg\\Wifi\\x64\\WifiSetup.test", settings); }
    // The command lines the program recorded, split as it splits them.
    std::vector<std::vector<std::u16string>> Runs() {
        std::ifstream in(Host(u"C:\\Pkg\\Wifi\\x64\\WifiSetup.args"));
        std::vector<std::vector<std::u16string>> runs;
        for (std::string line; std::getline(in, line);) {
            int n = 0;
            LPWSTR* argv = CommandLineToArgvW(Widen(line).c_str(), &n);
            runs.emplace_back(argv, argv + n);
            LocalFree(argv);
        }
        return runs;
    }
    std::vector<size_t> Counts() {
        std::vector<size_t> now;
        for (const char* kind : {"thread", "process", "anonymous pipe", "file"}) now.push_back(Handle_CountKind(kind));
        return now;
    }
    // Step 3 for the model until the wizard leaves it; then the checks.
    void RunStep3(const std::function<void(CDlg_MainManage&, HWND)>& then, const WCHAR* language = u"English") {
        Run(
            [&](CDlg_MainManage& frame, HWND h) {
                wcscpy_s16(frame.m_szModel, 260, u"Vorna QM-L740P Series PCL6");
                frame.m_nInstallMode = INSTALL_MODE_NETWORK;
                frame.m_nStep = WIZARD_STEP_WIFI_CONFIG;
                frame.ShowWifiConfigPage();
                ASSERT_TRUE(Ui_PumpUntil([&] { return frame.m_nStep != WIZARD_STEP_WIFI_CONFIG; }, kHangMs));
                then(frame, h);
                frame.EndDialog(IDOK);
            },
            language);
    }
    std::vector<std::u16string> BoxTexts() {
        std::vector<std::u16string> texts;
        for (const MessageBoxRecord& b : MessageBox_Records()) texts.push_back(b.text);
        return texts;
    }
    WifiTiming saved_;
    std::vector<size_t> counts_;
    std::vector<NetPrinterRecord> answer_;
    std::vector<std::u16string> searches_;
};

TEST(WifiAnswer, CheckedWithinItsFields) {
    auto make = [](LONG status, LONG v4, const char* ipv4, const char* ipv6) {
        WifiToolResult r{};
        r.nStatus = status;
        r.bIpv4 = v4;
        std::memcpy(r.szIpv4, ipv4, std::min<size_t>(std::strlen(ipv4), 16));
        std::memcpy(r.szIpv6, ipv6, std::min<size_t>(std::strlen(ipv6), 64));
        return r;
    };
    struct Case {
        WifiToolResult result;
        int usable;
        std::u16string address;
    } cases[] = {
        {make(0, 1, "192.0.2.10", ""), 1, u"192.0.2.10"},
        {make(0, 0, "192.0.2.10", "2001:db8::a"), 1, u"2001:db8::a"},  // bIpv4 0 takes the IPv6 field
        {make(4, 0, "", ""), 1, u""},                                     // a failure needs no address
        {make(0, 1, "", "2001:db8::a"), 0, u""},
        {make(0, 1, "192.0.2.1000", ""), 0, u""},
        {make(0, 1, "192.000.002.010.", ""), 0, u""},                     // 16 bytes, no end in the field
        {make(0, 0, "192.0.2.10", "192.0.2.10"), 0, u""},                 // not of the kind named
        {make(0, 1, "prn.lan", ""), 0, u""},
    };
    for (const Case& c : cases) {
        std::u16string address = u"stale";
        EXPECT_EQ(CheckWifiToolResult(c.result, address), c.usable) << c.result.szIpv4;
        EXPECT_EQ(address, c.address);
    }
}

// Whatever the model or language text holds, the program gets exactly four
// arguments back.
TEST(WifiAnswer, CommandLineArgumentsCannotBeAdded) {
    const std::u16string program = u"C:\\Pkg\\Wifi\\x64\\WifiSetup.exe";
    const std::u16string texts[] = {u"QM-L740P", u"a \" -evil \"", u"back\\slash\\", u"two\\\\\"q", u"", u"tab\tnew\nline"};
    for (const std::u16string& text : texts) {
        std::u16string line = BuildWifiToolCommandLine(program, text, u"English", 1);
        int n = 0;
        LPWSTR* argv = CommandLineToArgvW(line.c_str(), &n);
        ASSERT_EQ(n, 4) << Narrow(line);
        EXPECT_EQ(std::u16string(argv[0]), program);
        EXPECT_EQ(std::u16string(argv[1]), text);
        EXPECT_EQ(std::u16string(argv[2]), u"English");
        EXPECT_EQ(std::u16string(argv[3]), u"1");
        LocalFree(argv);
    }
    EXPECT_EQ(BuildWifiToolCommandLine(program, u"QM-L740P", u"English", 0),
              u"\"C:\\Pkg\\Wifi\\x64\\WifiSetup.exe\" \"QM-L740P\" \"English\" \"0\"");
    EXPECT_EQ(BuildWifiToolCommandLine(program, std::u16string(1000, u'm'), u"English", 1), u"");
    EXPECT_EQ(BuildWifiToolCommandLine(u"C:\\a\"b.exe", u"m", u"English", 1), u"");
}

TEST_F(WifiPagesTest, StatusMessagesReturnToTheSelection) {
    struct Case {
        int status;
        UINT text;
    } cases[] = {{1, 258}, {3, 250}, {4, 251}, {5, 252}, {6, 260}, {2, 249}, {-7, 249}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        MessageBox_Clear();
        searches_.clear();
        Program("status=" + std::to_string(c.status) + "\nipv4=\n");
        RunStep3([&](CDlg_MainManage& frame, HWND) {
            EXPECT_EQ(frame.m_nStep, WIZARD_STEP_SELECT);
            EXPECT_TRUE(frame.m_pInstallForAllDlg->IsWindowVisible());
            EXPECT_FALSE(frame.m_pWificonfigDlg->IsWindowVisible());
            EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{String(c.text)});
            ASSERT_EQ(MessageBox_Records().size(), 1u);
            EXPECT_EQ(MessageBox_Records()[0].caption, String(156));
            EXPECT_EQ(MessageBox_Records()[0].style, static_cast<UINT>(MB_OK));
            EXPECT_EQ(MessageBox_Records()[0].owner, frame.m_pWificonfigDlg->GetSafeHwnd());
            EXPECT_TRUE(searches_.empty());
            EXPECT_TRUE(frame.m_vecSelectedPrinters.empty());
            EXPECT_EQ(Counts(), counts_);  // threads joined, program and pipe closed
        });
    }
    // The program ran once per entry, with the model, the language and mode 1.
    const auto runs = Runs();
    ASSERT_EQ(runs.size(), std::size(cases));
    EXPECT_EQ(runs[0], (std::vector<std::u16string>{u"C:\\Pkg\\Wifi\\x64\\WifiSetup.exe", u"Vorna QM-L740P Series PCL6", u"English", u"1"}));
}

TEST_F(WifiPagesTest, RightToLeftBoxForArabic) {
    Program("status=5\n");
    RunStep3(
        [&](CDlg_MainManage&, HWND) {
            ASSERT_EQ(MessageBox_Records().size(), 1u);
            EXPECT_EQ(MessageBox_Records()[0].style, static_cast<UINT>(MB_OK | MB_RTLREADING | MB_RIGHT));
        },
        u"Arabic");
    EXPECT_EQ(Runs().at(0).at(2), u"Arabic");
}

// The printer at the reported address (compared as an address) is chosen:
// its network name is the port's address when it is a host name, else its
// found address.
TEST_F(WifiPagesTest, FoundOnTheFirstSearchGoesToTheInstallation) {
    struct Case {
        std::string program;
        bool slp;  // discovery mode other than "1"
        NetPrinterRecord match;
        std::u16string search, address, port;
    } cases[] = {
        {"ipv4=192.0.2.10\n", true, Found(u"192.0.2.10", u"PRN-0740.lan"), u"v4 Vorna QM-L740P Series PCL6 2", u"PRN-0740.lan", u""},
        {"ipv4=192.0.2.10\n", true, Found(u"192.0.2.10", u"bad name"), u"v4 Vorna QM-L740P Series PCL6 2", u"192.0.2.10", u""},
        {"ipv4=192.0.2.10\n", false, Found(u"192.0.2.10", u""), u"v4 Vorna QM-L740P Series PCL6 1", u"192.0.2.10", u"HNET001"},
        {"ipv4flag=0\nipv4=192.0.2.10\nipv6=2001:db8::a\n", true, Found(u"2001:DB8:0::A", u"prn6"), u"v6 Vorna QM-L740P Series PCL6",
         u"prn6", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        searches_.clear();
        MessageBox_Clear();
        std::ifstream in(std::string(QM_SOURCE_DIR) + "/Install/SetupCFG.xml");
        std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (c.slp) xml.replace(xml.find("<Nettype>1</Nettype>"), 20, "<Nettype>2</Nettype>");
        WriteFile(u"C:\\Pkg\\SetupCFG.xml", xml);
        answer_ = {Found(u"192.0.2.1", u"other"), c.match, Found(c.match.szAddress, u"second")};
        Program(c.program);
        RunStep3([&](CDlg_MainManage& frame, HWND) {
            // The install page (which installs nothing here) may already
            // have handed over to the completion page.
            EXPECT_GE(frame.m_nStep, WIZARD_STEP_INSTALL);
            EXPECT_NE(frame.m_pInstallDlg, nullptr);
            EXPECT_FALSE(frame.m_pWificonfigDlg->IsWindowVisible());
            EXPECT_EQ(searches_, std::vector<std::u16string>{c.search});
            ASSERT_EQ(frame.m_vecSelectedPrinters.size(), 1u);
            const SelectedPrinterRecord& p = frame.m_vecSelectedPrinters[0];
            EXPECT_EQ(std::u16string(p.szAddress), c.address);
            int counter = 0;
            EXPECT_EQ(std::u16string(p.szQueueName), MakeUniquePrinterName(u"QM-L740P", counter));
            EXPECT_EQ(std::u16string(p.szPortName), c.port);
            EXPECT_TRUE(MessageBox_Records().empty());
        });
    }
}

// Three searches, the question; OK searches three times more and then gives
// up with 258, Cancel gives up at once.
TEST_F(WifiPagesTest, NotFoundAsksOnceToSearchAgain) {
    struct Case {
        int answer;
        size_t searches;
        std::vector<UINT> texts;
    } cases[] = {{IDOK, 6, {259, 258}}, {IDCANCEL, 3, {259}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        MessageBox_Clear();
        MessageBox_Script({c.answer});
        searches_.clear();
        answer_ = {Found(u"192.0.2.99", u"elsewhere")};
        Program("ipv4=192.0.2.10\n");
        RunStep3([&](CDlg_MainManage& frame, HWND) {
            EXPECT_EQ(frame.m_nStep, WIZARD_STEP_SELECT);
            EXPECT_EQ(searches_.size(), c.searches);
            std::vector<std::u16string> texts;
            for (UINT id : c.texts) texts.push_back(String(id));
            EXPECT_EQ(BoxTexts(), texts);
            EXPECT_EQ(MessageBox_Records()[0].style, static_cast<UINT>(MB_OKCANCEL));
            EXPECT_EQ(Ui_Text(GetDlgItem(frame.m_pWificonfigDlg->GetSafeHwnd(), IDC_WIFI_TIP_TEXT)), String(257));
            EXPECT_TRUE(frame.m_vecSelectedPrinters.empty());
            EXPECT_EQ(Counts(), counts_);
        });
    }
}

// The bar moves 5 a second, and stands still while the page's box is open.
TEST_F(WifiPagesTest, BarStandsStillWhileABoxIsOpen) {
    Program("status=5\n");
    std::atomic<bool> open{false}, release{false};
    MessageBox_SetOpenHook([&](const MessageBoxRecord&) {
        open = true;
        while (!release) Sleep(0), std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    Run([&](CDlg_MainManage& frame, HWND) {
        wcscpy_s16(frame.m_szModel, 260, u"Vorna QM-L740P Series PCL6");
        frame.m_nStep = WIZARD_STEP_WIFI_CONFIG;
        frame.ShowWifiConfigPage();
        HWND page = frame.m_pWificonfigDlg->GetSafeHwnd();
        HWND bar = GetDlgItem(page, IDC_WIFI_PROGRESS);
        EXPECT_EQ(Ui_Text(GetDlgItem(page, IDC_WIFI_TIP_BOX)), String(206));
        EXPECT_EQ(Ui_Text(GetDlgItem(page, IDC_WIFI_TIP_TEXT)), String(255));
        EXPECT_EQ(Ui_State(bar).rangeHigh, 100);
        EXPECT_EQ(Ui_State(bar).pos, 0);
        // The bar moves in steps of 5 a second.  The program and the page's
        // reader run on their own threads and their pauses move the machine's
        // clock too, so how many ticks come before the box opens is theirs to
        // decide: only the steps are checked here.
        Ui_AdvanceClock(1000);
        EXPECT_EQ(Ui_State(bar).pos % 5, 0);
        EXPECT_GE(Ui_State(bar).pos, 5);
        Ui_AdvanceClock(2000);
        EXPECT_EQ(Ui_State(bar).pos % 5, 0);
        EXPECT_GE(Ui_State(bar).pos, 5);
        ASSERT_TRUE(Ui_PumpUntil([&] { return open.load(); }, kHangMs));
        const int before = Ui_State(bar).pos;
        Ui_AdvanceClock(10000);
        EXPECT_EQ(Ui_State(bar).pos, before);
        EXPECT_EQ(MessageBox_OpenCount(), 1);
        EXPECT_EQ(frame.m_nStep, WIZARD_STEP_WIFI_CONFIG);
        release = true;
        ASSERT_TRUE(Ui_PumpUntil([&] { return frame.m_nStep == WIZARD_STEP_SELECT; }, kHangMs));
        frame.EndDialog(IDOK);
    });
}

// Any program that gives no usable answer ends in message 249 and the
// selection page, with no thread, process or pipe left open.
TEST_F(WifiPagesTest, MisbehavingProgramsEndIn249) {
    const std::string cases[] = {
        "answer=none\n",        "answer=short\n",      "answer=long\n",       "answer=none\nexit=3\n",
        "answer=none\nholdchild=3000\n", "ipv4=999.0.2.10\n", "ipv4flag=0\nipv6=\n", "missing",
    };
    for (const std::string& c : cases) {
        SCOPED_TRACE(c);
        MessageBox_Clear();
        searches_.clear();
        if (c == "missing") {
            fs::remove(Host(u"C:\\Pkg\\Wifi\\x64\\WifiSetup.exe"));
        } else {
            Program(c);
        }
        RunStep3([&](CDlg_MainManage& frame, HWND) {
            EXPECT_EQ(frame.m_nStep, WIZARD_STEP_SELECT);
            EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{String(249)});
            EXPECT_TRUE(searches_.empty());
            EXPECT_EQ(Counts(), counts_);
        });
    }
}

// Step 2: "no" goes to the search without the program; "yes" runs it with
// mode 0 and waits, the page staying; the program's message, when it posts
// one, then takes the wizard to the search.
TEST_F(WifiPagesTest, QuestionPage) {
    struct Case {
        int radio;
        std::string program;
        int step;
        size_t runs;
    } cases[] = {
        {IDC_WIFI_NO, "", WIZARD_STEP_SEARCH, 0},
        {IDC_WIFI_YES, "answer=long\nlook=1\n", WIZARD_STEP_ASK_WIFI, 1},
        {IDC_WIFI_YES, "post=1\nlook=1\n", WIZARD_STEP_SEARCH, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        fs::remove(Host(u"C:\\Pkg\\Wifi\\x64\\WifiSetup.args"));
        fs::remove(Host(u"C:\\Pkg\\Wifi\\x64\\WifiSetup.seen"));
        Process_ClearStarted();
        Program(c.program);
        Run([&](CDlg_MainManage& frame, HWND h) {
            wcscpy_s16(frame.m_szModel, 260, u"Vorna QM-L740P Series PCL6");
            frame.m_nStep = WIZARD_STEP_ASK_WIFI;
            frame.m_pAskWifiDlg = new Dlg_AskShowWIFI(&frame);
            ASSERT_TRUE(frame.m_pAskWifiDlg->Create(IDD_ASK_WIFI, &frame));
            frame.ShowPageInHost(frame.m_pAskWifiDlg);
            HWND page = frame.m_pAskWifiDlg->GetSafeHwnd();
            EXPECT_EQ(Ui_Text(GetDlgItem(page, IDC_WIFI_QUESTION)), String(312));
            EXPECT_EQ(Ui_Text(GetDlgItem(page, IDC_WIFI_NEXT)), String(158));
            EXPECT_EQ(Ui_State(GetDlgItem(page, IDC_WIFI_YES)).checked, BST_CHECKED);
            ASSERT_TRUE(Ui_Click(GetDlgItem(page, c.radio)));
            ASSERT_TRUE(Ui_ClickId(page, IDC_WIFI_NEXT));
            // The search page moves on to the printer page by itself once its
            // pause and its (empty) search are over.
            Ui_PumpUntil([&] {
                return frame.m_nStep == c.step ||
                       (c.step == WIZARD_STEP_SEARCH && frame.m_nStep == WIZARD_STEP_NET_PRINTERS);
            }, kHangMs);
            Ui_Pump();
            if (c.step == WIZARD_STEP_SEARCH) {
                EXPECT_TRUE(frame.m_nStep == WIZARD_STEP_SEARCH || frame.m_nStep == WIZARD_STEP_NET_PRINTERS)
                    << frame.m_nStep;
            } else {
                EXPECT_EQ(frame.m_nStep, c.step);
            }
            EXPECT_TRUE(IsWindowVisible(h));
            EXPECT_EQ(Process_Started().size(), c.runs);
            // The search page, once shown, runs its own search thread; the program's
            // process, pipe and files are closed.
            const std::vector<size_t> now = Counts();
            EXPECT_EQ(std::vector<size_t>(now.begin() + 1, now.end()), std::vector<size_t>(counts_.begin() + 1, counts_.end()));
            if (c.step != WIZARD_STEP_SEARCH) {
                EXPECT_EQ(now[0], counts_[0]);
            }
            if (c.step == WIZARD_STEP_SEARCH) {
                EXPECT_FALSE(IsWindowVisible(page));
                EXPECT_NE(frame.m_pSearchDlg, nullptr);
            }
            // The program's message sets the network mode.
            EXPECT_EQ(frame.m_nInstallMode, c.runs && c.step == WIZARD_STEP_SEARCH ? INSTALL_MODE_NETWORK : INSTALL_MODE_USB);
            frame.EndDialog(IDOK);
        });
        if (c.runs) {
            EXPECT_EQ(Runs().at(0).at(3), u"0");
            // The wizard was hidden while the program ran.
            std::ifstream seen(Host(u"C:\\Pkg\\Wifi\\x64\\WifiSetup.seen"));
            std::string line;
            EXPECT_TRUE(std::getline(seen, line));
            EXPECT_EQ(line, "hidden");
        }
    }
}

TEST_F(WifiPagesTest, QuestionPageBackAndExit) {
    MessageBox_Script({IDCANCEL});
    Run([&](CDlg_MainManage& frame, HWND) {
        frame.m_nStep = WIZARD_STEP_ASK_WIFI;
        frame.m_pAskWifiDlg = new Dlg_AskShowWIFI(&frame);
        ASSERT_TRUE(frame.m_pAskWifiDlg->Create(IDD_ASK_WIFI, &frame));
        frame.ShowPageInHost(frame.m_pAskWifiDlg);
        HWND page = frame.m_pAskWifiDlg->GetSafeHwnd();
        ASSERT_TRUE(Ui_ClickId(page, IDC_WIFI_CANCEL));
        Ui_Pump();
        EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{String(157)});  // the frame's own question
        EXPECT_FALSE(Ui_DialogEnded(frame.GetSafeHwnd()));
        ASSERT_TRUE(Ui_ClickId(page, IDC_WIFI_BACK));
        EXPECT_EQ(frame.m_nStep, WIZARD_STEP_SELECT);
        EXPECT_TRUE(frame.m_pInstallForAllDlg->IsWindowVisible());
        EXPECT_FALSE(IsWindowVisible(page));
        frame.EndDialog(IDOK);
    });
}

}  // namespace
