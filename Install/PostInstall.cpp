#include "Install/PostInstall.h"

void InstallPushScanMonitor(InstallContext& page) {
    OutputDebugStringW((u"InstallPushScanMonitor: not built yet (model " + page.model + u")").c_str());
}

void InstallEwsDevice(InstallContext& page) {
    OutputDebugStringW((u"InstallEwsDevice: not built yet (model " + page.model + u")").c_str());
}

void StartPostInstallPrograms() { OutputDebugStringW(u"StartPostInstallPrograms: not built yet"); }
