// What stays on the machine besides the drivers: the uninstaller folder below
// the system folder (uninstaller, icon, language library), the component
// files below the Windows drive and the help file beside the driver files.
#pragma once

#include "platform/win32.h"

// 0 when done, 3 when the program's own module handle cannot be had (nothing
// copied).  Nothing else is reported.
int CopyUninstallerFiles(const WCHAR* languageKey);
