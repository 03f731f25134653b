// Whether this computer is on a wireless network: the profile name of the
// first connected wireless interface, asked of "wlanapi.dll" bound at run
// time, so that the program also starts where the library is missing.
#pragma once

#include <string>

#include "platform/win32.h"

// The wireless library while it is loaded (nullptr otherwise); its entry
// points are cached with it.
extern HMODULE g_hWlanDll;

// The profile name of the first connected interface; empty when there is
// none or when anything fails.  Writes a listing of the interfaces to
// standard output.  User interface thread only.
std::u16string QueryConnectedWlanProfile();
