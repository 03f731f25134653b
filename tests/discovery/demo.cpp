// Shows the network searches against the two test printers
// (nethost::TestPrinters) in network namespaces of their own, each answering
// SNMP (net-snmp's snmpd) and SLP: the SNMP search, then the SLP search, which
// reaches the standard SLP agent through the multicast group and the
// broadcast-only agent through the broadcast.  Run as root through
// scripts/discovery-demo.sh.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "Install/discovery/NetDiscovery.h"
#include "Install/common/SetupConfig.h"
#include "support/netns_hosts.h"

namespace {

void Print(const char* title, const std::vector<NetPrinterRecord>& found) {
    std::printf("%s: %zu printer(s)\n", title, found.size());
    for (const NetPrinterRecord& r : found)
        std::printf("  address %s  model %s  printer name %s\n", winsim::Narrow(r.szAddress).c_str(),
                    winsim::Narrow(r.szName).c_str(), winsim::Narrow(r.szPrinterName).c_str());
}

}  // namespace

int main() {
    if (geteuid() != 0) {
        std::fprintf(stderr, "needs root: it makes network namespaces and veth links\n");
        return 1;
    }
    const std::string refusal = nethost::EnterOwnNamespace();
    if (!refusal.empty()) {
        std::fprintf(stderr, "cannot make a network namespace here: %s\n", refusal.c_str());
        return 1;
    }
    if (!nethost::HaveSnmpd()) {
        std::fprintf(stderr, "snmpd is not installed (bash scripts/deps.sh installs it)\n");
        return 1;
    }
    char root[] = "/tmp/qm-discovery-demo-XXXXXX";
    if (!mkdtemp(root) || !winsim::Machine_Create(root)) return 1;
    std::string cfg;
    DWORD err = 0;
    winsim::MapPath(u"C:\\SetupCFG.xml", cfg, &err);
    std::ofstream(cfg) << R"(<SERTUP_INFO><NETMDL><MDL ID="QM-L740P">QM-L740P</MDL></NETMDL></SERTUP_INFO>)";
    if (!LoadSetupConfigFrom(u"C:\\SetupCFG.xml")) return 1;
    // The product's timing, but for a shorter wait for answers to the broadcasts.
    Discovery_Timing().broadcastTimeout = 1000;

    std::printf("Printer 192.0.2.40: SNMP (sysName office-QM-L740P) and a standard SLP agent (printer-name qm-office),\n"
                "  which hears the SLP multicast group 239.255.255.253 and no broadcasts\n"
                "Printer 198.51.100.20: SNMP (sysName hall, sysDescr naming the model) and an SLP agent\n"
                "  (printer-name qm-hall) that hears only broadcasts\n");
    nethost::TestPrinters printers;
    if (!printers.ok()) {
        std::fprintf(stderr, "the printers did not start: %s\n", printers.error().c_str());
        return 1;
    }
    std::vector<NetPrinterRecord> found;
    SearchNetPrinterV4(found, u"QM-L740P", u"1");
    Print("SNMP search", found);
    SearchNetPrinterV4(found, u"QM-L740P", u"");
    RemoveDuplicateAddresses(found, false);
    Print("SLP search (duplicate answers removed)", found);
    std::filesystem::remove_all(root);
    return 0;
}
