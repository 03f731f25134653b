// Overlay forms: a page recorded by one job into a form file in the forms
// folder and merged under every page of later jobs; names that would leave
// the forms folder and forms that are malformed or would leave the PCL XL
// stream are refused, and the job prints without them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "pcl6/gdi/pdev.h"
#include "pcl6/gdi/spool.h"
#include "pcl6/intrface/drvesc.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/engine.h"
#include "print_fixture.h"
#include "ui/ui/devmode.h"

namespace {

// Squares whose side tells what drew them: the form's page, or a page.
constexpr int kFormMark = 90;
constexpr int kPageMark = 20;

struct PrintedPage {
    std::vector<long> marks;  // square sides, in order
    std::vector<std::pair<double, double>> origins;
    size_t formOrigin = 0;  // index into origins of the last origin before the form's square
};

std::vector<PrintedPage> Pages(const pxl::Job& job) {
    std::vector<PrintedPage> pages;
    for (const pxl::Operator& op : job.ops) {
        if (op.name == "BeginPage") {
            pages.emplace_back();
        } else if (pages.empty()) {
            continue;
        } else if (op.name == "SetPageOrigin") {
            const pxl::Attribute* a = op.Find("PageOrigin");
            pages.back().origins.emplace_back(a->value.Real(0), a->value.Real(1));
        } else if (const pxl::Attribute* box = op.Find("BoundingBox")) {
            const long side = static_cast<long>(box->value.Real(2) - box->value.Real(0));
            if (side > 1000) continue;  // a clip over the page
            if (side == kFormMark && !pages.back().origins.empty()) pages.back().formOrigin = pages.back().origins.size() - 1;
            pages.back().marks.push_back(side);
        }
    }
    return pages;
}

class OverlayPrint : public PrintFixture {
protected:
    PDEV* Pdev() { return reinterpret_cast<PDEV*>(winsim::Dc_Device(hdc_)->Pdev()); }
    // Prints pages pages with the overlay setting and name; the first page of
    // a recording job draws the form's square.
    pxl::Job Print(int pages, BYTE overlay, const std::u16string& name,
                   const std::function<void(HDC)>& firstPage = {}) {
        hdc_ = CreateDCW(u"WINSPOOL", kQueue, nullptr, reinterpret_cast<DEVMODEW*>(devmode_.data()));
        EXPECT_NE(hdc_, nullptr);
        RENDERPRIVDEVMODE& p = Pdev()->rmMaster.dmPrivate;
        if (settings_) settings_(p);
        if (firstPage) p.aHeader[0].value = 1;  // the form has parts
        p.bOverlay = overlay;
        std::memset(p.szFormsFolder, 0, sizeof p.szFormsFolder);
        std::memcpy(p.szFormsFolder, name.c_str(), name.size() * sizeof(char16_t));
        DOCINFOW di{sizeof(DOCINFOW), u"Overlay", nullptr, nullptr, 0};
        job_ = StartDocW(hdc_, &di);
        EXPECT_GT(job_, 0);
        for (int i = 1; i <= pages; ++i) {
            EXPECT_GT(StartPage(hdc_), 0);
            const int side = overlay == 2 && i == 1 ? kFormMark : kPageMark + i;
            PatBlt(hdc_, 40, 40, side, side, BLACKNESS);
            if (i == 1 && firstPage) firstPage(hdc_);
            EXPECT_GT(EndPage(hdc_), 0);
        }
        EXPECT_GT(EndDoc(hdc_), 0);
        DeleteDC(hdc_);
        hdc_ = nullptr;
        if (overlay == 2) {
            // A recording job sends the printer nothing.
            std::string bytes;
            EXPECT_TRUE(winsim::Spooler_JobBytes(static_cast<DWORD>(job_), bytes));
            EXPECT_EQ(bytes.size(), 0u);
            return pxl::Job{};
        }
        return SpooledJob(job_);
    }
    std::string FormHost(const std::u16string& name) {
        WCHAR path[256];
        EXPECT_TRUE(Spool_FormPath(name.c_str(), path, 256));
        return Host(std::u16string(path) + u".dfd");
    }
    // Render settings of the next jobs, set on the printer DC's PDEV.
    std::function<void(RENDERPRIVDEVMODE&)> settings_;
    static void WriteHost(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
};

TEST_F(OverlayPrint, AFormRecordedByOneJobIsMergedUnderEveryPageOfAnother) {
    // Recording prints nothing and keeps only the first page.
    const pxl::Job recorded = Print(3, 2, u"letterhead");
    EXPECT_TRUE(Pages(recorded).empty()) << pxl::Listing(recorded);
    const std::string form = ReadHostFile(FormHost(u"letterhead"));
    ASSERT_GT(form.size(), size_t{OVERLAY_STREAM_OFFSET});
    EXPECT_EQ(form.substr(0, 17), "R7K4MOverlayStart");
    OVERLAYHEADER header;
    std::memcpy(&header, form.data() + OVERLAY_HEADER_OFFSET, sizeof header);
    EXPECT_EQ(header.nPaperCode, DMPAPER_LETTER);
    EXPECT_EQ(header.bOrientation, DMORIENT_PORTRAIT);
    EXPECT_EQ(header.dwPartTotal, 0u);
    const pxl::Job stream =
        pxl::Decode(reinterpret_cast<const uint8_t*>(form.data()) + OVERLAY_STREAM_OFFSET, form.size() - OVERLAY_STREAM_OFFSET);
    EXPECT_TRUE(stream.Ok()) << stream.ErrorText();
    const std::vector<PrintedPage> formPages = Pages(stream);
    ASSERT_EQ(formPages.size(), 1u) << pxl::Listing(stream);
    EXPECT_EQ(formPages[0].marks, std::vector<long>{kFormMark});

    // Merging: the form's square under each page's own, placed at the margin.
    const pxl::Job merged = Print(2, 1, u"letterhead");
    const std::vector<PrintedPage> pages = Pages(merged);
    ASSERT_EQ(pages.size(), 2u) << pxl::Listing(merged);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(pages[i].marks, (std::vector<long>{kFormMark, kPageMark + i + 1})) << i;
        EXPECT_EQ(pages[i].origins[pages[i].formOrigin], (std::pair<double, double>{96, 96})) << pxl::Listing(merged);
    }
}

// A part recorded between the overlay-part escapes is merged at its own
// place: slot 0 is the top left corner inside the margin.
TEST_F(OverlayPrint, AFormPartIsMergedAtItsPlace) {
    constexpr int kPartMark = 70;
    Print(1, 2, u"parts", [](HDC hdc) {
        EXPECT_EQ(ExtEscape(hdc, DRVESC_BEGINOVERLAYPART, 0, nullptr, 0, nullptr), 1);
        const OVERLAYPLACEMENT place{OVERLAY_POS_TOP_LEFT, kPartMark, kPartMark};
        EXPECT_EQ(ExtEscape(hdc, DRVESC_PLACEOVERLAYPART, sizeof place, reinterpret_cast<LPCSTR>(&place), 0, nullptr), 1);
        PatBlt(hdc, 0, 0, kPartMark, kPartMark, BLACKNESS);
        EXPECT_EQ(ExtEscape(hdc, DRVESC_ENDOVERLAYPART, 0, nullptr, 0, nullptr), 1);
    });
    OVERLAYHEADER header;
    const std::string form = ReadHostFile(FormHost(u"parts"));
    ASSERT_GT(form.size(), size_t{OVERLAY_STREAM_OFFSET});
    std::memcpy(&header, form.data() + OVERLAY_HEADER_OFFSET, sizeof header);
    EXPECT_GT(header.adwPartLength[0], 0u);
    EXPECT_EQ(header.dwPartTotal, header.adwPartLength[0]);
    EXPECT_EQ(header.alPlacement[0][1], kPartMark);

    const pxl::Job merged = Print(2, 1, u"parts");
    const std::vector<PrintedPage> pages = Pages(merged);
    ASSERT_EQ(pages.size(), 2u) << pxl::Listing(merged);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(pages[i].marks, (std::vector<long>{kFormMark, kPartMark, kPageMark + i + 1})) << pxl::Listing(merged);
    }
    // The part's own transform: origin at the margin, no turn, unscaled.
    EXPECT_NE(pxl::Listing(merged).find("SetPageOrigin PageOrigin=(96,96)\nSetPageRotation PageAngle=0\nSetPageScale"),
              std::string::npos)
        << pxl::Listing(merged);
}

TEST_F(OverlayPrint, MalformedFormsAreRefusedAndThePagePrintsWithoutThem) {
    Print(1, 2, u"form");
    const std::string path = FormHost(u"form");
    const std::string good = ReadHostFile(path);
    const size_t rotate = good.find("\xF8\x29\x76", OVERLAY_STREAM_OFFSET);
    const size_t end = good.find("\xF8\x31\x44", rotate);
    ASSERT_NE(rotate, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    const uint32_t body = static_cast<uint32_t>(end - 3 - (rotate + 3));
    auto withHeader = [&](auto change) {
        std::string bytes = good;
        OVERLAYHEADER h;
        std::memcpy(&h, bytes.data() + OVERLAY_HEADER_OFFSET, sizeof h);
        change(h);
        std::memcpy(bytes.data() + OVERLAY_HEADER_OFFSET, &h, sizeof h);
        return bytes;
    };
    std::string escaping = good;
    escaping.insert(rotate + 3, "\x1B%-12345X@PJL\r\n");
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"cut before its end-page mark", good.substr(0, end + 1)},
        {"cut inside its header", good.substr(0, 60)},
        {"without its magic", "X" + good.substr(1)},
        {"a part longer than the body", withHeader([&](OVERLAYHEADER& h) {
             h.adwPartLength[2] = body + 1;
             h.dwPartTotal = body + 1;
         })},
        {"parts that do not add up", withHeader([&](OVERLAYHEADER& h) {
             h.adwPartLength[0] = 4;
             h.dwPartTotal = 5;
         })},
        {"a part placement off any page", withHeader([&](OVERLAYHEADER& h) { h.alPlacement[1][2] = 1 << 30; })},
        {"a universal exit in its body", escaping},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteHost(path, c.bytes);
        const std::vector<PrintedPage> pages = Pages(Print(1, 1, u"form"));
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(pages[0].marks, std::vector<long>{kPageMark + 1});
    }
    // The sound form still merges.
    WriteHost(path, good);
    const std::vector<PrintedPage> pages = Pages(Print(1, 1, u"form"));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].marks, (std::vector<long>{kFormMark, kPageMark + 1}));
}

TEST_F(OverlayPrint, NamesStayInTheFormsFolder) {
    WCHAR path[256];
    const char16_t* refused[] = {u"C:\\Windows\\evil", u"C:evil", u"\\\\server\\share\\evil", u"sub\\evil", u"sub/evil",
                                u"..", u"..evil", u"evil..", u"", u" C:\\evil", u"ev*il", u"evil\t"};
    for (size_t i = 0; i < std::size(refused); ++i) {
        EXPECT_FALSE(Spool_FormPath(refused[i], path, 256)) << "name " << i;
    }
    ASSERT_TRUE(Spool_FormPath(u"Letter head.v2", path, 256));
    const std::u16string p = path;
    EXPECT_EQ(p.substr(p.size() - 15), u"\\Letter head.v2");
    // A name that does not fit the settings' field with ".dfd" is refused.
    EXPECT_FALSE(Spool_FormPath(std::u16string(240, u'a').c_str(), path, 252));

    // Recording under a refused name writes no file and prints nothing;
    // merging one prints the page alone.
    EXPECT_TRUE(Pages(Print(1, 2, u"..\\..\\..\\Windows\\planted")).empty());
    EXPECT_TRUE(ReadHostFile(Host(u"C:\\Windows\\planted.dfd")).empty());
    const std::vector<PrintedPage> pages = Pages(Print(1, 1, u"C:\\Windows\\planted"));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].marks, std::vector<long>{kPageMark + 1});
}

TEST_F(OverlayPrint, AFormsFolderThatCannotBeMadeRecordsNothing) {
    // A file where the forms folder's parent should be.
    WCHAR path[256];
    ASSERT_TRUE(Spool_FormPath(u"form", path, 256));
    std::u16string blocker = path;
    blocker = blocker.substr(0, blocker.find(u"\\Ormund Lex\\") + 11);
    std::filesystem::create_directories(std::filesystem::path(Host(blocker)).parent_path());
    WriteHost(Host(blocker), "not a folder");
    EXPECT_TRUE(Pages(Print(2, 2, u"form")).empty());
    EXPECT_TRUE(ReadHostFile(FormHost(u"form")).empty());
    // Without the optional message library no box is shown.
    EXPECT_TRUE(winsim::MessageBox_Records().empty());
}

TEST_F(OverlayPrint, PatternSearchCrossesBlocksAndStopsAtTheEndOfTheFile) {
    const std::u16string win = u"C:\\pattern.bin";
    std::string bytes(4096 * 2 + 10, 'x');
    bytes.replace(4095, 3, "\xF8\x31\x44");  // across the first block's end
    bytes.replace(bytes.size() - 2, 2, "\xF8\x29");  // cut by the end of the file
    WriteHost(Host(win), bytes);
    HANDLE file = CreateFileW(win.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const BYTE end[3] = {0xF8, 0x31, 0x44}, rotate[3] = {0xF8, 0x29, 0x76};
    DWORD at = 1;
    EXPECT_TRUE(Spool_FindPattern(nullptr, file, 0, end, 3, &at));
    EXPECT_EQ(at, 4095u);
    EXPECT_FALSE(Spool_FindPattern(nullptr, file, 4096, end, 3, &at));
    EXPECT_FALSE(Spool_FindPattern(nullptr, file, 0, rotate, 3, &at));
    EXPECT_EQ(at, 0u);
    CloseHandle(file);
}

// On N-up sheets the form follows each logical page: it is drawn in every
// cell, in the cell's own placement (origin, turn and scale), under the
// page.  Letter portrait pages two to a landscape Letter sheet: cells of
// scale min(6408 / (2 x 4908), 4908 / 6408) at (96, 96) and (96 + 6408 / 2, 96).
TEST_F(OverlayPrint, OnNupSheetsTheFormFollowsEachLogicalPage) {
    Print(1, 2, u"cells");
    reinterpret_cast<UIPRIVDEVMODE*>(devmode_.data() + sizeof(DEVMODEW))->MultipleUp = 2;
    const pxl::Job merged = Print(4, 1, u"cells");
    const double scale = std::min(6408.0 / (2 * 4908), 4908.0 / 6408);
    // Per sheet, per form square: the placement in force when it is drawn.
    struct Placed {
        std::vector<std::pair<double, double>> origins;  // since the last default CTM
        double angle = 0, scale = 1;
    };
    std::vector<std::vector<Placed>> forms;
    std::vector<std::vector<long>> marks;
    Placed now;
    for (const pxl::Operator& op : merged.ops) {
        if (op.name == "BeginPage") {
            forms.emplace_back();
            marks.emplace_back();
        } else if (op.name == "SetPageDefaultCTM") {
            now = Placed{};
        } else if (op.name == "SetPageOrigin") {
            const pxl::Attribute* a = op.Find("PageOrigin");
            now.origins.emplace_back(a->value.Real(0), a->value.Real(1));
        } else if (op.name == "SetPageRotation") {
            now.angle += op.Find("PageAngle")->value.Real();
        } else if (op.name == "SetPageScale") {
            now.scale *= op.Find("PageScale")->value.Real(0);
        } else if (const pxl::Attribute* box = op.Find("BoundingBox"); box && !marks.empty()) {
            const long side = static_cast<long>(box->value.Real(2) - box->value.Real(0));
            if (side > 1000) continue;
            marks.back().push_back(side);
            if (side == kFormMark) forms.back().push_back(now);
        }
    }
    ASSERT_EQ(forms.size(), 2u) << pxl::Listing(merged);
    for (size_t sheet = 0; sheet < 2; ++sheet) {
        const long first = kPageMark + 1 + 2 * static_cast<long>(sheet);
        EXPECT_EQ(marks[sheet], (std::vector<long>{kFormMark, first, kFormMark, first + 1})) << pxl::Listing(merged);
        ASSERT_EQ(forms[sheet].size(), 2u);
        for (size_t cell = 0; cell < 2; ++cell) {
            const Placed& f = forms[sheet][cell];
            const double x = cell == 0 ? 96 : 96 + 6408 / 2;
            EXPECT_EQ(f.origins, (std::vector<std::pair<double, double>>{{x, 96}, {0, 0}})) << cell;
            EXPECT_EQ(f.angle, 0);
            EXPECT_NEAR(f.scale, scale, 1e-4);
        }
    }
}

// Recording a form prints nothing and records the document's first page as
// it is drawn, whatever else the settings ask for: reversed order, two-pass
// duplex, a poster, a booklet.
TEST_F(OverlayPrint, RecordingPrintsNothingAndKeepsTheFirstPageAsDrawn) {
    struct Case {
        const char* name;
        std::function<void(RENDERPRIVDEVMODE&)> settings;
    };
    const Case cases[] = {
        {"reverse", [](RENDERPRIVDEVMODE& p) { p.bReversePages = 1; }},
        {"two-pass duplex", [](RENDERPRIVDEVMODE& p) { p.bDocumentStyle = RDM_STYLE_TWO_PASS_LONG_EDGE; }},
        {"poster", [](RENDERPRIVDEVMODE& p) { p.bPosterPrint = 1, p.wPosterType = 0; }},
        {"booklet", [](RENDERPRIVDEVMODE& p) { p.bBookletPrint = 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings_ = c.settings;
        Print(3, 2, u"first");  // checks that the printer got no byte
        const std::string form = ReadHostFile(FormHost(u"first"));
        ASSERT_GT(form.size(), size_t{OVERLAY_STREAM_OFFSET});
        const pxl::Job stream = pxl::Decode(reinterpret_cast<const uint8_t*>(form.data()) + OVERLAY_STREAM_OFFSET,
                                            form.size() - OVERLAY_STREAM_OFFSET);
        ASSERT_TRUE(stream.Ok()) << stream.ErrorText();
        const std::vector<PrintedPage> pages = Pages(stream);
        ASSERT_EQ(pages.size(), 1u) << pxl::Listing(stream);
        EXPECT_EQ(pages[0].marks, std::vector<long>{kFormMark});
        EXPECT_EQ(pages[0].origins, (std::vector<std::pair<double, double>>{{96, 96}})) << pxl::Listing(stream);
        for (const pxl::Operator* scale : stream.OpsNamed("SetPageScale"))
            EXPECT_EQ(scale->Find("PageScale")->value.Real(0), 1.0) << pxl::Listing(stream);
        EXPECT_EQ(stream.OpsNamed("EndSession").size(), 1u);
    }
}

}  // namespace
