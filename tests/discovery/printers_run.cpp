// Runs a program in a network namespace of its own with two test printers
// beside it, each in a namespace of its own joined by a veth link: one
// answering SNMP (net-snmp's snmpd, when installed) at 192.0.2.40 and one
// answering SLP at 198.51.100.20.  No real network interface is touched.
// Needs root.  scripts/setup-run.sh --net starts the setup program with it.
//
//   qm-netns-printers PROGRAM [ARGUMENT]...
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "support/netns_hosts.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: qm-netns-printers PROGRAM [ARGUMENT]...\n");
        return 2;
    }
    if (geteuid() != 0) {
        std::fprintf(stderr, "qm-netns-printers needs root: it makes network namespaces and veth links\n");
        return 2;
    }
    const std::string refusal = nethost::EnterOwnNamespace();
    if (!refusal.empty()) {
        std::fprintf(stderr, "cannot make a network namespace here: %s\n", refusal.c_str());
        return 2;
    }
    std::unique_ptr<nethost::Peer> snmp;
    if (nethost::HaveSnmpd()) {
        snmp = std::make_unique<nethost::Peer>(
            "s", std::vector<std::string>{"192.0.2.1/24"}, std::vector<std::string>{"192.0.2.40/24"},
            [](const std::function<void()>& ready) {
                nethost::Snmpd("192.0.2.40", ".1.3.6.1.4.1.32473.2.740.1", "office-QM-L740P", "Vorna QM-L740P", ready);
            });
        if (!snmp->ok()) {
            std::fprintf(stderr, "the SNMP printer did not start: %s\n", snmp->error().c_str());
            return 2;
        }
    } else {
        std::fprintf(stderr, "snmpd is not installed: no SNMP printer (bash scripts/deps.sh installs it)\n");
    }
    nethost::Peer slp("l", {"198.51.100.1/24"}, {"198.51.100.20/24"}, [](const std::function<void()>& ready) {
        nethost::SlpResponder("l", {nethost::SlpAttrReply("(printer-name=qm-office),(device-id=MDL:QM-L740P;)", 100)},
                              1, false, ready);
    });
    if (!slp.ok()) {
        std::fprintf(stderr, "the SLP printer did not start: %s\n", slp.error().c_str());
        return 2;
    }
    const pid_t child = fork();
    if (child < 0) return 2;
    if (child == 0) {
        execvp(argv[1], argv + 1);
        std::perror(argv[1]);
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
