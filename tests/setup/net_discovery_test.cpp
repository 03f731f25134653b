// Byte tables of the discovery packets and answers, the local address list
// and adapter check over injected interface tables, and the search's own
// steps (mode, duplicates, ping filters, IPv6 fallback, queue names) with
// scripted searches and pings.
#include <cstring>

#include "Install/common/QueueNames.h"
#include "Install/discovery/NetDiscovery.h"
#include "Install/discovery/SnmpFollowUp.h"
#include "platform/iphlpapi/iphlpapi.h"
#include "setup_fixture.h"

using namespace winsim;

namespace {

std::vector<BYTE> Bytes(std::initializer_list<int> list) { return std::vector<BYTE>(list.begin(), list.end()); }

// A GetResponse for sysObjectID.0 in the long-length form (0x82 lengths).
std::vector<BYTE> LongReply() {
    std::vector<BYTE> r = Bytes({0x30, 0x82, 0x00, 0x35, 0x02, 0x01, 0x00, 0x04, 0x06, 'p', 'u', 'b', 'l', 'i', 'c',
                                 0xA2, 0x82, 0x00, 0x26, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x30,
                                 0x82, 0x00, 0x17, 0x30, 0x82, 0x00, 0x13, 0x06, 0x08, 0x2B, 0x06, 0x01, 0x02, 0x01,
                                 0x01, 0x02, 0x00, 0x06, 0x09});
    r.insert(r.end(), g_snmpVendorOidA, g_snmpVendorOidA + 9);
    return r;
}

// The short form, as net-snmp answers, with a value of n bytes of OID B.
std::vector<BYTE> ShortReply(int n, const BYTE* value = g_snmpVendorOidB) {
    std::vector<BYTE> r = Bytes({0x30, 38 + n, 0x02, 0x01, 0x00, 0x04, 0x06, 'p', 'u', 'b', 'l', 'i', 'c', 0xA2,
                                 25 + n, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x30, 12 + n, 0x30,
                                 10 + n, 0x06, 0x08, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x02, 0x00, 0x06, n});
    r.insert(r.end(), value, value + n);
    return r;
}

TEST(NetDiscoveryBytes, QueryPackets) {
    EXPECT_EQ(g_snmpReqSysObjectId[0], 0x30);
    EXPECT_EQ(g_snmpReqSysObjectId[1], 0x26);  // 38 bytes follow
    EXPECT_EQ(std::memcmp(g_snmpReqSysObjectId + 30, "\x2B\x06\x01\x02\x01\x01\x02\x00\x05\x00", 10), 0);
    EXPECT_EQ(g_snmpReqSysName[36], 0x05);
    EXPECT_EQ(g_snmpReqSysDescr[36], 0x01);
    EXPECT_EQ(std::memcmp(g_snmpReqSysName, g_snmpReqSysObjectId, 36), 0);
    EXPECT_EQ(g_slpAttrRqst[4], 56);  // the SLP length field is the packet's
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g_slpAttrRqst) + 20, 23), "service:printer:raw-tcp");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g_slpAttrRqst) + 45, 7), "DEFAULT");
    // The default vendor identifiers lie under the documentation enterprise 32473.
    EXPECT_EQ(std::memcmp(g_snmpVendorOidA, "\x2B\x06\x01\x04\x01\x81\xFD\x59", 8), 0);
}

// The check refuses the reply when any one of the required bytes (single
// positions and inclusive ranges) is changed.
void ExpectEachByteRequired(int (*check)(const BYTE*, int), const std::vector<BYTE>& reply,
                            std::vector<int> positions, std::vector<std::pair<int, int>> ranges) {
    for (auto [first, last] : ranges)
        for (int i = first; i <= last; ++i) positions.push_back(i);
    for (int at : positions) {
        std::vector<BYTE> bad = reply;
        bad[static_cast<size_t>(at)] ^= 0x40;
        EXPECT_EQ(check(bad.data(), static_cast<int>(bad.size())), 0) << at;
    }
}

// The first n bytes of a reply in a heap block of exactly n bytes: a check
// that reads one byte past the received length reads past the block, which
// the sanitizer build reports.
std::vector<BYTE> Cut(const std::vector<BYTE>& reply, size_t n) { return std::vector<BYTE>(reply.begin(), reply.begin() + n); }

// Every length a reply can be cut to, each in a block of its own length:
// only the whole reply passes, and nothing past the cut is read.
TEST(NetDiscoveryBytes, SnmpRepliesCutAtEveryLength) {
    const struct {
        int (*check)(const BYTE*, int);
        std::vector<BYTE> reply;
    } cases[] = {{CheckSnmpReplyLong, LongReply()}, {CheckSnmpReplyShort, ShortReply(0)},
                 {CheckSnmpReplyShort, ShortReply(5)}, {CheckSnmpReplyShort, ShortReply(12)}};
    for (const auto& c : cases)
        for (size_t n = 0; n <= c.reply.size(); ++n) {
            const std::vector<BYTE> cut = Cut(c.reply, n);
            EXPECT_EQ(c.check(cut.data(), static_cast<int>(n)), n == c.reply.size() ? 1 : 0)
                << "cut to " << n << " of " << c.reply.size();
        }
}

TEST(NetDiscoveryBytes, SnmpLongFormEveryRequiredByte) {
    std::vector<BYTE> r = LongReply();
    ASSERT_EQ(r.size(), 57u);
    EXPECT_EQ(CheckSnmpReplyLong(r.data(), 57), 1);
    EXPECT_EQ(CheckSnmpReplyShort(r.data(), 57), 0);
    ExpectEachByteRequired(CheckSnmpReplyLong, r, {0, 1, 15, 16, 28, 29, 33, 36, 37, 46}, {{9, 14}, {38, 45}, {48, 56}});
    // Other bytes are not examined.
    for (int at : {2, 3, 4, 17, 20, 47}) {
        std::vector<BYTE> other = r;
        other[at] ^= 0x40;
        EXPECT_EQ(CheckSnmpReplyLong(other.data(), 57), 1) << at;
    }
    // Cut replies: SnmpRepliesCutAtEveryLength.
}

TEST(NetDiscoveryBytes, SnmpShortFormValueLengths) {
    for (int n : {0, 5, 12}) {
        std::vector<BYTE> r = ShortReply(n);
        EXPECT_EQ(CheckSnmpReplyShort(r.data(), static_cast<int>(r.size())), 1) << n;
        EXPECT_EQ(CheckSnmpReplyLong(r.data(), static_cast<int>(r.size())), 0) << n;
    }
    BYTE thirteen[13];
    std::memcpy(thirteen, g_snmpVendorOidB, 12);
    thirteen[12] = 1;
    std::vector<BYTE> r = ShortReply(13, thirteen);
    EXPECT_EQ(CheckSnmpReplyShort(r.data(), static_cast<int>(r.size())), 0);  // longer than 12 never matches
    r = ShortReply(12);
    ExpectEachByteRequired(CheckSnmpReplyShort, r, {28, 29, 38, 39}, {{7, 12}, {30, 37}, {40, 51}});
}

// An SLP AttrRply: 16-byte header (zero bytes inside) and the attribute list.
std::vector<BYTE> SlpReply(const std::string& attrs, size_t padTo = 0) {
    const BYTE header[20] = {0x02, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                             0x31, 0xCC, 0x00, 0x02, 'e', 'n', 0x00, 0x00, 0x00, static_cast<BYTE>(attrs.size())};
    std::vector<BYTE> r(sizeof header + attrs.size());
    std::memcpy(r.data(), header, sizeof header);
    std::memcpy(r.data() + sizeof header, attrs.data(), attrs.size());
    if (r.size() < padTo) r.resize(padTo, ' ');
    return r;
}

TEST(NetDiscoveryBytes, SlpAnswers) {
    const std::string good = "(x-ip-addr=2001:db8::17),(printer-name=Office1),(device-id=MFG:Vorna;MDL:qm-l740p;)";
    struct Case {
        std::string attrs;
        size_t padTo;
        bool accepted;
        const char* why;
    } cases[] = {
        {good, 100, true, "model in other letter case"},
        {"(printer-name=P),(MDL:QM-L740P;)", 99, false, "99 bytes"},
        {"(printer-name=P),(MDL:QM-L740P;)", 100, true, "100 bytes"},
        {"(printer-name=P),(MDL:QM-L740X;)", 100, false, "another model"},
        {"(printer-name=P),(MDL:QM-L740P)", 100, false, "no terminator within 32 bytes"},
        {"(printer-name=),(MDL:QM-L740P;)", 100, false, "empty printer name"},
        {"(printer-name=P),(MDL:" + std::string(32, 'M') + ";)", 100, false, "model of 32 characters"},
        {"(printer-name=P),(XDL:QM-L740P;)", 100, false, "no model key"},
        // A value holding a NUL or another control character is malformed.
        {std::string("(printer-name=Off\0ice),(MDL:QM-L740P;)", 38), 100, false, "NUL in the printer name"},
        {"(printer-name=A\tB),(MDL:QM-L740P;)", 100, false, "tab in the printer name"},
        {"(printer-name=P\x7f),(MDL:QM-L740P;)", 100, false, "DEL in the printer name"},
        {std::string("(printer-name=P),(MDL:QM-L740P\0;)", 33), 100, false, "NUL in the model"},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> r = SlpReply(c.attrs, c.padTo);
        NetPrinterRecord rec{};
        EXPECT_EQ(ParseSlpAnswer(r.data(), r.size(), 100, u"QM-L740P", u"QM-L740P", "192.0.2.9", rec), c.accepted)
            << c.why;
        if (c.accepted) {
            EXPECT_EQ(std::u16string(rec.szAddress), u"192.0.2.9");
            EXPECT_EQ(std::u16string(rec.szName), u"QM-L740P");
        }
    }
    // The window is clipped to the datagram: a terminator past its end is missing.
    std::vector<BYTE> r = SlpReply("(printer-name=P),(MDL:QM-L740P;)");
    std::string value;
    EXPECT_FALSE(FindSlpValue(r.data(), r.size() - 3, "MDL:", ';', 32, value));
    EXPECT_TRUE(FindSlpValue(r.data(), r.size(), "MDL:", ';', 32, value));
    EXPECT_EQ(value, "QM-L740P");
    // IPv6 answers take the address from the payload.
    r = SlpReply(good, 70);
    NetPrinterRecord rec{};
    ASSERT_TRUE(ParseSlpAnswer(r.data(), r.size(), 70, u"QM-L740P", u"QM-L740P", nullptr, rec));
    EXPECT_EQ(std::u16string(rec.szAddress), u"2001:db8::17");
    EXPECT_EQ(std::u16string(rec.szPrinterName), u"Office1");
    r = SlpReply("(x-ip-addr=printer.example),(printer-name=P),(MDL:QM-L740P;)", 100);
    EXPECT_FALSE(ParseSlpAnswer(r.data(), r.size(), 70, u"QM-L740P", u"QM-L740P", nullptr, rec));
    // An address cut by a NUL is no address.
    r = SlpReply(std::string("(x-ip-addr=fe80::\0:1),(printer-name=P),(MDL:QM-L740P;)", 54), 70);
    EXPECT_FALSE(ParseSlpAnswer(r.data(), r.size(), 70, u"QM-L740P", u"QM-L740P", nullptr, rec));
    char address[64] = "as given";
    ParseSlpIpAddr(r.data(), static_cast<int>(r.size()), "x-ip-addr=", address, sizeof address);
    EXPECT_STREQ(address, "");
}

// The follow-up answers: sysName.0 names the model by the answer's last
// bytes (as many as the model name has characters, at most 63), sysDescr.0
// by its text from byte 40; an empty model text is named by every answer.
TEST(NetDiscoveryBytes, SnmpFollowUpAnswers) {
    const std::string head(40, '\x04');  // where the value's header would lie
    const std::u16string longName(70, u'M');
    struct Case {
        std::string answer;
        const char16_t* modelName;
        const char16_t* modelText;
        bool name, descr;
    } cases[] = {
        {head + "Office QM-L740P", u"QM-L740P Series", u"QM-L740P", true, true},
        {head + "QM-L740P in room 12", u"QM-L740P Series", u"QM-L740P", false, true},  // not in the last 15 bytes
        {head + "QM-L740P in room 12", longName.c_str(), u"QM-L740P", true, true},
        {"QM-L740P", u"QM-L740P Series", u"QM-L740P", true, false},                    // no byte past 40
        {head + "qm-l740p", u"QM-L740P Series", u"QM-L740P", false, false},           // case counts
        {head, u"QM-L740P Series", u"", true, false},
        {head + "x", u"QM-L740P Series", u"", true, true},
        {"", u"", u"", true, false},
    };
    for (const Case& c : cases) {
        const auto* bytes = reinterpret_cast<const BYTE*>(c.answer.data());
        EXPECT_EQ(SnmpNameNamesModel(bytes, c.answer.size(), c.modelName, c.modelText), c.name) << c.answer;
        EXPECT_EQ(SnmpDescrNamesModel(bytes, c.answer.size(), c.modelText), c.descr) << c.answer;
    }
}

TEST(NetDiscoveryBytes, SlpAddressLiteralsOnly) {
    struct Case {
        std::string value;
        std::string expected;
    } cases[] = {
        {"192.0.2.44)", "192.0.2.44"},
        {"2001:db8:1234:5678:9abc:def0:1234:5678)", "2001:db8:1234:5678:9abc:def0:1234:5678"},
        {"0000:0000:0000:0000:0000:ffff:192.168.100.200)", "0000:0000:0000:0000:0000:ffff:192.168.100.200"},
        {"fe80::1)", "fe80::1"},
        {"printer.local)", ""},
        {"1.2.3.4;reboot)", ""},
        {"2001:db8::1", ""},  // no terminator
        {"0000:0000:0000:0000:0000:ffff:192.168.100.2000)", ""},  // ")" past the 46-byte window
        {")", ""},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> r = SlpReply("(x-ip-addr=" + c.value);
        char out[256] = "stale";
        ParseSlpIpAddr(r.data(), static_cast<int>(r.size()), "x-ip-addr=", out, 256);
        EXPECT_EQ(std::string(out), c.expected) << c.value;
    }
}

// A printer's network name stands as a port address only when it is a host
// name (RFC 1123 labels, at most 253 characters).
TEST(NetDiscoveryNames, HostNameCheck) {
    const std::u16string label63(63, u'a'), label64(64, u'a');
    std::u16string longest;  // 4 labels of 63 and dots: 255; cut to 253
    for (int i = 0; i < 4; ++i) longest += (i ? u"." : u"") + label63;
    const std::u16string at253 = longest.substr(0, 253), at254 = longest.substr(0, 251) + u"a.b";
    struct Case {
        std::u16string name;
        bool valid;
    } cases[] = {
        {u"PRN-0740", true},        {u"printer.office.example", true}, {u"192.0.2.7", true},
        {label63 + u".lan", true},  {at253, true},                     {u"", false},
        {label64 + u".lan", false}, {at254, false},                    {u"a..b", false},
        {u".lan", false},           {u"lan.", false},                  {u"-prn", false},
        {u"prn-.lan", false},       {u"prn_1", false},                 {u"prn 1", false},
        {u"prn\"1", false},         {u"imprimante-é", false},          {u"fe80::1", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsValidHostName(c.name.c_str()), c.valid) << std::string(c.name.begin(), c.name.end());
    }
    EXPECT_FALSE(IsValidHostName(nullptr));
}

TEST(NetDiscoveryNames, AddressesComparedAsAddresses) {
    struct Case {
        const char16_t *a, *b;
        bool same;
    } cases[] = {
        {u"192.0.2.7", u"192.0.2.7", true},       {u"fe80::1", u"FE80:0:0::0001", true},
        {u"2001:db8::7", u"2001:db8:0:0:0:0:0:7", true}, {u"192.0.2.7", u"192.0.2.70", false},
        {u"192.0.2.7", u"::ffff:192.0.2.7", false}, {u"192.0.2.07", u"192.0.2.7", false},
        {u"prn.lan", u"prn.lan", false},          {u"", u"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SameIpAddress(c.a, c.b), c.same) << std::string(c.a, c.a + std::char_traits<char16_t>::length(c.a));
    }
}

TEST(NetDiscoveryBytes, EchoRequestAndChecksum) {
    const BYTE rfc1071[8] = {0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7};
    EXPECT_EQ(InternetChecksum(rfc1071, 8), 0x0D22);  // bytes 22 0D: the RFC's 220D in either byte order
    BYTE packet[40];
    BuildEchoRequest(packet, 0x1234, 0xABCD);
    EXPECT_EQ(packet[0], 8);
    EXPECT_EQ(packet[1], 0);
    EXPECT_EQ(packet[4], 0x34);
    EXPECT_EQ(packet[5], 0x12);
    EXPECT_EQ(packet[6], 0xCD);
    EXPECT_EQ(packet[7], 0xAB);
    for (int i = 8; i < 40; ++i) EXPECT_EQ(packet[i], 0x45) << i;
    EXPECT_EQ(InternetChecksum(packet, 40), 0);  // a packet with its checksum sums to zero
    BuildEchoRequest(packet, 0, 0);
    EXPECT_EQ(packet[2] | (packet[3] << 8), 0xABA3);  // 0x0008 + 16 x 0x4545 = 0x45458, folded 0x545C
}

class IpHelperTest : public ::testing::Test {
protected:
    void TearDown() override { IpHelper_UseSystem(); }
    static NetInterface Iface(const char* name, DWORD index, std::vector<std::string> v4, bool v6 = false) {
        NetInterface n;
        n.name = name;
        n.index = index;
        n.ipv4 = std::move(v4);
        n.ipv6 = v6;
        n.ipv4Enabled = !n.ipv4.empty();
        n.loopback = std::string(name) == "lo";
        return n;
    }
    static std::vector<std::string> List() {
        char out[8][16];
        const int n = GetLocalIPv4List(out);
        return std::vector<std::string>(out, out + n);
    }
};

TEST_F(IpHelperTest, LocalIPv4List) {
    using V = std::vector<std::string>;
    // Sorted by address: the loopback address sits between the others.
    IpHelper_SetInterfaces({Iface("eth1", 3, {"192.0.2.5/24"}), Iface("lo", 1, {"127.0.0.1/8"}),
                            Iface("eth0", 2, {"10.0.0.1/8"})});
    EXPECT_EQ(List(), (V{"10.0.0.1", "192.0.2.5"}));
    // Only the first eight rows count: a ninth row is never taken.
    std::vector<NetInterface> many;
    for (DWORD i = 0; i < 8; ++i) many.push_back(Iface("lo", 1 + i, {"127.0.0.1/8"}));
    many.push_back(Iface("eth0", 20, {"198.51.100.7/24"}));
    IpHelper_SetInterfaces(many);
    EXPECT_TRUE(List().empty());
    many.erase(many.begin());
    IpHelper_SetInterfaces(many);
    EXPECT_EQ(List(), (V{"198.51.100.7"}));
    IpHelper_FailDataCall("GetIpAddrTable", ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_TRUE(List().empty());
}

TEST_F(IpHelperTest, FirstAdapterWithoutIPv4) {
    IpHelper_SetInterfaces({Iface("lo", 1, {"127.0.0.1/8"}, true), Iface("eth0", 2, {"192.0.2.5/24"}, true)});
    EXPECT_EQ(IsFirstAdapterIPv6Only(), 0);  // the loopback adapter comes last
    IpHelper_SetInterfaces({Iface("wlan0", 4, {}, true), Iface("eth0", 2, {"192.0.2.5/24"}, true)});
    EXPECT_EQ(IsFirstAdapterIPv6Only(), 1);  // even though another adapter has IPv4
    IpHelper_SetInterfaces({Iface("eth0", 2, {"192.0.2.5/24"})});
    IpHelper_FailDataCall("GetAdaptersAddresses", ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(IsFirstAdapterIPv6Only(), 1);  // only the second query failed
    IpHelper_SetInterfaces({});
    EXPECT_EQ(IsFirstAdapterIPv6Only(), 0);
}

// The search's steps with scripted searches and pings, queue names against
// the spooler's queues.
class SearchStepsTest : public SetupTest {
protected:
    void SetUp() override {
        SetupTest::SetUp();
        Config("1", "");
    }
    void Config(const std::string& nettype, const std::string& netPrinter) {
        LoadDoc("<SERTUP_INFO><NETPLATFORM><Nettype>" + nettype + "</Nettype>" +
                (netPrinter.empty() ? "" : "<NetPrinter ID=\"QM-L740P\">" + netPrinter + "</NetPrinter>") +
                "</NETPLATFORM><PriName><PriModel ID=\"QM-L740P\">Office</PriModel></PriName></SERTUP_INFO>");
    }
    static NetPrinterRecord Rec(const char16_t* address) {
        NetPrinterRecord r{};
        wcscpy_s16(r.szName, 256, u"QM-L740P");
        wcscpy_s16(r.szAddress, 256, address);
        return r;
    }
    // A search whose IPv4 pass finds `v4` and IPv6 pass `v6`; pings answer
    // for the addresses in `answering`.
    SearchOps Ops(std::vector<NetPrinterRecord> v4, std::vector<NetPrinterRecord> v6, std::u16string local,
                  std::vector<std::u16string> answering, int ipv6Only = 0) {
        SearchOps ops;
        ops.searchV4 = [this, v4](std::vector<NetPrinterRecord>& f, const WCHAR*, const WCHAR* mode) {
            modes_.push_back(mode);
            f = v4;
        };
        ops.searchV6 = [this, v6](std::vector<NetPrinterRecord>& f, const WCHAR*) {
            ++v6Runs_;
            f = v6;
        };
        ops.firstAdapterIPv6Only = [ipv6Only] { return ipv6Only; };
        ops.localAddress = [local] { return local; };
        ops.ping = [this, answering](const WCHAR* host) {
            pinged_.push_back(host);
            return std::find(answering.begin(), answering.end(), host) != answering.end();
        };
        return ops;
    }
    std::vector<std::u16string> Run(const SearchOps& ops) {
        std::vector<NetPrinterRecord> found;
        SearchNetworkPrintersFor(u"QM-L740P", found, ops);
        std::vector<std::u16string> out;
        for (const NetPrinterRecord& r : found) out.push_back(std::u16string(r.szAddress) + u"=" + r.szName);
        return out;
    }
    std::vector<std::u16string> modes_, pinged_;
    int v6Runs_ = 0;
};

using V16 = std::vector<std::u16string>;

TEST_F(SearchStepsTest, ModeTable) {
    struct Case {
        const char* nettype;
        const char* netPrinter;
        const char16_t* mode;
        int v6Runs;  // nothing found: the IPv6 search runs unless the mode is "1"
    } cases[] = {{"1", "", u"1", 0}, {"1", "2", u"2", 1}, {"01", "", u"01", 1}, {"", "", u"", 1}};
    for (const Case& c : cases) {
        Config(c.nettype, c.netPrinter);
        modes_.clear();
        v6Runs_ = 0;
        EXPECT_TRUE(Run(Ops({}, {}, u"192.168.1.5", {})).empty());
        ASSERT_EQ(modes_.size(), 1u);
        EXPECT_EQ(modes_[0], c.mode) << c.nettype << "/" << c.netPrinter;
        EXPECT_EQ(v6Runs_, c.v6Runs) << c.nettype << "/" << c.netPrinter;
    }
}

TEST_F(SearchStepsTest, DuplicatesAndPingFilters) {
    // PC at 192.168.1.5: only the link-local printer is pinged; the silent one goes.
    EXPECT_EQ(Run(Ops({Rec(u"192.168.1.20"), Rec(u"169.254.3.7"), Rec(u"192.168.1.20"), Rec(u"169.254.3.8")}, {},
                      u"192.168.1.5", {u"169.254.3.8"})),
              (V16{u"192.168.1.20=Office 0000", u"169.254.3.8=Office 0001"}));
    EXPECT_EQ(pinged_, (V16{u"169.254.3.7", u"169.254.3.8"}));
    // First adapter without IPv4: no ping at all.
    pinged_.clear();
    EXPECT_EQ(Run(Ops({Rec(u"169.254.3.7")}, {}, u"192.168.1.5", {}, 1)), (V16{u"169.254.3.7=Office 0000"}));
    EXPECT_TRUE(pinged_.empty());
    // A link-local PC pings every printer, whatever the first adapter has.
    EXPECT_EQ(Run(Ops({Rec(u"192.168.1.20"), Rec(u"169.254.3.7")}, {}, u"169.254.10.2", {u"169.254.3.7"}, 1)),
              (V16{u"169.254.3.7=Office 0000"}));
    EXPECT_EQ(pinged_, (V16{u"192.168.1.20", u"169.254.3.7"}));
}

TEST_F(SearchStepsTest, IPv6FallbackAfterThePingFilterEmptiedTheList) {
    Config("2", "");
    EXPECT_EQ(Run(Ops({Rec(u"169.254.3.7")}, {Rec(u"2001:db8::5"), Rec(u"2001:db8::5"), Rec(u"2001:db8::6")},
                      u"192.168.1.5", {})),
              (V16{u"2001:db8::5=Office 0000", u"2001:db8::6=Office 0001"}));
    EXPECT_EQ(v6Runs_, 1);
}

TEST_F(SearchStepsTest, QueueNamesFromOneCounterAgainstTheSpooler) {
    InstallDriver();
    DWORD need = 0, count = 0;
    EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &need, &count);
    std::vector<BYTE> buf(need);
    ASSERT_TRUE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buf.data(), need, &need, &count));
    const auto* q = reinterpret_cast<const PRINTER_INFO_2W*>(buf.data());
    const std::u16string driver = q->pDriverName, port = q->pPortName;
    auto addQueue = [&](std::u16string name) {
        PRINTER_INFO_2W pi{};
        pi.pPrinterName = name.data();
        pi.pDriverName = const_cast<LPWSTR>(driver.c_str());
        pi.pPortName = const_cast<LPWSTR>(port.c_str());
        pi.pPrintProcessor = const_cast<LPWSTR>(u"winprint");
        HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
        ASSERT_NE(h, nullptr) << GetLastError();
        ClosePrinter(h);
    };
    int counter = 0;
    EXPECT_EQ(MakeUniquePrinterName(u"Office", counter), u"Office 0000");
    addQueue(u"Office");  // exactly the base: ignored
    EXPECT_EQ(MakeUniquePrinterName(u"Office", counter), u"Office 0000");
    addQueue(u"Office copy");  // counts as number 0
    EXPECT_EQ(MakeUniquePrinterName(u"Office", counter), u"Office 0001");
    EXPECT_EQ(counter, 1);
    addQueue(u"Office 0003");
    counter = 0;
    EXPECT_EQ(MakeUniquePrinterName(u"Office", counter), u"Office 0004");
    EXPECT_EQ(counter, 4);
    counter = 0;
    EXPECT_EQ(MakeUniquePrinterName(u"office", counter), u"office 0000");  // case-sensitive
    // The search names two printers of one model from one counter.
    EXPECT_EQ(Run(Ops({Rec(u"192.168.1.20"), Rec(u"192.168.1.21")}, {}, u"192.168.1.5", {})),
              (V16{u"192.168.1.20=Office 0004", u"192.168.1.21=Office 0005"}));
    // No queue base configured: the name is what an empty base gives.
    LoadDoc("<SERTUP_INFO><NETPLATFORM><Nettype>1</Nettype></NETPLATFORM></SERTUP_INFO>");
    EXPECT_EQ(Run(Ops({Rec(u"192.168.1.20")}, {}, u"192.168.1.5", {})).size(), 1u);
}

}  // namespace
