/*
 * Answers GetIpAddrTable and GetAdaptersAddresses from a list of NetInterface entries. The list is
 * either a table set by a test or, when none is set, read fresh from getifaddrs on every call.
 * Each call works out its size first and answers a buffer that is too small with the needed size.
 * Only a call whose buffer is large enough takes a failure queued by IpHelper_FailDataCall, so in
 * a size query followed by the data call, the second one fails. IpHelper_UseSystem drops both the
 * table and any pending failures.
 */
#include "iphlpapi.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

#include "../base/text.h"

namespace winsim {
namespace {

std::mutex g_mutex;
std::optional<std::vector<NetInterface>> g_table;
// One pending error per call name; a later IpHelper_FailDataCall for the same name replaces it.
std::map<std::string, DWORD> g_failures;

// The set table is copied under the lock, while the system read happens outside it.
std::vector<NetInterface> Current() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_table) return *g_table;
    }
    return IpHelper_SystemInterfaces();
}

// The entry is erased once taken, so only the first data call after IpHelper_FailDataCall fails.
bool TakeFailure(const char* call, DWORD& error) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_failures.find(call);
    if (it == g_failures.end()) return false;
    error = it->second;
    g_failures.erase(it);
    return true;
}

// "192.0.2.5/24" -> address and mask in network byte order.
bool ParseCidr(const std::string& text, DWORD& addr, DWORD& mask) {
    const size_t slash = text.find('/');
    in_addr a{};
    if (inet_pton(AF_INET, text.substr(0, slash).c_str(), &a) != 1) return false;
    // With no slash the address counts as /32. A prefix over 32 is clamped to 32, and a prefix
    // that is not a number reads as 0.
    int bits = slash == std::string::npos ? 32 : std::atoi(text.c_str() + slash + 1);
    bits = std::clamp(bits, 0, 32);
    addr = a.s_addr;
    // Shifting a 32-bit value by 32 is undefined, hence the separate zero case; /24 gives
    // 0xFFFFFF00 before htonl.
    mask = htonl(bits == 0 ? 0 : 0xFFFFFFFFu << (32 - bits));
    return true;
}

}  // namespace

void IpHelper_SetInterfaces(const std::vector<NetInterface>& interfaces) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_table = interfaces;
}

void IpHelper_UseSystem() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_table.reset();
    g_failures.clear();
}

void IpHelper_FailDataCall(const std::string& call, DWORD error) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_failures[call] = error;
}

std::vector<NetInterface> IpHelper_SystemInterfaces() {
    std::vector<NetInterface> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    // Returns the entry for a name, adding it with its system index the first time. getifaddrs
    // lists one record per address, so a name comes up several times.
    auto find = [&](const char* name) -> NetInterface& {
        for (NetInterface& n : out)
            if (n.name == name) return n;
        NetInterface n;
        n.name = name;
        n.index = if_nametoindex(name);
        out.push_back(n);
        return out.back();
    };
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_name) continue;
        NetInterface& n = find(i->ifa_name);
        n.loopback = (i->ifa_flags & IFF_LOOPBACK) != 0;
        if (!i->ifa_addr) continue;
        if (i->ifa_addr->sa_family == AF_INET) {
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
            int bits = 32;
            if (i->ifa_netmask)
                bits = __builtin_popcount(reinterpret_cast<sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr);
            n.ipv4.push_back(std::string(text) + "/" + std::to_string(bits));
        } else if (i->ifa_addr->sa_family == AF_INET6) {
            n.ipv6 = true;
        }
    }
    freeifaddrs(list);
    // An interface with no IPv4 address is reported as IPv4-disabled.
    for (NetInterface& n : out) n.ipv4Enabled = !n.ipv4.empty();
    return out;
}

}  // namespace winsim

using namespace winsim;

extern "C" {

DWORD GetIpAddrTable(PMIB_IPADDRTABLE table, PULONG size, BOOL order) {
    if (!size) return ERROR_INVALID_PARAMETER;
    std::vector<MIB_IPADDRROW> rows;
    for (const NetInterface& n : Current()) {
        if (!n.ipv4Enabled) continue;
        for (const std::string& a : n.ipv4) {
            MIB_IPADDRROW r{};
            if (!ParseCidr(a, r.dwAddr, r.dwMask)) continue;
            r.dwIndex = n.index;
            r.dwBCastAddr = 1;
            r.dwReasmSize = 65535;
            rows.push_back(r);
        }
    }
    if (order)
        std::stable_sort(rows.begin(), rows.end(),
                         [](const MIB_IPADDRROW& a, const MIB_IPADDRROW& b) { return ntohl(a.dwAddr) < ntohl(b.dwAddr); });
    // Leaves room for the count and at least one row even when there are none: with no rows, 4 +
    // 24 bytes.
    const ULONG need = static_cast<ULONG>(sizeof(DWORD) + std::max<size_t>(rows.size(), 1) * sizeof(MIB_IPADDRROW));
    if (!table || *size < need) {
        *size = need;
        return ERROR_INSUFFICIENT_BUFFER;
    }
    DWORD error = 0;
    // The queued failure is taken only after the size check has passed, so a size query never uses
    // it up.
    if (TakeFailure("GetIpAddrTable", error)) return error;
    table->dwNumEntries = static_cast<DWORD>(rows.size());
    if (!rows.empty()) std::memcpy(table->table, rows.data(), rows.size() * sizeof(MIB_IPADDRROW));
    return NO_ERROR;
}

ULONG GetAdaptersAddresses(ULONG family, ULONG, PVOID, PIP_ADAPTER_ADDRESSES out, PULONG size) {
    if (!size) return ERROR_INVALID_PARAMETER;
    std::vector<NetInterface> adapters;
    for (const NetInterface& n : Current()) {
        const bool v4 = n.ipv4Enabled && !n.ipv4.empty();
        if (family == 2 && !v4) continue;         // AF_INET
        if (family == 23 && !n.ipv6) continue;    // AF_INET6
        adapters.push_back(n);
    }
    // Moves loopback adapters after the others and keeps the original order within each group.
    std::stable_partition(adapters.begin(), adapters.end(), [](const NetInterface& n) { return !n.loopback; });
    if (adapters.empty()) return ERROR_NO_DATA;
    // One buffer holds the records followed by their NUL-terminated names. Adapters "eth0" and
    // "lo" need two records plus 5 + 3 bytes.
    size_t need = adapters.size() * sizeof(IP_ADAPTER_ADDRESSES);
    for (const NetInterface& n : adapters) need += n.name.size() + 1;
    if (!out || *size < need) {
        *size = static_cast<ULONG>(need);
        return ERROR_BUFFER_OVERFLOW;
    }
    DWORD error = 0;
    if (TakeFailure("GetAdaptersAddresses", error)) return error;
    std::memset(out, 0, need);
    // Names start right after the last record, so each AdapterName points into the caller's own
    // buffer.
    char* names = reinterpret_cast<char*>(out + adapters.size());
    for (size_t i = 0; i < adapters.size(); ++i) {
        const NetInterface& n = adapters[i];
        IP_ADAPTER_ADDRESSES& a = out[i];
        a.Length = sizeof(IP_ADAPTER_ADDRESSES);
        // An IfIndex of 0 marks an adapter without IPv4.
        a.IfIndex = n.ipv4Enabled ? n.index : 0;
        a.Ipv6IfIndex = n.ipv6 ? n.index : 0;
        a.Next = i + 1 < adapters.size() ? &out[i + 1] : nullptr;
        std::memcpy(names, n.name.c_str(), n.name.size() + 1);
        a.AdapterName = names;
        names += n.name.size() + 1;
        a.Flags = (n.ipv4Enabled ? IP_ADAPTER_IPV4_ENABLED : 0) | (n.ipv6 ? IP_ADAPTER_IPV6_ENABLED : 0);
        a.IfType = n.loopback ? 24 : 6;
        a.OperStatus = 1;
        a.Mtu = 1500;
    }
    return NO_ERROR;
}

}  // extern "C"
