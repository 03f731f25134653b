/*
 * Runs a job through the spool layer the way job control would, then reads back what the spooler
 * received. Open builds a fresh PDEV from the queue's devmode, starts a spooler job and has job
 * control open it, which sets the routes. Put, WriteHeader and WriteSheet send text through the
 * output buffer with the record calls in job-control order. Finish flushes the store, ends the
 * spooler job and returns its bytes. TearDown closes whatever a test left open and clears both
 * write-failure injections, so none carries into the next test.
 */
#include "spool_fixture.h"

#include "pcl6/gdi/pclxl.h"

#include <filesystem>

void SpoolJobTest::SetUp()
{
    MachineTest::SetUp();
    InstallDriver();
}

void SpoolJobTest::TearDown()
{
    // The job's files are closed even when a test stopped before Finish; printer_ is still set in
    // that case, so the spooler job is ended here as well.
    if (pdev_) Spool_CloseJobFiles(pdev_.get());
    if (printer_) {
        EndDocPrinter(printer_);
        ClosePrinter(printer_);
    }
    winsim::Spooler_ClearInjection();
    winsim::Files_InjectWriteFailure(u"", 0);
    MachineTest::TearDown();
}

PDEV* SpoolJobTest::Open(const Settings& settings, const char16_t* docName)
{
    pdev_ = std::make_unique<PDEV>();
    PDEV* pdev = pdev_.get();
    Devmod2_InitDevMode(&pdev->rmMaster, kQueue);
    if (settings) settings(pdev->rmMaster);
    // Orientation is 2 for landscape and 1 otherwise; the record test expects 1 for the default
    // devmode.
    pdev->orientation = pdev->rmMaster.dmPublic.dmOrientation == DMORIENT_LANDSCAPE ? 2 : 1;
    EXPECT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kQueue), &printer_, nullptr));
    DOC_INFO_1W doc = {const_cast<LPWSTR>(docName), nullptr, const_cast<LPWSTR>(u"RAW")};
    // A zero id means StartDocPrinterW failed; PrinterBytes later reads the job's bytes by this
    // id.
    jobId_ = StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&doc));
    EXPECT_NE(jobId_, 0u);
    pdev->hPrinter = printer_;
    // Job control opens the job: job settings, job geometry, routes.
    EXPECT_EQ(JobCtrl_OpenJob(pdev, docName, printer_, JOBCTRL_OPEN_NEW), reinterpret_cast<LONG_PTR>(printer_));
    return pdev;
}

std::string SpoolJobTest::Finish()
{
    // The flush comes first because stored routes only reach the printer when the store is
    // replayed; stored_ keeps the result, which is FALSE for a stored job without sheets.
    stored_ = Spool_FlushStore(pdev_.get());
    EndDocPrinter(printer_);
    ClosePrinter(printer_);
    // Cleared so TearDown does not end or close the job a second time.
    printer_ = nullptr;
    return PrinterBytes();
}

std::string SpoolJobTest::PrinterBytes() const
{
    std::string bytes;
    winsim::Spooler_JobBytes(jobId_, bytes);
    return bytes;
}

void SpoolJobTest::Put(const std::string& text) const
{
    Spool_Write(pdev_.get(), text.data(), static_cast<DWORD>(text.size()));
}

void SpoolJobTest::WriteHeader(const std::string& text) const
{
    Put(text);
    // Marks the end of the job header; on replay the header goes out once, before the sheets.
    Spool_EndJobHeader(pdev_.get());
    pdev_->dwJobFlags |= JF_SESSION_STARTED;
}

void SpoolJobTest::PlaceSheet() const
{
    JOBPLACEMENT& pl = pdev_->job.placement;
    pl.geometry = pdev_->geometry;
    pl.bRotate = Pclxl_NeedsRotate180(pdev_.get());
}

void SpoolJobTest::WriteSheet(const std::string& text) const
{
    PlaceSheet();
    // Each sheet ends in two steps: 0 after the body, 1 after the trailing "E". The record covers
    // both, so after a 4-byte header "S1" plus "E" gives offset 4 and length 3.
    Spool_CountPageBegin(pdev_.get());
    Put(text);
    Spool_EndPageRecord(pdev_.get(), 0);
    Put("E");
    Spool_EndPageRecord(pdev_.get(), 1);
}

std::vector<std::string> SpoolJobTest::TempFiles() const
{
    WCHAR folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    std::vector<std::string> names;
    std::error_code ec;
    // With an error code, a missing folder gives an empty list instead of an exception.
    for (const auto& e : std::filesystem::directory_iterator(Host(folder), ec))
        names.push_back(e.path().filename().string());
    return names;
}

std::string SpoolJobTest::TempFileHost() const
{
    // Empty when the job has no temp file name.
    return pdev_->job.spool.szTempFile[0] ? Host(pdev_->job.spool.szTempFile) : std::string();
}
