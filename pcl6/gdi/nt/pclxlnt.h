// The PCL XL clip of the drawing hooks.
#pragma once

#include "platform/win32.h"

struct _PDEV;
typedef struct _PDEV PDEV;

// Makes the printer's clip that of pco for drawing target (none: unknown):
// rect (none: the printable page) without a clip object, the page for a
// trivial clip or a clip rectangle that holds the target, the rectangle, or
// the clip object's path (not rewritten while the same clip object is
// current).
void TextOut_SetClip(PDEV* pdev, CLIPOBJ* pco, const RECTL* rect, const RECTL* target);
