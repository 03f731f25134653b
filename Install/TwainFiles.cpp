#include "Install/TwainFiles.h"

void CopyTwainFiles(const InstallContext& page) {
    OutputDebugStringW((u"CopyTwainFiles: not built yet (model " + page.model + u")").c_str());
}
