/*
 * Holds SetupCFG.xml as one pugixml document and answers queries on it. Each query narrows its
 * wide path and key to UTF-8, refuses an empty document, and runs an XPath or a step-by-step path.
 * It then copies attribute values and node texts into fixed wide buffers through CopyValue. A
 * failed load leaves the document empty, so later queries return false. JoinConfigPath checks each
 * step of a configuration text in RefusalOf before appending it to a base folder.
 */
#include "Install/common/SetupConfig.h"

#include <cstring>

#include "Install/common/BuildVariant.h"
#include "Install/common/SystemChecks.h"

WCHAR g_szHeadline[1024];
WCHAR g_szMultiFuncType[256];

namespace {

// Copies a UTF-8 value into a wide field of cap characters (terminator
// included), never splitting a surrogate pair.
void CopyValue(const char* utf8, WCHAR* out, size_t cap) {
    if (cap == 0) return;
    std::u16string w = winsim::Widen(utf8 ? utf8 : "");
    size_t n = w.size();
    if (n > cap - 1) {
        n = cap - 1;
        // With cap 4, a five-unit string keeps 3 units. When the third unit is a high surrogate
        // (0xD800 to 0xDBFF), its low half would be cut off, so only 2 are kept.
        if (n > 0 && w[n - 1] >= 0xD800 && w[n - 1] <= 0xDBFF) --n;
    }
    std::memcpy(out, w.data(), n * sizeof(WCHAR));
    out[n] = 0;
}

ConfigEntry MakeEntry(const char* attr, const char* text) {
    ConfigEntry e;
    CopyValue(attr, e.szAttr, 1024);
    CopyValue(text, e.szText, 1024);
    return e;
}

std::string NarrowArg(const WCHAR* s) { return s ? winsim::Narrow(s) : std::string(); }

// Common guard: the document holds an element and the path is not just the
// document element's own name.
bool Queryable(const std::string& path) {
    // A document with no element (nothing loaded, or a failed load) makes every query return
    // false. A path that is only the root's name, with no leading slash, is refused too.
    pugi::xml_node root = g_setupCfgDoc.document_element();
    if (!root) return false;
    return path != root.name();
}

// Runs an XPath on the document node; false on a malformed expression.
bool Select(const std::string& path, pugi::xpath_node_set& out) {
    try {
        out = g_setupCfgDoc.select_nodes(path.c_str());
        return true;
    } catch (const pugi::xpath_exception&) {
        return false;
    }
}

const char* AttrValue(pugi::xml_node n, const char* attrName) {
    if (!attrName || !*attrName) return "";
    return n.attribute(attrName).value();
}

}  // namespace

bool LoadSetupConfigFrom(const std::u16string& winPath) {
    // Resetting first means that after any failure the document is empty, so later queries return
    // false instead of reading an older file.
    g_setupCfgDoc.reset();
    std::string host;
    DWORD err = 0;
    if (!winsim::MapPath(winPath, host, &err)) return false;
    pugi::xml_parse_result r = g_setupCfgDoc.load_file(host.c_str(), pugi::parse_default, pugi::encoding_auto);
    if (!r) {
        g_setupCfgDoc.reset();
        return false;
    }
    return true;
}

bool TryLoadSetupConfig() {
    WCHAR name[1024] = {};
    DWORD n = GetModuleFileNameW(nullptr, name, 1024);
    // A failed call (0) or a name that filled the buffer (1024) leaves only "SetupCFG.xml". For
    // example, C:\Pkg\setup.exe becomes C:\Pkg\SetupCFG.xml.
    std::u16string path(name, n < 1024 ? n : 0);
    size_t slash = path.rfind(u'\\');
    path = slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
    path += u"SetupCFG.xml";
    return LoadSetupConfigFrom(path);
}

void LoadSetupConfig() {
    if (!TryLoadSetupConfig()) {
        OutputDebugStringW(u"XMLload fail");
        ExitProcess(1);
    }
}

bool GetConfigNodeList(const WCHAR* path, const char* attrName, std::vector<ConfigEntry>& entries) {
    std::string p = NarrowArg(path);
    if (!Queryable(p)) return false;
    pugi::xpath_node_set set;
    if (!Select(p, set)) return false;
    entries.clear();
    for (const pugi::xpath_node& xn : set) {
        pugi::xml_node n = xn.node();
        entries.push_back(MakeEntry(AttrValue(n, attrName), n.text().get()));
    }
    return true;
}

bool GetConfigPathList(const WCHAR* path, const char* attrName, std::vector<ConfigEntry>& entries) {
    std::string p = NarrowArg(path);
    if (!Queryable(p)) return false;
    entries.clear();
    pugi::xml_node first = g_setupCfgDoc.first_element_by_path(p.c_str(), '/');
    // A path that finds nothing, or finds something other than an element, is a valid empty
    // result: the call returns true with entries cleared.
    if (!first || first.type() != pugi::node_element) return true;
    for (pugi::xml_node n = first; n; n = n.next_sibling(first.name()))
        entries.push_back(MakeEntry(AttrValue(n, attrName), n.text().get()));
    return true;
}

bool GetConfigNodesWithAttr(const WCHAR* path, const WCHAR* key, std::vector<ConfigEntry>& entries) {
    std::string p = NarrowArg(path);
    std::string k = NarrowArg(key);
    if (!Queryable(p)) return false;
    pugi::xpath_node_set set;
    if (!Select(p, set)) return false;
    entries.clear();
    for (const pugi::xpath_node& xn : set) {
        pugi::xml_node n = xn.node();
        // Each attribute whose value equals the key adds an entry, so a node with two such
        // attributes gives two entries, and szAttr then holds the key itself.
        for (pugi::xml_attribute a : n.attributes())
            if (k == a.value()) entries.push_back(MakeEntry(a.value(), n.text().get()));
    }
    return true;
}

bool GetConfigTextByAttr(const WCHAR* path, const WCHAR* key, WCHAR* text, size_t cap) {
    std::string p = NarrowArg(path);
    std::string k = NarrowArg(key);
    if (!Queryable(p)) return false;
    pugi::xpath_node_set set;
    if (!Select(p, set)) return false;
    // The first node in the set that has any attribute valued key wins. Text is written only then,
    // so a miss leaves the caller's buffer untouched.
    for (const pugi::xpath_node& xn : set) {
        pugi::xml_node n = xn.node();
        for (pugi::xml_attribute a : n.attributes()) {
            if (k == a.value()) {
                if (text) CopyValue(n.text().get(), text, cap);
                return true;
            }
        }
    }
    return false;
}

bool GetConfigText(const WCHAR* path, WCHAR* text, size_t cap) {
    std::string p = NarrowArg(path);
    if (!Queryable(p)) return false;
    pugi::xpath_node node;
    try {
        node = g_setupCfgDoc.select_node(p.c_str());
    } catch (const pugi::xpath_exception&) {
        return false;
    }
    // A path that selects nothing yields a null node whose text is empty. The buffer is then
    // emptied and the call still returns true.
    if (text) CopyValue(node.node().text().get(), text, cap);
    return true;
}

void LoadHeadlineText() {
    WCHAR buf[1024] = {};
    GetConfigText(u"/SERTUP_INFO/Headingline/Content", buf, 1024);
    wcsncpy_s16(g_szHeadline, 1024, buf, 1023);
}

void LoadMultiFuncType() {
    WCHAR buf[256] = {};
    GetConfigText(u"/SERTUP_INFO/MultiFunc/Type", buf, 256);
    wcsncpy_s16(g_szMultiFuncType, 256, buf, 255);
}

const WCHAR* GetCopyFilesStyleNode() {
    UINT id = 0;
    // id starts at 0, which is not among the listed ids, so an id left unset selects "/W7STYLE".
    GetOsVersionId(&id);
    switch (id) {
        case 7: case 8: case 12: case 14: return u"/XPSTYLE";
        default: return u"/W7STYLE";
    }
}

std::u16string GetProgramFolder() {
    WCHAR name[1024] = {};
    DWORD n = GetModuleFileNameW(nullptr, name, 1024);
    if (n == 0 || n >= 1024) return {};
    std::u16string path(name, n);
    size_t slash = path.rfind(u'\\');
    return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
}

std::u16string GetLanguageDllPath(const WCHAR* languageKey) {
    WCHAR buf[1024] = {};
    GetConfigTextByAttr(u"/SERTUP_INFO/DLL_SETUP/source_dll", languageKey, buf, 1024);
    std::u16string rel = ReplaceSystemBit(buf);
    WCHAR name[260] = {};
    DWORD n = GetModuleFileNameW(nullptr, name, 260);
    if (n == 0 || n >= 260) return {};
    std::u16string folder(name, n);
    size_t slash = folder.rfind(u'\\');
    if (slash == std::u16string::npos) return {};
    folder.resize(slash + 1);
    std::u16string out;
    if (!JoinConfigPath(folder, rel, out, 1024)) return {};
    return out;
}

namespace {
bool IsSep(WCHAR c) { return c == u'\\' || c == u'/'; }

// Why a configuration text may not be joined to a folder ("" when it may),
// and the text as the file layer will use it: each step without its trailing
// dots and spaces (Windows drops them), separators as they stand.
const char* RefusalOf(std::u16string_view text, std::u16string& normal) {
    normal.clear();
    // These checks run on the whole text before the steps. A leading pair of separators starts a
    // network path, and refusing any colon covers drive letters and stream names alike.
    if (text.size() >= 2 && IsSep(text[0]) && IsSep(text[1])) return "UNC start";
    if (text.find(u':') != std::u16string_view::npos) return "drive or colon";
    size_t start = 0;
    // Running until start equals the size also visits the empty step after a trailing separator.
    // For example, "a\b\" gives the steps a, b and an empty one, and normal keeps the final
    // separator.
    while (start <= text.size()) {
        size_t end = start;
        while (end < text.size() && !IsSep(text[end])) ++end;
        std::u16string_view step = text.substr(start, end - start);
        for (WCHAR c : step)
            if (c < 0x20 || std::u16string_view(u"*?\"<>|").find(c) != std::u16string_view::npos)
                return "wildcard or control character";
        // ".", "..", ". ." and "... " name no folder of their own: they stay
        // or climb.  "3." is the step "3".
        size_t keep = step.size();
        while (keep > 0 && (step[keep - 1] == u'.' || step[keep - 1] == u' ')) --keep;
        // An empty step from a doubled or trailing separator passes, because only a non-empty step
        // trimmed to nothing is refused: one holding a dot is a dot step, and "  " is a blank
        // step.
        if (!step.empty() && keep == 0) return step.find(u'.') == std::u16string_view::npos ? "blank step" : "dot step";
        normal.append(step.substr(0, keep));
        if (end < text.size()) normal += text[end];
        start = end + 1;
    }
    return "";
}
}  // namespace

std::u16string CollapseSeparators(std::u16string_view path) {
    std::u16string out;
    // A leading pair of backslashes is kept whole, and each later backslash that follows a
    // backslash is dropped, so C:\a\\b gives C:\a\b. Forward slashes are left as they are.
    const size_t keep = path.substr(0, 2) == u"\\\\" ? 2 : 0;
    out.append(path.substr(0, keep));
    for (size_t i = keep; i < path.size(); ++i)
        if (!(path[i] == u'\\' && !out.empty() && out.back() == u'\\' && out.size() > keep)) out += path[i];
    return out;
}

bool JoinConfigPath(std::u16string_view base, std::u16string_view text, std::u16string& out, size_t cap) {
    std::u16string normal;
    const char* why = RefusalOf(text, normal);
    if (*why) {
        OutputDebugStringW(winsim::Widen(std::string("config path refused (") + why + "): " + winsim::Narrow(text)).c_str());
        return false;
    }
    std::u16string joined(base);
    bool baseSep = !base.empty() && IsSep(base.back());
    bool textSep = !normal.empty() && IsSep(normal.front());
    bool baseDrive = !base.empty() && base.back() == u':';
    if (!normal.empty() && !base.empty() && !baseSep && !textSep) joined += u'\\';
    else if (baseDrive && !textSep) joined += u'\\';
    joined.append(normal);
    if (cap == 0 || joined.size() > cap - 1) {
        OutputDebugStringW(winsim::Widen("config path refused (too long): " + winsim::Narrow(joined)).c_str());
        return false;
    }
    out = std::move(joined);
    return true;
}

bool JoinConfigPath(std::u16string_view base, std::u16string_view text, WCHAR* out, size_t cap) {
    std::u16string s;
    if (!out || !JoinConfigPath(base, text, s, cap)) return false;
    std::memcpy(out, s.c_str(), (s.size() + 1) * sizeof(WCHAR));
    return true;
}
