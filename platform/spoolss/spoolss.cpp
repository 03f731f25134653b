/*
 * Records every call made into "spoolss.dll" in one mutex-guarded list that tests read or clear.
 * RevertToPrinterSelf always returns the same fixed token; ImpersonatePrinterClient logs whatever
 * token it gets and fails only on null. A static registrar registers both exports when statics are
 * built.
 */
#include "spoolss.h"

#include <map>
#include <mutex>

#include "../kernel/kernel.h"

namespace winsim {
namespace {
std::mutex g_mutex;
std::vector<SpoolssCall> g_calls;
HANDLE const kClientToken = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(0x70C3));

// Runs after the kernel's module tables are built: the stand-in's sources are
// linked in folder order ("kernel" before "spoolss").
struct Registrar {
    Registrar() { Spoolss_Register(); }
} g_registrar;
}  // namespace

// Returns a copy taken under the lock, so readers never see the list mid-append.
std::vector<SpoolssCall> Spoolss_Calls() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_calls;
}

void Spoolss_Clear() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.clear();
}

void Spoolss_Register() {
    Module_RegisterBuiltin(u"spoolss.dll",
                           {{"RevertToPrinterSelf", reinterpret_cast<FARPROC>(&RevertToPrinterSelf)},
                            {"ImpersonatePrinterClient", reinterpret_cast<FARPROC>(&ImpersonatePrinterClient)}});
}
}  // namespace winsim

extern "C" HANDLE RevertToPrinterSelf(void) {
    std::lock_guard<std::mutex> lock(winsim::g_mutex);
    winsim::g_calls.push_back({"RevertToPrinterSelf", winsim::kClientToken});
    return winsim::kClientToken;
}

extern "C" BOOL ImpersonatePrinterClient(HANDLE token) {
    std::lock_guard<std::mutex> lock(winsim::g_mutex);
    winsim::g_calls.push_back({"ImpersonatePrinterClient", token});
    // A null token is still recorded before failing; any non-null handle succeeds, even one never
    // returned.
    if (!token) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
