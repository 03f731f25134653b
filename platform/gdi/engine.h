// The GDI engine's side of a printer graphics driver: loading it, binding its
// hooks and running the life of a printer DC on it in GDI's order.  Stand-in
// controls (failure injection, object counts) are in namespace winsim.
#pragma once

#include <string>
#include <vector>

#include "winddi.h"

namespace winsim {

// The next `count` calls of an engine service ("EngCreateDeviceSurface",
// "EngAssociateSurface", "EngCreatePalette", "EngAllocMem") fail.
WINAPI_EXPORT void Engine_FailNext(const std::string& service, int count = 1);
WINAPI_EXPORT void Engine_ClearFailures();
WINAPI_EXPORT size_t Engine_LiveSurfaces();
WINAPI_EXPORT size_t Engine_LivePalettes();
WINAPI_EXPORT size_t Engine_LiveAllocations();

struct SurfaceInfo {
    SIZEL size{};
    ULONG format = 0;
    FLONG hooks = 0;
    HDEV hdev = nullptr;
    DHSURF dhsurf = nullptr;
    bool associated = false;
};
WINAPI_EXPORT bool Engine_GetSurfaceInfo(HSURF hsurf, SurfaceInfo* info);
// The engine's SURFOBJ of a surface; its dhpdev is the PDEV of the device the
// surface was associated with.
WINAPI_EXPORT SURFOBJ* Engine_SurfaceObject(HSURF hsurf);

class WINAPI_EXPORT GdiDriver {
public:
    GdiDriver() = default;
    GdiDriver(const GdiDriver&) = delete;
    GdiDriver& operator=(const GdiDriver&) = delete;
    ~GdiDriver();

    // Loads the driver by its Windows path and binds its hooks with
    // DrvEnableDriver.  False with the last error on failure.
    bool Load(const std::u16string& winPath, ULONG engineVersion = DDI_DRIVER_VERSION_NT5_01);
    void Unload();
    PFN Hook(ULONG index) const;
    template <typename T>
    T Fn(ULONG index) const {
        return reinterpret_cast<T>(Hook(index));
    }
    bool Loaded() const { return module_ != nullptr; }
    HMODULE Module() const { return module_; }
    ULONG DriverVersion() const { return driverVersion_; }
    const std::vector<DRVFN>& Hooks() const { return hooks_; }

private:
    HMODULE module_ = nullptr;
    ULONG driverVersion_ = 0;
    std::vector<DRVFN> hooks_;
};

// One printer DC as the engine sees it.
class WINAPI_EXPORT GdiDevice {
public:
    explicit GdiDevice(GdiDriver& driver) : driver_(driver) {}
    GdiDevice(const GdiDevice&) = delete;
    GdiDevice& operator=(const GdiDevice&) = delete;
    ~GdiDevice();

    // DrvEnablePDEV, DrvCompletePDEV, DrvEnableSurface.
    bool Enable(const DEVMODEW* devmode, const std::u16string& deviceName, HANDLE hPrinter);
    // ResetDC: a new PDEV from the DEVMODE, DrvResetPDEV(old, new), the old
    // surface and PDEV disabled, the new surface enabled.
    bool Reset(const DEVMODEW* devmode);
    // DrvDisableSurface, DrvDisablePDEV.
    void Disable();

    bool Enabled() const { return dhpdev_ != nullptr; }
    DHPDEV Pdev() const { return dhpdev_; }
    HDEV Hdev() const { return hdev_; }
    HSURF Surface() const { return hsurf_; }
    SURFOBJ* SurfaceObject() const;
    const GDIINFO& GdiInfo() const { return gdiInfo_; }
    const DEVINFO& DevInfo() const { return devInfo_; }
    GdiDriver& Driver() const { return driver_; }

private:
    bool EnablePdev(const DEVMODEW* devmode, DHPDEV* pdev, HDEV* hdev, GDIINFO* gi, DEVINFO* di);
    void DisablePdev(DHPDEV pdev, HDEV hdev, HSURF hsurf);

    GdiDriver& driver_;
    std::u16string deviceName_;
    HANDLE hPrinter_ = nullptr;
    DHPDEV dhpdev_ = nullptr;
    HDEV hdev_ = nullptr;
    HSURF hsurf_ = nullptr;
    GDIINFO gdiInfo_{};
    DEVINFO devInfo_{};
};

}  // namespace winsim

// ---- In detail ----
// `gdi/` engine and DCs — `winddi.h` (the DDI types and constants), `engine` (engine services with
// injectable failures and live-object counts; `GdiDriver` loads a graphics driver by its Windows
// name and binds its hooks, `GdiDevice` runs a DC's life in GDI's order: enable, complete, surface,
// reset, disable), `dc` (printer DCs: `CreateDCW`, `StartDocW`, `StartPage`, `EndPage`, `EndDoc`,
// `AbortDoc`, `ResetDCW`, `ExtEscape`, `GetDeviceCaps`, `DeleteDC`, with the spooler's job calls; a
// DEVMODE whose `dmSize` ends inside its header is refused and the UI driver's `DrvDocumentEvent`
// at the standard points) and `dcstate` (the GDI object table and each DC's drawing state,
// `SelectObject`, `SaveDC`/`RestoreDC`).
