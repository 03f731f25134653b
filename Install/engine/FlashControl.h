// The browser plug-in control the package carries: registered when the
// machine has none or an older one.
//
// The browser plug-in control (`Install/engine/FlashControl`) reads the registration from
// HKLM\Software\Classes only (a user's class entries never choose the file overwritten), the path
// bounded and terminated; a control older than version 9, without version information or missing is
// replaced (`CopyFileExW` with `COPY_FILE_RESTARTABLE`, over the registered file or into the system
// folder, claimed as the install's other copies are) and the file written is the file registered; a
// failed copy or registration fails the install.
#pragma once

#include <string>

#include "Install/engine/InstallContext.h"

// The control's public class id.
inline constexpr WCHAR kFlashClassId[] = u"{D27CDB6E-AE6D-11CF-96B8-444553540000}";

// 1 when the machine's classes (HKLM\Software\Classes, never a user's own
// class entries) register the control, else 0.
int IsFlashControlRegistered();
// 0: the registered file is present in version 9 or later; 2: its version
// information cannot be read; 3: no readable registration (path emptied),
// or the registered file missing or older (path set to it).  With 0 and 2
// path is left as given.  A registered path longer than 260 characters
// counts as unreadable.
int CheckFlashControlVersion(std::u16string& path);
// Copies the package's control over an outdated registered file, or into
// the system folder, and registers the file written.  The copy is claimed
// in the install record when the file was not there (the removal takes it
// then).  A failed copy shows string 182; it, and a registration that fails
// (the load, the entry point or its result), are noted as the install's
// failure (Install/engine/InstallFailure).
void InstallFlashControl(const InstallContext& page);
