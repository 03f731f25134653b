// The font cache: TrueType fonts downloaded to the printer during a job.
#pragma once

#include "platform/win32.h"

struct _PDEV;
typedef struct _PDEV PDEV;

// The font cache of the PDEV's job area (cleared at every job open).
typedef struct _FONTCACHE {
    DWORD reserved;
} FONTCACHE;
