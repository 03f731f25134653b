// DocumentPropertiesW and PrinterPropertiesW: the queue's UI plug-in answers
// through DrvDocumentPropertySheets and DrvDevicePropertySheets.
#include "docprops.h"

#include <vector>

#include "../kernel/kernel.h"
#include "spooler.h"

namespace {

// The queue's UI plug-in, loaded for one request.
class UiPlugin {
public:
    // Sizes the level-2 driver record with an empty query, then reads it; on a zero size or a
    // failed read no module is loaded, and every Export then returns null.
    explicit UiPlugin(HANDLE printer) {
        DWORD needed = 0;
        GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
        std::vector<BYTE> buf(needed);
        if (!needed || !GetPrinterDriverW(printer, nullptr, 2, buf.data(), needed, &needed)) return;
        auto* di = reinterpret_cast<DRIVER_INFO_2W*>(buf.data());
        if (di->pConfigFile) module_ = LoadLibraryW(di->pConfigFile);
    }
    // The plug-in is freed when the object leaves scope, so a pointer from Export is usable only
    // while this object lives.
    ~UiPlugin() {
        if (module_) FreeLibrary(module_);
    }
    PFNPROPSHEETUI Export(const char* name) const {
        return module_ ? reinterpret_cast<PFNPROPSHEETUI>(GetProcAddress(module_, name)) : nullptr;
    }

private:
    HMODULE module_ = nullptr;
};

// A printer handle for the request: the caller's, or one opened by name.
class PrinterFor {
public:
    // A handle the caller gave is used as is and never closed; only when none is given and a name
    // is, the printer is opened by name and owned here.
    PrinterFor(HANDLE given, LPWSTR name) : handle_(given) {
        if (!handle_ && name && OpenPrinterW(name, &handle_, nullptr)) owned_ = true;
    }
    ~PrinterFor() {
        if (owned_) ClosePrinter(handle_);
    }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_ = nullptr;
    bool owned_ = false;
};

// The caller's name wins; otherwise the queue's name comes from its level-2 printer record, and is
// empty when that record cannot be read.
std::u16string PrinterName(HANDLE printer, LPWSTR given) {
    if (given) return given;
    DWORD needed = 0;
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    std::vector<BYTE> buf(needed);
    if (!needed || !GetPrinterW(printer, 2, buf.data(), needed, &needed)) return {};
    auto* pi = reinterpret_cast<PRINTER_INFO_2W*>(buf.data());
    return pi->pPrinterName ? std::u16string(pi->pPrinterName) : std::u16string();
}

}  // namespace

extern "C" {

LONG DocumentPropertiesW(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName, PDEVMODEW pDevModeOutput,
                         PDEVMODEW pDevModeInput, DWORD fMode) {
    PrinterFor printer(hPrinter, pDeviceName);
    if (!printer.get()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    UiPlugin ui(printer.get());
    PFNPROPSHEETUI sheets = ui.Export("DrvDocumentPropertySheets");
    if (!sheets) {
        SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
        return -1;
    }
    std::u16string name = PrinterName(printer.get(), pDeviceName);
    DOCUMENTPROPERTYHEADER dph{};
    dph.cbSize = sizeof dph;
    dph.hPrinter = printer.get();
    dph.pszPrinterName = name.data();
    // The input DEVMODE reaches the driver only when DM_IN_BUFFER is set; otherwise the driver
    // sees none.
    dph.pdmIn = (fMode & DM_IN_BUFFER) ? pDevModeInput : nullptr;
    dph.pdmOut = pDevModeOutput;
    dph.fMode = fMode;
    // A size query: with fMode 0 or no output buffer the driver is called with mode 0, and a
    // positive answer is replaced by dph.cbOut, the size the driver wrote into the header; zero or
    // a negative value passes through.
    if (fMode == 0 || !pDevModeOutput) {
        dph.fMode = 0;
        LONG r = sheets(nullptr, reinterpret_cast<LPARAM>(&dph));
        return r > 0 ? static_cast<LONG>(dph.cbOut) : r;
    }
    // With DM_IN_PROMPT the sheet runs under the property-sheet host; a host error gives -1, a
    // CPSUI_OK result gives IDOK, and any other result, including the preset CPSUI_CANCEL the host
    // left untouched, gives IDCANCEL.
    if (fMode & DM_IN_PROMPT) {
        DWORD result = CPSUI_CANCEL;
        if (CommonPropertySheetUIW(hWnd, sheets, reinterpret_cast<LPARAM>(&dph), &result) < 0) return -1;
        return result == CPSUI_OK ? IDOK : IDCANCEL;
    }
    // Without a prompt the driver is called once directly with the caller's mode bits; a positive
    // answer is IDOK, anything else -1.
    return sheets(nullptr, reinterpret_cast<LPARAM>(&dph)) > 0 ? IDOK : -1;
}

BOOL PrinterPropertiesW(HWND hWnd, HANDLE hPrinter) {
    if (!hPrinter) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    UiPlugin ui(hPrinter);
    PFNPROPSHEETUI sheets = ui.Export("DrvDevicePropertySheets");
    if (!sheets) {
        SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
        return FALSE;
    }
    std::u16string name = PrinterName(hPrinter, nullptr);
    DEVICEPROPERTYHEADER dph{};
    dph.cbSize = sizeof dph;
    dph.hPrinter = hPrinter;
    dph.pszPrinterName = name.data();
    DWORD result = CPSUI_CANCEL;
    // Only a failure of the host call itself gives FALSE; the sheet's OK or cancel in result is
    // not looked at.
    return CommonPropertySheetUIW(hWnd, sheets, reinterpret_cast<LPARAM>(&dph), &result) >= 0 ? TRUE : FALSE;
}

}  // extern "C"
