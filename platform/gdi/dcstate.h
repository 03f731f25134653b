// GDI objects (pens, brushes, fonts, bitmaps, regions) and the drawing state
// of a DC.  The drawing calls of each kind (paths and shapes, bitmaps, text)
// live in their own files and share these.
#pragma once

#include <memory>
#include <vector>

#include "../base/wintypes.h"

#define OPAQUE 2
#define TRANSPARENT 1
#define R2_BLACK 1
#define R2_NOT 6
#define R2_XORPEN 7
#define R2_NOP 11
#define R2_COPYPEN 13
#define R2_WHITE 16
#define ALTERNATE 1
#define WINDING 2
#define MM_TEXT 1
#define MM_ISOTROPIC 7
#define MM_ANISOTROPIC 8
#define TA_LEFT 0
#define TA_TOP 0
#define TA_BASELINE 24
#define TA_UPDATECP 1
#define CLR_INVALID 0xFFFFFFFF
#define GDI_ERROR 0xFFFFFFFFL
#define HGDI_ERROR ((HANDLE)(LONG_PTR)-1)

// Stock objects.
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define SYSTEM_FONT 13
#define DEFAULT_GUI_FONT 17

namespace winsim {

enum class GdiKind { Pen, Brush, Font, Bitmap, Region, Palette };

struct GdiObject {
    explicit GdiObject(GdiKind k) : kind(k) {}
    virtual ~GdiObject() = default;
    const GdiKind kind;
    bool stock = false;  // stock objects are never deleted
};

// The object table: handles of every kind, checked on every use.
WINAPI_EXPORT HGDIOBJ GdiObj_Register(GdiObject* object);  // takes ownership
WINAPI_EXPORT GdiObject* GdiObj_Lookup(HGDIOBJ h);
WINAPI_EXPORT GdiObject* GdiObj_Lookup(HGDIOBJ h, GdiKind kind);
WINAPI_EXPORT size_t GdiObj_LiveCount();
// A stock object's kind is registered by whoever defines its contents.
WINAPI_EXPORT void GdiObj_SetStock(int index, HGDIOBJ h);

struct DcState {
    HGDIOBJ pen = nullptr;
    HGDIOBJ brush = nullptr;
    HGDIOBJ font = nullptr;
    HGDIOBJ bitmap = nullptr;
    HGDIOBJ palette = nullptr;
    POINT currentPos{0, 0};
    COLORREF textColor = 0;
    COLORREF bkColor = 0xFFFFFF;
    int bkMode = OPAQUE;
    int rop2 = R2_COPYPEN;
    int polyFillMode = ALTERNATE;
    int stretchBltMode = 1;
    UINT textAlign = TA_LEFT | TA_TOP;
    int mapMode = MM_TEXT;
    POINT windowOrg{0, 0};
    POINT viewportOrg{0, 0};
    SIZE windowExt{1, 1};    // used in MM_ISOTROPIC and MM_ANISOTROPIC
    SIZE viewportExt{1, 1};
    // The selected clip region (a copy owned by the DC), or none.
    std::shared_ptr<GdiObject> clip;
    // Room for the path under construction and other per-kind state.
    std::shared_ptr<void> path;
    std::shared_ptr<void> extra;
};

// The drawing state of a printer DC (created with the DC, saved and restored
// by SaveDC/RestoreDC).
WINAPI_EXPORT DcState* Dc_State(HDC hdc);

// The device point of a logical one: the window origin moved to the
// viewport origin and, in the scalable mapping modes, the window extent
// scaled to the viewport extent (isotropic scaling is taken as given).
inline void Dc_LogicalToDevice(const DcState* s, long long& x, long long& y) {
    x -= s->windowOrg.x;
    y -= s->windowOrg.y;
    if ((s->mapMode == MM_ANISOTROPIC || s->mapMode == MM_ISOTROPIC) && s->windowExt.cx && s->windowExt.cy) {
        x = x * s->viewportExt.cx / s->windowExt.cx;
        y = y * s->viewportExt.cy / s->windowExt.cy;
    }
    x += s->viewportOrg.x;
    y += s->viewportOrg.y;
}

}  // namespace winsim

extern "C" {
WINAPI_EXPORT HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h);
WINAPI_EXPORT BOOL DeleteObject(HGDIOBJ h);
WINAPI_EXPORT HGDIOBJ GetStockObject(int i);
WINAPI_EXPORT HGDIOBJ GetCurrentObject(HDC hdc, UINT type);
WINAPI_EXPORT COLORREF SetTextColor(HDC hdc, COLORREF color);
WINAPI_EXPORT COLORREF SetBkColor(HDC hdc, COLORREF color);
WINAPI_EXPORT int SetBkMode(HDC hdc, int mode);
WINAPI_EXPORT int SetROP2(HDC hdc, int rop2);
WINAPI_EXPORT int SetPolyFillMode(HDC hdc, int mode);
WINAPI_EXPORT UINT SetTextAlign(HDC hdc, UINT align);
WINAPI_EXPORT int SaveDC(HDC hdc);
// Mapping: MM_TEXT, MM_ISOTROPIC and MM_ANISOTROPIC (other modes are
// refused with ERROR_INVALID_PARAMETER); extents apply in the last two.
WINAPI_EXPORT int SetMapMode(HDC hdc, int mode);
WINAPI_EXPORT int GetMapMode(HDC hdc);
WINAPI_EXPORT BOOL SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT lppt);
WINAPI_EXPORT BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT lppt);
WINAPI_EXPORT BOOL SetWindowExtEx(HDC hdc, int x, int y, LPSIZE lpsz);
WINAPI_EXPORT BOOL SetViewportExtEx(HDC hdc, int x, int y, LPSIZE lpsz);
WINAPI_EXPORT BOOL GetWindowOrgEx(HDC hdc, LPPOINT lppt);
WINAPI_EXPORT BOOL GetViewportOrgEx(HDC hdc, LPPOINT lppt);
WINAPI_EXPORT BOOL GetWindowExtEx(HDC hdc, LPSIZE lpsz);
WINAPI_EXPORT BOOL GetViewportExtEx(HDC hdc, LPSIZE lpsz);
WINAPI_EXPORT BOOL RestoreDC(HDC hdc, int saved);
}

namespace winsim {
// SelectObject of a region selects a copy of it as the clip region; the
// component that defines regions supplies the copy.
typedef int (*RegionSelectFn)(HDC hdc, HGDIOBJ region);
WINAPI_EXPORT void Dc_SetRegionSelector(RegionSelectFn fn);
// Called when a DC is deleted.
void Internal_DropDcState(HDC hdc);
}  // namespace winsim

#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_PAL 5
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_REGION 8
