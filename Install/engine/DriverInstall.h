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
// store (`PublishPackageInf`). Each call of the network path is checked: a language monitor,
// print processor, driver, port or queue that cannot be made fails the install, and the step
// makes nothing more. An address longer than the 48-character host field gets no port and no queue. The
// driver-store steps load the package's library by path (`LoadDriverStoreLibrary`) and skip an INF
// whose staged path cannot be had. `NextTcpPortNumber` and `MakeUniquePrinterName` read the whole
// run of digits that ends a name (`TrailingNumber`); the port list is read again while it grows
// between its size and list calls.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Install/engine/DeviceMarks.h"
#include "Install/engine/DriverStore.h"
#include "platform/win32.h"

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
