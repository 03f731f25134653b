/*
 * Holds the 29 built-in papers as rows of dots at 600 dpi and answers size queries from them.
 * Codes below kCustomPaperFirst are looked up in the table. Higher codes go to the custom paper
 * store through a seam and fall back to an A4-sized default. Every paper, built-in or custom, gets
 * the same 95-dot margin on all four sides in both orientations.
 */
#include "ui/ui/paper.h"

#include "ui/ui/seams.h"

// One row holds the code, then the portrait width, length and four margins, then the landscape
// part with width and length swapped and the same margins. This gives the kPaperRowWords (13)
// words.
#define QM_PAPER(code, w, l) \
    { (code), (w), (l), 95, 95, 95, 95, (l), (w), 95, 95, 95, 95 }

const WORD g_paperTable[kPaperCount][kPaperRowWords] = {
    QM_PAPER(DMPAPER_LETTER, 5100, 6600),
    QM_PAPER(DMPAPER_A4, 4960, 7015),
    QM_PAPER(DMPAPER_LEGAL, 5100, 8400),
    QM_PAPER(DMPAPER_B5, 4299, 6071),
    QM_PAPER(DMPAPER_ENV_MONARCH, 2325, 4500),
    QM_PAPER(DMPAPER_ENV_DL, 2598, 5197),
    QM_PAPER(DMPAPER_ENV_C5, 3827, 5409),
    QM_PAPER(DMPAPER_ENV_10, 2475, 5700),
    QM_PAPER(DMPAPER_A5, 3496, 4960),
    QM_PAPER(DMPAPER_JAPANESE_POSTCARD, 2362, 3496),
    QM_PAPER(250, 4606, 6378),  // 195 x 270 mm
    QM_PAPER(245, 4370, 6141),  // 185 x 260 mm
    QM_PAPER(252, 3189, 4606),  // 135 x 195 mm
    QM_PAPER(246, 3071, 4370),  // 130 x 185 mm
    QM_PAPER(DMPAPER_A6, 2480, 3496),
    QM_PAPER(DMPAPER_ENV_B5, 4157, 5906),
    QM_PAPER(DMPAPER_EXECUTIVE, 4350, 6300),
    QM_PAPER(DMPAPER_FOLIO, 5100, 7800),
    QM_PAPER(243, 5102, 8102),  // 216 x 343 mm
    QM_PAPER(DMPAPER_STATEMENT, 3300, 5100),
    QM_PAPER(DMPAPER_ENV_C6, 2693, 3827),
    QM_PAPER(242, 2834, 5433),   // 120 x 230 mm
    QM_PAPER(241, 2953, 4157),   // 125 x 176 mm
    QM_PAPER(240, 4960, 28346),  // 210 x 1200 mm
    QM_PAPER(276, 2480, 5551),   // 105 x 235 mm
    QM_PAPER(277, 3496, 4724),   // 148 x 200 mm
    QM_PAPER(278, 2834, 5551),   // 120 x 235 mm
    QM_PAPER(279, 2834, 5551),   // 120 x 235 mm
    QM_PAPER(280, 2692, 3826),   // 114 x 162 mm
};
#undef QM_PAPER

// A linear scan over the first word of each row; a negative code can never match.
bool Paper_IsBuiltinCode(int code) {
    for (const auto& row : g_paperTable)
        if (row[0] == code) return true;
    return false;
}

// The third argument is ignored. A built-in code that no row matches leaves out untouched and
// still returns 0, so callers can't tell a miss from a hit.
int Paper_GetSize(const UIPRIVDEVMODE* priv, int code, int, PaperSizeRecord* out) {
    if (!out) return 0;
    if (code < kCustomPaperFirst) {
        for (const auto& row : g_paperTable) {
            if (row[0] != code) continue;
            out->width = row[1];
            out->length = row[2];
            for (int i = 0; i < 4; ++i) out->margins[i] = row[3 + i];
            break;
        }
        return 0;
    }
    // Custom codes are only looked up when a private part is given. Without one, or without a
    // matching store entry, the A4 dots are used.
    CustomPaperEntry entry{};
    if (priv && Seam_CustomPaperFindById(code, &entry)) {
        out->width = entry.wWidthDots;
        out->length = entry.wLengthDots;
    } else {
        out->width = kCustomPaperDefaultWidth;
        out->length = kCustomPaperDefaultLength;
    }
    // Custom papers always get kPaperMargin on every side.
    for (WORD& m : out->margins) m = kPaperMargin;
    return 0;
}
