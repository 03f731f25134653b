#include "version.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../base/text.h"
#include "../files/files.h"
#include "../kernel/kernel.h"
#include "../machine/machine.h"
#include "../resources/resources.h"

namespace {

constexpr WORD kRtVersion = 16;
constexpr WORD kVersionId = 1;

// The file's version resource; 0 or the error.
DWORD ReadBlock(LPCWSTR file, std::vector<BYTE>& data) {
    if (!file || !*file) return ERROR_INVALID_PARAMETER;
    std::string host;
    DWORD err = 0;
    if (!winsim::MapPath(file, host, &err)) return err ? err : ERROR_FILE_NOT_FOUND;
    if (GetFileAttributesW(file) == INVALID_FILE_ATTRIBUTES) return ERROR_FILE_NOT_FOUND;
    if (DWORD err = winsim::Resources_ReadFromFile(host, kRtVersion, kVersionId, data)) return err;
    // A block shorter than its header or than its own root length is no
    // version resource: lookups are bounded by that length.
    if (data.size() < 6 || static_cast<size_t>(data[0] | (data[1] << 8)) > data.size())
        return ERROR_RESOURCE_DATA_NOT_FOUND;
    return 0;
}

WORD Word(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
size_t Align4(size_t n) { return (n + 3) & ~size_t(3); }

// One node of the tree at `at`, inside [at, end).
struct Node {
    size_t start = 0, end = 0;        // the node's bytes
    std::u16string key;
    size_t value = 0, valueBytes = 0;  // where its value lies
    WORD valueLength = 0;
    size_t children = 0;               // first child
};

bool ReadNode(const BYTE* base, size_t at, size_t limit, Node& n) {
    if (at + 6 > limit) return false;
    const size_t length = Word(base + at);
    if (length < 6 || at + length > limit) return false;
    n.start = at;
    n.end = at + length;
    n.valueLength = Word(base + at + 2);
    const WORD type = Word(base + at + 4);
    size_t p = at + 6;
    n.key.clear();
    while (true) {
        if (p + 2 > n.end) return false;
        const char16_t c = static_cast<char16_t>(Word(base + p));
        p += 2;
        if (!c) break;
        n.key += c;
    }
    n.value = Align4(p);
    n.valueBytes = type == 1 ? size_t(n.valueLength) * 2 : n.valueLength;
    if (n.value > n.end || n.valueBytes > n.end - n.value) return false;
    n.children = Align4(n.value + n.valueBytes);
    return true;
}

}  // namespace

extern "C" {

DWORD GetFileVersionInfoSizeW(LPCWSTR file, LPDWORD handle) {
    if (handle) *handle = 0;
    std::vector<BYTE> data;
    if (DWORD err = ReadBlock(file, data)) {
        SetLastError(err);
        return 0;
    }
    return static_cast<DWORD>(data.size());
}

BOOL GetFileVersionInfoW(LPCWSTR file, DWORD, DWORD len, LPVOID out) {
    if (!out) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<BYTE> data;
    if (DWORD err = ReadBlock(file, data)) {
        SetLastError(err);
        return FALSE;
    }
    // A block cut to the caller's buffer says so in its root length, so that
    // lookups in it stay inside the bytes copied.
    const size_t copied = std::min<size_t>(len, data.size());
    if (copied < 6) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(out, data.data(), copied);
    if (copied < Word(data.data())) {
        static_cast<BYTE*>(out)[0] = static_cast<BYTE>(copied);
        static_cast<BYTE*>(out)[1] = static_cast<BYTE>(copied >> 8);
    }
    return TRUE;
}

BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, PUINT len) {
    if (!block || !subBlock || !buffer || !len) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const BYTE* base = static_cast<const BYTE*>(block);
    Node node;
    // The root's own length bounds every lookup.
    if (!ReadNode(base, 0, Word(base), node) || !winsim::EqualsNoCase(node.key, u"VS_VERSION_INFO")) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    std::u16string path = subBlock;
    size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && path[i] == u'\\') ++i;
        if (i == path.size()) break;
        size_t j = path.find(u'\\', i);
        if (j == std::u16string::npos) j = path.size();
        const std::u16string step = path.substr(i, j - i);
        i = j;
        bool found = false;
        for (size_t at = node.children; at < node.end;) {
            Node child;
            if (!ReadNode(base, at, node.end, child)) break;
            if (winsim::EqualsNoCase(child.key, step)) {
                node = child;
                found = true;
                break;
            }
            at = Align4(child.end);
        }
        if (!found) {
            SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
            return FALSE;
        }
    }
    *buffer = const_cast<BYTE*>(base + node.value);
    *len = node.valueLength;
    return TRUE;
}

}  // extern "C"
