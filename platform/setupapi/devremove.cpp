/*
 * Removes registered devices from the registry tree under Enum, answers the device-removal,
 * install-parameter and configuration manager calls, and uninstalls published INFs. A removal
 * first takes every child whose Control "Parent" names the device. For each device it deletes the
 * driver key under Control\Class, then the interface keys under DeviceClasses, then its own Enum
 * key, pruning parents left empty. Successful removals, and every CM_Locate_DevNodeW and
 * CM_Reenumerate_DevNode call, go to a mutex-guarded log that Device_Calls copies and
 * Device_ClearCalls empties. Calls taking a list entry resolve it through DeviceList_Entry, and
 * the registration at the end makes newdev.dll and setupapi.dll entry points bindable at run time.
 */
#include "devremove.h"

#include <cstring>
#include <mutex>

#include "../base/text.h"
#include "../base/winerror.h"
#include "../files/files.h"
#include "../kernel/kernel.h"
#include "../machine/internal.h"
#include "../machine/machine.h"
#include "../registry/internal.h"
#include "../registry/registry.h"
#include "../newdev/newdev.h"
#include "devlist.h"
#include "driverstore.h"

#ifndef ERROR_DI_DO_DEFAULT
// SetupDiCallClassInstaller returns this for every DI_FUNCTION except DIF_REMOVE.
#define ERROR_DI_DO_DEFAULT 0xE000020EL
#endif

namespace winsim {
namespace {

// Key paths are relative to HKEY_LOCAL_MACHINE.
const std::u16string kEnum = u"SYSTEM\\CurrentControlSet\\Enum";
const std::u16string kDeviceClasses = u"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses";
const std::u16string kClass = u"SYSTEM\\CurrentControlSet\\Control\\Class";
const std::u16string kPackages = u"SYSTEM\\DriverDatabase\\DriverPackages";
// CM_Locate_DevNodeW hands out this id's node for a null or empty id.
const std::u16string kRoot = u"HTREE\\ROOT\\0";

std::mutex g_callsMutex;
std::vector<DeviceCall> g_calls;

void Record(const char* call, const std::u16string& id, ULONG flags) {
    std::lock_guard<std::mutex> lock(g_callsMutex);
    g_calls.push_back({call, id, flags});
}

// Returns "" when the key or value is missing or the value is not REG_SZ or REG_EXPAND_SZ. The
// size passed is two bytes short of the buffer, so a value that fills it still ends with the
// zeroed last character.
std::u16string Text(const std::u16string& key, const char16_t* name) {
    HKEY h;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h)) return u"";
    WCHAR buf[1024] = {};
    DWORD cb = sizeof(buf) - 2, type = 0;
    std::u16string out;
    if (RegQueryValueExW(h, name, nullptr, &type, reinterpret_cast<LPBYTE>(buf), &cb) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ))
        out = buf;
    RegCloseKey(h);
    return out;
}

// Any value that is not a REG_DWORD reads as 0.
DWORD Flag(const std::u16string& key, const char16_t* name) {
    HKEY h;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h)) return 0;
    DWORD value = 0, cb = 4, type = 0;
    if (RegQueryValueExW(h, name, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &cb) || type != REG_DWORD) value = 0;
    RegCloseKey(h);
    return value;
}

// The registered instance ids (enumerator\device\instance).
std::vector<std::u16string> AllDevices() {
    std::vector<std::u16string> out;
    for (const std::u16string& e : Registry_SubKeys(kEnum))
        for (const std::u16string& d : Registry_SubKeys(kEnum + u"\\" + e))
            for (const std::u16string& i : Registry_SubKeys(kEnum + u"\\" + e + u"\\" + d)) out.push_back(e + u"\\" + d + u"\\" + i);
    return out;
}

// The id as registered, "" when there is no such device.
std::u16string Registered(const std::u16string& id) {
    for (const std::u16string& have : AllDevices())
        if (EqualsNoCase(have, id)) return have;
    return u"";
}

// Keeps the first failed deletion's error in `error` (a key already gone
// is none).
void Note(LONG r, LONG& error) {
    if (r != ERROR_SUCCESS && r != ERROR_FILE_NOT_FOUND && error == ERROR_SUCCESS) error = r;
}

// Deletes a key and every empty parent up to (not including) `stop`.
void DeleteWithEmptyParents(const std::u16string& key, const std::u16string& stop, LONG& error) {
    const LONG r = RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str());
    Note(r, error);
    // When the tree deletion fails, the parents are left alone.
    if (r != ERROR_SUCCESS) return;
    std::u16string k = key;
    while (true) {
        const size_t slash = k.rfind(u'\\');
        if (slash == std::u16string::npos) return;
        k = k.substr(0, slash);
        // Pruning stops at `stop` itself or at the first parent with other subkeys. Removing
        // Enum\USB\VID_X\SER1, the only instance, deletes Enum\USB\VID_X and then Enum\USB if both
        // are empty.
        if (k.size() <= stop.size() || !Registry_SubKeys(k).empty()) return;
        HKEY h;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, k.c_str(), 0, KEY_READ, &h)) return;
        DWORD values = 0;
        const bool empty = RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                                            nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
                           values == 0;
        RegCloseKey(h);
        // A parent that still holds values is kept.
        if (!empty) return;
        Note(RegDeleteKeyW(HKEY_LOCAL_MACHINE, k.c_str()), error);
    }
}

// Removes one device's keys: its driver key, its interfaces, then its own
// key.  A deletion that fails keeps the device's own key (the device stays
// registered) and its error in `error`.
void RemoveOne(const std::u16string& id, LONG& error) {
    // `error` may already hold a failure from another device in the tree, so only a change from
    // `before` counts as this device's failure.
    const LONG before = error;
    const std::u16string driver = Text(kEnum + u"\\" + id, u"Driver");
    // A "Driver" value containing ".." is not followed.
    if (!driver.empty() && driver.find(u"..") == std::u16string::npos)
        Note(RegDeleteTreeW(HKEY_LOCAL_MACHINE, (kClass + u"\\" + driver).c_str()), error);
    // Interfaces of every class are matched by their "DeviceInstance" value, ignoring case.
    for (const std::u16string& cls : Registry_SubKeys(kDeviceClasses))
        for (const std::u16string& itf : Registry_SubKeys(kDeviceClasses + u"\\" + cls))
            if (EqualsNoCase(Text(kDeviceClasses + u"\\" + cls + u"\\" + itf, u"DeviceInstance"), id))
                Note(RegDeleteTreeW(HKEY_LOCAL_MACHINE, (kDeviceClasses + u"\\" + cls + u"\\" + itf).c_str()), error);
    // Keeping the Enum key after a failed deletion leaves the device registered, so a later
    // removal finds it again.
    if (error != before) return;
    DeleteWithEmptyParents(kEnum + u"\\" + id, kEnum, error);
    // Only a device whose deletions all succeeded is logged.
    if (error == before) Record("remove", id, 0);
}

// Depth-first: each call rescans all devices for children and removes them before the device
// itself. A device more than 16 levels down is returned from unremoved, which also ends a "Parent"
// cycle.
void RemoveTree(const std::u16string& id, int depth, LONG& error) {
    if (depth > 16) return;
    for (const std::u16string& child : AllDevices())
        if (EqualsNoCase(Text(kEnum + u"\\" + child + u"\\Control", u"Parent"), id)) RemoveTree(child, depth + 1, error);
    RemoveOne(id, error);
}

// Both settings must be true.
bool IsAdmin() { return Machine_Settings().isAdmin && Machine_Settings().adminEnabled; }

// A null or empty name means this machine; otherwise leading backslashes are dropped and the rest
// must equal the computer name, ignoring case, so "\\HOST" matches HOST.
bool LocalMachine(LPCWSTR name) {
    if (!name || !*name) return true;
    std::u16string n = name;
    while (!n.empty() && n.front() == u'\\') n.erase(0, 1);
    WCHAR computer[64] = {};
    DWORD cch = 64;
    return GetComputerNameW(computer, &cch) && EqualsNoCase(n, computer);
}

// The device of a list entry, "" with the last error set.
std::u16string EntryDevice(HDEVINFO set, PSP_DEVINFO_DATA data) {
    std::u16string id;
    DWORD error = 0;
    // A null entry, or a failed lookup that reports error 0, ends as ERROR_INVALID_PARAMETER.
    if (!data) error = ERROR_INVALID_PARAMETER;
    else if (!DeviceList_Entry(set, data, &id, &error)) id.clear();
    if (id.empty()) SetLastError(error ? error : ERROR_INVALID_PARAMETER);
    return id;
}

// Removes the device with its children; only an administrator may.
BOOL RemoveAsAdmin(const std::u16string& id) {
    if (!IsAdmin()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // On failure, Device_Remove's own last error is left in place.
    if (!Device_Remove(id)) return FALSE;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

}  // namespace

// Both ids must be registered. The child's Control subkey is created when missing, and the stored
// "Parent" uses the parent's registered spelling, with the terminator in the byte count, so
// RemoveTree's comparison finds it.
bool Device_SetParent(const std::u16string& childId, const std::u16string& parentId) {
    SystemRights rights;
    const std::u16string child = Registered(childId), parent = Registered(parentId);
    if (child.empty() || parent.empty()) return false;
    HKEY h;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, (kEnum + u"\\" + child + u"\\Control").c_str(), 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, &h, nullptr))
        return false;
    const bool ok = RegSetValueExW(h, u"Parent", 0, REG_SZ, reinterpret_cast<const BYTE*>(parent.c_str()),
                                   static_cast<DWORD>((parent.size() + 1) * 2)) == ERROR_SUCCESS;
    RegCloseKey(h);
    return ok;
}

// An unknown id gives ERROR_NO_SUCH_DEVINST. Otherwise the first failed deletion in the tree
// becomes the last error, and devices already removed by then stay removed.
bool Device_Remove(const std::u16string& instanceId) {
    SystemRights rights;
    const std::u16string id = Registered(instanceId);
    if (id.empty()) {
        SetLastError(ERROR_NO_SUCH_DEVINST);
        return false;
    }
    LONG error = ERROR_SUCCESS;
    RemoveTree(id, 0, error);
    if (error == ERROR_SUCCESS) return true;
    SetLastError(static_cast<DWORD>(error));
    return false;
}

bool Device_Exists(const std::u16string& instanceId) {
    SystemRights rights;
    return !Registered(instanceId).empty();
}

// A copy is returned, so callers read it without holding the lock.
std::vector<DeviceCall> Device_Calls() {
    std::lock_guard<std::mutex> lock(g_callsMutex);
    return g_calls;
}

void Device_ClearCalls() {
    std::lock_guard<std::mutex> lock(g_callsMutex);
    g_calls.clear();
}

}  // namespace winsim

using namespace winsim;

extern "C" {

// Only a local machine and null `existing` and `reserved` are accepted. An injected failure of
// this call is taken before SetupDiGetClassDevsW, which can then take its own.
HDEVINFO SetupDiGetClassDevsExW(const GUID* cls, LPCWSTR enumerator, HWND parent, DWORD flags, HDEVINFO existing,
                                LPCWSTR machine, PVOID reserved) {
    if (existing || reserved) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (!LocalMachine(machine)) {
        SetLastError(ERROR_INVALID_COMPUTERNAME);
        return INVALID_HANDLE_VALUE;
    }
    if (SetupDi_TakeInjectedFailure("SetupDiGetClassDevsExW")) return INVALID_HANDLE_VALUE;
    return SetupDiGetClassDevsW(cls, enumerator, parent, flags);
}

// The list is checked before the record. A valid call reports an empty class GUID and no remote
// machine.
BOOL SetupDiGetDeviceInfoListDetailW(HDEVINFO set, PSP_DEVINFO_LIST_DETAIL_DATA_W detail) {
    DWORD error = 0;
    if (!DeviceList_Entry(set, nullptr, nullptr, &error)) {
        SetLastError(error);
        return FALSE;
    }
    if (!detail || detail->cbSize != sizeof(SP_DEVINFO_LIST_DETAIL_DATA_W)) {
        SetLastError(detail ? ERROR_INVALID_USER_BUFFER : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    detail->ClassGuid = GUID{};
    detail->RemoteMachineHandle = nullptr;
    detail->RemoteMachineName[0] = 0;
    return TRUE;
}

// The injected failure is taken first, then the entry is resolved, and only then the function is
// checked.
BOOL SetupDiCallClassInstaller(DI_FUNCTION function, HDEVINFO set, PSP_DEVINFO_DATA data) {
    if (SetupDi_TakeInjectedFailure("SetupDiCallClassInstaller")) return FALSE;
    const std::u16string id = EntryDevice(set, data);
    if (id.empty()) return FALSE;
    if (function != DIF_REMOVE) {
        SetLastError(ERROR_DI_DO_DEFAULT);
        return FALSE;
    }
    return RemoveAsAdmin(id);
}

BOOL SetupDiGetDeviceInstallParamsW(HDEVINFO set, PSP_DEVINFO_DATA data, PSP_DEVINSTALL_PARAMS_W params) {
    DWORD error = 0;
    if (!DeviceList_Entry(set, data, nullptr, &error)) {
        SetLastError(error);
        return FALSE;
    }
    if (!params || params->cbSize != sizeof(SP_DEVINSTALL_PARAMS_W)) {
        SetLastError(params ? ERROR_INVALID_USER_BUFFER : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Everything after cbSize is zeroed; cbSize keeps the caller's value.
    std::memset(reinterpret_cast<BYTE*>(params) + sizeof(DWORD), 0, sizeof *params - sizeof(DWORD));
    return TRUE;
}

CONFIGRET CM_Get_Device_ID_ExW(DEVINST node, PWSTR buffer, ULONG length, ULONG flags, HMACHINE machine) {
    // Checks run in this order, and the buffer is emptied only after they pass.
    if (!buffer || length == 0) return CR_INVALID_POINTER;
    if (flags) return CR_INVALID_FLAG;
    if (machine) return CR_INVALID_MACHINENAME;
    buffer[0] = 0;
    const std::u16string id = Device_OfDevNode(node);
    // A number never handed out gives CR_INVALID_DEVNODE; one whose device has since been removed
    // gives CR_NO_SUCH_DEVNODE.
    if (id.empty()) return CR_INVALID_DEVNODE;
    if (!Device_Exists(id)) return CR_NO_SUCH_DEVNODE;
    // At most `length` characters are copied. A 27-character id with length 20 copies 20
    // characters with no terminator and returns CR_BUFFER_SMALL.
    const size_t n = std::min<size_t>(id.size(), length);
    std::memcpy(buffer, id.data(), n * sizeof(WCHAR));
    if (n < length) buffer[n] = 0;
    // An id of exactly the buffer's length fits without its terminator.
    return id.size() <= length ? CR_SUCCESS : CR_BUFFER_SMALL;
}

CONFIGRET CM_Locate_DevNodeW(PDEVINST out, DEVINSTID_W id, ULONG flags) {
    const std::u16string asked = id ? std::u16string(id) : std::u16string();
    // The call is logged before any check, so rejected calls appear too.
    Record("CM_Locate_DevNodeW", asked, flags);
    if (!out) return CR_INVALID_POINTER;
    *out = 0;
    if (flags & ~static_cast<ULONG>(CM_LOCATE_DEVNODE_PHANTOM | CM_LOCATE_DEVNODE_CANCELREMOVE |
                                    CM_LOCATE_DEVNODE_NOVALIDATION))
        return CR_INVALID_FLAG;
    if (asked.empty()) {
        *out = Device_DevNode(kRoot);
        return CR_SUCCESS;
    }
    SystemRights rights;
    const std::u16string have = Registered(asked);
    if (have.empty()) return CR_NO_SUCH_DEVNODE;
    // Without CM_LOCATE_DEVNODE_PHANTOM, only a device whose Control "Present" is a REG_DWORD
    // equal to 1 is found.
    if (!(flags & CM_LOCATE_DEVNODE_PHANTOM) && Flag(kEnum + u"\\" + have + u"\\Control", u"Present") != 1)
        return CR_NO_SUCH_DEVNODE;
    *out = Device_DevNode(have);
    return CR_SUCCESS;
}

// After the log entry and the checks, a known node with valid flags succeeds without any further
// work.
CONFIGRET CM_Reenumerate_DevNode(DEVINST node, ULONG flags) {
    const std::u16string id = Device_OfDevNode(node);
    Record("CM_Reenumerate_DevNode", id, flags);
    if (id.empty()) return CR_INVALID_DEVNODE;
    if (flags & ~static_cast<ULONG>(CM_REENUMERATE_SYNCHRONOUS | CM_REENUMERATE_RETRY_INSTALLATION |
                                    CM_REENUMERATE_ASYNCHRONOUS))
        return CR_INVALID_FLAG;
    return CR_SUCCESS;
}

BOOL SetupUninstallOEMInfW(PCWSTR name, DWORD flags, PVOID reserved) {
    // The name must be a bare file name in the INF folder, and only SUOI_FORCEDELETE is allowed.
    if (!name || !*name || reserved || (flags & ~static_cast<DWORD>(SUOI_FORCEDELETE)) ||
        std::u16string_view(name).find_first_of(u"\\/:") != std::u16string_view::npos) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!IsAdmin()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    SystemRights rights;
    const std::u16string store = KnownFolder_Windows() + u"\\INF\\";
    const std::u16string inf = store + name;
    if (GetFileAttributesW(inf.c_str()) == INVALID_FILE_ATTRIBUTES) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    // Without SUOI_FORCEDELETE, any driver key whose "InfPath" names this INF, ignoring case,
    // keeps it.
    if (!(flags & SUOI_FORCEDELETE)) {
        for (const std::u16string& cls : Registry_SubKeys(kClass))
            for (const std::u16string& k : Registry_SubKeys(kClass + u"\\" + cls))
                if (EqualsNoCase(Text(kClass + u"\\" + cls + u"\\" + k, u"InfPath"), name)) {
                    SetLastError(ERROR_INF_IN_USE_BY_DEVICES);
                    return FALSE;
                }
    }
    // Each package the INF publishes goes files first, registration last,
    // and the INF after them all: a call ended midway leaves the INF and
    // the registration naming what is left, and the same call run again
    // finishes it.
    for (const std::u16string& package : Registry_SubKeys(kPackages)) {
        if (!EqualsNoCase(Text(kPackages + u"\\" + package, u"Published"), name)) continue;
        if (const DWORD error = DriverStore_DeleteFolder(package)) {
            SetLastError(error);
            return FALSE;
        }
        if (const LONG r = RegDeleteTreeW(HKEY_LOCAL_MACHINE, (kPackages + u"\\" + package).c_str());
            r != ERROR_SUCCESS && r != ERROR_FILE_NOT_FOUND) {
            SetLastError(static_cast<DWORD>(r));
            return FALSE;
        }
    }
    // The attributes are reset first so a read-only INF can be deleted.
    SetFileAttributesW(inf.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!DeleteFileW(inf.c_str())) return FALSE;
    std::u16string pnf = inf;
    const size_t dot = pnf.rfind(u'.');
    // The dot must come after the folder prefix. oem3.inf also loses oem3.PNF, and a failure to
    // delete that file is ignored.
    if (dot != std::u16string::npos && dot > store.size()) {
        pnf = pnf.substr(0, dot) + u".PNF";
        SetFileAttributesW(pnf.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(pnf.c_str());
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL DiUninstallDevice(HWND, HDEVINFO set, PSP_DEVINFO_DATA data, DWORD flags, PBOOL needReboot) {
    // *needReboot is set to FALSE before any check, so it is FALSE on every return.
    if (needReboot) *needReboot = FALSE;
    if (flags) {
        SetLastError(ERROR_INVALID_FLAGS);
        return FALSE;
    }
    if (SetupDi_TakeInjectedFailure("DiUninstallDevice")) return FALSE;
    const std::u16string id = EntryDevice(set, data);
    if (id.empty()) return FALSE;
    return RemoveAsAdmin(id);
}

}  // extern "C"

namespace {
// newdev.dll and setupapi.dll answer run-time binding of their entry points.
const bool g_registered = [] {
    // The lambda runs once during static initialisation, and its result only gives it a variable
    // to run in.
    winsim::Module_RegisterBuiltin(u"newdev.dll",
                                   {{"DiUninstallDevice", reinterpret_cast<FARPROC>(&DiUninstallDevice)},
                                    {"UpdateDriverForPlugAndPlayDevicesW",
                                     reinterpret_cast<FARPROC>(&UpdateDriverForPlugAndPlayDevicesW)}});
    winsim::Module_RegisterBuiltin(u"setupapi.dll",
                                   {{"SetupUninstallOEMInfW", reinterpret_cast<FARPROC>(&SetupUninstallOEMInfW)},
                                    {"SetupCopyOEMInfW", reinterpret_cast<FARPROC>(&SetupCopyOEMInfW)}});
    return true;
}();
}  // namespace
