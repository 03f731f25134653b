// The whole setup package (build/package) in C:\Pkg of a fresh machine, its
// configuration loaded, and the install page's values as the selection page
// leaves them for the first model over USB.
#pragma once

#include <filesystem>
#include <sstream>

#include "Install/InstallSequence.h"
#include "deploy_fixture.h"
#include "machine_listing.h"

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

// The machine's stable listing without the package folder C:\Pkg (the same
// in every run: it is what was copied there before), and with the product
// keys' install tick count shown as "<ticks>".
inline std::string InstalledListing() {
    std::istringstream in(winsim::MachineListing({.stable = true}));
    std::string out;
    const std::string ticks = "\"IP TIME\"=\"";
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("C:\\Pkg", 0) == 0) continue;
        if (line.rfind(ticks, 0) == 0 && line.size() > ticks.size() + 1) line = ticks + "<ticks>\"";
        out += line + "\n";
    }
    return out;
}
