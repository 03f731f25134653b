// Network test hosts: the test process in a network namespace of its own,
// and peers, each a child process in a namespace of its own joined to ours
// by a veth pair (iproute2's ip).  Nothing touches the machine's interfaces.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace nethost {

// Moves the process into a new network namespace with its loopback up; call
// before any thread or socket exists.  Returns "" or the failed call.
std::string EnterOwnNamespace();
// "" when the process runs in its own namespace, else why it does not.
const std::string& NamespaceRefusal();
// Interfaces this process sees that are neither loopback nor a test link.
std::vector<std::string> ForeignInterfaces();

class Peer {
public:
    // link: a short name ("a") for the veth pair qmh<link>/qmp<link>; ours
    // gets localCidrs, the peer peerCidrs (IPv4 "192.0.2.10/24" or IPv6
    // "2001:db8::10/64").  body runs in the child, in its namespace, and
    // calls ready() once it listens; it ends with the child.
    Peer(const std::string& link, std::vector<std::string> localCidrs, std::vector<std::string> peerCidrs,
         std::function<void(const std::function<void()>& ready)> body, bool ignoreEcho = false);
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    int pid() const { return pid_; }

private:
    int pid_ = -1;
    bool ok_ = false;
    std::string error_;
};

// Runs a command (no shell); true when it exits with 0.
bool Run(const std::vector<std::string>& argv);

// An SLP responder on UDP 427 (IPv4, and IPv6 with FF02::116 joined on the
// peer's link): each request gets every reply of the list, `repeat` times
// (a flood); `endless` keeps sending the replies until the peer ends.
void SlpResponder(const std::string& link, const std::vector<std::vector<unsigned char>>& replies, int repeat,
                  bool endless, const std::function<void()>& ready);
// An SLP AttrRply holding the attribute list, padded with blanks to padTo.
std::vector<unsigned char> SlpAttrReply(const std::string& attributes, size_t padTo = 0);
// Runs net-snmp's snmpd in the foreground with its own configuration in a
// temporary folder (it answers until the peer ends); ready() when it answers
// on 161.
void Snmpd(const std::string& address, const std::string& sysObjectId, const std::string& sysName,
           const std::string& sysDescr, const std::function<void()>& ready);
// Sends ICMP echo requests to target every 20 ms until the peer ends:
// ICMP traffic that answers nobody's ping.
void EchoFlood(const std::string& target, const std::function<void()>& ready);
// Whether snmpd is installed.
bool HaveSnmpd();

}  // namespace nethost
