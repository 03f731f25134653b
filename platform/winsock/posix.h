// The host's sockets under names of the stand-in's own, so that the Windows
// socket calls (which share the C library's names) can use them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace winsim::posix {

struct NetAddr {
    int family = 4;  // 4 or 6
    uint8_t addr[16] = {};
    uint16_t port = 0;  // host byte order
    uint32_t scope = 0;
};

// Each call returns its result and sets *wsaError (a Windows Sockets error
// code) on failure.
int Socket(int family, int type, int protocol, int* wsaError);  // type 2 datagram, 3 raw; -1 on failure
void Close(int fd);
bool Bind(int fd, const NetAddr& a, int* wsaError);
bool SetBroadcast(int fd, bool on, int* wsaError);
bool SetReceiveTimeout(int fd, unsigned milliseconds, int* wsaError);
// Windows grants a receive buffer of any size: raised past the host's cap
// (SO_RCVBUFFORCE) where the process may, else as far as the cap allows.
// Linux doubles the size asked for, for its own bookkeeping of each
// datagram.  Refused only for a socket that is none.
bool SetReceiveBuffer(int fd, int bytes, int* wsaError);
bool SetTtl(int fd, int ttl, int* wsaError);
// IPv4 multicast leaves by the interface of this address (network byte
// order), or by the interface of index n when the value reads 0.0.0.n.
bool SetMulticastInterface(int fd, uint32_t address, int* wsaError);
bool SetMulticastTtl(int fd, int ttl, int* wsaError);
long SendTo(int fd, const void* buf, size_t len, const NetAddr& to, int* wsaError);
// The datagram's whole length is returned in *fullLength (may exceed len).
long ReceiveFrom(int fd, void* buf, size_t len, NetAddr* from, size_t* fullLength, int* wsaError);
bool ParseNumeric(int family, const char* text, NetAddr& out);
// IPv6 link-local multicast leaves by this interface (the first non-loopback
// one with IPv6); 0 when there is none.
uint32_t FirstIPv6Interface();

}  // namespace winsim::posix
