// Painting: invalidated owner-drawn controls ask their parent to draw them
// (WM_DRAWITEM), list views ask for custom drawing, dialogs erase their
// background (WM_ERASEBKGND); other controls have nothing to draw headless.
#include <functional>

#include "../gdi/bitmaps.h"
#include "../gdi/dcstate.h"
#include "../gdi/fontobj.h"
#include "../kernel/kernel.h"
#include "internal.h"

namespace winsim::ui {
namespace {

bool OwnerDrawn(const WindowPtr& w) {
    switch (w->kind) {
    case Kind::Static: return (w->style & SS_TYPEMASK) == SS_OWNERDRAW;
    case Kind::Button: return (w->style & BS_TYPEMASK) == BS_OWNERDRAW;
    case Kind::ListBox: return (w->style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0;
    case Kind::ComboBox: return (w->style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) != 0;
    default: return false;
    }
}

bool Shown(const WindowPtr& w) {
    for (WindowPtr p = w; p; p = FindQuiet(p->parent))
        if (!(p->style & WS_VISIBLE)) return false;
    return true;
}

void DrawItem(HWND control, const WindowPtr& w, UINT type, UINT item, UINT state, RECT rc, ULONG_PTR data) {
    DRAWITEMSTRUCT di{};
    di.CtlType = type;
    di.CtlID = static_cast<UINT>(w->id);
    di.itemID = item;
    di.itemAction = ODA_DRAWENTIRE;
    di.itemState = state | ((w->style & WS_DISABLED) ? ODS_DISABLED : 0) | (GetFocus() == control ? ODS_FOCUS : 0);
    di.hwndItem = control;
    di.rcItem = rc;
    di.itemData = data;
    di.hDC = GetDC(control);
    // The control's font is in the DC, as a control selects it before its
    // parent draws it; a dialog's font is the screen's dialog face (the
    // stock GUI font: "MS Shell Dlg", 8 points).
    LOGFONTW lf{};
    const HFONT font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    HFONT dialogFont = nullptr;
    if (font && !GetObjectW(font, sizeof lf, &lf) && GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf))
        dialogFont = CreateFontIndirectW(&lf);
    const HGDIOBJ old = font ? SelectObject(di.hDC, dialogFont ? dialogFont : font) : nullptr;
    SendMessageW(w->parent, WM_DRAWITEM, static_cast<WPARAM>(w->id), reinterpret_cast<LPARAM>(&di));
    if (old) SelectObject(di.hDC, old);
    ReleaseDC(control, di.hDC);
    if (dialogFont) DeleteObject(dialogFont);
}

void Paint(HWND h) {
    WindowPtr w = FindQuiet(h);
    if (!w || !w->dirty) return;
    if (w->kind == Kind::Dialog) {
        // A dialog erases its background when it is first painted shown
        // (a page's picture lands in its window picture).
        if (!Shown(w)) return;
        w->dirty = false;
        HDC dc = GetDC(h);
        SendMessageW(h, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        ReleaseDC(h, dc);
        return;
    }
    w->dirty = false;
    if (w->kind == Kind::ListView && w->parent && Shown(w)) {
        HDC dc = GetDC(h);
        ListViewPaint(h, dc);
        ReleaseDC(h, dc);
        return;
    }
    if (!OwnerDrawn(w) || !w->parent || !Shown(w)) return;
    RECT client{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    switch (w->kind) {
    case Kind::Static:
        DrawItem(h, w, ODT_STATIC, 0, 0, client, 0);
        break;
    case Kind::Button:
        DrawItem(h, w, ODT_BUTTON, 0, (w->pushed ? ODS_SELECTED : 0) | (w->check ? ODS_CHECKED : 0), client, 0);
        break;
    case Kind::ListBox: {
        LONG top = 0;
        std::vector<Item> items = w->items;  // a drawing parent may change the list
        for (size_t i = static_cast<size_t>(std::max(0, w->topIndex)); i < items.size() && top < client.bottom; ++i) {
            RECT row{0, top, client.right, top + static_cast<LONG>(w->itemHeight)};
            DrawItem(h, w, ODT_LISTBOX, static_cast<UINT>(i),
                     static_cast<int>(i) == w->cursel ? ODS_SELECTED : 0, row, static_cast<ULONG_PTR>(items[i].data));
            top += static_cast<LONG>(w->itemHeight);
            if (!FindQuiet(h)) return;
        }
        break;
    }
    case Kind::ComboBox: {
        const Item* it = ItemAt(w, w->cursel);
        RECT field{0, 0, client.right, std::min<LONG>(client.bottom, static_cast<LONG>(w->itemHeight) + 6)};
        DrawItem(h, w, ODT_COMBOBOX, static_cast<UINT>(w->cursel), ODS_COMBOBOXEDIT | (it ? ODS_SELECTED : 0), field,
                 it ? static_cast<ULONG_PTR>(it->data) : 0);
        break;
    }
    default:
        break;
    }
}

}  // namespace

void PaintDirty(HWND root) {
    DWORD me = GetCurrentThreadId();
    std::vector<HWND> order;
    std::function<void(HWND)> walk = [&](HWND h) {
        WindowPtr w = FindQuiet(h);
        if (!w || w->threadId != me) return;
        order.push_back(h);
        for (HWND c : w->children) walk(c);
    };
    if (root) {
        walk(root);
    } else {
        for (const WindowPtr& w : AllWindows())
            if (!w->parent) walk(w->handle);
    }
    for (HWND h : order) Paint(h);
}

}  // namespace winsim::ui
