// The spooler's job list, the machine's rundll32.exe and cmd.exe stand-ins,
// and program files that stay while their process runs.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "support/machine_fixture.h"
#include "support/patience.h"

namespace {

namespace fs = std::filesystem;

class SystemProgramsTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        InstallDriver();
        ASSERT_TRUE(winsim::Machine_PlaceSystemPrograms(QM_SYSTEM_PROGRAM));
    }
    void TearDown() override {
        unsetenv("QM_BATCH_SECOND_MS");
        winsim::Shell_ClearRequests();
        winsim::Process_ClearStarted();
        MachineTest::TearDown();
    }
    bool QueueExists(const std::u16string& name) {
        HANDLE h = nullptr;
        std::u16string n = name;
        if (!OpenPrinterW(n.data(), &h, nullptr)) return false;
        ClosePrinter(h);
        return true;
    }
    void AddQueue(const std::u16string& name) {
        std::u16string q = name, port = u"USB001", drv = kQueue;
        PRINTER_INFO_2W pi{};
        pi.pPrinterName = q.data();
        pi.pPortName = port.data();
        pi.pDriverName = drv.data();
        HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
        ASSERT_NE(h, nullptr);
        ClosePrinter(h);
    }
    // Runs a System32 program with the command line and waits for its exit code.
    int Run(const char16_t* program, std::u16string line) {
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        const std::u16string path = std::u16string(u"C:\\Windows\\System32\\") + program;
        if (!CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -2;
        int code = winsim::Process_Wait(pi.hProcess);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        return code;
    }
    void Write(const std::u16string& winPath, const std::string& bytes) {
        const std::string h = Host(winPath);
        fs::create_directories(fs::path(h).parent_path());
        std::ofstream(h, std::ios::binary) << bytes;
    }
    static bool Eventually(const std::function<bool()>& cond) {
        for (unsigned i = 0; i < kHangMs / 10 && !cond(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return cond();
    }
    bool Exists(const std::u16string& winPath) { return fs::exists(Host(winPath)); }
};

TEST_F(SystemProgramsTest, EnumJobsListsOnlyJobsStillPrinting) {
    std::u16string q = kQueue;
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterW(q.data(), &h, nullptr));
    DWORD needed = 1, returned = 1;
    // No job: success with nothing to list.
    EXPECT_TRUE(EnumJobsW(h, 0, 10, 2, nullptr, 0, &needed, &returned));
    EXPECT_EQ(needed, 0u);
    EXPECT_EQ(returned, 0u);

    std::u16string done = u"done", open = u"open";
    DOC_INFO_1W di{done.data(), nullptr, nullptr};
    ASSERT_NE(StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&di)), 0u);
    ASSERT_TRUE(EndDocPrinter(h));
    di.pDocName = open.data();
    const DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&di));
    ASSERT_NE(id, 0u);

    std::vector<BYTE> info(4096);
    ASSERT_TRUE(GetPrinterW(h, 2, info.data(), 4096, &needed));
    EXPECT_EQ(reinterpret_cast<PRINTER_INFO_2W*>(info.data())->cJobs, 1u);

    EXPECT_FALSE(EnumJobsW(h, 0, 1, 2, nullptr, 0, &needed, &returned));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    ASSERT_GT(needed, sizeof(JOB_INFO_2W));
    std::vector<BYTE> jobs(needed);
    ASSERT_TRUE(EnumJobsW(h, 0, 1, 2, jobs.data(), needed, &needed, &returned));
    ASSERT_EQ(returned, 1u);
    const auto* j = reinterpret_cast<const JOB_INFO_2W*>(jobs.data());
    EXPECT_EQ(j->JobId, id);
    EXPECT_EQ(std::u16string(j->pDocument), u"open");
    EXPECT_EQ(std::u16string(j->pPrinterName), q);
    EXPECT_EQ(j->Status, static_cast<DWORD>(JOB_STATUS_PRINTING));
    // Past the last job, and level 1 is not offered.
    EXPECT_TRUE(EnumJobsW(h, 1, 5, 2, nullptr, 0, &needed, &returned));
    EXPECT_EQ(returned, 0u);
    EXPECT_FALSE(EnumJobsW(h, 0, 1, 1, jobs.data(), needed, &needed, &returned));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
    EXPECT_TRUE(EndDocPrinter(h));
    ClosePrinter(h);
}

TEST_F(SystemProgramsTest, PrintUiDeletesTheNamedQueueAndRefusesOtherCommands) {
    AddQueue(u"Office Printer");
    AddQueue(u"Office");
    // Other commands of rundll32 and printui are refused; nothing goes.
    for (const char16_t* line : {u"rundll32.exe printui.dll,PrintUIEntry /dn /n \"Office\"",
                                 u"rundll32.exe shell32.dll,Control_RunDLL", u"rundll32.exe",
                                 u"rundll32.exe printui.dll,PrintUIEntry /dl /n \"Office\" /q"})
        EXPECT_EQ(Run(u"rundll32.exe", line), 1) << winsim::Narrow(line);
    EXPECT_TRUE(QueueExists(u"Office"));
    EXPECT_EQ(Run(u"rundll32.exe", u"rundll32.exe printui.dll,PrintUIEntry /dl /n \"Office Printer\""), 0);
    EXPECT_FALSE(QueueExists(u"Office Printer"));
    EXPECT_TRUE(QueueExists(u"Office"));
    // A queue that is not there: printui ends all the same.
    EXPECT_EQ(Run(u"rundll32.exe", u"rundll32.exe printui.dll,PrintUIEntry /dl /n \"Office Printer\""), 0);
}

TEST_F(SystemProgramsTest, BatchFilesRunDetachedOnTheMachine) {
    setenv("QM_BATCH_SECOND_MS", "5", 1);
    // A file name with blanks and a percent sign, deleted after two pauses.
    Write(u"C:\\Data\\100% done file.txt", "x");
    Write(u"C:\\Data\\job.bat",
          "@echo off\r\nset /a n=0\r\n:again\r\nset /a n+=1\r\nif %n% lss 3 goto wait\r\n"
          "del \"C:\\Data\\100%% done file.txt\"\r\ngoto end\r\n:wait\r\nping -n 2 127.0.0.1 >nul\r\ngoto again\r\n"
          ":end\r\nif not exist \"C:\\Data\\100%% done file.txt\" del \"C:\\Data\\job.bat\"\r\n");
    EXPECT_GT(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, u"open", u"C:\\Data\\job.bat", nullptr, nullptr, SW_HIDE)), 32);
    ASSERT_EQ(winsim::Shell_Requests().size(), 1u);
    EXPECT_TRUE(winsim::Shell_Requests()[0].started);
    EXPECT_TRUE(Eventually([&] { return !Exists(u"C:\\Data\\job.bat"); }));
    EXPECT_FALSE(Exists(u"C:\\Data\\100% done file.txt"));

    // A command the interpreter does not know ends the batch there.
    Write(u"C:\\Data\\keep.txt", "x");
    Write(u"C:\\Data\\odd.bat", "format C:\r\ndel \"C:\\Data\\keep.txt\"\r\n");
    ShellExecuteW(nullptr, u"open", u"C:\\Data\\odd.bat", nullptr, nullptr, SW_HIDE);
    EXPECT_TRUE(Eventually([&] {
        std::ifstream in(root_ + "/trace.log");
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return all.find("cmd: not understood: format C:") != std::string::npos;
    }));
    EXPECT_TRUE(Exists(u"C:\\Data\\keep.txt"));

    // Numbers are 32-bit: the largest plus one wraps to the smallest; a
    // longer number is refused and ends the batch before the next line.
    Write(u"C:\\Data\\wrapped.txt", "x");
    Write(u"C:\\Data\\kept.txt", "x");
    Write(u"C:\\Data\\wrap.bat",
          "@echo off\r\nset /a n=2147483647\r\nset /a n+=1\r\nif %n% equ -2147483648 del \"C:\\Data\\wrapped.txt\"\r\n"
          "set /a m=9223372036854775807\r\nset /a m+=1\r\ndel \"C:\\Data\\kept.txt\"\r\n");
    ShellExecuteW(nullptr, u"open", u"C:\\Data\\wrap.bat", nullptr, nullptr, SW_HIDE);
    EXPECT_TRUE(Eventually([&] { return !Exists(u"C:\\Data\\wrapped.txt"); }));
    EXPECT_TRUE(Eventually([&] {
        std::ifstream in(root_ + "/trace.log");
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return all.find("cmd: not understood: set /a m=9223372036854775807") != std::string::npos;
    }));
    EXPECT_TRUE(Exists(u"C:\\Data\\kept.txt"));
}

TEST_F(SystemProgramsTest, ARunningProgramsFileCannotBeDeleted) {
    setenv("QM_BATCH_SECOND_MS", "5", 1);
    // cmd.exe waits for a release file; while it runs its own file stays.
    Write(u"C:\\Data\\hold.bat",
          ":wait\r\nif exist \"C:\\Data\\release\" goto end\r\nping -n 2 127.0.0.1 >nul\r\ngoto wait\r\n:end\r\n");
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::u16string line = u"cmd.exe /c \"C:\\Data\\hold.bat\"";
    ASSERT_TRUE(CreateProcessW(u"C:\\Windows\\System32\\cmd.exe", line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &si, &pi));
    ASSERT_TRUE(Eventually([&] {
        std::ifstream in(root_ + "/trace.log");
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return all.find("cmd: cmd.exe /c") != std::string::npos;
    }));
    EXPECT_FALSE(DeleteFileW(u"C:\\Windows\\System32\\cmd.exe"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // Another copy of the same program is an ordinary file.
    EXPECT_TRUE(DeleteFileW(u"C:\\Windows\\System32\\rundll32.exe"));
    Write(u"C:\\Data\\release", "1");
    EXPECT_EQ(winsim::Process_Wait(pi.hProcess), 0);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_TRUE(DeleteFileW(u"C:\\Windows\\System32\\cmd.exe")) << GetLastError();
}

}  // namespace
