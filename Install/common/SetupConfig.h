// SetupCFG.xml: the one configuration document of the setup program and the
// queries every reader goes through.
//
// Paths and keys are wide; they are narrowed to UTF-8 (the document's own
// encoding), so non-ASCII keys match.  Keyed lookups compare the key with the
// value of any attribute of a node, byte for byte, in C++ (a key never becomes
// part of an XPath).  Every conversion is bounded by its destination.
//
// `SetupConfig` holds `SetupCFG.xml` as one pugixml document with the five queries (keys compared
// in C++ as UTF-8, results cut at their destination, path lists keep only same-named siblings) and
// `JoinConfigPath`, the one way a configuration text is joined to a folder (no "..", drive, colon
// or UNC start; never cut).
#pragma once

#include <pugixml.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "platform/win32.h"

// One result of a list query: the requested (or matching) attribute's value
// and the node's text, each NUL-terminated and cut to 1023 characters.
struct ConfigEntry {
    WCHAR szAttr[1024];
    WCHAR szText[1024];
};
static_assert(sizeof(ConfigEntry) == 4096);

extern pugi::xml_document g_setupCfgDoc;
extern WCHAR g_szHeadline[1024];
extern WCHAR g_szMultiFuncType[256];

// Loads SetupCFG.xml from the running program's folder; a missing or
// malformed file traces "XMLload fail" and ends the process with code 1.
void LoadSetupConfig();
// The same, false instead of the end when the file cannot be used.
bool TryLoadSetupConfig();
// Parses one file into g_setupCfgDoc; false when it cannot be read or parsed.
bool LoadSetupConfigFrom(const std::u16string& winPath);

// XPath node list: {attribute named attrName ("" for none), text} per node.
bool GetConfigNodeList(const WCHAR* path, const char* attrName, std::vector<ConfigEntry>& entries);
// First element found step by step along path, then its following siblings
// of the same name.
bool GetConfigPathList(const WCHAR* path, const char* attrName, std::vector<ConfigEntry>& entries);
// XPath node list filtered by attribute value: one entry per matching attribute.
bool GetConfigNodesWithAttr(const WCHAR* path, const WCHAR* key, std::vector<ConfigEntry>& entries);
// Text of the first node carrying key as an attribute value; false (and the
// buffer untouched) when none does.  cap counts characters with the terminator.
bool GetConfigTextByAttr(const WCHAR* path, const WCHAR* key, WCHAR* text, size_t cap);
// Text of the first node the XPath selects (empty when none).
bool GetConfigText(const WCHAR* path, WCHAR* text, size_t cap);

void LoadHeadlineText();
void LoadMultiFuncType();

// "/XPSTYLE" on XP and Server 2003 systems, "/W7STYLE" on every other.
const WCHAR* GetCopyFilesStyleNode();
// Full path of the install-time language library of a language; the program
// folder itself when the language has no entry; "" when the entry is refused
// or the program's name cannot be read.
std::u16string GetLanguageDllPath(const WCHAR* languageKey);

// The running program's folder, ending with a backslash ("" on failure).
std::u16string GetProgramFolder();

// Joins a configuration text to a base folder.  Refuses (traces and returns
// false) a text holding a ".." step, a drive, a colon or a UNC start, and a
// join longer than cap - 1 characters.  A backslash is inserted only when
// neither side has a separator at the join; a base ending in ':' always gets
// one.  Separators both sides bring are kept as they are.
bool JoinConfigPath(std::u16string_view base, std::u16string_view text, WCHAR* out, size_t cap);
// The same into a string; false (out untouched) on refusal.
bool JoinConfigPath(std::u16string_view base, std::u16string_view text, std::u16string& out, size_t cap = 1024);
// The path with each run of separators after its start made one
// (C:\a\\b -> C:\a\b); a leading \\ (UNC) is kept.  For paths built from
// configuration texts that begin or end with a separator.
std::u16string CollapseSeparators(std::u16string_view path);
