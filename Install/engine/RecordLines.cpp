#include "Install/engine/RecordLines.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "Install/common/BuildVariant.h"
#include "Install/common/ConfigPaths.h"
#include "Install/common/FolderRemoval.h"
#include "Install/engine/InstallFailure.h"
#include "Install/engine/InstallPaths.h"
#include "Install/common/SetupConfig.h"
#include "Install/common/SetupText.h"
#include "platform/base/text.h"

namespace record {

bool IsSep(char16_t c) { return c == u'\\' || c == u'/'; }

char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

// A path as the file layer compares it: one separator between steps, each
// step without trailing dots and spaces, letters of one case, no separator
// at its end.  Only for paths the install built or checked lines: a "." or
// ".." step is never resolved here, so such lines are refused first.
// Appends `path` so compared to `out`, after what `out` holds.
static void AppendNormal(std::u16string& out, const std::u16string& path) {
    bool first = true;
    for (size_t b = 0; b <= path.size();) {
        size_t e = b;
        while (e < path.size() && !IsSep(path[e])) ++e;
        size_t end = e;
        while (end > b && (path[end - 1] == u'.' || path[end - 1] == u' ')) --end;
        if (end > b) {
            if (!first) out += u'\\';
            first = false;
            for (size_t i = b; i < end; ++i) out += Lower(path[i]);
        }
        b = e + 1;
    }
}

std::u16string Normal(const std::u16string& path) {
    std::u16string out;
    out.reserve(path.size());
    AppendNormal(out, path);
    return out;
}

bool IsPathKind(const std::u16string& kind) { return kind == u"folder" || kind == u"file" || kind == u"key"; }

// The lines' kinds: paths of files, folders and keys; names of queues,
// drivers ("<environment>\<name>"), port monitors, device class keys
// ("<class>\<number>"), values of the machine's Run key, the INF copies
// Windows published ("oem<number>.inf"), print processors, and the values
// the install wrote in a product key another program made
// ("HKLM\Software\<key>\<value>").
static bool IsKind(const std::u16string& kind) {
    for (const char16_t* k : {u"folder", u"file", u"key", u"queue", u"driver", u"monitor", u"classkey", u"runvalue",
                              u"oeminf", u"value", u"processor"})
        if (kind == k) return true;
    return false;
}

// How a line is compared: paths as the file layer compares them, the
// spooler's and the registry's names in one case.
std::u16string Key(const std::u16string& kind, const std::u16string& path) {
    std::u16string key;
    key.reserve(kind.size() + 1 + path.size());
    key += kind;
    key += u'|';
    if (IsPathKind(kind)) AppendNormal(key, path);
    else
        for (char16_t c : path) key += Lower(c);
    return key;
}

// Adds a line (a line of the name already there keeps its place and takes
// the step, and the identity when one is given); an unproven line of the
// same name is replaced.
void Add(Record& r, const std::u16string& kind, const std::u16string& path, Step step,
         const std::u16string& id) {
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

// Adds a record line to `bytes`: "<kind> <path>", its step's word before it when under way,
// and "=<identity>" after its kind when the line carries one.  A reader
// that knows no identities finds no kind in "file=..." and refuses the
// whole record instead of misreading it.
static void AddLineText(std::string& bytes, Step step, const std::u16string& kind, const std::u16string& path,
                        const std::u16string& id) {
    if (step != Step::Done) bytes += winsim::Narrow(StepWord(step)) + ' ';
    bytes += winsim::Narrow(kind);
    if (!id.empty()) bytes += '=' + winsim::Narrow(id);
    bytes += ' ' + winsim::Narrow(path) + "\r\n";
}

bool Owns(const Record& r, const std::u16string& kind, const std::u16string& path) {
    return r.keys.count(Key(kind, path)) != 0;
}

// Forgets the claim of `kind path`.
void Drop(Record& r, const std::u16string& kind, const std::u16string& path) {
    const std::u16string key = Key(kind, path);
    if (!r.keys.erase(key)) return;
    std::erase_if(r.lines, [&](const auto& line) { return Key(line.first, line.second) == key; });
    r.steps.erase(key);
    r.ids.erase(key);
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

static std::u16string Folder(int csidl) {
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
    std::u16string temp;       // the user's temporary folder, where the uninstaller's batch lies
    DWORD driverFolderError = 0;  // the spooler could not say where the driver's files lie
};

// Adds the file `source` names (its last step: the configuration's source
// paths keep their folders) in `folder` to the places' files.
static void AddFileName(Places& p, const std::u16string& folder, const std::u16string& source) {
    const std::u16string name = Normal(source.substr(source.find_last_of(u"\\/") + 1));
    if (!name.empty()) p.files.insert(folder + u"\\" + name);
}

// The user's temporary folder, normalised ("" when the system does not say).
static std::u16string TempFolder() {
    WCHAR buf[MAX_PATH] = {};
    const DWORD n = GetTempPathW(MAX_PATH, buf);
    return n == 0 || n >= MAX_PATH ? std::u16string() : Normal(buf);
}

// Whether the normalised `path` is a name the uninstaller gives its
// self-delete batch: "DelSelf", eight hex digits and ".bat", directly in the
// normalised temporary folder `temp`.
static bool IsBatchIn(const std::u16string& path, const std::u16string& temp) {
    constexpr std::u16string_view lead = u"delself", tail = u".bat";
    if (temp.empty() || Parent(path) != temp) return false;
    const std::u16string_view name = std::u16string_view(path).substr(temp.size() + 1);
    return name.size() == lead.size() + 8 + tail.size() && name.starts_with(lead) && name.ends_with(tail) &&
           name.substr(lead.size(), 8).find_first_not_of(u"0123456789abcdef") == std::u16string_view::npos;
}

bool IsSelfDeleteBatch(const std::u16string& path) { return IsBatchIn(Normal(path), TempFolder()); }

static Places ProductPlaces() {
    Places p;
    p.temp = TempFolder();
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
    // The print processor's file, by its name in the spooler's print
    // processor folder (the network install copies it there).
    WCHAR processors[1024] = {}, processor[1024] = {};
    if (GetConfigTextByAttr(u"/SERTUP_INFO/DLL_NORMAL/source_dll", u"Pro", processor, 1024) && processor[0]) {
        if (GetPrintProcessorDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(processors), sizeof processors,
                                        &needed))
            AddFileName(p, Normal(processors), processor);
        else if (!p.driverFolderError)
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
static bool IsPlainName(std::u16string_view name) {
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

// Why a key below HKLM\Software (`name`, normalised, without that lead) is
// not a product key ("" when it is): one name that is not one of the
// system's own keys, or such a name's copy in the registry's 32-bit view.
static std::u16string ProductKeyRefusal(const std::u16string& name) {
    const std::u16string view32 = u"wow6432node\\";
    const std::u16string product = name.rfind(view32, 0) == 0 ? name.substr(view32.size()) : name;
    if (product.empty() || product.find(u'\\') != std::u16string::npos) return u"not a key the product makes";
    for (const char16_t* system : {u"microsoft", u"classes", u"policies", u"wow6432node", u"clients", u"registeredapplications"})
        if (product == system) return u"a key of the system";
    return {};
}

// Why a record line is not taken ("" when it is): paths are read as the
// file layer would use them, so every step must be plain already.
static std::u16string LineRefusal(const std::u16string& kind, const std::u16string& path, const Places& places) {
    if (kind == u"value") {
        // A plain value name in a product key of the machine.
        const size_t cut = path.rfind(u'\\');
        if (cut == std::u16string::npos || !IsPlainName(std::u16string_view(path).substr(cut + 1)))
            return u"not one plain value name";
        const std::u16string key = path.substr(0, cut), lead = u"HKLM\\Software\\";
        if (const std::u16string why = LineRefusal(u"key", key, places); !why.empty()) return why;
        if (key.rfind(lead, 0) != 0) return u"not a value of a product key";
        return ProductKeyRefusal(Normal(key).substr(lead.size()));
    }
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
        // system's own) or its copy in the registry's 32-bit view, a subkey
        // the install makes in a product key, or one entry of Programs and
        // Features.
        const std::u16string uninstall = u"microsoft\\windows\\currentversion\\uninstall\\";
        if (name.rfind(uninstall, 0) == 0 && name.find(u'\\', uninstall.size()) == std::u16string::npos) return {};
        const size_t cut = name.rfind(u'\\');
        if (cut != std::u16string::npos && name.rfind(u"wow6432node\\", 0) != 0) {
            const std::u16string sub = name.substr(cut + 1);
            if (sub != u"printer" && sub != u"scanner" && sub != u"scantool") return u"not a key the product makes";
            return ProductKeyRefusal(name.substr(0, cut));
        }
        return ProductKeyRefusal(name);
    }
    for (const std::u16string& f : places.folders)
        if (AtOrBelow(n, f)) return {};
    // The uninstaller's self-delete batch, claimed before the removal makes
    // it; nothing else in the temporary folder.
    if (kind == u"file" && IsBatchIn(n, places.temp)) return {};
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
static bool IsTreeIdentity(const std::u16string& id) { return id.find(u':') != std::u16string::npos; }

// Whether a driver's or monitor's identity is of the form its claim gives
// it, one digest (older records wrote a digest of each value of its key,
// joined by ".", or "-" for none: it proves nothing).
static bool IsCallIdentity(const std::u16string& id) {
    return !id.empty() && id.find_first_of(u".:-") == std::u16string::npos;
}

// Whether an identity as a record line carries it is well formed: hex
// digits, ":", "." and "-", bounded.
static bool IsIdentityText(std::u16string_view id) {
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
            r.problem = FilledResString(kRecordMissingString, u"the install record %1 is missing", file);
        } else {
            r.state = State::Unreadable;
            r.problem = FilledResString(kRecordNotOpenedString,
                                        u"the install record %1 cannot be read (it cannot be opened: %2)", file,
                                        SystemReasonWithin(error));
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
        r.problem = FilledResString(kRecordUnreadableString, u"the install record %1 cannot be read (%2)", file, why);
    };
    if (!ok) return unreadable(FilledResString(kRecordReadErrorString, u"a read error or too large", u""));
    if (bytes.find('\0') != std::string::npos) return unreadable(FilledResString(kRecordNotTextString, u"not UTF-8 text", u""));
    if (winsim::Narrow(winsim::Widen(bytes)) != bytes) return unreadable(FilledResString(kRecordNotTextString, u"not UTF-8 text", u""));
    const Places places = ProductPlaces();
    size_t at = 0;
    int number = 0;
    while (at < bytes.size()) {
        const size_t end = bytes.find("\r\n", at);
        if (end == std::string::npos) return unreadable(FilledResString(kRecordLastLineString, u"its last line is not ended by CR LF", u""));
        const std::string line = bytes.substr(at, end - at);
        at = end + 2;
        ++number;
        if (line.find_first_of("\r\n") != std::string::npos) return unreadable(FilledResString(kRecordLineEndString, u"a line end other than CR LF", u""));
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
                return unreadable(FilledResString(kRecordNotALineString, u"line %1 is not a record line",
                                                  winsim::Widen(std::to_string(number))));
        }
        if (!IsKind(kind))
            return unreadable(FilledResString(kRecordNotALineString, u"line %1 is not a record line",
                                              winsim::Widen(std::to_string(number))));
        // A folder is proven by what it holds, never by an identity; a key
        // tree's identity of the older form (a digest per value) proves
        // nothing: the line reads as carrying none.
        if (kind == u"folder" || (IsValueSetKind(kind) && !IsTreeIdentity(id)) ||
            ((kind == u"driver" || kind == u"monitor" || kind == u"processor") && !IsCallIdentity(id)))
            id.clear();
        const std::u16string path = winsim::Widen(rest.substr(space + 1));
        // A path longer than any the product builds is damage: refused, and
        // named by its start only.
        const std::u16string why = path.size() > kLongestPath ? u"damaged: longer than a Windows path"
                                                               : LineRefusal(kind, path, places);
        // A line that may lie beside the driver's files, which the spooler
        // could not place now, is never dropped: the record is not used.
        if (!why.empty() && kind == u"file" && path.size() <= kLongestPath && places.driverFolderError)
            return unreadable(FilledResString(kRecordDriverFolderString,
                                              u"the Print Spooler service cannot say where the driver's files lie "
                                              u"(%1), so line %2 cannot be checked; start the service",
                                              SystemReasonWithin(places.driverFolderError),
                                              winsim::Widen(std::to_string(number))));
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
    if (r.lines.empty() && r.refused.empty() && r.unproven.empty()) return unreadable(FilledResString(kRecordEmptyString, u"no entries", u""));
    r.present = true;
    r.state = State::Read;
}

// The new file a record is written to before it is moved over the record.
// The record's own line claims it too: a write ended early may leave it.
std::u16string NewFileOf(const std::u16string& file) { return file + u".new"; }

// How the new file beside the record `file` is made: over one left there
// when the record's own line claims it, else only when none is there.
DWORD NewFileDisposition(const Record& r, const std::u16string& file) {
    return Owns(r, u"file", file) ? CREATE_ALWAYS : CREATE_NEW;
}

// Writes `bytes` into the new file `fresh` (made with `disposition`), every
// write checked, closes it, then moves it to `target` with `moveFlags`; the
// new file is deleted again when a step fails.  The system's error, 0 when
// `target` holds the bytes.
DWORD WriteAndMove(const std::u16string& fresh, DWORD disposition, const std::string& bytes,
                   const std::u16string& target, DWORD moveFlags) {
    HANDLE h = CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
    DWORD error = 0, written = 0;
    if (!WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) error = GetLastError();
    else if (written != bytes.size()) error = ERROR_WRITE_FAULT;
    if (!CloseHandle(h) && !error) error = GetLastError();
    if (!error && !MoveFileExW(fresh.c_str(), target.c_str(), moveFlags)) error = GetLastError();
    if (error) DeleteFileW(fresh.c_str());
    return error;
}

// Writes the lines (CR LF ended UTF-8) whole: into the new file beside
// `file`, then moved over `file`, so that a process ended at any moment
// leaves the last whole record.  A file of the new file's name that the
// record does not claim is another program's and stays (the write fails).
// False with the system's reason in GetLastError().
bool WriteLines(const std::u16string& file, const Record& r) {
    std::string bytes;
    for (const auto& [kind, path] : r.lines) {
        const std::u16string key = Key(kind, path);
        const auto step = r.steps.find(key);
        const auto id = r.ids.find(key);
        AddLineText(bytes, step == r.steps.end() ? Step::Done : step->second, kind, path,
                    id == r.ids.end() ? std::u16string() : id->second);
    }
    for (const Unproven& u : r.unproven) AddLineText(bytes, u.step, u.kind, u.path, u.id);
    const DWORD error = WriteAndMove(NewFileOf(file), NewFileDisposition(r, file), bytes, file,
                                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!error) return true;
    OutputDebugStringW((u"install record not written: " + file + u" (error " +
                        winsim::Widen(std::to_string(error)) + u")").c_str());
    SetLastError(error);
    return false;
}

}  // namespace record
