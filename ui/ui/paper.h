// The built-in paper table and paper sizes in dots at 600 dpi.
#pragma once

#include "platform/win32.h"
#include "ui/ui/devmode.h"

// One row: code; portrait width, length and four margins; landscape width,
// length and four margins.
inline constexpr int kPaperCount = 29;
inline constexpr int kPaperRowWords = 13;
extern const WORD g_paperTable[kPaperCount][kPaperRowWords];

// Custom paper codes: 288..351 exist, 288..319 are taken by a merge.
inline constexpr int kCustomPaperFirst = 288;
inline constexpr int kCustomPaperLast = 351;
inline constexpr int kCustomPaperMergeLast = 319;
// Size of a custom paper that can't be found (A4), and every paper's margin.
inline constexpr WORD kCustomPaperDefaultWidth = 4960;
inline constexpr WORD kCustomPaperDefaultLength = 7015;
inline constexpr WORD kPaperMargin = 95;

// Output of Paper_GetSize, in dots at 600 dpi.
struct PaperSizeRecord {
    WORD width;
    WORD length;
    WORD margins[4];
};
static_assert(sizeof(PaperSizeRecord) == 12);

// Whether the code is one of the 29 built-in papers.
bool Paper_IsBuiltinCode(int code);
// Fills out for a built-in or custom code (custom codes through the custom
// paper store; A4 when none matches or no private part is given).  An unknown
// built-in code leaves out unchanged.  Always 0.
int Paper_GetSize(const UIPRIVDEVMODE* priv, int code, int flagIgnored, PaperSizeRecord* out);
