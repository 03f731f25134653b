// The built-in sample document that qm-print draws on a printer DC.
#pragma once

#include <string>
#include <vector>

#include "win32.h"

// Draws every page of the sample document between StartPage and EndPage: a
// first page naming the job's settings (one line each), then text, line art
// and pictures.  Returns the number of pages drawn, or -1 when a page could
// not be started, ended or drawn.
int DrawSampleDocument(HDC hdc, const std::vector<std::u16string>& settings);
