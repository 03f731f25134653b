#include "hostfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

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

bool HostFile_CopyReplacing(const std::string& src, const std::string& dst, bool keepTime, std::string* why) {
    auto fail = [&](const std::string& what) {
        if (why) *why = what + ": " + std::strerror(errno);
        return false;
    };
    int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return fail("cannot read " + src);
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        CloseKeepingErrno(in);
        return fail("cannot read " + src);
    }
    // A name of this process's own, new: a file of that name already there
    // (a person's, or one a killed run left) is never written into.
    std::string tmp;
    int out = -1;
    for (int n = 0; n < 100 && out < 0; ++n) {
        tmp = dst + ".new" + std::to_string(::getpid()) + (n ? "." + std::to_string(n) : "");
        out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
        if (out < 0 && errno != EEXIST) break;
    }
    if (out < 0) {
        CloseKeepingErrno(in);
        return fail("cannot copy " + src + " to " + dst);
    }
    // Drops the new file: what failed, with errno as the failure left it.
    auto abandon = [&](const std::string& what) {
        const int e = errno;
        if (in >= 0) ::close(in);
        if (out >= 0) ::close(out);
        ::unlink(tmp.c_str());
        errno = e;
        return fail(what);
    };
    bool readFailed = false;
    if (!HostFile_CopyAll(in, out, &readFailed))
        return abandon(readFailed ? "cannot read " + src : "cannot copy " + src + " to " + dst);
    ::close(in);
    in = -1;
    const int closed = ::close(out);  // a file system may report a failed write only here
    out = -1;
    if (closed != 0) return abandon("cannot copy " + src + " to " + dst);
    if (keepTime) {
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ::utimensat(AT_FDCWD, tmp.c_str(), times, 0);
    }
    if (std::rename(tmp.c_str(), dst.c_str()) != 0) {
        const int e = errno;
        ::unlink(tmp.c_str());
        errno = e;
        return fail("cannot replace " + dst);
    }
    return true;
}

}  // namespace winsim
