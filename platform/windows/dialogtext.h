// The dialog font of the stand-in's screen: the proportional face and size
// that stand in for "MS Shell Dlg" at 8 points on a 96-dpi screen (an em of
// 11 pixels), read through FreeType.  Characters the face lacks come from
// fallback faces (accents, Arabic, and CJK where a face is installed);
// right-to-left runs are ordered by the Unicode bidirectional algorithm
// (FriBidi) and shaped (HarfBuzz), so that Arabic letters join.  Window
// pictures draw their texts with it, the dialog base units are computed from
// it as Windows computes them, and tests measure template texts with it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "../base/wintypes.h"

namespace winsim {

struct DialogTextMetrics {
    int ascent = 0;        // pixels above the baseline (tmAscent)
    int descent = 0;       // pixels below it (tmDescent)
    int height = 0;        // ascent + descent (tmHeight)
    int averageWidth = 0;  // the dialog base unit across: (width of "a".."z" "A".."Z" / 26 + 1) / 2
};

// The face's metrics; all 0 when no face file could be read.
WINAPI_EXPORT const DialogTextMetrics& DialogText_Metrics();

// The text as a control shows it: "&" marks the next character as the
// mnemonic and is not shown, "&&" shows one "&".
WINAPI_EXPORT std::u16string DialogText_WithoutPrefix(const std::u16string& text);

// The width in pixels of one line of text, shaped as it is drawn.
WINAPI_EXPORT int DialogText_Width(const std::u16string& text);

// Draws one line with its left edge at x and its top at top: plot receives
// each covered pixel and its coverage (1..255).  rtl asks for a right-to-left
// paragraph (the reading order of a right-to-left control); runs of the other
// direction keep theirs.
// Where characters first..last-1 of the line land when it is drawn with its
// left edge at 0: pixel spans [left, right) from left to right (a range that
// right-to-left reordering splits gives more than one).
WINAPI_EXPORT std::vector<std::pair<int, int>> DialogText_Spans(const std::u16string& text, bool rtl, size_t first,
                                                                size_t last);

// A static control's lines: line breaks start new lines, and with wrap a line
// breaks between words where the next word would pass the width, as DrawText
// does with DT_WORDBREAK (a word wider than the width keeps a line of its own).
WINAPI_EXPORT std::vector<std::u16string> DialogText_Lines(const std::u16string& text, LONG width, bool wrap);

typedef void (*DialogTextPlot)(void* context, int x, int y, int coverage);
WINAPI_EXPORT void DialogText_Draw(const std::u16string& text, int x, int top, bool rtl, DialogTextPlot plot,
                                   void* context);

}  // namespace winsim
