#include "Install/app/SetupApp.h"

#include "Install/common/SetupConfig.h"
#include "Install/common/SetupExit.h"
#include "Install/common/SetupLock.h"
#include "Install/common/SetupText.h"
#include "Install/wizard/FrameHelpers.h"

// The program's static objects, built in this order and destroyed in the
// reverse order: the application and the configuration document.
CQuorvelApp theApp;
pugi::xml_document g_setupCfgDoc;

BOOL CQuorvelApp::InitInstance() {
    CWinApp::InitInstance();
    LPCWSTR line = GetCommandLineW();
    StartupOptions opts;
    if (!ParseStartupCommandLine(line, opts)) {
        SetupExit_Set(kSetupExitFailed);
        return FALSE;
    }
    m_mode = opts.mode;
    if (opts.relaunchWait) Sleep(200);

    if (opts.mode == kSetupModeUninstall) {
        WCHAR path[1024] = {};
        GetModuleFileNameW(nullptr, path, 1024);
        if (!IsInstalledUninstallerCopy(path)) {
            OutputDebugStringW(u"uninstall refused: the program is not the installed uninstaller");
            RefuseBeforeConfiguration(kNotTheInstalledUninstallerString, MB_ICONERROR);
            return FALSE;
        }
    }

    bool otherRunning = false;
    HANDLE mutex = TakeInstanceMutex(opts.mode, opts.relaunchWait, &otherRunning);
    if (otherRunning) {
        ActivateRunningInstance(opts.mode);
        SetupExit_Set(kSetupExitRefused);
        return FALSE;
    }
    RegisterFrameClass(opts.mode);

    m_frameShown = true;
    if (opts.mode == kSetupModeUninstall) {
        CDlg_UnistallMainManage frame(nullptr);
        m_pMainWnd = &frame;
        frame.DoModal();
        m_pMainWnd = nullptr;
    } else {
        CDlg_MainManage frame(nullptr, opts.szLanguage);
        m_pMainWnd = &frame;
        frame.DoModal();
        m_pMainWnd = nullptr;
    }
    // The machine's setup lock (taken by the frame) goes before the mode's
    // mutex: a relaunched instance that gets the one finds the other free.
    SetupLock_Release();
    if (mutex) CloseHandle(mutex);
    return FALSE;
}

int CQuorvelApp::ExitInstance() {
    CWinApp::ExitInstance();
    return SetupExit_Code();
}
