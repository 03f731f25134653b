// The standard controls: buttons, edits, statics, combo and list boxes,
// up-down controls and tooltips, with the behaviour programs rely on.
#include <algorithm>
#include <cstring>

#include "../base/text.h"
#include "../kernel/kernel.h"
#include "internal.h"

namespace winsim::ui {
namespace {

LRESULT CopyOut(const std::u16string& s, WPARAM cap, LPARAM out) {
    if (cap == 0 || !out) return 0;
    auto* p = reinterpret_cast<LPWSTR>(out);
    size_t n = std::min<size_t>(s.size(), cap - 1);
    std::memcpy(p, s.data(), n * sizeof(WCHAR));
    p[n] = 0;
    return static_cast<LRESULT>(n);
}

UINT ButtonType(const WindowPtr& w) { return w->style & BS_TYPEMASK; }

bool IsRadio(const WindowPtr& w) {
    UINT t = ButtonType(w);
    return w->kind == Kind::Button && (t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON);
}

// The siblings of a control's group: from the last WS_GROUP control at or
// before it to the next WS_GROUP control.
std::vector<HWND> GroupOf(HWND h) {
    WindowPtr w = FindQuiet(h);
    WindowPtr p = w ? FindQuiet(w->parent) : nullptr;
    if (!p) return {h};
    auto& c = p->children;
    auto at = std::find(c.begin(), c.end(), h);
    if (at == c.end()) return {h};
    auto start = at;
    while (start != c.begin()) {
        WindowPtr s = FindQuiet(*start);
        if (s && (s->style & WS_GROUP)) break;
        --start;
    }
    std::vector<HWND> out;
    for (auto it = start; it != c.end(); ++it) {
        WindowPtr s = FindQuiet(*it);
        if (it != start && s && (s->style & WS_GROUP)) break;
        out.push_back(*it);
    }
    return out;
}

bool HasStrings(const WindowPtr& w) {
    if (w->kind == Kind::ComboBox)
        return !(w->style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) || (w->style & CBS_HASSTRINGS);
    return !(w->style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) || (w->style & LBS_HASSTRINGS);
}

bool Sorted(const WindowPtr& w) {
    return w->kind == Kind::ComboBox ? (w->style & CBS_SORT) != 0 : (w->style & LBS_SORT) != 0;
}

bool Editable(const WindowPtr& w) {
    return w->kind == Kind::Edit || (w->kind == Kind::ComboBox && (w->style & 3) != CBS_DROPDOWNLIST);
}

Item MakeItem(const WindowPtr& w, LPARAM lp) {
    Item it;
    if (HasStrings(w)) it.text = lp ? reinterpret_cast<LPCWSTR>(lp) : u"";
    else it.data = lp;
    return it;
}

LRESULT Insert(const WindowPtr& w, int index, LPARAM lp, bool add) {
    Item it = MakeItem(w, lp);
    int n = static_cast<int>(w->items.size());
    if (add && Sorted(w) && HasStrings(w)) {
        index = 0;
        while (index < n && wcsicmp16(w->items[static_cast<size_t>(index)].text.c_str(), it.text.c_str()) <= 0)
            ++index;
    } else if (add || index == -1) {
        index = n;
    } else if (index < 0 || index > n) {
        return -1;
    }
    w->items.insert(w->items.begin() + index, it);
    if (w->cursel >= index) ++w->cursel;
    return index;
}

LRESULT Delete(const WindowPtr& w, WPARAM wp) {
    int i = static_cast<int>(wp);
    if (i < 0 || i >= static_cast<int>(w->items.size())) return -1;
    w->items.erase(w->items.begin() + i);
    if (w->cursel == i) w->cursel = -1;
    else if (w->cursel > i) --w->cursel;
    return static_cast<LRESULT>(w->items.size());
}

LRESULT FindItem(const WindowPtr& w, WPARAM start, LPARAM lp, bool exact) {
    int n = static_cast<int>(w->items.size());
    if (n == 0) return -1;
    int s = static_cast<int>(start);
    if (s < -1 || s >= n) s = -1;
    if (!HasStrings(w)) {
        for (int k = 1; k <= n; ++k) {
            int i = (s + k) % n;
            if (w->items[static_cast<size_t>(i)].data == lp) return i;
        }
        return -1;
    }
    std::u16string want = lp ? reinterpret_cast<LPCWSTR>(lp) : u"";
    for (int k = 1; k <= n; ++k) {
        int i = (s + k) % n;
        const std::u16string& t = w->items[static_cast<size_t>(i)].text;
        if (exact ? EqualsNoCase(t, want)
                  : (t.size() >= want.size() && EqualsNoCase(std::u16string_view(t).substr(0, want.size()), want)))
            return i;
    }
    return -1;
}

LRESULT GetItemText(const WindowPtr& w, WPARAM wp, LPARAM lp) {
    const Item* it = ItemAt(w, static_cast<int>(wp));
    if (!it) return -1;
    if (!HasStrings(w)) {
        if (lp) std::memcpy(reinterpret_cast<void*>(lp), &it->data, sizeof(it->data));
        return sizeof(it->data);
    }
    if (lp) {
        auto* p = reinterpret_cast<LPWSTR>(lp);
        std::memcpy(p, it->text.data(), it->text.size() * sizeof(WCHAR));
        p[it->text.size()] = 0;
    }
    return static_cast<LRESULT>(it->text.size());
}

LRESULT GetItemTextLength(const WindowPtr& w, WPARAM wp) {
    const Item* it = ItemAt(w, static_cast<int>(wp));
    if (!it) return -1;
    return HasStrings(w) ? static_cast<LRESULT>(it->text.size()) : sizeof(it->data);
}

// Messages that combo and list boxes answer alike; handled is cleared for
// the rest.
LRESULT ListCommon(const WindowPtr& w, UINT msg, WPARAM wp, LPARAM lp, bool& handled) {
    bool combo = w->kind == Kind::ComboBox;
    handled = true;
    UINT m = msg;
    if (combo) {
        switch (msg) {
        case CB_ADDSTRING: m = LB_ADDSTRING; break;
        case CB_INSERTSTRING: m = LB_INSERTSTRING; break;
        case CB_DELETESTRING: m = LB_DELETESTRING; break;
        case CB_GETCOUNT: m = LB_GETCOUNT; break;
        case CB_GETCURSEL: m = LB_GETCURSEL; break;
        case CB_GETLBTEXT: m = LB_GETTEXT; break;
        case CB_GETLBTEXTLEN: m = LB_GETTEXTLEN; break;
        case CB_FINDSTRING: m = LB_FINDSTRING; break;
        case CB_FINDSTRINGEXACT: m = LB_FINDSTRINGEXACT; break;
        case CB_GETITEMDATA: m = LB_GETITEMDATA; break;
        case CB_SETITEMDATA: m = LB_SETITEMDATA; break;
        case CB_SETITEMHEIGHT: m = LB_SETITEMHEIGHT; break;
        case CB_GETITEMHEIGHT: m = LB_GETITEMHEIGHT; break;
        default: handled = false; return 0;
        }
    }
    switch (m) {
    case LB_ADDSTRING:
        return Insert(w, -1, lp, true);
    case LB_INSERTSTRING:
        return Insert(w, static_cast<int>(wp), lp, false);
    case LB_DELETESTRING:
        return Delete(w, wp);
    case LB_GETCOUNT:
        return static_cast<LRESULT>(w->items.size());
    case LB_GETCURSEL:
        return w->cursel;
    case LB_GETTEXT:
        return GetItemText(w, wp, lp);
    case LB_GETTEXTLEN:
        return GetItemTextLength(w, wp);
    case LB_FINDSTRING:
        return FindItem(w, wp, lp, false);
    case LB_FINDSTRINGEXACT:
        return FindItem(w, wp, lp, true);
    case LB_GETITEMDATA: {
        const Item* it = ItemAt(w, static_cast<int>(wp));
        return it ? it->data : -1;
    }
    case LB_SETITEMDATA: {
        int i = static_cast<int>(wp);
        if (i < 0 || i >= static_cast<int>(w->items.size())) return -1;
        w->items[static_cast<size_t>(i)].data = lp;
        return combo ? CB_OKAY : LB_OKAY;
    }
    case LB_SETITEMHEIGHT:
        if (LOWORD(lp) == 0 || LOWORD(lp) > 255) return -1;
        w->itemHeight = LOWORD(lp);
        return 0;
    case LB_GETITEMHEIGHT:
        return static_cast<LRESULT>(w->itemHeight);
    default:
        handled = false;
        return 0;
    }
}

void ClearEditState(const WindowPtr& w) {
    w->undoText.clear();
    w->canUndo = false;
    w->typingRun = false;
    w->modified = false;
    w->selStart = w->selEnd = 0;
}

void NotifyTextChange(HWND h, const WindowPtr& w) {
    if (w->kind == Kind::Edit) {
        Notify(h, EN_UPDATE);
        Notify(h, EN_CHANGE);
    } else {
        Notify(h, CBN_EDITUPDATE);
        Notify(h, CBN_EDITCHANGE);
    }
}

void ReplaceSelection(HWND h, const WindowPtr& w, const std::u16string& with, bool undoable) {
    int len = static_cast<int>(w->text.size());
    int s = std::clamp(std::min(w->selStart, w->selEnd), 0, len);
    int e = std::clamp(std::max(w->selStart, w->selEnd), 0, len);
    std::u16string t = w->text.substr(0, static_cast<size_t>(s)) + with + w->text.substr(static_cast<size_t>(e));
    if (undoable) {
        w->undoText = w->text;
        w->canUndo = true;
    }
    w->typingRun = false;
    w->text = t;
    w->selStart = w->selEnd = s + static_cast<int>(with.size());
    w->modified = true;
    NotifyTextChange(h, w);
}

LRESULT EditShared(HWND, const WindowPtr& w, UINT msg, WPARAM wp, LPARAM lp, bool& handled) {
    handled = true;
    switch (msg) {
    case EM_SETSEL: {
        int len = static_cast<int>(w->text.size());
        int s = static_cast<int>(static_cast<INT_PTR>(wp)), e = static_cast<int>(lp);
        w->typingRun = false;
        if (s < 0) {
            w->selStart = w->selEnd;
            return 1;
        }
        if (e < 0 || e > len) e = len;
        if (s > len) s = len;
        if (s > e) std::swap(s, e);
        w->selStart = s;
        w->selEnd = e;
        return 1;
    }
    case EM_GETSEL:
        if (wp) *reinterpret_cast<DWORD*>(wp) = static_cast<DWORD>(w->selStart);
        if (lp) *reinterpret_cast<DWORD*>(lp) = static_cast<DWORD>(w->selEnd);
        return MAKELONG(static_cast<WORD>(w->selStart), static_cast<WORD>(w->selEnd));
    case EM_LIMITTEXT:
        w->limit = wp ? static_cast<UINT>(std::min<WPARAM>(wp, 0x7FFFFFFE)) : 0x7FFFFFFE;
        return 0;
    case EM_GETLIMITTEXT:
        return static_cast<LRESULT>(w->limit);
    default:
        handled = false;
        return 0;
    }
}

}  // namespace

const Item* ItemAt(const WindowPtr& w, int index) {
    if (!w || index < 0 || index >= static_cast<int>(w->items.size())) return nullptr;
    return &w->items[static_cast<size_t>(index)];
}

bool EditTypeChar(HWND h, char16_t c) {
    WindowPtr w = FindQuiet(h);
    if (!w || !Editable(w)) return false;
    if (w->kind == Kind::Edit && (w->style & ES_READONLY)) return false;
    if (c == 0x08) {
        int len = static_cast<int>(w->text.size());
        int s = std::clamp(std::min(w->selStart, w->selEnd), 0, len);
        int e = std::clamp(std::max(w->selStart, w->selEnd), 0, len);
        if (s == e) {
            if (s == 0) return false;
            --s;
        }
        if (!w->typingRun) {
            w->undoText = w->text;
            w->canUndo = true;
            w->typingRun = true;
        }
        w->text.erase(static_cast<size_t>(s), static_cast<size_t>(e - s));
        w->selStart = w->selEnd = s;
        w->modified = true;
        if (w->kind == Kind::ComboBox) w->cursel = -1;
        NotifyTextChange(h, w);
        return true;
    }
    if (c < 0x20) return false;
    if (w->kind == Kind::Edit && (w->style & ES_NUMBER) && (c < u'0' || c > u'9')) return false;
    if (w->kind == Kind::Edit && (w->style & ES_UPPERCASE)) c = towupper16(c);
    if (w->kind == Kind::Edit && (w->style & ES_LOWERCASE)) c = towlower16(c);
    int len = static_cast<int>(w->text.size());
    int s = std::clamp(std::min(w->selStart, w->selEnd), 0, len);
    int e = std::clamp(std::max(w->selStart, w->selEnd), 0, len);
    if (static_cast<size_t>(len - (e - s) + 1) > w->limit) {
        if (w->kind == Kind::Edit) Notify(h, EN_MAXTEXT);
        return false;
    }
    if (!w->typingRun) {
        w->undoText = w->text;
        w->canUndo = true;
        w->typingRun = true;
    }
    w->text = w->text.substr(0, static_cast<size_t>(s)) + c + w->text.substr(static_cast<size_t>(e));
    w->selStart = w->selEnd = s + 1;
    w->modified = true;
    if (w->kind == Kind::ComboBox) w->cursel = -1;
    NotifyTextChange(h, w);
    return true;
}

void MeasureOwnerDrawn(HWND h) {
    WindowPtr w = FindQuiet(h);
    if (!w || !w->parent) return;
    bool list = w->kind == Kind::ListBox && (w->style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE));
    bool combo = w->kind == Kind::ComboBox && (w->style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE));
    if (!list && !combo) return;
    std::vector<UINT> ids;
    if (combo) ids.push_back(static_cast<UINT>(-1));
    ids.push_back(0);
    for (UINT id : ids) {
        MEASUREITEMSTRUCT mi{};
        mi.CtlType = combo ? ODT_COMBOBOX : ODT_LISTBOX;
        mi.CtlID = static_cast<UINT>(w->id);
        mi.itemID = id;
        mi.itemWidth = static_cast<UINT>(w->rect.right - w->rect.left);
        mi.itemHeight = 16;
        SendMessageW(w->parent, WM_MEASUREITEM, static_cast<WPARAM>(w->id), reinterpret_cast<LPARAM>(&mi));
        if (WindowPtr again = FindQuiet(h); again && id == 0) again->itemHeight = mi.itemHeight;
    }
}

LRESULT CALLBACK ButtonProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    WindowPtr w = FindQuiet(h);
    if (!w) return 0;
    UINT type = ButtonType(w);
    bool checkable = type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE ||
                     type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
    switch (msg) {
    case BM_GETCHECK:
        return checkable ? static_cast<LRESULT>(w->check) : 0;
    case BM_SETCHECK:
        if (checkable) {
            UINT v = static_cast<UINT>(wp);
            if (v == BST_INDETERMINATE && type != BS_3STATE && type != BS_AUTO3STATE) v = BST_CHECKED;
            w->check = v > BST_INDETERMINATE ? BST_CHECKED : v;
            // A checked radio button becomes a tab stop, as on Windows.
            if (IsRadio(w) && w->check == BST_CHECKED) w->style |= WS_TABSTOP;
        }
        return 0;
    case BM_GETSTATE:
        return static_cast<LRESULT>(w->check | w->pushed | (GetFocus() == h ? BST_FOCUS : 0));
    case BM_SETSTATE:
        if ((w->pushed != 0) != (wp != 0)) w->dirty = true;  // the new look is painted
        w->pushed = wp ? BST_PUSHED : 0;
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        // The press captures the mouse and pushes the button.
        if (w->style & WS_DISABLED) return 0;
        SetCapture(h);
        SetFocus(h);
        if (WindowPtr again = FindQuiet(h)) SendMessageW(h, BM_SETSTATE, TRUE, 0);
        return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP: {
        if (GetCapture() != h) return 0;
        POINT p{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
        bool over = p.x >= 0 && p.y >= 0 && p.x < w->rect.right - w->rect.left && p.y < w->rect.bottom - w->rect.top;
        if (msg == WM_MOUSEMOVE) {
            // While held, the button looks pushed only with the mouse over it.
            if (wp & MK_LBUTTON) SendMessageW(h, BM_SETSTATE, over, 0);
            return 0;
        }
        bool wasPushed = w->pushed != 0;
        ReleaseCapture();
        SendMessageW(h, BM_SETSTATE, FALSE, 0);
        if (wasPushed && over) SendMessageW(h, BM_CLICK, 0, 0);
        return 0;
    }
    case BM_SETSTYLE:
        w->style = (w->style & 0xFFFF0000u) | LOWORD(wp);
        return 0;
    case BM_CLICK: {
        if (w->style & WS_DISABLED) return 0;
        SetFocus(h);
        WindowPtr again = FindQuiet(h);
        if (!again) return 0;
        if (type == BS_AUTOCHECKBOX) {
            again->check = again->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
        } else if (type == BS_AUTO3STATE) {
            again->check = (again->check + 1) % 3;
        } else if (type == BS_AUTORADIOBUTTON) {
            for (HWND o : GroupOf(h)) {
                WindowPtr ow = FindQuiet(o);
                if (ow && o != h && IsRadio(ow)) ow->check = BST_UNCHECKED;
            }
            again->check = BST_CHECKED;
        }
        Notify(h, BN_CLICKED);
        return 0;
    }
    case BM_SETIMAGE: {
        HANDLE old = w->image;
        w->image = reinterpret_cast<HANDLE>(lp);
        w->imageType = static_cast<int>(wp);
        return reinterpret_cast<LRESULT>(old);
    }
    case BM_GETIMAGE:
        return reinterpret_cast<LRESULT>(w->image);
    case WM_SETFOCUS:
        if (w->style & BS_NOTIFY) Notify(h, BN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        if (w->style & BS_NOTIFY) Notify(h, BN_KILLFOCUS);
        return 0;
    default:
        return DefWindowProcW(h, msg, wp, lp);
    }
}

LRESULT CALLBACK EditProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    WindowPtr w = FindQuiet(h);
    if (!w) return 0;
    bool handled;
    LRESULT r = EditShared(h, w, msg, wp, lp, handled);
    if (handled) return r;
    switch (msg) {
    case WM_SETTEXT:
        // Setting the text empties the undo buffer; a single-line edit still
        // reports the change.
        w->text = lp ? reinterpret_cast<LPCWSTR>(lp) : u"";
        ClearEditState(w);
        Notify(h, EN_UPDATE);
        Notify(h, EN_CHANGE);
        return TRUE;
    case WM_CHAR:
        EditTypeChar(h, static_cast<char16_t>(wp));
        return 0;
    case EM_REPLACESEL:
        ReplaceSelection(h, w, lp ? reinterpret_cast<LPCWSTR>(lp) : u"", wp != 0);
        return 0;
    case WM_CLEAR:
    case WM_CUT:
        if (!(w->style & ES_READONLY) && w->selStart != w->selEnd) ReplaceSelection(h, w, u"", true);
        return 0;
    case EM_UNDO:
    case WM_UNDO:
        if (w->canUndo) {
            std::swap(w->text, w->undoText);
            w->typingRun = false;
            w->selStart = 0;
            w->selEnd = static_cast<int>(w->text.size());
            w->modified = true;
            Notify(h, EN_UPDATE);
            Notify(h, EN_CHANGE);
        }
        return TRUE;
    case EM_CANUNDO:
        return w->canUndo ? TRUE : FALSE;
    case EM_EMPTYUNDOBUFFER:
        w->canUndo = false;
        w->undoText.clear();
        w->typingRun = false;
        return 0;
    case EM_SETREADONLY:
        if (wp) w->style |= ES_READONLY;
        else w->style &= ~static_cast<DWORD>(ES_READONLY);
        return TRUE;
    case EM_GETMODIFY:
        return w->modified ? TRUE : FALSE;
    case EM_SETMODIFY:
        w->modified = wp != 0;
        return 0;
    case EM_GETLINECOUNT:
        return 1;
    case EM_SCROLLCARET:
        return TRUE;
    case WM_SETFOCUS:
        w->typingRun = false;
        Notify(h, EN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        w->typingRun = false;
        Notify(h, EN_KILLFOCUS);
        return 0;
    default:
        return DefWindowProcW(h, msg, wp, lp);
    }
}

LRESULT CALLBACK StaticProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    WindowPtr w = FindQuiet(h);
    if (!w) return 0;
    switch (msg) {
    case STM_SETICON: {
        HANDLE old = w->imageType == IMAGE_ICON ? w->image : nullptr;
        w->image = reinterpret_cast<HANDLE>(wp);
        w->imageType = IMAGE_ICON;
        return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETICON:
        return w->imageType == IMAGE_ICON ? reinterpret_cast<LRESULT>(w->image) : 0;
    case STM_SETIMAGE: {
        HANDLE old = w->imageType == static_cast<int>(wp) ? w->image : nullptr;
        w->image = reinterpret_cast<HANDLE>(lp);
        w->imageType = static_cast<int>(wp);
        return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETIMAGE:
        return w->imageType == static_cast<int>(wp) ? reinterpret_cast<LRESULT>(w->image) : 0;
    default:
        return DefWindowProcW(h, msg, wp, lp);
    }
}

LRESULT CALLBACK ComboProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    WindowPtr w = FindQuiet(h);
    if (!w) return 0;
    bool droplist = (w->style & 3) == CBS_DROPDOWNLIST;
    bool handled;
    LRESULT r = ListCommon(w, msg, wp, lp, handled);
    if (handled) return r;
    switch (msg) {
    case CB_RESETCONTENT:
        w->items.clear();
        w->cursel = -1;
        w->text.clear();
        ClearEditState(w);
        return CB_OKAY;
    case CB_SETCURSEL: {
        int i = static_cast<int>(static_cast<INT_PTR>(wp));
        if (i < 0 || i >= static_cast<int>(w->items.size())) {
            w->cursel = -1;
            w->text.clear();
            return CB_ERR;
        }
        w->cursel = i;
        w->text = w->items[static_cast<size_t>(i)].text;
        ClearEditState(w);
        return i;
    }
    case CB_SELECTSTRING: {
        LRESULT i = FindItem(w, wp, lp, false);
        if (i < 0) return CB_ERR;
        return ComboProc(h, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
    }
    case CB_LIMITTEXT:
        if (droplist) return CB_ERR;
        EditShared(h, w, EM_LIMITTEXT, wp, 0, handled);
        return TRUE;
    case CB_SETEDITSEL:
        if (droplist) return CB_ERR;
        EditShared(h, w, EM_SETSEL, static_cast<WPARAM>(static_cast<SHORT>(LOWORD(lp))),
                   static_cast<SHORT>(HIWORD(lp)), handled);
        return TRUE;
    case CB_GETEDITSEL:
        if (droplist) return CB_ERR;
        return EditShared(h, w, EM_GETSEL, wp, lp, handled);
    case CB_SHOWDROPDOWN: {
        bool open = wp != 0;
        if (open == w->dropped) return TRUE;
        w->dropped = open;
        Notify(h, open ? CBN_DROPDOWN : CBN_CLOSEUP);
        return TRUE;
    }
    case CB_GETDROPPEDSTATE:
        return w->dropped ? TRUE : FALSE;
    case CB_SETDROPPEDWIDTH:
        w->droppedWidth = static_cast<int>(wp);
        return w->droppedWidth;
    case CB_GETDROPPEDWIDTH:
        return w->droppedWidth ? w->droppedWidth : (w->rect.right - w->rect.left);
    case WM_SETTEXT:
        if (droplist) {
            LRESULT i = FindItem(w, static_cast<WPARAM>(-1), lp, true);
            if (i < 0) return CB_ERR;
            ComboProc(h, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
            return TRUE;
        }
        w->text = lp ? reinterpret_cast<LPCWSTR>(lp) : u"";
        ClearEditState(w);
        return TRUE;
    case WM_GETTEXT:
        if (droplist) {
            const Item* it = ItemAt(w, w->cursel);
            return CopyOut(it ? it->text : std::u16string(), wp, lp);
        }
        return CopyOut(w->text, wp, lp);
    case WM_GETTEXTLENGTH:
        if (droplist) {
            const Item* it = ItemAt(w, w->cursel);
            return it ? static_cast<LRESULT>(it->text.size()) : 0;
        }
        return static_cast<LRESULT>(w->text.size());
    case WM_CHAR:
        EditTypeChar(h, static_cast<char16_t>(wp));
        return 0;
    case WM_SETFOCUS:
        w->typingRun = false;
        Notify(h, CBN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        w->typingRun = false;
        if (w->dropped) {
            w->dropped = false;
            Notify(h, CBN_CLOSEUP);
        }
        Notify(h, CBN_KILLFOCUS);
        return 0;
    default:
        return DefWindowProcW(h, msg, wp, lp);
    }
}

LRESULT CALLBACK ListProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    WindowPtr w = FindQuiet(h);
    if (!w) return 0;
    bool handled;
    LRESULT r = ListCommon(w, msg, wp, lp, handled);
    if (handled) return r;
    switch (msg) {
    case LB_RESETCONTENT:
        w->items.clear();
        w->cursel = -1;
        w->topIndex = 0;
        return 0;
    case LB_SETCURSEL: {
        int i = static_cast<int>(static_cast<INT_PTR>(wp));
        if (i < 0 || i >= static_cast<int>(w->items.size())) {
            w->cursel = -1;
            return LB_ERR;
        }
        w->cursel = i;
        return i;
    }
    case LB_GETSEL: {
        int i = static_cast<int>(wp);
        if (i < 0 || i >= static_cast<int>(w->items.size())) return LB_ERR;
        return i == w->cursel ? 1 : 0;
    }
    case LB_SELECTSTRING: {
        LRESULT i = FindItem(w, wp, lp, false);
        if (i < 0) return LB_ERR;
        w->cursel = static_cast<int>(i);
        return i;
    }
    case LB_SETTOPINDEX:
        if (static_cast<int>(wp) < 0 || static_cast<int>(wp) >= std::max<int>(1, static_cast<int>(w->items.size())))
            return LB_ERR;
        w->topIndex = static_cast<int>(wp);
        return 0;
    case LB_GETTOPINDEX:
        return w->topIndex;
    case LB_GETITEMRECT: {
        int i = static_cast<int>(wp);
        if (i < 0 || i >= static_cast<int>(w->items.size()) || !lp) return LB_ERR;
        auto* rc = reinterpret_cast<RECT*>(lp);
        LONG top = static_cast<LONG>((i - w->topIndex) * static_cast<int>(w->itemHeight));
        *rc = {0, top, w->rect.right - w->rect.left, top + static_cast<LONG>(w->itemHeight)};
        return 0;
    }
    case WM_SETFOCUS:
        if (w->style & LBS_NOTIFY) Notify(h, LBN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        if (w->style & LBS_NOTIFY) Notify(h, LBN_KILLFOCUS);
        return 0;
    default:
        return DefWindowProcW(h, msg, wp, lp);
    }
}

namespace {

int Clamp(const WindowPtr& w, int v) {
    int lo = std::min(w->udLower, w->udUpper), hi = std::max(w->udLower, w->udUpper);
    return std::clamp(v, lo, hi);
}

void SetBuddyInt(const WindowPtr& w) {
    if (!(w->style & UDS_SETBUDDYINT) || !FindQuiet(w->buddy)) return;
    WCHAR buf[32];
    if (w->base == 16) swprintf16(buf, 32, u"0x%04X", static_cast<unsigned>(w->udPos));
    else swprintf16(buf, 32, u"%d", w->udPos);
    SetWindowTextW(w->buddy, buf);
}

// The position read back from the buddy's text; false when it is no number.
bool BuddyPos(const WindowPtr& w, int& pos) {
    pos = w->udPos;
    if (!(w->style & UDS_SETBUDDYINT) || !FindQuiet(w->buddy)) return true;
    WCHAR buf[64];
    GetWindowTextW(w->buddy, buf, 64);
    std::u16string t;
    for (const WCHAR* p = buf; *p; ++p)
        if (*p != u',' && *p != u' ') t += *p;
    if (t.empty()) return false;
    WCHAR* end = nullptr;
    long v = wcstol16(t.c_str(), &end, w->base == 16 ? 16 : 10);
    if (!end || *end) return false;
    int lo = std::min(w->udLower, w->udUpper), hi = std::max(w->udLower, w->udUpper);
    if (v < lo || v > hi) return false;
    pos = static_cast<int>(v);
    w->udPos = pos;
    return true;
}

}  // namespace

LRESULT CALLBACK UpDownProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    WindowPtr w = FindQuiet(h);
    if (!w) return 0;
    switch (msg) {
    case UDM_SETRANGE:
        w->udUpper = static_cast<SHORT>(LOWORD(lp));
        w->udLower = static_cast<SHORT>(HIWORD(lp));
        return 0;
    case UDM_GETRANGE:
        return MAKELONG(static_cast<WORD>(w->udUpper), static_cast<WORD>(w->udLower));
    case UDM_SETRANGE32:
        w->udLower = static_cast<int>(static_cast<INT_PTR>(wp));
        w->udUpper = static_cast<int>(lp);
        return 0;
    case UDM_GETRANGE32:
        if (wp) *reinterpret_cast<int*>(wp) = w->udLower;
        if (lp) *reinterpret_cast<int*>(lp) = w->udUpper;
        return 0;
    case UDM_SETPOS:
    case UDM_SETPOS32: {
        int old = w->udPos;
        int v = msg == UDM_SETPOS ? static_cast<SHORT>(LOWORD(lp)) : static_cast<int>(lp);
        w->udPos = Clamp(w, v);
        SetBuddyInt(w);
        return old;
    }
    case UDM_GETPOS: {
        int pos;
        bool ok = BuddyPos(w, pos);
        return MAKELONG(static_cast<WORD>(pos), ok ? 0 : 1);
    }
    case UDM_GETPOS32: {
        int pos;
        bool ok = BuddyPos(w, pos);
        if (lp) *reinterpret_cast<BOOL*>(lp) = ok ? FALSE : TRUE;
        return pos;
    }
    case UDM_SETBUDDY: {
        HWND old = w->buddy;
        w->buddy = reinterpret_cast<HWND>(wp);
        return reinterpret_cast<LRESULT>(old);
    }
    case UDM_GETBUDDY:
        return reinterpret_cast<LRESULT>(w->buddy);
    case UDM_SETACCEL: {
        if (!lp && wp) return FALSE;
        auto* a = reinterpret_cast<const UDACCEL*>(lp);
        w->accel.assign(a, a + wp);
        return TRUE;
    }
    case UDM_GETACCEL: {
        auto* a = reinterpret_cast<UDACCEL*>(lp);
        for (size_t i = 0; a && i < std::min<size_t>(wp, w->accel.size()); ++i) a[i] = w->accel[i];
        return static_cast<LRESULT>(w->accel.size());
    }
    case UDM_SETBASE: {
        if (wp != 10 && wp != 16) return 0;
        int old = w->base;
        w->base = static_cast<int>(wp);
        return old;
    }
    case UDM_GETBASE:
        return w->base;
    default:
        return DefWindowProcW(h, msg, wp, lp);
    }
}

LRESULT CALLBACK TooltipProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    WindowPtr w = FindQuiet(h);
    if (!w) return 0;
    auto match = [&](const TTTOOLINFOW* ti) {
        return std::find_if(w->tools.begin(), w->tools.end(),
                            [&](const Tool& t) { return t.hwnd == ti->hwnd && t.id == ti->uId; });
    };
    auto valid = [](LPARAM p) {
        auto* ti = reinterpret_cast<const TTTOOLINFOW*>(p);
        return ti && ti->cbSize >= offsetof(TTTOOLINFOW, lParam);
    };
    auto setText = [](Tool& t, const TTTOOLINFOW* ti) {
        t.callback = ti->lpszText == LPSTR_TEXTCALLBACKW;
        t.text.clear();
        t.textId = 0;
        if (t.callback || !ti->lpszText) return;
        if (IS_INTRESOURCE(ti->lpszText)) t.textId = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(ti->lpszText));
        else t.text = ti->lpszText;
    };
    switch (msg) {
    case TTM_ADDTOOLW: {
        if (!valid(lp)) return FALSE;
        auto* ti = reinterpret_cast<const TTTOOLINFOW*>(lp);
        Tool t;
        t.flags = ti->uFlags;
        t.hwnd = ti->hwnd;
        t.id = ti->uId;
        t.rect = ti->rect;
        t.hinst = ti->hinst;
        setText(t, ti);
        if (ti->cbSize >= offsetof(TTTOOLINFOW, lpReserved)) t.lParam = ti->lParam;
        auto it = match(ti);
        if (it != w->tools.end()) *it = t;
        else w->tools.push_back(t);
        return TRUE;
    }
    case TTM_DELTOOLW:
        if (valid(lp)) {
            auto it = match(reinterpret_cast<const TTTOOLINFOW*>(lp));
            if (it != w->tools.end()) w->tools.erase(it);
        }
        return 0;
    case TTM_UPDATETIPTEXTW:
        if (valid(lp)) {
            auto* ti = reinterpret_cast<const TTTOOLINFOW*>(lp);
            auto it = match(ti);
            if (it != w->tools.end()) setText(*it, ti);
        }
        return 0;
    case TTM_GETTOOLINFOW: {
        if (!valid(lp)) return FALSE;
        auto* ti = reinterpret_cast<TTTOOLINFOW*>(lp);
        auto it = match(ti);
        if (it == w->tools.end()) return FALSE;
        ti->uFlags = it->flags;
        ti->rect = it->rect;
        ti->hinst = it->hinst;
        if (it->callback) ti->lpszText = LPSTR_TEXTCALLBACKW;
        return TRUE;
    }
    case TTM_GETTOOLCOUNT:
        return static_cast<LRESULT>(w->tools.size());
    case TTM_SETMAXTIPWIDTH: {
        int old = w->maxTipWidth;
        w->maxTipWidth = static_cast<int>(lp);
        return old;
    }
    case TTM_GETMAXTIPWIDTH:
        return w->maxTipWidth;
    case TTM_SETTIPBKCOLOR:
        w->tipBk = static_cast<COLORREF>(wp);
        return 0;
    case TTM_GETTIPBKCOLOR:
        return static_cast<LRESULT>(w->tipBk);
    case TTM_SETTIPTEXTCOLOR:
        w->tipTextColor = static_cast<COLORREF>(wp);
        return 0;
    case TTM_GETTIPTEXTCOLOR:
        return static_cast<LRESULT>(w->tipTextColor);
    case TTM_ACTIVATE:
        w->active = wp != 0;
        return 0;
    case TTM_SETDELAYTIME:
    case TTM_POP:
    case TTM_UPDATE:
        return 0;
    default:
        return DefWindowProcW(h, msg, wp, lp);
    }
}

namespace {
int ProgressClamp(const WindowPtr& w, long long v) {
    if (w->pbHigh < w->pbLow) return w->pbLow;
    return static_cast<int>(std::clamp<long long>(v, w->pbLow, w->pbHigh));
}
LRESULT ProgressSetRange(const WindowPtr& w, int low, int high) {
    LRESULT old = MAKELONG(static_cast<WORD>(w->pbLow), static_cast<WORD>(w->pbHigh));
    w->pbLow = low;
    w->pbHigh = high;
    w->pbPos = ProgressClamp(w, w->pbPos);
    w->dirty = true;
    return old;
}
LRESULT ProgressMoveTo(const WindowPtr& w, long long v) {
    int old = w->pbPos;
    w->pbPos = ProgressClamp(w, v);
    w->dirty = true;
    return old;
}
}  // namespace

// Progress bars: range 0 to 100, step 10 and position 0 at creation; a
// position outside the range goes to the nearest end, and stepping past the
// top starts over from the bottom.
LRESULT CALLBACK ProgressProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    WindowPtr w = FindQuiet(h);
    if (!w) return 0;
    switch (msg) {
    case PBM_SETRANGE:
        return ProgressSetRange(w, LOWORD(lp), HIWORD(lp));
    case PBM_SETRANGE32:
        return ProgressSetRange(w, static_cast<int>(static_cast<INT_PTR>(wp)), static_cast<int>(lp));
    case PBM_GETRANGE:
        if (auto* r = reinterpret_cast<PBRANGE*>(lp)) {
            r->iLow = w->pbLow;
            r->iHigh = w->pbHigh;
        }
        return wp ? w->pbLow : w->pbHigh;
    case PBM_SETPOS:
        return ProgressMoveTo(w, static_cast<int>(static_cast<INT_PTR>(wp)));
    case PBM_DELTAPOS:
        return ProgressMoveTo(w, static_cast<long long>(w->pbPos) + static_cast<int>(static_cast<INT_PTR>(wp)));
    case PBM_GETPOS:
        return w->pbPos;
    case PBM_SETSTEP: {
        int old = w->pbStep;
        w->pbStep = static_cast<int>(static_cast<INT_PTR>(wp));
        return old;
    }
    case PBM_GETSTEP:
        return w->pbStep;
    case PBM_STEPIT: {
        long long next = static_cast<long long>(w->pbPos) + w->pbStep;
        long long span = static_cast<long long>(w->pbHigh) - w->pbLow;
        if (next > w->pbHigh && span > 0) next = w->pbLow + (next - w->pbLow) % span;
        return ProgressMoveTo(w, next);
    }
    default:
        return DefWindowProcW(h, msg, wp, lp);
    }
}

}  // namespace winsim::ui
