// The push-scan monitor, the embedded web server's device and the programs
// started after the installation.
#pragma once

#include "Install/InstallPage.h"

void InstallPushScanMonitor(InstallPage& page);
void InstallEwsDevice(InstallPage& page);
void StartPostInstallPrograms();
