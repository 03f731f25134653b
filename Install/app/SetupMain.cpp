// Entry of the setup program: selects the build's values, takes the
// program's place in the machine and runs the application object.
#include "Install/common/BuildVariant.h"
#include "Install/app/SetupApp.h"

int main() {
#ifdef QM_SETUP_32BIT
    SetBuildVariant(kBuild32);
#else
    SetBuildVariant(kBuild64);
#endif
    winsim::Process_AdoptHostProgram();
    // Naming the application object links it in: its constructor makes it
    // the framework's application.
    if (AfxGetApp() != &theApp) return -1;
    return AfxWinMain();
}
