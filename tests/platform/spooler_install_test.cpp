// The spooler's install calls: monitors and their configuration channels,
// print processors, drivers copied into the version folder, the default
// printer, and the environment of a 32-bit machine.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "support/machine_fixture.h"

using namespace winsim;

namespace {

// Fixture helpers that place files on the host and drive the spooler's install and monitor-channel
// calls.
class SpoolerInstallTest : public MachineTest {
protected:
    // Parent directories are created first, so a file can be placed anywhere a test needs it.
    void Place(const std::u16string& winPath) {
        std::filesystem::create_directories(std::filesystem::path(Host(winPath)).parent_path());
        std::ofstream(Host(winPath)) << "file";
    }
    // The name and file are taken by value so data() gives writable buffers the struct can point
    // at. A null env passes no environment at all, which is not the same as an empty string.
    BOOL AddMonitor(std::u16string name, std::u16string file, const char16_t* env = nullptr) {
        std::u16string e = env ? env : u"";
        MONITOR_INFO_2W mi{name.data(), env ? e.data() : nullptr, file.data()};
        return AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&mi));
    }
    // The name ",XcvMonitor " followed by a monitor name opens that monitor's channel with
    // administer access. On failure the result is nullptr and the last error says why.
    HANDLE Channel(const std::u16string& monitor) {
        std::u16string name = u",XcvMonitor " + monitor;
        PRINTER_DEFAULTSW d{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
        HANDLE h = nullptr;
        return OpenPrinterW(name.data(), &h, &d) ? h : nullptr;
    }
    // XcvDataW itself must succeed. The command's own result comes back in status, which starts
    // non-zero so that a status the call never writes cannot pass for success (0).
    DWORD Send(HANDLE h, const char16_t* command, const void* data, DWORD size) {
        DWORD needed = 0, status = 12345;
        EXPECT_TRUE(XcvDataW(h, command, static_cast<PBYTE>(const_cast<void*>(data)), size, nullptr, 0, &needed,
                             &status));
        return status;
    }
    // A version-3 driver's description: its files by path, the dependent
    // files by name (NUL-separated, ended by two NULs).
    struct Driver {
        std::u16string name, drv, data, ui, deps;
        // The pointers go into this Driver's strings, so the Driver must outlive the returned
        // struct and must not be changed while it is in use.
        DRIVER_INFO_3W Info() {
            DRIVER_INFO_3W di{};
            di.cVersion = 3;
            di.pName = name.data();
            di.pDriverPath = drv.data();
            di.pDataFile = data.data();
            di.pConfigFile = ui.data();
            di.pDependentFiles = deps.data();
            return di;
        }
    };
    // Asks at level 1 for the local machine's own environment. The buffer size is given in bytes.
    static std::u16string Folder(BOOL (*query)(LPWSTR, LPWSTR, DWORD, LPBYTE, DWORD, LPDWORD)) {
        WCHAR dir[260] = {};
        DWORD needed = 0;
        EXPECT_TRUE(query(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(dir), sizeof dir, &needed));
        return dir;
    }
};

TEST_F(SpoolerInstallTest, MonitorsAreAddedOnceFromTheSystemFolder) {
    SetLastError(0);
    // The monitor's DLL is looked for in System32. While it is absent, the call fails with
    // ERROR_MOD_NOT_FOUND.
    EXPECT_FALSE(AddMonitor(u"Vorna Language Monitor", u"vornalm.dll"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
    Place(u"C:\\Windows\\System32\\vornalm.dll");
    // On this 64-bit machine the x86 environment is refused and "Windows x64" is accepted.
    EXPECT_FALSE(AddMonitor(u"Vorna Language Monitor", u"vornalm.dll", u"Windows NT x86"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_ENVIRONMENT));
    EXPECT_TRUE(AddMonitor(u"Vorna Language Monitor", u"vornalm.dll", u"Windows x64"));
    // Names are matched without regard to case, so a lower-case form of an existing monitor's name
    // is refused as already installed.
    for (const char16_t* existing : {u"Vorna Language Monitor", u"standard tcp/ip port"}) {
        EXPECT_FALSE(AddMonitor(existing, u"vornalm.dll"));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_PRINT_MONITOR_ALREADY_INSTALLED));
    }
    // The monitor's file is kept as a bare name, as it was given.
    EXPECT_EQ(Spooler_MonitorFile(u"Vorna Language Monitor"), u"vornalm.dll");
    EXPECT_EQ(Spooler_MonitorFile(kUsbPortMonitor), u"USBMON.DLL");
}

TEST_F(SpoolerInstallTest, StandardTcpChannelAddsAndDeletesPorts) {
    SetLastError(0);
    EXPECT_EQ(Channel(u"No Such Monitor"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PRINTER_NAME));
    HANDLE h = Channel(kTcpPortMonitor);
    ASSERT_NE(h, nullptr);
    PORT_DATA_1 data{};
    // copy writes no terminator. The zero-initialised struct and counts below the array sizes keep
    // both names NUL-terminated.
    std::u16string(u"IP_10.0.0.5").copy(data.sztPortName, 63);
    std::u16string(u"10.0.0.5").copy(data.sztHostAddress, 48);
    data.dwVersion = 1;
    data.dwProtocol = PROTOCOL_RAWTCP_TYPE;
    data.cbSize = sizeof data;
    data.dwPortNumber = 9100;
    // A size one byte short of PORT_DATA_1 is refused with ERROR_INVALID_PARAMETER.
    EXPECT_EQ(Send(h, u"AddPort", &data, sizeof data - 1), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(Send(h, u"AddPort", &data, sizeof data), 0u);
    EXPECT_EQ(Send(h, u"AddPort", &data, sizeof data), DWORD(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(Spooler_PortMonitor(u"IP_10.0.0.5"), kTcpPortMonitor);
    // An unknown command comes back as ERROR_NOT_SUPPORTED in status. The XcvDataW call itself
    // does not fail.
    EXPECT_EQ(Send(h, u"Unknown", &data, sizeof data), DWORD(ERROR_NOT_SUPPORTED));

    InstallDriver();
    std::u16string name = u"Office", port = u"IP_10.0.0.5";
    PRINTER_INFO_2W pi{};
    pi.pPrinterName = name.data();
    pi.pDriverName = const_cast<LPWSTR>(kQueue);
    pi.pPortName = port.data();
    HANDLE q = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    ASSERT_NE(q, nullptr);
    DELETE_PORT_DATA_1 del{};
    port.copy(del.psztPortName, 63);
    del.dwVersion = 1;
    // A port that a queue uses cannot be deleted, so the queue has to go first.
    EXPECT_EQ(Send(h, u"DeletePort", &del, sizeof del), DWORD(ERROR_BUSY));
    ASSERT_TRUE(DeletePrinter(q));
    ClosePrinter(q);
    EXPECT_EQ(Send(h, u"DeletePort", &del, sizeof del), 0u);
    // Deleting the port twice gives ERROR_UNKNOWN_PORT on the second try, and the port no longer
    // maps to any monitor.
    EXPECT_EQ(Send(h, u"DeletePort", &del, sizeof del), DWORD(ERROR_UNKNOWN_PORT));
    EXPECT_EQ(Spooler_PortMonitor(u"IP_10.0.0.5"), u"");
    EXPECT_TRUE(ClosePrinter(h));
    // A count of zero shows that the queue handle and the channel handle were both closed.
    EXPECT_EQ(Spooler_OpenHandleCount(), 0u);
}

TEST_F(SpoolerInstallTest, AddedMonitorKeepsItsPayloadsWithThePort) {
    Place(u"C:\\Windows\\System32\\vornatcp.dll");
    ASSERT_TRUE(AddMonitor(u"Vorna TCP/IP Port", u"vornatcp.dll"));
    HANDLE h = Channel(u"Vorna TCP/IP Port");
    ASSERT_NE(h, nullptr);
    const std::u16string port = u"IPP_10.0.0.5_1";
    // A 964-byte payload that starts with the port name in UTF-16 with its NUL, followed by a fill
    // byte.
    std::vector<BYTE> config(964, 0x5A);
    std::memcpy(config.data(), port.c_str(), (port.size() + 1) * 2);
    // The port the payload names has not been added yet, so ConfigurePort fails with
    // ERROR_UNKNOWN_PORT.
    EXPECT_EQ(Send(h, u"ConfigurePort", config.data(), 964), DWORD(ERROR_UNKNOWN_PORT));
    // For an added monitor, AddPort takes only the port name and its NUL. The size is in bytes,
    // two per character.
    EXPECT_EQ(Send(h, u"AddPort", port.c_str(), static_cast<DWORD>((port.size() + 1) * 2)), 0u);
    EXPECT_EQ(Send(h, u"AddPort", port.c_str(), static_cast<DWORD>((port.size() + 1) * 2)),
              DWORD(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(Send(h, u"ConfigurePort", config.data(), 964), 0u);
    ClosePrinter(h);
    // The payload is kept under the monitor's key for the port, as a value named after the
    // command.
    const std::u16string key = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Vorna TCP/IP Port\\Ports\\" + port;
    HKEY k;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k), ERROR_SUCCESS);
    std::vector<BYTE> kept(2000);
    DWORD cb = static_cast<DWORD>(kept.size());
    ASSERT_EQ(RegQueryValueExW(k, u"ConfigurePort", nullptr, nullptr, kept.data(), &cb), ERROR_SUCCESS);
    RegCloseKey(k);
    // cb comes back as the stored size, so the buffer is cut down to it and compared byte for
    // byte.
    kept.resize(cb);
    EXPECT_EQ(kept, config);
}

TEST_F(SpoolerInstallTest, ProcessorsAndDriversComeFromTheirFolders) {
    // A 64-bit machine uses the x64 subfolders.
    EXPECT_EQ(Folder(GetPrintProcessorDirectoryW), u"C:\\Windows\\System32\\spool\\prtprocs\\x64");
    EXPECT_EQ(Folder(GetPrinterDriverDirectoryW), u"C:\\Windows\\System32\\spool\\drivers\\x64");
    std::u16string file = u"vornapp.dll", name = u"Vorna Print Processor";
    SetLastError(0);
    // The processor DLL is looked for in the processor folder. While it is absent, the call fails
    // with ERROR_FILE_NOT_FOUND.
    EXPECT_FALSE(AddPrintProcessorW(nullptr, nullptr, file.data(), name.data()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    Place(u"C:\\Windows\\System32\\spool\\prtprocs\\x64\\vornapp.dll");
    EXPECT_TRUE(AddPrintProcessorW(nullptr, nullptr, file.data(), name.data()));

    // The driver's files are copied from the driver folder into its version folder.
    const std::u16string dir = u"C:\\Windows\\System32\\spool\\drivers\\x64\\";
    for (const char16_t* f : {u"a-dr.dll", u"a.dat", u"a-ui.dll", u"a-res.dll"}) Place(dir + f);
    // The dependent files form a NUL-separated list ended by two NULs. a.ini is listed but not yet
    // placed.
    Driver a{u"A Driver", dir + u"a-dr.dll", dir + u"a.dat", dir + u"a-ui.dll",
             std::u16string(u"a-res.dll") + u'\0' + u"a.ini" + u'\0' + u'\0'};
    DRIVER_INFO_3W di = a.Info();
    EXPECT_FALSE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di)));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));  // a.ini is missing
    Place(dir + u"a.ini");
    EXPECT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di)));
    // Every file is copied into the "3" folder for a version-3 driver, dependent files included.
    for (const char16_t* f : {u"a-dr.dll", u"a.dat", u"a-ui.dll", u"a-res.dll", u"a.ini"})
        EXPECT_TRUE(std::filesystem::exists(Host(dir + u"3\\" + f))) << Host(dir + u"3\\" + f);
}

// A value the registry refuses to save fails the driver's or the queue's
// addition with the registry's error, and nothing of it is kept: no key,
// no value, no file the call placed.
TEST_F(SpoolerInstallTest, ARegistryWriteThatFailsFailsTheAdditionAndKeepsNothingOfIt) {
    const std::u16string dir = u"C:\\Windows\\System32\\spool\\drivers\\x64\\";
    for (const char16_t* f : {u"b-dr.dll", u"b.dat", u"b-ui.dll", u"b-res.dll"}) Place(dir + f);
    Driver b{u"B Driver", dir + u"b-dr.dll", dir + u"b.dat", dir + u"b-ui.dll", std::u16string(u"b-res.dll") + u'\0' + u'\0'};
    DRIVER_INFO_3W di = b.Info();
    const std::u16string driverKey =
        u"SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows x64\\Drivers\\Version-3\\B Driver";
    // Opens and closes the key only to see whether it exists.
    auto keyThere = [](const std::u16string& key) {
        HKEY k;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
        RegCloseKey(k);
        return true;
    };
    for (const char16_t* value : {u"Driver", u"Version", u"Dependent Files"}) {
        // The failure is keyed by the key's full name, starting with HKEY_LOCAL_MACHINE, and by
        // the value name.
        Registry_InjectFailure(RegistryOp::SetValue, u"HKEY_LOCAL_MACHINE\\" + driverKey, value, ERROR_CANTWRITE);
        SetLastError(0);
        EXPECT_FALSE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di))) << Narrow(value);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_CANTWRITE)) << Narrow(value);
        // The failed addition leaves neither the driver's key nor any file copied into the version
        // folder.
        EXPECT_FALSE(keyThere(driverKey)) << Narrow(value);
        for (const char16_t* f : {u"b-dr.dll", u"b.dat", u"b-ui.dll", u"b-res.dll"})
            EXPECT_FALSE(std::filesystem::exists(Host(dir + u"3\\" + f))) << Narrow(value) << " " << Narrow(f);
        // Failures are cleared after each round, so each round has exactly one failing write.
        Registry_ClearFailures();
    }
    // After three failed attempts the addition succeeds, so nothing they left behind gets in its
    // way.
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di)));

    std::u16string name = u"Desk", port = u"LPT1:";
    PRINTER_INFO_2W pi{};
    pi.pPrinterName = name.data();
    pi.pDriverName = b.name.data();
    pi.pPortName = port.data();
    const std::u16string queueKey = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Desk";
    for (const char16_t* value : {u"Name", u"Description", u"Priority"}) {
        Registry_InjectFailure(RegistryOp::SetValue, u"HKEY_LOCAL_MACHINE\\" + queueKey, value, ERROR_CANTWRITE);
        SetLastError(0);
        EXPECT_EQ(AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi)), nullptr) << Narrow(value);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_CANTWRITE)) << Narrow(value);
        EXPECT_FALSE(keyThere(queueKey)) << Narrow(value);
        Registry_ClearFailures();
    }
    // With no injected failure the queue is added, which gives the SetPrinterW check below a queue
    // to change.
    HANDLE q = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    ASSERT_NE(q, nullptr);
    Registry_InjectFailure(RegistryOp::SetValue, u"HKEY_LOCAL_MACHINE\\" + queueKey, u"Location", ERROR_CANTWRITE);
    std::u16string comment = u"changed", location = u"upstairs";
    PRINTER_INFO_2W change{};
    change.pComment = comment.data();
    change.pLocation = location.data();
    SetLastError(0);
    // The Location write fails. The comment, which is saved as "Description", is not kept either.
    EXPECT_FALSE(SetPrinterW(q, 2, reinterpret_cast<LPBYTE>(&change), 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CANTWRITE));
    Registry_ClearFailures();
    HKEY k;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, queueKey.c_str(), 0, KEY_READ, &k), ERROR_SUCCESS);
    WCHAR text[64] = {};
    DWORD cb = sizeof text;
    // cb is in bytes, and the zeroed 64-character buffer keeps the text terminated.
    EXPECT_EQ(RegQueryValueExW(k, u"Description", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &cb), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(text), u"");  // the failed change wrote none of its values
    RegCloseKey(k);
    ClosePrinter(q);
}

// A port is its name in the spooler's list and its monitor's key with the
// port's settings, saved as one change: any part that cannot be saved fails
// the addition with the registry's error, and no part of the port is left.
TEST_F(SpoolerInstallTest, APortWhoseRegistryChangeFailsIsNotAddedAtAll) {
    Place(u"C:\\Windows\\System32\\vornatcp.dll");
    ASSERT_TRUE(AddMonitor(u"Vorna TCP/IP Port", u"vornatcp.dll"));
    const std::u16string ports = u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports";
    const std::u16string monitors = u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\";
    auto keyThere = [](const std::u16string& key) {
        HKEY k;
        // The key is given with its full HKEY_LOCAL_MACHINE name, and that prefix is cut off
        // before the key is opened.
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.substr(std::u16string(u"HKEY_LOCAL_MACHINE\\").size()).c_str(), 0,
                          KEY_READ, &k) != ERROR_SUCCESS)
            return false;
        RegCloseKey(k);
        return true;
    };
    // The ways a port is added: the Standard TCP/IP channel, another
    // monitor's channel, and a monitor adding its own (the WSD monitor).
    enum class Way { Tcp, Added, Wsd };
    struct Case {
        Way way;
        const char16_t* monitor;
        RegistryOp op;
        const char16_t* value;  // for SetValue; "" for the port's own name in the list
        bool inList;            // the failure is in the spooler's list, not the monitor's key
    } cases[] = {
        {Way::Tcp, kTcpPortMonitor, RegistryOp::SetValue, u"", true},
        {Way::Tcp, kTcpPortMonitor, RegistryOp::Create, nullptr, false},
        {Way::Tcp, kTcpPortMonitor, RegistryOp::SetValue, u"IPAddress", false},
        {Way::Tcp, kTcpPortMonitor, RegistryOp::SetValue, u"Double Spool", false},
        {Way::Added, u"Vorna TCP/IP Port", RegistryOp::SetValue, u"", true},
        {Way::Added, u"Vorna TCP/IP Port", RegistryOp::SetValue, u"AddPort", false},
        {Way::Wsd, kWsdPortMonitor, RegistryOp::Create, nullptr, false},
    };
    // Each case gets a fresh port name, P_1 to P_7, so that no case collides with a port from an
    // earlier one.
    int n = 0;
    for (const Case& c : cases) {
        const std::u16string port = u"P_" + Widen(std::to_string(++n));
        const std::u16string monitorKey = monitors + c.monitor + u"\\Ports\\" + port;
        SCOPED_TRACE(Narrow(port) + " through " + Narrow(c.monitor));
        // A failure in the list is keyed by the Ports key and the port's own name. Any other
        // failure is keyed by the monitor's key for the port, with an empty value name for Create.
        if (c.inList) Registry_InjectFailure(c.op, ports, port, ERROR_CANTWRITE);
        else Registry_InjectFailure(c.op, monitorKey, c.value ? c.value : u"", ERROR_CANTWRITE);
        // The WSD route calls Spooler_AddPort directly and returns the last error. The other two
        // routes open a channel, return the XcvDataW status and close the channel every time.
        auto add = [&]() -> DWORD {
            if (c.way == Way::Wsd) {
                SetLastError(0);
                return Spooler_AddPort(port, c.monitor) ? 0 : GetLastError();
            }
            HANDLE h = Channel(c.monitor);
            EXPECT_NE(h, nullptr);
            DWORD status;
            if (c.way == Way::Tcp) {
                PORT_DATA_1 data{};
                port.copy(data.sztPortName, 63);
                std::u16string(u"10.0.0.5").copy(data.sztIPAddress, 15);
                data.dwVersion = 1;
                data.dwProtocol = PROTOCOL_RAWTCP_TYPE;
                data.cbSize = sizeof data;
                data.dwPortNumber = 9100;
                status = Send(h, u"AddPort", &data, sizeof data);
            } else {
                status = Send(h, u"AddPort", port.c_str(), static_cast<DWORD>((port.size() + 1) * 2));
            }
            ClosePrinter(h);
            return status;
        };
        // Whichever part fails, neither the list entry nor the monitor's key is left behind.
        EXPECT_EQ(add(), DWORD(ERROR_CANTWRITE));
        EXPECT_EQ(Spooler_PortMonitor(port), u"");
        EXPECT_FALSE(keyThere(monitorKey));
        Registry_ClearFailures();
        // With the failure cleared, the same port name can be added, so nothing left from the
        // failed attempt blocks it.
        EXPECT_EQ(add(), 0u);
        EXPECT_EQ(Spooler_PortMonitor(port), c.monitor);
        EXPECT_TRUE(keyThere(monitorKey));
    }
}

TEST_F(SpoolerInstallTest, EmptyDefaultNameKeepsOrPicksTheFirstQueue) {
    SetLastError(0);
    // With no queues, an empty name fails with ERROR_INVALID_PRINTER_NAME.
    EXPECT_FALSE(SetDefaultPrinterW(u""));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PRINTER_NAME));
    InstallDriver();
    WCHAR name[260];
    DWORD cch = 260;
    // A queue now exists, and it becomes the default below, but no default has been set yet.
    EXPECT_FALSE(GetDefaultPrinterW(name, &cch));
    // A null name makes the first queue the default.
    EXPECT_TRUE(SetDefaultPrinterW(nullptr));
    // cch is reset before each call because the call writes a length back into it.
    cch = 260;
    ASSERT_TRUE(GetDefaultPrinterW(name, &cch));
    EXPECT_EQ(std::u16string(name), kQueue);
    // With queues present, an empty name succeeds and the default is still kQueue.
    EXPECT_TRUE(SetDefaultPrinterW(u""));
    cch = 260;
    ASSERT_TRUE(GetDefaultPrinterW(name, &cch));
    EXPECT_EQ(std::u16string(name), kQueue);
}

// The settings are changed before the base SetUp runs, so the machine it prepares is a 32-bit one.
class Spooler32Test : public SpoolerInstallTest {
protected:
    void SetUp() override {
        settings_.is64Bit = false;
        settings_.processorArchitecture = 0;
        SpoolerInstallTest::SetUp();
    }
};

TEST_F(Spooler32Test, EnvironmentFollowsTheMachine) {
    // A 32-bit machine uses the W32X86 subfolders.
    EXPECT_EQ(Folder(GetPrintProcessorDirectoryW), u"C:\\Windows\\System32\\spool\\prtprocs\\W32X86");
    EXPECT_EQ(Folder(GetPrinterDriverDirectoryW), u"C:\\Windows\\System32\\spool\\drivers\\W32X86");
    Place(u"C:\\Windows\\System32\\vornalm.dll");
    SetLastError(0);
    // Here the accepted environments are the reverse of the 64-bit case: x64 is refused and x86 is
    // accepted.
    EXPECT_FALSE(AddMonitor(u"Vorna Language Monitor", u"vornalm.dll", u"Windows x64"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_ENVIRONMENT));
    EXPECT_TRUE(AddMonitor(u"Vorna Language Monitor", u"vornalm.dll", u"Windows NT x86"));
}

}  // namespace
