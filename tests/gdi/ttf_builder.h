// Small TrueType files built in memory for the font tests: chosen tables,
// glyphs and a format-4 cmap, so that a test can make exactly the damage it
// needs.  Real fonts come from the system's font folders.
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace ttf {

using Bytes = std::vector<uint8_t>;

// Writes the low 16 bits of v big-endian; higher bits are dropped.
inline void Be16(Bytes& b, uint32_t v)
{
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
inline void Be32(Bytes& b, uint32_t v)
{
    Be16(b, v >> 16);
    Be16(b, v & 0xFFFF);
}
// Packs the first four characters of t into a big-endian tag, so "head" is stored as the bytes h,
// e, a, d.
inline uint32_t Tag(const char* t)
{
    return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) | (uint32_t(uint8_t(t[2])) << 8) |
           uint8_t(t[3]);
}

// A simple glyph: one contour of n points (the outline bytes are not
// checked by the driver, only carried).
inline Bytes SimpleGlyph(int points = 3)
{
    // With the default 3 points, the glyph is 2 + 8 + 2 + 2 + 3 + 12 = 29 bytes, an odd size that
    // the loca and glyf code pads.
    Bytes g;
    Be16(g, 1);  // contours
    for (int i = 0; i < 4; ++i) Be16(g, 100 * i);
    Be16(g, static_cast<uint32_t>(points - 1));  // end point of contour 0
    Be16(g, 0);                                  // instructions
    // Flag 0x01 marks each point as on-curve with no short-coordinate bits, so every x and y
    // coordinate follows as a 16-bit word.
    for (int i = 0; i < points; ++i) g.push_back(0x01);
    for (int i = 0; i < points * 2; ++i) Be16(g, static_cast<uint32_t>(i));
    return g;
}

// A composite glyph of the given components (word arguments, no scale).
inline Bytes CompositeGlyph(const std::vector<uint16_t>& components)
{
    Bytes g;
    Be16(g, 0xFFFF);  // -1 contours
    for (int i = 0; i < 4; ++i) Be16(g, 0);
    for (size_t i = 0; i < components.size(); ++i) {
        // 0x0001 makes the two offsets words, and 0x0020 marks that more components follow, so it
        // is set on every component but the last.
        uint16_t flags = 0x0001 | (i + 1 < components.size() ? 0x0020 : 0);
        Be16(g, flags);
        Be16(g, components[i]);
        Be16(g, 10);
        Be16(g, 20);
    }
    return g;
}

// By default it holds an empty glyph 0 and a simple glyph 1, with 'A' mapped to glyph 1. Tables in
// extra are appended after the seven built ones, and shortLoca selects the 16-bit loca format.
struct Font {
    std::vector<Bytes> glyphs{Bytes{}, SimpleGlyph()};
    std::map<uint16_t, uint16_t> cmap{{'A', 1}};  // character -> glyph
    std::map<uint32_t, Bytes> extra;              // more tables (cvt, fpgm, prep, OS/2 ...)
    bool shortLoca = false;

    Bytes Table(const char* tag) const;
    Bytes Build() const;
};

inline Bytes Font::Table(const char* t) const
{
    Bytes b;
    uint32_t tag = Tag(t);
    // The glyph count is truncated to 16 bits, which is the width of the fields it fills.
    const uint16_t n = static_cast<uint16_t>(glyphs.size());
    if (tag == Tag("head")) {
        Be32(b, 0x00010000);
        Be32(b, 0);
        Be32(b, 0);
        Be32(b, 0x5F0F3CF5);
        Be16(b, 0);
        // 2048 units per em.
        Be16(b, 2048);  // units per em
        for (int i = 0; i < 8; ++i) Be16(b, 0);  // created, modified
        for (int i = 0; i < 4; ++i) Be16(b, 0);  // box
        Be16(b, 0);
        Be16(b, 8);
        Be16(b, 2);
        Be16(b, shortLoca ? 0 : 1);  // indexToLocFormat at 50
        Be16(b, 0);
    } else if (tag == Tag("maxp")) {
        Be32(b, 0x00010000);
        Be16(b, n);
        for (int i = 0; i < 13; ++i) Be16(b, 0);
    } else if (tag == Tag("hhea")) {
        Be32(b, 0x00010000);
        Be16(b, 1800);
        Be16(b, 0xFFFF - 400);
        Be16(b, 0);
        Be16(b, 1500);  // advanceWidthMax at 10
        for (int i = 0; i < 11; ++i) Be16(b, 0);
        // One metrics pair is written for each glyph.
        Be16(b, n);  // numberOfHMetrics at 34
    } else if (tag == Tag("hmtx")) {
        for (uint16_t i = 0; i < n; ++i) {
            // Advance 1000 + i and left side bearing 50 + i, so glyph 1 advances 1001.
            Be16(b, 1000 + i);
            Be16(b, 50 + i);
        }
    } else if (tag == Tag("loca")) {
        uint32_t at = 0;
        // Writes one more offset than there are glyphs. Each glyph's size is rounded up to even to
        // match the glyf padding, which also keeps the halved short offsets exact; for glyph sizes
        // 0 and 29 the offsets are 0, 0 and 30.
        for (size_t i = 0; i <= glyphs.size(); ++i) {
            if (shortLoca) Be16(b, at / 2);
            else Be32(b, at);
            if (i < glyphs.size()) at += static_cast<uint32_t>((glyphs[i].size() + 1) & ~size_t{1});
        }
    } else if (tag == Tag("glyf")) {
        for (const Bytes& g : glyphs) {
            b.insert(b.end(), g.begin(), g.end());
            if (g.size() % 2) b.push_back(0);
        }
    } else if (tag == Tag("cmap")) {
        // One Windows Unicode format-4 subtable: one segment per character.
        std::vector<std::pair<uint16_t, uint16_t>> segs(cmap.begin(), cmap.end());
        // Format 4 must end with a segment for 0xFFFF.
        segs.push_back({0xFFFF, 0});
        const uint16_t count = static_cast<uint16_t>(segs.size());
        Be16(b, 0);
        // One subtable, platform 3, encoding 1, at offset 12.
        Be16(b, 1);
        Be16(b, 3);
        Be16(b, 1);
        Be32(b, 12);
        Be16(b, 4);
        // Format 4 has a 14-byte header plus a 2-byte pad, followed by four arrays of 2 bytes per
        // segment; the default two segments give 32 bytes.
        Be16(b, 16 + 8 * count);
        Be16(b, 0);
        // segCountX2 is filled in, while searchRange, entrySelector and rangeShift are left at
        // zero.
        Be16(b, 2 * count);
        Be16(b, 0);
        Be16(b, 0);
        Be16(b, 0);
        for (auto& s : segs) Be16(b, s.first);
        // This is the reserved pad between the end codes and the start codes.
        Be16(b, 0);
        for (auto& s : segs) Be16(b, s.first);
        // The delta is the glyph minus the character modulo 65536, so character + delta gives the
        // glyph; for 'A' mapped to 1 this is 1 - 65 = 0xFFC0, and the final 0xFFFF segment gets 1,
        // which wraps to glyph 0.
        for (auto& s : segs) Be16(b, s.first == 0xFFFF ? 1 : static_cast<uint16_t>(s.second - s.first));
        // The idRangeOffset values are all zero, so lookups use only the delta.
        for (size_t i = 0; i < segs.size(); ++i) Be16(b, 0);
    } else {
        auto it = extra.find(tag);
        // Any other tag comes from extra, or is empty if extra does not have it.
        if (it != extra.end()) b = it->second;
    }
    return b;
}

inline Bytes Font::Build() const
{
    std::vector<std::pair<uint32_t, Bytes>> tables;
    // The built tables are listed in tag order.
    for (const char* t : {"cmap", "glyf", "head", "hhea", "hmtx", "loca", "maxp"}) tables.push_back({Tag(t), Table(t)});
    for (auto& [tag, bytes] : extra) tables.push_back({tag, bytes});
    Bytes out;
    // sfnt version 1.0 and the table count; searchRange, entrySelector and rangeShift are zero.
    Be32(out, 0x00010000);
    Be16(out, static_cast<uint32_t>(tables.size()));
    Be16(out, 0);
    Be16(out, 0);
    Be16(out, 0);
    // Table data starts after the 12-byte header and the 16-byte directory records. Each offset
    // allows for the 4-byte padding of the tables before it, and checksums are written as 0.
    uint32_t at = 12 + 16 * static_cast<uint32_t>(tables.size());
    for (auto& [tag, bytes] : tables) {
        Be32(out, tag);
        Be32(out, 0);
        Be32(out, at);
        Be32(out, static_cast<uint32_t>(bytes.size()));
        at += static_cast<uint32_t>((bytes.size() + 3) & ~size_t{3});
    }
    for (auto& [tag, bytes] : tables) {
        out.insert(out.end(), bytes.begin(), bytes.end());
        while (out.size() % 4) out.push_back(0);
    }
    return out;
}

// A collection of the given fonts, each moved behind the collection header.
inline Bytes Collection(const std::vector<Bytes>& fonts)
{
    Bytes out;
    Be32(out, Tag("ttcf"));
    Be32(out, 0x00010000);
    Be32(out, static_cast<uint32_t>(fonts.size()));
    // Font data starts after the 12-byte header and one 4-byte offset per font; with two fonts the
    // first starts at 20.
    uint32_t at = 12 + 4 * static_cast<uint32_t>(fonts.size());
    for (const Bytes& f : fonts) {
        Be32(out, at);
        at += static_cast<uint32_t>(f.size());
    }
    for (const Bytes& f : fonts) {
        // Table offsets are from the start of the file: shift them.
        Bytes copy = f;
        uint32_t base = static_cast<uint32_t>(out.size());
        uint16_t count = static_cast<uint16_t>((copy[4] << 8) | copy[5]);
        for (uint16_t i = 0; i < count; ++i) {
            // Byte 8 of directory record i holds that table's 32-bit offset.
            size_t r = 12 + 16 * i + 8;
            uint32_t off = (uint32_t(copy[r]) << 24) | (uint32_t(copy[r + 1]) << 16) | (uint32_t(copy[r + 2]) << 8) |
                           copy[r + 3];
            off += base;
            copy[r] = uint8_t(off >> 24);
            copy[r + 1] = uint8_t(off >> 16);
            copy[r + 2] = uint8_t(off >> 8);
            copy[r + 3] = uint8_t(off);
        }
        out.insert(out.end(), copy.begin(), copy.end());
    }
    return out;
}

// A name table with one Windows full name (name id 4).
inline Bytes NameTable(const std::u16string& fullName)
{
    Bytes b;
    Be16(b, 0);
    Be16(b, 1);
    // The strings start after the 6-byte header and the single 12-byte record.
    Be16(b, 6 + 12);
    Be16(b, 3);
    Be16(b, 1);
    Be16(b, 0x409);
    Be16(b, 4);
    // The length is given in bytes, and the string is written as big-endian UTF-16.
    Be16(b, static_cast<uint32_t>(fullName.size() * 2));
    Be16(b, 0);
    for (char16_t c : fullName) Be16(b, c);
    return b;
}

inline std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    // Copies the whole stream; a file that cannot be opened gives an empty string.
    s << in.rdbuf();
    return s.str();
}

// The tests that use these paths need these font files to be installed.
inline const char* const kLiberationSans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
inline const char* const kLiberationMono = "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf";
inline const char* const kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

}  // namespace ttf
