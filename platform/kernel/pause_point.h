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

#include "../base/wintypes.h"

namespace winsim {

WINAPI_EXPORT void PausePoint(const char* name);
// The same seam inside a test's own process: handler (nullptr: none) is
// called with context and the point's name each time a point is passed, on
// the thread that passes it, before the program goes on.
typedef void (*PauseHandler)(const char* name, void* context);
WINAPI_EXPORT void PausePoint_SetHandler(PauseHandler handler, void* context);

}  // namespace winsim
