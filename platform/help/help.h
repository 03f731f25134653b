// HTML Help of the stand-in: no viewer; every call is recorded for tests.
#pragma once

#include <string>
#include <vector>

#include "../base/wintypes.h"

#define HH_DISPLAY_TOPIC 0x0000
#define HH_HELP_FINDER 0x0000
#define HH_DISPLAY_TOC 0x0001
#define HH_DISPLAY_INDEX 0x0002
#define HH_DISPLAY_SEARCH 0x0003
#define HH_HELP_CONTEXT 0x000F
#define HH_TP_HELP_CONTEXTMENU 0x0010
#define HH_TP_HELP_WM_HELP 0x0011
#define HH_CLOSE_ALL 0x0012

extern "C" {
// Returns a non-NULL window handle for the commands that open a topic, NULL
// for HH_CLOSE_ALL.  The file is not checked.
WINAPI_EXPORT HWND HtmlHelpW(HWND hwndCaller, LPCWSTR pszFile, UINT uCommand, DWORD_PTR dwData);
}

namespace winsim {
struct HelpCall {
    HWND caller;
    std::u16string file;  // "" when NULL
    UINT command;
    DWORD_PTR data;       // the context id for HH_HELP_CONTEXT
};
WINAPI_EXPORT std::vector<HelpCall> Help_Calls();
WINAPI_EXPORT void Help_Clear();
}  // namespace winsim

// ---- In detail ----
// `help/` — `HtmlHelpW`, recorded (file, command, context id).
