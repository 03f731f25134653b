// The escapes of the graphics plug-in as an application reaches them:
// ExtEscape on a printer DC, with sizes that are right, short, long or absurd.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "pcl6/gdi/pdev.h"
#include "pcl6/intrface/drvesc.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/engine.h"
#include "print_fixture.h"

namespace {

// Drives the driver's escapes through ExtEscape on a printer DC opened by the fixture, checking
// each answer, each refusal and the bytes left in the caller's buffers. Open must run first, since
// every helper uses the stored DC. StartJob opens a document and its first page, and EndJob closes
// both and hands back the spooled job so its operators can be checked. Query wraps the support
// query, and Out runs an escape with a pattern-filled output buffer so untouched bytes can be
// checked. The query, copy-count and technology codes are given as plain numbers.
constexpr int kQuery = 8, kCopies = 17, kTechnology = 20;

class Escapes : public PrintFixture {
protected:
    HDC Open() {
        // The fixture's queue name and devmode bytes are used, so the DC starts from the fixture's
        // settings; the pointer is kept in hdc_ for every later helper.
        hdc_ = CreateDCW(u"WINSPOOL", kQueue, nullptr, reinterpret_cast<DEVMODEW*>(devmode_.data()));
        EXPECT_NE(hdc_, nullptr);
        return hdc_;
    }
    // Reaches the driver's own state behind the DC, so tests can read or set job fields that no
    // escape exposes.
    PDEV* Pdev() { return reinterpret_cast<PDEV*>(winsim::Dc_Device(hdc_)->Pdev()); }
    void StartJob(const char16_t* name = u"Escape test") {
        // The job name is passed through as given, so a test can check how a long document name is
        // cut.
        DOCINFOW di{sizeof(DOCINFOW), name, nullptr, nullptr, 0};
        job_ = StartDocW(hdc_, &di);
        ASSERT_GT(job_, 0);
        ASSERT_GT(StartPage(hdc_), 0);
    }
    pxl::Job EndJob() {
        EXPECT_GT(EndPage(hdc_), 0);
        EXPECT_GT(EndDoc(hdc_), 0);
        // Both closing calls are checked before the spool is read, so a failed close shows up here
        // and not as a missing job.
        return SpooledJob(job_);
    }
    int Query(int code) {
        // The support query reads its code as a 16-bit word from the input buffer, so the code is
        // narrowed before it is passed.
        const WORD asked = static_cast<WORD>(code);
        return ExtEscape(hdc_, kQuery, sizeof asked, reinterpret_cast<LPCSTR>(&asked), 0, nullptr);
    }
    // An escape with an output buffer of exactly size bytes (so that the
    // sanitizers see any byte written past it) and a guard copy to compare.
    int Out(int code, size_t size, std::vector<char>* out = nullptr) {
        // A zero size still gets one byte so that memset has somewhere to write, but the escape is
        // then given a null pointer and out stays empty.
        auto buffer = std::make_unique<char[]>(size ? size : 1);
        // The 0x5A pattern marks every byte the escape did not write, so a refused call can be
        // checked for untouched output.
        std::memset(buffer.get(), 0x5A, size ? size : 1);
        const int answer = ExtEscape(hdc_, code, 0, nullptr, static_cast<int>(size), size ? buffer.get() : nullptr);
        // Copies exactly size bytes, so bytes past the buffer never reach the checks.
        if (out) out->assign(buffer.get(), buffer.get() + size);
        return answer;
    }
};

// Each supported code answers 1 and every other code 0, except the copy-count code, which answers
// its top limit of 999.
TEST_F(Escapes, QueryEscSupportAnswersExactlyTheSupportedCodes) {
    Open();
    const std::set<int> supported = {kQuery, kCopies, kTechnology, 6001, 6002, 20481, 20482, 20483, 20484, 20485,
                                     20486, 20487, 20488, 20489, 20490, 20491, 20492, 20493, 20494, 20496, 20497};
    // Every value a 16-bit word can hold is asked, so no stray code can answer by chance.
    for (int code = 0; code <= 0xFFFF; ++code) {
        // kCopies is tested first because it also sits in the supported set; without that order it
        // would be expected to answer 1.
        const int expected = code == kCopies ? 999 : supported.count(code) ? 1 : 0;
        ASSERT_EQ(Query(code), expected) << code;
    }
    // No input word: no answer.
    EXPECT_EQ(ExtEscape(hdc_, kQuery, 0, nullptr, 0, nullptr), 0);
    const char one = 8;
    // A single byte is too short for the word the query reads, so it is refused like no input at
    // all.
    EXPECT_EQ(ExtEscape(hdc_, kQuery, 1, &one, 0, nullptr), 0);
    // 20495 is the one gap in the supported run from 20481 to 20497, and calling it directly
    // answers 0.
    EXPECT_EQ(ExtEscape(hdc_, 20495, 0, nullptr, 0, nullptr), 0);
}

TEST_F(Escapes, FixedSizeAnswersRefuseEveryOtherSize) {
    Open();
    // Before a job only the spare value and the document style answer.
    std::vector<char> out;
    EXPECT_EQ(Out(DRVESC_GETDOCSTYLE, 4, &out), 1);
    EXPECT_EQ(Out(DRVESC_GETNUP, 4), 0);
    StartJob();
    const struct {
        int code;
        size_t size;
    } fixed[] = {{DRVESC_GETWATERMARK, DRVESC_WATERMARK_SIZE}, {DRVESC_GETHEADERFOOTER, DRVESC_HEADERFOOTER_SIZE},
                 {DRVESC_GETUSERINFO, DRVESC_USERINFO_SIZE},   {DRVESC_GETDOCNAME, DRVESC_DOCNAME_SIZE},
                 {DRVESC_GETPAGESIZE, DRVESC_PAGESIZE_SIZE},   {DRVESC_GETSHEETCOUNT, 4},
                 {DRVESC_GETORIENTATION, 4},                   {DRVESC_GETNUP, 4},
                 {DRVESC_GETSPAREVALUE, 4},                    {DRVESC_GETDOCSTYLE, 4}};
    for (const auto& f : fixed) {
        SCOPED_TRACE(f.code);
        // Sizes 0, 1, one short and one long are all refused; for a four-byte answer that means 0,
        // 1, 3 and 5.
        for (size_t size : {size_t(0), size_t(1), f.size - 1, f.size + 1}) {
            EXPECT_EQ(Out(f.code, size, &out), 0) << size;
            // Every byte still holding the 0x5A pattern proves a refused call wrote nothing.
            for (char c : out) ASSERT_EQ(c, 0x5A) << size;
        }
        // An absurd size is refused too, so the size check is an exact match and not a lower
        // bound.
        EXPECT_EQ(ExtEscape(hdc_, f.code, 0, nullptr, 0x7FFFFFFF, out.data()), 0);
        // Only the exact size is answered with 1.
        EXPECT_EQ(Out(f.code, f.size, &out), 1);
    }
    int value = 0;
    Out(DRVESC_GETORIENTATION, 4, &out);
    // The four answer bytes are copied into an int rather than cast, which keeps the read aligned.
    std::memcpy(&value, out.data(), 4);
    EXPECT_EQ(value, DMORIENT_PORTRAIT);
    Out(DRVESC_GETSHEETCOUNT, 4, &out);
    std::memcpy(&value, out.data(), 4);
    EXPECT_EQ(value, 1);
    Out(DRVESC_GETPAGESIZE, DRVESC_PAGESIZE_SIZE, &out);
    // The page-size answer is a raw copy of the job's placement geometry, so both are compared
    // byte for byte.
    EXPECT_EQ(std::memcmp(out.data(), &Pdev()->job.placement.geometry, DRVESC_PAGESIZE_SIZE), 0);
    // GETTECHNOLOGY: at least four bytes.
    EXPECT_EQ(Out(kTechnology, 3), 0);
    // A short technology buffer also sets the thread's last error, unlike the fixed-size answers,
    // which only return 0.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(Out(kTechnology, 4, &out), 1);
    // The answer is the three letters PCL followed by a zero byte, so four bytes are compared, not
    // a C string.
    EXPECT_EQ(std::string(out.data(), 4), std::string("PCL\0", 4));
    EndJob();
}

TEST_F(Escapes, DocumentNameIsCutAndTerminatedInItsOutput) {
    Open();
    // A 1000-character name is far longer than the escape's answer can hold.
    const std::u16string name(1000, u'n');
    StartJob(name.c_str());
    std::vector<char> out;
    ASSERT_EQ(Out(DRVESC_GETDOCNAME, DRVESC_DOCNAME_SIZE, &out), 1);
    // Building the string stops at the first zero byte, so matching 255 letters proves the name is
    // cut there and a terminator follows.
    EXPECT_EQ(std::string(out.data()), std::string(255, 'n'));
    EndJob();
}

TEST_F(Escapes, CopyCountAndJobHandleCheckTheirSizes) {
    Open();
    StartJob();
    int copies = 5000, got = 0;
    // 5000 copies are clamped to 999, and the clamped count comes back in the output and goes into
    // the job's devmode.
    EXPECT_EQ(ExtEscape(hdc_, kCopies, 4, reinterpret_cast<LPCSTR>(&copies), 4, reinterpret_cast<LPSTR>(&got)), 1);
    EXPECT_EQ(got, 999);
    EXPECT_EQ(Pdev()->rmMaster.dmPublic.dmCopies, 999);
    // Zero and negative counts are both raised to one copy.
    for (int asked : {0, -3}) {
        ExtEscape(hdc_, kCopies, 4, reinterpret_cast<LPCSTR>(&asked), 4, reinterpret_cast<LPSTR>(&got));
        EXPECT_EQ(got, 1);
    }
    // Short input or output: refused, nothing written.
    const char three[3] = {5, 0, 0};
    // Input shorter than a four-byte count is refused with -1, unlike the zero answers of other
    // escapes.
    EXPECT_EQ(ExtEscape(hdc_, kCopies, 3, three, 0, nullptr), -1);
    EXPECT_EQ(ExtEscape(hdc_, kCopies, 0, nullptr, 0, nullptr), -1);
    auto shortOut = std::make_unique<char[]>(2);
    copies = 7;
    // A two-byte output is too short for the count, so the request for 7 is dropped and the
    // devmode keeps 1, the value from the -3 request.
    EXPECT_EQ(ExtEscape(hdc_, kCopies, 4, reinterpret_cast<LPCSTR>(&copies), 2, shortOut.get()), -1);
    EXPECT_EQ(Pdev()->rmMaster.dmPublic.dmCopies, 1);

    // A handle set by an application is answered back but never written to.
    const HANDLE printer = Pdev()->hJob;
    unsigned long long handle = 0x1234567890ull;
    EXPECT_EQ(ExtEscape(hdc_, DRVESC_SETJOBHANDLE, 8, reinterpret_cast<LPCSTR>(&handle), 0, nullptr), 0);
    unsigned long long back = 0;
    // The handle is answered in the input buffer, not the output buffer, and the escape itself
    // returns 0.
    EXPECT_EQ(ExtEscape(hdc_, DRVESC_GETJOBHANDLE, 8, reinterpret_cast<LPCSTR>(&back), 0, nullptr), 0);
    EXPECT_EQ(back, handle);
    auto seven = std::make_unique<char[]>(7);
    std::memset(seven.get(), 0x11, 7);
    // A seven-byte buffer is too short for the eight-byte handle, so nothing in it changes.
    EXPECT_EQ(ExtEscape(hdc_, DRVESC_GETJOBHANDLE, 7, seven.get(), 0, nullptr), 0);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(seven[i], 0x11);
    EXPECT_EQ(ExtEscape(hdc_, DRVESC_SETJOBHANDLE, 7, seven.get(), 0, nullptr), 0);
    EXPECT_EQ(Pdev()->hJob, printer);
    const pxl::Job job = EndJob();
    // The job still closes normally after the handle escapes.
    EXPECT_FALSE(job.OpsNamed("EndPage").empty());
}

TEST_F(Escapes, OverlayPartsOutsideTheSixSlotsAreIgnored) {
    Open();
    StartJob();
    // Slots below zero and from six upward all return 1 but place nothing.
    for (LONG slot : {-1L, 6L, 1000L, 0x7FFFFFFFL}) {
        OVERLAYPLACEMENT part{slot, 100, 100};
        EXPECT_EQ(ExtEscape(hdc_, DRVESC_PLACEOVERLAYPART, sizeof part, reinterpret_cast<LPCSTR>(&part), 0, nullptr),
                  1);
    }
    OVERLAYPLACEMENT part{2, 100, 100};
    EXPECT_EQ(ExtEscape(hdc_, DRVESC_PLACEOVERLAYPART, 11, reinterpret_cast<LPCSTR>(&part), 0, nullptr), 1);
    EXPECT_EQ(ExtEscape(hdc_, DRVESC_PLACEOVERLAYPART, sizeof part, reinterpret_cast<LPCSTR>(&part), 0, nullptr), 1);
    const pxl::Job job = EndJob();
    // Only the one valid part was placed: one origin besides the page's own.
    EXPECT_EQ(job.OpsNamed("SetPageOrigin").size(), 2u) << pxl::Listing(job);
}

// Drawing between the watermark escapes: a see-through watermark alternates
// its raster operations, and a clip written by the escape is not cached.
TEST_F(Escapes, WatermarkBracketDrawsSeeThrough) {
    Open();
    StartJob();
    // See-through is set directly in the job's devmode, since no escape here sets it.
    Pdev()->job.rmJob.dmPrivate.wmData.wmSeeThrough = 1;
    std::vector<char> wm;
    ASSERT_EQ(Out(DRVESC_GETWATERMARK, DRVESC_WATERMARK_SIZE, &wm), 1);
    // Drawing between BEGINWATERMARK and ENDWATERMARK is drawn as the watermark.
    ASSERT_EQ(ExtEscape(hdc_, DRVESC_BEGINWATERMARK, 0, nullptr, 0, nullptr), 1);
    ASSERT_EQ(ExtEscape(hdc_, DRVESC_PLACEWATERMARK, 0, nullptr, 0, nullptr), 1);
    HBRUSH grey = CreateSolidBrush(RGB(128, 128, 128));
    HGDIOBJ old = SelectObject(hdc_, grey);
    Rectangle(hdc_, 100, 100, 400, 400);
    Rectangle(hdc_, 500, 500, 800, 800);
    ASSERT_EQ(ExtEscape(hdc_, DRVESC_ENDWATERMARK, 0, nullptr, 0, nullptr), 1);
    EXPECT_FALSE(Pdev()->dwJobFlags & JF_WATERMARK);
    Rectangle(hdc_, 900, 900, 1000, 1000);
    SelectObject(hdc_, old);
    DeleteObject(grey);
    const pxl::Job job = EndJob();
    const std::string listing = pxl::Listing(job);
    // Both raster operations of the see-through alternation appear in the spooled job.
    EXPECT_NE(listing.find("SetROP ROP3=160"), std::string::npos) << listing;
    EXPECT_NE(listing.find("SetROP ROP3=250"), std::string::npos) << listing;
    // The escape's clip is followed by the next drawing's own clip.
    const size_t escapeClip = listing.find("SetClipReplace");
    ASSERT_NE(escapeClip, std::string::npos);
    EXPECT_NE(listing.find("SetClipReplace", escapeClip + 1), std::string::npos) << listing;
}

}  // namespace
