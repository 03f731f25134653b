// Font and string objects of the GDI stand-in, backed by real TrueType files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/win32.h"

namespace {

const char* const kSans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

std::string FileBytes(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(FontObjects, FaceNamesMapToTheInstalledFiles)
{
    struct Case {
        const char16_t* face;
        bool bold, italic;
        const char* file;
    } cases[] = {
        {u"Arial", false, false, "liberation2/LiberationSans-Regular.ttf"},
        {u"arial", true, true, "liberation2/LiberationSans-BoldItalic.ttf"},
        {u"Times New Roman", false, true, "liberation2/LiberationSerif-Italic.ttf"},
        {u"Courier New", true, false, "liberation2/LiberationMono-Bold.ttf"},
        // The screen's dialog faces take Arial's proportions; other faces DejaVu Sans.
        {u"MS Shell Dlg", false, false, "liberation2/LiberationSans-Regular.ttf"},
        {u"Tahoma", true, false, "liberation2/LiberationSans-Bold.ttf"},
        {u"Verdana", false, false, "dejavu/DejaVuSans.ttf"},
        {u"Verdana", true, true, "dejavu/DejaVuSans-BoldOblique.ttf"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(winsim::Font_FileForFace(c.face, c.bold, c.italic), std::string("/usr/share/fonts/truetype/") + c.file);
}

TEST(FontObjects, RealisedFontGivesFileMetricsGlyphsAndTransform)
{
    FONTOBJ* pfo = winsim::Font_Realize(kSans, 100, 0, FO_SIM_BOLD, u"Arial");
    ASSERT_NE(pfo, nullptr);
    EXPECT_EQ(pfo->flFontType, static_cast<FLONG>(FO_TYPE_TRUETYPE | FO_SIM_BOLD));
    ULONG size = 0;
    const char* bytes = static_cast<const char*>(FONTOBJ_pvTrueTypeFontFile(pfo, &size));
    EXPECT_EQ(std::string(bytes, size), FileBytes(kSans));
    IFIMETRICS* ifi = FONTOBJ_pifi(pfo);
    ASSERT_NE(ifi, nullptr);
    EXPECT_EQ(ifi->fwdUnitsPerEm, 2048);
    const WCHAR* face = reinterpret_cast<const WCHAR*>(reinterpret_cast<const BYTE*>(ifi) + ifi->dpwszFaceName);
    EXPECT_EQ(std::u16string(face), u"Arial");
    EXPECT_FALSE(ifi->fsSelection & FM_SEL_BOLD);
    EXPECT_GT(FONTOBJ_cGetAllGlyphHandles(pfo, nullptr), 1000u);

    HGLYPH hg = winsim::Font_GlyphOf(pfo, u'H');
    ASSERT_NE(hg, 0u);
    GLYPHDATA* gd = nullptr;
    ASSERT_EQ(FONTOBJ_cGetGlyphs(pfo, FO_GLYPHBITS, 1, &hg, reinterpret_cast<PVOID*>(&gd)), 1u);
    const GLYPHBITS* gb = gd->gdf.pgb;
    EXPECT_GT(gb->sizlBitmap.cx, 40);
    EXPECT_GT(gb->sizlBitmap.cy, 60);
    EXPECT_LT(gb->ptlOrigin.y, -60) << "the top of H is above the baseline";
    int ink = 0;
    for (LONG i = 0; i < gb->sizlBitmap.cy * ((gb->sizlBitmap.cx + 7) / 8); ++i) ink += gb->aj[i] != 0;
    EXPECT_GT(ink, 10);

    POINTL in{0, 2048}, out{};
    ASSERT_TRUE(XFORMOBJ_bApplyXform(FONTOBJ_pxoGetXform(pfo), XF_LTOL, 1, &in, &out));
    EXPECT_EQ(std::lround(std::hypot(out.x, out.y)), 100);
    winsim::Font_Release(pfo);

    // Rotated by 90 degrees the baseline runs up the page.
    FONTOBJ* up = winsim::Font_Realize(kSans, 100, 900, 0);
    POINTL base{2048, 0}, r{};
    XFORMOBJ_bApplyXform(FONTOBJ_pxoGetXform(up), XF_LTOL, 1, &base, &r);
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.y, -100);
    winsim::Font_Release(up);
    EXPECT_EQ(winsim::Font_Live(), 0);
}

TEST(FontObjects, StringPositionsFollowAdvancesAndEnumerateInBatches)
{
    FONTOBJ* pfo = winsim::Font_Realize(kSans, 100, 0, 0);
    ASSERT_NE(pfo, nullptr);
    STROBJ* whole = winsim::Str_Create(pfo, u"abcde", POINTL{10, 20});
    ASSERT_NE(whole->pgp, nullptr);
    EXPECT_EQ(whole->cGlyphs, 5u);
    LONG x = 10;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(whole->pgp[i].ptl.x, x);
        EXPECT_EQ(whole->pgp[i].ptl.y, 20);
        x += winsim::Font_Advance(pfo, whole->pgp[i].hg);
    }
    STROBJ* batched = winsim::Str_Create(pfo, u"abcde", POINTL{10, 20}, nullptr, 2);
    EXPECT_EQ(batched->pgp, nullptr);
    STROBJ_vEnumStart(batched);
    std::vector<ULONG> sizes;
    std::vector<BOOL> more;
    BOOL m = TRUE;
    while (m) {
        ULONG n = 0;
        GLYPHPOS* gp = nullptr;
        m = STROBJ_bEnum(batched, &n, &gp);
        sizes.push_back(n);
        more.push_back(m);
        if (n) {
            EXPECT_EQ(gp[0].ptl.x, whole->pgp[(sizes.size() - 1) * 2].ptl.x);
        }
    }
    EXPECT_EQ(sizes, (std::vector<ULONG>{2, 2, 1}));
    EXPECT_EQ(more, (std::vector<BOOL>{TRUE, TRUE, FALSE}));
    winsim::Str_Release(whole);
    winsim::Str_Release(batched);
    winsim::Font_Release(pfo);
}

}  // namespace
