#include "inf.h"

#include <algorithm>

#include "../base/text.h"
#include "../files/readall.h"
#include "../machine/machine.h"

namespace winsim {
namespace {

std::u16string Lower(std::u16string_view s) {
    std::u16string out(s);
    for (char16_t& c : out) c = towlower16(c);
    return out;
}

std::u16string Trim(std::u16string_view s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == u' ' || s[a] == u'\t')) ++a;
    while (b > a && (s[b - 1] == u' ' || s[b - 1] == u'\t' || s[b - 1] == u'\r')) --b;
    return std::u16string(s.substr(a, b - a));
}

std::u16string Decode(const std::string& bytes) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
        std::u16string out;
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            out += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
        return out;
    }
    size_t skip = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    return Widen(bytes.substr(skip));
}

// Splits one logical line into its key and fields: quotes keep commas,
// "=" and ";" (a doubled quote is one quote); ";" outside quotes ends the line.
InfLine SplitLine(std::u16string_view line) {
    InfLine out;
    std::vector<std::u16string> parts;
    std::u16string field;
    bool quoted = false, sawKey = false, anyQuote = false;
    auto finish = [&](std::vector<std::u16string>& into) {
        into.push_back(anyQuote ? field : Trim(field));
        field.clear();
        anyQuote = false;
    };
    for (size_t i = 0; i < line.size(); ++i) {
        const char16_t c = line[i];
        if (quoted) {
            if (c == u'"' && i + 1 < line.size() && line[i + 1] == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
            continue;
        }
        if (c == u'"') {
            if (!anyQuote) field = Trim(field);
            quoted = anyQuote = true;
        } else if (c == u';') {
            break;
        } else if (c == u'=' && !sawKey) {
            sawKey = true;
            out.key = Trim(field);
            field.clear();
            anyQuote = false;
        } else if (c == u',') {
            finish(parts);
        } else if (!(anyQuote && (c == u' ' || c == u'\t'))) {
            field += c;
        }
    }
    finish(parts);
    out.fields = std::move(parts);
    if (out.fields.size() == 1 && out.fields[0].empty() && !sawKey) out.fields.clear();
    return out;
}

// Replaces every %key% with its [Strings] text ("%%" is one "%").
std::u16string Substitute(const std::u16string& text, const std::map<std::u16string, std::u16string>& strings) {
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const size_t end = text[i] == u'%' ? text.find(u'%', i + 1) : std::u16string::npos;
        if (end == std::u16string::npos) {
            out += text[i];
            continue;
        }
        const std::u16string key = Lower(text.substr(i + 1, end - i - 1));
        auto it = strings.find(key);
        out += key.empty() ? u"%" : it != strings.end() ? it->second : text.substr(i, end - i + 1);
        i = end;
    }
    return out;
}

}  // namespace

const std::vector<InfLine>* InfFile::Section(std::u16string_view name) const {
    auto it = sections.find(Lower(name));
    return it == sections.end() ? nullptr : &it->second;
}

std::u16string InfFile::Value(std::u16string_view section, std::u16string_view key) const {
    if (const auto* lines = Section(section))
        for (const InfLine& l : *lines)
            if (EqualsNoCase(l.key, key) && !l.fields.empty()) return l.fields[0];
    return u"";
}

bool Inf_Parse(const std::string& bytes, InfFile& out) {
    out.sections.clear();
    const std::u16string text = Decode(bytes);
    std::vector<std::pair<std::u16string, std::u16string>> raw;  // section, logical line
    std::u16string section, pending;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(u'\n', start);
        if (end == std::u16string::npos) end = text.size();
        // A NUL ends the text of its line (no field can hold one); the
        // lines after it read as usual.
        std::u16string_view whole = std::u16string_view(text).substr(start, end - start);
        whole = whole.substr(0, whole.find(u'\0'));
        std::u16string line = Trim(whole);
        start = end + 1;
        if (!line.empty() && line.back() == u'\\' && line.find(u';') == std::u16string::npos) {
            pending += line.substr(0, line.size() - 1);
            if (start <= text.size()) continue;
            line.clear();
        }
        line = pending + line;
        pending.clear();
        if (line.empty() || line[0] == u';') continue;
        if (line[0] == u'[') {
            const size_t close = line.find(u']');
            if (close == std::u16string::npos) return false;
            section = Lower(Trim(std::u16string_view(line).substr(1, close - 1)));
            out.sections[section];
            continue;
        }
        if (section.empty()) return false;  // a line outside every section
        raw.emplace_back(section, line);
    }
    std::map<std::u16string, std::u16string> strings;
    for (const auto& [sec, line] : raw) {
        if (sec != u"strings") continue;
        InfLine l = SplitLine(line);
        if (!l.key.empty() && !l.fields.empty()) strings[Lower(l.key)] = l.fields[0];
    }
    for (const auto& [sec, line] : raw) {
        InfLine l = SplitLine(line);
        l.key = Substitute(l.key, strings);
        for (std::u16string& f : l.fields) f = Substitute(f, strings);
        out.sections[sec].push_back(std::move(l));
    }
    return true;
}

bool Inf_Load(const std::u16string& winPath, InfFile& out) {
    std::string bytes;
    if (!Files_ReadAll(winPath, bytes)) return false;
    return Inf_Parse(bytes, out);
}

namespace {

// How well a [Manufacturer] decoration (NT[arch][.major[.minor[.productType
// [.suiteMask[.build]]]]]) fits the machine: -1 when it does not apply, else
// larger for a closer fit (an architecture named over plain "NT", then the
// higher version it asks for).
long long DecorationFit(const std::u16string& decoration, const std::u16string& arch) {
    std::vector<std::u16string> parts;
    for (size_t i = 0;;) {
        const size_t dot = decoration.find(u'.', i);
        parts.push_back(decoration.substr(i, dot == std::u16string::npos ? std::u16string::npos : dot - i));
        if (dot == std::u16string::npos) break;
        i = dot + 1;
    }
    if (parts[0].rfind(u"nt", 0) != 0) return -1;
    const std::u16string platform = parts[0].substr(2);
    if (!platform.empty() && platform != arch) return -1;
    // A field: empty is "any"; digits (0x for hex); anything else never fits.
    auto number = [&](size_t k, unsigned long long& v) {
        v = 0;
        if (k >= parts.size() || parts[k].empty()) return true;
        const std::u16string& f = parts[k];
        const bool hex = f.size() > 2 && f[0] == u'0' && f[1] == u'x';
        if (f.size() > (hex ? 10u : 9u)) return false;
        for (size_t i = hex ? 2 : 0; i < f.size(); ++i) {
            const char16_t c = f[i];
            const int d = c >= u'0' && c <= u'9' ? c - u'0' : hex && c >= u'a' && c <= u'f' ? c - u'a' + 10 : -1;
            if (d < 0) return false;
            v = v * (hex ? 16 : 10) + static_cast<unsigned>(d);
        }
        return true;
    };
    unsigned long long major, minor, product, suite, build;
    if (!number(1, major) || !number(2, minor) || !number(3, product) || !number(4, suite) || !number(5, build))
        return -1;
    const MachineSettings& os = Machine_Settings();
    if (major > os.osMajor || (major == os.osMajor && minor > os.osMinor)) return -1;
    if (product && product != os.productType) return -1;
    if (build && build > os.osBuild) return -1;
    return (platform.empty() ? 0 : 1ll << 60) + static_cast<long long>(major << 40 | minor << 24 | build);
}

}  // namespace

std::vector<InfModel> Inf_Models(const InfFile& inf, const std::u16string& environment) {
    const std::u16string arch = EqualsNoCase(environment, u"Windows NT x86") ? u"x86" : u"amd64";
    std::vector<InfModel> models;
    const auto* manufacturers = inf.Section(u"Manufacturer");
    if (!manufacturers) return models;
    for (const InfLine& m : *manufacturers) {
        if (m.fields.empty() || m.fields[0].empty()) continue;
        const std::u16string base = m.fields[0];
        // The models section of the decoration that fits best, else the plain one.
        std::u16string section = base;
        long long best = -1;
        for (size_t i = 1; i < m.fields.size(); ++i) {
            const std::u16string d = Lower(Trim(m.fields[i]));
            const long long fit = d.empty() ? -1 : DecorationFit(d, arch);
            if (fit > best) {
                best = fit;
                section = base + u"." + d;
            }
        }
        const auto* lines = inf.Section(section);
        if (!lines) continue;
        for (const InfLine& l : *lines) {
            if (l.key.empty() || l.fields.empty() || l.fields[0].empty()) continue;
            InfModel model{l.key, l.fields[0], {}};
            // The install section as decorated for the architecture, else for
            // any NT, else plain.
            for (const std::u16string& suffix : {u".nt" + arch, std::u16string(u".nt")})
                if (inf.Section(model.installSection + suffix)) {
                    model.installSection += suffix;
                    break;
                }
            for (size_t i = 1; i < l.fields.size(); ++i)
                if (!l.fields[i].empty()) model.hardwareIds.push_back(l.fields[i]);
            models.push_back(std::move(model));
        }
    }
    return models;
}

InfDriverFiles Inf_DriverFiles(const InfFile& inf, const InfModel& model) {
    InfDriverFiles files;
    const std::u16string data = inf.Value(model.installSection, u"DataSection");
    auto value = [&](const char16_t* key) {
        std::u16string v = inf.Value(model.installSection, key);
        return v.empty() && !data.empty() ? inf.Value(data, key) : v;
    };
    files.driver = value(u"DriverFile");
    files.data = value(u"DataFile");
    files.config = value(u"ConfigFile");
    files.help = value(u"HelpFile");
    files.monitor = value(u"LanguageMonitor");
    auto add = [&](const std::u16string& f) {
        if (f.empty()) return;
        for (const std::u16string& have : files.all)
            if (EqualsNoCase(have, f)) return;
        files.all.push_back(f);
    };
    for (const std::u16string* f : {&files.driver, &files.data, &files.config, &files.help}) add(*f);
    if (const auto* lines = inf.Section(model.installSection)) {
        for (const InfLine& l : *lines) {
            if (!EqualsNoCase(l.key, u"CopyFiles")) continue;
            for (const std::u16string& item : l.fields) {
                if (!item.empty() && item[0] == u'@') {
                    add(item.substr(1));
                } else if (const auto* list = inf.Section(item)) {
                    for (const InfLine& f : *list) add(f.key.empty() && !f.fields.empty() ? f.fields[0] : f.key);
                }
            }
        }
    }
    for (const std::u16string& f : files.all)
        if (f != files.driver && f != files.data && f != files.config && f != files.help) files.dependent.push_back(f);
    return files;
}

std::u16string Inf_SourcePath(const InfFile& inf, const std::u16string& file, const std::u16string& environment) {
    const std::u16string decoration = EqualsNoCase(environment, u"Windows NT x86") ? u".x86" : u".amd64";
    // The line of the decorated section, else of the plain one.
    auto find = [&](const std::u16string& section, const std::u16string& key) -> const InfLine* {
        for (const std::u16string& name : {section + decoration, section})
            if (const auto* lines = inf.Section(name))
                for (const InfLine& l : *lines)
                    if (EqualsNoCase(l.key, key)) return &l;
        return nullptr;
    };
    const InfLine* entry = find(u"SourceDisksFiles", file);
    if (!entry || entry->fields.empty()) return file;
    std::u16string path;
    auto append = [&](std::u16string part) {
        while (!part.empty() && part.front() == u'\\') part.erase(0, 1);
        while (!part.empty() && part.back() == u'\\') part.pop_back();
        if (!part.empty()) path += part + u"\\";
    };
    if (const InfLine* disk = find(u"SourceDisksNames", entry->fields[0]); disk && disk->fields.size() > 3)
        append(disk->fields[3]);
    if (entry->fields.size() > 1) append(entry->fields[1]);
    return path + file;
}

}  // namespace winsim
