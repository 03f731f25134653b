/*
 * Message boxes, the start-up check, and the layout and painting that both wizard frames share.
 * Every box takes its title from string 156 and its layout from MessageBoxTypeFor with the
 * language. The resource variant loads its text and hands it to the plain one. The two refusal
 * paths run before any configuration or language library exists, so they read the user's display
 * language themselves. CheckFrameRunPrerequisites sets the refused exit code first and switches to
 * done only once the setup lock is taken, so every early return leaves the refusal in place.
 */
#include "Install/wizard/FrameHelpers.h"

#include "Install/common/BuildVariant.h"
#include "Install/common/SetupExit.h"
#include "Install/common/SetupLock.h"
#include "Install/common/SetupText.h"
#include "Install/common/SystemChecks.h"
#include "Install/engine/InstallFailure.h"

int ShowStringBox(HWND owner, const WCHAR* text, UINT type, const WCHAR* language) {
    WCHAR title[1024] = {};
    LoadResString(156, title);
    // The caller's type bits pass through MessageBoxTypeFor with the language, and MessageBoxW's
    // answer (IDOK, IDCANCEL and so on) is returned unchanged.
    return MessageBoxW(owner, text, title, MessageBoxTypeFor(type, language));
}

int ShowResStringBox(HWND owner, UINT id, UINT type, const WCHAR* language) {
    WCHAR text[1024] = {};
    LoadResString(id, text);
    return ShowStringBox(owner, text, type, language);
}

void RefuseBeforeConfiguration(UINT id, UINT icon) {
    // The exit code is set before the box; this function itself does not end the program.
    SetupExit_Set(kSetupExitRefused);
    WCHAR language[128] = {};
    GetUiLanguageName(language);
    ShowResStringBox(nullptr, id, MB_OK | icon, language);
}

void FailWithoutConfiguration() {
    OutputDebugStringW(u"XMLload fail");
    WCHAR program[1024] = {};
    const DWORD n = GetModuleFileNameW(nullptr, program, 1024);
    // A zero or truncated result (n equal to 1024) leaves the string empty, so the name below
    // becomes just SetupCFG.xml.
    std::u16string file(program, n < 1024 ? n : 0);
    // Keeps everything up to and including the last backslash, so C:\Setup\setup.exe becomes
    // C:\Setup\SetupCFG.xml.
    file = file.substr(0, file.rfind(u'\\') == std::u16string::npos ? 0 : file.rfind(u'\\') + 1) + u"SetupCFG.xml";
    WCHAR language[128] = {};
    GetUiLanguageName(language);
    const std::u16string text = FilledResString(
        kConfigurationUnreadableString, u"The setup program cannot read its configuration file %1. Nothing was changed.",
        file);
    ShowStringBox(nullptr, text.c_str(), MB_OK | MB_ICONERROR, language);
    // ExitProcess does not return, which the [[noreturn]] declaration relies on.
    ExitProcess(kSetupExitFailed);
}

void ShowPageInHostWindow(HWND host, HWND page) {
    // With either handle null, nothing is resized or shown.
    if (!host || !page) return;
    RECT pr{}, hr{}, hc{};
    GetWindowRect(page, &pr);
    GetWindowRect(host, &hr);
    GetClientRect(host, &hc);
    // The frame's extra size is window minus client. A 516x390 window with a 500x351 client adds
    // 16x39, so the host's client area ends up exactly the page's outer size.
    int frameW = (hr.right - hr.left) - (hc.right - hc.left);
    int frameH = (hr.bottom - hr.top) - (hc.bottom - hc.top);
    int w = pr.right - pr.left, h = pr.bottom - pr.top;
    SetWindowPos(host, nullptr, 0, 0, w + frameW, h + frameH, SWP_NOMOVE | SWP_NOZORDER);
    // The page goes to its parent's client origin at its own size.
    SetWindowPos(page, nullptr, 0, 0, w, h, SWP_NOZORDER);
    ShowWindow(page, SW_SHOW);
    SetFocus(page);
}

int CheckFrameRunPrerequisites(HWND owner, UINT adminText, UINT bitnessText, const WCHAR* language) {
    // Each refusal changes nothing and ends the program with the refused
    // code (Install/common/SetupExit.h).
    SetupExit_Set(kSetupExitRefused);
    // The checks stop at the first failure, and the lock is taken last, so a refused run never
    // holds it.
    if (!IsUserAdmin()) {
        ShowResStringBox(owner, adminText, MB_OK, language);
        return 0;
    }
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExW(&version);
    if (version.dwPlatformId != VER_PLATFORM_WIN32_NT) {
        // The platform message passes a null language, unlike the other refusals.
        ShowResStringBox(owner, 168, MB_OK, nullptr);
        return 0;
    }
    // Only a result of exactly 1 from IsOs64Bit counts as 64-bit.
    if (CurrentBuild().refuses64BitWindows && IsOs64Bit() == 1) {
        ShowResStringBox(owner, bitnessText, MB_OK, language);
        return 0;
    }
    // One setup program at a time: while an install or removal runs (or a
    // removal's batch still deletes its uninstaller), this one says so and
    // ends, having changed nothing.
    if (!SetupLock_Take()) {
        const DWORD why = GetLastError();
        // These two errors mean another holder has the lock, which gets an information box. Any
        // other error is reported with its system reason.
        if (why == ERROR_ALREADY_EXISTS || why == ERROR_ACCESS_DENIED) {
            ShowResStringBox(owner, 340, MB_OK | MB_ICONINFORMATION, language);
        } else {
            // No lock keeps a second setup program out: none runs.
            const std::u16string text = FilledResString(
                370, u"The setup program cannot make sure that it is the only one running (%1). Nothing was changed.",
                SystemReasonWithin(why));
            ShowStringBox(owner, text.c_str(), MB_OK | MB_ICONERROR, language);
        }
        return 0;
    }
    // The lock stays held; the install frame's destructor releases it.
    SetupExit_Set(kSetupExitDone);
    return 1;
}

void PaintFrame(CWnd* frame, HICON icon) {
    // When the frame is not minimised, default handling paints, and BeginPaint is never called
    // here.
    if (!IsIconic(frame->m_hWnd)) {
        frame->Default();
        return;
    }
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(frame->m_hWnd, &ps);
    // The frame's own handler erases the icon background before the icon is drawn.
    frame->SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    RECT rc{};
    ::GetClientRect(frame->m_hWnd, &rc);
    int cx = GetSystemMetrics(SM_CXICON), cy = GetSystemMetrics(SM_CYICON);
    // The +1 rounds the centre up. For example, a 37-pixel client and a 32-pixel icon give x =
    // (37-32+1)/2 = 3.
    int x = (rc.right - rc.left - cx + 1) / 2, y = (rc.bottom - rc.top - cy + 1) / 2;
    DrawIcon(dc, x, y, icon);
    EndPaint(frame->m_hWnd, &ps);
}
