// The removal steps the two uninstall sequences call: the first phase of the
// full removal (programs, queues, drivers, devices, packages, files, folders
// and registry keys), the USB print devices of a driver, and printui's
// deletion of one queue.
#pragma once

#include <string>

#include "Install/removal/RemovalContext.h"
#include "Install/removal/RemovalFiles.h"
#include "platform/win32.h"

// The first phase of the full removal, for the context's models; posts 20,
// 30, 40, 50, 60 and 75 through the context.  0.
int RemoveDriversAndFiles(RemovalContext& context);
// The USB print devices of the driver's model (every configured one for an
// empty name).  0, or 2 when nothing could be looked at.
int RemoveUsbPrintDevices(const WCHAR* driverName);
// Runs "rundll32.exe printui.dll,PrintUIEntry /dl /n "<queue>"" from the
// system folder and waits for it; a name holding a quote or a control
// character is never put on a command line (traced, nothing run).
void PrintUiDeleteQueue(const std::u16string& queue);
