/*
 * Turns string numbers into finished texts. FindString takes a string from the resource module,
 * falling back to the program itself. Each loader then converts backslash-n escapes, puts
 * g_szHeadline in place of "%Text%" and cuts the result at 1023 characters. FilledResString fills
 * the %1 and %2 marks, ShownItem translates the kind word of a record item, and ListedItems joins
 * such items for a message box. The remaining functions pick language keys from the display LANGID
 * or from the Language value under a configured queue's key, and map keys to native names, file
 * suffixes and right-to-left flags.
 */
#include "Install/common/SetupText.h"

#include <cstring>
#include <iterator>

#include "Install/common/SetupConfig.h"
#include "platform/base/text.h"

namespace {

std::u16string ReplaceAll(std::u16string s, std::u16string_view from, std::u16string_view to) {
    size_t pos = 0;
    while ((pos = s.find(from, pos)) != std::u16string::npos) {
        s.replace(pos, from.size(), to);
        // The search resumes after the inserted text, so a replacement that contains `from` is
        // never replaced again.
        pos += to.size();
    }
    return s;
}

void CopyCut(const std::u16string& s, WCHAR* out, size_t cap) {
    size_t n = s.size() < cap - 1 ? s.size() : cap - 1;
    std::memcpy(out, s.data(), n * sizeof(WCHAR));
    out[n] = 0;
}

// The whole string nID from the current resource module, else the program.
bool FindString(UINT id, std::u16string& out) {
    for (HINSTANCE h : {AfxGetResourceHandle(), AfxGetInstanceHandle()}) {
        const WCHAR* text = nullptr;
        // A buffer length of 0 makes LoadStringW point text at the resource string itself and
        // return its length, so a string of any length loads whole.
        int n = LoadStringW(h, id, reinterpret_cast<LPWSTR>(&text), 0);
        if (n > 0 && text) {
            out.assign(text, static_cast<size_t>(n));
            return true;
        }
    }
    return false;
}

struct LanguageRow {
    const char16_t* key;
    const char16_t* native;
};
const LanguageRow kLanguages[] = {
    {u"Arabic", u"العربية"},           {u"Simplified_Chinese", u"中文（简体）"},
    {u"Traditional_Chinese", u"中文（繁體）"}, {u"English", u"English"},
    {u"French", u"Français"},          {u"Italian", u"Italliano"},
    {u"Japanese", u"日本語"},             {u"Russian", u"pусский"},
    {u"Spanish", u"Español"},          {u"Hebrew", u"עברית"},
    {u"German", u"deutsch"},           {u"Turkish", u"Türkçe"},
    {u"Polish", u"Polski"},            {u"Swedish", u"Svenska"},
    {u"Norwegian", u"Norsk"},          {u"Portuguese", u"Português"},
};

}  // namespace

namespace {
// Every backslash-n of s becomes a line feed: 0 when one did, 3 when none did.
int ConvertNewlineEscapes(std::u16string& s) {
    if (s.find(u"\\n") == std::u16string::npos) return 3;
    s = ReplaceAll(s, u"\\n", u"\n");
    return 0;
}
}  // namespace

int ReplaceNewlineEscapes(const WCHAR* text, WCHAR* out) {
    if (!out) return 1;
    std::u16string s = text ? text : u"";
    const int result = ConvertNewlineEscapes(s);
    CopyCut(s, out, 1024);
    return result;
}

int LoadResString(UINT id, WCHAR* buf) {
    if (!buf) return 1;
    std::u16string s;
    if (!FindString(id, s)) return 0;
    // Escapes first, on the whole text, so a long message keeps its end.
    const int result = ConvertNewlineEscapes(s);
    s = ReplaceAll(s, u"%Text%", g_szHeadline);
    CopyCut(s, buf, 1024);
    return result;
}

std::u16string FilledResString(UINT id, const std::u16string& fallback, const std::u16string& one,
                               const std::u16string& two) {
    WCHAR text[1024] = {};
    LoadResString(id, text);
    // An empty loaded string counts as missing, so fallback is shown.
    std::u16string shown = text[0] ? std::u16string(text) : fallback;
    // Both marks are found in the text first and put in from the last one
    // back, so that a value holding "%1" or "%2" is never filled again.
    const size_t at1 = shown.find(u"%1"), at2 = shown.find(u"%2");
    auto put = [&](size_t at, const std::u16string& value) {
        if (at != std::u16string::npos) shown.replace(at, 2, value);
    };
    // The later mark is always replaced first, so the earlier index stays valid. In "%1 of %2", %2
    // at index 6 goes first and then %1 at index 0.
    if (at2 != std::u16string::npos && (at1 == std::u16string::npos || at2 > at1)) {
        put(at2, two);
        put(at1, one);
    } else {
        put(at1, one);
        put(at2, two);
    }
    return shown;
}

std::u16string ShownItem(const std::u16string& item) {
    // Each kind word of the record, the string that says it in the person's
    // language, and the word used where the table lacks it.
    static const struct {
        const char16_t* kind;
        UINT text;
        const char16_t* fallback;
    } kKinds[] = {
        {u"file", kItemKindStrings, u"file"},
        {u"folder", kItemKindStrings + 1, u"folder"},
        {u"key", kItemKindStrings + 2, u"key"},
        {u"queue", kItemKindStrings + 3, u"queue"},
        {u"driver", kItemKindStrings + 4, u"driver"},
        {u"monitor", kItemKindStrings + 5, u"monitor"},
        {u"classkey", kItemKindStrings + 6, u"classkey"},
        {u"runvalue", kItemKindStrings + 7, u"runvalue"},
        {u"oeminf", kItemKindStrings + 8, u"oeminf"},
        {u"package", kPackageKindString, u"driver package"},
        {u"processor", kProcessorKindString, u"processor"},
        {u"value", kValueKindString, u"registry value"},
    };
    // "file C:\x.dll" splits at index 4, and "file" matches, so the kind word from
    // kItemKindStrings (or "file") is joined to " C:\x.dll". The whole word must equal the kind,
    // so "classkey" never matches "key". An item with no space or an unknown kind is returned as
    // it is.
    const size_t space = item.find(u' ');
    if (space == std::u16string::npos) return item;
    for (const auto& k : kKinds)
        if (item.compare(0, space, k.kind) == 0) return FilledResString(k.text, k.fallback, u"") + item.substr(space);
    return item;
}

std::u16string ListedItems(const std::vector<std::u16string>& items, const std::u16string& lead) {
    constexpr size_t kShown = 15;
    std::u16string list;
    for (size_t i = 0; i < items.size(); ++i) {
        OutputDebugStringW((lead + items[i]).c_str());
        // With 20 items the list shows 15 and then "(+5)", while the trace still gets all 20.
        if (i < kShown) list += u"\n" + ShownItem(items[i]);
    }
    if (items.size() > kShown) list += u"\n(+" + winsim::Widen(std::to_string(items.size() - kShown)) + u")";
    return list;
}

namespace {
std::u16string ControlCaption(UINT id) {
    std::u16string text;
    // Unlike LoadResString, a caption keeps its backslash-n escapes as written and is not cut at
    // 1023 characters.
    if (!FindString(id, text)) text = u"Load String Error!";
    return ReplaceAll(text, u"%Text%", g_szHeadline);
}
}  // namespace

void SetControlTexts(const ControlText* table, int count) {
    for (int i = 0; table && i < count; ++i)
        if (table[i].pWnd) SetWindowTextW(table[i].pWnd->GetSafeHwnd(), ControlCaption(table[i].nStringId).c_str());
}

void SetControlTexts(const HWND* windows, const UINT* ids, int count) {
    for (int i = 0; windows && ids && i < count; ++i) SetWindowTextW(windows[i], ControlCaption(ids[i]).c_str());
}

void GetUiLanguageName(WCHAR* buf) {
    if (!buf) return;
    LANGID id = GetUserDefaultUILanguage();
    const WCHAR* key = u"English";
    // The low 10 bits hold the primary language and the bits above them the sublanguage. For
    // example, 0x0C01 gives primary 0x01 and sublanguage 3, which falls in 1 to 16 and picks
    // Arabic.
    WORD primary = id & 0x3FF;
    auto in = [&](std::initializer_list<LANGID> ids) {
        for (LANGID x : ids)
            if (x == id) return true;
        return false;
    };
    if (primary == 0x01 && (id >> 10) >= 1 && (id >> 10) <= 16) key = u"Arabic";
    else if (id == 0x0804) key = u"Simplified_Chinese";
    else if (in({0x0404, 0x0C04, 0x1004, 0x1404})) key = u"Traditional_Chinese";
    else if (in({0x040C, 0x080C, 0x0C0C, 0x100C, 0x140C, 0x180C})) key = u"French";
    else if (in({0x0407, 0x0807, 0x0C07, 0x1007, 0x1407})) key = u"German";
    else if (in({0x0410, 0x0810})) key = u"Italian";
    else if (id == 0x0411) key = u"Japanese";
    else if (id == 0x0419) key = u"Russian";
    else if (primary == 0x0A && (id >> 10) >= 2 && (id >> 10) <= 20) key = u"Spanish";
    else if (id == 0x040D) key = u"Hebrew";
    else if (id == 0x041F) key = u"Turkish";
    else if (id == 0x0415) key = u"Polish";
    else if (in({0x0416, 0x0816})) key = u"Portuguese";
    else if (in({0x0414, 0x0814})) key = u"Norwegian";
    else if (in({0x041D, 0x081D})) key = u"Swedish";
    wcsncpy_s16(buf, 128, key, 127);
}

int ReadLanguageSetting(WCHAR* buf) {
    std::vector<ConfigEntry> queues;
    GetConfigPathList(u"/SERTUP_INFO/PriName/PriModel", "ID", queues);
    for (const ConfigEntry& q : queues) {
        std::u16string path = std::u16string(u"Software\\") + q.szText;
        // A name too long for the key buffer is left out rather than cut
        // into the name of another key.
        if (path.size() > 127) continue;
        HKEY key = nullptr;
        // The key is opened with write rights as well, so a key that opens only for reading is
        // skipped.
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY, &key) !=
            ERROR_SUCCESS)
            continue;
        WCHAR value[128] = {};
        // The size leaves out the last character, so value[127] stays 0 even when the stored
        // string is not terminated.
        DWORD type = 0, size = sizeof(value) - sizeof(WCHAR);
        if (RegQueryValueExW(key, u"Language", nullptr, &type, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS &&
            type == REG_SZ && buf) {
            value[127] = 0;
            wcsncpy_s16(buf, 128, value, 127);
        }
        RegCloseKey(key);
        // The first queue whose key opens ends the search with 0, even when its Language value
        // could not be read.
        return 0;
    }
    return 3;
}

const WCHAR* BuiltinLanguageName(const WCHAR* key) {
    if (!key) return nullptr;
    for (const LanguageRow& r : kLanguages)
        if (std::u16string_view(r.key) == key) return r.native;
    return nullptr;
}

const WCHAR* BuiltinLanguageSuffix(const WCHAR* key) {
    static const LanguageRow kSuffixes[] = {
        {u"Simplified_Chinese", u"zhcn"}, {u"Arabic", u"ar"},    {u"French", u"fr"},   {u"German", u"de"},
        {u"Italian", u"it"},              {u"Japanese", u"ja"},  {u"Norwegian", u"no"}, {u"Russian", u"ru"},
        {u"Spanish", u"esmx"},            {u"Swedish", u"sv"},   {u"Traditional_Chinese", u"zhtw"},
        {u"Turkish", u"tr"},              {u"Hebrew", u"he"},
    };
    for (const LanguageRow& r : kSuffixes)
        if (key && std::u16string_view(r.key) == key) return r.native;
    // English has no row, so it gets "enus" along with every unknown or null key.
    return u"enus";
}

bool IsRightToLeftLanguage(const WCHAR* key) {
    return key && (std::u16string_view(key) == u"Arabic" || std::u16string_view(key) == u"Hebrew");
}

UINT MessageBoxTypeFor(UINT type, const WCHAR* key) {
    // MB_OK with "Hebrew" becomes MB_OK | MB_RTLREADING | MB_RIGHT; any other key leaves type
    // unchanged.
    return IsRightToLeftLanguage(key) ? (type | MB_RTLREADING | MB_RIGHT) : type;
}
