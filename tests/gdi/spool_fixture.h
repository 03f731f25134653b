// A PDEV with an open job on the installed queue: the output buffer writes to
// the spooler stand-in, whose job file the tests read back.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "support/machine_fixture.h"
#include "pcl6/gdi/pdev.h"

class SpoolJobTest : public MachineTest {
protected:
    using Settings = std::function<void(RENDERDEVMODE&)>;

    void SetUp() override;
    void TearDown() override;

    // Opens a job on a fresh PDEV: the queue's defaults changed by settings,
    // the spooler job started, the routes opened.
    PDEV* Open(const Settings& settings = {}, const char16_t* docName = u"Report");
    // Ends the store (Spool_FlushStore), closes the spooler job and returns
    // its bytes.
    std::string Finish();
    // The bytes the printer has received so far.
    std::string PrinterBytes() const;
    // Writes text through the output buffer.
    void Put(const std::string& text) const;
    // Header, sheets ending with "E" (EndPage stand-in) and the trailer, with
    // the record calls job control makes.
    void WriteHeader(const std::string& text) const;
    void WriteSheet(const std::string& text) const;
    // What job control sets at each sheet start: the sheet's geometry and its
    // 180-degree turn.
    void PlaceSheet() const;
    // Files in the machine's temp folder (names).
    std::vector<std::string> TempFiles() const;
    // Host path of the open temp page file.
    std::string TempFileHost() const;

    std::unique_ptr<PDEV> pdev_;
    HANDLE printer_ = nullptr;
    DWORD jobId_ = 0;
    BOOL stored_ = FALSE;  // Spool_FlushStore's result
};
