// TCP/IP ports, numbered port names, queue names and the IPv6 address check,
// against the simulated spooler and its port monitors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Install/engine/TcpPorts.h"
#include "setup_fixture.h"

using namespace winsim;

namespace {

// Expected payloads are written by byte offset, as the monitors read them.
struct Bytes {
    // Zero-filled, so every byte the builders do not write stays 0 and is still compared, string
    // terminators included.
    std::vector<BYTE> b;
    explicit Bytes(size_t n) : b(n, 0) {}
    Bytes& Text(size_t at, std::u16string_view s) {
        // Copies two bytes per UTF-16 unit without a terminator; the terminator comes from the
        // zero fill behind the text.
        std::memcpy(b.data() + at, s.data(), s.size() * 2);
        return *this;
    }
    Bytes& Dword(size_t at, DWORD v) {
        // Little-endian, lowest byte first: 964 (0x3C4) becomes C4 03 00 00.
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<BYTE>(v >> (8 * i));
        return *this;
    }
};

// PORT_DATA_1 as the Standard TCP/IP Port monitor reads it.
std::vector<BYTE> PortData(std::u16string_view name, std::u16string_view host, std::u16string_view community,
                           std::u16string_view ip, DWORD snmp, DWORD index) {
    // A 964-byte block: the name at 0, the DWORDs 1, 1 and the block's own size 964 at 128, 132
    // and 136, then host, community and IP text, port 9100 at 952 and the SNMP flag and index at
    // 956 and 960.
    return Bytes(964)
        .Text(0, name).Dword(128, 1).Dword(132, 1).Dword(136, 964)
        .Text(144, host).Text(242, community).Text(378, ip)
        .Dword(952, 9100).Dword(956, snmp).Dword(960, index)
        .b;
}

// A 236-byte block with the port name at 0 and a 1 at offset 228.
std::vector<BYTE> DeleteData(std::u16string_view name) { return Bytes(236).Text(0, name).Dword(228, 1).b; }

class TcpPortsTest : public SetupTest {
protected:
    // Each test starts on the virtual clock with no recorded Xcv calls, so a test sees only its
    // own calls; TearDown undoes these steps in the reverse order.
    void SetUp() override {
        SetupTest::SetUp();
        Clock_SetVirtual(true);
        Spooler_ClearXcvCalls();
    }
    void TearDown() override {
        Spooler_ClearXcvCalls();
        Clock_SetVirtual(false);
        SetupTest::TearDown();
    }
    // Joins monitor and command with a space, for example "Standard TCP/IP Port AddPort".
    std::vector<std::u16string> Commands() {
        std::vector<std::u16string> out;
        for (const XcvCall& c : Spooler_XcvCalls()) out.push_back(c.monitor + u" " + c.command);
        return out;
    }
    // A queue of the installed driver on the port.
    void AddQueue(std::u16string name, std::u16string port) {
        // The structure points into the by-value name and port strings, which stay alive until
        // AddPrinterW returns; a failed ASSERT here leaves only this helper.
        PRINTER_INFO_2W pi{};
        pi.pPrinterName = name.data();
        pi.pDriverName = const_cast<LPWSTR>(kQueue);
        pi.pPortName = port.data();
        HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
        ASSERT_NE(h, nullptr) << GetLastError();
        ClosePrinter(h);
    }
    // The port's name as the caller's buffer holds it; the result in error_.
    std::u16string Recreate(const std::u16string& address) {
        // "untouched" shows when RecreateTcpIpPort never writes the buffer, as with a name that is
        // too long.
        WCHAR port[256] = u"untouched";
        error_ = RecreateTcpIpPort(address.c_str(), port);
        return port;
    }
    DWORD error_ = ERROR_SUCCESS;
};

using V16 = std::vector<std::u16string>;

// Embedded IPv4 is accepted only where the groups leave room for it (six groups plus IPv4, not
// eight). A zone suffix, a five-digit group, an octet of 256, a bare "::" and an empty string are
// all rejected.
TEST(Ipv6Check, AddressForms) {
    struct Case {
        const char16_t* text;
        int expected;
    } cases[] = {
        {u"::1", 1}, {u"fe80::1", 1}, {u"2001:db8:0:0:0:0:0:1", 1}, {u"::ffff:192.168.1.5", 1},
        {u"64:ff9b::192.0.2.1", 1}, {u"1:2:3:4:5:6:7::", 1}, {u"FE80::ABCD:1", 1}, {u"1:2:3:4:5:6:1.2.3.4", 1},
        {u"192.168.1.5", 0}, {u"printer01", 0}, {u"1:2:3:4:5:6:7:8:9", 0}, {u"fe80::1%4", 0}, {u"", 0},
        {u"12345::1", 0}, {u"::ffff:256.1.1.1", 0}, {u"1:2:3:4:5:6:7:8:1.2.3.4", 0}, {u"::", 0},
    };
    // The failure message narrows each UTF-16 unit to a char, which holds for these ASCII cases.
    for (const Case& c : cases) EXPECT_EQ(IsIpv6Address(c.text), c.expected) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    EXPECT_EQ(IsIpv6Address(nullptr), 0);
}

// The number is not simply the highest plus one: HNET000 alone gives HNET002. A name with text
// before the prefix (XHNET005) still counts, numbers past three digits keep growing (HNET1000
// gives HNET1001), and names without a number count for nothing.
TEST_F(TcpPortsTest, NextPortNumberAboveTheStandardTcpPorts) {
    struct Case {
        V16 tcpPorts;
        const char16_t* expected;
    } cases[] = {
        {{}, u"HNET001"},
        {{u"HNET001"}, u"HNET002"},
        {{u"HNET000"}, u"HNET002"},
        {{u"HNET009", u"HNET010"}, u"HNET011"},
        {{u"XHNET005"}, u"HNET006"},
        {{u"HNET999", u"HNET1000"}, u"HNET1001"},
        {{u"HNET", u"IP_10.0.0.5"}, u"HNET001"},
    };
    for (const Case& c : cases) {
        for (const std::u16string& p : c.tcpPorts) ASSERT_TRUE(Spooler_AddPort(p, kTcpPortMonitor));
        // HNET050 belongs to the local-port monitor and is added in every round; it never lifts
        // the result to HNET051.
        ASSERT_TRUE(Spooler_AddPort(u"HNET050", kLocalPortMonitor));  // not a Standard TCP/IP port
        EXPECT_EQ(NextTcpPortNumber(u"HNET"), c.expected);
        for (const std::u16string& p : c.tcpPorts) Spooler_DeletePort(p);
    }
    // No cap on the number of ports: 300 of them give the 301st.
    for (int i = 1; i <= 300; ++i) {
        WCHAR name[16];
        // %.3d pads to three digits: 7 gives "HNET007", 300 gives "HNET300".
        swprintf16(name, 16, u"HNET%.3d", i);
        ASSERT_TRUE(Spooler_AddPort(name, kTcpPortMonitor));
    }
    EXPECT_EQ(NextTcpPortNumber(u"HNET"), u"HNET301");
    // None of these lookups may raise a message box.
    EXPECT_TRUE(MessageBox_Records().empty());
}

TEST_F(TcpPortsTest, QueueNameReadsTheWholeTrailingNumber) {
    InstallDriver();
    AddQueue(u"Office 12345", u"USB001");
    int counter = 0;
    // The whole trailing number 12345 is read and raised by one, and the counter gets that number
    // too.
    EXPECT_EQ(MakeUniquePrinterName(u"Office", counter), u"Office 12346");
    EXPECT_EQ(counter, 12346);
}

// On a clean system the port is still deleted first: DeletePort fails with ERROR_UNKNOWN_PORT and
// a 100-byte output buffer, then AddPort succeeds with SNMP on, community "public" and index 1. A
// handle count of 0 shows the channel was closed.
TEST_F(TcpPortsTest, RecreatedStandardPortOnACleanSystem) {
    EXPECT_EQ(Recreate(u"192.168.1.20"), u"IPP_192.168.1.20_1");
    const std::vector<XcvCall> calls = Spooler_XcvCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].command, u"DeletePort");
    EXPECT_EQ(calls[0].input, DeleteData(u"IPP_192.168.1.20_1"));
    EXPECT_EQ(calls[0].cbOutput, 100u);
    EXPECT_EQ(calls[0].status, DWORD(ERROR_UNKNOWN_PORT));
    EXPECT_EQ(calls[1].command, u"AddPort");
    EXPECT_EQ(calls[1].input,
              PortData(u"IPP_192.168.1.20_1", u"192.168.1.20", u"public", u"192.168.1.20", 1, 1));
    EXPECT_EQ(calls[1].status, 0u);
    EXPECT_EQ(Spooler_PortMonitor(u"IPP_192.168.1.20_1"), kTcpPortMonitor);
    EXPECT_EQ(Spooler_OpenHandleCount(), 0u);
}

TEST_F(TcpPortsTest, RecreatedPortSkipsANumberAQueueUses) {
    InstallDriver();
    ASSERT_EQ(Recreate(u"192.168.1.20"), u"IPP_192.168.1.20_1");
    AddQueue(u"Office 0001", u"IPP_192.168.1.20_1");
    Spooler_ClearXcvCalls();
    EXPECT_EQ(Recreate(u"192.168.1.20"), u"IPP_192.168.1.20_2");
    EXPECT_EQ(error_, DWORD(ERROR_SUCCESS));
    std::vector<DWORD> statuses;
    for (const XcvCall& c : Spooler_XcvCalls()) statuses.push_back(c.status);
    // Number 1 serves a queue: its DeletePort answers ERROR_BUSY and its AddPort
    // ERROR_ALREADY_EXISTS. Number 2 then goes through the clean-system pair.
    EXPECT_EQ(statuses, (std::vector<DWORD>{ERROR_BUSY, ERROR_ALREADY_EXISTS, ERROR_UNKNOWN_PORT, 0}));
    // A port that serves no queue is deleted and made again.
    Spooler_ClearXcvCalls();
    ASSERT_TRUE(Spooler_AddPort(u"IPP_10.0.0.9_1", kTcpPortMonitor));
    EXPECT_EQ(Recreate(u"10.0.0.9"), u"IPP_10.0.0.9_1");
    ASSERT_EQ(Spooler_XcvCalls().size(), 2u);
    // With no queue on it, the DeletePort of number 1 succeeds (status 0) and the same number is
    // added again, two calls in all.
    EXPECT_EQ(Spooler_XcvCalls()[0].status, 0u);
}

// Only a non-IPv6 address gets SNMP on, "public" and index 1; an IPv6 address gets an empty
// community and 0 for both flag and index. The IP field keeps 15 characters, so
// "printer01.example" becomes "printer01.examp".
TEST_F(TcpPortsTest, RecreatedPortSnmpFollowsTheWholeAddress) {
    struct Case {
        std::u16string address, ipField, community;
        DWORD snmp;
    } cases[] = {
        {u"fe80::1", u"fe80::1", u"", 0},
        {u"printer01.example", u"printer01.examp", u"public", 1},
        // The IP-address field keeps 15 characters; the full text is IPv6.
        {u"2001:db8:85a3:0:0:8a2e:370:7334", u"2001:db8:85a3:0", u"", 0},
    };
    for (const Case& c : cases) {
        Spooler_ClearXcvCalls();
        const std::u16string port = u"IPP_" + c.address + u"_1";
        EXPECT_EQ(Recreate(c.address), port);
        ASSERT_EQ(Spooler_XcvCalls().size(), 2u);
        EXPECT_EQ(Spooler_XcvCalls()[1].input, PortData(port, c.address, c.community, c.ipField, c.snmp, c.snmp));
    }
}

TEST_F(TcpPortsTest, RecreatedPortFailures) {
    // An address longer than the 48-character host field: no port, no call.
    const std::u16string longName(49, u'a');
    // 49 characters are one more than the host field holds, so the buffer keeps its text and
    // nothing reaches the monitor.
    EXPECT_EQ(Recreate(longName), u"untouched");
    EXPECT_NE(error_, DWORD(ERROR_SUCCESS));
    EXPECT_TRUE(Spooler_XcvCalls().empty());
    // The "AddPort" call itself failing: the unnumbered name, nothing more,
    // and a failure for the caller, which makes no queue on it.
    Spooler_InjectXcvFailure(u"AddPort", 1);
    EXPECT_EQ(Recreate(u"10.0.0.7"), u"IPP_10.0.0.7");
    EXPECT_NE(error_, DWORD(ERROR_SUCCESS));
    EXPECT_EQ(Commands(), (V16{u"Standard TCP/IP Port DeletePort", u"Standard TCP/IP Port AddPort"}));
    // The channel cannot be opened (no administrator): every number tried, nothing sent.
    Spooler_ClearXcvCalls();
    // Without an enabled administrator the channel fails with ERROR_ACCESS_DENIED; the buffer
    // still gets the unnumbered name, but no call is recorded and no handle stays open.
    Machine_Settings().adminEnabled = false;
    EXPECT_EQ(Recreate(u"10.0.0.7"), u"IPP_10.0.0.7");
    EXPECT_EQ(error_, DWORD(ERROR_ACCESS_DENIED));
    Machine_Settings().adminEnabled = true;
    EXPECT_TRUE(Spooler_XcvCalls().empty());
    EXPECT_EQ(Spooler_OpenHandleCount(), 0u);
}

// The monitor's file is written into System32 before each test, because without it CreateTcpIpPort
// writes nothing and sends nothing.
class PackageMonitorTest : public TcpPortsTest {
protected:
    void SetUp() override {
        TcpPortsTest::SetUp();
        WriteFile(u"C:\\Windows\\System32\\vornatcp.dll", "monitor");
    }
    std::u16string Create(const std::u16string& address, const char16_t* file = u"vornatcp.dll") {
        WCHAR port[256] = u"untouched";
        error_ = CreateTcpIpPort(address.c_str(), u"Vorna TCP/IP Port", file, port);
        return port;
    }
    // This monitor's AddPort input is only the port name followed by a two-byte zero terminator.
    static std::vector<BYTE> Name(std::u16string_view s) {
        return Bytes((s.size() + 1) * 2).Text(0, s).b;
    }
    // A 424-byte block: the name at 0, 1 at 128, the size 424 at 132, the host at 136 and the IPv6
    // flag at 392.
    static std::vector<BYTE> ExBlock(std::u16string_view name, std::u16string_view host, DWORD ipv6) {
        return Bytes(424).Text(0, name).Dword(128, 1).Dword(132, 424).Text(136, host).Dword(392, ipv6).b;
    }
};

TEST_F(PackageMonitorTest, PortThroughThePackageMonitor) {
    ASSERT_EQ(Create(u"192.168.1.20"), u"IPP_192.168.1.20_1");
    EXPECT_EQ(error_, DWORD(ERROR_SUCCESS));
    const std::vector<XcvCall> calls = Spooler_XcvCalls();
    // This monitor gets no DeletePort: AddPort, then ConfigurePort with the same 964-byte block
    // and a 4-byte output buffer, then the extended block.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(Commands(), (V16{u"Vorna TCP/IP Port AddPort", u"Vorna TCP/IP Port ConfigurePort",
                               u"Vorna TCP/IP Port SetConfigExData"}));
    EXPECT_EQ(calls[0].input, Name(u"IPP_192.168.1.20_1"));
    EXPECT_EQ(calls[1].input,
              PortData(u"IPP_192.168.1.20_1", u"192.168.1.20", u"public", u"192.168.1.20", 1, 1));
    EXPECT_EQ(calls[1].cbOutput, 4u);
    EXPECT_EQ(calls[2].input, ExBlock(u"IPP_192.168.1.20_1", u"192.168.1.20", 0));
    // The port lists its monitor's file.
    DWORD need = 0, count = 0;
    // The first call with no buffer only reports the size needed; the second fills level-2
    // entries, which carry each port's monitor name.
    EnumPortsW(nullptr, 2, nullptr, 0, &need, &count);
    std::vector<BYTE> buf(need);
    ASSERT_TRUE(EnumPortsW(nullptr, 2, buf.data(), need, &need, &count));
    std::u16string file;
    const auto* ports = reinterpret_cast<const PORT_INFO_2W*>(buf.data());
    for (DWORD i = 0; i < count; ++i)
        if (std::u16string(ports[i].pPortName) == u"IPP_192.168.1.20_1") file = ports[i].pMonitorName;
    EXPECT_EQ(file, u"vornatcp.dll");

    // The monitor exists now; the next port of the address takes number 2.
    Spooler_ClearXcvCalls();
    EXPECT_EQ(Create(u"192.168.1.20"), u"IPP_192.168.1.20_2");
    std::vector<DWORD> statuses;
    for (const XcvCall& c : Spooler_XcvCalls()) statuses.push_back(c.status);
    // Number 1 now exists, so its AddPort answers ERROR_ALREADY_EXISTS. Number 2 then gets
    // AddPort, ConfigurePort and SetConfigExData, all succeeding.
    EXPECT_EQ(statuses, (std::vector<DWORD>{ERROR_ALREADY_EXISTS, 0, 0, 0}));
    EXPECT_EQ(Spooler_OpenHandleCount(), 0u);
}

// Unlike the Standard monitor, SNMP and "public" stay on for IPv6 addresses. The IPv6 flag is
// judged from the full address, even when the IP field is cut to 15 characters.
TEST_F(PackageMonitorTest, ExtendedBlockFlagsAnIpv6Address) {
    struct Case {
        std::u16string address, ipField;
        DWORD ipv6;
    } cases[] = {
        {u"fe80::1", u"fe80::1", 1},
        {u"printer01", u"printer01", 0},
        {u"2001:db8:85a3:0:0:8a2e:370:7334", u"2001:db8:85a3:0", 1},
    };
    for (const Case& c : cases) {
        Spooler_ClearXcvCalls();
        const std::u16string port = u"IPP_" + c.address + u"_1";
        EXPECT_EQ(Create(c.address), port);
        ASSERT_EQ(Spooler_XcvCalls().size(), 3u);
        // The package monitor's port always has SNMP on.
        EXPECT_EQ(Spooler_XcvCalls()[1].input, PortData(port, c.address, u"public", c.ipField, 1, 1));
        EXPECT_EQ(Spooler_XcvCalls()[2].input, ExBlock(port, c.address, c.ipv6));
    }
}

TEST_F(PackageMonitorTest, MonitorOrChannelFailures) {
    // The monitor's file is not in the system folder: the buffer is untouched.
    // Each failure is the caller's, which makes no queue on the port.
    EXPECT_EQ(Create(u"192.168.1.20", u"missing.dll"), u"untouched");
    EXPECT_NE(error_, DWORD(ERROR_SUCCESS));
    EXPECT_TRUE(Spooler_XcvCalls().empty());
    // "AddPort" failing as a call: the unnumbered name, nothing configured.
    Spooler_InjectXcvFailure(u"AddPort", 1);
    // A failed AddPort leaves the unnumbered name and sends nothing further.
    EXPECT_EQ(Create(u"192.168.1.20"), u"IPP_192.168.1.20");
    EXPECT_NE(error_, DWORD(ERROR_SUCCESS));
    EXPECT_EQ(Commands(), (V16{u"Vorna TCP/IP Port AddPort"}));
    // "ConfigurePort" failing as a call: no extended block follows.
    Spooler_ClearXcvCalls();
    Spooler_InjectXcvFailure(u"ConfigurePort", 1);
    // A failed ConfigurePort keeps the numbered name but skips SetConfigExData, and the handle is
    // still closed.
    EXPECT_EQ(Create(u"192.168.1.21"), u"IPP_192.168.1.21_1");
    EXPECT_NE(error_, DWORD(ERROR_SUCCESS));
    EXPECT_EQ(Commands(), (V16{u"Vorna TCP/IP Port AddPort", u"Vorna TCP/IP Port ConfigurePort"}));
    EXPECT_EQ(Spooler_OpenHandleCount(), 0u);
}

}  // namespace
