// The registry side of a full removal: key-tree deletion, the product,
// uninstall, Run, imaging-class and spooler entries, and the decoys beside
// them that belong to someone else.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Install/engine/RecordIdentity.h"
#include "Install/removal/RemovalFiles.h"
#include "setup_fixture.h"

namespace {

// Tests the registry removal routines against the simulated registry, driven by a document that
// lists two models, a fax, a scanner, the install folder pair, a monitor value and start-up
// processes. Fixture helpers take paths beginning with HKLM or HKCU and create, open or query keys
// through the ordinary registry calls. SetUp sets g_szMultiFuncType to "0", and TearDown restores
// it to empty. Tests seed the package's keys beside look-alikes, run one routine or the whole
// registration phase, and check what went and what stayed. Several tests mark an item as being
// deleted in the install record, then reload the record as a rerun would.
const char kKeysDoc[] = R"(<?xml version="1.0" encoding="utf-8"?>
<SERTUP_INFO>
  <MODEL><Model_Info type="3">QM-L740P</Model_Info><Model_Info type="1">QM-L740U</Model_Info></MODEL>
  <PriName>
    <PriModel ID="QM-L740P">Vorna QM-L740P Series PCL6</PriModel>
    <PriModel ID="QM-L740U">Vorna QM-L740U Series PCL6</PriModel>
  </PriName>
  <FaxName><FaxModel ID="QM-L740P">Vorna QM-L740P Fax</FaxModel></FaxName>
  <SCANNERMENT><Element ID="QM-L740P">Vorna QM-L740P Scanner</Element></SCANNERMENT>
  <CreateFolder>
    <Folder><Dir>\Vorna</Dir><Dir>\QM-L740</Dir></Folder>
    <monitorkey>VornaPushMonitor</monitorkey>
  </CreateFolder>
  <StartUp>
    <Process Param="-tray">\Vorna\QM-L740\Tools\StatusMon.exe</Process>
    <Process>\Vorna\QM-L740\Tools\NoParam.exe</Process>
    <Process Param="-scan">\Vorna\QM-L740\Tools\ScanMon.exe</Process>
  </StartUp>
</SERTUP_INFO>
)";

// Queue and fax names match the document's PriModel and FaxModel entries, so tests seed exactly
// the keys the removal derives from the document.
constexpr char16_t kQueueP[] = u"Vorna QM-L740P Series PCL6";
constexpr char16_t kQueueU[] = u"Vorna QM-L740U Series PCL6";
constexpr char16_t kFaxP[] = u"Vorna QM-L740P Fax";
// Class key path that the imaging-class tests append to each control set.
constexpr char16_t kImaging[] = u"\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";
// Run key, used under HKLM, that holds the start-up values.
constexpr char16_t kRun[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Each test starts from SetupTest's simulated machine with kKeysDoc loaded, the models marked not
// multifunction and a virtual clock.
class RemovalKeys : public SetupTest {
protected:
    void SetUp() override {
        SetupTest::SetUp();
        LoadDoc(kKeysDoc);
        // "0" marks the models as not multifunction unless a test sets "1"; the Wow6432Node and
        // imaging-class tests show the removal depending on it.
        wcscpy_s16(g_szMultiFuncType, 256, u"0");
        winsim::Clock_SetVirtual(true);  // the removal's pause for Plug and Play takes no real time
    }
    void TearDown() override {
        winsim::Registry_ClearFailures();
        wcscpy_s16(g_szMultiFuncType, 256, u"");
        SetupTest::TearDown();
    }
    // Splits at the first backslash: "HKCU\Software\X" gives HKEY_CURRENT_USER and rest
    // "Software\X". Any other prefix, HKLM included, maps to HKEY_LOCAL_MACHINE; with no
    // backslash, find gives npos, npos + 1 wraps to 0, and rest is the whole path.
    static HKEY Hive(const std::u16string& path, std::u16string& rest) {
        const size_t slash = path.find(u'\\');
        rest = path.substr(slash + 1);
        return path.substr(0, slash) == u"HKCU" ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    }
    // Makes "HKLM\..." or "HKCU\..." with an optional string value.
    static void Make(const std::u16string& path, const char16_t* value = nullptr, const char16_t* data = u"x") {
        std::u16string rest;
        HKEY hive = Hive(path, rest), key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(hive, rest.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
        // The size counts the terminator: the default data u"x" is written as (1 + 1) * 2 = 4
        // bytes.
        if (value)
            RegSetValueExW(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(data),
                           static_cast<DWORD>((std::char_traits<char16_t>::length(data) + 1) * sizeof(WCHAR)));
        RegCloseKey(key);
    }
    // A key exists when it opens for reading; its values play no part.
    static bool Exists(const std::u16string& path) {
        std::u16string rest;
        HKEY hive = Hive(path, rest), key = nullptr;
        if (RegOpenKeyExW(hive, rest.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
        RegCloseKey(key);
        return true;
    }
    // Null type, data and size pointers ask only whether the value is there.
    static bool HasValue(const std::u16string& path, const char16_t* value) {
        std::u16string rest;
        HKEY hive = Hive(path, rest), key = nullptr;
        if (RegOpenKeyExW(hive, rest.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
        const bool found = RegQueryValueExW(key, value, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
        RegCloseKey(key);
        return found;
    }
    // Two zeroed records carrying only the model names, which are what the removal reads from
    // them.
    static std::vector<ModelRecord> Models() {
        std::vector<ModelRecord> models(2);
        std::memset(models.data(), 0, models.size() * sizeof(ModelRecord));
        wcscpy_s16(models[0].szModel, 256, u"QM-L740P");
        wcscpy_s16(models[1].szModel, 256, u"QM-L740U");
        return models;
    }
    // Builds a tree three levels deep below top, with values on the leaves and on top itself, so a
    // test can tell an emptied key from a deleted one.
    static void ThreeLevels(const std::u16string& top) {
        Make(top + u"\\A\\B\\C", u"v");
        Make(top + u"\\A\\B2", u"v");
        Make(top + u"\\D");
        Make(top, u"kept");
    }
};

// DeleteKeyRecursive is given a writable 520-character buffer holding the path; it must return 1
// both for a deleted tree and for a missing key, and the buffer must hold the same text
// afterwards.
TEST_F(RemovalKeys, DeleteKeyRecursiveTakesThreeLevelsAndRestoresTheCallersPath) {
    ThreeLevels(u"HKLM\\Software\\Tree");
    Make(u"HKLM\\Software\\Tree2\\Keep");
    for (const char16_t* path : {u"Software\\Tree", u"Software\\Missing"}) {
        WCHAR buf[520] = {};
        // Copies the terminator too: length + 1 characters of two bytes each.
        std::memcpy(buf, path, (std::char_traits<char16_t>::length(path) + 1) * sizeof(WCHAR));
        EXPECT_EQ(DeleteKeyRecursive(HKEY_LOCAL_MACHINE, buf), 1) << winsim::Narrow(path);
        EXPECT_EQ(std::u16string(buf), path);
    }
    EXPECT_FALSE(Exists(u"HKLM\\Software\\Tree"));
    EXPECT_TRUE(Exists(u"HKLM\\Software\\Tree2\\Keep"));
}

// When a deep leaf cannot be deleted, the call returns 0, and the leaf, its ancestors and top's
// value stay, while the path text is still restored. An empty path also returns 0 and leaves
// Software in place.
TEST_F(RemovalKeys, DeleteKeyRecursiveStopsAtAnUndeletableSubkey) {
    ThreeLevels(u"HKLM\\Software\\Tree");
    // Failure injection names keys by the full root name, not the HKLM shorthand.
    winsim::Registry_InjectFailure(winsim::RegistryOp::Delete, u"HKEY_LOCAL_MACHINE\\Software\\Tree\\A\\B\\C");
    WCHAR buf[520] = u"Software\\Tree";
    EXPECT_EQ(DeleteKeyRecursive(HKEY_LOCAL_MACHINE, buf), 0);
    EXPECT_EQ(std::u16string(buf), u"Software\\Tree");
    // The keys above the one that stayed, and the key itself, stay.
    EXPECT_TRUE(Exists(u"HKLM\\Software\\Tree\\A\\B\\C"));
    EXPECT_TRUE(HasValue(u"HKLM\\Software\\Tree", u"kept"));
    WCHAR empty[520] = u"";
    EXPECT_EQ(DeleteKeyRecursive(HKEY_LOCAL_MACHINE, empty), 0);
    EXPECT_TRUE(Exists(u"HKLM\\Software"));
}

// DeleteRegistryTree removes every subkey but keeps the key itself and its values; with an
// undeletable leaf it must still return, and that leaf stays.
TEST_F(RemovalKeys, DeleteRegistryTreeEmptiesTheKeyAndEndsAtAnUndeletableSubkey) {
    ThreeLevels(u"HKLM\\Software\\Tree");
    DeleteRegistryTree(HKEY_LOCAL_MACHINE, u"Software\\Tree");
    EXPECT_TRUE(Exists(u"HKLM\\Software\\Tree"));
    EXPECT_TRUE(HasValue(u"HKLM\\Software\\Tree", u"kept"));
    for (const char16_t* gone : {u"HKLM\\Software\\Tree\\A", u"HKLM\\Software\\Tree\\D"}) EXPECT_FALSE(Exists(gone));

    ThreeLevels(u"HKLM\\Software\\Tree");
    winsim::Registry_InjectFailure(winsim::RegistryOp::Delete, u"HKEY_LOCAL_MACHINE\\Software\\Tree\\A\\B\\C");
    DeleteRegistryTree(HKEY_LOCAL_MACHINE, u"Software\\Tree");  // returns: no endless retry
    EXPECT_TRUE(Exists(u"HKLM\\Software\\Tree\\A\\B\\C"));
    // A missing key is passed only to show the call returns.
    DeleteRegistryTree(HKEY_LOCAL_MACHINE, u"Software\\Missing");
}

// The whole registration phase for both models: product keys, Uninstall entries, per-user settings
// and a device re-scan, beside keys of another product laid out the same way.
TEST_F(RemovalKeys, RegistrationPhaseRemovesThePackagesKeysAndLeavesTheDecoys) {
    const std::u16string sw = u"HKLM\\Software\\";
    for (const char16_t* name : {kQueueP, kQueueU, kFaxP}) {
        // Each product key gets the three subkeys and four values the phase is expected to take,
        // plus a copy in the 32-bit view that must outlive it here.
        for (const char16_t* part : {u"Printer", u"Scanner", u"Scantool"}) Make(sw + name + u"\\" + part);
        for (const char16_t* value : {u"Printer", u"Scanner", u"Scantool", u"Language"}) Make(sw + name, value);
        Make(u"HKLM\\SOFTWARE\\Wow6432Node\\" + std::u16string(name), u"Language");
    }
    const std::u16string uninstall = u"HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
    // Uninstall entries are keyed by model name; only the two models listed go.
    for (const char16_t* m : {u"QM-L740P", u"QM-L740U", u"Other Product"}) Make(uninstall + m, u"DisplayName");
    Make(u"HKCU\\Software\\Kelmorra\\QM-L740P", u"Version");
    Make(u"HKCU\\Software\\Kelmorra\\Another Model", u"Version");
    // A per-user key named like the install folder's first step, expected to go.
    Make(u"HKCU\\Software\\Vorna", u"Setting");
    // Another product's keys with the same layout.
    Make(u"HKLM\\Software\\Other Printer\\Printer");
    Make(u"HKLM\\Software\\Other Printer", u"Printer");
    winsim::Clock_SetVirtual(true);
    const ULONGLONG start = GetTickCount64();
    winsim::Device_ClearCalls();

    WCHAR programs[512] = {};
    RemoveProductRegistrationOf(Models(), programs);

    for (const char16_t* name : {kQueueP, kQueueU, kFaxP}) {
        EXPECT_FALSE(Exists(sw + name)) << winsim::Narrow(name);
        // Not a multifunction model: the 32-bit view's copies stay.
        EXPECT_TRUE(Exists(u"HKLM\\SOFTWARE\\Wow6432Node\\" + std::u16string(name)));
    }
    EXPECT_FALSE(Exists(uninstall + u"QM-L740P"));
    EXPECT_FALSE(Exists(uninstall + u"QM-L740U"));
    EXPECT_TRUE(Exists(uninstall + u"Other Product"));
    EXPECT_FALSE(Exists(u"HKCU\\Software\\Kelmorra\\QM-L740P"));
    EXPECT_TRUE(Exists(u"HKCU\\Software\\Kelmorra\\Another Model"));
    EXPECT_FALSE(Exists(u"HKCU\\Software\\Vorna"));
    EXPECT_TRUE(Exists(u"HKLM\\Software\\Other Printer\\Printer"));
    EXPECT_TRUE(HasValue(u"HKLM\\Software\\Other Printer", u"Printer"));
    // Windows looks at its devices again; the phase waits for it.
    const auto calls = winsim::Device_Calls();
    // Exactly two device calls, locate then re-enumerate, and exactly 3000 ms of virtual time
    // during the phase.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].call, "CM_Locate_DevNodeW");
    EXPECT_EQ(calls[1].call, "CM_Reenumerate_DevNode");
    EXPECT_EQ(GetTickCount64() - start, 3000u);
    // The all-users Programs folder found on the way.
    EXPECT_EQ(std::u16string(programs), winsim::KnownFolder_CommonPrograms());
}

// DeleteProductKeys returns 0 yet leaves a key whose Printer subkey has a child of its own.
// DeleteSoftwarePrinterKey then returns 3 while still taking the Scanner and Scantool subkeys and
// the Scanner value.
TEST_F(RemovalKeys, ProductKeyWithANestedPrinterKeyStaysWhileItsScannerPartsGo) {
    const std::u16string key = u"HKLM\\Software\\" + std::u16string(kQueueP);
    Make(key + u"\\Printer\\Nested");
    Make(key + u"\\Scanner");
    Make(key + u"\\Scantool");
    Make(key, u"Scanner");
    EXPECT_EQ(DeleteProductKeys(kQueueP), 0);
    EXPECT_EQ(DeleteSoftwarePrinterKey(kQueueP), 3);
    EXPECT_TRUE(Exists(key + u"\\Printer\\Nested"));
    EXPECT_FALSE(Exists(key + u"\\Scanner"));
    EXPECT_FALSE(Exists(key + u"\\Scantool"));
    EXPECT_FALSE(HasValue(key, u"Scanner"));
}

// With g_szMultiFuncType "1", the product key's copy under Wow6432Node goes, and another product's
// copy beside it stays.
TEST_F(RemovalKeys, MultifunctionModelOn64BitWindowsLosesItsWow6432NodeCopy) {
    wcscpy_s16(g_szMultiFuncType, 256, u"1");
    Make(u"HKLM\\SOFTWARE\\Wow6432Node\\" + std::u16string(kQueueP), u"Language");
    Make(u"HKLM\\SOFTWARE\\Wow6432Node\\Other Printer", u"Language");
    Make(u"HKLM\\Software\\" + std::u16string(kQueueP), u"Language");
    EXPECT_EQ(DeleteProductKeys(kQueueP), 0);
    EXPECT_FALSE(Exists(u"HKLM\\SOFTWARE\\Wow6432Node\\" + std::u16string(kQueueP)));
    EXPECT_TRUE(Exists(u"HKLM\\SOFTWARE\\Wow6432Node\\Other Printer"));
}

// An empty name, a name with a trailing or leading backslash, and a 200-character name are not one
// key name: both deleters return 3 and nothing goes, in HKLM or in HKCU.
TEST_F(RemovalKeys, NamesThatAreNotOneKeyNameDeleteNothing) {
    Make(u"HKLM\\Software\\Leaf");
    Make(u"HKCU\\Software\\Kelmorra");
    // A key of this name exists, so its survival shows the name was refused rather than not found.
    const std::u16string tooLong(200, u'N');
    Make(u"HKLM\\Software\\" + tooLong);
    for (const std::u16string& name : {std::u16string(), std::u16string(u"Leaf\\"), std::u16string(u"\\Leaf"), tooLong}) {
        EXPECT_EQ(DeleteProductKeys(name.c_str()), 3);
        EXPECT_EQ(DeleteSoftwarePrinterKey(name.c_str()), 3);
        DeleteUpdateToolKey(name.c_str());
    }
    EXPECT_TRUE(Exists(u"HKLM\\Software\\Leaf"));
    EXPECT_TRUE(Exists(u"HKLM\\Software\\" + tooLong));
    EXPECT_TRUE(Exists(u"HKCU\\Software\\Kelmorra"));

    // An empty model: neither the Uninstall key nor the update tool's key goes.
    Make(u"HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Only");
    // One zeroed record, so its model name is empty.
    std::vector<ModelRecord> models(1);
    std::memset(models.data(), 0, sizeof(ModelRecord));
    WCHAR programs[512] = {};
    RemoveProductRegistrationOf(models, programs);
    EXPECT_TRUE(Exists(u"HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Only"));
    EXPECT_TRUE(Exists(u"HKCU\\Software\\Kelmorra"));
}

// Run values named by the document's monitorkey and by the Param attributes of its StartUp
// processes go; another product's value stays.
TEST_F(RemovalKeys, RunValuesOfThePackageGoAndAnotherProductsStays) {
    for (const char16_t* v : {u"VornaPushMonitor", u"-tray", u"-scan", u"OtherProductTray"}) Make(u"HKLM\\" + std::u16string(kRun), v);
    EXPECT_EQ(DeleteMonitorRunValue(), 0);
    DeleteStartUpRunValues();
    for (const char16_t* v : {u"VornaPushMonitor", u"-tray", u"-scan"}) EXPECT_FALSE(HasValue(u"HKLM\\" + std::u16string(kRun), v));
    EXPECT_TRUE(HasValue(u"HKLM\\" + std::u16string(kRun), u"OtherProductTray"));
}

// A queue and a start-up value the record lists done, with what the install
// gave them (a USB port, a command), that a person changed since (another
// port, another command): the removal marks each as being deleted with what
// it shows as its deleting call finds it.  A removal ended right after such
// a mark, before the call, leaves the thing proven the product's: the
// removal run again takes it, and keeps and names nothing as another
// program's.
TEST_F(RemovalKeys, AMarkCarriesWhatTheThingShowsWhenTheDeletingCallFindsIt) {
    // The queue's Port now reads LPT1: where the recorded identity was made with USB001, and the
    // Run command has gained an argument since its identity was recorded, so neither matches the
    // record's line.
    const std::u16string queue = u"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\" + std::u16string(kQueueP);
    Make(queue, u"Printer Driver", kQueueP);
    Make(queue, u"Port", u"LPT1:");
    Make(u"HKLM\\" + std::u16string(kRun), u"VornaPushMonitor", u"C:\\Tools\\PushMon.exe -later");
    const std::string record =
        "queue=" + winsim::Narrow(record::QueueIdentity(kQueueP, u"USB001")) + " " + winsim::Narrow(kQueueP) + "\r\n" +
        "runvalue=" + winsim::Narrow(record::RunValueIdentity(u"C:\\Tools\\PushMon.exe")) + " VornaPushMonitor\r\n";
    // Each kind starts from a freshly written and loaded record, so one round's mark cannot affect
    // the other.
    const std::pair<const char16_t*, const char16_t*> things[] = {{u"queue", kQueueP}, {u"runvalue", u"VornaPushMonitor"}};
    for (const auto& [kind, name] : things) {
        WriteFile(GetProgramFolder() + kInstallRecordName, record);
        InstallRecord_Reset();
        InstallRecord_Load();
        ASSERT_TRUE(InstallRecord_Present());
        // The mark is written with what the item shows at this moment, the changed port or command
        // included.
        ASSERT_TRUE(InstallRecord_Deleting(kind, name)) << winsim::Narrow(kind);
        // Ended here: the record is read again by the next removal.
        InstallRecord_Reset();
        InstallRecord_Load();
        ASSERT_TRUE(InstallRecord_Present());
        // After the reload, the mark alone must prove the item the product's, with no item kept as
        // belonging to another program.
        EXPECT_TRUE(InstallRecord_OwnsNamed(kind, name)) << winsim::Narrow(kind);
        for (const std::u16string& kept : InstallRecord_KeptItems()) ADD_FAILURE() << "kept: " << winsim::Narrow(kept);
    }
    // A rerun now takes the Run value although it changed after the install.
    DeleteStartUpRunValues();
    EXPECT_EQ(DeleteMonitorRunValue(), 0);
    EXPECT_FALSE(HasValue(u"HKLM\\" + std::u16string(kRun), u"VornaPushMonitor"));
}

// A product key the record lists done, marked as being deleted as the
// deleting call finds it: the mark carries the tree's identity only when
// the tree was read whole (every value and subkey, at most 256 keys, the key
// itself counted, at any depth); else it carries none.  A removal ended
// right after the mark is run again: a mark with the identity proves the
// key unchanged since, one without proves nothing and the key stays.
TEST_F(RemovalKeys, AKeysMarkCarriesItsTreeOnlyWhenReadWhole) {
    // name.substr(5) drops "HKLM\" for the raw registry calls; hive spells out the root as failure
    // injection expects it.
    const std::u16string name = u"HKLM\\Software\\" + std::u16string(kQueueP), hive = u"HKEY_LOCAL_MACHINE\\Software\\";
    // Makes count subkeys named K0 to K(count - 1) below the given key.
    auto subkeys = [&](const std::u16string& below, int count) {
        for (int i = 0; i < count; ++i) Make(below + u"\\K" + winsim::Widen(std::to_string(i)));
    };
    // Counting the key itself: 255 subkeys make 256 keys and a whole read, while 256 make 257. The
    // third case adds A with 255 keys under it, 1 + 1 + 255 = 257 at depth two, and the fourth has
    // 3 subkeys, one of which cannot be opened.
    const struct {
        const char* tree;
        std::function<void()> make;  // beside the key's one value
        bool whole;
    } cases[] = {
        {"256 keys", [&] { subkeys(name, 255); }, true},
        {"257 keys", [&] { subkeys(name, 256); }, false},
        {"257 keys, most a level down", [&] { subkeys(name + u"\\A", 255); }, false},
        {"a subkey that cannot be opened",
         [&] {
             subkeys(name, 3);
             winsim::Registry_InjectFailure(winsim::RegistryOp::Open, hive + kQueueP + u"\\K1");
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tree);
        Make(name, u"Language", u"English");
        c.make();
        // The record lists only the key, as done by the install.
        WriteFile(GetProgramFolder() + kInstallRecordName, "key " + winsim::Narrow(name) + "\r\n");
        InstallRecord_Reset();
        InstallRecord_Load();
        ASSERT_TRUE(InstallRecord_Present());
        ASSERT_TRUE(InstallRecord_DeletingKey(name));
        // The record as it stands on disk after the mark.
        const std::string record = ReadHostFile(Host(GetProgramFolder() + kInstallRecordName));
        if (c.whole) {
            // 256 entries: the key's value and its 255 subkeys.
            EXPECT_EQ(record.rfind("deleting key=256:", 0), 0u) << record;
        } else {
            // Without a whole read, the mark is the plain line with no identity.
            EXPECT_EQ(record, "deleting key " + winsim::Narrow(name) + "\r\n");
        }
        // Ended here: the record is read again by the next removal.
        InstallRecord_Reset();
        InstallRecord_Load();
        // Only a mark carrying the identity proves the key the product's after the rerun.
        EXPECT_EQ(InstallRecord_Owns(name), c.whole);
        // Failures are cleared first, so the cleanup's tree delete is not refused and the next
        // case builds its tree from nothing.
        winsim::Registry_ClearFailures();
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, name.substr(5).c_str());
    }
}

// A product key marked as being deleted with its tree's identity, then
// changed before a removal ended there ran again: a value of the same name
// and type whose data is as long but other, or of other type with the same
// bytes, in the key or a subkey, is not the product's tree: the key is not
// proven the product's.
TEST_F(RemovalKeys, AKeyWithTheProductsValueNamesButOtherDataIsNotTheProducts) {
    const std::u16string name = u"HKLM\\Software\\" + std::u16string(kQueueP);
    // Writes a Language value of the given type with the terminator counted: u"Japanese",
    // u"Français" and u"Francais" are each (8 + 1) * 2 = 18 bytes, so the changed data is exactly
    // as long.
    auto set = [&](const std::u16string& key, DWORD type, const std::u16string& text) {
        std::u16string rest;
        HKEY hive = Hive(key, rest), k = nullptr;
        ASSERT_EQ(RegCreateKeyExW(hive, rest.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(k, u"Language", 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                                 static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR))),
                  ERROR_SUCCESS);
        RegCloseKey(k);
    };
    // Each change keeps the value's name; a null make leaves the tree as marked, the only case
    // that is still owned.
    const struct {
        const char* change;
        std::function<void()> make;  // nullptr: the key stays as it was marked
    } cases[] = {
        {"none", nullptr},
        {"other data, as long", [&] { set(name, REG_SZ, u"Français"); }},
        {"other type, the same data", [&] { set(name, REG_EXPAND_SZ, u"Japanese"); }},
        {"other data in a subkey", [&] { set(name + u"\\Sub", REG_SZ, u"Francais"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        set(name, REG_SZ, u"Japanese");
        set(name + u"\\Sub", REG_SZ, u"Japanese");
        WriteFile(GetProgramFolder() + kInstallRecordName, "key " + winsim::Narrow(name) + "\r\n");
        InstallRecord_Reset();
        InstallRecord_Load();
        ASSERT_TRUE(InstallRecord_Present());
        ASSERT_TRUE(InstallRecord_DeletingKey(name));
        // The mark must carry an identity, so the record starts with "deleting key=" before any
        // change is made.
        ASSERT_EQ(ReadHostFile(Host(GetProgramFolder() + kInstallRecordName)).rfind("deleting key=", 0), 0u);
        if (c.make) c.make();
        InstallRecord_Reset();
        InstallRecord_Load();
        EXPECT_EQ(InstallRecord_Owns(name), c.make == nullptr);
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, name.substr(5).c_str());
    }
}

// DeleteWow6432Keys returns 0 and removes only the second-level key when the folder steps are
// exactly two plain names. One step, the root, '..', a step with a further separator, or no steps
// all return 3 and delete nothing, and the parent and its other child stay in every case.
TEST_F(RemovalKeys, Wow6432KeysNeedTwoPlainSteps) {
    struct Case {
        const char* dirs;
        bool deleted;
    } cases[] = {
        {R"(<Dir>\Vorna</Dir><Dir>\QM-L740</Dir>)", true},
        {R"(<Dir>\Vorna</Dir>)", false},
        {R"(<Dir>\Vorna</Dir><Dir>\</Dir>)", false},
        {R"(<Dir>\Vorna</Dir><Dir>\..</Dir>)", false},
        {R"(<Dir>\Vorna</Dir><Dir>\QM-L740\Sub</Dir>)", false},
        {"", false},
    };
    for (const Case& c : cases) {
        Make(u"HKLM\\SOFTWARE\\Wow6432Node\\Vorna\\QM-L740", u"v");
        Make(u"HKLM\\SOFTWARE\\Wow6432Node\\Vorna\\Other", u"v");
        LoadDoc(std::string("<SERTUP_INFO><CreateFolder><Folder>") + c.dirs + "</Folder></CreateFolder></SERTUP_INFO>");
        EXPECT_EQ(DeleteWow6432Keys(u"SOFTWARE\\Wow6432Node"), c.deleted ? 0 : 3) << c.dirs;
        EXPECT_EQ(Exists(u"HKLM\\SOFTWARE\\Wow6432Node\\Vorna\\QM-L740"), !c.deleted) << c.dirs;
        EXPECT_TRUE(Exists(u"HKLM\\SOFTWARE\\Wow6432Node\\Vorna\\Other")) << c.dirs;
        EXPECT_TRUE(Exists(u"HKLM\\SOFTWARE\\Wow6432Node\\Vorna")) << c.dirs;
    }
}

// With the models multifunction, class subkeys whose DriverDesc equals the document's scanner name
// exactly go from every control set, deep trees included; a lower-case copy and another scanner
// stay.
TEST_F(RemovalKeys, ImagingClassKeysOfTheScannerGoInEveryControlSet) {
    wcscpy_s16(g_szMultiFuncType, 256, u"1");
    for (const char16_t* set : {u"ControlSet001", u"ControlSet002", u"CurrentControlSet"}) {
        const std::u16string cls = u"HKLM\\SYSTEM\\" + std::u16string(set) + kImaging + u"\\";
        Make(cls + u"0000\\Parameters\\Deep", u"x");
        Make(cls + u"0000", u"DriverDesc", u"Vorna QM-L740P Scanner");
        Make(cls + u"0001", u"DriverDesc", u"Vorna QM-L740P Scanner");
        Make(cls + u"0002", u"DriverDesc", u"vorna qm-l740p scanner");
        Make(cls + u"0003", u"DriverDesc", u"Another Scanner");
    }
    WCHAR programs[512] = {};
    RemoveProductRegistrationOf(Models(), programs);
    for (const char16_t* set : {u"ControlSet001", u"ControlSet002", u"CurrentControlSet"}) {
        const std::u16string cls = u"HKLM\\SYSTEM\\" + std::u16string(set) + kImaging + u"\\";
        EXPECT_FALSE(Exists(cls + u"0000")) << winsim::Narrow(set);
        EXPECT_FALSE(Exists(cls + u"0001")) << winsim::Narrow(set);
        EXPECT_TRUE(Exists(cls + u"0002")) << winsim::Narrow(set);
        EXPECT_TRUE(Exists(cls + u"0003")) << winsim::Narrow(set);
    }
}

// With g_szMultiFuncType left at "0", the same class key stays.
TEST_F(RemovalKeys, ImagingClassKeysStayForAModelThatIsNotMultifunction) {
    const std::u16string cls = u"HKLM\\SYSTEM\\ControlSet001" + std::u16string(kImaging) + u"\\0000";
    Make(cls, u"DriverDesc", u"Vorna QM-L740P Scanner");
    WCHAR programs[512] = {};
    RemoveProductRegistrationOf(Models(), programs);
    EXPECT_TRUE(Exists(cls));
}

// Queue and driver keys go only when their name or their Printer Driver value is the package's; a
// queue whose name merely contains the model text stays with its driver.
TEST_F(RemovalKeys, SpoolerKeysGoOnlyWhenTheyBelongToThePackage) {
    const std::u16string printers = u"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\";
    const std::u16string drivers =
        u"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows x64\\Drivers\\Version-3\\";
    // Two neighbouring queues of the package, one with a tree below it.
    Make(printers + kQueueP + u"\\PrinterDriverData\\Deep", u"x");
    Make(printers + kQueueP, u"Printer Driver", kQueueP);
    // A suffixed queue is still expected to go, since its Printer Driver value is the package's
    // driver name.
    Make(printers + kQueueP + u" (Copy 1)", u"Printer Driver", kQueueP);
    Make(printers + kFaxP, u"Printer Driver", kFaxP);
    // Another maker's queue whose name holds the model text, with its driver.
    Make(printers + u"Acme QM-L740P Clone", u"Printer Driver", u"Acme QM-L740P Driver");
    Make(drivers + kQueueP, u"Driver", u"QM-L740dr.dll");
    Make(drivers + kFaxP, u"Driver", u"fax.dll");
    Make(drivers + u"Acme QM-L740P Driver", u"Driver", u"acme.dll");
    Make(drivers + kQueueU + u"\\Sub");

    // Both calls take the model list; the names they remove come from the document's PriModel and
    // FaxModel entries.
    DeletePrinterRegistryKeys(Models());
    DeleteDriverRegistryKeys(Models());

    for (const std::u16string& gone : {printers + kQueueP, printers + kQueueP + u" (Copy 1)", printers + kFaxP,
                                       drivers + kQueueP, drivers + kFaxP})
        EXPECT_FALSE(Exists(gone)) << winsim::Narrow(gone);
    EXPECT_TRUE(Exists(printers + u"Acme QM-L740P Clone"));
    EXPECT_TRUE(Exists(drivers + u"Acme QM-L740P Driver"));
    EXPECT_TRUE(Exists(drivers + kQueueU + u"\\Sub"));  // a driver key with subkeys stays
}

// DeletePrinterClassKeys matches DriverDesc against the model names, case included: the two exact
// names go, while the lower-case name, another printer and a key without DriverDesc stay, and the
// call returns 0.
TEST_F(RemovalKeys, PrinterClassKeysWhoseDescriptionIsAModelNameGo) {
    const std::u16string cls = u"HKLM\\System\\CurrentControlSet\\Control\\Class\\{4D36E979-E325-11CE-BFC1-08002BE10318}\\";
    Make(cls + u"0000", u"DriverDesc", u"QM-L740P");
    Make(cls + u"0001", u"DriverDesc", u"QM-L740U");
    Make(cls + u"0002", u"DriverDesc", u"qm-l740p");
    Make(cls + u"0003", u"DriverDesc", u"Acme Printer");
    Make(cls + u"0004");
    EXPECT_EQ(DeletePrinterClassKeys(), 0);
    EXPECT_FALSE(Exists(cls + u"0000"));
    EXPECT_FALSE(Exists(cls + u"0001"));
    for (const char16_t* kept : {u"0002", u"0003", u"0004"}) EXPECT_TRUE(Exists(cls + kept));
}

}  // namespace
