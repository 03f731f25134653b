// The product keys, uninstall entry, Run values and version key.
#include <string>
#include <vector>

#include "Install/engine/InstallFailure.h"
#include "Install/engine/RegistryEntries.h"
#include "setup_fixture.h"

namespace {

const char kDoc[] = R"(<?xml version="1.0" encoding="utf-8"?>
<SERTUP_INFO>
  <MODEL><Model_Info type="3">QM-L740P</Model_Info></MODEL>
  <manufacturer>
    <Company>Kelmorra</Company>
    <DrvPackageVer>1.0.2.15</DrvPackageVer>
    <URL>http://support.example.invalid/qm-l740</URL>
  </manufacturer>
  <KEYTYPE>
    <Typename ID="Vorna QM-L740P Series PCL6">PCL6</Typename>
    <Typename ID="Vorna QM-L740P Fax">FAX</Typename>
  </KEYTYPE>
  <CreateFolder>
    <Folder><Dir>\Vorna</Dir><Dir>\QM-L740</Dir></Folder>
    <uisname>Uninst</uisname>
    <uisexe>%Systembit%\Uninst.exe</uisexe>
    <iconname>\Vorna\QM-L740\Uninst\uninst.ico</iconname>
  </CreateFolder>
</SERTUP_INFO>
)";

// These names match Typename IDs in kDoc, so their product keys get Type PCL6 and FAX.
constexpr char16_t kQueue[] = u"Vorna QM-L740P Series PCL6";
constexpr char16_t kFax[] = u"Vorna QM-L740P Fax";
constexpr char16_t kUninstall[] = u"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QM-L740P";

using Values = std::vector<std::pair<std::u16string, std::u16string>>;
// An absent key reads as this one-pair sentinel, so tests can tell it apart from a key that exists
// with no values, which reads as an empty Values.
const Values kMissing = {{u"<missing>", u""}};

class RegistryEntries : public SetupTest {
protected:
    void SetUp() override {
        SetupTest::SetUp();
        // Each test starts from kDoc; WithoutUninstallerOrIconOrVersion loads a second document
        // over it.
        LoadDoc(kDoc);
    }
    void TearDown() override {
        // Injected failures are cleared here so that none carries into the next test.
        winsim::Registry_ClearFailures();
        SetupTest::TearDown();
    }
    // The values of a key in their order, or nullopt-like {"<missing>"} when absent.
    static Values Read(const std::u16string& fullPath) {
        // Read splits the path at its first backslash and takes any root other than
        // HKEY_CURRENT_USER as HKLM; for example, "HKEY_LOCAL_MACHINE\\Software\\X" opens
        // "Software\\X" under HKEY_LOCAL_MACHINE.
        const size_t slash = fullPath.find(u'\\');
        const std::u16string root = fullPath.substr(0, slash);
        HKEY hive = root == u"HKEY_CURRENT_USER" ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
        HKEY key = nullptr;
        if (RegOpenKeyExW(hive, fullPath.substr(slash + 1).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return kMissing;
        Values out;
        // Values are read by index until RegEnumValueW fails, which ends the loop once no value is
        // left; cch and cb are reset on each pass because the call overwrites them with the
        // lengths it read.
        for (DWORD i = 0;; ++i) {
            WCHAR name[256], data[1024] = {};
            DWORD cch = 256, cb = sizeof data, type = 0;
            if (RegEnumValueW(key, i, name, &cch, nullptr, &type, reinterpret_cast<BYTE*>(data), &cb) != ERROR_SUCCESS)
                break;
            // Every value the code under test writes is expected to be a string value.
            EXPECT_EQ(type, static_cast<DWORD>(REG_SZ)) << winsim::Narrow(name);
            out.emplace_back(name, data);
        }
        RegCloseKey(key);
        return out;
    }
    // Unlike Read, this takes a path below HKEY_LOCAL_MACHINE without the hive name.
    static bool KeyExists(const std::u16string& subPath) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, subPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
        RegCloseKey(key);
        return true;
    }
    // These are the expected values in write order: address and type vary, and the three folder
    // values are "C:\\Program Files" in every case.
    static Values ProductValues(const std::u16string& address, const std::u16string& type) {
        return {{u"Language", u"English"},          {u"Suffix", u"ENU"},   {u"IP", address},
                {u"IP TIME", u"123456"},            {u"Printer", u"C:\\Program Files"},
                {u"Scanner", u"C:\\Program Files"}, {u"Scantool", u"C:\\Program Files"}, {u"Type", type}};
    }
};

TEST_F(RegistryEntries, ProductKeysOfPrinterAndFaxWithTheirOwnType) {
    WriteProductKey(kQueue, u"English", u"ENU", u"192.168.1.20", u"123456");
    WriteProductKey(kFax, u"English", u"ENU", u"", u"123456");  // USB: no address
    // This queue has no Typename in kDoc, so its Type value is written empty rather than left out.
    WriteProductKey(u"Unknown Queue", u"English", u"ENU", u"", u"123456");

    EXPECT_EQ(Read(u"HKEY_LOCAL_MACHINE\\Software\\" + std::u16string(kQueue)), ProductValues(u"192.168.1.20", u"PCL6"));
    EXPECT_EQ(Read(u"HKEY_LOCAL_MACHINE\\Software\\" + std::u16string(kFax)), ProductValues(u"", u"FAX"));
    EXPECT_EQ(Read(u"HKEY_LOCAL_MACHINE\\Software\\Unknown Queue"), ProductValues(u"", u""));
    for (const char16_t* sub : {u"\\Printer", u"\\Scanner", u"\\Scantool"}) {
        EXPECT_TRUE(KeyExists(u"Software\\" + std::u16string(kQueue) + sub));
        // The Printer, Scanner and Scantool subkeys exist but hold no values, so they read as
        // empty Values, not as kMissing.
        EXPECT_EQ(Read(u"HKEY_LOCAL_MACHINE\\Software\\" + std::u16string(kQueue) + sub), Values{});
    }
    // The 32-bit view holds the language only.
    EXPECT_EQ(Read(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\" + std::u16string(kQueue)),
              (Values{{u"Language", u"English"}, {u"Suffix", u"ENU"}}));
}

class RegistryEntries32 : public RegistryEntries {
protected:
    // These fields are set before the base SetUp so they are in place when it runs.
    void SetUp() override {
        settings_.is64Bit = false;
        settings_.processorArchitecture = 0;  // x86
        RegistryEntries::SetUp();
    }
};

TEST_F(RegistryEntries32, No32BitViewKeyOn32BitWindows) {
    WriteProductKey(kQueue, u"English", u"ENU", u"", u"1");
    EXPECT_TRUE(KeyExists(u"Software\\" + std::u16string(kQueue)));
    EXPECT_FALSE(KeyExists(u"SOFTWARE\\Wow6432Node\\" + std::u16string(kQueue)));
}

TEST_F(RegistryEntries, AFailureAtEachWriteKeepsExactlyTheEarlierEntries) {
    const std::u16string key = u"HKEY_LOCAL_MACHINE\\Software\\" + std::u16string(kQueue);
    const std::u16string wow = u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\" + std::u16string(kQueue);
    const Values all = ProductValues(u"10.0.0.1", u"PCL6");
    // Each registry call of the operation in turn: {operation, key, value, values of the product key before it}.
    struct Step {
        winsim::RegistryOp op;
        std::u16string key, value;
        size_t kept;
        bool wowKey;
    };
    using Op = winsim::RegistryOp;
    // The list follows the order of WriteProductKey's registry calls; kept is the number of
    // entries of `all` already written when the step fails, and wowKey says whether the 32-bit
    // view key exists afterwards. For example, a refused Suffix write has kept 1, so only Language
    // stays.
    const std::vector<Step> steps = {
        {Op::Create, key, u"", 0, false},         {Op::SetValue, key, u"Language", 0, false},
        {Op::SetValue, key, u"Suffix", 1, false}, {Op::SetValue, key, u"IP", 2, false},
        {Op::SetValue, key, u"IP TIME", 3, false}, {Op::Create, key + u"\\Printer", u"", 4, false},
        {Op::SetValue, key, u"Printer", 4, false}, {Op::Create, key + u"\\Scanner", u"", 5, false},
        {Op::SetValue, key, u"Scanner", 5, false}, {Op::Create, wow, u"", 6, false},
        {Op::SetValue, wow, u"Language", 6, true}, {Op::SetValue, wow, u"Suffix", 6, true},
        {Op::Create, key + u"\\Scantool", u"", 6, true}, {Op::SetValue, key, u"Scantool", 6, true},
        {Op::SetValue, key, u"Type", 7, true},
    };
    for (const Step& s : steps) {
        winsim::Registry_InjectFailure(s.op, s.key, s.value);
        // The failure state is reset before each run, and the injected failure is cleared right
        // after it so that Read and the cleanup below are not refused too.
        InstallFailure_Reset();
        WriteProductKey(kQueue, u"English", u"ENU", u"10.0.0.1", u"123456");
        winsim::Registry_ClearFailures();
        // The failed call is the install's failure, with the registry's error.
        EXPECT_TRUE(InstallFailed()) << winsim::Narrow(s.key) << " " << winsim::Narrow(s.value);
        EXPECT_EQ(InstallFailure_Error(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << winsim::Narrow(s.key);
        // Only a refused Create of the product key itself leaves no key. Any other step leaves the
        // first kept pairs; a refused Create of key\\Printer, with kept 4, leaves Language,
        // Suffix, IP and IP TIME.
        const Values expected = s.key == key && s.op == Op::Create && s.kept == 0
                                    ? kMissing
                                    : Values(all.begin(), all.begin() + static_cast<long>(s.kept));
        EXPECT_EQ(Read(key), expected) << winsim::Narrow(s.key) << " " << winsim::Narrow(s.value);
        // substr(19) drops "HKEY_LOCAL_MACHINE\\" (19 characters). The 32-bit view key exists once
        // a later step has run, or when a SetValue on that key fails, because its Create succeeded
        // first.
        EXPECT_EQ(KeyExists(wow.substr(19)), s.wowKey || (s.key == wow && s.op == Op::SetValue))
            << winsim::Narrow(s.key) << " " << winsim::Narrow(s.value);
        HKEY root = nullptr;
        // Both trees are deleted so that each step starts with neither key present.
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_ALL_ACCESS, &root);
        RegDeleteTreeW(root, (u"Wow6432Node\\" + std::u16string(kQueue)).c_str());
        RegDeleteTreeW(root, kQueue);
        RegCloseKey(root);
    }
    // An open failure of the product key stops before the first value too.
    winsim::Registry_InjectFailure(Op::Open, key);
    InstallFailure_Reset();
    WriteProductKey(kQueue, u"English", u"ENU", u"10.0.0.1", u"123456");
    winsim::Registry_ClearFailures();
    // After a refused Open, the product key exists but holds no value.
    EXPECT_EQ(Read(key), Values{});
    EXPECT_TRUE(InstallFailed());
    InstallFailure_Reset();
}

TEST_F(RegistryEntries, EmptyNamesWriteNothing) {
    // Empty names, and a queue name whose path would land on the Run key, must leave the whole
    // exported registry unchanged.
    const std::string before = winsim::Registry_Export();
    WriteProductKey(u"", u"English", u"ENU", u"", u"1");
    WriteProductKey(u"Microsoft\\Windows\\CurrentVersion\\Run", u"English", u"ENU", u"", u"1");
    WriteUninstallEntry(u"");
    WriteUpdateToolVersion(u"");
    EXPECT_EQ(winsim::Registry_Export(), before);
}

TEST_F(RegistryEntries, UninstallEntryStartsTheUninstallerInUninstallMode) {
    // The UninstallString takes this file's name as written here, UNINST.exe, rather than the
    // document's Uninst.exe. Its path is System32 joined with the Dir folders and uisname, and it
    // ends with -uninstall.
    WriteFile(u"C:\\Pkg\\x64\\UNINST.exe", "program");
    WriteUninstallEntry(u"QM-L740P");
    EXPECT_EQ(Read(kUninstall),
              (Values{{u"DisplayName", u"QM-L740P"},
                      {u"DisplayIcon", u"C:\\Windows\\System32\\Vorna\\QM-L740\\Uninst\\uninst.ico"},
                      {u"URLInfoAbout", u"http://support.example.invalid/qm-l740"},
                      {u"DisplayVersion", u"1.0.2.15"},
                      {u"Publisher", u"Kelmorra"},
                      {u"UninstallString", u"\"C:\\Windows\\System32\\Vorna\\QM-L740\\Uninst\\UNINST.exe\" -uninstall"}}));

    // A failing write ends the entry there.
    winsim::Registry_InjectFailure(winsim::RegistryOp::SetValue, kUninstall, u"DisplayVersion");
    HKEY root = nullptr;
    RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", 0, KEY_ALL_ACCESS, &root);
    // The entry is deleted first so that the refused write hits a fresh entry.
    RegDeleteTreeW(root, u"QM-L740P");
    RegCloseKey(root);
    WriteUninstallEntry(u"QM-L740P");
    // Writing stops at the refused DisplayVersion, so three values stay: DisplayName, DisplayIcon
    // and URLInfoAbout.
    EXPECT_EQ(Read(kUninstall).size(), 3u);
}

TEST_F(RegistryEntries, WithoutUninstallerOrIconOrVersion) {
    LoadDoc(R"(<SERTUP_INFO><manufacturer><Company>Kelmorra</Company><DrvPackageVer></DrvPackageVer></manufacturer>
      <CreateFolder><Folder><Dir>\Vorna</Dir></Folder><uisname>Uninst</uisname><uisexe>%Systembit%\Uninst.exe</uisexe>
      <iconname></iconname></CreateFolder></SERTUP_INFO>)");
    // With no UNINST.exe file, no URL, no icon and no version, the values are still written; the
    // icon path is bare System32, and the command names the uninstaller folder without an
    // argument.
    WriteUninstallEntry(u"QM-L740P");
    EXPECT_EQ(Read(kUninstall),
              (Values{{u"DisplayName", u"QM-L740P"},
                      {u"DisplayIcon", u"C:\\Windows\\System32"},
                      {u"URLInfoAbout", u""},
                      {u"DisplayVersion", u""},
                      {u"Publisher", u"Kelmorra"},
                      {u"UninstallString", u"\"C:\\Windows\\System32\\Vorna\\Uninst\""}}));
    WriteUpdateToolVersion(u"QM-L740P");
    // An empty DrvPackageVer means no version key is written, and not even the maker's key is
    // created.
    EXPECT_EQ(Read(u"HKEY_CURRENT_USER\\Software\\Kelmorra"), kMissing);
}

TEST_F(RegistryEntries, RunValueAndVersionKey) {
    SetRunValue(u"PushMon", u"\"C:\\Program Files\\Vorna\\Scan\\PushMon.exe\" /start");
    EXPECT_EQ(Read(u"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"),
              (Values{{u"PushMon", u"\"C:\\Program Files\\Vorna\\Scan\\PushMon.exe\" /start"}}));
    WriteUpdateToolVersion(u"QM-L740P");
    // The version key is HKCU\\Software\\<Company>\\<product> and holds DrvPackageVer.
    EXPECT_EQ(Read(u"HKEY_CURRENT_USER\\Software\\Kelmorra\\QM-L740P"), (Values{{u"CurrentVersion", u"1.0.2.15"}}));

    // Without a Run key nothing is written, and the key is not made.
    HKEY root = nullptr;
    RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion", 0, KEY_ALL_ACCESS, &root);
    RegDeleteTreeW(root, u"Run");
    RegCloseKey(root);
    SetRunValue(u"PushMon", u"x.exe");
    // SetRunValue writes only into an existing Run key and does not create one.
    EXPECT_EQ(Read(u"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"), kMissing);
}

}  // namespace
