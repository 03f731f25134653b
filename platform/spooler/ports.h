// Ports and their port monitors: EnumPortsW, and the stand-in's way to add a
// port through a named monitor.  A port is a value of the spooler's "Ports"
// key; the monitor that owns it keeps it under its own key
// (Print\Monitors\<monitor>\Ports\<port>).  A port that no monitor claims is
// the "Local Port" monitor's.
#pragma once

#include <string>
#include <vector>

#include "../base/wintypes.h"
#include "../registry/internal.h"

typedef struct _PORT_INFO_1W {
    LPWSTR pName;
} PORT_INFO_1W, *PPORT_INFO_1W;
static_assert(sizeof(PORT_INFO_1W) == 8);

typedef struct _PORT_INFO_2W {
    LPWSTR pPortName;
    LPWSTR pMonitorName;
    LPWSTR pDescription;
    DWORD fPortType;
    DWORD Reserved;
} PORT_INFO_2W, *PPORT_INFO_2W;
static_assert(sizeof(PORT_INFO_2W) == 32);

#define PORT_TYPE_WRITE 0x0001
#define PORT_TYPE_READ 0x0002
#define PORT_TYPE_REDIRECTED 0x0004
#define PORT_TYPE_NET_ATTACHED 0x0008

extern "C" {
// Levels 1 and 2, ports in the order of the "Ports" key.  With too small a
// buffer: FALSE, ERROR_INSUFFICIENT_BUFFER and *pcbNeeded; strings follow
// the records in pPort.  Other levels: ERROR_INVALID_LEVEL.
WINAPI_EXPORT BOOL EnumPortsW(LPWSTR pName, DWORD Level, LPBYTE pPort, DWORD cbBuf, LPDWORD pcbNeeded,
                              LPDWORD pcReturned);
}

namespace winsim {

// Monitor names as Windows spells them.
WINAPI_EXPORT extern const WCHAR kLocalPortMonitor[];  // "Local Port"
WINAPI_EXPORT extern const WCHAR kTcpPortMonitor[];    // "Standard TCP/IP Port"
WINAPI_EXPORT extern const WCHAR kUsbPortMonitor[];    // "USB Monitor"
WINAPI_EXPORT extern const WCHAR kWsdPortMonitor[];    // "WSD Port"

// Adds the port under the monitor (with system rights, as the monitor
// does), the monitor's key for it holding `settings`: the port's name and
// that key are one change of the registry.  An existing port moves to that
// monitor.  False for empty names, or with the registry's error as the last
// error when a write fails (the port then is as it was).
WINAPI_EXPORT bool Spooler_AddPort(const std::u16string& port, const std::u16string& monitor,
                                   const std::vector<RegistryValue>& settings = {});
// The monitor that owns the port, "" when there is no such port.
WINAPI_EXPORT std::u16string Spooler_PortMonitor(const std::u16string& port);
// The monitor's file ("TCPMON.DLL", "USBMON.DLL", an added monitor's file).
WINAPI_EXPORT std::u16string Spooler_MonitorFile(const std::u16string& monitor);
// Removes the port from the spooler and its monitor; false with the last
// error ERROR_UNKNOWN_PORT when there was none, or the registry's error when
// a deletion failed.
WINAPI_EXPORT bool Spooler_DeletePort(const std::u16string& port);

// Every command sent through a monitor's configuration channel (XcvDataW),
// with its input bytes as sent and the monitor's status.
struct XcvCall {
    std::u16string monitor, command;
    std::vector<BYTE> input;
    DWORD cbOutput = 0;
    BOOL result = TRUE;
    DWORD status = 0;
};
WINAPI_EXPORT std::vector<XcvCall> Spooler_XcvCalls();
// Forgets the recorded commands and the injected failures.
WINAPI_EXPORT void Spooler_ClearXcvCalls();
// The next `times` XcvDataW calls of the command fail (FALSE) without
// reaching the monitor.
WINAPI_EXPORT void Spooler_InjectXcvFailure(const std::u16string& command, unsigned times);
// The next `times` EnumPortsW calls fail with ERROR_ACCESS_DENIED.
WINAPI_EXPORT void Spooler_InjectEnumPortsFailure(unsigned times);

}  // namespace winsim

// ---- In detail ----
// `spooler/ports` — `EnumPortsW` (levels 1 and 2) lists the ports of the spooler's "Ports" key with
// the monitor that owns each (a monitor keeps its ports under `Print\Monitors\<monitor>\Ports`; a
// port no monitor claims is the "Local Port" monitor's); `Spooler_AddPort` adds a port under a
// monitor, as the TCP/IP, WSD and USB monitors do.
