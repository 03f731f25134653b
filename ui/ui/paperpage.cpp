// The paper page: paper size (built-in and custom), media type, paper source
// and, for A5, the feed orientation, kept consistent with two-sided printing
// and with the trays the printer has.
#include <cmath>
#include <cstring>

#include "lang.h"
#include "locale.h"
#include "lodestore.h"
#include "pageframe.h"
#include "pagehelp.h"
#include "pages.h"
#include "papercaps.h"
#include "stores.h"

// PaperPage_Refresh falls back to this paper when the duplex mode refuses the current one. Every
// accepted paper change stores its code here, custom codes included.
SHORT LastPaperCode = DMPAPER_A4;

namespace {

constexpr int kPaperList = 1404, kMediaList = 1009, kSourceList = 1393, kFeed1 = 1240, kFeed2 = 1125,
              kCustom = 1407, kDefaults = 1064, kIconMedia = 1446, kIconSource = 1450, kIconFeed = 1449;
constexpr int kTemplateCustomPaper = 657;
// The dropped paper list is never narrower than this, in pixels.
constexpr int kMinDroppedWidth = 180;

// Reads the context that Page_CommonMessage stored as the dialog's user data.
SheetContext* ContextOf(HWND dlg) { return reinterpret_cast<SheetContext*>(GetWindowLongPtrW(dlg, DWLP_USER)); }
// PSM_CHANGED tells the property sheet that this page changed, which enables its Apply button.
void Changed(HWND dlg) { SendMessageW(GetParent(dlg), PSM_CHANGED, reinterpret_cast<WPARAM>(dlg), 0); }
void Enable(HWND dlg, int id, bool on) { EnableWindow(GetDlgItem(dlg, id), on ? TRUE : FALSE); }
void Show(HWND dlg, int id, bool on) { ShowWindow(GetDlgItem(dlg, id), on ? SW_SHOW : SW_HIDE); }

// A linear search by item data, used both to select an item and to test whether a paper or source
// is listed at all; -1 when absent.
int FindData(HWND combo, LONG_PTR data) {
    int n = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i)
        if (SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == data) return i;
    return -1;
}

// Selects the item of that data; false when the list has none.
bool SelectData(HWND combo, LONG_PTR data) {
    int at = FindData(combo, data);
    if (at < 0) return false;
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
    return true;
}

// -1 when nothing is selected; callers treat a negative value as no choice.
LONG_PTR SelectedData(HWND combo) {
    LRESULT at = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    return at < 0 ? -1 : SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(at), 0);
}

// The private field and the default source are written together so the two stay in step.
void SetSource(SheetContext* ctx, int source) {
    ctx->pPrivate->SourceTray = static_cast<SHORT>(source);
    Source_SetDefault(source, ctx);
}

// Tells the basic page whether two-sided printing is possible. Nothing happens when its controller
// can't be made.
void SetBasicDuplexFlag(const SheetContext* ctx, int value) {
    if (BasicPageController* basic = BasicPage_GetController(ctx)) basic->duplexAvailable = value;
}

// The size text of a stored custom paper: "(w × l unit)".
void CustomSizeText(const SheetContext* ctx, const CustomPaperEntry& e, WCHAR* out, int cells) {
    WCHAR unit[64];
    // Unit 2 shows inches with two decimals, rounding dots×100/600; 5100 dots gives 850, shown as
    // "8.50". The length is capped at 9484 dots first.
    if (e.lUnit == 2) {
        LONG length = std::min<LONG>(e.wLengthDots, 9484);
        const int w = static_cast<int>(e.wWidthDots * 100 / 600.0 + 0.5);
        const int l = static_cast<int>(length * 100 / 600.0 + 0.5);
        Res_LoadString(ctx->hResDll, 192, unit, 64);
        swprintf16(out, static_cast<size_t>(cells),
                   Lang_DecimalComma ? u"(%d,%02d \u00D7 %d,%02d %s)" : u"(%d.%02d \u00D7 %d.%02d %s)", w / 100, w % 100,
                   l / 100, l % 100, unit);
    } else {
        // Any other unit shows millimetres with one decimal, rounding dots×254/600; 4960 dots
        // gives 2099.7 + 0.5, truncated to 2100, shown as "210.0".
        const int w = static_cast<int>(e.wWidthDots * 10 * 25.4 / 600 + 0.5);
        const int l = static_cast<int>(e.wLengthDots * 10 * 25.4 / 600 + 0.5);
        Res_LoadString(ctx->hResDll, 191, unit, 64);
        swprintf16(out, static_cast<size_t>(cells),
                   Lang_DecimalComma ? u"(%d,%01d \u00D7 %d,%01d %s)" : u"(%d.%01d \u00D7 %d.%01d %s)", w / 10, w % 10,
                   l / 10, l % 10, unit);
    }
}

// The built-in papers take items 0..28 in g_paperCaps order, with their codes as item data.
// ResetDefaultsControls relies on Letter being item 0 and A4 item 1. Stored custom papers follow,
// named by at most 24 characters plus their size text, with lPaperId as item data.
void PaperPage_FillPaperList(PaperPageController* c, SheetContext* ctx) {
    HWND list = c->paper.control;
    SendMessageW(list, CB_RESETCONTENT, 0, 0);
    for (int i = 0; i < kPaperCapsRows; ++i) {
        WCHAR text[512] = {};
        LoadStringW(ctx->hResDll, g_paperCaps[i].nameId, text, 512);
        LRESULT at = SendMessageW(list, CB_INSERTSTRING, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        SendMessageW(list, CB_SETITEMDATA, static_cast<WPARAM>(at), g_paperCaps[i].code);
    }
    CustomPaperEntry entries[kCustomPaperStoreMax];
    const int n = CustomPaper_LoadAll(entries, kCustomPaperStoreMax);
    LONG widest = 0;
    // Without a device context no text is measured and the list keeps the minimum dropped width.
    HDC dc = GetDC(list);
    for (int k = 0; k < n; ++k) {
        WCHAR size[128], item[256];
        CustomSizeText(ctx, entries[k], size, 128);
        wcsncpy_s16(item, 256, entries[k].szName, 24);
        wcscat_s16(item, 256, size);
        LRESULT at = SendMessageW(list, CB_INSERTSTRING, static_cast<WPARAM>(kPaperCapsRows + k),
                                  reinterpret_cast<LPARAM>(item));
        SendMessageW(list, CB_SETITEMDATA, static_cast<WPARAM>(at), entries[k].lPaperId);
        SIZE extent{};
        if (dc && GetTextExtentPoint32W(dc, item, static_cast<int>(wcslen16(item)), &extent))
            widest = std::max<LONG>(widest, extent.cx - 30);
    }
    if (dc) ReleaseDC(list, dc);
    SendMessageW(list, CB_SETDROPPEDWIDTH, static_cast<WPARAM>(std::max<LONG>(widest, kMinDroppedWidth)), 0);
}

// The tray record's first two DWORDs flag the two optional trays. No record leaves both at zero
// and lists only automatic, 1 and 2. Any flag above 1 leaves the list empty. The record is freed
// here with LocalFree.
void FillSources(PaperPageController* c, SheetContext* ctx) {
    HWND list = c->source.control;
    SendMessageW(list, CB_RESETCONTENT, 0, 0);
    std::vector<std::pair<UINT, int>> items;
    DWORD size = 0;
    BYTE* record = TrayInstall_Read(ctx->hPrinter, &size);
    DWORD first = 0, second = 0;
    if (record) {
        std::memcpy(&first, record, 4);
        std::memcpy(&second, record + 4, 4);
        LocalFree(record);
    }
    if (first > 1 || second > 1) {
        items.clear();  // values the record should not hold: no sources
    } else {
        // The item data is the source value stored in SourceTray: 0..2 always, 3 and 4 only when
        // their tray is flagged.
        items = {{4017, 0}, {4018, 1}, {4019, 2}};
        if (first) items.push_back({5082, 3});
        if (second) items.push_back({5083, 4});
    }
    for (size_t i = 0; i < items.size(); ++i) {
        WCHAR text[512];
        Res_LoadString(ctx->hResDll, items[i].first, text, 512);
        LRESULT at = SendMessageW(list, CB_INSERTSTRING, i, reinterpret_cast<LPARAM>(text));
        SendMessageW(list, CB_SETITEMDATA, static_cast<WPARAM>(at), items[i].second);
    }
}

// Only A5 lets the user pick a feed orientation, read from the devmode with 1 as the default.
// Every other paper writes FeedOrient 1 back, disables the group and shows the warning icon, whose
// tooltip explains why.
void PaperPage_UpdateFeedOrient(PaperPageController* c, SheetContext* ctx) {
    HWND dlg = c->dialog;
    if (ctx->pPublic->dmPaperSize == DMPAPER_A5) {
        c->feedGroup.Enable(true);
        SHORT feed = 1;
        if (FAILED(Devmode_GetFeature(ctx, "FeedOrient", &feed, sizeof feed))) feed = 1;
        c->feedGroup.Select(feed == 1 ? kFeed1 : kFeed2);
        Show(dlg, kIconFeed, false);
    } else {
        SHORT one = 1;
        Devmode_SetFeature(ctx, "FeedOrient", &one, sizeof one);
        c->feedGroup.Select(kFeed1);
        c->feedGroup.Enable(false);
        Show(dlg, kIconFeed, true);
    }
}

// Forces the manual source and locks the list. sourceEnabled = 0 keeps step 4 of PaperPage_Refresh
// from unlocking it again.
void SourceFixed(PaperPageController* c, SheetContext* ctx) {
    SetSource(ctx, 1);
    SelectData(c->source.control, 1);
    c->sourceEnabled = 0;
    c->source.Enable(false);
    Show(c->dialog, kIconSource, true);
}

void SourceFree(PaperPageController* c) {
    c->sourceEnabled = 1;
    c->source.Enable(true);
    Show(c->dialog, kIconSource, false);
}

// Brings the controls and the devmode back into agreement after another page or a dialog may have
// changed the settings. The numbered steps run in order, so later steps can override earlier ones:
// the media check in step 4 overrides the source chosen in step 3.
void PaperPage_Refresh(PaperPageController* c, SheetContext* ctx) {
    DEVMODEW* pub = ctx->pPublic;
    UIPRIVDEVMODE* priv = ctx->pPrivate;
    PaperCapsIndex index;
    PaperCaps_BuildIndex(&index, ctx);
    // 1: a paper the duplex mode refuses goes back to the last paper chosen.
    if (PaperCaps_DuplexConflict(&index, pub->dmPaperSize, pub->dmDuplex) > 0) {
        const SHORT previous = pub->dmPaperSize;
        // LastPaperCode below 1 falls back to the locale's default paper.
        pub->dmPaperSize = LastPaperCode >= 1 ? LastPaperCode : Paper_LocaleDefault();
        SelectData(c->paper.control, pub->dmPaperSize);
        // The warning names the refused paper, not the one that replaced it.
        PaperCaps_Warn(&index, c->dialog, 1, previous);
    }
    // 2.
    if (!SelectData(c->paper.control, pub->dmPaperSize)) {
        // A code that has no list item, such as a custom paper no longer stored, becomes the
        // locale default.
        pub->dmPaperSize = Paper_LocaleDefault();
        SelectData(c->paper.control, pub->dmPaperSize);
    }
    // A source whose tray is not installed falls back to automatic.
    if (FindData(c->source.control, priv->SourceTray) < 0 && FindData(c->source.control, 0) >= 0) SetSource(ctx, 0);
    // 3.
    switch (PaperCaps_SourceClass(&index, pub->dmPaperSize)) {
        // A manual-only paper locks the list on source 1.
        case kSourcesManualOnly: SourceFixed(c, ctx); break;
        case kSourcesNoOptionalTrays:
            // An optional-tray source becomes automatic, but the list is left in its current
            // enabled state. Only the default source is updated, through Source_SetDefault.
            if (priv->SourceTray == 3 || priv->SourceTray == 4) priv->SourceTray = 0;
            else SourceFree(c);
            SelectData(c->source.control, priv->SourceTray);
            Source_SetDefault(priv->SourceTray, ctx);
            break;
        default:
            SelectData(c->source.control, priv->SourceTray);
            SourceFree(c);
            break;
    }
    // 4.
    if (pub->dmMediaType != DMMEDIA_STANDARD && pub->dmMediaType != 264) {
        // Any media other than standard and 264 must be fed manually, whatever step 3 chose.
        SourceFixed(c, ctx);
    } else if (c->sourceEnabled == 1) {
        // Reached only while step 3 left the list unlocked.
        SelectData(c->source.control, priv->SourceTray);
        SourceFree(c);
    }
    // 5, 6.
    SelectData(c->media.control, static_cast<LONG_PTR>(pub->dmMediaType));
    // The media list is re-enabled whenever mediaEnabled is nonzero, even after
    // PaperPage_OnMediaChange disabled it. The icon shows only when mediaEnabled is zero.
    c->media.Enable(c->mediaEnabled != 0);
    Show(c->dialog, kIconMedia, c->mediaEnabled == 0);
    // 7.
    PaperPage_UpdateFeedOrient(c, ctx);
}

// All three lists are filled before PaperPage_Refresh, because Refresh selects items by their data
// and would otherwise fall back to defaults.
void PaperPage_Init(PaperPageController* c, HWND dlg, SheetContext* ctx) {
    c->dialog = dlg;
    c->paper.Attach(dlg, kPaperList);
    c->media.Attach(dlg, kMediaList);
    c->source.Attach(dlg, kSourceList);
    PaperPage_FillPaperList(c, ctx);
    SendMessageW(c->media.control, CB_RESETCONTENT, 0, 0);
    for (int i = 0; i < kMediaRows; ++i) {
        WCHAR text[512];
        Res_LoadString(ctx->hResDll, g_mediaTable[i].nameId, text, 512);
        LRESULT at = SendMessageW(c->media.control, CB_INSERTSTRING, static_cast<WPARAM>(i),
                                  reinterpret_cast<LPARAM>(text));
        SendMessageW(c->media.control, CB_SETITEMDATA, static_cast<WPARAM>(at), g_mediaTable[i].code);
    }
    FillSources(c, ctx);
    c->feedGroup.Attach(dlg, kFeed1);
    // Cleared so the group holds just the two buttons added next.
    c->feedGroup.members.clear();
    c->feedButtons[0].Attach(dlg, kFeed1);
    c->feedButtons[1].Attach(dlg, kFeed2);
    c->feedGroup.Add(&c->feedButtons[0]);
    c->feedGroup.Add(&c->feedButtons[1]);
    c->feedGroup.Select(kFeed1);
    c->feedGroup.Enable(false);
    Ctl_SetWarningIcon(dlg, kIconMedia);
    Ctl_SetWarningIcon(dlg, kIconSource);
    Ctl_SetWarningIcon(dlg, kIconFeed);
    // The tooltips ask for their text through TTN_GETDISPINFOW, which TooltipText answers.
    c->tipMedia = Ctl_AddTooltip(dlg, kIconMedia);
    c->tipSource = Ctl_AddTooltip(dlg, kIconSource);
    c->tipFeed = Ctl_AddTooltip(dlg, kIconFeed);
    PaperPage_Refresh(c, ctx);
}

void PaperPage_OnInitDialog(HWND dlg, SheetContext* ctx) {
    HMODULE lib = ctx->hResDll;
    WCHAR text[512];
    if (LoadStringW(lib, 216, text, 512) > 0) SetWindowTextW(dlg, text);
    // Pairs of string id and control id; a control the template lacks is skipped.
    static const int kCaptions[][2] = {{4013, 1401}, {1001, 1400}, {1008, 1028}, {4016, 1402}, {4012, 1403},
                                       {1003, 1030}, {4014, kFeed1}, {4015, kFeed2}, {406, kCustom}, {1011, kDefaults}};
    for (const auto& cap : kCaptions)
        if (GetDlgItem(dlg, cap[1]) && LoadStringW(lib, static_cast<UINT>(cap[0]), text, 512) > 0)
            SetDlgItemTextW(dlg, cap[1], text);
    CustomPaperStore store;
    // When the custom paper store can't be opened the page is never initialized. The controller's
    // dialog stays null, so WM_COMMAND and PSN_SETACTIVE ignore this page.
    if (!store.Open()) {
        Lang_MessageBox(dlg, u"Initialize paper error.", u"Paper", MB_ICONERROR);
        return;
    }
    PaperPageController* c = PaperPage_GetController(ctx);
    if (!c) return;
    SetClassLongW(dlg, GCL_HCURSOR, 0);
    // Marking the page active here keeps the first PSN_SETACTIVE from running PaperPage_Refresh a
    // second time.
    ctx->activePage = kActivePaper;
    PaperPage_Init(c, dlg, ctx);
}

void PaperPage_OnPaperChange(PaperPageController* c, SheetContext* ctx) {
    HWND dlg = c->dialog;
    DEVMODEW* pub = ctx->pPublic;
    UIPRIVDEVMODE* priv = ctx->pPrivate;
    PaperCapsIndex index;
    PaperCaps_BuildIndex(&index, ctx);
    const int current = FindData(c->paper.control, pub->dmPaperSize);
    const int chosen = static_cast<int>(SendMessageW(c->paper.control, CB_GETCURSEL, 0, 0));
    // Nothing happens when the current paper isn't listed, nothing is chosen, or the choice didn't
    // change.
    if (current < 0 || chosen == current || chosen < 0) return;
    // Without a changed-settings marker text the change is dropped.
    if (!Favorites_SetChangedName(ctx)) return;
    const int code = static_cast<int>(SendMessageW(c->paper.control, CB_GETITEMDATA, static_cast<WPARAM>(chosen), 0));
    int conflict = PaperCaps_DuplexConflict(&index, code, pub->dmDuplex);
    // A paper the current duplex mode refuses is not taken: a warning is shown and the old item is
    // selected again.
    if (conflict > 0) {
        PaperCaps_Warn(&index, dlg, conflict, code);
        SendMessageW(c->paper.control, CB_SETCURSEL, static_cast<WPARAM>(current), 0);
        return;
    }
    // A paper that can't be printed two-sided vertically turns two-sided printing off and disables
    // it on the basic page.
    if (PaperCaps_DuplexConflict(&index, code, DMDUP_VERTICAL) > 0) {
        pub->dmDuplex = DMDUP_SIMPLEX;
        SetBasicDuplexFlag(ctx, 0);
    } else {
        SetBasicDuplexFlag(ctx, 1);
    }
    // The source is worked out as in steps 3 and 4 of PaperPage_Refresh. Here, dropping an
    // optional tray warns the user, and the result is written once through SetSource.
    int source = priv->SourceTray;
    switch (PaperCaps_SourceClass(&index, code)) {
        case kSourcesManualOnly:
            source = 1;
            SelectData(c->source.control, 1);
            c->sourceEnabled = 0;
            c->source.Enable(false);
            Show(dlg, kIconSource, true);
            break;
        case kSourcesNoOptionalTrays:
            if (source == 3 || source == 4) {
                PaperCaps_WarnTray(&index, dlg, source, code);
                source = 0;
                SelectData(c->source.control, 0);
            } else {
                SourceFree(c);
            }
            break;
        default: SourceFree(c); break;
    }
    if (pub->dmMediaType != DMMEDIA_STANDARD && pub->dmMediaType != 264) {
        source = 1;
        SelectData(c->source.control, 1);
        c->sourceEnabled = 0;
        c->source.Enable(false);
        Show(dlg, kIconSource, true);
    } else if (c->sourceEnabled == 1) {
        SourceFree(c);
    }
    SetSource(ctx, source);
    // Built-in codes are stored as they are. A custom code is written through the devmode first,
    // and its width and length (in tenths of a millimetre, 10 × mm rounded) are set only when that
    // write and the store lookup both succeed.
    if (code < 288) {
        pub->dmPaperSize = static_cast<SHORT>(code);
    } else {
        SHORT value = static_cast<SHORT>(code);
        CustomPaperEntry entry{};
        if (SUCCEEDED(Devmode_SetPublicField(ctx, DM_PAPERSIZE, &value)) && CustomPaper_FindById(code, &entry)) {
            MeasureValue w{600, kUnitDots, entry.fWidthDots, 2}, l{600, kUnitDots, entry.fLengthDots, 1};
            pub->dmPaperSize = static_cast<SHORT>(entry.lPaperId);
            pub->dmPaperWidth = static_cast<SHORT>(10 * MeasureValue_ToMillimetres(w) + 0.5);
            pub->dmPaperLength = static_cast<SHORT>(10 * MeasureValue_ToMillimetres(l) + 0.5);
        }
    }
    LastPaperCode = static_cast<SHORT>(code);
    PaperPage_UpdateFeedOrient(c, ctx);
    Changed(dlg);
}

void PaperPage_OnMediaChange(PaperPageController* c, SheetContext* ctx) {
    HWND dlg = c->dialog;
    DEVMODEW* pub = ctx->pPublic;
    const LONG_PTR media = SelectedData(c->media.control);
    SHORT old = 0;
    if (FAILED(Devmode_GetPublicField(ctx, DM_MEDIATYPE, &old))) {
        Changed(dlg);
        return;
    }
    // Choosing the media already set does nothing.
    if (media == old) return;
    if (!Favorites_SetChangedName(ctx)) return;
    const int oldItem = FindData(c->media.control, old);
    if (oldItem < 0) return;
    PaperCapsIndex index;
    PaperCaps_BuildIndex(&index, ctx);
    Changed(dlg);
    // While two-sided printing is on, media 2, 257, 258, 259 and 263 are refused. The old item is
    // selected again and the list is disabled, but mediaEnabled is left unchanged.
    if (pub->dmDuplex > DMDUP_SIMPLEX && (media == 2 || media == 257 || media == 258 || media == 259 || media == 263)) {
        PaperCaps_WarnMedia(&index, dlg, static_cast<int>(media));
        SendMessageW(c->media.control, CB_SETCURSEL, static_cast<WPARAM>(oldItem), 0);
        c->media.Enable(false);
        return;
    }
    int flag;
    // Non-standard media turns two-sided printing off. Standard media lets the basic page offer it
    // only when the paper allows vertical two-sided printing.
    if (media != DMMEDIA_STANDARD) {
        pub->dmDuplex = DMDUP_SIMPLEX;
        flag = 0;
    } else {
        flag = PaperCaps_DuplexConflict(&index, pub->dmPaperSize, DMDUP_VERTICAL) > 0 ? 0 : 1;
    }
    // Media other than standard and 264 forces the manual source. Otherwise the list is unlocked
    // only for papers that may use every source.
    if (media != DMMEDIA_STANDARD && media != 264) {
        c->sourceEnabled = 0;
        SelectData(c->source.control, 1);
        c->source.Enable(false);
        Show(dlg, kIconSource, true);
        SetSource(ctx, 1);
    } else if (PaperCaps_SourceClass(&index, pub->dmPaperSize) == kSourcesAll) {
        SourceFree(c);
    }
    SetBasicDuplexFlag(ctx, flag);
    // The media is stored last, after every check has passed.
    pub->dmMediaType = static_cast<DWORD>(media);
    Changed(dlg);
}

void PaperPage_OnSourceChange(PaperPageController* c, SheetContext* ctx) {
    HWND dlg = c->dialog;
    int source = static_cast<int>(SelectedData(c->source.control));
    // No selection or the current source does nothing.
    if (source < 0 || source == ctx->pPrivate->SourceTray) return;
    if (!Favorites_SetChangedName(ctx)) return;
    PaperCapsIndex index;
    PaperCaps_BuildIndex(&index, ctx);
    const int paper = ctx->pPublic->dmPaperSize;
    // The optional trays are refused for papers of the no-optional-trays class; the source becomes
    // automatic.
    if (PaperCaps_SourceClass(&index, paper) == kSourcesNoOptionalTrays && (source == 3 || source == 4)) {
        PaperCaps_WarnTray(&index, dlg, source, paper);
        source = 0;
    }
    // Sheets fed in orientation 2 on A5 can't come from an optional tray. The warning needs the
    // language library, but the fallback to automatic happens either way.
    if ((source == 3 || source == 4) && paper == DMPAPER_A5 && ctx->pPrivate->FeedOrient == 2) {
        if (ctx->hResDll) PaperCaps_WarnTrayFeed(dlg, ctx);
        source = 0;
    }
    SetSource(ctx, source);
    // Selected again because the checks may have replaced the user's choice with 0.
    SelectData(c->source.control, source);
    InvalidateRect(c->source.control, nullptr, TRUE);
    Changed(dlg);
}

void OnFeed(PaperPageController* c, SheetContext* ctx, SHORT value) {
    HWND dlg = c->dialog;
    SHORT feed = 1;
    if (FAILED(Devmode_GetFeature(ctx, "FeedOrient", &feed, sizeof feed))) feed = 1;
    // Clicking the orientation already set does nothing.
    if (feed == value) return;
    if (!Favorites_SetChangedName(ctx)) return;
    c->feedGroup.Select(value == 1 ? kFeed1 : kFeed2);
    Devmode_SetFeature(ctx, "FeedOrient", &value, sizeof value);
    // Orientation 2 rules out the optional trays, so a source of 3 or 4 falls back to automatic.
    if (value == 2) {
        Changed(dlg);
        const SHORT source = ctx->pPrivate->SourceTray;
        if (source == 3 || source == 4) {
            if (ctx->hResDll) PaperCaps_WarnTrayFeed(dlg, ctx);
            SelectData(c->source.control, 0);
            SetSource(ctx, 0);
        }
    }
    Changed(dlg);
}

void ResetDefaultsControls(PaperPageController* c, SheetContext* ctx) {
    HWND dlg = c->dialog;
    // Item 0 of the media list is standard, from g_mediaTable's first row.
    SendMessageW(c->media.control, CB_SETCURSEL, 0, 0);
    InvalidateRect(c->media.control, nullptr, TRUE);
    SHORT value = DMMEDIA_STANDARD;
    Devmode_SetPublicField(ctx, DM_MEDIATYPE, &value);
    Changed(dlg);
    const bool a4 = Locale_UsesA4Paper();
    // Item 1 is A4 and item 0 Letter, from the fill order of PaperPage_FillPaperList.
    SendMessageW(c->paper.control, CB_SETCURSEL, a4 ? 1 : 0, 0);
    InvalidateRect(c->paper.control, nullptr, TRUE);
    value = a4 ? DMPAPER_A4 : DMPAPER_LETTER;
    Devmode_SetPublicField(ctx, DM_PAPERSIZE, &value);
    Changed(dlg);
    // Item 0 is automatic whenever the source list isn't empty.
    SendMessageW(c->source.control, CB_SETCURSEL, 0, 0);
    SourceFree(c);
    InvalidateRect(c->source.control, nullptr, TRUE);
    ctx->pPublic->dmDefaultSource = DMBIN_AUTO;
    SHORT zero = 0;
    Devmode_SetFeature(ctx, "SourceTray", &zero, sizeof zero);
    Changed(dlg);
    PaperPage_UpdateFeedOrient(c, ctx);
}

// The four defaults are written straight into the devmode. The controls are reset, the page marked
// changed and two-sided printing re-offered on the basic page only when at least one field
// differed. Focus always returns to the Defaults button.
void PaperPage_ResetDefaults(PaperPageController* c, SheetContext* ctx) {
    HWND dlg = c->dialog;
    if (ctx->pPrivate && ctx->pPublic) {
        bool changed = false;
        auto set = [&](auto& field, auto value) {
            if (field != value) field = value, changed = true;
        };
        set(ctx->pPrivate->SourceTray, static_cast<SHORT>(0));
        set(ctx->pPublic->dmMediaType, static_cast<DWORD>(DMMEDIA_STANDARD));
        set(ctx->pPrivate->FeedOrient, static_cast<SHORT>(1));
        set(ctx->pPublic->dmPaperSize, Paper_LocaleDefault());
        if (changed) {
            ResetDefaultsControls(c, ctx);
            Changed(dlg);
            SetBasicDuplexFlag(ctx, 1);
        }
    }
    SetFocus(GetDlgItem(dlg, kDefaults));
}

void OnCustomPapers(PaperPageController* c, SheetContext* ctx) {
    HWND dlg = c->dialog;
    // The custom paper dialog runs modally with the sheet context. The list is then rebuilt and
    // refreshed because papers may have been added or removed, and the page counts as changed
    // whatever the dialog did.
    DialogBoxParamW(ctx->hResDll, MAKEINTRESOURCEW(kTemplateCustomPaper), dlg, CustomPaperDlgProc,
                    reinterpret_cast<LPARAM>(ctx));
    PaperPage_FillPaperList(c, ctx);
    PaperPage_Refresh(c, ctx);
    Changed(dlg);
}

void OnCommand(PaperPageController* c, SheetContext* ctx, int id, int code) {
    switch (id) {
        // The lists act only on CBN_SELCHANGE; the buttons act on every notification code they
        // send.
        case kPaperList:
            if (code == CBN_SELCHANGE) PaperPage_OnPaperChange(c, ctx);
            break;
        case kMediaList:
            if (code == CBN_SELCHANGE) PaperPage_OnMediaChange(c, ctx);
            break;
        case kSourceList:
            if (code == CBN_SELCHANGE) PaperPage_OnSourceChange(c, ctx);
            break;
        case kFeed1: OnFeed(c, ctx, 1); break;
        case kFeed2: OnFeed(c, ctx, 2); break;
        case kCustom: OnCustomPapers(c, ctx); break;
        case kDefaults: PaperPage_ResetDefaults(c, ctx); break;
        default: break;
    }
}

void TooltipText(PaperPageController* c, SheetContext* ctx, NMTTDISPINFOW* info) {
    // The text lives in the controller because the tooltip reads it after this returns. It stays
    // empty when no case below applies.
    c->tipText[0] = 0;
    // The tool is named by its window when TTF_IDISHWND is set, else by its control id.
    HWND control = (info->uFlags & TTF_IDISHWND) ? reinterpret_cast<HWND>(info->hdr.idFrom) : nullptr;
    const int id = control ? GetDlgCtrlID(control) : static_cast<int>(info->hdr.idFrom);
    HMODULE lib = ctx->hResDll;
    const int cells = static_cast<int>(std::size(c->tipText));
    PaperCapsIndex index;
    PaperCaps_BuildIndex(&index, ctx);
    const bool manualOnly = PaperCaps_SourceClass(&index, ctx->pPublic->dmPaperSize) == kSourcesManualOnly;
    if (id == kIconMedia) {
        Res_LoadString(lib, 5030, c->tipText, cells);
    } else if (id == kIconSource) {
        const DWORD media = ctx->pPublic->dmMediaType;
        // With standard or 264 media the source icon explains only a manual-only paper. Other
        // media give 5033, followed by 408 and 5050 for a manual-only paper.
        if (media == DMMEDIA_STANDARD || media == 264) {
            if (manualOnly) Res_LoadString(lib, 5050, c->tipText, cells);
        } else {
            WCHAR part[512];
            Res_LoadString(lib, 5033, c->tipText, cells);
            if (manualOnly) {
                Res_LoadString(lib, 408, part, 512);
                wcscat_s16(c->tipText, std::size(c->tipText), part);
                Res_LoadString(lib, 5050, part, 512);
                wcscat_s16(c->tipText, std::size(c->tipText), part);
            }
        }
    } else if (id == kIconFeed && ctx->pPublic->dmPaperSize != DMPAPER_A5) {
        Res_LoadString(lib, 2069, c->tipText, cells);
    }
    info->lpszText = c->tipText;
}

LRESULT PaperPage_OnNotify(HWND dlg, SheetContext* ctx, NMHDR* hdr) {
    PaperPageController* c = PaperPage_GetController(ctx);
    switch (hdr->code) {
        case PSN_SETACTIVE:
            // Refreshes only when another page was active since this page last was, since that
            // page may have changed shared settings.
            if (ctx->activePage != kActivePaper && c && c->dialog) {
                PaperPage_Refresh(c, ctx);
                ctx->activePage = kActivePaper;
            }
            return 0;
        // PSNRET_INVALID keeps the sheet open when applying fails.
        case PSN_APPLY: return Sheet_Apply(dlg, ctx) ? PSNRET_NOERROR : PSNRET_INVALID;
        case PSN_RESET: ctx->applied = 0; return 0;
        case PSN_HELP: Page_ShowHelp(dlg, 512); return 1;
        case TTN_GETDISPINFOW:
            if (c) TooltipText(c, ctx, reinterpret_cast<NMTTDISPINFOW*>(hdr));
            return 0;
        default: return 0;
    }
}

void PaperPage_OnDrawItem(SheetContext* ctx, const DRAWITEMSTRUCT* item) {
    // Owner-drawn combo boxes are left alone; only the three pictures are drawn here.
    if (item->CtlType == ODT_COMBOBOX) return;
    switch (item->CtlID) {
        case 1315: Page_DrawBitmap(item->hDC, ctx->hResDll, 119, item->rcItem, false, 0xFF00FF); break;
        case 1318: {
            SHORT type[2] = {}, adjust = 0;
            const bool read = SUCCEEDED(Devmode_GetFeature(ctx, "ImageType", type, sizeof type)) &&
                              SUCCEEDED(Devmode_GetFeature(ctx, "ImageAdjustMode", &adjust, sizeof adjust));
            // The picture is drawn unless both features could be read and the adjust mode is
            // nonzero.
            if (!(read && adjust)) Page_DrawBitmap(item->hDC, ctx->hResDll, 120, item->rcItem, false, 0xFF00FF);
            break;
        }
        case 1387: Page_DrawBitmap(item->hDC, ctx->hResDll, 901, item->rcItem, false, 0xEEF3F4); break;
        default: break;
    }
}

void OnHelp(HWND dlg, const HELPINFO* info) {
    // Pairs of control id and help topic.
    static const HelpRow kHelp[] = {{kPaperList, 1157}, {kMediaList, 1157}, {kCustom, 1157}, {kSourceList, 1158},
                                   {kFeed1, 1158}, {kFeed2, 1158}, {kDefaults, 2002}};
    Page_ShowHelpFor(dlg, info, kHelp);
}

// This static object registers the paper page's procedure for kTemplatePaper when the module is
// initialized.
struct Registration {
    Registration() { Sheet_RegisterPageProc(kTemplatePaper, PaperPageProc); }
} g_registration;

}  // namespace

SHORT Paper_LocaleDefault() { return Locale_UsesA4Paper() ? DMPAPER_A4 : DMPAPER_LETTER; }

PaperPageController* PaperPage_GetController(const SheetContext* ctx) {
    // One controller per thread and sheet, made on first use.
    return ThreadSlot_Controller<PaperPageController>(kSlotPaperPage, ctx);
}

int CustomPaper_LoadAll(CustomPaperEntry* out, int max) {
    if (!out || max <= 0) return 0;
    CustomPaperStore store;
    NameList names{};
    if (!NameList_Create(&names)) return 0;
    // At most min(max, kCustomPaperStoreMax) names are listed. Entries that fail to load are
    // skipped, so fewer than listed may come back.
    int listed = store.List(&names, std::min(max, kCustomPaperStoreMax));
    int n = 0;
    for (int i = 0; i < listed && i < names.count && n < max; ++i)
        if (store.Load(names.items[i], &out[n], 0)) {
            CustomPaperEntry_EndName(out[n]);  // a stored name is always ended
            ++n;
        }
    // The name list is freed on every path after it was created.
    NameList_Free(&names);
    return n;
}

INT_PTR CALLBACK PaperPageProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    SheetContext* ctx = ContextOf(hDlg);
    // Every notification gets its own answer, never one left from before.
    INT_PTR answer = 0;
    // The answer starts at 0 on each call, so an unhandled message returns 0 too.
    if (Page_CommonMessage(hDlg, msg, lParam, ctx, PaperPage_OnInitDialog, PaperPage_OnNotify, &answer)) return answer;
    switch (msg) {
        case WM_COMMAND: {
            PaperPageController* c = ctx ? PaperPage_GetController(ctx) : nullptr;
            // Commands reach only the dialog the controller was initialized for, so a page whose
            // initialization stopped early ignores them.
            if (c && c->dialog == hDlg) OnCommand(c, ctx, LOWORD(wParam), HIWORD(wParam));
            return 0;
        }
        case WM_DRAWITEM:
            if (ctx && lParam) PaperPage_OnDrawItem(ctx, reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
            return 0;
        case WM_SHOWWINDOW:
            // A read-only sheet disables the Defaults button each time the page is shown.
            if (ctx && ctx->readOnly) Enable(hDlg, kDefaults, false);
            return 0;
        case WM_HELP:
            if (lParam) OnHelp(hDlg, reinterpret_cast<const HELPINFO*>(lParam));
            return 0;
        default: return 0;
    }
}
