// The install record in the forms a removal cannot read, one table for every
// layer that tests the refusal (the uninstall wizard's pages, whole install
// and removal runs): each form is made from the record's own bytes, and the
// removal's message says `said`.
#pragma once

#include <string>
#include <vector>

struct UnreadableRecord {
    const char* name;
    std::string (*form)(const std::string& record);  // nullptr: no record at all
    const char16_t* said;                            // a part of the removal's message
};

inline const std::vector<UnreadableRecord>& UnreadableRecords() {
    static const std::vector<UnreadableRecord> rows = {
        {"missing", nullptr, u"is missing"},
        {"utf16",
         [](const std::string& r) {
             std::string wide = "\xff\xfe";
             for (char c : r) wide += std::string{c, '\0'};
             return wide;
         },
         u"cannot be read"},
        {"cr_only",
         [](const std::string& r) {
             std::string cr;
             for (char c : r)
                 if (c != '\n') cr += c;
             return cr;
         },
         u"cannot be read"},
        // Cut inside its last line (a write that ended early), and lines
        // ended by LF alone.
        {"cut_mid_line", [](const std::string& r) { return r.substr(0, r.size() - 6); }, u"cannot be read"},
        {"lf_only",
         [](const std::string& r) {
             std::string lf;
             for (char c : r)
                 if (c != '\r') lf += c;
             return lf;
         },
         u"cannot be read"},
        // Not UTF-8, then half of the record.
        {"garbled_half", [](const std::string& r) { return "\x8f\x8f\xc3(" + r.substr(0, r.size() / 2); },
         u"cannot be read"},
        // Not UTF-8, a control character, lines without a path.
        {"garbled_lines", [](const std::string&) { return std::string("\x8f\x01 folder\r\nfile\r\n"); },
         u"cannot be read"},
        {"empty", [](const std::string&) { return std::string(); }, u"cannot be read"},
    };
    return rows;
}
