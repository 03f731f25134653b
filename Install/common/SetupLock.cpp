#include "Install/common/SetupLock.h"

#include <atomic>

namespace {
std::atomic<HANDLE> g_lock{nullptr};
}

bool SetupLock_Take(DWORD waitMs) {
    if (g_lock) return true;
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        HANDLE h = CreateMutexW(nullptr, TRUE, kSetupLockName);
        if (!h) {
            OutputDebugStringW(u"setup lock: the mutex cannot be made; running as the only setup program");
            return true;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            g_lock = h;
            return true;
        }
        CloseHandle(h);
        if (GetTickCount64() - start >= waitMs) {
            OutputDebugStringW(u"setup lock: another setup program is running");
            return false;
        }
        Sleep(50);
    }
}

void SetupLock_Release() {
    if (HANDLE h = g_lock.exchange(nullptr)) CloseHandle(h);
}

HANDLE SetupLock_Handle() { return g_lock; }
