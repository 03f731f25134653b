// The installed uninstaller on a machine whose registry file cannot be
// written from some moment on, and after a removal that was ended while it
// had the spooler stopped; the install whose uninstall entry cannot be
// written.  Each run is a process of the machine played by a UI script: a
// removal never says it finished while the product's things stay, the
// uninstaller left behind removes the rest once the file can be written,
// and the spooler runs after every removal.
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "setup_program_run.h"
#include "support/program_run.h"

namespace registry_spooler_run {

using setup_program_run::kRemoveAll;
using setup_program_run::kUninstallerFolder;
using setup_program_run::Lines;
using setup_program_run::Trace;

constexpr char kSeamFired[] = "refused (QM_REGISTRY_SAVE_FAILS)";
constexpr char kStaysLine[] = "removal: finished with what stays";
constexpr char16_t kUninstallEntry[] =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vorna QM-L740P Series PCL6";
// The help file the install places beside the driver's version-3 files.
constexpr char16_t kHelpFile[] = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QM-L740_en.chm";

class RegistrySpoolerRun : public setup_program_run::SetupProgramRun {
protected:
    // Runs the command line as a program of the machine with the UI script
    // and the environment given (names set, then taken away); its exit code
    // (137: killed after its trace line QM_KILL_AFTER_TRACE).
    DWORD Run(const std::u16string& commandLine, const std::string& script,
              const std::vector<std::pair<std::string, std::string>>& env = {}) {
        const std::string file = root_ + "/run.ui";
        std::ofstream(file) << script;
        setenv("QM_UI_SCRIPT", file.c_str(), 1);
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        const DWORD code = qmtest::StartAndWait(commandLine);
        unsetenv("QM_UI_SCRIPT");
        for (const auto& [name, value] : env) unsetenv(name.c_str());
        EXPECT_TRUE(Machine_Use(root_));
        return code;
    }
    DWORD Install(const std::vector<std::pair<std::string, std::string>>& env = {}) {
        return Run(u"\"C:\\Pkg\\Wizard64.exe\" -install", InstallScript(), env);
    }
    // The leftover uninstaller: Delete all; its self-delete batch has ended
    // before this returns.
    DWORD Uninstall(const std::vector<std::pair<std::string, std::string>>& env = {}) {
        const DWORD code = Run(u"\"" + Uninstaller() + u"\" -uninstall", kRemoveAll, env);
        WaitForBatches();
        EXPECT_TRUE(Machine_Use(root_));
        return code;
    }
    // The trace written since `from` (its size then).
    std::string TraceSince(size_t from) const {
        const std::string all = Trace(root_);
        return from < all.size() ? all.substr(from) : "";
    }
    static bool KeyThere(const std::u16string& path) {
        HKEY k = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
        RegCloseKey(k);
        return true;
    }
    // For each rule of QM_REGISTRY_SAVE_FAILS ("<key path>|<value>") in turn:
    // an install whose saves of that value are refused does not end as
    // finished, the seam having fired, and one removal leaves only what a
    // plain round trip leaves.
    void ExpectEachRefusedValueFailsTheInstall(const std::vector<std::string>& rules, const std::string& before,
                                               const std::set<std::string>& plain) {
        for (const std::string& rule : rules) {
            const size_t from = Trace(root_).size();
            EXPECT_NE(Install({{"QM_REGISTRY_SAVE_FAILS", rule}}), 0u) << rule;
            EXPECT_NE(TraceSince(from).find(kSeamFired), std::string::npos) << rule;
            if (Installed()) {
                EXPECT_EQ(Uninstall(), 0u) << rule << "\n" << TraceSince(from);
            }
            EXPECT_FALSE(Installed()) << rule;
            ExpectOnlyPlainChanges(before, plain, rule);
            if (HasFailure()) break;
        }
    }
    // A plain install and removal; what they change on this machine.
    std::set<std::string> PlainRoundTrip(const std::string& before) {
        EXPECT_EQ(Install(), 0u);
        EXPECT_TRUE(Installed());
        Uninstall();
        EXPECT_FALSE(Installed());
        return Lines(ListingChanges(before, Listing()));
    }
};

// The registry file refuses every save from the N-th of the removal on (as
// a file made unwritable at that moment): the removal either removed every
// thing of the product or ends with what stays, the uninstaller and its
// record kept; the spooler runs; and the uninstaller left behind removes the
// rest once the file can be written again.  N grows fourfold over the
// removal's saves (early, devices and packages, files, keys, the end)
// until one removal no longer reaches it.
TEST_F(RegistrySpoolerRun, ARegistryThatCannotBeSavedIsNeverTakenForRemoved) {
    const std::string before = Listing();
    const std::set<std::string> plain = PlainRoundTrip(before);
    int refusedRuns = 0;
    for (unsigned n = 1; n < 100000; n *= 4) {
        const std::string at = "registry saves refused from number " + std::to_string(n) + " on";
        ASSERT_EQ(Install(), 0u) << at;
        const size_t from = Trace(root_).size();
        Uninstall({{"QM_REGISTRY_SAVE_FAILS", std::to_string(n)}});
        const std::string trace = TraceSince(from);
        EXPECT_EQ(Services_State("Spooler"), static_cast<DWORD>(SERVICE_RUNNING)) << at;
        if (trace.find(kSeamFired) == std::string::npos) {
            // The removal made fewer saves: it ran as a plain one.
            EXPECT_FALSE(Installed()) << at;
            ExpectOnlyPlainChanges(before, plain, at);
            break;
        }
        ++refusedRuns;
        if (!Installed()) {
            // It said it finished: nothing of the product may stay.
            EXPECT_EQ(trace.find(kStaysLine), std::string::npos) << at;
            ExpectOnlyPlainChanges(before, plain, at);
            continue;
        }
        EXPECT_NE(trace.find(kStaysLine), std::string::npos) << at;
        EXPECT_TRUE(Exists(std::u16string(kUninstallerFolder) + u"\\InstallRecord.txt")) << at;
        Uninstall();
        EXPECT_FALSE(Installed()) << at << "\n" << TraceSince(from);
        ExpectOnlyPlainChanges(before, plain, at + ", then removed again");
        if (HasFailure()) break;
    }
    EXPECT_GT(refusedRuns, 2);
}

// Each key the removal deletes, its save refused (the key's own rule of
// QM_REGISTRY_SAVE_FAILS): the product key, each of its copies in the
// registry's 32-bit view, the maker's key.  The removal ends with result 2,
// the key still there and named among what stays, and the uninstaller run
// again (the file writable) finishes: nothing is left but what a plain round
// trip leaves.
TEST_F(RegistrySpoolerRun, AKeyDeletionThatCannotBeSavedIsNamedAndFinishedByRunningAgain) {
    const std::string before = Listing();
    const std::set<std::string> plain = PlainRoundTrip(before);
    const struct {
        HKEY root;
        const char16_t* key;  // below the root
        const char* record;   // as the record and the message name it
    } keys[] = {
        {HKEY_LOCAL_MACHINE, u"Software\\Vorna QM-L740P Series PCL6", "HKLM\\Software\\Vorna QM-L740P Series PCL6"},
        {HKEY_LOCAL_MACHINE, u"SOFTWARE\\Wow6432Node\\Vorna QM-L740P Series PCL6",
         "HKLM\\Software\\Wow6432Node\\Vorna QM-L740P Series PCL6"},
        {HKEY_LOCAL_MACHINE, u"SOFTWARE\\Wow6432Node\\Vorna QM-L740P Fax", "HKLM\\Software\\Wow6432Node\\Vorna QM-L740P Fax"},
        {HKEY_LOCAL_MACHINE, u"SOFTWARE\\Wow6432Node\\Vorna QM-L740U Series PCL6",
         "HKLM\\Software\\Wow6432Node\\Vorna QM-L740U Series PCL6"},
        {HKEY_CURRENT_USER, u"Software\\Kelmorra", "HKCU\\Software\\Kelmorra"},
    };
    for (const auto& k : keys) {
        const std::string rule =
            std::string(k.root == HKEY_CURRENT_USER ? "HKEY_CURRENT_USER\\" : "HKEY_LOCAL_MACHINE\\") + Narrow(k.key);
        ASSERT_EQ(Install(), 0u) << rule;
        const size_t from = Trace(root_).size();
        EXPECT_EQ(Uninstall({{"QM_REGISTRY_SAVE_FAILS", rule}}), 2u) << rule << "\n" << TraceSince(from);
        const std::string trace = TraceSince(from);
        EXPECT_NE(trace.find(kSeamFired), std::string::npos) << rule;
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExW(k.root, k.key, 0, KEY_READ, &key), ERROR_SUCCESS) << rule;
        if (key) RegCloseKey(key);
        EXPECT_NE(trace.find("removal: stays (could not be removed): key " + std::string(k.record)), std::string::npos)
            << rule << "\n" << trace;
        const size_t box = trace.find("ui: message box ");
        EXPECT_NE(trace.find(std::string("\nkey ") + k.record, box == std::string::npos ? trace.size() : box),
                  std::string::npos)
            << rule << ": not named in the box\n" << trace;
        EXPECT_TRUE(Installed()) << rule;
        EXPECT_EQ(Uninstall(), 0u) << rule << "\n" << TraceSince(from);
        EXPECT_FALSE(Installed()) << rule;
        ExpectOnlyPlainChanges(before, plain, rule + ", then removed again");
        if (HasFailure()) break;
    }
}

// The user's default printer cannot be saved as the removal deletes the
// queue it names: the spooler refuses to delete that queue, which stays
// whole and is named (result 2); the uninstaller run again deletes it, and
// the default printer is then a queue that exists, or none, as after a
// plain removal.
TEST_F(RegistrySpoolerRun, AQueueWhoseDefaultCannotBeSavedStaysUntilTheRemovalRunsAgain) {
    const std::string before = Listing();
    const std::set<std::string> plain = PlainRoundTrip(before);
    ASSERT_EQ(Install(), 0u);
    const std::u16string queue = u"Vorna QM-L740P Series PCL6";
    auto defaultPrinter = [] {
        WCHAR name[MAX_PATH] = {};
        DWORD cch = MAX_PATH;
        return GetDefaultPrinterW(name, &cch) ? std::u16string(name) : std::u16string();
    };
    // The user's setting itself, whether or not it names a queue there.
    auto deviceValue = [] {
        HKEY k = nullptr;
        WCHAR text[600] = {};
        DWORD cb = sizeof text - 2;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows", 0, KEY_READ,
                          &k) != ERROR_SUCCESS)
            return std::u16string();
        const LONG r = RegQueryValueExW(k, u"Device", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &cb);
        RegCloseKey(k);
        return r == ERROR_SUCCESS ? std::u16string(text) : std::u16string();
    };
    ASSERT_EQ(defaultPrinter(), queue);
    const size_t from = Trace(root_).size();
    EXPECT_EQ(Uninstall({{"QM_REGISTRY_SAVE_FAILS",
                          "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows|Device"}}),
              2u);
    EXPECT_NE(TraceSince(from).find("removal: stays (could not be removed): queue " + Narrow(queue)), std::string::npos)
        << TraceSince(from);
    // The queue and the setting naming it stay together.
    EXPECT_TRUE(KeyThere(u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\" + queue));
    EXPECT_EQ(defaultPrinter(), queue);
    EXPECT_EQ(Uninstall(), 0u) << TraceSince(from);
    EXPECT_FALSE(Installed());
    EXPECT_EQ(defaultPrinter(), u"");
    EXPECT_EQ(deviceValue(), u"");
    ExpectOnlyPlainChanges(before, plain, "after the removal run again");
}

// A removal ended while it had the spooler stopped leaves it stopped; the
// uninstaller left behind starts it, removes the rest (the help file beside
// the driver's files included) and the product installs again.  A spooler
// that cannot be started refuses the removal (the refused exit code):
// nothing is removed.
TEST_F(RegistrySpoolerRun, ARemovalStartsTheSpoolerItFindsStopped) {
    const std::string before = Listing();
    const std::set<std::string> plain = PlainRoundTrip(before);
    ASSERT_EQ(Install(), 0u);
    ASSERT_TRUE(Exists(kHelpFile));
    EXPECT_EQ(Uninstall({{"QM_KILL_AFTER_TRACE", "removal: the spooler is stopped"}}), 137u);
    ASSERT_EQ(Services_State("Spooler"), static_cast<DWORD>(SERVICE_STOPPED));
    ASSERT_TRUE(Installed());

    // The spooler will not start: the removal changes nothing and says why.
    SpoolerThatWillNotStart spooler;
    const std::string listing = Listing();
    size_t from = Trace(root_).size();
    EXPECT_EQ(Uninstall(), 3u);  // refused
    EXPECT_NE(TraceSince(from).find("removal refused: the spooler does not run"), std::string::npos);
    EXPECT_EQ(ListingChanges(listing, Listing()), "");

    spooler.Restore();
    from = Trace(root_).size();
    Uninstall();
    EXPECT_EQ(Services_State("Spooler"), static_cast<DWORD>(SERVICE_RUNNING));
    EXPECT_FALSE(Exists(kHelpFile));
    EXPECT_FALSE(Installed()) << TraceSince(from);
    EXPECT_EQ(TraceSince(from).find("record line kept out"), std::string::npos);
    ExpectOnlyPlainChanges(before, plain, "after the second removal");
    EXPECT_EQ(Install(), 0u);
    EXPECT_TRUE(Installed());
    EXPECT_TRUE(Exists(kHelpFile));
}

// An install after a removal ended while it had the spooler stopped starts
// the spooler first (one that cannot be started refuses the install, which
// changes nothing); then it and the next removal both end as finished, and
// nothing of the product is left, the help file beside the driver's files
// included.
TEST_F(RegistrySpoolerRun, AnInstallStartsTheSpoolerARemovalLeftStopped) {
    const std::string before = Listing();
    const std::set<std::string> plain = PlainRoundTrip(before);
    ASSERT_EQ(Install(), 0u);
    EXPECT_EQ(Uninstall({{"QM_KILL_AFTER_TRACE", "removal: the spooler is stopped"}}), 137u);
    ASSERT_EQ(Services_State("Spooler"), static_cast<DWORD>(SERVICE_STOPPED));

    SpoolerThatWillNotStart spooler;
    const std::string listing = Listing();
    size_t from = Trace(root_).size();
    EXPECT_EQ(Install(), 3u);
    EXPECT_NE(TraceSince(from).find("install refused: the spooler does not run"), std::string::npos);
    EXPECT_EQ(ListingChanges(listing, Listing()), "");

    spooler.Restore();
    from = Trace(root_).size();
    EXPECT_EQ(Install(), 0u) << TraceSince(from);
    EXPECT_EQ(Services_State("Spooler"), static_cast<DWORD>(SERVICE_RUNNING));
    EXPECT_EQ(TraceSince(from).find("install record line not taken"), std::string::npos) << TraceSince(from);
    EXPECT_EQ(Uninstall(), 0u) << TraceSince(from);
    EXPECT_FALSE(Exists(kHelpFile));
    EXPECT_FALSE(Installed());
    ExpectOnlyPlainChanges(before, plain, "after the install and the removal");
}

// The registry file refuses every save from the N-th of the install on:
// the install never ends as finished then, and one removal (the file
// writable again) leaves only what a plain round trip leaves.  N grows
// fourfold over the install's saves until one install no longer reaches it.
TEST_F(RegistrySpoolerRun, ARegistryThatCannotBeSavedNeverEndsAnInstallAsFinished) {
    const std::string before = Listing();
    const std::set<std::string> plain = PlainRoundTrip(before);
    int refusedRuns = 0;
    for (unsigned n = 1; n < 100000; n *= 4) {
        const std::string at = "registry saves refused from number " + std::to_string(n) + " on";
        const size_t from = Trace(root_).size();
        const char* rule = std::getenv("ZZ_RULE");
        const DWORD code = Install({{"QM_REGISTRY_SAVE_FAILS", rule ? std::string(rule) : std::to_string(n)}});
        const bool fired = TraceSince(from).find(kSeamFired) != std::string::npos;
        if (fired) {
            ++refusedRuns;
            EXPECT_NE(code, 0u) << at;
        } else {
            EXPECT_EQ(code, 0u) << at;
        }
        if (Installed()) {
            EXPECT_EQ(Uninstall(), 0u) << at << "\n" << TraceSince(from);
        }
        EXPECT_FALSE(Installed()) << at;
        ExpectOnlyPlainChanges(before, plain, at);
        if (!fired || HasFailure()) break;
    }
    EXPECT_GT(refusedRuns, 2);
}

// A driver's or a queue's value that cannot be saved fails the install:
// never a finished install with the value missing; what it placed goes with
// one removal.
TEST_F(RegistrySpoolerRun, ADriverOrQueueValueThatCannotBeSavedFailsTheInstall) {
    const std::string before = Listing();
    const std::set<std::string> plain = PlainRoundTrip(before);
    const std::string print = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\";
    const std::string name = "Vorna QM-L740P Series PCL6";
    ExpectEachRefusedValueFailsTheInstall(
        {print + "Environments\\Windows x64\\Drivers\\Version-3\\" + name + "|Dependent Files",
         print + "Environments\\Windows x64\\Drivers\\Version-3\\" + name + "|Version",
         print + "Printers\\" + name + "|Description"},
        before, plain);
}

// The values the install's last steps write -- each device's binding to its
// driver (the device's link and its driver key's values, one change), the
// device's reinstall mark cleared, the default printer, the version key --
// each refused in turn: the install never ends as finished, and one removal
// leaves only what a plain round trip leaves.
TEST_F(RegistrySpoolerRun, AValueOfTheInstallsLastStepsThatCannotBeSavedFailsTheInstall) {
    const std::string before = Listing();
    const std::set<std::string> plain = PlainRoundTrip(before);
    // The devices the install binds: those whose driver key came from a
    // published INF.
    ASSERT_EQ(Install(), 0u);
    const std::u16string enumKey = u"SYSTEM\\CurrentControlSet\\Enum", classKey = u"SYSTEM\\CurrentControlSet\\Control\\Class";
    auto subkeys = [](const std::u16string& key) {
        std::vector<std::u16string> names;
        HKEY k = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return names;
        WCHAR name[256];
        for (DWORD i = 0; RegEnumKeyW(k, i, name, 256) == ERROR_SUCCESS; ++i) names.push_back(name);
        RegCloseKey(k);
        return names;
    };
    auto text = [](const std::u16string& key, const char16_t* value) {
        HKEY k = nullptr;
        WCHAR buf[512] = {};
        DWORD cb = sizeof buf - 2;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return std::u16string();
        const bool ok = RegQueryValueExW(k, value, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &cb) == ERROR_SUCCESS;
        RegCloseKey(k);
        return ok ? std::u16string(buf) : std::u16string();
    };
    const std::string hklm = "HKEY_LOCAL_MACHINE\\";
    std::vector<std::string> rules;
    for (const std::u16string& e : subkeys(enumKey))
        for (const std::u16string& d : subkeys(enumKey + u"\\" + e))
            for (const std::u16string& i : subkeys(enumKey + u"\\" + e + u"\\" + d)) {
                const std::u16string device = enumKey + u"\\" + e + u"\\" + d + u"\\" + i;
                const std::u16string driver = text(device, u"Driver");
                if (driver.empty() || text(classKey + u"\\" + driver, u"InfPath").rfind(u"oem", 0) != 0) continue;
                if (rules.empty()) {
                    rules.push_back(hklm + Narrow(classKey + u"\\" + driver) + "|InfSection");
                    rules.push_back(hklm + Narrow(device) + "|ConfigFlags");
                }
                rules.push_back(hklm + Narrow(device) + "|Driver");
            }
    ASSERT_GT(rules.size(), 2u) << "no device bound";
    EXPECT_EQ(Uninstall(), 0u);
    rules.push_back("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows|Device");
    rules.push_back("HKEY_CURRENT_USER\\Software\\Kelmorra\\Vorna QM-L740P Series PCL6|CurrentVersion");
    ExpectEachRefusedValueFailsTheInstall(rules, before, plain);
}

// A value of the uninstall entry that cannot be written fails the install
// (never a finished install with half an entry); the uninstaller it leaves
// removes what it placed.
TEST_F(RegistrySpoolerRun, AnUninstallEntryValueThatCannotBeWrittenFailsTheInstall) {
    const std::string before = Listing();
    const std::set<std::string> plain = PlainRoundTrip(before);
    const size_t from = Trace(root_).size();
    const std::string value = "HKEY_LOCAL_MACHINE\\" + Narrow(kUninstallEntry) + "|DisplayVersion";
    EXPECT_NE(Install({{"QM_REGISTRY_SAVE_FAILS", value}}), 0u);
    const std::string trace = TraceSince(from);
    EXPECT_NE(trace.find(kSeamFired), std::string::npos);
    EXPECT_NE(trace.find("write value DisplayVersion"), std::string::npos) << trace;
    if (Installed()) {
        EXPECT_TRUE(KeyThere(kUninstallEntry));
        Uninstall();
    }
    EXPECT_FALSE(Installed());
    ExpectOnlyPlainChanges(before, plain, "after the failed install");
}

}  // namespace registry_spooler_run
