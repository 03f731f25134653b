// Small helpers the removal operations share: configuration texts read into
// bounded buffers, plain names and folder steps.
#pragma once

#include <string>
#include <vector>

#include "Install/common/ConfigPaths.h"
#include "Install/common/SetupConfig.h"
#include "Install/common/Trace.h"

namespace removal {

using ::Trace;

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

using ::IsPlainStep;


// One registry key name: not empty, no backslash, within a key name's limit.
inline bool IsOneKeyName(const std::u16string& name) {
    return !name.empty() && name.size() <= 255 && name.find(u'\\') == std::u16string::npos;
}

}  // namespace removal
