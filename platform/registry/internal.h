// Between the stand-in's own components: the spooler and other services run
// with system rights and may write where the user may not; the subkeys of an
// HKLM key.
#pragma once

#include <string>
#include <vector>

#include "../base/wintypes.h"

namespace winsim {
struct SystemRights {
    SystemRights();
    ~SystemRights();
    SystemRights(const SystemRights&) = delete;
    SystemRights& operator=(const SystemRights&) = delete;
};

// The names of the subkeys of HKLM\key, in the registry's order, with the
// caller's rights; none when the key can't be opened for reading.
std::vector<std::u16string> Registry_SubKeys(const std::u16string& key);

// One value a component's call writes.
struct RegistryValue {
    std::u16string name;
    DWORD type = 0;
    std::vector<BYTE> data;
};
RegistryValue Registry_String(const std::u16string& name, const std::u16string& text);
RegistryValue Registry_Dword(const std::u16string& name, DWORD value);
// Writes HKLM\key (made with any missing key above it) with these values
// and an empty subkey of each name in `subkeys`, as one change of the
// registry: saved whole, or not at all with the registry's error (the
// caller's rights apply).  A spooler call writes what it makes this way, so
// a failed save never leaves half of it.
LONG Registry_WriteKey(const std::u16string& key, const std::vector<RegistryValue>& values,
                       const std::vector<std::u16string>& subkeys = {});
// One key of a change that spans several keys.
struct RegistryKeyWrite {
    std::u16string key;  // below HKLM
    std::vector<RegistryValue> values;
    std::vector<std::u16string> subkeys;
};
// Writes every key as Registry_WriteKey does, all of them as one change of
// the registry: a service call that makes several keys (a device's driver
// binding, a port and its monitor's key) never leaves some of them.
LONG Registry_WriteKeys(const std::vector<RegistryKeyWrite>& keys);
}  // namespace winsim
