#include "Install/DriverInstall.h"

void InstallPrinterQueue(DriverInstallPage&) {
    OutputDebugStringW(u"InstallPrinterQueue: not built yet");
}

void SetDefaultInstalledPrinter(const DriverInstallPage&) {
    OutputDebugStringW(u"SetDefaultInstalledPrinter: not built yet");
}

void FindUsbQueueOfModel(WCHAR*, const WCHAR*) {
    OutputDebugStringW(u"FindUsbQueueOfModel: not built yet");
}

void CopyPrintProcessorFile() {
    OutputDebugStringW(u"CopyPrintProcessorFile: not built yet");
}

void MarkDevicesForReinstall(const WCHAR*) {
    OutputDebugStringW(u"MarkDevicesForReinstall: not built yet");
}
