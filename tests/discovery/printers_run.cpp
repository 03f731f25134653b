// Runs a program in a network namespace of its own with the two test printers
// beside it (nethost::TestPrinters), each in a namespace of its own joined by
// a veth link and answering both searches: 192.0.2.40 (a standard SLP agent)
// and 198.51.100.20 (an SLP agent that hears only broadcasts), each with
// net-snmp's snmpd when installed.  No real network interface is touched.
// Needs root.  scripts/setup-run.sh --net starts the setup program with it.
//
//   qm-netns-printers PROGRAM [ARGUMENT]...
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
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
    if (!nethost::HaveSnmpd())
        std::fprintf(stderr, "snmpd is not installed: the printers answer SLP only (bash scripts/deps.sh installs it)\n");
    nethost::TestPrinters printers;
    if (!printers.ok()) {
        std::fprintf(stderr, "the test printers did not start: %s\n", printers.error().c_str());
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
