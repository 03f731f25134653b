// The spooler's own library as a stand-in module "spoolss.dll": the two
// calls a printer driver makes to step out of and back into its client's
// security context while the spooler calls it.
#pragma once

#include <string>
#include <vector>

#include "../base/wintypes.h"

extern "C" {
// Returns the client's token (never NULL here) and runs the caller as the spooler.
WINAPI_EXPORT HANDLE RevertToPrinterSelf(void);
WINAPI_EXPORT BOOL ImpersonatePrinterClient(HANDLE hToken);
}

namespace winsim {
struct SpoolssCall {
    std::string name;  // "RevertToPrinterSelf" or "ImpersonatePrinterClient"
    HANDLE token;      // returned by the first, passed to the second
};
WINAPI_EXPORT std::vector<SpoolssCall> Spoolss_Calls();
WINAPI_EXPORT void Spoolss_Clear();
// Registers "spoolss.dll" with all its exports (done when the stand-in loads;
// tests may re-register it with some exports left out).
WINAPI_EXPORT void Spoolss_Register();
}  // namespace winsim

// ---- In detail ----
// `spoolss/` — the stand-in module "spoolss.dll" (`RevertToPrinterSelf`,
// `ImpersonatePrinterClient`), recorded.
