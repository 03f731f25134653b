#include "registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

#include "../base/text.h"
#include "../files/hostfile.h"
#include "../kernel/kernel.h"
#include "../kernel/pause_point.h"
#include "../machine/internal.h"
#include "../machine/machine.h"
#include "internal.h"

namespace winsim {
namespace {

struct Value {
    std::u16string name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

struct Key {
    std::u16string name;
    std::map<std::u16string, std::unique_ptr<Key>> subkeys;  // by upper-case name
    std::vector<Value> values;                               // in creation order
    Value* FindValue(const std::u16string& n) {
        for (auto& v : values)
            if (EqualsNoCase(v.name, n)) return &v;
        return nullptr;
    }
};

const struct {
    HKEY h;
    const char16_t* name;
} kRoots[] = {{HKEY_CLASSES_ROOT, u"HKEY_CLASSES_ROOT"},
              {HKEY_CURRENT_USER, u"HKEY_CURRENT_USER"},
              {HKEY_LOCAL_MACHINE, u"HKEY_LOCAL_MACHINE"},
              {HKEY_USERS, u"HKEY_USERS"}};

struct OpenKey {
    std::vector<std::u16string> path;  // root name, then upper-case components
    REGSAM access = 0;
};

std::recursive_mutex g_mutex;
Key g_tree;  // children: the four roots
bool g_loaded = false;
std::string g_loadedFrom;
struct timespec g_loadedTime {};
ino_t g_loadedIno = 0;
off_t g_loadedSize = 0;
// The file the tree was read from (or saved to) held open: while it is, no
// other file can have its inode, so a file at the path with that inode is
// still this one (files are replaced by a rename, never changed in place),
// however quickly other processes replace it and however alike in size and
// time their files are.
int g_loadedFd = -1;
// Why the file last looked at cannot be used ("" when it can), and the error
// every call returns meanwhile.
std::string g_problem;
LONG g_problemError = ERROR_SUCCESS;
std::map<HKEY, OpenKey> g_open;
ULONG_PTR g_nextKey = 0x2000;
thread_local int t_systemRights = 0;

struct FailureRule {
    RegistryOp op;
    std::u16string keyPath;
    std::u16string valueName;
    LONG error;
};
std::vector<FailureRule> g_failures;

std::u16string JoinPath(const std::vector<std::u16string>& path) {
    std::u16string s;
    for (auto& p : path) s += (s.empty() ? u"" : u"\\") + p;
    return s;
}

// The error injected for `op` on the key at `path` (and value `value`), or 0.
LONG InjectedFailure(RegistryOp op, const std::vector<std::u16string>& path, const std::u16string& value = u"") {
    if (g_failures.empty()) return ERROR_SUCCESS;
    std::u16string joined = JoinPath(path);
    for (const FailureRule& r : g_failures) {
        if (r.op != op || !EqualsNoCase(r.keyPath, joined)) continue;
        if (op == RegistryOp::SetValue && !r.valueName.empty() && !EqualsNoCase(r.valueName, value)) continue;
        return r.error;
    }
    return ERROR_SUCCESS;
}

std::string FilePath() { return Machine_Root() + "/registry.reg"; }
// The first line of every registry export.
constexpr char kFileHeader[] = "Windows Registry Editor Version 5.00";

Key* Child(Key* k, const std::u16string& name, bool create) {
    // A name already in upper case (an open key's path keeps its names so)
    // is looked up as it is.
    const bool upper = std::all_of(name.begin(), name.end(), [](char16_t c) { return towupper16(c) == c; });
    std::u16string converted;
    if (!upper) converted = ToUpper(name);
    const std::u16string& up = upper ? name : converted;
    auto it = k->subkeys.find(up);
    if (it != k->subkeys.end()) return it->second.get();
    if (!create) return nullptr;
    auto nk = std::make_unique<Key>();
    nk->name = name;
    Key* raw = nk.get();
    k->subkeys[up] = std::move(nk);
    return raw;
}

std::vector<std::u16string> SplitPath(const std::u16string& p) {
    std::vector<std::u16string> parts;
    size_t i = 0;
    while (i <= p.size()) {
        size_t j = p.find(u'\\', i);
        if (j == std::u16string::npos) j = p.size();
        if (j > i) parts.push_back(p.substr(i, j - i));
        i = j + 1;
    }
    return parts;
}

// ---- the file ----

// A name or text in quotes: '\\' and '"' after a backslash; a control
// character or a surrogate without its pair, which the file's UTF-8 cannot
// carry as it is, as \uXXXX.
std::string Escape(const std::u16string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        const char16_t c = s[i];
        const bool high = c >= 0xD800 && c <= 0xDBFF, low = c >= 0xDC00 && c <= 0xDFFF;
        if (high && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            out += Narrow(s.substr(i, 2));
            ++i;
        } else if (c < 0x20 || c == 0x7F || high || low) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", static_cast<unsigned>(c));
            out += b;
        } else {
            if (c == u'\\' || c == u'"') out += '\\';
            if (c < 0x80) out += static_cast<char>(c);  // ASCII is its own UTF-8
            else out += Narrow(std::u16string_view(&s[i], 1));
        }
    }
    return out;
}

std::string HexBytes(const std::vector<BYTE>& d, size_t indent) {
    std::string out;
    size_t col = indent;
    for (size_t i = 0; i < d.size(); ++i) {
        char b[4];
        std::snprintf(b, sizeof b, "%02x", d[i]);
        out += b;
        col += 2;
        if (i + 1 < d.size()) {
            out += ',';
            ++col;
            if (col > 76) {
                out += "\\\n  ";
                col = 2;
            }
        }
    }
    return out;
}

bool IsPlainString(const Value& v, std::u16string& text) {
    // No data at all is no string: "" would read back as its terminator.
    if (v.data.size() % 2 || v.data.size() < 2) return false;
    size_t n = v.data.size() / 2;
    const char16_t* p = reinterpret_cast<const char16_t*>(v.data.data());
    std::u16string s(p, n);
    if (s.back() != 0) return false;
    s.pop_back();
    for (char16_t c : s)
        if (c < 32 || c == 0) return false;
    text = s;
    return true;
}

// Whether Escape changes a text for another reason than a backslash or a quote.
bool NeedsEscape(const std::u16string& s) {
    for (size_t i = 0; i < s.size(); ++i) {
        const char16_t c = s[i];
        const bool high = c >= 0xD800 && c <= 0xDBFF, low = c >= 0xDC00 && c <= 0xDFFF;
        if (high && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) ++i;
        else if (c < 0x20 || c == 0x7F || high || low) return true;
    }
    return false;
}

// A key's header line holds its path as it is.  A path the file cannot carry
// as it is (a control character, a surrogate without its pair) is written in
// quotes with the escapes of a quoted name: ["HKEY_..\\a\u000a"].  No path
// written as it is starts with a quote (it starts with its root's name), so
// a plain header reads as it always did, "\u" in it included.
void ExportKey(std::ostringstream& o, const Key& k, const std::u16string& path) {
    if (NeedsEscape(path)) o << "\n[\"" << Escape(path) << "\"]\n";
    else o << "\n[" << Narrow(path) << "]\n";
    for (const Value& v : k.values) {
        std::string name = v.name.empty() ? "@" : "\"" + Escape(v.name) + "\"";
        o << name << '=';
        std::u16string text;
        if (v.type == REG_SZ && IsPlainString(v, text)) {
            o << '"' << Escape(text) << "\"\n";
        } else if (v.type == REG_DWORD && v.data.size() == 4) {
            DWORD d;
            std::memcpy(&d, v.data.data(), 4);
            char b[16];
            std::snprintf(b, sizeof b, "dword:%08x", d);
            o << b << '\n';
        } else if (v.type == REG_BINARY) {
            o << "hex:" << HexBytes(v.data, name.size() + 5) << '\n';
        } else {
            char b[16];
            std::snprintf(b, sizeof b, "hex(%x):", v.type);
            o << b << HexBytes(v.data, name.size() + 8) << '\n';
        }
    }
    for (auto& [up, sub] : k.subkeys) ExportKey(o, *sub, path + u"\\" + sub->name);
}

std::string ExportAll() {
    std::ostringstream o;
    o << kFileHeader << "\n";
    for (auto& r : kRoots) {
        Key* k = Child(&g_tree, r.name, true);
        ExportKey(o, *k, r.name);
    }
    return o.str();
}

// Holds fd as the file the tree now stands for (-1: none).
void HoldLoaded(int fd) {
    if (g_loadedFd >= 0) ::close(g_loadedFd);
    g_loadedFd = fd;
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) st = {};
    g_loadedTime = st.st_mtim;
    g_loadedIno = st.st_ino;
    g_loadedSize = st.st_size;
}

bool Save() {
    if (!g_problem.empty()) return false;  // a damaged file is never written over
    int fd = -1;
    if (!WriteFileAtomically(FilePath(), ExportAll(), &fd)) return false;
    HoldLoaded(fd);
    return true;
}

LONG Refresh();

// What one change touched: a key's path and the names of its values.
struct Touched {
    std::vector<std::u16string> path;
    std::vector<std::u16string> values;
};

// The tests' seam QM_REGISTRY_SAVE_FAILS (registry.h): whether the save of
// a change to these keys (and values) is refused as a file that cannot be
// written would refuse it.  Saves are counted per process.
bool SaveRefusedBySeam(const std::vector<Touched>& touched) {
    static const std::string rule = [] {
        const char* v = std::getenv("QM_REGISTRY_SAVE_FAILS");
        std::string given = v ? v : "";
        unsetenv("QM_REGISTRY_SAVE_FAILS");  // the program's own, not its children's
        return given;
    }();
    static unsigned long long saves = 0;
    if (rule.empty()) return false;
    ++saves;
    bool refused = false;
    if (rule.find_first_not_of("0123456789") == std::string::npos) {
        refused = saves >= std::strtoull(rule.c_str(), nullptr, 10);
    } else {
        const size_t bar = rule.find('|');
        std::u16string key;
        for (auto& p : SplitPath(Widen(rule.substr(0, bar)))) key += (key.empty() ? u"" : u"\\") + p;
        for (const Touched& t : touched) {
            std::u16string joined;
            for (auto& p : t.path) joined += (joined.empty() ? u"" : u"\\") + p;
            const bool anyValue = bar == std::string::npos ||
                                  std::any_of(t.values.begin(), t.values.end(), [&](const std::u16string& value) {
                                      return EqualsNoCase(Widen(rule.substr(bar + 1)), value);
                                  });
            refused = refused || (EqualsNoCase(key, joined) && anyValue);
        }
    }
    if (refused) {
        char line[96];
        std::snprintf(line, sizeof line, "winsim: registry save %llu refused (QM_REGISTRY_SAVE_FAILS)", saves);
        OutputDebugStringA(line);
    }
    return refused;
}

// Saves a change just made in memory to the keys touched: ERROR_SUCCESS,
// or ERROR_CANTWRITE when the file could not be written, and then the
// change is taken back: the tree is read again from the file, which the
// failed save left as it was (the caller holds the machine's registry
// lock, so no other process wrote it meanwhile).  A registry whose file
// cannot be written is never changed in memory only.
LONG Commit(const std::vector<Touched>& touched) {
    if (!SaveRefusedBySeam(touched) && Save()) return ERROR_SUCCESS;
    g_loaded = false;
    Refresh();
    return ERROR_CANTWRITE;
}
LONG Commit(const std::vector<std::u16string>& path, const std::u16string& value = u"") {
    return Commit(std::vector<Touched>{{path, {value}}});
}

std::u16string Unescape(const std::string& s, size_t& i) {
    // s[i] is the opening quote; returns the text and leaves i after the closing quote.
    std::u16string out;
    std::string run;  // UTF-8 bytes since the last \u escape
    auto hex = [&](size_t at) {
        if (at + 4 > s.size()) return -1;
        int v = 0;
        for (size_t k = at; k < at + 4; ++k) {
            const char c = s[k];
            const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (d < 0) return -1;
            v = v * 16 + d;
        }
        return v;
    };
    for (++i; i < s.size() && s[i] != '"'; ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            ++i;
            if (s[i] == 'u') {
                if (const int v = hex(i + 1); v >= 0) {
                    out += Widen(run);
                    run.clear();
                    out += static_cast<char16_t>(v);
                    i += 4;
                    continue;
                }
            }
        }
        run += s[i];
    }
    out += Widen(run);
    ++i;
    return out;
}

std::vector<BYTE> ParseHex(const std::string& s) {
    std::vector<BYTE> d;
    unsigned v = 0;
    int digits = 0;
    for (char c : s) {
        int x = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        if (x >= 0) {
            v = v * 16 + x;
            if (++digits == 2) {
                d.push_back(static_cast<BYTE>(v));
                v = 0;
                digits = 0;
            }
        }
    }
    return d;
}

// Whether a value line's data goes on to the next line: a name ("@" or
// quoted, with its escapes) and "=", then data other than a quoted string,
// ending in a backslash.
bool ContinuesData(const std::string& l) {
    size_t i = 0;
    if (!l.empty() && l[0] == '@') {
        i = 1;
    } else if (!l.empty() && l[0] == '"') {
        Unescape(l, i);
    } else {
        return false;
    }
    return i + 1 < l.size() && l[i] == '=' && l[i + 1] != '"';
}

// Whether hex data is a list of bytes as the file writes them: pairs of
// digits separated by commas (blanks between them allowed), or nothing.
bool IsHexList(const std::string& s) {
    int digits = 0;
    bool any = false;
    for (char c : s) {
        if (c == ' ' || c == '\t') continue;
        if (std::isxdigit(static_cast<unsigned char>(c))) {
            if (++digits > 2) return false;
            any = true;
        } else if (c == ',') {
            if (digits != 2) return false;
            digits = 0;
        } else {
            return false;
        }
    }
    return !any || digits == 2;
}

// Reads a registry file's text into the tree.  "" when every line is a line
// of a registry export; else "line N: what is wrong there", and the tree is
// left empty: a file that is not a registry is never taken for an empty one.
std::string Import(const std::string& text) {
    g_tree.subkeys.clear();
    for (auto& r : kRoots) Child(&g_tree, r.name, true);
    std::istringstream in(text);
    std::string line, logical;
    size_t number = 0, logicalStart = 0;
    std::vector<std::pair<size_t, std::string>> lines;  // (first line's number, the line with its continuations)
    while (std::getline(in, line)) {
        ++number;
        if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);  // an editor's byte-order mark
        // No line of an export ends in blanks that mean something.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        if (number == 1) {
            if (line != kFileHeader)
                return "line 1: not a registry export (it does not begin with \"" + std::string(kFileHeader) + "\")";
            continue;
        }
        if (!logical.empty()) {
            size_t a = line.find_first_not_of(" \t");
            logical += a == std::string::npos ? "" : line.substr(a);
        } else {
            logical = line;
            logicalStart = number;
        }
        if (!logical.empty() && logical.back() == '\\' && ContinuesData(logical)) {
            logical.pop_back();
            continue;
        }
        lines.emplace_back(logicalStart, logical);
        logical.clear();
    }
    if (number == 0) return "line 1: not a registry export (the file is empty)";
    if (!logical.empty()) return "line " + std::to_string(logicalStart) + ": a value's data goes on past the end of the file";
    Key* cur = nullptr;
    for (const auto& [at, l] : lines) {
        auto damaged = [&, at = at](const std::string& what) {
            g_tree.subkeys.clear();
            return "line " + std::to_string(at) + ": " + what;
        };
        if (l.empty() || l[0] == ';') continue;
        if (l[0] == '[') {
            std::u16string path;
            if (l.size() > 1 && l[1] == '"') {
                size_t i = 1;
                path = Unescape(l, i);
                if (i > l.size() || l.compare(i, std::string::npos, "]") != 0)
                    return damaged("a key's name in quotes is not closed by \"\\\"]\"");
            } else {
                if (l.size() < 2 || l.back() != ']') return damaged("a key's name is not closed by \"]\"");
                path = Widen(l.substr(1, l.size() - 2));
            }
            const std::vector<std::u16string> parts = SplitPath(path);
            bool rooted = false;
            for (auto& r : kRoots) rooted = rooted || (!parts.empty() && EqualsNoCase(parts[0], r.name));
            if (!rooted)
                return damaged("a key outside HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE and HKEY_USERS");
            // Every key must open by the name it is listed under.
            for (auto& part : parts)
                if (part.find(u'\0') != std::u16string::npos)
                    return damaged("a key's name holds a NUL character (no call opens a key by such a name)");
            if (parts.size() > 1 && EqualsNoCase(parts[0], u"HKEY_CLASSES_ROOT"))
                return damaged("a key below HKEY_CLASSES_ROOT, which only shows the keys of "
                               "HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes and HKEY_CURRENT_USER\\Software\\Classes "
                               "(no call opens it by that name)");
            cur = &g_tree;
            for (auto& part : parts) cur = Child(cur, part, true);
            continue;
        }
        if (l[0] != '@' && l[0] != '"') return damaged("neither a key nor a value");
        if (!cur) return damaged("a value before the first key");
        size_t i = 0;
        std::u16string name;
        if (l[0] == '@') {
            i = 1;
        } else {
            name = Unescape(l, i);
            if (i > l.size()) return damaged("a value's name is not closed by a quote");
            if (name.find(u'\0') != std::u16string::npos)
                return damaged("a value's name holds a NUL character (no call reads a value by such a name)");
        }
        if (i >= l.size() || l[i] != '=') return damaged("a value's name is not followed by \"=\"");
        ++i;
        Value v;
        v.name = name;
        if (i < l.size() && l[i] == '"') {
            std::u16string s = Unescape(l, i);
            if (i > l.size()) return damaged("a text value is not closed by a quote");
            if (i != l.size()) return damaged("more after a text value's closing quote");
            v.type = REG_SZ;
            v.data.resize((s.size() + 1) * 2);
            std::memcpy(v.data.data(), s.c_str(), v.data.size());
        } else if (l.compare(i, 6, "dword:") == 0) {
            const std::string digits = l.substr(i + 6);
            if (digits.size() != 8 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                return damaged("a dword value that is not eight hexadecimal digits");
            v.type = REG_DWORD;
            DWORD d = static_cast<DWORD>(std::strtoul(digits.c_str(), nullptr, 16));
            v.data.resize(4);
            std::memcpy(v.data.data(), &d, 4);
        } else if (l.compare(i, 4, "hex:") == 0 || l.compare(i, 4, "hex(") == 0) {
            size_t start = i + 4;
            v.type = REG_BINARY;
            if (l[i + 3] == '(') {
                const size_t close = l.find("):", i);
                const std::string type = close == std::string::npos ? "" : l.substr(i + 4, close - i - 4);
                if (type.empty() || type.size() > 8 || type.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                    return damaged("a value's type is not a hexadecimal number in \"hex(...):\"");
                v.type = static_cast<DWORD>(std::strtoul(type.c_str(), nullptr, 16));
                start = close + 2;
            }
            const std::string list = l.substr(start);
            if (!IsHexList(list)) return damaged("a value's data is not bytes in hexadecimal separated by commas");
            v.data = ParseHex(list);
        } else {
            return damaged("a value's data is none of \"text\", dword:, hex: and hex(type):");
        }
        if (Value* old = cur->FindValue(v.name)) *old = v;
        else cur->values.push_back(v);
    }
    return "";
}

// Why a file of this kind cannot be the registry ("" for a regular file).
std::string NotARegularFile(mode_t mode) {
    if (S_ISREG(mode)) return "";
    if (S_ISDIR(mode)) return std::strerror(EISDIR);
    if (S_ISFIFO(mode)) return "not a regular file (a named pipe)";
    if (S_ISSOCK(mode)) return "not a regular file (a socket)";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "not a regular file (a device)";
    return "not a regular file";
}

// Re-reads the file when it is missing from memory or another process
// changed it.  A file that is not a registry export, or that cannot be read,
// leaves the registry unusable (the error every call then returns) until the
// file changes; it is never written over.  The file is made with the machine
// (Internal_MakeRegistry): a machine without it lost its registry, which is
// refused as well, never made anew in its place; and anything but a regular
// file is refused without being waited on (a named pipe is never opened to
// read).
LONG Refresh() {
    std::string path = FilePath();
    struct stat st {};
    const bool have = ::stat(path.c_str(), &st) == 0;
    const int statError = errno;
    if (g_loaded && g_loadedFrom == path && have && st.st_ino == g_loadedIno && st.st_size == g_loadedSize &&
        st.st_mtim.tv_sec == g_loadedTime.tv_sec && st.st_mtim.tv_nsec == g_loadedTime.tv_nsec)
        return g_problemError;
    g_loaded = true;
    g_loadedFrom = path;
    g_problem.clear();
    g_problemError = ERROR_SUCCESS;
    auto refuse = [&](const std::string& why, LONG error) {
        HoldLoaded(-1);
        g_tree.subkeys.clear();
        g_problem = path + ": " + why;
        g_problemError = error;
        g_loaded = false;  // looked at again on the next call
        return error;
    };
    if (!have && statError == ENOENT)
        return refuse("the file is missing (a machine's registry is made with the machine, never anew)", ERROR_BADDB);
    if (!have) return refuse(std::strerror(statError), ERROR_REGISTRY_IO_FAILED);
    if (std::string odd = NotARegularFile(st.st_mode); !odd.empty()) return refuse(odd, ERROR_REGISTRY_IO_FAILED);
    // The bytes read and the file they were read from are one: the file
    // open is the one looked at, and it is still a regular file (one put in
    // its place between the look and the open is not waited on).
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return refuse(std::strerror(errno), ERROR_REGISTRY_IO_FAILED);
    if (::fstat(fd, &st) != 0 || !NotARegularFile(st.st_mode).empty()) {
        const std::string why = NotARegularFile(st.st_mode);
        ::close(fd);
        return refuse(why.empty() ? std::strerror(errno) : why, ERROR_REGISTRY_IO_FAILED);
    }
    const bool read = HostFile_ReadFrom(fd, text);
    const int readError = errno;
    HoldLoaded(fd);
    if (!read) {
        g_tree.subkeys.clear();
        g_problem = path + ": " + std::strerror(readError);
        g_problemError = ERROR_REGISTRY_IO_FAILED;
        return g_problemError;
    }
    if (std::string damage = Import(text); !damage.empty()) {
        g_problem = path + ": " + damage;
        g_problemError = ERROR_BADDB;
    }
    return g_problemError;
}

Key* Resolve(const std::vector<std::u16string>& path) {
    Key* k = &g_tree;
    for (auto& p : path) {
        k = Child(k, p, false);
        if (!k) return nullptr;
    }
    return k;
}

const char16_t* RootName(HKEY h) {
    for (auto& r : kRoots)
        if (r.h == h) return r.name;
    return nullptr;
}

bool IsAdmin() { return t_systemRights > 0 || (Machine_Settings().isAdmin && Machine_Settings().adminEnabled); }

bool WritableRoot(const std::vector<std::u16string>& path) {
    if (path.empty()) return false;
    const std::u16string& root = path[0];
    if (root == u"HKEY_CURRENT_USER") return true;
    return IsAdmin();
}

constexpr REGSAM kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | 0x00010000 /*DELETE*/ | 0x00040000 | 0x00080000;

// HKEY_CLASSES_ROOT is a view: a key is the user's (HKCU\Software\Classes)
// when the user has it, else the machine's (HKLM\Software\Classes).  The
// stored root of that name stays empty.
std::vector<std::u16string> MapClasses(std::vector<std::u16string> path) {
    if (path.empty() || path[0] != u"HKEY_CLASSES_ROOT") return path;
    std::vector<std::u16string> user{u"HKEY_CURRENT_USER", u"Software", u"Classes"};
    std::vector<std::u16string> machine{u"HKEY_LOCAL_MACHINE", u"SOFTWARE", u"Classes"};
    user.insert(user.end(), path.begin() + 1, path.end());
    machine.insert(machine.end(), path.begin() + 1, path.end());
    if (path.size() > 1 && Resolve(user)) return user;
    if (path.size() == 1 && !Resolve(machine)) return path;  // the empty root itself
    return machine;
}

// Looks an HKEY up: the four roots, or an open key.  Fails with the error to return.
LONG PathOf(HKEY h, std::vector<std::u16string>& path, REGSAM* access) {
    if (const char16_t* root = RootName(h)) {
        path = MapClasses({root});
        if (access) *access = KEY_ALL_ACCESS;
        return ERROR_SUCCESS;
    }
    auto it = g_open.find(h);
    if (it == g_open.end()) return ERROR_INVALID_HANDLE;
    path = it->second.path;
    if (access) *access = it->second.access;
    if (!Resolve(path)) return ERROR_KEY_DELETED;
    return ERROR_SUCCESS;
}

LONG Walk(HKEY h, LPCWSTR sub, std::vector<std::u16string>& path, REGSAM* access) {
    LONG r = PathOf(h, path, access);
    if (r) return r;
    if (sub) {
        // A path below the view's root is mapped as a whole.
        if (h == HKEY_CLASSES_ROOT) path = {u"HKEY_CLASSES_ROOT"};
        for (auto& p : SplitPath(sub)) path.push_back(p);
        path = MapClasses(path);
    }
    return ERROR_SUCCESS;
}

HKEY NewHandle(const std::vector<std::u16string>& path, REGSAM access) {
    HKEY h = reinterpret_cast<HKEY>(g_nextKey);
    g_nextKey += 4;
    g_open[h] = {path, access};
    return h;
}

void SetString(Key* k, const char16_t* name, const std::u16string& value) {
    Value v;
    v.name = name;
    v.type = REG_SZ;
    v.data.resize((value.size() + 1) * 2);
    std::memcpy(v.data.data(), value.c_str(), v.data.size());
    if (Value* old = k->FindValue(name)) *old = v;
    else k->values.push_back(v);
}

Key* Make(const std::u16string& path) {
    Key* k = &g_tree;
    for (auto& p : SplitPath(path)) k = Child(k, p, true);
    return k;
}

void DefaultKeys() {
    for (auto& r : kRoots) Child(&g_tree, r.name, true);
    const std::u16string print = u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print";
    Make(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run");
    Make(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
    // The all-users shell folders, as Explorer keeps them for older programs.
    Key* shell = Make(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders");
    const std::u16string data = KnownFolder_ProgramData(), startMenu = data + u"\\Microsoft\\Windows\\Start Menu";
    SetString(shell, u"Common AppData", data);
    SetString(shell, u"Common Desktop", KnownFolder_Public() + u"\\Desktop");
    SetString(shell, u"Common Documents", KnownFolder_Public() + u"\\Documents");
    SetString(shell, u"Common Programs", KnownFolder_CommonPrograms());
    SetString(shell, u"Common Start Menu", startMenu);
    SetString(shell, u"Common Startup", KnownFolder_CommonPrograms() + u"\\Startup");
    SetString(shell, u"Common Templates", data + u"\\Microsoft\\Windows\\Templates");
    Make(print + u"\\Printers");
    Make(print + u"\\Environments\\Windows x64\\Drivers\\Version-3");
    Make(print + u"\\Environments\\Windows NT x86\\Drivers\\Version-3");
    SetString(Make(print + u"\\Environments\\Windows x64\\Print Processors\\winprint"), u"Driver", u"winprint.dll");
    SetString(Make(print + u"\\Monitors\\Local Port"), u"Driver", u"localspl.dll");
    SetString(Make(print + u"\\Environments\\Windows NT x86\\Print Processors\\winprint"), u"Driver", u"winprint.dll");
    SetString(Make(print + u"\\Monitors\\Standard TCP/IP Port"), u"Driver", u"TCPMON.DLL");
    SetString(Make(print + u"\\Monitors\\USB Monitor"), u"Driver", u"USBMON.DLL");
    SetString(Make(print + u"\\Monitors\\WSD Port"), u"Driver", u"WSDMON.DLL");
    Key* ports = Make(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports");
    for (const char16_t* p : {u"LPT1:", u"COM1:", u"FILE:", u"PORTPROMPT:"}) SetString(ports, p, u"");
    // The profile list: the three service accounts and the machine's user.
    const std::u16string profiles = u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\";
    SetString(Make(profiles + u"S-1-5-18"), u"ProfileImagePath", u"%systemroot%\\system32\\config\\systemprofile");
    SetString(Make(profiles + u"S-1-5-19"), u"ProfileImagePath", u"%systemroot%\\ServiceProfiles\\LocalService");
    SetString(Make(profiles + u"S-1-5-20"), u"ProfileImagePath", u"%systemroot%\\ServiceProfiles\\NetworkService");
    SetString(Make(profiles + u"S-1-5-21-1004336348-1177238915-682003330-1001"), u"ProfileImagePath",
              KnownFolder_UserProfile());
    Make(u"HKEY_CURRENT_USER\\Software");
    Make(u"HKEY_CURRENT_USER\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows");
    Make(u"HKEY_USERS\\.DEFAULT");
}

// The key behind a handle that must have been opened with `need` (and, for a
// change, on a root the caller may change).  The caller holds g_mutex.
LONG KeyFor(HKEY h, REGSAM need, bool change, Key** key) {
    if (LONG damaged = Refresh()) return damaged;
    // An open key's path is looked at where it is kept (no copy of it).
    if (!RootName(h)) {
        const auto it = g_open.find(h);
        if (it == g_open.end()) return ERROR_INVALID_HANDLE;
        Key* k = Resolve(it->second.path);
        if (!k) return ERROR_KEY_DELETED;
        if (!(it->second.access & need) || (change && !WritableRoot(it->second.path))) return ERROR_ACCESS_DENIED;
        *key = k;
        return ERROR_SUCCESS;
    }
    std::vector<std::u16string> path;
    REGSAM access = 0;
    LONG r = PathOf(h, path, &access);
    if (r) return r;
    if (!(access & need) || (change && !WritableRoot(path))) return ERROR_ACCESS_DENIED;
    *key = Resolve(path);
    return ERROR_SUCCESS;
}

LONG CopyName(const std::u16string& name, LPWSTR out, LPDWORD cch) {
    if (!cch) return ERROR_INVALID_PARAMETER;
    if (!out || *cch <= name.size()) {
        if (out && *cch) out[0] = 0;
        return ERROR_MORE_DATA;
    }
    std::memcpy(out, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
    *cch = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

}  // namespace

void Internal_ResetRegistry() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_failures.clear();
    g_loaded = false;
    HoldLoaded(-1);
    g_problem.clear();
    g_problemError = ERROR_SUCCESS;
    g_open.clear();
    g_tree.subkeys.clear();
}

bool Internal_MakeRegistry() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Internal_ResetRegistry();
    DefaultKeys();
    g_loaded = true;
    g_loadedFrom = FilePath();
    if (Save()) return true;
    Internal_ResetRegistry();
    return false;
}

SystemRights::SystemRights() { ++t_systemRights; }
SystemRights::~SystemRights() { --t_systemRights; }

std::string Registry_Export() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (Refresh()) return "";
    return ExportAll();
}

std::string Registry_Problem() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Refresh();
    return g_problem;
}

void Registry_Reload() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_loaded = false;
}

void Registry_InjectFailure(RegistryOp op, const std::u16string& keyPath, const std::u16string& valueName, LONG error) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    std::u16string path;
    for (auto& p : SplitPath(keyPath)) path += (path.empty() ? u"" : u"\\") + p;
    g_failures.push_back({op, path, valueName, error});
}

void Registry_ClearFailures() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_failures.clear();
}

RegistryValue Registry_String(const std::u16string& name, const std::u16string& text) {
    const auto* bytes = reinterpret_cast<const BYTE*>(text.c_str());
    return {name, REG_SZ, std::vector<BYTE>(bytes, bytes + (text.size() + 1) * sizeof(char16_t))};
}

RegistryValue Registry_Dword(const std::u16string& name, DWORD value) {
    const auto* bytes = reinterpret_cast<const BYTE*>(&value);
    return {name, REG_DWORD, std::vector<BYTE>(bytes, bytes + sizeof value)};
}

LONG Registry_WriteKey(const std::u16string& key, const std::vector<RegistryValue>& values,
                       const std::vector<std::u16string>& subkeys) {
    return Registry_WriteKeys({{key, values, subkeys}});
}

LONG Registry_WriteKeys(const std::vector<RegistryKeyWrite>& keys) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    MachineLock shared("registry");  // read, change and save as one step among processes
    if (!shared.Held()) return static_cast<LONG>(shared.Error());
    if (LONG damaged = Refresh()) return damaged;
    std::vector<std::vector<std::u16string>> paths;
    for (const RegistryKeyWrite& w : keys) {
        std::vector<std::u16string> path{u"HKEY_LOCAL_MACHINE"};
        for (auto& p : SplitPath(w.key)) path.push_back(p);
        if (!WritableRoot(path)) return ERROR_ACCESS_DENIED;
        if (LONG injected = InjectedFailure(RegistryOp::Create, path)) return injected;
        for (const RegistryValue& v : w.values) {
            if (v.type == REG_DWORD && v.data.size() != 4) return ERROR_INVALID_PARAMETER;
            if (LONG injected = InjectedFailure(RegistryOp::SetValue, path, v.name)) return injected;
        }
        for (const std::u16string& sub : w.subkeys) {
            std::vector<std::u16string> below = path;
            below.push_back(sub);
            if (LONG injected = InjectedFailure(RegistryOp::Create, below)) return injected;
        }
        paths.push_back(std::move(path));
    }
    for (size_t i = 0; i < keys.size(); ++i) {
        Key* k = &g_tree;
        for (const std::u16string& part : paths[i]) k = Child(k, part, true);
        for (const RegistryValue& v : keys[i].values) {
            if (Value* old = k->FindValue(v.name)) old->type = v.type, old->data = v.data;
            else k->values.push_back({v.name, v.type, v.data});
        }
        for (const std::u16string& sub : keys[i].subkeys) Child(k, sub, true);
    }
    // One save for all of it: a refused one takes the whole change back.
    std::vector<Touched> touched;
    for (size_t i = 0; i < keys.size(); ++i) {
        touched.push_back({paths[i], {}});
        for (const RegistryValue& v : keys[i].values) touched.back().values.push_back(v.name);
    }
    return Commit(touched);
}

}  // namespace winsim

using namespace winsim;

extern "C" {

LONG RegOpenKeyExW(HKEY h, LPCWSTR sub, DWORD, REGSAM sam, PHKEY out) {
    if (!out) return ERROR_INVALID_PARAMETER;
    *out = nullptr;
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (LONG damaged = Refresh()) return damaged;
    std::vector<std::u16string> path;
    LONG r = Walk(h, sub, path, nullptr);
    if (r) return r;
    if (LONG injected = InjectedFailure(RegistryOp::Open, path)) return injected;
    if (!Resolve(path)) return ERROR_FILE_NOT_FOUND;
    if (sam & kWriteRights)
        if (LONG injected = InjectedFailure(RegistryOp::OpenWrite, path)) return injected;
    if ((sam & kWriteRights) && !WritableRoot(path)) return ERROR_ACCESS_DENIED;
    *out = NewHandle(path, sam);
    return ERROR_SUCCESS;
}

LONG RegCreateKeyExW(HKEY h, LPCWSTR sub, DWORD, LPWSTR, DWORD, REGSAM sam, LPSECURITY_ATTRIBUTES, PHKEY out,
                     LPDWORD disposition) {
    if (!out) return ERROR_INVALID_PARAMETER;
    *out = nullptr;
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    MachineLock shared("registry");  // read, change and save as one step among processes
    if (!shared.Held()) return static_cast<LONG>(shared.Error());
    if (LONG damaged = Refresh()) return damaged;
    std::vector<std::u16string> base;
    REGSAM parentAccess = 0;
    LONG r = PathOf(h, base, &parentAccess);
    if (r) return r;
    std::vector<std::u16string> path = base;
    if (sub) {
        if (h == HKEY_CLASSES_ROOT) path = {u"HKEY_CLASSES_ROOT"};
        for (auto& p : SplitPath(sub)) path.push_back(p);
        path = MapClasses(path);
    }
    if (LONG injected = InjectedFailure(RegistryOp::Create, path)) return injected;
    bool existed = Resolve(path) != nullptr;
    if (!existed) {
        if (!WritableRoot(path) || !(parentAccess & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
        Key* k = &g_tree;
        for (const std::u16string& part : path) k = Child(k, part, true);
        if (LONG saved = Commit(path)) return saved;
    } else if ((sam & kWriteRights) && !WritableRoot(path)) {
        return ERROR_ACCESS_DENIED;
    }
    if (disposition) *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    *out = NewHandle(path, sam);
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY h) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (RootName(h)) return ERROR_SUCCESS;
    return g_open.erase(h) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegQueryValueExW(HKEY h, LPCWSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD cb) {
    if (data && !cb) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Key* k = nullptr;
    if (LONG r = KeyFor(h, KEY_QUERY_VALUE, false, &k)) return r;
    Value* v = k->FindValue(name ? name : u"");
    if (!v) return ERROR_FILE_NOT_FOUND;
    if (type) *type = v->type;
    DWORD size = static_cast<DWORD>(v->data.size());
    if (!cb) return ERROR_SUCCESS;
    if (data && *cb < size) {
        *cb = size;
        return ERROR_MORE_DATA;
    }
    if (data && size) std::memcpy(data, v->data.data(), size);
    *cb = size;
    return ERROR_SUCCESS;
}

LONG RegSetValueExW(HKEY h, LPCWSTR name, DWORD, DWORD type, const BYTE* data, DWORD cb) {
    if (!data && cb) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    MachineLock shared("registry");  // read, change and save as one step among processes
    if (!shared.Held()) return static_cast<LONG>(shared.Error());
    Key* k = nullptr;
    if (LONG r = KeyFor(h, KEY_SET_VALUE, true, &k)) return r;
    if (type == REG_DWORD && cb != 4) return ERROR_INVALID_PARAMETER;
    {
        std::vector<std::u16string> path;
        PathOf(h, path, nullptr);
        if (LONG injected = InjectedFailure(RegistryOp::SetValue, path, name ? name : u"")) return injected;
    }
    Value v;
    v.name = name ? name : u"";
    v.type = type;
    v.data.assign(data, data + cb);
    if (Value* old = k->FindValue(v.name)) old->type = type, old->data = v.data;
    else k->values.push_back(v);
    std::vector<std::u16string> path;
    PathOf(h, path, nullptr);
    const LONG committed = Commit(path, v.name);
    if (committed == ERROR_SUCCESS) winsim::KillAfterCall("RegSetValueExW", v.name.c_str());
    return committed;
}

LONG RegDeleteValueW(HKEY h, LPCWSTR name) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    MachineLock shared("registry");  // read, change and save as one step among processes
    if (!shared.Held()) return static_cast<LONG>(shared.Error());
    Key* k = nullptr;
    if (LONG r = KeyFor(h, KEY_SET_VALUE, true, &k)) return r;
    std::u16string n = name ? name : u"";
    for (auto it = k->values.begin(); it != k->values.end(); ++it) {
        if (EqualsNoCase(it->name, n)) {
            k->values.erase(it);
            std::vector<std::u16string> path;
            PathOf(h, path, nullptr);
            return Commit(path, n);
        }
    }
    return ERROR_FILE_NOT_FOUND;
}

static LONG DeleteKeyImpl(HKEY h, LPCWSTR sub, bool tree) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    MachineLock shared("registry");  // read, change and save as one step among processes
    if (!shared.Held()) return static_cast<LONG>(shared.Error());
    if (LONG damaged = Refresh()) return damaged;
    std::vector<std::u16string> path;
    LONG r = Walk(h, sub, path, nullptr);
    if (r) return r;
    Key* k = Resolve(path);
    if (!k) return ERROR_FILE_NOT_FOUND;
    if (!WritableRoot(path)) return ERROR_ACCESS_DENIED;
    if (LONG injected = InjectedFailure(RegistryOp::Delete, path)) return injected;
    if (tree && (!sub || !*sub)) {
        // Only the contents of the key itself.
        k->subkeys.clear();
        k->values.clear();
        return Commit(path);
    }
    if (path.size() < 2) return ERROR_ACCESS_DENIED;  // a root
    if (!tree && !k->subkeys.empty()) return ERROR_ACCESS_DENIED;
    std::vector<std::u16string> parentPath(path.begin(), path.end() - 1);
    Resolve(parentPath)->subkeys.erase(ToUpper(path.back()));
    return Commit(path);
}

LONG RegDeleteKeyW(HKEY h, LPCWSTR sub) {
    if (!sub) return ERROR_INVALID_PARAMETER;
    return DeleteKeyImpl(h, sub, false);
}
LONG RegDeleteKeyExW(HKEY h, LPCWSTR sub, REGSAM, DWORD) { return RegDeleteKeyW(h, sub); }
LONG RegDeleteTreeW(HKEY h, LPCWSTR sub) { return DeleteKeyImpl(h, sub, true); }

LONG RegEnumKeyExW(HKEY h, DWORD index, LPWSTR name, LPDWORD cch, LPDWORD, LPWSTR, LPDWORD, PFILETIME) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Key* k = nullptr;
    if (LONG r = KeyFor(h, KEY_ENUMERATE_SUB_KEYS, false, &k)) return r;
    if (index >= k->subkeys.size()) return ERROR_NO_MORE_ITEMS;
    auto it = k->subkeys.begin();
    std::advance(it, index);
    return CopyName(it->second->name, name, cch);
}

LONG RegEnumKeyW(HKEY h, DWORD index, LPWSTR name, DWORD cch) {
    if (!name) return ERROR_INVALID_PARAMETER;
    DWORD n = cch;
    return RegEnumKeyExW(h, index, name, &n, nullptr, nullptr, nullptr, nullptr);
}

LONG RegEnumValueW(HKEY h, DWORD index, LPWSTR name, LPDWORD cchName, LPDWORD, LPDWORD type, LPBYTE data,
                   LPDWORD cb) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Key* k = nullptr;
    if (LONG r = KeyFor(h, KEY_QUERY_VALUE, false, &k)) return r;
    if (index >= k->values.size()) return ERROR_NO_MORE_ITEMS;
    const Value& v = k->values[index];
    LONG nr = CopyName(v.name, name, cchName);
    if (nr) return nr;
    if (type) *type = v.type;
    if (cb) {
        DWORD size = static_cast<DWORD>(v.data.size());
        if (data && *cb < size) {
            *cb = size;
            return ERROR_MORE_DATA;
        }
        if (data && size) std::memcpy(data, v.data.data(), size);
        *cb = size;
    }
    return ERROR_SUCCESS;
}

LONG RegQueryInfoKeyW(HKEY h, LPWSTR cls, LPDWORD cchCls, LPDWORD, LPDWORD subKeys, LPDWORD maxSubLen, LPDWORD maxClsLen,
                      LPDWORD values, LPDWORD maxValueNameLen, LPDWORD maxValueLen, LPDWORD secLen, PFILETIME) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (LONG damaged = Refresh()) return damaged;
    std::vector<std::u16string> path;
    LONG r = PathOf(h, path, nullptr);
    if (r) return r;
    Key* k = Resolve(path);
    if (cls && cchCls && *cchCls) cls[0] = 0;
    if (cchCls) *cchCls = 0;
    if (subKeys) *subKeys = static_cast<DWORD>(k->subkeys.size());
    if (values) *values = static_cast<DWORD>(k->values.size());
    DWORD ms = 0, mv = 0, md = 0;
    for (auto& [u, s] : k->subkeys) ms = std::max<DWORD>(ms, static_cast<DWORD>(s->name.size()));
    for (auto& v : k->values) {
        mv = std::max<DWORD>(mv, static_cast<DWORD>(v.name.size()));
        md = std::max<DWORD>(md, static_cast<DWORD>(v.data.size()));
    }
    if (maxSubLen) *maxSubLen = ms;
    if (maxClsLen) *maxClsLen = 0;
    if (maxValueNameLen) *maxValueNameLen = mv;
    if (maxValueLen) *maxValueLen = md;
    if (secLen) *secLen = 0;
    return ERROR_SUCCESS;
}

}  // extern "C"
