/*
 * Prepares a PDEV from the linked-in plug-in as if job control had opened a job and its first
 * page, and routes the spool's temp-file handle to a capture object so the bytes the drawing hooks
 * spool land in `captured`. SetUp builds on EnableTest::SetUp, points the spool at the capture
 * handle and the file-scope g_capture pointer at `captured`, then resets the page state. TearDown
 * undoes these steps in reverse before the base tears down. Take flushes the spool and moves the
 * captured bytes out, and Decode and Listing read them as PCL XL. MakePath turns figures in device
 * pixels into an engine path in fixed point.
 */
#include "draw_fixture.h"

#include "pcl6/gdi/gx.h"
#include "pcl6/gdi/nt/paths.h"
#include "pcl6/gdi/spool.h"

namespace {

// Shared by CaptureRoute::Write and the fixture: Write appends only while SetUp has pointed it at
// a live `captured`, and TearDown clears it before closing the handle, so a late write is dropped.
Bytes* g_capture = nullptr;

struct CaptureRoute : winsim::HandleObject {
    const char* Kind() const override { return "test-capture"; }
    // Accepts every write in full: all bytes are appended and the whole length is reported done,
    // so the spool never sees a short or failed write.
    BOOL Write(LPCVOID bytes, DWORD length, LPDWORD done) override {
        const BYTE* p = static_cast<const BYTE*>(bytes);
        if (g_capture) g_capture->insert(g_capture->end(), p, p + length);
        if (done) *done = length;
        return TRUE;
    }
};


}  // namespace

void DrawTest::SetUp() {
    EnableTest::SetUp();
    // A fatal failure in the base set-up leaves no printer or UI module, so nothing is enabled.
    if (HasFatalFailure()) return;
    DHPDEV p = EnableLinkedPdev();
    ASSERT_NE(p, nullptr);
    pdev = PdevOf(p);
    // A job and a page open, as job control leaves them.
    pdev->hJob = pdev->hJobCopy = printer_;
    pdev->dwJobFlags |= JF_JOB_OPEN | JF_IN_PAGE;
    pdev->job.rmJob = pdev->rmMaster;
    pdev->job.counters.nPage = 1;
    pdev->job.spool.cbBuffer = SPOOL_BUFFER_SIZE;
    pdev->job.spool.dwFlags = SPF_TEMPFILE;
    // The capture is a handle of this test's own, closed when it ends.
    capture_ = winsim::Handle_Register(new CaptureRoute);
    pdev->job.spool.hTempFile = capture_;
    g_capture = &captured;
    Gx_ResetPageState(pdev);
    surface.dhpdev = reinterpret_cast<DHPDEV>(pdev);
    surface.iType = STYPE_DEVICE;
    // The surface spans the printable area; for instance, a 5100-dot width less two 96-dot margins
    // gives 4908.
    surface.sizlBitmap = SIZEL{pdev->geometry.width - pdev->geometry.left - pdev->geometry.right,
                               pdev->geometry.height - pdev->geometry.top - pdev->geometry.bottom};
}

void DrawTest::TearDown() {
    if (pdev) {
        Paths_FreeDash(pdev);
        // Detached first: the capture handle belongs to this fixture and is closed below, not
        // through the PDEV.
        pdev->job.spool.hTempFile = nullptr;
        DrvDisablePDEV(reinterpret_cast<DHPDEV>(pdev));
    }
    g_capture = nullptr;
    if (capture_) CloseHandle(capture_);
    capture_ = nullptr;
    // Every path a test built with MakePath must have been deleted by now.
    EXPECT_EQ(winsim::Engine_LivePaths(), 0u);
    EnableTest::TearDown();
}

void DrawTest::Job(short dmColor, BYTE resolutionIndex) {
    pdev->job.rmJob.dmPublic.dmColor = dmColor;
    // The colour mode goes into both the job copy and the master DEVMODE; the resolution index
    // goes only into the job's.
    pdev->rmMaster.dmPublic.dmColor = dmColor;
    pdev->job.rmJob.dmPrivate.bResolutionIndex = resolutionIndex;
    Gx_ResetPageState(pdev);
}

void DrawTest::NextPage() {
    ++pdev->job.counters.nPage;
    Gx_ResetPageState(pdev);
}

Bytes DrawTest::Take() {
    // Flushing first pushes buffered spool bytes through CaptureRoute into `captured`; the swap
    // then leaves `captured` empty for the next Take.
    Spool_Flush(pdev);
    Bytes out;
    out.swap(captured);
    return out;
}

pxl::Job DrawTest::Decode() {
    pxl::Job job = pxl::DecodeFragment(Take());
    EXPECT_TRUE(job.Ok()) << job.ErrorText() << pxl::Listing(job);
    return job;
}

std::string DrawTest::Listing() { return pxl::Listing(Decode()); }

PATHOBJ* MakePath(const std::vector<Fig>& figures) {
    PATHOBJ* ppo = EngCreatePath();
    for (const Fig& f : figures) {
        // An empty figure adds nothing, not even a MoveTo.
        if (f.points.empty()) continue;
        // Multiplying by 16 turns whole pixels into POINTFIX's 28.4 fixed point: pixel (3, 5)
        // becomes (48, 80).
        PATHOBJ_bMoveTo(ppo, POINTFIX{f.points[0].x * 16, f.points[0].y * 16});
        std::vector<POINTFIX> rest;
        for (size_t i = 1; i < f.points.size(); ++i) rest.push_back(POINTFIX{f.points[i].x * 16, f.points[i].y * 16});
        // A one-point figure stays a bare MoveTo, closed only if asked.
        if (!rest.empty()) {
            if (f.bezier) PATHOBJ_bPolyBezierTo(ppo, rest.data(), static_cast<ULONG>(rest.size()));
            else PATHOBJ_bPolyLineTo(ppo, rest.data(), static_cast<ULONG>(rest.size()));
        }
        if (f.closed) PATHOBJ_bCloseFigure(ppo);
    }
    return ppo;
}

std::vector<std::string> OpNames(const pxl::Job& job) {
    std::vector<std::string> names;
    for (const auto& op : job.ops) names.push_back(op.name);
    return names;
}
