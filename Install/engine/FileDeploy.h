// Install preparation: the package's files put in place before any driver is
// registered (the file helpers the steps share are Install/engine/InstallFiles).  Every
// configuration text is joined to its folder with JoinConfigPath; a text it
// refuses, or a path that does not fit its buffer, is skipped and traced.
//
// Deployment (`Install/engine/FileDeploy`, `Install/engine/UninstallerFiles`): every configuration
// text is joined to its folder with `JoinConfigPath`, so ".." steps, drives and overlong paths are
// refused and traced and the item is skipped; folders are made with every missing level
// (`CreateFolderPath`); a copy that fails is tried once more and the destination set to normal, and a
// copy or folder that fails for good is the install's failure (`InstallFailure`: nothing more is
// made). `PrepareInstallFiles` puts the uninstaller folder (below the system folder: `SetupCFG.xml`,
// the bitmap and language libraries, the icon, then the uninstaller, so that an uninstaller is never
// there without what it needs), the component groups below the Windows drive (common and this
// build's, by XP or later style), the help file beside the version-3 driver files, the program
// files below Program Files, the install folder with the package folders (`CopyFolderTree`, links
// not followed), the printer INF, catalog and help files. A missing INF or an uncopyable package
// folder is the install's failure (the INF's message names the missing file).
#pragma once

#include <string>

#include "Install/engine/InstallContext.h"

// Walks source and copies every file to the same relative place below
// destination (prefixLength: 2 x the top source's length + 1; the top source
// may end in a separator), making the subfolders; 0 after the walk, 2 when a
// folder is missing or cannot be listed.
int CopyFolderTree(const std::u16string& source, const std::u16string& destination, size_t prefixLength);
// CopyFolderTree once the install has not failed; on 2 the failure is noted
// with the system's error (the sequence ends the install with its reason)
// and 3 returned, as after an earlier failure.
int CopyPackageFolder(const std::u16string& source, const std::u16string& destination, size_t prefixLength);
// The program files of this build's "/SERTUP_INFO/Program/Dst" groups into
// their folders below Program Files.
void CopyProgramFiles(const InstallContext& page);
// The uninstaller's support files into its folder: SetupCFG.xml and the
// build's bitmap library (Qelpix64.dll, Qelpix32.dll).
void CopySetupConfig();
// The preparation step of the install sequence: 1 when it ran through, 0 when
// the program's own module handle cannot be had or a copy or folder failed
// (InstallFailed(): the rest is not made), the printer INF is missing (its
// message shown) or a package folder cannot be copied.
int PrepareInstallFiles(const InstallContext& page);
