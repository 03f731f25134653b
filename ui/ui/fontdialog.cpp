/*
 * Runs the font substitution dialog over the process-wide g_fontSubstList. WM_INITDIALOG keeps the
 * SheetContext in DWLP_USER, localises the texts from its resource library, loads the table from
 * its file or, when that gives no records, scans the installed fonts, then fills the list box with
 * face names and the combo box with the download row and the printer fonts. g_fontSubstSelected,
 * the selected record's index, links the list, the combo and the owner-drawn rows; OK writes the
 * table and sets g_fontSubstListSaveable, while Cancel and closing clear it.
 */
#include "ui/ui/fontdialog.h"

#include "ui/ui/fontsubst.h"
#include "ui/ui/lang.h"
#include "ui/ui/pagehelp.h"
#include "ui/ui/sheet.h"

namespace {

// Control ids of the dialog template; the two column ids are header controls whose positions place
// the substitute column when rows are drawn.
enum : int {
    kIdList = 1446,
    kIdCombo = 1009,
    kIdDefaults = 1064,
    kIdHelp = 1112,
    kIdColumnName = 1450,
    kIdColumnSubstitute = 1451,
};
constexpr UINT kDownloadName = 137;  // the substitute text of row 0
constexpr DWORD kHelpButtonId = 6100;
// kCornerClicksNeeded clicks in a kCornerSquare-pixel square at the client area's bottom-left
// corner copy one substitute to every face.
constexpr int kCornerSquare = 20;
constexpr int kCornerClicksNeeded = 3;
// The item height the list starts with; items are resized only when the screen gives another
// value.
constexpr int kDefaultItemHeight = 16;
#ifndef COLOR_HIGHLIGHT
// Standard system colour indices, defined here only when the headers lack them.
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_HIGHLIGHTTEXT = 14;
#endif

struct TextRow {
    int control;
    UINT stringId;
};
// Each control gets the string of its stringId from the resource library; controls absent from the
// template are skipped.
constexpr TextRow kTexts[] = {{1449, 130}, {kIdColumnName, 135}, {kIdColumnSubstitute, 133}, {1452, 134},
                              {IDOK, 175}, {IDCANCEL, 176}, {kIdHelp, 1041}, {kIdDefaults, 1011}};
// Control-to-help-topic pairs for context help; the list and its label share one topic, as do the
// combo and its label.
constexpr HelpRow kHelp[] = {{1449, 1200}, {kIdList, 1200}, {1452, 1201}, {kIdCombo, 1201}, {kIdDefaults, 2007}};

// The sheet's resource library when the context has one, otherwise the process's language library,
// which is also the answer before DWLP_USER holds a context.
HMODULE LibraryOf(HWND dlg) {
    auto* ctx = reinterpret_cast<SheetContext*>(GetWindowLongPtrW(dlg, DWLP_USER));
    return ctx && ctx->hResDll ? ctx->hResDll : g_hLangLib;
}

FontSubstList& List() { return g_fontSubstList; }

// Shows the selected record's substitute in the combo, whose row index is that value, and repaints
// the list without erasing; an out-of-range selection only repaints.
void FontSubst_Refresh(HWND dlg) {
    FontSubstList& list = List();
    if (list.count && g_fontSubstSelected >= 0 && static_cast<DWORD>(g_fontSubstSelected) < list.count)
        SendDlgItemMessageW(dlg, kIdCombo, CB_SETCURSEL,
                            static_cast<WPARAM>(list.records[g_fontSubstSelected].sSubstitute), 0);
    InvalidateRect(GetDlgItem(dlg, kIdList), nullptr, FALSE);
}

void FontSubst_FillList(HWND dlg, LPARAM param) {
    // Stored first because LibraryOf reads the context back from DWLP_USER.
    SetWindowLongPtrW(dlg, DWLP_USER, param);
    HMODULE lib = LibraryOf(dlg);
    WCHAR text[513];
    if (lib && LoadStringW(lib, 136, text, 513) > 0) SetWindowTextW(dlg, text);
    for (const TextRow& row : kTexts)
        if (lib && GetDlgItem(dlg, row.control) && LoadStringW(lib, row.stringId, text, 513) > 0)
            SetDlgItemTextW(dlg, row.control, text);

    FontSubstList& list = List();
    // A file that is missing, empty or unreadable gives no records, so the installed fonts are
    // scanned and matched against the printer font names instead.
    if (!FontSubst_LoadFile(&list) || list.count == 0 || !list.records) {
        Fonts_ScanInstalled(&list);
        FontSubst_ResolvePrinterFonts(&list);
    }
    // Nothing is saveable until OK; each opening starts at the first entry with no corner clicks
    // counted.
    g_fontSubstListSaveable = false;
    g_fontSubstSelected = 0;
    g_fontSubstCornerClicks = 0;

    HWND box = GetDlgItem(dlg, kIdList);
    SendMessageW(box, LB_RESETCONTENT, 0, 0);
    for (DWORD i = 0; i < list.count; ++i) {
        LRESULT item = SendMessageW(box, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(list.records[i].szFaceName));
        // Each item's data is the index of its record.
        SendMessageW(box, LB_SETITEMDATA, static_cast<WPARAM>(item), static_cast<LPARAM>(i));
    }
    SendMessageW(box, LB_SETCURSEL, 0, 0);

    HWND combo = GetDlgItem(dlg, kIdCombo);
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    Res_LoadString(lib, kDownloadName, text, 513);
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    // Combo rows follow the printer font table: row 0 is the download text, row n the name of
    // printer font n, so a combo index is stored as sSubstitute unchanged.
    for (int row = 1; row < kPrinterFontRows; ++row)
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(PrinterFont_Name(row)));
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
    FontSubst_Refresh(dlg);

    int height = kDefaultItemHeight;
    if (HDC dc = GetDC(dlg)) {
        // Twelve points in screen pixels: 96 dpi gives 96*12/72 = 16, the default, and leaves
        // items alone; 120 dpi gives 20 and every item is resized.
        height = GetDeviceCaps(dc, LOGPIXELSY) * 12 / 72;
        ReleaseDC(dlg, dc);
    }
    if (height != kDefaultItemHeight)
        for (DWORD i = 0; i < list.count; ++i) SendMessageW(box, LB_SETITEMHEIGHT, i, height);
}

// Sets every substitute back to row 0, then gives each face that is itself a printer font its own
// row; the combo is refreshed only when a value changed.
void ResetToDefaults(HWND dlg) {
    FontSubstList& list = List();
    bool changed = false;
    for (DWORD i = 0; i < list.count; ++i) {
        if (list.records[i].sSubstitute != 0) {
            list.records[i].sSubstitute = 0;
            changed = true;
        }
    }
    if (changed) {
        FontSubst_ResolvePrinterFonts(&list);
        FontSubst_Refresh(dlg);
    }
    SendDlgItemMessageW(dlg, kIdList, LB_SETCURSEL, 0, 0);
    g_fontSubstSelected = 0;
    SetFocus(GetDlgItem(dlg, kIdDefaults));
}

void FontSubst_OnCommand(HWND dlg, int id, int code) {
    FontSubstList& list = List();
    switch (id) {
    case IDOK:
        // OK writes the table to its file; after Cancel any edits stay in memory only, and the
        // file keeps the last table saved.
        FontSubst_SaveFile(&list);
        g_fontSubstListSaveable = true;
        EndDialog(dlg, 1);
        break;
    case IDCANCEL:
        g_fontSubstListSaveable = false;
        EndDialog(dlg, 0);
        break;
    case kIdList:
        if (code == LBN_SELCHANGE) {
            LRESULT sel = SendDlgItemMessageW(dlg, kIdList, LB_GETCURSEL, 0, 0);
            // On LB_ERR the former selection stays.
            if (sel != LB_ERR) g_fontSubstSelected = static_cast<int>(sel);
            FontSubst_Refresh(dlg);
        }
        break;
    case kIdCombo:
        if (code == CBN_SELCHANGE && g_fontSubstSelected >= 0 &&
            static_cast<DWORD>(g_fontSubstSelected) < list.count) {
            LRESULT sel = SendDlgItemMessageW(dlg, kIdCombo, CB_GETCURSEL, 0, 0);
            // Only a row within the printer font table is stored, and only when it differs from
            // the record's value.
            if (sel != CB_ERR && sel < kPrinterFontRows && sel != list.records[g_fontSubstSelected].sSubstitute)
                list.records[g_fontSubstSelected].sSubstitute = static_cast<SHORT>(sel);
            FontSubst_Refresh(dlg);
        }
        break;
    case kIdDefaults:
        ResetToDefaults(dlg);
        break;
    case kIdHelp:
        Page_ShowHelp(dlg, kHelpButtonId);
        break;
    default:
        break;
    }
}

// Paints the background on every call, including one with itemID -1 for an empty list, then the
// face name at the left and its substitute in the second column.
void FontSubst_OnDrawItem(HWND dlg, const DRAWITEMSTRUCT* item) {
    if (!item || item->CtlID != kIdList || !item->hDC) return;
    const bool selected = item->itemState & ODS_SELECTED;
    const bool disabled = item->itemState & ODS_DISABLED;
    HBRUSH brush = CreateSolidBrush(GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    HGDIOBJ old = SelectObject(item->hDC, brush);
    const RECT& r = item->rcItem;
    PatBlt(item->hDC, r.left, r.top, r.right - r.left, r.bottom - r.top, PATCOPY);
    SelectObject(item->hDC, old);
    DeleteObject(brush);
    FontSubstList& list = List();
    if (item->itemID == static_cast<UINT>(-1) || item->itemID >= list.count) return;
    SetTextColor(item->hDC, GetSysColor(disabled ? COLOR_GRAYTEXT : selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    SetBkMode(item->hDC, TRANSPARENT);
    const FONTSUBSTRECORD& record = list.records[item->itemID];
    TextOutW(item->hDC, r.left + 2, r.top, record.szFaceName, static_cast<int>(Field_Length(record.szFaceName)));
    WCHAR substitute[260];
    // Row 0 and any value outside the table show the download text.
    if (record.sSubstitute > 0 && record.sSubstitute < kPrinterFontRows)
        wcscpy_s16(substitute, 260, PrinterFont_Name(record.sSubstitute));
    else
        Res_LoadString(LibraryOf(dlg), kDownloadName, substitute, 260);
    // The substitute column starts where its header does.
    RECT header{}, box{};
    // Under a right-to-left layout the name column's header gives the position instead; the x
    // inside the item is the header's left edge less the list box's, both in screen coordinates.
    GetWindowRect(GetDlgItem(dlg, Lang_RightToLeft ? kIdColumnName : kIdColumnSubstitute), &header);
    GetWindowRect(GetDlgItem(dlg, kIdList), &box);
    TextOutW(item->hDC, header.left - box.left, r.top, substitute, static_cast<int>(wcslen16(substitute)));
}

void OnCornerClick(HWND dlg, LPARAM lParam) {
    RECT client{};
    GetClientRect(dlg, &client);
    // Read as signed 16-bit values, so clicks left of or above the client origin stay negative.
    const int x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
    // The square spans x from left to left+19 and y from bottom-20 to bottom-1.
    if (x < client.left + kCornerSquare && y >= client.bottom - kCornerSquare && x >= client.left &&
        y < client.bottom) {
        // The third click in a row copies record 0's substitute to every other record and starts
        // the count again; any click outside the square resets it.
        if (++g_fontSubstCornerClicks >= kCornerClicksNeeded) {
            FontSubstList& list = List();
            for (DWORD i = 1; i < list.count; ++i) list.records[i].sSubstitute = list.records[0].sSubstitute;
            FontSubst_Refresh(dlg);
            g_fontSubstCornerClicks = 0;
        }
    } else {
        g_fontSubstCornerClicks = 0;
    }
}

void ShowHelp(HWND dlg, const HELPINFO* info) {
    Page_ShowHelpFor(dlg, info, kHelp);
}

}  // namespace

int g_fontSubstSelected = 0;
int g_fontSubstCornerClicks = 0;

INT_PTR CALLBACK FontSubstitutionDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG:
        FontSubst_FillList(dlg, lParam);
        break;
    case WM_COMMAND:
        FontSubst_OnCommand(dlg, LOWORD(wParam), HIWORD(wParam));
        break;
    case WM_DRAWITEM:
        FontSubst_OnDrawItem(dlg, reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        break;
    case WM_LBUTTONDOWN:
        OnCornerClick(dlg, lParam);
        break;
    case WM_HELP:
        ShowHelp(dlg, reinterpret_cast<const HELPINFO*>(lParam));
        break;
    // Closing the window ends like Cancel, clearing the saveable flag.
    case WM_CLOSE:
        g_fontSubstListSaveable = false;
        EndDialog(dlg, 0);
        break;
    default:
        break;
    }
    return 0;
}
