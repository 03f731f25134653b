// Little-endian writers for the tests' builders of binary resources.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline void PutLe16(std::vector<uint8_t>& d, uint16_t v) {
    d.push_back(static_cast<uint8_t>(v));
    d.push_back(static_cast<uint8_t>(v >> 8));
}

inline void PutLe32(std::vector<uint8_t>& d, uint32_t v) {
    PutLe16(d, static_cast<uint16_t>(v));
    PutLe16(d, static_cast<uint16_t>(v >> 16));
}

// UTF-16 text and its terminator.
inline void PutLeText(std::vector<uint8_t>& d, const std::u16string& s) {
    for (char16_t c : s) PutLe16(d, c);
    PutLe16(d, 0);
}
