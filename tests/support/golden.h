// Reviewed listings kept as files under tests/ (a machine's listing after an
// installation, for example).  A test compares what it produced with the
// file and fails with a line diff; QM_UPDATE_GOLDEN=1 in the environment
// rewrites the files instead, to be reviewed before they are committed.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qmtest {

// A unified line diff of two texts (expected, actual): "@@ -a,n +b,m @@"
// hunks with three lines of context, "-" lines only in expected, "+" lines
// only in actual; "" when they are equal.  At most maxLines lines, then a
// line telling how many were left out.
std::string LineDiff(const std::string& expected, const std::string& actual, size_t maxLines = 200);

// Compares actual with the file tests/<relPath> of the source tree.  With
// QM_UPDATE_GOLDEN=1 the file is written (folders made) and the result is a
// success naming it.
::testing::AssertionResult MatchesGolden(const std::string& relPath, const std::string& actual);

}  // namespace qmtest
