// Text state of the PCL XL stream, raster output and glyph download.
#pragma once

#include "platform/win32.h"

struct _PDEV;
typedef struct _PDEV PDEV;

// The text-state cache of the PDEV's job area: what was last sent, reset at
// every page start so that the next setter writes.
typedef struct _TXSTATE {
    DWORD reserved;
} TXSTATE;
