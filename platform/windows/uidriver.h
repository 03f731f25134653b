// The test driver of the headless window layer: plays a person's actions on
// windows (click, type, select, spin, focus, F1, tooltips), runs the modal
// dialogs and property sheets from scripts, reads any control's state and
// draws a window into a PNG file for people to look at.
//
// Every action goes through the same messages Windows would send (WM_COMMAND
// notifications, WM_NOTIFY, focus changes) and then delivers the messages
// posted meanwhile.  An action on a disabled or hidden control does nothing
// and returns false.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "compstui.h"
#include "commdlg.h"

namespace winsim {

enum class ControlKind {
    Other,
    Dialog,       // "#32770" (dialogs and property pages)
    Sheet,        // a property-sheet frame
    PushButton,
    CheckBox,
    RadioButton,
    GroupBox,
    Edit,
    Static,
    ComboBox,
    ListBox,
    UpDown,
    Tooltip,
    Progress,     // "msctls_progress32"
};

struct ControlState {
    ControlKind kind = ControlKind::Other;
    int id = 0;
    std::u16string className;
    std::u16string text;  // window text (a combo box: its edit text or selected item)
    DWORD style = 0;
    bool enabled = false;      // the window itself
    bool visible = false;      // the window and all its parents
    bool focused = false;
    int checked = 0;           // buttons: BST_UNCHECKED, BST_CHECKED, BST_INDETERMINATE
    std::vector<std::u16string> items;  // combo and list boxes
    std::vector<LONG_PTR> itemData;
    int selection = -1;
    int limit = 0;             // edits and editable combo boxes: the text limit
    bool canUndo = false;
    int selStart = 0, selEnd = 0;
    int rangeLow = 0, rangeHigh = 0, pos = 0;  // up-down controls and progress bars
    int step = 0;                              // progress bars
    HANDLE image = nullptr;    // statics: the icon or bitmap shown
    RECT rect{};               // in the parent's client pixels
};

WINAPI_EXPORT ControlState Ui_State(HWND hwnd);
WINAPI_EXPORT std::u16string Ui_Text(HWND hwnd);
WINAPI_EXPORT bool Ui_Click(HWND control);
WINAPI_EXPORT bool Ui_ClickId(HWND dialog, int id);
// Focuses the control and types the text one character at a time (the whole
// text selected first when replace is set), as the keyboard does: the text
// limit refuses characters (EN_MAXTEXT), each accepted character sends
// EN_UPDATE and EN_CHANGE (combo boxes: CBN_EDITUPDATE, CBN_EDITCHANGE), and
// the run of typing is what EM_UNDO takes back.
WINAPI_EXPORT bool Ui_Type(HWND control, std::u16string_view text, bool replace = true);
// Picks an item with the mouse: combo boxes drop down (CBN_DROPDOWN), select
// (CBN_SELCHANGE, CBN_SELENDOK) and close (CBN_CLOSEUP); list boxes select
// (LBN_SELCHANGE with LBS_NOTIFY); list views take a mouse click on the row.
WINAPI_EXPORT bool Ui_Select(HWND control, int index);
WINAPI_EXPORT bool Ui_SelectText(HWND control, std::u16string_view itemText);
// Drops the list down and closes it without a choice (CBN_SELENDCANCEL).
WINAPI_EXPORT bool Ui_CancelDropDown(HWND combo);
WINAPI_EXPORT bool Ui_DoubleClick(HWND list, int index);
// Clicks an up-down arrow: UDN_DELTAPOS (a non-zero answer cancels), then the
// new position, the buddy's text with UDS_SETBUDDYINT, and WM_VSCROLL.
WINAPI_EXPORT bool Ui_Spin(HWND updown, bool up);
// Moves the keyboard focus as a click or the Tab key does.
WINAPI_EXPORT void Ui_Focus(HWND control);
// F1 over a control: WM_HELP to its dialog.
WINAPI_EXPORT bool Ui_Help(HWND control);
// The text the control's tooltip shows (asks for it with TTN_GETDISPINFOW
// when the tool's text comes by callback); empty when the control has none.
WINAPI_EXPORT std::u16string Ui_TooltipText(HWND control);
// Delivers the messages posted to windows of this thread and its due timers,
// then paints what was invalidated, as an idle message loop does: owner-drawn
// controls get WM_DRAWITEM (a static or button once, a list box once per
// visible item, a combo box for its selection field) with a display DC.
// Every action below ends with it.
WINAPI_EXPORT void Ui_Pump();
// The pre-dispatch hook of the message loops (the framework's
// pre-translation walk): every message a loop takes, posted ones and key
// input too, goes to it first; true drops the message.  Then the dialog
// manager takes its keys (Enter: IDOK, Esc: IDCANCEL, Space released on a
// push button: a click, Alt+F4: SC_CLOSE) and the rest is dispatched.
// Returns the previous hook.
using PreDispatchHook = bool (*)(MSG* msg);
WINAPI_EXPORT PreDispatchHook Ui_SetPreDispatchHook(PreDispatchHook hook);
// Key input through the queue: WM_KEYDOWN then WM_KEYUP (with Alt:
// WM_SYSKEYDOWN and WM_SYSKEYUP) posted to the window (the focus when
// nullptr) and pumped.  False for a missing, hidden or disabled window.
WINAPI_EXPORT bool Ui_Key(HWND target, UINT vk, bool alt = false);
// Pumps this thread's messages, waiting for posts from other threads, until
// done() holds or maxMs (real time) have passed; false on the bound.  An idle
// round on a virtual clock moves it on to the thread's next timer.
WINAPI_EXPORT bool Ui_PumpUntil(const std::function<bool()>& done, DWORD maxMs);
// Invalidates the window and its children and paints them now.
WINAPI_EXPORT void Ui_Paint(HWND hwnd);
// Mouse input at a screen point through the queue (WM_MOUSEMOVE,
// WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK): to the window holding the
// capture, else the window under the point (a disabled one's parent); a move
// off a window that asked for TME_LEAVE posts it WM_MOUSELEAVE first.  Sets
// the cursor position.  False when no window takes it.
WINAPI_EXPORT bool Ui_Mouse(UINT message, POINT screen);
WINAPI_EXPORT POINT Ui_CenterOf(HWND hwnd);
// Move onto the window's centre, press, release (twice: then the double
// click and its release, as Windows sends them).
WINAPI_EXPORT bool Ui_MouseClick(HWND hwnd, bool twice = false);
// The state of a system-menu item (MF_ENABLED, MF_GRAYED...), -1 when the
// window's system menu was never asked for or has no such item.
WINAPI_EXPORT int Ui_SystemMenuState(HWND hwnd, UINT id);
// The drawing helpers' calls on window DCs, in order.
struct DrawRecord {
    std::string what;  // "text", "edge raised", "edge sunken", "edge", "focus"
    HWND window = nullptr;  // the window of the DC (nullptr for another DC)
    RECT rect{};
    std::u16string text;
    COLORREF color = 0;  // the DC's text colour
    bool transparent = false;
    bool underline = false;  // the DC's font is underlined
};
WINAPI_EXPORT std::vector<DrawRecord> Ui_DrawRecords();
WINAPI_EXPORT void Ui_ClearDrawRecords();
// Moves the kernel's clock (it must be virtual) and fires the timers that
// fall due, in time order.
WINAPI_EXPORT void Ui_AdvanceClock(ULONGLONG ms);
WINAPI_EXPORT void Ui_RunTimers();
WINAPI_EXPORT size_t Ui_LiveWindows();
// Destroys every window and forgets scripts, records, timers and posted
// messages (between tests).
WINAPI_EXPORT void Ui_Reset();
// Draws the window and its children into a PNG file (host path), written
// whole through a new file renamed over it: a write the disk refuses leaves
// no file (or the old one) under the name, and false with the system's
// reason in *why ("No space left on device").
WINAPI_EXPORT bool Ui_Snapshot(HWND hwnd, const std::string& hostPngPath, std::string* why = nullptr);
// Opens the window of a message box (MessageBoxW draws each box it shows
// with it): caption bar, icon, wrapped text and the style's buttons (ids
// IDOK, IDCANCEL, ...; the text's static has id 0xFFFF), mirrored for
// MB_RTLREADING.  nullptr when it cannot be made; the caller destroys it.
WINAPI_EXPORT HWND Ui_OpenMessageBox(HWND owner, const std::u16string& text, const std::u16string& caption, UINT style);

// A text that does not fit its control as the window's picture draws it.
struct TextOverflow {
    int id = 0;             // the control's id
    std::u16string text;    // as shown (without mnemonic prefixes)
    int needed = 0;         // pixels the text and the control's own parts take
    int width = 0;          // the control's width in pixels
    bool lines = false;     // needed and width are heights: the text's lines, the control's
};
// Every visible label, push button (owner-drawn ones too), check box, radio
// button and group box title below the window whose text, drawn with the
// dialog font, is wider than its control gives room for; and every taller
// static whose lines, wrapped between words as the control wraps them, need
// more height than it has.
WINAPI_EXPORT std::vector<TextOverflow> Ui_TextOverflows(HWND hwnd);

// ---- modal dialogs ----
// Each modal dialog (DialogBoxParamW) takes the next script and runs it with
// its window once WM_INITDIALOG is done; a dialog still open afterwards, or
// one without a script, is closed as Esc closes it (WM_COMMAND IDCANCEL) and,
// failing that, ended with IDCANCEL.  A script lives as long as the code
// that queued it: one queued while another script runs is dropped when that
// script returns, and one queued before a person's action (Ui_Click,
// Ui_ClickId, Ui_MouseClick, Ui_Select, Ui_DoubleClick) is dropped when the
// action ends without a dialog having taken it, so that it never runs in a
// dialog opened later, after its captures are gone.
WINAPI_EXPORT void Dialog_Script(std::function<void(HWND dialog)> script);
// Whether EndDialog was called for the dialog (its modal loop ends).
WINAPI_EXPORT bool Ui_DialogEnded(HWND dialog);
struct ModalRecord {
    int templateId = 0;  // 0 for a named or in-memory template
    INT_PTR result = 0;
};
WINAPI_EXPORT std::vector<ModalRecord> Dialog_Records();
WINAPI_EXPORT void Dialog_Clear();

// ---- the open-file dialog ----
struct FileDialogRecord {
    HWND owner = nullptr;
    std::u16string filter;  // pairs joined with '|'
    DWORD filterIndex = 0;
    std::u16string initialDir;
    std::u16string title;
    std::u16string initialFile;
    DWORD maxFile = 0;
    DWORD flags = 0;
    bool ok = false;
};
// Answers in order: a path, or an empty text for Cancel.
WINAPI_EXPORT void FileDialog_Script(const std::vector<std::u16string>& answers);
WINAPI_EXPORT std::vector<FileDialogRecord> FileDialog_Records();

// ---- the colour dialog ----
struct ColorDialogRecord {
    HWND owner = nullptr;
    COLORREF initial = 0;  // rgbResult with CC_RGBINIT, else 0
    DWORD flags = 0;
    std::vector<COLORREF> custom;  // the 16 custom colours as given
    bool ok = false;
};
// Answers in order: a colour chosen with OK, or kColorDialogCancel.
inline constexpr long long kColorDialogCancel = -1;
WINAPI_EXPORT void ColorDialog_Script(const std::vector<long long>& answers);
WINAPI_EXPORT std::vector<ColorDialogRecord> ColorDialog_Records();

// ---- the property-sheet host ----
// Opens a sheet as the spooler's common UI does and leaves it open for the
// caller to drive: REASON_INIT (pages added with CPSFUNC_ADD_PROPSHEETPAGEW),
// REASON_GET_INFO_HEADER, then the first page is created and activated.
// Returns the sheet window, or nullptr when INIT failed (the host then sends
// REASON_DESTROY); *initResult receives INIT's result.
WINAPI_EXPORT HWND SheetHost_Open(PFNPROPSHEETUI pfn, LPARAM lParam, HWND owner = nullptr,
                                  LONG* initResult = nullptr);
WINAPI_EXPORT int SheetHost_PageCount(HWND sheet);
WINAPI_EXPORT std::u16string SheetHost_PageTitle(HWND sheet, int index);
WINAPI_EXPORT std::u16string SheetHost_Title(HWND sheet);
// The page's dialog, nullptr until it was first shown.
WINAPI_EXPORT HWND SheetHost_Page(HWND sheet, int index);
WINAPI_EXPORT int SheetHost_Current(HWND sheet);
// Switches tabs: PSN_KILLACTIVE to the current page (a non-zero answer keeps
// it), the new page created on first activation, PSN_SETACTIVE to it.
WINAPI_EXPORT bool SheetHost_SelectPage(HWND sheet, int index);
// The Apply button: PSN_KILLACTIVE to the current page, then PSN_APPLY to
// every created page; false when a page refused.
WINAPI_EXPORT bool SheetHost_Apply(HWND sheet);
// OK: as Apply, then the sheet closes.  Cancel: PSN_QUERYCANCEL to the
// current page (non-zero keeps the sheet open), PSN_RESET to every created
// page, then the sheet closes.  Closing destroys the page windows, releases
// every page (PSPCB_RELEASE) and then sends REASON_DESTROY.
WINAPI_EXPORT bool SheetHost_Ok(HWND sheet);
WINAPI_EXPORT bool SheetHost_Cancel(HWND sheet);
WINAPI_EXPORT bool SheetHost_Help(HWND sheet);
// Sends REASON_SET_RESULT to the sheet's function with the given result.
WINAPI_EXPORT LONG SheetHost_SendSetResult(HWND sheet, LRESULT result);
WINAPI_EXPORT bool SheetHost_IsChanged(HWND sheet, int index);  // PSM_CHANGED without PSM_UNCHANGED since
WINAPI_EXPORT bool SheetHost_ApplyEnabled(HWND sheet);
// The result set through CPSFUNC_SET_RESULT (CPSUI_CANCEL when none).
WINAPI_EXPORT LONG_PTR SheetHost_Result(HWND sheet);
WINAPI_EXPORT bool SheetHost_IsOpen(HWND sheet);
// Refuse CPSFUNC_ADD_PROPSHEETPAGEW from the n-th page on (0-based) in the
// sheets opened from now; -1 accepts every page.
WINAPI_EXPORT void SheetHost_RefusePagesFrom(int n);
// What a modal sheet (CommonPropertySheetUIW) does with its window before it
// is closed; a sheet still open afterwards is cancelled.  Scripts are taken
// in order; without one the sheet is cancelled at once.  A sheet's script lives
// as a dialog's does (Dialog_Script).
WINAPI_EXPORT void SheetHost_Script(std::function<void(HWND sheet)> script);

// One call the host made into a sheet function or a page callback, in order.
struct SheetHostEvent {
    // "INIT", "GET_INFO_HEADER", "SET_RESULT", "DESTROY" (reasons); "ADDREF",
    // "CREATE", "RELEASE" (page callbacks); "CPSFUNC_SET_RESULT" (the sheet
    // function's call of the host).
    std::string what;
    int page = -1;     // page callbacks: the page's index
};
WINAPI_EXPORT std::vector<SheetHostEvent> SheetHost_Events();
WINAPI_EXPORT void SheetHost_ClearEvents();

}  // namespace winsim
