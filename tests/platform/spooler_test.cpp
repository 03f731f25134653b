// Print queues, drivers and jobs of the simulated spooler.
#include <filesystem>
#include <string>
#include <vector>

#include "support/machine_fixture.h"

namespace {

class SpoolerTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        InstallDriver();
    }
    HANDLE OpenQueue(ACCESS_MASK access = PRINTER_ACCESS_USE) {
        PRINTER_DEFAULTSW d{nullptr, nullptr, access};
        std::u16string q = kQueue;
        HANDLE h = nullptr;
        EXPECT_TRUE(OpenPrinterW(q.data(), &h, &d)) << GetLastError();
        return h;
    }
    DWORD StartJob(HANDLE h, const char16_t* doc) {
        std::u16string d = doc;
        DOC_INFO_1W di{d.data(), nullptr, nullptr};
        return StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&di));
    }
};

TEST_F(SpoolerTest, GetPrinterTwoCallSizeProtocol) {
    HANDLE h = OpenQueue();
    for (DWORD level : {2u, 4u}) {
        DWORD needed = 0;
        SetLastError(0);
        EXPECT_FALSE(GetPrinterW(h, level, nullptr, 0, &needed));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        ASSERT_GT(needed, 0u);
        std::vector<BYTE> buf(needed);
        EXPECT_FALSE(GetPrinterW(h, level, buf.data(), needed - 1, &needed));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        ASSERT_TRUE(GetPrinterW(h, level, buf.data(), needed, &needed));
        if (level == 2) {
            auto* pi = reinterpret_cast<PRINTER_INFO_2W*>(buf.data());
            EXPECT_EQ(std::u16string(pi->pPrinterName), kQueue);
            EXPECT_EQ(std::u16string(pi->pPortName), u"USB001");
            EXPECT_EQ(std::u16string(pi->pPrintProcessor), u"winprint");
            // Strings lie inside the caller's buffer.
            EXPECT_GE(reinterpret_cast<BYTE*>(pi->pPortName), buf.data() + sizeof(PRINTER_INFO_2W));
            EXPECT_LT(reinterpret_cast<BYTE*>(pi->pPortName), buf.data() + needed);
        } else {
            EXPECT_EQ(std::u16string(reinterpret_cast<PRINTER_INFO_4W*>(buf.data())->pPrinterName), kQueue);
        }
    }
    EXPECT_FALSE(GetPrinterW(h, 7, nullptr, 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
    ClosePrinter(h);
    EXPECT_FALSE(GetPrinterW(h, 2, nullptr, 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(SpoolerTest, DriverInformationAndPrinterData) {
    HANDLE h = OpenQueue(PRINTER_ALL_ACCESS);
    DWORD needed = 0;
    EXPECT_FALSE(GetPrinterDriverW(h, nullptr, 2, nullptr, 0, &needed));
    std::vector<BYTE> buf(needed);
    ASSERT_TRUE(GetPrinterDriverW(h, nullptr, 2, buf.data(), needed, &needed));
    auto* di = reinterpret_cast<DRIVER_INFO_2W*>(buf.data());
    EXPECT_EQ(std::u16string(di->pDataFile), u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QM-L740data.dat");
    EXPECT_EQ(std::u16string(di->pConfigFile), u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QM-L740ui.dll");

    DWORD v = 7, type = 0, got = 0;
    EXPECT_EQ(SetPrinterDataW(h, const_cast<LPWSTR>(u"SleepTime"), REG_DWORD, reinterpret_cast<LPBYTE>(&v), 4),
              static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"SleepTime"), &type, nullptr, 0, &needed),
              static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_EQ(needed, 4u);
    EXPECT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"SleepTime"), &type, reinterpret_cast<LPBYTE>(&got), 4, &needed),
              static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(got, 7u);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"Nothing"), &type, nullptr, 0, &needed),
              static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    ClosePrinter(h);
    // A user handle may read but not write printer data.
    h = OpenQueue(PRINTER_ACCESS_USE);
    EXPECT_EQ(SetPrinterDataW(h, const_cast<LPWSTR>(u"SleepTime"), REG_DWORD, reinterpret_cast<LPBYTE>(&v), 4),
              static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ClosePrinter(h);

    std::u16string unknown = u"No Such Printer";
    HANDLE x = nullptr;
    EXPECT_FALSE(OpenPrinterW(unknown.data(), &x, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
    EXPECT_EQ(winsim::Spooler_OpenHandleCount(), 0u);
}

TEST_F(SpoolerTest, SetPrinterChangesTheQueue) {
    HANDLE h = OpenQueue(PRINTER_ALL_ACCESS);
    PRINTER_INFO_2W pi{};
    std::u16string proc = u"NoSuchProcessor";
    pi.pPrintProcessor = proc.data();
    EXPECT_FALSE(SetPrinterW(h, 2, reinterpret_cast<LPBYTE>(&pi), 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PRINTPROCESSOR));
    std::u16string path = u"qmproc.dll", name = u"Vorna QM-L740P PCL6 Processor";
    PlacePrintProcessorFile(path);
    ASSERT_TRUE(AddPrintProcessorW(nullptr, nullptr, path.data(), name.data()));
    pi.pPrintProcessor = name.data();
    pi.Attributes = PRINTER_ATTRIBUTE_LOCAL;
    ASSERT_TRUE(SetPrinterW(h, 2, reinterpret_cast<LPBYTE>(&pi), 0));
    DWORD needed = 0;
    GetPrinterW(h, 2, nullptr, 0, &needed);
    std::vector<BYTE> buf(needed);
    ASSERT_TRUE(GetPrinterW(h, 2, buf.data(), needed, &needed));
    EXPECT_EQ(std::u16string(reinterpret_cast<PRINTER_INFO_2W*>(buf.data())->pPrintProcessor), name);
    ClosePrinter(h);
}

TEST_F(SpoolerTest, JobBytesAreKeptAndWriteFailuresInjected) {
    HANDLE h = OpenQueue();
    DWORD job = StartJob(h, u"Report");
    ASSERT_NE(job, 0u);
    DWORD n = 0;
    EXPECT_TRUE(WritePrinter(h, const_cast<char*>("hello "), 6, &n));
    EXPECT_TRUE(WritePrinter(h, const_cast<char*>("world"), 5, &n));
    EXPECT_TRUE(EndDocPrinter(h));
    std::string bytes;
    ASSERT_TRUE(winsim::Spooler_JobBytes(job, bytes));
    EXPECT_EQ(bytes, "hello world");

    struct Case {
        unsigned long long after;
        bool shortWrite;
        BOOL ok;
        DWORD written;
        const char* kept;
    } cases[] = {{0, false, FALSE, 0, ""}, {3, false, FALSE, 0, ""}, {3, true, TRUE, 3, "abc"}, {10, true, TRUE, 6, "abcdef"}};
    for (auto& c : cases) {
        winsim::Spooler_InjectWriteFailure(c.after, c.shortWrite);
        DWORD id = StartJob(h, u"Injected");
        SetLastError(0);
        EXPECT_EQ(WritePrinter(h, const_cast<char*>("abcdef"), 6, &n), c.ok) << c.after;
        EXPECT_EQ(n, c.written) << c.after;
        if (!c.ok) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WRITE_FAULT));
        }
        AbortPrinter(h);
        ASSERT_TRUE(winsim::Spooler_JobBytes(id, bytes));
        EXPECT_EQ(bytes, c.kept) << c.after;
    }
    winsim::Spooler_ClearInjection();
    auto jobs = winsim::Spooler_Jobs();
    ASSERT_EQ(jobs.size(), 5u);
    EXPECT_EQ(jobs[0].document, u"Report");
    EXPECT_EQ(jobs[0].status, "printed");
    EXPECT_EQ(jobs[1].status, "aborted");
    EXPECT_FALSE(WritePrinter(h, const_cast<char*>("x"), 1, &n));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SPL_NO_STARTDOC));
    ClosePrinter(h);
}

// The spooler's own files failing under it: the lock of its job counter or
// of its job records cannot be opened (a folder stands at its name), a job's
// record cannot be written.  Each call fails with the reason, nothing runs
// unlocked, and a job is never reported finished without its record.
TEST_F(SpoolerTest, AJobRecordOrLockThatCannotBeWrittenFailsTheCall) {
    const std::string spool = root_ + "/spool";
    HANDLE h = OpenQueue();
    DWORD n = 0;

    // The lock itself: not held, with the reason.
    ASSERT_TRUE(std::filesystem::create_directories(spool + "/blocked.lock/x"));
    {
        SetLastError(0);
        winsim::MachineLock lock("spool/blocked");
        EXPECT_FALSE(lock.Held());
        EXPECT_EQ(lock.Error(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }

    // No job counter lock: no job.
    ASSERT_TRUE(std::filesystem::create_directories(spool + "/next-job.lock/x"));
    SetLastError(0);
    EXPECT_EQ(StartJob(h, u"Unlocked"), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    std::filesystem::remove_all(spool + "/next-job.lock");

    // No records lock: the job can be neither ended nor deleted, and stays
    // open and listed until the lock can be taken.
    const DWORD job = StartJob(h, u"Held");
    ASSERT_NE(job, 0u);
    EXPECT_TRUE(WritePrinter(h, const_cast<char*>("abc"), 3, &n));
    ASSERT_TRUE(std::filesystem::create_directories(spool + "/records.lock/x"));
    SetLastError(0);
    EXPECT_FALSE(EndDocPrinter(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(winsim::Spooler_DeleteJob(job));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ASSERT_EQ(winsim::Spooler_Jobs().size(), 1u);
    EXPECT_EQ(winsim::Spooler_Jobs()[0].status, "printing");
    std::filesystem::remove_all(spool + "/records.lock");
    EXPECT_TRUE(EndDocPrinter(h)) << GetLastError();
    ASSERT_EQ(winsim::Spooler_Jobs().size(), 1u);
    EXPECT_EQ(winsim::Spooler_Jobs()[0].status, "printed");

    // A record that cannot be written when the job ends: EndDocPrinter fails
    // and the job is never listed printed.
    const DWORD second = StartJob(h, u"Unrecorded");
    ASSERT_NE(second, 0u);
    const std::string info = spool + "/" + std::to_string(second) + ".info";
    ASSERT_TRUE(std::filesystem::remove(info));
    ASSERT_TRUE(std::filesystem::create_directories(info + "/x"));
    SetLastError(0);
    EXPECT_FALSE(EndDocPrinter(h));
    EXPECT_NE(GetLastError(), 0u);
    EXPECT_EQ(winsim::Spooler_JobRecord(second), winsim::SpoolJobRecord::kUnreadable);
    for (const winsim::SpoolJob& j : winsim::Spooler_Jobs()) EXPECT_NE(j.id, second);

    // A record that cannot be written when the job starts: no job, and the
    // job file made for it is gone again.
    const DWORD next = second + 1;
    const std::string nextInfo = spool + "/" + std::to_string(next) + ".info";
    ASSERT_TRUE(std::filesystem::create_directories(nextInfo + "/x"));
    SetLastError(0);
    EXPECT_EQ(StartJob(h, u"Unrecorded"), 0u);
    EXPECT_NE(GetLastError(), 0u);
    EXPECT_FALSE(std::filesystem::exists(spool + "/" + std::to_string(next) + ".job"));
    EXPECT_EQ(winsim::Spooler_JobRecord(job), winsim::SpoolJobRecord::kPresent);
    EXPECT_EQ(winsim::Spooler_JobRecord(next + 100), winsim::SpoolJobRecord::kGone);
    ClosePrinter(h);
}

TEST_F(SpoolerTest, EnumeratesQueuesAndRefusesDuplicates) {
    std::u16string q = kQueue, port = u"USB001", drv = u"Vorna QM-L740P Series PCL6";
    PRINTER_INFO_2W pi{};
    pi.pPrinterName = q.data();
    pi.pPortName = port.data();
    pi.pDriverName = drv.data();
    EXPECT_EQ(AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINTER_ALREADY_EXISTS));
    std::u16string second = u"Second", noport = u"NOPORT:";
    pi.pPrinterName = second.data();
    pi.pPortName = noport.data();
    EXPECT_EQ(AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PORT));
    pi.pPortName = port.data();
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    ASSERT_NE(h, nullptr);
    ClosePrinter(h);
    DWORD needed = 0, count = 0;
    EXPECT_FALSE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 4, nullptr, 0, &needed, &count));
    std::vector<BYTE> buf(needed);
    ASSERT_TRUE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 4, buf.data(), needed, &needed, &count));
    EXPECT_EQ(count, 2u);
    EXPECT_FALSE(DeletePrinterDriverW(nullptr, nullptr, drv.data()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINTER_DRIVER_IN_USE));
}

}  // namespace
