// Install preparation: the package's files put in place before any driver is
// registered, and the file helpers the install steps share.  Every
// configuration text is joined to its folder with JoinConfigPath; a text it
// refuses, or a path that does not fit its buffer, is skipped and traced.
//
// Deployment (`Install/engine/FileDeploy`, `Install/engine/UninstallerFiles`): every configuration
// text is joined to its folder with `JoinConfigPath`, so ".." steps, drives and overlong paths are
// refused and traced and the item is skipped; folders are made with every missing level
// (`CreateFolderPath`); a copy that fails is tried once more and the destination set to normal.
// `PrepareInstallFiles` puts the uninstaller folder (below the system folder: uninstaller, icon,
// language library, `SetupCFG.xml`), the component groups below the Windows drive (common and this
// build's, by XP or later style), the help file beside the version-3 driver files, the program
// files below Program Files, the install folder with the package folders (`CopyFolderTree`, links
// not followed), the printer INF, catalog and help files. A missing INF or an uncopyable package
// folder shows its message and ends the program with code 1, keeping what was copied.
#pragma once

#include <string>

#include "Install/engine/InstallContext.h"

// The running program's folder, ending with a separator; false when the
// program's own module handle cannot be had.
bool GetOwnProgramFolder(std::u16string& folder);
// The Windows folder cut before its last separator ("C:"); "" without one.
std::u16string GetWindowsBase();
// The file a search for path finds: true with its name as stored on disk.
bool FindSourceFile(const std::u16string& path, std::u16string& foundName);
// CopyFileW overwriting; on failure once more, then the destination's
// attributes set to normal.  Nothing is reported.
void CopyFileWithRetry(const std::u16string& source, const std::u16string& destination);
// Creates every missing folder of path (the first three characters are its
// root; runs of separators count as one); failures are ignored.
void CreateFolderPath(std::u16string path);
// Makes the folder (with any missing level above it) when PathFileExistsW
// says it is missing, and sets its attributes to normal.
void EnsureFolder(const std::u16string& path);
// The install folder: programFiles followed by every
// "/SERTUP_INFO/CreateFolder/Folder/Dir" text; each level made when create is set.
bool BuildInstallFolder(const std::u16string& programFiles, bool create, std::u16string& folder);
// The uninstaller folder below the system folder: every Dir level, then
// "uisname"; each level made when create is set.
bool BuildUninstallerFolder(bool create, std::u16string& folder);

// Walks source and copies every file to the same relative place below
// destination (prefixLength: 2 x the top source's length + 1; the top source
// may end in a separator), making the subfolders; 0 after the walk, 2 when a
// folder is missing or cannot be listed.
int CopyFolderTree(const std::u16string& source, const std::u16string& destination, size_t prefixLength);
// CopyFolderTree; on 2 the copying-failed message (string 203) and exit code 1
// when it is confirmed, else 3.
int CopyPackageFolder(HWND owner, const std::u16string& source, const std::u16string& destination,
                      size_t prefixLength, const std::u16string& languageKey);
// The program files of this build's "/SERTUP_INFO/Program/Dst" groups into
// their folders below Program Files.
void CopyProgramFiles(const InstallContext& page);
// The uninstaller's support files into its folder: SetupCFG.xml and the
// build's bitmap library (Qelpix64.dll, Qelpix32.dll).
void CopySetupConfig();
// The preparation step of the install sequence: 1 when it ran through, 0 when
// the program's own module handle cannot be had.  A missing printer INF or a
// package folder that cannot be copied ends the process with code 1.
int PrepareInstallFiles(const InstallContext& page);
