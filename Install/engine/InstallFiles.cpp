#include "Install/engine/InstallFiles.h"

#include <vector>

#include "Install/engine/InstallRecord.h"
#include "platform/win32.h"

namespace {

bool IsSep(WCHAR c) { return c == u'\\' || c == u'/'; }

// The last level, each one made first when `create` is set.
bool Build(bool found, const std::vector<std::u16string>& levels, bool create, std::u16string& folder) {
    if (!found || levels.empty()) return false;
    if (create)
        for (const std::u16string& level : levels) EnsureFolder(level);
    folder = levels.back();
    return true;
}

}  // namespace

void CopyFileWithRetry(const std::u16string& source, const std::u16string& destination) {
    // Claimed before it is made; a file that was there before is
    // overwritten but never claimed.
    InstallRecord_File(destination);
    if (!CopyFileW(source.c_str(), destination.c_str(), FALSE) && !CopyFileW(source.c_str(), destination.c_str(), FALSE))
        SetFileAttributesW(destination.c_str(), FILE_ATTRIBUTE_NORMAL);
}

void EnsureFolder(const std::u16string& path) {
    if (PathFileExistsW(path.c_str())) return;
    CreateFolderPath(path);  // a text may hold several levels
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

void CreateFolderPath(std::u16string path) {
    if (path.size() < 3 || PathFileExistsW(path.c_str())) return;
    std::u16string built = path.substr(0, 3);
    size_t i = 3;
    bool first = true;
    while (i < path.size()) {
        while (i < path.size() && IsSep(path[i])) ++i;
        size_t end = i;
        while (end < path.size() && !IsSep(path[end])) ++end;
        if (end == i) break;
        if (!first) built += u'\\';
        built.append(path, i, end - i);
        first = false;
        if (!PathFileExistsW(built.c_str())) {
            InstallRecord_Folder(built);  // claimed before it is made
            CreateDirectoryW(built.c_str(), nullptr);
        }
        i = end;
    }
}

bool BuildInstallFolder(const std::u16string& programFiles, bool create, std::u16string& folder) {
    std::vector<std::u16string> levels;
    return Build(InstallFolderLevels(programFiles, levels), levels, create, folder);
}

bool BuildUninstallerFolder(bool create, std::u16string& folder) {
    std::vector<std::u16string> levels;
    return Build(UninstallerFolderLevels(levels), levels, create, folder);
}
