#include "Install/RemovalSteps.h"

#include <string>

#include "Install/UninstallDoing.h"

namespace {
void TraceStep(const char16_t* step) { OutputDebugStringW((std::u16string(u"removal step ") + step).c_str()); }
}  // namespace

int RemoveDriversAndFiles(CDlg_UinstallDoing* page) {
    TraceStep(u"RemoveDriversAndFiles");
    for (int milestone : {20, 30, 40, 50, 60, 75}) page->PostProgress(milestone);
    return 0;
}

int RemoveUsbPrintDevices(const WCHAR* driverName) {
    TraceStep((std::u16string(u"RemoveUsbPrintDevices ") + (driverName ? driverName : u"")).c_str());
    return 0;
}

void CDlg_UinstallDoing::RemoveProductRegistration() {
    TraceStep(u"RemoveProductRegistration");
    RemoveProductRegistrationOf(m_pFrame->m_vecModels, m_szProgramsFolder);
}
