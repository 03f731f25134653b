// SetupAPI device-interface enumeration.  The machine's device interfaces
// live in the registry where Windows keeps them:
//   HKLM\SYSTEM\CurrentControlSet\Control\DeviceClasses\{class}\<key>
// where <key> is the device path with every "\" replaced by "#"; the
// interface's "#" subkey holds "SymbolicLink" (the device path), its
// "#\Control" subkey "Linked" = 1 while the device is present, and its
// "#\Device Parameters" subkey the driver's values.
#pragma once

#include <string>

#include "../base/guid.h"
#include "../base/wintypes.h"

typedef PVOID HDEVINFO;

typedef struct _SP_DEVINFO_DATA {
    DWORD cbSize;
    GUID ClassGuid;
    DWORD DevInst;
    ULONG_PTR Reserved;
} SP_DEVINFO_DATA, *PSP_DEVINFO_DATA;
static_assert(sizeof(SP_DEVINFO_DATA) == 32);

typedef struct _SP_DEVICE_INTERFACE_DATA {
    DWORD cbSize;
    GUID InterfaceClassGuid;
    DWORD Flags;
    ULONG_PTR Reserved;
} SP_DEVICE_INTERFACE_DATA, *PSP_DEVICE_INTERFACE_DATA;
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == 32);

typedef struct _SP_DEVICE_INTERFACE_DETAIL_DATA_W {
    DWORD cbSize;
    WCHAR DevicePath[1];
} SP_DEVICE_INTERFACE_DETAIL_DATA_W, *PSP_DEVICE_INTERFACE_DETAIL_DATA_W;
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) == 8);

#define DIGCF_DEFAULT 0x00000001
#define DIGCF_PRESENT 0x00000002
#define DIGCF_ALLCLASSES 0x00000004
#define DIGCF_PROFILE 0x00000008
#define DIGCF_DEVICEINTERFACE 0x00000010

#define SPINT_ACTIVE 0x00000001
#define SPINT_DEFAULT 0x00000002
#define SPINT_REMOVED 0x00000004

extern "C" {
// Device-interface lists only (DIGCF_DEVICEINTERFACE): the interfaces of the
// class (of every class with DIGCF_ALLCLASSES), only present ones with
// DIGCF_PRESENT.  INVALID_HANDLE_VALUE with the error otherwise.
WINAPI_EXPORT HDEVINFO SetupDiGetClassDevsW(const GUID* ClassGuid, LPCWSTR Enumerator, HWND hwndParent, DWORD Flags);
// The list's interfaces of the class by index; ERROR_NO_MORE_ITEMS past the end.
WINAPI_EXPORT BOOL SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                               const GUID* InterfaceClassGuid, DWORD MemberIndex,
                                               PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData);
// The device path; the size call fails with ERROR_INSUFFICIENT_BUFFER and
// the size needed; a detail record whose cbSize is not 8 gives
// ERROR_INVALID_USER_BUFFER.
WINAPI_EXPORT BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO DeviceInfoSet,
                                                    PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
                                                    PSP_DEVICE_INTERFACE_DETAIL_DATA_W DeviceInterfaceDetailData,
                                                    DWORD DeviceInterfaceDetailDataSize, PDWORD RequiredSize,
                                                    PSP_DEVINFO_DATA DeviceInfoData);
WINAPI_EXPORT BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet);
}

namespace winsim {

// "{28D78FAD-5A12-11D1-AE5B-0000F803A8C2}"
WINAPI_EXPORT std::u16string Guid_ToString(const GUID& guid);
// The interface's registry key below HKLM (see above).
WINAPI_EXPORT std::u16string DeviceInterface_Key(const GUID& cls, const std::u16string& devicePath);
// Registers the interface (present or not) under the device instance id.
WINAPI_EXPORT bool DeviceInterface_Add(const GUID& cls, const std::u16string& devicePath,
                                       const std::u16string& instanceId, bool present);
WINAPI_EXPORT bool DeviceInterface_SetPresent(const GUID& cls, const std::u16string& devicePath, bool present);
// Device-information lists not yet destroyed.
WINAPI_EXPORT size_t SetupDi_OpenListCount();

}  // namespace winsim
