#include "usbprint.h"

#include <cstring>
#include <memory>
#include <mutex>

#include "../base/text.h"
#include "../base/winerror.h"
#include "../files/files.h"
#include "../kernel/kernel.h"
#include "../registry/internal.h"
#include "../registry/registry.h"
#include "../setupapi/devinterface.h"
#include "../spooler/ports.h"

#ifndef ERROR_DEVICE_NOT_CONNECTED
#define ERROR_DEVICE_NOT_CONNECTED 1167L
#endif

const GUID GUID_DEVINTERFACE_USBPRINT = {0x28D78FAD, 0x5A12, 0x11D1, {0xAE, 0x5B, 0x00, 0x00, 0xF8, 0x03, 0xA8, 0xC2}};

namespace winsim {
namespace {

std::recursive_mutex g_mutex;
std::vector<std::unique_ptr<UsbPrinterDevice>> g_devices;
// Devices stay allocated after they are unplugged so that handles still
// open on them fail cleanly.
std::vector<std::unique_ptr<UsbPrinterDevice>> g_unplugged;

struct DeviceHandle : HandleObject {
    UsbPrinterDevice* device;
    explicit DeviceHandle(UsbPrinterDevice* d) : device(d) {}
    ~DeviceHandle() override {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        --device->openHandles;
    }
    const char* Kind() const override { return "usbprint"; }
    bool Plugged() const {
        for (const auto& d : g_devices)
            if (d.get() == device) return true;
        return false;
    }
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
    BOOL Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        if (!Plugged()) {
            SetLastError(ERROR_DEVICE_NOT_CONNECTED);
            return FALSE;
        }
        const BYTE* p = static_cast<const BYTE*>(in);
        device->controls.push_back({code, std::vector<BYTE>(p, p + (p ? inSize : 0)), outSize});
        std::vector<BYTE> answer;
        switch (code) {
            case IOCTL_USBPRINT_VENDOR_GET_COMMAND:
                if (!device->queuedReplies.empty()) {
                    answer = device->queuedReplies.front();
                    device->queuedReplies.pop_front();
                } else {
                    answer = device->reply;
                }
                break;
            case IOCTL_USBPRINT_GET_1284_ID: {
                const size_t n = device->deviceId.size() + 2;
                answer = {static_cast<BYTE>(n >> 8), static_cast<BYTE>(n & 0xFF)};
                answer.insert(answer.end(), device->deviceId.begin(), device->deviceId.end());
                break;
            }
            case IOCTL_USBPRINT_GET_LPT_STATUS:
                answer = {0x18};  // selected, no error
                break;
            case IOCTL_USBPRINT_VENDOR_SET_COMMAND:
            case IOCTL_USBPRINT_SOFT_RESET:
                break;
            default:
                SetLastError(ERROR_INVALID_FUNCTION);
                return FALSE;
        }
        const DWORD n = static_cast<DWORD>(std::min<size_t>(answer.size(), out ? outSize : 0));
        if (n) std::memcpy(out, answer.data(), n);
        if (returned) *returned = n;
        return TRUE;
    }
};

bool StartsWithNoCase(const WCHAR* s, const WCHAR* prefix) { return wcsnicmp16(s, prefix, wcslen16(prefix)) == 0; }

// CreateFileW's route for device paths.
bool OpenDevice(LPCWSTR name, DWORD access, DWORD, DWORD disposition, HANDLE* out) {
    if (!StartsWithNoCase(name, u"\\\\?\\usb#") && !StartsWithNoCase(name, u"\\\\.\\usb#")) return false;
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    UsbPrinterDevice* device = nullptr;
    for (const auto& d : g_devices)
        if (wcsicmp16(d->devicePath.c_str() + 4, name + 4) == 0) device = d.get();
    *out = INVALID_HANDLE_VALUE;
    if (!device) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return true;
    }
    if (disposition != OPEN_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return true;
    }
    if (device->openError) {
        SetLastError(device->openError);
        return true;
    }
    ++device->opens;
    ++device->openHandles;
    device->openAccess.push_back(access);
    *out = Handle_Register(new DeviceHandle(device));
    return true;
}

const bool g_routed = (Files_SetDeviceOpener(&OpenDevice), true);

}  // namespace

UsbPrinterDevice* UsbPrinter_Attach(const std::u16string& serial, DWORD portNumber) {
    (void)g_routed;
    auto device = std::make_unique<UsbPrinterDevice>();
    const std::u16string vidPid = u"vid_3f2a&pid_0740";
    device->devicePath = u"\\\\?\\usb#" + vidPid + u"#" + serial + u"#" + Guid_ToString(GUID_DEVINTERFACE_USBPRINT);
    for (char16_t& c : device->devicePath) c = towlower16(c);
    device->portNumber = portNumber;
    const std::u16string instance = u"USB\\VID_3F2A&PID_0740\\" + serial;
    if (!DeviceInterface_Add(GUID_DEVINTERFACE_USBPRINT, device->devicePath, instance, true)) return nullptr;
    {
        SystemRights rights;
        HKEY h;
        const std::u16string key = DeviceInterface_Key(GUID_DEVINTERFACE_USBPRINT, device->devicePath) +
                                   u"\\#\\Device Parameters";
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr))
            return nullptr;
        RegSetValueExW(h, u"Port Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&portNumber), 4);
        const std::u16string base = u"USB";
        RegSetValueExW(h, u"Base Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(base.c_str()),
                       static_cast<DWORD>((base.size() + 1) * 2));
        RegCloseKey(h);
    }
    WCHAR port[16];
    swprintf16(port, 16, u"USB%03u", portNumber);
    Spooler_AddPort(port, kUsbPortMonitor);
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_devices.push_back(std::move(device));
    return g_devices.back().get();
}

UsbPrinterDevice* UsbPrinter_Find(const std::u16string& devicePath) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    for (const auto& d : g_devices)
        if (wcsicmp16(d->devicePath.c_str(), devicePath.c_str()) == 0) return d.get();
    return nullptr;
}

void UsbPrinter_DetachAll() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    for (auto& d : g_devices) {
        DeviceInterface_SetPresent(GUID_DEVINTERFACE_USBPRINT, d->devicePath, false);
        if (d->openHandles) g_unplugged.push_back(std::move(d));
    }
    g_devices.clear();
}

}  // namespace winsim

using namespace winsim;

extern "C" {

BOOL DeviceIoControl(HANDLE h, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned,
                     LPOVERLAPPED) {
    if (returned) *returned = 0;
    HandleObject* obj = Handle_Lookup(h);
    if (auto* device = dynamic_cast<DeviceHandle*>(obj)) return device->Control(code, in, inSize, out, outSize, returned);
    SetLastError(obj ? ERROR_INVALID_FUNCTION : ERROR_INVALID_HANDLE);
    return FALSE;
}

}  // extern "C"
