// Code-page conversion the GDI engine offers drivers.
#pragma once

#include "../base/wintypes.h"

extern "C" {
// Converts cjWide bytes of UTF-16 text into code page codePage, at most
// cjMulti bytes; characters the page lacks become its default character '?'.
// Returns the bytes written, or -1 for an unknown code page or bad arguments.
WINAPI_EXPORT INT EngWideCharToMultiByte(UINT CodePage, LPWSTR WideCharString, INT BytesInWideCharString,
                                         LPSTR MultiByteString, INT BytesInMultiByteString);
}
