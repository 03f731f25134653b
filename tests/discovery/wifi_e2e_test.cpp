// The wireless set-up page end to end in the test's network namespace: the
// package's wireless configuration program reports the address of an SLP
// printer on a peer, the page's real search finds it there, and the wizard
// goes on to the installation with the printer's network name as the address.
#include <filesystem>
#include <fstream>

#include "Install/common/QueueNames.h"
#include "Install/wizard/WifiPages.h"
#include "setup/frame_fixture.h"
#include "support/netns_hosts.h"
#include "support/patience.h"

using namespace winsim;

namespace {

namespace fs = std::filesystem;

class WirelessEndToEnd : public FrameTest {
protected:
    void SetUp() override {
        if (!nethost::NamespaceRefusal().empty())
            GTEST_SKIP() << "wireless end-to-end test skipped: " << nethost::NamespaceRefusal();
        FrameTest::SetUp();
        const std::string tool = Host(u"C:\\Pkg\\Wifi\\x64\\WifiSetup.exe");
        fs::create_directories(fs::path(tool).parent_path());
        fs::copy_file(QM_WIFI_TOOL, tool, fs::copy_options::overwrite_existing);
        std::ifstream in(std::string(QM_SOURCE_DIR) + "/Install/SetupCFG.xml");
        std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        xml.replace(xml.find("<Nettype>1</Nettype>"), 20, "<Nettype>2</Nettype>");  // SLP
        WriteFile(u"C:\\Pkg\\SetupCFG.xml", xml);
        savedDiscovery_ = Discovery_Timing();
        Discovery_Timing().broadcastTimeout = nethost::kAnswerRoomMs;
        savedWifi_ = Wifi_Timing();
        Wifi_Timing().answerGrace = 300;
        Clock_SetVirtual(true);  // the pauses take no time; socket time-outs stay real
    }
    void TearDown() override {
        if (!nethost::NamespaceRefusal().empty()) return;
        Clock_SetVirtual(false);
        Discovery_Timing() = savedDiscovery_;
        Wifi_Timing() = savedWifi_;
        FrameTest::TearDown();
    }
    DiscoveryTiming savedDiscovery_;
    WifiTiming savedWifi_;
};

TEST_F(WirelessEndToEnd, ReportedAddressFindsTheSlpPrinter) {
    nethost::Peer printer("w", {"192.0.2.1/24"}, {"192.0.2.10/24"}, [](const std::function<void()>& ready) {
        nethost::SlpResponder("w", {nethost::SlpAttrReply("(printer-name=Office1),(MDL:QM-L740P;)", 100)}, 1, false,
                              ready);
    });
    ASSERT_TRUE(printer.ok()) << printer.error();
    ASSERT_EQ(nethost::ForeignInterfaces(), std::vector<std::string>{});
    WriteFile(u"C:\\Pkg\\Wifi\\x64\\WifiSetup.test", "ipv4=192.0.2.10\n");
    Run([&](CDlg_MainManage& frame, HWND) {
        wcscpy_s16(frame.m_szModel, 260, u"Vorna QM-L740P Series PCL6");
        frame.m_nInstallMode = INSTALL_MODE_NETWORK;
        frame.m_nStep = WIZARD_STEP_WIFI_CONFIG;
        frame.ShowWifiConfigPage();
        ASSERT_TRUE(Ui_PumpUntil([&] { return frame.m_nStep != WIZARD_STEP_WIFI_CONFIG; }, kHangMs));
        EXPECT_GE(frame.m_nStep, WIZARD_STEP_INSTALL);
        EXPECT_TRUE(MessageBox_Records().empty());
        ASSERT_EQ(frame.m_vecSelectedPrinters.size(), 1u);
        EXPECT_EQ(std::u16string(frame.m_vecSelectedPrinters[0].szAddress), u"Office1");
        int counter = 0;
        EXPECT_EQ(std::u16string(frame.m_vecSelectedPrinters[0].szQueueName), MakeUniquePrinterName(u"Vorna QM-L740P Series PCL6", counter));
        frame.EndDialog(IDOK);
    });
}

}  // namespace
