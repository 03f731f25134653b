// The output buffer, its routes and the temp-file page store, seen through
// the spooler stand-in's job files.
#include <gtest/gtest.h>

#include <filesystem>

#include "pcl6/gdi/spool.h"
#include "spool_fixture.h"

namespace {

using Rm = RENDERDEVMODE;

// Three collated copies, the settings that send a job through the temp-file store (SPF_COLLATE |
// SPF_TEMPFILE).
void Collated(Rm& rm)
{
    rm.dmPublic.dmCopies = 3;
    rm.dmPublic.dmCollate = DMCOLLATE_TRUE;
}

// True if any name in the list starts with "var", the prefix the store's file gets.
bool HasVarqeFile(const std::vector<std::string>& names)
{
    for (const auto& n : names)
        if (n.rfind("var", 0) == 0) return true;
    return false;
}

class Spool : public SpoolJobTest {};

// The buffer holds 4096 bytes. From the table: 2000 buffered plus 3000 do not fit, so the 2000 go
// out and then the 3000 follow straight to the printer (5000 printed, 0 buffered). With 3000
// buffered plus 2000, the 3000 go out and the 2000 fill the emptied buffer. 1000 plus 3000 makes
// 4000, which still fits.
TEST_F(Spool, BufferThresholds)
{
    struct Case {
        const char* name;
        size_t before, length;        // bytes buffered first, then appended
        size_t printed, buffered;     // bytes at the printer and in the buffer after
    } cases[] = {
        {"4096 into an empty buffer stay", 0, 4096, 0, 4096},
        {"one byte more writes the 4096 out", 4096, 1, 4096, 1},
        {"100000 after 10 go out, buffer empty", 10, 100000, 100010, 0},
        {"3000 not fitting go out after the buffer", 2000, 3000, 5000, 0},
        {"2000 not fitting go into the emptied buffer", 3000, 2000, 3000, 2000},
        {"3000 fitting are buffered", 1000, 3000, 0, 4000},
        {"2000 fitting are buffered", 1000, 2000, 0, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PDEV* pdev = Open();
        // A plain job streams straight to the printer.
        ASSERT_EQ(pdev->job.spool.dwFlags, SPF_TO_PRINTER);
        Put(std::string(c.before, 'a'));
        Put(std::string(c.length, 'b'));
        std::string all = std::string(c.before, 'a') + std::string(c.length, 'b');
        EXPECT_EQ(PrinterBytes(), all.substr(0, c.printed));
        EXPECT_EQ(pdev->job.spool.cbBuffered, c.buffered);
        // Flush sends what is still buffered, so Finish returns every byte in order.
        Spool_Flush(pdev);
        EXPECT_EQ(Finish(), all);
    }
}

TEST_F(Spool, LargeBlocksGoOutInPiecesOfAtMost61440Bytes)
{
    // WritePrinter fails for a block that crosses the point: the job file
    // shows where the blocks end (10, 61440, 38560).
    struct Case {
        unsigned long long failAt;
        size_t printed;
    } cases[] = {{5, 0}, {20000, 10}, {61450, 61450}, {61451, 61450}, {100010, 100010}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failAt);
        winsim::Spooler_InjectWriteFailure(c.failAt, false);
        PDEV* pdev = Open();
        Put(std::string(10, 'a'));
        Put(std::string(100000, 'b'));
        EXPECT_EQ(PrinterBytes().size(), c.printed);
        // Any shortfall from the full 100010 bytes must have set JF_ABORTED.
        EXPECT_EQ((pdev->dwJobFlags & JF_ABORTED) != 0, c.printed < 100010);
        Finish();
    }
}

TEST_F(Spool, RoutesFollowTheSettings)
{
    struct Case {
        const char* name;
        Settings settings;
        DWORD flags;
    } cases[] = {
        {"plain job", {}, SPF_TO_PRINTER},
        {"uncollated copies",
         [](Rm& rm) {
             rm.dmPublic.dmCopies = 3;
             rm.dmPublic.dmCollate = DMCOLLATE_FALSE;
         },
         SPF_TO_PRINTER},
        {"collated copies", Collated, SPF_COLLATE | SPF_TEMPFILE},
        {"reverse order", [](Rm& rm) { rm.dmPrivate.bReversePages = 1; }, SPF_REVERSE | SPF_TEMPFILE},
        {"two-pass duplex", [](Rm& rm) { rm.dmPrivate.bDocumentStyle = RDM_STYLE_TWO_PASS_SHORT_EDGE; },
         SPF_TWO_PASS | SPF_TEMPFILE},
        {"short-edge duplex", [](Rm& rm) { rm.dmPrivate.bDocumentStyle = RDM_STYLE_SHORT_EDGE; }, SPF_TO_PRINTER},
        {"poster", [](Rm& rm) { rm.dmPrivate.bPosterPrint = 1; }, SPF_POSTER | SPF_TEMPFILE},
        {"booklet", [](Rm& rm) { rm.dmPrivate.bBookletPrint = 1; }, SPF_BOOKLET | SPF_TEMPFILE},
        {"form recording takes no collation",
         [](Rm& rm) {
             Collated(rm);
             rm.dmPrivate.bOverlay = 2;
         },
         SPF_OVERLAY_CREATE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PDEV* pdev = Open(c.settings);
        EXPECT_EQ(pdev->job.spool.dwFlags, c.flags);
        // Only routes with SPF_TEMPFILE open a temp file; uncollated copies and short-edge duplex
        // print directly.
        bool store = (c.flags & SPF_TEMPFILE) != 0;
        EXPECT_EQ(pdev->job.spool.hTempFile != nullptr, store);
        if (store) {
            EXPECT_TRUE(std::filesystem::exists(TempFileHost()));
        }
        Finish();
        // On every route, Finish must leave no store file behind.
        EXPECT_FALSE(HasVarqeFile(TempFiles()));
    }
}

TEST_F(Spool, DirectJobStreamsInOrderAndKeepsRecords)
{
    PDEV* pdev = Open();
    WriteHeader("HEAD");
    WriteSheet("S1");
    EXPECT_EQ(PrinterBytes(), "HEADS1E");  // each sheet goes out when it ends
    WriteSheet("S22");
    Put("TRAIL");
    const SPOOLSTATE& s = pdev->job.spool;
    // One record for the header and one per sheet. Each sheet's record covers its body and "E", so
    // "S22E" starts at 4 + 3 = 7 with length 4.
    ASSERT_EQ(s.cRecords, 3);
    EXPECT_EQ(Spool_JobHeaderLength(pdev), 4u);
    EXPECT_EQ(s.pRecords[1].dwOffset, 4u);
    EXPECT_EQ(s.pRecords[1].dwLength, 3u);
    EXPECT_EQ(s.pRecords[2].dwOffset, 7u);
    EXPECT_EQ(s.pRecords[2].dwLength, 4u);
    // A direct job creates no temp file.
    EXPECT_TRUE(TempFiles().empty());
    EXPECT_EQ(Finish(), "HEADS1ES22ETRAIL");
    EXPECT_TRUE(stored_);
}

TEST_F(Spool, CollatedCopiesAreReplayedFromTheStore)
{
    PDEV* pdev = Open(Collated);
    WriteHeader("HEAD");
    // The first two bytes of each sheet count as its head, kept as dwHeadLength in the sheet's
    // record.
    pdev->job.spool.cbPageHead = 2;
    WriteSheet("S1");
    WriteSheet("S22");
    Put("TRAIL");
    // Nothing reaches the printer before Finish replays the store, and the trailer is not in the
    // store file.
    EXPECT_EQ(PrinterBytes(), "");
    EXPECT_EQ(ReadHostFile(TempFileHost()), "HEADS1ES22E");
    const SPOOLSTATE& s = pdev->job.spool;
    ASSERT_EQ(s.cRecords, 3);
    const DWORD offsets[] = {0, 4, 7}, lengths[] = {4, 3, 4};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(s.pRecords[i].dwOffset, offsets[i]) << i;
        EXPECT_EQ(s.pRecords[i].dwLength, lengths[i]) << i;
    }
    EXPECT_EQ(s.pRecords[1].dwHeadLength, 2u);
    EXPECT_EQ(s.pRecords[1].nPaperCode, pdev->job.rmJob.dmPublic.dmPaperSize);
    EXPECT_EQ(s.pRecords[1].bOrientation, 1);
    // The header goes out once, the two sheets three times (once per copy), and "TRAIL" last.
    EXPECT_EQ(Finish(), "HEADS1ES22ES1ES22ES1ES22ETRAIL");
    EXPECT_TRUE(stored_);
    EXPECT_FALSE(HasVarqeFile(TempFiles()));
}

TEST_F(Spool, ReverseOrderReplaysLastToFirst)
{
    Open([](Rm& rm) {
        Collated(rm);
        rm.dmPrivate.bReversePages = 1;
    });
    WriteHeader("H");
    for (const char* sheet : {"1", "2", "3"}) WriteSheet(sheet);
    Put("T");
    // Each of the three copies sends the sheets as 3, 2, 1.
    EXPECT_EQ(Finish(), "H3E2E1E3E2E1E3E2E1ET");
}

TEST_F(Spool, RecordsGrowAndKeepTheFitToPaperCode)
{
    PDEV* pdev = Open([](Rm& rm) {
        rm.dmPrivate.bReversePages = 1;
        rm.dmPrivate.FtoPaper = 11;
    });
    // The record is expected to carry the margins 50 as left and 53 as bottom.
    pdev->geometry = {4960, 7016, 50, 51, 52, 53};
    WriteHeader("H");
    for (int i = 0; i < 9; ++i) WriteSheet(std::string(1, static_cast<char>('a' + i)));
    const SPOOLSTATE& s = pdev->job.spool;
    EXPECT_EQ(s.cRecords, 10);
    // The header plus nine sheets need ten records, so the array must have grown past the count.
    EXPECT_GE(s.cRecordCapacity, 11);
    // Each one-letter sheet with its "E" is 2 bytes after a 1-byte header, so the ninth sheet
    // starts at 1 + 8 * 2 = 17.
    EXPECT_EQ(s.pRecords[9].dwOffset, 1u + 8 * 2);
    // The record takes FtoPaper (11), not the devmode's paper size.
    EXPECT_EQ(s.pRecords[9].nPaperCode, 11);
    // The fit-to paper's size with the PDEV's margins.
    EXPECT_EQ(s.pRecords[9].geometry.width, pdev->job.placement.geometry.width);
    EXPECT_EQ(s.pRecords[9].geometry.left, 50);
    EXPECT_EQ(s.pRecords[9].geometry.bottom, 53);
    Put("T");
    // Reverse order without collation is a single pass from sheet i back to a.
    EXPECT_EQ(Finish(), "HiEhEgEfEeEdEcEbEaET");
}

TEST_F(Spool, StoredJobWithoutSheetsSendsNothingAndRemovesItsFile)
{
    Open(Collated);
    // The store's file exists from Open on, before any sheet is written.
    EXPECT_TRUE(HasVarqeFile(TempFiles()));
    EXPECT_EQ(Finish(), "");
    // The flush reports FALSE when there is nothing to replay.
    EXPECT_FALSE(stored_);
    EXPECT_FALSE(HasVarqeFile(TempFiles()));
}

TEST_F(Spool, NoByteReachesThePrinterAfterAFailedWrite)
{
    auto job = [this](const Settings& settings) {
        Open(settings);
        WriteHeader(std::string(100, 'H'));
        WriteSheet(std::string(3000, '1'));
        WriteSheet(std::string(5000, '2'));
        WriteSheet(std::string(70000, '3'));
        Put("TRAIL");
        return Finish();
    };
    for (const Settings& settings : {Settings(), Settings(Collated)}) {
        std::string whole = job(settings);
        ASSERT_GT(whole.size(), 78000u);
        // The whole job is 100 + 3001 + 5001 + 70001 + 5 = 78108 bytes. The fail points are the
        // first byte, inside the header (1), the header's end (100), inside sheet 2 (4096, in
        // 3101..8102), just inside sheet 3 (8105), deep in sheet 3, and the last byte.
        for (size_t at : {size_t(0), size_t(1), size_t(100), size_t(4096), size_t(8105), size_t(70000), whole.size() - 1}) {
            for (bool shortWrite : {true, false}) {
                SCOPED_TRACE(testing::Message() << "at " << at << (shortWrite ? " short" : " failed"));
                winsim::Spooler_InjectWriteFailure(at, shortWrite);
                std::string got = job(settings);
                // A short write lands exactly the bytes before the point. A failed write may land
                // fewer, but the test requires a prefix of the whole job either way.
                if (shortWrite) {
                    EXPECT_EQ(got.size(), at);
                }
                EXPECT_LE(got.size(), at);
                EXPECT_EQ(got, whole.substr(0, got.size()));
                EXPECT_TRUE(pdev_->dwJobFlags & JF_ABORTED);
                // Once aborted, Spool_Write takes nothing and returns 0.
                EXPECT_EQ(Spool_Write(pdev_.get(), "x", 1), 0);
                EXPECT_FALSE(HasVarqeFile(TempFiles()));
            }
        }
        // Cleared before the next settings, whose reference run at the top of the loop must not
        // fail.
        winsim::Spooler_ClearInjection();
    }
}

TEST_F(Spool, FailedStoreWriteAbortsTheJob)
{
    for (unsigned long long at : {0ull, 4000ull, 9000ull}) {
        SCOPED_TRACE(at);
        // The store's .tmp file fails at byte 0, inside the first 5000-byte sheet (4000), or
        // inside the second, which runs 5005..10006 (9000).
        winsim::Files_InjectWriteFailure(u".tmp", at);
        PDEV* pdev = Open(Collated);
        WriteHeader("HEAD");
        WriteSheet(std::string(5000, '1'));
        WriteSheet(std::string(5000, '2'));
        Put("TRAIL");
        EXPECT_TRUE(pdev->dwJobFlags & JF_ABORTED);
        EXPECT_EQ(Finish(), "");  // nothing of a broken store is replayed
        EXPECT_FALSE(HasVarqeFile(TempFiles()));
    }
}

TEST_F(Spool, TempFileIsNewAndNotShared)
{
    PDEV* pdev = Open(Collated);
    std::u16string name = pdev->job.spool.szTempFile;
    // The file name starts with "var" right after the last backslash.
    EXPECT_EQ(name.find(u"var"), name.rfind(u'\\') + 1);
    // Even with full sharing requested, the open must fail, because the store holds the file
    // without sharing.
    HANDLE other = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(other, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    // A second store in the same folder gets its own file.
    SPOOLSTATE first = pdev->job.spool;
    pdev->job.spool.hTempFile = nullptr;
    ASSERT_TRUE(Spool_CreateTempFile(pdev));
    EXPECT_NE(std::u16string(pdev->job.spool.szTempFile), name);
    Spool_CloseJobFiles(pdev);
    pdev->job.spool = first;
    Finish();
    EXPECT_FALSE(HasVarqeFile(TempFiles()));
}

TEST_F(Spool, WithoutATempFileTheJobPrintsDirectly)
{
    WCHAR saved[MAX_PATH] = {};
    GetEnvironmentVariableW(u"TEMP", saved, MAX_PATH);
    // TEMP points at a missing folder only while Open runs; passing nullptr when restoring removes
    // the variable if it was unset.
    SetEnvironmentVariableW(u"TEMP", u"C:\\NoSuchFolder");
    PDEV* pdev = Open(Collated);
    SetEnvironmentVariableW(u"TEMP", saved[0] ? saved : nullptr);
    // Without a store, collated copies fall back to the direct route and the sheet prints once.
    EXPECT_EQ(pdev->job.spool.dwFlags, SPF_TO_PRINTER);
    WriteHeader("H");
    WriteSheet("1");
    Put("T");
    EXPECT_EQ(Finish(), "H1ET");
}

TEST_F(Spool, PrintfIsBoundedAndDirectWritesSkipTheBuffer)
{
    PDEV* pdev = Open();
    Spool_Printf(pdev, "%s-%d", std::string(2000, 'x').c_str(), 5);
    // The 2000-character result is cut to 1023 bytes.
    EXPECT_EQ(pdev->job.spool.cbBuffered, 1023);
    // Direct writes bypass the buffer, so only "DIRECT" reaches the printer while the 1023 bytes
    // stay buffered. The discard then drops them before Finish.
    EXPECT_TRUE(Spool_WritePrinterDirect(pdev, nullptr, 0));
    EXPECT_TRUE(Spool_WritePrinterDirect(pdev, "DIRECT", 6));
    EXPECT_EQ(PrinterBytes(), "DIRECT");
    // A job without a store has no stored range to copy.
    EXPECT_FALSE(Spool_CopyStoredRange(pdev, nullptr, 0, 10));
    Spool_DiscardBuffer(pdev);
    EXPECT_EQ(Finish(), "DIRECT");
}

TEST_F(Spool, OutputOfAPageNotBegunBeginsItFirst)
{
    PDEV* pdev = Open();
    // Session and page are started but not begun, so the first output must begin the page and
    // record the text checked next.
    pdev->dwJobFlags |= JF_SESSION_STARTED | JF_PAGE_STARTED;
    Put("x");
    EXPECT_TRUE(pdev->dwJobFlags & JF_PAGE_BEGUN);
    EXPECT_STREQ(pdev->job.szErrorText, "File:spool Line:3824\n");
    Finish();
}

TEST_F(Spool, FormRecordedWithoutTheStoreTakesTheFrameAndTheFirstSheet)
{
    // The route as the form recorder sets it up: the form file open, no store.
    auto record = [this](unsigned long long failAt) {
        PDEV* pdev = Open([](Rm& rm) { rm.dmPrivate.bOverlay = 2; });
        SPOOLSTATE& s = pdev->job.spool;
        EXPECT_EQ(s.dwFlags, SPF_OVERLAY_CREATE);
        if (failAt) winsim::Files_InjectWriteFailure(u".dfd", failAt);
        // The test opens the form file itself and adds the direct and file flags, as the form
        // recorder would.
        s.hOverlayOut = CreateFileW(u"C:\\form.dfd", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        s.dwFlags |= SPF_OVERLAY_DIRECT | SPF_OVERLAY_FILE;
        WriteHeader("HEAD");
        WriteSheet("S1");
        WriteSheet("S2");
        Put("TRAIL");
        EXPECT_EQ(Finish(), "");  // a recorded form prints nothing
        return ReadHostFile(Host(u"C:\\form.dfd"));
    };
    EXPECT_EQ(record(0), "HEADS1ETRAIL");
    // Failing at byte 6 of the form file keeps "HEADS1", its first 6 bytes, and drops the rest.
    EXPECT_EQ(record(6), "HEADS1");  // nothing follows a failed write
    EXPECT_TRUE(pdev_->dwJobFlags & JF_ABORTED);
}

TEST_F(Spool, FormFolderIsMadeLevelByLevel)
{
    // With 1, missing folders are created; with 0, the path is only checked, which fails until
    // letter.dfd exists.
    EXPECT_TRUE(Spool_CheckFormPath(u"C:\\Forms\\A\\B\\letter", 1));
    EXPECT_TRUE(std::filesystem::is_directory(Host(u"C:\\Forms\\A\\B")));
    EXPECT_FALSE(Spool_CheckFormPath(u"C:\\Forms\\A\\B\\letter", 0));
    HANDLE h = CreateFileW(u"C:\\Forms\\A\\B\\letter.dfd", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_TRUE(Spool_CheckFormPath(u"C:\\Forms\\A\\B\\letter", 0));
    // A path on a drive that does not exist cannot be created.
    EXPECT_FALSE(Spool_CheckFormPath(u"Q:\\NoDrive\\form", 1));
}

}  // namespace
