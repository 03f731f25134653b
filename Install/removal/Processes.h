// Programs running on the machine, found and ended by the base name of their
// main module, and the restart of Windows after a full removal.
//
// `Install/removal/Processes` finds and ends programs by their main module's base name (the process
// list grows until it fits) and asks for the restart with `EWX_REBOOT | EWX_FORCEIFHUNG`.
#pragma once

#include "platform/win32.h"

// Ends the first process whose main module's base name equals `programName`
// (without regard to case); at most one per call.
void KillProcessByName(const WCHAR* programName);
// 0 when a process of that name runs, 3 when none does or the list cannot be read.
int IsProcessRunning(const WCHAR* programName);
// Asks Windows to restart, with the shutdown privilege enabled first.
void RebootSystem();
