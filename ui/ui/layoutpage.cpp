// The layout page: pages per sheet and poster printing, page order, border,
// scaling, orientation, toner saving, print density and the 180-degree
// turn, with a preview of the sheet drawn from the language library's
// pictures.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lang.h"
#include "pageframe.h"
#include "pagehelp.h"
#include "pages.h"
#include "papercaps.h"

namespace {

// Control ids of the page's dialog template. kIconScale is the warning icon beside the scale edit;
// it is shown while scaling is unavailable.
constexpr int kScale = 1025, kNup = 1044, kOrder = 1046, kOrderLabel = 1047, kDefaults = 1064, kPreview = 1067,
              kPortrait = 1125, kLandscape = 1240, kPicture = 1388, kBorder = 1393, kDensity = 1394,
              kOrderCaption = 1409, kToner = 1414, kRotate = 1415, kIconScale = 1452;

// Per-sheet state from the thread slot. dialog is set at WM_INITDIALOG, and WM_COMMAND is handled
// only when it matches the window. tipText must outlive the notification, because the tooltip's
// lpszText points into it.
struct LayoutController {
    IntegerEdit scale;
    ComboBox nup, order, border, density;
    RadioGroup orientation;
    GroupButton orientationButtons[2];
    GroupButton rotate, toner;
    HWND dialog = nullptr;
    HWND tip = nullptr;
    WCHAR tipText[520] = {};
};

// Each pair is a string id and the item data. In the pages-per-sheet list the data is the count
// itself, with 22 standing for poster printing.
const ComboTableEntry kNupTable[] = {{195, 1}, {143, 2}, {144, 4}, {167, 8}, {168, 16}, {147, 22}};
const ComboTableEntry kBorderTable[] = {{4028, 0}, {4029, 1}};
const ComboTableEntry kDensityTable[] = {{165, 0}, {415, 1}, {166, 2}};
// The two-up orders depend on the orientation and use data 0 and 1, equal to their positions. The
// general orders use 2 to 5, so PageOrder values from the two sets never overlap.
const ComboTableEntry kOrderPortrait2[] = {{154, 0}, {155, 1}};
const ComboTableEntry kOrderLandscape2[] = {{410, 0}, {412, 1}};
const ComboTableEntry kOrderOther[] = {{150, 2}, {151, 3}, {152, 4}, {153, 5}};

// [border][landscape][row][column]: rows 2, 4, 8, 16 pages per sheet and poster.
const WORD kPreviewBitmaps[2][2][5][4] = {
    {{{847, 839, 0, 0}, {835, 857, 851, 876}, {831, 800, 813, 812}, {860, 874, 846, 879}, {1060, 1060, 1060, 1060}},
     {{809, 875, 0, 0}, {830, 807, 850, 877}, {798, 842, 815, 790}, {777, 773, 775, 771}, {1058, 1058, 1058, 1058}}},
    {{{871, 862, 0, 0}, {829, 801, 853, 864}, {794, 786, 795, 803}, {826, 849, 866, 878}, {1060, 1060, 1060, 1060}},
     {{883, 868, 0, 0}, {832, 820, 814, 843}, {869, 838, 791, 818}, {778, 774, 776, 772}, {1058, 1058, 1058, 1058}}},
};
// Each row is indexed by 4*landscape + 2*crop marks + poster type; PreviewBitmap reads only column
// 0.
const WORD kPosterBitmaps[8][3] = {{144, 148, 154}, {145, 149, 155}, {150, 146, 156}, {147, 153, 157},
                                   {158, 162, 166}, {159, 163, 167}, {160, 164, 168}, {161, 165, 169}};

// Null until the window's user data holds the context; the callers check for that.
SheetContext* ContextOf(HWND dlg) { return reinterpret_cast<SheetContext*>(GetWindowLongPtrW(dlg, DWLP_USER)); }
LayoutController* LayoutPage_GetController(const SheetContext* ctx) {
    return ThreadSlot_Controller<LayoutController>(kSlotLayoutPage, ctx);
}
// Tells the property sheet that this page has changed, which enables Apply.
void Changed(HWND dlg) { SendMessageW(GetParent(dlg), PSM_CHANGED, reinterpret_cast<WPARAM>(dlg), 0); }
void Enable(HWND dlg, int id, bool on) { EnableWindow(GetDlgItem(dlg, id), on ? TRUE : FALSE); }
void Repaint(HWND dlg, int id) { InvalidateRect(GetDlgItem(dlg, id), nullptr, TRUE); }

// The changed-settings name; the one marker every page writes.
void LayoutPage_MarkFavoriteChanged(SheetContext* ctx) { Favorites_SetChangedName(ctx); }

// Linear search by item data; it gives -1 when the data is absent, and SelectData then leaves the
// current selection alone.
int FindData(HWND combo, LONG_PTR data) {
    int n = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i)
        if (SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == data) return i;
    return -1;
}

void SelectData(HWND combo, LONG_PTR data) {
    int at = FindData(combo, data);
    if (at >= 0) SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
}

bool Landscape(SheetContext* ctx) {
    // Starts as portrait, so a failed read counts as portrait.
    SHORT o = 1;
    return SUCCEEDED(Devmode_GetPublicField(ctx, DM_ORIENTATION, &o)) && o == DMORIENT_LANDSCAPE;
}

// Two-up takes the orientation's pair of orders; every other count, including 1 and 22, gets the
// four general orders.
void FillOrderList(HWND dlg, SheetContext* ctx, int nup) {
    if (nup == 2) {
        Combo_FillFromTable(dlg, kOrder, 2, Landscape(ctx) ? kOrderLandscape2 : kOrderPortrait2, 0);
    } else {
        Combo_FillFromTable(dlg, kOrder, 4, kOrderOther, 0);
    }
}

// Only the control is reset to 100 when scaling is unavailable; priv->ScalePercent is not touched.
void LayoutPage_EnableScale(LayoutController* c, bool available) {
    c->scale.Enable(available);
    ShowWindow(GetDlgItem(c->dialog, kIconScale), available ? SW_HIDE : SW_SHOW);
    if (!available) IntegerEdit_SetValue(&c->scale, 100);
}

void LayoutPage_EnableForNup(LayoutController* c, int nup) {
    HWND dlg = c->dialog;
    // Only counts from 2 to 20 have several pages per sheet, so one page and poster (22) take the
    // else branch. There the border list shows its first item without priv->PageBorder being
    // changed, and scaling stays available only for one page.
    const bool several = nup >= 2 && nup <= 20;
    for (int id : {kOrder, kOrderLabel, kBorder, kOrderCaption}) Enable(dlg, id, several);
    if (several) {
        LayoutPage_EnableScale(c, false);
    } else {
        SendMessageW(c->border.control, CB_SETCURSEL, 0, 0);
        LayoutPage_EnableScale(c, nup != 22);
    }
}

void LayoutPage_ResetOrderList(LayoutController* c, SheetContext* ctx, int nup) {
    FillOrderList(c->dialog, ctx, nup);
    // Item 0 of the general list carries data 2, so PageOrder is set to match the selection made
    // below. Callers that zero PageOrder must do it before this call.
    if (nup == 4 || nup == 8 || nup == 16) ctx->pPrivate->PageOrder = 2;
    SendMessageW(c->order.control, CB_SETCURSEL, 0, 0);
    ShowWindow(c->order.control, SW_SHOW);
}

void LayoutPage_Refresh(LayoutController* c, SheetContext* ctx) {
    HWND dlg = c->dialog;
    UIPRIVDEVMODE* priv = ctx->pPrivate;
    SelectData(c->nup.control, priv->MultipleUp);
    if (priv->MultipleUp == 2) {
        // For two-up, PageOrder is the list position, so only 0 and 1 are selected by index; other
        // counts are selected by item data.
        if (priv->PageOrder == 0 || priv->PageOrder == 1)
            SendMessageW(c->order.control, CB_SETCURSEL, static_cast<WPARAM>(priv->PageOrder), 0);
    } else {
        SelectData(c->order.control, priv->PageOrder);
    }
    SelectData(c->border.control, priv->PageBorder);
    SelectData(c->density.control, priv->Thickness);
    const LRESULT nupAt = SendMessageW(c->nup.control, CB_GETCURSEL, 0, 0);
    // Order and border are enabled only when an item past "one page" is selected; a failed
    // selection (-1) disables them too.
    for (int id : {kOrder, kBorder}) Enable(dlg, id, nupAt > 0);
    IntegerEdit_SetValue(&c->scale, priv->ScalePercent);
    c->orientation.Select(Landscape(ctx) ? kLandscape : kPortrait);
    CheckDlgButton(dlg, kRotate, priv->Rotate180 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dlg, kToner, priv->TonerSavingMode ? BST_CHECKED : BST_UNCHECKED);
    c->density.Enable(priv->TonerSavingMode == 0);
}

void LayoutPage_OnInitDialog(HWND dlg, SheetContext* ctx) {
    HMODULE lib = ctx->hResDll;
    WCHAR text[512];
    // String 126 becomes the page title; labels below whose control is missing from the template
    // are skipped.
    if (LoadStringW(lib, 126, text, 512) > 0) SetWindowTextW(dlg, text);
    static const int kLabels[][2] = {{1204, 1043},          {1015, kOrderLabel}, {1011, kDefaults}, {4023, kPortrait},
                                     {4024, kLandscape},    {4020, 1408},        {4022, 1410},      {1057, 1411},
                                     {4021, kOrderCaption}, {4057, kToner},      {4059, kRotate},   {4061, 1437}};
    for (const auto& l : kLabels)
        if (GetDlgItem(dlg, l[1]) && LoadStringW(lib, static_cast<UINT>(l[0]), text, 512) > 0)
            SetDlgItemTextW(dlg, l[1], text);
    LayoutController* c = LayoutPage_GetController(ctx);
    if (!c) return;
    c->dialog = dlg;
    c->scale.Attach(dlg, kScale);
    // The bounds sit just outside 25 and 400, so a float comparison still accepts both ends.
    c->scale.range.minimum = 24.99999f;
    c->scale.range.maximum = 400.001f;
    c->scale.maxLength = 3;
    c->scale.decimals = 0;
    c->scale.isSigned = false;
    c->nup.Attach(dlg, kNup);
    c->order.Attach(dlg, kOrder);
    c->border.Attach(dlg, kBorder);
    c->density.Attach(dlg, kDensity);
    c->orientation.Attach(dlg, kLandscape);
    // The group is attached and then emptied, so that exactly the two buttons added below are its
    // members.
    c->orientation.members.clear();
    c->orientationButtons[0].Attach(dlg, kLandscape);
    c->orientationButtons[1].Attach(dlg, kPortrait);
    c->orientation.Add(&c->orientationButtons[0]);
    c->orientation.Add(&c->orientationButtons[1]);
    c->rotate.Attach(dlg, kRotate);
    c->toner.Attach(dlg, kToner);
    c->orientation.Select(Landscape(ctx) ? kLandscape : kPortrait);
    Combo_FillFromTable(dlg, kNup, 6, kNupTable, 0);
    Combo_FillFromTable(dlg, kBorder, 2, kBorderTable, 0);
    Combo_FillFromTable(dlg, kDensity, 3, kDensityTable, 1);
    FillOrderList(dlg, ctx, ctx->pPrivate->MultipleUp);
    IntegerEdit_SetValue(&c->scale, ctx->pPrivate->ScalePercent);
    Ctl_SetWarningIcon(dlg, kIconScale);
    c->tip = Ctl_AddTooltip(dlg, kIconScale);
    // Scaling is allowed only for one page per sheet with Negative at 0; the same rule is applied
    // again on PSN_SETACTIVE.
    c->scale.Enable(ctx->pPrivate->MultipleUp <= 1 && ctx->pPrivate->Negative == 0);
}

int NupOfSelection(LRESULT at) {
    // Must follow the order of kNupTable; a position of -1, or one past the table, counts as one
    // page.
    static const int kValues[] = {1, 2, 4, 8, 16, 22};
    return at >= 0 && at < 6 ? kValues[at] : 1;
}

void BackToOnePage(LayoutController* c) { SendMessageW(c->nup.control, CB_SETCURSEL, 0, 0); }

// The stored pages per sheet, shown again after a refused choice: the list
// and the setting never disagree.
void ShowStoredNup(LayoutController* c, SheetContext* ctx) {
    // When the stored count isn't in the list, the list shows one page.
    if (FindData(c->nup.control, ctx->pPrivate->MultipleUp) >= 0) SelectData(c->nup.control, ctx->pPrivate->MultipleUp);
    else BackToOnePage(c);
}

void LayoutPage_OnNupChange(LayoutController* c, SheetContext* ctx) {
    HWND dlg = c->dialog;
    UIPRIVDEVMODE* priv = ctx->pPrivate;
    const int value = NupOfSelection(SendMessageW(c->nup.control, CB_GETCURSEL, 0, 0));
    SHORT stored = 0;
    // The stored value is read from the device-mode feature. If the read fails nothing is changed,
    // and the list keeps the new selection.
    if (FAILED(Devmode_GetFeature(ctx, "MultipleUp", &stored, sizeof stored))) return;
    if (value == 22) {
        // Poster printing with any two-sided setting: after the warning the settings are forced
        // back to one page, order 0 and no border, and the page is marked changed instead of
        // refusing the choice.
        if (ctx->pPublic->dmDuplex == DMDUP_VERTICAL || ctx->pPublic->dmDuplex == DMDUP_HORIZONTAL ||
            ctx->pPublic->dmDuplex == UI_DMDUP_OTHER_TWO_SIDED || priv->Duplex == UI_DUPLEX_OTHER_TWO_SIDED) {
            if (ctx->hResDll) PaperCaps_WarnPosterDuplex(dlg, ctx);
            priv->MultipleUp = 1;
            BackToOnePage(c);
            priv->PageBorder = 0;
            priv->PageOrder = 0;
            LayoutPage_ResetOrderList(c, ctx, 1);
            LayoutPage_EnableForNup(c, 1);
            SendMessageW(c->order.control, CB_SETCURSEL, 0, 0);
            SendMessageW(c->border.control, CB_SETCURSEL, 0, 0);
            LayoutPage_MarkFavoriteChanged(ctx);
            Repaint(dlg, kPreview);
            Repaint(dlg, kOrder);
            Changed(dlg);
            return;
        }
        // A watermark refuses poster printing; the list goes back to the stored count and no
        // setting changes.
        if (priv->WatermarkData.sId > 0) {
            if (ctx->hResDll) PaperCaps_WarnPosterWatermark(dlg, 1, ctx);
            ShowStoredNup(c, ctx);
            return;
        }
    }
    // The basic page offers duplex only while the choice is not poster printing.
    if (BasicPageController* basic = BasicPage_GetController(ctx)) basic->duplexAvailable = value == 22 ? 0 : 1;
    // A scale other than 100 refuses every multi-page choice. For example, at 150 percent choosing
    // 4 shows message 5044 (5045 for poster), and the list returns to the stored count.
    if (priv->ScalePercent != 100 && value != 1) {
        WCHAR text[520], caption[520];
        Res_LoadString(ctx->hResDll, value == 22 ? 5045 : 5044, text, 520);
        Res_LoadString(ctx->hResDll, 5004, caption, 520);
        Lang_MessageBox(dlg, text, caption, MB_ICONWARNING);
        ShowStoredNup(c, ctx);
        return;
    }
    if (value == stored) return;
    priv->MultipleUp = static_cast<SHORT>(value);
    priv->PageOrder = 0;
    // One page and poster printing use no border, so it is zeroed in both the setting and the
    // list.
    if (value == 1 || value == 22) {
        priv->PageBorder = 0;
        SendMessageW(c->border.control, CB_SETCURSEL, 0, 0);
    }
    LayoutPage_ResetOrderList(c, ctx, value);
    LayoutPage_EnableForNup(c, value);
    SendMessageW(c->order.control, CB_SETCURSEL, 0, 0);
    LayoutPage_MarkFavoriteChanged(ctx);
    Repaint(dlg, kOrder);
    Repaint(dlg, kPreview);
    Changed(dlg);
}

int ParseScale(LayoutController* c) {
    WCHAR text[kControlTextCells + 1] = {};
    GetWindowTextW(c->scale.control, text, kControlTextCells + 1);
    int value = -1;
    if (IntegerEdit_GetValue(&c->scale, &value, text) != 1) value = -1;
    // Text that can't be parsed gives -1, which clamps to 25; "500" becomes 400.
    return std::clamp(value, 25, 400);
}

void LayoutPage_OnCommand(LayoutController* c, SheetContext* ctx, int id, int code) {
    HWND dlg = c->dialog;
    UIPRIVDEVMODE* priv = ctx->pPrivate;
    switch (id) {
        case kNup:
            if (code == CBN_SELCHANGE) LayoutPage_OnNupChange(c, ctx);
            break;
        case kOrder:
            if (code == CBN_SELCHANGE) {
                const LRESULT at = SendMessageW(c->order.control, CB_GETCURSEL, 0, 0);
                if (at < 0) break;
                // Two-up stores the list position; the other counts store the item's data, 2 to 5.
                const SHORT order = priv->MultipleUp == 2
                                        ? static_cast<SHORT>(at)
                                        : static_cast<SHORT>(SendMessageW(c->order.control, CB_GETITEMDATA,
                                                                          static_cast<WPARAM>(at), 0));
                if (order != priv->PageOrder) {
                    priv->PageOrder = order;
                    LayoutPage_MarkFavoriteChanged(ctx);
                    Repaint(dlg, kPreview);
                    Changed(dlg);
                }
            }
            break;
        case kBorder:
            if (code == CBN_SELCHANGE) {
                const LRESULT at = SendMessageW(c->border.control, CB_GETCURSEL, 0, 0);
                // Border positions equal their data, 0 and 1.
                if (at >= 0 && at != priv->PageBorder) {
                    priv->PageBorder = static_cast<SHORT>(at);
                    LayoutPage_MarkFavoriteChanged(ctx);
                    Repaint(dlg, kPreview);
                    Changed(dlg);
                }
            }
            break;
        case kLandscape:
        case kPortrait: {
            const SHORT want = id == kLandscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
            SHORT now = 0;
            Devmode_GetPublicField(ctx, DM_ORIENTATION, &now);
            // Clicking the button that is already selected changes nothing.
            if (now == want) break;
            Devmode_SetPublicField(ctx, DM_ORIENTATION, &want);
            c->orientation.Select(id);
            // The two-up order names depend on the orientation, so that list is refilled and its
            // order reset to 0.
            if (priv->MultipleUp == 2) {
                FillOrderList(dlg, ctx, 2);
                SendMessageW(c->order.control, CB_SETCURSEL, 0, 0);
                priv->PageOrder = 0;
            }
            Repaint(dlg, kOrder);
            Repaint(dlg, kPreview);
            Repaint(dlg, kNup);
            LayoutPage_MarkFavoriteChanged(ctx);
            Changed(dlg);
            break;
        }
        case kScale:
            if (code == EN_CHANGE) {
                // While typing, only complete valid text updates the setting, and the favourite
                // marker is left alone; leaving the field marks it and rewrites the text.
                if (IntegerEdit_CheckTyping(&c->scale) != 1) break;
                WCHAR text[kControlTextCells + 1] = {};
                GetWindowTextW(c->scale.control, text, kControlTextCells + 1);
                int value = 0;
                if (IntegerEdit_GetValue(&c->scale, &value, text) != 1) break;
                value = std::clamp(value, 25, 400);
                if (value != priv->ScalePercent) {
                    priv->ScalePercent = static_cast<SHORT>(value);
                    Repaint(dlg, kPreview);
                    Changed(dlg);
                }
            } else if (code == EN_KILLFOCUS) {
                const int value = ParseScale(c);
                if (value != priv->ScalePercent) {
                    priv->ScalePercent = static_cast<SHORT>(value);
                    Changed(dlg);
                    LayoutPage_MarkFavoriteChanged(ctx);
                    Repaint(dlg, kPreview);
                }
                // Rewrites the edit with the clamped value, so "999" is shown as 400 after focus
                // leaves.
                IntegerEdit_SetValue(&c->scale, value);
            }
            break;
        case kToner:
            priv->TonerSavingMode = priv->TonerSavingMode ? 0 : 1;
            CheckDlgButton(dlg, kToner, priv->TonerSavingMode ? BST_CHECKED : BST_UNCHECKED);
            // Toner saving fixes density at 0 and disables the list; turning it off sets density
            // 1, not the value from before.
            if (priv->TonerSavingMode) {
                priv->Thickness = 0;
                c->density.Enable(false);
                SendMessageW(c->density.control, CB_SETCURSEL, 0, 0);
            } else {
                priv->Thickness = 1;
                c->density.Enable(true);
                SendMessageW(c->density.control, CB_SETCURSEL, 1, 0);
            }
            Repaint(dlg, kPreview);
            Changed(dlg);
            break;
        case kRotate:
            priv->Rotate180 = priv->Rotate180 ? 0 : 1;
            CheckDlgButton(dlg, kRotate, priv->Rotate180 ? BST_CHECKED : BST_UNCHECKED);
            Repaint(dlg, kPreview);
            Changed(dlg);
            break;
        case kDensity:
            if (code == CBN_SELCHANGE) {
                const LRESULT at = SendMessageW(c->density.control, CB_GETCURSEL, 0, 0);
                if (at >= 0) priv->Thickness = static_cast<SHORT>(at);
            }
            Repaint(dlg, kPreview);
            Changed(dlg);
            break;
        // Restores one page, portrait, 100 percent, no turn, density 1 and no toner saving;
        // scaling is re-enabled unless Negative is above 0.
        case kDefaults: {
            BackToOnePage(c);
            priv->MultipleUp = 1;
            LayoutPage_EnableForNup(c, 1);
            priv->PageOrder = 0;
            priv->PageBorder = 0;
            LayoutPage_ResetOrderList(c, ctx, 1);
            SendMessageW(c->border.control, CB_SETCURSEL, 0, 0);
            CheckDlgButton(dlg, kPortrait, BST_CHECKED);
            CheckDlgButton(dlg, kLandscape, BST_UNCHECKED);
            const SHORT portrait = DMORIENT_PORTRAIT;
            Devmode_SetPublicField(ctx, DM_ORIENTATION, &portrait);
            priv->ScalePercent = 100;
            IntegerEdit_SetValue(&c->scale, 100);
            SendMessageW(c->scale.control, EM_SETREADONLY, FALSE, 0);
            c->scale.Enable(priv->Negative <= 0);
            priv->Rotate180 = 0;
            CheckDlgButton(dlg, kRotate, BST_UNCHECKED);
            priv->Thickness = 1;
            priv->TonerSavingMode = 0;
            CheckDlgButton(dlg, kToner, BST_UNCHECKED);
            c->density.Enable(true);
            SendMessageW(c->density.control, CB_SETCURSEL, 1, 0);
            Repaint(dlg, kNup);
            Repaint(dlg, kPreview);
            Changed(dlg);
            SetFocus(GetDlgItem(dlg, kDefaults));
            break;
        }
        default: break;
    }
}

// The leave-page scale check: 0 lets the page go, 1 keeps it.
LRESULT ScaleLeaveCheck(LayoutController* c, SheetContext* ctx) {
    SHORT nup = 0;
    LONG flag = 0;
    if (FAILED(Devmode_GetFeature(ctx, "MultipleUp", &nup, sizeof nup)) ||
        FAILED(Devmode_GetFeature(ctx, "ScaleFlag", &flag, sizeof flag)))
        return 0;
    // Only one page per sheet with ScaleFlag 2 is checked; any other case, or a failed feature
    // read, lets the page go.
    if (nup > 1 || flag != 2) return 0;
    WCHAR text[kControlTextCells + 1] = {};
    GetWindowTextW(c->scale.control, text, kControlTextCells + 1);
    Text_TrimSpaces(text);
    // An empty field keeps the user on the page.
    if (!text[0]) return 1;
    long value;
    if (Text_IsSignedInteger(text)) {
        value = 0;
        char narrow[20] = {};
        // Only the first 19 characters are copied; strtol stops at the first non-digit, so "150%"
        // reads as 150.
        for (int i = 0; i < 19 && text[i]; ++i) narrow[i] = static_cast<char>(text[i]);
        value = std::strtol(narrow, nullptr, 10);
    } else {
        char narrow[20] = {};
        // Characters outside ASCII become '?', which ends the number for strtol.
        for (int i = 0; i < 19 && text[i]; ++i) narrow[i] = text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
        value = std::strtol(narrow, nullptr, 10);
    }
    // A value outside 25 to 400 keeps the page, for example "20". A valid value is stored in
    // ScaleRadio.
    if (value < 25 || value > 400) return 1;
    if (value != ctx->pPrivate->ScaleRadio) {
        ctx->pPrivate->ScaleRadio = static_cast<LONG>(value);
        Changed(c->dialog);
        IntegerEdit_SetValue(&c->scale, static_cast<int>(value));
    }
    return 0;
}

LRESULT LayoutPage_OnNotify(HWND dlg, SheetContext* ctx, NMHDR* hdr) {
    LayoutController* c = LayoutPage_GetController(ctx);
    if (!c) return 0;
    UIPRIVDEVMODE* priv = ctx->pPrivate;
    switch (hdr->code) {
        case TTN_GETDISPINFOW: {
            auto* info = reinterpret_cast<NMTTDISPINFOW*>(hdr);
            c->tipText[0] = 0;
            HWND control = (info->uFlags & TTF_IDISHWND) ? reinterpret_cast<HWND>(info->hdr.idFrom) : nullptr;
            // Only the scale icon gets a text, and only while several pages per sheet make scaling
            // unavailable with Negative at 0; every other request gets an empty text.
            if (control && GetDlgCtrlID(control) == kIconScale && priv->MultipleUp != 1 && priv->Negative == 0)
                Res_LoadString(ctx->hResDll, 5043, c->tipText, 520);
            info->lpszText = c->tipText;
            return 0;
        }
        case PSN_SETACTIVE:
            if (ctx->activePage != kActiveLayout) {
                // Another page (a favourite, a reset) may have changed the
                // pages per sheet or the orientation the orders belong to.
                FillOrderList(dlg, ctx, priv->MultipleUp);
                LayoutPage_Refresh(c, ctx);
                LayoutPage_EnableForNup(c, priv->MultipleUp);
                const bool available = priv->MultipleUp <= 1 && priv->Negative == 0;
                c->scale.Enable(available);
                ShowWindow(GetDlgItem(dlg, kIconScale), available ? SW_HIDE : SW_SHOW);
                if (available) IntegerEdit_SetValue(&c->scale, priv->ScalePercent);
                ctx->activePage = kActiveLayout;
            }
            return 0;
        // 1 keeps the user on the page; 0 lets the sheet move on.
        case PSN_KILLACTIVE: return ScaleLeaveCheck(c, ctx);
        case PSN_APPLY: return Sheet_Apply(dlg, ctx) ? PSNRET_NOERROR : PSNRET_INVALID;
        // Cancel clears the applied mark.
        case PSN_RESET: ctx->applied = 0; return 0;
        case PSN_HELP: Page_ShowHelp(dlg, 506); return 1;
        default: return 0;
    }
}

// The preview bitmap of the settings.
WORD PreviewBitmap(SheetContext* ctx) {
    const UIPRIVDEVMODE* priv = ctx->pPrivate;
    const int landscape = Landscape(ctx) ? 1 : 0;
    // Poster settings take precedence over pages per sheet. For example, landscape with crop marks
    // and poster type 0 gives row 4+2+0 = 6; both flags are clamped to 0 or 1.
    if (priv->PosterPrint) {
        const int row = std::clamp(4 * landscape + 2 * std::clamp<int>(priv->CropMarks, 0, 1) +
                                       std::clamp<int>(priv->PosterType, 0, 1),
                                   0, 7);
        return kPosterBitmaps[row][0];
    }
    int row;
    switch (priv->MultipleUp) {
        case 2: row = 0; break;
        case 4: row = 1; break;
        case 8: row = 2; break;
        case 16: row = 3; break;
        case 22: row = 4; break;
        // Any other count, including 1, shows the one-page picture for the orientation.
        default: return landscape ? 886 : 888;
    }
    // Columns from the stored order, kept within the table.
    int column = (priv->MultipleUp == 2 || priv->MultipleUp == 22) ? priv->PageOrder
                                                                   : (priv->PageOrder < 2 ? 0 : priv->PageOrder - 2);
    column = std::clamp(column, 0, row == 0 ? 1 : 3);
    const int border = priv->PageBorder ? 1 : 0;
    return kPreviewBitmaps[border][landscape][row][column];
}

void LayoutPage_OnDrawItem(SheetContext* ctx, const DRAWITEMSTRUCT* item) {
    // Owner-drawn combo items are not drawn here.
    if (item->CtlType == ODT_COMBOBOX) return;
    if (item->CtlID == static_cast<UINT>(kPicture)) {
        Page_DrawBitmap(item->hDC, ctx->hResDll, 901, item->rcItem, true, 0xEEF3F4);
        return;
    }
    if (item->CtlID != static_cast<UINT>(kPreview)) return;
    // The bitmap is loaded on every paint and deleted after drawing. While toner saving is on,
    // density 0 is passed, so the preview is drawn lighter.
    HBITMAP bitmap = LoadBitmapW(ctx->hResDll, MAKEINTRESOURCEW(PreviewBitmap(ctx)));
    if (!bitmap) return;
    const UIPRIVDEVMODE* priv = ctx->pPrivate;
    BITMAP bm{};
    GetObjectW(bitmap, sizeof bm, &bm);
    RECT target{item->rcItem.left, item->rcItem.top, item->rcItem.left + bm.bmWidth, item->rcItem.top + bm.bmHeight};
    Preview_DrawPage(item->hDC, bitmap, target, priv->TonerSavingMode ? 0 : priv->Thickness, priv->Rotate180 != 0,
                     priv->ScalePercent);
    DeleteObject(bitmap);
}

void OnHelp(HWND dlg, const HELPINFO* info) {
    static const HelpRow kHelp[] = {{kScale, 1172},    {kNup, 1172},      {kOrder, 1172},     {kBorder, 1172},
                                    {kDefaults, 2004}, {kPortrait, 1165}, {kLandscape, 1165}, {kDensity, 1456},
                                    {1437, 1456},      {kToner, 1736},    {kRotate, 1702}};
    Page_ShowHelpFor(dlg, info, kHelp);
}

struct Registration {
    // Static object: it registers the page procedure for the layout template during static
    // initialisation.
    Registration() { Sheet_RegisterPageProc(kTemplateLayout, LayoutPageProc); }
} g_registration;

}  // namespace

void Preview_Lighten(BYTE* buffer, int width, int height, int stride, int amount) {
    // Rows are 24-bit BGR. The first three rows, the last two and the bytes within six of either
    // row edge are skipped, so the page outline keeps its colour.
    for (int row = 3; row < height - 2; ++row) {
        BYTE* p = buffer + static_cast<ptrdiff_t>(row) * stride;
        for (int x = 0; x < width; ++x) {
            const int at = x * 3;
            if (at <= 6 || at >= stride - 6) continue;
            const int b = p[at], g = p[at + 1], r = p[at + 2];
            // Rounded luma of 255 counts as paper and is left white: (254,255,255) gives
            // (7620+15045+2805+50)/100 = 255. With amount 120, grey 100 becomes 220.
            if ((30 * r + 59 * g + 11 * b + 50) / 100 == 255) continue;
            for (int k = 0; k < 3; ++k) p[at + k] = static_cast<BYTE>(std::clamp(p[at + k] + amount, 0, 255));
        }
    }
}

void Preview_DrawPage(HDC target, HBITMAP bitmap, const RECT& rect, int density, bool turn, int scale) {
    BITMAP bm{};
    if (!GetObjectW(bitmap, sizeof bm, &bm)) return;
    // DIB rows are padded to 4 bytes: a width of 101 gives 303 bytes, padded to 304.
    const int w = bm.bmWidth, h = bm.bmHeight, stride = (w * 3 + 3) & ~3;
    const int rw = rect.right - rect.left, rh = rect.bottom - rect.top;
    HDC memory = CreateCompatibleDC(target);
    HBITMAP canvas = memory ? CreateCompatibleBitmap(target, rw, rh) : nullptr;
    std::vector<BYTE> buffer;
    // If the allocation fails, the buffer is emptied, and the check below returns without drawing.
    try {
        buffer.resize(static_cast<size_t>(stride) * static_cast<size_t>(h) + 2048);
    } catch (...) {
        buffer.clear();
    }
    if (!memory || !canvas || buffer.empty()) {
        if (canvas) DeleteObject(canvas);
        if (memory) DeleteDC(memory);
        return;
    }
    HGDIOBJ oldBitmap = SelectObject(memory, canvas);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    bi.bmiHeader.biCompression = BI_RGB;
    GetDIBits(memory, bitmap, 0, static_cast<UINT>(h), buffer.data(), &bi, DIB_RGB_COLORS);
    // Density 0 lightens, 2 darkens, and 1 is drawn unchanged.
    if (density == 0) Preview_Lighten(buffer.data(), w, h, stride, 120);
    else if (density == 2) Preview_Lighten(buffer.data(), w, h, stride, -40);
    // Negative extents in StretchBlt mirror both axes, which turns the page by 180 degrees; the
    // turned pixels are read back into the buffer for the steps below.
    if (turn) {
        SetDIBitsToDevice(memory, 0, 0, static_cast<DWORD>(w), static_cast<DWORD>(h), 0, 0, 0, static_cast<UINT>(h),
                          buffer.data(), &bi, DIB_RGB_COLORS);
        StretchBlt(memory, w - 1, h - 1, -w, -h, memory, 0, 0, w, h, SRCCOPY);
        GetDIBits(memory, canvas, 0, static_cast<UINT>(h), buffer.data(), &bi, DIB_RGB_COLORS);
    }
    // The canvas has the size of the target rectangle and starts white; the picture is placed at
    // its top-left corner.
    PatBlt(memory, 0, 0, rw, rh, WHITENESS);
    if (scale != 100) {
        // The page outline goes; the page is drawn smaller; the outline is
        // drawn again at full size.
        auto white = [&](int row, int x) {
            BYTE* p = buffer.data() + static_cast<ptrdiff_t>(row) * stride + x * 3;
            p[0] = p[1] = p[2] = 255;
        };
        for (int row = 0; row < h; ++row) {
            if (row < 3 || row >= h - 2) {
                for (int x = 0; x < w; ++x) white(row, x);
            } else {
                white(row, 0);
                white(row, w - 1);
            }
        }
        // The picture is shrunk or enlarged from the top-left corner: a width of 120 at 50 percent
        // is drawn 60 wide.
        StretchDIBits(memory, 0, 0, w * scale / 100, h * scale / 100, 0, 0, w, h, buffer.data(), &bi, DIB_RGB_COLORS,
                      SRCCOPY);
        HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
        HGDIOBJ oldPen = SelectObject(memory, pen);
        MoveToEx(memory, 0, 0, nullptr);
        LineTo(memory, w - 1, 0);
        LineTo(memory, w - 1, h - 1);
        LineTo(memory, 0, h - 1);
        LineTo(memory, 0, 0);
        SelectObject(memory, oldPen);
        DeleteObject(pen);
    } else {
        SetDIBitsToDevice(memory, 0, 0, static_cast<DWORD>(w), static_cast<DWORD>(h), 0, 0, 0, static_cast<UINT>(h),
                          buffer.data(), &bi, DIB_RGB_COLORS);
    }
    // The whole canvas is copied at once, so the target is painted in one step.
    BitBlt(target, rect.left, rect.top, rw, rh, memory, 0, 0, SRCCOPY);
    SelectObject(memory, oldBitmap);
    DeleteObject(canvas);
    DeleteDC(memory);
}

INT_PTR CALLBACK LayoutPageProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    SheetContext* ctx = ContextOf(hDlg);
    // Every notification gets its own answer, never one left from before.
    INT_PTR answer = 0;
    // Initialisation and notifications are handled by the shared page handler, which also provides
    // the answer.
    if (Page_CommonMessage(hDlg, msg, lParam, ctx, LayoutPage_OnInitDialog, LayoutPage_OnNotify, &answer))
        return answer;
    switch (msg) {
        case WM_SHOWWINDOW:
            // The read-only lock is applied again each time the page is shown.
            if (ctx && ctx->readOnly)
                for (int id : {1015, 1043, kOrderLabel, kNup, kScale, kDefaults, 1443}) Enable(hDlg, id, false);
            return 0;
        case WM_DRAWITEM:
            if (ctx && lParam) LayoutPage_OnDrawItem(ctx, reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
            return 0;
        case WM_MEASUREITEM: {
            auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
            // Only the pages-per-sheet and order lists are measured here, both with the bold
            // font's height.
            if (item && (item->CtlID == kNup || item->CtlID == kOrder)) Font_BoldHeight(hDlg, item);
            return 0;
        }
        case WM_HELP:
            if (lParam) OnHelp(hDlg, reinterpret_cast<const HELPINFO*>(lParam));
            return 0;
        case WM_COMMAND: {
            LayoutController* c = ctx ? LayoutPage_GetController(ctx) : nullptr;
            // Commands before initialisation, or for another window's controller, are ignored.
            if (c && c->dialog == hDlg) LayoutPage_OnCommand(c, ctx, LOWORD(wParam), HIWORD(wParam));
            return 0;
        }
        default: return 0;
    }
}
