// Output of a job: every byte the graphics plug-in sends passes through here.
#pragma once

#include "platform/win32.h"

struct _PDEV;
typedef struct _PDEV PDEV;

// The output buffer and spool state of the PDEV's job area (cleared at every
// job open): the buffer, the routes, the temp page file and its records.
typedef struct _SPOOLSTATE {
    DWORD reserved;
} SPOOLSTATE;

// The overlay form state of the job area: the header copy kept while a form
// is recorded, and the parts placed by the overlay-part escapes.
typedef struct _OVERLAYSTATE {
    DWORD reserved;
} OVERLAYSTATE;

// Appends length bytes to the job's output; returns 0 when the job is
// aborted (the bytes are dropped), else 1.
BOOL Spool_Write(PDEV* pdev, const void* bytes, DWORD length);
