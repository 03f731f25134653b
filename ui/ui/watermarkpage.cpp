// The watermark page: the watermark list (choose, create, edit and delete;
// the built-in ones can be chosen only), the preview, first page only, the
// overlay name, the TrueType download settings and the device font.
#include <cstdio>
#include <cstring>
#include <vector>

#include "lang.h"
#include "pageframe.h"
#include "pagehelp.h"
#include "pages.h"
#include "stores.h"
#include "watermarkdlg.h"
#include "watermarklist.h"

namespace {

// Control ids of the page's dialog template. The ids used only as labels (1196, 1453, 1456, 1220,
// 1221) are written out in the label table instead.
constexpr int kList = 1145, kEdit = 1182, kDelete = 1066, kNewText = 1185, kNewImage = 1186, kFirstPage = 1195,
              kDefaults = 1064, kPreviewFrame = 1192, kPortraitPreview = 1193, kLandscapePreview = 1350, kOverlay = 1199,
              kDownload = 1454, kDeviceFont = 1455, kAsBitmap = 1394, kFontSize = 1010, kFontFace = 1009;

// Pairs of control id and help id, passed to Page_ShowHelpFor on WM_HELP. The new image button,
// the overlay name and both font lists have no row here.
const HelpRow kHelp[] = {{kList, 1180}, {kEdit, 1180}, {kDelete, 1180}, {kNewText, 1181}, {kFirstPage, 1737},
                         {kDefaults, 2006}, {kDownload, 1684}, {kDeviceFont, 1685}, {kAsBitmap, 1686}};
// The controls EnableFor switches together. The preview frame and the previews are not among them,
// so a locked page still draws its preview.
const int kAllControls[] = {kList,     kEdit,       kDelete,  kNewText, kNewImage, kFirstPage, kDefaults,
                            kOverlay,  kDownload,   kDeviceFont, kAsBitmap, kFontSize, kFontFace};

// Per-sheet state of the page, reached through a thread slot by ControllerOf. The command and draw
// handlers act only when dialog matches the window that sent the message.
struct WatermarkPageController {
    HWND dialog = nullptr;
    std::vector<WatermarkRecord> list;  // in the list box's order
    // Index into list of the selected entry, kept in step with the list box's selection by Select,
    // the selection change and Delete.
    int current = -1;
    // Id of the preview control that is shown and drawn, chosen from the devmode's orientation at
    // init. WM_DRAWITEM only draws the item whose id matches.
    int preview = kPortraitPreview;
    // False when the printer's information names a server. The new image button is then disabled,
    // and OpenNew ignores image requests as well.
    bool localPrinter = true;
};

// The sheet context kept in DWLP_USER. It is null until that is set, which the command and draw
// handlers check.
SheetContext* ContextOf(HWND dlg) { return reinterpret_cast<SheetContext*>(GetWindowLongPtrW(dlg, DWLP_USER)); }
// May return null, so every caller checks the result.
WatermarkPageController* ControllerOf(const SheetContext* ctx) {
    return ThreadSlot_Controller<WatermarkPageController>(kSlotWatermarkPage, ctx);
}
// Tells the property sheet this page changed, which enables its Apply button.
void Changed(HWND dlg) { SendMessageW(GetParent(dlg), PSM_CHANGED, reinterpret_cast<WPARAM>(dlg), 0); }
void Enable(HWND dlg, int id, bool on) { EnableWindow(GetDlgItem(dlg, id), on ? TRUE : FALSE); }

// A failed devmode read falls back to the first built-in record. Ending the texts means a name
// that fills its field without a NUL still ends within it.
WatermarkRecord CurrentRecord(SheetContext* ctx) {
    WatermarkRecord r{};
    if (FAILED(Devmode_GetFeature(ctx, "WatermarkData", &r, sizeof r))) r = Watermark_BuiltIn(0);
    WatermarkRecord_EndTexts(r);
    return r;
}
// The whole record is written back, so the devmode always holds one complete record.
void SetRecord(SheetContext* ctx, const WatermarkRecord& r) { Devmode_SetFeature(ctx, "WatermarkData", &r, sizeof r); }

// The built-in names in the language of the sheet.
void Localise(SheetContext* ctx, WatermarkRecord& r) {
    // Only the two names "[No Watermark]" and "<New>" map to the strings 146 and 5025. Other
    // names, and any string that fails to load, leave the record unchanged.
    const UINT id = Field_Text(r.szName) == u"[No Watermark]" ? 146 : Field_Text(r.szName) == u"<New>" ? 5025 : 0;
    WCHAR text[32];
    if (id && Res_LoadString(ctx->hResDll, id, text, 32) > 0) {
        std::memset(r.szName, 0, sizeof r.szName);
        // Up to 32 characters are copied, and the last is forced to NUL, so a loaded text that
        // fills the buffer still ends inside the name.
        std::memcpy(r.szName, text, sizeof text);
        r.szName[31] = 0;
    }
}

void Fill(WatermarkPageController* c, SheetContext* ctx) {
    HWND list = GetDlgItem(c->dialog, kList);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    // Loading sorted may also rewrite the store in id order. The list box is filled in that same
    // order, so list box indices index c->list.
    c->list = WatermarkList_LoadSorted();
    for (WatermarkRecord& r : c->list) {
        // Only the shown copy is localised. c->list keeps the stored name, which Find compares
        // with the devmode's record.
        WatermarkRecord shown = r;
        Localise(ctx, shown);
        const LRESULT at = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(shown.szName));
        // Each item's data holds the record's id.
        SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(at), r.sId);
    }
}

// The entry with the record's id and name, or -1.
int Find(const WatermarkPageController* c, const WatermarkRecord& r) {
    // Both the id and the name must match. A devmode record whose name was changed or deleted in
    // the store therefore gives -1.
    for (size_t i = 0; i < c->list.size(); ++i)
        if (c->list[i].sId == r.sId && Field_Text(c->list[i].szName) == Field_Text(r.szName)) return static_cast<int>(i);
    return -1;
}

void EnableFor(WatermarkPageController* c, SheetContext* ctx, SHORT id) {
    HWND dlg = c->dialog;
    // With the page locked, every control is disabled and the list shows no selection, whatever
    // the id.
    if (ctx->pPrivate->WatermarkPageLock) {
        for (int control : kAllControls) Enable(dlg, control, false);
        SendMessageW(GetDlgItem(dlg, kList), LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
        return;
    }
    for (int control : kAllControls) Enable(dlg, control, true);
    Enable(dlg, kNewImage, c->localPrinter);
    Enable(dlg, kAsBitmap, ctx->pPrivate->TrueTypeDownload != 0);
    // Only the user's own watermarks are edited or deleted.
    Enable(dlg, kEdit, id > 2);
    Enable(dlg, kDelete, id > 2);
    // Id 0 clears and disables the first page box, but this leaves FirstPageOnly as it is.
    if (id == 0) {
        CheckDlgButton(dlg, kFirstPage, BST_UNCHECKED);
        Enable(dlg, kFirstPage, false);
    }
}

void Select(WatermarkPageController* c, SheetContext* ctx) {
    WatermarkRecord r = CurrentRecord(ctx);
    int at = Find(c, r);
    // A devmode record the list no longer holds is replaced by the first entry. Index 0 is
    // selected even when the list is empty.
    if (at < 0) {
        at = 0;
        if (!c->list.empty()) SetRecord(ctx, c->list[0]);
    } else {
        SetRecord(ctx, r);  // written back as read
    }
    c->current = at;
    SendMessageW(GetDlgItem(c->dialog, kList), LB_SETCURSEL, static_cast<WPARAM>(at), 0);
    // The record is read again so that, after a fallback, the controls follow the first entry's id
    // and not the missing record's.
    EnableFor(c, ctx, CurrentRecord(ctx).sId);
}

// Only the shown preview is invalidated. Its WM_DRAWITEM then draws CurrentRecord at that time.
void Redraw(WatermarkPageController* c) { InvalidateRect(GetDlgItem(c->dialog, c->preview), nullptr, TRUE); }

// The device font size in tenths: "12", or "9.5" ("9,5" with a decimal comma).
void SizeText(HWND dlg, int tenths, WCHAR* out /* 16 */) {
    char narrow[16];
    // For example, 120 tenths gives "12" and 95 gives "9.5", or "9,5" when the language uses a
    // decimal comma.
    if (tenths % 10 == 0) std::snprintf(narrow, sizeof narrow, "%d", tenths / 10);
    else std::snprintf(narrow, sizeof narrow, Lang_UsesDecimalPoint(dlg) ? "%d.%d" : "%d,%d", tenths / 10, tenths % 10);
    // The snprintf output is ASCII digits, a separator and a NUL within 16 bytes, so widening each
    // byte keeps the same text.
    for (int i = 0; i < 16; ++i) out[i] = static_cast<WCHAR>(narrow[i]);
}

// The device font face (Arial or Courier) and size lists.
void ShowDeviceFont(HWND dlg, SheetContext* ctx) {
    // Sizes in tenths of a point, from 8 to 16 points. The item data keeps these values so a
    // selection needs no parsing.
    static const int kSizes[] = {80, 90, 95, 100, 105, 110, 120, 140, 160};
    HWND size = GetDlgItem(dlg, kFontSize), face = GetDlgItem(dlg, kFontFace);
    SendMessageW(size, CB_RESETCONTENT, 0, 0);
    // Four characters fit every listed size, such as "10.5".
    SendMessageW(size, CB_LIMITTEXT, 4, 0);
    for (int tenths : kSizes) {
        WCHAR text[16];
        SizeText(dlg, tenths, text);
        const LRESULT at = SendMessageW(size, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        SendMessageW(size, CB_SETITEMDATA, static_cast<WPARAM>(at), tenths);
    }
    WCHAR shown[16];
    SizeText(dlg, ctx->pPrivate->DeviceFontSize, shown);
    // A stored size that is not listed gives -1. Setting that clears the selection, and the size's
    // text is then shown in the edit part instead.
    const LRESULT at = SendMessageW(size, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(shown));
    SendMessageW(size, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
    if (at < 0) SetWindowTextW(size, shown);
    SendMessageW(face, CB_RESETCONTENT, 0, 0);
    for (const WCHAR* name : {u"Arial", u"Courier"}) SendMessageW(face, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    // Index 0 is Arial and 1 is Courier. Any larger stored value shows Arial.
    SendMessageW(face, CB_SETCURSEL, ctx->pPrivate->DeviceFontFace <= 1 ? ctx->pPrivate->DeviceFontFace : 0, 0);
}

void ShowDownload(HWND dlg, SheetContext* ctx) {
    // The two radio buttons mirror TrueTypeDownload, and the as-bitmap box can only be changed
    // while downloading.
    const bool download = ctx->pPrivate->TrueTypeDownload != 0;
    CheckDlgButton(dlg, kDownload, download ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dlg, kDeviceFont, download ? BST_UNCHECKED : BST_CHECKED);
    CheckDlgButton(dlg, kAsBitmap, ctx->pPrivate->TrueTypeAsBitmap ? BST_CHECKED : BST_UNCHECKED);
    Enable(dlg, kAsBitmap, download);
}

// The previews at the size their pictures are drawn for (portrait 117 x 163,
// landscape 155 x 119), each centred vertically on the preview's frame and
// set against its left edge (its right edge in a right-to-left language).
void PlacePreviews(HWND dlg) {
    HWND frame = GetDlgItem(dlg, kPreviewFrame);
    if (!frame) return;
    RECT box{};
    GetWindowRect(frame, &box);
    // Converts the frame's screen rectangle into the dialog's client coordinates.
    MapWindowPoints(nullptr, dlg, reinterpret_cast<LPPOINT>(&box), 2);
    static const struct {
        int id, width, height;
    } kPreviews[] = {{kPortraitPreview, 117, 163}, {kLandscapePreview, 155, 119}};
    for (const auto& p : kPreviews) {
        HWND preview = GetDlgItem(dlg, p.id);
        if (!preview) continue;
        const int x = Lang_RightToLeft ? box.right - p.width : box.left;
        // For example, a frame from y 100 to 300 puts the 163-high portrait preview at y 100 +
        // (200 - 163) / 2 = 118.
        const int y = box.top + (box.bottom - box.top - p.height) / 2;
        MoveWindow(preview, x, y, p.width, p.height, TRUE);
    }
}

// This runs again on PSN_SETACTIVE whenever another page was active, which redoes the labels, the
// orientation, the list and the selection. PlacePreviews runs before the controller check, so the
// previews are placed even without one.
void WatermarkPage_OnInitDialog(HWND dlg, SheetContext* ctx) {
    PlacePreviews(dlg);
    WatermarkPageController* c = ControllerOf(ctx);
    if (!c) return;
    // This must be set before Fill and Select, which reach the controls through c->dialog.
    c->dialog = dlg;
    HMODULE lib = ctx->hResDll;
    WCHAR text[512];
    if (LoadStringW(lib, 224, text, 512) > 0) SetWindowTextW(dlg, text);
    // Pairs of control id and string id. A control the template lacks, or a string that fails to
    // load, keeps its text.
    static const int kLabels[][2] = {{kEdit, 4030}, {kDelete, 1044}, {kNewText, 1140}, {kFirstPage, 1142},
                                     {kDefaults, 1011}, {kPreviewFrame, 1139}, {1196, 1143}, {kDownload, 170},
                                     {kDeviceFont, 171}, {kAsBitmap, 172}, {1453, 169}, {1456, 1456},
                                     {1220, 1156}, {1221, 1157}};
    for (const auto& l : kLabels)
        if (GetDlgItem(dlg, l[0]) && LoadStringW(lib, static_cast<UINT>(l[1]), text, 512) > 0)
            SetDlgItemTextW(dlg, l[0], text);
    Settings_OpenFile();
    SHORT orientation = 0;
    // Anything but a successful portrait read shows the landscape preview.
    const bool portrait = SUCCEEDED(Devmode_GetPublicField(ctx, DM_ORIENTATION, &orientation)) &&
                          orientation == DMORIENT_PORTRAIT;
    c->preview = portrait ? kPortraitPreview : kLandscapePreview;
    ShowWindow(GetDlgItem(dlg, kPortraitPreview), portrait ? SW_SHOW : SW_HIDE);
    ShowWindow(GetDlgItem(dlg, kLandscapePreview), portrait ? SW_HIDE : SW_SHOW);
    // A printer of another computer takes no new image watermarks.
    PRINTER_INFO_2W* info = Registry_GetHL(ctx->hPrinter);
    // A printer counts as local when its information can't be read, or it names no server or an
    // empty one.
    c->localPrinter = !info || !info->pServerName || !info->pServerName[0];
    if (info) LocalFree(info);
    // Fill comes before Select, because Select searches the list Fill just loaded.
    Fill(c, ctx);
    CheckDlgButton(dlg, kFirstPage, ctx->pPrivate->FirstPageOnly ? BST_CHECKED : BST_UNCHECKED);
    Select(c, ctx);
    // The overlay name without its extension.
    SendDlgItemMessageW(dlg, kOverlay, EM_LIMITTEXT, 127, 0);
    WCHAR overlay[260] = {};
    std::memcpy(overlay, ctx->pPrivate->OverlayFileName, sizeof overlay);
    overlay[259] = 0;
    // Only the last dot ends the name, so "a.b.ovl" shows as "a.b". The cut to 127 characters then
    // matches the edit's limit.
    if (const WCHAR* dot = wcsrchr16(overlay, u'.')) overlay[dot - overlay] = 0;
    overlay[127] = 0;
    SetDlgItemTextW(dlg, kOverlay, overlay);
    ShowDownload(dlg, ctx);
    ShowDeviceFont(dlg, ctx);
    // Marks this page active, so PSN_SETACTIVE does not set it up again until another page has
    // been active.
    ctx->activePage = kActiveWatermark;
}

// After a dialog stored a watermark: the list again, the record selected.
void Refresh(WatermarkPageController* c, SheetContext* ctx) {
    // Select then picks the devmode's record when the reloaded list holds it, and the first entry
    // otherwise.
    Fill(c, ctx);
    Select(c, ctx);
    Favorites_SetChangedName(ctx);
    Changed(c->dialog);
    Redraw(c);
}

// New text or image watermark: at most 16, with an id the settings accept.
void OpenNew(WatermarkPageController* c, SheetContext* ctx, bool image) {
    // Both checks read the store anew. String 2057 warns when the list already holds 16 entries or
    // no id is free.
    if (WatermarkList_Load().size() >= 16 || WatermarkList_NextId() < 0) {
        UiMessage m{c->dialog, 2057};
        Ui_Warning(&m);
        return;
    }
    // An image request for a printer of another computer does nothing, since its button is already
    // disabled.
    if (image && !c->localPrinter) return;
    if (Watermark_RunDialog(c->dialog, ctx, false, image)) Refresh(c, ctx);
}

void OpenEdit(WatermarkPageController* c, SheetContext* ctx, int at) {
    if (at < 0 || at >= static_cast<int>(c->list.size())) return;
    const WatermarkRecord& r = c->list[static_cast<size_t>(at)];
    // A record of kind 1 opens the text dialog; any other kind opens the image dialog.
    if (Watermark_RunDialog(c->dialog, ctx, true, r.sKind != 1)) Refresh(c, ctx);
}

void WatermarkPage_OnCommand(WatermarkPageController* c, SheetContext* ctx, int id, int code) {
    HWND dlg = c->dialog;
    UIPRIVDEVMODE* priv = ctx->pPrivate;
    switch (id) {
        case kList:
            if (code == LBN_DBLCLK) {
                // Only the user's own watermarks open.
                const LRESULT at = SendMessageW(GetDlgItem(dlg, kList), LB_GETCURSEL, 0, 0);
                // This goes by position: entries below kWatermarkBuiltInCount in the sorted list
                // are not opened.
                if (at >= kWatermarkBuiltInCount) OpenEdit(c, ctx, static_cast<int>(at));
                return;
            }
            if (code == LBN_SELCHANGE) {
                const LRESULT at = SendMessageW(GetDlgItem(dlg, kList), LB_GETCURSEL, 0, 0);
                if (at < 0 || at >= static_cast<LRESULT>(c->list.size())) return;
                const WatermarkRecord& chosen = c->list[static_cast<size_t>(at)];
                const WatermarkRecord current = CurrentRecord(ctx);
                // Only a record that differs byte for byte is written and marks the sheet changed,
                // so choosing the same entry again leaves Apply as it was.
                if (std::memcmp(&chosen, &current, sizeof chosen) != 0) {
                    SetRecord(ctx, chosen);
                    Favorites_SetChangedName(ctx);
                    Changed(dlg);
                }
                c->current = static_cast<int>(at);
                EnableFor(c, ctx, chosen.sId);
                Redraw(c);
            }
            return;
        case kNewText: OpenNew(c, ctx, false); return;
        case kNewImage: OpenNew(c, ctx, true); return;
        case kEdit: {
            const LRESULT at = SendMessageW(GetDlgItem(dlg, kList), LB_GETCURSEL, 0, 0);
            // Edit is enabled only for ids above 2, and index 0 is never opened here.
            if (at > 0) OpenEdit(c, ctx, static_cast<int>(at));
            return;
        }
        case kFontFace:
            if (code == CBN_SELCHANGE) {
                const LRESULT at = SendMessageW(GetDlgItem(dlg, kFontFace), CB_GETCURSEL, 0, 0);
                // The index is stored as the face: 0 for Arial, 1 for Courier.
                if (at >= 0 && priv->DeviceFontFace != at) {
                    priv->DeviceFontFace = static_cast<BYTE>(at);
                    Changed(dlg);
                }
            }
            return;
        case kFontSize:
            if (code == CBN_SELCHANGE) {
                HWND size = GetDlgItem(dlg, kFontSize);
                const LRESULT at = SendMessageW(size, CB_GETCURSEL, 0, 0);
                // The size comes from the item data in tenths. A size typed into the edit part
                // raises no CBN_SELCHANGE and is not taken here.
                const LRESULT tenths = at >= 0 ? SendMessageW(size, CB_GETITEMDATA, static_cast<WPARAM>(at), 0) : 0;
                if (tenths > 0 && priv->DeviceFontSize != tenths) {
                    priv->DeviceFontSize = static_cast<SHORT>(tenths);
                    Changed(dlg);
                }
            }
            return;
        case kDelete: {
            const LRESULT at = SendMessageW(GetDlgItem(dlg, kList), LB_GETCURSEL, 0, 0);
            if (at < 0 || at >= static_cast<LRESULT>(c->list.size())) return;
            const WatermarkRecord gone = c->list[static_cast<size_t>(at)];
            // Ids up to 2 are never deleted, even when a button press gets through.
            if (gone.sId <= 2) return;
            WatermarkStore store;
            // When opening the store or deleting by name fails, neither the list box nor c->list
            // changes.
            if (!store.Open() || !store.Delete(gone.szName)) return;
            SendMessageW(GetDlgItem(dlg, kList), LB_DELETESTRING, static_cast<WPARAM>(at), 0);
            c->list.erase(c->list.begin() + at);
            SendMessageW(GetDlgItem(dlg, kList), LB_SETCURSEL, 0, 0);
            c->current = 0;
            // The first remaining entry becomes the devmode's watermark, so the devmode never
            // keeps the deleted record.
            if (!c->list.empty()) SetRecord(ctx, c->list[0]);
            EnableFor(c, ctx, c->list.empty() ? 0 : c->list[0].sId);
            // Edit and Delete end up disabled whatever EnableFor chose from the first entry's id.
            Enable(dlg, kEdit, false);
            Enable(dlg, kDelete, false);
            SetFocus(GetDlgItem(dlg, kNewText));
            Favorites_SetChangedName(ctx);
            Changed(dlg);
            Redraw(c);
            return;
        }
        case kFirstPage: {
            // The box's state is read after the click rather than toggled, so FirstPageOnly always
            // matches what is shown.
            const SHORT on = IsDlgButtonChecked(dlg, kFirstPage) == BST_CHECKED ? 1 : 0;
            if (priv->FirstPageOnly != on) {
                priv->FirstPageOnly = on;
                Changed(dlg);
            }
            return;
        }
        case kDownload:
            // Choosing download leaves TrueTypeAsBitmap as it was and only enables its box again.
            priv->TrueTypeDownload = 1;
            Enable(dlg, kAsBitmap, true);
            Changed(dlg);
            return;
        case kDeviceFont:
            // Device fonts clear the as-bitmap setting too, so it never stays set without
            // downloading.
            priv->TrueTypeDownload = 0;
            priv->TrueTypeAsBitmap = 0;
            CheckDlgButton(dlg, kAsBitmap, BST_UNCHECKED);
            Enable(dlg, kAsBitmap, false);
            Changed(dlg);
            return;
        case kAsBitmap:
            // This toggles the stored value, relying on the box being toggled by the same click.
            priv->TrueTypeAsBitmap = priv->TrueTypeAsBitmap ? 0 : 1;
            Changed(dlg);
            return;
        case kDefaults: {
            // The device font settings and the overlay name are left as they are.
            priv->FirstPageOnly = 0;
            priv->OverlayFlag = 0;
            priv->TrueTypeDownload = 1;
            priv->TrueTypeAsBitmap = 0;
            SetRecord(ctx, Watermark_BuiltIn(0));
            CheckDlgButton(dlg, kFirstPage, BST_UNCHECKED);
            ShowDownload(dlg, ctx);
            // Select puts the built-in record back in the list box, or the first entry if the list
            // lacks it.
            Select(c, ctx);
            Changed(dlg);
            Redraw(c);
            return;
        }
        default: return;
    }
}

LRESULT WatermarkPage_OnNotify(HWND dlg, SheetContext* ctx, NMHDR* hdr) {
    switch (hdr->code) {
        case PSN_SETACTIVE:
            if (ctx->activePage != kActiveWatermark) WatermarkPage_OnInitDialog(dlg, ctx);
            return 0;
        // A failed Sheet_Apply answers PSNRET_INVALID, and the sheet does not close.
        case PSN_APPLY: return Sheet_Apply(dlg, ctx) ? PSNRET_NOERROR : PSNRET_INVALID;
        case PSN_RESET: ctx->applied = 0; return 0;
        case PSN_HELP: Page_ShowHelp(dlg, 513); return 1;
        // The process's font families are freed on cancel. Returning 0 lets the cancel go ahead.
        case PSN_QUERYCANCEL: Fonts_FreeProcessFamilies(); return 0;
        default: return 0;
    }
}

INT_PTR CALLBACK WatermarkPageProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    // This is null until the context is stored, so each handler below checks it.
    SheetContext* ctx = ContextOf(hDlg);
    // Every notification gets its own answer, never one left from before.
    INT_PTR answer = 0;
    // Page_CommonMessage handles init and notifications through the two handlers passed to it, and
    // its answer is returned as is.
    if (Page_CommonMessage(hDlg, msg, lParam, ctx, WatermarkPage_OnInitDialog, WatermarkPage_OnNotify, &answer))
        return answer;
    switch (msg) {
        case WM_HELP:
            if (lParam) Page_ShowHelpFor(hDlg, reinterpret_cast<const HELPINFO*>(lParam), kHelp);
            return 0;
        case WM_COMMAND: {
            WatermarkPageController* c = ctx ? ControllerOf(ctx) : nullptr;
            if (c && c->dialog == hDlg) WatermarkPage_OnCommand(c, ctx, LOWORD(wParam), HIWORD(wParam));
            return 0;
        }
        case WM_DRAWITEM: {
            WatermarkPageController* c = ctx ? ControllerOf(ctx) : nullptr;
            auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            if (!c || c->dialog != hDlg || !item) return 0;
            if (static_cast<int>(item->CtlID) == c->preview) {
                SHORT orientation = DMORIENT_PORTRAIT;
                // A failed read draws as portrait, since DMORIENT_PORTRAIT is 1. The orientation
                // is read at each draw, while the shown preview was chosen at init.
                if (FAILED(Devmode_GetPublicField(ctx, DM_ORIENTATION, &orientation))) orientation = 1;
                WatermarkPreview_OnDrawItem(item, orientation, 0, CurrentRecord(ctx));
            } else if (item->CtlID >= 1417 && item->CtlID <= 1419) {
                // Bitmap resources for controls 1417 to 1419, indexed by CtlID - 1417. Only 1418
                // is drawn with the colour 0xEEF3F4; the others use 0xFF00FF.
                static const UINT kIcons[] = {4032, 901, 4031};
                Page_DrawBitmap(item->hDC, ctx->hResDll, kIcons[item->CtlID - 1417], item->rcItem, true,
                                item->CtlID == 1418 ? 0xEEF3F4 : 0xFF00FF);
            }
            // Every WM_DRAWITEM that gets this far answers TRUE, whether or not it matched a known
            // control.
            return TRUE;
        }
        default: return 0;
    }
}

// Its constructor runs during static initialization, registering WatermarkPageProc for the
// watermark page template before any sheet builds the page.
struct Registration {
    Registration() { Sheet_RegisterPageProc(kTemplateWatermark, WatermarkPageProc); }
} g_registration;

}  // namespace
