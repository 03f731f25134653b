// Whether this computer is on a wireless network: the profile name of the
// first connected wireless interface, asked of "wlanapi.dll" bound at run
// time, so that the program also starts where the library is missing.
//
// `WlanCheck` asks whether the computer is on a wireless network (`QueryConnectedWlanProfile`: the
// profile of the first connected interface, a listing on standard output). "wlanapi.dll" is bound
// at run time and kept in `g_hWlanDll` with its entry points; each call unloads it at the end, and
// a missing entry point unloads it at once, so the next call loads it afresh rather than calling
// through a null pointer. Every return path frees the interface list and closes the client handle.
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
