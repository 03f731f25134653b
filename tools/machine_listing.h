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
