// What the install engine reads of the install page and its wizard frame, and
// how it reports progress back to the page.  The page fills it from the frame
// before the engine thread starts; nothing in it changes while the engine runs.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Install/common/SetupText.h"
#include "Install/discovery/NetDiscovery.h"
#include "Install/discovery/UsbDetect.h"
#include "Install/engine/DriverInstall.h"
#include "platform/win32.h"

// The install modes (CDlg_MainManage::m_nInstallMode).
inline constexpr int INSTALL_MODE_USB = 1;
inline constexpr int INSTALL_MODE_NETWORK = 2;

// The page's private message and the engine's codes for it.
#define WM_WORKER_NOTIFY 0x603
#define INSTALL_PROGRESS 1
#define INSTALL_DONE 2
// INSTALL_DONE's lParam when the install was refused before it changed
// anything (the wizard ends with the refused code); any other non-zero
// value is a failed install.
inline constexpr LPARAM kInstallRefused = 3;

struct InstallContext {
    HWND hwnd = nullptr;           // the page: owner of the engine's message boxes
    std::u16string language;       // m_szLanguage
    std::u16string langSuffix;     // m_szLangSuffix
    std::u16string programFiles;   // m_szProgramFiles
    std::u16string model;          // m_szModel
    int installMode = 0;           // INSTALL_MODE_USB or INSTALL_MODE_NETWORK
    std::vector<std::u16string> models;  // model names of m_vecModels, in order
    // The address of the first selected network printer ("" when none).
    std::u16string firstAddress;
    // What the driver steps read and write back.
    DriverInstallPage driver;
    // Posts WM_WORKER_NOTIFY to the page (tests record it instead).
    std::function<void(WPARAM code, LPARAM value)> post;

    void Post(WPARAM code, LPARAM value) const {
        if (post) post(code, value);
        else if (hwnd) PostMessageW(hwnd, WM_WORKER_NOTIFY, code, value);
    }
};
