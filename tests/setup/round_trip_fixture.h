// Another maker's and another product's things on the machine, and the
// listing that shows whether an install and a removal left them alone.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "Install/wizard/UninstallDoing.h"
#include "machine_listing.h"
#include "package_fixture.h"

using namespace winsim;

// Files of others that must keep their bytes; the driver files lie in the
// machine's own printer-driver folder.
inline std::vector<std::pair<std::u16string, std::string>> DecoyFiles(const std::u16string& driverDir) {
    return {
        {u"C:\\Program Files\\Vorna\\Other\\keep.txt", "another Vorna product"},
        {u"C:\\Program Files\\VornaTools\\keep.txt", "a sibling folder"},
        {u"C:\\Windows\\Vorna\\Other\\keep.txt", "another Vorna product"},
        {u"C:\\Users\\User\\AppData\\Roaming\\Vorna\\Other\\keep.txt", "roaming data of another product"},
        {u"C:\\Users\\Other\\AppData\\Roaming\\Vorna\\Other\\keep.txt", "a second user's data"},
        {driverDir + u"\\3\\acme-dr.dll", "acme driver"},
        {driverDir + u"\\3\\acme-ui.dll", "acme ui"},
    };
}

// The lines of a listing that are gone ("- ") or new ("+ ") after a change,
// in listing order: what a round trip leaves.
inline std::string ListingChanges(const std::string& before, const std::string& after) {
    std::multiset<std::string> was, is;
    std::istringstream a(before), b(after);
    for (std::string l; std::getline(a, l);) was.insert(l);
    for (std::string l; std::getline(b, l);) is.insert(l);
    std::string changes;
    std::istringstream a2(before), b2(after);
    for (std::string l; std::getline(a2, l);)
        if (!is.count(l)) changes += "- " + l + "\n";
    for (std::string l; std::getline(b2, l);)
        if (!was.count(l)) changes += "+ " + l + "\n";
    return changes;
}

class RoundTripBase : public PackageTest {
protected:
    void TearDown() override {
        Clock_SetVirtual(false);
        PackageTest::TearDown();
    }
    // The stable listing without the package folder C:\Pkg.
    static std::string Listing() {
        std::istringstream in(MachineListing({.stable = true}));
        std::string out;
        for (std::string line; std::getline(in, line);)
            if (line.rfind("C:\\Pkg", 0) != 0) out += line + "\n";
        return out;
    }
    // The machine's printer-driver folder and spooler environment.
    static std::u16string DriverDir() {
        return Machine_Settings().is64Bit ? u"C:\\Windows\\System32\\spool\\drivers\\x64"
                                          : u"C:\\Windows\\System32\\spool\\drivers\\W32X86";
    }
    void PlaceDecoys() {
        const auto decoys = DecoyFiles(DriverDir());
        for (const auto& [path, bytes] : decoys) WriteFile(path, bytes);
        // Another maker's driver and a queue whose name holds the model's text.
        for (const char16_t* f : {u"acme-dr.dll", u"acme-ui.dll", u"acme.dat"})
            WriteFile(DriverDir() + u"\\" + f, "acme");
        std::u16string name = u"Acme Laser 5";
        ASSERT_TRUE(AddDriverRecord(name, Machine_Settings().is64Bit ? u"Windows x64" : u"Windows NT x86", u"acme-dr.dll",
                                    u"acme.dat", u"acme-ui.dll"));
        // Byte for byte: the installed copies carry the decoys' own bytes.
        for (const auto& [path, bytes] : decoys) WriteFile(path, bytes);
        std::u16string queue = u"Vorna QM-L740P Series PCL6 (Acme copy)", port = u"LPT1:";
        PRINTER_INFO_2W pi{};
        pi.pPrinterName = queue.data();
        pi.pPortName = port.data();
        pi.pDriverName = name.data();
        HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
        ASSERT_NE(h, nullptr);
        ClosePrinter(h);
        // A USB keyboard and another maker's USB printer.
        ASSERT_TRUE(Device_Add(u"USB\\VID_046D&PID_C31C\\KB1", {u"USB\\VID_046D&PID_C31C"}, GUID_DEVCLASS_USB, u"HIDClass",
                               u"USB keyboard", true));
        ASSERT_NE(UsbPrinter_Plug(u"USB\\VID_04B8&PID_0005", u"EP1", 2, u"USBPRINT\\AcmeLaser5"), nullptr);
        // Another maker's INF in the INF store, its maker's list naming the
        // package's models with lines of its own.
        WriteFile(u"C:\\Acme\\acme.inf",
                  "[Version]\nClass=Printer\nClassGuid={4D36E979-E325-11CE-BFC1-08002BE10318}\n"
                  "[Manufacturer]\nAcme=M,NTamd64\n[M.NTamd64]\n\"Acme Laser 5\"=S,USBPRINT\\AcmeLaser5\n"
                  "[Kelmorra]\nVorna QM-L740P Series PCL6=\"Acme Laser 5\"\nVorna QM-L740P Fax=\"Acme Fax\"\n"
                  "[S]\nDriverFile=acme-dr.dll\n");
        ASSERT_TRUE(SetupCopyOEMInfW(u"C:\\Acme\\acme.inf", nullptr, SPOST_PATH, 0, nullptr, 0, nullptr, nullptr));
        // Another product's Run value and Printers key.
        HKEY k;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &k, nullptr),
                  0);
        const std::u16string tray = u"C:\\Program Files\\Acme\\tray.exe";
        RegSetValueExW(k, u"AcmeTray", 0, REG_SZ, reinterpret_cast<const BYTE*>(tray.c_str()),
                       static_cast<DWORD>((tray.size() + 1) * 2));
        RegCloseKey(k);
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Acme\\Printer\\Laser 5", 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &k, nullptr),
                  0);
        RegCloseKey(k);
    }
};

