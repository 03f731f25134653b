/*
 * Keeps the machine's printer ports in the registry: a port exists when its name is a value of the
 * Ports key, and its settings live in a subkey of one monitor's Ports key, while a port with no
 * such subkey belongs to the Local Port monitor. Adding clears the port from every monitor before
 * one combined registry write; deleting removes the value and then the monitor keys. Configuration
 * commands arrive through Xcv_Command, which sends them to the TCP/IP monitor's handling or a
 * generic one for every other monitor, logging each call under one mutex. Per-command failure
 * counts for Xcv_Command and a separate atomic count for EnumPortsW make calls fail on purpose
 * until used up.
 */
#include "ports.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "../base/text.h"
#include "../files/files.h"
#include "../machine/machine.h"
#include "../kernel/kernel.h"
#include "../kernel/pause_point.h"
#include "../registry/internal.h"
#include "../registry/registry.h"
#include "internal.h"
#include "xcv.h"

const WCHAR winsim::kLocalPortMonitor[] = u"Local Port";
const WCHAR winsim::kTcpPortMonitor[] = u"Standard TCP/IP Port";
const WCHAR winsim::kUsbPortMonitor[] = u"USB Monitor";
const WCHAR winsim::kWsdPortMonitor[] = u"WSD Port";

namespace winsim {
namespace {

const std::u16string kPortsKey = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports";
const std::u16string kMonitorsKey = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors";

// With values false the key's subkey names come from SubKeys; with values true its value names are
// read with system rights, and any nonzero result from RegEnumValueW, no more items included, ends
// the list.
std::vector<std::u16string> Enum(const std::u16string& key, bool values) {
    if (!values) return SubKeys(key);
    SystemRights rights;
    std::vector<std::u16string> out;
    HKEY h;
    // A key that cannot be opened gives an empty list.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h)) return out;
    WCHAR name[260];
    for (DWORD i = 0;; ++i) {
        DWORD cch = 260;
        if (RegEnumValueW(h, i, name, &cch, nullptr, nullptr, nullptr, nullptr)) break;
        // cch comes back as the name's length without the terminator.
        out.emplace_back(name, cch);
    }
    RegCloseKey(h);
    return out;
}

// The port's key under every monitor is removed (the caller has system
// rights); the registry's error of the first deletion that failed (a key
// that is not there is none).
LONG RemoveFromMonitors(const std::u16string& port) {
    LONG error = ERROR_SUCCESS;
    for (const std::u16string& monitor : Enum(kMonitorsKey, false)) {
        HKEY ports;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (kMonitorsKey + u"\\" + monitor + u"\\Ports").c_str(), 0, KEY_ALL_ACCESS,
                          &ports) == ERROR_SUCCESS) {
            const LONG r = RegDeleteTreeW(ports, port.c_str());
            // Only the first real failure is kept; the remaining monitors are still tried.
            if (r != ERROR_SUCCESS && r != ERROR_FILE_NOT_FOUND && error == ERROR_SUCCESS) error = r;
            RegCloseKey(ports);
        }
    }
    return error;
}

// Any monitor not named here, an added one included, is described as a local port.
const WCHAR* Description(const std::u16string& monitor) {
    if (monitor == kTcpPortMonitor) return u"Standard TCP/IP Port";
    if (monitor == kUsbPortMonitor) return u"Virtual printer port for USB";
    if (monitor == kWsdPortMonitor) return u"WSD Port";
    return u"Local Port";
}

}  // namespace

// The port must be a value of the Ports key, matched without case, or the answer is empty, which
// callers read as no such port; its monitor is the first whose Ports key has a subkey for it, else
// Local Port.
std::u16string Spooler_PortMonitor(const std::u16string& port) {
    bool found = false;
    for (const std::u16string& p : Enum(kPortsKey, true))
        if (wcsicmp16(p.c_str(), port.c_str()) == 0) found = true;
    if (!found) return u"";
    for (const std::u16string& monitor : Enum(kMonitorsKey, false))
        if (KeyExists(kMonitorsKey + u"\\" + monitor + u"\\Ports\\" + port)) return monitor;
    return kLocalPortMonitor;
}

bool Spooler_AddPort(const std::u16string& port, const std::u16string& monitor,
                     const std::vector<RegistryValue>& settings) {
    // A backslash would turn the port's name into a deeper registry path.
    if (port.empty() || monitor.empty() || port.find(u'\\') != std::u16string::npos) return false;
    SystemRights rights;
    // The port is cleared from every monitor first, so a port added again under another monitor
    // leaves no older settings; a failed deletion stops before anything is written.
    if (const LONG r = RemoveFromMonitors(port)) {
        SetLastError(static_cast<DWORD>(r));
        return false;
    }
    std::vector<RegistryKeyWrite> change = {{kPortsKey, {Registry_String(port, u"")}, {}}};
    // A Local Port port is only its value in the Ports key; no monitor subkey is written, which
    // Spooler_PortMonitor reads back as Local Port.
    if (monitor != kLocalPortMonitor) change.push_back({kMonitorsKey + u"\\" + monitor + u"\\Ports\\" + port, settings, {}});
    // Both keys go in one Registry_WriteKeys call, and its error becomes the last error.
    if (const LONG r = Registry_WriteKeys(change)) {
        SetLastError(static_cast<DWORD>(r));
        return false;
    }
    return true;
}

// A monitor's file is the Driver value of its key; an empty monitor gives an empty file.
std::u16string Spooler_MonitorFile(const std::u16string& monitor) {
    return monitor.empty() ? u"" : ReadString(kMonitorsKey + u"\\" + monitor, u"Driver");
}

bool Spooler_DeletePort(const std::u16string& port) {
    if (port.empty()) return false;
    SystemRights rights;
    // Starts as not found, so a Ports key that cannot be opened counts as a port that was never
    // listed.
    LONG error = ERROR_FILE_NOT_FOUND;
    HKEY h;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPortsKey.c_str(), 0, KEY_ALL_ACCESS, &h) == ERROR_SUCCESS) {
        error = RegDeleteValueW(h, port.c_str());
        RegCloseKey(h);
    }
    if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND) {
        SetLastError(static_cast<DWORD>(error));
        return false;
    }
    // The monitor keys are removed even when the Ports value was absent, and then the call still
    // reports ERROR_UNKNOWN_PORT.
    if (const LONG r = RemoveFromMonitors(port)) {
        SetLastError(static_cast<DWORD>(r));
        return false;
    }
    if (error == ERROR_SUCCESS) return true;
    SetLastError(ERROR_UNKNOWN_PORT);
    return false;
}

namespace {
// Guards both the call log and the failure counts below.
std::mutex g_xcvMutex;
std::vector<XcvCall> g_xcvCalls;
std::map<std::u16string, unsigned> g_xcvFailures;  // command -> calls left to fail

// Reads UTF-16 units from a byte buffer that may be unaligned, stopping at maxChars, a null unit,
// or the last whole unit in cbIn; 5 bytes give at most 2 characters.
std::u16string LeadingText(const BYTE* in, DWORD cbIn, size_t maxChars) {
    std::u16string s;
    for (size_t i = 0; i < maxChars && (i + 1) * 2 <= cbIn; ++i) {
        WCHAR c;
        std::memcpy(&c, in + i * 2, 2);
        if (!c) break;
        s += c;
    }
    return s;
}

// A fixed-width field may fill its width with no terminator, so the length stops at width.
std::u16string FieldText(const WCHAR* field, size_t width) {
    size_t n = 0;
    while (n < width && field[n]) ++n;
    return std::u16string(field, n);
}

// The Standard TCP/IP Port monitor's "AddPort" and "DeletePort".
DWORD TcpCommand(const std::u16string& command, const BYTE* in, DWORD cbIn) {
    if (command == u"AddPort") {
        // The payload is copied into an aligned PORT_DATA_1 before any field is read.
        if (cbIn < sizeof(PORT_DATA_1)) return ERROR_INVALID_PARAMETER;
        PORT_DATA_1 d;
        std::memcpy(&d, in, sizeof d);
        const std::u16string port = FieldText(d.sztPortName, MAX_PORTNAME_LEN);
        if (d.dwVersion != 1 || port.empty() || port.find(u'\\') != std::u16string::npos ||
            port.find(u',') != std::u16string::npos)
            return ERROR_INVALID_PARAMETER;
        // A port under any monitor blocks the add.
        if (!Spooler_PortMonitor(port).empty()) return ERROR_ALREADY_EXISTS;
        // The port and its settings in one change: a save that fails leaves
        // no port (its error returned).
        SetLastError(ERROR_INVALID_PARAMETER);
        // With ERROR_INVALID_PARAMETER preset above, any false from Spooler_AddPort that sets no
        // error still returns a code; every field of the payload is stored as a named value under
        // the port's key.
        if (!Spooler_AddPort(
                port, kTcpPortMonitor,
                {Registry_Dword(u"Protocol", d.dwProtocol), Registry_Dword(u"Version", d.dwVersion),
                 Registry_String(u"HostName", FieldText(d.sztHostAddress, MAX_NETWORKNAME_LEN)),
                 Registry_String(u"IPAddress", FieldText(d.sztIPAddress, MAX_IPADDR_STR_LEN)),
                 Registry_Dword(u"PortNumber", d.dwPortNumber),
                 Registry_String(u"SNMP Community", FieldText(d.sztSNMPCommunity, MAX_SNMP_COMMUNITY_STR_LEN)),
                 Registry_Dword(u"SNMP Enabled", d.dwSNMPEnabled), Registry_Dword(u"SNMP Index", d.dwSNMPDevIndex),
                 Registry_String(u"Queue", FieldText(d.sztQueue, MAX_QUEUENAME_LEN)),
                 Registry_Dword(u"Double Spool", d.dwDoubleSpool)}))
            return GetLastError();
        return ERROR_SUCCESS;
    }
    if (command == u"DeletePort") {
        // As with AddPort the payload is copied first; only a port of this monitor, printed to by
        // no queue, can be deleted.
        if (cbIn < sizeof(DELETE_PORT_DATA_1)) return ERROR_INVALID_PARAMETER;
        DELETE_PORT_DATA_1 d;
        std::memcpy(&d, in, sizeof d);
        const std::u16string port = FieldText(d.psztPortName, MAX_PORTNAME_LEN);
        if (d.dwVersion != 1 || port.empty()) return ERROR_INVALID_PARAMETER;
        if (Spooler_PortMonitor(port) != kTcpPortMonitor) return ERROR_UNKNOWN_PORT;
        if (Spooler_PortInUse(port)) return ERROR_BUSY;
        return Spooler_DeletePort(port) ? ERROR_SUCCESS : static_cast<DWORD>(GetLastError());
    }
    return ERROR_NOT_SUPPORTED;
}

// Any other monitor: "AddPort" takes the port's name; "ConfigurePort" and
// "SetConfigExData" name the port in their leading 64 characters.  Each
// payload is kept with the port, under the command's name.
DWORD AddedMonitorCommand(const std::u16string& monitor, const std::u16string& command, const BYTE* in, DWORD cbIn) {
    if (command != u"AddPort" && command != u"ConfigurePort" && command != u"SetConfigExData") return ERROR_NOT_SUPPORTED;
    if (!in || cbIn < 2) return ERROR_INVALID_PARAMETER;
    // AddPort's whole payload is the name, so up to cbIn/2 characters are read; the other commands
    // read at most MAX_PORTNAME_LEN. A 6-byte AddPort payload u"P1" with its null gives "P1".
    const std::u16string port = LeadingText(in, cbIn, command == u"AddPort" ? cbIn / 2 : MAX_PORTNAME_LEN);
    if (port.empty() || port.find(u'\\') != std::u16string::npos || port.find(u',') != std::u16string::npos)
        return ERROR_INVALID_PARAMETER;
    // The whole payload, name included, is kept as a binary value named after the command.
    const RegistryValue payload{command, REG_BINARY, std::vector<BYTE>(in, in + cbIn)};
    if (command == u"AddPort") {
        // The port with its settings, as one change.
        if (!Spooler_PortMonitor(port).empty()) return ERROR_ALREADY_EXISTS;
        SetLastError(ERROR_INVALID_PARAMETER);
        return Spooler_AddPort(port, monitor, {payload}) ? ERROR_SUCCESS : GetLastError();
    }
    // ConfigurePort and SetConfigExData need a port already held by this monitor (case ignored),
    // and overwrite that command's earlier payload.
    if (!EqualsNoCase(Spooler_PortMonitor(port), monitor)) return ERROR_UNKNOWN_PORT;
    return WriteValue(kMonitorsKey + u"\\" + monitor + u"\\Ports\\" + port, payload.name.c_str(), REG_BINARY, in, cbIn)
               ? ERROR_SUCCESS
               : GetLastError();
}
}  // namespace

// The prefix must be followed by at least one character; a match returns the installed monitor's
// own spelling, not the caller's.
std::u16string Xcv_ChannelMonitor(const std::u16string& name, bool* isChannel) {
    static const std::u16string kPrefix = u",XcvMonitor ";
    *isChannel = name.size() > kPrefix.size() && name.compare(0, kPrefix.size(), kPrefix) == 0;
    if (!*isChannel) return u"";
    const std::u16string monitor = name.substr(kPrefix.size());
    for (const std::u16string& m : Enum(kMonitorsKey, false))
        if (EqualsNoCase(m, monitor)) return m;
    return u"";
}

BOOL Xcv_Command(const std::u16string& monitor, const std::u16string& command, const BYTE* in, DWORD cbIn,
                 BYTE*, DWORD cbOut, DWORD* needed, DWORD* status) {
    // The lock is held across the whole command, so commands run one at a time and the log keeps
    // their order.
    std::lock_guard<std::mutex> lock(g_xcvMutex);
    XcvCall call{monitor, command, in ? std::vector<BYTE>(in, in + cbIn) : std::vector<BYTE>{}, cbOut, TRUE, 0};
    // An injected failure is used up per command before any other check, logged with result FALSE
    // and returned as ERROR_INVALID_HANDLE.
    auto failing = g_xcvFailures.find(command);
    if (failing != g_xcvFailures.end() && failing->second > 0) {
        --failing->second;
        call.result = FALSE;
        g_xcvCalls.push_back(call);
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A null status pointer fails the call itself rather than being reported through a status.
    if (!status) {
        call.result = FALSE;
        g_xcvCalls.push_back(call);
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Only the TCP/IP monitor (case ignored) gets its own handling; every other monitor goes to
    // the generic one. A command that fails still returns TRUE, with its error in *status.
    call.status = EqualsNoCase(monitor, kTcpPortMonitor) ? TcpCommand(command, in, cbIn)
                                                         : AddedMonitorCommand(monitor, command, in, cbIn);
    // No command writes output, so needed is 0 and the output buffer is never touched.
    if (needed) *needed = 0;
    *status = call.status;
    g_xcvCalls.push_back(call);
    // KillAfterCall is reached only after a successful command, once the call is logged.
    if (call.status == ERROR_SUCCESS) KillAfterCall("XcvDataW", command.c_str());
    return TRUE;
}

// Returns a copy made under the lock, so later calls do not change it.
std::vector<XcvCall> Spooler_XcvCalls() {
    std::lock_guard<std::mutex> lock(g_xcvMutex);
    return g_xcvCalls;
}

// Clears the log and any failure counts still pending, together.
void Spooler_ClearXcvCalls() {
    std::lock_guard<std::mutex> lock(g_xcvMutex);
    g_xcvCalls.clear();
    g_xcvFailures.clear();
}

namespace {
std::atomic<unsigned> g_enumPortsFailures{0};
}

// Replaces any count left from before rather than adding to it.
void Spooler_InjectEnumPortsFailure(unsigned times) { g_enumPortsFailures = times; }

// Replaces the command's count; a count of 0 lets calls through again.
void Spooler_InjectXcvFailure(const std::u16string& command, unsigned times) {
    std::lock_guard<std::mutex> lock(g_xcvMutex);
    g_xcvFailures[command] = times;
}

}  // namespace winsim

using namespace winsim;

extern "C" {

BOOL EnumPortsW(LPWSTR, DWORD level, LPBYTE out, DWORD cbBuf, LPDWORD needed, LPDWORD returned) {
    if (!Spooler_Serving()) return FALSE;
    // Both outputs are zeroed first, so every failure path below leaves them 0.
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
    // Uses one injected failure atomically: on a lost race compare_exchange_weak reloads left and
    // tries again, and the loop ends once the count is 0. With 2 queued, two calls fail and the
    // third lists ports.
    for (unsigned left = g_enumPortsFailures; left > 0;) {
        if (g_enumPortsFailures.compare_exchange_weak(left, left - 1)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
    }
    struct Row {
        std::u16string port, monitor, file;
    };
    std::vector<Row> rows;
    for (const std::u16string& port : Enum(kPortsKey, true)) {
        std::u16string monitor = Spooler_PortMonitor(port);
        rows.push_back({port, monitor, Spooler_MonitorFile(monitor)});
    }
    // needed counts the record array plus each string with its terminator: at level 1, one port
    // "P1" needs sizeof(PORT_INFO_1W) + 6 bytes.
    const size_t recordSize = level == 1 ? sizeof(PORT_INFO_1W) : sizeof(PORT_INFO_2W);
    size_t total = rows.size() * recordSize;
    for (const Row& r : rows) {
        total += (r.port.size() + 1) * sizeof(WCHAR);
        if (level == 2) total += (r.file.size() + 1 + wcslen16(Description(r.monitor)) + 1) * sizeof(WCHAR);
    }
    *needed = static_cast<DWORD>(total);
    // The size is already stored, so a short or missing buffer still tells the caller what to pass
    // next time.
    if (!out || cbBuf < total) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // Strings are packed from the end of the buffer, as the spooler does.
    BYTE* end = out + cbBuf;
    // Each string is copied downward from the buffer's end while records fill from its start;
    // because cbBuf is at least needed, the two never overlap.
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
            // The monitor name field holds the Driver value of the monitor's key, empty when there
            // is none.
            p.pMonitorName = place(rows[i].file);
            p.pDescription = place(Description(rows[i].monitor));
            // Only Local Port ports are write-only; every other port is also readable.
            p.fPortType = PORT_TYPE_WRITE | (rows[i].monitor == kLocalPortMonitor ? 0 : PORT_TYPE_READ);
            p.Reserved = 0;
        }
    }
    *returned = static_cast<DWORD>(rows.size());
    return TRUE;
}

BOOL AddMonitorW(LPWSTR, DWORD level, LPBYTE info) {
    if (!Spooler_Serving()) return FALSE;
    if (level != 2) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    const auto* mi = reinterpret_cast<const MONITOR_INFO_2W*>(info);
    // A backslash in either name would reach into registry paths and the system folder path.
    if (!mi || !mi->pName || !*mi->pName || !mi->pDLLName || !*mi->pDLLName ||
        wcschr16(mi->pName, u'\\') || wcschr16(mi->pDLLName, u'\\')) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!Machine_Settings().isAdmin || !Machine_Settings().adminEnabled) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // An empty environment means the machine's own; any other must match it, case ignored.
    if (mi->pEnvironment && *mi->pEnvironment && !EqualsNoCase(mi->pEnvironment, Spooler_Environment())) {
        SetLastError(ERROR_INVALID_ENVIRONMENT);
        return FALSE;
    }
    // Names compare without case, so an installed monitor in any case blocks the add.
    for (const std::u16string& m : Enum(kMonitorsKey, false)) {
        if (EqualsNoCase(m, mi->pName)) {
            SetLastError(ERROR_PRINT_MONITOR_ALREADY_INSTALLED);
            return FALSE;
        }
    }
    // The monitor's file must already be in the system folder.
    const std::u16string file = KnownFolder_System() + u"\\" + mi->pDLLName;
    // The file is only checked for existence here, not loaded.
    const DWORD attributes = GetFileAttributesW(file.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    // A failed write leaves the registry's error as the last error.
    if (!WriteString(kMonitorsKey + u"\\" + mi->pName, u"Driver", mi->pDLLName)) return FALSE;  // the registry's error
    KillAfterCall("AddMonitorW", mi->pName);
    return TRUE;
}

}  // extern "C"
