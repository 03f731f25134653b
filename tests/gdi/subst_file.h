// Font-substitution files for the text tests: records as the property page
// writes them, stored under the user's application-data folder.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "pcl6/gdi/nt/fontdata.h"
#include "pcl6/gdi/nt/textout.h"
#include "platform/win32.h"

// The file's bytes: the stated count, then the records.
inline std::vector<uint8_t> SubstFile(const std::vector<std::pair<std::u16string, SHORT>>& records, DWORD count)
{
    std::vector<uint8_t> b(4 + records.size() * sizeof(FONTSUBSTRECORD));
    std::memcpy(b.data(), &count, 4);
    for (size_t i = 0; i < records.size(); ++i) {
        FONTSUBSTRECORD r{};
        std::memcpy(r.szFaceName, records[i].first.data(), std::min<size_t>(records[i].first.size(), 256) * 2);
        r.sSubstitute = records[i].second;
        std::memcpy(b.data() + 4 + i * sizeof r, &r, sizeof r);
    }
    return b;
}

// The file's Windows path under its name; the folders are created.
inline std::u16string SubstFilePath(const char16_t* name = FONTSUBST_FILE)
{
    WCHAR folder[MAX_PATH] = {};
    if (SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, folder) != S_OK) return u"";
    std::u16string dir = std::u16string(folder) + u"\\Halvik";
    CreateDirectoryW(dir.c_str(), nullptr);
    dir += u"\\hv8q4";
    CreateDirectoryW(dir.c_str(), nullptr);
    return dir + u"\\" + name;
}

inline bool WriteSubstFile(const std::vector<uint8_t>& bytes, const char16_t* name = FONTSUBST_FILE)
{
    std::u16string path = SubstFilePath(name);
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD done = 0;
    BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
    CloseHandle(h);
    return ok && done == bytes.size();
}
