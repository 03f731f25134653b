#include "Install/FlashControl.h"

void InstallFlashControl(const InstallContext& page) {
    OutputDebugStringW((u"InstallFlashControl: not built yet (language " + page.language + u")").c_str());
}
