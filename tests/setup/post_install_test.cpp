// The push-scan monitor (library registration, Run value, start), the EWS
// device and the start-up programs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Install/engine/PostInstall.h"
#include "Install/removal/Processes.h"
#include "Install/engine/RegistryEntries.h"
#include "setup_fixture.h"

using namespace winsim;

namespace {

using V16 = std::vector<std::u16string>;

constexpr char16_t kMonitor[] = u"C:\\Program Files\\Vorna\\QM-L740\\Scan\\PushMon.exe";
constexpr char16_t kLibrary[] = u"C:\\Windows\\System32\\PushScanReg.dll";
// The "System" setup class of the web server's device.
const GUID kSystemClass = {0x4D36E97D, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
constexpr char16_t kRunKey[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

struct MonitorConfig {
    std::string pushmonitor = "\\Vorna\\QM-L740\\Scan\\PushMon.exe";
    std::string monitorkey = "VornaPushMonitor";
    std::string apregdll = "PushScanReg.dll";
    std::string startup = R"(<Process Param="-tray">\Program Files\Vorna\QM-L740\Tools\StatusMon.exe</Process>)";
};

class PostInstallTest : public SetupTest {
protected:
    void SetUp() override {
        SetupTest::SetUp();
        Registration_Clear();
        Shell_ClearRequests();
        Process_Reset();
        Trace_Clear();
        modules_ = Module_LoadedCount();
        page_.programFiles = u"C:\\Program Files";
        page_.model = u"QM-L740P";
    }
    void TearDown() override {
        Registry_ClearFailures();
        Registration_Clear();
        Shell_ClearRequests();
        Process_Reset();
        SetupTest::TearDown();
    }
    void Prepare(const MonitorConfig& c = {}) {
        LoadDoc(R"(<?xml version="1.0" encoding="utf-8"?>
<SERTUP_INFO>
  <CreateFolder>
    <Folder><Dir>\Vorna</Dir><Dir>\QM-L740</Dir></Folder>
    <pushmonitor>)" + c.pushmonitor + "</pushmonitor><monitorkey>" + c.monitorkey +
                "</monitorkey><apregdll>" + c.apregdll + R"(</apregdll>
  </CreateFolder>
  <EWSHID><EWSHIDINFO ID="QM-L740P">VORNAEWS\QM-L740P</EWSHIDINFO></EWSHID>
  <INF><Infinpackage ID="EWS">Driver\QML740EWS.inf</Infinpackage></INF>
  <StartUp>)" + c.startup + R"(</StartUp>
</SERTUP_INFO>
)");
        WriteFile(kMonitor, "monitor");
        WriteFile(u"C:\\Program Files\\Vorna\\QM-L740\\Tools\\StatusMon.exe", "status monitor");
        WriteFile(u"C:\\Program Files\\Vorna\\QM-L740\\Driver\\QML740EWS.inf",
                  ReadHostFile(std::string(QM_SOURCE_DIR) + "/Install/inf/QML740EWS.inf"));
        std::filesystem::copy_file(QM_REGSERVER, Host(kLibrary), std::filesystem::copy_options::overwrite_existing);
    }
    std::u16string RunValue(const std::u16string& name) {
        HKEY key;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_READ, &key)) return u"(no key)";
        WCHAR text[1024] = {};
        DWORD size = sizeof text - 2;
        const LONG r = RegQueryValueExW(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
        RegCloseKey(key);
        return r ? u"(none)" : std::u16string(text);
    }
    void ClearRunValue() {
        HKEY key;
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
        RegDeleteValueW(key, u"VornaPushMonitor");
        RegCloseKey(key);
    }
    V16 Registrations() {
        V16 out;
        for (const RegistrationCall& c : Registration_Calls()) out.push_back(c.module);
        return out;
    }
    struct Start {
        std::string file, parameters;
        int show;
        bool operator==(const Start&) const = default;
    };
    std::vector<Start> Starts() {
        std::vector<Start> out;
        for (const ShellRequest& r : Shell_Requests()) out.push_back({r.file, r.parameters, r.show});
        return out;
    }
    bool TraceHas(const std::string& part) {
        for (const std::string& line : Trace_Lines())
            if (line.find(part) != std::string::npos) return true;
        return false;
    }

    InstallContext page_;
    size_t modules_ = 0;  // modules loaded before the test (resident ones)
};

TEST_F(PostInstallTest, MonitorIsRegisteredRecordedAndStarted) {
    Prepare();
    SetRunValue(u"VornaPushMonitor", u"C:\\old\\PushMon.exe");
    InstallPushScanMonitor(page_);
    EXPECT_EQ(Registrations(), V16{kLibrary});
    EXPECT_TRUE(TraceHas("pPushScanRegister in"));
    EXPECT_EQ(Module_LoadedCount(), modules_);
    // The old value replaced by the quoted path.
    EXPECT_EQ(RunValue(u"VornaPushMonitor"), u"\"" + std::u16string(kMonitor) + u"\"");
    EXPECT_EQ(Starts(), (std::vector<Start>{{Narrow(kMonitor), "", SW_HIDE}}));
    // The started monitor is in the process table, where the removal finds it.
    EXPECT_EQ(IsProcessRunning(u"pushmon.exe"), 0);
    KillProcessByName(u"PushMon.exe");
    ASSERT_EQ(Process_Terminations().size(), 1u);
    EXPECT_EQ(Process_Terminations()[0].mainModule, kMonitor);
}

TEST_F(PostInstallTest, MonitorEdgeCases) {
    struct Case {
        const char* what;
        MonitorConfig config;
        bool registered, recorded;
    } cases[] = {
        {"no monitor path", {.pushmonitor = ""}, true, false},
        {"no value name", {.monitorkey = ""}, true, false},
        {"no library", {.apregdll = ""}, false, true},
        {"library in a folder", {.apregdll = "Scan\\PushScanReg.dll"}, false, true},
        {"library above the system folder", {.apregdll = "..\\PushScanReg.dll"}, false, true},
        {"monitor path climbing out", {.pushmonitor = "\\..\\Scan\\PushMon.exe"}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Prepare(c.config);
        Registration_Clear();
        Shell_ClearRequests();
        Trace_Clear();
        InstallPushScanMonitor(page_);
        EXPECT_EQ(Registrations().size(), c.registered ? 1u : 0u);
        EXPECT_EQ(RunValue(u"VornaPushMonitor"), c.recorded ? u"\"" + std::u16string(kMonitor) + u"\"" : u"(none)");
        EXPECT_EQ(Shell_Requests().size(), c.recorded ? 1u : 0u);
        EXPECT_EQ(Module_LoadedCount(), modules_);
        ClearRunValue();
    }
    // An empty library name still loads (and fails on) the bare system folder, traced.
    Prepare({.apregdll = ""});
    Trace_Clear();
    InstallPushScanMonitor(page_);
    EXPECT_TRUE(TraceHas("dll here"));
    EXPECT_TRUE(TraceHas("C:\\Windows\\System32\\"));
    // A Run key that does not open: no value, the monitor still starts.
    ClearRunValue();
    Shell_ClearRequests();
    Registry_InjectFailure(RegistryOp::Open, std::u16string(u"HKEY_LOCAL_MACHINE\\") + kRunKey);
    InstallPushScanMonitor(page_);
    Registry_ClearFailures();
    EXPECT_EQ(RunValue(u"VornaPushMonitor"), u"(none)");
    EXPECT_EQ(Shell_Requests().size(), 1u);
}

TEST_F(PostInstallTest, EwsDeviceWithAndWithoutAUsbPrinter) {
    Prepare();
    ASSERT_TRUE(Device_Add(u"VORNAEWS\\QM-L740P\\1", {u"VORNAEWS\\QM-L740P"}, kSystemClass, u"System", u"ews",
                           true));
    const std::string bound = "\"DriverDesc\"=\"Vorna QM-L740P Web Services\"";
    // A model without an EWS hardware id does nothing.
    page_.model = u"QM-L740U";
    page_.driver.usbPrinterFound = 1;
    InstallEwsDevice(page_);
    EXPECT_TRUE(DriverStore_PublishedInfs().empty());
    // No USB printer: the INF goes to the INF store, no device is updated,
    // and the INF stays in the install folder.
    page_.model = u"QM-L740P";
    page_.driver.usbPrinterFound = 0;
    InstallEwsDevice(page_);
    EXPECT_EQ(DriverStore_PublishedInfs(), V16{u"oem0.inf"});
    EXPECT_EQ(Registry_Export().find(bound), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(Host(u"C:\\Program Files\\Vorna\\QM-L740\\Driver\\QML740EWS.inf")));
    // With the printer found the device gets the package's driver.
    page_.driver.usbPrinterFound = 1;
    InstallEwsDevice(page_);
    EXPECT_NE(Registry_Export().find(bound), std::string::npos);
    EXPECT_EQ(DriverStore_PublishedInfs(), V16{u"oem0.inf"});
}

TEST_F(PostInstallTest, StartUpProgramsAndTheirRunValues) {
    const std::string program = "C:\\Program Files\\Vorna\\QM-L740\\Tools\\StatusMon.exe";
    Prepare({.startup = R"(
    <Process Param="-tray">\Program Files\Vorna\QM-L740\Tools\StatusMon.exe</Process>
    <Process>\Program Files\Vorna\QM-L740\Tools\StatusMon.exe</Process>
    <Process Param="-say &quot;hi&quot;">\Program Files\Vorna\QM-L740\Tools\StatusMon.exe</Process>
    <Process Param="-other">\..\Tools\StatusMon.exe</Process>
    <Process Param="-tray">\Program Files\Vorna\QM-L740\Tools\Other.exe</Process>)"});
    WriteFile(u"C:\\Program Files\\Vorna\\QM-L740\\Tools\\Other.exe", "other");
    StartPostInstallPrograms();
    // Started: with and without parameters; the quoted parameter and the
    // climbing path are refused.
    EXPECT_EQ(Starts(), (std::vector<Start>{{program, "-tray", SW_SHOWNORMAL},
                                            {program, "", SW_SHOWNORMAL},
                                            {"C:\\Program Files\\Vorna\\QM-L740\\Tools\\Other.exe", "-tray",
                                             SW_SHOWNORMAL}}));
    // The second "-tray" entry replaced the first's value; no default value.
    EXPECT_EQ(RunValue(u"-tray"), u"\"C:\\Program Files\\Vorna\\QM-L740\\Tools\\Other.exe\" \"-tray\"");
    EXPECT_EQ(RunValue(u""), u"(none)");
    EXPECT_EQ(IsProcessRunning(u"StatusMon.exe"), 0);
    EXPECT_EQ(IsProcessRunning(u"Other.exe"), 0);
}

}  // namespace
