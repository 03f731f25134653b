/*
 * Simulates USB printing-class printers for tests. Plugging one registers its USB device, its
 * printer interface, an optional printer device and any multifunction devices, plus the
 * driver-style registry parameters and a spooler port. The device then joins a shared list, and
 * WM_DEVICECHANGE is posted to top-level windows. CreateFileW reaches OpenDevice through the
 * opener registered with the file layer. The resulting DeviceHandle serves ReadFile, WriteFile and
 * DeviceIoControl from the device's scripted data and records each call. Unplugging marks the
 * registry entries not present and parks devices that still have open handles, so those handles
 * fail with ERROR_DEVICE_NOT_CONNECTED.
 */
#include "usbprint.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "../base/text.h"
#include "../base/winerror.h"
#include "../files/files.h"
#include "../kernel/kernel.h"
#include "../machine/internal.h"
#include "../machine/machine.h"
#include "../registry/internal.h"
#include "../registry/registry.h"
#include "../setupapi/devinterface.h"
#include "../setupapi/devremove.h"
#include "../spooler/ports.h"
#include "../windows/user.h"

#ifndef ERROR_DEVICE_NOT_CONNECTED
// Fallback value when the platform headers lack it; every DeviceHandle call on a device that is no
// longer plugged sets this error.
#define ERROR_DEVICE_NOT_CONNECTED 1167L
#endif

// Exported through the header; the device path built in UsbPrinter_Plug ends in this GUID's text,
// and the interface's registry entries are keyed by it.
const GUID GUID_DEVINTERFACE_USBPRINT = {0x28D78FAD, 0x5A12, 0x11D1, {0xAE, 0x5B, 0x00, 0x00, 0xF8, 0x03, 0xA8, 0xC2}};
// Setup class given to the USB device instance in UsbPrinter_Plug.
const GUID GUID_DEVCLASS_USB = {0x36FC9E60, 0xC465, 0x11CF, {0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// Setup class of the printer device and of a multifunction printer's fax function.
const GUID GUID_DEVCLASS_PRINTER = {0x4D36E979, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

namespace winsim {
namespace {

// Guards g_devices, g_unplugged and the fields of every device; DeviceHandle methods, OpenDevice
// and the plug and unplug functions hold it while they work.
std::recursive_mutex g_mutex;
// Plugged devices, owned here; DeviceHandle::Plugged tests membership by address, so a device
// moved out of this list counts as unplugged.
std::vector<std::unique_ptr<UsbPrinterDevice>> g_devices;
// Devices stay allocated after they are unplugged so that handles still
// open on them fail cleanly.
std::vector<std::unique_ptr<UsbPrinterDevice>> g_unplugged;

// Handle object for one open device, kept in the file layer's handle table; it holds the device by
// raw pointer, which stays valid because a device with open handles is moved to g_unplugged
// instead of being freed.
struct DeviceHandle : HandleObject {
    UsbPrinterDevice* device;
    explicit DeviceHandle(UsbPrinterDevice* d) : device(d) {}
    // Runs when the handle is closed; the count it lowers is what UsbPrinter_Unplug and
    // UsbPrinter_DetachAll read to decide whether to keep the device.
    ~DeviceHandle() override {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        --device->openHandles;
    }
    const char* Kind() const override { return "usbprint"; }
    // Called only with g_mutex held; a parked device is not found here, which makes every later
    // call on its old handles fail.
    bool Plugged() const {
        for (const auto& d : g_devices)
            if (d.get() == device) return true;
        return false;
    }
    // Each call appends one entry to writes, so a test sees the caller's buffer boundaries; the
    // full count n is reported as done.
    BOOL Write(LPCVOID buf, DWORD n, LPDWORD done) override {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        if (!Plugged()) {
            SetLastError(ERROR_DEVICE_NOT_CONNECTED);
            return FALSE;
        }
        const BYTE* p = static_cast<const BYTE*>(buf);
        device->writes.emplace_back(p, p + n);
        if (done) *done = n;
        return TRUE;
    }
    // Records the requested size, then serves bytes from the front of readData: with 10 scripted
    // bytes and n = 4, 4 are copied and 6 remain; with none left it still succeeds with 0 bytes.
    BOOL Read(LPVOID buf, DWORD n, LPDWORD got) override {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        if (!Plugged()) {
            SetLastError(ERROR_DEVICE_NOT_CONNECTED);
            return FALSE;
        }
        device->reads.push_back(n);
        const DWORD take = static_cast<DWORD>(std::min<size_t>(n, device->readData.size()));
        if (take) std::memcpy(buf, device->readData.data(), take);
        device->readData.erase(device->readData.begin(), device->readData.begin() + take);
        if (got) *got = take;
        return TRUE;
    }
    // Every request is recorded (code, input bytes, output size) before it is answered, even a
    // code that is then rejected; the answer is cut to the caller's buffer.
    BOOL Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        if (!Plugged()) {
            SetLastError(ERROR_DEVICE_NOT_CONNECTED);
            return FALSE;
        }
        const BYTE* p = static_cast<const BYTE*>(in);
        // A null input buffer is recorded as empty whatever inSize says.
        device->controls.push_back({code, std::vector<BYTE>(p, p + (p ? inSize : 0)), outSize});
        std::vector<BYTE> answer;
        switch (code) {
            // Queued replies are used up one per request; once the queue is empty, the standing
            // reply answers every later request.
            case IOCTL_USBPRINT_VENDOR_GET_COMMAND:
                if (!device->queuedReplies.empty()) {
                    answer = device->queuedReplies.front();
                    device->queuedReplies.pop_front();
                } else {
                    answer = device->reply;
                }
                break;
            case IOCTL_USBPRINT_GET_1284_ID: {
                // The length prefix counts itself: a 48-byte id gives n = 50, sent as the bytes
                // 0x00 0x32 followed by the id.
                const size_t n = device->deviceId.size() + 2;
                answer = {static_cast<BYTE>(n >> 8), static_cast<BYTE>(n & 0xFF)};
                answer.insert(answer.end(), device->deviceId.begin(), device->deviceId.end());
                break;
            }
            case IOCTL_USBPRINT_GET_LPT_STATUS:
                answer = {0x18};  // selected, no error
                break;
            // Accepted and answered with no output bytes.
            case IOCTL_USBPRINT_VENDOR_SET_COMMAND:
            case IOCTL_USBPRINT_SOFT_RESET:
                break;
            default:
                // An unknown code fails after it has been recorded.
                SetLastError(ERROR_INVALID_FUNCTION);
                return FALSE;
        }
        // Example: a 50-byte answer into a 16-byte buffer copies 16 bytes, reports 16 and still
        // returns TRUE; a null output buffer gets 0 bytes.
        const DWORD n = static_cast<DWORD>(std::min<size_t>(answer.size(), out ? outSize : 0));
        if (n) std::memcpy(out, answer.data(), n);
        if (returned) *returned = n;
        return TRUE;
    }
};

// Case-insensitive comparison over the prefix's own length.
bool StartsWithNoCase(const WCHAR* s, const WCHAR* prefix) { return wcsnicmp16(s, prefix, wcslen16(prefix)) == 0; }

// CreateFileW's route for device paths.
bool OpenDevice(LPCWSTR name, DWORD access, DWORD, DWORD disposition, HANDLE* out) {
    // Returns false only for names that are not USB device paths, so CreateFileW goes on to its
    // file mapping; for a USB path it returns true, with the outcome in *out and the last error.
    if (!StartsWithNoCase(name, u"\\\\?\\usb#") && !StartsWithNoCase(name, u"\\\\.\\usb#")) return false;
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    UsbPrinterDevice* device = nullptr;
    for (const auto& d : g_devices)
        if (wcsicmp16(d->devicePath.c_str() + 4, name + 4) == 0) device = d.get();
    *out = INVALID_HANDLE_VALUE;
    // An unknown path, or a disposition other than OPEN_EXISTING, fails with *out already set to
    // INVALID_HANDLE_VALUE.
    if (!device) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return true;
    }
    if (disposition != OPEN_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return true;
    }
    // A nonzero openError set by a test makes every open fail with that code, and the open is not
    // counted.
    if (device->openError) {
        SetLastError(device->openError);
        return true;
    }
    // opens and openAccess count successful opens only; ~DeviceHandle lowers openHandles again.
    ++device->opens;
    ++device->openHandles;
    device->openAccess.push_back(access);
    *out = Handle_Register(new DeviceHandle(device));
    return true;
}

// Registers OpenDevice with the file layer during static initialization; UsbPrinter_Plug names
// this variable, so the registration comes with any use of plugging.
const bool g_routed = (Files_SetDeviceOpener(&OpenDevice), true);

}  // namespace

namespace {

// Tells every top-level window that devices came or went, as the device
// manager's broadcast does.
void PostDeviceChange() {
    // FindWindowExW with no parent walks the top-level windows one after another; the messages are
    // posted, so this returns before any window handles them.
    for (HWND w = FindWindowExW(nullptr, nullptr, nullptr, nullptr); w; w = FindWindowExW(nullptr, w, nullptr, nullptr))
        PostMessageW(w, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
}

// Marks the interface and every registered instance as not present; the registry entries remain,
// and empty multifunction ids are skipped.
void Unplugged(UsbPrinterDevice& d) {
    DeviceInterface_SetPresent(GUID_DEVINTERFACE_USBPRINT, d.devicePath, false);
    Device_SetPresent(d.instanceId, false);
    for (const std::u16string* id : {&d.printerInstanceId, &d.scannerInstanceId, &d.faxInstanceId, &d.ewsInstanceId})
        if (!id->empty()) Device_SetPresent(*id, false);
}

// The printer device the USB printing driver reports for a printer.
std::u16string PrinterInstanceId(const std::u16string& hardwareId, const std::u16string& serial, DWORD portNumber) {
    // Example: hardware id USBPRINT\X, serial S1 and port 1 give USBPRINT\X\7&S1&0&USB1; the port
    // number is not zero-padded here, unlike the USB001 port name.
    return hardwareId + u"\\7&" + serial + u"&0&USB" + Widen(std::to_string(portNumber));
}

}  // namespace

UsbPrinterDevice* UsbPrinter_Plug(const std::u16string& usbId, const std::u16string& serial, DWORD portNumber,
                                  const std::u16string& printerHardwareId) {
    (void)g_routed;
    // "USB\VID_xxxx&PID_yyyy": an enumerator and one device part; the serial
    // is one more part.
    const size_t slash = usbId.find(u'\\');
    // Rejects a usbId that lacks exactly one backslash with text on both sides, and a serial that
    // is empty or holds a backslash or '#', the separators of instance ids and device paths;
    // nothing is registered on rejection.
    if (slash == std::u16string::npos || slash == 0 || slash + 1 >= usbId.size() ||
        usbId.find(u'\\', slash + 1) != std::u16string::npos || serial.empty() ||
        serial.find_first_of(u"\\#") != std::u16string::npos)
        return nullptr;
    auto device = std::make_unique<UsbPrinterDevice>();
    device->instanceId = usbId + u"\\" + serial;
    device->devicePath = u"\\\\?\\" + usbId.substr(0, slash) + u"#" + usbId.substr(slash + 1) + u"#" + serial + u"#" +
                         Guid_ToString(GUID_DEVINTERFACE_USBPRINT);
    // The whole path is lower-cased, GUID text included; lookups ignore case anyway.
    for (char16_t& c : device->devicePath) c = towlower16(c);
    device->portNumber = portNumber;
    // The instance gets two hardware ids: the REV_0100 form first, then the plain usbId.
    if (!Device_Add(device->instanceId, {usbId + u"&REV_0100", usbId}, GUID_DEVCLASS_USB, u"USB",
                    u"USB Printing Support", true) ||
        !DeviceInterface_Add(GUID_DEVINTERFACE_USBPRINT, device->devicePath, device->instanceId, true))
        return nullptr;
    if (!printerHardwareId.empty()) {
        const size_t p = printerHardwareId.find(u'\\');
        // The printer hardware id also needs a backslash with text on both sides.
        if (p == std::u16string::npos || p == 0 || p + 1 >= printerHardwareId.size()) return nullptr;
        device->printerInstanceId = PrinterInstanceId(printerHardwareId, serial, portNumber);
        if (!Device_Add(device->printerInstanceId, {printerHardwareId}, GUID_DEVCLASS_PRINTER, u"Printer",
                        printerHardwareId.substr(p + 1), true))
            return nullptr;
        // Links the printer device under the USB device instance.
        if (!Device_SetParent(device->printerInstanceId, device->instanceId)) return nullptr;
    }
    WCHAR port[16];
    // Example: port 1 gives USB001 and port 12 gives USB012.
    swprintf16(port, 16, u"USB%03u", portNumber);
    {
        // The interface's parameters and the printer device's port, as the
        // USB printing driver writes them, and the port under its monitor.
        SystemRights rights;
        // The interface's Device Parameters hold Port Number and Base Name; the printer device's
        // Enum key gets PortName only when a printer device was registered. The SystemRights
        // object covers these writes and the spooler port, and it ends with the block.
        std::vector<RegistryKeyWrite> keys = {
            {DeviceInterface_Key(GUID_DEVINTERFACE_USBPRINT, device->devicePath) + u"\\#\\Device Parameters",
             {Registry_Dword(u"Port Number", portNumber), Registry_String(u"Base Name", u"USB")},
             {}}};
        if (!device->printerInstanceId.empty())
            keys.push_back({u"SYSTEM\\CurrentControlSet\\Enum\\" + device->printerInstanceId + u"\\Device Parameters",
                            {Registry_String(u"PortName", port)},
                            {}});
        // All keys are written in one call; if that call fails, or adding the spooler port fails,
        // the plug returns nullptr.
        if (Registry_WriteKeys(keys) != ERROR_SUCCESS || !Spooler_AddPort(port, kUsbPortMonitor)) return nullptr;
    }
    UsbPrinterDevice* out;
    {
        // The device joins g_devices only after every registration step has succeeded, so
        // OpenDevice and UsbPrinter_Find never see a half-registered device.
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        g_devices.push_back(std::move(device));
        out = g_devices.back().get();
    }
    // Posted after the lock is released.
    PostDeviceChange();
    return out;
}

void Internal_PlugConfiguredUsbPrinters() {
    // Plugs each printer listed in the machine settings. The ConfigFlags of its USB instance and
    // printer device are read before plugging and written back afterwards, so the earlier values
    // survive the plug.
    for (const UsbPrinterSetting& p : Machine_Settings().usbPrinters) {
        // A printer that stayed plugged keeps the flags Plug and Play set on
        // its devices before (the reinstall mark among them).
        const std::u16string usbId = Widen(p.usbId), serial = Widen(p.serial), hardwareId = Widen(p.printerHardwareId);
        std::vector<std::pair<std::u16string, DWORD>> flags = {{usbId + u"\\" + serial, 0}};
        // The same instance id that UsbPrinter_Plug builds for the printer device.
        if (!hardwareId.empty()) flags.push_back({PrinterInstanceId(hardwareId, serial, p.portNumber), 0});
        for (auto& [instance, value] : flags) value = Device_ConfigFlags(instance);
        UsbPrinterDevice* device = UsbPrinter_Plug(usbId, serial, p.portNumber, hardwareId);
        if (!device) {
            // A printer that cannot be plugged is reported to the debug output and skipped; the
            // rest are still plugged.
            OutputDebugStringW(Widen("machine.ini: the USB printer " + p.usbId + " " + p.serial + " cannot be plugged").c_str());
            continue;
        }
        // An empty configured 1284 id keeps the default one.
        if (!p.deviceId.empty()) device->deviceId = p.deviceId;
        SystemRights rights;
        // A nonzero result from a write is reported, and the next instance is still written.
        for (const auto& [instance, value] : flags)
            if (Registry_WriteKey(u"SYSTEM\\CurrentControlSet\\Enum\\" + instance, {Registry_Dword(u"ConfigFlags", value)}))
                OutputDebugStringW(Widen("machine.ini: the USB printer " + p.usbId + " " + p.serial +
                                         " lost its devices' flags: the registry cannot be written")
                                       .c_str());
    }
}

MultifunctionIds Multifunction_QmL740P() {
    // One fixed id set, in MultifunctionIds' field order: USB device, printer, scanner, fax and
    // web services.
    return {u"USB\\VID_3A1F&PID_0740", u"USBPRINT\\VornaQM-L740P7E1A", u"USB\\VID_3A1F&PID_0740&MI_01",
            u"VORNAFAX\\QM-L740P", u"VORNAEWS\\QM-L740P"};
}

UsbPrinterDevice* UsbPrinter_PlugMultifunction(const MultifunctionIds& ids, const std::u16string& serial,
                                               DWORD portNumber) {
    // printerId is required. The other function ids are optional, but any that is given must have
    // a backslash with text on both sides, and this is checked before anything is plugged.
    if (ids.printerId.empty()) return nullptr;
    for (const std::u16string* id : {&ids.scannerId, &ids.faxId, &ids.ewsId}) {
        const size_t p = id->find(u'\\');
        if (!id->empty() && (p == std::u16string::npos || p == 0 || p + 1 >= id->size())) return nullptr;
    }
    UsbPrinterDevice* device = UsbPrinter_Plug(ids.usbId, serial, portNumber, ids.printerId);
    if (!device) return nullptr;
    // Unpadded form (port 1 gives USB1), used in the fax and web-services instance ids.
    const std::u16string port = u"USB" + Widen(std::to_string(portNumber));
    // Setup-class GUIDs passed for the scanner and the web-services function.
    static const GUID kImage = {0x6BDD1FC6, 0x810F, 0x11D0, {0xBE, 0xC7, 0x08, 0x00, 0x2B, 0xE2, 0x09, 0x2F}};
    static const GUID kSystem = {0x4D36E97D, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
    bool ok = true;
    if (!ids.scannerId.empty()) {
        const size_t mi = ids.scannerId.find(u"&MI_");
        std::vector<std::u16string> hw{ids.scannerId};
        // With an &MI_ part, a REV_0100 id goes first: USB\VID_1&PID_2&MI_01 yields
        // USB\VID_1&PID_2&REV_0100&MI_01, then the id itself.
        if (mi != std::u16string::npos)
            hw.insert(hw.begin(), ids.scannerId.substr(0, mi) + u"&REV_0100" + ids.scannerId.substr(mi));
        device->scannerInstanceId = ids.scannerId + u"\\7&" + serial + u"&0&0001";
        ok = Device_Add(device->scannerInstanceId, hw, kImage, u"Image", u"USB Scanner", true);
    }
    // Each later function is added only while every earlier one succeeded.
    if (ok && !ids.faxId.empty()) {
        // Example: printerId USBPRINT\X, serial S1 and port 1 give USBPRINT\X_Fax\7&S1&0&USB1.
        device->faxInstanceId = ids.printerId + u"_Fax\\7&" + serial + u"&0&" + port;
        ok = Device_Add(device->faxInstanceId, {ids.faxId}, GUID_DEVCLASS_PRINTER, u"Printer", u"USB Fax", true);
    }
    if (ok && !ids.ewsId.empty()) {
        device->ewsInstanceId = ids.printerId + u"_EWS\\7&" + serial + u"&0&" + port;
        ok = Device_Add(device->ewsInstanceId, {ids.ewsId}, kSystem, u"System", u"Embedded Web Server", true);
    }
    if (!ok) {
        // A failed function unplugs the whole device, marking every id registered so far as not
        // present, and the caller gets nullptr.
        UsbPrinter_Unplug(device);
        return nullptr;
    }
    return device;
}

UsbPrinterDevice* UsbPrinter_Attach(const std::u16string& serial, DWORD portNumber) {
    // Plugs a fixed USB id with no printer hardware id, so no printer device is registered.
    return UsbPrinter_Plug(u"USB\\VID_3F2A&PID_0740", serial, portNumber);
}

bool UsbPrinter_Unplug(UsbPrinterDevice* device) {
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        // Only plugged devices are found; a pointer that was already unplugged gives false.
        auto it = std::find_if(g_devices.begin(), g_devices.end(), [&](const auto& d) { return d.get() == device; });
        if (it == g_devices.end()) return false;
        // The registry entries are marked not present before the device leaves the list.
        Unplugged(**it);
        // With open handles, the device is parked so those handles keep a valid pointer; otherwise
        // erasing destroys it, and the caller's pointer is no longer usable.
        if ((*it)->openHandles) g_unplugged.push_back(std::move(*it));
        g_devices.erase(it);
    }
    // Posted after the lock is released.
    PostDeviceChange();
    return true;
}

UsbPrinterDevice* UsbPrinter_Find(const std::u16string& devicePath) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // Whole-path, case-insensitive comparison over plugged devices only.
    for (const auto& d : g_devices)
        if (wcsicmp16(d->devicePath.c_str(), devicePath.c_str()) == 0) return d.get();
    return nullptr;
}

void UsbPrinter_DetachAll() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // With nothing plugged, no message is posted.
    if (g_devices.empty()) return;
    for (auto& d : g_devices) {
        Unplugged(*d);
        // Devices that are still open are parked; clear() below destroys the rest, along with the
        // moved-from slots.
        if (d->openHandles) g_unplugged.push_back(std::move(d));
    }
    g_devices.clear();
    // Unlike UsbPrinter_Unplug, this posts while g_mutex is still held.
    PostDeviceChange();
}

}  // namespace winsim

using namespace winsim;

extern "C" {

BOOL DeviceIoControl(HANDLE h, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned,
                     LPOVERLAPPED) {
    // Synchronous: the OVERLAPPED argument is ignored. *returned is zeroed first, so it is 0 on
    // every failure path; only usbprint device handles answer, other known handles get
    // ERROR_INVALID_FUNCTION and unknown ones ERROR_INVALID_HANDLE.
    if (returned) *returned = 0;
    HandleObject* obj = Handle_Lookup(h);
    if (auto* device = dynamic_cast<DeviceHandle*>(obj)) return device->Control(code, in, inSize, out, outSize, returned);
    SetLastError(obj ? ERROR_INVALID_FUNCTION : ERROR_INVALID_HANDLE);
    return FALSE;
}

}  // extern "C"
