#include "Install/FaxInstall.h"

namespace {
void NotBuilt(const char16_t* step, const InstallPage& page) {
    OutputDebugStringW((std::u16string(step) + u": not built yet (model " + page.model + u")").c_str());
}
}  // namespace

void InstallFaxByDifx(InstallPage& page) { NotBuilt(u"InstallFaxByDifx", page); }
void InstallFaxByPnp(InstallPage& page) { NotBuilt(u"InstallFaxByPnp", page); }
void InstallFaxQueue(InstallPage& page) { NotBuilt(u"InstallFaxQueue", page); }
