// The registry of the simulated machine.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "platform/base/text.h"
#include "support/machine_fixture.h"

namespace {

// Create reports failure through EXPECT rather than ASSERT, so a test goes on with a null handle
// instead of stopping.
class RegistryTest : public MachineTest {
protected:
    HKEY Create(HKEY root, const char16_t* path) {
        HKEY h = nullptr;
        // The key is created or opened with full access. The disposition pointer is null, so
        // whether the key was new is not reported.
        EXPECT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr), ERROR_SUCCESS);
        return h;
    }
    static LONG SetString(HKEY h, const char16_t* name, const std::u16string& v) {
        // The byte count includes the UTF-16 terminator: "English" is (7 + 1) * 2 = 16 bytes.
        return RegSetValueExW(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                              static_cast<DWORD>((v.size() + 1) * 2));
    }
};

TEST_F(RegistryTest, QuerySizeProtocol) {
    HKEY h = Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vorna QM-L740P Series PCL6");
    ASSERT_EQ(SetString(h, u"Language", u"English"), ERROR_SUCCESS);
    DWORD type = 0, cb = 0;
    // Size only.
    EXPECT_EQ(RegQueryValueExW(h, u"language", nullptr, &type, nullptr, &cb), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(cb, 16u);
    // Too small: the needed size comes back, nothing else.
    BYTE small[8];
    cb = sizeof small;
    // An 8-byte buffer is too small. The call answers ERROR_MORE_DATA and puts the 16 bytes it
    // needs into cb.
    EXPECT_EQ(RegQueryValueExW(h, u"Language", nullptr, &type, small, &cb), ERROR_MORE_DATA);
    EXPECT_EQ(cb, 16u);
    WCHAR buf[16];
    cb = sizeof buf;
    // buf is 16 WCHARs, which is 32 bytes and enough.
    EXPECT_EQ(RegQueryValueExW(h, u"Language", nullptr, &type, reinterpret_cast<LPBYTE>(buf), &cb), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(buf), u"English");
    // A missing value answers ERROR_FILE_NOT_FOUND, while a handle the registry never gave out
    // answers ERROR_INVALID_HANDLE.
    EXPECT_EQ(RegQueryValueExW(h, u"Missing", nullptr, &type, nullptr, &cb), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegQueryValueExW(reinterpret_cast<HKEY>(0x1234), u"x", nullptr, nullptr, nullptr, &cb), ERROR_INVALID_HANDLE);
    RegCloseKey(h);
    // After the first close the handle is no longer known, so a second close answers
    // ERROR_INVALID_HANDLE.
    EXPECT_EQ(RegCloseKey(h), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, DeleteRefusesAKeyWithSubkeysAndEnumerationFollowsDeletes) {
    HKEY a = Create(HKEY_CURRENT_USER, u"Software\\T\\A");
    HKEY b = Create(HKEY_CURRENT_USER, u"Software\\T\\B");
    HKEY c = Create(HKEY_CURRENT_USER, u"Software\\T\\B\\C");
    RegCloseKey(a);
    RegCloseKey(c);
    // B still holds C, so RegDeleteKeyW refuses it. That call removes only keys without subkeys.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\T\\B"), ERROR_ACCESS_DENIED);
    // The path is matched without regard to case. The delete works by path even though C's handle
    // was already closed.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\T\\b\\c"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\T\\B"), ERROR_SUCCESS);
    // B is gone, so a second delete of it answers ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\T\\B"), ERROR_FILE_NOT_FOUND);
    // A handle to the deleted key answers ERROR_KEY_DELETED.
    EXPECT_EQ(SetString(b, u"x", u"y"), ERROR_KEY_DELETED);
    RegCloseKey(b);

    HKEY t = nullptr;
    // A differently cased path opens the same key.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\t", 0, KEY_READ, &t), ERROR_SUCCESS);
    WCHAR name[8];
    DWORD cch = 8;
    // cch goes in as the buffer size in characters and comes back as the name length without the
    // terminator, so the name is built from (name, cch).
    EXPECT_EQ(RegEnumKeyExW(t, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name, cch), u"A");
    // cch must be set again before each call, because the previous call overwrote it.
    cch = 8;
    // Only A is left, so index 1 is past the end.
    EXPECT_EQ(RegEnumKeyExW(t, 1, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    // One character leaves no room for "A" and its terminator, so the call answers
    // ERROR_MORE_DATA.
    cch = 1;
    EXPECT_EQ(RegEnumKeyExW(t, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    RegCloseKey(t);
    // RegDeleteTreeW removes T together with everything under it, unlike RegDeleteKeyW above.
    EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, u"Software\\T"), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\T", 0, KEY_READ, &t), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, ValuesPersistInTheExportFileAndKeepTheirTypes) {
    HKEY h = Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Test");
    DWORD d = 0xA5;
    BYTE bin[40];
    // The bytes run 0, 7, 14 and so on; the first three appear in the file as hex:00,07,0e.
    for (int i = 0; i < 40; ++i) bin[i] = static_cast<BYTE>(i * 7);
    // The literal holds "one", a null, "two", a null and the implicit terminator: 9 units, or 18
    // bytes. This ends the list with the double null that REG_MULTI_SZ needs.
    const char16_t multi[] = u"one\0two\0";
    ASSERT_EQ(RegSetValueExW(h, u"Dw", 0, REG_DWORD, reinterpret_cast<BYTE*>(&d), 4), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(h, u"Bin", 0, REG_BINARY, bin, sizeof bin), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(h, u"Multi", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi), sizeof multi),
              ERROR_SUCCESS);
    // A null value name sets the key's default value, which the file writes as @.
    ASSERT_EQ(SetString(h, nullptr, u"quote \" and \\ back"), ERROR_SUCCESS);
    RegCloseKey(h);
    // The file under the machine root already holds the values when it is read right after the
    // handle is closed.
    std::string file = ReadHostFile(root_ + "/registry.reg");
    // REG_DWORD is written as dword: with eight lowercase hex digits, and REG_BINARY as
    // comma-separated hex bytes, in the order the values were set.
    EXPECT_NE(file.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test]\n\"Dw\"=dword:000000a5\n\"Bin\"=hex:00,07,0e,"),
              std::string::npos)
        << file;
    // Quotes and backslashes inside string data are escaped with a backslash in the file.
    EXPECT_NE(file.find("\n@=\"quote \\\" and \\\\ back\"\n"), std::string::npos) << file;
    // Another process would read the file: forget the memory copy and read again.
    winsim::Registry_Reload();
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"software\\test", 0, KEY_READ, &h), ERROR_SUCCESS);
    BYTE out[64];
    DWORD type = 0, cb = sizeof out;
    // "BIN" finds "Bin", so value names are matched without regard to case after the reload too.
    ASSERT_EQ(RegQueryValueExW(h, u"BIN", nullptr, &type, out, &cb), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(0, std::memcmp(out, bin, sizeof bin));
    cb = sizeof out;
    ASSERT_EQ(RegQueryValueExW(h, u"Multi", nullptr, &type, out, &cb), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
    // cb equals the 18 bytes stored, so both trailing nulls survive the round trip.
    EXPECT_EQ(cb, sizeof multi);
    cb = sizeof out;
    // This reads back the value that was set with a null name.
    ASSERT_EQ(RegQueryValueExW(h, u"", nullptr, &type, out, &cb), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(out)), u"quote \" and \\ back");
    // Read-only handle.
    EXPECT_EQ(SetString(h, u"x", u"y"), ERROR_ACCESS_DENIED);
    RegCloseKey(h);
}

// Names holding "=", quotes and backslashes: the file read again gives the
// same values (binary data continued over lines included), and exporting
// again gives the same text.
TEST_F(RegistryTest, ExportReadExportIsStableForAnyValueName) {
    HKEY h = Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Names");
    std::vector<BYTE> bin(42);
    // The 42 bytes run 1, 6, 11 and so on.
    for (size_t i = 0; i < bin.size(); ++i) bin[i] = static_cast<BYTE>(i * 5 + 1);
    // Names the file carries escaped: control characters, surrogates without
    // their pair, and a name that looks like such an escape.
    const std::u16string names[] = {u"a=",          u"=",          u"a=\"b",
                                    u"\\\\=",       u"q\"",        u"x=\\\\",
                                    u"@",           u"line\nbreak\r", u"tab\t\x7f",
                                    u"lone \xD800 and \xDC00",     u"\\u0041"};
    for (const std::u16string& name : names) {
        ASSERT_EQ(RegSetValueExW(h, name.c_str(), 0, REG_BINARY, bin.data(), static_cast<DWORD>(bin.size())),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(h, (name + u"s").c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(u"text=\\\\"), 16),
                  ERROR_SUCCESS);
    }
    // A string with a surrogate of no pair, and a string of no bytes at all.
    const std::u16string lone = u"a\xDBFF" u"b";
    // 8 bytes cover four units: a, the unpaired surrogate, b and the terminator.
    ASSERT_EQ(RegSetValueExW(h, u"lone", 0, REG_SZ, reinterpret_cast<const BYTE*>(lone.c_str()), 8), ERROR_SUCCESS);
    // Null data with zero bytes is stored as an empty REG_SZ.
    ASSERT_EQ(RegSetValueExW(h, u"empty", 0, REG_SZ, nullptr, 0), ERROR_SUCCESS);
    RegCloseKey(h);
    const std::string first = winsim::Registry_Export();
    winsim::Registry_Reload();
    // The two exports are compared as text, so one reload must rebuild the file exactly.
    EXPECT_EQ(winsim::Registry_Export(), first);
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Names", 0, KEY_READ, &h), ERROR_SUCCESS);
    for (const std::u16string& name : names) {
        BYTE out[64];
        DWORD type = 0, cb = sizeof out;
        ASSERT_EQ(RegQueryValueExW(h, name.c_str(), nullptr, &type, out, &cb), ERROR_SUCCESS) << winsim::Narrow(name);
        EXPECT_EQ(type, DWORD(REG_BINARY));
        // The name "@" is an ordinary value name here. It must read back its own binary value and
        // not the key's default value.
        EXPECT_EQ(std::vector<BYTE>(out, out + cb), bin) << winsim::Narrow(name);
    }
    BYTE out[64];
    DWORD type = 0, cb = sizeof out;
    ASSERT_EQ(RegQueryValueExW(h, u"lone", nullptr, &type, out, &cb), ERROR_SUCCESS);
    // The cb / 2 units read back are compared with the four units written, so the unpaired
    // surrogate keeps its value.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(out), cb / 2), std::u16string(lone.c_str(), 4));
    cb = sizeof out;
    ASSERT_EQ(RegQueryValueExW(h, u"empty", nullptr, &type, out, &cb), ERROR_SUCCESS);
    EXPECT_EQ(type, DWORD(REG_SZ));
    // The empty string comes back as 0 bytes, not as a lone terminator.
    EXPECT_EQ(cb, 0u);
    RegCloseKey(h);
}

// The subkey names of a key, as enumerated.
std::vector<std::u16string> SubkeyNames(const char16_t* path) {
    std::vector<std::u16string> names;
    HKEY h = nullptr;
    // A key that cannot be opened gives an empty list.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &h) != ERROR_SUCCESS) return names;
    for (DWORD i = 0;; ++i) {
        WCHAR name[256];
        DWORD cch = 256;
        // The loop ends on the first result other than ERROR_SUCCESS. That is normally
        // ERROR_NO_MORE_ITEMS, but a name of 256 or more characters would end it too.
        if (RegEnumKeyExW(h, i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.emplace_back(name, cch);
    }
    RegCloseKey(h);
    // The names are sorted, so callers compare them against a sorted list whatever order
    // enumeration gives.
    std::sort(names.begin(), names.end());
    return names;
}

// Key names that a header line cannot hold as they are (control characters,
// surrogates without their pair) come back whole from the file, with their
// values; a file written before, whose headers hold "\u" or a quote after a
// separator, reads as it always did.
TEST_F(RegistryTest, KeyNamesSurviveAReRead) {
    std::vector<std::u16string> names = {u"line\nbreak", u"cr\r",    u"tab\t\x7f", u"lone \xD800",
                                         u"\xDC00",      u"quote\"", u"u000a",       u"]x[ ;"};
    DWORD n = 0;
    for (const std::u16string& name : names) {
        HKEY h = Create(HKEY_LOCAL_MACHINE, (u"SOFTWARE\\Keys\\" + name).c_str());
        // n numbers the keys from 1 in creation order. For example, "cr\r" is second, so its key
        // holds 2.
        ++n;
        ASSERT_EQ(RegSetValueExW(h, u"n", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), 4), ERROR_SUCCESS);
        RegCloseKey(h);
    }
    const std::string first = winsim::Registry_Export();
    winsim::Registry_Reload();
    EXPECT_EQ(winsim::Registry_Export(), first);
    // The creation order is copied before names is sorted, because the stored numbers follow that
    // order.
    const std::vector<std::u16string> order = names;
    std::sort(names.begin(), names.end());
    EXPECT_EQ(SubkeyNames(u"SOFTWARE\\Keys"), names);
    for (const std::u16string& name : names) {
        HKEY h = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, (u"SOFTWARE\\Keys\\" + name).c_str(), 0, KEY_READ, &h),
                  ERROR_SUCCESS)
            << winsim::Narrow(name);
        DWORD v = 0, type = 0, cb = 4;
        EXPECT_EQ(RegQueryValueExW(h, u"n", nullptr, &type, reinterpret_cast<BYTE*>(&v), &cb), ERROR_SUCCESS);
        // A key's value is its position in order plus 1.
        EXPECT_EQ(v, DWORD(std::find(order.begin(), order.end(), name) - order.begin() + 1)) << winsim::Narrow(name);
        RegCloseKey(h);
    }

    // A file as an earlier version wrote it.
    {
        // The file is overwritten directly, outside the registry calls, so the reload parses text
        // these calls did not write.
        std::ofstream out(winsim::Machine_Root() + "/registry.reg", std::ios::binary | std::ios::trunc);
        out << "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE]\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\n"
               "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Old\\u000a]\n\"a\"=dword:00000001\n"
               "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Old\\\"q\"]\n\"b\"=dword:00000002\n";
    }
    winsim::Registry_Reload();
    // In the old headers the backslash before u000a is only a separator, so the subkey is the
    // plain text "u000a". The quotes around q stay part of the name.
    EXPECT_EQ(SubkeyNames(u"SOFTWARE\\Old"), (std::vector<std::u16string>{u"\"q\"", u"u000a"}));
    const std::string old = winsim::Registry_Export();
    // The export writes the u000a key in the same header form the old file used.
    EXPECT_NE(old.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Old\\u000a]\n\"a\"=dword:00000001\n"), std::string::npos);
    winsim::Registry_Reload();
    // A second reload gives the same export, so the old form does not change on each round.
    EXPECT_EQ(winsim::Registry_Export(), old);
}

TEST_F(RegistryTest, MachineKeysNeedAnAdministrator) {
    // The setting is changed in the middle of the test and applies to the calls that follow.
    winsim::Machine_Settings().adminEnabled = false;  // a filtered token
    HKEY h = nullptr;
    // With the filtered token, creating a machine key is refused, reading a machine key is
    // allowed, and creating a user key is allowed.
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ, &h), ERROR_SUCCESS);
    RegCloseKey(h);
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Mine", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(h);
}

}  // namespace

namespace {

class RegistryFailures : public RegistryTest {
protected:
    // Injected failures are cleared before the base TearDown runs, so they do not carry into the
    // next test.
    void TearDown() override {
        winsim::Registry_ClearFailures();
        RegistryTest::TearDown();
    }
};

TEST_F(RegistryFailures, InjectedPerKeyPathAndOperation) {
    const std::u16string key = u"HKEY_LOCAL_MACHINE\\Software\\Vendor";
    // The key path carries its root name and is matched without regard to case. With no error code
    // given, the refused create answers ERROR_ACCESS_DENIED.
    winsim::Registry_InjectFailure(winsim::RegistryOp::Create, u"hkey_local_machine\\SOFTWARE\\vendor\\Child");
    // Only the value Blocked fails; "blocked" below still matches it.
    winsim::Registry_InjectFailure(winsim::RegistryOp::SetValue, key, u"Blocked", ERROR_CANTWRITE);

    HKEY h = Create(HKEY_LOCAL_MACHINE, u"Software\\Vendor");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(SetString(h, u"Open", u"1"), ERROR_SUCCESS);
    EXPECT_EQ(SetString(h, u"blocked", u"2"), ERROR_CANTWRITE);
    HKEY child = nullptr;
    // A refused create leaves the out handle null.
    EXPECT_EQ(RegCreateKeyExW(h, u"Child", 0, nullptr, 0, KEY_READ, nullptr, &child, nullptr), ERROR_ACCESS_DENIED);
    EXPECT_EQ(child, nullptr);
    RegCloseKey(h);

    // An open of the key fails while other keys open as before.
    winsim::Registry_InjectFailure(winsim::RegistryOp::Open, key);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Vendor", 0, KEY_READ, &h), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, KEY_READ, &h), ERROR_SUCCESS);
    RegCloseKey(h);

    // The export shows that the failed operations stored nothing: no Blocked value and no Child
    // key.
    const std::string reg = winsim::Registry_Export();
    EXPECT_NE(reg.find("\"Open\"=\"1\""), std::string::npos);
    EXPECT_EQ(reg.find("Blocked"), std::string::npos);
    EXPECT_EQ(reg.find("Vendor\\Child]"), std::string::npos);

    winsim::Registry_ClearFailures();
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Vendor", 0, KEY_READ, &h), ERROR_SUCCESS);
    RegCloseKey(h);
}

TEST_F(RegistryTest, FreshMachineHoldsTheCommonShellFolders) {
    HKEY h = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                            0, KEY_READ, &h),
              ERROR_SUCCESS);
    WCHAR buf[MAX_PATH];
    DWORD cb = sizeof buf, type = 0;
    ASSERT_EQ(RegQueryValueExW(h, u"Common Programs", nullptr, &type, reinterpret_cast<BYTE*>(buf), &cb), ERROR_SUCCESS);
    RegCloseKey(h);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(std::u16string(buf), u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs");
    // The folder the value names also exists in the machine's file system.
    EXPECT_NE(GetFileAttributesW(buf), INVALID_FILE_ATTRIBUTES);
}

}  // namespace

namespace {

// A registry whose file cannot be written: each change fails as a whole and
// leaves the registry as the file holds it, for this process and any other.
class UnwritableRegistry : public RegistryTest {
protected:
    void SetUp() override {
        // Sub with Kept=1 is created before anything is blocked, so the file holds it before any
        // change is refused.
        RegistryTest::SetUp();
        HKEY h = Create(HKEY_LOCAL_MACHINE, u"Software\\Vendor\\Product\\Sub");
        EXPECT_EQ(SetString(h, u"Kept", u"1"), ERROR_SUCCESS);
        RegCloseKey(h);
    }
    void TearDown() override {
        Unblock();
        RegistryTest::TearDown();
    }
    // The save's new file cannot be made: a folder holds its name.
    std::string Blocker() const { return root_ + "/registry.reg.tmp" + std::to_string(getpid()); }
    // create_directory returns false when the path already exists. An ASSERT here only leaves this
    // helper, not the test.
    void Block() const { ASSERT_TRUE(std::filesystem::create_directory(Blocker())); }
    void Unblock() const {
        std::error_code ec;
        // The error_code overload keeps TearDown from throwing when no blocker is left.
        std::filesystem::remove(Blocker(), ec);
    }
};

TEST_F(UnwritableRegistry, EveryChangeFailsAndChangesNothing) {
    HKEY product = Create(HKEY_LOCAL_MACHINE, u"Software\\Vendor\\Product");
    HKEY sub = Create(HKEY_LOCAL_MACHINE, u"Software\\Vendor\\Product\\Sub");
    // Seven changes, each run once while the save is blocked, cover creating, setting, changing
    // and deleting values, deleting keys and trees, and emptying a key.
    const std::pair<const char*, std::function<LONG()>> changes[] = {
        {"create a key", [] {
             HKEY k = nullptr;
             const LONG r = RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Vendor\\New", 0, nullptr, 0, KEY_ALL_ACCESS,
                                            nullptr, &k, nullptr);
             EXPECT_EQ(k, nullptr);
             return r;
         }},
        {"add a value", [&] { return SetString(sub, u"Added", u"2"); }},
        {"change a value", [&] { return SetString(sub, u"kept", u"changed"); }},
        {"delete a value", [&] { return RegDeleteValueW(sub, u"Kept"); }},
        {"delete a key", [&] { return RegDeleteKeyW(product, u"Sub"); }},
        {"delete a tree", [] { return RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"Software\\Vendor"); }},
        {"empty a key", [&] { return RegDeleteTreeW(product, nullptr); }},
    };
    // Both the file bytes and the export text are snapshots. Each refused change is checked
    // against both.
    const std::string file = ReadHostFile(root_ + "/registry.reg");
    const std::string before = winsim::Registry_Export();
    ASSERT_NE(before.find("\"Kept\"=\"1\""), std::string::npos);
    for (const auto& [what, change] : changes) {
        // Blocked before each change and unblocked after it, so every change meets a fresh blocker
        // and the loop leaves the save possible.
        Block();
        EXPECT_EQ(change(), ERROR_CANTWRITE) << what;
        EXPECT_EQ(winsim::Registry_Export(), before) << what;
        EXPECT_EQ(ReadHostFile(root_ + "/registry.reg"), file) << what;
        // The handles opened before still reach their keys.
        WCHAR text[8] = {};
        DWORD cb = sizeof text;
        // The sub handle still reads Kept, even after a refused delete of its own key or tree.
        EXPECT_EQ(RegQueryValueExW(sub, u"Kept", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &cb), ERROR_SUCCESS);
        EXPECT_EQ(std::u16string(text), u"1") << what;
        Unblock();
    }
    // Writable again, the same calls go through.
    EXPECT_EQ(SetString(sub, u"Added", u"2"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"Software\\Vendor"), ERROR_SUCCESS);
    // After the reload, Vendor is missing from the export, so the delete reached the file.
    winsim::Registry_Reload();
    EXPECT_EQ(winsim::Registry_Export().find("Vendor"), std::string::npos);
    RegCloseKey(sub);
    RegCloseKey(product);
}

}  // namespace
