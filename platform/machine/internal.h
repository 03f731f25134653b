// Between the stand-in's own components; not for product code.
#pragma once

#include <string>

#include "../base/wintypes.h"

namespace winsim {
bool Internal_Normalize(const std::u16string& input, std::u16string& out, DWORD* err);
// Writes a file through a temporary name and a rename, so that a reader never
// sees half of it.
bool WriteFileAtomically(const std::string& path, const std::string& data);
// Called when another machine is selected: components drop their caches.
void Internal_ResetMachineState();
void Internal_ResetRegistry();
void Internal_ResetSpooler();
// Privileges, shell-link rules and recorded shutdowns.
void Internal_ResetSecurity();
void Internal_ResetShellLinks();
void Internal_ResetShutdowns();
void Internal_ResetServices();
}  // namespace winsim
