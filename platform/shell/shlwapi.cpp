/*
 * Implements the path helpers over UTF-16 strings. The existence and empty-folder checks ask the
 * file layer through GetFileAttributesW and FindFirstFileW. The string helpers copy the caller's
 * buffer into a u16string, reshape it, and write it back only when the result fits in MAX_PATH.
 * RootLength decides how much of a path is a drive, a UNC share or a leading backslash, and both
 * Canonical (used by PathAppendW) and PathRemoveFileSpecW keep that prefix fixed, so ".." and
 * removal never go above it.
 */
#include "shlwapi.h"

#include <string>
#include <vector>

#include "../base/text.h"
#include "../files/files.h"
#include "../kernel/kernel.h"

namespace {

size_t Length(LPCWSTR s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

void Store(LPWSTR out, const std::u16string& text) {
    std::copy(text.begin(), text.end(), out);
    out[text.size()] = 0;
}

// The length of the path's root that ".." never climbs past: "C:\", "\\server\share\", "\".
size_t RootLength(const std::u16string& p) {
    // "C:" gives 2 and "C:\x" gives 3; for "\\srv\share\x" the second backslash search finds index
    // 10, so the root is the 11 characters "\\srv\share\".
    if (p.size() >= 2 && p[1] == u':') return p.size() >= 3 && p[2] == u'\\' ? 3 : 2;
    if (p.size() >= 2 && p[0] == u'\\' && p[1] == u'\\') {
        size_t server = p.find(u'\\', 2);
        if (server == std::u16string::npos) return p.size();
        size_t share = p.find(u'\\', server + 1);
        return share == std::u16string::npos ? p.size() : share + 1;
    }
    return !p.empty() && p[0] == u'\\' ? 1 : 0;
}

// Removes "." segments and resolves ".." against the segment before it.
std::u16string Canonical(const std::u16string& p) {
    // Example "C:\a\.\b\..\c\": root 3, parts become a, then b (popped by ".."), then c, and the
    // trailing flag gives "C:\a\c\". A ".." with no parts left is dropped, so it cannot climb past
    // the root.
    const size_t root = RootLength(p);
    std::vector<std::u16string> parts;
    std::u16string seg;
    const bool trailing = p.size() > root && p.back() == u'\\';
    // The loop runs to i == size so the last segment is flushed without a closing backslash.
    for (size_t i = root; i <= p.size(); ++i) {
        if (i == p.size() || p[i] == u'\\') {
            if (seg == u"..") {
                if (!parts.empty()) parts.pop_back();
            } else if (!seg.empty() && seg != u".") {
                parts.push_back(seg);
            }
            seg.clear();
        } else {
            seg += p[i];
        }
    }
    std::u16string out = p.substr(0, root);
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? u"\\" : u"") + parts[i];
    if (trailing && !parts.empty()) out += u'\\';
    return out;
}

}  // namespace

extern "C" {

BOOL PathFileExistsW(LPCWSTR path) {
    if (!path || !*path) return FALSE;
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

BOOL PathIsDirectoryEmptyW(LPCWSTR path) {
    if (!path || !*path) return FALSE;
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return FALSE;
    std::u16string pattern = path;
    if (pattern.back() != u'\\') pattern += u'\\';
    pattern += u'*';
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    // A listing that cannot be opened counts as empty; the loop stops at the first entry other
    // than "." or "..".
    if (find == INVALID_HANDLE_VALUE) return TRUE;
    BOOL empty = TRUE;
    do {
        const std::u16string_view name(data.cFileName);
        if (name != u"." && name != u"..") empty = FALSE;
    } while (empty && FindNextFileW(find, &data));
    FindClose(find);
    return empty;
}

LPWSTR PathAddBackslashW(LPWSTR path) {
    if (!path) return nullptr;
    const size_t n = Length(path);
    if (n == 0 || path[n - 1] == u'\\') return path + n;
    // The backslash and the NUL both need room: n + 2 characters must fit in MAX_PATH.
    if (n + 1 >= MAX_PATH) return nullptr;
    path[n] = u'\\';
    path[n + 1] = 0;
    return path + n + 1;
}

BOOL PathAppendW(LPWSTR path, LPCWSTR more) {
    if (!path || !more) return FALSE;
    std::u16string joined = path;
    std::u16string tail = more;
    while (!tail.empty() && tail.front() == u'\\') tail.erase(0, 1);
    if (!joined.empty() && joined.back() != u'\\' && !tail.empty()) joined += u'\\';
    joined = Canonical(joined + tail);
    // Requires room for the NUL; on failure the caller's buffer is untouched because Store runs
    // only afterwards.
    if (joined.size() >= MAX_PATH) return FALSE;
    Store(path, joined);
    return TRUE;
}

BOOL PathRemoveFileSpecW(LPWSTR path) {
    if (!path || !*path) return FALSE;
    std::u16string p = path;
    const size_t root = RootLength(p);
    size_t slash = p.rfind(u'\\');
    std::u16string out;
    // "\\srv\share" with no trailing backslash has the whole string as its root, so the result
    // equals the input and FALSE comes back; "C:\" likewise returns FALSE.
    if (slash == std::u16string::npos || slash + 1 < root) {
        out = p.substr(0, root);  // "name" -> "", "C:name" -> "C:"
    } else if (slash + 1 <= root) {
        out = p.substr(0, root);  // "C:\name" -> "C:\", "\name" -> "\"
    } else {
        out = p.substr(0, slash);
    }
    if (out == p) return FALSE;
    Store(path, out);
    return TRUE;
}

}  // extern "C"
