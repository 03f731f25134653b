// Whole-file reads for the stand-in's own readers.
#pragma once

#include <string>

#include "../base/wintypes.h"

namespace winsim {
// Reads a whole file of the machine (Windows path) through CreateFileW;
// false (last error set) when it cannot be opened.
WINAPI_EXPORT bool Files_ReadAll(const std::u16string& winPath, std::string& out);
}  // namespace winsim
