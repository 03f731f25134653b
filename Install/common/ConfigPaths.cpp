/*
 * Checks the setup configuration's folder and path texts before anything is installed or removed,
 * and builds the install folder from them. NormalizePlainName holds the one rule for a single
 * name, and GetInstallFolderSteps and GetUninstallerFolderName apply it to their entries.
 * CheckConfiguredPaths runs those two first and then each listed entry through CheckRelativeName
 * or CheckBelowBase, stopping at the first refusal. ConfirmConfiguredPaths turns that refusal into
 * a message through RefusalMessage. ProfileRoamingFolders reads the registry's profile list and
 * keeps only folder names that pass IsPlainStep.
 */
#include "Install/common/ConfigPaths.h"

#include <string_view>

#include "Install/common/SetupConfig.h"
#include "Install/common/SetupText.h"
#include "platform/base/text.h"

namespace {

constexpr char16_t kDirPath[] = u"/SERTUP_INFO/CreateFolder/Folder/Dir";
constexpr char16_t kUninstallerName[] = u"/SERTUP_INFO/CreateFolder/uisname";

// The install-folder steps together, separators included: the folder below
// Program Files (and the uninstaller's below System32) must still hold the
// package's subfolders and files within the path lengths Windows handles.
constexpr size_t kMaxInstallSteps = 100;

// Both slash kinds count as separators, so a mixed path like "a/b\c" is still caught as having
// several steps.
bool IsSep(char16_t c) { return c == u'\\' || c == u'/'; }

bool IsDeviceName(std::u16string_view name) {
    // "NUL", "nul.txt", "COM1" and "lpt9.log" all name a device.
    const std::u16string_view stem = name.substr(0, name.find(u'.'));
    std::u16string upper;
    // Only ASCII letters are uppercased (by subtracting 32), so with the space trimming below,
    // "com1 .txt" becomes stem "com1 " and then "COM1".
    for (char16_t c : stem) upper += (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
    while (!upper.empty() && upper.back() == u' ') upper.pop_back();
    for (const char16_t* d : {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"})
        if (upper == d) return true;
    // Only the digits 1 to 9 match, so "COM0" and "LPT10" are not treated as devices.
    if (upper.size() == 4 && (upper.rfind(u"COM", 0) == 0 || upper.rfind(u"LPT", 0) == 0) && upper[3] >= u'1' &&
        upper[3] <= u'9')
        return true;
    return false;
}

std::vector<ConfigEntry> Entries(const char16_t* path) {
    std::vector<ConfigEntry> entries;
    GetConfigNodeList(path, "", entries);
    return entries;
}

// The refusal pointer may be null. The result is always false, so callers can write `return
// Refuse(...)`.
bool Refuse(PathRefusal* refusal, const std::u16string& entry, const std::u16string& text, const std::u16string& why) {
    if (refusal) *refusal = {entry, text, why};
    return false;
}

// A relative or rooted path below its base: every step as JoinConfigPath
// takes it, and something named.
bool CheckBelowBase(const std::u16string& entry, const std::u16string& text, PathRefusal& refusal) {
    std::u16string joined;
    // The text is joined onto a dummy base so that it passes the same step rules as a real join;
    // 1024 bounds the joined length.
    if (!JoinConfigPath(u"C:\\Base", text, joined, 1024))
        return Refuse(&refusal, entry, text, u"not a path below its folder (a drive, a UNC path, a \".\" or \"..\" step, "
                                             u"a wildcard, or too long)");
    bool named = false;
    // "C:\Base" is 7 characters, so substr(7) is everything the text added; a text of separators
    // only adds nothing named.
    for (char16_t c : joined.substr(7)) named |= !IsSep(c);
    if (!named) return Refuse(&refusal, entry, text, u"names nothing below its folder");
    return true;
}

// One plain name, with no separator in front where a relative name is
// expected.
bool CheckRelativeName(const std::u16string& entry, const std::u16string& text, PathRefusal& refusal) {
    std::u16string name, why;
    // NormalizePlainName would silently drop one leading separator, so it is refused here first.
    if (!text.empty() && IsSep(text[0])) return Refuse(&refusal, entry, text, u"a rooted path where a name is expected");
    if (!NormalizePlainName(text, name, &why)) return Refuse(&refusal, entry, text, why);
    return true;
}

}  // namespace

bool NormalizePlainName(const std::u16string& text, std::u16string& name, std::u16string* reason) {
    auto refuse = [&](const char16_t* why) {
        if (reason) *reason = why;
        return false;
    };
    std::u16string_view t = text;
    // At most one leading separator is dropped; "\\x" keeps a second one and is refused in the
    // loop.
    if (!t.empty() && IsSep(t[0])) t.remove_prefix(1);
    if (t.empty()) return refuse(u"empty");
    for (char16_t c : t) {
        if (IsSep(c)) return refuse(u"more than one folder step, or a UNC path");
        if (c == u':') return refuse(u"a drive or colon");
        if (c < 0x20 || std::u16string_view(u"*?\"<>|").find(c) != std::u16string_view::npos)
            return refuse(u"a wildcard or control character");
    }
    size_t keep = t.size();
    while (keep > 0 && (t[keep - 1] == u'.' || t[keep - 1] == u' ')) --keep;
    if (keep == 0) return refuse(u"a step of dots and spaces only (\".\", \"..\", \"...\", \". .\")");
    if (keep > 255) return refuse(u"longer than a folder name can be");
    // The device check sees the trimmed name, so "NUL." is caught as well as "NUL".
    if (IsDeviceName(t.substr(0, keep))) return refuse(u"a device name");
    name.assign(t.substr(0, keep));
    return true;
}

bool GetInstallFolderSteps(std::vector<std::u16string>& steps, PathRefusal* refusal) {
    steps.clear();
    std::vector<ConfigEntry> entries;
    GetConfigPathList(kDirPath, "", entries);
    if (entries.empty()) return Refuse(refusal, kDirPath, u"", u"no install folder is configured");
    size_t length = 0;
    for (const ConfigEntry& e : entries) {
        std::u16string name, why;
        if (!NormalizePlainName(e.szText, name, &why)) {
            // The list is cleared on every refusal, so a caller never sees a partial list of
            // steps.
            steps.clear();
            return Refuse(refusal, kDirPath, e.szText, why);
        }
        // The +1 counts the separator before each step: steps "Vendor" and "Suite" total 7 + 6 =
        // 13 against the limit of 100.
        length += name.size() + 1;
        if (length > kMaxInstallSteps) {
            steps.clear();
            return Refuse(refusal, kDirPath, e.szText, u"the install folder steps are too long together");
        }
        steps.push_back(name);
    }
    return true;
}

bool JoinInstallFolder(const std::u16string& base, std::u16string& folder) {
    std::vector<std::u16string> steps;
    // No refusal is wanted here; any refused step just yields false.
    if (base.empty() || !GetInstallFolderSteps(steps)) return false;
    std::u16string at = base;
    while (!at.empty() && IsSep(at.back())) at.pop_back();
    for (const std::u16string& s : steps) at += u"\\" + s;
    folder = at;
    return true;
}

bool GetUninstallerFolderName(std::u16string& name, PathRefusal* refusal) {
    WCHAR text[1024] = {};
    // The buffer starts zeroed, and an empty result is refused by NormalizePlainName as "empty".
    GetConfigText(kUninstallerName, text, 1024);
    std::u16string why;
    if (!NormalizePlainName(text, name, &why)) return Refuse(refusal, kUninstallerName, text, why);
    return true;
}

bool CheckConfiguredPaths(PathRefusal& refusal) {
    std::vector<std::u16string> steps;
    std::u16string name;
    // The install steps are checked first, then the uninstaller name; the first failure fills the
    // refusal and ends the check.
    if (!GetInstallFolderSteps(steps, &refusal) || !GetUninstallerFolderName(name, &refusal)) return false;
    // Names joined to a folder that is not the product's own: one plain name each.
    for (const char16_t* path : {u"/SERTUP_INFO/STOREXP/Store_Info", u"/SERTUP_INFO/CreateFolder/uidat",
                                 u"/SERTUP_INFO/CreateFolder/faxdat"}) {
        for (const ConfigEntry& e : Entries(path)) {
            if (!CheckRelativeName(path, e.szText, refusal)) return false;
            std::u16string n;
            // The result is not tested because CheckRelativeName has just accepted the same text;
            // n is its trimmed form, so "3." and "3 " are caught too.
            NormalizePlainName(e.szText, n);
            // The driver folder's version folder holds every maker's drivers.
            if (std::u16string_view(path).find(u"Store_Info") != std::u16string_view::npos && n == u"3")
                return Refuse(&refusal, path, e.szText, u"the printer-driver version folder");
        }
    }
    // Paths joined below a folder (Program Files, the Windows drive, the
    // package, the install folder, the driver folder).
    for (const char16_t* path :
         {u"/SERTUP_INFO/Program/Dst/*", u"/SERTUP_INFO/Program/sourcefile", u"/SERTUP_INFO/TwainFile/DstName",
          u"/SERTUP_INFO/TwainFile/sourcefile", u"/SERTUP_INFO/COPYFILES/*/*", u"/SERTUP_INFO/COPYFILES/sourcefile",
          u"/SERTUP_INFO/FOLDER/sourcefolder2temp", u"/SERTUP_INFO/INF/Infinpackage", u"/SERTUP_INFO/SCINF/InfPath",
          u"/SERTUP_INFO/CAT/catfile", u"/SERTUP_INFO/PRTCHMFILE/source_chm", u"/SERTUP_INFO/CreateFolder/uisexe",
          u"/SERTUP_INFO/CreateFolder/iconname", u"/SERTUP_INFO/CreateFolder/wifiexe",
          u"/SERTUP_INFO/CreateFolder/appexe", u"/SERTUP_INFO/CreateFolder/pushexe",
          u"/SERTUP_INFO/CreateFolder/pushmonitor", u"/SERTUP_INFO/DLL_NORMAL/source_dll",
          u"/SERTUP_INFO/DLL_SETUP/source_dll", u"/SERTUP_INFO/DLL_UNSETUP/source_dll"}) {
        // Every entry under each listed element must stay below its folder and name something.
        for (const ConfigEntry& e : Entries(path))
            if (!CheckBelowBase(path, e.szText, refusal)) return false;
    }
    return true;
}

std::u16string RefusalMessage(const PathRefusal& refusal) {
    // The wizard's language gives the sentence; the entry, its text and the
    // reason are put in where it marks them (%1, %2, %3).
    WCHAR buf[1024] = {};
    LoadResString(315, buf);
    std::u16string text = buf;
    // If the loaded sentence lacks any of %1, %2 or %3, the built-in English sentence is used
    // instead, so all three values always appear.
    if (text.find(u"%1") == std::u16string::npos || text.find(u"%2") == std::u16string::npos ||
        text.find(u"%3") == std::u16string::npos)
        text = u"The setup configuration (SetupCFG.xml) cannot be used: the entry %1 \"%2\" is refused (%3). "
               u"Nothing was changed.";
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Only %1 to %3 are replaced. Any other percent sign, including one at the end, is copied
        // as it is. Inserted texts are not scanned again, so a "%2" inside an entry stays literal.
        if (text[i] == u'%' && i + 1 < text.size() && text[i + 1] >= u'1' && text[i + 1] <= u'3') {
            out += text[i + 1] == u'1' ? refusal.entry : text[i + 1] == u'2' ? refusal.text : refusal.reason;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool ConfirmConfiguredPaths(HWND owner, const WCHAR* language) {
    PathRefusal refusal;
    if (CheckConfiguredPaths(refusal)) return true;
    const std::u16string text = RefusalMessage(refusal);
    OutputDebugStringW(text.c_str());
    // A null language is passed on as an empty string.
    MessageBoxW(owner, text.c_str(), g_szHeadline, MessageBoxTypeFor(MB_ICONERROR, language ? language : u""));
    return false;
}

// A backslash followed by one plain folder name: no further separator, no
// colon or wildcard, not made of dots and spaces only.
bool IsPlainStep(const std::u16string& step) {
    // A backslash plus 1 to 255 characters. Unlike NormalizePlainName, nothing is trimmed and
    // device names are not checked.
    if (step.size() < 2 || step.size() > 256 || step[0] != u'\\') return false;
    bool other = false;
    for (size_t i = 1; i < step.size(); ++i) {
        const char16_t c = step[i];
        if (c < 0x20 || std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos) return false;
        if (c != u'.' && c != u' ') other = true;
    }
    // A step such as "\. ." has no other character and is refused.
    return other;
}

std::vector<std::u16string> ProfileRoamingFolders() {
    std::vector<std::u16string> out;
    const std::u16string listPath = u"Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
    HKEY list = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, listPath.c_str(), 0, KEY_READ, &list) != ERROR_SUCCESS) return out;
    DWORD count = 0;
    // The subkey count bounds the enumeration; an unreadable or empty list yields no folders.
    if (RegQueryInfoKeyW(list, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr) != ERROR_SUCCESS ||
        count == 0) {
        RegCloseKey(list);
        return out;
    }
    // Every profile is looked for below the running user's profiles root.
    WCHAR appDataBuf[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appDataBuf);
    const std::u16string appData = appDataBuf;
    // The second backslash is searched for only when a first one exists; with fewer than two, the
    // list comes back empty.
    const size_t first = appData.find(u'\\'), second = first == std::u16string::npos ? first : appData.find(u'\\', first + 1);
    if (second == std::u16string::npos) {
        RegCloseKey(list);
        return out;
    }
    const std::u16string root = appData.substr(0, second + 1);
    const std::u16string tail =
        appData.substr(appData.find_last_of(u"\\/") + 1) == u"Roaming" ? u"\\AppData\\Roaming" : u"\\Application Data";
    for (DWORD i = 0; i < count; ++i) {
        WCHAR name[260];
        // RegEnumKeyExW overwrites the length, so it is reset to the buffer's 260 characters for
        // each key.
        DWORD n = 260;
        if (RegEnumKeyExW(list, i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) continue;
        const std::u16string sid = name;
        // These are the well-known LocalSystem, LocalService and NetworkService accounts, which
        // are left out.
        if (sid == u"S-1-5-18" || sid == u"S-1-5-19" || sid == u"S-1-5-20") continue;
        HKEY profile = nullptr;
        if (RegOpenKeyExW(list, sid.c_str(), 0, KEY_READ, &profile) != ERROR_SUCCESS) continue;
        WCHAR image[128] = {};
        // One WCHAR is held back so the zeroed buffer stays terminated. A value longer than that
        // does not fit, and its profile is skipped.
        DWORD type = 0, cb = sizeof image - sizeof(WCHAR);
        const LONG r = RegQueryValueExW(profile, u"ProfileImagePath", nullptr, &type, reinterpret_cast<BYTE*>(image), &cb);
        RegCloseKey(profile);
        if (r != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) continue;
        const std::u16string path = image;
        // With no separator, npos + 1 wraps to 0 and the whole path is taken as the folder name.
        const std::u16string folderName = path.substr(path.find_last_of(u"\\/") + 1);
        if (!IsPlainStep(u"\\" + folderName)) continue;
        // Each profile is placed under the running user's root, not under its own ProfileImagePath
        // directory.
        out.push_back(root + folderName + tail);
    }
    RegCloseKey(list);
    return out;
}
