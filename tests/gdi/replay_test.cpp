// Replay orders of the page store: two-pass duplex with blank backs, and a
// failed write in the middle of a replay.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pcl6/gdi/spool.h"
#include "spool_fixture.h"

namespace {

class Replay : public SpoolJobTest {
protected:
    // A two-pass job of sheets on the given papers; returns what the printer
    // got after the fresh job header.
    std::string TwoPass(const std::vector<SHORT>& papers, int copies = 1) {
        PDEV* pdev = Open([copies](RENDERDEVMODE& rm) {
            rm.dmPrivate.bDocumentStyle = RDM_STYLE_TWO_PASS_LONG_EDGE;
            rm.dmPublic.dmCopies = static_cast<SHORT>(copies);
            rm.dmPublic.dmCollate = DMCOLLATE_TRUE;
        });
        WriteHeader("");
        pdev->job.spool.cbPageHead = 2;
        for (size_t i = 0; i < papers.size(); ++i) {
            pdev->job.rmJob.dmPublic.dmPaperSize = papers[i];
            WriteSheet("s" + std::to_string(i + 1) + "------");
        }
        Put("T");
        const std::string all = Finish();
        // The sheets start after the job header written fresh for the replay.
        for (size_t at = 0; at + 2 < all.size(); ++at)
            if (all[at] == 's' && all[at + 1] >= '1' && all[at + 1] <= '9' && all[at + 2] == '-') {
                headerLength_ = at;
                return all.substr(at);
            }
        return all;
    }
    size_t headerLength_ = 0;
};

// A stored sheet "sN------E" and the blank side made from its head and tail.
std::string Sheet(int n) { return "s" + std::to_string(n) + "------E"; }
std::string Blank(int n) { return "s" + std::to_string(n) + "-----E"; }

TEST_F(Replay, TwoPassSendsTheBacksLastToFirstThenTheFronts) {
    const SHORT a4 = DMPAPER_A4, letter = DMPAPER_LETTER;
    EXPECT_EQ(TwoPass({a4, a4, a4, a4, a4}), Blank(5) + Sheet(4) + Sheet(2) + Sheet(1) + Sheet(3) + Sheet(5) + "T");
    EXPECT_EQ(pdev_->job.lTwoPassGroups, 3);
    EXPECT_EQ(TwoPass({a4, a4, a4, a4}), Sheet(4) + Sheet(2) + Sheet(1) + Sheet(3) + "T");
    EXPECT_EQ(TwoPass({a4}), Blank(1) + Sheet(1) + "T");
    // A change of paper after a lone front leaves its back blank.
    EXPECT_EQ(TwoPass({a4, a4, letter, a4}),
              Blank(4) + Blank(3) + Sheet(2) + Sheet(1) + Sheet(3) + Sheet(4) + "T");
    // Copies: every back of every copy, then every front.
    EXPECT_EQ(TwoPass({a4, a4, a4}, 2), Blank(3) + Sheet(2) + Blank(3) + Sheet(2) + Sheet(1) + Sheet(3) + Sheet(1) +
                                             Sheet(3) + "T");
}

TEST_F(Replay, AFailedWriteStopsTheReplayAndDeletesTheStore) {
    const SHORT a4 = DMPAPER_A4;
    const std::string whole = TwoPass({a4, a4, a4, a4, a4});
    for (bool shortWrite : {true, false}) {
        const size_t header = headerLength_;
        // Fail inside the backs pass, after the job header.
        winsim::Spooler_InjectWriteFailure(header + 12, shortWrite);
        PDEV* pdev = Open([](RENDERDEVMODE& rm) { rm.dmPrivate.bDocumentStyle = RDM_STYLE_TWO_PASS_LONG_EDGE; });
        WriteHeader("");
        pdev->job.spool.cbPageHead = 2;
        for (int i = 1; i <= 5; ++i) WriteSheet("s" + std::to_string(i) + "------");
        Put("T");
        const std::string all = Finish();
        winsim::Spooler_ClearInjection();
        EXPECT_TRUE(pdev_->dwJobFlags & JF_ABORTED);
        EXPECT_LE(all.size(), header + 12);
        EXPECT_EQ(all.find(Sheet(1)), std::string::npos) << all;
        for (const std::string& name : TempFiles()) EXPECT_NE(name.rfind("var", 0), 0u) << name;
    }
}

}  // namespace
