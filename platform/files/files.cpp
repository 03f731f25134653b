#include "files.h"
#include "readall.h"
#include "hostfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "../base/text.h"
#include "../kernel/kernel.h"
#include "../kernel/pause_point.h"
#include "../machine/internal.h"
#include "../machine/machine.h"

namespace fs = std::filesystem;

// Sets the calling thread's last error through SetLastError.
void winsim::HandleObject::SetLastErrorForHandle(DWORD e) { SetLastError(e); }

namespace winsim {

// Goes through CreateFileW and ReadFile, so path mapping, device openers, read counts and injected
// read failures all apply. The loop stops at the first failed or zero-byte read, and the result is
// true whenever the open succeeded, with out holding the bytes read so far.
bool Files_ReadAll(const std::u16string& winPath, std::string& out) {
    out.clear();
    HANDLE h = CreateFileW(winPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got) out.append(buf, got);
    CloseHandle(h);
    return true;
}
namespace {

// Recursive because public calls nest while holding it: OpenFileOrDevice holds it while calling
// Handle_Register, which takes it again.
std::recursive_mutex g_mutex;
std::vector<CopyExCall> g_copyExCalls;
std::map<std::u16string, unsigned> g_readOpens;  // upper-case Windows path -> CreateFileW opens for reading
// Owns every handle's object; the object is destroyed when Handle_Close removes its entry.
std::map<HANDLE, std::unique_ptr<HandleObject>> g_handles;
// Starts at 0x1000 and grows by 4 per handle, so values are never 0 or INVALID_HANDLE_VALUE and
// are not handed out twice.
ULONG_PTR g_nextHandle = 0x1000;
// Optional hooks set by other modules; while one is null, its feature is off (no pipes, no device
// paths, no in-use or loaded-image checks).
PipeOpenFn g_pipeOpen = nullptr;
DeviceOpenFn g_deviceOpen = nullptr;
FileInUseFn g_inUseCheck = nullptr;
ImageInUseFn g_imageCheck = nullptr;

// One active rule. An empty suffix disables it; otherwise a write to a name ending in suffix fails
// once the handle's total would pass afterBytes. With afterBytes 100 and 80 written, a 30-byte
// write fails and writes nothing.
struct WriteRule {
    std::u16string suffix;
    unsigned long long afterBytes = 0;
    DWORD error = 0;
} g_writeRule;

// One active rule: a read on a name ending in suffix fails when the range it would read covers
// offset at. With at 4096, reading 4096 bytes from 0 succeeds and the next read from 4096 fails.
struct ReadRule {
    std::u16string suffix;
    unsigned long long at = 0;
    DWORD error = 0;
} g_readRule;

// File attributes that Linux cannot keep (read-only, hidden, system) live in
// <root>/attributes, one "attrs<TAB>relative host path" line per file, which
// every process of the machine shares.  The copy in memory is read again
// whenever the file changed (another process wrote it); a change is made
// under the machine's "attributes" lock on the file as it is then, and
// written only when it changes something.
std::map<std::string, DWORD> g_attrs;
// Machine root the cache was loaded for; selecting another machine forces a reload.
std::string g_attrsRoot;
struct stat g_attrsStat {};  // the file as it was read (st_ino 0: none there)

// Strips the machine root and lower-cases the rest, so keys ignore case: root /m and host
// /m/c/A.TXT give /c/a.txt. Paths outside the root are kept whole.
std::string AttrKey(const std::string& host) {
    const std::string& root = Machine_Root();
    std::string rel = host.rfind(root, 0) == 0 ? host.substr(root.size()) : host;
    return Narrow(ToLower(Widen(rel)));
}

// Inode, device, size and nanosecond modification time must all agree; any rewrite by another
// process changes at least one of them.
bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Caller holds g_mutex. Reloads only when the root changed or the file's stat differs from the one
// recorded; a missing file stats as all zeros, which matches the empty cache's zeroed record, so
// nothing is reread until the file appears.
void LoadAttrs() {
    const std::string& root = Machine_Root();
    const std::string file = root + "/attributes";
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) st = {};
    if (g_attrsRoot == root && SameFile(st, g_attrsStat)) return;
    g_attrsRoot = root;
    g_attrs.clear();
    g_attrsStat = {};
    std::string text;
    // On a read failure, g_attrsStat stays zeroed while the file's stat is not, so the next call
    // retries.
    if (st.st_ino == 0 || !HostFile_Read(file, text)) return;
    // What was read is the file as it is now only when it did not change
    // meanwhile; else the next look reads it again.
    struct stat after {};
    if (::stat(file.c_str(), &after) == 0 && SameFile(st, after)) g_attrsStat = st;
    std::istringstream in(text);
    std::string line;
    // Each line is hex attributes, a tab, then the key; lines without a tab are skipped.
    while (std::getline(in, line)) {
        size_t tab = line.find('\t');
        if (tab != std::string::npos) g_attrs[line.substr(tab + 1)] = std::strtoul(line.c_str(), nullptr, 16);
    }
}

// Changes one file's stored attributes (0: none) on the file as it is now;
// false, with the error set, when the lock cannot be taken or the file
// cannot be written (nothing changed then).
bool ChangeAttrs(const std::string& host, DWORD a) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // Only these three bits are stored; any other bit, ARCHIVE or NORMAL among them, is dropped,
    // so such a value stores as 0 and removes the entry.
    a &= FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    LoadAttrs();
    const std::string key = AttrKey(host);
    const auto it = g_attrs.find(key);
    // Fast path on the cached copy, before taking the cross-process lock.
    if ((it == g_attrs.end() ? 0 : it->second) == a) return true;  // nothing to write
    // Held until return, serializing changes with the machine's other processes.
    MachineLock shared("attributes");
    if (!shared.Held()) {
        SetLastError(shared.Error());
        return false;
    }
    LoadAttrs();  // another process may have written it before the lock
    std::map<std::string, DWORD> changed = g_attrs;
    if (a) changed[key] = a;
    else changed.erase(key);
    // Another process may already have made the same change.
    if (changed == g_attrs) return true;
    std::ostringstream o;
    // Map order keeps the file sorted by key, so equal contents give the same bytes.
    for (auto& [k, v] : changed) o << std::hex << v << '\t' << k << '\n';
    const std::string file = g_attrsRoot + "/attributes";
    // The whole file is replaced atomically, so other processes read either the old contents or
    // the new.
    if (!WriteFileAtomically(file, o.str())) {
        SetLastError(errno == ENOSPC || errno == EDQUOT ? ERROR_DISK_FULL : ERROR_ACCESS_DENIED);
        return false;
    }
    // The cache becomes what was written, and the new stat is recorded so the next LoadAttrs does
    // not reread this process's own write.
    g_attrs.swap(changed);
    if (::stat(file.c_str(), &g_attrsStat) != 0) g_attrsStat = {};
    return true;
}

DWORD StoredAttrs(const std::string& host) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    LoadAttrs();
    // An empty cache answers 0 without building a key.
    if (g_attrs.empty()) return 0;
    auto it = g_attrs.find(AttrKey(host));
    return it == g_attrs.end() ? 0 : it->second;
}

bool SetStoredAttrs(const std::string& host, DWORD a) { return ChangeAttrs(host, a); }

// Storing 0 erases the file's entry.
bool DropStoredAttrs(const std::string& host) { return ChangeAttrs(host, 0); }

// Destroyed when its handle is closed: the destructor closes the descriptor and, for
// delete-on-close, unlinks the host file. win is the name as the caller gave it, used for suffix
// and fault matching; written counts this handle's bytes for the write rule.
struct FileObject : HandleObject {
    int fd = -1;
    std::string host;
    std::u16string win;
    DWORD access = 0;
    DWORD share = 0;
    bool deleteOnClose = false;
    unsigned long long written = 0;
    const char* Kind() const override { return "file"; }
    int HostFd() const override { return fd; }
    ~FileObject() override {
        if (fd >= 0) ::close(fd);
        if (deleteOnClose) ::unlink(host.c_str());
    }
};

// Matches are collected up front by FindFirstFileW; next indexes the entry FindNextFileW returns.
struct FindObject : HandleObject {
    std::vector<WIN32_FIND_DATAW> entries;
    size_t next = 0;
    const char* Kind() const override { return "find"; }
};

// Follows symbolic links, so a dangling link counts as missing.
bool Exists(const std::string& p, struct stat* st = nullptr) {
    struct stat s;
    if (::stat(p.c_str(), &s) != 0) return false;
    if (st) *st = s;
    return true;
}

bool IsDir(const std::string& p) {
    struct stat s;
    return Exists(p, &s) && S_ISDIR(s.st_mode);
}

// A path without a slash gives ".": /m/c/dir/f gives /m/c/dir.
std::string Parent(const std::string& p) {
    size_t k = p.find_last_of('/');
    return k == std::string::npos ? "." : p.substr(0, k);
}

// The error Windows gives for a name that does not exist.
DWORD MissingError(const std::string& host) { return IsDir(Parent(host)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND; }

bool Map(LPCWSTR path, std::string& host) {
    DWORD err = 0;
    // A null or empty path fails with ERROR_PATH_NOT_FOUND; other failures carry MapPath's error.
    if (!path || !*path) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    if (!MapPath(path, host, &err)) {
        SetLastError(err);
        return false;
    }
    return true;
}

// Would opening `host` with access/share conflict with handles already open?
bool ShareConflict(const std::string& host, DWORD access, DWORD share) {
    // GENERIC_ALL counts as both read and write. The rule holds in both directions: an existing
    // read handle that lacks FILE_SHARE_WRITE blocks a new writer, and a new open that lacks
    // FILE_SHARE_READ is blocked by an existing reader. Delete sharing is checked separately.
    bool wantRead = access & (GENERIC_READ | GENERIC_ALL);
    bool wantWrite = access & (GENERIC_WRITE | GENERIC_ALL);
    for (auto& [h, obj] : g_handles) {
        auto* f = dynamic_cast<FileObject*>(obj.get());
        if (!f || f->host != host) continue;
        bool hasRead = f->access & (GENERIC_READ | GENERIC_ALL);
        bool hasWrite = f->access & (GENERIC_WRITE | GENERIC_ALL);
        if (wantRead && !(f->share & FILE_SHARE_READ)) return true;
        if (wantWrite && !(f->share & FILE_SHARE_WRITE)) return true;
        if (hasRead && !(share & FILE_SHARE_READ)) return true;
        if (hasWrite && !(share & FILE_SHARE_WRITE)) return true;
    }
    return false;
}

// Any open handle without FILE_SHARE_DELETE blocks deleting and renaming the file.
bool OpenWithoutDeleteShare(const std::string& host) {
    for (auto& [h, obj] : g_handles) {
        auto* f = dynamic_cast<FileObject*>(obj.get());
        if (f && f->host == host && !(f->share & FILE_SHARE_DELETE)) return true;
    }
    return false;
}

// '*' tries every split of the remaining text recursively, and '?' matches any one character; case
// is ignored. The end-of-name rule lets *.* match README and name. match name.
bool WildMatch(const std::u16string& pat, size_t pi, const std::u16string& s, size_t si) {
    while (pi < pat.size()) {
        char16_t c = pat[pi];
        if (c == '*') {
            for (size_t k = si; k <= s.size(); ++k)
                if (WildMatch(pat, pi + 1, s, k)) return true;
            return false;
        }
        if (si >= s.size()) {
            // "*.*" and "name." match names without a dot.
            if (c == '.' && pi + 1 == pat.size()) return true;
            if (c == '.' && pi + 2 == pat.size() && pat[pi + 1] == '*') return true;
            return false;
        }
        if (c != '?' && towupper16(c) != towupper16(s[si])) return false;
        ++pi;
        ++si;
    }
    return si == s.size();
}

FILETIME ToFileTime(const struct timespec& ts) {
    // Adds the 11644473600 seconds between the 1601 and 1970 epochs and counts in 100-ns units, so
    // tv_sec 0 gives 116444736000000000.
    unsigned long long t = (static_cast<unsigned long long>(ts.tv_sec) + 11644473600ull) * 10000000ull + ts.tv_nsec / 100;
    FILETIME f;
    f.dwLowDateTime = static_cast<DWORD>(t);
    f.dwHighDateTime = static_cast<DWORD>(t >> 32);
    return f;
}

bool IsLink(const std::string& host) {
    struct stat l;
    return ::lstat(host.c_str(), &l) == 0 && S_ISLNK(l.st_mode);
}

DWORD AttributesOf(const std::string& host, const struct stat& st) {
    // Uses lstat, so a link, even one to a folder, gets FILE_ATTRIBUTE_REPARSE_POINT.
    const DWORD reparse = IsLink(host) ? FILE_ATTRIBUTE_REPARSE_POINT : 0;
    if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY | reparse | StoredAttrs(host);
    DWORD a = StoredAttrs(host) | reparse;
    // Files always carry ARCHIVE: a stored READONLY file reports READONLY | ARCHIVE; folders get
    // DIRECTORY and never ARCHIVE.
    return a ? a | FILE_ATTRIBUTE_ARCHIVE : FILE_ATTRIBUTE_ARCHIVE;
}

void FillFindData(WIN32_FIND_DATAW& d, const std::string& host, const std::u16string& name, const struct stat& st) {
    std::memset(&d, 0, sizeof d);
    d.dwFileAttributes = AttributesOf(host, st);
    // Linux keeps no creation time, so the status-change time stands in for it.
    d.ftCreationTime = ToFileTime(st.st_ctim);
    d.ftLastAccessTime = ToFileTime(st.st_atim);
    d.ftLastWriteTime = ToFileTime(st.st_mtim);
    if (!S_ISDIR(st.st_mode)) {
        d.nFileSizeHigh = static_cast<DWORD>(static_cast<unsigned long long>(st.st_size) >> 32);
        d.nFileSizeLow = static_cast<DWORD>(st.st_size);
    }
    // Names are cut to MAX_PATH - 1 characters.
    wcsncpy_s16(d.cFileName, MAX_PATH, name.c_str(), MAX_PATH - 1);
}

}  // namespace

// Takes ownership of object; the handle table deletes it when the handle closes.
HANDLE Handle_Register(HandleObject* object) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    HANDLE h = reinterpret_cast<HANDLE>(g_nextHandle);
    g_nextHandle += 4;
    g_handles[h].reset(object);
    return h;
}

// The pointer stays valid only until the handle is closed.
HandleObject* Handle_Lookup(HANDLE h) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    auto it = g_handles.find(h);
    return it == g_handles.end() ? nullptr : it->second.get();
}

bool Handle_Close(HANDLE h) {
    std::unique_ptr<HandleObject> victim;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        auto it = g_handles.find(h);
        if (it == g_handles.end()) return false;
        // The object is moved out and destroyed after the lock is released, so destructors that
        // take other locks, such as DeviceHandle's, never run under this mutex; usbprint's
        // OpenDevice takes these locks in the opposite order.
        victim = std::move(it->second);
        g_handles.erase(it);
    }
    return true;
}

size_t Handle_OpenCount() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return g_handles.size();
}

// Kinds are the strings Kind() returns, such as "file", "find" or "usbprint".
size_t Handle_CountKind(const char* kind) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    size_t n = 0;
    for (auto& [h, obj] : g_handles)
        if (std::strcmp(obj->Kind(), kind) == 0) ++n;
    return n;
}

void Files_SetPipeOpener(PipeOpenFn open) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_pipeOpen = open;
}

void Files_SetInUseCheck(FileInUseFn check) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_inUseCheck = check;
}

void Files_SetImageCheck(ImageInUseFn check) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_imageCheck = check;
}

// The usbprint module registers its opener here during static initialization.
void Files_SetDeviceOpener(DeviceOpenFn open) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_deviceOpen = open;
}

std::vector<CopyExCall> Files_CopyExCalls() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return g_copyExCalls;
}

void Files_ClearCopyExCalls() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_copyExCalls.clear();
}

std::map<std::u16string, unsigned> Files_ReadOpens() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return g_readOpens;
}

void Files_ClearReadOpens() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_readOpens.clear();
}

// Replaces any earlier rule; an empty suffix turns the rule off.
void Files_InjectWriteFailure(const std::u16string& suffix, unsigned long long afterBytes, DWORD error) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_writeRule = {suffix, afterBytes, error};
}

// Replaces any earlier rule; an empty suffix turns the rule off.
void Files_InjectReadFailure(const std::u16string& suffix, unsigned long long at, DWORD error) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_readRule = {suffix, at, error};
}

}  // namespace winsim

using namespace winsim;

extern "C" {

namespace {
HANDLE OpenFileOrDevice(LPCWSTR name, DWORD access, DWORD share, DWORD disposition, DWORD flags);
}

namespace {
// A kill point read from the environment as "TEXT#N": the program ends at
// once, as a killed process does (exit code 137), right after its N-th
// (default: first) call of the kind on a file whose Windows path holds TEXT
// (case ignored).  Taken out of the environment its children get.
class KillPoint {
public:
    // Read once, when the point is first constructed; the variable is removed so child processes
    // do not inherit it, and a count of 0 leaves the point off.
    explicit KillPoint(const char* variable) {
        const char* v = std::getenv(variable);
        if (!v || !*v) return;
        const SeamPlace place = Seam_Place(variable, v);
        count_ = place.count;
        text_ = ToUpper(Widen(place.text));
        unsetenv(variable);
    }
    void After(LPCWSTR name) {
        // Only matching names count down, so the process exits right after the N-th match.
        if (count_ > 0 && name && ToUpper(std::u16string(name)).find(text_) != std::u16string::npos && --count_ == 0)
            _exit(137);
    }

private:
    std::u16string text_;
    int count_ = 0;
};

// QM_KILL_AFTER_CREATE: after a successful CreateFileW for writing (a file
// opened and not yet written).
void KillAfterCreate(LPCWSTR name, DWORD access) {
    // Function-local static: the variable is read on the first open for writing, not at program
    // start.
    static KillPoint point("QM_KILL_AFTER_CREATE");
    if (access & GENERIC_WRITE) point.After(name);
}
// QM_KILL_AFTER_DELETE: after a successful DeleteFileW (the file gone, the
// caller's next step not taken).
void KillAfterDelete(LPCWSTR name) {
    static KillPoint point("QM_KILL_AFTER_DELETE");
    point.After(name);
}
}  // namespace

namespace {
// QM_FAULT_AT="TEXT#N=WHAT": at the N-th (default: first) call that changes
// a file or folder whose Windows path holds TEXT (case ignored) --
// CreateFileW for writing, WriteFile, MoveFileExW or CopyFileW from or to
// it, CreateDirectoryW, DeleteFileW, RemoveDirectoryW -- WHAT "kill" ends
// the program before the call, as a killed process ends (exit code 137),
// and "killafter" right after a move, a copy, a folder's creation or
// removal or a file's deletion (before another call; at a file's creation
// or a write, as "kill"); "killmid" ends it inside a copy, in the copy
// itself with half of the bytes written: a copy to a new file leaves that
// half under the file's name, a replacing copy its half-written new file
// among the machine's own files and the old file as it was (elsewhere as
// "killafter"); "full" fails it and every later one with TEXT as a full
// disk does (the first one too: ERROR_DISK_FULL); "ENOSPC" fails
// the call as a full disk does (ERROR_DISK_FULL), "EIO" as a failing device
// does (ERROR_WRITE_FAULT).  Taken out of the environment its children get.
enum class Fault { None, Fail, KillAfter, KillMid };

Fault FaultAt(std::u16string_view name) {
    static std::u16string text;
    static std::string what;
    // Parsed once, on the first call; later changes to the environment are not seen.
    static int count = [] {
        const char* v = std::getenv("QM_FAULT_AT");
        if (!v || !*v) return 0;
        std::string given = v;
        unsetenv("QM_FAULT_AT");
        // The last '=' separates WHAT, so TEXT may itself contain '='.
        const size_t equals = given.rfind('=');
        if (equals == std::string::npos) return 0;
        what = given.substr(equals + 1);
        given.resize(equals);
        const SeamPlace place = Seam_Place("QM_FAULT_AT", given);
        text = ToUpper(Widen(place.text));
        return place.count;
    }();
    static bool full = false;
    const bool matches = (count > 0 || full) && ToUpper(std::u16string(name)).find(text) != std::u16string::npos;
    // Once "full" has fired, every later matching call fails with ERROR_DISK_FULL, even though
    // count is spent.
    if (full && matches) {
        SetLastError(ERROR_DISK_FULL);
        return Fault::Fail;
    }
    // Only matching calls count down; every other call returns None.
    if (count <= 0 || !matches || --count != 0) return Fault::None;
    if (what == "killafter") return Fault::KillAfter;
    if (what == "killmid") return Fault::KillMid;
    full = what == "full";
    if (what == "kill") _exit(137);
    // "full" and "ENOSPC" give ERROR_DISK_FULL; "EIO" or any other unrecognized WHAT gives
    // ERROR_WRITE_FAULT.
    SetLastError(what == "ENOSPC" || full ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
    return Fault::Fail;
}
}  // namespace

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition, DWORD flags,
                   HANDLE) {
    // Only opens for writing pass through the fault seam.
    if (name && (access & GENERIC_WRITE)) {
        const Fault fault = FaultAt(name);
        if (fault == Fault::KillAfter || fault == Fault::KillMid) _exit(137);  // as a kill before a creation
        // FaultAt has already set the last error.
        if (fault == Fault::Fail) return INVALID_HANDLE_VALUE;
    }
    HANDLE h = OpenFileOrDevice(name, access, share, disposition, flags);
    // The inheritance flag is stored on the handle object.
    if (h != INVALID_HANDLE_VALUE && sa && sa->bInheritHandle)
        if (HandleObject* o = Handle_Lookup(h)) o->inheritable = true;
    if (h != INVALID_HANDLE_VALUE && (access & GENERIC_READ)) {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        // Only successful opens that ask for read access are counted.
        ++g_readOpens[ToUpper(std::u16string(name))];
    }
    // The kill point fires only after a successful open.
    if (h != INVALID_HANDLE_VALUE) KillAfterCreate(name, access);
    return h;
}

namespace {
HANDLE OpenFileOrDevice(LPCWSTR name, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
    // The null device: reads give end of file, writes vanish.
    if (name && (wcsicmp16(name, u"NUL") == 0 || wcsicmp16(name, u"\\\\.\\NUL") == 0)) {
        // The disposition must lie in the range CREATE_NEW through TRUNCATE_EXISTING; any value in
        // that range opens NUL, which reads as end of file and swallows writes.
        if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
        int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        auto* f = new FileObject;
        f->fd = fd;
        f->win = u"NUL";
        f->access = access;
        f->share = share;
        SetLastError(0);
        return Handle_Register(f);
    }
    if (name && wcsnicmp16(name, u"\\\\.\\pipe\\", 9) == 0) {
        PipeOpenFn open;
        {
            std::lock_guard<std::recursive_mutex> lock(g_mutex);
            open = g_pipeOpen;
        }
        if (!open) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        return open(name, access, flags);
    }
    // The prefix test is case-sensitive. An opener that returns false (not its kind of path) lets
    // the name fall through to ordinary path mapping below.
    if (name && (wcsncmp16(name, u"\\\\?\\", 4) == 0 || wcsncmp16(name, u"\\\\.\\", 4) == 0)) {
        DeviceOpenFn open;
        {
            std::lock_guard<std::recursive_mutex> lock(g_mutex);
            open = g_deviceOpen;
        }
        HANDLE device = INVALID_HANDLE_VALUE;
        if (open && open(name, access, share, disposition, &device)) return device;
    }
    std::string host;
    if (!Map(name, host)) return INVALID_HANDLE_VALUE;
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // Held through the checks and the handle's registration, so two concurrent opens cannot both
    // pass the share check.
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    struct stat st;
    bool exists = Exists(host, &st);
    // A folder cannot be opened as a file.
    if (exists && S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // Checked before disposition errors, so a missing folder gives ERROR_PATH_NOT_FOUND even for
    // CREATE_NEW.
    if (!IsDir(Parent(host))) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    bool write = access & (GENERIC_WRITE | GENERIC_ALL);
    bool read = access & (GENERIC_READ | GENERIC_ALL);
    if (disposition == CREATE_NEW && exists) {
        SetLastError(ERROR_FILE_EXISTS);
        return INVALID_HANDLE_VALUE;
    }
    if ((disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING) && !exists) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (disposition == TRUNCATE_EXISTING && !write) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // A stored read-only attribute blocks write access and the truncating dispositions on an
    // existing file.
    if (exists && (write || disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) &&
        (StoredAttrs(host) & FILE_ATTRIBUTE_READONLY)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // Only an existing file can conflict with handles already open.
    if (exists && ShareConflict(host, access, share)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    int oflags = O_CLOEXEC;
    oflags |= (read && write) ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    if (!read && !write) oflags |= O_RDONLY;
    switch (disposition) {
        case CREATE_NEW: oflags |= O_CREAT | O_EXCL; break;
        case CREATE_ALWAYS: oflags |= O_CREAT | O_TRUNC; break;
        case OPEN_ALWAYS: oflags |= O_CREAT; break;
        case TRUNCATE_EXISTING: oflags |= O_TRUNC; break;
        default: break;
    }
    // Truncation needs a writable descriptor: GENERIC_READ with CREATE_ALWAYS opens O_RDWR |
    // O_CREAT | O_TRUNC.
    if ((oflags & O_TRUNC) && !write) oflags = (oflags & ~(O_RDONLY | O_WRONLY | O_RDWR)) | O_RDWR;
    int fd = ::open(host.c_str(), oflags, 0644);
    if (fd < 0) {
        // EEXIST maps to ERROR_FILE_EXISTS, ENOENT to ERROR_PATH_NOT_FOUND, anything else to
        // ERROR_ACCESS_DENIED.
        SetLastError(errno == EEXIST ? ERROR_FILE_EXISTS : errno == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // A newly created file takes its READONLY, HIDDEN and SYSTEM bits from flags; the handle just
    // opened keeps its write access.
    if (!exists) SetStoredAttrs(host, flags & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    auto* f = new FileObject;
    f->fd = fd;
    f->host = host;
    f->win = name;
    f->access = access;
    f->share = share;
    f->deleteOnClose = flags & FILE_FLAG_DELETE_ON_CLOSE;
    HANDLE h = Handle_Register(f);
    // As on Windows, CREATE_ALWAYS or OPEN_ALWAYS on an existing file succeeds with
    // ERROR_ALREADY_EXISTS; other successes clear the last error.
    SetLastError((exists && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)) ? ERROR_ALREADY_EXISTS : 0);
    return h;
}

// The checks ReadFile and WriteFile share: the file behind h, a buffer when
// bytes are to move, and the access (GENERIC_READ or GENERIC_WRITE) the
// handle was opened with.  A handle of another kind (a pipe, a console)
// moves its bytes itself: it comes back in *other.  nullptr with the last
// error set when a check fails.
FileObject* FileForTransfer(HANDLE h, const void* buf, DWORD n, DWORD access, HandleObject** other) {
    HandleObject* obj = Handle_Lookup(h);
    auto* f = dynamic_cast<FileObject*>(obj);
    if (!f) {
        *other = obj;
        if (!obj) SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!buf && n) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A handle opened with GENERIC_ALL passes either check.
    if (!(f->access & (access | GENERIC_ALL))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return f;
}
}  // namespace

BOOL ReadFile(HANDLE h, LPVOID buf, DWORD n, LPDWORD got, LPOVERLAPPED) {
    // Zeroed first, so every failure reports 0 bytes.
    if (got) *got = 0;
    HandleObject* other = nullptr;
    FileObject* f = FileForTransfer(h, buf, n, GENERIC_READ, &other);
    if (other) return other->Read(buf, n, got);
    if (!f) return FALSE;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        const ReadRule& r = g_readRule;
        // The rule applies only to names ending in the suffix (case ignored) and to reads of at
        // least one byte.
        if (!r.suffix.empty() && n > 0 && f->win.size() >= r.suffix.size() &&
            EqualsNoCase(std::u16string_view(f->win).substr(f->win.size() - r.suffix.size()), r.suffix)) {
            const off_t at = ::lseek(f->fd, 0, SEEK_CUR);
            const unsigned long long from = static_cast<unsigned long long>(at);
            // Example: position 4000, n 200 and at 4100 fail, because 4000 <= 4100 < 4200.
            if (at >= 0 && from <= r.at && r.at < from + n) {
                SetLastError(r.error);
                return FALSE;
            }
        }
    }
    size_t total = 0;
    // Loops until n bytes are read or end of file, retrying on EINTR, so a short count means end
    // of file; end of file itself succeeds with 0.
    while (total < n) {
        ssize_t r = ::read(f->fd, static_cast<char*>(buf) + total, n - total);
        if (r < 0) {
            if (errno == EINTR) continue;
            SetLastError(ERROR_READ_FAULT);
            return FALSE;
        }
        if (r == 0) break;
        total += static_cast<size_t>(r);
    }
    if (got) *got = static_cast<DWORD>(total);
    return TRUE;
}

BOOL WriteFile(HANDLE h, LPCVOID buf, DWORD n, LPDWORD done, LPOVERLAPPED) {
    if (done) *done = 0;
    HandleObject* other = nullptr;
    FileObject* f = FileForTransfer(h, buf, n, GENERIC_WRITE, &other);
    if (other) return other->Write(buf, n, done);
    if (!f) return FALSE;
    // Every write passes through the fault seam; killafter and killmid on a write end the process
    // before the bytes go out.
    if (const Fault fault = FaultAt(f->win); fault == Fault::KillAfter || fault == Fault::KillMid) _exit(137);
    else if (fault == Fault::Fail) return FALSE;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        const WriteRule& r = g_writeRule;
        // Checked before any byte is written, so a failing write leaves the file unchanged.
        if (!r.suffix.empty() && f->win.size() >= r.suffix.size() &&
            EqualsNoCase(std::u16string_view(f->win).substr(f->win.size() - r.suffix.size()), r.suffix) &&
            f->written + n > r.afterBytes) {
            SetLastError(r.error);
            return FALSE;
        }
    }
    size_t total = 0;
    // Loops until every byte is written, retrying on EINTR.
    while (total < n) {
        ssize_t w = ::write(f->fd, static_cast<const char*>(buf) + total, n - total);
        if (w < 0) {
            if (errno == EINTR) continue;
            SetLastError(errno == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
            return FALSE;
        }
        total += static_cast<size_t>(w);
    }
    // Counts only completed writes; the write rule compares against this.
    f->written += total;
    if (done) *done = static_cast<DWORD>(total);
    return TRUE;
}

DWORD SetFilePointer(HANDLE h, LONG lo, PLONG hi, DWORD method) {
    auto* f = dynamic_cast<FileObject*>(Handle_Lookup(h));
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_SET_FILE_POINTER;
    }
    // With hi, the distance is the 64-bit value hi:lo; without it, lo alone, sign-extended, so lo
    // = -10 moves back 10 bytes.
    long long dist = hi ? (static_cast<long long>(*hi) << 32) | static_cast<DWORD>(lo) : lo;
    int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : -1;
    if (whence < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    off_t cur = ::lseek(f->fd, 0, SEEK_CUR);
    off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? cur : ::lseek(f->fd, 0, SEEK_END);
    // A seek before the start restores the position (SEEK_END moved it to the end) and fails with
    // ERROR_NEGATIVE_SEEK.
    if (base + dist < 0) {
        ::lseek(f->fd, cur, SEEK_SET);
        SetLastError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    off_t pos = ::lseek(f->fd, base + dist, SEEK_SET);
    if (hi) *hi = static_cast<LONG>(static_cast<unsigned long long>(pos) >> 32);
    // Cleared so a caller can tell a real position whose low half is 0xFFFFFFFF from
    // INVALID_SET_FILE_POINTER.
    SetLastError(0);
    return static_cast<DWORD>(pos);
}

BOOL SetEndOfFile(HANDLE h) {
    auto* f = dynamic_cast<FileObject*>(Handle_Lookup(h));
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    off_t pos = ::lseek(f->fd, 0, SEEK_CUR);
    // Cuts or extends the file to the current position.
    if (::ftruncate(f->fd, pos) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}

DWORD GetFileSize(HANDLE h, LPDWORD hi) {
    auto* f = dynamic_cast<FileObject*>(Handle_Lookup(h));
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0xFFFFFFFF;
    }
    struct stat st;
    ::fstat(f->fd, &st);
    if (hi) *hi = static_cast<DWORD>(static_cast<unsigned long long>(st.st_size) >> 32);
    // Cleared so a caller can tell a real low size of 0xFFFFFFFF from failure.
    SetLastError(0);
    return static_cast<DWORD>(st.st_size);
}

BOOL GetDiskFreeSpaceExW(LPCWSTR dir, PULARGE_INTEGER available, PULARGE_INTEGER total, PULARGE_INTEGER freeBytes) {
    // A null or empty path means ".", resolved against the current folder.
    std::u16string path = dir && *dir ? std::u16string(dir) : std::u16string(u".");
    std::u16string full;
    std::string host;
    // The normalized path must start with a drive letter and a colon.
    if (!NormalizeWinPath(path, full) || full.size() < 2 || full[1] != u':' || !Map(full.c_str(), host)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    if (!IsDir(host)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    const MachineSettings& s = Machine_Settings();
    if (s.diskFreeQueryFails) {
        SetLastError(ERROR_NOT_READY);
        return FALSE;
    }
    char letter = static_cast<char>(full[0] >= u'a' && full[0] <= u'z' ? full[0] - 32 : full[0]);
    auto it = s.freeBytes.find(letter);
    // Sizes come from the machine settings per upper-case drive letter, 64 GiB free by default;
    // the total is always 128 GiB more, so 10 GiB free reports a 138 GiB total.
    const ULONGLONG freeCount = it != s.freeBytes.end() ? it->second : 64ull << 30;
    if (available) available->QuadPart = freeCount;
    if (freeBytes) freeBytes->QuadPart = freeCount;
    if (total) total->QuadPart = freeCount + (128ull << 30);
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE h) {
    auto* f = dynamic_cast<FileObject*>(Handle_Lookup(h));
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    ::fsync(f->fd);
    return TRUE;
}

BOOL CloseHandle(HANDLE h) {
    // Closes handles of any kind, device and find handles included.
    if (!Handle_Close(h)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

namespace {
BOOL DeleteFileImpl(LPCWSTR name);
BOOL RemoveDirectoryImpl(LPCWSTR name);
}  // namespace

namespace {
// A deleting call on `name` through the fault seam.
BOOL WithFault(LPCWSTR name, BOOL (*call)(LPCWSTR)) {
    // A null name skips the seam. Fail returns FALSE without making the call; killafter and
    // killmid end the process after the call, whether it succeeded or not.
    const Fault fault = name ? FaultAt(name) : Fault::None;
    if (fault == Fault::Fail) return FALSE;
    const BOOL done = call(name);
    if (fault == Fault::KillAfter || fault == Fault::KillMid) _exit(137);
    return done;
}
}  // namespace

BOOL DeleteFileW(LPCWSTR name) { return WithFault(name, DeleteFileImpl); }

BOOL RemoveDirectoryW(LPCWSTR name) { return WithFault(name, RemoveDirectoryImpl); }

namespace {
BOOL DeleteFileImpl(LPCWSTR name) {
    std::string host;
    if (!Map(name, host)) return FALSE;
    FileInUseFn inUse = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        inUse = g_inUseCheck;
    }
    // Asked without the lock: the check may read the registry.
    const bool held = inUse && Exists(host) && inUse(name);
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    struct stat st;
    if (!Exists(host, &st)) {
        // ERROR_FILE_NOT_FOUND when the parent folder exists, ERROR_PATH_NOT_FOUND otherwise.
        SetLastError(MissingError(host));
        return FALSE;
    }
    // Checks run in this order: folder or read-only gives access denied, then an open handle
    // without delete sharing, then a loaded image, then the in-use hook asked earlier.
    if (S_ISDIR(st.st_mode) || (StoredAttrs(host) & FILE_ATTRIBUTE_READONLY)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (OpenWithoutDeleteShare(host)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    if (g_imageCheck && g_imageCheck(host)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (held) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    if (::unlink(host.c_str()) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // The file's attribute entry goes with it.
    DropStoredAttrs(host);
    KillAfterDelete(name);
    return TRUE;
}

BOOL MoveFileExImpl(LPCWSTR from, LPCWSTR to, DWORD flags);
}  // namespace

BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
    // The seam sees "from|to", so TEXT can match either path or the pair.
    const Fault fault = from && to ? FaultAt(std::u16string(from) + u"|" + to) : Fault::None;
    if (fault == Fault::Fail) return FALSE;
    const BOOL moved = MoveFileExImpl(from, to, flags);
    if (fault == Fault::KillAfter || fault == Fault::KillMid) _exit(137);
    return moved;
}

namespace {
BOOL MoveFileExImpl(LPCWSTR from, LPCWSTR to, DWORD flags) {
    std::string src;
    if (!Map(from, src)) return FALSE;
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (!Exists(src)) {
        SetLastError(MissingError(src));
        return FALSE;
    }
    // A delayed rename is only appended as a from-tab-to line, with no checks on the target; a
    // null target is written as an empty field.
    if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) {
        // Kept as the pending rename list a restart would carry out.
        std::ofstream out(Machine_Root() + "/pending-renames", std::ios::app);
        out << Narrow(from) << '\t' << (to ? Narrow(to) : std::string()) << '\n';
        return TRUE;
    }
    if (!to) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string dst;
    if (!Map(to, dst)) return FALSE;
    if (OpenWithoutDeleteShare(src)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    struct stat st;
    // Renaming a file onto its own host path is let through.
    if (Exists(dst, &st) && dst != src) {
        if (!(flags & MOVEFILE_REPLACE_EXISTING)) {
            SetLastError(ERROR_ALREADY_EXISTS);
            return FALSE;
        }
        // A folder, a read-only file or a file held open without delete sharing cannot be
        // replaced.
        if (S_ISDIR(st.st_mode) || (StoredAttrs(dst) & FILE_ATTRIBUTE_READONLY) || OpenWithoutDeleteShare(dst)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
    }
    if (!IsDir(Parent(dst))) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    // A plain host rename; any failure maps to ERROR_ACCESS_DENIED.
    if (::rename(src.c_str(), dst.c_str()) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // The stored attributes follow the file to its new path.
    DWORD a = StoredAttrs(src);
    DropStoredAttrs(src);
    SetStoredAttrs(dst, a);
    return TRUE;
}
}  // namespace

BOOL MoveFileW(LPCWSTR from, LPCWSTR to) { return MoveFileExW(from, to, MOVEFILE_COPY_ALLOWED); }

BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists) {
    std::string src, dst;
    // Both paths are mapped before the fault seam, so a bad path fails without counting as a
    // match.
    if (!Map(from, src) || !Map(to, dst)) return FALSE;
    const Fault fault = FaultAt(std::u16string(from) + u"|" + to);
    if (fault == Fault::Fail) return FALSE;
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    struct stat st;
    if (!Exists(src, &st)) {
        SetLastError(MissingError(src));
        return FALSE;
    }
    if (S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    struct stat dt;
    if (Exists(dst, &dt)) {
        if (failIfExists) {
            SetLastError(ERROR_FILE_EXISTS);
            return FALSE;
        }
        // With failIfExists false, the target must still be a writable, non-read-only file.
        if (S_ISDIR(dt.st_mode) || (StoredAttrs(dst) & FILE_ATTRIBUTE_READONLY)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        // A loaded module's file cannot be overwritten.
        if (ShareConflict(dst, GENERIC_WRITE, 0) || Module_FileInUse(dst)) {
            SetLastError(ERROR_SHARING_VIOLATION);
            return FALSE;
        }
    }
    if (!IsDir(Parent(dst))) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    // A new file is written in place (a kill leaves its part there, as on
    // Windows); one there is replaced whole, written beside it and moved
    // over it once closed: a copy that fails (a full disk) leaves no part of
    // a file and the old one as it was.
    // The new file of a replacing copy is made among the machine's own
    // files, not beside the file: a copy killed midway leaves nothing on the
    // machine's drives that Windows would not.
    const std::string copies = Machine_Root() + "/copies";
    // The folder for replacement copies is created on demand; its existence is not an error.
    if (Exists(dst)) ::mkdir(copies.c_str(), 0755);
    // Arms the host copy so the process ends midway through the bytes.
    if (fault == Fault::KillMid) HostFile_KillInNextCopy();  // killed inside the copy itself
    const bool copied = Exists(dst) ? HostFile_CopyReplacing(src, dst, true, nullptr, copies)
                                    : HostFile_CopyToNew(src, dst, true, nullptr);
    if (!copied) {
        SetLastError(errno == ENOSPC || errno == EDQUOT ? ERROR_DISK_FULL : ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // The copy takes the source's stored attributes, so copying a read-only file gives a read-only
    // copy.
    SetStoredAttrs(dst, StoredAttrs(src));
    if (fault == Fault::KillAfter || fault == Fault::KillMid) _exit(137);
    return TRUE;
}

BOOL CopyFileExW(LPCWSTR from, LPCWSTR to, LPPROGRESS_ROUTINE, LPVOID, LPBOOL cancel, DWORD flags) {
    BOOL result = FALSE;
    // A pre-set cancel flag aborts without copying; the progress routine is never called.
    if (cancel && *cancel) SetLastError(ERROR_REQUEST_ABORTED);
    else result = CopyFileW(from, to, (flags & COPY_FILE_FAIL_IF_EXISTS) ? TRUE : FALSE);
    // The copy's error is saved and set again after the call is recorded, so recording cannot
    // change what the caller sees.
    const DWORD error = GetLastError();
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        // Every call is recorded with its result, aborted ones included.
        g_copyExCalls.push_back({from ? from : u"", to ? to : u"", flags, result});
    }
    SetLastError(error);
    return result;
}

BOOL CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES) {
    std::string host;
    if (!Map(name, host)) return FALSE;
    const Fault fault = FaultAt(name);
    if (fault == Fault::Fail) return FALSE;
    // Anything already at the path, file or folder, gives ERROR_ALREADY_EXISTS; folders are not
    // created recursively.
    if (Exists(host)) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    if (!IsDir(Parent(host))) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    if (::mkdir(host.c_str(), 0755) != 0) {
        SetLastError(errno == EEXIST ? ERROR_ALREADY_EXISTS : ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (fault == Fault::KillAfter || fault == Fault::KillMid) _exit(137);
    return TRUE;
}

namespace {
BOOL RemoveDirectoryImpl(LPCWSTR name) {
    std::string host;
    if (!Map(name, host)) return FALSE;
    // Tested with lstat before following, so the link itself is removed, not its target.
    if (IsLink(host)) {
        // A folder link goes by itself; its target is left alone.
        struct stat target;
        // A link to a file is not a folder; a dangling link fails the existence test and is
        // removed.
        if (Exists(host, &target) && !S_ISDIR(target.st_mode)) {
            SetLastError(ERROR_DIRECTORY);
            return FALSE;
        }
        if (::unlink(host.c_str()) != 0) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        DropStoredAttrs(host);
        return TRUE;
    }
    struct stat st;
    if (!Exists(host, &st)) {
        SetLastError(MissingError(host));
        return FALSE;
    }
    if (!S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_DIRECTORY);
        return FALSE;
    }
    if (host.size() <= Machine_Root().size() + 9) {  // a drive's root
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (::rmdir(host.c_str()) != 0) {
        // A folder that still has entries gives ERROR_DIR_NOT_EMPTY.
        SetLastError(errno == ENOTEMPTY || errno == EEXIST ? ERROR_DIR_NOT_EMPTY : ERROR_ACCESS_DENIED);
        return FALSE;
    }
    DropStoredAttrs(host);
    return TRUE;
}
}  // namespace

BOOLEAN CreateSymbolicLinkW(LPCWSTR link, LPCWSTR target, DWORD flags) {
    std::string host, targetHost;
    if (!Map(link, host)) return FALSE;
    if (!target || !*target) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::u16string t = target;
    // A relative target is resolved against the link's folder: link C:\a\l with target x points at
    // C:\a\x.
    if (!(t.size() >= 2 && t[1] == ':') && t[0] != '\\' && t[0] != '/') {
        std::u16string linkWin;
        if (!NormalizeWinPath(link, linkWin)) {
            SetLastError(ERROR_INVALID_NAME);
            return FALSE;
        }
        t = linkWin.substr(0, linkWin.find_last_of(u'\\')) + u"\\" + t;
    }
    if (!Map(t.c_str(), targetHost)) return FALSE;
    struct stat l;
    // lstat, so even a dangling link at that path blocks creation.
    if (::lstat(host.c_str(), &l) == 0) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    if (!IsDir(Parent(host))) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    (void)flags;
    // The host link stores the mapped host path, so the host resolves it directly.
    if (::symlink(targetHost.c_str(), host.c_str()) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}

DWORD GetFileAttributesW(LPCWSTR name) {
    std::string host;
    // Failure returns INVALID_FILE_ATTRIBUTES with MissingError or the mapping error set.
    if (!Map(name, host)) return INVALID_FILE_ATTRIBUTES;
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    struct stat st;
    if (!Exists(host, &st)) {
        SetLastError(MissingError(host));
        return INVALID_FILE_ATTRIBUTES;
    }
    return AttributesOf(host, st);
}

BOOL GetFileAttributesExW(LPCWSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID information) {
    // Only the standard information level is supported.
    if (level != GetFileExInfoStandard || !information) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string host;
    if (!Map(name, host)) return FALSE;
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    struct stat st;
    if (!Exists(host, &st)) {
        SetLastError(MissingError(host));
        return FALSE;
    }
    WIN32_FIND_DATAW found;
    // An empty name; only the attribute, time and size fields are copied out.
    FillFindData(found, host, u"", st);
    auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(information);
    data->dwFileAttributes = found.dwFileAttributes;
    data->ftCreationTime = found.ftCreationTime;
    data->ftLastAccessTime = found.ftLastAccessTime;
    data->ftLastWriteTime = found.ftLastWriteTime;
    data->nFileSizeHigh = found.nFileSizeHigh;
    data->nFileSizeLow = found.nFileSizeLow;
    return TRUE;
}

BOOL SetFileAttributesW(LPCWSTR name, DWORD attrs) {
    std::string host;
    if (!Map(name, host)) return FALSE;
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (!Exists(host)) {
        SetLastError(MissingError(host));
        return FALSE;
    }
    // ChangeAttrs keeps only the storable bits, so FILE_ATTRIBUTE_NORMAL clears READONLY, HIDDEN
    // and SYSTEM.
    return SetStoredAttrs(host, attrs) ? TRUE : FALSE;
}

HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
    if (!pattern || !data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::u16string p = pattern;
    // Forward slashes become backslashes before the pattern is split.
    for (auto& c : p)
        if (c == '/') c = '\\';
    size_t k = p.find_last_of(u'\\');
    std::u16string folder = k == std::u16string::npos ? u"." : p.substr(0, k + 1);
    std::u16string mask = k == std::u16string::npos ? p : p.substr(k + 1);
    // A pattern ending in a separator has no mask and finds nothing.
    if (mask.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::string hostDir;
    DWORD err = 0;
    if (!MapPath(folder, hostDir, &err)) {
        // Only ERROR_INVALID_NAME passes through; any other mapping failure reads as
        // ERROR_PATH_NOT_FOUND.
        SetLastError(err == ERROR_INVALID_NAME ? ERROR_INVALID_NAME : ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (!IsDir(hostDir)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    auto* f = new FindObject;
    bool wild = mask.find_first_of(u"*?") != std::u16string::npos;
    // At a drive's root, the entries "." and ".." are not listed.
    bool driveRoot = hostDir.size() <= Machine_Root().size() + 9;
    if (wild && !driveRoot) {
        struct stat st;
        ::stat(hostDir.c_str(), &st);
        // The dot entries take the folder's own stat and come before every other match.
        for (const char16_t* dot : {u".", u".."}) {
            if (WildMatch(mask, 0, dot, 0)) {
                WIN32_FIND_DATAW d;
                FillFindData(d, hostDir, dot, st);
                f->entries.push_back(d);
            }
        }
    }
    if (DIR* d = ::opendir(hostDir.c_str())) {
        std::vector<std::pair<std::u16string, std::string>> names;
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n == "." || n == "..") continue;
            std::u16string wn = Widen(n);
            // A mask without wildcards is an exact, case-insensitive name match.
            if (wild ? WildMatch(mask, 0, wn, 0) : EqualsNoCase(wn, mask)) names.emplace_back(wn, n);
        }
        ::closedir(d);
        // Names are sorted by their upper-case form.
        std::sort(names.begin(), names.end(), [](auto& a, auto& b) { return ToUpper(a.first) < ToUpper(b.first); });
        for (auto& [wn, n] : names) {
            struct stat st;
            std::string full = hostDir + "/" + n;
            // An entry whose stat fails, such as a dangling link, is left out.
            if (::stat(full.c_str(), &st) != 0) continue;
            WIN32_FIND_DATAW fd;
            FillFindData(fd, full, wn, st);
            f->entries.push_back(fd);
        }
    }
    // With no match, the object is freed and no handle is made.
    if (f->entries.empty()) {
        delete f;
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    *data = f->entries[0];
    // The first entry is returned now; FindNextFileW goes on from the second.
    f->next = 1;
    return Handle_Register(f);
}

BOOL FindNextFileW(HANDLE h, LPWIN32_FIND_DATAW data) {
    auto* f = dynamic_cast<FindObject*>(Handle_Lookup(h));
    if (!f || !data) {
        SetLastError(f ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Past the last entry, each call fails with ERROR_NO_MORE_FILES.
    if (f->next >= f->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *data = f->entries[f->next++];
    return TRUE;
}

BOOL FindClose(HANDLE h) {
    // Only find handles are accepted.
    if (!dynamic_cast<FindObject*>(Handle_Lookup(h))) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return CloseHandle(h);
}

DWORD GetTempPathW(DWORD n, LPWSTR buf) {
    WCHAR temp[MAX_PATH];
    DWORD len = GetEnvironmentVariableW(u"TEMP", temp, MAX_PATH);
    // TEMP is used when it fits in MAX_PATH; otherwise the known temp folder is used. A trailing
    // backslash is added when missing.
    std::u16string t = (len > 0 && len < MAX_PATH) ? std::u16string(temp) : KnownFolder_Temp();
    if (t.empty() || t.back() != '\\') t += u"\\";
    if (!buf || n <= t.size()) return static_cast<DWORD>(t.size() + 1);
    std::memcpy(buf, t.c_str(), (t.size() + 1) * sizeof(WCHAR));
    return static_cast<DWORD>(t.size());
}

UINT GetTempFileNameW(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR out) {
    if (!path || !out) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string hostDir;
    DWORD err = 0;
    if (!MapPath(path, hostDir, &err) || !IsDir(hostDir)) {
        SetLastError(ERROR_DIRECTORY);
        return 0;
    }
    std::u16string base = path;
    if (base.empty() || (base.back() != '\\' && base.back() != '/')) base += u"\\";
    // Up to three prefix characters, then the number in hex, then .tmp: C:\T, abcd and 0x1A give
    // C:\T\abc1A.tmp.
    std::u16string pre = prefix ? std::u16string(prefix).substr(0, 3) : u"";
    auto make = [&](UINT n) { return base + pre + Format(u"%X", n) + u".tmp"; };
    if (unique) {
        // A nonzero unique only builds the name from its low 16 bits; no file is created or
        // checked.
        std::u16string name = make(unique & 0xFFFF);
        if (name.size() >= MAX_PATH) {
            SetLastError(ERROR_BUFFER_OVERFLOW);
            return 0;
        }
        std::memcpy(out, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
        return unique & 0xFFFF;
    }
    // Starts at a value mixed from the tick count and the process id, then tries every 16-bit
    // number; 0 becomes 1.
    UINT start = (GetTickCount() ^ GetCurrentProcessId()) & 0xFFFF;
    for (UINT i = 0; i < 0x10000; ++i) {
        UINT n = ((start + i) & 0xFFFF) ? ((start + i) & 0xFFFF) : 1;
        std::u16string name = make(n);
        if (name.size() >= MAX_PATH) {
            SetLastError(ERROR_BUFFER_OVERFLOW);
            return 0;
        }
        // CREATE_NEW reserves the name by creating an empty file; this open goes through the write
        // fault seam like any other.
        HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            std::memcpy(out, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
            return n;
        }
        // Any failure other than an existing file stops the search.
        if (GetLastError() != ERROR_FILE_EXISTS) return 0;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

DWORD GetCurrentDirectoryW(DWORD n, LPWSTR buf) {
    // Reads the current folder kept in the machine settings, with the same buffer convention as
    // GetTempPathW.
    std::u16string cwd = Widen(Machine_Settings().currentDir);
    if (!buf || n <= cwd.size()) return static_cast<DWORD>(cwd.size() + 1);
    std::memcpy(buf, cwd.c_str(), (cwd.size() + 1) * sizeof(WCHAR));
    return static_cast<DWORD>(cwd.size());
}

BOOL SetCurrentDirectoryW(LPCWSTR name) {
    std::string host;
    if (!Map(name, host)) return FALSE;
    if (!IsDir(host)) {
        // A path that exists but is not a folder gives ERROR_DIRECTORY; a missing one gives
        // ERROR_FILE_NOT_FOUND.
        SetLastError(Exists(host) ? ERROR_DIRECTORY : ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    std::u16string norm;
    NormalizeWinPath(name, norm);
    // Stored normalized, as GetCurrentDirectoryW returns it.
    Machine_Settings().currentDir = Narrow(norm);
    return TRUE;
}

DWORD GetFullPathNameW(LPCWSTR name, DWORD n, LPWSTR buf, LPWSTR* filePart) {
    std::u16string norm;
    DWORD err = 0;
    if (!name || !Internal_Normalize(name, norm, &err)) {
        SetLastError(name ? err : ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!buf || n <= norm.size()) return static_cast<DWORD>(norm.size() + 1);
    std::memcpy(buf, norm.c_str(), (norm.size() + 1) * sizeof(WCHAR));
    if (filePart) {
        // filePart points into buf after the last backslash (b.txt for C:\a\b.txt); a path ending
        // in a backslash gives nullptr.
        size_t k = norm.find_last_of(u'\\');
        *filePart = (k != std::u16string::npos && k + 1 < norm.size()) ? buf + k + 1 : nullptr;
    }
    return static_cast<DWORD>(norm.size());
}

}  // extern "C"
