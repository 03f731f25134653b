// A settings block listed for review: the fields a test names, one a line
// ("name = value"), then every other byte that is not zero, as runs of hex
// ("+offset: 01 02").  Compared with a reviewed text, the listing fails on a
// wrong value of a named field and on any byte set where none should be.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace listing {

enum class Kind { Signed, Unsigned, Text, Ansi, Float };

struct Field {
    std::string name;
    size_t offset;   // from the start of the block
    size_t size;     // bytes of the whole field
    size_t element;  // bytes of one element
    Kind kind;
};

template <class T>
Field Make(std::string name, size_t offset) {
    using E = std::remove_all_extents_t<T>;
    Kind kind = std::is_same_v<E, char16_t>      ? Kind::Text
                : std::is_same_v<E, char>        ? Kind::Ansi
                : std::is_floating_point_v<E>    ? Kind::Float
                : std::is_signed_v<E>            ? Kind::Signed
                                                 : Kind::Unsigned;
    return {std::move(name), offset, sizeof(T), sizeof(E), kind};
}

inline std::string Value(const unsigned char* p, const Field& f) {
    std::string out;
    char buf[64];
    if (f.kind == Kind::Text || f.kind == Kind::Ansi) {
        const size_t cells = f.size / f.element;
        size_t n = 0;
        out = "\"";
        for (; n < cells; ++n) {
            unsigned c = f.element == 2 ? unsigned(p[2 * n] | p[2 * n + 1] << 8) : p[n];
            if (c == 0) break;
            if (c >= 0x20 && c < 0x7F && c != '"') {
                out += static_cast<char>(c);
            } else {
                std::snprintf(buf, sizeof buf, "\\u%04X", c);
                out += buf;
            }
        }
        out += "\"";
        if (n == cells) out += " (no end)";
        for (size_t k = (n + 1) * f.element; k < f.size; ++k) {
            if (p[k]) {
                out += " (bytes after the end)";
                break;
            }
        }
        return out;
    }
    for (size_t at = 0; at < f.size; at += f.element) {
        if (at) out += " ";
        uint64_t u = 0;
        for (size_t k = 0; k < f.element; ++k) u |= uint64_t(p[at + k]) << (8 * k);
        if (f.kind == Kind::Float) {
            float v;
            std::memcpy(&v, p + at, sizeof v);
            std::snprintf(buf, sizeof buf, "%g", double(v));
        } else if (f.kind == Kind::Signed) {
            const int shift = int(64 - 8 * f.element);
            const int64_t v = static_cast<int64_t>(u << shift) >> shift;
            std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
        } else if (u >= 256) {
            std::snprintf(buf, sizeof buf, "%llu (0x%llX)", static_cast<unsigned long long>(u),
                          static_cast<unsigned long long>(u));
        } else {
            std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(u));
        }
        out += buf;
    }
    return out;
}

// The named fields in the order given, then the runs of non-zero bytes that
// no named field covers.
inline std::string List(const void* block, size_t size, const std::vector<Field>& fields) {
    const auto* bytes = static_cast<const unsigned char*>(block);
    std::vector<bool> named(size, false);
    std::string out;
    for (const Field& f : fields) {
        if (f.offset + f.size > size) {
            out += f.name + " lies outside the block\n";
            continue;
        }
        for (size_t k = 0; k < f.size; ++k) named[f.offset + k] = true;
        out += f.name + " = " + Value(bytes + f.offset, f) + "\n";
    }
    char buf[32];
    for (size_t at = 0; at < size;) {
        if (named[at] || !bytes[at]) {
            ++at;
            continue;
        }
        std::snprintf(buf, sizeof buf, "+%zu:", at);
        out += buf;
        for (; at < size && !named[at] && bytes[at]; ++at) {
            std::snprintf(buf, sizeof buf, " %02X", bytes[at]);
            out += buf;
        }
        out += "\n";
    }
    return out;
}

}  // namespace listing

// A member of Type (nested members and constant indexes too) at base + its
// offset in Type, named as written.
#define LISTED(Type, base, member) \
    listing::Make<std::remove_reference_t<decltype(std::declval<Type&>().member)>>(#member, (base) + offsetof(Type, member))
