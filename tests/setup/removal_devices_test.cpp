// The first phase of a full removal as far as queues, drivers, devices and
// driver-store packages go: which steps run on which Windows, what goes, and
// what belongs to others and stays.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Install/removal/RemovalDevices.h"
#include "Install/removal/RemovalPackages.h"
#include "Install/removal/RemovalSteps.h"
#include "Install/wizard/UninstallDoing.h"
#include "Install/wizard/UninstallFrame.h"
#include "uninstall_fixture.h"

using namespace winsim;

namespace {

using V16 = std::vector<std::u16string>;

// The package's removal configuration; USBINFO, FLAG, SCANNERINFO, SCINF and
// FAXINF are put in by each test.
const char kConfig[] = R"(<?xml version="1.0" encoding="utf-8"?>
<SERTUP_INFO>
  <Headingline><Content>Vorna QM-L740 Series</Content></Headingline>
  <MultiFunc><Type>@MULTI@</Type></MultiFunc>
  <MODEL><Model_Info type="3">QM-L740P</Model_Info><Model_Info type="1">QM-L740U</Model_Info></MODEL>
  <PriName>
    <PriModel ID="QM-L740P">Vorna QM-L740P Series PCL6</PriModel>
    <PriModel ID="QM-L740U">Vorna QM-L740U Series PCL6</PriModel>
  </PriName>
  <FaxName><FaxModel ID="QM-L740P">Vorna QM-L740P Fax</FaxModel></FaxName>
  <USB>@USBINFO@</USB>
  <ScannerHID>@SCANNERINFO@</ScannerHID>
  <DEVICEFLAG>@FLAG@</DEVICEFLAG>
  <INF>
    <Infinpackage ID="PRINTER">QML740P.inf</Infinpackage>
    @FAXINF@
    <Infinpackage ID="EWS">Driver\QML740EWS.inf</Infinpackage>
  </INF>
  <SCINF>@SCINF@</SCINF>
  <DLL_NORMAL><source_dll ID="DIFX">Driver\%Systembit%\difxapi.dll</source_dll></DLL_NORMAL>
  <CreateFolder><Folder><Dir>\Vorna</Dir><Dir>\QM-L740</Dir></Folder></CreateFolder>
</SERTUP_INFO>
)";

// Default fragments for kConfig's placeholders, each keyed to the QM-L740P model ID. &amp; is the
// XML escape for &, so the loaded USB text reads USB\VID_3A1F&PID_0740, which is kOurUsb's
// hardware ID.
const char kUsbInfo[] = R"(<USB_Info ID="QM-L740P">USB\VID_3A1F&amp;PID_0740</USB_Info>)";
const char kScannerInfo[] = R"(<ScannerInfo ID="QM-L740P">USB\VID_3A1F&amp;PID_0740&amp;MI_01</ScannerInfo>)";
const char kFlag[] = R"(<Flag ID="QM-L740P">USBPRINT\VornaQM-L740P7E1A</Flag>)";
const char kFaxInf[] = R"(<Infinpackage ID="FAX">Driver\QML740F.inf</Infinpackage>)";
const char kScInf[] = R"(<InfPath ID="QM-L740P">Scanner\%Systembit%\QML740S.inf</InfPath>)";

// A package INF of one printer model; `tag` keeps the contents apart.
std::string Inf(const std::string& model, const std::string& hardwareId, const std::string& tag) {
    // The model line maps `model` to section S with `hardwareId` as its hardware ID. StagePackages
    // writes the three files that S names beside each INF before staging it.
    return "[Version]\nClass=Printer\nClassGuid={4D36E979-E325-11CE-BFC1-08002BE10318}\n; " + tag +
           "\n[Manufacturer]\nVorna=M,NTamd64\n[M.NTamd64]\n\"" + model + "\"=S," + hardwareId +
           "\n[S]\nDriverFile=t-dr.dll\nConfigFile=t-ui.dll\nDataFile=t.dat\n";
}

// Devices of the machine: ours (the multifunction printer: its USB device,
// scanner function and printer device) and others'.
constexpr char16_t kOurUsb[] = u"USB\\VID_3A1F&PID_0740\\SER1";
// PlugDevices makes the scanner and printer children of kOurUsb. Removing that USB device by id
// therefore takes both with it, while the Acme printer hangs under kOtherUsb.
constexpr char16_t kOurScanner[] = u"USB\\VID_3A1F&PID_0740&MI_01\\6&SER1&0&0001";
constexpr char16_t kOurPrinter[] = u"USBPRINT\\VORNAQM-L740P7E1A\\7&SER1&0&USB001";
// Devices of other makers; every test that checks them expects them to outlive each removal step.
constexpr char16_t kKeyboard[] = u"USB\\VID_046D&PID_C31C\\KB1";
constexpr char16_t kOtherUsb[] = u"USB\\VID_04B8&PID_0005\\EP1";
constexpr char16_t kOtherPrinter[] = u"USBPRINT\\ACMELASER5\\7&EP1&0&USB002";

// Runs the removal steps against the simulated machine with a virtual clock, so GetTickCount64 can
// measure the pauses a step takes to the tick.
class RemovalDevicesTest : public UninstallTest {
protected:
    // The install folder whose INFs StagePackages writes; its last two parts match the
    // CreateFolder entries \Vorna and \QM-L740 of kConfig.
    static constexpr char16_t kFolder[] = u"C:\\Program Files\\Vorna\\QM-L740\\";

    // Device and process records are cleared so that each test sees only the calls its own steps
    // make.
    void SetUp() override {
        UninstallTest::SetUp();
        Clock_SetVirtual(true);
        Device_ClearCalls();
        Process_ClearStarted();
        Machine_PlaceSystemPrograms(QM_SYSTEM_PROGRAM);
    }
    // Undoes each per-test switch before the base tear-down: the frame, injected SetupDi failures,
    // a missing newdev.dll, the virtual clock and the multifunction type. A failing test then
    // leaves nothing for the next.
    void TearDown() override {
        frame_.reset();
        SetupDi_ClearFailures();
        Module_SetMissing(u"newdev.dll", false);
        Clock_SetVirtual(false);
        g_szMultiFuncType[0] = 0;
        UninstallTest::TearDown();
    }
    // The defaults give a multifunction model with every fragment present. Passing an empty string
    // leaves that element empty, and multi "0" makes the model not multifunction.
    void Configure(const std::string& usbInfo = kUsbInfo, const std::string& flag = kFlag,
                   const std::string& scannerInfo = kScannerInfo, const std::string& faxInf = kFaxInf,
                   const std::string& scInf = kScInf, const std::string& multi = "1") {
        std::string config = kConfig;
        // Each placeholder occurs once in kConfig, so replacing its first occurrence fills it
        // completely.
        auto put = [&](const std::string& key, const std::string& value) { config.replace(config.find(key), key.size(), value); };
        put("@MULTI@", multi);
        put("@USBINFO@", usbInfo);
        put("@SCANNERINFO@", scannerInfo);
        put("@FLAG@", flag);
        put("@FAXINF@", faxInf);
        put("@SCINF@", scInf);
        // Beside the uninstaller, where the frame reads it, and loaded.
        WriteFile(std::u16string(kCopyFolder) + u"\\SetupCFG.xml", config);
        // LoadMultiFuncType has to follow LoadDoc, since it takes the type from the loaded
        // document. With multi "0" the scanner steps do nothing, as the tests below show.
        LoadDoc(config);
        LoadMultiFuncType();
    }
    CDlg_UnistallMainManage& Frame() {
        // Built on first use and kept until TearDown, so repeated RunPhase calls in one test share
        // a single frame.
        if (!frame_) frame_ = std::make_unique<CDlg_UnistallMainManage>(nullptr);
        return *frame_;
    }
    // The package's INFs in the install folder, staged in the driver store,
    // with the framework library beside them.
    void StagePackages(bool fax = true) {
        const std::u16string folder = kFolder;
        // Paths are relative to kFolder and mirror kConfig's INF entries with %Systembit% read as
        // x64. The scanner INF's hardware ID is the scanner device's own.
        const std::vector<std::pair<std::u16string, std::string>> infs = {
            {u"QML740P.inf", Inf("Vorna QM-L740P Series PCL6", "USBPRINT\\VornaQM-L740P7E1A", "printer")},
            {u"Driver\\QML740F.inf", Inf("Vorna QM-L740P Fax", "VORNAFAX\\QM-L740P", "fax")},
            {u"Driver\\QML740EWS.inf", Inf("Vorna EWS", "VORNAEWS\\QM-L740P", "ews")},
            {u"Scanner\\x64\\QML740S.inf", Inf("Vorna QM-L740P Scanner", "USB\\VID_3A1F&PID_0740&MI_01", "scanner")},
        };
        for (const auto& [name, text] : infs) {
            // With fax false the fax INF is neither written nor staged, so the fax step's path
            // query for it fails.
            if (!fax && name == u"Driver\\QML740F.inf") continue;
            WriteFile(folder + name, text);
            // dir keeps the trailing backslash. For folder + u"Driver\\QML740F.inf" it ends in
            // u"QM-L740\\Driver\\", where the three support files go.
            const std::u16string dir = (folder + name).substr(0, (folder + name).rfind(u'\\') + 1);
            for (const char16_t* f : {u"t-dr.dll", u"t-ui.dll", u"t.dat"}) WriteFile(dir + f, "file");
            // An ASSERT in a void helper returns only from the helper; the calling test then goes
            // on with fewer packages staged.
            ASSERT_EQ(DriverStore_Stage(folder + name, nullptr), 0u);
        }
        // difxapi.dll is put where the DLL_NORMAL entry points once %Systembit% is x64. The
        // package steps take m_pfnGetPackagePathByDifx from it.
        std::filesystem::create_directories(Host(folder + u"Driver\\x64"));
        std::filesystem::copy_file(QM_DIFXAPI, Host(folder + u"Driver\\x64\\difxapi.dll"),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // Whether the store holds a package of that INF (the install folder may be gone).
    static bool Staged(const std::u16string& inf) {
        // Matches a store entry case-insensitively by prefix on the file name plus an underscore,
        // so u"Driver\\QML740F.inf" looks for u"QML740F.INF_". A name without a backslash makes
        // rfind return npos, and npos + 1 wraps to 0, so the whole name is used.
        const std::u16string name = ToUpper(inf.substr(inf.rfind(u'\\') + 1)) + u"_";
        for (const std::u16string& p : DriverStore_Packages())
            if (ToUpper(p).rfind(name, 0) == 0) return true;
        return false;
    }
    void PlugDevices() {
        ASSERT_TRUE(Device_Add(kOurUsb, {u"USB\\VID_3A1F&PID_0740"}, GUID_DEVCLASS_USB, u"USB", u"Composite", true));
        ASSERT_TRUE(Device_Add(kOurScanner, {u"USB\\VID_3A1F&PID_0740&MI_01"}, GUID_DEVCLASS_USB, u"Image", u"Scanner", true));
        ASSERT_TRUE(Device_Add(kOurPrinter, {u"USBPRINT\\VornaQM-L740P7E1A"}, GUID_DEVCLASS_PRINTER, u"Printer", u"QM", true));
        ASSERT_TRUE(Device_Add(kKeyboard, {u"USB\\VID_046D&PID_C31C"}, GUID_DEVCLASS_USB, u"USB", u"Keyboard", true));
        ASSERT_TRUE(Device_Add(kOtherUsb, {u"USB\\VID_04B8&PID_0005"}, GUID_DEVCLASS_USB, u"USB", u"Acme", true));
        ASSERT_TRUE(Device_Add(kOtherPrinter, {u"USBPRINT\\AcmeLaser5"}, GUID_DEVCLASS_PRINTER, u"Printer", u"Acme", true));
        // These parent links are what let removal by id take both of our children along with our
        // USB device.
        ASSERT_TRUE(Device_SetParent(kOurScanner, kOurUsb));
        ASSERT_TRUE(Device_SetParent(kOurPrinter, kOurUsb));
        ASSERT_TRUE(Device_SetParent(kOtherPrinter, kOtherUsb));
        // Both USB devices get a USBPRINT interface, so a walk over that interface also meets the
        // other maker's device and has to leave it.
        for (const char16_t* id : {kOurUsb, kOtherUsb})
            ASSERT_TRUE(DeviceInterface_Add(GUID_DEVINTERFACE_USBPRINT, std::u16string(u"\\\\?\\") + id, id, true));
    }
    // Lists which of the six known devices remain, in a fixed order, so tests can compare whole
    // vectors.
    V16 Devices() {
        V16 out;
        for (const char16_t* id : {kOurUsb, kOurScanner, kOurPrinter, kKeyboard, kOtherUsb, kOtherPrinter})
            if (Device_Exists(id)) out.push_back(id);
        return out;
    }
    // In the Windows version info, product type 1 is a workstation and 3 a server. This is how the
    // OS table tells Windows 7 from Server 2008 R2, which are both 6.1.
    void SetOs(DWORD major, DWORD minor, DWORD productType) {
        Machine_Settings().osMajor = major;
        Machine_Settings().osMinor = minor;
        Machine_Settings().productType = productType;
    }
    std::vector<int> RunPhase() {
        CDlg_UnistallMainManage& frame = Frame();
        // Cleared first because the frame lives on between calls within a test.
        frame.m_vecModels.clear();
        for (const char16_t* m : {u"QM-L740P", u"QM-L740U"}) {
            // r{} zero-fills szModel, so copying only the characters leaves the name terminated.
            ModelRecord r{};
            std::copy_n(m, std::char_traits<char16_t>::length(m), r.szModel);
            frame.m_vecModels.push_back(r);
        }
        RemovalContext context;
        // The context gets its own copy of the model list. Each percentage the phase posts is
        // appended to values, and the phase must return 0.
        context.models = frame.m_vecModels;
        std::vector<int> values;
        context.postProgress = [&values](int percent) { values.push_back(percent); };
        EXPECT_EQ(RemoveDriversAndFiles(context), 0);
        return values;
    }
    // Needs a whole-line match; a trace line that merely contains the text does not count.
    bool Traced(const std::string& line) {
        for (const std::string& l : Trace_Lines())
            if (l == line) return true;
        return false;
    }
    bool DriverExists(const std::u16string& name) {
        // Only the x64 Version-3 driver key is looked at.
        return KeyExists(u"SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows x64\\Drivers\\Version-3\\" + name);
    }
    static bool KeyExists(const std::u16string& key) {
        HKEY h;
        // A nonzero result from RegOpenKeyExW, whatever the error, counts as absent.
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h)) return false;
        RegCloseKey(h);
        return true;
    }

    std::unique_ptr<CDlg_UnistallMainManage> frame_;
};

TEST_F(RemovalDevicesTest, PackageQueuesAndDriversGoOthersStay) {
    Configure();
    AddDriver(u"Vorna QM-L740P Fax");
    ASSERT_TRUE(Spooler_AddPort(u"WSD-4711", kWsdPortMonitor));
    AddQueue(u"Office", kDriverP, u"WSD-4711");
    AddQueue(u"Vorna QM-L740P Fax", u"Vorna QM-L740P Fax");
    // Another maker's queue whose name holds the model's text, with its driver.
    AddQueue(u"Acme QM-L740P Series PCL6 clone", u"Acme Laser", u"LPT1:");
    // Making kQueue the default lets the test see the default move once that queue is deleted.
    ASSERT_TRUE(SetDefaultPrinterW(kQueue));
    Trace_Clear();
    // Six progress posts, from 20 up to 75. Office goes although its name has no model text, and
    // the clone stays although its name has it, so the queue's driver decides, not its name.
    EXPECT_EQ(RunPhase(), (std::vector<int>{20, 30, 40, 50, 60, 75}));
    EXPECT_EQ(EnumeratedQueues(), V16{u"Acme QM-L740P Series PCL6 clone"});
    EXPECT_TRUE(DriverExists(u"Acme Laser"));
    EXPECT_FALSE(DriverExists(kDriverP));
    EXPECT_FALSE(DriverExists(u"Vorna QM-L740P Fax"));
    // Only the queue on the WSD port went through printui.
    EXPECT_EQ(Process_Started(), V16{u"rundll32.exe printui.dll,PrintUIEntry /dl /n \"Office\""});
    // The default moved to what is left.
    WCHAR def[260] = {};
    DWORD cch = 260;
    ASSERT_TRUE(GetDefaultPrinterW(def, &cch));
    EXPECT_EQ(std::u16string(def), u"Acme QM-L740P Series PCL6 clone");
}

// The same version 6.1 removes packages on a workstation but not on a server. The unknown 6.4 is
// treated like Windows 8 and later.
TEST_F(RemovalDevicesTest, OsDecidesWhichDeviceAndPackageStepsRun) {
    struct Case {
        const char* name;
        DWORD major, minor, type;
        // devicesById: whether our USB device and its printer child are gone after the phase.
        // packages: whether the printer and fax packages have left the store.
        bool devicesById, packages;
    } cases[] = {
        {"XP", 5, 1, 1, false, false},          {"Vista", 6, 0, 1, false, false},
        {"Server 2008 R2", 6, 1, 3, false, false}, {"Windows 7", 6, 1, 1, false, true},
        {"Windows 8", 6, 2, 1, true, true},      {"Windows 10", 10, 0, 1, true, true},
        {"unknown 6.4", 6, 4, 1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Multi "0" and an empty ScannerInfo keep the scanner paths out of the phase, so only the
        // OS decides what goes.
        Configure(kUsbInfo, kFlag, "", kFaxInf, kScInf, "0");
        PlugDevices();
        StagePackages();
        SetOs(c.major, c.minor, c.type);
        // Cleared after staging so the record holds only what the phase itself did.
        Device_ClearCalls();
        RunPhase();
        // The USB device and its children went by id on Windows 8 and later.
        EXPECT_EQ(Device_Exists(kOurUsb), !c.devicesById);
        EXPECT_EQ(Device_Exists(kOurPrinter), !c.devicesById);
        EXPECT_TRUE(Device_Exists(kKeyboard) && Device_Exists(kOtherUsb) && Device_Exists(kOtherPrinter));
        EXPECT_EQ(Staged(u"QML740P.inf"), !c.packages);
        EXPECT_EQ(Staged(u"Driver\\QML740F.inf"), !c.packages);
        EXPECT_TRUE(Staged(u"Driver\\QML740EWS.inf"));  // the web server's package always stays
        // Not multifunction: the scanner package is never touched.
        EXPECT_TRUE(Staged(u"Scanner\\x64\\QML740S.inf"));
        // Whatever the case left behind is removed, so each case starts from the same devices and
        // store.
        for (const char16_t* id : {kOurUsb, kOurScanner, kOurPrinter, kKeyboard, kOtherUsb, kOtherPrinter})
            Device_Remove(id);
        StagePackages();  // the install folder went with the phase: its INFs name the packages to drop
        for (const char16_t* inf : {u"QML740P.inf", u"Driver\\QML740F.inf", u"Driver\\QML740EWS.inf",
                                    u"Scanner\\x64\\QML740S.inf"})
            DriverStore_Remove(std::u16string(kFolder) + inf);
    }
}

TEST_F(RemovalDevicesTest, MultifunctionModelTakesItsDevicesAndScannerPackageOnly) {
    Configure();
    PlugDevices();
    StagePackages();
    SetOs(6, 1, 1);  // Windows 7: the devices go by the class installer, not by id
    Trace_Clear();
    // With the virtual clock, the phase's pauses add up in GetTickCount64 without real waiting.
    const ULONGLONG start = GetTickCount64();
    RunPhase();
    // On Windows 7 the scanner and printer children go while their USB parent and every other
    // maker's device stay.
    EXPECT_EQ(Devices(), (V16{kOurUsb, kKeyboard, kOtherUsb, kOtherPrinter}));
    // Only the multifunction model loses its scanner package in the full phase.
    EXPECT_FALSE(Staged(u"Scanner\\x64\\QML740S.inf"));
    EXPECT_TRUE(Traced("DeleteDevices: deleted successfully : " + Narrow(kOurScanner)));
    EXPECT_TRUE(Traced("DeleteDevices: deleted successfully : " + Narrow(kOurPrinter)));
    // The pauses of the phase: the oem INF clean-up, one scanner INF, two
    // model links and the imaging service.
    EXPECT_GE(GetTickCount64() - start, 200u + 200u + 2 * 10u + 1000u);
}

TEST_F(RemovalDevicesTest, UnspecificDeviceTextsReachNoDevice) {
    struct Case {
        const char* name;
        std::string usbInfo, flag, scannerInfo;
    } cases[] = {
        {"empty texts", R"(<USB_Info ID="QM-L740P"></USB_Info>)", R"(<Flag ID="QM-L740P"></Flag>)",
         R"(<ScannerInfo ID="QM-L740P"></ScannerInfo>)"},
        {"bare enumerators", R"(<USB_Info ID="QM-L740P">USB</USB_Info>)", R"(<Flag ID="QM-L740P">USBPRINT\</Flag>)",
         R"(<ScannerInfo ID="QM-L740P">USB\</ScannerInfo>)"},
        {"wildcards", R"(<USB_Info ID="QM-L740P">USB\*</USB_Info>)", R"(<Flag ID="QM-L740P">USBPRINT\*</Flag>)",
         R"(<ScannerInfo ID="QM-L740P">USB\VID_*</ScannerInfo>)"},
        {"no entries", "", "", ""},
    };
    // None of these texts names a single device. The full phase and both device steps called
    // directly must therefore leave all six devices and set no reinstall flag.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Configure(c.usbInfo, c.flag, c.scannerInfo);
        PlugDevices();
        RunPhase();
        EXPECT_EQ(Devices(), (V16{kOurUsb, kOurScanner, kOurPrinter, kKeyboard, kOtherUsb, kOtherPrinter}));
        for (const char16_t* id : {kOurPrinter, kOtherPrinter, kKeyboard})
            EXPECT_EQ(Device_ConfigFlags(id) & CONFIGFLAG_REINSTALL, 0u);
        // Even reaching no device, both steps report 0 here, the value they give when they ran to
        // the end.
        EXPECT_EQ(RemoveUsbPrintDevices(u""), 0);
        EXPECT_EQ(RemoveScannerDevices(), 0);
        EXPECT_EQ(Devices().size(), 6u);
    }
}

TEST_F(RemovalDevicesTest, DevicesOfOneDriverByItsFlag) {
    Configure();
    PlugDevices();
    // No Flag keyed by that name: nothing looked at.
    EXPECT_EQ(RemoveUsbPrintDevices(kDriverP), 2);
    EXPECT_TRUE(Device_Exists(kOurPrinter));
    // The model ID keys the Flag, whose text USBPRINT\VornaQM-L740P7E1A reaches our printer alone.
    EXPECT_EQ(RemoveUsbPrintDevices(u"QM-L740P"), 0);
    EXPECT_EQ(Devices(), (V16{kOurUsb, kOurScanner, kKeyboard, kOtherUsb, kOtherPrinter}));
    // A device list that cannot be built.
    SetupDi_InjectFailure("SetupDiGetClassDevsExW", 0, ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(RemoveScannerDevices(), 2);
    EXPECT_TRUE(Device_Exists(kOurScanner));
    EXPECT_EQ(SetupDi_OpenListCount(), 0u);
}

TEST_F(RemovalDevicesTest, ClassDeviceMarksReportTheirWalk) {
    Configure();
    PlugDevices();
    // Marks the devices carrying that hardware ID; only our printer gets CONFIGFLAG_REINSTALL.
    EXPECT_TRUE(MarkClassDevicesForReinstall(u"USBPRINT\\VornaQM-L740P7E1A"));
    EXPECT_EQ(Device_ConfigFlags(kOurPrinter) & CONFIGFLAG_REINSTALL, DWORD(CONFIGFLAG_REINSTALL));
    EXPECT_EQ(Device_ConfigFlags(kOtherPrinter) & CONFIGFLAG_REINSTALL, 0u);
    // false also comes for an empty hardware ID, and below for a property failure on the one
    // matching device.
    EXPECT_FALSE(MarkClassDevicesForReinstall(u"USBPRINT\\NoSuchPrinter"));  // an empty set
    EXPECT_FALSE(MarkClassDevicesForReinstall(u""));
    Device_InjectPropertyFailure(kOtherPrinter, false, ERROR_INVALID_DATA);
    EXPECT_FALSE(MarkClassDevicesForReinstall(u"USBPRINT\\AcmeLaser5"));
    // Every walk, the failing ones included, closes its device list.
    EXPECT_EQ(SetupDi_OpenListCount(), 0u);
}

TEST_F(RemovalDevicesTest, DevicesByIdNeedNewdev) {
    Configure();
    PlugDevices();
    // Without newdev.dll the step shows one message box, touches no device and returns 0.
    Module_SetMissing(u"newdev.dll", true);
    MessageBox_Clear();
    EXPECT_EQ(UninstallDevicesById(), 0);
    ASSERT_EQ(MessageBox_Records().size(), 1u);
    EXPECT_EQ(MessageBox_Records()[0].text, u"LoadLibrary fail");
    EXPECT_TRUE(Device_Exists(kOurUsb));
    Module_SetMissing(u"newdev.dll", false);
    // The first failure that is not a device already gone ends the walk.
    SetupDi_InjectFailure("DiUninstallDevice", 0, ERROR_ACCESS_DENIED);
    // Only the first DiUninstallDevice call fails, so the first run returns 1, traces error 5 and
    // keeps the device. The second run also returns 1 and takes our USB device with both children.
    EXPECT_EQ(UninstallDevicesById(), 1);
    EXPECT_TRUE(Traced("faile error 5"));
    EXPECT_TRUE(Device_Exists(kOurUsb));
    EXPECT_EQ(UninstallDevicesById(), 1);
    EXPECT_EQ(Devices(), (V16{kKeyboard, kOtherUsb, kOtherPrinter}));
    EXPECT_EQ(SetupDi_OpenListCount(), 0u);
}

class PackageRemovalTest : public RemovalDevicesTest {
protected:
    // The package steps read nothing of the frame.
    void Remove(void (*step)(RemovalContext&)) {
        RemovalContext page;
        step(page);
        // A non-null pointer shows the step bound the DIFx library; the fax and scanner tests show
        // it stays null when nothing is configured.
        EXPECT_NE(page.m_pfnGetPackagePathByDifx, nullptr);
    }
};

TEST_F(PackageRemovalTest, PrinterStepKeepsTheWebServerPackageAndSkipsMissingInfs) {
    Configure();
    StagePackages();
    // "News" holds "EWS" too: that INF stays as well.
    WriteFile(std::u16string(kFolder) + u"News.inf", Inf("Vorna News", "VORNANEWS\\X", "news"));
    ASSERT_EQ(DriverStore_Stage(std::u16string(kFolder) + u"News.inf", nullptr), 0u);
    // This document stands in for the config. It has News.inf under another ID, a Gone.inf never
    // written, the EWS entry in other letter case, and a second way to the printer INF through
    // "..". Of the staged packages only QML740P goes.
    LoadDoc(R"(<SERTUP_INFO><MultiFunc><Type>1</Type></MultiFunc><INF>
      <Infinpackage ID="PRINTER">QML740P.inf</Infinpackage><Infinpackage ID="A">News.inf</Infinpackage>
      <Infinpackage ID="B">Gone.inf</Infinpackage><Infinpackage ID="EWS">Driver\qml740ews.INF</Infinpackage>
      <Infinpackage ID="C">..\..\Vorna\QM-L740\QML740P.inf</Infinpackage></INF>
      <DLL_NORMAL><source_dll ID="DIFX">Driver\%Systembit%\difxapi.dll</source_dll></DLL_NORMAL>
      <CreateFolder><Folder><Dir>\Vorna</Dir><Dir>\QM-L740</Dir></Folder></CreateFolder></SERTUP_INFO>)");
    Trace_Clear();
    Remove(UninstallPrinterPackages);
    EXPECT_FALSE(Staged(u"QML740P.inf"));
    EXPECT_TRUE(Staged(u"News.inf"));
    EXPECT_TRUE(Staged(u"Driver\\QML740EWS.inf"));
    EXPECT_TRUE(Traced("Got the EWS inf in unintall"));
    // The INF name appears upper-cased in the trace.
    EXPECT_TRUE(Traced("NEWS.INF"));
    EXPECT_FALSE(Traced("DriverPackageGetPath step 2 fail !!!"));  // the missing INF is skipped silently
}

TEST_F(PackageRemovalTest, FaxStepAsksEvenForAMissingInfAndUninstallsNothingThen) {
    Configure();
    // Staging without the fax INF leaves that configured INF absent from the install folder.
    StagePackages(false);
    Trace_Clear();
    Remove(UninstallFaxPackages);
    EXPECT_TRUE(Traced("Is inf file in TempDirectory path"));
    EXPECT_TRUE(Traced("Fax DriverPackageGetPath step 2 fail !!!"));
    EXPECT_FALSE(Traced("Fax DriverPackageUninstall fail !!!"));  // a failed path query uninstalls nothing
    // The fax step's failure leaves the printer package staged.
    EXPECT_TRUE(Staged(u"QML740P.inf"));
    // No fax INF configured: the library is not even bound.
    Configure(kUsbInfo, kFlag, kScannerInfo, "");
    Trace_Clear();
    RemovalContext page;
    UninstallFaxPackages(page);
    // The pointer stays null and nothing is traced, so the step returns before any work.
    EXPECT_EQ(page.m_pfnGetPackagePathByDifx, nullptr);
    EXPECT_TRUE(Trace_Lines().empty());
}

TEST_F(PackageRemovalTest, ScannerStepTakesEachInfOnceAndPausesPerEntry) {
    // Three InfPath entries: QM-L740U repeats QM-L740P's INF, and X names one that is not on disk.
    Configure(kUsbInfo, kFlag, kScannerInfo, kFaxInf,
              std::string(kScInf) + R"(<InfPath ID="QM-L740U">Scanner\%Systembit%\QML740S.inf</InfPath>)" +
                  R"(<InfPath ID="X">Scanner\%Systembit%\Missing.inf</InfPath>)");
    StagePackages();
    Trace_Clear();
    const ULONGLONG start = GetTickCount64();
    Remove(UninstallScannerPackage);
    // 400 ticks are two 200-tick pauses, one for each distinct entry with the missing one
    // included; the duplicate adds none.
    EXPECT_EQ(GetTickCount64() - start, 400u);  // two distinct entries, one of them missing
    EXPECT_FALSE(Staged(u"Scanner\\x64\\QML740S.inf"));
    EXPECT_TRUE(Staged(u"QML740P.inf"));
    // Not multifunction: nothing at all.
    Configure(kUsbInfo, kFlag, kScannerInfo, kFaxInf, kScInf, "0");
    StagePackages();
    RemovalContext page;
    UninstallScannerPackage(page);
    EXPECT_TRUE(Staged(u"Scanner\\x64\\QML740S.inf"));
    EXPECT_EQ(page.m_pfnGetPackagePathByDifx, nullptr);
}

}  // namespace
