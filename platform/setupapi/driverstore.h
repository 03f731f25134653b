// Device installation of the stand-in: the INF store (C:\Windows\INF, oemN.inf
// names), the driver store (DriverStore\FileRepository, one folder per
// package, the same INF keeping its folder and its published name), and Plug
// and Play binding a package to the present devices whose hardware id one of
// its models declares.  A printer package bound to a device installs its
// printer driver, and a USB printer gets a queue named after the driver on
// its port unless a queue already uses that port.
// Packages: HKLM\SYSTEM\DriverDatabase\DriverPackages\<folder> ("Published",
// "OriginalInf"); a bound device's driver key: Control\Class\{class}\NNNN
// ("DriverDesc", "InfPath", "InfSection", "MatchingDeviceId").
#pragma once

#include <string>
#include <vector>

#include "../base/wintypes.h"

#define SPOST_NONE 0
#define SPOST_PATH 1
#define SPOST_URL 2
#define SP_COPY_DELETESOURCE 0x0000001
#define SP_COPY_REPLACEONLY 0x0000002
#define SP_COPY_NEWER 0x0000004
#define SP_COPY_NOOVERWRITE 0x0000008

#ifndef ERROR_NO_SUCH_DEVINST
#define ERROR_NO_SUCH_DEVINST 0xE000020BL
#endif
#define ERROR_NO_DRIVER_SELECTED 0xE0000203L
#define ERROR_DRIVER_PACKAGE_NOT_IN_STORE 0xE0000302L

typedef enum { SUOI_FORCEDELETE = 1 } SETUP_UNINSTALL_OEM_INF_FLAGS;

extern "C" {
// Copies the INF into the INF store as oemN.inf (an INF of the same content
// keeps its name) and stages it; SP_COPY_DELETESOURCE removes the source
// afterwards.  Only SPOST_PATH and SPOST_NONE are taken.
WINAPI_EXPORT BOOL SetupCopyOEMInfW(PCWSTR SourceInfFileName, PCWSTR OEMSourceMediaLocation, DWORD OEMSourceMediaType,
                                    DWORD CopyStyle, PWSTR DestinationInfFileName, DWORD DestinationInfFileNameSize,
                                    PDWORD RequiredSize, PWSTR* DestinationInfFileNameComponent);
}

namespace winsim {

struct StagedPackage {
    std::u16string storedInf;  // C:\Windows\System32\DriverStore\FileRepository\<folder>\<name>.inf
    std::u16string published;  // oemN.inf
};
// Stages the package (the INF and every file its models copy, found in the
// INF's folder where its source disks put them) and publishes its INF; 0 or
// the error (ERROR_FILE_NOT_FOUND for a missing INF or file,
// ERROR_INVALID_DATA for an INF that cannot be read, a file name that is not
// a plain name or a source path that leaves the INF's folder: both before
// anything is copied).
WINAPI_EXPORT DWORD DriverStore_Stage(const std::u16string& infPath, StagedPackage* out);
// The staged copy of the INF (by content); ERROR_DRIVER_PACKAGE_NOT_IN_STORE.
WINAPI_EXPORT DWORD DriverStore_Find(const std::u16string& infPath, StagedPackage* out);
// Stages the package and binds it to the present devices that one of its
// models names (only those with hardwareId when it is not empty);
// ERROR_NO_SUCH_DEVINST when there is none.
WINAPI_EXPORT DWORD DriverStore_InstallOnDevices(const std::u16string& infPath, const std::u16string& hardwareId);
// Installs the printer driver `driverName` from a staged INF into the
// environment's version folder; ERROR_DRIVER_PACKAGE_NOT_IN_STORE for an INF
// outside the store, ERROR_UNKNOWN_PRINTER_DRIVER for a model it lacks.
WINAPI_EXPORT DWORD DriverStore_InstallPrinterDriver(const std::u16string& storedInf, const std::u16string& driverName,
                                                     const std::u16string& environment);
// Removes the staged package of the INF and its published INF;
// ERROR_DRIVER_PACKAGE_NOT_IN_STORE when it is not staged.  The package's
// files go first, then its registration, then the published INF: a removal
// ended midway (a kill, a file that cannot be deleted) leaves the package
// registered, and removing it again finishes the rest; one ended after the
// registration leaves only the INF, which SetupUninstallOEMInfW takes.
WINAPI_EXPORT DWORD DriverStore_Remove(const std::u16string& infPath);
// Deletes the store's folder of a package (its folder name) with what is in
// it, through the file layer; 0 also when it is gone, else the first
// deletion's error (what is left stays).
DWORD DriverStore_DeleteFolder(const std::u16string& package);
// Folder names of the staged packages and the INF store's oemN.inf files.
WINAPI_EXPORT std::vector<std::u16string> DriverStore_Packages();
WINAPI_EXPORT std::vector<std::u16string> DriverStore_PublishedInfs();

}  // namespace winsim
