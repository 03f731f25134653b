#include "Install/engine/RecordProof.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "Install/common/BuildVariant.h"
#include "Install/engine/RecordIdentity.h"

namespace record {

// Whether the last NamedThings saw every name: false when a registry call
// failed for another reason than a missing key (a refused or damaged
// registry), so that what it did not see is never taken for gone.
bool g_namesComplete = true;

// The names below HKLM\path: its subkeys, or its values.
static std::vector<std::u16string> RegistryNames(const std::u16string& path, bool values) {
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
    for (const std::u16string& n :
         RegistryNames(print + u"\\Environments\\" + environment + u"\\Print Processors", false))
        things.emplace_back(u"processor", n);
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

// Whether the value a value line names ("HKLM\<key>\<name>") is there; as
// above, a refused look counts as there.
static bool ValueThere(const std::u16string& line) {
    const size_t cut = line.rfind(u'\\');
    if (cut == std::u16string::npos || cut < 5) return false;
    HKEY key = nullptr;
    LONG r = RegOpenKeyExW(HKEY_LOCAL_MACHINE, line.substr(5, cut - 5).c_str(), 0, KEY_READ, &key);
    if (r == ERROR_SUCCESS) {
        r = RegQueryValueExW(key, line.substr(cut + 1).c_str(), nullptr, nullptr, nullptr, nullptr);
        RegCloseKey(key);
    }
    return r != ERROR_FILE_NOT_FOUND && r != ERROR_PATH_NOT_FOUND;
}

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
    if (kind == u"value") return ValueThere(path);
    return named.keys.count(Key(kind, path)) != 0 || !named.complete;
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

// Lines being made whose thing is there now are done: the calls that make
// things run one after another, so one there now was made by a call that
// has returned.
// Each takes what identifies its thing now.
// A queue, driver, monitor or Run value claimed with the identity the call
// gives it that shows another is not what the call made (the call failed: another
// program's stands at the name): its claim is dropped.
bool SettleMade(Record& r, const NamedNow& named) {
    bool changed = false;
    // The lines being made, in the record's order: looked for from its end,
    // where claims are added, until each is found (a line's key is its own).
    std::set<std::u16string> making;
    for (const auto& [key, step] : r.steps)
        if (step == Step::Making) making.insert(key);
    std::vector<std::pair<std::u16string, std::u16string>> lines;
    for (auto it = r.lines.rbegin(); it != r.lines.rend() && lines.size() < making.size(); ++it)
        if (making.count(Key(it->first, it->second))) lines.push_back(*it);
    std::reverse(lines.begin(), lines.end());
    std::vector<std::pair<std::u16string, std::u16string>> others;
    for (const auto& [kind, path] : lines)
        if (LineThere(kind, path, named)) {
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
                       bool running) {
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

}  // namespace record
