// The INF reader of the stand-in's device installation: sections, "key =
// field, field" lines, quoted texts, ";" comments, "\" line continuation and
// %key% texts of [Strings]; the models of [Manufacturer] with their hardware
// ids, and a printer model's driver files.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "../base/wintypes.h"

namespace winsim {

struct InfLine {
    std::u16string key;                  // "" for a line without "="
    std::vector<std::u16string> fields;  // the values, or the whole line
};

struct InfFile {
    std::map<std::u16string, std::vector<InfLine>> sections;  // names in lower case
    // The section's lines (nullptr when there is none).
    const std::vector<InfLine>* Section(std::u16string_view name) const;
    // The first field of the section's first line with the key (any case).
    std::u16string Value(std::u16string_view section, std::u16string_view key) const;
};

// Reads INF text (UTF-16LE with its byte-order mark, else UTF-8/ASCII).
WINAPI_EXPORT bool Inf_Parse(const std::string& bytes, InfFile& out);
// Reads the machine's file; false when it cannot be read.
WINAPI_EXPORT bool Inf_Load(const std::u16string& winPath, InfFile& out);

struct InfModel {
    std::u16string name;            // the model's description (the driver name)
    std::u16string installSection;  // its install section, decorated when the INF decorates it
    std::vector<std::u16string> hardwareIds;
};
// The models for the environment ("Windows x64": amd64; "Windows NT x86": x86)
// and the machine's Windows: of a [Manufacturer] line's decorations
// (NT[arch][.major[.minor[.productType[.suiteMask[.build]]]]]) the one that
// fits best (an architecture named over plain NT, then the latest version
// the machine reaches) names the models section with the whole decoration;
// the undecorated section when none fits.  A model's install section is
// taken decorated .NT<arch>, else .NT, else plain.
WINAPI_EXPORT std::vector<InfModel> Inf_Models(const InfFile& inf, const std::u16string& environment);

struct InfDriverFiles {
    std::u16string driver, data, config, help, monitor;
    std::vector<std::u16string> dependent;  // every other file the model copies
    std::vector<std::u16string> all;        // every file the model copies
};
// The printer model's files: DriverFile, DataFile, ConfigFile, HelpFile and
// LanguageMonitor from its install section or its DataSection, the rest of
// its CopyFiles ("@file" or file-list sections).
WINAPI_EXPORT InfDriverFiles Inf_DriverFiles(const InfFile& inf, const InfModel& model);

// Where a file the INF copies lies, relative to the INF's folder: the path
// of its source disk ([SourceDisksNames], field 4) and its subfolder
// ([SourceDisksFiles], field 2), then the name; the sections decorated for
// the environment (.amd64, .x86) come before the plain ones.  The bare name
// when the INF does not list the file.
WINAPI_EXPORT std::u16string Inf_SourcePath(const InfFile& inf, const std::u16string& file,
                                            const std::u16string& environment);

}  // namespace winsim
