/*
 * Selects the machine, a host folder holding machine.ini, the registry and one drives/<letter>
 * folder per drive; keeps its settings in memory; makes new machines; and maps Windows paths onto
 * host paths inside it. g_root and g_settings are shared by every call and guarded by one
 * recursive mutex. Machine_Create or Machine_Use sets them, or $QM_MACHINE_ROOT does on the first
 * call that needs them; Machine_Root, Machine_Settings and the path calls end the process when
 * none of these names a machine. Settings are read from machine.ini line by line and written back
 * whole through WriteFileAtomically. MapPath normalizes a path with Internal_Normalize, then
 * matches each component to a folder entry without regard to case.
 */
#include "machine.h"
#include "machine_root.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "../base/text.h"
#include "../base/winerror.h"
#include "../files/hostfile.h"
#include "../kernel/kernel.h"
#include "../kernel/pause_point.h"
#include "../kernel/process.h"
#include "internal.h"

namespace fs = std::filesystem;

namespace winsim {
namespace {

// Recursive because SelectFromEnvironment runs under this lock and calls Machine_Use, which takes
// it again.
std::recursive_mutex g_mutex;
std::string g_root;
bool g_loaded = false;
MachineSettings g_settings;

std::string SettingsFile() { return g_root + "/machine.ini"; }

// A value made only of blanks trims to "".
std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    size_t b = s.find_last_not_of(" \t\r\n");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// Base 0 follows the prefix: "0x0409" reads as 1033, "010" as octal 8, and text that is not a
// number as 0.
unsigned long ParseNumber(const std::string& v) { return std::strtoul(v.c_str(), nullptr, 0); }

void LoadSettings() {
    // Defaults come first, so a key missing from the file, or a missing file, keeps its default
    // value. Unknown keys and lines without '=' are skipped, and a repeated scalar key keeps its
    // last value.
    g_settings = MachineSettings();
    std::ifstream in(SettingsFile());
    std::string line;
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (line.empty() || line[0] == '#' || line[0] == ';' || eq == std::string::npos) continue;
        std::string k = Trim(line.substr(0, eq)), v = Trim(line.substr(eq + 1));
        MachineSettings& s = g_settings;
        if (k == "OsMajor") s.osMajor = ParseNumber(v);
        else if (k == "OsMinor") s.osMinor = ParseNumber(v);
        else if (k == "OsBuild") s.osBuild = ParseNumber(v);
        else if (k == "ProductType") s.productType = ParseNumber(v);
        else if (k == "Is64Bit") s.is64Bit = ParseNumber(v) != 0;
        else if (k == "SystemLangId") s.systemLangId = static_cast<LANGID>(ParseNumber(v));
        else if (k == "SystemUiLangId") s.systemUiLangId = static_cast<LANGID>(ParseNumber(v));
        else if (k == "UserLangId") s.userLangId = static_cast<LANGID>(ParseNumber(v));
        else if (k == "UserUiLangId") s.userUiLangId = static_cast<LANGID>(ParseNumber(v));
        else if (k == "CountryCode") s.countryCode = std::atoi(v.c_str());
        else if (k == "ComputerName") s.computerName = v;
        else if (k == "UserName") s.userName = v;
        else if (k == "IsAdmin") s.isAdmin = ParseNumber(v) != 0;
        else if (k == "AdminEnabled") s.adminEnabled = ParseNumber(v) != 0;
        else if (k == "ExeName") s.exeName = v;
        else if (k == "CurrentDir") s.currentDir = v;
        else if (k == "SystemDrive" && v.size() == 1 && std::isalpha(static_cast<unsigned char>(v[0])))
            s.systemDrive = static_cast<char>(std::toupper(static_cast<unsigned char>(v[0])));
        else if (k == "PlatformId") s.platformId = ParseNumber(v);
        else if (k == "ServerR2") s.serverR2 = ParseNumber(v) != 0;
        else if (k == "VersionQueryFailure") s.versionQueryFailure = static_cast<int>(ParseNumber(v));
        else if (k == "ProcessorArchitecture") s.processorArchitecture = static_cast<WORD>(ParseNumber(v));
        else if (k == "NativeSystemInfo") s.nativeSystemInfo = ParseNumber(v) != 0;
        else if (k == "TokenOpenFails") s.tokenOpenFails = ParseNumber(v) != 0;
        else if (k == "WlanService") s.wlanService = ParseNumber(v) != 0;
        else if (k == "WlanMissingEntry") s.wlanMissingEntry = v;
        else if (k == "DiskFreeQueryFails") s.diskFreeQueryFails = ParseNumber(v) != 0;
        else if (k == "AnsiCodePage") s.ansiCodePage = static_cast<UINT>(ParseNumber(v));
        else if (k == "VirtualClock") s.virtualClock = ParseNumber(v) != 0;
        else if (k == "FreeBytes" && v.size() > 2 && v[1] == '|' && std::isalpha(static_cast<unsigned char>(v[0])))
            s.freeBytes[static_cast<char>(std::toupper(static_cast<unsigned char>(v[0])))] =
                std::strtoull(v.c_str() + 2, nullptr, 10);
        else if (k == "UsbPrinter") {
            // usb id|serial|port number|printer hardware id|1284 id (the id last: it may hold '|')
            std::vector<std::string> f;
            // Cuts the first four fields at '|' and keeps the rest as the last field:
            // "u|s|3|hw|MFG:a|b" gives the device id "MFG:a|b". With fewer than four bars, the
            // line is dropped.
            size_t pos = 0;
            for (int i = 0; i < 4; ++i) {
                size_t bar = v.find('|', pos);
                if (bar == std::string::npos) break;
                f.push_back(v.substr(pos, bar - pos));
                pos = bar + 1;
            }
            // Each well-formed UsbPrinter line adds one printer, so repeated lines accumulate
            // rather than replace.
            if (f.size() == 4)
                s.usbPrinters.push_back({f[0], f[1], static_cast<DWORD>(ParseNumber(f[2])), f[3], v.substr(pos)});
        } else if (k == "WlanInterface") {
            // guid|state|mode|profile|description (the description last: it may hold '|')
            std::vector<std::string> f;
            // The same split as for UsbPrinter: four fields, then the description with any '|' it
            // holds.
            size_t pos = 0;
            for (int i = 0; i < 4; ++i) {
                size_t bar = v.find('|', pos);
                if (bar == std::string::npos) break;
                f.push_back(v.substr(pos, bar - pos));
                pos = bar + 1;
            }
            if (f.size() == 4) {
                WlanInterfaceSetting w;
                w.guid = f[0];
                w.state = static_cast<int>(ParseNumber(f[1]));
                w.connectionMode = static_cast<int>(ParseNumber(f[2]));
                w.profileName = f[3];
                w.description = v.substr(pos);
                s.wlanInterfaces.push_back(w);
            }
        }
    }
}

// Writes every key LoadSettings reads, in the same forms, so a file read and written back keeps
// its values.
bool WriteSettings() {
    const MachineSettings& s = g_settings;
    std::ostringstream o;
    char hex[16];
    o << "# Settings of this simulated machine\n";
    o << "OsMajor=" << s.osMajor << "\nOsMinor=" << s.osMinor << "\nOsBuild=" << s.osBuild
      << "\nProductType=" << s.productType << "\nIs64Bit=" << (s.is64Bit ? 1 : 0) << "\n";
    // Language ids are written as 0x hex, which ParseNumber reads back through its base-0 rule.
    std::snprintf(hex, sizeof hex, "0x%04X", s.systemLangId);
    o << "SystemLangId=" << hex << "\n";
    std::snprintf(hex, sizeof hex, "0x%04X", s.systemUiLangId);
    o << "SystemUiLangId=" << hex << "\n";
    std::snprintf(hex, sizeof hex, "0x%04X", s.userLangId);
    o << "UserLangId=" << hex << "\n";
    std::snprintf(hex, sizeof hex, "0x%04X", s.userUiLangId);
    o << "UserUiLangId=" << hex << "\n";
    o << "CountryCode=" << s.countryCode << "\nComputerName=" << s.computerName << "\nUserName=" << s.userName
      << "\nIsAdmin=" << (s.isAdmin ? 1 : 0) << "\nAdminEnabled=" << (s.adminEnabled ? 1 : 0)
      << "\nExeName=" << s.exeName << "\nCurrentDir=" << s.currentDir << "\nSystemDrive=" << s.systemDrive << "\n";
    o << "PlatformId=" << s.platformId << "\nServerR2=" << (s.serverR2 ? 1 : 0)
      << "\nVersionQueryFailure=" << s.versionQueryFailure << "\nProcessorArchitecture=" << s.processorArchitecture
      << "\nNativeSystemInfo=" << (s.nativeSystemInfo ? 1 : 0) << "\nTokenOpenFails=" << (s.tokenOpenFails ? 1 : 0)
      << "\n";
    o << "WlanService=" << (s.wlanService ? 1 : 0) << "\nWlanMissingEntry=" << s.wlanMissingEntry << "\n";
    for (const WlanInterfaceSetting& w : s.wlanInterfaces)
        o << "WlanInterface=" << w.guid << "|" << w.state << "|" << w.connectionMode << "|" << w.profileName << "|"
          << w.description << "\n";
    o << "DiskFreeQueryFails=" << (s.diskFreeQueryFails ? 1 : 0) << "\nAnsiCodePage=" << s.ansiCodePage << "\n";
    // VirtualClock appears only when it is on; a file without it reads back with the default.
    if (s.virtualClock) o << "VirtualClock=1\n";
    // One line per drive, such as "D|1000", the form LoadSettings parses.
    for (const auto& [drive, bytes] : s.freeBytes) o << "FreeBytes=" << drive << "|" << bytes << "\n";
    for (const UsbPrinterSetting& u : s.usbPrinters)
        o << "UsbPrinter=" << u.usbId << "|" << u.serial << "|" << u.portNumber << "|" << u.printerHardwareId << "|"
          << u.deviceId << "\n";
    // On failure errno is left as the write left it, and Machine_Create reports it with strerror.
    return WriteFileAtomically(SettingsFile(), o.str());
}

// The machine named by $QM_MACHINE_ROOT when none is selected yet.
bool SelectFromEnvironment() {
    // An existing selection counts as success without the environment being read again.
    if (!g_root.empty()) return true;
    const char* env = std::getenv("QM_MACHINE_ROOT");
    if (!env || !*env) return false;
    std::error_code ec;
    // A relative $QM_MACHINE_ROOT is resolved against the current directory at the time of the
    // first call.
    fs::path abs = fs::absolute(env, ec);
    return !ec && Machine_Use(abs.string());
}

void EnsureSelected() {
    // Reached only from calls that cannot go on without a machine; the process ends after the
    // message instead of returning.
    if (SelectFromEnvironment()) return;
    const char* env = std::getenv("QM_MACHINE_ROOT");
    if (env && *env)
        std::fprintf(stderr, "winsim: QM_MACHINE_ROOT=%s is not a simulated machine (make one with: winsim-machine "
                             "create %s)\n", env, env);
    else
        std::fprintf(stderr, "winsim: no simulated machine is chosen: the program must call Machine_Create or "
                             "Machine_Use first, or QM_MACHINE_ROOT must name a machine\n");
    std::fflush(stderr);
    std::abort();
}

// Control characters and the characters Windows forbids in names. '\' and '/' never reach it,
// since they were already taken as separators.
bool IsInvalidNameChar(char16_t c) {
    return c < 32 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' || c == '*';
}

// Finds the entry of `dir` that matches `name` without regard to case.
std::string MatchComponent(const std::string& dir, const std::u16string& name) {
    std::string exact = Narrow(name);
    struct stat st;
    // lstat, so a link whose target is missing still counts as present as written.
    if (::lstat((dir + "/" + exact).c_str(), &st) == 0) return exact;
    DIR* d = ::opendir(dir.c_str());
    // An unreadable folder, or no match, gives the name as written, so the path can still name a
    // file yet to be made.
    if (!d) return exact;
    std::string found = exact;
    while (dirent* e = ::readdir(d)) {
        // An entry in ASCII of another length cannot match (each of its
        // characters is one UTF-16 unit): it is passed without converting it.
        const size_t length = std::strlen(e->d_name);
        if (length != name.size() &&
            std::all_of(e->d_name, e->d_name + length, [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            continue;
        if (EqualsNoCase(Widen(e->d_name), name)) {
            // When several entries differ only in case, the first one readdir reports wins.
            found = e->d_name;
            break;
        }
    }
    ::closedir(d);
    return found;
}

std::u16string JoinWin(const std::u16string& a, const char16_t* b) { return a + u"\\" + b; }

}  // namespace

bool WriteFileAtomically(const std::string& path, const std::string& data, int* keptFd) {
    // The pid in the temporary's name keeps two processes that write the same file from sharing
    // one temporary.
    const std::string tmp = path + ".tmp" + std::to_string(::getpid());
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // A write the disk refuses (full) leaves the file as it was, and no
    // half-written temporary behind.
    bool ok = HostFile_WriteAll(fd, data.data(), data.size());
    // Without keptFd, the descriptor is closed before the rename, and a failing close counts as a
    // failed write.
    if (!keptFd || !ok) ok = ::close(fd) == 0 && ok;
    // rename replaces the target in one step, so the old content stays until the new content is
    // complete.
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        // errno is saved across close and unlink so that the caller's strerror(errno) reports the
        // write or rename failure.
        const int e = errno;
        if (keptFd && ok) ::close(fd);
        ::unlink(tmp.c_str());
        errno = e;
        return false;
    }
    // The caller owns the descriptor only on success; on failure it has already been closed.
    if (keptFd) *keptFd = fd;
    return true;
}

namespace {

// What the stand-in keeps directly under a machine's root (the layout in
// machine.h, and the state files of its components): the settings, the
// registry, the services' and file attributes' records, the trace, the locks
// of MachineLock, the folders of the drives, the spooler, windows, process
// images, mutexes and pipes, the new files of replacing copies (copies/),
// and the temporaries of the files written by WriteFileAtomically
// (NAME.tmpPID).
bool IsMachineEntry(const std::string& name) {
    // Exact names of the folders and files that belong to the machine.
    static const char* const kNames[] = {"drives",        "spool",           "desktop",      "images",
                                         "copies",        "mutexes",         "pipes",        "trace.log",
                                         "pending-renames", "attributes.lock", "install.lock", "registry.lock",
                                         "services.lock", "clock"};
    static const char* const kWrittenWhole[] = {"machine.ini", "registry.reg", "services.ini", "attributes"};
    for (const char* n : kNames)
        if (name == n) return true;
    for (const char* file : kWrittenWhole) {
        const std::string f = file, tmp = f + ".tmp";
        if (name == f) return true;
        // Matches the temporaries left as NAME.tmpPID: "registry.reg.tmp4711" belongs to the
        // machine, while "registry.reg.tmp" with no digits and "registry.reg.tmpx" do not.
        if (name.size() > tmp.size() && name.compare(0, tmp.size(), tmp) == 0 &&
            name.find_first_not_of("0123456789", tmp.size()) == std::string::npos)
            return true;
    }
    return false;
}

}  // namespace

MachineRootEntries Machine_OwnEntries(const std::string& hostRoot) {
    MachineRootEntries entries;
    std::error_code ec;
    // A read error ends the listing quietly, keeping what was found so far.
    for (auto it = fs::directory_iterator(hostRoot, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        (IsMachineEntry(name) ? entries.own : entries.foreign).push_back(name);
    }
    // Sorted so that the first foreign entry Machine_Create names is the same each time.
    std::sort(entries.own.begin(), entries.own.end());
    std::sort(entries.foreign.begin(), entries.foreign.end());
    return entries;
}

namespace {

// Deletes a file or a folder with all it holds.  What goes away meanwhile
// (another program deleted it) is gone, as asked; anything else that cannot
// be deleted is named with the system's reason.
bool RemoveTree(const fs::path& p, std::string* why) {
    std::error_code ec;
    // symlink_status, so a link is deleted as a link and its target is left alone.
    const fs::file_status st = fs::symlink_status(p, ec);
    auto gone = [](const std::error_code& e) { return e == std::errc::no_such_file_or_directory; };
    auto fail = [&](const char* what, const std::error_code& e) {
        if (why) *why = std::string(what) + p.string() + ": " + e.message();
        return false;
    };
    // A path that is already gone counts as deleted.
    if (ec) return gone(ec) || fail("cannot look at ", ec);
    if (st.type() == fs::file_type::directory) {
        for (auto it = fs::directory_iterator(p, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
            if (!RemoveTree(it->path(), why)) return false;
        if (ec && !gone(ec)) return fail("cannot list ", ec);
    }
    // fs::remove returns false with no error when nothing was there.
    if (!fs::remove(p, ec) && ec && !gone(ec)) return fail("cannot delete ", ec);
    return true;
}

}  // namespace

bool Machine_Create(const std::string& hostRoot, const MachineSettings& settings, std::string* why) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    std::string reason;
    auto refuse = [&](std::string text) {
        if (why) *why = std::move(text);
        return false;
    };
    std::error_code ec;
    fs::path root = fs::absolute(hostRoot, ec);
    if (fs::exists(root, ec)) {
        // Only a machine (or an empty folder) is wiped, and of a machine only
        // what the stand-in made: a person's own files beside it stay, and
        // the machine is then refused.
        bool isMachine = fs::exists(root / "machine.ini", ec);
        // An existing file that is not a folder is neither empty nor a machine, so it is refused.
        bool empty = fs::is_directory(root, ec) && fs::is_empty(root, ec);
        if (!isMachine && !empty) return refuse(root.string() + " is not empty and holds no machine");
        if (isMachine) {
            // All checks run before anything is removed, so a refused machine is left as it was.
            const MachineRootEntries entries = Machine_OwnEntries(root.string());
            if (!entries.foreign.empty())
                return refuse(root.string() + " holds files that are not the machine's: " + entries.foreign.front());
            // A program still running there would go on in the new machine.
            const std::vector<MachineProgram> running = Process_MachinePrograms(root.string());
            if (!running.empty())
                return refuse("programs still run on the machine at " + root.string() + ": " +
                              Process_MachineProgramsText(root.string(), running));
            // Only the machine's own entries are removed, stopping at the first that cannot be.
            for (const std::string& name : entries.own)
                if (!RemoveTree(root / name, &reason)) return refuse(reason);
        }
    }
    // From here on, this process has the new root selected, before its folders and files exist.
    fs::create_directories(root, ec);
    if (ec) return refuse("cannot make " + root.string() + ": " + ec.message());
    g_root = root.string();
    g_settings = settings;
    g_loaded = true;
    const std::string& u = settings.userName;
    const char* dirs[] = {"Windows/System32/spool/drivers/x64/3",
                          "Windows/System32/spool/drivers/W32X86/3",
                          "Windows/System32/spool/prtprocs/x64",
                          "Windows/System32/spool/prtprocs/W32X86",
                          "Windows/System32/DriverStore/FileRepository",
                          "Windows/SysWOW64",
                          "Windows/Fonts",
                          "Windows/inf",
                          "Windows/Temp",
                          "Program Files",
                          "Program Files (x86)",
                          "ProgramData/Microsoft/Windows/Start Menu/Programs/Startup",
                          "ProgramData/Microsoft/Windows/Templates",
                          "Users/Public/Documents",
                          "Users/Public/Desktop"};
    // The host folder of the Windows drive is named by its lower-case letter, and a setting that
    // is not a letter falls back to c: 'd' gives drives/d.
    char letter = static_cast<char>(std::isalpha(static_cast<unsigned char>(settings.systemDrive))
                                        ? std::tolower(static_cast<unsigned char>(settings.systemDrive))
                                        : 'c');
    // The stored letter is upper-cased. Only defaults starting with "C:\Windows" (case-sensitive)
    // move: with drive D, "C:\Windows\x.exe" becomes "D:\Windows\x.exe", while "C:\Tools" stays.
    g_settings.systemDrive = static_cast<char>(std::toupper(letter));
    // The default program and current folders follow Windows to its drive.
    for (std::string* p : {&g_settings.exeName, &g_settings.currentDir})
        if (p->rfind("C:\\Windows", 0) == 0) (*p)[0] = g_settings.systemDrive;
    const fs::path drive = root / "drives" / std::string(1, letter);
    // drives/c is always made, even when Windows lies on another drive.
    std::vector<fs::path> folders = {root / "drives/c", root / "spool"};
    for (const char* d : dirs) folders.push_back(drive / d);
    for (const char* d : {"AppData/Roaming", "AppData/Local/Temp", "Documents", "Desktop"})
        folders.push_back(drive / "Users" / u / d);
    for (const fs::path& folder : folders) {
        fs::create_directories(folder, ec);
        if (ec) return refuse("cannot make " + folder.string() + ": " + ec.message());
    }
    // The registry before the settings: a folder with its settings is a
    // machine, and a machine has its registry.
    if (!Internal_MakeRegistry())
        return refuse("cannot write " + (root / "registry.reg").string() + ": " + std::strerror(errno));
    // Here the folder has its registry but no machine.ini, so Machine_Use still refuses it.
    PausePoint("Machine_Create");  // made but for its settings, which say a machine is there
    if (!WriteSettings()) return refuse("cannot write " + (root / "machine.ini").string() + ": " + std::strerror(errno));
    // The caches of the machine selected before are dropped only once the new one is complete.
    Internal_ResetMachineState();
    Internal_UseMachineClock(g_root, g_settings.virtualClock);
    return true;
}

bool Machine_Use(const std::string& hostRoot) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    std::error_code ec;
    fs::path root = fs::absolute(hostRoot, ec);
    // Without machine.ini the folder is refused and the current selection stays.
    if (!fs::exists(root / "machine.ini", ec)) return false;
    g_root = root.string();
    LoadSettings();
    g_loaded = true;
    Internal_ResetMachineState();
    Internal_UseMachineClock(g_root, g_settings.virtualClock);
    // Only Machine_Use, when it selects an existing machine, plugs its configured USB printers;
    // Machine_Create does not.
    Internal_PlugConfiguredUsbPrinters();
    return true;
}

void Internal_TakeEnvironmentMachineClock() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    const char* env = std::getenv("QM_MACHINE_ROOT");
    // Does nothing once a machine is selected, since selecting one applies its clock.
    if (!g_root.empty() || !env || !*env) return;
    std::error_code ec;
    const fs::path root = fs::absolute(env, ec);
    if (ec) return;
    std::ifstream in(root / "machine.ini");
    for (std::string line; std::getline(in, line);) {
        const size_t eq = line.find('=');
        // Only the VirtualClock key is read, and the machine is not selected. A line with 0 does
        // not turn the clock off; the scan just goes on.
        if (eq != std::string::npos && Trim(line.substr(0, eq)) == "VirtualClock" &&
            ParseNumber(Trim(line.substr(eq + 1))) != 0) {
            Internal_UseMachineClock(root.string(), true);
            return;
        }
    }
}

bool Machine_Selected() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // Unlike Machine_Root, a missing machine gives false instead of ending the process, though
    // this call may select the machine $QM_MACHINE_ROOT names.
    return SelectFromEnvironment();
}

MachineLock::MachineLock(const char* name) {
    // Machine_Root ends the process when no machine is selected.
    const std::string path = Machine_Root() + "/" + name + ".lock";
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // locked starts at -1 so that, once the file is open, only the flock result decides success.
    int locked = fd_ >= 0 ? -1 : 0;
    // Waits for an exclusive lock and retries when a signal interrupts it. Each MachineLock opens
    // the file anew, so a second lock of the same name waits even within the same process.
    while (fd_ >= 0 && (locked = ::flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (fd_ >= 0 && locked == 0) return;
    const int e = errno;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // The errno from open or flock becomes a Windows error: a read-only filesystem (EROFS) gives
    // ERROR_ACCESS_DENIED, and any errno not listed gives ERROR_LOCK_VIOLATION.
    switch (e) {
    case ENOSPC:
    case EDQUOT: error_ = ERROR_DISK_FULL; break;
    case ENOENT:
    case ENOTDIR: error_ = ERROR_PATH_NOT_FOUND; break;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: error_ = ERROR_ACCESS_DENIED; break;
    default: error_ = ERROR_LOCK_VIOLATION; break;
    }
    std::fprintf(stderr, "winsim: cannot take the machine's lock %s: %s\n", path.c_str(), std::strerror(e));
    SetLastError(error_);
}

MachineLock::~MachineLock() {
    // A lock that failed in the constructor holds nothing to release.
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
}

const std::string& Machine_Root() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    EnsureSelected();
    return g_root;
}

MachineSettings& Machine_Settings() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    EnsureSelected();
    return g_settings;
}

bool Machine_SaveSettings() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    EnsureSelected();
    if (!WriteSettings()) return false;
    // Applies the clock again so that a changed VirtualClock takes effect in this process at once.
    Internal_UseMachineClock(g_root, g_settings.virtualClock);
    return true;
}

bool NormalizeWinPath(const std::u16string& in, std::u16string& out) {
    // The error code is dropped; the caller learns only whether the path is valid.
    DWORD err;
    return Internal_Normalize(in, out, &err);
}

bool Internal_Normalize(const std::u16string& input, std::u16string& out, DWORD* err) {
    std::u16string s = input;
    for (auto& c : s)
        if (c == '/') c = '\\';
    bool longPrefix = false;
    if (s.rfind(u"\\\\?\\", 0) == 0) {
        s = s.substr(4);
        longPrefix = true;
    }
    if (s.empty()) {
        *err = ERROR_PATH_NOT_FOUND;
        return false;
    }
    if (s.size() >= 2 && s[0] == '\\' && s[1] == '\\') {
        *err = ERROR_BAD_PATHNAME;  // UNC shares are not part of this machine
        return false;
    }
    char16_t drive;
    std::u16string rest;
    std::u16string cwd = Widen(Machine_Settings().currentDir);
    if (s.size() >= 2 && s[1] == ':') {
        drive = towupper16(s[0]);
        // "1:\x" is refused, because the drive must be a letter after upper-casing.
        if (drive < 'A' || drive > 'Z') {
            *err = ERROR_INVALID_NAME;
            return false;
        }
        rest = s.substr(2);
        if (rest.empty() || rest[0] != '\\') {
            if (!cwd.empty() && towupper16(cwd[0]) == drive) rest = cwd.substr(2) + u"\\" + rest;
            else rest = u"\\" + rest;
        }
    } else if (s[0] == '\\') {
        // A rooted path without a drive takes the current folder's drive, or C when no current
        // folder is set.
        drive = cwd.empty() ? u'C' : towupper16(cwd[0]);
        rest = s;
    } else {
        drive = cwd.empty() ? u'C' : towupper16(cwd[0]);
        // A current folder of just "C:" adds nothing before the name.
        rest = (cwd.size() > 2 ? cwd.substr(2) : u"") + u"\\" + s;
    }
    std::vector<std::u16string> parts;
    size_t i = 0;
    // The <= runs one more round for the text after the last separator; an empty trailing piece is
    // skipped.
    while (i <= rest.size()) {
        size_t j = rest.find(u'\\', i);
        if (j == std::u16string::npos) j = rest.size();
        std::u16string c = rest.substr(i, j - i);
        i = j + 1;
        if (c.empty() || c == u".") continue;
        if (c == u"..") {
            // ".." above the root is dropped: "C:\..\x" gives C:\x.
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        for (char16_t ch : c) {
            if (IsInvalidNameChar(ch)) {
                *err = ERROR_INVALID_NAME;
                return false;
            }
        }
        // Windows drops trailing dots and spaces of a component.
        while (!c.empty() && (c.back() == '.' || c.back() == ' ')) c.pop_back();
        // A component made only of dots and spaces, other than "." and "..", vanishes: "a\...\b"
        // gives "a\b".
        if (c.empty()) continue;
        parts.push_back(c);
    }
    out.assign(1, drive);
    out += u":";
    for (auto& p : parts) out += u"\\" + p;
    // With no components left, the result is the drive's root, "C:\".
    if (parts.empty()) out += u"\\";
    // The limit counts the whole result: MAX_PATH characters or more are refused unless the path
    // came with \\?\.
    if (!longPrefix && out.size() >= MAX_PATH) {
        *err = ERROR_FILENAME_EXCED_RANGE;
        return false;
    }
    return true;
}

bool MapPath(const WCHAR* winPath, std::string& hostPath, DWORD* err) {
    DWORD dummy;
    // err is optional in both overloads.
    if (!err) err = &dummy;
    if (!winPath) {
        *err = ERROR_INVALID_PARAMETER;
        return false;
    }
    return MapPath(std::u16string(winPath), hostPath, err);
}

bool MapPath(const std::u16string& winPath, std::string& hostPath, DWORD* err) {
    DWORD dummy;
    if (!err) err = &dummy;
    std::u16string norm;
    if (!Internal_Normalize(winPath, norm, err)) return false;
    // norm always begins with "X:\", so norm[0] is the drive letter and index 3 is the first
    // component.
    std::string host = Machine_Root() + "/drives/" + static_cast<char>(towlower16(norm[0]));
    // The components as written.  Where the path as written is there, each
    // folder on the way is there as written too, and every component
    // matches itself: one look at the whole path (or, for a path whose last
    // component is not there as written, at its folder) stands for the look
    // at each component.
    if (norm.size() <= 3) {
        hostPath = std::move(host);
        return true;
    }
    // The bytes of a '\\' in UTF-8 are that character alone: the separators
    // of the path's text are those of its components.
    std::string rest = Narrow(std::u16string_view(norm).substr(3));
    const size_t lastSeparator = rest.rfind('\\');
    std::replace(rest.begin(), rest.end(), '\\', '/');
    std::string exact = host + "/" + rest;
    struct stat st;
    // A path present exactly as written needs no case matching.
    if (::lstat(exact.c_str(), &st) == 0) {
        hostPath = std::move(exact);
        return true;
    }
    size_t i = 3;  // the first component not known to be there as written
    if (lastSeparator != std::string::npos) {
        const std::string folder = host + "/" + rest.substr(0, lastSeparator);
        // When the folder is present as written, only the last component is matched. For
        // C:\App\Setup.EXE stored as setup.exe, only "Setup.EXE" is looked up.
        if (::lstat(folder.c_str(), &st) == 0) {
            host = folder;
            i = norm.rfind(u'\\') + 1;
        }
    }
    while (i < norm.size()) {
        size_t j = norm.find(u'\\', i);
        if (j == std::u16string::npos) j = norm.size();
        // Once a component is not found, its name as written is kept, and the later components are
        // looked for in a folder that is not there, so they stay as written too.
        host += "/" + MatchComponent(host, norm.substr(i, j - i));
        i = j + 1;
    }
    // Succeeds whether or not the file exists; the caller decides what a missing file means.
    hostPath = host;
    return true;
}

std::u16string HostToWinPath(const std::string& hostPath) {
    std::string prefix = Machine_Root() + "/drives/";
    // A host path outside this machine's drives gives an empty string.
    if (hostPath.rfind(prefix, 0) != 0 || hostPath.size() < prefix.size() + 1) return u"";
    std::u16string w;
    // The drive letter is upper-cased and the rest keeps the host's spelling:
    // root/drives/d/Users/x gives D:\Users\x, and root/drives/c gives C:\.
    w += towupper16(static_cast<char16_t>(hostPath[prefix.size()]));
    w += u":";
    std::u16string rest = Widen(hostPath.substr(prefix.size() + 1));
    for (auto& c : rest)
        if (c == '/') c = '\\';
    w += rest.empty() ? u"\\" : rest;
    return w;
}

namespace {
// "C:" or the letter of the drive that holds Windows.
std::u16string SystemDrive() {
    // Read from the settings at each call, so a changed SystemDrive applies at once.
    return std::u16string(1, static_cast<char16_t>(Machine_Settings().systemDrive)) + u":";
}
}  // namespace

std::u16string KnownFolder_Windows() { return SystemDrive() + u"\\Windows"; }
std::u16string KnownFolder_System() { return SystemDrive() + u"\\Windows\\System32"; }
std::u16string KnownFolder_ProgramFiles() { return SystemDrive() + u"\\Program Files"; }
std::u16string KnownFolder_ProgramFilesX86() { return SystemDrive() + u"\\Program Files (x86)"; }
// Follows the UserName setting, like the Users/<name> folders Machine_Create makes.
std::u16string KnownFolder_UserProfile() { return SystemDrive() + u"\\Users\\" + Widen(Machine_Settings().userName); }
std::u16string KnownFolder_AppData() { return JoinWin(KnownFolder_UserProfile(), u"AppData\\Roaming"); }
std::u16string KnownFolder_LocalAppData() { return JoinWin(KnownFolder_UserProfile(), u"AppData\\Local"); }
// Temp, Documents and the AppData folders match those Machine_Create makes under the user's
// profile.
std::u16string KnownFolder_Temp() { return JoinWin(KnownFolder_LocalAppData(), u"Temp"); }
std::u16string KnownFolder_Public() { return SystemDrive() + u"\\Users\\Public"; }
std::u16string KnownFolder_ProgramData() { return SystemDrive() + u"\\ProgramData"; }
std::u16string KnownFolder_Documents() { return JoinWin(KnownFolder_UserProfile(), u"Documents"); }
// The x64 driver folder that Machine_Create makes on the Windows drive.
std::u16string KnownFolder_DriverDir() { return KnownFolder_System() + u"\\spool\\drivers\\x64\\3"; }
std::u16string KnownFolder_CommonPrograms() {
    return KnownFolder_ProgramData() + u"\\Microsoft\\Windows\\Start Menu\\Programs";
}

}  // namespace winsim

namespace winsim {

bool Machine_PlaceSystemPrograms(const std::string& hostProgram, std::string* why) {
    // The same host program is copied under each of the three names.
    for (const char16_t* name : {u"rundll32.exe", u"cmd.exe", u"timeout.exe"}) {
        std::string host;
        DWORD err = 0;
        // MapPath matches System32 and the name without regard to case, so an existing file
        // spelled in another case is the one replaced.
        if (!MapPath(KnownFolder_System() + u"\\" + name, host, &err)) {
            if (why) *why = "no place for " + Narrow(name) + " in System32";
            return false;
        }
        std::error_code ec;
        // Its error is ignored; a folder that cannot be made shows up as the copy's failure.
        std::filesystem::create_directories(std::filesystem::path(host).parent_path(), ec);
        // A new file renamed over the old: a running copy keeps its file.
        if (!HostFile_CopyReplacing(hostProgram, host, false, why)) return false;
    }
    return true;
}

}  // namespace winsim
