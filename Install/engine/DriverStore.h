// Driver store packages: the driver-install framework library the package
// carries, staging and installing the package INFs, the printer driver of a
// network queue from its staged package, and device marks for reinstall.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/difx/difxapi.h"
#include "platform/spooler/xcv.h"
#include "platform/win32.h"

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

// One network printer the user chose: queue name, address and the numbered
// port name made for it (each up to 255 characters).
struct QueueTarget {
    std::u16string queueName;
    std::u16string address;
    std::u16string portName;
};

// What the install page's driver steps read of the page and its wizard frame.
// The page fills it from CDlg_MainManage before the step runs and takes the
// USB port back afterwards.
struct DriverInstallPage {
    std::u16string programFiles;   // m_szProgramFiles
    std::u16string model;          // m_szModel
    int installMode = 0;           // 1 USB, 2 network
    int usbPrinterFound = 0;       // m_bUsbPrinterFound
    std::u16string usbPort;        // m_szUsbPort; may be rewritten to "USB001"
    std::vector<QueueTarget> selectedPrinters;  // m_vecSelectedPrinters
    std::function<void(int)> postProgress;      // WM_WORKER_NOTIFY with INSTALL_PROGRESS
    DifxEntryPoints entryPoints;                // the page's driver-store members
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
// the embedded web server's.  A package that holds the driver and cannot
// install it is the install's failure (noted); one that does not hold it
// (the fax package) is passed over.
void InstallDriverFromStore(DriverInstallPage& page, const WCHAR* driverName);
// Publishes a package INF the install placed to the system's INF store
// (SetupCopyOEMInfW, SP_COPY_DELETESOURCE: the INF in the install folder is
// deleted once copied), unless the install failed already.  The INF's claim
// is written as being deleted before the call and settled after it, so that
// an install ended right after the call leaves no done claim on a name that
// holds nothing, where another program's file may come.  An INF that cannot
// be published, or a record that cannot be written, is the install's failure
// (noted); the call is not made without its mark on the disk.
void PublishPackageInf(const std::u16string& inf);
