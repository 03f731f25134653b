// The PCL XL reader of the tools and tests (pxldump, qm-print's check of its
// job): any bytes, as a whole job and as a bare piece of the stream; the
// reader must end with a list of errors or a clean read, never touch
// memory it does not own, and list what it read.
#include <sstream>
#include <string>
#include <vector>

#include "pclxl/pclxl_decoder.h"
#include "pclxl/pclxl_summary.h"
#include "support/fuzz_machine.h"

namespace {

// A small job as the driver frames it: UEL, PJL, the stream header, a
// session with one page that draws a line.
void Seeds(const qmfuzz::SeedSink& write)
{
    const std::string head =
        "\x1B%-12345X@PJL JOB NAME=\"seed\"\r\n@PJL ENTER LANGUAGE=PCLXL\r\n) HP-PCL XL;2;0;Comment\n";
    std::string ops;
    ops += "\xD1\x58\x02\x58\x02\xF8\x89\xC0\x00\xF8\x86\xC0\x00\xF8\x8F\x41";            // BeginSession
    ops += "\xC0\x00\xF8\x28\xC0\x00\xF8\x29\xC0\x00\xF8\x26\x48";                         // OpenDataSource
    ops += "\xC0\x00\xF8\x25\xC0\x00\xF8\x28\x43";                                          // BeginPage (A4? minimal)
    ops += "\xD3\x10\x00\x20\x00\xF8\x4C\x6B";                                              // SetCursor
    ops += "\xD3\x40\x00\x40\x00\xF8\x4C\x74";                                              // LineRelPath
    ops += "\x44\x49\x42";                                                                  // EndPage, CloseDataSource, EndSession
    const std::string tail = "\x1B%-12345X@PJL EOJ\r\n\x1B%-12345X";
    // The first byte: 0 a whole job, 1 a fragment (low byte first).
    const std::string job = std::string(1, '\0') + head + ops + tail;
    write("job", std::vector<uint8_t>(job.begin(), job.end()));
    const std::string unclosed = std::string(1, '\0') + "\x1B%-12345X@PJL JOB NAME=\"unclosed \xFC\r\n\x1B%-12345X";
    write("pjl-unclosed", std::vector<uint8_t>(unclosed.begin(), unclosed.end()));
    // FontHeaderLength as a real32 far past any length.
    const std::string real = "\x01\xC5\xCA\xF2\x49\x71\xF8\xA7\x50\xFB\x01\x00";
    write("fragment-real-length", std::vector<uint8_t>(real.begin(), real.end()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qmfuzz::Start(false, Seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    // The first byte chooses a whole job or a fragment, and its byte order.
    pxl::Options options;
    options.fragment = data[0] & 1;
    options.lowByteFirst = !(data[0] & 2);
    const pxl::Job job = pxl::Decode(data + 1, size - 1, options);
    const std::string listing = pxl::Listing(job);
    qmfuzz::Check(job.Ok() || listing.find("ERROR at ") != std::string::npos, "an error the listing does not show");
    // Read as a stream (as pxldump lists), the job lists the same, with the
    // errors past the bound counted.
    options.maxErrors = 8;
    std::string streamed;
    const pxl::Job counted = pxl::DecodeStream(data + 1, size - 1, options,
                                               [&](const pxl::Job& now, const pxl::Item& item) {
                                                   streamed += pxl::FormatItem(now, item) + '\n';
                                               });
    qmfuzz::Check(counted.errors.size() + counted.moreErrors == job.errors.size(), "the stream counts other errors");
    std::string kept;
    for (size_t i = 0; i < job.errors.size() && i < options.maxErrors; ++i)
        kept += "ERROR at " + std::to_string(job.errors[i].offset) + ": " + job.errors[i].message + "\n";
    if (job.errors.size() > options.maxErrors)
        kept += "... and " + std::to_string(job.errors.size() - options.maxErrors) + " more errors\n";
    const std::string items = listing.substr(0, listing.size() - pxl::ErrorLines(job).size());
    qmfuzz::Check(streamed + pxl::ErrorLines(counted) == items + kept, "the stream lists otherwise than the whole read");
    // The summary reads the same bytes as a stream.
    std::istringstream in(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    const pxl::Summary summary = pxl::Summarize(in);
    qmfuzz::Check(summary.bytes <= size - 1, "the summary read past the job");
    return 0;
}
