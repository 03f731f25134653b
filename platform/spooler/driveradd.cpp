// The note of a driver addition under way, and its undo when the process
// that wrote it ended before the call did (see Spooler_BeginDriverAdd).
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "../base/text.h"
#include "../base/winerror.h"
#include "../bcrypt/bcrypt.h"
#include "../files/files.h"
#include "../files/hostfile.h"
#include "../kernel/kernel.h"
#include "../machine/internal.h"
#include "../machine/machine.h"
#include "../registry/internal.h"
#include "internal.h"

namespace winsim {
namespace {

// The driver additions under way, one note per process:
// <root>/spool/driver-adds/<pid>-<start>, <start> the process's start time
// (its ticks since the boot), so that a process id given to a later process
// does not keep an ended one's note.  A line per file the call places new
// (UTF-8): "<size>:<SHA-256 of the bytes it copies> <target>|<source>", each
// a full machine path ('|' is in no file name).
std::string DriverAddsFolder() { return Machine_Root() + "/spool/driver-adds"; }

// The longest note and note line this spooler writes: a line holds two
// machine paths within the driver folders' limits (MAX_PATH each, in UTF-8)
// and an identity; a call places a few files.
constexpr size_t kLongestLine = 2 * 260 * 3 + 80;
constexpr size_t kLongestNote = 256 * kLongestLine;

// The start time of process `pid` as /proc gives it (field 22 of its stat
// line); "" when it cannot be read, with *ended telling a process that is
// gone or a zombie (its work over) from one whose line cannot be read.
std::string StartOf(long pid, bool* ended) {
    *ended = false;
    std::string stat;
    if (!HostFile_Read("/proc/" + std::to_string(pid) + "/stat", stat)) {
        *ended = errno == ENOENT || errno == ESRCH;
        return "";
    }
    // "<pid> (<name>) <state> <ppid> ...": the name may hold anything, so
    // the fields are counted after its last ')'.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return "";
    std::vector<std::string> fields;
    size_t at = close + 1;
    while (fields.size() < 20) {
        at = stat.find_first_not_of(' ', at);
        if (at == std::string::npos) break;
        const size_t end = stat.find(' ', at);
        fields.push_back(stat.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end;
    }
    if (fields.size() < 20) return "";
    if (fields[0] == "Z" || fields[0] == "X") *ended = true;
    return fields[19];  // field 22: fields[0] is field 3
}

// This process's start ("0" when it cannot be read), read once per process
// (a forked child reads its own).
std::string OwnStart() {
    static thread_local long pid = 0;
    static thread_local std::string start;
    if (pid != ::getpid()) {
        pid = ::getpid();
        bool ended = false;
        start = StartOf(pid, &ended);
        if (start.empty()) start = "0";
    }
    return start;
}

std::string OwnNote() { return DriverAddsFolder() + "/" + std::to_string(::getpid()) + "-" + OwnStart(); }

// Whether the note's process has ended: it is gone, a zombie, or its id now
// belongs to a process started at another time.  A process whose start
// cannot be read is taken as running (its note waits).
bool NoteProcessEnded(long pid, const std::string& start) {
    bool ended = false;
    const std::string now = StartOf(pid, &ended);
    if (ended) return true;
    if (now.empty()) return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
    return start != "0" && now != start;
}

// Opens a regular file to read, never through a link, never waiting (a FIFO
// is refused at once): -1 otherwise.  *st is its state.
int OpenRegular(const std::string& host, struct stat* st) {
    const int fd = ::open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// "<size>:<SHA-256 hex>" of the open file's bytes from its start, through
// the system's hashing; "" when they cannot be read or hashed.
std::string IdentityOf(int fd) {
    BCRYPT_ALG_HANDLE alg = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return "";
    BCRYPT_HASH_HANDLE hash = nullptr;
    std::string out;
    if (BCRYPT_SUCCESS(BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0))) {
        bool ok = ::lseek(fd, 0, SEEK_SET) == 0;
        unsigned long long size = 0;
        unsigned char buf[16384];
        while (ok) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            size += static_cast<unsigned long long>(n);
            ok = BCRYPT_SUCCESS(BCryptHashData(hash, buf, static_cast<ULONG>(n), 0));
        }
        unsigned char digest[32];
        if (ok && BCRYPT_SUCCESS(BCryptFinishHash(hash, digest, sizeof digest, 0))) {
            out = std::to_string(size) + ":";
            char hex[3];
            for (unsigned char c : digest) {
                std::snprintf(hex, sizeof hex, "%02x", c);
                out += hex;
            }
        }
        BCryptDestroyHash(hash);
    }
    BCryptCloseAlgorithmProvider(alg, 0);
    return out;
}

std::string IdentityOf(const std::u16string& winPath) {
    std::string host;
    struct stat st {};
    const int fd = MapPath(winPath, host, nullptr) ? OpenRegular(host, &st) : -1;
    if (fd < 0) return "";
    const std::string id = IdentityOf(fd);
    ::close(fd);
    return id;
}

bool IsIdentity(const std::string& id) {
    const size_t colon = id.find(':');
    if (colon == 0 || colon == std::string::npos || colon > 20 || id.size() != colon + 65) return false;
    for (size_t i = 0; i < id.size(); ++i)
        if (i != colon && !(i < colon ? (id[i] >= '0' && id[i] <= '9')
                                      : ((id[i] >= '0' && id[i] <= '9') || (id[i] >= 'a' && id[i] <= 'f'))))
            return false;
    return true;
}

// Whether `path` is a whole path of a file in a version folder of the
// spooler's driver folders, where AddPrinterDriverW places files.
bool InVersionFolder(const std::u16string& path) {
    for (const char16_t* env : {u"Windows x64", u"Windows NT x86"}) {
        const std::u16string folder =
            KnownFolder_System() + u"\\spool\\drivers\\" + Spooler_EnvironmentFolder(env) + u"\\3\\";
        if (path.size() <= folder.size() || !EqualsNoCase(path.substr(0, folder.size()), folder)) continue;
        const std::u16string name = path.substr(folder.size());
        if (name == u"." || name == u"..") return false;
        for (const char16_t c : name)
            if (c < 32 || std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos) return false;
        return true;
    }
    return false;
}

// Whether the open target (of `size` bytes) holds the start of the source's
// bytes, the source still showing the identity the add copied: a copy cut
// short by its process's end.  An empty file shows nothing.
bool IsCutCopy(int target, off_t size, const std::u16string& source, const std::string& id) {
    std::string host;
    struct stat st {};
    const int in = size > 0 && MapPath(source, host, nullptr) ? OpenRegular(host, &st) : -1;
    if (in < 0) return false;
    bool cut = size < st.st_size && IdentityOf(in) == id && ::lseek(in, 0, SEEK_SET) == 0 &&
               ::lseek(target, 0, SEEK_SET) == 0;
    char a[16384], b[16384];
    for (off_t left = size; cut && left > 0;) {
        const size_t want = static_cast<size_t>(std::min<off_t>(left, sizeof a));
        cut = ::pread(target, a, want, size - left) == static_cast<ssize_t>(want) &&
              ::pread(in, b, want, size - left) == static_cast<ssize_t>(want) && std::memcmp(a, b, want) == 0;
        left -= static_cast<off_t>(want);
    }
    ::close(in);
    return cut;
}

enum class Undo { Done, Kept, Again };

// Undoes one noted file: deleted when its bytes are those the add copied
// (whole, or the start of them when the copy was cut short); another
// program's file at the name is kept.  Again: it could not be told or
// deleted now.
Undo UndoFile(const std::string& id, const std::u16string& target, const std::u16string& source) {
    std::string host;
    if (!MapPath(target, host, nullptr)) return Undo::Kept;
    struct stat st {};
    const int fd = OpenRegular(host, &st);
    if (fd < 0) {
        struct stat there {};
        return ::lstat(host.c_str(), &there) != 0 && (errno == ENOENT || errno == ENOTDIR) ? Undo::Done : Undo::Kept;
    }
    const std::string shown = IdentityOf(fd);
    const bool ours = !shown.empty() && (shown == id || IsCutCopy(fd, st.st_size, source, id));
    ::close(fd);
    if (shown.empty()) return Undo::Again;
    if (!ours) return Undo::Kept;
    // The very file that was read, not one put at its name meanwhile.
    struct stat now {};
    if (::lstat(host.c_str(), &now) != 0 || now.st_ino != st.st_ino || now.st_dev != st.st_dev) return Undo::Again;
    if (DeleteFileW(target.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND)
        return Undo::Done;
    return Undo::Again;
}

// A note's lines, read from a regular file of bounded length (a line longer
// than any this spooler writes is left out); false when the file is none
// this spooler wrote (its lines then are never acted on).
bool ReadNote(const std::string& file, std::vector<std::string>& lines) {
    struct stat st {};
    const int fd = OpenRegular(file, &st);
    if (fd < 0) return false;
    std::string text(kLongestNote + 1, '\0');
    size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    if (got > kLongestNote || (got > 0 && text[got - 1] != '\n')) return false;
    text.resize(got);
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        if (end - at <= kLongestLine) lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return true;
}

// A note's name: "<pid>-<start>", both decimal.
bool NoteName(const char* name, long* pid, std::string* start) {
    const std::string n = name;
    const size_t dash = n.find('-');
    if (dash == 0 || dash == std::string::npos || dash > 10 || n.size() - dash - 1 == 0 || n.size() - dash - 1 > 20 ||
        n.find_first_not_of("0123456789-") != std::string::npos || n.find('-', dash + 1) != std::string::npos)
        return false;
    *pid = std::strtol(n.c_str(), nullptr, 10);
    *start = n.substr(dash + 1);
    return *pid > 0;
}

// The files every registered driver of both environments names.
std::set<std::u16string> RegisteredDriverFiles() {
    std::set<std::u16string> named;
    for (const char16_t* env : {u"Windows x64", u"Windows NT x86"})
        for (const std::u16string& d : SubKeys(DriversKey(env)))
            for (const std::u16string& f : Spooler_DriverFiles(DriversKey(env) + u"\\" + d)) named.insert(f);
    return named;
}

}  // namespace

void Spooler_UndoCutDriverAdds() {
    static thread_local bool undoing = false;
    if (undoing) return;
    DIR* dir = ::opendir(DriverAddsFolder().c_str());
    if (!dir) return;
    undoing = true;
    std::vector<std::string> ended;
    while (const dirent* e = ::readdir(dir)) {
        long pid = 0;
        std::string start;
        if (NoteName(e->d_name, &pid, &start) && NoteProcessEnded(pid, start)) ended.push_back(e->d_name);
    }
    ::closedir(dir);
    const std::set<std::u16string> named = ended.empty() ? std::set<std::u16string>{} : RegisteredDriverFiles();
    for (const std::string& name : ended) {
        const std::string file = DriverAddsFolder() + "/" + name;
        std::vector<std::string> lines;
        if (!ReadNote(file, lines)) continue;
        bool whole = true;
        SystemRights rights;
        for (const std::string& line : lines) {
            // "<identity> <target>|<source>": a line of any other shape, or
            // naming a file outside the version folders, is acted on never.
            const size_t space = line.find(' '), bar = line.find('|');
            if (space == std::string::npos || bar == std::string::npos || bar < space ||
                line.find('\0') != std::string::npos)
                continue;
            const std::string id = line.substr(0, space);
            const std::u16string target = Widen(line.substr(space + 1, bar - space - 1));
            const std::u16string source = Widen(line.substr(bar + 1));
            if (!IsIdentity(id) || Narrow(target) != line.substr(space + 1, bar - space - 1) || !InVersionFolder(target) ||
                named.count(ToUpper(target.substr(target.rfind(u'\\') + 1))))
                continue;
            if (UndoFile(id, target, source) == Undo::Again) whole = false;
        }
        if (whole) ::unlink(file.c_str());
    }
    undoing = false;
}

bool Spooler_BeginDriverAdd(const std::vector<std::pair<std::u16string, std::u16string>>& copies) {
    if (copies.empty()) return true;
    std::string text;
    for (const auto& [source, target] : copies) {
        // A source that cannot be read fails the call as its copy would.
        errno = 0;
        const std::string id = IdentityOf(source);
        if (id.empty()) {
            SetLastError(errno ? ERROR_FILE_NOT_FOUND : ERROR_NOT_ENOUGH_MEMORY);
            return false;
        }
        text += id + " " + Narrow(target) + "|" + Narrow(source) + "\n";
    }
    ::mkdir(DriverAddsFolder().c_str(), 0755);
    if (WriteFileAtomically(OwnNote(), text)) return true;
    SetLastError(errno == ENOSPC || errno == EDQUOT ? ERROR_DISK_FULL : ERROR_ACCESS_DENIED);
    return false;
}

void Spooler_EndDriverAdd() { ::unlink(OwnNote().c_str()); }

}  // namespace winsim
