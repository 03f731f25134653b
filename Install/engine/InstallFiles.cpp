/*
 * Copy and folder helpers for the install steps. Each copy or folder is claimed in the install
 * record before it is made, and the record is told once it is done. Each thing that was not there
 * before is pushed onto g_made, so InstallFiles_TakeBack can delete it newest first. Every helper
 * stops once InstallFailed() reports a noted failure, and a failed system call is noted through
 * InstallFailure_Note. Folder levels come from InstallPaths and are made one level at a time by
 * CreateFolderPath.
 */
#include "Install/engine/InstallFiles.h"

#include <mutex>
#include <vector>

#include "Install/engine/InstallFailure.h"
#include "Install/engine/InstallRecord.h"
#include "platform/win32.h"

namespace {

bool IsSep(WCHAR c) { return c == u'\\' || c == u'/'; }

// The last level, each one made first when `create` is set.
bool Build(bool found, const std::vector<std::u16string>& levels, bool create, std::u16string& folder) {
    // Returns false when the levels could not be computed or there are none. Otherwise folder is
    // the deepest level: levels {"C:\P\A", "C:\P\A\B"} give "C:\P\A\B".
    if (!found || levels.empty()) return false;
    // Levels are made outermost first. A level that cannot be made is noted by CreateFolderPath
    // and does not change this return value.
    if (create)
        for (const std::u16string& level : levels) EnsureFolder(level);
    folder = levels.back();
    return true;
}

// One thing this install made. The folder flag picks RemoveDirectoryW or DeleteFileW at take-back.
struct Made {
    std::u16string path;
    bool folder;
};
// Guards g_made, which lists what this install made in the order it was made.
std::mutex g_madeLock;
std::vector<Made> g_made;

// Notes what the install made, for its take-back should it fail.
void NoteTakeBack(const std::u16string& path, bool folder) {
    std::lock_guard<std::mutex> lock(g_madeLock);
    g_made.push_back({path, folder});
}

enum class CopyKind { Once, Retry, Restartable };

bool Copy(const std::u16string& source, const std::u16string& destination, CopyKind kind) {
    // Nothing is copied once any step has noted a failure.
    if (InstallFailed()) return false;
    const bool existed = PathFileExistsW(destination.c_str()) != FALSE;
    // Claimed before it is made, with its source's identity; a file that
    // was there before is overwritten but claimed only when the record
    // lists it (then its whole copy proves it again).
    bool claimed = false;
    // A new file is claimed with its source's identity before the copy. A claim that cannot be
    // written stops the copy, and ClaimFileToMake has already noted the failure.
    if (!existed && !ClaimFileToMake(destination, source)) return false;
    // An existing file is overwritten whether or not the record lists it. claimed says whether it
    // does, which decides below whether the record is rewritten as done.
    if (existed && !InstallRecord_Overwriting(destination, source, claimed)) {
        InstallFailure_Note(u"install record: claim " + destination, GetLastError());
        return false;
    }
    const bool retry = kind == CopyKind::Retry;
    auto copy = [&] {
        // Once and Retry copy with CopyFileW, overwriting. Restartable goes through CopyFileExW
        // with no progress routine.
        if (kind != CopyKind::Restartable) return CopyFileW(source.c_str(), destination.c_str(), FALSE);
        BOOL cancel = FALSE;
        return CopyFileExW(source.c_str(), destination.c_str(), nullptr, nullptr, &cancel, COPY_FILE_RESTARTABLE);
    };
    // The second CopyFileW runs only for Retry, and only after the first attempt failed.
    if (copy() || (retry && copy())) {
        InstallRecord_Copied(destination);
        // Only a file that was not there goes onto the take-back list, so an overwritten file is
        // never deleted by InstallFiles_TakeBack.
        if (!existed) NoteTakeBack(destination, false);
        // A failed record write is noted, but the copy still returns true.
        if ((!existed || claimed) && !InstallRecord_CopyMade(destination))
            InstallFailure_Note(u"install record: made " + destination, GetLastError());
        return true;
    }
    // The error is read before SetFileAttributesW can replace it.
    const DWORD error = GetLastError();
    if (retry) SetFileAttributesW(destination.c_str(), FILE_ATTRIBUTE_NORMAL);
    InstallFailure_Note(u"copy " + source + u" to " + destination, error);
    return false;
}

}  // namespace

bool ClaimFileToMake(const std::u16string& path, const std::u16string& source) {
    if (InstallRecord_File(path, source)) return true;
    InstallFailure_Note(u"install record: claim " + path, GetLastError());
    return false;
}

bool ClaimFolderToMake(const std::u16string& path) {
    if (InstallRecord_Folder(path)) return true;
    InstallFailure_Note(u"install record: claim " + path, GetLastError());
    return false;
}

bool ClaimsWritten(const std::u16string& what) {
    const DWORD error = InstallRecord_WriteError();
    // A value of 0 means no record write has failed since the install began.
    if (error == 0) return true;
    InstallFailure_Note(u"install record: claim " + what, error);
    return false;
}

void RecordMade(const std::u16string& what) {
    if (!InstallRecord_Made()) InstallFailure_Note(u"install record: made " + what, GetLastError());
}

void InstallFiles_NoteMade(const std::u16string& path, bool folder) {
    NoteTakeBack(path, folder);
    RecordMade(path);  // the record says it is done now that it is there
}

void InstallFiles_Reset() {
    std::lock_guard<std::mutex> lock(g_madeLock);
    g_made.clear();
}

std::vector<std::u16string> InstallFiles_TakeBack() {
    std::vector<Made> made;
    {
        std::lock_guard<std::mutex> lock(g_madeLock);
        // The list is swapped out under the lock, so g_made ends empty and the deletions run
        // without holding the lock.
        made.swap(g_made);
    }
    std::vector<std::u16string> stay;
    // Newest first, so a made folder's files and inner folders go before the folder itself. A
    // folder still holding something fails RemoveDirectoryW and is returned in stay.
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
        // Its claim says it is being deleted before it goes, and is dropped
        // once it has gone: no moment leaves a done claim on what went.
        const BOOL gone = InstallRecord_TakingBack(it->folder ? u"folder" : u"file", it->path) &&
                          (it->folder ? RemoveDirectoryW(it->path.c_str()) : DeleteFileW(it->path.c_str()));
        // Runs whether or not this deletion succeeded, settling the claims marked as being
        // deleted.
        InstallRecord_TakenBack();
        OutputDebugStringW(((gone ? u"install taken back: " : u"install could not take back: ") + it->path).c_str());
        if (!gone) stay.push_back((it->folder ? u"folder " : u"file ") + it->path);
    }
    return stay;
}

bool CopyFileWithRetry(const std::u16string& source, const std::u16string& destination) {
    return Copy(source, destination, CopyKind::Retry);
}

bool CopyInstallFile(const std::u16string& source, const std::u16string& destination) {
    return Copy(source, destination, CopyKind::Once);
}

bool CopyInstallFileRestartable(const std::u16string& source, const std::u16string& destination) {
    return Copy(source, destination, CopyKind::Restartable);
}

void EnsureFolder(const std::u16string& path) {
    if (PathFileExistsW(path.c_str())) return;
    CreateFolderPath(path);  // a text may hold several levels
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

void CreateFolderPath(std::u16string path) {
    // Paths under three characters, or ones already there, are left alone. The first three
    // characters (as in "C:\") are taken as the root and never made.
    if (path.size() < 3 || PathFileExistsW(path.c_str())) return;
    std::u16string built = path.substr(0, 3);
    size_t i = 3;
    bool first = true;
    while (i < path.size()) {
        while (i < path.size() && IsSep(path[i])) ++i;
        size_t end = i;
        while (end < path.size() && !IsSep(path[end])) ++end;
        // A trailing run of separators leaves an empty segment, which ends the walk.
        if (end == i) break;
        // One backslash joins each segment after the first: "C:\A//B" builds "C:\A", then
        // "C:\A\B".
        if (!first) built += u'\\';
        built.append(path, i, end - i);
        first = false;
        if (!PathFileExistsW(built.c_str())) {
            // Each missing level is claimed before CreateDirectoryW. After a noted failure or a
            // failed claim, no deeper level is made.
            if (InstallFailed() || !ClaimFolderToMake(built)) return;  // claimed before it is made
            // ERROR_ALREADY_EXISTS is not treated as a failure.
            if (!CreateDirectoryW(built.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
                InstallFailure_Note(u"make folder " + built, GetLastError());
                return;
            }
            InstallFiles_NoteMade(built, true);
        }
        i = end;
    }
}

bool BuildInstallFolder(const std::u16string& programFiles, bool create, std::u16string& folder) {
    std::vector<std::u16string> levels;
    // Build fails when InstallFolderLevels does, that is, with an empty programFiles or no
    // configured steps.
    return Build(InstallFolderLevels(programFiles, levels), levels, create, folder);
}

bool BuildUninstallerFolder(bool create, std::u16string& folder) {
    std::vector<std::u16string> levels;
    return Build(UninstallerFolderLevels(levels), levels, create, folder);
}
