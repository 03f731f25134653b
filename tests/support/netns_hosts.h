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
// Interfaces this process sees that are neither loopback nor the link of a
// peer that lives.
std::vector<std::string> ForeignInterfaces();

class Peer {
public:
    // link: a short name ("a") for the veth pair qmh<link>/qmp<link>; ours
    // gets localCidrs, the peer peerCidrs (IPv4 "192.0.2.10/24" or IPv6
    // "2001:db8::10/64").  body runs in the child, in its namespace, and
    // calls ready() once it listens; it ends with the child.  Each later call
    // of ready() is a signal that WaitForSignal() takes.  The Peer is ok()
    // once the kernel reports both ends of the link running (before that a
    // veth end drops what it is to send) and the body is ready.  The link
    // goes with the Peer: once it is destroyed, its addresses are no longer
    // ours.
    Peer(const std::string& link, std::vector<std::string> localCidrs, std::vector<std::string> peerCidrs,
         std::function<void(const std::function<void()>& ready)> body, bool ignoreEcho = false);
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    int pid() const { return pid_; }
    // Waits, without a time bound, for the peer's next signal; false when
    // the peer has ended.
    bool WaitForSignal();

private:
    int pid_ = -1;
    int signals_ = -1;
    std::string host_;  // our end of the link, once made
    bool ok_ = false;
    std::string error_;
};

// The time-out of silence the tests give a search's receive phases: room for
// the answers of peers that answer at once (each a process of its own) far
// beyond what a loaded machine keeps them waiting.  Each phase waits it out
// after the last answer, so it is no longer than that.
constexpr unsigned kAnswerRoomMs = 2000;

// Runs a command (no shell); true when it exits with 0.
bool Run(const std::vector<std::string>& argv);

// What an SLP responder's IPv4 side hears.  Multicast: as standard service
// agents listen by default, the group 239.255.255.253 joined on the peer's
// link and the peer's own address, never a limited broadcast.  Broadcast: only
// limited broadcasts (255.255.255.255), as agents that skip the multicast
// group.  Either answers from the peer's own address, port 427.
enum class SlpHears { Multicast, Broadcast };
// An SLP responder on UDP 427 (IPv4 as `hears` says, and IPv6 with FF02::116
// joined on the peer's link): each request gets every reply of the list,
// `repeat` times (a flood), then signals; `endless` keeps sending the
// replies until the peer ends.
void SlpResponder(const std::string& link, const std::vector<std::vector<unsigned char>>& replies, int repeat,
                  bool endless, const std::function<void()>& ready, SlpHears hears = SlpHears::Multicast);
// The SLP agents of a whole office behind one link: agent i answers from
// addresses[i] (an address of the peer's link, all IPv4 or all IPv6), port
// 427, with replies[i], `copies` times, each request sent to the group of the
// family, 239.255.255.253 or FF02::116 (agents in one namespace share one
// member of the group), and signals once it has answered.  spacingMs 0: the
// agents answer at once, copy by copy in turn; otherwise agent i answers
// (i + 1) * spacingMs after the request, all its copies at once (agents busy or
// far away).  oncePerRequester: a requester (address and port) gets one
// answer, its repeated requests none, as agents that limit their answers
// against SLP reflection do.
void SlpOffice(const std::string& link, const std::vector<std::string>& addresses,
               const std::vector<std::vector<unsigned char>>& replies, int copies, unsigned spacingMs,
               bool oncePerRequester, const std::function<void()>& signal);
// The SNMP agents of an office behind one link, agent i at addresses[i]
// (IPv4), port 161: a sysObjectID.0 request broadcast on the link gets
// objectIdReply `firstRepeats` times from agent 0, then once from each other
// agent; a sysName.0 request to an agent's address gets nameReply from it,
// `nameCopies` times.
void SnmpOffice(const std::vector<std::string>& addresses, const std::vector<unsigned char>& objectIdReply,
                const std::vector<unsigned char>& nameReply, int firstRepeats, int nameCopies,
                const std::function<void()>& ready);
// "" when this process can give a socket a receive buffer of `bytes` (as
// Windows grants any size): past the system's cap as root, or within it;
// else why not.
std::string ReceiveBufferRefusal(int bytes);
// An SLP AttrRply holding the attribute list, padded with blanks to padTo.
std::vector<unsigned char> SlpAttrReply(const std::string& attributes, size_t padTo = 0);
// Runs net-snmp's snmpd in the foreground with its own configuration in a
// temporary folder (it answers until the peer ends); ready() when it answers
// on 161.  delayMs > 0 puts a relay on port 161 in front of it (the agent on
// loopback) that holds back each answer that long: a slow agent or link
// without the kernel's netem.
void Snmpd(const std::string& address, const std::string& sysObjectId, const std::string& sysName,
           const std::string& sysDescr, const std::function<void()>& ready, unsigned delayMs = 0);
// Sends ICMP echo requests to target every 20 ms until the peer ends:
// ICMP traffic that answers nobody's ping.
void EchoFlood(const std::string& target, const std::function<void()>& ready);
// Whether snmpd is installed.
bool HaveSnmpd();

// The two test printers of scripts/discovery-demo.sh and setup-run.sh --net,
// each a printer of the family in a namespace of its own, answering both
// searches: an SNMP agent (net-snmp's snmpd with the maker's sysObjectID; none
// without snmpd) and an SLP agent for "MDL:QM-L740P".
//   192.0.2.40     sysName office-QM-L740P; printer-name qm-office; a standard
//                  SLP agent (the multicast group, no broadcasts)
//   198.51.100.20  sysName hall, sysDescr naming the model; printer-name
//                  qm-hall; an SLP agent that hears only broadcasts
class TestPrinters {
public:
    TestPrinters();
    bool ok() const { return office_.ok() && hall_.ok(); }
    std::string error() const { return office_.error() + (office_.error().empty() ? "" : " ") + hall_.error(); }

private:
    Peer office_, hall_;
};

}  // namespace nethost
