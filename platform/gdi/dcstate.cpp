#include "dcstate.h"

#include <map>
#include <mutex>

#include "../kernel/kernel.h"
#include "bitmaps.h"
#include "dc.h"
#include "raster.h"

namespace winsim {
namespace {

std::recursive_mutex g_mutex;
// Built on first use, so that other components may register objects while
// the stand-in loads.
std::map<HGDIOBJ, std::unique_ptr<GdiObject>>& Objects() {
    static std::map<HGDIOBJ, std::unique_ptr<GdiObject>> objects;
    return objects;
}
std::map<int, HGDIOBJ>& Stock() {
    static std::map<int, HGDIOBJ> stock;
    return stock;
}
ULONG_PTR g_next = 0x40000;
RegionSelectFn g_regionSelect = nullptr;

struct DcEntry {
    DcState state;
    std::vector<DcState> saved;
};
std::map<HDC, DcEntry> g_dcs;

DcEntry* Entry(HDC hdc) {
    if (!Dc_IsMemory(hdc) && !Dc_Device(hdc) && !Dc_IsDisplay(hdc)) return nullptr;  // not a live DC (last error set)
    auto [it, added] = g_dcs.try_emplace(hdc);
    if (added) {
        // A new DC starts with the stock pen, brush and font selected.
        auto stock = [](int index) {
            auto s = Stock().find(index);
            return s == Stock().end() ? nullptr : s->second;
        };
        it->second.state.pen = stock(BLACK_PEN);
        it->second.state.brush = stock(WHITE_BRUSH);
        it->second.state.font = stock(SYSTEM_FONT);
    }
    return &it->second;
}

}  // namespace

HGDIOBJ GdiObj_Register(GdiObject* object) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    HGDIOBJ h = reinterpret_cast<HGDIOBJ>(g_next);
    g_next += 4;
    Objects()[h].reset(object);
    return h;
}

GdiObject* GdiObj_Lookup(HGDIOBJ h) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    auto it = Objects().find(h);
    return it == Objects().end() ? nullptr : it->second.get();
}

GdiObject* GdiObj_Lookup(HGDIOBJ h, GdiKind kind) {
    GdiObject* o = GdiObj_Lookup(h);
    return o && o->kind == kind ? o : nullptr;
}

size_t GdiObj_LiveCount() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    size_t n = 0;
    for (auto& [h, o] : Objects())
        if (!o->stock) ++n;
    return n;
}

void GdiObj_SetStock(int index, HGDIOBJ h) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (GdiObject* o = GdiObj_Lookup(h)) o->stock = true;
    Stock()[index] = h;
}

DcState* Dc_State(HDC hdc) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    DcEntry* e = Entry(hdc);
    return e ? &e->state : nullptr;
}

void Dc_SetRegionSelector(RegionSelectFn fn) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_regionSelect = fn;
}

void Internal_DropDcState(HDC hdc) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_dcs.erase(hdc);
}

}  // namespace winsim

using namespace winsim;

namespace {
// Sets one member of hdc's state and returns the value it replaces; failed
// for a DC the stand-in does not know.
template <typename T>
T Replace(HDC hdc, T DcState::*field, T value, T failed) {
    DcState* s = Dc_State(hdc);
    if (!s) return failed;
    T old = s->*field;
    s->*field = value;
    return old;
}
// The same for a mode: an unknown DC or a mode the call does not take is
// ERROR_INVALID_PARAMETER and 0.
int ReplaceMode(HDC hdc, int DcState::*field, int mode, bool known) {
    DcState* s = Dc_State(hdc);
    if (!s || !known) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int old = s->*field;
    s->*field = mode;
    return old;
}
}  // namespace

extern "C" {

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h) {
    DcState* s = Dc_State(hdc);
    GdiObject* o = GdiObj_Lookup(h);
    // A picture loaded from a resource or file selects as a bitmap.
    if (s && !o && Dc_IsMemory(hdc)) {
        const ImageObject* img = Image_FromHandle(h);
        if (img && !img->isIcon) {
            HGDIOBJ old = s->bitmap;
            s->bitmap = h;
            return old;
        }
    }
    if (!s || !o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    HGDIOBJ* slot = nullptr;
    switch (o->kind) {
        case GdiKind::Pen: slot = &s->pen; break;
        case GdiKind::Brush: slot = &s->brush; break;
        case GdiKind::Font: slot = &s->font; break;
        case GdiKind::Bitmap: slot = &s->bitmap; break;
        case GdiKind::Palette: slot = &s->palette; break;
        case GdiKind::Region: {
            RegionSelectFn fn;
            {
                std::lock_guard<std::recursive_mutex> lock(g_mutex);
                fn = g_regionSelect;
            }
            return fn ? reinterpret_cast<HGDIOBJ>(static_cast<LONG_PTR>(fn(hdc, h))) : HGDI_ERROR;
        }
    }
    HGDIOBJ old = *slot;
    *slot = h;
    return old;
}

BOOL DeleteObject(HGDIOBJ h) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    auto it = Objects().find(h);
    if (it == Objects().end()) {
        if (const ImageObject* img = Image_FromHandle(h); img && !img->isIcon) {
            for (auto& [hdc, e] : g_dcs)
                if (e.state.bitmap == h) return FALSE;
            return Image_Delete(h) ? TRUE : FALSE;
        }
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (it->second->stock) return TRUE;
    // An object still selected into a DC is not deleted, as on Windows.
    for (auto& [hdc, e] : g_dcs) {
        const DcState& s = e.state;
        if (s.pen == h || s.brush == h || s.font == h || s.bitmap == h || s.palette == h) return FALSE;
    }
    Objects().erase(it);
    return TRUE;
}

HGDIOBJ GetStockObject(int i) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    auto it = Stock().find(i);
    return it == Stock().end() ? nullptr : it->second;
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
    DcState* s = Dc_State(hdc);
    if (!s) return nullptr;
    switch (type) {
        case OBJ_PEN: return s->pen;
        case OBJ_BRUSH: return s->brush;
        case OBJ_FONT: return s->font;
        case OBJ_BITMAP: return s->bitmap;
        case OBJ_PAL: return s->palette;
        default: return nullptr;
    }
}

COLORREF SetTextColor(HDC hdc, COLORREF c) { return Replace(hdc, &DcState::textColor, c, COLORREF(CLR_INVALID)); }
COLORREF SetBkColor(HDC hdc, COLORREF c) { return Replace(hdc, &DcState::bkColor, c, COLORREF(CLR_INVALID)); }
int SetBkMode(HDC hdc, int mode) {
    return ReplaceMode(hdc, &DcState::bkMode, mode, mode == OPAQUE || mode == TRANSPARENT);
}
int SetROP2(HDC hdc, int rop2) { return ReplaceMode(hdc, &DcState::rop2, rop2, rop2 >= R2_BLACK && rop2 <= R2_WHITE); }
int SetPolyFillMode(HDC hdc, int mode) {
    return ReplaceMode(hdc, &DcState::polyFillMode, mode, mode == ALTERNATE || mode == WINDING);
}
UINT SetTextAlign(HDC hdc, UINT align) { return Replace(hdc, &DcState::textAlign, align, UINT(GDI_ERROR)); }

int SaveDC(HDC hdc) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    DcEntry* e = Entry(hdc);
    if (!e) return 0;
    e->saved.push_back(e->state);
    return static_cast<int>(e->saved.size());
}

int SetMapMode(HDC hdc, int mode) {
    return ReplaceMode(hdc, &DcState::mapMode, mode, mode == MM_TEXT || mode == MM_ISOTROPIC || mode == MM_ANISOTROPIC);
}

int GetMapMode(HDC hdc) {
    DcState* s = Dc_State(hdc);
    return s ? s->mapMode : 0;
}

}  // extern "C"

namespace {
BOOL SetPoint(HDC hdc, POINT DcState::*field, int x, int y, LPPOINT old) {
    DcState* s = Dc_State(hdc);
    if (!s) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (old) *old = s->*field;
    s->*field = POINT{x, y};
    return TRUE;
}
// Extents change only in the scalable modes and are never 0.
BOOL SetExtent(HDC hdc, SIZE DcState::*field, int x, int y, LPSIZE old) {
    DcState* s = Dc_State(hdc);
    if (!s || x == 0 || y == 0) {
        SetLastError(s ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (old) *old = s->*field;
    if (s->mapMode == MM_ISOTROPIC || s->mapMode == MM_ANISOTROPIC) s->*field = SIZE{x, y};
    return TRUE;
}
template <typename T>
BOOL Get(HDC hdc, T DcState::*field, T* out) {
    DcState* s = Dc_State(hdc);
    if (!s || !out) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *out = s->*field;
    return TRUE;
}
}  // namespace

extern "C" {

BOOL SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT lppt) { return SetPoint(hdc, &DcState::windowOrg, x, y, lppt); }
BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT lppt) { return SetPoint(hdc, &DcState::viewportOrg, x, y, lppt); }
BOOL SetWindowExtEx(HDC hdc, int x, int y, LPSIZE lpsz) { return SetExtent(hdc, &DcState::windowExt, x, y, lpsz); }
BOOL SetViewportExtEx(HDC hdc, int x, int y, LPSIZE lpsz) { return SetExtent(hdc, &DcState::viewportExt, x, y, lpsz); }
BOOL GetWindowOrgEx(HDC hdc, LPPOINT lppt) { return Get(hdc, &DcState::windowOrg, lppt); }
BOOL GetViewportOrgEx(HDC hdc, LPPOINT lppt) { return Get(hdc, &DcState::viewportOrg, lppt); }
BOOL GetWindowExtEx(HDC hdc, LPSIZE lpsz) { return Get(hdc, &DcState::windowExt, lpsz); }
BOOL GetViewportExtEx(HDC hdc, LPSIZE lpsz) { return Get(hdc, &DcState::viewportExt, lpsz); }

BOOL RestoreDC(HDC hdc, int saved) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    DcEntry* e = Entry(hdc);
    if (!e) return FALSE;
    int depth = static_cast<int>(e->saved.size());
    int index = saved < 0 ? depth + saved : saved - 1;  // -1: the last one saved
    if (index < 0 || index >= depth) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    e->state = e->saved[index];
    e->saved.resize(index);
    return TRUE;
}

}  // extern "C"
