// The application object of the setup program.
#pragma once

#include "Install/wizard/InstallFrame.h"
#include "Install/app/SetupStartup.h"
#include "Install/wizard/UninstallFrame.h"
#include "Install/wizard/WifiPages.h"

class CQuorvelApp : public CWinApp {
public:
    CQuorvelApp() : CWinApp(nullptr) {}
    ~CQuorvelApp() override = default;
    // Always FALSE: the program ends when the mode's frame returns.
    BOOL InitInstance() override;
    // The exit code the run noted (Install/common/SetupExit.h).
    int ExitInstance() override;

    // The mode this run chose (for the tools that drive the program).
    SetupMode m_mode = kSetupModeInstall;
    bool m_frameShown = false;
};

extern CQuorvelApp theApp;
