// Jobs whose stored pages or merged form cannot be read back to their end: a
// damaged spot of the disk, or the file cut short while the job is sent.
// EndDoc fails with the read's error, the spooler lists the job aborted, and
// the spooled job holds whole sheets only (both sides of a two-sided sheet),
// then ends its data source, session and PJL job so that the printer resets.
// A store that loses only its trailer still sends its job whole.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "pcl6/gdi/pdev.h"
#include "pcl6/gdi/spool.h"
#include "pcl6/intrface/rendersettings.h"
#include "pcl6/intrface/uidevmode.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/engine.h"
#include "platform/kernel/pause_point.h"
#include "print_fixture.h"

namespace {

// CloseDataSource (0x49) and EndSession (0x42), then the universal exit, the
// PJL end of job and the universal exit again.
const std::string kSessionEnd = std::string("\x49\x42") + "\x1B%-12345X@PJL EOJ\r\n\x1B%-12345X";

enum class Cut { kDamagedSpot, kFileEnd };

// Cuts a file at a byte once the job has sent its first block (its header):
// the replay is under way and reads the rest of the file after the cut.
struct CutWhileSending {
    std::string path;
    off_t at = 0;
    bool done = false;
    static void At(const char* name, void* context) {
        auto* cut = static_cast<CutWhileSending*>(context);
        if (cut->done || std::strcmp(name, "WritePrinter") != 0) return;
        cut->done = true;
        EXPECT_EQ(::truncate(cut->path.c_str(), cut->at), 0) << cut->path;
    }
};

// A page's placement as the driver writes it after the page head: PageOrigin
// (sint16 xy) and SetPageOrigin, PageAngle (sint16) and SetPageRotation.
const std::string kPlacementBlock("\xD3\x60\x00\x60\x00\xF8\x2A\x75\xC3\x00\x00\xF8\x29\x76", 14);

// Changes a stored page's origin operator (SetPageOrigin, after PageOrigin)
// once the job has sent its first block: the store still reads whole, but
// the page has no page origin left.  With blockAtEnd the record's last bytes
// become a placement block too, over the page's closing PageCopies and
// EndPage: the only block-looking bytes left are no placement of the page.
struct DamageOriginWhileSending {
    std::string path;
    DWORD from = 0, to = 0;  // the page's record, from past its page head
    bool blockAtEnd = false;
    bool done = false, damaged = false;
    static void At(const char* name, void* context) {
        auto* d = static_cast<DamageOriginWhileSending*>(context);
        if (d->done || std::strcmp(name, "WritePrinter") != 0) return;
        d->done = true;
        std::fstream f(d->path, std::ios::in | std::ios::out | std::ios::binary);
        std::string record(d->to - d->from, '\0');
        f.seekg(d->from);
        if (!f.read(record.data(), static_cast<std::streamsize>(record.size()))) return;
        const size_t at = record.find("\xF8\x2A\x75");
        if (at == std::string::npos || record.size() < at + 3 + kPlacementBlock.size()) return;
        f.seekp(d->from + at + 2);
        f.put('\x74');  // SetPageDefaultCTM in its place
        if (d->blockAtEnd) {
            f.seekp(d->to - kPlacementBlock.size());
            f.write(kPlacementBlock.data(), static_cast<std::streamsize>(kPlacementBlock.size()));
        }
        d->damaged = static_cast<bool>(f.flush());
    }
};

// A booklet of six pages on the long edge: pages 1 and 2 on the leading
// sheet, then sides (6, 3) and (5, 4).
void LongEdge(DEVMODEW& dm) { dm.dmDuplex = DMDUP_VERTICAL; }
void Booklet(RENDERPRIVDEVMODE& p) {
    p.bBookletPrint = 1;
    p.bBookletSubsets = 0;
    p.bDocumentStyle = RDM_STYLE_LONG_EDGE;
}
// A 2 x 2 poster of one-sided pages: four tiles, each a sheet, per page.
void OneSided(DEVMODEW& dm) { dm.dmDuplex = DMDUP_SIMPLEX; }
void Poster(RENDERPRIVDEVMODE& p) {
    p.bPosterPrint = 1;
    p.wPosterType = 0;
}

// Sides sent for a cut in the trailer: every side, and the job is printed.
constexpr int kWholeJob = 1 << 20;

class CutStore : public PrintFixture {
protected:
    DEVMODEW* Public() { return reinterpret_cast<DEVMODEW*>(devmode_.data()); }
    UIPRIVDEVMODE* Private() { return reinterpret_cast<UIPRIVDEVMODE*>(devmode_.data() + sizeof(DEVMODEW)); }
    PDEV* Pdev() { return reinterpret_cast<PDEV*>(winsim::Dc_Device(hdc_)->Pdev()); }

    // A new document on a new DC; overlay 1 merges the form named form, 2
    // records it.  render_ sets what no DEVMODE carries (booklet, poster).
    void Start(BYTE overlay = 0, const std::u16string& form = u"") {
        if (hdc_) DeleteDC(hdc_);
        hdc_ = CreateDCW(u"WINSPOOL", kQueue, nullptr, Public());
        ASSERT_NE(hdc_, nullptr);
        RENDERPRIVDEVMODE& p = Pdev()->rmMaster.dmPrivate;
        if (render_) render_(p);
        p.bOverlay = overlay;
        std::memset(p.szFormsFolder, 0, sizeof p.szFormsFolder);
        std::memcpy(p.szFormsFolder, form.c_str(), form.size() * sizeof(char16_t));
        DOCINFOW di{sizeof(DOCINFOW), u"Cut short", nullptr, nullptr, 0};
        job_ = StartDocW(hdc_, &di);
        ASSERT_GT(job_, 0);
    }
    // Draws pages; a page refused (the job has failed) ends the drawing.
    void Pages(int count, int mark = 20) {
        for (int i = 1; i <= count; ++i) {
            if (StartPage(hdc_) <= 0) return;
            PatBlt(hdc_, 100 * i, 100, mark + i, mark + i, BLACKNESS);
            if (EndPage(hdc_) <= 0) return;
        }
    }
    std::string JobBytes() const {
        std::string bytes;
        EXPECT_TRUE(winsim::Spooler_JobBytes(static_cast<DWORD>(job_), bytes));
        return bytes;
    }
    std::string JobStatus() const {
        for (const winsim::SpoolJob& j : winsim::Spooler_Jobs())
            if (j.id == static_cast<DWORD>(job_)) return j.status;
        return "(no such job)";
    }
    // The whole job, printed before the cut one: its bytes.
    std::string PrintWhole(int pages, BYTE overlay = 0, const std::u16string& form = u"") {
        Start(overlay, form);
        Pages(pages);
        EXPECT_GT(EndDoc(hdc_), 0);
        return JobBytes();
    }
    // Ends the document with the file of suffix cut at offset (host path of
    // the file for a cut of its end): EndDoc must fail with the read's error,
    // or succeed when whole (a trailer cut: the job does not need it back).
    void EndCut(Cut how, const std::u16string& suffix, const std::string& host, DWORD offset, bool whole = false) {
        CutWhileSending cut{host, static_cast<off_t>(offset)};
        if (how == Cut::kDamagedSpot) winsim::Files_InjectReadFailure(suffix, offset, ERROR_READ_FAULT);
        else winsim::PausePoint_SetHandler(&CutWhileSending::At, &cut);
        SetLastError(ERROR_SUCCESS);
        const int ended = EndDoc(hdc_);
        const DWORD error = GetLastError();
        winsim::Files_InjectReadFailure(u"", 0);
        winsim::PausePoint_SetHandler(nullptr, nullptr);
        if (whole) {
            EXPECT_GT(ended, 0) << "error " << error;
            return;
        }
        EXPECT_LE(ended, 0);
        EXPECT_EQ(error, static_cast<DWORD>(how == Cut::kDamagedSpot ? ERROR_READ_FAULT : ERROR_HANDLE_EOF));
    }
    // The job as the cut one must have sent it: the whole job's bytes up to
    // the end of its side-th side (its header alone for 0), then the end of
    // the session; nothing when the header itself could not be read (-1);
    // the whole job for kWholeJob.
    static std::string Expected(const std::string& whole, int sides) {
        if (sides < 0) return "";
        if (sides == kWholeJob) return whole;
        const pxl::Job job = pxl::Decode(reinterpret_cast<const uint8_t*>(whole.data()), whole.size());
        const std::vector<const pxl::Operator*> begins = job.OpsNamed("BeginPage"), ends = job.OpsNamed("EndPage");
        EXPECT_GE(ends.size(), static_cast<size_t>(sides));
        if (begins.empty() || ends.size() < static_cast<size_t>(sides)) return "?";
        const size_t upTo = sides ? ends[sides - 1]->offset + 1 : begins[0]->attrs[0].offset;
        return whole.substr(0, upTo) + kSessionEnd;
    }
    void ExpectSent(const std::string& expected, const char* status = "aborted") {
        EXPECT_EQ(JobStatus(), status);
        const std::string bytes = JobBytes();
        EXPECT_TRUE(bytes == expected) << "sent " << bytes.size() << " bytes, expected " << expected.size() << "\n"
                                       << pxl::Listing(pxl::Decode(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                                   bytes.size()));
    }
    void ExpectAborted(const std::string& expected) { ExpectSent(expected); }

    std::function<void(RENDERPRIVDEVMODE&)> render_;
};

// Where a record is cut: at its second byte, in its middle, or just past its
// page head, where a booklet half's placement is looked for.
enum class Spot { kSecondByte, kMiddle, kPastHead };

// Stored jobs cut short.  A cut in a side loses the whole sheet it lies on
// (on both sides, the sheet's other side too); the sides before it go out,
// then the end of the session.  A cut in the trailer loses nothing: the
// trailer holds no page, only the end the driver writes itself, and the job
// is printed whole.
//
// - Two collated copies of three long-edge pages: the first copy's three
//   sides and a blank back, then the second copy's three.
// - A booklet of six pages on the long edge.  Each half's placement is
//   looked for from just past the page head, before any of the side is sent.
// - A 2 x 2 poster of two one-sided pages.
TEST_F(CutStore, AStoreCutShortSendsWholeSheetsThenEndsTheSession) {
    struct Row {
        const char* where;
        LONG record;  // 0 the job header; the last one the trailer
        Spot spot;
        int sides;    // whole sides sent: -1 not even the header
        bool cutEnd;  // also cut as the file's end (after the header went out)
    };
    struct Layout {
        const char* name;
        int pages;
        std::function<void(DEVMODEW&)> settings;
        std::function<void(RENDERPRIVDEVMODE&)> render;
        size_t endPages;  // sides of the whole job
        std::vector<Row> rows;
    };
    const Layout layouts[] = {
        {"two collated copies, long edge", 3,
         [](DEVMODEW& dm) {
             dm.dmDuplex = DMDUP_VERTICAL;
             dm.dmCopies = 2;
             dm.dmCollate = DMCOLLATE_TRUE;
         },
         nullptr, 7,
         {
             {"the job header", 0, Spot::kSecondByte, -1, false},
             {"the first side", 1, Spot::kSecondByte, 0, true},
             {"the first sheet's back", 2, Spot::kMiddle, 0, true},
             {"the second sheet's front", 3, Spot::kMiddle, 2, true},
             {"the trailer", 4, Spot::kSecondByte, kWholeJob, true},
         }},
        {"a booklet, long edge", 6, LongEdge, Booklet, 4,
         {
             {"page 1, on the first side", 1, Spot::kPastHead, 0, true},
             {"page 4, on the fourth side", 4, Spot::kPastHead, 2, true},
             {"page 6, on the third side", 6, Spot::kPastHead, 2, true},
             {"page 6, in its middle", 6, Spot::kMiddle, 2, true},
             {"the trailer", 7, Spot::kSecondByte, kWholeJob, true},
         }},
        {"a 2 x 2 poster", 2, OneSided, Poster, 8,
         {
             {"page 1", 1, Spot::kPastHead, 0, true},
             {"page 2", 2, Spot::kPastHead, 4, true},
             {"page 2, in its middle", 2, Spot::kMiddle, 4, true},
             {"the trailer", 3, Spot::kSecondByte, kWholeJob, true},
         }},
    };
    const std::vector<BYTE> plain = devmode_;
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        devmode_ = plain;
        Public()->dmPaperSize = DMPAPER_LETTER;
        Public()->dmFields |= DM_PAPERSIZE | DM_DUPLEX | DM_COPIES | DM_COLLATE;
        layout.settings(*Public());
        render_ = layout.render;
        const std::string whole = PrintWhole(layout.pages);
        const pxl::Job decoded = pxl::Decode(reinterpret_cast<const uint8_t*>(whole.data()), whole.size());
        ASSERT_EQ(decoded.OpsNamed("EndPage").size(), layout.endPages) << pxl::Listing(decoded);
        for (const Row& row : layout.rows)
            for (Cut how : {Cut::kDamagedSpot, Cut::kFileEnd}) {
                if (how == Cut::kFileEnd && !row.cutEnd) continue;
                SCOPED_TRACE(std::string(row.where) + (how == Cut::kFileEnd ? ", file cut there" : ", damaged spot"));
                Start();
                Pages(layout.pages);
                const SPOOLSTATE& store = Pdev()->job.spool;
                ASSERT_EQ(store.cRecords, layout.pages + 1);
                const PAGERECORD& r = store.pRecords[row.record];
                const DWORD at = r.dwOffset + (row.spot == Spot::kMiddle     ? r.dwLength / 2
                                               : row.spot == Spot::kPastHead ? r.dwHeadLength + 8
                                                                             : 1);
                const std::string file = Host(store.szTempFile);
                const bool printed = row.sides == kWholeJob;
                EndCut(how, u".tmp", file, at, printed);
                ExpectSent(Expected(whole, row.sides), printed ? "printed" : "aborted");
                EXPECT_FALSE(std::filesystem::exists(file));
            }
    }
}

// A booklet, poster or scaled one-up page over a form whose origin operator
// was changed in the store (the store still reads whole) cannot be placed:
// the job fails as for a cut store, with ERROR_INVALID_DATA, and only the
// whole sheets before the page go out, then the end of the session.  So does
// one whose only placement block lies over its closing PageCopies and
// EndPage: the page's placement is looked for in its own bytes only.
TEST_F(CutStore, AStoredPageWithoutItsOriginFailsTheJobWithWholeSheetsOnly) {
    struct Row {
        LONG page;
        int sides;  // whole sides sent before it
    };
    struct Layout {
        const char* name;
        int pages;
        void (*settings)(DEVMODEW&);
        void (*render)(RENDERPRIVDEVMODE&);
        SHORT scale;  // percent, 0 for none
        const char16_t* form;  // merged under every page, or none
        std::vector<Row> rows;
    };
    const Layout layouts[] = {
        {"a booklet, long edge", 6, LongEdge, Booklet, 0, nullptr, {{1, 0}, {4, 2}, {6, 2}}},
        {"a 2 x 2 poster", 2, OneSided, Poster, 0, nullptr, {{1, 0}, {2, 4}}},
        {"one-up at 50% over a form", 2, OneSided, nullptr, 50, u"placed", {{1, 0}, {2, 1}}},
    };
    const std::vector<BYTE> plain = devmode_;
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        devmode_ = plain;
        Public()->dmPaperSize = DMPAPER_LETTER;
        Public()->dmFields |= DM_PAPERSIZE | DM_DUPLEX;
        layout.settings(*Public());
        render_ = layout.render;
        const BYTE overlay = layout.form ? 1 : 0;
        const std::u16string form = layout.form ? layout.form : u"";
        if (layout.form) PrintWhole(1, 2, form);
        if (layout.scale) {
            Public()->dmScale = layout.scale;
            Private()->ScalePercent = layout.scale;
            Public()->dmFields |= DM_SCALE;
        }
        const std::string whole = PrintWhole(layout.pages, overlay, form);
        for (const Row& row : layout.rows)
            for (bool blockAtEnd : {false, true}) {
                SCOPED_TRACE("page " + std::to_string(row.page) + (blockAtEnd ? ", a block over its end" : ""));
                Start(overlay, form);
                Pages(layout.pages);
                const SPOOLSTATE& store = Pdev()->job.spool;
                ASSERT_EQ(store.cRecords, layout.pages + 1);
                const PAGERECORD& r = store.pRecords[row.page];
                const std::string file = Host(store.szTempFile);
                DamageOriginWhileSending damage{file, r.dwOffset + r.dwHeadLength, r.dwOffset + r.dwLength, blockAtEnd};
                winsim::PausePoint_SetHandler(&DamageOriginWhileSending::At, &damage);
                SetLastError(ERROR_SUCCESS);
                const int ended = EndDoc(hdc_);
                const DWORD error = GetLastError();
                winsim::PausePoint_SetHandler(nullptr, nullptr);
                ASSERT_TRUE(damage.damaged) << "no origin operator found in the stored page";
                EXPECT_LE(ended, 0);
                EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_DATA));
                ExpectAborted(Expected(whole, row.sides));
                EXPECT_FALSE(std::filesystem::exists(file));
            }
    }
}

// A form merged under every page: on N-up sheets each cell takes it as the
// page is drawn, a one-up page printed at another scale takes it under the
// page as the stored page is replayed.  A form or stored page that cannot be
// read whole fails the job the same way, with no page of part of its form.
TEST_F(CutStore, AFormOrStoredPageCutShortFailsTheJobWithNoPartOfASide) {
    // One-sided: each side is a sheet of its own.
    Public()->dmPaperSize = DMPAPER_LETTER;
    Public()->dmDuplex = DMDUP_SIMPLEX;
    Public()->dmFields |= DM_PAPERSIZE | DM_DUPLEX;
    PrintWhole(1, 2, u"cut");
    WCHAR form[256];
    ASSERT_TRUE(Spool_FormPath(u"cut", form, 256));
    const std::string formFile = Host(std::u16string(form) + u".dfd");
    const std::string formBytes = ReadHostFile(formFile);
    ASSERT_GT(formBytes.size(), size_t{OVERLAY_STREAM_OFFSET});
    struct Case {
        const char* what;
        SHORT nup, scale;
        bool inForm;  // the form file, else the page store
        int sides;    // -1: nothing reaches the printer
    } cases[] = {
        {"N-up cells, the form", 2, 0, true, -1},
        {"a scaled page, the form", 1, 50, true, 0},
        {"a scaled page, the second stored page", 1, 50, false, 1},
    };
    for (const Case& c : cases)
        for (Cut how : {Cut::kDamagedSpot, Cut::kFileEnd}) {
            SCOPED_TRACE(std::string(c.what) + (how == Cut::kFileEnd ? ", file cut there" : ", damaged spot"));
            std::ofstream(formFile, std::ios::binary | std::ios::trunc) << formBytes;  // whole again
            Private()->MultipleUp = c.nup;
            Public()->dmScale = c.scale ? c.scale : 100;
            Private()->ScalePercent = c.scale ? c.scale : 100;
            Public()->dmFields |= DM_SCALE;
            const std::string whole = PrintWhole(2, 1, u"cut");
            ASSERT_NE(whole.find("\x1B%-12345X@PJL EOJ"), std::string::npos);
            Start(1, u"cut");
            const OVERLAYSTATE& ov = Pdev()->job.overlay;
            ASSERT_GT(ov.dwBodyLength, 2u);
            const DWORD inForm = ov.dwBodyStart + 1;
            if (c.nup > 1) {
                // The cells read the form as they are drawn.
                CutWhileSending cut{formFile, static_cast<off_t>(inForm)};
                if (how == Cut::kDamagedSpot) winsim::Files_InjectReadFailure(u".dfd", inForm, ERROR_READ_FAULT);
                else CutWhileSending::At("WritePrinter", &cut);
                Pages(2);
                EndCut(how, u".dfd", formFile, inForm);
                ExpectAborted("");
                continue;
            }
            Pages(2);
            const SPOOLSTATE& store = Pdev()->job.spool;
            ASSERT_EQ(store.cRecords, 3);
            // Past the second page's head: where its placement is looked for.
            const PAGERECORD& second = store.pRecords[2];
            const DWORD inPage = second.dwOffset + second.dwHeadLength + 8;
            if (c.inForm) EndCut(how, u".dfd", formFile, inForm);
            else EndCut(how, u".tmp", Host(store.szTempFile), inPage);
            ExpectAborted(Expected(whole, c.sides));
        }
}

// A form whose file cannot be read when the job opens it is no malformed
// form: the job does not print without it, but fails with the read's error.
// It opens, still over its form (as the driver tells a program), and nothing
// of it reaches the printer: its first page and its end fail.
TEST_F(CutStore, AFormThatCannotBeReadWhenTheJobOpensFailsTheJob) {
    Public()->dmPaperSize = DMPAPER_LETTER;
    Public()->dmDuplex = DMDUP_SIMPLEX;
    Public()->dmFields |= DM_PAPERSIZE | DM_DUPLEX;
    PrintWhole(1, 2, u"opened");
    Start(1, u"opened");
    const DWORD body = Pdev()->job.overlay.dwBodyStart, bodyEnd = body + Pdev()->job.overlay.dwBodyLength;
    ASSERT_GT(body, DWORD{OVERLAY_STREAM_OFFSET});
    EXPECT_GT(EndDoc(hdc_), 0);
    const struct {
        const char* where;
        DWORD at;
    } cases[] = {
        {"its magic", 1},
        {"its header", OVERLAY_HEADER_OFFSET + 1},
        {"the job header it holds", OVERLAY_STREAM_OFFSET + 1},
        {"its page body", body + 1},
        {"its end-page mark", bodyEnd + 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        winsim::Files_InjectReadFailure(u".dfd", c.at, ERROR_READ_FAULT);
        Start(1, u"opened");
        // What a program asks the driver after StartDoc.
        const winsim::GdiDevice* device = winsim::Dc_Device(hdc_);
        auto renderSettings = reinterpret_cast<PFN_QmRenderSettings>(
            GetProcAddress(device->Driver().Module(), QM_RENDER_SETTINGS_EXPORT));
        RENDERSETTINGS settings{};
        ASSERT_TRUE(renderSettings && renderSettings(device->Pdev(), &settings));
        EXPECT_TRUE(settings.overlayForm);
        SetLastError(ERROR_SUCCESS);
        EXPECT_LE(StartPage(hdc_), 0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_READ_FAULT));
        SetLastError(ERROR_SUCCESS);
        EXPECT_LE(EndDoc(hdc_), 0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_READ_FAULT));
        winsim::Files_InjectReadFailure(u"", 0);
        ExpectAborted("");
    }
}

}  // namespace
