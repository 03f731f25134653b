// Printer data, queue upgrade, printer and driver events, called through the
// installed plug-in's exports as the spooler calls them.
#include <cstring>

#include "support/machine_fixture.h"
#include "ui/ui/printer.h"

namespace {

typedef BOOL (*PFN_DrvUpgradePrinter)(DWORD, LPBYTE);
typedef BOOL (*PFN_DrvPrinterEvent)(LPWSTR, INT, DWORD, LPARAM);
typedef BOOL (*PFN_DrvDriverEvent)(DWORD, DWORD, LPBYTE, LPARAM);

const std::string kClose(reinterpret_cast<const char*>(u"Close"), 12);

class PrinterEventTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        InstallDriver();
        plugin_ = LoadLibraryW((winsim::KnownFolder_DriverDir() + u"\\QM-L740ui.dll").c_str());
        ASSERT_NE(plugin_, nullptr);
        upgrade_ = reinterpret_cast<PFN_DrvUpgradePrinter>(GetProcAddress(plugin_, "DrvUpgradePrinter"));
        printerEvent_ = reinterpret_cast<PFN_DrvPrinterEvent>(GetProcAddress(plugin_, "DrvPrinterEvent"));
        driverEvent_ = reinterpret_cast<PFN_DrvDriverEvent>(GetProcAddress(plugin_, "DrvDriverEvent"));
        ASSERT_TRUE(upgrade_ && printerEvent_ && driverEvent_);
        ASSERT_TRUE(OpenPrinterW(queue_.data(), &printer_, &admin_));
    }
    void TearDown() override {
        if (printer_) ClosePrinter(printer_);
        EXPECT_EQ(winsim::Spooler_OpenHandleCount(), 0u);
        EXPECT_EQ(winsim::Handle_CountKind("pipe"), 0u);
        if (plugin_) FreeLibrary(plugin_);
        MachineTest::TearDown();
    }
    void Put(const char16_t* name, DWORD type, const std::string& bytes) {
        ASSERT_EQ(SetPrinterDataW(printer_, const_cast<LPWSTR>(name), type,
                                  reinterpret_cast<LPBYTE>(const_cast<char*>(bytes.data())),
                                  static_cast<DWORD>(bytes.size())),
                  static_cast<DWORD>(ERROR_SUCCESS));
    }
    void PutSize(DWORD size) { Put(u"PrinterDataSize", REG_DWORD, std::string(reinterpret_cast<char*>(&size), 4)); }
    std::string Get(const char16_t* name) {
        BYTE buf[64];
        DWORD type = 0, needed = 0;
        if (GetPrinterDataW(printer_, const_cast<LPWSTR>(name), &type, buf, sizeof buf, &needed) != ERROR_SUCCESS)
            return "(none)";
        return std::string(reinterpret_cast<char*>(buf), needed);
    }
    BOOL Upgrade(DWORD level = 1) {
        DRIVER_UPGRADE_INFO_1 info{queue_.data(), nullptr};
        return upgrade_(level, reinterpret_cast<LPBYTE>(&info));
    }
    BOOL Event(INT event) { return printerEvent_(queue_.data(), event, 0, 0); }
    std::u16string Processor() {
        BYTE buf[4096];
        DWORD needed = 0;
        if (!GetPrinterW(printer_, 2, buf, sizeof buf, &needed)) return u"(error)";
        return reinterpret_cast<PRINTER_INFO_2W*>(buf)->pPrintProcessor;
    }

    std::u16string queue_ = kQueue;
    PRINTER_DEFAULTSW admin_{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE printer_ = nullptr;
    HMODULE plugin_ = nullptr;
    PFN_DrvUpgradePrinter upgrade_ = nullptr;
    PFN_DrvPrinterEvent printerEvent_ = nullptr;
    PFN_DrvDriverEvent driverEvent_ = nullptr;
};

std::string Bytes(std::initializer_list<int> b) {
    std::string s;
    for (int v : b) s += static_cast<char>(v);
    return s;
}

TEST_F(PrinterEventTest, UpgradeLeavesACurrentPrinterDataRecord) {
    const std::string fresh = Bytes({0x00, 0x06, 0x08, 0x00, 0, 0, 0, 0});
    struct Case {
        const char* what;
        long sizeValue;  // -1: none stored
        std::string stored;
        std::string expected;
    } cases[] = {
        {"nothing stored", -1, "", fresh},
        {"older version keeps its reserved bytes", 8, Bytes({0x00, 0x05, 0x08, 0x00, 0xAA, 0xBB, 0xCC, 0xDD}),
         Bytes({0x00, 0x06, 0x08, 0x00, 0xAA, 0xBB, 0xCC, 0xDD})},
        {"older version, only what its size field covers", 8, Bytes({0x00, 0x05, 0x04, 0x00, 0xAA, 0xBB, 0xCC, 0xDD}),
         fresh},
        {"current version kept as it is", 8, Bytes({0x00, 0x07, 0x08, 0x00, 0x11, 0x22, 0x33, 0x44}),
         Bytes({0x00, 0x07, 0x08, 0x00, 0x11, 0x22, 0x33, 0x44})},
        {"current version but too short is rebuilt", 4, Bytes({0x00, 0x06, 0x04, 0x00}), fresh},
        {"data shorter than its size value", 8, Bytes({0x00, 0x05}), fresh},
        {"size value past any record is refused", 0x7FFFFFFF, Bytes({0x00, 0x05, 0x08, 0x00, 1, 2, 3, 4}), fresh},
    };
    for (const Case& c : cases) {
        DeletePrinterDataW(printer_, const_cast<LPWSTR>(u"PrinterDataSize"));
        DeletePrinterDataW(printer_, const_cast<LPWSTR>(u"PrinterData"));
        if (c.sizeValue >= 0) {
            PutSize(static_cast<DWORD>(c.sizeValue));
            Put(u"PrinterData", REG_BINARY, c.stored);
        }
        EXPECT_TRUE(Upgrade()) << c.what;
        EXPECT_EQ(Get(u"PrinterData"), c.expected) << c.what;
        EXPECT_EQ(Get(u"PrinterDataSize"), Bytes({8, 0, 0, 0})) << c.what;
    }
}

TEST_F(PrinterEventTest, UpgradeRefusesOtherLevelsAndUnknownQueues) {
    SetLastError(0);
    EXPECT_FALSE(Upgrade(2));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(upgrade_(1, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    std::u16string other = u"No Such Queue";
    DRIVER_UPGRADE_INFO_1 info{other.data(), nullptr};
    EXPECT_FALSE(upgrade_(1, reinterpret_cast<LPBYTE>(&info)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(Get(u"PrinterData"), "(none)");
}

TEST_F(PrinterEventTest, InitialisingTheQueueMakesOurPrintProcessorItsOwn) {
    std::u16string file = u"qmproc.dll", name = kPrintProcessorName;
    PlacePrintProcessorFile(file);
    ASSERT_TRUE(AddPrintProcessorW(nullptr, nullptr, file.data(), name.data()));
    EXPECT_EQ(Processor(), u"winprint");
    EXPECT_TRUE(Event(PRINTER_EVENT_INITIALIZE));
    EXPECT_EQ(Processor(), kPrintProcessorName);
    // The rest of the queue is written back as it was.
    BYTE buf[4096];
    DWORD needed = 0;
    ASSERT_TRUE(GetPrinterW(printer_, 2, buf, sizeof buf, &needed));
    auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buf);
    EXPECT_EQ(std::u16string(info->pPortName), u"USB001");
    EXPECT_EQ(std::u16string(info->pDriverName), u"Vorna QM-L740P Series PCL6");
    EXPECT_EQ(std::u16string(info->pDatatype), u"RAW");

    std::u16string other = u"No Such Queue";
    EXPECT_FALSE(printerEvent_(other.data(), PRINTER_EVENT_INITIALIZE, 0, 0));
    EXPECT_TRUE(Event(PRINTER_EVENT_ADD_CONNECTION));
}

TEST_F(PrinterEventTest, CacheRefreshRunsItsPrinterCallsAsTheSpooler) {
    winsim::Spoolss_Clear();
    EXPECT_TRUE(Event(PRINTER_EVENT_CACHE_REFRESH));
    auto calls = winsim::Spoolss_Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, "RevertToPrinterSelf");
    EXPECT_EQ(calls[1].name, "ImpersonatePrinterClient");
    EXPECT_EQ(calls[1].token, calls[0].token);
    std::u16string other = u"No Such Queue";
    EXPECT_FALSE(printerEvent_(other.data(), PRINTER_EVENT_CACHE_REFRESH, 0, 0));

    // Without both spooler calls nothing is done.
    winsim::Spoolss_Clear();
    winsim::Module_RegisterBuiltin(u"spoolss.dll",
                                   {{"RevertToPrinterSelf", reinterpret_cast<FARPROC>(&RevertToPrinterSelf)}});
    EXPECT_FALSE(Event(PRINTER_EVENT_CACHE_REFRESH));
    EXPECT_TRUE(winsim::Spoolss_Calls().empty());
    winsim::Spoolss_Register();
}

TEST_F(PrinterEventTest, DeletingTellsBothPipeServersToCloseInOrder) {
    winsim::PipeServer xps(u"xpsnamedpipe"), duplex(u"duplexnamedpipe");
    EXPECT_TRUE(Event(PRINTER_EVENT_DELETE));
    ASSERT_TRUE(xps.WaitForMessages(1));
    ASSERT_TRUE(duplex.WaitForMessages(1));
    for (auto* server : {&xps, &duplex}) {
        auto m = server->Messages();
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(m[0].bytes, kClose);
        EXPECT_EQ(m[0].clientReadMode, static_cast<DWORD>(PIPE_READMODE_MESSAGE));
        // Identification only: the server can't act as the spooler.
        EXPECT_EQ(m[0].clientFlags, static_cast<DWORD>(SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION));
    }
    EXPECT_LT(xps.Messages()[0].connection, duplex.Messages()[0].connection);

    // Removing the driver sends the same notices; the result stays FALSE.
    EXPECT_FALSE(driverEvent_(DRIVER_EVENT_DELETE, 3, nullptr, 0));
    EXPECT_TRUE(xps.WaitForMessages(2));
    EXPECT_TRUE(duplex.WaitForMessages(2));
    EXPECT_FALSE(driverEvent_(DRIVER_EVENT_INITIALIZE, 3, nullptr, 0));
    EXPECT_EQ(xps.OpenAttempts(), 2u);
    EXPECT_EQ(duplex.OpenAttempts(), 2u);
}

TEST_F(PrinterEventTest, AbsentAndBusyServersCostNoMoreThanThreeTries) {
    winsim::Clock_SetVirtual(true);
    // No server at all: no waiting.
    ULONGLONG start = GetTickCount64();
    EXPECT_TRUE(Event(PRINTER_EVENT_DELETE));
    EXPECT_EQ(GetTickCount64(), start);
    {
        // Busy once: the notice waits for the pipe and gets through.
        winsim::PipeServer xps(u"xpsnamedpipe", 1);
        EXPECT_TRUE(Event(PRINTER_EVENT_DELETE));
        EXPECT_TRUE(xps.WaitForMessages(1));
        EXPECT_EQ(xps.Messages()[0].bytes, kClose);
        EXPECT_EQ(xps.OpenAttempts(), 2u);
    }
    {
        // Busy for good: one wait of 20 seconds, then the duplex pipe still
        // gets its notice.
        winsim::PipeServer xps(u"xpsnamedpipe", -1), duplex(u"duplexnamedpipe");
        start = GetTickCount64();
        EXPECT_TRUE(Event(PRINTER_EVENT_DELETE));
        EXPECT_EQ(xps.OpenAttempts(), 1u);
        EXPECT_TRUE(xps.Messages().empty());
        EXPECT_GE(GetTickCount64() - start, kPipeWaitMs);
        EXPECT_LT(GetTickCount64() - start, 2u * kPipeWaitMs);
        EXPECT_TRUE(duplex.WaitForMessages(1));
        EXPECT_EQ(duplex.Messages()[0].bytes, kClose);
    }
    {
        // Other clients keep taking the free instance first: three tries.
        winsim::PipeServer xps(u"xpsnamedpipe");
        xps.SetBusyOpens(-1);
        EXPECT_TRUE(Event(PRINTER_EVENT_DELETE));
        EXPECT_EQ(xps.OpenAttempts(), static_cast<unsigned>(kPipeOpenTries));
        EXPECT_EQ(xps.WaitProbes(), static_cast<unsigned>(kPipeOpenTries - 1));
        EXPECT_TRUE(xps.Messages().empty());
    }
}

class PrinterHelperTest : public MachineTest {};

TEST_F(PrinterHelperTest, VistaLevelByWindowsVersion) {
    const struct { DWORD major, minor; int level; } cases[] = {
        {5, 1, 0}, {6, 0, 1}, {6, 1, 2}, {6, 3, 2}, {10, 0, 0}};
    for (auto& c : cases) {
        winsim::Machine_Settings().osMajor = c.major;
        winsim::Machine_Settings().osMinor = c.minor;
        EXPECT_EQ(Os_GetVistaLevel(), c.level) << c.major << "." << c.minor;
    }
}

TEST_F(PrinterHelperTest, PathsAndNarrowTexts) {
    const std::pair<const char16_t*, const char16_t*> paths[] = {
        {u"C:\\Windows\\x.dll", u"C:\\Windows\\"}, {u"a/b/c", u"a/b/"}, {u"name", u""}, {u"C:\\dir\\", u"C:\\dir\\"}};
    for (auto& [in, out] : paths) {
        WCHAR buf[64];
        wcscpy_s16(buf, 64, in);
        Path_StripFileName(buf);
        EXPECT_EQ(std::u16string(buf), out);
    }
    char narrow[8];
    Str_ToNarrow(narrow, sizeof narrow, u"Caf\u00e9 \u4e2d");
    EXPECT_EQ(std::string(narrow), "Caf\xE9 ?");
    Str_ToNarrow(narrow, sizeof narrow, u"0123456789");
    EXPECT_EQ(std::string(narrow), "0123456");
}

}  // namespace
