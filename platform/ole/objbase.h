// COM helpers of ole32 the programs use.
#pragma once

#include <string>

#include "../base/guid.h"
#include "../base/wintypes.h"

typedef const GUID& REFGUID;
typedef WCHAR* LPOLESTR;

extern "C" {
// Writes "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper-case hexadecimal) and
// returns the characters written with the terminator (39); 0 when cchMax is
// too small.
WINAPI_EXPORT int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
}

namespace winsim {
// Reads "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (either case); false when the
// text has another shape.
WINAPI_EXPORT bool GuidFromText(const std::u16string& text, GUID& out);
}  // namespace winsim
