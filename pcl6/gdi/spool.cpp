// Output of a job.
#include "pcl6/gdi/spool.h"

// No output route is open in this build of the module: every write is
// dropped as for an aborted job.  The output buffer defines the real one.
__attribute__((weak)) BOOL Spool_Write(PDEV*, const void*, DWORD)
{
    return 0;
}
