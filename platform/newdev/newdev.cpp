/*
 * Validates an update request and passes it to the driver store. Arguments and flags are checked
 * first. The INF must then exist and parse, and one of its models for the spooler's environment
 * must list the hardware id, compared without case. Only then does DriverStore_InstallOnDevices
 * run, and its result code becomes the last error.
 */
#include "newdev.h"

#include "../base/text.h"
#include "../files/files.h"
#include "../kernel/kernel.h"
#include "../setupapi/devinterface.h"
#include "../setupapi/driverstore.h"
#include "../setupapi/inf.h"
#include "../spooler/internal.h"

using namespace winsim;

extern "C" {

BOOL UpdateDriverForPlugAndPlayDevicesW(HWND, LPCWSTR hardwareId, LPCWSTR infPath, DWORD flags, PBOOL reboot) {
    // The reboot flag is cleared before any check, so callers read FALSE on every failure path
    // too.
    if (reboot) *reboot = FALSE;
    if (!hardwareId || !*hardwareId || !infPath || !*infPath) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (flags & ~static_cast<DWORD>(INSTALLFLAG_FORCE | INSTALLFLAG_READONLY | INSTALLFLAG_NONINTERACTIVE)) {
        SetLastError(ERROR_INVALID_FLAGS);
        return FALSE;
    }
    InfFile inf;
    if (GetFileAttributesW(infPath) == INVALID_FILE_ATTRIBUTES) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    if (!Inf_Load(infPath, inf)) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    bool declared = false;
    for (const InfModel& m : Inf_Models(inf, Spooler_Environment()))
        for (const std::u16string& id : m.hardwareIds) declared = declared || EqualsNoCase(id, hardwareId);
    if (!declared) {
        SetLastError(ERROR_NO_DRIVER_SELECTED);
        return FALSE;
    }
    const DWORD error = DriverStore_InstallOnDevices(infPath, hardwareId);
    SetLastError(error);
    return error == ERROR_SUCCESS;
}

}  // extern "C"
