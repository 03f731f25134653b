/*
 * Translates between NetAddr values and the host's sockaddr structures, and wraps each host socket
 * call so that a failure leaves a Windows Sockets error code in the caller's out-parameter. Every
 * wrapper reports failure through Fail, which reads errno, so nothing may run between the failing
 * host call and Fail. SendTo consults FirstIPv6Interface to pick the outgoing interface for IPv6
 * link-local multicast that has no scope.
 */
#include "posix.h"

#include <arpa/inet.h>
#include <errno.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>

namespace winsim::posix {
namespace {

// Any errno not listed maps to the same code as EINVAL, so the caller always receives a nonzero
// code.
int WsaError(int e) {
    switch (e) {
        case EAGAIN: return 10060;  // WSAETIMEDOUT (the receive time-out)
        case EACCES:
        case EPERM: return 10013;
        case EINVAL: return 10022;
        case EBADF:
        case ENOTSOCK: return 10038;
        case EMSGSIZE: return 10040;
        case EAFNOSUPPORT: return 10047;
        case EADDRINUSE: return 10048;
        case EADDRNOTAVAIL: return 10049;
        case ENETUNREACH: return 10051;
        case EHOSTUNREACH: return 10065;
        case EINTR: return 10004;
        default: return 10022;
    }
}

// s is zeroed so unset fields stay 0, and any family other than 6 is built as IPv4 from the first
// 4 bytes of addr. Returns the length the host call must be given.
socklen_t ToSockaddr(const NetAddr& a, sockaddr_storage& s) {
    std::memset(&s, 0, sizeof s);
    if (a.family == 6) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&s);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(a.port);
        std::memcpy(&v6->sin6_addr, a.addr, 16);
        v6->sin6_scope_id = a.scope;
        return sizeof(sockaddr_in6);
    }
    auto* v4 = reinterpret_cast<sockaddr_in*>(&s);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(a.port);
    std::memcpy(&v4->sin_addr, a.addr, 4);
    return sizeof(sockaddr_in);
}

// a is reset first, so an IPv4 result has scope 0 and zero bytes from 4 to 15; any family other
// than AF_INET6 is read as IPv4.
void FromSockaddr(const sockaddr_storage& s, NetAddr& a) {
    a = {};
    if (s.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&s);
        a.family = 6;
        a.port = ntohs(v6->sin6_port);
        std::memcpy(a.addr, &v6->sin6_addr, 16);
        a.scope = v6->sin6_scope_id;
    } else {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&s);
        a.family = 4;
        a.port = ntohs(v4->sin_port);
        std::memcpy(a.addr, &v4->sin_addr, 4);
    }
}

// Always returns false, so wrappers can end with 'call == 0 || Fail(...)'. A null wsaError drops
// the code.
bool Fail(int* wsaError) {
    if (wsaError) *wsaError = WsaError(errno);
    return false;
}

}  // namespace

// Only type 3 gets a raw socket; every other type gets a datagram socket. A failure still returns
// the negative descriptor.
int Socket(int family, int type, int protocol, int* wsaError) {
    const int fd = ::socket(family == 6 ? AF_INET6 : AF_INET, type == 3 ? SOCK_RAW : SOCK_DGRAM, protocol);
    if (fd < 0) Fail(wsaError);
    return fd;
}

void Close(int fd) { ::close(fd); }

bool Bind(int fd, const NetAddr& a, int* wsaError) {
    sockaddr_storage s;
    const socklen_t n = ToSockaddr(a, s);
    return ::bind(fd, reinterpret_cast<sockaddr*>(&s), n) == 0 || Fail(wsaError);
}

bool SetBroadcast(int fd, bool on, int* wsaError) {
    const int v = on ? 1 : 0;
    return ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &v, sizeof v) == 0 || Fail(wsaError);
}

// For example, 1500 ms gives 1 s and 500000 µs. A value of 0 gives a zero timeval, which the host
// reads as no time-out.
bool SetReceiveTimeout(int fd, unsigned ms, int* wsaError) {
    timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
    return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0 || Fail(wsaError);
}

// Only EPERM falls back to plain SO_RCVBUF; any other error from the forced call is reported as it
// stands.
bool SetReceiveBuffer(int fd, int bytes, int* wsaError) {
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) == 0) return true;
    if (errno != EPERM) return Fail(wsaError);
    return ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) == 0 || Fail(wsaError);
}

bool SetTtl(int fd, int ttl, int* wsaError) {
    return ::setsockopt(fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) == 0 || Fail(wsaError);
}

bool SetMulticastInterface(int fd, uint32_t address, int* wsaError) {
    ip_mreqn request{};
    const uint32_t host = ntohl(address);
    if (host != 0 && host < 0x01000000u) request.imr_ifindex = static_cast<int>(host);
    else request.imr_address.s_addr = address;
    return ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &request, sizeof request) == 0 || Fail(wsaError);
}

bool SetMulticastTtl(int fd, int ttl, int* wsaError) {
    return ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) == 0 || Fail(wsaError);
}

long SendTo(int fd, const void* buf, size_t len, const NetAddr& to, int* wsaError) {
    sockaddr_storage s;
    // The address is copied so the caller's address keeps its scope. The low nibble of byte 1 is
    // the multicast scope, so ff02:: and ff12:: both match. If no interface is found, the scope
    // stays 0.
    NetAddr dest = to;
    // Link-local multicast leaves by the first IPv6 interface.
    if (dest.family == 6 && dest.addr[0] == 0xFF && (dest.addr[1] & 0x0F) == 0x02 && dest.scope == 0)
        dest.scope = FirstIPv6Interface();
    const socklen_t n = ToSockaddr(dest, s);
    const long sent = ::sendto(fd, buf, len, 0, reinterpret_cast<sockaddr*>(&s), n);
    if (sent < 0) Fail(wsaError);
    return sent;
}

// MSG_TRUNC makes recvfrom return the datagram's full length even when only len bytes were copied,
// so got may exceed len.
long ReceiveFrom(int fd, void* buf, size_t len, NetAddr* from, size_t* fullLength, int* wsaError) {
    sockaddr_storage s{};
    socklen_t n = sizeof s;
    const long got = ::recvfrom(fd, buf, len, MSG_TRUNC, reinterpret_cast<sockaddr*>(&s), &n);
    if (got < 0) {
        Fail(wsaError);
        return -1;
    }
    if (from) FromSockaddr(s, *from);
    if (fullLength) *fullLength = static_cast<size_t>(got);
    return got;
}

// With family 0, IPv4 is tried first, so dotted IPv4 text never comes back as IPv6.
bool ParseNumeric(int family, const char* text, NetAddr& out) {
    out = {};
    if ((family == 0 || family == 4) && ::inet_pton(AF_INET, text, out.addr) == 1) {
        out.family = 4;
        return true;
    }
    if ((family == 0 || family == 6) && ::inet_pton(AF_INET6, text, out.addr) == 1) {
        out.family = 6;
        return true;
    }
    return false;
}

// Stops at the first non-loopback IPv6 entry whose name if_nametoindex resolves. A failed
// getifaddrs returns 0, the same as finding nothing.
uint32_t FirstIPv6Interface() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return 0;
    uint32_t index = 0;
    for (ifaddrs* i = list; i && !index; i = i->ifa_next)
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET6 && !(i->ifa_flags & IFF_LOOPBACK))
            index = ::if_nametoindex(i->ifa_name);
    ::freeifaddrs(list);
    return index;
}

}  // namespace winsim::posix
