// TCP/IP ports for network queues and the address check: ports made through
// the package's own port monitor or the system's Standard TCP/IP Port
// monitor, numbered port names, and whether an address is IPv6.
// Queue names: Install/common/QueueNames.h (MakeUniquePrinterName).
#pragma once

#include <string>

#include "Install/common/QueueNames.h"
#include "platform/spooler/xcv.h"
#include "platform/win32.h"

// The extended configuration block handed to the package's port monitor
// with "SetConfigExData" (424 bytes, little-endian, zero-filled).
struct PortConfigExData {
    WCHAR szPortName[64];      // the accepted numbered port name
    DWORD dwVersion;           // 1
    DWORD cbSize;              // 424
    WCHAR szHostAddress[128];  // the printer's address
    DWORD dwIpv6;              // 1 for an IPv6 host address
    WCHAR szReserved[13];      // empty
    WORD wPadding;
};
static_assert(sizeof(PortConfigExData) == 424);

// The Standard TCP/IP port monitor's channel.
inline constexpr WCHAR kStandardTcpChannel[] = u",XcvMonitor Standard TCP/IP Port";
inline constexpr DWORD kRawPortNumber = 9100;

// Each gives ERROR_SUCCESS once its port is made and configured, else the
// system's reason (a call that failed, a command's status, ERROR_ALREADY_EXISTS
// when every numbered name is taken): the caller makes no queue on it then.
//
// Adds the monitor (an existing one is fine), then a port "IPP_<address>_<n>"
// through it; portName (256 characters) gets the port's name, and stays as
// it was when the monitor cannot be added.
DWORD CreateTcpIpPort(const WCHAR* address, const WCHAR* monitorName, const WCHAR* monitorFile, WCHAR* portName);
// The monitor dialogue: the first free "<name>_<n>" (n = 1..99) is added,
// left in portData's name and configured; then the extended block, if any.
DWORD AddXcvTcpPort(const WCHAR* channelName, PORT_DATA_1* portData, PortConfigExData* exData);
// A Standard TCP/IP port "IPP_<address>_<n>": a stale port of that name is
// deleted and made again; portName (256 characters) gets the port's name.
DWORD RecreateTcpIpPort(const WCHAR* address, WCHAR* portName);
// prefix + three-digit number above those of the existing Standard TCP/IP
// ports whose names hold the prefix; empty when the ports cannot be listed.
std::u16string NextTcpPortNumber(const WCHAR* prefix);
// 1 when the whole text is an IPv6 address (mixed forms with a dotted IPv4
// tail included), else 0.
int IsIpv6Address(const WCHAR* text);
