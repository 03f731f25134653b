#include "Install/engine/RecordIdentity.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Install/common/BuildVariant.h"
#include "Install/engine/Digest.h"
#include "Install/engine/RunValues.h"
#include "platform/base/text.h"

namespace record {

// ---- what identifies a line's thing ----
//
// A file or an INF copy: "<size>:<digest of its bytes>".  A key, a driver,
// a monitor or a device key: the number of entries of its key tree (values
// and subkeys) and one digest over them ("<entries>:<digest>"), taken again
// (a key's and a device key's) right before the removal deletes it; the
// thing shows it only when its tree, read whole, is the same.  A queue: the
// digest of its driver and port; a Run value: the digest of its text, and a
// value the install wrote in another program's key the digest of its type
// and data (taken again right before the removal deletes them).  A folder carries none: it is the
// product's while it holds only things of the record.

static std::u16string Hex16(const std::string& bytes) { return winsim::Widen(DigestHex(bytes).substr(0, 16)); }

std::u16string FileIdentity(const std::u16string& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    Digest digest;
    unsigned long long size = 0;
    std::vector<char> buffer(1 << 20);
    DWORD read = 0;
    bool ok = true;
    while ((ok = ReadFile(h, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr) != FALSE) && read > 0 &&
           (ok = digest.Add(buffer.data(), read)))
        size += read;
    CloseHandle(h);
    const std::string hex = ok ? digest.Hex() : std::string();
    if (hex.empty()) return {};  // unread or unhashed: no identity
    return winsim::Widen(std::to_string(size) + ":" + hex);
}

// The identity a file holding exactly `bytes` shows ("" when the system's
// hashing failed).
std::u16string BytesIdentity(const std::string& bytes) {
    const std::string hex = DigestHex(bytes);
    return hex.empty() ? std::u16string() : winsim::Widen(std::to_string(bytes.size()) + ":" + hex);
}

// A file's size and last write time (false when it is no file there).
bool FileStamp(const std::u16string& path, Record::Hashed& stamp) {
    WIN32_FILE_ATTRIBUTE_DATA fd{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &fd) || (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    stamp.size = (static_cast<unsigned long long>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
    stamp.written = (static_cast<unsigned long long>(fd.ftLastWriteTime.dwHighDateTime) << 32) |
                    fd.ftLastWriteTime.dwLowDateTime;
    return true;
}

// The identity of a file the install placed or copies from: the one taken
// earlier while its size and last write time are as they were then, else
// read now (the size and time taken before the bytes are read, so that a
// change while they are read shows as a change next time).
static std::u16string KnownFileIdentity(Record& r, const std::u16string& path) {
    Record::Hashed now;
    if (!FileStamp(path, now)) return FileIdentity(path);
    const auto known = r.hashed.find(Normal(path));
    if (known != r.hashed.end() && known->second.size == now.size && known->second.written == now.written)
        return known->second.id;
    now.id = FileIdentity(path);
    if (now.id.empty()) r.hashed.erase(Normal(path));
    else r.hashed[Normal(path)] = now;
    return now.id;
}

// The identity of a copy's source, taken before the copy: the copy, once
// made whole, shows it (InstallRecord_Copied).
std::u16string SourceIdentity(Record& r, const std::u16string& path, const std::u16string& source) {
    const std::u16string id = KnownFileIdentity(r, source);
    if (id.empty()) r.copying.erase(Normal(path));
    else r.copying[Normal(path)] = source;
    return id;
}

// Where a named line's thing lies in the registry: its root and key.
static bool RegistryPlace(const std::u16string& kind, const std::u16string& name, HKEY& root, std::u16string& path) {
    const std::u16string print = kPrintKey;
    root = HKEY_LOCAL_MACHINE;
    if (kind == u"key") {
        if (name.size() < 6) return false;
        if (name.rfind(u"HKCU\\", 0) == 0) root = HKEY_CURRENT_USER;
        path = name.substr(5);
    } else if (kind == u"driver") {
        const size_t cut = name.find(u'\\');
        if (cut == std::u16string::npos) return false;
        path = print + u"\\Environments\\" + name.substr(0, cut) + u"\\Drivers\\Version-3" + name.substr(cut);
    } else if (kind == u"monitor") {
        path = print + u"\\Monitors\\" + name;
    } else if (kind == u"processor") {
        path = print + u"\\Environments\\" + std::u16string(CurrentBuild().environment) + u"\\Print Processors\\" + name;
    } else if (kind == u"classkey") {
        path = kClassKey + name;
    } else if (kind == u"queue") {
        path = print + u"\\Printers\\" + name;
    } else {
        return false;
    }
    return true;
}

// The entries of the key tree, each of one value (its place below the key,
// name, type and data) or one subkey (its place): false when any of them
// cannot be read whole, or the tree holds more than `budget` keys.
static bool TreeEntries(HKEY key, const std::u16string& below, std::vector<std::string>& out, int& budget) {
    if (--budget < 0) return false;
    auto place = [&](const std::u16string& name) {
        std::u16string lower;
        for (char16_t c : below + u"|" + name) lower += Lower(c);
        return winsim::Narrow(lower);
    };
    // Registry names are at most 16,383 characters.
    constexpr DWORD kNameChars = 16384;
    std::vector<WCHAR> name(kNameChars + 1, 0);
    for (DWORD i = 0;; ++i) {
        DWORD n = kNameChars, type = 0, size = 0;
        LONG r = RegEnumValueW(key, i, name.data(), &n, nullptr, &type, nullptr, &size);
        if (r == ERROR_NO_MORE_ITEMS) break;
        if (r != ERROR_SUCCESS) return false;
        std::string data(size, '\0');
        n = kNameChars;
        r = RegEnumValueW(key, i, name.data(), &n, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
        if (r != ERROR_SUCCESS || size > data.size()) return false;
        data.resize(size);
        out.push_back(std::string("v\0", 2) + place(std::u16string(name.data(), n)) + '\0' + std::to_string(type) + '\0' + data);
    }
    for (DWORD i = 0;; ++i) {
        DWORD n = kNameChars;
        const LONG r = RegEnumKeyExW(key, i, name.data(), &n, nullptr, nullptr, nullptr, nullptr);
        if (r == ERROR_NO_MORE_ITEMS) break;
        if (r != ERROR_SUCCESS) return false;
        const std::u16string child(name.data(), n);
        out.push_back(std::string("k\0", 2) + place(child));
        HKEY sub = nullptr;
        if (RegOpenKeyExW(key, child.c_str(), 0, KEY_READ, &sub) != ERROR_SUCCESS) return false;
        const bool read = TreeEntries(sub, below + u"\\" + child, out, budget);
        RegCloseKey(sub);
        if (!read) return false;
    }
    return true;
}

// What identifies a key tree: the number of its entries and one digest over
// them, sorted ("<entries>:<64 hex digits>"); "" when it cannot be read
// whole.  Records written before held a digest of each value instead,
// joined by "." ("-": none), which reads as no identity (it proves nothing).
static std::u16string TreeIdentityOf(std::vector<std::string> entries) {
    std::sort(entries.begin(), entries.end());
    std::string all;
    for (const std::string& e : entries) all += std::to_string(e.size()) + ':' + e;
    const std::string digest = DigestHex(all);
    if (digest.empty()) return {};  // the system's hashing failed
    return winsim::Widen(std::to_string(entries.size()) + ":" + digest);
}
static std::u16string TreeIdentity(HKEY key) {
    std::vector<std::string> entries;
    int budget = 256;
    if (!TreeEntries(key, u"", entries, budget)) return {};
    return TreeIdentityOf(std::move(entries));
}
// What an empty key shows.
std::u16string EmptyTreeIdentity() { return TreeIdentityOf({}); }


// A value's text ("" when it cannot be read).
std::string ValueText(HKEY root, const std::u16string& path, const char16_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    WCHAR text[1024] = {};
    DWORD size = sizeof text - sizeof(WCHAR);
    const LONG r = RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    return r == ERROR_SUCCESS ? winsim::Narrow(text) : std::string();
}

// The identity a queue of this driver and port shows, and a Run value of
// this text: taken from the thing, and from what the install is about to
// give it before its call makes it.
std::u16string QueueIdentity(const std::u16string& driver, const std::u16string& port) {
    return Hex16(winsim::Narrow(driver) + '\n' + winsim::Narrow(port));
}
std::u16string RunValueIdentity(const std::u16string& text) { return Hex16(winsim::Narrow(text)); }

// The identity a registry value shows: the digest of its type and data.
static std::u16string ValueDataIdentity(DWORD type, const std::string& data) {
    return Hex16(std::to_string(type) + '\n' + data);
}
std::u16string TextValueIdentity(const std::u16string& text) {
    return ValueDataIdentity(REG_SZ, std::string(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * sizeof(WCHAR)));
}

// The identity of the value a value line names ("HKLM\<key>\<name>"): ""
// when it is not there or cannot be read whole.
static std::u16string ValueIdentity(const std::u16string& line) {
    const size_t cut = line.rfind(u'\\');
    if (cut == std::u16string::npos || line.rfind(u"HKLM\\", 0) != 0 || cut < 5) return {};
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, line.substr(5, cut - 5).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    const std::u16string name = line.substr(cut + 1);
    DWORD type = 0, size = 0;
    LONG r = RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size);
    std::string data(size, '\0');
    if (r == ERROR_SUCCESS && size > 0)
        r = RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    RegCloseKey(key);
    if (r != ERROR_SUCCESS || size > data.size()) return {};
    data.resize(size);
    return ValueDataIdentity(type, data);
}

// The identity a printer driver shows: its driver and configuration files
// (the graphics and the UI plug-in) by name, one case, as the install
// passes them to the call that adds it, or its package's INF names them,
// and the spooler keeps them.
std::u16string DriverIdentity(const std::u16string& driver, const std::u16string& config) {
    std::u16string text;
    for (const std::u16string& f : {driver, config}) {
        for (char16_t c : f.substr(f.find_last_of(u"\\/") + 1)) text += Lower(c);
        text += u'\n';
    }
    return Hex16(winsim::Narrow(text));
}

// The identity a port monitor or a print processor shows: its library by
// name (one case), as the call that adds it is given it.
std::u16string MonitorIdentity(const std::u16string& library) { return DriverIdentity(library, {}); }


// What identifies the thing a line names as it is now ("" when it is not
// there, cannot be read, or is a folder).
std::u16string Identity(const std::u16string& kind, const std::u16string& path) {
    if (kind == u"file") return FileIdentity(path);
    if (kind == u"oeminf") {
        WCHAR windows[MAX_PATH] = {};
        if (!GetWindowsDirectoryW(windows, MAX_PATH)) return {};
        return FileIdentity(std::u16string(windows) + u"\\inf\\" + path);
    }
    if (kind == u"runvalue") {
        std::u16string text;
        return ReadRunValue(path, text) ? RunValueIdentity(text) : std::u16string();
    }
    if (kind == u"value") return ValueIdentity(path);
    HKEY root = nullptr;
    std::u16string place;
    if (!RegistryPlace(kind, path, root, place)) return {};
    if (kind == u"queue" || kind == u"driver" || kind == u"monitor" || kind == u"processor") {
        HKEY key = nullptr;
        if (RegOpenKeyExW(root, place.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
        RegCloseKey(key);
        auto value = [&](const char16_t* name) { return winsim::Widen(ValueText(root, place, name)); };
        if (kind == u"driver") return DriverIdentity(value(u"Driver"), value(u"Configuration File"));
        if (kind == u"monitor" || kind == u"processor") return MonitorIdentity(value(u"Driver"));
        return QueueIdentity(value(u"Printer Driver"), value(u"Port"));
    }
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, place.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    const std::u16string id = TreeIdentity(key);
    RegCloseKey(key);
    return id;
}

std::u16string InstallIdentity(Record& r, const std::u16string& kind, const std::u16string& path) {
    return kind == u"file" ? KnownFileIdentity(r, path) : Identity(kind, path);
}

// Whether the thing a line names is there and shows the identity `id`:
// what it shows now was read whole and is the same.
bool ShowsIdentity(const std::u16string& kind, const std::u16string& path, const std::u16string& id) {
    if (id.empty()) return false;
    const std::u16string now = Identity(kind, path);
    return !now.empty() && now == id;
}

}  // namespace record
