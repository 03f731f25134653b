// The scanner's TWAIN data source files, copied below the Windows drive.
#pragma once

#include "Install/InstallPage.h"

void CopyTwainFiles(const InstallPage& page);
