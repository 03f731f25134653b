/*
 * Implements Windows Sockets calls for datagram and raw sockets on top of the host wrappers in
 * posix.h. Each SOCKET handle is a number mapped to a host descriptor in g_sockets under g_mutex,
 * and calls look the descriptor up with Fd before touching the host. Most failures set a
 * per-thread code read through WSAGetLastError and return SOCKET_ERROR, while WSAStartup and
 * getaddrinfo return their codes directly. Name resolution tries numeric text, then the machine's
 * hosts file, then the computer name.
 */
#include "winsock2.h"

#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "../base/text.h"
#include "../files/files.h"
#include "../files/readall.h"
#include "../iphlpapi/iphlpapi.h"
#include "../kernel/kernel.h"
#include "../machine/machine.h"
#include "posix.h"

namespace {

using winsim::posix::NetAddr;

// Guards g_started, g_sockets, g_next and g_refuseRaw. t_error needs no lock because each thread
// has its own.
std::mutex g_mutex;
// Counts the WSAStartup calls not yet matched by a WSACleanup.
int g_started = 0;
std::map<SOCKET, int> g_sockets;  // handle -> descriptor
// Handles only grow, so a closed handle is never handed out again and later lookups of it fail
// with WSAENOTSOCK.
SOCKET g_next = 0x100;
thread_local int t_error = 0;
bool g_refuseRaw = false;

int Fail(int error) {
    t_error = error;
    return SOCKET_ERROR;
}

bool Started() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_started > 0;
}

int Fd(SOCKET s) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_sockets.find(s);
    return it == g_sockets.end() ? -1 : it->second;
}

// len must cover the whole sockaddr_in or sockaddr_in6. A shorter length, a null pointer or
// another family returns false, which callers report as WSAEFAULT.
bool ToNet(const sockaddr* a, int len, NetAddr& out) {
    out = {};
    if (!a) return false;
    if (a->sa_family == AF_INET && len >= static_cast<int>(sizeof(sockaddr_in))) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(a);
        out.family = 4;
        out.port = ntohs(v4->sin_port);
        std::memcpy(out.addr, &v4->sin_addr, 4);
        return true;
    }
    if (a->sa_family == AF_INET6 && len >= static_cast<int>(sizeof(sockaddr_in6))) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(a);
        out.family = 6;
        out.port = ntohs(v6->sin6_port);
        std::memcpy(out.addr, v6->sin6_addr.s6_addr, 16);
        out.scope = v6->sin6_scope_id;
        return true;
    }
    return false;
}

// Returns the size the address needs even when nothing is copied; out is written only when cap
// holds at least that size.
int FromNet(const NetAddr& a, sockaddr* out, int cap) {
    if (a.family == 6) {
        sockaddr_in6 v6{};
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(a.port);
        std::memcpy(v6.sin6_addr.s6_addr, a.addr, 16);
        v6.sin6_scope_id = a.scope;
        if (out && cap >= static_cast<int>(sizeof v6)) std::memcpy(out, &v6, sizeof v6);
        return sizeof v6;
    }
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = htons(a.port);
    std::memcpy(&v4.sin_addr, a.addr, 4);
    if (out && cap >= static_cast<int>(sizeof v4)) std::memcpy(out, &v4, sizeof v4);
    return sizeof v4;
}

// The computer name's address: the first non-loopback IPv4 address.
bool ComputerAddress(NetAddr& out) {
    // The first call passes a null table only to learn the size, and the second fills a buffer of
    // that size.
    ULONG size = 0;
    if (GetIpAddrTable(nullptr, &size, TRUE) != ERROR_INSUFFICIENT_BUFFER) return false;
    std::vector<BYTE> buf(size);
    auto* t = reinterpret_cast<MIB_IPADDRTABLE*>(buf.data());
    if (GetIpAddrTable(t, &size, TRUE) != NO_ERROR) return false;
    for (DWORD i = 0; i < t->dwNumEntries; ++i) {
        // dwAddr is in network byte order, so a[0] is the first octet and every 127.x.x.x address
        // is skipped.
        const BYTE* a = reinterpret_cast<const BYTE*>(&t->table[i].dwAddr);
        if (a[0] == 127) continue;
        out = {};
        out.family = 4;
        std::memcpy(out.addr, a, 4);
        return true;
    }
    return false;
}

// Host names compare as DNS compares them: letters A-Z match their lower
// case, every other byte only itself.  (Widening first would turn every
// malformed UTF-8 byte into U+FFFD and make unrelated names equal.)
bool SameHostName(const std::string& a, const std::string& b) {
    // For example, "Host" and "hOST" match, while bytes 0x80 and above compare only exactly.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
        if (fold(static_cast<unsigned char>(a[i])) != fold(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

// Addresses of a name in the machine's hosts file, in file order.
std::vector<NetAddr> FromHostsFile(const std::string& name, int family) {
    std::vector<NetAddr> out;
    std::string text;
    if (!winsim::Files_ReadAll(u"C:\\Windows\\System32\\drivers\\etc\\hosts", text)) return out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::vector<std::string> words;
        size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
            size_t j = i;
            while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
            if (j > i) words.push_back(line.substr(i, j - i));
            i = j;
        }
        // After the '#' comment is cut off, a line needs an address and at least one name to
        // count.
        if (words.size() < 2) continue;
        NetAddr a;
        // The address must parse in the requested family, so with family 4 an IPv6 line is
        // skipped. A line adds its address once even if it lists the name twice.
        if (!winsim::posix::ParseNumeric(family, words[0].c_str(), a)) continue;
        for (size_t k = 1; k < words.size(); ++k)
            if (SameHostName(words[k], name)) {
                out.push_back(a);
                break;
            }
    }
    return out;
}

// A result of 0 means either an unsupported family or AF_UNSPEC, which ParseNumeric and
// FromHostsFile take as either family.
int PosixFamily(int af) { return af == AF_INET ? 4 : af == AF_INET6 ? 6 : 0; }

}  // namespace

int WSAStartup(WORD version, LPWSADATA data) {
    if (!data) return WSAEFAULT;
    // The low byte is the major version and the high byte the minor, so 0x0202 reads 2.2 and
    // 0x0101 is refused. wHighVersion is set before the check so a refused caller still sees 2.2,
    // and only a success increments g_started.
    const int major = version & 0xFF, minor = version >> 8;
    std::memset(data, 0, sizeof *data);
    data->wHighVersion = 0x0202;
    if (major != 2 || minor > 2) return WSAVERNOTSUPPORTED;
    data->wVersion = version;
    std::strcpy(data->szDescription, "WinSock 2.0");
    std::strcpy(data->szSystemStatus, "Running");
    data->iMaxUdpDg = 0;
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_started;
    return 0;
}

int WSACleanup() {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Each successful WSAStartup needs its own WSACleanup, and a surplus call fails.
    if (g_started == 0) return Fail(WSANOTINITIALISED);
    --g_started;
    return 0;
}

int WSAGetLastError() { return t_error; }
void WSASetLastError(int error) { t_error = error; }

SOCKET socket(int af, int type, int protocol) {
    if (!Started()) {
        t_error = WSANOTINITIALISED;
        return INVALID_SOCKET;
    }
    const int family = PosixFamily(af);
    // An unsupported family is reported in preference to an unsupported type.
    if (!family || (type != SOCK_DGRAM && type != SOCK_RAW)) {
        t_error = family ? WSAEINVAL : WSAEAFNOSUPPORT;
        return INVALID_SOCKET;
    }
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (type == SOCK_RAW && g_refuseRaw) {
            t_error = WSAEACCES;
            return INVALID_SOCKET;
        }
    }
    // The host socket is made outside the lock, and a handle is taken only after it succeeds, so a
    // failure leaves g_sockets and g_next untouched.
    int error = 0;
    const int fd = winsim::posix::Socket(family, type, protocol, &error);
    if (fd < 0) {
        t_error = error;
        return INVALID_SOCKET;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    const SOCKET s = g_next++;
    g_sockets[s] = fd;
    return s;
}

int closesocket(SOCKET s) {
    int fd;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_sockets.find(s);
        if (it == g_sockets.end()) return Fail(WSAENOTSOCK);
        fd = it->second;
        // The handle is erased before the descriptor is closed, so other threads stop finding it
        // first.
        g_sockets.erase(it);
    }
    winsim::posix::Close(fd);
    return 0;
}

int bind(SOCKET s, const sockaddr* name, int len) {
    const int fd = Fd(s);
    if (fd < 0) return Fail(WSAENOTSOCK);
    NetAddr a;
    if (!ToNet(name, len, a)) return Fail(WSAEFAULT);
    int error = 0;
    return winsim::posix::Bind(fd, a, &error) ? 0 : Fail(error);
}

int setsockopt(SOCKET s, int level, int name, const char* value, int len) {
    const int fd = Fd(s);
    if (fd < 0) return Fail(WSAENOTSOCK);
    // Every supported option is read as a 4-byte DWORD, so len must be at least that.
    if (!value || len < static_cast<int>(sizeof(DWORD))) return Fail(WSAEFAULT);
    DWORD v = 0;
    std::memcpy(&v, value, sizeof v);
    int error = 0;
    bool ok = false;
    // SO_RCVTIMEO takes milliseconds. Unknown options, a receive buffer above 0x7FFFFFFF and a
    // multicast TTL above 255 all fall through to WSAEINVAL.
    if (level == SOL_SOCKET && name == SO_BROADCAST) ok = winsim::posix::SetBroadcast(fd, v != 0, &error);
    else if (level == SOL_SOCKET && name == SO_RCVTIMEO) ok = winsim::posix::SetReceiveTimeout(fd, v, &error);
    else if (level == SOL_SOCKET && name == SO_RCVBUF && v <= 0x7FFFFFFFu)
        ok = winsim::posix::SetReceiveBuffer(fd, static_cast<int>(v), &error);
    else if (level == IPPROTO_IP && name == IP_TTL) ok = winsim::posix::SetTtl(fd, static_cast<int>(v), &error);
    else if (level == IPPROTO_IP && name == IP_MULTICAST_IF) ok = winsim::posix::SetMulticastInterface(fd, v, &error);
    else if (level == IPPROTO_IP && name == IP_MULTICAST_TTL && v <= 255)
        ok = winsim::posix::SetMulticastTtl(fd, static_cast<int>(v), &error);
    else error = WSAEINVAL;
    return ok ? 0 : Fail(error);
}

// The flags argument is ignored.
int sendto(SOCKET s, const char* buf, int len, int, const sockaddr* to, int tolen) {
    const int fd = Fd(s);
    if (fd < 0) return Fail(WSAENOTSOCK);
    NetAddr a;
    if (!buf || len < 0 || !ToNet(to, tolen, a)) return Fail(WSAEFAULT);
    int error = 0;
    const long sent = winsim::posix::SendTo(fd, buf, static_cast<size_t>(len), a, &error);
    return sent < 0 ? Fail(error) : static_cast<int>(sent);
}

int recvfrom(SOCKET s, char* buf, int len, int, sockaddr* from, int* fromlen) {
    const int fd = Fd(s);
    if (fd < 0) return Fail(WSAENOTSOCK);
    if (!buf || len <= 0) return Fail(WSAEFAULT);
    NetAddr a;
    size_t full = 0;
    int error = 0;
    const long got = winsim::posix::ReceiveFrom(fd, buf, static_cast<size_t>(len), &a, &full, &error);
    if (got < 0) return Fail(error);
    // *fromlen becomes the address size, but the address is copied only if the old *fromlen had
    // room for it.
    if (fromlen) *fromlen = FromNet(a, from, *fromlen);
    // A datagram longer than len leaves its first len bytes in buf and the sender filled in, yet
    // the call fails with WSAEMSGSIZE.
    if (full > static_cast<size_t>(len)) return Fail(WSAEMSGSIZE);
    return static_cast<int>(full);
}

int gethostname(char* name, int len) {
    if (!name || len <= 0) return Fail(WSAEFAULT);
    const std::string& computer = winsim::Machine_Settings().computerName;
    // Room is needed for the terminator: a 3-character name needs len 4.
    if (computer.size() + 1 > static_cast<size_t>(len)) return Fail(WSAEFAULT);
    std::memcpy(name, computer.c_str(), computer.size() + 1);
    return 0;
}

int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** res) {
    // Errors here are returned and never stored in t_error.
    if (!res) return WSAEINVAL;
    *res = nullptr;
    const int af = hints ? hints->ai_family : AF_UNSPEC;
    const int flags = hints ? hints->ai_flags : 0;
    const int family = PosixFamily(af);
    if (af != AF_UNSPEC && !family) return WSAEAFNOSUPPORT;
    long port = 0;
    if (service && *service) {
        char* end = nullptr;
        // Only decimal services are accepted: "80" gives 80, while "http" leaves *end on 'h' and
        // returns WSATYPE_NOT_FOUND.
        port = std::strtol(service, &end, 10);
        if (*end || port < 0 || port > 65535) return WSATYPE_NOT_FOUND;
    }
    std::vector<NetAddr> found;
    NetAddr a;
    if (!node) {
        if (family != 6) {
            a = {};
            a.family = 4;
            if (!(flags & AI_PASSIVE)) a.addr[0] = 127, a.addr[3] = 1;
            found.push_back(a);
        }
        if (family == 6) {
            a = {};
            a.family = 6;
            if (!(flags & AI_PASSIVE)) a.addr[15] = 1;
            found.push_back(a);
        }
    } else if (winsim::posix::ParseNumeric(family, node, a)) {
        found.push_back(a);
    } else if (flags & AI_NUMERICHOST) {
        return WSAHOST_NOT_FOUND;
    } else {
        found = FromHostsFile(node, family);
        // The computer name is tried only when the hosts file has no match and IPv6 was not
        // requested. It is compared through EqualsNoCase on widened text, not through
        // SameHostName.
        if (found.empty() && family != 6 && winsim::EqualsNoCase(winsim::Widen(node), winsim::Widen(winsim::Machine_Settings().computerName)) &&
            ComputerAddress(a))
            found.push_back(a);
    }
    if (found.empty()) return WSAHOST_NOT_FOUND;
    // tail points at the link to fill next, so entries keep the order in which they were found.
    // Every entry gets the same port, socket type and protocol.
    addrinfo** tail = res;
    for (NetAddr& f : found) {
        f.port = static_cast<uint16_t>(port);
        auto* ai = new addrinfo{};
        // Each address sits in its own sockaddr_storage, which freeaddrinfo deletes as that type.
        auto* storage = new sockaddr_storage{};
        ai->ai_family = f.family == 6 ? AF_INET6 : AF_INET;
        ai->ai_socktype = hints ? hints->ai_socktype : 0;
        ai->ai_protocol = hints ? hints->ai_protocol : 0;
        ai->ai_addrlen = static_cast<size_t>(FromNet(f, reinterpret_cast<sockaddr*>(storage), sizeof *storage));
        ai->ai_addr = reinterpret_cast<sockaddr*>(storage);
        *tail = ai;
        tail = &ai->ai_next;
    }
    return 0;
}

void freeaddrinfo(addrinfo* ai) {
    while (ai) {
        addrinfo* next = ai->ai_next;
        delete reinterpret_cast<sockaddr_storage*>(ai->ai_addr);
        delete ai;
        ai = next;
    }
}

int inet_pton(int af, const char* text, void* out) {
    NetAddr a;
    const int family = PosixFamily(af);
    if (!family) return Fail(WSAEAFNOSUPPORT);
    if (!text || !out) return Fail(WSAEFAULT);
    // Unparsable text returns 0 without setting t_error, and AF_UNSPEC is refused.
    if (!winsim::posix::ParseNumeric(family, text, a)) return 0;
    std::memcpy(out, a.addr, family == 6 ? 16 : 4);
    return 1;
}

// Swaps bytes unconditionally, so 0x1234 becomes 0x3412. Each swap is its own inverse, which is
// why ntohs and ntohl reuse the same code.
unsigned short htons(unsigned short v) { return static_cast<unsigned short>((v >> 8) | (v << 8)); }
unsigned short ntohs(unsigned short v) { return htons(v); }
ULONG htonl(ULONG v) { return __builtin_bswap32(v); }
ULONG ntohl(ULONG v) { return htonl(v); }

namespace winsim {
// Affects only later socket calls that ask for SOCK_RAW; sockets already open stay.
void Winsock_RefuseRawSockets(bool refuse) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_refuseRaw = refuse;
}

// Counts the handles created and not yet closed.
size_t Winsock_OpenSockets() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_sockets.size();
}
}  // namespace winsim
