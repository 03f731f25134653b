#include "watermark_list.h"

#include <algorithm>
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
// Bytes between "<" and ">" of a header, at most; a name or value's bytes.
constexpr size_t kHeaderMax = 255, kTextMax = 127, kFieldReach = 128;

struct Node {
    std::string name;
    int parent = -1;
    long long length = 0;  // the payload's length as its header gives it
    std::string data;      // the payload bytes the file holds (fewer when it is cut short)
    std::vector<int> children;
};

// Name and payload length of a header's text ("object:NAME,type:T,len:N,childobjs:M"),
// or false when it does not parse.
bool ParseHeader(const std::string& text, Node* node) {
    if (text.rfind("object", 0) != 0) return false;
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    const size_t end = text.find(",type", colon + 1);
    if (end == std::string::npos || end - colon - 1 > kFieldReach) return false;
    node->name = text.substr(colon + 1, std::min(end - colon - 1, kTextMax));
    // type, len and childobjs, each the text after the next ":" up to a ",".
    std::string values[3];
    size_t at = end + 1;
    const std::string t = text + ",";
    for (std::string& value : values) {
        const size_t c = t.find(':', at);
        if (c == std::string::npos) return false;
        const size_t comma = t.find(',', c + 1);
        if (comma == std::string::npos || comma - c - 1 > kFieldReach) return false;
        value = t.substr(c + 1, std::min(comma - c - 1, kTextMax));
        at = comma + 1;
    }
    node->length = std::atoll(values[1].c_str());
    return true;
}

// The tree of the file's objects; node 0 is the root.  Reading stops at a
// header that does not parse and keeps what was read before it.
std::vector<Node> ReadTree(const std::string& bytes) {
    std::vector<Node> nodes;
    int current = -1;
    size_t i = 0;
    while (i < bytes.size()) {
        if (bytes[i++] != '<') continue;  // the line feeds between objects
        std::string header;
        bool closed = false;
        for (; i < bytes.size() && header.size() <= kHeaderMax; ++i) {
            if (bytes[i] == '>' && (header.find("childobjs") != std::string::npos ||
                                    header.find("endobj") != std::string::npos)) {
                ++i;
                closed = true;
                break;
            }
            header += bytes[i];
        }
        if (!closed) break;
        if (header.rfind("endobj", 0) == 0) {
            if (current >= 0 && nodes[static_cast<size_t>(current)].parent >= 0)
                current = nodes[static_cast<size_t>(current)].parent;
            continue;
        }
        Node node;
        if (!ParseHeader(header, &node)) break;
        node.parent = current;
        if (node.length > 0) {
            const size_t take = static_cast<size_t>(std::min<long long>(node.length, static_cast<long long>(bytes.size() - i)));
            node.data = bytes.substr(i, take);
            i += take;
        }
        const int index = static_cast<int>(nodes.size());
        if (current >= 0) nodes[static_cast<size_t>(current)].children.push_back(index);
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
    std::vector<WatermarkRecord> list;
    const std::vector<int>& entries = nodes[static_cast<size_t>(section)].children;
    for (size_t i = 0; i < entries.size() && i < static_cast<size_t>(kWatermarkListMax); ++i) {
        const Node& entry = nodes[static_cast<size_t>(Child(nodes, section, nodes[static_cast<size_t>(entries[i])].name))];
        if (entry.length != static_cast<long long>(sizeof(WatermarkRecord))) continue;
        WatermarkRecord r{};
        std::memcpy(&r, entry.data.data(), entry.data.size());  // a payload cut short reads as zeros
        list.push_back(r);
    }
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
