// Language choice, language library and help file, resource texts and
// message boxes.
#include "lang.h"

#include <cstdarg>
#include <cstring>

#include "printer.h"
#include "seams.h"

bool Lang_RightToLeft = false;
bool Lang_DecimalComma = false;

namespace {

constexpr WCHAR kProductKey[] = u"Vorna QM-L740P Series PCL6";

// One row per supported language: the library loaded from beside the plug-in, the help path
// appended to the driver directory, and the two formatting flags that Lang_GetResourceDllName
// copies into the globals.
struct LanguageFiles {
    const WCHAR* name;
    const WCHAR* library;
    const WCHAR* help;
    bool decimalComma;
    bool rightToLeft;
};

// Names are compared exactly (case included) with the registry text and with kSystemLanguages, so
// a spelling that differs in any character falls back to English through FilesOf.
const LanguageFiles kLanguages[] = {
    {u"Simplified_Chinese", u"QM-L740zhcn.dll", u"\\3\\QM-L740zhcn.chm", false, false},
    {u"Traditional_Chinese", u"QM-L740zhtw.dll", u"\\3\\QM-L740zhtw.chm", false, false},
    {u"English", u"QM-L740enus.dll", u"\\3\\QM-L740enus.chm", false, false},
    {u"Russian", u"QM-L740ru.dll", u"\\3\\QM-L740ru.chm", true, false},
    {u"Japanese", u"QM-L740ja.dll", u"\\3\\QM-L740ja.chm", false, false},
    {u"Arabic", u"QM-L740ar.dll", u"\\3\\QM-L740ar.chm", false, true},
    {u"French", u"QM-L740fr.dll", u"\\3\\QM-L740fr.chm", true, false},
    {u"Italian", u"QM-L740it.dll", u"\\3\\QM-L740it.chm", true, false},
    {u"Spanish", u"QM-L740esmx.dll", u"\\3\\QM-L740esmx.chm", false, false},
    {u"Swedish", u"QM-L740sv.dll", u"\\3\\QM-L740sv.chm", true, false},
    {u"Norwegian", u"QM-L740no.dll", u"\\3\\QM-L740no.chm", true, false},
    {u"German", u"QM-L740de.dll", u"\\3\\QM-L740de.chm", true, false},
    {u"Turkish", u"QM-L740tr.dll", u"\\3\\QM-L740tr.chm", true, false},
};
// kEnglish is a copy of the English row, not a reference into the table; FilesOf returns a
// reference to this namespace-scope copy, which lives for the whole process.
const LanguageFiles kEnglish = kLanguages[2];

// The row of a language name (compared exactly); English for any other text.
const LanguageFiles& FilesOf(const WCHAR* name) {
    // Linear search; an empty name or any unlisted text ends at the English row.
    for (const LanguageFiles& l : kLanguages)
        if (wcscmp16(l.name, name) == 0) return l;
    return kEnglish;
}

struct SystemLanguage {
    const WCHAR* name;
    // Rows with fewer than 20 ids are zero-filled by aggregate initialisation, which gives the
    // terminator; the longest row, Spanish with 19 ids, still ends in one zero.
    LANGID ids[20];  // zero-terminated
};

// The row order differs from kLanguages; only the name text matters, because FilesOf looks the
// name up by comparison.
const SystemLanguage kSystemLanguages[] = {
    {u"Simplified_Chinese", {0x0804, 0x0C04, 0x1004, 0x1404}},
    {u"Traditional_Chinese", {0x0404}},
    {u"English", {0x0409, 0x0809, 0x0C09, 0x1009, 0x1409, 0x1809, 0x1C09, 0x2009, 0x2409, 0x2809, 0x2C09, 0x3009,
                  0x3409, 0x4009, 0x4409, 0x4809}},
    {u"Russian", {0x0419}},
    {u"Japanese", {0x0411}},
    {u"Arabic", {0x0401, 0x0801, 0x0C01, 0x1001, 0x1401, 0x1801, 0x1C01, 0x2001, 0x2401, 0x2801, 0x2C01, 0x3001,
                 0x3401, 0x3801, 0x3C01, 0x4001}},
    {u"French", {0x040C, 0x080C, 0x0C0C, 0x100C, 0x140C, 0x180C}},
    {u"Italian", {0x0410, 0x0810}},
    {u"Spanish", {0x080A, 0x0C0A, 0x100A, 0x140A, 0x180A, 0x1C0A, 0x200A, 0x240A, 0x280A, 0x2C0A, 0x300A, 0x340A,
                  0x380A, 0x3C0A, 0x400A, 0x440A, 0x480A, 0x4C0A, 0x500A}},
    {u"Norwegian", {0x0414, 0x0814}},
    {u"Swedish", {0x041D, 0x081D}},
    {u"German", {0x0407, 0x0807, 0x0C07, 0x1007, 0x1407}},
    {u"Turkish", {0x041F}},
};

// The plug-in's folder followed by a file name.
void BesidePlugin(const WCHAR* file, WCHAR* path, size_t cells) {
    path[0] = 0;
    // GetModuleFileNameW returns the buffer size when it truncates, so a path that doesn't fit is
    // cleared instead of being used cut short.
    if (GetModuleFileNameW(g_hModule, path, static_cast<DWORD>(cells)) >= cells) path[0] = 0;
    Path_StripFileName(path);
    wcscat_s16(path, cells, file);
}

// Appends text cut to the room left before the last cell.
void Append(WCHAR* out, int capacity, int& written, const WCHAR* text, size_t len) {
    // With a null out nothing is copied, so the formatter can still count the length it needs. The
    // room always keeps the last cell for the NUL: with capacity 5, written 3 and len 4, room is 1
    // and written becomes 4.
    if (!out) return;
    size_t room = capacity > 0 && written < capacity - 1 ? static_cast<size_t>(capacity - 1 - written) : 0;
    size_t n = len < room ? len : room;
    std::memcpy(out + written, text, n * sizeof(WCHAR));
    written += static_cast<int>(n);
}

// Texts for the settings code: from the library chosen for this machine,
// loaded for the call, or from the global language library when it is loaded.
int LoadStringFromLanguageLibrary(TextLibrary library, UINT id, WCHAR* buf, int cap) {
    if (library == TextLibrary::Global) return g_hLangLib ? LoadStringW(g_hLangLib, id, buf, cap) : 0;
    HMODULE chosen = nullptr;
    if (Sheet_LoadResourceDll(&chosen) != 0) return 0;
    int n = LoadStringW(chosen, id, buf, cap);
    FreeLibrary(chosen);
    return n;
}

struct SeamPlug {
    // Static object: its constructor installs the loader into g_pfnLoadStringById during static
    // initialisation, with no explicit setup call.
    SeamPlug() { g_pfnLoadStringById = &LoadStringFromLanguageLibrary; }
} g_seamPlug;

}  // namespace

void Lang_ReadRegistry(WCHAR* out) {
    out[0] = 0;
    HKEY software = nullptr, product = nullptr;
    // Any failure to open either key leaves out empty, so Lang_Choose falls back to the system
    // language.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, KEY_READ, &software) != ERROR_SUCCESS) return;
    if (RegOpenKeyExW(software, kProductKey, 0, KEY_READ, &product) == ERROR_SUCCESS) {
        WCHAR value[kLangNameCells] = {};
        // The size is given in bytes; a longer value makes RegQueryValueExW fail, and out then
        // stays empty.
        DWORD bytes = sizeof value;  // 256 bytes
        DWORD type = 0;
        if (RegQueryValueExW(product, u"Language", nullptr, &type, reinterpret_cast<LPBYTE>(value), &bytes) ==
            ERROR_SUCCESS) {
            value[kLangNameCells - 1] = 0;  // a value stored without its NUL
            wcscpy_s16(out, kLangNameCells, value);
        }
        RegCloseKey(product);
    }
    RegCloseKey(software);
}

void Lang_FromSystemLangId(WCHAR* out) {
    // The system default language is used, not the user's. There is no break, so the last row
    // holding the id wins; an id found in no row leaves English.
    LANGID id = GetSystemDefaultLangID();
    const WCHAR* name = u"English";
    for (const SystemLanguage& l : kSystemLanguages)
        for (const LANGID* p = l.ids; *p; ++p)
            if (*p == id) name = l.name;
    wcscpy_s16(out, kLangNameCells, name);
}

void Lang_Choose(WCHAR* out) {
    Lang_ReadRegistry(out);
    if (!out[0]) Lang_FromSystemLangId(out);
}

WCHAR* Lang_GetResourceDllName(WCHAR* out) {
    WCHAR language[kLangNameCells];
    Lang_Choose(language);
    const LanguageFiles& files = FilesOf(language);
    // The flags come from the chosen language even when its library fails to load below and the
    // English library is returned instead.
    if (files.decimalComma) Lang_DecimalComma = true;
    if (files.rightToLeft) Lang_RightToLeft = true;
    WCHAR path[MAX_PATH + kLangFileCells];
    BesidePlugin(files.library, path, sizeof path / sizeof path[0]);
    // A trial load shows whether the library exists and can be loaded; it is freed at once, and
    // only the file name is returned.
    HMODULE trial = LoadLibraryW(path);
    if (trial) {
        FreeLibrary(trial);
        wcscpy_s16(out, kLangFileCells, files.library);
    } else {
        wcscpy_s16(out, kLangFileCells, kLangEnglishLibrary);
    }
    return out;
}

WCHAR* Lang_GetHelpFileName(WCHAR* out) {
    WCHAR language[kLangNameCells];
    Lang_Choose(language);
    wcscpy_s16(out, kLangFileCells, FilesOf(language).help);
    return out;
}

DWORD Sheet_LoadResourceDll(HMODULE* out) {
    WCHAR name[kLangFileCells];
    // The choice and the trial load are repeated on every call, including the registry read. The
    // caller owns the module in *out and must free it.
    Lang_GetResourceDllName(name);
    WCHAR path[MAX_PATH + kLangFileCells];
    BesidePlugin(name, path, sizeof path / sizeof path[0]);
    *out = LoadLibraryW(path);
    return *out ? 0 : GetLastError();
}

// Works in one pass. need counts the whole expansion plus the NUL, whether or not it fits. For
// example, "%d%%" with 42 and capacity 3 writes "42"; with needed given, the loop goes on, the "%"
// finds no room, *needed becomes 4 and the result is 2. Without needed, the loop stops as soon as
// out is full.
int Res_FormatMessageV(HMODULE module, WCHAR* out, int capacity, int* needed, const WCHAR* fmt, va_list args) {
    int written = 0;
    int need = 1;  // the NUL
    // A capacity of zero or less counts as no buffer: nothing is written, not even a NUL.
    if (out && capacity <= 0) out = nullptr;
    for (const WCHAR* p = fmt; p && *p; ++p) {
        bool full = !out || written >= capacity - 1;
        if (full && !needed) break;
        // A "%" that is the last character is copied as itself.
        if (*p != u'%' || !p[1]) {
            Append(out, capacity, written, p, 1);
            ++need;
            continue;
        }
        WCHAR text[256];
        const WCHAR* expansion = text;
        size_t len = 0;
        switch (*++p) {
            case u'!': {
                UINT id = va_arg(args, UINT);
                // Without a module, or for an id the module lacks, the expansion is empty;
                // LoadStringW cuts loaded text to 255 characters.
                len = module ? static_cast<size_t>(LoadStringW(module, id, text, 256)) : 0;
                break;
            }
            case u's': {
                const WCHAR* s = va_arg(args, const WCHAR*);
                expansion = s ? s : u" ";
                len = wcslen16(expansion);
                break;
            }
            case u'd': len = static_cast<size_t>(swprintf16(text, 256, u"%d", va_arg(args, int))); break;
            case u'u': len = static_cast<size_t>(swprintf16(text, 256, u"%u", va_arg(args, unsigned))); break;
            case u'x': len = static_cast<size_t>(swprintf16(text, 256, u"%x", va_arg(args, unsigned))); break;
            case u'X': len = static_cast<size_t>(swprintf16(text, 256, u"%X", va_arg(args, unsigned))); break;
            case u'c':
                // The char is read as a promoted unsigned, and only its low 16 bits are kept.
                text[0] = static_cast<WCHAR>(va_arg(args, unsigned) & 0xFFFF);
                len = 1;
                break;
            // Covers "%%" and unknown letters such as "%q": the letter itself is output, and no
            // argument is consumed.
            default:
                text[0] = *p;
                len = 1;
                break;
        }
        Append(out, capacity, written, expansion, len);
        need += static_cast<int>(len);
    }
    // written never exceeds capacity - 1, so the NUL always fits.
    if (out) out[written] = 0;
    if (needed) *needed = need;
    return written;
}

int Res_FormatMessage(HMODULE module, WCHAR* out, int capacity, int* needed, const WCHAR* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int n = Res_FormatMessageV(module, out, capacity, needed, fmt, args);
    va_end(args);
    return n;
}

int Lang_MessageBox(HWND owner, const WCHAR* text, const WCHAR* caption, UINT style) {
    WCHAR language[kLangNameCells];
    Lang_Choose(language);
    // The language is chosen again here, with a registry read, rather than taken from
    // Lang_RightToLeft.
    if (wcscmp16(language, u"Arabic") == 0) style |= MB_RIGHT | MB_RTLREADING;
    return MessageBoxW(owner, text, caption, style);
}
