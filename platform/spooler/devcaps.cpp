// DeviceCapabilitiesW: the queue's UI plug-in answers through
// DrvDeviceCapabilities.
#include "devcaps.h"

#include <string>
#include <vector>

#include "../kernel/kernel.h"
#include "spooler.h"

extern "C" {

// The queue name is copied into a mutable string because both OpenPrinterW and the plug-in's entry
// point take a non-const name; a null device fails before any printer is opened.
int DeviceCapabilitiesW(LPCWSTR pDevice, LPCWSTR, WORD fwCapability, LPWSTR pOutput, const DEVMODEW* pDevMode) {
    if (!pDevice) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    std::u16string name = pDevice;
    HANDLE printer = nullptr;
    if (!OpenPrinterW(name.data(), &printer, nullptr)) return -1;
    int answer = -1;
    DWORD needed = 0;
    // The first call passes no buffer and only reports in needed how many bytes the level-2 driver
    // record takes; a size of zero skips the second read and leaves no module loaded.
    GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
    std::vector<BYTE> buf(needed);
    HMODULE module = nullptr;
    if (needed && GetPrinterDriverW(printer, nullptr, 2, buf.data(), needed, &needed)) {
        auto* di = reinterpret_cast<DRIVER_INFO_2W*>(buf.data());
        // The record's configuration file is the queue's UI plug-in, loaded only for this call and
        // freed before returning.
        if (di->pConfigFile) module = LoadLibraryW(di->pConfigFile);
    }
    auto caps = module ? reinterpret_cast<PFN_DrvDeviceCapabilities>(GetProcAddress(module, "DrvDeviceCapabilities"))
                       : nullptr;
    // Without the export the answer stays -1 with ERROR_UNKNOWN_PRINTER_DRIVER; otherwise the
    // plug-in's own value is returned unchanged.
    if (caps) {
        answer = static_cast<int>(
            caps(printer, name.data(), fwCapability, pOutput, const_cast<DEVMODEW*>(pDevMode)));
    } else {
        SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
    }
    if (module) FreeLibrary(module);
    ClosePrinter(printer);
    return answer;
}

}  // extern "C"
