// Driver store packages: the driver-install framework library the package
// carries, staging and installing the package INFs, the printer driver of a
// network queue from its staged package, and device marks for reinstall.
#pragma once

#include <string>

#include "platform/difx/difxapi.h"
#include "platform/spooler/xcv.h"
#include "platform/win32.h"

struct DriverInstallPage;

typedef HRESULT(WINAPI* PFN_InstallPrinterDriverFromPackageW)(LPCWSTR pszServer, LPCWSTR pszInfPath,
                                                              LPCWSTR pszDriverName, LPCWSTR pszEnvironment,
                                                              DWORD dwFlags);

// The install page's entry-point members; each step overwrites the ones it
// resolves after loading the library and never uses them after freeing it.
struct DifxEntryPoints {
    PFN_DriverPackagePreinstallW m_pfnPreinstallPrinterByDifx = nullptr;
    PFN_DriverPackageInstallW m_pfnInstallPrinterByDifx = nullptr;
    PFN_DriverPackageGetPathW m_pfnGetPackagePathByDifx = nullptr;
    PFN_InstallPrinterDriverFromPackageW m_pfnInstallDriverFromPackage = nullptr;
};

// Loads the library named by "/SERTUP_INFO/DLL_NORMAL/source_dll" keyed
// "DIFX" ("%Systembit%" replaced) from the install folder built on
// programFiles, the path held to cap characters; nullptr when it cannot be
// loaded.  The scanner, fax and removal steps bind it the same way.
HMODULE LoadDriverStoreLibrary(const std::u16string& programFiles, size_t cap);

// Stages every "/SERTUP_INFO/INF/Infinpackage" INF of the install folder.
void PreinstallPrinterPackages(DriverInstallPage& page);
// Stages and installs every package INF for a USB printer; a package with no
// device to bind marks the model's devices for reinstall.
void InstallUsbDriverPackages(DriverInstallPage& page);
// Installs the printer driver driverName from each staged package INF but
// the embedded web server's.
void InstallDriverFromStore(DriverInstallPage& page, const WCHAR* driverName);
