#include "Install/engine/DriverInstall.h"

#include <cstring>
#include <vector>

#include "Install/common/BuildVariant.h"
#include "Install/engine/InstallFailure.h"
#include "Install/engine/InstallFiles.h"
#include "Install/engine/InstallRecord.h"
#include "Install/common/QueueNames.h"
#include "Install/common/SetupConfig.h"
#include "Install/common/SystemChecks.h"
#include "Install/engine/TcpPorts.h"
#include "Install/discovery/UsbDetect.h"

namespace {

constexpr int kModeUsb = 1;
constexpr int kModeNetwork = 2;

// A configuration value (cap characters with the terminator); empty when it
// is missing or the document is not loaded.
std::u16string ConfigText(const WCHAR* path, size_t cap) {
    std::vector<WCHAR> text(cap, 0);
    return GetConfigText(path, text.data(), cap) ? std::u16string(text.data()) : std::u16string();
}
std::u16string ConfigTextByAttr(const WCHAR* path, const WCHAR* key, size_t cap) {
    std::vector<WCHAR> text(cap, 0);
    return GetConfigTextByAttr(path, key, text.data(), cap) ? std::u16string(text.data()) : std::u16string();
}

std::u16string Cut(std::u16string text, size_t chars) {
    if (text.size() > chars) text.resize(chars);
    return text;
}

// The print environment's folder of the spooler call (level 1, 260 characters).
std::u16string SpoolerFolder(BOOL (*query)(LPWSTR, LPWSTR, DWORD, LPBYTE, DWORD, LPDWORD), const WCHAR* environment) {
    WCHAR folder[260] = {};
    DWORD needed = 0;
    std::u16string env = environment ? environment : u"";
    query(nullptr, environment ? env.data() : nullptr, 1, reinterpret_cast<LPBYTE>(folder), sizeof folder, &needed);
    return folder;
}

bool IsClassicSystem(UINT id) {
    for (UINT classic : {7u, 8u, 9u, 10u, 12u, 13u, 14u})
        if (id == classic) return true;
    return false;
}

// Standard TCP/IP port of an HNET name: the stale port deleted, the new one
// added; the channel is closed after its two commands.  ERROR_SUCCESS once
// the port is there, else the system's reason: a port of the name that a
// queue holds (it could not be deleted) stays and serves; one whose deletion
// failed otherwise, or an "AddPort" that fails, is a failure.
DWORD ReplaceNumberedPort(const std::u16string& port, const std::u16string& address) {
    HANDLE channel = nullptr;
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
    std::u16string channelName = kStandardTcpChannel;
    if (!OpenPrinterW(channelName.data(), &channel, &defaults)) return CallError(FALSE);
    DELETE_PORT_DATA_1 remove{};
    port.copy(remove.psztPortName, MAX_PORTNAME_LEN - 1);
    remove.dwVersion = 1;
    BYTE output[100] = {};
    DWORD needed = 0, deleted = 0, status = 0;
    if (const DWORD error = CallError(XcvDataW(channel, u"DeletePort", reinterpret_cast<PBYTE>(&remove), sizeof remove,
                                               output, sizeof output, &needed, &deleted)))
        deleted = error;
    Sleep(200);
    PORT_DATA_1 data{};
    port.copy(data.sztPortName, MAX_PORTNAME_LEN - 1);
    data.dwVersion = 1;
    data.dwProtocol = PROTOCOL_RAWTCP_TYPE;
    data.cbSize = sizeof data;
    address.copy(data.sztHostAddress, MAX_NETWORKNAME_LEN - 1);
    address.copy(data.sztIPAddress, MAX_IPADDR_STR_LEN - 1);
    data.dwPortNumber = kRawPortNumber;
    if (const DWORD error = CallError(XcvDataW(channel, u"AddPort", reinterpret_cast<PBYTE>(&data), sizeof data, output,
                                               sizeof output, &needed, &status)))
        status = error;
    ClosePrinter(channel);
    if (status == ERROR_ALREADY_EXISTS && deleted == ERROR_BUSY) return ERROR_SUCCESS;  // a queue's port, kept
    if (status == ERROR_ALREADY_EXISTS && deleted != ERROR_SUCCESS && deleted != ERROR_UNKNOWN_PORT) return deleted;
    return status;
}

struct QueueRecord {
    std::u16string name, port, driver, processor, datatype = u"RAW";
    // A name already taken (another product's queue) gets the next copy
    // name, as Windows gives it; `name` is the name the queue got.
    HANDLE Add() {
        PRINTER_INFO_2W pi{};
        pi.pPortName = port.data();
        pi.pDriverName = driver.data();
        pi.pPrintProcessor = processor.data();
        pi.pDatatype = datatype.data();
        // Each name is claimed, with the driver and port the queue gets,
        // before the queue is made under it; one taken meanwhile is another
        // program's, and the next copy name is tried.
        HANDLE h = AddPrinterNamed(
            name, pi, [this](const std::u16string& n) { return InstallRecord_ClaimQueue(n, driver, port); });
        if (!h) {
            const DWORD error = GetLastError();
            OutputDebugStringW((u"no queue made for " + name).c_str());
            SetLastError(error);
        }
        return h;
    }
};

}  // namespace

std::u16string DependentFileList(const std::u16string& text) {
    std::u16string list, segment;
    for (char16_t c : text + u"#") {
        if (c != u'#') {
            segment += c;
        } else if (!segment.empty()) {
            list += segment + u'\0';
            segment.clear();
        }
    }
    return list + u'\0';
}

DRIVER_INFO_3W DriverDescription::Info() {
    DRIVER_INFO_3W info{};
    info.cVersion = 3;
    info.pName = name.data();
    info.pEnvironment = environment.data();
    info.pDriverPath = driverPath.data();
    info.pDataFile = dataFile.data();
    info.pConfigFile = configFile.data();
    info.pDependentFiles = dependentFiles.data();
    info.pMonitorName = monitor.data();
    info.pDefaultDataType = datatype.data();
    return info;
}

void CopyPrintProcessorFile() {
    const std::u16string file = ConfigTextByAttr(u"/SERTUP_INFO/DLL_NORMAL/source_dll", u"Pro", 260);
    std::u16string source, destination;
    if (!JoinConfigPath(SpoolerFolder(GetPrinterDriverDirectoryW, nullptr), file, source, 1024) ||
        !JoinConfigPath(SpoolerFolder(GetPrintProcessorDirectoryW, nullptr), file, destination, 1024))
        return;
    CopyFileWithRetry(source, destination);
}

void InstallPrinterQueue(DriverInstallPage& page) {
    const std::u16string environment = CurrentBuild().environment;
    const std::u16string driverDir = SpoolerFolder(GetPrinterDriverDirectoryW, environment.c_str());
    auto driverPath = [&](const WCHAR* key) {
        return Cut(driverDir + u"\\" + ConfigTextByAttr(u"/SERTUP_INFO/DLL_NORMAL/source_dll", key, 260), 259);
    };
    std::u16string driverFile = driverPath(u"DRV"), dataFile = driverPath(u"DATA"), configFile = driverPath(u"UI");
    std::u16string installFolder, printerInf;
    if (BuildInstallFolder(page.programFiles, false, installFolder))
        JoinConfigPath(installFolder, ConfigTextByAttr(u"/SERTUP_INFO/INF/Infinpackage", u"PRINTER", 260), printerInf,
                       1024);

    std::u16string monitorFile = ConfigTextByAttr(u"/SERTUP_INFO/DLL_NORMAL/source_dll", u"LM", 260);
    std::u16string monitorName = ConfigText(u"/SERTUP_INFO/PONEMENT/lmmonitor", 260);
    if (!monitorFile.empty() && !monitorName.empty()) {
        std::u16string env = environment;
        MONITOR_INFO_2W monitor{monitorName.data(), env.data(), monitorFile.data()};
        // One there already serves; a monitor that cannot be added (its
        // registration not saved) fails the install.
        DWORD error = CallError(AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&monitor)));
        if (error == ERROR_PRINT_MONITOR_ALREADY_INSTALLED) error = ERROR_SUCCESS;
        RecordMade(u"monitor " + monitorName);
        if (!InstallFailure_Check(u"monitor " + monitorName, error)) return;
    }

    std::u16string driverName = ConfigTextByAttr(u"/SERTUP_INFO/PriName/PriModel", page.model.c_str(), 200);
    std::vector<ConfigEntry> hardwareIds;
    GetConfigNodesWithAttr(u"/SERTUP_INFO/Hardware/Hardware_Info", page.model.c_str(), hardwareIds);
    DriverDescription description{driverName, environment, driverFile, dataFile, configFile,
                                  DependentFileList(ConfigText(u"/SERTUP_INFO/PONEMENT/depfiles", 1024)), monitorName};
    DRIVER_INFO_3W driver = description.Info();
    std::u16string env = environment;
    if (page.postProgress) page.postProgress(40);

    if (page.installMode == kModeNetwork) {
        std::u16string netType = ConfigText(u"/SERTUP_INFO/NETPLATFORM/Nettype", 260);
        const std::u16string perModel =
            ConfigTextByAttr(u"/SERTUP_INFO/NETPLATFORM/NetPrinter", page.model.c_str(), 1024);
        if (!perModel.empty()) netType = Cut(perModel, 129);
        std::u16string processorName = ConfigText(u"/SERTUP_INFO/PONEMENT/processor", 260);
        std::u16string processorFile = ConfigTextByAttr(u"/SERTUP_INFO/DLL_NORMAL/source_dll", u"Pro", 260);
        // Each call that fails (a registry that cannot be saved) fails the
        // install, which makes nothing more: what it made stays removable.
        CopyPrintProcessorFile();
        if (InstallFailed()) return;
        if (!processorFile.empty() && !processorName.empty()) {
            DWORD error =
                CallError(AddPrintProcessorW(nullptr, env.data(), processorFile.data(), processorName.data()));
            if (error == ERROR_PRINT_PROCESSOR_ALREADY_INSTALLED) error = ERROR_SUCCESS;
            if (!InstallFailure_Check(u"print processor " + processorName, error)) return;
        }
        UINT os = 0;
        GetOsVersionId(&os);
        if (IsClassicSystem(os)) {
            const DWORD error = CallError(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&driver)));
            RecordMade(u"driver " + driverName);
            if (!InstallFailure_Check(u"driver " + driverName, error)) return;
        } else {
            InstallDriverFromStore(page, driverName.c_str());
            RecordMade(u"driver " + driverName);
        }
        if (InstallFailed()) return;

        const std::u16string portMonitor = ConfigText(u"/SERTUP_INFO/PONEMENT/tcpmonitor", 260);
        const std::u16string portMonitorFile = ConfigTextByAttr(u"/SERTUP_INFO/DLL_NORMAL/source_dll", u"Tcp", 260);
        for (QueueTarget& target : page.selectedPrinters) {
            // An address the host field cannot hold gets no port and no queue.
            if (target.address.size() > MAX_NETWORKNAME_LEN - 1) {
                OutputDebugStringW((u"Address too long for a port, no queue: " + target.queueName).c_str());
                continue;
            }
            QueueRecord queue{target.queueName, u"", driverName, processorName};
            DWORD portError = ERROR_SUCCESS;
            if (netType == u"1") {
                queue.port = Cut(target.portName, MAX_PORTNAME_LEN - 1);
                portError = ReplaceNumberedPort(queue.port, target.address);
            } else {
                WCHAR port[256] = {};
                if (!portMonitor.empty() && !portMonitorFile.empty())
                    portError =
                        CreateTcpIpPort(target.address.c_str(), portMonitor.c_str(), portMonitorFile.c_str(), port);
                else
                    portError = RecreateTcpIpPort(target.address.c_str(), port);
                queue.port = port;
            }
            if (!InstallFailure_Check(u"port " + queue.port + u" for " + target.address, portError)) return;
            HANDLE h = queue.Add();
            const DWORD queueError = CallError(h != nullptr);
            if (h) {
                target.queueName = queue.name;  // the name the queue got
                ClosePrinter(h);
            }
            RecordMade(u"queue " + queue.name);
            if (!ClaimsWritten(u"queue " + queue.name) || !InstallFailure_Check(u"queue " + queue.name, queueError))
                return;
        }
    } else if (page.installMode == kModeUsb && page.usbPrinterFound) {
        if (page.usbPort.compare(0, 3, u"USB") != 0) page.usbPort = u"USB001";
        QueueRecord queue{driverName, Cut(page.usbPort, 255), driverName, u"WinPrint"};
        HANDLE h = queue.Add();
        if (page.postProgress) page.postProgress(50);
        InstallRecord_DeviceCallBegins(driverName, queue.port);
        for (const ConfigEntry& id : hardwareIds) {
            BOOL reboot = FALSE;
            if (UpdateDriverForPlugAndPlayDevicesW(nullptr, id.szText, printerInf.c_str(), INSTALLFLAG_FORCE, &reboot))
                break;
        }
        if (!InstallRecord_DeviceCallEnded())
            InstallFailure_Note(u"install record: made device " + driverName, GetLastError());
        if (h) ClosePrinter(h);
    }

    // Published for Plug and Play: a printer found later gets the driver
    // from the store.  An INF that cannot be published fails the install.
    PublishPackageInf(printerInf);
}

void FindUsbQueueOfModel(WCHAR* name, const WCHAR* model) {
    DWORD needed = 0, count = 0;
    EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
    if (!needed) return;
    std::vector<BYTE> buffer(needed);
    if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &count)) return;
    const std::u16string driver = ConfigTextByAttr(u"/SERTUP_INFO/PriName/PriModel", model, 200);
    const auto* queues = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
    for (DWORD i = 0; i < count; ++i) {
        if (!queues[i].pDriverName || !queues[i].pPortName || !queues[i].pPrinterName) continue;
        if (driver != queues[i].pDriverName || !wcsstr16(queues[i].pPortName, u"USB")) continue;
        lstrcpynW(name, queues[i].pPrinterName, 260);
        OutputDebugStringW(queues[i].pPortName);
        WCHAR text[1024];
        swprintf16(text, 1024, u"====要设置的打印机名== %s ====端口名: %s ", name, queues[i].pPortName);
        OutputDebugStringW(text);
        return;
    }
}

void SetDefaultInstalledPrinter(const DriverInstallPage& page) {
    WCHAR name[260] = {};
    if (page.installMode == kModeUsb) FindUsbQueueOfModel(name, page.model.c_str());
    else if (!page.selectedPrinters.empty()) lstrcpynW(name, Cut(page.selectedPrinters.front().queueName, 127).c_str(), 128);
    DWORD size = 0;
    GetDefaultPrinterW(nullptr, &size);
    std::vector<WCHAR> previous(size + 1, 0);
    const bool hadDefault = size && GetDefaultPrinterW(previous.data(), &size);
    // No queue found: the default is left as it is.
    if (!name[0]) {
        OutputDebugStringW(u"No installed queue to make the default printer");
        return;
    }
    if (SetDefaultPrinterW(name)) return;
    // The default printer not set (its registry value not saved) is the
    // install's failure; the previous default is set back.
    InstallFailure_Note(u"default printer " + std::u16string(name), GetLastError());
    if (hadDefault) SetDefaultPrinterW(previous.data());
}

