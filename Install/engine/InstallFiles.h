// The file helpers the install steps share: copies and folders, each thing
// claimed in the install record before it is made.
#pragma once

#include <string>

#include "Install/engine/InstallPaths.h"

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
