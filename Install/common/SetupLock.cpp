#include "Install/common/SetupLock.h"

#include <atomic>

namespace {
std::atomic<HANDLE> g_lock{nullptr};
}

bool SetupLock_Take() {
    if (g_lock) return true;
    HANDLE h = CreateMutexW(nullptr, TRUE, kSetupLockName);
    if (!h) {
        // The name exists and another user's setup program holds it.
        if (GetLastError() == ERROR_ACCESS_DENIED) {
            OutputDebugStringW(u"setup lock: another user's setup program is running");
            return false;
        }
        OutputDebugStringW(u"setup lock: the mutex cannot be made; running as the only setup program");
        return true;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
        g_lock = h;
        return true;
    }
    CloseHandle(h);
    OutputDebugStringW(u"setup lock: another setup program is running");
    return false;
}

void SetupLock_Release() {
    if (HANDLE h = g_lock.exchange(nullptr)) CloseHandle(h);
}

HANDLE SetupLock_Handle() { return g_lock; }
