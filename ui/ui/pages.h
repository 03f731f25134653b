// The basic and paper pages of the printing preferences: their per-thread
// controllers, the snapshot that tells whether settings changed since the
// favourite name was last decided, and what the other pages call of them.
#pragma once

#include <map>

#include "pcl6/intrface/uirecords.h"
#include "ui/ui/controls.h"
#include "ui/ui/sheet.h"

// The name that marks changed settings: string 5005 (at most 129
// characters), "Untitled" when there is no text.  Every page writes and
// compares it whole.
inline constexpr int kChangedNameCells = 130;
int Favorites_ChangedName(const SheetContext* ctx, WCHAR out[kChangedNameCells]);
// FavoriteName becomes the marker; false (nothing written) without a text.
bool Favorites_SetChangedName(SheetContext* ctx);

// ---- settings snapshot ----
struct OptionSnapshot {
    int32_t id;
    char name[32];
};
inline constexpr int kSnapshotOptions = 24;
extern const OptionSnapshot g_optionSnapshotTable[kSnapshotOptions];
inline constexpr int kOptionWatermark = 12;

class SettingsSnapshot {
public:
    explicit SettingsSnapshot(SheetContext* ctx);
    virtual ~SettingsSnapshot() = default;
    void Capture(const OptionSnapshot* table, int count);
    void Recapture(SheetContext* ctx);
    bool IsChanged() const;

private:
    std::map<int32_t, uint16_t> values_;
    std::map<int32_t, const uint16_t*> live_;
    SheetContext* context_ = nullptr;
    WatermarkRecord watermark_{};
    const OptionSnapshot* table_ = nullptr;
    int count_ = 0;
    const WatermarkRecord* liveWatermark_ = nullptr;
};

class SnapshotTracker {
public:
    virtual ~SnapshotTracker() { delete snapshot; }
    int32_t activePage = 0;
    HWND dialog = nullptr;
    SettingsSnapshot* snapshot = nullptr;
};

// 0 first capture, 1 or 2 (another page: changed or not), 4 or 8 (this
// page: changed or not).
int SettingsSnapshot_GetChangeState(SnapshotTracker* tracker, int pageCode, SheetContext* ctx);

// ---- basic page ----
struct BasicPageController {
    ~BasicPageController() { delete tracker; }
    IntegerSpin copiesSpin;
    IntegerEdit copiesEdit;
    ComboBox favorites;
    RadioGroup duplexGroup;
    GroupButton duplexButtons[3];
    RadioGroup resolutionGroup;
    GroupButton resolutionButtons[2];
    GroupButton collate;
    GroupButton reverseOrder;
    ComboBox save;
    ComboBox remove;
    HWND dialog = nullptr;
    SnapshotTracker* tracker = nullptr;
    WCHAR lastName[260] = {};
    BYTE selecting = 0;
    int32_t duplexAvailable = 1;
    HWND tipDuplex = nullptr;
    HWND tipReverse = nullptr;
    WCHAR tipText[1024] = {};  // the tooltip text outlives its notification
};

// The calling thread's controller of the sheet, made on first use; nullptr
// when it can't be made.
BasicPageController* BasicPage_GetController(const SheetContext* ctx);
// Frees the basic page state (tracker, snapshot, controls).
void PageState_Free(BasicPageController* controller);
void Favorites_MarkUntitled(BasicPageController* controller);
INT_PTR CALLBACK BasicPageProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);

// ---- paper page ----
struct PaperPageController {
    HWND dialog = nullptr;
    ComboBox paper;
    ComboBox media;
    ComboBox source;
    RadioGroup feedGroup;
    GroupButton feedButtons[2];
    int32_t mediaEnabled = 1;
    int32_t sourceEnabled = 1;
    HWND tipMedia = nullptr;
    HWND tipSource = nullptr;
    HWND tipFeed = nullptr;
    WCHAR tipText[512] = {};
};

PaperPageController* PaperPage_GetController(const SheetContext* ctx);
INT_PTR CALLBACK PaperPageProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);
// The paper last chosen on a paper page of the process (9 at first).
extern SHORT LastPaperCode;
// The locale's default paper: 9 (A4) or 1 (Letter).
SHORT Paper_LocaleDefault();

// ---- layout page ----
INT_PTR CALLBACK LayoutPageProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);
// Draws a preview bitmap into the rectangle: density 0 lightens, 2 darkens,
// turn draws it turned by 180 degrees, a scale other than 100 draws it
// smaller inside the page outline.
void Preview_DrawPage(HDC target, HBITMAP bitmap, const RECT& rect, int density, bool turn, int scale);
// Adds amount to every channel of a bottom-up 24-bit buffer's pixels
// (clamped), leaving the edge rows and columns and the white pixels.
void Preview_Lighten(BYTE* buffer, int width, int height, int stride, int amount);

// ---- custom papers ----
INT_PTR CALLBACK CustomPaperDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);
inline constexpr int kCustomPaperStoreMax = 16;
// The stored custom papers in store order (at most max); their number.
int CustomPaper_LoadAll(CustomPaperEntry* out, int max);

// The part every page's dialog procedure shares: WM_INITDIALOG keeps the
// sheet context that the page's PROPSHEETPAGEW carries as the dialog's user
// data and runs init(dlg, ctx); WM_NOTIFY runs notify(dlg, ctx, header) and
// answers through DWLP_MSGRESULT.  True (and the answer in *answer) when the
// message was one of the two.
template <typename Init, typename Notify>
bool Page_CommonMessage(HWND dlg, UINT msg, LPARAM lParam, SheetContext*& ctx, Init init, Notify notify,
                        INT_PTR* answer) {
    if (msg == WM_INITDIALOG) {
        auto* page = reinterpret_cast<PROPSHEETPAGEW*>(lParam);
        ctx = page ? reinterpret_cast<SheetContext*>(page->lParam) : nullptr;
        SetWindowLongPtrW(dlg, DWLP_USER, reinterpret_cast<LONG_PTR>(ctx));
        if (ctx) init(dlg, ctx);
        *answer = TRUE;
        return true;
    }
    if (msg == WM_NOTIFY) {
        *answer = 0;
        if (!ctx || !lParam) return true;
        const LRESULT result = notify(dlg, ctx, reinterpret_cast<NMHDR*>(lParam));
        SetWindowLongPtrW(dlg, DWLP_MSGRESULT, result);
        *answer = result;
        return true;
    }
    return false;
}

// Draws a bitmap of the language library centred in (or at the corner of)
// an item rectangle.
void Page_DrawBitmap(HDC dc, HMODULE library, UINT bitmapId, const RECT& item, bool centred, COLORREF colour);

// ---- In detail ----
// The pages register their dialog procedures with the sheet (`Sheet_RegisterPageProc`); a template
// without a registered page runs `Page_GenericProc`. Each page keeps its control objects in a
// per-thread controller (`ThreadSlot_Controller`, keyed by thread and sheet) that the sheet frees
// when it is destroyed. The basic page (`basicpage.cpp`) keeps the favourite name honest: any
// change of a basic setting, and any change of the 24 tracked settings that its `SettingsSnapshot`
// finds when the page comes back or the sheet applies (`g_pfnSheetApplySettle`), replaces the name
// by the changed-settings marker (string 5005, at most 129 characters, written and compared whole
// by every page: `Favorites_ChangedName`). The paper page (`paperpage.cpp`) and the basic page
// share the paper capability table (`papercaps.cpp`: sources per paper, two-sided printing from
// the duplex unit's paper list in `pcl6/intrface/duplexpapers.h`, the warnings of refused
// choices) and each other's flags through their controllers. The layout page
// (`layoutpage.cpp`) draws its preview with `Preview_DrawPage` from the language library's
// pictures; the custom paper size dialog (`custompaper.cpp`) runs modally from the paper page. The
// pictures of the language libraries are 8-bit .bmp files drawn by
// `ui/ui/lang/pictures/make_pictures.py` and named in `pictures.rcs`.
