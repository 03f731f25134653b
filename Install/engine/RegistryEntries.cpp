#include "Install/engine/RegistryEntries.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Install/common/BuildVariant.h"
#include "Install/common/ConfigPaths.h"
#include "Install/common/SetupConfig.h"
#include "Install/common/SystemChecks.h"
#include "Install/engine/InstallFailure.h"
#include "Install/engine/InstallFiles.h"
#include "Install/engine/InstallRecord.h"
#include "Install/engine/RunValues.h"

namespace {

std::u16string OrEmpty(const WCHAR* s) { return s ? std::u16string(s) : std::u16string(); }

constexpr REGSAM kWriteAccess = KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY;
constexpr char16_t kUninstallKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// A name that becomes one key level: not empty, no separator (which would
// put the values into another key), within the key path's 511 characters.
bool UsableKeyName(const WCHAR* name, size_t prefixLength) {
    if (!name || !*name) return false;
    const std::u16string n = name;
    return n.find(u'\\') == std::u16string::npos && prefixLength + n.size() <= 511;
}

std::u16string Text(const WCHAR* path) {
    WCHAR buf[1024] = {};
    GetConfigText(path, buf, 1024);
    return buf;
}

std::u16string RootName(HKEY root) { return root == HKEY_CURRENT_USER ? u"HKCU\\" : u"HKLM\\"; }

// Each write checked: one the system refuses is the install's failure.
LONG SetString(HKEY key, const WCHAR* name, const std::u16string& value) {
    const LONG status = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                       static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
    InstallFailure_CheckRegistry(u"write value " + OrEmpty(name), status);
    return status;
}

bool CreateKey(HKEY root, const std::u16string& path, REGSAM access = KEY_READ) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (!InstallFailure_CheckRegistry(u"make key " + RootName(root) + path,
                                      RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                                                      nullptr, &key, &disposition)))
        return false;
    RegCloseKey(key);
    return true;
}

// One value through a freshly opened handle.
bool WriteValue(HKEY root, const std::u16string& path, const WCHAR* name, const std::u16string& value) {
    HKEY key = nullptr;
    if (!InstallFailure_CheckRegistry(u"open key " + RootName(root) + path,
                                      RegOpenKeyExW(root, path.c_str(), 0, kWriteAccess, &key)))
        return false;
    const bool ok = SetString(key, name, value) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

// A key the install writes its values into: its own (claimed in the
// record, or made by it), or another program's it found there.  In another
// program's key each value and subkey the install writes is claimed by
// itself before it is written (one there already is that program's and is
// never claimed), so that the removal takes them and leaves the key.
struct ValueKey {
    std::u16string path;  // below HKLM
    bool own = true;
};

// Whether the key HKLM\path is the install's by the record: claimed now
// when it is not there (false, the failure noted, when the claim could not
// be written: nothing is written then).
bool OpenForValues(const std::u16string& path, ValueKey& key) {
    key.path = path;
    key.own = InstallRecord_Claim(u"key", u"HKLM\\" + path);
    return ClaimsWritten(u"key HKLM\\" + path);
}

bool WriteValueIn(const ValueKey& key, const WCHAR* name, const std::u16string& value) {
    const std::u16string line = u"HKLM\\" + key.path + u"\\" + name;
    if (!key.own && (InstallRecord_ClaimValue(line, value), !ClaimsWritten(u"value " + line))) return false;
    return WriteValue(HKEY_LOCAL_MACHINE, key.path, name, value);
}

bool CreateSubkeyIn(const ValueKey& key, const char16_t* name) {
    const std::u16string path = key.path + u"\\" + name;
    if (!key.own && (InstallRecord_Claim(u"key", u"HKLM\\" + path), !ClaimsWritten(u"key HKLM\\" + path)))
        return false;
    return CreateKey(HKEY_LOCAL_MACHINE, path);
}

bool IsMultiFunction() { return std::u16string_view(g_szMultiFuncType) == u"1"; }

}  // namespace

void WriteProductKey(const WCHAR* queueName, const WCHAR* languageKey, const WCHAR* languageSuffix,
                     const WCHAR* address, const WCHAR* timeText) {
    if (!UsableKeyName(queueName, 9)) return;
    WCHAR type[1024] = {};
    GetConfigTextByAttr(u"/SERTUP_INFO/KEYTYPE/Typename", queueName, type, 1024);
    const std::u16string key = std::u16string(u"Software\\") + queueName;
    WCHAR programFiles[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, programFiles);
    const std::u16string language = OrEmpty(languageKey), suffix = OrEmpty(languageSuffix);

    ValueKey product;
    if (!OpenForValues(key, product) || !CreateKey(HKEY_LOCAL_MACHINE, key)) return;
    RecordMade(u"key HKLM\\" + key);
    if (!WriteValueIn(product, u"Language", language) || !WriteValueIn(product, u"Suffix", suffix) ||
        !WriteValueIn(product, u"IP", OrEmpty(address)) || !WriteValueIn(product, u"IP TIME", OrEmpty(timeText)))
        return;
    for (const char16_t* sub : {u"Printer", u"Scanner"}) {
        if (!CreateSubkeyIn(product, sub) || !WriteValueIn(product, sub, programFiles)) return;
    }
    if (IsOs64Bit()) {
        // The 32-bit view keeps the language for 32-bit readers.  The
        // removal takes this copy (a multifunction model's) by the record;
        // any other stays, and is not claimed.
        ValueKey wow;
        wow.path = std::u16string(u"Software\\Wow6432Node\\") + queueName;
        const bool claimed = IsMultiFunction();
        if ((claimed && !OpenForValues(wow.path, wow)) || !CreateKey(HKEY_LOCAL_MACHINE, wow.path)) return;
        if (claimed) RecordMade(u"key HKLM\\" + wow.path);
        if (!WriteValueIn(wow, u"Language", language) || !WriteValueIn(wow, u"Suffix", suffix)) return;
    }
    if (!CreateSubkeyIn(product, u"Scantool") || !WriteValueIn(product, u"Scantool", programFiles)) return;
    WriteValueIn(product, u"Type", type);
}

void WriteUninstallEntry(const WCHAR* modelName) {
    if (!UsableKeyName(modelName, std::char_traits<char16_t>::length(kUninstallKey))) return;
    const std::u16string uninstaller = ReplaceSystemBit(Text(u"SERTUP_INFO/CreateFolder/uisexe"));
    const std::u16string icon = Text(u"SERTUP_INFO/CreateFolder/iconname");
    // No entry for an uninstaller folder built on refused steps.
    std::vector<std::u16string> dirs;
    std::u16string uninstallFolder;
    if (!GetInstallFolderSteps(dirs) || !GetUninstallerFolderName(uninstallFolder)) return;
    const std::u16string url = Text(u"/SERTUP_INFO/manufacturer/URL");
    const std::u16string version = Text(u"/SERTUP_INFO/manufacturer/DrvPackageVer");
    const std::u16string publisher = Text(u"/SERTUP_INFO/manufacturer/Company");

    WCHAR system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    const std::u16string iconPath = std::u16string(system) + icon;
    std::u16string target = system;
    for (const std::u16string& d : dirs) target += u"\\" + d;
    target += u"\\" + uninstallFolder;
    // The uninstaller is the copy of the program beside setup; only the
    // argument "-uninstall" starts it in uninstall mode.
    target = CollapseSeparators(target);
    std::u16string command = u"\"" + target + u"\"";
    WIN32_FIND_DATAW found;
    HANDLE find = uninstaller.empty() ? INVALID_HANDLE_VALUE
                                      : FindFirstFileW((GetProgramFolder() + uninstaller).c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        FindClose(find);
        command = u"\"" + target + u"\\" + found.cFileName + u"\" -uninstall";
    }

    HKEY key = nullptr;
    const std::u16string path = std::u16string(kUninstallKey) + modelName;
    InstallRecord_Claim(u"key", u"HKLM\\" + path);  // before it is made, when it is not there
    if (!ClaimsWritten(u"key HKLM\\" + path)) return;
    if (!InstallFailure_CheckRegistry(u"make key HKLM\\" + path,
                                      RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr,
                                                      REG_OPTION_NON_VOLATILE, kWriteAccess, nullptr, &key, nullptr)))
        return;
    RecordMade(u"key HKLM\\" + path);
    const std::pair<const char16_t*, std::u16string> values[] = {
        {u"DisplayName", modelName}, {u"DisplayIcon", iconPath},  {u"URLInfoAbout", url},
        {u"DisplayVersion", version}, {u"Publisher", publisher}, {u"UninstallString", command},
    };
    for (const auto& [name, value] : values)
        if (SetString(key, name, value) != ERROR_SUCCESS) break;
    RegCloseKey(key);
}

namespace {

// The product's own start-up values found in place that the record does not
// list (an earlier install's record lost), for the install's last box.
std::vector<std::u16string> g_ownRunValuesFound;

// Whether the Run key's value `name` holds exactly `text`.
bool RunValueHolds(const std::u16string& name, const std::u16string& text) {
    std::u16string held;
    return ReadRunValue(name, held) && held == text;
}

}  // namespace

std::vector<std::u16string> TakeOwnRunValuesFound() {
    std::vector<std::u16string> found;
    found.swap(g_ownRunValuesFound);
    return found;
}

void SetRunValue(const WCHAR* valueName, const WCHAR* command) {
    const std::u16string text = OrEmpty(command);
    if (text.size() > 1023) return;  // longer commands are not cut into another program's
    // Another program's value of the name stays as it is: ours is not written.
    const std::u16string name = valueName ? valueName : u"";
    const bool ours = InstallRecord_ClaimRunValue(name, text);
    if (!ClaimsWritten(u"runvalue " + name)) return;
    if (!ours) {
        // One holding exactly the product's own command is the product's,
        // left by an install whose record was lost: found in place, never
        // called another program's.
        if (RunValueHolds(name, text)) g_ownRunValuesFound.push_back(u"runvalue " + name);
        else InstallRecord_LeftToOther(u"runvalue " + name);
        return;
    }
    HKEY key = nullptr;
    if (!InstallFailure_CheckRegistry(u"open key HKLM\\" + std::u16string(kRunKey),
                                      RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRunKey, 0, kWriteAccess, &key)))
        return;
    SetString(key, valueName ? valueName : u"", text);
    RegCloseKey(key);
    RecordMade(u"runvalue " + name);
}

void WriteUpdateToolVersion(const WCHAR* modelName) {
    const std::u16string version = Text(u"/SERTUP_INFO/manufacturer/DrvPackageVer");
    if (version.empty()) return;
    if (!UsableKeyName(modelName, 18)) return;
    const std::u16string key = std::u16string(u"Software\\Kelmorra\\") + modelName;
    // The maker's key is claimed only when this install makes it; the
    // removal takes it only once it is empty.
    InstallRecord_Claim(u"key", u"HKCU\\Software\\Kelmorra");
    if (!ClaimsWritten(u"key HKCU\\Software\\Kelmorra")) return;
    if (!CreateKey(HKEY_CURRENT_USER, key)) return;
    RecordMade(u"key HKCU\\Software\\Kelmorra");
    WriteValue(HKEY_CURRENT_USER, key, u"CurrentVersion", version);
}
