// The engine's code-page conversion.
#include <gtest/gtest.h>

#include <string>

#include "platform/win32.h"

namespace {

// The length passed is in bytes, two per UTF-16 unit. The string is cut to the returned count, and
// a count of 0 or -1 gives an empty string. out has 16 bytes, so room must not exceed 16.
std::string Convert(UINT codePage, std::u16string text, int room, int* result)
{
    char out[16] = {};
    *result = EngWideCharToMultiByte(codePage, text.data(), static_cast<INT>(text.size() * 2), out, room);
    return std::string(out, *result > 0 ? *result : 0);
}

TEST(EngCodePage, ConvertsThroughTheAnsiAndOtherWindowsPages)
{
    int n = 0;
    EXPECT_EQ(Convert(1252, u"A\u20AC", 8, &n), "A\x80");
    EXPECT_EQ(Convert(CP_ACP, u"\u3042", 8, &n), "?");  // not in the page: its default character
    EXPECT_EQ(Convert(932, u"A\u3042", 8, &n), "A\x82\xA0");
    EXPECT_EQ(Convert(932, u"\u0E01", 8, &n), "?");
    // A character that does not fit whole is left out.
    EXPECT_EQ(Convert(932, u"A\u3042", 2, &n), "A");
    EXPECT_EQ(n, 1);
}

// An unknown code page, a null source or a negative byte length gives -1; a length of zero gives 0
// bytes written.
TEST(EngCodePage, RefusesUnknownPagesAndBadArguments)
{
    int n = 0;
    Convert(12345, u"A", 8, &n);
    EXPECT_EQ(n, -1);
    char out[4];
    EXPECT_EQ(EngWideCharToMultiByte(1252, nullptr, 2, out, 4), -1);
    WCHAR a[1] = {u'A'};
    EXPECT_EQ(EngWideCharToMultiByte(1252, a, -2, out, 4), -1);
    EXPECT_EQ(EngWideCharToMultiByte(932, a, 0, out, 4), 0);
}

}  // namespace
