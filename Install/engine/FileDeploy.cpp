#include "Install/engine/FileDeploy.h"

#include <vector>

#include "Install/common/BuildVariant.h"
#include "Install/common/ConfigPaths.h"
#include "Install/engine/FlashControl.h"
#include "Install/engine/InstallFailure.h"
#include "Install/engine/InstallFiles.h"
#include "Install/common/SetupConfig.h"
#include "Install/common/SetupText.h"
#include "Install/engine/TwainFiles.h"
#include "Install/engine/UninstallerFiles.h"
#include "platform/base/text.h"
#include "Install/common/Trace.h"

namespace {

constexpr size_t kPathCap = 1024;     // folders, INF, catalog and help paths
constexpr size_t kSourceCap = 260;    // a package source folder
constexpr size_t kProgramCap = 512;   // the program files' paths

std::u16string Text(const ConfigEntry& e) { return e.szText; }

std::vector<ConfigEntry> PathList(const char16_t* path) {
    std::vector<ConfigEntry> list;
    GetConfigPathList(path, "", list);
    return list;
}

bool IsSep(WCHAR c) { return c == u'\\' || c == u'/'; }

// A path built from the file system (not the configuration): "a\b", refused
// (traced) when it does not fit cap characters with the terminator.
bool JoinFound(const std::u16string& folder, const std::u16string& name, size_t cap, std::u16string& out) {
    std::u16string joined = folder;
    if (joined.empty() || !IsSep(joined.back())) joined += u'\\';
    joined += name;
    if (joined.size() > cap - 1) {
        Trace(u"path too long, skipped: " + joined);
        return false;
    }
    out = std::move(joined);
    return true;
}

}  // namespace









int CopyFolderTree(const std::u16string& source, const std::u16string& destination, size_t prefixLength) {
    if (!PathFileExistsW(source.c_str()) || !PathFileExistsW(destination.c_str())) return 2;
    std::u16string pattern;
    if (!JoinFound(source, u"*", 512, pattern)) return 2;
    WIN32_FIND_DATAW fd{};
    HANDLE h = FindFirstFileW(pattern.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return 2;
    // The top source's length: an item's path below it follows, after the
    // separator the join put there or the top source already ended with.
    const size_t topLength = prefixLength / 2;
    do {
        std::u16string name = fd.cFileName;
        if (name == u"." || name == u"..") continue;
        // Links are not followed: a loop of them would never end.
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
        std::u16string itemSource, itemDestination;
        if (!JoinFound(source, name, kPathCap, itemSource)) continue;
        std::u16string relative = topLength < itemSource.size() ? itemSource.substr(topLength) : std::u16string();
        while (!relative.empty() && IsSep(relative.front())) relative.erase(0, 1);
        if (!JoinFound(destination, relative, kPathCap, itemDestination)) continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            EnsureFolder(itemDestination);
            CopyFolderTree(itemSource, destination, prefixLength);
            if (InstallFailed()) break;
        } else {
            if (!CopyInstallFile(itemSource, itemDestination)) break;  // claimed first, when it is not there
        }
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return 0;
}

int CopyPackageFolder(const std::u16string& source, const std::u16string& destination, size_t prefixLength) {
    // After a failure the destination is not made: that failure ends the install.
    if (InstallFailed()) return 3;
    const int result = CopyFolderTree(source, destination, prefixLength);
    if (result != 2) return result;
    const DWORD error = GetLastError();
    InstallFailure_Note(u"copy the package folder " + source + u" to " + destination,
                        error == ERROR_SUCCESS ? ERROR_PATH_NOT_FOUND : error);
    return 3;
}

void CopyProgramFiles(const InstallContext& page) {
    std::u16string dstPath = std::u16string(u"/SERTUP_INFO/Program/Dst") + CurrentBuild().listStep;
    std::vector<ConfigEntry> groups;
    GetConfigNodeList(dstPath.c_str(), "ID", groups);
    std::u16string programFolder = GetProgramFolder();
    Trace(u"Ready Copy files to Program...");
    for (const ConfigEntry& group : groups) {
        std::vector<ConfigEntry> sources;
        GetConfigNodesWithAttr(u"/SERTUP_INFO/Program/sourcefile", group.szAttr, sources);
        std::u16string folder;
        if (!JoinConfigPath(page.programFiles, group.szText, folder, kProgramCap)) continue;
        CreateFolderPath(folder);
        for (const ConfigEntry& s : sources) {
            Trace(u"Files is checking to copy...");
            std::u16string source, found, destination;
            if (!JoinConfigPath(programFolder, ReplaceSystemBit(s.szText), source, kProgramCap)) continue;
            Trace(source);
            if (!FindSourceFile(source, found)) continue;
            if (!JoinFound(folder, found, kProgramCap, destination)) continue;
            Trace(u"files is coping....");
            CopyFileWithRetry(source, destination);
        }
    }
}

void CopySetupConfig() {
    std::u16string folder;
    if (!BuildUninstallerFolder(true, folder)) return;
    // The uninstaller's own support files: its configuration, and the bitmap
    // library its pages take their pictures and button skins from.
    for (const std::u16string& name : {std::u16string(u"SetupCFG.xml"), std::u16string(CurrentBuild().bitmapDll)}) {
        std::u16string source, destination;
        if (!JoinConfigPath(GetProgramFolder(), name, source, kPathCap)) continue;
        if (!JoinConfigPath(folder, name, destination, kPathCap)) continue;
        if (PathFileExistsW(source.c_str())) CopyFileWithRetry(source, destination);
    }
}

int PrepareInstallFiles(const InstallContext& page) {
    // The uninstaller's configuration and libraries first, then the
    // uninstaller: whatever fails later, what was placed can be removed
    // again.  A failed copy or folder ends the preparation (the sequence
    // ends the install with the system's reason).
    CopySetupConfig();
    if (CopyUninstallerFiles(page.language.c_str()) != 0 || InstallFailed()) return 0;
    CopyTwainFiles(page);
    CopyProgramFiles(page);
    if (InstallFailed()) return 0;
    InstallFlashControl(page);
    if (InstallFailed()) return 0;
    page.Post(INSTALL_PROGRESS, 5);

    std::u16string programFolder;
    if (!GetOwnProgramFolder(programFolder)) return 0;
    WCHAR caption[1024] = {};
    LoadResString(156, caption);

    WCHAR inf[1024] = {};
    GetConfigTextByAttr(u"SERTUP_INFO/INF/Infinpackage", u"PRINTER", inf, 1024);
    std::u16string infSource;
    bool joined = JoinConfigPath(programFolder, inf, infSource, kPathCap);
    WIN32_FIND_DATAW fd{};
    HANDLE search = joined ? FindFirstFileW(infSource.c_str(), &fd) : INVALID_HANDLE_VALUE;
    if (search == INVALID_HANDLE_VALUE) {
        WCHAR missing[1024] = {};
        LoadResString(201, missing);
        std::u16string shown = (joined ? infSource : programFolder + inf) + missing;
        MessageBoxW(page.hwnd, shown.c_str(), caption, MessageBoxTypeFor(MB_ICONWARNING, page.language.c_str()));
        InstallFailure_Note(u"find the printer INF " + (joined ? infSource : programFolder + inf), ERROR_FILE_NOT_FOUND);
        return 0;
    }
    FindClose(search);
    page.Post(INSTALL_PROGRESS, 10);

    // A refused folder text leaves no install folder: nothing is copied into
    // one, and the sequence goes on.
    std::u16string installFolder;
    bool haveFolder = BuildInstallFolder(page.programFiles, true, installFolder);
    page.Post(INSTALL_PROGRESS, 15);
    if (!haveFolder) {
        page.Post(INSTALL_PROGRESS, 25);
        return 1;
    }

    for (const ConfigEntry& entry : PathList(u"/SERTUP_INFO/FOLDER/sourcefolder2temp")) {
        std::u16string text = ReplaceSystemBit(entry.szText), source, destination;
        if (!JoinConfigPath(programFolder, text, source, kSourceCap)) continue;
        if (!JoinConfigPath(installFolder, text, destination, kPathCap)) continue;
        CreateFolderPath(destination);
        SetFileAttributesW(destination.c_str(), FILE_ATTRIBUTE_NORMAL);
        CopyPackageFolder(source, destination, 2 * source.size() + 1);
        if (InstallFailed()) return 0;
    }
    page.Post(INSTALL_PROGRESS, 25);

    auto copyBeside = [&](const std::u16string& text) {
        std::u16string from, to;
        if (JoinConfigPath(programFolder, text, from, kPathCap) && JoinConfigPath(installFolder, text, to, kPathCap))
            CopyFileWithRetry(from, to);
    };
    {
        std::u16string to;
        if (JoinConfigPath(installFolder, inf, to, kPathCap)) CopyFileWithRetry(infSource, to);
    }
    for (const ConfigEntry& cat : PathList(u"/SERTUP_INFO/CAT/catfile")) copyBeside(Text(cat));
    for (const ConfigEntry& chm : PathList(u"/SERTUP_INFO/PRTCHMFILE/source_chm")) copyBeside(Text(chm));
    return InstallFailed() ? 0 : 1;
}
