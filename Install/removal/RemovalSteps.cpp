#include "Install/removal/RemovalSteps.h"

#include <string>

#include "Install/wizard/UninstallDoing.h"

namespace {
void TraceStep(const char16_t* step) { OutputDebugStringW((std::u16string(u"removal step ") + step).c_str()); }
}  // namespace

void CDlg_UinstallDoing::RemoveProductRegistration() {
    TraceStep(u"RemoveProductRegistration");
    RemoveProductRegistrationOf(m_pFrame->m_vecModels, m_szProgramsFolder);
}
