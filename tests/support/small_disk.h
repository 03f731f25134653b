// A small disk of a test's own: a tmpfs mounted in a mount namespace of a
// child process, so that a program on it meets a full disk for real.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

namespace qmtest {

struct SmallDiskOutcome {
    enum { kRan, kNoDisk, kBroken } what = kBroken;
    std::string report;  // what the body reported, or why no disk could be made
};

// Runs `body` in a child process with a mount namespace of its own, in
// which an empty tmpfs of `bytes` is mounted on `mountPoint` (ResizeDisk
// changes its size).  What the body returns comes back; the disk goes with
// the child.
inline SmallDiskOutcome OnSmallDisk(const std::filesystem::path& mountPoint, unsigned long long bytes,
                             const std::function<std::string()>& body) {
    SmallDiskOutcome o;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        o.report = std::string("pipe: ") + std::strerror(errno);
        return o;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        std::string report;
        int code = 0;
        if (unshare(CLONE_NEWNS) != 0) {
            report = std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
            code = 77;
        } else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            report = std::string("mount --make-rprivate /: ") + std::strerror(errno);
            code = 77;
        } else if (mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, ("size=" + std::to_string(bytes)).c_str()) != 0) {
            report = std::string("mount -t tmpfs: ") + std::strerror(errno);
            code = 77;
        } else {
            report = body();
        }
        for (size_t at = 0; at < report.size();) {
            const ssize_t n = write(pipeFds[1], report.data() + at, report.size() - at);
            if (n <= 0) break;
            at += static_cast<size_t>(n);
        }
        _exit(code);
    }
    close(pipeFds[1]);
    char buf[4096];
    for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) != 0;) {
        if (n > 0) o.report.append(buf, static_cast<size_t>(n));
        else if (errno != EINTR) break;
    }
    close(pipeFds[0]);
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(st) && WEXITSTATUS(st) == 0) o.what = SmallDiskOutcome::kRan;
    else if (WIFEXITED(st) && WEXITSTATUS(st) == 77) o.what = SmallDiskOutcome::kNoDisk;
    else o.report = "the child ended with wait status " + std::to_string(st) + ": " + o.report;
    return o;
}

inline unsigned long long UsedBytes(const std::filesystem::path& mountPoint) {
    struct statvfs v {};
    if (statvfs(mountPoint.c_str(), &v) != 0) return 0;
    return static_cast<unsigned long long>(v.f_blocks - v.f_bfree) * v.f_frsize;
}

inline bool ResizeDisk(const std::filesystem::path& mountPoint, unsigned long long bytes) {
    return mount("tmpfs", mountPoint.c_str(), "tmpfs", MS_REMOUNT, ("size=" + std::to_string(bytes)).c_str()) == 0;
}

}  // namespace qmtest
