// The setup program's exit code, so that a script can tell what came of a
// run: 0 only when the program did all it was asked (a person's cancel
// included: nothing was asked then), else one code for each other end.
#pragma once

enum SetupExitCode {
    kSetupExitDone = 0,
    // An install or removal that failed: a system call failed, the
    // configuration or the install record could not be used.
    kSetupExitFailed = 1,
    // A removal that ran and removed what it could, but something of the
    // product stays (its finished page and message say what and why; the
    // uninstaller and its entry stay with it).
    kSetupExitStays = 2,
    // The program changed nothing because it may not run now: another setup
    // program runs, no administrator rights, the system or its bitness, a
    // queue of the product prints.
    kSetupExitRefused = 3,
};

// Notes how the run ends (the last note counts); the program's exit code.
void SetupExit_Set(SetupExitCode code);
int SetupExit_Code();
