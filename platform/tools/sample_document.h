// The built-in sample document that qm-print draws on a printer DC.
#pragma once

#include "win32.h"

// Draws every page of the sample document between StartPage and EndPage.
// Returns the number of pages drawn, or -1 when a page could not be started
// or ended.
int DrawSampleDocument(HDC hdc);
