// The tools read the user's watermark list through the UI plug-in's export,
// from the bytes of the settings file; the watermark page loads it from the
// file through its store.  Both must give the same list, entry for entry,
// for every file: the names the store lists and loads, the entries it passes
// over, the damage it stops at, and the order of ids the page shows them in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/machine_fixture.h"
#include "support/settings_file.h"
#include "ui/ui/watermarklist.h"
#include "platform/win32.h"

using namespace qmtest;

namespace {

class WatermarkListReaderTest : public MachineTest {
protected:
    // The user's settings file on the test's machine (its folder made), ""
    // when the machine has no application-data folder.
    std::string UsersSettingsPath() {
        WCHAR appData[MAX_PATH] = {};
        if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, appData))) return "";
        const std::string folder = Host(std::u16string(appData) + u"\\Halvik\\hv8q4");
        std::filesystem::create_directories(folder);
        return folder + "/k7184settings.dat";
    }
};

// The list a program gets from the UI plug-in's export for these bytes.
std::vector<WatermarkRecord> Exported(const std::string& bytes) {
    std::vector<WatermarkRecord> out(static_cast<size_t>(kWatermarkListMax));
    const int n = QmWatermarkList(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()),
                                  out.data(), kWatermarkListMax);
    out.resize(static_cast<size_t>(std::max(n, 0)));
    return out;
}

std::string Entry(const std::string& name, SHORT id) {
    return SettingsObject(name, "binary", TextWatermark(id, winsim::Widen(name).substr(0, 32), u"TEXT"));
}

TEST_F(WatermarkListReaderTest, TheToolsReaderGivesTheListTheDriverLoads) {
    const std::string file = UsersSettingsPath();
    ASSERT_FALSE(file.empty());

    std::string e32;
    for (int i = 0; i < 32; ++i) e32 += "\xC3\xA9";  // 32 characters in 64 bytes
    std::vector<std::string> many;
    for (int i = 0; i < 34; ++i) many.push_back(Entry("Mark" + std::to_string(i), static_cast<SHORT>(3 + i)));
    // Nesting deeper than the store reads, before the watermark section.
    std::string deep = SettingsObject("leaf", "null", "");
    for (int i = 0; i < 31; ++i) deep = SettingsObject("level" + std::to_string(i), "null", "", {deep});
    const std::string deepFile = SettingsObject(
        "cfgobj", "null", "",
        {SettingsObject("version", "string", std::string("1.001\0", 6)),
         SettingsObject("UIParam", "null", "",
                        {SettingsObject("savesetting", "null", "", {deep}),
                         SettingsObject("watermarksetting", "null", "", {Entry("Deep", 3)})})});
    const std::string one = Entry("One", 3);
    WatermarkRecord unterminated{};
    std::memcpy(&unterminated, TextWatermark(4, u"", u"L").data(), sizeof unterminated);
    std::fill(std::begin(unterminated.szName), std::end(unterminated.szName), u'L');
    const std::vector<std::string> four = {
        Entry("One", 3),
        SettingsObject(std::string(40, 'L'), "binary", std::string(reinterpret_cast<const char*>(&unterminated), sizeof unterminated)),
        Entry("Three", 5), Entry("Four", 6)};
    const std::string fourWhole = SettingsFile(four);
    const std::string longCut = fourWhole.substr(0, fourWhole.find(four[3]));
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"plain", SettingsFile({one, Entry("Two", 4)})},
        {"names of 32, 33 and 64 characters",
         SettingsFile({Entry(std::string(32, 'a'), 3), Entry(std::string(33, 'b'), 4), Entry(std::string(64, 'c'), 5),
                       Entry("Last", 6)})},
        {"names of 128 and 130 bytes", SettingsFile({Entry(std::string(128, 'd'), 3), Entry(std::string(130, 'e'), 4),
                                                     Entry("After", 5)})},
        {"UTF-8 names", SettingsFile({Entry("Gr\xC3\xB6\xC3\x9F" "e", 3), Entry(e32, 4), Entry(e32 + "\xC3\xA9", 5),
                                      Entry("\xF0\x9F\x96\xA8 printer", 6)})},
        {"a name that is no UTF-8", SettingsFile({one, Entry("bad\xFF\xFEname", 4), Entry("Two", 5)})},
        {"a NUL in a name", SettingsFile({one, Entry(std::string("Tw\0o", 4), 4), Entry("Three", 5)})},
        {"the same name twice", SettingsFile({one, Entry("One", 4), Entry("Two", 5)})},
        {"the same name, the first no record",
         SettingsFile({SettingsObject("One", "binary", std::string(40, 'x')), one, Entry("Two", 5)})},
        {"more entries than the list holds", SettingsFile(many)},
        {"a header longer than 255 bytes",
         SettingsFile({one, SettingsObject("Long", std::string(220, 't'), TextWatermark(4, u"Long", u"L")),
                       Entry("Two", 5)})},
        {"a type that would not fit a header", SettingsFile({one, SettingsObject("Wide", std::string(205, 't'),
                                                                                 TextWatermark(4, u"Wide", u"W")),
                                                             Entry("Two", 5)})},
        {"a length past the file's size", SettingsFile({one, "<object:Two,type:binary,len:99999,childobjs:0>" +
                                                                 TextWatermark(4, u"Two", u"2") + "<endobj>\n",
                                                             Entry("Three", 5)})},
        {"a run of commas in a field", SettingsFile({one, "<object:Odd,type:,,binary,len:816,childobjs:0>" +
                                                              TextWatermark(4, u"Odd", u"O") + "<endobj>\n"})},
        {"nesting deeper than the store reads", deepFile},
        // Four entries announced, the second's name and record name longer
        // than a name may be, the file cut after the third.
        {"a long name among entries cut short", longCut},
        {"an empty section", SettingsFile({})},
        {"no version", SettingsObject("cfgobj", "null", "", {SettingsObject("UIParam", "null", "")})},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
        const std::vector<WatermarkRecord> tool = Exported(c.bytes);
        const std::vector<WatermarkRecord> driver = WatermarkList_LoadSorted();
        EXPECT_EQ(tool.size(), driver.size()) << c.what;
        for (size_t i = 0; i < tool.size() && i < driver.size(); ++i) {
            EXPECT_EQ(Field_Text(tool[i].szName), Field_Text(driver[i].szName)) << c.what << ", entry " << i;
            EXPECT_EQ(std::memcmp(&tool[i], &driver[i], sizeof(WatermarkRecord)), 0) << c.what << ", entry " << i;
        }
    }
}

// The two lists, entry for entry: "" when they are the same.
std::string Differences(const std::vector<WatermarkRecord>& tool, const std::vector<WatermarkRecord>& driver) {
    std::string out;
    if (tool.size() != driver.size())
        out += "the tool lists " + std::to_string(tool.size()) + " entries, the driver " +
               std::to_string(driver.size()) + "; ";
    for (size_t i = 0; i < tool.size() && i < driver.size(); ++i)
        if (std::memcmp(&tool[i], &driver[i], sizeof(WatermarkRecord)) != 0)
            out += "entry " + std::to_string(i) + " is \"" + winsim::Narrow(Field_Text(tool[i].szName)) +
                   "\" for the tool, \"" + winsim::Narrow(Field_Text(driver[i].szName)) + "\" for the driver; ";
    return out;
}

// The last entry's name, text, face and file fill their fields without a
// NUL: the page and the tool read each cut at its field's last cell, and
// nothing past the record (the entry ends the payload the file gave).
TEST_F(WatermarkListReaderTest, TextsThatFillTheirFieldsAreCutAtTheFieldsEnd) {
    const std::string file = UsersSettingsPath();
    ASSERT_FALSE(file.empty());
    WatermarkRecord filled{};
    std::memcpy(&filled, TextWatermark(9, u"", u"").data(), sizeof filled);
    std::fill(std::begin(filled.szName), std::end(filled.szName), u'N');
    std::fill(std::begin(filled.szText), std::end(filled.szText), u'T');
    std::fill(std::begin(filled.szFace), std::end(filled.szFace), u'F');
    std::fill(std::begin(filled.szFile), std::end(filled.szFile), u'P');
    const std::string bytes = SettingsFile(
        {Entry("One", 3),
         SettingsObject("Filled", "binary", std::string(reinterpret_cast<const char*>(&filled), sizeof filled))});
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    const std::vector<WatermarkRecord> page = WatermarkList_LoadSorted();
    EXPECT_EQ(Differences(Exported(bytes), page), "");
    ASSERT_EQ(page.size(), 2u);
    const WatermarkRecord& r = page[1];
    EXPECT_EQ(r.sId, 9);
    EXPECT_EQ(std::u16string(r.szName, 33), std::u16string(32, u'N') + u'\0');
    EXPECT_EQ(std::u16string(r.szText, 65), std::u16string(64, u'T') + u'\0');
    EXPECT_EQ(std::u16string(r.szFace, 32), std::u16string(31, u'F') + u'\0');
    EXPECT_EQ(std::u16string(r.szFile, 260), std::u16string(259, u'P') + u'\0');
}

// Damage anywhere among the entries, at each entry's start, after its
// header, inside its record, before its end marker and after it: the file
// cut there, or something the store cannot read past put there (the rest of
// the file after it, or not, or written over it).  The driver's page and
// the tool list the same entries in the same order, so that --watermark N is
// the N-th entry the person sees.
TEST_F(WatermarkListReaderTest, DamageAtEveryEntryBoundaryGivesTheDriversList) {
    const std::string file = UsersSettingsPath();
    ASSERT_FALSE(file.empty());

    // Entries out of the order of their ids, as an edit leaves them: the
    // page shows them by id.
    std::vector<std::string> entries;
    const SHORT ids[] = {3, 6, 4, 7, 5};
    for (int i = 0; i < 5; ++i) entries.push_back(Entry("Mark" + std::to_string(i), ids[i]));
    const std::string whole = SettingsFile(entries);
    std::vector<std::pair<std::string, size_t>> places;
    size_t at = whole.find(entries[0]);
    ASSERT_NE(at, std::string::npos);
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string& e = entries[i];
        const std::string n = "entry " + std::to_string(i);
        places.push_back({"before " + n, at});
        places.push_back({"after the header of " + n, at + e.find('>') + 1});
        places.push_back({"inside the record of " + n, at + e.find('>') + 1 + sizeof(WatermarkRecord) / 2});
        places.push_back({"before the end marker of " + n, at + e.rfind("<endobj>")});
        at += e.size();
    }
    places.push_back({"after the last entry", at});
    const std::pair<const char*, std::string> stops[] = {
        {"a NUL in a header", std::string("<obj") + '\0' + "ect:X,type:binary,len:0,childobjs:0>"},
        {"a header longer than any", "<" + std::string(300, 'x') + ">"},
        {"a header that does not parse", "<object:Broken,childobjs:0>"},
        {"a length past the file's end", "<object:Big,type:binary,len:999999,childobjs:0>"},
        {"an end marker too many", "<endobj>\n"},
        {"stray bytes", "\xFF\xFE stray > bytes"},
    };
    for (const auto& [where, offset] : places) {
        std::vector<std::pair<std::string, std::string>> files = {{"cut " + where, whole.substr(0, offset)}};
        for (const auto& [what, bytes] : stops) {
            files.push_back({std::string(what) + " " + where + ", the rest after it",
                             whole.substr(0, offset) + bytes + whole.substr(offset)});
            files.push_back({std::string(what) + " " + where + ", nothing after it", whole.substr(0, offset) + bytes});
            std::string over = whole;
            over.replace(offset, std::min(bytes.size(), whole.size() - offset), bytes);
            files.push_back({std::string(what) + " " + where + ", written over the file", over});
        }
        // An end marker lost there: what follows nests in the entry.
        if (whole.compare(offset, 9, "<endobj>\n") == 0)
            files.push_back({"the end marker lost " + where, whole.substr(0, offset) + whole.substr(offset + 9)});
        for (const auto& [what, bytes] : files) {
            std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
            const std::vector<WatermarkRecord> tool = Exported(bytes);
            EXPECT_EQ(Differences(tool, WatermarkList_LoadSorted()), "") << what;
        }
    }
}

// A damaged settings file gives the entries read before the damage and no
// more; a file the driver would start anew gives the built-in list.
TEST(WatermarkListFile, DamagedFilesGiveWhatWasReadBeforeTheDamage) {
    const std::string one = SettingsObject("One", "binary", TextWatermark(3, u"One", u"1"));
    const std::string two = SettingsObject("Two", "binary", TextWatermark(4, u"Two", u"2"));
    const std::string whole = SettingsFile({one, two});
    const size_t second = whole.find("<object:Two");
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::u16string> names;
    };
    const Case cases[] = {
        {"whole", whole, {u"One", u"Two"}},
        {"cut inside the second entry's header", whole.substr(0, second + 12), {u"One"}},
        {"cut inside the second entry's record", whole.substr(0, second + 100), {u"One", u"Two"}},
        {"a header that does not parse", whole.substr(0, second) + "<objekt:Two,type:binary,len:816,childobjs:0>" +
                                             whole.substr(second), {u"One"}},
        {"a length past the end", whole.substr(0, second) + "<object:Two,type:binary,len:999999999,childobjs:0>",
         {u"One"}},
        {"no version object", SettingsObject("cfgobj", "null", "", {}), {u"[No Watermark]", u"Confidential", u"Watermark"}},
        {"empty", "", {u"[No Watermark]", u"Confidential", u"Watermark"}},
    };
    for (const Case& c : cases) {
        std::vector<std::u16string> names;
        for (const WatermarkRecord& r : Exported(c.bytes)) names.push_back(r.szName);
        EXPECT_EQ(names, c.names) << c.what;
    }
    // The record cut short reads as zeros after the bytes the file holds.
    const std::vector<WatermarkRecord> cut = Exported(whole.substr(0, second + 100));
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[1].sId, 4);
    EXPECT_EQ(cut[1].sSize, 0);
}

}  // namespace
