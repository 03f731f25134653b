#include "Install/engine/DriverStore.h"

#include <vector>

#include "Install/common/BuildVariant.h"
#include "Install/engine/DeviceMarks.h"
#include "Install/engine/InstallFailure.h"
#include "Install/engine/InstallFiles.h"
#include "Install/engine/InstallRecord.h"
#include "Install/common/SetupConfig.h"
#include "Install/common/Trace.h"

namespace {

constexpr size_t kStepCap = 260;        // folders and paths of the staging steps
constexpr size_t kStoreStepCap = 512;   // folders and paths of InstallDriverFromStore

std::vector<ConfigEntry> PackageInfs() {
    std::vector<ConfigEntry> list;
    GetConfigPathList(u"/SERTUP_INFO/INF/Infinpackage", "", list);
    return list;
}

// The INF path of an entry in the install folder; "" when the text is refused
// or the path does not fit.
std::u16string InfPath(const std::u16string& folder, const WCHAR* entry, size_t cap) {
    std::u16string path;
    return JoinConfigPath(folder, entry, path, cap) ? path : std::u16string();
}

// The library and the install folder of a step; FreeLibrary at the end.
struct BoundLibrary {
    HMODULE module = nullptr;
    std::u16string folder;
    BoundLibrary(const std::u16string& programFiles, size_t cap) {
        if (!BuildInstallFolder(programFiles, false, folder) || folder.size() >= cap) return;
        module = LoadDriverStoreLibrary(programFiles, cap);
    }
    ~BoundLibrary() {
        if (module) FreeLibrary(module);
    }
    template <typename Fn>
    bool Resolve(Fn& out, const char* name) {
        out = reinterpret_cast<Fn>(GetProcAddress(module, name));
        return out != nullptr;
    }
};

}  // namespace

HMODULE LoadDriverStoreLibrary(const std::u16string& programFiles, size_t cap) {
    WCHAR name[1024] = {};
    if (!GetConfigTextByAttr(u"/SERTUP_INFO/DLL_NORMAL/source_dll", u"DIFX", name, 1024)) return nullptr;
    std::u16string folder, path;
    if (!BuildInstallFolder(programFiles, false, folder) || !JoinConfigPath(folder, ReplaceSystemBit(name), path, cap))
        return nullptr;
    return LoadLibraryW(path.c_str());
}

void PreinstallPrinterPackages(DriverInstallPage& page) {
    const std::vector<ConfigEntry> infs = PackageInfs();
    BoundLibrary library(page.programFiles, kStepCap);
    if (!library.module || !library.Resolve(page.entryPoints.m_pfnPreinstallPrinterByDifx, "DriverPackagePreinstallW"))
        return;
    for (const ConfigEntry& entry : infs) {
        const std::u16string path = InfPath(library.folder, entry.szText, kStepCap);
        if (path.empty()) continue;
        Trace(u" printer inf..", path);
        const DWORD staged = page.entryPoints.m_pfnPreinstallPrinterByDifx(path.c_str(), DRIVER_PACKAGE_FORCE);
        if (staged != ERROR_SUCCESS) InstallFailure_Note(u"driver package " + path, staged);
    }
}

void InstallUsbDriverPackages(DriverInstallPage& page) {
    const std::vector<ConfigEntry> infs = PackageInfs();
    BoundLibrary library(page.programFiles, kStepCap);
    if (!library.module || !library.Resolve(page.entryPoints.m_pfnPreinstallPrinterByDifx, "DriverPackagePreinstallW") ||
        !library.Resolve(page.entryPoints.m_pfnInstallPrinterByDifx, "DriverPackageInstallW"))
        return;
    WCHAR driverName[1024] = {};
    GetConfigTextByAttr(u"/SERTUP_INFO/PriName/PriModel", page.model.c_str(), driverName, 1024);
    for (const ConfigEntry& entry : infs) {
        const std::u16string path = InfPath(library.folder, entry.szText, kStepCap);
        if (path.empty()) continue;
        Trace(u"printer inf..", path);
        const DWORD staged = page.entryPoints.m_pfnPreinstallPrinterByDifx(path.c_str(), DRIVER_PACKAGE_FORCE);
        Sleep(300);
        BOOL reboot = FALSE;
        // The queue Plug and Play makes for the plugged-in printer, while
        // the package is installed on it, is the install's.
        InstallRecord_DeviceCallBegins(driverName, page.usbPort);
        const DWORD result =
            page.entryPoints.m_pfnInstallPrinterByDifx(path.c_str(), DRIVER_PACKAGE_FORCE, nullptr, &reboot);
        if (!InstallRecord_DeviceCallEnded())
            InstallFailure_Note(u"install record: made package " + path, GetLastError());
        RecordMade(u"package " + path);
        Trace(u"正在执行 m_pfnInstallPrinterByDifx ====  INF:", path);
        // A package that could not be staged or installed (a full disk) is
        // the install's failure; no device of it plugged in is not.
        if (staged != ERROR_SUCCESS) InstallFailure_Note(u"driver package " + path, staged);
        else if (result != ERROR_SUCCESS && result != static_cast<DWORD>(ERROR_NO_SUCH_DEVINST))
            InstallFailure_Note(u"driver package " + path, result);
        Sleep(300);
        if (result == static_cast<DWORD>(ERROR_NO_SUCH_DEVINST)) {
            WCHAR flag[1024] = {};
            GetConfigTextByAttr(u"/SERTUP_INFO/DEVICEFLAG/Flag", page.model.c_str(), flag, 1024);
            MarkDevicesForReinstall(flag);
        }
    }
}

void InstallDriverFromStore(DriverInstallPage& page, const WCHAR* driverName) {
    const std::vector<ConfigEntry> infs = PackageInfs();
    WCHAR programFiles[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, programFiles);
    BoundLibrary library(programFiles, kStoreStepCap);
    if (!library.module || !library.Resolve(page.entryPoints.m_pfnGetPackagePathByDifx, "DriverPackageGetPathW")) return;
    for (const ConfigEntry& entry : infs) {
        std::u16string upper = entry.szText;
        for (char16_t& c : upper) c = towupper16(c);
        if (upper.find(u"EWS") != std::u16string::npos) {
            Trace(u"Got the EWS inf in unintall", upper);
            continue;
        }
        const std::u16string path = InfPath(library.folder, entry.szText, kStoreStepCap);
        if (path.empty() || GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
        DWORD length = 0;
        page.entryPoints.m_pfnGetPackagePathByDifx(path.c_str(), nullptr, &length);
        // A staged path that cannot be had is skipped: the driver is never
        // offered an empty path.
        if (length == 0) continue;
        std::vector<WCHAR> stored(length, 0);
        if (page.entryPoints.m_pfnGetPackagePathByDifx(path.c_str(), stored.data(), &length) != ERROR_SUCCESS) {
            Trace(u"DriverPackageGetPath step 2 fail !!!");
            continue;
        }
        Trace(u"DriverStoreInfPath's inf path!!", stored.data());
        HMODULE spooler = GetModuleHandleW(u"Winspool.drv");
        if (!spooler ||
            !(page.entryPoints.m_pfnInstallDriverFromPackage = reinterpret_cast<PFN_InstallPrinterDriverFromPackageW>(
                  GetProcAddress(spooler, "InstallPrinterDriverFromPackageW"))))
            continue;
        const HRESULT result =
            page.entryPoints.m_pfnInstallDriverFromPackage(nullptr, stored.data(), driverName, nullptr, 0);
        RecordMade(u"driver " + std::u16string(driverName ? driverName : u""));
        WCHAR text[260];
        swprintf16(text, 260, u"intall printer return is %d", static_cast<int>(result));
        Trace(text);
        // A package without the driver (the fax package) is not its
        // failure; any other result but success is the install's.
        const DWORD error = (static_cast<DWORD>(result) & 0xFFFF0000u) == 0x80070000u
                                ? (static_cast<DWORD>(result) & 0xFFFFu)
                                : static_cast<DWORD>(result);
        if (error != ERROR_SUCCESS && error != static_cast<DWORD>(ERROR_UNKNOWN_PRINTER_DRIVER))
            InstallFailure_Note(u"driver " + std::u16string(driverName ? driverName : u"") + u" from " + stored.data(),
                                error);
    }
}

void PublishPackageInf(const std::u16string& inf) {
    if (inf.empty() || InstallFailed()) return;
    if (!InstallRecord_TakingBack(u"file", inf)) {
        InstallFailure_Note(u"install record: publish " + inf, GetLastError());
        return;
    }
    WCHAR destination[256] = {};
    const BOOL published =
        SetupCopyOEMInfW(inf.c_str(), nullptr, SPOST_PATH, SP_COPY_DELETESOURCE, destination, 256, nullptr, nullptr);
    const DWORD error = published ? ERROR_SUCCESS : GetLastError();
    // The INF's claim is dropped once it has gone (the copy in the store is
    // claimed by the same write), and is done again while it is there.
    const bool settled = InstallRecord_TakenBack();
    const DWORD recordError = settled ? ERROR_SUCCESS : GetLastError();
    if (!published) InstallFailure_Note(u"publish " + inf, error);
    if (!settled) InstallFailure_Note(u"install record: published " + inf, recordError);
}
