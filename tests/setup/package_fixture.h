// The whole setup package (build/package) in C:\Pkg of a fresh machine, its
// configuration loaded, and the install page's values as the selection page
// leaves them for the first model over USB.
#pragma once

#include <filesystem>
#include <sstream>

#include "Install/engine/InstallSequence.h"
#include "deploy_fixture.h"
#include "installed_listing.h"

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
};
