// Two-sided jobs printed as an application prints them: the binding the job
// header and the first sheet name for each setting, and a recorded form made
// two-sided by the short edge alone (a page store that cannot be read back
// whole: replay_cut_test.cpp).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pcl6/gdi/pdev.h"
#include "pcl6/gdi/spool.h"
#include "pcl6/intrface/uidevmode.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/engine.h"
#include "print_fixture.h"

namespace {

// PCL XL: ubyte 0xC0 value, attribute id 0xF8 id; Orientation 0x28,
// DuplexPageMode 0x35, DuplexPageSide 0x36.  eDuplexHorizontalBinding 0
// binds along the page's top edge, eDuplexVerticalBinding 1 along its side;
// eFrontMediaSide 0.
constexpr char kHorizontalBinding = 0, kVerticalBinding = 1;

std::string Attr(char value, char id) { return std::string{'\xC0', value, '\xF8', id}; }

class DuplexPrint : public PrintFixture {
protected:
    DEVMODEW* Public() { return reinterpret_cast<DEVMODEW*>(devmode_.data()); }
    UIPRIVDEVMODE* Private() { return reinterpret_cast<UIPRIVDEVMODE*>(devmode_.data() + sizeof(DEVMODEW)); }
    void Set(SHORT duplex, SHORT orientation) {
        Public()->dmPaperSize = DMPAPER_LETTER;
        Public()->dmDuplex = duplex;
        Public()->dmOrientation = orientation;
        Public()->dmFields |= DM_PAPERSIZE | DM_DUPLEX | DM_ORIENTATION;
    }
    void Open() {
        if (hdc_) DeleteDC(hdc_);
        hdc_ = CreateDCW(u"WINSPOOL", kQueue, nullptr, Public());
        ASSERT_NE(hdc_, nullptr);
    }
    void Start() {
        DOCINFOW di{sizeof(DOCINFOW), u"Two sides", nullptr, nullptr, 0};
        job_ = StartDocW(hdc_, &di);
        ASSERT_GT(job_, 0);
    }
    void Pages(int count) {
        for (int i = 1; i <= count; ++i) {
            ASSERT_GT(StartPage(hdc_), 0);
            PatBlt(hdc_, 100 * i, 100, 50, 50, BLACKNESS);
            ASSERT_GT(EndPage(hdc_), 0);
        }
    }
    std::string JobBytes() const {
        std::string bytes;
        EXPECT_TRUE(winsim::Spooler_JobBytes(static_cast<DWORD>(job_), bytes));
        return bytes;
    }
    PDEV* Pdev() { return reinterpret_cast<PDEV*>(winsim::Dc_Device(hdc_)->Pdev()); }
};

// The PJL DUPLEX and BINDING lines, and the first sheet's page head: its
// orientation, then (two-sided only) the binding as that sheet lies and the
// front side.  Only the first sheet names them; the second side names none.
TEST_F(DuplexPrint, EachSettingNamesItsBindingInTheHeaderAndOnTheFirstSheet) {
    struct Case {
        const char* name;
        SHORT duplex, orientation;
        const char* pjl;
        int binding;  // -1: one-sided
    } cases[] = {
        {"one-sided", DMDUP_SIMPLEX, DMORIENT_PORTRAIT, "DUPLEX=OFF\r\n@PJL SET BINDING=LONGEDGE", -1},
        {"long edge, portrait", DMDUP_VERTICAL, DMORIENT_PORTRAIT, "DUPLEX=ON\r\n@PJL SET BINDING=LONGEDGE",
         kVerticalBinding},
        {"long edge, landscape", DMDUP_VERTICAL, DMORIENT_LANDSCAPE, "DUPLEX=ON\r\n@PJL SET BINDING=LONGEDGE",
         kHorizontalBinding},
        {"short edge, portrait", DMDUP_HORIZONTAL, DMORIENT_PORTRAIT, "DUPLEX=ON\r\n@PJL SET BINDING=SHORTEDGE",
         kHorizontalBinding},
        {"short edge, landscape", DMDUP_HORIZONTAL, DMORIENT_LANDSCAPE, "DUPLEX=ON\r\n@PJL SET BINDING=SHORTEDGE",
         kVerticalBinding},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Set(c.duplex, c.orientation);
        Open();
        Start();
        Pages(2);
        ASSERT_GT(EndDoc(hdc_), 0);
        const std::string bytes = JobBytes();
        EXPECT_NE(bytes.find(std::string("\r\n@PJL SET ") + c.pjl + "\r\n"), std::string::npos);
        const char orientation = c.orientation == DMORIENT_LANDSCAPE ? 1 : 0;
        const std::string head = Attr(orientation, '\x28');
        const std::string sides = Attr(static_cast<char>(c.binding), '\x35') + Attr(0, '\x36');
        const pxl::Job job = SpooledJob(job_);
        const std::vector<const pxl::Operator*> begins = job.OpsNamed("BeginPage");
        ASSERT_EQ(begins.size(), 2u) << pxl::Listing(job);
        EXPECT_EQ(begins[1]->Find("DuplexPageMode"), nullptr);
        EXPECT_EQ(begins[1]->Find("DuplexPageSide"), nullptr);
        if (c.binding < 0) {
            EXPECT_EQ(begins[0]->Find("DuplexPageMode"), nullptr);
            EXPECT_EQ(bytes.find(head + Attr(0, '\x35')), std::string::npos);
            EXPECT_EQ(bytes.find(head + Attr(1, '\x35')), std::string::npos);
        } else {
            const size_t at = bytes.find(head + sides);
            EXPECT_NE(at, std::string::npos) << pxl::Listing(job);
            EXPECT_EQ(bytes.find(head + sides, at + 1), std::string::npos);
        }
    }
}

// Recording a form keeps the document's first page and drops two passes
// (qm-print's --duplex manual) from the job, which the application's
// short-edge settings then make two-sided: the recorded job's header and its
// sheet (portrait) both say short edge, the sheet bound along its top edge.
TEST_F(DuplexPrint, ARecordedFormBindsItsSheetAsItsHeaderSays) {
    Set(DMDUP_HORIZONTAL, DMORIENT_PORTRAIT);
    Open();
    RENDERPRIVDEVMODE& settings = Pdev()->rmMaster.dmPrivate;
    settings.bDocumentStyle = RDM_STYLE_TWO_PASS_LONG_EDGE;
    settings.bOverlay = 2;
    const std::u16string name = u"bound";
    std::memset(settings.szFormsFolder, 0, sizeof settings.szFormsFolder);
    std::memcpy(settings.szFormsFolder, name.c_str(), name.size() * sizeof(char16_t));
    Start();
    Pages(1);
    ASSERT_GT(EndDoc(hdc_), 0);
    WCHAR path[256];
    ASSERT_TRUE(Spool_FormPath(name.c_str(), path, 256));
    const std::string form = ReadHostFile(Host(std::u16string(path) + u".dfd"));
    ASSERT_GT(form.size(), size_t{OVERLAY_STREAM_OFFSET});
    EXPECT_NE(form.find("\r\n@PJL SET DUPLEX=ON\r\n@PJL SET BINDING=SHORTEDGE\r\n"), std::string::npos);
    const pxl::Job stream = pxl::Decode(reinterpret_cast<const uint8_t*>(form.data()) + OVERLAY_STREAM_OFFSET,
                                        form.size() - OVERLAY_STREAM_OFFSET);
    const std::vector<const pxl::Operator*> begins = stream.OpsNamed("BeginPage");
    ASSERT_EQ(begins.size(), 1u) << pxl::Listing(stream);
    EXPECT_EQ(begins[0]->Find("Orientation")->value.Int(), 0);
    const pxl::Attribute* binding = begins[0]->Find("DuplexPageMode");
    ASSERT_NE(binding, nullptr) << pxl::Listing(stream);
    EXPECT_EQ(binding->value.Int(), kHorizontalBinding) << pxl::Listing(stream);
}

}  // namespace
