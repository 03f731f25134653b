// Shows the network search against two printers in network namespaces of
// their own: one answering SNMP (net-snmp's snmpd) and one answering SLP.
// Run as root through scripts/discovery-demo.sh.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "Install/NetDiscovery.h"
#include "Install/SetupConfig.h"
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
    DiscoveryTiming& t = Discovery_Timing();
    t.broadcastTimeout = 1000;
    t.followUpTimeout = 200;

    std::printf("SNMP printer 192.0.2.40 (sysName office-QM-L740P), SLP printer 198.51.100.20 (printer-name Office2)\n");
    nethost::Peer snmp("s", {"192.0.2.1/24"}, {"192.0.2.40/24"}, [](const std::function<void()>& ready) {
        nethost::Snmpd("192.0.2.40", ".1.3.6.1.4.1.32473.2.740.1", "office-QM-L740P", "Vorna QM-L740P", ready);
    });
    nethost::Peer slp("l", {"198.51.100.1/24"}, {"198.51.100.20/24"}, [](const std::function<void()>& ready) {
        nethost::SlpResponder("l", {nethost::SlpAttrReply("(printer-name=Office2),(device-id=MDL:QM-L740P;)", 100)}, 1,
                              false, ready);
    });
    if (!snmp.ok() || !slp.ok()) {
        std::fprintf(stderr, "the printers did not start: %s %s\n", snmp.error().c_str(), slp.error().c_str());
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
