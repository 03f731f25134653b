// The scanner's TWAIN data source files, copied below the Windows drive.
#pragma once

#include "Install/InstallContext.h"

void CopyTwainFiles(const InstallContext& page);
