/*
 * Backs the test seams the header declares: Seam_Place splits a variable's "TEXT#N", PausePoint
 * counts passes of a named point and on the chosen pass reports over a descriptor and blocks for a
 * reply, and KillAfterCall ends the process after the chosen matching call. Each environment seam
 * reads its variables once, into a function-local static built on first use, and keeps its count
 * in an atomic shared by every thread that reaches it.
 */
#include "pause_point.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../base/text.h"

namespace winsim {

// Splits at the last '#': "Spool#3" gives "Spool" and 3, "a#b#2" gives "a#b" and 2, while "Spool#"
// and "Spool#3x" both give count 0.
SeamPlace Seam_Place(const char* variable, std::string given) {
    SeamPlace place{given, 1};
    const size_t hash = given.rfind('#');
    if (hash == std::string::npos) return place;
    place.text.resize(hash);
    const std::string n = given.substr(hash + 1);
    char* end = nullptr;
    const long count = n.empty() ? 0 : std::strtol(n.c_str(), &end, 10);
    // The end check refuses trailing characters, and the upper bound keeps the later cast to int
    // in range.
    if (n.empty() || *end || count <= 0 || count > 1000000000) {
        std::fprintf(stderr, "winsim: %s=%s: the count after '#' is not a positive number; the seam never acts\n",
                     variable, given.c_str());
        place.count = 0;
    } else {
        place.count = static_cast<int>(count);
    }
    return place;
}

namespace {

struct Pause {
    std::string name;
    int count = 1;
    int fd = -1;
    std::atomic<int> passed{0};

    Pause() {
        const char* at = std::getenv("QM_PAUSE_AT");
        const char* given = std::getenv("QM_PAUSE_FD");
        if (!at || !*at || !given || !*given) return;
        SeamPlace place = Seam_Place("QM_PAUSE_AT", at);
        name = std::move(place.text);
        count = place.count;
        fd = std::atoi(given);
    }
};

Pause& ThePause() {
    static Pause pause;
    return pause;
}

std::atomic<PauseHandler> g_handler{nullptr};
std::atomic<void*> g_handlerContext{nullptr};

}  // namespace

void PausePoint_SetHandler(PauseHandler handler, void* context) {
    g_handlerContext = context;
    g_handler = handler;
}

void PausePoint(const char* name) {
    if (PauseHandler handler = g_handler) handler(name, g_handlerContext);
    Pause& p = ThePause();
    if (p.fd < 0 || p.name != name) return;
    // With count 3 the first two passes return here and passes 4 and on never match, so the point
    // waits at most once.
    const int n = ++p.passed;
    if (n != p.count) return;
    const std::string line = p.name + "#" + std::to_string(n) + "\n";
    ssize_t w;
    do w = ::write(p.fd, line.data(), line.size());
    while (w < 0 && errno == EINTR);
    // A failed or short write skips the wait, so the program goes on instead of blocking on a
    // reply that may never come.
    if (w != static_cast<ssize_t>(line.size())) return;
    char go = 0;
    ssize_t r;
    do r = ::read(p.fd, &go, 1);
    while (r < 0 && errno == EINTR);
}

namespace {

struct CallKill {
    std::string call;
    std::u16string text;  // upper case
    std::atomic<int> count{0};

    CallKill() {
        const char* v = std::getenv("QM_KILL_AFTER_CALL");
        if (!v || !*v) return;
        std::string given = v;
        unsetenv("QM_KILL_AFTER_CALL");
        const SeamPlace place = Seam_Place("QM_KILL_AFTER_CALL", given);
        given = place.text;
        count = place.count;
        const size_t colon = given.find(':');
        call = given.substr(0, colon);
        if (colon != std::string::npos) text = ToUpper(Widen(given.substr(colon + 1)));
    }
};

}  // namespace

void KillAfterCall(const char* call, const char16_t* name) {
    static CallKill kill;
    if (kill.count <= 0 || kill.call != call) return;
    if (!kill.text.empty() && ToUpper(std::u16string(name ? name : u"")).find(kill.text) == std::u16string::npos)
        return;
    if (kill.count.fetch_sub(1) == 1) _exit(137);
}

}  // namespace winsim
