// TrueType download: the bounded table reader, the outline header, the
// glyph download with its composites, and malformed fonts.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "pcl6/gdi/fontcach.h"
#include "pcl6/gdi/pdev.h"
#include "pcl6/gdi/tx.h"
#include "pcl6/gdi/txfont.h"
#include "pclxl/pclxl_decoder.h"
#include "pclxl_device_double.h"
#include "ttf_builder.h"

namespace {

// Drops what was written so far.
void ClearOutput()
{
    CapturedBytes();
    g_device.out.clear();
}

TTFILE FileOf(const ttf::Bytes& b) { return TTFILE{b.data(), static_cast<DWORD>(b.size())}; }
TTFILE FileOf(const std::string& s) { return TTFILE{reinterpret_cast<const BYTE*>(s.data()), static_cast<DWORD>(s.size())}; }

uint32_t Be32At(const std::vector<uint8_t>& b, size_t at)
{
    return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}

class TrueType : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetDevice();
        pdev = TestPdev();
        FontCach_ResetIds(pdev, FONTCACH_FIRST_ID);
        pdev->job.fontCache.bCacheCodes = TRUE;
    }
    void TearDown() override { Pclxl_ResetFontCache(pdev); }

    static pxl::Job Decoded()
    {
        pxl::Job job = pxl::DecodeFragment(CapturedBytes());
        EXPECT_TRUE(job.Ok()) << job.ErrorText();
        return job;
    }
    // The font header bytes of every ReadFontHeader, joined, and the block sizes.
    static std::vector<uint8_t> HeaderBytes(const pxl::Job& job, std::vector<size_t>* blocks = nullptr)
    {
        std::vector<uint8_t> all;
        for (const pxl::Operator* op : job.OpsNamed("ReadFontHeader")) {
            EXPECT_EQ(op->Find("FontHeaderLength")->value.Int(), static_cast<int64_t>(op->data.size()));
            all.insert(all.end(), op->data.begin(), op->data.end());
            if (blocks) blocks->push_back(op->data.size());
        }
        return all;
    }
    int Download(const TTFACE& face, const std::u16string& text, WORD id, DWORD* sent)
    {
        TTCHARS chars{text.data(), static_cast<DWORD>(text.size()), FALSE, FALSE};
        return Tx_DownloadChars(pdev, &face, "Face", id, &chars, sent);
    }

    // A real font file opened as face_, and a new outline font for it.
    void OpenRealFace(const char* path)
    {
        bytes_ = ttf::ReadFileBytes(path);
        TTFILE file = FileOf(bytes_);
        ASSERT_TRUE(Tx_OpenFace(&file, 0, &face_));
        id_ = FontCach_AddFont(pdev, "Face", 0, 0, FONTCACH_KEY_OUTLINE, nullptr, 0);
    }

    PDEV* pdev = nullptr;
    std::string bytes_;
    TTFACE face_{};
    WORD id_ = 0;
};

TEST_F(TrueType, ReaderFindsKnownTablesOnlyAndCopiesBounded)
{
    ttf::Font f;
    f.extra[ttf::Tag("prep")] = {1, 2, 3, 4, 5};
    f.extra[ttf::Tag("zzzz")] = {9};
    ttf::Bytes b = f.Build();
    TTFILE file = FileOf(b);
    EXPECT_EQ(Tx_ReadTtTable(&file, TT_TAG('p', 'r', 'e', 'p'), 0, nullptr, 0, 0), 5u);
    BYTE out[8] = {};
    EXPECT_EQ(Tx_ReadTtTable(&file, TT_TAG('p', 'r', 'e', 'p'), 2, out, 8, 0), 3u);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(Tx_ReadTtTable(&file, TT_TAG('p', 'r', 'e', 'p'), 9, out, 8, 0), 0u);
    EXPECT_EQ(Tx_ReadTtTable(&file, TT_TAG('z', 'z', 'z', 'z'), 0, nullptr, 0, 0), 0u) << "unknown tag";
    EXPECT_EQ(Tx_ReadTtTable(&file, TT_TAG('f', 'p', 'g', 'm'), 0, nullptr, 0, 0), 0u) << "absent";
    EXPECT_EQ(Tx_ReadTtTable(&file, 0, 0, out, 8, 0), 8u);
    // A table that reaches past the file is absent.
    size_t prep = 0;
    for (size_t r = 12; r + 16 <= b.size(); r += 16)
        if (Be32At(b, r) == ttf::Tag("prep")) prep = Be32At(b, r + 8);
    ttf::Bytes cut(b.begin(), b.begin() + static_cast<ptrdiff_t>(prep + 2));
    TTFILE short_ = FileOf(cut);
    EXPECT_EQ(Tx_ReadTtTable(&short_, TT_TAG('p', 'r', 'e', 'p'), 0, nullptr, 0, 0), 0u);
}

TEST_F(TrueType, CollectionFaceByNameElseTheLastFace)
{
    ttf::Font a, b;
    a.extra[ttf::Tag("name")] = ttf::NameTable(u"First Face");
    a.extra[ttf::Tag("prep")] = {1};
    b.extra[ttf::Tag("name")] = ttf::NameTable(u"Second Face");
    b.extra[ttf::Tag("prep")] = {2, 2};
    ttf::Bytes ttc = ttf::Collection({a.Build(), b.Build()});
    TTFILE file = FileOf(ttc);
    EXPECT_EQ(Tx_FindCollectionFace(&file, "First Face"), 1u);
    EXPECT_EQ(Tx_FindCollectionFace(&file, "Second Face"), 2u);
    EXPECT_EQ(Tx_FindCollectionFace(&file, "Third"), 0u);
    EXPECT_EQ(Tx_ReadTtTable(&file, TT_TAG('p', 'r', 'e', 'p'), 0, nullptr, 0, 1), 1u);
    EXPECT_EQ(Tx_ReadTtTable(&file, TT_TAG('p', 'r', 'e', 'p'), 0, nullptr, 0, 0), 2u) << "0 is the last face";
    EXPECT_EQ(Tx_ReadTtTable(&file, TT_TAG('p', 'r', 'e', 'p'), 0, nullptr, 0, 3), 0u) << "face out of range";
}

TEST_F(TrueType, OutlineHeaderCarriesSixTablesPaddedWithTheirOffsets)
{
    std::string bytes = ttf::ReadFileBytes(ttf::kDejaVuSans);
    ASSERT_FALSE(bytes.empty());
    TTFILE file = FileOf(bytes);
    BYTE user[4] = {};
    WORD glyphs = 0;
    ASSERT_TRUE(Tx_WriteTrueTypeHeaderFile(pdev, &file, 0, user, &glyphs, "DejaVu Sans", 100));
    pxl::Job job = Decoded();
    ASSERT_EQ(job.OpsNamed("BeginFontHeader").size(), 1u);
    EXPECT_EQ(job.OpsNamed("BeginFontHeader")[0]->Find("FontName")->value.Text(), "0TTDejaVu Sans");
    ASSERT_EQ(job.OpsNamed("EndFontHeader").size(), 1u);
    std::vector<uint8_t> h = HeaderBytes(job);
    ASSERT_GE(h.size(), 8u + 6 + 12 + 96);
    EXPECT_EQ(h[4], 1) << "TrueType scaling";
    EXPECT_EQ((h[2] << 8) | h[3], 2);
    EXPECT_EQ(h[8], 'G');
    EXPECT_EQ(h[9], 'T');
    uint32_t gt = Be32At(h, 10);
    const size_t dir = 14;
    EXPECT_EQ(Be32At(h, dir), ttf::Tag("ttcf"));
    EXPECT_EQ((h[dir + 4] << 8) | h[dir + 5], 6);
    const char* tags[6] = {"cvt ", "fpgm", "gdir", "head", "maxp", "prep"};
    for (int i = 0; i < 6; ++i) {
        size_t r = dir + 12 + 16 * i;
        EXPECT_EQ(Be32At(h, r), ttf::Tag(tags[i]));
        uint32_t off = Be32At(h, r + 8), len = Be32At(h, r + 12);
        EXPECT_EQ(len % 4, 0u) << tags[i];
        DWORD real = Tx_ReadTtTable(&file, ttf::Tag(tags[i]), 0, nullptr, 0, 0);
        EXPECT_EQ(len, (real + 3) & ~3u) << tags[i];
        if (!real) {
            EXPECT_EQ(off, 0u);
            continue;
        }
        std::vector<uint8_t> table(real);
        Tx_ReadTtTable(&file, ttf::Tag(tags[i]), 0, table.data(), real, 0);
        ASSERT_LE(dir + off + real, h.size());
        EXPECT_TRUE(std::equal(table.begin(), table.end(), h.begin() + dir + off)) << tags[i];
    }
    size_t tail = dir + gt;
    ASSERT_EQ(h.size(), tail + 12 + 6);
    EXPECT_EQ(h[tail], 'G');
    EXPECT_EQ(h[tail + 1], 'C');
    EXPECT_EQ(h[tail + 12], 0xFF);
    SHORT locFormat = 0;
    std::memcpy(&locFormat, user, 2);
    EXPECT_EQ(locFormat, 1);
    EXPECT_GT(glyphs, 1000);
}

TEST_F(TrueType, TableAbove65535BytesGoesInSeveralBlocks)
{
    ttf::Font f;
    ttf::Bytes prep(70001);
    for (size_t i = 0; i < prep.size(); ++i) prep[i] = static_cast<uint8_t>(i * 7);
    f.extra[ttf::Tag("prep")] = prep;
    ttf::Bytes b = f.Build();
    TTFILE file = FileOf(b);
    BYTE user[4];
    WORD glyphs;
    ASSERT_TRUE(Tx_WriteTrueTypeHeaderFile(pdev, &file, 0, user, &glyphs, "Big", 100));
    std::vector<size_t> blocks;
    std::vector<uint8_t> h = HeaderBytes(Decoded(), &blocks);
    for (size_t n : blocks) EXPECT_LE(n, 65535u);
    uint32_t off = Be32At(h, 14 + 12 + 16 * 5 + 8), len = Be32At(h, 14 + 12 + 16 * 5 + 12);
    EXPECT_EQ(len, 70004u);
    EXPECT_TRUE(std::equal(prep.begin(), prep.end(), h.begin() + 14 + off));
    EXPECT_EQ(h[14 + off + 70001], 0) << "zero padding";
}

TEST_F(TrueType, SecondStringSendsOnlyItsNewCharacters)
{
    ASSERT_NO_FATAL_FAILURE(OpenRealFace(ttf::kLiberationSans));
    const TTFACE& face = face_;
    const WORD id = id_;
    DWORD sent = 0;
    EXPECT_EQ(Download(face, u"Hello", id, &sent), TX_DOWNLOAD_DONE);
    EXPECT_EQ(sent, 4u);
    pxl::Job first = Decoded();
    ASSERT_EQ(first.OpsNamed("BeginChar").size(), 1u);
    EXPECT_EQ(first.OpsNamed("BeginChar")[0]->Find("FontName")->value.Text(), "0TTFace");
    auto reads = first.OpsNamed("ReadChar");
    ASSERT_EQ(reads.size(), 4u);
    EXPECT_EQ(reads[0]->Find("CharCode")->value.Int(), 1);
    EXPECT_EQ(reads[3]->Find("CharCode")->value.Int(), 4);
    // Class-1 header: format 1, class 1, size = data + 8, then the glyph id.
    const auto& d = reads[0]->data;
    ASSERT_GE(d.size(), 10u);
    EXPECT_EQ(d[0], 1);
    EXPECT_EQ(d[1], 1);
    EXPECT_EQ(size_t((d[2] << 8) | d[3]), d.size() - 2);
    EXPECT_EQ((d[8] << 8) | d[9], Tx_CmapGlyph(&face.cmap, 'H', "Face"));
    EXPECT_EQ(reads[0]->Find("CharDataSize")->value.Int(), static_cast<int64_t>(d.size()));
    ASSERT_EQ(first.OpsNamed("EndChar").size(), 1u);

    ClearOutput();
    EXPECT_EQ(Download(face, u"Help me", id, &sent), TX_DOWNLOAD_DONE);
    EXPECT_EQ(sent, 3u) << "p, space and m";
    pxl::Job second = Decoded();
    std::vector<int64_t> codes;
    for (auto* op : second.OpsNamed("ReadChar")) codes.push_back(op->Find("CharCode")->value.Int());
    EXPECT_EQ(codes, (std::vector<int64_t>{5, 6, 7}));
    // The space is an empty glyph.
    const auto& space = second.OpsNamed("ReadChar")[1]->data;
    EXPECT_EQ(space, (std::vector<uint8_t>{1, 1, 0, 8, 0, 0, 0, 0, 0, 3}));
    EXPECT_EQ(FontCach_MapCode(pdev, id, 'm'), 7);
}

TEST_F(TrueType, CompositeSendsItsComponentsUnderFFFFAndACycleFailsCleanly)
{
    ttf::Font f;
    f.glyphs = {ttf::Bytes{}, ttf::SimpleGlyph(), ttf::SimpleGlyph(4), ttf::CompositeGlyph({1, 2}),
                ttf::CompositeGlyph({4})};
    f.cmap = {{'A', 3}, {'B', 4}};
    ttf::Bytes b = f.Build();
    TTFILE file = FileOf(b);
    TTFACE face;
    ASSERT_TRUE(Tx_OpenFace(&file, 0, &face));
    WORD id = FontCach_AddFont(pdev, "Face", 0, 0, FONTCACH_KEY_OUTLINE, nullptr, 0);
    DWORD sent = 0;
    EXPECT_EQ(Download(face, u"A", id, &sent), TX_DOWNLOAD_DONE);
    pxl::Job job = Decoded();
    std::vector<int64_t> codes;
    for (auto* op : job.OpsNamed("ReadChar")) codes.push_back(op->Find("CharCode")->value.Int());
    EXPECT_EQ(codes, (std::vector<int64_t>{1, 0xFFFF, 0xFFFF}));

    // Glyph 4 refers to itself: no byte of it goes out, the download fails.
    ClearOutput();
    EXPECT_EQ(Download(face, u"B", id, &sent), TX_DOWNLOAD_FAILED);
    EXPECT_TRUE(CapturedBytes().empty());
    EXPECT_FALSE(FontCach_IsCharDown(pdev, id, 'B'));
}

TEST_F(TrueType, CompositesThatMultiplyTheirPiecesAreNotSent)
{
    // Glyph n + 1 is made of eight copies of glyph n: glyph 3 has 73 pieces,
    // glyph 9 would have 8^8 of them at a nesting of only eight.
    ttf::Font f;
    f.glyphs = {ttf::Bytes{}, ttf::SimpleGlyph()};
    for (uint16_t g = 1; g <= 8; ++g) f.glyphs.push_back(ttf::CompositeGlyph(std::vector<uint16_t>(8, g)));
    f.cmap = {{'A', 3}, {'B', 4}, {'Z', 9}};
    ttf::Bytes b = f.Build();
    EXPECT_LT(b.size(), 2048u);
    TTFILE file = FileOf(b);
    TTFACE face;
    ASSERT_TRUE(Tx_OpenFace(&file, 0, &face));
    WORD id = FontCach_AddFont(pdev, "Face", 0, 0, FONTCACH_KEY_OUTLINE, nullptr, 0);
    DWORD sent = 0;
    EXPECT_EQ(Download(face, u"A", id, &sent), TX_DOWNLOAD_DONE);
    EXPECT_EQ(Decoded().OpsNamed("ReadChar").size(), 73u);
    for (const char16_t* text : {u"B", u"Z"}) {
        // 585 pieces and more: nothing of the glyph goes out.
        ClearOutput();
        EXPECT_EQ(Download(face, text, id, &sent), TX_DOWNLOAD_FAILED) << static_cast<int>(text[0]);
        EXPECT_TRUE(CapturedBytes().empty());
        EXPECT_FALSE(FontCach_IsCharDown(pdev, id, text[0]));
    }
}

TEST_F(TrueType, CollectionsTooLargeToSearchAreRefused)
{
    ttf::Font a;
    a.extra[ttf::Tag("name")] = ttf::NameTable(u"Only Face");
    const ttf::Bytes one = a.Build();
    // A collection header of 65,535 faces, and one of two faces whose name
    // table lists 20,000 records.
    ttf::Bytes many;
    ttf::Be32(many, ttf::Tag("ttcf"));
    ttf::Be32(many, 0x00010000);
    ttf::Be32(many, 65535);
    for (uint32_t i = 0; i < 65535; ++i) ttf::Be32(many, 0);
    TTFILE manyFile = FileOf(many);
    EXPECT_EQ(Tx_FindCollectionFace(&manyFile, "Only Face"), TX_COLLECTION_REFUSED);
    ttf::Bytes records;
    ttf::Be16(records, 0);
    ttf::Be16(records, 20000);
    ttf::Be16(records, 6 + 12 * 20000);
    for (int i = 0; i < 20000; ++i)
        for (uint32_t v : {3u, 1u, 0x409u, 1u, 2u, 0u}) ttf::Be16(records, v);
    ttf::Be16(records, 'X');
    ttf::Font big;
    big.extra[ttf::Tag("name")] = records;
    ttf::Bytes ttc = ttf::Collection({big.Build(), one});
    TTFILE file = FileOf(ttc);
    EXPECT_EQ(Tx_FindCollectionFace(&file, "Only Face"), TX_COLLECTION_REFUSED);
    // A refused collection opens no face: the text falls back to bitmaps.
    TTFACE face;
    EXPECT_FALSE(Tx_OpenFace(&file, TX_COLLECTION_REFUSED, &face));
    // A small collection is searched as before.
    ttf::Bytes two = ttf::Collection({one, one});
    TTFILE twoFile = FileOf(two);
    EXPECT_EQ(Tx_FindCollectionFace(&twoFile, "Only Face"), 1u);
}

TEST_F(TrueType, The511thCodeReportsTheFontFull)
{
    std::u16string text;
    for (int i = 0; i < 600; ++i) text.push_back(static_cast<char16_t>(0x4E00 + i));
    ASSERT_NO_FATAL_FAILURE(OpenRealFace(ttf::kDejaVuSans));
    DWORD sent = 0;
    EXPECT_EQ(Download(face_, text, id_, &sent), TX_DOWNLOAD_FULL);
    EXPECT_EQ(sent, 511u);
    pxl::Job job = Decoded();
    EXPECT_EQ(job.OpsNamed("EndChar").size(), 1u);
}

TEST_F(TrueType, MalformedFontsFailBeforeWriting)
{
    ttf::Font f;
    ttf::Bytes good = f.Build();
    struct Case {
        const char* name;
        std::function<void(ttf::Bytes&)> damage;
    };
    auto recordOf = [](const ttf::Bytes& b, const char* tag) {
        for (size_t r = 12; r + 16 <= b.size(); r += 16)
            if (Be32At(b, r) == ttf::Tag(tag)) return r;
        return size_t{0};
    };
    auto setBe32 = [](ttf::Bytes& b, size_t at, uint32_t v) {
        b[at] = uint8_t(v >> 24), b[at + 1] = uint8_t(v >> 16), b[at + 2] = uint8_t(v >> 8), b[at + 3] = uint8_t(v);
    };
    const Case cases[] = {
        {"loca past the file", [&](ttf::Bytes& b) { setBe32(b, recordOf(b, "loca") + 12, 0x7FFFFFF0); }},
        {"cmap offset past the end", [&](ttf::Bytes& b) {
             size_t cmap = Be32At(b, recordOf(b, "cmap") + 8);
             setBe32(b, cmap + 8, 0xFFFFFF00);
         }},
        {"glyph range past glyf", [&](ttf::Bytes& b) {
             size_t loca = Be32At(b, recordOf(b, "loca") + 8);
             setBe32(b, loca + 8, 0x00FFFFFF);
         }},
        {"table count top bit", [&](ttf::Bytes& b) {
             size_t cmap = Be32At(b, recordOf(b, "cmap") + 8);
             b[cmap + 2] = 0x80;
         }},
        {"truncated", [&](ttf::Bytes& b) { b.resize(20); }},
    };
    for (const Case& c : cases) {
        ttf::Bytes b = good;
        c.damage(b);
        TTFILE file = FileOf(b);
        TTFACE face;
        if (Tx_OpenFace(&file, 0, &face)) {
            WORD id = FontCach_AddFont(pdev, "Face", 0, 0, FONTCACH_KEY_OUTLINE, nullptr, 0);
            DWORD sent = 0;
            ClearOutput();
            EXPECT_NE(Download(face, u"A", id, &sent), TX_DOWNLOAD_DONE) << c.name;
            EXPECT_TRUE(CapturedBytes().empty()) << c.name;
        }
    }
}

// A fixed series of mutated real and built fonts (the same on every run)
// through every reader entry; run under the sanitizers this shows that no
// font reads outside its bytes or recurses without end.
TEST_F(TrueType, FuzzedFontsNeverReadOutsideTheirBytes)
{
    ttf::Font small;
    small.glyphs = {ttf::Bytes{}, ttf::SimpleGlyph(), ttf::CompositeGlyph({1, 1}), ttf::CompositeGlyph({2, 3})};
    small.cmap = {{'A', 1}, {'B', 2}, {'C', 3}, {' ', 0}};
    small.extra[ttf::Tag("prep")] = {1, 2, 3};
    small.extra[ttf::Tag("name")] = ttf::NameTable(u"Small");
    std::vector<ttf::Bytes> seeds = {small.Build(), ttf::Collection({small.Build(), small.Build()})};
    for (const char* path : {ttf::kLiberationSans, ttf::kLiberationMono, ttf::kDejaVuSans}) {
        std::string s = ttf::ReadFileBytes(path);
        seeds.emplace_back(s.begin(), s.end());
    }
    std::mt19937 rng(20261214);
    const std::u16string text = u"ABC Hello \u00e9\u0416\u4e2d";
    for (int run = 0; run < 1000; ++run) {
        ttf::Bytes b = seeds[rng() % seeds.size()];
        int edits = 1 + rng() % 8;
        for (int e = 0; e < edits; ++e) {
            // Mostly the directory and table heads, where structure lives.
            size_t span = (rng() % 4 == 0) ? b.size() : std::min<size_t>(b.size(), 1024);
            size_t at = rng() % span;
            switch (rng() % 4) {
            case 0: b[at] = static_cast<uint8_t>(rng()); break;
            case 1: b[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
            case 2: b[at] = (rng() % 2) ? 0xFF : 0x00; break;
            default: b.resize(std::max<size_t>(1, rng() % b.size())); break;
            }
        }
        // A mutated table offset inside the file points at random structure.
        if (b.size() > 12 + 16 && rng() % 3 == 0) {
            size_t r = 12 + 16 * (rng() % std::max<size_t>(1, (std::min<size_t>(b.size(), 400) - 12) / 16));
            if (r + 16 <= b.size()) {
                uint32_t off = static_cast<uint32_t>(rng() % b.size());
                b[r + 8] = uint8_t(off >> 24), b[r + 9] = uint8_t(off >> 16), b[r + 10] = uint8_t(off >> 8),
                b[r + 11] = uint8_t(off);
            }
        }
        TTFILE file = FileOf(b);
        for (DWORD face = 0; face < 3; ++face) {
            for (DWORD tag : {0u, TT_TAG('c', 'm', 'a', 'p'), TT_TAG('h', 'e', 'a', 'd'), TT_TAG('n', 'a', 'm', 'e')}) {
                BYTE out[64];
                Tx_ReadTtTable(&file, tag, rng() % 8, out, sizeof out, face);
            }
            Tx_FindCollectionFace(&file, "Small");
            ClearOutput();
            BYTE user[4];
            WORD glyphs;
            Tx_WriteTrueTypeHeaderFile(pdev, &file, face, user, &glyphs, "F", 100);
            TTFACE tf;
            if (!Tx_OpenFace(&file, face, &tf)) continue;
            WORD id = FontCach_AddFont(pdev, "F", 0, 0, FONTCACH_KEY_OUTLINE, nullptr, 0);
            DWORD sent = 0;
            TTCHARS chars{text.data(), static_cast<DWORD>(text.size()), FALSE, FALSE};
            Tx_DownloadChars(pdev, &tf, "F", id, &chars, &sent);
            TTCHARS glyphChars{text.data(), static_cast<DWORD>(text.size()), TRUE, FALSE};
            Tx_DownloadChars(pdev, &tf, "F", id, &glyphChars, &sent);
            for (WORD g = 0; g < 8; ++g) {
                SHORT lsb;
                WORD advance;
                Tx_GlyphMetrics(&tf, static_cast<WORD>(rng()), &lsb, &advance);
            }
            Pclxl_ResetFontCache(pdev);
            FontCach_ResetIds(pdev, FONTCACH_FIRST_ID);
        }
    }
}

}  // namespace
