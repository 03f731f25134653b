// One setup program at a time on a machine: the install and the removal
// (and two of either) exclude each other through one machine-wide named
// mutex that each holds while its wizard runs.
//
// The second program to start finds the name taken and changes nothing: its
// wizard says that another setup program is running and ends.  The removal's
// self-delete batch, which runs after the uninstaller has ended, inherits the
// uninstaller's handle (its command interpreter is started with handle
// inheritance), so the name stays taken until the batch has deleted the
// uninstaller and its folders: an install started meanwhile is refused, and
// the batch never deletes an uninstaller that a later install placed.  The
// name goes with the last process holding it, killed or not.
#pragma once

#include "platform/win32.h"

constexpr char16_t kSetupLockName[] = u"Global\\SFP_Q7VOLK_FLAG_SETUP";

// Takes the lock for this process (once; again is a no-op), without
// waiting: false when another setup program holds it (GetLastError()
// ERROR_ALREADY_EXISTS), or when the name cannot be opened for lack of
// access (ERROR_ACCESS_DENIED, Windows' answer when another user's program
// holds it).  When the mutex cannot be made for another reason, false too,
// with that reason: without the lock the program does not run.  (A relaunched install finds it
// free: the ending instance lets go of it before its mode's mutex.)
bool SetupLock_Take();
// Lets go of it (the handle closed); a batch that inherited it keeps it.
void SetupLock_Release();
// The held handle (nullptr when none), for a program about to be started
// with handle inheritance that must hold the lock until it ends.
HANDLE SetupLock_Handle();
