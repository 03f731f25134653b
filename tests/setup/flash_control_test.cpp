// The browser plug-in control: the version check of the registered control,
// where the package's copy goes, and the registration of the file written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Install/engine/FlashControl.h"
#include "Install/engine/InstallFailure.h"
#include "deploy_fixture.h"
#include "support/reslib_builder.h"

using namespace winsim;

namespace {

using V16 = std::vector<std::u16string>;

// Both paths are given as relative paths so Register can create the class under either the
// machine's or the user's hive; InprocServer32 beneath it carries the module path the version
// check reads.
constexpr char16_t kClassKey[] = u"Software\\Classes\\CLSID\\{D27CDB6E-AE6D-11CF-96B8-444553540000}";
constexpr char16_t kSystemCopy[] = u"C:\\Windows\\System32\\webctl.ocx";

// Registration and CopyFileEx calls are recorded globally, so SetUp and TearDown clear them on
// both sides of each test to keep one test's calls out of another's assertions.
class FlashTest : public DeployTest {
protected:
    void SetUp() override {
        DeployTest::SetUp();
        Files_ClearCopyExCalls();
        Registration_Clear();
        InstallFailure_Reset();
        // Baseline of resident modules: tests free whatever registration loaded and then expect
        // the count back at this number.
        modules_ = Module_LoadedCount();
    }
    void TearDown() override {
        Registration_Clear();
        Files_ClearCopyExCalls();
        DeployTest::TearDown();
    }
    // With withControl false the DLL_NORMAL section is empty, so the step has no source entry at
    // all.
    void Configure(bool withControl = true) {
        LoadDoc(std::string(R"(<?xml version="1.0" encoding="utf-8"?><SERTUP_INFO><DLL_NORMAL>)") +
                (withControl ? R"(<source_dll ID="Flash">Plugin\%Systembit%\webctl.ocx</source_dll>)" : "") +
                "</DLL_NORMAL></SERTUP_INFO>");
        // The package copy that every expected copy in these tests is compared against byte for
        // byte; the configured entry's %Systembit% segment corresponds to the x64 folder here.
        MakeControl(u"C:\\Pkg\\Plugin\\x64\\webctl.ocx", "11,0,1,0");
    }
    // The self-registering module at winPath, carrying a version resource
    // whose ProductVersion is `version` (none for "-").
    void MakeControl(const std::u16string& winPath, const std::string& version) {
        const std::string host = Host(winPath);
        std::filesystem::create_directories(std::filesystem::path(host).parent_path());
        std::filesystem::copy_file(QM_REGSERVER, host, std::filesystem::copy_options::overwrite_existing);
        // With "-" the copied module keeps no version resource, which GetFileVersionInfoSizeW
        // reports as ERROR_RESOURCE_DATA_NOT_FOUND.
        if (version == "-") return;
        const std::string script = Host(u"C:\\version.rcs"), library = Host(u"C:\\version.dll");
        // Two translations are declared but strings only for 0x0409/1200, so a lookup under the
        // second translation has no table to find.
        WriteFile(u"C:\\version.rcs", "VERSIONINFO 1 {\n  FILEVERSION 1, 2, 3, 4\n  PRODUCTVERSION 1, 2, 3, 4\n"
                                      "  TRANSLATION 0x0409, 1200\n  TRANSLATION 0x040c, 1252\n"
                                      "  STRINGS 0x0409, 1200 { \"ProductVersion\" \"" + version + "\" }\n}\n");
        // The resource compiler first builds a library from the script, then appends its resources
        // to the module copied to host; each must exit with 0 or the test stops.
        ASSERT_EQ(std::system((std::string(QM_RESCOMP) + " '" + script + "' -o '" + library + "'").c_str()), 0);
        ASSERT_EQ(std::system((std::string(QM_RESCOMP) + " --append '" + library + "' '" + host + "'").c_str()), 0);
    }
    void Register(HKEY root, const std::u16string& path) {
        HKEY key;
        ASSERT_EQ(RegCreateKeyExW(root, (std::u16string(kClassKey) + u"\\InprocServer32").c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // Byte count includes the terminator at two bytes per char16_t, e.g. a 9-character path
        // gives (9 + 1) * 2 = 20 bytes.
        ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                                 static_cast<DWORD>((path.size() + 1) * 2)),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    V16 CopyTargets() {
        V16 out;
        for (const CopyExCall& c : Files_CopyExCalls()) {
            // Every copy the step makes must be restartable; the check runs per call, so a wrong
            // flag fails the test even when the targets match.
            EXPECT_EQ(c.flags, DWORD(COPY_FILE_RESTARTABLE));
            out.push_back(c.to);
        }
        return out;
    }
    V16 Registrations() {
        V16 out;
        for (const RegistrationCall& c : Registration_Calls()) out.push_back(c.module);
        return out;
    }

    size_t modules_ = 0;
};

// Results seen in the table: 3 hands the registered path back (old version, empty string, or
// missing file), 2 means no version resource, and 0 leaves the path untouched.
TEST_F(FlashTest, VersionTable) {
    const std::u16string registered = u"C:\\Program Files\\Old Plugin\\webctl.ocx";
    struct Case {
        const char* version;  // "-": no version resource; nullptr: no file
        int result;
        bool pathSet;
    } cases[] = {
        {"10,0,45,2", 0, false},   {"8,0,24,0", 3, true}, {"9", 0, false}, {"11.2.202.228", 0, false},
        {"", 3, true},             {"-", 2, false},       {nullptr, 3, true},
    };
    Register(HKEY_LOCAL_MACHINE, registered);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version ? c.version : "(no file)");
        // Each case starts from no file, so a case with nullptr keeps the registration but tests a
        // missing module.
        std::filesystem::remove(Host(registered));
        if (c.version) MakeControl(registered, c.version);
        std::u16string path = u"as given";
        EXPECT_EQ(IsFlashControlRegistered(), 1);
        EXPECT_EQ(CheckFlashControlVersion(path), c.result);
        EXPECT_EQ(path, c.pathSet ? registered : u"as given");
    }
    // A registered path longer than its buffer is unreadable.
    Register(HKEY_LOCAL_MACHINE, u"C:\\" + std::u16string(300, u'a') + u".ocx");
    std::u16string path = u"as given";
    // The over-long registered path yields 3 and the path comes back emptied rather than as given.
    EXPECT_EQ(CheckFlashControlVersion(path), 3);
    EXPECT_EQ(path, u"");
}

TEST_F(FlashTest, VersionBlockLookups) {
    MakeControl(u"C:\\v.dll", "10,0,45,2");
    // Seeded with 7 to show the call overwrites the handle with 0.
    DWORD handle = 7;
    const DWORD size = GetFileVersionInfoSizeW(u"C:\\v.dll", &handle);
    ASSERT_GT(size, 0u);
    EXPECT_EQ(handle, 0u);
    std::vector<BYTE> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(u"C:\\v.dll", 0, size, block.data()));
    LPVOID value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", &value, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(fixed->dwSignature, DWORD(VS_FFI_SIGNATURE));
    // FILEVERSION 1, 2, 3, 4 packs as (1 << 16) | 2 = 0x00010002 in the high word pair, and
    // PRODUCTVERSION's low pair 3, 4 as 0x00030004.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010002u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00030004u);
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &value, &length));
    // Two translations of two WORDs each: 4 * 2 = 8 bytes.
    ASSERT_EQ(length, 8u);
    EXPECT_EQ(std::vector<WORD>(static_cast<WORD*>(value), static_cast<WORD*>(value) + 4),
              (std::vector<WORD>{0x0409, 1200, 0x040c, 1252}));
    // The key combines language 0x0409 with code page 1200 (0x04B0); the mixed case in the query
    // shows the lookup ignores case.
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\stringfileinfo\\040904B0\\productversion", &value, &length));
    EXPECT_EQ(std::u16string(static_cast<const WCHAR*>(value)), u"10,0,45,2");
    // Length counts characters with the terminator: "10,0,45,2" is 9 characters plus 1.
    EXPECT_EQ(length, 10u);
    // 040c04e4 is the declared second translation (0x040c, 1252 = 0x04E4), yet no string table
    // exists for it.
    EXPECT_FALSE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040c04e4\\ProductVersion", &value, &length));
    // No file; a file without resources.
    EXPECT_EQ(GetFileVersionInfoSizeW(u"C:\\none.dll", nullptr), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    MakeControl(u"C:\\plain.dll", "-");
    EXPECT_EQ(GetFileVersionInfoSizeW(u"C:\\plain.dll", nullptr), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_DATA_NOT_FOUND));
}

// A version resource shorter than its header or than its own root length is
// refused; a block cut to a short buffer is looked up only within the bytes
// copied.
TEST_F(FlashTest, VersionBlocksNeverReadPastTheirBytes) {
    std::vector<BYTE> header(40, 0);
    // The root length is little-endian, so bytes 00 01 claim 0x100 = 256 bytes while only 40
    // exist.
    header[0] = 0x00;  // root length 0x100 in 40 bytes
    header[1] = 0x01;
    const std::u16string key = u"VS_VERSION_INFO";
    // The key is written as UTF-16LE from offset 6, after the three WORD header fields.
    for (size_t i = 0; i < key.size(); ++i) header[6 + 2 * i] = static_cast<BYTE>(key[i]);
    const std::vector<std::vector<BYTE>> refused = {{0x01}, {0x06, 0x00, 0x00, 0x00, 0x00}, header};
    for (const std::vector<BYTE>& bytes : refused) {
        SCOPED_TRACE(bytes.size());
        // Resource type 16 is the version resource type; each short block is written as the
        // library's only version entry.
        ASSERT_TRUE(ResLibBuilder().Raw(16, 1, bytes).Write(Host(u"C:\\short.dll")));
        EXPECT_EQ(GetFileVersionInfoSizeW(u"C:\\short.dll", nullptr), 0u);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_DATA_NOT_FOUND));
        std::vector<BYTE> block(512);
        EXPECT_FALSE(GetFileVersionInfoW(u"C:\\short.dll", 0, 512, block.data()));
    }
    MakeControl(u"C:\\v.dll", "10,0,45,2");
    const DWORD size = GetFileVersionInfoSizeW(u"C:\\v.dll", nullptr);
    ASSERT_GT(size, 60u);
    // Lookups on a truncated block may fail, but any that succeeds must point entirely inside the
    // bytes copied.
    for (DWORD cut : {DWORD(60), size / 2, size - 1}) {
        SCOPED_TRACE(cut);
        std::vector<BYTE> block(cut);
        ASSERT_TRUE(GetFileVersionInfoW(u"C:\\v.dll", 0, cut, block.data()));
        for (const char16_t* query : {u"\\", u"\\VarFileInfo\\Translation", u"\\StringFileInfo\\040904B0\\ProductVersion"}) {
            LPVOID value = nullptr;
            UINT length = 0;
            if (!VerQueryValueW(block.data(), query, &value, &length)) continue;
            const BYTE* at = static_cast<const BYTE*>(value);
            EXPECT_GE(at, block.data());
            EXPECT_LE(at + length, block.data() + cut);
        }
    }
    std::vector<BYTE> tiny(5);
    // Five bytes cannot hold even the root header, so the copy itself is refused.
    EXPECT_FALSE(GetFileVersionInfoW(u"C:\\v.dll", 0, 5, tiny.data()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
}

TEST_F(FlashTest, WhereTheControlGoes) {
    const std::u16string outside = u"C:\\Program Files\\Old Plugin\\webctl.ocx";
    const std::u16string oldInSystem = u"C:\\Windows\\System32\\oldctl.ocx";
    struct Case {
        const char* what;
        std::u16string registered;  // "" for no registration
        const char* version;        // of the registered file ("-" none, nullptr no file)
        V16 copies;
    } cases[] = {
        {"none registered", u"", nullptr, {kSystemCopy}},
        {"current", kSystemCopy, "10,0,45,2", {}},
        {"outdated, outside the system folder", outside, "8,0,24,0", {outside}},
        {"without version information", oldInSystem, "-", {kSystemCopy}},
        {"registered file missing", outside, nullptr, {outside}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Configure();
        // The registry persists across loop iterations, so the previous case's class key is
        // removed first.
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"Software\\Classes");
        // The previous case may have left a copy at the system path or at the registered path;
        // removing it keeps the new case's file state exactly as described.
        std::filesystem::remove(Host(c.registered.empty() ? kSystemCopy : c.registered));
        if (!c.registered.empty()) {
            Register(HKEY_LOCAL_MACHINE, c.registered);
            if (c.version) MakeControl(c.registered, c.version);
        }
        Files_ClearCopyExCalls();
        Registration_Clear();
        // Both lists must match: the step registers precisely the file it wrote, and nothing when
        // it wrote nothing.
        InstallFlashControl(page_);
        EXPECT_EQ(CopyTargets(), c.copies);
        // The file written is the file registered; it stays loaded.
        EXPECT_EQ(Registrations(), c.copies);
        EXPECT_TRUE(MessageBox_Records().empty());
        for (const std::u16string& copy : c.copies) {
            EXPECT_EQ(ReadHostFile(Host(copy)), ReadHostFile(Host(u"C:\\Pkg\\Plugin\\x64\\webctl.ocx")));
            // Registration leaves the written module loaded; it is freed here so the count returns
            // to the baseline.
            FreeLibrary(GetModuleHandleW(copy.c_str()));
        }
        EXPECT_EQ(Module_LoadedCount(), modules_);
    }
}

TEST_F(FlashTest, TheRegisteredCopyIsCurrentNextTime) {
    Configure();
    // Registering webctl.ocx now writes the class key itself, so the next check finds the copy
    // just installed.
    Registration_SetClass(u"webctl.ocx", kFlashClassId);
    InstallFlashControl(page_);
    std::u16string path;
    EXPECT_EQ(CheckFlashControlVersion(path), 0);
    Files_ClearCopyExCalls();
    InstallFlashControl(page_);
    EXPECT_TRUE(Files_CopyExCalls().empty());
    // Without its class key the next run would copy over the loaded module:
    // refused, as Windows refuses it, and reported.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"Software\\Classes");
    InstallFlashControl(page_);
    ASSERT_EQ(Files_CopyExCalls().size(), 1u);
    EXPECT_FALSE(Files_CopyExCalls()[0].result);
    EXPECT_EQ(MessageBox_Records().size(), 1u);
    EXPECT_EQ(InstallFailure_Error(), DWORD(ERROR_SHARING_VIOLATION));
    InstallFailure_Reset();
    FreeLibrary(GetModuleHandleW(kSystemCopy));
    EXPECT_EQ(Module_LoadedCount(), modules_);
}

TEST_F(FlashTest, UserClassesCannotChooseTheTarget) {
    Configure();
    const std::u16string decoy = u"C:\\Users\\Public\\decoy.dll";
    WriteFile(decoy, "the user's file");
    // Only the user's hive gets the entry; the machine's hive has none.
    Register(HKEY_CURRENT_USER, decoy);
    // The merged view shows the user's entry, as Windows does.
    HKEY key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{D27CDB6E-AE6D-11CF-96B8-444553540000}\\InprocServer32", 0,
                            KEY_READ, &key),
              ERROR_SUCCESS);
    WCHAR text[260] = {};
    DWORD size = sizeof text;
    ASSERT_EQ(RegQueryValueExW(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(std::u16string(text), decoy);
    // The setup program reads the machine's classes only.
    EXPECT_EQ(IsFlashControlRegistered(), 0);
    InstallFlashControl(page_);
    // The target comes from the machine's view alone, so the step copies to the system folder and
    // the user's file is left unchanged.
    EXPECT_EQ(CopyTargets(), V16{kSystemCopy});
    EXPECT_EQ(ReadHostFile(Host(decoy)), "the user's file");
    FreeLibrary(GetModuleHandleW(kSystemCopy));
}

TEST_F(FlashTest, FailuresOfCopyAndRegistration) {
    // No entry: nothing at all.
    Configure(false);
    InstallFlashControl(page_);
    EXPECT_TRUE(Files_CopyExCalls().empty());
    EXPECT_FALSE(InstallFailed());
    // A failed registration frees the module and fails the install.
    Configure();
    // 0x80070005 is a Win32-facility HRESULT whose low word is 5, the ERROR_ACCESS_DENIED the
    // install failure records.
    Registration_SetResult(u"webctl.ocx", static_cast<LONG>(0x80070005));
    InstallFlashControl(page_);
    EXPECT_EQ(Registrations(), V16{kSystemCopy});
    EXPECT_EQ(Module_LoadedCount(), modules_);
    EXPECT_TRUE(InstallFailed());
    EXPECT_EQ(InstallFailure_Error(), DWORD(ERROR_ACCESS_DENIED));  // the HRESULT's own error
    // A copy that fails shows the plug-in message and fails the install
    // with the copy's error.
    InstallFailure_Reset();
    // Removing the source makes the copy fail with ERROR_FILE_NOT_FOUND; removing the target first
    // rules out a copy left over from the step above.
    std::filesystem::remove(Host(kSystemCopy));
    std::filesystem::remove(Host(u"C:\\Pkg\\Plugin\\x64\\webctl.ocx"));
    InstallFlashControl(page_);
    ASSERT_EQ(MessageBox_Records().size(), 1u);
    EXPECT_EQ(MessageBox_Records()[0].text, u"插件安装失败，请重新安装。");
    // The low four style bits select the buttons; MB_OK is 0.
    EXPECT_EQ(MessageBox_Records()[0].style & 0xF, UINT(MB_OK));
    EXPECT_TRUE(InstallFailed());
    EXPECT_EQ(InstallFailure_Error(), DWORD(ERROR_FILE_NOT_FOUND));
    InstallFailure_Reset();
}

}  // namespace
