// The driver-install framework library ("difxapi.dll"): a module the setup
// package carries and loads by path; its entry points are found by name.
#pragma once

#include "../base/wintypes.h"

// Single-bit flags combined with OR; kKnownFlags in difxapi.cpp accepts exactly these six.
#define DRIVER_PACKAGE_REPAIR 0x00000001
#define DRIVER_PACKAGE_SILENT 0x00000002
#define DRIVER_PACKAGE_FORCE 0x00000004
#define DRIVER_PACKAGE_ONLY_IF_DEVICE_PRESENT 0x00000008
#define DRIVER_PACKAGE_LEGACY_MODE 0x00000010
#define DRIVER_PACKAGE_DELETE_FILES 0x00000020

#ifndef ERROR_NO_SUCH_DEVINST
// Fallback definition when the base headers lack it.
#define ERROR_NO_SUCH_DEVINST 0xE000020BL
#endif

// Installer details passed to install and uninstall; the entry points in difxapi.cpp do not read
// them.
typedef struct _INSTALLERINFO_W {
    PWSTR pApplicationId;
    PWSTR pDisplayName;
    PWSTR pProductName;
    PWSTR pMfgName;
} INSTALLERINFO_W, *PINSTALLERINFO_W;
typedef const INSTALLERINFO_W* PCINSTALLERINFO_W;

// Pointer types matching the exported entry points, for callers that load the module by path and
// look each entry point up by name.
typedef DWORD(WINAPI* PFN_DriverPackagePreinstallW)(PCWSTR DriverPackageInfPath, DWORD Flags);
typedef DWORD(WINAPI* PFN_DriverPackageInstallW)(PCWSTR DriverPackageInfPath, DWORD Flags,
                                                  PCINSTALLERINFO_W pInstallerInfo, BOOL* pNeedReboot);
typedef DWORD(WINAPI* PFN_DriverPackageGetPathW)(PCWSTR DriverPackageInfPath, PWSTR pDestInfPath,
                                                  DWORD* pNumOfChars);
typedef DWORD(WINAPI* PFN_DriverPackageUninstallW)(PCWSTR DriverPackageInfPath, DWORD Flags,
                                                    PCINSTALLERINFO_W pInstallerInfo, BOOL* pNeedReboot);
