// Byte-building helpers for the PCL XL tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Text as bytes (embedded zero bytes kept when given with their length).
inline Bytes Text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Pieces joined in order.
inline Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Hex dump "C0 01 F8 28" for failure messages.
inline std::string HexOf(const Bytes& b)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < b.size(); ++i) {
        if (i) s += ' ';
        s += kDigits[b[i] >> 4];
        s += kDigits[b[i] & 15];
    }
    return s;
}

inline const Bytes kUel = Text("\x1B%-12345X");
