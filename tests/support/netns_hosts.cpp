#include "netns_hosts.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>
#include <algorithm>

extern char** environ;

namespace nethost {
namespace {

std::string g_refusal = "the test process did not enter a network namespace of its own";

bool WriteProc(const std::string& path, const std::string& value) {
    std::ofstream f(path);
    f << value;
    return static_cast<bool>(f);
}

bool AddAddresses(const std::string& dev, const std::vector<std::string>& cidrs) {
    WriteProc("/proc/sys/net/ipv6/conf/" + dev + "/accept_dad", "0");
    for (const std::string& c : cidrs) {
        std::vector<std::string> argv = {"ip", "addr", "add", c, "dev", dev};
        if (c.find(':') != std::string::npos) argv.push_back("nodad");
        if (!Run(argv)) return false;
    }
    return Run({"ip", "link", "set", dev, "up"});
}

}  // namespace

bool Run(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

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
        if (name == "lo" || name.rfind("qmh", 0) == 0) continue;
        if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
    }
    freeifaddrs(list);
    return out;
}

Peer::Peer(const std::string& link, std::vector<std::string> localCidrs, std::vector<std::string> peerCidrs,
           std::function<void(const std::function<void()>&)> body, bool ignoreEcho) {
    int toChild[2], toParent[2];
    if (pipe(toChild) || pipe(toParent)) {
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
        if (!AddAddresses(peer, peerCidrs)) _exit(2);
        body([&] {
            const char r = 1;
            if (write(toParent[1], &r, 1) != 1) _exit(3);
        });
        _exit(0);
    }
    close(toChild[0]);
    close(toParent[1]);
    char c = 0;
    if (pid_ < 0 || read(toParent[0], &c, 1) != 1 || !c) {
        error_ = "the peer could not make its namespace";
    } else if (!Run({"ip", "link", "add", host, "type", "veth", "peer", "name", peer}) ||
               !Run({"ip", "link", "set", peer, "netns", std::to_string(pid_)}) || !AddAddresses(host, localCidrs)) {
        error_ = "veth " + host + "/" + peer + " could not be made";
    } else if (write(toChild[1], &c, 1) != 1) {
        error_ = "the peer ended";
    } else {
        pollfd p{toParent[0], POLLIN, 0};
        if (poll(&p, 1, 10000) == 1 && read(toParent[0], &c, 1) == 1) ok_ = true;
        else error_ = "the peer did not get ready";
    }
    close(toChild[1]);
    close(toParent[0]);
}

Peer::~Peer() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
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

void SlpResponder(const std::string& link, const std::vector<std::vector<unsigned char>>& replies, int repeat,
                  bool endless, const std::function<void()>& ready) {
    const int v4 = socket(AF_INET, SOCK_DGRAM, 0);
    const int v6 = socket(AF_INET6, SOCK_DGRAM, 0);
    const int one = 1;
    setsockopt(v6, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    sockaddr_in a4{};
    a4.sin_family = AF_INET;
    a4.sin_port = htons(427);
    sockaddr_in6 a6{};
    a6.sin6_family = AF_INET6;
    a6.sin6_port = htons(427);
    if (bind(v4, reinterpret_cast<sockaddr*>(&a4), sizeof a4) || bind(v6, reinterpret_cast<sockaddr*>(&a6), sizeof a6))
        _exit(4);
    ipv6_mreq group{};
    inet_pton(AF_INET6, "ff02::116", &group.ipv6mr_multiaddr);
    // The peer's namespace holds its loopback and its one link.
    if (struct if_nameindex* names = if_nameindex()) {
        for (struct if_nameindex* n = names; n->if_index; ++n)
            if (std::string(n->if_name).rfind("qmp" + link, 0) == 0) group.ipv6mr_interface = n->if_index;
        if_freenameindex(names);
    }
    setsockopt(v6, IPPROTO_IPV6, IPV6_JOIN_GROUP, &group, sizeof group);
    ready();
    pollfd fds[2] = {{v4, POLLIN, 0}, {v6, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) <= 0) continue;
        for (const pollfd& f : fds) {
            if (!(f.revents & POLLIN)) continue;
            unsigned char buf[1500];
            sockaddr_storage from{};
            socklen_t len = sizeof from;
            const ssize_t n = recvfrom(f.fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 16 || buf[0] != 2 || buf[1] != 6) continue;  // SLPv2 AttrRqst only
            do {
                for (int i = 0; i < repeat; ++i)
                    for (const auto& r : replies) sendto(f.fd, r.data(), r.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
                if (endless) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            } while (endless);
        }
    }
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
           const std::string& sysDescr, const std::function<void()>& ready) {
    char folder[] = "/tmp/qm-snmpd-XXXXXX";
    if (!mkdtemp(folder)) _exit(5);
    const std::string conf = std::string(folder) + "/snmpd.conf";
    // Listening on every address of its namespace, so that broadcasts reach it.
    std::ofstream(conf) << "agentaddress udp:161\n"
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
    // Ready once it answers a sysName request on its address.
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(161);
    inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    const unsigned char get[40] = {0x30, 0x26, 0x02, 0x01, 0x00, 0x04, 0x06, 'p', 'u', 'b', 'l', 'i', 'c', 0xA0,
                                   0x19, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x30, 0x0E, 0x30,
                                   0x0C, 0x06, 0x08, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x05, 0x00, 0x05, 0x00};
    for (int i = 0; i < 100; ++i) {
        sendto(s, get, sizeof get, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, 100) == 1) {
            ready();
            break;
        }
    }
    close(s);
    int status = 0;
    waitpid(daemon, &status, 0);  // ends with the peer (killed)
}

}  // namespace nethost
