// Settings chosen on the basic and paper pages reach the printed job: the
// sheet's OK hands the settings out, an application prints with them and the
// spooled job is decoded.
#include "pages_fixture.h"
#include "print_blank.h"

using namespace winsim;

namespace {

class PagesPrintTest : public PagesTest {
protected:
    // One blank page printed with the settings; the job decoded.
    pxl::Job PrintWith(const DEVMODEW* dm, int pages = 1) { return PrintBlankPages(kQueue, dm, pages); }
    static bool HasPjl(const pxl::Job& job, const std::string& line) {
        for (const std::string& l : job.pjl)
            if (l == line) return true;
        return false;
    }
};

TEST_F(PagesPrintTest, SettingsChosenOnThePagesArePrinted) {
    ASSERT_NE(Open(), nullptr);
    HWND basic = Page(0);
    Ui_ClickId(basic, 1240);  // simplex
    Ui_Type(GetDlgItem(basic, 1019), u"2");
    Ui_ClickId(basic, 1008);  // collate
    HWND paper = Page(1);
    ControlState papers = Ui_State(GetDlgItem(paper, 1404));
    int a4 = -1, thick = -1;
    for (size_t i = 0; i < papers.itemData.size(); ++i)
        if (papers.itemData[i] == DMPAPER_A4) a4 = static_cast<int>(i);
    ControlState media = Ui_State(GetDlgItem(paper, 1009));
    for (size_t i = 0; i < media.itemData.size(); ++i)
        if (media.itemData[i] == 257) thick = static_cast<int>(i);
    ASSERT_TRUE(Ui_Select(GetDlgItem(paper, 1404), a4));
    ASSERT_TRUE(Ui_Select(GetDlgItem(paper, 1009), thick));
    ASSERT_TRUE(SheetHost_Ok(sheet_));
    ASSERT_EQ(out_.dmPublic.dmPaperSize, DMPAPER_A4);
    ASSERT_EQ(out_.dmPublic.dmCopies, 2);
    ASSERT_EQ(out_.dmPublic.dmMediaType, 257u);

    pxl::Job job = PrintWith(&out_.dmPublic);
    std::vector<const pxl::Operator*> begins = job.OpsNamed("BeginPage");
    ASSERT_FALSE(begins.empty()) << pxl::Listing(job);
    EXPECT_EQ(begins[0]->Find("MediaSize")->value.Text(), "A4");
    const pxl::Attribute* mediaType = begins[0]->Find("MediaType");
    ASSERT_NE(mediaType, nullptr) << pxl::Listing(job);
    EXPECT_NE(mediaType->value.Text(), "Plain") << pxl::Listing(job);
    EXPECT_EQ(begins[0]->Find("DuplexPageMode"), nullptr);
    EXPECT_TRUE(HasPjl(job, "@PJL SET DUPLEX=OFF")) << pxl::Listing(job);
    EXPECT_TRUE(HasPjl(job, "@PJL SET PAPERTYPE=TOUGH")) << pxl::Listing(job);
    // Two collated copies of the one page: the stored page played twice.
    EXPECT_EQ(begins.size(), 2u);

    // Two-sided, short edge, back on plain Letter paper.
    ASSERT_NE(Open(&out_.dmPublic), nullptr);
    paper = Page(1);
    for (size_t i = 0; i < media.itemData.size(); ++i)
        if (media.itemData[i] == 1) {
            ASSERT_TRUE(Ui_Select(GetDlgItem(paper, 1009), static_cast<int>(i)));
        }
    ASSERT_TRUE(Ui_Select(GetDlgItem(paper, 1404), 0));
    basic = Page(0);
    Ui_ClickId(basic, 1241);
    ASSERT_TRUE(SheetHost_Ok(sheet_));
    ASSERT_EQ(out_.dmPublic.dmDuplex, DMDUP_HORIZONTAL);
    job = PrintWith(&out_.dmPublic);
    begins = job.OpsNamed("BeginPage");
    ASSERT_FALSE(begins.empty());
    EXPECT_EQ(begins[0]->Find("MediaSize")->value.Text(), "LETTER");
    const pxl::Attribute* duplex = begins[0]->Find("DuplexPageMode");
    ASSERT_NE(duplex, nullptr) << pxl::Listing(job);
    // Bound on the short edge.
    EXPECT_NE(pxl::FormatOperator(*begins[0]).find("DuplexPageMode=eDuplexHorizontalBinding"), std::string::npos);
    EXPECT_TRUE(HasPjl(job, "@PJL SET DUPLEX=ON"));
    EXPECT_TRUE(HasPjl(job, "@PJL SET BINDING=SHORTEDGE"));
}

TEST_F(PagesPrintTest, PagesPerSheetChosenOnTheLayoutPageArePrinted) {
    ASSERT_NE(Open(), nullptr);
    Ui_ClickId(Page(0), 1240);  // one-sided, so sheets and sides are one
    HWND layout = Page(2);
    // The pages-per-sheet list offers 1, 2, 4, 8, 16 and the poster, in that order.
    ASSERT_TRUE(Ui_Select(GetDlgItem(layout, 1044), 2));
    ASSERT_TRUE(SheetHost_Ok(sheet_));

    // Eight pages, four on each sheet: two sheets, each page in a cell of a
    // 2 x 2 grid at half its size.
    pxl::Job job = PrintWith(&out_.dmPublic, 8);
    EXPECT_EQ(job.OpsNamed("BeginPage").size(), 2u) << pxl::Listing(job);
    std::vector<const pxl::Operator*> scales = job.OpsNamed("SetPageScale");
    ASSERT_FALSE(scales.empty()) << pxl::Listing(job);
    for (const pxl::Operator* op : scales)
        EXPECT_EQ(pxl::FormatOperator(*op), "SetPageScale PageScale=(0.5,0.5)");

    // The same settings at one page per sheet print one sheet per page.
    ASSERT_NE(Open(&out_.dmPublic), nullptr);
    ASSERT_TRUE(Ui_Select(GetDlgItem(Page(2), 1044), 0));
    ASSERT_TRUE(SheetHost_Ok(sheet_));
    job = PrintWith(&out_.dmPublic, 8);
    EXPECT_EQ(job.OpsNamed("BeginPage").size(), 8u) << pxl::Listing(job);
}

}  // namespace
