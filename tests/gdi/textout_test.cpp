// Text output: the mode decision (resident, outline, bitmap), the font
// downloads and text operators of DrvTextOut, the substitution file, and the
// fixed-point helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "enable_fixture.h"
#include "pcl6/gdi/fontcach.h"
#include "pcl6/gdi/gx.h"
#include "pcl6/gdi/nt/fontdata.h"
#include "pcl6/gdi/nt/textout.h"
#include "pcl6/gdi/spool.h"
#include "pcl6/gdi/tx.h"
#include "pclxl/pclxl_decoder.h"
#include "subst_file.h"
#include "ttf_builder.h"

namespace {

// Runs DrvTextOut against a PDEV whose spool temp file is a capture handle, so every byte the
// driver writes collects in g_captured. OpenJob must come first because it opens the PDEV and
// points surface_ at it; Font and Draw then realize fonts and strings, keeping them for TearDown
// to release. Written flushes the spool, decodes the captured bytes as a PCL XL fragment and
// clears the buffer, so each check sees only what was sent since the last call. A separate
// TextMath test compares the fixed-point angle and length helpers with <cmath>.
std::vector<uint8_t> g_captured;

// A route target whose writes land in g_captured.
struct Capture : winsim::HandleObject {
    const char* Kind() const override { return "text-capture"; }
    // Takes every byte, appends it to g_captured and reports the whole length as written, so the
    // spool never sees a short or failed write.
    BOOL Write(LPCVOID bytes, DWORD length, LPDWORD done) override
    {
        const BYTE* p = static_cast<const BYTE*>(bytes);
        g_captured.insert(g_captured.end(), p, p + length);
        if (done) *done = length;
        return TRUE;
    }
};

class TextOut : public EnableTest {
protected:
    void SetUp() override
    {
        EnableTest::SetUp();
        // g_captured is shared by all tests, so it is emptied here so that a test decodes only its
        // own output.
        g_captured.clear();
    }
    void TearDown() override
    {
        // Strings are released before the fonts they were created from.
        for (STROBJ* s : strings_) winsim::Str_Release(s);
        for (FONTOBJ* f : fonts_) winsim::Font_Release(f);
        if (pdev_) {
            // The font cache is emptied and the job's printer and temp-file handles are cleared
            // before the PDEV is disabled; the capture handle is closed separately below.
            Pclxl_ResetFontCache(pdev_);
            pdev_->hJob = nullptr;
            pdev_->job.spool.hTempFile = nullptr;
            DrvDisablePDEV(reinterpret_cast<DHPDEV>(pdev_));
        }
        if (capture_) CloseHandle(capture_);
        EnableTest::TearDown();
    }

    void WriteSubstFile(const std::vector<uint8_t>& bytes, const char16_t* name = FONTSUBST_FILE)
    {
        // A fatal gtest assertion inside a helper returns only from the helper, so a failed write
        // is reported but the calling test keeps running.
        ASSERT_TRUE(::WriteSubstFile(bytes, name));
    }

    // A PDEV of the linked plug-in with a job open on a capture route and a
    // page begun; ttDownload / asBitmap are the job's TrueType settings.
    void OpenJob(DWORD ttDownload, DWORD asBitmap)
    {
        UIDEVMODE dm = UiDefaults();
        std::u16string name = kQueue;
        GDIINFO gi{};
        DEVINFO di{};
        DHPDEV p = DrvEnablePDEV(&dm.dmPublic, nullptr, 0, nullptr, sizeof gi, reinterpret_cast<ULONG*>(&gi),
                                 sizeof di, &di, nullptr, name.data(), printer_);
        ASSERT_NE(p, nullptr);
        pdev_ = PdevOf(p);
        pdev_->hJob = printer_;
        pdev_->dwJobFlags |= JF_IN_PAGE;  // the page is open: the drawing hooks draw
        // The job settings start as a copy of the master devmode, and only the job copy gets the
        // debug flag and the TrueType settings.
        pdev_->job.rmJob = pdev_->rmMaster;
        pdev_->job.rmJob.dmPrivate.dwDebugFlags |= 0x02;
        pdev_->job.rmJob.dmPrivate.TrueTypeDownload = ttDownload;
        pdev_->job.rmJob.dmPrivate.TrueTypeAsBitmap = asBitmap;
        // With SPF_TEMPFILE and this handle as the temp file, spooled output ends up in
        // Capture::Write.
        capture_ = winsim::Handle_Register(new Capture);
        pdev_->job.spool.cbBuffer = SPOOL_BUFFER_SIZE;
        pdev_->job.spool.dwFlags = SPF_TEMPFILE;
        pdev_->job.spool.hTempFile = capture_;
        // Font IDs and page state are reset so that each test starts numbering fonts and
        // characters from the same point.
        FontCach_ResetIds(pdev_, FONTCACH_FIRST_ID);
        Gx_ResetPageState(pdev_);
        Tx_ResetPageState(pdev_);
        // DrvTextOut reaches the PDEV through surface_.dhpdev.
        surface_.dhpdev = p;
    }

    FONTOBJ* Font(const char* path, LONG height, LONG escapement = 0, const std::u16string& face = u"Arial")
    {
        // The escapement is passed through as is; a value of 900 gives the upward text checked in
        // RotatedAndVerticalTextUseBitmapFonts. Only realized fonts are kept for release.
        FONTOBJ* f = winsim::Font_Realize(path, height, escapement, 0, face);
        EXPECT_NE(f, nullptr) << path;
        if (f) fonts_.push_back(f);
        return f;
    }

    BOOL Draw(FONTOBJ* pfo, const std::u16string& text, ULONG batch = 0, POINTL at = {300, 400})
    {
        // A nonzero batch splits the string into enumerated groups; for example, a batch of 2 over
        // "abcde" gives the 3 groups checked in EnumeratedBatchesEachStartAtTheirFirstGlyph.
        STROBJ* s = winsim::Str_Create(pfo, text, at, nullptr, batch);
        strings_.push_back(s);
        BRUSHOBJ fore{0, nullptr, 0};
        CLIPOBJ clip{};
        POINTL origin{0, 0};
        // Draws with a brush of solid color 0, an empty clip and a zero brush origin.
        return DrvTextOut(&surface_, s, pfo, &clip, nullptr, nullptr, &fore, nullptr, &origin, 0x0D0D);
    }

    // What was written since the last call, decoded.
    pxl::Job Written()
    {
        // The flush pushes any buffered bytes to the capture first; otherwise the decoder would
        // see a partial stream.
        Spool_Flush(pdev_);
        pxl::Job job = pxl::DecodeFragment(g_captured);
        EXPECT_TRUE(job.Ok()) << job.ErrorText() << pxl::Listing(job);
        g_captured.clear();
        return job;
    }

    static std::vector<int64_t> TextCodes(const pxl::Operator* text)
    {
        // Returns an empty vector when the operator has no TextData; the decoder stores the values
        // as doubles.
        const pxl::Attribute* a = text->Find("TextData");
        std::vector<int64_t> codes;
        if (a)
            for (double v : a->value.num) codes.push_back(static_cast<int64_t>(v));
        return codes;
    }

    PDEV* pdev_ = nullptr;
    HANDLE capture_ = nullptr;
    SURFOBJ surface_{};
    std::vector<FONTOBJ*> fonts_;
    std::vector<STROBJ*> strings_;
};

TEST_F(TextOut, OutlineModeDownloadsHeaderAndCharactersAndWritesCachedCodes)
{
    // Outline download: TrueTypeDownload on, TrueTypeAsBitmap off.
    OpenJob(1, 0);
    FONTOBJ* f = Font(ttf::kLiberationSans, 50);
    ASSERT_TRUE(Draw(f, u"Hello"));
    pxl::Job job = Written();
    ASSERT_EQ(job.OpsNamed("BeginFontHeader").size(), 1u);
    EXPECT_EQ(job.OpsNamed("BeginFontHeader")[0]->Find("FontName")->value.Text(), "0TTArial");
    // "Hello" has 4 distinct characters, H, e, l and o, so 4 ReadChar operators are sent and codes
    // are given in first-seen order, which is why the TextData is 1,2,3,3,4.
    EXPECT_EQ(job.OpsNamed("ReadChar").size(), 4u);
    ASSERT_EQ(job.OpsNamed("SetFont").size(), 1u);
    const pxl::Operator* setFont = job.OpsNamed("SetFont")[0];
    EXPECT_EQ(setFont->Find("FontName")->value.Text(), "0TTArial");
    EXPECT_EQ(setFont->Find("SymbolSet")->value.Int(), 2);
    EXPECT_NEAR(setFont->Find("CharSize")->value.Real(), 50, 1);
    ASSERT_EQ(job.OpsNamed("Text").size(), 1u);
    EXPECT_EQ(TextCodes(job.OpsNamed("Text")[0]), (std::vector<int64_t>{1, 2, 3, 3, 4}));
    // Proportional horizontal text: X spacing only, as bytes.
    const pxl::Operator* text = job.OpsNamed("Text")[0];
    ASSERT_NE(text->Find("XSpacingData"), nullptr);
    EXPECT_EQ(text->Find("YSpacingData"), nullptr);
    EXPECT_EQ(text->Find("XSpacingData")->value.elem, pxl::Elem::UByte);
    // The last glyph of a string carries no advance.
    EXPECT_EQ(text->Find("XSpacingData")->value.num.back(), 0);

    // A second string in the same font sends only its new characters and no
    // new header; the font stays selected.
    ASSERT_TRUE(Draw(f, u"Help"));
    pxl::Job again = Written();
    EXPECT_TRUE(again.OpsNamed("BeginFontHeader").empty());
    ASSERT_EQ(again.OpsNamed("ReadChar").size(), 1u);
    // Only 'p' is new in "Help", so it gets the next code, 5.
    EXPECT_EQ(again.OpsNamed("ReadChar")[0]->Find("CharCode")->value.Int(), 5);
    EXPECT_EQ(TextCodes(again.OpsNamed("Text")[0]), (std::vector<int64_t>{1, 2, 3, 5}));
    // Every character of "Hole" is already downloaded, so neither characters nor a font selection
    // are sent.
    ASSERT_TRUE(Draw(f, u"Hole"));
    pxl::Job third = Written();
    EXPECT_TRUE(third.OpsNamed("BeginChar").empty());
    EXPECT_TRUE(third.OpsNamed("SetFont").empty()) << "same font, size, nothing sent";
}

TEST_F(TextOut, BitmapModeSendsGlyphBitmapsUnderUnicodeCodes)
{
    // TrueTypeAsBitmap on: glyphs are downloaded as bitmaps.
    OpenJob(1, 1);
    FONTOBJ* f = Font(ttf::kDejaVuSans, 40, 0, u"");
    ASSERT_TRUE(Draw(f, u"Ab\u0416A"));
    pxl::Job job = Written();
    ASSERT_EQ(job.OpsNamed("BeginFontHeader").size(), 1u);
    std::string name = job.OpsNamed("BeginFontHeader")[0]->Find("FontName")->value.Text();
    EXPECT_EQ(name.substr(0, 3), "0BM");
    const auto& header = job.OpsNamed("ReadFontHeader")[0]->data;
    ASSERT_EQ(header.size(), 18u);
    EXPECT_EQ(header[4], 254) << "bitmap technology";
    EXPECT_EQ(header[8], 'B');
    // Bytes 14 and 15 form a big-endian 16-bit value.
    EXPECT_EQ((header[14] << 8) | header[15], 600);
    auto reads = job.OpsNamed("ReadChar");
    ASSERT_EQ(reads.size(), 3u);
    std::vector<int64_t> codes;
    for (auto* r : reads) codes.push_back(r->Find("CharCode")->value.Int());
    // Bitmap characters are keyed by their Unicode values, and the repeated 'A' is downloaded
    // once.
    EXPECT_EQ(codes, (std::vector<int64_t>{'A', 'b', 0x416}));
    const auto& glyph = reads[0]->data;
    int width = (glyph[6] << 8) | glyph[7], height = (glyph[8] << 8) | glyph[9];
    EXPECT_EQ(glyph[0], 0);
    // Each bitmap row is padded to whole bytes after a 10-byte header; for example, a width of 17
    // takes 3 bytes per row.
    EXPECT_EQ(glyph.size(), 10u + size_t(height) * ((width + 7) / 8));
    EXPECT_GT(height, 20);
    EXPECT_EQ(TextCodes(job.OpsNamed("Text")[0]), (std::vector<int64_t>{'A', 'b', 0x416, 'A'}));
    const pxl::Operator* angle = job.OpsNamed("SetCharAngle").empty() ? nullptr : job.OpsNamed("SetCharAngle")[0];
    ASSERT_NE(angle, nullptr);
    EXPECT_EQ(angle->Find("CharAngle")->value.Int(), 0);
}

TEST_F(TextOut, RotatedAndVerticalTextUseBitmapFonts)
{
    // Outline mode is requested, yet the rotated and vertical fonts below still come out as bitmap
    // fonts.
    OpenJob(1, 0);
    ASSERT_TRUE(Draw(Font(ttf::kLiberationSans, 50, 900), u"Up"));
    pxl::Job rotated = Written();
    ASSERT_EQ(rotated.OpsNamed("BeginFontHeader").size(), 1u);
    EXPECT_EQ(rotated.OpsNamed("BeginFontHeader")[0]->Find("FontName")->value.Text(), "0BMArial");
    const pxl::Operator* text = rotated.OpsNamed("Text")[0];
    EXPECT_EQ(text->Find("XSpacingData"), nullptr);
    ASSERT_NE(text->Find("YSpacingData"), nullptr) << "text going up advances in y only";
    // Text going up has negative y advances.
    EXPECT_LT(text->Find("YSpacingData")->value.num[0], 0);

    // A face name starting with '@' marks a vertical font, and its font name starts with "1BM"
    // instead of "0BM".
    ASSERT_TRUE(Draw(Font(ttf::kLiberationSans, 50, 0, u"@Arial"), u"V"));
    pxl::Job vertical = Written();
    ASSERT_EQ(vertical.OpsNamed("BeginFontHeader").size(), 1u);
    EXPECT_EQ(vertical.OpsNamed("BeginFontHeader")[0]->Find("FontName")->value.Text(), "1BM@Arial");
}

TEST_F(TextOut, SubstitutionTableSelectsResidentFonts)
{
    // Three records (Times New Roman to 0, Arial to 6, Arial Bold to 999) with a count of 3;
    // TrueTypeDownload is 0, so the table is used.
    WriteSubstFile(SubstFile({{u"Times New Roman", 0}, {u"Arial", 6}, {u"Arial Bold", 999}}, 3));
    OpenJob(0, 0);
    ASSERT_EQ(pdev_->cFontSubst, 3u);
    ASSERT_TRUE(Draw(Font(ttf::kLiberationSans, 50), u"Resident"));
    pxl::Job job = Written();
    EXPECT_TRUE(job.OpsNamed("BeginFontHeader").empty());
    EXPECT_TRUE(job.OpsNamed("BeginChar").empty());
    ASSERT_EQ(job.OpsNamed("SetFont").size(), 1u);
    // The resident font name is padded with spaces to 16 characters.
    EXPECT_EQ(job.OpsNamed("SetFont")[0]->Find("FontName")->value.Text(), "Arial           ");
    EXPECT_EQ(job.OpsNamed("SetFont")[0]->Find("SymbolSet")->value.Int(), 590);
    // Resident text sends character codes directly.
    EXPECT_EQ(TextCodes(job.OpsNamed("Text")[0])[0], 'R');

    // Not substituted: a record with index 0, an index outside the table,
    // a string starting at 255 or above.
    struct Case {
        const char16_t* face;
        const char* path;
        std::u16string text;
    } cases[] = {
        {u"Times New Roman", ttf::kLiberationSans, u"x"},
        {u"Arial Bold", ttf::kLiberationSans, u"x"},
        {u"Arial", ttf::kLiberationSans, u"\u0416x"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Draw(Font(c.path, 30, 0, c.face), c.text));
        pxl::Job other = Written();
        // Each case downloads its own font header instead of selecting a resident font.
        EXPECT_EQ(other.OpsNamed("BeginFontHeader").size(), 1u) << winsim::Narrow(c.face);
    }
}

TEST_F(TextOut, TrueTypeDownloadSettingSkipsTheSubstitutionTable)
{
    // Written under the older file name only, with TrueTypeDownload set to 1.
    WriteSubstFile(SubstFile({{u"Arial", 6}}, 1), FONTSUBST_FILE_OLD);
    OpenJob(1, 0);
    ASSERT_EQ(pdev_->cFontSubst, 1u) << "the older file name is read when the new one is missing";
    ASSERT_TRUE(Draw(Font(ttf::kLiberationSans, 50), u"A"));
    // Arial is in the table, but with TrueTypeDownload on the font is still downloaded.
    EXPECT_EQ(Written().OpsNamed("BeginFontHeader").size(), 1u);
}

TEST_F(TextOut, LongRunsSplitInto1500GlyphTextOperatorsThatJoinUp)
{
    OpenJob(1, 0);
    FONTOBJ* f = Font(ttf::kLiberationMono, 20, 0, u"Courier New");
    // 3000 glyphs with every seventh one a 'y', so the run uses two distinct characters.
    std::u16string text(3000, u'x');
    for (size_t i = 0; i < text.size(); i += 7) text[i] = u'y';
    ASSERT_TRUE(Draw(f, text, 0, {0, 100}));
    pxl::Job job = Written();
    auto texts = job.OpsNamed("Text");
    // 3000 glyphs split into exactly two Text operators of 1500 each.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0]->Find("TextData")->value.num.size(), 1500u);
    // Fixed pitch: every glyph advances by the pitch, the last of the first
    // run included, so that the second run continues the line.
    const auto& xs = texts[0]->Find("XSpacingData")->value.num;
    // Unlike the single short string in the first test, the last advance here equals the others,
    // so the second operator starts where the first ends.
    EXPECT_EQ(xs.front(), xs.back());
    EXPECT_GT(xs.back(), 0);
}

TEST_F(TextOut, AStringTooBigForOneOutlineFontGoesOutAsBitmaps)
{
    OpenJob(1, 0);
    FONTOBJ* f = Font(ttf::kDejaVuSans, 30, 0, u"");
    std::u16string text;
    // 600 consecutive code points starting at U+0400.
    for (char16_t c = 0x400; c < 0x400 + 600; ++c) text.push_back(c);
    ASSERT_TRUE(Draw(f, text));
    pxl::Job job = Written();
    auto headers = job.OpsNamed("BeginFontHeader");
    ASSERT_EQ(headers.size(), 3u) << "two outline fonts tried, then one bitmap font";
    EXPECT_EQ(headers[2]->Find("FontName")->value.Text().substr(0, 3), "0BM");
    // Both outline attempts are removed again before the bitmap font is used.
    EXPECT_EQ(job.OpsNamed("RemoveFont").size(), 2u);
    auto texts = job.OpsNamed("Text");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(TextCodes(texts[0])[0], 0x400) << "bitmap fonts take the Unicode codes";
}

TEST_F(TextOut, EnumeratedBatchesEachStartAtTheirFirstGlyph)
{
    OpenJob(1, 0);
    FONTOBJ* f = Font(ttf::kLiberationSans, 50);
    // With a batch of 2, "abcde" is drawn as ab, cd and e, and each group gets its own SetCursor
    // and Text.
    ASSERT_TRUE(Draw(f, u"abcde", 2, {100, 200}));
    pxl::Job job = Written();
    EXPECT_EQ(job.OpsNamed("Text").size(), 3u);
    auto cursors = job.OpsNamed("SetCursor");
    ASSERT_EQ(cursors.size(), 3u);
    EXPECT_EQ(cursors[0]->Find("Point")->value.Int(0), 100);
    // Later groups start to the right of the string's origin at x = 100.
    EXPECT_GT(cursors[1]->Find("Point")->value.Int(0), 100);
}

TEST_F(TextOut, AMalformedFontFallsBackAndNeverCrashes)
{
    OpenJob(1, 0);
    std::string bytes = ttf::ReadFileBytes(ttf::kDejaVuSans);
    // Keeps only the first third of the file's bytes.
    std::string damaged = bytes.substr(0, bytes.size() / 3);  // glyf and more cut off
    FONTOBJ* f = winsim::Font_RealizeBytes(damaged, 40, 0, u"Damaged");
    ASSERT_NE(f, nullptr);
    fonts_.push_back(f);
    // DrvTextOut must still report success on the damaged font.
    EXPECT_TRUE(Draw(f, u"abc"));
    pxl::Job job = Written();
    for (auto* h : job.OpsNamed("BeginFontHeader"))
        EXPECT_EQ(h->Find("FontName")->value.Text().substr(0, 3), "0BM") << "no outline font from a damaged file";
}

TEST_F(TextOut, DrvTextOutRefusesMissingObjects)
{
    OpenJob(1, 0);
    FONTOBJ* f = Font(ttf::kLiberationSans, 50);
    // Cleared first so that the check sees the error set by this call alone.
    SetLastError(0);
    EXPECT_FALSE(DrvTextOut(&surface_, nullptr, f, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0x0D0D));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(TextOut, SubstitutionFileIsReadAsOutsideInput)
{
    // Writes the bytes as the substitution file, reads it back, copies the records out and frees
    // the returned block with EngFreeMem.
    auto read = [&](const std::vector<uint8_t>& bytes, DWORD* count) {
        WriteSubstFile(bytes);
        std::u16string path = SubstFilePath();
        FONTSUBSTRECORD* records = nullptr;
        BOOL ok = FontSubst_ReadPath(path.c_str(), &records, count);
        std::vector<FONTSUBSTRECORD> out(records, records + *count);
        EngFreeMem(records);
        EXPECT_TRUE(ok);
        return out;
    };
    DWORD count = 0;
    // A count far above what the file holds takes the whole records there are.
    std::vector<uint8_t> big = SubstFile({{u"A", 1}, {u"B", 2}}, 0xFFFFFFFF);
    EXPECT_EQ(read(big, &count).size(), 2u);
    // A cut last record is dropped.
    std::vector<uint8_t> cut = SubstFile({{u"A", 1}, {u"B", 2}}, 2);
    // Removing 10 bytes cuts into the second record, so only the first survives.
    cut.resize(cut.size() - 10);
    EXPECT_EQ(read(cut, &count).size(), 1u);
    // A face name without its NUL ends inside the record.
    std::vector<uint8_t> full = SubstFile({{std::u16string(256, u'z'), 3}}, 1);
    auto records = read(full, &count);
    ASSERT_EQ(records.size(), 1u);
    // The 256-character name fills the field with no terminator, so the reader puts the NUL in the
    // last slot while the substitute index is still read.
    EXPECT_EQ(records[0].szFaceName[255], 0);
    EXPECT_EQ(records[0].sSubstitute, 3);
    // Nothing to read.
    EXPECT_TRUE(read(SubstFile({}, 0), &count).empty());
    FONTSUBSTRECORD* none = nullptr;
    // A missing file gives FALSE and leaves the record pointer null.
    EXPECT_FALSE(FontSubst_ReadPath(u"C:\\missing\\file.dat", &none, &count));
    EXPECT_EQ(none, nullptr);
}

TEST(TextMath, HelpersFollowTheStandardFunctions)
{
    for (int x = -900; x <= 900; x += 37) {
        for (int y = -900; y <= 900; y += 41) {
            // (0,0) has no defined angle and is checked separately below.
            if (!x && !y) continue;
            double mine = Math_Atan2Tenths(x, y);
            double want = std::fmod(std::atan2(static_cast<double>(y), x) * 1800 / M_PI + 3600, 3600);
            double diff = std::fabs(mine - want);
            // Angles are in tenths of a degree within [0, 3600), and the error is measured around
            // the circle, so 3599.6 against 0.2 counts as 0.6.
            EXPECT_LE(std::min(diff, 3600 - diff), 1.0) << x << "," << y;
            EXPECT_NEAR(Math_Hypot(x, y), std::hypot(x, y), 1.0) << x << "," << y;
        }
    }
    EXPECT_EQ(Math_Atan2Tenths(0, 0), 0);
    // Both coordinates at 2e9 must still give 450, which is 45.0 degrees.
    EXPECT_EQ(Math_Atan2Tenths(2000000000, 2000000000), 450) << "no 32-bit overflow";
    // Angles run from minus one turn to two turns, so the helpers must also handle negative angles
    // and angles above a full turn.
    for (int a = -3600; a <= 7200; a += 13) {
        EXPECT_NEAR(Math_MulCos(a, 10000), 10000 * std::cos(a * M_PI / 1800), 3) << a;
        EXPECT_NEAR(Math_MulNegSin(a, 10000), -10000 * std::sin(a * M_PI / 1800), 3) << a;
    }
    EXPECT_EQ(Math_MulCos(0, 12345), 12345);
    EXPECT_EQ(Math_Hypot(3, 4), 5);
    EXPECT_EQ(Math_Hypot(0, -7), 7);
}

}  // namespace
