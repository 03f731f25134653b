// pxldump: prints the listing of a PCL XL job file (UEL, PJL lines, stream
// header, one line per operator, then any errors). Exit status 0 when the job
// reads without error, 1 when it has errors, 2 when the file cannot be read.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "pclxl/pclxl_decoder.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: pxldump FILE.pxl\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "pxldump: cannot open %s\n", argv[1]);
        return 2;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    pxl::Job job = pxl::Decode(bytes);
    std::fputs(pxl::Listing(job).c_str(), stdout);
    return job.Ok() ? 0 : 1;
}
