// SetupAPI device-information sets.  The machine's devices live in the
// registry where Windows keeps them: each device instance under
//   HKLM\SYSTEM\CurrentControlSet\Enum\<instance id>
// ("HardwareID" multi-string, "ClassGUID", "Class", "DeviceDesc"; its
// "Control" subkey holds the stand-in's "Present" flag), and its device
// interfaces under
//   HKLM\SYSTEM\CurrentControlSet\Control\DeviceClasses\{class}\<key>
// where <key> is the device path with every "\" replaced by "#"; the
// interface's "#" subkey holds "SymbolicLink" (the device path), its
// "#\Control" subkey "Linked" = 1 while the device is present, and its
// "#\Device Parameters" subkey the driver's values.
#pragma once

#include <string>
#include <vector>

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

#define SPDRP_DEVICEDESC 0x00000000
#define SPDRP_HARDWAREID 0x00000001
#define SPDRP_CLASS 0x00000007
#define SPDRP_DRIVER 0x00000009
#define SPDRP_CONFIGFLAGS 0x0000000A
#define CONFIGFLAG_REINSTALL 0x00000020

#ifndef ERROR_INVALID_USER_BUFFER
#define ERROR_INVALID_USER_BUFFER 1784L
#endif

extern "C" {
// Device-interface lists (DIGCF_DEVICEINTERFACE): the devices that expose an
// interface of the class (of every class with DIGCF_ALLCLASSES), with only
// present interfaces under DIGCF_PRESENT; Enumerator, when given, is a device
// instance id that limits the list to that device.  Device lists (without
// DIGCF_DEVICEINTERFACE): the devices of the setup class (every class with
// DIGCF_ALLCLASSES), only present ones with DIGCF_PRESENT; Enumerator, when
// given, names the enumerator ("USB") whose devices are listed, or an
// enumerator and device ("USBPRINT\\VornaQM-L740P7E1A") whose instances are.
// INVALID_HANDLE_VALUE with the error otherwise.
WINAPI_EXPORT HDEVINFO SetupDiGetClassDevsW(const GUID* ClassGuid, LPCWSTR Enumerator, HWND hwndParent, DWORD Flags);
// The list's devices by index; ERROR_NO_MORE_ITEMS past the end, a record
// whose cbSize is not 32 gives ERROR_INVALID_USER_BUFFER.
WINAPI_EXPORT BOOL SetupDiEnumDeviceInfo(HDEVINFO DeviceInfoSet, DWORD MemberIndex, PSP_DEVINFO_DATA DeviceInfoData);
// The device's instance id; a buffer too small gives ERROR_INSUFFICIENT_BUFFER
// and the size needed in characters (terminator included).
WINAPI_EXPORT BOOL SetupDiGetDeviceInstanceIdW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                               PWSTR DeviceInstanceId, DWORD DeviceInstanceIdSize,
                                               PDWORD RequiredSize);
// The list's interfaces of the class by index (of DeviceInfoData's device
// only, when given); ERROR_NO_MORE_ITEMS past the end.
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
// The device's registry properties: SPDRP_CONFIGFLAGS (REG_DWORD),
// SPDRP_HARDWAREID, SPDRP_DEVICEDESC, SPDRP_CLASS, SPDRP_DRIVER; a property
// the device lacks gives ERROR_INVALID_DATA, too small a buffer
// ERROR_INSUFFICIENT_BUFFER and the size.  Only SPDRP_CONFIGFLAGS is written.
WINAPI_EXPORT BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                                     DWORD Property, PDWORD PropertyRegDataType, PBYTE PropertyBuffer,
                                                     DWORD PropertyBufferSize, PDWORD RequiredSize);
WINAPI_EXPORT BOOL SetupDiSetDeviceRegistryPropertyW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                                     DWORD Property, const BYTE* PropertyBuffer, DWORD PropertyBufferSize);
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
// Registers a device instance ("USB\\VID_3A1F&PID_0740\\SER1") with its
// hardware ids, setup class and description, present or not.
WINAPI_EXPORT bool Device_Add(const std::u16string& instanceId, const std::vector<std::u16string>& hardwareIds,
                              const GUID& classGuid, const std::u16string& className,
                              const std::u16string& description, bool present);
WINAPI_EXPORT bool Device_SetPresent(const std::u16string& instanceId, bool present);
// Device-information lists not yet destroyed.
WINAPI_EXPORT size_t SetupDi_OpenListCount();
// Failure injection: after `skip` more successful calls of the named call
// ("SetupDiGetClassDevsW", "SetupDiEnumDeviceInfo",
// "SetupDiGetDeviceInstanceIdW", "SetupDiEnumDeviceInterfaces",
// "SetupDiGetDeviceInterfaceDetailW"), the next `times` calls fail with
// `error`.  SetupDi_ClearFailures forgets every rule.
WINAPI_EXPORT void SetupDi_InjectFailure(const std::string& call, unsigned skip, DWORD error, unsigned times = 1);
WINAPI_EXPORT void SetupDi_ClearFailures();
// The device's registry property calls (read or write) fail with `error`
// until SetupDi_ClearFailures.
WINAPI_EXPORT void Device_InjectPropertyFailure(const std::u16string& instanceId, bool write, DWORD error);
// The device's "ConfigFlags" (0 when it has none).
WINAPI_EXPORT DWORD Device_ConfigFlags(const std::u16string& instanceId);

}  // namespace winsim

// ---- In detail ----
// `setupapi/devinterface` — devices where Windows keeps them: each device instance under
// `Enum\<instance id>` ("HardwareID", "ClassGUID", "Class", "DeviceDesc"; the stand-in's present
// flag in its `Control` subkey), each device interface under `Control\DeviceClasses\{class}\<path
// with # for \>` (its `#` subkey's "SymbolicLink", `#\Control` "Linked" while present, `#\Device
// Parameters` the driver's values). `SetupDiGetClassDevsW` makes interface lists (the devices
// exposing an interface of the class, or of every class; the enumerator argument names one device)
// and device lists (by setup class or every class, the enumerator argument names the enumerator,
// `DIGCF_PRESENT` keeps present ones); `SetupDiEnumDeviceInfo`, `SetupDiGetDeviceInstanceIdW`,
// `SetupDiEnumDeviceInterfaces` (of one device when given), `SetupDiGetDeviceInterfaceDetailW`
// (size query first) and `SetupDiDestroyDeviceInfoList` work on them; live lists are counted and
// any of the calls can be made to fail after N successful calls (`SetupDi_InjectFailure`).
