/*
 * Implements named-pipe clients and a one-instance test server over local SOCK_SEQPACKET sockets
 * in the machine root's pipes directory. Pipe_Open, which g_registrar hands to the file calls at
 * load, and WaitNamedPipeW both go through Hello: resolve the socket with AddressOf and
 * EncodeName, connect, send a 5-byte hello, then await one reply byte. PipeHandle::Write sends
 * each message as packets that begin with the handle's mode, which SetNamedPipeHandleState sets.
 * PipeServer::State::Run is the server thread, and it shares messages and counters with
 * PipeServer's methods under mutex `m`. The destructor stops it through the eventfd.
 */
#include "pipes.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "../base/text.h"
#include "../files/files.h"
#include "../kernel/kernel.h"
#include "../machine/machine.h"

// Wire protocol on a SOCK_SEQPACKET socket (one write = one packet):
//   client -> server: 'O' + u32 CreateFileW flags (open) or 'W' + u32 0 (wait probe)
//   server -> client: 'K' (granted) or 'B' (busy); a probe is closed after it
//   then, for an open: one packet per WriteFile: u8 read mode + the bytes.

namespace winsim {
namespace {

constexpr char16_t kPrefix[] = u"\\\\.\\pipe\\";
// The length of the prefix in characters: two backslashes, a dot, a backslash, "pipe" and a
// backslash.
constexpr size_t kPrefixLen = 9;
// The largest payload of one packet, which excludes the leading mode byte. The server's buffer is
// one byte larger for that byte.
constexpr size_t kMaxPacket = 65536;
constexpr int kReplyTimeoutMs = 5000;

// Shared by every server in the process, so connection numbers do not repeat across servers.
std::atomic<unsigned long long> g_connections{0};

struct PipeHandle : HandleObject {
    int fd = -1;
    DWORD access = 0;
    // Sent as the first byte of every packet this handle writes.
    DWORD mode = PIPE_READMODE_BYTE;
    ~PipeHandle() override {
        if (fd >= 0) ::close(fd);
    }
    const char* Kind() const override { return "pipe"; }
    BOOL Write(LPCVOID data, DWORD size, LPDWORD written) override;
};

// The socket of a pipe, reached through a descriptor of <root>/pipes so that
// a long machine root still fits in sun_path.
struct PipeAddress {
    // The socket path goes through /proc/self/fd/<dirFd>/, so the length of sun_path depends on
    // the encoded name and not on the machine root.
    int dirFd = -1;
    sockaddr_un addr{};
    socklen_t len = 0;
    std::string hostPath;
    ~PipeAddress() {
        if (dirFd >= 0) ::close(dirFd);
    }
};

bool PipeName(LPCWSTR path, std::u16string& name) {
    // The name must be longer than the prefix, which rules out an empty name. The prefix is
    // compared without regard to case.
    if (!path || wcslen16(path) <= kPrefixLen || wcsnicmp16(path, kPrefix, kPrefixLen) != 0) return false;
    name = path + kPrefixLen;
    return true;
}

// Pipe names match without regard to case; characters other than letters,
// digits, '.', '-' and '_' are spelled out.
std::string EncodeName(const std::u16string& name) {
    std::string out;
    for (char16_t c : name) {
        // A leading dot is spelled out, so no name becomes "." or ".." or starts with a dot. For
        // example, "My Pipe" becomes "my%0020pipe".
        if (c < 0x80 && (std::isalnum(static_cast<int>(c)) || c == u'.' || c == u'-' || c == u'_') &&
            !(c == u'.' && out.empty()))
            out += static_cast<char>(std::tolower(static_cast<int>(c)));
        else
            out += FormatA("%%%04X", static_cast<unsigned>(towlower16(c)));
    }
    // A long encoded name is folded byte by byte, with an xor and then a multiply, into "h" plus
    // 16 hex digits. It is hashed after lowercasing, so names that differ only in case still meet.
    if (out.size() > 80) {
        unsigned long long h = 1469598103934665603ull;
        for (char c : out) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        out = FormatA("h%016llx", h);
    }
    return out;
}

bool AddressOf(LPCWSTR path, bool create, PipeAddress& a, DWORD* err) {
    std::u16string name;
    if (!PipeName(path, name)) {
        *err = ERROR_INVALID_NAME;
        return false;
    }
    std::string dir = Machine_Root() + "/pipes";
    // Only a server creates the directory. An existing directory makes mkdir fail harmlessly.
    if (create) ::mkdir(dir.c_str(), 0700);
    a.dirFd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // Without the directory no server exists, so a client sees ERROR_FILE_NOT_FOUND.
    if (a.dirFd < 0) {
        *err = ERROR_FILE_NOT_FOUND;
        return false;
    }
    std::string file = EncodeName(name);
    std::string sockPath = "/proc/self/fd/" + std::to_string(a.dirFd) + "/" + file;
    a.hostPath = dir + "/" + file;
    a.addr.sun_family = AF_UNIX;
    std::memcpy(a.addr.sun_path, sockPath.c_str(), sockPath.size() + 1);
    // Both the copied path and the address length include the terminating NUL.
    a.len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + sockPath.size() + 1);
    return true;
}

bool WaitReadable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    int r;
    // An interrupted poll is retried with the full timeout. A timeout or error gives false.
    do r = ::poll(&p, 1, timeoutMs);
    while (r < 0 && errno == EINTR);
    return r > 0;
}

// Connects and says hello; returns the socket on 'K', else -1 with *err.
int Hello(LPCWSTR path, char kind, DWORD flags, DWORD* err) {
    PipeAddress a;
    if (!AddressOf(path, false, a, err)) return -1;
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *err = ERROR_TOO_MANY_OPEN_FILES;
        return -1;
    }
    // EAGAIN means the server's listen queue is full, which counts as busy. Any other failure
    // means no server.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a.addr), a.len) != 0) {
        *err = errno == EAGAIN ? ERROR_PIPE_BUSY : ERROR_FILE_NOT_FOUND;
        ::close(fd);
        return -1;
    }
    // The kind byte is followed by the flags, low byte first. For example, 0x00110000 is sent as
    // 00 00 11 00.
    unsigned char hello[5] = {static_cast<unsigned char>(kind), static_cast<unsigned char>(flags),
                              static_cast<unsigned char>(flags >> 8), static_cast<unsigned char>(flags >> 16),
                              static_cast<unsigned char>(flags >> 24)};
    char reply = 0;
    // MSG_NOSIGNAL avoids SIGPIPE if the server has gone. No reply within 5 s also counts as not
    // connected.
    if (::send(fd, hello, sizeof hello, MSG_NOSIGNAL) != sizeof hello || !WaitReadable(fd, kReplyTimeoutMs) ||
        ::recv(fd, &reply, 1, 0) != 1) {
        *err = ERROR_PIPE_NOT_CONNECTED;
        ::close(fd);
        return -1;
    }
    // Any reply other than 'K', such as the server's 'B', is reported as busy.
    if (reply != 'K') {
        *err = ERROR_PIPE_BUSY;
        ::close(fd);
        return -1;
    }
    return fd;
}

struct Registrar {
    // A static object, so the opener is registered when the library loads, before any CreateFileW.
    Registrar() { Files_SetPipeOpener(&Pipe_Open); }
} g_registrar;

PipeHandle* PipeOf(HANDLE h) {
    HandleObject* o = Handle_Lookup(h);
    // Checks the Kind text instead of casting, so anonymous pipe ends, whose Kind differs, are not
    // accepted.
    return o && std::strcmp(o->Kind(), "pipe") == 0 ? static_cast<PipeHandle*>(o) : nullptr;
}

}  // namespace

HANDLE Pipe_Open(LPCWSTR path, DWORD access, DWORD flags) {
    DWORD err = 0;
    int fd = Hello(path, 'O', flags, &err);
    if (fd < 0) {
        SetLastError(err);
        return INVALID_HANDLE_VALUE;
    }
    auto* p = new PipeHandle;
    p->fd = fd;
    p->access = access;
    // Success explicitly clears the last error.
    SetLastError(ERROR_SUCCESS);
    return Handle_Register(p);
}

BOOL PipeHandle::Write(LPCVOID data, DWORD size, LPDWORD written) {
    PipeHandle* p = this;
    if (written) *written = 0;
    // Only write access, or GENERIC_ALL, allows sending.
    if (!(p->access & (GENERIC_WRITE | GENERIC_ALL))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (size && !data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const char* bytes = static_cast<const char*>(data);
    DWORD done = 0;
    // The do-while sends one packet holding only the mode byte even when size is 0. For example,
    // 150000 bytes go out as 65536, 65536 and 18928.
    do {
        size_t n = std::min<size_t>(size - done, kMaxPacket);
        std::string packet(1, static_cast<char>(p->mode));
        packet.append(bytes ? bytes + done : "", n);
        if (::send(p->fd, packet.data(), packet.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(packet.size())) {
            // A failed send leaves *written at 0, even when earlier packets were delivered.
            SetLastError(ERROR_NO_DATA);
            return FALSE;
        }
        done += static_cast<DWORD>(n);
    } while (done < size);
    if (written) *written = done;
    return TRUE;
}

// ---- test servers ----

struct PipeServer::State {
    mutable std::mutex m;
    std::condition_variable cv;
    std::vector<PipeMessage> messages;
    // Counts the hellos of each kind, whether or not they were granted.
    unsigned opens = 0, probes = 0;
    // The refusals left for any hello, where -1 refuses forever because only positive counts are
    // decremented.
    int busy = 0;
    // Like `busy`, but it refuses only opens, so wait probes still see a free instance.
    int busyOpens = 0;
    int listenFd = -1, wakeFd = -1;
    std::string hostPath;
    std::thread thread;

    void Run() {
        // The one connected client's socket, or -1 while the instance is free.
        int active = -1;
        DWORD activeFlags = 0;
        unsigned long long activeConn = 0;
        std::vector<char> buf(kMaxPacket + 1);
        while (true) {
            pollfd fds[3] = {{wakeFd, POLLIN, 0}, {listenFd, POLLIN, 0}, {active, POLLIN, 0}};
            // The client slot is polled only while a client is connected.
            if (::poll(fds, active >= 0 ? 3 : 2, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            // Any event on the eventfd, written by the destructor, ends the thread.
            if (fds[0].revents) break;
            // The connected client first, drained: a client that wrote, closed
            // and opened again finds the instance free.
            if (active >= 0 && fds[2].revents) {
                while (true) {
                    // Each recv takes one whole packet, whose first byte is the client's mode and
                    // the rest its bytes.
                    ssize_t n = ::recv(active, buf.data(), buf.size(), MSG_DONTWAIT);
                    if (n > 0) {
                        std::lock_guard<std::mutex> lock(m);
                        messages.push_back({std::string(buf.data() + 1, static_cast<size_t>(n - 1)), activeFlags,
                                            static_cast<DWORD>(static_cast<unsigned char>(buf[0])), activeConn});
                        cv.notify_all();
                        continue;
                    }
                    // EAGAIN means the packets are drained. A return of 0 or another error means
                    // the client closed, which frees the instance.
                    if (n < 0 && (errno == EAGAIN || errno == EINTR)) break;
                    ::close(active);
                    active = -1;
                    break;
                }
            }
            if (fds[1].revents & POLLIN) {
                int c = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
                unsigned char hello[5] = {};
                // A client that sends no full hello within 1 s is dropped without a reply.
                if (c >= 0 && WaitReadable(c, 1000) && ::recv(c, hello, sizeof hello, 0) == sizeof hello) {
                    DWORD flags = hello[1] | (hello[2] << 8) | (hello[3] << 16) | (static_cast<DWORD>(hello[4]) << 24);
                    bool busyNow;
                    unsigned long long conn = 0;
                    {
                        std::lock_guard<std::mutex> lock(m);
                        (hello[0] == 'O' ? opens : probes)++;
                        // A refusal caused by a connected client does not use up a `busy` count,
                        // because the count drops only while no client is connected.
                        busyNow = active >= 0 || busy != 0;
                        if (active < 0 && busy > 0) --busy;
                        // Checked after `busy`, and only for opens, so probes are granted while
                        // opens keep failing.
                        if (!busyNow && hello[0] == 'O' && busyOpens != 0) {
                            busyNow = true;
                            if (busyOpens > 0) --busyOpens;
                        }
                        // Only a granted open takes a connection number.
                        if (!busyNow && hello[0] == 'O') conn = ++g_connections;
                    }
                    char reply = busyNow ? 'B' : 'K';
                    ::send(c, &reply, 1, MSG_NOSIGNAL);
                    // A probe is always closed after its reply, and a granted open becomes the
                    // active client.
                    if (!busyNow && hello[0] == 'O') {
                        active = c;
                        activeFlags = flags;
                        activeConn = conn;
                        c = -1;
                    }
                }
                if (c >= 0) ::close(c);
            }
        }
        if (active >= 0) ::close(active);
    }
};

PipeServer::PipeServer(const std::u16string& pipeName, int busy) : state_(std::make_shared<State>()) {
    state_->busy = busy;
    PipeAddress a;
    DWORD err = 0;
    // The prefix is added unless the name already starts with it, compared case-sensitively.
    std::u16string path = pipeName.rfind(kPrefix, 0) == 0 ? pipeName : kPrefix + pipeName;
    // On any failure the thread never starts, so Running() stays false.
    if (!AddressOf(path.c_str(), true, a, &err)) return;
    ::unlink(a.hostPath.c_str());  // the socket of a server that has gone
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a.addr), a.len) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return;
    }
    state_->listenFd = fd;
    state_->hostPath = a.hostPath;
    state_->wakeFd = ::eventfd(0, EFD_CLOEXEC);
    // The thread holds its own shared_ptr, so State outlives this object if the thread is
    // detached.
    state_->thread = std::thread([s = state_] { s->Run(); });
}

PipeServer::~PipeServer() {
    if (state_->thread.joinable()) {
        uint64_t one = 1;
        // Writing the eventfd wakes Run so it can be joined. If the write fails, the thread is
        // detached instead of waited for.
        if (::write(state_->wakeFd, &one, sizeof one) == sizeof one) state_->thread.join();
        else state_->thread.detach();
    }
    // Closing the listener and unlinking the socket makes later clients see no server.
    if (state_->listenFd >= 0) {
        ::close(state_->listenFd);
        ::unlink(state_->hostPath.c_str());
    }
    if (state_->wakeFd >= 0) ::close(state_->wakeFd);
}

// True from a successful construction until destruction.
bool PipeServer::Running() const { return state_->thread.joinable(); }

void PipeServer::SetBusy(int busy) {
    std::lock_guard<std::mutex> lock(state_->m);
    state_->busy = busy;
}

void PipeServer::SetBusyOpens(int busyOpens) {
    std::lock_guard<std::mutex> lock(state_->m);
    state_->busyOpens = busyOpens;
}

bool PipeServer::WaitForMessages(size_t count, unsigned timeoutMs) {
    std::unique_lock<std::mutex> lock(state_->m);
    // True as soon as `count` messages have arrived, including at once when they already have.
    // False only after the timeout.
    return state_->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [&] { return state_->messages.size() >= count; });
}

std::vector<PipeMessage> PipeServer::Messages() const {
    std::lock_guard<std::mutex> lock(state_->m);
    return state_->messages;
}

unsigned PipeServer::OpenAttempts() const {
    std::lock_guard<std::mutex> lock(state_->m);
    return state_->opens;
}

unsigned PipeServer::WaitProbes() const {
    std::lock_guard<std::mutex> lock(state_->m);
    return state_->probes;
}

}  // namespace winsim

using namespace winsim;

extern "C" {

// The probe is repeated every 50 ms. With a timeout of 120, probes near 0, 50 and 100 ms see busy,
// and the one near 150 ms gives up.
BOOL WaitNamedPipeW(LPCWSTR name, DWORD timeout) {
    std::u16string pipeName;
    if (!PipeName(name, pipeName)) {
        SetLastError(ERROR_BAD_PATHNAME);
        return FALSE;
    }
    // A default wait means 50 ms.
    if (timeout == NMPWAIT_USE_DEFAULT_WAIT) timeout = 50;
    ULONGLONG start = GetTickCount64();
    while (true) {
        DWORD err = 0;
        int fd = Hello(name, 'W', 0, &err);
        if (fd >= 0) {
            ::close(fd);
            return TRUE;
        }
        if (err != ERROR_PIPE_BUSY) {
            // A server that accepted but never answered is reported as no server.
            SetLastError(err == ERROR_PIPE_NOT_CONNECTED ? ERROR_FILE_NOT_FOUND : err);
            return FALSE;
        }
        if (timeout != NMPWAIT_WAIT_FOREVER && GetTickCount64() - start >= timeout) {
            SetLastError(ERROR_SEM_TIMEOUT);
            return FALSE;
        }
        Sleep(50);
    }
}

BOOL SetNamedPipeHandleState(HANDLE h, LPDWORD mode, LPDWORD maxCollection, LPDWORD collectTimeout) {
    PipeHandle* p = PipeOf(h);
    if (!p) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (maxCollection || collectTimeout) {
        // A local pipe collects nothing, so any collection setting is refused.
        SetLastError(ERROR_INVALID_PARAMETER);  // local pipes collect nothing
        return FALSE;
    }
    if (mode) {
        // Only the message-read and no-wait bits are allowed. For example, 3 is accepted and 4 is
        // rejected.
        if (*mode & ~static_cast<DWORD>(PIPE_READMODE_MESSAGE | PIPE_NOWAIT)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // Stored as given, so the no-wait bit also travels in each packet's mode byte.
        p->mode = *mode;
    }
    return TRUE;
}

}  // extern "C"
