#include "Install/engine/InstallRecord.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <tuple>
#include <vector>

#include "Install/common/BuildVariant.h"
#include "Install/common/ConfigPaths.h"
#include "Install/common/FolderRemoval.h"
#include "Install/engine/FileDeploy.h"
#include "Install/common/SetupConfig.h"
#include "Install/engine/Shortcuts.h"
#include "platform/base/text.h"

namespace {

enum class State { NotRead, Missing, Unreadable, Read };

struct Record {
    std::vector<std::pair<std::u16string, std::u16string>> lines;  // kind, path as written
    std::set<std::u16string> keys;                                  // kind + "|" + normalised path
    bool present = false;
    State state = State::NotRead;
    std::u16string problem;              // why a record is missing or unreadable
    std::vector<std::u16string> refused;  // lines not taken, with their reason
    std::vector<std::u16string> kept;     // what the removal left because the record does not list it
    // The queues, drivers, monitors, device keys, Run values, INF copies
    // and machine keys there when the install began (kind + "|" + key):
    // never claimed.
    std::set<std::u16string> before;
};

std::recursive_mutex g_mutex;
Record g_install, g_loaded;

bool IsSep(char16_t c) { return c == u'\\' || c == u'/'; }

char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

// A path as the file layer compares it: one separator between steps, each
// step without trailing dots and spaces, letters of one case, no separator
// at its end.  Only for paths the install built or checked lines: a "." or
// ".." step is never resolved here, so such lines are refused first.
std::u16string Normal(const std::u16string& path) {
    std::u16string out, step;
    auto flush = [&] {
        while (!step.empty() && (step.back() == u'.' || step.back() == u' ')) step.pop_back();
        if (!step.empty()) out += (out.empty() ? u"" : u"\\") + step;
        step.clear();
    };
    for (char16_t c : path) {
        if (IsSep(c)) flush();
        else step += Lower(c);
    }
    flush();
    return out;
}

bool IsPathKind(const std::u16string& kind) { return kind == u"folder" || kind == u"file" || kind == u"key"; }

// The lines' kinds: paths of files, folders and keys; names of queues,
// drivers ("<environment>\<name>"), port monitors, device class keys
// ("<class>\<number>"), values of the machine's Run key and the INF copies
// Windows published ("oem<number>.inf").
bool IsKind(const std::u16string& kind) {
    for (const char16_t* k :
         {u"folder", u"file", u"key", u"queue", u"driver", u"monitor", u"classkey", u"runvalue", u"oeminf"})
        if (kind == k) return true;
    return false;
}

// How a line is compared: paths as the file layer compares them, the
// spooler's and the registry's names in one case.
std::u16string Key(const std::u16string& kind, const std::u16string& path) {
    if (IsPathKind(kind)) return kind + u"|" + Normal(path);
    std::u16string lower;
    for (char16_t c : path) lower += Lower(c);
    return kind + u"|" + lower;
}

void Add(Record& r, const std::u16string& kind, const std::u16string& path) {
    if (path.empty()) return;
    if (r.keys.insert(Key(kind, path)).second) r.lines.emplace_back(kind, path);
}

bool Owns(const Record& r, const std::u16string& kind, const std::u16string& path) {
    return r.keys.count(Key(kind, path)) != 0;
}

constexpr char16_t kPrintKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Print";
constexpr char16_t kClassKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Class\\";
constexpr char16_t kRunKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr char16_t kUninstallKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// The device classes whose keys the product's drivers get: printers and
// imaging devices.
constexpr const char16_t* kDeviceClasses[] = {u"{4D36E979-E325-11CE-BFC1-08002BE10318}",
                                             u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}"};

// The names below HKLM\path: its subkeys, or its values.
std::vector<std::u16string> RegistryNames(const std::u16string& path, bool values) {
    std::vector<std::u16string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
    for (DWORD i = 0;; ++i) {
        WCHAR name[512] = {};
        DWORD n = 512;
        const LONG r = values ? RegEnumValueW(key, i, name, &n, nullptr, nullptr, nullptr, nullptr)
                              : RegEnumKeyExW(key, i, name, &n, nullptr, nullptr, nullptr, nullptr);
        if (r == ERROR_NO_MORE_ITEMS) break;
        if (r == ERROR_SUCCESS && name[0]) names.emplace_back(name);
    }
    RegCloseKey(key);
    return names;
}

// The named things of the kinds the removal takes by name, as they are now:
// (kind, name as a record line writes it).
std::vector<std::pair<std::u16string, std::u16string>> NamedThings() {
    std::vector<std::pair<std::u16string, std::u16string>> things;
    const std::u16string environment = CurrentBuild().environment, print = kPrintKey;
    for (const std::u16string& n : RegistryNames(print + u"\\Printers", false)) things.emplace_back(u"queue", n);
    for (const std::u16string& n :
         RegistryNames(print + u"\\Environments\\" + environment + u"\\Drivers\\Version-3", false))
        things.emplace_back(u"driver", environment + u"\\" + n);
    for (const std::u16string& n : RegistryNames(print + u"\\Monitors", false)) things.emplace_back(u"monitor", n);
    for (const char16_t* cls : kDeviceClasses)
        for (const std::u16string& n : RegistryNames(kClassKey + std::u16string(cls), false))
            things.emplace_back(u"classkey", cls + (u"\\" + n));
    for (const std::u16string& n : RegistryNames(kRunKey, true)) things.emplace_back(u"runvalue", n);
    WCHAR windows[MAX_PATH] = {};
    if (GetWindowsDirectoryW(windows, MAX_PATH)) {
        WIN32_FIND_DATAW fd;
        HANDLE find = FindFirstFileW((std::u16string(windows) + u"\\inf\\oem*.inf").c_str(), &fd);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) things.emplace_back(u"oeminf", fd.cFileName);
            } while (FindNextFileW(find, &fd));
            FindClose(find);
        }
    }
    // The product's keys of the machine: below Software, and its entry in
    // Programs and Features.
    for (const std::u16string& n : RegistryNames(u"Software", false)) things.emplace_back(u"key", u"HKLM\\Software\\" + n);
    for (const std::u16string& n : RegistryNames(kUninstallKey, false))
        things.emplace_back(u"key", u"HKLM\\" + std::u16string(kUninstallKey) + u"\\" + n);
    return things;
}

// Whether `path` lies strictly below `folder` (both normalised).
bool Below(const std::u16string& path, const std::u16string& folder) {
    return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == u'\\';
}

bool AtOrBelow(const std::u16string& path, const std::u16string& folder) { return path == folder || Below(path, folder); }

std::u16string Parent(const std::u16string& normal) {
    const size_t cut = normal.rfind(u'\\');
    return cut == std::u16string::npos ? std::u16string() : normal.substr(0, cut);
}

std::u16string Folder(int csidl) {
    WCHAR buf[MAX_PATH] = {};
    return SUCCEEDED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buf)) ? std::u16string(buf)
                                                                                        : std::u16string();
}

// Where the product puts its things, normalised: `folders` take folders and
// files at any depth, `fileFolders` files directly inside them only.
struct Places {
    std::vector<std::u16string> folders, fileFolders;
    std::u16string firstStep;  // the install folder's first step, lower case
};

Places ProductPlaces() {
    Places p;
    std::vector<std::u16string> steps;
    if (!GetInstallFolderSteps(steps)) return p;
    p.firstStep = Normal(steps[0]);
    WCHAR buf[MAX_PATH] = {};
    std::vector<std::u16string> bases;
    bases.push_back(Folder(CSIDL_PROGRAM_FILES));
    if (GetWindowsDirectoryW(buf, MAX_PATH)) {
        bases.emplace_back(buf);
        std::u16string programs;
        if (GetAllUsersProgramsFolder(buf, programs)) bases.push_back(programs);
    }
    if (GetSystemDirectoryW(buf, MAX_PATH)) bases.emplace_back(buf);
    bases.push_back(Folder(CSIDL_APPDATA));
    for (const std::u16string& roaming : ProfileRoamingFolders()) bases.push_back(roaming);
    for (const std::u16string& b : bases)
        if (!b.empty()) p.folders.push_back(Normal(b + u"\\" + steps[0]));
    // The configured destinations: TWAIN and component folders below the
    // Windows base, program folders below Program Files.  Their own levels
    // are the product's places from the first one the folder guard lets go;
    // files lie directly inside them.
    const std::u16string windowsBase = GetWindowsBase(), programFiles = Folder(CSIDL_PROGRAM_FILES);
    std::vector<std::pair<std::u16string, ConfigEntry>> destinations;
    for (const auto& [list, attr, base] : {std::tuple{u"SERTUP_INFO/TwainFile/DstName", "", windowsBase},
                                           std::tuple{u"SERTUP_INFO/COPYFILES/*/*", "ID", windowsBase},
                                           std::tuple{u"/SERTUP_INFO/Program/Dst/*", "ID", programFiles}}) {
        std::vector<ConfigEntry> entries;
        GetConfigNodeList(list, attr, entries);
        for (const ConfigEntry& e : entries) destinations.emplace_back(base, e);
    }
    for (const auto& [base, d] : destinations) {
        std::u16string joined;
        if (base.empty() || !d.szText[0] || !JoinConfigPath(base, d.szText, joined, 1024)) continue;
        const std::u16string n = Normal(joined);
        p.fileFolders.push_back(n);
        std::u16string at = Normal(base);
        size_t from = at.size() + 1;
        while (from < n.size()) {
            size_t to = n.find(u'\\', from);
            if (to == std::u16string::npos) to = n.size();
            const std::u16string level = n.substr(0, to);
            if (IsSafeRemovalTarget(level.c_str(), at.c_str())) {
                p.folders.push_back(level);
                break;
            }
            at = level;
            from = to + 1;
        }
    }
    // The help file beside the installed version-3 driver files.
    WCHAR drivers[1024] = {};
    DWORD needed = 0;
    if (GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(drivers), sizeof drivers, &needed))
        p.fileFolders.push_back(Normal(std::u16string(drivers) + u"\\3"));
    const std::u16string desktop = Folder(CSIDL_DESKTOPDIRECTORY);
    if (!desktop.empty()) p.fileFolders.push_back(Normal(desktop));
    return p;
}

// Whether a spooler or registry name is one plain name: not empty, no
// backslash or control character, no blank at either end.
bool IsPlainName(std::u16string_view name) {
    if (name.empty() || name.size() > 259 || name.front() == u' ' || name.back() == u' ') return false;
    for (char16_t c : name)
        if (c < 0x20 || c == u'\\') return false;
    return true;
}

// Why a line naming a queue, driver, monitor, class key, Run value or INF
// copy is not taken ("" when it is): one plain name, and a driver of the
// product's own environment, a key of a class the product's devices use, an
// INF copy named as Windows names them.
std::u16string NameRefusal(const std::u16string& kind, const std::u16string& name) {
    std::u16string_view rest = name;
    if (kind == u"driver" || kind == u"classkey") {
        const size_t cut = name.find(u'\\');
        if (cut == std::u16string::npos) return u"not \"<group>\\<name>\"";
        const std::u16string group = name.substr(0, cut);
        rest = std::u16string_view(name).substr(cut + 1);
        if (kind == u"driver" && group != CurrentBuild().environment) return u"a driver of another environment";
        if (kind == u"classkey") {
            bool known = false;
            for (const char16_t* cls : kDeviceClasses) known |= lstrcmpiW(cls, group.c_str()) == 0;
            if (!known) return u"not a device class the product's devices use";
            if (rest.empty() || rest.find_first_not_of(u"0123456789") != std::u16string_view::npos)
                return u"not a device key number";
        }
    }
    if (!IsPlainName(rest)) return u"not one plain name";
    if (kind == u"oeminf") {
        // "oem<number>.inf", as Windows names its copies.
        std::u16string lower;
        for (char16_t c : name) lower += Lower(c);
        if (lower.size() < 8 || lower.rfind(u"oem", 0) != 0 || lower.compare(lower.size() - 4, 4, u".inf") != 0 ||
            lower.substr(3, lower.size() - 7).find_first_not_of(u"0123456789") != std::u16string::npos)
            return u"not an INF copy Windows names";
    }
    return {};
}

// Why a record line is not taken ("" when it is): paths are read as the
// file layer would use them, so every step must be plain already.
std::u16string LineRefusal(const std::u16string& kind, const std::u16string& path, const Places& places) {
    if (!IsPathKind(kind)) return NameRefusal(kind, path);
    if (path.find(u'/') != std::u16string::npos) return u"a forward slash";
    size_t from = 0;
    if (kind == u"key") {
        if (path.rfind(u"HKCU\\Software\\", 0) != 0 && path.rfind(u"HKLM\\Software\\", 0) != 0)
            return u"a key outside the user's and the machine's Software keys";
        from = 5;
    } else {
        if (path.size() < 4 || path[1] != u':' || path[2] != u'\\' || !((path[0] | 0x20) >= u'a' && (path[0] | 0x20) <= u'z'))
            return u"not a path on a drive";
        from = 3;
    }
    while (from <= path.size()) {
        size_t to = path.find(u'\\', from);
        if (to == std::u16string::npos) to = path.size();
        const std::u16string step = path.substr(from, to - from);
        if (step.empty()) return u"an empty step";
        bool other = false;
        for (char16_t c : step) {
            if (c < 0x20 || (kind != u"key" && std::u16string_view(u":*?\"<>|").find(c) != std::u16string_view::npos))
                return u"a wildcard, colon or control character";
            if (c != u'.' && c != u' ') other = true;
        }
        if (!other) return u"a step of dots and spaces (\".\", \"..\")";
        if (step.back() == u'.' || step.back() == u' ') return u"a step ending in a dot or space";
        from = to + 1;
    }
    const std::u16string n = Normal(path);
    if (kind == u"key") {
        const std::u16string name = n.substr(std::u16string(u"hkcu\\software\\").size());
        if (n.rfind(u"hkcu", 0) == 0) {
            if (name == places.firstStep || name == u"kelmorra") return {};
            return u"not a key the product makes";
        }
        // The machine's: one product key below Software (never one of the
        // system's own), or one entry of Programs and Features.
        const std::u16string uninstall = u"microsoft\\windows\\currentversion\\uninstall\\";
        if (name.rfind(uninstall, 0) == 0 && name.find(u'\\', uninstall.size()) == std::u16string::npos) return {};
        if (name.find(u'\\') != std::u16string::npos) return u"not a key the product makes";
        for (const char16_t* system : {u"microsoft", u"classes", u"policies", u"wow6432node", u"clients", u"registeredapplications"})
            if (name == system) return u"a key of the system";
        return {};
    }
    for (const std::u16string& f : places.folders)
        if (AtOrBelow(n, f)) return {};
    if (kind == u"file")
        for (const std::u16string& f : places.fileFolders)
            if (Parent(n) == f) return {};
    return u"not where the product puts its files";
}

// Reads the record in `file` strictly: UTF-8 text of "<kind> <path>" lines
// ended by CR LF (or LF).  Anything else makes the whole record unreadable;
// a well-formed line whose path is not one the product makes is left out.
void ReadRecord(const std::u16string& file, Record& r) {
    r = Record{};
    HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        r.state = State::Missing;
        r.problem = u"the install record " + file + u" is missing";
        return;
    }
    const DWORD size = GetFileSize(h, nullptr);
    constexpr DWORD kLimit = 16u << 20;
    std::string bytes(size == 0xFFFFFFFFu ? 0 : std::min<DWORD>(size, kLimit), '\0');
    DWORD read = 0;
    const bool ok = size != 0xFFFFFFFFu && size <= kLimit &&
                    (bytes.empty() || ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr)) &&
                    read == bytes.size();
    CloseHandle(h);
    auto unreadable = [&](const std::u16string& why) {
        r = Record{};
        r.state = State::Unreadable;
        r.problem = u"the install record " + file + u" cannot be read (" + why + u")";
    };
    if (!ok) return unreadable(u"a read error or too large");
    if (bytes.find('\0') != std::string::npos) return unreadable(u"not UTF-8 text");
    if (winsim::Narrow(winsim::Widen(bytes)) != bytes) return unreadable(u"not UTF-8 text");
    const Places places = ProductPlaces();
    size_t at = 0;
    int number = 0;
    while (at < bytes.size()) {
        size_t end = bytes.find('\n', at);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(at, end - at);
        at = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find('\r') != std::string::npos) return unreadable(u"a line end other than CR LF");
        if (line.empty()) continue;
        const size_t space = line.find(' ');
        const std::u16string kind = space == std::string::npos ? u"" : winsim::Widen(line.substr(0, space));
        if (!IsKind(kind))
            return unreadable(u"line " + winsim::Widen(std::to_string(number)) + u" is not a record line");
        const std::u16string path = winsim::Widen(line.substr(space + 1));
        const std::u16string why = LineRefusal(kind, path, places);
        if (why.empty()) {
            Add(r, kind, path);
        } else {
            r.refused.push_back(kind + u" " + path + u" (" + why + u")");
            OutputDebugStringW((u"install record line not taken: " + r.refused.back()).c_str());
        }
    }
    if (r.lines.empty() && r.refused.empty()) return unreadable(u"no entries");
    r.present = true;
    r.state = State::Read;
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

}  // namespace

void InstallRecord_Begin(const std::u16string& programFiles) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_install = Record{};
    Record earlier;
    const std::u16string file = RecordFile();
    if (!file.empty()) {
        // An earlier install's record (an install that ended early, or one
        // not removed yet) is taken over as it stands.  A finished removal
        // takes its record with it, so no record outlives its product.
        ReadRecord(file, earlier);
        for (const auto& [kind, path] : earlier.lines) Add(g_install, kind, path);
        // The record is the product's own file and goes with the uninstaller.
        Add(g_install, u"file", file);
    }
    // Queues, drivers, monitors, device keys, Run values, INF copies and
    // machine keys there now are never claimed: only those that appear while
    // the install runs.
    for (const auto& [kind, name] : NamedThings()) g_install.before.insert(Key(kind, name));
    g_install.present = true;
    g_install.state = State::Read;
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

// The record is written as it grows, once the uninstaller's folder is
// there: an install that ends early still leaves what it made removable.
void InstallRecord_Folder(const std::u16string& path) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Add(g_install, u"folder", path);
    InstallRecord_Save();
}

void InstallRecord_File(const std::u16string& path) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Add(g_install, u"file", path);
    InstallRecord_Save();
}

void InstallRecord_Save() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (!g_install.present) return;
    const std::u16string file = RecordFile();
    if (file.empty()) return;
    const DWORD folder = GetFileAttributesW(file.substr(0, file.rfind(u'\\')).c_str());
    if (folder == INVALID_FILE_ATTRIBUTES || !(folder & FILE_ATTRIBUTE_DIRECTORY)) return;
    // What the install's spooler, device and registry calls made since it
    // began.
    for (const auto& [kind, name] : NamedThings())
        if (!g_install.before.count(Key(kind, name)) && LineRefusal(kind, name, Places{}).empty())
            Add(g_install, kind, name);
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
    if (folder.empty()) {
        g_loaded = Record{};
        g_loaded.state = State::Missing;
        g_loaded.problem = u"the uninstallation program's folder is unknown";
        return;
    }
    ReadRecord(folder + kInstallRecordName, g_loaded);
}

void InstallRecord_LoadOnce() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (g_loaded.state == State::NotRead) InstallRecord_Load();
}

std::u16string InstallRecord_Problem() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return g_loaded.present ? std::u16string() : g_loaded.problem;
}

std::vector<std::u16string> InstallRecord_RefusedLines() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return g_loaded.refused;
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

bool InstallRecord_OwnsNamed(const std::u16string& kind, const std::u16string& name) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return Owns(g_loaded, kind, name);
}

bool InstallRecord_MayRemove(const std::u16string& kind, const std::u16string& name, const std::u16string& shown) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (!g_loaded.present || Owns(g_loaded, kind, name)) return true;
    InstallRecord_Kept(shown);
    return false;
}

void InstallRecord_Kept(const std::u16string& shown) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    OutputDebugStringW((u"removal: not made by the install, kept: " + shown).c_str());
    if (std::find(g_loaded.kept.begin(), g_loaded.kept.end(), shown) == g_loaded.kept.end())
        g_loaded.kept.push_back(shown);
}

std::vector<std::u16string> InstallRecord_KeptItems() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return g_loaded.kept;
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
        // Nothing proves what in it is the product's: it stays whole.
        OutputDebugStringW((u"no install record: folder kept: " + target).c_str());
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
