// What an installation left: the machine's listing as the install tests
// compare it with their reviewed listings.
#pragma once

#include <sstream>
#include <string>

#include "machine_listing.h"

// The machine's stable listing without the package folder C:\Pkg (the same
// in every run: it is what was copied there before), and with the product
// keys' install tick count shown as "<ticks>".
inline std::string InstalledListing() {
    std::istringstream in(winsim::MachineListing({.stable = true}));
    std::string out;
    const std::string ticks = "\"IP TIME\"=\"";
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("C:\\Pkg", 0) == 0) continue;
        if (line.rfind(ticks, 0) == 0 && line.size() > ticks.size() + 1) line = ticks + "<ticks>\"";
        out += line + "\n";
    }
    return out;
}
