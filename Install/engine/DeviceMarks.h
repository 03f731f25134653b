// Device marks: every device of a specific device text (enumerator, "\",
// device) marked for reinstall by Plug and Play, as the install's driver
// steps and the removal leave the model's devices.  The walk stops at the
// first device whose flags cannot be read or written and always destroys
// its device set.
#pragma once

#include "platform/win32.h"

// Marks every device of the enumerator (all classes) for reinstall by Plug
// and Play; an empty or unspecific device text marks nothing.
void MarkDevicesForReinstall(const WCHAR* enumerator);
// The same walk; true when at least one device was marked and the walk
// reached the end of the set.
bool MarkEnumeratorDevices(const WCHAR* enumerator);
