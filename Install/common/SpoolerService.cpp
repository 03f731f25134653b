/*
 * Brings the Print Spooler service to the running state through the service control manager, and
 * reports the reason when it cannot. StartSpoolerIfStopped reads the status once and moves it
 * forward in a fixed order. A pending stop is waited out, a stopped service is started, and a
 * pending start is waited out. Only a running state counts as success. WaitForServiceState does
 * each wait by polling, and it refreshes the caller's status record so the next step sees the
 * latest state.
 */
#include "Install/common/SpoolerService.h"

#include <string>

#include "Install/common/Trace.h"

namespace {

// The spooler waits: each sleep follows the service's wait hint within these
// bounds, and one wait gives up after kSpoolerWaitLimit.
constexpr DWORD kMinWaitSleep = 100;
constexpr DWORD kMaxWaitSleep = 10000;
constexpr ULONGLONG kSpoolerWaitLimit = 60000;

}  // namespace

bool WaitForServiceState(SC_HANDLE service, SERVICE_STATUS& status, DWORD wanted) {
    const ULONGLONG start = GetTickCount64();
    while (status.dwCurrentState != wanted) {
        if (GetTickCount64() - start >= kSpoolerWaitLimit) {
            Trace(u"the spooler did not reach its state in time");
            return false;
        }
        // The sleep follows the wait hint, clamped to 100–10000 ms: a hint of 0 sleeps 100 ms and
        // a hint of 30000 sleeps 10 s. The 60-second limit is counted from entry and checked
        // before each sleep.
        DWORD sleep = status.dwWaitHint;
        if (sleep < kMinWaitSleep) sleep = kMinWaitSleep;
        if (sleep > kMaxWaitSleep) sleep = kMaxWaitSleep;
        Sleep(sleep);
        if (!QueryServiceStatus(service, &status)) return false;
    }
    return true;
}

DWORD StartSpoolerIfStopped(const char16_t* who) {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager) return GetLastError();
    SC_HANDLE spooler = OpenServiceW(manager, u"spooler", SERVICE_START | SERVICE_QUERY_STATUS);
    DWORD error = spooler ? 0 : GetLastError();
    SERVICE_STATUS status = {};
    if (!error && !QueryServiceStatus(spooler, &status)) error = GetLastError();
    // A start or stop under way is waited for; a stopped spooler is started.
    if (!error && status.dwCurrentState == SERVICE_STOP_PENDING && !WaitForServiceState(spooler, status, SERVICE_STOPPED))
        error = ERROR_SERVICE_REQUEST_TIMEOUT;
    if (!error && status.dwCurrentState == SERVICE_STOPPED) {
        Trace(std::u16string(who) + u": the spooler was found stopped; it is started");
        // ERROR_SERVICE_ALREADY_RUNNING means the service started between the query and this call,
        // so it is not treated as an error. The status is read again so the start-pending wait
        // below sees the new state.
        if (!StartServiceW(spooler, 0, nullptr) && GetLastError() != ERROR_SERVICE_ALREADY_RUNNING)
            error = GetLastError();
        else if (!QueryServiceStatus(spooler, &status))
            error = GetLastError();
    }
    if (!error && status.dwCurrentState == SERVICE_START_PENDING && !WaitForServiceState(spooler, status, SERVICE_RUNNING))
        error = ERROR_SERVICE_REQUEST_TIMEOUT;
    if (!error && status.dwCurrentState != SERVICE_RUNNING) error = ERROR_SERVICE_NOT_ACTIVE;
    if (spooler) CloseServiceHandle(spooler);
    CloseServiceHandle(manager);
    return error;
}
