// Ending the session: ExitWindowsEx is recorded, never carried out on the host.
#pragma once

#include <vector>

#include "../base/winerror.h"
#include "../base/wintypes.h"

#define EWX_LOGOFF 0x00000000
#define EWX_SHUTDOWN 0x00000001
#define EWX_REBOOT 0x00000002
#define EWX_FORCE 0x00000004
#define EWX_POWEROFF 0x00000008
#define EWX_FORCEIFHUNG 0x00000010
#define EWX_RESTARTAPPS 0x00000040

extern "C" {
// Shutting down, restarting or powering off needs the shutdown privilege
// enabled in the process token (ERROR_PRIVILEGE_NOT_HELD otherwise); logging
// off does not.  Every call is recorded, refused ones too.
WINAPI_EXPORT BOOL ExitWindowsEx(UINT uFlags, DWORD dwReason);
}

namespace winsim {
struct ShutdownRecord {
    UINT flags;
    DWORD reason;
    bool shutdownPrivilegeEnabled;  // at the time of the call
    bool accepted;
};
WINAPI_EXPORT std::vector<ShutdownRecord> Shutdown_Records();
}  // namespace winsim
