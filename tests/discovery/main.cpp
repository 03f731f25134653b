// The discovery tests run in a network namespace of their own: the process
// moves there before any thread or socket exists.
#include <gtest/gtest.h>

#include "support/netns_hosts.h"

int main(int argc, char** argv) {
    nethost::EnterOwnNamespace();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
