// Install and remove again: a machine with other makers' and other products'
// things on it, a full installation by the setup engine from the whole
// package, then a full removal by the installed uninstaller's sequence.  The
// machine afterwards must equal the machine before except for the reviewed
// leftovers in tests/setup/golden/round-trip-<scenario>.txt ("+" lines the
// removal leaves, "-" lines it changed); everything that belongs to others is
// untouched, byte for byte.  QM_UPDATE_GOLDEN=1 rewrites the listings.
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "Install/RegistryEntries.h"
#include "Install/UninstallDoing.h"
#include "machine_listing.h"
#include "package_fixture.h"
#include "support/golden.h"

using namespace winsim;

namespace {

struct Scenario {
    const char* name;
    DWORD osMajor, osMinor, productType;
    int mode;                     // INSTALL_MODE_USB or INSTALL_MODE_NETWORK
    bool multifunction = false;   // the multifunction printer plugged instead of a plain one
    bool machine32 = false;       // a 32-bit machine running `setup`
    const char* netType = "1";    // the package's network type: "1" HNET ports, "2" its own port monitor
};
// Test names and ctest's list show the scenario's name, not its bytes.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

// Files of others that must keep their bytes; the driver files lie in the
// machine's own printer-driver folder.
std::vector<std::pair<std::u16string, std::string>> DecoyFiles(const std::u16string& driverDir) {
    return {
        {u"C:\\Program Files\\Vorna\\Other\\keep.txt", "another Vorna product"},
        {u"C:\\Program Files\\VornaTools\\keep.txt", "a sibling folder"},
        {u"C:\\Windows\\Vorna\\Other\\keep.txt", "another Vorna product"},
        {u"C:\\Users\\User\\AppData\\Roaming\\Vorna\\Other\\keep.txt", "roaming data of another product"},
        {u"C:\\Users\\Other\\AppData\\Roaming\\Vorna\\Other\\keep.txt", "a second user's data"},
        {driverDir + u"\\3\\acme-dr.dll", "acme driver"},
        {driverDir + u"\\3\\acme-ui.dll", "acme ui"},
    };
}

class RoundTrip : public PackageTest, public ::testing::WithParamInterface<Scenario> {
protected:
    void TearDown() override {
        Clock_SetVirtual(false);
        PackageTest::TearDown();
    }
    // The stable listing without the package folder C:\Pkg.
    static std::string Listing() {
        std::istringstream in(MachineListing({.stable = true}));
        std::string out;
        for (std::string line; std::getline(in, line);)
            if (line.rfind("C:\\Pkg", 0) != 0) out += line + "\n";
        return out;
    }
    // The machine's printer-driver folder and spooler environment.
    static std::u16string DriverDir() {
        return Machine_Settings().is64Bit ? u"C:\\Windows\\System32\\spool\\drivers\\x64"
                                          : u"C:\\Windows\\System32\\spool\\drivers\\W32X86";
    }
    void PlaceDecoys() {
        const auto decoys = DecoyFiles(DriverDir());
        for (const auto& [path, bytes] : decoys) WriteFile(path, bytes);
        // Another maker's driver and a queue whose name holds the model's text.
        for (const char16_t* f : {u"acme-dr.dll", u"acme-ui.dll", u"acme.dat"})
            WriteFile(DriverDir() + u"\\" + f, "acme");
        std::u16string name = u"Acme Laser 5";
        ASSERT_TRUE(AddDriverRecord(name, Machine_Settings().is64Bit ? u"Windows x64" : u"Windows NT x86", u"acme-dr.dll",
                                    u"acme.dat", u"acme-ui.dll"));
        // Byte for byte: the installed copies carry the decoys' own bytes.
        for (const auto& [path, bytes] : decoys) WriteFile(path, bytes);
        std::u16string queue = u"Vorna QM-L740P Series PCL6 (Acme copy)", port = u"LPT1:";
        PRINTER_INFO_2W pi{};
        pi.pPrinterName = queue.data();
        pi.pPortName = port.data();
        pi.pDriverName = name.data();
        HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
        ASSERT_NE(h, nullptr);
        ClosePrinter(h);
        // A USB keyboard and another maker's USB printer.
        ASSERT_TRUE(Device_Add(u"USB\\VID_046D&PID_C31C\\KB1", {u"USB\\VID_046D&PID_C31C"}, GUID_DEVCLASS_USB, u"HIDClass",
                               u"USB keyboard", true));
        ASSERT_NE(UsbPrinter_Plug(u"USB\\VID_04B8&PID_0005", u"EP1", 2, u"USBPRINT\\AcmeLaser5"), nullptr);
        // Another maker's INF in the INF store, its maker's list naming the
        // package's models with lines of its own.
        WriteFile(u"C:\\Acme\\acme.inf",
                  "[Version]\nClass=Printer\nClassGuid={4D36E979-E325-11CE-BFC1-08002BE10318}\n"
                  "[Manufacturer]\nAcme=M,NTamd64\n[M.NTamd64]\n\"Acme Laser 5\"=S,USBPRINT\\AcmeLaser5\n"
                  "[Kelmorra]\nVorna QM-L740P Series PCL6=\"Acme Laser 5\"\nVorna QM-L740P Fax=\"Acme Fax\"\n"
                  "[S]\nDriverFile=acme-dr.dll\n");
        ASSERT_TRUE(SetupCopyOEMInfW(u"C:\\Acme\\acme.inf", nullptr, SPOST_PATH, 0, nullptr, 0, nullptr, nullptr));
        // Another product's Run value and Printers key.
        HKEY k;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &k, nullptr),
                  0);
        const std::u16string tray = u"C:\\Program Files\\Acme\\tray.exe";
        RegSetValueExW(k, u"AcmeTray", 0, REG_SZ, reinterpret_cast<const BYTE*>(tray.c_str()),
                       static_cast<DWORD>((tray.size() + 1) * 2));
        RegCloseKey(k);
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Acme\\Printer\\Laser 5", 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &k, nullptr),
                  0);
        RegCloseKey(k);
    }
};

TEST_P(RoundTrip, RemovalLeavesOnlyTheReviewedLeftovers) {
    const Scenario& s = GetParam();
    MachineSettings& m = Machine_Settings();
    m.osMajor = s.osMajor;
    m.osMinor = s.osMinor;
    m.productType = s.productType;
    if (s.machine32) UseMachine32();
    const std::string setupExe = m.exeName;
    ASSERT_TRUE(Machine_SaveSettings());
    if (std::string(s.netType) != "1") UseNetType(s.netType);
    PlaceDecoys();
    Clock_SetVirtual(true);
    const std::string before = Listing();

    // The installation, as the selection and network pages leave the frame.
    page_.installMode = page_.driver.installMode = s.mode;
    if (s.mode == INSTALL_MODE_USB) {
        if (s.multifunction) ASSERT_NE(UsbPrinter_PlugMultifunction(Multifunction_QmL740P(), u"SER1", 1), nullptr);
        else ASSERT_NE(UsbPrinter_Plug(u"USB\\VID_3A1F&PID_0740", u"SER1", 1, u"USBPRINT\\VornaQM-L740P7E1A"), nullptr);
        page_.driver.usbPrinterFound = 1;
        page_.driver.usbPort = u"USB001";
    } else {
        page_.driver.selectedPrinters = {{u"Vorna QM-L740P Office", u"192.168.1.20", u"HNET001"}};
        page_.firstAddress = u"192.168.1.20";
    }
    // The wizard installs in the language it shows: English here.
    HMODULE english = LoadLibraryW(s.machine32 ? u"C:\\Pkg\\Lang\\x32\\SetupENU.dll" : u"C:\\Pkg\\Lang\\x64\\SetupENU.dll");
    ASSERT_NE(english, nullptr);
    AfxSetResourceHandle(english);
    ASSERT_EQ(RunInstallSequence(page_), 1);
    AfxSetResourceHandle(texts_);
    FreeLibrary(english);
    // The completion page's Finish records the installed version; the
    // removal takes the key again.
    WriteUpdateToolVersion(page_.model.c_str());
    const std::string versionKey = "[HKEY_CURRENT_USER\\Software\\Kelmorra\\" + Narrow(page_.model) + "]";
    ASSERT_NE(Listing().find(versionKey), std::string::npos);
    ASSERT_NE(Listing(), before);

    // The removal, by the installed uninstaller with its own configuration.
    m.exeName = "C:\\Windows\\System32\\Vorna\\QM-L740\\Uninst\\Uninst.exe";
    ASSERT_TRUE(Exists(u"C:\\Windows\\System32\\Vorna\\QM-L740\\Uninst\\SetupCFG.xml"));
    {
        CDlg_UnistallMainManage frame(nullptr);
        ASSERT_FALSE(frame.m_vecModels.empty());
        frame.m_bRemoveAll = 1;
        CDlg_UinstallDoing page(&frame);
        EXPECT_EQ(page.RunUninstallSequence(), 1);
    }
    m.exeName = setupExe;
    const std::string after = Listing();
    EXPECT_EQ(after.find(versionKey), std::string::npos);

    // Lines gone or added, in listing order.
    std::multiset<std::string> was, is;
    std::istringstream a(before), b(after);
    for (std::string l; std::getline(a, l);) was.insert(l);
    for (std::string l; std::getline(b, l);) is.insert(l);
    std::string changes;
    std::istringstream a2(before), b2(after);
    for (std::string l; std::getline(a2, l);)
        if (!is.count(l)) changes += "- " + l + "\n";
    for (std::string l; std::getline(b2, l);)
        if (!was.count(l)) changes += "+ " + l + "\n";
    EXPECT_TRUE(qmtest::MatchesGolden(std::string("setup/golden/round-trip-") + s.name + ".txt", changes));

    // Others' things, byte for byte and still there.
    for (const auto& [path, bytes] : DecoyFiles(DriverDir())) EXPECT_EQ(Read(path), bytes) << Narrow(path);
    EXPECT_TRUE(Device_Exists(u"USB\\VID_046D&PID_C31C\\KB1"));
    EXPECT_TRUE(Device_Exists(u"USB\\VID_04B8&PID_0005\\EP1"));
    HANDLE h = nullptr;
    std::u16string queue = u"Vorna QM-L740P Series PCL6 (Acme copy)";
    EXPECT_TRUE(OpenPrinterW(queue.data(), &h, nullptr));
    ClosePrinter(h);
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, RoundTrip,
    ::testing::Values(Scenario{"win10-usb", 10, 0, 1, INSTALL_MODE_USB},
                      Scenario{"win10-network-hnet", 10, 0, 1, INSTALL_MODE_NETWORK},
                      Scenario{"win10-network-package-monitor", 10, 0, 1, INSTALL_MODE_NETWORK, false, false, "2"},
                      Scenario{"vista-network", 6, 0, 1, INSTALL_MODE_NETWORK},
                      Scenario{"win10-32bit-setup-usb", 10, 0, 1, INSTALL_MODE_USB, false, true},
                      Scenario{"win7-multifunction-usb", 6, 1, 1, INSTALL_MODE_USB, true},
                      Scenario{"server2008r2-usb", 6, 1, 3, INSTALL_MODE_USB}),
    [](const ::testing::TestParamInfo<Scenario>& info) {
        std::string name = info.param.name;
        for (char& c : name)
            if (c == '-') c = '_';
        return name;
    });

}  // namespace
