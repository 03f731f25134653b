// The uninstall wizard in this process: the frame's language and Close, the
// start page's list and refusals, the two removal sequences, the finished
// page, the leftover folders and the self-deleting batch.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "Install/common/SetupExit.h"
#include "Install/common/SetupLock.h"
#include "Install/common/SetupText.h"
#include "Install/wizard/UninstallDoing.h"
#include "Install/wizard/UninstallFrame.h"
#include "Install/wizard/UninstallPages.h"
#include "platform/windows/shutdown.h"
#include "platform/windows/uidriver.h"
#include "support/text_fit.h"
#include "Install/common/SetupLock.h"
#include "uninstall_fixture.h"
#include "support/patience.h"
#include "unreadable_records.h"

namespace {

namespace fs = std::filesystem;

// English texts of the language library (the package's SetupENU.dll).
constexpr char16_t kBusyText[] =
    u"The printer is printing. Please wait until printing has finished before uninstalling the driver.";
constexpr char16_t kScanText[] =
    u"The scan program is in use, so the driver cannot be uninstalled. Close the scan program and try again.";
constexpr char16_t kLeaveText[] = u"Do you really want to leave the uninstallation wizard?";
constexpr char16_t kRestartText[] = u"The computer must be restarted to finish the uninstallation. Restart now?";

class UninstallWizard : public UninstallTest {
protected:
    void SetUp() override {
        UninstallTest::SetUp();
        WriteConfig();
        PlaceLibraries(true, true);
        // The removal's pauses pass on the kernel's clock.
        winsim::Clock_SetVirtual(true);
        winsim::Shell_ClearRequests();
    }
    void TearDown() override {
        for (HANDLE h : jobs_) ClosePrinter(h);
        winsim::Clock_SetVirtual(false);
        winsim::Shell_ClearRequests();
        unsetenv("QM_BATCH_SECOND_MS");
        UninstallTest::TearDown();
    }
    // Runs the wizard modally, playing `play` once its start page shows.
    INT_PTR Run(const std::function<void(CDlg_UnistallMainManage&)>& play) {
        CDlg_UnistallMainManage frame(nullptr);
        winsim::Dialog_Script([&](HWND) { play(frame); });
        return frame.DoModal();
    }
    static HWND Page(CWnd* page) { return page ? page->GetSafeHwnd() : nullptr; }
    static HWND Item(CWnd* page, int id) { return GetDlgItem(Page(page), id); }
    // The command lines of the self-delete batches this process started.
    static std::vector<std::u16string> BatchesStarted() {
        std::vector<std::u16string> lines;
        for (const std::u16string& l : winsim::Process_Started())
            if (l.rfind(u"cmd.exe /c ", 0) == 0) lines.push_back(l);
        return lines;
    }
    // Rows of the start page's list: name and port.
    static std::vector<std::pair<std::u16string, std::u16string>> Rows(HWND list) {
        std::vector<std::pair<std::u16string, std::u16string>> rows;
        const int n = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            std::pair<std::u16string, std::u16string> row;
            for (int col = 0; col < 2; ++col) {
                WCHAR text[260] = {};
                LVITEMW item{};
                item.iSubItem = col;
                item.pszText = text;
                item.cchTextMax = 260;
                SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
                (col ? row.second : row.first) = text;
            }
            rows.push_back(row);
        }
        return rows;
    }
    // A mouse click on a row of the list (-1: on the empty space below the rows).
    static void ClickRow(HWND list, int row) {
        if (row >= 0) {
            ASSERT_TRUE(winsim::Ui_Select(list, row));
            return;
        }
        RECT r{};
        const int n = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        if (n > 0) SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(n - 1), reinterpret_cast<LPARAM>(&r));
        r.top = r.bottom + 2;
        POINT p{r.left + 10, r.top + 4};
        ClientToScreen(list, &p);
        ASSERT_TRUE(winsim::Ui_Mouse(WM_LBUTTONDOWN, p));
        ASSERT_TRUE(winsim::Ui_Mouse(WM_LBUTTONUP, p));
    }
    // Waits (bounded) until the worker's messages brought the wizard to its
    // finished page.
    static bool AwaitDone(CDlg_UnistallMainManage& f) {
        return winsim::Ui_PumpUntil([&] { return f.m_nState == UNINSTALL_STATE_DONE; }, kHangMs);
    }
    std::vector<winsim::MessageBoxRecord> Boxes() { return winsim::MessageBox_Records(); }
    std::vector<HANDLE> jobs_;
};

constexpr char16_t kFailedText[] = u"The driver was not uninstalled. The uninstallation program stays in place.";

TEST_F(UninstallWizard, StartPageListsTheModelsQueuesNewestFirst) {
    AddQueue(u"Lab", kDriverP, u"USB001");
    AddQueue(u"Desk", kDriverU, u"USB001");
    AddQueue(u"Acme", u"Acme Laser");
    std::vector<std::pair<std::u16string, std::u16string>> expected;
    for (const std::u16string& q : EnumeratedQueues())
        if (q != u"Acme") expected.insert(expected.begin(), {q, u"USB001"});
    bool shown = false;
    Run([&](CDlg_UnistallMainManage& f) {
        HWND list = Item(f.m_pUninstallDlg, 1052);
        EXPECT_EQ(Rows(list), expected);
        HWND one = Item(f.m_pUninstallDlg, 1051);
        EXPECT_FALSE(IsWindowEnabled(one));
        ClickRow(list, 1);
        EXPECT_TRUE(IsWindowEnabled(one));
        ClickRow(list, -1);
        EXPECT_FALSE(IsWindowEnabled(one));
        // The page's texts come from the English library.
        EXPECT_EQ(winsim::Ui_Text(Item(f.m_pUninstallDlg, 1)), u"Delete all");
        EXPECT_EQ(winsim::Ui_Text(Item(f.m_pUninstallDlg, 1051)), u"Delete one");
        // Printer name and port, the header across the list's whole width.
        RECT client{};
        GetClientRect(list, &client);
        EXPECT_EQ(SendMessageW(list, LVM_GETCOLUMNWIDTH, 0, 0), 210);
        EXPECT_EQ(SendMessageW(list, LVM_GETCOLUMNWIDTH, 0, 0) + SendMessageW(list, LVM_GETCOLUMNWIDTH, 1, 0),
                  client.right);
        shown = true;
    });
    EXPECT_TRUE(shown);
}

TEST_F(UninstallWizard, AQueueWhoseDriverTwoModelsNameIsListedOnce) {
    // "Vorna QM-L740" also begins the P driver's name.
    WriteConfig("", "1", "<Dir>\\Vorna</Dir><Dir>\\QM-L740</Dir>");
    std::string cfg;
    {
        std::ifstream in(Host(std::u16string(kCopyFolder) + u"\\SetupCFG.xml"));
        cfg.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string model = "<Model_Info type=\"1\">Vorna QM-L740U</Model_Info>";
    cfg.replace(cfg.find(model), model.size(), model + "<Model_Info type=\"3\">Vorna QM-L740</Model_Info>");
    WriteFile(std::u16string(kCopyFolder) + u"\\SetupCFG.xml", cfg);
    Run([&](CDlg_UnistallMainManage& f) {
        EXPECT_EQ(Rows(Item(f.m_pUninstallDlg, 1052)).size(), 1u);
        // The only queue: Delete one stays off even after a click.
        ClickRow(Item(f.m_pUninstallDlg, 1052), 0);
        EXPECT_FALSE(IsWindowEnabled(Item(f.m_pUninstallDlg, 1051)));
    });
}

TEST_F(UninstallWizard, WithoutAQueueOfAModelDeleteAllStillRuns) {
    std::u16string q = kQueue;
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(q.data(), &h, &all));
    ASSERT_TRUE(DeletePrinter(h));
    ClosePrinter(h);
    AddQueue(u"Acme", u"Acme Laser");
    Run([&](CDlg_UnistallMainManage& f) {
        EXPECT_TRUE(Rows(Item(f.m_pUninstallDlg, 1052)).empty());
        EXPECT_FALSE(IsWindowEnabled(Item(f.m_pUninstallDlg, 1051)));
        winsim::Ui_ClickId(Page(f.m_pUninstallDlg), IDOK);
        EXPECT_TRUE(AwaitDone(f));
    });
    EXPECT_TRUE(QueueExists(u"Acme"));
}

// A job whose writing process ended without finishing or aborting it (a
// printing program killed mid-job) is aborted: it does not hold the removal.
TEST_F(UninstallWizard, AJobWhoseWriterHasGoneDoesNotHoldTheRemoval) {
    const pid_t writer = fork();
    if (writer == 0) {
        std::u16string q = kQueue, doc = u"killed";
        HANDLE h = nullptr;
        DOC_INFO_1W di{doc.data(), nullptr, nullptr};
        char bytes[] = "half a job";
        DWORD written = 0;
        const bool started = OpenPrinterW(q.data(), &h, nullptr) && StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&di));
        _exit(started && WritePrinter(h, bytes, sizeof bytes, &written) ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const auto jobs = winsim::Spooler_Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].status, "aborted");
    EXPECT_EQ(jobs[0].bytes, sizeof "half a job");
    EXPECT_EQ(HasPendingJobs(kQueue), 0);
    // Delete all runs to its finished page.
    Run([&](CDlg_UnistallMainManage& f) {
        winsim::Ui_ClickId(Page(f.m_pUninstallDlg), IDOK);
        EXPECT_TRUE(AwaitDone(f));
    });
    for (const auto& b : Boxes()) EXPECT_NE(b.text, kBusyText);
}

TEST_F(UninstallWizard, CloseAsksOnTheStartPageAndCancelKeepsTheWizard) {
    winsim::MessageBox_Script({IDCANCEL, IDOK});
    bool stillThere = false;
    const INT_PTR result = Run([&](CDlg_UnistallMainManage& f) {
        SendMessageW(f.m_hWnd, WM_CLOSE, 0, 0);
        stillThere = IsWindow(f.m_hWnd) && IsWindowVisible(Page(f.m_pUninstallDlg));
        winsim::Ui_ClickId(Page(f.m_pUninstallDlg), IDCANCEL);  // Exit: the same question, OK
    });
    EXPECT_TRUE(stillThere);
    EXPECT_EQ(result, IDCANCEL);
    ASSERT_EQ(Boxes().size(), 2u);
    for (const auto& b : Boxes()) {
        EXPECT_EQ(b.text, kLeaveText);
        EXPECT_EQ(b.caption, u"Vorna QM-L740 Series");
        EXPECT_EQ(b.style & (MB_OKCANCEL | MB_RTLREADING | MB_RIGHT), static_cast<UINT>(MB_OKCANCEL));
    }
    EXPECT_TRUE(QueueExists(kQueue));
}

TEST_F(UninstallWizard, FirstConfiguredLanguageBesideTheProgramIsUsed) {
    struct Case {
        bool english, german;
        const char16_t* language;
        const char16_t* deleteAll;
    } cases[] = {{true, true, u"English", u"Delete all"},
                 {false, true, u"German", u"Tout supprimer"},
                 {false, false, u"", u"\u5168\u90e8\u5220\u9664"}};
    for (const Case& c : cases) {
        fs::remove(Host(std::u16string(kCopyFolder) + u"\\SetupENU.dll"));
        fs::remove(Host(std::u16string(kCopyFolder) + u"\\SetupDEU.dll"));
        PlaceLibraries(c.english, c.german);
        Run([&](CDlg_UnistallMainManage& f) {
            EXPECT_EQ(std::u16string(f.m_szLanguage), c.language);
            EXPECT_EQ(winsim::Ui_Text(Item(f.m_pUninstallDlg, 1)), c.deleteAll);
        });
    }
}

TEST_F(UninstallWizard, BusyQueuesAndTheScanSoftwareRefuseTheStart) {
    AddQueue(u"Lab", kDriverP);
    jobs_.push_back(StartJob(u"Lab"));
    Run([&](CDlg_UnistallMainManage& f) {
        HWND page = Page(f.m_pUninstallDlg), list = Item(f.m_pUninstallDlg, 1052);
        // Delete all: any listed queue that prints refuses.
        winsim::Ui_ClickId(page, IDOK);
        EXPECT_EQ(f.m_nState, UNINSTALL_STATE_START);
        // Delete one: only the chosen queue counts.
        const auto rows = Rows(list);
        const int lab = rows[0].first == u"Lab" ? 0 : 1;
        ClickRow(list, lab);
        winsim::Ui_ClickId(page, 1051);
        EXPECT_EQ(f.m_nState, UNINSTALL_STATE_START);
        // The scan application's mutex, then the push-scan program, refuse too.
        HANDLE mutex = CreateMutexW(nullptr, FALSE, u"VornaScanRunning");
        ClickRow(list, 1 - lab);
        winsim::Ui_ClickId(page, 1051);
        CloseHandle(mutex);
        winsim::Process_Add({700, u"C:\\Program Files\\Vorna\\Scan\\PushScan.exe"});
        winsim::Ui_ClickId(page, 1051);
        EXPECT_EQ(f.m_nState, UNINSTALL_STATE_START);
        EXPECT_TRUE(IsWindowVisible(page));
    });
    std::vector<std::u16string> texts;
    for (const auto& b : Boxes()) texts.push_back(b.text);
    EXPECT_EQ(texts, (std::vector<std::u16string>{kBusyText, kBusyText, kScanText, kScanText}));
    // The mutex was only looked at: no name was left behind by the check.
    EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, u"VornaScanRunning"), nullptr);
}

TEST_F(UninstallWizard, WithoutMultifunctionOnlyJobsCanRefuse) {
    WriteConfig("", "0");
    winsim::Process_Add({700, u"C:\\Program Files\\Vorna\\Scan\\PushScan.exe"});
    HANDLE mutex = CreateMutexW(nullptr, FALSE, u"VornaScanRunning");
    Run([&](CDlg_UnistallMainManage& f) {
        winsim::Ui_ClickId(Page(f.m_pUninstallDlg), IDOK);
        EXPECT_NE(f.m_nState, UNINSTALL_STATE_START);
        ASSERT_TRUE(AwaitDone(f));
    });
    CloseHandle(mutex);
    EXPECT_TRUE(Boxes().empty() || Boxes()[0].text != kScanText);
}

TEST_F(UninstallWizard, AnEmptyPushProgramLeavesOnlyTheMutex) {
    WriteConfig("", "1", "<Dir>\\Vorna</Dir><Dir>\\QM-L740</Dir>", "");
    winsim::Process_Add({700, u"C:\\Program Files\\Vorna\\Scan\\PushScan.exe"});
    Run([&](CDlg_UnistallMainManage& f) {
        winsim::Ui_ClickId(Page(f.m_pUninstallDlg), IDOK);
        EXPECT_NE(f.m_nState, UNINSTALL_STATE_START);
        ASSERT_TRUE(AwaitDone(f));
    });
}

TEST_F(UninstallWizard, RightToLeftLanguagesGetRightToLeftBoxes) {
    std::string cfg;
    {
        std::ifstream in(Host(std::u16string(kCopyFolder) + u"\\SetupCFG.xml"));
        cfg.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string english = "ID=\"English\">Lang\\%Systembit%\\SetupENU.dll";
    cfg.replace(cfg.find(english), english.size(), "ID=\"Arabic\">Lang\\%Systembit%\\SetupARA.dll");
    WriteFile(std::u16string(kCopyFolder) + u"\\SetupCFG.xml", cfg);
    fs::copy_file(std::string(QM_SETUP_PACKAGE) + "/Lang/x64/SetupARA.dll", Host(std::u16string(kCopyFolder) + u"\\SetupARA.dll"));
    jobs_.push_back(StartJob(kQueue));
    winsim::MessageBox_Script({IDOK, IDCANCEL});
    Run([&](CDlg_UnistallMainManage& f) {
        EXPECT_EQ(std::u16string(f.m_szLanguage), u"Arabic");
        EXPECT_EQ(f.m_bUseBitmapDll, 0);
        winsim::Ui_ClickId(Page(f.m_pUninstallDlg), IDOK);
        SendMessageW(f.m_hWnd, WM_CLOSE, 0, 0);
    });
    ASSERT_EQ(Boxes().size(), 2u);
    for (const auto& b : Boxes()) EXPECT_EQ(b.style & (MB_RTLREADING | MB_RIGHT), static_cast<UINT>(MB_RTLREADING | MB_RIGHT));
}

// The three pages in the package's English, French and Arabic libraries,
// measured with the dialog font the window pictures draw with: no label or
// button text (the skin buttons' own captions too) is wider than its
// control, and no taller text's wrapped lines need more height than it has.
TEST_F(UninstallWizard, EveryPageTextFitsItsControl) {
    const std::string config = Host(std::u16string(kCopyFolder) + u"\\SetupCFG.xml");
    std::string cfg;
    {
        std::ifstream in(config);
        cfg.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string english = "ID=\"English\">Lang\\%Systembit%\\SetupENU.dll";
    const size_t at = cfg.find(english);
    ASSERT_NE(at, std::string::npos);
    for (const char* library : {"SetupENU.dll", "SetupFRA.dll", "SetupARA.dll"}) {
        const std::string language = std::string(library) == "SetupARA.dll" ? "Arabic" : "English";
        SCOPED_TRACE(library);
        // The library is the first one the configuration names.
        std::string mine = cfg;
        mine.replace(at, english.size(), "ID=\"" + language + "\">Lang\\%Systembit%\\" + library);
        WriteFile(std::u16string(kCopyFolder) + u"\\SetupCFG.xml", mine);
        fs::copy_file(std::string(QM_SETUP_PACKAGE) + "/Lang/x64/" + library,
                      Host(std::u16string(kCopyFolder) + u"\\" + winsim::Widen(library)),
                      fs::copy_options::overwrite_existing);
        Run([&](CDlg_UnistallMainManage& f) {
            HWND frame = f.GetSafeHwnd();
            ExpectTextsFit(frame, std::string(library) + " start page");
            winsim::Ui_ClickId(Page(f.m_pUninstallDlg), IDOK);
            ExpectTextsFit(frame, std::string(library) + " progress page");
            ASSERT_TRUE(AwaitDone(f));
            ExpectTextsFit(frame, std::string(library) + " finished page");
            // The finished page of a full removal, with what it keeps on
            // purpose; of a removal that left something, with each reason
            // the removal gives (a queue named at its usual length; a long
            // system's text of a record that could not be saved).
            auto text = [&](UINT id, const std::u16string& detail) {
                WCHAR buf[1024] = {};
                LoadStringW(f.m_hLangDll, id, buf, 1024);
                std::u16string t = buf;
                const size_t at = t.find(u"%1");
                if (at != std::u16string::npos) t.replace(at, 2, detail);
                return t;
            };
            const std::u16string kept = text(311, u"") + u" " + text(420, u"");
            SetWindowTextW(Item(f.m_pCompleteDlg, 1048), kept.c_str());
            ExpectTextsFit(frame, std::string(library) + " finished page, the web-services package kept");
            const std::pair<UINT, std::u16string> finished[] = {
                {330, text(331, u"Vorna QM-L740P Series PCL6 (Copy 1)")},
                {330, text(333, u"")},
                {330, text(421, u"Vorna QM-L740P Series PCL6 (Copy 1)")},
                {451, text(332, u"There is not enough space on the disk")},
                {451, text(450, u"The system cannot write to the specified device")},
            };
            for (const auto& [lead, why] : finished) {
                const std::u16string shown = text(lead, why);
                EXPECT_NE(shown.find(why), std::u16string::npos);
                SetWindowTextW(Item(f.m_pCompleteDlg, 1048), shown.c_str());
                ExpectTextsFit(frame, std::string(library) + " finished page, something stays");
            }
            SendMessageW(frame, WM_CLOSE, 0, 0);
        });
    }
}

// ---- the sequences ----

// Runs a sequence on this thread and reads the page's posted milestones.
class UninstallSequence : public UninstallWizard {
protected:
    void SetUp() override {
        UninstallWizard::SetUp();
        winsim::Machine_PlaceSystemPrograms(QM_SYSTEM_PROGRAM);
    }
    std::vector<int> Milestones(CDlg_UinstallDoing& page, bool* done = nullptr) {
        std::vector<int> values;
        MSG m{};
        while (PeekMessageW(&m, page.m_hWnd, WM_UNINSTALL_NOTIFY, WM_UNINSTALL_NOTIFY, PM_REMOVE)) {
            if (m.wParam == UNINSTALL_PROGRESS) values.push_back(static_cast<int>(m.lParam));
            if (done && m.wParam == UNINSTALL_DONE) *done = true;
        }
        return values;
    }
    // A page object whose posts go to a plain window of this thread.
    struct PageOnWindow {
        CDlg_UinstallDoing page;
        explicit PageOnWindow(CDlg_UnistallMainManage* frame) : page(frame) {
            page.m_hWnd = CreateWindowExW(0, u"Static", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        }
        ~PageOnWindow() {
            DestroyWindow(page.m_hWnd);
            page.m_hWnd = nullptr;
        }
    };
    static std::vector<std::string> Traced(const char* prefix) {
        std::vector<std::string> lines;
        for (const std::string& l : winsim::Trace_Lines())
            if (l.rfind(prefix, 0) == 0) lines.push_back(l);
        return lines;
    }
};

TEST_F(UninstallSequence, FullRemovalPostsItsMilestonesAndPausesInOrder) {
    CDlg_UnistallMainManage frame(nullptr);
    PageOnWindow p(&frame);
    winsim::Clock_SetVirtual(true);
    const ULONGLONG start = GetTickCount64();
    winsim::Trace_Clear();
    EXPECT_EQ(p.page.RunUninstallSequence(), 1);
    // The sequence's own pauses come on top of the first phase's.
    EXPECT_GE(GetTickCount64() - start, 4200u);
    EXPECT_EQ(Milestones(p.page), (std::vector<int>{5, 20, 30, 40, 50, 60, 75, 80, 100}));
    EXPECT_EQ(Traced("delete PRT files "), (std::vector<std::string>{"delete PRT files start!", "delete PRT files over!"}));
    // Every model is looked up for its marks; only the one with a device text has one.
    EXPECT_EQ(Traced("--- my Uninstall model :"),
              (std::vector<std::string>{"--- my Uninstall model :USBPRINT\\VornaQM-L740P7E1A", "--- my Uninstall model :"}));
}

// A queue the spooler keeps (its key cannot be deleted): the one-queue
// removal names what stays, keeps the queue and ends as failed, never as
// done.  A spooler that cannot be started refuses it: the result is the
// refused one (exit code 3).
TEST_F(UninstallSequence, AOneQueueRemovalThatLeavesTheQueueEndsAsFailed) {
    AddQueue(u"Lab \"A\"", kDriverP);
    CDlg_UnistallMainManage frame(nullptr);
    PageOnWindow p(&frame);
    winsim::Registry_InjectFailure(winsim::RegistryOp::Delete,
                                   u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Lab \"A\"",
                                   u"", ERROR_CANTWRITE);
    winsim::Trace_Clear();
    EXPECT_EQ(p.page.RemoveOnePrinter(u"Lab \"A\"", 1, kDriverP), 0);
    EXPECT_EQ(Traced("removal: stays (could not be removed): "),
              (std::vector<std::string>{"removal: stays (could not be removed): queue Lab \"A\""}));
    winsim::Registry_ClearFailures();
    EXPECT_TRUE(QueueExists(u"Lab \"A\""));

    SpoolerThatWillNotStart spooler;
    ASSERT_TRUE(Services_SetState("Spooler", SERVICE_STOPPED));
    winsim::Trace_Clear();
    EXPECT_EQ(p.page.RemoveOnePrinter(u"Lab \"A\"", 1, kDriverP), kRemovalRefused);
    EXPECT_EQ(Traced("removal refused: the spooler does not run").size(), 1u);
    spooler.Restore();
    EXPECT_EQ(p.page.RemoveOnePrinter(u"Lab \"A\"", 1, kDriverP), 1);
    EXPECT_FALSE(QueueExists(u"Lab \"A\""));
}

TEST_F(UninstallSequence, OneQueueGoesThroughPrintUiAndOnlyThatQueue) {
    AddQueue(u"Lab \"A\"", kDriverP);
    AddQueue(u"Desk", kDriverU);
    CDlg_UnistallMainManage frame(nullptr);
    PageOnWindow p(&frame);
    struct Case {
        std::u16string queue;
        int users;
        std::u16string driver;
        const char16_t* startedLine;  // nullptr: printui skipped
        bool usbRemoval;
    } cases[] = {
        {kQueue, 2, kDriverP, u"rundll32.exe printui.dll,PrintUIEntry /dl /n \"Vorna QM-L740P Series PCL6\"", false},
        // A quote in the name: no printui, DeletePrinter alone.
        {u"Lab \"A\"", 1, kDriverP, nullptr, true},
        {u"Desk", 1, kDriverU, u"rundll32.exe printui.dll,PrintUIEntry /dl /n \"Desk\"", true},
    };
    for (const Case& c : cases) {
        winsim::Process_ClearStarted();
        winsim::Trace_Clear();
        winsim::Clock_SetVirtual(true);
        const ULONGLONG start = GetTickCount64();
        EXPECT_EQ(p.page.RemoveOnePrinter(c.queue, c.users, c.driver), 1);
        EXPECT_EQ(GetTickCount64() - start, 200u + 2 * 80u + 200u + 200u);
        winsim::Clock_SetVirtual(false);
        EXPECT_EQ(Milestones(p.page), (std::vector<int>{5, 20, 50, 80, 100}));
        EXPECT_FALSE(QueueExists(c.queue));
        const auto started = winsim::Process_Started();
        if (c.startedLine) {
            ASSERT_EQ(started.size(), 1u);
            EXPECT_EQ(started[0], c.startedLine);
            // printui removed it: the spooler's open found nothing to delete.
            EXPECT_NE(ReadHostFile(root_ + "/trace.log").find("rundll32: deleted " + winsim::Narrow(c.queue)),
                      std::string::npos);
        } else {
            EXPECT_TRUE(started.empty());
        }
        // The driver name keys no device text in this configuration.
        EXPECT_EQ(Traced("atchDrvHID is NULL_CONTEXT").size(), c.usbRemoval ? 1u : 0u);
        EXPECT_EQ(Traced("--- my Uninstall model :").size(), 2u);  // every model's marks
    }
    EXPECT_TRUE(QueueExists(u"Desk") == false);
    EXPECT_EQ(EnumeratedQueues().size(), 0u);
}

TEST_F(UninstallSequence, UsbPrintDevicesStayWithoutMultifunction) {
    WriteConfig("", "0");
    AddQueue(u"Lab", kDriverP);
    CDlg_UnistallMainManage frame(nullptr);
    PageOnWindow p(&frame);
    winsim::Trace_Clear();
    p.page.RemoveOnePrinter(u"Lab", 1, kDriverP);
    EXPECT_TRUE(Traced("atchDrvHID is NULL_CONTEXT").empty());
    EXPECT_TRUE(QueueExists(kQueue));
}

// ---- through the pages ----

TEST_F(UninstallWizard, DeleteOneRemovesTheChosenQueueAndEndsWithoutSelfDeletion) {
    winsim::Machine_PlaceSystemPrograms(QM_SYSTEM_PROGRAM);
    AddQueue(u"Lab", kDriverP);
    AddQueue(u"Desk", kDriverU);
    Run([&](CDlg_UnistallMainManage& f) {
        HWND list = Item(f.m_pUninstallDlg, 1052);
        const auto rows = Rows(list);
        int lab = 0;
        while (rows[static_cast<size_t>(lab)].first != u"Lab") ++lab;
        ClickRow(list, lab);
        winsim::Ui_ClickId(Page(f.m_pUninstallDlg), 1051);
        EXPECT_EQ(f.m_bRemoveAll, 0);
        EXPECT_EQ(f.m_strPrinterName, u"Lab");
        EXPECT_EQ(f.m_strDriverName, kDriverP);
        EXPECT_EQ(f.m_nDriverUsers, 2);
        // While it runs (printui is a process of its own), Close is greyed and ignored.
        EXPECT_EQ(f.m_nState, UNINSTALL_STATE_RUNNING);
        EXPECT_EQ(winsim::Ui_SystemMenuState(f.m_hWnd, SC_CLOSE) & MF_GRAYED, MF_GRAYED);
        SendMessageW(f.m_hWnd, WM_CLOSE, 0, 0);
        EXPECT_TRUE(IsWindowVisible(f.m_hWnd));
        ASSERT_TRUE(AwaitDone(f));
        EXPECT_EQ(SendMessageW(Item(f.m_pDoingDlg, 1027), PBM_GETPOS, 0, 0), 100);
        EXPECT_FALSE(IsWindowVisible(Page(f.m_pDoingDlg)));
        EXPECT_TRUE(IsWindowVisible(Page(f.m_pCompleteDlg)));
        EXPECT_EQ(winsim::Ui_Text(Item(f.m_pCompleteDlg, 1048)), u"The driver was uninstalled successfully. Thank you!");
        winsim::Ui_ClickId(Page(f.m_pCompleteDlg), IDOK);
    });
    EXPECT_FALSE(QueueExists(u"Lab"));
    EXPECT_TRUE(QueueExists(u"Desk"));
    EXPECT_TRUE(QueueExists(kQueue));
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(fs::exists(Host(std::u16string(kCopyFolder) + u"\\Uninst.exe")));
    EXPECT_TRUE(BatchesStarted().empty());
    EXPECT_TRUE(winsim::Shutdown_Records().empty());
}

TEST_F(UninstallWizard, AWizardEndedMidRemovalLetsTheWorkerFinishFirst) {
    winsim::Machine_PlaceSystemPrograms(QM_SYSTEM_PROGRAM);
    AddQueue(u"Lab", kDriverP);
    const std::u16string first = EnumeratedQueues().back();
    Run([&](CDlg_UnistallMainManage& f) {
        ClickRow(Item(f.m_pUninstallDlg, 1052), 0);
        winsim::Ui_ClickId(Page(f.m_pUninstallDlg), 1051);
        // The script ends here: the dialog manager ends the wizard at once.
    });
    EXPECT_FALSE(QueueExists(first));
    EXPECT_EQ(EnumeratedQueues().size(), 1u);
}

TEST_F(UninstallWizard, FinishAfterDeleteAllClearsTheFolderAsksInEnglishAndRestartsOnOk) {
    // Something else below System32\Vorna stays, and so does Vorna.
    WriteFile(u"C:\\Windows\\System32\\Vorna\\Other\\keep.txt", "x");
    winsim::MessageBox_Script({IDOK});
    Run([&](CDlg_UnistallMainManage& f) {
        winsim::Ui_ClickId(Page(f.m_pUninstallDlg), IDOK);
        ASSERT_TRUE(AwaitDone(f));
        winsim::Ui_ClickId(Page(f.m_pCompleteDlg), IDOK);
        EXPECT_EQ(f.m_bDeleteSelf, 1);
        EXPECT_EQ(f.m_hLangDll, nullptr);
    });
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, kRestartText);
    EXPECT_EQ(Boxes()[0].caption, u"Vorna QM-L740 Series");
    ASSERT_EQ(winsim::Shutdown_Records().size(), 1u);
    EXPECT_TRUE(winsim::Shutdown_Records()[0].flags & EWX_REBOOT);
    // The uninstaller's folder stays whole for the batch, which empties it
    // once the program has ended (its program too: this process does not run it).
    EXPECT_TRUE(fs::exists(Host(std::u16string(kCopyFolder) + u"\\SetupCFG.xml")));
    RemoveAsTheSelfDeleteBatchDoes();
    EXPECT_FALSE(fs::exists(Host(u"C:\\Windows\\System32\\Vorna\\QM-L740")));
    EXPECT_TRUE(fs::exists(Host(u"C:\\Windows\\System32\\Vorna\\Other\\keep.txt")));
    // The batch was written, but this machine has no command interpreter to
    // start it: it is not left behind, and the uninstaller stays (result 2's
    // exit code).
    WCHAR temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    size_t batches = 0;
    for (auto& e : fs::directory_iterator(Host(temp)))
        if (e.path().extension() == ".bat") ++batches;
    EXPECT_EQ(batches, 0u);
    EXPECT_EQ(SetupExit_Code(), kSetupExitStays);
    SetupExit_Set(kSetupExitDone);
}

// A full removal keeps the web-services device's package the configuration
// lists, on purpose: its finished page says so, and why, after its success.
TEST_F(UninstallWizard, AFullRemovalsFinishedPageSaysTheWebServicesPackageStays) {
    WriteConfig("<INF><Infinpackage ID=\"PRINTER\">QML740P.inf</Infinpackage>"
                "<Infinpackage ID=\"EWS\">Driver\\QML740EWS.inf</Infinpackage></INF>");
    Run([&](CDlg_UnistallMainManage& f) {
        winsim::Ui_ClickId(Page(f.m_pUninstallDlg), IDOK);
        ASSERT_TRUE(AwaitDone(f));
        EXPECT_EQ(f.m_nRemovalResult, 1);
        EXPECT_EQ(winsim::Ui_Text(Item(f.m_pCompleteDlg, 1048)),
                  u"The driver was uninstalled successfully. Thank you! The printer's web-services device package "
                  u"stays in Windows: Windows installs that device from it whenever it finds the printer.");
        winsim::Ui_ClickId(Page(f.m_pCompleteDlg), IDOK);
    });
}

// The record read when the removal starts serves to its Finish, and its lines
// are taken as the file layer would use them: a folder that was there before
// the install (with a person's file in it) keeps the file, and lines that
// climb out with "..", use forward slashes or end a step in a dot name nothing.
TEST_F(UninstallWizard, FinishTakesOnlyWhatTheRecordListsAsTheFileLayerUsesIt) {
    WriteFile(u"C:\\Windows\\System32\\Vorna\\QM-L740\\notes.txt", "mine");
    WriteFile(u"C:\\Windows\\System32\\Vorna\\QM-L740\\Acme\\keep.txt", "acme");
    WriteFile(u"C:\\Windows\\System32\\cmd.exe", "system");
    WriteFile(u"C:\\Windows\\System32\\othermon.dll", "acme");
    WriteRecord("folder C:\\Windows\\System32\\Vorna\\QM-L740\\Uninst\r\n"
                "file C:\\Windows\\System32\\Vorna\\QM-L740\\Uninst\\Uninst.exe\r\n"
                "file C:\\Windows\\System32\\Vorna\\QM-L740\\Uninst\\SetupCFG.xml\r\n"
                "file C:\\Windows\\System32\\Vorna\\QM-L740\\Uninst\\SetupENU.dll\r\n"
                "file C:\\Windows\\System32\\Vorna\\QM-L740\\Uninst\\SetupDEU.dll\r\n"
                "file C:\\Windows\\System32\\Vorna\\QM-L740\\Uninst\\Qelpix64.dll\r\n"
                "file C:\\Windows\\System32\\Vorna\\QM-L740\\Uninst\\InstallRecord.txt\r\n"
                "file C:\\Windows\\System32\\Vorna\\QM-L740\\..\\..\\cmd.exe\r\n"
                "file C:/Windows/System32/Vorna/QM-L740/../../othermon.dll\r\n"
                "folder C:\\Windows\\System32\\Vorna\\QM-L740\\Acme.\r\n");
    winsim::MessageBox_Script({IDCANCEL});
    Run([&](CDlg_UnistallMainManage& f) {
        winsim::Ui_ClickId(Page(f.m_pUninstallDlg), IDOK);
        ASSERT_TRUE(AwaitDone(f));
        EXPECT_EQ(winsim::Ui_Text(Item(f.m_pCompleteDlg, 1048)), u"The driver was uninstalled successfully. Thank you!");
        // Until Finish the uninstaller and its record stay.
        EXPECT_TRUE(fs::exists(Host(std::u16string(kCopyFolder) + u"\\InstallRecord.txt")));
        winsim::Ui_ClickId(Page(f.m_pCompleteDlg), IDOK);
    });
    RemoveAsTheSelfDeleteBatchDoes();
    EXPECT_FALSE(fs::exists(Host(kCopyFolder)));
    for (const char16_t* kept :
         {u"C:\\Windows\\System32\\Vorna\\QM-L740\\notes.txt", u"C:\\Windows\\System32\\Vorna\\QM-L740\\Acme\\keep.txt",
          u"C:\\Windows\\System32\\cmd.exe", u"C:\\Windows\\System32\\othermon.dll"})
        EXPECT_TRUE(fs::exists(Host(kept))) << winsim::Narrow(kept);
}

// Without a record that can be read, or with a refused configuration, Delete
// all removes nothing: the box says why, the finished page says it failed,
// and Finish neither asks to restart nor deletes the uninstaller.
TEST_F(UninstallWizard, AnUnprovenOrRefusedRemovalChangesNothingAndSaysSo) {
    const std::string own = kOwnRecord, dirs = "<Dir>\\Vorna</Dir><Dir>\\QM-L740</Dir>";
    struct Case {
        std::string name;
        bool record;  // false: no record
        std::string bytes;
        std::string dirs;
        const char16_t* said;  // a part of the box's text
    };
    std::vector<Case> cases;
    for (const UnreadableRecord& r : UnreadableRecords())
        cases.push_back({r.name, r.form != nullptr, r.form ? r.form(own) : std::string(), dirs, r.said});
    cases.push_back({"refused_configuration", true, own, "<Dir>\\Vorna</Dir><Dir>\\..</Dir>", u"Nothing was changed."});
    const std::u16string record = std::u16string(kCopyFolder) + u"\\InstallRecord.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteConfig("", "1", c.dirs);
        if (c.record) WriteRecord(c.bytes);
        else fs::remove(Host(record));
        winsim::MessageBox_Clear();
        winsim::Shell_ClearRequests();
        Run([&](CDlg_UnistallMainManage& f) {
            winsim::Ui_ClickId(Page(f.m_pUninstallDlg), IDOK);
            ASSERT_TRUE(AwaitDone(f));
            EXPECT_EQ(f.m_nRemovalResult, 0);
            EXPECT_EQ(winsim::Ui_Text(Item(f.m_pCompleteDlg, 1048)), kFailedText);
            winsim::Ui_ClickId(Page(f.m_pCompleteDlg), IDOK);
            EXPECT_EQ(f.m_bDeleteSelf, 0);
        });
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_NE(Boxes()[0].text.find(c.said), std::u16string::npos) << winsim::Narrow(Boxes()[0].text);
        EXPECT_TRUE(winsim::Shutdown_Records().empty());
        EXPECT_TRUE(BatchesStarted().empty());
        EXPECT_TRUE(QueueExists(kQueue));
        EXPECT_TRUE(fs::exists(Host(std::u16string(kCopyFolder) + u"\\Uninst.exe")));
        EXPECT_TRUE(fs::exists(Host(std::u16string(kCopyFolder) + u"\\SetupCFG.xml")));
        if (c.record) {
            EXPECT_EQ(ReadHostFile(Host(record)), c.bytes);
        }
    }
}

TEST_F(UninstallWizard, LeftoverFoldersNeverReachOutsideTheUninstallersFolder) {
    WriteFile(u"C:\\Windows\\System32\\drivers\\keep.sys", "x");
    WriteFile(u"C:\\Windows\\keep.ini", "x");
    for (const char* dirs : {"<Dir>\\</Dir>", "<Dir>\\..</Dir>", "<Dir></Dir>", "", "<Dir>\\..\\..</Dir><Dir>\\Windows</Dir>",
                             "<Dir>\\Vorna</Dir><Dir>\\..</Dir>", "<Dir>C:\\Windows</Dir>"}) {
        WriteConfig("", "1", dirs);
        CDlg_UnistallMainManage frame(nullptr);
        frame.RemoveLeftoverFolders();
        EXPECT_TRUE(fs::exists(Host(u"C:\\Windows\\System32\\drivers\\keep.sys"))) << dirs;
        EXPECT_TRUE(fs::exists(Host(u"C:\\Windows\\keep.ini"))) << dirs;
        EXPECT_TRUE(fs::exists(Host(std::u16string(kCopyFolder) + u"\\SetupCFG.xml"))) << dirs;
    }
    // The configured folder goes with the parents it leaves empty, up to
    // System32, its files through the batch once the program has ended.
    WriteConfig();
    CDlg_UnistallMainManage frame(nullptr);
    frame.RemoveLeftoverFolders();
    EXPECT_TRUE(fs::exists(Host(std::u16string(kCopyFolder) + u"\\SetupCFG.xml")));
    RemoveAsTheSelfDeleteBatchDoes();
    EXPECT_FALSE(fs::exists(Host(u"C:\\Windows\\System32\\Vorna")));
    EXPECT_TRUE(fs::exists(Host(u"C:\\Windows\\System32\\drivers\\keep.sys")));
}

// ---- the batch ----

class SelfDeleteBatch : public UninstallWizard {
protected:
    void SetUp() override {
        UninstallWizard::SetUp();
        winsim::Machine_PlaceSystemPrograms(QM_SYSTEM_PROGRAM);
        setenv("QM_BATCH_SECOND_MS", "2", 1);
        WCHAR t[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, t);
        temp_ = Host(t);
        // The uninstaller holds the setup lock when it starts its batch.
        ASSERT_TRUE(SetupLock_Take());
    }
    void TearDown() override {
        SetupLock_Release();
        UninstallWizard::TearDown();
    }
    void UseProgram(const std::u16string& path) {
        winsim::Machine_Settings().exeName = winsim::Narrow(path);
        WriteFile(path, "program");
    }
    std::vector<std::string> Batches() {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(temp_))
            if (e.path().extension() == ".bat") names.push_back(e.path().filename().string());
        return names;
    }
    bool Eventually(const std::function<bool()>& cond) {
        for (unsigned i = 0; i < kHangMs / 10 && !cond(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return cond();
    }
    std::string temp_;
};

TEST_F(SelfDeleteBatch, DeletesAProgramWithBlanksAndPercentThenItself) {
    const std::u16string program = u"C:\\Windows\\System32\\Vorna 100%\\QM L740\\Uninst\\Un inst.exe";
    UseProgram(program);
    // The batch is claimed in the record beside the program before it is made.
    WriteFile(u"C:\\Windows\\System32\\Vorna 100%\\QM L740\\Uninst\\InstallRecord.txt",
              "file " + winsim::Narrow(program) + "\r\n");
    WriteFile(u"C:\\Windows\\System32\\Vorna 100%\\QM L740\\Uninst\\100.exe", "other");
    EXPECT_TRUE(WriteSelfDeleteBatch());
    ASSERT_EQ(BatchesStarted().size(), 1u);
    EXPECT_TRUE(Eventually([&] { return !fs::exists(Host(program)) && Batches().empty(); }));
    EXPECT_TRUE(fs::exists(Host(u"C:\\Windows\\System32\\Vorna 100%\\QM L740\\Uninst\\100.exe")));
}

TEST_F(SelfDeleteBatch, APlantedBatchStaysUntouchedAndUnstarted) {
    UseProgram(std::u16string(kCopyFolder) + u"\\Uninst.exe");
    std::ofstream(temp_ + "/DelSelf.bat") << "del C:\\Windows\\System32\\drivers\\*.*";
    EXPECT_TRUE(WriteSelfDeleteBatch());
    ASSERT_EQ(BatchesStarted().size(), 1u);
    const std::string started = winsim::Narrow(BatchesStarted()[0]);
    EXPECT_EQ(started.find("DelSelf.bat"), std::string::npos) << started;
    EXPECT_TRUE(Eventually([&] { return Batches() == std::vector<std::string>{"DelSelf.bat"}; }));
    EXPECT_EQ(ReadHostFile(temp_ + "/DelSelf.bat"), "del C:\\Windows\\System32\\drivers\\*.*");
}

TEST_F(SelfDeleteBatch, AProgramThatCannotGoEndsTheBatchAfterItsTries) {
    const std::u16string program = std::u16string(kCopyFolder) + u"\\Uninst.exe";
    UseProgram(program);
    ASSERT_TRUE(SetFileAttributesW(program.c_str(), FILE_ATTRIBUTE_READONLY));
    WriteSelfDeleteBatch();
    EXPECT_TRUE(Eventually([&] { return Batches().empty(); }));
    EXPECT_TRUE(fs::exists(Host(program)));
}

// Without the setup lock to hand on, the batch is not started (an install
// could begin while it deletes) and not left behind.
TEST_F(SelfDeleteBatch, WithoutTheSetupLockNoBatchStarts) {
    const std::u16string program = std::u16string(kCopyFolder) + u"\\Uninst.exe";
    UseProgram(program);
    SetupLock_Release();
    EXPECT_FALSE(WriteSelfDeleteBatch());
    EXPECT_TRUE(BatchesStarted().empty());
    EXPECT_TRUE(Batches().empty());
    EXPECT_TRUE(fs::exists(Host(program)));
}

TEST_F(SelfDeleteBatch, APathTheAnsiCodePageCannotHoldGetsNoBatch) {
    UseProgram(u"C:\\Windows\\System32\\\u6d4b\u8bd5\\QM-L740\\Uninst\\Uninst.exe");
    WriteSelfDeleteBatch();
    EXPECT_TRUE(Batches().empty());
    EXPECT_TRUE(BatchesStarted().empty());
}

}  // namespace
