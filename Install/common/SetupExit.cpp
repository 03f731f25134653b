/*
 * Keeps the last noted exit code atomically, starting at kSetupExitDone.
 */
#include "Install/common/SetupExit.h"

#include <atomic>

namespace {
std::atomic<int> g_code{kSetupExitDone};
}

void SetupExit_Set(SetupExitCode code) { g_code = code; }

int SetupExit_Code() { return g_code; }
