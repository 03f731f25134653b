// The registry side of a full removal, and the phase that removes the
// product's registration model by model.
#include <cstring>
#include <string>
#include <vector>

#include "Install/common/BuildVariant.h"
#include "Install/common/ConfigPaths.h"
#include "Install/common/FolderRemoval.h"
#include "Install/engine/InstallRecord.h"
#include "Install/engine/RunValues.h"
#include "Install/removal/RemovalFiles.h"
#include "Install/removal/RemovalText.h"
#include "Install/common/SystemChecks.h"

using removal::IsOneKeyName;
using removal::Trace;

namespace {

// Key paths built for one product key or the 32-bit view's install key.
constexpr size_t kProductKeyPathMax = 127;
// Key paths of the tree deletion and of a subkey below a walked key.
constexpr size_t kTreePathMax = 259;
// The in-place path of DeleteKeyRecursive (its buffer holds 520 characters).
constexpr size_t kRecursivePathMax = 519;

constexpr REGSAM kReadWrite = KEY_READ | KEY_WRITE;
const char16_t kUninstallKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const char16_t kPrintersKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers";
const char16_t kPrinterClassKey[] = u"System\\CurrentControlSet\\Control\\Class\\{4D36E979-E325-11CE-BFC1-08002BE10318}";

bool IsMultiFunction() { return std::u16string(g_szMultiFuncType) == u"1"; }

// A deletion's result; after one that worked the record drops its claim on
// what went, before anything else happens.
LONG Dropped(LONG r) {
    if (r == ERROR_SUCCESS) InstallRecord_Rewrite();
    return r;
}

// Before a deletion of root\path: the record marks its claims on the key
// and what is below it as being deleted.  False when the record could not
// be written: the key is not deleted then.
bool Marked(HKEY root, const std::u16string& path) {
    return InstallRecord_DeletingKey((root == HKEY_CURRENT_USER ? u"HKCU\\" : u"HKLM\\") + path);
}

// Opens root\path; false (nothing opened) when it cannot be.
bool Open(HKEY root, const std::u16string& path, REGSAM sam, HKEY& key) {
    key = nullptr;
    return RegOpenKeyExW(root, path.c_str(), 0, sam, &key) == ERROR_SUCCESS;
}

// Deletes the leaf key `name` below root\parent; a name that is not one key
// name deletes nothing.
LONG DeleteSubkey(HKEY root, const std::u16string& parent, const std::u16string& name) {
    if (!IsOneKeyName(name)) {
        Trace(u"removal: key name refused below " + parent + u": \"" + name + u"\"");
        return ERROR_INVALID_PARAMETER;
    }
    HKEY key;
    if (!Open(root, parent, kReadWrite, key)) return ERROR_FILE_NOT_FOUND;
    const LONG r = Marked(root, parent + u"\\" + name) ? Dropped(RegDeleteKeyW(key, name.c_str())) : ERROR_CANTWRITE;
    RegCloseKey(key);
    return r;
}

// A REG_SZ value of an open key read into `maxBytes` bytes; false when it is
// missing, of another type or longer.
bool ReadString(HKEY key, const char16_t* name, size_t maxBytes, std::u16string& out) {
    std::vector<WCHAR> buf(maxBytes / sizeof(WCHAR) + 1, 0);
    DWORD type = 0, cb = static_cast<DWORD>(maxBytes);
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &cb) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return false;
    buf[cb / sizeof(WCHAR)] = 0;
    out = buf.data();
    return true;
}

// The names of the subkeys of an open key as they are now (names longer than
// `maxName` characters are left out).
std::vector<std::u16string> SubkeyNames(HKEY key, size_t maxName) {
    std::vector<std::u16string> names;
    DWORD count = 0;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr) != ERROR_SUCCESS)
        return names;
    for (DWORD i = 0; i < count; ++i) {
        std::vector<WCHAR> name(maxName + 1, 0);
        DWORD n = static_cast<DWORD>(maxName + 1);
        if (RegEnumKeyExW(key, i, name.data(), &n, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
            names.emplace_back(name.data());
    }
    return names;
}

// The package's driver names: every model's name, queue name and fax name.
std::vector<std::u16string> PackageDriverNames(const std::vector<ModelRecord>& models) {
    std::vector<std::u16string> names;
    for (const ModelRecord& m : models) {
        const std::u16string model = m.szModel;
        if (model.empty()) continue;
        for (const std::u16string& n : {model, removal::ConfigTextByAttr(u"/SERTUP_INFO/PriName/PriModel", model, 1023),
                                        removal::ConfigTextByAttr(u"/SERTUP_INFO/FaxName/FaxModel", model, 1023)})
            if (!n.empty()) names.push_back(n);
    }
    return names;
}

// Deletes the value `name` of the machine's Run key when it is there and the
// install made it; another program's value of the same name stays.
void DeleteRunValue(const std::u16string& name) {
    HKEY key;
    if (!Open(HKEY_LOCAL_MACHINE, kRunKey, kReadWrite, key)) return;
    if (RegQueryValueExW(key, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
        InstallRecord_MayRemove(u"runvalue", name, u"runvalue " + name) && InstallRecord_Deleting(u"runvalue", name))
        Dropped(RegDeleteValueW(key, name.c_str()));
    RegCloseKey(key);
}

// Whether the device key at `path` (ending "<class>\\<number>") is the
// product's; one that is not is noted as kept.
bool MayRemoveClassKey(const std::u16string& path) {
    const size_t last = path.rfind(u'\\');
    const size_t cls = last == std::u16string::npos || last == 0 ? std::u16string::npos : path.rfind(u'\\', last - 1);
    const std::u16string line = cls == std::u16string::npos ? path : path.substr(cls + 1);
    return InstallRecord_MayRemove(u"classkey", line, u"classkey " + line);
}

// Whether the user's default printer is the queue `name`.
bool IsDefaultPrinter(const std::u16string& name) {
    WCHAR buf[MAX_PATH] = {};
    DWORD cch = MAX_PATH;
    return GetDefaultPrinterW(buf, &cch) && lstrcmpiW(buf, name.c_str()) == 0;
}

bool IsOneOf(const std::u16string& name, const std::vector<std::u16string>& names) {
    for (const std::u16string& n : names)
        if (lstrcmpiW(n.c_str(), name.c_str()) == 0) return true;
    return false;
}

bool ContainsModelName(const std::u16string& name, const std::vector<ModelRecord>& models) {
    for (const ModelRecord& m : models)
        if (m.szModel[0] && name.find(m.szModel) != std::u16string::npos) return true;
    return false;
}

// Empties root\path at every depth; false as soon as one key cannot go.
bool EmptyKey(HKEY root, const std::u16string& path) {
    HKEY key;
    if (!Open(root, path, kReadWrite, key)) return false;
    bool ok = true;
    for (;;) {
        WCHAR name[kTreePathMax + 1];
        const LONG r = RegEnumKeyW(key, 0, name, kTreePathMax + 1);
        if (r == ERROR_NO_MORE_ITEMS) break;
        const std::u16string child = path + u"\\" + name;
        if (r != ERROR_SUCCESS || child.size() > kTreePathMax) {
            Trace(u"removal: key left in place below " + path);
            ok = false;
            break;
        }
        if (!Marked(root, child)) {
            ok = false;
            break;
        }
        if (Dropped(RegDeleteKeyW(key, name)) == ERROR_SUCCESS) continue;
        if (!EmptyKey(root, child) || !Marked(root, child) || Dropped(RegDeleteKeyW(key, name)) != ERROR_SUCCESS) {
            Trace(u"removal: key cannot be deleted: " + child);
            ok = false;
            break;
        }
    }
    RegCloseKey(key);
    return ok;
}

}  // namespace

int DeleteKeyRecursive(HKEY root, WCHAR* path) {
    if (!path || !path[0]) return 0;
    const size_t len = std::char_traits<char16_t>::length(path);
    if (len > kRecursivePathMax) return 0;
    // Its subkeys go first, each marked right before its own deletion, then
    // the key, marked once it holds nothing but its values: a removal ended
    // in between leaves a claim under way only on a key as the mark found it.
    HKEY key = nullptr;
    const LONG opened = RegOpenKeyExW(root, path, 0, KEY_READ, &key);
    if (opened != ERROR_SUCCESS) return opened == ERROR_FILE_NOT_FOUND ? 1 : 0;
    size_t base = len;
    if (path[len - 1] != u'\\') {
        if (len + 1 > kRecursivePathMax) {
            RegCloseKey(key);
            return 0;
        }
        path[base++] = u'\\';
        path[base] = 0;
    }
    bool ok = true;
    for (;;) {
        WCHAR name[260];
        DWORD n = 260;
        const LONG r = RegEnumKeyExW(key, 0, name, &n, nullptr, nullptr, nullptr, nullptr);
        if (r == ERROR_NO_MORE_ITEMS) break;
        // A name that cannot be read or would not fit is never cut: the key
        // above it stays.
        if (r != ERROR_SUCCESS || base + n > kRecursivePathMax) {
            ok = false;
            break;
        }
        std::memcpy(path + base, name, (n + 1) * sizeof(WCHAR));
        if (!DeleteKeyRecursive(root, path)) {
            ok = false;
            break;
        }
    }
    path[len] = 0;
    RegCloseKey(key);
    return ok && Marked(root, path) && Dropped(RegDeleteKeyW(root, path)) == ERROR_SUCCESS ? 1 : 0;
}

void DeleteRegistryTree(HKEY root, const WCHAR* path) {
    const std::u16string p = path ? path : u"";
    if (p.empty() || p.size() > kTreePathMax) return;
    EmptyKey(root, p);
}

// Whether the machine's key Software\<rest> may go: it is not there, or the
// install made it.
bool MayRemoveMachineKey(const std::u16string& rest) {
    HKEY key;
    if (!Open(HKEY_LOCAL_MACHINE, u"Software\\" + rest, KEY_READ, key)) return true;
    RegCloseKey(key);
    const std::u16string path = u"HKLM\\Software\\" + rest;
    return InstallRecord_MayRemove(u"key", path, u"key " + path);
}

// The values and subkeys the install writes in a product key.
constexpr const char16_t* kProductValues[] = {u"Language", u"Suffix", u"IP", u"IP TIME", u"Type",
                                              u"Printer", u"Scanner", u"Scantool"};
constexpr const char16_t* kProductSubkeys[] = {u"Printer", u"Scanner", u"Scantool"};

// A product key another program made, into which the install wrote its
// values and subkeys: only those the record claims in it go, each by its
// own claim; the key stays with the rest.
static void TakeClaimedParts(const std::u16string& path) {
    for (const char16_t* sub : kProductSubkeys)
        if (InstallRecord_Owns(u"HKLM\\" + path + u"\\" + sub)) DeleteSubkey(HKEY_LOCAL_MACHINE, path, sub);
    HKEY key;
    if (!Open(HKEY_LOCAL_MACHINE, path, kReadWrite, key)) return;
    for (const char16_t* value : kProductValues) {
        const std::u16string line = u"HKLM\\" + path + u"\\" + value;
        if (InstallRecord_OwnsNamed(u"value", line) && InstallRecord_Deleting(u"value", line))
            Dropped(RegDeleteValueW(key, value));
    }
    RegCloseKey(key);
}

int DeleteProductKeys(const WCHAR* name) {
    const std::u16string n = name ? name : u"";
    if (!IsOneKeyName(n)) return 3;
    // The copy in the registry's 32-bit view goes by its own claim: the
    // record lists it, its deletion is marked and settled, and a copy that
    // stays is named at the removal's end.
    if (IsOs64Bit() && IsMultiFunction() && (u"SOFTWARE\\Wow6432Node\\" + n).size() <= kProductKeyPathMax) {
        if (MayRemoveMachineKey(u"Wow6432Node\\" + n)) DeleteSubkey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Wow6432Node", n);
        else TakeClaimedParts(u"SOFTWARE\\Wow6432Node\\" + n);
    }
    // Another program's key of the same name keeps all but what the record
    // claims in it.
    if (!MayRemoveMachineKey(n)) {
        if ((u"Software\\" + n).size() <= kProductKeyPathMax) TakeClaimedParts(u"Software\\" + n);
        return 3;
    }
    HKEY key;
    if ((u"Software\\" + n).size() > kProductKeyPathMax || !Open(HKEY_LOCAL_MACHINE, u"Software\\" + n, kReadWrite, key))
        return 3;
    for (const char16_t* part : {u"Printer", u"Scanner", u"Scantool"}) {
        Dropped(RegDeleteKeyW(key, part));
        Dropped(RegDeleteValueW(key, part));
    }
    RegCloseKey(key);
    return 0;
}

// A product key that could not go: when all it still holds beside the
// product's values are another program's subkeys, the product's values go
// and the key stays for them, named with that reason.
void KeepForOthersSubkeys(const std::u16string& path) {
    HKEY key;
    if (!Open(HKEY_LOCAL_MACHINE, path, kReadWrite, key)) return;
    const std::vector<std::u16string> subkeys = SubkeyNames(key, 255);
    bool others = !subkeys.empty();
    for (const std::u16string& sub : subkeys)
        for (const char16_t* own : kProductSubkeys) others = others && lstrcmpiW(own, sub.c_str()) != 0;
    // It stays for them only once none of the product's values is left: a
    // value that cannot be deleted keeps it among what remains.
    if (others)
        for (const char16_t* value : kProductValues) {
            const LONG r = Dropped(RegDeleteValueW(key, value));
            others = others && (r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND);
        }
    if (others) InstallRecord_KeyHeldForOthers(u"HKLM\\" + path);
    RegCloseKey(key);
}

int DeleteSoftwarePrinterKey(const WCHAR* name) {
    const std::u16string n = name ? name : u"";
    const std::u16string printer = u"Software\\" + n + u"\\Printer";
    if (!IsOneKeyName(n) || printer.size() > kProductKeyPathMax || !MayRemoveMachineKey(n)) return 3;
    HKEY key;
    if (Open(HKEY_LOCAL_MACHINE, printer, kReadWrite, key)) {
        RegCloseKey(key);
        return 3;
    }
    if (!Open(HKEY_LOCAL_MACHINE, u"Software", kReadWrite, key)) return 3;
    if (Marked(HKEY_LOCAL_MACHINE, u"Software\\" + n) && Dropped(RegDeleteKeyW(key, n.c_str())) != ERROR_SUCCESS)
        KeepForOthersSubkeys(u"Software\\" + n);
    RegCloseKey(key);
    return 0;
}

int DeleteUserSoftwareKey() {
    std::vector<std::u16string> steps;
    if (!GetInstallFolderSteps(steps)) return 3;
    // A key that was there before the install belongs to someone else.
    if (InstallRecord_Present() && !InstallRecord_Owns(u"HKCU\\Software\\" + steps[0])) return 3;
    return DeleteSubkey(HKEY_CURRENT_USER, u"Software", steps[0]) == ERROR_FILE_NOT_FOUND ? 3 : 0;
}

int DeleteMonitorRunValue() {
    const std::u16string name = removal::ConfigText(u"/SERTUP_INFO/CreateFolder/monitorkey", 259);
    if (name.empty()) return 3;
    HKEY key;
    if (!Open(HKEY_LOCAL_MACHINE, kRunKey, kReadWrite, key)) return 3;
    RegCloseKey(key);
    DeleteRunValue(name);
    return 0;
}

void DeleteStartUpRunValues() {
    std::vector<ConfigEntry> entries;
    GetConfigPathList(u"/SERTUP_INFO/StartUp/Process", "Param", entries);
    for (const ConfigEntry& e : entries) {
        if (e.szAttr[0]) DeleteRunValue(e.szAttr);
    }
}

int DeleteUpdateToolKey(const WCHAR* model) {
    HKEY key;
    if (!Open(HKEY_CURRENT_USER, u"Software\\Kelmorra\\", kReadWrite, key)) return 3;
    RegCloseKey(key);
    DeleteSubkey(HKEY_CURRENT_USER, u"Software\\Kelmorra", model ? model : u"");
    // The maker's key goes too once it is empty, when this product's install
    // made it.
    if (InstallRecord_Present() && InstallRecord_Owns(u"HKCU\\Software\\Kelmorra") &&
        Open(HKEY_CURRENT_USER, u"Software\\Kelmorra", KEY_READ, key)) {
        DWORD subkeys = 1, values = 1;
        const LONG r = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                                        nullptr, nullptr, nullptr, nullptr);
        RegCloseKey(key);
        if (r == ERROR_SUCCESS && subkeys == 0 && values == 0)
            DeleteSubkey(HKEY_CURRENT_USER, u"Software", u"Kelmorra");
    }
    return 0;
}

int DeleteWow6432Keys(const WCHAR*) {
    std::vector<std::u16string> steps;
    if (!GetInstallFolderSteps(steps)) return 3;
    if (steps.size() < 2) {
        Trace(u"removal: fewer than two install folder steps, no 32-bit view key deleted");
        return 3;
    }
    const std::u16string parent = u"SOFTWARE\\Wow6432Node\\" + steps[0];
    if ((parent + u"\\" + steps[1]).size() > kProductKeyPathMax) return 3;
    // The install never makes this key: one there is another program's,
    // kept and named, unless a record lists it.
    if (!MayRemoveMachineKey(u"Wow6432Node\\" + steps[0] + u"\\" + steps[1])) return 3;
    return DeleteSubkey(HKEY_LOCAL_MACHINE, parent, steps[1]) == ERROR_FILE_NOT_FOUND ? 3 : 0;
}

void DeleteImagingClassKey(std::u16string path, const WCHAR* description) {
    if (!description || !description[0]) return;
    HKEY key;
    if (!Open(HKEY_LOCAL_MACHINE, path, KEY_ALL_ACCESS, key)) return;
    std::u16string desc;
    const bool read = ReadString(key, u"DriverDesc", 512, desc);
    RegCloseKey(key);
    if (!read || desc != description || path.size() > kRecursivePathMax || !MayRemoveClassKey(path)) return;
    WCHAR buf[520];
    std::memcpy(buf, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
    DeleteKeyRecursive(HKEY_LOCAL_MACHINE, buf);
}

void DeleteImagingClassKeys(std::u16string classKeyPath, const WCHAR* model) {
    const std::u16string description =
        removal::ConfigTextByAttr(u"/SERTUP_INFO/SCANNERMENT/Element", model ? model : u"", 259);
    if (description.empty()) return;
    HKEY key;
    if (!Open(HKEY_LOCAL_MACHINE, classKeyPath, KEY_ALL_ACCESS, key)) return;
    // Every subkey there now, each once, however many go on the way.
    const std::vector<std::u16string> names = SubkeyNames(key, 254);
    for (const std::u16string& name : names) DeleteImagingClassKey(classKeyPath + u"\\" + name, description.c_str());
    RegCloseKey(key);
}

void DeleteDriverRegistryKeys(const std::vector<ModelRecord>& models) {
    const std::u16string driversKey = std::u16string(u"SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\") +
                                      CurrentBuild().environment + u"\\Drivers\\Version-3";
    const std::vector<std::u16string> drivers = PackageDriverNames(models);
    HKEY key;
    if (!Open(HKEY_LOCAL_MACHINE, driversKey, KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY, key)) return;
    for (DWORD i = 0;;) {
        WCHAR name[260];
        const LONG r = RegEnumKeyW(key, i, name, 260);
        if (r == ERROR_NO_MORE_ITEMS) break;
        if (r != ERROR_SUCCESS || !ContainsModelName(name, models) || !IsOneOf(name, drivers) ||
            !InstallRecord_MayRemove(u"driver", std::u16string(CurrentBuild().environment) + u"\\" + name,
                                     u"driver " + std::u16string(CurrentBuild().environment) + u"\\" + name)) {
            ++i;
            continue;
        }
        // Only a driver key without subkeys of its own goes.  The spooler
        // deletes the driver with its files; a driver the running spooler
        // refuses to delete (a full disk) stays whole, so its files stay
        // removable; only one it cannot reach or does not know is
        // unregistered by hand.
        HKEY sub;
        bool leaf = false;
        const std::u16string subPath = driversKey + u"\\" + name;
        if (subPath.size() <= kTreePathMax && Open(HKEY_LOCAL_MACHINE, subPath, KEY_READ, sub)) {
            WCHAR child[260];
            leaf = RegEnumKeyW(sub, 0, child, 260) == ERROR_NO_MORE_ITEMS;
            RegCloseKey(sub);
        }
        bool deleted = false;
        if (leaf) {
            std::u16string environment = CurrentBuild().environment;
            if (!Marked(HKEY_LOCAL_MACHINE, subPath)) break;
            if (DeletePrinterDriverExW(nullptr, environment.data(), name, DPD_DELETE_UNUSED_FILES, 0)) {
                InstallRecord_Rewrite();
                deleted = true;
            } else if (const DWORD error = GetLastError();
                       error != ERROR_UNKNOWN_PRINTER_DRIVER && error != RPC_S_SERVER_UNAVAILABLE) {
                Trace(u"removal: the spooler kept the driver " + std::u16string(name) + u" (error " +
                      winsim::Widen(std::to_string(error)) + u")");
            } else {
                deleted = Marked(HKEY_LOCAL_MACHINE, subPath) && Dropped(RegDeleteKeyW(key, name)) == ERROR_SUCCESS;
            }
        }
        i = deleted ? 0 : i + 1;
    }
    RegCloseKey(key);
}

void DeletePrinterRegistryKeys(const std::vector<ModelRecord>& models) {
    const std::vector<std::u16string> drivers = PackageDriverNames(models);
    HKEY key;
    if (!Open(HKEY_LOCAL_MACHINE, kPrintersKey, KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY, key)) return;
    for (DWORD i = 0;;) {
        WCHAR name[260];
        const LONG r = RegEnumKeyW(key, i, name, 260);
        if (r == ERROR_NO_MORE_ITEMS) break;
        const std::u16string path = std::u16string(kPrintersKey) + u"\\" + name;
        bool belongs = false;
        HKEY queue;
        if (r == ERROR_SUCCESS && path.size() <= kTreePathMax && ContainsModelName(name, models) &&
            Open(HKEY_LOCAL_MACHINE, path, KEY_READ, queue)) {
            // A queue of the package: its driver is one of the package's.
            std::u16string driver;
            belongs = ReadString(queue, u"Printer Driver", 512, driver) && IsOneOf(driver, drivers);
            RegCloseKey(queue);
        }
        if (belongs && InstallRecord_MayRemove(u"queue", name, u"queue " + std::u16string(name)) &&
            Marked(HKEY_LOCAL_MACHINE, path)) {
            // The spooler deletes the queue, and with it the user's default
            // printer when it names the queue; a queue it refuses to delete
            // (a registry it cannot save) stays whole, named at the end.
            // Only one it cannot reach or does not know is deleted by hand,
            // and not while the default printer names it.
            HANDLE printer = nullptr;
            PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
            const bool opened = OpenPrinterW(name, &printer, &admin);
            DWORD error = opened ? ERROR_SUCCESS : GetLastError();
            if (opened) {
                if (!DeletePrinter(printer)) error = GetLastError();
                ClosePrinter(printer);
            }
            if (opened && error == ERROR_SUCCESS) {
                InstallRecord_Rewrite();
                continue;  // the next key took this index
            }
            if (error != ERROR_INVALID_PRINTER_NAME && error != RPC_S_SERVER_UNAVAILABLE) {
                Trace(u"removal: the spooler kept the queue " + std::u16string(name) + u" (error " +
                      winsim::Widen(std::to_string(error)) + u")");
            } else if (IsDefaultPrinter(name)) {
                Trace(u"removal: the queue " + std::u16string(name) + u" is the default printer and the spooler "
                      u"cannot delete it now: it stays");
            } else {
                DeleteRegistryTree(HKEY_LOCAL_MACHINE, path.c_str());
                if (Dropped(RegDeleteKeyW(key, name)) == ERROR_SUCCESS) continue;  // the next key took this index
            }
            InstallRecord_Rewrite();
        }
        ++i;
    }
    RegCloseKey(key);
}

int DeletePrinterClassKeys() {
    std::vector<ConfigEntry> models;
    GetConfigPathList(u"/SERTUP_INFO/MODEL/Model_Info", "type", models);
    HKEY key;
    if (!Open(HKEY_LOCAL_MACHINE, kPrinterClassKey, kReadWrite, key)) return 3;
    std::vector<std::u16string> matching;
    for (const std::u16string& name : SubkeyNames(key, 259)) {
        const std::u16string path = std::u16string(kPrinterClassKey) + u"\\" + name;
        HKEY device;
        if (path.size() > kTreePathMax || !Open(HKEY_LOCAL_MACHINE, path, KEY_READ, device)) continue;
        std::u16string desc;
        const bool read = ReadString(device, u"DriverDesc", 256, desc);
        RegCloseKey(device);
        if (!read) continue;
        for (const ConfigEntry& m : models) {
            if (m.szText[0] && desc == m.szText) {
                if (MayRemoveClassKey(path)) matching.push_back(name);
                break;
            }
        }
    }
    for (const std::u16string& name : matching)
        if (Marked(HKEY_LOCAL_MACHINE, std::u16string(kPrinterClassKey) + u"\\" + name))
            Dropped(RegDeleteKeyW(key, name.c_str()));
    RegCloseKey(key);
    return 0;
}

void RemoveProductRegistrationOf(const std::vector<ModelRecord>& models, WCHAR* programsFolder) {
    // The install folder below the system folder holds the uninstaller and
    // its record: it goes last, at the wizard's Finish.
    for (const ModelRecord& m : models) {
        const std::u16string model = m.szModel;
        const std::u16string printer = removal::ConfigTextByAttr(u"/SERTUP_INFO/PriName/PriModel", model, 1023);
        const std::u16string fax = removal::ConfigTextByAttr(u"/SERTUP_INFO/FaxName/FaxModel", model, 1023);
        DeleteProductKeys(printer.c_str());
        const DWORD error = GetLastError();
        Trace(u"***Delete " + printer + u" returun is " + winsim::Widen(std::to_string(error)) + u"***");
        DeleteProductKeys(fax.c_str());
        DeleteStartMenuFolder(model.c_str(), programsFolder);
        DeleteSoftwarePrinterKey(printer.c_str());
        DeleteSoftwarePrinterKey(fax.c_str());
        DeleteUpdateToolKey(model.c_str());
        if (!IsOneKeyName(model) || MayRemoveMachineKey(u"Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + model))
            DeleteSubkey(HKEY_LOCAL_MACHINE, kUninstallKey, model);
        if (IsMultiFunction()) {
            for (const char16_t* set : {u"ControlSet001", u"ControlSet002", u"CurrentControlSet"})
                DeleteImagingClassKeys(std::u16string(u"SYSTEM\\") + set +
                                           u"\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}",
                                       model.c_str());
        }
    }
    DEVINST root = 0;
    if (CM_Locate_DevNodeW(&root, nullptr, CM_LOCATE_DEVNODE_NORMAL) == CR_SUCCESS)
        CM_Reenumerate_DevNode(root, CM_REENUMERATE_NORMAL);
    Sleep(3000);
    RemoveInstallFolders(programsFolder);
    DeleteUserSoftwareKey();
}
