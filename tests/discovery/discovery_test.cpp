// Network printer discovery against real peers: net-snmp's snmpd and the
// project's SLP responder, each in a network namespace of its own joined to
// the test's namespace by a veth pair.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Install/discovery/NetDiscovery.h"
#include "platform/winsock/winsock2.h"
#include "setup/setup_fixture.h"
#include "support/netns_hosts.h"

using namespace winsim;
using nethost::Peer;
using nethost::SlpAttrReply;

namespace {

const char* const kModelDoc = R"(<SERTUP_INFO><NETMDL><MDL ID="QM-L740P">QM-L740P</MDL></NETMDL>
<PriName><PriModel ID="QM-L740P">Office</PriModel></PriName></SERTUP_INFO>)";

class DiscoveryTest : public SetupTest {
protected:
    void SetUp() override {
        if (!nethost::NamespaceRefusal().empty())
            GTEST_SKIP() << "network discovery tests skipped: " << nethost::NamespaceRefusal();
        SetupTest::SetUp();
        LoadDoc(kModelDoc);
        saved_ = Discovery_Timing();
        DiscoveryTiming& t = Discovery_Timing();
        t.broadcastTimeout = nethost::kAnswerRoomMs;
        for (DWORD& p : t.slpPauses) p = 0;
        t.ipv6Delay = 50;
    }
    void TearDown() override {
        if (!nethost::NamespaceRefusal().empty()) return;
        Discovery_Timing() = saved_;
        SetupTest::TearDown();
    }
    // The product's paced requests.
    static void ProductPacing() {
        const DiscoveryTiming product;
        std::copy(std::begin(product.slpPauses), std::end(product.slpPauses), Discovery_Timing().slpPauses);
    }
    // Each search socket's reader waits until the peer of its network has
    // answered a request (peers in the order of their local addresses): the
    // answers are then there to be read however long a busy machine keeps
    // the peers from the processor, and no phase's time-out can pass first.
    static void HoldReaderUntilAnswered(std::vector<Peer*> peers) {
        Discovery_Timing().beforeFirstReceive = [peers, next = size_t{0}]() mutable {
            peers[next++ % peers.size()]->WaitForSignal();
        };
    }
    // The harness sees only loopback and its own links before a search.
    void CheckInterfaces() { ASSERT_EQ(nethost::ForeignInterfaces(), std::vector<std::string>{}); }
    static std::vector<std::u16string> Rows(const std::vector<NetPrinterRecord>& found) {
        std::vector<std::u16string> rows;
        for (const NetPrinterRecord& r : found)
            rows.push_back(std::u16string(r.szAddress) + u" " + r.szName + u" " + r.szPrinterName);
        return rows;
    }
    static std::function<void(const std::function<void()>&)> Slp(const std::string& link,
                                                                  std::vector<std::vector<unsigned char>> replies,
                                                                  int repeat = 1, bool endless = false,
                                                                  nethost::SlpHears hears = nethost::SlpHears::Multicast) {
        return [=](const std::function<void()>& ready) {
            nethost::SlpResponder(link, replies, repeat, endless, ready, hears);
        };
    }
    DiscoveryTiming saved_;
};

using Rows16 = std::vector<std::u16string>;

// An AttrRply of `length` bytes naming the model at its end, after a long
// attribute list; with an "x-ip-addr=" first when ipAddress is given.
std::vector<unsigned char> LongAnswer(const std::string& printer, size_t length, const std::string& ipAddress = "") {
    const std::string tail = "),(device-id=MFG:Vorna;MDL:QM-L740P;)";
    std::string attrs = (ipAddress.empty() ? "" : "(x-ip-addr=" + ipAddress + "),") + "(printer-name=" + printer +
                        "),(x-options=";
    attrs.append(length - 20 - attrs.size() - tail.size(), 'o');
    return SlpAttrReply(attrs + tail, length);
}

// An office of `count` agents at 192.0.2.10 on (or 2001:db8::100 on): their
// addresses, the addresses with the link's prefix length, and the rows of
// the printers.
struct Office {
    explicit Office(int count, bool v6 = false) {
        for (int i = 0; i < count; ++i) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "%x", 0x100 + i);
            const std::string address = v6 ? std::string("2001:db8::") + hex : "192.0.2." + std::to_string(10 + i);
            addresses.push_back(address);
            cidrs.push_back(address + (v6 ? "/64" : "/24"));
            names.push_back("P" + std::to_string(i));
            const std::string row = address + " QM-L740P " + names.back();
            rows.push_back(std::u16string(row.begin(), row.end()));
        }
        std::sort(rows.begin(), rows.end());
    }
    // Answers of 100 bytes, one for each printer.
    std::vector<std::vector<unsigned char>> ShortAnswers() const {
        std::vector<std::vector<unsigned char>> answers;
        for (const std::string& name : names) answers.push_back(SlpAttrReply("(printer-name=" + name + "),(MDL:QM-L740P;)", 100));
        return answers;
    }
    // A peer on `link` holding the office's agents (nethost::SlpOffice).
    std::function<void(const std::function<void()>&)> Agents(const std::string& link,
                                                             std::vector<std::vector<unsigned char>> answers,
                                                             int copies, unsigned spacingMs = 0,
                                                             bool oncePerRequester = false) const {
        return [=, agents = addresses](const std::function<void()>& ready) {
            nethost::SlpOffice(link, agents, answers, copies, spacingMs, oncePerRequester, ready);
        };
    }
    std::vector<std::string> addresses, cidrs, names;
    Rows16 rows;
};

// A search never goes out of the link of an earlier test's peer: the link
// and its addresses go with the peer, also while something still holds the
// peer's namespace (the kernel takes an ended namespace down in its own time).
TEST_F(DiscoveryTest, EndedPeerLeavesNoLocalAddress) {
    struct Pipe {
        int fd[2] = {-1, -1};
        ~Pipe() {
            for (int f : fd)
                if (f >= 0) close(f);
        }
    } hold;
    ASSERT_EQ(pipe2(hold.fd, O_CLOEXEC), 0);
    char locals[8][16];
    {
        Peer gone("g", {"192.0.2.1/24"}, {"192.0.2.10/24"}, [&](const std::function<void()>& ready) {
            // A child that keeps the namespace until the test lets it go.
            if (fork() == 0) {
                close(hold.fd[1]);
                char c;
                while (read(hold.fd[0], &c, 1) < 0 && errno == EINTR) {
                }
                _exit(0);
            }
            ready();
            pause();
        });
        ASSERT_TRUE(gone.ok()) << gone.error();
        ASSERT_EQ(GetLocalIPv4List(locals), 1);
    }
    EXPECT_EQ(GetLocalIPv4List(locals), 0);
    CheckInterfaces();
}

// A standard agent hears the SLP multicast group and never a limited
// broadcast; another agent hears broadcasts only: both are found.
TEST_F(DiscoveryTest, SlpPrintersOnTwoLocalAddresses) {
    Peer a("a", {"192.0.2.1/24"}, {"192.0.2.10/24"},
           Slp("a", {SlpAttrReply("(printer-name=Office1),(device-id=MFG:Vorna;MDL:qm-l740p;)", 100),
                     SlpAttrReply("(printer-name=Other),(device-id=MDL:QM-L999;)", 100),
                     SlpAttrReply("(printer-name=Short),(MDL:QM-L740P;)", 99)}));  // 99 bytes: ignored
    Peer b("b", {"198.51.100.1/24"}, {"198.51.100.20/24"},
           Slp("b", {SlpAttrReply("(printer-name=Office2),(MDL:QM-L740P;)", 100)}, 1, false,
               nethost::SlpHears::Broadcast));
    ASSERT_TRUE(a.ok()) << a.error();
    ASSERT_TRUE(b.ok()) << b.error();
    CheckInterfaces();
    HoldReaderUntilAnswered({&a, &b});
    std::vector<NetPrinterRecord> found;
    SearchNetPrinterV4(found, u"QM-L740P", u"");
    // Four requests per local address to each destination, every answer
    // examined, each printer listed once.
    EXPECT_EQ(Rows(found), (Rows16{u"192.0.2.10 QM-L740P Office1", u"198.51.100.20 QM-L740P Office2"}));
    EXPECT_EQ(Winsock_OpenSockets(), 0u);
}

// Agents with long attribute lists answer in datagrams longer than any fixed
// buffer of a kilobyte: the model near the end is still read.  The longer
// answer leaves its agent in IP fragments.
TEST_F(DiscoveryTest, LongSlpAnswersAreReadWhole) {
    const Office office(2);
    const std::vector<std::vector<unsigned char>> answers = {LongAnswer("P0", 1400), LongAnswer("P1", 9000)};
    ASSERT_EQ(answers[0].size(), 1400u);
    ASSERT_EQ(answers[1].size(), 9000u);
    Peer a("l", {"192.0.2.1/24"}, office.cidrs, office.Agents("l", answers, 1));
    ASSERT_TRUE(a.ok()) << a.error();
    CheckInterfaces();
    HoldReaderUntilAnswered({&a});
    std::vector<NetPrinterRecord> found;
    SearchNetPrinterV4(found, u"QM-L740P", u"");
    Rows16 rows = Rows(found);
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, office.rows);
}

// The answers that come while the requests are still being paced are read
// as they come: a whole office of agents, each answering only the first
// request it hears, after the others (busy or far away), with several
// copies of an answer of over 4000 bytes -- far more than a socket holds
// unread -- is listed whole, in each search.
TEST_F(DiscoveryTest, AnswersBetweenThePacedRequestsAreAllRead) {
    const Office office(24);
    std::vector<std::vector<unsigned char>> answers;
    for (const std::string& name : office.names) answers.push_back(LongAnswer(name, 4200));
    Peer agents("o", {"192.0.2.1/24"}, office.cidrs, office.Agents("o", answers, 3, 40, true));
    ASSERT_TRUE(agents.ok()) << agents.error();
    CheckInterfaces();
    ProductPacing();
    for (int run = 0; run < 3; ++run) {
        std::vector<NetPrinterRecord> found;
        SearchNetPrinterV4(found, u"QM-L740P", u"");
        Rows16 rows = Rows(found);
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, office.rows) << "search " << run;
    }
}

// Every local address is searched however often the printers of the first
// one answer: each answer is a printer's, duplicates are dropped as they
// come and only distinct printers count against the bound of a search.
TEST_F(DiscoveryTest, ManyAnswersOnOneNetworkHideNoOtherNetwork) {
    const Office office(4);
    // 4 requests x 4 agents x 100 copies: 1600 answers on the first network.
    Peer first("a", {"192.0.2.1/24"}, office.cidrs, office.Agents("a", office.ShortAnswers(), 100));
    Peer second("b", {"198.51.100.1/24"}, {"198.51.100.20/24"},
                Slp("b", {SlpAttrReply("(printer-name=Second),(MDL:QM-L740P;)", 100)}));
    ASSERT_TRUE(first.ok()) << first.error();
    ASSERT_TRUE(second.ok()) << second.error();
    CheckInterfaces();
    ProductPacing();
    HoldReaderUntilAnswered({&first, &second});
    std::vector<NetPrinterRecord> found;
    SearchNetPrinterV4(found, u"QM-L740P", u"");
    Rows16 expected = office.rows;
    expected.push_back(u"198.51.100.20 QM-L740P Second");
    EXPECT_EQ(Rows(found), expected);
}

// Flooding agents fill no more than the bound of printers of their own
// network, and a peer that never falls silent still lets the search end.
TEST_F(DiscoveryTest, ChattyAndFloodingPeersEndOnTime) {
    const Office office(4);
    Peer flood("f", {"192.0.2.1/24"}, office.cidrs, office.Agents("f", office.ShortAnswers(), 200, 0, true));
    ASSERT_TRUE(flood.ok()) << flood.error();
    CheckInterfaces();
    Discovery_Timing().maxRecords = 3;
    HoldReaderUntilAnswered({&flood});
    // 4 x 200 answers of four printers to a search, the first three of which
    // are listed.
    const Rows16 firstThree(office.rows.begin(), office.rows.begin() + 3);
    std::vector<NetPrinterRecord> found;
    SearchNetPrinterV4(found, u"QM-L740P", u"");
    EXPECT_EQ(Rows(found), firstThree);
    Peer chatty("c", {"198.51.100.1/24"}, {"198.51.100.30/24"},
                Slp("c", {SlpAttrReply("(printer-name=C),(MDL:QM-L740P;)", 100)}, 1, true));
    ASSERT_TRUE(chatty.ok()) << chatty.error();
    CheckInterfaces();
    HoldReaderUntilAnswered({&flood, &chatty});
    // The chatty peer never falls silent: the search returns only because
    // each receive phase ends at its deadline.  Its network has a bound of
    // its own.
    SearchNetPrinterV4(found, u"QM-L740P", u"");
    Rows16 expected = firstThree;
    expected.push_back(u"198.51.100.30 QM-L740P C");
    EXPECT_EQ(Rows(found), expected);
}

// A hundred printers answer at once, with answers of 4000 bytes, while the
// thread that reads is kept from the processor (held before its first
// receive until the office's last answer is out): the search socket holds
// every answer unread, and each search lists every printer.  The IPv6
// search asks once, so a dropped answer would be a missing printer; over
// IPv4 each agent answers three times.
TEST_F(DiscoveryTest, AHundredPrintersAnsweringAtOnceWaitForABusyReader) {
    const int asked = static_cast<int>(Discovery_Timing().maxRecords * 65535);
    if (const std::string refusal = nethost::ReceiveBufferRefusal(asked); !refusal.empty())
        GTEST_SKIP() << "a socket here cannot hold what the search asks for: " << refusal;
    const struct {
        bool v6;
        int copies;
    } cases[] = {{true, 1}, {false, 3}};
    for (const auto& c : cases) {
        const Office office(100, c.v6);
        std::vector<std::vector<unsigned char>> answers;
        for (size_t i = 0; i < office.names.size(); ++i)
            answers.push_back(LongAnswer(office.names[i], 4000, c.v6 ? office.addresses[i] : ""));
        const std::string link = c.v6 ? "6" : "4";
        // Each agent answers the first request of a search: the IPv4 search's
        // later requests get nothing more.
        Peer agents(link, {c.v6 ? "2001:db8::1/64" : "192.0.2.1/24"}, office.cidrs,
                    office.Agents(link, answers, c.copies, 0, true));
        ASSERT_TRUE(agents.ok()) << agents.error();
        CheckInterfaces();
        DiscoveryTiming& t = Discovery_Timing();
        t.maxDatagrams = office.names.size() * static_cast<size_t>(c.copies);  // a phase ends with the last answer
        t.beforeFirstReceive = [&agents] { agents.WaitForSignal(); };
        for (int run = 0; run < 3; ++run) {
            std::vector<NetPrinterRecord> found;
            if (c.v6) SearchNetPrinterV6(found, u"QM-L740P");
            else SearchNetPrinterV4(found, u"QM-L740P", u"");
            Rows16 rows = Rows(found), missing, extra;
            std::sort(rows.begin(), rows.end());
            std::set_difference(office.rows.begin(), office.rows.end(), rows.begin(), rows.end(),
                                std::back_inserter(missing));
            std::set_difference(rows.begin(), rows.end(), office.rows.begin(), office.rows.end(),
                                std::back_inserter(extra));
            EXPECT_EQ(missing, Rows16{}) << (c.v6 ? "IPv6" : "IPv4") << " search " << run;
            EXPECT_EQ(extra, Rows16{}) << (c.v6 ? "IPv6" : "IPv4") << " search " << run;
        }
        t.beforeFirstReceive = nullptr;
    }
}

TEST_F(DiscoveryTest, Ipv6SlpFallbackTakesTheAddressFromTheAnswer) {
    Peer a("6", {"2001:db8::1/64"}, {"2001:db8::10/64"},
           Slp("6", {SlpAttrReply("(x-ip-addr=2001:db8::10),(printer-name=V6),(MDL:QM-L740P;)", 70),
                     SlpAttrReply("(x-ip-addr=evil;host),(printer-name=Bad),(MDL:QM-L740P;)", 70),
                     SlpAttrReply("(x-ip-addr=::2),(printer-name=S),(MDL:QM-L740P;)", 69)},  // 69 bytes: ignored
               3));
    ASSERT_TRUE(a.ok()) << a.error();
    CheckInterfaces();
    HoldReaderUntilAnswered({&a});
    std::vector<NetPrinterRecord> found;
    SearchNetPrinterV6(found, u"QM-L740P");
    EXPECT_EQ(Rows(found), (Rows16{u"2001:db8::10 QM-L740P V6"}));  // three answers, one printer
}

TEST_F(DiscoveryTest, SnmpPrintersBySysNameAndBySysDescr) {
    if (!nethost::HaveSnmpd()) GTEST_SKIP() << "snmpd is not installed (scripts/deps.sh installs it)";
    auto snmpd = [](std::string address, std::string oid, std::string name, std::string descr, unsigned delay = 0) {
        return [=](const std::function<void()>& ready) { nethost::Snmpd(address, oid, name, descr, ready, delay); };
    };
    Peer byName("n", {"192.0.2.1/24"}, {"192.0.2.40/24"},
                snmpd("192.0.2.40", ".1.3.6.1.4.1.32473.2.740.1", "office-QM-L740P", "printer"));
    Peer byDescr("d", {"169.254.7.1/16"}, {"169.254.7.40/16"},
                 snmpd("169.254.7.40", ".1.3.6.1.4.1.32473.2", "hall", "Vorna QM-L740P laser"));
    Peer foreign("x", {"198.51.100.1/24"}, {"198.51.100.40/24"},
                 snmpd("198.51.100.40", ".1.3.6.1.4.1.8072.3.2.10", "QM-L740P", "QM-L740P"));
    // An agent that answers each request 80 ms late (a busy printer, a slow
    // link), asked for sysName and then sysDescr.
    Peer slow("z", {"203.0.113.1/24"}, {"203.0.113.40/24"},
              snmpd("203.0.113.40", ".1.3.6.1.4.1.32473.2.740.1", "lobby", "Vorna QM-L740P laser", 80));
    for (const Peer* p : {&byName, &byDescr, &foreign, &slow}) ASSERT_TRUE(p->ok()) << p->error();
    CheckInterfaces();
    // Every agent answers each request once: a receive phase ends with its
    // one answer, so the time-outs can leave the slow agent room that no load
    // on the machine reaches, at no cost.  (A follow-up time-out shorter than
    // its 80 ms loses it.)
    DiscoveryTiming& t = Discovery_Timing();
    t.maxDatagrams = 1;
    t.broadcastTimeout = 30000;
    t.followUpTimeout = 30000;
    // The product's own follow-up time-out leaves such an agent several times
    // its delay.
    EXPECT_GE(DiscoveryTiming().followUpTimeout, 3 * 80u);
    std::vector<NetPrinterRecord> found;
    SearchNetPrinterV4(found, u"QM-L740P", u"1");
    // Local addresses in address order: 169.254.7.1, 192.0.2.1, 198.51.100.1, 203.0.113.1.
    EXPECT_EQ(Rows(found), (Rows16{u"169.254.7.40 QM-L740P ", u"192.0.2.40 QM-L740P ", u"203.0.113.40 QM-L740P "}));
}

// A GetResponse of the short form, as net-snmp answers: the variable
// 1.3.6.1.2.1.1.<object>.0 with a value of the type.
std::vector<unsigned char> SnmpResponse(unsigned char object, unsigned char type, const std::string& value) {
    const auto n = static_cast<unsigned char>(value.size());
    std::vector<unsigned char> r = {0x30, static_cast<unsigned char>(38 + n), 0x02, 0x01, 0x00, 0x04, 0x06, 'p', 'u',
                                    'b', 'l', 'i', 'c', 0xA2, static_cast<unsigned char>(25 + n), 0x02, 0x01, 0x00,
                                    0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x30, static_cast<unsigned char>(12 + n), 0x30,
                                    static_cast<unsigned char>(10 + n), 0x06, 0x08, 0x2B, 0x06, 0x01, 0x02, 0x01,
                                    0x01, object, 0x00, type, n};
    r.insert(r.end(), value.begin(), value.end());
    return r;
}

// A device that answers the SNMP search again and again takes one place of
// the list of 128 devices to ask further, and is asked once: one agent
// answering 150 times before twenty others answer hides none of them.
TEST_F(DiscoveryTest, RepeatedSnmpAnswersTakeOnePlace) {
    const Office office(21);
    const std::vector<unsigned char> objectId =
        SnmpResponse(0x02, 0x06, std::string(reinterpret_cast<const char*>(g_snmpVendorOidB), 12));
    const std::vector<unsigned char> name = SnmpResponse(0x05, 0x04, "office-QM-L740P");
    // Every phase ends on its count: the broadcast phase with the 170
    // answers, each follow-up with as many copies of the device's sysName.
    const int answers = 150 + 20;
    Peer agents("s", {"192.0.2.1/24"}, office.cidrs, [&](const std::function<void()>& ready) {
        nethost::SnmpOffice(office.addresses, objectId, name, 150, answers, ready);
    });
    ASSERT_TRUE(agents.ok()) << agents.error();
    CheckInterfaces();
    DiscoveryTiming& t = Discovery_Timing();
    t.maxDatagrams = answers;
    t.broadcastTimeout = 30000;
    t.followUpTimeout = 30000;
    std::vector<NetPrinterRecord> found;
    SearchNetPrinterV4(found, u"QM-L740P", u"1");
    // In the order of the first answers.
    Rows16 expected;
    for (const std::string& a : office.addresses) expected.push_back(std::u16string(a.begin(), a.end()) + u" QM-L740P ");
    EXPECT_EQ(Rows(found), expected);
}

TEST_F(DiscoveryTest, PingCountsOnlyTheEchoReplyOfItsRequest) {
    Peer answering("p", {"192.0.2.1/24"}, {"192.0.2.50/24"}, [](const std::function<void()>& ready) {
        ready();
        pause();
    });
    Peer silent("q", {"169.254.9.1/16"}, {"169.254.9.9/16"}, [](const std::function<void()>& ready) {
        ready();
        pause();
    }, true);
    ASSERT_TRUE(answering.ok()) << answering.error();
    ASSERT_TRUE(silent.ok()) << silent.error();
    CheckInterfaces();
    Discovery_Timing().pingWait = 500;
    WSADATA wsa;
    ASSERT_EQ(WSAStartup(0x0202, &wsa), 0);  // the caller starts the socket library
    EXPECT_EQ(PingHost(u"192.0.2.50", 0x0202), 1);
    EXPECT_EQ(PingHost(u"169.254.9.9", 0x0202), 0);
    EXPECT_EQ(PingHost(u"192.0.2.50", 0x0002), 0);  // the socket library's version must be 2.2
    EXPECT_EQ(PingHost(u"no-such-host", 0x0202), 0);
    Winsock_RefuseRawSockets(true);
    EXPECT_EQ(PingHost(u"192.0.2.50", 0x0202), 0);
    Winsock_RefuseRawSockets(false);
    WSACleanup();
    EXPECT_EQ(Winsock_OpenSockets(), 0u);
}

TEST_F(DiscoveryTest, UnrelatedIcmpIsNoAnswer) {
    Peer silent("q", {"169.254.9.1/16"}, {"169.254.9.9/16"}, [](const std::function<void()>& ready) {
        nethost::EchoFlood("169.254.9.1", ready);
    }, true);
    ASSERT_TRUE(silent.ok()) << silent.error();
    Discovery_Timing().pingWait = 500;
    WSADATA wsa;
    ASSERT_EQ(WSAStartup(0x0202, &wsa), 0);
    EXPECT_EQ(PingHost(u"169.254.9.9", 0x0202), 0);  // its echo requests arrive, none answers ours
    WSACleanup();
}

// The whole search with the product's operations: a routable PC drops a
// silent link-local printer and keeps one that answers.
TEST_F(DiscoveryTest, SearchDropsSilentLinkLocalPrinters) {
    LoadDoc(R"(<SERTUP_INFO><NETPLATFORM><Nettype>2</Nettype></NETPLATFORM>
<NETMDL><MDL ID="QM-L740P">QM-L740P</MDL></NETMDL>
<PriName><PriModel ID="QM-L740P">Office</PriModel></PriName></SERTUP_INFO>)");
    const auto reply = SlpAttrReply("(printer-name=P),(MDL:QM-L740P;)", 100);
    Peer routable("r", {"192.0.2.1/24"}, {"192.0.2.60/24"}, Slp("r", {reply}));
    Peer linkLocal("k", {"169.254.1.1/16"}, {"169.254.1.60/16"}, Slp("k", {reply}));
    Peer silent("s", {"169.254.2.1/16"}, {"169.254.2.60/16"}, Slp("s", {reply}), true);
    for (const Peer* p : {&routable, &linkLocal, &silent}) ASSERT_TRUE(p->ok()) << p->error();
    CheckInterfaces();
    HoldReaderUntilAnswered({&linkLocal, &silent, &routable});  // 169.254.1.1, 169.254.2.1, 192.0.2.1
    Discovery_Timing().pingWait = 500;
    // The computer name resolves to the first non-loopback address: make it routable.
    winsim::Machine_Settings().computerName = "QM-PC";
    std::string hosts;
    DWORD err = 0;
    ASSERT_TRUE(winsim::MapPath(u"C:\\Windows\\System32\\drivers\\etc\\hosts", hosts, &err));
    std::filesystem::create_directories(std::filesystem::path(hosts).parent_path());
    std::ofstream(hosts) << "192.0.2.1 QM-PC\n";
    std::vector<NetPrinterRecord> found;
    SearchNetworkPrintersFor(u"QM-L740P", found, DefaultSearchOps());
    std::vector<std::u16string> rows;
    for (const NetPrinterRecord& r : found) rows.push_back(std::u16string(r.szAddress) + u"=" + r.szName);
    EXPECT_EQ(rows, (std::vector<std::u16string>{u"169.254.1.60=Office 0000", u"192.0.2.60=Office 0001"}));
}

}  // namespace
