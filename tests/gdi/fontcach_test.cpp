// The font cache: ids, code assignment, hashed probes, limits and purges.
#include <gtest/gtest.h>

#include <set>

#include "pcl6/gdi/fontcach.h"
#include "pcl6/gdi/pdev.h"
#include "pcl6/gdi/tx.h"
#include "pclxl/pclxl_decoder.h"
#include "pclxl_device_double.h"

namespace {

// Checks the job's font cache through its C calls: font ids from FONTCACH_FIRST_ID, lookups by
// key, size and angle, per-font glyph codes handed out in order or by hashed probes in glyph
// blocks, and the limits that remove fonts. SetUp resets the device double and the id counter
// before each test, and TearDown empties the cache afterwards. Removed decodes whatever the cache
// wrote to the captured stream and returns the names of the fonts it removed, so tests can check
// which font a purge or limit dropped.
class FontCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetDevice();
        pdev = TestPdev();
        FontCach_ResetIds(pdev, FONTCACH_FIRST_ID);
    }
    void TearDown() override { Pclxl_ResetFontCache(pdev); }

    // Names of the fonts removed by RemoveFont in the output.
    static std::vector<std::string> Removed()
    {
        // The captured bytes are a fragment of a stream, not a whole job, so they are decoded as a
        // fragment.
        pxl::Job job = pxl::DecodeFragment(CapturedBytes());
        EXPECT_TRUE(job.Ok()) << job.ErrorText();
        std::vector<std::string> names;
        for (const pxl::Operator* op : job.OpsNamed("RemoveFont")) names.push_back(op->Find("FontName")->value.Text());
        return names;
    }

    PDEV* pdev = nullptr;
};

TEST_F(FontCache, FirstFontIsIdHundredAndItsRemovalNamesPrefixZero)
{
    WORD id = FontCach_AddFont(pdev, "Arial", 0, 0, FONTCACH_KEY_OUTLINE | 5, nullptr, 0);
    EXPECT_EQ(id, 100);
    // Adding a font moves the next free id on by one, from 100 to 101.
    EXPECT_EQ(FontCach_NextId(pdev), 101);
    Tx_PurgeFonts(pdev);
    EXPECT_EQ(Removed(), std::vector<std::string>{"0TTArial"});
}

TEST_F(FontCache, FindsByKeySizeAngleAndGivesUserData)
{
    BYTE data[4] = {1, 2, 3, 4};
    WORD a = FontCach_AddFont(pdev, "A", 0, 0, 11, data, 4);
    WORD b = FontCach_AddFont(pdev, "B", 40, 90, 11, nullptr, 0);
    BYTE got[4] = {};
    LONG glyphs = -1;
    // An exact match on size 0, angle 0 and key 11 returns font a, copies its four bytes of user
    // data and reports 0 glyphs, since none have been sent.
    EXPECT_EQ(FontCach_FindFont(pdev, 0, 0, 11, got, 4, &glyphs), a);
    EXPECT_EQ(std::vector<BYTE>(got, got + 4), std::vector<BYTE>(data, data + 4));
    EXPECT_EQ(glyphs, 0);
    EXPECT_EQ(FontCach_FindFont(pdev, 40, 90, 11, nullptr, 0, nullptr), b);
    // Key and size match font b but the angle does not, so the lookup returns 0.
    EXPECT_EQ(FontCach_FindFont(pdev, 40, 0, 11, nullptr, 0, nullptr), 0);
    // Too much user data is refused.
    BYTE big[101] = {};
    // 101 bytes of user data are refused and the add returns 0 instead of an id.
    EXPECT_EQ(FontCach_AddFont(pdev, "C", 0, 0, 12, big, sizeof big), 0);
}

TEST_F(FontCache, SequentialCodesRunFromOneTo511)
{
    // With bCacheCodes set, each font's codes are handed out in order.
    pdev->job.fontCache.bCacheCodes = TRUE;
    WORD id = FontCach_AddFont(pdev, "A", 0, 0, 1, nullptr, 0);
    // The i-th character sent gets code i + 1, so codes run from 1 to 511.
    for (int i = 0; i < 511; ++i) ASSERT_EQ(FontCach_SetCharDown(pdev, id, static_cast<WORD>(1000 + i), 10), i + 1);
    EXPECT_EQ(FontCach_SetCharDown(pdev, id, 5000, 10), 0) << "the 512th character does not fit";
    EXPECT_TRUE(FontCach_IsCharDown(pdev, id, 1000));
    EXPECT_FALSE(FontCach_IsCharDown(pdev, id, 5000));
    // Character 1010 was the eleventh sent (1000 + 10), so it maps to code 11.
    EXPECT_EQ(FontCach_MapCode(pdev, id, 1010), 11);
    EXPECT_EQ(FontCach_GetGlyphCount(pdev, id), 511);
}

TEST_F(FontCache, HashedCodesProbeAt79And116)
{
    // With bCacheCodes clear, codes are placed by hashed probes in the glyph blocks.
    pdev->job.fontCache.bCacheCodes = FALSE;
    WORD id = FontCach_AddFont(pdev, "B", 30, 0, 2, nullptr, 0);
    // The three codes differ by multiples of 512, so they all start from slot 5 and collide.
    for (WORD code : {5, 517, 1029}) EXPECT_GT(FontCach_SetCharDown(pdev, id, code, 7), 0);
    const GLYPHBLOCK* b = pdev->job.fontCache.pBlocks;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->aSlots[5][0], 5);
    // The second and third colliding codes are found 79 and 116 slots past the home slot.
    EXPECT_EQ(b->aSlots[5 + 79][0], 517);
    EXPECT_EQ(b->aSlots[5 + 116][0], 1029);
    for (WORD code : {5, 517, 1029}) EXPECT_TRUE(FontCach_IsCharDown(pdev, id, code));
    // 1541 is 5 + 3 * 512, so it collides too but has not been sent yet.
    EXPECT_FALSE(FontCach_IsCharDown(pdev, id, 1541));
    // Five colliding codes fill the probes; the sixth goes to a second block.
    for (WORD code : {1541, 2053, 2565}) EXPECT_GT(FontCach_SetCharDown(pdev, id, code, 7), 0);
    ASSERT_NE(b->pNext, nullptr);
    // The overflow block belongs to the same font, so its codes stay tied to it.
    EXPECT_EQ(b->pNext->wOwnerId, id);
    EXPECT_TRUE(FontCach_IsCharDown(pdev, id, 2565));
}

TEST_F(FontCache, AddingThe300thFontRemovesTheOldest)
{
    // 299 distinct keys fill the cache without removing anything.
    for (int i = 0; i < 299; ++i) FontCach_AddFont(pdev, "F", 0, 0, i, nullptr, 0);
    EXPECT_TRUE(CapturedBytes().empty());
    WORD id = FontCach_AddFont(pdev, "F", 0, 0, 999, nullptr, 0);
    // The 300th font gets id 399, that is 100 + 299, and the oldest font, key 0, is removed.
    EXPECT_EQ(id, 399);
    EXPECT_EQ(Removed(), std::vector<std::string>{"0TTF"});
    EXPECT_EQ(FontCach_FindFont(pdev, 0, 0, 0, nullptr, 0, nullptr), 0);
}

TEST_F(FontCache, RemovingTheNewestFontReusesItsIdAndFreesItsCodes)
{
    pdev->job.fontCache.bCacheCodes = TRUE;
    WORD a = FontCach_AddFont(pdev, "A", 0, 0, 1, nullptr, 0);
    WORD b = FontCach_AddFont(pdev, "B", 0, 0, 2, nullptr, 0);
    FontCach_SetCharDown(pdev, b, 'x', 10);
    LONG key = 0, bytes = 0;
    // Removal hands back the font's key and the 10 bytes sent for its one character.
    EXPECT_TRUE(FontCach_RemoveFont(pdev, b, &key, &bytes));
    EXPECT_EQ(key, 2);
    EXPECT_EQ(bytes, 10);
    // A second removal of the same id fails.
    EXPECT_FALSE(FontCach_RemoveFont(pdev, b, nullptr, nullptr));
    // Removing the newest font steps the id counter back, so its id is free again.
    EXPECT_EQ(FontCach_NextId(pdev), b);
    // A bitmap font under the same id gets hashed codes, not the old ones.
    pdev->job.fontCache.bCacheCodes = FALSE;
    WORD c = FontCach_AddFont(pdev, "C", 20, 0, 3, nullptr, 0);
    EXPECT_EQ(c, b);
    EXPECT_FALSE(FontCach_IsCharDown(pdev, c, 'x'));
    EXPECT_GT(FontCach_SetCharDown(pdev, c, 'y', 4), 0);
    // Hashed codes have no sequential number, so the map answers 0.
    EXPECT_EQ(FontCach_MapCode(pdev, c, 'y'), 0);
    // Font a never sent 'y', and c's codes are not shared with it.
    EXPECT_FALSE(FontCach_IsCharDown(pdev, a, 'y'));
}

TEST_F(FontCache, AFontKeepsItsCodesWhenAnotherFontsBlockIsFreed)
{
    // X takes the first block, A the second with codes 1 and 2; X goes.
    pdev->job.fontCache.bCacheCodes = TRUE;
    WORD x = FontCach_AddFont(pdev, "X", 0, 0, 1, nullptr, 0);
    WORD a = FontCach_AddFont(pdev, "A", 0, 0, 2, nullptr, 0);
    // x and a both start from code 1, since codes are counted per font.
    EXPECT_EQ(FontCach_SetCharDown(pdev, x, 'q', 10), 1);
    EXPECT_EQ(FontCach_SetCharDown(pdev, a, 'a', 10), 1);
    EXPECT_EQ(FontCach_SetCharDown(pdev, a, 'b', 10), 2);
    EXPECT_TRUE(FontCach_RemoveFont(pdev, x, nullptr, nullptr));
    // A's next character counts on; its earlier codes still map as before.
    EXPECT_EQ(FontCach_SetCharDown(pdev, a, 'c', 10), 3);
    EXPECT_EQ(FontCach_MapCode(pdev, a, 'a'), 1);
    EXPECT_EQ(FontCach_MapCode(pdev, a, 'b'), 2);
    EXPECT_EQ(FontCach_MapCode(pdev, a, 'c'), 3);
    // The freed block serves the next new font, from code 1.
    WORD y = FontCach_AddFont(pdev, "Y", 0, 0, 3, nullptr, 0);
    EXPECT_EQ(FontCach_SetCharDown(pdev, y, 'z', 10), 1);
    // The first block, freed by x, now belongs to y.
    EXPECT_EQ(pdev->job.fontCache.pBlocks->wOwnerId, y);
    // a never sent 'z', so y's new code is not visible under a.
    EXPECT_EQ(FontCach_MapCode(pdev, a, 'z'), 0);
}

TEST_F(FontCache, UsedUpIdsPurgeEveryFontAndStartAgain)
{
    std::set<WORD> seen;
    WORD last = 0;
    // Each size is new, so every call adds a font; ten more are added than the id set holds.
    for (int i = 0; i < FONTCACH_ID_BITS + 10; ++i) {
        last = FontCach_AddFont(pdev, "F", i, 0, 7, nullptr, 0);
        ASSERT_GE(last, FONTCACH_FIRST_ID);
        ASSERT_LT(last, FONTCACH_FIRST_ID + FONTCACH_ID_BITS) << "never past the id set";
    }
    // The first FONTCACH_ID_BITS fonts use up every id; the next add purges all fonts and starts
    // again at FONTCACH_FIRST_ID, so the tenth extra font gets that id plus 9.
    EXPECT_EQ(last, FONTCACH_FIRST_ID + 9);
    EXPECT_GT(pdev->job.fontCache.dwRemoved, 0u);
}

TEST_F(FontCache, PickFontTakesTheOldestOrALaterBiggerOne)
{
    pdev->job.fontCache.bCacheCodes = TRUE;
    WORD a = FontCach_AddFont(pdev, "A", 0, 0, 1, nullptr, 0);
    WORD b = FontCach_AddFont(pdev, "B", 0, 0, 2, nullptr, 0);
    WORD id = 0;
    char name[32] = {};
    // With no glyphs sent anywhere, the oldest font, a, is picked.
    EXPECT_TRUE(FontCach_PickFont(pdev, &id, name, sizeof name));
    EXPECT_EQ(id, a);
    // 300 bytes sent for b outweigh a's age, so the later font is picked together with its name.
    FontCach_SetCharDown(pdev, b, 'q', 300);
    EXPECT_TRUE(FontCach_PickFont(pdev, &id, name, sizeof name));
    EXPECT_EQ(id, b);
    EXPECT_STREQ(name, "B");
    Pclxl_ResetFontCache(pdev);
    // An empty cache gives nothing to pick.
    EXPECT_FALSE(FontCach_PickFont(pdev, &id, name, sizeof name));
}

}  // namespace
