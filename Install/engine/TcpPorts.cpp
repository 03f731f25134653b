#include "Install/engine/TcpPorts.h"

// libstdc++'s regex executor trips GCC's -Wmaybe-uninitialized under the
// sanitizers (a false report inside std::function).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <algorithm>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "Install/engine/InstallFailure.h"

namespace {

constexpr size_t kHostField = MAX_NETWORKNAME_LEN - 1;  // 48 characters
constexpr size_t kCallerBuffer = 256;

// Copies text into a buffer of cap characters, cut to cap - 1.
void CopyCut(WCHAR* out, size_t cap, std::u16string_view text) {
    const size_t n = std::min(text.size(), cap - 1);
    std::copy_n(text.data(), n, out);
    out[n] = 0;
}

std::u16string UnnumberedPortName(const WCHAR* address) { return std::u16string(u"IPP_") + address; }

// "<base>_<number>", cut to the port data's name field.
std::u16string Numbered(const std::u16string& base, int number) {
    WCHAR digits[16];
    swprintf16(digits, 16, u"%d", number);
    std::u16string name = base + u"_" + digits;
    if (name.size() > MAX_PORTNAME_LEN - 1) name.resize(MAX_PORTNAME_LEN - 1);
    return name;
}

bool AddressFits(const WCHAR* address, const char16_t* who) {
    if (address && std::u16string_view(address).size() <= kHostField) return true;
    OutputDebugStringW((std::u16string(who) + u": the address is longer than the host field; no port made").c_str());
    return false;
}

// The spooler's ports at level 2, listed again while the list grew between
// the size and the list calls.
bool ListPorts(std::vector<BYTE>& buffer, DWORD& count) {
    for (;;) {
        DWORD needed = 0;
        EnumPortsW(nullptr, 2, nullptr, 0, &needed, &count);
        Sleep(200);
        buffer.assign(std::max<DWORD>(needed, 1), 0);
        if (EnumPortsW(nullptr, 2, buffer.data(), needed, &needed, &count)) return true;
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;
    }
}

}  // namespace

int IsIpv6Address(const WCHAR* text) {
    if (!text || !*text) return 0;
    std::string narrow;
    int colons = 0;
    for (const WCHAR* p = text; *p; ++p) {
        if (*p > 0x7F || !std::strchr("0123456789abcdefABCDEF:.", static_cast<char>(*p))) return 0;
        if (*p == u':') ++colons;
        narrow += static_cast<char>(*p);
    }
    if (colons > 8) return 0;
    static const std::string hex = "([[:xdigit:]]{1,4})";
    static const std::string octet = "(([0-1]?\\d{1,2})|(2[0-4]\\d)|(25[0-5]))";
    static const std::string dotted = "(" + octet + "(\\." + octet + "){3})";
    static const std::regex full("((" + hex + "(:" + hex + "){7})|(:(:" + hex + "){1,6})|((" + hex + ":){1,7}:))");
    static const std::regex middle("((" + hex + ":){1,6}(:" + hex + "){1,6})");
    static const std::regex mixedShort("((" + hex + "(:" + hex + "){5})|(:(:" + hex + "){0,5}))(:" + dotted + ")");
    static const std::regex mixed("((" + hex + ":){1,6}(:" + hex + "){0,5})(:" + dotted + ")");
    if (std::regex_match(narrow, full)) return 1;
    if (colons <= 7 && std::regex_match(narrow, middle)) return 1;
    if (colons <= 6 && std::regex_match(narrow, mixedShort)) return 1;
    return std::regex_match(narrow, mixed) ? 1 : 0;
}

std::u16string NextTcpPortNumber(const WCHAR* prefix) {
    const std::u16string_view wanted = prefix ? prefix : u"";
    std::vector<BYTE> buffer;
    DWORD count = 0;
    if (!ListPorts(buffer, count)) return {};
    Sleep(200);
    long long highest = 1;
    bool found = false;
    const auto* ports = reinterpret_cast<const PORT_INFO_2W*>(buffer.data());
    for (DWORD i = 0; i < count; ++i) {
        if (!ports[i].pMonitorName || !ports[i].pPortName) continue;
        if (std::u16string_view(ports[i].pMonitorName) != u"TCPMON.DLL") continue;
        const std::u16string_view name = ports[i].pPortName;
        if (name.size() <= wanted.size() || name.find(wanted) == std::u16string_view::npos) continue;
        highest = std::max(highest, TrailingNumber(name));
        found = true;
    }
    if (found) ++highest;
    WCHAR digits[24];
    swprintf16(digits, 24, u"%.3d", static_cast<int>(highest));
    return std::u16string(wanted) + digits;
}

DWORD AddXcvTcpPort(const WCHAR* channelName, PORT_DATA_1* portData, PortConfigExData* exData) {
    HANDLE channel = nullptr;
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
    std::u16string name = channelName ? channelName : u"";
    if (!OpenPrinterW(name.data(), &channel, &defaults)) return CallError(FALSE);
    // A command that fails, or whose status is not success, ends the
    // dialogue with its reason.
    DWORD error = ERROR_ALREADY_EXISTS;  // every numbered name taken
    auto send = [&](const WCHAR* command, void* data, DWORD size, BYTE* output, DWORD outputSize) {
        DWORD needed = 0, status = 0;
        if (!XcvDataW(channel, command, reinterpret_cast<PBYTE>(data), size, output, outputSize, &needed, &status))
            return CallError(FALSE);
        return status;
    };
    const std::u16string base(portData->sztPortName);
    std::u16string accepted;
    for (int number = 1; number <= 99; ++number) {
        std::u16string candidate = Numbered(base, number);
        const DWORD size = static_cast<DWORD>((candidate.size() + 1) * sizeof(WCHAR));
        error = send(u"AddPort", candidate.data(), size, nullptr, 0);
        if (error == ERROR_SUCCESS) {
            accepted = candidate;
            break;
        }
        if (error != ERROR_ALREADY_EXISTS) break;
    }
    if (!accepted.empty()) {
        CopyCut(portData->sztPortName, MAX_PORTNAME_LEN, accepted);
        BYTE output[4] = {};
        error = send(u"ConfigurePort", portData, sizeof(PORT_DATA_1), output, sizeof output);
        if (error == ERROR_SUCCESS && exData) {
            CopyCut(exData->szPortName, 64, portData->sztPortName);
            error = send(u"SetConfigExData", exData, sizeof(PortConfigExData), output, sizeof output);
        }
    }
    ClosePrinter(channel);
    return error;
}

DWORD CreateTcpIpPort(const WCHAR* address, const WCHAR* monitorName, const WCHAR* monitorFile, WCHAR* portName) {
    if (!AddressFits(address, u"CreateTcpIpPort")) return ERROR_INVALID_PARAMETER;
    std::u16string channel = std::u16string(u",XcvMonitor ") + monitorName;
    if (channel.size() > 99) channel.resize(99);
    std::u16string monitor = monitorName, file = monitorFile;
    MONITOR_INFO_2W info{monitor.data(), nullptr, file.data()};
    if (!AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&info)) &&
        GetLastError() != ERROR_PRINT_MONITOR_ALREADY_INSTALLED)
        return CallError(FALSE);
    CopyCut(portName, kCallerBuffer, UnnumberedPortName(address));

    PORT_DATA_1 data{};
    CopyCut(data.sztPortName, MAX_PORTNAME_LEN, portName);
    data.dwVersion = 1;
    data.dwProtocol = PROTOCOL_RAWTCP_TYPE;
    data.cbSize = sizeof(PORT_DATA_1);
    CopyCut(data.sztHostAddress, MAX_NETWORKNAME_LEN, address);
    CopyCut(data.sztSNMPCommunity, MAX_SNMP_COMMUNITY_STR_LEN, u"public");
    CopyCut(data.sztIPAddress, MAX_IPADDR_STR_LEN, address);
    data.dwPortNumber = kRawPortNumber;
    data.dwSNMPEnabled = 1;
    data.dwSNMPDevIndex = 1;

    PortConfigExData ex{};
    CopyCut(ex.szPortName, 64, data.sztPortName);
    ex.dwVersion = 1;
    ex.cbSize = sizeof(PortConfigExData);
    CopyCut(ex.szHostAddress, 128, address);
    ex.dwIpv6 = IsIpv6Address(data.sztHostAddress) ? 1 : 0;

    const DWORD error = AddXcvTcpPort(channel.c_str(), &data, &ex);
    CopyCut(portName, 128, data.sztPortName);
    return error;
}

DWORD RecreateTcpIpPort(const WCHAR* address, WCHAR* portName) {
    if (!AddressFits(address, u"RecreateTcpIpPort")) return ERROR_INVALID_PARAMETER;
    PORT_DATA_1 data{};
    data.dwVersion = 1;
    data.dwProtocol = PROTOCOL_RAWTCP_TYPE;
    data.cbSize = sizeof(PORT_DATA_1);
    CopyCut(data.sztHostAddress, MAX_NETWORKNAME_LEN, address);
    CopyCut(data.sztIPAddress, MAX_IPADDR_STR_LEN, address);
    data.dwPortNumber = kRawPortNumber;
    // SNMP is judged on the whole address: a long IPv6 address is IPv6 even
    // where the IP-address field holds only its start.
    const bool snmp = !IsIpv6Address(address);
    if (snmp) CopyCut(data.sztSNMPCommunity, MAX_SNMP_COMMUNITY_STR_LEN, u"public");
    data.dwSNMPEnabled = snmp ? 1 : 0;
    data.dwSNMPDevIndex = snmp ? 1 : 0;
    DELETE_PORT_DATA_1 remove{};
    remove.dwVersion = 1;

    const std::u16string unnumbered = UnnumberedPortName(address);
    DWORD error = ERROR_ALREADY_EXISTS;  // every numbered name taken
    for (int number = 1; number <= 99; ++number) {
        CopyCut(portName, kCallerBuffer, unnumbered);
        const std::u16string candidate = Numbered(unnumbered, number);
        CopyCut(data.sztPortName, MAX_PORTNAME_LEN, candidate);
        CopyCut(remove.psztPortName, MAX_PORTNAME_LEN, candidate);
        HANDLE channel = nullptr;
        PRINTER_DEFAULTSW defaults{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
        std::u16string channelName = kStandardTcpChannel;
        if (!OpenPrinterW(channelName.data(), &channel, &defaults)) {
            error = CallError(FALSE);
            continue;
        }
        BYTE output[100] = {};
        DWORD needed = 0, status = 0;
        XcvDataW(channel, u"DeletePort", reinterpret_cast<PBYTE>(&remove), sizeof remove, output, sizeof output,
                 &needed, &status);
        Sleep(200);
        const BOOL sent = XcvDataW(channel, u"AddPort", reinterpret_cast<PBYTE>(&data), sizeof data, output,
                                   sizeof output, &needed, &status);
        error = sent ? status : CallError(FALSE);
        ClosePrinter(channel);
        if (error == ERROR_SUCCESS) CopyCut(portName, 128, candidate);
        if (error != ERROR_ALREADY_EXISTS) return error;
    }
    return error;
}
