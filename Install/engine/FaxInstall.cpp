/*
 * Installs the fax driver in one of three ways: through the driver-install library, through a Plug
 * and Play update of a present USB fax device, or as a fax driver plus one queue per chosen
 * network printer. The library step resolves its two entry points into the page's shared
 * DifxEntryPoints, stages and installs the fax INF, then clears those pointers before freeing the
 * library. The Plug and Play and network steps end by publishing the fax INF to the system's INF
 * store. The network step stops at the first failure it notes. All configuration texts come
 * through Text and TextByAttr, which yield "" when a lookup is refused.
 */
#include "Install/engine/FaxInstall.h"

#include <vector>

#include "Install/common/BuildVariant.h"
#include "Install/engine/DriverStore.h"
#include "Install/engine/InstallFailure.h"
#include "Install/engine/InstallFiles.h"
#include "Install/engine/InstallRecord.h"
#include "Install/common/SetupConfig.h"
#include "Install/engine/TcpPorts.h"
#include "Install/discovery/UsbDetect.h"
#include "Install/common/Trace.h"

namespace {

// Buffer size, in characters, for each configuration text read here and for the paths the Plug and
// Play and queue steps join.
constexpr size_t kPathCap = 1024;
constexpr size_t kStoreCap = 260;  // install folder and library of the driver-store step

// Reads the text at path into a zero-filled buffer of kPathCap characters; an empty string when
// GetConfigText fails.
std::u16string Text(const WCHAR* path) {
    std::vector<WCHAR> text(kPathCap, 0);
    return GetConfigText(path, text.data(), kPathCap) ? std::u16string(text.data()) : std::u16string();
}
std::u16string TextByAttr(const WCHAR* path, const std::u16string& key) {
    std::vector<WCHAR> text(kPathCap, 0);
    return GetConfigTextByAttr(path, key.c_str(), text.data(), kPathCap) ? std::u16string(text.data())
                                                                         : std::u16string();
}

// The fax INF of the install folder ("" when the folder, the entry or the
// join is refused).
std::u16string FaxInfPath(const std::u16string& programFiles, size_t cap) {
    // The "FAX" entry of the package INF list; an empty entry, an install folder that cannot be
    // built or a refused join all give "".
    const std::u16string entry = TextByAttr(u"/SERTUP_INFO/INF/Infinpackage", u"FAX");
    std::u16string folder, path;
    if (entry.empty() || !BuildInstallFolder(programFiles, false, folder) || !JoinConfigPath(folder, entry, path, cap))
        return {};
    return path;
}

// The fax queue's name: the fax driver's name with the printer queue's
// " NNNN" number when its name ends in one.
std::u16string FaxQueueName(const std::u16string& faxName, const std::u16string& printerQueue) {
    // Needs at least a space and four digits at the end, e.g. "Printer 0003" (12 characters):
    // index 7 is a space and "0003" are digits, so the result is faxName + " 0003". For "Printer
    // 12", index 5 is 'e', so faxName alone is returned.
    const size_t n = printerQueue.size();
    if (n < 5 || printerQueue[n - 5] != u' ') return faxName;
    for (size_t i = n - 4; i < n; ++i)
        if (printerQueue[i] < u'0' || printerQueue[i] > u'9') return faxName;
    return faxName + printerQueue.substr(n - 5);
}

}  // namespace

void InstallFaxByDifx(InstallContext& page) {
    // Built with kStoreCap, the same limit the library path is held to.
    const std::u16string inf = FaxInfPath(page.programFiles, kStoreCap);
    if (inf.empty()) return;
    HMODULE library = LoadDriverStoreLibrary(page.programFiles, kStoreCap);
    if (!library) return;
    DifxEntryPoints& entry = page.driver.entryPoints;
    entry.m_pfnPreinstallPrinterByDifx =
        reinterpret_cast<PFN_DriverPackagePreinstallW>(GetProcAddress(library, "DriverPackagePreinstallW"));
    entry.m_pfnInstallPrinterByDifx =
        reinterpret_cast<PFN_DriverPackageInstallW>(GetProcAddress(library, "DriverPackageInstallW"));
    // Nothing is staged unless both entry points resolve, but the library is still freed below.
    if (entry.m_pfnPreinstallPrinterByDifx && entry.m_pfnInstallPrinterByDifx) {
        entry.m_pfnPreinstallPrinterByDifx(inf.c_str(), DRIVER_PACKAGE_FORCE);
        Sleep(300);
        BOOL reboot = FALSE;
        const DWORD result = entry.m_pfnInstallPrinterByDifx(inf.c_str(), DRIVER_PACKAGE_FORCE, nullptr, &reboot);
        // Recorded as made whatever the install returned.
        RecordMade(u"package " + inf);
        // No fax device present yet: every configured fax model's devices are
        // marked, so Plug and Play binds the package when they appear.
        if (result == static_cast<DWORD>(ERROR_NO_SUCH_DEVINST)) {
            std::vector<ConfigEntry> models;
            GetConfigNodeList(u"/SERTUP_INFO/FaxName/FaxModel", "ID", models);
            for (const ConfigEntry& model : models) {
                // Each model's ID attribute selects its device flag; its devices are marked under
                // "<flag>_Fax".
                const std::u16string flag = TextByAttr(u"/SERTUP_INFO/DEVICEFLAG/Flag", model.szAttr);
                if (flag.empty()) {
                    Trace(u"no device flag for fax model " + std::u16string(model.szAttr) + u", no marks");
                    continue;
                }
                MarkDevicesForReinstall((flag + u"_Fax").c_str());
            }
        }
    }
    // Cleared before FreeLibrary, so that no member of the page keeps an address inside the
    // unloaded module.
    entry.m_pfnPreinstallPrinterByDifx = nullptr;
    entry.m_pfnInstallPrinterByDifx = nullptr;
    FreeLibrary(library);
}

void InstallFaxByPnp(InstallContext& page) {
    Trace(u"FAX Start ============");
    const std::u16string faxName = TextByAttr(u"/SERTUP_INFO/FaxName/FaxModel", page.model);
    // Without both fax library entries configured, no fax step is taken.
    if (TextByAttr(u"/SERTUP_INFO/DLL_NORMAL/source_dll", u"FaxDR").empty() ||
        TextByAttr(u"/SERTUP_INFO/DLL_NORMAL/source_dll", u"FaxUI").empty())
        return;
    const std::u16string inf = FaxInfPath(page.programFiles, kPathCap);
    const std::u16string hardwareId = TextByAttr(u"/SERTUP_INFO/FaxHID/FaxInfo", page.model);
    if (inf.empty() || Text(u"/SERTUP_INFO/PONEMENT/faxdepfile").empty()) return;
    Trace(u"FAX intsalling============");
    // A device update happens only when the model has a fax name and a USB printer was found. Even
    // then, it needs at least one USB printer port to be present.
    if (!faxName.empty() && page.driver.usbPrinterFound) {
        Trace(u"This is Fax model");
        std::vector<UsbPrinterRecord> printers;
        FindUsbPrinterPorts(printers);
        if (!printers.empty()) {
            BOOL reboot = FALSE;
            // The update's result is not checked; the INF is published below in every case that
            // reaches here.
            UpdateDriverForPlugAndPlayDevicesW(nullptr, hardwareId.c_str(), inf.c_str(), INSTALLFLAG_FORCE, &reboot);
        }
    }
    PublishPackageInf(inf);
    Trace(u"FAX  over============");
}

void InstallFaxQueue(InstallContext& page) {
    // An install that failed at an earlier step makes nothing more.
    if (InstallFailed()) return;
    std::u16string environment = CurrentBuild().environment;
    WCHAR driverDir[260] = {};
    DWORD needed = 0;
    // The size is passed in bytes, as the spooler expects; driverDir holds 260 characters.
    GetPrinterDriverDirectoryW(nullptr, environment.data(), 1, reinterpret_cast<LPBYTE>(driverDir), sizeof driverDir,
                               &needed);
    const std::u16string depFiles = Text(u"/SERTUP_INFO/PONEMENT/faxdepfile");
    const std::u16string driverFile = TextByAttr(u"/SERTUP_INFO/DLL_NORMAL/source_dll", u"FaxDR");
    const std::u16string uiFile = TextByAttr(u"/SERTUP_INFO/DLL_NORMAL/source_dll", u"FaxUI");
    std::u16string faxName = TextByAttr(u"/SERTUP_INFO/FaxName/FaxModel", page.model);
    const std::u16string inf = FaxInfPath(page.programFiles, kPathCap);
    // Any missing entry returns before anything is made. An empty inf only skips the final
    // publish.
    if (depFiles.empty() || driverFile.empty() || uiFile.empty() || faxName.empty()) return;

    std::u16string driverPath, dataPath;
    if (!JoinConfigPath(driverDir, driverFile, driverPath, kPathCap) ||
        !JoinConfigPath(driverDir, uiFile, dataPath, kPathCap))
        return;
    // The fax driver's configuration file is its data file; it has no
    // language monitor.
    DriverDescription description{faxName, environment, driverPath, dataPath, dataPath, DependentFileList(depFiles), u""};
    DRIVER_INFO_3W driver = description.Info();
    std::u16string datatype = u"RAW";

    // The driver is added again for each printer, and each add is checked before that printer's
    // port is made.
    for (const QueueTarget& printer : page.driver.selectedPrinters) {
        Sleep(300);
        const DWORD driverError = CallError(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&driver)));
        RecordMade(u"driver " + faxName);
        WCHAR text[128];
        swprintf16(text, 128, u"=== AddPrinterDriver error : %d  ===", static_cast<int>(driverError));
        Trace(text);
        // A driver, port or queue the spooler cannot make (its registration
        // not saved) fails the install, which makes nothing more.
        if (!InstallFailure_Check(u"driver " + faxName, driverError)) return;
        // An address the port's host field cannot hold would name another
        // printer once cut: no fax port or queue for it.
        if (printer.address.size() > MAX_NETWORKNAME_LEN - 1) {
            Trace(u"Address too long for a fax port, no fax queue: " + printer.queueName);
            continue;
        }
        const std::u16string portMonitor = Text(u"/SERTUP_INFO/PONEMENT/tcpmonitor");
        const std::u16string portMonitorFile = TextByAttr(u"/SERTUP_INFO/DLL_NORMAL/source_dll", u"Tcp");
        std::u16string processor = Text(u"/SERTUP_INFO/PONEMENT/processor");
        WCHAR port[256] = {};
        // Uses the configured TCP monitor and its library when both are named; otherwise the port
        // is recreated. Either way, port receives the port's name.
        const DWORD portError =
            !portMonitor.empty() && !portMonitorFile.empty()
                ? CreateTcpIpPort(printer.address.c_str(), portMonitor.c_str(), portMonitorFile.c_str(), port)
                : RecreateTcpIpPort(printer.address.c_str(), port);
        if (!InstallFailure_Check(u"fax port for " + printer.address, portError)) return;
        Sleep(200);
        // For example, printer queue "Model 0002" gives a fax queue named faxName + " 0002".
        std::u16string queueName = FaxQueueName(faxName, printer.queueName);
        PRINTER_INFO_2W queue{};
        queue.pPrinterName = queueName.data();
        queue.pPortName = port;
        queue.pDriverName = faxName.data();
        queue.pPrintProcessor = processor.data();
        queue.pDatatype = datatype.data();
        // Claimed, with its driver and port, before it is made; one there is
        // another program's, and none is made when the claim could not be
        // written.
        if (!InstallRecord_ClaimQueue(queueName, faxName, port)) {
            // A claim that could not be written ends the step. Otherwise the name is taken by
            // another program's queue, and only this printer is passed over.
            if (!ClaimsWritten(u"queue " + queueName)) return;
            Trace(u"Another program's queue at the fax queue's name, no fax queue: " + queueName);
            continue;
        }
        HANDLE handle = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&queue));
        const DWORD queueError = CallError(handle != nullptr);
        RecordMade(u"queue " + faxName);
        swprintf16(text, 128, u"=== AddPrinter error : %d  ===", static_cast<int>(queueError));
        Trace(text);
        // Closed before the failure check, so the handle is released even when the step returns.
        if (handle) ClosePrinter(handle);
        if (!InstallFailure_Check(u"queue " + queueName, queueError)) return;
    }
    // Only network installs publish here; for USB installs the Plug and Play step publishes the
    // fax INF.
    if (!inf.empty() && page.installMode == INSTALL_MODE_NETWORK) {
        Sleep(200);
        PublishPackageInf(inf);
    }
}
