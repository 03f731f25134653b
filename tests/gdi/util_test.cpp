// Helpers of the graphics plug-in: allocator, rectangles, paths, strings,
// trace formatting, host test and the error report.
#include <cstring>
#include <string>

#include "support/machine_fixture.h"
#include "pcl6/gdi/gx.h"
#include "pcl6/gdi/pdev.h"
#include "pcl6/gdi/util.h"

namespace {

DWORD Word(const BYTE* p) {
    DWORD v;
    std::memcpy(&v, p, 4);
    return v;
}

TEST(GdiUtilAlloc, BlockCarriesTotalSizeBeforeAndAfterZeroPayload) {
    BYTE* p = static_cast<BYTE*>(Util_Alloc(100));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Word(p - 4), 108u);
    EXPECT_EQ(Word(p + 100), 108u);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0) << i;
    EXPECT_EQ(Util_AllocSize(p), 100u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);  // records with pointers fit
    Util_Free(p);
    Util_Free(nullptr);
}

TEST(GdiUtilAlloc, ZeroLengthAndImpossibleLengths) {
    void* p = Util_Alloc(0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Util_AllocSize(p), 0u);
    Util_Free(p);
    EXPECT_EQ(Util_Alloc(0xFFFFFFF8u), nullptr);  // total would not fit the size word
    EXPECT_EQ(Util_Alloc(static_cast<size_t>(-1)), nullptr);
}

TEST(GdiUtilAlloc, DamagedBlockIsNotFreed) {
    BYTE* p = static_cast<BYTE*>(Util_Alloc(16));
    ASSERT_NE(p, nullptr);
    p[16] ^= 0xFF;  // an overrun reached the trailing word
    Util_Free(p);   // refused: the block stays allocated and readable
    EXPECT_EQ(Util_AllocSize(p), 0u);
    p[16] ^= 0xFF;
    EXPECT_EQ(Util_AllocSize(p), 16u);
    Util_Free(p);
}

TEST(GdiUtilAlloc, ReallocCopiesTheSmallerLength) {
    BYTE* p = static_cast<BYTE*>(Util_Alloc(8));
    std::memcpy(p, "ABCDEFGH", 8);
    BYTE* small = static_cast<BYTE*>(Util_Realloc(p, 3));
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(std::memcmp(small, "ABC", 3), 0);
    EXPECT_EQ(Word(small + 3), 11u);
    BYTE* big = static_cast<BYTE*>(Util_Realloc(small, 6));
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(std::memcmp(big, "ABC\0\0\0", 6), 0);
    // On failure the old block stays.
    EXPECT_EQ(Util_Realloc(big, static_cast<size_t>(-1)), nullptr);
    EXPECT_EQ(std::memcmp(big, "ABC", 3), 0);
    Util_Free(big);
    void* fresh = Util_Realloc(nullptr, 4);
    ASSERT_NE(fresh, nullptr);
    Util_Free(fresh);
}

struct RectCase {
    RECTL rect;
    RECT16 clip;
    int result;
    RECTL out;
};

TEST(GdiUtilRect, IntersectionTable) {
    const RectCase cases[] = {
        {{0, 0, 10, 10}, {10, 0, 20, 10}, 0, {0, 0, 0, 0}},    // touching edges
        {{0, 0, 10, 10}, {5, 5, 20, 20}, 1, {5, 5, 10, 10}},
        {{-5, -5, 100000, 7}, {0, 0, 32767, 32767}, 1, {0, 0, 32767, 7}},
        {{0, 0, 10, 10}, {2, 2, 3, 3}, 1, {2, 2, 3, 3}},
        {{10, 0, 0, 10}, {0, 0, 20, 20}, 0, {0, 0, 0, 0}},     // rect not valid
        {{0, 0, 10, 10}, {0, 9, 20, 5}, 0, {0, 0, 0, 0}},      // clip not valid
        {{0, 0, 0, 0}, {0, 0, 0, 0}, 0, {0, 0, 0, 0}},         // empty
    };
    for (const RectCase& c : cases) {
        RECTL out = {1, 2, 3, 4};
        EXPECT_EQ(Util_IntersectRect(&out, &c.rect, &c.clip), c.result) << c.rect.left << "," << c.clip.left;
        EXPECT_EQ(std::memcmp(&out, &c.out, sizeof out), 0) << c.rect.left << "," << c.clip.left;
        if (c.rect.right > 32767 || c.rect.left < -32767) continue;
        RECT16 r16 = {SHORT(c.rect.left), SHORT(c.rect.top), SHORT(c.rect.right), SHORT(c.rect.bottom)};
        RECT16 o16 = {1, 2, 3, 4};
        EXPECT_EQ(Util_IntersectRect16(&o16, &r16, &c.clip), c.result);
        EXPECT_EQ(o16.left, c.out.left);
        EXPECT_EQ(o16.bottom, c.out.bottom);
    }
    RECTL out = {1, 1, 1, 1};
    RECT16 clip = {0, 0, 5, 5};
    EXPECT_EQ(Util_IntersectRect(&out, nullptr, &clip), 0);
    EXPECT_EQ(out.left, 0);
    EXPECT_EQ(Util_IntersectRect(&out, &out, nullptr), 0);
    EXPECT_EQ(Util_IntersectRect(nullptr, &out, &clip), 0);
}

TEST(GdiUtilPath, TrimFileName) {
    const struct {
        const char16_t* in;
        int drop;
        const char16_t* out;
    } cases[] = {
        {u"C:\\a\\b.dll", 0, u"C:\\a\\"}, {u"C:\\a\\b.dll", 1, u"C:\\a"}, {u"C:/a/b", 0, u"C:/a/"},
        {u"C:\\a/b\\", 0, u"C:\\a/b\\"},   {u"C:\\a/b\\", 1, u"C:\\a/b"},  {u"name", 0, u"name"},
        {u"", 1, u""},                     {u"\\x", 1, u""},
    };
    for (const auto& c : cases) {
        WCHAR buf[64] = {};
        wcscpy_s16(buf, 64, c.in);
        Util_TrimFileName(buf, c.drop);
        EXPECT_EQ(std::u16string(buf), std::u16string(c.out)) << winsim::Narrow(c.in) << " drop " << c.drop;
    }
    Util_TrimFileName(nullptr, 0);
}

TEST(GdiUtilPath, SourceFileName) {
    EXPECT_STREQ(Util_SourceFileName("x:\\src\\gdi\\module.txt"), "module.txt");
    EXPECT_STREQ(Util_SourceFileName("module"), "module");
    EXPECT_STREQ(Util_SourceFileName("d:gx.cpp"), "gx.cpp");
    EXPECT_STREQ(Util_SourceFileName("/src/pcl6/gdi/spool.cpp"), "spool.cpp");
    EXPECT_STREQ(Util_SourceFileName("dir\\"), "");
    EXPECT_STREQ(Util_SourceFileName(nullptr), "");
}

TEST(GdiUtilString, LoadStringFallback) {
    WCHAR text[260];
    EXPECT_EQ(Util_LoadString(nullptr, 2830, text, 260), 16);
    EXPECT_EQ(std::u16string(text), u"id:2830 missing!");
    text[0] = u'x';
    EXPECT_EQ(Util_LoadString(nullptr, 2830, text, 10), 0);
    EXPECT_EQ(text[0], 0);
    // Exactly the text and its terminator.
    EXPECT_EQ(Util_LoadString(nullptr, 2830, text, 17), 16);
    EXPECT_EQ(Util_LoadString(nullptr, 2830, text, 16), 0);
    EXPECT_EQ(text[0], 0);
    EXPECT_EQ(Util_LoadString(nullptr, 1, text, 0), 0);
}

TEST(GdiUtilTrace, FlagNames) {
    const UTILFLAGNAME table[] = {{0x1, "ONE"}, {0x6, "TWO_FOUR"}, {0x8, "EIGHT"}, {0x2, "TWO"}, {0, nullptr}};
    char text[64];
    Util_FormatFlagNames(0x9, table, text, sizeof text);
    EXPECT_STREQ(text, "0x9_ONE | EIGHT");
    Util_FormatFlagNames(0x3, table, text, sizeof text);
    EXPECT_STREQ(text, "0x3_ONE | TWO");
    Util_FormatFlagNames(0x31, table, text, sizeof text);
    EXPECT_STREQ(text, "0x31_ONE ... ");
    Util_FormatFlagNames(0, table, text, sizeof text);
    EXPECT_STREQ(text, "0x0_");
    char tiny[6];
    Util_FormatFlagNames(0xF, table, tiny, sizeof tiny);
    EXPECT_STREQ(tiny, "0xF_O");
}

TEST(GdiUtilTrace, EnumNames) {
    const UTILENUMNAME table[] = {{0x20000, "DDI_DRIVER_VERSION_NT4"}, {0x30000, "DDI_DRIVER_VERSION_NT5"}, {0, nullptr}};
    char text[64];
    EXPECT_EQ(Util_FormatEnumName(0x30000, table, text, sizeof text), 1);
    EXPECT_STREQ(text, "DDI_DRIVER_VERSION_NT5_30000");
    EXPECT_EQ(Util_FormatEnumName(0x1FFFF, table, text, sizeof text), 0);
    EXPECT_STREQ(text, "0x1FFFF(131071):?????");
    EXPECT_EQ(Util_FormatEnumName(0xFFFFFFFFu, table, text, sizeof text), 0);
    EXPECT_STREQ(text, "0xFFFFFFFF(-1):?????");
}

class GdiUtilMachineTest : public MachineTest {};

TEST_F(GdiUtilMachineTest, HostAppComparesTheExecutableNameWithoutCase) {
    winsim::Machine_Settings().exeName = "C:\\Program Files\\Office\\POWERPNT.EXE";
    EXPECT_EQ(Util_HostAppDiffers(u"powerpnt.exe"), 0);
    EXPECT_EQ(Util_HostAppDiffers(u"Office\\POWERPNT.EXE"), 1);
    EXPECT_EQ(Util_HostAppDiffers(u"POWERPNT"), 1);
    EXPECT_EQ(Util_HostAppDiffers(nullptr), 1);
}

TEST_F(GdiUtilMachineTest, TempFileNameIsCreatedInTheTempFolder) {
    WCHAR name[MAX_PATH];
    ASSERT_TRUE(Util_TempFileName(u"qm", name));
    std::u16string n(name);
    std::u16string temp = winsim::KnownFolder_Temp();
    EXPECT_EQ(winsim::ToLower(n.substr(0, temp.size())), winsim::ToLower(temp));
    EXPECT_NE(GetFileAttributesW(name), INVALID_FILE_ATTRIBUTES);
    WCHAR second[MAX_PATH];
    ASSERT_TRUE(Util_TempFileName(u"qm", second));
    EXPECT_NE(n, std::u16string(second));
}

TEST(GxReport, FirstReportPerSheetInAJobLastOutside) {
    auto* pdev = new PDEV();
    wcscpy_s16(pdev->szDocName, 1024, u"Report");
    Gx_ReportError(pdev, "x:\\src\\pcl6\\gdi\\pclxl.cpp", 441);
    EXPECT_STREQ(pdev->job.szErrorText, "File:pclxl.cpp Line:441\n");
    Gx_ReportError(pdev, "gx", 495);  // outside a job the last report wins
    EXPECT_STREQ(pdev->job.szErrorText, "File:gx Line:495\n");
    EXPECT_EQ(pdev->dwJobFlags & JF_ERROR_REPORTED, 0u);

    pdev->dwJobFlags = JF_JOB_OPEN;
    Gx_ReportError(pdev, "spool", 3824);
    Gx_ReportError(pdev, "tx", 12);
    EXPECT_STREQ(pdev->job.szErrorText, "File:spool Line:3824\n");
    EXPECT_TRUE(pdev->dwJobFlags & JF_ERROR_REPORTED);
    pdev->dwJobFlags &= ~JF_ERROR_REPORTED;  // a new sheet
    Gx_ReportError(pdev, "tx", 12);
    EXPECT_STREQ(pdev->job.szErrorText, "File:tx Line:12\n");

    // A module name longer than the text is cut, never overrun.
    pdev->dwJobFlags = 0;
    std::string longName(300, 'm');
    Gx_ReportError(pdev, longName.c_str(), 7);
    EXPECT_EQ(std::strlen(pdev->job.szErrorText), sizeof pdev->job.szErrorText - 1);
    Gx_ReportError(nullptr, "gx", 1);
    delete pdev;
}

}  // namespace
