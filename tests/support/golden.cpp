/*
 * Compares a test's output with a reviewed file under the source tree and explains any mismatch as
 * a unified line diff. MatchesGolden reads the file in binary mode, so line endings count, and it
 * calls LineDiff only when the bytes differ. LineDiff splits both texts into lines, trims the
 * shared head and tail, and runs a longest-common-subsequence table over what is left. It then
 * turns that table into an edit script and groups the changes into hunks with context.
 */
#include "golden.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qmtest {
namespace {

// getline strips each newline; a last line that has no newline is kept as well.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

std::string LineDiff(const std::string& expected, const std::string& actual, size_t maxLines) {
    if (expected == actual) return "";
    const std::vector<std::string> a = SplitLines(expected), b = SplitLines(actual);
    // Common head and tail first: listings differ in a few places, so the
    // table below stays small.
    size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
    // The tail stops where the head ended, so no line is counted twice and head plus tail never
    // exceeds either text's size.
    size_t tail = 0;
    while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) ++tail;
    const size_t n = a.size() - head - tail, m = b.size() - head - tail;
    // Longest common subsequence of the middle parts.
    std::vector<std::vector<unsigned>> lcs(n + 1, std::vector<unsigned>(m + 1, 0));
    // The table is filled from the bottom right: lcs[i][j] is the length of the common subsequence
    // of the middle parts from i and j onward. The i-- > 0 form counts down without unsigned wrap.
    for (size_t i = n; i-- > 0;)
        for (size_t j = m; j-- > 0;)
            lcs[i][j] = a[head + i] == b[head + j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
    // The edit script over the whole texts: ' ', '-' or '+' with the line
    // and its numbers in both texts.
    struct Op {
        char kind;
        size_t ia, ib;
    };
    std::vector<Op> ops;
    for (size_t k = 0; k < head; ++k) ops.push_back({' ', k, k});
    size_t i = 0, j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && a[head + i] == b[head + j]) {
            ops.push_back({' ', head + i++, head + j++});
        } else if (i < n && (j == m || lcs[i + 1][j] >= lcs[i][j + 1])) {
            ops.push_back({'-', head + i++, head + j});
        } else {
            ops.push_back({'+', head + i, head + j++});
        }
    }
    for (size_t k = 0; k < tail; ++k) ops.push_back({' ', a.size() - tail + k, b.size() - tail + k});
    // Hunks: changed lines with three lines of context around them.
    constexpr size_t kContext = 3;
    std::vector<std::string> out;
    size_t k = 0;
    while (k < ops.size()) {
        while (k < ops.size() && ops[k].kind == ' ') ++k;
        if (k == ops.size()) break;
        size_t start = k >= kContext ? k - kContext : 0, end = k;
        // Extend while another change lies within twice the context.
        for (;;) {
            while (end < ops.size() && ops[end].kind != ' ') ++end;
            size_t next = end;
            while (next < ops.size() && ops[next].kind == ' ' && next - end < 2 * kContext) ++next;
            if (next < ops.size() && ops[next].kind != ' ') {
                end = next;
                continue;
            }
            end = std::min(ops.size(), end + kContext);
            break;
        }
        // Old-text counts take the context and '-' lines; new-text counts take the context and '+'
        // lines. For expected a,b,c and actual a,x,c the ops are ' ',' -',' +',' ' and the header
        // is @@ -1,3 +1,3 @@.
        size_t countA = 0, countB = 0;
        for (size_t x = start; x < end; ++x) {
            countA += ops[x].kind != '+';
            countB += ops[x].kind != '-';
        }
        out.push_back("@@ -" + std::to_string(ops[start].ia + 1) + "," + std::to_string(countA) + " +" +
                      std::to_string(ops[start].ib + 1) + "," + std::to_string(countB) + " @@");
        for (size_t x = start; x < end; ++x)
            out.push_back(std::string(1, ops[x].kind) + (ops[x].kind == '+' ? b[ops[x].ib] : a[ops[x].ia]));
        k = end;
    }
    std::string text;
    // Only the first maxLines output lines, hunk headers included, are kept; the rest are
    // summarized by a count.
    for (size_t x = 0; x < out.size() && x < maxLines; ++x) text += out[x] + "\n";
    if (out.size() > maxLines) text += "... " + std::to_string(out.size() - maxLines) + " more diff lines\n";
    return text;
}

::testing::AssertionResult MatchesGolden(const std::string& relPath, const std::string& actual) {
    const std::filesystem::path file = std::filesystem::path(QM_SOURCE_DIR) / "tests" / relPath;
    const char* update = std::getenv("QM_UPDATE_GOLDEN");
    // Only the exact value 1 triggers a rewrite; the comparison is then skipped and the assertion
    // passes, naming the file it wrote.
    if (update && std::string(update) == "1") {
        std::error_code ec;
        std::filesystem::create_directories(file.parent_path(), ec);
        std::ofstream(file, std::ios::binary) << actual;
        return ::testing::AssertionSuccess() << "rewrote " << file.string();
    }
    std::ifstream in(file, std::ios::binary);
    // A missing file fails the test rather than passing it, and the message says how to create the
    // file.
    if (!in)
        return ::testing::AssertionFailure() << "no reviewed listing " << file.string()
                                             << " (QM_UPDATE_GOLDEN=1 writes it; review it before committing)";
    std::ostringstream expected;
    expected << in.rdbuf();
    if (expected.str() == actual) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the listing differs from " << file.string()
                                         << " (- reviewed, + this run; QM_UPDATE_GOLDEN=1 rewrites it):\n"
                                         << LineDiff(expected.str(), actual);
}

}  // namespace qmtest
