// The file helpers the install steps share: copies and folders, each thing
// claimed in the install record before it is made, each call checked.  A
// failed call is noted (Install/engine/InstallFailure) and from then on the
// helpers make nothing more; what this install made is listed, so that an
// install that cannot leave a working uninstaller takes it back.
#pragma once

#include <string>
#include <vector>

#include "Install/engine/InstallPaths.h"

// Claims the file and copies source over it: CopyFileW overwriting, once
// more on failure, then the destination's attributes set to normal.  False
// (the failure noted) when the copy failed, the claim could not be written,
// or the install failed already (nothing is copied then).
bool CopyFileWithRetry(const std::u16string& source, const std::u16string& destination);
// The same without the second try (the package folders' files).
bool CopyInstallFile(const std::u16string& source, const std::u16string& destination);
// The same through CopyFileExW with COPY_FILE_RESTARTABLE (the browser
// control).
bool CopyInstallFileRestartable(const std::u16string& source, const std::u16string& destination);
// Creates every missing folder of path (the first three characters are its
// root; runs of separators count as one), each claimed first; a level that
// cannot be made is noted as the install's failure.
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

// Claims a file or folder about to be made (a file copied from `source`
// with its source's identity): false, the failure noted, when the record
// cannot be written (the thing must not be made then).
bool ClaimFileToMake(const std::u16string& path, const std::u16string& source = {});
bool ClaimFolderToMake(const std::u16string& path);
// After InstallRecord_Claim calls: false, the failure noted, when a record
// write has failed since the install began (what was claimed must not be
// made then).
bool ClaimsWritten(const std::u16string& what);
// After a call made what was claimed: the record written with it done (a
// write that fails is the install's failure, noted with `what`).
void RecordMade(const std::u16string& what);
// Notes a folder or file this install made (one that was not there), for
// InstallFiles_TakeBack.
void InstallFiles_NoteMade(const std::u16string& path, bool folder);
// Forgets what the last install made (the sequence's start).
void InstallFiles_Reset();
// Deletes what this install made, newest first: its files, then each of its
// folders once empty.  What could not be deleted stays, listed as
// "file <path>" or "folder <path>" (empty when everything went).
std::vector<std::u16string> InstallFiles_TakeBack();
