// pxldump: prints the listing of a PCL XL job file (UEL, PJL lines, stream
// header, one line per operator, then any errors). Exit status 0 when the job
// reads without error, 1 when it has errors, 2 when the file cannot be read.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "pclxl/pclxl_decoder.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: pxldump FILE.pxl\n");
        return 2;
    }
    std::error_code ec;
    if (std::filesystem::is_directory(argv[1], ec)) {
        std::fprintf(stderr, "pxldump: cannot read %s: it is a folder\n", argv[1]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "pxldump: cannot open %s: %s\n", argv[1], std::strerror(errno));
        return 2;
    }
    std::vector<uint8_t> bytes;
    char chunk[65536];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) bytes.insert(bytes.end(), chunk, chunk + in.gcount());
    if (in.bad()) {
        std::fprintf(stderr, "pxldump: cannot read %s\n", argv[1]);
        return 2;
    }
    pxl::Job job = pxl::Decode(bytes);
    std::fputs(pxl::Listing(job).c_str(), stdout);
    return job.Ok() ? 0 : 1;
}
