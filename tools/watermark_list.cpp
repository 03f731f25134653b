#include "watermark_list.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "driver_setup.h"
#include "win32.h"

namespace winsim {

namespace {

// The biggest settings file read: a few entries of at most 5592 bytes each
// make a file of some kilobytes.
constexpr DWORD kMostSettingsBytes = 16u << 20;
constexpr DWORD kNoSize = 0xFFFFFFFF;  // GetFileSize's failure

// The settings file is read by the rules of the UI plug-in's store, so that
// the list is the one the driver's watermark page shows, entry for entry:
// bytes between "<" and ">" of a header, and of a name, type or value, at
// most; the furthest a name or value is looked for; the deepest nesting; the
// zero bytes kept after a payload; the characters a list name holds.
constexpr size_t kHeaderMax = 255, kTextMax = 127, kFieldReach = 128;
constexpr int kDeepest = 32;
constexpr long long kPayloadPad = 32;
constexpr int kListNameCells = 64, kStoredNameMax = 32;

struct Node {
    std::string name;
    int parent = -1;
    long long length = 0;  // the payload's length as its header gives it
    std::string data;      // the payload bytes the file holds (fewer when it is cut short)
    std::vector<int> children;
};

// A name, type, length or count of a header: the text from `at` (a ":") to
// the next ",", or a run of commas but the last when it starts with one;
// false when there is no ":" there or no "," within reach.
bool HeaderField(const std::string& text, size_t at, std::string* value, size_t* next) {
    if (at == std::string::npos || at >= text.size() || text[at] != ':') return false;
    const size_t start = at + 1;
    if (start < text.size() && text[start] == ',') {
        size_t run = 0;
        while (start + run < text.size() && text[start + run] == ',' && run < kFieldReach + 2) ++run;
        *value = text.substr(start, std::min(run - 1, kTextMax));
        *next = start + run;
        return true;
    }
    for (size_t p = start; p < text.size() && p - start <= kFieldReach; ++p)
        if (text[p] == ',') {
            *value = text.substr(start, std::min(p - start, kTextMax));
            *next = p + 1;
            return true;
        }
    return false;
}

// A header's text ("object:NAME,type:T,len:N,childobjs:M" and the "," the
// reader adds): its name and payload length, or false when it does not parse,
// would not fit a header when written, or announces more payload than the
// file holds.
bool ParseHeader(const std::string& text, long long fileSize, Node* node) {
    if (text.compare(0, 6, "object") != 0) return false;
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    size_t at = std::string::npos;
    for (size_t p = colon + 1; p < text.size() && p - colon - 1 <= kFieldReach; ++p)
        if (text[p] == ',' && text.compare(p + 1, 4, "type") == 0) {
            node->name = text.substr(colon + 1, std::min(p - colon - 1, kTextMax));
            at = p + 1;
            break;
        }
    if (at == std::string::npos) return false;
    std::string values[3];  // type, len, childobjs
    for (std::string& value : values) {
        if (at == std::string::npos) return false;
        at = text.find(':', at);
        size_t next = 0;
        if (!HeaderField(text, at, &value, &next)) return false;
        at = next;
    }
    // "object:" ",type:" ",len:" ",childobjs:" and two numbers of up to 11 characters.
    constexpr size_t kFixed = 7 + 6 + 5 + 11 + 2 * 11;
    if (kFixed + node->name.size() + values[0].size() > kHeaderMax) return false;
    node->length = std::clamp<long long>(std::strtoll(values[1].c_str(), nullptr, 10), INT32_MIN, INT32_MAX);
    return node->length <= 0 || (node->length <= fileSize && node->length <= INT32_MAX - kPayloadPad);
}

// The tree of the file's objects; node 0 is the root.  Reading stops at a
// header that does not parse, is longer than a header, holds a NUL or nests
// too deep, and keeps what was read before it.
std::vector<Node> ReadTree(const std::string& bytes) {
    std::vector<Node> nodes;
    int current = -1, depth = 0;
    size_t i = 0;
    while (i < bytes.size()) {
        if (bytes[i++] != '<') continue;  // the line feeds between objects
        std::string header;
        bool closed = false;
        while (i < bytes.size()) {
            const char c = bytes[i++];
            if (c == '>' && (header.find("childobjs") != std::string::npos || header.find("endobj") != std::string::npos)) {
                closed = true;
                break;
            }
            if (header.size() >= kHeaderMax || c == '\0') return nodes;
            header += c;
        }
        if (!closed) break;
        header += ',';
        if (header.compare(0, 6, "endobj") == 0) {
            if (current >= 0 && nodes[static_cast<size_t>(current)].parent >= 0) {
                current = nodes[static_cast<size_t>(current)].parent;
                --depth;
            }
            continue;
        }
        Node node;
        if (!ParseHeader(header, static_cast<long long>(bytes.size()), &node) || (!nodes.empty() && depth + 1 >= kDeepest))
            break;
        node.parent = current;
        if (node.length > 0) {
            const size_t take = static_cast<size_t>(std::min<long long>(node.length, static_cast<long long>(bytes.size() - i)));
            node.data = bytes.substr(i, take);
            i += take;
        }
        const int index = static_cast<int>(nodes.size());
        if (current >= 0) {
            nodes[static_cast<size_t>(current)].children.push_back(index);
            ++depth;
        }
        nodes.push_back(std::move(node));
        current = index;
    }
    return nodes;
}

// The first child of that name, or -1.
int Child(const std::vector<Node>& nodes, int parent, const std::string& name) {
    if (parent < 0) return -1;
    for (int c : nodes[static_cast<size_t>(parent)].children)
        if (nodes[static_cast<size_t>(c)].name == name) return c;
    return -1;
}

std::vector<WatermarkRecord> BuiltInList() {
    std::vector<WatermarkRecord> list;
    for (int i = 0; i < kWatermarkBuiltInCount; ++i) list.push_back(Watermark_BuiltIn(i));
    return list;
}

}  // namespace

std::vector<WatermarkRecord> WatermarkListFromSettings(const std::string& bytes) {
    const std::vector<Node> nodes = ReadTree(bytes);
    // A file without its version object is one the plug-in starts anew.
    if (nodes.empty() || Child(nodes, 0, "version") < 0) return BuiltInList();
    const int section = Child(nodes, Child(nodes, 0, kUiSettingsParams), kUiWatermarkSection);
    if (section < 0 || nodes[static_cast<size_t>(section)].children.empty()) return BuiltInList();
    // The plug-in lists the names of the first entries as text, then loads
    // each name that a watermark's name can hold by its name: the first entry
    // of that name, when its payload is one whole record.
    std::vector<WatermarkRecord> list;
    const std::vector<int>& entries = nodes[static_cast<size_t>(section)].children;
    for (size_t i = 0; i < entries.size() && i < static_cast<size_t>(kWatermarkListMax); ++i) {
        WCHAR wide[kTextMax + 1] = {};
        if (MultiByteToWideChar(CP_UTF8, 0, nodes[static_cast<size_t>(entries[i])].name.c_str(), -1, wide,
                                static_cast<int>(kTextMax + 1)) <= 0)
            wide[0] = 0;
        WCHAR listed[kListNameCells] = {};
        wcsncpy_s16(listed, kListNameCells, wide, kListNameCells - 1);
        if (wcslen16(listed) > static_cast<size_t>(kStoredNameMax)) continue;
        char narrow[kTextMax + 1] = {};
        if (!listed[0] || WideCharToMultiByte(CP_UTF8, 0, listed, -1, narrow, static_cast<int>(kTextMax + 1), nullptr,
                                              nullptr) <= 1)
            continue;
        const int found = Child(nodes, section, narrow);
        if (found < 0) continue;
        const Node& entry = nodes[static_cast<size_t>(found)];
        if (entry.length != static_cast<long long>(sizeof(WatermarkRecord))) continue;
        WatermarkRecord r{};
        std::memcpy(&r, entry.data.data(), entry.data.size());  // a payload cut short reads as zeros
        list.push_back(r);
    }
    // The page shows the records by their ids (and puts the file in that
    // order when it can).
    std::stable_sort(list.begin(), list.end(),
                     [](const WatermarkRecord& a, const WatermarkRecord& b) { return a.sId < b.sId; });
    return list;
}

bool ReadWatermarkList(std::vector<WatermarkRecord>* list, std::string* why) {
    WCHAR appData[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, appData)) || !appData[0]) {
        *list = BuiltInList();
        return true;
    }
    const std::u16string path = std::u16string(appData) + kUiSettingsFolder + u"\\" + kUiSettingsFile;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD err = GetLastError();
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) {
            *list = BuiltInList();
            return true;
        }
        *why = "cannot read the watermark list in " + Narrow(path) + ": " + DescribeError(err);
        return false;
    }
    const DWORD size = GetFileSize(file, nullptr);
    std::string bytes;
    DWORD got = 0;
    bool ok = size != kNoSize && size <= kMostSettingsBytes;
    if (ok) {
        bytes.resize(size);
        ok = size == 0 || (ReadFile(file, bytes.data(), size, &got, nullptr) && got == size);
    }
    const DWORD err = GetLastError();
    CloseHandle(file);
    if (!ok) {
        *why = "cannot read the watermark list in " + Narrow(path) + ": " +
               (size != kNoSize && size > kMostSettingsBytes ? std::string("the file is too large")
                                                                         : DescribeError(err));
        return false;
    }
    *list = WatermarkListFromSettings(bytes);
    return true;
}

SHORT NextWatermarkId(const std::vector<WatermarkRecord>& list) {
    SHORT highest = 0;
    for (const WatermarkRecord& r : list) highest = std::max(highest, r.sId);
    if (highest < kWatermarkIdMax) return static_cast<SHORT>(highest + 1);
    for (SHORT id = kWatermarkBuiltInCount; id <= kWatermarkIdMax; ++id)
        if (std::none_of(list.begin(), list.end(), [id](const WatermarkRecord& r) { return r.sId == id; })) return id;
    return kWatermarkIdMax;
}

}  // namespace winsim
