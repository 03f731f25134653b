// The page-end watermark: the escapes sent at each page end, the text and
// image drawings as the decoded job holds them, and the cases that must
// print without a crash or a hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tools/driver_setup.h"
#include "support/machine_fixture.h"
#include "pcl6/intrface/rendersettings.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/engine.h"
#include "print_blank.h"
#include "ui/ui/devmode.h"
#include "ui/ui/watermark.h"
#include "ui/ui/watermarklist.h"
#include "platform/win32.h"

using namespace winsim;

namespace {

// The grey patterns' rows (two bytes each), one grey per table row.
const struct {
    SHORT level;
    DWORD grey;
    BYTE rows[32];
} kPatterns[] = {
    {0, 0xC6C6C6, {0xF7, 0xF7, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x7E, 0x7F, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xE7, 0xE7,
                   0xF7, 0xF7, 0xFF, 0xFF, 0xFF, 0xFF, 0x7E, 0x7E, 0x7F, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xE7, 0xE7}},
    {2, 0x7C7C7C, {0xC3, 0xC3, 0xC3, 0xC3, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0xC3, 0xC3, 0xC3, 0xC3,
                   0xC3, 0xC3, 0xC3, 0xC3, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x1C, 0x3C, 0xC3, 0xC3, 0xC3, 0xC3}},
    {4, 0x323232, {0x08, 0x08, 0x00, 0x00, 0x00, 0x00, 0x80, 0x81, 0x80, 0x80, 0x00, 0x00, 0x00, 0x00, 0x18, 0x18,
                   0x08, 0x08, 0x00, 0x00, 0x00, 0x00, 0x81, 0x81, 0x80, 0x80, 0x00, 0x00, 0x00, 0x00, 0x18, 0x18}},
};

// A text watermark as the list's records are.
WatermarkRecord TextMark(const char16_t* text, SHORT angle = 45, SHORT size = 72) {
    WatermarkRecord r = Watermark_BuiltIn(1);
    std::memset(r.szText, 0, sizeof r.szText);
    for (size_t i = 0; text[i] && i < 64; ++i) r.szText[i] = text[i];
    r.sAngle = angle;
    r.sSize = size;
    return r;
}

class WatermarkTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        InstallDriver();
        Clock_SetVirtual(true);
    }
    void TearDown() override {
        Dc_RecordEscapes(false);
        Clock_SetVirtual(false);
        MachineTest::TearDown();
    }
    std::vector<unsigned char> Devmode(const WatermarkRecord& w, bool firstPageOnly = false) {
        return ApplicationDevmode(kQueue, [&](DEVMODEW* d) {
            auto* p = reinterpret_cast<UIPRIVDEVMODE*>(reinterpret_cast<BYTE*>(d) + d->dmSize);
            p->WatermarkData = w;
            p->FirstPageOnly = firstPageOnly ? 1 : 0;
        });
    }
    // Blank pages printed with the watermark; the job decoded.
    pxl::Job Print(const WatermarkRecord& w, int pages = 1, bool firstPageOnly = false) {
        std::vector<unsigned char> dm = Devmode(w, firstPageOnly);
        EXPECT_FALSE(dm.empty());
        return PrintBlankPages(kQueue, reinterpret_cast<const DEVMODEW*>(dm.data()), pages);
    }
    // The escape codes sent per page end, each list starting at the job-handle escape.
    static std::vector<std::vector<int>> EscapesPerPage() {
        std::vector<std::vector<int>> pages;
        for (const EscapeCall& c : Dc_Escapes()) {
            if (c.code == DRVESC_GETJOBHANDLE) pages.emplace_back();
            if (!pages.empty()) pages.back().push_back(c.code);
        }
        return pages;
    }
    // The operators of each page, BeginPage to EndPage.
    static std::vector<std::vector<const pxl::Operator*>> Pages(const pxl::Job& job) {
        std::vector<std::vector<const pxl::Operator*>> pages;
        bool in = false;
        for (const pxl::Operator& op : job.ops) {
            if (op.name == "BeginPage") pages.emplace_back(), in = true;
            if (in) pages.back().push_back(&op);
            if (op.name == "EndPage") in = false;
        }
        return pages;
    }
    // The watermark's path on a page: the SetCursor points after its pattern brush.
    static std::vector<std::pair<int64_t, int64_t>> PathStarts(const std::vector<const pxl::Operator*>& page) {
        std::vector<std::pair<int64_t, int64_t>> points;
        bool after = false;
        for (const pxl::Operator* op : page) {
            if (op->name == "BeginRastPattern") after = true;
            if (after && op->name == "SetCursor")
                points.emplace_back(op->Find("Point")->value.Int(0), op->Find("Point")->value.Int(1));
            if (after && op->name == "PaintPath") break;
        }
        return points;
    }
    std::u16string WriteBmp(const std::u16string& name, LONG w, LONG h, bool valid = true) {
        const std::u16string path = KnownFolder_Public() + u"\\" + name;
        const LONG stride = (w * 3 + 3) / 4 * 4;
        std::vector<BYTE> b(54 + static_cast<size_t>(stride * h), 0x80);
        auto put32 = [&](size_t at, DWORD v) { std::memcpy(&b[at], &v, 4); };
        auto put16 = [&](size_t at, WORD v) { std::memcpy(&b[at], &v, 2); };
        b[0] = 'B', b[1] = 'M';
        put32(2, static_cast<DWORD>(b.size()));
        put32(6, 0);
        put32(10, 54);
        put32(14, 40);
        put32(18, static_cast<DWORD>(w));
        put32(22, static_cast<DWORD>(h));
        put16(26, 1);
        put16(28, valid ? 24 : 3);
        put32(30, 0);
        std::ofstream(Host(path), std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                           static_cast<std::streamsize>(b.size()));
        return path;
    }
    static WatermarkRecord ImageMark(const std::u16string& path) {
        WatermarkRecord r = Watermark_BuiltIn(0);
        r.sKind = 2;
        for (size_t i = 0; i < path.size() && i < 259; ++i) r.szFile[i] = path[i];
        return r;
    }
};

TEST_F(WatermarkTest, PureRules) {
    EXPECT_EQ(Watermark_Escapement(-45), 3150);
    EXPECT_EQ(Watermark_Escapement(0), 0);
    EXPECT_EQ(Watermark_Escapement(90), 900);
    EXPECT_EQ(Watermark_Escapement(-90), 2700);
    // 72 x 9.1, truncated.
    EXPECT_EQ(static_cast<int>(72 * Watermark_SizeFactor(72)), 655);
    const struct {
        int points;
        double factor;
    } factors[] = {{36, 8.5}, {44, 9.6}, {54, 9.2}, {72, 9.1}, {88, 9.4}, {114, 9.7}, {6, 9.7}};
    for (const auto& f : factors) {
        EXPECT_DOUBLE_EQ(Watermark_SizeFactor(f.points), f.factor) << f.points;
    }
    for (const auto& p : kPatterns) {
        EXPECT_EQ(std::memcmp(Watermark_GreyPattern(p.grey), p.rows, 32), 0) << std::hex << p.grey;
    }
    WCHAR out[8];
    Str_CopyFrom1(out, u"ABCDE", 3);
    EXPECT_EQ(std::u16string(out), u"BCD");
}

TEST_F(WatermarkTest, FitImageRect) {
    WMARKDATA wm{};
    wm.wmFontSize = 100;
    // Letter at 600 dpi, an image of 96 x 48 dots: 6600 x 96 x 254 / 96 / 2970 = 564 dots wide.
    RECT dest{0, 0, 5100, 6600}, src{0, 0, 96, 48};
    Watermark_FitImageRect(&dest, &src, wm);
    const LONG sw = static_cast<LONG>(6600LL * 96 * 254 / 96 / 2970), sh = static_cast<LONG>(6600LL * 48 * 254 / 96 / 2970);
    EXPECT_EQ(dest.right - dest.left, sw);
    EXPECT_EQ(dest.bottom - dest.top, sh);
    EXPECT_EQ(dest.left, (5100 - sw) / 2);
    EXPECT_EQ(dest.top, (6600 - sh) / 2);
    EXPECT_EQ(src.right, 96);
    // Ten times as large: cut to the page, the source in proportion.
    wm.wmFontSize = 1000;
    dest = RECT{0, 0, 5100, 6600}, src = RECT{0, 0, 96, 48};
    Watermark_FitImageRect(&dest, &src, wm);
    EXPECT_EQ(dest.left, 0);
    EXPECT_EQ(dest.right, 5100);
    EXPECT_GT(src.left, 0);
    EXPECT_LT(src.right, 96);
    EXPECT_EQ(src.left, 96 - src.right);
    // A size that scales to nothing empties both.
    wm.wmFontSize = 100;
    dest = RECT{0, 0, 5100, 6600}, src = RECT{0, 0, 0, 48};
    Watermark_FitImageRect(&dest, &src, wm);
    EXPECT_EQ(dest.right - dest.left, 0);
}

TEST_F(WatermarkTest, TextWatermarkOnEveryPageBetweenTheEscapes) {
    WatermarkRecord w = TextMark(u"Confidential");
    w.sGreyLevel = 2;  // 0x7C7C7C
    Dc_RecordEscapes(true);
    pxl::Job job = Print(w, 3);
    const auto escapes = EscapesPerPage();
    ASSERT_EQ(escapes.size(), 3u);
    for (const auto& page : escapes) {
        const std::vector<int> want = {DRVESC_GETJOBHANDLE, DRVESC_GETWATERMARK, DRVESC_GETORIENTATION,
                                       DRVESC_BEGINWATERMARK, DRVESC_PLACEWATERMARK, DRVESC_ENDWATERMARK};
        EXPECT_EQ(page, want);
    }
    // The job-handle escape carries the DC's handle as its input.
    EXPECT_EQ(Dc_Escapes()[0].input.size(), sizeof(HDC));
    const auto pages = Pages(job);
    ASSERT_EQ(pages.size(), 3u);
    // Each page holds the grey's 16 x 16 pattern and a path filled with it.
    int patterns = 0;
    for (const pxl::Raster& r : job.rasters) {
        if (r.kind != "pattern" || r.width != 16 || r.height != 16) continue;
        ++patterns;
        for (int y = 0; y < 16; ++y) {
            EXPECT_EQ(r.rows[static_cast<size_t>(y)][0], kPatterns[1].rows[2 * y]) << y;
            EXPECT_EQ(r.rows[static_cast<size_t>(y)][1], kPatterns[1].rows[2 * y + 1]) << y;
        }
    }
    EXPECT_EQ(patterns, 3);
    for (const auto& page : pages) {
        EXPECT_FALSE(PathStarts(page).empty()) << pxl::Listing(job);
    }
}

TEST_F(WatermarkTest, AngleTurnsTheTextAndPositionsAgree) {
    // At 45 degrees the letters climb to the right, at -45 (escapement 3150) they fall.
    auto starts = [&](SHORT angle, SHORT position, SHORT h, SHORT v) {
        WatermarkRecord w = TextMark(u"ABCDEFGH", angle);
        w.sPosition = position;
        w.sHorzPercent = h;
        w.sVertPercent = v;
        return PathStarts(Pages(Print(w))[0]);
    };
    const auto up = starts(45, 5, 50, 50), down = starts(-45, 5, 50, 50);
    ASSERT_GE(up.size(), 8u);
    ASSERT_GE(down.size(), 8u);
    EXPECT_GT(up.front().first, 0);
    EXPECT_LT(up.back().second, up.front().second);
    EXPECT_GT(down.back().second, down.front().second);
    EXPECT_LT(up.front().first, up.back().first);
    // Position 10 at 50 / 50 draws exactly as position 5.
    EXPECT_EQ(starts(45, 10, 50, 50), up);
    // Further right and lower at 80 / 80.
    const auto moved = starts(45, 10, 80, 80);
    ASSERT_FALSE(moved.empty());
    EXPECT_GT(moved.front().first, up.front().first);
    EXPECT_GT(moved.front().second, up.front().second);
}

TEST_F(WatermarkTest, FirstPageOnlyLeavesLaterPagesAlone) {
    Dc_RecordEscapes(true);
    Print(TextMark(u"Draft"), 2, true);
    const auto escapes = EscapesPerPage();
    ASSERT_EQ(escapes.size(), 2u);
    EXPECT_EQ(escapes[0].size(), 6u);
    const std::vector<int> later = {DRVESC_GETJOBHANDLE, DRVESC_GETWATERMARK, DRVESC_GETORIENTATION};
    EXPECT_EQ(escapes[1], later);
}

TEST_F(WatermarkTest, ImageWatermarkIsDrawnCentredAtItsScale) {
    const std::u16string path = WriteBmp(u"Mark.BMP", 96, 48);
    Dc_RecordEscapes(true);
    pxl::Job job = Print(ImageMark(path));
    const auto images = job.OpsNamed("BeginImage");
    ASSERT_EQ(images.size(), 1u) << pxl::Listing(job);
    const pxl::Attribute* size = images[0]->Find("DestinationSize");
    ASSERT_NE(size, nullptr);
    // The page's longer side decides: 96 dots per inch at 100 percent on an A4-long page.
    const std::vector<std::vector<int>> escapes = EscapesPerPage();
    ASSERT_EQ(escapes.size(), 1u);
    const std::vector<int> want = {DRVESC_GETJOBHANDLE, DRVESC_GETWATERMARK, DRVESC_GETORIENTATION,
                                   DRVESC_BEGINWATERMARK, DRVESC_ENDWATERMARK};
    EXPECT_EQ(escapes[0], want);
    HDC ic = CreateDCW(u"WINSPOOL", kQueue, nullptr, nullptr);
    ASSERT_NE(ic, nullptr);
    const long long longer = std::max(GetDeviceCaps(ic, HORZRES), GetDeviceCaps(ic, VERTRES));
    DeleteDC(ic);
    EXPECT_EQ(size->value.Int(0), longer * 96 * 254 / 96 / 2970);
    EXPECT_EQ(size->value.Int(1), longer * 48 * 254 / 96 / 2970);
}

TEST_F(WatermarkTest, RefusedImagesPrintThePageWithoutThem) {
    const std::u16string good = WriteBmp(u"Good.BMP", 8, 8);
    const std::u16string cases[] = {
        KnownFolder_Public() + u"\\Missing.BMP",  // missing
        WriteBmp(u"Bad.BMP", 8, 8, false),        // malformed header
        WriteBmp(u"Huge.BMP", 1, 1) + u"",        // placeholder, replaced below
        u"\\\\server\\share\\Mark.BMP",            // UNC
        u"\\\\?\\C:\\Users\\Public\\Good.BMP",     // device form
        u"Users\\Public\\Good.BMP",                // relative
        good.substr(0, good.size() - 4) + u".png", // not .BMP
        u"C:\\Users\\Public\\..\\Public\\Good.BMP",
    };
    // A header claiming a bitmap far beyond the limits.
    {
        std::string host = Host(cases[2]);
        std::fstream f(host, std::ios::in | std::ios::out | std::ios::binary);
        const DWORD huge = 60000;
        f.seekp(18);
        f.write(reinterpret_cast<const char*>(&huge), 4);
        f.write(reinterpret_cast<const char*>(&huge), 4);
    }
    EXPECT_TRUE(Watermark_ImagePathAcceptable(good.c_str()));
    for (const std::u16string& path : cases) {
        EXPECT_FALSE(Watermark_ImagePathAcceptable(path.c_str())) << Narrow(path);
        Dc_RecordEscapes(true);
        pxl::Job job = Print(ImageMark(path));
        EXPECT_TRUE(job.OpsNamed("BeginImage").empty()) << Narrow(path);
        EXPECT_EQ(job.OpsNamed("BeginPage").size(), 1u);
        const auto escapes = EscapesPerPage();
        ASSERT_EQ(escapes.size(), 1u);
        EXPECT_EQ(escapes[0].back(), DRVESC_ENDWATERMARK) << Narrow(path);
    }
}

TEST_F(WatermarkTest, OddBlocksDrawWithoutCrashOrHang) {
    HDC hdc = CreateDCW(u"WINSPOOL", kQueue, nullptr, nullptr);
    ASSERT_NE(hdc, nullptr);
    DOCINFOW di{sizeof(DOCINFOW), u"Odd", nullptr, nullptr, 0};
    ASSERT_GT(StartDocW(hdc, &di), 0);
    StartPage(hdc);
    const RECT page{0, 0, GetDeviceCaps(hdc, HORZRES), GetDeviceCaps(hdc, VERTRES)};
    auto block = [](const char16_t* text, SHORT angle, SHORT size, LONG tile, BYTE frame) {
        WMARKDATA wm{};
        wm.wmIndex = 1;
        for (size_t i = 0; text[i]; ++i) wm.wmText2[i] = text[i];
        std::memcpy(wm.wmTypeFace, u"Arial", 12);
        wm.wmColorRef = 0x123456;  // none of the five greys
        wm.wmAngle = angle;
        wm.wmFontSize = size;
        wm.wmPosition = 5;
        wm.wmTile = tile;
        wm.wmFrameType = frame;
        return wm;
    };
    const WMARKDATA cases[] = {
        block(u"Angle zero", 0, 72, 0, 0),
        block(u"", 45, 72, 0, 0),
        block(u"", 45, 72, 1, 1),                       // a zero-size tile
        block(u"A much too wide tiled watermark text", 0, 600, 1, 2),
        block(u"Ring", 30, 36, 1, 1),
        block(u"X", 90, 20, 1, 2),
        block(u"Upside", 180, 54, 0, 0),
    };
    for (const WMARKDATA& wm : cases) Watermark_DrawText(hdc, page, wm, 1, 1.0);
    // An image with scale 1 draws nothing and reports done.
    WMARKDATA image{};
    image.wmImage = 1;
    image.wmFontSize = 1;
    EXPECT_EQ(Watermark_DrawImage(hdc, page, image), 1);
    image.wmFontSize = 100;
    EXPECT_EQ(Watermark_DrawImage(hdc, page, image), 0);  // no file
    EndPage(hdc);
    EXPECT_GT(EndDoc(hdc), 0);
    DeleteDC(hdc);
}

// Tiled text watermarks as the printed job holds them.  The tile flag comes
// only from another writer of the settings, so it is set here in the render
// settings of the printer DC's device (as a program driving the driver may).
// The page is Letter at 600 dpi: its printable area, the watermark's page,
// is 5100 - 2 x 96 = 4908 by 6600 - 2 x 96 = 6408 dots, and each piece is
// drawn from its own page origin, one margin (96) in plus its column times
// the piece width and its row times the piece height.
class TiledWatermark : public WatermarkTest {
protected:
    static constexpr LONG kPageW = 4908, kPageH = 6408, kMargin = 96;
    // A 72-point text turned by 90 degrees: its spacing margin B is
    // 25 x (72 / 36) = 50, which a quarter turn leaves as it is.
    static constexpr LONG kB = 50;

    static WMARKDATA Block(const std::u16string& text, BYTE frame, SHORT size = 72, SHORT angle = 90) {
        WMARKDATA wm{};
        wm.wmIndex = 1;
        std::copy(text.begin(), text.end(), wm.wmText2);
        std::memcpy(wm.wmTypeFace, u"Arial", 12);
        wm.wmColorRef = 0x7C7C7C;
        wm.wmFontSize = size;
        wm.wmAngle = angle;
        wm.wmPosition = 5;
        wm.wmTile = 1;
        wm.wmFrameType = frame;
        return wm;
    }
    // Text boxes as the watermark's font measures them on the printer: the
    // size value is the size times 9.1 for 72 points (9.7 for sizes the
    // table does not name), the font's height a tenth of that in points at
    // 600 dots per inch, turned by a quarter.
    class Measure {
    public:
        explicit Measure(SHORT size) {
            const int sizeValue = static_cast<int>(size * (size == 72 ? 9.1 : 9.7));
            ic_ = CreateDCW(u"WINSPOOL", kQueue, nullptr, nullptr);
            EXPECT_NE(ic_, nullptr);
            LOGFONTW lf{};
            std::memcpy(lf.lfFaceName, u"Arial", 12);
            lf.lfHeight = -static_cast<LONG>(std::lround(sizeValue * 600 / 72.0) / 10);
            lf.lfEscapement = lf.lfOrientation = 900;
            lf.lfOutPrecision = OUT_TT_ONLY_PRECIS;
            font_ = CreateFontIndirectW(&lf);
            old_ = SelectObject(ic_, font_);
        }
        ~Measure() {
            SelectObject(ic_, old_);
            DeleteObject(font_);
            DeleteDC(ic_);
        }
        SIZE operator()(const std::u16string& text) const {
            SIZE box{};
            GetTextExtentPoint32W(ic_, text.c_str(), static_cast<int>(text.size()), &box);
            return box;
        }

    private:
        HDC ic_;
        HFONT font_;
        HGDIOBJ old_;
    };
    // One blank page printed with the watermark set in the render settings.
    pxl::Job PrintTiled(const WMARKDATA& wm, SHORT orientation = DMORIENT_PORTRAIT) {
        std::vector<unsigned char> dm = ApplicationDevmode(kQueue, [&](DEVMODEW* d) {
            d->dmPaperSize = DMPAPER_LETTER;
            d->dmOrientation = orientation;
        });
        return PrintBlankPages(kQueue, reinterpret_cast<const DEVMODEW*>(dm.data()), 1, [&](HDC hdc) {
            const GdiDevice* device = Dc_Device(hdc);
            auto settings = reinterpret_cast<PFN_QmRenderSettings>(
                GetProcAddress(device->Driver().Module(), QM_RENDER_SETTINGS_EXPORT));
            RENDERSETTINGS render{};
            ASSERT_TRUE(settings && settings(device->Pdev(), &render));
            render.settings->wmData = wm;
        });
    }
    // The placements sent with DRVESC_PLACEWATERMARK, as nine 32-bit words.
    static std::vector<std::vector<int32_t>> Placements() {
        std::vector<std::vector<int32_t>> out;
        for (const EscapeCall& c : Dc_Escapes()) {
            if (c.code != DRVESC_PLACEWATERMARK) continue;
            std::vector<int32_t> words(c.input.size() / 4);
            std::memcpy(words.data(), c.input.data(), words.size() * 4);
            out.push_back(words);
        }
        return out;
    }
    // Each page origin set on the page, with the points where the path's
    // contours start after it (up to the next origin).
    struct Piece {
        int64_t x, y;
        std::vector<std::pair<int64_t, int64_t>> starts;
    };
    static std::vector<Piece> Pieces(const std::vector<const pxl::Operator*>& page) {
        std::vector<Piece> pieces;
        for (const pxl::Operator* op : page) {
            const pxl::Attribute* origin = op->Find("PageOrigin");
            const pxl::Attribute* point = op->Find("Point");
            if (op->name == "SetPageOrigin" && origin)
                pieces.push_back(Piece{origin->value.Int(0), origin->value.Int(1), {}});
            else if (op->name == "SetCursor" && point && !pieces.empty())
                pieces.back().starts.emplace_back(point->value.Int(0), point->value.Int(1));
        }
        return pieces;
    }
};

// The grid is (page width / piece width + 1) columns by (page height /
// piece height + 1) rows, a piece being the turned text box, widened by its
// frame, plus twice B; the pieces go row by row, each from its own origin,
// with its placement sent first, and its text within it.
TEST_F(TiledWatermark, PiecesFormTheGridOfTheBoxFrameAndMargin) {
    const struct {
        const char* what;
        std::u16string text;
        BYTE frame;
    } rows[] = {
        {"no frame", u"Tile", 0},
        {"rectangle: a fifth wider and taller", u"Tile", 2},
        {"ring of one character: a quarter more", u"T", 1},
        {"ring of two characters: a third more", u"Ti", 1},
        {"ring of three characters: a sixth more", u"Til", 1},
        {"ring of more characters: an eighth more", u"Tiles", 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const SIZE box = Measure(72)(r.text);
        // A quarter turn stands the box on its end.
        const LONG turnedW = box.cy, turnedH = box.cx;
        LONG frameW = turnedW, frameH = turnedH;
        if (r.frame == 2) {
            frameW += turnedW / 5;
            frameH += turnedH / 5;
        } else if (r.frame == 1) {
            const LONG side = std::max(turnedW, turnedH);
            const size_t n = r.text.size();
            frameW = frameH = side + side / (n == 1 ? 4 : n == 2 ? 3 : n == 3 ? 6 : 8);
        }
        const LONG pieceW = frameW + 2 * kB, pieceH = frameH + 2 * kB;
        const LONG columns = kPageW / pieceW + 1, rowCount = kPageH / pieceH + 1;
        ASSERT_GT(columns * rowCount, 1);

        Dc_RecordEscapes(true);
        const pxl::Job job = PrintTiled(Block(r.text, r.frame));
        // One placement per piece, another before its frame when it has one.
        const auto placements = Placements();
        const size_t perPiece = r.frame ? 2 : 1;
        ASSERT_EQ(placements.size(), static_cast<size_t>(columns * rowCount) * perPiece);
        const auto pages = Pages(job);
        ASSERT_EQ(pages.size(), 1u);
        const std::vector<Piece> pieces = Pieces(pages[0]);
        ASSERT_GE(pieces.size(), placements.size());
        // The page's own origin may come first; the pieces are the last ones.
        const size_t first = pieces.size() - placements.size();
        for (LONG row = 0; row < rowCount; ++row)
            for (LONG column = 0; column < columns; ++column) {
                SCOPED_TRACE("column " + std::to_string(column) + ", row " + std::to_string(row));
                const size_t at = static_cast<size_t>(row * columns + column) * perPiece;
                for (size_t k = 0; k < perPiece; ++k) {
                    const std::vector<int32_t>& w = placements[at + k];
                    ASSERT_EQ(w.size(), 9u);
                    EXPECT_EQ(w[0], 0);
                    EXPECT_EQ(w[1], 0);
                    EXPECT_EQ(w[2], column);
                    EXPECT_EQ(w[3], row);
                    EXPECT_EQ(w[4], column * pieceW);
                    EXPECT_EQ(w[5], row * pieceH);
                    const Piece& p = pieces[first + at + k];
                    EXPECT_EQ(p.x, kMargin + column * pieceW);
                    EXPECT_EQ(p.y, kMargin + row * pieceH);
                }
                // The text lies within its frame's box, B in from the piece's edges.
                const Piece& text = pieces[first + at];
                ASSERT_FALSE(text.starts.empty());
                for (const auto& [x, y] : text.starts) {
                    EXPECT_GE(x, kB);
                    EXPECT_LE(x, kB + frameW);
                    EXPECT_GE(y, kB);
                    EXPECT_LE(y, kB + frameH);
                }
            }
        Dc_RecordEscapes(false);
    }
}

// A text wider than 24000 dots loses its first and last characters until it
// fits, and on a portrait sheet one more from the start: the job is the one
// the shortened text prints.
TEST_F(TiledWatermark, TooWideATextIsShortenedFromBothEnds) {
    const std::u16string text = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const SHORT size = 200;
    const Measure measure(size);
    for (SHORT orientation : {SHORT(DMORIENT_PORTRAIT), SHORT(DMORIENT_LANDSCAPE)}) {
        SCOPED_TRACE(orientation == DMORIENT_PORTRAIT ? "portrait" : "landscape");
        std::u16string shortened = text;
        ASSERT_GT(measure(shortened).cx, 24000);
        while (measure(shortened).cx > 24000) shortened = shortened.substr(1, shortened.size() - 2);
        if (orientation == DMORIENT_PORTRAIT) shortened.erase(0, 1);
        ASSERT_GT(shortened.size(), 3u);
        auto listing = [&](const std::u16string& t) {
            std::string out;
            const pxl::Job job = PrintTiled(Block(t, 0, size), orientation);
            const auto pages = Pages(job);
            EXPECT_EQ(pages.size(), 1u);
            for (const auto& page : pages)
                for (const pxl::Operator* op : page) out += pxl::FormatOperator(*op) + "\n";
            return out;
        };
        const std::string got = listing(text);
        EXPECT_EQ(got, listing(shortened));
        // Any other cut prints something else.
        EXPECT_NE(got, listing(shortened.substr(1)));
        EXPECT_NE(got, listing(shortened.substr(0, shortened.size() - 1)));
    }
}

TEST_F(WatermarkTest, ListStartsWithTheBuiltInRecords) {
    const std::vector<WatermarkRecord> list = WatermarkList_Load();
    ASSERT_EQ(list.size(), 3u);
    const char16_t* names[] = {u"[No Watermark]", u"Confidential", u"Watermark"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(list[i].sId, static_cast<SHORT>(i));
        EXPECT_EQ(std::u16string(list[i].szName), names[i]);
        EXPECT_EQ(list[i].sKind, i == 0 ? 0 : 1);
    }
    EXPECT_EQ(list[1].sSize, 114);
    EXPECT_EQ(list[1].sAngle, 45);
    EXPECT_EQ(WatermarkList_NextId(), 3);
}

WatermarkRecord Named(SHORT id, const char16_t* name) {
    WatermarkRecord r = TextMark(name);
    r.sId = id;
    std::memset(r.szName, 0, sizeof r.szName);
    for (size_t i = 0; name[i]; ++i) r.szName[i] = name[i];
    return r;
}

std::vector<std::u16string> Names(const std::vector<WatermarkRecord>& list) {
    std::vector<std::u16string> out;
    for (const WatermarkRecord& r : list) out.emplace_back(r.szName);
    return out;
}

TEST_F(WatermarkTest, ListSortReplaceAndIds) {
    ASSERT_EQ(WatermarkList_Load().size(), 3u);
    ASSERT_TRUE(WatermarkList_Save(Named(7, u"Seven")));
    ASSERT_TRUE(WatermarkList_Save(Named(4, u"Four")));
    EXPECT_EQ(WatermarkList_NextId(), 8);
    // Sorted by id, and the store rewritten in that order.
    const std::vector<std::u16string> sorted = {u"[No Watermark]", u"Confidential", u"Watermark", u"Four", u"Seven"};
    EXPECT_EQ(Names(WatermarkList_LoadSorted()), sorted);
    EXPECT_EQ(Names(WatermarkList_Load()), sorted);

    // An edit under a new name: the old name goes, the record takes its place.
    EXPECT_EQ(WatermarkList_Replace(Named(4, u"Fourth")), 1);
    std::vector<std::u16string> names = Names(WatermarkList_Load());
    EXPECT_EQ(std::count(names.begin(), names.end(), u"Four"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), u"Fourth"), 1);
    EXPECT_EQ(names.size(), 5u);
    EXPECT_EQ(WatermarkList_Replace(Named(19, u"Nobody")), 0);
    EXPECT_EQ(WatermarkList_Load().size(), 5u);

    // A write that fails leaves the stored list whole, for a replace and a re-sort.
    Files_InjectWriteFailure(u".tmp", 0);
    EXPECT_EQ(WatermarkList_Replace(Named(7, u"Changed")), 0);
    Files_InjectWriteFailure(u"", 0);
    names = Names(WatermarkList_Load());
    EXPECT_EQ(names.size(), 5u);
    EXPECT_EQ(std::count(names.begin(), names.end(), u"Seven"), 1);
    ASSERT_TRUE(WatermarkList_Save(Named(5, u"Five")));  // stored after Seven
    Files_InjectWriteFailure(u".tmp", 0);
    EXPECT_EQ(WatermarkList_LoadSorted().size(), 6u);
    Files_InjectWriteFailure(u"", 0);
    EXPECT_EQ(Names(WatermarkList_Load()).back(), u"Five");
}

TEST_F(WatermarkTest, NewIdsStayWithinTheAcceptedRange) {
    ASSERT_EQ(WatermarkList_Load().size(), 3u);  // the built-in ones stored
    ASSERT_TRUE(WatermarkList_Save(Named(32, u"Last")));
    EXPECT_EQ(WatermarkList_NextId(), 3);  // the first free id from 3
    for (SHORT id = 3; id < 31; ++id) {
        const std::u16string name = u"W" + Widen(std::to_string(id));
        ASSERT_TRUE(WatermarkList_Save(Named(id, name.c_str())));
    }
    // 32 entries, the list's most: only id 31 is left.
    EXPECT_EQ(WatermarkList_Load().size(), static_cast<size_t>(kWatermarkListMax));
    EXPECT_EQ(WatermarkList_NextId(), 31);
}

}  // namespace

