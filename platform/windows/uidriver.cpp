// The person at the keyboard: clicks, typing, choices from lists, arrows of
// up-down controls, focus moves, F1 and tooltips, each through the messages
// Windows sends; and the state of any control for tests.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>

#include "../base/text.h"
#include "../kernel/kernel.h"
#include "internal.h"
#include "resource_access.h"
#include "uidriver.h"

namespace winsim::ui {
namespace {

// Each queued script, with the frame it was queued in and its place in the
// order of queueing.
struct QueuedScript {
    ScriptKind kind;
    std::function<void(HWND)> run;
    unsigned long long frame = 0;
    unsigned long long serial = 0;
};

// Guards g_queue; every read or change of the queue happens under it.
std::mutex g_queueMutex;
std::deque<QueuedScript> g_queue;
// One counter hands out frame ids, queue serials and action marks, so all three are unique and can
// be compared with one another.
std::atomic<unsigned long long> g_counter{0};

// A thread's frame: the script it runs now, or its own top level.
thread_local unsigned long long t_frame = 0;
// How many PersonAction objects are alive on this thread; only the one that found it at 0 drops
// scripts.
thread_local int t_actionDepth = 0;

// A thread with no frame yet gets one from g_counter the first time it asks, and keeps it until
// Scripts_Run swaps in another.
unsigned long long CurrentFrame() {
    if (t_frame == 0) t_frame = ++g_counter;
    return t_frame;
}

// Drops the scripts of the frame queued before `before` (all: ~0).  They are
// destroyed outside the lock: their captures may be anything.
void DropFrame(unsigned long long frame, unsigned long long before) {
    std::vector<std::function<void(HWND)>> dropped;
    {
        std::lock_guard<std::mutex> lock(g_queueMutex);
        for (auto it = g_queue.begin(); it != g_queue.end();) {
            // With `before` set to an action's mark of 10, a script of this frame with serial 7 is
            // dropped and one with serial 12, queued during the action, stays.
            if (it->frame == frame && it->serial < before) {
                dropped.push_back(std::move(it->run));
                it = g_queue.erase(it);
            } else {
                ++it;
            }
        }
    }
}

}  // namespace

// The serial is taken under the lock, so the order of the deque matches the order of the serials.
void Scripts_Push(ScriptKind kind, std::function<void(HWND)> script) {
    const unsigned long long frame = CurrentFrame();
    std::lock_guard<std::mutex> lock(g_queueMutex);
    g_queue.push_back(QueuedScript{kind, std::move(script), frame, ++g_counter});
}

// Takes the oldest script of the kind from any frame; an empty function when there is none, which
// the caller has to test for.
std::function<void(HWND)> Scripts_Take(ScriptKind kind) {
    std::lock_guard<std::mutex> lock(g_queueMutex);
    for (auto it = g_queue.begin(); it != g_queue.end(); ++it) {
        if (it->kind != kind) continue;
        std::function<void(HWND)> run = std::move(it->run);
        g_queue.erase(it);
        return run;
    }
    return {};
}

void Scripts_Clear(ScriptKind kind) {
    // Declared before the lock so that, destroyed in reverse order, the lock is released before
    // the dropped scripts' captures are destroyed.
    std::vector<std::function<void(HWND)>> dropped;
    std::lock_guard<std::mutex> lock(g_queueMutex);
    for (auto it = g_queue.begin(); it != g_queue.end();) {
        if (it->kind == kind) {
            dropped.push_back(std::move(it->run));
            it = g_queue.erase(it);
        } else {
            ++it;
        }
    }
}

// The script runs in a fresh frame, so what it queues belongs to it, and with the action depth at
// 0 its own actions start as outermost.
void Scripts_Run(const std::function<void(HWND)>& script, HWND window) {
    const unsigned long long savedFrame = t_frame;
    const int savedDepth = t_actionDepth;
    const unsigned long long frame = ++g_counter;
    t_frame = frame;
    t_actionDepth = 0;
    // The destructor also runs when the script throws: it brings back the caller's frame and depth
    // and drops every script still queued in the script's frame (~0 is above any serial).
    struct Restore {
        unsigned long long frame, savedFrame;
        int savedDepth;
        ~Restore() {
            t_frame = savedFrame;
            t_actionDepth = savedDepth;
            DropFrame(frame, ~0ULL);
        }
    } restore{frame, savedFrame, savedDepth};
    script(window);
}

PersonAction::PersonAction() {
    // Only the outermost action takes a mark; every script queued before it has a smaller serial.
    outermost_ = t_actionDepth++ == 0;
    if (outermost_) mark_ = ++g_counter;
}

PersonAction::~PersonAction() {
    --t_actionDepth;
    // Drops the scripts this frame queued before the action began and that no dialog took while it
    // ran; nested actions leave this to the outermost one.
    if (outermost_) DropFrame(CurrentFrame(), mark_);
}

}  // namespace winsim::ui

namespace winsim {
namespace {

using ui::Kind;
using ui::WindowPtr;

// A control a person can reach: it and its parents visible and enabled.
WindowPtr Usable(HWND h) {
    WindowPtr w = ui::FindQuiet(h);
    if (!w) return nullptr;
    // The walk ends where FindQuiet finds no parent; any hidden or disabled window on the way
    // makes the control unusable.
    for (WindowPtr p = w; p; p = ui::FindQuiet(p->parent))
        if (!(p->style & WS_VISIBLE) || (p->style & WS_DISABLED)) return nullptr;
    return w;
}

std::u16string LoadText(HINSTANCE inst, UINT id) {
    WCHAR buf[1024];
    // Strings longer than the buffer come back cut short by LoadStringW; a result of 0 or below
    // gives an empty text.
    int n = LoadStringW(inst, id, buf, 1024);
    return n > 0 ? std::u16string(buf, static_cast<size_t>(n)) : std::u16string();
}

ControlKind KindOf(const WindowPtr& w) {
    switch (w->kind) {
    case Kind::Dialog: return ControlKind::Dialog;
    case Kind::Sheet: return ControlKind::Sheet;
    case Kind::Edit: return ControlKind::Edit;
    case Kind::Static: return ControlKind::Static;
    case Kind::ComboBox: return ControlKind::ComboBox;
    case Kind::ListBox: return ControlKind::ListBox;
    case Kind::UpDown: return ControlKind::UpDown;
    case Kind::Progress: return ControlKind::Progress;
    case Kind::Tooltip: return ControlKind::Tooltip;
    case Kind::Button:
        // The low four style bits pick the button type; BS_OWNERDRAW, BS_DEFPUSHBUTTON and
        // BS_USERBUTTON all count as push buttons.
        switch (w->style & BS_TYPEMASK) {
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
        case BS_3STATE:
        case BS_AUTO3STATE: return ControlKind::CheckBox;
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON: return ControlKind::RadioButton;
        case BS_GROUPBOX: return ControlKind::GroupBox;
        default: return ControlKind::PushButton;
        }
    default: return ControlKind::Other;
    }
}

// Index must be in range (callers check it): the edit text becomes the item, undo and the typing
// run end, and the whole text is selected.
void SelectInCombo(HWND h, const WindowPtr& w, int index) {
    w->cursel = index;
    w->text = w->items[static_cast<size_t>(index)].text;
    w->undoText.clear();
    w->canUndo = false;
    w->typingRun = false;
    w->selStart = 0;
    w->selEnd = static_cast<int>(w->text.size());
    (void)h;
}

}  // namespace

ControlState Ui_State(HWND h) {
    ControlState s;
    WindowPtr w = ui::FindQuiet(h);
    // An unknown handle gives the default state (kind Other, selection -1).
    if (!w) return s;
    s.kind = KindOf(w);
    s.id = static_cast<int>(w->id);
    s.className = w->className;
    // Read through WM_GETTEXT so that a window procedure's own answer counts.
    s.text = Ui_Text(h);
    s.style = w->style;
    s.enabled = !(w->style & WS_DISABLED);
    s.visible = IsWindowVisible(h) != FALSE;
    s.focused = GetFocus() == h;
    s.checked = static_cast<int>(w->check);
    for (auto& it : w->items) {
        s.items.push_back(it.text);
        s.itemData.push_back(it.data);
    }
    s.selection = w->cursel;
    s.limit = static_cast<int>(w->limit);
    s.canUndo = w->canUndo;
    s.selStart = w->selStart;
    s.selEnd = w->selEnd;
    s.rangeLow = w->udLower;
    s.rangeHigh = w->udUpper;
    s.pos = w->udPos;
    // Progress bars overwrite the up-down fields with their own range and position.
    if (w->kind == Kind::Progress) {
        s.rangeLow = w->pbLow;
        s.rangeHigh = w->pbHigh;
        s.pos = w->pbPos;
        s.step = w->pbStep;
    }
    s.image = w->image;
    s.rect = w->rect;
    return s;
}

std::u16string Ui_Text(HWND h) {
    if (!ui::FindQuiet(h)) return {};
    int n = static_cast<int>(SendMessageW(h, WM_GETTEXTLENGTH, 0, 0));
    // One more than the length leaves room for the terminator; a negative length gives a
    // one-character buffer.
    std::u16string out(static_cast<size_t>(std::max(n, 0)) + 1, u'\0');
    int got = static_cast<int>(SendMessageW(h, WM_GETTEXT, out.size(), reinterpret_cast<LPARAM>(out.data())));
    // A reply longer than the reported length is cut back to it: n = 5, got = 7 gives 5
    // characters.
    out.resize(static_cast<size_t>(std::clamp(got, 0, n)));
    return out;
}

bool Ui_Click(HWND h) {
    // Made before the usability check, so even a refused click drops the scripts queued before it.
    ui::PersonAction action;
    WindowPtr w = Usable(h);
    if (!w) return false;
    switch (w->kind) {
    case Kind::Button:
        // A group box cannot be clicked.
        if ((w->style & BS_TYPEMASK) == BS_GROUPBOX) return false;
        SendMessageW(h, BM_CLICK, 0, 0);
        break;
    case Kind::Static:
        if (lstrcmpiW(w->className.c_str(), u"SysLink") == 0) {
            // A link control takes the click itself.
            SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, 0);
            SendMessageW(h, WM_LBUTTONUP, 0, 0);
        } else if (w->style & SS_NOTIFY) {
            ui::Notify(h, STN_CLICKED);
        } else if (w->parent) {
            // Statics let the click through to their dialog.
            LPARAM at = MAKELPARAM((w->rect.left + w->rect.right) / 2, (w->rect.top + w->rect.bottom) / 2);
            SendMessageW(w->parent, WM_LBUTTONDOWN, MK_LBUTTON, at);
            SendMessageW(w->parent, WM_LBUTTONUP, 0, at);
        }
        break;
    default:
        // Other kinds of control only take the focus.
        SetFocus(h);
        break;
    }
    Ui_Pump();
    return true;
}

bool Ui_ClickId(HWND dialog, int id) {
    WindowPtr d = ui::FindQuiet(dialog);
    if (!d) return false;
    // Only direct children are searched; the first one with the id is clicked.
    for (HWND c : d->children)
        if (WindowPtr k = ui::FindQuiet(c); k && static_cast<int>(k->id) == id) return Ui_Click(c);
    return false;
}

bool Ui_Type(HWND h, std::u16string_view text, bool replace) {
    WindowPtr w = Usable(h);
    if (!w) return false;
    // The low two combo-box style bits must not be CBS_DROPDOWNLIST, so only CBS_SIMPLE and
    // CBS_DROPDOWN boxes take typing.
    bool editable = w->kind == Kind::Edit || (w->kind == Kind::ComboBox && (w->style & 3) != CBS_DROPDOWNLIST);
    if (!editable) return false;
    SetFocus(h);
    Ui_Pump();
    // The focus notifications that the pump delivers may destroy the control, so it is looked up
    // again.
    if (WindowPtr again = ui::FindQuiet(h)) {
        // Ending the run makes this call's characters a new run for EM_UNDO.
        again->typingRun = false;
        if (replace) {
            again->selStart = 0;
            again->selEnd = static_cast<int>(again->text.size());
        } else {
            again->selStart = again->selEnd = static_cast<int>(again->text.size());
        }
    }
    for (char16_t c : text) {
        // A notification sent for the previous character may have destroyed the control.
        if (!ui::FindQuiet(h)) return false;
        ui::EditTypeChar(h, c);
        Ui_Pump();
    }
    return true;
}

bool Ui_Select(HWND h, int index) {
    ui::PersonAction action;
    WindowPtr w = Usable(h);
    if (w && w->kind == Kind::ListView) {
        // A list view's row is chosen with a mouse click on its label (past
        // the check box); a row scrolled out of sight cannot be clicked.
        RECT r{LVIR_LABEL, 0, 0, 0};
        // LVM_GETITEMRECT reads the wanted part from r.left on input.
        if (index < 0 || !SendMessageW(h, LVM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r)))
            return false;
        RECT client{};
        GetClientRect(h, &client);
        const DWORD ex = static_cast<DWORD>(SendMessageW(h, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0));
        const LONG header = (w->style & LVS_NOCOLUMNHEADER) ? 0 : QM_LV_HEADER_HEIGHT;
        // Four pixels into the label, past the check box when the list has them, halfway down the
        // row.
        POINT p{std::max<LONG>(r.left + ((ex & LVS_EX_CHECKBOXES) ? QM_LV_CHECKBOX_WIDTH : 0), 0) + 4, (r.top + r.bottom) / 2};
        // A row above the header (scrolled up) or below the client area, or a label with no
        // visible pixel at that x, cannot be clicked.
        if (r.top < header || r.bottom > client.bottom || p.x >= std::min(r.right, client.right)) return false;
        ClientToScreen(h, &p);
        return Ui_Mouse(WM_LBUTTONDOWN, p) && Ui_Mouse(WM_LBUTTONUP, p);
    }
    if (!w || index < 0 || index >= static_cast<int>(w->items.size())) return false;
    if (w->kind == Kind::ComboBox) {
        SetFocus(h);
        SendMessageW(h, CB_SHOWDROPDOWN, TRUE, 0);
        // The drop-down's handler may change or destroy the box, so the index is checked again.
        w = ui::FindQuiet(h);
        if (!w || index >= static_cast<int>(w->items.size())) return false;
        SelectInCombo(h, w, index);
        // Sent in the order Windows uses: SELENDOK, then the list closes, then SELCHANGE.
        ui::Notify(h, CBN_SELENDOK);
        SendMessageW(h, CB_SHOWDROPDOWN, FALSE, 0);
        ui::Notify(h, CBN_SELCHANGE);
    } else if (w->kind == Kind::ListBox) {
        SetFocus(h);
        w = ui::FindQuiet(h);
        if (!w || index >= static_cast<int>(w->items.size())) return false;
        w->cursel = index;
        if (w->style & LBS_NOTIFY) ui::Notify(h, LBN_SELCHANGE);
    } else {
        return false;
    }
    Ui_Pump();
    return true;
}

bool Ui_SelectText(HWND h, std::u16string_view itemText) {
    WindowPtr w = ui::FindQuiet(h);
    if (!w) return false;
    // Picks the first item with exactly this text; Ui_Select does the usability checks.
    for (size_t i = 0; i < w->items.size(); ++i)
        if (w->items[i].text == itemText) return Ui_Select(h, static_cast<int>(i));
    return false;
}

bool Ui_CancelDropDown(HWND h) {
    WindowPtr w = Usable(h);
    if (!w || w->kind != Kind::ComboBox) return false;
    SetFocus(h);
    SendMessageW(h, CB_SHOWDROPDOWN, TRUE, 0);
    ui::Notify(h, CBN_SELENDCANCEL);
    SendMessageW(h, CB_SHOWDROPDOWN, FALSE, 0);
    Ui_Pump();
    return true;
}

bool Ui_DoubleClick(HWND h, int index) {
    ui::PersonAction action;
    // Ui_Select's own PersonAction is nested in this one, so scripts are dropped only once the
    // double click is over.
    if (!Ui_Select(h, index)) return false;
    WindowPtr w = ui::FindQuiet(h);
    if (w && w->kind == Kind::ListBox && (w->style & LBS_NOTIFY)) ui::Notify(h, LBN_DBLCLK);
    if (w && w->kind == Kind::ComboBox) ui::Notify(h, CBN_DBLCLK);
    Ui_Pump();
    return true;
}

bool Ui_Spin(HWND h, bool up) {
    WindowPtr w = Usable(h);
    if (!w || w->kind != Kind::UpDown || !w->parent) return false;
    // The step is the first acceleration entry's nInc, else 1.
    int step = w->accel.empty() ? 1 : static_cast<int>(w->accel.front().nInc);
    // The range may run downwards: with lower 100 and upper 0, the up arrow moves by -1.
    bool rising = w->udUpper >= w->udLower;
    int delta = (up == rising) ? step : -step;
    int pos = static_cast<int>(SendMessageW(h, UDM_GETPOS32, 0, 0));
    NMUPDOWN nm{};
    nm.hdr.hwndFrom = h;
    nm.hdr.idFrom = static_cast<UINT_PTR>(w->id);
    nm.hdr.code = UDN_DELTAPOS;
    nm.iPos = pos;
    nm.iDelta = delta;
    HWND parent = w->parent;
    // A non-zero answer cancels the move; otherwise the parent's handler may have changed
    // nm.iDelta, and that change is used below.
    if (SendMessageW(parent, WM_NOTIFY, static_cast<WPARAM>(w->id), reinterpret_cast<LPARAM>(&nm)) != 0) {
        Ui_Pump();
        return true;
    }
    // The handler may have destroyed the control; parent was kept because w is looked up again.
    w = ui::FindQuiet(h);
    if (!w) return true;
    int lo = std::min(w->udLower, w->udUpper), hi = std::max(w->udLower, w->udUpper);
    // Summed in 64 bits so that a large delta cannot overflow an int.
    long long next = static_cast<long long>(pos) + nm.iDelta;
    if (next < lo || next > hi) {
        // With lo 0, hi 10, pos 10 and delta 1, next 11 wraps to 0 under UDS_WRAP and is clamped
        // to 10 without it.
        if (w->style & UDS_WRAP) next = next < lo ? hi : lo;
        else next = std::clamp<long long>(next, lo, hi);
    }
    if (next != pos) SendMessageW(h, UDM_SETPOS32, 0, static_cast<LPARAM>(next));
    UINT scroll = (w->style & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL;
    // Only the low 16 bits of the position fit in the high word of wParam.
    SendMessageW(parent, scroll, MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(next)), reinterpret_cast<LPARAM>(h));
    SendMessageW(parent, scroll, MAKEWPARAM(SB_ENDSCROLL, static_cast<WORD>(next)), reinterpret_cast<LPARAM>(h));
    Ui_Pump();
    return true;
}

void Ui_Focus(HWND h) {
    SetFocus(h);
    Ui_Pump();
}

bool Ui_Help(HWND h) {
    WindowPtr w = ui::FindQuiet(h);
    if (!w) return false;
    HELPINFO hi{};
    hi.cbSize = sizeof(hi);
    // The help record names the control and the current cursor position.
    hi.iContextType = HELPINFO_WINDOW;
    hi.iCtrlId = static_cast<int>(w->id);
    hi.hItemHandle = h;
    GetCursorPos(&hi.MousePos);
    SendMessageW(h, WM_HELP, 0, reinterpret_cast<LPARAM>(&hi));
    Ui_Pump();
    return true;
}

std::u16string Ui_TooltipText(HWND control) {
    for (const WindowPtr& tip : ui::AllWindows()) {
        // Every active tooltip window is searched, and the first tool that matches answers.
        if (tip->kind != Kind::Tooltip || !tip->active) continue;
        for (const ui::Tool& t : tip->tools) {
            // With TTF_IDISHWND the tool's id is the control's handle; otherwise the tool belongs
            // to the window it was added for.
            bool match = (t.flags & TTF_IDISHWND) ? reinterpret_cast<HWND>(t.id) == control : t.hwnd == control;
            if (!match) continue;
            if (!t.callback) return t.textId ? LoadText(t.hinst, t.textId) : t.text;
            NMTTDISPINFOW di{};
            di.hdr.hwndFrom = tip->handle;
            di.hdr.idFrom = t.id;
            di.hdr.code = TTN_GETDISPINFOW;
            di.uFlags = static_cast<int>(t.flags);
            di.lParam = t.lParam;
            SendMessageW(t.hwnd, WM_NOTIFY, t.id, reinterpret_cast<LPARAM>(&di));
            // Terminates the 80-character buffer in case the answer filled it.
            di.szText[79] = 0;
            // An answer is taken first as a string resource id with its module, then as a real
            // text pointer, and otherwise from szText.
            if (di.hinst && di.lpszText && IS_INTRESOURCE(di.lpszText))
                return LoadText(di.hinst, static_cast<UINT>(reinterpret_cast<ULONG_PTR>(di.lpszText)));
            if (di.lpszText && di.lpszText != LPSTR_TEXTCALLBACKW && !IS_INTRESOURCE(di.lpszText))
                return di.lpszText;
            return di.szText;
        }
    }
    return {};
}

}  // namespace winsim
