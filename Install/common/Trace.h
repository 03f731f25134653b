// The setup program's debug trace: every step of an install or removal
// writes its lines to the debugger output (OutputDebugStringW), where a
// person following a run reads them and the tests collect them.
#pragma once

#include <string>

#include "platform/win32.h"

// One line.
inline void Trace(const std::u16string& line) { OutputDebugStringW(line.c_str()); }
// A label and its value, as one line.
inline void Trace(const std::u16string& label, const std::u16string& value) { Trace(label + value); }
