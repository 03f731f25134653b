// Text printed as an application prints it: fonts created and selected on
// the printer DC of the GDI stand-in, TextOutW and ExtTextOutW, and the
// spooled job read back with the tests' PCL XL decoder.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "pclxl/pclxl_decoder.h"
#include "subst_file.h"
#include "print_fixture.h"
#include "ui/ui/devmode.h"

namespace {

// Drives a printer DC end to end. Begin opens the DC and the document and selects the font, tests
// draw between StartPage and EndPage, and End ends the document and decodes the spooled job.
class TextPrint : public PrintFixture {
protected:
    void SetUp() override
    {
        PrintFixture::SetUp();
        // Devmode() reinterprets this buffer as UIDEVMODE, so its size must match first.
        ASSERT_EQ(devmode_.size(), sizeof(UIDEVMODE));
    }
    void TearDown() override
    {
        // The DC goes first, so the font is no longer selected in it when it is deleted.
        if (hdc_) DeleteDC(hdc_);
        hdc_ = nullptr;
        if (font_) DeleteObject(font_);
        PrintFixture::TearDown();
    }
    UIDEVMODE* Devmode() { return reinterpret_cast<UIDEVMODE*>(devmode_.data()); }

    // Opens the DC and the document with an Arial font of the given height.
    void Begin(LONG height = -100, BYTE underline = 0)
    {
        // The DC is made from the fixture's devmode, so changes made through Devmode() before
        // Begin reach the job.
        hdc_ = CreateDCW(u"WINSPOOL", kQueue, nullptr, &Devmode()->dmPublic);
        ASSERT_NE(hdc_, nullptr) << GetLastError();
        DOCINFOW di{sizeof(DOCINFOW), u"Text", nullptr, nullptr, 0};
        // job_ is the spooler job id that End reads back.
        job_ = StartDocW(hdc_, &di);
        ASSERT_GT(job_, 0);
        LOGFONTW lf{};
        // A negative height asks for character height; -100 shows up as a CharSize near 100 in
        // SetFont.
        lf.lfHeight = height;
        lf.lfUnderline = underline;
        std::u16string face = u"Arial";
        std::copy(face.begin(), face.end(), lf.lfFaceName);
        font_ = CreateFontIndirectW(&lf);
        ASSERT_NE(font_, nullptr);
        SelectObject(hdc_, font_);
        SetBkMode(hdc_, TRANSPARENT);
    }
    bool Text(int x, int y, const std::u16string& s)
    {
        return TextOutW(hdc_, x, y, s.c_str(), static_cast<int>(s.size())) != FALSE;
    }
    pxl::Job End()
    {
        EXPECT_GT(EndDoc(hdc_), 0);
        return SpooledJob(job_);
    }
    // The character codes of a Text operator, read from its TextData attribute as integers.
    static std::vector<int64_t> Codes(const pxl::Operator* text)
    {
        std::vector<int64_t> codes;
        for (double v : text->Find("TextData")->value.num) codes.push_back(static_cast<int64_t>(v));
        return codes;
    }

    HFONT font_ = nullptr;
};

TEST_F(TextPrint, TextOnTwoPagesDownloadsItsFontOnceAndSelectsItOnEachPage)
{
    ASSERT_NO_FATAL_FAILURE(Begin());
    ASSERT_GT(StartPage(hdc_), 0);
    EXPECT_TRUE(Text(600, 600, u"Hello"));
    EXPECT_TRUE(Text(600, 800, u"Help"));
    ASSERT_GT(EndPage(hdc_), 0);
    ASSERT_GT(StartPage(hdc_), 0);
    EXPECT_TRUE(Text(600, 600, u"Hello"));
    ASSERT_GT(EndPage(hdc_), 0);
    pxl::Job job = End();
    // One download for the whole job: the second page reuses the font.
    ASSERT_EQ(job.OpsNamed("BeginFontHeader").size(), 1u);
    EXPECT_EQ(job.OpsNamed("BeginFontHeader")[0]->Find("FontName")->value.Text(), "0TTArial");
    // "Hello" and "Help" share H, e and l, so only p is new: five characters in all.
    EXPECT_EQ(job.OpsNamed("ReadChar").size(), 5u) << "H, e, l, o, then p";
    auto texts = job.OpsNamed("Text");
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(Codes(texts[0]), Codes(texts[2]));
    // Codes are given from 1 in order of first use (H 1, e 2, l 3, o 4, p 5), so "Help" is 1, 2,
    // 3, 5.
    EXPECT_EQ(Codes(texts[1]), (std::vector<int64_t>{1, 2, 3, 5}));
    // The font is selected again after characters were added to it, and on
    // the second page, whose start leaves no current font.
    EXPECT_EQ(job.OpsNamed("SetFont").size(), 3u);
    EXPECT_NEAR(job.OpsNamed("SetFont")[0]->Find("CharSize")->value.Real(), 100, 1);
}

TEST_F(TextPrint, CodesKeepTheirGlyphsWhenAnotherFontIsRemoved)
{
    ASSERT_NO_FATAL_FAILURE(Begin());
    ASSERT_GT(StartPage(hdc_), 0);
    // Rotated text goes out as bitmap glyphs; more than 1000 of them fill
    // several glyph blocks, and the font is removed and started again when
    // it is used next.
    LOGFONTW lf{};
    // Eight-point text turned 90 degrees, with 1001 distinct characters from U+0100 up.
    lf.lfHeight = -8;
    lf.lfEscapement = lf.lfOrientation = 900;
    const std::u16string verdana = u"Verdana";
    std::copy(verdana.begin(), verdana.end(), lf.lfFaceName);
    HFONT rotated = CreateFontIndirectW(&lf);
    ASSERT_NE(rotated, nullptr);
    std::u16string many;
    for (char16_t c = 0x100; many.size() < 1001; ++c) many += c;
    SelectObject(hdc_, rotated);
    EXPECT_TRUE(Text(300, 6900, many));
    // The upright font prints "ab" between the two rotated texts, then "c" and "ab" after, so its
    // codes must keep their glyphs across the rotated font's restarts.
    SelectObject(hdc_, font_);
    EXPECT_TRUE(Text(600, 600, u"ab"));
    SelectObject(hdc_, rotated);
    EXPECT_TRUE(Text(300, 6900, u"Z"));
    SelectObject(hdc_, font_);
    EXPECT_TRUE(Text(600, 800, u"c"));
    EXPECT_TRUE(Text(600, 1000, u"ab"));
    ASSERT_GT(EndPage(hdc_), 0);
    // The stock font is selected first, so the rotated font is not deleted while selected.
    SelectObject(hdc_, GetStockObject(SYSTEM_FONT));
    DeleteObject(rotated);
    pxl::Job job = End();
    ASSERT_TRUE(job.Ok()) << job.ErrorText();

    // Replays the job as the printer keeps its fonts: each outline text's
    // codes resolve to the glyph indices last defined under them.
    std::map<std::string, std::map<int64_t, int>> fonts;
    std::string downloading, current;
    std::vector<std::vector<int>> texts;
    for (const pxl::Operator& op : job.ops) {
        if (op.name == "BeginChar") downloading = op.Find("FontName")->value.Text();
        if (op.name == "RemoveFont") fonts.erase(op.Find("FontName")->value.Text());
        if (op.name == "SetFont") current = op.Find("FontName")->value.Text();
        // Only names containing "TT" are tracked, so the rotated font's bitmap glyphs are left
        // out.
        if (op.name == "ReadChar" && downloading.find("TT") != std::string::npos && op.data.size() >= 10)
            fonts[downloading][op.Find("CharCode")->value.Int()] = op.data[8] << 8 | op.data[9];
        if (op.name == "Text" && current.find("TT") != std::string::npos) {
            std::vector<int> glyphs;
            // -1 marks a code with no glyph defined under the current font.
            for (int64_t code : Codes(&op)) glyphs.push_back(fonts[current].count(code) ? fonts[current][code] : -1);
            texts.push_back(glyphs);
        }
    }
    // Three outline texts ("ab", "c", "ab"); the rotated texts are not counted.
    ASSERT_EQ(texts.size(), 3u);
    ASSERT_EQ(texts[0].size(), 2u);
    EXPECT_NE(texts[0][0], texts[0][1]);
    ASSERT_EQ(texts[1].size(), 1u);
    EXPECT_NE(texts[1][0], texts[0][0]) << "c has a glyph of its own";
    EXPECT_NE(texts[1][0], texts[0][1]);
    EXPECT_EQ(texts[2], texts[0]) << "a and b print as they did before";
}

TEST_F(TextPrint, ADcStartsWithTheSystemFontAndAFontLetGoIsFreed)
{
    ASSERT_NO_FATAL_FAILURE(Begin());
    HDC dc = CreateDCW(u"WINSPOOL", kQueue, nullptr, &Devmode()->dmPublic);
    ASSERT_NE(dc, nullptr);
    // A new DC starts with the stock system font selected.
    EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), GetStockObject(SYSTEM_FONT));
    ASSERT_NE(GetStockObject(SYSTEM_FONT), nullptr);
    DeleteDC(dc);
    ASSERT_GT(StartPage(hdc_), 0);
    SelectObject(hdc_, GetStockObject(SYSTEM_FONT));
    EXPECT_TRUE(Text(600, 400, u"System"));
    // Baselines taken after the system-font text, so the loop must return to exactly these counts.
    const LONG realised = winsim::Font_Live();
    const size_t objects = winsim::GdiObj_LiveCount();
    // Select, draw, restore and delete, as applications do with every font.
    for (int i = 0; i < 3; ++i) {
        LOGFONTW lf{};
        // Heights -60, -70 and -80 in the default face.
        lf.lfHeight = -60 - 10 * i;
        HFONT font = CreateFontIndirectW(&lf);
        HGDIOBJ old = SelectObject(hdc_, font);
        EXPECT_EQ(old, GetStockObject(SYSTEM_FONT));
        EXPECT_TRUE(Text(600, 600 + 100 * i, u"Line"));
        // Restoring returns the font just used, so it is no longer selected when it is deleted.
        EXPECT_EQ(SelectObject(hdc_, old), font);
        EXPECT_TRUE(DeleteObject(font));
    }
    EXPECT_EQ(winsim::Font_Live(), realised) << "every realised font is gone";
    EXPECT_EQ(winsim::GdiObj_LiveCount(), objects);
    ASSERT_GT(EndPage(hdc_), 0);
    pxl::Job job = End();
    // Four texts: the system-font line and the three loop lines.
    EXPECT_EQ(job.OpsNamed("Text").size(), 4u);
}

TEST_F(TextPrint, RightToLeftWordsReachThePrinterInReadingOrder)
{
    // Hebrew inside Latin text: the Hebrew run is shown right to left, so the
    // printer gets its last letter first; ETO_IGNORELANGUAGE passes the
    // string as it is.
    const std::u16string logical = u"ab \u05e9\u05dc\u05d5\u05dd cd";
    // The four Hebrew letters reversed, with "ab", "cd" and the spaces in place, so spaces hold
    // the same positions in both strings.
    const std::u16string shown = u"ab \u05dd\u05d5\u05dc\u05e9 cd";
    // Realizes the same face outside the DC to look up each character's glyph; spaces map to -1.
    FONTOBJ* ref = winsim::Font_Realize(winsim::Font_FileForFace(u"DejaVu Sans", false, false), 100, 0, 0, u"");
    ASSERT_NE(ref, nullptr);
    auto glyphs = [&](const std::u16string& s) {
        std::vector<int> g;
        for (char16_t c : s) g.push_back(c == u' ' ? -1 : static_cast<int>(winsim::Font_GlyphOf(ref, c)));
        return g;
    };
    LOGFONTW lf{};
    lf.lfHeight = -100;
    const std::u16string face = u"DejaVu Sans";
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    HFONT font = CreateFontIndirectW(&lf);
    ASSERT_NE(font, nullptr);
    // The glyphs of each text, in the order of its codes.
    auto print = [&](UINT options) {
        hdc_ = CreateDCW(u"WINSPOOL", kQueue, nullptr, &Devmode()->dmPublic);
        EXPECT_NE(hdc_, nullptr);
        DOCINFOW di{sizeof(DOCINFOW), u"Hebrew", nullptr, nullptr, 0};
        job_ = StartDocW(hdc_, &di);
        EXPECT_GT(StartPage(hdc_), 0);
        HGDIOBJ old = SelectObject(hdc_, font);
        SetBkMode(hdc_, TRANSPARENT);
        EXPECT_TRUE(ExtTextOutW(hdc_, 600, 600, options, nullptr, logical.c_str(), static_cast<UINT>(logical.size()),
                                nullptr));
        SelectObject(hdc_, old);
        EXPECT_GT(EndPage(hdc_), 0);
        pxl::Job job = End();
        DeleteDC(hdc_);
        hdc_ = nullptr;
        std::map<int64_t, int> defined;
        for (const pxl::Operator* op : job.OpsNamed("ReadChar"))
            if (op->data.size() >= 10) defined[op->Find("CharCode")->value.Int()] = op->data[8] << 8 | op->data[9];
        std::vector<int> out;
        if (job.OpsNamed("Text").size() == 1)
            for (size_t i = 0; i < Codes(job.OpsNamed("Text")[0]).size(); ++i) {
                const int64_t code = Codes(job.OpsNamed("Text")[0])[i];
                // A space position gives -1 on both sides, which works because spaces sit at the
                // same positions in the shown and logical strings.
                out.push_back(i < logical.size() && logical[i] == u' ' ? -1 : defined[code]);
            }
        return out;
    };
    // Default options reverse the Hebrew run; ETO_IGNORELANGUAGE keeps the logical order.
    EXPECT_EQ(print(0), glyphs(shown));
    EXPECT_EQ(print(ETO_IGNORELANGUAGE), glyphs(logical));
    DeleteObject(font);
    winsim::Font_Release(ref);
}

TEST_F(TextPrint, StoredSheetsCarryTheirOwnFonts)
{
    // Collated copies go through the page store: every sheet is replayed on
    // its own, so its fonts are sent with it and removed after it.
    Devmode()->dmPublic.dmCopies = 2;
    Devmode()->dmPublic.dmCollate = DMCOLLATE_TRUE;
    // The dmFields bits are set with the values, so the copies and collation are taken from this
    // devmode.
    Devmode()->dmPublic.dmFields |= DM_COPIES | DM_COLLATE;
    ASSERT_NO_FATAL_FAILURE(Begin());
    for (int page = 0; page < 2; ++page) {
        ASSERT_GT(StartPage(hdc_), 0);
        EXPECT_TRUE(Text(600, 600, u"Sheet"));
        ASSERT_GT(EndPage(hdc_), 0);
    }
    pxl::Job job = End();
    // At least the two sheets, and more when the copies are replayed.
    const size_t pages = job.OpsNamed("BeginPage").size();
    ASSERT_GE(pages, 2u);
    // Each page carries exactly one font header and one RemoveFont.
    EXPECT_EQ(job.OpsNamed("BeginFontHeader").size(), pages);
    EXPECT_EQ(job.OpsNamed("RemoveFont").size(), pages);
    for (const pxl::Operator* h : job.OpsNamed("BeginFontHeader"))
        EXPECT_EQ(h->Find("FontName")->value.Text(), "0TTArial") << "ids start again after each purge";
}

TEST_F(TextPrint, TheUsersSubstitutionTablePrintsArialWithTheResidentFont)
{
    // One record with the face mapped to substitute 6 and a stated count of 1; with downloading
    // off, the text is expected in the resident font.
    ASSERT_TRUE(WriteSubstFile(SubstFile({{u"Arial", 6}}, 1)));
    Devmode()->dmPrivate.TrueTypeDownload = 0;
    ASSERT_NO_FATAL_FAILURE(Begin());
    ASSERT_GT(StartPage(hdc_), 0);
    EXPECT_TRUE(Text(600, 600, u"Hi"));
    ASSERT_GT(EndPage(hdc_), 0);
    pxl::Job job = End();
    EXPECT_TRUE(job.OpsNamed("BeginFontHeader").empty());
    ASSERT_EQ(job.OpsNamed("SetFont").size(), 1u);
    // The resident font name is padded with spaces to 16 characters.
    EXPECT_EQ(job.OpsNamed("SetFont")[0]->Find("FontName")->value.Text(), "Arial           ");
    EXPECT_EQ(job.OpsNamed("SetFont")[0]->Find("SymbolSet")->value.Int(), 590);
    // With the resident font, the codes are the characters themselves.
    EXPECT_EQ(Codes(job.OpsNamed("Text")[0]), (std::vector<int64_t>{'H', 'i'}));
}

TEST_F(TextPrint, OpaqueBackgroundAndUnderlineArePaintedAroundTheText)
{
    ASSERT_NO_FATAL_FAILURE(Begin(-100, 1));
    ASSERT_GT(StartPage(hdc_), 0);
    RECT box{500, 500, 1500, 700};
    std::u16string s = u"Boxed";
    // ETO_OPAQUE fills the box before the text, and the underline from Begin comes after it.
    EXPECT_TRUE(ExtTextOutW(hdc_, 600, 550, ETO_OPAQUE, &box, s.c_str(), static_cast<UINT>(s.size()), nullptr));
    SIZE extent{};
    EXPECT_TRUE(GetTextExtentPoint32W(hdc_, s.c_str(), static_cast<int>(s.size()), &extent));
    EXPECT_GT(extent.cx, 200);
    EXPECT_GT(extent.cy, 100);
    ASSERT_GT(EndPage(hdc_), 0);
    pxl::Job job = End();
    // The box is painted before the text, the underline after it (clip
    // rectangles, followed by SetClipReplace, are not painted).
    std::vector<std::string> order;
    std::vector<const pxl::Operator*> boxes;
    for (size_t i = 0; i < job.ops.size(); ++i) {
        const pxl::Operator& op = job.ops[i];
        // A rectangle counts as painted only when PaintPath follows it directly.
        const bool painted = op.name == "RectanglePath" && i + 1 < job.ops.size() && job.ops[i + 1].name == "PaintPath";
        if (painted) boxes.push_back(&op);
        if (painted || op.name == "Text") order.push_back(op.name);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"RectanglePath", "Text", "RectanglePath"}));
    ASSERT_EQ(boxes.size(), 2u);
    // The first painted box is the opaque one, with the box's x edges 500 and 1500.
    EXPECT_EQ(boxes[0]->Find("BoundingBox")->value.Int(0), 500);
    EXPECT_EQ(boxes[0]->Find("BoundingBox")->value.Int(2), 1500);
}

}  // namespace
