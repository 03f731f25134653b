// pxldump as a person runs it on jobs too long or too broken to list in
// memory whole: it lists as it reads, keeps a bounded number of errors, and
// ends with its own failure code and message when memory runs out.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "pclxl/pclxl_decoder.h"
#include "tool_run.h"

#if defined(__SANITIZE_ADDRESS__)
#define QM_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QM_TEST_SANITIZED 1
#endif
#endif

namespace {

using namespace toolrun;

constexpr bool kSanitized =
#ifdef QM_TEST_SANITIZED
    true;
#else
    false;
#endif

// How a run of pxldump ended: its exit status (128 + signal), its peak
// resident memory, and its standard output and error streams.
struct DumpRun {
    int status = -1;
    long peakKiB = 0;
    std::string out, err;
};

// Runs pxldump on a file, its output into files of dir, with an
// address-space limit when asked (0: none).
DumpRun Dump(const fs::path& dir, const fs::path& job, rlim_t addressSpace = 0) {
    DumpRun run;
    const fs::path out = dir / "dump.out", err = dir / "dump.err";
    const pid_t pid = fork();
    if (pid == 0) {
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(125);
        if (addressSpace) {
            const rlimit limit{addressSpace, addressSpace};
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(124);
        }
        execl(kDump.c_str(), kDump.c_str(), job.c_str(), nullptr);
        _exit(127);
    }
    int st = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &st, 0, &usage) != pid) return run;
    run.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    run.peakKiB = usage.ru_maxrss;
    run.out = ReadText(out);
    run.err = ReadText(err);
    return run;
}

class PxldumpTest : public ToolsTest {
protected:
    // A job the driver made (qm-print), and the offset of its first EndPage
    // with its attributes, where operators can go into its page.
    std::string PrintedJob(size_t* endPage) {
        const fs::path file = dir_ / "printed.pxl";
        Outcome printed = Exec({kPrint, "--root", MadeMachine(), "--out", file.string()}, dir_.string());
        EXPECT_EQ(printed.status, 0) << printed.output;
        const std::string job = ReadText(file);
        const pxl::Job decoded = pxl::Decode(reinterpret_cast<const uint8_t*>(job.data()), job.size());
        EXPECT_TRUE(decoded.Ok()) << decoded.ErrorText();
        const std::vector<const pxl::Operator*> ends = decoded.OpsNamed("EndPage");
        EXPECT_FALSE(ends.empty());
        *endPage = ends.empty() ? 0 : ends[0]->attrs.empty() ? ends[0]->offset : ends[0]->attrs[0].offset;
        return job;
    }
    fs::path Save(const std::string& name, const std::string& bytes) {
        const fs::path file = dir_ / name;
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        return file;
    }
};

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// The listing written as the job is read is the listing of the job read
// whole, line for line; a job of 2 MB of operators (PushGS and PopGS into a
// printed page) is listed whole in a bounded amount of memory, far below the
// hundreds of bytes per byte of a listing kept in memory.
TEST_F(PxldumpTest, ListsAsItReadsInBoundedMemory) {
    size_t endPage = 0;
    const std::string job = PrintedJob(&endPage);
    ASSERT_GT(endPage, 0u);
    const fs::path small = Save("small.pxl", job);
    DumpRun run = Dump(dir_, small);
    EXPECT_EQ(run.status, 0) << run.err;
    const pxl::Job whole = pxl::Decode(reinterpret_cast<const uint8_t*>(job.data()), job.size());
    EXPECT_EQ(run.out, pxl::Listing(whole));

    constexpr size_t kPairs = size_t{1} << 20;  // 2 MB of operators
    std::string pairs;
    pairs.reserve(2 * kPairs);
    for (size_t i = 0; i < kPairs; ++i) pairs += "\x61\x60";  // PushGS, PopGS
    const fs::path big = Save("big.pxl", job.substr(0, endPage) + pairs + job.substr(endPage));
    run = Dump(dir_, big);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Count(run.out, "PushGS\nPopGS\n"), kPairs + Count(pxl::Listing(whole), "PushGS\nPopGS\n"));
    EXPECT_EQ(run.out.substr(run.out.size() - std::min<size_t>(run.out.size(), 13)), "@PJL EOJ\nUEL\n");
    // The figure also holds the pages of this program that the child had
    // until it started pxldump: a few megabytes.
    if (kSanitized) GTEST_SKIP() << "the sanitizer build's shadow memory and quarantine make RSS figures meaningless";
    EXPECT_LT(run.peakKiB, 150 * 1024) << "peak resident memory, KiB";
}

// A job with thousands of errors lists the first 1000 one by one and counts
// the rest; it still reads to its end, and fails (exit 1).  Each value that
// no attribute id takes is one error.
TEST_F(PxldumpTest, ListsAtMostAThousandErrorsAndCountsTheRest) {
    size_t endPage = 0;
    const std::string job = PrintedJob(&endPage);
    ASSERT_GT(endPage, 0u);
    std::string stray;
    for (int i = 0; i < 3000; ++i) stray += std::string("\xC0\x07", 2);  // ubyte 7, no attribute id
    const DumpRun run = Dump(dir_, Save("errors.pxl", job.substr(0, endPage) + stray + job.substr(endPage)));
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(Count(run.out, "ERROR at "), 1000u);
    EXPECT_EQ(Count(run.out, ": value without attribute id\n"), 1000u);
    const std::string last = "... and 2000 more errors\n";
    ASSERT_GE(run.out.size(), last.size());
    EXPECT_EQ(run.out.substr(run.out.size() - last.size()), last);
    EXPECT_NE(run.out.find("\n@PJL EOJ\nUEL\nERROR at "), std::string::npos) << "the listing goes on to the job's end";
}

// A page that saves graphics states past the reader's bound (PushGS without
// PopGS, as a broken job or one made to exhaust memory has them): the
// PushGS past it is listed as an error, and the PopGS that closes it is no
// error of its own.  The rest of the job is listed and the run fails.
TEST_F(PxldumpTest, ListsAPushGSPastTheSavedStatesItKeepsAsAnError) {
    size_t endPage = 0;
    const std::string job = PrintedJob(&endPage);
    ASSERT_GT(endPage, 0u);
    // The states the page has saved where the run goes in.
    const pxl::Job printed = pxl::Decode(reinterpret_cast<const uint8_t*>(job.data()), job.size());
    size_t saved = 0;
    for (const pxl::Operator& op : printed.ops) {
        if (op.offset >= endPage) break;
        if (op.name == "BeginPage") saved = 0;
        if (op.name == "PushGS") ++saved;
        if (op.name == "PopGS" && saved > 0) --saved;
    }
    ASSERT_LT(saved, pxl::kMaxSavedGraphicsStates);
    const size_t pushes = pxl::kMaxSavedGraphicsStates - saved + 1;
    const std::string run = std::string(pushes, '\x61') + std::string(pushes, '\x60');  // PushGS..., PopGS...
    const DumpRun dump = Dump(dir_, Save("deep.pxl", job.substr(0, endPage) + run + job.substr(endPage)));
    EXPECT_EQ(dump.status, 1) << dump.err;
    const std::string error = "ERROR at " + std::to_string(endPage + pushes - 1) + ": PushGS past the " +
                              std::to_string(pxl::kMaxSavedGraphicsStates) + " graphics states a reader saves\n";
    EXPECT_EQ(Count(dump.out, "ERROR at "), 1u) << dump.out.substr(dump.out.rfind("UEL\n"));
    EXPECT_EQ(dump.out.substr(dump.out.size() - std::min(dump.out.size(), error.size())), error);
    EXPECT_NE(dump.out.find("\n@PJL EOJ\nUEL\nERROR at "), std::string::npos) << "the listing goes on to the job's end";
}

// Memory that runs out ends pxldump with its failure code and message, never
// with an abort: a job of 512 MB (a file with a hole, no disk used) under a
// 256 MB address space cannot be held.
TEST_F(PxldumpTest, MemoryThatRunsOutEndsItWithItsFailureCode) {
    if (kSanitized) GTEST_SKIP() << "the sanitizer build reserves terabytes of address space: RLIMIT_AS cannot apply";
    const fs::path job = dir_ / "hole.pxl";
    {
        const int fd = open(job.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0) << strerror(errno);
        ASSERT_EQ(ftruncate(fd, off_t{512} << 20), 0) << strerror(errno);
        close(fd);
    }
    const DumpRun run = Dump(dir_, job, rlim_t{256} << 20);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(run.err, "pxldump: not enough memory\n");
    EXPECT_EQ(run.err.find("terminate called"), std::string::npos);
}

}  // namespace
