// Small helpers the removal operations share: configuration texts read into
// bounded buffers, plain names and the removal's debug trace.
#pragma once

#include <string>
#include <vector>

#include "Install/common/SetupConfig.h"

namespace removal {

inline void Trace(const std::u16string& line) { OutputDebugStringW(line.c_str()); }

// The text at `path` when it fits `limit` characters; "" (and traced) when it
// is longer, so that a cut text is never used.
inline std::u16string ConfigText(const WCHAR* path, size_t limit) {
    std::vector<WCHAR> buf(limit + 2, 0);
    GetConfigText(path, buf.data(), buf.size());
    std::u16string text(buf.data());
    if (text.size() > limit) {
        Trace(std::u16string(u"removal: configuration text too long at ") + path);
        return {};
    }
    return text;
}

// The text of the first entry at `path` keyed by `key`, within `limit`.
inline std::u16string ConfigTextByAttr(const WCHAR* path, const std::u16string& key, size_t limit) {
    if (key.empty()) return {};
    std::vector<WCHAR> buf(limit + 2, 0);
    if (!GetConfigTextByAttr(path, key.c_str(), buf.data(), buf.size())) return {};
    std::u16string text(buf.data());
    if (text.size() > limit) {
        Trace(std::u16string(u"removal: configuration text too long at ") + path + u" for " + key);
        return {};
    }
    return text;
}

// A backslash followed by one plain folder name: no further separator, no
// colon or wildcard, not made of dots and spaces only.
inline bool IsPlainStep(const std::u16string& step) {
    if (step.size() < 2 || step.size() > 256 || step[0] != u'\\') return false;
    bool other = false;
    for (size_t i = 1; i < step.size(); ++i) {
        const char16_t c = step[i];
        if (c < 0x20 || std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos) return false;
        if (c != u'.' && c != u' ') other = true;
    }
    return other;
}

// One registry key name: not empty, no backslash, within a key name's limit.
inline bool IsOneKeyName(const std::u16string& name) {
    return !name.empty() && name.size() <= 255 && name.find(u'\\') == std::u16string::npos;
}

}  // namespace removal
