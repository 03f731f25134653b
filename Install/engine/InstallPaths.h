// The install's paths as the steps, the install record and the removal
// compute them: the program's own folder, the Windows base, the install and
// uninstaller folders' levels, the Start menu's Programs folder.  Nothing
// here makes or claims anything.
#pragma once

#include <string>
#include <vector>

// The running program's folder, ending with a separator; false when the
// program's own module handle cannot be had.
bool GetOwnProgramFolder(std::u16string& folder);
// The Windows folder cut before its last separator ("C:"); "" without one.
std::u16string GetWindowsBase();
// The file a search for path finds: true with its name as stored on disk.
bool FindSourceFile(const std::u16string& path, std::u16string& foundName);
// Each level of the install folder, outermost first: programFiles followed
// by every "/SERTUP_INFO/CreateFolder/Folder/Dir" text.
bool InstallFolderLevels(const std::u16string& programFiles, std::vector<std::u16string>& levels);
// Each level of the uninstaller folder below the system folder, outermost
// first: every Dir level, then "uisname".
bool UninstallerFolderLevels(std::vector<std::u16string>& levels);
// The all-users Programs folder ("Common Programs" of the shell folders),
// on the drive that holds Windows when Windows does not sit directly below
// C:\.  False when the value cannot be read.
bool GetAllUsersProgramsFolder(const std::u16string& windows, std::u16string& out);
// The embedded web server's device package stays after a removal: Windows
// binds the printer's web-services device to it, and keeps it for that
// device.  Its INF is the package list's entry whose text holds "EWS" (any
// case); the install never claims what the system makes of it (its INF
// copy, its device's key), and the removal neither removes nor lists it.
bool IsKeptDevicePackage(const std::u16string& infText);
// Those entries' texts (each as configured, relative to the install folder).
std::vector<std::u16string> KeptDevicePackageInfs();
