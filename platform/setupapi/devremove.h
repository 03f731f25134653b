// Removing devices and the configuration manager's device-node calls:
// SetupDiGetClassDevsExW, SetupDiGetDeviceInfoListDetailW,
// SetupDiCallClassInstaller (DIF_REMOVE), SetupDiGetDeviceInstallParamsW,
// CM_Get_Device_ID_ExW, CM_Locate_DevNodeW, CM_Reenumerate_DevNode and
// SetupUninstallOEMInfW.  A removed device loses its instance key, its
// interfaces and its driver key, and so do its children (devices whose
// parent it is: the stand-in keeps a device's parent as "Parent" in the
// instance's "Control" subkey).
#pragma once

#include <string>
#include <vector>

#include "devinterface.h"

typedef DWORD DEVINST;
typedef DEVINST* PDEVINST;
typedef DWORD CONFIGRET;
typedef HANDLE HMACHINE;
typedef WCHAR* DEVINSTID_W;
typedef UINT DI_FUNCTION;

#define CR_SUCCESS 0x00000000
#define CR_INVALID_POINTER 0x00000003
#define CR_INVALID_FLAG 0x00000004
#define CR_INVALID_DEVNODE 0x00000005
#define CR_NO_SUCH_DEVNODE 0x0000000D
#define CR_BUFFER_SMALL 0x0000001A
#define CR_INVALID_DEVICE_ID 0x0000001E
#define CR_INVALID_MACHINENAME 0x0000002F

#define CM_LOCATE_DEVNODE_NORMAL 0x00000000
#define CM_LOCATE_DEVNODE_PHANTOM 0x00000001
#define CM_LOCATE_DEVNODE_CANCELREMOVE 0x00000002
#define CM_LOCATE_DEVNODE_NOVALIDATION 0x00000004
#define CM_REENUMERATE_NORMAL 0x00000000
#define CM_REENUMERATE_SYNCHRONOUS 0x00000001
#define CM_REENUMERATE_RETRY_INSTALLATION 0x00000002
#define CM_REENUMERATE_ASYNCHRONOUS 0x00000004

#define DIF_REMOVE 0x00000005
#define DI_NEEDRESTART 0x00000080
#define DI_NEEDREBOOT 0x00000100

#define SP_MAX_MACHINENAME_LENGTH (MAX_PATH + 3)

#ifndef ERROR_INVALID_COMPUTERNAME
#define ERROR_INVALID_COMPUTERNAME 1210L
#endif
#ifndef ERROR_INF_IN_USE_BY_DEVICES
#define ERROR_INF_IN_USE_BY_DEVICES 0xE000023DL
#endif
#ifndef ERROR_INVALID_CLASS_INSTALLER
#define ERROR_INVALID_CLASS_INSTALLER 0xE000020DL
#endif

typedef struct _SP_DEVINFO_LIST_DETAIL_DATA_W {
    DWORD cbSize;
    GUID ClassGuid;
    HANDLE RemoteMachineHandle;
    WCHAR RemoteMachineName[SP_MAX_MACHINENAME_LENGTH];
} SP_DEVINFO_LIST_DETAIL_DATA_W, *PSP_DEVINFO_LIST_DETAIL_DATA_W;
static_assert(sizeof(SP_DEVINFO_LIST_DETAIL_DATA_W) == 560);

typedef struct _SP_DEVINSTALL_PARAMS_W {
    DWORD cbSize;
    DWORD Flags;
    DWORD FlagsEx;
    HWND hwndParent;
    PVOID InstallMsgHandler;
    PVOID InstallMsgHandlerContext;
    PVOID FileQueue;
    ULONG_PTR ClassInstallReserved;
    DWORD Reserved;
    WCHAR DriverPath[MAX_PATH];
} SP_DEVINSTALL_PARAMS_W, *PSP_DEVINSTALL_PARAMS_W;
static_assert(sizeof(SP_DEVINSTALL_PARAMS_W) == 584);

extern "C" {
// SetupDiGetClassDevsW on the local machine (a null or empty machine name,
// or this computer's name); another machine gives ERROR_INVALID_COMPUTERNAME
// and adding to an existing list ERROR_INVALID_PARAMETER.
WINAPI_EXPORT HDEVINFO SetupDiGetClassDevsExW(const GUID* ClassGuid, LPCWSTR Enumerator, HWND hwndParent, DWORD Flags,
                                              HDEVINFO DeviceInfoSet, LPCWSTR MachineName, PVOID Reserved);
// The list's class (none) and machine (the local one: no handle, no name).
WINAPI_EXPORT BOOL SetupDiGetDeviceInfoListDetailW(HDEVINFO DeviceInfoSet,
                                                   PSP_DEVINFO_LIST_DETAIL_DATA_W DeviceInfoSetDetailData);
// DIF_REMOVE removes the device (and its children); any other function gives
// ERROR_DI_DO_DEFAULT.  ERROR_ACCESS_DENIED without administrator rights,
// ERROR_NO_SUCH_DEVINST when the device is already gone.
WINAPI_EXPORT BOOL SetupDiCallClassInstaller(DI_FUNCTION InstallFunction, HDEVINFO DeviceInfoSet,
                                             PSP_DEVINFO_DATA DeviceInfoData);
// The list's or the device's install parameters: no flags set.
WINAPI_EXPORT BOOL SetupDiGetDeviceInstallParamsW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                                  PSP_DEVINSTALL_PARAMS_W DeviceInstallParams);
// The instance id of a device node; CR_BUFFER_SMALL (the id cut to the
// buffer, terminated only when there is room) for too small a buffer.
WINAPI_EXPORT CONFIGRET CM_Get_Device_ID_ExW(DEVINST dnDevInst, PWSTR Buffer, ULONG BufferLen, ULONG ulFlags,
                                             HMACHINE hMachine);
// The device node of an instance id (the root "HTREE\ROOT\0" for none);
// CM_LOCATE_DEVNODE_PHANTOM also finds devices that are not present.
// Recorded.
WINAPI_EXPORT CONFIGRET CM_Locate_DevNodeW(PDEVINST pdnDevInst, DEVINSTID_W pDeviceID, ULONG ulFlags);
// Recorded; nothing else happens (no device appears or disappears).
WINAPI_EXPORT CONFIGRET CM_Reenumerate_DevNode(DEVINST dnDevInst, ULONG ulFlags);
// Removes an oemN.inf of the INF store (a bare file name), its .PNF twin and
// the driver-store package published under that name.  ERROR_FILE_NOT_FOUND
// for a name not in the store, ERROR_INVALID_PARAMETER for a path,
// ERROR_INF_IN_USE_BY_DEVICES while a device's driver comes from it and
// SUOI_FORCEDELETE is not given.
WINAPI_EXPORT BOOL SetupUninstallOEMInfW(PCWSTR InfFileName, DWORD Flags, PVOID Reserved);
// newdev: removes the device and its children; no reboot is ever needed.
WINAPI_EXPORT BOOL DiUninstallDevice(HWND hwndParent, HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                     DWORD Flags, PBOOL NeedReboot);
}

namespace winsim {

// A device's parent device (both instance ids registered with Device_Add).
WINAPI_EXPORT bool Device_SetParent(const std::u16string& childId, const std::u16string& parentId);
// Removes the device and its children as Plug and Play does when it is
// uninstalled; false with the last error set when there is no such device
// (ERROR_NO_SUCH_DEVINST) or a key could not be deleted (the registry's
// error; the devices whose keys could not all go stay registered).
WINAPI_EXPORT bool Device_Remove(const std::u16string& instanceId);
// Whether the instance is registered (present or not).
WINAPI_EXPORT bool Device_Exists(const std::u16string& instanceId);
// The configuration manager calls recorded: "CM_Locate_DevNodeW" with the
// id asked for, "CM_Reenumerate_DevNode" with the node's id; and every
// device removed ("remove" with its id), in order.
struct DeviceCall {
    std::string call;
    std::u16string deviceId;
    ULONG flags = 0;
};
WINAPI_EXPORT std::vector<DeviceCall> Device_Calls();
WINAPI_EXPORT void Device_ClearCalls();

}  // namespace winsim

// ---- In detail ----
// `setupapi/devremove` — `SetupDiCallClassInstaller` with `DIF_REMOVE` and newdev's
// `DiUninstallDevice` (bound at run time from the builtin "newdev.dll") remove a device with its
// children (a device's parent is the stand-in's "Parent" value in its instance's `Control` key),
// its interfaces and its driver key; `SetupDiGetClassDevsExW` (the local machine only),
// `SetupDiGetDeviceInfoListDetailW`, `SetupDiGetDeviceInstallParamsW`, `CM_Get_Device_ID_ExW` on
// device node numbers that stay with an instance id for the life of the process,
// `CM_Locate_DevNodeW` and `CM_Reenumerate_DevNode` (recorded in `Device_Calls`), and
// `SetupUninstallOEMInfW` (the oemN.inf, its .PNF and the store package published under that name;
// "setupapi.dll" is builtin too).
