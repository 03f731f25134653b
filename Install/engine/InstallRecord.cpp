#include "Install/engine/InstallRecord.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "Install/common/BuildVariant.h"
#include "Install/common/FolderRemoval.h"
#include "Install/engine/InstallPaths.h"
#include "Install/common/SetupConfig.h"
#include "Install/common/SetupText.h"
#include "Install/engine/RecordIdentity.h"
#include "Install/engine/RecordLines.h"
#include "Install/engine/RecordProof.h"
#include "platform/base/text.h"

using namespace record;

namespace {

// Why the removal keeps a thing it names: another program's made at a name
// being deleted; a package whose system removal would take such a thing.
constexpr char16_t kMadeAfterRemovalBegan[] = u"another program made it after the removal began: it stays";
constexpr char16_t kPackageKeptForOther[] =
    u"another program's file is at the name of its INF copy: the package stays with it";
constexpr char16_t kHoldsOthersKey[] = u"another program's key is in it: it stays";
constexpr char16_t kThereBeforeInstall[] =
    u"it was there before the installation began, so the install record does not list it: delete it once the "
    u"uninstallation has finished, if no other program uses it";

Record g_install, g_loaded;

// The record beside the uninstaller, and its folder's levels.
std::u16string RecordFile(std::vector<std::u16string>* levels = nullptr) {
    std::vector<std::u16string> own;
    if (!UninstallerFolderLevels(own)) return {};
    if (levels) *levels = own;
    return own.back() + u"\\" + kInstallRecordName;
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

// Notes `shown` ("<kind> <path>") as kept, in `r`, for the reason `why` (a
// string of the tables, `fallback` its English): the person reads each such
// item with its reason.
void NoteKeptFor(Record& r, const std::u16string& shown, UINT why, const char16_t* fallback) {
    NoteOnce(r.keptWithReason, u"removal: kept: ", shown + u" (" + FilledResString(why, fallback, u"") + u")");
}

// Notes `shown` ("<kind> <path>") as not removed by the loaded record: the
// product's own once the record could not be written (it stays with the
// record, among what remains), else a thing the record does not list.
void NoteNotRemoved(const std::u16string& shown) {
    const size_t space = shown.find(u' ');
    if (g_loaded.writeError && space != std::u16string::npos &&
        Owns(g_loaded, shown.substr(0, space), shown.substr(space + 1)))
        NoteOnce(g_loaded.unsaved, u"removal: the record could not be saved, kept: ", shown);
    else
        NoteOnce(g_loaded.kept, u"removal: not made by the install, kept: ", shown);
}

std::mutex g_mutex;

// ---- the install's record (the callers hold g_mutex) ----

// Whether a path, as lines compare it, ends in ".inf": its end without the
// separators, dots and spaces a compared path drops there does.
bool NamesInf(const std::u16string& path) {
    size_t end = path.size();
    while (end > 0 && (IsSep(path[end - 1]) || path[end - 1] == u'.' || path[end - 1] == u' ')) --end;
    return end >= 4 && path[end - 4] == u'.' && Lower(path[end - 3]) == u'i' && Lower(path[end - 2]) == u'n' &&
           Lower(path[end - 1]) == u'f';
}

// The identities of the kept device package's INFs (IsKeptDevicePackage)
// as the record `r` lists them: its file lines that end with such an entry's
// text.  An INF copy carrying one is not the install's: the removal keeps
// that package.
std::set<std::u16string> KeptPackageIds(const Record& r) {
    std::set<std::u16string> ids;
    const std::vector<std::u16string> kept = KeptDevicePackageInfs();
    for (const auto& [kind, path] : r.lines) {
        const std::u16string id = IdOf(r, kind, path);
        if (kind != u"file" || id.empty() || !NamesInf(path)) continue;
        const std::u16string n = Normal(path);
        for (const std::u16string& text : kept) {
            const std::u16string tail = u"\\" + Normal(text);
            if (n.size() > tail.size() && n.compare(n.size() - tail.size(), tail.size(), tail) == 0) ids.insert(id);
        }
    }
    return ids;
}

// Drops from a record read beside the uninstaller the lines of the kept
// device package's INF copy an earlier setup program claimed (done or
// under way): the removal keeps that package, so the record never lists it;
// the copy stays.
void DropKeptPackageCopies(Record& r, const std::u16string& who) {
    const std::set<std::u16string> kept = KeptPackageIds(r);
    const auto lines = r.lines;
    for (const auto& [kind, path] : lines)
        if (kind == u"oeminf" && kept.count(IdOf(r, kind, path))) {
            OutputDebugStringW((who + u": the web-services device's package is kept, its line dropped: " + path).c_str());
            Drop(r, kind, path);
        }
}

// Whether `name` is one Plug and Play gives the queue it makes for a newly
// bound printer with `driver`: the driver's name, or, when that is taken,
// "<driver> (Copy <n>)" (n from 1, no leading zero).
bool PlugAndPlayQueueName(const std::u16string& name, const std::u16string& driver) {
    if (driver.empty() || name == driver) return !driver.empty();
    const std::u16string lead = driver + u" (Copy ";
    if (name.size() < lead.size() + 2 || name.compare(0, lead.size(), lead) != 0 || name.back() != u')') return false;
    const std::u16string number = name.substr(lead.size(), name.size() - lead.size() - 1);
    if (number.empty() || number.size() > 4 || number[0] == u'0') return false;
    for (char16_t c : number)
        if (c < u'0' || c > u'9') return false;
    return true;
}

// The names the system chose for the install's own calls, found by what
// the calls made: an INF copy Windows published whose bytes are those of a
// package INF the install placed, a device key bound to such a copy, and
// the queue Plug and Play made, during the install's device call, for the
// device it bound to its driver, on that device's port, named as Plug and
// Play names it.  Another program's named things made meanwhile are never
// claimed.
void AddSystemNamed(const std::vector<std::pair<std::u16string, std::u16string>>& things) {
    // The kept device package's INF copy is not the removal's to take.
    const std::set<std::u16string> kept = KeptPackageIds(g_install);
    for (const auto& [kind, path] : g_install.lines)
        if (kind == u"file" && NamesInf(path) && !IdOf(g_install, kind, path).empty() &&
            !kept.count(IdOf(g_install, kind, path)))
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
            // since it began, and only one Plug and Play would make: on the
            // device's port with the install's driver, named after that
            // driver.  What another program or a person adds meanwhile under
            // another name, on another port, or at another time, is theirs.
            const std::u16string place = std::u16string(kPrintKey) + u"\\Printers\\" + name;
            const std::u16string driver = winsim::Widen(ValueText(HKEY_LOCAL_MACHINE, place, u"Printer Driver"));
            if (!g_install.deviceQueue.empty() && !g_install.queuesBeforeDevice.count(Key(kind, name)) &&
                PlugAndPlayQueueName(name, driver) &&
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

// Whether a done line's identity may change after its step is done: the
// registry kinds, whose values the install writes after the thing is made
// (and a person may change since).  Such an identity is taken again where
// it is relied on: when a line is marked as being deleted (the removal's
// and the take-back's marks, as the deleting call finds the thing), and at
// the install's last write.  A done line is the product's whatever
// identity it carries; only a line under way is proven by one.
bool IdentityGrows(const std::u16string& kind) {
    return IsValueSetKind(kind) || kind == u"queue" || kind == u"runvalue" || kind == u"value";
}

// Marks a line of `r` as being deleted: one whose identity may have changed
// since carries the identity its thing shows now, as the deleting call
// finds it (one that cannot be read whole carries none, and, should the
// call not end, proves nothing).
void MarkLineDeleting(Record& r, const std::u16string& kind, const std::u16string& path) {
    r.steps[Key(kind, path)] = Step::Deleting;
    if (!IdentityGrows(kind)) return;
    if (const std::u16string id = Identity(kind, path); !id.empty()) r.ids[Key(kind, path)] = id;
    else r.ids.erase(Key(kind, path));
}

// Takes again what identifies the things of the record's done lines (every
// kind but folders); the record's own file carries none, since each write
// changes it.
void RetakeIdentities(Record& r) {
    const std::u16string own = Normal(RecordFile());
    for (const auto& [kind, path] : r.lines) {
        if (kind == u"folder") continue;
        if (StepOf(r, kind, path) != Step::Done || (kind == u"file" && Normal(path) == own)) continue;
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
bool ClaimPath(const std::u16string& kind, const std::u16string& path, const std::u16string& source = {},
               const std::u16string& id = {}) {
    // Once a write failed, the record on the disk may lack any later claim:
    // nothing more is made.
    Claim(kind, path, source, id);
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
                MarkLineDeleting(g_loaded, kind, path);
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

// Whether the key root\path holds a subkey or a value; a key that cannot be
// looked at holds nothing seen.
bool KeyHoldsAnything(HKEY root, const std::u16string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    DWORD subkeys = 0, values = 0;
    const LONG r = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                                    nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return r == ERROR_SUCCESS && (subkeys != 0 || values != 0);
}

bool InRecordedFolder(const Record& r, const std::u16string& path) {
    for (const auto& [kind, folder] : r.lines)
        if (kind == u"folder" && Below(Normal(path), Normal(folder))) return true;
    return false;
}

}  // namespace

// Whether a file stands at the name of the new file of the record `file`
// that `earlier`, the record read there, does not claim with its own line.
static bool NewFileInTheWay(const Record& earlier, const std::u16string& file) {
    return PathThere(NewFileOf(file)) && !Owns(earlier, u"file", file);
}

EarlierRecord InstallRecord_CheckEarlier(std::u16string& problem) {
    std::lock_guard<std::mutex> lock(g_mutex);
    problem.clear();
    const std::u16string file = RecordFile();
    if (file.empty()) return EarlierRecord::None;
    Record earlier;
    ReadRecord(file, earlier);
    if (earlier.state == State::Unreadable) {
        problem = earlier.problem;
        return EarlierRecord::Unreadable;
    }
    if (NewFileInTheWay(earlier, file)) {
        problem = NewFileOf(file);
        return EarlierRecord::NewFileInTheWay;
    }
    return earlier.state == State::Read ? EarlierRecord::Read : EarlierRecord::None;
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
    // is never overwritten.
    if (NewFileInTheWay(earlier, file)) {
        OutputDebugStringW((u"install record not written: another program's file is in its place: " + NewFileOf(file)).c_str());
        g_install.present = false;
        g_install.writeError = ERROR_FILE_EXISTS;
        SetLastError(ERROR_FILE_EXISTS);
        return false;
    }
    g_install.tookOver = earlier.state == State::Read;
    DropKeptPackageCopies(earlier, u"install");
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

namespace {

// Whether a file that is there, about to be written whole with bytes whose
// identity is `id`, is the install's to claim again: one a line of the
// record taken over names as under way (a copy or link cut off when an
// earlier run ended), or, `inPlace`, one found in place whose bytes are
// those very bytes when an earlier install's record was taken over (one
// written before identities did not list every file it placed); with no
// record, what is found in place stays named as such.  `what` names the
// writing in the trace.
bool ClaimsAgain(const std::u16string& path, const std::u16string& id, const char16_t* what, bool inPlace) {
    const std::u16string key = Key(u"file", path);
    const bool underWay = std::any_of(g_install.unproven.begin(), g_install.unproven.end(),
                                      [&](const Unproven& u) { return Key(u.kind, u.path) == key; });
    const bool own = inPlace && g_install.tookOver && !underWay && !Owns(g_install, u"file", path) && !id.empty() &&
                     FileIdentity(path) == id;
    if (underWay)
        OutputDebugStringW((u"install: record line under way, claimed again by " + std::u16string(what) + u": file " +
                            path).c_str());
    if (own)
        OutputDebugStringW((u"install: found in place with the package's own bytes, claimed: file " + path).c_str());
    return underWay || own;
}

// Claims again, as being made with `id`, a file about to be written whole
// over what is there: the first save after the writing that finds the file
// showing `id` says it is done (an under-way line is proven so).  False
// when the record could not be written.
bool ClaimOverwrite(const std::u16string& path, const std::u16string& id) {
    Add(g_install, u"file", path, Step::Making, id);
    g_install.overwriting.insert(Key(u"file", path));
    Save();
    if (!g_install.writeError) return true;
    SetLastError(g_install.writeError);
    return false;
}

}  // namespace

bool InstallRecord_FileAs(const std::u16string& path, const std::u16string& identity) {
    if (identity.empty()) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    // What an earlier run left under way at the name (a link cut off by its
    // end) is written whole again, and proven so.
    if (g_install.present && !Owns(g_install, u"file", path) &&
        GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES &&
        ClaimsAgain(path, identity, u"a whole write", false))
        return ClaimOverwrite(path, identity);
    return ClaimPath(u"file", path, {}, identity);
}

bool InstallRecord_Overwriting(const std::u16string& path, const std::u16string& source, bool& claimed) {
    std::lock_guard<std::mutex> lock(g_mutex);
    claimed = false;
    if (!g_install.present) return true;
    if (!ClaimsAgain(path, FileIdentity(source), u"a whole copy", true) && !Owns(g_install, u"file", path))
        return true;  // another program's: overwritten, never claimed
    // Being made again, with the identity of the whole copy, taken from its
    // source before the copy.
    claimed = true;
    return ClaimOverwrite(path, SourceIdentity(g_install, path, source));
}

void InstallRecord_Copied(const std::u16string& path) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto copy = g_install.copying.find(Normal(path));
    if (copy == g_install.copying.end()) return;
    const std::u16string source = copy->second;
    g_install.copying.erase(copy);
    // The copy holds its source's bytes when the source is as it was when
    // hashed and the copy has its size and last write time (a copy keeps
    // its source's; a file changed since it was copied has a later one);
    // else it is read at the next save.
    const auto known = g_install.hashed.find(Normal(source));
    Record::Hashed from, made;
    if (known == g_install.hashed.end() || !FileStamp(source, from) || from.size != known->second.size ||
        from.written != known->second.written || !FileStamp(path, made) || made.size != from.size ||
        made.written != from.written)
        return;
    made.id = known->second.id;
    g_install.hashed[Normal(path)] = made;
}

bool InstallRecord_CopyMade(const std::u16string& path) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_install.present) return true;
    const std::u16string key = Key(u"file", path);
    const auto step = g_install.steps.find(key);
    // The record on the disk says the file is being made, with the identity
    // of the copy's source.  When the file shows that identity now, that
    // line already proves it the product's to every later reader (the
    // removal, an install taking the record over): it is done here, and the
    // next write says so.  Anything else is written now: a file that shows
    // another identity, one not claimed as being made, and any copy while
    // the install's device call runs (whose queue only a write enumerating
    // the machine finds).
    const std::u16string id = IdOf(g_install, u"file", path);
    if (step == g_install.steps.end() || step->second != Step::Making || id.empty() ||
        !g_install.deviceQueue.empty() || InstallIdentity(g_install, u"file", path) != id)
        return Save();
    g_install.steps.erase(step);
    g_install.overwriting.erase(key);
    return true;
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

bool InstallRecord_ClaimProcessor(const std::u16string& name, const std::u16string& library) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return ClaimAs(u"processor", name, MonitorIdentity(library));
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

bool InstallRecord_ClaimValue(const std::u16string& path, const std::u16string& text) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return ClaimAs(u"value", path, TextValueIdentity(text));
}

bool InstallRecord_TakingBack(const std::u16string& kind, const std::u16string& path) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_install.present || !Owns(g_install, kind, path)) return true;
    if (g_install.writeError) {
        SetLastError(g_install.writeError);
        return false;
    }
    MarkLineDeleting(g_install, kind, path);
    return Save();
}

bool InstallRecord_TakenBack() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_install.present) return true;
    // Only the claims marked for the call are settled: one still being made
    // names a thing the install has yet to make (the install goes on).
    std::vector<std::pair<std::u16string, std::u16string>> marked;
    for (const auto& [kind, path] : g_install.lines)
        if (StepOf(g_install, kind, path) == Step::Deleting) marked.emplace_back(kind, path);
    if (marked.empty()) return true;
    const NamedNow named = NamedThingKeys();
    for (const auto& [kind, path] : marked) {
        g_install.steps.erase(Key(kind, path));
        if (!LineThere(kind, path, named)) Drop(g_install, kind, path);
    }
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
    RetakeIdentities(g_install);
    return WriteRecord(g_install, RecordFile());
}

void InstallRecord_Load() {
    std::lock_guard<std::mutex> lock(g_mutex);
    const std::u16string folder = GetProgramFolder();
    if (folder.empty()) {
        g_loaded = Record{};
        g_loaded.state = State::Missing;
        g_loaded.problem = FilledResString(kProgramFolderUnknownString, u"the uninstallation program's folder is unknown", u"");
        return;
    }
    ReadRecord(folder + kInstallRecordName, g_loaded);
    g_loaded.file = folder + kInstallRecordName;
    // An earlier setup program listed the kept device package's INF copy:
    // its line goes (the next write leaves it out), and the copy stays.
    DropKeptPackageCopies(g_loaded, u"removal");
    // A line under way whose thing shows its identity is the product's: the
    // removal finishes its step.  Any other names a thing kept (one that is
    // gone is dropped at the first rewrite: nothing of it is left to keep).
    ProveUnderWay(g_loaded, u"removal");
    // One being deleted whose thing shows another identity was made by
    // another program after the product's went: it is kept and named, and
    // its line dropped (the record never claimed it).
    // So is a self-delete batch being made that shows another identity: the
    // removal claimed its name while nothing was there, and its batch
    // appears there only whole.
    std::erase_if(g_loaded.unproven, [](const Unproven& u) {
        const bool other = u.step == Step::Deleting || (u.kind == u"file" && IsSelfDeleteBatch(u.path));
        if (!other || u.id.empty() || Identity(u.kind, u.path).empty()) return false;
        NoteKeptFor(g_loaded, u.kind + u" " + Shown(u.path), kMadeAfterRemovalBeganString, kMadeAfterRemovalBegan);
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

bool InstallRecord_Unreadable() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_loaded.state == State::Unreadable;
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
             u"queue " + queue + u" (" + FilledResString(kPrintsWithDriverString, u"prints with the driver %1", driver) + u")");
    if (std::find(g_loaded.holdingQueues.begin(), g_loaded.holdingQueues.end(), queue) == g_loaded.holdingQueues.end())
        g_loaded.holdingQueues.push_back(queue);
}

void InstallRecord_HoldProcessor(const std::u16string& processor, const std::u16string& queue) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_loaded.heldProcessors.insert(Key(u"processor", processor));
    NoteOnce(g_loaded.holders, u"removal: print processor kept for another queue: " + processor + u": ",
             u"queue " + queue + u" (" +
                 FilledResString(kUsesProcessorString, u"uses the print processor %1", processor) + u")");
    if (std::find(g_loaded.processorQueues.begin(), g_loaded.processorQueues.end(), queue) ==
        g_loaded.processorQueues.end())
        g_loaded.processorQueues.push_back(queue);
}

std::vector<std::u16string> InstallRecord_ProcessorQueues() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_loaded.processorQueues;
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
    if (kind == u"processor" && g_loaded.heldProcessors.count(Key(kind, name))) return false;
    if (!g_loaded.present) return true;
    if (Owns(g_loaded, kind, name) && !g_loaded.writeError) return true;
    NoteNotRemoved(shown);
    return false;
}

void InstallRecord_Kept(const std::u16string& shown) {
    std::lock_guard<std::mutex> lock(g_mutex);
    NoteNotRemoved(shown);
}

std::vector<std::u16string> InstallRecord_KeptItems() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_loaded.kept;
}

std::vector<std::u16string> InstallRecord_KeptWithReasons() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_loaded.keptWithReason;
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

// Notes as kept what lies in `folder` that no line of `r` names: a file,
// link or folder of others (not entered), each at its topmost level; the
// record's folders are looked into.  A look that fails names the folder.
static void NoteOthersIn(const Record& r, const std::u16string& folder) {
    auto named = [&](const std::u16string& kind, const std::u16string& path) {
        if (Owns(r, kind, path)) return true;
        const std::u16string key = Key(kind, path);
        for (const std::vector<Unproven>* list : {&r.unproven, &r.others})
            for (const Unproven& u : *list)
                if (Key(u.kind, u.path) == key) return true;
        return false;
    };
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW((folder + u"\\*").c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) {
        if (GetLastError() != ERROR_FILE_NOT_FOUND && IsFolder(folder))
            NoteOnce(g_loaded.kept, u"removal: not made by the install, kept: ", u"folder " + Shown(folder));
        return;
    }
    std::vector<std::u16string> inner;
    do {
        const std::u16string name = fd.cFileName;
        if (name == u"." || name == u"..") continue;
        const std::u16string path = folder + u"\\" + name;
        const bool isFolder = fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
        const bool link = fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
        const std::u16string kind = isFolder && !link ? u"folder" : u"file";
        if (!named(kind, path))
            NoteOnce(g_loaded.kept, u"removal: not made by the install, kept: ", kind + u" " + Shown(path));
        else if (kind == u"folder")
            inner.push_back(path);
    } while (FindNextFileW(find, &fd));
    FindClose(find);
    for (const std::u16string& f : inner) NoteOthersIn(r, f);
}

void InstallRecord_NoteOthersIn(const std::u16string& folder) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_loaded.present || !IsFolder(folder)) return;
    NoteOthersIn(g_loaded, folder);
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
            NoteKeptFor(g_loaded, u"folder " + *it, kThereBeforeInstallString, kThereBeforeInstall);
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
    } else if (after(print + u"Environments\\" + environment + u"\\Print Processors\\", rest)) {
        targets.emplace_back(u"processor", first(rest, 1));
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
            (g_loaded.held.empty() || InRecordedFolder(g_loaded, path) || IsSelfDeleteBatch(path)))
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
        if (!LineThere(kind, path, named)) continue;
        if ((kind == u"file" || kind == u"folder") && OnOwnChain(kind, path, own)) continue;
        // A folder of the product that holds others' things now stays for
        // them; so does the maker's key while it holds anything.
        if (kind == u"folder" && !EmptyFolder(path)) continue;
        if (kind == u"key" && Normal(path) == u"hkcu\\software\\kelmorra" && KeyHoldsAnything(HKEY_CURRENT_USER, path.substr(5)))
            continue;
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
            why = FilledResString(kNotWhatTheInstallMadeString,
                                  u"not proven the product's: it is not what the install was making", u"");
            g_loaded.staysUnknown = true;
        } else if (!u.id.empty() && !IsSelfDeleteBatch(u.path)) {
            why = FilledResString(kBeingCopiedString,
                                  u"it was being copied when the installation stopped: install again, then uninstall", u"");
            g_loaded.staysCopying = true;
        } else {
            why = u.step == Step::Making
                      ? FilledResString(kRecordSaysBeingMadeString,
                                        u"not proven the product's: the record says it was being made", u"")
                      : FilledResString(kRecordSaysBeingDeletedString,
                                        u"not proven the product's: the record says it was being deleted", u"");
            g_loaded.staysUnknown = true;
        }
        left.push_back(u.kind + u" " + Shown(u.path) + u" (" + why + u")");
    }
    // The product's things the removal kept once the record could not be
    // written, as far as the machine check above did not name them.
    for (const std::u16string& u : g_loaded.unsaved)
        if (std::find(left.begin(), left.end(), u) == left.end()) left.push_back(u);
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
        NoteOnce(g_loaded.keptWithReason, u"removal: kept: ",
                 shown + u" (" + FilledResString(kPackageKeptForOtherString, kPackageKeptForOther, u"") + u": " + ShownItem(u"oeminf " + name) + u")");
        return true;
    }
    return false;
}

void InstallRecord_KeyHeldForOthers(const std::u16string& path) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_loaded.heldForOthers.insert(Key(u"key", path));
    NoteKeptFor(g_loaded, u"key " + Shown(path), kHoldsOthersKeyString, kHoldsOthersKey);
}

BatchPlaced InstallRecord_PlaceBatch(const std::u16string& path, const std::string& bytes) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Only a removal's record that is there and written so far can carry
    // the claim; a name something is at now is not claimed.
    if (!g_loaded.present || g_loaded.writeError || !IsSelfDeleteBatch(path) ||
        GetFileAttributesW(g_loaded.file.c_str()) == INVALID_FILE_ATTRIBUTES) {
        SetLastError(g_loaded.writeError ? g_loaded.writeError : ERROR_INVALID_DATA);
        return BatchPlaced::Failed;
    }
    if (PathThere(path)) return BatchPlaced::Taken;
    const std::u16string id = BytesIdentity(bytes);
    if (id.empty()) {
        SetLastError(ERROR_INVALID_DATA);
        return BatchPlaced::Failed;
    }
    Add(g_loaded, u"file", path, Step::Making, id);
    if (!WriteRecord(g_loaded, g_loaded.file)) return BatchPlaced::Failed;
    OutputDebugStringW((u"removal: self-delete batch claimed: " + path).c_str());
    // The bytes go into the record's own new file (the record's line claims
    // it, and the next write takes it over), then are moved to the batch's
    // name, which is never replaced: that name holds nothing or the whole
    // batch, at any moment.
    const DWORD error = WriteAndMove(NewFileOf(g_loaded.file), NewFileDisposition(g_loaded, g_loaded.file), bytes, path,
                                     MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH);
    if (!error) return BatchPlaced::Placed;
    OutputDebugStringW((u"self-delete batch not written: " + path + u" (error " +
                        winsim::Widen(std::to_string(error)) + u")").c_str());
    // Not made: its claim goes.  Another program's file made at the name
    // meanwhile is left, and the next name is tried.
    Drop(g_loaded, u"file", path);
    const bool saved = WriteRecord(g_loaded, g_loaded.file);
    if (saved && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)) return BatchPlaced::Taken;
    SetLastError(saved ? error : g_loaded.writeError);
    return BatchPlaced::Failed;
}

void InstallRecord_BatchGone(const std::u16string& path) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!Owns(g_loaded, u"file", path) || PathThere(path)) return;
    Drop(g_loaded, u"file", path);
    WriteRecord(g_loaded, g_loaded.file);
}
