// The configured folders and paths, checked once before the install or the
// removal changes anything, and the one join every step that builds a path
// from them goes through.  Texts are compared as the file layer will use
// them: each step without its trailing dots and spaces, case ignored.
#pragma once

#include <string>
#include <vector>

#include "platform/win32.h"

// Why a configuration entry cannot be used.
struct PathRefusal {
    std::u16string entry;   // the element, e.g. "/SERTUP_INFO/CreateFolder/Folder/Dir"
    std::u16string text;    // its text as written
    std::u16string reason;
};

// One plain folder or file name, as the file layer will use it: an optional
// leading separator, then one name that is not empty once its trailing dots
// and spaces are dropped, holds no separator, colon, wildcard or control
// character, is no device name (CON, NUL, COM1, ...) and fits 255
// characters.  False (reason filled) otherwise.
bool NormalizePlainName(const std::u16string& text, std::u16string& name, std::u16string* reason = nullptr);
// The install-folder steps ("/SERTUP_INFO/CreateFolder/Folder/Dir"), each one
// plain name; false (refusal filled when given) for an empty list, a step
// that is not one plain name, or steps longer together than a folder below
// Program Files can hold with the package's files.
bool GetInstallFolderSteps(std::vector<std::u16string>& steps, PathRefusal* refusal = nullptr);
// base + "\step" for every install-folder step; false when the steps are
// refused or base is empty.
bool JoinInstallFolder(const std::u16string& base, std::u16string& folder);
// The uninstaller's own folder name ("/SERTUP_INFO/CreateFolder/uisname") as one plain name.
bool GetUninstallerFolderName(std::u16string& name, PathRefusal* refusal = nullptr);
// Every configured folder and path the install and the removal build on;
// false with the first refusal.
bool CheckConfiguredPaths(PathRefusal& refusal);
// The message shown for a refused entry: it names the entry and its text.
std::u16string RefusalMessage(const PathRefusal& refusal);
// CheckConfiguredPaths; a refusal is traced and shown in a message box
// (owner may be null) and false returned.
bool ConfirmConfiguredPaths(HWND owner, const WCHAR* language);
// A backslash followed by one plain folder name: no further separator, no
// colon or wildcard, not made of dots and spaces only.
bool IsPlainStep(const std::u16string& step);
// The roaming application-data folder of every profile in the profile list
// (the system's own accounts left out), each below the running user's
// profiles root.
std::vector<std::u16string> ProfileRoamingFolders();
