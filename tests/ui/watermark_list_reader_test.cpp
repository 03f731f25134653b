// The tools read the user's watermark list from the settings file by the
// store's rules; the UI plug-in loads it through its store.  Both must give
// the same list, entry for entry, for every file: the names the store lists
// and loads, the entries it passes over, the damage it stops at.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/machine_fixture.h"
#include "support/settings_file.h"
#include "tools/watermark_list.h"
#include "ui/ui/watermarklist.h"
#include "platform/win32.h"

using namespace qmtest;

namespace {

class WatermarkListReaderTest : public MachineTest {};

std::string Entry(const std::string& name, SHORT id) {
    return SettingsObject(name, "binary", TextWatermark(id, winsim::Widen(name).substr(0, 32), u"TEXT"));
}

TEST_F(WatermarkListReaderTest, TheToolsReaderGivesTheListTheDriverLoads) {
    WCHAR appData[MAX_PATH] = {};
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, appData)));
    const std::string folder = Host(std::u16string(appData) + u"\\Halvik\\hv8q4");
    std::filesystem::create_directories(folder);
    const std::string file = folder + "/k7184settings.dat";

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
        {"an empty section", SettingsFile({})},
        {"no version", SettingsObject("cfgobj", "null", "", {SettingsObject("UIParam", "null", "")})},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
        const std::vector<WatermarkRecord> tool = winsim::WatermarkListFromSettings(c.bytes);
        const std::vector<WatermarkRecord> driver = WatermarkList_Load();
        EXPECT_EQ(tool.size(), driver.size()) << c.what;
        for (size_t i = 0; i < tool.size() && i < driver.size(); ++i) {
            EXPECT_EQ(std::u16string(tool[i].szName), std::u16string(driver[i].szName)) << c.what << ", entry " << i;
            EXPECT_EQ(std::memcmp(&tool[i], &driver[i], sizeof(WatermarkRecord)), 0) << c.what << ", entry " << i;
        }
    }
}

}  // namespace
