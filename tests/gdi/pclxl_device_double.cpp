/*
 * Backs the encoder tests with one process-wide PDEV and a capture route registered as a handle.
 * ResetDevice zeroes the double and the PDEV, then points the PDEV's temp-file spool at that
 * route. CapturedBytes calls Spool_Flush, which sends the buffered bytes to the route and so into
 * g_device.out.
 */
#include "pclxl_device_double.h"

#include "pcl6/gdi/pdev.h"

DeviceDouble g_device;

namespace {

// A route target: what the output buffer writes to it is kept in g_device.
struct CaptureRoute : winsim::HandleObject {
    const char* Kind() const override { return "test-capture"; }
    BOOL Write(LPCVOID bytes, DWORD length, LPDWORD done) override
    {
        const BYTE* p = static_cast<const BYTE*>(bytes);
        g_device.out.insert(g_device.out.end(), p, p + length);
        if (done) *done = length;
        return TRUE;
    }
};

HANDLE CaptureHandle()
{
    // Registered on the first call and reused after that, so every ResetDevice aims the spool at
    // the same handle.
    static HANDLE handle = winsim::Handle_Register(new CaptureRoute);
    return handle;
}

}  // namespace

PDEV* TestPdev()
{
    static PDEV* pdev = new PDEV();
    return pdev;
}

void ResetDevice()
{
    g_device = DeviceDouble();
    PDEV* pdev = TestPdev();
    *pdev = PDEV();
    pdev->job.spool.cbBuffer = SPOOL_BUFFER_SIZE;
    pdev->job.spool.dwFlags = SPF_TEMPFILE;
    pdev->job.spool.hTempFile = CaptureHandle();
    // Unit terms, so a page-scale writer adds no scaling until a test sets its own terms.
    SetScaleTerms(1, 1, 1, 1);
}

const Bytes& CapturedBytes()
{
    Spool_Flush(TestPdev());
    return g_device.out;
}

void SetScaleTerms(double k, double ax, double ay, double s)
{
    JOBPLACEMENT& pl = TestPdev()->job.placement;
    pl.dBookletScale = k;
    pl.kx = ax;
    pl.ky = ay;
    pl.dCellScale = s;
}

void Pclxl_LogText(PDEV*, const BYTE* bytes, DWORD length) { g_device.textLog.append(bytes, bytes + length); }
