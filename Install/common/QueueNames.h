// Names of new printer queues.
#pragma once

#include <functional>
#include <string>

#include "platform/win32.h"

// base + " " + a four-digit number that no local queue holding the base name
// ends with: the counter is raised above every such number (the run of digits
// that ends the queue name) and kept for the caller's next call.
std::u16string MakeUniquePrinterName(const WCHAR* baseName, int& counter);
// The name a new queue gets when `name` is taken, as Windows names copies:
// "<name> (Copy 1)" for n 1, then 2, ...; `name` itself for n 0.
std::u16string QueueCopyName(const std::u16string& name, int n);
// AddPrinterW with pPrinterName, and while that name is taken (and no more
// than 999 times) with its copy names in turn; `claim`, when given, is asked
// before each name is tried (false: the name is taken).  The queue's
// handle, and the name it got written back into `name`; nullptr when no
// queue was made.
HANDLE AddPrinterNamed(std::u16string& name, PRINTER_INFO_2W info,
                       const std::function<bool(const std::u16string&)>& claim = {});
// The decimal number written by the run of digits that ends the text (0 when
// the text does not end in a digit), held below INT_MAX.
long long TrailingNumber(std::u16string_view text);
