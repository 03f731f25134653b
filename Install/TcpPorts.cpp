#include "Install/TcpPorts.h"

void CreateTcpIpPort(const WCHAR*, const WCHAR*, const WCHAR*, WCHAR*) {
    OutputDebugStringW(u"CreateTcpIpPort: not built yet");
}

void AddXcvTcpPort(const WCHAR*, PORT_DATA_1*, PortConfigExData*) {
    OutputDebugStringW(u"AddXcvTcpPort: not built yet");
}

void RecreateTcpIpPort(const WCHAR*, WCHAR*) {
    OutputDebugStringW(u"RecreateTcpIpPort: not built yet");
}

std::u16string NextTcpPortNumber(const WCHAR*) {
    OutputDebugStringW(u"NextTcpPortNumber: not built yet");
    return {};
}

int IsIpv6Address(const WCHAR*) {
    OutputDebugStringW(u"IsIpv6Address: not built yet");
    return 0;
}
