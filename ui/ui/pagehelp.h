// Helpers shared by the property pages: texts of the language library with a
// visible fallback, and the debug trace.
#pragma once

#include "platform/win32.h"

// A string of the language library, cut to the capacity; when the library or
// the string is missing, "id:<id> missing!" when that fits with its NUL, else
// an empty text and 0.  Returns the length.
int Res_LoadString(HMODULE library, UINT id, WCHAR* buffer, int capacity);

// printf-style narrow trace through OutputDebugStringA; false when the text
// did not fit in 1024 characters doubled up to nine times (the cut text is
// still written) or when there is no format.
bool DebugTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
