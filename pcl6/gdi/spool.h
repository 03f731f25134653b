// Output of a job: every byte the graphics plug-in sends passes through here.
#pragma once

#include "platform/win32.h"

struct _PDEV;
typedef struct _PDEV PDEV;

// Appends length bytes to the job's output; returns 0 when the job is
// aborted (the bytes are dropped), else 1.
BOOL Spool_Write(PDEV* pdev, const void* bytes, DWORD length);
