// What lies directly under a machine's root folder: the entries the stand-in
// makes there (its drives, registry, spooler, settings and the state files
// of its components) and anything else, which is a person's and never wiped.
#pragma once

#include <string>
#include <vector>

#include "../base/wintypes.h"

namespace winsim {

// The entries directly under hostRoot (names, sorted) that the stand-in makes,
// and those it does not: what `Machine_Create` wipes of a machine there, and
// what makes it refuse to.  Both empty when hostRoot is not a folder.
struct MachineRootEntries {
    std::vector<std::string> own;
    std::vector<std::string> foreign;
};
WINAPI_EXPORT MachineRootEntries Machine_OwnEntries(const std::string& hostRoot);

}  // namespace winsim
