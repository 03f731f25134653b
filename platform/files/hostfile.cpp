#include "hostfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "../kernel/pause_point.h"

namespace winsim {

namespace {

// Closes fd keeping the errno of the failure that came before.
void CloseKeepingErrno(int fd) {
    const int e = errno;
    ::close(fd);
    errno = e;
}

}  // namespace

bool HostFile_ReadFrom(int fd, std::string& out) {
    out.clear();
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) out.append(buf, static_cast<size_t>(n));
        else if (n == 0) return true;
        else if (errno != EINTR) return false;
    }
}

bool HostFile_Read(const std::string& path, std::string& out) {
    out.clear();
    int fd;
    do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    const bool ok = HostFile_ReadFrom(fd, out);
    CloseKeepingErrno(fd);
    return ok;
}

bool HostFile_WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {  // nothing written and no reason given: the disk takes no more
            errno = ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool HostFile_CopyAll(int in, int out, bool* readFailed) {
    if (readFailed) *readFailed = false;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (readFailed) *readFailed = true;
            return false;
        }
        if (n == 0) return true;
        if (!HostFile_WriteAll(out, buf, static_cast<size_t>(n))) return false;
    }
}

namespace {

// Armed by HostFile_KillInNextCopy.
std::atomic<bool> g_killInCopy{false};

// Copies the open `in` (whose state is `st`) into the new file `path`, made
// here exclusively (a file there is never written into: false with EEXIST),
// closed, with src's times when asked.  On a failure after it was made the
// file is removed, errno is the failure's, and *what says which step failed
// (naming the copy `dst`).
bool CopyIntoNewFile(int in, const struct stat& st, const std::string& src, const std::string& path,
                     const std::string& dst, bool keepTime, std::string* what) {
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0) return false;
    if (g_killInCopy.exchange(false)) {
        // A copy killed midway, as the tests ask: half of the bytes written.
        char buf[65536];
        for (off_t left = st.st_size / 2; left > 0;) {
            const ssize_t n = ::read(in, buf, static_cast<size_t>(std::min<off_t>(left, sizeof buf)));
            if (n <= 0 || !HostFile_WriteAll(out, buf, static_cast<size_t>(n))) break;
            left -= n;
        }
        _exit(137);
    }
    bool readFailed = false;
    bool ok = HostFile_CopyAll(in, out, &readFailed);
    int e = errno;
    if (::close(out) != 0 && ok) {  // a file system may report a failed write only here
        ok = false;
        e = errno;
    }
    if (!ok) {
        ::unlink(path.c_str());
        errno = e;
        *what = readFailed ? "cannot read " + src : "cannot copy " + src + " to " + dst;
        return false;
    }
    if (keepTime) {
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
    return true;
}

// False, with *why (when given) saying what failed and the system's reason.
bool Failed(std::string* why, const std::string& what) {
    if (why) *why = what + ": " + std::strerror(errno);
    return false;
}

// Opens src for a copy: its descriptor and state, or -1 with errno set.
int OpenSource(const std::string& src, struct stat& st) {
    const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return -1;
    if (::fstat(in, &st) != 0) {
        CloseKeepingErrno(in);
        return -1;
    }
    return in;
}

}  // namespace

void HostFile_KillInNextCopy() { g_killInCopy = true; }

bool HostFile_CopyReplacing(const std::string& src, const std::string& dst, bool keepTime, std::string* why,
                            const std::string& tempFolder) {
    auto fail = [why](const std::string& what) { return Failed(why, what); };
    struct stat st {};
    const int in = OpenSource(src, st);
    if (in < 0) return fail("cannot read " + src);
    // A name of this process's own, new: a file of that name already there
    // (a person's, or one a killed run left) is never written into.
    std::string tmp, what;
    bool copied = false;
    for (int n = 0; n < 100; ++n) {
        tmp = (tempFolder.empty() ? dst + ".new" : tempFolder + "/copy") + std::to_string(::getpid()) +
              (n ? "." + std::to_string(n) : "");
        what.clear();
        copied = CopyIntoNewFile(in, st, src, tmp, dst, keepTime, &what);
        if (copied || errno != EEXIST || !what.empty()) break;
    }
    CloseKeepingErrno(in);
    if (!copied) return fail(what.empty() ? "cannot copy " + src + " to " + dst : what);
    if (std::rename(tmp.c_str(), dst.c_str()) != 0) {
        const int e = errno;
        ::unlink(tmp.c_str());
        errno = e;
        return fail("cannot replace " + dst);
    }
    return true;
}

bool HostFile_CopyToNew(const std::string& src, const std::string& dst, bool keepTime, std::string* why) {
    auto fail = [why](const std::string& what) { return Failed(why, what); };
    struct stat st {};
    const int in = OpenSource(src, st);
    if (in < 0) return fail("cannot read " + src);
    std::string what;
    const bool copied = CopyIntoNewFile(in, st, src, dst, dst, keepTime, &what);
    CloseKeepingErrno(in);
    return copied || fail(what.empty() ? "cannot copy " + src + " to " + dst : what);
}

bool HostFile_WriteNew(const std::string& path, const std::string& data, const char* point) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int fd = ::open(folder.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0644);
    const bool unnamed = fd >= 0;
    std::string tmp;
    if (!unnamed) {
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
        tmp = path + ".new" + std::to_string(::getpid());
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) return false;
    }
    auto fail = [&] {
        const int e = errno;
        ::close(fd);
        if (!unnamed) ::unlink(tmp.c_str());
        errno = e;
        return false;
    };
    // A write the disk refuses (full) leaves nothing: the unnamed file goes
    // with its descriptor.
    if (!HostFile_WriteAll(fd, data.data(), data.size()) || ::fsync(fd) != 0) return fail();
    if (point) PausePoint(point);
    if (unnamed) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) return fail();
        return ::close(fd) == 0;
    }
    if (::close(fd) != 0) {
        const int e = errno;
        ::unlink(tmp.c_str());
        errno = e;
        return false;
    }
    const bool linked = ::link(tmp.c_str(), path.c_str()) == 0;
    const int e = errno;
    ::unlink(tmp.c_str());
    errno = e;
    return linked;
}

}  // namespace winsim
