#include "Install/FlashControl.h"

void InstallFlashControl(const InstallPage& page) {
    OutputDebugStringW((u"InstallFlashControl: not built yet (language " + page.language + u")").c_str());
}
