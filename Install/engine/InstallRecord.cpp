#include "Install/engine/InstallRecord.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <vector>

#include "Install/common/ConfigPaths.h"
#include "Install/common/FolderRemoval.h"
#include "Install/engine/FileDeploy.h"
#include "Install/common/SetupConfig.h"
#include "Install/engine/Shortcuts.h"
#include "platform/base/text.h"

namespace {

struct Record {
    std::vector<std::pair<std::u16string, std::u16string>> lines;  // kind, path as written
    std::set<std::u16string> keys;                                  // kind + "|" + normalised path
    bool present = false;
};

std::recursive_mutex g_mutex;
Record g_install, g_loaded;

bool IsSep(char16_t c) { return c == u'\\' || c == u'/'; }

// A path as the file layer compares it: one separator between steps, each
// step without trailing dots and spaces, letters of one case, no separator
// at its end.
std::u16string Normal(const std::u16string& path) {
    std::u16string out, step;
    auto flush = [&] {
        while (!step.empty() && (step.back() == u'.' || step.back() == u' ')) step.pop_back();
        if (!step.empty()) out += (out.empty() ? u"" : u"\\") + step;
        step.clear();
    };
    for (char16_t c : path) {
        if (IsSep(c)) flush();
        else step += (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    }
    flush();
    return out;
}

void Add(Record& r, const std::u16string& kind, const std::u16string& path) {
    if (path.empty()) return;
    if (r.keys.insert(kind + u"|" + Normal(path)).second) r.lines.emplace_back(kind, path);
}

bool Owns(const Record& r, const std::u16string& kind, const std::u16string& path) {
    return r.keys.count(kind + u"|" + Normal(path)) != 0;
}

// Whether `path` lies strictly below `folder` (both normalised).
bool Below(const std::u16string& path, const std::u16string& folder) {
    return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == u'\\';
}

bool ReadRecord(const std::u16string& file, Record& r) {
    r = Record{};
    HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const DWORD size = GetFileSize(h, nullptr);
    std::string bytes(size == 0xFFFFFFFFu ? 0 : std::min<DWORD>(size, 16u << 20), '\0');
    DWORD read = 0;
    if (!bytes.empty()) ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    CloseHandle(h);
    bytes.resize(read);
    size_t at = 0;
    while (at < bytes.size()) {
        size_t end = bytes.find('\n', at);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t space = line.find(' ');
        if (space == std::string::npos) continue;
        const std::u16string kind = winsim::Widen(line.substr(0, space));
        if (kind == u"folder" || kind == u"file" || kind == u"key") Add(r, kind, winsim::Widen(line.substr(space + 1)));
    }
    r.present = true;
    return true;
}

std::u16string RecordFile() {
    std::u16string folder;
    if (!BuildUninstallerFolder(false, folder)) return {};
    return folder + u"\\" + kInstallRecordName;
}

// The levels of base\step1\step2... that do not exist.
void ClaimMissingLevels(Record& r, std::u16string at, const std::vector<std::u16string>& steps) {
    if (at.empty()) return;
    while (!at.empty() && IsSep(at.back())) at.pop_back();
    for (const std::u16string& s : steps) {
        at += u"\\" + s;
        if (GetFileAttributesW(at.c_str()) == INVALID_FILE_ATTRIBUTES) Add(r, u"folder", at);
    }
}

std::u16string Folder(int csidl) {
    WCHAR buf[MAX_PATH] = {};
    return SUCCEEDED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buf)) ? std::u16string(buf)
                                                                                        : std::u16string();
}

}  // namespace

void InstallRecord_Begin(const std::u16string& programFiles) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_install = Record{};
    Record earlier;
    const std::u16string file = RecordFile();
    if (!file.empty() && ReadRecord(file, earlier))
        for (const auto& [kind, path] : earlier.lines) Add(g_install, kind, path);
    g_install.present = true;
    std::vector<std::u16string> steps;
    std::u16string uninstaller;
    if (!GetInstallFolderSteps(steps) || !GetUninstallerFolderName(uninstaller)) return;
    WCHAR buf[MAX_PATH] = {};
    ClaimMissingLevels(g_install, programFiles, steps);
    if (GetWindowsDirectoryW(buf, MAX_PATH)) ClaimMissingLevels(g_install, buf, steps);
    if (GetSystemDirectoryW(buf, MAX_PATH)) {
        std::vector<std::u16string> chain = steps;
        chain.push_back(uninstaller);
        ClaimMissingLevels(g_install, buf, chain);
    }
    for (const std::u16string& roaming : ProfileRoamingFolders()) ClaimMissingLevels(g_install, roaming, steps);
    const std::u16string appData = Folder(CSIDL_APPDATA);
    ClaimMissingLevels(g_install, appData, steps);
    std::u16string programs;
    if (GetWindowsDirectoryW(buf, MAX_PATH) && GetAllUsersProgramsFolder(buf, programs)) {
        std::vector<ConfigEntry> models;
        GetConfigPathList(u"/SERTUP_INFO/MODEL/Model_Info", "type", models);
        ClaimMissingLevels(g_install, programs, {steps[0]});
        for (const ConfigEntry& m : models) {
            std::u16string name;
            if (NormalizePlainName(m.szText, name)) ClaimMissingLevels(g_install, programs, {steps[0], name});
        }
    }
    // The user's key named after the first step, when the product makes it.
    HKEY key = nullptr;
    const std::u16string userKey = u"Software\\" + steps[0];
    if (RegOpenKeyExW(HKEY_CURRENT_USER, userKey.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) RegCloseKey(key);
    else Add(g_install, u"key", u"HKCU\\" + userKey);
    // The maker's key that the completion page writes the installed version
    // under, when no other product made it first.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Kelmorra", 0, KEY_READ, &key) == ERROR_SUCCESS) RegCloseKey(key);
    else Add(g_install, u"key", u"HKCU\\Software\\Kelmorra");
}

void InstallRecord_Folder(const std::u16string& path) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Add(g_install, u"folder", path);
}

void InstallRecord_File(const std::u16string& path) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Add(g_install, u"file", path);
}

void InstallRecord_Save() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (!g_install.present) return;
    const std::u16string file = RecordFile();
    if (file.empty()) return;
    std::string bytes;
    for (const auto& [kind, path] : g_install.lines) bytes += winsim::Narrow(kind + u" " + path) + "\r\n";
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        OutputDebugStringW((u"install record not written: " + file).c_str());
        return;
    }
    DWORD written = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
}

void InstallRecord_Load() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    const std::u16string folder = GetProgramFolder();
    if (folder.empty() || !ReadRecord(folder + kInstallRecordName, g_loaded)) g_loaded = Record{};
}

void InstallRecord_Reset() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_install = Record{};
    g_loaded = Record{};
}

bool InstallRecord_Present() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return g_loaded.present;
}

bool InstallRecord_Owns(const std::u16string& path) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    for (const char16_t* kind : {u"folder", u"file", u"key"})
        if (Owns(g_loaded, kind, path)) return true;
    return false;
}

void RemoveProductFolder(const std::u16string& target, const std::u16string& base) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (!g_loaded.present) {
        DeleteFolderTree(target.c_str(), base.c_str());
        RemoveEmptyFolder(target.c_str(), base.c_str());
        return;
    }
    const std::u16string t = Normal(target);
    if (Owns(g_loaded, u"folder", target)) {
        DeleteFolderTree(target.c_str(), base.c_str());
    } else {
        // Only what the install put inside: its files, then its folders,
        // deepest first.
        std::vector<std::u16string> folders;
        for (const auto& [kind, path] : g_loaded.lines) {
            if (!Below(Normal(path), t)) continue;
            if (kind == u"file") {
                SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(path.c_str());
            } else if (kind == u"folder") {
                folders.push_back(path);
            }
        }
        std::sort(folders.begin(), folders.end(),
                  [](const std::u16string& a, const std::u16string& b) { return a.size() > b.size(); });
        for (const std::u16string& f : folders) {
            // Only the topmost of the product's folders is taken whole.
            bool inOwn = false;
            for (const std::u16string& g : folders) inOwn |= Below(Normal(f), Normal(g));
            if (!inOwn) DeleteFolderTree(f.c_str(), base.c_str());
        }
    }
    // Empty levels up to the base, while they are the product's.
    std::u16string at = target;
    while (!at.empty() && IsSep(at.back())) at.pop_back();
    const std::u16string b = Normal(base);
    while (Below(Normal(at), b) && Owns(g_loaded, u"folder", at)) {
        RemoveEmptyFolder(at.c_str(), at.substr(0, at.find_last_of(u"\\/")).c_str());
        const size_t cut = at.find_last_of(u"\\/");
        if (cut == std::u16string::npos) break;
        at.resize(cut);
    }
}

void RemoveEmptyRecordedFolders() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    std::vector<std::u16string> folders;
    for (const auto& [kind, path] : g_loaded.lines)
        if (kind == u"folder") folders.push_back(path);
    std::sort(folders.begin(), folders.end(),
              [](const std::u16string& a, const std::u16string& b) { return a.size() > b.size(); });
    for (std::u16string f : folders) {
        while (!f.empty() && IsSep(f.back())) f.pop_back();
        const size_t cut = f.find_last_of(u"\\/");
        if (cut == std::u16string::npos) continue;
        const DWORD a = GetFileAttributesW(f.c_str());
        if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY) || !PathIsDirectoryEmptyW(f.c_str())) continue;
        if (IsSafeRemovalTarget(f.c_str(), f.substr(0, cut).c_str())) RemoveDirectoryW(f.c_str());
    }
}
