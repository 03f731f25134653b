// The installation's shortcuts: the package's folder in the all-users Start
// menu with its links, and the scan application's link on the desktop.
//
// `Install/engine/Shortcuts` makes the Start-menu folder and its links and the desktop link through
// the shell's link object.
#pragma once

#include <string>

#include "platform/win32.h"

// Makes the Start-menu folder "<Programs>\<first folder step>\<model>" and its
// links (help file, uninstaller, wireless tool, push-scan settings, scan
// application).  0 when every step ran; 3 when the shell-folder key cannot be
// read, a link object cannot be had, or the push-scan or scan program is not
// configured (later links are then not made; saved ones stay).
int CreateStartMenuShortcuts(const WCHAR* modelName, const WCHAR* programFiles, const WCHAR* languageKey);
// "<desktop>\<linkName> <model>.lnk" to the scan application in
// `programFolder` (which ends with a backslash).  True when the link was saved.
bool CreateDesktopShortcut(const WCHAR* linkName, const WCHAR* programFolder, const WCHAR* modelName);

