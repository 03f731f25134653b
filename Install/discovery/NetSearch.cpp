// The IPv4 and IPv6 searches over Windows Sockets.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <functional>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "Install/common/SetupConfig.h"
#include "Install/discovery/NetDiscovery.h"
#include "Install/discovery/SnmpFollowUp.h"
#include "platform/winsock/winsock2.h"

namespace {

using Clock = std::chrono::steady_clock;

// The SLP multicast group of IPv4 service agents, and the multicast TTL that
// SLP agents use unless configured otherwise.
const char kSlpGroupV4[] = "239.255.255.253";
const DWORD kSlpMulticastTtl = 255;

std::u16string ModelText(const WCHAR* modelName) {
    WCHAR text[260] = {};
    GetConfigTextByAttr(u"/SERTUP_INFO/NETMDL/MDL", modelName, text, 260);
    return text;
}

std::u16string Ansi(const char* bytes, size_t n) {
    WCHAR buf[256] = {};
    const int got = MultiByteToWideChar(CP_ACP, 0, bytes, static_cast<int>(std::min<size_t>(n, 255)), buf, 255);
    return std::u16string(buf, got > 0 ? static_cast<size_t>(got) : 0);
}

std::string Dotted(const sockaddr_in& a) {
    const BYTE* b = reinterpret_cast<const BYTE*>(&a.sin_addr);
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    return text;
}

// The printers a search has found, in the order of their first answers:
// each printer (address and model) once, the later answers of a printer
// dropped as they come, and at most maxRecords printers added per local
// network (NextNetwork starts the count again), so that however many
// printers answer on one network, the next is still searched.
class Findings {
public:
    explicit Findings(std::vector<NetPrinterRecord>& found) : found_(found) { found_.clear(); }
    void NextNetwork() { added_ = 0; }
    void Add(const NetPrinterRecord& r) {
        if (added_ >= Discovery_Timing().maxRecords || !seen_.emplace(r.szAddress, r.szName).second) return;
        found_.push_back(r);
        ++added_;
    }
    void Add(const WCHAR* model, const std::u16string& address, const std::u16string& printer) {
        NetPrinterRecord r{};
        wcsncpy_s16(r.szName, 256, model, 255);
        wcsncpy_s16(r.szAddress, 256, address.c_str(), 255);
        wcsncpy_s16(r.szPrinterName, 256, printer.c_str(), 255);
        Add(r);
    }

private:
    std::vector<NetPrinterRecord>& found_;
    std::set<std::pair<std::u16string, std::u16string>> seen_;
    size_t added_ = 0;
};

// A receive buffer that holds any UDP datagram whole: the largest payload
// IPv4 or IPv6 (without jumbograms) can carry.  recvfrom cuts a longer
// datagram to the buffer and fails it with WSAEMSGSIZE.
constexpr int kLargestDatagram = 65535;

// Receives one datagram into buf (kLargestDatagram bytes) and hands it to
// handle(), whole, over its received length; false when the receive failed
// (WSAGetLastError says why: WSAETIMEDOUT after the time-out of silence).
template <class Handle>
bool ReceiveOne(SOCKET s, std::vector<char>& buf, Handle& handle) {
    sockaddr_in6 from{};
    int fromLen = sizeof from;
    int got = recvfrom(s, buf.data(), kLargestDatagram, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (got == SOCKET_ERROR) {
        if (WSAGetLastError() != WSAEMSGSIZE) return false;
        got = kLargestDatagram;
    }
    handle(reinterpret_cast<const BYTE*>(buf.data()), static_cast<size_t>(got), reinterpret_cast<const sockaddr*>(&from));
    return true;
}

// Receives until a receive fails (its time-out of silence), the phase
// deadline passes or the datagram budget is spent.
template <class Handle>
void ReceivePhase(SOCKET s, DWORD timeout, Handle handle) {
    const DiscoveryTiming& t = Discovery_Timing();
    const auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<long long>(timeout) * t.phaseTimeouts);
    std::vector<char> buf(kLargestDatagram);
    for (size_t n = 0; n < t.maxDatagrams && Clock::now() < deadline && ReceiveOne(s, buf, handle); ++n) {
    }
}

bool SetTimeout(SOCKET s, DWORD ms) {
    return setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms) == 0;
}

// A search socket holds unread one answer of the largest size from each
// printer the search lists at most on a network: a whole office answering
// at once then waits in the socket, none dropped, while the reader waits for
// the processor (a socket's default holds a few dozen answers of 4 KB at
// most).  Refused, the search goes on with the default.
void SetReceiveBuffer(SOCKET s) {
    const size_t printers = std::max<size_t>(Discovery_Timing().maxRecords, 1);
    const int bytes = static_cast<int>(std::min<size_t>(printers, INT_MAX / kLargestDatagram) * kLargestDatagram);
    setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes);
}

// The reading thread's first receive on a search socket: a test may hold the
// thread there (DiscoveryTiming::beforeFirstReceive), once per socket.
class FirstReceive {
public:
    void Arrive() {
        if (done_) return;
        done_ = true;
        if (const auto& hold = Discovery_Timing().beforeFirstReceive) hold();
    }

private:
    bool done_ = false;
};

// How long the reader of the paced requests waits at most before it looks
// whether the last request is out.
constexpr DWORD kPacingReadSlice = 50;

// Runs pace() -- the paced requests and the pauses between them -- while a
// thread of its own reads the socket.  The answers to the first requests
// then never wait unread for the last one: a socket holds only so many bytes
// unread, and a large office answers each request with far more.  The reader
// ends when pace() has returned, after a receive fails otherwise than by its
// time-out, or when the datagram budget is spent; what comes later waits for
// the receive phase.  Without a thread, pace() runs alone.
template <class Handle>
void ReadWhilePacing(SOCKET s, Handle& handle, FirstReceive& first, const std::function<void()>& pace) {
    std::atomic<bool> paced{false};
    std::thread reader;
    try {
        reader = std::thread([&] {
            if (!SetTimeout(s, kPacingReadSlice)) return;
            first.Arrive();
            std::vector<char> buf(kLargestDatagram);
            for (size_t n = 0; n < Discovery_Timing().maxDatagrams && !paced.load();) {
                if (ReceiveOne(s, buf, handle)) ++n;
                else if (WSAGetLastError() != WSAETIMEDOUT) break;
            }
        });
    } catch (const std::system_error&) {
    }
    pace();
    paced = true;
    if (reader.joinable()) reader.join();
}

// The SNMP follow-up of one responder: sysName.0, else sysDescr.0 from byte 40.
void FollowUp(SOCKET s, const std::string& responder, const WCHAR* model, const std::u16string& modelText,
              Findings& found) {
    const DiscoveryTiming& t = Discovery_Timing();
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(161);
    inet_pton(AF_INET, responder.c_str(), &to.sin_addr);
    sendto(s, reinterpret_cast<const char*>(g_snmpReqSysName), 40, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    SetTimeout(s, t.followUpTimeout);
    ReceivePhase(s, t.followUpTimeout, [&](const BYTE* data, size_t n, const sockaddr* from) {
        const auto* sender = reinterpret_cast<const sockaddr_in*>(from);
        // Only the device asked, from its SNMP port, is heard.
        if (sender->sin_family != AF_INET || sender->sin_addr.s_addr != to.sin_addr.s_addr ||
            sender->sin_port != to.sin_port)
            return;
        const std::u16string address = Ansi(Dotted(*sender).c_str(), Dotted(*sender).size());
        if (SnmpNameNamesModel(data, n, model, modelText)) {
            found.Add(model, address, u"");
        } else {
            sendto(s, reinterpret_cast<const char*>(g_snmpReqSysDescr), 40, 0, reinterpret_cast<const sockaddr*>(&to),
                   sizeof to);
            std::vector<char> buf(kLargestDatagram);
            sockaddr_in6 again{};
            int againLen = sizeof again;
            const int got = recvfrom(s, buf.data(), kLargestDatagram, 0, reinterpret_cast<sockaddr*>(&again), &againLen);
            const auto* a = reinterpret_cast<const sockaddr_in*>(&again);
            if (got > 40 && a->sin_family == AF_INET && a->sin_addr.s_addr == to.sin_addr.s_addr &&
                a->sin_port == to.sin_port &&
                SnmpDescrNamesModel(reinterpret_cast<const BYTE*>(buf.data()), static_cast<size_t>(got), modelText))
                found.Add(model, address, u"");
        }
        SetTimeout(s, t.followUpTimeout);
    });
}

}  // namespace

bool SnmpNameNamesModel(const BYTE* reply, size_t length, const WCHAR* modelName, const std::u16string& modelText) {
    const size_t tail = std::min({std::u16string_view(modelName).size(), size_t{63}, length});
    return Ansi(reinterpret_cast<const char*>(reply) + length - tail, tail).find(modelText) != std::u16string::npos;
}

bool SnmpDescrNamesModel(const BYTE* reply, size_t length, const std::u16string& modelText) {
    if (length <= 40) return false;
    return Ansi(reinterpret_cast<const char*>(reply) + 40, length - 40).find(modelText) != std::u16string::npos;
}

DiscoveryTiming& Discovery_Timing() {
    static DiscoveryTiming timing;
    return timing;
}

void SearchNetPrinterV4(std::vector<NetPrinterRecord>& found, const WCHAR* modelName, const WCHAR* mode) {
    Findings findings(found);
    const WCHAR* model = modelName ? modelName : u"";
    const std::u16string modelText = ModelText(model);
    const bool snmp = mode && std::u16string_view(mode) == u"1";
    const DiscoveryTiming& t = Discovery_Timing();
    WSADATA wsa;
    const bool started = WSAStartup(0x0202, &wsa) == 0;
    char locals[8][16];
    const int count = GetLocalIPv4List(locals);
    for (int i = 0; i < count; ++i) {
        SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        if (s == INVALID_SOCKET) continue;
        SetReceiveBuffer(s);
        const DWORD on = 1;
        setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, locals[i], &local.sin_addr);
        bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(snmp ? 161 : 427);
        to.sin_addr.s_addr = INADDR_BROADCAST;
        findings.NextNetwork();
        FirstReceive first;
        // Each device once, however often it answers: a repeated answer
        // neither takes a place of the list nor costs a follow-up.
        std::vector<std::string> responders;
        auto handle = [&](const BYTE* data, size_t n, const sockaddr* from) {
            const auto* sender = reinterpret_cast<const sockaddr_in*>(from);
            if (sender->sin_family != AF_INET) return;
            const std::string address = Dotted(*sender);
            if (snmp) {
                if (responders.size() < 128 &&
                    (CheckSnmpReplyLong(data, static_cast<int>(n)) || CheckSnmpReplyShort(data, static_cast<int>(n))) &&
                    std::find(responders.begin(), responders.end(), address) == responders.end())
                    responders.push_back(address);
                return;
            }
            NetPrinterRecord r;
            if (ParseSlpAnswer(data, n, 100, modelText, model, address.c_str(), r)) findings.Add(r);
        };
        if (snmp) {
            sendto(s, reinterpret_cast<const char*>(g_snmpReqSysObjectId), 40, 0, reinterpret_cast<sockaddr*>(&to),
                   sizeof to);
        } else {
            // Service agents must hear the SLP multicast group and need not hear
            // broadcasts: each request goes to both, the group's copy out of this
            // address's interface with the agents' default multicast TTL.
            sockaddr_in group = to;
            inet_pton(AF_INET, kSlpGroupV4, &group.sin_addr);
            const DWORD ttl = kSlpMulticastTtl;
            const bool multicast =
                setsockopt(s, IPPROTO_IP, IP_MULTICAST_IF, reinterpret_cast<const char*>(&local.sin_addr.s_addr),
                           sizeof(DWORD)) == 0 &&
                setsockopt(s, IPPROTO_IP, IP_MULTICAST_TTL, reinterpret_cast<const char*>(&ttl), sizeof ttl) == 0;
            // The answers to the first requests are read while the later
            // ones are still paced.
            ReadWhilePacing(s, handle, first, [&] {
                for (DWORD pause : t.slpPauses) {
                    Sleep(pause);
                    sendto(s, reinterpret_cast<const char*>(g_slpAttrRqst), 56, 0, reinterpret_cast<sockaddr*>(&to),
                           sizeof to);
                    if (multicast)
                        sendto(s, reinterpret_cast<const char*>(g_slpAttrRqst), 56, 0,
                               reinterpret_cast<sockaddr*>(&group), sizeof group);
                }
            });
        }
        if (SetTimeout(s, t.broadcastTimeout)) {
            first.Arrive();
            ReceivePhase(s, t.broadcastTimeout, handle);
            if (snmp) {
                Sleep(1);
                for (const std::string& responder : responders) FollowUp(s, responder, model, modelText, findings);
            }
        }
        closesocket(s);
    }
    if (started) WSACleanup();
}

void SearchNetPrinterV6(std::vector<NetPrinterRecord>& found, const WCHAR* modelName) {
    Findings findings(found);
    const WCHAR* model = modelName ? modelName : u"";
    const std::u16string modelText = ModelText(model);
    const DiscoveryTiming& t = Discovery_Timing();
    WSADATA wsa;
    const bool started = WSAStartup(0x0202, &wsa) == 0;
    addrinfo hints{};
    hints.ai_family = AF_INET6;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* group = nullptr;
    if (getaddrinfo("FF02::116", "427", &hints, &group) == 0 && group) {
        SOCKET s = socket(group->ai_family, group->ai_socktype, group->ai_protocol);
        if (s != INVALID_SOCKET) {
            SetReceiveBuffer(s);
            Sleep(t.ipv6Delay);
            sendto(s, reinterpret_cast<const char*>(g_slpAttrRqst), 56, 0, group->ai_addr,
                   static_cast<int>(group->ai_addrlen));
            if (SetTimeout(s, t.broadcastTimeout)) {
                FirstReceive().Arrive();
                ReceivePhase(s, t.broadcastTimeout, [&](const BYTE* data, size_t n, const sockaddr*) {
                    NetPrinterRecord r;
                    if (ParseSlpAnswer(data, n, 70, modelText, model, nullptr, r)) findings.Add(r);
                });
            }
            Sleep(1);
            closesocket(s);
        }
        freeaddrinfo(group);
    }
    if (started) WSACleanup();
}

addrinfo* ResolveHostAddress(const char* host) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    if (!host) hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, "0", &hints, &found) != 0) return nullptr;
    return found;
}

int PingHost(const WCHAR* host, WORD wsaVersion) {
    if (wsaVersion != 0x0202 || !host) return 0;
    char name[256] = {};
    WideCharToMultiByte(CP_ACP, 0, host, -1, name, sizeof name - 1, nullptr, nullptr);
    addrinfo* dest = ResolveHostAddress(name);
    if (!dest) return 0;
    addrinfo* local = ResolveHostAddress(nullptr);
    int answered = 0;
    if (local) {
        SOCKET s = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
        if (s != INVALID_SOCKET) {
            const DWORD ttl = 128;
            setsockopt(s, IPPROTO_IP, IP_TTL, reinterpret_cast<const char*>(&ttl), sizeof ttl);
            const WORD id = static_cast<WORD>(GetCurrentProcessId());
            const WORD seq = static_cast<WORD>(GetTickCount());
            BYTE packet[40];
            BuildEchoRequest(packet, id, seq);
            const auto* to = reinterpret_cast<const sockaddr_in*>(dest->ai_addr);
            if (bind(s, local->ai_addr, static_cast<int>(local->ai_addrlen)) == 0 &&
                sendto(s, reinterpret_cast<const char*>(packet), 40, 0, dest->ai_addr,
                       static_cast<int>(dest->ai_addrlen)) == 40) {
                const auto deadline = Clock::now() + std::chrono::milliseconds(Discovery_Timing().pingWait);
                while (!answered && Clock::now() < deadline) {
                    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
                    if (!SetTimeout(s, static_cast<DWORD>(std::max<long long>(1, left.count())))) break;
                    BYTE buf[1024];
                    sockaddr_in from{};
                    int fromLen = sizeof from;
                    const int got = recvfrom(s, reinterpret_cast<char*>(buf), sizeof buf, 0,
                                             reinterpret_cast<sockaddr*>(&from), &fromLen);
                    if (got == SOCKET_ERROR && WSAGetLastError() == WSAETIMEDOUT) break;
                    if (got < 20 || from.sin_addr.s_addr != to->sin_addr.s_addr) continue;
                    // The IPv4 header, then the ICMP message.
                    const int ihl = (buf[0] & 0x0F) * 4;
                    if (got < ihl + 8) continue;
                    const BYTE* icmp = buf + ihl;
                    answered = icmp[0] == 0 && icmp[1] == 0 && (icmp[4] | (icmp[5] << 8)) == id &&
                               (icmp[6] | (icmp[7] << 8)) == seq;
                }
            }
            closesocket(s);
        }
        freeaddrinfo(local);
    }
    freeaddrinfo(dest);
    return answered;
}

SearchOps DefaultSearchOps() {
    SearchOps ops;
    ops.searchV4 = SearchNetPrinterV4;
    ops.searchV6 = SearchNetPrinterV6;
    ops.firstAdapterIPv6Only = IsFirstAdapterIPv6Only;
    ops.localAddress = [] {
        std::u16string address;
        WSADATA wsa;
        const bool started = WSAStartup(0x0002, &wsa) == 0;
        char name[129] = {};
        addrinfo hints{};
        hints.ai_family = AF_INET;
        addrinfo* found = nullptr;
        if (started && gethostname(name, 128) == 0 && getaddrinfo(name, nullptr, &hints, &found) == 0 && found) {
            const std::string dotted = Dotted(*reinterpret_cast<const sockaddr_in*>(found->ai_addr));
            address = Ansi(dotted.c_str(), dotted.size());
            freeaddrinfo(found);
        }
        WSACleanup();
        return address;
    };
    ops.ping = [](const WCHAR* host) {
        WSADATA wsa;
        if (WSAStartup(0x0202, &wsa) != 0) return false;
        const bool answered = PingHost(host, wsa.wVersion) == 1;
        WSACleanup();
        return answered;
    };
    return ops;
}
