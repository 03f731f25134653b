// Install-engine steps that do nothing: the checks pass, the preparation
// succeeds.  For tests that show the install page without installing.
#pragma once

#include "Install/engine/InstallSequence.h"

inline InstallSteps QuietInstallSteps() {
    InstallSteps s;
    auto none = [](InstallContext&) {};
    s.ensureImagingService = [] { return 1; };
    s.isPrinterInfPresent = [] { return 1; };
    s.prepareInstallFiles = [](InstallContext&) { return 1; };
    s.writePrinterRegistry = s.installScannerByPnp = s.installScannerByDifx = s.installPushScanMonitor = none;
    s.preinstallPrinterPackages = s.installUsbDriverPackages = s.installPrinterQueue = s.installEwsDevice = none;
    s.installFaxByDifx = s.installFaxByPnp = s.installFaxQueue = s.setDefaultInstalledPrinter = none;
    s.markDevicesForReinstall = [](const WCHAR*) {};
    s.writeUninstallEntry = [](const WCHAR*) {};
    s.createStartMenuShortcuts = [](const WCHAR*, const WCHAR*, const WCHAR*) { return 0; };
    s.startPostInstallPrograms = [] {};
    s.sleep = [](DWORD) {};
    return s;
}
