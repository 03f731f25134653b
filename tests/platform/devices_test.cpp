// Ports with their monitors, USB printer device interfaces, the scripted USB
// printer behind CreateFileW, profile strings of INF files and recorded
// ShellExecute requests.
#include <fstream>
#include <vector>

#include "support/machine_fixture.h"

using namespace winsim;

namespace {

constexpr DWORD kErrorBusy = 170;  // ERROR_BUSY

class Devices : public MachineTest {
protected:
    // Plugged printers, injected SetupDi failures and recorded shell requests are cleared before
    // the base teardown, so none reach the next test.
    void TearDown() override {
        UsbPrinter_DetachAll();
        SetupDi_ClearFailures();
        Shell_ClearRequests();
        MachineTest::TearDown();
    }

    struct PortRow {
        std::u16string port, monitor;
        DWORD type;
    };
    // Two calls: the first, with no buffer, must fail with ERROR_INSUFFICIENT_BUFFER and report
    // the size; the second fills a buffer of that size.
    std::vector<PortRow> Ports() {
        DWORD need = 0, count = 0;
        SetLastError(0);
        EXPECT_FALSE(EnumPortsW(nullptr, 2, nullptr, 0, &need, &count));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
        std::vector<BYTE> buf(need);
        EXPECT_TRUE(EnumPortsW(nullptr, 2, buf.data(), need, &need, &count));
        std::vector<PortRow> rows;
        const auto* p = reinterpret_cast<const PORT_INFO_2W*>(buf.data());
        // Each row copies the port and monitor strings, so the rows stay usable after buf is
        // freed.
        for (DWORD i = 0; i < count; ++i) rows.push_back({p[i].pPortName, p[i].pMonitorName, p[i].fPortType});
        return rows;
    }

    // Walks the list until ERROR_NO_MORE_ITEMS. For each interface it asks for the detail size,
    // checks that a wrong record size is refused, and then reads the device path.
    std::vector<std::u16string> UsbInterfaces(DWORD flags) {
        std::vector<std::u16string> paths;
        HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_USBPRINT, nullptr, nullptr, flags);
        EXPECT_NE(set, INVALID_HANDLE_VALUE);
        for (DWORD i = 0;; ++i) {
            SP_DEVICE_INTERFACE_DATA data{};
            data.cbSize = sizeof data;
            if (!SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_USBPRINT, i, &data)) {
                EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_ITEMS));
                break;
            }
            DWORD need = 0;
            EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &need, nullptr));
            EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
            std::vector<BYTE> buf(need);
            auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buf.data());
            detail->cbSize = 6;  // the wrong record size
            EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(set, &data, detail, need, nullptr, nullptr));
            // cbSize is the size of the fixed record, not the size of the buffer that holds the
            // path.
            detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
            EXPECT_TRUE(SetupDiGetDeviceInterfaceDetailW(set, &data, detail, need, nullptr, nullptr));
            paths.push_back(detail->DevicePath);
        }
        EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
        // Back at 0 after destroying, so no device list stays open.
        EXPECT_EQ(SetupDi_OpenListCount(), 0u);
        return paths;
    }
};

TEST_F(Devices, PortsListTheirMonitors) {
    ASSERT_TRUE(Spooler_AddPort(u"LPT1:", kLocalPortMonitor));
    ASSERT_TRUE(Spooler_AddPort(u"IP_10.0.0.5", kTcpPortMonitor));
    ASSERT_TRUE(Spooler_AddPort(u"WSD-1234", kWsdPortMonitor));
    // Port number 1 becomes the port USB001.
    UsbPrinter_Attach(u"SER1", 1);
    std::vector<PortRow> rows = Ports();
    auto monitorOf = [&](const std::u16string& port) {
        for (const PortRow& r : rows)
            if (r.port == port) return r.monitor;
        return std::u16string(u"(none)");
    };
    // Level 2 names each port's monitor by the monitor's file.
    EXPECT_EQ(monitorOf(u"LPT1:"), u"localspl.dll");
    EXPECT_EQ(monitorOf(u"IP_10.0.0.5"), u"TCPMON.DLL");
    EXPECT_EQ(monitorOf(u"WSD-1234"), u"WSDMON.DLL");
    EXPECT_EQ(monitorOf(u"USB001"), u"USBMON.DLL");
    // A port moves to the monitor that adds it again.
    ASSERT_TRUE(Spooler_AddPort(u"WSD-1234", kTcpPortMonitor));
    // The lookup ignores case and returns the monitor's display name, while level 2 above gives
    // the monitor's file.
    EXPECT_EQ(Spooler_PortMonitor(u"wsd-1234"), u"Standard TCP/IP Port");
    DWORD need = 0, count = 0;
    SetLastError(0);
    EXPECT_FALSE(EnumPortsW(nullptr, 3, nullptr, 0, &need, &count));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_LEVEL));
}

TEST_F(Devices, UsbPrintersAreDeviceInterfacesWithTheirPortNumber) {
    EXPECT_TRUE(UsbInterfaces(DIGCF_DEVICEINTERFACE | DIGCF_PRESENT).empty());
    UsbPrinterDevice* a = UsbPrinter_Attach(u"SER1", 1);
    UsbPrinterDevice* b = UsbPrinter_Attach(u"SER2", 12);
    ASSERT_TRUE(a && b);
    std::vector<std::u16string> paths = UsbInterfaces(DIGCF_DEVICEINTERFACE | DIGCF_PRESENT);
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0].substr(0, 8), u"\\\\?\\usb#");
    EXPECT_NE(paths[0].find(u"{28d78fad-5a12-11d1-ae5b-0000f803a8c2}"), std::u16string::npos);

    // "Port Number" where the USB printing driver keeps it.
    std::u16string key = u"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{28D78FAD-5A12-11D1-AE5B-0000F803A8C2}\\";
    // Each backslash of the device path becomes '#', so the whole path turns into one key name.
    for (char16_t c : b->devicePath) key += c == u'\\' ? u'#' : c;
    key += u"\\#\\Device Parameters";
    HKEY h;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h), ERROR_SUCCESS);
    DWORD port = 0, type = 0, size = sizeof port;
    EXPECT_EQ(RegQueryValueExW(h, u"Port Number", nullptr, &type, reinterpret_cast<LPBYTE>(&port), &size),
              ERROR_SUCCESS);
    RegCloseKey(h);
    EXPECT_EQ(port, 12u);
    // Port numbers are written with three digits, so 12 becomes USB012.
    EXPECT_EQ(Spooler_PortMonitor(u"USB012"), u"USB Monitor");

    // Unplugged: no longer present, still listed without DIGCF_PRESENT.
    UsbPrinter_DetachAll();
    EXPECT_TRUE(UsbInterfaces(DIGCF_DEVICEINTERFACE | DIGCF_PRESENT).empty());
    EXPECT_EQ(UsbInterfaces(DIGCF_DEVICEINTERFACE).size(), 2u);
    SetLastError(0);
    // A null class without DIGCF_ALLCLASSES is refused.
    EXPECT_EQ(SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_PRESENT), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(SetupDiDestroyDeviceInfoList(reinterpret_cast<HDEVINFO>(0x1234)));
}

// Device lists by setup class, enumerator and presence, as the removal steps
// walk them, and the instance ids they hold.
TEST_F(Devices, DeviceListsByClassEnumeratorAndPresence) {
    // Given a printer hardware id, the plug also makes a USBPRINT printer device; the second plug
    // has none.
    UsbPrinterDevice* a = UsbPrinter_Plug(u"USB\\VID_3A1F&PID_0740", u"S1", 1, u"USBPRINT\\VornaQM-L740P7E1A");
    ASSERT_TRUE(a);
    ASSERT_TRUE(UsbPrinter_Plug(u"USB\\VID_3A1F&PID_0741", u"S2", 2));
    // A HID keyboard in a class of its own, so the lists below have one device that is neither USB
    // nor printer.
    ASSERT_TRUE(Device_Add(u"HID\\VID_046D&PID_C31C\\1", {u"HID\\VID_046D&PID_C31C"}, GUID{0x745A17A0, 0x74D3, 0x11D0,
                           {0xB6, 0xFE, 0x00, 0xA0, 0xC9, 0x0F, 0x57, 0xDA}}, u"HIDClass", u"Keyboard", true));
    EXPECT_FALSE(UsbPrinter_Plug(u"USB", u"S3", 3));              // no device part
    EXPECT_FALSE(UsbPrinter_Plug(u"USB\\VID_1", u"S\\3", 3));  // a serial with a backslash

    // Collects the instance ids of one list. It checks the two-call size pattern on each id and
    // destroys the list before returning.
    auto ids = [](const GUID* cls, const char16_t* enumerator, DWORD flags) {
        std::vector<std::u16string> out;
        HDEVINFO set = SetupDiGetClassDevsW(cls, enumerator, nullptr, flags);
        EXPECT_NE(set, INVALID_HANDLE_VALUE);
        for (DWORD i = 0;; ++i) {
            SP_DEVINFO_DATA d{};
            d.cbSize = sizeof d;
            if (!SetupDiEnumDeviceInfo(set, i, &d)) {
                EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_ITEMS));
                break;
            }
            DWORD need = 0;
            EXPECT_FALSE(SetupDiGetDeviceInstanceIdW(set, &d, nullptr, 0, &need));
            EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
            std::vector<WCHAR> buf(need);
            EXPECT_TRUE(SetupDiGetDeviceInstanceIdW(set, &d, buf.data(), need, nullptr));
            out.emplace_back(buf.data());
        }
        SetupDiDestroyDeviceInfoList(set);
        return out;
    };
    using V = std::vector<std::u16string>;
    // A USB device's instance id is its parent id, a backslash, and its serial.
    const std::u16string p = u"USB\\VID_3A1F&PID_0740\\S1", u = u"USB\\VID_3A1F&PID_0741\\S2";
    const std::u16string printer = a->printerInstanceId;
    // 27 characters: USBPRINT\, the printer's hardware id part, and the backslash before its
    // instance part.
    EXPECT_EQ(printer.substr(0, 27), u"USBPRINT\\VornaQM-L740P7E1A\\");
    EXPECT_EQ(ids(&GUID_DEVINTERFACE_USBPRINT, nullptr, DIGCF_DEVICEINTERFACE | DIGCF_PRESENT), (V{p, u}));
    // An instance id given as the enumerator selects that one device.
    EXPECT_EQ(ids(&GUID_DEVINTERFACE_USBPRINT, u.c_str(), DIGCF_DEVICEINTERFACE), (V{u}));
    EXPECT_EQ(ids(&GUID_DEVCLASS_USB, nullptr, DIGCF_PRESENT), (V{p, u}));
    EXPECT_EQ(ids(&GUID_DEVCLASS_PRINTER, nullptr, 0), (V{printer}));
    // Four devices in all: the two USB printers, the one printer device, and the keyboard.
    EXPECT_EQ(ids(nullptr, nullptr, DIGCF_ALLCLASSES).size(), 4u);
    EXPECT_EQ(ids(nullptr, u"usb", DIGCF_ALLCLASSES), (V{p, u}));  // the enumerator in any case
    EXPECT_EQ(ids(nullptr, u"USBPRINT", DIGCF_ALLCLASSES | DIGCF_PRESENT), (V{printer}));

    // Unplugged: gone from present lists, kept in the others.
    ASSERT_TRUE(UsbPrinter_Unplug(a));
    EXPECT_FALSE(UsbPrinter_Unplug(a));
    // Only the other USB printer and the keyboard stay present, because unplugging a took away its
    // printer device as well.
    EXPECT_EQ(ids(nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT).size(), 2u);
    EXPECT_EQ(ids(nullptr, nullptr, DIGCF_ALLCLASSES).size(), 4u);
    EXPECT_EQ(ids(&GUID_DEVINTERFACE_USBPRINT, nullptr, DIGCF_DEVICEINTERFACE | DIGCF_PRESENT), (V{u}));

    // Bad records, injected failures.
    HDEVINFO set = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES);
    SP_DEVINFO_DATA d{};
    // A record size other than sizeof is refused.
    d.cbSize = 28;
    EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 0, &d));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_USER_BUFFER));
    d.cbSize = sizeof d;
    // A trace from the calls below: the first call succeeds, the next two fail with
    // ERROR_NOT_ENOUGH_MEMORY, and the fourth succeeds again.
    SetupDi_InjectFailure("SetupDiEnumDeviceInfo", 1, ERROR_NOT_ENOUGH_MEMORY, 2);
    EXPECT_TRUE(SetupDiEnumDeviceInfo(set, 0, &d));
    EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 0, &d));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 0, &d));
    EXPECT_TRUE(SetupDiEnumDeviceInfo(set, 0, &d));
    // Only set is open, because the ids helper destroyed each list it made.
    EXPECT_EQ(SetupDi_OpenListCount(), 1u);
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
    EXPECT_EQ(SetupDi_OpenListCount(), 0u);
}

// Plugging and unplugging tell the top-level windows, not their children.
// A USB printer the machine's settings keep plugged: every program that
// selects the machine finds it, with the flags Plug and Play left on it.
TEST_F(Devices, MachineSettingsKeepAUsbPrinterPlugged) {
    // Each entry gives the parent id, serial, port number, printer hardware id and device id
    // string. The second entry's parent id is not a valid id.
    Machine_Settings().usbPrinters = {
        {"USB\\VID_3A1F&PID_0740", "S1", 2, "USBPRINT\\VornaQM-L740P7E1A", "MFG:Vorna;MDL:QM-L740P|x;"},
        {"not an id", "S2", 3, "", ""}};  // refused: traced, the rest goes on
    ASSERT_TRUE(Machine_SaveSettings());
    const std::u16string path = u"\\\\?\\usb#vid_3a1f&pid_0740#s1#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
    // The settings are read back from root_, and the printer is plugged again from them.
    ASSERT_TRUE(Machine_Use(root_));  // as another program would
    // The interface path is the lower-cased parent id and serial joined by '#'.
    UsbPrinterDevice* device = UsbPrinter_Find(path);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->portNumber, 2u);
    EXPECT_EQ(device->deviceId, "MFG:Vorna;MDL:QM-L740P|x;");
    EXPECT_EQ(Spooler_PortMonitor(u"USB002"), kUsbPortMonitor);
    const std::u16string printer = u"USBPRINT\\VornaQM-L740P7E1A\\7&S1&0&USB2";
    HKEY h;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, (u"SYSTEM\\CurrentControlSet\\Enum\\" + printer).c_str(), 0,
                            KEY_SET_VALUE, &h),
              ERROR_SUCCESS);
    const DWORD reinstall = CONFIGFLAG_REINSTALL;
    RegSetValueExW(h, u"ConfigFlags", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&reinstall), 4);
    RegCloseKey(h);
    // After detaching, a second Machine_Use plugs the printer again. ConfigFlags survives, so the
    // Enum key is kept rather than rebuilt.
    UsbPrinter_DetachAll();
    ASSERT_TRUE(Machine_Use(root_));
    EXPECT_NE(UsbPrinter_Find(path), nullptr);
    EXPECT_EQ(Device_ConfigFlags(printer), DWORD(CONFIGFLAG_REINSTALL));
    EXPECT_EQ(Machine_Settings().usbPrinters.size(), 2u);  // read back as written
    EXPECT_NE(ReadHostFile(root_ + "/trace.log").find("not an id"), std::string::npos);
}

TEST_F(Devices, PlugAndUnplugPostDeviceChange) {
    HWND top = CreateWindowExW(0, u"#32770", u"frame", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    HWND child = CreateWindowExW(0, u"Static", u"", WS_CHILD, 0, 0, 10, 10, top, nullptr, nullptr, nullptr);
    // Counts and removes the WM_DEVICECHANGE messages posted to w, so each count starts from zero.
    auto posted = [](HWND w) {
        int n = 0;
        MSG m;
        while (PeekMessageW(&m, w, WM_DEVICECHANGE, WM_DEVICECHANGE, PM_REMOVE)) {
            EXPECT_EQ(m.wParam, WPARAM(DBT_DEVNODES_CHANGED));
            EXPECT_EQ(m.hwnd, w);
            ++n;
        }
        return n;
    };
    UsbPrinterDevice* d = UsbPrinter_Plug(u"USB\\VID_3A1F&PID_0740", u"S1", 1);
    ASSERT_TRUE(d);
    EXPECT_EQ(posted(child), 0);
    EXPECT_EQ(posted(top), 1);
    UsbPrinter_Unplug(d);
    EXPECT_EQ(posted(top), 1);
    UsbPrinter_DetachAll();  // nothing left to unplug
    EXPECT_EQ(posted(top), 0);
    DestroyWindow(top);
}

TEST_F(Devices, ScriptedUsbPrinterAnswersAndRecords) {
    UsbPrinterDevice* device = UsbPrinter_Attach(u"SER1", 1);
    ASSERT_NE(device, nullptr);
    // Queued replies are used first, one per call. Once they are gone, reply answers every call.
    device->queuedReplies.push_back({3});
    device->reply = {2, 15};
    device->readData = {1, 2, 3};
    HANDLE h = CreateFileW(device->devicePath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    BYTE request[3] = {}, reply[256] = {};
    // got starts at 99, so its value shows the call wrote it.
    DWORD got = 99;
    EXPECT_TRUE(DeviceIoControl(h, IOCTL_USBPRINT_VENDOR_GET_COMMAND, request, 3, reply, 256, &got, nullptr));
    EXPECT_EQ(got, 1u);  // the queued one-byte reply
    EXPECT_EQ(reply[0], 3);
    EXPECT_TRUE(DeviceIoControl(h, IOCTL_USBPRINT_VENDOR_GET_COMMAND, request, 3, reply, 256, &got, nullptr));
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(reply[1], 15);
    EXPECT_TRUE(DeviceIoControl(h, IOCTL_USBPRINT_VENDOR_GET_COMMAND, request, 3, reply, 1, &got, nullptr));
    EXPECT_EQ(got, 1u);  // cut to the caller's buffer
    SetLastError(0);
    EXPECT_FALSE(DeviceIoControl(h, 0x12345678, nullptr, 0, nullptr, 0, &got, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_FUNCTION));

    DWORD done = 0;
    EXPECT_TRUE(WriteFile(h, "abc", 3, &done, nullptr));
    BYTE in[16];
    // readData is returned once; the second read gets 0 bytes.
    EXPECT_TRUE(ReadFile(h, in, sizeof in, &done, nullptr));
    EXPECT_EQ(done, 3u);
    EXPECT_TRUE(ReadFile(h, in, sizeof in, &done, nullptr));
    EXPECT_EQ(done, 0u);
    ASSERT_EQ(device->writes.size(), 1u);
    EXPECT_EQ(device->writes[0], (std::vector<BYTE>{'a', 'b', 'c'}));
    // Four controls are recorded: the three vendor requests and the unknown code, which is
    // recorded even though it failed.
    ASSERT_EQ(device->controls.size(), 4u);
    EXPECT_EQ(device->controls[0].input, std::vector<BYTE>(3, 0));
    EXPECT_EQ(device->openHandles, 1);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(device->openHandles, 0);

    // A busy device refuses to open; an unknown path is not found.
    device->openError = kErrorBusy;
    SetLastError(0);
    EXPECT_EQ(CreateFileW(device->devicePath.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), kErrorBusy);
    EXPECT_EQ(CreateFileW(u"\\\\?\\usb#vid_0000&pid_0000#none#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}", GENERIC_READ,
                          0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));

    // A handle left open when the printer is unplugged fails cleanly.
    device->openError = 0;
    h = CreateFileW(device->devicePath.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The printer is detached while h is still open; the write then fails, but closing the handle
    // still succeeds.
    UsbPrinter_DetachAll();
    EXPECT_FALSE(WriteFile(h, "x", 1, &done, nullptr));
    EXPECT_TRUE(CloseHandle(h));
}

TEST_F(Devices, ProfileStringsOfInfFiles) {
    std::string windows = Host(u"C:\\Windows");
    {
        std::ofstream ansi(windows + "/ansi.ini", std::ios::binary);
        ansi << "; comment\r\n[Version]\r\nDriverVer = 06/21/2019,1.2.3.4\r\n\r\n[Strings]\r\nName=\"Quoted text\"\r\n"
                "Empty=\r\n";
    }
    {
        std::u16string text = u"\xFEFF[Vorna]\r\nVorna QM-L740P Series PCL6=RM47,USBPRINT\\Laser\r\n";
        std::ofstream wide(windows + "/wide.inf", std::ios::binary);
        wide.write(reinterpret_cast<const char*>(text.data()), static_cast<std::streamsize>(text.size() * 2));
    }
    WCHAR out[64];
    EXPECT_EQ(GetPrivateProfileStringW(u"version", u"driverver", u"x", out, 64, u"C:\\Windows\\ansi.ini"), 18u);
    EXPECT_EQ(std::u16string(out), u"06/21/2019,1.2.3.4");
    GetPrivateProfileStringW(u"Strings", u"Name", u"", out, 64, u"ansi.ini");  // bare name: the Windows folder
    EXPECT_EQ(std::u16string(out), u"Quoted text");
    // The default's leading and trailing spaces are trimmed, leaving 8 characters.
    EXPECT_EQ(GetPrivateProfileStringW(u"Strings", u"Missing", u"  fallback ", out, 64, u"ansi.ini"), 8u);
    EXPECT_EQ(std::u16string(out), u"fallback");
    // A buffer of 5 holds 4 characters and a terminator, and 4 is returned.
    EXPECT_EQ(GetPrivateProfileStringW(u"Strings", u"Name", u"", out, 5, u"ansi.ini"), 4u);
    EXPECT_EQ(std::u16string(out), u"Quot");
    GetPrivateProfileStringW(u"Vorna", u"Vorna QM-L740P Series PCL6", u"", out, 64, u"C:\\Windows\\wide.inf");
    EXPECT_EQ(std::u16string(out), u"RM47,USBPRINT\\Laser");
    // A missing file gives the default, "d".
    EXPECT_EQ(GetPrivateProfileStringW(u"Vorna", u"x", u"d", out, 64, u"C:\\Windows\\none.inf"), 1u);
    EXPECT_EQ(std::u16string(out), u"d");
    WCHAR list[64];
    // With no key, every key name in the section is returned, each ending in NUL.
    GetPrivateProfileStringW(u"Strings", nullptr, u"", list, 64, u"ansi.ini");
    EXPECT_EQ(std::u16string(list, 11), std::u16string(u"Name\0Empty\0", 11));

    // A NUL ends the text of its line: a name or value is never cut in two
    // and never answers for another, and the lines after it read as usual.
    {
        const char text[] = "[Strings]\r\nName=first\0second\r\nKey\0Hidden=x\r\n[Other\0]\r\nAfter=1\r\n";
        std::ofstream nul(windows + "/nul.ini", std::ios::binary);
        nul.write(text, sizeof text - 1);
    }
    EXPECT_EQ(GetPrivateProfileStringW(u"Strings", u"Name", u"", out, 64, u"nul.ini"), 5u);
    EXPECT_EQ(std::u16string(out), u"first");
    GetPrivateProfileStringW(u"Strings", nullptr, u"", list, 64, u"nul.ini");
    // The list holds Name, Key and an extra closing NUL, so the line "Key\0Hidden=x" reads as the
    // key Key alone.
    EXPECT_EQ(std::u16string(list, 10), std::u16string(u"Name\0Key\0\0", 10));
    // Key exists with an empty value, so 0 comes back rather than the default.
    EXPECT_EQ(GetPrivateProfileStringW(u"Strings", u"Key", u"d", out, 64, u"nul.ini"), 0u);
    GetPrivateProfileStringW(nullptr, nullptr, u"", list, 64, u"nul.ini");
    // "[Other\0]" still names the section Other.
    EXPECT_EQ(std::u16string(list, 15), std::u16string(u"Strings\0Other\0\0", 15));
    GetPrivateProfileStringW(u"Other", u"After", u"", out, 64, u"nul.ini");
    EXPECT_EQ(std::u16string(out), u"1");
}

TEST_F(Devices, ShellRequestsAreRecorded) {
    // A result above 32 means success.
    EXPECT_GT(reinterpret_cast<ULONG_PTR>(ShellExecuteA(nullptr, "open", "https://www.example.com/", nullptr, nullptr,
                                                        SW_SHOWNORMAL)),
              32u);
    // A null file fails with SE_ERR_NOASSOC and is not recorded, as the single request below
    // shows.
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(ShellExecuteW(nullptr, u"open", nullptr, nullptr, nullptr, 1)),
              ULONG_PTR{SE_ERR_NOASSOC});
    std::vector<ShellRequest> r = Shell_Requests();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].verb, "open");
    EXPECT_EQ(r[0].file, "https://www.example.com/");
    EXPECT_EQ(r[0].show, SW_SHOWNORMAL);
    EXPECT_FALSE(r[0].wide);
}

}  // namespace
