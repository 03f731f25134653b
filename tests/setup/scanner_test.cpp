// The scanner of a multifunction model: both installation routes with the
// desktop link of the scan application, and the imaging service kept running,
// stopped and started again.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Install/engine/ScannerInstall.h"
#include "deploy_fixture.h"
#include "platform/base/text.h"

using namespace winsim;

namespace {

namespace fs = std::filesystem;

// The install folder ends in a backslash, so the tests build paths by appending relative parts
// such as u"Scan\\VornaScan.exe" straight onto it.
constexpr char16_t kFolder[] = u"C:\\Program Files\\Vorna\\QM-L740\\";
// string 243 of the program's own table names the link
constexpr char16_t kLink[] = u"C:\\Users\\User\\Desktop\\哈维克扫描应用软件 QM-L740P.lnk";
// The first instance key under the imaging device class; ImageDriverDesc reads its DriverDesc
// value to see whether a scanner driver was bound to a plugged device.
constexpr char16_t kImageClass[] = u"SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000";

// Builds the setup configuration XML from three parts: the MultiFunc Type text, the SCINF list of
// InfPath entries, and the appexe path. The hardware IDs spell their ampersands as &amp; so the
// document parses; the scanner's ID is the printer's USB ID with &MI_01 added.
std::string Config(const std::string& multi, const std::string& infs, const std::string& appexe = "\\Scan\\VornaScan.exe") {
    return "<SERTUP_INFO><MultiFunc><Type>" + multi +
           "</Type></MultiFunc>"
           "<MODEL><Model_Info type=\"3\">QM-L740P</Model_Info></MODEL>"
           "<USB><USB_Info ID=\"QM-L740P\">USB\\VID_3A1F&amp;PID_0740</USB_Info></USB>"
           "<ScannerHID><ScannerInfo ID=\"QM-L740P\">USB\\VID_3A1F&amp;PID_0740&amp;MI_01</ScannerInfo></ScannerHID>"
           "<SCINF>" + infs + "</SCINF>"
           "<DLL_NORMAL><source_dll ID=\"DIFX\">Driver\\%Systembit%\\difxapi.dll</source_dll></DLL_NORMAL>"
           "<CreateFolder><Folder><Dir>\\Vorna</Dir><Dir>\\QM-L740</Dir></Folder><appexe>" + appexe +
           "</appexe></CreateFolder></SERTUP_INFO>";
}

// Wraps one INF path for the model QM-L740P, so a test can chain several entries (repeated,
// missing, or differing only in case) into one SCINF list.
std::string Inf(const std::string& id) { return "<InfPath ID=\"QM-L740P\">" + id + "</InfPath>"; }

class Scanner : public DeployTest {
protected:
    // The real scanner INF is read from the source tree and written under both Scanner\x64 and
    // Scanner, because configurations name it either through "%Systembit%" or directly. The
    // virtual clock makes each elapsed time below exact. The real difxapi.dll is copied into
    // Driver\x64 for the driver-store route.
    void SetUp() override {
        DeployTest::SetUp();
        Clock_SetVirtual(true);
        page_.model = u"QM-L740P";
        std::ifstream in(std::string(QM_SOURCE_DIR) + "/Install/inf/QML740S.inf", std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        scannerInf_ = text.str();
        // An empty read means the INF was not found; every later byte comparison with scannerInf_
        // would then be meaningless.
        ASSERT_FALSE(scannerInf_.empty());
        for (const char16_t* at : {u"Scanner\\x64\\QML740S.inf", u"Scanner\\QML740S.inf"})
            WriteFile(std::u16string(kFolder) + at, scannerInf_);
        fs::create_directories(Host(std::u16string(kFolder) + u"Driver\\x64"));
        fs::copy_file(QM_DIFXAPI, Host(std::u16string(kFolder) + u"Driver\\x64\\difxapi.dll"));
    }
    // Devices are detached before the base teardown, and the clock goes back to real time.
    void TearDown() override {
        UsbPrinter_DetachAll();
        Clock_SetVirtual(false);
        DeployTest::TearDown();
    }
    // The document is loaded first, and LoadMultiFuncType runs only after it.
    void Load(const std::string& multi, const std::string& infs, const std::string& appexe = "\\Scan\\VornaScan.exe") {
        LoadDoc(Config(multi, infs, appexe));
        LoadMultiFuncType();
    }
    UsbPrinterDevice* PlugMfp() { return UsbPrinter_PlugMultifunction(Multifunction_QmL740P(), u"S1", 1); }
    // Gives an empty string when the class key is absent. The byte count leaves the last of the
    // 256 characters out, so the zeroed buffer stays terminated even for a full-length value; a
    // failed query also yields an empty string.
    std::u16string ImageDriverDesc() {
        HKEY h;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kImageClass, 0, KEY_READ, &h)) return u"";
        WCHAR buf[256] = {};
        DWORD cb = sizeof buf - 2;
        RegQueryValueExW(h, u"DriverDesc", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &cb);
        RegCloseKey(h);
        return buf;
    }
    // Counts lines, not occurrences: a line naming the text twice counts once.
    int TraceCount(const std::string& part) const {
        int n = 0;
        for (const std::string& l : Trace_Lines()) n += l.find(part) != std::string::npos;
        return n;
    }

    std::string scannerInf_;
};

TEST_F(Scanner, DriverStoreRouteStagesBindsAndLinks) {
    // Four entries: the architecture's INF, a missing one, the same text again, and the same path
    // in lower case.
    Load("1", Inf("Scanner\\%Systembit%\\QML740S.inf") + Inf("Scanner\\missing.inf") +
                  Inf("Scanner\\%Systembit%\\QML740S.inf") + Inf("Scanner\\%Systembit%\\qml740s.inf"));
    PlugMfp();
    const ULONGLONG start = GetTickCount64();
    InstallScannerByDifx(page_);
    // The missing INF is skipped; the repeated text goes once, the one that
    // differs in case is a text of its own.
    EXPECT_EQ(TraceCount("INF:"), 2);
    // With the virtual clock, all pauses on this route add up to exactly 200 ms.
    EXPECT_EQ(GetTickCount64() - start, 200u);
    EXPECT_EQ(ImageDriverDesc(), u"Vorna QM-L740P Scanner");
    ASSERT_EQ(DriverStore_Packages().size(), 1u);
    // Twelve characters, "qml740s.inf_": the staged package is named after the lower-cased INF
    // name followed by an underscore.
    EXPECT_EQ(DriverStore_Packages()[0].substr(0, 12), u"qml740s.inf_");
    EXPECT_EQ(page_.driver.entryPoints.m_pfnInstallPrinterByDifx, nullptr);  // not kept past the library
    ShellLinkData link;
    ASSERT_TRUE(ShellLink_Read(kLink, link));
    EXPECT_EQ(link.target, std::u16string(kFolder) + u"Scan\\VornaScan.exe");
    EXPECT_EQ(link.arguments, u"\"QM-L740P\"");
    EXPECT_EQ(link.workingDirectory, std::u16string(kFolder) + u"Scan\\");
}

// Neither "1 " (with its trailing space), "0" nor an empty Type counts as multifunction, so
// neither route stages, publishes or links anything. The device is detached after each pass so the
// next one plugs it anew.
TEST_F(Scanner, NothingForAModelThatIsNotMultifunction) {
    for (const char* flag : {"1 ", "0", ""}) {
        Load(flag, Inf("Scanner\\%Systembit%\\QML740S.inf"));
        PlugMfp();
        InstallScannerByDifx(page_);
        InstallScannerByPnp(page_);
        EXPECT_TRUE(DriverStore_Packages().empty()) << flag;
        EXPECT_TRUE(DriverStore_PublishedInfs().empty()) << flag;
        EXPECT_FALSE(Exists(kLink)) << flag;
        UsbPrinter_DetachAll();
    }
}

TEST_F(Scanner, DriverStoreRouteWithoutItsLibraryMakesNoLink) {
    Load("1", Inf("Scanner\\%Systembit%\\QML740S.inf"));
    // The library is replaced by bytes that are not a module; the route then ends with no package
    // and no link.
    fs::remove(Host(std::u16string(kFolder) + u"Driver\\x64\\difxapi.dll"));
    WriteFile(std::u16string(kFolder) + u"Driver\\x64\\difxapi.dll", "not a module");
    InstallScannerByDifx(page_);
    EXPECT_TRUE(DriverStore_Packages().empty());
    EXPECT_FALSE(Exists(kLink));
}

TEST_F(Scanner, ClassicRouteUpdatesOnlyAPresentDeviceAndCopiesTheInfs) {
    // The INF copy and the link are made whether or not a device is present; only the driver
    // binding needs the plugged device.
    for (bool plugged : {false, true}) {
        SCOPED_TRACE(plugged);
        // Two identical entries: expected as one published copy and one pause of 500 ms.
        Load("1", Inf("Scanner\\QML740S.inf") + Inf("Scanner\\QML740S.inf"));
        if (plugged) PlugMfp();
        const ULONGLONG start = GetTickCount64();
        InstallScannerByPnp(page_);
        EXPECT_EQ(GetTickCount64() - start, 500u);  // one copy, one pause
        EXPECT_EQ(DriverStore_PublishedInfs(), (std::vector<std::u16string>{u"oem0.inf"}));
        EXPECT_EQ(ReadHostFile(Host(u"C:\\Windows\\INF\\oem0.inf")), scannerInf_);
        EXPECT_EQ(ImageDriverDesc(), plugged ? u"Vorna QM-L740P Scanner" : u"");
        ShellLinkData link;
        EXPECT_TRUE(ShellLink_Read(kLink, link));
        EXPECT_EQ(link.target, std::u16string(kFolder) + u"Scan\\VornaScan.exe");
        // The link is removed so the next pass has to create it again.
        fs::remove(Host(kLink));
    }
}

// The package's text names the INF of the build's architecture through
// "%Systembit%", on the older systems' route as on the driver-store route.
TEST_F(Scanner, ClassicRouteTakesTheArchitecturesInf) {
    Load("1", Inf("Scanner\\%Systembit%\\QML740S.inf"));
    PlugMfp();
    // Clearing the trace first limits the counts to this call: the resolved x64 path appears once,
    // and the placeholder itself never.
    Trace_Clear();
    InstallScannerByPnp(page_);
    EXPECT_EQ(DriverStore_PublishedInfs(), (std::vector<std::u16string>{u"oem0.inf"}));
    EXPECT_EQ(ImageDriverDesc(), u"Vorna QM-L740P Scanner");
    EXPECT_EQ(TraceCount("Scanner\\x64\\QML740S.inf"), 1);
    EXPECT_EQ(TraceCount("%Systembit%"), 0);
}

// Each row maps an appexe value to the link's working folder and target under the install folder.
TEST_F(Scanner, ScanApplicationFolderFromAppexe) {
    struct Row {
        const char* appexe;
        std::u16string folder;  // below the install folder
        std::u16string target;
    } rows[] = {
        {"\\Scan\\VornaScan.exe", u"Scan\\", u"Scan\\VornaScan.exe"},
        {"\\\\Scan\\VornaScan.exe", u"Scan\\", u"Scan\\VornaScan.exe"},
        {"Scan\\VornaScan.exe", u"Scan\\", u"Scan\\VornaScan.exe"},  // a leading letter stays
        {"VornaScan.exe", u"", u"VornaScan.exe"},
        {"", u"", u""},
    };
    // Traced through the rows: one or two leading backslashes are dropped; "VornaScan.exe" alone
    // puts the working folder at the install folder itself; an empty appexe makes the target the
    // install folder.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.appexe);
        Load("1", Inf("Scanner\\QML740S.inf"), r.appexe);
        InstallScannerByPnp(page_);
        ShellLinkData link;
        ASSERT_TRUE(ShellLink_Read(kLink, link));
        EXPECT_EQ(link.workingDirectory, kFolder + r.folder);
        EXPECT_EQ(link.target, kFolder + r.target);
        fs::remove(Host(kLink));
    }
    // A first folder that climbs out is refused: no link.
    Load("1", Inf("Scanner\\QML740S.inf"), "\\..\\VornaScan.exe");
    // The path that climbs out with ".." gives no link.
    InstallScannerByPnp(page_);
    EXPECT_FALSE(Exists(kLink));
}

// The imaging service and what each operation makes of it.
class ImagingService : public Scanner {
protected:
    void SetUp() override {
        Scanner::SetUp();
        // The call log is cleared after the base setup, so every call checked later comes from the
        // test itself.
        Services_ClearCalls();
    }
    // Every test must leave no service handle open. The manager failure is reset so it cannot
    // reach the next test.
    void TearDown() override {
        EXPECT_EQ(Services_OpenHandleCount(), 0u);
        Services_SetManagerFailure(0);
        Scanner::TearDown();
    }
    // A stisvc definition in the given state, demand start unless told otherwise.
    static ServiceDefinition Sti(DWORD state, DWORD startType = SERVICE_DEMAND_START) {
        ServiceDefinition s;
        s.name = "stisvc";
        s.displayName = "Windows Image Acquisition (WIA)";
        s.startType = startType;
        s.state = state;
        return s;
    }
    // A running service that depends on stisvc. In the rows, a stop time of -1 is used for a
    // service that never stops.
    static ServiceDefinition Dependent(const char* name, long long stopMs, DWORD waitHint) {
        ServiceDefinition s;
        s.name = name;
        s.state = SERVICE_RUNNING;
        s.dependOn = {"stisvc"};
        s.stopTimeMs = stopMs;
        s.waitHint = waitHint;
        return s;
    }
};

// EnsureImagingService returns 0 only when stisvc is absent or disabled. A refused or endless
// start still returns 1. The wait is bounded: up to 3000 ms for a 2500 ms start, up to 31000 ms
// for a start that never completes.
TEST_F(ImagingService, EnsureBeforeTheInstallation) {
    ServiceDefinition starting = Sti(SERVICE_STOPPED);
    starting.startTimeMs = 2500;
    starting.waitHint = 1000;
    ServiceDefinition stuck = Sti(SERVICE_STOPPED);
    stuck.startTimeMs = -1;
    stuck.waitHint = 0;
    ServiceDefinition refused = Sti(SERVICE_STOPPED);
    refused.startError = ERROR_ACCESS_DENIED;
    struct Row {
        const char* what;
        bool defined;
        ServiceDefinition service;
        int result;
        bool started;
        DWORD after;
        ULONGLONG maxWait;
    } rows[] = {
        {"absent", false, {}, 0, false, 0, 0},
        {"disabled", true, Sti(SERVICE_STOPPED, SERVICE_DISABLED), 0, false, SERVICE_STOPPED, 0},
        {"running", true, Sti(SERVICE_RUNNING), 1, false, SERVICE_RUNNING, 0},
        {"paused", true, Sti(SERVICE_PAUSED), 1, false, SERVICE_PAUSED, 0},
        {"stopped", true, Sti(SERVICE_STOPPED), 1, true, SERVICE_RUNNING, 0},
        {"slow start", true, starting, 1, true, SERVICE_RUNNING, 3000},
        {"start that never ends", true, stuck, 1, true, SERVICE_START_PENDING, 31000},
        {"start refused otherwise", true, refused, 1, false, SERVICE_STOPPED, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Each row removes stisvc and defines its own, and it clears the calls. "started"
        // therefore means some call was made for this row alone.
        Services_Remove("stisvc");
        if (r.defined) {
            ASSERT_TRUE(Services_Define(r.service));
        }
        Services_ClearCalls();
        const ULONGLONG start = GetTickCount64();
        EXPECT_EQ(EnsureImagingService(), r.result);
        EXPECT_LE(GetTickCount64() - start, r.maxWait);
        EXPECT_EQ(!Services_Calls().empty(), r.started);
        EXPECT_EQ(Services_State("stisvc"), r.after);
        EXPECT_EQ(Services_OpenHandleCount(), 0u);
    }
    // Without the service manager the installation goes on.
    Services_SetManagerFailure(ERROR_ACCESS_DENIED);
    EXPECT_EQ(EnsureImagingService(), 1);
}

// Elapsed times are exact. A 60000 ms wait hint still costs only 3000 ms. A stop that stays
// pending gets no stop control, waits 3000 ms and stays pending. Dependents are stopped in the
// order a, b before stisvc, taking 600 ms. When dependent a never stops, stisvc gets no stop
// control and keeps running.
TEST_F(ImagingService, StopWithinItsBudget) {
    struct Row {
        const char* what;
        std::vector<ServiceDefinition> services;
        DWORD stiAfter;
        std::vector<std::string> calls;
        ULONGLONG waited;
    };
    ServiceDefinition slowSti = Sti(SERVICE_RUNNING);
    slowSti.stopTimeMs = 1500;
    slowSti.waitHint = 60000;  // never slept whole
    ServiceDefinition pendingSti = Sti(SERVICE_STOP_PENDING);
    pendingSti.stopTimeMs = -1;
    pendingSti.waitHint = 0;   // does not spin
    std::vector<Row> rows = {
        {"stopped", {Sti(SERVICE_STOPPED)}, SERVICE_STOPPED, {}, 0},
        {"running", {Sti(SERVICE_RUNNING)}, SERVICE_STOPPED, {"control stisvc 1"}, 0},
        {"paused", {Sti(SERVICE_PAUSED)}, SERVICE_STOPPED, {"control stisvc 1"}, 0},
        {"long wait hint", {slowSti}, SERVICE_STOPPED, {"control stisvc 1"}, 3000},
        {"stop pending for ever", {pendingSti}, SERVICE_STOP_PENDING, {}, 3000},
        {"dependents stop first",
         {Sti(SERVICE_RUNNING), Dependent("a", 400, 300), Dependent("b", 0, 0)},
         SERVICE_STOPPED,
         {"control a 1", "control b 1", "control stisvc 1"},
         600},
        {"a dependent that never stops",
         {Sti(SERVICE_RUNNING), Dependent("a", -1, 1000), Dependent("b", 0, 0)},
         SERVICE_RUNNING,
         {"control a 1"},
         3000},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Rows define different sets of services, so every service is removed first.
        for (const ServiceDefinition& s : Services_List()) Services_Remove(s.name);
        for (const ServiceDefinition& s : r.services) ASSERT_TRUE(Services_Define(s));
        Services_ClearCalls();
        const ULONGLONG start = GetTickCount64();
        StopImagingService();
        EXPECT_EQ(GetTickCount64() - start, r.waited);
        EXPECT_EQ(Services_State("stisvc"), r.stiAfter);
        EXPECT_EQ(Services_Calls(), r.calls);
        EXPECT_EQ(Services_OpenHandleCount(), 0u);
    }
}

// The start waits as long as it makes progress: the check point moves every 1500 ms, so waiting
// continues through all 25000 ms until the service runs. A pending start with no progress and a
// 50000 ms hint is given up after 55000 ms, still pending. A disabled service is left stopped,
// without any wait.
TEST_F(ImagingService, StartAgainAfterTheRemoval) {
    ServiceDefinition progressing = Sti(SERVICE_STOPPED);
    progressing.startTimeMs = 25000;
    progressing.waitHint = 2000;  // waits of 1000 ms; the check point moves every 1500
    progressing.checkPointStepMs = 1500;
    ServiceDefinition stuck = Sti(SERVICE_START_PENDING);
    stuck.startTimeMs = -1;
    stuck.waitHint = 50000;
    ServiceDefinition off = Sti(SERVICE_STOPPED, SERVICE_DISABLED);
    struct Row {
        const char* what;
        ServiceDefinition service;
        DWORD after;
        ULONGLONG waited;
    } rows[] = {
        {"stopped", Sti(SERVICE_STOPPED), SERVICE_RUNNING, 0},
        {"already running", Sti(SERVICE_RUNNING), SERVICE_RUNNING, 0},
        {"start with progress", progressing, SERVICE_RUNNING, 25000},
        {"already starting, no progress", stuck, SERVICE_START_PENDING, 55000},
        {"disabled", off, SERVICE_STOPPED, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(Services_Define(r.service));
        const ULONGLONG start = GetTickCount64();
        StartImagingService();
        EXPECT_EQ(GetTickCount64() - start, r.waited);
        EXPECT_EQ(Services_State("stisvc"), r.after);
        EXPECT_EQ(Services_OpenHandleCount(), 0u);
    }
}

}  // namespace
