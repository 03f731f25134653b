// Text printed as an application prints it: fonts created and selected on
// the printer DC of the GDI stand-in, TextOutW and ExtTextOutW, and the
// spooled job read back with the tests' PCL XL decoder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pclxl/pclxl_decoder.h"
#include "subst_file.h"
#include "print_fixture.h"
#include "ui/ui/devmode.h"

namespace {

class TextPrint : public PrintFixture {
protected:
    void SetUp() override
    {
        PrintFixture::SetUp();
        ASSERT_EQ(devmode_.size(), sizeof(UIDEVMODE));
    }
    void TearDown() override
    {
        if (hdc_) DeleteDC(hdc_);
        hdc_ = nullptr;
        if (font_) DeleteObject(font_);
        PrintFixture::TearDown();
    }
    UIDEVMODE* Devmode() { return reinterpret_cast<UIDEVMODE*>(devmode_.data()); }

    // Opens the DC and the document with an Arial font of the given height.
    void Begin(LONG height = -100, BYTE underline = 0)
    {
        hdc_ = CreateDCW(u"WINSPOOL", kQueue, nullptr, &Devmode()->dmPublic);
        ASSERT_NE(hdc_, nullptr) << GetLastError();
        DOCINFOW di{sizeof(DOCINFOW), u"Text", nullptr, nullptr, 0};
        job_ = StartDocW(hdc_, &di);
        ASSERT_GT(job_, 0);
        LOGFONTW lf{};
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
    ASSERT_EQ(job.OpsNamed("BeginFontHeader").size(), 1u);
    EXPECT_EQ(job.OpsNamed("BeginFontHeader")[0]->Find("FontName")->value.Text(), "0TTArial");
    EXPECT_EQ(job.OpsNamed("ReadChar").size(), 5u) << "H, e, l, o, then p";
    auto texts = job.OpsNamed("Text");
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(Codes(texts[0]), Codes(texts[2]));
    EXPECT_EQ(Codes(texts[1]), (std::vector<int64_t>{1, 2, 3, 5}));
    // The font is selected again after characters were added to it, and on
    // the second page, whose start leaves no current font.
    EXPECT_EQ(job.OpsNamed("SetFont").size(), 3u);
    EXPECT_NEAR(job.OpsNamed("SetFont")[0]->Find("CharSize")->value.Real(), 100, 1);
}

TEST_F(TextPrint, StoredSheetsCarryTheirOwnFonts)
{
    // Collated copies go through the page store: every sheet is replayed on
    // its own, so its fonts are sent with it and removed after it.
    Devmode()->dmPublic.dmCopies = 2;
    Devmode()->dmPublic.dmCollate = DMCOLLATE_TRUE;
    Devmode()->dmPublic.dmFields |= DM_COPIES | DM_COLLATE;
    ASSERT_NO_FATAL_FAILURE(Begin());
    for (int page = 0; page < 2; ++page) {
        ASSERT_GT(StartPage(hdc_), 0);
        EXPECT_TRUE(Text(600, 600, u"Sheet"));
        ASSERT_GT(EndPage(hdc_), 0);
    }
    pxl::Job job = End();
    const size_t pages = job.OpsNamed("BeginPage").size();
    ASSERT_GE(pages, 2u);
    EXPECT_EQ(job.OpsNamed("BeginFontHeader").size(), pages);
    EXPECT_EQ(job.OpsNamed("RemoveFont").size(), pages);
    for (const pxl::Operator* h : job.OpsNamed("BeginFontHeader"))
        EXPECT_EQ(h->Find("FontName")->value.Text(), "0TTArial") << "ids start again after each purge";
}

TEST_F(TextPrint, TheUsersSubstitutionTablePrintsArialWithTheResidentFont)
{
    ASSERT_TRUE(WriteSubstFile(SubstFile({{u"Arial", 6}}, 1)));
    Devmode()->dmPrivate.TrueTypeDownload = 0;
    ASSERT_NO_FATAL_FAILURE(Begin());
    ASSERT_GT(StartPage(hdc_), 0);
    EXPECT_TRUE(Text(600, 600, u"Hi"));
    ASSERT_GT(EndPage(hdc_), 0);
    pxl::Job job = End();
    EXPECT_TRUE(job.OpsNamed("BeginFontHeader").empty());
    ASSERT_EQ(job.OpsNamed("SetFont").size(), 1u);
    EXPECT_EQ(job.OpsNamed("SetFont")[0]->Find("FontName")->value.Text(), "Arial           ");
    EXPECT_EQ(job.OpsNamed("SetFont")[0]->Find("SymbolSet")->value.Int(), 590);
    EXPECT_EQ(Codes(job.OpsNamed("Text")[0]), (std::vector<int64_t>{'H', 'i'}));
}

TEST_F(TextPrint, OpaqueBackgroundAndUnderlineArePaintedAroundTheText)
{
    ASSERT_NO_FATAL_FAILURE(Begin(-100, 1));
    ASSERT_GT(StartPage(hdc_), 0);
    RECT box{500, 500, 1500, 700};
    std::u16string s = u"Boxed";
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
        const bool painted = op.name == "RectanglePath" && i + 1 < job.ops.size() && job.ops[i + 1].name == "PaintPath";
        if (painted) boxes.push_back(&op);
        if (painted || op.name == "Text") order.push_back(op.name);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"RectanglePath", "Text", "RectanglePath"}));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0]->Find("BoundingBox")->value.Int(0), 500);
    EXPECT_EQ(boxes[0]->Find("BoundingBox")->value.Int(2), 1500);
}

}  // namespace
