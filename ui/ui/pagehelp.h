// Helpers shared by the property pages: texts of the language library with a
// visible fallback, and the debug trace.
#pragma once

#include "platform/win32.h"

// A string of the language library, cut to the capacity; when the library or
// the string is missing, "id:<id> missing!" when that fits with its NUL, else
// an empty text and 0.  Returns the length.
int Res_LoadString(HMODULE library, UINT id, WCHAR* buffer, int capacity);

// printf-style narrow trace through OutputDebugStringA; false when the text
// did not fit in 1024 characters doubled up to nine times (the cut text is
// still written) or when there is no format.
bool DebugTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

struct SheetContext;

// The parameter block the text and image watermark dialogs keep as their
// user data: the edit flag, then the sheet's context.
struct WatermarkDialogParams {
    BOOL edit;
    SheetContext* context;
};

// ---- texts of the language library (dialog user data: the SheetContext) ----
// String 5005, the name that marks changed settings: its length as read (into
// 260 characters); the text copied into buffer, at most 129 characters.
int Res_GetChangedSettingsName(HWND dialog, WCHAR* buffer /* 130 cells */);
// True when string 108 holds no ",".
bool Lang_UsesDecimalPoint(HWND dialog);
// True when the name is string 5025 (the name of a new watermark) exactly.
bool Res_IsNamedLikeString5025(const WCHAR* name, const WatermarkDialogParams* params);

// ---- controls ----
struct ComboTableEntry {
    int32_t stringId;
    int16_t itemData;
};
// Empties the combo box, inserts each entry's text with its item data, and
// selects the item at the selection index.
void Combo_FillFromTable(HWND dialog, int comboId, int count, const ComboTableEntry* table, int selection);
// WM_MEASUREITEM: 12 points at the control's vertical resolution, at least 16.
void Font_BoldHeight(HWND dialog, MEASUREITEMSTRUCT* item);
// Draws the whole bitmap stretched into the rectangle (COLORONCOLOR, white
// background and black text on the target, SRCCOPY); the colour does not
// change the drawing.  With a right-to-left language the source is taken
// 2 pixels wider.  Returns 1.
int Bitmap_DrawMasked(HDC dc, HBITMAP bitmap, const RECT* rect, COLORREF colour);
// Icon 1077 at 18 x 18 (loaded once per process) on the static control,
// which is then hidden until its warning applies.
void Ctl_SetWarningIcon(HWND dialog, int controlId);
// Frees the warning icon when the module is unloaded.
void Ctl_ReleaseWarningIcon();
// A tooltip for the control whose text the dialog answers (TTN_GETDISPINFOW).
HWND Ctl_AddTooltip(HWND dialog, int controlId);
// The open-file dialog with the caller's filter and the path buffer's text
// as initial folder; on OK the chosen path (at most 255 characters) replaces
// the buffer's text and the result is 1, else 0 and the buffer is kept.
int File_BrowseOpen(HWND owner, LPARAM unused, WCHAR* path /* 256 cells */, const WCHAR* filter);

// ---- settings ----
// dmDefaultSource from a paper source index (0 automatic, 1 manual feed,
// 2 tray 1, 3 and 4 the optional trays); other indexes change nothing.
void Source_SetDefault(int sourceIndex, SheetContext* ctx);
// The installed-trays record, its callers read its 20 bytes.
inline constexpr DWORD kTrayInstallRecordSize = 20;
// "TrayInstall" of the size that "TrayInstallSize" gives, in a heap buffer
// the caller frees with LocalFree; nullptr when either can't be read or the
// stored record is shorter than a whole record.
BYTE* TrayInstall_Read(HANDLE hPrinter, DWORD* size);
// True when the process token holds the builtin Administrators group and, on
// Windows 6 and later, the group is enabled (a filtered token is no
// administrator).
bool Token_IsAdmin();

// ---- message boxes: texts and captions of the language library ----
struct UiMessage {
    HWND dialog;
    UINT textId;
};
void Ui_Warning(const UiMessage* message);            // caption 2000
void Ui_WarningFromParams(const UiMessage* message);  // the dialog keeps WatermarkDialogParams
void Ui_Error(const UiMessage* message);              // caption 2070
int Ui_AskYesNo(const UiMessage* message);            // caption 2000, IDYES or IDNO

// ---- names given by the user ----
// False when the name holds any of < > ( ) , ; ? : | \ / ' . " *
bool Name_IsValid(const WCHAR* name);
// Removes those characters in place; returns the name.
WCHAR* Name_RemoveInvalidChars(WCHAR* name);

// ---- files ----
// A non-empty file that begins with "BM".
bool Bitmap_IsValidFile(const WCHAR* path);
