#include "Install/ScannerInstall.h"

int EnsureImagingService() {
    OutputDebugStringW(u"EnsureImagingService: not built yet");
    return 1;
}

void StopImagingService() { OutputDebugStringW(u"StopImagingService: not built yet"); }

void StartImagingService() { OutputDebugStringW(u"StartImagingService: not built yet"); }

void InstallScannerByDifx(InstallContext& page) {
    OutputDebugStringW((u"InstallScannerByDifx: not built yet (model " + page.model + u")").c_str());
}

void InstallScannerByPnp(InstallContext& page) {
    OutputDebugStringW((u"InstallScannerByPnp: not built yet (model " + page.model + u")").c_str());
}
