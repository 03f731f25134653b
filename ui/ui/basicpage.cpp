// The basic page: favourites (named sets of settings), copies, collation,
// reverse order, two-sided printing and resolution, and the snapshot that
// tells when the favourite name no longer describes the settings.
#include <cstring>

#include "lang.h"
#include "locale.h"
#include "pageframe.h"
#include "pagehelp.h"
#include "pages.h"
#include "papercaps.h"
#include "pcl6/intrface/duplexpapers.h"
#include "stores.h"
#include "watermarklist.h"

namespace {

// These are the dialog's control ids. kIconDuplex and kIconReverse are warning icons shown beside
// a disabled choice, and kOrderPicture is the owner-drawn picture whose bitmap follows collation
// and reverse order.
constexpr int kFavorites = 1009, kSave = 1181, kDelete = 1182, kCopies = 1019, kCopiesSpin = 1020,
              kCollate = 1008, kReverse = 1394, kSimplex = 1240, kLongEdge = 1125, kShortEdge = 1241,
              kRes600 = 1242, kRes1200 = 1243, kDefaults = 1064, kIconDuplex = 1447, kIconReverse = 1448,
              kOrderPicture = 1176;
// These are string resource ids: the default favourite's name and the factory favourite's name,
// both loaded from the resource DLL.
constexpr UINT kIdsDefaultFavorite = 202, kIdsFactory = 4011;
constexpr int kNameCells = 256;

// Reads the SheetContext pointer kept in the dialog's DWLP_USER slot; the helpers below accept a
// null result.
SheetContext* ContextOf(HWND dlg) { return reinterpret_cast<SheetContext*>(GetWindowLongPtrW(dlg, DWLP_USER)); }

// PSM_CHANGED tells the parent property sheet that this page's settings changed.
void Changed(HWND dlg) { SendMessageW(GetParent(dlg), PSM_CHANGED, reinterpret_cast<WPARAM>(dlg), 0); }

void Enable(HWND dlg, int id, bool on) { EnableWindow(GetDlgItem(dlg, id), on ? TRUE : FALSE); }
void Show(HWND dlg, int id, bool on) { ShowWindow(GetDlgItem(dlg, id), on ? SW_SHOW : SW_HIDE); }

void Repaint(HWND dlg, int id) { InvalidateRect(GetDlgItem(dlg, id), nullptr, TRUE); }

// Loads the text and the caption from the resource DLL, using a null module when there is no
// context, and returns the button the user pressed.
int Box(HWND dlg, UINT textId, UINT captionId, UINT style) {
    const SheetContext* ctx = ContextOf(dlg);
    WCHAR text[520], caption[520];
    Res_LoadString(ctx ? ctx->hResDll : nullptr, textId, text, 520);
    Res_LoadString(ctx ? ctx->hResDll : nullptr, captionId, caption, 520);
    return Lang_MessageBox(dlg, text, caption, style);
}

void LoadText(const SheetContext* ctx, UINT id, WCHAR* out, int cells) {
    Res_LoadString(ctx ? ctx->hResDll : nullptr, id, out, cells);
}

void BoxText(HWND dlg, UINT textId, UINT captionId, UINT style) { Box(dlg, textId, captionId, style); }

// The box's text, at most 255 characters, trimmed.
void BoxName(const BasicPageController* c, WCHAR out[kNameCells]) {
    out[0] = 0;
    GetWindowTextW(c->favorites.control, out, kNameCells);
    Text_TrimSpaces(out);
}

// Applies the same test that Refresh uses for the duplex flag: standard media, no reverse order,
// MultipleUp not 22, and no positive long-edge conflict for the current paper. Unlike Refresh, it
// never resets dmDuplex.
bool DuplexPossible(SheetContext* ctx) {
    PaperCapsIndex index;
    PaperCaps_BuildIndex(&index, ctx);
    return ctx->pPublic->dmMediaType == DMMEDIA_STANDARD && ctx->pPrivate->ReverseOrder == 0 &&
           ctx->pPrivate->MultipleUp != 22 && PaperCaps_DuplexConflict(&index, ctx->pPublic->dmPaperSize, DMDUP_VERTICAL) <= 0;
}

// A flag of 1 enables the three duplex buttons and hides the warning icon; any other value
// disables them and shows the icon.
void BasicPage_EnableDuplex(BasicPageController* c, int flag) {
    c->duplexGroup.Enable(flag == 1);
    Show(c->dialog, kIconDuplex, flag != 1);
}

// Sets the paper page's mediaEnabled only when that page's controller exists for this context.
void SetPaperMediaEnabled(const SheetContext* ctx, int value) {
    if (PaperPageController* paper = PaperPage_GetController(ctx)) paper->mediaEnabled = value;
}

// Copies the settings into the controls, and may also correct the settings. Copies below 1 become
// 1, a paper conflict forces simplex, and a favourite name missing from the list is replaced by
// the changed name.
void BasicPage_Refresh(BasicPageController* c, SheetContext* ctx) {
    HWND dlg = c->dialog;
    DEVMODEW* pub = ctx->pPublic;
    UIPRIVDEVMODE* priv = ctx->pPrivate;
    WCHAR changed[kChangedNameCells];
    Favorites_ChangedName(ctx, changed);
    // 1-3: the favourite of the settings.
    int match = static_cast<int>(
        SendMessageW(c->favorites.control, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                     reinterpret_cast<LPARAM>(priv->FavoriteName)));
    if (wcscmp16(priv->FavoriteName, changed) != 0) SetWindowTextW(c->favorites.control, priv->FavoriteName);
    // A name the list lacks is replaced, in the settings and in the box, by the changed name. A
    // favourite just deleted from the store is one such case.
    if (match < 0) {
        wcsncpy_s16(priv->FavoriteName, std::size(priv->FavoriteName), changed, kChangedNameCells - 1);
        SetWindowTextW(c->favorites.control, changed);
    }
    // Delete is enabled only for a match at index 1 or later, so the list's first item and any
    // name not found leave it disabled.
    c->remove.Enable(match > 0);
    if (match >= 0) SendMessageW(c->favorites.control, CB_SETCURSEL, static_cast<WPARAM>(match), 0);
    // 4: copies.
    if (pub->dmCopies < 1) pub->dmCopies = 1;
    IntegerEdit_SetValue(&c->copiesEdit, pub->dmCopies);
    // 5, 6: resolution, collation, order.
    c->resolutionGroup.Select(pub->dmPrintQuality == 1200 ? kRes1200 : kRes600);
    CheckDlgButton(dlg, kCollate, pub->dmCollate == DMCOLLATE_TRUE ? BST_CHECKED : BST_UNCHECKED);
    Enable(dlg, kCollate, true);
    CheckDlgButton(dlg, kReverse, priv->ReverseOrder ? BST_CHECKED : BST_UNCHECKED);
    // 7: whether two-sided printing may be chosen.
    int flag = (pub->dmMediaType == DMMEDIA_STANDARD && priv->ReverseOrder == 0 && priv->MultipleUp != 22) ? 1 : 0;
    PaperCapsIndex index;
    PaperCaps_BuildIndex(&index, ctx);
    // A positive conflict for long-edge printing on the current paper disables duplex even when
    // media, order and layout allow it, and stores simplex.
    if (PaperCaps_DuplexConflict(&index, pub->dmPaperSize, DMDUP_VERTICAL) > 0) {
        flag = 0;
        pub->dmDuplex = DMDUP_SIMPLEX;
    }
    // The value is kept on the controller; the reverse-order handler and page activation recompute
    // it with DuplexPossible.
    c->duplexAvailable = flag;
    // 8, 9: the duplex buttons.
    SetPaperMediaEnabled(ctx, (pub->dmDuplex == DMDUP_VERTICAL || pub->dmDuplex == DMDUP_HORIZONTAL) ? 0 : 1);
    c->duplexGroup.Select(pub->dmDuplex == DMDUP_VERTICAL     ? kLongEdge
                          : pub->dmDuplex == DMDUP_HORIZONTAL ? kShortEdge
                                                              : kSimplex);
    BasicPage_EnableDuplex(c, flag);
    // 10: reverse order is refused with two-sided printing.
    bool twoSided = pub->dmDuplex > DMDUP_SIMPLEX || priv->Duplex == UI_DUPLEX_OTHER_TWO_SIDED;
    Enable(dlg, kReverse, !twoSided);
    Show(dlg, kIconReverse, twoSided);
    // 11.
    Source_SetDefault(priv->SourceTray, ctx);
}

// Lists the store's favourites in the box. An empty store is first seeded with the current name,
// saved both as a favourite and as the current entry, which makes the count 1.
void BasicPage_FillFavorites(BasicPageController* c, SheetContext* ctx) {
    FavoritesStore store;
    if (!store.Open()) return;
    int n = store.Count();
    if (n == 0) {
        // A name longer than 32 characters is not saved, and the box is left empty.
        if (wcslen16(ctx->pPrivate->FavoriteName) > 32) return;
        if (!store.Save(ctx->pPrivate->FavoriteName, ctx, 0)) return;
        store.SaveCurrent(ctx->pPrivate->FavoriteName, ctx, 0);
        n = 1;
    }
    NameList names{};
    if (!NameList_Create(&names)) return;
    int listed = store.List(&names, n);
    // A listing shorter than the count is treated as failure, and the box keeps its earlier items.
    if (listed >= n) {
        SendMessageW(c->favorites.control, CB_RESETCONTENT, 0, 0);
        for (int i = 0; i < n && i < names.count; ++i)
            SendMessageW(c->favorites.control, CB_INSERTSTRING, static_cast<WPARAM>(i),
                         reinterpret_cast<LPARAM>(names.items[i]));
        // The selection is cleared here; the later Refresh selects the item matching the current
        // name.
        SendMessageW(c->favorites.control, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    }
    NameList_Free(&names);
}

void BasicPage_Init(BasicPageController* c, HWND dlg, SheetContext* ctx) {
    c->dialog = dlg;
    Ctl_SetWarningIcon(dlg, kIconDuplex);
    Ctl_SetWarningIcon(dlg, kIconReverse);
    c->tipDuplex = Ctl_AddTooltip(dlg, kIconDuplex);
    c->tipReverse = Ctl_AddTooltip(dlg, kIconReverse);
    c->copiesSpin.Attach(dlg, kCopiesSpin);
    c->copiesEdit.Attach(dlg, kCopies);
    // Fractional bounds let every integer from 1 to 999 pass the float range check; with no
    // decimals and 3 characters, the box takes whole numbers up to 999.
    c->copiesEdit.range.minimum = 0.9999f;
    c->copiesEdit.range.maximum = 999.0001f;
    c->copiesEdit.decimals = 0;
    c->copiesEdit.maxLength = 3;
    c->copiesSpin.Bind(&c->copiesEdit);
    c->save.Attach(dlg, kSave);
    c->remove.Attach(dlg, kDelete);
    c->favorites.Attach(dlg, kFavorites);
    // CB_LIMITTEXT caps typed favourite names at 16 characters.
    SendMessageW(c->favorites.control, CB_LIMITTEXT, 16, 0);
    if (PaperPageController* paper = PaperPage_GetController(ctx)) paper->sourceEnabled = 0;
    c->duplexGroup.Attach(dlg, kSimplex);
    // The members are cleared after Attach so that the group holds just the three buttons added
    // below, in this order.
    c->duplexGroup.members.clear();
    const int duplexIds[3] = {kSimplex, kLongEdge, kShortEdge};
    for (int i = 0; i < 3; ++i) {
        c->duplexButtons[i].Attach(dlg, duplexIds[i]);
        c->duplexGroup.Add(&c->duplexButtons[i]);
    }
    c->resolutionGroup.Attach(dlg, kRes600);
    c->resolutionGroup.members.clear();
    c->resolutionButtons[0].Attach(dlg, kRes600);
    c->resolutionButtons[1].Attach(dlg, kRes1200);
    c->resolutionGroup.Add(&c->resolutionButtons[0]);
    c->resolutionGroup.Add(&c->resolutionButtons[1]);
    c->collate.Attach(dlg, kCollate);
    c->reverseOrder.Attach(dlg, kReverse);
    // The list is filled before Refresh because Refresh searches it for the current name. lastName
    // is then read after Refresh, so it holds the name that Refresh placed in the box.
    BasicPage_FillFavorites(c, ctx);
    c->save.Enable(false);
    c->remove.Enable(false);
    c->selecting = 0;
    BasicPage_Refresh(c, ctx);
    c->lastName[0] = 0;
    GetWindowTextW(c->favorites.control, c->lastName, 256);
    // The tracker is created at most once per controller. Every later use checks it for null,
    // because a failed nothrow allocation leaves it null.
    if (!c->tracker) {
        c->tracker = new (std::nothrow) SnapshotTracker();
        if (c->tracker) c->tracker->dialog = dlg;
    }
}

void Recapture(BasicPageController* c, SheetContext* ctx) {
    if (c->tracker && c->tracker->snapshot) c->tracker->snapshot->Recapture(ctx);
}

void BasicPage_OnInitDialog(HWND dlg, SheetContext* ctx) {
    HMODULE lib = ctx->hResDll;
    WCHAR text[512];
    if (LoadStringW(lib, 106, text, 512) > 0) SetWindowTextW(dlg, text);
    // Each pair is a string resource id and a control id. A control gets text only when it exists
    // and its string loads.
    static const int kCaptions[][2] = {{1201, kSave},      {1202, kDelete},  {1006, 1018},      {1010, kCollate},
                                       {3112, kRes600},    {3113, kRes1200}, {4002, 1395},      {4003, 1396},
                                       {4004, 1397},       {4005, kReverse}, {4006, kSimplex},  {4007, kLongEdge},
                                       {4008, kShortEdge}, {4009, 1398},     {1011, kDefaults}, {129, 1414}};
    for (const auto& cap : kCaptions)
        if (GetDlgItem(dlg, cap[1]) && LoadStringW(lib, static_cast<UINT>(cap[0]), text, 512) > 0)
            SetDlgItemTextW(dlg, cap[1], text);
    BasicPageController* c = BasicPage_GetController(ctx);
    if (!c) return;
    // The store is held through the registry's reference count until the release at the end of
    // this function.
    SettingsStore* store = new (std::nothrow) FavoritesStore();
    ControllerRegistry_AddRef(store);
    WCHAR changed[kChangedNameCells];
    Favorites_ChangedName(ctx, changed);
    // This stays empty when there is no default context, and an empty name skips seeding the store
    // below.
    WCHAR defaultName[kNameCells] = {};
    if (const SheetContext* defaults = Sheet_DefaultContext())
        wcsncpy_s16(defaultName, kNameCells, defaults->pPrivate->FavoriteName, kNameCells - 1);
    UIPRIVDEVMODE* priv = ctx->pPrivate;
    // The default name stands only for the default paper, duplex and source.
    if (wcscmp16(priv->FavoriteName, defaultName) == 0 &&
        (ctx->pPublic->dmPaperSize != Paper_LocaleDefault() || ctx->pPublic->dmDuplex != DMDUP_VERTICAL ||
         ctx->pPublic->dmDefaultSource != DMBIN_AUTO))
        wcsncpy_s16(priv->FavoriteName, std::size(priv->FavoriteName), changed, kChangedNameCells - 1);
    if (store && store->Open()) {
        const SheetContext* defaults = Sheet_DefaultContext();
        // A Load with no context only tests whether the name is stored; the default favourite is
        // saved only when it is absent.
        if (defaults && defaultName[0] && !store->Load(defaultName, nullptr, 0))
            store->Save(defaultName, defaults, 0);
        // A favourite named in settings from elsewhere joins the list, when
        // its name is sound and the store has room.
        if (wcscmp16(priv->FavoriteName, changed) != 0 && priv->FavoriteName[0] &&
            !store->Load(priv->FavoriteName, nullptr, 0) && Name_IsValid(priv->FavoriteName) &&
            wcslen16(priv->FavoriteName) <= kStoreNameMax && store->Count() < store->Capacity())
            store->Save(priv->FavoriteName, ctx, 0);
    }
    // Init runs after the store work so that its list includes the favourites just saved.
    BasicPage_Init(c, dlg, ctx);
    // The snapshot is taken after Init's Refresh, so it holds the settings as Refresh corrected
    // them; later change checks compare against it.
    if (c->tracker) {
        if (c->tracker->snapshot) c->tracker->snapshot->Recapture(ctx);
        else c->tracker->snapshot = new (std::nothrow) SettingsSnapshot(ctx);
        c->tracker->activePage = kActiveBasic;
    }
    ctx->activePage = kActiveBasic;
    SetClassLongW(dlg, GCL_HCURSOR, 0);
    ControllerRegistry_Release(store);
}

// ---- favourites ----

// A favourite keeps the watermark it was saved with only while the watermark
// list still has its id; a deleted one gives way to the list's first record.
void KeepListedWatermark(SheetContext* ctx) {
    std::vector<WatermarkRecord> list = WatermarkList_Load();
    // An empty list or an unreadable WatermarkData feature leaves the favourite's watermark as it
    // is.
    if (list.empty()) return;
    WatermarkRecord current{};
    if (FAILED(Devmode_GetFeature(ctx, "WatermarkData", &current, sizeof current))) return;
    for (const WatermarkRecord& r : list)
        if (r.sId == current.sId) return;
    Devmode_SetFeature(ctx, "WatermarkData", &list.front(), sizeof list.front());
}

void Favorites_OnSelect(BasicPageController* c, SheetContext* ctx) {
    HWND dlg = c->dialog;
    // The flag is set first so that the CBN_CLOSEUP that follows sees that a selection happened
    // and keeps the box text.
    c->selecting = 1;
    if (SendMessageW(c->favorites.control, CB_GETCURSEL, 0, 0) < 0) {
        c->save.Enable(false);
        return;
    }
    WCHAR name[kControlTextCells + 1] = {};
    ComboBox_GetSelectedText(&c->favorites, name);
    Text_TrimSpaces(name);
    if (!name[0]) {
        BoxText(dlg, 2064, 2060, MB_OK);
        return;
    }
    UIPRIVDEVMODE* priv = ctx->pPrivate;
    // Choosing the current name again enables Delete only when lastName also holds that name. The
    // favourite is still loaded afterwards.
    if (wcscmp16(name, priv->FavoriteName) == 0) {
        c->save.Enable(false);
        if (wcscmp16(c->lastName, name) == 0) c->remove.Enable(true);
        wcsncpy_s16(c->lastName, 260, name, 259);
    }
    FavoritesStore store;
    // On a failed load the user is told, and FavoriteName and the box state are not changed here.
    if (!store.Load(name, ctx, 0)) {
        BoxText(dlg, 2062, 2060, MB_OK);
        return;
    }
    wcsncpy_s16(priv->FavoriteName, std::size(priv->FavoriteName), name, 255);
    DEVMODEW* pub = ctx->pPublic;
    // Paper ids of 288 or more are checked against the stored custom papers; an id no longer
    // stored falls back to the locale's default paper.
    if (pub->dmPaperSize >= 288) {
        CustomPaperEntry entries[kCustomPaperStoreMax];
        int n = CustomPaper_LoadAll(entries, kCustomPaperStoreMax);
        bool found = false;
        for (int i = 0; i < n; ++i) found = found || entries[i].lPaperId == pub->dmPaperSize;
        if (!found) pub->dmPaperSize = Paper_LocaleDefault();
    }
    // The watermark check runs before Refresh so that the refreshed page and the stored settings
    // agree.
    KeepListedWatermark(ctx);
    BasicPage_Refresh(c, ctx);
    wcsncpy_s16(c->lastName, 260, name, 259);
    WCHAR factory[kNameCells];
    LoadText(ctx, kIdsFactory, factory, kNameCells);
    if (wcscmp16(name, factory) == 0) {
        // Sizes are in DEVMODE's tenths of a millimetre: 2100 x 2970 for A4, 2159 x 2794 for
        // Letter. This happens after Refresh, so the factory favourite's stored paper is
        // overridden.
        if (Locale_UsesA4Paper()) pub->dmPaperSize = DMPAPER_A4, pub->dmPaperWidth = 2100, pub->dmPaperLength = 2970;
        else pub->dmPaperSize = DMPAPER_LETTER, pub->dmPaperWidth = 2159, pub->dmPaperLength = 2794;
        c->save.Enable(false);
        c->remove.Enable(false);
    }
    c->save.Enable(false);
    Changed(dlg);
}

// Runs on every keystroke in the box. Save is enabled only for a non-empty, valid name that is
// neither the factory name nor the changed name, and Delete is disabled in each case.
void Favorites_OnEditName(BasicPageController* c, SheetContext* ctx) {
    WCHAR text[kNameCells];
    BoxName(c, text);
    if (!text[0]) {
        c->save.Enable(false);
        c->remove.Enable(false);
        return;
    }
    if (!Name_IsValid(text)) {
        // Invalid characters are stripped and the text rewritten with the caret at its end; Save
        // stays as it was until the next edit passes the checks.
        Name_RemoveInvalidChars(text);
        SetWindowTextW(c->favorites.control, text);
        LPARAM end = static_cast<LPARAM>(wcslen16(text));
        SendMessageW(c->favorites.control, CB_SETEDITSEL, 0, MAKELPARAM(end, end));
        return;
    }
    WCHAR factory[kNameCells], changed[kChangedNameCells];
    LoadText(ctx, kIdsFactory, factory, kNameCells);
    Favorites_ChangedName(ctx, changed);
    if (wcscmp16(text, factory) == 0 || wcscmp16(text, changed) == 0) {
        c->save.Enable(false);
        c->remove.Enable(false);
        return;
    }
    wcsncpy_s16(c->lastName, 260, text, 259);
    c->save.Enable(true);
    c->remove.Enable(false);
}

void Favorites_OnKillFocus(BasicPageController* c, SheetContext* ctx) {
    WCHAR text[kNameCells] = {};
    GetWindowTextW(c->favorites.control, text, kNameCells);
    if (!text[0]) {
        // An emptied box gets lastName back. The selection range from the text's end to -1 leaves
        // the caret at the end with nothing selected.
        SetWindowTextW(c->favorites.control, c->lastName);
        LPARAM end = static_cast<LPARAM>(wcslen16(c->lastName));
        SendMessageW(c->favorites.control, CB_SETEDITSEL, 0, MAKELPARAM(end, -1));
        GetWindowTextW(c->favorites.control, text, kNameCells);
    }
    WCHAR changed[kChangedNameCells];
    Favorites_ChangedName(ctx, changed);
    // The changed name never leaves Save enabled.
    if (wcscmp16(text, changed) == 0) c->save.Enable(false);
}

void Favorites_OnSelectCancel(BasicPageController* c, SheetContext* ctx) {
    WCHAR text[kControlTextCells + 1] = {};
    if (ComboBox_GetSelectedText(&c->favorites, text) < 0) return;
    Text_TrimSpaces(text);
    WCHAR def[kNameCells];
    LoadText(ctx, kIdsDefaultFavorite, def, kNameCells);
    // A cancelled drop-down whose selected text is the default favourite's name disables both Save
    // and Delete.
    if (wcscmp16(text, def) == 0) {
        c->save.Enable(false);
        c->remove.Enable(false);
    }
}

void Favorites_Save(BasicPageController* c, SheetContext* ctx) {
    HWND dlg = c->dialog;
    WCHAR name[kNameCells];
    BoxName(c, name);
    if (!name[0]) {
        BoxText(dlg, 2062, 2000, MB_OK);
        return;
    }
    // Every return after AddRef releases the store again.
    SettingsStore* store = new (std::nothrow) FavoritesStore();
    if (!store) return;
    ControllerRegistry_AddRef(store);
    int n = store->Count();
    bool exists = false;
    if (n > 0) {
        NameList names{};
        if (!NameList_Create(&names)) {
            ControllerRegistry_Release(store);
            return;
        }
        int listed = store->List(&names, n);
        // NameList_Contains is trusted only when the listing returned every name.
        exists = listed >= n && NameList_Contains(&names, name);
        NameList_Free(&names);
        if (listed < n) {
            ControllerRegistry_Release(store);
            return;
        }
    }
    // The store's room is needed only for a new name.
    if (!exists && n >= store->Capacity()) {
        BoxText(dlg, 2061, 2000, MB_OK);
        ControllerRegistry_Release(store);
        return;
    }
    if (exists) {
        // Any answer but Yes abandons the save.
        if (Box(dlg, 2063, 2000, MB_YESNO | MB_ICONWARNING) != IDYES) {
            ControllerRegistry_Release(store);
            return;
        }
        LRESULT at = SendMessageW(c->favorites.control, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                  reinterpret_cast<LPARAM>(name));
        if (at >= 0) SendMessageW(c->favorites.control, CB_DELETESTRING, static_cast<WPARAM>(at), 0);
        // The old item is removed and n drops by one, so the insert at n appends at the end. For
        // example, an existing name with 5 items gives n 4, and the name goes back in as the last
        // item.
        --n;
    }
    // The name is written into the settings before Save, so the stored favourite carries its own
    // name; at most 31 characters are copied.
    wcsncpy_s16(ctx->pPrivate->FavoriteName, std::size(ctx->pPrivate->FavoriteName), name, 31);
    if (store->Save(name, ctx, 0)) {
        LRESULT at = SendMessageW(c->favorites.control, CB_INSERTSTRING, static_cast<WPARAM>(n),
                                  reinterpret_cast<LPARAM>(name));
        SendMessageW(c->favorites.control, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
        c->save.Enable(false);
        c->remove.Enable(true);
        Changed(dlg);
    }
    ControllerRegistry_Release(store);
}

// Shows untranslated text with the fixed caption "Error".
void LiteralBox(HWND dlg, const WCHAR* text) { Lang_MessageBox(dlg, text, u"Error", MB_OK); }

void Favorites_Delete(BasicPageController* c, SheetContext* ctx) {
    HWND dlg = c->dialog;
    WCHAR name[kNameCells];
    BoxName(c, name);
    if (!name[0]) return;
    FavoritesStore store;
    int n = store.Count();
    // With one favourite or none in the store, nothing is deleted.
    if (n <= 1) {
        LiteralBox(dlg, u"The default settings can not be deleted");
        return;
    }
    NameList names{};
    if (!NameList_Create(&names)) return;
    int listed = store.List(&names, n);
    bool present = listed >= n && NameList_Contains(&names, name);
    NameList_Free(&names);
    if (listed < n) {
        LiteralBox(dlg, u"Get setting error");
        return;
    }
    // If the name is not stored or the store refuses the delete, the function returns without a
    // message.
    if (!present || !store.Delete(name)) return;
    // The list item of that name goes, whatever item is selected.
    LRESULT at = SendMessageW(c->favorites.control, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                              reinterpret_cast<LPARAM>(name));
    if (at >= 0) SendMessageW(c->favorites.control, CB_DELETESTRING, static_cast<WPARAM>(at), 0);
    // When the deleted favourite was the current one, Refresh no longer finds its name and shows
    // the changed name instead.
    BasicPage_Refresh(c, ctx);
    Changed(dlg);
}

void BasicPage_ResetDefaults(BasicPageController* c, SheetContext* ctx) {
    WCHAR remembered[kNameCells] = {};
    GetWindowTextW(c->favorites.control, remembered, kNameCells);
    WCHAR def[kNameCells];
    LoadText(ctx, kIdsDefaultFavorite, def, kNameCells);
    wcsncpy_s16(ctx->pPrivate->FavoriteName, std::size(ctx->pPrivate->FavoriteName), def, 255);
    // The copy's pointer members still point at ctx's own devmode, so they are redirected into the
    // copy. The favourite then loads into scratch without touching ctx.
    auto* scratch = new (std::nothrow) SheetContext(*ctx);
    if (scratch) {
        scratch->pPrivate = &scratch->devmode.dmPrivate;
        scratch->pPublic = &scratch->devmode.dmPublic;
        FavoritesStore store;
        if (store.Load(def, scratch, 0)) {
            // Only this page's settings are taken from the default favourite: copies, duplex,
            // collation, quality and reverse order. Every other setting in ctx is kept.
            ctx->pPublic->dmCopies = scratch->pPublic->dmCopies;
            ctx->pPublic->dmDuplex = scratch->pPublic->dmDuplex;
            ctx->pPrivate->Duplex = scratch->pPublic->dmDuplex;
            ctx->pPublic->dmCollate = scratch->pPublic->dmCollate;
            ctx->pPublic->dmPrintQuality = scratch->pPublic->dmPrintQuality;
            ctx->pPrivate->ReverseOrder = scratch->pPrivate->ReverseOrder;
        }
        delete scratch;
    }
    // The name stays the default only when the box already showed it; resetting from any other
    // name, such as "Office", leaves the changed name.
    if (wcscmp16(remembered, def) != 0) Favorites_SetChangedName(ctx);
    c->save.Enable(false);
    c->remove.Enable(false);
    BasicPage_Refresh(c, ctx);
}

// ---- copies, collation, order, duplex, resolution ----

void BasicPage_OnCopiesKillFocus(BasicPageController* c, SheetContext* ctx) {
    WCHAR text[kControlTextCells + 1] = {};
    GetWindowTextW(c->copiesEdit.control, text, kControlTextCells + 1);
    int value = 0;
    // Unreadable text and values below 1 both become 1, and that value is written back to the box.
    if (IntegerEdit_GetValue(&c->copiesEdit, &value, text) != 1) value = 0;
    if (value < 1) value = 1;
    IntegerEdit_SetValue(&c->copiesEdit, value);
    // An unchanged count stops here, before the spin position, the name or the sheet are touched.
    if (value == ctx->pPublic->dmCopies) return;
    SendMessageW(c->copiesSpin.control, UDM_SETPOS, 0, value);
    ctx->pPublic->dmCopies = static_cast<SHORT>(value);
    Changed(c->dialog);
    Enable(c->dialog, kCollate, true);
    Favorites_MarkUntitled(c);
    Changed(c->dialog);
}

void BasicPage_OnCopiesSpin(BasicPageController* c, SheetContext* ctx, const NMUPDOWN* nm) {
    // A false result from Step leaves everything unchanged. After a step, the count is read back
    // from the edit box that Step updated.
    if (!c->copiesSpin.Step(nm->iDelta < 0)) return;
    Favorites_MarkUntitled(c);
    WCHAR text[kControlTextCells + 1] = {};
    GetWindowTextW(c->copiesEdit.control, text, kControlTextCells + 1);
    int value = 0;
    if (IntegerEdit_GetValue(&c->copiesEdit, &value, text) != 1) value = 0;
    ctx->pPublic->dmCopies = static_cast<SHORT>(value);
    Changed(c->dialog);
}

// The leave-page check: 0 lets the page go, -1 keeps it.
LRESULT CopiesLeaveCheck(BasicPageController* c, SheetContext* ctx) {
    HWND dlg = c->dialog;
    WCHAR text[256] = {};
    GetWindowTextW(c->copiesEdit.control, text, 256);
    if (!text[0]) {
        IntegerEdit_SetValue(&c->copiesEdit, ctx->pPublic->dmCopies);
        BoxText(dlg, 2001, 2000, MB_ICONWARNING);
        return -1;
    }
    int value = 0;
    WCHAR copy[256];
    wcscpy_s16(copy, 256, text);
    // The fallback takes an optional '-' and then the leading digits. For example "12abc" gives
    // 12, "0045" gives 45, and "-5" gives -5, which is then out of range.
    if (IntegerEdit_GetValue(&c->copiesEdit, &value, copy) != 1) {
        // The text's leading integer.
        value = 0;
        const WCHAR* p = text;
        bool negative = *p == u'-';
        if (negative) ++p;
        while (*p >= u'0' && *p <= u'9' && value < 100000) value = value * 10 + (*p++ - u'0');
        if (negative) value = -value;
    }
    // For example, "1500" puts the stored count back in the box without any message.
    if (value < 1 || value > 999) {
        // The stored number comes back and the page may be left.
        IntegerEdit_SetValue(&c->copiesEdit, ctx->pPublic->dmCopies);
        return 0;
    }
    if (value != ctx->pPublic->dmCopies) {
        IntegerEdit_SetValue(&c->copiesEdit, value);
        ctx->pPublic->dmCopies = static_cast<SHORT>(value);
        Changed(dlg);
    }
    return 0;
}

void BasicPage_OnCollate(BasicPageController* c, SheetContext* ctx) {
    bool checked = IsDlgButtonChecked(c->dialog, kCollate) == BST_CHECKED;
    DEVMODEW* pub = ctx->pPublic;
    // When the stored value and the box agree, both are flipped; when they disagree, nothing
    // changes.
    if (pub->dmCollate == DMCOLLATE_TRUE && checked) {
        CheckDlgButton(c->dialog, kCollate, BST_UNCHECKED);
        pub->dmCollate = DMCOLLATE_FALSE;
    } else if (pub->dmCollate != DMCOLLATE_TRUE && !checked) {
        CheckDlgButton(c->dialog, kCollate, BST_CHECKED);
        pub->dmCollate = DMCOLLATE_TRUE;
    } else {
        return;
    }
    Favorites_MarkUntitled(c);
    Changed(c->dialog);
}

void BasicPage_OnReverseOrder(BasicPageController* c, SheetContext* ctx) {
    bool checked = IsDlgButtonChecked(c->dialog, kReverse) == BST_CHECKED;
    SHORT reverse = 0;
    // Reverse order is read through the public field code, with the private field as the fallback
    // when that read fails.
    if (FAILED(Devmode_GetPublicField(ctx, kCodeReverseOrder, &reverse))) reverse = ctx->pPrivate->ReverseOrder;
    bool on;
    if (reverse && checked) {
        CheckDlgButton(c->dialog, kReverse, BST_UNCHECKED);
        on = false;
    } else if (!reverse && !checked) {
        CheckDlgButton(c->dialog, kReverse, BST_CHECKED);
        on = true;
    } else {
        return;
    }
    ctx->pPrivate->ReverseOrder = on ? 1 : 0;
    // Turning reverse order off retests duplex; turning it on disables the duplex buttons and
    // shows the warning icon, since the two are not offered together.
    if (!on) {
        c->duplexAvailable = DuplexPossible(ctx) ? 1 : 0;
        BasicPage_EnableDuplex(c, c->duplexAvailable);
    } else {
        c->duplexGroup.Enable(false);
        Show(c->dialog, kIconDuplex, true);
    }
    Favorites_MarkUntitled(c);
    Changed(c->dialog);
}

void BasicPage_OnDuplex(BasicPageController* c, SheetContext* ctx, int id) {
    HWND dlg = c->dialog;
    DEVMODEW* pub = ctx->pPublic;
    if (id == kSimplex) {
        if (pub->dmDuplex != DMDUP_SIMPLEX) {
            c->duplexGroup.Select(kSimplex);
            pub->dmDuplex = DMDUP_SIMPLEX;
            Favorites_MarkUntitled(c);
            Changed(dlg);
        }
        SetPaperMediaEnabled(ctx, 1);
        Enable(dlg, kReverse, true);
        Show(dlg, kIconReverse, false);
        return;
    }
    const SHORT mode = id == kLongEdge ? DMDUP_VERTICAL : DMDUP_HORIZONTAL;
    if (pub->dmDuplex == mode) return;
    PaperCapsIndex index;
    PaperCaps_BuildIndex(&index, ctx);
    int row = PaperCaps_Row(&index, pub->dmPaperSize);
    // A paper found in the capability index that DuplexPaper_Takes rejects gets a warning and is
    // forced back to simplex. A paper missing from the index (row < 0) passes this test.
    if (row >= 0 && !DuplexPaper_Takes(pub->dmPaperSize)) {
        PaperCaps_Warn(&index, dlg, mode, pub->dmPaperSize);
        c->duplexGroup.Select(kSimplex);
        pub->dmDuplex = DMDUP_SIMPLEX;
        Favorites_MarkUntitled(c);
        return;
    }
    // Media becomes standard before the MultipleUp test and stays standard even when that test
    // then refuses two-sided printing.
    pub->dmMediaType = DMMEDIA_STANDARD;
    SetPaperMediaEnabled(ctx, 0);
    Favorites_MarkUntitled(c);
    if (ctx->pPrivate->MultipleUp == 22) {
        // The poster warning is shown only when a resource DLL is loaded, but simplex is forced
        // either way.
        if (ctx->hResDll) PaperCaps_WarnPosterDuplex(dlg, ctx);
        c->duplexGroup.Select(kSimplex);
        pub->dmDuplex = DMDUP_SIMPLEX;
        Favorites_MarkUntitled(c);
        return;
    }
    Enable(dlg, kReverse, false);
    Show(dlg, kIconReverse, true);
    c->duplexGroup.Select(id);
    pub->dmDuplex = mode;
    Favorites_MarkUntitled(c);
    Changed(dlg);
}

void OnResolution(BasicPageController* c, SheetContext* ctx, int id) {
    ctx->pPublic->dmPrintQuality = id == kRes1200 ? 1200 : 600;
    c->resolutionGroup.Select(id);
    Favorites_MarkUntitled(c);
    Changed(c->dialog);
}

void BasicPage_OnCommand(HWND dlg, SheetContext* ctx, int id, int code) {
    BasicPageController* c = BasicPage_GetController(ctx);
    if (!c) return;
    switch (id) {
        case kFavorites:
            switch (code) {
                case CBN_SELCHANGE:
                    Favorites_OnSelect(c, ctx);
                    // The snapshot is retaken so that later change checks measure from the
                    // favourite just chosen or the name just typed.
                    Recapture(c, ctx);
                    Repaint(dlg, kOrderPicture);
                    break;
                case CBN_EDITCHANGE:
                    Favorites_OnEditName(c, ctx);
                    Recapture(c, ctx);
                    break;
                case CBN_KILLFOCUS: Favorites_OnKillFocus(c, ctx); break;
                case CBN_SELENDCANCEL: Favorites_OnSelectCancel(c, ctx); break;
                case CBN_DROPDOWN: c->selecting = 0; break;
                case CBN_CLOSEUP:
                    // A close-up with no selection since the drop-down puts the current favourite
                    // name back in the box.
                    if (c->selecting) {
                        c->selecting = 0;
                    } else {
                        SetWindowTextW(c->favorites.control, ctx->pPrivate->FavoriteName);
                        Repaint(dlg, kFavorites);
                    }
                    break;
                default: break;
            }
            break;
        case kSave: Favorites_Save(c, ctx); break;
        case kDelete: Favorites_Delete(c, ctx); break;
        case kCopies:
            // Typing is only checked as it happens; the count is taken when focus leaves the box.
            if (code == EN_CHANGE) IntegerEdit_CheckTyping(&c->copiesEdit);
            else if (code == EN_KILLFOCUS) BasicPage_OnCopiesKillFocus(c, ctx);
            break;
        case kDefaults:
            BasicPage_ResetDefaults(c, ctx);
            Repaint(dlg, kOrderPicture);
            Changed(dlg);
            // Focus goes back to the Defaults button after the reset.
            SetFocus(GetDlgItem(dlg, kDefaults));
            break;
        case kCollate:
            BasicPage_OnCollate(c, ctx);
            Repaint(dlg, kOrderPicture);
            break;
        case kReverse:
            BasicPage_OnReverseOrder(c, ctx);
            Repaint(dlg, kOrderPicture);
            break;
        case kSimplex:
        case kLongEdge:
        case kShortEdge: BasicPage_OnDuplex(c, ctx, id); break;
        case kRes600:
        case kRes1200:
            if (ctx->pPublic->dmPrintQuality != (id == kRes1200 ? 1200 : 600)) OnResolution(c, ctx, id);
            break;
        default: break;
    }
}

void TooltipText(BasicPageController* c, SheetContext* ctx, NMTTDISPINFOW* info) {
    c->tipText[0] = 0;
    // With TTF_IDISHWND, idFrom holds the tool's window handle, which is turned into its control
    // id.
    HWND control = (info->uFlags & TTF_IDISHWND) ? reinterpret_cast<HWND>(info->hdr.idFrom) : nullptr;
    const int id = control ? GetDlgCtrlID(control) : static_cast<int>(info->hdr.idFrom);
    const DEVMODEW* pub = ctx->pPublic;
    if (id == kIconDuplex) {
        const SHORT paper = pub->dmPaperSize;
        const bool paperOk = paper == 1 || paper == 5 || paper == 9 || paper == 14 || paper == 243;
        // Each true reason appends its string, and string 408 goes between two parts. For example,
        // non-standard media with reverse order gives 5031, then 408, then 5040.
        const bool reasons[4] = {pub->dmMediaType != DMMEDIA_STANDARD, !paperOk, ctx->pPrivate->MultipleUp == 22,
                                 ctx->pPrivate->ReverseOrder != 0};
        const UINT ids[4] = {5031, 5034, 5049, 5040};
        for (int i = 0; i < 4; ++i) {
            if (!reasons[i]) continue;
            WCHAR part[512];
            if (c->tipText[0]) {
                LoadText(ctx, 408, part, 512);
                wcscat_s16(c->tipText, std::size(c->tipText), part);
            }
            LoadText(ctx, ids[i], part, 512);
            wcscat_s16(c->tipText, std::size(c->tipText), part);
        }
    } else if (id == kIconReverse && pub->dmDuplex != DMDUP_SIMPLEX) {
        LoadText(ctx, 5039, c->tipText, static_cast<int>(std::size(c->tipText)));
    }
    // The text lives on the controller, so the pointer stays valid after this call returns.
    info->lpszText = c->tipText;
}

LRESULT BasicPage_OnNotify(HWND dlg, SheetContext* ctx, NMHDR* hdr) {
    BasicPageController* c = BasicPage_GetController(ctx);
    if (!c) return 0;
    switch (hdr->code) {
        case PSN_SETACTIVE:
            // The work runs only when arriving from another page. Tracker state 1 marks the name
            // untitled and retakes the snapshot, and duplex availability is recomputed from the
            // current settings.
            if (ctx->activePage != kActiveBasic) {
                if (c->tracker) {
                    c->tracker->activePage = kActiveBasic;
                    if (SettingsSnapshot_GetChangeState(c->tracker, ctx->activePage, ctx) == 1) {
                        Favorites_MarkUntitled(c);
                        Recapture(c, ctx);
                    }
                }
                ctx->activePage = kActiveBasic;
                c->duplexAvailable = DuplexPossible(ctx) ? 1 : 0;
                BasicPage_EnableDuplex(c, c->duplexAvailable);
            }
            return 0;
        case PSN_KILLACTIVE:
            if (c->tracker) c->tracker->activePage = 0;
            // The tracker's active page is cleared before the copies check decides whether the
            // page may be left.
            return CopiesLeaveCheck(c, ctx);
        case PSN_APPLY: return Sheet_Apply(dlg, ctx) ? PSNRET_NOERROR : PSNRET_INVALID;
        // Cancel clears the applied mark.
        case PSN_RESET: ctx->applied = 0; return 0;
        case PSN_HELP: Page_ShowHelp(dlg, 500); return 1;
        case UDN_DELTAPOS:
            // Only spin notifications from the copies spin are handled.
            if (hdr->idFrom == static_cast<UINT_PTR>(kCopiesSpin))
                BasicPage_OnCopiesSpin(c, ctx, reinterpret_cast<const NMUPDOWN*>(hdr));
            return 0;
        case TTN_GETDISPINFOW: TooltipText(c, ctx, reinterpret_cast<NMTTDISPINFOW*>(hdr)); return 0;
        default: return 0;
    }
}

void BasicPage_OnDrawItem(SheetContext* ctx, const DRAWITEMSTRUCT* item) {
    UINT bitmap = 0;
    // The default mask colour applies to any control below that does not set its own.
    COLORREF colour = 0xFF00FF;
    switch (item->CtlID) {
        case 1022: bitmap = 115, colour = 0xFFFFFF; break;
        case 1032: {
            SHORT feed = 1;
            // An unreadable feed orientation counts as 1; values 0 and 1 give bitmap 902, and
            // anything else gives 903.
            if (FAILED(Devmode_GetFeature(ctx, "FeedOrient", &feed, sizeof feed))) feed = 1;
            bitmap = (feed == 0 || feed == 1) ? 902 : 903;
            break;
        }
        case 1033: bitmap = 905; break;
        case 1066: bitmap = 901, colour = 0xEEF3F4; break;
        case 1174: bitmap = 631; break;
        case 1387: bitmap = 902; break;
        case kOrderPicture: {
            SHORT collate = 0, reverse = 0;
            Devmode_GetPublicField(ctx, DM_COLLATE, &collate);
            Devmode_GetPublicField(ctx, kCodeReverseOrder, &reverse);
            // Neither option gives 425, reverse only gives 5021, both give 5008, and collation
            // only gives 426.
            bitmap = (!collate && !reverse) ? 425 : (!collate && reverse) ? 5021 : (collate && reverse) ? 5008 : 426;
            colour = 0xEEF3F4;
            break;
        }
        default: return;
    }
    Page_DrawBitmap(item->hDC, ctx->hResDll, bitmap, item->rcItem, true, colour);
}

void OnHelp(HWND dlg, const HELPINFO* info) {
    // Each row maps a control id to the help topic shown for it.
    static const HelpRow kHelp[] = {{kFavorites, 3091}, {kSave, 3091},      {kDelete, 3091}, {kSimplex, 1109},
                                    {kLongEdge, 1109},  {kShortEdge, 1109}, {1414, 1109},    {kCopies, 1154},
                                    {kCollate, 1154},   {kReverse, 1154},   {kRes600, 1155}, {kRes1200, 1155},
                                    {kDefaults, 2001}};
    Page_ShowHelpFor(dlg, info, kHelp);
}

// Private message 1280: a warning of a changed setting (no part of the
// driver sends it).
void OnPrivateWarning(HWND dlg, SheetContext* ctx, WPARAM which) {
    WCHAR text[1024] = {}, part[512], caption[260];
    LoadText(ctx, 2000, caption, 260);
    UINT style = 0;
    LoadText(ctx, 2005, part, 512);
    wcscat_s16(text, 1024, part);
    if (which == 3) {
        LoadText(ctx, 3002, part, 512);
        wcscat_s16(text, 1024, part);
        // Value 3 builds a paper message naming the locale's default paper; any other value builds
        // a media message with a warning icon.
        wcscat_s16(text, 1024, Locale_UsesA4Paper() ? u" A4 (210 x 297mm)" : u"Letter (8.5 x 11\"");
    } else {
        wcscat_s16(text, 1024, u"\r\n\t");
        LoadText(ctx, 3006, part, 512);
        wcscat_s16(text, 1024, part);
        SHORT media = 258;
        if (FAILED(Devmode_GetPublicField(ctx, DM_MEDIATYPE, &media))) media = 258;
        // The media name is left out when Media_NameId returns 0.
        if (UINT name = Media_NameId(static_cast<unsigned short>(media))) {
            LoadText(ctx, name, part, 512);
            wcscat_s16(text, 1024, part);
        }
        style = MB_ICONWARNING;
    }
    Lang_MessageBox(dlg, text, caption, style);
}

// Sheet_Apply's first step: a change made on the active page since the
// favourite name was decided marks it.
void SettleFavorite(SheetContext* ctx) {
    BasicPageController* c = static_cast<BasicPageController*>(ThreadSlots().Get(kSlotBasicPage, ctx));
    if (!c || !c->tracker || !c->tracker->snapshot) return;
    c->tracker->activePage = ctx->activePage;
    // Here the tracker's state 4 marks the name and retakes the snapshot, whereas page activation
    // tests state 1.
    if (SettingsSnapshot_GetChangeState(c->tracker, ctx->activePage, ctx) == 4) {
        Favorites_MarkUntitled(c);
        c->tracker->snapshot->Recapture(ctx);
    }
}

struct Registration {
    // Runs during static initialisation, so the page procedure and the settle hook are in place
    // before any page is created.
    Registration() {
        Sheet_RegisterPageProc(kTemplateBasic, BasicPageProc);
        g_pfnSheetApplySettle = SettleFavorite;
    }
} g_registration;

}  // namespace

int Favorites_ChangedName(const SheetContext* ctx, WCHAR out[kChangedNameCells]) {
    WCHAR text[260];
    // String 5005 is truncated to kChangedNameCells - 1 characters. When the string cannot be
    // loaded, "Untitled" is used and 8 is returned.
    int n = Res_LoadString(ctx ? ctx->hResDll : nullptr, 5005, text, 260);
    if (n <= 0) {
        wcscpy_s16(out, kChangedNameCells, u"Untitled");
        return 8;
    }
    wcsncpy_s16(out, kChangedNameCells, text, kChangedNameCells - 1);
    return static_cast<int>(wcslen16(out));
}

bool Favorites_SetChangedName(SheetContext* ctx) {
    if (!ctx) return false;
    WCHAR name[kChangedNameCells];
    if (Favorites_ChangedName(ctx, name) <= 0) return false;
    wcsncpy_s16(ctx->pPrivate->FavoriteName, std::size(ctx->pPrivate->FavoriteName), name, kChangedNameCells - 1);
    return true;
}

// Does nothing when the box already shows the changed name. Otherwise it disables both buttons and
// puts the changed name into the box, lastName and the settings, with the caret at its end.
void Favorites_MarkUntitled(BasicPageController* c) {
    if (!c || !c->dialog) return;
    // The context comes from the dialog itself, so this works with the controller alone.
    SheetContext* ctx = ContextOf(c->dialog);
    if (!ctx) return;
    WCHAR text[kNameCells] = {};
    GetWindowTextW(c->favorites.control, text, kNameCells);
    WCHAR changed[kChangedNameCells];
    Favorites_ChangedName(ctx, changed);
    if (wcscmp16(text, changed) == 0) return;
    c->save.Enable(false);
    c->remove.Enable(false);
    SetWindowTextW(c->favorites.control, changed);
    wcsncpy_s16(c->lastName, 260, changed, 259);
    LPARAM end = static_cast<LPARAM>(wcslen16(changed));
    SendMessageW(c->favorites.control, CB_SETEDITSEL, 0, MAKELPARAM(end, -1));
    wcsncpy_s16(ctx->pPrivate->FavoriteName, std::size(ctx->pPrivate->FavoriteName), changed, kChangedNameCells - 1);
}

BasicPageController* BasicPage_GetController(const SheetContext* ctx) {
    return ThreadSlot_Controller<BasicPageController>(
        kSlotBasicPage, ctx, [](void* p) { PageState_Free(static_cast<BasicPageController*>(p)); });
}

void PageState_Free(BasicPageController* controller) { delete controller; }

void Page_DrawBitmap(HDC dc, HMODULE library, UINT bitmapId, const RECT& item, bool centred, COLORREF colour) {
    HBITMAP bitmap = LoadBitmapW(library, MAKEINTRESOURCEW(bitmapId));
    if (!bitmap) return;
    BITMAP bm{};
    if (GetObjectW(bitmap, sizeof bm, &bm)) {
        RECT r{item.left, item.top, item.left + bm.bmWidth, item.top + bm.bmHeight};
        if (centred) {
            // For example, an item 100 wide with a bitmap 60 wide gives dx 20. A bitmap wider than
            // the item gives a negative dx, so it overhangs equally on both sides.
            const LONG dx = ((item.right - item.left) - bm.bmWidth) / 2, dy = ((item.bottom - item.top) - bm.bmHeight) / 2;
            r = RECT{item.left + dx, item.top + dy, item.left + dx + bm.bmWidth, item.top + dy + bm.bmHeight};
        }
        Bitmap_DrawMasked(dc, bitmap, &r, colour);
    }
    // The bitmap is deleted whether or not it was drawn.
    DeleteObject(bitmap);
}

INT_PTR CALLBACK BasicPageProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    SheetContext* ctx = ContextOf(hDlg);
    // Every notification gets its own answer, never one left from before.
    INT_PTR answer = 0;
    // Page_CommonMessage answers init-dialog and notifications through the two handlers; any
    // message it leaves goes to the switch below.
    if (Page_CommonMessage(hDlg, msg, lParam, ctx, BasicPage_OnInitDialog, BasicPage_OnNotify, &answer)) return answer;
    switch (msg) {
        case WM_COMMAND:
            if (ctx) BasicPage_OnCommand(hDlg, ctx, LOWORD(wParam), HIWORD(wParam));
            return 0;
        case WM_DRAWITEM:
            if (ctx && lParam) BasicPage_OnDrawItem(ctx, reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
            return 0;
        case WM_MEASUREITEM: {
            auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
            // The favourites box and control 1404 are measured with the bold font's height.
            if (item && (item->CtlID == kFavorites || item->CtlID == 1404)) Font_BoldHeight(hDlg, item);
            return 0;
        }
        case WM_SHOWWINDOW:
            if (ctx && ctx->readOnly) {
                for (int id : {kSave, 1018, kCollate, 1400, 1028, 1255, 1404, kFavorites, kDefaults})
                    Enable(hDlg, id, false);
                Enable(hDlg, kDelete, true);
            }
            return 0;
        case WM_HELP:
            if (lParam) OnHelp(hDlg, reinterpret_cast<const HELPINFO*>(lParam));
            return 0;
        // This is private message 1280.
        case WM_USER + 256:
            if (ctx) OnPrivateWarning(hDlg, ctx, wParam);
            return 0;
        default: return 0;
    }
}
