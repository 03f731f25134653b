// The published PCL XL tag tables the reader checks against.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pxl::tables {

// Bit (tag - 0xC0) of a mask of data-type tags.
constexpr uint64_t T(uint8_t tag) { return uint64_t{1} << (tag - 0xC0); }

enum : uint8_t {
    UB = 0xC0, U16 = 0xC1, U32 = 0xC2, S16 = 0xC3, S32 = 0xC4, R32 = 0xC5,
    UBA = 0xC8, U16A = 0xC9, U32A = 0xCA, S16A = 0xCB, S32A = 0xCC, R32A = 0xCD,
    UBXY = 0xD0, U16XY = 0xD1, U32XY = 0xD2, S16XY = 0xD3, S32XY = 0xD4, R32XY = 0xD5,
    UBBOX = 0xE0, U16BOX = 0xE1, U32BOX = 0xE2, S16BOX = 0xE3, S32BOX = 0xE4, R32BOX = 0xE5,
};

struct EnumName {
    int value;
    const char* name;
};

struct AttrInfo {
    uint16_t id;
    const char* name;
    uint64_t types;  // mask of allowed data-type tags
    std::vector<EnumName> names;
    // Values outside names are valid too (media sizes and sources).
    bool openEnum = false;
};

// Where an operator may stand.
enum class Place : uint8_t {
    Page,     // inside a page
    Session,  // inside a session, in or outside a page
    Special,  // the nesting operators themselves
};

// Block an operator opens, reads into or closes.
enum class Block : uint8_t { None, Image, Pattern, FontHeader, Char, Stream, Scan };
enum class BlockRole : uint8_t { None, Begin, Read, End };

enum class Data : uint8_t {
    None,      // no embedded data may follow
    Required,  // embedded data must follow
    IfPoints,  // data follows exactly when NumberOfPoints is given
    Any,       // data may follow
};

struct OpInfo {
    uint8_t tag;
    const char* name;
    Place place = Place::Page;
    Block block = Block::None;
    BlockRole role = BlockRole::None;
    Data data = Data::None;
    bool checked = false;  // the attribute lists below are complete
    std::vector<uint16_t> required;
    std::vector<uint16_t> optional;
    // Exactly one attribute of each group must be present.
    std::vector<std::vector<uint16_t>> oneOf;
};

const OpInfo* FindOp(uint8_t tag);
const AttrInfo* FindAttr(uint16_t id);
const char* TypeName(uint8_t tag);                // nullptr for a non-type tag

// Attribute ids used by the reader's own checks.
enum : uint16_t {
    A_ColorSpace = 0x03, A_PaletteDepth = 0x02, A_PaletteData = 0x06,
    A_MediaSize = 0x25, A_CustomMediaSize = 0x2F, A_CustomMediaSizeUnits = 0x30,
    A_SimplexPageMode = 0x34, A_DuplexPageMode = 0x35,
    A_NumberOfPoints = 0x4D, A_PointType = 0x50,
    A_ColorDepth = 0x62, A_BlockHeight = 0x63, A_ColorMapping = 0x64, A_CompressMode = 0x65,
    A_DestinationSize = 0x67, A_SourceHeight = 0x6B, A_SourceWidth = 0x6C, A_StartLine = 0x6D,
    A_PadBytesMultiple = 0x6E, A_StreamDataLength = 0x8C,
    A_CharDataSize = 0xA3, A_FontHeaderLength = 0xA7,
};

}  // namespace pxl::tables
