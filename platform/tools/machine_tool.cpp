// winsim-machine: makes and inspects simulated machines.
//
//   winsim-machine create [ROOT]    a fresh machine with the built driver on a queue
//   winsim-machine dump [ROOT]      settings, files (with each shell link's target and
//                                   arguments), registry and spooler state
//   winsim-machine registry [ROOT]  the registry only
//   winsim-machine jobs [ROOT]      the spooler's jobs
//   winsim-machine defaults [ROOT]  the driver's settings as an application gets
//                                   them (DocumentPropertiesW)
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "driver_setup.h"
#include "win32.h"

namespace fs = std::filesystem;
using namespace winsim;

namespace {

constexpr char16_t kQueue[] = u"Vorna QM-L740P Series PCL6";

int Usage() {
    std::fprintf(stderr,
                 "usage: winsim-machine create|dump|registry|jobs|defaults [ROOT]\n"
                 "ROOT defaults to $QM_MACHINE_ROOT or ./machine\n");
    return 2;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream o;
    o << in.rdbuf();
    return o.str();
}

std::string RootArg(int argc, char** argv) {
    if (argc > 2) return argv[2];
    const char* env = std::getenv("QM_MACHINE_ROOT");
    return env && *env ? env : "machine";
}

void DumpFiles(const std::string& root) {
    std::error_code ec;
    std::vector<std::string> drives;
    for (auto& d : fs::directory_iterator(fs::path(root) / "drives", ec)) drives.push_back(d.path().filename().string());
    std::sort(drives.begin(), drives.end());
    std::vector<std::pair<std::string, ShellLinkData>> links;
    for (const std::string& letter : drives) {
        const std::string drive(1, static_cast<char>(std::toupper(static_cast<unsigned char>(letter[0]))));
        std::cout << "== files (drive " << drive << ":)\n";
        fs::path base = fs::path(root) / "drives" / letter;
        for (auto it = fs::recursive_directory_iterator(base, ec); it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (it->is_symlink(ec)) {
                std::string rel = it->path().lexically_relative(base).string();
                for (char& c : rel)
                    if (c == '/') c = '\\';
                std::cout << drive << ":\\" << rel << "  (link to " << Narrow(HostToWinPath(fs::read_symlink(it->path(), ec).string()))
                          << ")\n";
                it.disable_recursion_pending();
                continue;
            }
            if (!it->is_regular_file(ec)) continue;
            std::string rel = it->path().lexically_relative(base).string();
            for (char& c : rel)
                if (c == '/') c = '\\';
            std::string win = drive + ":\\" + rel;
            std::cout << win << "  (" << it->file_size(ec) << " bytes)\n";
            ShellLinkData link;
            if (rel.size() > 4 && EqualsNoCase(Widen(rel.substr(rel.size() - 4)), u".lnk") &&
                ShellLink_Parse(ReadAll(it->path().string()), link))
                links.emplace_back(win, link);
        }
    }
    std::cout << "== shell links\n";
    for (auto& [path, link] : links) {
        std::cout << path << "\n  target \"" << Narrow(link.target) << "\"";
        if (!link.arguments.empty()) std::cout << ", arguments " << Narrow(link.arguments);
        if (!link.workingDirectory.empty()) std::cout << ", in \"" << Narrow(link.workingDirectory) << "\"";
        if (!link.description.empty()) std::cout << "\n  description \"" << Narrow(link.description) << "\"";
        std::cout << "\n";
    }
}

void DumpQueues() {
    std::cout << "== print queues\n";
    DWORD needed = 0, count = 0;
    EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
    std::vector<BYTE> buf(needed);
    if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buf.data(), needed, &needed, &count)) return;
    auto* pi = reinterpret_cast<PRINTER_INFO_2W*>(buf.data());
    for (DWORD i = 0; i < count; ++i) {
        std::cout << Narrow(pi[i].pPrinterName) << ": driver \"" << Narrow(pi[i].pDriverName) << "\", port "
                  << Narrow(pi[i].pPortName) << ", print processor " << Narrow(pi[i].pPrintProcessor) << "\n";
    }
}

void DumpJobs() {
    std::cout << "== spooler jobs\n";
    for (const SpoolJob& j : Spooler_Jobs())
        std::cout << "job " << j.id << " on " << Narrow(j.printer) << ": \"" << Narrow(j.document) << "\" " << j.status
                  << ", " << j.bytes << " bytes in " << j.hostFile << "\n";
}

int ShowDefaults() {
    HANDLE hp = nullptr;
    std::u16string q = kQueue;
    if (!OpenPrinterW(q.data(), &hp, nullptr)) {
        std::fprintf(stderr, "no queue \"%s\" (error %u)\n", Narrow(q).c_str(), GetLastError());
        return 1;
    }
    DWORD needed = 0;
    GetPrinterDriverW(hp, nullptr, 2, nullptr, 0, &needed);
    std::vector<BYTE> buf(needed);
    if (!GetPrinterDriverW(hp, nullptr, 2, buf.data(), needed, &needed)) {
        std::fprintf(stderr, "no driver information (error %u)\n", GetLastError());
        ClosePrinter(hp);
        return 1;
    }
    auto* di = reinterpret_cast<DRIVER_INFO_2W*>(buf.data());
    std::cout << "driver " << Narrow(di->pName) << "\n  graphics plug-in " << Narrow(di->pDriverPath)
              << "\n  UI plug-in " << Narrow(di->pConfigFile) << "\n";
    // As an application gets them: DocumentPropertiesW asks the UI plug-in.
    int rc = 0;
    LONG size = DocumentPropertiesW(nullptr, hp, q.data(), nullptr, nullptr, 0);
    std::vector<BYTE> dm(size > 0 ? static_cast<size_t>(size) : sizeof(DEVMODEW));
    if (size <= 0 ||
        DocumentPropertiesW(nullptr, hp, q.data(), reinterpret_cast<PDEVMODEW>(dm.data()), nullptr, DM_OUT_BUFFER) !=
            IDOK) {
        std::fprintf(stderr, "DocumentPropertiesW failed (error %u)\n", GetLastError());
        rc = 1;
    } else {
        auto* d = reinterpret_cast<DEVMODEW*>(dm.data());
        std::cout << "default settings (" << size << "-byte DEVMODE, " << d->dmDriverExtra << " private bytes):\n"
                  << "  device " << Narrow(d->dmDeviceName) << "\n  paper " << d->dmPaperSize << " ("
                  << Narrow(d->dmFormName) << "), orientation " << d->dmOrientation << "\n  copies " << d->dmCopies
                  << ", collate " << d->dmCollate << ", duplex " << d->dmDuplex << "\n  resolution "
                  << d->dmPrintQuality << " x " << d->dmYResolution << " dpi, scale " << d->dmScale << "%\n";
    }
    ClosePrinter(hp);
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    std::string cmd = argv[1];
    std::string root = RootArg(argc, argv);
    if (cmd == "create") {
        if (!Machine_Create(root)) {
            std::fprintf(stderr, "cannot make a machine at %s (an existing folder that is not a machine is left alone)\n",
                         root.c_str());
            return 1;
        }
        std::string why;
        if (!InstallBuiltDriver(QM_DRIVER_BUILD_DIR, kQueue, u"USB001", &why)) {
            std::fprintf(stderr, "driver installation failed: %s\n", why.c_str());
            return 1;
        }
        std::cout << "machine at " << Machine_Root() << "\n";
        DumpQueues();
        return 0;
    }
    if (!Machine_Use(root)) {
        std::fprintf(stderr, "no machine at %s (run: winsim-machine create %s)\n", root.c_str(), root.c_str());
        return 1;
    }
    if (cmd == "registry") {
        std::cout << Registry_Export();
    } else if (cmd == "jobs") {
        DumpJobs();
    } else if (cmd == "dump") {
        std::cout << "== machine " << Machine_Root() << "\n";
        {
            std::ifstream in(Machine_Root() + "/machine.ini");
            std::cout << in.rdbuf();
        }
        DumpFiles(Machine_Root());
        DumpQueues();
        DumpJobs();
        std::cout << "== registry\n" << Registry_Export();
    } else if (cmd == "defaults") {
        return ShowDefaults();
    } else {
        return Usage();
    }
    return 0;
}
