/*
 * Finds the profile name of a connected wireless interface through the WLAN API, loaded from
 * wlanapi.dll at run time. LoadWlan fills the library handle and six function pointers.
 * QueryConnectedWlanProfile calls through these pointers, and UnloadWlan resets them when the
 * query ends, so each query loads and unloads the library afresh. Along the way the query prints
 * every interface and the chosen connection to stdout, and the profile name to the debugger.
 */
#include "Install/discovery/WlanCheck.h"

#include <cstdio>

// This handle sits outside the anonymous namespace, so it has external linkage. It is non-null
// from a successful LoadWlan until the next UnloadWlan.
HMODULE g_hWlanDll = nullptr;

namespace {

// These pointers are filled by LoadWlan and cleared by UnloadWlan. They are called only after
// LoadWlan has returned true.
PFN_WlanOpenHandle g_pfnWlanOpenHandle = nullptr;
PFN_WlanCloseHandle g_pfnWlanCloseHandle = nullptr;
PFN_WlanFreeMemory g_pfnWlanFreeMemory = nullptr;
PFN_WlanEnumInterfaces g_pfnWlanEnumInterfaces = nullptr;
PFN_WlanGetProfile g_pfnWlanGetProfile = nullptr;
PFN_WlanQueryInterface g_pfnWlanQueryInterface = nullptr;

void UnloadWlan() {
    // Clearing the handle as well makes the next LoadWlan load the library again instead of
    // returning early.
    if (g_hWlanDll) FreeLibrary(g_hWlanDll);
    g_hWlanDll = nullptr;
    g_pfnWlanOpenHandle = nullptr;
    g_pfnWlanCloseHandle = nullptr;
    g_pfnWlanFreeMemory = nullptr;
    g_pfnWlanEnumInterfaces = nullptr;
    g_pfnWlanGetProfile = nullptr;
    g_pfnWlanQueryInterface = nullptr;
}

template <typename Fn>
bool Resolve(Fn& fn, const char* name) {
    // Casts the untyped export address to the pointer type of fn. Returns false when the library
    // exports no such name.
    fn = reinterpret_cast<Fn>(GetProcAddress(g_hWlanDll, name));
    return fn != nullptr;
}

// Loads the library and its six entry points.  A missing entry point unloads
// it again, so that the next call starts over instead of calling through a
// null pointer.
bool LoadWlan() {
    // A loaded library means every entry point was resolved, because a partial load is undone
    // below.
    if (g_hWlanDll) return true;
    g_hWlanDll = LoadLibraryW(u"wlanapi.dll");
    if (!g_hWlanDll) {
        OutputDebugStringW(u"LoadLibrary(wlanapi.dll) = NULL");
        return false;
    }
    bool ok = Resolve(g_pfnWlanOpenHandle, "WlanOpenHandle");
    // Resolve runs before "&& ok", so every entry point is still looked up after one fails, and ok
    // stays false once any lookup has failed.
    ok = Resolve(g_pfnWlanCloseHandle, "WlanCloseHandle") && ok;
    ok = Resolve(g_pfnWlanFreeMemory, "WlanFreeMemory") && ok;
    ok = Resolve(g_pfnWlanEnumInterfaces, "WlanEnumInterfaces") && ok;
    ok = Resolve(g_pfnWlanGetProfile, "WlanGetProfile") && ok;
    ok = Resolve(g_pfnWlanQueryInterface, "WlanQueryInterface") && ok;
    if (!ok) {
        OutputDebugStringW(u"GetProcAddress(g_hWlanDll, WlanOpenHandle) = NULL");
        UnloadWlan();
    }
    return ok;
}

// A null pointer is read as an empty string.
std::string Utf8(const WCHAR* s) { return winsim::Narrow(s ? std::u16string_view(s) : std::u16string_view()); }

// Prints the text for one interface state. A value outside the listed ones prints its number.
void PrintInterfaceState(int state) {
    switch (state) {
    case wlan_interface_state_not_ready: std::printf("Not ready\n"); break;
    case wlan_interface_state_connected: std::printf("Connected\n"); break;
    case wlan_interface_state_ad_hoc_network_formed: std::printf("First node in a ad hoc network\n"); break;
    case wlan_interface_state_disconnecting: std::printf("Disconnecting\n"); break;
    case wlan_interface_state_disconnected: std::printf("Not connected\n"); break;
    case wlan_interface_state_associating: std::printf("Attempting to associate with a network\n"); break;
    case wlan_interface_state_discovering: std::printf("Auto configuration is discovering settings for the network\n"); break;
    case wlan_interface_state_authenticating: std::printf("In process of authenticating\n"); break;
    default: std::printf("Unknown state %ld\n", static_cast<long>(state)); break;
    }
}

// Prints the text for one connection mode. An unlisted value prints its number.
void PrintConnectionMode(int mode) {
    switch (mode) {
    case wlan_connection_mode_profile: std::printf("A profile is used to make the connection\n"); break;
    case wlan_connection_mode_temporary_profile: std::printf("A temporary profile is used to make the connection\n"); break;
    case wlan_connection_mode_discovery_secure: std::printf("Secure discovery is used to make the connection\n"); break;
    case wlan_connection_mode_discovery_unsecure: std::printf("Unsecure discovery is used to make the connection\n"); break;
    case wlan_connection_mode_auto: std::printf("The connection is initiated by the wireless service automatically using a persistent profile\n"); break;
    case wlan_connection_mode_invalid: std::printf("Invalid connection mode\n"); break;
    default: std::printf("Unknown connection mode %ld\n", static_cast<long>(mode)); break;
    }
}

}  // namespace

std::u16string QueryConnectedWlanProfile() {
    // Without the library or any of its entry points, the result is empty and nothing is printed.
    if (!LoadWlan()) return std::u16string();

    std::u16string result;
    HANDLE client = nullptr;
    DWORD negotiated = 0;
    PWLAN_INTERFACE_INFO_LIST list = nullptr;
    // negotiated receives the version the service grants, but it is not read afterwards.
    DWORD err = g_pfnWlanOpenHandle(2, nullptr, &negotiated, &client);
    if (err != ERROR_SUCCESS) {
        std::printf("WlanOpenHandle failed with error: %u\n", static_cast<unsigned>(err));
        // Reset so that the cleanup at the end does not close a handle that was never opened.
        client = nullptr;
    } else if ((err = g_pfnWlanEnumInterfaces(client, nullptr, &list)) != ERROR_SUCCESS) {
        std::printf("WlanEnumInterfaces failed with error: %u\n", static_cast<unsigned>(err));
        // Reset so that the cleanup does not free a list that was never returned.
        list = nullptr;
    } else {
        std::printf("Num Entries: %lu\n", static_cast<unsigned long>(list->dwNumberOfItems));
        std::printf("Current Index: %lu\n", static_cast<unsigned long>(list->dwIndex));
        for (DWORD i = 0; i < list->dwNumberOfItems; ++i) {
            const WLAN_INTERFACE_INFO& info = list->InterfaceInfo[i];
            WCHAR guid[39] = {};
            std::printf("  Interface Index[%lu]:\t %lu\n", static_cast<unsigned long>(i), static_cast<unsigned long>(i));
            if (StringFromGUID2(info.InterfaceGuid, guid, 39) == 0) std::printf("StringFromGUID2 failed\n");
            else std::printf("  InterfaceGUID[%lu]: %s\n", static_cast<unsigned long>(i), Utf8(guid).c_str());
            std::printf("  Interface Description[%lu]: %s\n", static_cast<unsigned long>(i),
                        Utf8(info.strInterfaceDescription).c_str());
            std::printf("  Interface State[%lu]:\t ", static_cast<unsigned long>(i));
            PrintInterfaceState(info.isState);
        }
        // Only connected interfaces are queried, in list order. The loop stops at the first one
        // that yields a non-empty profile name, so a connected interface with an empty name lets
        // the next one be tried.
        for (DWORD i = 0; i < list->dwNumberOfItems && result.empty(); ++i) {
            const WLAN_INTERFACE_INFO& info = list->InterfaceInfo[i];
            if (info.isState != wlan_interface_state_connected) continue;
            DWORD size = sizeof(WLAN_CONNECTION_ATTRIBUTES);
            PVOID data = nullptr;
            WLAN_OPCODE_VALUE_TYPE type = wlan_opcode_value_type_invalid;
            err = g_pfnWlanQueryInterface(client, &info.InterfaceGuid, wlan_intf_opcode_current_connection, nullptr,
                                          &size, &data, &type);
            if (err != ERROR_SUCCESS) {
                std::printf("WlanQueryInterface failed with error: %u\n", static_cast<unsigned>(err));
                // A failed query leaves data unallocated, so nothing is freed and the next
                // interface is tried.
                continue;
            }
            const auto* attrs = static_cast<const WLAN_CONNECTION_ATTRIBUTES*>(data);
            std::printf("  Interface State[%lu]:\t ", static_cast<unsigned long>(i));
            PrintInterfaceState(attrs->isState);
            std::printf("  WLAN Connection Mode[%lu]:\t ", static_cast<unsigned long>(i));
            PrintConnectionMode(attrs->wlanConnectionMode);
            std::printf("  Profile name used:\t %s\n", Utf8(attrs->strProfileName).c_str());
            OutputDebugStringW(u"Profile name used: ");
            OutputDebugStringW(attrs->strProfileName);
            OutputDebugStringW(u"\n");
            // The name is copied before data is freed, because attrs points into that memory.
            result = attrs->strProfileName;
            g_pfnWlanFreeMemory(data);
        }
    }
    // Pushes the printed report out before the function returns.
    std::fflush(stdout);
    if (list) g_pfnWlanFreeMemory(list);
    if (client) g_pfnWlanCloseHandle(client, nullptr);
    // Every call unloads the library, so the next call loads it and resolves the entry points
    // again.
    UnloadWlan();
    return result;
}
