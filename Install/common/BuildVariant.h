// The two builds of the setup program differ in a few values only.  One
// value holds them; the program's entry selects its build's value, and tests
// can switch it to check either build in one process.
//
// All sources but the entry form the library `qmsetup_objs`, linked by `Wizard64`, `setup` and the
// tests; the entry selects the build's values (`BuildVariant`: "%Systembit%", the list step, the
// spooler environment, the bitmap library, the refusal of 64-bit Windows), which tests switch at
// run time.
#pragma once

#include "platform/win32.h"

struct BuildVariant {
    const WCHAR* systemBit;    // replaces "%Systembit%"
    const WCHAR* listStep;     // step after "/SERTUP_INFO/Program/Dst" and the COPYFILES style step
    const WCHAR* environment;  // spooler environment of the drivers
    const WCHAR* bitmapDll;    // library of the wizard's pictures
    bool refuses64BitWindows;  // the wizards do not run on a 64-bit Windows
};

extern const BuildVariant kBuild64;  // Wizard64
extern const BuildVariant kBuild32;  // setup

// The running build's values (Wizard64's until SetBuildVariant is called).
const BuildVariant& CurrentBuild();
void SetBuildVariant(const BuildVariant& v);

// Replaces every "%Systembit%" (exact case) with the build's value.
std::u16string ReplaceSystemBit(std::u16string_view text);
