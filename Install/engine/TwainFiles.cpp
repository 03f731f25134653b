#include "Install/engine/TwainFiles.h"

#include <vector>

#include "Install/common/BuildVariant.h"
#include "Install/engine/InstallFiles.h"
#include "Install/engine/InstallRecord.h"
#include "Install/common/SetupConfig.h"

namespace {
constexpr size_t kPathCap = 1024;  // destination folder, source and destination file
}

bool TwainFolder(const std::u16string& windowsBase, const WCHAR* text, std::u16string& folder, size_t cap) {
    std::u16string joined;
    if (!text || !text[0] || !JoinConfigPath(windowsBase, text, joined, cap)) return false;
    if (joined.back() != u'\\' && joined.back() != u'/') joined += u'\\';
    if (joined.size() > cap - 1) return false;
    folder = std::move(joined);
    return true;
}

void CopyTwainFiles(const InstallContext& page) {
    const std::u16string programFolder = GetProgramFolder();
    const std::u16string windowsBase = GetWindowsBase();
    if (programFolder.empty() || windowsBase.empty()) return;
    std::vector<ConfigEntry> destinations, files;
    GetConfigNodesWithAttr(u"SERTUP_INFO/TwainFile/DstName", page.model.c_str(), destinations);
    GetConfigNodeList(u"SERTUP_INFO/TwainFile/sourcefile", "", files);
    for (const ConfigEntry& destination : destinations) {
        std::u16string folder;
        if (!TwainFolder(windowsBase, destination.szText, folder, kPathCap)) continue;
        CreateFolderPath(folder);
        for (const ConfigEntry& file : files) {
            std::u16string source, found;
            if (!JoinConfigPath(programFolder, ReplaceSystemBit(file.szText), source, kPathCap)) continue;
            if (!FindSourceFile(source, found)) continue;
            const std::u16string target = folder + found;
            if (target.size() >= kPathCap) {
                OutputDebugStringW((u"path too long, skipped: " + target).c_str());
                continue;
            }
            CopyInstallFile(source, target);  // claimed before it is made, when it is not there
        }
    }
}
