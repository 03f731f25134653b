// The listing of a simulated machine (winsim-machine dump): its settings,
// drives, folders and files, shell links, devices, ports, print queues,
// spooler jobs and registry, in a stable order so that two listings of the
// same machine compare line by line.
#pragma once

#include <string>

namespace winsim {

struct MachineListingOptions {
    // Leaves out what differs between runs and builds of the same
    // installation: the machine's host folder, file sizes (built files differ
    // between builds) and spooled jobs' host files.  The reviewed listings of
    // the tests are written this way.
    bool stable = false;
};

// The selected machine's listing.
std::string MachineListing(const MachineListingOptions& options = {});
// Its sections on their own: the print queues and the default printer; the
// spooler's jobs.
std::string MachineQueuesListing();
std::string MachineJobsListing(const MachineListingOptions& options = {});

}  // namespace winsim

// ---- In detail ----
// `winsim-machine dump` lists the drives, then each drive's folders (empty ones too, ending in "\")
// and files sorted by path without regard to letter case, the shell links, the device instances
// (sorted, "(not present)" marked), the queues, the jobs and the registry, so two dumps of one
// machine compare line by line and a golden listing can be reviewed. It also lists the spooler's
// ports with their monitors and the default printer; `--stable` leaves out the machine's host
// folder, file sizes (built files differ between the normal and sanitizer builds) and job files
// (`MachineListing` in `tools/machine_listing`).
