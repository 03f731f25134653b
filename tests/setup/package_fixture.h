// The whole setup package (build/package) in C:\Pkg of a fresh machine, its
// configuration loaded, and the install page's values as the selection page
// leaves them for the first model over USB.
#pragma once

#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>

#include "Install/engine/InstallSequence.h"
#include "deploy_fixture.h"
#include "installed_listing.h"

// One installation of the package: the system, the connection and the
// package's network type.
struct InstallScenario {
    const char* name;  // names its reviewed listing
    DWORD osMajor, osMinor, productType;
    int mode;                    // INSTALL_MODE_USB (a printer plugged) or INSTALL_MODE_NETWORK
    bool multifunction = false;  // USB: the multifunction printer (scanner, fax, web services) plugged
    bool machine32 = false;      // a 32-bit machine running `setup`
    const char* netType = "1";   // the package's network type: "1" HNET ports, "2" its own port monitor
};
// Test names and ctest's list show the scenario's name, not its bytes.
inline void PrintTo(const InstallScenario& s, std::ostream* os) { *os << s.name; }
inline std::string ScenarioTestName(const ::testing::TestParamInfo<InstallScenario>& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (c == '-') c = '_';
    return name;
}

class PackageTest : public DeployTest {
protected:
    // The package's models (each named as its printer driver).
    static constexpr char16_t kModelP[] = u"Vorna QM-L740P Series PCL6";
    static constexpr char16_t kModelU[] = u"Vorna QM-L740U Series PCL6";
    void SetUp() override {
        DeployTest::SetUp();
        std::filesystem::copy(QM_FULL_PACKAGE, Host(u"C:\\Pkg"),
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
        LoadPackageConfig();
        page_.model = kModelP;
        page_.models = {kModelP, kModelU};
        page_.installMode = INSTALL_MODE_USB;
        page_.langSuffix = u"enus";
        page_.driver.programFiles = page_.programFiles;
        page_.driver.model = page_.model;
        page_.driver.installMode = page_.installMode;
        // The engine's pauses, run in this process, take no real time (a
        // program it starts keeps the machine's clock).
        winsim::Clock_SetVirtual(true);
    }
    // (Re)reads C:\Pkg\SetupCFG.xml, as the program does when it starts.
    void LoadPackageConfig() {
        ASSERT_TRUE(LoadSetupConfigFrom(u"C:\\Pkg\\SetupCFG.xml"));
        LoadHeadlineText();
        LoadMultiFuncType();
    }
    // Another product's file, key and Start-menu link, which an
    // installation must leave as they are.
    void PlaceOtherProduct(const std::string& link) {
        WriteFile(u"C:\\Program Files\\Other\\keep.dll", "other");
        WriteFile(u"C:\\Windows\\System32\\Other\\keep.sys", "other");
        WriteFile(u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Other\\Other.lnk", link);
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Other", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(key, u"IP", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"10"), 6);
        RegCloseKey(key);
    }
    // A 32-bit machine running `setup`, the 32-bit build of the program.
    void UseMachine32() {
        winsim::MachineSettings& m = winsim::Machine_Settings();
        m.is64Bit = false;
        m.processorArchitecture = 0;
        m.exeName = "C:\\Pkg\\setup.exe";
        SetBuildVariant(kBuild32);
    }
    // The package's network type ("1" HNET ports, "2" its own port monitor)
    // written into C:\Pkg\SetupCFG.xml and the configuration read again.
    void UseNetType(const std::string& netType) {
        std::string config = Read(u"C:\\Pkg\\SetupCFG.xml");
        const std::string from = "<Nettype>1</Nettype>";
        const size_t at = config.find(from);
        ASSERT_NE(at, std::string::npos);
        config.replace(at, from.size(), "<Nettype>" + netType + "</Nettype>");
        WriteFile(u"C:\\Pkg\\SetupCFG.xml", config);
        LoadPackageConfig();
    }
    // The scenario's system and the package's network type.
    void UseSystem(const InstallScenario& s) {
        winsim::MachineSettings& m = winsim::Machine_Settings();
        m.osMajor = s.osMajor;
        m.osMinor = s.osMinor;
        m.productType = s.productType;
        if (s.machine32) UseMachine32();
        ASSERT_TRUE(winsim::Machine_SaveSettings());
        if (std::string(s.netType) != "1") UseNetType(s.netType);
    }
    // The scenario's printer plugged (USB), and the frame as the selection
    // and network pages leave it.
    void ChooseConnection(const InstallScenario& s) {
        page_.installMode = page_.driver.installMode = s.mode;
        if (s.mode == INSTALL_MODE_USB) {
            if (s.multifunction) {
                ASSERT_NE(winsim::UsbPrinter_PlugMultifunction(winsim::Multifunction_QmL740P(), u"SER1", 1), nullptr);
            } else {
                ASSERT_NE(winsim::UsbPrinter_Plug(u"USB\\VID_3A1F&PID_0740", u"SER1", 1, u"USBPRINT\\VornaQM-L740P7E1A"),
                          nullptr);
            }
            page_.driver.usbPrinterFound = 1;
            page_.driver.usbPort = u"USB001";
        } else {
            page_.driver.selectedPrinters = {{u"Vorna QM-L740P Office", u"192.168.1.20", u"HNET001"}};
            page_.firstAddress = u"192.168.1.20";
        }
    }
};
