// Between the stand-in's own components: the spooler and other services run
// with system rights and may write where the user may not.
#pragma once

namespace winsim {
struct SystemRights {
    SystemRights();
    ~SystemRights();
    SystemRights(const SystemRights&) = delete;
    SystemRights& operator=(const SystemRights&) = delete;
};
}  // namespace winsim
