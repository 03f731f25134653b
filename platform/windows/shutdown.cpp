/*
 * Records each ExitWindowsEx call with its flags, reason and privilege state, never ending the
 * session; Shutdown_Records returns a copy of the log and Internal_ResetShutdowns empties it.
 */
#include "shutdown.h"

#include <mutex>

#include "../kernel/kernel.h"
#include "../machine/internal.h"
#include "../security/security.h"

namespace winsim {
namespace {
std::mutex g_mutex;
std::vector<ShutdownRecord> g_records;
}  // namespace

std::vector<ShutdownRecord> Shutdown_Records() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_records;
}

void Internal_ResetShutdowns() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_records.clear();
}

}  // namespace winsim

BOOL ExitWindowsEx(UINT flags, DWORD reason) {
    const bool privilege = winsim::Security_PrivilegeEnabled(SE_SHUTDOWN_NAME);
    // Logging off (0) or EWX_FORCE alone needs no privilege; EWX_REBOOT | EWX_FORCE does.
    const bool needsPrivilege = (flags & (EWX_SHUTDOWN | EWX_REBOOT | EWX_POWEROFF)) != 0;
    const bool accepted = privilege || !needsPrivilege;
    {
        std::lock_guard<std::mutex> lock(winsim::g_mutex);
        // Recorded before the check, so refused calls appear in the log too.
        winsim::g_records.push_back({flags, reason, privilege, accepted});
    }
    if (!accepted) {
        SetLastError(ERROR_PRIVILEGE_NOT_HELD);
        return FALSE;
    }
    return TRUE;
}
