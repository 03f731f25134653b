// The removal steps of a full uninstallation that the sequences call: the
// first phase (programs, queues, drivers, devices, packages, files, folders
// and registry keys), the USB print devices of a driver, and the user's and
// the fax's data files.
#pragma once

#include "Install/removal/RemovalFiles.h"
#include "platform/win32.h"

class CDlg_UinstallDoing;

// The first phase of the full removal; posts 20, 30, 40, 50, 60 and 75 to
// the page.  0.
int RemoveDriversAndFiles(CDlg_UinstallDoing* page);
// The USB print devices of the driver's model (every configured one for an
// empty name).  0, or 2 when nothing could be looked at.
int RemoveUsbPrintDevices(const WCHAR* driverName);
