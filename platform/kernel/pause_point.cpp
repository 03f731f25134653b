#include "pause_point.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace winsim {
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
        name = at;
        if (const size_t hash = name.rfind('#'); hash != std::string::npos) {
            count = std::atoi(name.c_str() + hash + 1);
            name.resize(hash);
        }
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
    const int n = ++p.passed;
    if (n != p.count) return;
    const std::string line = p.name + "#" + std::to_string(n) + "\n";
    ssize_t w;
    do w = ::write(p.fd, line.data(), line.size());
    while (w < 0 && errno == EINTR);
    if (w != static_cast<ssize_t>(line.size())) return;
    char go = 0;
    ssize_t r;
    do r = ::read(p.fd, &go, 1);
    while (r < 0 && errno == EINTR);
}

}  // namespace winsim
