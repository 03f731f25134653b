#include "Install/engine/InstallSequence.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "Install/common/BuildVariant.h"
#include "Install/common/ConfigPaths.h"
#include "Install/engine/DriverInstall.h"
#include "Install/engine/DriverStore.h"
#include "Install/engine/FaxInstall.h"
#include "Install/engine/FileDeploy.h"
#include "Install/engine/InstallFailure.h"
#include "Install/engine/InstallFiles.h"
#include "Install/engine/InstallRecord.h"
#include "Install/engine/PostInstall.h"
#include "Install/engine/RegistryEntries.h"
#include "Install/engine/ScannerInstall.h"
#include "Install/common/SetupConfig.h"
#include "Install/common/SetupText.h"
#include "Install/common/SpoolerService.h"
#include "Install/engine/Shortcuts.h"
#include "Install/common/SystemChecks.h"
#include "Install/discovery/UsbDetect.h"
#include "platform/base/text.h"

namespace {

bool IsMultiFunction() { return std::u16string_view(g_szMultiFuncType) == u"1"; }

// The OS ids of the classic systems (no driver store).
bool IsClassicSystem() {
    UINT id = 0;
    GetOsVersionId(&id);
    switch (id) {
    case 7: case 8: case 9: case 10: case 12: case 13: case 14: return true;
    default: return false;
    }
}

std::u16string ConfigFor(const char16_t* path, const std::u16string& key) {
    WCHAR text[1024] = {};
    GetConfigTextByAttr(path, key.c_str(), text, 1024);
    return text;
}

// The configured names of the package's queues and drivers: each model's
// queue (its driver's name), fax queue and model name.
std::vector<std::u16string> PackageNames(const InstallContext& page) {
    std::vector<std::u16string> names;
    std::vector<std::u16string> models = page.models;
    models.push_back(page.model);
    for (const std::u16string& model : models)
        for (const std::u16string& n :
             {model, ConfigFor(u"/SERTUP_INFO/PriName/PriModel", model), ConfigFor(u"/SERTUP_INFO/FaxName/FaxModel", model)})
            if (!n.empty()) names.push_back(n);
    return names;
}

// Claims what the next steps make under configured names before they make
// it (a name there when the install began is never claimed): the product
// keys of the machine, or the queues, drivers and monitors.
void ClaimProductKeys(const InstallContext& page) {
    for (const std::u16string& n : PackageNames(page)) InstallRecord_Claim(u"key", u"HKLM\\Software\\" + n);
}

// A driver's files by their configured names ("" when not configured).
std::u16string DriverFile(const char16_t* id) {
    WCHAR text[1024] = {};
    GetConfigTextByAttr(u"/SERTUP_INFO/DLL_NORMAL/source_dll", id, text, 1024);
    return text;
}

// Each claim carries what its call will give the thing where the install
// knows it before the call: a printer driver its graphics and UI files, a
// monitor its library, the queue Plug and Play makes for the plugged-in
// printer its driver and the device's port, a print processor its library.
void ClaimSpoolerNames(const InstallContext& page) {
    const std::u16string environment = CurrentBuild().environment;
    std::vector<std::u16string> models = page.models;
    models.push_back(page.model);
    const bool device = page.installMode == INSTALL_MODE_USB && page.driver.usbPrinterFound &&
                        page.driver.usbPort.rfind(u"USB", 0) == 0;
    for (const std::u16string& model : models) {
        const std::u16string printer = ConfigFor(u"/SERTUP_INFO/PriName/PriModel", model);
        const std::u16string fax = ConfigFor(u"/SERTUP_INFO/FaxName/FaxModel", model);
        if (!printer.empty()) {
            InstallRecord_ClaimDriver(printer, DriverFile(u"DRV"), DriverFile(u"UI"));
            if (device && model == page.model) InstallRecord_ClaimQueue(printer, printer, page.driver.usbPort);
        }
        if (!fax.empty()) InstallRecord_ClaimDriver(fax, DriverFile(u"FaxDR"), DriverFile(u"FaxUI"));
    }
    for (const std::u16string& n : PackageNames(page)) {
        InstallRecord_Claim(u"queue", n);
        InstallRecord_Claim(u"driver", environment + u"\\" + n);
    }
    for (const auto& [path, library] : {std::pair{u"/SERTUP_INFO/PONEMENT/tcpmonitor", u"Tcp"},
                                        std::pair{u"/SERTUP_INFO/PONEMENT/lmmonitor", u"LM"}}) {
        WCHAR monitor[260] = {};
        GetConfigText(path, monitor, 260);
        if (monitor[0]) InstallRecord_ClaimMonitor(monitor, DriverFile(library));
    }
    // The print processor the network install adds, with its library.
    WCHAR processor[260] = {};
    GetConfigText(u"/SERTUP_INFO/PONEMENT/processor", processor, 260);
    const std::u16string processorFile = DriverFile(u"Pro");
    if (processor[0] && !processorFile.empty() && page.installMode == INSTALL_MODE_NETWORK)
        InstallRecord_ClaimProcessor(processor, processorFile);
}

// The record's writes: one that fails is the install's failure.
void BeginRecord() {
    if (!InstallRecord_Begin()) InstallFailure_Note(u"install record: begin", GetLastError());
}
void SaveRecord() {
    if (!InstallRecord_Save()) InstallFailure_Note(u"install record: save", GetLastError());
}


// What of the product an install found in place with no record beside the
// uninstaller (an earlier install's record deleted): the new record claims
// none of it, so its uninstaller will not remove it.
std::vector<std::u16string> g_foundWithoutRecord;
// Where a model's Programs and Features entry lies, below HKLM.
constexpr char16_t kEntries[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

std::vector<std::u16string> FoundWithoutRecord(const InstallContext& page) {
    std::vector<std::u16string> found;
    auto key = [](const std::u16string& path) {
        HKEY k = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
        RegCloseKey(k);
        return true;
    };
    std::u16string folder;
    if (BuildUninstallerFolder(false, folder) && PathFileExistsW(folder.c_str())) found.push_back(u"folder " + folder);
    if (BuildInstallFolder(page.programFiles, false, folder) && PathFileExistsW(folder.c_str()))
        found.push_back(u"folder " + folder);
    const std::u16string print = u"SYSTEM\\CurrentControlSet\\Control\\Print\\";
    const std::u16string environment = CurrentBuild().environment;
    const std::u16string drivers = print + u"Environments\\" + environment + u"\\Drivers\\Version-3\\";
    // The model's Programs and Features entry: the uninstaller keeps itself
    // with one the record does not list.
    const std::u16string entry = kEntries + page.model;
    if (!page.model.empty() && key(entry)) found.push_back(u"key HKLM\\" + entry);
    for (const std::u16string& n : PackageNames(page)) {
        if (key(print + u"Printers\\" + n)) found.push_back(u"queue " + n);
        if (key(drivers + n)) found.push_back(u"driver " + environment + u"\\" + n);
        if (key(u"Software\\" + n)) found.push_back(u"key HKLM\\Software\\" + n);
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

// The install's end, whichever it is: the record's last write, and the
// person told what was left to other programs and what, found in place
// without a record, the uninstaller will not remove.
// Once per install: an install that fails at this last write ends through
// EndFailedInstall without a second write or second boxes.
bool g_recordFinished = false;

void FinishRecord(const InstallContext& page, const WCHAR* title) {
    if (g_recordFinished) return;
    g_recordFinished = true;
    if (!InstallRecord_Finish()) InstallFailure_Note(u"install record: finish", GetLastError());
    const UINT type = MessageBoxTypeFor(MB_ICONINFORMATION, page.language.c_str());
    const std::vector<std::u16string> left = InstallRecord_LeftToOthers();
    if (!left.empty()) {
        std::u16string list;
        for (const std::u16string& l : left) list += u"\n" + ShownItem(l);
        MessageBoxW(page.hwnd, FilledResString(320, u"%1", list).c_str(), title, type);
    }
    // The product's own start-up values an earlier install left are found
    // in place as well (with a record that lists none, only traced).
    std::vector<std::u16string> found = TakeOwnRunValuesFound();
    if (g_foundWithoutRecord.empty()) {
        for (const std::u16string& f : found)
            OutputDebugStringW((u"install: the product's own, in place and not claimed: " + f).c_str());
        found.clear();
    }
    found.insert(found.begin(), g_foundWithoutRecord.begin(), g_foundWithoutRecord.end());
    if (!found.empty()) {
        // The uninstaller stays in place with them only when it keeps itself
        // for a Programs and Features entry its record does not list; else it
        // removes the rest and itself, and they stay.
        bool entryFound = false;
        for (const std::u16string& f : found)
            entryFound |= f.rfind(u"key HKLM\\" + std::u16string(kEntries), 0) == 0;
        const std::u16string list = ListedItems(found, u"install: found in place without a record, not claimed: ");
        MessageBoxW(page.hwnd, FilledResString(entryFound ? 345 : 454, u"%1", list).c_str(), title,
                    MessageBoxTypeFor(MB_ICONWARNING, page.language.c_str()));
    }
}

// The installed uninstaller's folder and program ("" when the configuration
// names none).
std::u16string UninstallerProgram() {
    std::u16string folder;
    WCHAR program[260] = {};
    GetConfigText(u"/SERTUP_INFO/CreateFolder/uisexe", program, 260);
    const std::u16string name = ReplaceSystemBit(program);
    if (name.empty() || !BuildUninstallerFolder(false, folder)) return {};
    return folder + u"\\" + name.substr(name.find_last_of(u'\\') + 1);
}

// Whether a working uninstaller is in place: the program and, placed before
// it, its configuration (a copy is never left half-written).
bool UninstallerInPlace() {
    const std::u16string program = UninstallerProgram();
    if (program.empty() || !PathFileExistsW(program.c_str())) return false;
    const std::u16string config = program.substr(0, program.find_last_of(u'\\') + 1) + u"SetupCFG.xml";
    return PathFileExistsW(config.c_str()) != FALSE;
}

// The uninstaller folder's levels that are not there yet, deepest first:
// those the record's start makes.
std::vector<std::u16string> MissingUninstallerLevels() {
    std::vector<std::u16string> levels, missing;
    if (!UninstallerFolderLevels(levels)) return missing;
    for (auto it = levels.rbegin(); it != levels.rend(); ++it)
        if (!PathFileExistsW(it->c_str())) missing.push_back(*it);
    return missing;
}

// The end of an install that failed, at whichever step, for `reason` (the
// failed system call's, as the system words it, when none is given): with a
// working uninstaller in place, its entry is written and the record
// finished (what was made stays removable); without one, what this install
// made is taken back, and what could not be taken back stays claimed by the
// record and is named.  The person is told the reason either way; no
// completion page follows, and the wizard ends with the failed code on its
// own thread (INSTALL_DONE with lParam 1).
int EndFailedInstall(InstallContext& page, const InstallSteps& steps, const WCHAR* title,
                     const std::vector<std::u16string>& recordLevels, std::u16string reason = u"") {
    if (reason.empty()) reason = SystemReason(InstallFailure_Error());
    std::u16string shown;
    if (UninstallerInPlace()) {
        steps.writeUninstallEntry(page.model.c_str());
        FinishRecord(page, title);
        shown = FilledResString(341,
                                u"The installation failed: %1\nWhat was installed so far stays in place and can be "
                                u"removed with its uninstallation program:\n%2",
                                reason, UninstallerProgram());
    } else {
        const std::vector<std::u16string> stay = InstallFiles_TakeBack();
        std::u16string folder;
        if (stay.empty() && !recordLevels.empty() && BuildUninstallerFolder(false, folder) &&
            recordLevels.front() == folder) {
            // The record's folder is this install's own: it goes with the
            // record, and so does each level above it that this install made.
            DeleteFileW((folder + u"\\" + kInstallRecordName).c_str());
            for (const std::u16string& level : recordLevels) RemoveDirectoryW(level.c_str());
        } else {
            // An earlier install's record, or one that still claims what
            // could not be taken back, stays without claims on what went.
            FinishRecord(page, title);
        }
        shown = stay.empty()
                    ? FilledResString(342, u"The installation failed: %1\nWhat it had placed was removed again.", reason)
                    : FilledResString(343,
                                      u"The installation failed: %1\nWhat it had placed was removed again, except "
                                      u"these items, which stay:%2",
                                      reason, ListedItems(stay, u"install: stays after the take-back: "));
    }
    OutputDebugStringW((u"install failed: " + reason).c_str());
    MessageBoxW(page.hwnd, shown.c_str(), title, MessageBoxTypeFor(MB_ICONERROR, page.language.c_str()));
    page.Post(INSTALL_DONE, 1);
    return 0;
}

}  // namespace

int InstallProgress::Tick() {
    if (position < 20) position += 3;
    else if (position < 60) position += 2;
    else if (position < 95) position += 1;
    return position;
}

bool InstallProgress::Milestone(LPARAM value) {
    if (static_cast<int>(value) <= position) return false;
    position = static_cast<int>(value);
    return true;
}

int UseDriverPackageInstall() { return IsClassicSystem() ? 0 : 1; }

void WritePrinterRegistry(const InstallContext& page) {
    const std::u16string address = page.firstAddress.substr(0, 255);
    WCHAR time[32] = {};
    wsprintfW(time, u"%d", static_cast<int>(GetTickCount()));
    auto write = [&](const std::u16string& queue) {
        WriteProductKey(queue.c_str(), page.language.c_str(), page.langSuffix.c_str(), address.c_str(), time);
    };
    std::u16string queue = ConfigFor(u"/SERTUP_INFO/PriName/PriModel", page.model);
    if (!queue.empty()) write(queue);
    std::u16string fax = ConfigFor(u"/SERTUP_INFO/FaxName/FaxModel", page.model);
    if (!fax.empty()) {
        OutputDebugStringW(u"***write fax in regedit");
        write(fax);
    }
    for (const std::u16string& model : page.models) {
        std::u16string name = ConfigFor(u"/SERTUP_INFO/PriName/PriModel", model);
        if (!name.empty()) write(name);
    }
}

InstallSteps DefaultInstallSteps() {
    InstallSteps s;
    s.ensureImagingService = EnsureImagingService;
    s.isPrinterInfPresent = IsPrinterInfPresent;
    s.prepareInstallFiles = [](InstallContext& p) { return PrepareInstallFiles(p); };
    s.writePrinterRegistry = [](InstallContext& p) { WritePrinterRegistry(p); };
    s.installScannerByPnp = InstallScannerByPnp;
    s.installScannerByDifx = InstallScannerByDifx;
    s.installPushScanMonitor = InstallPushScanMonitor;
    s.preinstallPrinterPackages = [](InstallContext& p) { PreinstallPrinterPackages(p.driver); };
    s.installUsbDriverPackages = [](InstallContext& p) { InstallUsbDriverPackages(p.driver); };
    s.installPrinterQueue = [](InstallContext& p) { InstallPrinterQueue(p.driver); };
    s.installEwsDevice = InstallEwsDevice;
    s.installFaxByDifx = InstallFaxByDifx;
    s.installFaxByPnp = InstallFaxByPnp;
    s.installFaxQueue = InstallFaxQueue;
    s.markDevicesForReinstall = MarkDevicesForReinstall;
    s.setDefaultInstalledPrinter = [](InstallContext& p) { SetDefaultInstalledPrinter(p.driver); };
    s.writeUninstallEntry = WriteUninstallEntry;
    s.createStartMenuShortcuts = CreateStartMenuShortcuts;
    s.startPostInstallPrograms = StartPostInstallPrograms;
    s.sleep = Sleep;
    s.madeQueue = ProductQueueMade;
    return s;
}

void MarkModelDevices(const InstallContext& page, const InstallSteps& steps) {
    const bool everyModel = UseDriverPackageInstall() == 1 && page.installMode == INSTALL_MODE_NETWORK;
    const char16_t* label = everyModel ? u"--- my model usbprint:" : u"--- my model usbprint in doInstall:";
    for (const std::u16string& model : page.models) {
        if (!everyModel && model == page.model) continue;
        std::u16string text = ConfigFor(u"/SERTUP_INFO/DEVICEFLAG/Flag", model);
        if (text.empty()) {
            OutputDebugStringW((u"no device text for model " + model + u", no marks").c_str());
            continue;
        }
        OutputDebugStringW(label);
        OutputDebugStringW(text.c_str());
        steps.markDevicesForReinstall(text.c_str());
        std::u16string fax = text + u"_Fax";
        OutputDebugStringW(fax.c_str());
        steps.markDevicesForReinstall(fax.c_str());
    }
}

bool ProductQueueMade(const InstallContext& page) {
    // A USB install without the printer plugged in makes its queue when the
    // printer comes; a network install without a selected printer makes none.
    if (page.installMode == INSTALL_MODE_USB ? !page.driver.usbPrinterFound : page.driver.selectedPrinters.empty())
        return true;
    const std::u16string driver = ConfigFor(u"/SERTUP_INFO/PriName/PriModel", page.model);
    if (driver.empty()) return false;
    DWORD needed = 0, count = 0;
    EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
    if (!needed) return false;
    std::vector<BYTE> buffer(needed);
    if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &count)) return false;
    const auto* queues = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
    for (DWORD i = 0; i < count; ++i) {
        const PRINTER_INFO_2W& q = queues[i];
        if (!q.pDriverName || !q.pPortName || !q.pPrinterName || driver != q.pDriverName) continue;
        if (page.installMode == INSTALL_MODE_USB) {
            if (std::u16string_view(q.pPortName).substr(0, 3) == u"USB") return true;
            continue;
        }
        for (const QueueTarget& t : page.driver.selectedPrinters)
            if (t.queueName == q.pPrinterName) return true;
    }
    return false;
}

int RunInstallSequence(InstallContext& page, const InstallSteps& steps) {
    page.Post(INSTALL_PROGRESS, 3);
    // Every configured folder and path is checked before anything changes;
    // a refused entry ends the install as a failure.
    if (!ConfirmConfiguredPaths(page.hwnd, page.language.c_str())) {
        page.Post(INSTALL_DONE, 1);
        return 0;
    }
    WCHAR inf[1024] = {};
    GetConfigTextByAttr(u"/SERTUP_INFO/INF/Infinpackage", u"PRINTER", inf, 1024);
    WCHAR title[1024] = {};
    LoadResString(156, title);

    // The refusals before anything is made, in order: each that applies
    // gives what the trace says after "install refused: " and what the box
    // puts in its string's "%1"; the install then changes nothing.
    using Detail = std::optional<std::pair<std::u16string, std::u16string>>;
    struct Refusal {
        std::function<Detail()> applies;
        UINT text;
        const char16_t* fallback;
        int code;  // the wizard's result
    };
    std::u16string problem;
    EarlierRecord earlier = EarlierRecord::None;
    const Refusal refusals[] = {
        // The install works through a running spooler, which also says where
        // the driver's files lie (an earlier record's lines beside them are
        // read by it).  One found stopped, as a removal ended while it had
        // stopped it leaves it, is started; one that cannot be refuses the
        // install.
        {[&]() -> Detail {
             if (const DWORD why = StartSpoolerIfStopped(u"install"))
                 return std::pair{u"the spooler does not run: " + SystemReason(why), SystemReasonWithin(why)};
             return std::nullopt;
         },
         371,
         u"Nothing was installed: the Print Spooler service does not run and could not be started (%1). Start it, "
         u"then install again.",
         kInstallRefused},
        // A record an earlier install left that cannot be read is never
        // replaced: it is the only proof of what its uninstaller may remove.
        {[&]() -> Detail {
             earlier = InstallRecord_CheckEarlier(problem);
             if (earlier == EarlierRecord::Unreadable) return std::pair{problem, problem};
             return std::nullopt;
         },
         344,
         u"Nothing was changed: %1. The install record shows what the uninstallation program may remove, so an "
         u"installation never replaces it. Restore the file from a backup, or mend it: end each line with CR LF and "
         u"delete each damaged line (what such a line named then stays: remove it by hand if it is the driver's). "
         u"Then install again.",
         1},
        {[&]() -> Detail {
             if (earlier == EarlierRecord::NewFileInTheWay)
                 return std::pair{u"a file no record claims is at the install record's new file: " + problem, problem};
             return std::nullopt;
         },
         kRecordNewFileInTheWayString,
         u"Nothing was changed: the file %1 is where the installation writes its install record, and no install "
         u"record shows that an installation made it. Delete it if no other program uses it, then install again.",
         1},
    };
    for (const Refusal& r : refusals) {
        const auto detail = r.applies();
        if (!detail) continue;
        OutputDebugStringW((u"install refused: " + detail->first).c_str());
        MessageBoxW(page.hwnd, FilledResString(r.text, r.fallback, detail->second).c_str(), title,
                    MessageBoxTypeFor(MB_ICONERROR, page.language.c_str()));
        page.Post(INSTALL_DONE, r.code);
        return 0;
    }
    g_foundWithoutRecord = earlier == EarlierRecord::None ? FoundWithoutRecord(page) : std::vector<std::u16string>{};
    // The checks before anything is made: each tells the person why, and the
    // wizard ends with the failed code on its own thread.
    if (IsMultiFunction() && steps.ensureImagingService() == 0) {
        WCHAR text[1024] = {};
        LoadResString(248, text);
        MessageBoxW(page.hwnd, text, title, MessageBoxTypeFor(MB_OK, page.language.c_str()));
        page.Post(INSTALL_DONE, 1);
        return 0;
    }
    if (steps.isPrinterInfPresent() == 0) {
        std::u16string_view full = inf;
        size_t sep = full.rfind(u'\\');
        std::u16string_view name = sep == std::u16string_view::npos ? full : full.substr(sep + 1);
        WCHAR missing[1024] = {};
        LoadResString(201, missing);
        std::u16string text = std::u16string(name) + missing;
        MessageBoxW(page.hwnd, text.c_str(), g_szHeadline, MessageBoxTypeFor(MB_ICONWARNING, page.language.c_str()));
        page.Post(INSTALL_DONE, 1);
        return 0;
    }
    // What the install makes its own is kept beside the uninstaller, each
    // thing claimed before it is made.  A system call that fails (a copy,
    // a folder, a registry write, the record's own writes) ends the install
    // at the next check: what it made stays removable or is taken back.
    InstallFailure_Reset();
    InstallFiles_Reset();
    g_recordFinished = false;
    TakeOwnRunValuesFound();  // a last install's in this process are not this one's
    const std::vector<std::u16string> recordLevels = MissingUninstallerLevels();
    auto failed = [&] { return EndFailedInstall(page, steps, title, recordLevels); };
    BeginRecord();
    const int prepared = InstallFailed() ? 0 : steps.prepareInstallFiles(page);
    // A preparation that stopped without noting a system call's failure is
    // noted now, before a record write sets another error.
    if (prepared != 1 && !InstallFailed()) InstallFailure_Note(u"the install's files", GetLastError());
    SaveRecord();
    if (prepared != 1 || InstallFailed()) return failed();
    ClaimProductKeys(page);
    if (!ClaimsWritten(u"product keys")) return failed();
    steps.writePrinterRegistry(page);
    SaveRecord();
    if (InstallFailed()) return failed();
    page.Post(INSTALL_PROGRESS, 30);

    const bool store = UseDriverPackageInstall() == 1;
    ClaimSpoolerNames(page);
    if (!ClaimsWritten(u"queues, drivers and monitors")) return failed();
    if (store) steps.installScannerByDifx(page);
    else steps.installScannerByPnp(page);
    SaveRecord();
    if (InstallFailed()) return failed();
    steps.installPushScanMonitor(page);
    SaveRecord();
    if (InstallFailed()) return failed();
    const bool usb = page.installMode == INSTALL_MODE_USB;
    if (store) {
        steps.preinstallPrinterPackages(page);
        if (usb) {
            steps.installUsbDriverPackages(page);
            steps.installFaxByDifx(page);
        } else {
            steps.installPrinterQueue(page);
            steps.installEwsDevice(page);
            steps.installFaxQueue(page);
        }
    } else {
        steps.installEwsDevice(page);
        steps.installPrinterQueue(page);
        if (usb) steps.installFaxByPnp(page);
        else steps.installFaxQueue(page);
    }
    SaveRecord();
    if (InstallFailed()) return failed();
    steps.sleep(100);
    if (steps.madeQueue && !steps.madeQueue(page)) {
        // Files are in place: the uninstaller's entry makes them removable
        // again, and the wizard reports the failure.
        OutputDebugStringW(u"install failed: no printer queue was made");
        return EndFailedInstall(page, steps, title, recordLevels,
                                FilledResString(346, u"The printer queue could not be created.", u""));
    }
    MarkModelDevices(page, steps);
    page.Post(INSTALL_PROGRESS, 95);
    steps.setDefaultInstalledPrinter(page);
    steps.writeUninstallEntry(page.model.c_str());
    SaveRecord();
    if (InstallFailed()) return failed();
    steps.createStartMenuShortcuts(page.model.c_str(), page.programFiles.c_str(), page.language.c_str());
    steps.startPostInstallPrograms();
    FinishRecord(page, title);
    if (InstallFailed()) return failed();
    page.Post(INSTALL_PROGRESS, 100);
    steps.sleep(150);
    page.Post(INSTALL_DONE, 0);
    return 1;
}

std::u16string HardwareWizardTitle() {
    WCHAR language[128] = {};
    GetUiLanguageName(language);
    std::u16string_view name = language;
    if (name == u"Simplified_Chinese") return u"找到新的硬件向导";
    if (name == u"Russian") return u"Мастер установки нового оборудования";
    return u"Found New Hardware Wizard";
}

int CloseHardwareWizard(const std::atomic<bool>* stop) {
    const std::u16string title = HardwareWizardTitle();
    int remaining = IsMultiFunction() ? 2 : 0;
    int closed = 0;
    for (int round = 0; round < 50 && remaining > 0 && !(stop && *stop); ++round) {
        if (HWND w = FindWindowW(nullptr, title.c_str())) {
            SendMessageW(w, WM_CLOSE, 0, 0);
            --remaining;
            ++closed;
        }
        Sleep(150);
    }
    return closed;
}
