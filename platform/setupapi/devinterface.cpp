/*
 * Simulates SetupAPI device-information lists over the registry, with device instances under the
 * Enum key and interface registrations under DeviceClasses. SetupDiGetClassDevsW reads the
 * registry once into a DeviceInfoList, stores it in g_lists and hands out the list's own address
 * as the HDEVINFO. The enumeration calls write an index into each structure's Reserved field, and
 * later calls use that index to find the entry again, until SetupDiDestroyDeviceInfoList frees the
 * list. The winsim helpers write the same registry values that the list builder reads. g_mutex
 * guards the lists and the injected failures, and a second mutex guards the device-node numbers.
 */
#include "devinterface.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "../base/text.h"
#include "../base/winerror.h"
#include "../kernel/kernel.h"
#include "../ole/objbase.h"
#include "../registry/internal.h"
#include "../registry/registry.h"
#include "devlist.h"

namespace winsim {
namespace {

// Each interface class is a subkey named by its braced GUID text, with one subkey per interface
// below it whose name is the device path with every backslash turned into '#'.
const std::u16string kDeviceClasses = u"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses";
// Device instances sit three levels deep, as Enum\enumerator\device\instance, and DeviceInstances
// walks them in that shape.
const std::u16string kEnum = u"SYSTEM\\CurrentControlSet\\Enum";

// One row per interface in a list; the Reserved field of SP_DEVICE_INTERFACE_DATA is an index into
// interfaces, and device is an index into devices.
struct Interface {
    GUID cls;
    std::u16string path;
    size_t device;  // index into the list's devices
};
// cls stays all zero when the instance has no ClassGUID value, or one that does not parse.
struct Device {
    std::u16string instanceId;
    GUID cls{};
};
// A snapshot taken when the list is built; later registry changes do not reach it.
struct DeviceInfoList {
    std::vector<Device> devices;
    std::vector<Interface> interfaces;
    // Instance ids match without regard to case, so two interfaces of one device share an entry
    // and the first class recorded is kept; "USB\V\1" and "usb\v\1" get the same index.
    size_t AddDevice(const std::u16string& id, const GUID& cls) {
        for (size_t i = 0; i < devices.size(); ++i)
            if (wcsicmp16(devices[i].instanceId.c_str(), id.c_str()) == 0) return i;
        devices.push_back({id, cls});
        return devices.size() - 1;
    }
};

// The first skip matching calls pass, then the next times calls fail with error, and the rule is
// then dropped.
struct FailureRule {
    std::string call;
    unsigned skip;
    DWORD error;
    unsigned times;
};

std::mutex g_mutex;
// Owns every open list; each key is the address of the list it maps to.
std::map<HDEVINFO, std::unique_ptr<DeviceInfoList>> g_lists;
struct PropertyFailure {
    std::u16string instanceId;
    bool write;
    DWORD error;
};
// Not consumed on use: a rule fails every matching get or set until SetupDi_ClearFailures.
std::vector<PropertyFailure> g_propertyFailures;
std::vector<FailureRule> g_failures;
// Device nodes: the instance ids seen so far (upper-cased), numbered from 1.
std::mutex g_devNodeMutex;
// Device node N is stored at index N-1; the table never shrinks, so a number keeps naming the same
// id for the life of the process.
std::vector<std::u16string> g_devNodes;

// The caller must hold g_mutex.
DeviceInfoList* Find(HDEVINFO h) {
    auto it = g_lists.find(h);
    return it == g_lists.end() ? nullptr : it->second.get();
}

// True (and the last error set) when an injected failure takes this call.
bool InjectedFailure(const char* call) {
    // Only the first rule with this call name counts, and a rule still skipping lets the call
    // through. For example, skip 1 and times 2 let the first call pass, fail the second and third,
    // and let the fourth pass.
    std::lock_guard<std::mutex> lock(g_mutex);
    for (auto it = g_failures.begin(); it != g_failures.end(); ++it) {
        if (it->call != call) continue;
        if (it->skip) {
            --it->skip;
            return false;
        }
        const DWORD error = it->error;
        // The erase is safe because the loop returns right after it without using the iterator
        // again.
        if (--it->times == 0) g_failures.erase(it);
        SetLastError(error);
        return true;
    }
    return false;
}

// Asks for the size first, then for the data, and trims the buffer to the byte count of the second
// read; a missing key or value gives false.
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

bool ReadText(const std::u16string& key, const char16_t* name, std::u16string& out) {
    std::vector<BYTE> data;
    DWORD type = 0;
    if (!ReadValue(key, name, data, type) || type != REG_SZ) return false;
    // An odd byte count drops the last byte, and the stored terminator is stripped below so it
    // does not end up in the text.
    out.assign(reinterpret_cast<const char16_t*>(data.data()), data.size() / 2);
    while (!out.empty() && out.back() == 0) out.pop_back();
    return true;
}

// True only for a 4-byte REG_DWORD equal to 1; a missing value or any other value reads as false.
bool ReadFlag(const std::u16string& key, const char16_t* name) {
    std::vector<BYTE> data;
    DWORD type = 0, value = 0;
    if (!ReadValue(key, name, data, type) || type != REG_DWORD || data.size() != 4) return false;
    std::memcpy(&value, data.data(), 4);
    return value == 1;
}

bool WriteValue(const std::u16string& key, const char16_t* name, DWORD type, const void* data, DWORD cb) {
    HKEY h;
    // Creates any missing keys along the path.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr))
        return false;
    bool ok = RegSetValueExW(h, name, 0, type, static_cast<const BYTE*>(data), cb) == ERROR_SUCCESS;
    RegCloseKey(h);
    return ok;
}

bool WriteText(const std::u16string& key, const char16_t* name, const std::u16string& text) {
    // The size counts the terminator, so "ab" is written as 6 bytes.
    return WriteValue(key, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * 2));
}

bool ParseGuid(const std::u16string& text, GUID& out) { return GuidFromText(text, out); }

// The setup class of a registered device (all zero when unknown).
GUID DeviceClass(const std::u16string& instanceId) {
    GUID g{};
    std::u16string text;
    if (ReadText(kEnum + u"\\" + instanceId, u"ClassGUID", text)) ParseGuid(text, g);
    return g;
}

// The interfaces of one class key, in the registry's order, each with its
// device; `onlyDevice` limits them to one instance id.
void Collect(const GUID& cls, const std::u16string& classKey, bool presentOnly, const char16_t* onlyDevice,
             DeviceInfoList& list) {
    // Each subkey is one interface; those without a SymbolicLink or a DeviceInstance, or with
    // either one empty, are skipped.
    for (const std::u16string& sub : Registry_SubKeys(classKey)) {
        const std::u16string key = classKey + u"\\" + sub;
        std::u16string path, instance;
        if (!ReadText(key + u"\\#", u"SymbolicLink", path) || path.empty()) continue;
        if (!ReadText(key, u"DeviceInstance", instance) || instance.empty()) continue;
        if (onlyDevice && wcsicmp16(onlyDevice, instance.c_str()) != 0) continue;
        // Presence is the Linked value under #\Control being 1, the value DeviceInterface_Add and
        // DeviceInterface_SetPresent write.
        if (presentOnly && !ReadFlag(key + u"\\#\\Control", u"Linked")) continue;
        // The device entry gets its setup class from Enum, which is not the interface class cls.
        const size_t device = list.AddDevice(instance, DeviceClass(instance));
        list.interfaces.push_back({cls, path, device});
    }
}

// Every registered device instance id (enumerator\device\instance), in the
// registry's order, below the enumerator when one is given.
std::vector<std::u16string> DeviceInstances(const char16_t* enumerator) {
    std::vector<std::u16string> out;
    // An enumerator text "ENUM\\DEVICE" names every instance of that device.
    const std::u16string text = enumerator ? enumerator : u"";
    const size_t slash = text.find(u'\\');
    const std::u16string wantEnum = text.substr(0, slash);
    const std::u16string wantDevice = slash == std::u16string::npos ? u"" : text.substr(slash + 1);
    for (const std::u16string& e : Registry_SubKeys(kEnum)) {
        if (enumerator && wcsicmp16(wantEnum.c_str(), e.c_str()) != 0) continue;
        for (const std::u16string& d : Registry_SubKeys(kEnum + u"\\" + e)) {
            if (slash != std::u16string::npos && wcsicmp16(wantDevice.c_str(), d.c_str()) != 0) continue;
            for (const std::u16string& i : Registry_SubKeys(kEnum + u"\\" + e + u"\\" + d)) out.push_back(e + u"\\" + d + u"\\" + i);
        }
    }
    return out;
}

}  // namespace

std::u16string Guid_ToString(const GUID& g) {
    char buf[40];
    // The braced, upper-case form used for class key names; its 38 characters and the terminator
    // fit in buf.
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return Widen(buf);
}

// For example, the path \\?\X becomes the key name ##?#X below the class key.
std::u16string DeviceInterface_Key(const GUID& cls, const std::u16string& devicePath) {
    std::u16string name = devicePath;
    for (char16_t& c : name)
        if (c == u'\\') c = u'#';
    return kDeviceClasses + u"\\" + Guid_ToString(cls) + u"\\" + name;
}

bool DeviceInterface_Add(const GUID& cls, const std::u16string& devicePath, const std::u16string& instanceId,
                         bool present) {
    // Collect skips interfaces with an empty path or instance, so they are refused here.
    if (devicePath.empty() || instanceId.empty()) return false;
    SystemRights rights;
    const std::u16string key = DeviceInterface_Key(cls, devicePath);
    const DWORD linked = present ? 1 : 0;
    // Writes the three values Collect reads. The chain stops at the first failed write and leaves
    // the earlier values in place.
    return WriteText(key, u"DeviceInstance", instanceId) && WriteText(key + u"\\#", u"SymbolicLink", devicePath) &&
           WriteValue(key + u"\\#\\Control", u"Linked", REG_DWORD, &linked, 4);
}

// Rewrites only Linked and creates the key if the interface was never added.
bool DeviceInterface_SetPresent(const GUID& cls, const std::u16string& devicePath, bool present) {
    SystemRights rights;
    const DWORD linked = present ? 1 : 0;
    return WriteValue(DeviceInterface_Key(cls, devicePath) + u"\\#\\Control", u"Linked", REG_DWORD, &linked, 4);
}

bool Device_Add(const std::u16string& instanceId, const std::vector<std::u16string>& hardwareIds,
                const GUID& classGuid, const std::u16string& className, const std::u16string& description,
                bool present) {
    // enumerator\device\instance, none of the three empty.
    const size_t a = instanceId.find(u'\\');
    // "A\B\C" passes; "\B\C", "A\\C", "A\B\" and "A\B\C\D" are refused by the checks below.
    const size_t b = a == std::u16string::npos ? a : instanceId.find(u'\\', a + 1);
    if (a == 0 || b == std::u16string::npos || b == a + 1 || b + 1 >= instanceId.size() ||
        instanceId.find(u'\\', b + 1) != std::u16string::npos)
        return false;
    SystemRights rights;
    const std::u16string key = kEnum + u"\\" + instanceId;
    std::u16string multi;
    // Each id ends with its own NUL and a final NUL closes the list: {"X","Y"} becomes X\0Y\0\0, 5
    // characters or 10 bytes, and an empty list becomes a single NUL.
    for (const std::u16string& id : hardwareIds) multi += id + u'\0';
    multi += u'\0';
    // ConfigFlags is reset to 0 on every Device_Add, and Present is the value that DIGCF_PRESENT
    // filters on.
    const DWORD flag = present ? 1 : 0, kNoFlags = 0;
    return WriteValue(key, u"HardwareID", REG_MULTI_SZ, multi.c_str(), static_cast<DWORD>(multi.size() * 2)) &&
           WriteText(key, u"ClassGUID", Guid_ToString(classGuid)) && WriteText(key, u"Class", className) &&
           WriteText(key, u"DeviceDesc", description) && WriteValue(key, u"ConfigFlags", REG_DWORD, &kNoFlags, 4) &&
           WriteValue(key + u"\\Control", u"Present", REG_DWORD, &flag, 4);
}

bool Device_SetPresent(const std::u16string& instanceId, bool present) {
    SystemRights rights;
    const DWORD flag = present ? 1 : 0;
    return WriteValue(kEnum + u"\\" + instanceId + u"\\Control", u"Present", REG_DWORD, &flag, 4);
}

size_t SetupDi_OpenListCount() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_lists.size();
}

void SetupDi_InjectFailure(const std::string& call, unsigned skip, DWORD error, unsigned times) {
    // A rule with times 0 is ignored.
    if (!times) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_failures.push_back({call, skip, error, times});
}

void SetupDi_ClearFailures() {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Clears both the per-call rules and the per-device property rules.
    g_failures.clear();
    g_propertyFailures.clear();
}

void Device_InjectPropertyFailure(const std::u16string& instanceId, bool write, DWORD error) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_propertyFailures.push_back({instanceId, write, error});
}

DWORD Device_DevNode(const std::u16string& instanceId) {
    std::lock_guard<std::mutex> lock(g_devNodeMutex);
    // Upper-casing makes the numbering case-insensitive; the first call for an id assigns the next
    // number, starting at 1.
    const std::u16string upper = ToUpper(instanceId);
    for (size_t i = 0; i < g_devNodes.size(); ++i)
        if (g_devNodes[i] == upper) return static_cast<DWORD>(i + 1);
    g_devNodes.push_back(upper);
    return static_cast<DWORD>(g_devNodes.size());
}

std::u16string Device_OfDevNode(DWORD devNode) {
    std::u16string upper;
    {
        std::lock_guard<std::mutex> lock(g_devNodeMutex);
        // 0 and numbers never handed out give an empty string.
        if (devNode == 0 || devNode > g_devNodes.size()) return u"";
        upper = g_devNodes[devNode - 1];
    }
    // The id as registered (the table keeps it upper-cased).
    for (const std::u16string& id : DeviceInstances(nullptr))
        if (ToUpper(id) == upper) return id;
    return upper;
}

// With data null only the handle is checked. A wrong cbSize gives ERROR_INVALID_USER_BUFFER, and
// an index past the list gives ERROR_INVALID_PARAMETER.
bool DeviceList_Entry(HDEVINFO set, PSP_DEVINFO_DATA data, std::u16string* instanceId, DWORD* error) {
    std::lock_guard<std::mutex> lock(g_mutex);
    DeviceInfoList* list = Find(set);
    *error = ERROR_SUCCESS;
    if (!list) *error = ERROR_INVALID_HANDLE;
    else if (data && (data->cbSize != sizeof(SP_DEVINFO_DATA) || data->Reserved >= list->devices.size()))
        *error = data->cbSize != sizeof(SP_DEVINFO_DATA) ? ERROR_INVALID_USER_BUFFER : ERROR_INVALID_PARAMETER;
    else if (data && instanceId) *instanceId = list->devices[data->Reserved].instanceId;
    return *error == ERROR_SUCCESS;
}

bool SetupDi_TakeInjectedFailure(const char* call) { return InjectedFailure(call); }

// 0 when the value is missing or is not a 4-byte DWORD, so an absent value reads the same as no
// flags.
DWORD Device_ConfigFlags(const std::u16string& instanceId) {
    std::vector<BYTE> data;
    DWORD type = 0, value = 0;
    if (ReadValue(kEnum + u"\\" + instanceId, u"ConfigFlags", data, type) && type == REG_DWORD && data.size() == 4)
        std::memcpy(&value, data.data(), 4);
    return value;
}

}  // namespace winsim

using namespace winsim;

extern "C" {

HDEVINFO SetupDiGetClassDevsW(const GUID* cls, LPCWSTR enumerator, HWND, DWORD flags) {
    if (InjectedFailure("SetupDiGetClassDevsW")) return INVALID_HANDLE_VALUE;
    // cls may be null only together with DIGCF_ALLCLASSES.
    if (!cls && !(flags & DIGCF_ALLCLASSES)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // An empty enumerator counts as none.
    if (enumerator && !*enumerator) enumerator = nullptr;
    auto list = std::make_unique<DeviceInfoList>();
    const bool presentOnly = flags & DIGCF_PRESENT;
    // In interface mode the enumerator goes to Collect as onlyDevice, so it must equal a full
    // instance id; it is not used as an enumerator prefix.
    if (flags & DIGCF_DEVICEINTERFACE) {
        if (flags & DIGCF_ALLCLASSES) {
            for (const std::u16string& sub : Registry_SubKeys(kDeviceClasses)) {
                GUID g{};
                if (ParseGuid(sub, g)) Collect(g, kDeviceClasses + u"\\" + sub, presentOnly, enumerator, *list);
            }
        } else {
            Collect(*cls, kDeviceClasses + u"\\" + Guid_ToString(*cls), presentOnly, enumerator, *list);
        }
    } else {
        for (const std::u16string& id : DeviceInstances(enumerator)) {
            const GUID g = DeviceClass(id);
            // In device mode the filter compares the device's setup class.
            if (!(flags & DIGCF_ALLCLASSES) && !(g == *cls)) continue;
            if (presentOnly && !ReadFlag(kEnum + u"\\" + id + u"\\Control", u"Present")) continue;
            list->AddDevice(id, g);
        }
    }
    // The registry is read without the lock; only the insertion is guarded.
    std::lock_guard<std::mutex> lock(g_mutex);
    // The address stays valid as a handle because the unique_ptr keeps the heap object in place
    // when it moves into the map.
    HDEVINFO h = list.get();
    g_lists[h] = std::move(list);
    SetLastError(ERROR_SUCCESS);
    return h;
}

// Callers step index up from 0 until ERROR_NO_MORE_ITEMS. Device_DevNode takes its own mutex while
// g_mutex is held, and no code takes the two in the other order.
BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA data) {
    if (InjectedFailure("SetupDiEnumDeviceInfo")) return FALSE;
    std::lock_guard<std::mutex> lock(g_mutex);
    DeviceInfoList* list = Find(set);
    if (!list) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!data || data->cbSize != sizeof(SP_DEVINFO_DATA)) {
        SetLastError(data ? ERROR_INVALID_USER_BUFFER : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (index >= list->devices.size()) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    data->ClassGuid = list->devices[index].cls;
    data->DevInst = Device_DevNode(list->devices[index].instanceId);
    data->Reserved = index;
    return TRUE;
}

BOOL SetupDiGetDeviceInstanceIdW(HDEVINFO set, PSP_DEVINFO_DATA data, PWSTR out, DWORD size, PDWORD required) {
    if (InjectedFailure("SetupDiGetDeviceInstanceIdW")) return FALSE;
    std::lock_guard<std::mutex> lock(g_mutex);
    DeviceInfoList* list = Find(set);
    if (!list) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!data || data->cbSize != sizeof(SP_DEVINFO_DATA) || data->Reserved >= list->devices.size()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::u16string& id = list->devices[data->Reserved].instanceId;
    // Counted in characters with the terminator: "A\B\C" needs 6. required is set before the
    // buffer check, so a first call with no buffer learns the size.
    const DWORD need = static_cast<DWORD>(id.size() + 1);
    if (required) *required = need;
    if (!out || size < need) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(out, id.c_str(), need * sizeof(WCHAR));
    return TRUE;
}

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA device, const GUID* cls, DWORD index,
                                 PSP_DEVICE_INTERFACE_DATA data) {
    if (InjectedFailure("SetupDiEnumDeviceInterfaces")) return FALSE;
    std::lock_guard<std::mutex> lock(g_mutex);
    DeviceInfoList* list = Find(set);
    if (!list) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!cls || !data || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA) ||
        (device && (device->cbSize != sizeof(SP_DEVINFO_DATA) || device->Reserved >= list->devices.size()))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // index counts only the matching interfaces: with classes [c1, c2, c1] and cls c1, index 1
    // yields Reserved 2.
    DWORD seen = 0;
    for (size_t i = 0; i < list->interfaces.size(); ++i) {
        const Interface& itf = list->interfaces[i];
        if (!(itf.cls == *cls) || (device && itf.device != device->Reserved)) continue;
        if (seen++ != index) continue;
        data->InterfaceClassGuid = *cls;
        // Reported as active whatever the Linked value, even for a list built without
        // DIGCF_PRESENT.
        data->Flags = SPINT_ACTIVE;
        data->Reserved = i;
        return TRUE;
    }
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
}

BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD size, PDWORD required,
                                      PSP_DEVINFO_DATA device) {
    if (InjectedFailure("SetupDiGetDeviceInterfaceDetailW")) return FALSE;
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
    const Interface& itf = list->interfaces[data->Reserved];
    // Bytes up to DevicePath plus the path in WCHARs with its terminator; a 10-character path adds
    // 22 bytes.
    const DWORD need = static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) +
                                          (itf.path.size() + 1) * sizeof(WCHAR));
    if (required) *required = need;
    // Checked after required is filled, so a sizing call with a null detail still gets the size.
    if (detail && detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    if (!detail || size < need) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // The device entry is filled in before the path is copied; a wrong cbSize here fails only
    // after required is set.
    if (device) {
        if (device->cbSize != sizeof(SP_DEVINFO_DATA)) {
            SetLastError(ERROR_INVALID_USER_BUFFER);
            return FALSE;
        }
        device->ClassGuid = list->devices[itf.device].cls;
        device->DevInst = Device_DevNode(list->devices[itf.device].instanceId);
        device->Reserved = itf.device;
    }
    std::memcpy(detail->DevicePath, itf.path.c_str(), (itf.path.size() + 1) * sizeof(WCHAR));
    return TRUE;
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Frees the list; calls that still pass the handle fail with ERROR_INVALID_HANDLE because it
    // is no longer in the map.
    if (!g_lists.erase(set)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

// The device of a list entry, or nullptr with the error set.
static const Device* ListDevice(HDEVINFO set, PSP_DEVINFO_DATA data) {
    // The caller must hold g_mutex; the pointer is valid only while the lock is held, so callers
    // copy the instance id before they unlock.
    DeviceInfoList* list = Find(set);
    if (!list) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!data || data->cbSize != sizeof(SP_DEVINFO_DATA) || data->Reserved >= list->devices.size()) {
        SetLastError(data && data->cbSize != sizeof(SP_DEVINFO_DATA) ? ERROR_INVALID_USER_BUFFER : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return &list->devices[data->Reserved];
}

// True (error set) when a property failure was injected for the device.
static bool PropertyFails(const std::u16string& id, bool write) {
    // The caller must hold g_mutex; the first matching rule sets the error.
    for (const PropertyFailure& f : g_propertyFailures) {
        if (f.write == write && wcsicmp16(f.instanceId.c_str(), id.c_str()) == 0) {
            SetLastError(f.error);
            return true;
        }
    }
    return false;
}

BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO set, PSP_DEVINFO_DATA data, DWORD property, PDWORD type,
                                       PBYTE buffer, DWORD size, PDWORD required) {
    std::u16string id;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        const Device* device = ListDevice(set, data);
        if (!device) return FALSE;
        if (PropertyFails(device->instanceId, false)) return FALSE;
        id = device->instanceId;
    }
    // Each supported property maps to one value under the instance's Enum key; any other property
    // is refused.
    const char16_t* name = property == SPDRP_CONFIGFLAGS ? u"ConfigFlags"
                           : property == SPDRP_HARDWAREID ? u"HardwareID"
                           : property == SPDRP_DEVICEDESC ? u"DeviceDesc"
                           : property == SPDRP_CLASS      ? u"Class"
                           : property == SPDRP_DRIVER     ? u"Driver"
                                                          : nullptr;
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    SystemRights rights;
    std::vector<BYTE> value;
    DWORD valueType = 0;
    // A missing value gives ERROR_INVALID_DATA; otherwise the raw bytes and registry type are
    // returned as stored.
    if (!ReadValue(kEnum + u"\\" + id, name, value, valueType)) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    if (type) *type = valueType;
    if (required) *required = static_cast<DWORD>(value.size());
    // A call with no buffer still gets the type and the byte count.
    if (!buffer || size < value.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(buffer, value.data(), value.size());
    return TRUE;
}

BOOL SetupDiSetDeviceRegistryPropertyW(HDEVINFO set, PSP_DEVINFO_DATA data, DWORD property, const BYTE* buffer,
                                       DWORD size) {
    std::u16string id;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        const Device* device = ListDevice(set, data);
        if (!device) return FALSE;
        // An injected failure is taken before the property and size are checked.
        if (PropertyFails(device->instanceId, true)) return FALSE;
        id = device->instanceId;
    }
    // Only ConfigFlags can be written, and only as exactly 4 bytes.
    if (property != SPDRP_CONFIGFLAGS || !buffer || size != 4) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    SystemRights rights;
    if (!WriteValue(kEnum + u"\\" + id, u"ConfigFlags", REG_DWORD, buffer, 4)) {
        // Any failed write is reported as ERROR_ACCESS_DENIED, whatever the cause.
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}

}  // extern "C"
