#include "Install/engine/InstallRecord.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "Install/common/BuildVariant.h"
#include "Install/common/ConfigPaths.h"
#include "Install/common/FolderRemoval.h"
#include "Install/engine/InstallPaths.h"
#include "Install/common/SetupConfig.h"
#include "Install/engine/Digest.h"
#include "Install/engine/RegistryEntries.h"
#include "platform/base/text.h"

namespace {

enum class State { NotRead, Missing, Unreadable, Read };

// Why the removal keeps a thing it names: another program's made at a name
// being deleted; a package whose system removal would take such a thing.
constexpr char16_t kMadeAfterRemovalBegan[] = u"another program made it after the removal began: it stays";
constexpr char16_t kPackageKeptForOther[] =
    u"another program's file is at the name of its INF copy: the package stays with it";
constexpr char16_t kHoldsOthersKey[] = u"another program's key is in it: it stays";

// Where a line's step stands: done, or under way (the thing being made or
// being deleted).  A line written under way proves nothing once read back:
// its step may or may not have happened.
enum class Step { Done, Making, Deleting };

// A line read under way whose thing does not show its identity: kept as it
// was written (and named), never taken.
struct Unproven {
    Step step;
    std::u16string kind, path, id;
};

struct Record {
    std::vector<std::pair<std::u16string, std::u16string>> lines;  // kind, path as written
    std::set<std::u16string> keys;                                  // kind + "|" + normalised path
    std::map<std::u16string, Step> steps;                          // key -> step, for lines not done
    std::map<std::u16string, std::u16string> ids;                  // key -> what identifies its thing
    std::vector<Unproven> unproven;                                 // lines read under way
    // What lines being deleted named that another program made after the
    // product's went (kind, path): kept, and so is every folder and key
    // above them.
    std::vector<Unproven> others;
    // The product's keys that stay for another program's subkeys in them.
    std::set<std::u16string> heldForOthers;
    bool present = false;
    State state = State::NotRead;
    std::u16string problem;              // why a record is missing or unreadable
    std::vector<std::u16string> refused;  // lines not taken, with their reason
    std::vector<std::u16string> kept;     // what the removal left because the record does not list it
    // The queues, drivers, monitors, device keys, Run values, INF copies
    // and machine keys there when the install began (kind + "|" + key):
    // never claimed.
    std::set<std::u16string> before;
    std::vector<std::u16string> skipped;  // what the install left to another program
    std::u16string file;                  // where the loaded record lies
    DWORD writeError = 0;                 // the first failed write of this record
    // The product's drivers that queues of others print with (driver key):
    // they stay whole; and those queues, for the person ("queue <name>").
    std::set<std::u16string> held;
    std::vector<std::u16string> holders;
    std::vector<std::u16string> holdingQueues;  // those queues' names, each once
    // The identities of the package INFs the install handed to the system:
    // an INF copy Windows published of one of them is the install's.
    std::set<std::u16string> packageInfs;
    // While the install's device call runs: the identity of the queue Plug
    // and Play makes for the device (its driver and port), and the queues
    // there when the call began; the queue the call made is the one new
    // since that shows it.  Empty outside the call.
    std::u16string deviceQueue;
    std::set<std::u16string> queuesBeforeDevice;
    // Files being overwritten by a copy (key): their claim stays under way
    // until the file shows the identity of the copy's source.
    std::set<std::u16string> overwriting;
    // Whether the install took over an earlier install's record.
    bool tookOver = false;
    // Why lines under way stay (found by the last InstallRecord_Remaining).
    bool staysCopying = false, staysUnknown = false, staysInUse = false;
    // The files the install hashed or copied whole, each with its size and
    // last write time then and its identity: read again only once changed.
    struct Hashed {
        unsigned long long size = 0, written = 0;
        std::u16string id;
    };
    std::map<std::u16string, Hashed> hashed;  // normalised path -> identity
    std::map<std::u16string, std::u16string> copying;  // a copy's normalised path -> its source
};

Record g_install, g_loaded;

bool IsSep(char16_t c) { return c == u'\\' || c == u'/'; }

char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

// A path as the file layer compares it: one separator between steps, each
// step without trailing dots and spaces, letters of one case, no separator
// at its end.  Only for paths the install built or checked lines: a "." or
// ".." step is never resolved here, so such lines are refused first.
std::u16string Normal(const std::u16string& path) {
    std::u16string out, step;
    out.reserve(path.size());
    auto flush = [&] {
        while (!step.empty() && (step.back() == u'.' || step.back() == u' ')) step.pop_back();
        if (!step.empty()) {
            if (!out.empty()) out += u'\\';
            out += step;
        }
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

// Adds a line (a line of the name already there keeps its place and takes
// the step, and the identity when one is given); an unproven line of the
// same name is replaced.
void Add(Record& r, const std::u16string& kind, const std::u16string& path, Step step = Step::Done,
         const std::u16string& id = {}) {
    if (path.empty()) return;
    const std::u16string key = Key(kind, path);
    if (r.keys.insert(key).second) r.lines.emplace_back(kind, path);
    if (step == Step::Done) r.steps.erase(key);
    else r.steps[key] = step;
    if (!id.empty()) r.ids[key] = id;
    std::erase_if(r.unproven, [&](const Unproven& u) { return Key(u.kind, u.path) == key; });
}

std::u16string IdOf(const Record& r, const std::u16string& kind, const std::u16string& path) {
    const auto it = r.ids.find(Key(kind, path));
    return it == r.ids.end() ? std::u16string() : it->second;
}

Step StepOf(const Record& r, const std::u16string& kind, const std::u16string& path) {
    const auto it = r.steps.find(Key(kind, path));
    return it == r.steps.end() ? Step::Done : it->second;
}

// The word a line under way starts with ("" for a step done).
const char16_t* StepWord(Step step) {
    return step == Step::Making ? u"making" : step == Step::Deleting ? u"deleting" : u"";
}

// A record line: "<kind> <path>", its step's word before it when under way,
// and "=<identity>" after its kind when the line carries one.  A reader
// that knows no identities finds no kind in "file=..." and refuses the
// whole record instead of misreading it.
std::string LineText(Step step, const std::u16string& kind, const std::u16string& path, const std::u16string& id) {
    const std::u16string word = StepWord(step);
    return winsim::Narrow((word.empty() ? word : word + u" ") + kind + (id.empty() ? id : u"=" + id) + u" " + path) +
           "\r\n";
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

// Whether the last NamedThings saw every name: false when a registry call
// failed for another reason than a missing key (a refused or damaged
// registry), so that what it did not see is never taken for gone.
bool g_namesComplete = true;

// The names below HKLM\path: its subkeys, or its values.
std::vector<std::u16string> RegistryNames(const std::u16string& path, bool values) {
    std::vector<std::u16string> names;
    HKEY key = nullptr;
    if (const LONG r = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key); r != ERROR_SUCCESS) {
        if (r != ERROR_FILE_NOT_FOUND && r != ERROR_PATH_NOT_FOUND) g_namesComplete = false;
        return names;
    }
    for (DWORD i = 0;; ++i) {
        WCHAR name[512] = {};
        DWORD n = 512;
        const LONG r = values ? RegEnumValueW(key, i, name, &n, nullptr, nullptr, nullptr, nullptr)
                              : RegEnumKeyExW(key, i, name, &n, nullptr, nullptr, nullptr, nullptr);
        if (r == ERROR_NO_MORE_ITEMS) break;
        if (r == ERROR_SUCCESS && name[0]) names.emplace_back(name);
        else if (r != ERROR_SUCCESS) g_namesComplete = false;
    }
    RegCloseKey(key);
    return names;
}

// The named things of the kinds the removal takes by name, as they are now:
// (kind, name as a record line writes it).
std::vector<std::pair<std::u16string, std::u16string>> NamedThings() {
    g_namesComplete = true;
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
// files at any depth, `fileFolders` files directly inside them only, and
// `files` name each file the product puts among the system's own (its
// libraries in the system folder, the driver's files and help file).
struct Places {
    std::vector<std::u16string> folders, fileFolders;
    std::set<std::u16string> files;
    std::vector<std::u16string> levels;  // folders taken as themselves only (a TWAIN folder's parents)
    std::u16string firstStep;  // the install folder's first step, lower case
    DWORD driverFolderError = 0;  // the spooler could not say where the driver's files lie
};

// Adds the file `source` names (its last step: the configuration's source
// paths keep their folders) in `folder` to the places' files.
void AddFileName(Places& p, const std::u16string& folder, const std::u16string& source) {
    const std::u16string name = Normal(source.substr(source.find_last_of(u"\\/") + 1));
    if (!name.empty()) p.files.insert(folder + u"\\" + name);
}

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
    std::vector<std::u16string> firsts{steps[0]};
    if (GetSystemDirectoryW(buf, MAX_PATH)) {
        bases.emplace_back(buf);
        // The first step the install used, where the uninstaller lies below
        // the system folder: the configured steps may have been edited
        // since.
        const std::u16string system = Normal(buf), own = Normal(GetProgramFolder());
        if (Below(own, system)) {
            const std::u16string rest = own.substr(system.size() + 1);
            if (rest.find(u'\\') != std::u16string::npos) firsts.push_back(rest.substr(0, rest.find(u'\\')));
        }
    }
    bases.push_back(Folder(CSIDL_APPDATA));
    for (const std::u16string& roaming : ProfileRoamingFolders()) bases.push_back(roaming);
    for (const std::u16string& b : bases)
        for (const std::u16string& first : firsts)
            if (!b.empty()) p.folders.push_back(Normal(b + u"\\" + first));
    // The configured destinations: TWAIN and component folders below the
    // Windows base, program folders below Program Files.  Their own levels
    // are the product's places from the first one the folder guard lets go;
    // files lie directly inside them.
    const std::u16string windowsBase = GetWindowsBase(), programFiles = Folder(CSIDL_PROGRAM_FILES);
    // A TWAIN folder is the product's as configured; the shared TWAIN
    // folders above it (twain_32, twain_64) only as themselves, when the
    // install made them.
    // A component group's folder (the system folder, the spooler's driver
    // folders) is the system's: only the files configured for it by name
    // are the product's there.
    enum class Dst { Twain, Component, Program };
    std::vector<std::tuple<std::u16string, ConfigEntry, Dst>> destinations;
    for (const auto& [list, attr, base, dst] :
         {std::tuple{u"SERTUP_INFO/TwainFile/DstName", "", windowsBase, Dst::Twain},
          std::tuple{u"SERTUP_INFO/COPYFILES/*/*", "ID", windowsBase, Dst::Component},
          std::tuple{u"/SERTUP_INFO/Program/Dst/*", "ID", programFiles, Dst::Program}}) {
        std::vector<ConfigEntry> entries;
        GetConfigNodeList(list, attr, entries);
        for (const ConfigEntry& e : entries) destinations.emplace_back(base, e, dst);
    }
    for (const auto& [base, d, dst] : destinations) {
        std::u16string joined;
        if (base.empty() || !d.szText[0] || !JoinConfigPath(base, d.szText, joined, 1024)) continue;
        const std::u16string n = Normal(joined);
        const bool twain = dst == Dst::Twain;
        if (dst != Dst::Component) {
            p.fileFolders.push_back(n);
        } else if (d.szAttr[0]) {
            std::vector<ConfigEntry> sources;
            GetConfigNodesWithAttr(u"SERTUP_INFO/COPYFILES/sourcefile", d.szAttr, sources);
            for (const ConfigEntry& f : sources) AddFileName(p, n, f.szText);
        }
        std::u16string at = Normal(base);
        size_t from = at.size() + 1;
        bool taken = false;
        while (from < n.size()) {
            size_t to = n.find(u'\\', from);
            if (to == std::u16string::npos) to = n.size();
            const std::u16string level = n.substr(0, to);
            if (taken || IsSafeRemovalTarget(level.c_str(), at.c_str())) {
                taken = true;
                if (!twain) {
                    p.folders.push_back(level);
                    break;
                }
                (level == n ? p.folders : p.levels).push_back(level);
            }
            at = level;
            from = to + 1;
        }
    }
    // Beside the installed version-3 driver files: the help file of each
    // language, and the driver's own files by name.
    WCHAR drivers[1024] = {};
    DWORD needed = 0;
    if (GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(drivers), sizeof drivers, &needed)) {
        const std::u16string version3 = Normal(std::u16string(drivers) + u"\\3");
        std::vector<ConfigEntry> names;
        GetConfigNodeList(u"SERTUP_INFO/PRTCHMFILE/source_chm", "ID", names);
        for (const char16_t* id : {u"DRV", u"DATA", u"UI", u"FaxDR", u"FaxUI"}) {
            ConfigEntry e{};
            if (GetConfigTextByAttr(u"/SERTUP_INFO/DLL_NORMAL/source_dll", id, e.szText, 1024)) names.push_back(e);
        }
        for (const ConfigEntry& e : names) AddFileName(p, version3, e.szText);
        for (const char16_t* list : {u"/SERTUP_INFO/PONEMENT/depfiles", u"/SERTUP_INFO/PONEMENT/faxdepfile"}) {
            WCHAR text[1024] = {};
            GetConfigText(list, text, 1024);
            std::u16string all = text, name;
            for (char16_t c : all + u"#") {
                if (c != u'#') name += c;
                else if (!name.empty()) AddFileName(p, version3, std::exchange(name, std::u16string()));
            }
        }
    } else {
        p.driverFolderError = GetLastError() ? GetLastError() : ERROR_GEN_FAILURE;
    }
    // The browser control the package carries, by its name in the system folder.
    WCHAR control[1024] = {};
    if (GetSystemDirectoryW(buf, MAX_PATH) &&
        GetConfigTextByAttr(u"/SERTUP_INFO/DLL_NORMAL/source_dll", u"Flash", control, 1024) && control[0])
        AddFileName(p, Normal(buf), control);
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
    if (kind == u"folder")
        for (const std::u16string& f : places.levels)
            if (n == f) return {};
    if (kind == u"file") {
        for (const std::u16string& f : places.fileFolders)
            if (Parent(n) == f) return {};
        if (places.files.count(n)) return {};
    }
    return u"not where the product puts its files";
}

// The kinds whose identity is that of a key tree (a driver's and a
// monitor's are of what the call that adds them is given).
bool IsValueSetKind(const std::u16string& kind) { return kind == u"key" || kind == u"classkey"; }

// Whether a key tree's identity is of the form "<entries>:<digest>" (older
// records wrote a digest per value, joined by ".").
bool IsTreeIdentity(const std::u16string& id) { return id.find(u':') != std::u16string::npos; }

// Whether a driver's or monitor's identity is of the form its claim gives
// it, one digest (older records wrote a digest of each value of its key,
// joined by ".", or "-" for none: it proves nothing).
bool IsCallIdentity(const std::u16string& id) {
    return !id.empty() && id.find_first_of(u".:-") == std::u16string::npos;
}

// Whether an identity as a record line carries it is well formed: hex
// digits, ":", "." and "-", bounded.
bool IsIdentityText(std::u16string_view id) {
    if (id.empty() || id.size() > 8192) return false;
    for (char16_t c : id)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || c == u':' || c == u'.' || c == u'-')) return false;
    return true;
}

// The longest path a record line may name: the product builds its paths and
// key names in buffers of 1024 characters.
constexpr size_t kLongestPath = 1023;

// A path as a message or a trace shows it: whole when it is short, else its
// start and its length.
std::u16string Shown(const std::u16string& path) {
    constexpr size_t kShownChars = 260;
    if (path.size() <= kShownChars) return path;
    return path.substr(0, kShownChars) + u"... (" + winsim::Widen(std::to_string(path.size())) + u" characters)";
}

// Reads the record in `file` strictly: UTF-8 text of "<kind> <path>" lines,
// each ended by CR LF (a record cut inside a line is unreadable).  Anything else makes the whole record unreadable;
// a well-formed line whose path is not one the product makes is left out.
void ReadRecord(const std::u16string& file, Record& r) {
    r = Record{};
    HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // Only a file that is not there is missing; one that cannot be
        // opened (refused, a read error) is there and unreadable.
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            r.state = State::Missing;
            r.problem = u"the install record " + file + u" is missing";
        } else {
            r.state = State::Unreadable;
            r.problem = u"the install record " + file + u" cannot be read (it cannot be opened: error " +
                        winsim::Widen(std::to_string(error)) + u")";
        }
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
        const size_t end = bytes.find("\r\n", at);
        if (end == std::string::npos) return unreadable(u"its last line is not ended by CR LF");
        const std::string line = bytes.substr(at, end - at);
        at = end + 2;
        ++number;
        if (line.find_first_of("\r\n") != std::string::npos) return unreadable(u"a line end other than CR LF");
        if (line.empty()) continue;
        // "<kind> <path>" when its step is done (as every line was written
        // before steps), "<step> <kind> <path>" while it is under way.
        std::string rest = line;
        Step step = Step::Done;
        for (const Step s : {Step::Making, Step::Deleting}) {
            const std::string word = winsim::Narrow(StepWord(s)) + " ";
            if (rest.rfind(word, 0) == 0) {
                step = s;
                rest.erase(0, word.size());
                break;
            }
        }
        // "<kind>=<identity>" when the line carries what identifies its
        // thing (lines written before identities carry none).
        const size_t space = rest.find(' ');
        std::u16string kind = space == std::string::npos ? u"" : winsim::Widen(rest.substr(0, space)), id;
        if (const size_t equals = kind.find(u'='); equals != std::u16string::npos) {
            id = kind.substr(equals + 1);
            kind.resize(equals);
            if (!IsIdentityText(id))
                return unreadable(u"line " + winsim::Widen(std::to_string(number)) + u" is not a record line");
        }
        if (!IsKind(kind))
            return unreadable(u"line " + winsim::Widen(std::to_string(number)) + u" is not a record line");
        // A folder is proven by what it holds, never by an identity; a key
        // tree's identity of the older form (a digest per value) proves
        // nothing: the line reads as carrying none.
        if (kind == u"folder" || (IsValueSetKind(kind) && !IsTreeIdentity(id)) ||
            ((kind == u"driver" || kind == u"monitor") && !IsCallIdentity(id)))
            id.clear();
        const std::u16string path = winsim::Widen(rest.substr(space + 1));
        // A path longer than any the product builds is damage: refused, and
        // named by its start only.
        const std::u16string why = path.size() > kLongestPath ? u"damaged: longer than a Windows path"
                                                               : LineRefusal(kind, path, places);
        // A line that may lie beside the driver's files, which the spooler
        // could not place now, is never dropped: the record is not used.
        if (!why.empty() && kind == u"file" && path.size() <= kLongestPath && places.driverFolderError)
            return unreadable(u"the Print Spooler service cannot say where the driver's files lie (error " +
                              winsim::Widen(std::to_string(places.driverFolderError)) + u"), so line " +
                              winsim::Widen(std::to_string(number)) + u" cannot be checked; start the service");
        if (!why.empty()) {
            r.refused.push_back(kind + u" " + Shown(path) + u" (" + why + u")");
            OutputDebugStringW((u"install record line not taken: " + r.refused.back()).c_str());
        } else if (step != Step::Done) {
            // Its step may or may not have happened: what is there under
            // the name may be another program's.  Kept, and named, unless
            // its thing shows the identity the line carries.
            r.unproven.push_back({step, kind, path, id});
        } else {
            Add(r, kind, path, Step::Done, id);
        }
    }
    if (r.lines.empty() && r.refused.empty() && r.unproven.empty()) return unreadable(u"no entries");
    r.present = true;
    r.state = State::Read;
}

// The record beside the uninstaller, and its folder's levels.
std::u16string RecordFile(std::vector<std::u16string>* levels = nullptr) {
    std::vector<std::u16string> own;
    if (!UninstallerFolderLevels(own)) return {};
    if (levels) *levels = own;
    return own.back() + u"\\" + kInstallRecordName;
}

// Whether a file or folder is there; a look that fails for another reason
// than a missing path counts as there (nothing is taken for gone unseen),
// except a name no file can have (too long, invalid).
bool PathThere(const std::u16string& path) {
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    const DWORD e = GetLastError();
    return e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND && e != ERROR_INVALID_NAME &&
           e != ERROR_FILENAME_EXCED_RANGE && e != ERROR_BAD_PATHNAME;
}

// Whether the key is there; as above, a refused look counts as there.
bool KeyThere(const std::u16string& path) {
    HKEY root = path.rfind(u"HKCU\\", 0) == 0 ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    HKEY key = nullptr;
    if (path.size() < 6) return false;
    const LONG r = RegOpenKeyExW(root, path.substr(5).c_str(), 0, KEY_READ, &key);
    if (r != ERROR_SUCCESS) return r != ERROR_FILE_NOT_FOUND && r != ERROR_PATH_NOT_FOUND;
    RegCloseKey(key);
    return true;
}

// The keys of the named things there now (NamedThings), and whether every
// name could be read.
struct NamedNow {
    std::set<std::u16string> keys;
    bool complete = true;
};

NamedNow NamedThingKeys() {
    NamedNow now;
    for (const auto& [kind, name] : NamedThings()) now.keys.insert(Key(kind, name));
    now.complete = g_namesComplete;
    return now;
}

// Whether the thing a line names is there now.
bool LineThere(const std::u16string& kind, const std::u16string& path, const NamedNow& named) {
    if (kind == u"file" || kind == u"folder") return PathThere(path);
    if (kind == u"key") return KeyThere(path);
    return named.keys.count(Key(kind, path)) != 0 || !named.complete;
}

// ---- what identifies a line's thing ----
//
// A file or an INF copy: "<size>:<digest of its bytes>".  A key, a driver,
// a monitor or a device key: the number of entries of its key tree (values
// and subkeys) and one digest over them ("<entries>:<digest>"), taken again
// right before the removal deletes it; the thing shows it only when its
// tree, read whole, is the same.  A queue: the digest of its driver and
// port; a Run value: the digest of its text.  A folder carries none: it is the
// product's while it holds only things of the record.

std::u16string Hex16(const std::string& bytes) { return winsim::Widen(DigestHex(bytes).substr(0, 16)); }

std::u16string FileIdentity(const std::u16string& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    Digest digest;
    unsigned long long size = 0;
    std::vector<char> buffer(1 << 20);
    DWORD read = 0;
    bool ok = true;
    while ((ok = ReadFile(h, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr) != FALSE) && read > 0 &&
           (ok = digest.Add(buffer.data(), read)))
        size += read;
    CloseHandle(h);
    const std::string hex = ok ? digest.Hex() : std::string();
    if (hex.empty()) return {};  // unread or unhashed: no identity
    return winsim::Widen(std::to_string(size) + ":" + hex);
}

// A file's size and last write time (false when it is no file there).
bool FileStamp(const std::u16string& path, Record::Hashed& stamp) {
    WIN32_FILE_ATTRIBUTE_DATA fd{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &fd) || (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    stamp.size = (static_cast<unsigned long long>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
    stamp.written = (static_cast<unsigned long long>(fd.ftLastWriteTime.dwHighDateTime) << 32) |
                    fd.ftLastWriteTime.dwLowDateTime;
    return true;
}

// The identity of a file the install placed or copies from: the one taken
// earlier while its size and last write time are as they were then, else
// read now (the size and time taken before the bytes are read, so that a
// change while they are read shows as a change next time).
std::u16string KnownFileIdentity(Record& r, const std::u16string& path) {
    Record::Hashed now;
    if (!FileStamp(path, now)) return FileIdentity(path);
    const auto known = r.hashed.find(Normal(path));
    if (known != r.hashed.end() && known->second.size == now.size && known->second.written == now.written)
        return known->second.id;
    now.id = FileIdentity(path);
    if (now.id.empty()) r.hashed.erase(Normal(path));
    else r.hashed[Normal(path)] = now;
    return now.id;
}

// The identity of a copy's source, taken before the copy: the copy, once
// made whole, shows it (InstallRecord_Copied).
std::u16string SourceIdentity(Record& r, const std::u16string& path, const std::u16string& source) {
    const std::u16string id = KnownFileIdentity(r, source);
    if (id.empty()) r.copying.erase(Normal(path));
    else r.copying[Normal(path)] = source;
    return id;
}

// What identifies a line's thing as the install takes it (files it hashed
// or copied whole are not read again while unchanged).
std::u16string InstallIdentity(Record& r, const std::u16string& kind, const std::u16string& path);

// Where a named line's thing lies in the registry: its root and key.
bool RegistryPlace(const std::u16string& kind, const std::u16string& name, HKEY& root, std::u16string& path) {
    const std::u16string print = kPrintKey;
    root = HKEY_LOCAL_MACHINE;
    if (kind == u"key") {
        if (name.size() < 6) return false;
        if (name.rfind(u"HKCU\\", 0) == 0) root = HKEY_CURRENT_USER;
        path = name.substr(5);
    } else if (kind == u"driver") {
        const size_t cut = name.find(u'\\');
        if (cut == std::u16string::npos) return false;
        path = print + u"\\Environments\\" + name.substr(0, cut) + u"\\Drivers\\Version-3" + name.substr(cut);
    } else if (kind == u"monitor") {
        path = print + u"\\Monitors\\" + name;
    } else if (kind == u"classkey") {
        path = kClassKey + name;
    } else if (kind == u"queue") {
        path = print + u"\\Printers\\" + name;
    } else {
        return false;
    }
    return true;
}

// The entries of the key tree, each of one value (its place below the key,
// name, type and data) or one subkey (its place): false when any of them
// cannot be read whole, or the tree holds more than `budget` keys.
bool TreeEntries(HKEY key, const std::u16string& below, std::vector<std::string>& out, int& budget) {
    if (--budget < 0) return false;
    auto place = [&](const std::u16string& name) {
        std::u16string lower;
        for (char16_t c : below + u"|" + name) lower += Lower(c);
        return winsim::Narrow(lower);
    };
    // Registry names are at most 16,383 characters.
    constexpr DWORD kNameChars = 16384;
    std::vector<WCHAR> name(kNameChars + 1, 0);
    for (DWORD i = 0;; ++i) {
        DWORD n = kNameChars, type = 0, size = 0;
        LONG r = RegEnumValueW(key, i, name.data(), &n, nullptr, &type, nullptr, &size);
        if (r == ERROR_NO_MORE_ITEMS) break;
        if (r != ERROR_SUCCESS) return false;
        std::string data(size, '\0');
        n = kNameChars;
        r = RegEnumValueW(key, i, name.data(), &n, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
        if (r != ERROR_SUCCESS || size > data.size()) return false;
        data.resize(size);
        out.push_back(std::string("v\0", 2) + place(std::u16string(name.data(), n)) + '\0' + std::to_string(type) + '\0' + data);
    }
    for (DWORD i = 0;; ++i) {
        DWORD n = kNameChars;
        const LONG r = RegEnumKeyExW(key, i, name.data(), &n, nullptr, nullptr, nullptr, nullptr);
        if (r == ERROR_NO_MORE_ITEMS) break;
        if (r != ERROR_SUCCESS) return false;
        const std::u16string child(name.data(), n);
        out.push_back(std::string("k\0", 2) + place(child));
        HKEY sub = nullptr;
        if (RegOpenKeyExW(key, child.c_str(), 0, KEY_READ, &sub) != ERROR_SUCCESS) return false;
        const bool read = TreeEntries(sub, below + u"\\" + child, out, budget);
        RegCloseKey(sub);
        if (!read) return false;
    }
    return true;
}

// What identifies a key tree: the number of its entries and one digest over
// them, sorted ("<entries>:<64 hex digits>"); "" when it cannot be read
// whole.  Records written before held a digest of each value instead,
// joined by "." ("-": none), which reads as no identity (it proves nothing).
std::u16string TreeIdentityOf(std::vector<std::string> entries) {
    std::sort(entries.begin(), entries.end());
    std::string all;
    for (const std::string& e : entries) all += std::to_string(e.size()) + ':' + e;
    const std::string digest = DigestHex(all);
    if (digest.empty()) return {};  // the system's hashing failed
    return winsim::Widen(std::to_string(entries.size()) + ":" + digest);
}
std::u16string TreeIdentity(HKEY key) {
    std::vector<std::string> entries;
    int budget = 256;
    if (!TreeEntries(key, u"", entries, budget)) return {};
    return TreeIdentityOf(std::move(entries));
}
// What an empty key shows.
std::u16string EmptyTreeIdentity() { return TreeIdentityOf({}); }


// A value's text ("" when it cannot be read).
std::string ValueText(HKEY root, const std::u16string& path, const char16_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    WCHAR text[1024] = {};
    DWORD size = sizeof text - sizeof(WCHAR);
    const LONG r = RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    return r == ERROR_SUCCESS ? winsim::Narrow(text) : std::string();
}

// The identity a queue of this driver and port shows, and a Run value of
// this text: taken from the thing, and from what the install is about to
// give it before its call makes it.
std::u16string QueueIdentity(const std::u16string& driver, const std::u16string& port) {
    return Hex16(winsim::Narrow(driver) + '\n' + winsim::Narrow(port));
}
std::u16string RunValueIdentity(const std::u16string& text) { return Hex16(winsim::Narrow(text)); }

// The identity a printer driver shows: its driver and configuration files
// (the graphics and the UI plug-in) by name, one case, as the install
// passes them to the call that adds it, or its package's INF names them,
// and the spooler keeps them.
std::u16string DriverIdentity(const std::u16string& driver, const std::u16string& config) {
    std::u16string text;
    for (const std::u16string& f : {driver, config}) {
        for (char16_t c : f.substr(f.find_last_of(u"\\/") + 1)) text += Lower(c);
        text += u'\n';
    }
    return Hex16(winsim::Narrow(text));
}

// The identity a port monitor shows: its library by name (one case), as
// the call that adds it is given it.
std::u16string MonitorIdentity(const std::u16string& library) { return DriverIdentity(library, {}); }


// What identifies the thing a line names as it is now ("" when it is not
// there, cannot be read, or is a folder).
std::u16string Identity(const std::u16string& kind, const std::u16string& path) {
    if (kind == u"file") return FileIdentity(path);
    if (kind == u"oeminf") {
        WCHAR windows[MAX_PATH] = {};
        if (!GetWindowsDirectoryW(windows, MAX_PATH)) return {};
        return FileIdentity(std::u16string(windows) + u"\\inf\\" + path);
    }
    if (kind == u"runvalue") {
        std::u16string text;
        return ReadRunValue(path, text) ? RunValueIdentity(text) : std::u16string();
    }
    HKEY root = nullptr;
    std::u16string place;
    if (!RegistryPlace(kind, path, root, place)) return {};
    if (kind == u"queue" || kind == u"driver" || kind == u"monitor") {
        HKEY key = nullptr;
        if (RegOpenKeyExW(root, place.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
        RegCloseKey(key);
        auto value = [&](const char16_t* name) { return winsim::Widen(ValueText(root, place, name)); };
        if (kind == u"driver") return DriverIdentity(value(u"Driver"), value(u"Configuration File"));
        if (kind == u"monitor") return MonitorIdentity(value(u"Driver"));
        return QueueIdentity(value(u"Printer Driver"), value(u"Port"));
    }
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, place.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    const std::u16string id = TreeIdentity(key);
    RegCloseKey(key);
    return id;
}

std::u16string InstallIdentity(Record& r, const std::u16string& kind, const std::u16string& path) {
    return kind == u"file" ? KnownFileIdentity(r, path) : Identity(kind, path);
}

// Whether the thing a line names is there and shows the identity `id`:
// what it shows now was read whole and is the same.
bool ShowsIdentity(const std::u16string& kind, const std::u16string& path, const std::u16string& id) {
    if (id.empty()) return false;
    const std::u16string now = Identity(kind, path);
    return !now.empty() && now == id;
}

// Drops the lines that name nothing there now: nothing of them is left to
// remove, and whatever another program makes under such a name later is
// not the product's.
void DropGone(Record& r) {
    const NamedNow named = NamedThingKeys();
    std::vector<std::pair<std::u16string, std::u16string>> kept;
    for (const auto& [kind, path] : r.lines) {
        if (LineThere(kind, path, named)) {
            kept.emplace_back(kind, path);
        } else {
            r.keys.erase(Key(kind, path));
            r.steps.erase(Key(kind, path));
        }
    }
    r.lines = kept;
    std::erase_if(r.unproven, [&](const Unproven& u) { return !LineThere(u.kind, u.path, named); });
}

bool IsFolder(const std::u16string& path) {
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Forgets the claim of `kind path`.
void Drop(Record& r, const std::u16string& kind, const std::u16string& path) {
    const std::u16string key = Key(kind, path);
    if (!r.keys.erase(key)) return;
    std::erase_if(r.lines, [&](const auto& line) { return Key(line.first, line.second) == key; });
    r.steps.erase(key);
    r.ids.erase(key);
}

// Lines being made whose thing is there now are done: the calls that make
// things run one after another, so one there now was made by a call that
// has returned.
// Each takes what identifies its thing now.
// A queue, driver, monitor or Run value claimed with the identity the call
// gives it that shows another is not what the call made (the call failed: another
// program's stands at the name): its claim is dropped.
bool SettleMade(Record& r, const NamedNow& named) {
    bool changed = false;
    std::vector<std::pair<std::u16string, std::u16string>> others;
    for (const auto& [kind, path] : r.lines)
        if (StepOf(r, kind, path) == Step::Making && LineThere(kind, path, named)) {
            changed = true;
            // A file being overwritten stays under way until the copy over
            // it has written the source's bytes.
            if (r.overwriting.count(Key(kind, path))) {
                if (!ShowsIdentity(kind, path, IdOf(r, kind, path))) continue;
                r.overwriting.erase(Key(kind, path));
            }
            if (kind != u"file" && kind != u"key" && !IdOf(r, kind, path).empty() &&
                !ShowsIdentity(kind, path, IdOf(r, kind, path))) {
                others.emplace_back(kind, path);
                continue;
            }
            r.steps.erase(Key(kind, path));
            if (const std::u16string id = InstallIdentity(r, kind, path); !id.empty()) r.ids[Key(kind, path)] = id;
        }
    for (const auto& [kind, path] : others) {
        OutputDebugStringW((u"install: not what its call made, another program's, not claimed: " + kind + u" " +
                            path).c_str());
        Drop(r, kind, path);
    }
    return changed;
}

// Whether everything in `folder` is the record's (its files and folders) or
// one of `levels` holding nothing else: the folder is empty once the
// uninstaller and its folders have gone.  A look that fails counts as
// something else's.  With `running`, the running program counts as
// recorded: its batch deletes it, claimed or found in place by the install
// that placed it.
bool HoldsOnlyRecorded(const Record& r, const std::u16string& folder, const std::set<std::u16string>& levels,
                       bool running = false) {
    WCHAR module[MAX_PATH] = {};
    const std::u16string program =
        running && GetModuleFileNameW(nullptr, module, MAX_PATH) ? Normal(module) : std::u16string();
    WIN32_FIND_DATAW fd{};
    HANDLE find = FindFirstFileW((folder + u"\\*").c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    bool only = true;
    do {
        const std::u16string name = fd.cFileName;
        if (name == u"." || name == u"..") continue;
        const std::u16string child = folder + u"\\" + name;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            only = Owns(r, u"folder", child) ? HoldsOnlyRecorded(r, child, levels, running)
                                             : levels.count(Normal(child)) && HoldsOnlyRecorded(r, child, levels, running);
        else
            only = Owns(r, u"file", child) || (!program.empty() && Normal(child) == program);
    } while (only && FindNextFileW(find, &fd));
    FindClose(find);
    return only;
}

// Lines read under way whose thing shows the identity the line carries are
// the product's: done again, so that what was being made is removable and
// what was being deleted is deleted.  A folder under way is the product's
// while it holds only the record's things (deepest first).  The others
// stay under way, kept.
void ProveUnderWay(Record& r, const char16_t* who) {
    std::vector<Unproven> folders;
    for (const Unproven& u : std::vector<Unproven>(r.unproven)) {
        if (u.kind == u"folder") {
            folders.push_back(u);
        } else if (ShowsIdentity(u.kind, u.path, u.id)) {
            Add(r, u.kind, u.path, Step::Done, u.id);
            OutputDebugStringW((std::u16string(who) + u": record line under way (" + StepWord(u.step) +
                                u") shows its identity, the product's: " + u.kind + u" " + u.path).c_str());
        }
    }
    std::stable_sort(folders.begin(), folders.end(),
                     [](const Unproven& a, const Unproven& b) { return a.path.size() > b.path.size(); });
    for (const Unproven& u : folders)
        if (IsFolder(u.path) && HoldsOnlyRecorded(r, u.path, {})) {
            Add(r, u.kind, u.path);
            OutputDebugStringW((std::u16string(who) + u": record folder under way (" + StepWord(u.step) +
                                u") holds only the record's things, the product's: " + u.path).c_str());
        }
}

// After a deleting call has returned: lines of what is gone are dropped,
// and those being deleted whose thing is still there (the call failed) are
// done again.  True when a line changed.
bool SettleDeleted(Record& r) {
    const size_t before = r.lines.size() + r.unproven.size();
    DropGone(r);
    bool changed = r.lines.size() + r.unproven.size() != before;
    for (auto it = r.steps.begin(); it != r.steps.end();) {
        if (it->second == Step::Deleting) {
            it = r.steps.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    return changed;
}

// The new file a record is written to before it is moved over the record.
// The record's own line claims it too: a write ended early may leave it.
std::u16string NewFileOf(const std::u16string& file) { return file + u".new"; }

// Writes the lines (CR LF ended UTF-8) whole: into the new file beside
// `file`, every write checked, closed, then moved over `file`, so that a
// process ended at any moment leaves the last whole record.  A file of the
// new file's name that the record does not claim is another program's and
// stays (the write fails).  False with the system's reason in GetLastError().
bool WriteLines(const std::u16string& file, const Record& r) {
    std::string bytes;
    for (const auto& [kind, path] : r.lines) bytes += LineText(StepOf(r, kind, path), kind, path, IdOf(r, kind, path));
    for (const Unproven& u : r.unproven) bytes += LineText(u.step, u.kind, u.path, u.id);
    const std::u16string fresh = NewFileOf(file);
    const DWORD disposition = Owns(r, u"file", file) ? CREATE_ALWAYS : CREATE_NEW;
    DWORD error = 0;
    HANDLE h = CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = GetLastError();
    } else {
        DWORD written = 0;
        if (!WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) error = GetLastError();
        else if (written != bytes.size()) error = ERROR_WRITE_FAULT;
        if (!CloseHandle(h) && !error) error = GetLastError();
        if (!error && !MoveFileExW(fresh.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            error = GetLastError();
        if (error) DeleteFileW(fresh.c_str());
    }
    if (!error) return true;
    OutputDebugStringW((u"install record not written: " + file + u" (error " +
                        winsim::Widen(std::to_string(error)) + u")").c_str());
    SetLastError(error ? error : ERROR_WRITE_FAULT);
    return false;
}

// Writes `r` to `file`, noting the first failure in `r`.
bool WriteRecord(Record& r, const std::u16string& file) {
    if (WriteLines(file, r)) return true;
    const DWORD error = GetLastError();
    if (!r.writeError) r.writeError = error;
    SetLastError(error);
    return false;
}

// Traces `shown` after `lead` and adds it to `notes` unless it is there.
void NoteOnce(std::vector<std::u16string>& notes, const std::u16string& lead, const std::u16string& shown) {
    OutputDebugStringW((lead + shown).c_str());
    if (std::find(notes.begin(), notes.end(), shown) == notes.end()) notes.push_back(shown);
}

std::mutex g_mutex;

// ---- the install's record (the callers hold g_mutex) ----

// The names the system chose for the install's own calls, found by what
// the calls made: an INF copy Windows published whose bytes are those of a
// package INF the install placed, a device key bound to such a copy, and
// the queue Plug and Play made, during the install's device call, for the
// device it bound to its driver, on that device's port (named as Windows
// names a copy when the name is taken).  Another
// program's named things made meanwhile are never claimed.
void AddSystemNamed(const std::vector<std::pair<std::u16string, std::u16string>>& things) {
    for (const auto& [kind, path] : g_install.lines)
        if (kind == u"file" && Normal(path).ends_with(u".inf") && !IdOf(g_install, kind, path).empty())
            g_install.packageInfs.insert(IdOf(g_install, kind, path));
    std::vector<std::u16string> deviceKeys;
    for (const auto& [kind, name] : things) {
        // An INF copy and a device key there when the install began are
        // taken too when an earlier install of the product left a record:
        // one ended right after its device call had made them names them
        // nowhere, and this install's call binds the device to them again.
        // Their proof is the same: the INF copy's bytes, the device key's
        // binding to it.
        const bool again = g_install.tookOver && kind != u"queue";
        if ((kind != u"classkey" && kind != u"oeminf" && kind != u"queue") ||
            (!again && g_install.before.count(Key(kind, name))) || Owns(g_install, kind, name) ||
            !NameRefusal(kind, name).empty())
            continue;
        if (kind == u"queue") {
            // Only while the install's device call runs, only a queue new
            // since it began, and only one on the device's port with the
            // install's driver: what another program or a person adds
            // meanwhile on another port, or at another time, is theirs.
            const std::u16string place = std::u16string(kPrintKey) + u"\\Printers\\" + name;
            const std::u16string driver = winsim::Widen(ValueText(HKEY_LOCAL_MACHINE, place, u"Printer Driver"));
            if (!g_install.deviceQueue.empty() && !g_install.queuesBeforeDevice.count(Key(kind, name)) &&
                Identity(kind, name) == g_install.deviceQueue &&
                Owns(g_install, u"driver", std::u16string(CurrentBuild().environment) + u"\\" + driver))
                Add(g_install, kind, name, Step::Done, Identity(kind, name));
        } else if (kind == u"classkey") {
            deviceKeys.push_back(name);
        } else if (kind == u"oeminf" && !g_install.packageInfs.empty()) {
            const std::u16string id = Identity(kind, name);
            if (g_install.packageInfs.count(id)) Add(g_install, kind, name, Step::Done, id);
        }
    }
    for (const std::u16string& name : deviceKeys) {
        const std::u16string inf = winsim::Widen(ValueText(HKEY_LOCAL_MACHINE, kClassKey + name, u"InfPath"));
        if (!inf.empty() && Owns(g_install, u"oeminf", inf) && StepOf(g_install, u"oeminf", inf) == Step::Done)
            Add(g_install, u"classkey", name, Step::Done, Identity(u"classkey", name));
    }
}

// Whether a done line's identity is taken again at each save: the registry
// kinds, whose values the install writes after the thing is made.
bool IdentityGrows(const std::u16string& kind) { return IsValueSetKind(kind) || kind == u"queue" || kind == u"runvalue"; }

// Takes again what identifies the things of the record's done lines (the
// files only when `files`); the record's own file carries none, since each
// write changes it.
void RetakeIdentities(Record& r, bool files) {
    const std::u16string own = Normal(RecordFile());
    for (const auto& [kind, path] : r.lines) {
        if (StepOf(r, kind, path) != Step::Done || kind == u"folder" || (kind == u"file" && (!files || Normal(path) == own)))
            continue;
        if (!files && !IdentityGrows(kind)) continue;
        if (const std::u16string id = InstallIdentity(r, kind, path); !id.empty()) r.ids[Key(kind, path)] = id;
    }
}

// Writes the install's record beside the uninstaller, with the named things
// the install's system calls made since it began.
bool Save() {
    if (!g_install.present) return true;
    const std::u16string file = RecordFile();
    if (file.empty() || !IsFolder(file.substr(0, file.rfind(u'\\')))) {
        OutputDebugStringW((u"install record not written: its folder is missing: " + file).c_str());
        if (!g_install.writeError) g_install.writeError = ERROR_PATH_NOT_FOUND;
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    // The claims being made that are there now are done; then the names
    // the system chose for the install's calls.
    NamedNow named;
    const auto things = NamedThings();
    for (const auto& [kind, name] : things) named.keys.insert(Key(kind, name));
    named.complete = g_namesComplete;
    if (!g_install.steps.empty()) SettleMade(g_install, named);
    AddSystemNamed(things);
    RetakeIdentities(g_install, false);
    return WriteRecord(g_install, file);
}

// Claims `kind path` for the install being made, when the install is about
// to make it: true when it is the install's (claimed now, or listed
// already), false when it was there before (another program's) or the
// claim could not be written (noted: InstallRecord_WriteError).
// A file's claim carries what identifies the copy about to be made: the
// identity of its source (`source`), taken before the copy starts.
// A queue's, driver's, monitor's or Run value's claim carries the identity
// `id` it will show once the install's call has made it.
bool Claim(const std::u16string& kind, const std::u16string& path, const std::u16string& source = {},
           const std::u16string& id = {}) {
    if (!g_install.present) return true;
    if (Owns(g_install, kind, path)) return true;
    if (IsPathKind(kind) && kind != u"key") {
        if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
    } else if (kind == u"key") {
        if (KeyThere(path)) return false;
    } else if (g_install.before.count(Key(kind, path)) || LineThere(kind, path, NamedThingKeys())) {
        return false;  // there before the install's call: another program's
    }
    // Written as being made before it is made; a later write, once it is
    // there, says it is done.  A key's claim carries what the call that
    // makes it gives it: an empty key (the install writes its values once
    // the record says it is done).
    Add(g_install, kind, path, Step::Making,
        !source.empty() ? SourceIdentity(g_install, path, source) : !id.empty() ? id
                                                                  : kind == u"key" ? EmptyTreeIdentity() : u"");
    // A claim that did not reach the disk is none: the thing must not be
    // made (the error stays in InstallRecord_WriteError).
    return Save();
}

// Claims a queue or Run value about to be made, carrying the identity `id`
// the install's call gives it, so that an install ended right after the
// call leaves it proven.  A claim the install wrote before it knew the
// thing (still being made) takes the identity now; a name of it where
// another program's thing stands now is not the install's: the claim is
// dropped (false).
bool ClaimAs(const std::u16string& kind, const std::u16string& name, const std::u16string& id) {
    if (!g_install.present) return true;
    if (!Owns(g_install, kind, name) || StepOf(g_install, kind, name) != Step::Making) return Claim(kind, name, {}, id);
    if (LineThere(kind, name, NamedThingKeys())) {
        OutputDebugStringW((u"install: claimed, and another program's made meanwhile, not claimed: " + kind + u" " +
                            name).c_str());
        Drop(g_install, kind, name);
        Save();
        return false;
    }
    if (IdOf(g_install, kind, name) == id) return true;
    g_install.ids[Key(kind, name)] = id;
    return Save();
}

// Claims a folder or file; true when the record holds the claim (or the
// thing is another program's and nothing was claimed).
bool ClaimPath(const std::u16string& kind, const std::u16string& path, const std::u16string& source = {}) {
    // Once a write failed, the record on the disk may lack any later claim:
    // nothing more is made.
    Claim(kind, path, source);
    if (!g_install.writeError) return true;
    SetLastError(g_install.writeError);
    return false;
}

// ---- the removal's record (the callers hold g_mutex) ----

// Drops from the loaded record what is gone now and writes it again where
// it was read when a line went, while the file is there (a record gone with
// its folder is not made again).
bool WriteLoaded() {
    if (g_loaded.file.empty() || GetFileAttributesW(g_loaded.file.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
    return WriteRecord(g_loaded, g_loaded.file);
}

bool Rewrite() {
    if (!g_loaded.present) return true;
    if (!SettleDeleted(g_loaded)) return !g_loaded.writeError;
    return WriteLoaded();
}

// Whether a line is one a deleting call on (kind, name) may take: a path
// line at or below a folder or key path, a named line of that name, or
// every line of the kind for an empty name.
bool Under(const std::u16string& lineKind, const std::u16string& linePath, const std::u16string& kind,
           const std::u16string& name) {
    if (IsPathKind(kind)) {
        if (!IsPathKind(lineKind) || (lineKind == u"key") != (kind == u"key")) return false;
        return AtOrBelow(Normal(linePath), Normal(name));
    }
    return lineKind == kind && (name.empty() || Key(kind, name) == Key(lineKind, linePath));
}

// Before a deleting call: what earlier calls left is settled, the lines the
// call may take are marked as being deleted, and the record is written.
// False when it could not be (nothing more is deleted by it then).
bool MarkDeleting(const std::vector<std::pair<std::u16string, std::u16string>>& targets) {
    if (!g_loaded.present) return true;
    if (g_loaded.writeError) return false;
    bool changed = SettleDeleted(g_loaded);
    for (const auto& [kind, path] : g_loaded.lines)
        for (const auto& [k, n] : targets)
            if (Under(kind, path, k, n) && StepOf(g_loaded, kind, path) != Step::Deleting) {
                g_loaded.steps[Key(kind, path)] = Step::Deleting;
                // A key tree carries what it holds right now, as the call
                // finds it: one that cannot be read whole carries nothing
                // (and, should the call not end, proves nothing).
                if (IsValueSetKind(kind)) {
                    if (const std::u16string id = Identity(kind, path); !id.empty()) g_loaded.ids[Key(kind, path)] = id;
                    else g_loaded.ids.erase(Key(kind, path));
                }
                changed = true;
            }
    return !changed || WriteLoaded();
}

// Whether the removal may still delete what the loaded record claims: not
// once a rewrite failed, since the record on the disk would keep claims on
// what it deleted.
bool Deleting() { return g_loaded.present && !g_loaded.writeError; }

// The record's folders that `take` accepts, deepest first.
template <typename Take>
std::vector<std::u16string> FoldersDeepestFirst(const Record& r, Take take) {
    std::vector<std::u16string> folders;
    for (const auto& [kind, path] : r.lines) {
        if (kind != u"folder" || !take(path)) continue;
        std::u16string f = path;
        while (!f.empty() && IsSep(f.back())) f.pop_back();
        folders.push_back(f);
    }
    std::stable_sort(folders.begin(), folders.end(),
                     [](const std::u16string& a, const std::u16string& b) { return a.size() > b.size(); });
    return folders;
}

bool EmptyFolder(const std::u16string& path) { return IsFolder(path) && PathIsDirectoryEmptyW(path.c_str()); }

// Removes each folder that is empty now, through the guard (below its
// parent), dropping its claim as it goes.
void RemoveEmptyFolders(const std::vector<std::u16string>& folders) {
    for (const std::u16string& f : folders) {
        const size_t cut = f.find_last_of(u"\\/");
        if (!Deleting() || cut == std::u16string::npos || !EmptyFolder(f)) continue;
        if (IsSafeRemovalTarget(f.c_str(), f.substr(0, cut).c_str()) && MarkDeleting({{u"folder", f}}) &&
            RemoveDirectoryW(f.c_str()))
            Rewrite();
    }
}

// Deletes a file of the record, dropping its claim.
void DeleteRecordedFile(const std::u16string& path) {
    if (!Deleting() || GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return;
    if (!MarkDeleting({{u"file", path}})) return;
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (DeleteFileW(path.c_str())) Rewrite();
}

// Whether a line under way, or a thing named as another program's, lies at
// or below the folder or key path: the tree is not deleted whole.
bool HoldsUnproven(const std::u16string& path) {
    const std::u16string n = Normal(path);
    for (const Unproven& u : g_loaded.unproven)
        if (IsPathKind(u.kind) && AtOrBelow(Normal(u.path), n)) return true;
    for (const Unproven& o : g_loaded.others)
        if (IsPathKind(o.kind) && AtOrBelow(Normal(o.path), n)) return true;
    return false;
}

// Whether a folder between `top` and `path` (strictly below it) is a link:
// what lies through it is not the tree's.
bool ThroughLink(const std::u16string& path, const std::u16string& top) {
    const std::u16string t = Normal(top);
    std::u16string at = path;
    for (;;) {
        const size_t cut = at.find_last_of(u"\\/");
        if (cut == std::u16string::npos) return false;
        at.resize(cut);
        if (!AtOrBelow(Normal(at), t)) return false;
        const DWORD a = GetFileAttributesW(at.c_str());
        if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
    }
}

// Deletes a folder of the record through what the record proves in it: its
// files, then its folders once empty, deepest first (each through the
// guard), dropping the claims as it goes.  What else is in it (a person's
// file, another program's made at a name being deleted, a line under way
// not proven) stays, and so does every folder above it.
void DeleteRecordedTree(const std::u16string& path, const std::u16string& base) {
    if (!Deleting() || !IsSafeRemovalTarget(path.c_str(), base.c_str())) return;
    if (HoldsUnproven(path))
        OutputDebugStringW((u"install record: folder holds a thing not proven the product's, kept with it: " + path).c_str());
    if (!MarkDeleting({{u"folder", path}})) return;
    // Folder by folder, deepest first: the record's files in it, then the
    // folder itself once empty, when the record lists it.
    const std::u16string n = Normal(path);
    std::map<std::u16string, std::u16string> folders;  // normalised -> as written
    std::vector<std::u16string> files;
    for (const auto& [kind, p] : g_loaded.lines) {
        if (kind == u"file" && Below(Normal(p), n)) {
            files.push_back(p);
            folders.emplace(Parent(Normal(p)), p.substr(0, p.find_last_of(u"\\/")));
        } else if (kind == u"folder" && AtOrBelow(Normal(p), n)) {
            folders[Normal(p)] = p;
        }
    }
    std::vector<std::pair<std::u16string, std::u16string>> order(folders.begin(), folders.end());
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    for (const auto& [normal, folder] : order) {
        for (const std::u16string& file : files)
            if (Parent(Normal(file)) == normal && !ThroughLink(file, path)) {
                SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(file.c_str());
            }
        const size_t cut = folder.find_last_of(u"\\/");
        if (Owns(g_loaded, u"folder", folder) && cut != std::u16string::npos && EmptyFolder(folder) &&
            !ThroughLink(folder, path) && IsSafeRemovalTarget(folder.c_str(), folder.substr(0, cut).c_str()))
            RemoveDirectoryW(folder.c_str());
    }
    Rewrite();
}

// Whether a folder or file line lies on the uninstaller's own chain (`own`
// normalised): its folder, what is in it, or a folder above it.  Those go
// when the uninstaller ends.
bool OnOwnChain(const std::u16string& kind, const std::u16string& path, const std::u16string& own) {
    const std::u16string n = Normal(path);
    return AtOrBelow(n, own) || (kind == u"folder" && Below(own, n));
}

bool InRecordedFolder(const Record& r, const std::u16string& path) {
    for (const auto& [kind, folder] : r.lines)
        if (kind == u"folder" && Below(Normal(path), Normal(folder))) return true;
    return false;
}

}  // namespace

EarlierRecord InstallRecord_CheckEarlier(std::u16string& problem) {
    std::lock_guard<std::mutex> lock(g_mutex);
    problem.clear();
    const std::u16string file = RecordFile();
    if (file.empty()) return EarlierRecord::None;
    Record earlier;
    ReadRecord(file, earlier);
    if (earlier.state == State::Missing) return EarlierRecord::None;
    if (earlier.state == State::Read) return EarlierRecord::Read;
    problem = earlier.problem;
    return EarlierRecord::Unreadable;
}

bool InstallRecord_Begin() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_install = Record{};
    std::vector<std::u16string> levels;
    const std::u16string file = RecordFile(&levels);
    // Queues, drivers, monitors, device keys, Run values, INF copies and
    // machine keys there now are never claimed: only those that appear while
    // the install runs, or that it claims before it makes them.
    for (const auto& [kind, name] : NamedThings()) g_install.before.insert(Key(kind, name));
    g_install.present = true;
    g_install.state = State::Read;
    if (file.empty()) {
        OutputDebugStringW(u"install record not written: the uninstaller's folder is refused");
        g_install.writeError = ERROR_PATH_NOT_FOUND;
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    // An earlier install's record (an install that ended early, or one not
    // removed yet) is taken over for what it names that is still there.  A
    // removal rewrites its record as it deletes, so nothing it deleted is
    // claimed again here.
    Record earlier;
    ReadRecord(file, earlier);
    // A record there that cannot be read is never replaced: nothing is
    // claimed or written.
    if (earlier.state == State::Unreadable) {
        OutputDebugStringW((u"install record not written: " + earlier.problem).c_str());
        g_install.present = false;
        g_install.writeError = ERROR_INVALID_DATA;
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    // A file at the record's new file's name that no earlier record claims
    // (with the record's own line) is another program's: never overwritten.
    if (PathThere(NewFileOf(file)) && !Owns(earlier, u"file", file)) {
        OutputDebugStringW((u"install record not written: another program's file is in its place: " + NewFileOf(file)).c_str());
        g_install.present = false;
        g_install.writeError = ERROR_FILE_EXISTS;
        SetLastError(ERROR_FILE_EXISTS);
        return false;
    }
    g_install.tookOver = earlier.state == State::Read;
    DropGone(earlier);
    ProveUnderWay(earlier, u"install");
    for (const auto& [kind, path] : earlier.lines) Add(g_install, kind, path, Step::Done, IdOf(earlier, kind, path));
    g_install.unproven = earlier.unproven;  // still proving nothing: kept as they are
    // The record's own folder is made first, each missing level claimed, so
    // that every later claim is on the disk before its thing is made.
    for (const std::u16string& level : levels) {
        if (GetFileAttributesW(level.c_str()) != INVALID_FILE_ATTRIBUTES) continue;
        Add(g_install, u"folder", level);
        CreateDirectoryW(level.c_str(), nullptr);
    }
    // The record is the product's own file and goes with the uninstaller.
    if (GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES || Owns(g_install, u"file", file))
        Add(g_install, u"file", file);
    return Save();
}

bool InstallRecord_Folder(const std::u16string& path) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return ClaimPath(u"folder", path);
}

bool InstallRecord_File(const std::u16string& path, const std::u16string& source) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return ClaimPath(u"file", path, source);
}

bool InstallRecord_Overwriting(const std::u16string& path, const std::u16string& source, bool& claimed) {
    std::lock_guard<std::mutex> lock(g_mutex);
    claimed = false;
    if (!g_install.present) return true;
    const std::u16string key = Key(u"file", path);
    const bool underWay = std::any_of(g_install.unproven.begin(), g_install.unproven.end(),
                                      [&](const Unproven& u) { return Key(u.kind, u.path) == key; });
    const std::u16string id = FileIdentity(source);
    // A file found in place whose bytes are the package's own is the
    // product's when an earlier install's record was taken over (one
    // written before identities did not list every file it placed); with no
    // record, what is found in place stays named as such.
    const bool own = g_install.tookOver && !underWay && !Owns(g_install, u"file", path) && !id.empty() &&
                     FileIdentity(path) == id;
    if (!underWay && !own && !Owns(g_install, u"file", path))
        return true;  // another program's: overwritten, never claimed
    // Being made again, with the identity of the whole copy, taken from its
    // source before the copy: the first save after the copy that finds the
    // file showing it says it is done (an under-way line is proven so).
    claimed = true;
    if (underWay)
        OutputDebugStringW((u"install: record line under way, claimed again by a whole copy: file " + path).c_str());
    if (own)
        OutputDebugStringW((u"install: found in place with the package's own bytes, claimed: file " + path).c_str());
    Add(g_install, u"file", path, Step::Making, SourceIdentity(g_install, path, source));
    g_install.overwriting.insert(key);
    Save();
    if (!g_install.writeError) return true;
    SetLastError(g_install.writeError);
    return false;
}

void InstallRecord_Copied(const std::u16string& path) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto copy = g_install.copying.find(Normal(path));
    if (copy == g_install.copying.end()) return;
    const std::u16string source = copy->second;
    g_install.copying.erase(copy);
    // The copy holds its source's bytes when the source is as it was when
    // hashed and the copy has its size; else it is read at the next save.
    const auto known = g_install.hashed.find(Normal(source));
    Record::Hashed from, made;
    if (known == g_install.hashed.end() || !FileStamp(source, from) || from.size != known->second.size ||
        from.written != known->second.written || !FileStamp(path, made) || made.size != from.size)
        return;
    made.id = known->second.id;
    g_install.hashed[Normal(path)] = made;
}

bool InstallRecord_Claim(const std::u16string& kind, const std::u16string& name) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return Claim(kind, name);
}

bool InstallRecord_ClaimQueue(const std::u16string& name, const std::u16string& driver, const std::u16string& port) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return ClaimAs(u"queue", name, QueueIdentity(driver, port));
}

bool InstallRecord_ClaimDriver(const std::u16string& name, const std::u16string& driverFile,
                               const std::u16string& configFile) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return ClaimAs(u"driver", std::u16string(CurrentBuild().environment) + u"\\" + name,
                   DriverIdentity(driverFile, configFile));
}

bool InstallRecord_ClaimMonitor(const std::u16string& name, const std::u16string& library) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return ClaimAs(u"monitor", name, MonitorIdentity(library));
}

void InstallRecord_DeviceCallBegins(const std::u16string& driver, const std::u16string& port) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_install.deviceQueue = QueueIdentity(driver, port);
    g_install.queuesBeforeDevice.clear();
    for (const auto& [kind, name] : NamedThings())
        if (kind == u"queue") g_install.queuesBeforeDevice.insert(Key(kind, name));
}

bool InstallRecord_DeviceCallEnded() {
    std::lock_guard<std::mutex> lock(g_mutex);
    const bool saved = Save();
    g_install.deviceQueue.clear();
    g_install.queuesBeforeDevice.clear();
    return saved;
}

bool InstallRecord_ClaimRunValue(const std::u16string& name, const std::u16string& text) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return ClaimAs(u"runvalue", name, RunValueIdentity(text));
}

bool InstallRecord_TakingBack(const std::u16string& kind, const std::u16string& path) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_install.present || !Owns(g_install, kind, path)) return true;
    if (g_install.writeError) {
        SetLastError(g_install.writeError);
        return false;
    }
    g_install.steps[Key(kind, path)] = Step::Deleting;
    return Save();
}

bool InstallRecord_TakenBack() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_install.present || !SettleDeleted(g_install)) return true;
    return Save();
}

DWORD InstallRecord_WriteError() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_install.writeError;
}

void InstallRecord_LeftToOther(const std::u16string& shown) {
    std::lock_guard<std::mutex> lock(g_mutex);
    NoteOnce(g_install.skipped, u"install: another program's, kept and ours not written: ", shown);
}

std::vector<std::u16string> InstallRecord_LeftToOthers() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_install.skipped;
}

bool InstallRecord_Save() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return Save();
}

bool InstallRecord_Finish() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_install.present) return true;
    if (!Save()) return false;
    // Claims of things the install did not make after all name nothing;
    // every thing's identity is taken as the install leaves it.
    DropGone(g_install);
    RetakeIdentities(g_install, true);
    return WriteRecord(g_install, RecordFile());
}

void InstallRecord_Load() {
    std::lock_guard<std::mutex> lock(g_mutex);
    const std::u16string folder = GetProgramFolder();
    if (folder.empty()) {
        g_loaded = Record{};
        g_loaded.state = State::Missing;
        g_loaded.problem = u"the uninstallation program's folder is unknown";
        return;
    }
    ReadRecord(folder + kInstallRecordName, g_loaded);
    g_loaded.file = folder + kInstallRecordName;
    // A line under way whose thing shows its identity is the product's: the
    // removal finishes its step.  Any other names a thing kept (one that is
    // gone is dropped at the first rewrite: nothing of it is left to keep).
    ProveUnderWay(g_loaded, u"removal");
    // One being deleted whose thing shows another identity was made by
    // another program after the product's went: it is kept and named, and
    // its line dropped (the record never claimed it).
    std::erase_if(g_loaded.unproven, [](const Unproven& u) {
        if (u.step != Step::Deleting || u.id.empty() || Identity(u.kind, u.path).empty()) return false;
        NoteOnce(g_loaded.kept, u"removal: not made by the install, kept: ",
                 u.kind + u" " + Shown(u.path) + u" (" + kMadeAfterRemovalBegan + u")");
        g_loaded.others.push_back(u);
        return true;
    });
    if (!g_loaded.unproven.empty()) {
        const NamedNow named = NamedThingKeys();
        for (const Unproven& u : g_loaded.unproven)
            if (LineThere(u.kind, u.path, named))
                OutputDebugStringW((u"install record line unproven (" + std::u16string(StepWord(u.step)) + u"): " +
                                    u.kind + u" " + u.path + u": kept").c_str());
    }
}

void InstallRecord_LoadOnce() {
    std::unique_lock<std::mutex> lock(g_mutex);
    if (g_loaded.state != State::NotRead) return;
    lock.unlock();
    InstallRecord_Load();
}

std::u16string InstallRecord_Problem() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_loaded.present ? std::u16string() : g_loaded.problem;
}

std::vector<std::u16string> InstallRecord_RefusedLines() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_loaded.refused;
}

void InstallRecord_Reset() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_install = Record{};
    g_loaded = Record{};
}

bool InstallRecord_Present() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_loaded.present;
}

bool InstallRecord_OwnsNamed(const std::u16string& kind, const std::u16string& name) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return Owns(g_loaded, kind, name);
}

void InstallRecord_HoldDriver(const std::u16string& driver, const std::u16string& queue) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_loaded.held.insert(Key(u"driver", driver));
    NoteOnce(g_loaded.holders, u"removal: driver kept whole for another queue: " + driver + u": ",
             u"queue " + queue + u" (prints with the driver " + driver + u")");
    if (std::find(g_loaded.holdingQueues.begin(), g_loaded.holdingQueues.end(), queue) == g_loaded.holdingQueues.end())
        g_loaded.holdingQueues.push_back(queue);
}

std::vector<std::u16string> InstallRecord_HoldingQueues() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_loaded.holdingQueues;
}

std::vector<std::u16string> InstallRecord_DriverHolders() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_loaded.holders;
}

bool InstallRecord_MayRemove(const std::u16string& kind, const std::u16string& name, const std::u16string& shown) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (kind == u"driver" && g_loaded.held.count(Key(kind, name))) return false;
    if (!g_loaded.present) return true;
    if (Owns(g_loaded, kind, name) && !g_loaded.writeError) return true;
    NoteOnce(g_loaded.kept, u"removal: not made by the install, kept: ", shown);
    return false;
}

void InstallRecord_Kept(const std::u16string& shown) {
    std::lock_guard<std::mutex> lock(g_mutex);
    NoteOnce(g_loaded.kept, u"removal: not made by the install, kept: ", shown);
}

std::vector<std::u16string> InstallRecord_KeptItems() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_loaded.kept;
}

bool InstallRecord_Owns(const std::u16string& path) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // A folder or key holding a line under way is not the product's whole.
    if (g_loaded.writeError || HoldsUnproven(path)) return false;
    for (const char16_t* kind : {u"folder", u"file", u"key"})
        if (Owns(g_loaded, kind, path)) return true;
    return false;
}

void RemoveProductFolder(const std::u16string& target, const std::u16string& base, bool whole,
                         const std::u16string& keep) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_loaded.present) {
        // Nothing proves what in it is the product's: it stays whole.
        OutputDebugStringW((u"no install record: folder kept: " + target).c_str());
        return;
    }
    const std::u16string t = Normal(target);
    // The levels up to the base that are the product's, found before
    // anything goes (each claim is dropped as its folder goes).
    std::vector<std::u16string> levels;
    std::u16string at = target;
    while (!at.empty() && IsSep(at.back())) at.pop_back();
    const std::u16string b = Normal(base);
    while (Below(Normal(at), b) && Owns(g_loaded, u"folder", at)) {
        const size_t cut = at.find_last_of(u"\\/");
        if (cut == std::u16string::npos) break;
        levels.push_back(at);
        at.resize(cut);
    }
    if (whole && Owns(g_loaded, u"folder", target)) {
        DeleteRecordedTree(target, base);
    } else {
        // Only what the install put inside: its files (the record itself
        // last), then the topmost of its folders whole, deepest first (or,
        // not whole, each of its folders once empty).
        const auto lines = g_loaded.lines;
        const std::u16string record = Normal(g_loaded.file), kept = Normal(keep);
        for (const bool last : {false, true})
            for (const auto& [kind, path] : lines)
                if (kind == u"file" && Below(Normal(path), t) && (Normal(path) == record) == last &&
                    (kept.empty() || !AtOrBelow(Normal(path), kept)))
                    DeleteRecordedFile(path);
        const std::vector<std::u16string> folders =
            FoldersDeepestFirst(g_loaded, [&](const std::u16string& p) { return Below(Normal(p), t); });
        if (!whole) RemoveEmptyFolders(folders);
        for (const std::u16string& f : whole ? folders : std::vector<std::u16string>{}) {
            bool inOwn = false;
            for (const std::u16string& g : folders) inOwn |= Below(Normal(f), Normal(g));
            if (!inOwn) DeleteRecordedTree(f, base);
        }
    }
    // Then those levels, each once empty.
    RemoveEmptyFolders(levels);
}

void InstallRecord_KeepUnclaimedOwnLevels(const std::u16string& programFolder) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<std::u16string> levels;
    if (!g_loaded.present || !UninstallerFolderLevels(levels) || levels.empty()) return;
    std::u16string own = programFolder;
    while (!own.empty() && IsSep(own.back())) own.pop_back();
    // Only for the uninstaller that runs from its configured folder.
    if (Normal(levels.back()) != Normal(own)) return;
    std::set<std::u16string> normal;
    for (const std::u16string& l : levels) normal.insert(Normal(l));
    for (auto it = levels.rbegin(); it != levels.rend(); ++it)
        if (IsFolder(*it) && !Owns(g_loaded, u"folder", *it) && HoldsOnlyRecorded(g_loaded, *it, normal, true))
            NoteOnce(g_loaded.kept, u"removal: not made by the install, kept: ", u"folder " + *it);
}

void RemoveEmptyRecordedFolders() {
    std::lock_guard<std::mutex> lock(g_mutex);
    RemoveEmptyFolders(FoldersDeepestFirst(g_loaded, [](const std::u16string&) { return true; }));
}

bool InstallRecord_Rewrite() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return Rewrite();
}

bool InstallRecord_Deleting(const std::u16string& kind, const std::u16string& name) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return MarkDeleting({{kind, name}});
}

bool InstallRecord_DeletingAll(const std::vector<std::u16string>& kinds) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<std::pair<std::u16string, std::u16string>> targets;
    for (const std::u16string& k : kinds) targets.emplace_back(k, u"");
    return MarkDeleting(targets);
}

bool InstallRecord_DeletingKey(const std::u16string& path) {
    // The spooler's and the device classes' keys are the named things
    // themselves: a queue, a driver, a monitor, a device key.
    std::u16string lower;
    for (char16_t c : path) lower += Lower(c);
    while (!lower.empty() && lower.back() == u'\\') lower.pop_back();
    auto after = [&](const std::u16string& prefix, std::u16string& rest) {
        std::u16string p;
        for (char16_t c : prefix) p += Lower(c);
        if (lower.rfind(p, 0) != 0) return false;
        rest = path.substr(p.size());
        return true;
    };
    auto first = [](const std::u16string& rest, size_t steps) {
        size_t cut = 0;
        for (size_t i = 0; i < steps && cut != std::u16string::npos; ++i) cut = rest.find(u'\\', cut ? cut + 1 : 0);
        return cut == std::u16string::npos ? rest : rest.substr(0, cut);
    };
    const std::u16string print = u"HKLM\\" + std::u16string(kPrintKey) + u"\\";
    const std::u16string environment = CurrentBuild().environment;
    std::vector<std::pair<std::u16string, std::u16string>> targets;
    std::u16string rest;
    if (after(print + u"Printers\\", rest)) {
        targets.emplace_back(u"queue", first(rest, 1));
    } else if (after(print + u"Monitors\\", rest)) {
        targets.emplace_back(u"monitor", first(rest, 1));
    } else if (after(print + u"Environments\\" + environment + u"\\Drivers\\Version-3\\", rest)) {
        targets.emplace_back(u"driver", environment + u"\\" + first(rest, 1));
    } else if (after(u"HKLM\\" + std::u16string(kClassKey), rest) || after(u"HKLM\\SYSTEM\\ControlSet001\\Control\\Class\\", rest) ||
               after(u"HKLM\\SYSTEM\\ControlSet002\\Control\\Class\\", rest)) {
        const std::u16string device = first(rest, 2);
        targets.emplace_back(u"classkey", device.find(u'\\') == std::u16string::npos ? std::u16string() : device);
    } else {
        targets.emplace_back(u"key", path);
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    return MarkDeleting(targets);
}

bool InstallRecord_Made() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return Save();
}

void InstallRecord_StayReasons(bool& copying, bool& unproven, bool& inUse) {
    std::lock_guard<std::mutex> lock(g_mutex);
    copying = g_loaded.staysCopying;
    unproven = g_loaded.staysUnknown;
    inUse = g_loaded.staysInUse;
}

DWORD InstallRecord_RewriteError() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_loaded.writeError;
}

void InstallRecord_RemoveRest(const std::u16string& programFolder) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_loaded.present) return;
    const std::u16string own = Normal(programFolder);
    // The product's files (those beside a driver's files only while no queue
    // of others holds the driver), then the product's folders, deepest
    // first, each only once empty (through the guard): what others put
    // there since stays, and so does its folder.
    const auto lines = g_loaded.lines;
    for (const auto& [kind, path] : lines)
        if (kind == u"file" && !OnOwnChain(kind, path, own) &&
            (g_loaded.held.empty() || InRecordedFolder(g_loaded, path)))
            DeleteRecordedFile(path);
    RemoveEmptyFolders(
        FoldersDeepestFirst(g_loaded, [&](const std::u16string& p) { return !OnOwnChain(u"folder", p, own); }));
}

std::vector<std::u16string> InstallRecord_Remaining(const std::u16string& programFolder) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<std::u16string> left;
    if (!g_loaded.present) return left;
    const std::u16string own = Normal(programFolder);
    const NamedNow named = NamedThingKeys();
    g_loaded.staysInUse = false;
    for (const auto& [kind, path] : g_loaded.lines) {
        // The web-services device's INF copy stays with its device package.
        if (kind == u"oeminf" || !LineThere(kind, path, named)) continue;
        if ((kind == u"file" || kind == u"folder") && OnOwnChain(kind, path, own)) continue;
        // A folder of the product that holds others' things now stays for
        // them; so does the maker's key while it holds anything.
        if (kind == u"folder" && !EmptyFolder(path)) continue;
        if (kind == u"key" && Normal(path) == u"hkcu\\software\\kelmorra") continue;
        if (g_loaded.heldForOthers.count(Key(kind, path))) continue;
        left.push_back(kind + u" " + Shown(path));
        g_loaded.staysInUse = true;
    }
    // What a line under way names is kept: it may be another program's.
    // In the uninstaller's own folder too (a library copied there when an
    // install was ended): nothing after this deletes it, so it stays, and
    // the uninstaller with it.  Only the folders of that chain are left
    // out: they hold the uninstaller, and go after it once empty; and the
    // running program, which its batch deletes as the program it is.
    WCHAR running[MAX_PATH] = {};
    const std::u16string program =
        GetModuleFileNameW(nullptr, running, MAX_PATH) ? Normal(running) : std::u16string();
    // Each is named with why it stays: a copy the install did not finish
    // or another program's file at its name (installing again writes it
    // whole, and proves it), or a line that carries no identity.
    g_loaded.staysCopying = g_loaded.staysUnknown = false;
    for (const Unproven& u : g_loaded.unproven) {
        // A folder under way that still holds something stays for it, as
        // the product's folders do (an empty one was the product's, and
        // went).
        if (!LineThere(u.kind, u.path, named) || (u.kind == u"folder" && (OnOwnChain(u.kind, u.path, own) ||
                                                                           !EmptyFolder(u.path))) ||
            (u.kind == u"file" && Normal(u.path) == program))
            continue;
        std::u16string why;
        if (!u.id.empty() && u.kind != u"file" && u.kind != u"oeminf") {
            // Made as the install's call makes it, it would show the
            // identity its line carries: another program's, or changed since.
            why = u"not proven the product's: it is not what the install was making";
            g_loaded.staysUnknown = true;
        } else if (!u.id.empty()) {
            why = u"it was being copied when the installation stopped: install again, then uninstall";
            g_loaded.staysCopying = true;
        } else {
            why = std::u16string(u"not proven the product's: the record says it was ") +
                  (u.step == Step::Making ? u"being made" : u"being deleted");
            g_loaded.staysUnknown = true;
        }
        left.push_back(u.kind + u" " + Shown(u.path) + u" (" + why + u")");
    }
    return left;
}

std::vector<std::u16string> InstallRecord_OwnFolders(const std::u16string& programFolder) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<std::u16string> out;
    if (!g_loaded.present) return out;
    std::u16string at = programFolder;
    while (!at.empty() && IsSep(at.back())) at.pop_back();
    // The uninstaller's folder, then each folder above it the install made,
    // as long as each lower one is.
    while (!at.empty() && Owns(g_loaded, u"folder", at)) {
        out.push_back(at);
        const size_t cut = at.find_last_of(u"\\/");
        if (cut == std::u16string::npos || cut < 3) break;
        at.resize(cut);
    }
    return out;
}

std::vector<std::u16string> InstallRecord_OwnFiles(const std::u16string& programFolder) {
    std::vector<std::u16string> folders = InstallRecord_OwnFolders(programFolder);
    folders.push_back(programFolder);
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<std::u16string> out;
    if (!g_loaded.present) return out;
    WCHAR running[MAX_PATH] = {};
    const std::u16string program =
        GetModuleFileNameW(nullptr, running, MAX_PATH) ? Normal(running) : std::u16string();
    const std::u16string record = Normal(g_loaded.file);
    for (const bool last : {false, true})
        for (const auto& [kind, path] : g_loaded.lines) {
            const std::u16string n = Normal(path);
            if (kind != u"file" || n == program || (n == record) != last) continue;
            for (const std::u16string& f : folders)
                if (Parent(n) == Normal(f)) {
                    out.push_back(path);
                    break;
                }
        }
    return out;
}

bool InstallRecord_PackageTakesOther(const std::u16string& packageInf, const std::u16string& shown) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_loaded.present) return false;
    const std::u16string id = FileIdentity(packageInf);
    if (id.empty()) return false;
    // The copies the record knows were published from this package INF: a
    // line that carries its identity.  One whose file is there and shows
    // another is not the product's (named as another program's, under way
    // unproven, or changed since).
    std::vector<std::u16string> copies;
    for (const Unproven& u : g_loaded.others)
        if (u.kind == u"oeminf" && u.id == id) copies.push_back(u.path);
    for (const Unproven& u : g_loaded.unproven)
        if (u.kind == u"oeminf" && u.id == id) copies.push_back(u.path);
    for (const auto& [kind, name] : g_loaded.lines)
        if (kind == u"oeminf" && IdOf(g_loaded, kind, name) == id) copies.push_back(name);
    for (const std::u16string& name : copies) {
        const std::u16string now = Identity(u"oeminf", name);
        if (now.empty() || now == id) continue;
        NoteOnce(g_loaded.kept, u"removal: not made by the install, kept: ",
                 shown + u" (" + kPackageKeptForOther + u": oeminf " + name + u")");
        return true;
    }
    return false;
}

void InstallRecord_KeyHeldForOthers(const std::u16string& path) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_loaded.heldForOthers.insert(Key(u"key", path));
    NoteOnce(g_loaded.kept, u"removal: not made by the install, kept: ",
             u"key " + Shown(path) + u" (" + kHoldsOthersKey + u")");
}
