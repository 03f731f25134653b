#include "Install/removal/RemovalDevices.h"

#include <string>
#include <vector>

#include "Install/common/BuildVariant.h"
#include "Install/engine/DriverInstall.h"
#include "Install/engine/InstallRecord.h"
#include "Install/removal/Processes.h"
#include "Install/removal/RemovalFiles.h"
#include "Install/removal/RemovalPackages.h"
#include "Install/removal/RemovalSteps.h"
#include "Install/engine/ScannerInstall.h"
#include "Install/common/SetupConfig.h"
#include "Install/common/SetupText.h"
#include "Install/common/SystemChecks.h"
#include "Install/discovery/UsbDetect.h"
#include "Install/common/Trace.h"

namespace {

bool IsMultiFunction() { return std::u16string_view(g_szMultiFuncType) == u"1"; }

std::u16string ConfigText(const WCHAR* path) {
    WCHAR text[1024] = {};
    GetConfigText(path, text, 1024);
    return text;
}

std::u16string ConfigTextByAttr(const WCHAR* path, const WCHAR* key) {
    WCHAR text[1024] = {};
    GetConfigTextByAttr(path, key, text, 1024);
    return text;
}

std::vector<ConfigEntry> ConfigList(const WCHAR* path, const char* attr) {
    std::vector<ConfigEntry> entries;
    GetConfigPathList(path, attr, entries);
    return entries;
}

// Windows 8 and later: 6.2 and up.
bool IsWindows8OrLater() {
    OSVERSIONINFOEXW vi{};
    vi.dwOSVersionInfoSize = sizeof vi;
    if (!GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&vi))) return false;
    return vi.dwMajorVersion > 6 || (vi.dwMajorVersion == 6 && vi.dwMinorVersion >= 2);
}

// The systems that never got driver-store packages: XP (also x64), Server
// 2003 (also R2), Vista, Server 2008 and Server 2008 R2.
bool InstallsDriverPackages() {
    UINT id = 0;
    GetOsVersionId(&id);
    return !((id >= 7 && id <= 10) || (id >= 12 && id <= 14));
}

struct LocalQueue {
    std::u16string name, port, driver, processor;
};

std::vector<LocalQueue> LocalQueues() {
    std::vector<LocalQueue> queues;
    DWORD needed = 0, count = 0;
    // Only a size query that asks for room leads to the list.
    if (EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return queues;
    std::vector<BYTE> buffer(needed);
    if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &count)) return queues;
    const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
    for (DWORD i = 0; i < count; ++i) {
        auto text = [](const WCHAR* s) { return std::u16string(s ? s : u""); };
        queues.push_back({text(info[i].pPrinterName), text(info[i].pPortName), text(info[i].pDriverName),
                          text(info[i].pPrintProcessor)});
    }
    return queues;
}

// The package's queues and drivers: a queue whose driver is a model's name,
// its queue driver name or its fax driver name goes (through printui first
// on a WSD port), and then its driver, which the spooler keeps while another
// queue still uses it.
void RemoveQueuesAndDrivers(const std::vector<ModelRecord>& models) {
    std::u16string environment = CurrentBuild().environment;
    for (const LocalQueue& queue : LocalQueues()) {
        for (const ModelRecord& model : models) {
            const std::u16string names[] = {
                model.szModel,
                ConfigTextByAttr(u"/SERTUP_INFO/FaxName/FaxModel", model.szModel),
                ConfigTextByAttr(u"/SERTUP_INFO/PriName/PriModel", model.szModel),
            };
            bool match = false;
            for (const std::u16string& name : names) match = match || (!name.empty() && name == queue.driver);
            if (!match) continue;
            // Another product's queue and driver of the same names stay.
            std::u16string name = queue.name, driver = queue.driver;
            if (InstallRecord_MayRemove(u"queue", name, u"queue " + name) && InstallRecord_Deleting(u"queue", name)) {
                if (queue.port.find(u"WSD") != std::u16string::npos) {
                    PrintUiDeleteQueue(queue.name);
                    InstallRecord_Rewrite();
                }
                HANDLE printer = nullptr;
                PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
                if (InstallRecord_Deleting(u"queue", name) && OpenPrinterW(name.data(), &printer, &defaults)) {
                    const BOOL deleted = DeletePrinter(printer);
                    ClosePrinter(printer);
                    if (deleted) InstallRecord_Rewrite();
                    Trace(u" ====  DeletePrinter..... ==== ");
                }
            }
            const std::u16string line = environment + u"\\" + driver;
            if (InstallRecord_MayRemove(u"driver", line, u"driver " + line) && InstallRecord_Deleting(u"driver", line) &&
                DeletePrinterDriverExW(nullptr, environment.data(), driver.data(), DPD_DELETE_UNUSED_FILES, 0))
                InstallRecord_Rewrite();
        }
    }
}

// The product's print processor, once the product's queues are gone: one
// there that the record does not list stays (named as not made by the
// install).  The spooler refuses it while a queue uses it: it stays then,
// named with each such queue.  Its file goes with the record's other files,
// once the spooler no longer holds it.
void RemovePrintProcessor() {
    std::u16string processor = ConfigText(u"/SERTUP_INFO/PONEMENT/processor"), environment = CurrentBuild().environment;
    if (processor.empty() || processor.find(u'\\') != std::u16string::npos) return;
    HKEY key = nullptr;
    const std::u16string place =
        u"SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\" + environment + u"\\Print Processors\\" + processor;
    if (place.size() > 259 || RegOpenKeyExW(HKEY_LOCAL_MACHINE, place.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    RegCloseKey(key);
    if (!InstallRecord_MayRemove(u"processor", processor, u"processor " + processor) ||
        !InstallRecord_Deleting(u"processor", processor))
        return;
    if (DeletePrintProcessorW(nullptr, environment.data(), processor.data())) {
        InstallRecord_Rewrite();
        return;
    }
    const DWORD error = GetLastError();
    Trace(u"removal: print processor not deleted: " + processor + u" (error " + winsim::Widen(std::to_string(error)) + u")");
    if (error == ERROR_CAN_NOT_COMPLETE)
        for (const LocalQueue& queue : LocalQueues())
            if (lstrcmpiW(queue.processor.c_str(), processor.c_str()) == 0) InstallRecord_HoldProcessor(processor, queue.name);
    InstallRecord_Rewrite();
}

// Holds each of the product's drivers that a queue the install did not make
// prints with: the driver stays whole for it (registration, files and
// package).  True when one is held.
bool HoldDriversInUse() {
    const std::u16string environment = CurrentBuild().environment;
    bool held = false;
    for (const LocalQueue& queue : LocalQueues()) {
        const std::u16string line = environment + u"\\" + queue.driver;
        if (queue.driver.empty() || InstallRecord_OwnsNamed(u"queue", queue.name) ||
            !InstallRecord_OwnsNamed(u"driver", line))
            continue;
        InstallRecord_HoldDriver(line, queue.name);
        held = true;
    }
    return held;
}

// The scan application's desktop link of each model.  A model name that
// would lead the link's path out of the desktop folder is skipped.
void DeleteScanShortcuts(const std::vector<ModelRecord>& models) {
    // The link is named in the language of the installation: the uninstall
    // language's title, and the program's own one when it differs.
    std::vector<std::u16string> titles;
    WCHAR title[1024] = {};
    LoadResString(243, title);
    titles.emplace_back(title);
    WCHAR own[1024] = {};
    if (LoadStringW(GetModuleHandleW(nullptr), 243, own, 1024) > 0 && titles[0] != own) titles.emplace_back(own);
    WCHAR desktop[MAX_PATH] = {};
    const bool haveDesktop =
        SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, desktop)) && desktop[0];
    for (const ModelRecord& model : models) {
        for (const std::u16string& t : titles) {
            const std::u16string name = t + u" " + model.szModel + u".lnk";
            if (!haveDesktop || name.find_first_of(u"\\/:") != std::u16string::npos) continue;
            const std::u16string link = std::u16string(desktop) + u"\\" + name;
            if (link.size() >= 1024 || GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
            // A link of the same name the install did not make stays.
            if (InstallRecord_Present() && !InstallRecord_Owns(link)) InstallRecord_Kept(u"file " + link);
            else if (InstallRecord_Deleting(u"file", link) && DeleteFileW(link.c_str())) InstallRecord_Rewrite();
        }
        Sleep(10);
    }
}

std::u16string PrinterDriverFolder() {
    WCHAR folder[512] = {};
    DWORD needed = 0;
    std::u16string environment = CurrentBuild().environment;
    if (!GetPrinterDriverDirectoryW(nullptr, environment.data(), 1, reinterpret_cast<LPBYTE>(folder), sizeof folder,
                                    &needed))
        return u"";
    return folder;
}

// Case-insensitive: the id begins with the prefix.
bool BeginsWith(const std::u16string& id, const std::u16string& prefix) {
    if (prefix.size() > id.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (towupper16(id[i]) != towupper16(prefix[i])) return false;
    return true;
}

// The devices of the enumerator whose id begins with one of the prefixes,
// removed through the class installer.  Unspecific prefixes are dropped.
int RemoveDevicesByPrefix(const WCHAR* enumerator, const std::vector<std::u16string>& configured) {
    std::vector<std::u16string> prefixes;
    for (const std::u16string& p : configured) {
        if (IsSpecificUsbEntry(p.c_str())) prefixes.push_back(p);
        else Trace(u"DeleteDevices: no specific device id, skipped : " + p);
    }
    HDEVINFO set = SetupDiGetClassDevsExW(&GUID_DEVCLASS_PRINTER, enumerator, nullptr, DIGCF_ALLCLASSES, nullptr,
                                          nullptr, nullptr);
    if (set == INVALID_HANDLE_VALUE) return 2;
    for (DWORD index = 0;; ++index) {
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        if (!SetupDiEnumDeviceInfo(set, index, &device)) break;
        WCHAR id[200] = {};
        if (CM_Get_Device_ID_ExW(device.DevInst, id, 200, 0, nullptr) != CR_SUCCESS) id[0] = 0;
        id[199] = 0;
        Trace(std::u16string(id) + u"\n");
        bool match = false;
        for (const std::u16string& prefix : prefixes) match = match || BeginsWith(id, prefix);
        if (!id[0] || !match) continue;
        SP_DEVINFO_LIST_DETAIL_DATA_W detail{};
        detail.cbSize = sizeof detail;
        SetupDiGetDeviceInfoListDetailW(set, &detail);
        WCHAR again[200] = {};
        CM_Get_Device_ID_ExW(device.DevInst, again, 200, 0, detail.RemoteMachineHandle);
        // The device's key goes with it: every device key's claim is
        // marked first.
        if (!InstallRecord_DeletingAll({u"classkey"})) break;
        if (SetupDiCallClassInstaller(DIF_REMOVE, set, &device)) {
            InstallRecord_Rewrite();
            SP_DEVINSTALL_PARAMS_W params{};
            params.cbSize = sizeof params;
            SetupDiGetDeviceInstallParamsW(set, &device, &params);
        }
        Trace(u"DeleteDevices: deleted successfully : " + std::u16string(id));
    }
    SetupDiDestroyDeviceInfoList(set);
    return 0;
}

}  // namespace

bool MarkClassDevicesForReinstall(const WCHAR* enumerator) { return MarkEnumeratorDevices(enumerator); }

int UninstallDevicesById() {
    HMODULE newdev = LoadLibraryW(u"newdev.dll");
    if (!newdev) {
        MessageBoxW(nullptr, u"LoadLibrary fail", g_szHeadline, MB_OK);
        return 0;
    }
    typedef BOOL(WINAPI * UninstallFn)(HWND, HDEVINFO, PSP_DEVINFO_DATA, DWORD, PBOOL);
    auto uninstall = reinterpret_cast<UninstallFn>(GetProcAddress(newdev, "DiUninstallDevice"));
    if (!uninstall) {
        Trace(u"GetProcAddress fail");
        FreeLibrary(newdev);
        return 0;
    }
    HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_USBPRINT, nullptr, nullptr, DIGCF_ALLCLASSES);
    if (set == INVALID_HANDLE_VALUE) {
        Trace(u"SetupDiGetClassDevs fail");
        FreeLibrary(newdev);
        return 0;
    }
    for (DWORD index = 0;; ++index) {
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        if (!SetupDiEnumDeviceInfo(set, index, &device)) break;
        WCHAR id[1024] = {}, model[260] = {};
        if (!SetupDiGetDeviceInstanceIdW(set, &device, id, 1024, nullptr)) continue;
        if (!MatchUsbDeviceId(id, model)) continue;
        if (!InstallRecord_DeletingAll({u"classkey"})) break;
        if (uninstall(nullptr, set, &device, 0, nullptr)) {
            InstallRecord_Rewrite();
            continue;
        }
        const DWORD error = GetLastError();
        // A device that went with its parent is no failure.
        if (error == static_cast<DWORD>(ERROR_NO_SUCH_DEVINST)) continue;
        WCHAR text[64];
        swprintf16(text, 64, u"faile error %d", static_cast<int>(error));
        Trace(text);
        break;
    }
    SetupDiDestroyDeviceInfoList(set);
    FreeLibrary(newdev);
    return 1;
}

int RemoveScannerDevices() {
    Trace(u"Uninstall DeleteDevices : ");
    std::vector<std::u16string> prefixes;
    for (const ConfigEntry& e : ConfigList(u"/SERTUP_INFO/ScannerHID/ScannerInfo", "ID")) prefixes.emplace_back(e.szText);
    return RemoveDevicesByPrefix(u"USB", prefixes);
}

int RemoveUsbPrintDevices(const WCHAR* driverName) {
    std::vector<std::u16string> prefixes;
    if (driverName && *driverName) {
        WCHAR flag[1024] = {};
        if (!GetConfigTextByAttr(u"/SERTUP_INFO/DEVICEFLAG/Flag", driverName, flag, 1024) || !flag[0]) {
            Trace(u"atchDrvHID is NULL_CONTEXT");
            return 2;
        }
        prefixes.emplace_back(flag);
    } else {
        for (const ConfigEntry& e : ConfigList(u"/SERTUP_INFO/DEVICEFLAG/Flag", "ID")) prefixes.emplace_back(e.szText);
    }
    return RemoveDevicesByPrefix(u"USBPRINT", prefixes);
}

namespace {

// A step's end: the record drops what is gone now (a removal ended early
// leaves no claim on what it deleted), and the progress moves.
void StepDone(RemovalContext& context, int percent) {
    InstallRecord_Rewrite();
    context.PostProgress(percent);
}

}  // namespace

int RemoveDriversAndFiles(RemovalContext& context) {
    const std::vector<ModelRecord>& models = context.models;
    // The install folder's steps, the Windows and printer-driver folders,
    // found before anything goes.
    std::u16string joined;
    if (!JoinInstallFolderSteps(joined)) joined.clear();
    WCHAR windows[1024] = {};
    GetWindowsDirectoryW(windows, 1024);
    const std::u16string driverFolder = PrinterDriverFolder();
    // The package's running programs are ended first.
    for (const ConfigEntry& e : ConfigList(u"/SERTUP_INFO/STOPPROCESS/files", "")) {
        KillProcessByName(e.szText);
        Sleep(50);
    }
    StepDone(context, 20);
    // The package's queues and drivers; a driver another queue prints with
    // stays whole, its package and INF copy too.
    const bool held = HoldDriversInUse();
    RemoveQueuesAndDrivers(models);
    RemovePrintProcessor();
    // The model's USB devices, then the driver-store packages where the
    // system keeps them.
    if (IsWindows8OrLater()) UninstallDevicesById();
    if (InstallsDriverPackages()) {
        if (!held) UninstallPrinterPackages(context);
        UninstallFaxPackages(context);
        UninstallScannerPackage(context);
    }
    StepDone(context, 30);
    // The INF copies Windows made of the printer and fax INFs.
    if (!held)
        RemoveOemInfFiles(ConfigText(u"/SERTUP_INFO/PriName/PriModel").c_str(),
                          ConfigText(u"/SERTUP_INFO/InfInfo/Inf_Data").c_str());
    Sleep(200);
    const std::u16string faxName = ConfigText(u"/SERTUP_INFO/FaxName/FaxModel"),
                         faxLine = ConfigText(u"/SERTUP_INFO/FaxInfData/Inf_Data");
    if (!faxName.empty() && !faxLine.empty()) RemoveOemInfFiles(faxName.c_str(), faxLine.c_str());
    // The scanner side of a multifunction model: its INF copies, devices,
    // desktop links and files, with the imaging service stopped.
    if (IsMultiFunction()) {
        for (const ConfigEntry& e : ConfigList(u"/SERTUP_INFO/ScannerOem/oem_data", "ID"))
            RemoveOemInfFiles(e.szAttr, e.szText);
        RemoveScannerDevices();
        RemoveUsbPrintDevices(u"");
        DeleteScanShortcuts(models);
        StopImagingService();
        Trace(u"pause stisvc sucess");
        Sleep(1000);
        DeleteComponentFiles();
        DeleteTwainFiles();
    }
    StepDone(context, 40);
    // The spooler's drivers and monitors, its component files while it is
    // stopped, and the program files.
    Trace(u"delete PRT files start!");
    DeleteSpoolerComponentFiles();
    Trace(u"delete PRT files over!");
    DeleteProgramFiles();
    // The install folder in the user's and every profile's application
    // data, and the items below the printer-driver folder.
    WCHAR appData[MAX_PATH] = {};
    if (!joined.empty() && SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData)) &&
        appData[0])
        RemoveInstallFolderBelow(appData);
    RemoveProfileFolders();
    if (!driverFolder.empty()) RemoveStoreItems(driverFolder.c_str());
    StepDone(context, 50);
    if (IsMultiFunction()) StartImagingService();
    // The install folder in the Windows folder.
    if (!joined.empty() && windows[0]) RemoveInstallFolderBelow(windows);
    // The spooler's, the user's and the start-up registry entries.
    DeleteDriverRegistryKeys(models);
    DeletePrinterRegistryKeys(models);
    DeleteUserSoftwareKey();
    DeleteMonitorRunValue();
    DeleteStartUpRunValues();
    if (IsOs64Bit() && IsMultiFunction()) DeleteWow6432Keys(u"SOFTWARE\\Wow6432Node");
    StepDone(context, 60);
    // Printer-class devices marked for reinstall, their driver keys.
    for (const ConfigEntry& e : ConfigList(u"/SERTUP_INFO/DEVICEFLAG/Flag", "ID")) MarkClassDevicesForReinstall(e.szText);
    DeletePrinterClassKeys();
    // The install folder below Program Files, last of the files.
    WCHAR programFiles[MAX_PATH] = {};
    if (!joined.empty() &&
        SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, programFiles)) &&
        programFiles[0])
        RemoveInstallFolderBelow(programFiles);
    StepDone(context, 75);
    return 0;
}
