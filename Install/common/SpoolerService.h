// The Print Spooler service as the install and the removal need it: running.
// Both work through it (the removal also stops it for the driver's component
// files, and a removal ended meanwhile leaves it stopped).
#pragma once

#include "platform/win32.h"

// Waits until the service reaches `wanted`; false when a status query fails
// or the limit passes first.  `status` holds the last state read.
bool WaitForServiceState(SC_HANDLE service, SERVICE_STATUS& status, DWORD wanted);
// Makes sure the spooler runs: one found stopped is started, one starting or
// stopping is waited for.  0 when it runs, else the system's reason it does
// not.  `who` begins the trace line ("install", "removal").
DWORD StartSpoolerIfStopped(const char16_t* who);
