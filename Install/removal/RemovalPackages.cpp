#include "Install/removal/RemovalPackages.h"

#include <string>
#include <vector>

#include "Install/common/BuildVariant.h"
#include "Install/engine/DriverStore.h"
#include "Install/engine/InstallRecord.h"
#include "Install/engine/InstallFiles.h"
#include "Install/common/SetupConfig.h"
#include "Install/common/Trace.h"

namespace {

constexpr size_t kPathCap = 512;  // the install folder, the library and the INF paths

// The framework library of one step, bound from the install folder below
// Program Files; freed when the step ends.
struct BoundLibrary {
    HMODULE module = nullptr;
    std::u16string folder;
    BoundLibrary() {
        WCHAR programFiles[kPathCap] = {};
        SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, programFiles);
        if (!BuildInstallFolder(programFiles, false, folder) || folder.size() >= kPathCap) {
            folder.clear();
            return;
        }
        module = LoadDriverStoreLibrary(programFiles, kPathCap);
    }
    ~BoundLibrary() {
        if (module) FreeLibrary(module);
    }
    BoundLibrary(const BoundLibrary&) = delete;
    BoundLibrary& operator=(const BoundLibrary&) = delete;
    // Stores both entry points in the context; false when either is missing.
    bool Bind(RemovalContext& context) const {
        if (!module) return false;
        context.m_pfnGetPackagePathByDifx = GetProcAddress(module, "DriverPackageGetPathW");
        context.m_pfnUninstallPackageByDifx = GetProcAddress(module, "DriverPackageUninstallW");
        return context.m_pfnGetPackagePathByDifx && context.m_pfnUninstallPackageByDifx;
    }
    // The INF's path in the install folder; "" when the text is refused or
    // the path would not fit.
    std::u16string InfPath(const std::u16string& text) const {
        std::u16string path;
        if (folder.empty() || !JoinConfigPath(folder, text, path, kPathCap)) return u"";
        return path;
    }
};

bool FileExists(const std::u16string& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

enum class Kind { Printer, Fax, Scanner };

// Asks the library for the driver-store copy of the INF and uninstalls it.
// A package whose stored path cannot be had is left alone.
void RemovePackage(RemovalContext& context, const std::u16string& inf, Kind kind) {
    const std::u16string prefix = kind == Kind::Fax ? u"Fax " : u"";
    auto getPath = reinterpret_cast<PFN_DriverPackageGetPathW>(context.m_pfnGetPackagePathByDifx);
    auto uninstall = reinterpret_cast<PFN_DriverPackageUninstallW>(context.m_pfnUninstallPackageByDifx);
    DWORD length = 0;
    getPath(inf.c_str(), nullptr, &length);
    std::vector<WCHAR> stored(length + 1, 0);
    if (length == 0 || getPath(inf.c_str(), stored.data(), &length) != ERROR_SUCCESS || !stored[0]) {
        Trace(prefix + u"DriverPackageGetPath step 2 fail !!!");
        return;
    }
    if (kind != Kind::Scanner) Trace(prefix + u"DriverStoreInfPath's inf path!!");
    Trace(stored.data());
    BOOL reboot = FALSE;
    // The system's removal takes the package's INF copy whatever stands at
    // its name: a package whose copy is not proven the product's stays.
    if (InstallRecord_PackageTakesOther(inf, u"package " + std::u16string(stored.data()))) return;
    // The package takes its INF copy, and may take the drivers and device
    // keys installed from it: their claims are marked first.
    if (!InstallRecord_DeletingAll({u"oeminf", u"driver", u"classkey"})) return;
    const DWORD result = uninstall(stored.data(), DRIVER_PACKAGE_FORCE, nullptr, &reboot);
    InstallRecord_Rewrite();
    if (result != ERROR_SUCCESS) Trace(prefix + u"DriverPackageUninstall fail !!!");
}

}  // namespace

void UninstallPrinterPackages(RemovalContext& context) {
    std::vector<ConfigEntry> infs;
    GetConfigPathList(u"/SERTUP_INFO/INF/Infinpackage", "", infs);
    BoundLibrary library;
    if (!library.Bind(context)) return;
    for (const ConfigEntry& entry : infs) {
        const std::u16string upper = winsim::ToUpper(entry.szText);
        if (upper.find(u"EWS") != std::u16string::npos) {
            // The embedded web server's device package stays.
            Trace(u"Got the EWS inf in unintall");
            Trace(upper);
            continue;
        }
        const std::u16string path = library.InfPath(entry.szText);
        if (!path.empty() && FileExists(path)) RemovePackage(context, path, Kind::Printer);
    }
}

void UninstallFaxPackages(RemovalContext& context) {
    WCHAR fax[1024] = {};
    GetConfigTextByAttr(u"/SERTUP_INFO/INF/Infinpackage", u"FAX", fax, 1024);
    if (!fax[0]) return;
    BoundLibrary library;
    const std::u16string path = library.InfPath(fax);
    Trace(u"Is inf file in TempDirectory path");
    Trace(path);
    if (path.empty() || !library.Bind(context)) return;
    RemovePackage(context, path, Kind::Fax);
}

void UninstallScannerPackage(RemovalContext& context) {
    if (std::u16string_view(g_szMultiFuncType) != u"1") return;
    BoundLibrary library;
    Trace(u"Is inf file in TempDirectory path");
    Trace(library.folder);
    std::vector<ConfigEntry> infs;
    GetConfigPathList(u"/SERTUP_INFO/SCINF/InfPath", "ID", infs);
    if (!library.Bind(context)) return;
    std::vector<std::u16string> texts;
    for (const ConfigEntry& entry : infs) {
        bool seen = false;
        for (const std::u16string& t : texts) seen = seen || t == entry.szText;
        if (!seen) texts.emplace_back(entry.szText);
    }
    for (const std::u16string& text : texts) {
        const std::u16string path = library.InfPath(ReplaceSystemBit(text));
        if (!path.empty() && FileExists(path)) RemovePackage(context, path, Kind::Scanner);
        Sleep(200);
    }
}
