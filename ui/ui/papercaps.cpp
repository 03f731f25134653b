// Paper capability tables and the warnings of refused paper choices.
#include "papercaps.h"

#include <cstring>

#include "lang.h"
#include "pcl6/intrface/duplexpapers.h"
#include "pagehelp.h"
#include "sheet.h"

// Rows are in the order the paper page lists them: code, name string id, then the tray flags. A
// zero in any of the first three flags makes the paper manual-only, and a zero only in the fourth
// keeps it off the optional trays.
const PaperCapsRow g_paperCaps[kPaperCapsRows] = {
    {1, 108, {1, 1, 1, 1}},     {9, 116, {1, 1, 1, 1}},     {5, 110, {1, 1, 1, 1}},
    {13, 118, {1, 1, 1, 1}},    {37, 123, {0, 1, 0, 0}},    {27, 120, {0, 1, 0, 0}},
    {28, 121, {0, 1, 0, 0}},    {20, 122, {0, 1, 0, 0}},    {11, 119, {1, 1, 1, 1}},
    {43, 4063, {0, 1, 0, 0}},   {250, 4064, {1, 1, 1, 1}},  {245, 4065, {1, 1, 1, 1}},
    {252, 4067, {1, 1, 1, 0}},  {246, 4068, {1, 1, 1, 0}},  {70, 340, {1, 1, 1, 0}},
    {34, 4069, {1, 1, 1, 1}},   {7, 111, {1, 1, 1, 1}},     {14, 109, {1, 1, 1, 1}},
    {243, 4070, {1, 1, 1, 1}},  {6, 411, {1, 1, 1, 1}},     {31, 4072, {0, 1, 0, 0}},
    {242, 4073, {0, 1, 0, 0}},  {241, 4074, {1, 1, 1, 0}},  {240, 270, {0, 1, 0, 0}},
    {276, 6001, {0, 1, 0, 0}},  {277, 6002, {0, 1, 0, 0}},  {278, 6003, {0, 1, 0, 0}},
    {279, 6004, {0, 1, 0, 0}},  {280, 6005, {0, 1, 0, 0}},
};

// Each row is a name string id and then a media code, in the order of the paper page's media list.
const MediaRow g_mediaTable[kMediaRows] = {
    {127, 1}, {388, 257}, {139, 258}, {4075, 259}, {334, 263}, {4076, 2}, {5099, 264},
};

namespace {

constexpr int kWarnCells = 260;  // every warning text is cut at 259 characters

HMODULE LibraryOf(const SheetContext* ctx) { return ctx ? ctx->hResDll : nullptr; }

SheetContext* ContextOfPage(HWND page) {
    return page ? reinterpret_cast<SheetContext*>(GetWindowLongPtrW(page, DWLP_USER)) : nullptr;
}

// Loads one string and appends it to text, which must be a buffer of kWarnCells cells.
void Append(WCHAR* text, HMODULE library, UINT id) {
    WCHAR part[kWarnCells];
    Res_LoadString(library, id, part, kWarnCells);
    wcscat_s16(text, kWarnCells, part);
}

// Every warning box uses string 5004 as its caption and a warning icon.
void Show(HWND owner, HMODULE library, const WCHAR* text) {
    WCHAR caption[kWarnCells];
    Res_LoadString(library, 5004, caption, kWarnCells);
    Lang_MessageBox(owner, text, caption, MB_ICONWARNING);
}

void ShowOne(HWND owner, const SheetContext* ctx, UINT id) {
    WCHAR text[kWarnCells] = {};
    Append(text, LibraryOf(ctx), id);
    Show(owner, LibraryOf(ctx), text);
}

}  // namespace

// Every slot is set to -1 first, so codes missing from the table read as having no row. Each table
// code indexes the array directly and must be below kPaperCapsCodes.
void PaperCaps_BuildIndex(PaperCapsIndex* index, SheetContext* ctx) {
    if (!index) return;
    index->context = ctx;
    for (int32_t& r : index->row) r = -1;
    for (int i = 0; i < kPaperCapsRows; ++i) index->row[g_paperCaps[i].code] = i;
}

int PaperCaps_Row(const PaperCapsIndex* index, int code) {
    // The range check keeps negative and oversized codes, custom ones included, from reading
    // outside the array.
    if (!index || code < 0 || code >= kPaperCapsCodes) return -1;
    return index->row[code];
}

// Example: code 37 has flags {0,1,0,0} and is manual-only, while 252 has {1,1,1,0} and may not use
// the optional trays. Codes without a row, custom papers included, may use every source.
int PaperCaps_SourceClass(const PaperCapsIndex* index, int code) {
    int row = PaperCaps_Row(index, code);
    if (row < 0) return kSourcesAll;
    const BYTE* caps = g_paperCaps[row].caps;
    if (!caps[0] || !caps[1] || !caps[2]) return kSourcesManualOnly;
    if (!caps[3]) return kSourcesNoOptionalTrays;
    return kSourcesAll;
}

int PaperCaps_DuplexConflict(const PaperCapsIndex* index, int code, int mode) {
    // The extra two-sided mode is checked as horizontal.
    if (mode == UI_DMDUP_OTHER_TWO_SIDED) mode = DMDUP_HORIZONTAL;
    int row = PaperCaps_Row(index, code);
    // A listed paper that the duplex unit doesn't take conflicts in vertical or horizontal mode,
    // and the answer is the mode itself, which is positive. Simplex never conflicts.
    if (row >= 0 && mode >= DMDUP_VERTICAL && mode <= DMDUP_HORIZONTAL && !DuplexPaper_Takes(code)) return mode;
    // Custom codes 288..308 have no row and conflict with every mode from vertical up, answering
    // 1. Custom codes above 308 never conflict.
    if (mode >= DMDUP_VERTICAL && code >= kCustomDuplexFirst && code <= kCustomDuplexLast) return 1;
    return -1;
}

UINT Media_NameId(int code) {
    for (const MediaRow& m : g_mediaTable)
        if (m.code == code) return m.nameId;
    return 0;
}

UINT Paper_NameId(const PaperCapsIndex* index, int code) {
    // Every custom code and every code without a row is named by 5020.
    if (code >= 288) return 5020;
    int row = PaperCaps_Row(index, code);
    return row >= 0 ? g_paperCaps[row].nameId : 5020;
}

void PaperCaps_WarnMedia(const PaperCapsIndex*, HWND page, int media) {
    SheetContext* ctx = ContextOfPage(page);
    if (!LibraryOf(ctx)) return;
    WCHAR text[kWarnCells] = {};
    if (UINT name = Media_NameId(media)) Append(text, ctx->hResDll, name);
    // The media's name comes first when the code is known, then three fixed texts.
    for (UINT id : {5001u, 5003u, 5002u}) Append(text, ctx->hResDll, id);
    Show(page, ctx->hResDll, text);
}

// The conflict argument is unused. The text is the fixed parts around the paper's name, a line
// break, then string 5041.
void PaperCaps_Warn(const PaperCapsIndex* index, HWND page, int, int code) {
    SheetContext* ctx = ContextOfPage(page);
    if (!LibraryOf(ctx)) return;
    WCHAR text[kWarnCells] = {};
    for (UINT id : {5003u, 5001u, Paper_NameId(index, code), 5002u}) Append(text, ctx->hResDll, id);
    wcscat_s16(text, kWarnCells, u"\n");
    Append(text, ctx->hResDll, 5041);
    Show(page, ctx->hResDll, text);
}

void PaperCaps_WarnTray(const PaperCapsIndex* index, HWND page, int source, int code) {
    SheetContext* ctx = ContextOfPage(page);
    if (!LibraryOf(ctx)) return;
    WCHAR text[kWarnCells] = {};
    // Source 3 is named by 5082 and any other source by 5083, the same ids the paper page gives
    // sources 3 and 4 in its list.
    for (UINT id : {source == 3 ? 5082u : 5083u, 5001u, Paper_NameId(index, code), 5002u})
        Append(text, ctx->hResDll, id);
    Show(page, ctx->hResDll, text);
}

void PaperCaps_WarnPosterDuplex(HWND window, const SheetContext* ctx) { ShowOne(window, ctx, 5032); }
void PaperCaps_WarnTrayFeed(HWND window, const SheetContext* ctx) { ShowOne(window, ctx, 6006); }
// Kind 1 shows 2068; every other kind shows 2067, the same text as PaperCaps_WarnWatermarkPoster.
void PaperCaps_WarnPosterWatermark(HWND window, int kind, const SheetContext* ctx) {
    ShowOne(window, ctx, kind == 1 ? 2068 : 2067);
}
void PaperCaps_WarnWatermarkPoster(HWND window, const SheetContext* ctx) { ShowOne(window, ctx, 2067); }
