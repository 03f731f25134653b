// The driver-install framework library of the stand-in ("difxapi.dll"): a
// module the setup package carries and loads by path.  Its entry points hand
// the work to the machine's driver store.
#include "difx/difxapi.h"
#include "setupapi/driverstore.h"
#include "win32.h"

using namespace winsim;

namespace {
// The flag bits the entry points accept; any other bit, such as 0x40, makes them return
// ERROR_INVALID_PARAMETER. Accepted bits are not read beyond this check.
constexpr DWORD kKnownFlags = DRIVER_PACKAGE_REPAIR | DRIVER_PACKAGE_SILENT | DRIVER_PACKAGE_FORCE |
                              DRIVER_PACKAGE_ONLY_IF_DEVICE_PRESENT | DRIVER_PACKAGE_LEGACY_MODE |
                              DRIVER_PACKAGE_DELETE_FILES;
}

extern "C" {

__attribute__((visibility("default"))) DWORD DriverPackagePreinstallW(PCWSTR infPath, DWORD flags) {
    if (!infPath || !*infPath || (flags & ~kKnownFlags)) return ERROR_INVALID_PARAMETER;
    // Stages the package in the driver store only, binding it to no device.
    return DriverStore_Stage(infPath, nullptr);
}

__attribute__((visibility("default"))) DWORD DriverPackageInstallW(PCWSTR infPath, DWORD flags, PCINSTALLERINFO_W,
                                                                    BOOL* needReboot) {
    // Set before validation, so it is FALSE on every return.
    if (needReboot) *needReboot = FALSE;
    if (!infPath || !*infPath || (flags & ~kKnownFlags)) return ERROR_INVALID_PARAMETER;
    // The driver store installs the package on matching devices, called with an empty second
    // argument; the installer info is not read.
    return DriverStore_InstallOnDevices(infPath, u"");
}

__attribute__((visibility("default"))) DWORD DriverPackageGetPathW(PCWSTR infPath, PWSTR destInfPath, DWORD* chars) {
    if (!infPath || !*infPath || !chars) return ERROR_INVALID_PARAMETER;
    StagedPackage package;
    if (DWORD error = DriverStore_Find(infPath, &package)) return error;
    // The count includes the terminator: a 30-character stored path needs 31.
    const DWORD need = static_cast<DWORD>(package.storedInf.size() + 1);
    // Two-call pattern: with no buffer or a short one, *chars gets the needed count and the call
    // returns ERROR_INSUFFICIENT_BUFFER; on success *chars also holds the count including the
    // terminator.
    if (!destInfPath || *chars < need) {
        *chars = need;
        return ERROR_INSUFFICIENT_BUFFER;
    }
    std::copy(package.storedInf.begin(), package.storedInf.end(), destInfPath);
    destInfPath[need - 1] = 0;
    *chars = need;
    return ERROR_SUCCESS;
}

__attribute__((visibility("default"))) DWORD DriverPackageUninstallW(PCWSTR infPath, DWORD flags, PCINSTALLERINFO_W,
                                                                      BOOL* needReboot) {
    if (needReboot) *needReboot = FALSE;
    if (!infPath || !*infPath || (flags & ~kKnownFlags)) return ERROR_INVALID_PARAMETER;
    return DriverStore_Remove(infPath);
}

}  // extern "C"
