// A machine with the package installed for the uninstall wizard: the
// uninstaller copy three folders below System32 with its configuration,
// libraries and install record, the two models' drivers and queues of them.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Install/app/SetupStartup.h"
#include "setup_fixture.h"

// An installed machine: the program seen as running from its copy folder, its install record, both
// models' drivers plus an unrelated one, and the frame class in uninstall mode.
class UninstallTest : public SetupTest {
protected:
    // kOwnRecord lists this folder and its two parents as folders, then the files inside.
    static constexpr char16_t kCopyFolder[] = u"C:\\Windows\\System32\\Vorna\\QM-L740\\Uninst";
    static constexpr char16_t kDriverP[] = u"Vorna QM-L740P Series PCL6";
    static constexpr char16_t kDriverU[] = u"Vorna QM-L740U Series PCL6";

    void SetUp() override {
        SetupTest::SetUp();
        // Naming the program in the copy folder makes its own path, and the paths of files beside
        // it, resolve there.
        winsim::Machine_Settings().exeName = winsim::Narrow(std::u16string(kCopyFolder) + u"\\Uninst.exe");
        WriteFile(std::u16string(kCopyFolder) + u"\\Uninst.exe", "program");
        WriteRecord(kOwnRecord);
        // InstallDriver adds kDriverP and its queue; AddDriver then adds the U driver and an
        // unrelated one.
        InstallDriver();  // kDriverP, and its queue kQueue on USB001
        AddDriver(kDriverU);
        AddDriver(u"Acme Laser");
        RegisterFrameClass(kSetupModeUninstall);
    }

    // The install record the install left beside the uninstaller, as its bytes stand.
    static constexpr char kOwnRecord[] =
        "folder C:\\Windows\\System32\\Vorna\r\n"
        "folder C:\\Windows\\System32\\Vorna\\QM-L740\r\n"
        "folder C:\\Windows\\System32\\Vorna\\QM-L740\\Uninst\r\n"
        "file C:\\Windows\\System32\\Vorna\\QM-L740\\Uninst\\Uninst.exe\r\n"
        "file C:\\Windows\\System32\\Vorna\\QM-L740\\Uninst\\SetupCFG.xml\r\n"
        "file C:\\Windows\\System32\\Vorna\\QM-L740\\Uninst\\SetupENU.dll\r\n"
        "file C:\\Windows\\System32\\Vorna\\QM-L740\\Uninst\\SetupDEU.dll\r\n"
        "file C:\\Windows\\System32\\Vorna\\QM-L740\\Uninst\\Qelpix64.dll\r\n"
        "file C:\\Windows\\System32\\Vorna\\QM-L740\\Uninst\\InstallRecord.txt\r\n";
    void WriteRecord(const std::string& bytes) {
        // Overwrites the record, so a test can swap in unreadable forms of it.
        WriteFile(std::u16string(kCopyFolder) + u"\\InstallRecord.txt", bytes);
    }
    // The configuration beside the uninstaller; `extra` goes inside the root.
    void WriteConfig(const std::string& extra = "", const std::string& multiFunc = "1",
                     const std::string& dirs = "<Dir>\\Vorna</Dir><Dir>\\QM-L740</Dir>",
                     const std::string& push = "\\Scan\\PushScan.exe") {
        // The P model is type 3 and the U model type 1, and only P has a device flag; dirs and
        // push replace the folder list and push-scan program, and English is listed before German.
        WriteFile(std::u16string(kCopyFolder) + u"\\SetupCFG.xml",
                  "<SERTUP_INFO><Headingline><Content>Vorna QM-L740 Series</Content></Headingline>"
                  "<MultiFunc><Type>" + multiFunc + "</Type></MultiFunc>"
                  "<MODEL><Model_Info type=\"3\">Vorna QM-L740P</Model_Info>"
                  "<Model_Info type=\"1\">Vorna QM-L740U</Model_Info></MODEL>"
                  "<DEVICEFLAG><Flag ID=\"Vorna QM-L740P\">USBPRINT\\VornaQM-L740P7E1A</Flag></DEVICEFLAG>"
                  "<CreateFolder><Folder>" + dirs + "</Folder>"
                  "<uisname>Uninst</uisname><pushexe>" + push + "</pushexe><TwainMutex>VornaScanRunning</TwainMutex></CreateFolder>"
                  "<DLL_UNSETUP><source_dll ID=\"English\">Lang\\%Systembit%\\SetupENU.dll</source_dll>"
                  "<source_dll ID=\"German\">Lang\\%Systembit%\\SetupDEU.dll</source_dll></DLL_UNSETUP>" +
                      extra + "</SERTUP_INFO>");
    }
    // Language libraries beside the uninstaller: SetupENU.dll is the
    // package's English one, SetupDEU.dll stands in with the French texts.
    void PlaceLibraries(bool english, bool german) {
        namespace fs = std::filesystem;
        // copy_file without overwrite throws if the target exists, so tests that call this again
        // remove the language libraries first; the picture library is overwritten.
        const std::string pkg = QM_SETUP_PACKAGE, dir = Host(kCopyFolder);
        if (english) fs::copy_file(pkg + "/Lang/x64/SetupENU.dll", dir + "/SetupENU.dll");
        if (german) fs::copy_file(pkg + "/Lang/x64/SetupFRA.dll", dir + "/SetupDEU.dll");
        fs::copy_file(pkg + "/Qelpix64.dll", dir + "/Qelpix64.dll", fs::copy_options::overwrite_existing);
    }
    void AddDriver(const std::u16string& driverName) {
        // On failure the streamed GetLastError shows why.
        ASSERT_TRUE(AddDriverRecord(driverName, u"Windows x64", u"QM-L740dr.dll", u"QM-L740data.dat", u"QM-L740ui.dll"))
            << GetLastError();
    }
    void AddQueue(const std::u16string& queue, const std::u16string& driver, const std::u16string& port = u"USB001") {
        // Copies, because PRINTER_INFO_2W takes non-const strings.
        std::u16string q = queue, d = driver, p = port;
        PRINTER_INFO_2W pi{};
        pi.pPrinterName = q.data();
        pi.pPortName = p.data();
        pi.pDriverName = d.data();
        // The queue stays after its handle is closed.
        HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
        ASSERT_NE(h, nullptr) << GetLastError();
        ClosePrinter(h);
    }
    bool QueueExists(const std::u16string& queue) {
        std::u16string q = queue;
        HANDLE h = nullptr;
        // A failed open means the queue does not exist.
        if (!OpenPrinterW(q.data(), &h, nullptr)) return false;
        ClosePrinter(h);
        return true;
    }
    // The local queues in the spooler's enumeration order.
    std::vector<std::u16string> EnumeratedQueues() {
        DWORD needed = 0, count = 0;
        // The first call with no buffer only reports the size needed.
        EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 4, nullptr, 0, &needed, &count);
        std::vector<BYTE> buf(needed);
        std::vector<std::u16string> names;
        if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 4, buf.data(), needed, &needed, &count)) return names;
        // The buffer starts with count PRINTER_INFO_4W structures.
        for (DWORD i = 0; i < count; ++i) names.push_back(reinterpret_cast<PRINTER_INFO_4W*>(buf.data())[i].pPrinterName);
        return names;
    }
    // Starts a job that is still printing on the queue (the handle stays open).
    HANDLE StartJob(const std::u16string& queue) {
        std::u16string q = queue, doc = u"report";
        HANDLE h = nullptr;
        // EXPECT rather than ASSERT, since this function returns a value.
        EXPECT_TRUE(OpenPrinterW(q.data(), &h, nullptr));
        // A document name only: no output file and no data type.
        DOC_INFO_1W di{doc.data(), nullptr, nullptr};
        EXPECT_NE(StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&di)), 0u);
        return h;
    }
};
