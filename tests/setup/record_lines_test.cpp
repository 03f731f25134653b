// How record lines compare the names they hold: a path as the file system
// compares it, the spooler's and the registry's names in one case.

#include <gtest/gtest.h>

#include <string>

#include "Install/engine/RecordLines.h"

namespace {

TEST(RecordLines, PathsCompareAsTheFileSystemComparesThem) {
    struct Case {
        const char16_t* path;
        const char16_t* normal;
    } const cases[] = {
        {u"C:\\Windows\\INF\\OEM1.inf", u"c:\\windows\\inf\\oem1.inf"},
        {u"C:/Program Files//Vorna\\", u"c:\\program files\\vorna"},
        {u"C:\\Dir. \\File.TXT.. ", u"c:\\dir\\file.txt"},
        {u"C:\\a\\ . \\b", u"c:\\a\\b"},
        {u"\\\\srv\\share\\x", u"srv\\share\\x"},
        {u"C:\\a b\\c d", u"c:\\a b\\c d"},
        {u"\\/", u""},
        {u"", u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(record::Normal(c.path), c.normal) << std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path));
        EXPECT_EQ(record::Key(u"file", c.path), u"file|" + std::u16string(c.normal));
    }
    EXPECT_EQ(record::Key(u"key", u"HKLM\\Software\\Vorna.\\"), u"key|hklm\\software\\vorna");
}

TEST(RecordLines, NamesCompareInOneCaseAsTheyAre) {
    EXPECT_EQ(record::Key(u"queue", u"QM-L740 Office."), u"queue|qm-l740 office.");
    EXPECT_EQ(record::Key(u"driver", u"Windows x64\\QM Driver"), u"driver|windows x64\\qm driver");
    EXPECT_NE(record::Key(u"queue", u"A/B"), record::Key(u"queue", u"A\\B"));
}

}  // namespace
