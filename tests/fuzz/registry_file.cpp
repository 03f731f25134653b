// The machine's registry file (registry.reg): any bytes as the file another
// process left, read as every process reads it; a file that is not a registry
// export is refused (its line named, no change taken, the file never written
// over), and what was read, exported, read again and exported again gives the
// same text, and a walk of it opens every key and reads every value by the
// name it is listed under.  And values made
// through the API with any name, type and data under a key of any name read
// back the same after another process's re-read of the file.  Input: a byte
// choosing the mode, then the file, or the key name, value name, type and
// data (16-bit lengths).
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/registry/internal.h"
#include "platform/registry/registry.h"
#include "support/fuzz_machine.h"

using qmfuzz::Check;

namespace {

std::string g_file;

void WriteFileText(const std::string& text)
{
    std::ofstream out(g_file, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) qmfuzz::Broken("cannot write the registry file");
}

std::string FileText()
{
    std::ifstream in(g_file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every key a read file lists opens by the name it is listed under, and
// every value it lists reads by its name: a walk of the tree ends.
void WalkOpensEveryName()
{
    std::vector<HKEY> pending;
    for (HKEY root : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS}) pending.push_back(root);
    while (!pending.empty()) {
        const HKEY key = pending.back();
        pending.pop_back();
        char16_t name[16384];
        for (DWORD i = 0;; ++i) {
            DWORD cch = 16384;
            if (RegEnumValueW(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            Check(RegQueryValueExW(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS,
                  "a value listed does not read by its name");
        }
        for (DWORD i = 0;; ++i) {
            DWORD cch = 16384;
            if (RegEnumKeyExW(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            HKEY sub = nullptr;
            Check(RegOpenKeyExW(key, name, 0, KEY_READ, &sub) == ERROR_SUCCESS, "a key listed does not open by its name");
            pending.push_back(sub);
        }
        RegCloseKey(key);
    }
}

void ReadFile(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    WriteFileText(bytes);
    winsim::Registry_Reload();
    const std::string problem = winsim::Registry_Problem();
    if (!problem.empty()) {
        // Refused: it names the line, takes no change and is never written over.
        Check(problem.find(": line ") != std::string::npos, "a refused registry file's line is not named");
        HKEY key = nullptr;
        Check(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Fuzz", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr) == ERROR_BADDB,
              "a refused registry takes a change");
        Check(winsim::Registry_Export().empty(), "a refused registry is exported");
        Check(FileText() == bytes, "a refused registry file is written over");
        return;
    }
    WalkOpensEveryName();
    const std::string first = winsim::Registry_Export();
    WriteFileText(first);
    winsim::Registry_Reload();
    Check(winsim::Registry_Problem().empty(), "the registry's own export is refused");
    Check(winsim::Registry_Export() == first, "export, re-read and export is not stable");
}

std::u16string Text(qmfuzz::Input& in, size_t most)
{
    const size_t n = std::min<size_t>(in.Byte() % (most + 1), in.Left() / 2);
    std::u16string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char16_t>(in.Word());
    return s;
}

void Values(const uint8_t* data, size_t size)
{
    qmfuzz::Input in(data, size);
    std::u16string keyName = Text(in, 32);
    // One key below SOFTWARE\Fuzz: a backslash would make more of them.
    for (char16_t& c : keyName)
        if (c == u'\\') c = u'_';
    if (keyName.find(u'\0') != std::u16string::npos) keyName.resize(keyName.find(u'\0'));
    std::u16string name = Text(in, 64);
    if (name.find(u'\0') != std::u16string::npos) name.resize(name.find(u'\0'));
    const DWORD type = in.Byte() % 12;
    const size_t n = in.Left();
    const std::vector<BYTE> value(in.Rest(), in.Rest() + n);
    winsim::SystemRights rights;
    HKEY key = nullptr;
    const std::u16string path = u"SOFTWARE\\Fuzz" + (keyName.empty() ? u"" : u"\\" + keyName);
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr))
        return;
    const LONG set = RegSetValueExW(key, name.c_str(), 0, type, value.data(), static_cast<DWORD>(n));
    RegCloseKey(key);
    if (set == ERROR_SUCCESS) {
        const std::string first = winsim::Registry_Export();
        winsim::Registry_Reload();
        Check(winsim::Registry_Problem().empty(), "the registry's own file is refused");
        Check(winsim::Registry_Export() == first, "export, re-read and export is not stable");
        if (!keyName.empty()) {
            Check(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Fuzz", 0, KEY_READ, &key) == ERROR_SUCCESS,
                  "a key is lost on a re-read");
            char16_t sub[300] = {};
            DWORD cch = 300;
            const LONG e = RegEnumKeyExW(key, 0, sub, &cch, nullptr, nullptr, nullptr, nullptr);
            RegCloseKey(key);
            Check(e == ERROR_SUCCESS && std::u16string(sub, cch) == keyName, "a key's name changes on a re-read");
        }
        Check(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS,
              "a key is lost on a re-read");
        std::vector<BYTE> back(n + 8);
        DWORD got = 0, cb = static_cast<DWORD>(back.size());
        const LONG r = RegQueryValueExW(key, name.c_str(), nullptr, &got, back.data(), &cb);
        RegCloseKey(key);
        Check(r == ERROR_SUCCESS, "a value is lost on a re-read");
        Check(got == type, "a value's type changes on a re-read");
        Check(cb == n && (n == 0 || std::memcmp(back.data(), value.data(), n) == 0), "a value's data changes on a re-read");
    }
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Fuzz");
}

void Seeds(const qmfuzz::SeedSink& write)
{
    HKEY key = nullptr;
    winsim::SystemRights rights;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Seed", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    std::vector<BYTE> bin(42, 0x5A);
    RegSetValueExW(key, u"a=", 0, REG_BINARY, bin.data(), 42);
    const char16_t multi[] = u"one\0two\0";
    RegSetValueExW(key, u"quote \" and \\", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi), sizeof multi);
    DWORD d = 7;
    RegSetValueExW(key, nullptr, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&d), 4);
    RegCloseKey(key);
    std::string file = winsim::Registry_Export();
    file.insert(0, 1, '\0');
    write("registry", std::vector<uint8_t>(file.begin(), file.end()));
    std::vector<uint8_t> value{1, 2, 'K', 0, 'e', 0, 2, 'a', 0, '=', 0, REG_BINARY};
    value.insert(value.end(), bin.begin(), bin.end());
    write("value", value);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qmfuzz::Start(false, Seeds);
    g_file = winsim::Machine_Root() + "/registry.reg";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    if (data[0] % 2 == 0) {
        const std::string saved = winsim::Registry_Export();
        ReadFile(data + 1, size - 1);
        WriteFileText(saved);
        winsim::Registry_Reload();
    } else {
        Values(data + 1, size - 1);
    }
    return 0;
}
