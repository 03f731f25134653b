// The fax steps: the driver-store package and its device marks, the classic
// Plug and Play route, and a fax queue beside each network printer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Install/engine/FaxInstall.h"
#include "Install/engine/InstallFailure.h"
#include "Install/engine/InstallRecord.h"
#include "driver_package_fixture.h"

using namespace winsim;

namespace {

using V16 = std::vector<std::u16string>;

const char kFaxConfig[] = R"(<?xml version="1.0" encoding="utf-8"?>
<SERTUP_INFO>
  <FaxName>
    <FaxModel ID="QM-L740P">Vorna QM-L740P Fax</FaxModel>
    <FaxModel ID="QM-L750P">Vorna QM-L750P Fax</FaxModel>
    <FaxModel ID="QM-L760P">Vorna QM-L760P Fax</FaxModel>
  </FaxName>
  <FaxHID><FaxInfo ID="QM-L740P">VORNAFAX\QM-L740P</FaxInfo></FaxHID>
  <USB><USB_Info ID="QM-L740P">USB\VID_3A1F&amp;PID_0740</USB_Info></USB>
  <DEVICEFLAG>
    <Flag ID="QM-L760P">USBPRINT\VornaQM-L760P1B2C</Flag>
    <Flag ID="QM-L740P">USBPRINT\VornaQM-L740P7E1A</Flag>
  </DEVICEFLAG>
  <INF><Infinpackage ID="FAX">Driver\QML740F.inf</Infinpackage></INF>
  <DLL_NORMAL>
    <source_dll ID="FaxDR">FAXDR</source_dll>
    <source_dll ID="FaxUI">FAXUI</source_dll>
    <source_dll ID="Tcp">TCPLIB</source_dll>
    <source_dll ID="DIFX">Driver\%Systembit%\difxapi.dll</source_dll>
  </DLL_NORMAL>
  <PONEMENT>
    <faxdepfile>DEPFILES</faxdepfile>
    <processor>Vorna Print Processor</processor>
    <tcpmonitor>TCPMONITOR</tcpmonitor>
  </PONEMENT>
  <CreateFolder><Folder><Dir>\Vorna</Dir><Dir>\QM-L740</Dir></Folder><uisname>Uninst</uisname></CreateFolder>
</SERTUP_INFO>
)";

const char kFaxQueueInf[] = R"([Version]
Signature="$Windows NT$"
Class=Printer
ClassGuid={4D36E979-E325-11CE-BFC1-08002BE10318}

[Manufacturer]
Vorna = Fax, NTamd64

[Fax.NTamd64]
"Vorna QM-L740P Fax" = FAX, VORNAFAX\QM-L740P

[FAX]
CopyFiles = FaxFiles
DataSection = FaxData

[FaxData]
DriverFile = vornafaxdr.dll
ConfigFile = vornafaxui.dll
DataFile = vornafaxui.dll

[FaxFiles]
vornafaxdr.dll
vornafaxui.dll
)";

constexpr char16_t kDrivers[] = u"C:\\Windows\\System32\\spool\\drivers\\x64\\";
constexpr char16_t kFax[] = u"Vorna QM-L740P Fax";

struct Settings {
    std::string depFiles = "vornafaxres.dll#vornafax.ini#";
    std::string driverFile = "vornafaxdr.dll", uiFile = "vornafaxui.dll";
    std::string tcpMonitor = "", tcpLibrary = "vornatcp.dll";
};

class FaxTest : public DriverPackageTest {
protected:
    void SetUp() override {
        DriverPackageTest::SetUp();
        modules_ = Module_LoadedCount();
        page_.programFiles = page_.driver.programFiles = u"C:\\Program Files";
        page_.model = page_.driver.model = u"QM-L740P";
    }
    void Prepare(const Settings& s = {}) {
        std::string config = kFaxConfig;
        auto put = [&](const char* mark, const std::string& value) {
            config.replace(config.find(mark), std::string(mark).size(), value);
        };
        put("DEPFILES", s.depFiles);
        put("FAXDR", s.driverFile);
        put("FAXUI", s.uiFile);
        put("TCPMONITOR", s.tcpMonitor);
        put("TCPLIB", s.tcpLibrary);
        LoadDoc(config);
        WriteFile(std::u16string(kFolder) + u"Driver\\QML740F.inf", kFaxQueueInf);
        for (const char16_t* f : {u"vornafaxdr.dll", u"vornafaxui.dll"})
            WriteFile(std::u16string(kFolder) + u"Driver\\" + f, "fax driver file");
        for (const char16_t* f : {u"vornafaxdr.dll", u"vornafaxui.dll", u"vornafaxres.dll", u"vornafax.ini"})
            WriteFile(std::u16string(kDrivers) + f, "fax driver file");
        WriteFile(u"C:\\Windows\\System32\\vornatcp.dll", "monitor");
        WriteFile(u"C:\\Windows\\System32\\spool\\prtprocs\\x64\\vornapp.dll", "processor");
        std::u16string env = u"Windows x64", file = u"vornapp.dll", name = u"Vorna Print Processor";
        AddPrintProcessorW(nullptr, env.data(), file.data(), name.data());
        PlaceInstallLibrary();
    }
    bool InfInFolder() { return InFolder(u"Driver\\QML740F.inf"); }
    std::vector<QueueView> Queues() { return LocalQueues(); }
    std::u16string DriverValue(const char16_t* name) { return DriverRecordValue(kFax, name); }
    void AddFaxDevice(const std::u16string& id, bool present = true) {
        ASSERT_TRUE(Device_Add(id, {u"VORNAFAX\\QM-L740P"}, GUID_DEVCLASS_PRINTER, u"Printer", u"fax", present));
    }

    InstallContext page_;
    size_t modules_ = 0;  // modules loaded before the test (resident ones)
};

TEST_F(FaxTest, NetworkPrintersGetFaxQueuesWithTheirNumbers) {
    Prepare();
    page_.installMode = page_.driver.installMode = INSTALL_MODE_NETWORK;
    page_.driver.selectedPrinters = {{u"Office 0001", u"192.168.1.20", u""},
                                     {u"Lab 0002", u"192.168.1.21", u""},
                                     {u"Far 0003", std::u16string(49, u'a'), u""},
                                     {u"Hall", u"192.168.1.22", u""}};
    Trace_Clear();
    InstallFaxQueue(page_);
    // Each on the port made for its own address; a name without a number
    // gives the fax driver's name alone; the over-long address nothing.
    // (The spooler lists its queues by name.)
    EXPECT_EQ(Queues(), (std::vector<QueueView>{
                            {kFax, u"IPP_192.168.1.22_1", kFax, u"Vorna Print Processor", u"RAW"},
                            {u"Vorna QM-L740P Fax 0001", u"IPP_192.168.1.20_1", kFax, u"Vorna Print Processor", u"RAW"},
                            {u"Vorna QM-L740P Fax 0002", u"IPP_192.168.1.21_1", kFax, u"Vorna Print Processor", u"RAW"}}));
    EXPECT_EQ(Spooler_PortMonitor(u"IPP_192.168.1.20_1"), u"Standard TCP/IP Port");
    // The driver record: its files in the driver folder, both UI entries the
    // settings file, the empty segment dropped, no monitor.
    EXPECT_EQ(DriverValue(u"Driver"), u"vornafaxdr.dll|");
    EXPECT_EQ(DriverValue(u"Data File"), u"vornafaxui.dll|");
    EXPECT_EQ(DriverValue(u"Configuration File"), u"vornafaxui.dll|");
    EXPECT_EQ(DriverValue(u"Dependent Files"), u"vornafaxres.dll|vornafax.ini||");
    EXPECT_EQ(DriverValue(u"Monitor"), u"|");
    EXPECT_EQ(DriverValue(u"Datatype"), u"RAW|");
    int driverAdds = 0;
    for (const std::string& line : Trace_Lines()) driverAdds += line.find("=== AddPrinterDriver error") == 0;
    EXPECT_EQ(driverAdds, 4);  // once per printer, the skipped one too
    // The fax INF went to the INF store, out of the install folder.
    EXPECT_FALSE(InfInFolder());
    EXPECT_EQ(DriverStore_PublishedInfs(), (V16{u"oem0.inf"}));
    EXPECT_EQ(Spooler_OpenHandleCount(), 0u);
}

// A fax queue is made only once its claim is in the install's record: with
// the record's folder gone (no write reaches the disk), none is made and
// the install fails, instead of leaving a queue no uninstaller removes.
TEST_F(FaxTest, NoFaxQueueIsMadeWhoseClaimWasNotWritten) {
    Prepare();
    page_.installMode = page_.driver.installMode = INSTALL_MODE_NETWORK;
    page_.driver.selectedPrinters = {{u"Office 0001", u"192.168.1.20", u""}};
    InstallFailure_Reset();
    ASSERT_TRUE(InstallRecord_Begin());
    const std::u16string folder = u"C:\\Windows\\System32\\Vorna\\QM-L740\\Uninst";
    ASSERT_TRUE(DeleteFileW((folder + u"\\InstallRecord.txt").c_str()));
    ASSERT_TRUE(RemoveDirectoryW(folder.c_str()));
    InstallFaxQueue(page_);
    EXPECT_TRUE(Queues().empty());
    EXPECT_TRUE(InstallFailed());
    InstallRecord_Reset();
    InstallFailure_Reset();
}

// The fax INF that cannot be published to the system's INF store (its
// folder is a file here) fails the install, and its source stays in the
// install folder: a later fax device would find no driver, and the person
// is told instead of a success.
TEST_F(FaxTest, AFaxInfThatCannotBePublishedFailsTheInstall) {
    Prepare();
    page_.installMode = page_.driver.installMode = INSTALL_MODE_NETWORK;
    page_.driver.selectedPrinters = {{u"Office 0001", u"192.168.1.20", u""}};
    EXPECT_EQ(WithoutAnInfStore([&] { InstallFaxQueue(page_); }, u"Driver\\QML740F.inf"),
              (std::pair<bool, bool>{true, true}));  // failed, the INF kept
}

// AddPrinterDriver needs the driver's files in the printer-driver folder
// (ERROR_FILE_NOT_FOUND otherwise): without them no fax queue can be made,
// and no port is made for one.
TEST_F(FaxTest, NetworkStepWithoutTheDriverFilesMakesNoPort) {
    Prepare();
    std::filesystem::remove(Host(std::u16string(kDrivers) + u"vornafaxdr.dll"));
    page_.installMode = page_.driver.installMode = INSTALL_MODE_NETWORK;
    page_.driver.selectedPrinters = {{u"Office 0001", u"192.168.1.20", u""}};
    Trace_Clear();
    InstallFaxQueue(page_);
    EXPECT_TRUE(Queues().empty());
    EXPECT_EQ(Spooler_PortMonitor(u"IPP_192.168.1.20_1"), u"");
    const std::vector<std::string> lines = Trace_Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "=== AddPrinterDriver error : 2  ==="), lines.end());
}

TEST_F(FaxTest, NetworkPortThroughThePackageMonitor) {
    Prepare({.tcpMonitor = "Vorna TCP/IP Port"});
    page_.installMode = INSTALL_MODE_NETWORK;
    page_.driver.selectedPrinters = {{u"Office 0001", u"192.168.1.20", u""}};
    InstallFaxQueue(page_);
    ASSERT_EQ(Queues().size(), 1u);
    EXPECT_EQ(Spooler_MonitorFile(Spooler_PortMonitor(Queues()[0].port)), u"vornatcp.dll");
}

TEST_F(FaxTest, NetworkStepNeedsEveryValue) {
    const Settings missing[] = {{.depFiles = ""}, {.driverFile = ""}, {.uiFile = ""}};
    for (const Settings& s : missing) {
        Prepare(s);
        page_.installMode = INSTALL_MODE_NETWORK;
        page_.driver.selectedPrinters = {{u"Office 0001", u"192.168.1.20", u""}};
        InstallFaxQueue(page_);
        EXPECT_TRUE(Queues().empty());
        EXPECT_TRUE(InfInFolder());  // not even the INF
    }
    // A model without a fax: nothing either.
    Prepare();
    page_.model = u"QM-L770P";
    page_.driver.selectedPrinters = {{u"Office 0001", u"192.168.1.20", u""}};
    InstallFaxQueue(page_);
    EXPECT_TRUE(Queues().empty());
    EXPECT_EQ(DriverValue(u"Driver"), u"(no driver)");
}

TEST_F(FaxTest, DriverStoreMarksOnlyWhenNoDeviceIsPresent) {
    Prepare();
    const std::u16string printer = u"USBPRINT\\VornaQM-L740P7E1A_Fax\\1", other = u"USBPRINT\\VornaQM-L760P1B2C_Fax\\1";
    for (const std::u16string& id : {printer, other})
        ASSERT_TRUE(Device_Add(id, {u"x"}, GUID_DEVCLASS_PRINTER, u"Printer", u"d", true));
    // No fax device: the package is staged and every configured fax model with
    // a device flag is marked, the one without a flag skipped.
    InstallFaxByDifx(page_);
    EXPECT_EQ(DriverStore_Packages().size(), 1u);
    EXPECT_EQ(Device_ConfigFlags(printer), DWORD(CONFIGFLAG_REINSTALL));
    EXPECT_EQ(Device_ConfigFlags(other), DWORD(CONFIGFLAG_REINSTALL));
    EXPECT_EQ(page_.driver.entryPoints.m_pfnInstallPrinterByDifx, nullptr);
    EXPECT_EQ(Module_LoadedCount(), modules_);

    // A fax device present: the package binds to it and nothing is marked.
    for (const std::u16string& id : {printer, other})
        ASSERT_TRUE(Device_Add(id, {u"x"}, GUID_DEVCLASS_PRINTER, u"Printer", u"d", true));
    AddFaxDevice(u"VORNAFAX\\QM-L740P\\1");
    InstallFaxByDifx(page_);
    EXPECT_NE(Registry_Export().find("\"DriverDesc\"=\"Vorna QM-L740P Fax\""), std::string::npos);
    EXPECT_EQ(Device_ConfigFlags(printer), 0u);
    EXPECT_EQ(Device_ConfigFlags(other), 0u);
    EXPECT_EQ(SetupDi_OpenListCount(), 0u);
}

TEST_F(FaxTest, DriverStoreStepWithoutItsInfOrLibrary) {
    Prepare();
    RemoveInstallLibrary();
    InstallFaxByDifx(page_);
    EXPECT_TRUE(DriverStore_Packages().empty());
    // A model without a fax still stages the package: the INF is the package's.
    Prepare();
    page_.model = u"QM-L770P";
    InstallFaxByDifx(page_);
    EXPECT_EQ(DriverStore_Packages().size(), 1u);
}

TEST_F(FaxTest, ClassicUsbCopiesTheInfAndUpdatesAPresentFax) {
    Prepare();
    UsbPrinter_Plug(u"USB\\VID_3A1F&PID_0740", u"SER1", 1, u"USBPRINT\\VornaQM-L740P7E1A");
    AddFaxDevice(u"VORNAFAX\\QM-L740P\\1");
    page_.installMode = INSTALL_MODE_USB;
    page_.driver.usbPrinterFound = 1;
    InstallFaxByPnp(page_);
    EXPECT_NE(Registry_Export().find("\"DriverDesc\"=\"Vorna QM-L740P Fax\""), std::string::npos);
    EXPECT_FALSE(InfInFolder());
    EXPECT_EQ(DriverStore_PublishedInfs(), (V16{u"oem0.inf"}));
}

TEST_F(FaxTest, ClassicUsbWithoutAPrinterStillCopiesTheInf) {
    // The printer was found before but is gone now; and a model without a fax.
    for (const char16_t* model : {u"QM-L740P", u"QM-L770P"}) {
        Prepare();
        AddFaxDevice(u"VORNAFAX\\QM-L740P\\1");
        page_.model = model;
        page_.driver.usbPrinterFound = 1;
        InstallFaxByPnp(page_);
        EXPECT_EQ(Registry_Export().find("Vorna QM-L740P Fax"), std::string::npos);
        EXPECT_FALSE(InfInFolder());
    }
    // A missing file value stops the step before the INF.
    for (const Settings& s : {Settings{.depFiles = ""}, Settings{.uiFile = ""}}) {
        Prepare(s);
        InstallFaxByPnp(page_);
        EXPECT_TRUE(InfInFolder());
    }
}

}  // namespace
