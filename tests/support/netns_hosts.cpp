#include "netns_hosts.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <algorithm>
#include <set>


extern char** environ;

namespace nethost {
namespace {

std::string g_refusal = "the test process did not enter a network namespace of its own";
// Our ends of the links of the peers that live.
std::set<std::string> g_liveLinks;

// Waits, without a time bound, for a byte on a pipe: false at its end (the
// writer ended).
bool ReadByte(int fd) {
    char c = 0;
    ssize_t n;
    do n = read(fd, &c, 1);
    while (n < 0 && errno == EINTR);
    return n == 1;
}

// The kernel's notifications of link changes in this namespace, heard from
// before the change they are to show, so that none is missed.
class LinkEvents {
public:
    LinkEvents() : fd_(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {
        sockaddr_nl groups{};
        groups.nl_family = AF_NETLINK;
        groups.nl_groups = RTMGRP_LINK;
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&groups), sizeof groups) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~LinkEvents() {
        if (fd_ >= 0) close(fd_);
    }
    LinkEvents(const LinkEvents&) = delete;
    LinkEvents& operator=(const LinkEvents&) = delete;
    bool ok() const { return fd_ >= 0; }
    // Waits, without a time bound, until the kernel reports the link running.
    // A veth end set up before its other end carries nothing until then:
    // the kernel starts its transmit queue only when it handles the carrier
    // change, in a worker of its own that a busy machine may hold back for
    // long, and drops what is sent before.  The report comes once the queue
    // runs.  False when the link goes first or the notifications fail.
    bool WaitRunning(const std::string& dev) {
        const int index = static_cast<int>(if_nametoindex(dev.c_str()));
        if (fd_ < 0 || index == 0) return false;
        for (;;) {
            alignas(nlmsghdr) char buf[16384];
            const ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n < 0 && errno == EINTR) continue;
            // Notifications lost to an overrun: the link's flags say it all
            // the same.
            if (n < 0 && errno == ENOBUFS) {
                if (Running(dev)) return true;
                continue;
            }
            if (n <= 0) return false;
            size_t left = static_cast<size_t>(n);
            for (auto* m = reinterpret_cast<nlmsghdr*>(buf); NLMSG_OK(m, left); m = NLMSG_NEXT(m, left)) {
                if (m->nlmsg_type != RTM_NEWLINK && m->nlmsg_type != RTM_DELLINK) continue;
                const auto* link = static_cast<const ifinfomsg*>(NLMSG_DATA(m));
                if (link->ifi_index != index) continue;
                if (m->nlmsg_type == RTM_DELLINK) return false;
                if (link->ifi_flags & IFF_RUNNING) return true;
            }
        }
    }

private:
    static bool Running(const std::string& dev) {
        const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq r{};
        std::strncpy(r.ifr_name, dev.c_str(), IFNAMSIZ - 1);
        const bool running = s >= 0 && ioctl(s, SIOCGIFFLAGS, &r) == 0 && (r.ifr_flags & IFF_RUNNING);
        if (s >= 0) close(s);
        return running;
    }

    int fd_;
};

bool WriteProc(const std::string& path, const std::string& value) {
    std::ofstream f(path);
    f << value;
    return static_cast<bool>(f);
}

// Runs a command (no shell) with `input` on its standard input; true when it
// exits with 0.
bool RunWithInput(const std::vector<std::string>& argv, const std::string& input) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The input is written whole before the program starts, and the pipe
    // closed: the program reads it to its end, however slowly it starts.
    int in[2];
    if (pipe2(in, O_CLOEXEC) != 0) return false;
    const bool written = input.size() <= static_cast<size_t>(fcntl(in[1], F_GETPIPE_SZ)) &&
                         write(in[1], input.data(), input.size()) == static_cast<ssize_t>(input.size());
    close(in[1]);
    if (!written) {
        close(in[0]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    if (rc != 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One run of ip for all of them: an office of a hundred agents is made in
// one start of a program, not a hundred.
bool AddAddresses(const std::string& dev, const std::vector<std::string>& cidrs) {
    WriteProc("/proc/sys/net/ipv6/conf/" + dev + "/accept_dad", "0");
    std::string commands;
    for (const std::string& c : cidrs)
        commands += "addr add " + c + " dev " + dev + (c.find(':') != std::string::npos ? " nodad\n" : "\n");
    commands += "link set " + dev + " up\n";
    return RunWithInput({"ip", "-batch", "-"}, commands);
}

}  // namespace

bool Run(const std::vector<std::string>& argv) { return RunWithInput(argv, ""); }

std::string EnterOwnNamespace() {
    if (unshare(CLONE_NEWNET) != 0) return g_refusal = std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
    if (!Run({"ip", "link", "set", "lo", "up"})) return g_refusal = "ip link set lo up failed (is iproute2 installed?)";
    // A probe pair: veth creation may be refused even where namespaces are not.
    if (!Run({"ip", "link", "add", "qmprobe0", "type", "veth", "peer", "name", "qmprobe1"}))
        return g_refusal = "ip link add ... type veth failed";
    Run({"ip", "link", "del", "qmprobe0"});
    WriteProc("/proc/sys/net/ipv6/conf/default/accept_dad", "0");
    g_refusal.clear();
    return "";
}

const std::string& NamespaceRefusal() { return g_refusal; }

std::vector<std::string> ForeignInterfaces() {
    std::vector<std::string> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return {"(getifaddrs failed)"};
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        const std::string name = i->ifa_name ? i->ifa_name : "";
        if (name == "lo" || g_liveLinks.count(name)) continue;
        if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
    }
    freeifaddrs(list);
    return out;
}

Peer::Peer(const std::string& link, std::vector<std::string> localCidrs, std::vector<std::string> peerCidrs,
           std::function<void(const std::function<void()>&)> body, bool ignoreEcho) {
    // Close-on-exec: only the peer and the children it forks hold its end,
    // so its end reads as the end of the pipe however it ends.
    int toChild[2], toParent[2];
    if (pipe2(toChild, O_CLOEXEC) || pipe2(toParent, O_CLOEXEC)) {
        error_ = "pipe";
        return;
    }
    // A fresh pair of names each time: a pair whose namespace just ended may
    // not be gone yet.
    static int serial = 0;
    const std::string suffix = link + std::to_string(serial++);
    const std::string host = "qmh" + suffix, peer = "qmp" + suffix;
    pid_ = fork();
    if (pid_ == 0) {
        close(toChild[1]);
        close(toParent[0]);
        char c = unshare(CLONE_NEWNET) == 0 ? 1 : 0;
        if (write(toParent[1], &c, 1) != 1 || !c) _exit(1);
        if (read(toChild[0], &c, 1) != 1) _exit(1);
        Run({"ip", "link", "set", "lo", "up"});
        if (ignoreEcho) WriteProc("/proc/sys/net/ipv4/icmp_echo_ignore_all", "1");
        LinkEvents events;
        if (!AddAddresses(peer, peerCidrs) || !events.WaitRunning(peer)) _exit(2);
        body([&] {
            const char r = 1;
            if (write(toParent[1], &r, 1) != 1) _exit(3);
        });
        _exit(0);
    }
    close(toChild[0]);
    close(toParent[1]);
    char c = 0;
    LinkEvents events;  // before the peer sets its end up: our end runs only then
    const bool linked = pid_ >= 0 && read(toParent[0], &c, 1) == 1 && c &&
                        Run({"ip", "link", "add", host, "type", "veth", "peer", "name", peer});
    if (linked) {
        host_ = host;
        g_liveLinks.insert(host);
    }
    if (pid_ < 0 || !c) {
        error_ = "the peer could not make its namespace";
    } else if (!linked || !Run({"ip", "link", "set", peer, "netns", std::to_string(pid_)}) ||
               !AddAddresses(host, localCidrs)) {
        error_ = "veth " + host + "/" + peer + " could not be made";
    } else if (!events.ok()) {
        error_ = "no netlink socket to hear the link's changes";
    } else if (write(toChild[1], &c, 1) != 1) {
        error_ = "the peer ended";
    } else {
        // However long a loaded machine takes: both ends run and the peer
        // listens, or it ends.
        if (!ReadByte(toParent[0])) error_ = "the peer ended before it got ready";
        else if (!events.WaitRunning(host)) error_ = "veth " + host + " never came up";
        else ok_ = true;
    }
    close(toChild[1]);
    // Kept open while the peer lives: its later signals must not meet a
    // closed pipe.
    if (ok_) signals_ = toParent[0];
    else close(toParent[0]);
}

bool Peer::WaitForSignal() { return signals_ >= 0 && ReadByte(signals_); }

Peer::~Peer() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (signals_ >= 0) close(signals_);
    // The kernel takes the ended peer's namespace down in its own time, and
    // the link with it; until then our end keeps its addresses and routes,
    // and a later test's search would go out of it too.  Deleting our end
    // takes both ends, and with them the addresses and routes, before this
    // returns.  A link left behind all the same is foreign from now on.
    if (!host_.empty()) {
        Run({"ip", "link", "del", host_});
        g_liveLinks.erase(host_);
    }
}

std::vector<unsigned char> SlpAttrReply(const std::string& attributes, size_t padTo) {
    std::string attrs = attributes;
    const size_t fixed = 16 + 2 + 2;  // header with "en", error code, attribute list length
    if (fixed + attrs.size() < padTo) attrs.append(padTo - fixed - attrs.size(), ' ');
    const size_t total = fixed + attrs.size();
    const unsigned char header[20] = {2, 7, static_cast<unsigned char>(total >> 16), static_cast<unsigned char>(total >> 8),
                                      static_cast<unsigned char>(total), 0, 0, 0, 0, 0, 0x31, 0xCC, 0, 2, 'e', 'n',
                                      0, 0, static_cast<unsigned char>(attrs.size() >> 8),
                                      static_cast<unsigned char>(attrs.size())};
    std::vector<unsigned char> r(total);
    std::memcpy(r.data(), header, sizeof header);
    std::memcpy(r.data() + sizeof header, attrs.data(), attrs.size());
    return r;
}

namespace {

// The peer's link (its name starts with qmp<link>): index and first IPv4 address.
unsigned LinkIndex(const std::string& link) {
    unsigned index = 0;
    if (struct if_nameindex* names = if_nameindex()) {
        for (struct if_nameindex* n = names; n->if_index; ++n)
            if (std::string(n->if_name).rfind("qmp" + link, 0) == 0) index = n->if_index;
        if_freenameindex(names);
    }
    return index;
}

in_addr LinkAddress(const std::string& link) {
    in_addr address{};
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return address;
    for (ifaddrs* i = list; i; i = i->ifa_next)
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET && std::string(i->ifa_name).rfind("qmp" + link, 0) == 0) {
            address = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr;
            break;
        }
    freeifaddrs(list);
    return address;
}

int BoundUdp(int family, const sockaddr* at, socklen_t length) {
    const int fd = socket(family, SOCK_DGRAM, 0);
    const int one = 1;
    if (family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    if (fd < 0 || bind(fd, at, length) != 0) _exit(4);
    return fd;
}

}  // namespace

void SlpResponder(const std::string& link, const std::vector<std::vector<unsigned char>>& replies, int repeat,
                  bool endless, const std::function<void()>& ready, SlpHears hears) {
    const unsigned index = LinkIndex(link);
    // The peer's own address: unicast requests, and every answer leaves from it.
    sockaddr_in own{};
    own.sin_family = AF_INET;
    own.sin_port = htons(427);
    own.sin_addr = LinkAddress(link);
    const bool hasV4 = own.sin_addr.s_addr != 0;  // an IPv6-only peer has no IPv4 side
    const int unicast = hasV4 ? BoundUdp(AF_INET, reinterpret_cast<sockaddr*>(&own), sizeof own) : -1;
    // A socket bound to a multicast or the broadcast address hears only
    // datagrams sent to that address.
    sockaddr_in heard = own;
    inet_pton(AF_INET, hears == SlpHears::Multicast ? "239.255.255.253" : "255.255.255.255", &heard.sin_addr);
    const int v4 = hasV4 ? BoundUdp(AF_INET, reinterpret_cast<sockaddr*>(&heard), sizeof heard) : -1;
    if (hasV4 && hears == SlpHears::Multicast) {
        ip_mreqn group{};
        group.imr_multiaddr = heard.sin_addr;
        group.imr_ifindex = static_cast<int>(index);
        if (setsockopt(v4, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) != 0) _exit(4);
    }
    sockaddr_in6 a6{};
    a6.sin6_family = AF_INET6;
    a6.sin6_port = htons(427);
    const int v6 = BoundUdp(AF_INET6, reinterpret_cast<sockaddr*>(&a6), sizeof a6);
    ipv6_mreq group6{};
    inet_pton(AF_INET6, "ff02::116", &group6.ipv6mr_multiaddr);
    group6.ipv6mr_interface = index;
    setsockopt(v6, IPPROTO_IPV6, IPV6_JOIN_GROUP, &group6, sizeof group6);
    ready();
    pollfd fds[3] = {{unicast, POLLIN, 0}, {v4, POLLIN, 0}, {v6, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 3, -1) <= 0) continue;
        for (const pollfd& f : fds) {
            if (!(f.revents & POLLIN)) continue;
            unsigned char buf[1500];
            sockaddr_storage from{};
            socklen_t len = sizeof from;
            const ssize_t n = recvfrom(f.fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 16 || buf[0] != 2 || buf[1] != 6) continue;  // SLPv2 AttrRqst only
            const int answer = f.fd == v6 ? v6 : unicast;
            bool signalled = false;
            do {
                for (int i = 0; i < repeat; ++i)
                    for (const auto& r : replies) sendto(answer, r.data(), r.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
                if (!signalled) ready();  // a signal: this request is answered
                signalled = true;
                if (endless) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            } while (endless);
        }
    }
}

namespace {

// An agent's socket on its own address and port.
int AgentSocket(const std::string& address, unsigned short port) {
    if (address.find(':') != std::string::npos) {
        sockaddr_in6 own{};
        own.sin6_family = AF_INET6;
        own.sin6_port = htons(port);
        if (inet_pton(AF_INET6, address.c_str(), &own.sin6_addr) != 1) _exit(4);
        return BoundUdp(AF_INET6, reinterpret_cast<sockaddr*>(&own), sizeof own);
    }
    sockaddr_in own{};
    own.sin_family = AF_INET;
    own.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &own.sin_addr) != 1) _exit(4);
    return BoundUdp(AF_INET, reinterpret_cast<sockaddr*>(&own), sizeof own);
}

// The socket that hears the SLP group of the family on the peer's link:
// 239.255.255.253 or FF02::116, port 427.
int SlpGroupSocket(const std::string& link, bool v6) {
    const unsigned index = LinkIndex(link);
    if (v6) {
        sockaddr_in6 heard{};
        heard.sin6_family = AF_INET6;
        heard.sin6_port = htons(427);
        heard.sin6_scope_id = index;
        inet_pton(AF_INET6, "ff02::116", &heard.sin6_addr);
        const int group = BoundUdp(AF_INET6, reinterpret_cast<sockaddr*>(&heard), sizeof heard);
        ipv6_mreq member{};
        member.ipv6mr_multiaddr = heard.sin6_addr;
        member.ipv6mr_interface = index;
        if (setsockopt(group, IPPROTO_IPV6, IPV6_JOIN_GROUP, &member, sizeof member) != 0) _exit(4);
        return group;
    }
    sockaddr_in heard{};
    heard.sin_family = AF_INET;
    heard.sin_port = htons(427);
    inet_pton(AF_INET, "239.255.255.253", &heard.sin_addr);
    const int group = BoundUdp(AF_INET, reinterpret_cast<sockaddr*>(&heard), sizeof heard);
    ip_mreqn member{};
    member.imr_multiaddr = heard.sin_addr;
    member.imr_ifindex = static_cast<int>(index);
    if (setsockopt(group, IPPROTO_IP, IP_ADD_MEMBERSHIP, &member, sizeof member) != 0) _exit(4);
    return group;
}

}  // namespace

void SlpOffice(const std::string& link, const std::vector<std::string>& addresses,
               const std::vector<std::vector<unsigned char>>& replies, int copies, unsigned spacingMs,
               bool oncePerRequester, const std::function<void()>& signal) {
    if (replies.size() != addresses.size() || addresses.empty()) _exit(4);
    std::vector<int> agents;
    for (const std::string& a : addresses) agents.push_back(AgentSocket(a, 427));
    const int group = SlpGroupSocket(link, addresses[0].find(':') != std::string::npos);
    signal();
    std::vector<std::string> answered;
    for (;;) {
        unsigned char buf[1500];
        sockaddr_storage from{};
        socklen_t len = sizeof from;
        const ssize_t n = recvfrom(group, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 16 || buf[0] != 2 || buf[1] != 6) continue;  // SLPv2 AttrRqst only
        const std::string requester(reinterpret_cast<const char*>(&from), len);
        if (oncePerRequester) {
            if (std::find(answered.begin(), answered.end(), requester) != answered.end()) continue;
            answered.push_back(requester);
        }
        auto send = [&](size_t agent) {
            const auto& r = replies[agent];
            sendto(agents[agent], r.data(), r.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
        };
        if (spacingMs == 0) {
            for (int c = 0; c < copies; ++c)
                for (size_t i = 0; i < agents.size(); ++i) send(i);
        } else {
            for (size_t i = 0; i < agents.size(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(spacingMs));
                for (int c = 0; c < copies; ++c) send(i);
            }
        }
        signal();
    }
}

void SnmpOffice(const std::vector<std::string>& addresses,
                const std::vector<unsigned char>& objectIdReply, const std::vector<unsigned char>& nameReply,
                int firstRepeats, int nameCopies, const std::function<void()>& ready) {
    if (addresses.empty()) _exit(4);
    std::vector<pollfd> fds;
    for (const std::string& a : addresses) fds.push_back({AgentSocket(a, 161), POLLIN, 0});
    sockaddr_in heard{};
    heard.sin_family = AF_INET;
    heard.sin_port = htons(161);
    heard.sin_addr.s_addr = INADDR_BROADCAST;
    fds.push_back({BoundUdp(AF_INET, reinterpret_cast<sockaddr*>(&heard), sizeof heard), POLLIN, 0});
    ready();
    for (;;) {
        if (poll(fds.data(), fds.size(), -1) <= 0) continue;
        for (size_t k = 0; k < fds.size(); ++k) {
            if (!(fds[k].revents & POLLIN)) continue;
            unsigned char buf[1500];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = recvfrom(fds[k].fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n != 40 || buf[0] != 0x30) continue;  // the searches' GetRequests only
            auto send = [&](size_t agent, const std::vector<unsigned char>& r) {
                sendto(fds[agent].fd, r.data(), r.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
            };
            if (k + 1 == fds.size() && buf[36] == 0x02) {  // sysObjectID.0, broadcast
                for (int i = 0; i < firstRepeats; ++i) send(0, objectIdReply);
                for (size_t i = 1; i < addresses.size(); ++i) send(i, objectIdReply);
            } else if (k + 1 < fds.size() && buf[36] == 0x05) {  // sysName.0, to the agent
                for (int i = 0; i < nameCopies; ++i) send(k, nameReply);
            }
        }
    }
}

std::string ReceiveBufferRefusal(int bytes) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return std::string("socket: ") + std::strerror(errno);
    const bool forced = setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) == 0;
    const int error = errno;
    close(fd);
    if (forced) return "";
    long cap = 0;
    std::ifstream("/proc/sys/net/core/rmem_max") >> cap;
    if (cap >= bytes) return "";
    return std::string("SO_RCVBUFFORCE: ") + std::strerror(error) + ", and net.core.rmem_max (" +
           std::to_string(cap) + ") is below the " + std::to_string(bytes) + " bytes Windows would grant";
}

void EchoFlood(const std::string& target, const std::function<void()>& ready) {
    const int s = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    inet_pton(AF_INET, target.c_str(), &to.sin_addr);
    ready();
    for (unsigned short seq = 0;; ++seq) {
        unsigned char echo[8] = {8, 0, 0, 0, 0x77, 0x77, static_cast<unsigned char>(seq), static_cast<unsigned char>(seq >> 8)};
        unsigned sum = 0;
        for (int i = 0; i < 8; i += 2) sum += echo[i] | (echo[i + 1] << 8);
        sum = (sum >> 16) + (sum & 0xFFFF);
        sum += sum >> 16;
        echo[2] = static_cast<unsigned char>(~sum);
        echo[3] = static_cast<unsigned char>(~sum >> 8);
        sendto(s, echo, sizeof echo, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool HaveSnmpd() { return access("/usr/sbin/snmpd", X_OK) == 0; }

void Snmpd(const std::string& address, const std::string& sysObjectId, const std::string& sysName,
           const std::string& sysDescr, const std::function<void()>& ready, unsigned delayMs) {
    char folder[] = "/tmp/qm-snmpd-XXXXXX";
    if (!mkdtemp(folder)) _exit(5);
    const std::string conf = std::string(folder) + "/snmpd.conf";
    // Listening on every address of its namespace, so that broadcasts reach
    // it; behind the delaying relay, on loopback only.
    const unsigned short agentPort = delayMs ? 1161 : 161;
    std::ofstream(conf) << (delayMs ? "agentaddress udp:127.0.0.1:1161\n" : "agentaddress udp:161\n")
                        << "rocommunity public\n"
                        << "sysObjectID " << sysObjectId << "\n"
                        << "sysName " << sysName << "\n"
                        << "sysDescr " << sysDescr << "\n";
    const pid_t daemon = fork();
    if (daemon == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        setenv("SNMP_PERSISTENT_DIR", folder, 1);
        setenv("MIBS", "", 1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execl("/usr/sbin/snmpd", "snmpd", "-f", "-Lf", "/dev/null", "-C", "-c", conf.c_str(), "-p",
              (std::string(folder) + "/pid").c_str(), static_cast<char*>(nullptr));
        _exit(6);
    }
    // Ready once it answers a sysName request on its address, however long a
    // loaded machine takes to start it; it fails when snmpd ends first.
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in agent{};
    agent.sin_family = AF_INET;
    agent.sin_port = htons(agentPort);
    inet_pton(AF_INET, delayMs ? "127.0.0.1" : address.c_str(), &agent.sin_addr);
    const unsigned char get[40] = {0x30, 0x26, 0x02, 0x01, 0x00, 0x04, 0x06, 'p', 'u', 'b', 'l', 'i', 'c', 0xA0,
                                   0x19, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x30, 0x0E, 0x30,
                                   0x0C, 0x06, 0x08, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x05, 0x00, 0x05, 0x00};
    bool answered = false;
    for (int status = 0; !answered && waitpid(daemon, &status, WNOHANG) == 0;) {
        sendto(s, get, sizeof get, 0, reinterpret_cast<sockaddr*>(&agent), sizeof agent);
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, 100) == 1) {
            unsigned char drop[1500];
            answered = recv(s, drop, sizeof drop, 0) > 0;
        }
    }
    // Its configuration is read and its start-up files written: the folder
    // goes now, as the peer ends by SIGKILL with no chance to remove it.
    std::filesystem::remove_all(folder);
    if (!answered) _exit(7);
    // A slow start answers several of those requests late: their answers
    // stay with this socket, and the relay asks from a socket of its own.
    close(s);
    if (!delayMs) {
        ready();
        int status = 0;
        waitpid(daemon, &status, 0);  // ends with the peer (killed)
        return;
    }
    // The delaying relay: every datagram to port 161 (broadcasts included)
    // goes to the agent, and its answer goes back delayMs later, from port 161.
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(161);
    const int front = socket(AF_INET, SOCK_DGRAM, 0), asks = socket(AF_INET, SOCK_DGRAM, 0);
    const int one = 1;
    setsockopt(front, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    if (bind(front, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) _exit(8);
    ready();
    for (;;) {
        unsigned char buf[1500];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = recvfrom(front, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n <= 0) continue;
        // Held back delayMs from the request's arrival, as a slow link would:
        // the agent's own time is part of it.  The agent answers every
        // request of the tests, one by one, however long a loaded machine
        // keeps it waiting.
        const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
        sendto(asks, buf, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&agent), sizeof agent);
        const ssize_t got = recv(asks, buf, sizeof buf, 0);
        if (got <= 0) continue;
        std::this_thread::sleep_until(due);
        sendto(front, buf, static_cast<size_t>(got), 0, reinterpret_cast<sockaddr*>(&from), len);
    }
}

namespace {

// A printer answering both searches: the SNMP agent in a child of its own
// (ended with the peer), then the SLP agent.
std::function<void(const std::function<void()>&)> WholePrinter(const std::string& link, const std::string& address,
                                                               const std::string& sysName, const std::string& sysDescr,
                                                               const std::string& printerName, SlpHears hears) {
    return [=](const std::function<void()>& ready) {
        if (HaveSnmpd()) {
            int started[2];
            if (pipe2(started, O_CLOEXEC) != 0) _exit(9);
            const pid_t agent = fork();
            if (agent == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                close(started[0]);
                Snmpd(address, ".1.3.6.1.4.1.32473.2.740.1", sysName, sysDescr, [&] {
                    const char c = 1;
                    if (write(started[1], &c, 1) != 1) _exit(3);
                });
                _exit(0);
            }
            close(started[1]);
            if (agent < 0 || !ReadByte(started[0])) _exit(9);
            close(started[0]);
        }
        SlpResponder(link, {SlpAttrReply("(printer-name=" + printerName + "),(device-id=MFG:Vorna;MDL:QM-L740P;)", 100)},
                     1, false, ready, hears);
    };
}

}  // namespace

TestPrinters::TestPrinters()
    : office_("o", {"192.0.2.1/24"}, {"192.0.2.40/24"},
              WholePrinter("o", "192.0.2.40", "office-QM-L740P", "Vorna QM-L740P", "qm-office", SlpHears::Multicast)),
      hall_("h", {"198.51.100.1/24"}, {"198.51.100.20/24"},
            WholePrinter("h", "198.51.100.20", "hall", "Vorna QM-L740P laser", "qm-hall", SlpHears::Broadcast)) {}

}  // namespace nethost
