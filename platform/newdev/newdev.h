// Updating the driver of present Plug and Play devices from an INF.
#pragma once

#include "../base/wintypes.h"

#define INSTALLFLAG_FORCE 0x00000001
#define INSTALLFLAG_READONLY 0x00000002
#define INSTALLFLAG_NONINTERACTIVE 0x00000004

extern "C" {
// Installs the INF's model for every present device with the hardware id:
// ERROR_FILE_NOT_FOUND for a missing INF, ERROR_NO_SUCH_DEVINST when no
// present device has the id, ERROR_NO_DRIVER_SELECTED when the INF has no
// model for it.
WINAPI_EXPORT BOOL UpdateDriverForPlugAndPlayDevicesW(HWND hwndParent, LPCWSTR HardwareId, LPCWSTR FullInfPath,
                                                      DWORD InstallFlags, PBOOL bRebootRequired);
}
