// Shared between the files of the window layer; not part of its surface.
#pragma once

#include "../gdi/raster.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "commctrl.h"
#include "compstui.h"

namespace winsim::ui {

enum class Kind { Generic, Dialog, Sheet, Button, Edit, Static, ComboBox, ListBox, UpDown, Tooltip, Progress, ListView };

struct Item {
    std::u16string text;
    LONG_PTR data = 0;
};

struct Tool {
    UINT flags = 0;
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    RECT rect{};
    HINSTANCE hinst = nullptr;
    bool callback = false;
    std::u16string text;
    UINT textId = 0;  // a string of hinst in place of the text
    LPARAM lParam = 0;
};

struct SheetData;
struct ListViewData;

struct Window {
    HWND handle = nullptr;
    Kind kind = Kind::Generic;
    std::u16string className;  // as registered
    WNDPROC proc = nullptr;    // current (subclassing replaces it)
    DWORD style = 0;
    DWORD exStyle = 0;
    LONG_PTR id = 0;
    HWND parent = nullptr;
    HWND owner = nullptr;
    std::vector<HWND> children;  // creation order = tab order
    std::u16string text;
    RECT rect{};  // in the parent's client pixels (screen for top-level windows)
    HINSTANCE instance = nullptr;
    DWORD threadId = 0;
    bool destroyed = false;
    bool hung = false;  // answers no sent message (SendMessageTimeoutW)
    LONG_PTR userData = 0;
    std::vector<BYTE> extra;  // cbWndExtra bytes
    HFONT font = nullptr;
    HCURSOR cursor = nullptr;
    bool dirty = true;  // to be painted (owner-drawn controls get WM_DRAWITEM)
    std::shared_ptr<RasterSurface> surface;  // what was drawn through its DCs

    // Dialogs.
    DLGPROC dlgProc = nullptr;
    LONG_PTR msgResult = 0;
    LONG_PTR dlgUser = 0;
    bool ended = false;
    INT_PTR endResult = 0;

    // Edits (and the edit part of combo boxes).
    UINT limit = 0x7FFE;
    std::u16string undoText;
    bool canUndo = false;
    bool typingRun = false;
    int selStart = 0, selEnd = 0;
    bool modified = false;

    // Buttons and statics.
    UINT check = BST_UNCHECKED;
    UINT pushed = 0;
    HANDLE image = nullptr;
    int imageType = 0;
    // A message box's icon (IDI_HAND, IDI_QUESTION, IDI_EXCLAMATION,
    // IDI_ASTERISK) on an SS_ICON static, drawn as the system draws it.
    int systemIcon = 0;

    // List and combo boxes.
    std::vector<Item> items;
    int cursel = -1;
    int topIndex = 0;
    UINT itemHeight = 16;
    int droppedWidth = 0;
    bool dropped = false;

    // Up-down controls.
    int udLower = 100, udUpper = 0, udPos = 0;
    HWND buddy = nullptr;
    std::vector<UDACCEL> accel;
    int base = 10;

    // Progress bars.
    int pbLow = 0, pbHigh = 100, pbPos = 0, pbStep = 10;

    // Tooltips.
    std::vector<Tool> tools;
    int maxTipWidth = -1;
    COLORREF tipBk = 0x00E1FFFF;
    COLORREF tipTextColor = 0;
    bool active = true;

    // Property-sheet frames.
    std::shared_ptr<SheetData> sheet;
    // List views.
    std::shared_ptr<ListViewData> listView;
};

using WindowPtr = std::shared_ptr<Window>;

// The live window of a handle (nullptr, with ERROR_INVALID_WINDOW_HANDLE, for
// a bad or destroyed one).
WindowPtr Find(HWND h);
WindowPtr FindQuiet(HWND h);
std::vector<WindowPtr> AllWindows();

// Class procedures of the built-in classes.
LRESULT CALLBACK ButtonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK EditProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK StaticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ComboProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ListProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK UpDownProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK TooltipProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ProgressProc(HWND, UINT, WPARAM, LPARAM);
// List views (listview.cpp): their columns, rows and scrolling.
// How the last painting drew a cell: the text colour and whether the font
// was underlined (what the parent's custom drawing chose, else the defaults).
struct ListViewCellLook {
    COLORREF colour = 0;
    bool underline = false;
};
struct ListViewRow {
    std::vector<std::u16string> texts;  // per column
    std::vector<ListViewCellLook> looks;  // per column, once painted
    UINT state = 0;
    LPARAM param = 0;
};
struct ListViewData {
    std::vector<int> widths;  // per column
    std::vector<std::u16string> headers;
    std::vector<ListViewRow> rows;
    DWORD exStyle = 0;
    int topIndex = 0;
    int scrollX = 0;
};
LRESULT CALLBACK ListViewProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK SysLinkProc(HWND, UINT, WPARAM, LPARAM);
// A link control's text as it shows: its <a ...> and </a> tags left out.
std::u16string SysLinkDisplayText(const std::u16string& markup);
// The same text in pieces, each with whether it is a link's text.
struct SysLinkPiece {
    std::u16string text;
    bool link = false;
};
std::vector<SysLinkPiece> SysLinkPieces(const std::u16string& markup);
// Paints a list view: custom-draw notifications to the parent, then each
// visible cell's text on the given DC.
void ListViewPaint(HWND h, HDC dc);
LRESULT CALLBACK DialogProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK SheetProc(HWND, UINT, WPARAM, LPARAM);

// WM_COMMAND notification from a control to its parent.
void Notify(HWND control, UINT code);
// The dialog's kind-dependent default answer (DefDlgProc without the
// dialog procedure).
LRESULT DialogDefault(HWND h, UINT msg, WPARAM wp, LPARAM lp);
// Owner-drawn controls: WM_MEASUREITEM at creation.
void MeasureOwnerDrawn(HWND control);
// Edits: the user's typing of one character (false when refused).
bool EditTypeChar(HWND control, char16_t c);
// Combo and list boxes: the item at index, or nullptr.
const Item* ItemAt(const WindowPtr& w, int index);

// Dialog templates.
struct TemplateItem {
    DWORD helpId = 0, exStyle = 0, style = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    DWORD id = 0;
    std::u16string className;  // "" when classAtom is set
    WORD classAtom = 0;
    std::u16string text;
    WORD textOrdinal = 0;  // a resource id in place of the text
    bool hasOrdinal = false;
    std::vector<BYTE> creationData;
};
struct DialogTemplate {
    DWORD helpId = 0, exStyle = 0, style = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    std::u16string className;
    std::u16string caption;
    WORD pointSize = 0, weight = 0;
    BYTE italic = 0, charset = 0;
    std::u16string face;
    std::vector<TemplateItem> items;
};
// Parses DLGTEMPLATE or DLGTEMPLATEEX; size may be unknown (SIZE_MAX).
bool ParseTemplate(const void* data, size_t size, DialogTemplate& out);
// The RT_DIALOG resource of a module ("" name as an ordinal when IS_INTRESOURCE).
bool LoadTemplate(HINSTANCE inst, LPCWSTR name, DialogTemplate& out);
// Creates the dialog from a parsed template; nullptr on failure.
HWND CreateDialogFromTemplate(HINSTANCE inst, const DialogTemplate& t, HWND parent, DLGPROC proc, LPARAM param);
// The dialog base units of the dialog font (see dialogtext.h).
SIZE DialogBaseUnits();
RECT DialogUnitsToPixels(int x, int y, int cx, int cy);

// Paints the invalidated windows of the thread below root (all when root is
// nullptr): owner-drawn controls get WM_DRAWITEM.
void PaintDirty(HWND root);

// Posted messages and timers.
void PumpThread(DWORD threadId);
// An idle pump on a virtual clock: the clock moves on to this thread's next
// timer (no further than `limit`), as that time would pass on an idle
// machine; nothing on a real clock or without a timer before the limit.
void IdleUntilNextTimer(ULONGLONG limit = ~0ULL);
void DropMessagesFor(HWND h);
void DropTimersFor(HWND h);
void ResetQueues();

// The machine's desktop (top-level windows of every process of the machine).
void Desktop_Publish(HWND h);   // lists or updates a top-level window of this process
void Desktop_Withdraw(HWND h);
bool Desktop_IsRemote(HWND h);  // a stand-in handle of another process's window
HWND Desktop_Find(LPCWSTR cls, LPCWSTR title);
bool Desktop_Style(HWND remote, DWORD* style);  // false when the window is gone
DWORD Desktop_Process(HWND remote);             // 0 for a handle of this process
HWND Desktop_LastActivePopup(HWND remote);
bool Desktop_Post(HWND remote, UINT msg, WPARAM wp, LPARAM lp);
bool Desktop_Show(HWND remote, int cmd);
void Desktop_SetForeground(HWND h);
HWND Desktop_Foreground();
// Carries out the requests other processes left for this one's windows.
void Desktop_Deliver();

// The window whose GetDC made the DC (nullptr for others).
HWND Display_Window(HDC dc);
void ResetInput();
bool SystemMenuItemGrayed(HWND h, UINT id);

// Plays the lines of the run's UI script (QM_UI_SCRIPT) on a modal window
// while open() holds.
void Runner_Play(HWND win, const std::function<bool()>& open);
// Forgets the script read and where it stopped: the next modal window reads
// QM_UI_SCRIPT again.
void ResetRunner();

// Property sheets.
void SheetDestroyed(HWND sheet);
void ResetSheets();
void ResetDialogs();
void ResetFileDialogs();

// The scripts that play a person's part in a modal dialog (Dialog_Script) or
// a modal sheet (SheetHost_Script).  A script usually holds references to
// the locals of the code that queued it, so it lives only as long as they
// do: one queued while another script runs (its frame) is dropped when that
// script returns, and one queued before a person's action (a click, a
// choice) is dropped when the outermost action of its frame ends without a
// dialog having taken it.  A script never runs in a dialog opened later
// by other code.
enum class ScriptKind { Dialog, Sheet };
void Scripts_Push(ScriptKind kind, std::function<void(HWND)> script);
// The oldest script of the kind still queued (empty when none).
std::function<void(HWND)> Scripts_Take(ScriptKind kind);
void Scripts_Clear(ScriptKind kind);
// Runs a taken script in a frame of its own.
void Scripts_Run(const std::function<void(HWND)>& script, HWND window);
// Held across a person's action in the driver (Ui_Click and the like).
class PersonAction {
public:
    PersonAction();
    ~PersonAction();
    PersonAction(const PersonAction&) = delete;
    PersonAction& operator=(const PersonAction&) = delete;

private:
    bool outermost_ = false;
    unsigned long long mark_ = 0;
};

}  // namespace winsim::ui
