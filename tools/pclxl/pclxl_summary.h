// A summary of a PCL XL job read as a stream: the PJL settings that decide
// copies and duplex, and the pages with their copy counts.  It keeps nothing
// of the job but these counts and never expands images, so a job of any size
// is summarised in a small, fixed amount of memory.
#pragma once

#include <cstdint>
#include <istream>
#include <string>

namespace pxl {

struct Summary {
    uint64_t bytes = 0;        // bytes read
    int pages = 0;             // BeginPage operators: the sides the job holds
    uint64_t pageCopies = 0;   // the sum of each page's copies: its PageCopies, else @PJL SET COPIES
    int pjlCopies = 1;         // @PJL SET COPIES: uncollated copies of each page
    int pjlQuantity = 1;       // @PJL SET QTY: collated copies of the whole job
    bool duplex = false;       // @PJL SET DUPLEX=ON
    std::string binding;       // @PJL SET BINDING value, "" when absent
    std::string error;         // "" when the stream reads to its end cleanly

    // The sides the printer prints: every page with its own copies, times the
    // job's copies.
    uint64_t SidesPrinted() const { return pageCopies * static_cast<uint64_t>(pjlQuantity); }
};

// Reads a whole job (UEL, PJL, the binary stream, the PJL trailer).
Summary Summarize(std::istream& in);

}  // namespace pxl
