// The scanner's TWAIN data source files, copied below the Windows drive.
#pragma once

#include <string>

#include "Install/engine/InstallContext.h"

void CopyTwainFiles(const InstallContext& page);

// The folder a TWAIN destination text names below the Windows base, ending
// in a separator (a text without its closing backslash still names a
// folder): the copy and the removal put the file's name right after it.
// False when the text is refused or the folder does not fit cap - 1.
bool TwainFolder(const std::u16string& windowsBase, const WCHAR* text, std::u16string& folder, size_t cap);
