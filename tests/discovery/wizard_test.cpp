// The install wizard clicked through as a person does, against an SLP
// printer in a network namespace of its own: the network connection on the
// selection page, the search page, the found printer taken as it is offered,
// and the installation's port and queue for it.  The machine it leaves must
// equal the reviewed listing setup/golden/vista-network-slp-wizard.txt
// (QM_UPDATE_GOLDEN=1 rewrites it).
#include <filesystem>
#include <sstream>

#include "Install/wizard/InstallPage.h"
#include "Install/wizard/NetPages.h"
#include "Install/wizard/SelectPages.h"
#include "Install/app/SetupStartup.h"
#include "machine_listing.h"
#include "platform/spooler/ports.h"
#include "platform/windows/uidriver.h"
#include "setup/installed_listing.h"
#include "setup/setup_fixture.h"
#include "support/golden.h"
#include "support/netns_hosts.h"
#include "support/patience.h"

using namespace winsim;

namespace {

namespace fs = std::filesystem;

class WizardOnTheNetwork : public SetupTest {
protected:
    void SetUp() override {
        if (!nethost::NamespaceRefusal().empty())
            GTEST_SKIP() << "network wizard test skipped: " << nethost::NamespaceRefusal();
        SetupTest::SetUp();
        // A Windows Vista machine: the driver goes in file by file.
        MachineSettings& m = Machine_Settings();
        m.osMajor = 6;
        m.osMinor = 0;
        m.productType = 1;
        ASSERT_TRUE(Machine_SaveSettings());
        fs::copy(QM_FULL_PACKAGE, Host(u"C:\\Pkg"), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        // The package's SLP discovery (its own port monitor).
        std::string config = ReadHostFile(Host(u"C:\\Pkg\\SetupCFG.xml"));
        const std::string from = "<Nettype>1</Nettype>";
        ASSERT_NE(config.find(from), std::string::npos);
        config.replace(config.find(from), from.size(), "<Nettype>2</Nettype>");
        WriteFile(u"C:\\Pkg\\SetupCFG.xml", config);
        ASSERT_TRUE(RegisterFrameClass(kSetupModeInstall));
        Process_SetExitHook([](UINT code) { throw ExitCalled{code}; });
        saved_ = Discovery_Timing();
        DiscoveryTiming& t = Discovery_Timing();
        t.broadcastTimeout = nethost::kAnswerRoomMs;
        t.ipv6Delay = 50;
        Clock_SetVirtual(true);  // the search page's pause and the install's waits
    }
    void TearDown() override {
        if (!nethost::NamespaceRefusal().empty()) return;
        Clock_SetVirtual(false);
        Discovery_Timing() = saved_;
        Ui_Reset();
        UnregisterClassW(SetupWindowClass(kSetupModeInstall), AfxGetInstanceHandle());
        SetupTest::TearDown();
    }
    DiscoveryTiming saved_;
};

// The printer's agent listens as standard SLP agents do: the multicast group,
// never a limited broadcast.
TEST_F(WizardOnTheNetwork, FindsTheSlpPrinterAndInstallsItsQueue) {
    nethost::Peer printer("w", {"192.0.2.1/24"}, {"192.0.2.10/24"}, [](const std::function<void()>& ready) {
        nethost::SlpResponder("w", {nethost::SlpAttrReply("(printer-name=qm-office),(device-id=MDL:QM-L740P;)", 100)},
                              1, false, ready);
    });
    ASSERT_TRUE(printer.ok()) << printer.error();
    ASSERT_EQ(nethost::ForeignInterfaces(), std::vector<std::string>{});

    CDlg_MainManage frame(nullptr, u"English");
    Dialog_Script([&](HWND) {
        CDlg_InstallForAll* select = frame.m_pInstallForAllDlg;
        ASSERT_NE(select, nullptr);
        ASSERT_TRUE(Ui_Click(::GetDlgItem(select->GetSafeHwnd(), IDC_RADIO_WIRED)));
        ASSERT_TRUE(Ui_Click(::GetDlgItem(select->GetSafeHwnd(), IDC_INSTALL)));
        EXPECT_EQ(frame.m_nStep, WIZARD_STEP_SEARCH);
        ASSERT_TRUE(Ui_PumpUntil([&] { return frame.m_nStep == WIZARD_STEP_NET_PRINTERS; }, kHangMs));
        CDlg_NetPrintInfo* page = frame.m_pPrinterListDlg;
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(page->m_list.GetItemCount(), 1);
        EXPECT_EQ(page->m_list.GetItemText(0, 0), u"Vorna QM-L740P Series PCL6 0000");
        EXPECT_EQ(page->m_list.GetItemText(0, 1), u"192.0.2.10");
        EXPECT_EQ(page->m_list.GetItemText(0, 2), u"qm-office");
        EXPECT_TRUE(page->m_list.GetCheck(0));
        // Install by host name is offered ticked: the printer's name is a host name.
        EXPECT_EQ(Ui_State(::GetDlgItem(page->GetSafeHwnd(), IDC_NET_BY_HOST_NAME)).checked, BST_CHECKED);
        ASSERT_TRUE(Ui_Click(::GetDlgItem(page->GetSafeHwnd(), IDC_NET_NEXT)));
        ASSERT_TRUE(Ui_PumpUntil([&] { return frame.m_nStep == WIZARD_STEP_COMPLETE; }, kHangMs));
        frame.EndDialog(IDOK);
    });
    frame.DoModal();
    EXPECT_EQ(frame.m_nInstallMode, INSTALL_MODE_NETWORK);

    // The queue on a port of the package's monitor for the printer.
    DWORD needed = 0, count = 0;
    EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
    std::vector<BYTE> buffer(needed ? needed : 1);
    ASSERT_TRUE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &count));
    const auto* queues = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
    std::u16string port;
    for (DWORD i = 0; i < count; ++i)
        if (std::u16string(queues[i].pPrinterName) == u"Vorna QM-L740P Series PCL6 0000") port = queues[i].pPortName;
    ASSERT_FALSE(port.empty());
    EXPECT_NE(port.find(u"qm-office"), std::u16string::npos) << Narrow(port);
    EXPECT_EQ(Spooler_PortMonitor(port), u"Vorna TCP/IP Port");
    EXPECT_TRUE(qmtest::MatchesGolden("setup/golden/vista-network-slp-wizard.txt", InstalledListing()));
}

// The package as shipped searches by SNMP ("Nettype" 1): beside the two test
// printers of setup-run.sh --net and the discovery demo, the printer page lists
// both.  Each agent answers each request once: a receive phase ends with its
// one answer, so the time-outs leave room no load reaches at no cost.
TEST_F(WizardOnTheNetwork, ShippedSearchListsBothTestPrinters) {
    if (!nethost::HaveSnmpd()) GTEST_SKIP() << "snmpd is not installed (scripts/deps.sh installs it)";
    WriteFile(u"C:\\Pkg\\SetupCFG.xml", ReadHostFile(std::string(QM_FULL_PACKAGE) + "/SetupCFG.xml"));
    DiscoveryTiming& t = Discovery_Timing();
    t.maxDatagrams = 1;
    t.broadcastTimeout = 30000;
    t.followUpTimeout = 30000;
    nethost::TestPrinters printers;
    ASSERT_TRUE(printers.ok()) << printers.error();
    ASSERT_EQ(nethost::ForeignInterfaces(), std::vector<std::string>{});

    CDlg_MainManage frame(nullptr, u"English");
    std::vector<std::u16string> rows;
    Dialog_Script([&](HWND) {
        CDlg_InstallForAll* select = frame.m_pInstallForAllDlg;
        ASSERT_NE(select, nullptr);
        ASSERT_TRUE(Ui_Click(::GetDlgItem(select->GetSafeHwnd(), IDC_RADIO_WIRED)));
        ASSERT_TRUE(Ui_Click(::GetDlgItem(select->GetSafeHwnd(), IDC_INSTALL)));
        ASSERT_TRUE(Ui_PumpUntil([&] { return frame.m_nStep == WIZARD_STEP_NET_PRINTERS; }, kHangMs));
        CDlg_NetPrintInfo* page = frame.m_pPrinterListDlg;
        ASSERT_NE(page, nullptr);
        for (int i = 0; i < page->m_list.GetItemCount(); ++i)
            rows.push_back(page->m_list.GetItemText(i, 0) + u" " + page->m_list.GetItemText(i, 1) + u" [" +
                           page->m_list.GetItemText(i, 2) + u"]");
        frame.EndDialog(IDCANCEL);
    });
    frame.DoModal();
    EXPECT_EQ(rows, (std::vector<std::u16string>{u"Vorna QM-L740P Series PCL6 0000 192.0.2.40 []",
                                                 u"Vorna QM-L740P Series PCL6 0001 198.51.100.20 []"}));
}

}  // namespace
