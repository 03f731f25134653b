#include "Install/engine/ScannerInstall.h"

#include <algorithm>
#include <vector>

#include "Install/common/BuildVariant.h"
#include "Install/engine/DriverStore.h"
#include "Install/engine/InstallFiles.h"
#include "Install/common/SetupConfig.h"
#include "Install/common/SetupText.h"
#include "Install/engine/Shortcuts.h"
#include "Install/discovery/UsbDetect.h"
#include "Install/common/Trace.h"

namespace {

constexpr WCHAR kImagingService[] = u"stisvc";
constexpr size_t kStoreCap = 260;      // install folder and library path of the driver-store route
constexpr size_t kInfCap = 1024;       // INF paths, classic-route paths, the application folder
constexpr DWORD kStopBudgetMs = 3000;  // everything StopImagingService waits, together
constexpr DWORD kLeastWaitMs = 100;    // a wait hint of 0 still sleeps this long
constexpr DWORD kStartWaitCapMs = 30000;         // EnsureImagingService after its start
constexpr DWORD kStartProgressCapMs = 300000;    // StartImagingService, check points growing or not

bool IsMultiFunction() { return std::u16string_view(g_szMultiFuncType) == u"1"; }

// A service-manager or service handle closed when it goes out of scope.
class ScHandle {
public:
    explicit ScHandle(SC_HANDLE h = nullptr) : h_(h) {}
    ~ScHandle() {
        if (h_) CloseServiceHandle(h_);
    }
    ScHandle(const ScHandle&) = delete;
    ScHandle& operator=(const ScHandle&) = delete;
    SC_HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }

private:
    SC_HANDLE h_;
};

bool QueryProcessStatus(SC_HANDLE service, SERVICE_STATUS_PROCESS& status) {
    DWORD needed = 0;
    return QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&status), sizeof status,
                                &needed) != FALSE;
}

DWORD Elapsed(DWORD since) { return GetTickCount() - since; }

// Waits while the service is stop-pending, sleeping its wait hint but never
// past what is left of the budget that began at `start`.  True once it
// reports stopped; false on a failed query or when the budget is spent.
bool WaitForStop(SC_HANDLE service, DWORD state, DWORD waitHint, DWORD start) {
    while (state != SERVICE_STOPPED) {
        const DWORD used = Elapsed(start);
        if (used >= kStopBudgetMs) return false;
        Sleep(std::min(std::max(waitHint, kLeastWaitMs), kStopBudgetMs - used));
        SERVICE_STATUS_PROCESS status{};
        if (!QueryProcessStatus(service, status)) return false;
        state = status.dwCurrentState;
        waitHint = status.dwWaitHint;
    }
    return true;
}

// Stops the imaging service's active dependents, each one waited for; false
// when one cannot be listed, opened, stopped or waited for.
bool StopDependents(SC_HANDLE manager, SC_HANDLE service, DWORD start) {
    DWORD needed = 0, count = 0;
    if (EnumDependentServicesW(service, SERVICE_ACTIVE, nullptr, 0, &needed, &count)) return true;  // none
    if (GetLastError() != ERROR_MORE_DATA) return false;
    std::vector<BYTE> buffer(needed);
    auto* dependents = reinterpret_cast<LPENUM_SERVICE_STATUSW>(buffer.data());
    if (!EnumDependentServicesW(service, SERVICE_ACTIVE, dependents, needed, &needed, &count)) return false;
    for (DWORD i = 0; i < count; ++i) {
        ScHandle dependent(OpenServiceW(manager, dependents[i].lpServiceName, SERVICE_STOP | SERVICE_QUERY_STATUS));
        if (!dependent) return false;
        SERVICE_STATUS status{};
        if (!ControlService(dependent.get(), SERVICE_CONTROL_STOP, &status)) return false;
        if (!WaitForStop(dependent.get(), status.dwCurrentState, status.dwWaitHint, start)) return false;
    }
    return true;
}

// "/SERTUP_INFO/SCINF/InfPath", every entry, texts repeated exactly (case
// and all) dropped after their first place.
std::vector<std::u16string> ScannerInfTexts() {
    std::vector<ConfigEntry> entries;
    GetConfigNodeList(u"/SERTUP_INFO/SCINF/InfPath", "ID", entries);
    std::vector<std::u16string> texts;
    for (const ConfigEntry& e : entries)
        if (std::find(texts.begin(), texts.end(), std::u16string(e.szText)) == texts.end()) texts.emplace_back(e.szText);
    return texts;
}

// The scan application's desktop link: the application folder is the install
// folder and the first folder of "appexe" (its leading backslashes dropped).
void CreateScanShortcut(const std::u16string& installFolder, const std::u16string& model) {
    WCHAR appexe[260] = {};
    GetConfigText(u"/SERTUP_INFO/CreateFolder/appexe", appexe, 260);
    std::u16string_view rest = appexe;
    while (!rest.empty() && rest.front() == u'\\') rest.remove_prefix(1);
    const size_t slash = rest.find(u'\\');
    const std::u16string_view name = slash == std::u16string_view::npos ? std::u16string_view() : rest.substr(0, slash);
    std::u16string appFolder = installFolder;
    if (!name.empty() && !JoinConfigPath(installFolder, name, appFolder, kInfCap - 1)) return;
    if (appFolder.empty() || appFolder.back() != u'\\') appFolder += u'\\';
    WCHAR title[1024] = {};
    LoadResString(243, title);
    CreateDesktopShortcut(title, appFolder.c_str(), model.c_str());
}

}  // namespace

int EnsureImagingService() {
    ScHandle manager(OpenSCManagerW(nullptr, nullptr, GENERIC_EXECUTE));
    if (!manager) return 1;
    ScHandle service(OpenServiceW(manager.get(), kImagingService, SERVICE_QUERY_STATUS | SERVICE_START | SERVICE_STOP));
    if (!service) return GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST ? 0 : 1;
    SERVICE_STATUS status{};
    if (!QueryServiceStatus(service.get(), &status) || status.dwCurrentState != SERVICE_STOPPED) return 1;
    if (!StartServiceW(service.get(), 0, nullptr)) return GetLastError() == ERROR_SERVICE_DISABLED ? 0 : 1;
    // Wait for it to run, sleeping its wait hint (bounded), as long as it is
    // starting and not longer than the cap: one that stops again, or never
    // gets going, does not hold the installation.
    const DWORD start = GetTickCount();
    while (QueryServiceStatus(service.get(), &status) && status.dwCurrentState == SERVICE_START_PENDING &&
           Elapsed(start) < kStartWaitCapMs)
        Sleep(std::clamp(status.dwWaitHint, kLeastWaitMs, 10000u));
    return 1;
}

void StopImagingService() {
    const DWORD start = GetTickCount();
    ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) return;
    ScHandle service(
        OpenServiceW(manager.get(), kImagingService, SERVICE_STOP | SERVICE_ENUMERATE_DEPENDENTS | SERVICE_QUERY_STATUS));
    if (!service) return;
    SERVICE_STATUS_PROCESS status{};
    if (!QueryProcessStatus(service.get(), status) || status.dwCurrentState == SERVICE_STOPPED) return;
    if (status.dwCurrentState == SERVICE_STOP_PENDING) {
        WaitForStop(service.get(), status.dwCurrentState, status.dwWaitHint, start);
        return;
    }
    if (!StopDependents(manager.get(), service.get(), start)) {
        Trace(u"StopImagingService: the dependent services did not stop");
        return;
    }
    SERVICE_STATUS stopped{};
    if (!ControlService(service.get(), SERVICE_CONTROL_STOP, &stopped)) return;
    WaitForStop(service.get(), stopped.dwCurrentState, stopped.dwWaitHint, start);
}

void StartImagingService() {
    ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager) return;
    ScHandle service(OpenServiceW(manager.get(), kImagingService, SERVICE_ALL_ACCESS));
    if (!service) return;
    if (!StartServiceW(service.get(), 0, nullptr) && GetLastError() != ERROR_SERVICE_ALREADY_RUNNING) return;
    SERVICE_STATUS_PROCESS status{};
    if (!QueryProcessStatus(service.get(), status)) return;
    const DWORD begin = GetTickCount();
    DWORD since = begin, checkPoint = status.dwCheckPoint;
    while (status.dwCurrentState == SERVICE_START_PENDING && Elapsed(begin) < kStartProgressCapMs) {
        Sleep(std::clamp(status.dwWaitHint / 10, 1000u, 10000u));
        if (!QueryProcessStatus(service.get(), status)) return;
        if (status.dwCheckPoint > checkPoint) {
            checkPoint = status.dwCheckPoint;
            since = GetTickCount();
        } else if (Elapsed(since) > status.dwWaitHint) {
            return;
        }
    }
}

void InstallScannerByDifx(InstallContext& page) {
    if (!IsMultiFunction()) return;
    std::u16string folder;
    if (!BuildInstallFolder(page.programFiles, false, folder)) return;
    DifxEntryPoints& entry = page.driver.entryPoints;
    HMODULE library = LoadDriverStoreLibrary(page.programFiles, kStoreCap);
    if (!library) return;
    entry.m_pfnPreinstallPrinterByDifx =
        reinterpret_cast<PFN_DriverPackagePreinstallW>(GetProcAddress(library, "DriverPackagePreinstallW"));
    entry.m_pfnInstallPrinterByDifx =
        reinterpret_cast<PFN_DriverPackageInstallW>(GetProcAddress(library, "DriverPackageInstallW"));
    if (!entry.m_pfnPreinstallPrinterByDifx || !entry.m_pfnInstallPrinterByDifx) {
        entry.m_pfnPreinstallPrinterByDifx = nullptr;
        entry.m_pfnInstallPrinterByDifx = nullptr;
        FreeLibrary(library);
        return;
    }
    for (const std::u16string& text : ScannerInfTexts()) {
        std::u16string path, found;
        if (!JoinConfigPath(folder, ReplaceSystemBit(text), path, kInfCap)) continue;
        if (!FindSourceFile(path, found)) continue;
        entry.m_pfnPreinstallPrinterByDifx(path.c_str(), DRIVER_PACKAGE_FORCE);
        Sleep(100);
        BOOL reboot = FALSE;
        entry.m_pfnInstallPrinterByDifx(path.c_str(), DRIVER_PACKAGE_FORCE, nullptr, &reboot);
        RecordMade(u"package " + path);
        Trace(u"正在执行m_pfnInstallPrinterByDifx ====  INF:");
        Trace(path);
    }
    entry.m_pfnPreinstallPrinterByDifx = nullptr;
    entry.m_pfnInstallPrinterByDifx = nullptr;
    FreeLibrary(library);
    CreateScanShortcut(folder, page.model);
}

void InstallScannerByPnp(InstallContext& page) {
    if (!IsMultiFunction()) return;
    std::vector<UsbPrinterRecord> printers;
    FindUsbPrinterPorts(printers);
    std::u16string folder;
    if (!BuildInstallFolder(page.programFiles, false, folder)) return;
    WCHAR modelInf[1024] = {}, hardwareId[1024] = {};
    GetConfigTextByAttr(u"/SERTUP_INFO/SCINF/InfPath", page.model.c_str(), modelInf, 1024);
    GetConfigTextByAttr(u"/SERTUP_INFO/ScannerHID/ScannerInfo", page.model.c_str(), hardwareId, 1024);
    // The configured texts hold "%Systembit%" (the package keeps a scanner
    // INF per architecture): replaced here as on the driver-store route, or
    // no INF would be found.
    std::u16string infPath;
    if (!printers.empty() && modelInf[0] && JoinConfigPath(folder, ReplaceSystemBit(modelInf), infPath, kInfCap)) {
        BOOL reboot = FALSE;
        UpdateDriverForPlugAndPlayDevicesW(nullptr, hardwareId, infPath.c_str(), INSTALLFLAG_FORCE, &reboot);
    }
    for (const std::u16string& text : ScannerInfTexts()) {
        std::u16string path;
        if (!JoinConfigPath(folder, ReplaceSystemBit(text), path, kInfCap)) continue;
        Trace(path);
        WCHAR dest[1024] = {};
        if (SetupCopyOEMInfW(path.c_str(), nullptr, SPOST_PATH, SP_COPY_NEWER, dest, 1024, nullptr, nullptr))
            Trace(dest);
        Sleep(500);
    }
    CreateScanShortcut(folder, page.model);
}
