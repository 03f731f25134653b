#include "Install/FaxInstall.h"

namespace {
void NotBuilt(const char16_t* step, const InstallContext& page) {
    OutputDebugStringW((std::u16string(step) + u": not built yet (model " + page.model + u")").c_str());
}
}  // namespace

void InstallFaxByDifx(InstallContext& page) { NotBuilt(u"InstallFaxByDifx", page); }
void InstallFaxByPnp(InstallContext& page) { NotBuilt(u"InstallFaxByPnp", page); }
void InstallFaxQueue(InstallContext& page) { NotBuilt(u"InstallFaxQueue", page); }
