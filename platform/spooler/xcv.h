// Port monitors and their configuration channels: AddMonitorW, XcvDataW
// (the channel is a handle from OpenPrinterW on ",XcvMonitor <monitor>"),
// and the Standard TCP/IP Port monitor's records.
#pragma once

#include "../base/wintypes.h"

typedef struct _MONITOR_INFO_2W {
    LPWSTR pName;
    LPWSTR pEnvironment;
    LPWSTR pDLLName;
} MONITOR_INFO_2W, *PMONITOR_INFO_2W, *LPMONITOR_INFO_2W;
static_assert(sizeof(MONITOR_INFO_2W) == 24);

#define MAX_PORTNAME_LEN 64
#define MAX_NETWORKNAME_LEN 49
#define MAX_SNMP_COMMUNITY_STR_LEN 33
#define MAX_QUEUENAME_LEN 33
#define MAX_IPADDR_STR_LEN 16

#define PROTOCOL_RAWTCP_TYPE 1
#define PROTOCOL_LPR_TYPE 2

typedef struct _PORT_DATA_1 {
    WCHAR sztPortName[MAX_PORTNAME_LEN];
    DWORD dwVersion;
    DWORD dwProtocol;
    DWORD cbSize;
    DWORD dwReserved;
    WCHAR sztHostAddress[MAX_NETWORKNAME_LEN];
    WCHAR sztSNMPCommunity[MAX_SNMP_COMMUNITY_STR_LEN];
    DWORD dwDoubleSpool;
    WCHAR sztQueue[MAX_QUEUENAME_LEN];
    WCHAR sztIPAddress[MAX_IPADDR_STR_LEN];
    BYTE Reserved[540];
    DWORD dwPortNumber;
    DWORD dwSNMPEnabled;
    DWORD dwSNMPDevIndex;
} PORT_DATA_1, *PPORT_DATA_1;
static_assert(sizeof(PORT_DATA_1) == 964);

typedef struct _DELETE_PORT_DATA_1 {
    WCHAR psztPortName[MAX_PORTNAME_LEN];
    WCHAR psztName[MAX_NETWORKNAME_LEN];
    DWORD dwVersion;
    DWORD dwReserved;
} DELETE_PORT_DATA_1, *PDELETE_PORT_DATA_1;
static_assert(sizeof(DELETE_PORT_DATA_1) == 236);

extern "C" {
// Level 2.  ERROR_PRINT_MONITOR_ALREADY_INSTALLED for a monitor of that
// name; the DLL must be in the system folder (ERROR_MOD_NOT_FOUND otherwise).
WINAPI_EXPORT BOOL AddMonitorW(LPWSTR pName, DWORD Level, LPBYTE pMonitors);
WINAPI_EXPORT BOOL XcvDataW(HANDLE hXcv, LPCWSTR pszDataName, PBYTE pInputData, DWORD cbInputData, PBYTE pOutputData,
                            DWORD cbOutputData, PDWORD pcbOutputNeeded, PDWORD pdwStatus);
WINAPI_EXPORT BOOL GetPrintProcessorDirectoryW(LPWSTR pName, LPWSTR pEnvironment, DWORD Level, LPBYTE pPrintProcessorInfo,
                                               DWORD cbBuf, LPDWORD pcbNeeded);
WINAPI_EXPORT HRESULT InstallPrinterDriverFromPackageW(LPCWSTR pszServer, LPCWSTR pszInfPath, LPCWSTR pszDriverName,
                                                     LPCWSTR pszEnvironment, DWORD dwFlags);
}
