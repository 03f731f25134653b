// Layout of a compiled resource library, shared by the resource compiler
// (tools/rescomp.cpp) and the stand-in's resource reader.
//
// A resource library is a resource-only module: a file whose name ends in
// ".dll" like any module, loaded with LoadLibraryW and read with the resource
// calls.  Little-endian throughout:
//
//   offset 0   char[8]  magic "QMRSRC01"
//   offset 8   u32      number of entries (n)
//   offset 12  u32      zero
//   offset 16  n entries of 16 bytes:
//                u16 type (RT_*), u16 id, u16 language, u16 zero,
//                u32 offset of the data from the start of the file (a multiple of 4),
//                u32 size of the data in bytes
//   then the data of the entries.
//
// The data of each type is what Windows keeps in a module: RT_STRING blocks of
// 16 counted UTF-16 strings (block id = string id / 16 + 1), RT_BITMAP a DIB
// (BITMAPINFOHEADER, colours, bits), RT_GROUP_ICON a GRPICONDIR naming RT_ICON
// images, RT_DIALOG a DLGTEMPLATEEX, RT_MANIFEST the manifest's bytes.
#pragma once

#include <cstdint>

namespace winsim::resfile {

inline constexpr char kMagic[8] = {'Q', 'M', 'R', 'S', 'R', 'C', '0', '1'};
inline constexpr uint32_t kHeaderSize = 16;
// A program carries its resources at its end: the library's bytes followed by
// a 16-byte trailer, "QMRSAPND" and the u64 file offset where the library
// starts.  Offsets inside the library count from its own start.
inline constexpr char kAppendMagic[8] = {'Q', 'M', 'R', 'S', 'A', 'P', 'N', 'D'};
inline constexpr uint32_t kTrailerSize = 16;
inline constexpr uint32_t kEntrySize = 16;
// A library is outside input: the reader refuses anything larger.
inline constexpr uint32_t kMaxFileSize = 64u * 1024u * 1024u;

inline constexpr uint16_t kRtCursor = 1;
inline constexpr uint16_t kRtBitmap = 2;
inline constexpr uint16_t kRtIcon = 3;
inline constexpr uint16_t kRtMenu = 4;
inline constexpr uint16_t kRtDialog = 5;
inline constexpr uint16_t kRtString = 6;
inline constexpr uint16_t kRtRcData = 10;
inline constexpr uint16_t kRtGroupIcon = 14;
inline constexpr uint16_t kRtVersion = 16;
inline constexpr uint16_t kRtManifest = 24;

struct Entry {
    uint16_t type;
    uint16_t id;
    uint16_t language;
    uint16_t zero;
    uint32_t offset;
    uint32_t size;
};
static_assert(sizeof(Entry) == kEntrySize);

}  // namespace winsim::resfile
