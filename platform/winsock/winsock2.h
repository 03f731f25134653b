// Windows Sockets over the host's real sockets, for UDP.  The names are
// Windows' and would clash with the C library's: include this header (not
// the system's socket headers) where product code uses sockets; the calls
// have C++ linkage, so they never stand in for the C library's own.
// Host names resolve from the machine alone: numeric texts, the machine's
// hosts file (C:\Windows\System32\drivers\etc\hosts) and the computer name
// (its first non-loopback IPv4 address); never the host's resolver.
#pragma once

#include <cstddef>

#include "../base/wintypes.h"

typedef UINT_PTR SOCKET;
#define INVALID_SOCKET (~static_cast<SOCKET>(0))
#define SOCKET_ERROR (-1)

#define AF_UNSPEC 0
#define AF_INET 2
#define AF_INET6 23
#define SOCK_STREAM 1
#define SOCK_DGRAM 2
#define SOCK_RAW 3
#define IPPROTO_IP 0
#define IPPROTO_ICMP 1
#define IPPROTO_UDP 17
#define SOL_SOCKET 0xffff
#define SO_BROADCAST 0x0020
#define SO_RCVBUF 0x1002
#define SO_RCVTIMEO 0x1006
#define IP_TTL 4
#define IP_MULTICAST_IF 9
#define IP_MULTICAST_TTL 10
#define AI_PASSIVE 0x01
#define AI_NUMERICHOST 0x04
#define INADDR_ANY 0x00000000u
#define INADDR_BROADCAST 0xffffffffu

#define WSAEINTR 10004L
#define WSAEACCES 10013L
#define WSAEFAULT 10014L
#define WSAEINVAL 10022L
#define WSAEWOULDBLOCK 10035L
#define WSAENOTSOCK 10038L
#define WSAEMSGSIZE 10040L
#define WSAEAFNOSUPPORT 10047L
#define WSAEADDRINUSE 10048L
#define WSAEADDRNOTAVAIL 10049L
#define WSAENETUNREACH 10051L
#define WSAETIMEDOUT 10060L
#define WSAEHOSTUNREACH 10065L
#define WSANOTINITIALISED 10093L
#define WSAVERNOTSUPPORTED 10092L
#define WSAHOST_NOT_FOUND 11001L
#define WSANO_DATA 11004L
#define WSATYPE_NOT_FOUND 10109L

typedef struct WSAData {
    WORD wVersion;
    WORD wHighVersion;
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char* lpVendorInfo;
    char szDescription[257];
    char szSystemStatus[129];
} WSADATA, *LPWSADATA;

typedef struct in_addr {
    ULONG s_addr;  // network byte order
} IN_ADDR;
typedef struct in6_addr {
    BYTE s6_addr[16];
} IN6_ADDR;

typedef struct sockaddr {
    unsigned short sa_family;
    char sa_data[14];
} SOCKADDR;
typedef struct sockaddr_in {
    short sin_family;
    unsigned short sin_port;
    struct in_addr sin_addr;
    char sin_zero[8];
} SOCKADDR_IN;
static_assert(sizeof(sockaddr_in) == 16);
typedef struct sockaddr_in6 {
    short sin6_family;
    unsigned short sin6_port;
    ULONG sin6_flowinfo;
    struct in6_addr sin6_addr;
    ULONG sin6_scope_id;
} SOCKADDR_IN6;
static_assert(sizeof(sockaddr_in6) == 28);
typedef struct sockaddr_storage {
    short ss_family;
    char pad[126];
} SOCKADDR_STORAGE;

typedef struct addrinfo {
    int ai_flags;
    int ai_family;
    int ai_socktype;
    int ai_protocol;
    size_t ai_addrlen;
    char* ai_canonname;
    struct sockaddr* ai_addr;
    struct addrinfo* ai_next;
} ADDRINFOA, *PADDRINFOA;

// Version asked for in wVersionRequested; 2.0 to 2.2 are answered (wVersion
// reports what was asked), others give WSAVERNOTSUPPORTED.
WINAPI_EXPORT int WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData);
WINAPI_EXPORT int WSACleanup();
WINAPI_EXPORT int WSAGetLastError();
WINAPI_EXPORT void WSASetLastError(int error);

WINAPI_EXPORT SOCKET socket(int af, int type, int protocol);
WINAPI_EXPORT int closesocket(SOCKET s);
WINAPI_EXPORT int bind(SOCKET s, const sockaddr* name, int namelen);
// SO_BROADCAST (BOOL), SO_RCVTIMEO (DWORD milliseconds, 0 = none), SO_RCVBUF
// (int, bytes held unread; granted as asked, with no system-wide cap; a
// negative size gives WSAEINVAL), IP_TTL,
// IP_MULTICAST_IF (a DWORD: the local IPv4 address in network byte order, or
// an interface index written as 0.0.0.x) and IP_MULTICAST_TTL (DWORD 0-255).
WINAPI_EXPORT int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen);
WINAPI_EXPORT int sendto(SOCKET s, const char* buf, int len, int flags, const sockaddr* to, int tolen);
// A datagram longer than len fills the buffer and fails with WSAEMSGSIZE;
// the time-out gives WSAETIMEDOUT.
WINAPI_EXPORT int recvfrom(SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromlen);
WINAPI_EXPORT int gethostname(char* name, int namelen);
WINAPI_EXPORT int getaddrinfo(const char* nodename, const char* servname, const addrinfo* hints, addrinfo** res);
WINAPI_EXPORT void freeaddrinfo(addrinfo* ai);
WINAPI_EXPORT int inet_pton(int family, const char* text, void* out);
WINAPI_EXPORT unsigned short htons(unsigned short v);
WINAPI_EXPORT unsigned short ntohs(unsigned short v);
WINAPI_EXPORT ULONG htonl(ULONG v);
WINAPI_EXPORT ULONG ntohl(ULONG v);

namespace winsim {
// Raw sockets fail with WSAEACCES, as without the right to make them.
WINAPI_EXPORT void Winsock_RefuseRawSockets(bool refuse);
// Sockets not yet closed by this process.
WINAPI_EXPORT size_t Winsock_OpenSockets();
}

// ---- In detail ----
// `winsock/` — Windows Sockets over the host's real sockets (UDP and raw ICMP): `WSAStartup` (2.0
// to 2.2, reports the version asked for), `socket`, `bind`, `setsockopt` (`SO_BROADCAST`,
// `SO_RCVTIMEO` in milliseconds, `SO_RCVBUF` granted without the host's system-wide cap where the process may
// raise it, `IP_TTL`), `sendto` (IPv6 link-local multicast leaves by the first
// non-loopback IPv6 interface), `recvfrom` (`WSAEMSGSIZE` for a datagram longer than the buffer),
// `gethostname` (the computer name), `getaddrinfo` (numeric texts, the machine's hosts file, the
// computer name as the first non-loopback IPv4 address; never the host's resolver). The names are
// the C library's, so the calls have C++ linkage, the header is included only where product code
// uses sockets (never with the system's socket headers), and `posix.cpp` reaches the real calls
// under names of its own. `Winsock_RefuseRawSockets` makes raw sockets fail as without the right.
