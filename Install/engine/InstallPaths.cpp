/*
 * Computes the install's paths from the running module, the Windows and system folders, the
 * configuration and the registry, without making or claiming anything. Levels turns a base folder
 * and the configured steps into the cumulative list of folder paths that InstallFiles makes and
 * the install record claims. Each other function answers a single lookup.
 */
#include "Install/engine/InstallPaths.h"

#include "Install/common/ConfigPaths.h"
#include "Install/common/SetupConfig.h"
#include "platform/win32.h"

namespace {

constexpr size_t kPathCap = 1024;
constexpr char16_t kShellFolders[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

bool IsSep(WCHAR c) { return c == u'\\' || c == u'/'; }

// find_last_of returns npos when there is no backslash, and npos + 1 wraps to 0, so the whole path
// is returned.
std::u16string FileName(const std::u16string& path) { return path.substr(path.find_last_of(u'\\') + 1); }

// `base` followed by each step, every level listed.
void Levels(std::u16string at, const std::vector<std::u16string>& steps, std::vector<std::u16string>& levels) {
    levels.clear();
    while (!at.empty() && IsSep(at.back())) at.pop_back();
    for (const std::u16string& step : steps) {
        at += u"\\" + step;
        levels.push_back(at);
    }
}

}  // namespace

bool GetOwnProgramFolder(std::u16string& folder) {
    // GetModuleHandleW(nullptr) is the running program's own module; without it the folder is not
    // looked up.
    if (!GetModuleHandleW(nullptr)) return false;
    folder = GetProgramFolder();
    return !folder.empty();
}

std::u16string GetWindowsBase() {
    WCHAR windows[256] = {};
    GetWindowsDirectoryW(windows, 256);
    std::u16string w = windows;
    // For "C:\Windows" the cut falls at index 2, giving "C:". A folder text without a backslash
    // gives an empty string.
    size_t cut = w.rfind(u'\\');
    return cut == std::u16string::npos ? std::u16string() : w.substr(0, cut);
}

bool FindSourceFile(const std::u16string& path, std::u16string& foundName) {
    WIN32_FIND_DATAW fd{};
    HANDLE h = FindFirstFileW(path.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return false;
    // Only the first match is used. The name returned is the one stored on disk, which can differ
    // in case from path, or be what a wildcard matched.
    FindClose(h);
    foundName = fd.cFileName;
    return true;
}

bool InstallFolderLevels(const std::u16string& programFiles, std::vector<std::u16string>& levels) {
    std::vector<std::u16string> steps;
    if (programFiles.empty() || !GetInstallFolderSteps(steps)) return false;
    Levels(programFiles, steps, levels);
    return true;
}

bool UninstallerFolderLevels(std::vector<std::u16string>& levels) {
    WCHAR system[kPathCap] = {};
    if (!GetSystemDirectoryW(system, kPathCap)) return false;
    std::vector<std::u16string> steps;
    std::u16string name;
    if (!GetInstallFolderSteps(steps) || !GetUninstallerFolderName(name)) return false;
    // The uninstaller's name is the last step, so levels.back() is the uninstaller folder itself.
    steps.push_back(name);
    Levels(system, steps, levels);
    return true;
}

bool GetAllUsersProgramsFolder(const std::u16string& windows, std::u16string& out) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kShellFolders, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    WCHAR value[1024] = {};
    // One WCHAR is held back, so the zero-filled buffer still ends in a terminator when the stored
    // value lacks one.
    DWORD type = 0, cb = sizeof value - sizeof(WCHAR);
    const LONG r = RegQueryValueExW(key, u"Common Programs", nullptr, &type, reinterpret_cast<BYTE*>(value), &cb);
    RegCloseKey(key);
    if (r != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) || !value[0]) return false;
    out = value;
    const std::u16string onC = u"C:\\" + FileName(windows);
    const size_t windowsColon = windows.find(u':'), valueColon = out.rfind(u':');
    // When Windows is not C:\<name>, the value's drive is replaced by the one holding Windows:
    // windows "D:\Windows" and value "C:\X\Programs" give "D:\X\Programs".
    if (lstrcmpiW(windows.c_str(), onC.c_str()) != 0 && windowsColon != std::u16string::npos &&
        valueColon != std::u16string::npos)
        out = windows.substr(0, windowsColon) + out.substr(valueColon);
    return true;
}

bool IsKeptDevicePackage(const std::u16string& infText) {
    std::u16string upper = infText;
    for (char16_t& c : upper) c = towupper16(c);
    // Matched on the upper-cased whole text, so "ews" anywhere in it, in any case, counts.
    return upper.find(u"EWS") != std::u16string::npos;
}

std::vector<std::u16string> KeptDevicePackageInfs() {
    std::vector<ConfigEntry> infs;
    GetConfigPathList(u"/SERTUP_INFO/INF/Infinpackage", "", infs);
    std::vector<std::u16string> kept;
    for (const ConfigEntry& entry : infs)
        if (entry.szText[0] && IsKeptDevicePackage(entry.szText)) kept.emplace_back(entry.szText);
    return kept;
}
