// The whole setup package (build/package) in C:\Pkg of a fresh machine, its
// configuration loaded, and the install page's values as the selection page
// leaves them for the first model over USB.
#pragma once

#include <filesystem>

#include "Install/InstallSequence.h"
#include "deploy_fixture.h"

class PackageTest : public DeployTest {
protected:
    void SetUp() override {
        DeployTest::SetUp();
        std::filesystem::copy(QM_FULL_PACKAGE, Host(u"C:\\Pkg"),
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
        LoadPackageConfig();
        page_.model = u"QM-L740P";
        page_.models = {u"QM-L740P", u"QM-L740U"};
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
};
