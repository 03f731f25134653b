// Printer driver and queue installation, the driver store steps and device
// marks, on machines with a package in its install folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Install/engine/DriverInstall.h"
#include "Install/engine/TcpPorts.h"
#include "driver_package_fixture.h"
#include "platform/setupapi/inf.h"

using namespace winsim;

namespace {

using V16 = std::vector<std::u16string>;

// Configuration template: Prepare swaps in the NETTYPE and TCPMONITOR placeholders, so each test
// chooses the network type and the TCP monitor name, and an empty monitor leaves that element
// empty. The INF entries point into the install folder, two of them into its Driver subfolder.
const char kConfig[] = R"(<?xml version="1.0" encoding="utf-8"?>
<SERTUP_INFO>
  <PriName><PriModel ID="QM-L740P">Vorna QM-L740P Series PCL6</PriModel></PriName>
  <Hardware>
    <Hardware_Info ID="QM-L740P">WSDPRINT\VornaQM-L740P7E1A</Hardware_Info>
    <Hardware_Info ID="QM-L740P">USBPRINT\VornaQM-L740P7E1A</Hardware_Info>
  </Hardware>
  <DEVICEFLAG><Flag ID="QM-L740P">USBPRINT\VornaQM-L740P7E1A</Flag></DEVICEFLAG>
  <NETPLATFORM><Nettype>NETTYPE</Nettype></NETPLATFORM>
  <INF>
    <Infinpackage ID="PRINTER">QML740P.inf</Infinpackage>
    <Infinpackage ID="FAX">Driver\QML740F.inf</Infinpackage>
    <Infinpackage ID="EWS">Driver\qml740ews.inf</Infinpackage>
  </INF>
  <DLL_NORMAL>
    <source_dll ID="DRV">QM-L740dr.dll</source_dll>
    <source_dll ID="DATA">QM-L740.dat</source_dll>
    <source_dll ID="UI">QM-L740ui.dll</source_dll>
    <source_dll ID="LM">vornalm.dll</source_dll>
    <source_dll ID="Pro">vornapp.dll</source_dll>
    <source_dll ID="Tcp">vornatcp.dll</source_dll>
    <source_dll ID="DIFX">Driver\%Systembit%\difxapi.dll</source_dll>
  </DLL_NORMAL>
  <PONEMENT>
    <depfiles>QM-L740res.dll##QM-L740.ini#</depfiles>
    <lmmonitor>Vorna Language Monitor</lmmonitor>
    <processor>Vorna Print Processor</processor>
    <tcpmonitor>TCPMONITOR</tcpmonitor>
  </PONEMENT>
  <CreateFolder><Folder><Dir>\Vorna</Dir><Dir>\QM-L740</Dir></Folder></CreateFolder>
</SERTUP_INFO>
)";

// Printer INF with one model under NTamd64 that carries both the USB and the WSD hardware ids of
// the configuration. Its copy list names QM-L740res.dll but not the ini, which is why the store
// path records only that file as dependent.
const char kPrinterInf[] = R"([Version]
Signature="$Windows NT$"
Class=Printer
ClassGuid={4D36E97B-E325-11CE-BFC1-08002BE10318}
Provider=%Maker%

[Manufacturer]
%Maker% = Models, NTamd64

[Models.NTamd64]
"Vorna QM-L740P Series PCL6" = QML740P, USBPRINT\VornaQM-L740P7E1A, WSDPRINT\VornaQM-L740P7E1A ; both buses

[QML740P]
CopyFiles = QML740P_Files
DataSection = QML740P_Data

[QML740P_Data]
DriverFile = QM-L740dr.dll
ConfigFile = QM-L740ui.dll
DataFile = QM-L740.dat
LanguageMonitor = "Vorna Language Monitor,vornalm.dll"

[QML740P_Files]
QM-L740dr.dll
QM-L740ui.dll
QM-L740.dat
QM-L740res.dll

[Strings]
Maker = "Vorna"
)";

// Fax INF whose only hardware id, VORNAFAX\QM-L740P, matches none of the devices these tests plug
// in.
const char kFaxInf[] = R"([Version]
Signature="$Windows NT$"
Class=Printer
ClassGuid={4D36E979-E325-11CE-BFC1-08002BE10318}

[Manufacturer]
Vorna = Fax, NTamd64

[Fax.NTamd64]
"Vorna QM-L740P Fax" = FAX, VORNAFAX\QM-L740P

[FAX]
DriverFile = QM-L740dr.dll
ConfigFile = QM-L740ui.dll
DataFile = QM-L740.dat
)";

// Driver tests on the package fixture: most call SetOs and Prepare, drive the install steps
// through page_, then read back queues, driver records, the driver store and device flags. Xcv
// calls are cleared on both sides, so one test's port commands never show up in another's list.
class DriverInstallTest : public DriverPackageTest {
protected:
    // Driver name that the configuration's PriModel and the INF model give; queues made on the USB
    // path take this name.
    static constexpr char16_t kDriver[] = u"Vorna QM-L740P Series PCL6";

    void SetUp() override {
        DriverPackageTest::SetUp();
        Spooler_ClearXcvCalls();
    }
    void TearDown() override {
        Spooler_ClearXcvCalls();
        DriverPackageTest::TearDown();
    }
    // The configuration, the package in its install folder and the files that
    // file deployment has already put in place.
    void Prepare(const std::string& netType = "1", const std::string& tcpMonitor = "") {
        std::string config = kConfig;
        // Replacing with the placeholder's own length swaps just the first occurrence, and each
        // placeholder appears once in kConfig.
        config.replace(config.find("NETTYPE"), 7, netType);
        config.replace(config.find("TCPMONITOR"), 10, tcpMonitor);
        LoadDoc(config);
        const std::u16string folder = kFolder;
        // The INFs are written where the configuration's INF entries point, relative to the
        // fixture's install folder kFolder.
        WriteFile(folder + u"QML740P.inf", kPrinterInf);
        WriteFile(folder + u"Driver\\QML740F.inf", kFaxInf);
        WriteFile(folder + u"Driver\\qml740ews.inf", "[Version]\nClass=Printer\n");
        // Each driver file is put in three places: the install folder, its Driver subfolder beside
        // the fax INF, and the spooler's x64 driver folder. That way the package path and the
        // file-by-file path both find it.
        for (const char16_t* f : {u"QM-L740dr.dll", u"QM-L740ui.dll", u"QM-L740.dat", u"QM-L740res.dll"}) {
            WriteFile(folder + f, "driver file");
            WriteFile(folder + u"Driver\\" + f, "driver file");
            WriteFile(std::u16string(u"C:\\Windows\\System32\\spool\\drivers\\x64\\") + f, "driver file");
        }
        // The ini, the print processor and the two monitor libraries exist only in system folders.
        // NetworkOnAClassicSystem checks that the ini reaches the driver's folder 3 and the
        // processor reaches prtprocs.
        WriteFile(u"C:\\Windows\\System32\\spool\\drivers\\x64\\QM-L740.ini", "ini");
        WriteFile(u"C:\\Windows\\System32\\spool\\drivers\\x64\\vornapp.dll", "processor");
        WriteFile(u"C:\\Windows\\System32\\vornalm.dll", "monitor");
        WriteFile(u"C:\\Windows\\System32\\vornatcp.dll", "monitor");
        // The store steps need this library; DriverFromStoreNeedsAStagedPackage removes it to show
        // that staging then does nothing.
        PlaceInstallLibrary();
        page_.programFiles = u"C:\\Program Files";
        page_.model = u"QM-L740P";
        // Progress values are kept in order: in these tests the queue step reports 40, and the
        // Plug and Play update that follows it reports 50.
        page_.postProgress = [this](int value) { progress_.push_back(value); };
    }
    // Sets the simulated OS version and product type, which the tests use to choose the
    // file-by-file path (Vista) or the store path (Windows 10).
    void SetOs(DWORD major, DWORD minor, DWORD productType) {
        Machine_Settings().osMajor = major;
        Machine_Settings().osMinor = minor;
        Machine_Settings().productType = productType;
    }
    // Plugs a USB printer whose device id is the model's USBPRINT hardware id, which also names a
    // DEVICEFLAG entry; the tests then find its queue on USB001.
    UsbPrinterDevice* PlugPrinter() {
        return UsbPrinter_Plug(u"USB\\VID_3A1F&PID_0740", u"SER1", 1, u"USBPRINT\\VornaQM-L740P7E1A");
    }
    struct Queue {
        std::u16string name, port, driver, processor;
        bool operator==(const Queue&) const = default;
    };
    // Flattens the local queues into comparable four-field records, so a whole expected list can
    // be checked at once.
    std::vector<Queue> Queues() {
        std::vector<Queue> out;
        for (const QueueView& q : LocalQueues()) out.push_back({q.name, q.port, q.driver, q.processor});
        return out;
    }
    // Reads one field of kDriver's installed driver record; the tests see lists closed by |, or
    // "(no driver)" when nothing is installed.
    std::u16string DriverValue(const char16_t* name) { return DriverRecordValue(kDriver, name); }
    std::u16string Default() {
        WCHAR name[260] = {};
        DWORD cch = 260;
        // "(none)" stands for a failed GetDefaultPrinterW call, so a missing default never
        // compares equal to a queue name.
        return GetDefaultPrinterW(name, &cch) ? name : u"(none)";
    }
    // True while the printer INF is still in the install folder: it leaves once published to the
    // INF store, and stays when publishing fails.
    bool InfInFolder() { return InFolder(u"QML740P.inf"); }

    DriverInstallPage page_;
    std::vector<int> progress_;
};

TEST_F(DriverInstallTest, DeviceMarks) {
    struct Device {
        const char16_t* id;
        const GUID* cls;
    } devices[] = {
        {u"USBPRINT\\VornaQM-L740P7E1A\\7&1", &GUID_DEVCLASS_PRINTER},
        {u"USBPRINT\\VornaQM-L740P7E1A\\7&2", &GUID_DEVCLASS_USB},  // a second function of the device
        {u"USBPRINT\\VornaQM-L740P7E1A\\7&3", &GUID_DEVCLASS_PRINTER},
        {u"USBPRINT\\Other\\1", &GUID_DEVCLASS_PRINTER},
    };
    // Four devices: three under the model's id, one of those in the USB class instead of the
    // printer class, and one of another model.
    for (const Device& d : devices) ASSERT_TRUE(Device_Add(d.id, {u"x"}, *d.cls, u"Printer", u"d", true));
    auto marks = [&] {
        std::vector<DWORD> out;
        for (const Device& d : devices) out.push_back(Device_ConfigFlags(d.id));
        return out;
    };
    // Re-adds every device, so each case starts from freshly added flags.
    auto reset = [&] {
        for (const Device& d : devices) Device_Add(d.id, {u"x"}, *d.cls, u"Printer", u"d", true);
    };
    // Only the exact model id marks, and it marks every device under it whatever its class; empty,
    // partial, wildcard or unknown texts mark nothing.
    struct Case {
        const char16_t* text;
        std::vector<DWORD> expected;
    } cases[] = {
        {u"USBPRINT\\VornaQM-L740P7E1A", {0x20, 0x20, 0x20, 0}},
        {u"", {0, 0, 0, 0}},
        {u"USBPRINT", {0, 0, 0, 0}},
        {u"USBPRINT\\", {0, 0, 0, 0}},
        {u"\\VornaQM-L740P7E1A", {0, 0, 0, 0}},
        {u"USBPRINT\\Vorna*", {0, 0, 0, 0}},
        {u"USBPRINT\\NoSuchDevice", {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        reset();
        MarkDevicesForReinstall(c.text);
        EXPECT_EQ(marks(), c.expected);
        // The walk closes its device list whether or not anything matched.
        EXPECT_EQ(SetupDi_OpenListCount(), 0u);
    }
    // A null text is accepted and leaves no list open either.
    MarkDevicesForReinstall(nullptr);
    EXPECT_EQ(SetupDi_OpenListCount(), 0u);
    // A device whose flags cannot be read ends the walk; one that cannot be
    // written as well.
    for (bool write : {false, true}) {
        reset();
        // The failure hits the second device's flag read, then in the next round its write. The
        // walk stops there, so only the first device keeps a mark and the third is never reached.
        Device_InjectPropertyFailure(devices[1].id, write, ERROR_INVALID_DATA);
        MarkDevicesForReinstall(u"USBPRINT\\VornaQM-L740P7E1A");
        EXPECT_EQ(marks(), (std::vector<DWORD>{0x20, 0, 0, 0}));
        EXPECT_EQ(SetupDi_OpenListCount(), 0u);
        SetupDi_ClearFailures();
    }
}

TEST_F(DriverInstallTest, NetworkOnAClassicSystem) {
    SetOs(6, 0, 1);  // Vista
    Prepare("1");
    page_.installMode = 2;
    // Each entry is queue name, address and HNET port name; the second address has 49 characters.
    page_.selectedPrinters = {{u"Office 0000", u"192.168.1.20", u"HNET001"},
                              {u"Lab 0001", std::u16string(49, u'a'), u"HNET002"}};
    InstallPrinterQueue(page_);
    // Only the queue step reports progress on this path.
    EXPECT_EQ(progress_, (std::vector<int>{40}));
    EXPECT_EQ(Spooler_MonitorFile(u"Vorna Language Monitor"), u"vornalm.dll");
    EXPECT_TRUE(std::filesystem::exists(Host(u"C:\\Windows\\System32\\spool\\prtprocs\\x64\\vornapp.dll")));
    EXPECT_EQ(DriverValue(u"Driver"), u"QM-L740dr.dll|");
    EXPECT_EQ(DriverValue(u"Monitor"), u"Vorna Language Monitor|");
    // On this path the dependent files come from the configuration's depfiles, the ini included.
    // The store path below keeps only the INF's own list.
    EXPECT_EQ(DriverValue(u"Dependent Files"), u"QM-L740res.dll|QM-L740.ini||");
    EXPECT_TRUE(std::filesystem::exists(Host(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QM-L740.ini")));
    // The HNET port: the stale one deleted, the new one added, the channel closed.
    std::vector<std::u16string> commands;
    for (const XcvCall& c : Spooler_XcvCalls()) commands.push_back(c.monitor + u" " + c.command);
    EXPECT_EQ(commands, (V16{u"Standard TCP/IP Port DeletePort", u"Standard TCP/IP Port AddPort"}));
    EXPECT_EQ(Spooler_OpenHandleCount(), 0u);
    // The address too long for the host field got no port and no queue.
    EXPECT_EQ(Queues(), (std::vector<Queue>{{u"Office 0000", u"HNET001", kDriver, u"Vorna Print Processor"}}));
    // Once published as oem0.inf, the INF leaves the install folder.
    EXPECT_FALSE(InfInFolder());
    EXPECT_EQ(DriverStore_PublishedInfs(), (V16{u"oem0.inf"}));
    SetDefaultInstalledPrinter(page_);
    EXPECT_EQ(Default(), u"Office 0000");
}

TEST_F(DriverInstallTest, NetworkThroughTheStoreAndThePackageMonitor) {
    SetOs(10, 0, 1);  // Windows 10
    Prepare("2", "Vorna TCP/IP Port");
    page_.installMode = 2;
    // No HNET port name: with network type 2 and a TCP monitor configured, the port becomes IPP_,
    // the address and _1, owned by the monitor whose library is vornatcp.dll.
    page_.selectedPrinters = {{u"Office 0000", u"192.168.1.20", u""}};
    PreinstallPrinterPackages(page_);
    // Every package INF is staged, the embedded web server's too.
    EXPECT_EQ(DriverStore_Packages().size(), 3u);
    InstallPrinterQueue(page_);
    EXPECT_EQ(DriverValue(u"Driver"), u"QM-L740dr.dll|");
    EXPECT_EQ(DriverValue(u"Dependent Files"), u"QM-L740res.dll||");  // the package's own list
    EXPECT_EQ(Queues(), (std::vector<Queue>{{u"Office 0000", u"IPP_192.168.1.20_1", kDriver, u"Vorna Print Processor"}}));
    EXPECT_EQ(Spooler_MonitorFile(Spooler_PortMonitor(u"IPP_192.168.1.20_1")), u"vornatcp.dll");
    EXPECT_EQ(Spooler_OpenHandleCount(), 0u);
}

TEST_F(DriverInstallTest, DriverFromStoreNeedsAStagedPackage) {
    SetOs(10, 0, 1);
    Prepare("1");
    Trace_Clear();
    InstallDriverFromStore(page_, kDriver);  // nothing staged: no install call
    EXPECT_EQ(DriverValue(u"Driver"), u"(no driver)");
    bool offered = false, ews = false;
    // Scans every trace line since Trace_Clear for the install call and the EWS recognition,
    // matching the texts exactly as they are written.
    for (const std::string& line : Trace_Lines()) {
        offered = offered || line.find("intall printer return") != std::string::npos;
        ews = ews || line.find("Got the EWS inf") != std::string::npos;
    }
    EXPECT_FALSE(offered);
    EXPECT_TRUE(ews);  // the lower-case EWS name is recognised
    // Without the library the step does nothing at all.
    RemoveInstallLibrary();
    PreinstallPrinterPackages(page_);
    EXPECT_TRUE(DriverStore_Packages().empty());
}

TEST_F(DriverInstallTest, UsbPrinterThroughPlugAndPlay) {
    SetOs(10, 0, 1);
    Prepare("1");
    PlugPrinter();
    page_.installMode = 1;
    // With a plugged printer found, the USB package install makes the queue named after the driver
    // on USB001 with winprint.
    page_.usbPrinterFound = 1;
    InstallUsbDriverPackages(page_);
    EXPECT_EQ(Queues(), (std::vector<Queue>{{kDriver, u"USB001", kDriver, u"winprint"}}));
    SetDefaultInstalledPrinter(page_);
    EXPECT_EQ(Default(), kDriver);
    // No device for the fax package: the model's devices are marked for reinstall.
    EXPECT_EQ(Device_ConfigFlags(u"USBPRINT\\VornaQM-L740P7E1A\\7&SER1&0&USB1") & CONFIGFLAG_REINSTALL,
              DWORD(CONFIGFLAG_REINSTALL));
}

TEST_F(DriverInstallTest, UsbPrinterOnAClassicServer) {
    SetOs(6, 1, 3);  // Server 2008 R2
    Prepare("1");
    PlugPrinter();
    page_.installMode = 1;
    page_.usbPrinterFound = 1;
    // A port in another case and with another number; the install replaces it with the plugged
    // printer's USB001.
    page_.usbPort = u"usb003";
    InstallPrinterQueue(page_);
    EXPECT_EQ(page_.usbPort, u"USB001");
    EXPECT_EQ(progress_, (std::vector<int>{40, 50}));
    // The queue step found no driver; the Plug and Play update installed it
    // and made the queue on the printer's port.
    EXPECT_EQ(Queues(), (std::vector<Queue>{{kDriver, u"USB001", kDriver, u"winprint"}}));
    EXPECT_FALSE(InfInFolder());
    EXPECT_EQ(DriverStore_PublishedInfs(), (V16{u"oem0.inf"}));
}

TEST_F(DriverInstallTest, UsbModeWithoutAPrinter) {
    SetOs(6, 1, 3);
    Prepare("1");
    page_.installMode = 1;
    // With no printer plugged, the given port is kept as set.
    page_.usbPort = u"USB003";
    InstallPrinterQueue(page_);
    EXPECT_EQ(progress_, (std::vector<int>{40}));
    EXPECT_EQ(page_.usbPort, u"USB003");
    EXPECT_TRUE(Queues().empty());
    EXPECT_EQ(Spooler_MonitorFile(u"Vorna Language Monitor"), u"vornalm.dll");
    EXPECT_FALSE(InfInFolder());
    // No queue of the model: the default printer is left alone.
    InstallDriver();
    // The fixture's queue is made default first, so the check below shows
    // SetDefaultInstalledPrinter leaves it in place.
    ASSERT_TRUE(SetDefaultPrinterW(kQueue));
    SetDefaultInstalledPrinter(page_);
    EXPECT_EQ(Default(), kQueue);
}

// The printer INF that cannot be published to the system's INF store (its
// folder is a file here) fails the install, on the network path as without
// a printer on USB, and stays in the install folder: a printer found later
// would get no driver from the store, and the person is told instead of a
// success.
TEST_F(DriverInstallTest, APrinterInfThatCannotBePublishedFailsTheInstall) {
    for (const int mode : {1, 2}) {
        SCOPED_TRACE(mode == 1 ? "USB, no printer" : "network");
        SetOs(6, 0, 1);  // Vista: the driver file by file
        Prepare("1");
        page_.installMode = mode;
        page_.selectedPrinters = {{u"Office 0000", u"192.168.1.20", u"HNET001"}};
        // WithoutAnInfStore runs the step with the INF store blocked and reports whether the
        // install failed and whether the INF stayed; both modes must give true, true.
        EXPECT_EQ(WithoutAnInfStore([&] { InstallPrinterQueue(page_); }, u"QML740P.inf"),
                  (std::pair<bool, bool>{true, true}));  // failed, the INF kept
    }
}

}  // namespace

namespace {

std::string SourceFile(const char* relative) {
    std::ifstream in(std::filesystem::path(QM_SOURCE_DIR) / relative, std::ios::binary);
    // Reads the whole file in binary; a missing file gives an empty string, because the failed
    // stream yields no characters.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The package's printer INF declares every configured model under its driver
// name, with the hardware ids the configuration gives it, for both builds.
TEST_F(SetupTest, PackageInfMatchesTheConfiguration) {
    // Uses the real configuration and printer INF from the source tree, not the test copies above.
    LoadDoc(SourceFile("Install/SetupCFG.xml"));
    InfFile inf;
    ASSERT_TRUE(Inf_Parse(SourceFile("Install/inf/QML740P.inf"), inf));
    for (const char16_t* env : {u"Windows x64", u"Windows NT x86"}) {
        const std::vector<InfModel> models = Inf_Models(inf, env);
        for (const char16_t* model : {u"Vorna QM-L740P Series PCL6", u"Vorna QM-L740U Series PCL6"}) {
            WCHAR driver[200] = {};
            // Fetches the PriModel text selected by the model string into a 200-character buffer;
            // that text is the driver name to look for among the INF models.
            ASSERT_TRUE(GetConfigTextByAttr(u"/SERTUP_INFO/PriName/PriModel", model, driver, 200));
            std::vector<ConfigEntry> ids;
            GetConfigNodesWithAttr(u"/SERTUP_INFO/Hardware/Hardware_Info", model, ids);
            const InfModel* found = nullptr;
            // If several INF models share the driver name, the last one is kept.
            for (const InfModel& m : models)
                if (m.name == driver) found = &m;
            ASSERT_NE(found, nullptr);
            ASSERT_FALSE(ids.empty());
            // Each configured hardware id must be among the INF model's ids; extra ids in the INF
            // are allowed.
            for (const ConfigEntry& id : ids)
                EXPECT_NE(std::find(found->hardwareIds.begin(), found->hardwareIds.end(), std::u16string(id.szText)),
                          found->hardwareIds.end());
            // The same three core driver files are required for both models in both environments.
            const InfDriverFiles files = Inf_DriverFiles(inf, *found);
            EXPECT_EQ(files.driver, u"QM-L740dr.dll");
            EXPECT_EQ(files.config, u"QM-L740ui.dll");
            EXPECT_EQ(files.data, u"QM-L740.dat");
        }
    }
}

}  // namespace
