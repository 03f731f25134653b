// The UI plug-in's per-user settings file written byte by byte, as its
// format is described with the watermark record (pcl6/intrface/uirecords.h),
// for the tests that hand a program such a file.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "pcl6/intrface/uirecords.h"

namespace qmtest {

// One object of the UI plug-in's settings file: its header, then its payload
// or its children, then its end marker.
inline std::string SettingsObject(const std::string& name, const std::string& type, const std::string& payload,
                                  const std::vector<std::string>& children = {}) {
    std::string s = "<object:" + name + ",type:" + type + ",len:" + std::to_string(payload.size()) +
                    ",childobjs:" + std::to_string(children.size()) + ">";
    if (payload.empty()) s += "\n";
    s += payload;
    for (const std::string& child : children) s += child;
    return s + "<endobj>\n";
}

inline std::string SettingsFile(const std::vector<std::string>& watermarks) {
    return SettingsObject("cfgobj", "null", "",
                          {SettingsObject("version", "string", std::string("1.001\0", 6)),
                           SettingsObject("UIParam", "null", "",
                                          {SettingsObject("savesetting", "null", ""),
                                           SettingsObject("cursetting", "null", ""),
                                           SettingsObject("cuspapersetting", "null", ""),
                                           SettingsObject("watermarksetting", "null", "", watermarks)})});
}

inline std::string TextWatermark(SHORT id, const std::u16string& name, const std::u16string& text) {
    WatermarkRecord r{};
    r.sId = id;
    r.sKind = 1;
    std::copy(name.begin(), name.end(), r.szName);
    std::copy(text.begin(), text.end(), r.szText);
    std::copy_n(u"Arial", 5, r.szFace);
    r.sSize = 72;
    r.sPosition = 5;
    r.sGreyLevel = 1;
    return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}

}  // namespace qmtest
