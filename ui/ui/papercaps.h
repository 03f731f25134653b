// Which paper can be fed from which source and printed on both sides, the
// index that finds a paper's row, and the warnings that explain a refused
// choice.  The paper, basic, layout and watermark pages share them.
#pragma once

#include "platform/win32.h"

struct SheetContext;

inline constexpr int kPaperCapsRows = 29;
inline constexpr int kPaperCapsCodes = 512;
// Custom paper codes that the two-sided check refuses.
inline constexpr int kCustomDuplexFirst = 288;
inline constexpr int kCustomDuplexLast = 308;

// Whether a paper can be printed on both sides is not a column of its own:
// the duplex unit's list in the contract (DuplexPaper_Takes) says it.
struct PaperCapsRow {
    SHORT code;
    UINT nameId;
    BYTE caps[4];    // trays 1..3 flags and the optional trays flag
};
extern const PaperCapsRow g_paperCaps[kPaperCapsRows];

struct MediaRow {
    UINT nameId;
    SHORT code;
};
inline constexpr int kMediaRows = 7;
extern const MediaRow g_mediaTable[kMediaRows];

struct PaperCapsIndex {
    SheetContext* context = nullptr;
    int32_t row[kPaperCapsCodes];
};

// Source classes.
inline constexpr int kSourcesAll = -1;
inline constexpr int kSourcesManualOnly = 1;
inline constexpr int kSourcesNoOptionalTrays = 9;

void PaperCaps_BuildIndex(PaperCapsIndex* index, SheetContext* ctx);
// The row of a code (-1 none).
int PaperCaps_Row(const PaperCapsIndex* index, int code);
int PaperCaps_SourceClass(const PaperCapsIndex* index, int code);
// -1 when the paper may be printed in that duplex mode (1, 2, 3 or 5), else
// the conflict.
int PaperCaps_DuplexConflict(const PaperCapsIndex* index, int code, int mode);

// Warning boxes, caption 5004.  The first three find the context through
// the page and stay silent when it has no language library.
void PaperCaps_WarnMedia(const PaperCapsIndex* index, HWND page, int media);
void PaperCaps_Warn(const PaperCapsIndex* index, HWND page, int conflict, int code);
void PaperCaps_WarnTray(const PaperCapsIndex* index, HWND page, int source, int code);
void PaperCaps_WarnPosterDuplex(HWND window, const SheetContext* ctx);
void PaperCaps_WarnTrayFeed(HWND window, const SheetContext* ctx);
void PaperCaps_WarnPosterWatermark(HWND window, int kind, const SheetContext* ctx);
void PaperCaps_WarnWatermarkPoster(HWND window, const SheetContext* ctx);

// The name of a media code (its string id; 0 when unknown).
UINT Media_NameId(int code);
// The name shown for a paper code in the warnings (5020 for custom codes).
UINT Paper_NameId(const PaperCapsIndex* index, int code);
