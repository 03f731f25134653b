#include "Install/app/SetupStartup.h"

#include "Install/common/ConfigPaths.h"
#include "platform/mfc/afxwin.h"

bool ParseStartupCommandLine(LPCWSTR line, StartupOptions& out) {
    out = StartupOptions{};
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(line, &argc);
    if (!argv) {
        OutputDebugStringW(u"CommandLineToArgvW error");
        return false;
    }
    OutputDebugStringW(line ? line : u"");
    if (argc >= 2) {
        if (lstrcmpiW(argv[1], u"-uninstall") == 0) {
            out.mode = kSetupModeUninstall;
        } else if (lstrcmpiW(argv[1], u"-install") == 0) {
            out.mode = kSetupModeInstall;
            if (argc >= 4 && lstrcmpiW(argv[2], u"-Languange") == 0) {
                const WCHAR* key = argv[3];
                size_t n = 0;
                bool clean = true;
                for (; key[n]; ++n)
                    if (key[n] == u'"' || key[n] < 0x20 || key[n] == 0x7F) clean = false;
                if (clean && n <= 199) wcscpy_s16(out.szLanguage, 200, key);
                else OutputDebugStringW(u"language key on the command line ignored");
            }
            out.relaunchWait = true;
        }
    }
    LocalFree(argv);
    return true;
}

bool IsInstalledUninstallerCopy(const WCHAR* programPath) {
    // The install puts it in system\<install folder steps>\<uninstaller
    // folder>: at least two plain folders below the system folder, as many as
    // the configured list has steps, plus one.
    const std::u16string p = programPath ? programPath : u"";
    WCHAR sys[1024] = {};
    UINT n = GetSystemDirectoryW(sys, 1024);
    if (n == 0 || n >= 1024 || p.size() <= n + 1 || p[n] != u'\\') return false;
    if (lstrcmpiW(p.substr(0, n).c_str(), sys) != 0) return false;
    int folders = 0;
    size_t from = n + 1;
    for (size_t slash; (slash = p.find(u'\\', from)) != std::u16string::npos; from = slash + 1) {
        if (!IsPlainStep(p.substr(from - 1, slash - from + 1))) return false;
        ++folders;
    }
    return folders >= 2 && from < p.size();
}

const WCHAR* SetupWindowClass(SetupMode mode) {
    return mode == kSetupModeUninstall ? u"Q7VOLK SFP WNDCLASS_UNI" : u"Q7VOLK SFP WNDCLASS_INS";
}

const WCHAR* SetupMutexName(SetupMode mode) {
    return mode == kSetupModeUninstall ? u"Local\\SFP_Q7VOLK_FLAG_UNI" : u"Local\\SFP_Q7VOLK_FLAG_INS";
}

HANDLE TakeInstanceMutex(SetupMode mode, bool afterRelaunch, bool* otherRunning) {
    *otherRunning = false;
    ULONGLONG start = GetTickCount64();
    for (;;) {
        HANDLE h = CreateMutexW(nullptr, TRUE, SetupMutexName(mode));
        if (!h) return nullptr;
        if (GetLastError() != ERROR_ALREADY_EXISTS) return h;
        CloseHandle(h);
        // After a relaunch the old instance may still be ending: give it time
        // to let go before taking it for a running wizard.
        if (!afterRelaunch || GetTickCount64() - start >= kRelaunchHandOverMs) {
            *otherRunning = true;
            return nullptr;
        }
        Sleep(50);
    }
}

void ActivateRunningInstance(SetupMode mode) {
    HWND other = FindWindowW(SetupWindowClass(mode), nullptr);
    if (!other) return;
    HWND popup = GetLastActivePopup(other);
    if (IsIconic(other)) ShowWindow(other, SW_RESTORE);
    SetForegroundWindow(popup ? popup : other);
}

bool RegisterFrameClass(SetupMode mode) {
    WNDCLASSW wc{};
    if (!GetClassInfoW(AfxGetInstanceHandle(), u"#32770", &wc)) return false;
    wc.lpszClassName = SetupWindowClass(mode);
    wc.hInstance = AfxGetInstanceHandle();
    return AfxRegisterClass(&wc) != FALSE;
}
