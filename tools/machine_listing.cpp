#include "machine_listing.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>
#include <vector>

#include "files/hostfile.h"
#include "win32.h"

namespace winsim {
namespace {

namespace fs = std::filesystem;

// A file another program may take away meanwhile (a job cancelled) reads as empty.
std::string ReadAll(const std::string& path) {
    std::string text;
    if (!HostFile_Read(path, text)) text.clear();
    return text;
}

// Every drive, then each drive's folders (empty ones too) and files sorted by
// path, then the shell links found among them.
void ListFiles(std::ostream& out, const std::string& root, bool stable) {
    std::error_code ec;
    std::vector<std::string> drives;
    for (auto& d : fs::directory_iterator(fs::path(root) / "drives", ec)) drives.push_back(d.path().filename().string());
    std::sort(drives.begin(), drives.end());
    out << "== drives\n";
    for (const std::string& letter : drives)
        out << static_cast<char>(std::toupper(static_cast<unsigned char>(letter[0]))) << ":\n";
    std::vector<std::pair<std::string, ShellLinkData>> links;
    for (const std::string& letter : drives) {
        const std::string drive(1, static_cast<char>(std::toupper(static_cast<unsigned char>(letter[0]))));
        out << "== files (drive " << drive << ":)\n";
        fs::path base = fs::path(root) / "drives" / letter;
        struct Entry {
            std::string win;  // "C:\\a\\b"
            std::string line;
            fs::path host;
        };
        std::vector<Entry> entries;
        for (auto it = fs::recursive_directory_iterator(base, ec); it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            std::string rel = it->path().lexically_relative(base).string();
            for (char& c : rel)
                if (c == '/') c = '\\';
            std::string win = drive + ":\\" + rel;
            if (it->is_symlink(ec)) {
                entries.push_back({win, win + "  (link to " +
                                            Narrow(HostToWinPath(fs::read_symlink(it->path(), ec).string())) + ")",
                                   {}});
                it.disable_recursion_pending();
            } else if (it->is_directory(ec)) {
                entries.push_back({win, win + "\\", {}});
            } else if (it->is_regular_file(ec)) {
                entries.push_back(
                    {win, stable ? win : win + "  (" + std::to_string(it->file_size(ec)) + " bytes)", it->path()});
            }
        }
        // Letter case aside, a folder's items follow it directly: a separator
        // sorts before every character.
        auto key = [](const std::string& win) {
            std::string k = win;
            for (char& ch : k) ch = ch == '\\' ? '\x01' : static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            return k;
        };
        std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
            std::string ka = key(a.win), kb = key(b.win);
            return ka != kb ? ka < kb : a.win < b.win;
        });
        for (const Entry& e : entries) {
            out << e.line << "\n";
            ShellLinkData link;
            if (!e.host.empty() && e.win.size() > 4 && EqualsNoCase(Widen(e.win.substr(e.win.size() - 4)), u".lnk") &&
                ShellLink_Parse(ReadAll(e.host.string()), link))
                links.emplace_back(e.win, link);
        }
    }
    out << "== shell links\n";
    for (auto& [path, link] : links) {
        out << path << "\n  target \"" << Narrow(link.target) << "\"";
        if (!link.arguments.empty()) out << ", arguments " << Narrow(link.arguments);
        if (!link.workingDirectory.empty()) out << ", in \"" << Narrow(link.workingDirectory) << "\"";
        if (!link.description.empty()) out << "\n  description \"" << Narrow(link.description) << "\"";
        out << "\n";
    }
}

// The machine's device instances by id, present or not.
void ListDevices(std::ostream& out) {
    out << "== devices\n";
    auto ids = [](DWORD flags) {
        std::vector<std::string> found;
        HDEVINFO set = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | flags);
        if (set == INVALID_HANDLE_VALUE) return found;
        SP_DEVINFO_DATA d{};
        d.cbSize = sizeof d;
        for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &d); ++i) {
            WCHAR id[1024] = {};
            if (SetupDiGetDeviceInstanceIdW(set, &d, id, 1024, nullptr)) found.push_back(Narrow(id));
        }
        SetupDiDestroyDeviceInfoList(set);
        std::sort(found.begin(), found.end());
        return found;
    };
    std::vector<std::string> present = ids(DIGCF_PRESENT);
    for (const std::string& id : ids(0))
        out << id << (std::binary_search(present.begin(), present.end(), id) ? "" : "  (not present)") << "\n";
}

// The spooler's ports with their monitors, in the spooler's order.
void ListPorts(std::ostream& out) {
    out << "== ports\n";
    DWORD needed = 0, count = 0;
    EnumPortsW(nullptr, 2, nullptr, 0, &needed, &count);
    std::vector<BYTE> buf(needed);
    if (!EnumPortsW(nullptr, 2, buf.data(), needed, &needed, &count)) return;
    auto* pi = reinterpret_cast<PORT_INFO_2W*>(buf.data());
    for (DWORD i = 0; i < count; ++i)
        out << Narrow(pi[i].pPortName) << ": " << Narrow(pi[i].pMonitorName ? pi[i].pMonitorName : u"") << "\n";
}

void ListQueues(std::ostream& out) {
    out << "== print queues\n";
    DWORD needed = 0, count = 0;
    EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
    std::vector<BYTE> buf(needed);
    if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buf.data(), needed, &needed, &count)) return;
    auto* pi = reinterpret_cast<PRINTER_INFO_2W*>(buf.data());
    for (DWORD i = 0; i < count; ++i) {
        out << Narrow(pi[i].pPrinterName) << ": driver \"" << Narrow(pi[i].pDriverName) << "\", port "
            << Narrow(pi[i].pPortName) << ", print processor " << Narrow(pi[i].pPrintProcessor) << "\n";
    }
    WCHAR name[512] = {};
    DWORD size = 512;
    out << "default: " << (GetDefaultPrinterW(name, &size) ? Narrow(name) : std::string("(none)")) << "\n";
}

void ListJobs(std::ostream& out, bool stable) {
    out << "== spooler jobs\n";
    for (const SpoolJob& j : Spooler_Jobs()) {
        out << "job " << j.id << " on " << Narrow(j.printer) << ": \"" << Narrow(j.document) << "\" " << j.status;
        if (!stable) out << ", " << j.bytes << " bytes in " << j.hostFile;
        out << "\n";
    }
}

}  // namespace

std::string MachineListing(const MachineListingOptions& options) {
    std::ostringstream out;
    const std::string& root = Machine_Root();
    out << "== machine" << (options.stable ? "" : " " + root) << "\n" << ReadAll(root + "/machine.ini");
    ListFiles(out, root, options.stable);
    ListDevices(out);
    ListPorts(out);
    ListQueues(out);
    ListJobs(out, options.stable);
    out << "== registry\n" << Registry_Export();
    return out.str();
}

std::string MachineQueuesListing() {
    std::ostringstream out;
    ListQueues(out);
    return out.str();
}

std::string MachineJobsListing(const MachineListingOptions& options) {
    std::ostringstream out;
    ListJobs(out, options.stable);
    return out.str();
}

}  // namespace winsim
