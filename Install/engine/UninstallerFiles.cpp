#include "Install/engine/UninstallerFiles.h"

#include <string>
#include <vector>

#include "Install/common/BuildVariant.h"
#include "Install/engine/InstallFiles.h"
#include "Install/common/SetupConfig.h"

namespace {

// Copies the file a configuration text names below the program folder into
// folder under its on-disk name; a text that is refused or finds nothing
// copies nothing.
void CopyFoundFile(const std::u16string& programFolder, const std::u16string& text, const std::u16string& folder) {
    std::u16string source, found, destination;
    if (text.empty() || !JoinConfigPath(programFolder, text, source, 1024)) return;
    if (!FindSourceFile(source, found)) return;
    if (!JoinConfigPath(folder, found, destination, 1024)) return;
    CopyFileWithRetry(source, destination);
}

std::u16string Value(const char16_t* path) {
    WCHAR text[260] = {};
    GetConfigText(path, text, 260);
    return text;
}

std::u16string ValueFor(const char16_t* path, const WCHAR* key) {
    WCHAR text[260] = {};
    GetConfigTextByAttr(path, key, text, 260);
    return text;
}

}  // namespace

int CopyUninstallerFiles(const WCHAR* languageKey) {
    const WCHAR* key = languageKey ? languageKey : u"";
    std::u16string programFolder;
    if (!GetOwnProgramFolder(programFolder)) return 3;

    std::u16string uninstaller;
    if (BuildUninstallerFolder(true, uninstaller)) {
        CopyFoundFile(programFolder, Value(u"SERTUP_INFO/ICON/iconfile"), uninstaller);
        CopyFoundFile(programFolder, ReplaceSystemBit(ValueFor(u"SERTUP_INFO/DLL_UNSETUP/source_dll", key)),
                      uninstaller);
        CopyFoundFile(programFolder, ReplaceSystemBit(Value(u"SERTUP_INFO/CreateFolder/uisexe")), uninstaller);
    }

    // Component groups: the common one, then this build's architecture.
    const std::u16string windowsBase = GetWindowsBase();
    const std::u16string branch = std::u16string(u"SERTUP_INFO/COPYFILES") + GetCopyFilesStyleNode();
    for (const std::u16string& list : {branch + u"/Common", branch + CurrentBuild().listStep}) {
        std::vector<ConfigEntry> groups;
        GetConfigNodeList(list.c_str(), "ID", groups);
        for (const ConfigEntry& group : groups) {
            std::u16string folder;
            if (!JoinConfigPath(windowsBase, group.szText, folder, 1024)) continue;
            CreateFolderPath(folder);
            std::vector<ConfigEntry> sources;
            GetConfigNodesWithAttr(u"SERTUP_INFO/COPYFILES/sourcefile", group.szAttr, sources);
            for (const ConfigEntry& s : sources) CopyFoundFile(programFolder, ReplaceSystemBit(s.szText), folder);
        }
    }

    // The help file beside the installed version-3 driver files.
    WCHAR drivers[1024] = {};
    DWORD needed = 0;
    if (GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(drivers), sizeof drivers, &needed)) {
        std::u16string folder;
        if (JoinConfigPath(drivers, u"3", folder, 1024))
            CopyFoundFile(programFolder, ValueFor(u"SERTUP_INFO/PRTCHMFILE/source_chm", key), folder);
    }
    return 0;
}
