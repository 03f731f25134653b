#include "Install/DriverStore.h"

#include "Install/DriverInstall.h"

HMODULE LoadDriverStoreLibrary(const WCHAR*, size_t) {
    OutputDebugStringW(u"LoadDriverStoreLibrary: not built yet");
    return nullptr;
}

std::u16string BuildInstallFolder(const WCHAR* programFiles, size_t) {
    OutputDebugStringW(u"BuildInstallFolder: not built yet");
    return programFiles ? programFiles : u"";
}

void PreinstallPrinterPackages(DriverInstallPage&) {
    OutputDebugStringW(u"PreinstallPrinterPackages: not built yet");
}

void InstallUsbDriverPackages(DriverInstallPage&) {
    OutputDebugStringW(u"InstallUsbDriverPackages: not built yet");
}

void InstallDriverFromStore(DriverInstallPage&, const WCHAR*) {
    OutputDebugStringW(u"InstallDriverFromStore: not built yet");
}
