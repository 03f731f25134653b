// The subkeys of an HKLM key, for the stand-in's components that walk the
// machine's keys (devices, interfaces, print monitors, drivers).
#include "internal.h"
#include "registry.h"

namespace winsim {

std::vector<std::u16string> Registry_SubKeys(const std::u16string& key) {
    std::vector<std::u16string> out;
    HKEY h;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h)) return out;
    // A key name has at most 255 characters.
    WCHAR name[256];
    for (DWORD i = 0;; ++i) {
        DWORD cch = 256;
        if (RegEnumKeyExW(h, i, name, &cch, nullptr, nullptr, nullptr, nullptr)) break;
        out.emplace_back(name, cch);
    }
    RegCloseKey(h);
    return out;
}

}  // namespace winsim
