#include "devinterface.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "../base/text.h"
#include "../base/winerror.h"
#include "../kernel/kernel.h"
#include "../registry/internal.h"
#include "../registry/registry.h"

// SetupAPI's own error for a detail record of the wrong size.
#ifndef ERROR_INVALID_USER_BUFFER
#define ERROR_INVALID_USER_BUFFER 1784L
#endif

namespace winsim {
namespace {

const std::u16string kDeviceClasses = u"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses";

struct Interface {
    GUID cls;
    std::u16string path;
};
struct DeviceInfoList {
    std::vector<Interface> interfaces;
};

std::mutex g_mutex;
std::map<HDEVINFO, std::unique_ptr<DeviceInfoList>> g_lists;

DeviceInfoList* Find(HDEVINFO h) {
    auto it = g_lists.find(h);
    return it == g_lists.end() ? nullptr : it->second.get();
}

std::vector<std::u16string> SubKeys(const std::u16string& key) {
    std::vector<std::u16string> out;
    HKEY h;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h)) return out;
    WCHAR name[512];
    for (DWORD i = 0;; ++i) {
        DWORD cch = 512;
        if (RegEnumKeyExW(h, i, name, &cch, nullptr, nullptr, nullptr, nullptr)) break;
        out.emplace_back(name, cch);
    }
    RegCloseKey(h);
    return out;
}

bool ReadValue(const std::u16string& key, const char16_t* name, std::vector<BYTE>& out, DWORD& type) {
    HKEY h;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h)) return false;
    DWORD cb = 0;
    bool ok = RegQueryValueExW(h, name, nullptr, &type, nullptr, &cb) == ERROR_SUCCESS;
    if (ok) {
        out.resize(cb);
        ok = RegQueryValueExW(h, name, nullptr, &type, out.data(), &cb) == ERROR_SUCCESS;
        out.resize(cb);
    }
    RegCloseKey(h);
    return ok;
}

bool WriteValue(const std::u16string& key, const char16_t* name, DWORD type, const void* data, DWORD cb) {
    HKEY h;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr))
        return false;
    bool ok = RegSetValueExW(h, name, 0, type, static_cast<const BYTE*>(data), cb) == ERROR_SUCCESS;
    RegCloseKey(h);
    return ok;
}

bool ParseGuid(const std::u16string& text, GUID& out) {
    std::string s = Narrow(text);
    unsigned d1, d2, d3, b[8];
    if (s.size() != 38 || std::sscanf(s.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &d1, &d2, &d3, &b[0], &b[1],
                                      &b[2], &b[3], &b[4], &b[5], &b[6], &b[7]) != 11)
        return false;
    out.Data1 = d1;
    out.Data2 = static_cast<WORD>(d2);
    out.Data3 = static_cast<WORD>(d3);
    for (int i = 0; i < 8; ++i) out.Data4[i] = static_cast<BYTE>(b[i]);
    return true;
}

// The interfaces of one class key, in the registry's order.
void Collect(const GUID& cls, const std::u16string& classKey, bool presentOnly, std::vector<Interface>& out) {
    for (const std::u16string& sub : SubKeys(classKey)) {
        const std::u16string key = classKey + u"\\" + sub;
        std::vector<BYTE> data;
        DWORD type = 0;
        if (!ReadValue(key + u"\\#", u"SymbolicLink", data, type) || type != REG_SZ || data.size() < 2) continue;
        std::u16string path(reinterpret_cast<const char16_t*>(data.data()), data.size() / 2);
        while (!path.empty() && path.back() == 0) path.pop_back();
        if (presentOnly) {
            DWORD linked = 0;
            if (!ReadValue(key + u"\\#\\Control", u"Linked", data, type) || type != REG_DWORD || data.size() != 4)
                continue;
            std::memcpy(&linked, data.data(), 4);
            if (linked != 1) continue;
        }
        out.push_back({cls, path});
    }
}

}  // namespace

std::u16string Guid_ToString(const GUID& g) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return Widen(buf);
}

std::u16string DeviceInterface_Key(const GUID& cls, const std::u16string& devicePath) {
    std::u16string name = devicePath;
    for (char16_t& c : name)
        if (c == u'\\') c = u'#';
    return kDeviceClasses + u"\\" + Guid_ToString(cls) + u"\\" + name;
}

bool DeviceInterface_Add(const GUID& cls, const std::u16string& devicePath, const std::u16string& instanceId,
                         bool present) {
    if (devicePath.empty()) return false;
    SystemRights rights;
    const std::u16string key = DeviceInterface_Key(cls, devicePath);
    const DWORD linked = present ? 1 : 0;
    return WriteValue(key, u"DeviceInstance", REG_SZ, instanceId.c_str(),
                      static_cast<DWORD>((instanceId.size() + 1) * 2)) &&
           WriteValue(key + u"\\#", u"SymbolicLink", REG_SZ, devicePath.c_str(),
                      static_cast<DWORD>((devicePath.size() + 1) * 2)) &&
           WriteValue(key + u"\\#\\Control", u"Linked", REG_DWORD, &linked, 4);
}

bool DeviceInterface_SetPresent(const GUID& cls, const std::u16string& devicePath, bool present) {
    SystemRights rights;
    const DWORD linked = present ? 1 : 0;
    return WriteValue(DeviceInterface_Key(cls, devicePath) + u"\\#\\Control", u"Linked", REG_DWORD, &linked, 4);
}

size_t SetupDi_OpenListCount() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_lists.size();
}

}  // namespace winsim

using namespace winsim;

extern "C" {

HDEVINFO SetupDiGetClassDevsW(const GUID* cls, LPCWSTR, HWND, DWORD flags) {
    if (!(flags & DIGCF_DEVICEINTERFACE) || (!cls && !(flags & DIGCF_ALLCLASSES))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    auto list = std::make_unique<DeviceInfoList>();
    const bool presentOnly = flags & DIGCF_PRESENT;
    if (flags & DIGCF_ALLCLASSES) {
        for (const std::u16string& sub : SubKeys(kDeviceClasses)) {
            GUID g{};
            if (ParseGuid(sub, g)) Collect(g, kDeviceClasses + u"\\" + sub, presentOnly, list->interfaces);
        }
    } else {
        Collect(*cls, kDeviceClasses + u"\\" + Guid_ToString(*cls), presentOnly, list->interfaces);
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    HDEVINFO h = list.get();
    g_lists[h] = std::move(list);
    SetLastError(ERROR_SUCCESS);
    return h;
}

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA, const GUID* cls, DWORD index,
                                 PSP_DEVICE_INTERFACE_DATA data) {
    std::lock_guard<std::mutex> lock(g_mutex);
    DeviceInfoList* list = Find(set);
    if (!list) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!cls || !data || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD seen = 0;
    for (size_t i = 0; i < list->interfaces.size(); ++i) {
        if (!(list->interfaces[i].cls == *cls)) continue;
        if (seen++ != index) continue;
        data->InterfaceClassGuid = *cls;
        data->Flags = SPINT_ACTIVE;
        data->Reserved = i;
        return TRUE;
    }
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
}

BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD size, PDWORD required,
                                      PSP_DEVINFO_DATA) {
    std::lock_guard<std::mutex> lock(g_mutex);
    DeviceInfoList* list = Find(set);
    if (!list) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!data || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA) || data->Reserved >= list->interfaces.size()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::u16string& path = list->interfaces[data->Reserved].path;
    const DWORD need = static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) +
                                          (path.size() + 1) * sizeof(WCHAR));
    if (required) *required = need;
    if (detail && detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    if (!detail || size < need) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(detail->DevicePath, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
    return TRUE;
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_lists.erase(set)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

}  // extern "C"
