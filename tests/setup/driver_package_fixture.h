// The package in its install folder as the driver and fax steps find it
// after file deployment, on a machine whose clock only moves when the steps
// pause (they wait between spooler and Plug and Play calls).
#pragma once

#include <filesystem>
#include <string>
#include <utility>

#include "Install/engine/InstallFailure.h"

#include "setup_fixture.h"
#include "spooler_view.h"

class DriverPackageTest : public SetupTest {
protected:
    static constexpr char16_t kFolder[] = u"C:\\Program Files\\Vorna\\QM-L740\\";

    void SetUp() override {
        SetupTest::SetUp();
        winsim::Clock_SetVirtual(true);
    }
    void TearDown() override {
        winsim::SetupDi_ClearFailures();
        winsim::Clock_SetVirtual(false);
        SetupTest::TearDown();
    }
    // The driver-install framework library the configuration names, in the
    // package's Driver\x64 folder (or taken away again).
    void PlaceInstallLibrary() {
        std::filesystem::create_directories(Host(std::u16string(kFolder) + u"Driver\\x64"));
        std::filesystem::copy_file(QM_DIFXAPI, Host(std::u16string(kFolder) + u"Driver\\x64\\difxapi.dll"),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    void RemoveInstallLibrary() { std::filesystem::remove(Host(std::u16string(kFolder) + u"Driver\\x64\\difxapi.dll")); }
    // Whether a file of the package is still in the install folder (an INF
    // the steps publish leaves it).
    bool InFolder(const char16_t* relative) {
        return std::filesystem::exists(Host(std::u16string(kFolder) + relative));
    }
    // Runs `step` where no INF can be published to the system's INF store
    // (its folder is a file), the install's failure forgotten before and
    // after: whether the step failed the install, and whether the package's
    // INF `relative` is still in the install folder.
    template <typename Step>
    std::pair<bool, bool> WithoutAnInfStore(Step step, const char16_t* relative) {
        std::error_code ec;
        std::filesystem::remove_all(Host(u"C:\\Windows\\INF"), ec);
        WriteFile(u"C:\\Windows\\INF", "not a folder");
        InstallFailure_Reset();
        step();
        const std::pair<bool, bool> result{InstallFailed(), InFolder(relative)};
        InstallFailure_Reset();
        std::filesystem::remove(Host(u"C:\\Windows\\INF"), ec);
        return result;
    }
};
