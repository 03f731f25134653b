/*
 * Keeps the process-wide font substitution table: one record per face name with the printer font
 * row that prints it. The table is read from and written to a hidden file under the user's
 * application data folder; a file's record count is bounded by its size, and a new file replaces
 * the old one only after it was written whole. When no table exists, the installed fonts are
 * listed by reading the full names from the TrueType and collection files of the Windows fonts
 * folder, joined with the vertical-writing families, sorted, and matched against the printer font
 * names.
 */
#include "ui/ui/fontsubst.h"

#include <cstring>
#include <new>

#include "ui/ui/watermarkdlg.h"

namespace {

// The two folder levels created under the application data folder; the table file sits in the
// inner one.
constexpr WCHAR kFolder[] = u"\\Halvik";
constexpr WCHAR kSubFolder[] = u"\\Halvik\\hv8q4";
constexpr WCHAR kFileName[] = u"QM-L740font.dat";
// Records are read and written as raw FONTSUBSTRECORD bytes, so the file's layout follows that
// struct.
constexpr DWORD kRecordSize = sizeof(FONTSUBSTRECORD);
// Face name cells per record, NUL included; names are cut to 255 characters.
constexpr int kNameCells = 256;

// Bounds on what a font file may claim.
constexpr DWORD kMaxCollectionFonts = 256;
constexpr DWORD kMaxTables = 1024;
// A name string longer than 512 bytes is read only to its first 512; two more zero bytes in the
// buffer keep a UTF-16 end after the text.
constexpr DWORD kMaxNameBytes = 512;

// Closes its handle when it goes out of scope, so every early return in the readers releases the
// file.
class File {
public:
    explicit File(HANDLE h) : h_(h) {}
    ~File() {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    }
    bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return h_; }

private:
    HANDLE h_;
};

// Reads exactly n bytes at the offset of a file of the given size.
bool ReadAt(HANDLE h, DWORD size, DWORD offset, void* out, DWORD n) {
    // Checked by subtraction so offset plus n cannot wrap: size 100, offset 90, n 20 fails because
    // 20 exceeds 10.
    if (offset > size || n > size - offset) return false;
    if (SetFilePointer(h, static_cast<LONG>(offset), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return false;
    DWORD got = 0;
    return ReadFile(h, out, n, &got, nullptr) && got == n;
}

// Font files store their numbers big-endian; these read them from bytes.
DWORD Be32(const BYTE* p) { return (DWORD(p[0]) << 24) | (DWORD(p[1]) << 16) | (DWORD(p[2]) << 8) | p[3]; }
WORD Be16(const BYTE* p) { return static_cast<WORD>((p[0] << 8) | p[1]); }

// The full name of one font at the offset; false ends the file's reading.
bool ReadFontName(HANDLE h, DWORD size, DWORD offset, std::u16string& name) {
    // Returns true with name unchanged when the font has no name table or no usable full name;
    // false for a read past the file or a failed check, which drops every name of the file.
    BYTE header[12];
    // The offset table starts with a 32-bit version that must be 0x00010000 and the table count at
    // byte 4; 16-byte table records follow from byte 12.
    if (!ReadAt(h, size, offset, header, sizeof header) || Be32(header) != 0x00010000) return false;
    const DWORD tables = Be16(header + 4);
    if (tables > kMaxTables) return false;
    DWORD nameOffset = 0, nameLength = 0;
    bool found = false;
    for (DWORD i = 0; i < tables && !found; ++i) {
        BYTE record[16];
        if (!ReadAt(h, size, offset + 12 + i * 16, record, sizeof record)) return false;
        // Each record holds the tag, a checksum, the table's offset from the file's start at byte
        // 8 and its length at byte 12; the first "name" tag found is used.
        if (std::memcmp(record, "name", 4) == 0) {
            nameOffset = Be32(record + 8);
            nameLength = Be32(record + 12);
            found = true;
        }
    }
    if (!found) return true;  // no names: the font counts, without a name
    BYTE table[6];
    if (nameLength < sizeof table || !ReadAt(h, size, nameOffset, table, sizeof table)) return false;
    // Name table header: format, record count, and the offset of the string storage from the
    // table's start; all 12-byte records must lie within the stated length.
    const DWORD count = Be16(table + 2), strings = Be16(table + 4);
    if (6 + count * 12 > nameLength) return false;
    for (DWORD i = 0; i < count; ++i) {
        BYTE r[12];
        if (!ReadAt(h, size, nameOffset + 6 + i * 12, r, sizeof r)) return false;
        const WORD platform = Be16(r), encoding = Be16(r + 2), language = Be16(r + 4), id = Be16(r + 6);
        const DWORD length = Be16(r + 8), at = Be16(r + 10);
        // Only name id 4, the full font name, is taken; each later record that decodes overwrites
        // the earlier one, so the last match wins.
        if (id != 4) continue;
        BYTE text[kMaxNameBytes + 2] = {};
        const DWORD n = length < kMaxNameBytes ? length : kMaxNameBytes;
        if (!ReadAt(h, size, nameOffset + strings + at, text, n)) return false;
        if (!text[0] && !text[1]) continue;  // empty
        // A full name in language 0x0804 ends the reading with false, so no name of this file is
        // listed.
        if (language == 0x0804) return false;
        std::u16string value;
        // The Unicode platform, encoding 1 with language 0, or language 0x0409 is read as
        // big-endian UTF-16 up to the first zero; an odd last byte is dropped.
        if (platform == 0 || (encoding == 1 && language == 0) || language == 0x0409) {
            for (DWORD k = 0; k + 1 < n; k += 2) {
                const char16_t c = static_cast<char16_t>((text[k] << 8) | text[k + 1]);
                if (!c) break;
                value.push_back(c);
            }
        }
        // Platform 1 names are taken one byte per character instead, replacing any UTF-16 reading.
        if (platform == 1) {
            value.clear();
            for (DWORD k = 0; k < n && text[k]; ++k) value.push_back(text[k]);
        }
        if (!value.empty()) name = value.substr(0, kNameCells - 1);
    }
    return true;
}

// A case-blind suffix test on the bare letters, so any path ending in these three letters passes,
// dot or not.
bool EndsWithNoCase(const WCHAR* path, const WCHAR* ext) {
    const size_t n = wcslen16(path), e = wcslen16(ext);
    return n >= e && wcsicmp16(path + n - e, ext) == 0;
}

}  // namespace

FontSubstList g_fontSubstList;
bool g_fontSubstListSaveable = false;

// Names of the printer font table; a row outside it gives an empty string.
const WCHAR* PrinterFont_Name(int row) {
    return row >= 0 && row < kPrinterFontRows ? g_SubstTargets[row].szDisplayName : u"";
}

// Leaves the list empty with null records, so it may run again, as at module detach.
void FontSubst_Free(FontSubstList* list) {
    delete[] list->records;
    list->records = nullptr;
    list->count = 0;
}

bool FontSubst_SetNames(FontSubstList* list, const std::vector<std::u16string>& names) {
    // At least one record is allocated so an empty name list still gets storage; every record
    // starts zeroed at substitute row 0, and the old records are freed only after the allocation
    // succeeds.
    FONTSUBSTRECORD* records = new (std::nothrow) FONTSUBSTRECORD[names.size() ? names.size() : 1]();
    if (!records) return false;
    for (size_t i = 0; i < names.size(); ++i) wcsncpy_s16(records[i].szFaceName, kNameCells, names[i].c_str(), kNameCells - 1);
    FontSubst_Free(list);
    list->records = records;
    list->count = static_cast<DWORD>(names.size());
    return true;
}

bool FontSubst_GetFilePath(WCHAR* path) {
    WCHAR folder[MAX_PATH] = {};
    // CSIDL_FLAG_CREATE makes the application data folder when needed; each subfolder is then
    // created in turn, its result unchecked, so one that already exists does not stop the path.
    if (SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, folder) != S_OK) return false;
    WCHAR dir[MAX_PATH];
    swprintf16(dir, MAX_PATH, u"%s%s", folder, kFolder);
    CreateDirectoryW(dir, nullptr);
    swprintf16(dir, MAX_PATH, u"%s%s", folder, kSubFolder);
    CreateDirectoryW(dir, nullptr);
    return swprintf16(path, MAX_PATH, u"%s\\%s", dir, kFileName) > 0;
}

int FontSubst_LoadFile(FontSubstList* list) {
    WCHAR path[MAX_PATH];
    if (!FontSubst_GetFilePath(path)) return 0;
    File file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.ok()) return 0;
    DWORD high = 0;
    const DWORD size = GetFileSize(file.get(), &high);
    DWORD stated = 0, got = 0;
    // From here on the result is 1 even when nothing was taken, and the list is then left
    // unchanged; the caller tells an empty load by a zero count.
    if (!ReadFile(file.get(), &stated, sizeof stated, &got, nullptr) || got != sizeof stated) return 1;
    // The count is outside input: no more records than the file holds whole.
    const DWORD room = high ? 0xFFFFFFFF / kRecordSize : (size > 4 ? (size - 4) / kRecordSize : 0);
    const DWORD count = stated < room ? stated : room;
    if (!count) return 1;
    FONTSUBSTRECORD* records = new (std::nothrow) FONTSUBSTRECORD[count]();
    if (!records) return 1;
    DWORD read = 0;
    // A read of less than one whole record keeps nothing; otherwise only whole records are kept.
    if (!ReadFile(file.get(), records, count * kRecordSize, &read, nullptr) || read / kRecordSize == 0) {
        delete[] records;
        return 1;
    }
    const DWORD whole = read / kRecordSize;
    for (DWORD i = 0; i < whole; ++i) {
        // The file is outside input: each face name is ended within its cells and an out-of-range
        // substitute becomes row 0.
        Field_End(records[i].szFaceName);
        if (records[i].sSubstitute < 0 || records[i].sSubstitute >= kPrinterFontRows) records[i].sSubstitute = 0;
    }
    FontSubst_Free(list);
    list->records = records;
    list->count = whole;
    return 1;
}

int FontSubst_SaveFile(const FontSubstList* list) {
    WCHAR path[MAX_PATH], temp[MAX_PATH + 8];
    if (!FontSubst_GetFilePath(path)) return 0;
    // Written to path plus ".new" first and moved over the table only after a complete write, so a
    // failure leaves the former table in place and the temporary file is deleted.
    swprintf16(temp, MAX_PATH + 8, u"%s.new", path);
    // Resets a leftover temporary file to normal attributes before it is recreated.
    SetFileAttributesW(temp, FILE_ATTRIBUTE_NORMAL);
    HANDLE h = CreateFileW(temp, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 0;
    // A list without records is written as a count of 0 and nothing else.
    const DWORD count = list->records ? list->count : 0;
    DWORD done = 0;
    bool ok = WriteFile(h, &count, sizeof count, &done, nullptr) && done == sizeof count;
    if (ok && count) {
        ok = WriteFile(h, list->records, count * kRecordSize, &done, nullptr) && done == count * kRecordSize;
    }
    // The handle is closed whatever happened, and a failed close fails the save.
    ok = CloseHandle(h) && ok;
    // The current file's hidden attribute is cleared before it is replaced.
    if (ok) SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
    if (!ok || !MoveFileExW(temp, path, MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileW(temp);
        return 0;
    }
    // The replaced table file is marked hidden.
    SetFileAttributesW(path, FILE_ATTRIBUTE_HIDDEN);
    return 1;
}

// Appends the full names of a .ttf, or of each font of a .ttc, and returns how many fonts the file
// declares; any unreadable font gives 0 and appends nothing, since names gather in found first. A
// collection of 3 fonts, one without a full name, appends 2 names and returns 3.
int Fonts_ReadTrueTypeFullNames(const WCHAR* path, std::vector<std::u16string>* names) {
    if (!path || !names) return 0;
    const bool collection = EndsWithNoCase(path, u"ttc");
    if (!collection && !EndsWithNoCase(path, u"ttf")) return 0;
    File file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.ok()) return 0;
    DWORD high = 0;
    const DWORD size = GetFileSize(file.get(), &high);
    // Files of 4 GB or more, and a failed size query, are not read.
    if (high || size == 0xFFFFFFFF) return 0;
    std::vector<DWORD> offsets;
    if (collection) {
        BYTE header[12];
        if (!ReadAt(file.get(), size, 0, header, sizeof header)) return 0;
        // Collection header: the font count at byte 8, then that many 32-bit offsets of each
        // font's offset table from byte 12.
        const DWORD fonts = Be32(header + 8);
        if (fonts == 0 || fonts > kMaxCollectionFonts) return 0;
        std::vector<BYTE> table(fonts * 4);
        if (!ReadAt(file.get(), size, 12, table.data(), fonts * 4)) return 0;
        for (DWORD i = 0; i < fonts; ++i) offsets.push_back(Be32(table.data() + i * 4));
    } else {
        offsets.push_back(0);
    }
    std::vector<std::u16string> found;
    for (DWORD offset : offsets) {
        std::u16string name;
        if (!ReadFontName(file.get(), size, offset, name)) return 0;
        if (!name.empty()) found.push_back(name);
    }
    names->insert(names->end(), found.begin(), found.end());
    return static_cast<int>(offsets.size());
}

// Exchange sort by UTF-16 code unit at the first differing position, with a name before any longer
// one it prefixes: "Arial" stays before "Arial Black". An underscore after the first position
// never moves its name later in a comparison: "Arial_X" against "ArialB" differs at index 5 and
// '_' is above 'B', yet no swap is made.
void Fonts_SortNames(std::vector<std::u16string>& names) {
    for (size_t i = 0; i < names.size(); ++i) {
        for (size_t j = i + 1; j < names.size(); ++j) {
            const std::u16string& a = names[i];
            const std::u16string& b = names[j];
            size_t k = 0;
            while (k < a.size() && k < b.size() && a[k] == b[k]) ++k;
            const char16_t ca = k < a.size() ? a[k] : 0, cb = k < b.size() ? b[k] : 0;
            if (ca > cb && !(ca == u'_' && k != 0)) std::swap(names[i], names[j]);
        }
    }
}

int Fonts_ScanInstalled(FontSubstList* list) {
    WCHAR windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    WCHAR pattern[MAX_PATH + 16];
    swprintf16(pattern, MAX_PATH + 16, u"%s\\Fonts\\*", windows);
    std::vector<std::u16string> names;
    // Adds a name only once; the check is exact and case-sensitive.
    const auto add = [&names](const std::u16string& n) {
        for (const std::u16string& m : names)
            if (m == n) return;
        names.push_back(n);
    };
    // Vertical-writing families ("@" and the face they turn), then every
    // font of the fonts folder.
    int familyCount = 0;
    const FontFamily* families = Fonts_ProcessFamilies(nullptr, &familyCount);
    for (int i = 0; families && i < familyCount; ++i) {
        // Only TrueType families whose name starts with "@" count; each adds its own name and the
        // name without the "@".
        if (families[i].type != kFontTypeTrueType || families[i].name[0] != u'@') continue;
        add(families[i].name);
        add(families[i].name + 1);
    }
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW(pattern, &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            WCHAR path[MAX_PATH + 300];
            swprintf16(path, MAX_PATH + 300, u"%s\\Fonts\\%s", windows, data.cFileName);
            std::vector<std::u16string> inFile;
            // A file that fails to read adds nothing; its result is not used.
            Fonts_ReadTrueTypeFullNames(path, &inFile);
            for (const std::u16string& n : inFile) add(n);
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    Fonts_SortNames(names);
    if (!FontSubst_SetNames(list, names)) {
        // No room for the names: the TrueType families alone, as listed.
        std::vector<std::u16string> trueType;
        for (int i = 0; families && i < familyCount; ++i)
            if (families[i].type == kFontTypeTrueType) trueType.emplace_back(families[i].name);
        FontSubst_SetNames(list, trueType);
    }
    // Returns 1 whatever was found, even for an empty list.
    return 1;
}

// Matches each face against printer font rows 1 onward by exact text; a match sets that row and
// other faces keep their substitute, so after a reset or a fresh scan a face that is itself a
// printer font prints as that font.
void FontSubst_ResolvePrinterFonts(FontSubstList* list) {
    for (DWORD i = 0; i < list->count; ++i)
        for (int row = 1; row < kPrinterFontRows; ++row)
            if (Field_Text(list->records[i].szFaceName) == PrinterFont_Name(row)) list->records[i].sSubstitute = static_cast<SHORT>(row);
}
