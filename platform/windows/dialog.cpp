// Dialogs: templates (DLGTEMPLATE and DLGTEMPLATEEX, from memory or a
// module's RT_DIALOG resource), the dialog manager's messages and its result
// rule, modeless and modal dialogs, and the scripts that play the user's part
// in a modal dialog.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <unistd.h>
#include <cstring>
#include <deque>
#include <functional>

#include "../base/text.h"
#include "../kernel/kernel.h"
#include "internal.h"
#include "resource_access.h"
#include "uidriver.h"

namespace winsim::ui {
namespace {

// Bounds-checked cursor over a template's bytes. Once any read runs past `size_`, `ok_` stays
// false. Every later read then leaves its output at zero, so callers can read a whole record and
// check `ok()` once at the end.
class Reader {
public:
    Reader(const void* data, size_t size) : p_(static_cast<const BYTE*>(data)), size_(size) {}
    bool ok() const { return ok_; }
    WORD U16() {
        WORD v = 0;
        Take(&v, 2);
        return v;
    }
    DWORD U32() {
        DWORD v = 0;
        Take(&v, 4);
        return v;
    }
    BYTE U8() {
        BYTE v = 0;
        Take(&v, 1);
        return v;
    }
    // Pads to a 4-byte boundary counted from the start of the data, not from the memory address.
    // It fails if the end of the data comes before the boundary.
    void Align4() {
        while (ok_ && (pos_ & 3)) {
            if (pos_ >= size_) {
                ok_ = false;
                return;
            }
            ++pos_;
        }
    }
    // Reads WORDs up to a zero terminator, which is consumed and not stored. A string longer than
    // 0xFFFF units marks the reader failed.
    std::u16string Text() {
        std::u16string s;
        for (;;) {
            WORD c = U16();
            if (!ok_ || c == 0) return s;
            s += static_cast<char16_t>(c);
            if (s.size() > 0xFFFF) {
                ok_ = false;
                return s;
            }
        }
    }
    // A name or an ordinal (0xFFFF followed by the number).
    void NameOrOrdinal(std::u16string& name, WORD& ordinal, bool& isOrdinal) {
        isOrdinal = false;
        ordinal = 0;
        name.clear();
        WORD first = U16();
        if (!ok_ || first == 0) return;
        if (first == 0xFFFF) {
            isOrdinal = true;
            ordinal = U16();
            return;
        }
        name += static_cast<char16_t>(first);
        name += Text();
    }
    void Skip(size_t n) {
        // Written so the check never subtracts past zero: the remaining byte count is `size_`
        // minus `pos_` clamped to `size_`.
        if (n > size_ - std::min(pos_, size_)) {
            ok_ = false;
            return;
        }
        pos_ += n;
    }
    const BYTE* Here() const { return p_ + pos_; }

private:
    void Take(void* out, size_t n) {
        // Checks `pos_ > size_` before the subtraction, so `size_ - pos_` cannot wrap around.
        if (!ok_ || pos_ > size_ || size_ - pos_ < n) {
            ok_ = false;
            return;
        }
        std::memcpy(out, p_ + pos_, n);
        pos_ += n;
    }
    const BYTE* p_;
    size_t size_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// Maps the predefined control class ordinals a template may use. Any other ordinal yields null,
// and ParseTemplate then rejects the whole template.
const char16_t* AtomClass(WORD atom) {
    switch (atom) {
    case 0x80: return u"Button";
    case 0x81: return u"Edit";
    case 0x82: return u"Static";
    case 0x83: return u"ListBox";
    case 0x84: return u"ScrollBar";
    case 0x85: return u"ComboBox";
    default: return nullptr;
    }
}

// Guards `g_records`, the log of finished modal dialogs that Dialog_Records copies out.
std::mutex g_scriptMutex;
std::vector<ModalRecord> g_records;
const HFONT kDialogFont = reinterpret_cast<HFONT>(0x7E000);

// Messages whose dialog-procedure return value is itself the answer. For all others, DialogProc
// answers from the stored message result.
bool IsDirectResult(UINT msg) {
    switch (msg) {
    case WM_INITDIALOG:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_QUERYDRAGICON:
        return true;
    default:
        return false;
    }
}

// Searches only the dialog's direct children and returns the first one with that id.
HWND ChildById(HWND dlg, int id) {
    WindowPtr d = FindQuiet(dlg);
    if (!d) return nullptr;
    for (HWND c : d->children)
        if (WindowPtr k = FindQuiet(c); k && static_cast<int>(k->id) == id) return c;
    return nullptr;
}

// A control counts as a tab stop only if it has `WS_TABSTOP`, is visible and is not disabled.
bool TabStop(HWND h) {
    WindowPtr k = FindQuiet(h);
    return k && (k->style & WS_TABSTOP) && (k->style & WS_VISIBLE) && !(k->style & WS_DISABLED);
}

HWND FirstTabStop(HWND dlg) {
    WindowPtr d = FindQuiet(dlg);
    if (!d) return nullptr;
    for (HWND c : d->children)
        if (TabStop(c)) return c;
    return nullptr;
}

// Walks parent links up to the root window. An unknown handle gives null.
HWND TopLevel(HWND h) {
    WindowPtr w = FindQuiet(h);
    while (w && w->parent) w = FindQuiet(w->parent);
    return w ? w->handle : nullptr;
}

}  // namespace

// Fills `t` from either a DLGTEMPLATE or a DLGTEMPLATEEX. It returns true only if every byte it
// read was inside `size`, so a truncated template fails even though the items before the cut were
// kept.
bool ParseTemplate(const void* data, size_t size, DialogTemplate& t) {
    if (!data) return false;
    Reader r(data, size);
    t = DialogTemplate();
    WORD a = r.U16(), b = r.U16();
    // An extended template opens with version 1 and signature 0xFFFF. Otherwise those two WORDs
    // are the low and high halves of the style DWORD.
    bool ex = a == 1 && b == 0xFFFF;
    WORD count;
    if (ex) {
        t.helpId = r.U32();
        t.exStyle = r.U32();
        t.style = r.U32();
    } else {
        t.style = static_cast<DWORD>(a) | (static_cast<DWORD>(b) << 16);
        t.exStyle = r.U32();
    }
    count = r.U16();
    t.x = static_cast<short>(r.U16());
    t.y = static_cast<short>(r.U16());
    t.cx = static_cast<short>(r.U16());
    t.cy = static_cast<short>(r.U16());
    std::u16string menu;
    WORD ord;
    bool isOrd;
    // The menu name or ordinal is read only to move past it, and is discarded.
    r.NameOrOrdinal(menu, ord, isOrd);
    r.NameOrOrdinal(t.className, ord, isOrd);
    // A class given by ordinal is kept as text, e.g. ordinal 5 becomes "#5".
    if (isOrd) t.className = u"#" + Widen(std::to_string(ord));
    t.caption = r.Text();
    // Font fields exist only when `DS_SETFONT` is set. Weight, italic and charset appear only in
    // the extended form.
    if (t.style & DS_SETFONT) {
        t.pointSize = r.U16();
        if (ex) {
            t.weight = r.U16();
            t.italic = r.U8();
            t.charset = r.U8();
        }
        t.face = r.Text();
    }
    for (WORD i = 0; i < count && r.ok(); ++i) {
        // Each item record starts on a 4-byte boundary.
        r.Align4();
        TemplateItem it;
        if (ex) {
            it.helpId = r.U32();
            it.exStyle = r.U32();
            it.style = r.U32();
        } else {
            it.style = r.U32();
            it.exStyle = r.U32();
        }
        it.x = static_cast<short>(r.U16());
        it.y = static_cast<short>(r.U16());
        it.cx = static_cast<short>(r.U16());
        it.cy = static_cast<short>(r.U16());
        // Control ids are 32-bit in the extended form and 16-bit in the classic one.
        it.id = ex ? r.U32() : r.U16();
        bool classIsOrd;
        WORD classOrd;
        r.NameOrOrdinal(it.className, classOrd, classIsOrd);
        if (classIsOrd) {
            it.classAtom = classOrd;
            const char16_t* name = AtomClass(classOrd);
            if (!name) return false;
            it.className = name;
        }
        // Text given as an ordinal (a resource id) is kept in `textOrdinal`.
        // CreateDialogFromTemplate uses it to load a static control's icon or bitmap.
        r.NameOrOrdinal(it.text, it.textOrdinal, it.hasOrdinal);
        WORD extra = r.U16();
        if (extra) {
            const BYTE* at = r.Here();
            r.Skip(extra);
            // The creation bytes are copied only after Skip has confirmed that they lie inside the
            // data.
            if (r.ok()) it.creationData.assign(at, at + extra);
        }
        if (r.ok()) t.items.push_back(std::move(it));
    }
    return r.ok();
}

// If the resource is not found, this fails with whatever error FindResourceW left. A resource that
// cannot be locked or parsed sets `ERROR_RESOURCE_DATA_NOT_FOUND`.
bool LoadTemplate(HINSTANCE inst, LPCWSTR name, DialogTemplate& out) {
    HRSRC res = FindResourceW(inst, name, RT_DIALOG);
    if (!res) return false;
    HGLOBAL data = LoadResource(inst, res);
    const void* p = data ? LockResource(data) : nullptr;
    DWORD size = SizeofResource(inst, res);
    if (!p || !ParseTemplate(p, size, out)) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return false;
    }
    return true;
}

HWND CreateDialogFromTemplate(HINSTANCE inst, const DialogTemplate& t, HWND parent, DLGPROC proc, LPARAM param) {
    // `WS_VISIBLE` is removed so the dialog and its controls are built hidden. The dialog is shown
    // only after WM_INITDIALOG has run.
    DWORD style = t.style;
    bool visible = (style & WS_VISIBLE) != 0;
    style &= ~static_cast<DWORD>(WS_VISIBLE);
    RECT r = DialogUnitsToPixels(t.x, t.y, t.cx, t.cy);
    // A template may name a class registered as a copy of the dialog class.
    std::u16string cls = t.className.empty() ? u"#32770" : t.className;
    HWND dlg = CreateWindowExW(t.exStyle, cls.c_str(), t.caption.c_str(), style, r.left, r.top, r.right - r.left,
                               r.bottom - r.top, parent, nullptr, inst, nullptr);
    if (!dlg) return nullptr;
    // The dialog procedure is attached only after the window exists. DialogProc reads it from
    // here.
    if (WindowPtr w = FindQuiet(dlg)) {
        w->dlgProc = proc;
        w->kind = Kind::Dialog;
    }
    if (t.style & DS_SETFONT) SendMessageW(dlg, WM_SETFONT, reinterpret_cast<WPARAM>(kDialogFont), FALSE);
    for (const TemplateItem& it : t.items) {
        RECT rc = DialogUnitsToPixels(it.x, it.y, it.cx, it.cy);
        // Each control is forced to `WS_CHILD` and given `WS_EX_NOPARENTNOTIFY`, and its id
        // travels as the menu handle. Ordinal text creates the control with empty text, and
        // creation data is passed as the create parameter.
        HWND c = CreateWindowExW(it.exStyle | WS_EX_NOPARENTNOTIFY, it.className.c_str(),
                                 it.hasOrdinal ? u"" : it.text.c_str(), it.style | WS_CHILD, rc.left, rc.top,
                                 rc.right - rc.left, rc.bottom - rc.top, dlg,
                                 reinterpret_cast<HMENU>(static_cast<ULONG_PTR>(it.id)), inst,
                                 it.creationData.empty() ? nullptr : const_cast<BYTE*>(it.creationData.data()));
        if (!c) {
            // Without that flag, one control that cannot be created destroys the whole dialog.
            // With it, the control is skipped and the rest are built.
            if (!(t.style & 0x10)) {  // DS_NOFAILCREATE
                DestroyWindow(dlg);
                SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
                return nullptr;
            }
            continue;
        }
        if (it.hasOrdinal && it.className == u"Static") {
            DWORD type = it.style & SS_TYPEMASK;
            if (type == SS_ICON || type == SS_BITMAP) {
                UINT kind = type == SS_ICON ? IMAGE_ICON : IMAGE_BITMAP;
                // The ordinal names an icon or bitmap resource in `inst`. If it cannot be loaded,
                // the control is simply left without an image.
                HANDLE img = LoadImageW(inst, MAKEINTRESOURCEW(it.textOrdinal), kind, 0, 0, 0);
                if (img) SendMessageW(c, STM_SETIMAGE, kind, reinterpret_cast<LPARAM>(img));
            }
        }
        if (t.style & DS_SETFONT) SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(kDialogFont), FALSE);
    }
    HWND first = FirstTabStop(dlg);
    // The dialog procedure receives the first tab stop in `wParam`. A nonzero reply asks for that
    // control to get the focus, which is not done for child-style dialogs.
    LRESULT focus = SendMessageW(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
    // The procedure may destroy the dialog during WM_INITDIALOG. In that case nothing more is
    // touched and the caller gets null.
    if (!FindQuiet(dlg)) return nullptr;
    if (focus && first && FindQuiet(first) && !(style & WS_CHILD)) SetFocus(first);
    if (visible) ShowWindow(dlg, SW_SHOWNORMAL);
    return dlg;
}

LRESULT DialogDefault(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_CLOSE:
        // Closing behaves like clicking Cancel. `lParam` is the Cancel button's handle, or null if
        // the dialog has no child with that id.
        SendMessageW(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(ChildById(h, IDCANCEL)));
        return 0;
    case WM_NEXTDLGCTL: {
        // A nonzero `lp` means `wp` is the target control itself. Otherwise `wp` picks the
        // direction from the focused control: nonzero means previous.
        HWND to = lp ? reinterpret_cast<HWND>(wp) : GetNextDlgTabItem(h, GetFocus(), wp != 0);
        if (to) {
            SetFocus(to);
            // Moving to an edit control selects all of its text (0 to -1).
            if (WindowPtr k = FindQuiet(to); k && k->kind == Kind::Edit) SendMessageW(to, EM_SETSEL, 0, -1);
        }
        return 0;
    }
    case WM_GETDLGCODE:
        return 0;
    default:
        return DefWindowProcW(h, msg, wp, lp);
    }
}

LRESULT CALLBACK DialogProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    WindowPtr w = FindQuiet(h);
    DLGPROC proc = w ? w->dlgProc : nullptr;
    // With no window or no dialog procedure, every message falls through to DialogDefault.
    INT_PTR r = proc ? proc(h, msg, wp, lp) : 0;
    if (r) {
        // A dialog procedure that handled the message gives its answer in
        // DWLP_MSGRESULT, except for the few messages answered directly.
        if (IsDirectResult(msg)) return r;
        // Looks the window up again because the procedure may have destroyed it or changed its
        // stored result. A destroyed window answers 0.
        WindowPtr again = FindQuiet(h);
        return again ? again->msgResult : 0;
    }
    return DialogDefault(h, msg, wp, lp);
}

// A program run headless by a tool: QM_UI_SNAPSHOT_DIR receives a picture of
// each unscripted modal dialog, QM_UI_SCRIPT plays a person's actions on it
// (runner.cpp), and QM_UI_HOLD_MS keeps it open that long
// (real time, messages pumped) before it is cancelled, or until the file
// named by QM_UI_RELEASE_FILE exists.
template <class OpenFn>
void HeadlessModalHooks(HWND dlg, int templateId, OpenFn open) {
    // Shared by every modal dialog in the process, so successive snapshots get distinct names,
    // e.g. "modal-1-0.png" then "modal-2-0.png".
    static std::atomic<int> counter{0};
    if (const char* dir = std::getenv("QM_UI_SNAPSHOT_DIR"); dir && *dir) {
        WCHAR cls[128] = {};
        GetClassNameW(dlg, cls, 128);
        std::string name = std::string(dir) + "/modal-" + std::to_string(++counter) + "-" + std::to_string(templateId) + ".png";
        if (Ui_Snapshot(dlg, name)) OutputDebugStringW(Widen("snapshot " + name + " class " + Narrow(cls)).c_str());
    }
    Runner_Play(dlg, open);
    if (const char* hold = std::getenv("QM_UI_HOLD_MS"); hold && *hold) {
        // The hold is in milliseconds. A value that `atol` reads as 0 ends the wait at once. For
        // "500", the loop pumps about every 10 ms for roughly half a second, unless the dialog
        // ends or the release file appears first.
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atol(hold));
        const char* release = std::getenv("QM_UI_RELEASE_FILE");
        auto released = [&] { return release && *release && ::access(release, F_OK) == 0; };
        while (open() && std::chrono::steady_clock::now() < until && !released()) {
            Ui_Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

// Runs a dialog to completion without a message loop of its own. The result is the value passed to
// EndDialog, IDCANCEL if the dialog is still open after being sent Cancel, or -1 if it could not
// be created. Every call, including a failed one, is appended to the records.
INT_PTR RunModal(HINSTANCE inst, const DialogTemplate& t, HWND parent, DLGPROC proc, LPARAM param,
                 int templateId) {
    // The owner that gets disabled is the top-level ancestor of `parent`. It is disabled only if
    // it was enabled, so it is re-enabled only in that case.
    HWND owner = parent ? TopLevel(parent) : nullptr;
    HWND savedFocus = GetFocus();
    bool disableOwner = owner && IsWindowEnabled(owner);
    DialogTemplate popup = t;
    // A modal dialog is always a popup, even when the template asks for a child window.
    popup.style = (popup.style & ~static_cast<DWORD>(WS_CHILD)) | WS_POPUP;
    if (disableOwner) EnableWindow(owner, FALSE);
    HWND dlg = CreateDialogFromTemplate(inst, popup, parent, proc, param);
    INT_PTR result = -1;
    if (dlg) {
        ShowWindow(dlg, SW_SHOW);
        Ui_Pump();
        // Takes a waiting dialog script, if there is one. The snapshot, runner and hold hooks run
        // only when no script was queued.
        std::function<void(HWND)> script = Scripts_Take(ScriptKind::Dialog);
        auto open = [&] {
            WindowPtr w = FindQuiet(dlg);
            return w && !w->ended;
        };
        if (script && open()) Scripts_Run(script, dlg);
        Ui_Pump();
        if (!script) HeadlessModalHooks(dlg, templateId, open);
        // A dialog that is still open after the script or hooks is sent a Cancel click. Its
        // procedure may still choose a different end result.
        if (open())
            SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                         reinterpret_cast<LPARAM>(ChildById(dlg, IDCANCEL)));
        Ui_Pump();
        WindowPtr w = FindQuiet(dlg);
        result = (w && w->ended) ? w->endResult : IDCANCEL;
        // EndDialog only marks the window as ended. The window is destroyed here, after its result
        // has been read.
        if (w) DestroyWindow(dlg);
    }
    if (disableOwner && FindQuiet(owner)) EnableWindow(owner, TRUE);
    // Focus goes back to whatever window had it before the dialog, if that window still exists.
    if (savedFocus && FindQuiet(savedFocus)) SetFocus(savedFocus);
    std::lock_guard<std::mutex> lock(g_scriptMutex);
    g_records.push_back(ModalRecord{templateId, result});
    return result;
}

// Drops queued dialog scripts and the modal records.
void ResetDialogs() {
    Scripts_Clear(ScriptKind::Dialog);
    std::lock_guard<std::mutex> lock(g_scriptMutex);
    g_records.clear();
}

}  // namespace winsim::ui

using namespace winsim;
using namespace winsim::ui;

extern "C" {

HWND CreateDialogIndirectParamW(HINSTANCE inst, LPCDLGTEMPLATEW tmpl, HWND parent, DLGPROC proc, LPARAM param) {
    DialogTemplate t;
    // The caller gives no size, so parsing is bounded only by the template's own contents.
    if (!ParseTemplate(tmpl, SIZE_MAX / 2, t)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreateDialogFromTemplate(inst, t, parent, proc, param);
}

HWND CreateDialogParamW(HINSTANCE inst, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param) {
    DialogTemplate t;
    if (!LoadTemplate(inst, name, t)) return nullptr;
    return CreateDialogFromTemplate(inst, t, parent, proc, param);
}

INT_PTR DialogBoxIndirectParamW(HINSTANCE inst, LPCDLGTEMPLATEW tmpl, HWND parent, DLGPROC proc, LPARAM param) {
    DialogTemplate t;
    if (!ParseTemplate(tmpl, SIZE_MAX / 2, t)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    return RunModal(inst, t, parent, proc, param, 0);
}

INT_PTR DialogBoxParamW(HINSTANCE inst, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param) {
    DialogTemplate t;
    if (!LoadTemplate(inst, name, t)) return -1;
    // Only a resource named by integer id is recorded under that id. A dialog loaded by string
    // name is recorded as 0, like an indirect one.
    int id = IS_INTRESOURCE(name) ? static_cast<int>(reinterpret_cast<ULONG_PTR>(name)) : 0;
    return RunModal(inst, t, parent, proc, param, id);
}

}  // extern "C"

bool winsim::Ui_DialogEnded(HWND h) {
    WindowPtr w = FindQuiet(h);
    return w && w->ended;
}

extern "C" {

// Sets the flag and result that RunModal reads. It does not destroy the window or stop any other
// code.
BOOL EndDialog(HWND h, INT_PTR result) {
    WindowPtr w = Find(h);
    if (!w) return FALSE;
    w->ended = true;
    w->endResult = result;
    return TRUE;
}

LRESULT DefDlgProcW(HWND h, UINT msg, WPARAM wp, LPARAM lp) { return DialogProc(h, msg, wp, lp); }

BOOL MapDialogRect(HWND h, LPRECT r) {
    if (!Find(h) || !r) return FALSE;
    // The top-left corner is converted directly. The right-bottom corner is converted as a point
    // of its own instead of adding a converted width and height.
    RECT p = DialogUnitsToPixels(r->left, r->top, r->right - r->left, r->bottom - r->top);
    const RECT corner = DialogUnitsToPixels(r->right, r->bottom, 0, 0);
    p.right = corner.left;
    p.bottom = corner.top;
    *r = p;
    return TRUE;
}

LONG GetDialogBaseUnits(void) {
    const SIZE base = DialogBaseUnits();
    // Width in the low word, height in the high word.
    return MAKELONG(base.cx, base.cy);
}

// The list holds the tab stops plus `ctl` itself, so navigation can start from a control that is
// not a tab stop. It is searched circularly from `ctl`'s place, skipping `ctl` unless it is the
// only tab stop.
HWND GetNextDlgTabItem(HWND dlg, HWND ctl, BOOL previous) {
    WindowPtr d = Find(dlg);
    if (!d) return nullptr;
    std::vector<HWND> stops;
    for (HWND c : d->children)
        if (TabStop(c) || c == ctl) stops.push_back(c);
    if (stops.empty()) return nullptr;
    auto it = std::find(stops.begin(), stops.end(), ctl);
    size_t n = stops.size();
    // If `ctl` is not found, forward search starts at index 0 and backward search at index n-1.
    // With 3 stops, next gives stops[0] and previous gives stops[2].
    size_t at = it == stops.end() ? (previous ? 0 : n - 1) : static_cast<size_t>(it - stops.begin());
    for (size_t k = 1; k <= n; ++k) {
        size_t i = previous ? (at + n - k) % n : (at + k) % n;
        if (TabStop(stops[i])) return stops[i];
    }
    return nullptr;
}

}  // extern "C"

namespace winsim {

void Dialog_Script(std::function<void(HWND)> script) { ui::Scripts_Push(ui::ScriptKind::Dialog, std::move(script)); }

std::vector<ModalRecord> Dialog_Records() {
    std::lock_guard<std::mutex> lock(g_scriptMutex);
    // Returns a copy taken under the lock, so the caller's vector does not change as more dialogs
    // finish.
    return g_records;
}

void Dialog_Clear() { ResetDialogs(); }

}  // namespace winsim
