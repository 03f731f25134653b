#include "Install/PostInstall.h"

void InstallPushScanMonitor(InstallPage& page) {
    OutputDebugStringW((u"InstallPushScanMonitor: not built yet (model " + page.model + u")").c_str());
}

void InstallEwsDevice(InstallPage& page) {
    OutputDebugStringW((u"InstallEwsDevice: not built yet (model " + page.model + u")").c_str());
}

void StartPostInstallPrograms() { OutputDebugStringW(u"StartPostInstallPrograms: not built yet"); }
