// Names of new printer queues.
#pragma once

#include <string>

#include "platform/win32.h"

// base + " " + a four-digit number that no local queue holding the base name
// ends with: the counter is raised above every such number (read from the
// queue name's last four characters) and kept for the caller's next call.
std::u16string MakeUniquePrinterName(const WCHAR* baseName, int& counter);
