/*
 * Serves the Windows resource calls from compiled resource libraries. The module component hands
 * each library file to Resources_LoadFile, registered with it at static initialisation, which
 * checks the header and entry table and returns a Library that the lookups later reach through
 * Module_ResourceData. Lookups turn a name into an Entry through FindAll's language ranking, and
 * the exported calls return pointers into the library's bytes, which are cached per path and
 * shared between loads. Bitmaps and icons become ImageObjects whose raw pointers are the handles,
 * held in a set so handles can be checked and deleted; activation contexts are kept the same way,
 * holding only manifest text.
 */
#include "resources.h"

#include <sys/stat.h>
#include <algorithm>
#include <time.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "../kernel/kernel.h"
#include "../machine/machine.h"
#include "resfile.h"

namespace winsim {
namespace {

using resfile::Entry;

// One library load, owned by its module until Resources_Free; data and size narrow file to the
// library itself, which differs from the whole file only for a program with appended resources,
// and every entry's offset and size has been checked against size.
struct Library {
    std::shared_ptr<const std::vector<uint8_t>> file;  // the file's bytes, shared by its loads
    const uint8_t* data = nullptr;  // the library inside it
    size_t size = 0;
    std::vector<Entry> entries;
};

// An activation context is only its manifest text; the handle is this pointer, valid while it is
// in g_actCtxs.
struct ActCtx {
    std::string manifest;
};

std::mutex g_mutex;  // guards the two object sets
// Pictures live until they are destroyed or the process ends, as on Windows
// (a program's shared icons are never destroyed): the set itself is never torn
// down, so what it holds at exit is still reachable.
std::set<ImageObject*>& g_images = *new std::set<ImageObject*>;
std::set<ActCtx*> g_actCtxs;
// Advanced by ActivateActCtx under g_mutex; starting at 1 keeps 0, which DeactivateActCtx rejects,
// out of the cookies handed out.
ULONG_PTR g_nextCookie = 1;

// Little-endian reads byte by byte, independent of host byte order and alignment, since fields
// inside resource data may sit at any offset.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Reads a whole host file of at most maxSize bytes.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, size_t maxSize) {
    // Opened at the end so tellg gives the size before anything is read; a file larger than
    // maxSize is refused before any allocation.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    std::streamoff n = in.tellg();
    if (n < 0 || static_cast<unsigned long long>(n) > maxSize) return false;
    out.resize(static_cast<size_t>(n));
    in.seekg(0);
    // An empty file succeeds without a read, leaving out empty.
    return n == 0 || static_cast<bool>(in.read(reinterpret_cast<char*>(out.data()), n));
}

// A library file is read once per process, as Windows maps a module's file
// once however often it is loaded: its bytes are kept, by path, for as long
// as the file is the same one (device, inode, size and time of change).  A
// file changed in the last seconds is not kept: the file system's clock
// moves in ticks, and a file written again within a tick keeps its time.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t changed = 0;  // nanoseconds
    bool operator==(const FileIdentity&) const = default;
};
// A file whose change time is within this much of now is read but not cached.
constexpr int64_t kSettledNs = int64_t{2} * 1000000000;
struct KeptFile {
    FileIdentity identity;
    std::shared_ptr<const std::vector<uint8_t>> bytes;
};
// When full the cache is emptied as a whole rather than evicting one path, so it never holds more
// than this many files.
constexpr size_t kMostKeptFiles = 64;
std::mutex g_keptLock;
// Allocated on first use and never destroyed, like g_images.
std::map<std::string, KeptFile>& KeptFiles() {
    static auto* files = new std::map<std::string, KeptFile>;
    return *files;
}

// Fills id from stat, with the change time in nanoseconds; false when the path cannot be stat'ed,
// which makes LibraryFile fail.
bool IdentityOf(const std::string& path, FileIdentity& id) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    id = {st.st_dev, st.st_ino, st.st_size,
          static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    return true;
}

// The bytes of a library file, read when it is not kept or has changed.
std::shared_ptr<const std::vector<uint8_t>> LibraryFile(const std::string& path, size_t maxSize) {
    // Example: a library rewritten one second ago is read again on every load; once two seconds
    // have passed since its change, the next load caches it and later loads share those same
    // bytes.
    FileIdentity id;
    if (!IdentityOf(path, id)) return nullptr;
    {
        std::lock_guard<std::mutex> lock(g_keptLock);
        auto it = KeptFiles().find(path);
        if (it != KeptFiles().end() && it->second.identity == id) return it->second.bytes;
    }
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    FileIdentity after;
    if (!ReadWholeFile(path, *bytes, maxSize)) return nullptr;
    // Kept only when the file did not change while it was read, and not lately.
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const int64_t nowNs = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
    // The bytes are returned either way; caching needs the identity taken before the read to equal
    // the one after it, and the change to be older than kSettledNs.
    if (IdentityOf(path, after) && after == id && nowNs - id.changed > kSettledNs) {
        std::lock_guard<std::mutex> lock(g_keptLock);
        if (KeptFiles().size() >= kMostKeptFiles) KeptFiles().clear();
        KeptFiles()[path] = KeptFile{id, bytes};
    }
    return bytes;
}

// A resource id from MAKEINTRESOURCEW(id) or a "#123" text; named resources
// are not kept in libraries.
bool ParseId(LPCWSTR name, uint16_t& id) {
    // A null name fails; an integer id is the low 16 bits of the pointer value.
    if (!name) return false;
    if (IS_INTRESOURCE(name)) {
        id = static_cast<uint16_t>(reinterpret_cast<ULONG_PTR>(name));
        return true;
    }
    // The text form is "#" and at least one decimal digit; "#" alone, any non-digit or a value
    // above 0xFFFF fails, so "#65535" gives 65535 and "#65536" is refused. Named resources always
    // fail here.
    if (name[0] != u'#' || !name[1]) return false;
    uint32_t v = 0;
    for (const WCHAR* p = name + 1; *p; ++p) {
        if (*p < u'0' || *p > u'9') return false;
        v = v * 10 + (*p - u'0');
        if (v > 0xFFFF) return false;
    }
    id = static_cast<uint16_t>(v);
    return true;
}

// The Library the loader stored for h; NULL for a null handle.
const Library* LibraryOf(HMODULE h) {
    return h ? static_cast<const Library*>(Module_ResourceData(h)) : nullptr;
}

// The entries of a resource held in one or more languages, best first: in
// the user's display language, then in one of its family, then in the
// order the module holds them (its own strings before their translations),
// as Windows' loader falls back.  Empty with *err set when there is none.
std::vector<const Entry*> FindAll(const Library* lib, uint16_t type, uint16_t id, DWORD* err) {
    // typeSeen separates the two not-found errors: any entry of the type makes a missing id
    // ERROR_RESOURCE_NAME_NOT_FOUND.
    bool typeSeen = false;
    std::vector<const Entry*> found;
    for (const Entry& e : lib->entries) {
        if (e.type != type) continue;
        typeSeen = true;
        if (e.id == id) found.push_back(&e);
    }
    if (found.empty()) *err = typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND;
    // With fewer than two matches nothing needs ordering, and without a selected machine no user
    // language is asked for, so table order stands.
    if (found.size() < 2 || !Machine_Selected()) return found;
    const LANGID user = GetUserDefaultUILanguage();
    // Rank 0 for the exact LANGID, 1 for the same primary language (low 10 bits), 2 otherwise; for
    // user 0x0809, entries 0x0809, 0x0409 and 0x0407 rank 0, 1 and 2. stable_sort keeps table
    // order within a rank.
    auto rank = [&](const Entry* e) { return e->language == user ? 0 : (e->language & 0x3FF) == (user & 0x3FF) ? 1 : 2; };
    std::stable_sort(found.begin(), found.end(), [&](const Entry* a, const Entry* b) { return rank(a) < rank(b); });
    return found;
}

// The best-ranked entry, or NULL with *err as FindAll set it.
const Entry* Find(const Library* lib, uint16_t type, uint16_t id, DWORD* err) {
    const std::vector<const Entry*> found = FindAll(lib, type, id, err);
    return found.empty() ? nullptr : found.front();
}

// The entry of a resource of a module, or NULL with the last error set.
const Entry* FindEntry(HMODULE h, uint16_t type, LPCWSTR name, const Library** libOut = nullptr) {
    // A module without a Library is ERROR_RESOURCE_DATA_NOT_FOUND; a name ParseId refuses is
    // reported as a missing name, never a missing type.
    const Library* lib = LibraryOf(h);
    if (!lib) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    uint16_t id = 0;
    if (!ParseId(name, id)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    DWORD err = 0;
    const Entry* e = Find(lib, type, id, &err);
    if (!e) SetLastError(err);
    // libOut is filled even when the entry is missing, so callers test the result first.
    if (libOut) *libOut = lib;
    return e;
}

// The data of a resource of a module, or NULL with the last error set.
const uint8_t* Data(HMODULE h, uint16_t type, LPCWSTR name, uint32_t& size) {
    const Library* lib = nullptr;
    const Entry* e = FindEntry(h, type, name, &lib);
    if (!e) return nullptr;
    size = e->size;
    // Entry offsets count from the library's start, and Resources_LoadFile checked that offset
    // plus size lies within it.
    return lib->data + e->offset;
}

// A string of a library: its text inside the module and its length; false
// when the block or the string is missing (an empty string counts as missing).
bool FindString(HMODULE h, UINT uID, const WCHAR*& text, size_t& len) {
    const Library* lib = LibraryOf(h);
    // A missing library sets the error; an id above 0xFFFF, or a string absent from every block
    // found, returns false without setting one.
    if (!lib) SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    if (!lib || uID > 0xFFFF) return false;
    DWORD err = 0;
    // A block holds 16 strings: uID 37 is in block 37 / 16 + 1 = 3, at index 37 & 15 = 5.
    const std::vector<const Entry*> blocks = FindAll(lib, resfile::kRtString, static_cast<uint16_t>((uID >> 4) + 1), &err);
    if (blocks.empty()) SetLastError(err);
    // The block in the best language that holds the string: a block
    // translated in part gives the rest in the module's other languages.
    for (const Entry* e : blocks) {
        const uint8_t* block = lib->data + e->offset;
        const uint32_t size = e->size;
        size_t pos = 0;
        // Walks the counted strings in order, each a u16 length then that many UTF-16 units,
        // skipping those before the index; a length running past the block ends this block and the
        // next ranked block is tried.
        for (UINT i = 0; i <= (uID & 15); ++i) {
            if (pos + 2 > size) break;
            size_t n = U16(block + pos);
            pos += 2;
            if (pos + n * 2 > size) break;
            if (i == (uID & 15)) {
                // A zero-length string counts as missing, so a later block may still supply it.
                if (n == 0) break;
                text = reinterpret_cast<const WCHAR*>(block + pos);
                len = n;
                return true;
            }
            pos += n * 2;
        }
    }
    return false;
}

// Decodes a DIB: the header at p[0..], colours after it, then the bits (or
// at bitsOffset when given).  Icons carry a doubled height and an AND mask.
bool DecodeDib(const uint8_t* p, size_t n, size_t bitsOffset, bool icon, ImageObject& img) {
    // Fields are read by offset; only one plane, BI_RGB and 1, 4, 8, 24 or 32 bits per pixel pass,
    // and hdr may exceed 40 for a larger header version.
    if (n < sizeof(BITMAPINFOHEADER)) return false;
    uint32_t hdr = U32(p);
    int32_t w = static_cast<int32_t>(U32(p + 4));
    int32_t h = static_cast<int32_t>(U32(p + 8));
    uint16_t planes = U16(p + 12), bpp = U16(p + 14);
    uint32_t compression = U32(p + 16), clrUsed = U32(p + 32);
    if (hdr < 40 || hdr > n || planes != 1 || compression != BI_RGB) return false;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return false;
    // A positive height stores the last row first; icons must be bottom-up with an even height
    // covering colour image and mask, so a 32 x 64 header gives 32 rows.
    bool bottomUp = h > 0;
    int64_t rows = h > 0 ? h : -static_cast<int64_t>(h);
    if (icon) {
        if (!bottomUp || rows % 2) return false;
        rows /= 2;
    }
    // Both sides are limited to 16384 so w * rows and the byte counts below stay far inside 64
    // bits.
    if (w <= 0 || w > 16384 || rows <= 0 || rows > 16384) return false;
    // Palette formats use clrUsed, or 2^bpp when it is 0, and may not declare more than 2^bpp; 24
    // and 32 bits have no palette.
    uint64_t colours = bpp <= 8 ? (clrUsed ? clrUsed : (1u << bpp)) : 0;
    if (colours > (1u << (bpp <= 8 ? bpp : 0))) return false;
    uint64_t paletteEnd = hdr + colours * 4;
    // Rows pad to 4 bytes: 10 pixels at 4 bits give ((40 + 31) / 32) * 4 = 8 bytes, and their
    // 1-bit mask row ((10 + 31) / 32) * 4 = 4 bytes.
    uint64_t stride = ((static_cast<uint64_t>(w) * bpp + 31) / 32) * 4;
    uint64_t maskStride = ((static_cast<uint64_t>(w) + 31) / 32) * 4;
    // bitsOffset 0 puts the bits right after the palette; a given offset may leave a gap but may
    // not overlap the palette.
    uint64_t bits = bitsOffset ? bitsOffset : paletteEnd;
    if (paletteEnd > n || bits < paletteEnd) return false;
    // Every byte the loops read, colour bits plus mask, must lie within n; this is checked before
    // any pixel is decoded.
    uint64_t need = bits + stride * rows + (icon ? maskStride * rows : 0);
    if (need > n) return false;
    img.width = w;
    img.height = static_cast<LONG>(rows);
    img.bitsPerPixel = bpp;
    img.isIcon = icon;
    img.pixels.assign(static_cast<size_t>(w * rows), 0);
    if (icon) img.transparent.assign(static_cast<size_t>(w * rows), 0);
    // Palette entries are stored blue, green, red, reserved; an index beyond the declared colours
    // gives black.
    auto palette = [&](uint32_t i) -> DWORD {
        if (i >= colours) return 0;
        const uint8_t* q = p + hdr + i * 4;
        return (static_cast<DWORD>(q[2]) << 16) | (static_cast<DWORD>(q[1]) << 8) | q[0];
    };
    for (int64_t y = 0; y < rows; ++y) {
        // Output row y takes source row rows - 1 - y when bottom-up, so pixels come out top row
        // first.
        int64_t srcRow = bottomUp ? rows - 1 - y : y;
        const uint8_t* row = p + bits + stride * srcRow;
        for (int64_t x = 0; x < w; ++x) {
            DWORD c = 0;
            switch (bpp) {
                // The leftmost pixel sits in the high bits of a byte: bit 7 at 1 bit, the high
                // nibble at 4 bits.
                case 1: c = palette((row[x / 8] >> (7 - x % 8)) & 1); break;
                case 4: c = palette((row[x / 2] >> (x % 2 ? 0 : 4)) & 15); break;
                case 8: c = palette(row[x]); break;
                // 24 and 32 bits store blue, green, red; the fourth byte of a 32-bit pixel is not
                // read.
                default: {
                    const uint8_t* q = row + x * (bpp / 8);
                    c = (static_cast<DWORD>(q[2]) << 16) | (static_cast<DWORD>(q[1]) << 8) | q[0];
                }
            }
            img.pixels[static_cast<size_t>(y * w + x)] = c;
            if (icon) {
                // The mask follows all colour rows in the same row order, one bit per pixel, 1
                // marking transparency.
                const uint8_t* mrow = p + bits + stride * rows + maskStride * srcRow;
                img.transparent[static_cast<size_t>(y * w + x)] = (mrow[x / 8] >> (7 - x % 8)) & 1;
            }
        }
    }
    return true;
}

// Hands ownership to g_images; the raw pointer is the handle that Image_FromHandle and
// Image_Delete look up in the set.
HANDLE Keep(std::unique_ptr<ImageObject> img) {
    std::lock_guard<std::mutex> lock(g_mutex);
    ImageObject* raw = img.release();
    g_images.insert(raw);
    return raw;
}

HBITMAP BitmapFromModule(HINSTANCE h, LPCWSTR name) {
    uint32_t size = 0;
    const uint8_t* p = Data(h, resfile::kRtBitmap, name, size);
    if (!p) return nullptr;
    auto img = std::make_unique<ImageObject>();
    if (!DecodeDib(p, size, 0, false, *img)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    // FindEntry already parsed name for Data to succeed, so the id is always recorded here.
    ParseId(name, img->resourceId);
    return static_cast<HBITMAP>(Keep(std::move(img)));
}

HBITMAP BitmapFromFile(LPCWSTR path) {
    std::string host;
    DWORD err = ERROR_FILE_NOT_FOUND;
    std::vector<uint8_t> bytes;
    // MapPath turns the Windows path into a host path; its error is used when nonzero, else
    // ERROR_FILE_NOT_FOUND, and a null path is ERROR_INVALID_PARAMETER.
    if (!path || !MapPath(path, host, &err) || !ReadWholeFile(host, bytes, resfile::kMaxFileSize)) {
        SetLastError(path ? (err ? err : ERROR_FILE_NOT_FOUND) : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto img = std::make_unique<ImageObject>();
    // A .bmp is a 14-byte BITMAPFILEHEADER starting "BM" then a DIB; bfOffBits at offset 10 counts
    // from the file start, so it must be at least 54, and the offset given to DecodeDib, bfOffBits
    // - 14, is never 0.
    if (bytes.size() < sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) || bytes[0] != 'B' || bytes[1] != 'M' ||
        U32(bytes.data() + 10) < sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) ||
        !DecodeDib(bytes.data() + sizeof(BITMAPFILEHEADER), bytes.size() - sizeof(BITMAPFILEHEADER),
                   U32(bytes.data() + 10) - sizeof(BITMAPFILEHEADER), false, *img)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    return static_cast<HBITMAP>(Keep(std::move(img)));
}

// The icon of a group that best matches the size (0: 32 x 32).
HICON IconFromModule(HINSTANCE h, LPCWSTR name, int cx, int cy) {
    uint32_t size = 0;
    const uint8_t* group = Data(h, resfile::kRtGroupIcon, name, size);
    if (!group) return nullptr;
    // The group is a 6-byte header (reserved, type, count) and count 14-byte entries; type must be
    // 1, with at least one entry and all of them inside the data.
    if (size < 6 || U16(group + 2) != 1 || 6 + static_cast<uint64_t>(U16(group + 4)) * 14 > size ||
        U16(group + 4) == 0) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    // Sizes of 0 or below ask for 32; the smallest summed distance wins and ties keep the earlier
    // entry: for 32 x 32, entries of 16, 48 and 32 score 32, 32 and 0, so the third wins.
    int wantX = cx > 0 ? cx : 32, wantY = cy > 0 ? cy : 32;
    uint16_t best = 0;
    long bestScore = -1;
    for (uint16_t i = 0; i < U16(group + 4); ++i) {
        const uint8_t* e = group + 6 + i * 14;
        // A size byte of 0 stands for 256; the RT_ICON id is the u16 at offset 12 of the entry.
        int w = e[0] ? e[0] : 256, hh = e[1] ? e[1] : 256;
        long score = std::labs(static_cast<long>(w - wantX)) + std::labs(static_cast<long>(hh - wantY));
        if (bestScore < 0 || score < bestScore) {
            bestScore = score;
            best = U16(e + 12);
        }
    }
    // The chosen image is a separate RT_ICON resource, decoded as an icon DIB with its mask.
    const uint8_t* p = Data(h, resfile::kRtIcon, MAKEINTRESOURCEW(best), size);
    if (!p) return nullptr;
    auto img = std::make_unique<ImageObject>();
    if (!DecodeDib(p, size, 0, true, *img)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    ParseId(name, img->resourceId);
    img->requestedCx = cx;
    img->requestedCy = cy;
    return static_cast<HICON>(Keep(std::move(img)));
}

// System icons: one shared picture per id, never destroyed.
HICON SystemIcon(LPCWSTR name) {
    // Function-local and separate from g_images: Image_FromHandle does not see these pictures and
    // DestroyIcon returns FALSE for them.
    static std::mutex m;
    static std::vector<std::pair<uint16_t, ImageObject*>> icons;
    uint16_t id = 0;
    // Only ids 32512 to 32518 are served; the first request for an id makes a 32 x 32 opaque
    // picture of one colour, and later requests return that same pointer.
    if (!ParseId(name, id) || id < 32512 || id > 32518) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(m);
    for (auto& i : icons)
        if (i.first == id) return reinterpret_cast<HICON>(i.second);
    auto* img = new ImageObject;
    img->isIcon = true;
    img->width = img->height = 32;
    img->bitsPerPixel = 32;
    img->pixels.assign(32 * 32, 0x00FFFF00);
    img->transparent.assign(32 * 32, 0);
    img->resourceId = id;
    icons.emplace_back(id, img);
    return reinterpret_cast<HICON>(img);
}

struct Registrar {
    // Registers the loader and its release call with the module component during this file's
    // static initialisation.
    Registrar() { Module_SetResourceLoader(&Resources_LoadFile, &Resources_Free); }
} g_registrar;

}  // namespace

void* Resources_LoadFile(const std::string& hostPath) {
    // The Library holds a shared reference to the bytes, so they outlive a cache clear or a newer
    // read of the same path.
    auto lib = std::make_unique<Library>();
    lib->file = LibraryFile(hostPath, resfile::kMaxFileSize);
    if (!lib->file) return nullptr;
    lib->data = lib->file->data();
    lib->size = lib->file->size();
    // A program with its resources appended: only the library is used.
    if (lib->size >= resfile::kTrailerSize && std::memcmp(lib->data, resfile::kMagic, 8) != 0) {
        const uint8_t* t = lib->data + lib->size - resfile::kTrailerSize;
        if (std::memcmp(t, resfile::kAppendMagic, 8) != 0) return nullptr;
        uint64_t start = U32(t + 8) | (static_cast<uint64_t>(U32(t + 12)) << 32);
        // start may equal the size before the trailer, giving an empty library that the header
        // check then refuses.
        if (start > lib->size - resfile::kTrailerSize) return nullptr;
        lib->data += start;
        lib->size -= resfile::kTrailerSize + start;
    }
    const uint8_t* b = lib->data;
    if (lib->size < resfile::kHeaderSize || std::memcmp(b, resfile::kMagic, 8) != 0) return nullptr;
    uint64_t count = U32(b + 8);
    // The count must fit in the bytes after the header, so dataStart below stays within size.
    if (count > (lib->size - resfile::kHeaderSize) / resfile::kEntrySize) return nullptr;
    uint64_t dataStart = resfile::kHeaderSize + count * resfile::kEntrySize;
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* p = b + resfile::kHeaderSize + i * resfile::kEntrySize;
        Entry e{U16(p), U16(p + 2), U16(p + 4), U16(p + 6), U32(p + 8), U32(p + 12)};
        // Each entry's data must be 4-aligned, lie after the table (past 16 + 3 * 16 = 64 bytes
        // for three entries) and end within the library; one bad entry refuses the whole file.
        if (e.offset % 4 || e.offset < dataStart || static_cast<uint64_t>(e.offset) + e.size > lib->size) return nullptr;
        lib->entries.push_back(e);
    }
    return lib.release();
}

void Resources_Free(void* library) { delete static_cast<Library*>(library); }

// Loads the file without registering a module and frees the Library on return, keeping only the
// copied bytes of the first-ranked language's entry.
DWORD Resources_ReadFromFile(const std::string& hostPath, WORD type, WORD id, std::vector<BYTE>& data) {
    std::unique_ptr<Library> lib(static_cast<Library*>(Resources_LoadFile(hostPath)));
    if (!lib) return ERROR_RESOURCE_DATA_NOT_FOUND;
    DWORD err = 0;
    const Entry* e = Find(lib.get(), type, id, &err);
    if (!e) return err;
    data.assign(lib->data + e->offset, lib->data + e->offset + e->size);
    return 0;
}

// Answers only by membership in g_images, so stale or foreign handles give NULL without being
// dereferenced.
const ImageObject* Image_FromHandle(const void* h) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto* img = static_cast<ImageObject*>(const_cast<void*>(h));
    return g_images.count(img) ? img : nullptr;
}

// Deletes only a picture still in the set; a second delete of the same handle returns false.
bool Image_Delete(const void* h) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto* img = static_cast<ImageObject*>(const_cast<void*>(h));
    if (!g_images.erase(img)) return false;
    delete img;
    return true;
}

size_t Image_LiveCount() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_images.size();
}

size_t ActCtx_LiveCount() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_actCtxs.size();
}

// Returns a copy, so the text stays valid after the context is released.
std::string ActCtx_Manifest(HANDLE h) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto* a = static_cast<ActCtx*>(h);
    return g_actCtxs.count(a) ? a->manifest : std::string();
}

}  // namespace winsim

using namespace winsim;

extern "C" {

// The language argument is not used; FindAll's ranking picks the entry, and the HRSRC is the
// Entry's address inside the Library's table.
HRSRC FindResourceExW(HMODULE h, LPCWSTR type, LPCWSTR name, WORD) {
    uint16_t typeId = 0;
    if (!ParseId(type, typeId)) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return nullptr;
    }
    const Entry* e = FindEntry(h, typeId, name);
    return reinterpret_cast<HRSRC>(const_cast<Entry*>(e));
}

HRSRC FindResourceW(HMODULE h, LPCWSTR name, LPCWSTR type) { return FindResourceExW(h, type, name, 0); }

// The entry of a module that hResInfo names, or NULL.
static const Entry* EntryOf(HMODULE h, HRSRC info, const Library*& lib) {
    lib = LibraryOf(h);
    if (!lib || !info) return nullptr;
    const Entry* e = reinterpret_cast<const Entry*>(info);
    if (lib->entries.empty() || e < lib->entries.data() || e >= lib->entries.data() + lib->entries.size())
        return nullptr;
    return e;
}

HGLOBAL LoadResource(HMODULE h, HRSRC info) {
    const Library* lib = nullptr;
    const Entry* e = EntryOf(h, info, lib);
    if (!e) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    // The HGLOBAL points straight into the library bytes, valid as long as the module's Library
    // exists.
    return const_cast<uint8_t*>(lib->data + e->offset);
}

DWORD SizeofResource(HMODULE h, HRSRC info) {
    const Library* lib = nullptr;
    const Entry* e = EntryOf(h, info, lib);
    if (!e) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return 0;
    }
    return e->size;
}

// LockResource returns its argument unchanged; FreeResource releases nothing since the data
// belongs to the loaded library.
LPVOID LockResource(HGLOBAL data) { return data; }
BOOL FreeResource(HGLOBAL) { return FALSE; }

int LoadStringW(HINSTANCE h, UINT uID, LPWSTR buffer, int cch) {
    if (!buffer || cch < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const WCHAR* text = nullptr;
    size_t len = 0;
    bool found = FindString(h, uID, text, len);
    // With cch 0 the buffer receives a pointer into the library and the result is the length;
    // otherwise a missing string leaves an empty terminated buffer.
    if (cch == 0) {
        *reinterpret_cast<const WCHAR**>(buffer) = found ? text : nullptr;
        return found ? static_cast<int>(len) : 0;
    }
    if (!found) {
        buffer[0] = 0;
        return 0;
    }
    // Copies the whole string when it fits with its terminator, else cch - 1 units: len 8 with cch
    // 5 copies 4 and returns 4.
    size_t n = len < static_cast<size_t>(cch) ? len : static_cast<size_t>(cch) - 1;
    std::memcpy(buffer, text, n * sizeof(WCHAR));
    buffer[n] = 0;
    return static_cast<int>(n);
}

HBITMAP LoadBitmapW(HINSTANCE h, LPCWSTR name) {
    if (!h) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return BitmapFromModule(h, name);
}

// A null instance selects the shared system icons; otherwise the group is matched at the default
// 32 x 32.
HICON LoadIconW(HINSTANCE h, LPCWSTR name) { return h ? IconFromModule(h, name, 0, 0) : SystemIcon(name); }

HANDLE LoadImageW(HINSTANCE h, LPCWSTR name, UINT type, int cx, int cy, UINT fuLoad) {
    if (type == IMAGE_BITMAP) {
        // LR_LOADFROMFILE reads name as a .bmp path; the other flags are not consulted.
        if (fuLoad & LR_LOADFROMFILE) return BitmapFromFile(name);
        return h ? BitmapFromModule(h, name) : (SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND), nullptr);
    }
    if (type == IMAGE_ICON && !(fuLoad & LR_LOADFROMFILE)) {
        if (!h) return SystemIcon(name);
        return IconFromModule(h, name, cx, cy);
    }
    // Cursors, icons from files and any other type end here.
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
}

BOOL DestroyIcon(HICON icon) {
    if (Image_Delete(icon)) return TRUE;
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

HANDLE CreateActCtxW(PCACTCTXW ctx) {
    // cbSize must cover the whole structure, and either a module or a source path must be given.
    if (!ctx || ctx->cbSize < sizeof(ACTCTXW) ||
        (!(ctx->dwFlags & ACTCTX_FLAG_HMODULE_VALID) && !ctx->lpSource)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    HMODULE module = (ctx->dwFlags & ACTCTX_FLAG_HMODULE_VALID) ? ctx->hModule : nullptr;
    HMODULE loaded = nullptr;
    if (!module) {
        // lpSource is loaded as a data file only to read its manifest, and is freed before return.
        loaded = LoadLibraryExW(ctx->lpSource, nullptr, LOAD_LIBRARY_AS_DATAFILE);
        if (!loaded) return INVALID_HANDLE_VALUE;
        module = loaded;
    }
    // Without ACTCTX_FLAG_RESOURCE_NAME_VALID the id is CREATEPROCESS_MANIFEST_RESOURCE_ID.
    LPCWSTR name = (ctx->dwFlags & ACTCTX_FLAG_RESOURCE_NAME_VALID) ? ctx->lpResourceName
                                                                   : CREATEPROCESS_MANIFEST_RESOURCE_ID;
    uint32_t size = 0;
    const uint8_t* p = Data(module, resfile::kRtManifest, name, size);
    std::string manifest = p ? std::string(reinterpret_cast<const char*>(p), size) : std::string();
    // Data's error is saved before FreeLibrary runs, so the caller still sees why the manifest was
    // missing.
    DWORD err = GetLastError();
    if (loaded) FreeLibrary(loaded);
    if (!p) {
        SetLastError(err);
        return INVALID_HANDLE_VALUE;
    }
    // The manifest is not parsed; it only has to contain the text "<assembly".
    if (manifest.find("<assembly") == std::string::npos) {
        SetLastError(ERROR_SXS_CANT_GEN_ACTCTX);
        return INVALID_HANDLE_VALUE;
    }
    // Allocated outside the lock; only the insertion needs g_mutex.
    auto* a = new ActCtx{std::move(manifest)};
    std::lock_guard<std::mutex> lock(g_mutex);
    g_actCtxs.insert(a);
    return a;
}

void ReleaseActCtx(HANDLE h) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto* a = static_cast<ActCtx*>(h);
    // Only a context in the set is deleted, so a repeated release does nothing.
    if (g_actCtxs.erase(a)) delete a;
}

BOOL ActivateActCtx(HANDLE h, ULONG_PTR* cookie) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // A null handle also gets a cookie; a non-null one must be a live context. No activation state
    // is kept: the cookie only counts calls.
    if (!cookie || (h && !g_actCtxs.count(static_cast<ActCtx*>(h)))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *cookie = g_nextCookie++;
    return TRUE;
}

// Any nonzero cookie is accepted.
BOOL DeactivateActCtx(DWORD, ULONG_PTR cookie) {
    if (!cookie) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

}  // extern "C"
