#include "Install/common/SetupLock.h"

#include <atomic>
#include <string>

#include "platform/base/text.h"

namespace {
std::atomic<HANDLE> g_lock{nullptr};
}

bool SetupLock_Take() {
    if (g_lock) return true;
    HANDLE h = CreateMutexW(nullptr, TRUE, kSetupLockName);
    if (!h) {
        // The name exists and another user's setup program holds it.
        const DWORD error = GetLastError();
        if (error == ERROR_ACCESS_DENIED) {
            OutputDebugStringW(u"setup lock: another user's setup program is running");
            return false;
        }
        // Without the lock nothing keeps a second setup program out: this
        // one does not run either.
        OutputDebugStringW((u"setup lock: the mutex cannot be made (error " + winsim::Widen(std::to_string(error)) +
                            u"); the program does not run").c_str());
        SetLastError(error ? error : ERROR_GEN_FAILURE);
        return false;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
        g_lock = h;
        return true;
    }
    CloseHandle(h);
    OutputDebugStringW(u"setup lock: another setup program is running");
    SetLastError(ERROR_ALREADY_EXISTS);
    return false;
}

void SetupLock_Release() {
    if (HANDLE h = g_lock.exchange(nullptr)) CloseHandle(h);
}

HANDLE SetupLock_Handle() { return g_lock; }
