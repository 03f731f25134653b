// USB printing-class devices: DeviceIoControl, and scripted USB printers that
// CreateFileW opens by their device-interface path.  Attaching a printer adds
// its device interface (GUID_DEVINTERFACE_USBPRINT, present), its "Port
// Number" in the interface's "Device Parameters", and the port "USB%03d" of
// the "USB Monitor", as the USB printing driver and port monitor do.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "../base/guid.h"
#include "../base/wintypes.h"
#include "../files/files.h"

// {28D78FAD-5A12-11D1-AE5B-0000F803A8C2}
WINAPI_EXPORT extern const GUID GUID_DEVINTERFACE_USBPRINT;

#define IOCTL_USBPRINT_GET_LPT_STATUS 0x220030
#define IOCTL_USBPRINT_GET_1284_ID 0x220034
#define IOCTL_USBPRINT_VENDOR_SET_COMMAND 0x220038
#define IOCTL_USBPRINT_VENDOR_GET_COMMAND 0x22003C
#define IOCTL_USBPRINT_SOFT_RESET 0x220040

#ifndef DBT_DEVNODES_CHANGED
#define DBT_DEVNODES_CHANGED 0x0007
#endif

// {36FC9E60-C465-11CF-8056-444553540000}, {4D36E979-E325-11CE-BFC1-08002BE10318}
WINAPI_EXPORT extern const GUID GUID_DEVCLASS_USB;
WINAPI_EXPORT extern const GUID GUID_DEVCLASS_PRINTER;

extern "C" {
// Device handles answer their control codes; any other handle gives
// ERROR_INVALID_FUNCTION (files) or ERROR_INVALID_HANDLE.
WINAPI_EXPORT BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                                   LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned,
                                   LPOVERLAPPED lpOverlapped);
}

namespace winsim {

// One scripted USB printer.  Tests set the replies and read what was sent.
struct UsbPrinterDevice {
    std::u16string devicePath;  // "\\?\usb#vid_...#<serial>#{28d78fad-...}"
    DWORD portNumber = 0;
    // CreateFileW on the path fails with this error when it is not 0.
    DWORD openError = 0;
    // IOCTL_USBPRINT_VENDOR_GET_COMMAND: each request takes the first queued
    // reply, else `reply` (cut to the caller's buffer; empty: no bytes).
    std::deque<std::vector<BYTE>> queuedReplies;
    std::vector<BYTE> reply;
    // IOCTL_USBPRINT_GET_1284_ID: the IEEE 1284 device id (a 2-byte
    // big-endian length is put in front).
    std::string deviceId = "MFG:Vorna;CMD:PJL,PCLXL;MDL:QM-L740P;CLS:PRINTER;";
    // ReadFile takes bytes from the front of this; nothing left reads 0 bytes.
    std::vector<BYTE> readData;

    // Recorded.
    struct Control {
        DWORD code;
        std::vector<BYTE> input;
        DWORD outputSize;
    };
    std::vector<Control> controls;
    std::vector<std::vector<BYTE>> writes;  // each WriteFile's bytes
    std::vector<DWORD> reads;               // each ReadFile's requested size
    int opens = 0;                          // successful CreateFileW calls
    int openHandles = 0;                    // handles not yet closed
    std::vector<DWORD> openAccess;          // dwDesiredAccess of each open
    std::u16string instanceId;              // "USB\\VID_3A1F&PID_0740\\SER1"
    std::u16string printerInstanceId;       // the printer device's, when registered
    // The other functions of a multifunction printer: scanner, fax, web services.
    std::u16string scannerInstanceId, faxInstanceId, ewsInstanceId;
};

// The hardware ids of a multifunction printer's functions.
struct MultifunctionIds {
    std::u16string usbId;         // "USB\VID_3A1F&PID_0740"
    std::u16string printerId;     // "USBPRINT\VornaQM-L740P7E1A"
    std::u16string scannerId;     // "USB\VID_3A1F&PID_0740&MI_01"
    std::u16string faxId;         // "VORNAFAX\QM-L740P"
    std::u16string ewsId;         // "VORNAEWS\QM-L740P"
};
// The ids of the package's multifunction model QM-L740P.
WINAPI_EXPORT MultifunctionIds Multifunction_QmL740P();

// Plugs in a USB printer of a model: usbId is the model's USB device id
// ("USB\\VID_3A1F&PID_0740"), serial its serial text, portNumber its
// printer port (1 -> "USB001").  The device instance usbId + "\\" + serial
// (setup class USB, present) and its printer interface are registered as
// Windows keeps them; with a printer hardware id ("USBPRINT\\VornaQM-L740P7E1A")
// the printer device the USB printing driver reports is registered as well
// (setup class Printer).  Every top-level window gets WM_DEVICECHANGE with
// DBT_DEVNODES_CHANGED posted.  nullptr when the ids are malformed.
WINAPI_EXPORT UsbPrinterDevice* UsbPrinter_Plug(const std::u16string& usbId, const std::u16string& serial,
                                                DWORD portNumber, const std::u16string& printerHardwareId = u"");
// Plugs in a multifunction printer: the USB device, its printer interface
// and printer device as UsbPrinter_Plug does, and beside them, present and
// waiting for a driver, the scanner function (instance scannerId + "\\7&" +
// serial + "&0&0001", setup class Image), the fax function (instance
// printerId + "_Fax\\7&" + serial + "&0&USBnnn", setup class Printer, with no
// port of its own, so binding a fax driver to it makes no queue) and the
// web-services function (printerId + "_EWS\\...", setup class System).  A
// function whose id is empty is left out.  Plug and Play binds packages to
// them by hardware id (UpdateDriverForPlugAndPlayDevicesW, DriverPackageInstallW).
WINAPI_EXPORT UsbPrinterDevice* UsbPrinter_PlugMultifunction(const MultifunctionIds& ids, const std::u16string& serial,
                                                             DWORD portNumber);
// Unplugs one device (see UsbPrinter_DetachAll); false when it is not plugged.
WINAPI_EXPORT bool UsbPrinter_Unplug(UsbPrinterDevice* device);
// UsbPrinter_Plug of the stand-in's own test model (VID_3F2A&PID_0740).
WINAPI_EXPORT UsbPrinterDevice* UsbPrinter_Attach(const std::u16string& serial, DWORD portNumber);
// The attached device with this path (case-insensitive), or nullptr.
WINAPI_EXPORT UsbPrinterDevice* UsbPrinter_Find(const std::u16string& devicePath);
// Unplugs every device: the device and its interface are no longer present,
// its open handles fail from then on, and the top-level windows are told
// (WM_DEVICECHANGE, DBT_DEVNODES_CHANGED).
WINAPI_EXPORT void UsbPrinter_DetachAll();

}  // namespace winsim

// ---- In detail ----
// `devices/usbprint` — scripted USB printers: `UsbPrinter_Plug` plugs a printer of a model (its USB
// id, a serial, a port number) in: the device instance (class USB) and its
// `GUID_DEVINTERFACE_USBPRINT` interface with its "Port Number", optionally the printer device
// (class Printer) with the model's printer hardware id, and the port "USB%03d" of the "USB
// Monitor"; plugging and unplugging (`UsbPrinter_Unplug`, `UsbPrinter_DetachAll`) post
// `WM_DEVICECHANGE` with `DBT_DEVNODES_CHANGED` to every top-level window. `CreateFileW` on the
// interface's path opens the device (or fails with the scripted error); `DeviceIoControl` answers
// the vendor status request from queued or standing replies, `WriteFile` is captured, `ReadFile`
// takes scripted bytes; unplugging makes open handles fail. `UsbPrinter_PlugMultifunction` plugs a
// multifunction printer (`Multifunction_QmL740P` gives the package model's ids; `winsim-machine
// plug-mfp` does it to a machine): beside the printer, the scanner function (USB id with "&MI_01",
// class Image), the fax function (the printer's device text with "_Fax", class Printer, no port of
// its own, so a fax driver bound to it makes no queue) and the web-services function ("_EWS", class
// System), all present and waiting for a driver; Plug and Play binding writes each one's class key
// (the imaging class {6BDD1FC6-810F-11D0-BEC7-08002BE2092F} for the scanner) with its "DriverDesc".
//
// A USB printer can stay plugged into a machine: each `UsbPrinter=usb id|serial|port|printer
// hardware id|1284 id` line of `machine.ini` (`MachineSettings::usbPrinters`) is plugged with
// `UsbPrinter_Plug` whenever a program selects the machine, keeping the ConfigFlags Plug and Play
// left on its devices, so the setup program, the printing tool and the listing all see the same
// printer. `scripts/setup-run.sh --usb-printer MODEL` writes that line; `scripts/sample.sh` uses it
// to install the driver through `Wizard64` (UI script `scripts/install-usb.ui`) on a machine made
// with `winsim-machine create --no-driver`, then prints on the queue Plug and Play made.
