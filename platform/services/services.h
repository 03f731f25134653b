// The service control manager: the services a machine defines, their start
// types, dependencies and states.  State changes that take time (a start or a
// stop that stays pending, with its wait hint and check point) follow the
// stand-in's clock, so a test on the virtual clock walks through them without
// waiting.
//
// The machine keeps its services in <root>/services.ini (one section per
// service, written after every change under the machine's "services" lock);
// without that file the machine has the default set: "RpcSs", "spooler" and
// "stisvc", all running, the last two depending on the first.
//
//   [stisvc]
//   DisplayName=Windows Image Acquisition (WIA)
//   BinaryPath=C:\Windows\system32\svchost.exe -k imgsvc
//   StartType=2            ; 2 automatic, 3 on demand, 4 disabled
//   State=4                ; SERVICE_STOPPED .. SERVICE_PAUSED
//   DependOnService=RpcSs  ; comma-separated
//   StartTime=0            ; ms a start stays pending; -1 for ever
//   StopTime=0             ; ms a stop stays pending; -1 for ever
//   WaitHint=0             ; the wait hint reported while pending
//   CheckPointStep=0       ; ms between check point steps while pending; 0 none
//   AcceptStop=1           ; 0: a stop control is refused
//   AcceptPause=1          ; 0: pause and continue are refused
//   StartError=0           ; StartServiceW fails with this error when not 0
//   PendingSince=0         ; clock tick when the pending state began
#pragma once

#include <string>
#include <vector>

#include "../base/wintypes.h"

QM_DECLARE_HANDLE(SC_HANDLE);
typedef SC_HANDLE* LPSC_HANDLE;

#ifndef READ_CONTROL
#define READ_CONTROL 0x00020000
#endif
#define STANDARD_RIGHTS_REQUIRED 0x000F0000

#define SERVICES_ACTIVE_DATABASEW u"ServicesActive"

#define SC_MANAGER_CONNECT 0x0001
#define SC_MANAGER_CREATE_SERVICE 0x0002
#define SC_MANAGER_ENUMERATE_SERVICE 0x0004
#define SC_MANAGER_LOCK 0x0008
#define SC_MANAGER_QUERY_LOCK_STATUS 0x0010
#define SC_MANAGER_MODIFY_BOOT_CONFIG 0x0020
#define SC_MANAGER_ALL_ACCESS 0x000F003F

#define SERVICE_QUERY_CONFIG 0x0001
#define SERVICE_CHANGE_CONFIG 0x0002
#define SERVICE_QUERY_STATUS 0x0004
#define SERVICE_ENUMERATE_DEPENDENTS 0x0008
#define SERVICE_START 0x0010
#define SERVICE_STOP 0x0020
#define SERVICE_PAUSE_CONTINUE 0x0040
#define SERVICE_INTERROGATE 0x0080
#define SERVICE_USER_DEFINED_CONTROL 0x0100
#define SERVICE_ALL_ACCESS 0x000F01FF

#define SERVICE_KERNEL_DRIVER 0x00000001
#define SERVICE_WIN32_OWN_PROCESS 0x00000010
#define SERVICE_WIN32_SHARE_PROCESS 0x00000020

#define SERVICE_BOOT_START 0x00000000
#define SERVICE_SYSTEM_START 0x00000001
#define SERVICE_AUTO_START 0x00000002
#define SERVICE_DEMAND_START 0x00000003
#define SERVICE_DISABLED 0x00000004

#define SERVICE_ERROR_NORMAL 0x00000001

#define SERVICE_STOPPED 0x00000001
#define SERVICE_START_PENDING 0x00000002
#define SERVICE_STOP_PENDING 0x00000003
#define SERVICE_RUNNING 0x00000004
#define SERVICE_CONTINUE_PENDING 0x00000005
#define SERVICE_PAUSE_PENDING 0x00000006
#define SERVICE_PAUSED 0x00000007

#define SERVICE_ACCEPT_STOP 0x00000001
#define SERVICE_ACCEPT_PAUSE_CONTINUE 0x00000002

#define SERVICE_CONTROL_STOP 0x00000001
#define SERVICE_CONTROL_PAUSE 0x00000002
#define SERVICE_CONTROL_CONTINUE 0x00000003
#define SERVICE_CONTROL_INTERROGATE 0x00000004

#define SERVICE_ACTIVE 0x00000001
#define SERVICE_INACTIVE 0x00000002
#define SERVICE_STATE_ALL 0x00000003

typedef enum _SC_STATUS_TYPE { SC_STATUS_PROCESS_INFO = 0 } SC_STATUS_TYPE;

typedef struct _SERVICE_STATUS {
    DWORD dwServiceType;
    DWORD dwCurrentState;
    DWORD dwControlsAccepted;
    DWORD dwWin32ExitCode;
    DWORD dwServiceSpecificExitCode;
    DWORD dwCheckPoint;
    DWORD dwWaitHint;
} SERVICE_STATUS, *LPSERVICE_STATUS;
static_assert(sizeof(SERVICE_STATUS) == 28);

typedef struct _SERVICE_STATUS_PROCESS {
    DWORD dwServiceType;
    DWORD dwCurrentState;
    DWORD dwControlsAccepted;
    DWORD dwWin32ExitCode;
    DWORD dwServiceSpecificExitCode;
    DWORD dwCheckPoint;
    DWORD dwWaitHint;
    DWORD dwProcessId;
    DWORD dwServiceFlags;
} SERVICE_STATUS_PROCESS, *LPSERVICE_STATUS_PROCESS;
static_assert(sizeof(SERVICE_STATUS_PROCESS) == 36);

typedef struct _ENUM_SERVICE_STATUSW {
    LPWSTR lpServiceName;
    LPWSTR lpDisplayName;
    SERVICE_STATUS ServiceStatus;
} ENUM_SERVICE_STATUSW, *LPENUM_SERVICE_STATUSW;

typedef struct _QUERY_SERVICE_CONFIGW {
    DWORD dwServiceType;
    DWORD dwStartType;
    DWORD dwErrorControl;
    LPWSTR lpBinaryPathName;
    LPWSTR lpLoadOrderGroup;
    DWORD dwTagId;
    LPWSTR lpDependencies;
    LPWSTR lpServiceStartName;
    LPWSTR lpDisplayName;
} QUERY_SERVICE_CONFIGW, *LPQUERY_SERVICE_CONFIGW;

extern "C" {
// Only the local machine (NULL, "" or its own name) and the active database.
WINAPI_EXPORT SC_HANDLE OpenSCManagerW(LPCWSTR lpMachineName, LPCWSTR lpDatabaseName, DWORD dwDesiredAccess);
// Names compare without regard to case; ERROR_SERVICE_DOES_NOT_EXIST when the
// machine has no such service.
WINAPI_EXPORT SC_HANDLE OpenServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName, DWORD dwDesiredAccess);
WINAPI_EXPORT BOOL CloseServiceHandle(SC_HANDLE hSCObject);
WINAPI_EXPORT BOOL QueryServiceStatus(SC_HANDLE hService, LPSERVICE_STATUS lpServiceStatus);
WINAPI_EXPORT BOOL QueryServiceStatusEx(SC_HANDLE hService, SC_STATUS_TYPE InfoLevel, LPBYTE lpBuffer,
                                        DWORD cbBufSize, LPDWORD pcbBytesNeeded);
// Starts the stopped dependencies first; ERROR_SERVICE_DISABLED,
// ERROR_SERVICE_ALREADY_RUNNING (any state but stopped),
// ERROR_SERVICE_DEPENDENCY_FAIL.
WINAPI_EXPORT BOOL StartServiceW(SC_HANDLE hService, DWORD dwNumServiceArgs, LPCWSTR* lpServiceArgVectors);
// Stop, pause, continue and interrogate.  A stop is refused with
// ERROR_DEPENDENT_SERVICES_RUNNING while an active service depends on it.
// The status is returned on success and with the refusals that report one.
WINAPI_EXPORT BOOL ControlService(SC_HANDLE hService, DWORD dwControl, LPSERVICE_STATUS lpServiceStatus);
// The services that depend on this one, directly or not, each before the
// services it depends on (the order to stop them in).  A buffer too small
// fails with ERROR_MORE_DATA and the bytes needed; no dependent succeeds
// with none returned.
WINAPI_EXPORT BOOL EnumDependentServicesW(SC_HANDLE hService, DWORD dwServiceState,
                                          LPENUM_SERVICE_STATUSW lpServices, DWORD cbBufSize,
                                          LPDWORD pcbBytesNeeded, LPDWORD lpServicesReturned);
WINAPI_EXPORT BOOL QueryServiceConfigW(SC_HANDLE hService, LPQUERY_SERVICE_CONFIGW lpServiceConfig,
                                       DWORD cbBufSize, LPDWORD pcbBytesNeeded);
// Start type only (SERVICE_NO_CHANGE for the other values).
#define SERVICE_NO_CHANGE 0xFFFFFFFF
WINAPI_EXPORT BOOL ChangeServiceConfigW(SC_HANDLE hService, DWORD dwServiceType, DWORD dwStartType,
                                        DWORD dwErrorControl, LPCWSTR lpBinaryPathName,
                                        LPCWSTR lpLoadOrderGroup, LPDWORD lpdwTagId, LPCWSTR lpDependencies,
                                        LPCWSTR lpServiceStartName, LPCWSTR lpPassword, LPCWSTR lpDisplayName);
}

// Controls of the stand-in itself (not Windows calls), for tests and tools.
namespace winsim {

struct ServiceDefinition {
    std::string name;
    std::string displayName;
    std::string binaryPath;
    DWORD serviceType = SERVICE_WIN32_SHARE_PROCESS;
    DWORD startType = SERVICE_DEMAND_START;
    DWORD state = SERVICE_STOPPED;
    std::vector<std::string> dependOn;
    long long startTimeMs = 0;  // how long a start stays pending; -1 for ever
    long long stopTimeMs = 0;   // how long a stop stays pending; -1 for ever
    DWORD waitHint = 0;
    DWORD checkPointStepMs = 0;  // the check point grows by one per step while pending
    bool acceptStop = true;
    bool acceptPause = true;
    DWORD startError = 0;
    ULONGLONG pendingSince = 0;  // kept by the stand-in
};

// Adds the service or replaces the one of that name.  A pending state begins now.
WINAPI_EXPORT bool Services_Define(const ServiceDefinition& service);
WINAPI_EXPORT bool Services_Remove(const std::string& name);
// Every service as it stands now (pending states resolved against the clock).
WINAPI_EXPORT std::vector<ServiceDefinition> Services_List();
// The current state of a service, 0 when the machine has none of that name.
WINAPI_EXPORT DWORD Services_State(const std::string& name);
// Puts a service in a state at once (a pending state begins now).
WINAPI_EXPORT bool Services_SetState(const std::string& name, DWORD state);
// Open service-manager and service handles of this process.
WINAPI_EXPORT size_t Services_OpenHandleCount();
// Starts and controls sent in this process, one line each:
// "start NAME", "control NAME N".
WINAPI_EXPORT std::vector<std::string> Services_Calls();
WINAPI_EXPORT void Services_ClearCalls();
// OpenSCManagerW fails with this error (0: it works again).
WINAPI_EXPORT void Services_SetManagerFailure(DWORD error);

}  // namespace winsim

// ---- In detail ----
// `services/` — the service control manager: the machine's services in `<root>/services.ini` (the
// defaults "RpcSs", "Spooler" and "stisvc", running, when the file is missing), each with its start
// type, dependencies, state and a script of its pending states (how long a start or a stop stays
// pending, the wait hint, a check point that grows by steps), resolved against the stand-in's clock
// at each call, so a test on the virtual clock walks through them. `OpenSCManagerW` (local machine
// and active database only; a user without administrator rights may connect and query),
// `OpenServiceW` (names without regard to case; rights checked per call, generic rights mapped),
// `QueryServiceStatus(Ex)`, `StartServiceW` (dependencies first, a failed start undone whole),
// `ControlService` (stop refused while an active service depends on it; pause, continue,
// interrogate), `EnumDependentServicesW` (direct and indirect dependents, each before the services
// it depends on, `ERROR_MORE_DATA` with the size), `QueryServiceConfigW`, `ChangeServiceConfigW`
// (start type) and `CloseServiceHandle`; handles live in the shared handle table
// (`Services_OpenHandleCount`), starts and controls are recorded (`Services_Calls`).
