// Install and remove again: a machine with other makers' and other products'
// things on it, a full installation by the setup engine from the whole
// package, then a full removal by the installed uninstaller's sequence and
// its Finish.  The machine afterwards must equal the machine before except
// for the reviewed leftovers in tests/setup/golden/round-trip-<scenario>.txt
// ("+" lines the removal leaves, "-" lines it changed); everything that
// belongs to others is untouched, byte for byte.  QM_UPDATE_GOLDEN=1
// rewrites the listings.
#include "Install/engine/RegistryEntries.h"
#include "Install/wizard/UninstallFrame.h"
#include "round_trip_fixture.h"
#include "support/golden.h"


namespace {

constexpr char16_t kRecordFile[] = u"C:\\Windows\\System32\\Vorna\\QM-L740\\Uninst\\InstallRecord.txt";
constexpr char16_t kUninstaller[] = u"C:\\Windows\\System32\\Vorna\\QM-L740\\Uninst\\Uninst.exe";

// What each line of an install record names: its kind and its path or
// name, without the step word before it or the identity after its kind.
std::vector<std::pair<std::string, std::u16string>> RecordThings(const std::string& record) {
    std::vector<std::pair<std::string, std::u16string>> things;
    std::istringstream in(record);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        for (const char* step : {"making ", "deleting "})
            if (line.rfind(step, 0) == 0) line.erase(0, std::string(step).size());
        const size_t space = line.find(' ');
        if (space == std::string::npos) continue;
        std::string kind = line.substr(0, space);
        kind = kind.substr(0, kind.find('='));
        things.emplace_back(kind, Widen(line.substr(space + 1)));
    }
    return things;
}

bool MachineKey(HKEY root, const std::u16string& path) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
}

// Whether the machine holds the thing a record line names, looked for where
// Windows keeps such things.
bool Holds(const std::string& kind, const std::u16string& name) {
    const std::u16string print = u"SYSTEM\\CurrentControlSet\\Control\\Print\\";
    const std::u16string environment = Machine_Settings().is64Bit ? u"Windows x64" : u"Windows NT x86";
    if (kind == "file" || kind == "folder") return GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (kind == "oeminf") return GetFileAttributesW((u"C:\\Windows\\inf\\" + name).c_str()) != INVALID_FILE_ATTRIBUTES;
    if (kind == "key") return MachineKey(name.rfind(u"HKCU\\", 0) == 0 ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, name.substr(5));
    if (kind == "queue") return MachineKey(HKEY_LOCAL_MACHINE, print + u"Printers\\" + name);
    if (kind == "monitor") return MachineKey(HKEY_LOCAL_MACHINE, print + u"Monitors\\" + name);
    if (kind == "processor")
        return MachineKey(HKEY_LOCAL_MACHINE, print + u"Environments\\" + environment + u"\\Print Processors\\" + name);
    if (kind == "driver") {
        const size_t cut = name.find(u'\\');
        return MachineKey(HKEY_LOCAL_MACHINE, print + u"Environments\\" + name.substr(0, cut) + u"\\Drivers\\Version-3" +
                                                  name.substr(cut));
    }
    if (kind == "classkey") return MachineKey(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Class\\" + name);
    if (kind == "runvalue") {
        HKEY k = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, KEY_READ, &k))
            return false;
        const bool there = RegQueryValueExW(k, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
        RegCloseKey(k);
        return there;
    }
    ADD_FAILURE() << "a record line of an unknown kind: " << kind;
    return true;
}

class RoundTrip : public RoundTripBase, public ::testing::WithParamInterface<InstallScenario> {};

TEST_P(RoundTrip, RemovalLeavesOnlyTheReviewedLeftovers) {
    const InstallScenario& s = GetParam();
    ASSERT_NO_FATAL_FAILURE(UseSystem(s));
    MachineSettings& m = Machine_Settings();
    const std::string setupExe = m.exeName;
    PlaceDecoys();
    Clock_SetVirtual(true);
    const std::string before = Listing();

    // The installation, as the selection and network pages leave the frame.
    ASSERT_NO_FATAL_FAILURE(ChooseConnection(s));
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

    // What the record lists; a removal that succeeds leaves none of it.
    const auto listed = RecordThings(Read(kRecordFile));
    ASSERT_FALSE(listed.empty());

    // The removal, by the installed uninstaller with its own configuration.
    m.exeName = "C:\\Windows\\System32\\Vorna\\QM-L740\\Uninst\\Uninst.exe";
    ASSERT_TRUE(Exists(u"C:\\Windows\\System32\\Vorna\\QM-L740\\Uninst\\SetupCFG.xml"));
    {
        CDlg_UnistallMainManage frame(nullptr);
        ASSERT_FALSE(frame.m_vecModels.empty());
        frame.m_bRemoveAll = 1;
        CDlg_UinstallDoing page(&frame);
        EXPECT_EQ(page.RunUninstallSequence(), 1);
        // Finish: the uninstaller's folder with the record goes last.
        frame.RemoveLeftoverFolders();
        RemoveAsTheSelfDeleteBatchDoes();
    }
    m.exeName = setupExe;
    const std::string after = Listing();
    EXPECT_EQ(after.find(versionKey), std::string::npos);
    for (const auto& [kind, name] : listed) EXPECT_FALSE(Holds(kind, name)) << "the record listed it: " << kind << " " << Narrow(name);

    // Lines gone or added, in listing order.
    const std::string changes = ListingChanges(before, after);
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

// A queue of another maker's printer that a person set to use the product's
// print processor: the spooler refuses to delete a processor a queue uses,
// so the removal keeps it with its file, names the queue and why on its
// finished page, and ends with what stays; the rest of the product goes.
// Once the person gave the queue another processor, removing again takes
// the processor and its file too.
class RoundTripRemoval : public RoundTripBase {
protected:
    // The installed uninstaller's full removal; its result.
    int Remove(std::u16string* reason = nullptr) {
        MachineSettings& m = Machine_Settings();
        const std::string setupExe = m.exeName;
        m.exeName = Narrow(kUninstaller);
        int result = -1;
        {
            CDlg_UnistallMainManage frame(nullptr);
            frame.m_bRemoveAll = 1;
            CDlg_UinstallDoing page(&frame);
            result = page.RunUninstallSequence();
            if (reason) *reason = frame.m_strStaysReason;
            frame.RemoveLeftoverFolders();
            if (result == 1) RemoveAsTheSelfDeleteBatchDoes();
        }
        m.exeName = setupExe;
        return result;
    }
};

TEST_F(RoundTripRemoval, AQueueOfOthersOnThePrintProcessorKeepsItNamed) {
    const InstallScenario s{"win10-network-hnet", 10, 0, 1, INSTALL_MODE_NETWORK};
    ASSERT_NO_FATAL_FAILURE(UseSystem(s));
    PlaceDecoys();
    ASSERT_NO_FATAL_FAILURE(ChooseConnection(s));
    ASSERT_EQ(RunInstallSequence(page_), 1);
    const std::u16string processor = u"Vorna Print Processor", file = u"C:\\Windows\\System32\\spool\\prtprocs\\x64\\vornapp.dll";
    ASSERT_TRUE(Holds("processor", processor));
    ASSERT_TRUE(Holds("file", file));
    std::u16string queue = u"Front desk", port = u"LPT1:", driver = u"Acme Laser 5", pp = processor;
    PRINTER_INFO_2W pi{};
    pi.pPrinterName = queue.data();
    pi.pPortName = port.data();
    pi.pDriverName = driver.data();
    pi.pPrintProcessor = pp.data();
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    ASSERT_NE(h, nullptr) << GetLastError();
    ClosePrinter(h);

    std::u16string reason;
    EXPECT_EQ(Remove(&reason), 2);
    EXPECT_TRUE(Holds("processor", processor));
    EXPECT_TRUE(Holds("file", file));
    EXPECT_TRUE(Holds("queue", queue));
    EXPECT_FALSE(Holds("driver", u"Windows x64\\Vorna QM-L740P Series PCL6"));
    EXPECT_NE(reason.find(queue), std::u16string::npos) << Narrow(reason);
    const std::vector<std::u16string> holders = InstallRecord_DriverHolders();
    ASSERT_EQ(holders.size(), 1u);
    EXPECT_NE(holders[0].find(u"queue Front desk ("), std::u16string::npos) << Narrow(holders[0]);
    EXPECT_NE(holders[0].find(processor), std::u16string::npos) << Narrow(holders[0]);
    EXPECT_TRUE(Exists(kUninstaller));
    EXPECT_NE(Read(kRecordFile).find(" Vorna Print Processor\r\n"), std::string::npos);

    // The person's remedy: the queue prints through Windows' own processor.
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(queue.data(), &h, &all));
    DWORD needed = 0;
    GetPrinterW(h, 2, nullptr, 0, &needed);
    std::vector<BYTE> info(needed);
    ASSERT_TRUE(GetPrinterW(h, 2, info.data(), needed, &needed));
    std::u16string winprint = u"winprint";
    reinterpret_cast<PRINTER_INFO_2W*>(info.data())->pPrintProcessor = winprint.data();
    ASSERT_TRUE(SetPrinterW(h, 2, info.data(), 0)) << GetLastError();
    ClosePrinter(h);
    EXPECT_EQ(Remove(), 1);
    EXPECT_FALSE(Holds("processor", processor));
    EXPECT_FALSE(Holds("file", file));
    EXPECT_TRUE(Holds("queue", queue));
    EXPECT_FALSE(Exists(kUninstaller));
}

// A record an earlier setup program wrote lists the web-services device's
// INF copy, which the removal keeps on purpose: an install taking that
// record over leaves the line out, a removal reading it drops it; the copy
// stays, and the removal succeeds.
TEST_F(RoundTripRemoval, AnEarlierRecordsLineOfTheKeptPackagesCopyIsDropped) {
    const InstallScenario s{"win10-usb", 10, 0, 1, INSTALL_MODE_USB};
    ASSERT_NO_FATAL_FAILURE(UseSystem(s));
    ASSERT_NO_FATAL_FAILURE(ChooseConnection(s));
    ASSERT_EQ(RunInstallSequence(page_), 1);
    const std::u16string ews = u"C:\\Program Files\\Vorna\\QM-L740\\Driver\\QML740EWS.inf";
    std::string record = Read(kRecordFile), id;
    std::istringstream lines(record);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("file=", 0) == 0 && line.find(Narrow(ews)) != std::string::npos)
            id = line.substr(5, line.find(' ') - 5);
    ASSERT_FALSE(id.empty()) << record;
    std::u16string copy;
    for (int n = 0; n < 20 && copy.empty(); ++n) {
        const std::u16string name = u"oem" + Widen(std::to_string(n)) + u".inf";
        if (Exists(u"C:\\Windows\\inf\\" + name) && Read(u"C:\\Windows\\inf\\" + name) == Read(ews)) copy = name;
    }
    ASSERT_FALSE(copy.empty());
    const std::string line = "oeminf=" + id + " " + Narrow(copy) + "\r\n";
    EXPECT_EQ(record.find(" " + Narrow(copy) + "\r\n"), std::string::npos) << record;
    WriteFile(kRecordFile, record + line);
    // An install's record begun over it, and finished.
    ASSERT_TRUE(InstallRecord_Begin());
    ASSERT_TRUE(InstallRecord_Finish());
    record = Read(kRecordFile);
    EXPECT_EQ(record.find(" " + Narrow(copy) + "\r\n"), std::string::npos) << record;
    WriteFile(kRecordFile, record + line);
    EXPECT_EQ(Remove(), 1);
    EXPECT_TRUE(Exists(u"C:\\Windows\\inf\\" + copy));
    EXPECT_FALSE(Exists(kUninstaller));
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, RoundTrip,
    ::testing::Values(InstallScenario{"win10-usb", 10, 0, 1, INSTALL_MODE_USB},
                      InstallScenario{"win10-network-hnet", 10, 0, 1, INSTALL_MODE_NETWORK},
                      InstallScenario{"win10-network-package-monitor", 10, 0, 1, INSTALL_MODE_NETWORK, false, false, "2"},
                      InstallScenario{"vista-network", 6, 0, 1, INSTALL_MODE_NETWORK},
                      InstallScenario{"win10-32bit-setup-usb", 10, 0, 1, INSTALL_MODE_USB, false, true},
                      InstallScenario{"win7-multifunction-usb", 6, 1, 1, INSTALL_MODE_USB, true},
                      InstallScenario{"server2008r2-usb", 6, 1, 3, INSTALL_MODE_USB}),
    ScenarioTestName);

}  // namespace
