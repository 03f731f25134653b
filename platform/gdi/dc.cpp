#include "dc.h"

#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "../base/text.h"
#include "../kernel/kernel.h"
#include "../spooler/spooler.h"
#include "bitmaps.h"
#include "dcstate.h"
#include "engine.h"
#include "raster.h"
#include "../windows/user.h"

namespace winsim {
namespace {

// One loaded graphics driver per file, shared by the DCs that use it, as GDI
// keeps a driver loaded while any of its DCs lives.
struct LoadedDriver {
    GdiDriver driver;
    int users = 0;
};

struct Dc {
    std::shared_ptr<LoadedDriver> drv;
    std::unique_ptr<GdiDevice> device;
    HANDLE printer = nullptr;
    std::u16string deviceName;
    HMODULE ui = nullptr;
    PFN_DrvDocumentEvent documentEvent = nullptr;
    bool inDoc = false;
    bool inPage = false;
    DWORD jobId = 0;
    std::u16string docName;
};

std::recursive_mutex g_mutex;
std::map<std::u16string, std::shared_ptr<LoadedDriver>> g_drivers;  // by upper-case path
std::map<HDC, std::unique_ptr<Dc>> g_dcs;
ULONG_PTR g_nextDc = 0x30000;

Dc* Find(HDC hdc) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    auto it = g_dcs.find(hdc);
    if (it == g_dcs.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return it->second.get();
}

std::mutex g_escapeMutex;
bool g_recordEscapes = false;
std::vector<EscapeCall> g_escapes;

SURFOBJ* Surface(Dc* dc) { return dc->device ? dc->device->SurfaceObject() : nullptr; }

int Event(Dc* dc, HDC hdc, int event, ULONG cbIn = 0, PVOID in = nullptr) {
    if (!dc->documentEvent) return DOCUMENTEVENT_UNSUPPORTED;
    return dc->documentEvent(dc->printer, hdc, event, cbIn, in, 0, nullptr);
}

std::vector<BYTE> DriverInfo(HANDLE printer) {
    DWORD needed = 0;
    GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
    std::vector<BYTE> buf(needed);
    if (!needed || !GetPrinterDriverW(printer, nullptr, 2, buf.data(), needed, &needed)) buf.clear();
    return buf;
}

std::vector<BYTE> DefaultDevmode(HANDLE printer) {
    DWORD needed = 0;
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    std::vector<BYTE> buf(needed);
    std::vector<BYTE> dm;
    if (needed && GetPrinterW(printer, 2, buf.data(), needed, &needed)) {
        auto* pi = reinterpret_cast<PRINTER_INFO_2W*>(buf.data());
        if (pi->pDevMode) {
            const BYTE* p = reinterpret_cast<const BYTE*>(pi->pDevMode);
            dm.assign(p, p + pi->pDevMode->dmSize + pi->pDevMode->dmDriverExtra);
        }
    }
    return dm;
}

// GDI reads a DEVMODE's header through dmFields before it looks at any
// other member: a dmSize that ends earlier is refused.
bool DevmodeHeaderFits(const DEVMODEW* pdm) {
    return pdm->dmSize >= offsetof(DEVMODEW, dmFields) + sizeof pdm->dmFields;
}

void ReleaseDriver(Dc* dc) {
    if (!dc->drv) return;
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (--dc->drv->users == 0) {
        for (auto it = g_drivers.begin(); it != g_drivers.end(); ++it) {
            if (it->second == dc->drv) {
                g_drivers.erase(it);
                break;
            }
        }
    }
    dc->drv.reset();
}

void Destroy(Dc* dc) {
    dc->device.reset();
    ReleaseDriver(dc);
    if (dc->ui) FreeLibrary(dc->ui);
    if (dc->printer) ClosePrinter(dc->printer);
}

}  // namespace

GdiDevice* Dc_Device(HDC hdc) {
    Dc* dc = Find(hdc);
    return dc ? dc->device.get() : nullptr;
}

SURFOBJ* Dc_Surface(HDC hdc) {
    Dc* dc = Find(hdc);
    return dc ? Surface(dc) : nullptr;
}

void Dc_RecordEscapes(bool on) {
    std::lock_guard<std::mutex> lock(g_escapeMutex);
    g_recordEscapes = on;
    if (on) g_escapes.clear();
}

std::vector<EscapeCall> Dc_Escapes() {
    std::lock_guard<std::mutex> lock(g_escapeMutex);
    return g_escapes;
}

}  // namespace winsim

using namespace winsim;

extern "C" {

HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR, const DEVMODEW* pdm) {
    if (!device || !*device || (driver && *driver && !EqualsNoCase(driver, u"WINSPOOL"))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (pdm && !DevmodeHeaderFits(pdm)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto dc = std::make_unique<Dc>();
    std::u16string name = device;
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
    if (!OpenPrinterW(name.data(), &dc->printer, &defaults)) return nullptr;
    std::vector<BYTE> info = DriverInfo(dc->printer);
    if (info.empty()) {
        DWORD e = GetLastError();
        Destroy(dc.get());
        SetLastError(e);
        return nullptr;
    }
    auto* di = reinterpret_cast<DRIVER_INFO_2W*>(info.data());
    dc->deviceName = name;
    HDC hdc = reinterpret_cast<HDC>(g_nextDc);
    g_nextDc += 4;
    if (di->pConfigFile && *di->pConfigFile) {
        dc->ui = LoadLibraryW(di->pConfigFile);
        if (dc->ui) dc->documentEvent = reinterpret_cast<PFN_DrvDocumentEvent>(GetProcAddress(dc->ui, "DrvDocumentEvent"));
    }
    std::vector<BYTE> dm;
    if (pdm) {
        const BYTE* p = reinterpret_cast<const BYTE*>(pdm);
        dm.assign(p, p + pdm->dmSize + pdm->dmDriverExtra);
    } else {
        dm = DefaultDevmode(dc->printer);
    }
    const DEVMODEW* use = dm.empty() ? nullptr : reinterpret_cast<const DEVMODEW*>(dm.data());
    if (Event(dc.get(), hdc, DOCUMENTEVENT_CREATEDCPRE, sizeof(PVOID), &use) == DOCUMENTEVENT_FAILURE) {
        Destroy(dc.get());
        SetLastError(ERROR_CANCELLED);
        return nullptr;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        std::u16string key = ToUpper(di->pDriverPath);
        auto& slot = g_drivers[key];
        if (!slot) {
            slot = std::make_shared<LoadedDriver>();
            if (!slot->driver.Load(di->pDriverPath)) {
                DWORD e = GetLastError();
                g_drivers.erase(key);
                Destroy(dc.get());
                SetLastError(e);
                return nullptr;
            }
        }
        ++slot->users;
        dc->drv = slot;
    }
    dc->device = std::make_unique<GdiDevice>(dc->drv->driver);
    if (!dc->device->Enable(use, name, dc->printer)) {
        DWORD e = GetLastError();
        Destroy(dc.get());
        SetLastError(e ? e : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Event(dc.get(), hdc, DOCUMENTEVENT_CREATEDCPOST, sizeof(PVOID), &use);
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_dcs[hdc] = std::move(dc);
    return hdc;
}

int AbortDoc(HDC hdc) {
    Dc* dc = Find(hdc);
    if (!dc) return SP_ERROR;
    if (!dc->inDoc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return SP_ERROR;
    }
    Event(dc, hdc, DOCUMENTEVENT_ABORTDOC);
    if (auto f = dc->drv->driver.Fn<PFN_DrvEndDoc>(INDEX_DrvEndDoc)) f(Surface(dc), ED_ABORTDOC);
    AbortPrinter(dc->printer);
    dc->inDoc = false;
    dc->inPage = false;
    return 1;
}

BOOL DeleteDC(HDC hdc) {
    if (Internal_DeleteMemoryDc(hdc)) return TRUE;
    Dc* dc = Find(hdc);
    if (!dc) return FALSE;
    if (dc->inDoc) AbortDoc(hdc);
    Event(dc, hdc, DOCUMENTEVENT_DELETEDC);
    Destroy(dc);
    Internal_DropDcState(hdc);
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_dcs.erase(hdc);
    return TRUE;
}

HDC ResetDCW(HDC hdc, const DEVMODEW* pdm) {
    Dc* dc = Find(hdc);
    if (!dc) return nullptr;
    if (dc->inPage) {
        // Windows refuses a reset inside a page.
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (pdm && !DevmodeHeaderFits(pdm)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::vector<BYTE> dm;
    if (pdm) {
        const BYTE* p = reinterpret_cast<const BYTE*>(pdm);
        dm.assign(p, p + pdm->dmSize + pdm->dmDriverExtra);
    }
    const DEVMODEW* use = dm.empty() ? nullptr : reinterpret_cast<const DEVMODEW*>(dm.data());
    Event(dc, hdc, DOCUMENTEVENT_RESETDCPRE, sizeof(PVOID), &use);
    if (!dc->device->Reset(use)) return nullptr;
    if (dc->inDoc) {
        // The open job carries on in the new PDEV.
        std::u16string doc = dc->docName;
        if (auto f = dc->drv->driver.Fn<PFN_DrvStartDoc>(INDEX_DrvStartDoc)) f(Surface(dc), doc.data(), dc->jobId);
    }
    Event(dc, hdc, DOCUMENTEVENT_RESETDCPOST, sizeof(PVOID), &use);
    return hdc;
}

int StartDocW(HDC hdc, const DOCINFOW* di) {
    Dc* dc = Find(hdc);
    if (!dc) return SP_ERROR;
    if (dc->inDoc || !di) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return SP_ERROR;
    }
    std::u16string doc = di->lpszDocName ? di->lpszDocName : u"";
    if (Event(dc, hdc, DOCUMENTEVENT_STARTDOCPRE, sizeof(PVOID), &di) == DOCUMENTEVENT_FAILURE) {
        SetLastError(ERROR_CANCELLED);
        return SP_ERROR;
    }
    std::u16string type = u"RAW";
    DOC_INFO_1W info{doc.data(), di->lpszOutput ? const_cast<LPWSTR>(di->lpszOutput) : nullptr, type.data()};
    DWORD job = StartDocPrinterW(dc->printer, 1, reinterpret_cast<LPBYTE>(&info));
    if (!job) return SP_ERROR;
    auto f = dc->drv->driver.Fn<PFN_DrvStartDoc>(INDEX_DrvStartDoc);
    if (f && !f(Surface(dc), doc.data(), job)) {
        AbortPrinter(dc->printer);
        SetLastError(ERROR_PRINT_CANCELLED);
        return SP_ERROR;
    }
    dc->inDoc = true;
    dc->jobId = job;
    dc->docName = doc;
    Event(dc, hdc, DOCUMENTEVENT_STARTDOCPOST, sizeof(DWORD), &job);
    return static_cast<int>(job);
}

int StartPage(HDC hdc) {
    Dc* dc = Find(hdc);
    if (!dc) return SP_ERROR;
    if (!dc->inDoc || dc->inPage) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return SP_ERROR;
    }
    Event(dc, hdc, DOCUMENTEVENT_STARTPAGE);
    StartPagePrinter(dc->printer);
    auto f = dc->drv->driver.Fn<PFN_DrvStartPage>(INDEX_DrvStartPage);
    if (f && !f(Surface(dc))) return SP_ERROR;
    dc->inPage = true;
    return 1;
}

int EndPage(HDC hdc) {
    Dc* dc = Find(hdc);
    if (!dc) return SP_ERROR;
    if (!dc->inPage) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return SP_ERROR;
    }
    Event(dc, hdc, DOCUMENTEVENT_ENDPAGE);
    dc->inPage = false;
    auto f = dc->drv->driver.Fn<PFN_DrvSendPage>(INDEX_DrvSendPage);
    BOOL ok = f ? f(Surface(dc)) : TRUE;
    EndPagePrinter(dc->printer);
    return ok ? 1 : SP_ERROR;
}

int EndDoc(HDC hdc) {
    Dc* dc = Find(hdc);
    if (!dc) return SP_ERROR;
    if (!dc->inDoc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return SP_ERROR;
    }
    if (dc->inPage) EndPage(hdc);
    Event(dc, hdc, DOCUMENTEVENT_ENDDOCPRE);
    auto f = dc->drv->driver.Fn<PFN_DrvEndDoc>(INDEX_DrvEndDoc);
    BOOL ok = f ? f(Surface(dc), 0) : TRUE;
    // A job the driver could not finish is aborted, never printed, and
    // EndDoc fails with the driver's error.  A job the spooler could not
    // finish (cancelled meanwhile) is a failed EndDoc, with the spooler's.
    const DWORD driverError = GetLastError();
    const BOOL spooled = ok ? EndDocPrinter(dc->printer) : AbortPrinter(dc->printer);
    const DWORD spoolError = GetLastError();
    dc->inDoc = false;
    Event(dc, hdc, DOCUMENTEVENT_ENDDOCPOST);
    if (!ok) SetLastError(driverError);
    else if (!spooled) SetLastError(spoolError);
    return ok && spooled ? 1 : SP_ERROR;
}

int ExtEscape(HDC hdc, int iEscape, int cjIn, LPCSTR in, int cjOut, LPSTR out) {
    Dc* dc = Find(hdc);
    if (!dc) return SP_ERROR;
    if (cjIn < 0 || cjOut < 0 || (cjIn && !in) || (cjOut && !out)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return SP_ERROR;
    }
    auto f = dc->drv->driver.Fn<PFN_DrvEscape>(INDEX_DrvEscape);
    int result = 0;
    // The driver may answer in the input buffer, as printer drivers do.
    if (f)
        result = static_cast<int>(f(Surface(dc), static_cast<ULONG>(iEscape), static_cast<ULONG>(cjIn),
                                    const_cast<char*>(in), static_cast<ULONG>(cjOut), out));
    {
        std::lock_guard<std::mutex> lock(g_escapeMutex);
        if (g_recordEscapes) {
            EscapeCall call{hdc, iEscape, std::vector<BYTE>(in, in + cjIn), cjOut, result};
            g_escapes.push_back(std::move(call));
        }
    }
    return result;
}

int GetDeviceCaps(HDC hdc, int index) {
    // A memory DC answers for the DC it was made for; made for none, for the screen.
    for (int depth = 0; depth < 16 && Dc_IsMemory(hdc); ++depth) {
        HDC owner = Dc_MemoryOwner(hdc);
        if (!owner) {
            HDC screen = GetDC(nullptr);
            const int value = Display_DeviceCaps(screen, index);
            ReleaseDC(nullptr, screen);
            return value;
        }
        hdc = owner;
    }
    if (int display = Display_DeviceCaps(hdc, index)) return display;
    Dc* dc = Find(hdc);
    if (!dc || !dc->device) return 0;
    const GDIINFO& g = dc->device->GdiInfo();
    switch (index) {
        case DRIVERVERSION: return static_cast<int>(g.ulVersion);
        case TECHNOLOGY: return DT_RASPRINTER;
        case HORZSIZE: return static_cast<int>(g.ulHorzSize);
        case VERTSIZE: return static_cast<int>(g.ulVertSize);
        case HORZRES: return static_cast<int>(g.ulHorzRes);
        case VERTRES: return static_cast<int>(g.ulVertRes);
        case BITSPIXEL: return static_cast<int>(g.cBitsPixel);
        case PLANES: return static_cast<int>(g.cPlanes);
        case NUMCOLORS: return static_cast<int>(g.ulNumColors);
        case TEXTCAPS: return static_cast<int>(g.flTextCaps);
        case RASTERCAPS: return static_cast<int>(g.flRaster);
        case ASPECTX: return static_cast<int>(g.ulAspectX);
        case ASPECTY: return static_cast<int>(g.ulAspectY);
        case ASPECTXY: return static_cast<int>(g.ulAspectXY);
        case LOGPIXELSX: return static_cast<int>(g.ulLogPixelsX);
        case LOGPIXELSY: return static_cast<int>(g.ulLogPixelsY);
        case PHYSICALWIDTH: return g.szlPhysSize.cx;
        case PHYSICALHEIGHT: return g.szlPhysSize.cy;
        case PHYSICALOFFSETX: return g.ptlPhysOffset.x;
        case PHYSICALOFFSETY: return g.ptlPhysOffset.y;
        case SHADEBLENDCAPS: return static_cast<int>(g.flShadeBlend);
        default: return 0;
    }
}

}  // extern "C"
