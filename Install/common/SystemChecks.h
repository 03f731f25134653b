// Probes of the machine: administrator token, 64-bit Windows, and the
// Windows version and edition as one operating-system id.
//
// `SystemChecks` gives the administrator, 64-bit and OS-id probes.
#pragma once

#include "platform/win32.h"

// 1 when the process token's groups hold the builtin Administrators group
// (enabled or deny-only), else 0.
int IsUserAdmin();
// 1 on a 64-bit Windows (x64 or Itanium), else 0.
int IsOs64Bit();
// Writes the id (0 when not recognised) and returns 0; returns 2 with id 0
// when the version cannot be read.
//   7 XP, 8 Server 2003, 12 Server 2003 R2, 14 XP x64, 9 Vista, 10 Server 2008,
//   11 Windows 7, 13 Server 2008 R2, 15 Windows 8, 16 Server 2012,
//   17 Windows 8.1, 18 Server 2012 R2, 19 Windows 10/11, 20 Server 2016+.
int GetOsVersionId(UINT* id);
