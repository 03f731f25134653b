// The first phase of a full removal (RemoveDriversAndFiles, declared in
// RemovalSteps.h): programs ended, the package's queues and drivers, its USB
// devices, driver-store packages and INF copies, the scanner side of a
// multifunction model, then the file, folder and registry steps, and the
// device marks of the printer class.  Here also the device helpers that only
// the removal uses.
//
// Devices are found the way Plug and Play lists them with DIGCF_ALLCLASSES:
// the class does not narrow the list, only the enumerator and the id prefix
// do.  So a prefix or enumerator is used only when it is specific (an
// enumerator, a backslash and a device part, no wildcard); an empty or
// unspecific configuration text reaches no device.
#pragma once

#include "platform/win32.h"

// Marks every device of the enumerator for reinstall; true when at least one
// was marked and the walk reached the end of the list.
bool MarkClassDevicesForReinstall(const WCHAR* enumerator);
// The USB devices whose instance id begins with a configured USB id,
// uninstalled with their children (Windows 8 and later).  1 after the walk,
// 0 when newdev.dll, its entry point or the device list is not available.
int UninstallDevicesById();
// The scanner's USB devices (ids beginning with a ScannerInfo text).  0, or 2
// when the device list cannot be built.
int RemoveScannerDevices();
