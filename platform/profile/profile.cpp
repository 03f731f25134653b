/*
 * Answers GetPrivateProfileStringW by reading and parsing the named file anew on every call, with
 * nothing kept between calls. ReadText finds the file and decodes it into one text: UTF-16 after a
 * byte-order mark, UTF-8 after its mark, otherwise the ANSI code page. Parse splits that text into
 * sections of key/value entries in file order. The export then matches section and key without
 * case and hands the result to CopyText or CopyList, which cut it to the caller's buffer.
 */
#include "profile.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../base/text.h"
#include "../kernel/kernel.h"
#include "../machine/machine.h"

namespace {

struct Entry {
    std::u16string key, value;
};
struct Section {
    std::u16string name;
    std::vector<Entry> entries;
};

// Strips spaces, tabs and carriage returns at both ends; the '\r' case matters because Parse
// splits only on '\n', so CRLF lines keep their '\r' until here.
std::u16string Trim(const std::u16string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == u' ' || s[b] == u'\t' || s[b] == u'\r')) ++b;
    while (e > b && (s[e - 1] == u' ' || s[e - 1] == u'\t' || s[e - 1] == u'\r')) --e;
    return s.substr(b, e - b);
}

bool ReadText(LPCWSTR file, std::u16string& text) {
    std::u16string path = file;
    if (path.find(u'\\') == std::u16string::npos && path.find(u'/') == std::u16string::npos) {
        WCHAR dir[MAX_PATH] = {};
        GetWindowsDirectoryW(dir, MAX_PATH);
        path = std::u16string(dir) + u"\\" + path;
    }
    std::string host;
    if (!winsim::MapPath(path, host, nullptr)) return false;
    std::ifstream in(host, std::ios::binary);
    if (!in) return false;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string raw = bytes.str();
    if (raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0xFF && static_cast<unsigned char>(raw[1]) == 0xFE) {
        // An odd trailing byte is dropped: 7 bytes with the mark give (7 - 2) / 2 = 2 characters.
        text.assign(reinterpret_cast<const char16_t*>(raw.data() + 2), (raw.size() - 2) / 2);
        return true;
    }
    size_t start = raw.size() >= 3 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    UINT cp = start ? CP_UTF8 : CP_ACP;
    // The first call only measures and the second converts; a result of zero or less (an empty
    // file) still counts as success, with an empty text.
    int n = MultiByteToWideChar(cp, 0, raw.data() + start, static_cast<int>(raw.size() - start), nullptr, 0);
    text.assign(static_cast<size_t>(n > 0 ? n : 0), u'\0');
    if (n > 0) MultiByteToWideChar(cp, 0, raw.data() + start, static_cast<int>(raw.size() - start), text.data(), n);
    return true;
}

std::vector<Section> Parse(const std::u16string& text) {
    std::vector<Section> sections;
    size_t pos = 0;
    // `<=` reads a last line that has no newline; a text ending in '\n' yields one extra empty
    // line, which is skipped.
    while (pos <= text.size()) {
        size_t end = text.find(u'\n', pos);
        if (end == std::u16string::npos) end = text.size();
        // A NUL ends the text of its line, as it ends every text the calls
        // give back; the lines after it read as usual.
        std::u16string line = text.substr(pos, end - pos);
        if (const size_t nul = line.find(u'\0'); nul != std::u16string::npos) line.resize(nul);
        line = Trim(line);
        pos = end + 1;
        if (line.empty() || line[0] == u';') continue;
        if (line[0] == u'[') {
            size_t close = line.find(u']');
            // A header with no ']' takes the rest of the line as its name ("[abc" gives "abc");
            // anything after ']' is ignored.
            sections.push_back({Trim(line.substr(1, close == std::u16string::npos ? std::u16string::npos : close - 1)), {}});
            continue;
        }
        // Entries before the first section header are dropped.
        if (sections.empty()) continue;
        size_t eq = line.find(u'=');
        if (eq == std::u16string::npos) {
            // A line without '=' is kept as a key with an empty value, so it still shows in key
            // lists.
            sections.back().entries.push_back({line, u""});
            continue;
        }
        std::u16string value = Trim(line.substr(eq + 1));
        // Only a matching pair of quotes is stripped; "'a\"" is left as it is.
        if (value.size() >= 2 && ((value.front() == u'"' && value.back() == u'"') ||
                                  (value.front() == u'\'' && value.back() == u'\'')))
            value = value.substr(1, value.size() - 2);
        sections.back().entries.push_back({Trim(line.substr(0, eq)), value});
    }
    return sections;
}

DWORD CopyText(const std::u16string& s, LPWSTR out, DWORD size) {
    if (!out || size == 0) return 0;
    // Example: size 4 and "hello" copy "hel" plus a NUL and return 3.
    DWORD n = static_cast<DWORD>(s.size() < size - 1 ? s.size() : size - 1);
    for (DWORD i = 0; i < n; ++i) out[i] = s[i];
    out[n] = 0;
    return n;
}

DWORD CopyList(const std::vector<std::u16string>& items, LPWSTR out, DWORD size) {
    if (!out || size == 0) return 0;
    std::u16string all;
    for (const std::u16string& item : items) {
        all += item;
        all += u'\0';
    }
    // Items "a","b" give "a\0b\0" (4 characters), which needs size 5 and returns 3; an empty list
    // writes one NUL and returns 0.
    if (all.size() + 1 <= size) {
        for (size_t i = 0; i < all.size(); ++i) out[i] = all[i];
        out[all.size()] = 0;
        return static_cast<DWORD>(all.size() ? all.size() - 1 : 0);
    }
    if (size == 1) {
        out[0] = 0;
        return 0;
    }
    // The list is cut with two NULs: size 4 copies "a\0", then NUL, NUL, and returns 2.
    for (DWORD i = 0; i < size - 2; ++i) out[i] = all[i];
    out[size - 2] = 0;
    out[size - 1] = 0;
    return size - 2;
}

}  // namespace

extern "C" {

DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR def, LPWSTR out, DWORD size, LPCWSTR file) {
    std::u16string text;
    // A missing file only sets the last error; the call goes on with no sections, so it returns
    // the default or an empty list.
    const bool read = file && ReadText(file, text);
    if (!read) SetLastError(ERROR_FILE_NOT_FOUND);
    const std::vector<Section> sections = read ? Parse(text) : std::vector<Section>();
    if (!section) {
        std::vector<std::u16string> names;
        for (const Section& s : sections) names.push_back(s.name);
        return CopyList(names, out, size);
    }
    std::vector<std::u16string> keys;
    // Every section of a repeated name is searched, and the first matching key wins.
    for (const Section& s : sections) {
        if (wcsicmp16(s.name.c_str(), section) != 0) continue;
        for (const Entry& e : s.entries) {
            if (!key) {
                keys.push_back(e.key);
            } else if (wcsicmp16(e.key.c_str(), key) == 0) {
                return CopyText(e.value, out, size);
            }
        }
    }
    if (!key) return CopyList(keys, out, size);
    return CopyText(def ? Trim(def) : std::u16string(), out, size);
}

}  // extern "C"
