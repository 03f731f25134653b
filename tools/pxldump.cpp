// pxldump: prints the listing of a PCL XL job file (UEL, PJL lines, stream
// header, one line per operator, then any errors). Exit status 0 when the job
// reads without error, 1 when it has errors, 2 when the file cannot be read.
//
// The job is read from a file: a FIFO, a device or anything else that is not
// a regular file is refused at once (it may never end, or never start), and
// a file larger than any job the reader takes is refused without being read
// whole.
//
// The listing is written as the job is read: only the job's bytes, the
// operator being read and the graphics states pushed (up to the reader's
// bound; a PushGS past it is an error) are held, and at most kMaxErrors
// errors, the rest counted ("... and N more errors").  Memory that runs out
// ends the program with 2 ("not enough memory").
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pclxl/pclxl_decoder.h"
#include "tool_main.h"

namespace {

// The largest job read (its bytes are held while it is listed): far past
// any job a page store makes.
constexpr size_t kMaxJobBytes = size_t{1} << 30;
// The most errors listed one by one.
constexpr size_t kMaxErrors = 1000;

int CannotRead(const char* path, const std::string& why)
{
    std::fprintf(stderr, "pxldump: cannot read %s: %s\n", path, why.c_str());
    return 2;
}

// The whole job in *bytes; 0, or the exit status after saying why not.
int ReadJob(const char* path, std::vector<uint8_t>* bytes)
{
    // Without O_NONBLOCK a FIFO that no program writes would hold the open.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "pxldump: cannot open %s: %s\n", path, std::strerror(errno));
        return 2;
    }
    struct stat st {};
    std::string why;
    if (::fstat(fd, &st) != 0) why = std::strerror(errno);
    else if (S_ISDIR(st.st_mode)) why = "it is a folder";
    else if (S_ISFIFO(st.st_mode)) why = "it is a FIFO or pipe, not a file; save the job to a file first";
    else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) why = "it is a device, not a file; save the job to a file first";
    else if (!S_ISREG(st.st_mode)) why = "it is not a regular file";
    else if (static_cast<unsigned long long>(st.st_size) > kMaxJobBytes)
        why = "it holds " + std::to_string(st.st_size) + " bytes, more than the " + std::to_string(kMaxJobBytes) +
              " a job may have";
    if (!why.empty()) {
        ::close(fd);
        return CannotRead(path, why);
    }
    // A file that grows while it is read is read up to the bound only.
    bytes->reserve(static_cast<size_t>(st.st_size));
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = std::strerror(errno);
            break;
        }
        if (n == 0) break;
        if (bytes->size() + static_cast<size_t>(n) > kMaxJobBytes) {
            why = "it holds more than the " + std::to_string(kMaxJobBytes) + " bytes a job may have";
            break;
        }
        bytes->insert(bytes->end(), chunk, chunk + n);
    }
    ::close(fd);
    return why.empty() ? 0 : CannotRead(path, why);
}

int Run(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: pxldump FILE.pxl\n");
        return 2;
    }
    std::vector<uint8_t> bytes;
    if (const int status = ReadJob(argv[1], &bytes); status != 0) return status;
    // The first failed write ends the writing; its error is said at the end.
    int writeError = 0;
    auto write = [&](const std::string& text) {
        if (writeError) return;
        errno = 0;
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) writeError = errno ? errno : EIO;
    };
    pxl::Options options;
    options.maxErrors = kMaxErrors;
    const pxl::Job job = pxl::DecodeStream(bytes.data(), bytes.size(), options,
                                           [&](const pxl::Job& now, const pxl::Item& item) {
                                               write(pxl::FormatItem(now, item) + '\n');
                                           });
    write(pxl::ErrorLines(job));
    errno = 0;
    if (!writeError && std::fflush(stdout) != 0) writeError = errno ? errno : EIO;
    if (writeError) {
        std::fprintf(stderr, "pxldump: cannot write the listing: %s\n", std::strerror(writeError));
        return 2;
    }
    return job.Ok() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    return tools::GuardedMain("pxldump", 2, [&] { return Run(argc, argv); });
}
