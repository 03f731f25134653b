// The job frame: PJL header and trailer, session, data source and the page
// operators, read back from the spooler's job file by the tests' decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "pcl6/gdi/pclxl.h"
#include "pclxl/pclxl_decoder.h"
#include "spool_fixture.h"

namespace {

using Rm = RENDERDEVMODE;
using Lines = std::vector<std::string>;

// Simplex single-copy A4 job on plain paper from the first tray, density 1.
void Plain(Rm& rm)
{
    rm.dmPublic.dmPaperSize = DMPAPER_A4;
    rm.dmPublic.dmCopies = 1;
    rm.dmPublic.dmCollate = DMCOLLATE_FALSE;
    rm.dmPublic.dmDuplex = DMDUP_SIMPLEX;
    rm.dmPublic.dmOrientation = DMORIENT_PORTRAIT;
    rm.dmPrivate.bDocumentStyle = RDM_STYLE_SIMPLEX;
    rm.dmPrivate.wMediaType = 0;
    rm.dmPrivate.bMediaSourceIndex = 0;
    rm.dmPrivate.wTonerDensity = 1;
    rm.dmPrivate.b1200Dpi = 0;
    rm.dmPrivate.bResolutionIndex = 0;
    rm.dmPrivate.FtoPaper = 0;
}

// The header lines of a job (the computer name "QM-PC"), with the lines
// that a case changes.
struct Header {
    std::string copies = "1", duplex = "OFF", binding = "LONGEDGE", paperType = "PLAIN", tray, paper = "A4",
                density = "LEVEL2", renderModel = "G1", name = "Report";

    Lines Expected() const
    {
        Lines l = {"@PJL COMMENT Version 3.0 For Windows 2000", "@PJL JOB NAME=\"" + name + "\"",
                   "@PJL SET COPIES=" + copies, "@PJL SET DUPLEX=" + duplex, "@PJL SET BINDING=" + binding};
        if (!paperType.empty()) l.push_back("@PJL SET PAPERTYPE=" + paperType);
        if (!tray.empty()) l.push_back("@PJL SET " + tray + "=LOCKED");
        l.push_back("@PJL SET JOBOWNER=hvQM-PC");
        l.push_back("@PJL SET PAPER=" + paper);
        l.push_back("@PJL SET DENSITY=" + density);
        l.push_back("@PJL SET RESOLUTION=600");
        l.push_back("@PJL SET RENDERMODEL=" + renderModel);
        l.push_back("TONERMODULUS");
        l.push_back("@PJL ENTER LANGUAGE=PCLXL");
        return l;
    }
};

// "@PJL SET TONERMODULUS=" and 64 upper-case hexadecimal digits in quotes.
bool IsTonerModulusLine(const std::string& line)
{
    const std::string key = "@PJL SET TONERMODULUS=\"";
    if (line.size() != key.size() + 65 || line.compare(0, key.size(), key) != 0 || line.back() != '"') return false;
    for (size_t i = key.size(); i + 1 < line.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(line[i])) && (line[i] < 'A' || line[i] > 'F')) return false;
    return true;
}

class PclxlJob : public SpoolJobTest {
protected:
    // A whole job of `sheets` sheets as job control writes it: the job header
    // at the first sheet, each sheet's start and end, the trailer.
    std::string Run(const Settings& settings, int sheets = 1, const char16_t* name = u"Report")
    {
        PDEV* pdev = Open([&](Rm& rm) {
            Plain(rm);
            if (settings) settings(rm);
        }, name);
        const Rm& rm = pdev->job.rmJob;
        WORD copies = (rm.dmPublic.dmCopies > 1 && rm.dmPublic.dmCollate == DMCOLLATE_TRUE) ? 1 : rm.dmPublic.dmCopies;
        for (int sheet = 1; sheet <= sheets; ++sheet) {
            pdev->job.counters.nSheet = static_cast<SHORT>(sheet);
            pdev->job.counters.nPage = static_cast<SHORT>(sheet);
            pdev->job.placement.bRotate = Pclxl_NeedsRotate180(pdev);
            if (!RdmStyle_TwoPass(rm.dmPrivate.bDocumentStyle)) {
                Pclxl_StartJob(pdev);
            } else if (!(pdev->dwJobFlags & JF_SESSION_STARTED)) {
                Spool_EndJobHeader(pdev);
                pdev->dwJobFlags |= JF_SESSION_STARTED;
            }
            PlaceSheet();
            Spool_CountPageBegin(pdev);
            Pclxl_BeginPage(pdev);
            heads_.push_back(pdev->job.spool.cbPageHead);
            Spool_EndPageRecord(pdev, 0);
            Pclxl_EndPage(pdev, copies);
            Spool_EndPageRecord(pdev, 1);
        }
        Pclxl_CloseDataSource(pdev);
        Pclxl_EndSession(pdev);
        return Finish();
    }

    static pxl::Job Decode(const std::string& bytes)
    {
        pxl::Job job = pxl::Decode(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        EXPECT_TRUE(job.Ok()) << job.ErrorText() << pxl::Listing(job);
        return job;
    }

    // The PJL lines before the stream header, the toner modulus line checked
    // for its shape and named by its key.
    static Lines HeaderLines(const pxl::Job& job)
    {
        Lines lines;
        for (const pxl::Item& item : job.items) {
            if (item.kind == pxl::Item::StreamHeader) break;
            if (item.kind != pxl::Item::Pjl) continue;
            std::string line = job.pjl[item.index];
            if (line.rfind("@PJL SET TONERMODULUS=", 0) == 0) {
                EXPECT_TRUE(IsTonerModulusLine(line)) << line;
                line = "TONERMODULUS";
            }
            lines.push_back(line);
        }
        return lines;
    }

    static std::vector<std::string> PageLines(const pxl::Job& job)
    {
        std::vector<std::string> pages;
        for (const pxl::Operator* op : job.OpsNamed("BeginPage")) pages.push_back(pxl::FormatOperator(*op));
        return pages;
    }

    std::vector<DWORD> heads_;  // page-head length of each sheet
};

TEST_F(PclxlJob, HeaderLinesFollowTheSettings)
{
    struct Case {
        const char* name;
        Settings settings;
        Header header;
    } cases[] = {
        {"simplex A4 plain, tray 1", {}, {}},
        {"three collated copies",
         [](Rm& rm) {
             rm.dmPublic.dmCopies = 3;
             rm.dmPublic.dmCollate = DMCOLLATE_TRUE;
         },
         {}},
        {"three uncollated copies", [](Rm& rm) { rm.dmPublic.dmCopies = 3; }, [] { Header h; h.copies = "3"; return h; }()},
        {"long-edge duplex", [](Rm& rm) { rm.dmPrivate.bDocumentStyle = RDM_STYLE_LONG_EDGE; },
         [] { Header h; h.duplex = "ON"; return h; }()},
        {"short-edge duplex",
         [](Rm& rm) {
             rm.dmPrivate.bDocumentStyle = RDM_STYLE_SHORT_EDGE;
             rm.dmPublic.dmDuplex = RDM_DUPLEX_SHORT_EDGE;
         },
         [] { Header h; h.duplex = "ON"; h.binding = "SHORTEDGE"; return h; }()},
        {"two-pass duplex", [](Rm& rm) { rm.dmPrivate.bDocumentStyle = RDM_STYLE_TWO_PASS_SHORT_EDGE; },
         [] { Header h; h.binding = "SHORTEDGE"; return h; }()},
        {"two-pass duplex on the long edge", [](Rm& rm) { rm.dmPrivate.bDocumentStyle = RDM_STYLE_TWO_PASS_LONG_EDGE; },
         {}},
        {"envelope from tray 3, density 0",
         [](Rm& rm) {
             rm.dmPrivate.wMediaType = 2;
             rm.dmPrivate.bMediaSourceIndex = 2;
             rm.dmPrivate.wTonerDensity = 0;
         },
         [] { Header h; h.paperType = "ENVELOPE"; h.tray = "INTRAY2"; h.density = "LEVEL0"; return h; }()},
        {"media type without a name, density 2, 1200 dpi rendering",
         [](Rm& rm) {
             rm.dmPrivate.wMediaType = 9;
             rm.dmPrivate.wTonerDensity = 2;
             rm.dmPrivate.b1200Dpi = 1;
         },
         [] { Header h; h.paperType = ""; h.density = "LEVEL4"; h.renderModel = "G2"; return h; }()},
        {"density out of range", [](Rm& rm) { rm.dmPrivate.wTonerDensity = 7; }, {}},
        {"A5 fed landscape",
         [](Rm& rm) {
             rm.dmPublic.dmPaperSize = DMPAPER_A5;
             rm.dmPrivate.bA5LongEdge = rm.dmPrivate.bA5LongEdge2 = 1;
         },
         [] { Header h; h.paper = "A5L"; return h; }()},
        {"fit to Letter", [](Rm& rm) { rm.dmPrivate.FtoPaper = DMPAPER_LETTER; },
         [] { Header h; h.paper = "LETTER"; return h; }()},
        {"custom paper", [](Rm& rm) {
             rm.dmPublic.dmPaperSize = 288;
             rm.dmPrivate.aCustom[0].width = 2100;
             rm.dmPrivate.aCustom[0].length = 2970;
         },
         [] { Header h; h.paper = "CUSTOM"; return h; }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pxl::Job job = Decode(Run(c.settings));
        EXPECT_EQ(HeaderLines(job), c.header.Expected());
        EXPECT_EQ(job.streamHeaders,
                  std::vector<std::string>{std::string(") HP-PCL XL;3;0;Comment Morvath Ilmen Imaging Works Ltd\0", 56)});
    }
}

TEST_F(PclxlJob, SimplexJobFrame)
{
    pxl::Job job = Decode(Run({}, 2));
    std::string listing = pxl::Listing(job);
    size_t session = listing.find("BeginSession");
    ASSERT_NE(session, std::string::npos) << listing;
    EXPECT_EQ(listing.substr(session),
              "BeginSession Measure=eInch UnitsPerMeasure=(600,600) ErrorReport=eBackChAndErrPage\n"
              "OpenDataSource SourceType=eDefaultDataSource DataOrg=eBinaryLowByteFirst\n"
              "BeginPage Orientation=ePortraitOrientation MediaSource=eAutoSelect MediaType=\"PLAIN\" "
              "MediaSize=\"A4\"\n"
              "PushGS\n"
              "EndPage PageCopies=1\n"
              "BeginPage Orientation=ePortraitOrientation MediaSource=eAutoSelect MediaType=\"PLAIN\" "
              "MediaSize=\"A4\"\n"
              "PushGS\n"
              "EndPage PageCopies=1\n"
              "CloseDataSource\n"
              "EndSession\n"
              "UEL\n"
              "@PJL EOJ\n"
              "UEL\n")
        << listing;
    EXPECT_EQ(heads_, (std::vector<DWORD>{28, 28}));
    ASSERT_FALSE(job.items.empty());
    EXPECT_EQ(job.items.front().kind, pxl::Item::Uel);
    EXPECT_EQ(job.uelCount, 3);
}

TEST_F(PclxlJob, PageSetupFollowsTheSheet)
{
    struct Case {
        const char* name;
        Settings settings;
        int sheets;
        std::vector<std::string> pages;
        std::vector<DWORD> heads;
    } cases[] = {
        {"long-edge duplex: binding attributes on the first sheet only",
         [](Rm& rm) { rm.dmPrivate.bDocumentStyle = RDM_STYLE_LONG_EDGE; }, 2,
         {"BeginPage Orientation=ePortraitOrientation DuplexPageMode=eDuplexVerticalBinding "
          "DuplexPageSide=eFrontMediaSide MediaSource=eAutoSelect MediaType=\"PLAIN\" MediaSize=\"A4\"",
          "BeginPage Orientation=ePortraitOrientation MediaSource=eAutoSelect MediaType=\"PLAIN\" MediaSize=\"A4\""},
         {36, 28}},
        {"short-edge duplex, landscape",
         [](Rm& rm) {
             rm.dmPrivate.bDocumentStyle = RDM_STYLE_SHORT_EDGE;
             rm.dmPublic.dmOrientation = DMORIENT_LANDSCAPE;
         },
         1,
         {"BeginPage Orientation=eLandscapeOrientation DuplexPageMode=eDuplexVerticalBinding "
          "DuplexPageSide=eFrontMediaSide MediaSource=eAutoSelect MediaType=\"PLAIN\" MediaSize=\"A4\""},
         {36}},
        {"two-pass duplex: no binding attributes",
         [](Rm& rm) { rm.dmPrivate.bDocumentStyle = RDM_STYLE_TWO_PASS_SHORT_EDGE; }, 2,
         {"BeginPage Orientation=ePortraitOrientation MediaSource=eAutoSelect MediaType=\"PLAIN\" MediaSize=\"A4\"",
          "BeginPage Orientation=ePortraitOrientation MediaSource=eAutoSelect MediaType=\"PLAIN\" MediaSize=\"A4\""},
         {28, 28}},
        {"custom paper in tenths of a millimetre, tray 5",
         [](Rm& rm) {
             rm.dmPublic.dmPaperSize = 288;
             rm.dmPrivate.aCustom[0].width = 2100;
             rm.dmPrivate.aCustom[0].length = 2970;
             rm.dmPrivate.bMediaSourceIndex = 4;
         },
         1,
         {"BeginPage Orientation=ePortraitOrientation MediaSource=9 MediaType=\"PLAIN\" "
          "CustomMediaSize=(889,1257) CustomMediaSizeUnits=eTenthsOfAMillimeter"},
         {35}},
        {"turned page, no media type name",
         [](Rm& rm) {
             rm.dmPrivate.bRotate180 = 3;
             rm.dmPrivate.wMediaType = 8;
         },
         1, {"BeginPage Orientation=eReversePortrait MediaSource=eAutoSelect MediaSize=\"A4\""}, {17}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        heads_.clear();
        pxl::Job job = Decode(Run(c.settings, c.sheets));
        EXPECT_EQ(PageLines(job), c.pages);
        EXPECT_EQ(heads_, c.heads);
    }
}

TEST_F(PclxlJob, CopiesComeFromTheReplayOrFromEveryPage)
{
    pxl::Job collated = Decode(Run(
        [](Rm& rm) {
            rm.dmPublic.dmCopies = 3;
            rm.dmPublic.dmCollate = DMCOLLATE_TRUE;
        },
        2));
    EXPECT_EQ(collated.OpsNamed("BeginSession").size(), 1u);
    ASSERT_EQ(collated.OpsNamed("EndPage").size(), 6u);
    for (const pxl::Operator* op : collated.OpsNamed("EndPage")) EXPECT_EQ(op->Find("PageCopies")->value.Int(), 1);

    pxl::Job uncollated = Decode(Run([](Rm& rm) { rm.dmPublic.dmCopies = 3; }, 2));
    ASSERT_EQ(uncollated.OpsNamed("EndPage").size(), 2u);
    for (const pxl::Operator* op : uncollated.OpsNamed("EndPage")) EXPECT_EQ(op->Find("PageCopies")->value.Int(), 3);
}

TEST_F(PclxlJob, TwoPassJobGetsItsHeaderAtTheReplay)
{
    pxl::Job job = Decode(Run([](Rm& rm) { rm.dmPrivate.bDocumentStyle = RDM_STYLE_TWO_PASS_SHORT_EDGE; }, 3));
    EXPECT_EQ(HeaderLines(job)[0], "@PJL COMMENT Version 3.0 For Windows 2000");
    EXPECT_EQ(job.OpsNamed("BeginSession").size(), 1u);
    EXPECT_EQ(job.OpsNamed("OpenDataSource").size(), 1u);
    // Three pages on two sheets: the last sheet's back is blank.
    EXPECT_EQ(job.OpsNamed("BeginPage").size(), 4u);
    EXPECT_EQ(job.OpsNamed("EndSession").size(), 1u);
}

TEST_F(PclxlJob, JobNameIsCutAndCannotAddPjlLines)
{
    struct Case {
        std::u16string doc;
        std::string name;
    } cases[] = {
        {std::u16string(64, u'a') + u"bcdefg", std::string(64, 'a')},
        {u"Q3 \"final\"\r\n@PJL SET COPIES=99\n\x1B%-12345X@PJL", "Q3 'final'  @PJL SET COPIES=99  %-12345X@PJL"},
        {u"tab\tand\x7F", "tab and "},
        // Printable ASCII whatever the printer's symbol set and the machine's
        // code page: one question mark for each character past it, a
        // double-byte one (whose trail byte may look like a letter: 語 is
        // D5 5A, 乗 81 5C in code page 936) and one outside the code page
        // alike, and a character of two UTF-16 units.
        {u"Gr\u00FC\u00DFe \u5199\u771F \u00FC.png", "Gr??e ?? ?.png"},
        {u"\u8A9E\u4E57.png", "??.png"},
        {u"\u0100\uFF21\u20AC|\U0001F600|", "???|?|"},
        {u"", ""},
    };
    const UINT saved = winsim::Machine_Settings().ansiCodePage;
    for (UINT codePage : {1252u, 936u}) {
        winsim::Machine_Settings().ansiCodePage = codePage;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(codePage) + ": " + c.name);
            pxl::Job job = Decode(Run({}, 1, c.doc.c_str()));
            Header h;
            h.name = c.name;
            EXPECT_EQ(HeaderLines(job), h.Expected());
            EXPECT_EQ(job.uelCount, 3);
        }
    }
    winsim::Machine_Settings().ansiCodePage = saved;
}

TEST_F(PclxlJob, ComputerNameCannotAddPjlLines)
{
    winsim::Machine_Settings().computerName = "PC\"\r\n@PJL RDYMSG";
    pxl::Job job = Decode(Run({}));
    Lines lines = HeaderLines(job);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "@PJL SET JOBOWNER=hvPC'  @PJL RDYMSG"), lines.end());
    EXPECT_EQ(lines.size(), Header().Expected().size());
}

TEST_F(PclxlJob, SessionNeverPrecedesTheHeaderWhateverThePrintProcessor)
{
    auto collated = [](Rm& rm) {
        rm.dmPublic.dmCopies = 2;
        rm.dmPublic.dmCollate = DMCOLLATE_TRUE;
    };
    std::string direct = Run({}, 2), stored = Run(collated, 2);
    PlacePrintProcessorFile(u"lqm7r2cpps.dll");
    ASSERT_TRUE(AddPrintProcessorW(nullptr, nullptr, const_cast<LPWSTR>(u"lqm7r2cpps.dll"),
                                   const_cast<LPWSTR>(u"lqm7r2cpps")));
    HANDLE queue = nullptr;
    PRINTER_DEFAULTSW admin = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kQueue), &queue, &admin));
    PRINTER_INFO_2W info = {};
    info.pPrintProcessor = const_cast<LPWSTR>(u"lqm7r2cpps");
    ASSERT_TRUE(SetPrinterW(queue, 2, reinterpret_cast<LPBYTE>(&info), 0));
    ClosePrinter(queue);
    // The same bytes in the same order, printed directly and from the store.
    EXPECT_EQ(Run({}, 2), direct);
    EXPECT_EQ(Run(collated, 2), stored);
    pxl::Job job = Decode(stored);
    EXPECT_EQ(job.items.front().kind, pxl::Item::Uel);
    EXPECT_EQ(job.OpsNamed("BeginSession").size(), 1u);
}

TEST_F(PclxlJob, TurnByHalfATurnFollowsTheModeAndOrientation)
{
    PDEV* pdev = Open();
    const int expected[5][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 0}};  // [mode][portrait, landscape]
    for (int mode = 0; mode < 5; ++mode) {
        pdev->job.rmJob.dmPrivate.bRotate180 = static_cast<BYTE>(mode);
        for (int o = 0; o < 2; ++o) {
            pdev->orientation = static_cast<SHORT>(o + 1);
            EXPECT_EQ(Pclxl_NeedsRotate180(pdev), expected[mode][o]) << mode << " " << o;
        }
    }
    Finish();
}

TEST_F(PclxlJob, MediaNamesForEveryTableRow)
{
    EXPECT_STREQ(Pclxl_MediaSizeName(DMPAPER_LETTER), "LETTER");
    EXPECT_STREQ(Pclxl_MediaSizeName(13), "JIS B5");
    EXPECT_STREQ(Pclxl_MediaSizeName(279), "NAGAGATA3");
    EXPECT_STREQ(Pclxl_MediaSizeName(148), "NAGAGATA4");
    EXPECT_STREQ(Pclxl_MediaSizeName(2), "CUSTOM");
    EXPECT_STREQ(Pclxl_MediaSizeName(300), "CUSTOM");
    EXPECT_STREQ(Pclxl_MediaTypeName(6), "TISSUE");
    EXPECT_EQ(Pclxl_MediaTypeName(7), nullptr);
    EXPECT_EQ(Pclxl_MediaTypeName(-1), nullptr);
}

}  // namespace
