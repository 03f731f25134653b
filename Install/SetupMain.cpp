// Entry of the setup program.
#include <cstdio>

#include "Install/BuildVariant.h"
#include "platform/win32.h"

int main() {
#ifdef QM_SETUP_32BIT
    SetBuildVariant(kBuild32);
#else
    SetBuildVariant(kBuild64);
#endif
    std::puts("the install wizard is not part of this build yet");
    return 0;
}
