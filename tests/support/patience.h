// How long a test waits for work that another thread or process does (a
// page to open, a program to start, a peer to answer) before it takes the
// work for hung.  The work takes milliseconds to seconds; five minutes is
// beyond what any load makes of that, and within the time ctest gives a
// test program, so that a hang still fails with the test's own message.
#pragma once

inline constexpr unsigned kHangMs = 300000;
