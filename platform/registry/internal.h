// Between the stand-in's own components: the spooler and other services run
// with system rights and may write where the user may not; the subkeys of an
// HKLM key.
#pragma once

#include <string>
#include <vector>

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
}  // namespace winsim
