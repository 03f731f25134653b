// The custom paper size dialog: named sizes in millimetres or inches, kept in
// the custom paper store, chosen into the sheet's paper fields.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "lang.h"
#include "locale.h"
#include "lodestore.h"
#include "pageframe.h"
#include "pagehelp.h"
#include "pages.h"
#include "papercaps.h"
#include "stores.h"

namespace {

// Lets the user pick, create, save and delete named custom paper sizes, shown in millimetres or
// inches but kept in dots at 600 per inch. One Controller holds the edits, spins, name combo,
// working entry and the paper fields as they were at opening; CustomPaperDlgProc passes commands
// and spin notices to it only after Init has marked it ready. Choosing, saving or deleting a name
// writes the current entry's id and size into the sheet's public DEVMODE. Cancel restores the
// opening fields unless the size in use at opening was deleted. A typed or spun size is stored in
// dots and disables Save and Delete until a new name is typed.
constexpr int kNames = 1009, kDefaults = 1064, kMillimetres = 1110, kInches = 1111, kHelp = 1112, kList = 1266,
              kWidthCaption = 1268, kWidthSpin = 1270, kLengthCaption = 1271, kLengthSpin = 1273,
              kWidthUnit = 1274, kLengthUnit = 1275, kWidth = 1358, kLength = 1442, kDelete = 1417, kSave = 1421;
// Custom paper ids run from 288 to 351, so there are 64 of them; CustomPaper_NextFreeId hands out
// the lowest unused one.
constexpr int kFirstCustomId = 288, kLastCustomId = 351;
// Save silently refuses a longer trimmed name, and ChangedName cuts the Favorites name to this
// length.
constexpr int kNameMax = 24;
// At 600 dots per inch ToUnit turns these into 210.0 and 297.0 millimetres.
constexpr float kA4WidthDots = 4960.629f, kA4LengthDots = 7015.748f;

struct Limits {
    float minimum, maximum;
};
// Width and length limits by unit (1 millimetres, 2 inches), with their margins.
constexpr Limits kWidthLimits[3] = {{0, 0}, {89.9999f, 217.0001f}, {3.5399f, 8.5401f}};
// Rows are indexed by unit; the dots row is zero and unused here.
constexpr Limits kLengthLimits[3] = {{0, 0}, {119.9999f, 401.5001f}, {4.7199f, 15.8001f}};
// Index 0 is the smallest size shown, which fills an emptied edit or replaces a smaller one; index
// 1 is the size Defaults sets (217 x 401.5 mm or 8.54 x 15.8 in).
constexpr float kWidthShown[3][2] = {{0, 0}, {90, 217}, {3.54f, 8.54f}};
constexpr float kLengthShown[3][2] = {{0, 0}, {120, 401.5f}, {4.72f, 15.8f}};

// The state of one opening: working is the entry shown, edited and saved, the open fields are the
// DEVMODE's paper fields when Init ran, and deleted records that the entry in use at opening was
// removed.
struct Controller {
    DecimalEdit width;
    DecimalEdit length;
    DecimalSpin widthSpin;
    DecimalSpin lengthSpin;
    ComboBox names;
    HWND dialog = nullptr;
    int unit = kUnitMillimetres;
    CustomPaperEntry working{};
    SHORT openWidth = 0, openLength = 0, openSize = 0;
    bool deleted = false;
    bool ready = false;  // initialised for this opening
};

// The SheetContext stored in DWLP_USER by WM_INITDIALOG; before that message it is null.
SheetContext* ContextOf(HWND dlg) { return reinterpret_cast<SheetContext*>(GetWindowLongPtrW(dlg, DWLP_USER)); }

// The result may be null; OnInitDialog, OnCommand and the WM_NOTIFY branch all check it before
// use.
Controller* CustomPaperDlg_GetController(const SheetContext* ctx) {
    return ThreadSlot_Controller<Controller>(kSlotCustomPaperDialog, ctx);
}

void Enable(HWND dlg, int id, bool on) { EnableWindow(GetDlgItem(dlg, id), on ? TRUE : FALSE); }

int LoadAll(CustomPaperEntry* entries) { return CustomPaper_LoadAll(entries, kCustomPaperStoreMax); }

// An empty store gives 288 at once, and a full store gives -1. Otherwise the scan returns the
// first id no stored entry has; with ids 288 and 290 stored it returns 289.
int CustomPaper_NextFreeId() {
    CustomPaperEntry entries[kCustomPaperStoreMax];
    const int n = LoadAll(entries);
    if (n == 0) return kFirstCustomId;
    if (n >= kCustomPaperStoreMax) return -1;
    for (int id = kFirstCustomId; id <= kLastCustomId; ++id) {
        bool used = false;
        for (int i = 0; i < n && !used; ++i) used = entries[i].lPaperId == id;
        if (!used) return id;
    }
    return -1;
}

// Copies the stored entry whose id equals the code; on false, *out keeps its contents.
bool CustomPaperDlg_FindEntry(LONG code, CustomPaperEntry* out) {
    CustomPaperEntry entries[kCustomPaperStoreMax];
    const int n = LoadAll(entries);
    for (int i = 0; i < n; ++i)
        if (entries[i].lPaperId == code) {
            *out = entries[i];
            return true;
        }
    return false;
}

// out needs max + 1 cells, because the name is cut to max characters plus its end.
void ChangedName(const SheetContext* ctx, WCHAR* out, int max) {
    WCHAR name[kChangedNameCells];
    Favorites_ChangedName(ctx, name);
    wcsncpy_s16(out, static_cast<size_t>(max) + 1, name, static_cast<size_t>(max));
}

// Sizes in the unit, from dots.
double ToUnit(float dots, int unit) {
    return unit == kUnitInches ? dots / 600.0 : dots * 25.4 / 600.0;
}
float ToDots(double value, int unit) {
    return static_cast<float>(unit == kUnitInches ? value * 600.0 : value * 600.0 / 25.4);
}

// Inches are cut to three decimals after adding 0.00001, so a value just under a thousandth does
// not drop a digit. A length is capped at 15.8 inches, because the 401.5 mm maximum comes to about
// 15.807 inches.
void ShowSize(DecimalEdit* edit, float dots, int unit, bool isLength) {
    double v = ToUnit(dots, unit);
    if (unit == kUnitInches) {
        v = std::trunc((v + 0.00001) * 1000) / 1000;
        if (isLength && v > 15.8) v = 15.8;
    }
    DecimalEdit_SetValue(edit, v);
}

// Decimals equal the unit constant: 1 digit for millimetres and 2 for inches. The spins are bound
// again after that, since Bind derives the step from the decimals (0.1 mm or 0.01 in).
void SetLimits(Controller* c) {
    c->width.decimals = c->length.decimals = c->unit;
    c->width.range.minimum = kWidthLimits[c->unit].minimum;
    c->width.range.maximum = kWidthLimits[c->unit].maximum;
    c->length.range.minimum = kLengthLimits[c->unit].minimum;
    c->length.range.maximum = kLengthLimits[c->unit].maximum;
    c->widthSpin.Bind(&c->width);
    c->lengthSpin.Bind(&c->length);
}

// A label keeps its text when its control is missing or its string fails to load from the resource
// library.
void CustomPaperDlg_ShowUnit(Controller* c, const SheetContext* ctx) {
    HWND dlg = c->dialog;
    CheckRadioButton(dlg, kMillimetres, kInches, c->unit == kUnitInches ? kInches : kMillimetres);
    const bool inch = c->unit == kUnitInches;
    WCHAR text[512];
    const int labels[][2] = {{kWidthUnit, inch ? 192 : 191}, {kLengthUnit, inch ? 192 : 191},
                             {kWidthCaption, inch ? 1190 : 1189}, {kLengthCaption, inch ? 1192 : 1191}};
    for (const auto& l : labels)
        if (GetDlgItem(dlg, l[0]) && LoadStringW(ctx->hResDll, static_cast<UINT>(l[1]), text, 512) > 0)
            SetDlgItemTextW(dlg, l[0], text);
}

// The unit is passed in rather than read from c->unit, because ShowEntry shows an entry in its own
// unit before switching.
void ShowEntryIn(Controller* c, int unit) {
    ShowSize(&c->width, c->working.fWidthDots, unit, false);
    ShowSize(&c->length, c->working.fLengthDots, unit, true);
}

// Only the edits' texts are raised to the unit's smallest shown size; working keeps its dots. For
// example, 3.54 in is 2124 dots, which shows as 89.9 mm after a switch and is raised to 90.
void CustomPaperDlg_ShowSizesChecked(Controller* c) {
    ShowEntryIn(c, c->unit);
    struct Edit {
        DecimalEdit* edit;
        float minimum;
    };
    for (Edit e : {Edit{&c->width, kWidthShown[c->unit][0]}, Edit{&c->length, kLengthShown[c->unit][0]}}) {
        float value = 0;
        // The 0.0001 tolerance keeps a value that only misses the minimum by float error from
        // being replaced.
        if (DecimalEdit_GetValue(e.edit, &value) == 1 && value + 0.0001f < e.minimum) {
            SetFocus(e.edit->control);
            SendMessageW(e.edit->control, EM_SETSEL, 999, -1);
            DecimalEdit_SetValue(e.edit, e.minimum);
        }
    }
}

// Order matters: SetLimits must set the new decimals before the sizes are formatted again.
void SwitchUnit(Controller* c, const SheetContext* ctx, int unit) {
    if (c->unit == unit) return;
    c->unit = unit;
    CustomPaperDlg_ShowUnit(c, ctx);
    SetLimits(c);
    CustomPaperDlg_ShowSizesChecked(c);
}

// Any stored unit other than inches is shown in millimetres. When the unit changes, the entry is
// shown a second time so that it uses the decimals SetLimits has just set.
void CustomPaperDlg_ShowEntry(Controller* c, const SheetContext* ctx) {
    const int unit = c->working.lUnit == kUnitInches ? kUnitInches : kUnitMillimetres;
    ShowEntryIn(c, unit);
    if (c->unit != unit) {
        c->unit = unit;
        CustomPaperDlg_ShowUnit(c, ctx);
        SetLimits(c);
        ShowEntryIn(c, unit);
    }
}

// Writes the id and the sizes in tenths of a millimetre. The width is first cut to three
// millimetre decimals and the length is not; 4960.629 dots gives 210.000 mm and a dmPaperWidth of
// 2100.
void CustomPaperDlg_ApplyToDevmode(const Controller* c, SheetContext* ctx) {
    DEVMODEW* pub = ctx->pPublic;
    pub->dmPaperSize = static_cast<SHORT>(c->working.lPaperId);
    const double w = std::trunc((c->working.fWidthDots * 25.4 / 600 + 0.00001) * 1000) / 1000;
    const double l = c->working.fLengthDots * 25.4 / 600;
    pub->dmPaperWidth = static_cast<SHORT>(w * 10 + 0.5);
    pub->dmPaperLength = static_cast<SHORT>(l * 10 + 0.5);
}

// The new entry's id may be -1 when the store is full or no id is free.
void A4Entry(Controller* c, const SheetContext* ctx) {
    c->working = CustomPaperEntry{};
    c->working.fWidthDots = kA4WidthDots;
    c->working.fLengthDots = kA4LengthDots;
    c->working.wWidthDots = static_cast<WORD>(kA4WidthDots + 0.5f);
    c->working.wLengthDots = static_cast<WORD>(kA4LengthDots + 0.5f);
    ChangedName(ctx, c->working.szName, kNameMax);
    c->working.lPaperId = CustomPaper_NextFreeId();
    c->working.lUnit = c->unit;
}

// Each item's data is its paper id. The drop-down width is the widest name's pixel width less 30,
// and never below 150. An empty store shows the Favorites changed name in the edit part instead.
// Returns the number of entries, and in every case leaves Save disabled.
int CustomPaperDlg_FillNames(Controller* c, const SheetContext* ctx) {
    HWND dlg = c->dialog;
    CustomPaperEntry entries[kCustomPaperStoreMax];
    const int n = LoadAll(entries);
    SendMessageW(c->names.control, CB_RESETCONTENT, 0, 0);
    if (n == 0) {
        Enable(dlg, kSave, false);
        Enable(dlg, kDelete, false);
        WCHAR name[kChangedNameCells];
        Favorites_ChangedName(ctx, name);
        SetWindowTextW(c->names.control, name);
        return 0;
    }
    LONG widest = 180;
    HDC dc = GetDC(c->names.control);
    for (int i = 0; i < n; ++i) {
        LRESULT at = SendMessageW(c->names.control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entries[i].szName));
        SendMessageW(c->names.control, CB_SETITEMDATA, static_cast<WPARAM>(at), entries[i].lPaperId);
        SIZE extent{};
        if (dc && GetTextExtentPoint32W(dc, entries[i].szName, static_cast<int>(Field_Length(entries[i].szName)), &extent))
            widest = std::max<LONG>(widest, extent.cx);
    }
    if (dc) ReleaseDC(c->names.control, dc);
    SendMessageW(c->names.control, CB_SETDROPPEDWIDTH, static_cast<WPARAM>(widest - 30), 0);
    Enable(dlg, kSave, false);
    Enable(dlg, kDelete, true);
    return n;
}

// Selects the item whose id equals the DEVMODE's paper size. Otherwise it selects the first item
// and enables Delete only when the list has items; an empty list shows the changed name.
void CustomPaperDlg_SelectCurrent(Controller* c, const SheetContext* ctx) {
    HWND dlg = c->dialog;
    const int count = static_cast<int>(SendMessageW(c->names.control, CB_GETCOUNT, 0, 0));
    int match = -1;
    for (int i = 0; i < count && match < 0; ++i)
        if (SendMessageW(c->names.control, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == ctx->pPublic->dmPaperSize)
            match = i;
    if (match >= 0) {
        SendMessageW(c->names.control, CB_SETCURSEL, static_cast<WPARAM>(match), 0);
        Enable(dlg, kDelete, true);
    } else {
        SendMessageW(c->names.control, CB_SETCURSEL, 0, 0);
        Enable(dlg, kDelete, count > 0);
        if (count == 0) {
            WCHAR name[kChangedNameCells];
            Favorites_ChangedName(ctx, name);
            SetWindowTextW(c->names.control, name);
        }
    }
    Enable(dlg, kSave, false);
}

// Falls back to the first stored entry, and then to the A4 default when the store is empty.
void CustomPaperDlg_LoadWorkingEntry(Controller* c, const SheetContext* ctx) {
    CustomPaperEntry entries[kCustomPaperStoreMax];
    const int n = LoadAll(entries);
    for (int i = 0; i < n; ++i)
        if (entries[i].lPaperId == ctx->pPublic->dmPaperSize) {
            c->working = entries[i];
            return;
        }
    if (n > 0) c->working = entries[0];
    else A4Entry(c, ctx);
}

// Built-in size codes below 288 take their unit from the locale. A custom code takes its stored
// unit, and inches when the entry is not found. SetLimits runs before the sizes are shown so the
// edits carry their decimals, and ready is set last so that commands sent during setup are
// ignored.
void CustomPaperDlg_Init(Controller* c, HWND dlg, SheetContext* ctx) {
    c->dialog = dlg;
    c->openWidth = ctx->pPublic->dmPaperWidth;
    c->openLength = ctx->pPublic->dmPaperLength;
    c->openSize = ctx->pPublic->dmPaperSize;
    c->deleted = false;
    c->widthSpin.Attach(dlg, kWidthSpin);
    c->lengthSpin.Attach(dlg, kLengthSpin);
    c->width.Attach(dlg, kWidth);
    c->length.Attach(dlg, kLength);
    c->width.maxLength = c->length.maxLength = 5;
    c->width.lastAccepted[0] = c->length.lastAccepted[0] = 0;
    if (ctx->pPublic->dmPaperSize < kFirstCustomId) {
        c->unit = Locale_UsesA4Paper() ? kUnitMillimetres : kUnitInches;
    } else {
        CustomPaperEntry entry{};
        c->unit = CustomPaperDlg_FindEntry(ctx->pPublic->dmPaperSize, &entry) && entry.lUnit == kUnitMillimetres
                      ? kUnitMillimetres
                      : kUnitInches;
    }
    SetLimits(c);
    c->names.Attach(dlg, kNames);
    SendMessageW(c->names.control, CB_LIMITTEXT, 16, 0);
    CustomPaperDlg_FillNames(c, ctx);
    CustomPaperDlg_ShowUnit(c, ctx);
    CustomPaperDlg_LoadWorkingEntry(c, ctx);
    CustomPaperDlg_ShowEntry(c, ctx);
    CustomPaperDlg_SelectCurrent(c, ctx);
    c->ready = true;
}

// ready is cleared before anything else, so a controller left from an earlier opening ignores
// commands until Init finishes. If the store fails to open, a message box is shown and the
// controller stays not ready.
BOOL CustomPaperDlg_OnInitDialog(HWND dlg, SheetContext* ctx) {
    Controller* c = CustomPaperDlg_GetController(ctx);
    if (c) c->ready = false;
    WCHAR text[512];
    if (LoadStringW(ctx->hResDll, 294, text, 512) > 0) SetWindowTextW(dlg, text);
    static const int kCaptions[][2] = {{175, 1},     {176, 2},     {1011, kDefaults}, {4037, 1109}, {1194, 1165},
                                       {4036, 1267}, {1194, 1420}, {4039, kMillimetres}, {4038, kInches}, {1041, kHelp},
                                       {5024, kDelete}, {5023, kSave}};
    for (const auto& cap : kCaptions)
        if (GetDlgItem(dlg, cap[1]) && LoadStringW(ctx->hResDll, static_cast<UINT>(cap[0]), text, 512) > 0)
            SetDlgItemTextW(dlg, cap[1], text);
    // The edits accept at most 6 typed characters.
    SendDlgItemMessageW(dlg, kWidth, EM_LIMITTEXT, 6, 0);
    SendDlgItemMessageW(dlg, kLength, EM_LIMITTEXT, 6, 0);
    CustomPaperStore store;
    if (!store.Open()) {
        Lang_MessageBox(dlg, u"Initialize paper error.", u"Paper", MB_ICONERROR);
        return FALSE;
    }
    if (!c) return FALSE;
    CustomPaperDlg_Init(c, dlg, ctx);
    return TRUE;
}

// Both texts must parse, or working is left unchanged; the WORD sizes are the float dots rounded.
void ReadSizes(Controller* c) {
    float w = 0, l = 0;
    if (DecimalEdit_GetValue(&c->width, &w) != 1 || DecimalEdit_GetValue(&c->length, &l) != 1) return;
    c->working.fWidthDots = ToDots(w, c->unit);
    c->working.fLengthDots = ToDots(l, c->unit);
    c->working.wWidthDots = static_cast<WORD>(c->working.fWidthDots + 0.5f);
    c->working.wLengthDots = static_cast<WORD>(c->working.fLengthDots + 0.5f);
}

void MarkSizeChanged(Controller* c, const SheetContext* ctx) {
    Enable(c->dialog, kSave, false);
    Enable(c->dialog, kDelete, false);
    WCHAR name[kChangedNameCells];
    Favorites_ChangedName(ctx, name);
    SetWindowTextW(c->names.control, name);
}

// Runs when an edit loses the focus. An emptied edit gets the unit's smallest size, and the parsed
// value is written back so its format is normalised. A difference of at most 0.005 from the stored
// size counts as no change; for example, 210.0 parsed as 210.00001 against 4960.629 dots does not
// rename the paper.
void CommitSize(Controller* c, const SheetContext* ctx, bool isWidth) {
    DecimalEdit* edit = isWidth ? &c->width : &c->length;
    WCHAR text[kControlTextCells + 1] = {};
    GetWindowTextW(edit->control, text, kControlTextCells + 1);
    Text_TrimSpaces(text);
    if (!text[0]) DecimalEdit_SetValue(edit, isWidth ? kWidthShown[c->unit][0] : kLengthShown[c->unit][0]);
    if (edit->Validate() != 1) return;
    float value = 0;
    if (DecimalEdit_GetValue(edit, &value) != 1) return;
    DecimalEdit_SetValue(edit, value);
    const double current = ToUnit(isWidth ? c->working.fWidthDots : c->working.fLengthDots, c->unit);
    if (std::fabs(value - current) <= 0.005 + 0.00001) return;
    ReadSizes(c);
    MarkSizeChanged(c, ctx);
}

// Moving the focus to the spin makes a focused edit send EN_KILLFOCUS first, so its typed text is
// committed before the step. A negative iDelta counts as a step up.
void OnSpin(Controller* c, const SheetContext* ctx, int id, const NMUPDOWN* nm) {
    HWND spin = GetDlgItem(c->dialog, id);
    if (GetFocus() != spin) SetFocus(spin);
    DecimalSpin* s = id == kWidthSpin ? &c->widthSpin : &c->lengthSpin;
    if (!s->Step(nm->iDelta < 0)) return;
    ReadSizes(c);
    MarkSizeChanged(c, ctx);
}

// Each built-in name is cut at its first '(' and trimmed, so a typed name matches the part before
// any bracketed text.
bool IsStandardPaperName(const SheetContext* ctx, const WCHAR* name) {
    for (const PaperCapsRow& row : g_paperCaps) {
        WCHAR text[512] = {};
        Res_LoadString(ctx->hResDll, row.nameId, text, 512);
        if (WCHAR* paren = const_cast<WCHAR*>(wcschr16(text, u'('))) *paren = 0;
        Text_TrimSpaces(text);  // compared as the typed name is, without its blanks
        if (wcscmp16(text, name) == 0) return true;
    }
    return false;
}

// Decides the buttons from the name as typed. An empty name disables both. The changed name
// disables only Save. A name with invalid characters is cleaned, with the caret put at its end and
// the buttons left as they were. A built-in paper's name disables both. Any other name enables
// Save only.
void CustomPaperDlg_OnEditName(Controller* c, const SheetContext* ctx) {
    HWND dlg = c->dialog;
    WCHAR text[260] = {};
    GetWindowTextW(c->names.control, text, 260);
    Text_TrimSpaces(text);
    WCHAR changed[kChangedNameCells];
    Favorites_ChangedName(ctx, changed);
    if (!text[0]) {
        Enable(dlg, kSave, false);
        Enable(dlg, kDelete, false);
    } else if (wcscmp16(text, changed) == 0) {
        Enable(dlg, kSave, false);
    } else if (!Name_IsValid(text)) {
        Name_RemoveInvalidChars(text);
        SetWindowTextW(c->names.control, text);
        const LPARAM end = static_cast<LPARAM>(wcslen16(text));
        SendMessageW(c->names.control, CB_SETEDITSEL, 0, MAKELPARAM(end, end));
    } else if (IsStandardPaperName(ctx, text)) {
        Enable(dlg, kSave, false);
        Enable(dlg, kDelete, false);
    } else {
        Enable(dlg, kSave, true);
        Enable(dlg, kDelete, false);
    }
}

// A selection is applied to the DEVMODE at once, not only when OK is pressed.
void CustomPaperDlg_OnSelectName(Controller* c, SheetContext* ctx) {
    WCHAR text[kControlTextCells + 1] = {};
    if (ComboBox_GetSelectedText(&c->names, text) <= 0) return;
    LRESULT at = SendMessageW(c->names.control, CB_GETCURSEL, 0, 0);
    CustomPaperEntry entry{};
    if (!CustomPaperDlg_FindEntry(
            static_cast<LONG>(SendMessageW(c->names.control, CB_GETITEMDATA, static_cast<WPARAM>(at), 0)), &entry))
        return;
    c->working = entry;
    CustomPaperDlg_ShowEntry(c, ctx);
    CustomPaperDlg_ApplyToDevmode(c, ctx);
    Enable(c->dialog, kDelete, true);
    Enable(c->dialog, kSave, false);
}

// An empty name takes the focus to the combo. A name found in the store asks before overwriting
// and keeps that entry's id; a new name gets the next free id. A full store only warns, because
// the count check comes before the lookup.
void CustomPaperDlg_Save(Controller* c, SheetContext* ctx) {
    HWND dlg = c->dialog;
    WCHAR name[260] = {};
    GetWindowTextW(c->names.control, name, 260);
    Text_TrimSpaces(name);
    if (!name[0]) {
        SetFocus(c->names.control);
        return;
    }
    if (wcslen16(name) > kNameMax) return;
    CustomPaperStore store;
    const int n = store.Count();
    if (n >= kCustomPaperStoreMax) {
        UiMessage m{dlg, 5008};
        Ui_Warning(&m);
        return;
    }
    CustomPaperEntry existing{};
    if (store.Load(name, &existing, 0)) {
        UiMessage m{dlg, 5010};
        if (Ui_AskYesNo(&m) != IDYES) return;
        c->working.lPaperId = existing.lPaperId;
    } else {
        c->working.lPaperId = CustomPaper_NextFreeId();
    }
    if (c->working.lPaperId < 0) return;
    ReadSizes(c);
    c->working.lUnit = c->unit;
    std::memset(c->working.szName, 0, sizeof c->working.szName);
    // At most 23 characters of the name go into szName, which is cleared first.
    wcsncpy_s16(c->working.szName, 25, name, 23);
    if (!store.Save(name, &c->working, 0)) return;
    CustomPaperDlg_ApplyToDevmode(c, ctx);
    CustomPaperDlg_FillNames(c, ctx);
    CustomPaperDlg_SelectCurrent(c, ctx);
}

// Removes the entry by its trimmed name. The first remaining entry then becomes current and is
// applied; with none left, the paper size falls back to A4 or Letter by locale and the A4 default
// is shown.
void CustomPaperDlg_Delete(Controller* c, SheetContext* ctx) {
    HWND dlg = c->dialog;
    WCHAR name[260] = {};
    GetWindowTextW(c->names.control, name, 260);
    Text_TrimSpaces(name);
    if (!name[0]) return;
    CustomPaperStore store;
    CustomPaperEntry gone{};
    const bool known = store.Load(name, &gone, 0) != 0;
    if (!store.Delete(name)) return;
    LRESULT at = SendMessageW(c->names.control, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                              reinterpret_cast<LPARAM>(name));
    if (at >= 0) SendMessageW(c->names.control, CB_DELETESTRING, static_cast<WPARAM>(at), 0);
    // Only the size that was in use when the dialog opened makes Cancel give
    // up the paper found then.
    if (!c->deleted && known && gone.lPaperId == c->openSize) c->deleted = true;
    const int n = CustomPaperDlg_FillNames(c, ctx);
    if (n > 0) {
        CustomPaperEntry entries[kCustomPaperStoreMax];
        LoadAll(entries);
        c->working = entries[0];
        ctx->pPublic->dmPaperSize = static_cast<SHORT>(entries[0].lPaperId);
        CustomPaperDlg_SelectCurrent(c, ctx);
        CustomPaperDlg_ShowEntry(c, ctx);
        CustomPaperDlg_ApplyToDevmode(c, ctx);
    } else {
        ctx->pPublic->dmPaperSize = Locale_UsesA4Paper() ? DMPAPER_A4 : DMPAPER_LETTER;
        A4Entry(c, ctx);
        CustomPaperDlg_ShowEntry(c, ctx);
    }
    (void)dlg;
}

// Sets the locale's unit, the largest sizes shown, the changed name and a new id. Nothing is
// written to the DEVMODE.
void CustomPaperDlg_Defaults(Controller* c, const SheetContext* ctx) {
    SwitchUnit(c, ctx, Locale_UsesA4Paper() ? kUnitMillimetres : kUnitInches);
    c->working.fWidthDots = ToDots(kWidthShown[c->unit][1], c->unit);
    c->working.fLengthDots = ToDots(kLengthShown[c->unit][1], c->unit);
    c->working.wWidthDots = static_cast<WORD>(c->working.fWidthDots + 0.5f);
    c->working.wLengthDots = static_cast<WORD>(c->working.fLengthDots + 0.5f);
    ChangedName(ctx, c->working.szName, kNameMax);
    c->working.lPaperId = CustomPaper_NextFreeId();
    CustomPaperDlg_ShowUnit(c, ctx);
    CustomPaperDlg_ShowSizesChecked(c);
    SetLimits(c);
}

// Cancel runs whether or not the dialog is ready. Once the opening size has been deleted, Cancel
// picks A4 or Letter by the current unit instead of restoring the fields. OK saves first only when
// Save is enabled, and always ends the dialog with TRUE.
void CustomPaperDlg_OnCommand(HWND dlg, SheetContext* ctx, int id, int code) {
    Controller* c = CustomPaperDlg_GetController(ctx);
    const bool ready = c && c->ready && c->dialog == dlg;
    if (id == IDCANCEL) {
        // A dialog that never finished opening changes nothing.
        if (ready) {
            if (!c->deleted) {
                ctx->pPublic->dmPaperWidth = c->openWidth;
                ctx->pPublic->dmPaperLength = c->openLength;
                ctx->pPublic->dmPaperSize = c->openSize;
            } else {
                ctx->pPublic->dmPaperSize = c->unit == kUnitMillimetres ? DMPAPER_A4 : DMPAPER_LETTER;
            }
            c->ready = false;
        }
        EndDialog(dlg, FALSE);
        return;
    }
    if (!ready) {
        if (id == IDOK) EndDialog(dlg, FALSE);
        return;
    }
    switch (id) {
        case IDOK:
            if (IsWindowEnabled(GetDlgItem(dlg, kSave))) CustomPaperDlg_Save(c, ctx);
            c->ready = false;
            EndDialog(dlg, TRUE);
            break;
        case kNames:
            if (code == CBN_EDITCHANGE) CustomPaperDlg_OnEditName(c, ctx);
            else if (code == CBN_SELCHANGE) CustomPaperDlg_OnSelectName(c, ctx);
            break;
        case kWidth:
        case kLength:
            if (code == EN_CHANGE) DecimalEdit_CheckTyping(id == kWidth ? &c->width : &c->length);
            else if (code == EN_KILLFOCUS) CommitSize(c, ctx, id == kWidth);
            break;
        case kMillimetres: SwitchUnit(c, ctx, kUnitMillimetres); break;
        case kInches: SwitchUnit(c, ctx, kUnitInches); break;
        case kSave: CustomPaperDlg_Save(c, ctx); break;
        case kDelete: CustomPaperDlg_Delete(c, ctx); break;
        case kDefaults: CustomPaperDlg_Defaults(c, ctx); break;
        case kHelp: Page_ShowHelp(dlg, 5100); break;
        default: break;
    }
}

// Only the background of each row is painted, in the highlight or window colour.
void CustomPaperDlg_OnDrawItem(HWND dlg, const DRAWITEMSTRUCT* item) {
    if (item->CtlID != static_cast<UINT>(kList)) return;
    const bool selected = (item->itemState & ODS_SELECTED) != 0;
    HBRUSH brush = CreateSolidBrush(GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    FillRect(item->hDC, &item->rcItem, brush);
    DeleteObject(brush);
    (void)dlg;  // the list's rows hold no texts
}

void OnHelp(HWND dlg, const HELPINFO* info) {
    static const HelpRow kHelpIds[] = {{kNames, 1141}, {kDefaults, 2003}, {kMillimetres, 1142}, {kInches, 1142},
                                      {kWidth, 1142}, {kLength, 1142}, {kDelete, 1141}, {kSave, 1141}};
    Page_ShowHelpFor(dlg, info, kHelpIds);
}

}  // namespace

// WM_INITDIALOG receives the SheetContext in lParam and stores it for the later messages.
INT_PTR CALLBACK CustomPaperDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    SheetContext* ctx = ContextOf(hDlg);
    switch (msg) {
        case WM_INITDIALOG:
            ctx = reinterpret_cast<SheetContext*>(lParam);
            SetWindowLongPtrW(hDlg, DWLP_USER, lParam);
            return ctx ? CustomPaperDlg_OnInitDialog(hDlg, ctx) : FALSE;
        case WM_COMMAND:
            if (ctx) CustomPaperDlg_OnCommand(hDlg, ctx, LOWORD(wParam), HIWORD(wParam));
            else if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(hDlg, FALSE);
            return TRUE;
        case WM_NOTIFY: {
            auto* hdr = reinterpret_cast<NMHDR*>(lParam);
            Controller* c = ctx ? CustomPaperDlg_GetController(ctx) : nullptr;
            if (hdr && c && c->ready && hdr->code == UDN_DELTAPOS &&
                (hdr->idFrom == static_cast<UINT_PTR>(kWidthSpin) || hdr->idFrom == static_cast<UINT_PTR>(kLengthSpin)))
                OnSpin(c, ctx, static_cast<int>(hdr->idFrom), reinterpret_cast<const NMUPDOWN*>(hdr));
            // A zero message result lets an UDN_DELTAPOS change go ahead.
            SetWindowLongPtrW(hDlg, DWLP_MSGRESULT, 0);
            return 0;
        }
        case WM_DRAWITEM:
            if (lParam) CustomPaperDlg_OnDrawItem(hDlg, reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
            return TRUE;
        case WM_HELP:
            if (lParam) OnHelp(hDlg, reinterpret_cast<const HELPINFO*>(lParam));
            return TRUE;
        default: return FALSE;
    }
}
