/*
 * Implements anonymous pipes and the standard handles on top of host descriptors wrapped in
 * PipeEnd. CreatePipe makes two owned ends of one host pipe. GetStdHandle keeps one unowned
 * PipeEnd for each of descriptors 0 to 2 in g_std, under g_stdMutex, and makes it again once its
 * handle has been closed. PeekNamedPipe drains waiting bytes into the end's `peeked` buffer under
 * its mutex, and Read serves that buffer before the descriptor, so peeked bytes are never lost.
 * Every write goes through WriteAll.
 */
#include "anonymous.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "../files/files.h"
#include "../kernel/kernel.h"

using namespace winsim;

namespace {

// Writes every byte to a descriptor; a reader that has gone is ERROR_NO_DATA
// (the process is not stopped by the host's broken-pipe signal).
BOOL WriteAll(int fd, const void* data, DWORD n, LPDWORD done) {
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGPIPE);
    // With SIGPIPE blocked for this thread, a write to a pipe with no reader fails with EPIPE and
    // does not end the process.
    pthread_sigmask(SIG_BLOCK, &block, &old);
    size_t total = 0;
    DWORD error = 0;
    // write may take only part of the bytes, so the loop continues from `total` until all n are
    // written.
    while (total < n) {
        ssize_t w = ::write(fd, static_cast<const char*>(data) + total, n - total);
        if (w < 0) {
            if (errno == EINTR) continue;
            error = errno == EPIPE ? ERROR_NO_DATA : ERROR_WRITE_FAULT;
            break;
        }
        total += static_cast<size_t>(w);
    }
    if (error == ERROR_NO_DATA) {
        // Take the signal this thread raised before unblocking it.
        timespec zero{};
        // A zero timeout only consumes the SIGPIPE left pending by the failed write, so restoring
        // the mask below does not deliver it.
        sigtimedwait(&block, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    // Even on failure, `done` reports how many bytes went out before the error.
    if (done) *done = static_cast<DWORD>(total);
    if (error) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

// One end of a pipe, or a standard stream of the process.  Bytes a peek took
// from the host pipe wait in `peeked` for the next read.
struct PipeEnd : HandleObject {
    int fd = -1;
    bool owned = true;  // standard streams stay open when their handle closes
    // Set only on a pipe's read end, so that Write refuses it.
    bool reader = false;
    std::mutex m;
    std::string peeked;
    ~PipeEnd() override {
        if (owned && fd >= 0) ::close(fd);
    }
    const char* Kind() const override { return owned ? "anonymous pipe" : "standard stream"; }
    int HostFd() const override { return fd; }

    BOOL Read(LPVOID buf, DWORD n, LPDWORD got) override {
        if (!buf && n) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        {
            std::lock_guard<std::mutex> lock(m);
            // Buffered bytes are returned alone, without touching the descriptor. For example, 3
            // peeked bytes and n = 10 give *got = 3.
            if (!peeked.empty()) {
                DWORD take = static_cast<DWORD>(std::min<size_t>(n, peeked.size()));
                std::memcpy(buf, peeked.data(), take);
                peeked.erase(0, take);
                if (got) *got = take;
                return TRUE;
            }
        }
        // A zero-length read succeeds without a host read.
        if (n == 0) return TRUE;
        for (;;) {
            ssize_t r = ::read(fd, buf, n);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) {
                // EBADF means the descriptor was not opened for reading, for example a write-only
                // standard stream, and it maps to access denied.
                SetLastError(errno == EBADF ? ERROR_ACCESS_DENIED : ERROR_READ_FAULT);
                return FALSE;
            }
            if (r == 0) {
                // A pipe whose writers are gone; a plain stream at its end
                // reads nothing, as a file does.
                if (owned) {
                    SetLastError(ERROR_BROKEN_PIPE);
                    return FALSE;
                }
                return TRUE;
            }
            if (got) *got = static_cast<DWORD>(r);
            return TRUE;
        }
    }
    BOOL Write(LPCVOID buf, DWORD n, LPDWORD done) override {
        if (!buf && n) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // Only an owned read end is refused. A standard stream is passed to the host, which
        // reports its own errors.
        if (owned && reader) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        return WriteAll(fd, buf, n, done);
    }
};

// Guards g_std, which is indexed by host descriptor 0, 1 or 2.
std::mutex g_stdMutex;
HANDLE g_std[3] = {};

}  // namespace

extern "C" {

BOOL CreatePipe(PHANDLE readEnd, PHANDLE writeEnd, LPSECURITY_ATTRIBUTES sa, DWORD size) {
    if (!readEnd || !writeEnd) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int fds[2];
    // O_CLOEXEC keeps host descriptors from leaking through exec. Inheritance follows the
    // `inheritable` flag instead.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return FALSE;
    }
    // A requested size is raised to at least 4096. For example, 100 becomes 4096, while 0 keeps
    // the host default. A failure of fcntl is ignored.
    if (size > 0) ::fcntl(fds[1], F_SETPIPE_SZ, static_cast<int>(size < 4096 ? 4096 : size));
    // Both ends take the same inherit flag from the security attributes.
    const bool inherit = sa && sa->bInheritHandle;
    auto* r = new PipeEnd;
    r->fd = fds[0];
    r->reader = true;
    r->inheritable = inherit;
    auto* w = new PipeEnd;
    w->fd = fds[1];
    w->inheritable = inherit;
    *readEnd = Handle_Register(r);
    *writeEnd = Handle_Register(w);
    return TRUE;
}

HANDLE GetStdHandle(DWORD which) {
    int fd;
    switch (which) {
        case STD_INPUT_HANDLE: fd = 0; break;
        case STD_OUTPUT_HANDLE: fd = 1; break;
        case STD_ERROR_HANDLE: fd = 2; break;
        default: SetLastError(ERROR_INVALID_HANDLE); return INVALID_HANDLE_VALUE;
    }
    // A closed descriptor gives NULL without setting a last error.
    if (::fcntl(fd, F_GETFD) < 0) return nullptr;
    std::lock_guard<std::mutex> lock(g_stdMutex);
    // A cached handle that was closed, and so is no longer found, is replaced with a new unowned
    // end.
    if (!g_std[fd] || !Handle_Lookup(g_std[fd])) {
        auto* s = new PipeEnd;
        s->fd = fd;
        s->owned = false;
        s->inheritable = true;
        g_std[fd] = Handle_Register(s);
    }
    return g_std[fd];
}

BOOL SetHandleInformation(HANDLE h, DWORD mask, DWORD flags) {
    HandleObject* o = Handle_Lookup(h);
    if (!o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Only the inherit bit is honoured, and other mask bits are ignored.
    if (mask & HANDLE_FLAG_INHERIT) o->inheritable = (flags & HANDLE_FLAG_INHERIT) != 0;
    return TRUE;
}

BOOL GetHandleInformation(HANDLE h, LPDWORD flags) {
    HandleObject* o = Handle_Lookup(h);
    if (!o || !flags) {
        // A missing handle reports ERROR_INVALID_HANDLE before a missing output reports
        // ERROR_INVALID_PARAMETER.
        SetLastError(o ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *flags = o->inheritable ? HANDLE_FLAG_INHERIT : 0;
    return TRUE;
}

BOOL PeekNamedPipe(HANDLE h, LPVOID buf, DWORD size, LPDWORD read, LPDWORD avail, LPDWORD left) {
    // dynamic_cast admits only PipeEnd handles, which are pipe ends and standard streams.
    auto* p = dynamic_cast<PipeEnd*>(Handle_Lookup(h));
    // The outputs are cleared before validation, so they read 0 on every failure.
    if (read) *read = 0;
    if (avail) *avail = 0;
    if (left) *left = 0;
    if (!p) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Holding the end's mutex keeps a concurrent Read from taking from `peeked` while it is
    // appended to.
    std::lock_guard<std::mutex> lock(p->m);
    pollfd pfd{p->fd, POLLIN, 0};
    int ready = ::poll(&pfd, 1, 0);
    int waiting = 0;
    // A poll timeout of 0 means no waiting. FIONREAD gives the count, and all of it is moved into
    // `peeked`.
    if (ready > 0 && (pfd.revents & POLLIN) && ::ioctl(p->fd, FIONREAD, &waiting) == 0 && waiting > 0) {
        std::string more(static_cast<size_t>(waiting), '\0');
        ssize_t r = ::read(p->fd, more.data(), more.size());
        if (r > 0) p->peeked.append(more.data(), static_cast<size_t>(r));
    } else if (p->peeked.empty() && ready > 0 && (pfd.revents & (POLLHUP | POLLERR))) {
        SetLastError(ERROR_BROKEN_PIPE);
        return FALSE;
    }
    const DWORD total = static_cast<DWORD>(p->peeked.size());
    if (buf && size) {
        // `avail` counts every buffered byte, not just the copy. For example, 10 buffered and size
        // 4 give read 4 and avail 10.
        DWORD copy = std::min<DWORD>(size, total);
        std::memcpy(buf, p->peeked.data(), copy);
        if (read) *read = copy;
    }
    if (avail) *avail = total;
    return TRUE;
}

}  // extern "C"
