// Entry of the setup program.
#include <cstdio>

#include "platform/win32.h"

int main() {
#ifdef QM_SETUP_32BIT
    std::puts("setup (32-bit build): the install wizard is not part of this build yet");
#else
    std::puts("Wizard64: the install wizard is not part of this build yet");
#endif
    return 0;
}
