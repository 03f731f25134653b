// The push-scan monitor, the embedded web server's device and the programs
// started after the installation.
#pragma once

#include "Install/engine/InstallContext.h"

void InstallPushScanMonitor(InstallContext& page);
void InstallEwsDevice(InstallContext& page);
void StartPostInstallPrograms();
