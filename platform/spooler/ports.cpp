#include "ports.h"

#include <cstring>
#include <vector>

#include "../base/text.h"
#include "../kernel/kernel.h"
#include "../registry/internal.h"
#include "../registry/registry.h"

const WCHAR winsim::kLocalPortMonitor[] = u"Local Port";
const WCHAR winsim::kTcpPortMonitor[] = u"Standard TCP/IP Port";
const WCHAR winsim::kUsbPortMonitor[] = u"USB Monitor";
const WCHAR winsim::kWsdPortMonitor[] = u"WSD Port";

namespace winsim {
namespace {

const std::u16string kPortsKey = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports";
const std::u16string kMonitorsKey = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors";

std::vector<std::u16string> Enum(const std::u16string& key, bool values) {
    SystemRights rights;
    std::vector<std::u16string> out;
    HKEY h;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h)) return out;
    WCHAR name[260];
    for (DWORD i = 0;; ++i) {
        DWORD cch = 260;
        LONG r = values ? RegEnumValueW(h, i, name, &cch, nullptr, nullptr, nullptr, nullptr)
                        : RegEnumKeyExW(h, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
        if (r) break;
        out.emplace_back(name, cch);
    }
    RegCloseKey(h);
    return out;
}

bool KeyExists(const std::u16string& key) {
    SystemRights rights;
    HKEY h;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h)) return false;
    RegCloseKey(h);
    return true;
}

const WCHAR* Description(const std::u16string& monitor) {
    if (monitor == kTcpPortMonitor) return u"Standard TCP/IP Port";
    if (monitor == kUsbPortMonitor) return u"Virtual printer port for USB";
    if (monitor == kWsdPortMonitor) return u"WSD Port";
    return u"Local Port";
}

}  // namespace

std::u16string Spooler_PortMonitor(const std::u16string& port) {
    bool found = false;
    for (const std::u16string& p : Enum(kPortsKey, true))
        if (wcsicmp16(p.c_str(), port.c_str()) == 0) found = true;
    if (!found) return u"";
    for (const std::u16string& monitor : Enum(kMonitorsKey, false))
        if (KeyExists(kMonitorsKey + u"\\" + monitor + u"\\Ports\\" + port)) return monitor;
    return kLocalPortMonitor;
}

bool Spooler_AddPort(const std::u16string& port, const std::u16string& monitor) {
    if (port.empty() || monitor.empty() || port.find(u'\\') != std::u16string::npos) return false;
    SystemRights rights;
    for (const std::u16string& other : Enum(kMonitorsKey, false)) {
        HKEY ports;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (kMonitorsKey + u"\\" + other + u"\\Ports").c_str(), 0, KEY_ALL_ACCESS,
                          &ports) == ERROR_SUCCESS) {
            RegDeleteTreeW(ports, port.c_str());
            RegCloseKey(ports);
        }
    }
    HKEY h;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kPortsKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr))
        return false;
    bool ok = RegSetValueExW(h, port.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(u""), 2) == ERROR_SUCCESS;
    RegCloseKey(h);
    if (!ok) return false;
    if (monitor == kLocalPortMonitor) return true;
    HKEY m;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, (kMonitorsKey + u"\\" + monitor + u"\\Ports\\" + port).c_str(), 0, nullptr,
                        0, KEY_ALL_ACCESS, nullptr, &m, nullptr))
        return false;
    RegCloseKey(m);
    return true;
}

}  // namespace winsim

using namespace winsim;

extern "C" {

BOOL EnumPortsW(LPWSTR, DWORD level, LPBYTE out, DWORD cbBuf, LPDWORD needed, LPDWORD returned) {
    if (returned) *returned = 0;
    if (needed) *needed = 0;
    if (level != 1 && level != 2) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    if (!needed || !returned) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct Row {
        std::u16string port, monitor;
    };
    std::vector<Row> rows;
    for (const std::u16string& port : Enum(kPortsKey, true)) rows.push_back({port, Spooler_PortMonitor(port)});
    const size_t recordSize = level == 1 ? sizeof(PORT_INFO_1W) : sizeof(PORT_INFO_2W);
    size_t total = rows.size() * recordSize;
    for (const Row& r : rows) {
        total += (r.port.size() + 1) * sizeof(WCHAR);
        if (level == 2) total += (r.monitor.size() + 1 + wcslen16(Description(r.monitor)) + 1) * sizeof(WCHAR);
    }
    *needed = static_cast<DWORD>(total);
    if (!out || cbBuf < total) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // Strings are packed from the end of the buffer, as the spooler does.
    BYTE* end = out + cbBuf;
    auto place = [&](const std::u16string& s) {
        end -= (s.size() + 1) * sizeof(WCHAR);
        std::memcpy(end, s.c_str(), (s.size() + 1) * sizeof(WCHAR));
        return reinterpret_cast<LPWSTR>(end);
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        if (level == 1) {
            reinterpret_cast<PORT_INFO_1W*>(out)[i].pName = place(rows[i].port);
        } else {
            PORT_INFO_2W& p = reinterpret_cast<PORT_INFO_2W*>(out)[i];
            p.pPortName = place(rows[i].port);
            p.pMonitorName = place(rows[i].monitor);
            p.pDescription = place(Description(rows[i].monitor));
            p.fPortType = PORT_TYPE_WRITE | (rows[i].monitor == kLocalPortMonitor ? 0 : PORT_TYPE_READ);
            p.Reserved = 0;
        }
    }
    *returned = static_cast<DWORD>(rows.size());
    return TRUE;
}

}  // extern "C"
