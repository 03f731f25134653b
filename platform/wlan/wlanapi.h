// The wireless LAN client library, "wlanapi.dll": a builtin module that
// answers from the machine's wireless interfaces (MachineSettings).  Without
// the wireless service (the default) the library cannot be loaded.  Programs
// bind it at run time (LoadLibraryW + GetProcAddress); the declarations here
// give the entry points' types.
#pragma once

#include <string>

#include "../base/guid.h"
#include "../base/wintypes.h"

typedef enum _WLAN_INTERFACE_STATE {
    wlan_interface_state_not_ready = 0,
    wlan_interface_state_connected = 1,
    wlan_interface_state_ad_hoc_network_formed = 2,
    wlan_interface_state_disconnecting = 3,
    wlan_interface_state_disconnected = 4,
    wlan_interface_state_associating = 5,
    wlan_interface_state_discovering = 6,
    wlan_interface_state_authenticating = 7
} WLAN_INTERFACE_STATE;

typedef enum _WLAN_CONNECTION_MODE {
    wlan_connection_mode_profile = 0,
    wlan_connection_mode_temporary_profile = 1,
    wlan_connection_mode_discovery_secure = 2,
    wlan_connection_mode_discovery_unsecure = 3,
    wlan_connection_mode_auto = 4,
    wlan_connection_mode_invalid = 5
} WLAN_CONNECTION_MODE;

typedef enum _WLAN_INTF_OPCODE {
    wlan_intf_opcode_autoconf_enabled = 1,
    wlan_intf_opcode_interface_state = 6,
    wlan_intf_opcode_current_connection = 7
} WLAN_INTF_OPCODE;

typedef enum _WLAN_OPCODE_VALUE_TYPE {
    wlan_opcode_value_type_query_only = 0,
    wlan_opcode_value_type_set_by_group_policy = 1,
    wlan_opcode_value_type_set_by_user = 2,
    wlan_opcode_value_type_invalid = 3
} WLAN_OPCODE_VALUE_TYPE, *PWLAN_OPCODE_VALUE_TYPE;

#define WLAN_MAX_NAME_LENGTH 256
#define DOT11_SSID_MAX_LENGTH 32

typedef struct _WLAN_INTERFACE_INFO {
    GUID InterfaceGuid;
    WCHAR strInterfaceDescription[WLAN_MAX_NAME_LENGTH];
    WLAN_INTERFACE_STATE isState;
} WLAN_INTERFACE_INFO, *PWLAN_INTERFACE_INFO;
static_assert(sizeof(WLAN_INTERFACE_INFO) == 532);

typedef struct _WLAN_INTERFACE_INFO_LIST {
    DWORD dwNumberOfItems;
    DWORD dwIndex;
    WLAN_INTERFACE_INFO InterfaceInfo[1];
} WLAN_INTERFACE_INFO_LIST, *PWLAN_INTERFACE_INFO_LIST;

typedef struct _DOT11_SSID {
    ULONG uSSIDLength;
    UCHAR ucSSID[DOT11_SSID_MAX_LENGTH];
} DOT11_SSID;

typedef struct _WLAN_ASSOCIATION_ATTRIBUTES {
    DOT11_SSID dot11Ssid;
    DWORD dot11BssType;     // 1 infrastructure, 2 independent, 3 any
    UCHAR dot11Bssid[6];
    DWORD dot11PhyType;
    ULONG uDot11PhyIndex;
    ULONG wlanSignalQuality;  // 0..100
    ULONG ulRxRate;
    ULONG ulTxRate;
} WLAN_ASSOCIATION_ATTRIBUTES;

typedef struct _WLAN_SECURITY_ATTRIBUTES {
    BOOL bSecurityEnabled;
    BOOL bOneXEnabled;
    DWORD dot11AuthAlgorithm;
    DWORD dot11CipherAlgorithm;
} WLAN_SECURITY_ATTRIBUTES;

typedef struct _WLAN_CONNECTION_ATTRIBUTES {
    WLAN_INTERFACE_STATE isState;
    WLAN_CONNECTION_MODE wlanConnectionMode;
    WCHAR strProfileName[WLAN_MAX_NAME_LENGTH];
    WLAN_ASSOCIATION_ATTRIBUTES wlanAssociationAttributes;
    WLAN_SECURITY_ATTRIBUTES wlanSecurityAttributes;
} WLAN_CONNECTION_ATTRIBUTES, *PWLAN_CONNECTION_ATTRIBUTES;

// The entry points' types, as a program declares them for GetProcAddress.
typedef DWORD (*PFN_WlanOpenHandle)(DWORD dwClientVersion, PVOID pReserved, PDWORD pdwNegotiatedVersion,
                                    PHANDLE phClientHandle);
typedef DWORD (*PFN_WlanCloseHandle)(HANDLE hClientHandle, PVOID pReserved);
typedef void (*PFN_WlanFreeMemory)(PVOID pMemory);
typedef DWORD (*PFN_WlanEnumInterfaces)(HANDLE hClientHandle, PVOID pReserved,
                                        PWLAN_INTERFACE_INFO_LIST* ppInterfaceList);
typedef DWORD (*PFN_WlanGetProfile)(HANDLE hClientHandle, const GUID* pInterfaceGuid, LPCWSTR strProfileName,
                                    PVOID pReserved, LPWSTR* pstrProfileXml, DWORD* pdwFlags,
                                    DWORD* pdwGrantedAccess);
typedef DWORD (*PFN_WlanQueryInterface)(HANDLE hClientHandle, const GUID* pInterfaceGuid, WLAN_INTF_OPCODE OpCode,
                                        PVOID pReserved, PDWORD pdwDataSize, PVOID* ppData,
                                        PWLAN_OPCODE_VALUE_TYPE pWlanOpcodeValueType);

namespace winsim {
// The next `times` calls of the named entry point (e.g. "WlanQueryInterface")
// fail with `error`; times -1 makes every call fail, error 0 clears.
WINAPI_EXPORT void Wlan_FailCall(const std::string& entry, DWORD error, int times = 1);
WINAPI_EXPORT void Wlan_ClearFailures();
// Client handles open and memory blocks handed out and not yet freed.
WINAPI_EXPORT size_t Wlan_OpenHandles();
WINAPI_EXPORT size_t Wlan_LiveAllocations();
}  // namespace winsim

// ---- In detail ----
// `wlan/` — "wlanapi.dll" as a builtin module (`WlanOpenHandle`, `WlanCloseHandle`,
// `WlanFreeMemory`, `WlanEnumInterfaces`, `WlanGetProfile`, `WlanQueryInterface` with the interface
// state and current connection) answering from the machine's wireless interfaces in its settings
// (GUID, description, state, connection mode, profile name). Without `wlanService` (the default)
// the library does not load; `wlanMissingEntry` removes one entry point (`Module_SetBuiltinFilter`
// lets a builtin module follow the machine); `Wlan_FailCall` fails the next calls of an entry
// point; `Wlan_OpenHandles` and `Wlan_LiveAllocations` count client handles and blocks not yet
// freed. `ole/objbase` — `StringFromGUID2`.
