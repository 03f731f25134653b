// The text-state writers: font selection, the character caches across a page
// reset, the conversion to font codes, the font purge and the text log.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "support/machine_fixture.h"
#include "pcl6/gdi/fontcach.h"
#include "pcl6/gdi/util.h"
#include "state_fixture.h"

namespace {

class TxState : public StateTest {
protected:
    // Every test ends by resetting the font cache, so the fonts and glyph blocks that AddFont
    // allocates are freed and none of them carries into the next test.
    void TearDown() override { Pclxl_ResetFontCache(pdev); }

    // A font as the download code leaves it in the cache.
    void AddFont(const char* name, LONG key, LONG glyphBytes)
    {
        FONTCACHE& cache = pdev->job.fontCache;
        // A zero wFirstId means the cache has no id range yet, so the first added font sets one
        // up; the tests below then expect the first font to get id 100.
        if (cache.wFirstId == 0) FontCach_ResetIds(pdev, FONTCACH_FIRST_ID);
        auto* font = static_cast<FONTENTRY*>(Util_Alloc(sizeof(FONTENTRY)));
        std::strcpy(font->szName, name);
        font->lKey = key;
        font->lGlyphBytes = glyphBytes;
        font->wId = cache.wNextId++;
        // The id's offset from the first id selects a word and a bit in adwIdBits; for example, id
        // 133 with first id 100 gives offset 33, which is word 1, bit 1.
        DWORD bit = font->wId - cache.wFirstId;
        cache.adwIdBits[bit / 32] |= 1u << (bit % 32);
        // The font is appended at the tail, so pFonts keeps the fonts oldest first, which is the
        // order the purge test's expectations start from.
        FONTENTRY** link = &cache.pFonts;
        while (*link) link = &(*link)->pNext;
        *link = font;
        // One block with a single used slot is owned by the new font, so a purge has a glyph count
        // to clear.
        auto* block = static_cast<GLYPHBLOCK*>(Util_Alloc(sizeof(GLYPHBLOCK)));
        block->wOwnerId = font->wId;
        block->wCount = 1;
        block->aSlots[0][0] = 1;
        block->pNext = cache.pBlocks;
        cache.pBlocks = block;
    }

};

// The float's bits go out low byte first, as the expected PCL XL streams here carry real32 values;
// for example, 1.0f gives 00 00 80 3F.
Bytes Float(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits >> 16),
            static_cast<uint8_t>(bits >> 24)};
}

// Writing the same font twice gives the same bytes both times, so SetFont is never skipped as
// cached. The negative size is kept as given but written as 12.5, and symbol set 277 (0x0115) goes
// out low byte first as 15 01.
TEST_F(TxState, SetFontAlwaysWritesNameSizeAndSymbolSet)
{
    auto select = [](PDEV* p) { Tx_SetFont(p, "Arial", 100, -12.5f, 277, 0); };
    Bytes expected = Cat({{0xC8, 0xC1, 0x05, 0x00}, Text("Arial"), {0xF8, 0xA8, 0xC5}, Float(12.5f),
                          {0xF8, 0xA6, 0xC1, 0x15, 0x01, 0xF8, 0xAA, 0x6F}});
    EXPECT_EQ(Raw(select), expected);
    EXPECT_EQ(Raw(select), expected);
    EXPECT_EQ(pdev->job.tx.wFontId, 100);
    EXPECT_EQ(pdev->job.tx.fCharSize, -12.5f);
    EXPECT_EQ(Write([](PDEV* p) { Tx_SetFont(p, "Face", 101, 10.0f, 590, PXFN_PREFIX | PXFN_BITMAP); }),
              "SetFont FontName=\"1BMFace\" CharSize=10 SymbolSet=590\n");
}

// Repeating a call with the same arguments writes nothing. Changing only the last argument writes
// the scale again even when the value is unchanged.
TEST_F(TxState, CharacterScaleCache)
{
    EXPECT_EQ(Write([](PDEV* p) {
                  Gx_SetCharScale(p, 1.0, 1);
                  Gx_SetCharScale(p, 1.0, 1);
              }),
              "SetCharScale CharScale=(1,1)\n");
    EXPECT_EQ(Raw([](PDEV* p) { Gx_SetCharScale(p, 1.0, 0); }),
              Cat({{0xD5}, Float(1.0f), Float(1.0f), {0xF8, 0xA4, 0x65}}));
    EXPECT_EQ(Write([](PDEV* p) { Gx_SetCharScale(p, 1.0, 1); }), "SetCharScale CharScale=(1,1)\n");
    // A negative scale is sent and kept as its absolute value.
    EXPECT_EQ(Write([](PDEV* p) { Gx_SetCharScale(p, -0.75, 0); }), "SetCharScale CharScale=(0.75,1)\n");
    // Because the absolute value is kept, a later 0.75 or -0.75 matches the cached scale and
    // writes nothing.
    EXPECT_EQ(pdev->job.tx.dCharScale, 0.75);
    EXPECT_EQ(Write([](PDEV* p) {
                  Gx_SetCharScale(p, 0.75, 0);
                  Gx_SetCharScale(p, -0.75, 0);
              }),
              "");
}

TEST_F(TxState, NextPageStartingWithTheLastPagesScaleStillSendsIt)
{
    // Page 1 ends with half-width text; the printer is back at (1, 1) after
    // the next BeginPage, so page 2's first half-width text must send it.
    EXPECT_EQ(Write([](PDEV* p) { Gx_SetCharScale(p, 0.5, 0); }), "SetCharScale CharScale=(0.5,1)\n");
    Gx_ResetPageState(pdev);
    Tx_ResetPageState(pdev);
    EXPECT_EQ(Write([](PDEV* p) { Gx_SetCharScale(p, 0.5, 0); }), "SetCharScale CharScale=(0.5,1)\n");
    // The same for a page that ends with the unit scale and starts with it.
    Gx_SetCharScale(pdev, 1.0, 1);
    // Only the text page reset runs here, with no graphics reset, and it is still enough to make
    // the next unit scale be sent again.
    Tx_ResetPageState(pdev);
    EXPECT_EQ(Write([](PDEV* p) { Gx_SetCharScale(p, 1.0, 1); }), "SetCharScale CharScale=(1,1)\n");
}

TEST_F(TxState, AngleShearAndBoldAreExactBytes)
{
    // The return value is 1 when the angle was written and 0 when it matched the cached one. The
    // bytes are a sint16 90 (5A 00), the attribute id and the operator.
    EXPECT_EQ(Raw([](PDEV* p) { EXPECT_EQ(Gx_SetCharAngle(p, 90), 1); }), Bytes({0xC3, 0x5A, 0x00, 0xF8, 0xA1, 0x64}));
    EXPECT_EQ(Gx_SetCharAngle(pdev, 90), 0);
    EXPECT_EQ(Write([](PDEV* p) { Gx_SetCharAngle(p, -90); }), "SetCharAngle CharAngle=-90\n");
    Bytes shear = Cat({{0xD5}, Float(0.25f), Float(-0.5f), {0xF8, 0xA5, 0x66}});
    // Twelve bytes: one type tag, two 4-byte floats, and the attribute id pair plus the operator
    // byte.
    EXPECT_EQ(shear.size(), 12u);
    EXPECT_EQ(Raw([](PDEV* p) { Tx_SetCharShear(p, 0.25, -0.5); }), shear);
    // The identical shear is cached and writes nothing; a change in just the second value (next
    // line) is written.
    EXPECT_EQ(Raw([](PDEV* p) { Tx_SetCharShear(p, 0.25, -0.5); }), Bytes());
    EXPECT_EQ(Write([](PDEV* p) { Tx_SetCharShear(p, 0.25, 0); }), "SetCharShear CharShear=(0.25,0)\n");
    Bytes bold = Cat({{0xC5}, Float(0.125f), {0xF8, 0xB1, 0x7D}});
    EXPECT_EQ(bold.size(), 8u);
    EXPECT_EQ(Raw([](PDEV* p) { Tx_SetCharBoldValue(p, 0.125); }), bold);
    EXPECT_EQ(Raw([](PDEV* p) { Tx_SetCharBoldValue(p, 0.125); }), Bytes());
}

// The output is preset to 0x1234 so that a path leaving it untouched would show. Each failing
// conversion leaves 0xFFFF, and the report names the point that failed.
TEST_F(TxState, FontCodes)
{
    TXSTATE& tx = pdev->job.tx;
    struct Row {
        WORD flags;
        LONG codePage;
        WCHAR c;
        WORD code;
        const char* report;
    } rows[] = {
        {TXF_UNICODE, 0, u'\u3042', 0x4230, ""},            // bytes exchanged
        {TXF_UNICODE, 0, u'\u0100', 0x0001, ""},
        {0, 1252, u'A', 0x41, ""},
        {0, 1252, u'\u20AC', 0x80, ""},                     // the euro sign
        {0, 1252, u'\u3042', '?', ""},                      // not in the page: its default character
        {0, 932, u'\u3042', 0x82, "File:tx Line:389\n"},    // two bytes for a single-byte font: the first
        {0, 12345, u'A', 0xFFFF, "File:tx Line:389\n"},     // no conversion at all
        {0, 1252, u'\0', 0xFFFF, ""},                        // code 0
        {TXF_DOUBLE_BYTE, 932, u'\u3042', 0x82A0, ""},
        {TXF_DOUBLE_BYTE, 932, u'A', 0x41, ""},
        {TXF_DOUBLE_BYTE, 12345, u'A', 0xFFFF, "File:tx Line:381\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "flags " << r.flags << " page " << r.codePage << " char " << int(r.c));
        ClearReport();
        tx.wTextFlags = r.flags;
        tx.lCodePage = r.codePage;
        WORD code = 0x1234;
        Tx_ToFontCode(pdev, r.c, &code);
        EXPECT_EQ(code, r.code);
        EXPECT_EQ(Reported(), r.report);
    }
    // Converting characters to font codes never writes to the stream.
    EXPECT_TRUE(CapturedBytes().empty());
}

TEST_F(TxState, PurgeRemovesEveryFontWithItsPrefix)
{
    // Purging an empty cache writes nothing.
    EXPECT_EQ(Raw([](PDEV* p) { Tx_PurgeFonts(p); }), Bytes());

    AddFont("Arial", FONTCACH_KEY_OUTLINE | 7, 10);
    AddFont("Times", static_cast<LONG>(FONTCACH_KEY_BITMAP | 8), 50);
    AddFont("Verdana", FONTCACH_KEY_OUTLINE | 9, 5);
    // The first later font with more glyph bytes than the oldest goes first.
    EXPECT_EQ(Write([](PDEV* p) { Tx_PurgeFonts(p); }),
              "RemoveFont FontName=\"1BMTimes\"\nRemoveFont FontName=\"0TTArial\"\n"
              "RemoveFont FontName=\"2TTVerdana\"\n");
    const FONTCACHE& cache = pdev->job.fontCache;
    EXPECT_EQ(cache.pFonts, nullptr);
    EXPECT_EQ(cache.wNextId, 102);  // removing the newest font gave its id back
    // The purge keeps the glyph blocks and only empties them; the reset below is what frees them.
    for (const GLYPHBLOCK* b = cache.pBlocks; b; b = b->pNext) EXPECT_EQ(b->wCount, 0);
    EXPECT_EQ(Raw([](PDEV* p) { Tx_PurgeFonts(p); }), Bytes());
    EXPECT_EQ(Reported(), "");

    // The reset frees the emptied blocks (the leak checker watches).
    Pclxl_ResetFontCache(pdev);
    EXPECT_EQ(cache.pBlocks, nullptr);
    // With wFirstId back at zero, the next AddFont starts a new id range.
    EXPECT_EQ(cache.wFirstId, 0);
}

TEST_F(TxState, ResetFreesFontsAndBlocks)
{
    AddFont("Arial", FONTCACH_KEY_OUTLINE, 1);
    AddFont("Times", FONTCACH_KEY_OUTLINE, 1);
    // pRecent is pointed at a font so the test shows that the reset clears it too.
    pdev->job.fontCache.pRecent = pdev->job.fontCache.pFonts;
    Pclxl_ResetFontCache(pdev);
    const FONTCACHE& cache = pdev->job.fontCache;
    EXPECT_EQ(cache.pFonts, nullptr);
    EXPECT_EQ(cache.pRecent, nullptr);
    EXPECT_EQ(cache.pBlocks, nullptr);
    EXPECT_EQ(cache.adwIdBits[0], 0u);
}

TEST_F(TxState, RemovingAFontNotInTheCacheIsReported)
{
    AddFont("Arial", FONTCACH_KEY_OUTLINE, 1);
    LONG key = 0, bytes = 0;
    // Id 101 was never handed out, so the removal fails and is reported. Removing 100 twice fails
    // the second time, because the first call took it out of the cache.
    EXPECT_FALSE(FontCach_RemoveFont(pdev, 101, &key, &bytes));
    EXPECT_NE(Reported(), "");
    EXPECT_TRUE(FontCach_RemoveFont(pdev, 100, &key, &bytes));
    EXPECT_EQ(key, FONTCACH_KEY_OUTLINE);
    EXPECT_FALSE(FontCach_RemoveFont(pdev, 100, &key, &bytes));
}

// Runs on a freshly reset device whose text page state is cleared, so the log calls start with no
// remembered line.
class TxLog : public MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        ResetDevice();
        pdev = TestPdev();
        Tx_ResetPageState(pdev);
    }
    PDEV* pdev = nullptr;
};

TEST_F(TxLog, WritesLineBreaksOnlyForRealHandlesAndClosesThem)
{
    const char16_t* path = u"C:\\text.txt";
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    pdev->job.tx.hTextLog = file;
    pdev->job.tx.fCharSize = 10.0f;  // a line is left 8 dots up or 2 dots down

    // Each write first checks for a line break at the given y. Traced: 100 to 102 is 2 down, the
    // same line; 102 to 92 is 10 up, a break; 92 to 84 is 8 up, the same line; 84 to 87 is 3 down,
    // a break. That gives "ab", "cd" and "e".
    auto text = [&](LONG y, const char* s) {
        Tx_LogLineBreak(pdev, file, 0, y);
        Tx_LogWrite(pdev, file, reinterpret_cast<const BYTE*>(s), static_cast<DWORD>(std::strlen(s)));
    };
    text(100, "a");
    text(102, "b");  // 2 down: the same line
    text(92, "c");   // 10 up
    text(84, "d");   // 8 up: the same line
    text(87, "e");   // 3 down
    // Writes to a null or invalid handle are dropped, so no "x" reaches the file.
    Tx_LogWrite(pdev, nullptr, reinterpret_cast<const BYTE*>("x"), 1);
    Tx_LogWrite(pdev, INVALID_HANDLE_VALUE, reinterpret_cast<const BYTE*>("x"), 1);
    Tx_LogClose(pdev, file);
    EXPECT_EQ(pdev->job.tx.hTextLog, nullptr);
    EXPECT_EQ(ReadHostFile(Host(path)), "ab\r\ncd\r\ne");

    // The log outlives the page reset.
    pdev->job.tx.hTextLog = file;
    Tx_ResetPageState(pdev);
    EXPECT_EQ(pdev->job.tx.hTextLog, file);
    EXPECT_EQ(pdev->job.tx.lLogLastY, 87);
}

}  // namespace
