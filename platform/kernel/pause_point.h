// A seam for tests: a program stops at a named point of its work until the
// test lets it go on, so that the test acts (cancels a job, replaces a file)
// at that very moment, whatever the load of the machine.
//
// QM_PAUSE_AT="NAME" or "NAME#N" and QM_PAUSE_FD=K: the N-th time (default
// the first) the program passes the point NAME, it writes "NAME#N\n" to its
// descriptor K (one end of a socket pair whose other end the test holds) and
// waits for one byte from it (or for the test's end to close).  Without the
// variables a point costs a check of a flag.
#pragma once

#include <string>

#include "../base/wintypes.h"

namespace winsim {

// A seam's place as its variable gives it, "TEXT" or "TEXT#N": the text and
// N (1 without "#N").  An N that is not a positive count is refused: the
// count is 0 (the seam never acts) and the error stream names the variable.
struct SeamPlace {
    std::string text;
    int count = 0;
};
WINAPI_EXPORT SeamPlace Seam_Place(const char* variable, std::string given);

WINAPI_EXPORT void PausePoint(const char* name);
// The same seam inside a test's own process: handler (nullptr: none) is
// called with context and the point's name each time a point is passed, on
// the thread that passes it, before the program goes on.
typedef void (*PauseHandler)(const char* name, void* context);
WINAPI_EXPORT void PausePoint_SetHandler(PauseHandler handler, void* context);

// QM_KILL_AFTER_CALL="CALL[:TEXT][#N]": the program ends at once, as a killed
// process does (no clean-up, exit code 137), right after the N-th (default:
// the first) call of the system call CALL that succeeded on a thing whose
// name holds TEXT (case ignored; without TEXT, any): its change made, the
// caller's next step not taken.  The calls that pass the point say which
// name they acted on (AddPrinterW: the queue's; AddPrinterDriverW: the driver's;
// AddMonitorW: the monitor's; AddPrintProcessorW and DeletePrintProcessorW:
// the processor's; AddPortW:
// the port's; XcvDataW: the command's, "AddPort", "DeletePort",
// "ConfigurePort", "SetConfigExData"; SetupCopyOEMInfW: the published INF
// copy's; RegSetValueExW: the value's, and Plug
// and Play's binding of a device names its "Driver" value once that and the
// driver key are written).
// Taken out of the environment its children get.
WINAPI_EXPORT void KillAfterCall(const char* call, const char16_t* name);

}  // namespace winsim
