// The stand-in's INF reader, INF store and Plug and Play update.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/setupapi/devinterface.h"
#include "platform/setupapi/driverstore.h"
#include "platform/setupapi/inf.h"
#include "support/machine_fixture.h"

using namespace winsim;

namespace {

// The first text covers several rules at once: a whole-line and a trailing ';' comment, spaces
// around '=', a quoted key with a comma and doubled quotes, a backslash that joins the next line's
// fields, and %name% tokens filled from a [strings] section whose name differs in case.
TEST(InfReader, SyntaxSubset) {
    InfFile inf;
    ASSERT_TRUE(Inf_Parse("; header comment\r\n[Version]\r\nClass = Printer ; trailing\r\n"
                          "[Models]\r\n\"A, \"\"quoted\"\" model\" = Install, ID\\1, \\\r\n  ID\\2\r\n"
                          "%Desc% = Other, %Id%\r\n[strings]\r\nDesc=\"From strings\"\r\nId = ID\\3\r\n",
                          inf));
    // Section and key names match without regard to case, so "version" and "CLASS" find [Version]
    // Class, and the trailing comment is gone from the value.
    EXPECT_EQ(inf.Value(u"version", u"CLASS"), u"Printer");
    const auto* models = inf.Section(u"Models");
    ASSERT_NE(models, nullptr);
    ASSERT_EQ(models->size(), 2u);
    // Inside quotes the comma does not split the key, and each doubled quote reads as one quote.
    EXPECT_EQ((*models)[0].key, u"A, \"quoted\" model");
    // The backslash at the end of the line carries on into the next line, so the indented ID\2 is
    // a third field rather than a line of its own.
    EXPECT_EQ((*models)[0].fields, (std::vector<std::u16string>{u"Install", u"ID\\1", u"ID\\2"}));
    // %Desc% is replaced by the Desc string with its quotes dropped, and %Id% in a field is
    // replaced the same way.
    EXPECT_EQ((*models)[1].key, u"From strings");
    EXPECT_EQ((*models)[1].fields, (std::vector<std::u16string>{u"Other", u"ID\\3"}));
    // UTF-16 with its byte-order mark reads the same.
    const std::u16string wide = u"[Version]\r\nClass=Printer\r\n";
    // The bytes are UTF-16 little-endian: FF FE, then each code unit low byte first, so 'C' (0x43)
    // becomes 0x43, 0x00.
    std::string bytes = "\xFF\xFE";
    for (char16_t c : wide) bytes += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    ASSERT_TRUE(Inf_Parse(bytes, inf));
    EXPECT_EQ(inf.Value(u"Version", u"Class"), u"Printer");
    // A line before any section, or an unclosed section name, is no INF.
    EXPECT_FALSE(Inf_Parse("Class=Printer\n", inf));
    EXPECT_FALSE(Inf_Parse("[Version\n", inf));
}

// A NUL ends the text of its line; the lines after it read as usual, in
// ANSI and in UTF-16 files alike.
TEST(InfReader, NulEndsTheTextOfItsLine) {
    // Four of these lines carry a NUL. "Class=Printer\0;x" keeps only Printer.
    // "A=Inst\0..\\evil.dll, ID\\1" keeps only the field Inst. "B\0=C" reads as the bare text B.
    // "D=E,\\\0" ends in a backslash before its NUL, so the next line's F still joins it.
    const char lines[] = "[Version]\nClass=Printer\0;x\nProvider=P\n[Models]\nA=Inst\0..\\evil.dll, ID\\1\n"
                         "B\0=C\nD=E,\\\0\n  F\n";
    // Taking sizeof lines - 1 drops only the array's own terminator and keeps the embedded NULs,
    // which a std::string built from a bare const char* would stop at.
    const std::string text(lines, sizeof lines - 1);
    std::string wide = "\xFF\xFE";
    // Widening each byte with a zero high byte turns this ASCII text into UTF-16LE, and each
    // embedded NUL byte becomes a NUL code unit.
    for (char c : text) wide += {c, '\0'};
    for (const std::string& bytes : {text, wide}) {
        InfFile inf;
        ASSERT_TRUE(Inf_Parse(bytes, inf));
        EXPECT_EQ(inf.Value(u"Version", u"Class"), u"Printer");
        EXPECT_EQ(inf.Value(u"Version", u"Provider"), u"P");
        const auto* models = inf.Section(u"Models");
        ASSERT_NE(models, nullptr);
        ASSERT_EQ(models->size(), 3u);
        EXPECT_EQ((*models)[0].fields, std::vector<std::u16string>{u"Inst"});
        // A line with no '=' gives an entry with an empty key and its text as the single field, so
        // "B\0=C" becomes key "" with field B.
        EXPECT_EQ((*models)[1].key, u"");
        EXPECT_EQ((*models)[1].fields, std::vector<std::u16string>{u"B"});
        EXPECT_EQ((*models)[2].key, u"D");
        EXPECT_EQ((*models)[2].fields, (std::vector<std::u16string>{u"E", u"F"}));  // continued before its NUL
    }
}

// Where a copied file lies: its source disk's path and its own subfolder,
// the architecture's sections first.
TEST(InfReader, SourcePaths) {
    InfFile inf;
    // A trace for b.dll under "Windows x64": there is no .amd64 files section, so the plain one
    // applies (disk 1, subfolder Sub). The disk's path comes from [SourceDisksNames.amd64]
    // (Driver\x64), which gives Driver\x64\Sub\b.dll. Under "Windows NT x86",
    // [SourceDisksFiles.x86] gives x86only, and the plain disk path Driver gives
    // Driver\x86only\b.dll.
    ASSERT_TRUE(Inf_Parse("[Version]\nClass=Printer\n"
                          "[SourceDisksNames.amd64]\n1 = %Disk%,,,\\Driver\\x64 ; the leading separator is dropped\n"
                          "[SourceDisksNames]\n1 = %Disk%,,,Driver\n2 = %Disk%\n"
                          "[SourceDisksFiles.x86]\nb.dll = 1,x86only\n"
                          "[SourceDisksFiles]\na.dll = 1\nb.dll = 1,Sub\nc.dll = 2\n"
                          "[Strings]\nDisk=\"Disk\"\n",
                          inf));
    // Each case pairs one file name and one environment string with the relative path expected for
    // it.
    struct Case {
        const char16_t* file;
        const char16_t* environment;
        const char16_t* path;
    } cases[] = {
        {u"a.dll", u"Windows x64", u"Driver\\x64\\a.dll"},
        {u"A.DLL", u"Windows x64", u"Driver\\x64\\A.DLL"},
        {u"a.dll", u"Windows NT x86", u"Driver\\a.dll"},   // no .x86 disk: the plain one
        {u"b.dll", u"Windows x64", u"Driver\\x64\\Sub\\b.dll"},
        {u"b.dll", u"Windows NT x86", u"Driver\\x86only\\b.dll"},
        {u"c.dll", u"Windows x64", u"c.dll"},             // a disk without a path
        {u"d.dll", u"Windows x64", u"d.dll"},             // not listed: beside the INF
    };
    for (const Case& c : cases)
        EXPECT_EQ(Inf_SourcePath(inf, c.file, c.environment), c.path) << Narrow(c.file) << " " << Narrow(c.environment);
}

// Reads a REG_SZ value below HKLM ("" when missing).
std::u16string MachineValue(const std::u16string& key, const char16_t* name) {
    HKEY h;
    // Any nonzero status from RegOpenKeyExW, not only a missing key, yields "".
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h)) return u"";
    WCHAR buf[512] = {};
    // Two bytes are held back, so a value that fills the rest still leaves the zeroed last WCHAR
    // as a terminator for the u16string built from buf.
    DWORD cb = sizeof buf - 2;
    // A value larger than the buffer also reads as "". The value's type is not checked.
    const bool ok = RegQueryValueExW(h, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &cb) == ERROR_SUCCESS;
    RegCloseKey(h);
    return ok ? std::u16string(buf) : u"";
}

// The fixture writes files at Windows paths through Host and holds a minimal printer package
// reused across the tests.
class DeviceInstallTest : public MachineTest {
protected:
    void Write(const std::u16string& winPath, const std::string& text) {
        // Parent folders are made first, so a package can sit in nested folders such as
        // C:\Vendor\Pkg\Driver.
        std::filesystem::create_directories(std::filesystem::path(Host(winPath)).parent_path());
        // Binary mode keeps "\n" as written. The temporary stream is closed at the end of the
        // statement, so the file is complete before the next call reads it.
        std::ofstream(Host(winPath), std::ios::binary) << text;
    }
    // This package has one model, "Vorna Test", under the NTamd64 decoration with hardware id
    // USBPRINT\VornaTest. Its install section S names three files, which the tests write into
    // C:\Pkg whenever staging must succeed.
    static constexpr char kInf[] =
        "[Version]\nClass=Printer\nClassGuid={4D36E979-E325-11CE-BFC1-08002BE10318}\n"
        "[Manufacturer]\nVorna=M,NTamd64\n[M.NTamd64]\n\"Vorna Test\"=S,USBPRINT\\VornaTest\n"
        "[S]\nDriverFile=t-dr.dll\nConfigFile=t-ui.dll\nDataFile=t.dat\n";
};

// Decorated sections as Windows looks them up: the models section of the
// [Manufacturer] decoration that fits the machine best, named with the whole
// decoration; the install section for the architecture, then for any NT,
// then plain.
TEST_F(DeviceInstallTest, DecoratedSectionsFollowTheMachine) {
    // The machine is Windows 10 (10.0, build 19045), a workstation.
    struct Case {
        const char* manufacturer;
        const char16_t* environment;
        // The name of the models section the model comes from, compared against the model's name
        // below.
        const char16_t* models;  // the section the model comes from ("" none)
    } cases[] = {
        {"X=M,NTamd64.6.0", u"Windows x64", u"M.NTamd64.6.0"},
        {"X=M,NTamd64.6.0,NTamd64.10.0", u"Windows x64", u"M.NTamd64.10.0"},
        {"X=M,NTamd64.10.0,NTamd64.6.0", u"Windows x64", u"M.NTamd64.10.0"},
        {"X=M,NT,NTamd64", u"Windows x64", u"M.NTamd64"},
        {"X=M,NT", u"Windows NT x86", u"M.NT"},
        {"X=M,NTamd64.11.0", u"Windows x64", u"M"},                  // a later Windows: the plain section
        {"X=M,NTamd64.10.0.3", u"Windows x64", u"M"},                // servers only
        {"X=M,NTamd64.10.0.1", u"Windows x64", u"M.NTamd64.10.0.1"},
        {"X=M,NTamd64.10.0...22000", u"Windows x64", u"M"},          // a later build
        {"X=M,NTamd64.10.0...17763", u"Windows x64", u"M.NTamd64.10.0...17763"},
        {"X=M,NTx86.6.0,NTamd64", u"Windows NT x86", u"M.NTx86.6.0"},
        {"X=M,NTia64", u"Windows x64", u"M"},
    };
    // Every candidate section exists in each INF with one model named after the section, so the
    // model's name shows which section was chosen. No [Manufacturer] line names M.NT.10.0.
    const char* sections[] = {"M", "M.NT", "M.NTamd64", "M.NTamd64.6.0", "M.NTamd64.10.0", "M.NTamd64.11.0",
                              "M.NTamd64.10.0.3", "M.NTamd64.10.0.1", "M.NTamd64.10.0...22000",
                              "M.NTamd64.10.0...17763", "M.NTx86.6.0", "M.NTia64", "M.NT.10.0"};
    for (const Case& c : cases) {
        std::string text = std::string("[Version]\nClass=Printer\n[Manufacturer]\n") + c.manufacturer + "\n";
        // The result looks like [M.NTamd64] followed by "M.NTamd64"=S,ID, repeated once for each
        // section.
        for (const char* s : sections) text += std::string("[") + s + "]\n\"" + s + "\"=S,ID\n";
        InfFile inf;
        ASSERT_TRUE(Inf_Parse(text, inf));
        const std::vector<InfModel> models = Inf_Models(inf, c.environment);
        // Exactly one model means exactly one models section was used for the single manufacturer.
        ASSERT_EQ(models.size(), 1u) << c.manufacturer;
        EXPECT_EQ(models[0].name, c.models) << c.manufacturer << " " << Narrow(c.environment);
    }
    // The install section: .NTamd64, then .NT, then the plain name.
    struct Install {
        const char* sections;
        const char16_t* environment;
        const char16_t* install;
    } installs[] = {
        {"[S]\n[S.NT]\n[S.NTamd64]\n", u"Windows x64", u"S.ntamd64"},
        {"[S]\n[S.NT]\n[S.NTx86]\n", u"Windows x64", u"S.nt"},
        {"[S]\n[S.NT]\n[S.NTx86]\n", u"Windows NT x86", u"S.ntx86"},
        {"[S]\n[S.NTx86]\n", u"Windows x64", u"S"},
    };
    for (const Install& c : installs) {
        InfFile inf;
        // Only the install sections differ between cases; the models section is the plain [M] with
        // one model using S.
        ASSERT_TRUE(Inf_Parse(std::string("[Version]\nClass=Printer\n[Manufacturer]\nX=M\n[M]\nA=S,ID\n") + c.sections, inf));
        const std::vector<InfModel> models = Inf_Models(inf, c.environment);
        ASSERT_EQ(models.size(), 1u);
        // Compared without case, since the expected names are lower-cased while the INF spells
        // .NTamd64 and .NT.
        EXPECT_TRUE(EqualsNoCase(models[0].installSection, c.install)) << c.sections << Narrow(models[0].installSection);
    }
}

// A driver, data, configuration, help or copied file a package names is a
// plain name: a path, a drive or a ".." step is refused before anything is
// copied.
TEST_F(DeviceInstallTest, StagingRefusesFileNamesThatAreNotPlainNames) {
    // The named files exist, including planted.dll outside the package and t.hlp in a subfolder,
    // so a refusal comes from the name and not from a missing file.
    for (const char16_t* f : {u"C:\\Pkg\\t-dr.dll", u"C:\\Pkg\\t-ui.dll", u"C:\\Pkg\\t.dat", u"C:\\planted.dll",
                              u"C:\\Pkg\\sub\\t.hlp", u"C:\\Pkg\\list.dll"})
        Write(f, "file");
    // Each install section differs from a good one by one file name. The names are: a single-file
    // CopyFiles entry with ".." steps, a subfolder in HelpFile, a full path, a file list using
    // forward slashes, a bare "..", and a drive-relative name.
    const char* installs[] = {
        "[S]\nDriverFile=t-dr.dll\nConfigFile=t-ui.dll\nDataFile=t.dat\nCopyFiles=@..\\..\\..\\planted.dll\n",
        "[S]\nDriverFile=t-dr.dll\nConfigFile=t-ui.dll\nDataFile=t.dat\nHelpFile=sub\\t.hlp\n",
        "[S]\nDriverFile=t-dr.dll\nConfigFile=t-ui.dll\nDataFile=C:\\planted.dll\n",
        "[S]\nDriverFile=t-dr.dll\nConfigFile=t-ui.dll\nDataFile=t.dat\nCopyFiles=L\n[L]\n../../../planted.dll\n",
        "[S]\nDriverFile=t-dr.dll\nConfigFile=..\nDataFile=t.dat\n",
        "[S]\nDriverFile=t-dr.dll\nConfigFile=t-ui.dll\nDataFile=t.dat\nCopyFiles=@C:planted.dll\n",
    };
    for (const char* install : installs) {
        SCOPED_TRACE(install);
        // The INF is rewritten on every pass, so each case sees only its own install section.
        Write(u"C:\\Pkg\\a.inf", std::string("[Version]\nClass=Printer\n[Manufacturer]\nVorna=M,NTamd64\n"
                                            "[M.NTamd64]\n\"Vorna Test\"=S,USBPRINT\\VornaTest\n") + install);
        EXPECT_EQ(DriverStore_Stage(u"C:\\Pkg\\a.inf", nullptr), DWORD(ERROR_INVALID_DATA));
        // A refused package leaves nothing behind: no staged package, no published INF, and no
        // planted.dll in either Windows folder.
        EXPECT_TRUE(DriverStore_Packages().empty());
        EXPECT_TRUE(DriverStore_PublishedInfs().empty());
        EXPECT_FALSE(std::filesystem::exists(Host(u"C:\\Windows\\System32\\planted.dll")));
        EXPECT_FALSE(std::filesystem::exists(Host(u"C:\\Windows\\planted.dll")));
    }
    // Plain names stage.
    Write(u"C:\\Pkg\\a.inf", kInf);
    // The same files with plain names stage and return 0, so the earlier refusals did not come
    // from leftover state.
    EXPECT_EQ(DriverStore_Stage(u"C:\\Pkg\\a.inf", nullptr), 0u);
}

// A source disk or subfolder path is followed as the file layer resolves it:
// one that leaves the package's folder is refused before anything is copied,
// one that stays inside stages the package's own file.
TEST_F(DeviceInstallTest, StagingRefusesSourceFoldersOutsideThePackage) {
    // Decoys share the name t.dat but differ in content, so the content that gets staged shows
    // which folder it was copied from.
    Write(u"C:\\Users\\Public\\t.dat", "outside");
    Write(u"C:\\Vendor\\Pkg2\\t.dat", "sibling");
    Write(u"C:\\Vendor\\t.dat", "parent");
    for (const char16_t* f : {u"C:\\Vendor\\Pkg\\t-dr.dll", u"C:\\Vendor\\Pkg\\t-ui.dll"}) Write(f, "file");
    Write(u"C:\\Vendor\\Pkg\\Driver\\t.dat", "inside");
    // For example, inf("Driver", "") appends 1 = "Disk",,,Driver and t.dat = 1. A non-empty
    // subfolder adds ",<subfolder>" to the t.dat line.
    auto inf = [](const std::string& disk, const std::string& subfolder) {
        return std::string(kInf) + "[SourceDisksNames]\n1 = \"Disk\",,," + disk + "\n[SourceDisksFiles]\nt.dat = 1" +
               (subfolder.empty() ? "" : "," + subfolder) + "\n";
    };
    struct Case {
        const char* disk;
        const char* subfolder;
    } outside[] = {
        {"..\\..\\Users\\Public", ""},
        {"../../Users/Public", ""},
        {"\\..\\..\\Users\\Public", ""},           // a leading separator is the package's root
        {"Driver\\..\\..\\..\\Users\\Public", ""},
        {".\\..\\..\\Users.\\Public. ", ""},         // trailing dots and spaces are dropped
        {"..", ""},
        {"..\\Pkg2", ""},                              // a sibling whose name begins with the package's
        {"", "..\\..\\..\\Users\\Public"},
        {"Driver", "..\\..\\..\\Users\\Public"},
        {"Driver", "..\\.."},
        {"C:\\Users\\Public", ""},
        {"C:..\\..\\Users\\Public", ""},
    };
    for (const Case& c : outside) {
        SCOPED_TRACE(std::string(c.disk) + " | " + c.subfolder);
        Write(u"C:\\Vendor\\Pkg\\a.inf", inf(c.disk, c.subfolder));
        EXPECT_EQ(DriverStore_Stage(u"C:\\Vendor\\Pkg\\a.inf", nullptr), DWORD(ERROR_INVALID_DATA));
        EXPECT_TRUE(DriverStore_Packages().empty());
        EXPECT_TRUE(DriverStore_PublishedInfs().empty());
    }
    // Each of these ends in C:\Vendor\Pkg\Driver. Sub\..\Driver passes through Sub, which need not
    // exist; "Driver." loses its dot; and disk Sub/../ joined with subfolder Driver resolves to
    // the same place.
    const Case inside[] = {{"Driver", ""}, {"\\Driver", ""}, {".\\Driver", ""}, {"Sub\\..\\Driver", ""},
                           {"Driver.", ""}, {"", "Driver"}, {"Sub/../", "Driver"}};
    for (const Case& c : inside) {
        SCOPED_TRACE(std::string(c.disk) + " | " + c.subfolder);
        Write(u"C:\\Vendor\\Pkg\\a.inf", inf(c.disk, c.subfolder));
        StagedPackage package;
        ASSERT_EQ(DriverStore_Stage(u"C:\\Vendor\\Pkg\\a.inf", &package), 0u);
        // t.dat is staged in the same store folder as the stored INF, and reading "inside" shows
        // it was copied from the package's Driver folder.
        const std::string staged = std::filesystem::path(Host(package.storedInf)).parent_path().string() + "/t.dat";
        EXPECT_EQ(ReadHostFile(staged), "inside");
        // The package is removed by its source INF path, so the next case stages into an empty
        // store.
        ASSERT_EQ(DriverStore_Remove(u"C:\\Vendor\\Pkg\\a.inf"), 0u);
    }
}

TEST_F(DeviceInstallTest, InfStoreKeepsOneNamePerInf) {
    Write(u"C:\\Pkg\\a.inf", kInf);
    WCHAR dest[260];
    PWSTR component = nullptr;
    DWORD required = 0;
    // The INF is copied into C:\Windows\INF under the next oemN.inf name. component ends up
    // holding the file-name part of dest, as the next checks show.
    ASSERT_TRUE(SetupCopyOEMInfW(u"C:\\Pkg\\a.inf", nullptr, SPOST_PATH, 0, dest, 260, &required, &component));
    EXPECT_EQ(std::u16string(dest), u"C:\\Windows\\INF\\oem0.inf");
    EXPECT_EQ(std::u16string(component), u"oem0.inf");
    // A trace: "C:\Windows\INF\oem0.inf" is 23 characters, and the terminator makes 24.
    EXPECT_EQ(required, 24u);  // the path with its terminator
    // The same INF again keeps its name; with SP_COPY_NOOVERWRITE it is refused.
    ASSERT_TRUE(SetupCopyOEMInfW(u"C:\\Pkg\\a.inf", nullptr, SPOST_PATH, SP_COPY_NEWER, dest, 260, nullptr, nullptr));
    EXPECT_EQ(std::u16string(dest), u"C:\\Windows\\INF\\oem0.inf");
    SetLastError(0);
    EXPECT_FALSE(SetupCopyOEMInfW(u"C:\\Pkg\\a.inf", nullptr, SPOST_PATH, SP_COPY_NOOVERWRITE, dest, 260, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_EXISTS));
    // Another INF gets the next name; SP_COPY_DELETESOURCE removes its source.
    Write(u"C:\\Pkg\\b.inf", std::string(kInf) + "; another\n");
    ASSERT_TRUE(SetupCopyOEMInfW(u"C:\\Pkg\\b.inf", nullptr, SPOST_PATH, SP_COPY_DELETESOURCE, dest, 260, nullptr, nullptr));
    EXPECT_EQ(std::u16string(dest), u"C:\\Windows\\INF\\oem1.inf");
    EXPECT_FALSE(std::filesystem::exists(Host(u"C:\\Pkg\\b.inf")));
    SetLastError(0);
    // The source was deleted by the previous copy, so copying it again fails with
    // ERROR_FILE_NOT_FOUND.
    EXPECT_FALSE(SetupCopyOEMInfW(u"C:\\Pkg\\b.inf", nullptr, SPOST_PATH, 0, dest, 260, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    // Ten WCHARs is less than the 24 the path needs.
    EXPECT_FALSE(SetupCopyOEMInfW(u"C:\\Pkg\\a.inf", nullptr, SPOST_PATH, 0, dest, 10, &required, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
}

TEST_F(DeviceInstallTest, PlugAndPlayUpdateNeedsADeviceAndAModel) {
    Write(u"C:\\Pkg\\a.inf", kInf);
    for (const char16_t* f : {u"t-dr.dll", u"t-ui.dll", u"t.dat"}) Write(std::u16string(u"C:\\Pkg\\") + f, "file");
    // reboot starts TRUE, so the check below shows that the failed call writes FALSE into it.
    BOOL reboot = TRUE;
    SetLastError(0);
    // The INF and its files are in place, but no device has been plugged yet.
    EXPECT_FALSE(UpdateDriverForPlugAndPlayDevicesW(nullptr, u"USBPRINT\\VornaTest", u"C:\\Pkg\\a.inf",
                                                    INSTALLFLAG_FORCE, &reboot));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_SUCH_DEVINST));
    EXPECT_FALSE(reboot);
    // Port number 2 becomes the port USB002 checked below, and the last argument is the printer's
    // hardware id, which the INF's model matches.
    UsbPrinter_Plug(u"USB\\VID_3A1F&PID_0740", u"S1", 2, u"USBPRINT\\VornaTest");
    // A device is present now, but the INF has no model for this id.
    EXPECT_FALSE(UpdateDriverForPlugAndPlayDevicesW(nullptr, u"USBPRINT\\Unknown", u"C:\\Pkg\\a.inf", 0, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_DRIVER_SELECTED));
    EXPECT_FALSE(UpdateDriverForPlugAndPlayDevicesW(nullptr, u"USBPRINT\\VornaTest", u"C:\\Pkg\\none.inf", 0, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    // 0x100 is outside the flags the call accepts.
    EXPECT_FALSE(UpdateDriverForPlugAndPlayDevicesW(nullptr, u"USBPRINT\\VornaTest", u"C:\\Pkg\\a.inf", 0x100, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_FLAGS));
    // The hardware id is matched without regard to case.
    ASSERT_TRUE(UpdateDriverForPlugAndPlayDevicesW(nullptr, u"usbprint\\vornatest", u"C:\\Pkg\\a.inf",
                                                   INSTALLFLAG_FORCE, &reboot));
    // The driver is installed and the printer's port got a queue named after it.
    HANDLE h = nullptr;
    // The queue takes the model's name from the INF.
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Vorna Test"), &h, nullptr));
    BYTE buf[4096];
    DWORD needed = 0;
    ASSERT_TRUE(GetPrinterW(h, 2, buf, sizeof buf, &needed));
    EXPECT_EQ(std::u16string(reinterpret_cast<PRINTER_INFO_2W*>(buf)->pPortName), u"USB002");
    ClosePrinter(h);
    EXPECT_EQ(DriverStore_Packages().size(), 1u);
    // Staged once: a second update keeps the package and the queue.
    ASSERT_TRUE(UpdateDriverForPlugAndPlayDevicesW(nullptr, u"USBPRINT\\VornaTest", u"C:\\Pkg\\a.inf", 0, nullptr));
    EXPECT_EQ(DriverStore_Packages().size(), 1u);
    // Both updates together published one INF, under the first oem name.
    EXPECT_EQ(DriverStore_PublishedInfs(), (std::vector<std::u16string>{u"oem0.inf"}));
}

// Binding a package to a device is the device's driver key and its link to
// it as one change, then the printer's driver and queue, and the device's
// reinstall mark cleared last: a registry change refused at any of them
// fails the update with the registry's error, never a half-bound device, and
// the update run again finishes it.
TEST_F(DeviceInstallTest, ABindingWhoseRegistryChangeFailsFailsTheUpdate) {
    Write(u"C:\\Pkg\\a.inf", kInf);
    for (const char16_t* f : {u"t-dr.dll", u"t-ui.dll", u"t.dat"}) Write(std::u16string(u"C:\\Pkg\\") + f, "file");
    UsbPrinterDevice* device = UsbPrinter_Plug(u"USB\\VID_3A1F&PID_0740", u"S1", 2, u"USBPRINT\\VornaTest");
    ASSERT_NE(device, nullptr);
    // The key of the printer device's instance, where its Driver link and ConfigFlags live.
    const std::u16string enumKey = u"SYSTEM\\CurrentControlSet\\Enum\\" + device->printerInstanceId;
    // The first instance, 0000, under the ClassGuid that kInf declares.
    const std::u16string driverKey = u"{4D36E979-E325-11CE-BFC1-08002BE10318}\\0000";
    const std::u16string classKey = u"SYSTEM\\CurrentControlSet\\Control\\Class\\" + driverKey;
    const std::u16string print = u"SYSTEM\\CurrentControlSet\\Control\\Print\\";
    const std::u16string hklm = u"HKEY_LOCAL_MACHINE\\";
    // Returns the device's ConfigFlags, or 0 when the key or the value cannot be read.
    auto flags = [&] {
        HKEY h;
        DWORD value = 0, cb = 4;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, enumKey.c_str(), 0, KEY_READ, &h) == ERROR_SUCCESS) {
            RegQueryValueExW(h, u"ConfigFlags", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &cb);
            RegCloseKey(h);
        }
        return value;
    };
    // The device waits for its driver, as Plug and Play marks one it found.
    {
        HKEY h;
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, enumKey.c_str(), 0, KEY_SET_VALUE, &h), ERROR_SUCCESS);
        const DWORD reinstall = CONFIGFLAG_REINSTALL;
        EXPECT_EQ(RegSetValueExW(h, u"ConfigFlags", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&reinstall), 4),
                  ERROR_SUCCESS);
        RegCloseKey(h);
    }
    // The cases follow the update's order of registry writes. The first four hit the driver key or
    // its link, and the last three hit steps taken after both are in place.
    struct Case {
        RegistryOp op;
        std::u16string key;
        const char16_t* value;
        bool bound;  // the device's driver key and link are made before the step that fails
    } cases[] = {
        {RegistryOp::Create, hklm + classKey, u"", false},
        {RegistryOp::SetValue, hklm + classKey, u"DriverDesc", false},
        {RegistryOp::SetValue, hklm + classKey, u"InfSection", false},
        {RegistryOp::SetValue, hklm + enumKey, u"Driver", false},
        {RegistryOp::Create, hklm + print + u"Environments\\Windows x64\\Drivers\\Version-3\\Vorna Test", u"", true},
        {RegistryOp::Create, hklm + print + u"Printers\\Vorna Test", u"", true},
        {RegistryOp::SetValue, hklm + enumKey, u"ConfigFlags", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.key) + " " + Narrow(c.value));
        Registry_InjectFailure(c.op, c.key, c.value, ERROR_CANTWRITE);
        SetLastError(0);
        EXPECT_FALSE(UpdateDriverForPlugAndPlayDevicesW(nullptr, u"USBPRINT\\VornaTest", u"C:\\Pkg\\a.inf",
                                                        INSTALLFLAG_FORCE, nullptr));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_CANTWRITE));
        // Cleared before the next case, so each update meets only its own injected failure.
        Registry_ClearFailures();
        if (c.bound) {
            EXPECT_EQ(MachineValue(enumKey, u"Driver"), driverKey);
            EXPECT_EQ(MachineValue(classKey, u"InfSection"), u"S");
        } else {
            // Even when the failure hits InfSection or the Driver link, no DriverDesc is left, so
            // the driver key and its link appear together or not at all.
            EXPECT_EQ(MachineValue(enumKey, u"Driver"), u"");
            EXPECT_EQ(MachineValue(classKey, u"DriverDesc"), u"");
        }
        EXPECT_EQ(flags() & CONFIGFLAG_REINSTALL, DWORD(CONFIGFLAG_REINSTALL));  // still waits for its driver
    }
    // With no failure injected, the same call completes every step, including the ones an earlier
    // failed run stopped short of.
    ASSERT_TRUE(UpdateDriverForPlugAndPlayDevicesW(nullptr, u"USBPRINT\\VornaTest", u"C:\\Pkg\\a.inf",
                                                   INSTALLFLAG_FORCE, nullptr));
    EXPECT_EQ(MachineValue(enumKey, u"Driver"), driverKey);
    for (const char16_t* value : {u"DriverDesc", u"InfPath", u"InfSection", u"MatchingDeviceId"})
        EXPECT_NE(MachineValue(classKey, value), u"") << Narrow(value);
    EXPECT_EQ(flags() & CONFIGFLAG_REINSTALL, 0u);
    HANDLE h = nullptr;
    EXPECT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Vorna Test"), &h, nullptr));
    if (h) ClosePrinter(h);
}

TEST_F(DeviceInstallTest, MultifunctionPrinterBindsItsScannerFaxAndWebServicesFunctions) {
    const MultifunctionIds ids = Multifunction_QmL740P();
    // Serial M1 on port 1; both show up in the instance ids below.
    UsbPrinterDevice* mfp = UsbPrinter_PlugMultifunction(ids, u"M1", 1);
    ASSERT_NE(mfp, nullptr);
    // The scanner sits under the USB enumerator as interface MI_01, while the fax and web-services
    // functions sit under USBPRINT with their _Fax and _EWS suffixes.
    EXPECT_EQ(mfp->scannerInstanceId, u"USB\\VID_3A1F&PID_0740&MI_01\\7&M1&0&0001");
    EXPECT_EQ(mfp->faxInstanceId, u"USBPRINT\\VornaQM-L740P7E1A_Fax\\7&M1&0&USB1");
    EXPECT_EQ(mfp->ewsInstanceId, u"USBPRINT\\VornaQM-L740P7E1A_EWS\\7&M1&0&USB1");
    // The fax functions are found by their printer's device text and "_Fax".
    HDEVINFO set = SetupDiGetClassDevsW(nullptr, u"USBPRINT\\VornaQM-L740P7E1A_Fax", nullptr,
                                        DIGCF_ALLCLASSES | DIGCF_PRESENT);
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
    SP_DEVINFO_DATA d{};
    d.cbSize = sizeof d;
    // Exactly one device answers: the fax function, not the printer or the web-services function.
    EXPECT_TRUE(SetupDiEnumDeviceInfo(set, 0, &d));
    EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 1, &d));
    SetupDiDestroyDeviceInfoList(set);

    // The three packages are in different setup classes. Only the fax package has a printer
    // install section naming driver files; the scanner's and the web-services' install sections
    // are empty.
    const std::string image =
        "[Version]\nClass=Image\nClassGuid={6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\n"
        "[Manufacturer]\nVorna=M,NTamd64\n[M.NTamd64]\n\"Vorna QM-L740P Scanner\"=S,USB\\VID_3A1F&PID_0740&MI_01\n[S]\n";
    const std::string fax =
        "[Version]\nClass=Printer\nClassGuid={4D36E979-E325-11CE-BFC1-08002BE10318}\n"
        "[Manufacturer]\nVorna=M,NTamd64\n[M.NTamd64]\n\"Vorna QM-L740P Fax\"=F,VORNAFAX\\QM-L740P\n"
        "[F]\nDriverFile=fx-dr.dll\nConfigFile=fx-ui.dll\nDataFile=fx-dr.dll\n";
    const std::string ews =
        "[Version]\nClass=System\nClassGuid={4D36E97D-E325-11CE-BFC1-08002BE10318}\n"
        "[Manufacturer]\nVorna=M,NTamd64\n[M.NTamd64]\n\"Vorna QM-L740P Web Services\"=E,VORNAEWS\\QM-L740P\n[E]\n";
    Write(u"C:\\Pkg\\s.inf", image);
    Write(u"C:\\Pkg\\f.inf", fax);
    Write(u"C:\\Pkg\\e.inf", ews);
    for (const char16_t* f : {u"fx-dr.dll", u"fx-ui.dll"}) Write(std::u16string(u"C:\\Pkg\\") + f, "file");
    const std::u16string enumKey = u"SYSTEM\\CurrentControlSet\\Enum\\";
    const std::u16string classKey = u"SYSTEM\\CurrentControlSet\\Control\\Class\\";
    // The rows hold pointers into ids and the plugged device, so they read the values those hold.
    struct Row {
        const std::u16string* hardwareId;
        const char16_t* inf;
        const std::u16string* instance;
        const char16_t* driverKey;
        const char16_t* description;
    } rows[] = {
        {&ids.scannerId, u"C:\\Pkg\\s.inf", &mfp->scannerInstanceId, u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000",
         u"Vorna QM-L740P Scanner"},
        {&ids.faxId, u"C:\\Pkg\\f.inf", &mfp->faxInstanceId, u"{4D36E979-E325-11CE-BFC1-08002BE10318}\\0000",
         u"Vorna QM-L740P Fax"},
        {&ids.ewsId, u"C:\\Pkg\\e.inf", &mfp->ewsInstanceId, u"{4D36E97D-E325-11CE-BFC1-08002BE10318}\\0000",
         u"Vorna QM-L740P Web Services"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(Narrow(r.inf));
        // Each function binds to instance 0000 of its own class, since no two rows share a class.
        EXPECT_TRUE(UpdateDriverForPlugAndPlayDevicesW(nullptr, r.hardwareId->c_str(), r.inf, INSTALLFLAG_FORCE, nullptr));
        EXPECT_EQ(MachineValue(enumKey + *r.instance, u"Driver"), r.driverKey);
        EXPECT_EQ(MachineValue(classKey + r.driverKey, u"DriverDesc"), r.description);
    }
    // The fax driver is installed; its function has no port, so no queue.
    DWORD needed = 0, count = 0;
    // needed stays 0, so no local queue exists at all, not just none for the fax.
    EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
    EXPECT_EQ(needed, 0u);
    EXPECT_EQ(MachineValue(u"SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows x64\\Drivers\\"
                           u"Version-3\\Vorna QM-L740P Fax",
                           u"Driver"),
              u"fx-dr.dll");

    // Unplugged, no function is there to bind.
    ASSERT_TRUE(UsbPrinter_Unplug(mfp));
    for (const Row& r : rows) {
        SetLastError(0);
        // Unplugging the device takes away all three functions, so each update finds no device.
        EXPECT_FALSE(UpdateDriverForPlugAndPlayDevicesW(nullptr, r.hardwareId->c_str(), r.inf, 0, nullptr));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_SUCH_DEVINST));
    }
}

}  // namespace
