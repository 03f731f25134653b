// Initialization files through GetPrivateProfileStringW: any bytes (ANSI or
// UTF-16 with its byte-order mark) as an INI file; the section names, each
// section's key names and each key's value, into buffers of several sizes.
// Nothing is written past nSize, every text is ended within it, the return
// counts follow the documented rules, and every listed name reads back (a
// listed key is found in its listed section).  Input: the file.
#include <cstring>
#include <string>
#include <vector>

#include "platform/profile/profile.h"
#include "support/fuzz_machine.h"

using qmfuzz::Check;

namespace {

constexpr char16_t kFile[] = u"C:\\fuzz\\a.ini";
constexpr char16_t kGuard = 0xBEEF;

// The call into a buffer of nSize characters followed by guards.
DWORD Get(const char16_t* section, const char16_t* key, const char16_t* def, DWORD nSize, std::u16string& out, bool list)
{
    std::vector<char16_t> buffer(nSize + 4, kGuard);
    const DWORD n = GetPrivateProfileStringW(section, key, def, buffer.data(), nSize, kFile);
    for (DWORD i = nSize; i < nSize + 4; ++i) Check(buffer[i] == kGuard, "a profile text is written past nSize");
    if (nSize == 0) return n;
    Check(n < nSize, "the count is not below nSize");
    Check(buffer[n] == 0, "a profile text is not ended at its count");
    if (list && nSize >= 2 && n > 0) {
        Check(n <= nSize - 2 || n == 0, "a list's count leaves no room for its second NUL");
        Check(buffer[n + 1] == 0 || n + 1 >= nSize, "a list is not ended by a second NUL");
    }
    out.assign(buffer.data(), n);
    return n;
}

std::vector<std::u16string> Names(const std::u16string& list)
{
    std::vector<std::u16string> out;
    for (size_t i = 0; i < list.size();) {
        const size_t end = list.find(u'\0', i);
        out.push_back(list.substr(i, end == std::u16string::npos ? std::u16string::npos : end - i));
        if (end == std::u16string::npos) break;
        i = end + 1;
    }
    return out;
}

void Seeds(const qmfuzz::SeedSink& write)
{
    const std::string ini = "[Setup]\r\nLanguage = ja ; comment\r\nPath=\"C:\\Program Files\\x\"\r\n[Empty]\r\n"
                            "[setup]\r\nlanguage=again\r\nnovalue\r\n=emptykey\r\n";
    write("ansi", std::vector<uint8_t>(ini.begin(), ini.end()));
    std::vector<uint8_t> wide{0xFF, 0xFE};
    for (char c : ini) {
        wide.push_back(static_cast<uint8_t>(c));
        wide.push_back(0);
    }
    write("utf16", wide);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qmfuzz::Start(false, Seeds);
    CreateDirectoryW(u"C:\\fuzz", nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!qmfuzz::WriteMachineFile(kFile, data, size)) qmfuzz::Broken("cannot write the file");
    std::u16string sections;
    for (DWORD n : {0u, 1u, 2u, 7u}) Get(nullptr, nullptr, nullptr, n, sections, true);
    Get(nullptr, nullptr, nullptr, 4096, sections, true);
    const std::vector<std::u16string> names = Names(sections);
    for (size_t s = 0; s < names.size() && s < 8; ++s) {
        std::u16string keys;
        Get(names[s].c_str(), nullptr, nullptr, 5, keys, true);
        Get(names[s].c_str(), nullptr, nullptr, 4096, keys, true);
        const std::vector<std::u16string> keyNames = Names(keys);
        for (size_t k = 0; k < keyNames.size() && k < 8; ++k) {
            std::u16string value;
            // The sections and keys listed whole are found again.
            if (keys.size() < 4090 && sections.size() < 4090) {
                Get(names[s].c_str(), keyNames[k].c_str(), u"\x01missing", 4096, value, false);
                Check(value != u"\x01missing", "a listed key is not found in its listed section");
            }
            for (DWORD n : {1u, 3u, 64u}) Get(names[s].c_str(), keyNames[k].c_str(), u"default", n, value, false);
        }
    }
    std::u16string value;
    Get(u"Setup", u"Language", u"", 32, value, false);
    return 0;
}
