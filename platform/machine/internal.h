// Between the stand-in's own components; not for product code.
#pragma once

#include <string>

#include "../base/wintypes.h"

namespace winsim {
bool Internal_Normalize(const std::u16string& input, std::u16string& out, DWORD* err);
// Writes a file through a temporary name and a rename, so that a reader never
// sees half of it.  With keptFd, the written file stays open there (for a
// reader that tells its own copy by the inode: an inode held open is never
// given to another file).
bool WriteFileAtomically(const std::string& path, const std::string& data, int* keptFd = nullptr);
// Called when another machine is selected: components drop their caches.
void Internal_ResetMachineState();
// The process's clock follows the selected machine's setting: its shared
// virtual clock (<root>/clock) when on; when off, a machine clock in use is
// dropped for the real one (a process's own virtual clock stays).
void Internal_UseMachineClock(const std::string& root, bool machineClock);
// When no machine is selected yet: the clock of the machine $QM_MACHINE_ROOT
// names, read from its settings without selecting it.
void Internal_TakeEnvironmentMachineClock();
void Internal_ResetRegistry();
// Writes a new machine's registry file: the base keys every machine starts
// with.  Only the making of a machine calls it; a registry file missing
// afterwards is refused, never made anew.
bool Internal_MakeRegistry();
void Internal_ResetSpooler();
// Privileges, shell-link rules and recorded shutdowns.
void Internal_ResetSecurity();
void Internal_ResetShellLinks();
void Internal_ResetShutdowns();
// Plugs the USB printers the machine's settings keep plugged.
void Internal_PlugConfiguredUsbPrinters();
void Internal_ResetServices();
}  // namespace winsim
