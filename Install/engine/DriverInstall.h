// Printer driver and queue installation: the language monitor, the print
// processor, the printer driver and a queue for each chosen printer (or the
// USB printer through Plug and Play), and the new default printer.
//
// Driver installation (`Install/engine/DriverInstall`, `Install/engine/DriverStore`,
// `Install/engine/TcpPorts`): the install page hands the steps a `DriverInstallPage` (frame values,
// progress callback, the page's four driver-store entry points). `InstallPrinterQueue` adds the
// language monitor, then in network mode the print processor, the driver (file by file on the
// classic systems, from its staged package otherwise) and a queue per chosen printer on its port
// (HNET ports replaced through the Standard TCP/IP channel, closed after its two commands;
// otherwise `CreateTcpIpPort` through the package's monitor or `RecreateTcpIpPort`), in USB mode
// the queue on the USB port and the Plug and Play update; the printer INF then goes to the INF
// store. An address longer than the 48-character host field gets no port and no queue.
// `MarkDevicesForReinstall` takes only a specific device text (enumerator, "\", device), stops at
// the first device whose flags cannot be read or written and always destroys its device set. The
// driver-store steps load the package's library by path (`LoadDriverStoreLibrary`) and skip an INF
// whose staged path cannot be had. `NextTcpPortNumber` and `MakeUniquePrinterName` read the whole
// run of digits that ends a name (`TrailingNumber`); the port list is read again while it grows
// between its size and list calls.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Install/engine/DriverStore.h"
#include "platform/win32.h"

// One network printer the user chose: queue name, address and the numbered
// port name made for it (each up to 255 characters).
struct QueueTarget {
    std::u16string queueName;
    std::u16string address;
    std::u16string portName;
};

// What the install page's driver steps read of the page and its wizard frame.
// The page fills it from CDlg_MainManage before the step runs and takes the
// USB port back afterwards.
struct DriverInstallPage {
    std::u16string programFiles;   // m_szProgramFiles
    std::u16string model;          // m_szModel
    int installMode = 0;           // 1 USB, 2 network
    int usbPrinterFound = 0;       // m_bUsbPrinterFound
    std::u16string usbPort;        // m_szUsbPort; may be rewritten to "USB001"
    std::vector<QueueTarget> selectedPrinters;  // m_vecSelectedPrinters
    std::function<void(int)> postProgress;      // WM_WORKER_NOTIFY with INSTALL_PROGRESS
    DifxEntryPoints entryPoints;                // the page's driver-store members
};

// Monitor, processor, driver and queues (network mode), or the USB queue and
// the Plug and Play update (USB mode); then the printer INF into the INF store.
void InstallPrinterQueue(DriverInstallPage& page);
// Makes the installed queue the default printer, putting the old one back
// when that fails.
void SetDefaultInstalledPrinter(const DriverInstallPage& page);
// The first local queue with the model's driver on a port whose name holds
// "USB"; name (260 characters) is untouched when there is none.
void FindUsbQueueOfModel(WCHAR* name, const WCHAR* model);
// A "#"-separated file list as a driver record's dependent files: each name
// ended by a NUL, the list by another ("a#b#" gives a, b; empty segments are
// skipped, so "a##b" keeps b).
std::u16string DependentFileList(const std::u16string& text);
// A version-3 driver's description for the spooler: the strings, and the
// record that points into them (valid while this object lives unchanged).
struct DriverDescription {
    std::u16string name, environment, driverPath, dataFile, configFile;
    std::u16string dependentFiles;  // as DependentFileList gives it
    std::u16string monitor, datatype = u"RAW";
    DRIVER_INFO_3W Info();
};
// Copies the print processor file from the printer-driver folder into the
// print-processor folder.
void CopyPrintProcessorFile();
// Marks every device of the enumerator (all classes) for reinstall by Plug
// and Play; an empty or unspecific device text marks nothing.
void MarkDevicesForReinstall(const WCHAR* enumerator);
// The same walk; true when at least one device was marked and the walk
// reached the end of the set.
bool MarkEnumeratorDevices(const WCHAR* enumerator);
