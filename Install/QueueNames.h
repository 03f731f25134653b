// Names of new printer queues.
#pragma once

#include <string>

#include "platform/win32.h"

// base + " " + a four-digit number that no local queue holding the base name
// ends with: the counter is raised above every such number (the run of digits
// that ends the queue name) and kept for the caller's next call.
std::u16string MakeUniquePrinterName(const WCHAR* baseName, int& counter);
// The decimal number written by the run of digits that ends the text (0 when
// the text does not end in a digit), held below INT_MAX.
long long TrailingNumber(std::u16string_view text);
