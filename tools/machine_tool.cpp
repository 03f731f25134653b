// winsim-machine: makes and inspects simulated machines.
//
//   winsim-machine create [--force] [--no-driver] [--virtual-clock] [ROOT]
//                                   a fresh machine with the built driver on a
//                                   queue (--force: over an existing machine,
//                                   whose own files only are deleted;
//                                   --no-driver: without driver and queue;
//                                   --virtual-clock: the machine's clock moves
//                                   only as its programs wait)
//   winsim-machine dump [--stable] [ROOT]
//                                   settings, files (with each shell link's target and
//                                   arguments), devices, ports, registry and spooler state
//   winsim-machine registry [ROOT]  the registry only
//   winsim-machine jobs [ROOT]      the spooler's jobs
//   winsim-machine cancel ID [ROOT] takes job ID off the spooler (its files deleted)
//   winsim-machine purge [ROOT]     takes every job that is not being written off
//   winsim-machine defaults [ROOT]  the driver's settings as an application gets
//                                   them (DocumentPropertiesW)
//   winsim-machine wait [--started-by PID] [ROOT]
//                                   waits until no program runs on the machine
//                                   (that process PID started)
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
#include "kernel/pause_point.h"
#include "kernel/process.h"
#include "machine_listing.h"
#include "machine/machine_root.h"
#include "pcl6/intrface/fieldtext.h"
#include "tool_main.h"
#include "win32.h"

namespace fs = std::filesystem;
using namespace winsim;

namespace {

constexpr char16_t kQueue[] = u"Vorna QM-L740P Series PCL6";

const char kUsage[] =
    "usage: winsim-machine COMMAND [ROOT]\n"
    "  create [--force] [--no-driver] [--virtual-clock] [ROOT]\n"
    "                           make a fresh machine with the built driver on a queue (and System32's\n"
    "                           rundll32.exe, cmd.exe and timeout.exe stand-ins); over an existing\n"
    "                           machine only with --force, which deletes its drives with every\n"
    "                           file on them, registry, jobs and settings (a folder that also\n"
    "                           holds other files is refused);\n"
    "                           --no-driver: no driver and no queue, for the setup program to install;\n"
    "                           --virtual-clock: one clock for every program on the machine that\n"
    "                           moves only as they wait (their pauses and timers take no real time);\n"
    "                           a machine on which programs still run is replaced once they have ended\n"
    "  dump [--stable] [ROOT]   settings, files, devices, ports, queues, jobs and registry\n"
    "                           (--stable: without the machine's folder, file sizes and job files,\n"
    "                           as the tests' reviewed listings are written)\n"
    "  registry [ROOT]          the registry, in regedit's export format\n"
    "  jobs [ROOT]              the spooler's jobs (a job whose writing process has gone is aborted)\n"
    "  cancel ID [ROOT]         take job ID off the spooler: its record and bytes are deleted, and a\n"
    "                           program still writing it is told the job was cancelled\n"
    "  purge [ROOT]             take every job off the spooler that is not being written (printed\n"
    "                           and aborted jobs)\n"
    "  defaults [ROOT]          the driver's settings as an application gets them\n"
    "  plug-mfp [ROOT]          plug in the package's multifunction USB printer (QM-L740P: printer,\n"
    "                           scanner, fax and web-services functions) on port USB001\n"
    "  wait [--started-by PID] [ROOT]\n"
    "                           wait until no program runs on the machine (with --started-by: none\n"
    "                           that the process PID started, itself or through the programs it started)\n"
    "ROOT defaults to $QM_MACHINE_ROOT, else ./machine.\n";

int Usage(const std::string& problem) {
    std::fprintf(stderr, "winsim-machine: %s\n%s", problem.c_str(), kUsage);
    return 2;
}

std::string DefaultRoot() {
    const char* env = std::getenv("QM_MACHINE_ROOT");
    return env && *env ? env : "machine";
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
                  << "  device " << Narrow(Field_Text(d->dmDeviceName)) << "\n  paper " << d->dmPaperSize << " ("
                  << Narrow(Field_Text(d->dmFormName)) << "), orientation " << d->dmOrientation << "\n  copies " << d->dmCopies
                  << ", collate " << d->dmCollate << ", duplex " << d->dmDuplex << "\n  resolution "
                  << d->dmPrintQuality << " x " << d->dmYResolution << " dpi, scale " << d->dmScale << "%\n";
    }
    ClosePrinter(hp);
    return rc;
}


// What `create --force` deletes of an existing machine.
constexpr char kWiped[] =
    "its drives with every file on them, its registry, its spooler's jobs and its settings "
    "(machine.ini, registry.reg, drives/, spool/ and the stand-in's state files)";

// "" or why a machine cannot be made at root.
std::string CheckCreate(const fs::path& root, bool force) {
    std::error_code ec;
    if (fs::exists(root / "machine.ini", ec)) {
        // Only what the stand-in made goes; a root that holds anything else
        // is not wiped at all.
        const MachineRootEntries entries = Machine_OwnEntries(root.string());
        if (!entries.foreign.empty()) {
            std::string names;
            for (const std::string& n : entries.foreign) names += (names.empty() ? "" : ", ") + n;
            return root.string() + " holds a machine and files that are not the machine's (" + names +
                   "): move them out of the folder first, or choose another folder; nothing was removed";
        }
        if (!force)
            return "a machine already exists at " + root.string() + "; making a fresh one deletes " + kWiped +
                   ": add --force to do so";
        return "";
    }
    if (fs::exists(root, ec)) {
        if (!fs::is_directory(root, ec)) return root.string() + " is a file, not a folder";
        if (!fs::is_empty(root, ec)) return root.string() + " is a folder that is not empty and not a machine";
        return "";
    }
    fs::path parent = root.parent_path();
    while (!parent.empty() && !fs::exists(parent, ec) && parent != parent.parent_path()) parent = parent.parent_path();
    if (!parent.empty() && fs::exists(parent, ec) && !fs::is_directory(parent, ec))
        return root.string() + " cannot be made: " + parent.string() + " is a file";
    return "";
}

// Making a machine is exclusive, as for qm-print --create: a run takes the
// folder's lock (the folder made first when it is new) and holds it until
// it ends, so that runs started together on one folder make the machine one
// after the other; a run that finds the lock taken says so and waits
// (*waited).  The descriptor of the locked folder, or -1 with *why.
int LockMachineFolder(const fs::path& root, bool* waited, std::string* why) {
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) {
        *why = "cannot make " + root.string() + ": " + ec.message();
        return -1;
    }
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *why = "cannot open " + root.string() + ": " + std::strerror(errno);
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    if (errno == EWOULDBLOCK) {
        std::fprintf(stderr, "winsim-machine: another program is making a machine at %s; waiting for it to finish\n",
                     root.c_str());
        *waited = true;
        PausePoint("create-wait");
        int locked;
        do locked = ::flock(fd, LOCK_EX);
        while (locked != 0 && errno == EINTR);
        if (locked == 0) return fd;
    }
    *why = "cannot lock " + root.string() + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
}


int Run(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return Usage("a command is needed");
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    std::string cmd = args[0];
    bool force = false, stable = false, noDriver = false, virtualClock = false;
    unsigned long startedBy = 0;
    std::vector<std::string> rest;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--started-by" && cmd == "wait") {
            const std::string pid = i + 1 < args.size() ? args[++i] : "";
            if (pid.empty() || pid.size() > 9 || !std::all_of(pid.begin(), pid.end(), ::isdigit) || std::stoul(pid) == 0)
                return Usage("--started-by needs a process id");
            startedBy = std::stoul(pid);
        } else if (args[i] == "--force" && cmd == "create") force = true;
        else if (args[i] == "--stable" && cmd == "dump") stable = true;
        else if (args[i] == "--no-driver" && cmd == "create") noDriver = true;
        else if (args[i] == "--virtual-clock" && cmd == "create") virtualClock = true;
        else if (args[i] == "--help" || args[i] == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (args[i].size() > 1 && args[i][0] == '-') return Usage("unknown option " + args[i]);
        else rest.push_back(args[i]);
    }
    static const char* const kCommands[] = {"create", "dump",    "registry", "jobs",
                                            "cancel", "purge",   "defaults", "plug-mfp", "wait"};
    if (std::find(std::begin(kCommands), std::end(kCommands), cmd) == std::end(kCommands))
        return Usage("unknown command " + cmd);
    DWORD jobId = 0;
    if (cmd == "cancel") {
        const std::string id = rest.empty() ? "" : rest[0];
        if (id.empty() || id.size() > 9 || !std::all_of(id.begin(), id.end(), ::isdigit) || std::stoul(id) == 0)
            return Usage("cancel needs a job id (a number that winsim-machine jobs lists)");
        jobId = static_cast<DWORD>(std::stoul(id));
        rest.erase(rest.begin());
    }
    if (rest.size() > 1) return Usage("one machine root at most");
    if (!rest.empty() && rest[0].empty()) return Usage("an empty machine root: name a folder");
    std::error_code ec;
    const std::string root = fs::absolute(rest.empty() ? DefaultRoot() : rest[0], ec).string();
    if (cmd == "create") {
        // A folder is looked at only under its lock: another run may be
        // making a machine in it.  The lock goes with the process.
        std::string why;
        if (!fs::is_directory(root, ec)) why = CheckCreate(root, force);
        bool waited = false;
        if (why.empty() && LockMachineFolder(root, &waited, &why) >= 0) why = CheckCreate(root, force);
        if (!why.empty()) {
            if (waited && fs::exists(fs::path(root) / "machine.ini", ec))
                why = "another program made a machine at " + root + " while this run waited: " + why;
            std::fprintf(stderr, "winsim-machine: %s\n", why.c_str());
            return 1;
        }
        if (::access(root.c_str(), W_OK | X_OK) != 0) {  // a read-only file system, say
            std::fprintf(stderr, "winsim-machine: cannot make a machine at %s: %s\n", root.c_str(), std::strerror(errno));
            return 1;
        }
        const bool replacing = fs::exists(fs::path(root) / "machine.ini", ec);
        // A program still running on the machine (a removal's batch, say)
        // would go on deleting in the new one: it is waited for first.
        if (replacing)
            Process_WaitMachinePrograms(root, 0, [&](const std::vector<MachineProgram>& running) {
                std::fprintf(stderr,
                             "winsim-machine: programs still run on the machine at %s: %s; waiting for them to end "
                             "before it is replaced\n",
                             root.c_str(), Process_MachineProgramsText(root, running).c_str());
            });
        MachineSettings settings;
        settings.virtualClock = virtualClock;
        if (!Machine_Create(root, settings, &why)) {
            std::fprintf(stderr, "winsim-machine: cannot make a machine at %s: %s\n", root.c_str(), why.c_str());
            return 1;
        }
        if (!Machine_PlaceSystemPrograms(QM_SYSTEM_PROGRAM, &why)) {
            std::fprintf(stderr, "winsim-machine: cannot place the system programs: %s\n", why.c_str());
            return 1;
        }
        if (!noDriver && !InstallBuiltDriver(QM_DRIVER_BUILD_DIR, kQueue, u"USB001", &why)) {
            std::fprintf(stderr, "winsim-machine: driver installation failed: %s\n", why.c_str());
            return 1;
        }
        if (replacing) std::cout << "deleted the machine that was at " << root << ": " << kWiped << "\n";
        std::cout << "machine at " << Machine_Root() << "\n" << MachineQueuesListing();
        return 0;
    }
    if (cmd == "wait") {
        if (!fs::exists(fs::path(root) / "machine.ini", ec)) {
            std::fprintf(stderr, "winsim-machine: no machine at %s\n", root.c_str());
            return 1;
        }
        Process_WaitMachinePrograms(root, startedBy, [&](const std::vector<MachineProgram>& running) {
            std::fprintf(stderr, "winsim-machine: waiting for programs on the machine at %s to end: %s\n",
                         root.c_str(), Process_MachineProgramsText(root, running).c_str());
        });
        return 0;
    }
    if (!Machine_Use(root)) {
        std::fprintf(stderr, "winsim-machine: no machine at %s (make one with: winsim-machine create %s)\n",
                     root.c_str(), root.c_str());
        return 1;
    }
    if (std::string why = MachineRegistryProblem(); !why.empty()) {
        std::fprintf(stderr, "winsim-machine: %s\n", why.c_str());
        return 1;
    }
    if (cmd == "registry") {
        std::cout << Registry_Export();
    } else if (cmd == "jobs") {
        std::cout << MachineJobsListing();
    } else if (cmd == "cancel") {
        const std::vector<SpoolJob> jobs = Spooler_Jobs();
        auto job = std::find_if(jobs.begin(), jobs.end(), [&](const SpoolJob& j) { return j.id == jobId; });
        if (job == jobs.end() || !Spooler_DeleteJob(jobId)) {
            std::fprintf(stderr, "winsim-machine: no job %u on the machine at %s\n", jobId, root.c_str());
            return 1;
        }
        std::cout << "cancelled job " << jobId << " (" << job->status << ", \"" << Narrow(job->document) << "\")\n";
    } else if (cmd == "purge") {
        int purged = 0, left = 0;
        for (const SpoolJob& j : Spooler_Jobs()) {
            if (j.status == "printing") {
                ++left;
                continue;
            }
            if (Spooler_DeleteJob(j.id)) ++purged;
        }
        std::cout << "purged " << purged << (purged == 1 ? " job" : " jobs");
        if (left) std::cout << "; " << left << (left == 1 ? " job is" : " jobs are") << " still being written";
        std::cout << "\n";
    } else if (cmd == "dump") {
        std::cout << MachineListing({stable});
    } else if (cmd == "defaults") {
        return ShowDefaults();
    } else if (cmd == "plug-mfp") {
        UsbPrinterDevice* mfp = UsbPrinter_PlugMultifunction(Multifunction_QmL740P(), u"MFP1", 1);
        if (!mfp) {
            std::fprintf(stderr, "winsim-machine: cannot plug the multifunction printer\n");
            return 1;
        }
        for (const std::u16string* id :
             {&mfp->instanceId, &mfp->printerInstanceId, &mfp->scannerInstanceId, &mfp->faxInstanceId, &mfp->ewsInstanceId})
            std::cout << "plugged " << Narrow(*id) << "\n";
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return tools::GuardedMain("winsim-machine", 1, [&] { return Run(argc, argv); });
}
