/*
 * Serves the wireless LAN client entry points as a builtin "wlanapi.dll", answering from the
 * wireless interfaces in the machine's settings. A static registrar hands the six entry points to
 * the module loader, with a filter that hides the whole library or one entry point as the settings
 * say. One mutex guards the open client handles, the blocks handed out and the injected failures.
 * Entry points returning a code check their parameters first, then the handle (apart from
 * WlanOpenHandle), and only then take an injected failure, so a bad call does not use up a queued
 * failure. Results are zero-filled blocks recorded so that WlanFreeMemory frees only this module's
 * blocks and tests can count leaks.
 */
#include "wlan/wlanapi.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "base/text.h"
#include "base/winerror.h"
#include "kernel/kernel.h"
#include "machine/machine.h"
#include "ole/objbase.h"

namespace {

// Every function that touches the globals below takes this lock once; the helpers it calls never
// lock, so it is never taken twice by one thread.
std::mutex g_mutex;
std::set<uintptr_t> g_handles;
// Handles only count upward, so a closed handle never matches one opened later.
uintptr_t g_nextHandle = 0x5A00;
std::set<void*> g_blocks;
// times is the number of calls still to fail; a negative count never reaches zero, so that failure
// lasts until cleared.
struct Failure {
    DWORD error;
    int times;
};
std::map<std::string, Failure> g_failures;

// The error injected for this call of `entry`, or 0.
DWORD InjectedError(const char* entry) {
    // With times 2 the first call leaves 1 and fails, the second reaches 0, erases the entry and
    // fails, and the third returns 0.
    auto it = g_failures.find(entry);
    if (it == g_failures.end()) return 0;
    DWORD err = it->second.error;
    if (it->second.times > 0 && --it->second.times == 0) g_failures.erase(it);
    return err;
}

// Zero-filled, so fields no caller sets, such as the BSSID and security attributes, read as zero.
// The caller must hold g_mutex, since the block is recorded in g_blocks.
void* Allocate(size_t size) {
    void* p = std::calloc(1, size);
    if (p) g_blocks.insert(p);
    return p;
}

bool ParseGuid(const std::string& text, GUID& g) { return winsim::GuidFromText(winsim::Widen(text), g); }

// Copies UTF-8 text into a fixed field, cut to fit with its terminator.
void CopyText(WCHAR* field, size_t cap, const std::string& utf8) {
    // cap counts WCHARs including the terminator: 300 units with cap 256 keep 255 and a zero.
    std::u16string w = winsim::Widen(utf8);
    if (w.size() >= cap) w.resize(cap - 1);
    std::memcpy(field, w.data(), w.size() * sizeof(WCHAR));
    field[w.size()] = 0;
}

const winsim::WlanInterfaceSetting* FindInterface(const GUID* id) {
    for (const auto& w : winsim::Machine_Settings().wlanInterfaces) {
        GUID g = {};
        // An interface whose settings GUID does not parse is never found.
        if (ParseGuid(w.guid, g) && g == *id) return &w;
    }
    return nullptr;
}

DWORD WlanOpenHandle(DWORD version, PVOID reserved, PDWORD negotiated, PHANDLE handle) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Only client versions 1 and 2 are accepted, and the negotiated version is the one asked for.
    if (reserved || !negotiated || !handle || version < 1 || version > 2) return ERROR_INVALID_PARAMETER;
    if (DWORD err = InjectedError("WlanOpenHandle")) return err;
    uintptr_t h = g_nextHandle++;
    g_handles.insert(h);
    *negotiated = version;
    *handle = reinterpret_cast<HANDLE>(h);
    return ERROR_SUCCESS;
}

DWORD WlanCloseHandle(HANDLE handle, PVOID reserved) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (reserved) return ERROR_INVALID_PARAMETER;
    if (!g_handles.count(reinterpret_cast<uintptr_t>(handle))) return ERROR_INVALID_HANDLE;
    if (DWORD err = InjectedError("WlanCloseHandle")) return err;
    g_handles.erase(reinterpret_cast<uintptr_t>(handle));
    return ERROR_SUCCESS;
}

void WlanFreeMemory(PVOID p) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Pointers this module did not hand out, and second frees, are ignored because erase returns 0
    // for them.
    if (p && g_blocks.erase(p)) std::free(p);
}

DWORD WlanEnumInterfaces(HANDLE handle, PVOID reserved, PWLAN_INTERFACE_INFO_LIST* list) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (reserved || !list) return ERROR_INVALID_PARAMETER;
    if (!g_handles.count(reinterpret_cast<uintptr_t>(handle))) return ERROR_INVALID_HANDLE;
    if (DWORD err = InjectedError("WlanEnumInterfaces")) return err;
    const auto& ifs = winsim::Machine_Settings().wlanInterfaces;
    size_t n = ifs.size();
    auto* out = static_cast<PWLAN_INTERFACE_INFO_LIST>(
        Allocate(offsetof(WLAN_INTERFACE_INFO_LIST, InterfaceInfo) + (n ? n : 1) * sizeof(WLAN_INTERFACE_INFO)));
    if (!out) return ERROR_NOT_ENOUGH_MEMORY;
    out->dwNumberOfItems = static_cast<DWORD>(n);
    out->dwIndex = 0;
    for (size_t i = 0; i < n; ++i) {
        WLAN_INTERFACE_INFO& info = out->InterfaceInfo[i];
        // If the GUID text does not parse, the entry keeps the zeroed GUID.
        ParseGuid(ifs[i].guid, info.InterfaceGuid);
        CopyText(info.strInterfaceDescription, WLAN_MAX_NAME_LENGTH, ifs[i].description);
        info.isState = static_cast<WLAN_INTERFACE_STATE>(ifs[i].state);
    }
    *list = out;
    return ERROR_SUCCESS;
}

DWORD WlanGetProfile(HANDLE handle, const GUID* id, LPCWSTR name, PVOID reserved, LPWSTR* xml, DWORD* flags,
                     DWORD* access) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (reserved || !id || !name || !xml) return ERROR_INVALID_PARAMETER;
    if (!g_handles.count(reinterpret_cast<uintptr_t>(handle))) return ERROR_INVALID_HANDLE;
    if (DWORD err = InjectedError("WlanGetProfile")) return err;
    const winsim::WlanInterfaceSetting* w = FindInterface(id);
    if (!w) return ERROR_NOT_FOUND;
    // The machine keeps one profile per interface: the one named in its settings.
    if (w->profileName.empty() || winsim::Widen(w->profileName) != std::u16string(name)) return ERROR_NOT_FOUND;
    // The XML carries only the name, in one block that the caller frees with WlanFreeMemory; the
    // copy includes the terminator.
    std::u16string text = u"<?xml version=\"1.0\"?>\n<WLANProfile><name>" + winsim::Widen(w->profileName) +
                          u"</name></WLANProfile>\n";
    auto* out = static_cast<LPWSTR>(Allocate((text.size() + 1) * sizeof(WCHAR)));
    if (!out) return ERROR_NOT_ENOUGH_MEMORY;
    std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    *xml = out;
    if (flags) *flags = 0;
    if (access) *access = 0x00020001;  // WLAN_READ_ACCESS
    return ERROR_SUCCESS;
}

DWORD WlanQueryInterface(HANDLE handle, const GUID* id, WLAN_INTF_OPCODE op, PVOID reserved, PDWORD size,
                         PVOID* data, PWLAN_OPCODE_VALUE_TYPE type) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (reserved || !id || !size || !data) return ERROR_INVALID_PARAMETER;
    if (!g_handles.count(reinterpret_cast<uintptr_t>(handle))) return ERROR_INVALID_HANDLE;
    if (DWORD err = InjectedError("WlanQueryInterface")) return err;
    const winsim::WlanInterfaceSetting* w = FindInterface(id);
    if (!w) return ERROR_NOT_FOUND;
    if (op == wlan_intf_opcode_interface_state) {
        // The state is its own block, freed like any other result.
        auto* s = static_cast<WLAN_INTERFACE_STATE*>(Allocate(sizeof(WLAN_INTERFACE_STATE)));
        if (!s) return ERROR_NOT_ENOUGH_MEMORY;
        *s = static_cast<WLAN_INTERFACE_STATE>(w->state);
        *size = sizeof *s;
        *data = s;
    } else if (op == wlan_intf_opcode_current_connection) {
        // Only a connected interface (or one that formed an ad hoc network) has a connection.
        if (w->state != wlan_interface_state_connected && w->state != wlan_interface_state_ad_hoc_network_formed)
            return ERROR_INVALID_STATE;
        auto* a = static_cast<PWLAN_CONNECTION_ATTRIBUTES>(Allocate(sizeof(WLAN_CONNECTION_ATTRIBUTES)));
        if (!a) return ERROR_NOT_ENOUGH_MEMORY;
        a->isState = static_cast<WLAN_INTERFACE_STATE>(w->state);
        a->wlanConnectionMode = static_cast<WLAN_CONNECTION_MODE>(w->connectionMode);
        CopyText(a->strProfileName, WLAN_MAX_NAME_LENGTH, w->profileName);
        // The SSID is the profile name's UTF-8 bytes, unterminated and cut at 32: a 40-byte name
        // gives uSSIDLength 32.
        size_t n = std::min<size_t>(w->profileName.size(), DOT11_SSID_MAX_LENGTH);
        a->wlanAssociationAttributes.dot11Ssid.uSSIDLength = static_cast<ULONG>(n);
        std::memcpy(a->wlanAssociationAttributes.dot11Ssid.ucSSID, w->profileName.data(), n);
        // BSS type 1 is infrastructure, and the signal quality is the top of its 0 to 100 range.
        a->wlanAssociationAttributes.dot11BssType = 1;
        a->wlanAssociationAttributes.wlanSignalQuality = 100;
        *size = sizeof *a;
        *data = a;
    } else {
        // Other opcodes, autoconf_enabled among them, fail before size and data are written.
        return ERROR_NOT_SUPPORTED;
    }
    // The value type is optional; every answer here is query-only.
    if (type) *type = wlan_opcode_value_type_query_only;
    return ERROR_SUCCESS;
}

// The library is there only with the wireless service; an entry point named
// in the settings is missing.
bool WlanPresent(const char* proc) {
    const winsim::MachineSettings& s = winsim::Machine_Settings();
    if (!s.wlanService) return false;
    // A null proc asks about the library as a whole, so only the service setting counts.
    return !proc || s.wlanMissingEntry != proc;
}

struct WlanRegistrar {
    WlanRegistrar() {
        // Built as a static object, this registers the module before main runs.
        winsim::Module_RegisterBuiltin(u"wlanapi.dll",
                                       {{"WlanOpenHandle", reinterpret_cast<FARPROC>(&WlanOpenHandle)},
                                        {"WlanCloseHandle", reinterpret_cast<FARPROC>(&WlanCloseHandle)},
                                        {"WlanFreeMemory", reinterpret_cast<FARPROC>(&WlanFreeMemory)},
                                        {"WlanEnumInterfaces", reinterpret_cast<FARPROC>(&WlanEnumInterfaces)},
                                        {"WlanGetProfile", reinterpret_cast<FARPROC>(&WlanGetProfile)},
                                        {"WlanQueryInterface", reinterpret_cast<FARPROC>(&WlanQueryInterface)}});
        winsim::Module_SetBuiltinFilter(u"wlanapi.dll", &WlanPresent);
    }
} g_wlanRegistrar;

}  // namespace

namespace winsim {
void Wlan_FailCall(const std::string& entry, DWORD error, int times) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Error 0 or times 0 removes the entry's failure; otherwise the new failure replaces any still
    // pending for that entry.
    if (error == 0 || times == 0) g_failures.erase(entry);
    else g_failures[entry] = Failure{error, times};
}
void Wlan_ClearFailures() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_failures.clear();
}
size_t Wlan_OpenHandles() {
    std::lock_guard<std::mutex> lock(g_mutex);
    // A handle leaves this count only through a successful WlanCloseHandle.
    return g_handles.size();
}
size_t Wlan_LiveAllocations() {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Each block from the entry points stays counted until WlanFreeMemory frees it.
    return g_blocks.size();
}
}  // namespace winsim
