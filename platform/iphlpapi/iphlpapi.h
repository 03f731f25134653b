// IP helper: the machine's IPv4 address table and its adapters, read from
// the interfaces of the network namespace the process runs in, or from a
// table a test puts in their place.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "../base/winerror.h"
#include "../base/wintypes.h"

#ifndef ERROR_BUFFER_OVERFLOW
#define ERROR_BUFFER_OVERFLOW 111L
#endif
#ifndef ERROR_NO_DATA
#define ERROR_NO_DATA 232L
#endif

typedef struct _MIB_IPADDRROW {
    DWORD dwAddr;  // network byte order
    DWORD dwIndex;
    DWORD dwMask;
    DWORD dwBCastAddr;
    DWORD dwReasmSize;
    unsigned short unused1;
    unsigned short wType;
} MIB_IPADDRROW, *PMIB_IPADDRROW;
static_assert(sizeof(MIB_IPADDRROW) == 24);

typedef struct _MIB_IPADDRTABLE {
    DWORD dwNumEntries;
    MIB_IPADDRROW table[1];
} MIB_IPADDRTABLE, *PMIB_IPADDRTABLE;

#define IP_ADAPTER_IPV4_ENABLED 0x0080
#define IP_ADAPTER_IPV6_ENABLED 0x0100
#define GAA_FLAG_SKIP_UNICAST 0x0001

// The leading part of the adapter record, as far as callers read it.
typedef struct _IP_ADAPTER_ADDRESSES_LH {
    ULONG Length;
    DWORD IfIndex;  // the IPv4 interface index, 0 without IPv4
    struct _IP_ADAPTER_ADDRESSES_LH* Next;
    char* AdapterName;
    PVOID FirstUnicastAddress;
    PVOID FirstAnycastAddress;
    PVOID FirstMulticastAddress;
    PVOID FirstDnsServerAddress;
    PWCHAR DnsSuffix;
    PWCHAR Description;
    PWCHAR FriendlyName;
    BYTE PhysicalAddress[8];
    ULONG PhysicalAddressLength;
    ULONG Flags;
    ULONG Mtu;
    ULONG IfType;
    int OperStatus;
    DWORD Ipv6IfIndex;
} IP_ADAPTER_ADDRESSES, *PIP_ADAPTER_ADDRESSES;

#define AF_UNSPEC_W 0

extern "C" {
// Size query first (ERROR_INSUFFICIENT_BUFFER and the size); bOrder sorts
// the rows by address.  The loopback address is included.
WINAPI_EXPORT DWORD GetIpAddrTable(PMIB_IPADDRTABLE pIpAddrTable, PULONG pdwSize, BOOL bOrder);
// Every adapter of the family (0: all), loopback last; ERROR_BUFFER_OVERFLOW
// with the size when the buffer is too small, ERROR_NO_DATA with none.
WINAPI_EXPORT ULONG GetAdaptersAddresses(ULONG Family, ULONG Flags, PVOID Reserved,
                                         PIP_ADAPTER_ADDRESSES AdapterAddresses, PULONG SizePointer);
}

namespace winsim {

// One interface as the two calls report it.
struct NetInterface {
    std::string name;                       // "eth0"
    DWORD index = 0;                        // the system's interface index
    std::vector<std::string> ipv4;          // dotted addresses with their prefix length: "192.0.2.5/24"
    bool ipv6 = false;                      // IPv6 enabled (an IPv6 address present)
    bool ipv4Enabled = true;                // false: IPv4 disabled (no IPv4 interface index)
    bool loopback = false;
};
// Replaces what the calls read (the namespace's interfaces) with this table;
// IpHelper_UseSystem goes back.  A failure code makes the next calls of the
// named kind fail ("GetIpAddrTable" or "GetAdaptersAddresses", the data call
// after the size query).
WINAPI_EXPORT void IpHelper_SetInterfaces(const std::vector<NetInterface>& interfaces);
WINAPI_EXPORT void IpHelper_UseSystem();
WINAPI_EXPORT void IpHelper_FailDataCall(const std::string& call, DWORD error);
// The interfaces of the process's network namespace.
WINAPI_EXPORT std::vector<NetInterface> IpHelper_SystemInterfaces();

}  // namespace winsim

// ---- In detail ----
// `iphlpapi/` — `GetIpAddrTable` (size query first, sorted, loopback included) and
// `GetAdaptersAddresses` (loopback last, the IPv4/IPv6-enabled flags, the IPv4 interface index, 0
// without IPv4) read the interfaces of the process's network namespace (`getifaddrs`); a test puts
// a table in their place (`IpHelper_SetInterfaces`) and can make the data call after the size query
// fail.
