// Documents printed as an application prints them: through the printer DC
// of the GDI stand-in, with the driver installed on a queue, checked in the
// plug-in's PDEV and, with the tests' PCL XL decoder, in the spooled job.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <algorithm>
#include <string>
#include <vector>

#include "driver_setup.h"
#include "support/machine_fixture.h"
#include "pcl6/gdi/pdev.h"
#include "pclxl/pclxl_decoder.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/engine.h"

namespace {

class PrintJob : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        InstallDriver();
        devmode_ = winsim::DriverDefaultDevmode(kQueue);
        ASSERT_GE(devmode_.size(), sizeof(DEVMODEW));
        // Simplex, so that the job's PJL header is the plain one.
        Devmode()->dmDuplex = DMDUP_SIMPLEX;
        Devmode()->dmFields |= DM_DUPLEX;
    }
    void TearDown() override {
        for (HDC hdc : dcs_) DeleteDC(hdc);
        MachineTest::TearDown();
    }

    DEVMODEW* Devmode() { return reinterpret_cast<DEVMODEW*>(devmode_.data()); }
    void SetCopies(int copies, bool collate) {
        Devmode()->dmCopies = static_cast<short>(copies);
        Devmode()->dmCollate = collate ? DMCOLLATE_TRUE : DMCOLLATE_FALSE;
        Devmode()->dmFields |= DM_COPIES | DM_COLLATE;
    }
    HDC Dc() {
        HDC hdc = CreateDCW(u"WINSPOOL", kQueue, nullptr, Devmode());
        EXPECT_NE(hdc, nullptr) << GetLastError();
        if (hdc) dcs_.push_back(hdc);
        return hdc;
    }
    static PDEV* Pdev(HDC hdc) { return reinterpret_cast<PDEV*>(winsim::Dc_Device(hdc)->Pdev()); }
    static int Start(HDC hdc, const char16_t* name = u"Job control test") {
        DOCINFOW di{sizeof(DOCINFOW), name, nullptr, nullptr, 0};
        return StartDocW(hdc, &di);
    }
    static void Pages(HDC hdc, int count) {
        for (int i = 0; i < count; ++i) {
            ASSERT_GT(StartPage(hdc), 0);
            ASSERT_GT(EndPage(hdc), 0);
        }
    }
    // Prints a document of blank pages; returns its job id.
    int Print(HDC hdc, int pages) {
        int job = Start(hdc);
        EXPECT_GT(job, 0);
        Pages(hdc, pages);
        EXPECT_GT(EndDoc(hdc), 0);
        return job;
    }
    static std::string Bytes(int job) {
        std::string bytes;
        EXPECT_TRUE(winsim::Spooler_JobBytes(static_cast<DWORD>(job), bytes)) << job;
        return bytes;
    }
    static pxl::Job Decoded(int job) {
        std::string bytes = Bytes(job);
        return pxl::Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    // The PDEV holds no job: flags, handles and counters are back to rest.
    static void ExpectJobClosed(HDC hdc) {
        const PDEV* pdev = Pdev(hdc);
        EXPECT_EQ(pdev->dwJobFlags, 0u);
        EXPECT_EQ(pdev->hJob, nullptr);
        EXPECT_EQ(pdev->hJobCopy, nullptr);
        EXPECT_EQ(pdev->job.counters.nPage, 0);
        EXPECT_EQ(pdev->job.counters.nCell, 0);
    }

    std::vector<BYTE> devmode_;
    std::vector<HDC> dcs_;
};

// The names of the job's operators in order.
std::vector<std::string> OpNames(const pxl::Job& job) {
    std::vector<std::string> names;
    for (const pxl::Operator& op : job.ops) names.push_back(op.name);
    return names;
}

long Count(const std::vector<std::string>& names, const std::string& name) {
    return std::count(names.begin(), names.end(), name);
}

bool LineMatches(const std::string& line, const std::string& pattern) {
    if (!pattern.empty() && pattern.back() == '*')
        return line.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
    if (line.size() != pattern.size()) return false;
    for (size_t i = 0; i < line.size(); ++i) {
        const bool hex = (line[i] >= '0' && line[i] <= '9') || (line[i] >= 'A' && line[i] <= 'F');
        if (pattern[i] == '#' ? !hex : line[i] != pattern[i]) return false;
    }
    return true;
}

// The frame of a whole job: the PJL header lines in their order, one
// session and data source, one BeginPage to EndPage per sheet (each with
// pageCopies), and the trailer.
void ExpectJobFrame(const pxl::Job& job, int sheets, int pjlCopies, int pageCopies) {
    ASSERT_TRUE(job.Ok()) << job.ErrorText() << pxl::Listing(job);
    // "*" at the end of a line matches any rest; "#" stands for one upper-case hex digit.
    const std::vector<std::string> header = {
        "@PJL COMMENT Version 3.0 For Windows 2000",
        "@PJL JOB NAME=\"Job control test\"",
        "@PJL SET COPIES=" + std::to_string(pjlCopies),
        "@PJL SET DUPLEX=OFF",
        "@PJL SET BINDING=LONGEDGE",
        "@PJL SET PAPERTYPE=PLAIN",
        "@PJL SET JOBOWNER=hv*",
        "@PJL SET PAPER=*",
        "@PJL SET DENSITY=LEVEL2",
        "@PJL SET RESOLUTION=600",
        "@PJL SET RENDERMODEL=G1",
        "@PJL SET TONERMODULUS=\"" + std::string(64, '#') + "\"",
        "@PJL ENTER LANGUAGE=PCLXL",
        "@PJL EOJ",
    };
    ASSERT_EQ(job.pjl.size(), header.size()) << pxl::Listing(job);
    for (size_t i = 0; i < header.size(); ++i) EXPECT_TRUE(LineMatches(job.pjl[i], header[i])) << job.pjl[i];
    // The PJL paper is the paper of the sheets.
    const std::vector<const pxl::Operator*> firstPages = job.OpsNamed("BeginPage");
    if (!firstPages.empty()) {
        EXPECT_EQ(job.pjl[7], "@PJL SET PAPER=" + firstPages[0]->Find("MediaSize")->value.Text());
    }
    EXPECT_EQ(job.uelCount, 3);
    ASSERT_GE(job.items.size(), 3u);
    EXPECT_EQ(job.items[0].kind, pxl::Item::Uel);
    EXPECT_EQ(job.items[job.items.size() - 3].kind, pxl::Item::Uel);
    EXPECT_EQ(job.items[job.items.size() - 2].kind, pxl::Item::Pjl);
    EXPECT_EQ(job.items.back().kind, pxl::Item::Uel);

    const std::vector<std::string> names = OpNames(job);
    ASSERT_GE(names.size(), 4u);
    EXPECT_EQ(names[0], "BeginSession");
    EXPECT_EQ(names[1], "OpenDataSource");
    EXPECT_EQ(Count(names, "BeginSession"), 1);
    EXPECT_EQ(Count(names, "OpenDataSource"), 1);
    EXPECT_EQ(names[names.size() - 2], "CloseDataSource");
    EXPECT_EQ(names.back(), "EndSession");
    std::vector<const pxl::Operator*> begins = job.OpsNamed("BeginPage"), ends = job.OpsNamed("EndPage");
    EXPECT_EQ(static_cast<int>(begins.size()), sheets);
    ASSERT_EQ(static_cast<int>(ends.size()), sheets);
    for (const pxl::Operator* end : ends) {
        const pxl::Attribute* copies = end->Find("PageCopies");
        ASSERT_NE(copies, nullptr);
        EXPECT_EQ(copies->value.Int(), pageCopies);
    }
    // Sheets follow one another: no operator between an EndPage and the next BeginPage.
    for (size_t i = 0; i + 1 < names.size(); ++i) {
        if (names[i] == "EndPage") {
            EXPECT_TRUE(names[i + 1] == "BeginPage" || names[i + 1] == "CloseDataSource") << names[i + 1];
        }
    }
}

// Files of the page store left in the temp folder.
int TempPageFiles(const std::string& hostTemp) {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(hostTemp))
        if (entry.path().filename().string().rfind("varqe", 0) == 0) ++n;
    return n;
}

// Printed straight or through the page store (collated copies), an empty
// document writes nothing and leaves no job, handle or temp file behind.
TEST_F(PrintJob, DocumentWithoutPagesWritesNothingAndClosesTheJob) {
    WCHAR temp[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    const std::string hostTemp = Host(temp);
    for (bool stored : {false, true}) {
        SCOPED_TRACE(stored ? "stored" : "straight");
        SetCopies(stored ? 3 : 1, stored);
        HDC hdc = Dc();
        ASSERT_GT(Start(hdc), 0);
        EXPECT_EQ(Pdev(hdc)->job.spool.hTempFile != nullptr, stored);
        EXPECT_GT(EndDoc(hdc), 0);
        const int job = static_cast<int>(Pdev(hdc)->dwJobId);
        EXPECT_EQ(Bytes(job), "");
        ExpectJobClosed(hdc);
        EXPECT_EQ(Pdev(hdc)->job.spool.hTempFile, nullptr);
        EXPECT_EQ(Pdev(hdc)->job.spool.pRecords, nullptr);
        EXPECT_EQ(TempPageFiles(hostTemp), 0);
    }
}

TEST_F(PrintJob, BlankPagePrintsOneSheet) {
    HDC hdc = Dc();
    int job = Print(hdc, 1);
    EXPECT_EQ(Pdev(hdc)->job.counters.nSheet, 1);
    ExpectJobClosed(hdc);
    pxl::Job decoded = Decoded(job);
    ExpectJobFrame(decoded, 1, 1, 1);
    // The page's place on the sheet: one default margin in, upright, unscaled.
    const pxl::Operator* origin = decoded.OpsNamed("SetPageOrigin").at(0);
    EXPECT_EQ(origin->Find("PageOrigin")->value.Int(0), 96);
    EXPECT_EQ(origin->Find("PageOrigin")->value.Int(1), 96);
    EXPECT_EQ(decoded.OpsNamed("SetPageRotation").at(0)->Find("PageAngle")->value.Int(), 0);
    EXPECT_FLOAT_EQ(decoded.OpsNamed("SetPageScale").at(0)->Find("PageScale")->value.Real(0), 1.0f);
}

// Collated copies: COPIES=1 and the stored sheets replayed three times;
// uncollated: the printer makes the copies of every sheet.
TEST_F(PrintJob, ThreeCopiesCollatedAndUncollated) {
    struct Case {
        bool collate;
        int sheets, pjlCopies, pageCopies;
    } cases[] = {{true, 6, 1, 1}, {false, 2, 3, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.collate ? "collated" : "uncollated");
        SetCopies(3, c.collate);
        HDC hdc = Dc();
        int job = Print(hdc, 2);
        ExpectJobClosed(hdc);
        ExpectJobFrame(Decoded(job), c.sheets, c.pjlCopies, c.pageCopies);
    }
}

TEST_F(PrintJob, AbortedDocumentEndsWithoutTrailer) {
    HDC hdc = Dc();
    int job = Start(hdc);
    ASSERT_GT(job, 0);
    Pages(hdc, 2);
    ASSERT_GT(StartPage(hdc), 0);
    ASSERT_GT(AbortDoc(hdc), 0);
    ExpectJobClosed(hdc);
    // The DC prints its next document as a new job.
    int next = Print(hdc, 1);
    EXPECT_NE(next, job);
    ExpectJobClosed(hdc);
    std::string bytes = Bytes(job);
    pxl::Job decoded = pxl::Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    EXPECT_EQ(decoded.OpsNamed("EndSession").size(), 0u);
    EXPECT_LE(decoded.OpsNamed("EndPage").size(), 2u);
    ExpectJobFrame(Decoded(next), 1, 1, 1);
}

// A reset between pages that changes only the paper: the job goes on in the
// new PDEV, in the same session, and the next sheet has the new paper.  A
// job that stores its pages (collated copies) keeps its page store: the old
// PDEV, disabled by the reset, no longer owns it.
TEST_F(PrintJob, ResetDcBetweenPagesCarriesTheJobOver) {
    for (bool stored : {false, true}) {
        SCOPED_TRACE(stored ? "stored" : "straight");
        SetCopies(stored ? 2 : 1, stored);
        Devmode()->dmPaperSize = DMPAPER_A4;
        Devmode()->dmFields |= DM_PAPERSIZE;
        HDC hdc = Dc();
        int job = Start(hdc);
        ASSERT_GT(job, 0);
        Pages(hdc, 1);
        const PDEV* before = Pdev(hdc);
        const HANDLE jobHandle = before->hJob;
        const HANDLE store = before->job.spool.hTempFile;
        EXPECT_EQ(store != nullptr, stored);
        Devmode()->dmPaperSize = DMPAPER_LETTER;
        ASSERT_EQ(ResetDCW(hdc, Devmode()), hdc);
        const PDEV* after = Pdev(hdc);
        ASSERT_NE(after, before);
        EXPECT_EQ(after->hJob, jobHandle);
        EXPECT_EQ(after->job.spool.hTempFile, store);
        EXPECT_TRUE(after->dwJobFlags & JF_JOB_OPEN);
        EXPECT_FALSE(after->dwJobFlags & JF_RESET_CHANGED);
        EXPECT_EQ(after->job.counters.nPage, 1);
        EXPECT_EQ(after->job.rmJob.dmPublic.dmPaperSize, DMPAPER_LETTER);
        EXPECT_EQ(after->rmMaster.dmPrivate.dwJobId, static_cast<DWORD>(job));
        Pages(hdc, 1);
        EXPECT_EQ(Pdev(hdc)->job.counters.nSheet, 2);
        ASSERT_GT(EndDoc(hdc), 0);
        ExpectJobClosed(hdc);
        pxl::Job decoded = Decoded(job);
        const int copies = stored ? 2 : 1;
        ExpectJobFrame(decoded, 2 * copies, 1, 1);
        std::vector<const pxl::Operator*> begins = decoded.OpsNamed("BeginPage");
        ASSERT_EQ(begins.size(), static_cast<size_t>(2 * copies));
        for (int i = 0; i < 2 * copies; ++i)
            EXPECT_EQ(begins[i]->Find("MediaSize")->value.Text(), i % 2 ? "LETTER" : "A4") << i;
    }
}

// A reset that changes the copy count cannot be absorbed: the job is opened
// again with the new settings, still in the same session.
TEST_F(PrintJob, ResetDcWithNewCopiesReopensTheJobInTheSameSession) {
    HDC hdc = Dc();
    int job = Start(hdc);
    ASSERT_GT(job, 0);
    Pages(hdc, 1);
    SetCopies(2, false);
    ASSERT_EQ(ResetDCW(hdc, Devmode()), hdc);
    const PDEV* after = Pdev(hdc);
    EXPECT_TRUE(after->dwJobFlags & JF_JOB_OPEN);
    EXPECT_FALSE(after->dwJobFlags & JF_RESET_CHANGED);
    EXPECT_EQ(after->job.rmJob.dmPublic.dmCopies, 2);
    Pages(hdc, 1);
    ASSERT_GT(EndDoc(hdc), 0);
    ExpectJobClosed(hdc);
    pxl::Job decoded = Decoded(job);
    ASSERT_TRUE(decoded.Ok()) << decoded.ErrorText();
    EXPECT_EQ(decoded.OpsNamed("BeginSession").size(), 1u);
    std::vector<const pxl::Operator*> ends = decoded.OpsNamed("EndPage");
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[0]->Find("PageCopies")->value.Int(), 1);
    EXPECT_EQ(ends[1]->Find("PageCopies")->value.Int(), 2);
}

// An empty document leaves nothing open behind it: the next document on the
// same DC is a job of its own with a fresh session.
TEST_F(PrintJob, TwoDocumentsOnOneDcTheFirstEmpty) {
    HDC hdc = Dc();
    int first = Print(hdc, 0);
    ExpectJobClosed(hdc);
    int second = Start(hdc);
    ASSERT_GT(second, 0);
    EXPECT_NE(second, first);
    EXPECT_TRUE(Pdev(hdc)->dwJobFlags & JF_JOB_OPEN);
    EXPECT_EQ(Pdev(hdc)->dwJobId, static_cast<DWORD>(second));
    Pages(hdc, 2);
    EXPECT_EQ(Pdev(hdc)->job.counters.nSheet, 2);
    ASSERT_GT(EndDoc(hdc), 0);
    ExpectJobClosed(hdc);
    EXPECT_EQ(Bytes(first), "");
    ExpectJobFrame(Decoded(second), 2, 1, 1);
}

// Two DCs of one process keep their own saved document values.
TEST_F(PrintJob, SavedDocumentValuesBelongToEachPdev) {
    SetCopies(1, false);
    HDC a = Dc();
    SetCopies(2, true);
    HDC b = Dc();
    ASSERT_GT(Start(a), 0);
    ASSERT_GT(Start(b), 0);
    EXPECT_EQ(Pdev(a)->job.counters.nSavedCollate, DMCOLLATE_FALSE);
    EXPECT_EQ(Pdev(b)->job.counters.nSavedCollate, DMCOLLATE_TRUE);
    EXPECT_GT(EndDoc(b), 0);
    EXPECT_GT(EndDoc(a), 0);
}

// DrvEndDoc on a PDEV that is not the driver's: refused, and nothing of it
// is written.
TEST(JobControl, EndDocLeavesAForeignPdevUntouched) {
    std::vector<BYTE> foreign(sizeof(PDEV), 0xA5);
    std::vector<BYTE> copy = foreign;
    SURFOBJ so{};
    so.dhpdev = reinterpret_cast<DHPDEV>(foreign.data());
    EXPECT_FALSE(DrvEndDoc(&so, ED_ABORTDOC));
    EXPECT_FALSE(DrvEndDoc(&so, 0));
    EXPECT_EQ(foreign, copy);
    EXPECT_FALSE(DrvEndDoc(nullptr, ED_ABORTDOC));
}

}  // namespace
