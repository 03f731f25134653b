// The answers of the SNMP follow-up (sysName.0, then sysDescr.0) that the
// IPv4 search sends each responder, read as the search reads them.
#pragma once

#include <cstddef>
#include <string>

#include "platform/win32.h"

// Whether a sysName.0 answer of `length` bytes names the model: the answer's
// last bytes (as many as modelName has characters, at most 63), taken as
// ANSI text, contain modelText.
bool SnmpNameNamesModel(const BYTE* reply, size_t length, const WCHAR* modelName, const std::u16string& modelText);

// Whether a sysDescr.0 answer of `length` bytes names the model: its ANSI
// text from byte 40 on contains modelText.  An answer of 40 bytes or fewer
// names nothing.
bool SnmpDescrNamesModel(const BYTE* reply, size_t length, const std::u16string& modelText);
