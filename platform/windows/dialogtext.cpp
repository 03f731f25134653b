// The dialog font of the stand-in's screen (see dialogtext.h).
#include "dialogtext.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fribidi.h>
#include <hb-ft.h>
#include <hb.h>

namespace winsim {
namespace {

// "MS Shell Dlg" 8 pt at 96 dpi: lfHeight -11, an em of 11 pixels.  Liberation
// Sans has Arial's widths, the face Windows' dialog font is closest to.
constexpr int kEmPixels = 11;
const char* const kMainFace = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
// Faces for the characters the main face lacks, tried in this order: DejaVu
// Sans (accents, Greek, Cyrillic, Hebrew, Arabic), then the CJK faces of
// Debian's packages when one is installed.
const char* const kFallbackFaces[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
    "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc",
    "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf",
    "/usr/share/fonts/truetype/arphic/uming.ttc",
};

struct Face {
    FT_Face ft = nullptr;
    hb_font_t* hb = nullptr;
};

struct Faces {
    FT_Library library = nullptr;
    std::vector<Face> faces;  // the main face first, when it could be read
    DialogTextMetrics metrics;

    Faces() {
        if (FT_Init_FreeType(&library) != 0) return;
        Add(kMainFace);
        for (const char* path : kFallbackFaces) Add(path);
        if (faces.empty()) return;
        const FT_Size_Metrics& m = faces.front().ft->size->metrics;
        metrics.ascent = static_cast<int>((m.ascender + 63) >> 6);
        metrics.descent = static_cast<int>((-m.descender + 63) >> 6);
        metrics.height = metrics.ascent + metrics.descent;
    }
    void Add(const char* path) {
        FT_Face f = nullptr;
        if (FT_New_Face(library, path, 0, &f) != 0) return;
        if (FT_Set_Pixel_Sizes(f, 0, kEmPixels) != 0) {
            FT_Done_Face(f);
            return;
        }
        hb_font_t* font = hb_ft_font_create_referenced(f);
        hb_ft_font_set_load_flags(font, FT_LOAD_DEFAULT);
        faces.push_back({f, font});
    }
    // The first face that has the character (the main face when none has).
    size_t FaceFor(char32_t c) const {
        for (size_t i = 0; i < faces.size(); ++i)
            if (FT_Get_Char_Index(faces[i].ft, c) != 0) return i;
        return 0;
    }
};

std::recursive_mutex g_mutex;

Faces& TheFaces() {
    static Faces* faces = new Faces();  // kept to the end of the process
    return *faces;
}

std::u32string CodePoints(const std::u16string& s) {
    std::u32string out;
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        out.push_back(c);
    }
    return out;
}

struct Glyph {
    size_t face;
    unsigned id;
    int x;  // pen position from the line's left edge, pixels
    unsigned cluster;  // the code point it starts from
    int pen, advance;  // where its advance begins, and the advance
};

// The line's glyphs in display order with their pen positions; the width.
int Layout(const std::u16string& text, bool rtl, std::vector<Glyph>* glyphs) {
    Faces& faces = TheFaces();
    if (faces.faces.empty()) return 0;
    std::u32string cps = CodePoints(text);
    // Tabs and line breaks are not drawn in a single line.
    for (char32_t& c : cps)
        if (c < 0x20) c = u' ';
    const int n = static_cast<int>(cps.size());
    if (n == 0) return 0;
    std::vector<FriBidiCharType> types(static_cast<size_t>(n));
    std::vector<FriBidiBracketType> brackets(static_cast<size_t>(n));
    std::vector<FriBidiLevel> levels(static_cast<size_t>(n));
    std::vector<FriBidiChar> chars(cps.begin(), cps.end());
    fribidi_get_bidi_types(chars.data(), n, types.data());
    fribidi_get_bracket_types(chars.data(), n, types.data(), brackets.data());
    FriBidiParType base = rtl ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
    if (!fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &base, levels.data()))
        std::fill(levels.begin(), levels.end(), static_cast<FriBidiLevel>(rtl ? 1 : 0));

    // Runs of one level and one face, in logical order.
    struct Run {
        int start, length, level;
        size_t face;
    };
    std::vector<Run> runs;
    for (int i = 0; i < n; ++i) {
        size_t face = faces.FaceFor(cps[static_cast<size_t>(i)]);
        // Spaces and marks stay in the run they are in, so that words join.
        const bool neutral = cps[static_cast<size_t>(i)] == u' ' ||
                             (FRIBIDI_IS_EXPLICIT_OR_BN(types[static_cast<size_t>(i)]) != 0);
        if (!runs.empty() && runs.back().level == levels[static_cast<size_t>(i)] &&
            (runs.back().face == face || (neutral && FT_Get_Char_Index(faces.faces[runs.back().face].ft,
                                                                       cps[static_cast<size_t>(i)]) != 0))) {
            ++runs.back().length;
            continue;
        }
        runs.push_back({i, 1, levels[static_cast<size_t>(i)], face});
    }
    // Display order of the runs: from the highest level down to the lowest
    // odd one, every stretch at that level or above is reversed.
    std::vector<size_t> order(runs.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    int highest = 0, lowestOdd = 255;
    for (const Run& r : runs) {
        highest = std::max(highest, r.level);
        if (r.level % 2) lowestOdd = std::min(lowestOdd, r.level);
    }
    for (int level = highest; level >= lowestOdd && level > 0; --level) {
        for (size_t i = 0; i < order.size();) {
            if (runs[order[i]].level < level) {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < order.size() && runs[order[j]].level >= level) ++j;
            std::reverse(order.begin() + static_cast<long>(i), order.begin() + static_cast<long>(j));
            i = j;
        }
    }
    int pen = 0;
    hb_buffer_t* buffer = hb_buffer_create();
    for (size_t k : order) {
        const Run& r = runs[k];
        hb_buffer_reset(buffer);
        hb_buffer_add_utf32(buffer, reinterpret_cast<const uint32_t*>(cps.data()), n, static_cast<unsigned>(r.start),
                            r.length);
        hb_buffer_set_direction(buffer, (r.level % 2) ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(faces.faces[r.face].hb, buffer, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
        for (unsigned g = 0; g < count; ++g) {
            const int advance = (pos[g].x_advance + 32) >> 6;
            if (glyphs)
                glyphs->push_back({r.face, info[g].codepoint, pen + ((pos[g].x_offset + 32) >> 6), info[g].cluster, pen,
                                   advance});
            pen += advance;
        }
    }
    hb_buffer_destroy(buffer);
    return pen;
}

}  // namespace

const DialogTextMetrics& DialogText_Metrics() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Faces& faces = TheFaces();
    if (faces.metrics.averageWidth == 0 && !faces.faces.empty()) {
        // As Windows sizes a dialog's font: the letters' mean width, rounded.
        std::u16string letters;
        for (char16_t c = u'a'; c <= u'z'; ++c) letters.push_back(c);
        for (char16_t c = u'A'; c <= u'Z'; ++c) letters.push_back(c);
        faces.metrics.averageWidth = (Layout(letters, false, nullptr) / 26 + 1) / 2;
    }
    return faces.metrics;
}

std::u16string DialogText_WithoutPrefix(const std::u16string& text) {
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            if (i + 1 < text.size() && text[i + 1] == u'&') out.push_back(u'&');
            ++i;
            if (i < text.size() && text[i] != u'&') out.push_back(text[i]);
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

int DialogText_Width(const std::u16string& text) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return Layout(text, false, nullptr);
}

std::vector<std::pair<int, int>> DialogText_Spans(const std::u16string& text, bool rtl, size_t first, size_t last) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // The code points the UTF-16 range covers.
    size_t cpFirst = 0, cpLast = 0, cp = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == first) cpFirst = cp;
        if (i == last) cpLast = cp;
        if (i == text.size()) break;
        if (!(text[i] >= 0xDC00 && text[i] < 0xE000 && i > 0 && text[i - 1] >= 0xD800 && text[i - 1] < 0xDC00)) ++cp;
    }
    if (last > text.size()) cpLast = cp;
    std::vector<Glyph> glyphs;
    Layout(text, rtl, &glyphs);
    std::vector<std::pair<int, int>> spans;
    for (const Glyph& g : glyphs) {
        if (g.cluster < cpFirst || g.cluster >= cpLast || g.advance <= 0) continue;
        if (!spans.empty() && spans.back().second == g.pen) spans.back().second = g.pen + g.advance;
        else spans.push_back({g.pen, g.pen + g.advance});
    }
    return spans;
}

void DialogText_Draw(const std::u16string& text, int x, int top, bool rtl, DialogTextPlot plot, void* context) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    std::vector<Glyph> glyphs;
    Layout(text, rtl, &glyphs);
    Faces& faces = TheFaces();
    const int baseline = top + faces.metrics.ascent;
    for (const Glyph& g : glyphs) {
        FT_Face f = faces.faces[g.face].ft;
        if (FT_Load_Glyph(f, g.id, FT_LOAD_DEFAULT | FT_LOAD_RENDER) != 0) continue;
        const FT_Bitmap& b = f->glyph->bitmap;
        if (b.pixel_mode != FT_PIXEL_MODE_GRAY) continue;
        const int left = x + g.x + f->glyph->bitmap_left, rowTop = baseline - f->glyph->bitmap_top;
        for (unsigned row = 0; row < b.rows; ++row)
            for (unsigned col = 0; col < b.width; ++col) {
                const int a = b.buffer[static_cast<long>(row) * b.pitch + col];
                if (a) plot(context, left + static_cast<int>(col), rowTop + static_cast<int>(row), a);
            }
    }
}

std::vector<std::u16string> DialogText_Lines(const std::u16string& text, LONG width, bool wrap) {
    std::vector<std::u16string> lines;
    std::u16string line;
    auto flush = [&] {
        lines.push_back(line);
        line.clear();
    };
    size_t i = 0;
    while (i <= text.size()) {
        if (i == text.size() || text[i] == u'\n' || text[i] == u'\r') {
            flush();
            if (i + 1 < text.size() && text[i] == u'\r' && text[i + 1] == u'\n') ++i;
            if (i == text.size()) break;
            ++i;
            continue;
        }
        // The next word with the spaces before it.
        size_t end = i;
        while (end < text.size() && text[end] == u' ') ++end;
        while (end < text.size() && text[end] != u' ' && text[end] != u'\n' && text[end] != u'\r') ++end;
        const std::u16string word = text.substr(i, end - i);
        if (wrap && !line.empty() && DialogText_Width(line + word) > width) {
            flush();
            size_t skip = 0;
            while (skip < word.size() && word[skip] == u' ') ++skip;
            line = word.substr(skip);
        } else {
            line += word;
        }
        i = end;
    }
    return lines;
}

}  // namespace winsim
