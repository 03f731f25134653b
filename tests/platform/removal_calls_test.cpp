// The stand-in's removal calls: drivers, monitors and print processors taken
// off the spooler, the default printer moving with its queue, devices removed
// with their children, the configuration manager's device nodes, and INF copies
// uninstalled with their store packages.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <vector>

#include "support/machine_fixture.h"

using namespace winsim;

namespace {

class RemovalCallsTest : public MachineTest {
protected:
    void Place(const std::u16string& winPath, const std::string& text = "file") {
        // Parent folders are created first, because ofstream does not create them. The default
        // text is "file".
        std::filesystem::create_directories(std::filesystem::path(Host(winPath)).parent_path());
        std::ofstream(Host(winPath), std::ios::binary) << text;
    }
    bool Exists(const std::u16string& winPath) { return std::filesystem::exists(Host(winPath)); }
    static constexpr char16_t kVersion3[] = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\";
    // A driver whose files are placed in the driver folder first.
    void AddDriver(std::u16string name, std::u16string drv, std::u16string ui, std::u16string dependent = u"") {
        // Every driver also names shared.dat, so any two drivers added here share that data file.
        std::u16string env = u"Windows x64", data = u"shared.dat";
        // The files are placed one level above kVersion3. The checks then find them in kVersion3
        // once the record is added.
        for (const std::u16string& f : {drv, ui, data}) Place(u"C:\\Windows\\System32\\spool\\drivers\\x64\\" + f);
        // Dependent files go in as a list ended by two nulls. With no dependent file the list is a
        // single null character.
        std::u16string deps = dependent.empty() ? std::u16string(1, u'\0') : dependent + u'\0' + u'\0';
        if (!dependent.empty()) Place(u"C:\\Windows\\System32\\spool\\drivers\\x64\\" + dependent);
        // ASSERT inside this void helper stops only the helper. The message carries the last
        // error.
        ASSERT_TRUE(AddDriverRecord(name, env, drv, data, ui, deps)) << GetLastError();
    }
    void AddQueue(std::u16string queue, std::u16string driver, std::u16string port = u"LPT1:") {
        // The strings are taken by value, so .data() gives the writable pointers the W structures
        // hold.
        PRINTER_INFO_2W pi{};
        pi.pPrinterName = queue.data();
        pi.pPortName = port.data();
        pi.pDriverName = driver.data();
        HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
        ASSERT_NE(h, nullptr) << GetLastError();
        ClosePrinter(h);
    }
    void DeleteQueue(std::u16string queue) {
        HANDLE h = nullptr;
        // The queue is opened with PRINTER_ALL_ACCESS so that DeletePrinter is allowed on the
        // handle.
        PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ALL_ACCESS};
        ASSERT_TRUE(OpenPrinterW(queue.data(), &h, &d));
        EXPECT_TRUE(DeletePrinter(h));
        ClosePrinter(h);
    }
    BOOL DeleteDriver(std::u16string name, DWORD flags) {
        // The version argument is 0. Only the DPD_DELETE_SPECIFIC_VERSION call below passes a real
        // one.
        return DeletePrinterDriverExW(nullptr, nullptr, name.data(), flags, 0);
    }
    // Another maker's port monitor, its file in place, with the port ACME1:.
    static constexpr char16_t kMonitor[] = u"Acme Monitor";
    void AddMonitorWithPort() {
        // The monitor's file is placed before AddMonitorW. Port ACME1: is then attached to the
        // monitor with Spooler_AddPort.
        Place(u"C:\\Windows\\System32\\acmemon.dll");
        std::u16string name = kMonitor, file = u"acmemon.dll";
        MONITOR_INFO_2W mi{name.data(), nullptr, file.data()};
        ASSERT_TRUE(AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&mi)));
        ASSERT_TRUE(Spooler_AddPort(u"ACME1:", name));
    }
    std::u16string Default() {
        WCHAR buf[260] = {};
        DWORD cch = 260;
        // An empty result means GetDefaultPrinterW failed. Its last error is left for the caller
        // to read.
        return GetDefaultPrinterW(buf, &cch) ? std::u16string(buf) : std::u16string();
    }
};

TEST_F(RemovalCallsTest, DriverGoesWithItsLastQueueAndKeepsSharedFiles) {
    // Mine and Theirs share common-ui.dll and shared.dat, and only Mine has mine.hlp.
    AddDriver(u"Mine", u"mine-dr.dll", u"common-ui.dll", u"mine.hlp");
    AddDriver(u"Theirs", u"theirs-dr.dll", u"common-ui.dll");
    AddQueue(u"A", u"Mine");
    // In use: refused, nothing deleted.
    SetLastError(0);
    // Queue A uses Mine, so the delete is refused and no file is touched.
    EXPECT_FALSE(DeleteDriver(u"Mine", DPD_DELETE_UNUSED_FILES));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PRINTER_DRIVER_IN_USE));
    EXPECT_TRUE(Exists(std::u16string(kVersion3) + u"mine-dr.dll"));
    DeleteQueue(u"A");
    // All files: refused while another driver names one of them.
    EXPECT_FALSE(DeleteDriver(u"Mine", DPD_DELETE_ALL_FILES));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PRINTER_DRIVER_IN_USE));
    EXPECT_TRUE(Exists(std::u16string(kVersion3) + u"mine-dr.dll"));
    // Unused files: its own go, the shared UI and data files stay.
    EXPECT_TRUE(DeleteDriver(u"mine", DPD_DELETE_UNUSED_FILES));
    EXPECT_FALSE(Exists(std::u16string(kVersion3) + u"mine-dr.dll"));
    EXPECT_FALSE(Exists(std::u16string(kVersion3) + u"mine.hlp"));
    EXPECT_TRUE(Exists(std::u16string(kVersion3) + u"common-ui.dll"));
    EXPECT_TRUE(Exists(std::u16string(kVersion3) + u"shared.dat"));
    // Mine is already gone, so a second delete answers ERROR_UNKNOWN_PRINTER_DRIVER.
    EXPECT_FALSE(DeleteDriver(u"Mine", 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_UNKNOWN_PRINTER_DRIVER));
    // Without the files flag the files stay; a version other than 3 is unknown.
    EXPECT_FALSE(DeletePrinterDriverExW(nullptr, nullptr, std::u16string(u"Theirs").data(),
                                        DPD_DELETE_SPECIFIC_VERSION, 2));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_UNKNOWN_PRINTER_DRIVER));
    // Flags 0 remove only the record, so theirs-dr.dll stays.
    EXPECT_TRUE(DeleteDriver(u"Theirs", 0));
    EXPECT_TRUE(Exists(std::u16string(kVersion3) + u"theirs-dr.dll"));
}

TEST_F(RemovalCallsTest, MonitorGoesWithItsUnusedPortsOnly) {
    std::u16string name = kMonitor;
    AddMonitorWithPort();
    // The monitor now has two ports, and queue A uses only the second one.
    ASSERT_TRUE(Spooler_AddPort(u"ACME2:", name));
    AddDriver(u"Mine", u"mine-dr.dll", u"mine-ui.dll");
    AddQueue(u"A", u"Mine", u"ACME2:");
    SetLastError(0);
    // One port in use blocks the whole monitor. ACME1: keeps its monitor although no queue uses
    // it.
    EXPECT_FALSE(DeleteMonitorW(nullptr, nullptr, name.data()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PRINT_MONITOR_IN_USE));
    EXPECT_EQ(Spooler_PortMonitor(u"ACME1:"), name);
    DeleteQueue(u"A");
    // Once the queue is gone, the monitor and both of its ports go together.
    EXPECT_TRUE(DeleteMonitorW(nullptr, nullptr, name.data()));
    EXPECT_EQ(Spooler_PortMonitor(u"ACME1:"), u"");
    EXPECT_EQ(Spooler_PortMonitor(u"ACME2:"), u"");
    EXPECT_TRUE(Exists(u"C:\\Windows\\System32\\acmemon.dll"));  // the file is not the spooler's to delete
    // A second delete answers ERROR_UNKNOWN_PRINT_MONITOR.
    EXPECT_FALSE(DeleteMonitorW(nullptr, nullptr, name.data()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_UNKNOWN_PRINT_MONITOR));
}

// A print processor goes only while no queue uses it; its file stays, and
// the spooler no longer holds it.
TEST_F(RemovalCallsTest, PrintProcessorGoesOnceNoQueueUsesIt) {
    const std::u16string file = u"C:\\Windows\\System32\\spool\\prtprocs\\x64\\acmepp.dll";
    Place(file);
    std::u16string pp = u"acmepp.dll", name = u"Acme Processor", env = u"Windows x64";
    ASSERT_TRUE(AddPrintProcessorW(nullptr, nullptr, pp.data(), name.data()));
    AddDriver(u"Mine", u"mine-dr.dll", u"mine-ui.dll");
    std::u16string queue = u"A", port = u"LPT1:", driver = u"Mine";
    PRINTER_INFO_2W pi{};
    pi.pPrinterName = queue.data();
    pi.pPortName = port.data();
    pi.pDriverName = driver.data();
    pi.pPrintProcessor = name.data();
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    ASSERT_NE(h, nullptr) << GetLastError();
    ClosePrinter(h);
    // With the spooler running, the processor's file is held, so DeleteFileW fails below.
    ASSERT_TRUE(Services_SetState("spooler", SERVICE_RUNNING));
    SetLastError(0);
    // Queue A names this processor, so its removal answers ERROR_CAN_NOT_COMPLETE.
    EXPECT_FALSE(DeletePrintProcessorW(nullptr, env.data(), name.data()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CAN_NOT_COMPLETE));
    EXPECT_FALSE(DeleteFileW(file.c_str()));  // loaded by the spooler
    DeleteQueue(u"A");
    std::u16string other = u"ACME PROCESSOR";
    // A different case and a null environment still find the processor.
    EXPECT_TRUE(DeletePrintProcessorW(nullptr, nullptr, other.data())) << GetLastError();
    EXPECT_TRUE(Exists(file));  // the file is not the spooler's to delete
    // The processor is gone, so a second delete answers ERROR_UNKNOWN_PRINTPROCESSOR.
    EXPECT_FALSE(DeletePrintProcessorW(nullptr, env.data(), name.data()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_UNKNOWN_PRINTPROCESSOR));
    // Once removed, the processor's file is no longer held, so it can be deleted while the spooler
    // still runs.
    EXPECT_TRUE(DeleteFileW(file.c_str())) << GetLastError();
}

TEST_F(RemovalCallsTest, DefaultPrinterMovesWhenItsQueueGoes) {
    AddDriver(u"Mine", u"mine-dr.dll", u"mine-ui.dll");
    AddQueue(u"B", u"Mine");
    AddQueue(u"C", u"Mine");
    ASSERT_TRUE(SetDefaultPrinterW(u"C"));
    DeleteQueue(u"B");  // not the default: nothing moves
    EXPECT_EQ(Default(), u"C");
    AddQueue(u"A", u"Mine");
    DeleteQueue(u"C");
    // Only A is left when C goes, so A becomes the default.
    EXPECT_EQ(Default(), u"A");  // the first queue left
    DeleteQueue(u"A");
    EXPECT_EQ(Default(), u"");
    // With no queue left, GetDefaultPrinterW fails with ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

// A registry that refuses a change fails the call with the registry's
// error, and the thing stays as it was: a monitor with a port, a driver,
// the default printer.
TEST_F(RemovalCallsTest, ARefusedRegistryChangeFailsTheCallAndKeepsTheThing) {
    std::u16string name = kMonitor;
    AddMonitorWithPort();
    AddDriver(u"Mine", u"mine-dr.dll", u"mine-ui.dll");
    AddQueue(u"A", u"Mine");
    AddQueue(u"B", u"Mine");
    ASSERT_TRUE(SetDefaultPrinterW(u"A"));
    // The delete of port ACME1:'s key under the monitor fails with ERROR_CANTWRITE.
    Registry_InjectFailure(RegistryOp::Delete,
                           u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Acme Monitor\\Ports\\ACME1:",
                           u"", ERROR_CANTWRITE);
    // Setting the Device value fails. SetDefaultPrinterW below shows it goes through that value.
    Registry_InjectFailure(RegistryOp::SetValue,
                           u"HKEY_CURRENT_USER\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows", u"Device",
                           ERROR_CANTWRITE);
    SetLastError(0);
    // The monitor removal fails with the registry's error. The successful delete at the end shows
    // the monitor was kept.
    EXPECT_FALSE(DeleteMonitorW(nullptr, nullptr, name.data()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CANTWRITE));
    SetLastError(0);
    EXPECT_FALSE(SetDefaultPrinterW(u"B"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CANTWRITE));
    EXPECT_EQ(Default(), u"A");
    // The driver's key cannot be deleted, so the driver removal after both queues go must fail.
    Registry_InjectFailure(RegistryOp::Delete,
                           u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows x64\\Drivers\\Version-3\\Mine",
                           u"", ERROR_CANTWRITE);
    DeleteQueue(u"A");
    DeleteQueue(u"B");
    SetLastError(0);
    EXPECT_FALSE(DeletePrinterDriverW(nullptr, nullptr, std::u16string(u"Mine").data()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CANTWRITE));
    // After all injected failures are cleared, the same two deletes go through.
    Registry_ClearFailures();
    EXPECT_TRUE(DeletePrinterDriverW(nullptr, nullptr, std::u16string(u"Mine").data())) << GetLastError();
    EXPECT_TRUE(DeleteMonitorW(nullptr, nullptr, name.data())) << GetLastError();
}

class DeviceRemovalTest : public RemovalCallsTest {
protected:
    static constexpr char16_t kUsb[] = u"USB\\VID_3A1F&PID_0740\\SER1";
    static constexpr char16_t kPrinter[] = u"USBPRINT\\VORNAQM-L740P7E1A\\7&SER1&0&USB001";
    static constexpr char16_t kKeyboard[] = u"USB\\VID_046D&PID_C31C\\KB1";
    void SetUp() override {
        RemovalCallsTest::SetUp();
        // The printer node is made a child of the USB node. The keyboard has no link to either,
        // and an interface is registered on the USB node.
        ASSERT_TRUE(Device_Add(kUsb, {u"USB\\VID_3A1F&PID_0740"}, GUID_DEVCLASS_USB, u"USB", u"USB Printing Support", true));
        ASSERT_TRUE(Device_Add(kPrinter, {u"USBPRINT\\VornaQM-L740P7E1A"}, GUID_DEVCLASS_PRINTER, u"Printer", u"QM", true));
        ASSERT_TRUE(Device_Add(kKeyboard, {u"USB\\VID_046D&PID_C31C"}, GUID_DEVCLASS_USB, u"USB", u"Keyboard", true));
        ASSERT_TRUE(Device_SetParent(kPrinter, kUsb));
        ASSERT_TRUE(DeviceInterface_Add(GUID_DEVINTERFACE_USBPRINT, u"\\\\?\\usb#vid_3a1f&pid_0740#ser1#x", kUsb, true));
        // Recorded calls are cleared after setup, so only the test's own calls are counted.
        Device_ClearCalls();
    }
    void TearDown() override {
        // Injected SetupDi failures are cleared before the base TearDown.
        SetupDi_ClearFailures();
        RemovalCallsTest::TearDown();
    }
    // The list of one enumerator and the entry of the instance in it.
    HDEVINFO ListWith(const char16_t* enumerator, const std::u16string& id, SP_DEVINFO_DATA& entry) {
        // DIGCF_ALLCLASSES makes the class GUID count for nothing, so only the enumerator selects
        // the devices.
        HDEVINFO set = SetupDiGetClassDevsExW(&GUID_DEVCLASS_PRINTER, enumerator, nullptr, DIGCF_ALLCLASSES, nullptr,
                                              nullptr, nullptr);
        EXPECT_NE(set, INVALID_HANDLE_VALUE);
        for (DWORD i = 0;; ++i) {
            entry = SP_DEVINFO_DATA{};
            // cbSize is set again before each entry, because the entry is cleared on each pass.
            entry.cbSize = sizeof entry;
            if (!SetupDiEnumDeviceInfo(set, i, &entry)) break;
            WCHAR have[200] = {};
            // Instance ids are compared without regard to case.
            if (CM_Get_Device_ID_ExW(entry.DevInst, have, 200, 0, nullptr) == CR_SUCCESS && EqualsNoCase(have, id))
                return set;
        }
        // With no match the set is still returned, and the caller still owns it.
        ADD_FAILURE() << "no such device in the list";
        return set;
    }
};

TEST_F(DeviceRemovalTest, ClassInstallerRemovesTheDeviceItsChildrenAndInterfaces) {
    SP_DEVINFO_DATA entry{};
    HDEVINFO set = ListWith(u"USB", kUsb, entry);
    SP_DEVINFO_LIST_DETAIL_DATA_W detail{};
    detail.cbSize = sizeof detail;
    ASSERT_TRUE(SetupDiGetDeviceInfoListDetailW(set, &detail));
    // The list is local, so it has no remote handle and an empty machine name.
    EXPECT_EQ(detail.RemoteMachineHandle, nullptr);
    EXPECT_EQ(detail.RemoteMachineName[0], 0);
    ASSERT_TRUE(SetupDiCallClassInstaller(DIF_REMOVE, set, &entry)) << GetLastError();
    SP_DEVINSTALL_PARAMS_W params{};
    params.cbSize = sizeof params;
    EXPECT_TRUE(SetupDiGetDeviceInstallParamsW(set, &entry, &params));
    // The removal asks for neither a reboot nor a restart.
    EXPECT_EQ(params.Flags & (DI_NEEDREBOOT | DI_NEEDRESTART), 0u);
    EXPECT_FALSE(Device_Exists(kUsb));
    EXPECT_FALSE(Device_Exists(kPrinter));  // the child went with it
    EXPECT_TRUE(Device_Exists(kKeyboard));
    HKEY h;
    // The interface's registry key went with its device.
    EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                            DeviceInterface_Key(GUID_DEVINTERFACE_USBPRINT, u"\\\\?\\usb#vid_3a1f&pid_0740#ser1#x").c_str(),
                            0, KEY_READ, &h),
              ERROR_SUCCESS);
    // The list entry now names nothing; its id reads as no such node.
    WCHAR id[200];
    EXPECT_EQ(CM_Get_Device_ID_ExW(entry.DevInst, id, 200, 0, nullptr), DWORD(CR_NO_SUCH_DEVNODE));
    SetLastError(0);
    // The stale entry's second removal answers ERROR_NO_SUCH_DEVINST.
    EXPECT_FALSE(SetupDiCallClassInstaller(DIF_REMOVE, set, &entry));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_SUCH_DEVINST));
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
    const auto calls = Device_Calls();
    // The child is removed before its parent: the printer first, then the USB node.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].deviceId, kPrinter);
    EXPECT_EQ(calls[1].deviceId, kUsb);
}

// A device key the registry will not delete: the removal fails with the
// registry's error and the device stays registered, whole, so that a later
// removal can take it; the device removed before it (its child) is gone.
TEST_F(DeviceRemovalTest, AKeyTheRegistryKeepsFailsTheRemovalAndKeepsTheDevice) {
    // The USB node's Enum key cannot be deleted, while its child's key can.
    winsim::Registry_InjectFailure(winsim::RegistryOp::Delete,
                                   u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\" + std::u16string(kUsb),
                                   u"", ERROR_CANTWRITE);
    SP_DEVINFO_DATA entry{};
    HDEVINFO set = ListWith(u"USB", kUsb, entry);
    SetLastError(0);
    EXPECT_FALSE(SetupDiCallClassInstaller(DIF_REMOVE, set, &entry));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CANTWRITE));
    EXPECT_TRUE(Device_Exists(kUsb));
    EXPECT_FALSE(Device_Exists(kPrinter));
    winsim::Registry_ClearFailures();
    // The same list entry still works once the failure is cleared.
    EXPECT_TRUE(SetupDiCallClassInstaller(DIF_REMOVE, set, &entry)) << GetLastError();
    EXPECT_FALSE(Device_Exists(kUsb));
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
}

TEST_F(DeviceRemovalTest, NewdevUninstallsThroughItsLibrary) {
    HMODULE newdev = LoadLibraryW(u"newdev.dll");
    ASSERT_NE(newdev, nullptr);
    // The pointer type follows DiUninstallDevice's signature, and the call goes through the
    // library as a caller would bind it.
    auto uninstall = reinterpret_cast<BOOL(WINAPI*)(HWND, HDEVINFO, PSP_DEVINFO_DATA, DWORD, PBOOL)>(
        GetProcAddress(newdev, "DiUninstallDevice"));
    ASSERT_NE(uninstall, nullptr);
    SP_DEVINFO_DATA entry{};
    HDEVINFO set = ListWith(u"USB", kUsb, entry);
    BOOL reboot = TRUE;
    // Flag value 1 is rejected with ERROR_INVALID_FLAGS.
    EXPECT_FALSE(uninstall(nullptr, set, &entry, 1, &reboot));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_FLAGS));
    Machine_Settings().adminEnabled = false;
    // Without an administrator token the uninstall is denied.
    EXPECT_FALSE(uninstall(nullptr, set, &entry, 0, &reboot));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    Machine_Settings().adminEnabled = true;
    EXPECT_TRUE(uninstall(nullptr, set, &entry, 0, &reboot));
    // reboot starts TRUE and is set to FALSE by the successful call.
    EXPECT_FALSE(reboot);
    EXPECT_FALSE(Device_Exists(kPrinter));
    EXPECT_TRUE(Device_Exists(kKeyboard));
    SetupDiDestroyDeviceInfoList(set);
    FreeLibrary(newdev);
    // The library is freed and the list destroyed, so no SetupDi list stays open.
    EXPECT_EQ(SetupDi_OpenListCount(), 0u);
}

TEST_F(DeviceRemovalTest, DeviceNodesAnswerIdsAndRecordLocateAndReenumerate) {
    DEVINST node = 0;
    EXPECT_EQ(CM_Locate_DevNodeW(&node, std::u16string(kKeyboard).data(), CM_LOCATE_DEVNODE_NORMAL), DWORD(CR_SUCCESS));
    WCHAR id[200];
    ASSERT_EQ(CM_Get_Device_ID_ExW(node, id, 200, 0, nullptr), DWORD(CR_SUCCESS));
    EXPECT_EQ(std::u16string(id), kKeyboard);
    // Too small a buffer: cut, CR_BUFFER_SMALL.
    WCHAR small[8] = {};
    // The first 8 characters are copied with no room left for a terminator, and the call answers
    // CR_BUFFER_SMALL.
    EXPECT_EQ(CM_Get_Device_ID_ExW(node, small, 8, 0, nullptr), DWORD(CR_BUFFER_SMALL));
    EXPECT_EQ(std::u16string(small, 8), std::u16string(kKeyboard).substr(0, 8));
    // A device that is not present is found only as a phantom.
    ASSERT_TRUE(Device_SetPresent(kKeyboard, false));
    // Flags 0 behave like CM_LOCATE_DEVNODE_NORMAL and do not find a device that is not present.
    EXPECT_EQ(CM_Locate_DevNodeW(&node, std::u16string(kKeyboard).data(), 0), DWORD(CR_NO_SUCH_DEVNODE));
    EXPECT_EQ(CM_Locate_DevNodeW(&node, std::u16string(kKeyboard).data(), CM_LOCATE_DEVNODE_PHANTOM), DWORD(CR_SUCCESS));
    DEVINST root = 0;
    // A null id locates the root node.
    EXPECT_EQ(CM_Locate_DevNodeW(&root, nullptr, 0), DWORD(CR_SUCCESS));
    EXPECT_EQ(CM_Reenumerate_DevNode(root, CM_REENUMERATE_NORMAL), DWORD(CR_SUCCESS));
    // Node 0 answers CR_INVALID_DEVNODE.
    EXPECT_EQ(CM_Reenumerate_DevNode(0, 0), DWORD(CR_INVALID_DEVNODE));
    const auto calls = Device_Calls();
    // Index 3 is the root locate, which has no id. Index 4 is the root's reenumeration, whose node
    // reads as HTREE\ROOT\0. Index 5, the last call made, is the refused reenumeration of node 0,
    // so failed calls are recorded too.
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[3].call, "CM_Locate_DevNodeW");
    EXPECT_EQ(calls[3].deviceId, u"");
    EXPECT_EQ(calls[4].call, "CM_Reenumerate_DevNode");
    EXPECT_EQ(calls[4].deviceId, u"HTREE\\ROOT\\0");
    // Another machine's list is refused.
    EXPECT_EQ(SetupDiGetClassDevsExW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES, nullptr, u"\\\\OTHER", nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_COMPUTERNAME));
}

TEST_F(RemovalCallsTest, OemInfGoesWithItsPnfAndStorePackage) {
    const std::string inf =
        "[Version]\nClass=Printer\nClassGuid={4D36E979-E325-11CE-BFC1-08002BE10318}\n"
        "[Manufacturer]\nVorna=M,NTamd64\n[M.NTamd64]\n\"Vorna Test\"=S,USBPRINT\\VornaTest\n"
        "[S]\nDriverFile=t-dr.dll\nConfigFile=t-ui.dll\nDataFile=t.dat\n";
    Place(u"C:\\Pkg\\a.inf", inf);
    for (const char16_t* f : {u"t-dr.dll", u"t-ui.dll", u"t.dat"}) Place(std::u16string(u"C:\\Pkg\\") + f);
    // other.inf differs only by a trailing comment line, and it is staged as a second package.
    Place(u"C:\\Pkg\\other.inf", inf + "; other\n");
    StagedPackage mine, other;
    // DriverStore_Stage returns 0 on success and fills in the published and stored INF names.
    ASSERT_EQ(DriverStore_Stage(u"C:\\Pkg\\a.inf", &mine), 0u);
    ASSERT_EQ(DriverStore_Stage(u"C:\\Pkg\\other.inf", &other), 0u);
    // The PNF path is the published name with its last three characters replaced by PNF.
    Place(u"C:\\Windows\\INF\\" + mine.published.substr(0, mine.published.size() - 3) + u"PNF");
    // A device whose driver came from it keeps it unless forced.
    const std::u16string classKey = u"SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E979-E325-11CE-BFC1-08002BE10318}\\0000";
    HKEY h;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, classKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr), 0);
    RegSetValueExW(h, u"InfPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(mine.published.c_str()),
                   static_cast<DWORD>((mine.published.size() + 1) * 2));
    RegCloseKey(h);
    // Without SUOI_FORCEDELETE, an INF in use is refused with ERROR_INF_IN_USE_BY_DEVICES.
    EXPECT_FALSE(SetupUninstallOEMInfW(mine.published.c_str(), 0, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INF_IN_USE_BY_DEVICES));
    // A name with folder parts is refused as an invalid parameter even when forced.
    EXPECT_FALSE(SetupUninstallOEMInfW(u"..\\INF\\oem0.inf", SUOI_FORCEDELETE, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    // An unknown published name answers ERROR_FILE_NOT_FOUND.
    EXPECT_FALSE(SetupUninstallOEMInfW(u"oem77.inf", SUOI_FORCEDELETE, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    // Through the library, as the removal binds it.
    HMODULE setupapi = LoadLibraryW(u"setupapi.dll");
    auto uninstall = reinterpret_cast<BOOL(WINAPI*)(PCWSTR, DWORD, PVOID)>(GetProcAddress(setupapi, "SetupUninstallOEMInfW"));
    ASSERT_NE(uninstall, nullptr);
    ASSERT_TRUE(uninstall(mine.published.c_str(), SUOI_FORCEDELETE, nullptr));
    FreeLibrary(setupapi);
    // Only the other package stays, both as a published INF and in the store.
    EXPECT_EQ(DriverStore_PublishedInfs(), std::vector<std::u16string>{other.published});
    ASSERT_EQ(DriverStore_Packages().size(), 1u);
    EXPECT_EQ(DriverStore_Find(u"C:\\Pkg\\a.inf", nullptr), DWORD(ERROR_DRIVER_PACKAGE_NOT_IN_STORE));
    EXPECT_EQ(DriverStore_Find(u"C:\\Pkg\\other.inf", nullptr), 0u);
}

// A driver's or a package's removal that cannot delete one of its files (a
// program holds it) fails with that file's error and keeps what names the
// rest: the driver's key, the package's registration and INF.  Once the
// file is free the same call finishes it.
TEST_F(RemovalCallsTest, ARemovalStoppedByAHeldFileIsFinishedByTheSameCall) {
    AddDriver(u"Mine", u"mine-dr.dll", u"mine-ui.dll", u"mine.hlp");
    const std::string inf =
        "[Version]\nClass=Printer\nClassGuid={4D36E979-E325-11CE-BFC1-08002BE10318}\n"
        "[Manufacturer]\nVorna=M,NTamd64\n[M.NTamd64]\n\"Vorna Test\"=S,USBPRINT\\VornaTest\n"
        "[S]\nDriverFile=t-dr.dll\nConfigFile=t-ui.dll\nDataFile=t.dat\n";
    // a.inf and b.inf differ by a trailing comment line, so they stage as two packages.
    for (const char* name : {"a", "b"}) Place(u"C:\\Pkg\\" + Widen(name) + u".inf", inf + "; " + name + "\n");
    for (const char16_t* f : {u"t-dr.dll", u"t-ui.dll", u"t.dat"}) Place(std::u16string(u"C:\\Pkg\\") + f);
    StagedPackage a, b;
    ASSERT_EQ(DriverStore_Stage(u"C:\\Pkg\\a.inf", &a), 0u);
    ASSERT_EQ(DriverStore_Stage(u"C:\\Pkg\\b.inf", &b), 0u);
    // folderOf drops the last path part, so "X\Y\a.inf" becomes "X\Y".
    auto folderOf = [](const std::u16string& storedInf) { return storedInf.substr(0, storedInf.rfind(u'\\')); };
    // Each case gives a file to hold, the removal call, a check that the thing is still named, and
    // the files that must be gone once the removal finishes.
    struct Case {
        const char* what;
        std::u16string held;
        std::function<bool()> remove;
        std::function<bool()> named;  // what names the thing is still there
        std::vector<std::u16string> files;
    } cases[] = {
        {"printer driver", std::u16string(kVersion3) + u"mine-ui.dll",
         [&] { return DeleteDriver(u"Mine", DPD_DELETE_UNUSED_FILES) == TRUE; },
         [&] {
             HKEY k;
             const bool there = RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                                              u"SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows "
                                              u"x64\\Drivers\\Version-3\\Mine",
                                              0, KEY_READ, &k) == ERROR_SUCCESS;
             if (there) RegCloseKey(k);
             return there;
         },
         {std::u16string(kVersion3) + u"mine-dr.dll", std::u16string(kVersion3) + u"mine-ui.dll",
          std::u16string(kVersion3) + u"mine.hlp", std::u16string(kVersion3) + u"shared.dat"}},
        {"INF store package", folderOf(a.storedInf) + u"\\t-dr.dll",
         [&] { return SetupUninstallOEMInfW(a.published.c_str(), SUOI_FORCEDELETE, nullptr) == TRUE; },
         [&] { return DriverStore_Find(u"C:\\Pkg\\a.inf", nullptr) == 0 && Exists(u"C:\\Windows\\INF\\" + a.published); },
         {a.storedInf, folderOf(a.storedInf) + u"\\t-dr.dll", folderOf(a.storedInf), u"C:\\Windows\\INF\\" + a.published}},
        {"driver-store package", folderOf(b.storedInf) + u"\\t.dat",
         [&] { return DriverStore_Remove(u"C:\\Pkg\\b.inf") == 0; },
         [&] { return DriverStore_Find(u"C:\\Pkg\\b.inf", nullptr) == 0 && Exists(u"C:\\Windows\\INF\\" + b.published); },
         {b.storedInf, folderOf(b.storedInf) + u"\\t.dat", folderOf(b.storedInf), u"C:\\Windows\\INF\\" + b.published}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Exists(c.held));
        // Process_HoldImage holds the host file and returns a non-negative id that
        // Process_ReleaseImage needs.
        const int hold = Process_HoldImage(Host(c.held));
        ASSERT_GE(hold, 0);
        SetLastError(0);
        // The removal fails with a nonzero error, while the held file stays and the thing stays
        // named.
        EXPECT_FALSE(c.remove());
        EXPECT_NE(GetLastError(), 0u);
        EXPECT_TRUE(Exists(c.held));
        EXPECT_TRUE(c.named());
        Process_ReleaseImage(hold);
        // The same call, made again once the file is released, finishes the removal, including the
        // store folder.
        EXPECT_TRUE(c.remove()) << GetLastError();
        EXPECT_FALSE(c.named());
        for (const std::u16string& f : c.files) EXPECT_FALSE(Exists(f)) << Narrow(f);
    }
}

}  // namespace

namespace {

TEST_F(RemovalCallsTest, StoppedSpoolerAnswersNothingAndARunningOneHoldsItsFiles) {
    Place(u"C:\\Windows\\System32\\acmemon.dll");
    std::u16string name = u"Acme Monitor", file = u"acmemon.dll";
    MONITOR_INFO_2W mi{name.data(), nullptr, file.data()};
    ASSERT_TRUE(AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&mi)));
    Place(u"C:\\Windows\\System32\\spool\\prtprocs\\x64\\acmepp.dll");
    std::u16string pp = u"acmepp.dll", ppName = u"Acme Processor";
    ASSERT_TRUE(AddPrintProcessorW(nullptr, nullptr, pp.data(), ppName.data()));
    AddDriver(u"Mine", u"mine-dr.dll", u"mine-ui.dll");
    AddQueue(u"A", u"Mine");
    ASSERT_TRUE(Services_SetState("spooler", SERVICE_RUNNING));  // the machine keeps its services from here on
    // Running: its monitor's and processor's files are in use, others are not.
    EXPECT_FALSE(DeleteFileW(u"C:\\Windows\\System32\\acmemon.dll"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(DeleteFileW(u"C:\\Windows\\System32\\spool\\prtprocs\\x64\\acmepp.dll"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    HANDLE h = nullptr;
    std::u16string queue = u"A";
    EXPECT_TRUE(OpenPrinterW(queue.data(), &h, nullptr));
    ClosePrinter(h);
    // Stopped: every call fails as with no server; the files are free.
    ASSERT_TRUE(Services_SetState("spooler", SERVICE_STOPPED));
    // The calls run in order while the array is built, all with the spooler stopped. OpenPrinterW
    // fails here, so there is no handle to close.
    struct Call {
        const char* name;
        bool ok;
    } calls[] = {
        {"OpenPrinterW", OpenPrinterW(queue.data(), &h, nullptr) != FALSE},
        {"EnumPrintersW", EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, nullptr, nullptr) != FALSE},
        {"DeletePrinterDriverExW", DeleteDriver(u"Mine", 0) != FALSE},
        {"DeleteMonitorW", DeleteMonitorW(nullptr, nullptr, name.data()) != FALSE},
        {"EnumPortsW", EnumPortsW(nullptr, 1, nullptr, 0, nullptr, nullptr) != FALSE},
    };
    for (const Call& c : calls) {
        EXPECT_FALSE(c.ok) << c.name;
    }
    // Only the last call's error is left to check, which is the one from EnumPortsW.
    EXPECT_EQ(GetLastError(), DWORD(RPC_S_SERVER_UNAVAILABLE));
    DWORD needed = 0;
    WCHAR dir[260];
    EXPECT_FALSE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(dir), sizeof dir, &needed));
    EXPECT_EQ(GetLastError(), DWORD(RPC_S_SERVER_UNAVAILABLE));
    // The processor's file is free once the spooler stops.
    EXPECT_TRUE(DeleteFileW(u"C:\\Windows\\System32\\spool\\prtprocs\\x64\\acmepp.dll"));
    // Started again, it answers as before.
    ASSERT_TRUE(Services_SetState("spooler", SERVICE_RUNNING));
    EXPECT_TRUE(OpenPrinterW(queue.data(), &h, nullptr));
    ClosePrinter(h);
    // Each successful OpenPrinterW was matched by a ClosePrinter, so the spooler holds no handles.
    EXPECT_EQ(Spooler_OpenHandleCount(), 0u);
}

}  // namespace
