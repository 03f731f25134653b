/*
 * Runs the engine's service side for a loaded printer graphics driver. Process-wide tables of
 * device surfaces, palettes, allocations and device records share one recursive mutex, and a
 * per-service counter makes the next calls of a named service fail. GdiDriver loads the driver
 * module, calls its DrvEnableDriver and keeps the returned hook table for lookup by index.
 * GdiDevice drives a DC's life through those hooks: EnablePdev registers a Device whose address
 * serves as the HDEV, then calls DrvEnablePDEV and DrvCompletePDEV; Enable then asks for the
 * surface, and Reset builds the new PDEV before tearing down the old one. The exported Eng*
 * services are what the driver calls back during these steps.
 */
#include "engine.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "../kernel/kernel.h"
#include "surfobj.h"

namespace winsim {
namespace {

// The engine's record of one device surface: the SURFOBJ handed to the driver, plus the creation
// and association data that Engine_GetSurfaceInfo copies out.
struct Surface {
    SURFOBJ so{};
    SurfaceInfo info;
};

// Its address is the HDEV given to the driver; dhpdev stays null until DrvEnablePDEV has returned.
struct Device {
    DHPDEV dhpdev = nullptr;
};

// Guards every table below; recursive, so a thread already holding it can lock it again without
// deadlock.
std::recursive_mutex g_mutex;
std::map<HSURF, std::unique_ptr<Surface>> g_surfaces;
std::set<HPALETTE> g_palettes;
std::map<void*, size_t> g_allocations;
std::map<std::string, int> g_failures;
std::set<Device*> g_devices;
// One counter, starting at 0x10000 and stepping by 4, numbers both surface and palette handles, so
// the two kinds do not share values.
ULONG_PTR g_next = 0x10000;
// iUniq stamped on each new surface, counting from 1.
ULONG g_uniq = 1;

// Consumes one armed failure. With a count of 2 set by Engine_FailNext, the first two calls return
// true and the count reaches 0, after which calls succeed again. Callers hold g_mutex.
bool ShouldFail(const char* service) {
    auto it = g_failures.find(service);
    if (it == g_failures.end() || it->second <= 0) return false;
    --it->second;
    return true;
}

// The HDEV is checked against the registered devices before it is read through, so an unknown HDEV
// gives null rather than a dereference.
DHPDEV PdevOf(HDEV hdev) {
    Device* d = reinterpret_cast<Device*>(hdev);
    return g_devices.count(d) ? d->dhpdev : nullptr;
}

}  // namespace

// Replaces any remaining count for the service rather than adding to it.
void Engine_FailNext(const std::string& service, int count) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_failures[service] = count;
}
void Engine_ClearFailures() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_failures.clear();
}
size_t Engine_LiveSurfaces() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return g_surfaces.size();
}
size_t Engine_LivePalettes() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return g_palettes.size();
}
size_t Engine_LiveAllocations() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return g_allocations.size();
}
// info may be null, to test only whether the handle is live.
bool Engine_GetSurfaceInfo(HSURF hsurf, SurfaceInfo* info) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    auto it = g_surfaces.find(hsurf);
    if (it == g_surfaces.end()) return false;
    if (info) *info = it->second->info;
    return true;
}
// The pointer is into the heap-held Surface, so it stays valid while other surfaces come and go,
// until this handle is deleted.
SURFOBJ* Engine_SurfaceObject(HSURF hsurf) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    auto it = g_surfaces.find(hsurf);
    return it == g_surfaces.end() ? nullptr : &it->second->so;
}

// ---- GdiDriver ----

GdiDriver::~GdiDriver() { Unload(); }

// Any driver already loaded is unloaded first. When DrvEnableDriver fails, its last error is saved
// across FreeLibrary, so the caller sees the driver's code.
bool GdiDriver::Load(const std::u16string& winPath, ULONG engineVersion) {
    Unload();
    HMODULE m = LoadLibraryW(winPath.c_str());
    if (!m) return false;
    auto enable = reinterpret_cast<PFN_DrvEnableDriver>(GetProcAddress(m, "DrvEnableDriver"));
    if (!enable) {
        FreeLibrary(m);
        SetLastError(ERROR_PROC_NOT_FOUND);
        return false;
    }
    DRVENABLEDATA ded{};
    if (!enable(engineVersion, sizeof ded, &ded)) {
        DWORD e = GetLastError();
        FreeLibrary(m);
        SetLastError(e);
        return false;
    }
    module_ = m;
    driverVersion_ = ded.iDriverVersion;
    // Copies ded.c entries; a null table yields no hooks, whatever ded.c says.
    hooks_.assign(ded.pdrvfn, ded.pdrvfn + (ded.pdrvfn ? ded.c : 0));
    return true;
}

void GdiDriver::Unload() {
    if (!module_) return;
    // DrvDisableDriver is called only if exported, and before the module is freed.
    if (auto disable = reinterpret_cast<PFN_DrvDisableDriver>(GetProcAddress(module_, "DrvDisableDriver"))) disable();
    FreeLibrary(module_);
    module_ = nullptr;
    hooks_.clear();
    driverVersion_ = 0;
}

// A linear search in which the first matching index wins; null means the driver did not supply the
// hook.
PFN GdiDriver::Hook(ULONG index) const {
    for (const DRVFN& f : hooks_)
        if (f.iFunc == index) return f.pfn;
    return nullptr;
}

// ---- GdiDevice ----

GdiDevice::~GdiDevice() { Disable(); }

SURFOBJ* GdiDevice::SurfaceObject() const { return hsurf_ ? Engine_SurfaceObject(hsurf_) : nullptr; }

// Fails with ERROR_PROC_NOT_FOUND unless both DrvEnablePDEV and DrvCompletePDEV exist. On success
// it returns the driver's PDEV and the new HDEV.
bool GdiDevice::EnablePdev(const DEVMODEW* devmode, DHPDEV* pdev, HDEV* hdev, GDIINFO* gi, DEVINFO* di) {
    auto enable = driver_.Fn<PFN_DrvEnablePDEV>(INDEX_DrvEnablePDEV);
    auto complete = driver_.Fn<PFN_DrvCompletePDEV>(INDEX_DrvCompletePDEV);
    if (!enable || !complete) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return false;
    }
    // GDI hands the driver its own copy of the DEVMODE.
    std::vector<BYTE> dm;
    if (devmode) {
        // The copy spans dmSize + dmDriverExtra bytes, so the driver-private tail comes too; for
        // example, 220 + 100 copies 320 bytes.
        size_t size = static_cast<size_t>(devmode->dmSize) + devmode->dmDriverExtra;
        dm.assign(reinterpret_cast<const BYTE*>(devmode), reinterpret_cast<const BYTE*>(devmode) + size);
    }
    // Registered before DrvEnablePDEV so PdevOf knows the HDEV, though it returns null until
    // dhpdev is recorded below.
    auto* dev = new Device;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        g_devices.insert(dev);
    }
    // Room for six pattern surfaces; they are requested but not kept after the call.
    HSURF patterns[6] = {};
    // A local copy, because the driver receives a non-const pointer to the name.
    std::u16string name = deviceName_;
    *gi = GDIINFO{};
    *di = DEVINFO{};
    DHPDEV p = enable(dm.empty() ? nullptr : reinterpret_cast<DEVMODEW*>(dm.data()), nullptr, 6, patterns,
                      sizeof(GDIINFO), reinterpret_cast<ULONG*>(gi), sizeof(DEVINFO), di,
                      reinterpret_cast<HDEV>(dev), name.data(), hPrinter_);
    // On failure the device record is removed and freed, and the driver's last error is left as it
    // set it.
    if (!p) {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        g_devices.erase(dev);
        delete dev;
        return false;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        dev->dhpdev = p;
    }
    // Completion comes only after dhpdev is recorded, so engine services called from here on see
    // the PDEV.
    complete(p, reinterpret_cast<HDEV>(dev));
    *pdev = p;
    *hdev = reinterpret_cast<HDEV>(dev);
    return true;
}

// Order: DrvDisableSurface (only if a surface existed; it is given the PDEV), then DrvDisablePDEV,
// then the device record. Erasing before delete keeps a second call with the same HDEV from
// freeing it twice.
void GdiDevice::DisablePdev(DHPDEV pdev, HDEV hdev, HSURF hsurf) {
    if (hsurf)
        if (auto f = driver_.Fn<PFN_DrvDisableSurface>(INDEX_DrvDisableSurface)) f(pdev);
    if (auto f = driver_.Fn<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV)) f(pdev);
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Device* d = reinterpret_cast<Device*>(hdev);
    if (g_devices.erase(d)) delete d;
}

// The name and printer handle are kept so that Reset can re-enable. If no surface comes back, the
// PDEV is torn down and both handles are cleared, leaving Enabled() false.
bool GdiDevice::Enable(const DEVMODEW* devmode, const std::u16string& deviceName, HANDLE hPrinter) {
    Disable();
    deviceName_ = deviceName;
    hPrinter_ = hPrinter;
    if (!EnablePdev(devmode, &dhpdev_, &hdev_, &gdiInfo_, &devInfo_)) return false;
    auto enableSurface = driver_.Fn<PFN_DrvEnableSurface>(INDEX_DrvEnableSurface);
    hsurf_ = enableSurface ? enableSurface(dhpdev_) : nullptr;
    if (!hsurf_) {
        DisablePdev(dhpdev_, hdev_, nullptr);
        dhpdev_ = nullptr;
        hdev_ = nullptr;
        return false;
    }
    return true;
}

// With no live PDEV this is a plain Enable, using the remembered name and printer. Otherwise the
// new PDEV is built while the old one lives, so DrvResetPDEV can carry state across. If that
// fails, only the new PDEV is dropped and the DC keeps its old one. A missing DrvResetPDEV hook
// counts as success.
bool GdiDevice::Reset(const DEVMODEW* devmode) {
    if (!dhpdev_) return Enable(devmode, deviceName_, hPrinter_);
    DHPDEV newPdev = nullptr;
    HDEV newHdev = nullptr;
    GDIINFO gi;
    DEVINFO di;
    if (!EnablePdev(devmode, &newPdev, &newHdev, &gi, &di)) return false;
    auto reset = driver_.Fn<PFN_DrvResetPDEV>(INDEX_DrvResetPDEV);
    if (reset && !reset(dhpdev_, newPdev)) {
        DisablePdev(newPdev, newHdev, nullptr);
        return false;
    }
    DisablePdev(dhpdev_, hdev_, hsurf_);
    dhpdev_ = newPdev;
    hdev_ = newHdev;
    gdiInfo_ = gi;
    devInfo_ = di;
    auto enableSurface = driver_.Fn<PFN_DrvEnableSurface>(INDEX_DrvEnableSurface);
    hsurf_ = enableSurface ? enableSurface(dhpdev_) : nullptr;
    // If the new surface fails, the new PDEV stays enabled with a null surface and false is
    // returned.
    return hsurf_ != nullptr;
}

void GdiDevice::Disable() {
    if (!dhpdev_) return;
    DisablePdev(dhpdev_, hdev_, hsurf_);
    dhpdev_ = nullptr;
    hdev_ = nullptr;
    hsurf_ = nullptr;
}

}  // namespace winsim

using namespace winsim;

extern "C" {

// Rejects a non-positive size or a format outside BMF_1BPP..BMF_PNG. The surface is tied to no
// device until EngAssociateSurface.
HSURF EngCreateDeviceSurface(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (ShouldFail("EngCreateDeviceSurface") || sizl.cx <= 0 || sizl.cy <= 0 || iFormatCompat < BMF_1BPP ||
        iFormatCompat > BMF_PNG) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto s = std::make_unique<Surface>();
    HSURF h = reinterpret_cast<HSURF>(g_next);
    g_next += 4;
    s->so.dhsurf = dhsurf;
    s->so.hsurf = h;
    s->so.sizlBitmap = sizl;
    s->so.iBitmapFormat = iFormatCompat;
    s->so.iType = STYPE_DEVICE;
    s->so.iUniq = g_uniq++;
    s->info.size = sizl;
    s->info.format = iFormatCompat;
    s->info.dhsurf = dhsurf;
    g_surfaces[h] = std::move(s);
    return h;
}

BOOL EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    auto it = g_surfaces.find(hsurf);
    // Fails for an unknown surface, an unknown HDEV, or one whose PDEV is not yet recorded, such
    // as a call made from inside DrvEnablePDEV.
    if (ShouldFail("EngAssociateSurface") || it == g_surfaces.end() || !PdevOf(hdev)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    it->second->so.hdev = hdev;
    it->second->so.dhpdev = PdevOf(hdev);
    it->second->info.hdev = hdev;
    it->second->info.hooks = flHooks;
    it->second->info.associated = true;
    return TRUE;
}

BOOL EngDeleteSurface(HSURF hsurf) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // A handle not in the surface table is passed to Internal_DeleteBitmap, so one call deletes
    // either kind of surface.
    if (!g_surfaces.erase(hsurf) && !Internal_DeleteBitmap(hsurf)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

// Only the handle is recorded; mode, colours and flags are not stored. An indexed palette needs a
// nonzero count and a colour array.
HPALETTE EngCreatePalette(ULONG iMode, ULONG cColors, ULONG* pulColors, FLONG, FLONG, FLONG) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (ShouldFail("EngCreatePalette") || (iMode == PAL_INDEXED && (!cColors || !pulColors))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HPALETTE h = reinterpret_cast<HPALETTE>(g_next);
    g_next += 4;
    g_palettes.insert(h);
    return h;
}

BOOL EngDeletePalette(HPALETTE hpal) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (!g_palettes.erase(hpal)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

PVOID EngAllocMem(ULONG flags, ULONG size, ULONG) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (ShouldFail("EngAllocMem")) return nullptr;
    // A zero-byte request still allocates one byte so a distinct non-null pointer comes back; the
    // size recorded is 0.
    void* p = (flags & FL_ZERO_MEMORY) ? std::calloc(1, size ? size : 1) : std::malloc(size ? size : 1);
    if (p) g_allocations[p] = size;
    return p;
}

void EngFreeMem(PVOID p) {
    // Null returns before the lock is taken.
    if (!p) return;
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_allocations.erase(p);
    std::free(p);
}

}  // extern "C"
