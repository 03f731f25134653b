// Start-up of the setup program: the mode and language from the command
// line, the installed-copy check of uninstall mode, and one instance per mode.
//
// `SetupStartup` and `CQuorvelApp::InitInstance` choose the mode from the command line, refuse
// uninstall mode outside the copy three levels below the system folder (saying so in a box in the
// user's display language, string 440, exit code 3), keep one instance per mode
// with its mutex (after "-install" a still-ending instance gets a few seconds to let go) and run
// the mode's frame (`CDlg_MainManage`, `CDlg_UnistallMainManage`, templates 138 and 141 naming the
// classes "Q7VOLK SFP WNDCLASS_INS"/"_UNI").
#pragma once

#include "platform/win32.h"

enum SetupMode { kSetupModeInstall = 0, kSetupModeUninstall = 1 };

struct StartupOptions {
    SetupMode mode = kSetupModeInstall;
    bool relaunchWait = false;   // "-install" given: the caller waits 200 ms
    WCHAR szLanguage[200] = {};  // "-install -Languange <key>"
};

// Splits the line; false (trace "CommandLineToArgvW error") when it cannot.
// A language key of more than 199 characters, or holding a quote or a
// control character, is not taken.
bool ParseStartupCommandLine(LPCWSTR commandLine, StartupOptions& out);

// True when the program lies two or more plain folder levels below the
// system folder (the installed uninstaller copy: the install folder's steps,
// one or more, and the uninstaller's folder).
bool IsInstalledUninstallerCopy(const WCHAR* programPath);

const WCHAR* SetupWindowClass(SetupMode mode);  // "Q7VOLK SFP WNDCLASS_INS" / "..._UNI"
const WCHAR* SetupMutexName(SetupMode mode);    // "Local\SFP_Q7VOLK_FLAG_INS" / "..._UNI"

// Creates the mode's mutex, initially owned.  When it already exists and
// afterRelaunch is set, waits (bounded, on the kernel clock) for the ending
// instance to release it.  Returns the handle (nullptr when the mutex cannot
// be created: the program runs as the only instance); *otherRunning is set
// when another instance of the mode still holds it (the handle is closed).
HANDLE TakeInstanceMutex(SetupMode mode, bool afterRelaunch, bool* otherRunning);

// Restores and raises the running instance's frame (or its open pop-up).
void ActivateRunningInstance(SetupMode mode);

// Registers the mode's frame class as a copy of the dialog class.
bool RegisterFrameClass(SetupMode mode);

// Longest wait for an ending instance after a relaunch, in milliseconds.
constexpr DWORD kRelaunchHandOverMs = 5000;
