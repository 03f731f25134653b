#include "Install/TwainFiles.h"

void CopyTwainFiles(const InstallPage& page) {
    OutputDebugStringW((u"CopyTwainFiles: not built yet (model " + page.model + u")").c_str());
}
