// The install wizard run as a person runs it: Wizard64 started from the
// package on a fresh Windows 10 machine with a QM-L740P plugged in over USB,
// clicked through its selection, install and completion pages by the UI
// script the documented command uses (scripts/install-usb.ui).  The machine
// it leaves must equal the reviewed listing setup/golden/wizard-win10-usb.txt;
// a second run leaves the same; another product's files, key and link stay;
// the uninstall entry's command line starts the uninstaller copy in
// uninstall mode.  The first run is the one end-to-end run of the wizard on
// the real clock; the others run on the machine's virtual clock.
#include <filesystem>
#include <map>

#include "package_fixture.h"
#include "support/golden.h"
#include "support/program_run.h"

using namespace winsim;

namespace {

namespace fs = std::filesystem;

class WizardRun : public PackageTest {
protected:
    // Starts the command line as a program of the machine with the UI script
    // (none: "") and its pictures in <root>/pictures; its exit code once it
    // has ended.
    DWORD Run(const std::u16string& commandLine, const std::string& script) {
        const std::string pictures = root_ + "/pictures";
        fs::create_directories(pictures);
        setenv("QM_UI_SNAPSHOT_DIR", pictures.c_str(), 1);
        setenv("QM_UI_SCRIPT", script.c_str(), 1);
        const DWORD code = qmtest::StartAndWait(commandLine);
        unsetenv("QM_UI_SNAPSHOT_DIR");
        unsetenv("QM_UI_SCRIPT");
        if (code == 9999) return code;
        // Read what the program left, as another program would.
        EXPECT_TRUE(Machine_Use(root_));
        return code;
    }
    // Every file of drive C: but the package, with its bytes.
    std::map<std::string, std::string> Files() const {
        std::map<std::string, std::string> out;
        const fs::path c = Host(u"C:\\");
        for (auto& e : fs::recursive_directory_iterator(c)) {
            const std::string rel = fs::relative(e.path(), c).generic_string();
            if (rel.rfind("Pkg", 0) != 0) out[rel] = e.is_directory() ? "<folder>" : ReadHostFile(e.path().string());
        }
        return out;
    }
    std::u16string Value(const std::u16string& key, const std::u16string& name) {
        HKEY h = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return u"(no key)";
        WCHAR text[1024] = {};
        DWORD cb = sizeof text - 2;
        const LONG status = RegQueryValueExW(h, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(text), &cb);
        RegCloseKey(h);
        return status == ERROR_SUCCESS ? text : u"(no value)";
    }
};

TEST_F(WizardRun, InstallsFromThePackageWithAUsbPrinterPlugged) {
    Machine_Settings().usbPrinters = {
        {"USB\\VID_3A1F&PID_0740", "QM740P0001", 1, "USBPRINT\\VornaQM-L740P7E1A", ""}};
    ASSERT_TRUE(Machine_SaveSettings());
    PlaceOtherProduct("[ShellLink]\nTarget=C:\\Program Files\\Other\\other.exe\n");
    const auto before = Files();
    const std::string script = std::string(QM_SOURCE_DIR) + "/scripts/install-usb.ui";
    const std::u16string install = u"\"C:\\Pkg\\Wizard64.exe\" -install";

    ASSERT_EQ(Run(install, script), 0u);
    const std::string first = InstalledListing();
    EXPECT_TRUE(qmtest::MatchesGolden("setup/golden/wizard-win10-usb.txt", first));
    // Every page was shown: selection (twice), install, completion.
    for (int n = 1; n <= 4; ++n)
        EXPECT_TRUE(fs::exists(root_ + "/pictures/script-" + std::to_string(n) + ".png")) << n;
    const auto after = Files();
    for (auto& [path, bytes] : before) {
        ASSERT_EQ(after.count(path), 1u) << path;
        EXPECT_EQ(after.at(path), bytes) << path;
    }
    EXPECT_EQ(Value(u"Software\\Other", u"IP"), u"10");

    // A second run leaves the same machine.  The first was the end-to-end run
    // on the real clock; this one and the uninstaller's pass their pauses on
    // the machine's virtual clock.
    // (The setting is a line of the listing: it is off while the listing is
    // taken.)
    auto virtualClock = [](bool on) {
        Machine_Settings().virtualClock = on;
        return Machine_SaveSettings();
    };
    ASSERT_TRUE(virtualClock(true));
    ASSERT_EQ(Run(install, script), 0u);
    ASSERT_TRUE(virtualClock(false));
    EXPECT_EQ(qmtest::LineDiff(first, InstalledListing()), "");
    ASSERT_TRUE(virtualClock(true));

    // The uninstall entry starts the uninstaller copy in uninstall mode.
    const std::u16string command = Value(
        u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vorna QM-L740P Series PCL6", u"UninstallString");
    EXPECT_EQ(command, u"\"C:\\Windows\\System32\\Vorna\\QM-L740\\Uninst\\Uninst.exe\" -uninstall");
    const size_t traced = ReadHostFile(root_ + "/trace.log").size();
    EXPECT_EQ(Run(command, ""), 0u);
    const std::string trace = ReadHostFile(root_ + "/trace.log").substr(traced);
    EXPECT_NE(trace.find("Uninst.exe\" -uninstall"), std::string::npos) << trace;
    EXPECT_NE(trace.find("WNDCLASS_UNI"), std::string::npos) << trace;
    // Its start page found the queue by the model (the model name, 26
    // characters, begins the driver's name).
    EXPECT_NE(trace.find("长度是：26"), std::string::npos) << trace;
}

}  // namespace
